// dreFullscreenPassTestSupport.h
// Reading back what a pass's shader instance holds, for the suites that
// check the parameters the renderer sets by name.
#pragma once

#include "common/commoncore/tvTag.h"
#include "scenegraph/shading/PSSGShaderInstance.h"

#include <vector>

namespace dreTest
{
// The value a parameter of shader holds, as its four floats; empty when the
// shader lacks the parameter or it was never set.
inline std::vector<float> parameterFloats(const PSSG::PShaderInstance* shader, const char* name)
{
    const int32_t index = shader != nullptr ? shader->getParameterIndex(CommonCore::tvTag(name)) : -1;
    const PSSG::PShaderParameterValue* value = index >= 0 ? shader->getValue(index) : nullptr;
    if (value == nullptr)
        return {};
    const float* f = value->m_payload.m_floats;
    return {f[0], f[1], f[2], f[3]};
}
} // namespace dreTest
