// tvLibXmlDeserializer.h
// The pull reader of a data library's XML form: the field readers walk the
// element tree through it, and it records which attributes and child elements
// they read. Leaving an element fails while any of its attributes or child
// elements is unread, so data that no field consumes makes the load fail.
#pragma once

#include "common/commoncore/tvEnumDesc.h"
#include "common/commoncore/tvLibValueType.h"
#include "common/commoncore/tvString.h"
#include "common/commoncore/tvVector.h"

#include <cstdint>

namespace CommonCore
{
class tvXmlDocument;
class tvXmlElement;
class tvXmlNode;

class tvLibXmlDeserializer : public tvLibValueReader
{
public:
    // One entered element and what of it has been read.
    struct tvElementContext
    {
        tvXmlElement* element = nullptr;
        uint32_t childCount = 0;
        uint32_t attributeCount = 0;
        tvVector<uint32_t> readChildren;   // bit i of word i/32 for the i-th child element
        tvVector<uint32_t> readAttributes; // the same for attributes
        // The element's place among its parent's child elements when the
        // reader knows it (stepping to the next sibling), else -1: leaving
        // a long list then costs nothing per element.
        int32_t indexInParent = -1;
    };

    // Takes ownership of document (deleted with the reader) and enters its
    // first child element.
    explicit tvLibXmlDeserializer(tvXmlDocument* document);
    ~tvLibXmlDeserializer();
    tvLibXmlDeserializer(const tvLibXmlDeserializer&) = delete;
    tvLibXmlDeserializer& operator=(const tvLibXmlDeserializer&) = delete;

    tvXmlDocument* getDocument() const { return m_document; }
    // The element being read, or null.
    tvXmlElement* getCurrent() const { return m_current; }

    // Pushes a context for element and makes it current; false for null.
    bool enter(tvXmlElement* element);
    bool enterChild(const char* name) override;
    bool enterFirstChild() override;
    // Back to the parent. False, staying on the element, when it has no parent
    // or when one of its attributes or child elements was not read.
    bool leave() override;
    // leave, then enter the next sibling element; false when either fails.
    bool enterNextSibling() override;

    uint32_t countChildElements() const override;
    uint32_t countNamedChildren(const char* name) const;

    // The current element's name, source file and line (empty / 0 without one).
    const char* getName() const override;
    const char* getSourceFile() const;
    int32_t getSourceLine() const;
    // The value of the first attribute whose name begins with "id" or "name"
    // (for callers' messages), or null.
    const char* getIdentifier() const;

    // tvLibValueReader: the attribute's text (case ignored), marked as read.
    const char* findAttribute(const char* name) override;
    // Length of an attribute's value without marking it; -1 when absent.
    int32_t getAttributeLength(const char* name) const;

    // Typed readers: found tells whether the attribute exists (it is then
    // marked as read, even when the conversion fails); the result is true
    // when it exists and converts.
    bool read(const char* name, bool& out, bool& found);
    bool read(const char* name, int8_t& out, bool& found);
    bool read(const char* name, int32_t& out, bool& found);
    bool read(const char* name, uint32_t& out, bool& found);
    bool read(const char* name, uint64_t& out, bool& found);
    bool read(const char* name, float& out, bool& found);
    bool readVector3(const char* name, float (&out)[3], bool& found);
    bool readVector4(const char* name, float (&out)[4], bool& found);
    bool readIntVector3(const char* name, int32_t (&out)[4], bool& found);
    bool readIntVector4(const char* name, int32_t (&out)[4], bool& found);
    bool readMatrix4(const char* name, float (&out)[16], bool& found);
    bool read(const char* name, tvString& out, bool& found);
    bool read(const char* name, char* buffer, uint32_t size, bool& found);
    // flags false: one value of the table; true: a set of flag names.
    bool readEnum(const char* name, const tvEnumDesc<uint32_t>* table, uint32_t& out, bool flags, bool& found);
    bool readEnum(const char* name, const tvEnumDesc<uint64_t>* table, uint64_t& out, bool flags, bool& found);

private:
    // The attribute (marked as read) or null.
    const class tvXmlValue* takeAttribute(const char* name, bool& found);
    static void s_mark(tvVector<uint32_t>& bits, uint32_t index, uint32_t count);
    static bool s_isMarked(const tvVector<uint32_t>& bits, uint32_t index);

    tvVector<tvElementContext> m_stack;
    tvXmlDocument* m_document;
    tvXmlElement* m_current = nullptr;
};
} // namespace CommonCore
