// cdCommonDisplay.cpp
#include "engine/display/displayrender/frame/cdCommonDisplay.h"

#include <new>

namespace Tarvel
{

cdCommonDisplay* cdCommonDisplay::s_create()
{
    if (s_instance == nullptr)
        s_instance = new (std::nothrow) cdCommonDisplay();
    return s_instance;
}

void cdCommonDisplay::s_destroy()
{
    delete s_instance;
    s_instance = nullptr;
}

void cdCommonDisplay::bindResources(urmResourceContext*) {}

int32_t cdCommonDisplay::initResources() { return 0; }

} // namespace Tarvel
