// winpInputCalibration.h
// Stick and vibration calibration of game controllers, by controller type:
// for each stick axis the two dead-zone values (below the inner one the
// stick reads 0, beyond the outer one it reads full), and the factors that
// scale the left and right motors. Sticks of different makes rest and wear
// differently, so each type has its own record; the values are constants of
// the engine.
#pragma once

#include <cstdint>

namespace Tarvel
{
// Controller types.
constexpr int32_t WINP_CONTROLLER_GENERIC = 0;
constexpr int32_t WINP_CONTROLLER_XBOX360 = 1;
constexpr int32_t WINP_CONTROLLER_XBOXONE = 2;
constexpr int32_t WINP_CONTROLLER_PS3 = 3;
constexpr int32_t WINP_CONTROLLER_PS4 = 4;
constexpr int32_t WINP_CONTROLLER_TYPE_COUNT = 5;

// Stick axes of a calibration.
enum winpECalibrationAxis : int32_t
{
    WINP_CALIBRATION_LEFT_X = 0,
    WINP_CALIBRATION_LEFT_Y,
    WINP_CALIBRATION_RIGHT_X,
    WINP_CALIBRATION_RIGHT_Y,
    WINP_CALIBRATION_AXIS_COUNT,
};

struct winpInputCalibration
{
    // Per stick axis: inner and outer dead-zone values (0 <= inner < outer <= 1).
    float m_deadZones[WINP_CALIBRATION_AXIS_COUNT][2];
    float m_leftVibration;
    float m_rightVibration;

    // The calibration of a controller type; the generic one for an unknown
    // type.
    static const winpInputCalibration& s_forType(int32_t controllerType);
    // The dead-zone shaping: 0 up to inner, full (with the value's sign)
    // from outer on, linear between; inner >= outer gives the value's sign
    // beyond inner.
    static float s_shape(float value, float inner, float outer);
};

} // namespace Tarvel
