// dnoGraphicModelCustomizationTest.cpp
// Customised materials and colour streams of placed models: the names of the
// customised objects, their application at binding, painted colours made for
// another mesh, resetting, moving to another database and cleaning, and which
// model an object belongs to when one model's name begins another's.
#include "engine/display/displaynodes/model/dnoGraphicModel.h"

#include "engine/world/worldgame/wgaEditableObject.h"
#include "engine/world/worldgame/wgaLayer.h"
#include "scenegraph/renderdata/PSSGRenderDataSource.h"
#include "tests/engine/display/displaynodes/model/dnoGraphicModelTestSupport.h"

#include <gtest/gtest.h>

#include <string>

using namespace Tarvel;

namespace
{
// Tests how customised materials and painted colours, stored in a database of their own, are found
// by name and applied when a placed model binds. The fixture creates that database and enters it
// in the master layer's record, from which a model's createCustomizationDatabase obtains its id. A
// typical test places a model, creates objects there under the names the model would generate,
// turns customisation on by flags and then binds. Since applying happens at binding, a test that
// must first read a bound mesh unbinds and binds again. Later tests cover what removes, moves or
// marks those stored objects.
class dnoGraphicModelCustomizationTest : public dnoTest::ModelFixture
{
protected:
    void SetUp() override
    {
        // Runs first because m_level, used below, is set up by the base fixture.
        dnoTest::ModelFixture::SetUp();
        // The master layer's customisation database, made here instead of
        // on disk.
        PSSG::PResult result = PSSG::PE_RESULT_NO_ERROR;
        const uint32_t id = PSSG::PLinkResolver::createDatabase("c-streaming-1.pgz", nullptr, &result);
        m_custom = PSSG::PLinkResolver::findDatabase(id);
        ASSERT_NE(nullptr, m_custom);
        m_custom->markLoaded();
        wgaLayerEditableResource* record =
            wgaLayerEditableResource::s_create(&CustomizationResource_g_EditableResourceType);
        ASSERT_NE(nullptr, record);
        record->m_layer = m_level->getMasterLayer();
        // The record refers to the database by id, not by pointer, so a test can hand the layer
        // another database by changing this one field.
        record->m_databaseId = id;
        m_level->getMasterLayer()->addEditableResource(record);
        m_record = record;
    }

    // A model named name of a mesh with a render node "stone$wet" drawn by
    // two coloured instances.
    dnoGraphicModel* stoneModel(const char* name)
    {
        // The mesh file carries the extension but the model does not: "rock" is placed from
        // "rock.pgz", and its customised objects begin with "rock_".
        const std::string file = std::string(name) + ".pgz";
        PSSG::PDatabase* mesh = meshDatabase(file.c_str());
        auto* stone = create<PSSG::PRenderNode>(mesh, &PSSG::PRenderNode::s_element, "stone$wet");
        EXPECT_EQ(PSSG::PE_RESULT_NO_ERROR, rootOf(mesh)->addChildLast(stone));
        stone->setBounds(PSSG::PVector4{-1, -1, -1, 0}, PSSG::PVector4{1, 1, 1, 0});
        // Two instances on one node let the tests tell customised objects apart by the position at
        // the end of their names. Both need colours, because colourBlockOf looks for a colour
        // stream.
        drawBand(stone, 4, true);
        drawBand(stone, 2, true);
        dnoGraphicModel* model = placeModel(file.c_str());
        EXPECT_EQ(PSSG::PE_RESULT_NO_ERROR, model->setName(name));
        return model;
    }
    // The render instance at position of the model's stone node.
    static PSSG::PRenderStreamInstance* instanceOf(dnoGraphicModel* model, uint32_t position)
    {
        // The search starts at the model's root, and the tests call this only while the model is
        // bound.
        auto* stone = static_cast<PSSG::PVisibleRenderNode*>(
            dnoGraphicModel::s_findNodeByNodeName(model->getRoot(), "stone$wet"));
        if (stone == nullptr)
            return nullptr;
        PSSG::PRenderInstance* instance = stone->getFirstRenderInstance();
        // A position past the last instance ends the walk on null, which is returned as null:
        // position 2 of the two instances, for example.
        for (uint32_t i = 0; i < position && instance != nullptr; ++i)
            instance = instance->getNextInNode();
        return static_cast<PSSG::PRenderStreamInstance*>(instance);
    }
    // The colour stream of a render instance of the mesh, painted: a source
    // of the customisation database named after model and block, of count
    // colours.
    PSSG::PRenderDataSource* paint(const char* model, const PSSG::PDataBlock* block, uint32_t count)
    {
        const PSSG::Extra::PStreamDescriptor colour = {PSSG::PDATATYPE_FLOAT4, &PSSG::PRenderDataType::s_color};
        // All three objects share this stem. For model "rock" and a block "b" it is "rock_b",
        // giving "rock_b_customBlock" and so on. The suffixes must stay equal to those of the
        // generateCustomized functions, which the first test spells out.
        const std::string base = std::string(model) + "_" + block->getName();
        PSSG::PResult result = PSSG::PE_RESULT_NO_ERROR;
        PSSG::PRenderDataSource* source = PSSG::Extra::createRenderDataSource(
            m_custom, (base + "_customRenderDataSource").c_str(), count, 0, PSSG::PDATATYPE_UINT,
            PSSG::PE_PRIMITIVE_TRIANGLES, 1, &colour, &result);
        // EXPECT with an explicit return, since gtest's fatal ASSERT macros only compile in
        // functions that return void.
        EXPECT_NE(nullptr, source) << result;
        if (source == nullptr)
            return nullptr;
        EXPECT_EQ(PSSG::PE_RESULT_NO_ERROR, source->getStream(0)->setName((base + "_customRenderStream").c_str()));
        EXPECT_EQ(PSSG::PE_RESULT_NO_ERROR,
                  source->getStream(0)->getDataBlock()->setName((base + "_customBlock").c_str()));
        return source;
    }
    static const PSSG::PDataBlock* colourBlockOf(const PSSG::PRenderStreamInstance* instance)
    {
        // Source 0 is the mesh's own; painted colours are added behind it as source 1. The
        // instance must have a colour stream, as the index found is used unchecked.
        const PSSG::PRenderDataSource* source = instance->getSource(0);
        const uint32_t index = source->findStreamByRenderType(&PSSG::PRenderDataType::s_color, 0);
        return source->getStream(index)->getDataBlock();
    }
    uint32_t transientsOf(PSSG::PDatabase* database)
    {
        // Meant for comparing before and after: a binding that leaves something behind shows up as
        // a higher count.
        uint32_t count = 0;
        PSSG::forEachListed<PSSG::PObject>(database, &PSSG::PObject::s_element,
                                           [&](PSSG::PObject* object) { count += object->isTransient() ? 1 : 0; });
        return count;
    }

    PSSG::PDatabase* m_custom = nullptr;
    // Kept so that tests can read the dirty mark and switch the layer to another database.
    wgaLayerEditableResource* m_record = nullptr;
};

TEST_F(dnoGraphicModelCustomizationTest, CustomisedObjectsAreNamedAfterTheModelTheNodeAndThePosition)
{
    dnoGraphicModel* rock = stoneModel("rock");
    ASSERT_TRUE(rock->bindResources(false));
    char name[1024];
    // The parts are the model "rock", the node "stone" and the instance's position 1, counted from
    // 0.
    rock->generateCustomizedShaderInstanceName(name, sizeof(name), instanceOf(rock, 1));
    EXPECT_STREQ("rock_stone_customMaterial_1", name) << "the node's name cut at its '$'";
    rock->generateCustomizedRenderInstanceName(name, sizeof(name), instanceOf(rock, 0));
    EXPECT_STREQ("rock_stone_customRenderInstance_0", name);
    const PSSG::PDataBlock* block = colourBlockOf(instanceOf(rock, 0));
    const std::string blockName = block->getName();
    rock->generateCustomizedDataBlockName(name, sizeof(name), block);
    // One side is a std::string, so this compares characters. The checks above have two char
    // pointers and need EXPECT_STREQ for that.
    EXPECT_EQ("rock_" + blockName + "_customBlock", name);
    rock->generateCustomizedRenderStreamName(name, sizeof(name), block);
    EXPECT_EQ("rock_" + blockName + "_customRenderStream", name);
    rock->generateCustomizedRenderDataSourceName(name, sizeof(name), block);
    EXPECT_EQ("rock_" + blockName + "_customRenderDataSource", name);
    rock->unbindResources(false, false);
}

TEST_F(dnoGraphicModelCustomizationTest, BindingAppliesCustomisedMaterialsAndPaintedColours)
{
    dnoGraphicModel* rock = stoneModel("rock");
    ASSERT_TRUE(rock->bindResources(false));
    const PSSG::PDataBlock* block = colourBlockOf(instanceOf(rock, 0));
    const uint32_t vertices = block->getElementCount();
    // As many colours as the mesh's block has elements, which is the condition for them to be
    // applied.
    PSSG::PRenderDataSource* painted = paint("rock", block, vertices);
    ASSERT_NE(nullptr, painted);
    // The name ends in position 1, so only the second instance has a material to find. The first
    // serves as the counter-example below.
    auto* material = create<PSSG::PMaterial>(m_custom, &PSSG::PMaterial::s_element, "rock_stone_customMaterial_1");
    // The first binding only served to read the block's name and size. Customisation is applied
    // during binding, so the model must be unbound and bound again once the objects and flags
    // exist.
    rock->unbindResources(false, false);
    EXPECT_EQ(m_custom->getID(),
              rock->createCustomizationDatabase(DNO_CUSTOMIZATION_MATERIALS | DNO_CUSTOMIZATION_RENDER_DATA));
    // Counted after the stored objects are made but before binding, so any difference at the end
    // can only come from the binding.
    const uint32_t customBefore = transientsOf(m_custom);

    ASSERT_TRUE(rock->bindResources(false));
    PSSG::PRenderStreamInstance* second = instanceOf(rock, 1);
    ASSERT_NE(nullptr, second->getShader());
    EXPECT_EQ(material, second->getShader()->getMaterial()) << "the customised material";
    EXPECT_EQ(m_custom, second->getShader()->getDatabase());
    EXPECT_TRUE(second->getShader()->isTransient());
    PSSG::PRenderStreamInstance* first = instanceOf(rock, 0);
    EXPECT_NE(m_custom, first->getShader()->getDatabase()) << "no material for the first instance";
    ASSERT_EQ(2u, first->getSourceCount());
    EXPECT_EQ(painted, first->getSource(1)) << "the painted colours join the instance";

    rock->unbindResources(false, false);
    EXPECT_EQ(customBefore, transientsOf(m_custom)) << "the binding's shader instances went with it";
    EXPECT_EQ(material, m_custom->link("rock_stone_customMaterial_1")) << "the stored customisation stays";
    EXPECT_EQ(painted, m_custom->link(painted->getName()));
}

TEST_F(dnoGraphicModelCustomizationTest, ColoursPaintedForAnotherMeshAreSetAsideAndTheMeshKeepsItsOwn)
{
    dnoGraphicModel* rock = stoneModel("rock");
    ASSERT_TRUE(rock->bindResources(false));
    const PSSG::PDataBlock* block = colourBlockOf(instanceOf(rock, 0));
    // Three colours too many: a block of n elements meets n + 3 painted colours, so they cannot
    // belong to this mesh as it is.
    PSSG::PRenderDataSource* painted = paint("rock", block, block->getElementCount() + 3);
    ASSERT_NE(nullptr, painted);
    rock->unbindResources(false, false);
    (void)rock->createCustomizationDatabase(DNO_CUSTOMIZATION_RENDER_DATA);
    ASSERT_TRUE(rock->bindResources(false));
    EXPECT_EQ(1u, instanceOf(rock, 0)->getSourceCount()) << "the mesh's own colours";
    // The lengths 14, 17 and 18 cover just the prefixes, so whatever follows them is left open.
    // The objects still exist but no longer carry the names a binding would look for.
    EXPECT_EQ(0, std::strncmp("deleted_stream", painted->getStream(0)->getName(), 14));
    EXPECT_EQ(0, std::strncmp("deleted_dataBlock", painted->getStream(0)->getDataBlock()->getName(), 17));
    EXPECT_EQ(0, std::strncmp("deleted_dataSource", painted->getName(), 18));
    EXPECT_TRUE(m_record->m_dirty != 0) << "the layer's resources wait to be saved";
    rock->unbindResources(false, false);
}

TEST_F(dnoGraphicModelCustomizationTest, AResetDeletesOnlyTheModelsOwnObjects)
{
    dnoGraphicModel* rock = stoneModel("rock");
    // The name is chosen so that its objects also begin with "rock_", which a plain prefix test
    // would wrongly give to rock.
    dnoGraphicModel* big = stoneModel("rock_big");
    create<PSSG::PMaterial>(m_custom, &PSSG::PMaterial::s_element, "rock_stone_customMaterial_0");
    create<PSSG::PMaterial>(m_custom, &PSSG::PMaterial::s_element, "rock_big_stone_customMaterial_0");
    ASSERT_TRUE(rock->bindResources(false));

    // The material exists already, but rock has no customisation flags yet, so this call must
    // leave both the object and the binding alone.
    rock->resetCustomization(DNO_CUSTOMIZATION_MATERIALS);
    EXPECT_TRUE(rock->isBound()) << "nothing customised: nothing to reset, not even an unbind";
    EXPECT_NE(nullptr, m_custom->link("rock_stone_customMaterial_0"));

    (void)rock->createCustomizationDatabase(DNO_CUSTOMIZATION_MATERIALS);
    (void)big->createCustomizationDatabase(DNO_CUSTOMIZATION_MATERIALS);
    // The same call as before, now with the flag set, so it takes effect.
    rock->resetCustomization(DNO_CUSTOMIZATION_MATERIALS);
    EXPECT_EQ(nullptr, m_custom->link("rock_stone_customMaterial_0"));
    EXPECT_NE(nullptr, m_custom->link("rock_big_stone_customMaterial_0")) << "rock_big's, though it begins with rock_";
    EXPECT_EQ(0, rock->getCustomizationFlags());
    EXPECT_TRUE(rock->isBound()) << "bound again";
    // The same object name is asked about for both models, so the two answers differ only by
    // owner. The database passed in is the one to search for models, not the customisation
    // database.
    EXPECT_TRUE(dnoGraphicModel::s_ownsCustomizedObject(m_database, "rock_big", "rock_big_stone_customMaterial_0"));
    EXPECT_FALSE(dnoGraphicModel::s_ownsCustomizedObject(m_database, "rock", "rock_big_stone_customMaterial_0"));
    rock->unbindResources(false, false);
}

TEST_F(dnoGraphicModelCustomizationTest, CleaningKeepsWhatCustomisedModelsOwn)
{
    dnoGraphicModel* rock = stoneModel("rock");
    stoneModel("rock_big");
    stoneModel("pebble");
    (void)rock->createCustomizationDatabase(DNO_CUSTOMIZATION_MATERIALS);
    // One name for each case: a customised model, a model whose name extends a customised one's, a
    // model without flags, no model at all, and an object that will be transient.
    const char* names[] = {"rock_stone_customMaterial_0", "rock_big_stone_customMaterial_0",
                           "pebble_stone_customMaterial_0", "orphan_customMaterial_0", "scratch"};
    for (const char* name : names)
        create<PSSG::PMaterial>(m_custom, &PSSG::PMaterial::s_element, name);
    // "scratch" matches no model, so only this mark keeps it from being cleaned away like the
    // orphan.
    static_cast<PSSG::PObject*>(m_custom->link("scratch"))->setIsTransient(true);
    dnoGraphicModel::s_cleanCustomizationDatabase(m_database, m_custom);
    EXPECT_NE(nullptr, m_custom->link("rock_stone_customMaterial_0")) << "a customised model's";
    EXPECT_EQ(nullptr, m_custom->link("rock_big_stone_customMaterial_0"))
        << "rock_big is not customised; rock's prefix does not make it rock's";
    EXPECT_EQ(nullptr, m_custom->link("pebble_stone_customMaterial_0")) << "a model without flags";
    EXPECT_EQ(nullptr, m_custom->link("orphan_customMaterial_0"));
    EXPECT_NE(nullptr, m_custom->link("scratch")) << "transient objects stay";
}

TEST_F(dnoGraphicModelCustomizationTest, ALayersNewDatabaseTakesTheCustomisationOver)
{
    dnoGraphicModel* rock = stoneModel("rock");
    (void)rock->createCustomizationDatabase(DNO_CUSTOMIZATION_MATERIALS);
    create<PSSG::PMaterial>(m_custom, &PSSG::PMaterial::s_element, "rock_stone_customMaterial_0");
    // No model here has this name, so it shows that the move takes only rock's objects and not the
    // whole database.
    create<PSSG::PMaterial>(m_custom, &PSSG::PMaterial::s_element, "other_customMaterial_0");
    PSSG::PResult result = PSSG::PE_RESULT_NO_ERROR;
    const uint32_t newId = PSSG::PLinkResolver::createDatabase("c-streaming-1b.pgz", nullptr, &result);
    PSSG::PDatabase* moved = PSSG::PLinkResolver::findDatabase(newId);
    ASSERT_NE(nullptr, moved);
    moved->markLoaded();
    // The record must change before moveEditableData is called: the model still holds the old id,
    // and the layer's new one tells it where to go.
    m_record->m_databaseId = newId;
    rock->moveEditableData();
    EXPECT_EQ(newId, rock->getCustomizationDatabaseId());
    EXPECT_NE(nullptr, moved->link("rock_stone_customMaterial_0"));
    // The object has left the old database, so it was moved and not copied.
    EXPECT_EQ(nullptr, m_custom->link("rock_stone_customMaterial_0"));
    EXPECT_NE(nullptr, m_custom->link("other_customMaterial_0")) << "another model's stays";
}

TEST_F(dnoGraphicModelCustomizationTest, CustomisationDatabasesKeepTheirColoursOnTheDeviceInTheGame)
{
    const PSSG::Extra::PStreamDescriptor colour = {PSSG::PDATATYPE_FLOAT4, &PSSG::PRenderDataType::s_color};
    PSSG::PRenderDataSource* source = PSSG::Extra::createRenderDataSource(
        m_custom, "painted", 4, 0, PSSG::PDATATYPE_UINT, PSSG::PE_PRIMITIVE_TRIANGLES, 1, &colour, nullptr);
    ASSERT_NE(nullptr, source);
    PSSG::PDataBlock* block = source->getStream(0)->getDataBlock();
    dnoGraphicModel::s_onCustomizationDatabaseLoaded(m_custom);
    EXPECT_STREQ("customisationDataBlock", block->getTag());
    EXPECT_NE(0u, block->getBindFlags() & PSSG::PRenderDeviceBound::c_bindDiscardLocalAfterBind);

    // Other databases, and the editor, keep the processor's copy.
    block->setBindFlags(PSSG::PRenderDeviceBound::c_defaultBindFlags);
    // The flags were put back to their default first; otherwise the bit set by the first call
    // would still be there and the check below would prove nothing.
    wcoPlatform::setApplicationType(CommonCore::tvApplicationType_Editor);
    dnoGraphicModel::s_onCustomizationDatabaseLoaded(m_custom);
    EXPECT_EQ(0u, block->getBindFlags() & PSSG::PRenderDeviceBound::c_bindDiscardLocalAfterBind);
    PSSG::PDatabase* mesh = meshDatabase("plain.pgz");
    PSSG::PRenderDataSource* own = PSSG::Extra::createRenderDataSource(
        mesh, "own", 4, 0, PSSG::PDATATYPE_UINT, PSSG::PE_PRIMITIVE_TRIANGLES, 1, &colour, nullptr);
    // The application type is static and outlives the test, so it must be set back. It also has to
    // be the game for the last check, so that the missing tag is due to the database and not to
    // the editor.
    wcoPlatform::setApplicationType(CommonCore::tvApplicationType_Game);
    dnoGraphicModel::s_onCustomizationDatabaseLoaded(mesh);
    EXPECT_STRNE("customisationDataBlock", own->getStream(0)->getDataBlock()->getTag());
}
} // namespace
