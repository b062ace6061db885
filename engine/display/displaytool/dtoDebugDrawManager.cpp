// dtoDebugDrawManager.cpp
#include "engine/display/displaytool/dtoDebugDrawManager.h"

#include "engine/appli/amaThreads.h"
#include "scenegraph/os/PSSGOS.h"

#include <cstring>

namespace Tarvel
{
namespace
{
dtoDebugDrawManager* s_instance = nullptr;
} // namespace

dtoDebugDrawManager* dtoDebugDrawManager::s_create()
{
    if (s_instance == nullptr)
        s_instance = new dtoDebugDrawManager();
    return s_instance;
}

void dtoDebugDrawManager::s_destroy()
{
    delete s_instance;
    s_instance = nullptr;
}

dtoDebugDrawManager* dtoDebugDrawManager::s_getInstance() { return amaIsMainThread() ? s_instance : nullptr; }

bool dtoDebugDrawManager::drawAtTransform(const PSSG::PMatrix4& transform, float size, const float colour[4],
                                          int32_t flag)
{
    if (m_primitives.size() >= c_maxPrimitives)
        return false;
    dtoDebugDrawPrimitive& primitive = m_primitives.push_back(dtoDebugDrawPrimitive());
    primitive.m_transform = transform;
    primitive.m_size = size;
    std::memcpy(primitive.m_colour, colour, sizeof(primitive.m_colour));
    primitive.m_flag = flag;
    return true;
}

} // namespace Tarvel
