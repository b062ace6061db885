// dnoFxLightningBolt.cpp
#include "engine/display/displaynodes/effects/dnoFxLightningBolt.h"

#include <cmath>
#include <cstring>

namespace Tarvel
{
namespace
{
// Below this squared length a vector has no direction.
constexpr float c_tinySquare = 1.1754944e-38f;
constexpr float c_pi = 3.14159265358979f;
// The hash's constants (its last one the lightning's own; the weather's
// noise differs there).
constexpr uint32_t c_hashFactor = 19379u;
constexpr uint32_t c_hashOffset = 819233u;
constexpr uint32_t c_hashBias = 881360749u;
// The second noise of a displacement reads this many cells further.
constexpr int32_t c_secondNoiseCells = 65535;

struct Vec3
{
    float x, y, z;
};

Vec3 load(const float v[3]) { return Vec3{v[0], v[1], v[2]}; }
void store(const Vec3& v, float out[3])
{
    out[0] = v.x;
    out[1] = v.y;
    out[2] = v.z;
}
Vec3 operator+(const Vec3& a, const Vec3& b) { return Vec3{a.x + b.x, a.y + b.y, a.z + b.z}; }
Vec3 operator-(const Vec3& a, const Vec3& b) { return Vec3{a.x - b.x, a.y - b.y, a.z - b.z}; }
Vec3 operator*(const Vec3& a, float s) { return Vec3{a.x * s, a.y * s, a.z * s}; }
Vec3 cross(const Vec3& a, const Vec3& b)
{
    return Vec3{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
Vec3 lerp(const Vec3& a, const Vec3& b, float t) { return a + (b - a) * t; }

// The reciprocal square root refined by two Newton steps, as the render
// side computes it. A vector without direction stays zero: a bolt along
// the z axis would otherwise fill its vertices with NaN.
Vec3 normalise(const Vec3& v)
{
    const float square = v.x * v.x + v.y * v.y + v.z * v.z;
    // The negated comparison also sends a NaN square down this branch, since every ordered
    // comparison with NaN is false.
    if (!(square > c_tinySquare))
        return Vec3{0.0f, 0.0f, 0.0f};
    float r = 1.0f / std::sqrt(square);
    r = r * (1.5f - 0.5f * square * r * r);
    r = r * (1.5f - 0.5f * square * r * r);
    return v * r;
}

const Vec3 c_zAxis{0.0f, 0.0f, 1.0f};

// The integer part of value as wrapping 32-bit arithmetic takes it: a value
// past the int32 range wraps instead of being undefined.
int32_t wrappingTruncate(float value)
{
    if (!std::isfinite(value))
        return 0;
    if (value >= -2147483648.0f && value < 2147483648.0f)
        return int32_t(value);
    // fmod is exact and keeps the sign, so the 64-bit cast cannot overflow. 3000000000.0f becomes
    // the unsigned 3000000000 and comes back as -1294967296.
    const double wrapped = std::fmod(double(value), 4294967296.0);
    return int32_t(uint32_t(int64_t(wrapped)));
}

void putU32(uint8_t* out, uint32_t value)
{
    // Shifting picks the bytes by value and not by memory order: 0x01020304 is stored as 04 03 02
    // 01 on any machine.
    out[0] = uint8_t(value);
    out[1] = uint8_t(value >> 8);
    out[2] = uint8_t(value >> 16);
    out[3] = uint8_t(value >> 24);
}
uint32_t getU32(const uint8_t* in)
{
    return uint32_t(in[0]) | uint32_t(in[1]) << 8 | uint32_t(in[2]) << 16 | uint32_t(in[3]) << 24;
}
void putFloat(uint8_t* out, float value)
{
    uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof(bits));
    putU32(out, bits);
}
float getFloat(const uint8_t* in)
{
    const uint32_t bits = getU32(in);
    float value = 0.0f;
    std::memcpy(&value, &bits, sizeof(value));
    return value;
}
} // namespace

void writeBoltConstants(const dnoBoltConstants& constants, uint8_t out[c_boltConstantsSize])
{
    putFloat(out + 0, constants.segmentLength);
    putFloat(out + 4, constants.frequency);
    putFloat(out + 8, constants.speed);
    putFloat(out + 12, constants.displacement);
    putFloat(out + 16, constants.radius);
    putU32(out + 20, uint32_t(constants.fullSize));
    // start fills bytes 24 to 35 and end bytes 36 to 47, which leaves 48 to 51 for the phase.
    // readBoltConstants() must keep the same offsets.
    for (uint32_t k = 0; k < 3; ++k)
    {
        putFloat(out + 24 + 4 * k, constants.start[k]);
        putFloat(out + 36 + 4 * k, constants.end[k]);
    }
    putFloat(out + 48, constants.phase);
}

dnoBoltConstants readBoltConstants(const uint8_t block[c_boltConstantsSize])
{
    dnoBoltConstants constants;
    constants.segmentLength = getFloat(block + 0);
    constants.frequency = getFloat(block + 4);
    constants.speed = getFloat(block + 8);
    constants.displacement = getFloat(block + 12);
    constants.radius = getFloat(block + 16);
    constants.fullSize = int32_t(getU32(block + 20));
    for (uint32_t k = 0; k < 3; ++k)
    {
        constants.start[k] = getFloat(block + 24 + 4 * k);
        constants.end[k] = getFloat(block + 36 + 4 * k);
    }
    constants.phase = getFloat(block + 48);
    return constants;
}

float lightningHash(int32_t value)
{
    // The arithmetic is unsigned because signed overflow is undefined. The top bit is masked off
    // and the other 31 are scaled about 0. For value 0, m is 0, h wraps to 3413606547, the mask
    // leaves 1266122899 and the result is about 0.179.
    const uint32_t j = uint32_t(value);
    const uint32_t m = j ^ (j << 13);
    const uint32_t h = m * (m * m * c_hashFactor + c_hashOffset) - c_hashBias;
    return float(h & 0x7FFFFFFFu) / 1073741824.0f - 1.0f;
}

float lightningNoise(int32_t argument)
{
    // The shift rounds down and the mask takes the low 16 bits, so the fraction is not negative
    // for negative arguments either: -32768 gives cell -1, fraction 0.5 and weight 0.5, the mean
    // of two hashes.
    const int32_t cell = argument >> 16;
    const float fraction = float(uint32_t(argument) & 0xFFFFu) / 65536.0f;
    const float weight = (1.0f - std::cos(fraction * c_pi)) * 0.5f;
    const int32_t nextCell = int32_t(uint32_t(cell) + 1u);
    return lightningHash(cell) * (1.0f - weight) + lightningHash(nextCell) * weight;
}

void displaceBoltPoint(float point[3], const float next[3], int32_t index, int32_t count, float phase,
                       float segmentLength, float frequency, float amplitude)
{
    const float w = float(index) * segmentLength * frequency + phase;
    const float s = count > 1 ? float(index) / float(count - 1) : 0.0f;
    // A ramp over the distance to the nearer end. With 65 points, index 6 has s = 0.09375 and an
    // envelope of about 0.47, while index 13 already exceeds 1 and is clamped.
    float envelope = 5.0f * (s < 1.0f - s ? s : 1.0f - s);
    envelope = envelope < 1.0f ? envelope : 1.0f;
    // Leaving early keeps an end point bit for bit. An index past the last one has a negative
    // envelope and stays put too; generateBolt() relies on that in its final turn.
    if (!(envelope > 0.0f))
        return;
    const Vec3 p = load(point);
    const Vec3 d = load(next) - p;
    // u and v span the plane across the direction of travel. Both are unit vectors, so the
    // distance to next does not affect how far the point moves. If d runs along z both are zero
    // and the point stays.
    const Vec3 u = normalise(cross(d, c_zAxis));
    const Vec3 v = normalise(cross(d, u));
    const uint32_t k = uint32_t(wrappingTruncate(w));
    const float scale = envelope * amplitude;
    // Factor 64 in a 16.16 argument makes one noise cell 1024 units of k: k = 512 lies halfway
    // between two hashes. The second argument is 4194240 further on, just short of 64 cells, so
    // the two axes move differently.
    const float first = lightningNoise(int32_t(64u * k));
    const float second = lightningNoise(int32_t(64u * (k + uint32_t(c_secondNoiseCells))));
    store(p + u * (first * scale) + v * (second * scale), point);
}

uint32_t boltSegmentCount(float length, float segmentLength)
{
    const float ratio = length / segmentLength;
    // A length of 10 with segments of 3 gives 3.33 and so 3 segments. Testing the range before the
    // cast matters, because casting NaN, a negative or a huge float to unsigned is undefined.
    if (!(ratio >= 1.0f))
        return 1;
    if (!(ratio < float(c_boltMaxSegments)))
        return c_boltMaxSegments;
    return uint32_t(ratio);
}

void generateBolt(const uint8_t block[c_boltConstantsSize], dnoBoltGeometry& out)
{
    const dnoBoltConstants c = readBoltConstants(block);
    const Vec3 start = load(c.start);
    const Vec3 end = load(c.end);
    const Vec3 span = end - start;
    const float square = span.x * span.x + span.y * span.y + span.z * span.z;
    // Coinciding end points get a length of 1, which keeps the later divisions and the segment
    // count finite.
    const float length = square > c_tinySquare ? std::sqrt(square) : 1.0f;
    const uint32_t n = boltSegmentCount(length, c.segmentLength);
    const uint32_t points = n + 1;

    // The control point of the path: the middle, bent once with a slower,
    // wider noise.
    float middle[3];
    store((start + end) * 0.5f, middle);
    // Index 1 of 3 gives s = 0.5 and thus a full envelope. The noise position is an eighth of the
    // one halfway along the bolt, and the amplitude is eight times as large.
    displaceBoltPoint(middle, c.end, 1, 3, c.phase / 8.0f, length / 2.0f, c.frequency / 8.0f, c.displacement * 8.0f);
    const Vec3 control = load(middle);
    // Repeated interpolation gives a quadratic Bezier curve. At t = 0.5 it weighs start, control
    // and end by 1/4, 1/2 and 1/4, so the path shows half of the control point's shift.
    auto path = [&](float t) { return lerp(lerp(start, control, t), lerp(control, end, t), t); };
    // The truncated count stretches the segments to fill the bolt: length 10 in 3 segments has a
    // step of 3.33, not the requested 3.
    const float step = length / float(n);
    auto displaced = [&](uint32_t index, const Vec3& next)
    {
        float p[3];
        store(path(float(index) / float(n)), p);
        float q[3];
        store(next, q);
        displaceBoltPoint(p, q, int32_t(index), int32_t(points), c.phase, step, c.frequency, c.displacement);
        return load(p);
    };

    for (uint32_t i = 1; i <= points; ++i)
    {
        // next serves here as a direction and is computed again as p in the following turn. In the
        // last turn it lies beyond the end, which is harmless because the end point's envelope is
        // 0.
        const Vec3 next = displaced(i, path(float(i + 1) / float(n)));
        const Vec3 p = displaced(i - 1, next);
        Vec3 side1{0.0f, 0.0f, 0.0f};
        Vec3 side2{0.0f, 0.0f, 0.0f};
        auto addSides = [&](const Vec3& d)
        {
            const Vec3 across = normalise(cross(d, c_zAxis));
            side1 = side1 + across;
            side2 = side2 + normalise(cross(d, across));
        };
        // The first point has no incoming segment and the last no outgoing one. In between, the
        // sides of both are summed so that neighbouring ribbon pieces share an edge.
        if (i < points)
            addSides(next - p);
        if (i >= 2)
            addSides(p - path(i >= 2 ? float(i - 2) / float(n) : 0.0f));
        // The sum of two unit vectors has a length between 0 and 2, so it is normalised again
        // before the radius sets the half width.
        side1 = normalise(side1) * c.radius;
        side2 = normalise(side2) * c.radius;

        const uint32_t vertex = i - 1;
        const Vec3 runs[5] = {p, p + side1, p - side1, p + side2, p - side2};
        static const float c_u[5] = {0.5f, 0.0f, 1.0f, 0.0f, 1.0f};
        const float v = length * (float(vertex) / float(n)) * 0.001f;
        for (uint32_t run = 0; run < 5; ++run)
        {
            // Vertices are grouped by run, not by point: with 5 points, run 2 at vertex 3 is
            // element 13. The index code below uses the same formula.
            store(runs[run], out.m_positions[run * points + vertex]);
            out.m_texCoords[run * points + vertex][0] = c_u[run];
            out.m_texCoords[run * points + vertex][1] = v;
        }
    }

    uint32_t* index = out.m_indices;
    auto at = [points](uint32_t run, uint32_t vertex) { return run * points + vertex; };
    for (uint32_t k = 0; k < n; ++k)
    {
        const uint32_t c0 = at(0, k);
        const uint32_t c1 = at(0, k + 1);
        // Two ribbons: run a with run a + 1, each two triangles a side.
        for (uint32_t pair = 0; pair < 2; ++pair)
        {
            const uint32_t plus = 1 + 2 * pair;
            const uint32_t minus = plus + 1;
            const uint32_t triangles[12] = {at(plus, k + 1),  c1, at(plus, k), at(plus, k),      c1,          c0, c1,
                                            at(minus, k + 1), c0, c0,          at(minus, k + 1), at(minus, k)};
            for (uint32_t t = 0; t < 12; ++t)
                *index++ = triangles[t];
        }
    }
    // With 64 segments these reach 325 and 1536, the exact sizes of the arrays. Elements beyond
    // the counts are left unwritten.
    out.m_vertexCount = 5 * points;
    out.m_indexCount = 24 * n;
}

} // namespace Tarvel
