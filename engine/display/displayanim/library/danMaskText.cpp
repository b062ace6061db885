/*
 * Turns a library's flag list into a table of names and bits, then parses mask texts against it. A
 * table can be rebuilt, and each build replaces the previous rows.
 */
#include "engine/display/displayanim/library/danMaskText.h"

#include "common/commoncore/tvError.h"
#include "common/commoncore/tvLibKeyedVectorValueType.h"

namespace Tarvel
{
danMaskFlagTable::danMaskFlagTable() { m_entries[0] = {nullptr, 0}; }

bool danMaskFlagTable::build(const CommonCore::tvLibKeyedArrayValue& flags, bool withNoneAndAll)
{
    m_count = 0;
    if (withNoneAndAll)
    {
        m_entries[m_count++] = {"NONE", 0};
        m_entries[m_count++] = {"ALL", 0xFFFFFFFFu};
    }
    const auto* records = static_cast<const dliMaskFlag*>(flags.m_data);
    const uint32_t kept = flags.m_count < c_maxFlags ? flags.m_count : c_maxFlags;
    // The clamp keeps the shift at 31 or less. A null id becomes "", as a null name would end the
    // table early.
    for (uint32_t i = 0; i < kept; ++i)
        m_entries[m_count++] = {records[i].m_id.c_str() != nullptr ? records[i].m_id.c_str() : "", 1u << i};
    // With 32 flags plus NONE and ALL this is row 34, the last of the 35; m_count leaves it out.
    m_entries[m_count] = {nullptr, 0};
    if (flags.m_count > c_maxFlags)
    {
        TV_WARNING_MSG("Animation flag list of %u names: only the first %u have a bit", flags.m_count, c_maxFlags);
        return false;
    }
    return true;
}

uint32_t danMaskFlagTable::resolve(const char* text) const
{
    if (text == nullptr)
        return 0;
    // parseFlags skips unknown names (and says so through its success flag,
    // which a mask text does not need).
    bool known = false;
    return CommonCore::parseFlags(m_entries, text, &known);
}

uint32_t danResolveMaskText(const char* text, const CommonCore::tvLibKeyedArrayValue& flags, bool withNoneAndAll)
{
    danMaskFlagTable table;
    // The result can be ignored: an overlong list still resolves through its first 32 names.
    table.build(flags, withNoneAndAll);
    return table.resolve(text);
}

} // namespace Tarvel
