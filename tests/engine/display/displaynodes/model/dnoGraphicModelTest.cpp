// dnoGraphicModelTest.cpp
// The graphic model as stored: what a level file says of it and what is
// written back, copies, the creators and their refusals, the resource record
// and the hot reload's view of it, the lookups of an unbound model, the
// editor description and the reflected fields.
#include "engine/display/displaynodes/model/dnoGraphicModel.h"

#include "common/commoncore/tvReflectedType.h"
#include "engine/world/worldcore/wcoPgzReloader.h"
#include "engine/world/worldcore/wcoReflectionManager.h"
#include "scenegraph/core/PSSGPropertyDefinition.h"
#include "scenegraph/io/PSSGDatabaseReadWrite.h"
#include "scenegraph/io/PSSGMemoryStream.h"
#include "scenegraph/os/PSSGError.h"
#include "tests/engine/display/displaynodes/dnoFileTestSupport.h"
#include "tests/engine/display/displaynodes/model/dnoGraphicModelTestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace Tarvel;

namespace
{
// Takes graphic models through their stored form and their editing interfaces: text files are
// loaded and inspected, and placed models are saved, cloned, given other meshes, described to the
// editor and reflected. Loaded models live in a database of their own, while placed ones live in
// the fixture's m_database, whose level gives the creators a root to place them under. No test
// here makes a mesh or calls bindResources, so the checks concern what a model holds by itself.
// The constant is the identity transform and zero box that the node elements in the text files
// carry.
constexpr const char* c_nodeBody = "<TRANSFORM >\n1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1\n</TRANSFORM>\n"
                                   "<BOUNDINGBOX >\n0 0 0 0 0 0\n</BOUNDINGBOX>\n";

using dnoTest::loadBytes;
using dnoTest::saveBytes;
using dnoTest::xmlFile;

// Keeps the first model the walk meets: later calls leave found as it is, since the lambda has no
// way to end the walk early. The answer is null when the database holds no model, so callers
// assert on it.
dnoGraphicModel* firstModel(PSSG::PDatabase* database)
{
    dnoGraphicModel* found = nullptr;
    PSSG::forEachListed<dnoGraphicModel>(database, &dnoGraphicModel::s_element,
                                         [&](dnoGraphicModel* model) { found = found != nullptr ? found : model; });
    return found;
}

// Turns the list into plain strings so that two lists compare by text and not by pointer. A null
// c_str() becomes "", because std::string must not be built from null, and so an empty name keeps
// its place in the list.
std::vector<std::string> names(const CommonCore::tvVector<CommonCore::tvFileName>& list)
{
    std::vector<std::string> out;
    for (uint32_t i = 0; i < list.size(); ++i)
        out.emplace_back(list[i].c_str() != nullptr ? list[i].c_str() : "");
    return out;
}

class dnoGraphicModelTest : public dnoTest::ModelFixture
{
};

// The first file gives most settings a value that the load has to interpret; the second leaves
// most of them out and shows what an absent attribute reads as.
TEST_F(dnoGraphicModelTest, AFileSaysWhatTheModelStoresAndOlderFilesAreReadTheirWay)
{
    // Some values are there to be overruled or rejected: isLod="2" must not read as true, and
    // splitShadowNormal="3" must give way to shadowChannels="0". The attachment refers to its node
    // by the link "#sword", the child node in the same file.
    const std::string file =
        xmlFile("<GRAPHICMODELNODE id=\"graphicModel17\" databaseFile=\"props\\barrel.pgz\" isLod=\"2\""
                " overrideAutoLOD=\"1\" lod0=\"10\" lod1=\"20\" lod2=\"30\" lod3=\"40\" isCustomized=\"2\""
                " splitShadowNormal=\"3\" overrideAutoShadow=\"0\" shadowChannels=\"0\" alwaysAnimated=\"1\""
                " dayNightAnimationChannel=\"5\">\n" +
                std::string(c_nodeBody) + "<NODE id=\"sword\" >\n" + c_nodeBody +
                "</NODE>\n"
                "<MERGEMESH file=\"cape.pgz\" />\n<MERGEMESH file=\"\" />\n"
                "<DEFORMATIONMESH file=\"fat.pgz\" />\n"
                "<ATTACHMENT id=\"held\" attachedNode=\"#sword\" targetBone=\"Hand\" />\n"
                "</GRAPHICMODELNODE>\n");
    // Starts as an error so that the failure message below cannot print success when the load has
    // not written a result.
    PSSG::PResult result = PSSG::PE_RESULT_UNKNOWN_ERROR;
    std::unique_ptr<PSSG::PDatabase> database = loadBytes(file, &result);
    ASSERT_NE(nullptr, database) << result << " " << PSSG::PError::getLastError();
    dnoGraphicModel* model = firstModel(database.get());
    ASSERT_NE(nullptr, model);

    EXPECT_STREQ("barrel-graMod", model->getName()) << "a tool's placeholder name gives way to the mesh's";
    EXPECT_FALSE(model->isTransient());
    EXPECT_STREQ("props\\barrel.pgz", model->getResources().getBaseMesh());
    EXPECT_EQ((std::vector<std::string>{"cape.pgz", ""}), names(model->getResources().getMergeMeshes()));
    EXPECT_EQ((std::vector<std::string>{"fat.pgz"}), names(model->getResources().getDeformationMeshes()));
    // The base mesh, cape.pgz and fat.pgz make 3. The merge list above still has two names, so
    // list sizes and entry counts need not agree.
    EXPECT_EQ(3u, model->getResources().getEntryCount()) << "an empty name gives no entry";
    EXPECT_FALSE(model->isLODSystem()) << "only 1 makes a level-of-detail system";
    EXPECT_TRUE(model->getLODOverrideAutoValues());
    for (uint32_t level = 0; level < 4; ++level)
        EXPECT_FLOAT_EQ(10.0f * float(level + 1), model->getStoredLodThreshold(level));
    EXPECT_EQ(2, model->getCustomizationFlags());
    // Both stored values are overruled: the file says split 3 and overrideAutoShadow="0", but
    // having no shadow channel forces split 0 and turns the override on.
    EXPECT_EQ(0, model->getSplitShadowNormal()) << "no shadow channel: split 0, overridden";
    EXPECT_TRUE(model->getShadowOverrideAutoValues());
    EXPECT_TRUE(model->getUseAutoAnimation()) << "absent: on";
    EXPECT_TRUE(model->getAlwaysAnimated()) << "read back as it was saved";
    EXPECT_EQ(5, model->getDayNightAnimationChannel());
    // Loading a model does not bind its mesh, so the unbound flag must already be set in the node
    // mask.
    EXPECT_NE(0u, model->getNodeMask() & dnoGraphicModel::c_flagUnbound);
    ASSERT_EQ(1u, model->getAttachmentCount());
    PSSG::PNode* sword = model->getAttachedNode(0);
    ASSERT_NE(nullptr, sword);
    EXPECT_STREQ("sword", sword->getName());
    // This lookup goes from the carried node back to its attachment, the reverse of
    // getAttachedNode(0), and the two directions must agree.
    EXPECT_EQ(model->getAttachments().get(0), dnoAttachment::s_getAttachment(sword)) << "registered once linked";
    EXPECT_EQ(model, model->getAttachments().get(0)->getModel());
    EXPECT_STREQ("Hand", model->getAttachments().get(0)->getTargetBone());

    // Without the newer attribute a model is not always animated; without a
    // channel it keeps none.
    std::unique_ptr<PSSG::PDatabase> older =
        loadBytes(xmlFile("<GRAPHICMODELNODE id=\"plain\" databaseFile=\"rock.pgz\" isLod=\"1\">\n" +
                          std::string(c_nodeBody) + "</GRAPHICMODELNODE>\n"));
    ASSERT_NE(nullptr, older);
    dnoGraphicModel* plain = firstModel(older.get());
    ASSERT_NE(nullptr, plain);
    EXPECT_STREQ("plain", plain->getName());
    EXPECT_TRUE(plain->isLODSystem());
    EXPECT_FALSE(plain->getAlwaysAnimated());
    EXPECT_EQ(-1, plain->getDayNightAnimationChannel());
    // The second file has no shadowChannels attribute at all. Absence must not be taken for 0,
    // which would turn the override on as it did for the first file.
    EXPECT_FALSE(plain->getShadowOverrideAutoValues()) << "a shadow channel keeps the stored split";
}

// A missing file attribute fails the whole load, unlike file="", which the test above accepts as
// an empty name. Both the null database and the result code are checked, for each of the two
// elements.
TEST_F(dnoGraphicModelTest, MeshElementsWithoutAFileAreCorrupt)
{
    for (const char* element : {"MERGEMESH", "DEFORMATIONMESH"})
    {
        // Starts as success, so the check for a corrupt source can pass only if the load really
        // wrote that result.
        PSSG::PResult result = PSSG::PE_RESULT_NO_ERROR;
        const std::string file = xmlFile("<GRAPHICMODELNODE id=\"m\" databaseFile=\"rock.pgz\">\n" +
                                         std::string(c_nodeBody) + "<" + element + " />\n</GRAPHICMODELNODE>\n");
        EXPECT_EQ(nullptr, loadBytes(file, &result)) << element;
        EXPECT_EQ(PSSG::PE_RESULT_CORRUPT_DATA_SOURCE, result) << element;
    }
}

// Changes a placed model, saves the level's whole database in each form and compares the reloaded
// model with the values set here. The settings are made before the loop, so both forms are written
// from the same state.
TEST_F(dnoGraphicModelTest, SavedModelsReadBackTheSameInBothForms)
{
    // The empty second name must survive the round trip; dropping it would leave one name where
    // the comparison below expects two.
    const CommonCore::tvVector<CommonCore::tvFileName> merge = files({"cape.pgz", ""});
    const CommonCore::tvVector<CommonCore::tvFileName> deformation = files({"fat.pgz"});
    dnoGraphicModel* model = placeModel("rock.pgz", &merge, &deformation);
    ASSERT_NE(nullptr, model);
    model->setAlwaysAnimated(true);
    model->setDayNightAnimationChannel(2);
    // Setting a single threshold also switches on the override of the automatic values; the flag
    // is checked after loading although no call here sets it directly.
    model->setLodThresholdOverride(1, 250.0f);
    // 7 is above the highest split, so it is kept as 4, and 4 is what both forms must give back.
    model->setSplitShadowNormal(7);
    // The node starts under the scene root and not under the model, so finding it beneath the
    // loaded model at the end shows that it was moved there.
    PSSG::PNode* held = add<PSSG::PNode>(&PSSG::PNode::s_element, "held", sceneRoot());
    ASSERT_EQ(PSSG::PE_RESULT_NO_ERROR, model->addAttachment(held, "Hand"));

    for (const bool binary : {true, false})
    {
        const std::string bytes = saveBytes(m_database, binary);
        // The element can be searched for only in the text form; the binary form is judged by what
        // it loads as.
        if (!binary)
        {
            EXPECT_NE(std::string::npos, bytes.find("<MERGEMESH file=\"\"")) << "an empty name is written as such";
        }
        PSSG::PResult result = PSSG::PE_RESULT_UNKNOWN_ERROR;
        std::unique_ptr<PSSG::PDatabase> copy = loadBytes(bytes, &result);
        ASSERT_NE(nullptr, copy) << result << " " << PSSG::PError::getLastError();
        // The copy is found by name because it lives in another database and shares no pointers
        // with the placed model.
        auto* loaded = static_cast<dnoGraphicModel*>(copy->link(model->getName()));
        ASSERT_NE(nullptr, loaded) << binary;
        EXPECT_STREQ("rock.pgz", loaded->getResources().getBaseMesh());
        EXPECT_EQ(names(merge), names(loaded->getResources().getMergeMeshes()));
        EXPECT_EQ(names(deformation), names(loaded->getResources().getDeformationMeshes()));
        EXPECT_TRUE(loaded->getAlwaysAnimated());
        EXPECT_EQ(2, loaded->getDayNightAnimationChannel());
        EXPECT_FLOAT_EQ(250.0f, loaded->getStoredLodThreshold(1));
        EXPECT_TRUE(loaded->getLODOverrideAutoValues());
        EXPECT_EQ(4, loaded->getSplitShadowNormal()) << "stored clamped";
        ASSERT_EQ(1u, loaded->getAttachmentCount());
        ASSERT_NE(nullptr, loaded->getAttachedNode(0));
        EXPECT_STREQ("held", loaded->getAttachedNode(0)->getName());
        EXPECT_EQ(loaded, loaded->getAttachedNode(0)->getParent()) << "saved as the model's child";
    }
}

// The carried node sits beneath the model, so the clone brings a copy of it, and the cloned
// attachment must point at that copy and not at the original node.
TEST_F(dnoGraphicModelTest, ACloneCopiesTheSettingsAndTheAttachments)
{
    const CommonCore::tvVector<CommonCore::tvFileName> merge = files({"cape.pgz"});
    dnoGraphicModel* model = placeModel("rock.pgz", &merge);
    ASSERT_NE(nullptr, model);
    model->setAlwaysAnimated(true);
    model->setDayNightAnimationChannel(4);
    model->setLodThresholdOverride(0, 40.0f);
    PSSG::PNode* held = add<PSSG::PNode>(&PSSG::PNode::s_element, "held", sceneRoot());
    ASSERT_EQ(PSSG::PE_RESULT_NO_ERROR, model->addAttachment(held, "Hand"));

    PSSG::PResult result = PSSG::PE_RESULT_UNKNOWN_ERROR;
    PSSG::PNode* copyNode = model->clone(nullptr, &result);
    ASSERT_NE(nullptr, copyNode) << result;
    // clone answers a plain node pointer. The element type is checked first because the
    // static_cast below would not notice a wrong type.
    ASSERT_TRUE(copyNode->isTypeOf(&dnoGraphicModel::s_element));
    auto* copy = static_cast<dnoGraphicModel*>(copyNode);
    EXPECT_STREQ("rock.pgz", copy->getResources().getBaseMesh());
    EXPECT_EQ(names(merge), names(copy->getResources().getMergeMeshes()));
    EXPECT_TRUE(copy->getAlwaysAnimated());
    EXPECT_EQ(4, copy->getDayNightAnimationChannel());
    EXPECT_FLOAT_EQ(40.0f, copy->getStoredLodThreshold(0));
    ASSERT_EQ(1u, copy->getAttachmentCount());
    PSSG::PNode* copiedHeld = copy->getAttachedNode(0);
    ASSERT_NE(nullptr, copiedHeld);
    EXPECT_NE(held, copiedHeld) << "the carried node was copied with the model";
    EXPECT_EQ(copy, copiedHeld->getParent());
    // Each node must lead to its own model's attachment: copiedHeld to the copy's, held to the
    // original's. A registration shared between them would make one of these two lookups answer
    // for the wrong model.
    EXPECT_EQ(copy->getAttachments().get(0), dnoAttachment::s_getAttachment(copiedHeld))
        << "the copy registers through its post-link hook";
    // Being registered with the node and being attached are separate states; the fresh copy has
    // the first without the second.
    EXPECT_FALSE(copy->getAttachments().get(0)->isAttached());
    EXPECT_EQ(model->getAttachments().get(0), dnoAttachment::s_getAttachment(held)) << "the original keeps its own";
}

// Covers the plain creator first, with its names, its parents and the cases it must answer with
// null, and then follows c_noRebuildFlag through the gameplay creator and two changes of
// resources.
TEST_F(dnoGraphicModelTest, CreatorsNameModelsAfterTheirMeshAndRefuseWhatTheyCannotPlace)
{
    // Folder and extension drop out of the name: props/barrel.pgz gives barrel-graMod. The stored
    // file name keeps the folder.
    dnoGraphicModel* first =
        dnoGraphicModel::s_createGraphicModel(m_database, "props/barrel.pgz", nullptr, nullptr, nullptr, true, nullptr);
    ASSERT_NE(nullptr, first);
    EXPECT_STREQ("barrel-graMod", first->getName());
    EXPECT_EQ(m_level->getTransientRoot(), first->getParent()) << "without a layer: the transient root";
    EXPECT_TRUE(first->isTransient());
    EXPECT_TRUE(first->getFix3DSMaxOrientation());
    EXPECT_STREQ("props/barrel.pgz", first->getResources().getBaseMesh());
    // Without its folder the first model's mesh is this same barrel.pgz, so both models would be
    // called barrel-graMod if the creator did not look for a free name.
    dnoGraphicModel* second = dnoGraphicModel::s_createGraphicModel(m_database, "barrel.pgz", m_level->getMasterLayer(),
                                                                    nullptr, nullptr, false, nullptr);
    ASSERT_NE(nullptr, second);
    EXPECT_STRNE(first->getName(), second->getName()) << "unique in the database";
    EXPECT_EQ(m_level->getMasterLayer()->getRoot(), second->getParent());

    // This database belongs to no level, so there is no transient root to fall back on when the
    // layer is null.
    PSSG::PDatabase outside("outside.pssg", nullptr);
    EXPECT_EQ(nullptr,
              dnoGraphicModel::s_createGraphicModel(&outside, "rock.pgz", nullptr, nullptr, nullptr, false, nullptr))
        << "a database of no level";
    EXPECT_EQ(nullptr,
              dnoGraphicModel::s_createGraphicModel(m_database, "", nullptr, nullptr, nullptr, false, nullptr));
    EXPECT_EQ(nullptr,
              dnoGraphicModel::s_createGraphicModel(nullptr, "rock.pgz", nullptr, nullptr, nullptr, false, nullptr));

    // Gameplay models: flags 0x240, and 0x8000000 unless they follow the
    // hot reload; changeResources sets that flag for true.
    dnoGraphicModel* fixed = dnoGraphicModel::s_createGameplayModel(m_database, "rock.pgz", nullptr, nullptr, false,
                                                                    false, nullptr, false, nullptr, false);
    ASSERT_NE(nullptr, fixed);
    // 0x240 is two bits, 0x200 and 0x40, so the masked value is compared with the whole constant;
    // a test for non-zero would pass with just one of them set.
    EXPECT_EQ(0x240u, fixed->getNodeMask() & 0x240u);
    EXPECT_NE(0u, fixed->getNodeMask() & dnoGraphicModelResources::c_noRebuildFlag);
    EXPECT_TRUE(fixed->isGameplayModel());
    EXPECT_FALSE(fixed->getUseJointNodeBB());
    // Differs from the call above in its sixth and eighth arguments, both true here, and yields a
    // model without the no-rebuild flag.
    dnoGraphicModel* following = dnoGraphicModel::s_createGameplayModel(m_database, "rock.pgz", nullptr, nullptr, false,
                                                                        true, nullptr, true, nullptr, false);
    ASSERT_NE(nullptr, following);
    EXPECT_EQ(0u, following->getNodeMask() & dnoGraphicModelResources::c_noRebuildFlag);
    EXPECT_EQ(0u, following->getResources().getStateFlags() & dnoGraphicModelResources::c_noRebuildFlag)
        << "the hot reload reads the model's flags";
    // The seventh argument is the one that changes between this call and the next, and it alone
    // accounts for the flag being set here and cleared there.
    EXPECT_TRUE(following->changeResources("stone.pgz", false, nullptr, nullptr, false, true, true, nullptr));
    EXPECT_NE(0u, following->getNodeMask() & dnoGraphicModelResources::c_noRebuildFlag) << "true sets it";
    EXPECT_STREQ("stone.pgz", following->getResources().getBaseMesh());
    // stone.pgz is already the base mesh, so the flag must be updated even when the file names
    // stay the same.
    EXPECT_TRUE(following->changeResources("stone.pgz", false, nullptr, nullptr, false, true, false, nullptr));
    EXPECT_EQ(0u, following->getNodeMask() & dnoGraphicModelResources::c_noRebuildFlag) << "false clears it";
}

// The steps build on each other: each setResources call starts from the lists the one before it
// left, so their order cannot be changed freely.
TEST_F(dnoGraphicModelTest, TheResourceRecordNamesItsFilesBaseMeshFirst)
{
    dnoGraphicModelResources& resources = placeModel("rock.pgz")->getResources();
    const CommonCore::tvVector<CommonCore::tvFileName> merge = files({"cape.pgz", "hat.pgz"});
    const CommonCore::tvVector<CommonCore::tvFileName> deformation = files({"fat.pgz"});
    resources.setResources("tree.pgz", &merge, &deformation, nullptr);
    // One base mesh, two merge meshes and one deformation mesh make 4 entries, in that order.
    ASSERT_EQ(4u, resources.getEntryCount());
    const char* expected[] = {"tree.pgz", "cape.pgz", "hat.pgz", "fat.pgz"};
    for (uint32_t i = 0; i < 4; ++i)
        EXPECT_STREQ(expected[i], resources.getEntry(i)->getName()) << i;
    EXPECT_EQ(2u, resources.getMergeEntryCount());
    EXPECT_EQ(1u, resources.getDeformationEntryCount());
    // A null list keeps the old one.
    resources.setResources("bush.pgz", nullptr, nullptr, nullptr);
    // The two merge names and the deformation name stay, so replacing the base mesh alone still
    // gives 1 + 3 = 4.
    EXPECT_EQ(4u, resources.getEntryCount());
    EXPECT_STREQ("bush.pgz", resources.getBaseMesh());
    // An empty base name gives no entry, so cape.pgz moves up to index 0, which is what
    // getBaseMesh answers. A non-null answer is therefore no proof that a base mesh was set.
    resources.setResources("", &merge, &deformation, nullptr);
    EXPECT_STREQ("cape.pgz", resources.getBaseMesh()) << "the first entry, whichever list it came from";
    // A record made on its own has neither entries nor a model behind it, and both calls must cope
    // with that: null for the name and 0 for the flags.
    dnoGraphicModelResources empty;
    EXPECT_EQ(nullptr, empty.getBaseMesh());
    EXPECT_EQ(0u, empty.getStateFlags());
}

// The reload works on resource records and not on models, so the target has to gather the record
// of each model in the level's database, and each record has to lead back to its model.
TEST_F(dnoGraphicModelTest, TheHotReloadFindsTheRecordsOfTheLevelsModels)
{
    dnoGraphicModel* first = placeModel("rock.pgz");
    dnoGraphicModel* second = placeModel("tree.pgz");
    wcoPgzReloadTarget target;
    CommonCore::tvVector<dnoGraphicModelResources*> models;
    target.getGraphicModels(m_database, models);
    // Has to stop the test on failure, because the lines below index both slots.
    ASSERT_EQ(2u, models.size());
    // The order of the list is left open. If the first record is not in slot 0 it is expected in
    // slot 1, and the second record in the slot that remains; a record found in neither slot still
    // fails.
    const bool inOrder = models[0] == &first->getResources();
    EXPECT_EQ(&first->getResources(), models[inOrder ? 0 : 1]);
    EXPECT_EQ(&second->getResources(), models[inOrder ? 1 : 0]);
    EXPECT_EQ(second, models[inOrder ? 1 : 0]->getModel()) << "each record knows its model";
}

// With no mesh bound, "ROOT" is the model itself and the other names tried, null among them, must
// give null.
TEST_F(dnoGraphicModelTest, AnUnboundModelAnswersOnlyForItself)
{
    dnoGraphicModel* model = placeModel("rock.pgz");
    ASSERT_NE(nullptr, model);
    EXPECT_EQ(model, model->findNode("ROOT"));
    EXPECT_EQ(nullptr, model->findNode("LEGACY_ROOT"));
    EXPECT_EQ(nullptr, model->findNode("anything"));
    EXPECT_EQ(nullptr, model->findNode(nullptr));
    EXPECT_EQ(dnoGraphicModel::c_stateUnbound, model->getBindingState());
    // Counted by the base object element, so that nodes or attachments made or dropped by the
    // unbinding would show, whatever their type.
    const uint32_t before = countOf(&PSSG::PObject::s_element);
    model->unbindResources(true, true);
    EXPECT_EQ(before, countOf(&PSSG::PObject::s_element)) << "unbinding a model never bound changes nothing";
    EXPECT_EQ(dnoGraphicModel::c_stateUnbound, model->getBindingState());
    EXPECT_FALSE(model->castsShadows()) << "split 0 and placed: no shadow";
}

// Checks the entries by position as well as by name, then reads and writes some of them through
// their accessors and compares the outcome with the model's own methods.
TEST_F(dnoGraphicModelTest, TheEditorDescriptionListsItsTwentyThreeEntries)
{
    const PSSG::PPropertyDefinition& definition = dnoGraphicModel::s_getPropertyDefinition();
    EXPECT_STREQ("GraphicModel", definition.m_description);
    const char* expected[] = {"BaseMesh",
                              "IsCustomized",
                              "Attachment",
                              "DayNightAnimationChannel",
                              "Shadow\\OverrideAutoValues",
                              "Shadow\\SplitRendererShadow",
                              "Shadow\\UsedMaxShadowSplit",
                              "LOD\\IsLODSystem",
                              "LOD\\LodCount",
                              "LOD\\OverrideAutoValues",
                              "LOD\\LOD0Override",
                              "LOD\\LOD1Override",
                              "LOD\\LOD2Override",
                              "LOD\\LOD3Override",
                              "LOD\\LOD0",
                              "LOD\\LOD1",
                              "LOD\\LOD2",
                              "LOD\\LOD3",
                              "Anim\\UseAutoAnimation",
                              "Anim\\AlwaysAnimated",
                              "Anim\\SimpleAnimTree_0",
                              "Anim\\SimpleAnimTree_1",
                              "Anim\\SimpleAnimTree_2"};
    // Has to stop the test on failure, because the loop below runs to the definition's count and
    // would read past the end of expected if that were larger.
    ASSERT_EQ(std::size(expected), size_t(definition.m_propertyCount));
    for (uint32_t i = 0; i < definition.m_propertyCount; ++i)
        EXPECT_STREQ(expected[i], definition.m_properties[i]->m_name) << i;

    dnoGraphicModel* model = placeModel("rock.pgz");
    // The cast is unchecked, so it relies on the name being one of those listed above and on that
    // entry being an accessor.
    auto accessor = [&](const char* name)
    { return static_cast<const PSSG::PPropertyAccessor*>(definition.findOwnProperty(name)); };
    const char* baseMesh = nullptr;
    ASSERT_EQ(0, accessor("BaseMesh")->m_getter(&baseMesh, model, 0));
    EXPECT_STREQ("rock.pgz", baseMesh);
    PSSG::PObject* attached = nullptr;
    // The model carries nothing, so index 0 is already one too far, and the getter must report
    // this as a result code.
    EXPECT_EQ(PSSG::PE_RESULT_OBJECT_NOT_FOUND, accessor("Attachment")->m_getter(&attached, model, 0))
        << "past the end";
    const uint32_t split = 9;
    // 9 is clamped to 4 on the way in, just as setSplitShadowNormal does with 7, and the split
    // index in use follows the stored one at once.
    ASSERT_EQ(0, accessor("Shadow\\SplitRendererShadow")->m_setter(model, &split, 0));
    EXPECT_EQ(4, model->getSplitShadowNormal());
    EXPECT_EQ(4, model->getSplitShadowIndex());
    const float distance = 77.0f;
    // Writing the override also turns the override flag on, so the separate LOD2 entry read below
    // answers 77 and not an automatic value.
    ASSERT_EQ(0, accessor("LOD\\LOD2Override")->m_setter(model, &distance, 0));
    EXPECT_FLOAT_EQ(77.0f, model->getStoredLodThreshold(2));
    EXPECT_TRUE(model->getLODOverrideAutoValues());
    float effective = 0.0f;
    ASSERT_EQ(0, accessor("LOD\\LOD2")->m_getter(&effective, model, 0));
    EXPECT_FLOAT_EQ(77.0f, effective);
}

// Both groups of fields must be known to reflection by name; what tells them apart is
// isPersistent(), which must hold for the stored settings and not for the runtime state.
TEST_F(dnoGraphicModelTest, ReflectionWalksTheStoredFieldsOnly)
{
    // The manager is created and initialised before it is asked for a class, and is shut down and
    // destroyed at the end so that it does not outlive the test.
    wcoReflectionManager* manager = wcoReflectionManager::s_create();
    ASSERT_NE(nullptr, manager);
    manager->initialise();
    dnoGraphicModel* model = placeModel("rock.pgz");
    const CommonCore::tvReflectedClassType* type = manager->getClass(model->reflectedTypeInfo());
    ASSERT_NE(nullptr, type);
    EXPECT_STREQ("dnoGraphicModel", type->getName());
    const char* persistent[] = {"resources",
                                "splitShadowNormal",
                                "useAutoAnimation",
                                "alwaysAnimated",
                                "dayNightAnimationChannel",
                                "LODOverrideAutoValues",
                                "shadowOverrideAutoValues",
                                "lodThreshold0",
                                "lodThreshold1",
                                "lodThreshold2",
                                "lodThreshold3"};
    const char* runtime[] = {
        "root",         "splitShadowIndex", "isLODSystem",    "fix3DSMaxOrientation",   "precached",
        "isCustomized", "isGameplayModel",  "useJointNodeBB", "customizationDatabaseId"};
    for (const char* name : persistent)
    {
        const CommonCore::tvReflectedField* field = type->findField(name, false);
        ASSERT_NE(nullptr, field) << name;
        EXPECT_TRUE(field->isPersistent()) << name;
    }
    for (const char* name : runtime)
    {
        const CommonCore::tvReflectedField* field = type->findField(name, false);
        ASSERT_NE(nullptr, field) << name;
        EXPECT_FALSE(field->isPersistent()) << name;
    }
    // The fields sit where the model keeps its values.
    model->setDayNightAnimationChannel(6);
    const CommonCore::tvReflectedField* channel = type->findField("dayNightAnimationChannel", false);
    // The cast to PObject settles which address the field's offset counts from. In a class with
    // several bases the pointers to them can differ, and starting from another one would read the
    // wrong memory.
    EXPECT_EQ(6, *static_cast<const int32_t*>(channel->addressIn(static_cast<PSSG::PObject*>(model))));
    manager->shutdown();
    wcoReflectionManager::s_destroy();
}
} // namespace
