// amaPickerManager.cpp
#include "engine/appli/amaPickerManager.h"

#include "engine/display/displaynodes/dnoPortal.h"
#include "engine/display/displaynodes/dnoVisibilityProbe.h"

namespace Tarvel
{
// Tests an object's type only once the portal bit is set: filter 0x41 lets a portal through, while
// 0x3F refuses every object, portals included.
bool amaPickerManager::s_acceptsUnderFilter(const PSSG::PObject* object, uint32_t filter)
{
    if (object == nullptr)
        return false;
    return (filter & c_portalFilter) != 0 &&
           (object->isTypeOf(&dnoPortal::s_element) || object->isTypeOf(&dnoVisibilityProbe::s_element));
}

} // namespace Tarvel
