// dnoDecalTest.cpp
// Decals in a test level: the render set-up that streaming makes and takes
// down (the shared cube, the own instances, the bound textures), texture
// changes, the per-frame transform, the level file form, clones and the
// editor's description and drawing.
#include "engine/display/displaynodes/effects/dnoDecal.h"

#include "engine/appli/amaMainObjects.h"
#include "engine/display/displaynodes/effects/dnoRenderSetup.h"
#include "engine/display/displayrender/frame/dreRenderFrameData.h"
#include "engine/display/displayrender/frame/dreRenderManager.h"
#include "scenegraph/core/PSSGPropertyDefinition.h"
#include "scenegraph/nodes/PSSGCameraNode.h"
#include "scenegraph/render/PSSGTexture.h"

#include "tests/engine/display/displaynodes/model/dnoGraphicModelTestSupport.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

using namespace Tarvel;

namespace
{
// Prepares the texture and shader databases a decal asks for, then lets the streaming in the
// fixture build the decal's render instance from them. The tests create or add a decal, call
// settle() where render data is needed, and look through the static helpers at what the shader
// instance holds. Textures are compared by pointer with the ones made in SetUp, so a match proves
// which file was bound. Tests of the level file, clones and editor properties work on the node's
// own settings and need no render set-up.
class dnoDecalTest : public dnoTest::ModelFixture
{
protected:
    // The base set-up runs first because the mesh databases and the level database come from it. A
    // fatal assertion in here makes gtest skip the test body, so the tests can rely on the
    // textures and the shader group being present.
    void SetUp() override
    {
        dnoTest::ModelFixture::SetUp();
        for (const char* file : {"default_white.pgz", "default_normal.pgz", "decal_diff.pgz"})
        {
            PSSG::PDatabase* database = meshDatabase(file);
            ASSERT_NE(nullptr, database);
            m_textures[file] = create<PSSG::PTexture>(database, &PSSG::PTexture::s_element, "texture");
        }
        PSSG::PDatabase* shaders = meshDatabase("def_decal.pgz");
        ASSERT_NE(nullptr, shaders);
        m_group = PSSG::PShaderGroup::create(shaders, "TechMain", nullptr);
        ASSERT_NE(nullptr, m_group);
        // Sizes are in bytes: the glossiness takes 0 to 4, the matrix 16 to 80, and the screen
        // factor starts at 80 where the matrix ends. Textures take no constant space, hence their
        // size of 0. The names must match those the decal looks up, or its parameter indices
        // aren't found.
        const struct
        {
            const char* m_name;
            uint8_t m_kind;
            uint8_t m_format;
            uint32_t m_offset;
            uint32_t m_size;
        } parameters[] = {
            {"DecalGlossiness", PSSG::PSHADERPARAM_CONSTANT, PSSG::PDATATYPE_FLOAT, 0, 4},
            {"decalTransform", PSSG::PSHADERPARAM_MATRIX, PSSG::PDATATYPE_FLOAT4X4, 16, 64},
            {"screenXYProjFactor", PSSG::PSHADERPARAM_CONSTANT, PSSG::PDATATYPE_FLOAT4, 80, 16},
            {"DecalDiffuse", PSSG::PSHADERPARAM_TEXTURE, 39, 16, 0},
            {"DecalNormal", PSSG::PSHADERPARAM_TEXTURE, 39, 16, 0},
            {"DecalMask", PSSG::PSHADERPARAM_TEXTURE, 39, 16, 0},
        };
        // The count comes before the loop, which fills the definitions by index.
        m_group->setParameterCount(uint32_t(std::size(parameters)));
        for (uint32_t i = 0; i < std::size(parameters); ++i)
            ASSERT_EQ(PSSG::PE_RESULT_NO_ERROR,
                      m_group->getParameterDefinitions()[i].set(CommonCore::tvTag(parameters[i].m_name),
                                                                parameters[i].m_kind, parameters[i].m_format,
                                                                parameters[i].m_offset, parameters[i].m_size, nullptr));
        ASSERT_EQ(PSSG::PE_RESULT_NO_ERROR, m_group->setPassCount(1));
        // Comes last, once the parameters and the pass it works from are in place.
        m_group->rebuildPassMasks();
    }

    // Null while the decal has no render instance, as before streaming or after removal from its
    // contexts.
    static PSSG::PShaderInstance* shaderOf(const dnoDecal* decal)
    {
        PSSG::PRenderInstance* instance = decal->getFirstRenderInstance();
        return instance != nullptr ? instance->getShader() : nullptr;
    }
    // Turns the parameter name into an index for this shader instance and returns the resource
    // held there. Each missing link on the way gives null, so a decal without a set-up fails a
    // comparison instead of crashing the test.
    static PSSG::PObject* textureBound(const dnoDecal* decal, const char* parameter)
    {
        PSSG::PShaderInstance* shader = shaderOf(decal);
        const PSSG::PShaderParameterValue* value =
            shader != nullptr ? shader->getValue(dnoParameterIndex(shader, parameter)) : nullptr;
        return value != nullptr ? value->getResource() : nullptr;
    }
    // Returns the floats held by the shader's value, not a copy. The pointer is good only while
    // that shader instance lives, so fetch it again after a texture change or a new set-up.
    static const float* valueOf(const dnoDecal* decal, const char* parameter)
    {
        PSSG::PShaderInstance* shader = shaderOf(decal);
        const PSSG::PShaderParameterValue* value =
            shader != nullptr ? shader->getValue(dnoParameterIndex(shader, parameter)) : nullptr;
        return value != nullptr ? value->m_payload.m_floats : nullptr;
    }
    // Passing false for the third argument gives the readable form that the attribute searches
    // need. The check is an EXPECT because a fatal gtest assertion can't be used in a function
    // that returns a value. The string is built from pointer and size, so it needs no terminator
    // in the stream.
    std::string saveText()
    {
        PSSG::PMemoryStream out(4096, PSSG::PSTREAM_OUTPUT);
        EXPECT_EQ(PSSG::PE_RESULT_NO_ERROR,
                  PSSG::PDatabaseReadWrite::save(m_database, &out, false, nullptr, nullptr, -1));
        return std::string(static_cast<const char*>(out.getBuffer()), size_t(out.getSize()));
    }

    // Keyed by the lower-case file name, the form in which the decal reports its files.
    std::map<std::string, PSSG::PTexture*> m_textures;
    PSSG::PShaderGroup* m_group = nullptr;
};

// Follows two decals through one life cycle, and the order matters: the second must exist before
// the shader instances are counted, since the last steps expect one to go with each decal.
TEST_F(dnoDecalTest, StreamingSetsUpAndTearsDownTheRenderData)
{
    // Without a name the decal takes its class name, as the next check shows.
    dnoDecal* decal = dnoDecal::s_editorCreateDecal(m_database, nullptr);
    ASSERT_NE(nullptr, decal);
    EXPECT_EQ(std::string("dnoDecal"), decal->getName());
    EXPECT_EQ(transientRoot(), decal->getParent());
    EXPECT_FALSE(decal->isTransient()) << "saved with the level";
    // This element is on the matrix diagonal, so on an unrotated decal it is the scale along z.
    EXPECT_FLOAT_EQ(200.0f, decal->getGlobalMatrix().m_rows[2].z);
    EXPECT_FLOAT_EQ(16.0f, decal->getGlossiness());
    ASSERT_TRUE(settle());

    // The files are in: one instance reading the shared cube, with its
    // shader bound to the textures of the files.
    ASSERT_EQ(1u, decal->getRenderInstanceCount());
    PSSG::PShaderInstance* shader = shaderOf(decal);
    ASSERT_NE(nullptr, shader);
    EXPECT_EQ(m_group, shader->getShaderGroup());
    // rfind with position 0 can match only at the start, so this is a prefix test. The rest of the
    // name is left open because each decal needs a different one.
    EXPECT_EQ(0, std::string(decal->getFirstRenderInstance()->getName()).rfind("decalRenderInstance", 0));
    EXPECT_EQ(0, std::string(shader->getName()).rfind("decalShaderInstance", 0));
    // The decal is saved but its render objects are not: streaming makes them again after a load.
    EXPECT_TRUE(decal->getFirstRenderInstance()->isTransient() && shader->isTransient());
    EXPECT_EQ(m_textures["default_white.pgz"], textureBound(decal, "DecalDiffuse"));
    EXPECT_EQ(m_textures["default_normal.pgz"], textureBound(decal, "DecalNormal"));
    ASSERT_NE(nullptr, valueOf(decal, "DecalGlossiness"));
    EXPECT_FLOAT_EQ(16.0f, valueOf(decal, "DecalGlossiness")[0]);
    EXPECT_NE(-1, decal->getDecalTransformIndex());
    EXPECT_NE(-1, decal->getScreenFactorIndex());

    // The cube: 36 indices as listed, corners from the index bits.
    PSSG::PObject* indexObject = m_database->link("decalIdx");
    PSSG::PObject* sourceObject = m_database->link("decalDatasource");
    ASSERT_TRUE(indexObject != nullptr && indexObject->isTypeOf(&PSSG::PRenderIndexSource::s_element));
    ASSERT_TRUE(sourceObject != nullptr && sourceObject->isTypeOf(&PSSG::PRenderDataSource::s_element));
    auto* indices = static_cast<PSSG::PRenderIndexSource*>(indexObject);
    auto* source = static_cast<PSSG::PRenderDataSource*>(sourceObject);
    EXPECT_TRUE(indices->isTransient() && source->isTransient());
    EXPECT_EQ(indices, source->getIndexSource());
    ASSERT_EQ(36u, indices->getCount());
    const auto* index = static_cast<const uint16_t*>(indices->getData());
    // Two triangles per face. The first six use corners 0 to 3, which lack bit 4 and so form the
    // face at z = -0.5; the next six use 4 to 7 at z = +0.5. The order within a triangle is
    // compared too, since it decides which way the face points.
    const uint16_t expected[36] = {0, 2, 3, 3, 1, 0, 4, 5, 7, 7, 6, 4, 0, 1, 5, 5, 4, 0,
                                   1, 3, 7, 7, 5, 1, 3, 2, 6, 6, 7, 3, 2, 0, 4, 4, 6, 2};
    for (uint32_t i = 0; i < 36; ++i)
        EXPECT_EQ(expected[i], index[i]) << i;
    ASSERT_EQ(1u, source->getStreamCount());
    EXPECT_EQ(&PSSG::PRenderDataType::s_vertex, source->getStream(0)->getRenderType());
    const auto* corner = static_cast<const float*>(source->getStream(0)->getDataAddress());
    ASSERT_NE(nullptr, corner);
    for (uint32_t i = 0; i < 8; ++i)
    {
        // Bit 1 picks x, bit 2 picks y and bit 4 picks z: corner 5 is 4 + 1, so it lies at (0.5,
        // -0.5, 0.5).
        EXPECT_FLOAT_EQ((i & 1) != 0 ? 0.5f : -0.5f, corner[i * 3 + 0]) << i;
        EXPECT_FLOAT_EQ((i & 2) != 0 ? 0.5f : -0.5f, corner[i * 3 + 1]) << i;
        EXPECT_FLOAT_EQ((i & 4) != 0 ? 0.5f : -0.5f, corner[i * 3 + 2]) << i;
    }

    // A second decal shares the cube and has instances of its own.
    dnoDecal* second = dnoDecal::s_editorCreateDecal(m_database, "second");
    ASSERT_NE(nullptr, second);
    ASSERT_TRUE(settle());
    ASSERT_NE(nullptr, shaderOf(second));
    EXPECT_NE(shader, shaderOf(second));
    EXPECT_STRNE(decal->getFirstRenderInstance()->getName(), second->getFirstRenderInstance()->getName());
    // Still one index source in the whole database, so the second decal made no cube of its own.
    EXPECT_EQ(1u, m_database->getObjectCount(&PSSG::PRenderIndexSource::s_element));
    EXPECT_EQ(source, m_database->link("decalDatasource"));

    // A new texture: the old set-up goes, the new one binds the new file.
    decal->setDiffuse("DataPC\\Decals\\Decal_Diff.pgz");
    EXPECT_STREQ("decal_diff.pgz", decal->getTextureFile(dnoDecal::TEXTURE_DIFFUSE));
    ASSERT_TRUE(settle());
    // One instance, not two: the new set-up replaces the old one.
    ASSERT_EQ(1u, decal->getRenderInstanceCount());
    EXPECT_EQ(m_textures["decal_diff.pgz"], textureBound(decal, "DecalDiffuse"));

    // Glossiness reaches the shader at once.
    decal->setGlossiness(3.5f);
    // Read without a settle() in between, so the setter itself must write to the live shader.
    EXPECT_FLOAT_EQ(3.5f, valueOf(decal, "DecalGlossiness")[0]);

    // Leaving streaming takes the set-up down; the cube stays.
    const uint32_t shaders = m_database->getObjectCount(&PSSG::PShaderInstance::s_element);
    decal->getResources().removeFromContexts();
    EXPECT_EQ(nullptr, decal->getFirstRenderInstance());
    EXPECT_EQ(shaders - 1, m_database->getObjectCount(&PSSG::PShaderInstance::s_element));
    EXPECT_EQ(indices, m_database->link("decalIdx"));

    // A decal that goes takes its set-up with it.
    delete second;
    EXPECT_EQ(shaders - 2, m_database->getObjectCount(&PSSG::PShaderInstance::s_element));
}

// Places a box of side 10 at (100, 5, -20), so its corners lie 5 from the centre on each axis. The
// transform has to undo this placing and double the result, as the box runs from -0.5 to 0.5 but
// is wanted from -1 to 1.
TEST_F(dnoDecalTest, TheTransformMapsTheBoxAndTheScreenFactorComesFromTheCamera)
{
    dnoDecal* decal = dnoDecal::s_editorCreateDecal(m_database, nullptr);
    ASSERT_NE(nullptr, decal);
    ASSERT_TRUE(settle());
    PSSG::PMatrix4 placed = PSSG::PMatrix4::translation(100.0f, 5.0f, -20.0f);
    // Sets only the diagonal, which leaves the translation in row 3 as it was.
    placed.m_rows[0].x = placed.m_rows[1].y = placed.m_rows[2].z = 10.0f;
    decal->setGlobalMatrix(placed);

    dreCameraData camera;
    // These two elements hold the projection scales the screen factor is made from, as
    // reciprocals: 1 / 4 = 0.25 for x and 1 / 0.5 = 2 for y.
    camera.m_cameraMatrix.m_rows[2].x = 4.0f;
    camera.m_cameraMatrix.m_rows[3].y = 0.5f;
    decal->updateDecalTransform(camera);
    const float* m = valueOf(decal, "decalTransform");
    ASSERT_NE(nullptr, m);
    // The box corner (105, 10, -15) in the world lands on x = y = 1.
    const float x = 105.0f, y = 10.0f, z = -15.0f;
    // Points are row vectors, so x uses elements 0, 4, 8 and 12. With the scale undone and
    // doubled, m[0] is 0.2 and m[12] is -20, and 105 * 0.2 - 20 = 1.
    EXPECT_NEAR(1.0f, x * m[0] + y * m[4] + z * m[8] + m[12], 1e-4f);
    EXPECT_NEAR(1.0f, x * m[1] + y * m[5] + z * m[9] + m[13], 1e-4f);
    // Its centre on x = y = 0.
    EXPECT_NEAR(0.0f, 100.0f * m[0] + 5.0f * m[4] - 20.0f * m[8] + m[12], 1e-4f);
    const float* factor = valueOf(decal, "screenXYProjFactor");
    ASSERT_NE(nullptr, factor);
    EXPECT_NEAR(0.25f, factor[0], 1e-6f);
    EXPECT_NEAR(2.0f, factor[1], 1e-6f);
    EXPECT_FLOAT_EQ(1.0f, factor[2]);

    // Without a set-up nothing is written (and nothing breaks).
    decal->getResources().removeFromContexts();
    // The values read above belonged to the shader that has just gone, so they mustn't be read
    // again here.
    decal->updateDecalTransform(camera);
}

TEST_F(dnoDecalTest, TheLevelFileKeepsFilesAndGlossinessAndEmptyPathsStayEmpty)
{
    auto* decal = add<dnoDecal>(&dnoDecal::s_element, "saved", sceneRoot());
    // Clears the transient flag so that the node is written by the save.
    decal->setIsTransient(false);
    // Null is stored as an empty path, and it has to be written out as such: leaving the attribute
    // away would bring the default back on loading.
    decal->setNormal(nullptr);
    decal->setSpecular("tx_spec.pgz");
    decal->setGlossiness(7.0f);
    const std::string text = saveText();
    EXPECT_NE(std::string::npos, text.find("normalPath=\"\"")) << text;
    EXPECT_NE(std::string::npos, text.find("specularPath=\"tx_spec.pgz\"")) << text;

    PSSG::PDatabase copy("copy.pgz", nullptr);
    // The stream takes a pointer that isn't const, hence the cast; it is opened for input and text
    // stays alive through the load.
    PSSG::PMemoryStream in(const_cast<char*>(text.data()), text.size(), false, PSSG::PSTREAM_INPUT);
    ASSERT_EQ(PSSG::PE_RESULT_NO_ERROR, PSSG::PDatabaseReadWrite::load(&copy, &in, nullptr, false));
    PSSG::PObject* loaded = copy.link("saved");
    ASSERT_TRUE(loaded != nullptr && loaded->isTypeOf(&dnoDecal::s_element));
    auto* read = static_cast<dnoDecal*>(loaded);
    // The diffuse file was not set in this test, so the default name comes back.
    EXPECT_STREQ("default_white.pgz", read->getTextureFile(dnoDecal::TEXTURE_DIFFUSE));
    EXPECT_STREQ("tx_spec.pgz", read->getTextureFile(dnoDecal::TEXTURE_SPECULAR));
    EXPECT_STREQ("", read->getTextureFile(dnoDecal::TEXTURE_NORMAL)) << "an empty path is no default";
    EXPECT_FLOAT_EQ(7.0f, read->getGlossiness());
    EXPECT_EQ(3u, read->getResources().getEntryCount()) << "the item names the files that are not empty";

    // A clone copies the files and has no render instances of its own.
    PSSG::PNode* twin = decal->clone(nullptr, nullptr);
    ASSERT_TRUE(twin != nullptr && twin->isTypeOf(&dnoDecal::s_element));
    EXPECT_STREQ("tx_spec.pgz", static_cast<dnoDecal*>(twin)->getTextureFile(dnoDecal::TEXTURE_SPECULAR));
    EXPECT_FLOAT_EQ(7.0f, static_cast<dnoDecal*>(twin)->getGlossiness());
    EXPECT_EQ(nullptr, static_cast<dnoDecal*>(twin)->getFirstRenderInstance());
}

// Reaches the decal as the editor does, through its property table and its registered main object
// hooks, and then checks the node for the effect.
TEST_F(dnoDecalTest, TheEditorDescribesAndDrawsTheDecal)
{
    auto* decal = add<dnoDecal>(&dnoDecal::s_element, "described", sceneRoot());
    const PSSG::PPropertyDefinition* definition = PSSG::PPropertyDefinition::s_findDefinition(&dnoDecal::s_element);
    ASSERT_NE(nullptr, definition);
    EXPECT_STREQ("Decal", definition->m_description);
    ASSERT_EQ(5u, definition->m_propertyCount);
    // Properties are taken by position, so a reordered table breaks this test even if its contents
    // stay the same.
    const auto* mask = static_cast<const PSSG::PPropertyAccessor*>(definition->m_properties[3]);
    EXPECT_STREQ("Mask", mask->m_name);
    EXPECT_EQ(PSSG::PE_PROPERTY_FILE_NAME, mask->m_kind);
    EXPECT_STREQ("(*.pgz)|*.pgz", mask->m_fileFilter);
    EXPECT_STREQ("datapc", mask->m_startFolder);
    // A result of 0 means the value was taken. A forward slash separates the folder here, and both
    // folder and capitals are dropped as they are for backslash paths.
    EXPECT_EQ(0, mask->m_setter(decal, "Folder/Mask.PGZ", 0)) << "file names go through the setter";
    EXPECT_STREQ("mask.pgz", decal->getTextureFile(dnoDecal::TEXTURE_MASK));
    const auto* glossiness = static_cast<const PSSG::PPropertyAccessor*>(definition->m_properties[4]);
    EXPECT_EQ(0, glossiness->setFloat(decal, 2.0f, 0));
    EXPECT_FLOAT_EQ(2.0f, decal->getGlossiness());

    const amaMainObjectDefinition* main = amaMainObjects::s_getMainObjectDefinition(&dnoDecal::s_element);
    ASSERT_NE(nullptr, main);
    EXPECT_EQ(&dnoDecal::s_element, main->m_element);
    EXPECT_TRUE(decal->isEditorActivated());
    EXPECT_TRUE(amaMainObjects::s_drawVisual(decal, nullptr));
    EXPECT_TRUE(amaMainObjects::s_drawVisualSelected(decal, nullptr));
}

// Joins the two halves tested apart elsewhere: camera data made from a real camera node, and the
// transform update, here run over a whole database.
TEST_F(dnoDecalTest, TheRendererUpdatesEveryDecalOfTheDatabaseWithTheFramesCamera)
{
    dnoDecal* decal = dnoDecal::s_editorCreateDecal(m_database, nullptr);
    ASSERT_NE(nullptr, decal);
    ASSERT_TRUE(settle());
    auto* camera = add<PSSG::PCameraNode>(&PSSG::PCameraNode::s_element, "camera", sceneRoot());
    camera->setGlobalMatrix(PSSG::PMatrix4::translation(1.0f, 2.0f, 3.0f));
    const dreCameraData data = dreDeferredRenderer::s_cameraDataOf(camera);
    EXPECT_FLOAT_EQ(3.0f, data.m_position.z);
    EXPECT_FLOAT_EQ(-1.0f, data.m_forward.z) << "a camera looks down its -z axis";
    const float xScale = camera->getProjection().m_projection.m_rows[0].x;
    // Guards the division below and shows that the camera has a usable projection.
    ASSERT_NE(0.0f, xScale);
    // The x scale has to land in row 2, because the decal's update reads it from there.
    EXPECT_FLOAT_EQ(xScale, data.m_cameraMatrix.m_rows[2].x);

    dreDeferredRenderer::s_updateDecals(m_database, data);
    const float* factor = valueOf(decal, "screenXYProjFactor");
    ASSERT_NE(nullptr, factor);
    EXPECT_NEAR(1.0f / xScale, factor[0], 1e-5f);
    // A null database is accepted and does nothing; the check is that the call returns.
    dreDeferredRenderer::s_updateDecals(nullptr, data);
}

} // namespace
