// tvLibXmlSerializer.h
// Builds the XML form of a data library element by element: the field
// writers open child elements and add attributes through it, and the library
// manager then saves getDocument() through the XML writer. The serializer owns
// its document and deletes it with itself.
#pragma once

#include "common/commoncore/tvEnumDesc.h"
#include "common/commoncore/tvLibValueType.h"
#include "common/commoncore/tvString.h"

#include <cstdint>

namespace CommonCore
{
class tvXmlDocument;
class tvXmlNode;

class tvLibXmlSerializer : public tvLibValueWriter
{
public:
    // A new empty document named after the target file; it is the current node.
    explicit tvLibXmlSerializer(const tvFileName& fileName);
    virtual ~tvLibXmlSerializer();
    tvLibXmlSerializer(const tvLibXmlSerializer&) = delete;
    tvLibXmlSerializer& operator=(const tvLibXmlSerializer&) = delete;

    // Appends a new element to the current node and makes it current.
    virtual bool enter(const char* name);
    // Attribute writers: each adds (or reuses) the attribute on the current
    // element and sets its text; false when the current node is no element.
    virtual bool write(const char* name, uint64_t value, const tvEnumDesc<uint64_t>* table, bool flags);
    virtual bool write(const char* name, uint32_t value, const tvEnumDesc<uint32_t>* table, bool flags);
    virtual bool write(const char* name, const char* text);
    virtual bool write(const char* name, int8_t value);
    virtual bool write(const char* name, const tvString& text);
    virtual bool write(const char* name, float value);
    virtual bool write(const char* name, int64_t value);
    virtual bool write(const char* name, uint32_t value);
    virtual bool write(const char* name, int32_t value);
    virtual bool write(const char* name, bool value);
    virtual bool writeIntVector4(const char* name, const int32_t (&value)[4]);
    virtual bool writeIntVector3(const char* name, const int32_t (&value)[4]);
    virtual bool writeVector4(const char* name, const float (&value)[4]);
    virtual bool writeVector3(const char* name, const float (&value)[3]);

    // Makes the current node's parent current; gives the node that was current
    // (null, staying on the document, when the document is current).
    tvXmlNode* leave();

    // tvLibValueWriter: a text attribute.
    bool writeAttribute(const char* name, const char* text) override { return write(name, text); }
    bool openElement(const char* name) override { return enter(name); }
    bool closeElement() override { return leave() != nullptr; }

    tvXmlDocument* getDocument() const { return m_document; }
    tvXmlNode* getCurrent() const { return m_current; }

private:
    tvXmlDocument* m_document;
    tvXmlNode* m_current;
};
} // namespace CommonCore
