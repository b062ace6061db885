// danLipSyncBlender.h
// The blender of a split that lays a voiced line's mouth animation over its
// base animation. Only the element type and what its property table shows
// so far: the two animations' names and the time and length of the line.
#pragma once

#include "common/commoncore/tvExport.h"
#include "engine/display/displayanim/controllers/danAnimationBlender.h"
#include "scenegraph/core/PSSGElement.h"
#include "scenegraph/core/PSSGPropertyAccessors.h"

#include <cstdint>

namespace Tarvel
{
class TV_EXPORT danLipSyncBlender final : public danAnimationBlender
{
public:
    danLipSyncBlender(PSSG::PDatabase* database, const char* name) : danAnimationBlender(database, name) {}
    const PSSG::PElement* getElement() const override { return &s_element; }
    bool isTypeOf(const PSSG::PElement* type) const override { return s_element.isTypeOf(type); }

    // Element "LIPSYNC_BLENDER" (parent "DAN_ANIMATION_BLENDER").
    static PSSG::PElement s_element;
    // Property table "LipSyncBlender".
    static PSSG::PropertyAccess::PropertyTable s_propertyTable;

    // What the property table reads and writes.
    CommonCore::tvString m_soundAnimName;
    CommonCore::tvString m_baseAnimName;
    float m_currentTime = 0.0f;   // seconds into the line
    float m_currentLength = 0.0f; // seconds
};

} // namespace Tarvel
