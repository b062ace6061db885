// aprPlayerProfile.h
// A player's profile as the platform's settings files see it: a counted
// object whose settings block (opaque bytes that the gameplay library fills)
// is guarded by the profile's lock, read whole as serialized bytes and
// replaced whole from them. The creator holds the first reference; the last
// release destroys the profile. Any thread, under the lock.
#pragma once

#include "common/commoncore/tvExport.h"
#include "scenegraph/os/PSSGOS.h"

#include <atomic>
#include <cstdint>
#include <vector>

namespace Tarvel
{
class TV_EXPORT aprPlayerProfile
{
public:
    aprPlayerProfile();
    aprPlayerProfile(const aprPlayerProfile&) = delete;
    aprPlayerProfile& operator=(const aprPlayerProfile&) = delete;

    void addReference() { m_references.fetch_add(1, std::memory_order_relaxed); }
    // The last release deletes the profile.
    void release();

    // Guards the settings block; hold it across getSerializedData and the
    // copy of its bytes.
    PSSG::PCriticalSectionSemaphore& getLock() { return m_lock; }
    // The settings block (null and 0 when empty). Valid until the next
    // setSerializedData; call with the lock held.
    const uint8_t* getSerializedData(uint32_t* size) const;
    // Replaces the settings block with a copy of size bytes (null or 0:
    // empty). Takes the lock.
    void setSerializedData(const uint8_t* data, uint32_t size);

    // ---- The store's view of the player (the platform overrides) ----------------
    // The player's name, UTF-16; "" when unknown.
    virtual const char16_t* getUserName() { return u""; }
    // Whether the store has started for the player.
    virtual bool isStoreReady(int32_t, int32_t, int32_t) { return true; }
    // Hands three values to the store (no effect with every store so far).
    virtual void noteStoreValues(int32_t, int32_t, int32_t) {}

protected:
    virtual ~aprPlayerProfile();

private:
    std::atomic<int32_t> m_references{1};
    PSSG::PCriticalSectionSemaphore m_lock;
    std::vector<uint8_t> m_settings;
};
} // namespace Tarvel
