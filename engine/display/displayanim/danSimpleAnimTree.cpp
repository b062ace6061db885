// danSimpleAnimTree.cpp
#include "engine/display/displayanim/danSimpleAnimTree.h"

#include "common/commoncore/tvMemory.h"
#include "engine/display/displayanim/base/danAnimationSetAccess.h"
#include "engine/display/displayanim/base/danTimeController.h"
#include "engine/display/displayanim/danAnimRequest.h"
#include "engine/display/displaynodes/dnoSceneObject.h"
#include "engine/display/displaynodes/model/dnoGraphicModel.h"
#include "engine/world/worldactor/wacEntity.h"
#include "scenegraph/animation/PSSGAnimation.h"
#include "scenegraph/animation/PSSGAnimationController.h"
#include "scenegraph/animation/PSSGAnimationSet.h"
#include "scenegraph/core/PSSGDatabase.h"
#include "scenegraph/core/PSSGLinkProxy.h"
#include "scenegraph/nodes/PSSGNode.h"
#include "scenegraph/shading/PSSGCompileNode.h"

#include <algorithm>
#include <iterator>

namespace Tarvel
{
namespace
{
// Plays one animation at a time on a scene object through a chain of linked engine objects.
// initialize() builds the chain: a range clock under the instance's time controller drives an
// animation controller, which feeds a target blender; bindTo() then sets a network instance on
// that blender for the bound object. play() chooses the animation, the clock's window and the
// start and end marks, and launch() and stop() reach it through playByIndex(). collectEvents()
// turns marks the clock has passed into events, and sendEvents() hands them to the network
// instance, directly or from a task. The property table exposes the current play.
int32_t s_tempAttributeIndex = 0;
PSSG::PAttributeDefinition s_attributes[] = {
    {"danSimpleAnimTreeTempAttrib", &s_tempAttributeIndex, PSSG::PE_ATTRIBUTE_KIND_INT}};

// The source path the send tasks are allocated under.
constexpr const char* c_sendTaskSourcePath = "Display/DisplayAnim/danSimpleAnimTree";

// The animation's own time range; 0 to 0 when it cannot be told.
void timeRangeOf(const PSSG::PAnimationBase* animation, float& start, float& end)
{
    start = 0.0f;
    end = 0.0f;
    if (animation == nullptr || animation->getTimeRange(&start, &end) != PSSG::PE_RESULT_NO_ERROR)
    {
        // A failed query may already have written one of the outputs, so both go back to 0 and the
        // caller never sees half a range.
        start = 0.0f;
        end = 0.0f;
    }
}

// The playable animation of an entry: controllers play only PAnimation.
PSSG::PAnimation* playable(PSSG::PAnimationBase* animation)
{
    // The type test is what makes the cast below valid. An entry of another kind gives null, which
    // play() answers with false.
    if (animation == nullptr || !animation->isTypeOf(&PSSG::PAnimation::s_element))
        return nullptr;
    return static_cast<PSSG::PAnimation*>(animation);
}

// A new object of type in database under a name made unique from format and
// argument, transient, owned by owner when it shares owner's database. Null
// when it has no name or cannot be added (it is destroyed again then).
template <typename T>
T* createNetworkObject(PSSG::PDatabase* database, const PSSG::PElement* type, const char* format, const char* argument,
                       PSSG::PObject* owner)
{
    if (database == nullptr)
        return nullptr;
    // A null argument becomes an empty text, since the format may contain a %s that needs a
    // string.
    PSSG::PDatabaseUniqueNameHelper name(database, format, argument != nullptr ? argument : "");
    PSSG::PObject* object = database->createAndAddObject(type, name);
    if (object == nullptr)
        return nullptr;
    object->setIsTransient(true);
    // Ownership stays within one database. An object created in a different database than its
    // would-be owner's gets no owner here, and destroyOwned() later leaves it alone.
    if (owner != nullptr && owner->getDatabase() == database)
        object->setOwnerObject(owner);
    return static_cast<T*>(object);
}

// Objects the tree owns go with it; any other is its database's to free.
template <typename T>
void destroyOwned(T*& object, const PSSG::PObject* owner)
{
    // The pointer is cleared whether or not the object was deleted, so a second call finds null
    // and does nothing.
    if (object != nullptr && object->getOwnerObject() == owner)
        delete object;
    object = nullptr;
}
} // namespace

PSSG::PElement danSimpleAnimTree::s_element("SIMPLEANIMBLENDTREE", &PSSG::PObject::s_create<danSimpleAnimTree>,
                                            &danBlendTree::s_element, s_attributes, int32_t(std::size(s_attributes)),
                                            0);

// ---- Event marks ---------------------------------------------------------------------------------

void danSimpleAnimEventMarks::clear()
{
    // The value -1 lies before a window that starts at 0, so the first collection after a play
    // still finds a start mark at time 0.
    m_lastTime = -1.0f;
    for (Mark& mark : m_marks)
        mark = Mark{};
}

// ---- Player --------------------------------------------------------------------------------------

void danSimpleAnimPlayer::setSpeed(float speed)
{
    // The range controller exists only after initialize(). Without it the setters of the player do
    // nothing and the time, speed and window getters answer 0.
    if (m_rangeController != nullptr)
        m_rangeController->setSpeed(speed);
}

float danSimpleAnimPlayer::getSpeed() const
{
    return m_rangeController != nullptr ? m_rangeController->getSpeed() : 0.0f;
}

float danSimpleAnimPlayer::getTime() const
{
    return m_rangeController != nullptr ? m_rangeController->getTime() : 0.0f;
}

void danSimpleAnimPlayer::setTime(float time)
{
    if (m_rangeController != nullptr)
        m_rangeController->setTime(time);
}

PSSG::PAnimationBase* danSimpleAnimPlayer::getCurrentAnimation() const
{
    return m_animationController != nullptr ? m_animationController->getAnimation() : nullptr;
}

float danSimpleAnimPlayer::getAnimationEnd() const
{
    const PSSG::PAnimationBase* animation = getCurrentAnimation();
    // The answer -1 tells a player without an animation apart from an animation whose range cannot
    // be read, which gives 0.
    if (animation == nullptr)
        return -1.0f;
    float start = 0.0f;
    float end = 0.0f;
    timeRangeOf(animation, start, end);
    return end;
}

void danSimpleAnimPlayer::setNormalizedTime(float fraction)
{
    if (m_rangeController == nullptr)
        return;
    const float minimum = m_rangeController->getMinimum();
    const float maximum = m_rangeController->getMaximum();
    // The fraction is counted within the window, not within the whole animation: a window of 2 to
    // 6 with fraction 0.25 gives time 3. The fraction is not clamped here.
    m_rangeController->setTime(minimum + (maximum - minimum) * fraction);
}

void danSimpleAnimPlayer::setWindow(float minimum, float maximum)
{
    if (m_rangeController == nullptr)
        return;
    // Only the clock's window moves. The event marks and the tree's m_endTime keep the values the
    // last play() gave them, so finish() still jumps to the old end.
    m_rangeController->setMinimum(minimum);
    m_rangeController->setMaximum(maximum);
}

void danSimpleAnimPlayer::getWindow(float& minimum, float& maximum) const
{
    minimum = m_rangeController != nullptr ? m_rangeController->getMinimum() : 0.0f;
    maximum = m_rangeController != nullptr ? m_rangeController->getMaximum() : 0.0f;
}

float danSimpleAnimPlayer::getRelativeTime() const
{
    return m_rangeController != nullptr ? m_rangeController->getRelativeTime() : 0.0f;
}

float danSimpleAnimPlayer::getWindowLength() const
{
    return m_rangeController != nullptr ? m_rangeController->getWindowLength() : 0.0f;
}

const char* danSimpleAnimPlayer::getAnimationName() const
{
    const PSSG::PAnimationBase* animation = getCurrentAnimation();
    return animation != nullptr ? animation->getName() : nullptr;
}

const char* danSimpleAnimPlayer::getAnimationFileName() const
{
    const PSSG::PAnimationBase* animation = getCurrentAnimation();
    const PSSG::PDatabase* database = animation != nullptr ? animation->getDatabase() : nullptr;
    // The file is told by the database that holds the animation, so the database's name is the
    // answer.
    return database != nullptr ? database->getName() : nullptr;
}

void danSimpleAnimPlayer::pause()
{
    if (m_rangeController != nullptr)
        m_rangeController->freeze();
}

void danSimpleAnimPlayer::resume()
{
    if (m_rangeController != nullptr)
        m_rangeController->unfreeze();
}

// Without a range controller pause() has nothing to freeze, and the player accordingly answers
// that it is not paused.
bool danSimpleAnimPlayer::isPaused() const { return m_rangeController != nullptr && m_rangeController->isFrozen(); }

// ---- Send task -----------------------------------------------------------------------------------

danNodeSendEventTask::danNodeSendEventTask(danSimpleAnimTree* tree)
    : uthTask("danNodeSendEventTask", 0xFFFFFFFFu, "AnimNode-SendEvents"), m_tree(tree)
{
    setPriority(UTH_PRIORITY_DEFAULT);
    // The listeners of animation events live on the main thread.
    setAffinity(UTH_AFFINITY_ATTACHED);
}

void danNodeSendEventTask::doWork(uthTaskWorker*)
{
    // The task keeps a plain pointer and does not own the tree, so the tree must stay alive until
    // this call has returned.
    if (m_tree != nullptr)
        m_tree->sendEvents();
}

void* danNodeSendEventTask::operator new(size_t size)
{
    // Allocation and release are a pair: a block taken from the engine heap here must go back
    // through the operator delete below.
    return CommonCore::memoryAlloc(size, c_sendTaskSourcePath, __LINE__, "danNodeSendEventTask");
}

void danNodeSendEventTask::operator delete(void* block)
{
    CommonCore::memoryFree(block, c_sendTaskSourcePath, __LINE__);
}

// ---- Life ----------------------------------------------------------------------------------------

danSimpleAnimTree::danSimpleAnimTree(PSSG::PDatabase* database, const char* name) : danBlendTree(database, name)
{
    setReadyMode(TVI_ANIM_READY_WHEN_ANIMATING_SIMPLE);
    setIsTransient(true);
}

danSimpleAnimTree::~danSimpleAnimTree()
{
    // The links of the network instance, the animation controller and the target blender are cut
    // while all four objects still exist. Only then are the objects deleted one by one, because
    // they refer to each other.
    releaseOwnLinks();
    release();
    destroyOwned(m_networkInstance, this);
    destroyOwned(m_player.m_animationController, this);
    destroyOwned(m_player.m_rangeController, this);
    destroyOwned(m_targetBlender, this);
}

void danSimpleAnimTree::releaseOwnLinks()
{
    // For the network instance this call is its release(), so the morpher it owns is deleted here
    // as well, not only its links.
    if (m_networkInstance != nullptr)
        m_networkInstance->removeAllUserData();
    if (m_player.m_animationController != nullptr)
        m_player.m_animationController->removeAllUserData();
    if (m_targetBlender != nullptr)
        m_targetBlender->removeAllUserData();
}

void danSimpleAnimTree::removeAllUserData()
{
    // The tree's own objects let go of their links before the base class releases what it holds.
    releaseOwnLinks();
    danBlendTree::removeAllUserData();
}

// ---- Initialisation and binding ------------------------------------------------------------------

void danSimpleAnimTree::initialize(const dliAnimTreeDesc* description, PSSG::PDatabase* database,
                                   PSSG::PAnimationSet* animationSet, PSSG::PTimeController* parentTimeController)
{
    danBlendTree::initialize(description, database, animationSet, parentTimeController);
    // The set is kept even without a database. In that case no controller is made here, and with
    // no controllers from an earlier call play() returns false.
    m_animationSet = animationSet;
    if (database == nullptr)
        return;
    // Only the first entry is considered. If it is missing or not playable, the controller is left
    // without a new animation until play() supplies one.
    PSSG::PAnimation* first = animationSet != nullptr && animationSet->getAnimationCount() != 0
                                  ? playable(animationSet->getAnimation(0))
                                  : nullptr;
    PSSG::PLinkHandler& links = PSSG::PLinkHandlerLinkResolver::s_singleton;

    // Made once: a second initialisation re-links what exists.
    if (m_player.m_rangeController == nullptr)
        m_player.m_rangeController = createNetworkObject<danRangeTimeController>(
            database, &danRangeTimeController::s_element, "SimpleAnimTree_RC_%s", nullptr, this);
    // The parent link is renewed on each initialisation, because the instance's time controller
    // may be another one than before.
    if (m_player.m_rangeController != nullptr)
        (void)m_player.m_rangeController->setParent(getInstanceTimeController(), links);

    if (m_player.m_animationController == nullptr)
        m_player.m_animationController = createNetworkObject<PSSG::PAnimationController>(
            database, &PSSG::PAnimationController::s_element, "SimpleAnimTree_AC_%s", nullptr, this);
    // The controller takes its set, its animation and its clock from here. Reading time from the
    // range controller is what makes the window, speed and looping of play() affect the pose.
    if (PSSG::PAnimationController* controller = m_player.m_animationController)
    {
        (void)controller->setAnimationSet(animationSet, links);
        if (first != nullptr)
            (void)controller->setAnimationAndRebind(first, links);
        (void)controller->setTimeController(m_player.m_rangeController, links);
    }

    if (m_targetBlender == nullptr)
        m_targetBlender = createNetworkObject<PSSG::PAnimationTargetBlenderController>(
            database, &PSSG::PAnimationTargetBlenderController::s_element, "SimpleAnimTree_TargetBlender", nullptr,
            this);
    // The blender reads the animation controller and is in turn the root that bindTo() hands to
    // the network instance, so it must exist before an object is bound.
    if (m_targetBlender != nullptr)
    {
        (void)m_targetBlender->setAnimationSet(animationSet, links);
        (void)m_targetBlender->setDataSource(m_player.m_animationController, links);
    }
}

void danSimpleAnimTree::bind()
{
    // A node set on the tree takes precedence over the entity's root node. With neither, bindTo()
    // receives null and clears the bound object.
    PSSG::PNode* object = getNode();
    if (object == nullptr)
    {
        const wacEntity* entity = getEntity();
        object = entity != nullptr ? entity->getRootNode() : nullptr;
    }
    bindTo(object);
}

void danSimpleAnimTree::bindTo(PSSG::PNode* object)
{
    // The scene object is read before setBoundObject() replaces it, so that the old and the new
    // one can be compared afterwards.
    dnoSceneObject* before = getSceneObject();
    dnoSceneObject* after = findSceneObject(object);
    // The model being left is told that its animation has stopped. A rebind that ends at the same
    // scene object skips this and does not interrupt it.
    if (before != after && before != nullptr && before->isTypeOf(&dnoGraphicModel::s_element))
        static_cast<dnoGraphicModel*>(before)->setAnimationActive(false);
    setBoundObject(object);
    // This has to follow setBoundObject(), so that the ready state is worked out with the new
    // object in place.
    if (before != after)
        updateReadyState();
    if (object == nullptr)
        return;
    // Binding the same object again stops here, because another setup() would discard the targets
    // already resolved.
    if (m_networkInstance != nullptr && m_networkInstance->getOwner() == object)
        return;
    // An empty set gets no network instance. The instance is created in the object's database,
    // which need not be the tree's; then the tree is not its owner and will not delete it.
    if (m_networkInstance == nullptr && danGetAnimationCount(m_animationSet) > 0)
        m_networkInstance = createNetworkObject<danNodeNetworkInstance>(
            object->getDatabase(), &danNodeNetworkInstance::s_element, "CharacterTree_NetworkInstance", nullptr, this);
    if (m_networkInstance == nullptr)
        return;
    // A compile node is its own root, while a graphic model supplies one. For an object of another
    // type the root stays null and is passed on as such.
    PSSG::PNode* root = nullptr;
    if (object->isTypeOf(&PSSG::PCompileNode::s_element))
        root = object;
    else if (object->isTypeOf(&dnoGraphicModel::s_element))
        root = static_cast<dnoGraphicModel*>(object)->getRoot();
    // A new root forgets the previous targets; the bind resolves them again.
    (void)m_networkInstance->setup(m_targetBlender, root, nullptr);
    // For a graphic model this also collects the visible render nodes whose last drawn frame
    // needsUpdate() looks at.
    m_networkInstance->setOwner(object);
    // An instance created only now has missed earlier calls of setReadyMode(), so the same rule is
    // applied to it here.
    m_networkInstance->setAlwaysUpdate(getReadyMode() != TVI_ANIM_READY_WHEN_ANIMATING_SIMPLE);
}

// ---- Playing -------------------------------------------------------------------------------------

bool danSimpleAnimTree::play(PSSG::PAnimationBase* animation, bool loop, float speed, float offset, float duration)
{
    danRangeTimeController* range = m_player.m_rangeController;
    PSSG::PAnimation* played = playable(animation);
    // All conditions are tested before anything is changed, so a refused call leaves the current
    // play, its marks and its window as they were.
    if (range == nullptr || m_player.m_animationController == nullptr || played == nullptr)
        return false;
    float start = 0.0f;
    float end = 0.0f;
    timeRangeOf(played, start, end);
    // Both ends are held to the animation's end. With a range of 0 to 10, offset 2 and duration 3
    // give the window 2 to 5; offset 12 gives 10 to 10. A negative duration means up to the end,
    // so offset 2 alone gives 2 to 10.
    const float windowStart = std::min(start + offset, end);
    const float windowEnd = duration >= 0.0f ? std::min(windowStart + duration, end) : end;

    danSimpleAnimEventMarks& marks = m_player.m_eventMarks;
    // Clearing also puts the last time back to -1. Otherwise the time reached by the previous play
    // could hide the new start mark.
    marks.clear();
    // The mark's kind is also its slot in the array. The player's address travels with the event
    // as its data.
    marks.m_marks[danSimpleAnimEventMarks::c_start] = {danSimpleAnimEventMarks::c_start, windowStart, &m_player};
    marks.m_marks[danSimpleAnimEventMarks::c_end] = {danSimpleAnimEventMarks::c_end, windowEnd, &m_player};
    // Kept apart from the clock for finish(), which jumps to this time.
    m_endTime = windowEnd;
    // The window is stored even when setRange refuses a negative start.
    (void)range->setRange(windowStart, windowEnd, speed, loop);
    (void)m_player.m_animationController->setAnimationAndRebind(played, PSSG::PLinkHandlerLinkResolver::s_singleton);
    setActive(true);
    return true;
}

bool danSimpleAnimTree::playByIndex(int32_t index, bool loop, float speed, float offset, float duration)
{
    // The sign is tested before the conversion to unsigned, so a negative index never takes part
    // in the comparison with the count.
    if (m_animationSet == nullptr || index < 0 || uint32_t(index) >= m_animationSet->getAnimationCount())
        return false;
    return play(m_animationSet->getAnimation(uint32_t(index)), loop, speed, offset, duration);
}

tviAnimPlayer* danSimpleAnimTree::launch(const danAnimRequest& request)
{
    if (danGetAnimationCount(m_animationSet) <= 0)
        return nullptr;
    // A set with a single animation gives index 0 whatever the name is, so a request with an
    // unknown name still plays there.
    const int32_t index = findAnimationIndex(request.m_animName);
    if (index < 0)
        return nullptr;
    if (!playByIndex(index, request.m_loopMode == danAnimRequest::c_loopModeLoop, request.m_speed, request.m_offset,
                     request.m_duration))
        return nullptr;
    // The start time is relative to the window and therefore has to wait until play() has set that
    // window. The marks are not moved: a start partway into the window still lets the start mark
    // fire.
    m_player.m_rangeController->setRelativeTime(request.m_startTime);
    setActive(true);
    return &m_player;
}

void danSimpleAnimTree::stop(float, int32_t, tviAnimPlayer*)
{
    if (m_player.m_rangeController == nullptr)
        return;
    // Duration 0 from the current time: the pose holds where it stands.
    (void)playByIndex(0, false, 0.0f, m_player.m_rangeController->getTime(), 0.0f);
}

void danSimpleAnimTree::finish(int32_t, bool)
{
    // The end mark was placed at this same time by play(), so if it has not fired yet, the next
    // collection that reads this time sends the end event.
    if (m_player.getCurrentAnimation() != nullptr && m_player.m_rangeController != nullptr)
        m_player.m_rangeController->setTime(m_endTime);
}

tviAnimPlayer* danSimpleAnimTree::relaunch(tviAnimPlayer* player, const danAnimRequest& request)
{
    if (player != &m_player)
        return &m_player;
    return launch(request);
}

void danSimpleAnimTree::setTimeExternally(float time)
{
    setTime(time);
    setPosedExternally(true);
}

void danSimpleAnimTree::restartWindow()
{
    danRangeTimeController* range = m_player.m_rangeController;
    // The range gets its own values back, so window, speed and looping stay the same. The event
    // marks are not armed again; a mark that already fired stays silent after the restart.
    if (range != nullptr)
        (void)range->setRange(range->getMinimum(), range->getMaximum(), range->getSpeed(), range->isLooping());
}

// ---- Queries of the current play -----------------------------------------------------------------

float danSimpleAnimTree::getAnimationLength() const
{
    const PSSG::PAnimationBase* animation = m_player.getCurrentAnimation();
    if (animation == nullptr)
        return 0.0f;
    float start = 0.0f;
    float end = 0.0f;
    timeRangeOf(animation, start, end);
    // This is the length of the whole animation, whatever the window: playing 2 to 5 of a range of
    // 0 to 10 still gives 10.
    return end - start;
}

float danSimpleAnimTree::getTime() const { return m_player.getTime(); }

void danSimpleAnimTree::setTime(float time) { m_player.setTime(time); }

float danSimpleAnimTree::getWindowEnd() const
{
    return m_player.m_rangeController != nullptr ? m_player.m_rangeController->getMaximum() : 0.0f;
}

float danSimpleAnimTree::getRelativeTime() const { return m_player.getRelativeTime(); }

void danSimpleAnimTree::setRelativeTime(float time)
{
    if (m_player.m_rangeController != nullptr)
        m_player.m_rangeController->setRelativeTime(time);
}

float danSimpleAnimTree::getWindowLength() const { return m_player.getWindowLength(); }

float danSimpleAnimTree::getPlaySpeed() const { return m_player.getSpeed(); }

bool danSimpleAnimTree::setEventMark(int32_t kind, float time, void* data)
{
    // The kind indexes the mark array directly, so a value outside it is refused before the write.
    if (kind < 0 || uint32_t(kind) >= danSimpleAnimEventMarks::c_count)
        return false;
    // Replaces whatever the slot held. Set marks after play(), which clears them all. A mark
    // earlier than the last collected time does not fire until the clock has gone back before it.
    m_player.m_eventMarks.m_marks[kind] = {uint32_t(kind), time, data};
    return true;
}

void danSimpleAnimTree::reset()
{
    danBlendTree::reset();
    m_drivingParameterIndex = -1;
    // Goes through this class's setReadyMode(), so an existing network instance also returns to
    // updating only while its object is drawn.
    setReadyMode(TVI_ANIM_READY_WHEN_ANIMATING_SIMPLE);
}

void danSimpleAnimTree::collectStatistics(danBlendTreeStatistics& statistics)
{
    danBlendTree::collectStatistics(statistics);
    // An instance that is not evaluated at the moment costs nothing, so its blends and channels
    // are left out of the counts.
    if (m_networkInstance != nullptr && m_networkInstance->needsUpdate())
        addNetworkInstanceStatistics(m_networkInstance, statistics);
}

void danSimpleAnimTree::setReadyMode(tviEAnimReadyType mode)
{
    danBlendTree::setReadyMode(mode);
    // In the simple mode the instance depends on its object having been drawn recently; any other
    // mode sets always update. bindTo() applies the same rule to a new instance.
    if (m_networkInstance != nullptr)
        m_networkInstance->setAlwaysUpdate(mode != TVI_ANIM_READY_WHEN_ANIMATING_SIMPLE);
}

tviAnimPlayer* danSimpleAnimTree::getPlayer(int32_t, uint64_t ownerToken)
{
    // The tree has a single player, so the index is ignored. Token 0 matches whoever owns it; any
    // other token must equal the one stored in the player.
    if (ownerToken == 0 || ownerToken == m_player.m_ownerToken)
        return &m_player;
    return nullptr;
}

int32_t danSimpleAnimTree::findAnimationIndex(const char* name) const
{
    if (m_animationSet == nullptr)
        return -1;
    // With one animation there is nothing to choose, so the name is not looked at and may be null.
    if (m_animationSet->getAnimationCount() == 1)
        return 0;
    return danFindAnimationIndex(m_animationSet, name);
}

// ---- Events --------------------------------------------------------------------------------------

void danSimpleAnimTree::collectEvents(uthTask* callingTask)
{
    if (m_networkInstance == nullptr)
        return;
    // While the instance is not updating, the last time stays where it was. Marks passed meanwhile
    // are therefore not lost but found by the next collection that does run, over a longer
    // interval.
    if (m_networkInstance->needsUpdate() && m_player.m_rangeController != nullptr)
    {
        danSimpleAnimEventMarks& marks = m_player.m_eventMarks;
        const float now = m_player.m_rangeController->getTime();
        for (danSimpleAnimEventMarks::Mark& mark : marks.m_marks)
        {
            // A mark fires when it lies between the last time and now, both ends included. With
            // last time 1.0 and now 1.5, a mark at 1.2 fires and one at 1.6 waits. After the clock
            // has jumped back, now is below the last time and no mark passes.
            if (mark.m_kind == danSimpleAnimEventMarks::c_none || mark.m_time < marks.m_lastTime || mark.m_time > now)
                continue;
            m_sendEvents.push_back(danSendEvent{mark.m_kind, mark.m_time, mark.m_data, marks.m_lastTime, now});
            // Each mark fires once. Without this, a mark exactly at now would match again in the
            // next collection, where that time is the lower end.
            mark.m_kind = danSimpleAnimEventMarks::c_none;
        }
        // Moved only after the loop, since every mark must be tested against the same interval.
        marks.m_lastTime = now;
    }
    if (m_sendEvents.empty())
        return;
    // Without a calling task there are no successors to hold back, so the events go out at once on
    // the current thread.
    if (callingTask == nullptr)
    {
        sendEvents();
        return;
    }
    auto* task = new danNodeSendEventTask(this);
    if (task == nullptr)
    {
        // Without a task the events still go out, only on this thread.
        sendEvents();
        return;
    }
    // The calling task's successors wait for the sending too.
    callingTask->copySuccessorsTo(task);
    // Submitted only after the successors are attached, because the task may start as soon as it
    // is submitted.
    task->submit();
}

void danSimpleAnimTree::sendEvents()
{
    // Each event is sent with the interval stored when it was collected, as the clock may have
    // moved on since. Without a network instance the waiting events are dropped by the clear
    // below.
    if (m_networkInstance != nullptr)
        for (const danSendEvent& event : m_sendEvents)
            m_networkInstance->sendEvent(event, event.m_from, event.m_to);
    m_sendEvents.clear();
}

// ---- Properties ----------------------------------------------------------------------------------

namespace
{
// The cast is unchecked. It relies on these accessors being registered for this tree's element
// type only.
const danSimpleAnimTree& tree(const PSSG::PBase* object) { return *static_cast<const danSimpleAnimTree*>(object); }
danSimpleAnimTree& tree(PSSG::PBase* object) { return *static_cast<danSimpleAnimTree*>(object); }
// T decides how many bytes are written and how they are read later, so it must match the kind the
// property is declared with in the table below.
template <typename T>
int32_t put(void* value, T answer)
{
    *static_cast<T*>(value) = answer;
    return PSSG::PE_RESULT_NO_ERROR;
}
// The current animation's own range; 0 to 0 when none.
void currentRange(const PSSG::PBase* object, float& start, float& end)
{
    timeRangeOf(tree(object).getSimplePlayer().getCurrentAnimation(), start, end);
}

int32_t getName(void* value, const PSSG::PBase* object, uint32_t)
{
    return put<const char*>(value, tree(object).getSimplePlayer().getAnimationName());
}
int32_t getTime(void* value, const PSSG::PBase* object, uint32_t) { return put(value, tree(object).getTime()); }
int32_t setTime(PSSG::PBase* object, const void* value, uint32_t)
{
    tree(object).setTime(*static_cast<const float*>(value));
    return PSSG::PE_RESULT_NO_ERROR;
}
int32_t getSpeed(void* value, const PSSG::PBase* object, uint32_t) { return put(value, tree(object).getPlaySpeed()); }
int32_t setSpeed(PSSG::PBase* object, const void* value, uint32_t)
{
    tree(object).getSimplePlayer().setSpeed(*static_cast<const float*>(value));
    return PSSG::PE_RESULT_NO_ERROR;
}
int32_t getLoop(void* value, const PSSG::PBase* object, uint32_t)
{
    const danRangeTimeController* range = tree(object).getSimplePlayer().getRangeController();
    // Without a range controller the property reads as not looping.
    return put(value, range != nullptr && range->isLooping());
}
int32_t getStart(void* value, const PSSG::PBase* object, uint32_t)
{
    float start = 0.0f;
    float end = 0.0f;
    currentRange(object, start, end);
    return put(value, start);
}
int32_t getEnd(void* value, const PSSG::PBase* object, uint32_t)
{
    float start = 0.0f;
    float end = 0.0f;
    currentRange(object, start, end);
    return put(value, end);
}
int32_t getLength(void* value, const PSSG::PBase* object, uint32_t)
{
    return put(value, tree(object).getAnimationLength());
}
// A request, not a state: always read as false.
int32_t getRestart(void* value, const PSSG::PBase*, uint32_t) { return put(value, false); }
int32_t setRestart(PSSG::PBase* object, const void*, uint32_t)
{
    // The written value is ignored, so writing false restarts the window just as true does.
    tree(object).restartWindow();
    return PSSG::PE_RESULT_NO_ERROR;
}
int32_t getUseEmbedded(void* value, const PSSG::PBase* object, uint32_t)
{
    return put(value, tree(object).getUseEmbeddedAnimationSet());
}
int32_t getNetworkInstance(void* value, const PSSG::PBase* object, uint32_t)
{
    // The type is named so that the pointer is converted to the base class before it is stored
    // through an untyped address.
    return put<PSSG::PObject*>(value, tree(object).getNetworkInstance());
}

using PSSG::PropertyAccess::makeProperty;
// Static objects in one source file are constructed in the order of their definitions. s_element
// stands above, so it is ready when the accessors and the property table are built from it.
const PSSG::PElement& c_owner = danSimpleAnimTree::s_element;
// An entry with only a getter has no way to be written: time, speed and restart are the three that
// take a setter.
PSSG::PPropertyAccessor s_properties[] = {
    makeProperty("CurrentAnim_Name", PSSG::PE_PROPERTY_TEXT, c_owner, &getName),
    makeProperty("CurrentAnim_Time", PSSG::PE_PROPERTY_FLOAT, c_owner, &getTime, &setTime),
    makeProperty("CurrentAnim_Speed", PSSG::PE_PROPERTY_FLOAT, c_owner, &getSpeed, &setSpeed),
    makeProperty("CurrentAnim_Loop", PSSG::PE_PROPERTY_BOOL, c_owner, &getLoop),
    makeProperty("CurrentAnim_Start", PSSG::PE_PROPERTY_FLOAT, c_owner, &getStart),
    makeProperty("CurrentAnim_End", PSSG::PE_PROPERTY_FLOAT, c_owner, &getEnd),
    makeProperty("CurrentAnim_Length", PSSG::PE_PROPERTY_FLOAT, c_owner, &getLength),
    makeProperty("RestartAnimation", PSSG::PE_PROPERTY_BOOL, c_owner, &getRestart, &setRestart),
    makeProperty("UseEmbeddedAnimationSet", PSSG::PE_PROPERTY_BOOL, c_owner, &getUseEmbedded),
    makeProperty("NetworkInstance", PSSG::PE_PROPERTY_LINK, c_owner, &getNetworkInstance),
};
// Sized from the accessor array, so a new property gets its record slot without a second edit.
PSSG::PPropertyRecord* s_records[std::size(s_properties)];
} // namespace

PSSG::PropertyAccess::PropertyTable danSimpleAnimTree::s_propertyTable(danSimpleAnimTree::s_element,
                                                                       "SimpleAnimBlendTree", s_properties, s_records);

void danSimpleAnimTree::s_registerElementType() { PSSG::PElement::s_register(s_element); }

} // namespace Tarvel
