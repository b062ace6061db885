// danLipSyncController.h
// The weighted blender that mixes the phoneme animations of a voiced line
// by the line's keys. Only the element type and what its property table
// shows so far: the last key reached, the key count and the overall ratio.
#pragma once

#include "common/commoncore/tvExport.h"
#include "scenegraph/animation/PSSGAnimationBlender.h"
#include "scenegraph/core/PSSGElement.h"
#include "scenegraph/core/PSSGPropertyAccessors.h"

#include <cstdint>

namespace Tarvel
{
class TV_EXPORT danLipSyncController final : public PSSG::PAnimationWeightedBlenderController
{
public:
    danLipSyncController(PSSG::PDatabase* database, const char* name)
        : PSSG::PAnimationWeightedBlenderController(database, name)
    {
    }
    const PSSG::PElement* getElement() const override { return &s_element; }
    bool isTypeOf(const PSSG::PElement* type) const override { return s_element.isTypeOf(type); }

    // Element "LIPSYNC_CONTROLLER" (parent "ANIMATIONWEIGHTEDBLENDERCONTROLLER").
    static PSSG::PElement s_element;
    // Property table "LipSyncController".
    static PSSG::PropertyAccess::PropertyTable s_propertyTable;

    // What the property table reads and writes.
    uint32_t m_lastKey = 0;
    uint32_t m_totalKey = 0;
    float m_generalRatio = 1.0f;
};

} // namespace Tarvel
