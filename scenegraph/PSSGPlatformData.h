// PSSGPlatformData.h
// The device-side object of a device-bound scene-graph object (the texture's
// device texture and views, a data block's vertex buffer ...). The render
// back end makes it on first use and owns its device objects; the
// scene-graph object owns the platform data itself and deletes it through
// the virtual destructor.
#pragma once

#include "common/commoncore/tvExport.h"

namespace PSSG
{
class TV_EXPORT PPlatformData
{
public:
    PPlatformData() = default;
    PPlatformData(const PPlatformData&) = delete;
    PPlatformData& operator=(const PPlatformData&) = delete;
    virtual ~PPlatformData();

    // For data that texture streaming hands over before the device finished
    // it: false while the device object is still being completed, and
    // hasFailed once completing it failed. Data made directly is ready.
    virtual bool isReady() const { return true; }
    virtual bool hasFailed() const { return false; }
};

} // namespace PSSG
