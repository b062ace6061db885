// dreTerrainUndergrowthZone.h
// The generation of an undergrowth zone's instances, the same on every run
// and for every worker count: seeds fixed per (zone, material, parameter
// position), a Mersenne Twister per seed, the layer grid shared by the
// parameters of one layer, the candidates' weights from the control map
// and the blend image, the standing of each instance on the terrain, and
// the front-to-back order of a model's instances with its re-sort rule.
// The zone's state machine (dreTerrainUndergrowthZone) drives these steps:
// it asks for a blend image when it comes into range, generates once the
// copy is back, and drops its instances when it leaves; the terrain
// answers the height, normal and slope queries through
// dreUndergrowthSurface.
#pragma once

#include "common/commoncore/tvVector.h"
#include "engine/display/displayrender/terrain/dreTerrainInstances.h"
#include "scenegraph/nodes/PSSGCamera.h"
#include "scenegraph/nodes/PSSGNode.h"

#include <cstdint>
#include <random>

namespace PSSG
{
class PReadBackRequest;
class PTexture;
} // namespace PSSG

namespace Tarvel
{
class dreDeferredRenderer;
struct dreTerrainUndergrowthGeneratorParameter;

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
// The generator's next output as a uniform value in [0, 1)
// (CommonCore::tvRandomUnit).
TV_EXPORT float dreUndergrowthUniform(std::mt19937& generator);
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

// The generation settings of a stored generator parameter.
TV_EXPORT dreUndergrowthGeneration dreUndergrowthGenerationOf(const dreTerrainUndergrowthGeneratorParameter& parameter);

// One undergrowth zone: hidden and empty while out of range; coming into
// range it queues for a blend image, and once the copy is read it
// generates the instances of every material the zone shows and adds them
// as models keyed by (mesh node, parameter). Main thread only, with the
// factory's database write-locked; the blend task writes only the texture
// and the copy result. The building states keep raw parameter pointers:
// whoever moves or frees parameters rebuilds the zones first.
class TV_EXPORT dreTerrainUndergrowthZone : public dreTerrainInstancesZone
{
public:
    enum State : int32_t
    {
        c_idle = 0,
        c_queued = 1,
        c_blendRequested = 3,
        c_blendReady = 4,
        c_binding = 5,
    };
    // Flags of update's result.
    static constexpr uint32_t c_queue = 0x1;
    static constexpr uint32_t c_dequeue = 0x2;
    static constexpr uint32_t c_busy = 0x4;
    // The range kept once visible: (1.1 D)^2 against D^2.
    static constexpr float c_holdFactor = 1.21f;
    static constexpr const char* c_blendTextureName = "dnoTerrain_BlendTexture";
    // The task priority of the binding of newly added models.
    static constexpr int32_t c_bindPriority = 2;

    struct TBuildingState
    {
        const dreTerrainUndergrowthGeneratorParameter* m_param = nullptr;
        uint32_t m_material = 0;
        CommonCore::tvVector<PSSG::PMatrix4> m_matrices;
        // 1 generate (new), 2 regenerate (the parameter changed), 0 done.
        uint8_t m_flag = 1;
    };

    dreTerrainUndergrowthZone(dnoTerrain* terrain, PSSG::PNode* parent, dreTerrainInstancesNodeFactory* factory,
                              const PSSG::PVector4& centre, const PSSG::PVector4& size, uint32_t index);
    // Waits for the binding task (the base), then frees the copy result;
    // the texture goes with the factory.
    ~dreTerrainUndergrowthZone() override;

    // One step of the state machine for the viewer P (terrain units) and
    // the distance D; the c_queue / c_dequeue flags ask the container to
    // (un)queue the zone.
    uint32_t update(const PSSG::PVector4& viewer, float distance);
    // True when the zone must ask for a new blend image: it was dirty and
    // goes on, or it goes from hidden to visible. Hiding drops every model
    // and the matrices being built.
    bool setVisible(bool on);
    // Builds the blend view, takes a fresh texture of width x height and
    // makes the request; the request's index, or -1 when the renderer
    // refused it (nothing changes then but the texture).
    int32_t requestBlend(dreDeferredRenderer& renderer, dreTerrainInstances* requester, uint32_t width,
                         uint32_t height);
    // The orthographic view straight down onto the zone.
    PSSG::PCamera buildBlendView() const;
    // Also releases the blend texture, frees the copy result and goes idle
    // when the nodes go.
    void clear(bool destroyNodes) override;
    // Also forgets the blend texture (a scene object) and the request.
    void forgetNodes() override;

    // Every building state becomes a regeneration; an idle zone gets dirty.
    void invalidateAll();
    // The states of parameter (and of its non-zero layer) become
    // regenerations.
    void invalidateParam(const dreTerrainUndergrowthGeneratorParameter* parameter);
    void clearDirty() { m_dirty = false; }
    // The container forgot its queue: a queued zone holds nothing yet and
    // goes back to idle, else it would wait for a queue it is not in.
    void leaveQueue()
    {
        if (m_state == c_queued)
            m_state = c_idle;
    }

    int32_t getState() const { return m_state; }
    bool isVisible() const { return m_visible; }
    bool isDirty() const { return m_dirty; }
    int32_t getRequestIndex() const { return m_requestIndex; }
    uint32_t getMaterialMask() const { return m_materialMask; }
    PSSG::PTexture* getBlendTexture() const { return m_blendTexture; }
    PSSG::PReadBackRequest* getCopyResult() const { return m_copyResult; }
    const CommonCore::tvVector<TBuildingState>& getBuildingStates() const { return m_building; }
    dreUndergrowthZoneShape getShape() const;

private:
    bool inRange(const PSSG::PVector4& viewer, float distance) const;
    void hide();
    // Hidden and idle; the container's queue must let go (c_dequeue).
    uint32_t returnToIdle();
    void computeMaterialMask();
    // Every material's parameters (the legacy set's in resource mode).
    void generate();
    void forgetRequest();
    void generateMaterial(uint32_t m, bool resourceMode,
                          const dreTerrainUndergrowthGeneratorParameter* const* parameters, uint32_t count);
    void finalise(const PSSG::PVector4& viewer);
    void resort(const PSSG::PVector4& viewer);
    void releaseBlendTexture();
    void deleteCopyResult();
    bool isRootShown() const;
    void showRoot(bool shown);

    int32_t m_state = c_idle;
    int32_t m_requestIndex = -1;
    PSSG::PTexture* m_blendTexture = nullptr;
    PSSG::PReadBackRequest* m_copyResult = nullptr; // owned
    CommonCore::tvVector<TBuildingState> m_building;
    dreUndergrowthPass m_pass; // the layer grid (m_layerValues) of the current pass
    uint32_t m_materialMask = 0;
    float m_lastSortDirection = 0.0f;
    bool m_visible = false;
    bool m_dirty = false;
    // The renderer the last accepted request went to.
    dreDeferredRenderer* m_renderer = nullptr;
};

} // namespace Tarvel
