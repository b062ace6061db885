// PSSGRenderContext.cpp
#include "scenegraph/render/PSSGRenderContext.h"

#include <cstdio>

namespace PSSG
{
PCommandBinding::PCommandBinding(const char* name, PKind kind) : m_name{}, m_kind(kind), m_noTargets(kind == PKIND_FREE)
{
    std::snprintf(m_name, sizeof(m_name), "%s", name != nullptr ? name : "");
}

} // namespace PSSG
