// uanMorphTarget.cpp
#include "common/utility/uan/uanMorphTarget.h"

#include <iterator>

namespace Tarvel
{
namespace
{
// The attribute table below stores the address of each index, so these variables have static
// storage and stay valid as long as the element that uses the table.
int32_t s_boneCountIndex = 0;
int32_t s_nameIndex = 0;
int32_t s_boneIdIndex = 0;
int32_t s_boneValueIndex = 0;
PSSG::PAttributeDefinition s_attributes[] = {
    {"boneCount", &s_boneCountIndex, PSSG::PE_ATTRIBUTE_KIND_INT},
    {"name", &s_nameIndex, PSSG::PE_ATTRIBUTE_KIND_STRING},
};
PSSG::PAttributeDefinition s_boneElementAttributes[] = {
    {"boneID", &s_boneIdIndex, PSSG::PE_ATTRIBUTE_KIND_INT},
    {"boneValue", &s_boneValueIndex, PSSG::PE_ATTRIBUTE_KIND_FLOAT4},
};
} // namespace

PSSG::PElement uanMorphTarget::s_element("MORPHTARGET", nullptr, &PSSG::PBase::s_element, s_attributes,
                                         int32_t(std::size(s_attributes)), 0);
// Takes its own attribute table, separate from that of the target, because boneID and boneValue
// belong to each bone entry and not to the target as a whole.
PSSG::PElement uanMorphTarget::s_boneElement("MORPHTARGET_BONE", nullptr, nullptr, s_boneElementAttributes,
                                             int32_t(std::size(s_boneElementAttributes)), 0);

namespace
{
using namespace PSSG::PropertyAccess;

// The FLOAT4 kind, the count 4 in both accessor templates and the size of m_boneValue must agree;
// change them together.
PSSG::PPropertyAccessor s_properties[] = {
    makeProperty("Bones", PSSG::PE_PROPERTY_FLOAT4, uanMorphTarget::s_element,
                 &getFloats<&uanMorphTarget::m_boneValue, 4>, &setFloats<&uanMorphTarget::m_boneValue, 4>),
};
// Sized from s_properties, so a property added above gets its record slot without further edits.
PSSG::PPropertyRecord* s_records[std::size(s_properties)];
} // namespace

PSSG::PropertyAccess::PropertyTable uanMorphTarget::s_propertyTable(uanMorphTarget::s_element, "MorphTarget",
                                                                    s_properties, s_records);

} // namespace Tarvel
