// aprPlayerProfile.cpp
#include "engine/appli/aprPlayerProfile.h"

namespace Tarvel
{
// Reference-counted holder of a settings byte block; the write path takes the profile's lock
// itself, while the read path leaves that to the caller.
aprPlayerProfile::aprPlayerProfile() { m_lock.initialize(); }

aprPlayerProfile::~aprPlayerProfile() { m_lock.terminate(); }

void aprPlayerProfile::release()
{
    // fetch_sub gives the count before the decrement, so 1 means this was the last reference;
    // acq_rel makes other holders' earlier writes visible before the delete.
    if (m_references.fetch_sub(1, std::memory_order_acq_rel) == 1)
        delete this;
}

const uint8_t* aprPlayerProfile::getSerializedData(uint32_t* size) const
{
    if (size != nullptr)
        *size = uint32_t(m_settings.size());
    return m_settings.empty() ? nullptr : m_settings.data();
}

void aprPlayerProfile::setSerializedData(const uint8_t* data, uint32_t size)
{
    m_lock.lock();
    if (data == nullptr || size == 0)
        m_settings.clear();
    else
        m_settings.assign(data, data + size);
    m_lock.unlock();
}
} // namespace Tarvel
