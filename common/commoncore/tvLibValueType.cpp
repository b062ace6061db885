// tvLibValueType.cpp
#include "common/commoncore/tvLibValueType.h"

#include "common/commoncore/tvCrt.h"
#include "common/commoncore/tvFieldRegistration.h"
#include "common/commoncore/tvHashedName.h"
#include "common/commoncore/tvLibImageCheck.h"
#include "common/commoncore/tvStringUtil.h"
#include "common/commoncore/tvTypeRegistration.h"

#include <charconv>
#include <cmath>
#include <cstring>

namespace CommonCore
{
namespace
{
// Degrees to radians and back, in the single precision that the stored
// libraries were converted with.
constexpr float DEGREES_TO_RADIANS = 0.017453292f;
// Must stay the reciprocal of the constant above: angles are written with this one and read back
// with the other, so a change to one alone would alter each angle on every save and load.
constexpr float RADIANS_TO_DEGREES = 57.295776f;

// Longest number text considered; a longer one is cut there (as the other
// number parsers of the core do).
constexpr uint32_t NUMBER_TEXT_CHARS = 255;

// Text made only of blanks does not count as empty. It goes on to the parser, and parseUnsigned
// reports it as not convertible rather than as missing.
bool isEmptyText(const char* text) { return text == nullptr || text[0] == 0; }

// A library-memory copy of text; null for null or when there is no library
// memory.
char* libraryCopy(const char* text)
{
    if (text == nullptr)
        return nullptr;
    const size_t length = std::strlen(text);
    // One byte more than the length, so that the copy below takes the terminating zero along.
    char* copy = static_cast<char*>(libraryMemoryAlloc(length + 1, __FILE__, __LINE__, "tvLibText"));
    if (copy != nullptr)
        std::memcpy(copy, text, length + 1);
    return copy;
}

// Null stands both for a null text and for a pool that could not deliver; a caller that must tell
// them apart has to check the text first.
char* pooledCopy(const char* text, tvLibTextPool& pool)
{
    if (text == nullptr)
        return nullptr;
    return pool.addString(text, static_cast<uint32_t>(std::strlen(text)));
}

// Replaces the text in slot by copy, freeing the old one afterwards so that
// copying a text onto itself stays valid.
void replaceText(char*& slot, char* copy)
{
    char* old = slot;
    slot = copy;
    libraryMemoryFree(old, __FILE__, __LINE__);
}

// An unsigned decimal: blanks anywhere are ignored and ',' or '.' refuse the
// text, as in the signed parsers; a '-' refuses it too instead of wrapping.
template <typename T>
int32_t parseUnsigned(const char* text, T& value)
{
    if (isEmptyText(text))
        return TV_LIB_VALUE_NO_TEXT;
    char buffer[NUMBER_TEXT_CHARS + 1];
    uint32_t used = 0;
    // The limit applies to the characters kept, not to the blanks skipped, and leaves the last
    // byte of the buffer for the terminating zero.
    for (const char* p = text; *p != 0 && used < NUMBER_TEXT_CHARS; ++p)
    {
        if (*p == ',' || *p == '.' || *p == '-')
            return TV_LIB_VALUE_NOT_CONVERTIBLE;
        if (*p != ' ')
            buffer[used++] = *p;
    }
    buffer[used] = 0;
    // std::from_chars does not accept a leading plus sign, so it is stepped over here.
    const char* begin = buffer[0] == '+' ? buffer + 1 : buffer;
    T parsed = 0;
    // Parsing goes into a local, so a refused text leaves the caller's value untouched. A number
    // too large for T is an error and does not wrap: 4294967296 is refused for 32 bits and
    // accepted for 64.
    const std::from_chars_result result = std::from_chars(begin, buffer + used, parsed, 10);
    // At least one digit is required, but the end of the text is not: parsing stops at the first
    // other character, so "12abc" yields 12.
    if (result.ec != std::errc() || result.ptr == begin)
        return TV_LIB_VALUE_NOT_CONVERTIBLE;
    value = parsed;
    return TV_LIB_VALUE_OK;
}

template <typename T>
void formatUnsigned(T value, tvString& text)
{
    // The longest value, 18446744073709551615, has 20 digits. One byte is held back from to_chars
    // because it writes no terminating zero.
    char buffer[24];
    const std::to_chars_result result = std::to_chars(buffer, buffer + sizeof(buffer) - 1, value);
    *result.ptr = 0;
    text = buffer;
}

int32_t parseFloatText(const char* text, float& value)
{
    if (isEmptyText(text))
        return TV_LIB_VALUE_NO_TEXT;
    return tvStringUtil::parseFloat(text, value) ? TV_LIB_VALUE_OK : TV_LIB_VALUE_NOT_CONVERTIBLE;
}

float& asFloat(void* value) { return *static_cast<float*>(value); }
float asFloat(const void* value) { return *static_cast<const float*>(value); }
} // namespace

// ---------------------------------------------------------------------------
// Scalars

bool tvLibScalarType::read(void* value, const char* fieldName, tvLibValueReader& reader, tvLibTextPool& /*pool*/,
                           tvLibPointerSlots& /*slots*/, uint32_t /*options*/, const tvLibFieldDefault& field) const
{
    const char* text = reader.findAttribute(fieldName);
    if (text == nullptr)
    {
        // Only a missing attribute falls back to the default. One that is present but empty goes
        // to parseText, where the parsers here answer TV_LIB_VALUE_NO_TEXT and the read fails.
        if (field.m_required)
            return false;
        setDefault(value, field);
        return true;
    }
    return parseText(text, value) == TV_LIB_VALUE_OK;
}

bool tvLibScalarType::write(const void* value, const char* fieldName, tvLibValueWriter& writer,
                            const tvLibFieldDefault& /*field*/) const
{
    tvString text;
    // A value without a text form fails the write before any attribute is emitted; a negative
    // volume is one such case.
    if (!formatText(value, text))
        return false;
    return writer.writeAttribute(fieldName, text.c_str() != nullptr ? text.c_str() : "");
}

void tvLibScalarType::setDefault(void* value, const tvLibFieldDefault& field) const
{
    // A required field has no default of its own to offer, so it gets the type's neutral value,
    // which is all zero bytes unless the type overrides setRequiredDefault.
    if (field.m_required || field.m_defaultFunction == nullptr)
    {
        setRequiredDefault(value);
        return;
    }
    // The function writes straight into the value, in the unit used in the text. convertDefault
    // then brings it to the stored unit: a percent default of 50 ends up as 0.5. The neutral value
    // above skips this step.
    field.m_defaultFunction(value);
    convertDefault(value);
}

void tvLibScalarType::destroy(void* /*value*/, const tvLibFieldDefault& /*field*/) const {}

void tvLibScalarType::copy(const void* source, void* target, const tvLibFieldDefault& /*field*/) const
{
    // memmove rather than memcpy, so that source and target may be the same value. The concrete
    // type's getSize decides how many bytes are taken.
    std::memmove(target, source, getSize());
}

void tvLibScalarType::setRequiredDefault(void* value) const { std::memset(value, 0, getSize()); }

// int8

int32_t tvLibInt8Type::parseText(const char* text, void* value) const
{
    if (isEmptyText(text))
        return TV_LIB_VALUE_NO_TEXT;
    int32_t parsed = 0;
    // The full 32-bit number is parsed and then only its low byte is kept, so out-of-range text
    // wraps instead of being refused: 200 becomes -56 and 300 becomes 44.
    if (!tvStringUtil::parseInt(text, parsed))
        return TV_LIB_VALUE_NOT_CONVERTIBLE;
    *static_cast<int8_t*>(value) = static_cast<int8_t>(static_cast<uint8_t>(static_cast<uint32_t>(parsed) & 0xFFu));
    return TV_LIB_VALUE_OK;
}

bool tvLibInt8Type::formatText(const void* value, tvString& text) const
{
    tvStringUtil::formatInt(*static_cast<const int8_t*>(value), text);
    return true;
}

uint32_t tvLibInt8Type::getSize() const { return sizeof(int8_t); }

// int32

int32_t tvLibInt32Type::parseText(const char* text, void* value) const
{
    if (isEmptyText(text))
        return TV_LIB_VALUE_NO_TEXT;
    return tvStringUtil::parseInt(text, *static_cast<int32_t*>(value)) ? TV_LIB_VALUE_OK : TV_LIB_VALUE_NOT_CONVERTIBLE;
}

bool tvLibInt32Type::formatText(const void* value, tvString& text) const
{
    tvStringUtil::formatInt(*static_cast<const int32_t*>(value), text);
    return true;
}

uint32_t tvLibInt32Type::getSize() const { return sizeof(int32_t); }

// uint32 and uint64: written unsigned, so that every stored value has a text
// form the reader takes back (a signed form of values from 2^31 or 2^63 on
// would be negative and refused).

int32_t tvLibUInt32Type::parseText(const char* text, void* value) const
{
    // Parsing straight into the stored value is harmless on failure, because parseUnsigned assigns
    // only after it has succeeded.
    return parseUnsigned(text, *static_cast<uint32_t*>(value));
}

bool tvLibUInt32Type::formatText(const void* value, tvString& text) const
{
    formatUnsigned(*static_cast<const uint32_t*>(value), text);
    return true;
}

uint32_t tvLibUInt32Type::getSize() const { return sizeof(uint32_t); }

int32_t tvLibUInt64Type::parseText(const char* text, void* value) const
{
    return parseUnsigned(text, *static_cast<uint64_t*>(value));
}

bool tvLibUInt64Type::formatText(const void* value, tvString& text) const
{
    formatUnsigned(*static_cast<const uint64_t*>(value), text);
    return true;
}

uint32_t tvLibUInt64Type::getSize() const { return sizeof(uint64_t); }

// float

int32_t tvLibFloatType::parseText(const char* text, void* value) const { return parseFloatText(text, asFloat(value)); }

bool tvLibFloatType::formatText(const void* value, tvString& text) const
{
    tvStringUtil::formatFloat(asFloat(value), text);
    return true;
}

uint32_t tvLibFloatType::getSize() const { return sizeof(float); }

int32_t tvLibNonNegativeFloatType::parseText(const char* text, void* value) const
{
    const int32_t code = parseFloatText(text, asFloat(value));
    if (code != TV_LIB_VALUE_OK)
        return code;
    // The comparison lets zero through, including a negative zero, while a text such as "-0.5" is
    // refused.
    return asFloat(value) < 0.0f ? TV_LIB_VALUE_NOT_CONVERTIBLE : TV_LIB_VALUE_OK;
}

bool tvLibNonNegativeFloatType::formatText(const void* value, tvString& text) const
{
    tvStringUtil::formatFloat(asFloat(value), text);
    return true;
}

uint32_t tvLibNonNegativeFloatType::getSize() const { return sizeof(float); }

int32_t tvLibPercentType::parseText(const char* text, void* value) const
{
    float parsed = 0.0f;
    const int32_t code = parseFloatText(text, parsed);
    // Stored as a fraction, so "50" becomes 0.5. The parsed number is held in a local and stored
    // only on success, which leaves the old value in place when the text is refused.
    if (code == TV_LIB_VALUE_OK)
        asFloat(value) = parsed / 100.0f;
    return code;
}

bool tvLibPercentType::formatText(const void* value, tvString& text) const
{
    tvStringUtil::formatFloat(asFloat(value) * 100.0f, text);
    return true;
}

uint32_t tvLibPercentType::getSize() const { return sizeof(float); }

// A field's default function gives its number in percent, like the text, and bypasses parseText,
// so the same division has to be applied here.
void tvLibPercentType::convertDefault(void* value) const { asFloat(value) /= 100.0f; }

int32_t tvLibAngleType::parseText(const char* text, void* value) const
{
    float parsed = 0.0f;
    const int32_t code = parseFloatText(text, parsed);
    // The text holds degrees and the value radians: "180" is stored as about 3.14159. As with
    // percent, refused text changes nothing.
    if (code == TV_LIB_VALUE_OK)
        asFloat(value) = parsed * DEGREES_TO_RADIANS;
    return code;
}

bool tvLibAngleType::formatText(const void* value, tvString& text) const
{
    tvStringUtil::formatFloat(asFloat(value) * RADIANS_TO_DEGREES, text);
    return true;
}

uint32_t tvLibAngleType::getSize() const { return sizeof(float); }

// Defaults are given in degrees, like the text, so they need the same factor as parseText;
// setDefault calls this once, right after the default function.
void tvLibAngleType::convertDefault(void* value) const { asFloat(value) *= DEGREES_TO_RADIANS; }

// The decibel text of silence.
constexpr const char* VOLUME_SILENCE_TEXT = "-inf";

int32_t tvLibVolumeType::parseText(const char* text, void* value) const
{
    // Tested before the number parser, and as an exact match, because this text stands for an
    // amplitude of 0, which no finite decibel number describes.
    if (text != nullptr && std::strcmp(text, VOLUME_SILENCE_TEXT) == 0)
    {
        asFloat(value) = 0.0f;
        return TV_LIB_VALUE_OK;
    }
    float decibels = 0.0f;
    const int32_t code = parseFloatText(text, decibels);
    // The value is a linear amplitude: 0 dB is stored as 1, -20 dB as 0.1 and 20 dB as 10. A very
    // low level such as -1000 dB underflows to 0 and is from then on written as silence.
    if (code == TV_LIB_VALUE_OK)
        asFloat(value) = std::pow(10.0f, decibels / 20.0f);
    return code;
}

bool tvLibVolumeType::formatText(const void* value, tvString& text) const
{
    const float amplitude = asFloat(value);
    // Handled apart because the logarithm of 0 is not finite; the text written here is the one
    // parseText recognises.
    if (amplitude == 0.0f)
    {
        text = VOLUME_SILENCE_TEXT;
        return true;
    }
    // A negative or NaN amplitude has no decibel form; writing NaN text would
    // make the library unreadable.
    if (!(amplitude > 0.0f))
        return false;
    // The inverse of parseText: an amplitude of 0.1 has the logarithm -1 and is written as -20.
    tvStringUtil::formatFloat(20.0f * std::log10(amplitude), text);
    return true;
}

uint32_t tvLibVolumeType::getSize() const { return sizeof(float); }

// bool

int32_t tvLibBoolType::parseText(const char* text, void* value) const
{
    if (isEmptyText(text))
        return TV_LIB_VALUE_NO_TEXT;
    return tvStringUtil::parseBool(text, *static_cast<bool*>(value)) ? TV_LIB_VALUE_OK : TV_LIB_VALUE_NOT_CONVERTIBLE;
}

bool tvLibBoolType::formatText(const void* value, tvString& text) const
{
    tvStringUtil::formatBool(*static_cast<const bool*>(value), text);
    return true;
}

uint32_t tvLibBoolType::getSize() const { return sizeof(bool); }

// Vectors and colours: four float lanes; the three-component kinds leave the
// fourth lane alone when reading.

namespace
{
// Shared by the vector and colour types. N selects the parser and the number of lanes stored, and
// wholeNumbers is what sets colours apart from vectors.
template <uint32_t N>
int32_t parseLanes(const char* text, void* value, bool wholeNumbers)
{
    if (isEmptyText(text))
        return TV_LIB_VALUE_NO_TEXT;
    // Collected in a local array first, so that text which fails partway does not leave the value
    // with some lanes new and some old.
    float parsed[N] = {};
    bool ok = false;
    if constexpr (N == 3)
        ok = tvStringUtil::parseVector3(text, parsed);
    else
        ok = tvStringUtil::parseVector4(text, parsed);
    if (!ok)
        return TV_LIB_VALUE_NOT_CONVERTIBLE;
    float* lanes = static_cast<float*>(value);
    // Colours drop the fraction towards zero, so 127.9 is stored as 127; vectors keep it. With N
    // of 3 the loop ends before the fourth lane.
    for (uint32_t i = 0; i < N; ++i)
        lanes[i] = wholeNumbers ? std::trunc(parsed[i]) : parsed[i];
    return TV_LIB_VALUE_OK;
}

// Writes the lanes as they are stored, without truncating: a colour whose lanes were set to
// fractions in memory loses them only when its text is read back.
template <uint32_t N>
void formatLanes(const void* value, tvString& text)
{
    const float* lanes = static_cast<const float*>(value);
    if constexpr (N == 3)
    {
        const float parts[3] = {lanes[0], lanes[1], lanes[2]};
        tvStringUtil::formatVector3(parts, text);
    }
    else
    {
        const float parts[4] = {lanes[0], lanes[1], lanes[2], lanes[3]};
        tvStringUtil::formatVector4(parts, text);
    }
}

// The three-component types report this size too, so copying them and setting their neutral value
// cover the fourth lane, although parsing and formatting pass over it.
constexpr uint32_t LANES_SIZE = 4 * sizeof(float);
} // namespace

int32_t tvLibVector3Type::parseText(const char* text, void* value) const { return parseLanes<3>(text, value, false); }

bool tvLibVector3Type::formatText(const void* value, tvString& text) const
{
    formatLanes<3>(value, text);
    return true;
}

uint32_t tvLibVector3Type::getSize() const { return LANES_SIZE; }

int32_t tvLibVector4Type::parseText(const char* text, void* value) const { return parseLanes<4>(text, value, false); }

bool tvLibVector4Type::formatText(const void* value, tvString& text) const
{
    formatLanes<4>(value, text);
    return true;
}

uint32_t tvLibVector4Type::getSize() const { return LANES_SIZE; }

int32_t tvLibColorRGBType::parseText(const char* text, void* value) const { return parseLanes<3>(text, value, true); }

bool tvLibColorRGBType::formatText(const void* value, tvString& text) const
{
    formatLanes<3>(value, text);
    return true;
}

uint32_t tvLibColorRGBType::getSize() const { return LANES_SIZE; }

int32_t tvLibColorRGBAType::parseText(const char* text, void* value) const { return parseLanes<4>(text, value, true); }

bool tvLibColorRGBAType::formatText(const void* value, tvString& text) const
{
    formatLanes<4>(value, text);
    return true;
}

uint32_t tvLibColorRGBAType::getSize() const { return LANES_SIZE; }

// Opaque black.
void tvLibColorRGBAType::setRequiredDefault(void* value) const
{
    // The inherited neutral value would zero the last lane as well and give a fully transparent
    // colour, so it is replaced here. Lanes run up to 255, not 1.
    float* lanes = static_cast<float*>(value);
    lanes[0] = 0.0f;
    lanes[1] = 0.0f;
    lanes[2] = 0.0f;
    lanes[3] = 255.0f;
}

const tvLibInt8Type tvLibInt8Type::s_instance{};
const tvLibInt32Type tvLibInt32Type::s_instance{};
const tvLibUInt32Type tvLibUInt32Type::s_instance{};
const tvLibUInt64Type tvLibUInt64Type::s_instance{};
const tvLibFloatType tvLibFloatType::s_instance{};
// Behaves exactly like s_instance and differs only in its address, so code that compares value
// type pointers sees two distinct types.
const tvLibFloatType tvLibFloatType::s_alternate{};
const tvLibNonNegativeFloatType tvLibNonNegativeFloatType::s_instance{};
const tvLibPercentType tvLibPercentType::s_instance{};
const tvLibAngleType tvLibAngleType::s_instance{};
const tvLibVolumeType tvLibVolumeType::s_instance{};
const tvLibBoolType tvLibBoolType::s_instance{};
const tvLibVector3Type tvLibVector3Type::s_instance{};
const tvLibVector4Type tvLibVector4Type::s_instance{};
const tvLibColorRGBType tvLibColorRGBType::s_instance{};
const tvLibColorRGBAType tvLibColorRGBAType::s_instance{};

// ---------------------------------------------------------------------------
// Library texts

void tvLibTextKey::setText(const char* text)
{
    replaceText(m_text, libraryCopy(text));
    m_hash = text != nullptr ? tvNameHash(text) : 0;
}

void tvLibSetText(tvLibString& value, const char* text) { replaceText(value.m_text, libraryCopy(text)); }

void tvLibSetText(tvLibTag& value, const char* text)
{
    // The old pointer is fetched before setText replaces it and freed only after the copy has been
    // made, so the new text may be the tag's own current text.
    char* old = const_cast<char*>(value.m_text);
    value.setText(libraryCopy(text));
    libraryMemoryFree(old, __FILE__, __LINE__);
}

bool tvLibSetText(tvLibFileName& value, const char* text)
{
    // Formatting is enforced on the stored copy, never on the caller's text. The old text is
    // already gone by then, so a false result does not mean that the value was left unchanged.
    replaceText(value.m_text, libraryCopy(text));
    return tvFileName::s_enforceFormatting(value.m_text);
}

void tvLibSetPooledText(tvLibString& value, const char* text, tvLibTextPool& pool)
{
    replaceText(value.m_text, pooledCopy(text, pool));
}

bool tvLibSetPooledText(tvLibFileName& value, const char* text, tvLibTextPool& pool)
{
    replaceText(value.m_text, pooledCopy(text, pool));
    return tvFileName::s_enforceFormatting(value.m_text);
}

bool tvLibTextType::read(void* value, const char* fieldName, tvLibValueReader& reader, tvLibTextPool& pool,
                         tvLibPointerSlots& slots, uint32_t /*options*/, const tvLibFieldDefault& field) const
{
    char** slot = getTextSlot(value);
    // Recorded before the text is looked up, so the context knows the slot even if the read then
    // fails.
    slots.addPointerSlot(slot);
    const char* text = reader.findAttribute(fieldName);
    if (text == nullptr)
    {
        // Stricter than setDefault: a missing attribute without a default text fails the read,
        // whereas setDefault would simply leave the text null. An attribute that is present but
        // empty counts as text.
        if (field.m_required || field.m_defaultFunction == nullptr)
            return false;
        // The function receives the address of the local pointer, not of the value. The text it
        // names is then copied into the pool like any other, so the value never points at the
        // default itself.
        field.m_defaultFunction(&text);
        if (text == nullptr)
            return false;
    }
    char* pooled = pooledCopy(text, pool);
    if (pooled == nullptr)
        return false;
    *slot = pooled;
    // Lets the derived type finish the value from the stored text, and its answer decides the
    // read: a file name can still be refused here.
    return afterRead(value);
}

bool tvLibTextType::write(const void* value, const char* fieldName, tvLibValueWriter& writer,
                          const tvLibFieldDefault& /*field*/) const
{
    const char* text = *getTextSlot(const_cast<void*>(value));
    // A null text is written as an empty attribute, because read() would fail on a missing one
    // when the field has no default. It comes back as an empty text, not as null.
    return writer.writeAttribute(fieldName, text != nullptr ? text : "");
}

void tvLibTextType::setDefault(void* value, const tvLibFieldDefault& field) const
{
    char** slot = getTextSlot(value);
    const char* text = nullptr;
    if (!field.m_required && field.m_defaultFunction != nullptr)
        field.m_defaultFunction(&text);
    *slot = libraryCopy(text);
    afterSet(value, text);
}

void tvLibTextType::destroy(void* value, const tvLibFieldDefault& /*field*/) const
{
    char** slot = getTextSlot(value);
    libraryMemoryFree(*slot, __FILE__, __LINE__);
    *slot = nullptr;
    // Runs after the slot has been cleared, so that a derived type can reset what it had computed
    // from the text.
    afterDestroy(value);
}

void tvLibTextType::copy(const void* source, void* target, const tvLibFieldDefault& /*field*/) const
{
    const char* text = *getTextSlot(const_cast<void*>(source));
    char** slot = getTextSlot(target);
    // The new copy is made before replaceText frees the old text, which keeps the source readable
    // when both values are the same.
    replaceText(*slot, libraryCopy(text));
    // After a copy onto itself the source text is gone: name the new one.
    afterSet(target, source == target ? *slot : text);
}

bool tvLibTextType::checkLoaded(const void* value, tvLibImageCheck& check, const tvLibFieldDefault& /*field*/) const
{
    return check.checkText(*getTextSlot(const_cast<void*>(value)));
}

bool tvLibFileNameType::afterRead(void* value) const
{
    return tvFileName::s_enforceFormatting(static_cast<tvLibFileName*>(value)->m_text);
}

bool tvLibTagType::afterRead(void* value) const
{
    // The checksum is not part of the XML, so it has to be computed again from the text just
    // stored.
    static_cast<tvLibTag*>(value)->updateCRC();
    return true;
}

void tvLibTagType::afterSet(void* value, const char* /*sourceText*/) const
{
    static_cast<tvLibTag*>(value)->updateCRC();
}

void tvLibTagType::afterDestroy(void* value) const { static_cast<tvLibTag*>(value)->m_crc = 0; }

void tvLibTextKeyType::setDefault(void* value, const tvLibFieldDefault& /*field*/) const
{
    tvLibTextKey* key = static_cast<tvLibTextKey*>(value);
    // A key starts unlinked, with no text and a hash of 0. The field's default function is not
    // consulted, unlike for the other text types.
    key->unlink();
    key->m_hash = 0;
    key->m_text = nullptr;
}

bool tvLibTextKeyType::afterRead(void* value) const
{
    tvLibTextKey* key = static_cast<tvLibTextKey*>(value);
    key->unlink();
    // The text cannot be null here: read() returns before this hook when it has nothing to store.
    key->m_hash = tvNameHash(key->m_text);
    return true;
}

bool tvLibTextKeyType::checkLoaded(const void* value, tvLibImageCheck& check, const tvLibFieldDefault& /*field*/) const
{
    // Replaces the plain text check of the base class, since a key is also a tree node and has to
    // be checked as a whole.
    return check.checkKeyNode(static_cast<const tvLibTextKey*>(value), tvLibKeyKind::Text);
}

void tvLibTextKeyType::afterSet(void* value, const char* sourceText) const
{
    tvLibTextKey* key = static_cast<tvLibTextKey*>(value);
    key->unlink();
    // The hash comes from the source text, not from the stored copy, so the key keeps a correct
    // hash even when there was no library memory to copy the text into.
    if (sourceText != nullptr)
        key->m_hash = tvNameHash(sourceText);
}

const tvLibStringType tvLibStringType::s_instance{};
const tvLibFileNameType tvLibFileNameType::s_instance{};
const tvLibTagType tvLibTagType::s_instance{};
const tvLibTextKeyType tvLibTextKeyType::s_instance{};

// ---------------------------------------------------------------------------
// Run-time pointers and the library-wide index

bool tvLibRuntimePtrType::read(void* value, const char* /*fieldName*/, tvLibValueReader& /*reader*/,
                               tvLibTextPool& /*pool*/, tvLibPointerSlots& slots, uint32_t /*options*/,
                               const tvLibFieldDefault& /*field*/) const
{
    // The XML holds nothing for such a field, so only its slot is recorded and the value keeps its
    // content. In a record set up by tvLibConstructRecord that is null.
    slots.addPointerSlot(value);
    return true;
}

bool tvLibRuntimePtrType::write(const void* /*value*/, const char* /*fieldName*/, tvLibValueWriter& /*writer*/,
                                const tvLibFieldDefault& /*field*/) const
{
    // Reports success although nothing is written; a failure would stop the save of every record
    // that has such a field.
    return true;
}

void tvLibRuntimePtrType::setDefault(void* value, const tvLibFieldDefault& /*field*/) const
{
    *static_cast<void**>(value) = nullptr;
}

// The pointer refers to something it does not own, so there is nothing to release. The same holds
// for copy(), after which both values point at one object, unlike a record pointer, which gets a
// record of its own.
void tvLibRuntimePtrType::destroy(void* /*value*/, const tvLibFieldDefault& /*field*/) const {}

void tvLibRuntimePtrType::copy(const void* source, void* target, const tvLibFieldDefault& /*field*/) const
{
    *static_cast<void**>(target) = *static_cast<void* const*>(source);
}

bool tvLibRuntimePtrType::checkLoaded(const void* value, tvLibImageCheck& check, const tvLibFieldDefault& field) const
{
    const tvTypeRegistration* type = static_cast<const tvFieldRegistration&>(field).getElementClass();
    // Without an element class the size and alignment of the target are unknown, so the weakest
    // demand is made: one byte at any address.
    return check.checkTarget(*static_cast<void* const*>(value), type ? type->getSize() : 1,
                             type ? type->getAlignment() : 1);
}

bool tvLibIndexType::read(void* value, const char* /*fieldName*/, tvLibValueReader& /*reader*/, tvLibTextPool& /*pool*/,
                          tvLibPointerSlots& slots, uint32_t /*options*/, const tvLibFieldDefault& /*field*/) const
{
    tvIntrusiveRBTree* tree = static_cast<tvIntrusiveRBTree*>(value);
    // The tree embeds two nodes of its own, with three pointers each, so six slots are recorded
    // for one index field.
    tvIntrusiveRBNode* nodes[2] = {tree->getSentinel(), tree->getRootHolder()};
    for (tvIntrusiveRBNode* node : nodes)
    {
        slots.addPointerSlot(&node->m_first);
        slots.addPointerSlot(&node->m_second);
        slots.addPointerSlot(&node->m_parentAndColour);
    }
    // The index starts out empty after a read; its entries are not in the XML and have to be added
    // by whoever builds the index.
    tree->init();
    return true;
}

bool tvLibIndexType::write(const void* /*value*/, const char* /*fieldName*/, tvLibValueWriter& /*writer*/,
                           const tvLibFieldDefault& /*field*/) const
{
    return true;
}

void tvLibIndexType::setDefault(void* value, const tvLibFieldDefault& /*field*/) const
{
    static_cast<tvIntrusiveRBTree*>(value)->init();
}

void tvLibIndexType::destroy(void* /*value*/, const tvLibFieldDefault& /*field*/) const {}

void tvLibIndexType::copy(const void* /*source*/, void* target, const tvLibFieldDefault& /*field*/) const
{
    // The source's entries are not taken over: an intrusive tree links through the nodes
    // themselves, so the same nodes cannot hang in a second tree by the same links. The target
    // becomes empty and any entries it had are forgotten, not destroyed.
    static_cast<tvIntrusiveRBTree*>(target)->init();
}

bool tvLibIndexType::checkLoaded(const void* value, tvLibImageCheck& check, const tvLibFieldDefault& /*field*/) const
{
    // The tree is only handed to the check here, under no particular key kind. The true returned
    // below says nothing about its nodes.
    check.addTree(*static_cast<const tvIntrusiveRBTree*>(value), tvLibKeyKind::Any);
    return true;
}

const tvLibRuntimePtrType tvLibRuntimePtrType::s_instance{};
const tvLibIndexType tvLibIndexType::s_instance{};

} // namespace CommonCore
