// tvHashedName.h
// Lookup keys that carry a cheap 32-bit hash of a name: tvHashedCStr is the
// stored key of a whole zero-terminated text, tvHashedName the query key,
// which may cover only a prefix of a longer text. Neither owns its text. The
// hash sees only the low five bits of each character, so "ABC" and "abc" hash
// alike; the text comparison that follows a hash match is case-sensitive.
#pragma once

#include <cstdint>
#include <cstring>

namespace CommonCore
{
// Start value of the name hash. The value is part of stored data (class
// registries, string pools, localisation tables): never change it.
constexpr uint32_t TV_NAME_HASH_SEED = 1973;

// h = h * 33 + (c & 31) over length characters, or over the whole
// zero-terminated text when length is 0. An empty or null text hashes to the
// seed. With a length, the text must hold at least that many characters.
constexpr uint32_t tvNameHash(const char* text, uint32_t length = 0)
{
    uint32_t hash = TV_NAME_HASH_SEED;
    if (text == nullptr)
        return hash;
    if (length != 0)
    {
        for (uint32_t i = 0; i < length; ++i)
            hash = hash * 33u + (static_cast<uint32_t>(static_cast<unsigned char>(text[i])) & 31u);
    }
    else
    {
        for (; *text != 0; ++text)
            hash = hash * 33u + (static_cast<uint32_t>(static_cast<unsigned char>(*text)) & 31u);
    }
    return hash;
}

// The query key. Default: hash 0, null text, length 0.
class tvHashedName
{
public:
    tvHashedName() = default;
    tvHashedName(const char* text, uint32_t length = 0) { set(text, length); }

    // Borrows text and hashes length characters of it (the whole text when
    // length is 0). A null text gives the hash of the empty text.
    void set(const char* text, uint32_t length = 0)
    {
        m_text = text;
        m_length = length;
        m_hash = tvNameHash(text, length);
    }

    uint32_t getHash() const { return m_hash; }
    const char* c_str() const { return m_text; }
    // Characters the key covers; 0 means the whole zero-terminated text.
    uint32_t getLength() const { return m_length; }

private:
    uint32_t m_hash = 0;
    const char* m_text = nullptr;
    uint32_t m_length = 0;
};

// The stored key: always the whole text. Default: hash 0, null text.
class tvHashedCStr
{
public:
    tvHashedCStr() = default;
    explicit tvHashedCStr(const char* text) { set(text); }

    // Borrows text, which must outlive the key, and hashes all of it.
    void set(const char* text)
    {
        m_text = text;
        m_hash = tvNameHash(text, 0);
    }

    uint32_t getHash() const { return m_hash; }
    const char* c_str() const { return m_text; }
    // Always 0: the key covers the whole text.
    uint32_t getLength() const { return 0; }

private:
    uint32_t m_hash = 0;
    const char* m_text = nullptr;
};

// Compares two texts that end at their terminator or after length
// characters (a length of 0: at the terminator), as unsigned bytes. A null
// text is the empty text. Negative when a's text is the smaller.
inline int32_t tvCompareKeyTexts(const char* a, uint32_t lengthA, const char* b, uint32_t lengthB)
{
    if (a == nullptr)
        a = "";
    if (b == nullptr)
        b = "";
    for (uint32_t i = 0;; ++i)
    {
        const unsigned char ca = (lengthA == 0 || i < lengthA) ? static_cast<unsigned char>(a[i]) : 0;
        const unsigned char cb = (lengthB == 0 || i < lengthB) ? static_cast<unsigned char>(b[i]) : 0;
        if (ca != cb)
            return ca < cb ? -1 : 1;
        if (ca == 0)
            return 0;
    }
}

// Three-way comparison in the order of the keyed trees: the smaller hash
// first; within one hash the greater text first (unsigned bytes; a query
// with a length counts as the text of its first length characters). 0 means
// the same key. Negative when a comes before b.
template <typename KeyA, typename KeyB>
int32_t tvCompareHashedKeys(const KeyA& a, const KeyB& b)
{
    if (a.getHash() != b.getHash())
        return a.getHash() < b.getHash() ? -1 : 1;
    return -tvCompareKeyTexts(a.c_str(), a.getLength(), b.c_str(), b.getLength());
}

// True when a query key finds a stored key: equal hashes and equal texts
// (the query's first length characters when it has a length).
template <typename KeyA, typename KeyB>
bool tvHashedKeysMatch(const KeyA& a, const KeyB& b)
{
    return tvCompareHashedKeys(a, b) == 0;
}
} // namespace CommonCore
