// danSimpleAnimTree.cpp
#include "engine/display/displayanim/danSimpleAnimTree.h"

#include "engine/world/worldactor/wacEntity.h"

#include <iterator>

namespace Tarvel
{
namespace
{
int32_t s_tempAttributeIndex = 0;
PSSG::PAttributeDefinition s_attributes[] = {
    {"danSimpleAnimTreeTempAttrib", &s_tempAttributeIndex, PSSG::PE_ATTRIBUTE_KIND_INT}};
} // namespace

PSSG::PElement danSimpleAnimTree::s_element("SIMPLEANIMBLENDTREE", &PSSG::PObject::s_create<danSimpleAnimTree>,
                                            &danBlendTree::s_element, s_attributes, int32_t(std::size(s_attributes)),
                                            0);

namespace
{
using namespace PSSG::PropertyAccess;

const danSimpleAnimTree& tree(const PSSG::PBase* object) { return *static_cast<const danSimpleAnimTree*>(object); }
int32_t putFloat(void* value, float answer)
{
    *static_cast<float*>(value) = answer;
    return PSSG::PE_RESULT_NO_ERROR;
}
int32_t getCurrentTime(void* value, const PSSG::PBase* object, uint32_t)
{
    return putFloat(value, tree(object).getTime());
}
int32_t getCurrentSpeed(void* value, const PSSG::PBase* object, uint32_t)
{
    return putFloat(value, tree(object).getPlaySpeed());
}
int32_t getCurrentEnd(void* value, const PSSG::PBase* object, uint32_t)
{
    return putFloat(value, tree(object).getWindowEnd());
}
int32_t getCurrentLength(void* value, const PSSG::PBase* object, uint32_t)
{
    return putFloat(value, tree(object).getWindowLength());
}
// A request, not a state: always read as false.
int32_t getRestart(void* value, const PSSG::PBase*, uint32_t)
{
    *static_cast<bool*>(value) = false;
    return PSSG::PE_RESULT_NO_ERROR;
}
int32_t setRestart(PSSG::PBase*, const void*, uint32_t) { return PSSG::PE_RESULT_NO_ERROR; }

const PSSG::PElement& c_owner = danSimpleAnimTree::s_element;
PSSG::PPropertyAccessor s_properties[] = {
    makeProperty("CurrentAnim_Name", PSSG::PE_PROPERTY_TEXT, c_owner,
                 &getText<&danSimpleAnimTree::m_currentAnimationName>),
    makeProperty("CurrentAnim_Time", PSSG::PE_PROPERTY_FLOAT, c_owner, &getCurrentTime),
    makeProperty("CurrentAnim_Speed", PSSG::PE_PROPERTY_FLOAT, c_owner, &getCurrentSpeed),
    makeProperty("CurrentAnim_Loop", PSSG::PE_PROPERTY_BOOL, c_owner, &getScalar<&danSimpleAnimTree::m_currentLoop>),
    makeProperty("CurrentAnim_Start", PSSG::PE_PROPERTY_FLOAT, c_owner, &getScalar<&danSimpleAnimTree::m_currentStart>),
    makeProperty("CurrentAnim_End", PSSG::PE_PROPERTY_FLOAT, c_owner, &getCurrentEnd),
    makeProperty("CurrentAnim_Length", PSSG::PE_PROPERTY_FLOAT, c_owner, &getCurrentLength),
    makeProperty("RestartAnimation", PSSG::PE_PROPERTY_BOOL, c_owner, &getRestart, &setRestart),
    makeProperty("UseEmbeddedAnimationSet", PSSG::PE_PROPERTY_BOOL, c_owner,
                 &getScalar<&danSimpleAnimTree::m_useEmbeddedAnimationSet>,
                 &setScalar<&danSimpleAnimTree::m_useEmbeddedAnimationSet>),
    makeProperty("NetworkInstance", PSSG::PE_PROPERTY_LINK, c_owner, &getLink<&danSimpleAnimTree::m_networkInstance>),
};
PSSG::PPropertyRecord* s_records[std::size(s_properties)];
} // namespace

PSSG::PropertyAccess::PropertyTable danSimpleAnimTree::s_propertyTable(danSimpleAnimTree::s_element,
                                                                       "SimpleAnimBlendTree", s_properties, s_records);

PSSG::PNode* danSimpleAnimTree::getNode() const
{
    if (m_model != nullptr)
        return m_model;
    const wacEntity* entity = getEntity();
    return entity != nullptr ? entity->getRootNode() : nullptr;
}

void danSimpleAnimTree::s_registerElementType() { PSSG::PElement::s_register(s_element); }

} // namespace Tarvel
