// dreTerrainUndergrowthZone.cpp
#include "engine/display/displayrender/terrain/dreTerrainUndergrowthZone.h"

#include "common/commoncore/tvCrt.h"
#include "common/utility/urm/urmBindTasks.h"
#include "engine/display/displaynodes/terrain/dnoTerrain.h"
#include "engine/display/displayrender/frame/dreDeferredRenderer.h"
#include "engine/display/displayrender/terrain/dreTerrainInstancesZoneRoot.h"
#include "engine/display/displayrender/terrain/dreTerrainMaterial.h"
#include "scenegraph/dx11/PSSGDX11Texture.h"
#include "scenegraph/os/PSSGOS.h"
#include "scenegraph/render/PSSGRenderInterface.h"
#include "scenegraph/render/PSSGTexture.h"

#include <algorithm>
#include <cmath>

namespace Tarvel
{
namespace
{
constexpr float c_pi = 3.14159265358979f;
// Instance matrices and the blend camera work in units a hundred times finer than the zone's
// centre, size and heights, so a zone 16 wide spans 1600 here.
constexpr float c_worldPerTerrainUnit = 100.0f;
// Compared with the material weight after blending: a plant whose weight is 0.25 or less is
// dropped, and one just above it is kept but scaled down by that weight.
constexpr float c_placeThreshold = 0.25f;
constexpr float c_resortThreshold = 0.2f;

// The upper limit is count itself, not count - 1. A caller that wants an exclusive end passes the
// size, and one that wants the last valid texel passes size - 1.
uint32_t clampIndex(int64_t index, uint32_t count)
{
    return index < 0 ? 0u : (index > int64_t(count) ? count : uint32_t(index));
}

// The texels [first, end) of the control map along one axis over the
// zone's extent centre +- half.
void texelRange(uint32_t count, float spacing, float centre, float half, uint32_t& first, uint32_t& end)
{
    // Zone centres are measured from the middle of the map. With 513 texels, spacing 1, centre 0
    // and half 8, middle is 256 and the range is [248, 265); the + 1 turns the last texel into an
    // exclusive end. A zone beyond the map clamps to an empty or shortened range.
    const int64_t middle = int64_t(count / 2);
    first = clampIndex(middle + int64_t(std::trunc((centre - half) / spacing)), count);
    end = clampIndex(middle + int64_t(std::round((centre + half) / spacing)) + 1, count);
}

float blendTexel(const dreUndergrowthSurface& surface, uint32_t x, uint32_t y)
{
    // The image is row-major with one byte per texel and no row padding; widening y first keeps
    // the product out of 32-bit arithmetic.
    return float(surface.m_blend[size_t(y) * surface.m_blendWidth + x]);
}

// The blend image at (px, py) of the zone, bilinear; on the last row or
// column the missing neighbours are that row or column.
float sampleBlend(const dreUndergrowthSurface& surface, float px, float py)
{
    // Without an image the answer is 0, which dreUndergrowthWeight reads as no cover for a texel's
    // first id and full cover for its second.
    if (surface.m_blend == nullptr || surface.m_blendWidth == 0 || surface.m_blendHeight == 0)
        return 0.0f;
    // Scaling by width - 1 puts px = 0 on the first texel and px = 1 exactly on the last. There x0
    // and x1 are the same column and ax is 0, so nothing is read past the row.
    const float fx = std::clamp(px, 0.0f, 1.0f) * float(surface.m_blendWidth - 1);
    const float fy = std::clamp(py, 0.0f, 1.0f) * float(surface.m_blendHeight - 1);
    const uint32_t x0 = std::min(uint32_t(fx), surface.m_blendWidth - 1);
    const uint32_t y0 = std::min(uint32_t(fy), surface.m_blendHeight - 1);
    const uint32_t x1 = std::min(x0 + 1, surface.m_blendWidth - 1);
    const uint32_t y1 = std::min(y0 + 1, surface.m_blendHeight - 1);
    const float ax = fx - float(x0);
    const float ay = fy - float(y0);
    const float top = blendTexel(surface, x0, y0) * (1.0f - ax) + blendTexel(surface, x1, y0) * ax;
    const float bottom = blendTexel(surface, x0, y1) * (1.0f - ax) + blendTexel(surface, x1, y1) * ax;
    return top * (1.0f - ay) + bottom * ay;
}

PSSG::PVector4 cross(const PSSG::PVector4& a, const PSSG::PVector4& b)
{
    // The result is a direction, so w is 0 and a translation cannot affect it.
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x, 0.0f};
}

// The shortest rotation taking +Z onto n, as the rows (images of the axes)
// of a row-vector matrix.
void standOnNormal(PSSG::PVector4 n, PSSG::PVector4 rows[3])
{
    const float length = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
    const PSSG::PVector4 axes[3] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}};
    // Written as a negated comparison so that a NaN length also takes this branch. The axes are
    // then left unrotated and the division below is never reached with zero.
    if (!(length > 0.0f))
    {
        std::copy(axes, axes + 3, rows);
        return;
    }
    n = {n.x / length, n.y / length, n.z / length, 0.0f};
    const float c = n.z;
    // The general formula divides by 1 + c, which goes to zero as n nears -Z. There the rotation
    // axis is undefined as well, so any half turn about a horizontal axis will do.
    if (c < -0.999999f)
    {
        // Upside down: half a turn about x.
        rows[0] = {1, 0, 0, 0};
        rows[1] = {0, -1, 0, 0};
        rows[2] = {0, 0, -1, 0};
        return;
    }
    // Rodrigues with v = z x n: a + v x a + v x (v x a) / (1 + c).
    const PSSG::PVector4 v{-n.y, n.x, 0.0f, 0.0f};
    for (uint32_t i = 0; i < 3; ++i)
    {
        // Worked through for n = (1, 0, 0): c is 0 and v is (0, 1, 0). For the Z axis va is (1, 0,
        // 0) and vva is (0, 0, -1), so the row becomes (1, 0, 0), which is n as required.
        const PSSG::PVector4 va = cross(v, axes[i]);
        const PSSG::PVector4 vva = cross(v, va);
        const float k = 1.0f / (1.0f + c);
        rows[i] = {axes[i].x + va.x + vva.x * k, axes[i].y + va.y + vva.y * k, axes[i].z + va.z + vva.z * k, 0.0f};
    }
}
} // namespace

// The seed depends on nothing but its three arguments, so a zone that is hidden and generated
// again gets the same plants. Position takes bits 0 to 15, material bits 16 to 23, and the zone
// index the bits above; (1, 2, 3) packs to 0x01020003. Materials that differ by a multiple of 256
// share seeds.
uint32_t dreUndergrowthSeed(uint32_t zoneIndex, uint32_t material, uint32_t position)
{
    // A 64-bit finaliser over the packed triple: neighbouring zones and
    // positions get unrelated seeds.
    uint64_t x = (uint64_t(zoneIndex) << 24) ^ (uint64_t(material & 0xFF) << 16) ^ uint64_t(position & 0xFFFF);
    x ^= x >> 33;
    x *= 0xFF51AFD7ED558CCDull;
    x ^= x >> 33;
    x *= 0xC4CEB9FE1A85EC53ull;
    x ^= x >> 33;
    // Both halves of the mixed value are folded together, so the high bits also count in the
    // 32-bit seed.
    return uint32_t(x ^ (x >> 32));
}

float dreUndergrowthUniform(std::mt19937& generator) { return CommonCore::tvRandomUnit(uint32_t(generator())); }

// The number of grid cells along one side, rounded down but at least one: an extent of 16 at
// density 0.3 gives 4.8, hence 4 cells. Rolling and placing both call this, so they agree on the
// grid for the same parameter.
uint32_t dreUndergrowthCells(float extent, float density)
{
    const float cells = std::trunc(extent * density);
    return cells >= 1.0f ? uint32_t(cells) : 1u;
}

// Collects one bit for each material id found in the control texels under the zone, so generation
// can skip materials that do not occur there. A missing map or a spacing that is not positive
// yields 0, meaning no material.
uint32_t dreUndergrowthMaterialMask(const dreUndergrowthSurface& surface, const dreUndergrowthZoneShape& zone)
{
    if (surface.m_control == nullptr || !(surface.m_spacing > 0.0f))
        return 0;
    uint32_t x0 = 0, x1 = 0, y0 = 0, y1 = 0;
    texelRange(surface.m_controlWidth, surface.m_spacing, zone.m_centreX, zone.m_width * 0.5f, x0, x1);
    texelRange(surface.m_controlHeight, surface.m_spacing, zone.m_centreY, zone.m_depth * 0.5f, y0, y1);
    uint32_t mask = 0;
    for (uint32_t y = y0; y < y1; ++y)
        for (uint32_t x = x0; x < x1; ++x)
        {
            // A texel holds two 5-bit ids, so a shift never exceeds 31. For example 0x0043 has id
            // 3 in the low bits and id 2 above them, which sets bits 3 and 2 and adds 0xC to the
            // mask.
            const uint16_t texel = surface.m_control[size_t(y) * surface.m_controlWidth + x];
            mask |= (1u << (texel & 0x1F)) | (1u << ((texel >> 5) & 0x1F));
        }
    return mask;
}

// How strongly material k shows at one point, from 0 to 1. The point comes in two forms: u and v
// run over the whole terrain and pick the control texel, while px and py run over the zone and
// pick the blend value.
float dreUndergrowthWeight(const dreUndergrowthSurface& surface, const dreUndergrowthGeneration& parameter, uint32_t k,
                           float px, float py, float u, float v)
{
    if (surface.m_control == nullptr || surface.m_controlWidth == 0 || surface.m_controlHeight == 0)
        return 0.0f;
    // Adding 0.5 before the cast selects the nearest texel rather than the one below. Ids cannot
    // be interpolated, so exactly one texel is read, and coordinates outside the map clamp to its
    // edge.
    const uint32_t column =
        clampIndex(int64_t(float(surface.m_controlWidth - 1) * u + 0.5f), surface.m_controlWidth - 1);
    const uint32_t row =
        clampIndex(int64_t(float(surface.m_controlHeight - 1) * v + 0.5f), surface.m_controlHeight - 1);
    const uint16_t texel = surface.m_control[size_t(row) * surface.m_controlWidth + column];
    const bool first = (texel & 0x1F) == k;
    const bool second = ((texel >> 5) & 0x1F) == k;
    if (!first && !second)
        return 0.0f;
    // With both ids equal to k the blend only mixes the material with itself, so the cover is full
    // whatever the image holds.
    if (first && second)
        return 1.0f;
    // The image stores the share of the first id, and the second id gets the remainder. A value of
    // 64 gives the first about 0.25 and the second about 0.75; without smooth blending these
    // become 0 and 1.
    const float shown = sampleBlend(surface, px, py) / 255.0f;
    float weight = first ? shown : 1.0f - shown;
    if (!parameter.m_smoothBlend)
        weight = weight < 0.5f ? 0.0f : 1.0f;
    return weight;
}

PSSG::PMatrix4 dreUndergrowthInstanceMatrix(const dreUndergrowthSurface& surface,
                                            const dreUndergrowthGeneration& parameter,
                                            const dreUndergrowthZoneShape& zone, float px, float py, float u, float v,
                                            float scale, float rotation)
{
    PSSG::PVector4 standing[3] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}};
    // Mode 1 tilts the whole plant onto the ground normal. Mode 2 shears it instead: X and Y pick
    // up the slope in their z parts while Z still points straight up, so stems stay vertical.
    // Other values leave it upright.
    if (parameter.m_standingBehavior == 1)
        standOnNormal(surface.normalAt(u, v), standing);
    else if (parameter.m_standingBehavior == 2)
    {
        float gx = 0.0f, gy = 0.0f;
        surface.slopeAt(u, v, gx, gy);
        standing[0] = {1, 0, gx, 0};
        standing[1] = {0, 1, gy, 0};
    }
    // Row-vector order: the turn about Z first, then the standing, then the
    // scale, then the move.
    const float c = std::cos(rotation);
    const float s = std::sin(rotation);
    const PSSG::PVector4 turn[3] = {{c, s, 0, 0}, {-s, c, 0, 0}, {0, 0, 1, 0}};
    PSSG::PMatrix4 matrix = PSSG::PMatrix4::identity();
    for (uint32_t i = 0; i < 3; ++i)
    {
        const PSSG::PVector4& t = turn[i];
        // Each row is the turned axis expressed through the standing rows, then scaled. The scale
        // is applied here and not to the fourth row, so it resizes the plant without moving it.
        matrix.m_rows[i] = {(t.x * standing[0].x + t.y * standing[1].x + t.z * standing[2].x) * scale,
                            (t.x * standing[0].y + t.y * standing[1].y + t.z * standing[2].y) * scale,
                            (t.x * standing[0].z + t.y * standing[1].z + t.z * standing[2].z) * scale, 0.0f};
    }
    const float range = surface.m_maxHeight - surface.m_minHeight;
    const float z = surface.heightAt(u, v);
    // This equals z * range + minimum: with heights -10 to 30 and z = 0.25 it gives (0.25 - 0.25)
    // * 40 = 0. A flat terrain has a range of 0 and takes the minimum directly to avoid the
    // division.
    const float height = range != 0.0f ? (z + surface.m_minHeight / range) * range : surface.m_minHeight;
    // X and y are offsets from the zone's centre, so px = 0.75 in a zone 16 wide gives 0.25 * 16 *
    // 100 = 400. The height is taken from the terrain's own range and not from the zone's centre.
    matrix.m_rows[3] = {(px - 0.5f) * zone.m_width * c_worldPerTerrainUnit,
                        (py - 0.5f) * zone.m_depth * c_worldPerTerrainUnit, height * c_worldPerTerrainUnit, 1.0f};
    return matrix;
}

// Gives each cell of the parameter's grid one random value. The parameters that follow in the same
// layer reuse these values and each claim a different slice of them, so no cell is taken by two of
// them.
void dreUndergrowthRollLayer(dreUndergrowthPass& pass, const dreUndergrowthGeneration& parameter,
                             const dreUndergrowthZoneShape& zone, uint32_t seed)
{
    std::mt19937 generator(seed);
    const uint32_t count =
        dreUndergrowthCells(zone.m_width, parameter.m_density) * dreUndergrowthCells(zone.m_depth, parameter.m_density);
    pass.m_layerValues.clear();
    pass.m_layerValues.reserve(count);
    for (uint32_t i = 0; i < count; ++i)
        pass.m_layerValues.push_back(dreUndergrowthUniform(generator));
}

void dreUndergrowthPlace(const dreUndergrowthPass& pass, const dreUndergrowthGeneration& parameter,
                         const dreUndergrowthZoneShape& zone, const dreUndergrowthSurface& surface, uint32_t k,
                         uint32_t seed, CommonCore::tvVector<PSSG::PMatrix4>& matrices)
{
    // Placing starts its own generator from the seed instead of continuing the one used for
    // rolling, so the result does not depend on whether this parameter rolled the layer or
    // inherited it.
    std::mt19937 generator(seed);
    const uint32_t nx = dreUndergrowthCells(zone.m_width, parameter.m_density);
    const uint32_t ny = dreUndergrowthCells(zone.m_depth, parameter.m_density);
    // The area size is the part of a cell in which a plant may land, centred: 1 allows the full
    // cell, 0.5 allows 0.25 to 0.75, and 0 always gives the middle.
    const float low = 0.5f - parameter.m_areaSize * 0.5f;
    const float high = 0.5f + parameter.m_areaSize * 0.5f;
    // Parameters of one layer take neighbouring half-open slices. Ratios 0.3 and 0.5 give [0, 0.3)
    // and [0.3, 0.8), and cells with a value of 0.8 or more stay empty.
    const float sliceLow = pass.m_layerOffset;
    const float sliceHigh = pass.m_layerOffset + parameter.m_layerRatio;
    // N texels span N - 1 intervals, and u and v are fractions of that span. A map of one texel or
    // none has no extent, and the check below returns before dividing by it.
    const float extentX = float(surface.m_controlWidth > 0 ? surface.m_controlWidth - 1 : 0) * surface.m_spacing;
    const float extentY = float(surface.m_controlHeight > 0 ? surface.m_controlHeight - 1 : 0) * surface.m_spacing;
    if (!(extentX > 0.0f) || !(extentY > 0.0f))
        return;
    for (uint32_t i = 0; i < ny; ++i)
        for (uint32_t j = 0; j < nx; ++j)
        {
            const size_t cell = size_t(j) + size_t(i) * nx;
            // The values may have been rolled for an earlier parameter of the layer with a lower
            // density. Cells beyond that grid have no value and are left empty.
            if (cell >= pass.m_layerValues.size())
                continue;
            const float value = pass.m_layerValues[uint32_t(cell)];
            if (!(sliceLow <= value && value < sliceHigh))
                continue;
            // The draws in this order: a, b, s, r.
            const float a = dreUndergrowthUniform(generator) * (high - low) + low;
            const float b = dreUndergrowthUniform(generator) * (high - low) + low;
            const float s =
                dreUndergrowthUniform(generator) * (parameter.m_scaleMax - parameter.m_scaleMin) + parameter.m_scaleMin;
            const float r = dreUndergrowthUniform(generator) * c_pi;
            const float px = (float(j) + a) / float(nx);
            const float py = (float(i) + b) / float(ny);
            // Converts the place in the zone to a fraction of the terrain, with the terrain's
            // middle at 0.5. A zone centred at 100 on an extent of 512 has its own middle at 100 /
            // 512 + 0.5, about 0.695.
            const float u = (zone.m_width * (px - 0.5f) + zone.m_centreX) / extentX + 0.5f;
            const float v = (zone.m_depth * (py - 0.5f) + zone.m_centreY) / extentY + 0.5f;
            // The weight is used twice: it decides whether the plant exists and it multiplies its
            // scale, so plants shrink towards the border of a smoothly blended material.
            const float weight = dreUndergrowthWeight(surface, parameter, k, px, py, u, v);
            if (weight > c_placeThreshold)
                matrices.push_back(dreUndergrowthInstanceMatrix(surface, parameter, zone, px, py, u, v, weight * s, r));
        }
}

// Fills matrices[position] for each flagged parameter of one material; the caller must supply
// count entries. In resource mode the mask is ignored and each parameter names its own material
// id. The pass carries the layer state from one parameter, and one call, to the next.
void dreUndergrowthGenerateMaterial(dreUndergrowthPass& pass, uint32_t zoneIndex, uint32_t m, bool resourceMode,
                                    uint32_t materialMask, const dreUndergrowthGeneration* const* parameters,
                                    const uint8_t* flags, uint32_t count, const dreUndergrowthZoneShape& zone,
                                    const dreUndergrowthSurface& surface,
                                    CommonCore::tvVector<PSSG::PMatrix4>* matrices)
{
    // The m >= 32 test has to come before the shift, because shifting a 32-bit value by 32 or more
    // is undefined.
    if (count == 0 || (!resourceMode && (m >= 32 || (materialMask & (1u << m)) == 0)))
        return;
    for (uint32_t position = 0; position < count; ++position)
    {
        const dreUndergrowthGeneration& parameter = *parameters[position];
        // A parameter that is already done changes nothing in the pass, neither the layer id nor
        // the offset. Layers are therefore invalidated as a whole, see invalidateParam.
        if (flags[position] == 0)
            continue;
        const uint32_t seed = dreUndergrowthSeed(zoneIndex, m, position);
        // Id 0 means no shared layer, so such a parameter always rolls its own values. Otherwise
        // only consecutive parameters with the same id share a roll; returning to an id after a
        // different one rolls again.
        if (parameter.m_layerId == 0 || int64_t(parameter.m_layerId) != pass.m_lastLayerId)
        {
            dreUndergrowthRollLayer(pass, parameter, zone, seed);
            pass.m_layerOffset = 0.0f;
        }
        pass.m_lastLayerId = int64_t(parameter.m_layerId);
        const uint32_t k = resourceMode ? parameter.m_materialId : m;
        dreUndergrowthPlace(pass, parameter, zone, surface, k, seed, matrices[position]);
        // Moves the start of the slice past this parameter, so the next one in the layer begins
        // where it ended.
        pass.m_layerOffset += parameter.m_layerRatio;
    }
}

// Orders the instances nearest first. Viewer and matrix translations must be in the same space, as
// finalise and resort arrange with their local position.
void dreUndergrowthSortByDistance(CommonCore::tvVector<PSSG::PMatrix4>& matrices, const PSSG::PVector4& viewer)
{
    // Small index and distance records are sorted instead of the matrices, so each matrix is
    // copied once at the end rather than on every swap.
    CommonCore::tvVector<PUndergrowthMatrixSort> records;
    records.reserve(matrices.size());
    for (uint32_t i = 0; i < matrices.size(); ++i)
    {
        const PSSG::PVector4& t = matrices[i].m_rows[3];
        const float dx = t.x - viewer.x, dy = t.y - viewer.y, dz = t.z - viewer.z;
        records.push_back({i, dx * dx + dy * dy + dz * dz});
    }
    std::sort(records.begin(), records.end(),
              [](const PUndergrowthMatrixSort& a, const PUndergrowthMatrixSort& b)
              { return a.m_distanceSquared < b.m_distanceSquared; });
    CommonCore::tvVector<PSSG::PMatrix4> sorted;
    sorted.reserve(matrices.size());
    for (const PUndergrowthMatrixSort& record : records)
        sorted.push_back(matrices[record.m_index]);
    matrices = std::move(sorted);
}

// The x part of the unit vector from the viewer to the zone's centre, with the centre at height 0.
// A viewer at the origin and a centre at (30, 40) give 30 / 50 = 0.6; a viewer exactly at the
// centre gives 0.
float dreUndergrowthSortDirection(const PSSG::PVector4& viewer, const dreUndergrowthZoneShape& zone)
{
    const float dx = zone.m_centreX - viewer.x, dy = zone.m_centreY - viewer.y, dz = -viewer.z;
    const float length = std::sqrt(dx * dx + dy * dy + dz * dz);
    return length > 0.0f ? dx / length : 0.0f;
}

bool dreUndergrowthNeedsResort(const PSSG::PVector4& viewer, const dreUndergrowthZoneShape& zone, float& lastDirection)
{
    const float dx = zone.m_centreX - viewer.x, dy = zone.m_centreY - viewer.y, dz = -viewer.z;
    const float side = std::max(zone.m_width, zone.m_depth);
    // No new sort is asked for while the viewer is within one side length of the centre, where
    // small moves swing the direction widely.
    if (dx * dx + dy * dy + dz * dz <= side * side)
        return false;
    const float direction = dreUndergrowthSortDirection(viewer, zone);
    // The stored direction is replaced only when a sort is due, so slow movement adds up. From
    // 0.6, a change to 0.75 does nothing and one to 0.85 triggers the sort.
    if (!(std::fabs(direction - lastDirection) > c_resortThreshold))
        return false;
    lastDirection = direction;
    return true;
}

// ---- The zone ----------------------------------------------------------------------------------------

namespace
{
// The terrain's maps and queries as the generation reads them.
class TerrainSurface final : public dreUndergrowthSurface
{
public:
    // Borrows the terrain and the texel data without copying, so both must outlive this object. It
    // is created on the stack for one computation at a time.
    TerrainSurface(const dnoTerrain& terrain, PSSG::PTexture* blend) : m_terrain(terrain)
    {
        PSSG::PTexture* control = terrain.getControlMaps().empty() ? nullptr : terrain.getControlMaps()[0];
        // Only a 16-bit map is read as ids; anything else shows no material.
        if (control != nullptr && control->getBitsPerTexel() == 16 && control->getLevelData(0) != nullptr)
        {
            m_control = reinterpret_cast<const uint16_t*>(control->getLevelData(0));
            m_controlWidth = control->getWidth();
            m_controlHeight = control->getHeight();
        }
        // The generation code uses this value as the distance between neighbouring control texels,
        // in the units of the zone's centre and size.
        m_spacing = terrain.texelPerMeter;
        // Only an 8-bit image is accepted, the format requestBlend creates. Otherwise the blend
        // pointer keeps its default.
        if (blend != nullptr && blend->getBitsPerTexel() == 8 && blend->getLevelData(0) != nullptr)
        {
            m_blend = blend->getLevelData(0);
            m_blendWidth = blend->getWidth();
            m_blendHeight = blend->getHeight();
        }
        m_minHeight = terrain.heightMin;
        m_maxHeight = terrain.heightMax;
    }
    float heightAt(float u, float v) const override { return m_terrain.getHeightNormalized(u, v); }
    PSSG::PVector4 normalAt(float u, float v) const override
    {
        // Starts as straight up, so a query that writes nothing leaves the plant upright.
        PSSG::PVector4 normal{0.0f, 0.0f, 1.0f, 0.0f};
        (void)m_terrain.getHeightAndNormal(u, v, normal);
        return normal;
    }
    void slopeAt(float u, float v, float& gx, float& gy) const override
    {
        (void)m_terrain.getHeightAndSlopes(u, v, gx, gy);
    }

private:
    const dnoTerrain& m_terrain;
};

} // namespace

dreUndergrowthGeneration dreUndergrowthGenerationOf(const dreTerrainUndergrowthGeneratorParameter& parameter)
{
    dreUndergrowthGeneration generation;
    generation.m_density = parameter.density;
    generation.m_areaSize = parameter.areaSize;
    generation.m_scaleMin = parameter.scaleMin;
    generation.m_scaleMax = parameter.scaleMax;
    generation.m_layerRatio = parameter.layerRatio;
    generation.m_layerId = parameter.layerId;
    generation.m_standingBehavior = parameter.standingBehavior;
    generation.m_materialId = parameter.materialId;
    generation.m_smoothBlend = parameter.smoothBlend;
    return generation;
}

dreTerrainUndergrowthZone::dreTerrainUndergrowthZone(dnoTerrain* terrain, PSSG::PNode* parent,
                                                     dreTerrainInstancesNodeFactory* factory,
                                                     const PSSG::PVector4& centre, const PSSG::PVector4& size,
                                                     uint32_t index)
    : dreTerrainInstancesZone(terrain, parent, factory, centre, size, index, false, "undergrowth")
{
    // The container never enables its zones as the trees' does: the zone
    // shows and hides its root itself (the scene object's visible switch),
    // which pushes its nodes only on a root that is instantiated.
    if (m_root != nullptr)
        m_root->setInstantiated(true);
}

dreTerrainUndergrowthZone::~dreTerrainUndergrowthZone()
{
    // The binding task may still hold the zone: nothing goes before it ends.
    waitForRelease();
    // The renderer may still hold the address of m_copyResult and the texture, so the request is
    // detached before either of them is released.
    forgetRequest();
    deleteCopyResult();
    releaseBlendTexture();
}

dreUndergrowthZoneShape dreTerrainUndergrowthZone::getShape() const
{
    return dreUndergrowthZoneShape{m_centre.x, m_centre.y, m_size.x, m_size.y};
}

// The distance is measured to the centre at height 0. A zone that is already visible holds on up
// to c_holdFactor times the squared distance, which keeps it from flickering in and out when the
// viewer lingers at the limit.
bool dreTerrainUndergrowthZone::inRange(const PSSG::PVector4& viewer, float distance) const
{
    const float dx = viewer.x - m_centre.x, dy = viewer.y - m_centre.y, dz = viewer.z;
    const float e = dx * dx + dy * dy + dz * dz;
    const float d2 = distance * distance;
    return d2 > e || (m_visible && e < c_holdFactor * d2);
}

bool dreTerrainUndergrowthZone::isRootShown() const { return m_root != nullptr && m_root->isVisible(); }

void dreTerrainUndergrowthZone::showRoot(bool shown)
{
    if (m_root != nullptr)
        m_root->setVisible(shown);
}

void dreTerrainUndergrowthZone::hide()
{
    // The root is withdrawn only if it was shown, so repeated calls do not withdraw it twice.
    if (isRootShown())
    {
        showRoot(false);
        withdrawRoot();
    }
    removeAll();
    // The models are gone: every parameter must place and bind its
    // instances again when the zone returns (a state left at 0, "done",
    // would leave the zone empty for good).
    for (TBuildingState& state : m_building)
    {
        state.m_matrices.destroy();
        state.m_flag = 1;
    }
    if (m_root != nullptr)
        m_root->setNodeMask(m_root->getNodeMask() | dreTerrainInstanceMasks::c_hidden);
    m_visible = false;
    m_dirty = false;
}

// Gives up the current work and returns the bit that tells the caller to take the zone off its
// queue. Since hide clears m_visible, the next update in range sees a newly visible zone and
// queues it again; this is also how a failed copy gets retried.
uint32_t dreTerrainUndergrowthZone::returnToIdle()
{
    hide();
    m_state = c_idle;
    return c_dequeue;
}

bool dreTerrainUndergrowthZone::setVisible(bool on)
{
    // Must be computed before the flags change below. Generation is needed when the zone has just
    // come into range or was invalidated while visible; a zone that is visible and unchanged
    // returns false.
    const bool request = on && (m_dirty || !m_visible);
    if (on && !m_visible && m_root != nullptr)
        m_root->setNodeMask(m_root->getNodeMask() & ~dreTerrainInstanceMasks::c_hidden);
    if (!on && m_visible)
        hide();
    m_visible = on;
    // The mark can be dropped even when going out of range, because coming back into range asks
    // for generation anyway.
    m_dirty = false;
    return request;
}

// Advances the zone by at most one state per call and returns bits for the caller. Idle goes to
// queued, requestBlend moves it on to blend requested, and the finished copy makes it ready.
// Generating then ends in idle, or in binding until the task is done.
uint32_t dreTerrainUndergrowthZone::update(const PSSG::PVector4& viewer, float distance)
{
    uint32_t result = 0;
    switch (m_state)
    {
    case c_idle:
    {
        const bool in = inRange(viewer, distance);
        // Called with false as well, which is what hides an idle zone that has left the range.
        if (setVisible(in))
        {
            m_state = c_queued;
            result |= c_queue;
        }
        else if (in)
        {
            // Only an idle, visible zone is re-sorted. While it is being rebuilt, finalise sorts
            // the new instances itself.
            const dreUndergrowthZoneShape shape = getShape();
            if (dreUndergrowthNeedsResort(viewer, shape, m_lastSortDirection))
                resort(viewer);
        }
        break;
    }
    case c_queued:
        if (!inRange(viewer, distance))
            result |= returnToIdle();
        break;
    case c_blendRequested:
    {
        const PSSG::PRenderContextLock lock(PSSG::PRenderInterface::s_renderInterface,
                                            PSSG::PSSGOS::getCurrentThreadID());
        // A copy still running, or a result the renderer has not filled in yet, leaves the state
        // alone and is asked again at the next update.
        if (m_copyResult == nullptr || !m_copyResult->poll(false))
            break;
        // The outcome has to be read before the result object is deleted on the next line.
        const bool copied = !m_copyResult->hasFailed();
        deleteCopyResult();
        m_requestIndex = -1;
        if (copied && inRange(viewer, distance))
            m_state = c_blendReady;
        else
            result |= returnToIdle();
        break;
    }
    case c_blendReady:
        if (!inRange(viewer, distance))
        {
            result |= returnToIdle();
            break;
        }
        generate();
        finalise(viewer);
        break;
    case c_binding:
        // The binding task's reference is what keeps the zone here; once the count drops below one
        // the zone can be invalidated, re-sorted or hidden again through the idle state.
        if (getRefCount() < 1)
            m_state = c_idle;
        break;
    default:
        m_state = c_idle;
        break;
    }
    // Tested after the transitions, so a call that ends in idle does not report the zone as busy.
    if (m_state != c_idle)
        result |= c_busy;
    return result;
}

// An orthographic camera over exactly this zone, so the rendered blend image maps one to one onto
// px and py. It sits at the terrain's highest level with a depth range of the full height span:
// heights 0 to 50 give a far plane of 5000.
PSSG::PCamera dreTerrainUndergrowthZone::buildBlendView() const
{
    PSSG::PCamera camera;
    PSSG::PCameraProjection& projection = camera.getProjection();
    const float minHeight = m_terrain != nullptr ? m_terrain->heightMin : 0.0f;
    const float maxHeight = m_terrain != nullptr ? m_terrain->heightMax : 1.0f;
    projection.m_isPerspective = false;
    projection.m_nearPlane = 0.1f;
    projection.m_farPlane = (maxHeight - minHeight) * c_worldPerTerrainUnit;
    // Half the zone on each side, in world units.
    const float halfWidth = m_size.x * c_worldPerTerrainUnit * 0.5f;
    const float halfDepth = m_size.y * c_worldPerTerrainUnit * 0.5f;
    projection.m_parameters[PSSG::PCameraProjection::c_left] = -halfWidth;
    projection.m_parameters[PSSG::PCameraProjection::c_right] = halfWidth;
    projection.m_parameters[PSSG::PCameraProjection::c_bottom] = -halfDepth;
    projection.m_top = halfDepth;
    projection.build();
    PSSG::PVector4 position{};
    if (m_terrain != nullptr)
        position = m_terrain->getGlobalMatrix().m_rows[3];
    camera.setWorldMatrix(PSSG::PMatrix4::translation(position.x + m_centre.x * c_worldPerTerrainUnit,
                                                      position.y + m_centre.y * c_worldPerTerrainUnit,
                                                      position.z + maxHeight * c_worldPerTerrainUnit));
    // The view, projection and view-projection, and the device form that
    // remaps depth to 0..1.
    camera.updateMatrices();
    return camera;
}

// Starts rendering this zone's blend image and returns the request's index, or -1 on failure. On
// failure the state is not changed, so a queued zone stays queued and can be tried again.
int32_t dreTerrainUndergrowthZone::requestBlend(dreDeferredRenderer& renderer, dreTerrainInstances* requester,
                                                uint32_t width, uint32_t height)
{
    const PSSG::PCamera view = buildBlendView();
    // The result and texture of an earlier request are dropped first, since their members are
    // about to be reused.
    deleteCopyResult();
    releaseBlendTexture();
    m_blendTexture = m_factory->createTexture(c_blendTextureName);
    if (m_blendTexture != nullptr)
    {
        if (m_blendTexture->setSizeAndFormat(width, height, PSSG::PTexture::PE_TEXEL_FORMAT_LIN_R8_UNORM, 1, true) !=
                PSSG::PE_RESULT_NO_ERROR ||
            (m_blendTexture->getLevelData(0) == nullptr && m_blendTexture->allocateData() != PSSG::PE_RESULT_NO_ERROR))
        {
            // No texture to copy into: the request would never be useful.
            releaseBlendTexture();
            return -1;
        }
    }
    else
        return -1;
    // The renderer gets the address of the member, not its value, and fills it in later. That
    // address also identifies the request in forgetRequest, so the zone must not move while a
    // request is pending.
    const int32_t index = renderer.addTerrainBlendRequest(requester, view, &m_copyResult, m_blendTexture, m_terrain);
    if (index < 0)
        return -1;
    // Renderer and state are set only once the request is accepted; forgetRequest relies on both
    // to know that there is something to detach.
    m_renderer = &renderer;
    m_requestIndex = index;
    m_state = c_blendRequested;
    return index;
}

void dreTerrainUndergrowthZone::computeMaterialMask()
{
    m_materialMask = 0;
    if (m_terrain == nullptr)
        return;
    const TerrainSurface surface(*m_terrain, m_blendTexture);
    if (surface.m_control != nullptr)
        m_materialMask = dreUndergrowthMaterialMask(surface, getShape());
}

void dreTerrainUndergrowthZone::generate()
{
    // The mask must be current before any material is generated, because generateMaterial tests it
    // first.
    computeMaterialMask();
    if (m_terrain == nullptr)
        return;
    // Reset once per generation and not per material, so that layer values and offset of an
    // earlier run cannot leak into this one.
    m_pass = dreUndergrowthPass{};
    CommonCore::tvVector<const dreTerrainUndergrowthGeneratorParameter*> parameters;
    // Terrains with legacy materials use their single undergrowth set in resource mode, where each
    // parameter carries its material id. The per-material lists are then not consulted, even if
    // there is no such set.
    if (m_terrain->m_legacyMaterials != nullptr)
    {
        if (const dreTerrainUndergrowthRessourceLegacy* set = m_terrain->m_legacyMaterials->getUndergrowth())
        {
            for (uint32_t i = 0; i < set->getParamCount(); ++i)
                parameters.push_back(set->getParam(i));
            generateMaterial(0, true, parameters.data(), parameters.size());
        }
        return;
    }
    const CommonCore::tvVector<dreTerrainMaterial*>& materials = m_terrain->getMaterials();
    for (uint32_t i = 0; i < materials.size(); ++i)
    {
        if (materials[i] == nullptr)
            continue;
        parameters.clear();
        for (const dreTerrainUndergrowthGeneratorParameter& parameter : materials[i]->getUndergrowthEntries())
            parameters.push_back(&parameter);
        generateMaterial(i, false, parameters.data(), parameters.size());
    }
}

// Connects the zone's lasting states with the stateless generation: it finds or creates a state
// per parameter, generates the flagged ones and appends the matrices to their states, where
// finalise picks them up.
void dreTerrainUndergrowthZone::generateMaterial(uint32_t m, bool resourceMode,
                                                 const dreTerrainUndergrowthGeneratorParameter* const* parameters,
                                                 uint32_t count)
{
    if (count == 0 || (!resourceMode && (m >= 32 || (m_materialMask & (1u << m)) == 0)))
        return;
    CommonCore::tvVector<uint32_t> states;
    CommonCore::tvVector<dreUndergrowthGeneration> generations;
    CommonCore::tvVector<const dreUndergrowthGeneration*> list;
    CommonCore::tvVector<uint8_t> flags;
    states.reserve(count);
    generations.reserve(count);
    for (uint32_t position = 0; position < count; ++position)
    {
        uint32_t found = m_building.size();
        // A state is identified by the parameter's address together with the material index, so
        // parameters must keep their address for as long as their states exist.
        for (uint32_t k = 0; k < m_building.size(); ++k)
            if (m_building[k].m_param == parameters[position] && m_building[k].m_material == m)
            {
                found = k;
                break;
            }
        if (found == m_building.size())
        {
            TBuildingState state;
            state.m_param = parameters[position];
            state.m_material = m;
            state.m_flag = 1;
            m_building.push_back(std::move(state));
        }
        // An index is kept rather than a pointer, because adding further states may move the
        // array's elements.
        states.push_back(found);
        generations.push_back(dreUndergrowthGenerationOf(*parameters[position]));
        flags.push_back(m_building[found].m_flag);
    }
    // Addresses are taken in a second loop, when the list of generations no longer grows.
    for (const dreUndergrowthGeneration& generation : generations)
        list.push_back(&generation);
    CommonCore::tvVector<CommonCore::tvVector<PSSG::PMatrix4>> matrices;
    matrices.resize(count);
    const TerrainSurface surface(*m_terrain, m_blendTexture);
    dreUndergrowthGenerateMaterial(m_pass, m_index, m, resourceMode, m_materialMask, list.data(), flags.data(), count,
                                   getShape(), surface, matrices.data());
    for (uint32_t position = 0; position < count; ++position)
    {
        // Appending is enough, since finalise and hide empty a state's list before it is generated
        // again.
        CommonCore::tvVector<PSSG::PMatrix4>& target = m_building[states[position]].m_matrices;
        for (const PSSG::PMatrix4& matrix : matrices[position])
            target.push_back(matrix);
    }
}

// Swaps the newly placed instances in while the root is hidden: old models go out first, new ones
// are sorted and added, then the root is registered and shown again. Afterwards every state's flag
// is 0.
void dreTerrainUndergrowthZone::finalise(const PSSG::PVector4& viewer)
{
    releaseBlendTexture();
    if (isRootShown())
    {
        showRoot(false);
        withdrawRoot();
    }
    // Flag 2 marks parameters that are to be placed again, so their previous instances have to
    // leave before the new ones are added. Flag 1 marks parameters without instances so far.
    for (const TBuildingState& state : m_building)
        if (state.m_flag == 2 && state.m_param->meshNode != nullptr)
            removeModel(state.m_param->meshNode, state.m_param);
    const dreUndergrowthZoneShape shape = getShape();
    // Brings the viewer into the space of the instance matrices: relative to the zone's centre and
    // scaled, so a viewer at x = 120 and a centre at 100 give 2000.
    const PSSG::PVector4 local{(viewer.x - m_centre.x) * c_worldPerTerrainUnit,
                               (viewer.y - m_centre.y) * c_worldPerTerrainUnit,
                               (viewer.z - m_centre.z) * c_worldPerTerrainUnit, 0.0f};
    bool added = false;
    for (TBuildingState& state : m_building)
    {
        if (state.m_flag == 0)
            continue;
        if (PSSG::PNode* mesh = state.m_param->meshNode)
        {
            dreUndergrowthSortByDistance(state.m_matrices, local);
            // Remembered so that update re-sorts only after the direction has moved away from the
            // one used here.
            m_lastSortDirection = dreUndergrowthSortDirection(viewer, shape);
            (void)addInstances(state.m_param, mesh, state.m_matrices.data(), state.m_matrices.size());
            // Only a parameter placed for the first time asks for the binding task. If all were
            // merely placed again, the dependencies are gathered directly and the zone is idle at
            // once.
            added = added || state.m_flag == 1;
        }
        state.m_matrices.destroy();
        state.m_flag = 0;
    }
    if (!added)
    {
        gatherDependenciesUnderRenderLock();
        m_state = c_idle;
    }
    else
    {
        // The binding task holds a reference until it is done: the zone
        // stays in c_binding until then.
        m_state = c_binding;
        urmBindTasks::startBindTasks(this, c_bindPriority, nullptr);
    }
    if (!isRootShown())
    {
        // Registration in the level is switched on just around this one call.
        setRegisterInLevel(true);
        registerRoot();
        setRegisterInLevel(false);
        showRoot(true);
    }
}

// Changes only the order of the instances inside each model; nothing is generated or bound again.
// The local position must be built as in finalise for the distances to match.
void dreTerrainUndergrowthZone::resort(const PSSG::PVector4& viewer)
{
    const PSSG::PVector4 local{(viewer.x - m_centre.x) * c_worldPerTerrainUnit,
                               (viewer.y - m_centre.y) * c_worldPerTerrainUnit,
                               (viewer.z - m_centre.z) * c_worldPerTerrainUnit, 0.0f};
    for (dreModelInfos* model : m_models)
        dreUndergrowthSortByDistance(model->m_matrices.m_matrices, local);
}

void dreTerrainUndergrowthZone::releaseBlendTexture()
{
    if (m_blendTexture != nullptr)
        m_factory->releaseTexture(m_blendTexture);
    m_blendTexture = nullptr;
}

void dreTerrainUndergrowthZone::deleteCopyResult()
{
    delete m_copyResult;
    // Cleared so that update sees no result to poll and a second call deletes nothing.
    m_copyResult = nullptr;
}

void dreTerrainUndergrowthZone::forgetRequest()
{
    // A request still queued in the renderer must not write into a slot or
    // a texture that is going away.
    if (m_renderer == nullptr || m_state != c_blendRequested)
        return;
    // The entry stays in the renderer's list, because removing it would shift the indices of other
    // requests; only its pointers into this zone are cleared.
    for (dreDeferredRenderer::TTerrainBlendParam& request : m_renderer->getTerrainBlendRequests())
        if (request.m_result == &m_copyResult)
        {
            request.m_result = nullptr;
            request.m_texture = nullptr;
        }
}

void dreTerrainUndergrowthZone::clear(bool destroyNodes)
{
    if (destroyNodes)
    {
        // Has to run before the state is set to idle, as it does nothing in any state but
        // c_blendRequested.
        forgetRequest();
        releaseBlendTexture();
        deleteCopyResult();
        m_state = c_idle;
        m_requestIndex = -1;
        m_visible = false;
        m_dirty = false;
    }
    dreTerrainInstancesZone::clear(destroyNodes);
}

void dreTerrainUndergrowthZone::forgetNodes()
{
    forgetRequest();
    deleteCopyResult();
    // The pointer is only dropped here, without handing the texture back to the factory as
    // releaseBlendTexture does.
    m_blendTexture = nullptr;
    for (TBuildingState& state : m_building)
        state.m_matrices.destroy();
    m_state = c_idle;
    m_visible = false;
    dreTerrainInstancesZone::forgetNodes();
}

void dreTerrainUndergrowthZone::invalidateAll()
{
    for (TBuildingState& state : m_building)
        state.m_flag = 2;
    // An idle zone needs the mark so that its next update in range queues it. A queued zone will
    // read the new flags anyway when it generates.
    if (m_state == c_idle)
        m_dirty = true;
}

// Marks one parameter for placing again, or all of them when given null. The others of its layer
// are included, because their slices start where its slice ends: raising a first ratio from 0.3 to
// 0.4 moves the next slice too. Layer 0 is not shared and pulls in no others.
void dreTerrainUndergrowthZone::invalidateParam(const dreTerrainUndergrowthGeneratorParameter* parameter)
{
    for (TBuildingState& state : m_building)
        if (parameter == nullptr || state.m_param == parameter ||
            (parameter->layerId != 0 && state.m_param->layerId == parameter->layerId))
            state.m_flag = 2;
    if (m_state == c_idle)
        m_dirty = true;
}

} // namespace Tarvel
