// amaDisplayFlagsSnapshot.h
// A record, by name, of the "visible" and "pickable" debug-display flags of
// every main-object type and every debug-draw entry of the game, plus the
// application's debug-draw switch, so that the QA tools can show one kind of
// object alone and put the previous display back afterwards. The set of
// entries is fixed when the snapshot is made; main thread only.
#pragma once

#include "common/commoncore/tvString.h"
#include "common/commoncore/tvVector.h"

#include <cstdint>

namespace Tarvel
{
// The two display flag bytes of a main-object type definition; the snapshot
// reads and writes them in place.
struct amaMainObjectDisplayFlags
{
    uint8_t m_visible;
    uint8_t m_pickable;
};

// What the snapshot reads and writes: the main-object type definitions, the
// game's debug-draw entries (through the game interface) and the
// application's debug-draw switch. The application supplies the one that
// reaches its real registries; tests supply their own.
class amaDisplayFlagsHost
{
public:
    virtual ~amaDisplayFlagsHost() = default;

    // Main-object type definitions, in index order.
    virtual int32_t getMainObjectTypeCount() const = 0;
    // The name of the element type of definition index; null when it has none.
    virtual const char* getMainObjectTypeName(int32_t index) const = 0;
    // The flags of the definition whose element type has that name; null
    // when none has.
    virtual amaMainObjectDisplayFlags* findMainObjectFlags(const char* name) = 0;

    // False while the gameplay library is not loaded: the game operations
    // below are then not called.
    virtual bool hasGameInterface() const = 0;
    // Appends the name of every debug-draw entry of the game.
    virtual void listGameDebugDrawNames(CommonCore::tvVector<CommonCore::tvString>& names) = 0;
    virtual bool getGameVisible(const char* name) = 0;
    virtual void setGameVisible(const char* name, bool visible) = 0;
    virtual bool getGamePickable(const char* name) = 0;
    virtual void setGamePickable(const char* name, bool pickable) = 0;

    virtual bool getDebugDrawEnabled() const = 0;
    virtual void setDebugDrawEnabled(bool enabled) = 0;
};

// One named flag pair.
struct amaDisplayFlagsEntry
{
    // Longest name kept; longer names are cut to their first 64 characters.
    static constexpr uint32_t c_maxNameLength = 64;

    char m_name[c_maxNameLength + 1];
    uint8_t m_visible;  // 0 or 1
    uint8_t m_pickable; // 0 or 1
};

class amaDisplayFlagsSnapshot
{
public:
    // One entry per main-object type, then one per debug-draw entry of the
    // game (none without a game interface), every flag 0 and debug drawing
    // off. host must outlive the snapshot.
    explicit amaDisplayFlagsSnapshot(amaDisplayFlagsHost& host);
    amaDisplayFlagsSnapshot(const amaDisplayFlagsSnapshot&) = delete;
    amaDisplayFlagsSnapshot& operator=(const amaDisplayFlagsSnapshot&) = delete;

    // Main-object entries plus game entries.
    uint32_t count() const { return m_mainObjectEntries.size() + m_gameEntries.size(); }
    // Main-object entry i, or game entry i - their number. i must be below
    // count (not checked).
    const amaDisplayFlagsEntry& entry(uint32_t i) const;
    amaDisplayFlagsEntry& entry(uint32_t i);
    // The first entry whose name equals name exactly, main-object entries
    // first; null when none (or for null).
    amaDisplayFlagsEntry* find(const char* name);

    // Copies the current flags and switch into the snapshot. Entries whose
    // type has no definition any more keep theirs.
    void save();
    // Writes the snapshot's flags and switch back; entries without a
    // definition are skipped.
    void restore();

    bool getDebugDraw() const { return m_debugDraw; }
    void setDebugDraw(bool enabled) { m_debugDraw = enabled; }

private:
    amaDisplayFlagsHost& m_host;
    bool m_debugDraw = false;
    CommonCore::tvVector<amaDisplayFlagsEntry> m_mainObjectEntries;
    CommonCore::tvVector<amaDisplayFlagsEntry> m_gameEntries;
};

} // namespace Tarvel
