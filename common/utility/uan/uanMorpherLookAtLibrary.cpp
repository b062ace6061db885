/*
 * Describes the look-at morpher library to the engine's library loader, so that file data can be
 * laid out as the plain structs of the header. Each struct has one type registration, and each
 * field registration ties a name to its owner type, value type and member offset. The root type
 * refers to the morpher type as its array's element and to the calibration type as a nested
 * record, so those two are defined before it. Once the library is loaded, s_get reads the result
 * back through the root registration.
 */
#include "common/utility/uan/uanMorpherLookAtLibrary.h"

#include "common/commoncore/tvFieldRegistration.h"
#include "common/commoncore/tvLibEnumValueType.h"
#include "common/commoncore/tvTypeRegistration.h"

namespace Tarvel
{
// Table position is not the enum value: "Right" stands first but has the value 2. The entry with
// the null name closes the table and repeats Left, so it is not a fifth direction.
const CommonCore::tvEnumDesc<uint32_t> s_uanELookAtDirectionEnumDict[] = {
    {"Right", uanELookAtDirection_Right}, {"Down", uanELookAtDirection_Down},  {"Up", uanELookAtDirection_Up},
    {"Left", uanELookAtDirection_Left},   {nullptr, uanELookAtDirection_Left},
};

// Wraps the dictionary above for the direction field below. The extern declaration in the header
// gives this const object external linkage.
const CommonCore::tvLibEnumType c_uanELookAtDirectionType(s_uanELookAtDirectionEnumDict, false);

namespace
{
using CommonCore::tvFieldOffsetOf;
using CommonCore::tvFieldRegistration;
using CommonCore::tvTypeRegistrationOf;

// Out of every registry until danRegisterLibraryTypes adds them.
tvTypeRegistrationOf<uanMorpherLookAt> s_morpherType("uanMorpherLookAt", "morpher", nullptr, false, nullptr, nullptr,
                                                     nullptr, nullptr);
// The offset is taken from the member itself, so reordering the struct does not break the
// registration; changing the member's type requires changing the value type here too.
tvFieldRegistration s_morpherName("morpherName", &s_morpherType, &CommonCore::tvLibStringType::s_instance, nullptr,
                                  nullptr, tvFieldOffsetOf(&uanMorpherLookAt::m_morpherName), true, nullptr, nullptr,
                                  nullptr, nullptr, 0);
// Uses the enum type in place of a plain number, so the text "Up" stands for the value 1 of the
// dictionary.
tvFieldRegistration s_direction("direction", &s_morpherType, &c_uanELookAtDirectionType, nullptr, nullptr,
                                tvFieldOffsetOf(&uanMorpherLookAt::m_direction), true, nullptr, nullptr, nullptr,
                                nullptr, 0);
// Writes through an untyped pointer, so it fits only a float field such as m_weight.
void weightDefault(void* value) { *static_cast<float*>(value) = 1.0f; }
// Differs from the two fields above by passing false and a default function: a weight may be
// absent and then becomes 1.
tvFieldRegistration s_weight("weight", &s_morpherType, &CommonCore::tvLibFloatType::s_instance, nullptr, nullptr,
                             tvFieldOffsetOf(&uanMorpherLookAt::m_weight), false, &weightDefault, nullptr, nullptr,
                             nullptr, 0);

tvTypeRegistrationOf<uanMorpherCalibration> s_calibrationType("uanMorpherCalibration", "calibrationMorpher", nullptr,
                                                              false, nullptr, nullptr, nullptr, nullptr);
tvFieldRegistration s_value("value", &s_calibrationType, &CommonCore::tvLibFloatType::s_instance, nullptr, nullptr,
                            tvFieldOffsetOf(&uanMorpherCalibration::m_value), true, nullptr, nullptr, nullptr, nullptr,
                            0);

tvTypeRegistrationOf<uanMorpherLookAtLibrary> s_libraryType("uanMorpherLookAtLibrary", "uanMorpherLookAtLibrary",
                                                            nullptr, false, nullptr, nullptr, nullptr, nullptr);
// The array's element type is the morpher record. getMorpher casts the array data to
// uanMorpherLookAt without a check, so the two must stay the same type.
tvFieldRegistration s_common("common", &s_libraryType, &CommonCore::tvLibArrayType::s_instance, &s_morpherType, nullptr,
                             tvFieldOffsetOf(&uanMorpherLookAtLibrary::m_common), true, nullptr, nullptr, nullptr,
                             nullptr, 0);
// The calibration is a record held by value inside the library struct, so its own type
// registration is passed along with the record value type.
tvFieldRegistration s_calibration("morpherCalibration", &s_libraryType, &CommonCore::tvLibRecordType::s_instance,
                                  &s_calibrationType, nullptr,
                                  tvFieldOffsetOf(&uanMorpherLookAtLibrary::m_morpherCalibration), true, nullptr,
                                  nullptr, nullptr, nullptr, 0);
} // namespace

// These accessors give outside code, such as the registration step, a way to the objects that the
// unnamed namespace hides.
CommonCore::tvTypeRegistration& uanMorpherLookAt::s_type() { return s_morpherType; }
CommonCore::tvTypeRegistration& uanMorpherCalibration::s_type() { return s_calibrationType; }
CommonCore::tvTypeRegistration& uanMorpherLookAtLibrary::s_type() { return s_libraryType; }

const uanMorpherLookAtLibrary* uanMorpherLookAtLibrary::s_get()
{
    // Asks the registration on each call and caches nothing. The cast holds because s_libraryType
    // is the registration of this very struct.
    return static_cast<const uanMorpherLookAtLibrary*>(s_libraryType.getLoadedData());
}

} // namespace Tarvel
