// dreNightDayManager.h
// The night-and-day sky resource as the level's night-and-day properties use
// it: for a cloud texture type and a cloud slice, the cloud texture files of
// its cloud-texture library, so that a level registers them with its other
// resources. The renderer installs its resource in s_instance; without one
// no cloud texture is listed. Main thread only.
#pragma once

#include "common/commoncore/tvString.h"
#include "common/commoncore/tvVector.h"

#include <cstdint>

namespace Tarvel
{
class dreNightDayManagerSkyResource
{
public:
    virtual ~dreNightDayManagerSkyResource() = default;

    // Appends the cloud texture file names of (type, slice) to out; nothing
    // for a pair the library does not hold.
    virtual void getCloudTextures(int32_t type, int32_t slice,
                                  CommonCore::tvVector<CommonCore::tvString>& out) const = 0;

    // The renderer's sky resource (not owned), or null.
    static inline dreNightDayManagerSkyResource* s_instance = nullptr;
};

} // namespace Tarvel
