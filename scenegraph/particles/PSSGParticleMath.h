// PSSGParticleMath.h
// The fast sine, cosine and arctangent of the particle code: polynomial
// approximations in single precision, good to a few units in the last
// place over the whole float range after reduction, which is all a quad's
// corners and an emitter's bounds need. Callers compare with a tolerance.
#pragma once

#include <cmath>
#include <cstdint>

namespace PSSG
{
namespace PParticleMath
{
constexpr float c_pi = 3.14159265358979f;
constexpr float c_halfPi = 1.57079632679490f;

// Sine and cosine of x together: x reduced by the nearest multiple of pi/2
// (pi/2 split into two parts so the reduction stays exact), then odd and
// even polynomials on [-pi/4, pi/4] and the quadrant's swap and signs.
inline void sinCos(float x, float* sine, float* cosine)
{
    constexpr float c_twoOverPi = 0.63661977236758f;
    constexpr float c_halfPiHigh = 1.5707963f;
    constexpr float c_halfPiLow = 7.5497894e-8f;
    // Rounding by conversion is far cheaper than nearbyint; beyond the
    // range of a 32-bit integer the library rounds.
    const float scaled = x * c_twoOverPi;
    const float quadrant =
        std::fabs(scaled) < 1.0e9f ? float(int32_t(scaled + (scaled >= 0.0f ? 0.5f : -0.5f))) : std::nearbyint(scaled);
    const float y = (x - quadrant * c_halfPiHigh) - quadrant * c_halfPiLow;
    const float z = y * y;
    const float s = y + y * z * (-1.6666652e-1f + z * (8.332076e-3f + z * -1.950727e-4f));
    const float c = 1.0f + z * (-4.9999902e-1f + z * (4.1656695e-2f + z * -1.3602249e-3f));
    // The quadrant swaps and signs without branches: random angles would
    // defeat any prediction.
    const int64_t q = int64_t(quadrant) & 3;
    const bool swap = (q & 1) != 0;
    const float sv = swap ? c : s;
    const float cv = swap ? s : c;
    *sine = (q & 2) != 0 ? -sv : sv;
    *cosine = ((q + 1) & 2) != 0 ? -cv : cv;
}

inline float fastSin(float x)
{
    float s = 0.0f;
    float c = 0.0f;
    sinCos(x, &s, &c);
    return s;
}

inline float fastCos(float x)
{
    float s = 0.0f;
    float c = 0.0f;
    sinCos(x, &s, &c);
    return c;
}

// Arctangent: |x| above 1 through pi/2 - atan(1/x), then an odd polynomial
// on [-1, 1].
inline float fastAtan(float x)
{
    const bool inverted = std::fabs(x) > 1.0f;
    const float t = inverted ? 1.0f / x : x;
    const float z = t * t;
    float p = 0.0028662258f;
    p = p * z - 0.016165737f;
    p = p * z + 0.042909615f;
    p = p * z - 0.07528964f;
    p = p * z + 0.10656264f;
    p = p * z - 0.142089f;
    p = p * z + 0.19993551f;
    p = p * z - 0.33333147f;
    const float a = t + t * z * p;
    if (!inverted)
        return a;
    return (x > 0.0f ? c_halfPi : -c_halfPi) - a;
}

} // namespace PParticleMath
} // namespace PSSG
