// wgaPooledAnimTreesCountersMap.h
// The frame manager's counts of pooled animation trees, one per tree
// description, kept in description order in a sorted vector map. Indices
// name entries in that order and shift when an entry is added or removed, so
// an index is only good until the next change of the map. The map is handed
// to the gameplay library, which names trees by its own description: every
// keyed operation builds the engine's key from a copy of it.
#pragma once

#include "common/commoncore/tvSortedMap.h"
#include "common/utility/uan/tviPooledAnimTreeDesc.h"
#include "engine/display/displayanim/danPooledAnimTreeDesc.h"

#include <cstdint>

namespace Tarvel
{
class wgaPooledAnimTreesCountersMap
{
public:
    wgaPooledAnimTreesCountersMap() = default;

    // Adds n to the description's count; a missing description starts at 0.
    virtual void increment(const tviPooledAnimTreeDesc& desc, int32_t n);
    // Number of descriptions counted.
    virtual uint32_t size() const;
    // The description at index, or null when the index is not below size().
    virtual const danPooledAnimTreeDesc* getKey(uint32_t index) const;
    // The description's count; 0 when it is not in the map.
    virtual int32_t getCount(const tviPooledAnimTreeDesc& desc) const;
    // The count at index; 0 when the index is not below size().
    virtual int32_t getCount(uint32_t index) const;
    // The description's index, or -1 when it is not in the map.
    virtual int32_t find(const tviPooledAnimTreeDesc& desc) const;
    // Sets the description's count, inserting the description when absent.
    virtual void setCount(const tviPooledAnimTreeDesc& desc, int32_t n);
    // Sets the count at index; false (nothing changes) for a bad index.
    virtual bool setCount(uint32_t index, int32_t n);
    // False when the description is not in the map.
    virtual bool remove(const tviPooledAnimTreeDesc& desc);
    // False for a bad index.
    virtual bool remove(uint32_t index);
    // Forgets every description; the storage is kept for reuse.
    virtual void clear();
    virtual ~wgaPooledAnimTreesCountersMap();

private:
    CommonCore::tvSortedMap<danPooledAnimTreeDesc, int32_t> m_counters;
};

} // namespace Tarvel
