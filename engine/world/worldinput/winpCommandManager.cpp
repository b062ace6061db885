// winpCommandManager.cpp
#include "engine/world/worldinput/winpCommandManager.h"

namespace Tarvel
{
// Defines the shared instance pointer, null until a creator assigns it, and a default command
// check that gives the same answer for all input.
winpCommandManager* winpCommandManager::s_instance = nullptr;

int32_t winpCommandManager::checkCommandForPreset(int32_t command, CommonCore::tvString* outText, int32_t preset,
                                                  int32_t mode, bool flag)
{
    (void)command;
    (void)preset;
    (void)mode;
    (void)flag;
    // Clearing keeps text from an earlier call from being shown as this command's.
    if (outText != nullptr)
        outText->clear();
    return eCheck_NotACommand;
}

} // namespace Tarvel
