// dreTerrainUndergrowth.h
// The undergrowth of a terrain: the zone grid of 16 x 16 terrain units
// whose zones near the viewer generate their grass, plants and rocks from
// the terrain materials' generator parameters, and the pooled factory that
// keeps their scene objects, because zones appear and disappear every few
// frames. The terrain owns the container and calls update once a frame on
// the main thread; every zone change happens there with the factory's
// database write-locked.
#pragma once

#include "engine/display/displayrender/terrain/dreTerrainInstances.h"
#include "engine/display/displayrender/terrain/dreTerrainUndergrowthZone.h"

namespace Tarvel
{
class dreDeferredRenderer;
struct dreCameraData;

// The undergrowth's factory: released nodes, LOD nodes, streams and
// textures wait in pools (parked under the pool node) and an empty pool is
// refilled in one batch. The names handed to the create calls are ignored:
// pooled objects are named from one counter of every object ever made.
class TV_EXPORT dreTerrainUndergrowthNodePool final : public dreTerrainInstancesNodeFactory
{
public:
    static constexpr uint32_t c_nodeBatch = 128;
    static constexpr uint32_t c_lodNodeBatch = 32;
    static constexpr uint32_t c_streamBatch = 500;
    static constexpr uint32_t c_textureBatch = 4;

    dreTerrainUndergrowthNodePool(PSSG::PNode* pool, uint32_t databaseId)
        : dreTerrainInstancesNodeFactory(pool, databaseId)
    {
    }
    // Destroys what is still pooled (the database must be locked).
    ~dreTerrainUndergrowthNodePool() override;

    // Null when no database is locked or a batch could not be made.
    PSSG::PRenderNode* createRenderNode(const char* name) override;
    PSSG::PLODRenderNode* createLODRenderNode(const char* name) override;
    void releaseNode(PSSG::PNode* node) override;
    PSSG::PRenderStreamMultiInstance* createRenderStream(const char* name) override;
    void releaseRenderStream(PSSG::PRenderStreamMultiInstance* stream) override;
    PSSG::PTexture* createTexture(const char* name) override;
    void releaseTexture(PSSG::PTexture* texture) override;
    // Destroys every pooled object.
    void flush() override;
    void forget() override;
    bool ownsNode(const PSSG::PNode* node) const override;
    bool ownsRenderStream(const PSSG::PRenderStreamMultiInstance* stream) const override;

    uint32_t getPooledNodeCount() const { return m_nodes.size(); }
    uint32_t getPooledLODNodeCount() const { return m_lodNodes.size(); }
    uint32_t getPooledStreamCount() const { return m_streams.size(); }
    uint32_t getPooledTextureCount() const { return m_textures.size(); }
    uint32_t getMadeCount() const { return m_counter; }

private:
    template <typename T>
    bool refill(CommonCore::tvVector<T*>& pool, const PSSG::PElement* type, const char* format, uint32_t batch);
    template <typename T>
    T* takeNode(CommonCore::tvVector<T*>& pool);

    CommonCore::tvVector<PSSG::PRenderNode*> m_nodes;
    CommonCore::tvVector<PSSG::PLODRenderNode*> m_lodNodes;
    CommonCore::tvVector<PSSG::PRenderStreamMultiInstance*> m_streams;
    CommonCore::tvVector<PSSG::PTexture*> m_textures;
    uint32_t m_counter = 0;
};

class TV_EXPORT dreTerrainUndergrowth final : public dreTerrainInstances
{
public:
    static constexpr const char* c_kind = "UndergrowthRN";
    static constexpr float c_zoneSize = 16.0f;

    // The container over the terrain with the pooled factory over that
    // database; the zones are built by buildZones.
    dreTerrainUndergrowth(dnoTerrain* terrain, uint32_t databaseId, float zoneSize = c_zoneSize);
    // Deletes the zones (they wait for their binding tasks), then the pool.
    ~dreTerrainUndergrowth() override;

    void onZonesCleared() override;
    dreTerrainInstancesZone* createZone(PSSG::PNode* root, uint32_t index, const PSSG::PVector4& centre,
                                        const PSSG::PVector4& size) override;
    void onZonesBuilt() override {}

    // The per-frame step with the frame's camera and the undergrowth
    // distance in terrain units; nothing while disabled. m_busyCount then
    // counts the zones that are not idle.
    void update(const dreCameraData& camera, float distance);
    // The same from the camera's world position.
    void update(const PSSG::PVector4& cameraPosition, float distance);
    // Editor only: the zones overlapping the terrain sample rectangle
    // regenerate.
    void invalidateArea(int32_t x0, int32_t y0, int32_t x1, int32_t y1);
    // Editor only: the states of parameter (and of its non-zero layer), or
    // of every parameter for null, regenerate.
    void invalidateParam(const dreTerrainUndergrowthGeneratorParameter* parameter);
    // True hides every visible active zone at once and forgets the queue;
    // the zones keep their states.
    void setDisabled(bool disabled);

    // The renderer that draws the blend images; by default the render
    // manager's.
    void setRenderer(dreDeferredRenderer* renderer) { m_renderer = renderer; }
    dreDeferredRenderer* getRenderer() const;
    dreTerrainUndergrowthZone* getUndergrowthZone(uint32_t index) const
    {
        return static_cast<dreTerrainUndergrowthZone*>(m_zones[index]);
    }
    const CommonCore::tvVector<dreTerrainUndergrowthZone*>& getBlendQueue() const { return m_blendQueue; }
    const CommonCore::tvVector<dreTerrainUndergrowthZone*>& getActiveZones() const { return m_activeZones; }
    bool isDisabled() const { return m_disabled; }

    // Set once the terrain reports no pending preparation.
    bool m_terrainReady = false;
    bool m_disabled = false;
    // Zones not idle after the last update.
    uint32_t m_busyCount = 0;

private:
    void updateZone(dreTerrainUndergrowthZone& zone, const PSSG::PVector4& viewer, float distance);
    void serveBlendQueue();

    CommonCore::tvVector<dreTerrainUndergrowthZone*> m_blendQueue;
    CommonCore::tvVector<dreTerrainUndergrowthZone*> m_activeZones;
    dreDeferredRenderer* m_renderer = nullptr;
};

} // namespace Tarvel
