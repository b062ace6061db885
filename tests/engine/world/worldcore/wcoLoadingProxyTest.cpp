#include "common/utility/urmResourceManager.h"
#include "engine/world/worldcore/wcoContextLoadingProxy.h"
#include "engine/world/worldcore/wcoListLoadingProxy.h"
#include "engine/world/worldcore/wcoSynchronousLoadingProxy.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Tarvel;

namespace
{
std::vector<std::string> g_calls;

struct TestManager : urmResourceManager
{
    void synchronousLoading(CommonCore::tvFileNameRef name) override
    {
        g_calls.push_back(std::string("load ") + name.c_str());
    }
};

struct TestContext : urmResourceContext
{
    void addResource(CommonCore::tvFileNameRef name) override
    {
        g_calls.push_back(std::string("add ") + (name.c_str() != nullptr ? name.c_str() : "(null)"));
    }
};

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

// Entities register through the base interface, one call per file.
void registerAll(CommonCore::tvResourceHandler& handler, std::initializer_list<const char*> names)
{
    for (const char* name : names)
        handler.registerResource(name);
}
} // namespace

TEST(wcoLoadingProxy, SynchronousLoadsEachNamedFileAndSkipsEmptyNames)
{
    g_calls.clear();
    {
        wcoSynchronousLoadingProxy proxy;
        registerAll(proxy, {"a.pgz", "b.pgz"}); // no resource manager: nothing to load into
    }
    EXPECT_TRUE(g_calls.empty());

    TestManager manager;
    urmResourceManager::s_instance = &manager;
    {
        wcoSynchronousLoadingProxy proxy;
        registerAll(proxy, {"a.pgz", "", nullptr, "b.pgz"});
    }
    urmResourceManager::s_instance = nullptr;
    EXPECT_EQ(g_calls, (std::vector<std::string>{"load a.pgz", "load b.pgz"}));
}

TEST(wcoLoadingProxy, ContextReceivesEveryNameAndDecidesItself)
{
    g_calls.clear();
    TestContext context;
    wcoContextLoadingProxy proxy(context);
    registerAll(proxy, {"a.pgz", "", "a.pgz"});
    EXPECT_EQ(g_calls, (std::vector<std::string>{"add a.pgz", "add ", "add a.pgz"}));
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
