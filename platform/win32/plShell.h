// plShell.h
// The shell's user queries of the Win32 stand-in: the user's documents
// folder, the user-interface language, and path canonicalisation.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Platform
{
// The documents folder: $XDG_DOCUMENTS_DIR when set, else $HOME/Documents
// (the folder need not exist). Copies it, terminated, into buffer; false
// (buffer empty) when neither variable is set or it does not fit.
bool plGetDocumentsFolderW(char16_t* buffer, size_t size);

// The user-interface language as a Win32 language identifier, whose low
// 9 bits are the primary language. Taken from LC_ALL, LC_MESSAGES or LANG
// ("de_DE.UTF-8" gives German, 0x07); English (0x09) when none is set or
// the language is "C" or "POSIX"; 0 (neutral) for a language without a
// number here.
uint16_t plGetUserDefaultUILanguage();

// Removes "." and "name\.." components of path (either separator, written
// back as given). False when it does not fit or goes above its root.
bool plPathCanonicalizeW(char16_t* out, size_t size, const char16_t* path);
} // namespace Platform
