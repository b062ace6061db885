#include "engine/appli/amaDisplayFlagsSnapshot.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

using namespace Tarvel;
using CommonCore::tvString;
using CommonCore::tvVector;

namespace
{
// Main-object definitions, game debug-draw entries and the switch, kept in
// plain containers; a type without a name has no definition to find.
class FakeHost : public amaDisplayFlagsHost
{
public:
    struct Type
    {
        std::string name;
        bool named;
        amaMainObjectDisplayFlags flags;
    };

    int32_t getMainObjectTypeCount() const override { return static_cast<int32_t>(m_types.size()); }
    const char* getMainObjectTypeName(int32_t index) const override
    {
        return m_types[size_t(index)].named ? m_types[size_t(index)].name.c_str() : nullptr;
    }
    amaMainObjectDisplayFlags* findMainObjectFlags(const char* name) override
    {
        for (Type& type : m_types)
        {
            if (type.named && type.name == name)
                return &type.flags;
        }
        return nullptr;
    }
    bool hasGameInterface() const override { return m_hasGame; }
    void listGameDebugDrawNames(tvVector<tvString>& names) override
    {
        ++m_gameCalls;
        for (const std::string& name : m_gameOrder)
            names.push_back(tvString(name.c_str()));
    }
    bool getGameVisible(const char* name) override
    {
        ++m_gameCalls;
        return m_visible[name];
    }
    void setGameVisible(const char* name, bool visible) override
    {
        ++m_gameCalls;
        m_visible[name] = visible;
    }
    bool getGamePickable(const char* name) override
    {
        ++m_gameCalls;
        return m_pickable[name];
    }
    void setGamePickable(const char* name, bool pickable) override
    {
        ++m_gameCalls;
        m_pickable[name] = pickable;
    }
    bool getDebugDrawEnabled() const override { return m_debugDraw; }
    void setDebugDrawEnabled(bool enabled) override { m_debugDraw = enabled; }

    std::vector<Type> m_types;
    bool m_hasGame = true;
    std::vector<std::string> m_gameOrder;
    std::map<std::string, bool> m_visible;
    std::map<std::string, bool> m_pickable;
    bool m_debugDraw = false;
    int m_gameCalls = 0;
};

const std::string c_longName(70, 'L');

FakeHost makeHost()
{
    FakeHost host;
    host.m_types = {{"NAVMESH_CONTAINER", true, {0, 1}}, {c_longName, true, {1, 1}}, {"", false, {1, 0}}};
    host.m_gameOrder = {"NAVMESH_CONTAINER", "Paths"};
    host.m_visible = {{"NAVMESH_CONTAINER", true}, {"Paths", true}};
    host.m_pickable = {{"NAVMESH_CONTAINER", false}, {"Paths", true}};
    host.m_debugDraw = true;
    return host;
}

TEST(amaDisplayFlagsSnapshotTest, EntriesAreMainObjectTypesThenGameEntriesByName)
{
    FakeHost host = makeHost();
    amaDisplayFlagsSnapshot snapshot(host);
    ASSERT_EQ(5u, snapshot.count());
    EXPECT_STREQ("Paths", snapshot.entry(4).m_name);
    EXPECT_STREQ("", snapshot.entry(2).m_name);
    EXPECT_FALSE(snapshot.getDebugDraw());
    for (uint32_t i = 0; i < snapshot.count(); ++i)
        EXPECT_EQ(0, snapshot.entry(i).m_visible + snapshot.entry(i).m_pickable) << i;

    // Entry 3 is the first game entry, a namesake of a main-object type that
    // find never reaches.
    EXPECT_STREQ("NAVMESH_CONTAINER", snapshot.entry(3).m_name);
    EXPECT_EQ(&snapshot.entry(0), snapshot.find("NAVMESH_CONTAINER"));

    // Names are cut to 64 characters; the full name then matches nothing.
    EXPECT_EQ(std::string(64, 'L'), snapshot.entry(1).m_name);
    EXPECT_EQ(nullptr, snapshot.find(c_longName.c_str()));
    EXPECT_EQ(&snapshot.entry(1), snapshot.find(std::string(64, 'L').c_str()));
    EXPECT_EQ(nullptr, snapshot.find(nullptr));
}

TEST(amaDisplayFlagsSnapshotTest, ShowingOneKindAloneAndPuttingTheDisplayBack)
{
    FakeHost host = makeHost();
    // The kept snapshot records the current display.
    amaDisplayFlagsSnapshot kept(host);
    kept.save();
    EXPECT_TRUE(kept.getDebugDraw());
    EXPECT_EQ(1, kept.entry(0).m_pickable);
    EXPECT_EQ(1, kept.entry(3).m_visible);
    // A cut name no longer names its definition: the entry is left alone.
    EXPECT_EQ(0, kept.entry(1).m_visible);
    EXPECT_EQ(1, kept.entry(4).m_pickable);

    // A fresh snapshot with one flag set hides and unpicks everything else.
    amaDisplayFlagsSnapshot alone(host);
    alone.find("NAVMESH_CONTAINER")->m_visible = 1;
    alone.setDebugDraw(true);
    alone.restore();
    EXPECT_EQ(1, host.m_types[0].flags.m_visible);
    EXPECT_EQ(0, host.m_types[0].flags.m_pickable);
    // Types whose entries find no definition are skipped.
    EXPECT_EQ(2, host.m_types[1].flags.m_visible + host.m_types[1].flags.m_pickable);
    EXPECT_EQ(1, host.m_types[2].flags.m_visible);
    EXPECT_FALSE(host.m_visible["Paths"] || host.m_pickable["Paths"] || host.m_visible["NAVMESH_CONTAINER"]);
    EXPECT_TRUE(host.m_debugDraw);

    // A fresh snapshot restored as it is switches debug drawing off.
    amaDisplayFlagsSnapshot(host).restore();
    EXPECT_FALSE(host.m_debugDraw);
    EXPECT_EQ(0, host.m_types[0].flags.m_visible);

    kept.restore();
    EXPECT_EQ(0, host.m_types[0].flags.m_visible);
    EXPECT_EQ(1, host.m_types[0].flags.m_pickable);
    EXPECT_TRUE(host.m_visible["Paths"] && host.m_pickable["Paths"] && host.m_visible["NAVMESH_CONTAINER"]);
    EXPECT_TRUE(host.m_debugDraw);
}

TEST(amaDisplayFlagsSnapshotTest, WithoutTheGameOnlyMainObjectsAndTheSwitchAreHandled)
{
    FakeHost host = makeHost();
    host.m_hasGame = false;
    amaDisplayFlagsSnapshot snapshot(host);
    EXPECT_EQ(3u, snapshot.count());
    snapshot.save();
    host.m_types[0].flags.m_pickable = 0;
    host.m_debugDraw = false;
    snapshot.restore();
    EXPECT_EQ(1, host.m_types[0].flags.m_pickable);
    EXPECT_TRUE(host.m_debugDraw);
    EXPECT_EQ(0, host.m_gameCalls);

    // The game disappearing after the snapshot was made is no harm either.
    host.m_hasGame = true;
    amaDisplayFlagsSnapshot withGame(host);
    host.m_hasGame = false;
    const int callsBefore = host.m_gameCalls;
    withGame.save();
    withGame.restore();
    EXPECT_EQ(callsBefore, host.m_gameCalls);
}

} // namespace
