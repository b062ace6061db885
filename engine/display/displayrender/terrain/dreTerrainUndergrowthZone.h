// dreTerrainUndergrowthZone.h
// The generation of an undergrowth zone's instances, the same on every run
// and for every worker count: seeds fixed per (zone, material, parameter
// position), a Mersenne Twister per seed, the layer grid shared by the
// parameters of one layer, the candidates' weights from the control map
// and the blend image, the standing of each instance on the terrain, and
// the front-to-back order of a model's instances with its re-sort rule.
// The zone's state machine drives these steps; the terrain answers the
// height, normal and slope queries through dreUndergrowthSurface.
#pragma once

#include "common/commoncore/tvVector.h"
#include "scenegraph/nodes/PSSGNode.h"

#include <cstdint>
#include <random>

namespace Tarvel
{
// What the generation reads of one generator parameter.
struct dreUndergrowthGeneration
{
    float m_density = 1.0f;  // cells per terrain unit along each axis
    float m_areaSize = 1.0f; // the part of a cell an instance may sit in
    float m_scaleMin = 1.0f;
    float m_scaleMax = 1.0f;
    float m_layerRatio = 1.0f; // the slice of the layer's values this parameter takes
    uint32_t m_layerId = 0;    // 0: a layer of its own
    int32_t m_standingBehavior = 0;
    uint8_t m_materialId = 255; // the control-map id matched in resource mode
    bool m_smoothBlend = true;
};

// A zone's rectangle in terrain units (relative to the terrain's centre).
struct dreUndergrowthZoneShape
{
    float m_centreX = 0.0f;
    float m_centreY = 0.0f;
    float m_width = 16.0f;
    float m_depth = 16.0f;
};

// The terrain as the generation sees it: its control map (bits 0-4 the
// first material id, 5-9 the second), the zone's blend image (255: only
// the first material shows), its height range in terrain units, and its
// queries at normalised positions (0..1 over the terrain).
class TV_EXPORT dreUndergrowthSurface
{
public:
    virtual ~dreUndergrowthSurface() = default;
    // Normalised height: 0 at the terrain's minimum, 1 at its maximum.
    virtual float heightAt(float u, float v) const = 0;
    virtual PSSG::PVector4 normalAt(float u, float v) const = 0;
    virtual void slopeAt(float u, float v, float& gx, float& gy) const = 0;

    const uint16_t* m_control = nullptr;
    uint32_t m_controlWidth = 0; // samples per row; also the terrain's sample count
    uint32_t m_controlHeight = 0;
    float m_spacing = 1.0f; // terrain units between samples
    const uint8_t* m_blend = nullptr;
    uint32_t m_blendWidth = 0;
    uint32_t m_blendHeight = 0;
    float m_minHeight = 0.0f;
    float m_maxHeight = 1.0f;
};

// The generation state of one pass over a zone's materials: the rolled
// layer grid, the layer of the last parameter generated and the offset of
// the next parameter's slice.
struct dreUndergrowthPass
{
    CommonCore::tvVector<float> m_layerValues;
    int64_t m_lastLayerId = -1;
    float m_layerOffset = 0.0f;
};

// The index record a model's instances are ordered by.
struct PUndergrowthMatrixSort
{
    uint32_t m_index;
    float m_distanceSquared;
};

// The seed of (zone, material, parameter position): a fixed mix of the
// three, never of anything that changes between runs.
TV_EXPORT uint32_t dreUndergrowthSeed(uint32_t zoneIndex, uint32_t material, uint32_t position);
// One output over 2^32 in [0, 1): computed in double, as the float quotient
// of 2^32 - 1 would round to 1.0; the largest float below 1 stands for it.
TV_EXPORT float dreUndergrowthUniform(std::mt19937& generator);
// The same of one output.
TV_EXPORT float dreUndergrowthUnit(uint32_t output);
// The cells along an axis of length extent at density (at least 1).
TV_EXPORT uint32_t dreUndergrowthCells(float extent, float density);
// Bit i for each material id i of the control-map texels over the zone.
TV_EXPORT uint32_t dreUndergrowthMaterialMask(const dreUndergrowthSurface& surface,
                                              const dreUndergrowthZoneShape& zone);
// The weight of a candidate of material id k at (px, py) of the zone and
// terrain-normalised (u, v); 0 when neither id of the nearest texel is k.
TV_EXPORT float dreUndergrowthWeight(const dreUndergrowthSurface& surface, const dreUndergrowthGeneration& parameter,
                                     uint32_t k, float px, float py, float u, float v);
// The instance matrix (relative to the zone root) of a placed candidate.
TV_EXPORT PSSG::PMatrix4 dreUndergrowthInstanceMatrix(const dreUndergrowthSurface& surface,
                                                      const dreUndergrowthGeneration& parameter,
                                                      const dreUndergrowthZoneShape& zone, float px, float py, float u,
                                                      float v, float scale, float rotation);

// Rolls the layer grid of a parameter: nx x ny values (row-major) from a
// fresh generator of seed.
TV_EXPORT void dreUndergrowthRollLayer(dreUndergrowthPass& pass, const dreUndergrowthGeneration& parameter,
                                       const dreUndergrowthZoneShape& zone, uint32_t seed);
// Places one parameter's instances of material id k into matrices with the
// pass's layer grid and slice offset. A cell past the rolled grid (a later
// parameter of the layer with a finer grid) counts as outside the slice.
TV_EXPORT void dreUndergrowthPlace(const dreUndergrowthPass& pass, const dreUndergrowthGeneration& parameter,
                                   const dreUndergrowthZoneShape& zone, const dreUndergrowthSurface& surface,
                                   uint32_t k, uint32_t seed, CommonCore::tvVector<PSSG::PMatrix4>& matrices);
// One material's parameter list (material index m): nothing for an empty
// list or, outside resource mode, a material the zone's mask lacks. Each
// parameter whose flag is not 0 rolls the layer grid when it starts a layer
// and places its instances into its own list of matrices; the slice offset
// then grows by its layer ratio.
TV_EXPORT void dreUndergrowthGenerateMaterial(dreUndergrowthPass& pass, uint32_t zoneIndex, uint32_t m,
                                              bool resourceMode, uint32_t materialMask,
                                              const dreUndergrowthGeneration* const* parameters, const uint8_t* flags,
                                              uint32_t count, const dreUndergrowthZoneShape& zone,
                                              const dreUndergrowthSurface& surface,
                                              CommonCore::tvVector<PSSG::PMatrix4>* matrices);

// Orders matrices by increasing squared distance of their translation to
// viewer (zone-root coordinates: P x 100 - zone centre x 100), through
// index records sorted by the standard sort.
TV_EXPORT void dreUndergrowthSortByDistance(CommonCore::tvVector<PSSG::PMatrix4>& matrices,
                                            const PSSG::PVector4& viewer);
// The x component of the unit direction from the viewer P to the zone's
// centre (height 0), in terrain units; 0 when they coincide.
TV_EXPORT float dreUndergrowthSortDirection(const PSSG::PVector4& viewer, const dreUndergrowthZoneShape& zone);
// Whether an idle zone in range re-sorts: the viewer is farther from the
// centre than the zone's larger side and the direction's x moved by more
// than 0.2 from last (updated then).
TV_EXPORT bool dreUndergrowthNeedsResort(const PSSG::PVector4& viewer, const dreUndergrowthZoneShape& zone,
                                         float& lastDirection);

} // namespace Tarvel
