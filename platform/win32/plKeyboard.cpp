/*
 * Answers keyboard queries from constant key tables: scan code to virtual key, virtual key to scan
 * code or character, and key press to text. Each lookup runs one linear search through the chosen
 * layout's own table and then the shared one, and the first match wins, so the order of the rows
 * is part of the behaviour. Two unlocked static variables hold the state: the current layout and a
 * dead character waiting for the next key. The translating functions work on the layout passed to
 * them, not on the current one, but switching the current one discards the waiting character.
 */
#include "platform/win32/plKeyboard.h"

#include <cstddef>
#include <iterator>

namespace Platform
{
namespace
{
// One key of a layout. Entries marked vkOnly give a virtual key's scan code
// and character but are not the answer for their scan code (the numeric pad
// reads as its navigation keys when asked by scan code, as on Windows).
struct plKey
{
    // Extended keys carry bit 0x80: the left arrow is 0xCB, which is 75 + 0x80, and 75 itself is
    // the same key on the numeric pad.
    uint16_t scan;
    uint8_t vk;
    char16_t character; // unshifted; letters in lower case; 0 for none
    // Both flags default to false, so a plain row can leave them out.
    bool dead = false;
    bool vkOnly = false;
};

// The keys both layouts share: control keys, function keys, the numeric pad
// and the extended block.
constexpr plKey c_commonKeys[] = {
    {1, plVkEscape, 0x1B},
    {14, plVkBack, 0x08},
    {15, plVkTab, u'\t'},
    {28, plVkReturn, u'\r'},
    {29, plVkControl, 0},
    {42, plVkShift, 0},
    {54, plVkShift, 0},
    {55, plVkMultiply, u'*'},
    {56, plVkAlt, 0},
    {57, plVkSpace, u' '},
    {58, plVkCapital, 0},
    {59, plVkF1 + 0, 0},
    {60, plVkF1 + 1, 0},
    {61, plVkF1 + 2, 0},
    {62, plVkF1 + 3, 0},
    {63, plVkF1 + 4, 0},
    {64, plVkF1 + 5, 0},
    {65, plVkF1 + 6, 0},
    {66, plVkF1 + 7, 0},
    {67, plVkF1 + 8, 0},
    {68, plVkF1 + 9, 0},
    {69, plVkNumLock, 0},
    {70, plVkScroll, 0},
    {71, plVkHome, 0},
    {72, plVkUp, 0},
    {73, plVkPrior, 0},
    {74, plVkSubtract, u'-'},
    {75, plVkLeft, 0},
    {76, plVkClear, 0},
    {77, plVkRight, 0},
    {78, plVkAdd, u'+'},
    {79, plVkEnd, 0},
    {80, plVkDown, 0},
    {81, plVkNext, 0},
    {82, plVkInsert, 0},
    {83, plVkDelete, 0},
    {87, plVkF1 + 10, 0},
    {88, plVkF1 + 11, 0},
    {82, plVkNumpad0 + 0, u'0', false, true},
    {79, plVkNumpad0 + 1, u'1', false, true},
    {80, plVkNumpad0 + 2, u'2', false, true},
    {81, plVkNumpad0 + 3, u'3', false, true},
    {75, plVkNumpad0 + 4, u'4', false, true},
    {76, plVkNumpad0 + 5, u'5', false, true},
    {77, plVkNumpad0 + 6, u'6', false, true},
    {71, plVkNumpad0 + 7, u'7', false, true},
    {72, plVkNumpad0 + 8, u'8', false, true},
    {73, plVkNumpad0 + 9, u'9', false, true},
    {83, plVkDecimal, u'.', false, true},
    {0x9C, plVkReturn, u'\r', false, false},
    {0x9D, plVkControl, 0},
    {0xB5, plVkDivide, u'/'},
    {0xB8, plVkAlt, 0},
    {0xC7, plVkHome, 0},
    {0xC8, plVkUp, 0},
    {0xC9, plVkPrior, 0},
    {0xCB, plVkLeft, 0},
    {0xCD, plVkRight, 0},
    {0xCF, plVkEnd, 0},
    {0xD0, plVkDown, 0},
    {0xD1, plVkNext, 0},
    {0xD2, plVkInsert, 0},
    {0xD3, plVkDelete, 0},
};

// No scan code or virtual key here also occurs in the shared table. A row added with one that does
// would hide the shared row, since this table is searched first.
constexpr plKey c_unitedStatesKeys[] = {
    {2, '1', u'1'},           {3, '2', u'2'},
    {4, '3', u'3'},           {5, '4', u'4'},
    {6, '5', u'5'},           {7, '6', u'6'},
    {8, '7', u'7'},           {9, '8', u'8'},
    {10, '9', u'9'},          {11, '0', u'0'},
    {12, plVkOemMinus, u'-'}, {13, plVkOemPlus, u'='},
    {16, 'Q', u'q'},          {17, 'W', u'w'},
    {18, 'E', u'e'},          {19, 'R', u'r'},
    {20, 'T', u't'},          {21, 'Y', u'y'},
    {22, 'U', u'u'},          {23, 'I', u'i'},
    {24, 'O', u'o'},          {25, 'P', u'p'},
    {26, plVkOem4, u'['},     {27, plVkOem6, u']'},
    {30, 'A', u'a'},          {31, 'S', u's'},
    {32, 'D', u'd'},          {33, 'F', u'f'},
    {34, 'G', u'g'},          {35, 'H', u'h'},
    {36, 'J', u'j'},          {37, 'K', u'k'},
    {38, 'L', u'l'},          {39, plVkOem1, u';'},
    {40, plVkOem7, u'\''},    {41, plVkOem3, u'`'},
    {43, plVkOem5, u'\\'},    {44, 'Z', u'z'},
    {45, 'X', u'x'},          {46, 'C', u'c'},
    {47, 'V', u'v'},          {48, 'B', u'b'},
    {49, 'N', u'n'},          {50, 'M', u'm'},
    {51, plVkOemComma, u','}, {52, plVkOemPeriod, u'.'},
    {53, plVkOem2, u'/'},     {86, plVkOem102, u'\\'},
};

// Covers the same scan codes as the United States table but gives them other keys: scan code 16 is
// 'A' here and 'Q' there. The digit row keeps the digits as virtual keys while its characters
// differ, so '2' types U+00E9. Scan code 26 is the one dead key.
constexpr plKey c_frenchKeys[] = {
    {2, '1', u'&'},
    {3, '2', u'\u00E9'},
    {4, '3', u'"'},
    {5, '4', u'\''},
    {6, '5', u'('},
    {7, '6', u'-'},
    {8, '7', u'\u00E8'},
    {9, '8', u'_'},
    {10, '9', u'\u00E7'},
    {11, '0', u'\u00E0'},
    {12, plVkOem4, u')'},
    {13, plVkOemPlus, u'='},
    {16, 'A', u'a'},
    {17, 'Z', u'z'},
    {18, 'E', u'e'},
    {19, 'R', u'r'},
    {20, 'T', u't'},
    {21, 'Y', u'y'},
    {22, 'U', u'u'},
    {23, 'I', u'i'},
    {24, 'O', u'o'},
    {25, 'P', u'p'},
    {26, plVkOem6, u'^', true},
    {27, plVkOem1, u'$'},
    {30, 'Q', u'q'},
    {31, 'S', u's'},
    {32, 'D', u'd'},
    {33, 'F', u'f'},
    {34, 'G', u'g'},
    {35, 'H', u'h'},
    {36, 'J', u'j'},
    {37, 'K', u'k'},
    {38, 'L', u'l'},
    {39, 'M', u'm'},
    {40, plVkOem3, u'\u00F9'},
    {41, plVkOem7, u'\u00B2'},
    {43, plVkOem5, u'*'},
    {44, 'W', u'w'},
    {45, 'X', u'x'},
    {46, 'C', u'c'},
    {47, 'V', u'v'},
    {48, 'B', u'b'},
    {49, 'N', u'n'},
    {50, plVkOemComma, u','},
    {51, plVkOemPeriod, u';'},
    {52, plVkOem2, u':'},
    {53, plVkOem8, u'!'},
    {86, plVkOem102, u'<'},
};

// Circumflex compositions of the French layout.
struct plComposition
{
    char16_t dead;
    char16_t base;
    char16_t result;
};
// The capital rows are reachable because Shift is applied before the lookup. The space row lets
// the user type a bare circumflex: '^' then space gives one '^' instead of two characters.
constexpr plComposition c_compositions[] = {
    {u'^', u'a', u'\u00E2'}, {u'^', u'e', u'\u00EA'}, {u'^', u'i', u'\u00EE'}, {u'^', u'o', u'\u00F4'},
    {u'^', u'u', u'\u00FB'}, {u'^', u'A', u'\u00C2'}, {u'^', u'E', u'\u00CA'}, {u'^', u'I', u'\u00CE'},
    {u'^', u'O', u'\u00D4'}, {u'^', u'U', u'\u00DB'}, {u'^', u' ', u'^'},
};

struct plLayoutKeys
{
    // Points into one of the constant tables above; nothing is owned or freed.
    const plKey* keys;
    size_t count;
};

plKeyboardLayout s_current = plLayoutUnitedStates;
// 0 means that no dead key is waiting, so 0 can never serve as a dead character.
char16_t s_pendingDead = 0;

// Doubles as the test for a known layout: out is left untouched when the answer is false.
bool layoutKeys(plKeyboardLayout layout, plLayoutKeys& out)
{
    if (layout == plLayoutUnitedStates)
        out = {c_unitedStatesKeys, std::size(c_unitedStatesKeys)};
    else if (layout == plLayoutFrench)
        out = {c_frenchKeys, std::size(c_frenchKeys)};
    else
        return false;
    return true;
}

// The layout's own keys first, then the shared ones.
template <typename Match>
const plKey* findKey(plKeyboardLayout layout, Match match)
{
    // An unknown layout finds nothing at all, not even a shared key such as Escape. A returned
    // pointer refers to a constant table and stays valid for the whole run.
    plLayoutKeys own{};
    if (!layoutKeys(layout, own))
        return nullptr;
    for (size_t i = 0; i < own.count; ++i)
        if (match(own.keys[i]))
            return &own.keys[i];
    for (const plKey& key : c_commonKeys)
        if (match(key))
            return &key;
    return nullptr;
}

// Changes only a to z, so U+00E9 or a punctuation mark comes back as it was.
char16_t upper(char16_t character)
{
    if (character >= u'a' && character <= u'z')
        return char16_t(character - u'a' + u'A');
    return character;
}

} // namespace

plKeyboardLayout plGetKeyboardLayout(uint32_t) { return s_current; }

bool plActivateKeyboardLayout(plKeyboardLayout layout)
{
    // The table itself is not needed here; the call only rejects unknown layouts before any state
    // changes.
    plLayoutKeys keys{};
    if (!layoutKeys(layout, keys))
        return false;
    s_current = layout;
    // A circumflex typed under the old layout must not combine with a key of the new one.
    s_pendingDead = 0;
    return true;
}

uint32_t plMapVirtualKeyEx(uint32_t code, uint32_t mapType, plKeyboardLayout layout)
{
    switch (mapType)
    {
    case plMapvkVkToVsc:
    {
        // A virtual key with several scan codes gives its first row: Shift gives 42, not 54, and
        // Home gives 71, not 0xC7. Numeric pad 7 also gives 71, through its vkOnly row.
        const plKey* key = findKey(layout, [code](const plKey& k) { return k.vk == code; });
        return key != nullptr ? key->scan : 0;
    }
    case plMapvkVscToVk:
    {
        // Scan code 71 belongs to both Home and numeric pad 7; skipping vkOnly rows makes the
        // answer Home wherever the rows stand.
        const plKey* key = findKey(layout, [code](const plKey& k) { return k.scan == code && !k.vkOnly; });
        return key != nullptr ? key->vk : 0;
    }
    case plMapvkVkToChar:
    {
        const plKey* key = findKey(layout, [code](const plKey& k) { return k.vk == code && k.character != 0; });
        if (key == nullptr)
            return 0;
        // In the French layout 'A' gives 0x41, and the circumflex key gives 0x5E with the flag,
        // 0x8000005E.
        return uint32_t(upper(key->character)) | (key->dead ? plDeadKeyFlag : 0u);
    }
    default:
        return 0;
    }
}

int32_t plToUnicodeEx(uint32_t virtualKey, uint32_t, const uint8_t* keyState, char16_t* buffer, int32_t size, uint32_t,
                      plKeyboardLayout layout)
{
    // Refused calls return before the pending dead key is touched, and so do keys without a
    // character, such as Shift or an arrow. Pressing Shift between '^' and 'e' therefore does not
    // lose the circumflex.
    if (keyState == nullptr || buffer == nullptr || size <= 0)
        return 0;
    const plKey* key = findKey(layout, [virtualKey](const plKey& k) { return k.vk == virtualKey && k.character != 0; });
    if (key == nullptr)
        return 0;
    char16_t character = key->character;
    // Done before the dead-key handling so that both the stored character and the composition
    // lookup see the shifted letter.
    if ((keyState[plVkShift] & 0x80) != 0)
        character = upper(character);

    const char16_t pending = s_pendingDead;
    // Only the first dead key waits. A second circumflex goes on as an ordinary character, matches
    // no composition and yields "^^" with a result of 2.
    if (key->dead && pending == 0)
    {
        s_pendingDead = character;
        buffer[0] = character;
        return -1;
    }
    // Cleared before composing, since this key uses up the pending character whether or not the
    // two combine; the copy in pending serves the rest of the call.
    s_pendingDead = 0;
    if (pending == 0)
    {
        buffer[0] = character;
        return 1;
    }
    // A pending '^' followed by 'e' writes the single character U+00EA; with Shift held for the
    // letter it is U+00CA.
    for (const plComposition& composition : c_compositions)
        if (composition.dead == pending && composition.base == character)
        {
            buffer[0] = composition.result;
            return 1;
        }
    // No composition: the dead character comes out first, then the key's.
    buffer[0] = pending;
    // With room for one character, only the dead character is written and the count says 1.
    if (size < 2)
        return 1;
    buffer[1] = character;
    return 2;
}

void plResetKeyboard()
{
    s_current = plLayoutUnitedStates;
    s_pendingDead = 0;
}

} // namespace Platform
