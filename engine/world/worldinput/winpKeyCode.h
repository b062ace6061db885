// winpKeyCode.h
// The engine's input key codes: one number for every button the player can
// bind, whatever the device. Mouse buttons and game-controller slots come
// first, the keyboard keys take codes 46 to 137 in the order of the United
// States layout. Each code has a name (the localisation key "#INPUT_<name>"
// names it for the player), keyboard codes have a standard DirectInput scan
// code, and a code converts to the button index of the device kind it
// belongs to.
#pragma once

#include "common/commoncore/tvUniString.h"

#include <cstdint>

namespace Tarvel
{
// Device kinds of the input devices.
constexpr int32_t WINP_DEVICE_CLASS_KEYBOARD = 1;
constexpr int32_t WINP_DEVICE_CLASS_MOUSE = 2;
constexpr int32_t WINP_DEVICE_CLASS_CONTROLLER = 3;

enum winpEKeyCode : int32_t
{
    WINP_KEY_NONE = 0,
    // Mouse buttons (slot = code - WINP_KEY_FIRST_MOUSE).
    WINP_KEY_MOUSE_LEFT = 1,
    WINP_KEY_MOUSE_RIGHT,
    WINP_KEY_MOUSE_MIDDLE,
    WINP_KEY_MOUSE_4,
    WINP_KEY_MOUSE_5,
    WINP_KEY_MOUSE_6,
    WINP_KEY_MOUSE_7,
    WINP_KEY_MOUSE_8,
    WINP_KEY_MOUSE_WHEEL_UP,
    WINP_KEY_MOUSE_WHEEL_DOWN, // 10
    // Game-controller slots (slot = code - WINP_KEY_FIRST_PAD).
    WINP_KEY_PAD_LEFT_SHOULDER = 11,
    WINP_KEY_PAD_RIGHT_SHOULDER,
    WINP_KEY_PAD_LEFT_TRIGGER,
    WINP_KEY_PAD_RIGHT_TRIGGER,
    WINP_KEY_PAD_WEST,
    WINP_KEY_PAD_SOUTH,
    WINP_KEY_PAD_EAST,
    WINP_KEY_PAD_NORTH,
    WINP_KEY_PAD_BACK,
    WINP_KEY_PAD_START,
    WINP_KEY_PAD_LEFT_STICK,
    WINP_KEY_PAD_RIGHT_STICK,
    WINP_KEY_PAD_DPAD_UP,
    WINP_KEY_PAD_DPAD_RIGHT,
    WINP_KEY_PAD_DPAD_DOWN,
    WINP_KEY_PAD_DPAD_LEFT, // 26
    // Keyboard keys.
    WINP_KEY_A = 46,
    WINP_KEY_Z = WINP_KEY_A + 25,
    WINP_KEY_1 = 72, // 1 to 9, then 0
    WINP_KEY_0 = 81,
    WINP_KEY_ESCAPE = 82,
    WINP_KEY_F1 = 83, // F1 to F10
    WINP_KEY_F11 = 93,
    WINP_KEY_F12,
    WINP_KEY_RETURN,
    WINP_KEY_BACK,
    WINP_KEY_TAB,
    WINP_KEY_SPACE,
    WINP_KEY_MINUS,
    WINP_KEY_EQUALS,
    WINP_KEY_LBRACKET,
    WINP_KEY_RBRACKET,
    WINP_KEY_BACKSLASH,
    WINP_KEY_SEMICOLON,
    WINP_KEY_APOSTROPHE,
    WINP_KEY_COMMA,
    WINP_KEY_PERIOD,
    WINP_KEY_SLASH,
    WINP_KEY_LEFT,
    WINP_KEY_RIGHT,
    WINP_KEY_UP,
    WINP_KEY_DOWN,
    WINP_KEY_HOME,
    WINP_KEY_END,
    WINP_KEY_PRIOR,
    WINP_KEY_NEXT,
    WINP_KEY_INSERT,
    WINP_KEY_DELETE,
    WINP_KEY_NUMPAD1, // numeric pad 1 to 9, then 0
    WINP_KEY_NUMPAD0 = WINP_KEY_NUMPAD1 + 9,
    WINP_KEY_DIVIDE,
    WINP_KEY_MULTIPLY,
    WINP_KEY_SUBTRACT,
    WINP_KEY_ADD,
    WINP_KEY_NUMPADENTER,
    WINP_KEY_DECIMAL,
    WINP_KEY_LSHIFT,
    WINP_KEY_LMENU,
    WINP_KEY_LCONTROL, // 137
    WINP_KEY_COUNT,
};

constexpr int32_t WINP_KEY_FIRST_MOUSE = WINP_KEY_MOUSE_LEFT;
constexpr int32_t WINP_MOUSE_KEY_COUNT = 10;
constexpr int32_t WINP_KEY_FIRST_PAD = WINP_KEY_PAD_LEFT_SHOULDER;
constexpr int32_t WINP_PAD_KEY_COUNT = 16;
constexpr int32_t WINP_KEY_FIRST_KEYBOARD = WINP_KEY_A;
constexpr int32_t WINP_KEYBOARD_KEY_COUNT = 92;
static_assert(WINP_KEY_LCONTROL == 137 && WINP_KEY_FIRST_KEYBOARD + WINP_KEYBOARD_KEY_COUNT == WINP_KEY_COUNT);

// The code's name ("A", "ESCAPE", "NUMPAD7"...); "NULL" for a code without
// one.
const char* winpGetKeyCodeName(int32_t keyCode);
// The keyboard code of a character (letters of either case, digits, space
// and the punctuation of the United States layout's main block); 0 for none.
int32_t winpGetKeyCodeOfCharacter(char16_t character);
// The DirectInput scan code of a keyboard code on the United States layout;
// 0 for a code outside the keyboard's.
uint32_t winpGetStandardScanCode(int32_t keyCode);
// The button index of keyCode on a device of kind: the keyboard's key index
// (0 to 91), the mouse's slot (0 to 9) or the controller's (0 to 15). False
// when the code does not belong to that kind.
bool winpConvertKeyCodeToDeviceCode(int32_t keyCode, int32_t deviceKind, int32_t& deviceCode);
// The name of button deviceCode of a device of kind when no better one is
// known: the key code's name for mouse and controller slots, else "Button
// <n>" ("Key <n>" for a keyboard scan code), n counted from 1.
void winpGetGenericButtonName(int32_t deviceKind, int32_t deviceCode, CommonCore::tvUniString& name);

} // namespace Tarvel
