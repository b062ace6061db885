// dreTerrainTreesDataTest.cpp
// The terrain's tree data: its file form (written by our own writer, edited
// where a case needs what the writer never writes), the legacy naming of a
// model, and the bucket grid of the instance queries kept in step with
// every edit.
#include "engine/display/displayrender/terrain/dreTerrainTrees.h"
#include "engine/world/worldextra/wexDatabase.h"
#include "scenegraph/io/PSSGDatabaseReadWrite.h"
#include "scenegraph/io/PSSGMemoryStream.h"
#include "tests/engine/display/displaynodes/terrain/dnoTerrainTestSupport.h"

#include <algorithm>
#include <regex>
#include <string>
#include <vector>

namespace
{
using Tarvel::dreTerrainTreesData;
using Matrices = CommonCore::tvVector<PSSG::PMatrix4>;

// Each case fills a small tree data object in a database of its own and either sends it through
// save and load or edits it in memory. Since the saved form is held as a string, replaceFirst can
// alter it between the two, and dataOf finds the loaded object again by its fixed name. The cases
// address models by number and so rely on the order in which fill adds them: oak is 0, pine is 1.
// Grid queries are compared as sorted index lists, because only the set of instances found
// matters.
class dreTerrainTreesDataTest : public dnoTest::TerrainFixture
{
protected:
    // Tree data in database: "oak.pgz" with settings and two instances,
    // "pine.pgz" without instances.
    static dreTerrainTreesData* fill(PSSG::PDatabase& database)
    {
        auto* data =
            create<dreTerrainTreesData>(&database, &dreTerrainTreesData::s_element, dreTerrainTreesData::c_objectName);
        // The form with an explicit node accepts null, so a model can be listed without any mesh
        // loaded. The form with a name alone returns -1 when the mesh is missing.
        EXPECT_EQ(0, data->addTreeModel("oak.pgz", nullptr));
        EXPECT_EQ(1, data->addTreeModel("pine.pgz", nullptr));
        Tarvel::dreTerrainModelDesc settings;
        settings.isLODSystem = true;
        settings.lod[2] = 75.0f;
        settings.maxShadowSplit = 3;
        data->setTreeModelSettings(0, settings);
        // The translation sits in row 3 and the extra 0.5 in row 0, so a round trip that kept only
        // positions would be noticed.
        PSSG::PMatrix4 turned = PSSG::PMatrix4::translation(1.0f, 2.0f, 3.0f);
        turned.m_rows[0].y = 0.5f;
        data->addTreeInstance(0, turned);
        data->addTreeInstance(0, PSSG::PMatrix4::translation(-4.5f, 0.0f, 0.0f));
        return data;
    }
    static std::string save(PSSG::PDatabase& database, bool binary)
    {
        PSSG::PMemoryStream out(1 << 14, PSSG::PSTREAM_OUTPUT);
        EXPECT_EQ(PSSG::PE_RESULT_NO_ERROR,
                  PSSG::PDatabaseReadWrite::save(&database, &out, binary, nullptr, nullptr, -1));
        // The length is passed explicitly because the binary form may hold zero bytes, at which a
        // plain C string would end. The string is a copy and outlives the stream.
        return std::string(static_cast<const char*>(out.getBuffer()), size_t(out.getSize()));
    }
    static PSSG::PResult load(PSSG::PDatabase& copy, const std::string& text)
    {
        PSSG::PMemoryStream in(const_cast<char*>(text.data()), text.size(), false, PSSG::PSTREAM_INPUT);
        return PSSG::PDatabaseReadWrite::load(&copy, &in, nullptr, true);
    }
    static dreTerrainTreesData* dataOf(PSSG::PDatabase& database)
    {
        PSSG::PObject* object = database.link(dreTerrainTreesData::c_objectName);
        // The type is checked before the cast, so a missing object and one of another type both
        // give null. Callers assert on that before using the result.
        return object != nullptr && object->isTypeOf(&dreTerrainTreesData::s_element)
                   ? static_cast<dreTerrainTreesData*>(object)
                   : nullptr;
    }
    static std::string replaceFirst(const std::string& text, const std::string& pattern, const std::string& by)
    {
        // The pattern is a regular expression, so the dot in "oak.pgz" matches any character.
        // Without a match the text comes back unchanged, which callers have to check for
        // themselves.
        return std::regex_replace(text, std::regex(pattern), by, std::regex_constants::format_first_only);
    }
    static std::vector<uint32_t> sorted(const CommonCore::tvVector<uint32_t>& list)
    {
        // Duplicates are kept on purpose: an instance reported twice by a query makes the lists
        // differ.
        std::vector<uint32_t> out(list.begin(), list.end());
        std::sort(out.begin(), out.end());
        return out;
    }
};

TEST_F(dreTerrainTreesDataTest, BothFormsKeepModelsSettingsAndInstances)
{
    for (const bool binary : {false, true})
    {
        PSSG::PDatabase source("treeSource", nullptr);
        fill(source);
        PSSG::PDatabase copy("treeCopy", nullptr);
        ASSERT_EQ(PSSG::PE_RESULT_NO_ERROR, load(copy, save(source, binary))) << binary;
        dreTerrainTreesData* data = dataOf(copy);
        ASSERT_NE(nullptr, data);
        ASSERT_EQ(2u, data->getTreeModelCount());
        EXPECT_STREQ("pine.pgz", data->getMeshName(1));
        EXPECT_EQ(0u, data->getInstanceCount("pine.pgz"));
        // An unknown name counts 0 just like a model without instances, so the count cannot tell
        // whether a model exists.
        EXPECT_EQ(0u, data->getInstanceCount("birch.pgz"));
        const Tarvel::dreTerrainModelDesc* desc = data->getDesc(0);
        EXPECT_TRUE(desc->isLODSystem);
        EXPECT_FLOAT_EQ(75.0f, desc->lod[2]);
        EXPECT_EQ(3, desc->maxShadowSplit);
        ASSERT_EQ(2u, data->getInstanceCount("oak.pgz"));
        const PSSG::PMatrix4 first = data->getTreeInstance(0, 0);
        EXPECT_FLOAT_EQ(0.5f, first.m_rows[0].y);
        EXPECT_FLOAT_EQ(3.0f, first.m_rows[3].z);
        EXPECT_FLOAT_EQ(-4.5f, data->getTreeInstance(0, 1).m_rows[3].x);
    }
}

TEST_F(dreTerrainTreesDataTest, ALegacyRootNodeNamesTheModelByItsDatabaseFromThenOn)
{
    PSSG::PDatabase source("treeSource", nullptr);
    fill(source);
    std::string text = save(source, false);
    // If the writer spelled the attribute differently, the replacement below would silently do
    // nothing and the legacy path would not be tested.
    ASSERT_NE(std::string::npos, text.find("meshName=\"oak.pgz\"")) << text;
    // The older files named the model through a node of the mesh (here one
    // of the same database); a model with neither name nor link goes.
    text = replaceFirst(text, "meshName=\"oak.pgz\"", "rootNode=\"#oakRoot\"");
    // The name is emptied, not removed: a model without the attribute and without a link makes the
    // whole load fail, while an empty one loads and is dropped later.
    text = replaceFirst(text, "meshName=\"pine.pgz\"", "meshName=\"\"");

    // The linked model takes the name of the database that holds its node, so the copy itself has
    // to be called "oak.pgz".
    PSSG::PDatabase copy("oak.pgz", nullptr);
    // The node is created before the load so that the link "#oakRoot" has a target.
    ASSERT_NE(nullptr, create<PSSG::PRootNode>(&copy, &PSSG::PRootNode::s_element, "oakRoot"));
    ASSERT_EQ(PSSG::PE_RESULT_NO_ERROR, load(copy, text));
    dreTerrainTreesData* data = dataOf(copy);
    ASSERT_NE(nullptr, data);
    ASSERT_EQ(2u, data->getTreeModelCount());
    EXPECT_EQ(nullptr, data->getMeshName(0));
    // The load leaves the linked model unnamed. This call first gives it its name through the link
    // and removes only what still has none, so the oak moves on with both instances and the other
    // model goes.
    data->removeModelsWithoutMesh();
    ASSERT_EQ(1u, data->getTreeModelCount());
    EXPECT_STREQ("oak.pgz", data->getMeshName(0));
    // The suffix in 0u selects the overload by index; a plain 0 would convert equally well to a
    // null name pointer and be ambiguous.
    EXPECT_EQ(2u, data->getInstanceCount(0u));

    const std::string again = save(copy, false);
    EXPECT_NE(std::string::npos, again.find("meshName=\"oak.pgz\""));
    EXPECT_EQ(std::string::npos, again.find("rootNode"));
}

TEST_F(dreTerrainTreesDataTest, CorruptFilesFailWithSixAndNeverSizeByTheirCounts)
{
    PSSG::PDatabase source("treeSource", nullptr);
    fill(source);
    const std::string text = save(source, false);
    // Each row damages one attribute of an otherwise valid file. The leading \s takes the blank
    // before a removed attribute along, so the rest stays well formed. For the count of gigabytes,
    // 2 000 000 000 matrices of 64 bytes would be 128 GB, so the loader must fail on the missing
    // children and not reserve by the count.
    const struct
    {
        const char* m_case;
        const char* m_pattern;
        const char* m_by;
    } cases[] = {
        {"no model count", R"(\snumberOfTreeModels="[^"]*")", ""},
        {"more models than children", R"(numberOfTreeModels="2")", R"(numberOfTreeModels="3")"},
        {"no instance count", R"(\snumberOfInstances="2")", ""},
        {"more instances than children", R"(numberOfInstances="2")", R"(numberOfInstances="3")"},
        {"a count of gigabytes", R"(numberOfInstances="2")", R"(numberOfInstances="2000000000")"},
        {"a model without any name", R"(\smeshName="oak.pgz")", ""},
        {"an instance without a column", R"(\smatrixCol2="[^"]*")", ""},
    };
    for (const auto& entry : cases)
    {
        const std::string corrupt = replaceFirst(text, entry.m_pattern, entry.m_by);
        // A pattern that no longer matches is reported here, and not as a loader that accepts
        // corrupt data.
        ASSERT_NE(text, corrupt) << entry.m_case;
        // A new database for each case keeps whatever a failed load left behind out of the next
        // one.
        PSSG::PDatabase copy("treeCopy", nullptr);
        EXPECT_EQ(PSSG::PE_RESULT_CORRUPT_DATA_SOURCE, load(copy, corrupt)) << entry.m_case;
    }
}

TEST_F(dreTerrainTreesDataTest, TheBucketGridCoversTheTerrainInCellsOf400)
{
    Tarvel::dnoTerrain* ground = terrain(33);
    ASSERT_NE(nullptr, ground);
    // 2049 samples 0.5 apart: 1024 terrain units, 102 400 world units.
    ground->textureSizeX = ground->textureSizeY = 2049;
    PSSG::PDatabase database("trees", nullptr);
    dreTerrainTreesData* data = fill(database);
    CommonCore::tvVector<uint32_t> found;
    // The first query builds the grid, even for a model without instances, so it has to come
    // before the checks of the bucket fields.
    data->findInstancesInRadius(*ground, 1, PSSG::PVector4{0, 0, 0, 1}, 10.0f, found);
    EXPECT_TRUE(found.empty());
    const dreTerrainTreesData::Model& pine = *data->getTreeModel(1);
    ASSERT_TRUE(pine.m_bucketsBuilt);
    EXPECT_EQ(256u, pine.m_bucketColumns);
    EXPECT_EQ(256u, pine.m_bucketRows);
    // The origin is stored as the amount to add to a position: column = (x + 51200) / 400, rounded
    // down. So x = -50800 gives 1, -50801 gives 0, and -90000 would give -97 and is clamped to 0.
    // A row for 90000 would be 353 and is clamped to 255.
    EXPECT_FLOAT_EQ(51200.0f, pine.m_bucketOrigin[0]);
    // Exactly 400 right of the grid's origin: column 1; outside: clamped.
    EXPECT_EQ(1u, pine.bucketColumnOf(-51200.0f + 400.0f));
    EXPECT_EQ(0u, pine.bucketColumnOf(-51200.0f + 399.0f));
    EXPECT_EQ(0u, pine.bucketColumnOf(-90000.0f));
    EXPECT_EQ(255u, pine.bucketRowOf(90000.0f));

    // A query at the corner visits only the clamped cells and finds the
    // instance placed outside the terrain there.
    const int32_t outside = data->addTreeInstance(1, PSSG::PMatrix4::translation(-51300.0f, -51300.0f, 0.0f));
    (void)data->addTreeInstance(1, PSSG::PMatrix4::translation(-50000.0f, -50000.0f, 0.0f));
    // The instance outside is about 71 units from the centre, within the radius of 100; the other
    // is about 1768 away, in column 3. Both were added after the grid was built, so adding has to
    // file them in it.
    data->findInstancesInRadius(*ground, 1, PSSG::PVector4{-51250.0f, -51250.0f, 0, 1}, 100.0f, found);
    EXPECT_EQ(std::vector<uint32_t>{uint32_t(outside)}, sorted(found));
}

TEST_F(dreTerrainTreesDataTest, QueriesMatchAScanThroughEveryEdit)
{
    Tarvel::dnoTerrain* ground = terrain(65);
    ASSERT_NE(nullptr, ground);
    PSSG::PDatabase database("trees", nullptr);
    dreTerrainTreesData* data = fill(database);
    // 65 samples 0.5 apart: 32 terrain units, 8 x 8 cells of 400.
    uint32_t seed = 7;
    auto next = [&seed]()
    {
        // The unsigned product wraps modulo 2^32, and the fixed seed repeats the same sequence.
        // The upper 24 bits fit a float exactly and are scaled to -1700 to 1700, so some instances
        // fall up to 100 outside the terrain, whose edge is at 1600.
        seed = seed * 1664525u + 1013904223u;
        return float(seed >> 8) / float(1u << 24) * 3400.0f - 1700.0f;
    };
    for (uint32_t i = 0; i < 300; ++i)
    {
        // x is drawn in a statement of its own because C++ leaves the order in which arguments are
        // evaluated open.
        const float x = next();
        data->addTreeInstance(1, PSSG::PMatrix4::translation(x, next(), 0.0f));
    }
    // The linear scan needs no grid and serves as the reference. The radii lie below one cell,
    // just above one and above three; the centres are in the middle, on the edge and 50 beyond a
    // corner.
    auto check = [&](const char* step)
    {
        for (const PSSG::PVector4& centre :
             {PSSG::PVector4{0, 0, 0, 1}, PSSG::PVector4{-1600, 900, 0, 1}, PSSG::PVector4{1650, -1650, 0, 1}})
            for (const float radius : {50.0f, 420.0f, 1300.0f})
            {
                CommonCore::tvVector<uint32_t> grid;
                CommonCore::tvVector<uint32_t> scan;
                data->findInstancesInRadius(*ground, 1, centre, radius, grid);
                data->findInstancesInRadiusLinear(1, centre, radius, scan);
                EXPECT_EQ(sorted(scan), sorted(grid)) << step << " " << centre.x << " " << radius;
            }
    };
    // This check builds the grid over the 300 instances. The edits that follow meet an existing
    // grid and have to keep it right.
    check("built");
    for (uint32_t i = 0; i < 40; ++i)
        data->addTreeInstance(1, PSSG::PMatrix4::translation(next(), next(), 0.0f));
    check("added");
    // The count is read anew for each removal, so the index stays in range while the model shrinks
    // from 340 to 280 instances.
    for (uint32_t i = 0; i < 60; ++i)
        EXPECT_TRUE(data->removeTreeInstance(1, (i * 37) % data->getInstanceCount(1u)));
    // An index equal to the count is one past the end and is refused.
    EXPECT_FALSE(data->removeTreeInstance(1, data->getInstanceCount(1u)));
    check("removed");
    // 13 and 280 share no factor, so the 80 steps move 80 different instances, most of them likely
    // to another cell.
    for (uint32_t i = 0; i < 80; ++i)
        data->setTreeInstance(1, (i * 13) % data->getInstanceCount(1u),
                              PSSG::PMatrix4::translation(next(), next(), 0.0f));
    check("set");
    Matrices all;
    data->collectAllInstances(all);
    ASSERT_EQ(2u + data->getInstanceCount(1u), all.size());
    // Reversing keeps the length but gives the matrices other places in the list. Each model keeps
    // its number of instances, so the oak still has 2 afterwards.
    std::reverse(all.begin(), all.end());
    data->setAllInstances(all);
    // Replacing all instances drops the grid instead of updating it; the next query builds it
    // again.
    EXPECT_FALSE(data->getTreeModel(1)->m_bucketsBuilt);
    EXPECT_EQ(2u, data->getInstanceCount(0u));
    check("all set");

    // Removing every instance leaves the model, empty.
    while (data->getInstanceCount(0u) > 0)
        EXPECT_TRUE(data->removeTreeInstance(0, 0));
    EXPECT_EQ(0, data->findTreeModel("oak.pgz"));
}

TEST_F(dreTerrainTreesDataTest, SnappingSetsTheHeightOnlyInTheCellsOfTheRectangle)
{
    Tarvel::dnoTerrain* ground = terrain(65);
    ASSERT_NE(nullptr, ground);
    // The bounds span 3200 units, matching 65 samples, and end at a height of 90. Instances placed
    // at 500 are therefore easy to tell from snapped ones.
    ground->m_boundsMin = PSSG::PVector4{-1600.0f, -1600.0f, 10.0f, 1.0f};
    ground->m_boundsMax = PSSG::PVector4{1600.0f, 1600.0f, 90.0f, 1.0f};
    PSSG::PDatabase database("trees", nullptr);
    dreTerrainTreesData* data = fill(database);
    // Cells of 400 from -1600: the first two lie in the first column.
    data->clearTreeInstances(0);
    // With cells counted from -1600, x = -1500 and -1300 give column 0 and x = 100 gives column 4.
    // All three are in row 0.
    for (const float x : {-1500.0f, -1300.0f, 100.0f})
        data->addTreeInstance(0, PSSG::PMatrix4::translation(x, -1500.0f, 500.0f));
    // The height comes back in the x component of the result.
    const float ground0 = ground->getHeightAtLocalPosition(PSSG::PVector4{-1500.0f, -1500.0f, 0.0f, 1.0f}).x;

    // A rectangle whose first corner lies after the second visits nothing.
    data->snapInstancesToTerrain(*ground, -1100.0f, -1550.0f, -1550.0f, -1450.0f);
    // From -1100 to -1550 the columns would run from 1 to 0, so no cell is visited and the corners
    // are not swapped.
    for (uint32_t i = 0; i < 3; ++i)
        EXPECT_FLOAT_EQ(500.0f, data->getTreeInstance(0, i).m_rows[3].z) << i;
    data->snapInstancesToTerrain(*ground, -1550.0f, -1250.0f, -1550.0f, -1450.0f);
    EXPECT_FLOAT_EQ(ground0, data->getTreeInstance(0, 0).m_rows[3].z);
    EXPECT_FLOAT_EQ(ground->getHeightAtLocalPosition(PSSG::PVector4{-1300.0f, -1500.0f, 0.0f, 1.0f}).x,
                    data->getTreeInstance(0, 1).m_rows[3].z);
    EXPECT_FLOAT_EQ(500.0f, data->getTreeInstance(0, 2).m_rows[3].z);
}

TEST_F(dreTerrainTreesDataTest, MeshNodesComeFromLoadedDatabasesOrTheFallback)
{
    PSSG::PDatabase* oak = meshDatabase("oak.pgz");
    PSSG::PDatabase* fallback = meshDatabase(dreTerrainTreesData::c_missingMeshFile);
    ASSERT_NE(nullptr, oak);
    ASSERT_NE(nullptr, fallback);
    PSSG::PDatabase database("trees", nullptr);
    dreTerrainTreesData* data = fill(database);
    // fill passed null nodes, so both are found here. No "pine.pgz" was made, which is why model 1
    // gets the fallback.
    data->loadTreeMeshNodes();
    EXPECT_EQ(rootOf(oak), data->getMeshNode(0));
    EXPECT_EQ(rootOf(fallback), data->getMeshNode(1));
    // Models join only when their mesh loads; indices past the end are
    // refused.
    EXPECT_EQ(-1, data->addTreeModel("missing.pgz"));
    // The oak's mesh is loaded, so it is the index 5 in a list of two models that is refused.
    EXPECT_FALSE(data->insertTreeModel("oak.pgz", 5));
    EXPECT_FALSE(data->removeTreeModelAt(2));
    EXPECT_EQ(-1, data->addTreeInstance(2, PSSG::PMatrix4::identity()));
    EXPECT_TRUE(data->removeTreeModel("oak.pgz"));
    // Removing a model moves the later ones down: the pine goes from index 1 to 0, and indices
    // kept from before no longer fit.
    EXPECT_STREQ("pine.pgz", data->getMeshName(0));
}

TEST_F(dreTerrainTreesDataTest, AMeshGoesWithItsLastModelOnlyWhenNothingHoldsIt)
{
    Tarvel::wcoPlatform::setApplicationType(CommonCore::tvApplicationType_Editor);
    // "elm.pgz" is held by a load of its own, "ash.pgz" by nothing (made
    // here, then unpinned); the fallback mesh serves two models.
    uint32_t context = 0;
    PSSG::PDatabase elm("meshSource", nullptr);
    ASSERT_NE(nullptr, create<PSSG::PRootNode>(&elm, &PSSG::PRootNode::s_element, "elmRoot"));
    // The context stands for this load and keeps "elm.pgz" held until it is unloaded at the end of
    // the test.
    writeAndLoad(elm, "elm.pgz", context);
    PSSG::PResult result = PSSG::PE_RESULT_NO_ERROR;
    const uint32_t ash = PSSG::PLinkResolver::createDatabase("ash.pgz", nullptr, &result);
    ASSERT_EQ(PSSG::PE_RESULT_NO_ERROR, result);
    // No file is read for this database, so its loaded state is set by hand.
    PSSG::PLinkResolver::findDatabase(ash)->markLoaded();
    PSSG::PLinkResolver::findDatabase(ash)->setPinned(false);
    {
        // The block ends the write lock before the tree data looks for the mesh.
        PSSG::PDatabaseWriteLock lock(ash, false);
        auto* root = create<PSSG::PRootNode>(lock.getDatabase(), &PSSG::PRootNode::s_element, "ashRoot");
        ASSERT_EQ(PSSG::PE_RESULT_NO_ERROR, PSSG::PRootNode::addRootNode(root));
    }
    ASSERT_NE(nullptr, meshDatabase(dreTerrainTreesData::c_missingMeshFile));

    PSSG::PDatabase database("trees", nullptr);
    auto* data =
        create<dreTerrainTreesData>(&database, &dreTerrainTreesData::s_element, dreTerrainTreesData::c_objectName);
    // The models get the indices 0 to 3 in this order. "fir.pgz" and "yew.pgz" have no database
    // and will share the fallback.
    for (const char* name : {"elm.pgz", "ash.pgz", "fir.pgz", "yew.pgz"})
        ASSERT_GE(data->addTreeModel(name, nullptr), 0) << name;
    data->loadTreeMeshNodes();
    ASSERT_NE(nullptr, data->getMeshNode(1));
    EXPECT_TRUE(data->removeTreeModel("elm.pgz"));
    EXPECT_NE(0u, Tarvel::WorldExtra::findLoadedDatabase("elm.pgz"));
    // "yew.pgz" still uses the fallback mesh, so it has to survive the removal of this model.
    EXPECT_TRUE(data->removeTreeModel("fir.pgz"));
    EXPECT_NE(0u, Tarvel::WorldExtra::findLoadedDatabase(dreTerrainTreesData::c_missingMeshFile));
    EXPECT_TRUE(data->removeTreeModel("ash.pgz"));
    EXPECT_EQ(0u, Tarvel::WorldExtra::findLoadedDatabase("ash.pgz"));
    // The database is gone under its identifier too, not just under its name.
    EXPECT_EQ(nullptr, PSSG::PLinkResolver::findDatabase(ash));
    Tarvel::urmResourceManager::s_synchronousUnloadContext(context);
}

} // namespace
