// uanMorpherLookAtLibrary.h
// The root of "morphers_lookat_library.kli": the face morphers that follow
// the gaze, each showing one gaze direction, and the calibration value of
// the look-at morphers. Loaded at start-up with the engine's global
// libraries; s_get is null until then. The record types are registered with
// the animation library types (danRegisterLibraryTypes).
#pragma once

#include "common/commoncore/tvEnumDesc.h"
#include "common/commoncore/tvLibRecordValueType.h"
#include "common/commoncore/tvLibValueType.h"

#include <cstdint>

namespace CommonCore
{
class tvLibEnumType;
class tvTypeRegistration;
} // namespace CommonCore

namespace Tarvel
{
// The gaze direction a morpher shows.
enum uanELookAtDirection : uint32_t
{
    uanELookAtDirection_Left = 0,
    uanELookAtDirection_Up = 1,
    uanELookAtDirection_Right = 2,
    uanELookAtDirection_Down = 3,
};

// "Right", "Down", "Up", "Left", in this table order.
extern const CommonCore::tvEnumDesc<uint32_t> s_uanELookAtDirectionEnumDict[];
extern const CommonCore::tvLibEnumType c_uanELookAtDirectionType;

struct uanMorpherLookAt
{
    CommonCore::tvLibString m_morpherName;
    uanELookAtDirection m_direction;
    float m_weight; // 1 when absent

    static CommonCore::tvTypeRegistration& s_type();
};

struct uanMorpherCalibration
{
    float m_value;

    static CommonCore::tvTypeRegistration& s_type();
};

struct uanMorpherLookAtLibrary
{
    static constexpr const char* c_fileName = "morphers_lookat_library.kli";

    CommonCore::tvLibArrayValue m_common; // uanMorpherLookAt
    uanMorpherCalibration m_morpherCalibration;

    uint32_t getMorpherCount() const { return m_common.m_count; }
    const uanMorpherLookAt& getMorpher(uint32_t index) const
    {
        return static_cast<const uanMorpherLookAt*>(m_common.m_data)[index];
    }

    static const uanMorpherLookAtLibrary* s_get();
    static CommonCore::tvTypeRegistration& s_type();
};

} // namespace Tarvel
