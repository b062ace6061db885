// danAnimationManager.cpp
#include "engine/display/displayanim/danAnimationManager.h"

#include "common/commoncore/tvLibKeyedVectorValueType.h"
#include "common/commoncore/tvLibRecordValueType.h"
#include "common/commoncore/tvMemory.h"
#include "common/commoncore/tvStringUtil.h"
#include "common/commoncore/tvTypeRegistration.h"
#include "common/utility/urm/urmResourceManager.h"
#include "engine/appli/PSampleApplication.h"
#include "engine/appli/appTarvelInterface.h"
#include "engine/display/displayanim/base/danBase.h"
#include "engine/display/displayanim/base/danTimeController.h"
#include "engine/display/displayanim/controllers/danLipSyncTimeline.h"
#include "engine/display/displayanim/danBlendTree.h"
#include "engine/display/displayanim/danBodyPartAnimTree.h"
#include "engine/display/displayanim/danSimpleAnimTree.h"
#include "engine/display/displayanim/ik/danIKEffectorController.h"
#include "engine/display/displayanim/ik/danJoint.h"
#include "engine/display/displayanim/ik/danSkeleton.h"
#include "engine/display/displayanim/library/danAnimLibrary.h"
#include "engine/display/displayanim/library/danMaskText.h"
#include "engine/display/displayanim/library/dliLipSync.h"
#include "engine/display/displayanim/library/dliPose.h"
#include "engine/display/displayanim/pose/danPoseAnim.h"
#include "engine/display/displayanim/pose/danPoseDataGeneration.h"
#include "engine/display/displaynodes/model/dnoGraphicModel.h"
#include "engine/world/worldcore/wcoPlatform.h"
#include "engine/world/worldgame/wgaAnimationLoader.h"
#include "engine/world/worldgame/wgaLevel.h"
#include "engine/world/worldgame/wgaLevelManager.h"
#include "engine/world/worldgame/wgaLibraryManager.h"
#include "scenegraph/core/PSSGDatabase.h"
#include "scenegraph/core/PSSGLinkResolver.h"
#include "scenegraph/nodes/PSSGRootNode.h"

#include <cstring>
#include <new>

namespace Tarvel
{
namespace
{
// The level-of-detail radius of each mode (any mode above 1: the full one).
constexpr float c_lodRadiusCheapest = 1.0f;
constexpr float c_lodRadiusMedium = 500.0f;
constexpr float c_lodRadiusFull = 1000.0f;
// The pose-transition list grows one record at a time: it is sized to the
// transitions library at load, so a miss is rare.
constexpr int32_t c_poseTransitionGrowth = 1;
// A transition computation without a limit on its pairs.
constexpr uint32_t c_noPairLimit = 0xFFFFFFFFu;
// The sizes of the frame task graph offered by the debug menu.
constexpr int32_t c_minTaskSize = 1;
constexpr int32_t c_maxTaskSize = 100;
// The one name that getFloatSetting and setFloatSetting accept.
constexpr const char* c_lodHighRadiusSetting = "ANIM\\LodHighRadius";

// Pairs a setting's name with the address of its static variable, so that reads and writes act on
// the value in use and there is no copy to keep in step.
struct IntSetting
{
    const char* m_name;
    int32_t* m_value;
};
const IntSetting c_intSettings[] = {
    {"MT\\NodeBatchSize", &danAnimationManager::s_nodeBatchSize},
    {"MT\\BodyBatchSize", &danAnimationManager::s_bodyBatchSize},
    {"MT\\NodeUpdateGroupSize", &danAnimationManager::s_nodeUpdateGroupSize},
    {"MT\\NodeNetworkGroupSize", &danAnimationManager::s_nodeNetworkGroupSize},
    {"MT\\NodePostCtrlGroupSize", &danAnimationManager::s_nodePostCtrlGroupSize},
    {"MT\\BodyUpdateGroupSize", &danAnimationManager::s_bodyUpdateGroupSize},
    {"MT\\BodyMoveTrackGroupSize", &danAnimationManager::s_bodyMoveTrackGroupSize},
    {"MT\\BodyNetworkGroupSize", &danAnimationManager::s_bodyNetworkGroupSize},
    {"MT\\BodyMorpherGroupSize", &danAnimationManager::s_bodyMorpherGroupSize},
    {"MT\\BodyPostCtrlGroupSize", &danAnimationManager::s_bodyPostCtrlGroupSize},
    {"MT\\BodyPostCameraGroupSize", &danAnimationManager::s_bodyPostCameraGroupSize},
};

// Exact, case-sensitive match over the table; null for a null or unknown name, which the callers
// turn into false.
const IntSetting* findIntSetting(const char* name)
{
    if (name == nullptr)
        return nullptr;
    for (const IntSetting& setting : c_intSettings)
        if (std::strcmp(setting.m_name, name) == 0)
            return &setting;
    return nullptr;
}

float lodRadiusOf(int32_t mode)
{
    // Modes 0, 1 and 2 give 1, 500 and 1000. A negative mode also ends up at the full radius.
    if (mode == 0)
        return c_lodRadiusCheapest;
    return mode == 1 ? c_lodRadiusMedium : c_lodRadiusFull;
}

bool loadLibrary(const char* fileName)
{
    // Without a library manager this is a plain failure. The flag that the call fills is not
    // looked at.
    wgaLibraryManager* libraries = wgaLibraryManager::s_instance;
    bool binaryWritten = false;
    return libraries != nullptr && libraries->loadLibrary(fileName, binaryWritten, 0);
}

// Saves a library object that the manager built; a failure is reported, so
// that a lost best pass or lost generated data does not go unnoticed.
void saveLibrary(const CommonCore::tvTypeRegistration& type, const void* data, const char* fileName)
{
    // Without a library manager nothing is written and nothing is reported.
    wgaLibraryManager* libraries = wgaLibraryManager::s_instance;
    if (libraries == nullptr)
        return;
    if (!libraries->saveLibraryXml(&type, data, fileName, danAnimationManager::c_libraryFolder))
        TV_ERROR_MSG("Animation: %s could not be saved in %s; the file on disk is unchanged", fileName,
                     danAnimationManager::c_libraryFolder);
}

// True when name (a path or a bare name) names the file fileName, whatever
// the case of its letters.
bool namesFile(const char* name, const char* fileName)
{
    if (name == nullptr)
        return false;
    // Moves past every separator of either kind, so "a\\b/c.xml" ends at "c.xml". A name without a
    // separator is compared whole.
    const char* base = name;
    for (const char* c = name; *c != 0; ++c)
        if (*c == '/' || *c == '\\')
            base = c + 1;
    return CommonCore::tvStringUtil::isEqualI(base, fileName);
}

// Looks up the first length characters of name, or the whole text when length is 0: "hero_idle"
// with length 4 finds "hero". A text shorter than length is refused before it is hashed, so
// nothing is read past its end.
template <typename T>
T* findByName(const CommonCore::tvSortedMap<danAnimationManager::NameKey, T*>& index, const char* name, uint32_t length)
{
    if (name == nullptr || (length != 0 && std::strlen(name) < length))
        return nullptr;
    T* const* found = index.findValue(danAnimationManager::NameKey{CommonCore::tvHashedName(name, length)});
    return found != nullptr ? *found : nullptr;
}

// Enters object under name (its own text: it lives as long as the entry)
// unless the name is there already.
template <typename T>
void enterByName(CommonCore::tvSortedMap<danAnimationManager::NameKey, T*>& index, T* object, const char* name)
{
    // A new slot starts as null and takes the object; a slot already filled keeps the first one. A
    // duplicate still sits in its owner's list, where it is deleted with the rest, but cannot be
    // found by name.
    T*& slot = index.findOrInsert(danAnimationManager::NameKey{CommonCore::tvHashedName(name)});
    if (slot == nullptr)
        slot = object;
}

// Visits the objects of one type of a database.
template <typename Visit>
class Visitor final : public PSSG::PDatabaseObjectVisitor
{
public:
    explicit Visitor(Visit visit) : m_visit(visit) {}
    bool visit(PSSG::PObject* object) override
    {
        m_visit(object);
        // True for every object, so the visitor itself does not end the walk early.
        return true;
    }

private:
    Visit m_visit;
};
// Wraps a lambda in a Visitor for the length of one walk. The visitor is a local, so lambdas that
// capture locals of the caller are fine. A null database visits nothing.
template <typename Visit>
void forEachOfType(const PSSG::PDatabase* database, const PSSG::PElement& type, Visit visit)
{
    if (database == nullptr)
        return;
    Visitor<Visit> visitor(visit);
    database->forEachObjectOfType(&type, visitor);
}
// A simple tree driven by one of the restarted channels plays its first
// animation again from the start, looped and held (speed 0).
void restartChannelTree(danSimpleAnimTree& tree)
{
    // A negative channel, or one above c_lastRestartedChannel, leaves the tree as it is.
    const int32_t channel = tree.getDrivingParameterIndex();
    if (channel >= 0 && channel <= danAnimationManager::c_lastRestartedChannel)
        (void)tree.playByIndex(0, true, 0.0f, 0.0f, -1.0f);
}
} // namespace

// ---- Life ---------------------------------------------------------------------------------

danAnimationManager* danAnimationManager::s_create()
{
    // Creates the manager on the first call and returns the same one afterwards. Memory and
    // construction are separate steps, so s_destroy has to pair them with an explicit destructor
    // call and memoryFree, not delete. If the allocation fails the result is null and a later call
    // tries again.
    if (s_instance == nullptr)
    {
        void* block = CommonCore::memoryAlloc(sizeof(danAnimationManager), __FILE__, __LINE__, "danAnimationManager");
        if (block != nullptr)
            s_instance = new (block) danAnimationManager();
    }
    return s_instance;
}

void danAnimationManager::s_destroy()
{
    danAnimationManager* instance = s_instance;
    if (instance == nullptr)
        return;
    // s_instance is cleared only after the destructor has run, so static functions reached
    // meanwhile, such as s_onBlendTreeDestroyed, still find the manager.
    instance->~danAnimationManager();
    CommonCore::memoryFree(instance, __FILE__, __LINE__);
    s_instance = nullptr;
}

// The free list is told the size of one transition record and to grow by one; loadPoseLibraries
// makes the real room once the size of the library is known.
danAnimationManager::danAnimationManager()
    : m_poseTransitionFreeList(int32_t(sizeof(danPoseAnimTransition)), c_poseTransitionGrowth, "PoseTransitionFreeList",
                               0)
{
}

danAnimationManager::~danAnimationManager()
{
    // Off the list first: a broadcast on another thread must not reach the
    // handler while the objects it reads go.
    wgaEngineEventListener::s_unregister(this);
    deleteLipSyncMorphemes();
    // Done in the body, while the free list member still exists: the animations give their
    // transitions back to it.
    deletePoseObjects();
}

// ---- Libraries ----------------------------------------------------------------------------

void danAnimationManager::loadLibraries()
{
    if (wgaLibraryManager::s_instance != nullptr)
    {
        // A missing file leaves its library absent: what depends on it is
        // simply not built.
        (void)loadLibrary(c_animLibraryFile);
        (void)loadLibrary(c_lipSyncPassLibraryFile);
        (void)loadLibrary(c_budgetLibraryFile);
        // Needs the animation library that was just loaded; if it is absent, the morpheme lists
        // end up empty.
        buildLipSyncMorphemes();
        loadPoseLibraries();
    }
    // Applies the mode already held, so the radius follows it even when no library manager exists.
    setLodMode(m_lodMode);
    rebuildAnimationTypeDictionaries();
}

// The lists own the objects and the name index only points at them, so all are emptied together;
// otherwise findLipSyncMorpheme could return a deleted morpheme.
void danAnimationManager::deleteLipSyncMorphemes()
{
    for (uint32_t i = 0; i < m_lipSyncMorphemes.size(); ++i)
        delete m_lipSyncMorphemes[i];
    for (uint32_t i = 0; i < m_lipSyncMorphemeTransitions.size(); ++i)
        delete m_lipSyncMorphemeTransitions[i];
    m_lipSyncMorphemes.clear();
    m_lipSyncMorphemeTransitions.clear();
    m_lipSyncMorphemesByName.clear();
}

// Detaches the objects from the library's records without deleting them. They stay in the lists
// and can still be found by name until buildLipSyncMorphemes replaces them.
void danAnimationManager::releaseLipSyncSources()
{
    for (uint32_t i = 0; i < m_lipSyncMorphemes.size(); ++i)
        m_lipSyncMorphemes[i]->releaseSource();
    for (uint32_t i = 0; i < m_lipSyncMorphemeTransitions.size(); ++i)
        m_lipSyncMorphemeTransitions[i]->releaseSource();
}

void danAnimationManager::buildLipSyncMorphemes()
{
    // The old objects go first, even when there is no library to build from, so nothing from an
    // earlier library survives. Pointers obtained from findLipSyncMorpheme before this call are no
    // longer valid.
    deleteLipSyncMorphemes();
    const danAnimLibrary* library = danAnimLibrary::s_get();
    if (library == nullptr)
        return;
    // Built once from the library's flag names and handed to every constructor below; it is a
    // local and gone when the function returns.
    danMaskFlagTable flags;
    (void)flags.build(library->m_lipsyncFlags, true);

    const auto* morphemes = static_cast<const dliAnimLipSyncMorpheme*>(library->m_morphemes.m_data);
    m_lipSyncMorphemes.reserve(library->m_morphemes.m_count);
    for (uint32_t i = 0; i < library->m_morphemes.m_count; ++i)
    {
        // An object that cannot be allocated is left out and the others are still built, so
        // positions in the list may differ from those in the library.
        auto* morpheme = new (std::nothrow) danAnimLipSyncMorpheme(morphemes[i], flags);
        if (morpheme == nullptr)
            continue;
        m_lipSyncMorphemes.push_back(morpheme);
        enterByName(m_lipSyncMorphemesByName, morpheme, morpheme->getId());
    }
    // Transitions get no name index: they are kept as a plain list.
    m_lipSyncMorphemeTransitions.reserve(library->getMorphemeTransitionCount());
    for (uint32_t i = 0; i < library->getMorphemeTransitionCount(); ++i)
        if (auto* transition =
                new (std::nothrow) danAnimLipSyncMorphemeTransition(library->getMorphemeTransition(i), flags))
            m_lipSyncMorphemeTransitions.push_back(transition);
}

void danAnimationManager::loadPoseLibraries()
{
    (void)loadLibrary(c_poseLibraryFile);
    (void)loadLibrary(c_poseDataLibraryFile);
    (void)loadLibrary(c_poseTransitionsLibraryFile);
    // Room for every transition of the library, less what the list holds.
    const dliPoseTransitionsLibrary* transitions = dliPoseTransitionsLibrary::s_get();
    // Adds up the records of the runs that the list already has, so that a second load allocates
    // just the difference. With runs of 100 and 20 records and 300 transitions wanted, one block
    // of 180 is added; with 120 or fewer wanted, none is.
    int32_t capacity = 0;
    for (int32_t i = 0; i < m_poseTransitionFreeList.getRunCount(); ++i)
        capacity += m_poseTransitionFreeList.getRuns()[i].m_count;
    const int32_t wanted = transitions != nullptr ? int32_t(transitions->m_transitions.m_count) : 0;
    if (wanted > capacity)
        (void)m_poseTransitionFreeList.allocateBlock(wanted - capacity);
    // After the room is made, since this is where the transitions are created from the list.
    refreshPoseObjects();
}

void danAnimationManager::deletePoseObjects()
{
    for (uint32_t i = 0; i < m_poseAnims.size(); ++i)
    {
        // The transitions go back to the manager's free list before their animation is deleted.
        m_poseAnims[i]->clearTransitions(*this);
        delete m_poseAnims[i];
    }
    // Skeletons go after the animations, which were set up with a pointer to them.
    for (uint32_t i = 0; i < m_poseSkeletons.size(); ++i)
        delete m_poseSkeletons[i];
    m_poseAnims.clear();
    m_poseAnimsByName.clear();
    m_poseSkeletons.clear();
    m_poseSkeletonsByName.clear();
}

// Rebuilds the pose skeletons, animations and transitions when a library has changed, and returns
// early otherwise, so it can be called after any load. The poses and their data are both needed;
// the transitions are optional.
void danAnimationManager::refreshPoseObjects()
{
    const dliPoseLibrary* poses = dliPoseLibrary::s_get();
    const dliPoseDataLibrary* data = dliPoseDataLibrary::s_get();
    const dliPoseTransitionsLibrary* transitions = dliPoseTransitionsLibrary::s_get();
    if (poses == nullptr || data == nullptr)
        return;
    // Change is detected by address, against the pointers remembered from the last rebuild. This
    // branch does not record the transitions, so the next call with a transitions library not yet
    // recorded takes the branch below and rebuilds once more.
    if (poses != m_poseLibrary || data != m_poseDataLibrary)
    {
        m_poseLibrary = poses;
        m_poseDataLibrary = data;
    }
    else if (transitions != nullptr && transitions != m_poseTransitionsLibrary)
        m_poseTransitionsLibrary = transitions;
    else
        return;

    // Everything is rebuilt from scratch, so pointers from earlier findPoseAnim or
    // findPoseSkeleton calls must not be kept across a refresh.
    deletePoseObjects();
    const auto* skeletons = static_cast<const dliSkeleton*>(poses->m_skeletons.m_data);
    for (uint32_t i = 0; i < poses->m_skeletons.m_count; ++i)
    {
        auto* skeleton = new (std::nothrow) danPoseSkeleton();
        if (skeleton == nullptr)
            continue;
        // Set up before it is indexed, because the index uses the name that the skeleton reports.
        skeleton->setup(skeletons[i]);
        m_poseSkeletons.push_back(skeleton);
        enterByName(m_poseSkeletonsByName, skeleton, skeleton->getName());
    }
    const auto* animations = static_cast<const dliPoseAnim*>(poses->m_animations.m_data);
    for (uint32_t i = 0; i < poses->m_animations.m_count; ++i)
    {
        const dliPoseAnim& entry = animations[i];
        const char* id = entry.m_id.c_str();
        // The id is "<skeleton>_<name>": an underscore after at least one
        // character.
        const char* underscore = id != nullptr ? std::strchr(id, '_') : nullptr;
        // For "hero_walk_fast" the first underscore is at 4, so the skeleton is "hero". "walk" and
        // "_walk" name no skeleton and are skipped.
        if (underscore == nullptr || underscore == id)
            continue;
        danPoseSkeleton* skeleton = findPoseSkeleton(id, uint32_t(underscore - id));
        // The data is looked up with the whole id, not with the part after the underscore. An
        // animation without its skeleton or its data is left out, and transitions that name it are
        // dropped below.
        const dliPoseAnimData* poseData = data->findAnimation(id);
        if (skeleton == nullptr || poseData == nullptr)
            continue;
        auto* animation = new (std::nothrow) danPoseAnim();
        if (animation == nullptr)
            continue;
        animation->setup(skeleton, entry, *poseData);
        // The skeleton only lists the animation; m_poseAnims owns it and deletePoseObjects deletes
        // it.
        skeleton->addAnimation(animation);
        m_poseAnims.push_back(animation);
        enterByName(m_poseAnimsByName, animation, animation->getName());
    }

    for (uint32_t i = 0; i < m_poseAnims.size(); ++i)
        m_poseAnims[i]->clearTransitions(*this);
    if (transitions == nullptr)
        return;
    // A second pass, because a transition may lead to an animation that comes later in the
    // library.
    const auto* entries = static_cast<const dliPoseTransition*>(transitions->m_transitions.m_data);
    for (uint32_t i = 0; i < transitions->m_transitions.m_count; ++i)
    {
        danPoseAnim* from = findPoseAnim(entries[i].m_from.c_str());
        // Both ends have to exist. The transition is stored with the animation it starts from.
        if (from != nullptr && findPoseAnim(entries[i].m_to.c_str()) != nullptr)
            (void)from->addTransition(entries[i]);
    }
}

// Works in two rounds, because transitions are computed from animations that need the pose data:
// generate, save, load and refresh for the data, then the same for the transitions. Without a pose
// library nothing is generated and the files on disk are just loaded.
void danAnimationManager::generatePoseMatchLibrary()
{
    if (const dliPoseLibrary* poses = dliPoseLibrary::s_get())
    {
        const CommonCore::tvTypeRegistration& type = dliPoseDataLibrary::s_type();
        if (auto* data = static_cast<dliPoseDataLibrary*>(type.createInstance(__FILE__, __LINE__)))
        {
            // Saved only when the generation succeeded, so a failed one leaves the file as it was.
            if (generatePoseData(*poses, *data))
                saveLibrary(type, data, c_poseDataLibraryFile);
            // The generated object serves only to write the file; what the manager goes on to use
            // is the library loaded from it.
            type.destroyInstance(data, __FILE__, __LINE__);
        }
    }
    (void)loadLibrary(c_poseDataLibraryFile);
    // Needed before generatePoseTransitions, which reads the animations in m_poseAnims.
    refreshPoseObjects();
    // The transitions are computed in the editor only; elsewhere the load below takes those
    // already on disk. Both libraries must exist, as generatePoseTransitions uses the poses
    // without a test.
    if (dliPoseLibrary::s_get() != nullptr && dliPoseDataLibrary::s_get() != nullptr &&
        wcoPlatform::getApplicationType() == CommonCore::tvApplicationType_Editor)
        generatePoseTransitions();
    (void)loadLibrary(c_poseTransitionsLibraryFile);
    refreshPoseObjects();
}

void danAnimationManager::generatePoseTransitions()
{
    const dliPoseLibrary* poses = dliPoseLibrary::s_get();
    danMaskFlagTable flags;
    (void)flags.build(poses->m_animTypeFlags, false);
    // Parallel to m_poseAnims: masks[i] holds the flags of animation i, resolved once so that the
    // nested loops compare plain bits.
    CommonCore::tvVector<uint32_t> masks;
    masks.reserve(m_poseAnims.size());
    for (uint32_t i = 0; i < m_poseAnims.size(); ++i)
    {
        const dliPoseAnim* source = m_poseAnims[i]->getSource();
        // An animation without a source gets 0, which fails every include test below, so it is in
        // no transition.
        masks.push_back(source != nullptr ? flags.resolve(source->m_animTypeMask.c_str()) : 0);
    }

    // Borrowed pointers: the transitions are not freed here, only exported at the end.
    CommonCore::tvVector<const danPoseAnimTransition*> kept;
    const auto* selectors = static_cast<const dliPoseTransitionSelector*>(poses->m_transitions.m_data);
    // Tries each animation as start, against each selector, against each animation as target, so
    // the work grows with the square of the number of animations.
    for (uint32_t f = 0; f < m_poseAnims.size(); ++f)
    {
        const uint32_t from = masks[f];
        for (uint32_t s = 0; s < poses->m_transitions.m_count; ++s)
        {
            const dliPoseTransitionSelector& selector = selectors[s];
            const uint32_t fromInclude = flags.resolve(selector.m_from.m_includeMask.c_str());
            const uint32_t fromExclude = flags.resolve(selector.m_from.m_excludeMask.c_str());
            const uint32_t toInclude = flags.resolve(selector.m_to.m_includeMask.c_str());
            const uint32_t toExclude = flags.resolve(selector.m_to.m_excludeMask.c_str());
            const uint32_t sameInclude = flags.resolve(selector.m_sameIncludeMask.c_str());
            const uint32_t sameExclude = flags.resolve(selector.m_sameExcludeMask.c_str());
            // At least one include bit and no exclude bit. With include 0110 a mask of 0010
            // passes, and fails once 0010 is excluded too. An include mask of 0 accepts nothing.
            if ((from & fromInclude) == 0 || (from & fromExclude) != 0)
                continue;
            // Starts at 0 and does not skip f, so an animation may be paired with itself if the
            // masks allow it.
            for (uint32_t t = 0; t < m_poseAnims.size(); ++t)
            {
                const uint32_t to = masks[t];
                if ((to & toInclude) == 0 || (to & toExclude) != 0)
                    continue;
                // Of the bits in sameInclude the two animations must share some, and the shared
                // ones must be all that one side has. With sameInclude 0111, 0011 and 0001 share
                // 0001, all of the second, and pass; 0011 and 0110 share 0010, less than either
                // has, and are skipped. A mask of 0 turns the test off.
                if (sameInclude != 0)
                {
                    const uint32_t common = from & to & sameInclude;
                    if (common == 0 || (common != (from & sameInclude) && common != (to & sameInclude)))
                        continue;
                }
                // The reverse of the test above: a pair is skipped when the shared bits are all
                // that one side has. With sameExclude 0111, 0011 and 0001 are skipped, while 0011
                // and 0110 stay, as do pairs that share nothing.
                if (sameExclude != 0)
                {
                    const uint32_t common = from & to & sameExclude;
                    if (common != 0 && (common == (from & sameExclude) || common == (to & sameExclude)))
                        continue;
                }
                // Null means that the pair yields no transition. The step comes from the library's
                // compression settings, and no limit is put on the number of pairs compared.
                if (const danPoseAnimTransition* transition = m_poseAnims[f]->computeTransition(
                        *m_poseAnims[t], poses->m_compression.m_transitionFromStep, c_noPairLimit))
                    kept.push_back(transition);
            }
        }
    }

    const CommonCore::tvTypeRegistration& type = dliPoseTransitionsLibrary::s_type();
    auto* library = static_cast<dliPoseTransitionsLibrary*>(type.createInstance(__FILE__, __LINE__));
    if (library == nullptr)
    {
        TV_ERROR_MSG("Animation: no memory for the pose transitions; %s is unchanged", c_poseTransitionsLibraryFile);
        return;
    }
    CommonCore::tvLibArrayType::s_resize(library->m_transitions, dliPoseTransition::s_type(), kept.size());
    // The resize reports no result here, so its success is read from the count. If it fell short,
    // the loop does not run and no entry is written.
    bool exported = library->m_transitions.m_count == kept.size();
    auto* entries = static_cast<dliPoseTransition*>(library->m_transitions.m_data);
    // Stops at the first entry that cannot be exported.
    for (uint32_t i = 0; exported && i < kept.size(); ++i)
        exported = kept[i]->exportTo(entries[i]);
    // All or nothing: a partly filled library is never saved, so the transitions on disk are
    // replaced by a full set or not at all.
    if (exported)
        saveLibrary(type, library, c_poseTransitionsLibraryFile);
    else
        TV_ERROR_MSG("Animation: no memory for the pose transitions; %s is unchanged", c_poseTransitionsLibraryFile);
    // Reached on success and on failure alike, since the library built here is only a carrier for
    // the file.
    type.destroyInstance(library, __FILE__, __LINE__);
}

// ---- Lip-sync -----------------------------------------------------------------------------

int32_t danAnimationManager::getLipSyncBestPass(const char* sentence) const
{
    const dliLipsyncPassLibrary* passes = dliLipsyncPassLibrary::s_get();
    const dliLipsyncPass* pass = passes != nullptr && sentence != nullptr ? passes->findPass(sentence) : nullptr;
    // -1 stands for no best pass: a null sentence, no library, or a sentence that it does not
    // hold.
    return pass != nullptr ? pass->m_index : -1;
}

// Writes the choice by building a whole new library: copy every pass, set the one of this
// sentence, save. The library in use is only read, so this function itself does not change what
// getLipSyncBestPass returns.
void danAnimationManager::setLipSyncBestPass(const char* sentence, int32_t index)
{
    if (sentence == nullptr || sentence[0] == 0)
        return;
    const CommonCore::tvTypeRegistration& type = dliLipsyncPassLibrary::s_type();
    auto* copy = static_cast<dliLipsyncPassLibrary*>(type.createInstance(__FILE__, __LINE__));
    if (copy == nullptr)
    {
        TV_ERROR_MSG("Animation: no memory for the best pass of %s; %s is unchanged", sentence,
                     c_lipSyncPassLibraryFile);
        return;
    }
    // Tells the keyed array where the key lies in a record, since the array handles its elements
    // as untyped memory.
    const auto keyOf = [](void* record) -> CommonCore::tvLibTextKey*
    { return &static_cast<dliLipsyncPass*>(record)->m_id; };
    const CommonCore::tvTypeRegistration& passType = dliLipsyncPass::s_type();
    bool complete = true;
    if (const dliLipsyncPassLibrary* current = dliLipsyncPassLibrary::s_get())
    {
        const auto* passes = static_cast<const dliLipsyncPass*>(current->m_bestPasses.m_data);
        for (uint32_t i = 0; complete && i < current->m_bestPasses.m_count; ++i)
        {
            void* added =
                CommonCore::tvLibKeyedArrayType::s_add(copy->m_bestPasses, passType, keyOf, passes[i].m_id.c_str());
            // A null from s_add is either a key that the copy already has, which is harmless, or a
            // record that could not be added. Searching the copy tells them apart, and only the
            // second ends the loop.
            if (added != nullptr)
                static_cast<dliLipsyncPass*>(added)->m_index = passes[i].m_index;
            else
                complete = copy->findPass(passes[i].m_id.c_str()) != nullptr;
        }
    }
    // An existing entry is reused, so a sentence appears once. The const_cast is legitimate
    // because the record belongs to the copy made here and not to the library in use.
    auto* pass = const_cast<dliLipsyncPass*>(copy->findPass(sentence));
    if (pass == nullptr)
        pass = static_cast<dliLipsyncPass*>(
            CommonCore::tvLibKeyedArrayType::s_add(copy->m_bestPasses, passType, keyOf, sentence));
    // An incomplete copy is not saved, since it would drop the passes of other sentences from the
    // file.
    if (complete && pass != nullptr)
    {
        pass->m_index = index;
        saveLibrary(type, copy, c_lipSyncPassLibraryFile);
    }
    else
        TV_ERROR_MSG("Animation: no memory for the best pass of %s; %s is unchanged", sentence,
                     c_lipSyncPassLibraryFile);
    type.destroyInstance(copy, __FILE__, __LINE__);
}

const danAnimLipSyncMorpheme* danAnimationManager::findLipSyncMorpheme(const char* name, uint32_t length) const
{
    return findByName(m_lipSyncMorphemesByName, name, length);
}

// ---- Pose objects -------------------------------------------------------------------------

danPoseSkeleton* danAnimationManager::findPoseSkeleton(const char* name, uint32_t length) const
{
    return findByName(m_poseSkeletonsByName, name, length);
}

danPoseAnim* danAnimationManager::findPoseAnim(const char* name, uint32_t length) const
{
    return findByName(m_poseAnimsByName, name, length);
}

danPoseAnimTransition* danAnimationManager::allocatePoseTransition()
{
    void* block = m_poseTransitionFreeList.allocate();
    // Constructed in place in memory owned by the free list, so the transition must end in
    // freePoseTransition and not in delete. Null when the list has no block to give.
    return block != nullptr ? new (block) danPoseAnimTransition() : nullptr;
}

void danAnimationManager::freePoseTransition(danPoseAnimTransition* transition)
{
    if (transition == nullptr)
        return;
    // The list only takes back memory, so the destructor has to be called by hand before it.
    transition->~danPoseAnimTransition();
    m_poseTransitionFreeList.free(transition);
}

// ---- Level of detail, debug drawing and settings ------------------------------------------

void danAnimationManager::setLodMode(int32_t mode)
{
    // The radius is overwritten together with the mode, so a value given through setFloatSetting
    // lasts until the next call of this.
    m_lodMode = mode;
    s_lodHighRadius = lodRadiusOf(mode);
}

void danAnimationManager::setDebugBlendTree(danBlendTree* tree, bool enable)
{
    // Switching off clears the choice whichever tree is passed in.
    m_debugBlendTree = enable ? tree : nullptr;
}

void danAnimationManager::s_onBlendTreeDestroyed(const danBlendTree* tree)
{
    // Static and tolerant of a missing manager, as a tree may be destroyed after it. The pointer
    // is only compared, not followed, so a tree in the middle of its destruction can be passed.
    danAnimationManager* manager = s_instance;
    if (manager != nullptr && tree != nullptr && manager->m_debugBlendTree == tree)
        manager->m_debugBlendTree = nullptr;
}

void danAnimationManager::drawDebug()
{
    // Another type of tree may be selected, but nothing is drawn for it.
    if (m_debugBlendTree != nullptr && m_debugBlendTree->isTypeOf(&danBodyPartAnimTree::s_element))
        m_debugBlendTree->debugDraw();
}

bool danAnimationManager::getFloatSetting(const char* name, float& value) const
{
    // On false, value is left as the caller had it.
    if (name == nullptr || std::strcmp(name, c_lodHighRadiusSetting) != 0)
        return false;
    value = s_lodHighRadius;
    return true;
}

bool danAnimationManager::setFloatSetting(const char* name, float value)
{
    if (name == nullptr || std::strcmp(name, c_lodHighRadiusSetting) != 0)
        return false;
    // Stored without a range check, unlike the integer settings.
    s_lodHighRadius = value;
    return true;
}

bool danAnimationManager::getIntSetting(const char* name, int32_t& value) const
{
    const IntSetting* setting = findIntSetting(name);
    if (setting == nullptr)
        return false;
    value = *setting->m_value;
    return true;
}

bool danAnimationManager::setIntSetting(const char* name, int32_t value)
{
    const IntSetting* setting = findIntSetting(name);
    // Accepts 1 to 100, both included. 0 and 101 are refused, and the setting keeps its old value.
    if (setting == nullptr || value < c_minTaskSize || value > c_maxTaskSize)
        return false;
    *setting->m_value = value;
    return true;
}

// ---- Engine events ------------------------------------------------------------------------

void danAnimationManager::onEngineEvent(const tviEvent& event)
{
    // Three kinds of event matter here: a library about to change or changed, an object removed in
    // the editor, and a level's clock restarted. The rest fall through without effect.
    if (event.category == WGA_EVENT_CATEGORY_LIBRARY)
    {
        // Id 0 comes before the library is replaced and 1 after it; other ids are ignored.
        const bool after = event.id == 1;
        if (event.id != 0 && !after)
            return;
        const char* file = static_cast<const char*>(event.subject);
        // Done after any library, not just the animation library, and before the trees below are
        // built again.
        if (after)
            rebuildAnimationTypeDictionaries();
        if (namesFile(file, c_animLibraryFile))
        {
            // The morphemes point into the library: they let go of it
            // before it is freed and are built again from the new one,
            // whether or not a level is current.
            if (after)
                buildLipSyncMorphemes();
            else
                releaseLipSyncSources();
            // Before the change the trees are torn down (true), after it they are built again
            // (false). By then the new morphemes already exist.
            reloadBlendTrees(!after);
        }
        else if (namesFile(file, c_poseLibraryFile) || namesFile(file, c_poseDataLibraryFile) ||
                 namesFile(file, c_poseTransitionsLibraryFile))
            refreshPoseObjects();
    }
    else if (event.category == WGA_EVENT_CATEGORY_APPLICATION && event.id == WGA_EVENT_OBJECT_REMOVED)
    {
        // In other applications a removed object is not looked at.
        if (wcoPlatform::getApplicationType() == CommonCore::tvApplicationType_Editor)
            onObjectRemoved(event.data);
    }
    else if (event.category == WGA_EVENT_CATEGORY_LEVEL && event.id == c_eventClockRestart)
        onClockRestart(static_cast<wgaLevel*>(event.subject));
}

void danAnimationManager::reloadBlendTrees(bool tearDown)
{
    // The lock is held until the function returns, so it covers the whole walk over the level's
    // trees. Without a current level there is nothing to reload.
    wgaLevelLock lock(wgaLevelManager::s_getCurrentLevelId());
    wgaLevel* level = lock.getLevel();
    if (level == nullptr)
        return;
    forEachOfType(level->getDatabase(), danBlendTree::s_element,
                  [tearDown](PSSG::PObject* object) { static_cast<danBlendTree*>(object)->reload(tearDown); });
}

void danAnimationManager::onObjectRemoved(void* removed)
{
    auto* object = static_cast<PSSG::PObject*>(removed);
    if (object == nullptr)
        return;
    // Read from the removed object itself, so the event has to arrive while that object can still
    // be used.
    PSSG::PObject* owner = object->getOwnerObject();
    if (owner != nullptr && owner->isTypeOf(&danSkeleton::s_element))
    {
        PSSG::PDatabase* database = owner->getDatabase();
        // Clears the pointers to the removed object in the whole database, not just under its own
        // skeleton. Controllers and joints stay, with a null target or parent.
        forEachOfType(database, danIKEffectorController::s_element,
                      [object](PSSG::PObject* found)
                      {
                          auto* controller = static_cast<danIKEffectorController*>(found);
                          if (controller->m_target == object)
                              controller->m_target = nullptr;
                      });
        forEachOfType(database, danJoint::s_element,
                      [object](PSSG::PObject* found)
                      {
                          auto* joint = static_cast<danJoint*>(found);
                          if (joint->m_parent == object)
                              joint->m_parent = nullptr;
                      });
    }
    // Applies to any removed object, whether or not a skeleton owned it, so that drawDebug does
    // not follow a stale pointer.
    if (object == m_debugBlendTree)
        m_debugBlendTree = nullptr;
}

void danAnimationManager::onClockRestart(wgaLevel* level)
{
    appTarvelInterface* engine = appTarvelInterface::s_getInstance();
    PSampleApplication* application = engine != nullptr ? engine->getApplication() : nullptr;
    // The clocks restart from the application's default parameters, so without an application
    // nothing at all is done.
    if (level == nullptr || application == nullptr)
        return;
    // The clocks are restarted before the trees, and a level without animation data still has its
    // trees restarted.
    if (danLevelAnimData* data = level->getAnimationData())
        data->restartClocks(application->getDefaultParams());
    PSSG::PDatabase* database = level->getDatabase();
    // Without render data the function ends here: the clocks have been restarted but the trees are
    // left as they are.
    if (database == nullptr || wgaLevel::s_getLevelRenderData(database) == nullptr)
        return;
    // Goes through every simple tree; restartChannelTree picks those that a restarted channel
    // drives.
    forEachOfType(database, danSimpleAnimTree::s_element,
                  [](PSSG::PObject* object) { restartChannelTree(*static_cast<danSimpleAnimTree*>(object)); });
}

} // namespace Tarvel
