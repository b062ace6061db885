// PSSGVertexModifiers.cpp
#include "scenegraph/modifiers/PSSGVertexModifiers.h"

#include "common/commoncore/tvStringUtil.h"
#include "scenegraph/core/PSSGRenderDataType.h"
#include "scenegraph/nodes/PSSGSkeleton.h"
#include "scenegraph/os/PSSGError.h"
#include "scenegraph/os/PSSGGenerationAllocator.h"
#include "scenegraph/shading/PSSGSkinNode.h"

#include <cstring>

namespace PSSG
{
namespace
{
// ---- Matrices ----------------------------------------------------------------

// a * b with row vectors: a is applied first.
PMatrix4 multiply(const PMatrix4& a, const PMatrix4& b)
{
    // Row i of the result is row i of a dotted with the columns of b. If a moves by x = 1 and b
    // scales by 2, row 3 of a is (1, 0, 0, 1) and comes out as (2, 0, 0, 1): the move is scaled
    // because it happened first. Swapping the arguments would leave it at 1.
    PMatrix4 result;
    for (int i = 0; i < 4; ++i)
    {
        const PVector4& row = a.m_rows[i];
        PVector4& out = result.m_rows[i];
        out.x = row.x * b.m_rows[0].x + row.y * b.m_rows[1].x + row.z * b.m_rows[2].x + row.w * b.m_rows[3].x;
        out.y = row.x * b.m_rows[0].y + row.y * b.m_rows[1].y + row.z * b.m_rows[2].y + row.w * b.m_rows[3].y;
        out.z = row.x * b.m_rows[0].z + row.y * b.m_rows[1].z + row.z * b.m_rows[2].z + row.w * b.m_rows[3].z;
        out.w = row.x * b.m_rows[0].w + row.y * b.m_rows[1].w + row.z * b.m_rows[2].w + row.w * b.m_rows[3].w;
    }
    return result;
}

// Copies a matrix into the allocator's memory as a constant block. A missing allocator and a
// failed allocation end the same way, with null and a size of 0, so size is non-zero only when a
// block is returned.
void* allocateMatrix(PGenerationAllocator* allocator, const PMatrix4& matrix, uint32_t* size)
{
    *size = 0;
    void* block = allocator != nullptr ? allocator->allocate(sizeof(PMatrix4)) : nullptr;
    if (block == nullptr)
        return nullptr;
    std::memcpy(block, &matrix, sizeof(PMatrix4));
    *size = sizeof(PMatrix4);
    return block;
}

// ---- Parameter functions -----------------------------------------------------

void* objectToClipParameters(PModifierNetworkInstance* instance, const PModifierView* view,
                             PGenerationAllocator* allocator, uint32_t* size)
{
    // Without a node the world matrix is the identity, and without a view so is the view
    // projection. The result then simply lacks that step.
    const PNode* node = PModifier::getInstanceNode(instance);
    const PMatrix4 world = node != nullptr ? node->getGlobalMatrix() : PMatrix4::identity();
    const PMatrix4 viewProjection = view != nullptr ? view->m_viewProjection : PMatrix4::identity();
    // World comes first, since vectors are rows: a position goes from object to world and then to
    // clip space through this one product.
    return allocateMatrix(allocator, multiply(world, viewProjection), size);
}

void* worldParameters(PModifierNetworkInstance* instance, const PModifierView* /*view*/,
                      PGenerationAllocator* allocator, uint32_t* size)
{
    const PNode* node = PModifier::getInstanceNode(instance);
    return allocateMatrix(allocator, node != nullptr ? node->getGlobalMatrix() : PMatrix4::identity(), size);
}

// For positions that are already in world space: the node is left out, as applying its matrix
// again would move them twice.
void* viewProjectionParameters(PModifierNetworkInstance* /*instance*/, const PModifierView* view,
                               PGenerationAllocator* allocator, uint32_t* size)
{
    return allocateMatrix(allocator, view != nullptr ? view->m_viewProjection : PMatrix4::identity(), size);
}

const PSkinNode* skinOf(PModifierNetworkInstance* instance)
{
    const PNode* node = PModifier::getInstanceNode(instance);
    // The type test has to come before the static_cast, which checks nothing itself. Any other
    // kind of node gives null, and the palette functions then return null with size 0.
    if (node == nullptr || !node->isTypeOf(&PSkinNode::s_element))
        return nullptr;
    return static_cast<const PSkinNode*>(node);
}

// Clears size itself because buildPalette, which also sets it, is not reached when the skin or the
// allocator is missing. The null block makes the process function return before it writes
// anything.
void* worldPaletteParameters(PModifierNetworkInstance* instance, const PModifierView* /*view*/,
                             PGenerationAllocator* allocator, uint32_t* size)
{
    *size = 0;
    const PSkinNode* skin = skinOf(instance);
    return skin != nullptr && allocator != nullptr ? PVertexModifiers::buildWorldPalette(*skin, *allocator, size)
                                                   : nullptr;
}

void* localPaletteParameters(PModifierNetworkInstance* instance, const PModifierView* /*view*/,
                             PGenerationAllocator* allocator, uint32_t* size)
{
    *size = 0;
    const PSkinNode* skin = skinOf(instance);
    return skin != nullptr && allocator != nullptr ? PVertexModifiers::buildLocalPalette(*skin, *allocator, size)
                                                   : nullptr;
}

// ---- Process functions -------------------------------------------------------

struct Float3
{
    // Must stay three packed floats: the read and write helpers copy sizeof(Float3) bytes, and the
    // streams are stepped by 12.
    float x, y, z;
};

// Copies bytes instead of casting the pointer, so a stream need not be aligned for floats.
inline Float3 readFloat3(const uint8_t* p)
{
    Float3 v;
    std::memcpy(&v, p, sizeof(v));
    return v;
}

inline void writeFloat3(uint8_t* p, const Float3& v) { std::memcpy(p, &v, sizeof(v)); }

// Takes the input's w as 1, so row 3 is added whole. With a move of (5, 0, 0) in row 3 and an
// otherwise identity matrix, (1, 2, 3) becomes (6, 2, 3, 1). There is no division by w; the result
// keeps it.
inline PVector4 transformPoint(const PMatrix4& m, const Float3& v)
{
    const PVector4* r = m.m_rows;
    return PVector4{
        v.x * r[0].x + v.y * r[1].x + v.z * r[2].x + r[3].x, v.x * r[0].y + v.y * r[1].y + v.z * r[2].y + r[3].y,
        v.x * r[0].z + v.y * r[1].z + v.z * r[2].z + r[3].z, v.x * r[0].w + v.y * r[1].w + v.z * r[2].w + r[3].w};
}

// Leaves row 3 out, so moving an object does not change its directions. The length is not
// normalised: a matrix that scales by 2 turns (0, 1, 0) into (0, 2, 0).
inline Float3 transformDirection(const PMatrix4& m, const Float3& v)
{
    const PVector4* r = m.m_rows;
    return Float3{v.x * r[0].x + v.y * r[1].x + v.z * r[2].x, v.x * r[0].y + v.y * r[1].y + v.z * r[2].y,
                  v.x * r[0].z + v.y * r[1].z + v.z * r[2].z};
}

// Point transforms write float4 (translation and w column included);
// direction transforms write float3 (rotation only).
template <uint32_t InputStride, bool Point>
uint64_t transform(const void* constants, uint32_t count, const void* const* inputs, void* const* outputs,
                   PModifierProcessContext* /*context*/)
{
    // Constants are null when the parameter function could not allocate them; the outputs are then
    // left unwritten.
    if (constants == nullptr)
        return 0;
    // A local copy asks no alignment of the constant block, and writes to the output cannot change
    // the matrix halfway through the loop.
    PMatrix4 m;
    std::memcpy(&m, constants, sizeof(m));
    const auto* in = static_cast<const uint8_t*>(inputs[0]);
    auto* out = static_cast<uint8_t*>(outputs[0]);
    for (uint32_t i = 0; i < count; ++i)
    {
        // With a stride of 16 the fourth float of each element is stepped over and never read. The
        // index is widened before the multiplication so that a large count does not wrap in 32
        // bits.
        const Float3 v = readFloat3(in + size_t(i) * InputStride);
        // The output stride follows the kind: 16 bytes for a point, 12 for a direction. A 12-byte
        // input must not share memory with a point output, as writing element 0 covers bytes 0 to
        // 15 and so destroys the start of element 1 at byte 12 before it is read.
        if constexpr (Point)
        {
            const PVector4 p = transformPoint(m, v);
            std::memcpy(out + size_t(i) * 16, &p, 16);
        }
        else
        {
            writeFloat3(out + size_t(i) * 12, transformDirection(m, v));
        }
    }
    return 0;
}

// The palette behind a constant block: its joint count and matrices.
struct Palette
{
    uint32_t m_count;
    // Points into the constant block and owns nothing, so the block has to outlive this view.
    const uint8_t* m_matrices;

    explicit Palette(const void* block)
    {
        const auto* bytes = static_cast<const uint8_t*>(block);
        std::memcpy(&m_count, bytes, sizeof(m_count));
        m_matrices = bytes + PVertexModifiers::c_paletteHeaderSize;
    }
    PMatrix4 at(uint32_t joint) const
    {
        // Does no range check; callers compare the joint with m_count first. The copy again asks
        // no alignment of the block.
        PMatrix4 m;
        std::memcpy(&m, m_matrices + size_t(joint) * sizeof(PMatrix4), sizeof(m));
        return m;
    }
};

// How the normal-like streams of a skinning modifier are stored.
enum class DirectionForm
{
    None,      // position only
    Float3,    // 12 bytes
    PackedUb4, // four unsigned bytes, x/y/z mapped from [0, 255] to [-1, 1], w unused
};

// The element size depends on the form: 12 bytes for floats, 4 for packed bytes. Each form other
// than Float3 is read as packed, so None must not get here; it is used only with no direction
// streams, where the call is compiled out.
inline Float3 readDirection(const uint8_t* stream, uint32_t element, DirectionForm form)
{
    if (form == DirectionForm::Float3)
        return readFloat3(stream + size_t(element) * 12);
    const uint8_t* b = stream + size_t(element) * 4;
    // Byte 0 gives -1 and 255 gives 1. No byte gives exactly 0: 127 gives about -0.004 and 128
    // about 0.004.
    constexpr float scale = 2.0f / 255.0f;
    return Float3{b[0] * scale - 1.0f, b[1] * scale - 1.0f, b[2] * scale - 1.0f};
}

// Skins count elements. Inputs: position, then directionCount direction
// streams, weights, indices; outputs: position, then the directions. The
// position blends all four influences with their weights as they stand; a
// direction takes the rotation of the first joint only. An influence whose
// joint index lies outside the palette is dropped; a direction whose first
// joint does so passes through unchanged.
template <uint32_t DirectionCount, DirectionForm Form>
uint64_t skin(const void* constants, uint32_t count, const void* const* inputs, void* const* outputs,
              PModifierProcessContext* /*context*/)
{
    if (constants == nullptr)
        return 0;
    const Palette palette(constants);
    const auto* positions = static_cast<const uint8_t*>(inputs[0]);
    // Weights and indices follow the direction streams, so their slots move with DirectionCount: 2
    // and 3 for one direction, 3 and 4 for two, 1 and 2 for none. The input definitions further
    // down must keep this order.
    const auto* weights = static_cast<const uint8_t*>(inputs[DirectionCount + 1]);
    const auto* indices = static_cast<const uint8_t*>(inputs[DirectionCount + 2]);
    for (uint32_t i = 0; i < count; ++i)
    {
        const Float3 p = readFloat3(positions + size_t(i) * 12);
        float w[4];
        std::memcpy(w, weights + size_t(i) * 16, 16);
        const uint8_t* joints = indices + size_t(i) * 4;
        // Starts at zero and is not rescaled after a dropped influence. Weights 0.5 and 0.5 with
        // one joint outside the palette give half of the other joint's position, and a vertex that
        // loses all four ends at the origin.
        Float3 sum{0, 0, 0};
        for (int k = 0; k < 4; ++k)
        {
            // The palette lookup does not check its index, so this test keeps the read inside the
            // block. With a joint count of 0 it skips all four.
            if (joints[k] >= palette.m_count)
                continue;
            // The w of the transformed point is not used, so palette matrices are expected to be
            // affine.
            const PVector4 t = transformPoint(palette.at(joints[k]), p);
            sum.x += w[k] * t.x;
            sum.y += w[k] * t.y;
            sum.z += w[k] * t.z;
        }
        writeFloat3(static_cast<uint8_t*>(outputs[0]) + size_t(i) * 12, sum);
        if constexpr (DirectionCount > 0)
        {
            // Looks at the first index only, whatever its weight. The first slot should therefore
            // hold the joint that the directions are meant to follow.
            const bool firstValid = joints[0] < palette.m_count;
            // The identity makes transformDirection return its input, so a packed direction is
            // still expanded to three floats on this path.
            const PMatrix4 first = firstValid ? palette.at(joints[0]) : PMatrix4::identity();
            for (uint32_t d = 0; d < DirectionCount; ++d)
            {
                const Float3 n = readDirection(static_cast<const uint8_t*>(inputs[d + 1]), i, Form);
                // Directions are written as 12 bytes even when read as 4. A packed input must not
                // share memory with its output: writing element 0 would overwrite elements 1 and 2
                // before they are read.
                writeFloat3(static_cast<uint8_t*>(outputs[d + 1]) + size_t(i) * 12, transformDirection(first, n));
            }
        }
    }
    return 0;
}

// ---- Stream definitions ------------------------------------------------------
// Render types that live with the registry are filled in by
// resolveRenderTypes; the public ones are known here already.

PModifierStreamDefinition s_vertexIn[] = {{&PRenderDataType::s_vertex, PDATATYPE_FLOAT3, 0}};
// The float4 type goes with the 16-byte stride of the transform used by s_screenTransform4f; the
// two must change together.
PModifierStreamDefinition s_vertex4In[] = {{&PRenderDataType::s_vertex, PDATATYPE_FLOAT4, 0}};
// Shared by the four modifiers that output clip positions. The null type is filled in by
// resolveRenderTypes, so one assignment there serves all four.
PModifierStreamDefinition s_screenOut[] = {{nullptr, PDATATYPE_FLOAT4, 0}};
PModifierStreamDefinition s_normalIn[] = {{&PRenderDataType::s_normal, PDATATYPE_FLOAT3, 0}};
PModifierStreamDefinition s_worldNormalOut[] = {{nullptr, PDATATYPE_FLOAT3, 0}};
PModifierStreamDefinition s_worldVertexIn[] = {{nullptr, PDATATYPE_FLOAT3, 0}};
// Position, direction, weights, indices: the order in which skin<1, ...> reads its inputs. The
// world and local variants share this array and differ only in palette and output types.
PModifierStreamDefinition s_skinIn[] = {{nullptr, PDATATYPE_FLOAT3, 0},
                                        {nullptr, PDATATYPE_FLOAT3, 0},
                                        {&PRenderDataType::s_skinWeights, PDATATYPE_FLOAT4, 0},
                                        {&PRenderDataType::s_skinIndices, PDATATYPE_UCHAR4, 0}};
PModifierStreamDefinition s_skinWorldOut[] = {{nullptr, PDATATYPE_FLOAT3, 0}, {nullptr, PDATATYPE_FLOAT3, 0}};
PModifierStreamDefinition s_skinLocalOut[] = {{&PRenderDataType::s_vertex, PDATATYPE_FLOAT3, 0},
                                              {&PRenderDataType::s_normal, PDATATYPE_FLOAT3, 0}};
PModifierStreamDefinition s_skinTangentIn[] = {{nullptr, PDATATYPE_FLOAT3, 0},
                                               {nullptr, PDATATYPE_FLOAT3, 0},
                                               {nullptr, PDATATYPE_FLOAT3, 0},
                                               {&PRenderDataType::s_skinWeights, PDATATYPE_FLOAT4, 0},
                                               {&PRenderDataType::s_skinIndices, PDATATYPE_UCHAR4, 0}};
// The two UCHAR4 directions match the 4-byte steps of the PackedUb4 form. Output is float3 as in
// the unpacked variant, so both use s_skinTangentOut.
PModifierStreamDefinition s_skinTangentCompIn[] = {{nullptr, PDATATYPE_FLOAT3, 0},
                                                   {nullptr, PDATATYPE_UCHAR4, 0},
                                                   {nullptr, PDATATYPE_UCHAR4, 0},
                                                   {&PRenderDataType::s_skinWeights, PDATATYPE_FLOAT4, 0},
                                                   {&PRenderDataType::s_skinIndices, PDATATYPE_UCHAR4, 0}};
PModifierStreamDefinition s_skinTangentOut[] = {{&PRenderDataType::s_vertex, PDATATYPE_FLOAT3, 0},
                                                {&PRenderDataType::s_normal, PDATATYPE_FLOAT3, 0},
                                                {&PRenderDataType::s_tangent, PDATATYPE_FLOAT3, 0}};
PModifierStreamDefinition s_skinVertexIn[] = {{nullptr, PDATATYPE_FLOAT3, 0},
                                              {&PRenderDataType::s_skinWeights, PDATATYPE_FLOAT4, 0},
                                              {&PRenderDataType::s_skinIndices, PDATATYPE_UCHAR4, 0}};
PModifierStreamDefinition s_worldVertexOut[] = {{nullptr, PDATATYPE_FLOAT3, 0}};
PModifierStreamDefinition s_vertexOut[] = {{&PRenderDataType::s_vertex, PDATATYPE_FLOAT3, 0}};
PModifierStreamDefinition s_skinnableVertexIn[] = {{nullptr, PDATATYPE_FLOAT3, 0}};

// In each definition here the two numbers after the process function equal the lengths of the
// input and output arrays. Adding a stream means changing the array, its count and the template
// arguments together.
PModifier s_screenTransform("ScreenTransform", objectToClipParameters, transform<12, true>, 1, 1, s_vertexIn,
                            s_screenOut, 0, nullptr, nullptr, 0);
PModifier s_screenTransform4f("ScreenTransform4f", objectToClipParameters, transform<16, true>, 1, 1, s_vertex4In,
                              s_screenOut, 0, nullptr, nullptr, 0);
PModifier s_objectToWorldNormals("objectToWorldNormals", worldParameters, transform<12, false>, 1, 1, s_normalIn,
                                 s_worldNormalOut, 0, nullptr, nullptr, 0);
PModifier s_worldScreenTransform("WorldScreenTransform", viewProjectionParameters, transform<12, true>, 1, 1,
                                 s_worldVertexIn, s_screenOut, 0, nullptr, nullptr, 0);
// World palette and world output types belong together: the joints' global matrices already carry
// the vertices into world space, so the skin node's own matrix is not applied.
PModifier s_skin("Skin", worldPaletteParameters, skin<1, DirectionForm::Float3>, 4, 2, s_skinIn, s_skinWorldOut, 0,
                 nullptr, nullptr, 0);
PModifier s_skinLocal("SkinLocal", localPaletteParameters, skin<1, DirectionForm::Float3>, 4, 2, s_skinIn,
                      s_skinLocalOut, 0, nullptr, nullptr, 0);
PModifier s_skinLocalTangent("SkinLocalTangent", localPaletteParameters, skin<2, DirectionForm::Float3>, 5, 3,
                             s_skinTangentIn, s_skinTangentOut, 0, nullptr, nullptr, 0);
PModifier s_skinLocalTangentComp("SkinLocalTangentComp", localPaletteParameters, skin<2, DirectionForm::PackedUb4>, 5,
                                 3, s_skinTangentCompIn, s_skinTangentOut, 0, nullptr, nullptr, 0);
PModifier s_skinVertex("SkinVertex", worldPaletteParameters, skin<0, DirectionForm::None>, 3, 1, s_skinVertexIn,
                       s_worldVertexOut, 0, nullptr, nullptr, 0);
PModifier s_skinVertexLocal("SkinVertexLocal", localPaletteParameters, skin<0, DirectionForm::None>, 3, 1,
                            s_skinVertexIn, s_vertexOut, 0, nullptr, nullptr, 0);
// Does no skinning: it runs the same functions as ScreenTransform and differs only in the render
// type of its input.
PModifier s_skinToScreenTransform("SkinToScreenTransform", objectToClipParameters, transform<12, true>, 1, 1,
                                  s_skinnableVertexIn, s_screenOut, 0, nullptr, nullptr, 0);

// The index in this table is the position taken by get(), so reordering entries changes what each
// position returns. The length must agree with c_count: a missing entry would leave a null at the
// end, and an extra one would not compile.
PModifier* const s_order[PVertexModifiers::c_count] = {
    &s_screenTransform,
    &s_screenTransform4f,
    &s_objectToWorldNormals,
    &s_worldScreenTransform,
    &s_skin,
    &s_skinLocal,
    &s_skinLocalTangent,
    &s_skinLocalTangentComp,
    &s_skinVertex,
    &s_skinVertexLocal,
    &s_skinToScreenTransform,
};

// Linear search by name in which the first match wins. Empty slots are skipped, and an unknown
// name gives null.
const PRenderDataType* builtInType(const char* name)
{
    for (uint32_t i = 0; i < PRenderDataType::c_builtInCount; ++i)
    {
        const PRenderDataType* type = PRenderDataType::getBuiltIn(i);
        if (type != nullptr && CommonCore::tvStringUtil::isEqual(type->getName(), name))
            return type;
    }
    return nullptr;
}

// The palette block: header (joint count), then one matrix per joint, each
// made by matrixOf(joint).
template <typename MatrixOf>
void* buildPalette(const PSkinNode& skin, PGenerationAllocator& allocator, uint32_t* size, MatrixOf matrixOf)
{
    *size = 0;
    const uint32_t count = skin.getJointCount();
    // The count is widened before multiplying. Three joints need the header plus 3 * 64 = 192
    // bytes.
    const size_t bytes = PVertexModifiers::c_paletteHeaderSize + size_t(count) * sizeof(PMatrix4);
    auto* block = static_cast<uint8_t*>(allocator.allocate(bytes));
    if (block == nullptr)
        return nullptr;
    // Clears the whole header before the count goes in at its start, so the remaining header bytes
    // are zero and not leftover memory. Palette reads the same layout back.
    std::memset(block, 0, PVertexModifiers::c_paletteHeaderSize);
    std::memcpy(block, &count, sizeof(count));
    const PSkeleton* skeleton = skin.getSkeleton();
    for (uint32_t i = 0; i < count; ++i)
    {
        // Without a skeleton, or without an inverse bind matrix for this joint, the joint matrix
        // is stored as it is.
        const PMatrix4* inverseBind = skeleton != nullptr ? skeleton->getInverseBindMatrix(i) : nullptr;
        const PMatrix4 joint = matrixOf(i);
        // The inverse bind matrix goes first: it carries a vertex from the bind pose into the
        // joint's space, and the joint matrix then places it. For a joint bound at x = 5 and now
        // at x = 7, a vertex at x = 6 becomes 1 and then 8, so it moves along by 2.
        const PMatrix4 m = inverseBind != nullptr ? multiply(*inverseBind, joint) : joint;
        std::memcpy(block + PVertexModifiers::c_paletteHeaderSize + size_t(i) * sizeof(PMatrix4), &m, sizeof(m));
    }
    *size = static_cast<uint32_t>(bytes);
    return block;
}
} // namespace

namespace PVertexModifiers
{
PModifier* get(uint32_t position) { return position < c_count ? s_order[position] : nullptr; }

const PRenderDataType* findBuiltInRenderType(const char* name) { return builtInType(name); }

// Fills the types that are null in the definitions above; until it has run they stay null. Running
// it again stores the lookup results anew, and a name that is not found stores null.
void resolveRenderTypes()
{
    const PRenderDataType* screenVertex = builtInType("ScreenVertex");
    const PRenderDataType* worldVertex = builtInType("WorldVertex");
    const PRenderDataType* worldNormal = builtInType("WorldNormal");
    const PRenderDataType* skinnableVertex = builtInType("SkinnableVertex");
    const PRenderDataType* skinnableNormal = builtInType("SkinnableNormal");
    const PRenderDataType* skinnableTangent = builtInType("SkinnableTangent");

    s_screenOut[0].m_renderType = screenVertex;
    s_worldNormalOut[0].m_renderType = worldNormal;
    s_worldVertexIn[0].m_renderType = worldVertex;
    s_worldVertexOut[0].m_renderType = worldVertex;
    s_skinWorldOut[0].m_renderType = worldVertex;
    s_skinWorldOut[1].m_renderType = worldNormal;
    s_skinnableVertexIn[0].m_renderType = skinnableVertex;
    s_skinVertexIn[0].m_renderType = skinnableVertex;
    // These three arrays share only their first two slots. Slot 2 is a tangent in the tangent
    // variants but the weights in s_skinIn, so it is set separately below.
    for (PModifierStreamDefinition* streams : {s_skinIn, s_skinTangentIn, s_skinTangentCompIn})
    {
        streams[0].m_renderType = skinnableVertex;
        streams[1].m_renderType = skinnableNormal;
    }
    s_skinTangentIn[2].m_renderType = skinnableTangent;
    s_skinTangentCompIn[2].m_renderType = skinnableTangent;
}

// Reads each joint's global matrix at the time of the call, so the palette does not follow joints
// that move later. A missing joint counts as the identity, which leaves only its inverse bind
// matrix.
void* buildWorldPalette(const PSkinNode& skin, PGenerationAllocator& allocator, uint32_t* size)
{
    return buildPalette(skin, allocator, size,
                        [&skin](uint32_t i)
                        {
                            const PJointNode* joint = skin.getJoint(i);
                            return joint != nullptr ? joint->getGlobalMatrix() : PMatrix4::identity();
                        });
}

void* buildLocalPalette(const PSkinNode& skin, PGenerationAllocator& allocator, uint32_t* size)
{
    // The array is indexed by joint, so it must hold at least getJointCount() matrices. Without
    // one, every joint counts as the identity.
    const PMatrix4* matrices = skin.getCurrentMatrices();
    return buildPalette(skin, allocator, size,
                        [matrices](uint32_t i) { return matrices != nullptr ? matrices[i] : PMatrix4::identity(); });
}

// Reports as an error what the skinning loop would only skip. It stops at the first bad index and
// tests all four of a vertex, even those whose weight may be zero, as it does not see the weights.
// With 20 joints, index 19 passes and 20 fails. A count of 0 succeeds without reading indices.
PResult checkJointIndices(const uint8_t* indices, uint32_t count, uint32_t jointCount)
{
    for (uint32_t i = 0; i < count; ++i)
    {
        for (uint32_t k = 0; k < 4; ++k)
        {
            const uint32_t joint = indices[size_t(i) * 4 + k];
            if (joint >= jointCount)
            {
                PError::setLastError("Skin joint index %u of vertex %u is not below the joint count %u", joint, i,
                                     jointCount);
                return PE_RESULT_CORRUPT_DATA_SOURCE;
            }
        }
    }
    return PE_RESULT_NO_ERROR;
}
} // namespace PVertexModifiers

} // namespace PSSG
