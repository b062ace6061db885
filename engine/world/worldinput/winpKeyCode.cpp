// winpKeyCode.cpp
#include "engine/world/worldinput/winpKeyCode.h"

#include "common/commoncore/tvCrt.h"
#include "common/commoncore/tvStringUtil.h"

namespace Tarvel
{
namespace
{
// Indexed by key code minus WINP_KEY_FIRST_MOUSE, which is also the mouse device code: code 8 is
// MOUSE_WHEELUP. Reordering the names would change what existing codes mean.
const char* const c_mouseNames[WINP_MOUSE_KEY_COUNT] = {
    "MOUSE_LEFT", "MOUSE_RIGHT", "MOUSE_MIDDLE", "MOUSE_4",       "MOUSE_5",
    "MOUSE_6",    "MOUSE_7",     "MOUSE_8",      "MOUSE_WHEELUP", "MOUSE_WHEELDOWN",
};

// Same scheme as the mouse names, counted from WINP_KEY_FIRST_PAD: code 5 is PAD_SOUTH.
const char* const c_padNames[WINP_PAD_KEY_COUNT] = {
    "PAD_LB",   "PAD_RB",    "PAD_LT", "PAD_RT", "PAD_WEST",    "PAD_SOUTH",      "PAD_EAST",      "PAD_NORTH",
    "PAD_BACK", "PAD_START", "PAD_LS", "PAD_RS", "PAD_DPAD_UP", "PAD_DPAD_RIGHT", "PAD_DPAD_DOWN", "PAD_DPAD_LEFT",
};

struct winpKeyboardKey
{
    const char* name;
    // Keys of the extended set carry their base code plus 128. RIGHT is 77 + 128 = 205 while
    // NUMPAD6 is 77, and NUMPADENTER is 28 + 128 = 156 beside RETURN at 28.
    uint8_t scanCode; // United States layout, DirectInput numbering
    // Letters are stored in upper case; 0 marks a key that cannot be found by character. The
    // numpad keys have 0, so the character 1 leads to the key in the digit row.
    char16_t character;
};

// The position of a row is its key code less WINP_KEY_FIRST_KEYBOARD: A is 0, Z is 25 and the
// digit 1 is 26. Rows must keep their places, or key codes held elsewhere would name other keys.
const winpKeyboardKey c_keyboardKeys[WINP_KEYBOARD_KEY_COUNT] = {
    {"A", 30, u'A'},         {"B", 48, u'B'},
    {"C", 46, u'C'},         {"D", 32, u'D'},
    {"E", 18, u'E'},         {"F", 33, u'F'},
    {"G", 34, u'G'},         {"H", 35, u'H'},
    {"I", 23, u'I'},         {"J", 36, u'J'},
    {"K", 37, u'K'},         {"L", 38, u'L'},
    {"M", 50, u'M'},         {"N", 49, u'N'},
    {"O", 24, u'O'},         {"P", 25, u'P'},
    {"Q", 16, u'Q'},         {"R", 19, u'R'},
    {"S", 31, u'S'},         {"T", 20, u'T'},
    {"U", 22, u'U'},         {"V", 47, u'V'},
    {"W", 17, u'W'},         {"X", 45, u'X'},
    {"Y", 21, u'Y'},         {"Z", 44, u'Z'},
    {"1", 2, u'1'},          {"2", 3, u'2'},
    {"3", 4, u'3'},          {"4", 5, u'4'},
    {"5", 6, u'5'},          {"6", 7, u'6'},
    {"7", 8, u'7'},          {"8", 9, u'8'},
    {"9", 10, u'9'},         {"0", 11, u'0'},
    {"ESCAPE", 1, 0},        {"F1", 59, 0},
    {"F2", 60, 0},           {"F3", 61, 0},
    {"F4", 62, 0},           {"F5", 63, 0},
    {"F6", 64, 0},           {"F7", 65, 0},
    {"F8", 66, 0},           {"F9", 67, 0},
    {"F10", 68, 0},          {"F11", 87, 0},
    {"F12", 88, 0},          {"RETURN", 28, 0},
    {"BACK", 14, 0},         {"TAB", 15, 0},
    {"SPACE", 57, u' '},     {"MINUS", 12, u'-'},
    {"EQUALS", 13, u'='},    {"LBRACKET", 26, u'['},
    {"RBRACKET", 27, u']'},  {"BACKSLASH", 43, u'\\'},
    {"SEMICOLON", 39, u';'}, {"APOSTROPHE", 40, u'\''},
    {"COMMA", 51, u','},     {"PERIOD", 52, u'.'},
    {"SLASH", 53, u'/'},     {"LEFT", 203, 0},
    {"RIGHT", 205, 0},       {"UP", 200, 0},
    {"DOWN", 208, 0},        {"HOME", 199, 0},
    {"END", 207, 0},         {"PRIOR", 201, 0},
    {"NEXT", 209, 0},        {"INSERT", 210, 0},
    {"DELETE", 211, 0},      {"NUMPAD1", 79, 0},
    {"NUMPAD2", 80, 0},      {"NUMPAD3", 81, 0},
    {"NUMPAD4", 75, 0},      {"NUMPAD5", 76, 0},
    {"NUMPAD6", 77, 0},      {"NUMPAD7", 71, 0},
    {"NUMPAD8", 72, 0},      {"NUMPAD9", 73, 0},
    {"NUMPAD0", 82, 0},      {"DIVIDE", 181, 0},
    {"MULTIPLY", 55, 0},     {"SUBTRACT", 74, 0},
    {"ADD", 78, 0},          {"NUMPADENTER", 156, 0},
    {"DECIMAL", 83, 0},      {"LSHIFT", 42, 0},
    {"LMENU", 56, 0},        {"LCONTROL", 29, 0},
};

// The upper end is excluded: with first 10 and count 3, the codes 10 to 12 pass and 13 does not.
// The table lookups below rely on this to stay within bounds.
bool inRange(int32_t code, int32_t first, int32_t count) { return code >= first && code < first + count; }
} // namespace

const char* winpGetKeyCodeName(int32_t keyCode)
{
    if (inRange(keyCode, WINP_KEY_FIRST_MOUSE, WINP_MOUSE_KEY_COUNT))
        return c_mouseNames[keyCode - WINP_KEY_FIRST_MOUSE];
    if (inRange(keyCode, WINP_KEY_FIRST_PAD, WINP_PAD_KEY_COUNT))
        return c_padNames[keyCode - WINP_KEY_FIRST_PAD];
    if (inRange(keyCode, WINP_KEY_FIRST_KEYBOARD, WINP_KEYBOARD_KEY_COUNT))
        return c_keyboardKeys[keyCode - WINP_KEY_FIRST_KEYBOARD].name;
    // An unknown code gets the text NULL, not a null pointer, so callers can print the result
    // without a check.
    return "NULL";
}

int32_t winpGetKeyCodeOfCharacter(char16_t character)
{
    // Folds a to z only, to match the table: b becomes B, found at row 1. Accented letters are
    // left as they are and find no key.
    if (character >= u'a' && character <= u'z')
        character = char16_t(character - u'a' + u'A');
    // Without this test, 0 would match the first row that has no character, which is ESCAPE.
    if (character == 0)
        return WINP_KEY_NONE;
    for (int32_t i = 0; i < WINP_KEYBOARD_KEY_COUNT; ++i)
        if (c_keyboardKeys[i].character == character)
            return WINP_KEY_FIRST_KEYBOARD + i;
    return WINP_KEY_NONE;
}

uint32_t winpGetStandardScanCode(int32_t keyCode)
{
    // 0 serves as the answer for mouse, pad and unknown codes; no row of the table uses it as a
    // scan code.
    if (!inRange(keyCode, WINP_KEY_FIRST_KEYBOARD, WINP_KEYBOARD_KEY_COUNT))
        return 0;
    return c_keyboardKeys[keyCode - WINP_KEY_FIRST_KEYBOARD].scanCode;
}

bool winpConvertKeyCodeToDeviceCode(int32_t keyCode, int32_t deviceKind, int32_t& deviceCode)
{
    // Each kind owns one block of key codes, and the device code is the offset into it. A code
    // from another kind's block is refused, and deviceCode then keeps the caller's value.
    int32_t first = 0;
    int32_t count = 0;
    switch (deviceKind)
    {
    case WINP_DEVICE_CLASS_KEYBOARD:
        first = WINP_KEY_FIRST_KEYBOARD;
        count = WINP_KEYBOARD_KEY_COUNT;
        break;
    case WINP_DEVICE_CLASS_MOUSE:
        first = WINP_KEY_FIRST_MOUSE;
        count = WINP_MOUSE_KEY_COUNT;
        break;
    case WINP_DEVICE_CLASS_CONTROLLER:
        first = WINP_KEY_FIRST_PAD;
        count = WINP_PAD_KEY_COUNT;
        break;
    default:
        return false;
    }
    if (!inRange(keyCode, first, count))
        return false;
    deviceCode = keyCode - first;
    return true;
}

void winpGetGenericButtonName(int32_t deviceKind, int32_t deviceCode, CommonCore::tvUniString& name)
{
    // Keyboard codes are left out on purpose: they count as unknown here and get a numbered name.
    const char* known = nullptr;
    if (deviceKind == WINP_DEVICE_CLASS_MOUSE && inRange(deviceCode, 0, WINP_MOUSE_KEY_COUNT))
        known = c_mouseNames[deviceCode];
    else if (deviceKind == WINP_DEVICE_CLASS_CONTROLLER && inRange(deviceCode, 0, WINP_PAD_KEY_COUNT))
        known = c_padNames[deviceCode];
    // Large enough for every case: the longest table name has 15 characters, and Button with a
    // full negative number has 18.
    char text[32];
    if (known != nullptr)
        CommonCore::tvSnprintf(text, sizeof(text), "%s", known);
    else
        CommonCore::tvSnprintf(text, sizeof(text), "%s %d", deviceKind == WINP_DEVICE_CLASS_KEYBOARD ? "Key" : "Button",
                               deviceCode + 1);
    // The number shown starts at 1, so keyboard code 30 reads Key 31.
    CommonCore::tvStringUtil::stringToUni(text, name);
}

} // namespace Tarvel
