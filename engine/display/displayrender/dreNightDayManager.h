// dreNightDayManager.h
// The renderer's night-and-day manager as far as a level's night-and-day
// properties meet it: binding to a level database tells the properties
// whether the world centre, the sun and the moon of the sky exist there; the
// sky resource gives, for a cloud texture type and a cloud slice, the cloud
// texture files of its cloud-texture library, so that a level registers them
// with its other resources. The renderer installs its resource in
// s_instance; without one no cloud texture is listed. Main thread only.
#pragma once

#include "common/commoncore/tvString.h"
#include "common/commoncore/tvVector.h"

#include <cstdint>

namespace PSSG
{
class PDatabase;
}

namespace Tarvel
{
class dreNightDayManager
{
public:
    // The entity and light nodes the sky is placed by.
    static constexpr const char* c_worldCenterName = "world_center";
    static constexpr const char* c_sunName = "sun";
    static constexpr const char* c_moonName = "moon";

    // Binds to a level database: sets the "found" flags of its night-and-day
    // properties from the entity "world_center" and the light nodes "sun"
    // and "moon".
    static void s_onNewGraphicModel(PSSG::PDatabase* database);
};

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
