// pisSteamProfile.cpp
#include "profileinterfacesteam/pisSteamProfile.h"

#include "common/commoncore/tvExport.h"
#include "common/commoncore/tvMemory.h"

#include <cstring>
#include <new>

// The library's bindings to the engine's services (common core forwarding).
extern "C" void tvBindEngineMemory(CommonCore::tvMemoryInterface* memory);
extern "C" void tvBindEngineErrors(CommonCore::tvErrorInterface* errors);

namespace Tarvel
{
namespace
{
// The one profile object of the library; its memory is the engine's.
pisSteamProfile* s_profile = nullptr;
} // namespace

bool pisSteamProfile::start(int32_t applicationId)
{
    m_applicationId = applicationId;
    m_started = true;
    return true;
}

void pisSteamProfile::setCrashDumpComment(int32_t key, const char* text)
{
    if (key < 0 || key >= c_commentKeys)
        return;
    const size_t length = text != nullptr ? strnlen(text, c_maxComment) : 0;
    std::memcpy(m_comments[key], text != nullptr ? text : "", length);
    m_comments[key][length] = '\0';
}

const char* pisSteamProfile::getCrashDumpComment(int32_t key) const
{
    return key >= 0 && key < c_commentKeys ? m_comments[key] : "";
}
} // namespace Tarvel

// A second call answers the existing object; null without the engine's
// services or memory.
extern "C" TV_EXPORT Tarvel::tviProfileAPI* createProfileAPI(CommonCore::tvMemoryInterface* memory,
                                                             CommonCore::tvErrorInterface* errors)
{
    if (memory == nullptr || errors == nullptr)
        return nullptr;
    tvBindEngineMemory(memory);
    tvBindEngineErrors(errors);
    if (Tarvel::s_profile == nullptr)
    {
        void* block = CommonCore::memoryAlloc(sizeof(Tarvel::pisSteamProfile), __FILE__, __LINE__, "SteamProfile");
        if (block == nullptr)
            return nullptr;
        Tarvel::s_profile = new (block) Tarvel::pisSteamProfile();
    }
    return Tarvel::s_profile;
}

extern "C" TV_EXPORT void closeProfileAPI()
{
    if (Tarvel::s_profile == nullptr)
        return;
    Tarvel::s_profile->~pisSteamProfile();
    CommonCore::memoryFree(Tarvel::s_profile, __FILE__, __LINE__);
    Tarvel::s_profile = nullptr;
}
