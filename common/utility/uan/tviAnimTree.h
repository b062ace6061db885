// tviAnimTree.h
// The interface through which the gameplay library and the engine service
// interface drive an animation tree without knowing its class: its
// animations and containers, its launches and players, its ready mode, its
// clock and its task flags, and the pose queries. The gameplay library
// calls the operations by position, so their order never changes (the
// destructor first). Answers are those of a tree that plays nothing unless
// the implementing tree says otherwise. One task at a time per tree; the
// interface takes no lock.
#pragma once

#include <cstdint>

namespace PSSG
{
class PAnimationBase;
class PObject;
class PTimeController;
} // namespace PSSG

namespace Tarvel
{
class danAnimRequest;
class tviAnimContainer;
class tviAnimPlayer;
class tviLookAtController;

// When a tree counts as ready: always, or only while bound and animating
// (the simple trees' own mode).
enum tviEAnimReadyType : int32_t
{
    TVI_ANIM_READY_ALWAYS = 0,
    TVI_ANIM_READY_WHEN_ANIMATING = 1,
    TVI_ANIM_READY_WHEN_ANIMATING_SIMPLE = 2,
};

// Bits of a tree's task flags: where the frame's task graph runs the tree.
enum tviEAnimTaskFlag : uint32_t
{
    TVI_ANIM_TASK_NONE = 0,
    TVI_ANIM_TASK_PRE_CONTROLLER = 1,
    TVI_ANIM_TASK_PRE_GUI = 2,
};

// The root clock a tree's time runs under: the level's system or game
// clock, or another one (also: no level, no clock).
enum tviEAnimTimeControllerType : int32_t
{
    TVI_ANIM_TIME_SYSTEM = 0,
    TVI_ANIM_TIME_GAME = 1,
    TVI_ANIM_TIME_OTHER = 2,
};

class tviAnimTree
{
public:
    tviAnimTree() = default;
    tviAnimTree(const tviAnimTree&) = default;
    // Copies nothing: the interface has no state of its own.
    tviAnimTree& operator=(const tviAnimTree&) { return *this; }
    virtual ~tviAnimTree() = default;

    // ---- The tree ----------------------------------------------------------------------------
    // Writes the tree itself (as a scene-graph object) into object.
    virtual void getObject(PSSG::PObject*& object) const = 0;
    // The look-at controller; null when the tree has none.
    virtual tviLookAtController* getLookAtController() const = 0;
    // Whether the tree was given a node to animate.
    virtual bool hasNode() const = 0;
    // The id of the tree's description; null without description.
    virtual const char* getAnimTreeId() const = 0;
    // The name of the database that holds the tree's animation set; null
    // without set.
    virtual const char* getAnimSetName() const = 0;

    // ---- Animations of the tree's set (empty answers without set) ---------------------------------
    virtual int32_t getAnimationCount() const = 0;
    // Null without set; index is not range-tested.
    virtual const char* getAnimationName(int32_t index) const = 0;
    // -1 without set or when missing.
    virtual int32_t findAnimationIndex(const char* name) const = 0;
    // -1 without set, out of range or without animation.
    virtual float getAnimationEndTime(int32_t index) const = 0;
    // Null unless index is in range and loaded.
    virtual PSSG::PAnimationBase* getAnimation(int32_t index) const = 0;
    virtual bool hasAnimationReport(int32_t index) const = 0;
    virtual bool isAnimationLoaded(int32_t index) const = 0;
    // Loads the file of a streamed animation; false when it cannot.
    virtual bool loadAnimation(int32_t index) = 0;
    // A container of one animation, owned by the tree; null when it cannot
    // be made.
    virtual tviAnimContainer* createContainerByName(const char* name) = 0;
    virtual tviAnimContainer* createContainer(int32_t index) = 0;
    // Deletes a container the tree made; any other pointer is ignored.
    virtual void destroyContainer(tviAnimContainer* container) = 0;

    // ---- Players ------------------------------------------------------------------------------
    // The player of an animation type, matched against the owner token
    // (0: any); null when none.
    virtual tviAnimPlayer* getPlayer(int32_t animType, uint64_t ownerToken) = 0;
    // Weights of one body part (bit index of the body-part mask).
    virtual float getPlayerBodyPartWeight(tviAnimPlayer* player, int32_t bodyPart) const = 0;
    virtual float getTypeBodyPartWeight(int32_t animType, int32_t bodyPart) const = 0;
    virtual float getPlayerBodyPartTarget(tviAnimPlayer* player, int32_t bodyPart) const = 0;
    // The player's priority per body part (seven entries); false when it has
    // none.
    virtual bool getPlayerPriorities(tviAnimPlayer* player, int32_t* priorities) const = 0;
    // Plays a request; the player, or null when nothing was launched.
    virtual tviAnimPlayer* launch(const danAnimRequest& request) = 0;
    // Stops the play of player (nothing for null) over transitionTime.
    virtual void stop(tviAnimPlayer* player, float transitionTime) = 0;
    // Replaces the play of player (nothing for null) by request.
    virtual tviAnimPlayer* relaunch(tviAnimPlayer* player, const danAnimRequest& request) = 0;
    virtual void setReadyMode(tviEAnimReadyType mode) = 0;
    virtual tviEAnimReadyType getReadyMode() const = 0;
    // Body parts that a requester asks for (body-part mask bits).
    virtual int32_t setBodyPartsRequest(void* requester, uint32_t mask) = 0;
    virtual uint32_t getRequestedBodyParts() const = 0;

    // ---- Clock ----------------------------------------------------------------------------------
    // The tree's own time controller; null when it could not be made.
    virtual PSSG::PTimeController* getTimeController() const = 0;
    // Puts the tree's clock under the level's clock of that type, without
    // a jump in time.
    virtual void setTimeControllerType(tviEAnimTimeControllerType type) = 0;
    // Puts the tree's clock under controller (null: straight under its root
    // clock), without a jump in time.
    virtual void setParentTimeController(PSSG::PObject* controller) = 0;
    // The speed of the tree's clock including its parents' scales; 1 without
    // clock.
    virtual float getEffectiveSpeed() const = 0;
    // The tree's own clock speed; 1 without clock.
    virtual float getSpeed() const = 0;
    virtual void setSpeed(float scale) = 0;

    // ---- Task flags (tviEAnimTaskFlag bits) --------------------------------------------------------
    virtual uint32_t getTaskFlags() const = 0;
    virtual void setTaskFlags(uint32_t flags) = 0;

    // ---- Poses (false or 0 without animation set) ---------------------------------------------------
    // The best of count candidate animations to go to from the play of
    // player: its index and the time to start it at.
    virtual bool findBestTransitionFromPlayer(tviAnimPlayer* player, const char* const* candidates, int32_t count,
                                              int32_t& bestIndex, float& bestTime) = 0;
    virtual bool findBestTransition(const char* source, float sourceTime, const char* const* candidates, int32_t count,
                                    int32_t& bestIndex, float& bestTime) = 0;
    virtual bool getPoseDistance(const char* animationA, const char* animationB, float timeA, float timeB,
                                 float& distance) = 0;
    // An image of columns x rows colours (0xAARRGGBB) of the pose distances
    // between two animations.
    virtual bool buildPoseDistanceImage(const char* source, const char* target, uint32_t* colours, int32_t columns,
                                        int32_t rows) = 0;
    // The names of the pose transitions of the tree's set written into names
    // (when not null, as many as answered); their count.
    virtual int32_t getPoseTransitionNames(const char** names) = 0;

    // ---- Gameplay --------------------------------------------------------------------------------
    // A pointer of the gameplay library's, kept and handed back.
    virtual void setUserObject(void* object) = 0;
    // Whether the tree has a bound network instance.
    virtual bool hasBoundInstance() const = 0;
    // Whether the tree plays body parts (body-part trees).
    virtual bool hasBodyParts() const = 0;

    // Sets (on) or clears the bits of flag in the task flags.
    void setTaskFlag(uint32_t flag, bool on)
    {
        const uint32_t flags = getTaskFlags();
        setTaskFlags(on ? flags | flag : flags & ~flag);
    }
};

} // namespace Tarvel
