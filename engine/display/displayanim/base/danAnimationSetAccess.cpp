// danAnimationSetAccess.cpp
#include "engine/display/displayanim/base/danAnimationSetAccess.h"

#include "engine/display/displayanim/base/danAnimationContainer.h"
#include "engine/display/displayanim/base/danBase.h"
#include "scenegraph/animation/PSSGAnimationSet.h"
#include "scenegraph/core/PSSGDatabase.h"
#include "scenegraph/io/PSSGAssetReport.h"

namespace Tarvel
{
namespace
{
// Answers questions about an animation set and makes, fills and destroys the containers that play
// its animations. Nearly every operation with an index goes through entryOf, which turns a null
// set or a negative index into a null entry, and each caller turns that into its own empty answer.
// animationOrDefault then picks the animation to use. Loading opens the entry's database and
// resolves the sets of the owner's database against it. Containers live in the caller's vector
// from creation until one of the destroy functions takes them out and deletes them.
const PSSG::PStreamableAnimation* entryOf(const PSSG::PAnimationSet* set, int32_t index)
{
    // The sign is tested before the cast, because -1 would turn into 4294967295.
    return set != nullptr && index >= 0 ? set->getEntry(uint32_t(index)) : nullptr;
}

// The entry's animation, or the set's default one for an empty entry.
PSSG::PAnimationBase* animationOrDefault(const PSSG::PAnimationSet& set, const PSSG::PStreamableAnimation& entry)
{
    // This can still be null when the set has no default, so danGetAnimationEndTime and
    // danCreateContainer test the result.
    return entry.m_animation != nullptr ? entry.m_animation : set.getDefaultAnimation();
}

// Stops at the first asset report that holds an item.
class ReportWithItemsFinder final : public PSSG::PDatabaseObjectVisitor
{
public:
    bool visit(PSSG::PObject* object) override
    {
        // Plain assignment is enough: the walk ends at the first true, so a later empty report
        // cannot overwrite it. The cast relies on the finder being used for PAssetReport objects
        // alone.
        m_found = static_cast<const PSSG::PAssetReport*>(object)->getItemCount() > 0;
        return !m_found;
    }
    bool m_found = false;
};

// Resolves every animation set it visits against one database.
class SetResolver final : public PSSG::PDatabaseObjectVisitor
{
public:
    explicit SetResolver(PSSG::PDatabase* source) : m_source(source) {}
    bool visit(PSSG::PObject* object) override
    {
        (void)static_cast<PSSG::PAnimationSet*>(object)->resolveEntries(m_source);
        // Going on whatever resolveEntries answers gives every set its turn, even after one that
        // could not be resolved.
        return true;
    }

private:
    PSSG::PDatabase* m_source;
};
} // namespace

int32_t danGetAnimationCount(const PSSG::PAnimationSet* set)
{
    return set != nullptr ? int32_t(set->getAnimationCount()) : 0;
}

const char* danGetAnimationName(const PSSG::PAnimationSet* set, int32_t index)
{
    const PSSG::PStreamableAnimation* entry = entryOf(set, index);
    return entry != nullptr ? entry->getName() : nullptr;
}

int32_t danFindAnimationIndex(const PSSG::PAnimationSet* set, const char* name)
{
    return set != nullptr && name != nullptr ? set->indexOfName(name) : -1;
}

float danGetAnimationEndTime(const PSSG::PAnimationSet* set, int32_t index)
{
    const PSSG::PStreamableAnimation* entry = entryOf(set, index);
    const PSSG::PAnimationBase* animation = entry != nullptr ? animationOrDefault(*set, *entry) : nullptr;
    float start = 0.0f;
    float end = 0.0f;
    // A range that cannot be told gives -1, which a caller can tell apart from an animation ending
    // at 0.
    if (animation == nullptr || animation->getTimeRange(&start, &end) != PSSG::PE_RESULT_NO_ERROR)
        return -1.0f;
    return end;
}

bool danIsAnimationLoaded(const PSSG::PAnimationSet* set, int32_t index)
{
    if (set == nullptr)
        return false;
    if (index < 0 || uint32_t(index) >= set->getAnimationCount())
        return set->getDefaultAnimation() != nullptr;
    const PSSG::PAnimationBase* animation = set->getEntry(uint32_t(index))->m_animation;
    // An entry filled with the default animation has a pointer but still counts as not loaded, so
    // danLoadAnimation goes on to open its database.
    return animation != nullptr && animation != set->getDefaultAnimation();
}

PSSG::PAnimationBase* danGetAnimation(const PSSG::PAnimationSet* set, int32_t index)
{
    const PSSG::PStreamableAnimation* entry = entryOf(set, index);
    // The entry test is needed beside the loaded test: for an index out of range
    // danIsAnimationLoaded answers true when the set has a default, and there would be no entry to
    // read.
    if (entry == nullptr || !danIsAnimationLoaded(set, index))
        return nullptr;
    return animationOrDefault(*set, *entry);
}

bool danHasAnimationReport(const PSSG::PAnimationSet* set, int32_t index)
{
    const PSSG::PStreamableAnimation* entry = entryOf(set, index);
    if (entry == nullptr || !danIsAnimationLoaded(set, index))
        return false;
    const PSSG::PDatabase* database = animationOrDefault(*set, *entry)->getDatabase();
    if (database == nullptr)
        return false;
    ReportWithItemsFinder finder;
    database->forEachObjectOfType(&PSSG::PAssetReport::s_element, finder);
    return finder.m_found;
}

bool danLoadAnimation(PSSG::PAnimationSet* set, int32_t index)
{
    if (set == nullptr)
        return false;
    if (danIsAnimationLoaded(set, index))
        return true;
    const PSSG::PStreamableAnimation* entry = entryOf(set, index);
    if (entry == nullptr)
        return false;
    // The access holds the opened database's read lock while the sets
    // resolve against it, and releases it on every path.
    danDatabaseAccess access(entry->m_name, true);
    PSSG::PDatabase* source = access.getDatabase();
    if (source == nullptr)
        return false;
    if (PSSG::PDatabase* owner = set->getDatabase())
    {
        SetResolver resolver(source);
        // All sets of the owner's database are resolved, not just this one, so one opening of the
        // source serves each of them.
        owner->forEachObjectOfType(&PSSG::PAnimationSet::s_element, resolver);
    }
    access.release();
    // True says that the database was opened, not that this entry now holds an animation;
    // danIsAnimationLoaded tells that.
    return true;
}

tviAnimContainer* danCreateContainerByName(PSSG::PAnimationSet* set, const char* name,
                                           danAnimContainerVector& containers)
{
    // An unknown name arrives as -1, which entryOf rejects, so no test is needed here.
    return danCreateContainer(set, danFindAnimationIndex(set, name), containers);
}

tviAnimContainer* danCreateContainer(PSSG::PAnimationSet* set, int32_t index, danAnimContainerVector& containers)
{
    const PSSG::PStreamableAnimation* entry = entryOf(set, index);
    PSSG::PAnimationBase* animation = entry != nullptr ? animationOrDefault(*set, *entry) : nullptr;
    if (animation == nullptr)
        return nullptr;
    danAnimationContainer* container = new danAnimationContainer();
    // The class's operator new is noexcept, so a failed allocation yields null here instead of
    // throwing.
    if (container == nullptr)
        return nullptr;
    if (!container->setAnimation(animation))
    {
        // The container is not in the vector yet, so it must be deleted here or nobody would own
        // it.
        delete container;
        return nullptr;
    }
    // The vector grows to twice its capacity, at least 8 (its own rule).
    containers.push_back(container);
    return container;
}

void danDestroyContainer(tviAnimContainer* container, danAnimContainerVector& containers)
{
    if (container == nullptr)
        return;
    for (uint32_t i = 0; i < containers.size(); ++i)
    {
        // Only pointers are compared, so a container that was destroyed earlier is never read,
        // just not found.
        if (containers[i] != container)
            continue;
        // Out of the vector before it goes, so that nothing its observers
        // do while they are told can reach it through the owner.
        containers.remove(i);
        delete container;
        return;
    }
}

void danDestroyAllContainers(danAnimContainerVector& containers)
{
    // The vector is asked again on each round and the container is popped before its deletion, so
    // the loop holds no index or count that observers could make stale.
    while (!containers.empty())
    {
        tviAnimContainer* container = containers.back();
        containers.pop_back();
        delete container;
    }
}

} // namespace Tarvel
