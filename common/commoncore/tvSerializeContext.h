// tvSerializeContext.h
// Lets an object read its values by name from an XML element (attributes, or
// the texts of child elements) or read and write them in a binary memory
// stream, with one set of calls for both. XML is read-only: every value call
// in XML form with the write direction gives false. The name "[value]" stands
// for the current element's own text.
#pragma once

#include "common/commoncore/tvEnumDesc.h"
#include "common/commoncore/tvFileName.h"
#include "common/commoncore/tvString.h"

#include <cstdint>

namespace CommonCore
{
class tvMemoryStream;
class tvSerializeContext;
class tvXmlDocument;
class tvXmlElement;
class tvXmlNode;

// An object that reads (and in binary form writes) itself through a context.
class tvSerializable
{
public:
    virtual ~tvSerializable() = default;
    // flag is the caller's, passed through unchanged.
    virtual bool serialize(tvSerializeContext& context, uint32_t flag) = 0;
};

class tvSerializeContext
{
public:
    static constexpr int32_t DIRECTION_READ = 0;
    static constexpr int32_t DIRECTION_WRITE = 1;
    static constexpr int32_t FORMAT_BINARY = 0;
    static constexpr int32_t FORMAT_XML = 1;

    // XML form: values are read from element, or from the document when
    // element is null. The document is owned only when the context is
    // released with destroy.
    tvSerializeContext(int32_t direction, int32_t format, tvXmlDocument* document, const char* className,
                       tvXmlNode* element);
    // Binary form over stream (not owned).
    tvSerializeContext(int32_t direction, int32_t format, tvMemoryStream* stream, const char* className);
    virtual ~tvSerializeContext() = default;
    tvSerializeContext(const tvSerializeContext&) = delete;
    tvSerializeContext& operator=(const tvSerializeContext&) = delete;

    // Deletes the context's document, then the context (made with new).
    static void destroy(tvSerializeContext* context);

    // Attribute family: the attribute of that name of the current element.
    bool attribute(const char* name, bool& value);
    bool attribute(const char* name, int32_t& value);
    bool attribute(const char* name, uint32_t& value);
    bool attribute(const char* name, float& value);
    bool attribute(const char* name, float (&value)[3]);
    bool attribute(const char* name, float (&value)[4]);
    bool attribute(const char* name, float (&value)[16]);
    bool attribute(const char* name, tvString& value);
    bool attribute(const char* name, tvFileName& value);
    // Index among names (always the named attribute, never "[value]").
    bool attributeIndex(const char* name, const char* const* names, int32_t count, int32_t& index);
    bool attributeEnum(const char* name, const tvEnumDesc<int32_t>* table, int32_t& value);

    // Element family: the text of the child element of that name (found with
    // path, see tvXmlNode::findChildElement); false without such a child.
    bool element(const char* name, bool& value, const char* path = nullptr);
    bool element(const char* name, int32_t& value, const char* path = nullptr);
    bool element(const char* name, uint32_t& value, const char* path = nullptr);
    bool element(const char* name, float& value, const char* path = nullptr);
    bool element(const char* name, float (&value)[3], const char* path = nullptr);
    bool element(const char* name, float (&value)[4], const char* path = nullptr);
    bool element(const char* name, float (&value)[16], const char* path = nullptr);
    bool element(const char* name, tvString& value, const char* path = nullptr);
    bool element(const char* name, tvFileName& value, const char* path = nullptr);
    bool elementIndex(const char* name, const char* const* names, int32_t count, int32_t& index,
                      const char* path = nullptr);
    bool elementEnum(const char* name, const tvEnumDesc<int32_t>* table, int32_t& value, const char* path = nullptr);

    // Runs object->serialize with a nested context: in XML on the child
    // element of that name (false without one), in binary on the same stream.
    // True whatever the object reports.
    bool serializeObject(const char* name, tvSerializable* object, uint32_t flag);
    // serializeObject named after the current node's first child element (XML)
    // or "NONE" (binary).
    bool serializeRoot(tvSerializable* object, uint32_t flag);
    // Reading XML and the child element exists.
    bool hasChildElement(const char* name, const char* path = nullptr) const;

    int32_t getDirection() const { return m_direction; }
    int32_t getFormat() const { return m_format; }
    tvXmlNode* getCurrent() const { return m_current; }
    tvMemoryStream* getStream() const { return m_stream; }
    const tvString& getClassName() const { return m_className; }

private:
    template <typename Get, typename Binary>
    bool run(const char* name, bool elementFamily, const char* path, bool allowValueText, Get get, Binary binary,
             bool xmlWriteResult = false);
    bool binaryString(tvString& value);

    int32_t m_direction;
    int32_t m_format;
    tvXmlDocument* m_document;
    tvXmlNode* m_current;
    tvMemoryStream* m_stream;
    tvString m_className;
};
} // namespace CommonCore
