// dnoTerrainTestSupport.h
// What the terrain ring and material suites share: a level held locked
// with a terrain under its scene root whose maps are textures of the level
// database, a stand-in "def_terrain.pgz" whose techniques declare the
// parameters the tests read, and ground-material databases (".ktm")
// registered under their file names as loaded ones are.
#pragma once

#include "engine/display/displaynodes/terrain/dnoTerrain.h"
#include "engine/display/displayrender/terrain/dreTerrainMaterial.h"
#include "engine/display/displayrender/terrain/dreTerrainTrees.h"
#include "scenegraph/io/PSSGDatabaseReadWrite.h"
#include "scenegraph/io/PSSGMemoryStream.h"
#include "scenegraph/render/PSSGTexture.h"
#include "tests/engine/display/displaynodes/model/dnoGraphicModelTestSupport.h"

#include <cstring>
#include <string>

namespace dnoTest
{
// One parameter of a stand-in technique.
struct ParameterSpec
{
    const char* m_name;
    uint8_t m_kind;
    uint8_t m_format;
};

// Counts the render nodes named from base that a database gains.
class NodeCounter final : public PSSG::PDatabaseListener
{
public:
    explicit NodeCounter(const char* base) : m_base(base) {}
    void objectAdded(PSSG::PObject* object) override
    {
        if (object->isTypeOf(&PSSG::PRenderNode::s_element) && object->getName() != nullptr &&
            std::strncmp(object->getName(), m_base, std::strlen(m_base)) == 0)
            ++m_count;
    }
    void objectRemoved(PSSG::PObject*) override {}
    uint32_t m_count = 0;

private:
    const char* m_base;
};

class TerrainFixture : public ModelFixture
{
protected:
    void SetUp() override
    {
        ModelFixture::SetUp();
        dreRegisterTerrainTypesOnce();
    }
    void TearDown() override
    {
        if (m_terrain != nullptr)
            m_terrain->releaseRenderData(true);
        ModelFixture::TearDown();
    }

    static void dreRegisterTerrainTypesOnce() { ASSERT_TRUE(Tarvel::dreRegisterTerrainElementTypes()); }

    // "def_terrain.pgz" with a shader group per technique given, each with
    // the parameters given.
    PSSG::PDatabase* shaderDatabase(std::initializer_list<const char*> techniques,
                                    std::initializer_list<ParameterSpec> parameters)
    {
        PSSG::PDatabase* database = meshDatabase("def_terrain.pgz");
        for (const char* technique : techniques)
        {
            PSSG::PShaderGroup* group = PSSG::PShaderGroup::create(database, technique, nullptr);
            EXPECT_NE(nullptr, group) << technique;
            group->setParameterCount(uint32_t(parameters.size()));
            uint32_t k = 0;
            for (const ParameterSpec& parameter : parameters)
            {
                const bool resource = PSSG::isLinkedParameterKind(parameter.m_kind);
                EXPECT_EQ(PSSG::PE_RESULT_NO_ERROR,
                          group->getParameterDefinitions()[k].set(CommonCore::tvTag(parameter.m_name), parameter.m_kind,
                                                                  parameter.m_format, uint16_t(resource ? 0 : 16 * k),
                                                                  uint16_t(resource ? 0 : 16), nullptr));
                ++k;
            }
            EXPECT_EQ(PSSG::PE_RESULT_NO_ERROR, group->setPassCount(1));
            group->rebuildPassMasks();
        }
        return database;
    }

    // A 16-bit map of w x h texels in database.
    static PSSG::PTexture* map(PSSG::PDatabase* database, const char* name, uint32_t w, uint32_t h,
                               PSSG::PTexture::PTexelFormatType format = PSSG::PTexture::PE_TEXEL_FORMAT_R16_UNORM)
    {
        auto* texture = create<PSSG::PTexture>(database, &PSSG::PTexture::s_element, name);
        EXPECT_EQ(PSSG::PE_RESULT_NO_ERROR, texture->setSizeAndFormat(w, h, format, 1, true));
        return texture;
    }

    // A terrain of size x size samples with levels map levels (each level
    // half the size of the one before) under the scene root, not built.
    Tarvel::dnoTerrain* terrain(uint32_t size, uint32_t levels = 1)
    {
        m_terrain = add<Tarvel::dnoTerrain>(&Tarvel::dnoTerrain::s_element, "terrain", sceneRoot());
        if (m_terrain == nullptr)
            return nullptr;
        m_terrain->setIsTransient(false);
        m_terrain->textureSizeX = size;
        m_terrain->textureSizeY = size;
        m_terrain->m_heightMaps.resize(levels);
        m_terrain->m_controlMaps.resize(levels);
        m_terrain->m_normalMaps.resize(levels);
        uint32_t side = size;
        for (uint32_t i = 0; i < levels; ++i)
        {
            const std::string n = std::to_string(i);
            m_terrain->m_heightMaps[i] = map(m_database, ("heightMap_" + n).c_str(), side, side);
            m_terrain->m_controlMaps[i] = map(m_database, ("controlMap_" + n).c_str(), side, side);
            m_terrain->m_normalMaps[i] =
                map(m_database, ("normalMap_" + n).c_str(), side, side, PSSG::PTexture::PE_TEXEL_FORMAT_R8G8B8A8_UNORM);
            side = side / 2 + 1;
        }
        m_terrain->ringCount = m_terrain->computeMaxRingCount();
        m_terrain->updateGlobalMatrix();
        return m_terrain;
    }

    // A material file holding one terrain material whose parameters name
    // the textures given (null: none), each a 4 x 4 texture of its own.
    Tarvel::dreTerrainMaterial* materialFile(const char* file, bool diffuse, bool roughness, bool normal)
    {
        PSSG::PDatabase* database = meshDatabase(file);
        auto* material = create<Tarvel::dreTerrainMaterial>(database, &Tarvel::dreTerrainMaterial::s_element, "mat");
        const std::pair<const char*, bool> textures[3] = {
            {"DiffuseTexture", diffuse}, {"RoughnessTexture", roughness}, {"NormalTexture", normal}};
        for (const auto& [name, present] : textures)
        {
            const int32_t index = material->addParameter(name);
            EXPECT_GE(index, 0);
            if (present)
            {
                EXPECT_TRUE(material->setObject(
                    name, map(database, name, 4, 4, PSSG::PTexture::PE_TEXEL_FORMAT_R8G8B8A8_UNORM)));
            }
        }
        return material;
    }

    // Saves database with the scene graph's writer into the level's data
    // folder as file and loads it into context (made on the first file), as
    // the level's terrain context loads its files. The written database has
    // a name of its own: the file's name is the loaded one's.
    void writeAndLoad(PSSG::PDatabase& database, const char* file, uint32_t& context)
    {
        PSSG::PMemoryStream stream(256, PSSG::PSTREAM_OUTPUT);
        ASSERT_EQ(PSSG::PE_RESULT_NO_ERROR,
                  PSSG::PDatabaseReadWrite::save(&database, &stream, true, nullptr, nullptr, -1));
        writeFile(file, std::string(static_cast<const char*>(stream.getBuffer()), size_t(stream.getSize())));
        ASSERT_EQ(PSSG::PE_RESULT_NO_ERROR, Tarvel::urmResourceManager::s_synchronousLoading(
                                                CommonCore::tvFileNameRef(file), "terrain files", context));
    }

    // The float4 value of parameter name on shader, or null when the
    // shader does not hold it.
    static const float* value(const PSSG::PShaderInstance* shader, const char* name)
    {
        const int32_t index = shader != nullptr ? shader->getParameterIndex(CommonCore::tvTag(name)) : -1;
        const PSSG::PShaderParameterValue* v = index >= 0 ? shader->getValue(index) : nullptr;
        return v != nullptr ? v->m_payload.m_floats : nullptr;
    }

    // The root of a tree mesh of the render nodes given, whose shader group
    // draws instanced only (what the instance zones' streams need).
    PSSG::PNode* treeMesh(const char* file, std::initializer_list<MeshNode> nodes)
    {
        PSSG::PDatabase* database = staticMesh(file, nodes);
        PSSG::PShaderGroup* group = groupOf(database);
        group->getPass(0)->m_instancingCapabilities = PSSG::PSHADERPASS_REQUIRE_INSTANCING;
        EXPECT_EQ(PSSG::PE_RESULT_NO_ERROR, group->afterLinking());
        return rootOf(database);
    }

    Tarvel::dnoTerrain* m_terrain = nullptr;
};

} // namespace dnoTest
