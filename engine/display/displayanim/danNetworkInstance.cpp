// danNetworkInstance.cpp
#include "engine/display/displayanim/danNetworkInstance.h"

#include "common/commoncore/tvMemory.h"
#include "common/utility/uan/uanMorpherInstance.h"
#include "common/utility/uan/uanShaderInstanceFinder.h"
#include "engine/appli/appTarvelInterface.h"
#include "engine/display/displayanim/danBlendTree.h"
#include "engine/display/displaynodes/model/dnoGraphicModel.h"
#include "engine/display/displayrender/frame/dreRenderManager.h"
#include "engine/world/worldactor/wacEntity.h"
#include "engine/world/worldgame/wgaGameManagerPC.h"
#include "game/gamecore/gcoGameInterface.h"
#include "scenegraph/animation/PSSGAnimation.h"
#include "scenegraph/animation/PSSGTimeController.h"
#include "scenegraph/core/PSSGLinkProxy.h"
#include "scenegraph/nodes/PSSGTraversal.h"
#include "scenegraph/shading/PSSGRenderNode.h"

#include <cstring>

namespace Tarvel
{
// Defining an element here only describes it. It enters the registry when s_registerElementType at
// the end of the class's section runs, which danRegisterAnimationElementTypes calls in its fixed
// order. The parent is the simple-hierarchy instance, the same class the constructor calls, so
// type tests agree with the C++ inheritance.
PSSG::PElement danNodeNetworkInstance::s_element("NODEANIMATIONNETWORK",
                                                 &PSSG::PObject::s_create<danNodeNetworkInstance>,
                                                 &PSSG::PAnimationNetworkInstanceSimpleHierarchy::s_element, nullptr, 0,
                                                 0);
PSSG::PElement danEntityNetworkInstance::s_element("ENTITYANIMATIONNETWORK",
                                                   &PSSG::PObject::s_create<danEntityNetworkInstance>,
                                                   &PSSG::PAnimationNetworkInstanceSimpleHierarchy::s_element, nullptr,
                                                   0, 0);
PSSG::PElement danEventController::s_element("SIMPLEEVENTCONTROLLER", &PSSG::PObject::s_create<danEventController>,
                                             &PSSG::PAnimationEventController::s_element, nullptr, 0, 0);

namespace
{
// Models of these two base meshes (and of any name that begins with one of
// them) keep no drawing targets: their instances update only when told to
// always update.
constexpr const char* c_excludedBaseMeshes[2] = {"bac_sew_corpsefall_01", "bac_prol_temple_destruction_01c"};

// The prefix lengths, measured once (a function-local static is
// initialised once even when several workers get here first).
struct ExcludedLengths
{
    // Entry i is the length of c_excludedBaseMeshes[i]; the two arrays must keep the same order
    // and count, as must the loop bound in isExcludedBaseMesh.
    size_t m_lengths[2];
    ExcludedLengths() : m_lengths{std::strlen(c_excludedBaseMeshes[0]), std::strlen(c_excludedBaseMeshes[1])} {}
};
const ExcludedLengths& excludedLengths()
{
    static const ExcludedLengths lengths;
    return lengths;
}

// Whether a model of that base mesh keeps no targets. A model without a base
// mesh name has nothing to compare: it is walked like any other.
bool isExcludedBaseMesh(const char* baseMesh)
{
    if (baseMesh == nullptr)
        return false;
    const ExcludedLengths& lengths = excludedLengths();
    // Only the prefix is compared: "bac_sew_corpsefall_01_b" matches the first entry, while
    // "bac_sew_corpsefall_0" does not, because its terminator differs from the last character of
    // the prefix.
    for (uint32_t i = 0; i < 2; ++i)
        if (std::strncmp(baseMesh, c_excludedBaseMeshes[i], lengths.m_lengths[i]) == 0)
            return true;
    return false;
}

// Appends every visible render node of a model's subtree, the model first,
// then its descendants breadth-first; never skips a subtree.
class VisibleRenderNodeCollector final : public PSSG::PTraversal
{
public:
    // Keeps a reference to the caller's list and appends to it without clearing it, so the list
    // must outlive the collector and be emptied beforehand.
    explicit VisibleRenderNodeCollector(CommonCore::tvVector<PSSG::PNode*>& targets) : m_targets(targets) {}

    PTraversalContinueType preTraversalCallback(PSSG::PNode* node, PSSG::PTraversalContext*) override
    {
        // This type test is what allows wasDrawnRecently to cast each stored node to
        // PVisibleRenderNode without checking again.
        if (node->isTypeOf(&PSSG::PVisibleRenderNode::s_element))
            m_targets.push_back(node);
        return PE_TRAVERSAL_CONTINUE;
    }
    void walk(PSSG::PNode* model)
    {
        // The traversal below starts at the first child, so the model itself has to be tested here
        // or its own render node would be missed.
        preTraversalCallback(model, nullptr);
        traverseBreadthFirstRecurse(model->getFirstChild(), nullptr);
    }

private:
    CommonCore::tvVector<PSSG::PNode*>& m_targets;
};

// Without an engine the mask is 0, which blocks nothing in needsUpdate.
uint32_t categoryMask()
{
    const appTarvelInterface* engine = appTarvelInterface::s_getInstance();
    return engine != nullptr ? engine->getAnimationCategoryMask() : 0u;
}

// The render manager's frame number (its constants' record, which the
// frame's tasks read without the manager); 0 before there is one.
uint32_t currentRenderFrame()
{
    const dreRenderConstants* constants = dreRenderConstants::s_current;
    return constants != nullptr ? uint32_t(constants->frameNumber) : 0u;
}

gcoGameInterface* gameInterface()
{
    const wgaGameManagerPC* manager = wgaGameManagerPC::s_getInstance();
    return manager != nullptr ? manager->getGameInterface() : nullptr;
}

// Where the event log would go; the log itself writes nothing.
void logEvent(const char* ownerName, void* logTarget, const gcoAnimationEvent& record)
{
    (void)ownerName;
    (void)logTarget;
    (void)record;
}

// The delivery shared by both instances: entity's game object receives the
// record through the game interface, when the gameplay library is there.
void deliverEvent(wacEntity* entity, bool logEvents, void* logTarget, const danSendEvent& event, float from, float to)
{
    // Each missing link, be it the entity, its game object or the game interface, drops the event
    // silently. Nothing is queued, so an event that fires before the game object exists is lost.
    if (entity == nullptr)
        return;
    void* gameObject = entity->getGameObject();
    if (gameObject == nullptr)
        return;
    const gcoAnimationEvent record = danMakeAnimationEvent(event, from, to);
    if (logEvents)
        logEvent(entity->getName(), logTarget, record);
    if (gcoGameInterface* game = gameInterface())
        game->onAnimationEvent(gameObject, record);
}

// The entity is found as user data of the object, filed under the entity's element type; that key
// is what justifies the cast. Gives null for a null object or one that carries no entity.
wacEntity* entityOf(const PSSG::PObject* object)
{
    return object != nullptr ? static_cast<wacEntity*>(object->getUserData(&wacEntity::s_element)) : nullptr;
}
} // namespace

// Builds the game's record from an animation event and the time window (from, to) in which it
// fired; m_time is the event's own time.
gcoAnimationEvent danMakeAnimationEvent(const danSendEvent& event, float from, float to)
{
    gcoAnimationEvent record;
    record.m_type = 1;
    // Only the low byte of the kind is passed on: 0x1203 becomes 3.
    record.m_kind = int32_t(event.m_kind & 0xFFu);
    record.m_reserved = 0;
    // The data value is given twice: here as a number cut to its low 32 bits, so 0x123456789
    // becomes 0x23456789, and below as the whole pointer. Code that needs the pointer must read
    // m_data.
    record.m_dataNumber = int32_t(uint32_t(reinterpret_cast<uintptr_t>(event.m_data)));
    record.m_data = event.m_data;
    record.m_time = event.m_time;
    record.m_from = from;
    record.m_to = to;
    record.m_text = "";
    return record;
}

// ---- danNodeNetworkInstance -------------------------------------------------------------

danNodeNetworkInstance::danNodeNetworkInstance(PSSG::PDatabase* database, const char* name)
    : PSSG::PAnimationNetworkInstanceSimpleHierarchy(database, name)
{
}

danNodeNetworkInstance::~danNodeNetworkInstance()
{
    release();
    m_targets.destroy();
}

// Also run by the destructor. It undoes what prepare attached: the morpher instance first, then
// the user data, the shader instance finder included.
void danNodeNetworkInstance::release()
{
    uanMorpherInstance::s_remove(this);
    PSSG::PAnimationNetworkInstanceSimpleHierarchy::removeAllUserData();
}

PSSG::PResult danNodeNetworkInstance::prepare()
{
    uanMorpherInstance::s_makeOrFind(this);
    // The test keeps a second prepare from attaching another finder. When no finder can be had,
    // preparation goes on without one and the answer is still that of bind.
    if (getUserData(&uanShaderInstanceFinder::s_element) == nullptr)
    {
        if (uanShaderInstanceFinder* finder = uanShaderInstanceFinder::s_findOrCreate(getDatabase()))
            addUserData(finder, &PSSG::PLinkHandlerLinkResolver::s_singleton);
    }
    return bind();
}

// Prefers the name of the entity attached to the owner and falls back to the owner's own name;
// null when there is no owner.
const char* danNodeNetworkInstance::getOwnerName() const
{
    if (m_owner == nullptr)
        return nullptr;
    const wacEntity* entity = entityOf(m_owner);
    return entity != nullptr ? entity->getName() : m_owner->getName();
}

void danNodeNetworkInstance::sendEvent(const danSendEvent& event, float from, float to)
{
    deliverEvent(entityOf(m_owner), m_logEvents, m_logTarget, event, from, to);
}

bool danNodeNetworkInstance::needsUpdate() const
{
    // A blend tree may exempt its instance from the category mask. For the others, any category
    // bit besides c_danCategoryLodHigh stops the update, even when m_alwaysUpdate is set, because
    // that flag is read only afterwards in wasDrawnRecently.
    const bool obeysMask = m_blendTree == nullptr || !m_blendTree->ignoresUpdateMask();
    if (obeysMask && (categoryMask() & ~c_danCategoryLodHigh) != 0)
        return false;
    return wasDrawnRecently();
}

// True as soon as one target was drawn within the last c_danDrawnRecentlyFrames frames. An
// instance with no targets, such as one whose owner is not a graphic model, therefore answers
// false unless m_alwaysUpdate is set.
bool danNodeNetworkInstance::wasDrawnRecently() const
{
    if (m_alwaysUpdate)
        return true;
    const uint32_t frame = currentRenderFrame();
    for (const PSSG::PNode* node : m_targets)
    {
        const uint32_t stamp = uint32_t(static_cast<const PSSG::PVisibleRenderNode*>(node)->getFrameStamp());
        // The unsigned difference stays right when the frame number wraps: frame 2 minus stamp
        // 0xFFFFFFFF is 3. A stamp ahead of the frame gives a huge difference and counts as not
        // recent.
        if (frame - stamp <= c_danDrawnRecentlyFrames)
            return true;
    }
    return false;
}

// The targets and the blend tree are derived from the owner, so both are reset before the null
// test and nothing of the former owner remains. In this class m_targets holds scene nodes as plain
// pointers; in danEntityNetworkInstance the same name means the animation targets.
void danNodeNetworkInstance::setOwner(PSSG::PObject* object)
{
    m_owner = object;
    m_targets.clear();
    m_blendTree = nullptr;
    if (object == nullptr)
        return;
    if (object->isTypeOf(&dnoGraphicModel::s_element))
    {
        auto* model = static_cast<dnoGraphicModel*>(object);
        if (!isExcludedBaseMesh(model->getResources().getBaseMesh()))
        {
            VisibleRenderNodeCollector collector(m_targets);
            collector.walk(model);
        }
    }
    // Looked up for every kind of owner, including excluded models, since needsUpdate consults the
    // tree whether or not there are targets.
    m_blendTree = danBlendTree::s_findBlendTree(object);
}

void danNodeNetworkInstance::s_registerElementType() { PSSG::PElement::s_register(s_element); }

// ---- danEntityNetworkInstance -----------------------------------------------------------

danEntityNetworkInstance::danEntityNetworkInstance(PSSG::PDatabase* database, const char* name)
    : PSSG::PAnimationNetworkInstanceSimpleHierarchy(database, name)
{
}

danEntityNetworkInstance::~danEntityNetworkInstance()
{
    release();
    freeTargetCopy();
}

void danEntityNetworkInstance::release()
{
    uanMorpherInstance::s_remove(this);
    // The pointer is only a cache of what prepare found, so it is cleared together with the
    // removal.
    m_morpher = nullptr;
    PSSG::PAnimationNetworkInstanceSimpleHierarchy::removeAllUserData();
}

void danEntityNetworkInstance::freeTargetCopy()
{
    TV_FREE(m_targetCopy);
    m_targetCopy = nullptr;
    m_targetCopyCount = 0;
}

// May be called again: the former copy of the targets is freed before a new one is taken.
PSSG::PResult danEntityNetworkInstance::prepare()
{
    m_morpher = uanMorpherInstance::s_makeOrFind(this);
    const PSSG::PResult result = bind();
    // A copy that cannot be allocated stays empty rather than be written
    // into: the answer is still the bind's.
    freeTargetCopy();
    if (m_targetCount != 0 && m_targets != nullptr)
    {
        auto* copy = static_cast<PSSG::PAnimationTarget*>(
            TV_ALLOC(sizeof(PSSG::PAnimationTarget) * m_targetCount, "Display/DisplayAnim/danNetworkInstance"));
        if (copy != nullptr)
        {
            // Taken after bind, so it records the targets as bind left them, whatever its result.
            // The copy is shallow: its object pointers refer to the same objects as the originals.
            // The count is set only with the copy, so a non-zero count implies a valid pointer.
            std::memcpy(copy, m_targets, sizeof(PSSG::PAnimationTarget) * m_targetCount);
            m_targetCopy = copy;
            m_targetCopyCount = m_targetCount;
        }
    }
    return result;
}

const char* danEntityNetworkInstance::getOwnerName() const { return m_owner != nullptr ? m_owner->getName() : nullptr; }

PSSG::PObject* danEntityNetworkInstance::getOwner() const { return m_owner; }

void danEntityNetworkInstance::sendEvent(const danSendEvent& event, float from, float to)
{
    deliverEvent(m_owner, m_logEvents, m_logTarget, event, from, to);
}

void danEntityNetworkInstance::s_registerElementType() { PSSG::PElement::s_register(s_element); }

// ---- danEventController -----------------------------------------------------------------

void danEventController::prepare(PSSG::PAnimationNetworkInstance* instance, void*, void*)
{
    m_updateTarget = instance;
    // A pending time replaces the start of the next window and marks the controller as started, so
    // the window opens there and not at 0. It is consumed even when there is no clock below.
    if (m_pending)
    {
        m_previousTime = m_pendingTime;
        m_pending = false;
        m_started = true;
    }
    const PSSG::PTimeController* clock = static_cast<const PSSG::PTimeController*>(getInput(0));
    if (clock == nullptr)
        return;
    const float current = PSSG::PAnimationDataSourceUtil::timeOf(clock);
    m_currentTime = current;
    const PSSG::PAnimationEventList* list = getEventList();
    // The first update opens its window at 0 and includes it, as the base's.
    const bool firstFrame = !m_started;
    // Example: a first update at 0.2 covers 0 to 0.2 with the start included; the next, at 0.5,
    // covers 0.2 to 0.5 with firstFrame false, so the windows join end to end.
    const float previous = firstFrame ? 0.0f : m_previousTime;
    if (list != nullptr && instance != nullptr)
    {
        PSSG::PAnimationSlotKernels::forEachFiredEvent(
            list->getEventCount(), [list](uint32_t i) { return list->getEvent(i)->m_time; }, previous, current,
            firstFrame, [&](uint32_t i) { instance->onEvent(list->getEvent(i), previous, current); });
    }
    // Moves on even when there was no event list or instance, so events passed meanwhile are not
    // sent later. Without a clock the early return leaves the old time, and the next window
    // reaches back to it.
    m_previousTime = current;
    m_started = true;
}

void danEventController::s_registerElementType() { PSSG::PElement::s_register(s_element); }

// ---- Statistics -----------------------------------------------------------------------------

void addNetworkInstanceStatistics(const PSSG::PAnimationNetworkInstance* instance, danBlendTreeStatistics& statistics)
{
    // Adds to the totals in statistics without clearing them, so several instances can be summed;
    // an instance without a terminal blender or data source adds nothing.
    if (instance == nullptr)
        return;
    const PSSG::PAnimationTargetBlenderController* terminal = instance->getTarget();
    const PSSG::PAnimationDataSource* root = terminal != nullptr ? terminal->getDataSource() : nullptr;
    if (root == nullptr)
        return;
    const int32_t inputs = root->getInputCount();
    uint32_t channels = 0;
    for (int32_t i = 0; i < inputs; ++i)
    {
        const PSSG::PObject* input = root->getInput(i);
        // Inputs that are not animation controllers still count as blends but bring no channels.
        if (input == nullptr || !input->isTypeOf(&PSSG::PAnimationController::s_element))
            continue;
        const PSSG::PAnimation* animation = static_cast<const PSSG::PAnimationController*>(input)->getAnimation();
        if (animation != nullptr)
            channels += animation->getChannelCount();
    }
    uint32_t targetsInUse = 0;
    for (uint32_t i = 0; i < instance->getTargetCount(); ++i)
        if (instance->getTargets()[i].m_object != nullptr)
            ++targetsInUse;
    statistics.m_blends += uint32_t(inputs > 0 ? inputs : 0);
    // Example: three inputs, two of them controllers with 20 and 30 channels, and four targets of
    // which one has no object add 3 blends and 50 * 3 = 150 channels.
    statistics.m_channels += channels * targetsInUse;
}

} // namespace Tarvel
