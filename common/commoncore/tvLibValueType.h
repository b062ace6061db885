// tvLibValueType.h
// Value types of data-library fields: one constant object per kind of stored
// value, which reads the value from a record's XML attribute, writes it back,
// gives it its default, destroys it and copies it. Field registrations point
// at these objects (tvLibInt32Type::s_instance, ...). Values read from XML
// point into the library's pool and are never freed one by one; values set,
// defaulted or copied at run time own library memory (libraryMemoryAlloc) and
// give it back in destroy.
#pragma once

#include "common/commoncore/tvFileName.h"
#include "common/commoncore/tvIntrusiveRBTree.h"
#include "common/commoncore/tvString.h"
#include "common/commoncore/tvTag.h"

#include <cstdint>
#include <type_traits>

namespace CommonCore
{
class tvLibImageCheck;

// Memory for texts and arrays that data-library fields own at run time. Null
// when the application runs as the standalone game; the value is then left
// without text. Defined by the world (engine/world/worldgame).
void* libraryMemoryAlloc(uint64_t size, const char* file, uint32_t line, const char* tag);
// Frees library memory; ignores null and pointers inside a loaded library's
// block (texts read from a library live there until it is unloaded).
void libraryMemoryFree(void* block, const char* file, uint32_t line);

// Category codes of the value types (stored in the library images).
enum tvLibValueCategory : int32_t
{
    TV_LIB_CATEGORY_TEXT = 0, // texts, key texts and 8-bit integers
    TV_LIB_CATEGORY_INTEGER = 2,
    TV_LIB_CATEGORY_FLOAT = 3,
    TV_LIB_CATEGORY_VECTOR3 = 4,
    TV_LIB_CATEGORY_VECTOR4 = 5, // Vector4 and RGBA colours
    TV_LIB_CATEGORY_COLOR_RGB = 6,
    TV_LIB_CATEGORY_BOOL = 9,
    TV_LIB_CATEGORY_RECORD = 13, // every record-holding, pointer, vector and index kind
};

// Result codes of the text conversions (those of the XML typed getters).
constexpr int32_t TV_LIB_VALUE_OK = 0;
constexpr int32_t TV_LIB_VALUE_NO_ATTRIBUTE = 1;
constexpr int32_t TV_LIB_VALUE_NO_TEXT = 2;
constexpr int32_t TV_LIB_VALUE_NOT_CONVERTIBLE = 5;
constexpr int32_t TV_LIB_VALUE_BAD_ARGUMENT = 7;

// Writes a field's default at the value's address. Plain values are written
// as stored (a percent field's function writes percent units, an angle
// field's degrees, a volume field's linear amplitude); a text field's
// function writes a const char* (may be null) that the value type copies.
using tvLibDefaultFunction = void (*)(void* value);

// What a value type needs of its field registration; tvFieldRegistration
// carries it.
struct tvLibFieldDefault
{
    // A required field fails the read when the data lack it, and defaults to
    // zero (no text); other fields take m_defaultFunction's value.
    bool m_required = false;
    // Null: the field defaults as a required one does.
    tvLibDefaultFunction m_defaultFunction = nullptr;
};

// The data-library XML reader as the value types see it: the attributes of
// the element being read.
class tvLibValueReader
{
public:
    // Text of the attribute named name (letter case ignored), marked as read;
    // null when the element has no such attribute.
    virtual const char* findAttribute(const char* name) = 0;

    // Element navigation, used by the record-holding kinds. The defaults
    // answer as an element without children.
    // Enters the first child element named name; false when there is none.
    virtual bool enterChild(const char* /*name*/) { return false; }
    // Enters the current element's first child element; false without one.
    virtual bool enterFirstChild() { return false; }
    // Leaves the current element and enters its next sibling element.
    virtual bool enterNextSibling() { return false; }
    // Back to the parent; false when that is not possible (for example when
    // something of the element was left unread).
    virtual bool leave() { return false; }
    virtual uint32_t countChildElements() const { return 0; }
    // The current element's name ("" without one).
    virtual const char* getName() const { return ""; }

protected:
    ~tvLibValueReader() = default;
};

// The library's string pool: interned texts that live until the library is
// unloaded. Texts are writable so that file names can be lowered in place.
class tvLibTextPool
{
public:
    // The pooled copy of the first length characters of text, or null when
    // the pool cannot take it.
    virtual char* addString(const char* text, uint32_t length) = 0;
    // Record storage of size bytes, 16-byte aligned, living as long as the
    // pool; null when there is none (the default).
    virtual void* allocate(uint64_t /*size*/) { return nullptr; }

protected:
    ~tvLibTextPool() = default;
};

// The load context's list of pointer slots: addresses inside the library
// image that hold pointers (relocated when the image moves).
class tvLibPointerSlots
{
public:
    virtual void addPointerSlot(void* slot) = 0;

protected:
    ~tvLibPointerSlots() = default;
};

// The data-library XML writer as the value types see it.
class tvLibValueWriter
{
public:
    // Adds an attribute to the element being written; false on failure.
    virtual bool writeAttribute(const char* name, const char* text) = 0;
    // Opens a child element of the current one and makes it current; closes
    // it again. Used by the record-holding kinds; the defaults fail.
    virtual bool openElement(const char* /*name*/) { return false; }
    virtual bool closeElement() { return false; }

protected:
    ~tvLibValueWriter() = default;
};

// Base of every value-type object. Objects are constant and stateless: any
// thread may use them on values that it alone touches.
class tvLibValueType
{
public:
    // holdsPointers false: the value holds no pointer, and the check of a
    // loaded library skips it without a call.
    explicit constexpr tvLibValueType(int32_t category, bool holdsPointers = true)
        : m_category(category), m_holdsPointers(holdsPointers)
    {
    }

    // Reads the value from the attribute named fieldName. False when the text
    // cannot be converted (the value keeps what it held) or when a required
    // field is absent; an absent optional field takes its default.
    virtual bool read(void* value, const char* fieldName, tvLibValueReader& reader, tvLibTextPool& pool,
                      tvLibPointerSlots& slots, uint32_t options, const tvLibFieldDefault& field) const = 0;
    // Writes the value as the attribute fieldName; false when it cannot.
    virtual bool write(const void* value, const char* fieldName, tvLibValueWriter& writer,
                       const tvLibFieldDefault& field) const = 0;
    // Initialises raw storage: nothing it held is freed.
    virtual void setDefault(void* value, const tvLibFieldDefault& field) const = 0;
    // Releases what the value owns and leaves it empty (safe to destroy twice).
    virtual void destroy(void* value, const tvLibFieldDefault& field) const = 0;
    // Target must hold a valid value (defaulted or read); it is replaced.
    virtual void copy(const void* source, void* target, const tvLibFieldDefault& field) const = 0;
    virtual bool isArray() const { return false; }
    virtual uint32_t getCount(const void* /*value*/) const { return 0; }
    virtual const void* reserved() const { return nullptr; }
    // Checks the value inside a library block loaded from an image, before
    // the library is published: every pointer it holds must be null or point
    // inside the block with room for what it points at, and what it owns is
    // handed to check in turn. False refuses the image. The default is for
    // values that hold no pointer: every kind that holds one overrides it.
    virtual bool checkLoaded(const void* /*value*/, tvLibImageCheck& /*check*/,
                             const tvLibFieldDefault& /*field*/) const
    {
        return true;
    }

    int32_t getCategory() const { return m_category; }
    bool holdsPointers() const { return m_holdsPointers; }

protected:
    ~tvLibValueType() = default;

private:
    int32_t m_category;
    bool m_holdsPointers;
};

// Plain values: a text form, no owned memory. parseText and formatText are the
// conversions that read and write use; they are public for tools and tests.
class tvLibScalarType : public tvLibValueType
{
public:
    explicit constexpr tvLibScalarType(int32_t category) : tvLibValueType(category, false) {}

    bool read(void* value, const char* fieldName, tvLibValueReader& reader, tvLibTextPool& pool,
              tvLibPointerSlots& slots, uint32_t options, const tvLibFieldDefault& field) const override;
    bool write(const void* value, const char* fieldName, tvLibValueWriter& writer,
               const tvLibFieldDefault& field) const override;
    void setDefault(void* value, const tvLibFieldDefault& field) const override;
    void destroy(void* value, const tvLibFieldDefault& field) const override;
    void copy(const void* source, void* target, const tvLibFieldDefault& field) const override;

    // Converts text into value: TV_LIB_VALUE_OK, TV_LIB_VALUE_NO_TEXT for a
    // null text or TV_LIB_VALUE_NOT_CONVERTIBLE. On failure value is unchanged
    // (tvLibNonNegativeFloatType excepted: a negative number is stored and
    // still refused).
    virtual int32_t parseText(const char* text, void* value) const = 0;
    // The text form of the value; false when the value has none.
    virtual bool formatText(const void* value, tvString& text) const = 0;
    // Bytes of the stored value.
    virtual uint32_t getSize() const = 0;

    // The default of a required field (zero unless overridden).
    virtual void setRequiredDefault(void* value) const;
    // Turns what the field's default function wrote into the stored form.
    virtual void convertDefault(void* /*value*/) const {}

protected:
    ~tvLibScalarType() = default;
};

// Each scalar kind: its conversions, its size and its one object. The extra
// arguments are further members.
#define TV_LIB_SCALAR_TYPE(name, category, ...)                                                                        \
    class name final : public tvLibScalarType                                                                          \
    {                                                                                                                  \
    public:                                                                                                            \
        constexpr name() : tvLibScalarType(category) {}                                                                \
        int32_t parseText(const char* text, void* value) const override;                                               \
        bool formatText(const void* value, tvString& text) const override;                                             \
        uint32_t getSize() const override;                                                                             \
        static const name s_instance;                                                                                  \
        __VA_ARGS__                                                                                                    \
    }

// int8_t: a decimal int32 of which the low 8 bits are kept; written signed.
TV_LIB_SCALAR_TYPE(tvLibInt8Type, TV_LIB_CATEGORY_TEXT);
// int32_t, decimal with either sign.
TV_LIB_SCALAR_TYPE(tvLibInt32Type, TV_LIB_CATEGORY_INTEGER);
// uint32_t: decimal 0 to 4294967295, a negative text is refused.
TV_LIB_SCALAR_TYPE(tvLibUInt32Type, TV_LIB_CATEGORY_INTEGER);
// uint64_t: decimal 0 to 18446744073709551615, a negative text is refused.
TV_LIB_SCALAR_TYPE(tvLibUInt64Type, TV_LIB_CATEGORY_INTEGER);
// float, "%f".
TV_LIB_SCALAR_TYPE(tvLibFloatType, TV_LIB_CATEGORY_FLOAT,
                   // The second float object, which some fields name; same behaviour.
                   static const tvLibFloatType s_alternate;);
// float that a read refuses below zero.
TV_LIB_SCALAR_TYPE(tvLibNonNegativeFloatType, TV_LIB_CATEGORY_FLOAT);
// float fraction; the text is in percent (50 reads as 0.5).
TV_LIB_SCALAR_TYPE(tvLibPercentType, TV_LIB_CATEGORY_FLOAT, void convertDefault(void* value) const override;);
// float in radians; the text is in degrees.
TV_LIB_SCALAR_TYPE(tvLibAngleType, TV_LIB_CATEGORY_FLOAT, void convertDefault(void* value) const override;);
// float linear amplitude; the text is in decibels, "-inf" for 0. Negative
// amplitudes have no text form (the write fails).
TV_LIB_SCALAR_TYPE(tvLibVolumeType, TV_LIB_CATEGORY_FLOAT);
// bool: "true" or "false" in any letter case.
TV_LIB_SCALAR_TYPE(tvLibBoolType, TV_LIB_CATEGORY_BOOL);
// float[4] of which x, y, z are read and written ("%f; %f; %f").
TV_LIB_SCALAR_TYPE(tvLibVector3Type, TV_LIB_CATEGORY_VECTOR3);
// float[4] ("%f; %f; %f; %f").
TV_LIB_SCALAR_TYPE(tvLibVector4Type, TV_LIB_CATEGORY_VECTOR4);
// float[4]: r, g, b whole numbers 0-255 (read truncated toward zero).
TV_LIB_SCALAR_TYPE(tvLibColorRGBType, TV_LIB_CATEGORY_COLOR_RGB);
// float[4]: r, g, b, a whole numbers 0-255; a required field defaults to
// 0, 0, 0, 255.
TV_LIB_SCALAR_TYPE(tvLibColorRGBAType, TV_LIB_CATEGORY_VECTOR4, void setRequiredDefault(void* value) const override;);

#undef TV_LIB_SCALAR_TYPE

// A text field: a library text or null. Raw bytes: copied and moved by
// records as they are. Deliberately trivial (no member initialiser): the
// keep-fields constructor that gives a loaded record its identity must leave
// the text pointer as loaded. Records are zero-filled before construction;
// a stand-alone value is initialised with {}.
struct tvLibString
{
    const char* c_str() const { return m_text; }
    char* m_text;
};
static_assert(std::is_trivially_default_constructible_v<tvLibString>);

// A text-keyed index node inside a record: tree links, the name hash of the
// text (tvNameHash) and the text. Unlinked (links at itself) when in no tree.
struct tvLibTextKey : tvIntrusiveRBNode
{
    uint32_t m_hash = 0;
    char* m_text = nullptr;

    // Frees the old text, stores a library copy of text (none for null) and
    // recomputes the hash; the tree links are not touched.
    void setText(const char* text);
    const char* c_str() const { return m_text; }
    uint32_t getHash() const { return m_hash; }
    // Always 0: the key covers the whole text (tvHashedCStr's interface).
    uint32_t getLength() const { return 0; }
};

// Setters of the library texts: free the old text and store a library copy
// of the new one (null gives no text; so does the standalone game, which has
// no library memory).
void tvLibSetText(tvLibString& value, const char* text);
// Also recomputes the checksum.
void tvLibSetText(tvLibTag& value, const char* text);
// Also lowers the copy; false when it holds '/', ':' or '\' (kept anyway).
bool tvLibSetText(tvLibFileName& value, const char* text);
// Pool variants: free the old text and store the pool's copy instead.
void tvLibSetPooledText(tvLibString& value, const char* text, tvLibTextPool& pool);
bool tvLibSetPooledText(tvLibFileName& value, const char* text, tvLibTextPool& pool);

// Library texts: the value holds a pointer to its text, which a read records
// as a pointer slot.
class tvLibTextType : public tvLibValueType
{
public:
    constexpr tvLibTextType() : tvLibValueType(TV_LIB_CATEGORY_TEXT) {}

    bool read(void* value, const char* fieldName, tvLibValueReader& reader, tvLibTextPool& pool,
              tvLibPointerSlots& slots, uint32_t options, const tvLibFieldDefault& field) const override;
    bool write(const void* value, const char* fieldName, tvLibValueWriter& writer,
               const tvLibFieldDefault& field) const override;
    void setDefault(void* value, const tvLibFieldDefault& field) const override;
    void destroy(void* value, const tvLibFieldDefault& field) const override;
    void copy(const void* source, void* target, const tvLibFieldDefault& field) const override;
    // The text is null or terminated inside the block.
    bool checkLoaded(const void* value, tvLibImageCheck& check, const tvLibFieldDefault& field) const override;

protected:
    ~tvLibTextType() = default;
    // Where the value keeps its text pointer (the value itself unless said).
    virtual char** getTextSlot(void* value) const { return static_cast<char**>(value); }
    // Runs after the text pointer has been stored by a read; false fails it.
    virtual bool afterRead(void* /*value*/) const { return true; }
    // Runs after the text pointer has been set by setDefault or copy;
    // sourceText is the text asked for (the stored copy may be null when
    // there was no library memory).
    virtual void afterSet(void* /*value*/, const char* /*sourceText*/) const {}
    // Runs after destroy has released the text.
    virtual void afterDestroy(void* /*value*/) const {}
};

// tvLibString.
class tvLibStringType final : public tvLibTextType
{
public:
    static const tvLibStringType s_instance;
};

// tvLibFileName: the read fails when the text holds '/', ':' or '\'.
class tvLibFileNameType final : public tvLibTextType
{
public:
    static const tvLibFileNameType s_instance;

protected:
    bool afterRead(void* value) const override;
};

// tvLibTag: the checksum follows every change of the text.
class tvLibTagType final : public tvLibTextType
{
public:
    static const tvLibTagType s_instance;

protected:
    bool afterRead(void* value) const override;
    void afterSet(void* value, const char* sourceText) const override;
    void afterDestroy(void* value) const override;
};

// tvLibTextKey: its default is an unlinked node with no text and hash 0,
// whatever the field says; read and copy leave the node unlinked.
class tvLibTextKeyType final : public tvLibTextType
{
public:
    static const tvLibTextKeyType s_instance;

    void setDefault(void* value, const tvLibFieldDefault& field) const override;
    // The text, and the node's links with the tree that holds it.
    bool checkLoaded(const void* value, tvLibImageCheck& check, const tvLibFieldDefault& field) const override;

protected:
    bool afterRead(void* value) const override;
    char** getTextSlot(void* value) const override { return &static_cast<tvLibTextKey*>(value)->m_text; }
    void afterSet(void* value, const char* sourceText) const override;
};

// Value kinds that hold a pointer or a tree but read nothing of their own.
class tvLibRecordKindType : public tvLibValueType
{
public:
    constexpr tvLibRecordKindType() : tvLibValueType(TV_LIB_CATEGORY_RECORD) {}

    // Every record-holding kind holds pointers or tree links.
    bool checkLoaded(const void* value, tvLibImageCheck& check, const tvLibFieldDefault& field) const override = 0;

protected:
    ~tvLibRecordKindType() = default;
};

// tvLibRuntimePtr<T> (any T): a record pointer that the program sets at run
// time, not owned. The XML never sets it: read only records the pointer slot,
// write writes nothing; the default is null and copy copies the pointer.
class tvLibRuntimePtrType final : public tvLibRecordKindType
{
public:
    bool read(void* value, const char* fieldName, tvLibValueReader& reader, tvLibTextPool& pool,
              tvLibPointerSlots& slots, uint32_t options, const tvLibFieldDefault& field) const override;
    bool write(const void* value, const char* fieldName, tvLibValueWriter& writer,
               const tvLibFieldDefault& field) const override;
    void setDefault(void* value, const tvLibFieldDefault& field) const override;
    void destroy(void* value, const tvLibFieldDefault& field) const override;
    void copy(const void* source, void* target, const tvLibFieldDefault& field) const override;
    // Not followed: null, or inside the block with room for a record of the
    // field's element class.
    bool checkLoaded(const void* value, tvLibImageCheck& check, const tvLibFieldDefault& field) const override;

    static const tvLibRuntimePtrType s_instance;
};

// tvLibIndex: the library-wide index, a tvIntrusiveRBTree over the key nodes
// of the library's records, filled by the data-library manager after loading.
// read records the tree's six links as pointer slots and empties it; write
// writes nothing; setDefault and copy empty the (target) tree; destroy does
// nothing (the nodes belong to the records).
class tvLibIndexType final : public tvLibRecordKindType
{
public:
    bool read(void* value, const char* fieldName, tvLibValueReader& reader, tvLibTextPool& pool,
              tvLibPointerSlots& slots, uint32_t options, const tvLibFieldDefault& field) const override;
    bool write(const void* value, const char* fieldName, tvLibValueWriter& writer,
               const tvLibFieldDefault& field) const override;
    void setDefault(void* value, const tvLibFieldDefault& field) const override;
    void destroy(void* value, const tvLibFieldDefault& field) const override;
    void copy(const void* source, void* target, const tvLibFieldDefault& field) const override;
    // The tree, once the walk has met every key node.
    bool checkLoaded(const void* value, tvLibImageCheck& check, const tvLibFieldDefault& field) const override;

    static const tvLibIndexType s_instance;
};

} // namespace CommonCore
