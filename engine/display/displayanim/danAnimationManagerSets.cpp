// danAnimationManagerSets.cpp
// The manager's set lookups and its trees made from animation-library
// descriptions. None of them uses the manager's state: the pool, the
// graphic models and the animation loader call them without an instance.
#include "engine/display/displayanim/base/danBase.h"
#include "engine/display/displayanim/base/danTimeController.h"
#include "engine/display/displayanim/danAnimationManager.h"
#include "engine/display/displayanim/danBlendTree.h"
#include "engine/display/displayanim/danBodyPartAnimTree.h"
#include "engine/display/displayanim/danLevelAnimData.h"
#include "engine/display/displaynodes/model/dnoGraphicModel.h"
#include "engine/world/worldgame/wgaLevel.h"
#include "scenegraph/animation/PSSGAnimationController.h"
#include "scenegraph/animation/PSSGAnimationSet.h"
#include "scenegraph/core/PSSGDatabase.h"
#include "scenegraph/core/PSSGDatabaseFirstListed.h"
#include "scenegraph/core/PSSGLinkResolver.h"

#include <cstring>

namespace Tarvel
{
// A case-sensitive strstr makes the choice, so "embedded" may stand anywhere in setName and the
// rest of the text is ignored. graphicModelFileName matters in that branch alone; any other
// setName is taken as a database name and goes to findAnimationSet.
PSSG::PAnimationSet* danAnimationManager::findAnimSet(const char* setName, const char* graphicModelFileName)
{
    // This test has to come before strstr, which must not be given a null pointer.
    if (setName == nullptr)
        return nullptr;
    // The gameplay library names the set that a model's own file carries
    // with a word, not a file name.
    if (std::strstr(setName, "embedded") != nullptr)
        return getFirstAnimationSetInGraphicModelFile(graphicModelFileName);
    return findAnimationSet(setName);
}

// Answers the last listed set of the named database, because each visit overwrites the previous
// one: with sets A, B and C listed, C is returned. The lookup is not a plain read, since A and B
// are rebuilt on the way as well. A null or empty name, a name without a database and a database
// without sets all give null.
PSSG::PAnimationSet* danAnimationManager::findAnimationSet(CommonCore::tvFileNameRef name)
{
    if (name.c_str() == nullptr || *name.c_str() == '\0')
        return nullptr;
    // Id 0 stands for "no such database" and is turned away before a lock is taken.
    const uint32_t id = PSSG::PLinkResolver::findDatabaseIdByName(name.c_str());
    if (id == 0)
        return nullptr;
    // The write lock covers the whole walk because rebuild is called on the sets inside it. It
    // ends with this function, so the returned pointer is no longer covered by it.
    PSSG::PDatabaseWriteLock lock(id);
    if (lock.getDatabase() == nullptr)
        return nullptr;
    PSSG::PAnimationSet* last = nullptr;
    PSSG::forEachListed<PSSG::PAnimationSet>(lock.getDatabase(), &PSSG::PAnimationSet::s_element,
                                             [&](PSSG::PAnimationSet* set)
                                             {
                                                 (void)set->rebuild(false);
                                                 last = set;
                                             });
    return last;
}

// Looks at the first listed set and no further: if that one has no animations the answer is null,
// even when a later set in the same file has some.
PSSG::PAnimationSet* danAnimationManager::getFirstAnimationSetInGraphicModelFile(const char* fileName)
{
    // The count is read under the lock: the set may be refilled meanwhile.
    return PSSG::withFirstListedOfDatabase<PSSG::PAnimationSet>(
        fileName, &PSSG::PAnimationSet::s_element,
        [](PSSG::PAnimationSet* first)
        { return first != nullptr && first->getAnimationCount() != 0 ? first : nullptr; });
}

PSSG::PAnimationSet* danAnimationManager::getFirstAnimationSetInGraphicModel(const dnoGraphicModel& model)
{
    return getFirstAnimationSetInGraphicModelFile(model.getResources().getBaseMeshName().c_str());
}

// Returns null unless the description, its element type, the database and the level's animation
// data are all found. These are checked before anything is created, so an early failure leaves no
// object behind in the database. The set may be null as far as this function is concerned; it is
// handed on to initialize unchecked.
danBlendTree* danAnimationManager::createAnimTree(PSSG::PDatabase* database, PSSG::PAnimationSet* set,
                                                  const char* descId, const char* ikDescId,
                                                  tviEAnimTimeControllerType timeControllerType)
{
    // The description decides which class of tree is made: its element type is what
    // createAndAddObject instantiates further down.
    const dliAnimTreeDesc* description = findAnimTreeDesc(descId);
    const PSSG::PElement* type = description != nullptr ? getDescElementType(description) : nullptr;
    if (type == nullptr || database == nullptr)
        return nullptr;
    // The level supplies the root clock that becomes the parent of the tree's own clock.
    // createSimpleAnimTree accepts a missing level and passes a null clock instead; here it ends
    // the call.
    wgaLevel* level = wgaLevel::s_getLevelFromDatabase(database);
    danLevelAnimData* animation = level != nullptr ? level->getAnimationData() : nullptr;
    if (animation == nullptr)
        return nullptr;
    // For descId "door" the name is built from "animTree_door".
    PSSG::PDatabaseUniqueNameHelper name(database, "animTree_%s", descId);
    PSSG::PObject* object = database->createAndAddObject(type, name);
    if (object == nullptr)
        return nullptr;
    // The type comes from description data, so it can name an element that is not a blend tree.
    // The check must stay ahead of the static_cast below, and the object just added is deleted
    // again.
    if (!object->isTypeOf(&danBlendTree::s_element))
    {
        delete object;
        return nullptr;
    }
    // A tree is run-time state of the level: never saved with it.
    object->setIsTransient(true);
    auto* tree = static_cast<danBlendTree*>(object);
    tree->initialize(description, database, set, animation->getRootTimeController(timeControllerType));
    // The IK description is applied after initialize, and to body-part trees alone. For another
    // kind of tree a given ikDescId is ignored without an error, and the tree is still returned.
    if (ikDescId != nullptr && *ikDescId != '\0' && tree->isTypeOf(&danBodyPartAnimTree::s_element))
        static_cast<danBodyPartAnimTree*>(tree)->changeIKDesc(ikDescId);
    return tree;
}

// Resolves the database of the set's by-name entries again, for use after databases have come or
// gone. Entries with another reference type keep what they have.
void danAnimationManager::relinkAnimationSet(PSSG::PAnimationSet* set)
{
    if (set == nullptr)
        return;
    // One scratch object serves all entries of the loop and is handed to each setEntryDatabaseById
    // call.
    PSSG::PAnimationBindingScratch scratch;
    for (uint32_t index = 0; index < set->getAnimationCount(); ++index)
    {
        const PSSG::PStreamableAnimation* entry = set->getEntry(index);
        if (entry == nullptr || entry->m_referenceType != PSSG::PStreamableAnimation::c_byName)
            continue;
        // Stays 0 (un-resolving the entry) for a text without "#", one that
        // starts with it, or a database that is not loaded.
        uint32_t databaseId = 0;
        (void)resolveQualifiedDatabase(entry->m_name, &databaseId, false);
        (void)set->setEntryDatabaseById(index, databaseId, &scratch);
    }
}

// Walks the users held in database and refreshes those affected by a change of animationDatabase.
// Controllers are filtered here, by comparing the database of their current animation; blend trees
// are all notified and left to judge for themselves.
void danAnimationManager::relinkAnimationUsers(PSSG::PDatabase* database, PSSG::PDatabase* animationDatabase)
{
    if (database == nullptr)
        return;
    PSSG::forEachListed<PSSG::PAnimationController>(database, &PSSG::PAnimationController::s_element,
                                                    [&](PSSG::PAnimationController* controller)
                                                    {
                                                        // A controller may have no animation, so the pointer
                                                        // is tested before its database is asked for.
                                                        const PSSG::PAnimation* animation = controller->getAnimation();
                                                        if (animation != nullptr &&
                                                            animation->getDatabase() == animationDatabase)
                                                            controller->rebind();
                                                    });
    PSSG::forEachListed<danBlendTree>(database, &danBlendTree::s_element,
                                      [&](danBlendTree* tree) { tree->onAnimationDatabaseChanged(animationDatabase); });
}

} // namespace Tarvel
