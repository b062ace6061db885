// danLipSyncTimeline.cpp
#include "engine/display/displayanim/controllers/danLipSyncTimeline.h"

#include "engine/display/displayanim/library/danMaskText.h"
#include "engine/display/displayanim/library/dliLipSync.h"

namespace Tarvel
{
// Builds the run-time lip-sync records by resolving the mask texts of library entries into bit
// masks once, at construction. The records then hold plain integers, and keep the entry's address
// until it is released.
danAnimLipSyncMorpheme::danAnimLipSyncMorpheme(const dliAnimLipSyncMorpheme& entry, const danMaskFlagTable& flags)
    : m_id(entry.m_id.c_str()), m_flags(flags.resolve(entry.m_flags.c_str())), m_source(&entry)
{
}

// Only the "same" selector is optional: without it both its masks are 0 and the other four are
// still resolved. The flag table is not kept.
danAnimLipSyncMorphemeTransition::danAnimLipSyncMorphemeTransition(const dliAnimLipSyncMorphemeTransition& entry,
                                                                   const danMaskFlagTable& flags)
    : m_fromInclude(flags.resolve(entry.m_from.m_includeMask.c_str())),
      m_fromExclude(flags.resolve(entry.m_from.m_excludeMask.c_str())),
      m_toInclude(flags.resolve(entry.m_to.m_includeMask.c_str())),
      m_toExclude(flags.resolve(entry.m_to.m_excludeMask.c_str())),
      m_sameInclude(entry.m_same != nullptr ? flags.resolve(entry.m_same->m_includeMask.c_str()) : 0),
      m_sameExclude(entry.m_same != nullptr ? flags.resolve(entry.m_same->m_excludeMask.c_str()) : 0), m_source(&entry)
{
}

} // namespace Tarvel
