// amaPickerManager.h
// The picker manager: object picking by rays for the editor and the debug
// tools. Created with the other managers; picking itself is not here yet,
// so every ray cast finds nothing.
#pragma once

#include "scenegraph/core/PSSGObject.h"
#include "scenegraph/nodes/PSSGNode.h"

#include <cstdint>

namespace Tarvel
{
class wgaLevel;

class amaPickerManager
{
public:
    // The filter bit that picks portals, and visibility probes with them.
    static constexpr uint32_t c_portalFilter = 0x40u;

    // Whether the picking filter accepts object: under the portal filter,
    // portals and visibility probes. False for null.
    static bool s_acceptsUnderFilter(const PSSG::PObject* object, uint32_t filter);

    // The manager of the process (not owned: its creator deletes it and
    // clears this), or null.
    static inline amaPickerManager* s_instance = nullptr;

    virtual ~amaPickerManager() = default;

    // The editor's ray cast into level from origin along direction (unit
    // length) up to length: true with the nearest hit point in hit. The two
    // values select what is picked; debugFlags (may be null) asks for the
    // ray to be drawn. This manager picks nothing yet.
    virtual bool rayCastDirEditor(wgaLevel* /*level*/, PSSG::PVector4* /*hit*/, const PSSG::PVector4& /*origin*/,
                                  const PSSG::PVector4& /*direction*/, float /*length*/, int32_t /*first*/,
                                  int32_t /*second*/, const uint32_t* /*debugFlags*/)
    {
        return false;
    }
};

} // namespace Tarvel
