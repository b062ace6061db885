// FWApplication.cpp
#include "engine/appli/FWApplication.h"

#include "engine/appli/FWPlatform.h"

#include <cstring>

FWApplication::FWApplication() : m_timer(&FWProcessClock::get()) { s_application = this; }

FWApplication::~FWApplication()
{
    // The test matters when a second application was built later: destroying the older one must
    // not unregister the newer one.
    if (s_application == this)
        s_application = nullptr;
}

bool FWApplication::onInit(const void*, void*, void*) { return true; }

void FWApplication::setArgumentsFileName(const char* name)
{
    if (name == nullptr)
        return;
    // The count stops at 255, so a longer name is cut and the terminator still fits the 256-byte
    // array.
    const size_t length = strnlen(name, c_maxArgumentsFileName);
    std::memcpy(m_startup.m_argumentsFile, name, length);
    m_startup.m_argumentsFile[length] = '\0';
}
