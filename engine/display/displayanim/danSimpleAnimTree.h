// danSimpleAnimTree.h
// The cheapest animation tree (element "SIMPLEANIMBLENDTREE", parent
// "BLENDTREE"): it plays one animation at a time out of one animation set on
// the skeleton of one scene object, with a start and end window, a speed and
// looping, and reports when the window starts and ends. It builds a small
// network in the scene graph: an animation controller under a range clock,
// a target blender fed by that controller, and a node network instance that
// binds the blender to the bones of the object the tree is bound to.
//
// Threads: created, bound, launched and reset on the main thread or in the
// frame's animation tasks, one task per tree at a time. collectEvents runs in
// a node task on any thread; the send task it makes runs later on the main
// thread and is then the only user of the collected events. No lock.
#pragma once

#include "common/commoncore/tvExport.h"
#include "common/commoncore/tvVector.h"
#include "common/utility/uan/tviAnimPlayer.h"
#include "common/utilitythreading/uthTask.h"
#include "engine/display/displayanim/danBlendTree.h"
#include "engine/display/displayanim/danNetworkInstance.h"
#include "scenegraph/core/PSSGPropertyAccessors.h"

#include <cstdint>

namespace PSSG
{
class PAnimationBase;
class PAnimationController;
class PAnimationTargetBlenderController;
} // namespace PSSG

namespace Tarvel
{
class danRangeTimeController;
class danSimpleAnimTree;

// The marks of one play, tested once per update against the play's time.
struct danSimpleAnimEventMarks
{
    // Kinds of a mark: the window's start and end, one free for other uses,
    // and none (cleared, or fired already).
    static constexpr uint32_t c_start = 0;
    static constexpr uint32_t c_end = 1;
    static constexpr uint32_t c_free = 2;
    static constexpr uint32_t c_none = 3;
    static constexpr uint32_t c_count = 3;

    struct Mark
    {
        uint32_t m_kind = c_none;
        float m_time = 0.0f; // absolute animation time
        void* m_data = nullptr;
    };

    // Every mark none, lastTime -1.
    void clear();

    float m_lastTime = -1.0f; // the time of the last test; -1 after a clear
    Mark m_marks[c_count];
};

// The player of a simple tree: the handle its launches answer. It steers the
// tree's range clock; its address never changes while the tree lives.
class TV_EXPORT danSimpleAnimPlayer final : public tviAnimPlayer
{
public:
    danSimpleAnimPlayer() = default;

    void* getHandle() override { return this; }
    void setSpeed(float speed) override;
    float getSpeed() const override;
    float getTime() const override;
    void setTime(float time) override;
    // -1 without an animation.
    float getAnimationEnd() const override;
    void setNormalizedTime(float fraction) override;
    // Writes the clock's minimum and maximum as they stand (no re-basing).
    void setWindow(float minimum, float maximum) override;
    void getWindow(float& minimum, float& maximum) const override;
    float getRelativeTime() const override;
    float getWindowLength() const override;
    float getWeight() const override { return 1.0f; }
    void setWeight(float) override {}
    // The player dictates its own weight.
    bool overridesWeight() const override { return true; }
    void setOverridesWeight(bool) override {}
    // Null without an animation.
    const char* getAnimationName() const override;
    const char* getAnimationFileName() const override;
    int32_t getFirstPlayerValue() const override { return 0; }
    int32_t getSecondPlayerValue() const override { return 0; }
    int32_t getSlotId() const override { return 0; }
    int32_t getPlayerIndex() const override { return -1; }
    void pause() override;
    void resume() override;
    bool isPaused() const override;
    uint64_t getOwnerToken() const override { return m_ownerToken; }
    void setOwnerToken(uint64_t token) override { m_ownerToken = token; }
    void* getImplementation() const override { return nullptr; }

    danRangeTimeController* getRangeController() const { return m_rangeController; }
    PSSG::PAnimationController* getAnimationController() const { return m_animationController; }
    // The animation the controller plays, or null.
    PSSG::PAnimationBase* getCurrentAnimation() const;
    danSimpleAnimEventMarks& getEventMarks() { return m_eventMarks; }
    const danSimpleAnimEventMarks& getEventMarks() const { return m_eventMarks; }

private:
    friend class danSimpleAnimTree;

    uint64_t m_ownerToken = 0;
    danRangeTimeController* m_rangeController = nullptr;         // owned through the database
    PSSG::PAnimationController* m_animationController = nullptr; // owned through the database
    danSimpleAnimEventMarks m_eventMarks;
};

// Sends the events a simple tree collected, on the main thread, before the
// successors of the node task that collected them run.
class danNodeSendEventTask final : public uthTask
{
public:
    explicit danNodeSendEventTask(danSimpleAnimTree* tree);
    void doWork(uthTaskWorker* worker) override;

    // On the engine heap under the tree's source path.
    static void* operator new(size_t size);
    static void operator delete(void* block);

private:
    danSimpleAnimTree* m_tree; // not owned: outlives the frame's tasks
};

class TV_EXPORT danSimpleAnimTree final : public danBlendTree
{
public:
    danSimpleAnimTree(PSSG::PDatabase* database, const char* name);
    // Releases the links, then destroys the network instance, the
    // controllers and the target blender it owns.
    ~danSimpleAnimTree() override;

    const PSSG::PElement* getElement() const override { return &s_element; }
    bool isTypeOf(const PSSG::PElement* type) const override { return s_element.isTypeOf(type); }
    // The links of the network instance, the controller and the blender,
    // then the blend tree's.
    void removeAllUserData() override;

    // ---- Blend-tree operations, in the blend tree's order -----------------------------------
    // The blend tree's part, then the range and animation controllers for
    // the set's first animation and the target blender
    // "SimpleAnimTree_TargetBlender" fed by the controller.
    void initialize(const dliAnimTreeDesc* description, PSSG::PDatabase* database, PSSG::PAnimationSet* animationSet,
                    PSSG::PTimeController* parentTimeController) override;
    // Binds to the node the tree was told to animate, else to the root of
    // its entity, else to nothing.
    void bind() override;
    // Plays the request's animation; the player, or null without set, with
    // an empty set or a name not in it (nothing changes then).
    tviAnimPlayer* launch(const danAnimRequest& request) override;
    // Holds the pose: the set's first animation at speed 0 from the current
    // time, for no time at all. The arguments are ignored.
    void stop(float transitionTime, int32_t animType, tviAnimPlayer* player) override;
    // Jumps to the window's end when an animation plays.
    void finish(int32_t typeMask, bool updateMoveTrack) override;
    // Launches only for this tree's own player; any other player is answered
    // with this tree's player and nothing is launched.
    tviAnimPlayer* relaunch(tviAnimPlayer* player, const danAnimRequest& request) override;
    // The queries of the current play (names are ignored).
    float getAnimationLength() const override;
    bool hasAnimation(const char*) const override { return true; }
    float getTime() const override;
    void setTime(float time) override;
    float getWindowEnd() const override;
    float getRelativeTime() const override;
    void setRelativeTime(float time) override;
    float getWindowLength() const override;
    // The range clock's speed.
    float getPlaySpeed() const override;
    int32_t getUsedTypeCount() const override { return 1; }
    int32_t getUsedType(int32_t) const override { return 0; }
    // Stores mark kind (0, 1 or 2); false for any other kind.
    bool setEventMark(int32_t kind, float time, void* data) override;
    // The blend tree's reset, then no driving parameter and ready mode 2.
    void reset() override;
    PSSG::PAnimationSet* getAnimationSet() const override { return m_animationSet; }
    // The blend tree's part, then the network instance's tallies while it
    // needs an update.
    void collectStatistics(danBlendTreeStatistics& statistics) override;

    // ---- tviAnimTree -------------------------------------------------------------------------
    // Also the network instance's always-update flag: set unless mode is 2.
    void setReadyMode(tviEAnimReadyType mode) override;
    // The player for a null token or the player's own; else null.
    tviAnimPlayer* getPlayer(int32_t animType, uint64_t ownerToken) override;
    // -1 without set; 0 for a one-animation set, whatever the name.
    int32_t findAnimationIndex(const char* name) const override;
    float getPlayerBodyPartWeight(tviAnimPlayer*, int32_t) const override { return 1.0f; }
    float getTypeBodyPartWeight(int32_t, int32_t) const override { return 1.0f; }
    float getPlayerBodyPartTarget(tviAnimPlayer*, int32_t) const override { return 1.0f; }
    int32_t setBodyPartsRequest(void*, uint32_t) override { return 0; }
    uint32_t getRequestedBodyParts() const override { return 0; }
    uint32_t getTaskFlags() const override { return 0; }
    void setTaskFlags(uint32_t) override {}
    bool hasBoundInstance() const override { return false; }
    bool hasBodyParts() const override { return false; }

    // ---- The tree's own --------------------------------------------------------------------
    // Plays animation index of the set; false without set or controllers or
    // for an index not below the set's count. duration < 0: to the end.
    bool playByIndex(int32_t index, bool loop, float speed, float offset, float duration);
    // Sets the absolute time and marks the tree as posed from outside (the
    // trees that an external parameter drives).
    void setTimeExternally(float time);
    // Tests the marks when the network instance needs an update and sends
    // what fired: on a danNodeSendEventTask that every successor of
    // callingTask waits for, or at once without a calling task.
    void collectEvents(uthTask* callingTask);
    // Sends the collected events through the network instance and empties
    // the list (the send task's work).
    void sendEvents();

    int32_t getDrivingParameterIndex() const { return m_drivingParameterIndex; }
    void setDrivingParameterIndex(int32_t index) { m_drivingParameterIndex = index; }
    danNodeNetworkInstance* getNetworkInstance() const { return m_networkInstance; }
    PSSG::PAnimationTargetBlenderController* getTargetBlender() const { return m_targetBlender; }
    danSimpleAnimPlayer& getSimplePlayer() { return m_player; }
    const danSimpleAnimPlayer& getSimplePlayer() const { return m_player; }
    float getEndTime() const { return m_endTime; }
    bool getUseEmbeddedAnimationSet() const { return m_useEmbeddedAnimationSet; }
    const CommonCore::tvVector<danSendEvent>& getSendEvents() const { return m_sendEvents; }
    // Restarts the current window from its own minimum (property
    // "RestartAnimation").
    void restartWindow();

    // Element "SIMPLEANIMBLENDTREE" (parent "BLENDTREE").
    static PSSG::PElement s_element;
    static void s_registerElementType();
    // Property table "SimpleAnimBlendTree": CurrentAnim_Name, _Time, _Speed,
    // _Loop, _Start, _End, _Length, RestartAnimation,
    // UseEmbeddedAnimationSet, NetworkInstance.
    static PSSG::PropertyAccess::PropertyTable s_propertyTable;

private:
    // Plays animation with the window rules; false without controllers.
    bool play(PSSG::PAnimationBase* animation, bool loop, float speed, float offset, float duration);
    // Binds to object (see bind).
    void bindTo(PSSG::PNode* object);
    // The links of the objects the tree made, released.
    void releaseOwnLinks();

    bool m_useEmbeddedAnimationSet = true;
    PSSG::PAnimationSet* m_animationSet = nullptr; // not owned
    CommonCore::tvVector<danSendEvent> m_sendEvents;
    danSimpleAnimPlayer m_player;
    float m_endTime = 0.0f;
    PSSG::PAnimationTargetBlenderController* m_targetBlender = nullptr; // owned through the database
    danNodeNetworkInstance* m_networkInstance = nullptr;                // owned through the database
    int32_t m_drivingParameterIndex = -1;
};

} // namespace Tarvel
