// dreTerrainMaterialTest.cpp
// Terrain materials and their undergrowth entries through our own writer
// and back, in both forms: the saved attributes (materialId never), the
// stepped blend of the one named material, counts that claim more entries
// than the file holds, the editing rules, and the older material set's
// refusal to be copied and its two saves, which count as done only when
// both were written.
#include "engine/display/displayrender/terrain/dreTerrainMaterial.h"

#include "engine/display/displaynodes/model/dnoGraphicModelLibraries.h"
#include "engine/display/displayrender/terrain/dreTerrainTrees.h"
#include "platform/win32/plDebug.h"
#include "scenegraph/core/PSSGDatabase.h"
#include "scenegraph/core/PSSGLinkResolver.h"
#include "scenegraph/init/PSSGInitialise.h"
#include "scenegraph/io/PSSGDatabaseReadWrite.h"
#include "scenegraph/io/PSSGMemoryStream.h"
#include "scenegraph/nodes/PSSGRootNode.h"
#include "scenegraph/render/PSSGTexture.h"
#include "tests/common/utility/uprTestFolder.h"
#include "tests/scenegraph/PSSGInitialiseTestSupport.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

using namespace Tarvel;

namespace
{
// Fixture for tests that push a database through the writer and reader in memory. The usual path
// is material() to fill a source database, save() to turn it into bytes, load() to read them into
// a second, empty database and find() to fetch the result by name. Comparing two databases instead
// of one ensures that a value seen after loading really came through the stream.
class dreTerrainMaterialTest : public InitialiseTest::KitFixture
{
protected:
    void SetUp() override
    {
        ASSERT_EQ(PSSG::PE_RESULT_NO_ERROR, PSSG::initialize());
        ASSERT_TRUE(dreRegisterTerrainElementTypes());
        // The handler is a plain function without captures, so the list of messages reaches it
        // through the user pointer. Answering Ok at once keeps an error message from stopping an
        // unattended run at a dialog.
        Platform::plSetMessageBoxHandler(
            [](const char* text, const char*, uint32_t, void* user)
            {
                static_cast<std::vector<std::string>*>(user)->push_back(text);
                return Platform::plMbResult::Ok;
            },
            &m_messages);
    }
    void TearDown() override
    {
        // The handler holds the address of m_messages, which is destroyed with the fixture. Taking
        // it out first means that a message raised during the base teardown or a later test cannot
        // write into a dead vector.
        Platform::plSetMessageBoxHandler(nullptr, nullptr);
        KitFixture::TearDown();
    }

    // Two grass entries of layer 3 and a rock of layer 0 on material name.
    static dreTerrainMaterial* material(PSSG::PDatabase& database, const char* name)
    {
        auto* made =
            static_cast<dreTerrainMaterial*>(database.createAndAddObject(&dreTerrainMaterial::s_element, name));
        EXPECT_NE(nullptr, made);
        made->setEffectFilename("def_terrain.pgz");
        made->setTechnique("TechMain");
        // The parameter is added before its value is set; a negative index counts as failure.
        // Metalness gives the tests one ordinary material value to follow beside the undergrowth
        // entries.
        const int32_t metal = made->addParameter("Metalness");
        EXPECT_GE(metal, 0);
        EXPECT_TRUE(made->setFloat("Metalness", 0.25f));
        dreTerrainUndergrowthGeneratorParameter grass;
        grass.meshName.set("grass_01.pgz");
        grass.density = 4.0f;
        grass.scaleMin = 0.5f;
        grass.scaleMax = 1.5f;
        grass.layerId = 3;
        grass.layerRatio = 0.75f;
        grass.isLODSystem = true;
        grass.lod[2] = 40.0f;
        grass.maxShadowSplit = 2;
        grass.standingBehavior = 2;
        // Deliberately different from the 255 that entries show after loading, so the round trip
        // can tell a dropped materialId from a stored one.
        grass.materialId = 4;
        made->insertUndergrowth(0, grass);
        // The same object is inserted again with just another mesh name. The two grass entries
        // therefore agree in all other fields, including layer 3, which is what later allows them
        // to be swapped. Entry 0 must keep grass_01.pgz, so the material may not refer back to
        // this local object.
        grass.meshName.set("grass_02.pgz");
        made->insertUndergrowth(1, grass);
        // A fresh object, so apart from the mesh name the rock carries the default values: layer 0
        // and no LOD system. It is the contrast to the grasses in the swap and round trip tests.
        dreTerrainUndergrowthGeneratorParameter rock;
        rock.meshName.set("rock.pgz");
        made->insertUndergrowth(2, rock);
        // Must stay the last step: the editing test starts from an unmodified material, and the
        // insertions above are themselves edits.
        made->setModified(false);
        return made;
    }
    static std::string save(PSSG::PDatabase& database, bool binary)
    {
        PSSG::PMemoryStream out(0, PSSG::PSTREAM_OUTPUT);
        EXPECT_EQ(PSSG::PE_RESULT_NO_ERROR,
                  PSSG::PDatabaseReadWrite::save(&database, &out, binary, nullptr, nullptr, -1));
        // The length is passed explicitly because the binary form may hold zero bytes, at which a
        // string built from the pointer alone would end.
        return std::string(static_cast<const char*>(out.getBuffer()), size_t(out.getSize()));
    }
    // The bytes are taken by value, which gives the stream a writable buffer of its own that lives
    // until the load has returned. Callers can pass the result of save() directly. The result is
    // handed back unchecked, since some tests expect a load to fail.
    static PSSG::PResult load(PSSG::PDatabase& database, std::string bytes)
    {
        PSSG::PMemoryStream in(bytes.data(), bytes.size(), false, PSSG::PSTREAM_INPUT);
        return PSSG::PDatabaseReadWrite::load(&database, &in, nullptr, false);
    }
    // Gives null both when the name is unknown and when it belongs to an object of another type.
    // The type is checked before the cast, so a wrong object shows up as a failed assertion in the
    // test and not as a bad pointer.
    static dreTerrainMaterial* find(PSSG::PDatabase& database, const char* name)
    {
        PSSG::PObject* object = database.link(name);
        return object != nullptr && object->isTypeOf(&dreTerrainMaterial::s_element)
                   ? static_cast<dreTerrainMaterial*>(object)
                   : nullptr;
    }
    // Changes the first occurrence and leaves later ones alone, so an attribute that repeats per
    // entry is edited in the entry written first. The assertion ends this helper but not the
    // calling test, which goes on with the text unchanged.
    static void replace(std::string& text, const std::string& from, const std::string& to)
    {
        const size_t at = text.find(from);
        ASSERT_NE(std::string::npos, at) << from;
        text.replace(at, from.size(), to);
    }

    // Reads in binary mode so that the bytes arrive as stored. A file that cannot be opened gives
    // an empty string, not an error.
    std::string read(const std::string& name) const
    {
        std::ifstream in(m_folder.path(name), std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }

    uprTestFolder m_folder;
    std::vector<std::string> m_messages;
};
} // namespace

TEST_F(dreTerrainMaterialTest, EntriesKeepTheirFieldsThroughBothFormsButNotTheirMaterialId)
{
    PSSG::PDatabase source("grass.ktm", nullptr);
    material(source, "grassland");
    for (bool binary : {true, false})
    {
        SCOPED_TRACE(binary ? "binary" : "text");
        // Created anew for each form, so the text pass cannot find the material that the binary
        // pass loaded.
        PSSG::PDatabase target("grass.ktm", nullptr);
        ASSERT_EQ(PSSG::PE_RESULT_NO_ERROR, load(target, save(source, binary)));
        dreTerrainMaterial* loaded = find(target, "grassland");
        ASSERT_NE(nullptr, loaded);
        EXPECT_FLOAT_EQ(0.25f, loaded->getFloat("Metalness"));
        ASSERT_EQ(3u, loaded->getUndergrowthCount());
        const dreTerrainUndergrowthGeneratorParameter& grass = *loaded->getUndergrowth(1);
        EXPECT_STREQ("grass_02.pgz", grass.meshName.c_str());
        EXPECT_FLOAT_EQ(4.0f, grass.density);
        EXPECT_FLOAT_EQ(0.5f, grass.scaleMin);
        EXPECT_FLOAT_EQ(1.5f, grass.scaleMax);
        EXPECT_FLOAT_EQ(0.75f, grass.layerRatio);
        // areaSize, like smoothBlend below, is never set by material(). These two checks show that
        // a default also comes back intact, next to the values set by hand.
        EXPECT_FLOAT_EQ(0.8f, grass.areaSize);
        EXPECT_EQ(3, grass.layerId);
        EXPECT_TRUE(grass.isLODSystem);
        EXPECT_FLOAT_EQ(40.0f, grass.lod[2]);
        EXPECT_EQ(2, grass.maxShadowSplit);
        EXPECT_EQ(2, grass.standingBehavior);
        EXPECT_EQ(255, grass.materialId) << "materialId is read but never written";
        EXPECT_TRUE(grass.smoothBlend);
        EXPECT_FALSE(loaded->getUndergrowth(2)->isLODSystem);
        EXPECT_FALSE(loaded->isModified());
    }
    const std::string text = save(source, false);
    // The text form spells attribute names out, so a search shows directly that the writer leaves
    // the attribute out. The 255 seen after loading could not tell that apart from a reader that
    // ignores it.
    EXPECT_EQ(std::string::npos, text.find("materialId"));
}

TEST_F(dreTerrainMaterialTest, OnlyTheExactMudMaterialBlendsInTwoSteps)
{
    PSSG::PDatabase source("mud.ktm", nullptr);
    material(source, "mud_batlleground_01");
    material(source, "Mud_batlleground_01");
    material(source, "mud_battleground_01");
    PSSG::PDatabase target("mud.ktm", nullptr);
    ASSERT_EQ(PSSG::PE_RESULT_NO_ERROR, load(target, save(source, true)));
    // The flag is the expected smoothBlend, so false stands for the stepped blend. The second name
    // differs from the first in the case of one letter and the third in its spelling; both must
    // blend smoothly, which rules out a comparison that ignores case or accepts similar names.
    const std::pair<const char*, bool> cases[] = {
        {"mud_batlleground_01", false}, {"Mud_batlleground_01", true}, {"mud_battleground_01", true}};
    for (const auto& [name, smooth] : cases)
    {
        dreTerrainMaterial* loaded = find(target, name);
        ASSERT_NE(nullptr, loaded) << name;
        ASSERT_EQ(3u, loaded->getUndergrowthCount()) << name;
        for (const dreTerrainUndergrowthGeneratorParameter& entry : loaded->getUndergrowthEntries())
            EXPECT_EQ(smooth, entry.smoothBlend) << name;
    }
}

TEST_F(dreTerrainMaterialTest, StoredValuesBeyondWhatTheWriterMakesReadSafely)
{
    PSSG::PDatabase source("grass.ktm", nullptr);
    material(source, "grassland");
    // Saved once as text, because the attributes can then be altered by plain replacement. Each
    // block below edits its own copy and loads it into its own database, so the cases do not
    // affect each other.
    const std::string written = save(source, false);
    {
        SCOPED_TRACE("any non-zero isLODSystem is true and saves as 1");
        std::string text = written;
        replace(text, "isLODSystem=\"1\"", "isLODSystem=\"7\"");
        PSSG::PDatabase target("grass.ktm", nullptr);
        ASSERT_EQ(PSSG::PE_RESULT_NO_ERROR, load(target, text));
        ASSERT_NE(nullptr, find(target, "grassland"));
        EXPECT_TRUE(find(target, "grassland")->getUndergrowth(0)->isLODSystem);
        const std::string again = save(target, false);
        EXPECT_NE(std::string::npos, again.find("isLODSystem=\"1\""));
        EXPECT_EQ(std::string::npos, again.find("isLODSystem=\"7\""));
    }
    {
        SCOPED_TRACE("a count far above the children present keeps the material and the entries read");
        std::string text = written;
        // The file has three entry children but claims two billion. The reader has to stop at the
        // children it finds; reserving room for the claimed number first would ask for an enormous
        // block of memory. The result is 3 entries, and the load still counts as successful.
        replace(text, "undergrowthCount=\"3\"", "undergrowthCount=\"2000000000\"");
        PSSG::PDatabase target("grass.ktm", nullptr);
        ASSERT_EQ(PSSG::PE_RESULT_NO_ERROR, load(target, text));
        dreTerrainMaterial* loaded = find(target, "grassland");
        ASSERT_NE(nullptr, loaded);
        EXPECT_EQ(3u, loaded->getUndergrowthCount());
        EXPECT_FLOAT_EQ(0.25f, loaded->getFloat("Metalness"));
    }
    {
        SCOPED_TRACE("a smaller count reads that many and passes over the rest");
        std::string text = written;
        replace(text, "undergrowthCount=\"3\"", "undergrowthCount=\"1\"");
        PSSG::PDatabase target("grass.ktm", nullptr);
        ASSERT_EQ(PSSG::PE_RESULT_NO_ERROR, load(target, text));
        ASSERT_NE(nullptr, find(target, "grassland"));
        EXPECT_EQ(1u, find(target, "grassland")->getUndergrowthCount());
    }
}

TEST_F(dreTerrainMaterialTest, EditingMarksTheMaterialOnlyForRealChanges)
{
    PSSG::PDatabase database("grass.ktm", nullptr);
    dreTerrainMaterial* grass = material(database, "grassland");
    // Density 4 and layer 3 are what material() already gave entry 0. The setters must therefore
    // compare before they mark the material, or merely confirming a value would ask for a save.
    grass->setUndergrowthDensity(0, 4.0f);
    grass->setUndergrowthLayer(0, 3);
    EXPECT_FALSE(grass->isModified()) << "same values";
    EXPECT_TRUE(grass->setUndergrowthHidden(0, true));
    EXPECT_FALSE(grass->isModified()) << "hiding is a view setting";
    // Entries may change places within one layer only. Entries 0 and 2 lie in layers 3 and 0, so
    // this is refused; index 3 in the next call is one past the last of the three entries. A
    // refused swap must leave both the order and the modified flag alone, while swapping 0 and 1,
    // both of layer 3, does neither.
    EXPECT_FALSE(grass->swapUndergrowth(0, 2)) << "layers 3 and 0";
    EXPECT_FALSE(grass->swapUndergrowth(0, 3));
    EXPECT_STREQ("grass_01.pgz", grass->getUndergrowth(0)->meshName.c_str());
    EXPECT_FALSE(grass->isModified());
    EXPECT_TRUE(grass->swapUndergrowth(0, 1));
    EXPECT_STREQ("grass_02.pgz", grass->getUndergrowth(0)->meshName.c_str());
    EXPECT_TRUE(grass->isModified());

    // A copy, not a reference: setUndergrowth compares the new values with the stored ones, and
    // editing the stored entry in place would leave no difference to find.
    dreTerrainUndergrowthGeneratorParameter changed = *grass->getUndergrowth(0);
    changed.density = 9.0f;
    // The return value tells whether the undergrowth must be rebuilt, not whether the entry was
    // accepted. Changing density from 4 to 9 gives false, while raising maxShadowSplit from 2 to 4
    // gives true.
    EXPECT_FALSE(grass->setUndergrowth(0, changed)) << "density alone needs no rebuild";
    changed.maxShadowSplit = 4;
    EXPECT_TRUE(grass->setUndergrowth(0, changed));
    // After the swap the order is grass_02, grass_01, rock. Removing the first closes the gap by
    // moving the others up, so grass_01 is now entry 0. Had the last entry filled the gap, the
    // rock would be there.
    grass->removeUndergrowth(0);
    ASSERT_EQ(2u, grass->getUndergrowthCount());
    EXPECT_STREQ("grass_01.pgz", grass->getUndergrowth(0)->meshName.c_str());
}

TEST_F(dreTerrainMaterialTest, OlderSetRefusesCopiesAndSavesOnlyWhenBothFormsAreWritten)
{
    PSSG::PResult result = PSSG::PE_RESULT_NO_ERROR;
    dreTerrainMaterialsLegacy* set = dreTerrainMaterialsLegacy::s_create(
        "data/terrain/materials.ktm", dreTerrainMaterialsLegacy::c_objectName, &result);
    ASSERT_EQ(PSSG::PE_RESULT_NO_ERROR, result);
    ASSERT_NE(nullptr, set);
    // The database takes its name from the file part of the path, without the folders.
    EXPECT_STREQ("materials.ktm", set->getDatabase()->getName());
    EXPECT_EQ(31u, set->getSlotCount());
    EXPECT_NE(nullptr, set->getUndergrowth());
    EXPECT_TRUE(set->isModified()) << "a new set is a change to save";
    set->setModified(false);
    PSSG::PDatabase copies("copies", nullptr);
    // Starts as success so that the error code checked below can only have been put there by
    // clone().
    PSSG::PResult cloned = PSSG::PE_RESULT_NO_ERROR;
    EXPECT_EQ(nullptr, set->clone(&copies, &cloned));
    EXPECT_EQ(PSSG::PE_RESULT_FEATURE_NOT_AVAILABLE, cloned);

    const std::string path = "materials.ktm";
    // An unmodified set reports success without touching the disk, so a good result alone does not
    // prove that the file exists.
    EXPECT_EQ(PSSG::PE_RESULT_NO_ERROR, set->saveIfModified(path.c_str(), m_folder.fileSystem()));
    EXPECT_FALSE(std::filesystem::exists(m_folder.path("materials.ktm"))) << "not modified: nothing written";

    set->setModified(true);
    m_folder.write("materials.ktm", "previous set");
    // A read-only file makes the binary save fail while its folder still accepts new files, so the
    // text form beside it can be written. This separates the two saves. It needs an ordinary user
    // account, as root is not held back by the file mode.
    ASSERT_EQ(0, chmod(m_folder.path("materials.ktm").c_str(), 0444));
    EXPECT_NE(PSSG::PE_RESULT_NO_ERROR, set->saveIfModified(path.c_str(), m_folder.fileSystem()))
        << "a failed binary save is a failed save";
    EXPECT_TRUE(set->isModified()) << "kept for the next save";
    // The text form gets its name by adding to the full file name. It exists although the whole
    // save failed, so its presence does not mean that the set was saved; the modified flag is what
    // keeps the retry below from being skipped.
    EXPECT_TRUE(std::filesystem::exists(m_folder.path("materials.ktmttxt")));

    ASSERT_EQ(0, chmod(m_folder.path("materials.ktm").c_str(), 0644));
    EXPECT_EQ(PSSG::PE_RESULT_NO_ERROR, set->saveIfModified(path.c_str(), m_folder.fileSystem()));
    EXPECT_FALSE(set->isModified());
    EXPECT_NE("previous set", read("materials.ktm"));
}

TEST_F(dreTerrainMaterialTest, OlderUndergrowthSetKeepsItsEntriesAndRefusesCountsAboveThem)
{
    PSSG::PDatabase source("materials.ktm", nullptr);
    auto* set = static_cast<dreTerrainUndergrowthRessourceLegacy*>(source.createAndAddObject(
        &dreTerrainUndergrowthRessourceLegacy::s_element, dreTerrainUndergrowthRessourceLegacy::c_objectName));
    ASSERT_NE(nullptr, set);
    dreTerrainUndergrowthGeneratorParameter entry;
    for (const char* mesh : {"fern.pgz", "reed.pgz", "moss.pgz"})
    {
        entry.meshName.set(mesh);
        entry.materialId = 7;
        set->addParam(entry);
    }
    EXPECT_EQ(1, set->findParam("reed.pgz"));
    EXPECT_EQ(-1, set->findParam("Reed.pgz")) << "exact comparison";
    // After the loop the entry still describes the moss. Giving it the reed's name makes it equal
    // to stored entry 1, so setParam has no difference to report.
    entry.meshName.set("reed.pgz");
    EXPECT_FALSE(set->setParam(1, entry)) << "nothing that needs a rebuild changed";
    entry.isLODSystem = true;
    EXPECT_TRUE(set->setParam(1, entry));
    // Index 3 is one past the last entry. False therefore covers two cases, an index out of range
    // and a change that needs no rebuild, and a caller cannot tell them apart from the result.
    EXPECT_FALSE(set->setParam(3, entry));

    const std::string written = save(source, false);
    {
        PSSG::PDatabase target("materials.ktm", nullptr);
        ASSERT_EQ(PSSG::PE_RESULT_NO_ERROR, load(target, save(source, true)));
        auto* loaded = static_cast<dreTerrainUndergrowthRessourceLegacy*>(
            target.link(dreTerrainUndergrowthRessourceLegacy::c_objectName));
        ASSERT_NE(nullptr, loaded);
        ASSERT_EQ(3u, loaded->getParamCount());
        EXPECT_TRUE(loaded->getParam(1)->isLODSystem);
        EXPECT_EQ(255, loaded->getParam(1)->materialId);
        // Unlike removal from a material, this does not keep the order: fern, reed, moss becomes
        // moss, reed. An index obtained from findParam before the call may name another entry
        // afterwards.
        loaded->removeParam(0);
        ASSERT_EQ(2u, loaded->getParamCount());
        EXPECT_STREQ("moss.pgz", loaded->getParam(0)->meshName.c_str()) << "the last moves into the gap";
    }
    // One above the three entries present, and a count far beyond them. Both must fail the load as
    // corrupt data, whereas an excessive undergrowthCount on a material is tolerated and cut down
    // to the entries found.
    for (const char* count : {"4", "2000000000"})
    {
        SCOPED_TRACE(count);
        std::string text = written;
        replace(text, "paramCount=\"3\"", std::string("paramCount=\"") + count + "\"");
        PSSG::PDatabase target("materials.ktm", nullptr);
        EXPECT_EQ(PSSG::PE_RESULT_CORRUPT_DATA_SOURCE, load(target, text));
    }
}

TEST_F(dreTerrainMaterialTest, OlderSetWithFiveSlotsInItsFileLoadsThirtyOneAndFillsTheRest)
{
    PSSG::PDatabase source("legacy.ktm", nullptr);
    auto* set = static_cast<dreTerrainMaterialsLegacy*>(
        source.createAndAddObject(&dreTerrainMaterialsLegacy::s_element, dreTerrainMaterialsLegacy::c_objectName));
    ASSERT_NE(nullptr, set);
    ASSERT_TRUE(set->ensureDefaults());
    ASSERT_EQ(31u, set->getSlotCount());
    ASSERT_NE(nullptr, set->getSlot(30));
    EXPECT_STREQ("material_30", set->getSlot(30)->getName());
    EXPECT_STREQ("def_terrain.pgz", set->getSlot(30)->getEffectFilename());
    EXPECT_STREQ("TechMain", set->getSlot(30)->getTechnique());
    EXPECT_FLOAT_EQ(80.0f, set->getSlot(30)->getFloat("BlendSharpness"));
    EXPECT_FLOAT_EQ(4.0f, set->getSlot(30)->getFloat("TexturePerMeter"));
    ASSERT_NE(nullptr, set->getUndergrowth());
    EXPECT_FALSE(set->ensureDefaults()) << "the undergrowth resources exist already";
    // Only missing parameters get defaults.
    set->getSlot(2)->setFloat("Metalness", 0.5f);
    // Runs over a set whose slot 2 already holds a Metalness of 0.5. The value has to survive,
    // since a reset that overwrote present parameters would destroy edited materials.
    set->resetMaterialDefaults();
    EXPECT_FLOAT_EQ(0.5f, set->getSlot(2)->getFloat("Metalness"));

    // Our writer's file with the slot children after the fifth taken out;
    // the materials they named stay in the file under other names.
    for (int slot = 5; slot < 31; ++slot)
        ASSERT_EQ(PSSG::PE_RESULT_NO_ERROR,
                  set->getSlot(uint32_t(slot))->setName(("spare_" + std::to_string(slot)).c_str()));
    std::string text = save(source, false);
    for (int slot = 5; slot < 31; ++slot)
    {
        // Slot children refer to their material by # and its name, so after the renaming each
        // unwanted child can be recognised by its spare name. The renaming also leaves names such
        // as material_5 free for the defaults created after loading.
        const std::string child = "<TERRAIN_MATERIAL_OBJECT material=\"#spare_" + std::to_string(slot) + "\"";
        const size_t at = text.find(child);
        ASSERT_NE(std::string::npos, at) << child << "\n" << text.substr(0, 2000);
        // Erases from the opening bracket up to and including the next closing one. For a tag
        // starting at 100 and closing at 160 the length is 160 + 1 - 100 = 61 characters. The
        // child has to be a single tag for this to remove all of it.
        text.erase(at, text.find('>', at) + 1 - at);
    }
    PSSG::PDatabase target("legacy.ktm", nullptr);
    ASSERT_EQ(PSSG::PE_RESULT_NO_ERROR, load(target, text));
    auto* loaded = static_cast<dreTerrainMaterialsLegacy*>(target.link(dreTerrainMaterialsLegacy::c_objectName));
    ASSERT_NE(nullptr, loaded);
    ASSERT_EQ(31u, loaded->getSlotCount());
    // The slot count is 31 whatever the file holds, so code walking the slots must expect null:
    // here 0 to 4 are filled and 5 to 30 are empty until ensureDefaults runs.
    for (uint32_t i = 0; i < 31; ++i)
        EXPECT_EQ(i < 5, loaded->getSlot(i) != nullptr) << i;
    EXPECT_STREQ("material_4", loaded->getSlot(4)->getName());
    EXPECT_FLOAT_EQ(0.5f, loaded->getSlot(2)->getFloat("Metalness"));
    ASSERT_NE(nullptr, loaded->getUndergrowth());
    CommonCore::tvVector<PSSG::PMaterial*> all;
    loaded->collectMaterials(all);
    // The file holds five materials in slots and 26 spares without one, which makes 31. The
    // expected size matches all of them, not just the five that slots refer to.
    EXPECT_EQ(31u, all.size());

    // The result speaks of the undergrowth resources alone. It is false here even though the same
    // call fills 26 empty slots, as the loop below shows, so it must not be read as "nothing was
    // changed".
    EXPECT_FALSE(loaded->ensureDefaults()) << "its undergrowth resources came with the file";
    PSSG::PMaterial* const first = loaded->getSlot(0);
    for (uint32_t i = 5; i < 31; ++i)
    {
        ASSERT_NE(nullptr, loaded->getSlot(i)) << i;
        EXPECT_EQ("material_" + std::to_string(i), loaded->getSlot(i)->getName());
    }
    EXPECT_EQ(first, loaded->getSlot(0)) << "filled slots stay";
}

TEST_F(dreTerrainMaterialTest, SlotsReachTheTerrainMaterialAsSuffixedParametersAndArrayLayers)
{
    PSSG::PDatabase database("legacy.ktm", nullptr);
    auto* set = static_cast<dreTerrainMaterialsLegacy*>(
        database.createAndAddObject(&dreTerrainMaterialsLegacy::s_element, dreTerrainMaterialsLegacy::c_objectName));
    ASSERT_NE(nullptr, set);
    ASSERT_TRUE(set->ensureDefaults());
    // Makes a square texture with a size and format. That is enough for areTexturesLoaded to count
    // it as loaded, in contrast to the bare texture object created further down.
    auto texture = [&](const char* name, uint32_t side)
    {
        auto* made = static_cast<PSSG::PTexture*>(database.createAndAddObject(&PSSG::PTexture::s_element, name));
        EXPECT_NE(nullptr, made);
        EXPECT_EQ(PSSG::PE_RESULT_NO_ERROR,
                  made->setSizeAndFormat(side, side, PSSG::PTexture::PE_TEXEL_FORMAT_R8G8B8A8_UNORM, 1, true));
        return made;
    };
    // Diffuse: slots 0 and 1 alike, slot 2 of another size. Roughness only
    // from slot 1: slot 0 lacks it, so the array gets no layers.
    const std::pair<uint32_t, uint32_t> diffuse[] = {{0, 4}, {1, 4}, {2, 8}};
    for (const auto& [slot, side] : diffuse)
    {
        PSSG::PMaterial* material = set->getSlot(slot);
        ASSERT_GE(material->addParameter("DiffuseTexture"), 0);
        ASSERT_TRUE(material->setObject("DiffuseTexture", texture(("d" + std::to_string(slot)).c_str(), side)));
    }
    ASSERT_GE(set->getSlot(1)->addParameter("RoughnessTexture"), 0);
    ASSERT_TRUE(set->getSlot(1)->setObject("RoughnessTexture", texture("r1", 4)));
    set->getSlot(3)->setFloat("TexturePerMeter", 2.5f);

    // Most slots have no textures at all at this point, and the answer is still true: a missing
    // texture is not waited for. Just a texture that is assigned but has no image yet, as in slot
    // 5 below, turns it to false.
    EXPECT_TRUE(set->areTexturesLoaded());
    auto* empty = static_cast<PSSG::PTexture*>(database.createAndAddObject(&PSSG::PTexture::s_element, "loading"));
    ASSERT_NE(nullptr, empty);
    ASSERT_GE(set->getSlot(5)->addParameter("NormalTexture"), 0);
    ASSERT_TRUE(set->getSlot(5)->setObject("NormalTexture", empty));
    EXPECT_FALSE(set->areTexturesLoaded()) << "a texture without its image";
    set->getSlot(5)->removeParameter("NormalTexture");

    PSSG::PMaterial target(&database, "terrainRender");
    set->applyToMaterial(target);
    // Each slot's value arrives under its parameter name with the slot number in brackets. Slot 3
    // was changed to 2.5, while slot 30 still has the default of 4, so the two checks cover an
    // edited and an untouched slot.
    EXPECT_FLOAT_EQ(2.5f, target.getFloat("TexturePerMeter[3]"));
    EXPECT_FLOAT_EQ(4.0f, target.getFloat("TexturePerMeter[30]"));
    EXPECT_EQ(database.link("d1"), target.getObject("DiffuseTexture[1]"));

    PSSG::PArrayTexture* diffuseArray = set->getTextureArray(0);
    ASSERT_NE(nullptr, diffuseArray);
    EXPECT_EQ(diffuseArray, target.getObject("DiffuseTextures"));
    // There is one slice for each slot, so the slice index equals the slot number even where a
    // slice is empty. Slot 0 is 4 by 4, and slot 2 with 8 by 8 does not fit beside it, so its
    // slice stays null and the later slots do not move up.
    ASSERT_EQ(31u, diffuseArray->getSliceCount());
    EXPECT_EQ(database.link("d0"), diffuseArray->getSlice(0));
    EXPECT_EQ(database.link("d1"), diffuseArray->getSlice(1));
    EXPECT_EQ(nullptr, diffuseArray->getSlice(2)) << "another size stays empty";
    EXPECT_TRUE(diffuseArray->isTransient());
    EXPECT_EQ(0u, diffuseArray->getLowRes() & 0x02u);
    EXPECT_TRUE(diffuseArray->isRenderTargetTexture());
    ASSERT_NE(nullptr, set->getTextureArray(1));
    EXPECT_EQ(0u, set->getTextureArray(1)->getSliceCount()) << "slot 0 had no roughness texture";
    EXPECT_EQ(set->getTextureArray(2), target.getObject("NormalTextures"));
}

TEST_F(dreTerrainMaterialTest, LibraryEntriesOverrideHandSetValuesOnlyWhenTheySaySo)
{
    dnoLODLibraryEntry lods{};
    lods.m_normal = {10.0f, 20.0f, 30.0f, 40.0f, true};
    dnoSplitShadowLibraryEntry splits{};
    splits.m_splitNormal = 3;
    dnoTextureStreamingLibraryEntry streaming{};
    streaming.m_lookFactor = 0.0f;

    dreTerrainUndergrowthGeneratorParameter byHand;
    byHand.lodLocal = true;
    byHand.splitLocal = true;
    byHand.lod[0] = 5.0f;
    byHand.maxShadowSplit = 1;
    // True means that something changed. The LOD and split values are protected by their local
    // flags, but the streaming entry has no such protection here: its look factor of 0 is turned
    // into the small positive 0.0001.
    EXPECT_TRUE(byHand.refreshFromEntries(&lods, &splits, &streaming));
    EXPECT_FLOAT_EQ(5.0f, byHand.lod[0]) << "set by hand, no override";
    EXPECT_FALSE(byHand.isLODSystem);
    EXPECT_EQ(1, byHand.maxShadowSplit);
    EXPECT_FLOAT_EQ(0.0001f, byHand.textureStreamingFactor) << "a look factor of 0";

    // m_overrideAll in a library entry outranks the local flags on the parameter. The same call
    // now replaces the distance 5 with 10 and the split 1 with 3, although both flags are still
    // set.
    lods.m_overrideAll = true;
    splits.m_overrideAll = true;
    EXPECT_TRUE(byHand.refreshFromEntries(&lods, &splits, nullptr));
    EXPECT_TRUE(byHand.isLODSystem);
    EXPECT_FLOAT_EQ(10.0f, byHand.lod[0]);
    EXPECT_FLOAT_EQ(40.0f, byHand.lod[3]);
    EXPECT_TRUE(byHand.distancesAreModifiedByScale);
    EXPECT_EQ(3, byHand.maxShadowSplit);
    EXPECT_FALSE(byHand.refreshFromEntries(&lods, &splits, nullptr)) << "nothing left to change";
    // Each library entry may be null, which leaves its values as they are; with all three null
    // there is nothing to change.
    EXPECT_FALSE(byHand.refreshFromEntries(nullptr, nullptr, nullptr));
}

TEST_F(dreTerrainMaterialTest, MeshRootsComeFromLoadedDatabasesWithTheFallbackOnlyOutsideEditing)
{
    // Creates a database under the given mesh file name, gives it a root node and marks it loaded
    // while the write lock is held. The returned node is used after the lock is gone, but merely
    // to compare addresses.
    auto meshDatabase = [](const char* name)
    {
        PSSG::PResult result = PSSG::PE_RESULT_NO_ERROR;
        const uint32_t id = PSSG::PLinkResolver::createDatabase(name, nullptr, &result);
        EXPECT_EQ(PSSG::PE_RESULT_NO_ERROR, result) << name;
        PSSG::PDatabaseWriteLock lock(id, false);
        PSSG::PObject* root = lock.getDatabase()->createAndAddObject(&PSSG::PRootNode::s_element, "root");
        EXPECT_NE(nullptr, root);
        lock.getDatabase()->markLoaded();
        return static_cast<PSSG::PNode*>(root);
    };
    PSSG::PNode* grass = meshDatabase("grass.pgz");
    dreTerrainUndergrowthGeneratorParameter entry;
    entry.meshName.set("missing.pgz");
    // This has to come before the database of the missing-mesh file is created. Once that is
    // loaded, the fallback would always supply a node and the null case could no longer be
    // reached.
    entry.loadMeshNode();
    EXPECT_EQ(nullptr, entry.meshNode) << "no interrogation mark loaded either";
    PSSG::PNode* mark = meshDatabase(dreTerrainTreesData::c_missingMeshFile);
    entry.loadMeshNode();
    EXPECT_EQ(mark, entry.meshNode);
    entry.loadMeshNodeFromResources();
    EXPECT_EQ(mark, entry.meshNode);
    // The entry still points at the mark from the calls before, so the editing variant must
    // actively clear meshNode when it finds nothing.
    entry.loadMeshNodeForEditing();
    EXPECT_EQ(nullptr, entry.meshNode) << "editing has no fallback";

    entry.meshName.set("grass.pgz");
    for (auto load : {&dreTerrainUndergrowthGeneratorParameter::loadMeshNode,
                      &dreTerrainUndergrowthGeneratorParameter::loadMeshNodeFromResources,
                      &dreTerrainUndergrowthGeneratorParameter::loadMeshNodeForEditing})
    {
        // Reset before each variant, so that a node left by the previous one cannot make the check
        // pass.
        entry.meshNode = nullptr;
        (entry.*load)();
        EXPECT_EQ(grass, entry.meshNode);
    }
    // The database grass.pgz is loaded and was just found, so the null result comes from the
    // bracket and not from a missing mesh.
    entry.meshName.set("[grass.pgz");
    entry.loadMeshNodeForEditing();
    EXPECT_EQ(nullptr, entry.meshNode) << "a leading [ names no mesh";

    // Files the path resolver does not know are replaced by the mark.
    PSSG::PDatabase source("grass.ktm", nullptr);
    CommonCore::tvVector<CommonCore::tvFileName> files;
    dreTerrainMaterial* grassland = material(source, "grassland");
    grassland->gatherUndergrowthDependencies(files);
    // One file for each entry, without merging: all three are the same replacement and it is
    // listed three times.
    ASSERT_EQ(3u, files.size());
    for (const CommonCore::tvFileName& file : files)
        EXPECT_STREQ(dreTerrainTreesData::c_missingMeshFile, file.c_str());

    // Setting up the terrain's materials finds every entry's root the first
    // way: the loaded rock, the mark for the grasses that are not loaded.
    PSSG::PNode* rock = meshDatabase("rock.pgz");
    // The loaded grass.pgz does not help the entries named grass_01.pgz and grass_02.pgz, as the
    // whole name has to match. The preparation count goes up by one for the call, not by three for
    // the entries.
    grassland->prepareEntries();
    EXPECT_EQ(1u, grassland->getEntryPreparationCount());
    EXPECT_EQ(mark, grassland->getUndergrowth(0)->meshNode);
    EXPECT_EQ(mark, grassland->getUndergrowth(1)->meshNode);
    EXPECT_EQ(rock, grassland->getUndergrowth(2)->meshNode);
}
