// The post-process settings object: every stored property kept by a file
// (numbers, switches, colours, four-float values, the lookup table's path,
// the layer), the categories' in-use rules and the copy of one category.
#include "engine/display/displayrender/frame/dreUberPostProcess.h"

#include "tests/engine/world/wgaLevelTestSupport.h"

#include <memory>

using namespace Tarvel;
using U = Tarvel::dreUberPostProcess;

namespace
{
// Round-trips a settings object through a saved database and checks its in-use flags and the copy
// of one category. SetUp makes a fresh database for each test and creates one object named
// "settings" in it, which the tests change through m_settings. The database holds that object, so
// m_settings is a plain pointer that must not be used once TearDown has reset m_database. The file
// test reads its results from a second, reloaded database, while the category test stays in the
// first one and adds a second object to copy into.
class dreUberPostProcessTest : public wgaTest::LevelFixture
{
protected:
    void SetUp() override
    {
        LevelFixture::SetUp();
        m_database = std::make_unique<PSSG::PDatabase>("settings.kle", nullptr);
        m_settings = static_cast<U*>(m_database->createAndAddObject(&U::s_element, "settings"));
        ASSERT_NE(nullptr, m_settings);
    }
    void TearDown() override
    {
        // The database goes before the base fixture is torn down, the reverse of the order in
        // SetUp.
        m_database.reset();
        LevelFixture::TearDown();
    }

    std::unique_ptr<PSSG::PDatabase> m_database;
    U* m_settings = nullptr;
};

TEST_F(dreUberPostProcessTest, AFileKeepsEveryKindOfProperty)
{
    const float colour[4] = {0.1f, 0.2f, 0.3f, 1.0f};
    const float distances[4] = {1.0f, 2.0f, 3.0f, 4.0f};
    m_settings->setCategoryUsed(1, true);
    m_settings->setFloat(U::UPP_BloomCoeff, 0.75f);
    // No setCategoryUsed(5, ...) call is made anywhere in this test, so the check on category 5
    // below passes through this switch alone.
    m_settings->setBool(U::UPP_FogDisableSunFront, true);
    m_settings->setVector(U::UPP_FogColor, colour);
    m_settings->setVector(U::UPP_SharpenDistances, distances);
    m_settings->setLookUp(0, nullptr, "warm.pgz");
    m_settings->setFloat(U::UPP_FadeOut, 2.5f);
    m_settings->setLayerId(7);
    std::unique_ptr<PSSG::PDatabase> loaded = reloaded(m_database.get());
    ASSERT_NE(nullptr, loaded);
    // The loaded object is found by the name it was created with, so the values below come from
    // the file and not from m_settings.
    auto* settings = static_cast<U*>(loaded->link("settings"));
    ASSERT_NE(nullptr, settings);
    EXPECT_TRUE(settings->isCategoryUsed(1));
    EXPECT_FALSE(settings->isCategoryUsed(0));
    EXPECT_FLOAT_EQ(0.75f, settings->getFloat(U::UPP_BloomCoeff));
    EXPECT_TRUE(settings->isCategoryUsed(5)) << "the sun-front switch is its own in-use value";
    for (uint32_t i = 0; i < 3; ++i)
        EXPECT_FLOAT_EQ(colour[i], settings->getVector(U::UPP_FogColor)[i]);
    for (uint32_t i = 0; i < 4; ++i)
        EXPECT_FLOAT_EQ(distances[i], settings->getVector(U::UPP_SharpenDistances)[i]);
    EXPECT_STREQ("warm.pgz", settings->getLookUpPath(0).c_str());
    EXPECT_FLOAT_EQ(2.5f, settings->getFloat(U::UPP_FadeOut));
    EXPECT_EQ(7u, settings->getLayerId());
    EXPECT_FLOAT_EQ(1.0f, settings->getFloat(U::UPP_Contrast)) << "defaults stay";
}

TEST_F(dreUberPostProcessTest, TheBaseLevelIsInUseThroughItsHeightAndACategoryCopiesAlone)
{
    EXPECT_FALSE(m_settings->isCategoryUsed(6));
    m_settings->setCategoryUsed(6, true);
    EXPECT_FALSE(m_settings->isCategoryUsed(6)) << "only a height marks it";
    m_settings->setFloat(U::UPP_FogBaseLevelHeight, 12.0f);
    EXPECT_TRUE(m_settings->isCategoryUsed(6));
    EXPECT_FALSE(m_settings->isCategoryUsed(19));

    U* other = static_cast<U*>(m_database->createAndAddObject(&U::s_element, "other"));
    ASSERT_NE(nullptr, other);
    m_settings->setCategoryUsed(15, true);
    m_settings->setFloat(U::UPP_Vignette, 0.4f);
    // Bloom lies outside category 15. A copy that took too much would carry this 9 over in place
    // of the other object's 0.
    m_settings->setFloat(U::UPP_BloomCoeff, 9.0f);
    snapshotCategory(*m_settings, *other, 15);
    EXPECT_TRUE(other->isCategoryUsed(15));
    EXPECT_FLOAT_EQ(0.4f, other->getFloat(U::UPP_Vignette));
    EXPECT_FLOAT_EQ(0.0f, other->getFloat(U::UPP_BloomCoeff)) << "another category's value stays";
}

} // namespace
