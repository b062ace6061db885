// danTimeController.h
// The clocks of the animation system. Every animation plays under a chain of
// time controllers: a fixed-value root that the level's animation data sets
// each frame, mutable controllers that scale and offset their parent (the
// instance time of a tree), and range controllers that run one play window
// with speed, looping and pause. Every time query re-reads the parent chain,
// so a chain is as current as its root. None takes a lock: one task works on
// a tree, and so on its controllers, at a time.
//
// All four are scene-graph elements: make them by element type and name in a
// database (PDatabase::createAndAddObject), never with new.
#pragma once

#include "scenegraph/animation/PSSGTimeController.h"
#include "scenegraph/core/PSSGElement.h"
#include "scenegraph/core/PSSGPropertyAccessors.h"

#include <cstdint>

namespace Tarvel
{
// The root clock: answers the value it was given. The level's two roots,
// "systemTimeController" and "gameTimeController", are of this type.
class TV_EXPORT danTimeController : public PSSG::PTimeController
{
public:
    danTimeController(PSSG::PDatabase* database, const char* name);

    const PSSG::PElement* getElement() const override { return &s_element; }
    bool isTypeOf(const PSSG::PElement* type) const override;
    // The stored value; a root has no parent to read.
    float evaluateTime() const override { return m_time; }
    float applyTime(float) const override { return m_time; }
    // The object copy, then the value.
    PSSG::PResult cloneData(PSSG::PObject* clone, PSSG::PLinkHandler* handler) override;

    float getTime() const { return m_time; }
    void setTime(float time) { m_time = time; }

    // "danTimeController" (mixed case, unlike the others), parent
    // "TIMECONTROLLER".
    static PSSG::PElement s_element;

private:
    float m_time = 0.0f;
};

// Scales and offsets its parent's time: parent time x scale + offset, 0
// without a parent. The blend trees' instance clocks.
class TV_EXPORT danMutableTimeController : public PSSG::PParentTimeController
{
public:
    // Answer of getRootType when the chain ends in neither root of the
    // level, or the database belongs to no level.
    static constexpr int32_t c_noRoot = 2;

    danMutableTimeController(PSSG::PDatabase* database, const char* name);

    const PSSG::PElement* getElement() const override { return &s_element; }
    bool isTypeOf(const PSSG::PElement* type) const override;
    float evaluateTime() const override { return getTime(); }
    // parentTime x scale + offset.
    float applyTime(float parentTime) const override { return parentTime * m_scale + m_offset; }

    // The current time; 0 without a parent, whatever the offset.
    float getTime() const;
    // Makes the time jump to time: offset = time - parent time x scale.
    void setTime(float time);
    float getOffset() const { return m_offset; }
    void setOffset(float offset) { m_offset = offset; }
    float getScale() const { return m_scale; }
    // Changes the rate, keeping the current time; nothing when scale is the
    // current scale.
    void setScale(float scale);

    using PSSG::PParentTimeController::setParent;
    // Re-parents keeping the current time: offset = time before - new
    // parent's time x scale. Answers the new parent's time x scale (0 for a
    // null parent). A parent that would make this controller its own
    // ancestor is refused: nothing changes and the kept parent's time x
    // scale is answered.
    float setParent(PSSG::PTimeController* parent);
    PSSG::PTimeController* getParent() const { return getParentController(); }

    // The product of the scales of this controller and of every parent that
    // is itself a mutable controller, up to the first other one.
    float getEffectiveScale() const;
    // The first ancestor (not this one) that is not a mutable controller, or
    // null.
    PSSG::PTimeController* getRoot() const;
    // 0 ("SYSTEM") or 1 ("GAME") when getRoot is that root of the level of
    // this controller's database; c_noRoot otherwise, and when the database
    // belongs to no level.
    int32_t getRootType() const;
    // Re-parents, without a jump, to the level's root of index (0 or 1);
    // nothing when the database belongs to no level or index is neither.
    void setRootType(int32_t index);

    // "MUTABLE_TIME_CONTROLLER", parent "TIMECONTROLLER".
    static PSSG::PElement s_element;
    // "MutableTimeCtrl": Time, ParentType ("SYSTEM" 0, "GAME" 1), Parent,
    // Delta.
    static PSSG::PropertyAccess::PropertyTable s_propertyTable;

private:
    float parentTime() const;

    float m_offset = 0.0f;
    float m_scale = 1.0f;
};

// Runs one play window [minimum, maximum] (absolute animation times) at a
// speed, looping or not, and can be frozen. Its time query is the absolute
// time inside the window. A window whose minimum is not below its maximum
// (-1 to -1 at construction) is empty: relative time 0.
class TV_EXPORT danRangeTimeController : public PSSG::PParentTimeController
{
public:
    danRangeTimeController(PSSG::PDatabase* database, const char* name);

    const PSSG::PElement* getElement() const override { return &s_element; }
    bool isTypeOf(const PSSG::PElement* type) const override;
    float evaluateTime() const override { return getTime(); }
    // The absolute time for a parent time of parentTime.
    float applyTime(float parentTime) const override { return relativeTimeAt(parentTime) + m_minimum; }

    // Anchors at the parent's current time, unfreezes and plays [start, end]
    // from start at speed. The window is stored in every case; the answer is
    // false when start is negative or after end.
    bool setRange(float start, float end, float speed, bool loop);
    // Relative time + minimum: the absolute time inside the window.
    float getTime() const;
    // The time since the window's start: looped with the C library's fmod
    // (a small negative time wraps into the window), else capped at the
    // window's length only (a play anchored before its window answers a
    // negative time); 0 for an empty window.
    float getRelativeTime() const;
    // Absolute time t from now on (re-anchors at the parent's time).
    void setTime(float time);
    // Relative time t from now on.
    void setRelativeTime(float time);
    // Changes the rate from now on; the time does not jump.
    void setSpeed(float speed);
    float getSpeed() const { return m_speed; }
    // Stops and resumes the clock where it stands (no jump either way).
    void freeze();
    void unfreeze();
    bool isFrozen() const { return m_frozen; }
    float getWindowLength() const { return m_maximum - m_minimum; }
    // How far the play has run past the window's end, never below 0.
    float getOvershoot() const;
    // The parent's time, 0 without a parent.
    float getParentTime() const;
    // The absolute time the controller shows once the parent's time has
    // advanced by delta (unwrapped); timeAtBase while frozen, which is what
    // getTime answers then.
    float predictTime(float delta) const;

    // Raw fields, as the property table writes them (no re-anchoring).
    float getBaseTime() const { return m_baseTime; }
    void setBaseTime(float time) { m_baseTime = time; }
    float getTimeAtBase() const { return m_timeAtBase; }
    float getMinimum() const { return m_minimum; }
    void setMinimum(float time) { m_minimum = time; }
    float getMaximum() const { return m_maximum; }
    void setMaximum(float time) { m_maximum = time; }
    bool isLooping() const { return m_loop; }
    void setLoop(bool loop) { m_loop = loop; }
    PSSG::PTimeController* getParent() const { return getParentController(); }

    // "DAN_RANGE_TIME_CONTROLLER", parent "TIMECONTROLLER".
    static PSSG::PElement s_element;
    // "RangeTimeCtrl": Parent, _BaseTime, _Speed, _Min, _Max, _Loop, Time,
    // SliceTime.
    static PSSG::PropertyAccess::PropertyTable s_propertyTable;

private:
    // The time since the window's start, unclamped, for a parent time.
    float unclampedRelativeTimeAt(float parentTime) const;
    float relativeTimeAt(float parentTime) const;
    // baseTime = parent's time, timeAtBase = the current absolute time.
    void reanchor();

    float m_baseTime = 0.0f;   // the parent's time at the last anchoring
    float m_timeAtBase = 0.0f; // the absolute time at that moment
    float m_minimum = -1.0f;
    float m_maximum = -1.0f;
    float m_speed = 1.0f;
    bool m_loop = false;
    bool m_frozen = false;
};

// What a launch tells an animation clock: the animation's time range, where
// to start in it and for how long, how it loops, its speed and the time to
// start from (relative to the window).
struct danTimeWindowLaunch
{
    float m_start = 0.0f;  // the animation's time range
    float m_end = 0.0f;    //
    float m_offset = 0.0f; // added to m_start
    // Length of the window; negative: up to m_end.
    float m_duration = -1.0f;
    // 2 loops; any other mode plays once.
    int32_t m_loopMode = 0;
    float m_speed = 1.0f;
    float m_startTime = 0.0f;
};

// The range clock of one played animation, with the blender's pointer.
class TV_EXPORT danAnimationTimeController : public danRangeTimeController
{
public:
    // Loop mode of a launch that loops.
    static constexpr int32_t c_loopModeLoop = 2;

    danAnimationTimeController(PSSG::PDatabase* database, const char* name);

    const PSSG::PElement* getElement() const override { return &s_element; }
    bool isTypeOf(const PSSG::PElement* type) const override;

    // Sets the parent, then an empty window (0 to -1, speed 1, no loop).
    void initializeUnder(PSSG::PTimeController* parent);
    // The window of a launch: [start + offset, that + duration] cut to the
    // range's end, played at its speed from its start time (cut to the
    // window's length). Answers setRange's answer.
    bool configureFromLaunch(const danTimeWindowLaunch& launch);
    // Absolute time = the window's end.
    void jumpToEnd() { setTime(getMaximum()); }

    // Not owned; the blender that plays the animation keeps its data here.
    void* getBlenderData() const { return m_blenderData; }
    void setBlenderData(void* data) { m_blenderData = data; }

    // "DAN_ANIMATION_TIME_CONTROLLER", parent "DAN_RANGE_TIME_CONTROLLER".
    static PSSG::PElement s_element;

private:
    void* m_blenderData = nullptr;
};

} // namespace Tarvel
