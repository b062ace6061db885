#include "common/utility/urm/urmResourceList.h"
#include "common/utility/urm/urmResourceManager.h"
#include "engine/world/worldcore/wcoContextLoadingProxy.h"
#include "engine/world/worldcore/wcoListLoadingProxy.h"
#include "engine/world/worldcore/wcoPlatform.h"
#include "engine/world/worldcore/wcoSynchronousLoadingProxy.h"
#include "tests/common/utility/urmManagerTestSupport.h"

#include <gtest/gtest.h>

#include <string>

using namespace Tarvel;

namespace
{
// Entries are the addresses of fixed slots; "missing.pgz" has none.
struct TestList : urmResourceList
{
    urmResourceEntry* findEntry(CommonCore::tvFileNameRef name) override
    {
        const std::string text = name.c_str();
        if (text == "missing.pgz")
            return nullptr;
        return reinterpret_cast<urmResourceEntry*>(&m_slots[text == "a.pgz" ? 0 : 1]);
    }
    char m_slots[2] = {};
};

// A running manager: its entries live in its internal database.
class wcoContextLoadingProxyTest : public urmTest::RunningManagerFixture
{
};

// Entities register through the base interface, one call per file.
void registerAll(CommonCore::tvResourceHandler& handler, std::initializer_list<const char*> names)
{
    for (const char* name : names)
        handler.registerResource(name);
}
} // namespace

// Outside the editor nothing loads; in the editor a file that no mounted
// folder has is reported and loads nothing either: no context is left behind.
TEST(wcoLoadingProxy, SynchronousLoadsOnlyInTheEditorAndOnlyKnownFiles)
{
    urmResourceManager& manager = urmResourceManager::s_utilityResourceManager;
    for (CommonCore::tvEApplicationType type :
         {CommonCore::tvApplicationType_Game, CommonCore::tvApplicationType_Editor})
    {
        wcoPlatform::setApplicationType(type);
        wcoSynchronousLoadingProxy proxy;
        registerAll(proxy, {"wco_missing_a.pgz", "", nullptr});
        EXPECT_EQ(manager.getSynchronousContextId(), 0u) << type;
    }
    wcoPlatform::setApplicationType(CommonCore::tvApplicationType_Game);
}

TEST_F(wcoContextLoadingProxyTest, ContextReceivesEveryNamedFile)
{
    urmResourceManager& manager = m_manager;
    const uint32_t id = manager.createContext("proxy test");
    {
        urmResourceManager::ContextLock context(manager, id);
        wcoContextLoadingProxy proxy(*context.get());
        registerAll(proxy, {"a.pgz", "", nullptr, "a.pgz"});
        ASSERT_EQ(context->getResourcesCount(), 2u);
        EXPECT_STREQ(context->getResourceByIndex(0), "a.pgz");
        EXPECT_STREQ(context->getResourceByIndex(1), "a.pgz");
    }
    EXPECT_EQ(manager.destroyContext(id), PSSG::PE_RESULT_NO_ERROR);
    EXPECT_EQ(manager.getProxyCount(), 0u);
}

TEST(wcoLoadingProxy, ListAppendsTheListsEntryForEachName)
{
    TestList list;
    wcoListLoadingProxy proxy(list);
    registerAll(proxy, {"a.pgz", "", nullptr, "missing.pgz", "b.pgz", "a.pgz"});
    ASSERT_EQ(list.m_entries.size(), 3u);
    EXPECT_EQ(list.m_entries[0], reinterpret_cast<urmResourceEntry*>(&list.m_slots[0]));
    EXPECT_EQ(list.m_entries[1], reinterpret_cast<urmResourceEntry*>(&list.m_slots[1]));
    EXPECT_EQ(list.m_entries[2], list.m_entries[0]);
}
