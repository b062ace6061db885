/*
 * Keeps one signed count per pooled animation tree description in a sorted map. A call that takes
 * a tviPooledAnimTreeDesc first builds a danPooledAnimTreeDesc from it and searches by that key,
 * while the index overloads check the bound and go straight to the entry. A walk over the map runs
 * an index from 0 to size() - 1 through getKey and getCount. Entries leave only through remove and
 * clear.
 */
#include "engine/world/worldgame/wgaPooledAnimTreesCountersMap.h"

namespace Tarvel
{
void wgaPooledAnimTreesCountersMap::increment(const tviPooledAnimTreeDesc& desc, int32_t n)
{
    // A negative n counts down: a count of 3 with n = -3 leaves an entry holding 0, which size()
    // still includes.
    m_counters.findOrInsert(danPooledAnimTreeDesc(desc)) += n;
}

uint32_t wgaPooledAnimTreesCountersMap::size() const { return static_cast<uint32_t>(m_counters.size()); }

const danPooledAnimTreeDesc* wgaPooledAnimTreesCountersMap::getKey(uint32_t index) const
{
    return index < m_counters.size() ? &m_counters.getEntry(index).first : nullptr;
}

int32_t wgaPooledAnimTreesCountersMap::getCount(const tviPooledAnimTreeDesc& desc) const
{
    const int32_t* count = m_counters.findValue(danPooledAnimTreeDesc(desc));
    return count != nullptr ? *count : 0;
}

int32_t wgaPooledAnimTreesCountersMap::getCount(uint32_t index) const
{
    return index < m_counters.size() ? m_counters.getEntry(index).second : 0;
}

int32_t wgaPooledAnimTreesCountersMap::find(const tviPooledAnimTreeDesc& desc) const
{
    uint64_t index = 0;
    return m_counters.find(danPooledAnimTreeDesc(desc), index) ? static_cast<int32_t>(index) : -1;
}

void wgaPooledAnimTreesCountersMap::setCount(const tviPooledAnimTreeDesc& desc, int32_t n)
{
    m_counters.findOrInsert(danPooledAnimTreeDesc(desc)) = n;
}

bool wgaPooledAnimTreesCountersMap::setCount(uint32_t index, int32_t n)
{
    if (index >= m_counters.size())
        return false;
    m_counters.getEntry(index).second = n;
    return true;
}

bool wgaPooledAnimTreesCountersMap::remove(const tviPooledAnimTreeDesc& desc)
{
    return m_counters.remove(danPooledAnimTreeDesc(desc));
}

bool wgaPooledAnimTreesCountersMap::remove(uint32_t index)
{
    if (index >= m_counters.size())
        return false;
    // Later entries move down by one, so a removing loop must not advance its index after a
    // removal.
    m_counters.removeAt(index);
    return true;
}

void wgaPooledAnimTreesCountersMap::clear() { m_counters.clear(); }

wgaPooledAnimTreesCountersMap::~wgaPooledAnimTreesCountersMap() = default;

} // namespace Tarvel
