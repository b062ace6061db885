// tvCrt.h
// The C-runtime behaviour that stored data and tuned gameplay rely on, in one
// portable implementation: rand() yielding 0..32767 from a per-thread state,
// the uniform [0, 1) value of a random engine's output, 16-bit wide text
// (char16_t) and a printf that knows %I64d and %Iu. Nothing
// else in the tree calls rand, srand or swprintf directly, and formatting
// always uses the "C" locale, whatever the process locale is.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>

namespace CommonCore
{
// Largest value tvRand returns.
constexpr int32_t TV_RAND_MAX = 0x7FFF;

// Next pseudo-random number in 0..TV_RAND_MAX from the calling thread's state.
// Each thread starts as if seeded with 1.
int32_t tvRand();
// Seeds the calling thread's state.
void tvSRand(uint32_t seed);

// One 32-bit random output (of a Mersenne Twister, say) as a uniform float
// in [0, 1): the quotient over 2^32 is taken in double, as the float
// quotient of outputs near 2^32 would round to 1.0; one that still rounds to
// 1.0 gives the largest float below 1. Every [0, 1) draw from such an
// engine goes through here, so that all of them share one distribution.
float tvRandomUnit(uint32_t output);

// printf-style formatting of 8-bit text. Besides the standard conversions it
// reads the 64-bit and size forms %I64d/%I64u/%I64x (and %I32), %Id/%Iu/%Ix;
// %S, %ls and %ws take a char16_t string (units above 255 become '?'), %C and
// %lc a 16-bit character. %n writes nothing. Writes at most size - 1
// characters and a terminator (nothing when size is 0). Returns the length
// the complete output has, so a result >= size means it was cut; -1 for a
// null format (the buffer then holds an empty text).
int32_t tvVsnprintf(char* buffer, size_t size, const char* format, va_list args);
int32_t tvSnprintf(char* buffer, size_t size, const char* format, ...);

// printf-style formatting of 16-bit text with the original platform's
// reading of wide formats: %s, %ls and %ws take a char16_t string, %S and %hs
// an 8-bit one (each byte becomes the unit of the same value); %c, %lc and
// %wc take a 16-bit character, %C and %hc an 8-bit one. Numbers and the %I64
// forms are read as by tvVsnprintf. Writes at most size - 1 units and a
// terminator (nothing when size is 0). Returns the number of units written
// without the terminator, or -1 when the output did not fit (the buffer then
// holds the cut text, terminated) or the format is null.
int32_t tvVsnwprintf(char16_t* buffer, size_t size, const char16_t* format, va_list args);
int32_t tvSnwprintf(char16_t* buffer, size_t size, const char16_t* format, ...);

// Units before the terminator; 0 for null.
size_t tvWcslen(const char16_t* text);
// Units before the terminator, at most maxUnits; 0 for null.
size_t tvWcsnlen(const char16_t* text, size_t maxUnits);
// Copies at most size - 1 units and terminates (nothing when size is 0; a null
// source copies as an empty text). True when the whole source fitted.
bool tvWcscpy(char16_t* destination, size_t size, const char16_t* source);
// -1, 0 or 1 from the first differing unit, compared as unsigned values;
// null sorts before every text and equals null.
int32_t tvWcscmp(const char16_t* a, const char16_t* b);
// As tvWcscmp over at most count units.
int32_t tvWcsncmp(const char16_t* a, const char16_t* b, size_t count);

} // namespace CommonCore
