// PSSGUserAttribute.h
// Free-form typed values that tools attach to scene objects: a user-attribute
// list is an ordinary object of its database (usually another object's user
// data) holding values of type bool, int, float, text, vector or matrix, each
// with an optional semantic, a process-wide name that says what the value
// means. Semantics a file names that nobody registered are made while
// loading and live until destroyDynamic at the scene graph's termination.
#pragma once

#include "common/commoncore/tvExport.h"
#include "scenegraph/core/PSSGElement.h"
#include "scenegraph/core/PSSGNamedSemantic.h"
#include "scenegraph/core/PSSGObject.h"
#include "scenegraph/os/PSSGResult.h"

#include <cstddef>
#include <cstdint>

namespace PSSG
{
class PLinkHandler;
class PParser;

// A registered user-attribute meaning. Built-in semantics are static objects
// that register when constructed and unlink when destroyed; dynamic ones come
// from findOrCreate.
class TV_EXPORT PUserAttributeSemantic : public PNamedSemantic<PUserAttributeSemantic>
{
public:
    // Registers at once; a name that is null or already registered leaves
    // the semantic unlisted (see PNamedSemantic::registerObject).
    explicit PUserAttributeSemantic(const char* name);
    // Unlinks the semantic when it is listed.
    ~PUserAttributeSemantic();
    PUserAttributeSemantic(const PUserAttributeSemantic&) = delete;
    PUserAttributeSemantic& operator=(const PUserAttributeSemantic&) = delete;

    // True for a semantic made by findOrCreate.
    bool isDynamic() const { return m_dynamic; }

    // The registered semantic of that name (case-sensitive), made and
    // registered with a copy of the name when there is none. Null for a null
    // name or when the memory cannot be had. Safe from several loading
    // threads at once.
    static PUserAttributeSemantic* findOrCreate(const char* name);
    // Unlinks and frees every dynamic semantic and their pool; semantics
    // registered statically stay. Harmless when there is nothing to free.
    static void destroyDynamic();
    // Dynamic semantics alive now.
    static int32_t getDynamicCount();

private:
    struct PDynamicTag
    {
    };
    PUserAttributeSemantic(const char* name, PDynamicTag);

    bool m_dynamic = false;
};

// One typed value. Texts below 64 characters are kept inline; longer ones
// live on the engine heap, owned by the attribute.
class TV_EXPORT PUserAttribute
{
public:
    enum PType : uint32_t
    {
        PTYPE_UNKNOWN = 0,
        PTYPE_BOOL = 1,
        PTYPE_INT = 2,
        PTYPE_FLOAT = 3,
        PTYPE_STATIC_STRING = 4,  // inline text
        PTYPE_DYNAMIC_STRING = 5, // heap text
        PTYPE_VECTOR = 6,
        PTYPE_MATRIX = 7,
    };
    static constexpr uint32_t c_typeCount = 8;
    // Bytes of the value; texts of up to 63 characters are kept inline.
    static constexpr uint32_t c_valueSize = 64;

    PUserAttribute() = default;
    // Frees a heap text.
    ~PUserAttribute();
    PUserAttribute(const PUserAttribute&) = delete;
    PUserAttribute& operator=(const PUserAttribute&) = delete;

    // Setters free a heap text, then store the value and its type. 0; 1 for
    // a null pointer (nothing changes); 13 when a heap text cannot be had
    // (nothing changes). A text may be the attribute's own.
    PResult setBool(bool value);
    PResult setInt(int32_t value);
    PResult setFloat(float value);
    PResult setVector(const float* value); // four floats
    PResult setMatrix(const float* value); // sixteen floats, four rows of four
    PResult setString(const char* value);  // type 4 below 64 characters, else 5
    void setSemantic(PUserAttributeSemantic* semantic) { m_semantic = semantic; }
    // Back to type 0 without a value (a heap text is freed).
    void clear();
    // Makes this attribute a copy of source, with its own heap text. 0 or 13.
    PResult copyFrom(const PUserAttribute& source);

    uint32_t getType() const { return m_type; }
    PUserAttributeSemantic* getSemantic() const { return m_semantic; }
    bool getBool() const { return m_type == PTYPE_BOOL && m_value.m_bool; }
    int32_t getInt() const { return m_type == PTYPE_INT ? m_value.m_int : 0; }
    float getFloat() const { return m_type == PTYPE_FLOAT ? m_value.m_float : 0.0f; }
    // The text of a type 4 or 5 attribute; null for the other types.
    const char* getString() const;
    // Four floats of a vector, sixteen of a matrix; null for other types.
    const float* getVector() const { return m_type == PTYPE_VECTOR ? m_value.m_floats : nullptr; }
    const float* getMatrix() const { return m_type == PTYPE_MATRIX ? m_value.m_floats : nullptr; }

    // The element the parser stands on, a "USERATTRIBUTE", and past its end.
    // 6 for another element, a missing or unknown type or a missing value;
    // 13 when its semantic or text cannot be made.
    PResult load(PParser& parser);
    PResult save(PParser& parser) const;

    // The file name of a type ("bool"); "UNKNOWN" outside the table.
    static const char* getTypeName(uint32_t type);
    // The type a file name stands for (exact, case-sensitive); false for
    // null or a name not in the table.
    static bool findType(const char* name, uint32_t* type);

    // "USERATTRIBUTE": type, semantic, ivalue, fvalue, svalue, row0 .. row3.
    static PElement s_element;
    static int32_t s_typeIndex;
    static int32_t s_semanticIndex;
    static int32_t s_ivalueIndex;
    static int32_t s_fvalueIndex;
    static int32_t s_svalueIndex;
    static int32_t s_rowIndices[4];

private:
    // Stores size bytes of value (null: 1) as a value of type.
    PResult storeValue(uint32_t type, const void* value, size_t size);

    PUserAttributeSemantic* m_semantic = nullptr;
    // The inline text comes first: an empty initialiser clears all 64 bytes.
    union PValue
    {
        char m_text[c_valueSize];
        bool m_bool;
        int32_t m_int;
        float m_float;
        char* m_heapText;
        float m_floats[16];
    } m_value = {};
    uint32_t m_type = PTYPE_UNKNOWN;
};

// An object holding an array of user attributes.
class TV_EXPORT PUserAttributeList : public PObject
{
public:
    // Objects a database's pool of lists grows by.
    static constexpr int32_t c_poolGrowth = 20;
    // Most attributes one list holds: far beyond any tool's output, and a
    // corrupt count must not size an allocation.
    static constexpr uint32_t c_maxCount = 1u << 20;

    PUserAttributeList(PDatabase* database, const char* name);
    // Destroys the attributes (heap texts freed), then the object base.
    ~PUserAttributeList() override;

    const PElement* getElement() const override;
    bool isTypeOf(const PElement* type) const override;

    uint32_t getCount() const { return m_count; }
    // Null for an index out of range.
    PUserAttribute* getAttribute(uint32_t index) const { return index < m_count ? &m_attributes[index] : nullptr; }
    // Resizes to count attributes: the first min(old, count) move over whole
    // (heap texts change owner), new ones are type 0, dropped ones free
    // their texts. 0; 3 above c_maxCount; 13 when the array cannot be had
    // (nothing changes).
    PResult setCount(uint32_t count);

    // Reads the element the parser stands on. 6 for a missing, negative or
    // oversized count (beyond what the rest of the file can hold) and for a
    // bad attribute; a list that fails keeps the attributes read before.
    PResult load(PParser& parser);
    PResult save(PParser& parser);
    // The object base, then a copy of every attribute with texts of its own.
    PResult cloneData(PObject* clone, PLinkHandler* handler) override;

    // Hands load and save to the database reader and writer. False when the
    // table is full.
    static bool registerSerialization();
    // The first attribute whose semantic is named semantic (exact) in the
    // user-attribute lists that object holds as user data, or null.
    static const PUserAttribute* s_findAttribute(const PObject* object, const char* semantic);

    // "USERATTRIBUTELIST": count.
    static PElement s_element;
    static int32_t s_countIndex;

private:
    PUserAttribute* m_attributes = nullptr; // engine heap, m_count entries
    uint32_t m_count = 0;
};

} // namespace PSSG
