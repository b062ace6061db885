// danPostProcessOrientationController.h
// The look-at controller of a tree: it turns the head and eyes towards a
// site after the animation has been evaluated. Only the element type, what
// its property table shows (the switch and seven site names) and the colours
// of its debug lines so far.
#pragma once

#include "common/commoncore/tvExport.h"
#include "scenegraph/core/PSSGElement.h"
#include "scenegraph/core/PSSGObject.h"
#include "scenegraph/core/PSSGPropertyAccessors.h"

#include <cstdint>

namespace Tarvel
{
class TV_EXPORT danPostProcessOrientationController final : public PSSG::PObject
{
public:
    danPostProcessOrientationController(PSSG::PDatabase* database, const char* name) : PSSG::PObject(database, name) {}
    const PSSG::PElement* getElement() const override { return &s_element; }
    bool isTypeOf(const PSSG::PElement* type) const override { return s_element.isTypeOf(type); }

    // Sites a controller names.
    static constexpr int c_siteCount = 7;
    // Debug colours: four groups of three, red, green and blue from 0 to
    // 255 and alpha 0. c_debugColours[index & 3] is the group of an index.
    static const float c_debugColours[4][3][4];
    static const float (&s_debugColourGroup(uint32_t index))[3][4] { return c_debugColours[index & 3]; }

    // Element "DAN_LOOK_AT" (parent "XXX").
    static PSSG::PElement s_element;
    // Property table "LookAt".
    static PSSG::PropertyAccess::PropertyTable s_propertyTable;

    // What the property table reads and writes.
    bool m_enabled = false;
    CommonCore::tvString m_sites[c_siteCount];
};

} // namespace Tarvel
