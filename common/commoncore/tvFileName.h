// tvFileName.h
// Resource file names in their one canonical form: lower case, with no '/',
// ':' or '\'. tvFileName owns such a name, tvFileNameRef borrows one (a single
// pointer, passed by value) and tvLibFileName is the file-name field of a
// data-library record. Setting a name lowers it but never rejects it: a name
// with a path separator keeps it, lowered only up to that separator, so
// callers that must know use s_checkFormatting.
#pragma once

#include "common/commoncore/tvString.h"

#include <cstdint>

namespace CommonCore
{
class tvFileName
{
public:
    tvFileName() = default;
    // Copies text (null gives an empty name) and lowers the copy; a forbidden
    // character is kept, lowering stops there.
    tvFileName(const char* text);
    tvFileName(const tvFileName& other) = default;
    // Takes the other's buffer and leaves it empty.
    tvFileName(tvFileName&& other) noexcept = default;
    ~tvFileName() = default;

    // The source is already canonical: no formatting is applied.
    tvFileName& operator=(const tvFileName& other) = default;
    tvFileName& operator=(tvFileName&& other) noexcept = default;

    // Empties the name (keeping its buffer), appends text when not null and
    // lowers the result as the constructor does.
    void set(const char* text);
    // Cuts the name before its last '.' (if any) and appends extension as it
    // is, not lowered; a null extension only cuts.
    void changeExtension(const char* extension);

    // Null for an empty name.
    const char* c_str() const { return m_text.c_str(); }
    operator const char*() const { return m_text.c_str(); }
    const tvString& getString() const { return m_text; }

    // Equal when both have a buffer with the same length and bytes, or when
    // neither has a buffer.
    bool operator==(const tvFileName& other) const { return m_text == other.m_text; }
    bool operator!=(const tvFileName& other) const { return !(m_text == other.m_text); }
    bool operator==(const tvString& other) const { return m_text == other; }
    bool operator!=(const tvString& other) const { return !(m_text == other); }
    // Byte-wise and case-sensitive; a null on one side only is unequal, so an
    // empty name equals a null text but not "".
    bool operator==(const char* text) const { return m_text.equals(text); }
    bool operator!=(const char* text) const { return !m_text.equals(text); }

    // Lowers text in place (ASCII A-Z only) up to its terminator and returns
    // true; stops right after writing a '/', ':' or '\' and returns false,
    // leaving the rest of the text as it was. A null text is accepted (true).
    static bool s_enforceFormatting(char* text);
    // True when text holds no ASCII capital and no '/', ':' or '\' (null and
    // "" included). The text is not changed.
    static bool s_checkFormatting(const char* text);

    // A name for code that needs a reference to no file.
    static const tvFileName emptyFileName;
    // Tools may set this to silence reports of badly formatted names.
    static bool skipReportIncorrectFormat_forTools;

private:
    tvString m_text;
};

// The file-name field of a data-library record: one pointer to a text that
// the library owns (its string pool or library memory), null when empty.
// Records are copied and moved as raw bytes, so this stays a plain pointer.
struct tvLibFileName
{
    // Stores text (owned by the caller's library memory or pool, may be null)
    // and lowers it in place. Returns what s_enforceFormatting says: false
    // when the text holds a path separator or drive colon, which the field
    // then keeps, lowered up to that character. A pooled text is shared, so
    // every field pointing at it sees the lowered form; lowering leaves the
    // name hash of the text unchanged.
    bool setFormattedText(char* text)
    {
        m_text = text;
        return tvFileName::s_enforceFormatting(text);
    }

    const char* c_str() const { return m_text; }
    operator const char*() const { return m_text; }

    char* m_text = nullptr;
};

// A borrowed file name: one pointer, passed by value to the resource and
// path interfaces so they take any of the name forms without copying. The
// referenced text must outlive the reference; nothing is checked or lowered.
class tvFileNameRef
{
public:
    tvFileNameRef(const tvFileName& name) : m_text(name.c_str()) {}
    tvFileNameRef(const tvLibFileName& name) : m_text(name.m_text) {}
    tvFileNameRef(const tvString& text) : m_text(text.c_str()) {}
    // text may be null.
    tvFileNameRef(const char* text) : m_text(text) {}

    const char* c_str() const { return m_text; }
    operator const char*() const { return m_text; }

private:
    const char* m_text;
};

static_assert(sizeof(tvFileName) == sizeof(tvString));
static_assert(sizeof(tvLibFileName) == sizeof(char*));
static_assert(sizeof(tvFileNameRef) == sizeof(char*));

} // namespace CommonCore
