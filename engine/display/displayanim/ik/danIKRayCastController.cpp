// danIKRayCastController.cpp
#include "engine/display/displayanim/ik/danIKRayCastController.h"

#include "engine/display/displayanim/library/danLibraryEnums.h"

#include <iterator>

namespace Tarvel
{
// The parent must match the C++ base class, since isTypeOf answers from the element and not from
// the C++ type; here both are the effector controller.
PSSG::PElement danIKRayCastController::s_element("IK_RAY_CAST_CONTROLLER",
                                                 &PSSG::PObject::s_create<danIKRayCastController>,
                                                 &danIKEffectorController::s_element, nullptr, 0, 0);

namespace
{
using namespace PSSG::PropertyAccess;

// Target is bound to this class's own m_target, a text that hides the base's object pointer of the
// same name; code holding a danIKEffectorController pointer reaches the other one. The property
// names ProjLower, ProjUpper, ProjAxis and TargetTransSpeed are shorter than the fields they map
// to. CenterLocal and EndLocal cover 16 floats each, the full length of their arrays, which start
// as identity matrices; the count given to getFloats and setFloats has to agree with both the
// property type and the array.
PSSG::PPropertyAccessor s_properties[] = {
    makeProperty("Target", PSSG::PE_PROPERTY_TEXT, danIKRayCastController::s_element,
                 &getText<&danIKRayCastController::m_target>, &setText<&danIKRayCastController::m_target>),
    makeProperty("GroundCheckMin", PSSG::PE_PROPERTY_FLOAT, danIKRayCastController::s_element,
                 &getScalar<&danIKRayCastController::m_groundCheckMin>,
                 &setScalar<&danIKRayCastController::m_groundCheckMin>),
    makeProperty("GroundCheckMax", PSSG::PE_PROPERTY_FLOAT, danIKRayCastController::s_element,
                 &getScalar<&danIKRayCastController::m_groundCheckMax>,
                 &setScalar<&danIKRayCastController::m_groundCheckMax>),
    makeProperty("ProjLower", PSSG::PE_PROPERTY_FLOAT, danIKRayCastController::s_element,
                 &getScalar<&danIKRayCastController::m_projectionLower>,
                 &setScalar<&danIKRayCastController::m_projectionLower>),
    makeProperty("ProjUpper", PSSG::PE_PROPERTY_FLOAT, danIKRayCastController::s_element,
                 &getScalar<&danIKRayCastController::m_projectionUpper>,
                 &setScalar<&danIKRayCastController::m_projectionUpper>),
    makeEnumProperty("ProjAxis", danIKRayCastController::s_element,
                     &getScalar<&danIKRayCastController::m_projectionAxis>,
                     &setScalar<&danIKRayCastController::m_projectionAxis>, s_danEAxisEnumDict),
    makeProperty("TargetTransSpeed", PSSG::PE_PROPERTY_FLOAT, danIKRayCastController::s_element,
                 &getScalar<&danIKRayCastController::m_targetTranslationSpeed>,
                 &setScalar<&danIKRayCastController::m_targetTranslationSpeed>),
    makeProperty("TargetAngleSpeed", PSSG::PE_PROPERTY_FLOAT, danIKRayCastController::s_element,
                 &getScalar<&danIKRayCastController::m_targetAngleSpeed>,
                 &setScalar<&danIKRayCastController::m_targetAngleSpeed>),
    makeProperty("CenterLocal", PSSG::PE_PROPERTY_MATRIX, danIKRayCastController::s_element,
                 &getFloats<&danIKRayCastController::m_centerLocal, 16>,
                 &setFloats<&danIKRayCastController::m_centerLocal, 16>),
    makeProperty("EndLocal", PSSG::PE_PROPERTY_MATRIX, danIKRayCastController::s_element,
                 &getFloats<&danIKRayCastController::m_endLocal, 16>,
                 &setFloats<&danIKRayCastController::m_endLocal, 16>),
};
// Zero-initialised as a static and sized from the array above, ten pointers for ten entries.
PSSG::PPropertyRecord* s_records[std::size(s_properties)];
} // namespace

// The unnamed namespace lets each controller source reuse the names s_properties and s_records, so
// this table gets the arrays of its own file; merging two such sources into one unit would make
// them clash.
PSSG::PropertyAccess::PropertyTable danIKRayCastController::s_propertyTable(danIKRayCastController::s_element,
                                                                            "IKRayCastController", s_properties,
                                                                            s_records);

} // namespace Tarvel
