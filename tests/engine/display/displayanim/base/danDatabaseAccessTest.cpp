// Databases named by qualified names: which part names the database, the
// malformed names answered without the link resolver, loading in the game,
// and the access's read lock from construction to release.
#include "engine/display/displayanim/base/danBase.h"

#include "scenegraph/core/PSSGDatabase.h"
#include "scenegraph/core/PSSGLinkResolver.h"
#include "scenegraph/init/PSSGInitialise.h"

#include "tests/scenegraph/PSSGInitialiseTestSupport.h"

#include <gtest/gtest.h>

using namespace Tarvel;

namespace
{
class danDatabaseAccessTest : public InitialiseTest::KitFixture
{
protected:
    void SetUp() override
    {
        ASSERT_EQ(PSSG::PE_RESULT_NO_ERROR, PSSG::initialize());
        m_id = makeDatabase("anim.pgz");
        ASSERT_NE(0u, m_id);
    }

    static uint32_t makeDatabase(const char* name)
    {
        const uint32_t id = PSSG::PLinkResolver::createDatabase(name, name);
        if (PSSG::PDatabase* database = PSSG::PLinkResolver::findDatabase(id))
            database->markLoaded();
        return id;
    }

    uint32_t m_id = 0;
};
} // namespace

TEST_F(danDatabaseAccessTest, QualifiedNamesResolveTheTextBeforeTheFirstHash)
{
    struct Case
    {
        const char* name;
        bool load;
        PSSG::PResult result;
        bool found;
    } const cases[] = {
        {"anim.pgz#run", false, PSSG::PE_RESULT_NO_ERROR, true},
        {"anim.pgz#run#extra", false, PSSG::PE_RESULT_NO_ERROR, true},
        {"anim.pgz#", false, PSSG::PE_RESULT_NO_ERROR, true},
        // The database exists, but without "#" (or with it first) the name is
        // malformed: the link resolver, which would find it, is not asked.
        {"anim.pgz", false, PSSG::PE_RESULT_INVALID_LINK, false},
        {"anim.pgz", true, PSSG::PE_RESULT_INVALID_LINK, false},
        {"#anim.pgz", false, PSSG::PE_RESULT_INVALID_LINK, false},
        {"", false, PSSG::PE_RESULT_INVALID_LINK, false},
        {nullptr, false, PSSG::PE_RESULT_INVALID_LINK, false},
        // The link resolver's code passes through; in the game, load changes
        // nothing.
        {"missing.pgz#run", false, PSSG::PE_RESULT_OBJECT_NOT_FOUND, false},
        {"missing.pgz#run", true, PSSG::PE_RESULT_OBJECT_NOT_FOUND, false},
    };
    for (const Case& c : cases)
    {
        const char* label = c.name != nullptr ? c.name : "(null)";
        uint32_t id = 12345;
        EXPECT_EQ(c.result, resolveQualifiedDatabase(c.name, &id, c.load)) << label;
        EXPECT_EQ(c.found ? m_id : 0u, id) << label;

        danDatabaseAccess access(c.name, c.load);
        EXPECT_EQ(c.result, access.getResult()) << label;
        EXPECT_EQ(c.found, access.isLocked()) << label;
        EXPECT_EQ(c.found ? PSSG::PLinkResolver::findDatabase(m_id) : nullptr, access.getDatabase()) << label;
    }
}

// The lock is held from construction to release or the end of the scope,
// whichever comes first; a failed access unloads nothing.
TEST_F(danDatabaseAccessTest, AccessHoldsTheReadLockUntilReleased)
{
    {
        danDatabaseAccess access("anim.pgz#walk", false);
        ASSERT_TRUE(access.isLocked());
        EXPECT_NE(0u, PSSG::PLinkResolver::getThreadReadLockBits());
        bool exists = false;
        EXPECT_EQ(nullptr, PSSG::PLinkResolver::tryWriteLock(m_id, &exists));
        EXPECT_TRUE(exists);

        access.release();
        EXPECT_FALSE(access.isLocked());
        EXPECT_EQ(nullptr, access.getDatabase());
        EXPECT_EQ(0u, PSSG::PLinkResolver::getThreadReadLockBits());
        access.release(); // nothing left to release
    }
    {
        danDatabaseAccess access("anim.pgz#walk", false);
        EXPECT_NE(0u, PSSG::PLinkResolver::getThreadReadLockBits());
    }
    EXPECT_EQ(0u, PSSG::PLinkResolver::getThreadReadLockBits());

    const uint32_t count = PSSG::PLinkResolver::getDatabaseCount();
    danDatabaseAccess missing("missing.pgz#walk", true);
    EXPECT_EQ(0u, missing.getDatabaseId());
    missing.releaseAndUnload();
    EXPECT_EQ(count, PSSG::PLinkResolver::getDatabaseCount());
    EXPECT_NE(nullptr, PSSG::PLinkResolver::findDatabase(m_id));

    danDatabaseAccess found("anim.pgz#walk", false);
    EXPECT_EQ(m_id, found.getDatabaseId());
    found.releaseAndUnload();
    EXPECT_FALSE(found.isLocked());
    EXPECT_EQ(nullptr, PSSG::PLinkResolver::findDatabase(m_id));
}
