// dnoProbesTest.cpp
// Cubemaps in a test level: the file forms (the old "Fade" form, repaired
// fades, defaults, entries nested after the node and counted only as far as
// they are there), entry selection around midnight, fading by frames, the
// cylinder constraint, the capture textures in the resource database
// (linking, the old ambient captures, creation and the editor marking), the
// editor's description, drawings and main-object hooks.
#include "engine/display/displaynodes/dnoProbes.h"

#include "engine/appli/amaMainObjects.h"
#include "engine/appli/appTarvelInterface.h"
#include "engine/display/displaytool/dtoDebugDrawManager.h"
#include "scenegraph/nodes/PSSGCameraNode.h"
#include "scenegraph/render/PSSGTexture.h"

#include "tests/engine/display/displaynodes/dnoProbeTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <utility>
#include <vector>

using namespace Tarvel;

namespace
{
// Records, for each object that leaves the database, the read-lock bits the
// removing thread holds then: a removal needs the write lock, which a reader
// cannot have.
class RemovalWatcher final : public PSSG::PDatabaseListener
{
public:
    void objectAdded(PSSG::PObject*) override {}
    void objectRemoved(PSSG::PObject* object) override
    {
        // The name is copied into a string because the object is about to go, and a null name is
        // stored as an empty one. The lock bits belong to the calling thread at this very moment,
        // so they are read inside the callback and not later.
        m_removed.emplace_back(object->getName() != nullptr ? object->getName() : "",
                               PSSG::PLinkResolver::getThreadReadLockBits());
    }
    // Pairs of object name and lock bits, in the order of removal.
    std::vector<std::pair<std::string, uint32_t>> m_removed;
};

class dnoProbesTest : public wgaTest::ProbeFixture
{
protected:
    dnoCubemap* cubemap(const char* name) { return probe<dnoCubemap>(name); }
    // Makes an entry whose capture results are derived from its time, so that a value read later
    // tells which entry it came from. Time 18 gives a highest specular value of 180 and an average
    // ambient of (18, 36, 0.5, 0).
    dnoCubemapEntry* entry(dnoCubemap& owner, const char* name, float time)
    {
        auto* made = ProbeFixture::entry<dnoCubemapEntry>(owner, name, time);
        // The fixture can hand back null; the caller then gets that null instead of a crash here.
        if (made != nullptr)
            made->setCaptureResult(time, time * 10.0f, PSSG::PVector4{time, 2.0f * time, 0.5f, 0.0f});
        return made;
    }
    std::string saveText() { return save(false); }
    static PSSG::PResult loadText(PSSG::PDatabase& copy, const std::string& text) { return load(copy, text); }
    // Looks the accessor up by its name on the cubemap's element, so tests go through the same
    // getter and setter functions as the editor's description.
    static const PSSG::PPropertyAccessor& property(const char* name)
    {
        return ProbeFixture::property(&dnoCubemap::s_element, name);
    }
    static float axis(const PSSG::PMatrix4& matrix, uint32_t i) { return dnoBakedProbe::s_axisLength(matrix, i); }
};

TEST_F(dnoProbesTest, TheLevelFileKeepsSettingsAndEntriesInOrder)
{
    dnoCubemap* cube = cubemap("cube");
    cube->setSizeWanted(128);
    cube->setFadeIn(PSSG::PVector4{10.0f, 20.0f, 30.0f, 0.0f});
    cube->setLocalOffset(PSSG::PVector4{0.5f, -1.0f, 0.0f, 0.0f});
    cube->setPriority(7);
    cube->setCullingDistance(500.0f);
    cube->setLightHelperLayer(3);
    cube->setNoDayNightCycle(true);
    cube->getEditableResource().setVersion(4);
    // Added in the wrong order on purpose: the later entry goes in first, so entry 0 shows whether
    // insertion sorts by time.
    entry(*cube, "late", 18.0f);
    entry(*cube, "early", 6.0f);
    ASSERT_EQ(2u, cube->getEntryCount());
    EXPECT_FLOAT_EQ(6.0f, cube->getEntry(0)->getTime()) << "entries are kept in time order";
    const std::string text = saveText();
    // The leading space and the equals sign keep the search from matching the current attribute,
    // Fade_v1.
    EXPECT_EQ(std::string::npos, text.find(" Fade=")) << "the old fade is never written";

    // The text is read into a second database, so the link below finds the loaded cubemap and not
    // the one it was saved from.
    PSSG::PDatabase copy("copy", nullptr);
    ASSERT_EQ(PSSG::PE_RESULT_NO_ERROR, loadText(copy, text));
    auto* loaded = static_cast<dnoCubemap*>(copy.link("cube"));
    ASSERT_NE(nullptr, loaded);
    EXPECT_EQ(128u, loaded->getSizeWanted());
    EXPECT_FLOAT_EQ(20.0f, loaded->getFadeIn().y);
    EXPECT_FLOAT_EQ(-1.0f, loaded->getLocalOffset().y);
    EXPECT_EQ(7, loaded->getPriority());
    EXPECT_FLOAT_EQ(500.0f, loaded->getCullingDistance());
    EXPECT_EQ(3, loaded->getLightHelperLayer());
    EXPECT_TRUE(loaded->getNoDayNightCycle());
    EXPECT_EQ(4u, loaded->getEditableResource().getVersion());
    ASSERT_EQ(2u, loaded->getEntryCount());
    EXPECT_FLOAT_EQ(6.0f, loaded->getEntry(0)->getTime());
    // Entry 1 is "late": 18 x 10 = 180, and its ambient y is 2 x 18 = 36. The capture results
    // therefore travel with their own entry through the file.
    EXPECT_FLOAT_EQ(180.0f, loaded->getCubemapEntry(1)->getMaxValueSpec());
    EXPECT_FLOAT_EQ(36.0f, loaded->getCubemapEntry(1)->getAverageAmbient().y);
    EXPECT_EQ(loaded, loaded->getEntry(1)->getOwnerObject());
}

// The old form kept the volume's size in the bounds: it moves into the
// local matrix, applied before the old placement.
TEST_F(dnoProbesTest, OldDataMoveTheirBoxIntoTheMatrixAndFadesAreRepaired)
{
    dnoCubemap* cube = cubemap("cube");
    // The half sizes 4, 2 and 1 differ per axis, so a scale put on the wrong matrix row shows up
    // in the checks below.
    cube->setBounds(PSSG::PVector4{-4, -2, -1, 0}, PSSG::PVector4{4, 2, 1, 0});
    PSSG::PMatrix4 placement = PSSG::PMatrix4::translation(10, 20, 30);
    placement.m_rows[0] = PSSG::PVector4{0, 1, 0, 0}; // a quarter turn about z
    placement.m_rows[1] = PSSG::PVector4{-1, 0, 0, 0};
    cube->setLocalMatrix(placement);
    const std::string text = saveText();

    // In the first two cases the old attribute takes the place of Fade_v1, and components below 1
    // are raised to 1: 0.5 and -3 both become 1 while 200 stays. The last case has neither
    // attribute and gets the default of 100 on each axis.
    const struct
    {
        const char* m_fade; // the attribute that replaces Fade_v1
        float m_expected[3];
    } cases[] = {
        {R"( Fade="0.000000 50.000000 50.000000")", {1, 50, 50}},
        {R"( Fade="0.500000 -3.000000 200.000000")", {1, 1, 200}},
        {"", {100, 100, 100}},
    };
    for (const auto& c : cases)
    {
        const std::string old = setAttribute(text, "Fade_v1", c.m_fade);
        // If the attribute were not found, the text would stay as it was and the case would test
        // the current form by mistake.
        ASSERT_NE(old, text);
        PSSG::PDatabase copy("copy", nullptr);
        ASSERT_EQ(PSSG::PE_RESULT_NO_ERROR, loadText(copy, old)) << c.m_fade;
        auto* loaded = static_cast<dnoCubemap*>(copy.link("cube"));
        ASSERT_NE(nullptr, loaded);
        EXPECT_FLOAT_EQ(c.m_expected[0], loaded->getFadeIn().x) << c.m_fade;
        EXPECT_FLOAT_EQ(c.m_expected[1], loaded->getFadeIn().y) << c.m_fade;
        EXPECT_FLOAT_EQ(c.m_expected[2], loaded->getFadeIn().z) << c.m_fade;
        const PSSG::PMatrix4& local = loaded->getLocalMatrix();
        // The presence of the old attribute is what marks the old form. A file without a fade
        // keeps its box and matrix, so its expectations are those of the plain placement.
        const bool old_form = c.m_fade[0] != '\0';
        // Each half size scales its own row: 4 x (0, 1, 0) = (0, 4, 0) for the first and 2 x (-1,
        // 0, 0) = (-2, 0, 0) for the second.
        EXPECT_FLOAT_EQ(old_form ? 4.0f : 1.0f, local.m_rows[0].y) << c.m_fade;
        EXPECT_FLOAT_EQ(old_form ? -2.0f : -1.0f, local.m_rows[1].x) << c.m_fade;
        // The half size on z is 1, so this row is the same in both forms.
        EXPECT_FLOAT_EQ(old_form ? 1.0f : 1.0f, local.m_rows[2].z) << c.m_fade;
        // The size is applied before the placement, so it scales the three axis rows and leaves
        // the translation row alone.
        EXPECT_FLOAT_EQ(20.0f, local.m_rows[3].y) << "the placement stays";
        // Once the size is in the matrix the bounds shrink to the box from -1 to 1. Keeping the
        // old bounds as well would count the size twice.
        EXPECT_FLOAT_EQ(old_form ? 1.0f : 4.0f, loaded->getBoundsMax().x) << c.m_fade;
        EXPECT_FLOAT_EQ(old_form ? -1.0f : -2.0f, loaded->getBoundsMin().y) << c.m_fade;
    }

    // Defaults for what the file lacks.
    std::string bare = setAttribute(text, "CullingDistance", "");
    bare = setAttribute(bare, "LightHelperLayer", "");
    // The text is already saved, so this changes the live cubemap alone; the copy must get its
    // distance from the default and not from here.
    cube->setCullingDistance(5.0f);
    PSSG::PDatabase copy("copy", nullptr);
    ASSERT_EQ(PSSG::PE_RESULT_NO_ERROR, loadText(copy, bare));
    auto* loaded = static_cast<dnoCubemap*>(copy.link("cube"));
    ASSERT_NE(nullptr, loaded);
    // With both attributes removed the copy falls back to -1 for the distance and 0 for the layer.
    EXPECT_FLOAT_EQ(-1.0f, loaded->getCullingDistance());
    EXPECT_EQ(0, loaded->getLightHelperLayer());
}

// The stored count only says how many entries to look for: more than the
// file holds is corrupt data, none stored means none, and a huge count
// sizes nothing.
TEST_F(dnoProbesTest, EntryCountsAreCheckedAgainstTheEntriesThere)
{
    dnoCubemap* cube = cubemap("cube");
    entry(*cube, "a", 6.0f);
    entry(*cube, "b", 18.0f);
    const std::string text = saveText();
    // Checks that the count is written in the form replaced below, so that the cases really alter
    // the file.
    ASSERT_NE(std::string::npos, text.find(R"(EntryCount="2")"));

    // Three is just one more than the two entries there. Two billion must end in the same error,
    // without memory being set aside for that many entries first.
    for (const char* count : {R"( EntryCount="3")", R"( EntryCount="2000000000")"})
    {
        PSSG::PDatabase copy("copy", nullptr);
        EXPECT_EQ(PSSG::PE_RESULT_CORRUPT_DATA_SOURCE, loadText(copy, setAttribute(text, "EntryCount", count)))
            << count;
    }
    // Without the attribute the load succeeds and the two nested entries are not taken in.
    PSSG::PDatabase none("none", nullptr);
    ASSERT_EQ(PSSG::PE_RESULT_NO_ERROR, loadText(none, setAttribute(text, "EntryCount", "")));
    auto* loaded = static_cast<dnoCubemap*>(none.link("cube"));
    ASSERT_NE(nullptr, loaded);
    EXPECT_EQ(0u, loaded->getEntryCount());
    const dnoProbeEntry* previous = nullptr;
    const dnoProbeEntry* next = nullptr;
    // With nothing to choose from, the blend is 0 and the pointer to the previous entry stays
    // null, so a caller has to check it before use.
    EXPECT_EQ(0.0f, loaded->getEntryBlend(12.0f, previous, next));
    EXPECT_EQ(nullptr, previous);
    // No result is checked here; the call just has to get through a cubemap that has no entries.
    loaded->drawEditorDetail(); // no entry: the red sphere, nothing read

    // Something else where an entry belongs.
    const std::string foreign = std::regex_replace(text, std::regex("<CubemapEntry"), "<NODE");
    PSSG::PDatabase broken("broken", nullptr);
    // Any failure will do; no particular error code is asked for.
    EXPECT_NE(PSSG::PE_RESULT_NO_ERROR, loadText(broken, foreign));
}

TEST_F(dnoProbesTest, EntriesAreChosenAroundMidnightAndTheNearestOneWithoutWrapping)
{
    dnoCubemap* cube = cubemap("cube");
    entry(*cube, "morning", 6.0f);
    entry(*cube, "evening", 18.0f);
    // The factor is the time since the previous entry over the gap between the two. Across
    // midnight 24 is added to what lies on the next day: at 3 with entries at 18 and 6 it is (27 -
    // 18) / (30 - 18) = 0.75. A time equal to an entry's makes that entry the next one with factor
    // 1, as at 6.
    const struct
    {
        float m_time;
        float m_previous;
        float m_next;
        float m_factor;
    } cases[] = {
        {12.0f, 6.0f, 18.0f, 0.5f},
        {3.0f, 18.0f, 6.0f, (27.0f - 18.0f) / (30.0f - 18.0f)},
        {20.0f, 18.0f, 6.0f, (20.0f - 18.0f) / (30.0f - 18.0f)},
        {6.0f, 18.0f, 6.0f, 1.0f},
        {24.0f, 18.0f, 6.0f, 0.5f},
        // Times far outside a day end, with the factor clamped.
        {1e30f, 18.0f, 6.0f, 1.0f},
        {-1e30f, 18.0f, 6.0f, 0.0f},
    };
    for (const auto& c : cases)
    {
        // Both pointers start as null in each case, so an entry found for an earlier case cannot
        // pass for this one's.
        const dnoProbeEntry* previous = nullptr;
        const dnoProbeEntry* next = nullptr;
        const float factor = cube->getEntryBlend(c.m_time, previous, next);
        ASSERT_TRUE(previous != nullptr && next != nullptr) << c.m_time;
        EXPECT_FLOAT_EQ(c.m_previous, previous->getTime()) << c.m_time;
        EXPECT_FLOAT_EQ(c.m_next, next->getTime()) << c.m_time;
        EXPECT_FLOAT_EQ(c.m_factor, factor) << c.m_time;
    }

    // The average ambient follows the service's time of day.
    appTarvelInterface::s_getInstance()->setTimeOfDay(36.0f); // noon
    EXPECT_FLOAT_EQ(12.0f, appTarvelInterface::s_getInstance()->getTimeOfDay());
    // Halfway blend of the ambients made by entry(): x is (6 + 18) / 2 = 12 and y is (12 + 36) / 2
    // = 24.
    EXPECT_FLOAT_EQ(12.0f, cube->getAverageAmbient().x);
    EXPECT_FLOAT_EQ(24.0f, cube->getAverageAmbient().y);

    // The nearest entry does not look across midnight.
    entry(*cube, "night", 23.0f);
    EXPECT_EQ(2u, cube->findNearestEntry(23.5f));
    // Plain distances decide: 0.5 is 5.5 away from 6 and 22.5 away from 23, so entry 0 wins.
    EXPECT_EQ(0u, cube->findNearestEntry(0.5f)) << "23 is nearer across midnight, but the walk does not wrap";
    EXPECT_EQ(1u, cube->findNearestEntry(17.0f));

    // One entry: no blend, its own ambient.
    dnoCubemap* single = cubemap("single");
    entry(*single, "only", 9.0f);
    const dnoProbeEntry* previous = nullptr;
    const dnoProbeEntry* next = nullptr;
    EXPECT_EQ(0.0f, single->getEntryBlend(15.0f, previous, next));
    // The time of day is still noon, but with a single entry its own value of 9 is taken as it is.
    EXPECT_FLOAT_EQ(9.0f, single->getAverageAmbient().x);
}

TEST_F(dnoProbesTest, TheFadeWeightMovesOncePerFrameAndJumpsAfterAGap)
{
    // The tested update runs on frame 10. A last frame of 9 means no gap, so the weight moves by
    // direction times step and is held between 0 and 1: 0.9 + 0.25 gives 1. A last frame of 7, or
    // a negative step, sends it straight to the end that the direction points to.
    const struct
    {
        uint64_t m_lastFrame;
        float m_weight;
        float m_direction;
        float m_step;
        float m_expected;
    } cases[] = {
        {9, 0.5f, 1.0f, 0.25f, 0.75f},                                // updated on the frame before
        {7, 0.5f, 1.0f, 0.25f, 1.0f},                                 // a gap: straight in
        {9, 0.5f, -1.0f, 0.25f, 0.25f},                               // fading out
        {7, 0.5f, -1.0f, 0.25f, 0.0f},                                // a gap: straight out
        {9, 0.5f, 1.0f, -1.0f, 1.0f},                                 // fading off
        {9, 0.5f, -1.0f, -1.0f, 0.0f},  {9, 0.9f, 1.0f, 0.25f, 1.0f}, // at most 1
        {9, 0.1f, -1.0f, 0.25f, 0.0f},                                // at least 0
    };
    for (const auto& c : cases)
    {
        dnoCubemap* cube = cubemap("fading");
        // The weight is brought to its start value through the update itself. A negative step
        // first puts it at 1.
        cube->updateFadeWeight(1.0f, c.m_lastFrame - 1, -1.0f); // fully in
        // On the very next frame, so without a jump, it moves by (weight - 1) x 1: for 0.5 that is
        // 1 - 0.5 = 0.5.
        cube->updateFadeWeight(c.m_weight - 1.0f, c.m_lastFrame, 1.0f);
        ASSERT_FLOAT_EQ(c.m_weight, cube->getFadeWeight());
        cube->updateFadeWeight(c.m_direction, 10, c.m_step);
        EXPECT_FLOAT_EQ(c.m_expected, cube->getFadeWeight()) << c.m_lastFrame << " " << c.m_direction;
        EXPECT_EQ(10u, cube->getFadeFrame());
        // A second call on frame 10 in the opposite direction must change nothing. Without this
        // rule, several updates within one frame would make the fade run faster.
        cube->updateFadeWeight(-c.m_direction, 10, 1.0f);
        EXPECT_FLOAT_EQ(c.m_expected, cube->getFadeWeight()) << "once per frame";
        // Deleted in each round, so the next case starts with a new cubemap and no weight or frame
        // left from this one.
        delete cube;
    }
}

TEST_F(dnoProbesTest, ACylinderKeepsItsXScaleOnY)
{
    dnoCubemap* cube = cubemap("cube");
    PSSG::PMatrix4 local = PSSG::PMatrix4::translation(1, 2, 3);
    local.m_rows[0].x = 2.0f;
    local.m_rows[1].y = 5.0f;
    local.m_rows[2].z = 3.0f;
    cube->setLocalMatrix(local);
    // Counted after setLocalMatrix, so whatever that call queued is left out and the setter's own
    // entry is found at this index.
    const uint32_t dirty = m_level->getDirtyGlobalTransformCount();
    const bool yes = true;
    // Setting the property applies the constraint at once: the y axis goes from length 5 to the x
    // axis's 2, while z keeps its 3.
    ASSERT_EQ(0, property("IsCylindric").m_setter(cube, &yes, 0));
    EXPECT_TRUE(cube->isCylindric());
    EXPECT_FLOAT_EQ(2.0f, axis(cube->getLocalMatrix(), 0));
    EXPECT_FLOAT_EQ(2.0f, axis(cube->getLocalMatrix(), 1));
    EXPECT_FLOAT_EQ(3.0f, axis(cube->getLocalMatrix(), 2));
    // This 2 is the y of the position (1, 2, 3), which the rescaling must not touch.
    EXPECT_FLOAT_EQ(2.0f, cube->getLocalMatrix().m_rows[3].y);
    // One more entry and no more: the changed local matrix makes the global one out of date, so
    // the cubemap has to be queued for an update.
    ASSERT_EQ(dirty + 1, m_level->getDirtyGlobalTransformCount());
    EXPECT_EQ(cube, m_level->getDirtyGlobalTransform(dirty));

    // Binding repairs a drift above 0.001 only.
    for (const float drift : {0.0005f, 0.5f})
    {
        // Written through the reference, past the setters, so the drift is still there when
        // binding looks at it. The small one leaves 2.0005 as it is; the large one brings 2.5 back
        // to 2.
        cube->getLocalMatrix().m_rows[1].y = 2.0f + drift;
        EXPECT_TRUE(cube->onResourcesBound());
        EXPECT_FLOAT_EQ(drift < 0.001f ? 2.0f + drift : 2.0f, axis(cube->getLocalMatrix(), 1)) << drift;
    }
}

TEST_F(dnoProbesTest, BindingLinksCaptureTexturesAndDropsOldAmbientOnes)
{
    wcoPlatform::setApplicationType(CommonCore::tvApplicationType_Editor);
    dnoCubemap* cube = cubemap("cube");
    cube->getEditableResource().setVersion(3);
    // The count is read before each entry goes in, so the times are 0, 1 and 2 and match the entry
    // indices that the texture names end in.
    for (const char* name : {"e0", "e1", "e2"})
        entry(*cube, name, float(cube->getEntryCount()));
    PSSG::PDatabase* resources = resourceDatabaseOf(*cube);
    ASSERT_NE(nullptr, resources);
    // Three situations for linking: entry 0 has a proper cube map, entry 1 finds its name on a
    // plain texture, and entry 2 has no texture at all. The ambient one is a leftover to be
    // removed.
    auto* spec = wgaTest::detail::addObject<PSSG::PCubeMapTexture>(*resources, &PSSG::PCubeMapTexture::s_element,
                                                                   "TextureEnvmapSpec_0");
    ASSERT_NE(nullptr, wgaTest::detail::addObject<PSSG::PTexture>(*resources, &PSSG::PTexture::s_element,
                                                                  "TextureEnvmapSpec_1"));
    ASSERT_NE(nullptr, wgaTest::detail::addObject<PSSG::PCubeMapTexture>(*resources, &PSSG::PCubeMapTexture::s_element,
                                                                         "TextureEnvmapAmb_0"));
    // Kept to compare with after linking, which must leave the bind flags alone.
    const uint8_t plainFlags = spec->getBindFlags();
    RemovalWatcher watcher;
    // The watcher listens during initializeResources alone, so textures released further down are
    // not recorded.
    ASSERT_EQ(PSSG::PE_RESULT_NO_ERROR, resources->addListener(&watcher));

    EXPECT_TRUE(cube->initializeResources());
    (void)resources->removeListener(&watcher);
    // Exactly one removal: the plain texture that blocks entry 1's name is left in the database.
    ASSERT_EQ(1u, watcher.m_removed.size());
    EXPECT_EQ("TextureEnvmapAmb_0", watcher.m_removed[0].first);
    EXPECT_EQ(0u, watcher.m_removed[0].second) << "deleted under the write lock, with no read lock held";
    EXPECT_EQ(resources->getID(), cube->getEditableResource().getDatabaseId());
    EXPECT_EQ(spec, cube->getCubemapEntry(0)->getTexture());
    EXPECT_EQ(nullptr, cube->getCubemapEntry(1)->getTexture()) << "not a cube map";
    EXPECT_EQ(nullptr, resources->link("TextureEnvmapAmb_0")) << "the old ambient capture is deleted";
    EXPECT_TRUE(spec->isEditorOnlyData());
    EXPECT_STREQ("cubemapTextureBlock(Editor)", spec->getMemoryBlockName());
    EXPECT_TRUE(spec->isMemoryBlockEditor());
    EXPECT_EQ(plainFlags, spec->getBindFlags()) << "linking sets no capture flags";
    uint32_t size = 0;
    // The size is given to the linked texture, so the property has to report the 32 of the real
    // capture and not the size asked for.
    spec->setSizeAndFormat(32, 32, PSSG::PTexture::PE_TEXEL_FORMAT_R8G8B8A8_UNORM, 1, false);
    // A getter takes the destination first and the object second, the other way round from a
    // setter.
    ASSERT_EQ(0, property("Size").m_getter(&size, cube, 0));
    EXPECT_EQ(32u, size);

    // Creation: a name taken by another type gives nothing; a free one a
    // new cube map with the capture flags, in the game without the editor's.
    wcoPlatform::setApplicationType(CommonCore::tvApplicationType_Game);
    cube->getCubemapEntry(1)->createTexture(resources->getID(), 1);
    EXPECT_EQ(nullptr, cube->getCubemapEntry(1)->getTexture());
    cube->getCubemapEntry(2)->createTexture(resources->getID(), 2);
    PSSG::PCubeMapTexture* made = cube->getCubemapEntry(2)->getTexture();
    ASSERT_NE(nullptr, made);
    EXPECT_EQ(made, resources->link("TextureEnvmapSpec_2"));
    // The mask keeps the two capture bits and leaves other bind flags out of the comparison.
    EXPECT_EQ(PSSG::PRenderDeviceBound::c_bindDiscardLocalAfterBind |
                  PSSG::PRenderDeviceBound::c_bindKeepLocalAfterBindEditor,
              made->getBindFlags() & 0x0C);
    EXPECT_FALSE(made->isEditorOnlyData());
    EXPECT_FALSE(made->isMemoryBlockEditor());
    cube->getCubemapEntry(0)->createTexture(resources->getID(), 0);
    EXPECT_EQ(spec, cube->getCubemapEntry(0)->getTexture()) << "an entry with a texture keeps it";

    // Releasing does more than clear the entry's pointer: the texture also leaves the database, as
    // the failed link below shows.
    cube->getCubemapEntry(2)->releaseTexture();
    EXPECT_EQ(nullptr, cube->getCubemapEntry(2)->getTexture());
    EXPECT_EQ(nullptr, resources->link("TextureEnvmapSpec_2"));

    // The selected drawing shows the capture nearest to the time of day.
    appTarvelInterface::s_getInstance()->setTimeOfDay(0.2f);
    dtoDebugDrawManager* draw = dtoDebugDrawManager::s_getInstance();
    ASSERT_NE(nullptr, draw);
    draw->clearFrame();
    ASSERT_TRUE(amaMainObjects::s_drawVisualSelected(cube, nullptr));
    // The selected drawing adds volumes as well, so the probe is looked for at any position in the
    // frame.
    bool probe = false;
    for (uint32_t i = 0; i < draw->getPrimitiveCount(); ++i)
        probe = probe || (draw->getPrimitive(i)->m_kind == dtoDebugDrawPrimitive::KIND_CUBEMAP_PROBE &&
                          draw->getPrimitive(i)->m_texture == spec);
    EXPECT_TRUE(probe);

    // The links hold the resource database until the cubemap lets them go.
    const uint32_t id = resources->getID();
    EXPECT_EQ(PSSG::PE_RESULT_INSUFFICIENT_INFORMATION, PSSG::PLinkResolver::unload(id));
    delete cube;
    EXPECT_EQ(PSSG::PE_RESULT_NO_ERROR, PSSG::PLinkResolver::unload(id));
    // The database is already unloaded, so the fixture's list must not go on naming it.
    m_resourceDatabases.clear();
}

TEST_F(dnoProbesTest, TheEditorDrawsTheCapturePointAndTheVolume)
{
    dnoCubemap* cube = cubemap("cube");
    cube->setLocalMatrix(PSSG::PMatrix4::translation(100, 0, 0));
    cube->setLocalOffset(PSSG::PVector4{1.0f, 0.0f, 0.0f, 0.0f});
    // Brings the global matrix up to date before the capture point is asked for: placement 100
    // plus offset 1 gives x = 101.
    cube->updateGlobalMatrix();
    const PSSG::PVector4 capture = cube->getCapturePosition();
    EXPECT_FLOAT_EQ(101.0f, capture.x);

    const amaMainObjectDefinition* definition = amaMainObjects::s_getMainObjectDefinition(&dnoCubemap::s_element);
    ASSERT_NE(nullptr, definition);
    EXPECT_FALSE(definition->m_callbacks[0](cube, nullptr)) << "the first hook draws nothing";
    dtoDebugDrawManager* draw = dtoDebugDrawManager::s_getInstance();
    ASSERT_NE(nullptr, draw);
    for (const bool cylindric : {false, true})
    {
        cube->setIsCylindric(cylindric);
        draw->clearFrame();
        // The answer is false although two primitives are drawn, so it must not be read as
        // "nothing was drawn".
        EXPECT_FALSE(amaMainObjects::s_drawVisual(cube, nullptr)) << "the main hook's answer";
        ASSERT_EQ(2u, draw->getPrimitiveCount());
        const dtoDebugDrawPrimitive* sphere = draw->getPrimitive(0);
        EXPECT_EQ(dtoDebugDrawPrimitive::KIND_SPHERE, sphere->m_kind);
        EXPECT_FLOAT_EQ(30.0f, sphere->m_size);
        EXPECT_FLOAT_EQ(101.0f, sphere->m_points[0].x);
        EXPECT_FLOAT_EQ(187.0f, sphere->m_colour[1]);
        const dtoDebugDrawPrimitive* volume = draw->getPrimitive(1);
        EXPECT_EQ(cylindric ? dtoDebugDrawPrimitive::KIND_CYLINDER : dtoDebugDrawPrimitive::KIND_BOX, volume->m_kind);
        EXPECT_EQ(dtoDebugDrawManager::c_modeOutline, volume->m_flag);
    }

    // Selected without entries: both volumes filled and the red sphere.
    cube->setIsCylindric(false);
    draw->clearFrame();
    ASSERT_TRUE(amaMainObjects::s_drawVisualSelected(cube, nullptr));
    // In order: the volume, the fade band and the sphere that stands for a missing capture.
    ASSERT_EQ(3u, draw->getPrimitiveCount());
    EXPECT_FLOAT_EQ(60.0f, draw->getPrimitive(0)->m_colour[3]);
    EXPECT_FLOAT_EQ(230.0f, draw->getPrimitive(1)->m_colour[0]) << "the fade band";
    EXPECT_FLOAT_EQ(30.0f, draw->getPrimitive(1)->m_colour[3]);
    EXPECT_EQ(dtoDebugDrawPrimitive::KIND_SPHERE, draw->getPrimitive(2)->m_kind);
    EXPECT_FLOAT_EQ(255.0f, draw->getPrimitive(2)->m_colour[0]);
    EXPECT_FLOAT_EQ(0.0f, draw->getPrimitive(2)->m_colour[1]);
}

TEST_F(dnoProbesTest, TheFrustumTestRejectsOnlyWhatOnePlaneHoldsOut)
{
    const PSSG::PMatrix4 identity = PSSG::PMatrix4::identity();
    // With both matrices the identity, the boxes are tested as they stand. The second lies wholly
    // past x = 1 and the third wholly on one side in z, so one plane is enough to reject each.
    const struct
    {
        PSSG::PVector4 m_min;
        PSSG::PVector4 m_max;
        bool m_inView;
    } cases[] = {
        {{-0.5f, -0.5f, -0.5f, 0}, {0.5f, 0.5f, 0.5f, 0}, true},
        {{2.0f, -0.5f, -0.5f, 0}, {3.0f, 0.5f, 0.5f, 0}, false},
        {{-0.5f, -0.5f, -3.0f, 0}, {0.5f, 0.5f, -2.0f, 0}, false},
        // Around the view on every side: no single plane holds it out.
        {{-5.0f, -5.0f, -5.0f, 0}, {5.0f, 5.0f, 5.0f, 0}, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.m_inView, dnoBakedProbe::s_boxInView(c.m_min, c.m_max, identity, identity)) << c.m_min.x;

    // The fade grows the cubemap's box: in world units over its scale.
    dnoCubemap* cube = cubemap("cube");
    PSSG::PMatrix4 local = PSSG::PMatrix4::identity();
    local.m_rows[0].x = 50.0f;
    // A scale of 0 must give a local fade of 0 and not a division by zero.
    local.m_rows[1].y = 0.0f; // a collapsed axis
    cube->setLocalMatrix(local);
    cube->updateGlobalMatrix();
    cube->setFadeIn(PSSG::PVector4{100.0f, 100.0f, 0.0f, 0.0f});
    // On x, 100 world units over a scale of 50 make 2 local units. On z the fade itself is 0, so
    // the result is 0 at any scale.
    const PSSG::PVector4 fade = cube->getLocalFade();
    EXPECT_FLOAT_EQ(2.0f, fade.x);
    EXPECT_FLOAT_EQ(0.0f, fade.y);
    EXPECT_FLOAT_EQ(0.0f, fade.z);

    auto* camera = add<PSSG::PCameraNode>(&PSSG::PCameraNode::s_element, "camera", sceneRoot());
    ASSERT_NE(nullptr, camera);
    camera->updateGlobalMatrix();
    // The inverse is derived from the global matrix, so the global one is updated first.
    camera->updateInverseGlobalMatrix();
    cube->setEnabled(false);
    EXPECT_FALSE(cube->isInFrustum(*camera)) << "a disabled probe is never seen";
}

} // namespace
