// dnoFxLightningBolt.h
// The geometry of a lightning bolt, made afresh every frame from a 52-byte
// constant block per bolt: a quadratic path between the two end points,
// bent by a hashed value noise whose envelope is 0 at both ends (the end
// points never move), drawn as four ribbons that meet at the centre line.
// Pure functions, callable from any thread; nothing here allocates.
#pragma once

#include "common/commoncore/tvExport.h"

#include <cstdint>

namespace Tarvel
{
// The per-bolt constants in the order of the block.
struct dnoBoltConstants
{
    float segmentLength = 0.0f;
    float frequency = 0.0f;
    float speed = 0.0f;
    float displacement = 0.0f;
    float radius = 0.0f;
    int32_t fullSize = 0;
    float start[3] = {};
    float end[3] = {};
    // (seed + lightning clock) x speed.
    float phase = 0.0f;
};

// The block's size in bytes, and the bolt's limits: at most 64 segments,
// so 65 points of five vertices and 24 indices a segment.
constexpr uint32_t c_boltConstantsSize = 52;
constexpr uint32_t c_boltMaxSegments = 64;
constexpr uint32_t c_boltMaxVertices = 5 * (c_boltMaxSegments + 1);
constexpr uint32_t c_boltMaxIndices = 24 * c_boltMaxSegments;

// The three streams of one bolt: "Vertex" (float3), "ST" (float2),
// "VertexIndex" (uint), with the counts written.
struct dnoBoltGeometry
{
    float m_positions[c_boltMaxVertices][3];
    float m_texCoords[c_boltMaxVertices][2];
    uint32_t m_indices[c_boltMaxIndices];
    uint32_t m_vertexCount = 0;
    uint32_t m_indexCount = 0;
};

// Little-endian, whatever the machine's order: the block is data that the
// render side reads as stored.
TV_EXPORT void writeBoltConstants(const dnoBoltConstants& constants, uint8_t out[c_boltConstantsSize]);
TV_EXPORT dnoBoltConstants readBoltConstants(const uint8_t block[c_boltConstantsSize]);

// The integer hash behind the noise, in [-1, 1): every product and the
// subtraction wrap in 32 bits.
TV_EXPORT float lightningHash(int32_t value);
// Value noise over a 16.16 fixed-point argument: the hashes of the two
// integers around it blended by a cosine weight; noise(65536 k) is hash(k).
TV_EXPORT float lightningNoise(int32_t argument);
// Moves point (three floats) across the direction to next by the noise at
// index of count points along a run with phase, segment length, frequency
// and amplitude; the envelope is 0 at the first and the last index and 1
// from a fifth of the way in.
TV_EXPORT void displaceBoltPoint(float point[3], const float next[3], int32_t index, int32_t count, float phase,
                                 float segmentLength, float frequency, float amplitude);
// The segment count of a bolt of that length: length / segmentLength
// truncated, within 1..64 (a ratio that is not a number gives 1, an
// infinite one 64).
TV_EXPORT uint32_t boltSegmentCount(float length, float segmentLength);
// Fills out from the constants of block: 5 (n + 1) vertices, 24 n indices.
TV_EXPORT void generateBolt(const uint8_t block[c_boltConstantsSize], dnoBoltGeometry& out);

} // namespace Tarvel
