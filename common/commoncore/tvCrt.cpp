/*
 * Provides a seeded random sequence, a uniform float mapping, 8-bit and 16-bit printf-style
 * formatting and basic char16_t string helpers. Both formatting entry points wrap the caller's
 * buffer in a tvFormatOutput and run one template walk, formatInto, which parses a conversion into
 * a tvFormatSpec, fetches its argument and passes it to putNumber or putPadded. Numbers go through
 * snprintf with the thread switched to the "C" locale; text and characters are padded here. The
 * output object goes on counting past the end of the buffer, and finish has to come last to place
 * the terminator and give the full length.
 */
#include "common/commoncore/tvCrt.h"

#include "common/commoncore/tvMemory.h"

#include <cstdio>
#include <cstring>
#include <locale.h>
#include <type_traits>

namespace CommonCore
{
namespace
{
// Linear congruential generator with the constants of the original runtime,
// so sequences from a given seed are the ones the data was tuned with.
thread_local uint32_t s_randState = 1;

// Widths and precisions beyond this are clamped: nothing legitimate asks for
// more, and an absurd value must not make us build a gigabyte of padding.
constexpr int32_t c_maxFieldWidth = 65535;

// Number conversions are formatted into this stack buffer first; only longer
// results (very wide fields) take a temporary heap block.
constexpr size_t c_numberBufferSize = 128;

// Switches the calling thread to the "C" locale for its lifetime, so decimal
// points never follow the process locale.
class tvScopedCLocale
{
public:
    tvScopedCLocale()
    {
        // The locale object is created once, on first use, and shared by later instances for the
        // life of the process. If newlocale fails, m_previous stays null, formatting runs in the
        // thread's current locale and the destructor restores nothing.
        static const locale_t s_cLocale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
        if (s_cLocale != static_cast<locale_t>(nullptr))
            m_previous = uselocale(s_cLocale);
    }
    ~tvScopedCLocale()
    {
        if (m_previous != static_cast<locale_t>(nullptr))
            uselocale(m_previous);
    }
    tvScopedCLocale(const tvScopedCLocale&) = delete;
    tvScopedCLocale& operator=(const tvScopedCLocale&) = delete;

private:
    locale_t m_previous = static_cast<locale_t>(nullptr);
};

// Collects formatted output into a caller's buffer, cutting at its end but
// counting every unit the complete output would have.
template <typename CharT>
class tvFormatOutput
{
public:
    tvFormatOutput(CharT* buffer, size_t size) : m_buffer(size != 0 ? buffer : nullptr), m_capacity(size)
    {
        // A null buffer or a size of 0 ends up as capacity 0, which blocks both the writes in
        // putUnit and the terminator in finish while counting goes on. This lets a caller measure
        // a text without storing it.
        if (m_buffer == nullptr)
            m_capacity = 0;
    }

    void putUnit(uint32_t unit)
    {
        // The last slot is kept for the terminator. With a capacity of 4, units are stored at
        // counts 0, 1 and 2, a fourth unit is only counted, and finish writes the zero at index 3.
        if (m_count + 1 < m_capacity)
        {
            if constexpr (std::is_same_v<CharT, char>)
                m_buffer[m_count] = static_cast<char>(unit > 0xFFu ? '?' : unit);
            else
                m_buffer[m_count] = static_cast<char16_t>(unit > 0xFFFFu ? u'?' : unit);
        }
        ++m_count;
    }
    void putNarrow(const char* text, size_t count)
    {
        // The cast to unsigned char stops sign extension: where char is signed, byte 0xE9 would
        // otherwise become 0xFFFFFFE9 and come out as '?'.
        for (size_t i = 0; i < count; ++i)
            putUnit(static_cast<unsigned char>(text[i]));
    }
    void putWide(const char16_t* text, size_t count)
    {
        for (size_t i = 0; i < count; ++i)
            putUnit(text[i]);
    }
    void putRepeat(uint32_t unit, size_t count)
    {
        for (size_t i = 0; i < count; ++i)
            putUnit(unit);
    }
    // Writes the terminator; returns the length of the complete output.
    size_t finish()
    {
        if (m_capacity != 0)
            m_buffer[m_count < m_capacity ? m_count : m_capacity - 1] = 0;
        return m_count;
    }
    bool fitted() const { return m_count < m_capacity; }

private:
    CharT* m_buffer;
    size_t m_capacity;
    size_t m_count = 0;
};

// The length modifiers we understand, the original platform's included.
enum class tvLengthModifier
{
    Default,
    Char,       // hh
    Short,      // h
    Long,       // l
    LongLong,   // ll, q, j, I64
    Size,       // z, t, I
    Int32,      // I32
    LongDouble, // L
    Wide,       // w
};

struct tvFormatSpec
{
    // Flags are kept in the order read, to be copied into the format for snprintf. Beyond eight
    // they are dropped, but leftAlign is still set, and putPadded looks at that alone.
    char flags[8] = {};
    int32_t flagCount = 0;
    bool leftAlign = false;
    int32_t width = -1;
    int32_t precision = -1;
    tvLengthModifier length = tvLengthModifier::Default;
};

void appendDecimal(char* out, size_t& pos, int32_t value)
{
    // Digits come out lowest first and are then copied in reverse, and the do loop makes 0 print
    // as "0". The value must not be negative; twelve chars hold the ten digits of the largest
    // int32_t.
    char digits[12];
    int32_t count = 0;
    do
    {
        digits[count++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    while (count > 0)
        out[pos++] = digits[--count];
}

// Formats one numeric conversion through the C library and appends it.
// modifier and conversion name the standard form that matches value's type.
template <typename CharT, typename T>
void putNumber(tvFormatOutput<CharT>& output, const tvFormatSpec& spec, const char* modifier, char conversion, T value)
{
    // The longest format built here takes 24 chars: '%', 8 flags, 5 digits of width, '.', 5 digits
    // of precision, a two-letter modifier, the conversion and the terminator. That bound rests on
    // the clamping to c_maxFieldWidth and on the limit of eight flags.
    char format[48];
    size_t pos = 0;
    format[pos++] = '%';
    for (int32_t i = 0; i < spec.flagCount; ++i)
        format[pos++] = spec.flags[i];
    if (spec.width >= 0)
        appendDecimal(format, pos, spec.width);
    if (spec.precision >= 0)
    {
        format[pos++] = '.';
        appendDecimal(format, pos, spec.precision);
    }
    for (const char* m = modifier; *m != 0; ++m)
        format[pos++] = *m;
    format[pos++] = conversion;
    format[pos] = 0;

    char local[c_numberBufferSize];
    // snprintf returns the length the complete text needs, even when it cuts it. A result of 127
    // or less is whole in the local buffer; "%200d" returns 200 and is formatted again into a
    // block of 201 bytes.
    int written = std::snprintf(local, sizeof(local), format, value);
    if (written < 0)
        return;
    if (static_cast<size_t>(written) < sizeof(local))
    {
        output.putNarrow(local, static_cast<size_t>(written));
        return;
    }
    const size_t size = static_cast<size_t>(written) + 1;
    char* large = static_cast<char*>(TV_ALLOC(size, "Crt"));
    if (large == nullptr)
        return;
    written = std::snprintf(large, size, format, value);
    if (written > 0)
        output.putNarrow(large, static_cast<size_t>(written));
    TV_FREE(large);
}

// Appends a text of count units with the field's padding (always blanks).
template <typename CharT, typename TextT>
void putPadded(tvFormatOutput<CharT>& output, const tvFormatSpec& spec, const TextT* text, size_t count)
{
    // An absent width (-1) and 0 both mean no padding. Width 5 with a text of 3 units gives 2
    // blanks; a text longer than the width is written whole, since width does not cut.
    const size_t width = spec.width > 0 ? static_cast<size_t>(spec.width) : 0;
    const size_t padding = width > count ? width - count : 0;
    if (!spec.leftAlign)
        output.putRepeat(' ', padding);
    if constexpr (std::is_same_v<TextT, char>)
        output.putNarrow(text, count);
    else
        output.putWide(text, count);
    if (spec.leftAlign)
        output.putRepeat(' ', padding);
}

// Whether a %c/%s style argument is 16-bit text. 'h' always means 8-bit, 'l'
// and 'w' always 16-bit; otherwise the lower-case conversion takes the
// output's own width and the upper-case one (%C, %S) the other.
template <typename CharT>
bool isWideArgument(tvLengthModifier length, bool upperCase)
{
    if (length == tvLengthModifier::Short || length == tvLengthModifier::Char)
        return false;
    if (length == tvLengthModifier::Long || length == tvLengthModifier::Wide)
        return true;
    const bool outputWide = std::is_same_v<CharT, char16_t>;
    return upperCase ? !outputWide : outputWide;
}

bool isAsciiDigit(uint32_t c) { return c >= '0' && c <= '9'; }

// Reads decimal digits at format[i], clamped to c_maxFieldWidth.
template <typename CharT>
int32_t readNumber(const CharT* format, size_t& i)
{
    int32_t value = 0;
    while (isAsciiDigit(static_cast<uint32_t>(format[i])))
    {
        // Clamping after each digit keeps the arithmetic in range: the largest intermediate value
        // is 65535 * 10 + 9 = 655359. With no digit at i the result is 0, so a lone '.' means
        // precision 0.
        value = value * 10 + static_cast<int32_t>(format[i] - '0');
        if (value > c_maxFieldWidth)
            value = c_maxFieldWidth;
        ++i;
    }
    return value;
}

// The one formatting walk behind both the 8-bit and the 16-bit entry points.
// Every argument is fetched here with its exact type, so one conversion's
// reading never disturbs the next.
template <typename CharT>
void formatInto(tvFormatOutput<CharT>& output, const CharT* format, va_list callerArgs)
{
    va_list args;
    // Arguments are read from a copy, so the caller's va_list does not move and stays the caller's
    // to end.
    va_copy(args, callerArgs);
    tvScopedCLocale cLocale;

    size_t i = 0;
    while (format[i] != 0)
    {
        // Going through the unsigned type keeps bytes from 0x80 up as 128..255 instead of huge
        // sign-extended values, which putUnit would replace by '?'.
        const uint32_t c = static_cast<std::make_unsigned_t<CharT>>(format[i]);
        if (c != '%')
        {
            output.putUnit(c);
            ++i;
            continue;
        }
        const size_t start = i++;
        if (format[i] == '%')
        {
            output.putUnit('%');
            ++i;
            continue;
        }

        tvFormatSpec spec;
        for (;; ++i)
        {
            const CharT f = format[i];
            if (f == '-' || f == '+' || f == ' ' || f == '#' || f == '0')
            {
                if (f == '-')
                    spec.leftAlign = true;
                if (spec.flagCount < static_cast<int32_t>(sizeof(spec.flags)))
                    spec.flags[spec.flagCount++] = static_cast<char>(f);
            }
            else if (f != '\'') // digit grouping: meaningless in the "C" locale
                break;
        }
        if (format[i] == '*')
        {
            ++i;
            int32_t width = va_arg(args, int);
            // A negative '*' width means left alignment with the absolute value: -12 becomes width
            // 12 plus '-'. The lower bound is tested before negating because negating INT32_MIN
            // would overflow; such a value becomes 65535.
            if (width < 0)
            {
                width = width < -c_maxFieldWidth ? c_maxFieldWidth : -width;
                spec.leftAlign = true;
                if (spec.flagCount < static_cast<int32_t>(sizeof(spec.flags)))
                    spec.flags[spec.flagCount++] = '-';
            }
            spec.width = width > c_maxFieldWidth ? c_maxFieldWidth : width;
        }
        else if (isAsciiDigit(static_cast<uint32_t>(format[i])))
            spec.width = readNumber(format, i);
        if (format[i] == '.')
        {
            ++i;
            if (format[i] == '*')
            {
                ++i;
                const int32_t precision = va_arg(args, int);
                spec.precision = precision < 0 ? -1 : (precision > c_maxFieldWidth ? c_maxFieldWidth : precision);
            }
            else
                spec.precision = readNumber(format, i);
        }

        switch (format[i])
        {
        case 'h':
            ++i;
            spec.length = tvLengthModifier::Short;
            if (format[i] == 'h')
            {
                ++i;
                spec.length = tvLengthModifier::Char;
            }
            break;
        case 'l':
            ++i;
            spec.length = tvLengthModifier::Long;
            if (format[i] == 'l')
            {
                ++i;
                spec.length = tvLengthModifier::LongLong;
            }
            break;
        case 'q':
        case 'j':
            ++i;
            spec.length = tvLengthModifier::LongLong;
            break;
        case 'z':
        case 't':
            ++i;
            spec.length = tvLengthModifier::Size;
            break;
        case 'L':
            ++i;
            spec.length = tvLengthModifier::LongDouble;
            break;
        case 'w':
            ++i;
            spec.length = tvLengthModifier::Wide;
            break;
        // 'I' is followed by 64 or 32, or stands alone for a size-wide integer. format[i + 1] is
        // read only after format[i] matched a digit, so the look-ahead does not pass the
        // terminator.
        case 'I':
            ++i;
            if (format[i] == '6' && format[i + 1] == '4')
            {
                i += 2;
                spec.length = tvLengthModifier::LongLong;
            }
            else if (format[i] == '3' && format[i + 1] == '2')
            {
                i += 2;
                spec.length = tvLengthModifier::Int32;
            }
            else
                spec.length = tvLengthModifier::Size;
            break;
        default:
            break;
        }

        const CharT conversion = format[i];
        if (conversion == 0)
        {
            // A format that ends inside a conversion: keep the text as it is.
            for (size_t k = start; k < i; ++k)
                output.putUnit(static_cast<std::make_unsigned_t<CharT>>(format[k]));
            break;
        }
        // Stepping past the conversion first makes start..i cover the whole specification when the
        // default case below echoes it.
        ++i;

        switch (conversion)
        {
        case 'd':
        case 'i':
        {
            // char and short arguments arrive promoted to int, so they are fetched as int and then
            // narrowed: "%hhd" with 300 prints 44. The value is widened to long long, which lets
            // the single "ll" modifier serve for each length.
            long long value;
            switch (spec.length)
            {
            case tvLengthModifier::Char:
                value = static_cast<signed char>(va_arg(args, int));
                break;
            case tvLengthModifier::Short:
                value = static_cast<short>(va_arg(args, int));
                break;
            case tvLengthModifier::Long:
                value = va_arg(args, long);
                break;
            case tvLengthModifier::LongLong:
                value = va_arg(args, long long);
                break;
            case tvLengthModifier::Size:
                value = va_arg(args, ptrdiff_t);
                break;
            default:
                value = va_arg(args, int);
                break;
            }
            putNumber(output, spec, "ll", 'd', value);
            break;
        }
        case 'u':
        case 'o':
        case 'x':
        case 'X':
        {
            // Narrowing through the unsigned type drops the sign extension: "%hhx" with -1 prints
            // ff, where plain "%x" prints ffffffff.
            unsigned long long value;
            switch (spec.length)
            {
            case tvLengthModifier::Char:
                value = static_cast<unsigned char>(va_arg(args, unsigned int));
                break;
            case tvLengthModifier::Short:
                value = static_cast<unsigned short>(va_arg(args, unsigned int));
                break;
            case tvLengthModifier::Long:
                value = va_arg(args, unsigned long);
                break;
            case tvLengthModifier::LongLong:
                value = va_arg(args, unsigned long long);
                break;
            case tvLengthModifier::Size:
                value = va_arg(args, size_t);
                break;
            default:
                value = va_arg(args, unsigned int);
                break;
            }
            putNumber(output, spec, "ll", static_cast<char>(conversion), value);
            break;
        }
        case 'f':
        case 'F':
        case 'e':
        case 'E':
        case 'g':
        case 'G':
        case 'a':
        case 'A':
            if (spec.length == tvLengthModifier::LongDouble)
                putNumber(output, spec, "L", static_cast<char>(conversion), va_arg(args, long double));
            else
                putNumber(output, spec, "", static_cast<char>(conversion), va_arg(args, double));
            break;
        case 'p':
            putNumber(output, spec, "", 'p', va_arg(args, void*));
            break;
        // The pointer is still fetched, so that the conversions after it read their own arguments.
        case 'n':
            // Writing through a caller's pointer from a format is never wanted.
            (void)va_arg(args, void*);
            break;
        case 'c':
        case 'C':
            if (isWideArgument<CharT>(spec.length, conversion == 'C'))
            {
                const char16_t unit = static_cast<char16_t>(va_arg(args, int));
                putPadded(output, spec, &unit, 1);
            }
            else
            {
                const char byte = static_cast<char>(va_arg(args, int));
                putPadded(output, spec, &byte, 1);
            }
            break;
        case 's':
        case 'S':
            if (isWideArgument<CharT>(spec.length, conversion == 'S'))
            {
                const char16_t* text = va_arg(args, const char16_t*);
                if (text == nullptr)
                    text = u"(null)";
                // With a precision the scan stops after that many units, so the text needs no
                // terminator within them. The limit also applies to the text shown for null:
                // "%.3s" then prints "(nu".
                const size_t count =
                    spec.precision >= 0 ? tvWcsnlen(text, static_cast<size_t>(spec.precision)) : tvWcslen(text);
                putPadded(output, spec, text, count);
            }
            else
            {
                const char* text = va_arg(args, const char*);
                if (text == nullptr)
                    text = "(null)";
                const size_t count =
                    spec.precision >= 0 ? strnlen(text, static_cast<size_t>(spec.precision)) : std::strlen(text);
                putPadded(output, spec, text, count);
            }
            break;
        default:
            // Unknown conversion: shown as written, no argument consumed.
            for (size_t k = start; k < i; ++k)
                output.putUnit(static_cast<std::make_unsigned_t<CharT>>(format[k]));
            break;
        }
    }
    va_end(args);
}

} // namespace

int32_t tvRand()
{
    // Unsigned arithmetic wraps modulo 2^32, and bits 16 to 30 of the new state are returned. From
    // state 1 the new state is 2745024, which gives 41.
    s_randState = s_randState * 214013u + 2531011u;
    return static_cast<int32_t>((s_randState >> 16) & 0x7FFFu);
}

void tvSRand(uint32_t seed) { s_randState = seed; }

float tvRandomUnit(uint32_t output)
{
    static constexpr float c_belowOne = 0.99999994f; // the largest float below 1
    // Outputs from 4294967168 (2^32 - 128) up round to 1.0f in the conversion to float and are
    // replaced; 2147483648 gives exactly 0.5.
    const float rounded = float(double(output) / 4294967296.0);
    return rounded < 1.0f ? rounded : c_belowOne;
}

int32_t tvVsnprintf(char* buffer, size_t size, const char* format, va_list args)
{
    tvFormatOutput<char> output(buffer, size);
    // The output object exists before the format is tested, so that finish can leave an empty text
    // in the buffer on this path.
    if (format == nullptr)
    {
        output.finish();
        return -1;
    }
    formatInto(output, format, args);
    const size_t total = output.finish();
    return total > INT32_MAX ? INT32_MAX : static_cast<int32_t>(total);
}

int32_t tvSnprintf(char* buffer, size_t size, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    const int32_t result = tvVsnprintf(buffer, size, format, args);
    va_end(args);
    return result;
}

int32_t tvVsnwprintf(char16_t* buffer, size_t size, const char16_t* format, va_list args)
{
    tvFormatOutput<char16_t> output(buffer, size);
    if (format == nullptr)
    {
        output.finish();
        return -1;
    }
    formatInto(output, format, args);
    const size_t total = output.finish();
    // Unlike the 8-bit version, a cut output is reported as -1 and not by its full length. With
    // size 4, "abc" returns 3, while "abcd" returns -1 and leaves "abc". A size of 0 counts as not
    // fitting even for an empty output.
    if (!output.fitted() || total > INT32_MAX)
        return -1;
    return static_cast<int32_t>(total);
}

int32_t tvSnwprintf(char16_t* buffer, size_t size, const char16_t* format, ...)
{
    va_list args;
    va_start(args, format);
    const int32_t result = tvVsnwprintf(buffer, size, format, args);
    va_end(args);
    return result;
}

size_t tvWcslen(const char16_t* text)
{
    if (text == nullptr)
        return 0;
    size_t count = 0;
    while (text[count] != 0)
        ++count;
    return count;
}

size_t tvWcsnlen(const char16_t* text, size_t maxUnits)
{
    if (text == nullptr)
        return 0;
    size_t count = 0;
    while (count < maxUnits && text[count] != 0)
        ++count;
    return count;
}

bool tvWcscpy(char16_t* destination, size_t size, const char16_t* source)
{
    if (destination == nullptr || size == 0)
        return false;
    const size_t length = tvWcslen(source);
    // One slot is kept for the terminator: with size 4, "abcd" has length 4, copies 3 units and
    // returns false.
    const size_t count = length < size ? length : size - 1;
    // A null source has length 0, and this test keeps it from reaching memcpy. The two buffers
    // must not overlap.
    if (count != 0)
        std::memcpy(destination, source, count * sizeof(char16_t));
    destination[count] = 0;
    return count == length;
}

int32_t tvWcsncmp(const char16_t* a, const char16_t* b, size_t count)
{
    // Two null pointers are equal and leave here, so below this line at most one of a and b is
    // null. A null against a text decides the result even when count is 0.
    if (a == b)
        return 0;
    if (a == nullptr)
        return -1;
    if (b == nullptr)
        return 1;
    for (size_t i = 0; i < count; ++i)
    {
        if (a[i] != b[i])
            return a[i] < b[i] ? -1 : 1;
        // Both texts end together here; going on would read past their terminators.
        if (a[i] == 0)
            return 0;
    }
    return 0;
}

int32_t tvWcscmp(const char16_t* a, const char16_t* b) { return tvWcsncmp(a, b, SIZE_MAX); }

} // namespace CommonCore
