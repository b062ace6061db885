// plKeyboard.h
// Keyboard layouts of the Win32 stand-in: the United States layout and the
// French (AZERTY) one, with the scan-code, virtual-key and character tables
// that MapVirtualKeyEx and ToUnicodeEx read. Scan codes are numbered as
// DirectInput numbers them: the extended keys (arrows, Home, numeric-pad
// Enter and divide...) carry the 0x80 bit. ToUnicodeEx keeps the pending
// dead key between calls, as Windows does for the thread; the French
// circumflex is a dead key. One layout is current for the process
// (plActivateKeyboardLayout); main thread only.
#pragma once

#include <cstdint>

namespace Platform
{
// A keyboard layout handle (HKL): the language identifier in the low word.
using plKeyboardLayout = uintptr_t;

inline constexpr plKeyboardLayout plLayoutUnitedStates = 0x04090409u;
inline constexpr plKeyboardLayout plLayoutFrench = 0x040C040Cu;

// Primary language of a layout (PRIMARYLANGID of its low word).
inline constexpr uint32_t plPrimaryLanguage(plKeyboardLayout layout) { return uint32_t(layout) & 0x3FFu; }
inline constexpr uint32_t plLangEnglish = 0x09;
inline constexpr uint32_t plLangFrench = 0x0C;

// Map types of plMapVirtualKeyEx.
enum : uint32_t
{
    plMapvkVkToVsc = 0,
    plMapvkVscToVk = 1,
    plMapvkVkToChar = 2,
};

// The bit plMapVirtualKeyEx sets on the character of a dead key.
inline constexpr uint32_t plDeadKeyFlag = 0x80000000u;

// Virtual keys with the Win32 numbers (letters and digits are their
// upper-case character).
enum : uint32_t
{
    plVkBack = 0x08,
    plVkTab = 0x09,
    plVkClear = 0x0C,
    plVkReturn = 0x0D,
    plVkShift = 0x10,
    plVkControl = 0x11,
    plVkAlt = 0x12,
    plVkCapital = 0x14,
    plVkEscape = 0x1B,
    plVkSpace = 0x20,
    plVkPrior = 0x21,
    plVkNext = 0x22,
    plVkEnd = 0x23,
    plVkHome = 0x24,
    plVkLeft = 0x25,
    plVkUp = 0x26,
    plVkRight = 0x27,
    plVkDown = 0x28,
    plVkInsert = 0x2D,
    plVkDelete = 0x2E,
    plVkNumpad0 = 0x60,
    plVkMultiply = 0x6A,
    plVkAdd = 0x6B,
    plVkSubtract = 0x6D,
    plVkDecimal = 0x6E,
    plVkDivide = 0x6F,
    plVkF1 = 0x70,
    plVkNumLock = 0x90,
    plVkScroll = 0x91,
    plVkOem1 = 0xBA,
    plVkOemPlus = 0xBB,
    plVkOemComma = 0xBC,
    plVkOemMinus = 0xBD,
    plVkOemPeriod = 0xBE,
    plVkOem2 = 0xBF,
    plVkOem3 = 0xC0,
    plVkOem4 = 0xDB,
    plVkOem5 = 0xDC,
    plVkOem6 = 0xDD,
    plVkOem7 = 0xDE,
    plVkOem8 = 0xDF,
    plVkOem102 = 0xE2,
};

// The current layout (GetKeyboardLayout of the calling thread; the thread
// identifier is ignored).
plKeyboardLayout plGetKeyboardLayout(uint32_t threadId);
// Makes layout current; false (nothing changes) for a layout the stand-in
// does not have. Clears a pending dead key.
bool plActivateKeyboardLayout(plKeyboardLayout layout);

// MapVirtualKeyExA: a virtual key's scan code, a scan code's virtual key, or
// a virtual key's unshifted character (letters in upper case, plDeadKeyFlag
// set for a dead key); 0 when there is none or the layout is unknown.
uint32_t plMapVirtualKeyEx(uint32_t code, uint32_t mapType, plKeyboardLayout layout);

// ToUnicodeEx: the characters of virtual key (scan code ignored) for the
// keyboard state (256 bytes, the high bit of a byte telling that virtual key
// is down; only Shift is looked at, for letters). Answers -1 for a dead key
// (its character is written and becomes pending), the number of characters
// written (a pending dead key combines with the key, or comes out before it
// when they do not combine) or 0 when the key gives none. At most size
// characters are written; null buffer or state answer 0.
int32_t plToUnicodeEx(uint32_t virtualKey, uint32_t scanCode, const uint8_t* keyState, char16_t* buffer, int32_t size,
                      uint32_t flags, plKeyboardLayout layout);

// Back to the United States layout with no pending dead key (tests).
void plResetKeyboard();

} // namespace Platform
