// uanUtility.cpp
#include "common/utility/uan/uanUtility.h"

#include "common/utility/uan/uanFace.h"
#include "common/utility/uan/uanFaceSkinNode.h"
#include "common/utility/uan/uanMorphTarget.h"
#include "common/utility/uan/uanMorphTargetSet.h"
#include "common/utility/uan/uanMorpherInstance.h"
#include "common/utility/uan/uanShaderInstanceFinder.h"
#include "scenegraph/core/PSSGElement.h"

namespace Tarvel
{
namespace
{
struct PooledType
{
    PSSG::PElement* m_element;
    int32_t m_objectSize;
};

// The pooled types in start and stop order.
PooledType s_pooledTypes[] = {
    {&uanFaceSkinNode::s_element, int32_t(sizeof(uanFaceSkinNode))},
    {&uanFace::s_element, int32_t(sizeof(uanFace))},
    {&uanMorphTarget::s_element, int32_t(sizeof(uanMorphTarget))},
    {&uanMorphTargetSet::s_element, int32_t(sizeof(uanMorphTargetSet))},
    {&uanMorpherInstance::s_element, int32_t(sizeof(uanMorpherInstance))},
    {&uanShaderInstanceFinder::s_element, int32_t(sizeof(uanShaderInstanceFinder))},
};

// Setting a pool cannot fail today; the answer keeps the start's contract
// should it ever refuse (an unregistered type is registered on the way).
PSSG::PResult setPool(PSSG::PElement& element, int32_t objectSize, int32_t growth)
{
    element.setPoolParameters(objectSize, growth);
    return PSSG::PE_RESULT_NO_ERROR;
}
} // namespace

PSSG::PResult uanUtility::start()
{
    for (const PooledType& type : s_pooledTypes)
    {
        const PSSG::PResult result = setPool(*type.m_element, type.m_objectSize, c_poolGrowth);
        if (result != PSSG::PE_RESULT_NO_ERROR)
            return result;
    }
    return PSSG::PE_RESULT_NO_ERROR;
}

PSSG::PResult uanUtility::stop()
{
    for (const PooledType& type : s_pooledTypes)
        setPool(*type.m_element, 0, PSSG::PElement::c_defaultPoolGrowth);
    return PSSG::PE_RESULT_NO_ERROR;
}

PSSG::PUtilityRegistration& uanUtility::s_getModule()
{
    static uanUtility s_module;
    return s_module;
}

} // namespace Tarvel
