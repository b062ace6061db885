// danTimeController.cpp
#include "engine/display/displayanim/base/danTimeController.h"

#include "common/commoncore/tvEnumDesc.h"
#include "engine/display/displayanim/danAnimationManager.h"
#include "engine/world/worldgame/wgaLevel.h"
#include "scenegraph/core/PSSGElement.h"
#include "scenegraph/os/PSSGResult.h"

#include <cmath>
#include <iterator>

namespace Tarvel
{
namespace
{
// A missing parent counts as time 0 here, so the parent arithmetic below needs no null test of its
// own.
float timeOf(const PSSG::PTimeController* controller)
{
    return controller != nullptr ? controller->evaluateTime() : 0.0f;
}

// The level animation data of the level that owns database, or null.
danLevelAnimData* levelAnimDataOf(const PSSG::PDatabase* database)
{
    const wgaLevel* level = wgaLevel::s_getLevelFromDatabase(database);
    return level != nullptr ? level->getAnimationData() : nullptr;
}

// ---- Property functions ---------------------------------------------------------
// The clocks' properties go through their operations (a write re-anchors
// where the table says so), not through the members.

using namespace PSSG::PropertyAccess;
using Mutable = danMutableTimeController;
using Range = danRangeTimeController;

// The getter or setter is a template argument, so each float property gets its own plain function
// and needs no lookup. The cast to T is unchecked: an accessor must be listed only under an
// element whose objects are a T.
template <typename T, float (T::*Read)() const>
int32_t getFloatOf(void* value, const PSSG::PBase* object, uint32_t)
{
    *static_cast<float*>(value) = (static_cast<const T*>(object)->*Read)();
    return PSSG::PE_RESULT_NO_ERROR;
}
template <typename T, void (T::*Write)(float)>
int32_t setFloatOf(PSSG::PBase* object, const void* value, uint32_t)
{
    (static_cast<T*>(object)->*Write)(*static_cast<const float*>(value));
    return PSSG::PE_RESULT_NO_ERROR;
}
// The parent link (read only), as a const PBase pointer.
template <typename T>
int32_t getParentOf(void* value, const PSSG::PBase* object, uint32_t)
{
    *static_cast<const PSSG::PBase**>(value) = static_cast<const T*>(object)->getParent();
    return PSSG::PE_RESULT_NO_ERROR;
}

// The answer can also be c_noRoot (2), a value that c_parentTypes does not name.
int32_t getMutableParentType(void* value, const PSSG::PBase* object, uint32_t)
{
    *static_cast<uint32_t*>(value) = uint32_t(static_cast<const Mutable*>(object)->getRootType());
    return PSSG::PE_RESULT_NO_ERROR;
}
// The write answers no error even when setRootType ignores the index. An accepted index goes
// through setParent, so the controller's time does not jump.
int32_t setMutableParentType(PSSG::PBase* object, const void* value, uint32_t)
{
    static_cast<Mutable*>(object)->setRootType(int32_t(*static_cast<const uint32_t*>(value)));
    return PSSG::PE_RESULT_NO_ERROR;
}
int32_t getRangeLoop(void* value, const PSSG::PBase* object, uint32_t)
{
    *static_cast<bool*>(value) = static_cast<const Range*>(object)->isLooping();
    return PSSG::PE_RESULT_NO_ERROR;
}
int32_t setRangeLoop(PSSG::PBase* object, const void* value, uint32_t)
{
    static_cast<Range*>(object)->setLoop(*static_cast<const bool*>(value));
    return PSSG::PE_RESULT_NO_ERROR;
}

// The roots a mutable controller's chain can end in, by index.
const CommonCore::tvEnumDesc<uint32_t> c_parentTypes[] = {{"SYSTEM", 0}, {"GAME", 1}, {nullptr, 0}};

// Time and Delta both end in m_offset, so the later write wins: Time solves for the offset from
// the parent's current time, Delta stores it as given. Parent has no setter; the parent is changed
// through ParentType.
PSSG::PPropertyAccessor s_mutableProperties[] = {
    makeProperty("Time", PSSG::PE_PROPERTY_FLOAT, Mutable::s_element, &getFloatOf<Mutable, &Mutable::getTime>,
                 &setFloatOf<Mutable, &Mutable::setTime>),
    makeEnumProperty("ParentType", Mutable::s_element, &getMutableParentType, &setMutableParentType, c_parentTypes),
    makeProperty("Parent", PSSG::PE_PROPERTY_LINK, Mutable::s_element, &getParentOf<Mutable>),
    makeProperty("Delta", PSSG::PE_PROPERTY_FLOAT, Mutable::s_element, &getFloatOf<Mutable, &Mutable::getOffset>,
                 &setFloatOf<Mutable, &Mutable::setOffset>),
};
// Sized from the accessor array, so a property added above gets its record without a second edit.
PSSG::PPropertyRecord* s_mutableRecords[std::size(s_mutableProperties)];

// Time, SliceTime and _Speed re-anchor the clock at the parent's current time. _BaseTime, _Min,
// _Max and _Loop only store their field, so the existing anchor is then read against the new
// value.
PSSG::PPropertyAccessor s_rangeProperties[] = {
    makeProperty("Parent", PSSG::PE_PROPERTY_LINK, Range::s_element, &getParentOf<Range>),
    makeProperty("_BaseTime", PSSG::PE_PROPERTY_FLOAT, Range::s_element, &getFloatOf<Range, &Range::getBaseTime>,
                 &setFloatOf<Range, &Range::setBaseTime>),
    makeProperty("_Speed", PSSG::PE_PROPERTY_FLOAT, Range::s_element, &getFloatOf<Range, &Range::getSpeed>,
                 &setFloatOf<Range, &Range::setSpeed>),
    makeProperty("_Min", PSSG::PE_PROPERTY_FLOAT, Range::s_element, &getFloatOf<Range, &Range::getMinimum>,
                 &setFloatOf<Range, &Range::setMinimum>),
    makeProperty("_Max", PSSG::PE_PROPERTY_FLOAT, Range::s_element, &getFloatOf<Range, &Range::getMaximum>,
                 &setFloatOf<Range, &Range::setMaximum>),
    makeProperty("_Loop", PSSG::PE_PROPERTY_BOOL, Range::s_element, &getRangeLoop, &setRangeLoop),
    makeProperty("Time", PSSG::PE_PROPERTY_FLOAT, Range::s_element, &getFloatOf<Range, &Range::getTime>,
                 &setFloatOf<Range, &Range::setTime>),
    makeProperty("SliceTime", PSSG::PE_PROPERTY_FLOAT, Range::s_element, &getFloatOf<Range, &Range::getRelativeTime>,
                 &setFloatOf<Range, &Range::setRelativeTime>),
};
PSSG::PPropertyRecord* s_rangeRecords[std::size(s_rangeProperties)];
} // namespace

PSSG::PropertyAccess::PropertyTable danMutableTimeController::s_propertyTable(danMutableTimeController::s_element,
                                                                              "MutableTimeCtrl", s_mutableProperties,
                                                                              s_mutableRecords);
PSSG::PropertyAccess::PropertyTable danRangeTimeController::s_propertyTable(danRangeTimeController::s_element,
                                                                            "RangeTimeCtrl", s_rangeProperties,
                                                                            s_rangeRecords);

// ---- danTimeController ----------------------------------------------------------

PSSG::PElement danTimeController::s_element("danTimeController", &PSSG::PObject::s_create<danTimeController>,
                                            &PSSG::PTimeController::s_element, nullptr, 0, 0);

danTimeController::danTimeController(PSSG::PDatabase* database, const char* name)
    : PSSG::PTimeController(database, name)
{
}

bool danTimeController::isTypeOf(const PSSG::PElement* type) const
{
    return type != nullptr && s_element.isTypeOf(type);
}

PSSG::PResult danTimeController::cloneData(PSSG::PObject* clone, PSSG::PLinkHandler* handler)
{
    const PSSG::PResult result = PSSG::PTimeController::cloneData(clone, handler);
    // The clone is touched only once the base copy has succeeded; after a failure its time stays
    // as it was and the base's error is passed on.
    if (result == PSSG::PE_RESULT_NO_ERROR)
        static_cast<danTimeController*>(clone)->m_time = m_time;
    return result;
}

// ---- danMutableTimeController ---------------------------------------------------

PSSG::PElement danMutableTimeController::s_element("MUTABLE_TIME_CONTROLLER",
                                                   &PSSG::PObject::s_create<danMutableTimeController>,
                                                   &PSSG::PTimeController::s_element, nullptr, 0, 0);

danMutableTimeController::danMutableTimeController(PSSG::PDatabase* database, const char* name)
    : PSSG::PParentTimeController(database, name)
{
}

bool danMutableTimeController::isTypeOf(const PSSG::PElement* type) const
{
    return type != nullptr && s_element.isTypeOf(type);
}

float danMutableTimeController::parentTime() const { return timeOf(getParentController()); }

// Not the same as applyTime(parentTime()): without a parent that would give the offset, while this
// gives 0.
float danMutableTimeController::getTime() const
{
    const PSSG::PTimeController* parent = getParentController();
    return parent != nullptr ? applyTime(parent->evaluateTime()) : 0.0f;
}

// With the parent at 10 and scale 2, setting 5 stores 5 - 20 = -15, and 10 x 2 - 15 reads back as
// 5. Without a parent the offset becomes the time itself, but getTime still answers 0.
void danMutableTimeController::setTime(float time) { m_offset = time - parentTime() * m_scale; }

void danMutableTimeController::setScale(float scale)
{
    if (scale == m_scale)
        return;
    // Must be read before m_scale changes. With the parent at 10, scale 1 and offset 3 the time is
    // 13; scale 2 then needs offset 13 - 20 = -7 to show 13 again. Without a parent both reads are
    // 0, so the offset becomes 0.
    const float before = getTime();
    m_scale = scale;
    m_offset = before - parentTime() * m_scale;
}

float danMutableTimeController::setParent(PSSG::PTimeController* parent)
{
    // Read while the old parent is still linked, since setInput replaces it. Example: an old time
    // of 21 under a new parent at 4 with scale 2 gives offset 21 - 8 = 13. Detaching does not
    // carry the time over to a later parent: without a parent this reads 0, and the next parent
    // starts from there.
    const float before = getTime();
    if (setInput(0, parent) != PSSG::PE_RESULT_NO_ERROR)
        return parentTime() * m_scale;
    const float scaledParentTime = timeOf(parent) * m_scale;
    m_offset = before - scaledParentTime;
    return scaledParentTime;
}

float danMutableTimeController::getEffectiveScale() const
{
    float scale = 1.0f;
    // The chain cannot loop (linking refuses a cycle); the bound is the
    // scene graph's own for parent chains.
    const PSSG::PTimeController* node = this;
    for (int32_t steps = 0; node != nullptr && node->isTypeOf(&s_element) && steps < c_maxParentChain; ++steps)
    {
        // The cast relies on the isTypeOf test in the loop condition, which must stay ahead of it.
        scale *= static_cast<const danMutableTimeController*>(node)->m_scale;
        node = node->getParentController();
    }
    return scale;
}

// The walk stops at a range controller as well as at a level root, so the answer need not be the
// top of the chain. getRootType then finds no match for it and answers c_noRoot.
PSSG::PTimeController* danMutableTimeController::getRoot() const
{
    PSSG::PTimeController* node = getParentController();
    for (int32_t steps = 0; node != nullptr && steps < c_maxParentChain; ++steps)
    {
        if (!node->isTypeOf(&s_element))
            return node;
        node = node->getParentController();
    }
    return nullptr;
}

int32_t danMutableTimeController::getRootType() const
{
    const danLevelAnimData* data = levelAnimDataOf(getDatabase());
    if (data == nullptr)
        return c_noRoot;
    const PSSG::PTimeController* root = getRoot();
    for (int32_t index = 0; index < danLevelAnimData::c_rootTimeControllerCount; ++index)
    {
        // The null test keeps a chain without a root from matching a root slot that is itself
        // null, which would report that slot's index.
        if (root != nullptr && root == data->getRootTimeController(index))
            return index;
    }
    return c_noRoot;
}

void danMutableTimeController::setRootType(int32_t index)
{
    const danLevelAnimData* data = levelAnimDataOf(getDatabase());
    if (data == nullptr || index < 0 || index >= danLevelAnimData::c_rootTimeControllerCount)
        return;
    // An empty root slot leaves the current parent linked; passing null on to setParent would
    // detach the controller.
    if (danTimeController* root = data->getRootTimeController(index))
        setParent(root);
}

// ---- danRangeTimeController -----------------------------------------------------

PSSG::PElement danRangeTimeController::s_element("DAN_RANGE_TIME_CONTROLLER",
                                                 &PSSG::PObject::s_create<danRangeTimeController>,
                                                 &PSSG::PTimeController::s_element, nullptr, 0, 0);

danRangeTimeController::danRangeTimeController(PSSG::PDatabase* database, const char* name)
    : PSSG::PParentTimeController(database, name)
{
}

bool danRangeTimeController::isTypeOf(const PSSG::PElement* type) const
{
    return type != nullptr && s_element.isTypeOf(type);
}

float danRangeTimeController::getParentTime() const { return timeOf(getParentController()); }

// While frozen the parent's time is ignored and the anchored time stands. Otherwise, with base
// time 10, speed 2, time at base 3 and minimum 1, a parent time of 12 gives (12 - 10) x 2 + 3 = 7,
// which is 6 into the window.
float danRangeTimeController::unclampedRelativeTimeAt(float parentTime) const
{
    const float time = m_frozen ? m_timeAtBase : (parentTime - m_baseTime) * m_speed + m_timeAtBase;
    return time - m_minimum;
}

float danRangeTimeController::relativeTimeAt(float parentTime) const
{
    // Written as a negation so that a NaN bound also counts as an empty window. getTime then
    // answers the minimum.
    if (!(m_minimum < m_maximum))
        return 0.0f;
    const float length = m_maximum - m_minimum;
    const float relative = unclampedRelativeTimeAt(parentTime);
    // Adding one length lifts a slightly negative time into the window: for length 4, -1 becomes
    // 3, 9 becomes 1 and exactly 4 becomes 0. fmod keeps the sign of its first argument, so a time
    // more than one length before the start stays negative: -5 gives -1.
    if (m_loop)
        return std::fmod(relative + length, length);
    return relative < length ? relative : length;
}

float danRangeTimeController::getRelativeTime() const { return relativeTimeAt(getParentTime()); }

float danRangeTimeController::getTime() const { return getRelativeTime() + m_minimum; }

// Folds the time played so far into the anchor, so that speed or the frozen flag can change
// without a jump. The folded time is already wrapped or capped, so any run past the end is dropped
// and getOvershoot restarts from there.
void danRangeTimeController::reanchor()
{
    const float parentTime = getParentTime();
    // Uses the old m_baseTime, so it must come before the next assignment; in the other order the
    // time elapsed since the last anchoring would be lost.
    m_timeAtBase = relativeTimeAt(parentTime) + m_minimum;
    m_baseTime = parentTime;
}

bool danRangeTimeController::setRange(float start, float end, float speed, bool loop)
{
    m_baseTime = getParentTime();
    m_loop = loop;
    m_frozen = false;
    m_timeAtBase = start;
    m_minimum = start;
    m_maximum = end;
    m_speed = speed;
    // Equal bounds are accepted here although they play as an empty window: 2 to 2 answers true
    // and the clock stays at 2.
    return start >= 0.0f && start <= end;
}

// The value is not cut to the window here but when it is read: in a window of 0 to 4 without
// looping, setting 6 reads back as 4. A frozen clock shows the new time and stays frozen.
void danRangeTimeController::setTime(float time)
{
    m_timeAtBase = time;
    m_baseTime = getParentTime();
}

void danRangeTimeController::setRelativeTime(float time)
{
    m_baseTime = getParentTime();
    m_timeAtBase = time + m_minimum;
}

void danRangeTimeController::setSpeed(float speed)
{
    // Settles the time played at the old speed first. After 4 units at speed 1 from time 0, a
    // change to speed 3 continues from 4; without this step the whole stretch would be rescaled
    // and the clock would jump to 12.
    reanchor();
    m_speed = speed;
}

void danRangeTimeController::freeze()
{
    // Must run before the flag is set: once frozen, the clock reads m_timeAtBase, which would
    // still be the time of the previous anchoring.
    reanchor();
    m_frozen = true;
}

void danRangeTimeController::unfreeze()
{
    // Runs while the flag is still set, so the held time is kept and only the base moves up to
    // now. Frozen at 3 with the parent at 10 and resumed at 25, the clock goes on from 3; clearing
    // the flag first would add the 15 units of the pause at the current speed.
    reanchor();
    m_frozen = false;
}

float danRangeTimeController::getOvershoot() const
{
    // Works on the unwrapped time, so a looping clock counts everything since its anchor: 9 units
    // into a window of length 4 gives 5.
    const float overshoot = unclampedRelativeTimeAt(getParentTime()) - getWindowLength();
    return overshoot > 0.0f ? overshoot : 0.0f;
}

// The delta is in the parent's time, so the speed applies to it as well. The result is neither
// wrapped nor capped and may lie past the maximum.
float danRangeTimeController::predictTime(float delta) const
{
    if (m_frozen)
        return m_timeAtBase;
    return (getParentTime() + delta - m_baseTime) * m_speed + m_timeAtBase;
}

// ---- danAnimationTimeController -------------------------------------------------

PSSG::PElement danAnimationTimeController::s_element("DAN_ANIMATION_TIME_CONTROLLER",
                                                     &PSSG::PObject::s_create<danAnimationTimeController>,
                                                     &danRangeTimeController::s_element, nullptr, 0, 0);

danAnimationTimeController::danAnimationTimeController(PSSG::PDatabase* database, const char* name)
    : danRangeTimeController(database, name)
{
}

bool danAnimationTimeController::isTypeOf(const PSSG::PElement* type) const
{
    return type != nullptr && s_element.isTypeOf(type);
}

void danAnimationTimeController::initializeUnder(PSSG::PTimeController* parent)
{
    // Linked before setRange, which anchors at the time of whichever parent is set at that moment.
    setInput(0, parent);
    // The minimum of 0 makes the idle clock read 0; with the constructor's bounds it would read
    // -1.
    setRange(0.0f, -1.0f, 1.0f, false);
}

bool danAnimationTimeController::configureFromLaunch(const danTimeWindowLaunch& launch)
{
    float start = launch.m_start + launch.m_offset;
    float end = launch.m_end;
    // The duration can only shorten the window. Start 2, offset 1 and end 10 give 3 to 7 for
    // duration 4, and 3 to 10 for duration 20 or a negative one.
    if (launch.m_duration >= 0.0f && start + launch.m_duration < end)
        end = start + launch.m_duration;
    // An offset past the range's end collapses the window onto that end: start 14 and end 10
    // become 10 to 10, and the clock holds at 10. This also keeps the length below from being
    // negative.
    if (end < start)
        start = end;
    const bool answer = setRange(start, end, launch.m_speed, launch.m_loopMode == c_loopModeLoop);
    const float length = end - start;
    // Comes after setRange, which anchors at the window's start and would overwrite it. In a
    // window of 3 to 7 a start time of 1.5 begins at 4.5 and one of 9 begins at 7. A negative
    // start time is not cut, so a play without looping begins before its window.
    setRelativeTime(launch.m_startTime < length ? launch.m_startTime : length);
    return answer;
}

} // namespace Tarvel
