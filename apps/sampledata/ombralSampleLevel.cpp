// ombralSampleLevel.cpp
// The sample data's shader groups and its level, built with the engine's
// own objects and saved through the database writer.
#include "apps/sampledata/ombralSampleLevel.h"

#include "apps/sampledata/ombralSampleTerrain.h"

#include "engine/display/displaynodes/dnoLight.h"
#include "engine/display/displaynodes/dnoPortal.h"
#include "engine/display/displaynodes/dnoProbes.h"
#include "engine/display/displaynodes/dnoShape.h"
#include "engine/display/displaynodes/effects/dnoParticleSystem.h"
#include "engine/display/displaynodes/model/dnoGraphicModel.h"
#include "engine/display/displaynodes/terrain/dnoTerrain.h"
#include "engine/display/displayrender/lighting/dreNightDayManager.h"
#include "engine/world/worldactor/wacEntity.h"
#include "engine/world/worldgame/wgaLayer.h"
#include "engine/world/worldgame/wgaNightDayProperties.h"
#include "engine/world/worldgame/wgaVisibilityZone.h"
#include "platform/d3d11/pdxStandIn.h"
#include "scenegraph/animation/PSSGAnimation.h"
#include "scenegraph/animation/PSSGAnimationKeyDataType.h"
#include "scenegraph/animation/PSSGAnimationSet.h"
#include "scenegraph/core/PSSGDatabase.h"
#include "scenegraph/core/PSSGLinkProxy.h"
#include "scenegraph/core/PSSGRenderDataType.h"
#include "scenegraph/extra/PSSGExtraSegmentSet.h"
#include "scenegraph/io/PSSGDatabaseReadWrite.h"
#include "scenegraph/io/PSSGMemoryStream.h"
#include "scenegraph/nodes/PSSGCameraNode.h"
#include "scenegraph/nodes/PSSGRootNode.h"
#include "scenegraph/render/PSSGConstantBuffer.h"
#include "scenegraph/render/PSSGTexture.h"
#include "scenegraph/renderdata/PSSGRenderDataSource.h"
#include "scenegraph/renderdata/PSSGRenderIndexSource.h"
#include "scenegraph/shading/PSSGRenderInstance.h"
#include "scenegraph/shading/PSSGRenderNode.h"
#include "scenegraph/shading/PSSGShaderDefinitions.h"
#include "scenegraph/shading/PSSGShaderGroup.h"
#include "scenegraph/shading/PSSGShaderGroupPass.h"
#include "scenegraph/shading/PSSGShaderInstance.h"
#include "scenegraph/shading/PSSGShaderProgram.h"

#include <iterator>

namespace Ombral
{
namespace
{
constexpr uint64_t bit(uint32_t index) { return uint64_t(1) << index; }
// One instance's block of an instancing buffer: its world matrix.
constexpr uint16_t c_instanceMatrixBytes = 64;

// The stand-in's position stream of every sample shader.
PSSG::PShaderStreamDefinition positionStream(const PSSG::PRenderDataType* vertex)
{
    PSSG::PShaderStreamDefinition stream;
    stream.set(CommonCore::tvTag("POSITION"), uint8_t(PSSG::PDATATYPE_FLOAT4), vertex, 0, true);
    return stream;
}

template <typename T>
T* addObject(PSSG::PDatabase& database, const PSSG::PElement* type, const char* name)
{
    return static_cast<T*>(database.createAndAddObject(type, name));
}

// A node of database under parent at (x, y, z) with a cube of half edge
// halfEdge as its bounds, saved with the level.
template <typename T>
T* placeNode(PSSG::PDatabase& database, PSSG::PNode* parent, const PSSG::PElement* type, const char* name, float x,
             float y, float z, float halfEdge)
{
    T* node = addObject<T>(database, type, name);
    if (node == nullptr || parent->addChildLast(node) != PSSG::PE_RESULT_NO_ERROR)
        return nullptr;
    node->setLocalMatrix(PSSG::PMatrix4::translation(x, y, z));
    node->setBounds(PSSG::PVector4{-halfEdge, -halfEdge, -halfEdge, 0},
                    PSSG::PVector4{halfEdge, halfEdge, halfEdge, 0});
    node->updateGlobalMatrix();
    node->setIsTransient(false);
    return node;
}

// The times of day (hours) of the probes' two keys, and the side of their
// textures.
constexpr float c_sampleKeyTimes[] = {6.0f, 18.0f};
constexpr uint32_t c_probeTextureSide = 4;
// The master layer's identifier: the probes' resource files are named
// after it.
constexpr uint32_t c_sampleMasterLayer = 1;

// The lights of the hall, one of each type the deferred passes draw, all
// above the opaque meshes and pointing down (a light shines along its
// negated third axis). The channel past the four night-day channels lights
// at full strength whatever the time of day. The spot and both directional
// lights cast shadows, the full-screen one in cascades. The full-screen one
// is the night-and-day "sun" and the point light the "moon": the renderer
// places them around the entity "world_center" (at the origin, in the
// hall) along the sun's and the moon's directions, at half their
// attenuation from it, and gives them channel 0.
struct ombSampleLight
{
    const char* m_name;
    int32_t m_type;
    float m_x, m_y, m_z;
    float m_attenuation;
    int32_t m_shadowType;
    bool m_cascaded;
};
constexpr uint32_t c_fullStrengthChannel = 4;
constexpr ombSampleLight c_sampleLights[] = {
    {"moon", PSSG::PLightNode::c_point, 0.0f, -40.0f, 15.0f, 40.0f, PSSG::PLightNode::c_shadowNone, false},
    {"spotLight", PSSG::PLightNode::c_spot, 30.0f, -50.0f, 40.0f, 80.0f, PSSG::PLightNode::c_shadowPerspective, false},
    {"areaSunLight", PSSG::PLightNode::c_directionalCull, -30.0f, -50.0f, 60.0f, 150.0f,
     PSSG::PLightNode::c_shadowOrthogonal, false},
    {"sun", PSSG::PLightNode::c_directional, 0.0f, 0.0f, 90.0f, 1600.0f, PSSG::PLightNode::c_shadowOrthogonal, true},
};

// A probe node of database under parent: the unit box scaled by scale
// about (x, y, z), with the captures of the two keys at 6 h and 18 h and
// the resource version 1 whose file holds their textures.
template <typename Probe, typename Entry>
Probe* placeProbe(PSSG::PDatabase& database, PSSG::PNode* parent, const char* name, float x, float y, float z,
                  float scale)
{
    auto* probe = placeNode<Probe>(database, parent, &Probe::s_element, name, x, y, z, 1.0f);
    if (probe == nullptr)
        return nullptr;
    PSSG::PMatrix4 local = PSSG::PMatrix4::translation(x, y, z);
    for (uint32_t axis = 0; axis < 3; ++axis)
        local.m_rows[axis] =
            PSSG::PVector4{axis == 0 ? scale : 0.0f, axis == 1 ? scale : 0.0f, axis == 2 ? scale : 0.0f, 0.0f};
    probe->setLocalMatrix(local);
    probe->updateGlobalMatrix();
    probe->getEditableResource().setVersion(1);
    for (const float hours : c_sampleKeyTimes)
    {
        const std::string entryName = std::string(name) + "Key" + std::to_string(int(hours));
        auto* entry = addObject<Entry>(database, &Entry::s_element, entryName.c_str());
        if (entry == nullptr)
            return nullptr;
        entry->setTime(hours);
        probe->addEntry(entry);
    }
    return probe;
}

// Every texel byte of texture (sized, one block per face) set to value.
void fill(PSSG::PTexture& texture, PSSG::PCubeMapTexture* cube, uint8_t value)
{
    const uint32_t faces = cube != nullptr ? PSSG::PCubeMapTexture::c_faceCount : 1;
    for (uint32_t face = 0; face < faces; ++face)
    {
        PSSG::PTextureImageBlock* block = cube != nullptr ? cube->getFace(face) : nullptr;
        uint8_t* texels = block != nullptr ? block->getData() : texture.getLevelData(0);
        const uint32_t size = block != nullptr ? block->getSize() : texture.getDataSize();
        for (uint32_t i = 0; texels != nullptr && i < size; ++i)
            texels[i] = value;
    }
}

// The file name of the probe resource kind format for the sample level's
// master layer, version 1.
std::string probeResourceName(const char* format)
{
    Tarvel::wgaEditableResource resource(format);
    resource.setVersion(1);
    CommonCore::tvString name;
    resource.getName(c_sampleLevelFile, c_sampleMasterLayer, false, name);
    return name.c_str();
}
} // namespace

bool addQuadsInstance(PSSG::PDatabase& database, PSSG::PRenderNode* node, PSSG::PShaderGroup* group, uint32_t quads)
{
    if (quads == 0)
        return false;
    const std::string base(node->getName());
    const PSSG::Extra::PStreamDescriptor streams[1] = {{PSSG::PDATATYPE_FLOAT4, &PSSG::PRenderDataType::s_vertex}};
    PSSG::PResult result = PSSG::PE_RESULT_NO_ERROR;
    PSSG::PRenderDataSource* source =
        PSSG::Extra::createRenderDataSource(&database, (base + "Source").c_str(), 4 * quads, 6 * quads,
                                            PSSG::PDATATYPE_UINT, PSSG::PE_PRIMITIVE_TRIANGLES, 1, streams, &result);
    if (source == nullptr || source->getIndexSource() == nullptr)
        return false;
    // Quad k covers the k-th of quads equal slices of x in [-1, 1], z in
    // [-1, 1], at y = 0.
    auto* indices = static_cast<uint32_t*>(source->getIndexSource()->getData());
    const uint32_t quad[6] = {0, 1, 2, 2, 1, 3};
    for (uint32_t k = 0; k < quads; ++k)
        for (uint32_t i = 0; i < 6; ++i)
            indices[k * 6 + i] = k * 4 + quad[i];
    if (auto* positions = static_cast<float*>(PSSG::Extra::getStreamData(source, 0)))
    {
        for (uint32_t k = 0; k < quads; ++k)
        {
            const float left = -1.0f + 2.0f * float(k) / float(quads);
            const float right = -1.0f + 2.0f * float(k + 1) / float(quads);
            const float corners[4][4] = {{left, 0, -1, 1}, {right, 0, -1, 1}, {left, 0, 1, 1}, {right, 0, 1, 1}};
            for (uint32_t v = 0; v < 4; ++v)
                for (uint32_t c = 0; c < 4; ++c)
                    positions[(k * 4 + v) * 4 + c] = corners[v][c];
        }
    }
    auto* instance = addObject<PSSG::PRenderStreamInstance>(database, &PSSG::PRenderStreamInstance::s_element,
                                                            (base + "Instance").c_str());
    PSSG::PShaderInstance* shader = PSSG::PShaderInstance::create(group, &database, (base + "Shader").c_str(), nullptr);
    return instance != nullptr && shader != nullptr &&
           instance->addSource(source, nullptr) == PSSG::PE_RESULT_NO_ERROR &&
           instance->setIndices(nullptr, source) == PSSG::PE_RESULT_NO_ERROR &&
           instance->setShader(shader, true) == PSSG::PE_RESULT_NO_ERROR &&
           node->addRenderInstance(instance) == PSSG::PE_RESULT_NO_ERROR;
}

bool saveSampleDatabase(PSSG::PDatabase& database, std::string& out, bool binary)
{
    PSSG::PMemoryStream stream(16384, PSSG::PSTREAM_OUTPUT);
    if (PSSG::PDatabaseReadWrite::save(&database, &stream, binary, nullptr, nullptr, -1) != PSSG::PE_RESULT_NO_ERROR)
        return false;
    out.assign(static_cast<const char*>(stream.getBuffer()), size_t(stream.getSize()));
    return true;
}

bool addTechnique(PSSG::PDatabase& database, const ombTechnique& technique)
{
    static const std::vector<uint8_t> s_vertexCode = Platform::pdxBuildBytecode(
        Platform::PDX_STAGE_VERTEX, {{"POSITION", 0, Platform::PDX_COMPONENT_FLOAT, 4}}, "sample vs");
    static const std::vector<uint8_t> s_pixelCode =
        Platform::pdxBuildBytecode(Platform::PDX_STAGE_PIXEL, {}, "sample ps");
    const PSSG::PRenderDataType* vertex = PSSG::PRenderDataType::find("Vertex");
    auto* group =
        static_cast<PSSG::PShaderGroup*>(database.createAndAddObject(&PSSG::PShaderGroup::s_element, technique.m_name));
    const std::string base(technique.m_name);
    auto* vertexProgram = static_cast<PSSG::PShaderProgram*>(
        database.createAndAddObject(&PSSG::PShaderProgram::s_element, (base + "_vs").c_str()));
    auto* pixelProgram = static_cast<PSSG::PShaderProgram*>(
        database.createAndAddObject(&PSSG::PShaderProgram::s_element, (base + "_ps").c_str()));
    if (group == nullptr || vertexProgram == nullptr || pixelProgram == nullptr || vertex == nullptr ||
        technique.m_passMasks.empty())
        return false;

    // Constants in 16-byte slots one after another, then the textures.
    const uint32_t count =
        uint32_t(technique.m_vectors.size() + technique.m_scalars.size() + technique.m_textures.size());
    group->setParameterCount(count);
    uint32_t index = 0;
    uint16_t offset = 0;
    bool made = true;
    auto declare = [&](const char* name, uint8_t kind, uint8_t format, uint16_t size)
    {
        made = made && group->getParameterDefinitions()[index++].set(CommonCore::tvTag(name), kind, format, offset,
                                                                     size, nullptr) == PSSG::PE_RESULT_NO_ERROR;
        offset = uint16_t(offset + size);
    };
    for (const char* name : technique.m_vectors)
        declare(name, PSSG::PSHADERPARAM_CONSTANT, uint8_t(PSSG::PDATATYPE_FLOAT4), 16);
    for (const char* name : technique.m_scalars)
        declare(name, PSSG::PSHADERPARAM_CONSTANT, uint8_t(PSSG::PDATATYPE_FLOAT), 16);
    for (const char* name : technique.m_textures)
        declare(name, PSSG::PSHADERPARAM_TEXTURE, uint8_t(PSSG::PDATATYPE_FLOAT4), 0);
    group->getStreamDefinitions().push_back(positionStream(vertex));
    const uint32_t passes = uint32_t(technique.m_passMasks.size());
    made = made && group->setPassCount(passes) == PSSG::PE_RESULT_NO_ERROR &&
           vertexProgram->setCode(s_vertexCode.data(), uint32_t(s_vertexCode.size()), PSSG::PShaderGroupPass::c_vertex,
                                  0) == PSSG::PE_RESULT_NO_ERROR &&
           pixelProgram->setCode(s_pixelCode.data(), uint32_t(s_pixelCode.size()), PSSG::PShaderGroupPass::c_pixel,
                                 0) == PSSG::PE_RESULT_NO_ERROR;
    for (uint32_t p = 0; made && p < passes; ++p)
    {
        PSSG::PShaderGroupPass* pass = group->getPass(p);
        made =
            pass->setProgram(PSSG::PShaderGroupPass::c_vertex, vertexProgram, group, nullptr) ==
                PSSG::PE_RESULT_NO_ERROR &&
            pass->setProgram(PSSG::PShaderGroupPass::c_pixel, pixelProgram, group, nullptr) == PSSG::PE_RESULT_NO_ERROR;
        pass->setPassConfigMask(technique.m_passMasks[p]);
        pass->m_streams.push_back(positionStream(vertex));
        pass->m_instancingCapabilities =
            technique.m_instanced ? PSSG::PSHADERPASS_REQUIRE_INSTANCING : PSSG::PSHADERPASS_REQUIRE_SINGLE_PASS;
        if (technique.m_instanced)
        {
            PSSG::PShaderConstantBufferDefinition instancing;
            instancing.m_name = CommonCore::tvTag("InstancingBuffer");
            instancing.m_cbSize = c_instanceMatrixBytes;
            instancing.m_isStructured = true;
            instancing.m_usedBy[PSSG::PShaderConstantBufferDefinition::c_vertex] = true;
            instancing.setParameterCount(1);
            made = made && instancing.m_parameters[0].set(CommonCore::tvTag("InstanceWorld"), PSSG::PSHADERPARAM_MATRIX,
                                                          uint8_t(PSSG::PDATATYPE_FLOAT4X4), 0, c_instanceMatrixBytes,
                                                          nullptr) == PSSG::PE_RESULT_NO_ERROR;
            pass->m_constantBuffers.push_back(std::move(instancing));
        }
        if (technique.m_materialBuffer && offset != 0)
        {
            // The constants in the group's slots, read by the pixel stage.
            PSSG::PShaderConstantBufferDefinition material;
            material.m_name = CommonCore::tvTag("MaterialConstants");
            material.m_bindId = uint16_t(PSSG::PCONSTANTBUFFER_MATERIAL);
            material.m_cbSize = offset;
            material.m_usedBy[PSSG::PShaderConstantBufferDefinition::c_pixel] = true;
            const uint32_t constants = uint32_t(technique.m_vectors.size() + technique.m_scalars.size());
            for (uint32_t i = 0; made && i < constants; ++i)
                made = material.addParameterDefinition(group->getParameterDefinitions()[i]) == PSSG::PE_RESULT_NO_ERROR;
            pass->m_constantBuffers.push_back(std::move(material));
        }
    }
    group->rebuildPassMasks();
    return made;
}

const std::vector<ombSampleMesh>& sampleMeshes()
{
    // The hall holds the opaque meshes, the gallery behind the door the
    // refractive and alpha ones. Kinds as the main view sorts them: bits 0
    // and 7 (G-buffer, drawn with 129) with the Z-pass bit 39 go to kind 0,
    // forward lit 17 to 3, forward unlit 18 to 4, alpha lit 19 to 5, alpha
    // unlit 20 to 6, alpha LDR 12 to 2; refraction 16 adds kind 16 to the
    // main kind (0 for a refractive pass alone). The opaque and the forward
    // lit block cast shadows (pass bit 5), under the hall's lights.
    static const std::vector<ombSampleMesh> s_meshes = {
        {"opaqueBlock", "hall", 30, -50, 0, {bit(0) | bit(7), bit(39), bit(5)}},
        {"litBlock", "hall", -30, -50, 0, {bit(17), bit(5)}, true},
        {"unlitBlock", "hall", 0, -60, -20, {bit(18)}},
        {"glassPane", "gallery", 0, -150, 0, {bit(16)}},
        {"alphaLitVeil", "gallery", 20, -220, 0, {bit(19)}},
        {"alphaUnlitVeil", "gallery", -20, -220, 0, {bit(20)}},
        {"overlayGlyph", "gallery", 0, -250, 10, {bit(12)}},
    };
    return s_meshes;
}

bool addLevelRoot(PSSG::PDatabase& database, PSSG::PRootNode*& root, Tarvel::wgaMasterLayer*& master)
{
    root = addObject<PSSG::PRootNode>(database, &PSSG::PRootNode::s_element, "root");
    master = addObject<Tarvel::wgaMasterLayer>(database, &Tarvel::wgaMasterLayer::s_element, "masterLayer");
    if (root == nullptr || master == nullptr)
        return false;
    (void)PSSG::PRootNode::addRootNode(root);
    master->setID(c_sampleMasterLayer);
    database.setNextLayerID(c_sampleMasterLayer + 1);
    return master->setRoot(root, &PSSG::PLinkHandlerDirect::s_singleton) == PSSG::PE_RESULT_NO_ERROR;
}

std::string sampleMeshFile(const ombSampleMesh& mesh) { return std::string(mesh.m_name) + ".pgz"; }

namespace
{
// The animation set of an animated mesh: one animation of two seconds with
// constant channels on the render node, a quarter turn about z and a lift
// of half a unit.
bool addSampleAnimationSet(PSSG::PDatabase& database, const ombSampleMesh& mesh, const char* nodeName)
{
    const std::string setName = std::string(mesh.m_name) + "AnimSet";
    const std::string animationName = std::string(mesh.m_name) + "Sway";
    auto* set = addObject<PSSG::PAnimationSet>(database, &PSSG::PAnimationSet::s_element, setName.c_str());
    auto* animation = addObject<PSSG::PAnimation>(database, &PSSG::PAnimation::s_element, animationName.c_str());
    if (set == nullptr || animation == nullptr || animation->setConstantChannelTimeRange(0.0f, 2.0f) != 0 ||
        animation->setConstantChannelCount(2) != 0)
        return false;
    struct Channel
    {
        const char* m_type;
        float m_value[4];
    };
    const Channel channels[] = {{"Rotation", {0.0f, 0.0f, 0.70710678f, 0.70710678f}},
                                {"Translation", {0.0f, 0.0f, 0.5f, 0.0f}}};
    bool made = true;
    for (uint32_t i = 0; made && i < 2; ++i)
    {
        const PSSG::PAnimationKeyDataType* type = PSSG::PAnimationKeyDataType::findByName(channels[i].m_type);
        made = type != nullptr && animation->setConstantChannelTargetName(i, nodeName) == 0 &&
               animation->setConstantChannelKeyType(i, type) == 0 &&
               animation->setConstantChannelValue(i, channels[i].m_value) == 0;
    }
    return made && set->addAnimation(animation, animationName.c_str(), PSSG::PStreamableAnimation::c_linked) == 0 &&
           set->addNodeNamesFromAnimation(animation) == 0;
}
} // namespace

bool writeSampleMesh(const ombSampleMesh& mesh, std::string& out, bool binary)
{
    const std::string file = sampleMeshFile(mesh);
    PSSG::PDatabase database(file.c_str(), nullptr);
    auto* root = addObject<PSSG::PRootNode>(database, &PSSG::PRootNode::s_element, "root");
    if (!database.isValid() || root == nullptr)
        return false;
    (void)PSSG::PRootNode::addRootNode(root);
    root->setIsTransient(false);
    const std::string group = std::string(mesh.m_name) + "Technique";
    bool made = addTechnique(database, {group.c_str(), {}, {}, {}, mesh.m_passMasks});
    auto* shaderGroup = static_cast<PSSG::PShaderGroup*>(database.link(group.c_str()));
    const std::string nodeName = std::string(mesh.m_name) + "Mesh";
    auto* node =
        placeNode<PSSG::PRenderNode>(database, root, &PSSG::PRenderNode::s_element, nodeName.c_str(), 0, 0, 0, 1.0f);
    made = made && shaderGroup != nullptr && node != nullptr && addQuadsInstance(database, node, shaderGroup, 1);
    made = made && (!mesh.m_animated || addSampleAnimationSet(database, mesh, nodeName.c_str()));
    return made && saveSampleDatabase(database, out, binary);
}

bool writeSampleLevel(std::string& out, bool binary)
{
    return writeSampleLevel(out, binary, ombSampleTerrainOptions());
}

bool writeSampleLevel(std::string& out, bool binary, const ombSampleTerrainOptions& terrainOptions)
{
    using namespace Tarvel;
    PSSG::PDatabase database(c_sampleLevelFile, nullptr);
    PSSG::PRootNode* root = nullptr;
    wgaMasterLayer* master = nullptr;
    if (!database.isValid() || !addLevelRoot(database, root, master))
        return false;
    PSSG::PLinkHandler* direct = &PSSG::PLinkHandlerDirect::s_singleton;

    // Two zones along -y, the hall first (the camera's), the gallery behind.
    struct ZoneSpec
    {
        const char* m_name;
        float m_y;
        int32_t m_cameraPriority;
    };
    constexpr float c_zoneHalfEdge = 100.0f;
    const ZoneSpec zoneSpecs[] = {{"hall", 0.0f, 10}, {"gallery", -200.0f, 5}};
    std::vector<wgaVisibilityZone*> zones;
    bool made = true;
    for (const ZoneSpec& spec : zoneSpecs)
    {
        auto* zone = addObject<wgaVisibilityZone>(database, &wgaVisibilityZone::s_element, spec.m_name);
        const std::string shapeName = std::string(spec.m_name) + "Shape";
        auto* shape = placeNode<dnoBoxShape>(database, root, &dnoBoxShape::s_element, shapeName.c_str(), 0.0f, spec.m_y,
                                             0.0f, c_zoneHalfEdge);
        made = made && zone != nullptr && shape != nullptr && zone->setShape(shape, direct) == PSSG::PE_RESULT_NO_ERROR;
        if (zone != nullptr)
        {
            zone->setObjectPriority(spec.m_cameraPriority);
            zone->setCameraPriority(spec.m_cameraPriority);
            zones.push_back(zone);
        }
    }
    auto* door = placeNode<dnoPortal>(database, root, &dnoPortal::s_element, "door", 0.0f, -100.0f, 0.0f, 10.0f);
    made = made && door != nullptr;
    if (door != nullptr)
    {
        door->setZoneName(0, "hall");
        door->setZoneName(1, "gallery");
    }

    // The camera stands in the hall and looks along -y (its negated third
    // axis) through the door; z is up.
    auto* camera =
        placeNode<PSSG::PCameraNode>(database, root, &PSSG::PCameraNode::s_element, "sampleCamera", 0, 50, 0, 0.5f);
    made = made && camera != nullptr;
    if (camera != nullptr)
    {
        PSSG::PMatrix4 look = PSSG::PMatrix4::identity();
        look.m_rows[0] = {-1.0f, 0.0f, 0.0f, 0.0f};
        look.m_rows[1] = {0.0f, 0.0f, 1.0f, 0.0f};
        look.m_rows[2] = {0.0f, 1.0f, 0.0f, 0.0f};
        look.m_rows[3] = {0.0f, 50.0f, 0.0f, 1.0f};
        camera->setLocalMatrix(look);
        camera->updateGlobalMatrix();
        PSSG::PCameraProjection& projection = camera->getProjection();
        projection.m_nearPlane = 0.5f;
        projection.m_farPlane = 2000.0f;
        projection.m_parameters[PSSG::PCameraProjection::c_fov] = 60.0f;
        projection.m_parameters[PSSG::PCameraProjection::c_aspect] = 16.0f / 9.0f;
        camera->updateProjection();
    }

    // Each model binds its base mesh, a file of its own, once the level
    // streams its zone in.
    for (const ombSampleMesh& mesh : sampleMeshes())
    {
        auto* model = placeNode<dnoGraphicModel>(database, root, &dnoGraphicModel::s_element, mesh.m_name, mesh.m_x,
                                                 mesh.m_y, mesh.m_z, 2.0f);
        made = made && model != nullptr;
        if (model == nullptr)
            continue;
        if (mesh.m_animated)
        {
            // Turning auto animation on makes a model's trees at once and
            // asks for its streaming, which a model of the writer never
            // gets. While a named tree stands in, the model only keeps the
            // flag; it makes its simple trees when it binds in the run.
            dnoGraphicModelResources& resources = model->getResources();
            resources.setAnimTreeDesc(danPooledAnimTreeDesc("writer", "writer", nullptr, "writer", TVI_ANIM_TIME_GAME));
            model->setUseAutoAnimation(true);
            resources.setAnimTreeDesc(danPooledAnimTreeDesc());
        }
        model->getResources().setResources(sampleMeshFile(mesh).c_str(), nullptr, nullptr, nullptr);
    }
    made = made && placeNode<dnoParticleSystem>(database, root, &dnoParticleSystem::s_element, "sparks", 0.0f, -200.0f,
                                                20.0f, 5.0f) != nullptr;

    // The lights, the cubemap and the light-probe volume of the hall, in
    // the start camera's view; the opaque meshes below them cast shadows.
    for (const ombSampleLight& spec : c_sampleLights)
    {
        auto* light =
            placeNode<dnoLight>(database, root, &dnoLight::s_element, spec.m_name, spec.m_x, spec.m_y, spec.m_z, 1.0f);
        made = made && light != nullptr;
        if (light == nullptr)
            continue;
        light->m_type = spec.m_type;
        light->m_color[0] = light->m_color[1] = light->m_color[2] = light->m_color[3] = 1.0f;
        light->m_intensity = 100.0f;
        light->m_attenuation = spec.m_attenuation;
        light->m_innerConeAngle = 30.0f;
        light->m_outerConeAngle = 60.0f;
        light->m_left = light->m_bottom = -40.0f;
        light->m_right = light->m_top = 40.0f;
        light->m_shadowNearPlane = 1.0f;
        light->m_shadowFarPlane = 200.0f;
        light->m_nightDayChannel = c_fullStrengthChannel;
        light->m_shadowType = spec.m_shadowType;
        light->m_isCascaded = spec.m_cascaded;
        (void)light->updateBoundingBox();
    }
    auto* cubemap = placeProbe<dnoCubemap, dnoCubemapEntry>(database, root, "hallCubemap", 0.0f, -40.0f, 0.0f, 50.0f);
    made = made && cubemap != nullptr;
    if (cubemap != nullptr)
        for (uint32_t i = 0; i < cubemap->getEntryCount(); ++i)
            cubemap->getCubemapEntry(i)->setCaptureResult(cubemap->getEntry(i)->getTime(), 1.0f,
                                                          PSSG::PVector4{0.2f, 0.2f, 0.25f, 1.0f});
    made = made && placeProbe<dnoLightProbeVolume, dnoLightProbeVolumeEntry>(database, root, "hallProbes", 0.0f, -40.0f,
                                                                             0.0f, 50.0f) != nullptr;

    // Night and day: the properties, their cloud layers cross-fading at
    // once (so that the sky draws its incoming layer alone), and the world
    // centre the sun and the moon are placed around.
    auto* nightDay =
        addObject<wgaNightDayProperties>(database, &wgaNightDayProperties::s_element, "NightDayProperties");
    made = made && nightDay != nullptr &&
           addObject<wacEntity>(database, &wacEntity::s_element, dreNightDayManager::c_worldCenterName) != nullptr;
    if (nightDay != nullptr)
        nightDay->m_cloudTransitionTime[0] = 0.0f;

    // The terrain below the hall: its instance zones around the camera, its
    // trees in the hall in front of it.
    Tarvel::dnoTerrain* terrain = addSampleTerrain(database, root, terrainOptions);
    made = made && terrain != nullptr;

    const bool saved = made && saveSampleDatabase(database, out, binary);
    removeSampleTerrainLinks(terrain);
    // Links made directly are not the resolver's to release.
    for (wgaVisibilityZone* zone : zones)
        (void)zone->setShape(nullptr, direct);
    (void)master->setRoot(nullptr, direct);
    return saved;
}

std::string sampleCubemapFile() { return probeResourceName(Tarvel::dnoCubemap::c_resourceFormat); }
std::string sampleLightProbeFile() { return probeResourceName(Tarvel::dnoLightProbeVolume::c_resourceFormat); }

bool writeSampleProbeTextures(bool cubemaps, std::string& out)
{
    using namespace Tarvel;
    const std::string file = cubemaps ? sampleCubemapFile() : sampleLightProbeFile();
    PSSG::PDatabase database(file.c_str(), nullptr);
    bool made = database.isValid();
    char name[256];
    for (int32_t key = 0; made && key < int32_t(std::size(c_sampleKeyTimes)); ++key)
    {
        // A dim environment whose two keys differ, so that the blend shows.
        const uint8_t value = uint8_t(40 + 40 * key);
        if (cubemaps)
        {
            dnoCubemapEntry::s_formatTextureName(dnoCubemapEntry::c_textureBaseName, key, name);
            auto* cube = addObject<PSSG::PCubeMapTexture>(database, &PSSG::PCubeMapTexture::s_element, name);
            made = cube != nullptr && cube->setSizeAndFormat(c_probeTextureSide, c_probeTextureSide,
                                                             PSSG::PTexture::PE_TEXEL_FORMAT_R8G8B8A8_UNORM, 1,
                                                             false) == PSSG::PE_RESULT_NO_ERROR;
            if (made)
                fill(*cube, cube, value);
            continue;
        }
        for (uint32_t k = 0; made && k < dnoLightProbeVolumeEntry::c_textureCount; ++k)
        {
            dnoLightProbeVolumeEntry::s_formatTextureName(k, key, name);
            auto* volume = addObject<PSSG::PTexture3D>(database, &PSSG::PTexture3D::s_element, name);
            made = volume != nullptr &&
                   volume->setSizeAndFormat3D(c_probeTextureSide, c_probeTextureSide, c_probeTextureSide,
                                              PSSG::PTexture::PE_TEXEL_FORMAT_R8G8B8A8_UNORM,
                                              1) == PSSG::PE_RESULT_NO_ERROR;
            if (made)
                fill(*volume, nullptr, value);
        }
    }
    return made && saveSampleDatabase(database, out, true);
}
bool writeSampleLevelFiles(std::vector<std::pair<std::string, std::string>>& files)
{
    return writeSampleLevelFiles(files, ombSampleTerrainOptions());
}

bool writeSampleLevelFiles(std::vector<std::pair<std::string, std::string>>& files,
                           const ombSampleTerrainOptions& terrain)
{
    std::string bytes;
    if (!writeSampleLevel(bytes, true, terrain))
        return false;
    files.emplace_back(c_sampleLevelFile, bytes);
    for (const ombSampleMesh& mesh : sampleMeshes())
    {
        if (!writeSampleMesh(mesh, bytes))
            return false;
        files.emplace_back(sampleMeshFile(mesh), bytes);
    }
    // The level loads once its probes' resource files have loaded too.
    for (const bool cubemaps : {true, false})
    {
        if (!writeSampleProbeTextures(cubemaps, bytes))
            return false;
        files.emplace_back(cubemaps ? sampleCubemapFile() : sampleLightProbeFile(), bytes);
    }
    return writeSampleTerrainFiles(files);
}
} // namespace Ombral
