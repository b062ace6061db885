// uanFace.cpp
#include "common/utility/uan/uanFace.h"

#include <iterator>

namespace Tarvel
{
namespace
{
// The attribute tables below keep the addresses of these indices, so they need static storage and
// must be declared before the tables.
int32_t s_constraintCountIndex = 0;
int32_t s_jointIndex = 0;
int32_t s_positionBoneIndex = 0;
int32_t s_lookatBoneIndex = 0;
int32_t s_upAxisIndex = 0;
int32_t s_lengthIndex = 0;
PSSG::PAttributeDefinition s_attributes[] = {
    {"constraintCount", &s_constraintCountIndex, PSSG::PE_ATTRIBUTE_KIND_INT},
};
PSSG::PAttributeDefinition s_constraintElementAttributes[] = {
    {"joint", &s_jointIndex, PSSG::PE_ATTRIBUTE_KIND_INT},
    {"positionBone", &s_positionBoneIndex, PSSG::PE_ATTRIBUTE_KIND_INT},
    {"lookatBone", &s_lookatBoneIndex, PSSG::PE_ATTRIBUTE_KIND_INT},
    {"upAxis", &s_upAxisIndex, PSSG::PE_ATTRIBUTE_KIND_FLOAT3},
    {"length", &s_lengthIndex, PSSG::PE_ATTRIBUTE_KIND_FLOAT},
};
} // namespace

// The count comes from the array itself, so a new attribute needs only its index variable and a
// row in the table.
PSSG::PElement uanFace::s_element("FACE", &PSSG::PObject::s_create<uanFace>, &PSSG::PObject::s_element, s_attributes,
                                  int32_t(std::size(s_attributes)), 0);
PSSG::PElement uanFace::s_constraintElement("FACECONSTRAINT", nullptr, nullptr, s_constraintElementAttributes,
                                            int32_t(std::size(s_constraintElementAttributes)), 0);

namespace
{
using namespace PSSG::PropertyAccess;

// Writing ConstraintCount goes to the field alone; uanFace declares no constraint array that would
// have to follow it.
PSSG::PPropertyAccessor s_properties[] = {
    makeProperty("ConstraintCount", PSSG::PE_PROPERTY_UNSIGNED, uanFace::s_element,
                 &getScalar<&uanFace::m_constraintCount>, &setScalar<&uanFace::m_constraintCount>),
};
// One slot per property, sized from s_properties so that the two arrays cannot drift apart.
PSSG::PPropertyRecord* s_records[std::size(s_properties)];
} // namespace

// Defined last because statics in one source file are initialized in order, and this one takes the
// element and both arrays above.
PSSG::PropertyAccess::PropertyTable uanFace::s_propertyTable(uanFace::s_element, "Face", s_properties, s_records);

} // namespace Tarvel
