// PSSGDX11ConstantContents.cpp
#include "scenegraph/dx11/PSSGDX11ConstantContents.h"

#include "scenegraph/dx11/PSSGDX11CommandList.h"
#include "scenegraph/dx11/PSSGDX11ConstantBuffer.h"
#include "scenegraph/dx11/PSSGDX11PassProgram.h"
#include "scenegraph/nodes/PSSGCamera.h"
#include "scenegraph/nodes/PSSGSkeleton.h"
#include "scenegraph/os/PSSGError.h"
#include "scenegraph/shading/PSSGMaterial.h"
#include "scenegraph/shading/PSSGRenderInstance.h"
#include "scenegraph/shading/PSSGRenderNode.h"
#include "scenegraph/shading/PSSGShaderDefinitions.h"
#include "scenegraph/shading/PSSGShaderGroupPass.h"
#include "scenegraph/shading/PSSGShaderInstance.h"
#include "scenegraph/shading/PSSGShaderPass.h"
#include "scenegraph/shading/PSSGSkinNode.h"

#include <cmath>
#include <cstring>
#include <utility>

namespace PSSG
{
namespace
{
// Turns scene state into the bytes of the constant buffers that a draw binds. The set functions
// find the buffer in the draw context or pass program, run the matching fill and bind the result
// to shader stages. Engine, material and object fills lock the buffer, map it through the command
// list, write and unmap. The dynamic fill writes the pool's CPU copy and then uploads it, while
// the instancing fill writes into the buffer it is handed and neither maps nor uploads. Object,
// dynamic and instancing fills share writeObjectParameters, which takes its values from
// computeObjectValue and writePalette.
constexpr uint32_t c_registerBytes = 16;
constexpr uint32_t c_engineConstantBytes = c_engineConstantRegisters * c_registerBytes;
constexpr uint32_t c_matrixBytes = sizeof(PMatrix4);
constexpr uint32_t c_paletteBytes = c_paletteJointCount * c_paletteEntryBytes;
// Six planes of four floats.
constexpr uint32_t c_frustumBytes = 6 * c_registerBytes;

// Maps the projection's depth range -1..1 to the device's 0..1.
const PMatrix4 c_depthToDevice = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 0.5f, 0}, {0, 0, 0.5f, 1}}};

// Colours without alpha; getSubmeshDebugColour adds c_submeshAlpha and wraps the material index
// over the twelve rows.
const float c_submeshColours[12][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 0.5f, 0}, {0, 1, 0.5f}, {0.5f, 0, 1},
                                       {1, 1, 0}, {0, 1, 1}, {1, 0, 1}, {0.5f, 1, 0}, {0, 0.5f, 1}, {1, 0, 0.5f}};
constexpr float c_submeshAlpha = 0.8f;
constexpr uint32_t c_levelColourCount = 5;
// The last row doubles as the fallback of getLevelColour: level 4, levels past the table and -1
// for no level all give it. A new level colour therefore has to go in before the last row.
const float c_levelColours[c_levelColourCount][4] = {
    {1, 0, 0, 0.35f}, {1, 1, 0, 0.35f}, {0, 1, 0, 0.35f}, {0, 0, 1, 0.35f}, {1, 0, 1, 0.65f}};

// Indexed directly by the kind number, so the order must match the constant buffer kinds.
const char* const c_kindNames[] = {"CbEngine", "CbMaterial", "CbObject", "CbDynamicParameters", "CbInstancing"};

// ---- Register writes -----------------------------------------------------------

void putVector(uint8_t* registers, uint32_t index, const PVector4& value)
{
    // index counts registers of 16 bytes, not bytes: register 44 starts at byte 704. Nothing here
    // checks the buffer's size, so callers must have done it.
    std::memcpy(registers + index * c_registerBytes, &value, sizeof(value));
}

void putFloats(uint8_t* registers, uint32_t index, float x, float y, float z, float w)
{
    putVector(registers, index, PVector4{x, y, z, w});
}

void putMatrix(uint8_t* registers, uint32_t index, const PMatrix4& value)
{
    // A matrix takes four registers in a row; one written at 44 covers 44 to 47, and the next free
    // register is 48.
    std::memcpy(registers + index * c_registerBytes, &value, sizeof(value));
}

// The full inverse of a 4 x 4 matrix (a projection is not affine), by
// Gauss-Jordan elimination with partial pivoting; the identity for a
// singular one, which has none.
PMatrix4 invert(const PMatrix4& matrix)
{
    // The left half starts as the matrix and the right half as the identity. The row operations
    // that turn the left half into the identity turn the right half into the inverse.
    float a[4][8];
    // The matrix is read as sixteen consecutive floats, so the layout of PMatrix4 must stay four
    // packed rows of x, y, z, w.
    const float* m = &matrix.m_rows[0].x;
    for (int32_t r = 0; r < 4; ++r)
        for (int32_t c = 0; c < 8; ++c)
            a[r][c] = c < 4 ? m[r * 4 + c] : (c - 4 == r ? 1.0f : 0.0f);
    for (int32_t column = 0; column < 4; ++column)
    {
        // The largest remaining entry of the column becomes the pivot. This keeps rounding errors
        // down and copes with a zero on the diagonal of an invertible matrix, where dividing by
        // the diagonal entry would fail.
        int32_t pivot = column;
        for (int32_t r = column + 1; r < 4; ++r)
            if (std::fabs(a[r][column]) > std::fabs(a[pivot][column]))
                pivot = r;
        // If even the largest candidate is zero, the column depends on the others and there is no
        // inverse. The test is for exactly zero, so a nearly singular matrix is still inverted,
        // with large values. A pivot that is infinite or not a number also ends in the identity.
        if (a[pivot][column] == 0.0f || !std::isfinite(a[pivot][column]))
            return PMatrix4::identity();
        if (pivot != column)
            for (int32_t c = 0; c < 8; ++c)
                std::swap(a[pivot][c], a[column][c]);
        // Taken before the loop, because the loop overwrites a[column][column] with its first
        // relevant step.
        const float scale = 1.0f / a[column][column];
        for (int32_t c = 0; c < 8; ++c)
            a[column][c] *= scale;
        for (int32_t r = 0; r < 4; ++r)
        {
            // Copied out for the same reason: the subtraction below changes a[r][column] itself.
            // The pivot row is skipped, as it would otherwise subtract itself to zero.
            const float factor = a[r][column];
            if (r == column || factor == 0.0f)
                continue;
            for (int32_t c = 0; c < 8; ++c)
                a[r][c] -= factor * a[column][c];
        }
    }
    PMatrix4 result;
    float* out = &result.m_rows[0].x;
    for (int32_t r = 0; r < 4; ++r)
        for (int32_t c = 0; c < 4; ++c)
            out[r * 4 + c] = a[r][c + 4];
    return result;
}

// The registers of one view record: view, projection to device depth, the
// view-projection of sub-view 0 and its inverse, camera, depth range and
// the camera's position and third axis.
struct ViewRegisters
{
    // Each field holds the first register of its item. Matrices take four registers, while depth
    // range, position and axis take one.
    uint32_t m_view;
    uint32_t m_projection;
    uint32_t m_subView0;
    uint32_t m_camera;
    uint32_t m_inverse;
    uint32_t m_depthRange;
    uint32_t m_position;
    uint32_t m_axis;
};
// The values follow the field order of ViewRegisters, not register order. Sub-view matrices start
// at 8 and the camera matrix sits at 44, which leaves 36 registers, room for nine sub-views.
constexpr ViewRegisters c_firstView = {0, 4, 8, 44, 48, 52, 53, 54};
// Packed directly behind the first view, which ends at 54, with a single sub-view matrix at 63 to
// 66. Moving any entry must keep clear of the engine record, which starts at 84.
constexpr ViewRegisters c_secondView = {55, 59, 63, 67, 71, 75, 76, 77};
constexpr uint32_t c_secondSubView1 = 78; // then its two extra vectors at 82 and 83

// Writes the part of the layout that both views have in common; at decides which view's registers
// are hit. Further sub-views are left to fillEngineConstants.
void writeViewRegisters(uint8_t* registers, const PViewData& view, const ViewRegisters& at)
{
    putMatrix(registers, at.m_view, view.m_view);
    // Points are row vectors, so the depth step is multiplied on the right, after the projection.
    // It makes z into 0.5z + 0.5w: with w = 1, -1 becomes 0 and 1 stays 1. The sub-view matrices
    // below are written as stored, without this step.
    putMatrix(registers, at.m_projection, multiplyMatrices(view.m_projection, c_depthToDevice));
    putMatrix(registers, at.m_subView0, view.m_subViews[0].m_viewProjection);
    putMatrix(registers, at.m_camera, view.m_camera);
    // The inverse belongs to the matrix just written at m_subView0, so the two undo each other in
    // the shader. If that matrix is singular, the identity is written instead.
    putMatrix(registers, at.m_inverse, invert(view.m_subViews[0].m_viewProjection));
    float range[4];
    makeDepthRangeConstants(view.m_near, view.m_far, range);
    putFloats(registers, at.m_depthRange, range[0], range[1], range[2], range[3]);
    putVector(registers, at.m_position, view.m_camera.m_rows[3]);
    putVector(registers, at.m_axis, view.m_camera.m_rows[2]);
}

// Covers registers 84 to 100 without a gap. That matters because the buffer was mapped with
// discard, so a register that is not written has undefined contents. Register 100 is the highest
// one used, so the block needs at least 101 registers, or 1616 bytes.
void writeEngineRecord(uint8_t* registers, const PEngineConstants& record, const PRenderRect& viewport)
{
    putVector(registers, 84, record.m_register84[0]);
    putVector(registers, 85, record.m_register84[1]);
    putFloats(registers, 86, float(viewport.m_x), float(viewport.m_y), float(viewport.m_width),
              float(viewport.m_height));
    for (uint32_t i = 0; i < 3; ++i)
        putVector(registers, 87 + i, record.m_register87[i]);
    uint8_t* r90 = registers + 90 * c_registerBytes;
    std::memcpy(r90, record.m_register90, sizeof(record.m_register90));
    // The integer is copied bit for bit into the last four bytes of the register, not converted to
    // float, so a shader has to read that component as an integer.
    std::memcpy(r90 + 12, &record.m_register90Int, 4);
    for (uint32_t i = 0; i < 5; ++i)
        putVector(registers, 91 + i, record.m_register91[i]);
    uint8_t* r96 = registers + 96 * c_registerBytes;
    std::memcpy(r96, record.m_register96, sizeof(record.m_register96));
    // Here the integer sits in the third component, at bytes 8 to 11, and m_register96Last follows
    // in the fourth.
    std::memcpy(r96 + 8, &record.m_register96Int, 4);
    std::memcpy(r96 + 12, &record.m_register96Last, 4);
    // The flag is passed as a sign, 1 or -1, rather than as 1 or 0.
    putFloats(registers, 97, record.m_flag ? 1.0f : -1.0f, 0.0f, 0.0f, 0.0f);
    putVector(registers, 98, record.m_register98[0]);
    putVector(registers, 99, record.m_register98[1]);
    // The first component is the square of m_size: a size of 3 is written as 9.
    putFloats(registers, 100, record.m_size * record.m_size, record.m_last.x, record.m_last.y, record.m_last.z);
}

// ---- Slots ---------------------------------------------------------------------

// True when bytes at offset lie inside a buffer of size; otherwise the
// parameter is reported.
bool slotFits(const PShaderParameterDefinition& parameter, uint64_t offset, uint64_t bytes, uint32_t size)
{
    // The sum is made in 64 bits. In 32 bits, an offset of 4294967280 plus 64 bytes would wrap to
    // 48 and pass. A value that ends exactly at the buffer's end fits: offset 192 with 64 bytes in
    // a 256-byte buffer.
    if (offset + bytes <= size)
        return true;
    PError::setLastError("Shader parameter \"%s\" (%s) at byte %llu with %llu bytes does not fit its %u-byte "
                         "constant buffer",
                         parameter.getName().c_str(), getParameterKindName(parameter.getKind()),
                         static_cast<unsigned long long>(offset), static_cast<unsigned long long>(bytes), size);
    return false;
}

uint32_t smaller(uint32_t a, uint32_t b) { return a < b ? a : b; }

// The world matrix instance index of instance is drawn with.
PMatrix4 worldMatrixOf(const PNode& node, const PRenderInstance& instance, uint32_t index, bool multi,
                       const PNodeRenderState& state)
{
    // A render instance that is not a multi instance has one matrix, that of its node, and index
    // plays no part.
    if (!multi)
        return node.getGlobalMatrix();
    // With row vectors the left matrix acts first: a vertex goes through the instance's own matrix
    // and then through the node's global matrix.
    return multiplyMatrices(state.getInstanceMatrix(instance, index), node.getGlobalMatrix());
}

// The sub-view the context draws, or null (reported) when its view has none
// of that number.
const PSubViewRecord* currentSubView(const PDrawContext& context)
{
    // Both failures are reported here, so callers can simply pass the failure on.
    if (context.m_view == nullptr)
    {
        PError::setLastError("A per-object constant needs a view and the draw has none");
        return nullptr;
    }
    const PViewData& view = context.m_view->m_first;
    // The index must be below the usable count: with 4 usable sub-views, 0 to 3 are accepted. The
    // lookup uses the first view of the record; the second one is never consulted.
    if (context.m_shadowSplitIndex >= view.getUsableSubViewCount())
    {
        PError::setLastError("Sub-view %u is drawn but the view has %u usable sub-views", context.m_shadowSplitIndex,
                             view.getUsableSubViewCount());
        return nullptr;
    }
    return &view.m_subViews[context.m_shadowSplitIndex];
}

// The six planes (left, right, bottom, top, near, far) of a clip matrix,
// each normalised by the length of its normal: inside is where a point,
// times the plane, is positive.
void extractPlanes(const PMatrix4& clip, float out[24])
{
    // A row vector times the matrix gives clip x as the dot product with column 0, clip y with
    // column 1 and so on. Plane equations are therefore built from columns, although the matrix is
    // stored by rows.
    auto column = [&clip](int32_t c, float v[4])
    {
        for (int32_t r = 0; r < 4; ++r)
        {
            const PVector4& row = clip.m_rows[r];
            v[r] = c == 0 ? row.x : c == 1 ? row.y : c == 2 ? row.z : row.w;
        }
    };
    float x[4], y[4], z[4], w[4];
    column(0, x);
    column(1, y);
    column(2, z);
    column(3, w);
    const float* axes[3] = {x, y, z};
    for (int32_t plane = 0; plane < 6; ++plane)
    {
        // Planes come in pairs per axis, w + axis for the even one and w - axis for the odd one.
        // Plane 3 has axis 1 and sign -1, so it is w - y, the top. The near plane is w + z, which
        // expects a clip depth from -w to w, not from 0 to w.
        const float* axis = axes[plane / 2];
        const float sign = (plane & 1) == 0 ? 1.0f : -1.0f;
        float* p = out + plane * 4;
        for (int32_t i = 0; i < 4; ++i)
            p[i] = w[i] + sign * axis[i];
        // The length is that of the normal alone, but all four components are divided by it, so
        // that the plane itself stays where it is. A plane (0, 3, 4, 10) has length 5 and becomes
        // (0, 0.6, 0.8, 2). A zero normal is left undivided.
        const float length = std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]);
        if (length > 0.0f)
        {
            for (int32_t i = 0; i < 4; ++i)
                p[i] /= length;
        }
    }
}

// Writes the palette of skin into out (room bytes): one transposed 4 x 3
// matrix per joint, at most as many as the room holds. The last entry of
// the full palette is cleared first when it lies within the room.
void writePalette(uint8_t* out, uint32_t room, const PSkinNode& skin, bool previous)
{
    // The clearing has to come before the joint loop: a skin that uses the full joint count writes
    // its own matrix into this entry afterwards.
    const uint32_t last = c_paletteJointCount - 1;
    if ((last + 1) * c_paletteEntryBytes <= room)
        std::memset(out + last * c_paletteEntryBytes, 0, c_paletteEntryBytes);
    const PMatrix4* joints = previous ? skin.getPreviousMatrices() : skin.getCurrentMatrices();
    if (joints == nullptr)
        return;
    const PSkeleton* skeleton = skin.getSkeleton();
    // The count is the least of the skin's joints, the palette's limit and the whole entries that
    // fit. An entry is twelve floats, 48 bytes, so a room of 200 bytes takes 4 joints and the last
    // 8 bytes stay untouched.
    const uint32_t count = smaller(smaller(skin.getJointCount(), c_paletteJointCount), room / c_paletteEntryBytes);
    for (uint32_t j = 0; j < count; ++j)
    {
        // The inverse bind matrix acts first and takes a vertex from the bind pose into the
        // joint's space; the joint matrix then moves it to the current pose. Without a skeleton or
        // without a matrix for this joint, the joint matrix is used alone.
        const PMatrix4* inverseBind = skeleton != nullptr ? skeleton->getInverseBindMatrix(j) : nullptr;
        const PMatrix4 m = inverseBind != nullptr ? multiplyMatrices(*inverseBind, joints[j]) : joints[j];
        // Row c of the entry is column c of the affine matrix.
        const float entry[12] = {m.m_rows[0].x, m.m_rows[1].x, m.m_rows[2].x, m.m_rows[3].x,
                                 m.m_rows[0].y, m.m_rows[1].y, m.m_rows[2].y, m.m_rows[3].y,
                                 m.m_rows[0].z, m.m_rows[1].z, m.m_rows[2].z, m.m_rows[3].z};
        std::memcpy(out + j * c_paletteEntryBytes, entry, sizeof(entry));
    }
}

// The first level-of-detail level met from node upwards; -1 when none.
int32_t levelAbove(const PNode* node, const PNodeRenderState& state)
{
    // The search begins with the node itself, so a node that has its own level wins over its
    // parents. A null node gives -1 at once.
    for (; node != nullptr; node = node->getParent())
    {
        const int32_t level = state.getLevelOfDetail(*node);
        if (level >= 0)
            return level;
    }
    return -1;
}

// What one per-object parameter writes: the value and its natural size.
struct ObjectValue
{
    // Sized for the largest value, the six planes with 96 bytes; a matrix takes 64. set copies
    // without a check, so a kind with a larger value needs this array enlarged first.
    alignas(16) uint8_t m_bytes[c_frustumBytes];
    // The value's own size, which writeObjectParameters cuts down to the slot's size before
    // copying.
    uint32_t m_size = 0;

    void set(const void* data, uint32_t size)
    {
        std::memcpy(m_bytes, data, size);
        m_size = size;
    }
    void setMatrix(const PMatrix4& matrix) { set(&matrix, c_matrixBytes); }
    // Fills a whole register: the integer comes first and the other three are zero.
    void setInt4(int32_t first)
    {
        const int32_t values[4] = {first, 0, 0, 0};
        set(values, sizeof(values));
    }
};

// Skip leaves the slot unwritten and the fill goes on with the next parameter. Fail ends the fill
// of this object, and the code that returns it has already reported the reason.
enum class ValueOutcome
{
    Write,
    Skip,
    Fail,
};

// The value of a non-palette kind for the object, or Skip / Fail.
ValueOutcome computeObjectValue(uint8_t kind, PDrawContext& context, const PRenderInstance& instance,
                                uint32_t instanceIndex, ObjectValue& value)
{
    const PNodeRenderState& state = context.getNodeState();
    const PVisibleRenderNode* node = instance.getRenderNode();
    const bool multi = instance.isTypeOf(&PRenderStreamMultiInstance::s_element);
    // These kinds dereference node in the switch below without another test. Kinds not listed here
    // must cope with a null node themselves, as the matrix and plane case does by skipping. A new
    // kind that reads the node belongs in this list or needs its own test.
    const bool needsNode =
        kind == PSHADERPARAM_MATRIX || kind == PSHADERPARAM_MATRIX_INV || kind == PSHADERPARAM_PREVIOUS_FRAME_MATRIX;
    if (node == nullptr && needsNode)
    {
        PError::setLastError("Render instance \"%s\" has no node for its %s constant",
                             instance.getName() != nullptr ? instance.getName() : "", getParameterKindName(kind));
        return ValueOutcome::Fail;
    }
    switch (kind)
    {
    case PSHADERPARAM_MATRIX:
        value.setMatrix(worldMatrixOf(*node, instance, instanceIndex, multi, state));
        return ValueOutcome::Write;
    case PSHADERPARAM_MATRIX_INV:
        // World matrices are affine: the inverse keeps the last column
        // (0, 0, 0, 1), as the instancing shaders expect.
        value.setMatrix(PMatrix4::affineInverse(worldMatrixOf(*node, instance, instanceIndex, multi, state)));
        return ValueOutcome::Write;
    case PSHADERPARAM_MATRIX_MVP:
    case PSHADERPARAM_FRUSTUM_PLANES_LOCAL_SPACE:
    {
        if (node == nullptr)
            return ValueOutcome::Skip;
        // Needed by both kinds: one uses the sub-view's view-projection, the other its culling
        // matrix. A draw without a view fails here, whereas a missing node was merely skipped.
        const PSubViewRecord* subView = currentSubView(context);
        if (subView == nullptr)
            return ValueOutcome::Fail;
        const PMatrix4 world = worldMatrixOf(*node, instance, instanceIndex, multi, state);
        if (kind == PSHADERPARAM_MATRIX_MVP)
        {
            value.setMatrix(multiplyMatrices(world, subView->m_viewProjection));
            return ValueOutcome::Write;
        }
        // The planes of world x culling are those of the culling volume
        // seen from the object's own space.
        float planes[24];
        extractPlanes(multiplyMatrices(world, subView->m_culling), planes);
        value.set(planes, c_frustumBytes);
        return ValueOutcome::Write;
    }
    case PSHADERPARAM_SUBMESH_DEBUG_COLOR:
    {
        // Stays zero in every component, alpha included, when the instance has no shader or the
        // shader has no material.
        float colour[4] = {0.0f, 0.0f, 0.0f, 0.0f};
        PShaderInstance* shader = instance.getShader();
        PMaterial* material = shader != nullptr ? shader->getMaterial() : nullptr;
        if (material != nullptr)
            getSubmeshDebugColour(material->getIndex(), colour);
        value.set(colour, sizeof(colour));
        return ValueOutcome::Write;
    }
    case PSHADERPARAM_LOD:
    {
        const float lod = instance.getScale();
        value.set(&lod, sizeof(lod));
        return ValueOutcome::Write;
    }
    case PSHADERPARAM_RANDOM:
    {
        // Keeps the low 16 bits of the draw id and folds their two bytes together, so the same id
        // gives the same number. For 0x1234 this is 0x12 xor 0x34 = 0x26, which is 38, and 38 /
        // 255 is about 0.149. The result lies between 0 and 1, both included.
        const uint32_t v = uint16_t(instance.getDrawId(instanceIndex));
        const float random = float(((v >> 8) ^ v) & 255u) / 255.0f;
        value.set(&random, sizeof(random));
        return ValueOutcome::Write;
    }
    case PSHADERPARAM_SHADOW_SPLIT_INDEX:
    {
        const int32_t index = int32_t(context.m_shadowSplitIndex);
        value.set(&index, sizeof(index));
        return ValueOutcome::Write;
    }
    case PSHADERPARAM_SHADOW_SPLIT_MASK:
    {
        // A level of a level-of-detail node takes its split from the node
        // that switches between the levels.
        const PNode* from = node;
        // Just the direct parent is looked at, unlike levelAbove, which climbs the whole chain.
        if (node != nullptr && node->getParent() != nullptr && state.getLevelOfDetail(*node->getParent()) >= 0)
            from = node->getParent();
        // An instance without a node gets 0 rather than an error.
        value.setInt4(from != nullptr ? int32_t(splitLevelOfNode(*from, state)) : 0);
        return ValueOutcome::Write;
    }
    case PSHADERPARAM_LOD_COLORATION:
    {
        float colour[4];
        // node may be null here; levelAbove then answers -1 and the fallback colour is written.
        getLevelColour(levelAbove(node, state), colour);
        value.set(colour, sizeof(colour));
        return ValueOutcome::Write;
    }
    case PSHADERPARAM_PREVIOUS_FRAME_MATRIX:
        value.setMatrix(state.getPreviousWorldMatrix(*node));
        return ValueOutcome::Write;
    // A kind without a case writes nothing and is not an error.
    default:
        return ValueOutcome::Skip;
    }
}

// The skinning kinds: the palette within the slot.
bool writeSkinningParameter(const PShaderParameterDefinition& parameter, uint8_t* base, uint64_t offset,
                            uint32_t bufferSize, const PRenderInstance& instance)
{
    const PVisibleRenderNode* node = instance.getRenderNode();
    const bool multi = instance.isTypeOf(&PRenderStreamMultiInstance::s_element);
    // The type test is what makes the cast to PSkinNode below valid. Multi instances are refused
    // even on a skin node, because the palette belongs to the node and not to one of its
    // instances.
    if (node == nullptr || !node->isTypeOf(&PSkinNode::s_element) || multi)
    {
        PError::setLastError("Render instance \"%s\" asks for a skinning palette but is %s",
                             instance.getName() != nullptr ? instance.getName() : "",
                             multi ? "a multi instance" : "not held by a skin node");
        return false;
    }
    // A slot larger than a full palette is cut to the palette's size, so just the part that can be
    // written has to fit the buffer. A smaller slot limits the number of joints instead.
    const uint32_t room = smaller(parameter.getSlotSize(), c_paletteBytes);
    if (!slotFits(parameter, offset, room, bufferSize))
        return false;
    writePalette(base + offset, room, *static_cast<const PSkinNode*>(node),
                 parameter.getKind() == PSHADERPARAM_PREVIOUS_FRAME_MATRIX_SKINNING);
    return true;
}

// Depends on the order of the kind values: everything from the first to the last named kind counts
// as per-object. The skinning kinds must lie in that range too, since writeObjectParameters
// applies this test before it looks for them.
bool isObjectKind(uint8_t kind) { return kind >= PSHADERPARAM_MATRIX && kind <= PSHADERPARAM_PREVIOUS_FRAME_MATRIX; }

bool isSkinningKind(uint8_t kind)
{
    return kind == PSHADERPARAM_MATRIX_SKINNING || kind == PSHADERPARAM_PREVIOUS_FRAME_MATRIX_SKINNING;
}

// Gives null for a null pointer and for a buffer of another class, such as a pool. The set
// functions turn that into a false result.
PDX11ConstantBuffer* asSingleBuffer(PConstantBuffer* buffer) { return dynamic_cast<PDX11ConstantBuffer*>(buffer); }

void bindToUsingStages(PDrawContext& context, PDX11ConstantBuffer* buffer,
                       const PShaderConstantBufferDefinition& layout)
{
    // Binds just where the layout is used, so the other stages keep whatever they had bound.
    for (uint32_t stage = 0; stage < PDX11_STAGE_COUNT; ++stage)
    {
        if (layout.m_usedBy[stage])
            context.m_list->bindConstantBuffer(PDX11ShaderStage(stage), buffer);
    }
}
} // namespace

// ---- Draw context --------------------------------------------------------------

PDrawContext::PDrawContext(PDX11CommandList* list)
    : m_list(list), m_engineConstants(list != nullptr ? list->getEngineConstants() : nullptr),
      m_dynamicConstants(list != nullptr ? list->getDynamicParameterConstants() : nullptr)
{
}

// ---- Names and colours ---------------------------------------------------------

const char* getConstantBufferKindName(uint32_t kind)
{
    return kind < sizeof(c_kindNames) / sizeof(c_kindNames[0]) ? c_kindNames[kind] : "unknown";
}

uint32_t getConstantBufferKind(const PShaderConstantBufferDefinition& layout)
{
    // A structured layout counts as instancing whatever its bind id says; for the others the bind
    // id is itself the kind number.
    return layout.m_isStructured ? uint32_t(PCONSTANTBUFFER_INSTANCING) : uint32_t(layout.m_bindId);
}

void getSubmeshDebugColour(int32_t materialIndex, float out[4])
{
    const uint32_t count = sizeof(c_submeshColours) / sizeof(c_submeshColours[0]);
    // The remainder of a negative number is negative in C++, so the count is added before a second
    // remainder. Index -1 gives -1 + 12 = 11, and 14 gives 2 + 12 = 14, which comes back to 2.
    const uint32_t index = uint32_t(materialIndex % int32_t(count) + int32_t(count)) % count;
    out[0] = c_submeshColours[index][0];
    out[1] = c_submeshColours[index][1];
    out[2] = c_submeshColours[index][2];
    out[3] = c_submeshAlpha;
}

void getLevelColour(int32_t level, float out[4])
{
    const uint32_t index =
        level >= 0 && uint32_t(level) < c_levelColourCount ? uint32_t(level) : c_levelColourCount - 1;
    std::memcpy(out, c_levelColours[index], sizeof(c_levelColours[index]));
}

// ---- Fills ---------------------------------------------------------------------

bool fillEngineConstants(PDX11ConstantBuffer* buffer, PDX11CommandList& list, const PViewRecord* view)
{
    // No engine buffer means there is nothing to fill and counts as success, whereas the material
    // and object fills report false for a null buffer.
    if (buffer == nullptr)
        return true;
    buffer->lock();
    // setEngineConstants makes this test without the lock, so it is repeated here under the lock.
    // Either value being set is enough for a refill.
    if (buffer->getFlag() == 0 && buffer->getPending() == 0)
    {
        buffer->unlock();
        return true;
    }
    // The register writers below do no checking of their own, so this one test before mapping
    // covers the entire block.
    if (buffer->getSize() < c_engineConstantBytes)
    {
        PError::setLastError("Engine constant buffer of %u bytes cannot hold the %u-byte engine block",
                             buffer->getSize(), c_engineConstantBytes);
        buffer->unlock();
        return false;
    }
    if (!list.mapConstantBuffer(buffer))
    {
        buffer->unlock();
        return false;
    }
    uint8_t* registers = static_cast<uint8_t*>(buffer->getData());
    if (view != nullptr)
    {
        const PViewData& first = view->m_first;
        // This also writes sub-view 0, which is why the loop over the others starts at 1. Sub-view
        // 1 goes to register 12 and sub-view 8 to 40.
        writeViewRegisters(registers, first, c_firstView);
        // Registers 8 to 43 hold the sub-views; the view's count is bounded
        // by them.
        for (uint32_t i = 1; i < first.getUsableSubViewCount(); ++i)
            putMatrix(registers, c_firstView.m_subView0 + 4 * i, first.m_subViews[i].m_viewProjection);
        writeViewRegisters(registers, view->m_second, c_secondView);
        const PSubViewRecord& secondSubView = view->m_second.m_subViews[1];
        putMatrix(registers, c_secondSubView1, secondSubView.m_viewProjection);
        putVector(registers, c_secondSubView1 + 4, secondSubView.m_extra[0]);
        putVector(registers, c_secondSubView1 + 5, secondSubView.m_extra[1]);
    }
    else
    {
        // Without a view, the first view's matrices become the identity, which leaves positions as
        // they are, and its depth range, position and axis become zero.
        const PMatrix4 identity = PMatrix4::identity();
        for (uint32_t r : {0u, 4u, 8u, 44u, 48u})
            putMatrix(registers, r, identity);
        for (uint32_t r : {52u, 53u, 54u, 82u, 83u})
            putFloats(registers, r, 0.0f, 0.0f, 0.0f, 0.0f);
    }
    // The engine record does not depend on the view, so it is written in both cases. The viewport
    // comes from the command list and not from the record.
    const PEngineConstants* record = PEngineConstants::getCurrent();
    writeEngineRecord(registers, record != nullptr ? *record : PEngineConstants::getDefaults(), list.getViewport());
    // Unmapping comes before unlocking, because the buffer's data pointer refers to mapped memory
    // until then.
    list.unmapConstantBuffer(buffer);
    buffer->unlock();
    return true;
}

bool fillMaterialConstants(PDX11ConstantBuffer* buffer, PDX11CommandList& list,
                           const PShaderConstantBufferDefinition& layout, const PShaderInstance& instance,
                           const int32_t* parameterTable)
{
    if (buffer == nullptr)
        return false;
    buffer->lock();
    // Set before mapping so that the buffer stays marked if the map fails; PDX11ConstantBuffer
    // clears its pending state on unmap.
    buffer->setPending(1);
    if (!list.mapConstantBuffer(buffer))
    {
        buffer->unlock();
        return false;
    }
    uint8_t* out = static_cast<uint8_t*>(buffer->getData());
    bool ok = true;
    // i indexes the layout and parameterTable alike, so the table must hold one entry per
    // parameter of the layout in the same order, including parameters of other kinds that are
    // passed over here.
    for (uint32_t i = 0; i < layout.m_parameters.size(); ++i)
    {
        const PShaderParameterDefinition& parameter = layout.m_parameters[i];
        if (parameter.getKind() != PSHADERPARAM_CONSTANT)
            continue;
        const int32_t index = parameterTable != nullptr ? parameterTable[i] : -1;
        // A negative entry, or no table at all, means that the parameter has no value index; its
        // slot is not written, not even with the default.
        if (index < 0)
            continue;
        // The slot is copied from a 64-byte value: both must hold it.
        const uint32_t size = parameter.getSlotSize();
        if (size > PShaderParameterValue::c_payloadSize)
        {
            PError::setLastError("Shader parameter \"%s\" has a %u-byte slot; values hold %u bytes",
                                 parameter.getName().c_str(), size, PShaderParameterValue::c_payloadSize);
            // One bad parameter does not end the fill: the rest are still written and the buffer
            // is still unmapped, but the result is false.
            ok = false;
            continue;
        }
        if (!slotFits(parameter, parameter.getSlotOffset(), size, buffer->getSize()))
        {
            ok = false;
            continue;
        }
        // The instance's own value comes first, then the parameter's default, then zeros. The
        // zeros are needed because discard-mapped memory has undefined contents.
        const PShaderParameterValue* value = instance.getValue(index);
        if (value == nullptr)
            value = parameter.getDefaultValue();
        if (value != nullptr)
            std::memcpy(out + parameter.getSlotOffset(), value->m_payload.m_bytes, size);
        else
            std::memset(out + parameter.getSlotOffset(), 0, size);
    }
    list.unmapConstantBuffer(buffer);
    buffer->unlock();
    return ok;
}

bool writeObjectParameters(PConstantBuffer& buffer, PDrawContext& context, uint32_t byteOffset,
                           const PShaderConstantBufferDefinition& layout, const PRenderInstance& instance,
                           uint32_t instanceIndex)
{
    // The pointer is null for a single buffer that is not mapped, so the caller has to map it
    // first. A pool's CPU copy needs no mapping.
    uint8_t* base = static_cast<uint8_t*>(buffer.getData());
    if (base == nullptr)
    {
        PError::setLastError("Constant buffer of kind %d has no memory to write", buffer.getKind());
        return false;
    }
    for (const PShaderParameterDefinition& parameter : layout.m_parameters)
    {
        const uint8_t kind = parameter.getKind();
        if (!isObjectKind(kind))
            continue;
        // byteOffset is where this object's block starts, and slot offsets count from there. The
        // single and dynamic fills pass 0; the instancing fill passes a new start for each
        // instance. Adding in 64 bits keeps a large offset from wrapping before slotFits sees it.
        const uint64_t offset = uint64_t(byteOffset) + parameter.getSlotOffset();
        if (isSkinningKind(kind))
        {
            if (!writeSkinningParameter(parameter, base, offset, buffer.getSize(), instance))
                return false;
            continue;
        }
        ObjectValue value;
        const ValueOutcome outcome = computeObjectValue(kind, context, instance, instanceIndex, value);
        // Stops at once. Parameters written before this one stay in the buffer, so after a false
        // result the block may be partly filled.
        if (outcome == ValueOutcome::Fail)
            return false;
        if (outcome == ValueOutcome::Skip)
            continue;
        // Never beyond the slot the program declared.
        const uint32_t bytes = smaller(value.m_size, parameter.getSlotSize());
        if (!slotFits(parameter, offset, bytes, buffer.getSize()))
            return false;
        std::memcpy(base + offset, value.m_bytes, bytes);
    }
    return true;
}

bool fillObjectConstants(PDX11ConstantBuffer* buffer, PDrawContext& context,
                         const PShaderConstantBufferDefinition& layout, const PRenderInstance& instance,
                         uint32_t instanceIndex)
{
    if (buffer == nullptr || context.m_list == nullptr)
        return false;
    buffer->lock();
    buffer->setPending(1);
    if (!context.m_list->mapConstantBuffer(buffer))
    {
        buffer->unlock();
        return false;
    }
    // The result is kept rather than returned at once, so that the buffer is unmapped and unlocked
    // after a failed write as well.
    const bool ok = writeObjectParameters(*buffer, context, 0, layout, instance, instanceIndex);
    context.m_list->unmapConstantBuffer(buffer);
    buffer->unlock();
    return ok;
}

bool fillDynamicConstants(PDrawContext& context, const PShaderConstantBufferDefinition& layout,
                          const PRenderInstance& instance)
{
    PDX11ConstantBufferPool* pool = context.m_dynamicConstants;
    if (pool == nullptr || context.m_list == nullptr)
        return false;
    pool->lock();
    pool->setPending(1);
    // Writes to the pool's CPU copy, so no map is needed yet. The instance index is fixed at 0, so
    // a multi instance would get the matrix of its first instance.
    const bool filled = writeObjectParameters(*pool, context, 0, layout, instance, 0);
    pool->unlock();
    // Nothing is uploaded after a failed write. The length is the layout's size, which lets the
    // pool choose its smallest fitting buffer.
    const bool uploaded = filled && context.m_list->uploadConstants(pool, 0, layout.m_cbSize);
    // Must follow the upload: that is when the pool changes its current buffer. The binding is
    // made even when the write or the upload failed.
    for (uint32_t stage = 0; stage < PDX11_STAGE_COUNT; ++stage)
    {
        if (layout.m_usedBy[stage])
            context.m_list->bindConstants(PDX11ShaderStage(stage), pool);
    }
    return uploaded;
}

PInstancingFill fillInstancingConstants(PDrawContext& context, PConstantBuffer& buffer,
                                        const PShaderConstantBufferDefinition& layout, const PRenderInstance& instance,
                                        uint32_t firstInstance, uint32_t startOffset, uint32_t* cursor,
                                        uint32_t* bytesUsed)
{
    const uint64_t block = layout.m_cbSize;
    // firstInstance says which block of the buffer to write first; it does not choose the instance
    // to read. With a start offset of 256, blocks of 64 bytes and firstInstance 2, writing begins
    // at byte 384.
    uint64_t position = uint64_t(startOffset) + uint64_t(firstInstance) * block;
    PInstancingFill result = PINSTANCING_FILL_DONE;
    // The pass must carry exactly the value that requires instancing; any other capability value
    // fails, as does a missing pass.
    if (context.m_pass == nullptr || context.m_pass->m_instancingCapabilities != PSHADERPASS_REQUIRE_INSTANCING)
    {
        result = PINSTANCING_FILL_FAILED;
    }
    else if (block == 0 || cursor == nullptr)
    {
        PError::setLastError("Instancing layout of %llu bytes cannot be filled",
                             static_cast<unsigned long long>(block));
        result = PINSTANCING_FILL_FAILED;
    }
    else
    {
        buffer.lock();
        buffer.setPending(1);
        const uint32_t count = instance.getInstanceCount();
        // The cursor is both input and output: the instance to read next. With 6 instances,
        // 64-byte blocks and a 256-byte buffer, the first call writes instances 0 to 3 and returns
        // full with the cursor at 4. A second call with the same cursor and start writes 4 and 5
        // into the first two blocks and is done.
        while (*cursor < count)
        {
            // Tests for a whole block before writing, so an instance is never split between two
            // buffers.
            if (position + block > buffer.getSize())
            {
                result = PINSTANCING_FILL_FULL;
                break;
            }
            if (!writeObjectParameters(buffer, context, uint32_t(position), layout, instance, *cursor))
            {
                result = PINSTANCING_FILL_FAILED;
                break;
            }
            // Both advance after a complete write, so on a full buffer or a failure the cursor
            // still names the instance that was not written.
            position += block;
            ++*cursor;
        }
        buffer.unlock();
    }
    // This is the end position in the buffer, with the start offset included, not the number of
    // bytes written by this call. It is set on failure too, and a position too large for 32 bits
    // is reported as the largest value.
    if (bytesUsed != nullptr)
        *bytesUsed = position <= UINT32_MAX ? uint32_t(position) : UINT32_MAX;
    return result;
}

bool canShareObjectConstants(const PShaderConstantBufferDefinition* layout)
{
    if (layout == nullptr)
        return false;
    for (const PShaderParameterDefinition& parameter : layout->m_parameters)
    {
        // Both values change with the sub-view index of the draw context, so contents that hold
        // them suit one sub-view.
        if (parameter.getKind() == PSHADERPARAM_MATRIX_MVP || parameter.getKind() == PSHADERPARAM_SHADOW_SPLIT_INDEX)
            return false;
    }
    return true;
}

bool getLayoutParameterTable(const PShaderPass& pass, uint32_t bufferIndex, const int32_t** table, uint32_t* count)
{
    const PShaderGroupPass* groupPass = pass.getGroupPass();
    if (groupPass == nullptr || bufferIndex >= groupPass->m_constantBuffers.size() || table == nullptr ||
        count == nullptr)
    {
        PError::setLastError("Constant buffer %u is not one of the pass's", bufferIndex);
        return false;
    }
    const PShaderConstantBufferDefinition& layout = groupPass->m_constantBuffers[bufferIndex];
    // The first stage that uses the buffer supplies the table, and later stages are not looked at.
    for (uint32_t stage = 0; stage < PShaderGroupPass::c_stageCount; ++stage)
    {
        if (!layout.m_usedBy[stage])
            continue;
        // A stage's table lists the parameters of the buffers it uses, in
        // buffer order.
        uint32_t first = 0;
        // Buffers that this stage does not use take no room in its table. If buffer 0 has 3
        // parameters, buffer 1 has 2 but is unused here, and buffer 2 is wanted, its entries start
        // at 3.
        for (uint32_t i = 0; i < bufferIndex; ++i)
        {
            if (groupPass->m_constantBuffers[i].m_usedBy[stage])
                first += groupPass->m_constantBuffers[i].m_parameters.size();
        }
        const CommonCore::tvVector<int32_t>& stageTable = pass.getStageTable(stage);
        // Guards the pointer arithmetic below: the run of entries must end within the stage's
        // table. The returned pointer refers into the pass's own table, so it is good as long as
        // that table is not rebuilt.
        if (uint64_t(first) + layout.m_parameters.size() > stageTable.size())
        {
            PError::setLastError("Pass \"%s\": its parameter tables are older than its constant buffers",
                                 groupPass->m_name.c_str());
            return false;
        }
        *table = stageTable.data() + first;
        *count = layout.m_parameters.size();
        return true;
    }
    PError::setLastError("Pass \"%s\": no stage reads constant buffer %u", groupPass->m_name.c_str(), bufferIndex);
    return false;
}

// ---- Filling and binding for a draw --------------------------------------------------

bool setEngineConstants(PDrawContext& context)
{
    PDX11ConstantBuffer* buffer = context.m_engineConstants;
    if (buffer == nullptr || context.m_list == nullptr)
        return true;
    bool ok = true;
    // A cheap test without the lock; fillEngineConstants repeats it under the lock. When neither
    // value is set, the existing contents are simply bound again.
    if (buffer->getFlag() != 0 || buffer->getPending() != 0)
        ok = fillEngineConstants(buffer, *context.m_list, context.m_view);
    // There is no layout to consult here, so the engine buffer goes to every stage, even after a
    // failed fill.
    for (uint32_t stage = 0; stage < PDX11_STAGE_COUNT; ++stage)
        context.m_list->bindConstantBuffer(PDX11ShaderStage(stage), buffer);
    return ok;
}

bool setMaterialConstants(PDrawContext& context, const PDX11PassProgram& program,
                          const PShaderConstantBufferDefinition& layout, const PShaderInstance& instance,
                          const int32_t* parameterTable)
{
    if (context.m_list == nullptr)
        return false;
    // The program's buffer is chosen by the command list's index, in keeping with the rule that a
    // buffer belongs to one list.
    PDX11ConstantBuffer* buffer = asSingleBuffer(program.getMaterialBuffer(context.m_list->getIndex()));
    if (buffer == nullptr)
        return false;
    const bool ok = fillMaterialConstants(buffer, *context.m_list, layout, instance, parameterTable);
    // Binds whether or not the fill succeeded; the caller learns of a failure from the result.
    bindToUsingStages(context, buffer, layout);
    return ok;
}

bool setObjectConstants(PDrawContext& context, const PDX11PassProgram& program,
                        const PShaderConstantBufferDefinition& layout, const PRenderInstance& instance,
                        uint32_t instanceIndex)
{
    if (context.m_list == nullptr)
        return false;
    // Works like the material case, but the contents depend on the object, so it is filled anew at
    // every call.
    PDX11ConstantBuffer* buffer = asSingleBuffer(program.getObjectBuffer(context.m_list->getIndex()));
    if (buffer == nullptr)
        return false;
    const bool ok = fillObjectConstants(buffer, context, layout, instance, instanceIndex);
    bindToUsingStages(context, buffer, layout);
    return ok;
}

bool setDynamicConstants(PDrawContext& context, const PShaderConstantBufferDefinition& layout,
                         const PRenderInstance& instance)
{
    // No binding step follows here, because fillDynamicConstants binds the pool itself after its
    // upload.
    return fillDynamicConstants(context, layout, instance);
}

} // namespace PSSG
