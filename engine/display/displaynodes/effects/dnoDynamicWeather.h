// dnoDynamicWeather.h
// The dynamic weather: particles drawn around the camera as textured quads
// whose four corners share one position (the shader spreads them out from
// their texture coordinates). Four layers, each a random cloud of quads in
// a cube of side boxSize, drift every frame with the wind and a slowly
// varying noise, wrap inside the cube and are re-centred in front of the
// camera by shader parameters, so that the same geometry fills the view
// endlessly. The noise part of a layer's drift grows with its number (1 to
// 4). The texture "weatherblob.pgz" streams in with the node's item, which
// stays loaded with the level: its load step builds the layers, its unload
// step releases them. Indices are 16-bit: at most c_maxQuadsPerLayer quads
// are built per layer, whatever particleCount says. Building and releasing
// run on the main thread; updateWeather on the renderer's frame tasks, one
// call per node.
#pragma once

#include "engine/display/displaynodes/dnoSceneObject.h"
#include "scenegraph/shading/PSSGRenderNode.h"

namespace PSSG
{
class PSegmentSet;
}

namespace Tarvel
{
struct amaDrawOptions;
struct dreCameraData;

class TV_EXPORT dnoDynamicWeather final : public dnoStreamableNode<dnoDynamicWeather, PSSG::PVisibleRenderNode, true>
{
public:
    static constexpr uint32_t c_layerCount = 4;
    // 16-bit indices address 65536 vertices: four per quad.
    static constexpr uint32_t c_maxQuadsPerLayer = 65536 / 4;
    static constexpr const char* c_textureFile = "weatherblob.pgz";
    static constexpr const char* c_shaderFile = "def_weather.pgz";
    static constexpr const char* c_technique = "TechMain";
    // (rand() & 4095) times this lies in [0, 1].
    static constexpr float c_randomScale = 0.00024420026f;
    // The noise counters advance by this many units per second.
    static constexpr float c_noiseRate = 5000.0f;

    // The defaults, the box (0 .. boxSize) on every axis.
    dnoDynamicWeather(PSSG::PDatabase* database, const char* name);
    // Takes the item out of its contexts (the layers go with it).
    ~dnoDynamicWeather() override;

    // A weather node under the transient root of database's level, named
    // uniquely from name (null: "dnoDynamicWeather"), saved with the level
    // and its item announced. Null outside a level or on failure.
    static dnoDynamicWeather* s_editorCreateDynamicWeather(PSSG::PDatabase* database, const char* name);

    // ---- Settings ---------------------------------------------------------------------------
    // Stores the count and builds the layers at once.
    void setParticleCount(uint32_t count);
    uint32_t getParticleCount() const { return m_particleCount; }
    void setSize(float size) { m_size = size; }
    float getSize() const { return m_size; }
    void setOpacity(float opacity) { m_opacity = opacity; }
    float getOpacity() const { return m_opacity; }
    void setSpeed(float speed) { m_speed = speed; }
    float getSpeed() const { return m_speed; }
    void setWind(const PSSG::PVector4& wind) { m_wind = wind; }
    const PSSG::PVector4& getWind() const { return m_wind; }
    void setWindNoise(const PSSG::PVector4& noise) { m_windNoise = noise; }
    const PSSG::PVector4& getWindNoise() const { return m_windNoise; }
    void setVelocityScale(float scale) { m_velocityScale = scale; }
    float getVelocityScale() const { return m_velocityScale; }
    float getBoxSize() const { return m_boxSize; }
    const PSSG::PVector4& getLayerOffset(uint32_t layer) const { return m_layerOffsets[layer]; }
    const PSSG::PVector4& getLayerRandomOffset(uint32_t layer) const { return m_layerRandomOffsets[layer]; }
    int32_t getNoiseCounter(uint32_t channel) const { return m_noiseCounters[channel]; }
    PSSG::PSegmentSet* getLayerSegmentSet(uint32_t layer) const { return m_layerSegmentSets[layer]; }
    // Quads built per layer for count particles.
    static uint32_t s_quadsFor(uint32_t count);

    // ---- Layers -------------------------------------------------------------------------------
    // Releases the layers, then builds the four layers anew (each with fresh
    // random offsets); a layer whose objects cannot be made ends the build
    // there. 2.
    CommonCore::tvStreamStepResult buildLayers();
    // Detaches and destroys the render instances with their shaders; on the
    // render thread also the segment sets. 2.
    CommonCore::tvStreamStepResult releaseLayers();
    // One frame of drift by the weather step (dnoShaderClocks) and the
    // layers' shader parameters for camera.
    void updateWeather(const dreCameraData& camera);

    // The value noise of the channels: in [-1, 1), smooth in counter, one
    // cycle of values every 65536 units.
    static float s_noise(int32_t counter);

    // ---- Scene-graph operations ----------------------------------------------------------------
    PSSG::PResult load(PSSG::PParser& parser) override;
    PSSG::PResult save(PSSG::PParser& parser) override;
    PSSG::PResult cloneData(PSSG::PObject* clone, PSSG::PLinkHandler* handler) override;
    bool isEditorActivated() const override { return true; }
    // A copy without render instances of its own.
    PSSG::PNode* clone(PSSG::PDatabase* database = nullptr, PSSG::PResult* result = nullptr) override;

    // ---- Editor drawing (main thread) ------------------------------------------------------------
    void drawEditor() const;
    static bool s_drawEditor(PSSG::PObject* object, const amaDrawOptions* options);
    static bool s_drawNothing(PSSG::PObject* object, const amaDrawOptions* options);

    // The editor description "DynamicWeather".
    static void s_linkPropertyDefinition();

    // Element "DynamicWeather" (parent "VISIBLERENDERNODE").
    static PSSG::PElement s_element;

private:
    // The item's load and unload steps.
    static CommonCore::tvStreamStepResult s_loadStep(PSSG::PNode& node);
    static CommonCore::tvStreamStepResult s_unloadStep(PSSG::PNode& node);
    // One layer's objects; false when one cannot be made.
    bool buildLayer(uint32_t layer, uint32_t quads, PSSG::PObject* texture);
    // Load and save share the attribute order.
    PSSG::PResult exchange(PSSG::PParser& parser, bool saving);

    PSSG::PMatrix4 m_viewProjection = PSSG::PMatrix4::identity();
    PSSG::PMatrix4 m_previousViewProjection = PSSG::PMatrix4::identity();
    PSSG::PVector4 m_layerOffsets[c_layerCount] = {};
    PSSG::PVector4 m_layerRandomOffsets[c_layerCount] = {};
    PSSG::PVector4 m_wind = {0.0f, 0.0f, 10.0f, 0.0f};
    PSSG::PVector4 m_windNoise = {1.0f, 1.0f, 0.0f, 0.0f};
    float m_velocityScale = 3.0f;
    float m_opacity = 0.05f;
    int32_t m_noiseCounters[3] = {0, 10000, 20000};
    float m_boxSize = 3000.0f;
    float m_speed = 500.0f;
    float m_size = 1.0f;
    uint32_t m_particleCount = 3000;
    PSSG::PSegmentSet* m_layerSegmentSets[c_layerCount] = {};
};

} // namespace Tarvel
