// tvTag.h
// Tags are names compared often (animation, effect and library entry
// identifiers, event names) held together with the CRC-32 of their text, so
// that most comparisons are settled by two integers. tvTag owns its text,
// tvTagReference borrows one whose owner must outlive it, and tvLibTag is the
// fixed layout of a tag field inside a data-library record. All three carry
// the same checksum: tvCRC32::compute over the text without its terminator.
#pragma once

#include "common/commoncore/tvCRC32.h"
#include "common/commoncore/tvString.h"

#include <cstddef>
#include <cstdint>

namespace CommonCore
{
class tvTag;

// A tag field as a data-library record stores it: a borrowed text (owned by
// the library, null for no text) and its checksum (0 for no text). The layout
// is part of the record images and must not change; it matches the fields of
// tvTagReference, so a reference is made from it by copying both.
struct tvLibTag
{
    const char* m_text = nullptr;
    uint32_t m_crc = 0;

    const char* c_str() const { return m_text; }
    uint32_t getCRC() const { return m_crc; }
    // Recomputes the checksum from the text (0 when the text is null). Every
    // code path that sets m_text ends with this call.
    void updateCRC() { m_crc = tvCRC32::computeString(m_text); }
    // Borrows text and recomputes the checksum.
    void setText(const char* text)
    {
        m_text = text;
        updateCRC();
    }

    // Equal checksums and equal texts (case-sensitive, null equals empty).
    bool operator==(const tvTag& tag) const;
};

// A tag that owns its text (a tvString: null until it holds characters, so
// c_str() may be null). The checksum is recomputed on every change of the
// text, except for a tag built with an explicit checksum, which keeps it.
class tvTag
{
public:
    tvTag() = default;
    tvTag(const char* text) : m_text(text) { updateCRC(); }
    tvTag(const tvString& text) : m_text(text) { updateCRC(); }
    // For texts whose checksum is already known: crc is stored as given.
    tvTag(const char* text, uint32_t crc) : m_text(text), m_crc(crc) {}
    tvTag(const tvTag& other) : m_text(other.m_text), m_crc(other.m_crc) {}
    // Takes the other's buffer and checksum; the other is left without text
    // and with checksum 0.
    tvTag(tvTag&& other) noexcept : m_text(static_cast<tvString&&>(other.m_text)), m_crc(other.m_crc)
    {
        other.m_crc = 0;
    }

    tvTag& operator=(const tvTag& other);
    tvTag& operator=(tvTag&& other) noexcept;
    tvTag& operator=(const char* text);

    // Null for a tag that never had text; "" for a cleared one.
    const char* c_str() const { return m_text.c_str(); }
    // Characters without the terminator.
    uint32_t len() const { return m_text.len(); }
    bool empty() const { return m_text.empty(); }
    uint32_t getCRC() const { return m_crc; }

    // Empties the text but keeps the buffer; checksum 0. A cleared tag
    // therefore differs from a tag that never had text.
    void clear();
    // Replaces the text by its first count characters (no text when text is
    // null or count is 0) and recomputes the checksum.
    void copy(const char* text, uint32_t count);
    // printf-style (tvVsnprintf) into a 1024-byte buffer; longer output is cut
    // to 1023 characters. Returns the new checksum.
    uint32_t format(const char* pattern, ...);

    // Equal checksums, then: both with a buffer and the same length and
    // bytes, or both without a buffer.
    bool operator==(const tvTag& other) const { return isEqual(other); }
    bool isEqual(const tvTag& other) const;
    // A fast order, not alphabetical: checksum, then length, then bytes.
    bool operator<(const tvTag& other) const;
    // True when this text comes first byte by byte (unsigned); a null text
    // comes before every other, two nulls give false.
    bool compareAlphabetically(const tvTag& other) const;

private:
    void updateCRC() { m_crc = tvCRC32::compute(m_text.c_str(), m_text.len()); }

    tvString m_text;
    uint32_t m_crc = 0;
};

// A tag over a text owned elsewhere; the owner must outlive the reference.
// Copying a reference copies the pointer and the checksum, never the text.
class tvTagReference
{
public:
    tvTagReference() = default;
    // Borrows text and computes its checksum; a null text gives the empty
    // reference.
    explicit tvTagReference(const char* text) : m_text(text), m_crc(tvCRC32::computeString(text)) {}
    // Borrows the tag's buffer (valid while the tag is unchanged) and its
    // checksum.
    tvTagReference(const tvTag& tag) : m_text(tag.c_str()), m_crc(tag.getCRC()) {}
    tvTagReference(const tvLibTag& tag) : m_text(tag.m_text), m_crc(tag.m_crc) {}

    const char* c_str() const { return m_text; }
    uint32_t getCRC() const { return m_crc; }
    // True for a null text or an empty one.
    bool empty() const { return m_text == nullptr || m_text[0] == 0; }

    // A tag with a copy of the text and this reference's checksum as it is.
    tvTag toTag() const { return tvTag(m_text, m_crc); }

    // Equal checksums and equal texts (case-sensitive, null equals empty).
    bool operator==(const tvTagReference& other) const { return equals(other.m_text, other.m_crc); }
    bool operator==(const tvTag& tag) const { return equals(tag.c_str(), tag.getCRC()); }
    bool operator==(const tvLibTag& tag) const { return equals(tag.m_text, tag.m_crc); }

private:
    bool equals(const char* text, uint32_t crc) const;

    const char* m_text = nullptr;
    uint32_t m_crc = 0;
};

// Both layouts are a text pointer followed by a 32-bit checksum.
static_assert(offsetof(tvLibTag, m_text) == 0 && offsetof(tvLibTag, m_crc) == sizeof(const char*));
static_assert(sizeof(tvLibTag) == sizeof(tvTagReference));
} // namespace CommonCore
