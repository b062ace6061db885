// PSSGParticleModifiers.cpp
#include "scenegraph/particles/PSSGParticleModifiers.h"

#include "scenegraph/core/PSSGElement.h"
#include "scenegraph/core/PSSGRenderDataType.h"
#include "scenegraph/os/PSSGGenerationAllocator.h"
#include "scenegraph/particles/PSSGParticleMath.h"
#include "scenegraph/particles/PSSGParticleSystem.h"
#include "scenegraph/renderdata/PSSGRenderIndexSource.h"

#include <cmath>
#include <cstring>

namespace PSSG
{
// Supplies the modifiers that turn particle streams into drawable data, plus the settings object
// that steers the quad one. For quads, quadParameters looks up the settings on the emitter node
// and has makeQuadConstants flatten them with the camera into a constant block. quadPacketSizes
// gives the upper bound for the output, and quadProcess then expands the live particles from that
// block and packs them without gaps. The two quaternion modifiers need no constants: they turn
// element i of the input into element i of the output. The stream tables, the counts given to the
// modifiers and the indices used in the process functions must agree.
PElement PParticleRotateQuadPreprocessSettings::s_element("PParticleRotateQuadPreprocessSettings",
                                                          &PObject::s_create<PParticleRotateQuadPreprocessSettings>,
                                                          &PObject::s_element, nullptr, 0, 0);

PParticleRotateQuadPreprocessSettings::PParticleRotateQuadPreprocessSettings(PDatabase* database, const char* name)
    : PObject(database, name)
{
}

const PElement* PParticleRotateQuadPreprocessSettings::getElement() const { return &s_element; }

// A null type matches nothing; otherwise the registered element decides.
bool PParticleRotateQuadPreprocessSettings::isTypeOf(const PElement* type) const
{
    return type != nullptr && s_element.isTypeOf(type);
}

namespace
{
using PParticleMath::sinCos;

// A corner lies at 45 degrees and at s times the square root of 2 from the centre. At angle 0 this
// makes both components exactly s, so the size is half an edge: s = 3 gives a quad 6 wide.
constexpr float c_sqrt2 = 1.41421356f;
constexpr float c_quarterPi = 0.78539816f;

struct Vec3
{
    float x;
    float y;
    float z;
};

Vec3 operator+(Vec3 a, Vec3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
Vec3 operator-(Vec3 a, Vec3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Vec3 operator*(Vec3 a, float s) { return {a.x * s, a.y * s, a.z * s}; }
Vec3 cross(Vec3 a, Vec3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
// A zero vector stays zero.
Vec3 normalize(Vec3 v)
{
    // The vector (3, 0, 4) has length 5 and becomes (0.6, 0, 0.8). The test before the division
    // keeps a resting particle or a camera exactly at the particle from producing NaN.
    const float length = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    return length > 0.0f ? v * (1.0f / length) : Vec3{0.0f, 0.0f, 0.0f};
}
Vec3 xyz(const PVector4& v) { return {v.x, v.y, v.z}; }
PVector4 vector4(Vec3 v, float w) { return {v.x, v.y, v.z, w}; }
// load3 and store3 work on tightly packed triples, so element i of a FLOAT3 stream starts at 3 *
// i.
Vec3 load3(const float* p) { return {p[0], p[1], p[2]}; }
void store3(float* p, Vec3 v) { p[0] = v.x, p[1] = v.y, p[2] = v.z; }
// v times the rotation part of m (rows 0 to 2).
Vec3 rotate(Vec3 v, const PMatrix4& m)
{
    // Row-vector convention: v multiplies from the left. The translation row is left out, so this
    // suits directions and not points. Any scale in the rows carries over to the result.
    return xyz(m.m_rows[0]) * v.x + xyz(m.m_rows[1]) * v.y + xyz(m.m_rows[2]) * v.z;
}
float clamp01(float v) { return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v); }

// ---- "particleRotatedQuadExplode" -----------------------------------------------

enum QuadInput : uint32_t
{
    c_position,
    c_angle,
    c_size,
    c_lifetime,
    c_animationSpeed,
    c_velocity,
    c_quadInputCount
};

// The order must follow QuadInput, since quadProcess picks its inputs by those enumerators. The
// formats set the strides there: size and lifetime are pairs, read at 2 * i.
PModifierStreamDefinition s_quadInputs[c_quadInputCount] = {
    {&PParticleSystem::s_particlePosition, PDATATYPE_FLOAT3, 0},
    {&PParticleSystem::s_particleScreenSpaceAngle, PDATATYPE_FLOAT, 0},
    {&PParticleSystem::s_particleSize, PDATATYPE_FLOAT2, 0},
    {&PParticleSystem::s_particleLifetime, PDATATYPE_FLOAT2, 0},
    {&PParticleSystem::s_textureAnimSpeed, PDATATYPE_FLOAT, 0},
    {&PParticleSystem::s_particleVelocity, PDATATYPE_FLOAT3, 0},
};
// A packet modifier lists its index stream last among its outputs.
PModifierStreamDefinition s_quadOutputs[] = {
    {&PParticleSystem::s_particleQuadPosition, PDATATYPE_FLOAT3, 0},
    {&PParticleSystem::s_particleQuadTexture0, PDATATYPE_FLOAT3, 0},
    {&PParticleSystem::s_particleQuadTexture1, PDATATYPE_FLOAT3, 0},
    {&PRenderDataType::s_vertexIndex, PDATATYPE_UINT, 0},
};
// Vertex streams before the index stream. The same number is therefore the position of the index
// stream, both in quadProcess and in the definition of s_quadModifier.
constexpr uint32_t c_quadVertexOutputCount = 3;
constexpr uint32_t c_quadOutputCount = c_quadVertexOutputCount + 1;

// Builds the constant block for one instance. The size is reported even when allocation fails and
// null is returned; quadProcess writes nothing when it gets a null block. A node without settings,
// or no node at all, falls back to the defaults of makeQuadConstants.
void* quadParameters(PModifierNetworkInstance* instance, const PModifierView* view, PGenerationAllocator* allocator,
                     uint32_t* size)
{
    *size = sizeof(PParticleQuadConstants);
    void* block = allocator != nullptr ? allocator->allocate(sizeof(PParticleQuadConstants)) : nullptr;
    if (block == nullptr)
        return nullptr;
    const PNode* node = PModifier::getInstanceNode(instance);
    const auto* settings = node != nullptr ? static_cast<const PParticleRotateQuadPreprocessSettings*>(
                                                 node->getUserData(&PParticleRotateQuadPreprocessSettings::s_element))
                                           : nullptr;
    const PParticleQuadConstants constants =
        PParticleModifiers::makeQuadConstants(node, view != nullptr ? *view : PModifierView{}, settings);
    std::memcpy(block, &constants, sizeof(constants));
    return block;
}

// Sizes the packet for the worst case, in which no particle is dead: 10 particles reserve 40
// vertices and 60 indices. quadProcess skips the dead ones and returns the counts really used.
PResult quadPacketSizes(PModifierNetworkInstance*, const void* const*, const uint32_t* inputSizes,
                        PModifierPacketSizes* result)
{
    if (inputSizes == nullptr || result == nullptr)
        return PE_RESULT_NULL_POINTER_ARGUMENT;
    result->m_outputElementCount = inputSizes[0] * 4;
    result->m_outputIndexCount = inputSizes[0] * 6;
    result->m_scratchBytes = 0;
    return PE_RESULT_NO_ERROR;
}

// The u, v, w of the four corners for frame f (of 1 / z each) with w.
// Written element by element: building the corners on the stack and
// copying them stalls on the stores.
void writeCorners(float* texture, float left, float right, float w)
{
    // The corner order must match the vertices stored by quadProcess: right and left at v = 0,
    // then left and right at v = 1. A change in one place without the other would mirror or twist
    // the texture.
    texture[0] = right, texture[1] = 0.0f, texture[2] = w;
    texture[3] = left, texture[4] = 0.0f, texture[5] = w;
    texture[6] = left, texture[7] = 1.0f, texture[8] = w;
    texture[9] = right, texture[10] = 1.0f, texture[11] = w;
}

void writeFrame(float* texture, uint32_t frame, float z, float w)
{
    // With 4 frames z is 0.25, so frame 2 covers u from 0.5 to 0.75.
    const float u0 = float(frame) * z;
    writeCorners(texture, u0, u0 + z, w);
}

// Expands the live particles of a batch into four vertices and six indices each. Reads go by i and
// writes by written, so dead particles leave no holes in the output. A missing block or stream
// table yields 0, meaning no vertices and no indices.
uint64_t quadProcess(const void* constantBlock, uint32_t count, const void* const* inputs, void* const* outputs,
                     PModifierProcessContext* context)
{
    if (constantBlock == nullptr || inputs == nullptr || outputs == nullptr)
        return 0;
    const auto& c = *static_cast<const PParticleQuadConstants*>(constantBlock);
    const auto* positions = static_cast<const float*>(inputs[c_position]);
    const auto* angles = static_cast<const float*>(inputs[c_angle]);
    const auto* sizes = static_cast<const float*>(inputs[c_size]);
    const auto* lifetimes = static_cast<const float*>(inputs[c_lifetime]);
    const auto* speeds = static_cast<const float*>(inputs[c_animationSpeed]);
    const auto* velocities = static_cast<const float*>(inputs[c_velocity]);
    auto* vertices = static_cast<float*>(outputs[0]);
    auto* texture0 = static_cast<float*>(outputs[1]);
    auto* texture1 = static_cast<float*>(outputs[2]);
    auto* indices = static_cast<uint32_t*>(outputs[c_quadVertexOutputCount]);

    // The flag travels in bit 31 of the seed and is stripped from it below, so that it can't
    // influence the choice of frame.
    const bool alignToVelocity = (c.m_seed & PParticleRotateQuadPreprocessSettings::c_velocityAlignmentBit) != 0;
    const uint32_t frames = c.m_frameCount > 1 ? uint32_t(c.m_frameCount) : 1u;
    const float framesF = float(frames);
    const float z = 1.0f / framesF;
    const uint32_t seed = c.m_seed & ~PParticleRotateQuadPreprocessSettings::c_velocityAlignmentBit;
    const Vec3 right = xyz(c.m_right);
    const Vec3 up = xyz(c.m_up);
    const Vec3 camera = xyz(c.m_cameraPosition);
    // Local copies: the outputs could alias the constant block for all the
    // compiler knows, which would reload every constant after each store.
    const float sizeIn = c.m_sizeInFraction;
    const float sizeOut = c.m_sizeOutFraction;
    const float ratioBirth = c.m_ratioAtBirth;
    const float ratioDeath = c.m_ratioAtDeath;
    const float viewOffset = c.m_viewOffset;
    // Indices count from the first element given by the context, not from the start of this
    // batch's output, so several batches can share one vertex stream.
    uint32_t base = context != nullptr ? context->m_firstElement : 0;
    uint32_t written = 0;

    for (uint32_t i = 0; i < count; ++i)
    {
        const float remaining = lifetimes[2 * i];
        const float total = lifetimes[2 * i + 1];
        // Written as a negation so that a NaN lifetime is skipped as well as an expired one.
        if (!(remaining > 0.0f))
            continue;
        // The share of life left: 1 at birth, 0 at death. Growing in therefore uses 1 - t and
        // shrinking out uses t.
        const float t = total > 0.0f ? remaining / total : 0.0f;
        float s = sizes[2 * i];
        // With a fraction of 0.25 and t = 0.9, a tenth of the life has passed and the size is 0.1
        // / 0.25 = 0.4 of the full one. If both fractions are set and their phases overlap, the
        // two factors multiply.
        if (sizeIn > 0.0f)
            s = std::fmin(s, clamp01((1.0f - t) / sizeIn) * s);
        if (sizeOut > 0.0f)
            s = std::fmin(s, clamp01(t / sizeOut) * s);
        // Height-to-width ratio, running linearly from the birth value at t = 1 to the death value
        // at t = 0. It scales only the part of a corner along u.
        const float k = ratioDeath + (ratioBirth - ratioDeath) * t;
        const Vec3 position = load3(positions + 3 * i);
        // The shift is a fixed distance and isn't limited by the camera: a particle 3 units away
        // with an offset of 5 ends up 2 units beyond it.
        const Vec3 centre = viewOffset != 0.0f ? position + normalize(camera - position) * viewOffset : position;
        float sine = 0.0f;
        float cosine = 0.0f;
        // The added quarter turn makes angle 0 an upright quad, with its first corner at plus
        // right and plus up.
        sinCos(angles[i] + c_quarterPi, &sine, &cosine);
        const float a = sine * s * c_sqrt2;
        const float b = cosine * s * c_sqrt2;
        Vec3 r = right;
        Vec3 u = up;
        if (alignToVelocity)
        {
            // Here right holds the camera's third axis, so the cross product gives a side vector
            // perpendicular to both the motion and that axis. A velocity of zero makes both
            // vectors zero and the quad shrinks to its centre; motion parallel to that axis leaves
            // a quad without width.
            Vec3 velocity = load3(velocities + 3 * i);
            if (c.m_worldSpace == 0)
                velocity = rotate(velocity, c.m_matrix);
            u = normalize(velocity);
            r = normalize(cross(u, right));
        }
        // w and sv are the offsets of two neighbouring corners; the opposite corners are their
        // negatives. At angle 0 and ratio 1 they are (s, s) and (-s, s) in right and up, so the
        // vertices run upper right, upper left, lower left, lower right.
        const Vec3 w = r * b + u * (a * k);
        const Vec3 sv = u * (b * k) - r * a;
        float* v = vertices + 12 * size_t(written);
        store3(v, centre + w);
        store3(v + 3, centre + sv);
        store3(v + 6, centre - w);
        store3(v + 9, centre - sv);

        float* t0 = texture0 + 12 * size_t(written);
        float* t1 = texture1 + 12 * size_t(written);
        const float speed = speeds[i];
        if (speed != 0.0f)
        {
            // At speed 1 a whole life runs through frames - 1 frames per second of age. With a
            // single frame the product is 0 and the animation stays on frame 0.
            const float elapsed = (total - remaining) * speed * (framesF - 1.0f);
            // The inner fmod keeps the sign of its argument, so adding framesF and reducing again
            // brings negative speeds into range: with 4 frames, -0.5 becomes 3.5. That selects
            // frame 3, then frame 0 as its successor, with a blend of 0.5.
            const float y = std::fmod(std::fmod(elapsed, framesF) + framesF, framesF);
            const uint32_t f = uint32_t(std::floor(y)) % frames;
            writeFrame(t0, f, z, t);
            writeFrame(t1, (f + 1) % frames, z, std::fmod(y, 1.0f));
        }
        else
        {
            // Without animation the particle keeps a still frame, picked by seed and position in
            // the batch: seed 5, i = 2 and 4 frames give frame 3. The 64-bit sum avoids a wrap
            // that would break the sequence. The second texture set is zeroed, so its blend weight
            // is 0.
            if (frames <= 1)
                writeCorners(t0, 0.0f, 1.0f, t);
            else
                writeFrame(t0, uint32_t((uint64_t(seed) + i) % frames), z, t);
            for (uint32_t k = 0; k < 12; ++k)
                t1[k] = 0.0f;
        }

        uint32_t* quad = indices + 6 * size_t(written);
        // Two triangles with the same winding, sharing the diagonal between corners 0 and 2.
        quad[0] = base, quad[1] = base + 1, quad[2] = base + 2;
        quad[3] = base + 3, quad[4] = base, quad[5] = base + 2;
        base += 4;
        ++written;
    }
    // Both counts are packed into one value, vertices in the low 32 bits and indices in the high
    // 32: three live particles return 12 and 18.
    const uint64_t vertexCount = uint64_t(written) * 4;
    const uint64_t indexCount = uint64_t(written) * 6;
    return vertexCount | (indexCount << 32);
}

// ---- The quaternion expanders -------------------------------------------------

PModifierStreamDefinition s_quaternionInputs[] = {
    {&PParticleSystem::s_particleLocalSpaceQuat, PDATATYPE_FLOAT4, 0},
    {&PParticleSystem::s_particlePosition, PDATATYPE_FLOAT3, 0},
    {&PParticleSystem::s_particleLifetime, PDATATYPE_FLOAT, 0},
};
PModifierStreamDefinition s_expandOutputs[] = {
    {&PParticleSystem::s_particleLocalSpaceMatRight, PDATATYPE_FLOAT4, 0},
    {&PParticleSystem::s_particleLocalSpaceMatUp, PDATATYPE_FLOAT4, 0},
    {&PParticleSystem::s_particleLocalSpaceMatAt, PDATATYPE_FLOAT4, 0},
    {&PParticleSystem::s_particleLocalSpaceMatPos, PDATATYPE_FLOAT4, 0},
};
// Three streams suffice because the position goes into the w components of the rows.
PModifierStreamDefinition s_transposeOutputs[] = {
    {&PParticleSystem::s_particleLocalSpaceTransposedMat1, PDATATYPE_FLOAT4, 0},
    {&PParticleSystem::s_particleLocalSpaceTransposedMat2, PDATATYPE_FLOAT4, 0},
    {&PParticleSystem::s_particleLocalSpaceTransposedMat3, PDATATYPE_FLOAT4, 0},
};

// The rotation rows of a quaternion, normalised first (a zero quaternion
// stands for no rotation).
void rotationRows(const float* q, Vec3 rows[3])
{
    // The length is divided out, so (0, 0, 2, 2) gives the same rotation as its unit form. Zero
    // length keeps the preset identity and avoids a division by zero.
    const float lengthSquared = q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3];
    float x = 0.0f, y = 0.0f, z = 0.0f, w = 1.0f;
    if (lengthSquared > 0.0f)
    {
        // Two Newton steps refine the reciprocal square root.
        float r = 1.0f / std::sqrt(lengthSquared);
        r = r * 0.5f * (3.0f - lengthSquared * r * r);
        r = r * 0.5f * (3.0f - lengthSquared * r * r);
        x = q[0] * r, y = q[1] * r, z = q[2] * r, w = q[3] * r;
    }
    // The rows are the images of the x, y and z axes, for row vectors. A quarter turn about z,
    // with z and w both about 0.7071, gives (0, 1, 0), (-1, 0, 0) and (0, 0, 1).
    rows[0] = {1.0f - 2.0f * (y * y + z * z), 2.0f * (x * y + w * z), 2.0f * (x * z - w * y)};
    rows[1] = {2.0f * (x * y - w * z), 1.0f - 2.0f * (x * x + z * z), 2.0f * (y * z + w * x)};
    rows[2] = {2.0f * (x * z + w * y), 2.0f * (y * z - w * x), 1.0f - 2.0f * (x * x + y * y)};
}

void store4(float* p, const PVector4& v) { p[0] = v.x, p[1] = v.y, p[2] = v.z, p[3] = v.w; }

// Writes one transform per particle, dead ones included, so that output i stays paired with input
// i. A dead particle gets zero axes but keeps its position, which collapses its instance to a
// point.
uint64_t expandProcess(const void*, uint32_t count, const void* const* inputs, void* const* outputs,
                       PModifierProcessContext*)
{
    const auto* quaternions = static_cast<const float*>(inputs[0]);
    const auto* positions = static_cast<const float*>(inputs[1]);
    const auto* lifetimes = static_cast<const float*>(inputs[2]);
    for (uint32_t i = 0; i < count; ++i)
    {
        Vec3 rows[3] = {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}};
        if (lifetimes[i] > 0.0f)
            rotationRows(quaternions + 4 * i, rows);
        for (uint32_t k = 0; k < 3; ++k)
            store4(static_cast<float*>(outputs[k]) + 4 * i, vector4(rows[k], 0.0f));
        store4(static_cast<float*>(outputs[3]) + 4 * i, vector4(load3(positions + 3 * i), 1.0f));
    }
    return 0;
}

// Writes the same transform as expandProcess, but transposed into three rows. Dead particles keep
// their slot here too, but have the position zeroed along with the axes.
uint64_t transposeProcess(const void*, uint32_t count, const void* const* inputs, void* const* outputs,
                          PModifierProcessContext*)
{
    const auto* quaternions = static_cast<const float*>(inputs[0]);
    const auto* positions = static_cast<const float*>(inputs[1]);
    const auto* lifetimes = static_cast<const float*>(inputs[2]);
    for (uint32_t i = 0; i < count; ++i)
    {
        float* out[3] = {static_cast<float*>(outputs[0]) + 4 * i, static_cast<float*>(outputs[1]) + 4 * i,
                         static_cast<float*>(outputs[2]) + 4 * i};
        if (!(lifetimes[i] > 0.0f))
        {
            for (float* row : out)
                std::memset(row, 0, 4 * sizeof(float));
            continue;
        }
        Vec3 rows[3];
        rotationRows(quaternions + 4 * i, rows);
        const Vec3 p = load3(positions + 3 * i);
        // Each output row takes one component of the three axes, then that component of the
        // position. A quarter turn about z at (5, 6, 7) gives (0, -1, 0, 5), (1, 0, 0, 6) and (0,
        // 0, 1, 7).
        store4(out[0], {rows[0].x, rows[1].x, rows[2].x, p.x});
        store4(out[1], {rows[0].y, rows[1].y, rows[2].y, p.y});
        store4(out[2], {rows[0].z, rows[1].z, rows[2].z, p.z});
    }
    return 0;
}

PModifier s_quadModifier("particleRotatedQuadExplode", &quadParameters, &quadProcess, c_quadInputCount,
                         c_quadOutputCount, s_quadInputs, s_quadOutputs, &s_quadOutputs[c_quadVertexOutputCount], 0,
                         nullptr, nullptr, &quadPacketSizes, PE_PRIMITIVE_TRIANGLES, 0, 0);
// Both quaternion modifiers share one input table. The literal counts must be kept equal to the
// lengths of the tables.
PModifier s_expandModifier("particleQuaternionExpand", nullptr, &expandProcess, 3, 4, s_quaternionInputs,
                           s_expandOutputs, 0, nullptr, nullptr, 0);
PModifier s_transposeModifier("particleQuaternionExpandTranspose", nullptr, &transposeProcess, 3, 3, s_quaternionInputs,
                              s_transposeOutputs, 0, nullptr, nullptr, 0);

// Raising c_count without adding an entry here would leave a null pointer at the end, which get
// would then return.
PModifier* const c_order[PParticleModifiers::c_count] = {&s_quadModifier, &s_expandModifier, &s_transposeModifier};
} // namespace

namespace PParticleModifiers
{
PModifier* get(uint32_t position) { return position < c_count ? c_order[position] : nullptr; }

PParticleQuadConstants makeQuadConstants(const PNode* node, const PModifierView& view,
                                         const PParticleRotateQuadPreprocessSettings* settings)
{
    const PMatrix4 world = node != nullptr ? node->getGlobalMatrix() : PMatrix4::identity();
    const PMatrix4 inverse = PMatrix4::affineInverse(world);
    const PMatrix4& local = node != nullptr ? node->getLocalMatrix() : PMatrix4::identity();
    // The camera axes are turned into the node's space but not normalised again, so a node scaled
    // by 2 halves their length.
    const Vec3 cameraRight = rotate(xyz(view.m_camera.m_rows[0]), inverse);
    const Vec3 cameraUp = rotate(xyz(view.m_camera.m_rows[1]), inverse);
    const PVector4 eye = inverse.transformPoint(view.m_eye);

    PParticleQuadConstants c;
    // Clearing the block matters beyond the padding: the seed is only built up with OR below, and
    // the view offset isn't set at all when there are no settings.
    std::memset(static_cast<void*>(&c), 0, sizeof(c));
    c.m_cameraPosition = PVector4{eye.x, eye.y, eye.z, 1.0f};
    c.m_frameCount = 1;
    c.m_sizeInFraction = -1.0f;
    c.m_sizeOutFraction = -1.0f;
    c.m_ratioAtBirth = 1.0f;
    c.m_ratioAtDeath = 1.0f;
    c.m_worldSpace = 1;
    c.m_matrix = PMatrix4::identity();
    Vec3 right = cameraRight;
    Vec3 up = cameraUp;
    if (settings != nullptr)
    {
        const Vec3 row0 = xyz(local.m_rows[0]);
        const Vec3 row1 = xyz(local.m_rows[1]);
        const Vec3 row2 = xyz(local.m_rows[2]);
        switch (settings->m_alignment)
        {
        // The three axis cases take both directions from the local matrix, which fixes the quad's
        // plane whatever the camera does.
        case PPARTICLE_ALIGN_AXE_Z:
            right = row0, up = row1;
            break;
        case PPARTICLE_ALIGN_VELOCITY:
            // The forward axis stays in world space, as the velocities it is
            // crossed with.
            right = xyz(view.m_camera.m_rows[2]);
            c.m_seed |= PParticleRotateQuadPreprocessSettings::c_velocityAlignmentBit;
            break;
        case PPARTICLE_ALIGN_AXE_X:
            right = row1, up = row2;
            break;
        case PPARTICLE_ALIGN_AXE_Y:
            right = row0, up = row2;
            break;
        // The constrained cases replace one direction and leave the other one to the camera.
        case PPARTICLE_ALIGN_CONSTRAIN_AXE_X:
            right = row0;
            break;
        case PPARTICLE_ALIGN_CONSTRAIN_AXE_Y:
            right = row1;
            break;
        case PPARTICLE_ALIGN_CONSTRAIN_AXE_Z:
            up = row2;
            break;
        // Screen alignment and unknown values keep both camera axes.
        default:
            break;
        }
        // At least 1, since the frame width is derived by dividing by this count.
        c.m_frameCount = settings->m_frameCount > 1 ? settings->m_frameCount : 1;
        c.m_sizeInFraction = settings->m_sizeInFraction;
        c.m_sizeOutFraction = settings->m_sizeOutFraction;
        c.m_viewOffset = settings->m_viewOffset;
        c.m_ratioAtBirth = settings->m_ratioAtBirth;
        c.m_ratioAtDeath = settings->m_ratioAtDeath;
        // Bit 31 is masked out so that a negative seed can't switch on velocity alignment: -1
        // becomes 0x7FFFFFFF. The OR keeps the flag that the switch may have set.
        c.m_seed |= uint32_t(settings->m_seed) & ~PParticleRotateQuadPreprocessSettings::c_velocityAlignmentBit;
        c.m_worldSpace = settings->m_worldSpace;
        c.m_matrix = settings->m_matrix;
    }
    c.m_right = vector4(right, 0.0f);
    c.m_up = vector4(up, 0.0f);
    return c;
}
} // namespace PParticleModifiers

} // namespace PSSG
