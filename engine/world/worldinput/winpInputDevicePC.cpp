// winpInputDevicePC.cpp
#include "engine/world/worldinput/winpInputDevicePC.h"

#include "common/commoncore/tvCrt.h"
#include "common/commoncore/tvStringUtil.h"
#include "engine/appli/FWWinDX11Window.h"
#include "engine/world/worldcore/wcoLocManager.h"
#include "platform/win32/plInputSystem.h"
#include "platform/win32/plKeyboard.h"
#include "platform/xinput/pxiXInput.h"

#include <cstring>

namespace Tarvel
{
// ---- Platform services --------------------------------------------------------------

namespace
{
// The engine's own services live for the whole process, so s_services can point at them from the
// start and fall back to them later.
winpPlatformServices s_engineServices;
winpPlatformServices* s_services = &s_engineServices;

// The handle is asked through s_get, so services put in place by s_set also decide which window
// the cursor is measured against.
Platform::plWindowHandle engineWindow()
{
    return static_cast<Platform::plWindowHandle>(winpPlatformServices::s_get()->getWindowHandle());
}
} // namespace

void* winpPlatformServices::getWindowHandle()
{
    FWWindow* window = FWWindow::getCurrent();
    return window != nullptr ? window->getWindowHandle() : nullptr;
}

bool winpPlatformServices::isWindowActive()
{
    FWWindow* window = FWWindow::getCurrent();
    return window != nullptr && window->isActive();
}

bool winpPlatformServices::getCursorPosition(float& x, float& y)
{
    // The cursor arrives in screen coordinates and is converted in place to client ones. If a call
    // fails, x and y stay untouched, which lets the caller keep its previous position.
    Platform::plWindowHandle window = engineWindow();
    Platform::plPoint point{};
    Platform::plRect client{};
    if (!Platform::plGetCursorPos(&point) || !Platform::plScreenToClient(window, &point) ||
        !Platform::plGetClientRect(window, &client))
        return false;
    x = float(point.x);
    y = float(point.y);
    // A client rectangle starts at 0, 0 and its right and bottom edges are exclusive: in a client
    // area 1280 wide, x from 0 to 1279 is inside. x and y are written even when the answer is
    // false because the cursor lies outside.
    return point.x >= 0 && point.y >= 0 && point.x < client.right && point.y < client.bottom;
}

bool winpPlatformServices::canDisplayCharacter(char16_t character)
{
    // Leaves out the control characters below 0x20 and the block from 0x7F to 0x9F.
    return character >= 0x20 && (character < 0x7F || character > 0x9F);
}

bool winpPlatformServices::getLocalisedText(const char* key, CommonCore::tvUniString& text)
{
    wcoLocManager* localisation = wcoLocManager::s_instance;
    if (localisation == nullptr)
        return false;
    // The text is copied only when the key was found and a string came back; otherwise the
    // caller's text is left as it was.
    bool found = false;
    const CommonCore::tvUniString* localised = localisation->getText(key, &found);
    if (!found || localised == nullptr)
        return false;
    text = localised->c_str();
    return true;
}

winpPlatformServices* winpPlatformServices::s_get() { return s_services; }

void winpPlatformServices::s_set(winpPlatformServices* services)
{
    // Null selects the engine's own services, which keeps s_get from answering null. The caller
    // must keep its object alive until it is replaced here.
    s_services = services != nullptr ? services : &s_engineServices;
}

// ---- DirectInput link ---------------------------------------------------------------

bool winpDirectInputLink::readState(uint32_t size, void* data)
{
    // A null device skips the read and counts as lost, and no Acquire is tried for it.
    if (m_device != nullptr && Platform::pdiSucceeded(m_device->GetDeviceState(size, data)))
        return true;
    m_lost = true;
    if (m_device != nullptr && Platform::pdiSucceeded(m_device->Acquire()))
        m_lost = false;
    // False even when Acquire has just succeeded, because data was not filled by this call; the
    // caller must not use it and reads again at its next poll.
    return false;
}

void winpDirectInputLink::reacquire()
{
    // Does nothing unless a failed read set the mark, so a device that answers is not acquired
    // again.
    if (m_lost && m_device != nullptr && Platform::pdiSucceeded(m_device->Acquire()))
        m_lost = false;
}

void winpDirectInputLink::release()
{
    // Both releaseDevice and the destructors come here. Clearing the pointer after the first
    // release keeps the single reference from being given back twice.
    if (m_device == nullptr)
        return;
    m_device->Unacquire();
    m_device->Release();
    m_device = nullptr;
}

namespace
{
// DirectInput reports a pressed button or key in the high bit of its byte; the other bits are
// ignored.
bool pressed(uint8_t value) { return (value & 0x80) != 0; }
} // namespace

// ---- Mouse --------------------------------------------------------------------------

winpMousePC::winpMousePC(const Platform::pdiGuid& instance, Platform::pdiDevice* device)
    : winpInputDevice(WINP_DEVICE_CLASS_MOUSE, WINP_MOUSE_SLOT_COUNT, WINP_MOUSE_AXIS_COUNT)
{
    m_link.m_instance = instance;
    m_link.m_device = device;
    // The session kind is read once, at construction. It selects both the motion scale and the way
    // the wheel is read in poll.
    if (Platform::plGetSystemMetrics(Platform::plSmRemoteSession) != 0)
    {
        m_remoteSession = 1;
        m_motionScale = c_remoteMotionScale;
    }
}

winpMousePC::~winpMousePC() { m_link.release(); }

void winpMousePC::poll(const winpFrameInfo& frame)
{
    if (!isEnabled() || getState() == WINP_DEVICE_STATE_DISCONNECTED)
        return;
    // Activity is cleared before the read, so a poll that fails reports none.
    setActivity(false);
    Platform::pdiMouseState2 state;
    if (!m_link.readState(sizeof(state), &state))
        return;

    const float time = frame.m_frameTime;
    // Turns the counts of this poll into a rate, so the result does not depend on the frame rate:
    // 5 counts in 0.02 s give 2.5, or 0.1 with the remote scale of 0.04. A frame time of zero
    // gives 0 instead of a division by zero.
    const float motionX = time > 0.0f ? float(state.x) * 0.01f / time * m_motionScale : 0.0f;
    const float motionY = time > 0.0f ? float(state.y) * 0.01f / time * m_motionScale : 0.0f;

    winpPlatformServices* services = winpPlatformServices::s_get();
    const bool active = services->isWindowActive();
    // Kept before m_cursorInside is refreshed, because the button test below needs the state of
    // the previous poll as well as the new one.
    const bool wasInside = m_cursorInside != 0;
    if (!active)
        m_cursorInside = 0;
    else if (m_followsCursor)
    {
        // The query starts from the present axis values, so when it fails without writing x and y,
        // the same position is set again.
        float x = getAxis(WINP_MOUSE_AXIS_X);
        float y = getAxis(WINP_MOUSE_AXIS_Y);
        m_cursorInside = services->getCursorPosition(x, y) ? 1 : 0;
        setAxis(WINP_MOUSE_AXIS_X, x);
        setAxis(WINP_MOUSE_AXIS_Y, y);
    }
    else
    {
        setAxis(WINP_MOUSE_AXIS_X, motionX);
        setAxis(WINP_MOUSE_AXIS_Y, motionY);
    }
    // The motion axes are set whatever the window or the cursor does; only the position, the
    // buttons and the wheel depend on those.
    setAxis(WINP_MOUSE_AXIS_MOTION_X, motionX);
    setAxis(WINP_MOUSE_AXIS_MOTION_Y, motionY);

    // In a remote session the wheel reads as an absolute position.
    // Its first reading is the reference, not a turn.
    int32_t wheel = state.z;
    // Successive readings of 120, 240 and 240 give turns of 0, 120 and 0. This runs before the
    // window test, so the reference keeps up while the cursor is outside and coming back does not
    // produce one large turn.
    if (m_remoteSession != 0)
    {
        wheel = m_wheelRead ? state.z - m_lastWheel : 0;
        m_lastWheel = state.z;
        m_wheelRead = true;
    }

    // When the cursor is followed, it must have been inside at the previous poll too. The poll in
    // which it enters, or in which the window becomes active, therefore takes no new presses; a
    // button still held is seen one poll later.
    const bool readButtons = active && (!m_followsCursor || (m_cursorInside != 0 && wasInside));
    if (readButtons)
    {
        for (uint32_t i = 0; i < 8; ++i)
            setButton(i, pressed(state.buttons[i]));
        // The wheel also acts as two buttons, chosen by the sign of the turn. A poll without a
        // turn sets both to false, so a notch does not stay held.
        setButton(WINP_MOUSE_WHEEL_UP, wheel > 0);
        setButton(WINP_MOUSE_WHEEL_DOWN, wheel < 0);
        setAxis(WINP_MOUSE_AXIS_WHEEL, float(wheel));
        if (wheel != 0)
            setActivity(true);
    }
    else
    {
        // Outside the window a press belongs to someone else: only releases
        // come through, so no button stays held.
        for (uint32_t i = 0; i < 8; ++i)
            if (!pressed(state.buttons[i]))
                setButton(i, false);
        setButton(WINP_MOUSE_WHEEL_UP, false);
        setButton(WINP_MOUSE_WHEEL_DOWN, false);
        setAxis(WINP_MOUSE_AXIS_WHEEL, 0.0f);
    }
    // Motion counts as activity even when the window is inactive or the cursor is outside it.
    if (state.x != 0 || state.y != 0)
        setActivity(true);
}

// ---- Keyboard -----------------------------------------------------------------------

namespace
{
// The virtual key of each keyboard key code on the United States layout: the
// start of the layout's table, which keeps it for keys without a character.
constexpr uint8_t c_standardVirtualKeys[WINP_KEYBOARD_KEY_COUNT] = {
    'A',
    'B',
    'C',
    'D',
    'E',
    'F',
    'G',
    'H',
    'I',
    'J',
    'K',
    'L',
    'M',
    'N',
    'O',
    'P',
    'Q',
    'R',
    'S',
    'T',
    'U',
    'V',
    'W',
    'X',
    'Y',
    'Z',
    '1',
    '2',
    '3',
    '4',
    '5',
    '6',
    '7',
    '8',
    '9',
    '0',
    Platform::plVkEscape,
    Platform::plVkF1,
    Platform::plVkF1 + 1,
    Platform::plVkF1 + 2,
    Platform::plVkF1 + 3,
    Platform::plVkF1 + 4,
    Platform::plVkF1 + 5,
    Platform::plVkF1 + 6,
    Platform::plVkF1 + 7,
    Platform::plVkF1 + 8,
    Platform::plVkF1 + 9,
    Platform::plVkF1 + 10,
    Platform::plVkF1 + 11,
    Platform::plVkReturn,
    Platform::plVkBack,
    Platform::plVkTab,
    Platform::plVkSpace,
    Platform::plVkOemMinus,
    Platform::plVkOemPlus,
    Platform::plVkOem4,
    Platform::plVkOem6,
    Platform::plVkOem5,
    Platform::plVkOem1,
    Platform::plVkOem7,
    Platform::plVkOemComma,
    Platform::plVkOemPeriod,
    Platform::plVkOem2,
    Platform::plVkLeft,
    Platform::plVkRight,
    Platform::plVkUp,
    Platform::plVkDown,
    Platform::plVkHome,
    Platform::plVkEnd,
    Platform::plVkPrior,
    Platform::plVkNext,
    Platform::plVkInsert,
    Platform::plVkDelete,
    Platform::plVkNumpad0 + 1,
    Platform::plVkNumpad0 + 2,
    Platform::plVkNumpad0 + 3,
    Platform::plVkNumpad0 + 4,
    Platform::plVkNumpad0 + 5,
    Platform::plVkNumpad0 + 6,
    Platform::plVkNumpad0 + 7,
    Platform::plVkNumpad0 + 8,
    Platform::plVkNumpad0 + 9,
    Platform::plVkNumpad0,
    Platform::plVkDivide,
    Platform::plVkMultiply,
    Platform::plVkSubtract,
    Platform::plVkAdd,
    Platform::plVkReturn,
    Platform::plVkDecimal,
    Platform::plVkShift,
    Platform::plVkAlt,
    Platform::plVkControl,
};

// The letters and digits whose key codes stand for their own virtual key.
constexpr char c_ownVirtualKeys[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ1234567890";

// The three tables are shared by all keyboard devices. The first two hold key codes, with 0 for no
// key; the third is indexed by the key code less WINP_KEY_FIRST_KEYBOARD.
int32_t s_scanToKey[256] = {};
int32_t s_virtualKeyToKey[256] = {};
uint32_t s_keyToVirtualKey[WINP_KEYBOARD_KEY_COUNT] = {};
bool s_tablesBuilt = false;

// The tables of the current layout, built at the first need when no manager
// built them yet.
void ensureTables()
{
    if (!s_tablesBuilt)
        winpKeyboardPC::buildKeyboardLayoutTables();
}

bool isWhiteSpace(char16_t character)
{
    // Besides the space and the controls from tab to carriage return, this covers the no-break
    // spaces and the ideographic space. A key name made of one of them would look empty, so
    // getKeyName uses the key's own name instead.
    return character == u' ' || (character >= 0x09 && character <= 0x0D) || character == 0xA0 || character == 0x2007 ||
           character == 0x202F || character == 0x3000;
}

} // namespace

winpKeyboardPC::winpKeyboardPC(const Platform::pdiGuid& instance, Platform::pdiDevice* device)
{
    m_link.m_instance = instance;
    m_link.m_device = device;
}

winpKeyboardPC::~winpKeyboardPC() { m_link.release(); }

void winpKeyboardPC::poll(const winpFrameInfo&)
{
    // Returning here also leaves the pending characters where they are, so they wait for the next
    // poll that gets through.
    if (!isEnabled() || getState() == WINP_DEVICE_STATE_DISCONNECTED)
        return;
    setActivity(false);
    uint8_t keys[Platform::pdiKeyboardStateSize];
    // When the read fails, the key slots are not written in this poll; the typed text below is
    // still handed on.
    if (m_link.readState(sizeof(keys), keys))
        for (uint32_t i = 0; i < Platform::pdiKeyboardStateSize; ++i)
            setButton(i, pressed(keys[i]));
    // Typed text comes from the window's messages, not from the device: it
    // reaches the frame even while the device is lost.
    for (uint32_t i = 0; i < m_pendingCount; ++i)
        queueCharacter(m_pending[i]);
    // Emptied only after the characters are queued, so each one is delivered once.
    m_pendingCount = 0;
}

void winpKeyboardPC::pushTypedCharacter(char16_t character)
{
    // When 32 characters already wait, further ones are dropped and the earliest are kept.
    if (m_pendingCount < c_pendingSize)
        m_pending[m_pendingCount++] = character;
}

// The names and the tables both depend on the layout, so they are refreshed together. The tables
// are static, so one call serves all keyboards.
void winpKeyboardPC::refreshKeyNames()
{
    winpKeyboardDevice::refreshKeyNames();
    buildKeyboardLayoutTables();
}

// Works in two passes: first the tables are filled for the standard layout, then the current
// layout overrides what its characters decide. Keys without a character keep their standard entry.
void winpKeyboardPC::buildKeyboardLayoutTables()
{
    std::memset(s_scanToKey, 0, sizeof(s_scanToKey));
    std::memset(s_virtualKeyToKey, 0, sizeof(s_virtualKeyToKey));
    for (int32_t i = 0; i < WINP_KEYBOARD_KEY_COUNT; ++i)
    {
        // The mask keeps the index within the 256 entries. If two keys share the low byte of their
        // scan code, the later one stays in the table.
        s_scanToKey[winpGetStandardScanCode(WINP_KEY_FIRST_KEYBOARD + i) & 0xFFu] = WINP_KEY_FIRST_KEYBOARD + i;
        s_keyToVirtualKey[i] = c_standardVirtualKeys[i];
    }
    s_tablesBuilt = true;
    const Platform::plKeyboardLayout layout = Platform::plGetKeyboardLayout(0);
    for (uint32_t virtualKey = 0; virtualKey < 256; ++virtualKey)
    {
        // The low word of the answer holds the unshifted character. Windows flags a dead key in
        // the top bit, which the mask removes, so a dead key is looked up by its character too.
        const char16_t character =
            char16_t(Platform::plMapVirtualKeyEx(virtualKey, Platform::plMapvkVkToChar, layout) & 0xFFFFu);
        const int32_t keyCode = character != 0 ? winpGetKeyCodeOfCharacter(character) : WINP_KEY_NONE;
        if (keyCode != WINP_KEY_NONE)
        {
            const int32_t index = keyCode - WINP_KEY_FIRST_KEYBOARD;
            s_virtualKeyToKey[virtualKey] = keyCode;
            // The first 36 keys, A to Z and then 1 to 0, take their own letter or digit: index 0
            // gives 'A' and index 26 gives '1'. Another virtual key with the same character thus
            // cannot displace them. For the other keys the last matching virtual key stays; the
            // minus 1 leaves out the string's terminator.
            s_keyToVirtualKey[index] =
                index < int32_t(sizeof(c_ownVirtualKeys) - 1) ? uint32_t(c_ownVirtualKeys[index]) : virtualKey;
            continue;
        }
        // A virtual key without a mapped character is searched in the table as it stands now, and
        // the first match wins. plVkReturn is listed twice, so if it gets this far it answers the
        // earlier entry.
        for (int32_t i = 0; i < WINP_KEYBOARD_KEY_COUNT; ++i)
            if (s_keyToVirtualKey[i] == virtualKey)
            {
                s_virtualKeyToKey[virtualKey] = WINP_KEY_FIRST_KEYBOARD + i;
                break;
            }
    }
}

int32_t winpKeyboardPC::s_getKeyCodeOfScanCode(uint32_t scanCode)
{
    // These getters are static and can be called before any layout was loaded, so each one builds
    // the tables if needed before it reads them.
    ensureTables();
    return scanCode < 256 ? s_scanToKey[scanCode] : 0;
}

int32_t winpKeyboardPC::s_getKeyCodeOfVirtualKey(uint32_t virtualKey)
{
    ensureTables();
    return virtualKey < 256 ? s_virtualKeyToKey[virtualKey] : 0;
}

uint32_t winpKeyboardPC::s_getVirtualKeyOfKeyCode(int32_t keyCode)
{
    ensureTables();
    const int32_t index = keyCode - WINP_KEY_FIRST_KEYBOARD;
    // The subtraction can give a negative index for codes below the keyboard's range, so both ends
    // are tested.
    return index >= 0 && index < WINP_KEYBOARD_KEY_COUNT ? s_keyToVirtualKey[index] : 0;
}

// Tries the sources in order: the French digit, the character the key types, the localised key
// name, the plain key name, and a generic name for a code without a key. For keyboard codes from 0
// to 255 it answers true.
bool winpKeyboardPC::getKeyName(int32_t code, CommonCore::tvUniString& text, int32_t kind)
{
    if (kind != WINP_DEVICE_CLASS_KEYBOARD || code < 0 || code > 255)
        return winpInputDevice::getKeyName(code, text, kind);
    const uint32_t scanCode = uint32_t(code);
    const Platform::plKeyboardLayout layout = Platform::plGetKeyboardLayout(0);

    // The French digit row types symbols unshifted; players know its keys
    // by their digits.
    if (Platform::plPrimaryLanguage(layout) == Platform::plLangFrench && scanCode >= 2 && scanCode <= 11)
    {
        // Scan codes 2 to 10 give '1' to '9', and 11 gives '0', as the zero key follows the nine
        // in the row.
        const char digit[2] = {char(scanCode == 11 ? '0' : '0' + (scanCode - 1)), '\0'};
        CommonCore::tvStringUtil::stringToUni(digit, text);
        return true;
    }

    const uint32_t virtualKey = Platform::plMapVirtualKeyEx(scanCode, Platform::plMapvkVscToVk, layout);
    // An all-up key state makes the translation answer the unshifted character, whatever the
    // player holds at the moment.
    const uint8_t noKeys[256] = {};
    char16_t characters[4] = {};
    // The second call settles a dead key: it answers the dead character
    // twice where the first left it pending.
    Platform::plToUnicodeEx(virtualKey, scanCode, noKeys, characters, 4, 0, layout);
    const int32_t count = Platform::plToUnicodeEx(virtualKey, scanCode, noKeys, characters, 4, 0, layout);
    char16_t character = 0;
    // One character is the plain case; -1 or the same character twice means a dead key, which is
    // named by its accent. Two different characters, or none, leave 0 and lead to the key name
    // below.
    if (count == 1 || count == -1 || (count == 2 && characters[0] == characters[1]))
        character = characters[0];

    // The signs of the numeric pad type the same characters as keys of the main block, so they are
    // named as keys to tell them apart.
    const bool numericPadSign =
        virtualKey == Platform::plVkMultiply || virtualKey == Platform::plVkSubtract || virtualKey == Platform::plVkAdd;
    winpPlatformServices* services = winpPlatformServices::s_get();
    if (character != 0 && !numericPadSign && services->canDisplayCharacter(character) && !isWhiteSpace(character))
    {
        const char16_t name[2] = {character, 0};
        text = name;
        return true;
    }

    // Reached by keys without a usable character, such as the space bar or the function keys.
    const char* name = winpGetKeyCodeName(s_getKeyCodeOfScanCode(scanCode));
    if (std::strcmp(name, "NULL") == 0)
    {
        winpGetGenericButtonName(WINP_DEVICE_CLASS_KEYBOARD, code, text);
        return true;
    }
    char key[64];
    // The key name is put behind a fixed prefix to form the text key. Without a localised text,
    // the name itself is shown.
    CommonCore::tvSnprintf(key, sizeof(key), "#INPUT_%s", name);
    if (!services->getLocalisedText(key, text))
        CommonCore::tvStringUtil::stringToUni(name, text);
    return true;
}

bool winpKeyboardPC::getScanCode(int32_t keyCode, int32_t& code, int32_t kind, bool standardLayout)
{
    if (kind != WINP_DEVICE_CLASS_KEYBOARD)
        return winpInputDevice::getScanCode(keyCode, code, kind, standardLayout);
    int32_t index = 0;
    // The call serves as a test that keyCode belongs to the keyboard; the index it gives is not
    // used. On false, code is left unchanged.
    if (!winpConvertKeyCodeToDeviceCode(keyCode, WINP_DEVICE_CLASS_KEYBOARD, index))
        return false;
    // The standard scan code is the key's place on the fixed layout. The other branch asks the
    // current layout where the key's virtual key lies, so the answer can change with the layout.
    if (standardLayout)
        code = int32_t(winpGetStandardScanCode(keyCode));
    else
        code = int32_t(Platform::plMapVirtualKeyEx(s_getVirtualKeyOfKeyCode(keyCode), Platform::plMapvkVkToVsc,
                                                   Platform::plGetKeyboardLayout(0)));
    return true;
}

// ---- Game controller ----------------------------------------------------------------

const int8_t winpControllerPC::c_buttonTables[WINP_CONTROLLER_TYPE_COUNT][WINP_PAD_SLOT_COUNT] = {
    {6, 7, 4, 5, 3, 2, 1, 0, 8, 9, 10, 11, 12, 13, 14, 15},    // generic
    {4, 5, -1, -1, 2, 0, 1, 3, 6, 7, 8, 9, -1, -1, -1, -1},    // Xbox 360
    {4, 5, -1, -1, 2, 0, 1, 3, 6, 7, 8, 9, -1, -1, -1, -1},    // Xbox One
    {10, 11, 8, 9, 15, 14, 13, 12, 0, 3, 1, 2, 4, 5, 6, 7},    // PlayStation 3
    {4, 5, -1, -1, 0, 1, 2, 3, 13, 9, 10, 11, -1, -1, -1, -1}, // PlayStation 4
};

namespace
{
// An axis move larger than this counts as the player using the pad.
constexpr float c_axisActivity = 0.25f;
// Axes run from -65536 to 65536, so dividing by this gives -1 to 1.
constexpr float c_range = float(WINP_PC_AXIS_RANGE);

// The d-pad directions (up, right, down, left) of a point-of-view value in
// hundredths of degrees; anything but the eight directions is centred.
void dpadOfPov(uint32_t pov, bool directions[4])
{
    // All four are cleared first, so a centred hat, which matches no case, leaves none set.
    // Diagonals set two: 4500 is up and right.
    directions[0] = directions[1] = directions[2] = directions[3] = false;
    switch (pov)
    {
    case 0:
        directions[0] = true;
        break;
    case 4500:
        directions[0] = directions[1] = true;
        break;
    case 9000:
        directions[1] = true;
        break;
    case 13500:
        directions[1] = directions[2] = true;
        break;
    case 18000:
        directions[2] = true;
        break;
    case 22500:
        directions[2] = directions[3] = true;
        break;
    case 27000:
        directions[3] = true;
        break;
    case 31500:
        directions[3] = directions[0] = true;
        break;
    default:
        break;
    }
}
} // namespace

// A type out of range becomes the generic one before anything uses it, as pollDirectInput indexes
// c_buttonTables with it unchecked. The body loads the calibration last, because that depends on
// the type.
winpControllerPC::winpControllerPC(const Platform::pdiGuid& instance, Platform::pdiDevice* device, bool xinput,
                                   uint32_t xinputUser, int32_t controllerType)
    : winpInputDevice(WINP_DEVICE_CLASS_CONTROLLER, WINP_PAD_SLOT_COUNT, WINP_PAD_AXIS_COUNT), m_xinput(xinput ? 1 : 0),
      m_controllerType(controllerType >= 0 && controllerType < WINP_CONTROLLER_TYPE_COUNT ? controllerType
                                                                                          : WINP_CONTROLLER_GENERIC),
      m_xinputUser(xinputUser)
{
    m_link.m_instance = instance;
    m_link.m_device = device;
    resetCalibration();
}

winpControllerPC::~winpControllerPC() { m_link.release(); }

void winpControllerPC::poll(const winpFrameInfo&)
{
    if (!isEnabled() || getState() == WINP_DEVICE_STATE_DISCONNECTED)
        return;
    setActivity(false);
    if (m_xinput != 0)
        pollXInput();
    else
        pollDirectInput();
    for (uint32_t i = 0; i < WINP_PAD_AXIS_COUNT; ++i)
    {
        const float value = getAxis(i);
        // Compared with the value of the previous poll, after calibration and for the triggers
        // too. A jump from 0 to 0.3 counts as use, while a slow push of 0.2 per poll does not, so
        // drift does not look like a player.
        const float moved = value - m_previousAxes[i];
        if (moved > c_axisActivity || moved < -c_axisActivity)
            setActivity(true);
        m_previousAxes[i] = value;
    }
}

void winpControllerPC::pollXInput()
{
    Platform::pxiState state;
    // XInput has nothing to acquire: a failed call only sets the mark and leaves the slots
    // unwritten, and the next call that succeeds clears it.
    if (Platform::pxiXInputGetState(m_xinputUser, &state) != Platform::pxiErrorSuccess)
    {
        m_link.m_lost = true;
        return;
    }
    m_link.m_lost = false;
    const Platform::pxiGamepad& pad = state.gamepad;
    struct Mapping
    {
        uint16_t bit;
        uint32_t slot;
    };
    // The triggers are not in this list, because XInput reports them as analogue values; their
    // slots are derived below.
    static const Mapping c_buttons[] = {
        {Platform::pxiGamepadA, WINP_PAD_SOUTH},
        {Platform::pxiGamepadB, WINP_PAD_EAST},
        {Platform::pxiGamepadX, WINP_PAD_WEST},
        {Platform::pxiGamepadY, WINP_PAD_NORTH},
        {Platform::pxiGamepadLeftShoulder, WINP_PAD_LEFT_SHOULDER},
        {Platform::pxiGamepadRightShoulder, WINP_PAD_RIGHT_SHOULDER},
        {Platform::pxiGamepadBack, WINP_PAD_BACK},
        {Platform::pxiGamepadStart, WINP_PAD_START},
        {Platform::pxiGamepadLeftThumb, WINP_PAD_LEFT_STICK},
        {Platform::pxiGamepadRightThumb, WINP_PAD_RIGHT_STICK},
        {Platform::pxiGamepadDpadUp, WINP_PAD_DPAD_UP},
        {Platform::pxiGamepadDpadRight, WINP_PAD_DPAD_RIGHT},
        {Platform::pxiGamepadDpadDown, WINP_PAD_DPAD_DOWN},
        {Platform::pxiGamepadDpadLeft, WINP_PAD_DPAD_LEFT},
    };
    for (const Mapping& mapping : c_buttons)
        setButton(mapping.slot, (pad.buttons & mapping.bit) != 0);
    const float left = float(pad.leftTrigger) / 255.0f;
    const float right = float(pad.rightTrigger) / 255.0f;
    setAxis(WINP_PAD_AXIS_LEFT_TRIGGER, left);
    setAxis(WINP_PAD_AXIS_RIGHT_TRIGGER, right);
    // Half travel counts as a press: a raw value of 128 gives about 0.502 and presses, 127 gives
    // about 0.498 and does not.
    setButton(WINP_PAD_LEFT_TRIGGER, left >= 0.5f);
    setButton(WINP_PAD_RIGHT_TRIGGER, right >= 0.5f);
    // Dividing by 32768 maps the lowest raw value to exactly -1 and the highest, 32767, to just
    // under 1. XInput's Y already grows upwards, so it is not negated.
    setAxis(WINP_PAD_AXIS_LEFT_X, float(pad.thumbLX) / 32768.0f);
    setAxis(WINP_PAD_AXIS_LEFT_Y, float(pad.thumbLY) / 32768.0f);
    setAxis(WINP_PAD_AXIS_RIGHT_X, float(pad.thumbRX) / 32768.0f);
    setAxis(WINP_PAD_AXIS_RIGHT_Y, float(pad.thumbRY) / 32768.0f);
    // Has to follow the four stick axes, since it reads them back and overwrites them; a second
    // call in the same poll would shape them twice.
    applyCalibration();
}

void winpControllerPC::pollDirectInput()
{
    Platform::pdiJoyState2 state;
    if (!m_link.readState(sizeof(state), &state))
        return;
    const int8_t* table = c_buttonTables[m_controllerType];
    // A slot with -1 has no button on this type and is skipped here; the triggers and the d-pad
    // fill such slots further down.
    for (uint32_t slot = 0; slot < WINP_PAD_SLOT_COUNT; ++slot)
        if (table[slot] >= 0)
            setButton(slot, pressed(state.buttons[table[slot]]));

    setAxis(WINP_PAD_AXIS_LEFT_X, float(state.x) / c_range);
    // DirectInput's Y grows downwards, so the sign is turned to match the XInput path, where up is
    // positive.
    setAxis(WINP_PAD_AXIS_LEFT_Y, -float(state.y) / c_range);
    float rightX = 0.0f;
    float rightY = 0.0f;
    float leftTrigger = 0.0f;
    float rightTrigger = 0.0f;
    switch (m_controllerType)
    {
    case WINP_CONTROLLER_XBOX360:
    case WINP_CONTROLLER_XBOXONE:
    {
        rightX = float(state.rx) / c_range;
        rightY = float(state.ry) / c_range;
        // Both triggers share Z: the left one pushes it up, the right one down.
        const float z = float(state.z) / c_range;
        // The half of the axis decides the trigger: z of 0.5 gives left 0.5 and right 0. As they
        // share one axis, equal pulls on both cancel out and read as none.
        leftTrigger = z > 0.0f ? z : 0.0f;
        rightTrigger = z < 0.0f ? -z : 0.0f;
        break;
    }
    case WINP_CONTROLLER_PS4:
        rightX = float(state.z) / c_range;
        rightY = -float(state.rz) / c_range;
        // The triggers rest at the bottom of their axis.
        leftTrigger = state.rx >= -(WINP_PC_AXIS_RANGE - 1) ? (float(state.rx) + c_range) / 2.0f / c_range : 0.0f;
        // Moves the range from -65536..65536 to 0..1: a raw 0 gives 0.5 and 32768 gives 0.75. The
        // lowest value gives 0.
        rightTrigger = state.ry >= -(WINP_PC_AXIS_RANGE - 1) ? (float(state.ry) + c_range) / 2.0f / c_range : 0.0f;
        break;
    default: // generic and PlayStation 3: the triggers are buttons
        rightX = float(state.rz) / c_range;
        rightY = -float(state.z) / c_range;
        // Reads the slot that the button loop above has just set, so that loop must run first.
        leftTrigger = isButtonDown(WINP_PAD_LEFT_TRIGGER) ? 1.0f : 0.0f;
        rightTrigger = isButtonDown(WINP_PAD_RIGHT_TRIGGER) ? 1.0f : 0.0f;
        break;
    }
    setAxis(WINP_PAD_AXIS_RIGHT_X, rightX);
    setAxis(WINP_PAD_AXIS_RIGHT_Y, rightY);
    setAxis(WINP_PAD_AXIS_LEFT_TRIGGER, leftTrigger);
    setAxis(WINP_PAD_AXIS_RIGHT_TRIGGER, rightTrigger);
    // An analogue pull beyond half presses the slot. It is cleared here only for types without a
    // trigger button in the table; for the others the loop above has already set it. Unlike on the
    // XInput path, exactly 0.5 does not press.
    if (leftTrigger > 0.5f)
        setButton(WINP_PAD_LEFT_TRIGGER, true);
    else if (table[WINP_PAD_LEFT_TRIGGER] < 0)
        setButton(WINP_PAD_LEFT_TRIGGER, false);
    if (rightTrigger > 0.5f)
        setButton(WINP_PAD_RIGHT_TRIGGER, true);
    else if (table[WINP_PAD_RIGHT_TRIGGER] < 0)
        setButton(WINP_PAD_RIGHT_TRIGGER, false);

    // These types have -1 in their d-pad slots and report it through the first hat. The generic
    // pad and the PlayStation 3 one have d-pad buttons in the table, which this must not
    // overwrite.
    if (m_controllerType == WINP_CONTROLLER_XBOX360 || m_controllerType == WINP_CONTROLLER_XBOXONE ||
        m_controllerType == WINP_CONTROLLER_PS4)
    {
        bool directions[4];
        dpadOfPov(state.pov[0], directions);
        setButton(WINP_PAD_DPAD_UP, directions[0]);
        setButton(WINP_PAD_DPAD_RIGHT, directions[1]);
        setButton(WINP_PAD_DPAD_DOWN, directions[2]);
        setButton(WINP_PAD_DPAD_LEFT, directions[3]);
    }
    applyCalibration();
}

void winpControllerPC::applyCalibration()
{
    if (!m_hasCalibration)
        return;
    // Uses the same number for a calibration axis and a pad axis, so the first four entries of
    // both enums must keep the same order; the triggers come after them and stay raw. With the
    // Xbox left stick's 0.24 and 0.95, a reading of 0.6 becomes 0.36 / 0.71, about 0.51.
    for (uint32_t axis = 0; axis < WINP_CALIBRATION_AXIS_COUNT; ++axis)
        setAxis(axis, winpInputCalibration::s_shape(getAxis(axis), m_calibration.m_deadZones[axis][0],
                                                    m_calibration.m_deadZones[axis][1]));
}

// An XInput pad only gets a vibration command here and keeps its device object until the
// destructor releases it; other pads give the object up at once.
void winpControllerPC::releaseDevice()
{
    if (m_xinput != 0)
    {
        Platform::pxiVibration stop;
        Platform::pxiXInputSetState(m_xinputUser, &stop);
        return;
    }
    m_link.release();
}

void winpControllerPC::reacquire()
{
    // An XInput pad is not read through its DirectInput device, so there is nothing to acquire;
    // its lost mark is cleared by pollXInput.
    if (m_xinput == 0)
        m_link.reacquire();
}

void winpControllerPC::setVibration(float left, float right)
{
    if (m_xinput == 0)
        return;
    if (m_hasCalibration)
    {
        // The factors are applied before the limits below, so a factor above 1 cannot push a motor
        // past full strength.
        left *= m_calibration.m_leftVibration;
        right *= m_calibration.m_rightVibration;
    }
    // The limits keep the products below within 16 bits; a value outside that range would have no
    // defined conversion to uint16_t.
    left = left < 0.0f ? 0.0f : (left > 1.0f ? 1.0f : left);
    right = right < 0.0f ? 0.0f : (right > 1.0f ? 1.0f : right);
    // The left motor is the heavy one: three quarters of its strength match
    // the feel of the right one.
    Platform::pxiVibration vibration;
    // Full strength gives 49151 on the left motor and 65535 on the right one.
    vibration.leftMotorSpeed = uint16_t(left * 0.75f * 65535.0f);
    vibration.rightMotorSpeed = uint16_t(right * 65535.0f);
    Platform::pxiXInputSetState(m_xinputUser, &vibration);
}

void winpControllerPC::resetCalibration()
{
    // Takes a copy of the type's record, so the device's calibration is separate from the shared
    // constants. This also brings the calibration back after clearCalibration.
    m_calibration = winpInputCalibration::s_forType(m_controllerType);
    m_hasCalibration = true;
}

} // namespace Tarvel
