// tvCurve.h
// Keyed curves over time with a per-key interpolation mode, evaluated as
// scalars (the keys' y values) or 3-vectors, and the smoothed values that
// chase a target over time. Keys need not be sorted: every search scans all
// of them, and keys at negative times are never taken as the lower key.
// Evaluation is reproducible: the float formulas keep one fixed order.
#pragma once

#include "common/commoncore/tvStaticArray.h"
#include "common/commoncore/tvVector.h"

#include <cstdint>

namespace CommonCore
{
// How the segment that a key starts or ends is shaped; one bit each. The four
// SPLINE modes use the neighbouring keys; the two MANUAL ones take their
// tangents from the keys.
enum tvEInterpolationMode : int32_t
{
    STEP = 0x1,
    LINEAR = 0x2,
    SPHERICAL = 0x4,
    EASE_IN_P1 = 0x10,
    EASE_OUT_P1 = 0x20,
    EASE_INOUT_P1 = 0x40,
    EASE_IN_P2 = 0x80,
    EASE_OUT_P2 = 0x100,
    EASE_INOUT_P2 = 0x200,
    EASE_IN_P3 = 0x400,
    EASE_OUT_P3 = 0x800,
    EASE_INOUT_P3 = 0x1000,
    SPLINE_HERMITE_AUTO = 0x2000,
    SPLINE_HERMITE_MANUAL = 0x4000,
    SPLINE_BEZIER_AUTO = 0x8000,
    SPLINE_BEZIER_MANUAL = 0x10000,
};

// True for the four SPLINE modes.
bool tvIsSplineInterpolation(int32_t mode);
// True for SPLINE_HERMITE_MANUAL and SPLINE_BEZIER_MANUAL.
bool tvIsManualSplineInterpolation(int32_t mode);

// Three floats: a key value (x, y, z) or a tangent (dt, dy, dz).
struct tvCurveFloat3
{
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;

    tvCurveFloat3 operator+(const tvCurveFloat3& o) const { return {x + o.x, y + o.y, z + o.z}; }
    tvCurveFloat3 operator-(const tvCurveFloat3& o) const { return {x - o.x, y - o.y, z - o.z}; }
    tvCurveFloat3 operator*(float f) const { return {x * f, y * f, z * f}; }
    bool operator==(const tvCurveFloat3& o) const { return x == o.x && y == o.y && z == o.z; }
};

// One key of a curve.
struct tvCurvePoint
{
    // The editor's handle of the key; evaluation ignores it.
    void* m_userData = nullptr;
    float m_time = 0.0f;
    // The editor's identifier of the key; evaluation ignores it.
    int32_t m_id = 0;
    // 3-vector evaluation uses all three; scalar evaluation uses y.
    tvCurveFloat3 m_value;
    // The control point before the key lies at (time, value) minus this.
    tvCurveFloat3 m_inTangent;
    // The control point after the key lies at (time, value) plus this.
    tvCurveFloat3 m_outTangent;
    tvEInterpolationMode m_mode = LINEAR;
    // The editor's flags of the key; evaluation ignores them.
    int32_t m_userFlags = 0;
};

class tvCurve
{
public:
    // The owner's pointer (a track or an animated property); evaluation does
    // not use it.
    void* m_owner = nullptr;
    tvVector<tvCurvePoint> m_points;
};

// The result of a key search: pointers into the curve, null when absent.
// They stay valid until the curve's key vector changes.
struct tvSLowerUpperInterpKeys
{
    // False once a second key has been taken as the lower key during the
    // search (for sorted keys: more than one key in 0..time).
    bool m_isFirst = true;
    // The latest key at or before the time (and not before 0).
    const tvCurvePoint* m_lower = nullptr;
    // The key before the lower one; searched only for spline upper keys.
    const tvCurvePoint* m_previous = nullptr;
    // The earliest key after the time.
    const tvCurvePoint* m_upper = nullptr;
    // The key after the upper one; searched only for spline upper keys.
    const tvCurvePoint* m_next = nullptr;

    // True when the upper key (or, without one, the lower key) is STEP, or
    // when the lower key lies after time and is the curve's first key. False
    // when the search found no lower key.
    bool isConstant(const tvCurve& curve, float time) const;
};

// The key search and the segment formulas.
class tvInterpolation
{
public:
    // Fills keys for time (every field is reset first).
    static void s_findLowerUpperInterpKeys(const tvCurve& curve, tvSLowerUpperInterpKeys& keys, float time);
    // The position u (0..1) of time between the lower and upper keys: 0
    // without an upper key, 1 without a lower key or for keys of equal time.
    static float s_computeCoefficient(float time, const tvSLowerUpperInterpKeys& keys);
    // The scalar (y) value at u: the lower key's segment shape blended
    // linearly into the upper key's (STEP without an upper key).
    static float s_evaluateKeyFloat(const tvSLowerUpperInterpKeys& keys, float u);
    // The 3-vector value at u: as the scalar form, with automatic tangents
    // only, and SPHERICAL interpolating direction and length separately.
    static tvCurveFloat3 s_evaluateKeyFloat3(const tvSLowerUpperInterpKeys& keys, float u);
    // For a MANUAL spline key: tangents along the line through its
    // neighbours, each a third of the way (0.33) to its neighbour in time.
    // Other keys get zero tangents; a null curve or key changes nothing.
    static void s_initialiseKeyCurveTangents(const tvCurve* curve, tvCurvePoint* key);
};

// The evaluation entry points of curves.
class tvCurveHelper
{
public:
    // The scalar value at time; 0 for a null curve and outside the keys
    // (before the first key and from the last key on).
    static float s_evaluate(const tvCurve* curve, float time);
    // The 3-vector value at time; false (out unchanged) before the first key.
    // From the last key on it holds the last key's value.
    static bool s_evaluateFloat3(const tvCurve& curve, float time, tvCurveFloat3& out);
    // x, y and z each from its own curve's scalar value (holding the last
    // value after the last key). False at the first curve with no key at or
    // before time; the components already written stay written.
    static bool s_evaluateSplittedFloat3(const tvStaticArray<tvCurve, 3>& curves, float time, tvCurveFloat3& out);
    // The tangents that a key of the given mode would get: LINEAR points at
    // the previous key, the spline modes follow s_initialiseKeyCurveTangents,
    // anything else (or a key with nothing after it) gets zero tangents.
    static void s_computeTangentsAt(const tvCurve& curve, const tvCurvePoint& key, tvEInterpolationMode mode,
                                    tvCurveFloat3& inTangent, tvCurveFloat3& outTangent);
};

// The first key equal to key in every field (floats compared with ==), or
// points.end() when none. index (optional) gets its position, or -1.
const tvCurvePoint* findCurvePoint(const tvVector<tvCurvePoint>& points, const tvCurvePoint& key,
                                   int32_t* index = nullptr);

// A value that moves towards a target as time passes, by one of several
// modes. Plain values are ordinary numbers; the others are angles in radians
// whose differences are wrapped to -pi..pi. Owned and updated by one thread.
class tvSmoothedValue
{
public:
    enum EMode : int32_t
    {
        // Modes 0 to 3 leave the value where it is.
        MODE_NONE = 0,
        // Linearly over m_parameter seconds.
        MODE_LINEAR = 4,
        // Sine ease-out over m_parameter seconds.
        MODE_SINE_EASE_OUT = 5,
        // current += (target - current) * min(1, dt * m_parameter).
        MODE_EXPONENTIAL = 6,
        // Critically damped spring of smoothing time m_parameter.
        MODE_SPRING = 7,
        // The three-phase turn of the m_turn* fields, then MODE_LINEAR.
        MODE_TURN = 8,
    };

    // current = target = value; mode 0, plain, at rest.
    tvSmoothedValue(float current, float parameter);
    virtual ~tvSmoothedValue() = default;

    // Stores the target; derived holders may do more.
    virtual void setTargetValue(const float& target);

    // Sets the target; restart also restarts the motion from the current
    // value (start = current, elapsed 0).
    void setTarget(float target, bool restart);
    // Everything at value and at rest.
    void reset(float value);
    // Advances the value by dt seconds.
    void update(float dt);
    // MODE_EXPONENTIAL: within 0.01 (plain) or 1e-4 (angles) of the target;
    // other modes: exactly at the target.
    bool hasArrived() const;
    // Gives other this target (through its setTargetValue), parameter,
    // current value and velocity.
    void copyTo(tvSmoothedValue& other) const;

    float m_current;
    float m_target;
    // The duration (modes 4, 5), rate (6) or smoothing time (7) of the motion.
    float m_parameter;
    int32_t m_mode = MODE_NONE;
    float m_start;
    float m_lastTarget;
    float m_elapsed = 0.0f;
    float m_velocity = 0.0f;
    // True: ordinary numbers; false: angles in radians.
    bool m_plain = true;

    // The three-phase turn (mode 8): after a delay, a first phase over
    // m_turnStartPercent of the duration leaving at m_turnStartSlope, a
    // middle phase, and a last phase over m_turnEndPercent of the duration
    // arriving at m_turnEndSlope. Set by the owner before it selects mode 8.
    bool m_turnActive = false;
    float m_turnDelay = 0.0f;
    float m_turnStartSlope = 0.0f;
    float m_turnStartPercent = 0.0f;
    float m_turnEndSlope = 0.0f;
    float m_turnEndPercent = 0.0f;
    float m_turnDuration = 0.0f;

private:
    void updateLinear(float dt);
    void updateSineEaseOut(float dt);
    void updateTurn(float dt);
    // One step of the critically damped spring towards target.
    void springStep(float target, float smoothingTime, float dt);
};

// Three components chased together by a critically damped spring.
class tvSmoothedVector3
{
public:
    tvSmoothedVector3() = default;
    tvSmoothedVector3(const tvCurveFloat3& current, float smoothingTime)
        : m_current(current), m_target(current), m_smoothingTime(smoothingTime)
    {
    }

    // Advances by dt seconds; snaps to the target (at rest) once the squared
    // distance falls below 1e-4.
    void update(float dt);

    tvCurveFloat3 m_current;
    tvCurveFloat3 m_target;
    // Not positive: the value jumps to the target.
    float m_smoothingTime = 0.0f;
    tvCurveFloat3 m_velocity;
};

} // namespace CommonCore
