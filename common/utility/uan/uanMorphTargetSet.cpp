// uanMorphTargetSet.cpp
#include "common/utility/uan/uanMorphTargetSet.h"

#include "common/utility/uan/uanMorphTarget.h"

#include <iterator>

namespace Tarvel
{
namespace
{
int32_t s_nicknameIndex = 0;
int32_t s_boneCountIndex = 0;
int32_t s_boneNameIndex = 0;
int32_t s_boneFlagIndex = 0;
int32_t s_targetCountIndex = 0;
// The table keeps pointers to the index variables above. Its length reaches the element through
// std::size, so a new row needs only its own index variable.
PSSG::PAttributeDefinition s_attributes[] = {
    {"nickname", &s_nicknameIndex, PSSG::PE_ATTRIBUTE_KIND_STRING},
    {"boneCount", &s_boneCountIndex, PSSG::PE_ATTRIBUTE_KIND_INT},
    {"boneName", &s_boneNameIndex, PSSG::PE_ATTRIBUTE_KIND_STRING},
    {"boneFlag", &s_boneFlagIndex, PSSG::PE_ATTRIBUTE_KIND_STRING},
    {"targetCount", &s_targetCountIndex, PSSG::PE_ATTRIBUTE_KIND_INT},
};
} // namespace

// Passes a create function, so a set can be made from its element and a name, unlike
// uanMorphTarget, whose element has none. The attribute array is defined earlier in this file, as
// the element is built from it.
PSSG::PElement uanMorphTargetSet::s_element("MORPHTARGETSET", &PSSG::PObject::s_create<uanMorphTargetSet>,
                                            &PSSG::PObject::s_element, s_attributes, int32_t(std::size(s_attributes)),
                                            0);
// This element has no attributes, so the null table must go with a count of 0.
PSSG::PElement uanMorphTargetSet::s_boneElement("MORPHTARGETBONE", nullptr, nullptr, nullptr, 0, 0);

namespace
{
using namespace PSSG::PropertyAccess;

// Targets gets a getter and no setter, while Bones gets both. The text accessors work directly on
// the tvString member.
PSSG::PPropertyAccessor s_properties[] = {
    makeProperty("Targets", PSSG::PE_PROPERTY_LINK, uanMorphTargetSet::s_element,
                 &getLink<&uanMorphTargetSet::m_targets>),
    makeProperty("Bones", PSSG::PE_PROPERTY_TEXT, uanMorphTargetSet::s_element, &getText<&uanMorphTargetSet::m_bones>,
                 &setText<&uanMorphTargetSet::m_bones>),
};
// One record slot for each accessor above; the property table takes both arrays, so their lengths
// must match.
PSSG::PPropertyRecord* s_records[std::size(s_properties)];
} // namespace

PSSG::PropertyAccess::PropertyTable uanMorphTargetSet::s_propertyTable(uanMorphTargetSet::s_element, "MorphTargetSet",
                                                                       s_properties, s_records);

} // namespace Tarvel
