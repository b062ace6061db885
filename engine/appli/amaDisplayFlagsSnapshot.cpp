// amaDisplayFlagsSnapshot.cpp
#include "engine/appli/amaDisplayFlagsSnapshot.h"

#include "common/commoncore/tvStringUtil.h"

#include <cstring>

using CommonCore::tvString;
using CommonCore::tvVector;

namespace Tarvel
{
namespace
{
// An entry named name (cut to the longest name kept; null gives the empty
// name), both flags 0.
amaDisplayFlagsEntry makeEntry(const char* name)
{
    amaDisplayFlagsEntry entry;
    // Clears both flags and supplies the name's terminator, since the copy below brings none.
    std::memset(&entry, 0, sizeof(entry));
    if (name != nullptr)
    {
        // A 70-character name gives length 64: bytes 0 to 63 are filled and m_name[64] stays 0.
        const size_t length = strnlen(name, amaDisplayFlagsEntry::c_maxNameLength);
        std::memcpy(entry.m_name, name, length);
    }
    return entry;
}
} // namespace

amaDisplayFlagsSnapshot::amaDisplayFlagsSnapshot(amaDisplayFlagsHost& host) : m_host(host)
{
    const int32_t typeCount = m_host.getMainObjectTypeCount();
    // Also keeps a negative count from turning into a huge unsigned reserve.
    if (typeCount > 0)
    {
        m_mainObjectEntries.reserve(static_cast<uint32_t>(typeCount));
        // A type without a name still gets an entry, so entry i stays in step with definition i.
        for (int32_t i = 0; i < typeCount; ++i)
            m_mainObjectEntries.push_back(makeEntry(m_host.getMainObjectTypeName(i)));
    }
    if (m_host.hasGameInterface())
    {
        tvVector<tvString> names;
        m_host.listGameDebugDrawNames(names);
        m_gameEntries.reserve(names.size());
        for (const tvString& name : names)
            m_gameEntries.push_back(makeEntry(name.c_str()));
    }
}

const amaDisplayFlagsEntry& amaDisplayFlagsSnapshot::entry(uint32_t i) const
{
    const uint32_t mainCount = m_mainObjectEntries.size();
    // With 3 main-object entries and 2 game entries, i = 4 is game entry 1.
    return i < mainCount ? m_mainObjectEntries[i] : m_gameEntries[i - mainCount];
}

amaDisplayFlagsEntry& amaDisplayFlagsSnapshot::entry(uint32_t i)
{
    const uint32_t mainCount = m_mainObjectEntries.size();
    return i < mainCount ? m_mainObjectEntries[i] : m_gameEntries[i - mainCount];
}

amaDisplayFlagsEntry* amaDisplayFlagsSnapshot::find(const char* name)
{
    if (name == nullptr)
        return nullptr;
    for (amaDisplayFlagsEntry& candidate : m_mainObjectEntries)
    {
        if (CommonCore::tvStringUtil::isEqual(candidate.m_name, name))
            return &candidate;
    }
    for (amaDisplayFlagsEntry& candidate : m_gameEntries)
    {
        if (CommonCore::tvStringUtil::isEqual(candidate.m_name, name))
            return &candidate;
    }
    return nullptr;
}

void amaDisplayFlagsSnapshot::save()
{
    for (amaDisplayFlagsEntry& saved : m_mainObjectEntries)
    {
        // Looked up by name on each call, so no pointer to a definition is kept between save and
        // restore.
        if (const amaMainObjectDisplayFlags* flags = m_host.findMainObjectFlags(saved.m_name))
        {
            // Any nonzero byte is stored as 1: a flag of 4 is saved, and later restored, as 1.
            saved.m_visible = flags->m_visible != 0 ? 1 : 0;
            saved.m_pickable = flags->m_pickable != 0 ? 1 : 0;
        }
    }
    // Asked again here because the interface may have gone since construction; the game entries
    // then keep their earlier values.
    if (m_host.hasGameInterface())
    {
        for (amaDisplayFlagsEntry& saved : m_gameEntries)
        {
            saved.m_visible = m_host.getGameVisible(saved.m_name) ? 1 : 0;
            saved.m_pickable = m_host.getGamePickable(saved.m_name) ? 1 : 0;
        }
    }
    m_debugDraw = m_host.getDebugDrawEnabled();
}

// Writes whatever the entries hold now, including changes made through entry() or find(). Before
// any save or edit that means every flag 0 and debug drawing off.
void amaDisplayFlagsSnapshot::restore()
{
    for (const amaDisplayFlagsEntry& saved : m_mainObjectEntries)
    {
        if (amaMainObjectDisplayFlags* flags = m_host.findMainObjectFlags(saved.m_name))
        {
            flags->m_visible = saved.m_visible;
            flags->m_pickable = saved.m_pickable;
        }
    }
    if (m_host.hasGameInterface())
    {
        for (const amaDisplayFlagsEntry& saved : m_gameEntries)
        {
            m_host.setGameVisible(saved.m_name, saved.m_visible != 0);
            m_host.setGamePickable(saved.m_name, saved.m_pickable != 0);
        }
    }
    // Outside the game check, so the switch is put back even without a game interface.
    m_host.setDebugDrawEnabled(m_debugDraw);
}

} // namespace Tarvel
