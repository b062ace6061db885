// danLipSyncTimeline.h
// The run-time lip-sync records that the animation manager builds from the
// animation library: one morpheme per library morpheme and one transition per
// library morpheme transition, with their mask texts resolved against the
// library's lip-sync flags. A record points at its library entry until
// releaseSource: the manager calls it before the library is loaded again, so
// that no record reads freed library memory. Built and released on the main
// thread; read by the lip-sync controllers on their own threads.
#pragma once

#include "common/commoncore/tvString.h"

#include <cstdint>

namespace Tarvel
{
class danMaskFlagTable;
struct dliAnimLipSyncMorpheme;
struct dliAnimLipSyncMorphemeTransition;

class danAnimLipSyncMorpheme
{
public:
    // id copied from entry (it outlives the library), flags resolved with flags.
    danAnimLipSyncMorpheme(const dliAnimLipSyncMorpheme& entry, const danMaskFlagTable& flags);

    const char* getId() const { return m_id.c_str() != nullptr ? m_id.c_str() : ""; }
    uint32_t getFlags() const { return m_flags; }
    // The library entry, or null once released.
    const dliAnimLipSyncMorpheme* getSource() const { return m_source; }
    void releaseSource() { m_source = nullptr; }

private:
    CommonCore::tvString m_id;
    uint32_t m_flags;
    const dliAnimLipSyncMorpheme* m_source;
};

class danAnimLipSyncMorphemeTransition
{
public:
    // The six masks of entry's selectors; both "same" masks are 0 when the
    // entry has no "same" selector.
    danAnimLipSyncMorphemeTransition(const dliAnimLipSyncMorphemeTransition& entry, const danMaskFlagTable& flags);

    uint32_t getFromInclude() const { return m_fromInclude; }
    uint32_t getFromExclude() const { return m_fromExclude; }
    uint32_t getToInclude() const { return m_toInclude; }
    uint32_t getToExclude() const { return m_toExclude; }
    uint32_t getSameInclude() const { return m_sameInclude; }
    uint32_t getSameExclude() const { return m_sameExclude; }
    // The library entry, or null once released.
    const dliAnimLipSyncMorphemeTransition* getSource() const { return m_source; }
    void releaseSource() { m_source = nullptr; }

private:
    uint32_t m_fromInclude;
    uint32_t m_fromExclude;
    uint32_t m_toInclude;
    uint32_t m_toExclude;
    uint32_t m_sameInclude;
    uint32_t m_sameExclude;
    const dliAnimLipSyncMorphemeTransition* m_source;
};

} // namespace Tarvel
