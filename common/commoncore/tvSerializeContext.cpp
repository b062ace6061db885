// tvSerializeContext.cpp
#include "common/commoncore/tvSerializeContext.h"

#include "common/commoncore/tvMemory.h"
#include "common/commoncore/tvMemoryStream.h"
#include "common/commoncore/tvXmlDocument.h"

#include <cstring>

namespace CommonCore
{
namespace
{
const char* const s_valueName = "[value]";

// Binary form of a value that is its own bytes: sizeof(T) of them go straight to or from the
// stream, unconverted and without the name. Values must therefore be read in the order and with
// the types in which they were written. It holds a reference, so it must not outlive the value.
template <typename T>
struct PlainBinary
{
    T& value;
    bool operator()(tvMemoryStream& stream, int32_t direction) const
    {
        return direction == tvSerializeContext::DIRECTION_READ ? stream.read(&value, sizeof(T))
                                                               : stream.write(&value, sizeof(T));
    }
};
template <typename T>
PlainBinary<T> plain(T& value)
{
    return PlainBinary<T>{value};
}
} // namespace

tvSerializeContext::tvSerializeContext(int32_t direction, int32_t format, tvXmlDocument* document,
                                       const char* className, tvXmlNode* element)
    : m_direction(direction), m_format(format), m_document(document), m_current(element ? element : document),
      m_stream(nullptr), m_className(className)
{
}

tvSerializeContext::tvSerializeContext(int32_t direction, int32_t format, tvMemoryStream* stream, const char* className)
    : m_direction(direction), m_format(format), m_document(nullptr), m_current(nullptr), m_stream(stream),
      m_className(className)
{
}

// Nested contexts made by serializeObject share the document pointer and live on the stack, so
// only an outermost context made with new may come here. The plain destructor leaves the document
// alone.
void tvSerializeContext::destroy(tvSerializeContext* context)
{
    if (!context)
        return;
    delete context->m_document;
    delete context;
}

// The common path of the value calls. In XML, get is handed an element and an attribute name, or
// null for the element's text, and its code decides the result; in binary, name only has to be
// non-null, path and family are ignored, and binary does the transfer.
template <typename Get, typename Binary>
bool tvSerializeContext::run(const char* name, bool elementFamily, const char* path, bool allowValueText, Get get,
                             Binary binary, bool xmlWriteResult)
{
    if ((!m_current && !m_stream) || !name)
        return false;
    if (m_format == FORMAT_XML)
    {
        if (m_direction != DIRECTION_READ)
            return m_direction == DIRECTION_WRITE ? xmlWriteResult : false;
        const tvXmlElement* element = m_current ? m_current->asElement() : nullptr;
        if (!element)
            return false;
        // Tested before the family split, so an element call named "[value]" also reads the
        // current element rather than looking for a child.
        if (allowValueText && std::strcmp(name, s_valueName) == 0)
            return get(element, nullptr) == TV_XML_SUCCESS;
        if (!elementFamily)
            return get(element, name) == TV_XML_SUCCESS;
        const tvXmlElement* child = element->findChildElement(name, path);
        return child && get(child, nullptr) == TV_XML_SUCCESS;
    }
    if (m_format == FORMAT_BINARY && m_stream && (m_direction == DIRECTION_READ || m_direction == DIRECTION_WRITE))
        return binary(*m_stream, m_direction);
    // Reached with an unknown format or direction, or in binary with a node but no stream: the
    // call reports true and the value keeps what it had.
    return true;
}

// A null attribute name in the getter means the element's own text.
#define TV_SC_GET(call)                                                                                                \
    [&](const tvXmlElement* e, const char* attributeName)                                                              \
    { return attributeName ? e->getAttribute(attributeName, call) : e->getText(call); }

bool tvSerializeContext::attribute(const char* name, bool& value)
{
    return run(name, false, nullptr, true, TV_SC_GET(value), plain(value));
}
bool tvSerializeContext::attribute(const char* name, int32_t& value)
{
    return run(name, false, nullptr, true, TV_SC_GET(value), plain(value));
}
bool tvSerializeContext::attribute(const char* name, uint32_t& value)
{
    // Read as an int32, as the XML form has it.
    int32_t& signedValue = reinterpret_cast<int32_t&>(value);
    // The two types have the same size and may alias, so the bits pass unchanged: an int32 of -1
    // arrives as 4294967295.
    return attribute(name, signedValue);
}
bool tvSerializeContext::attribute(const char* name, float& value)
{
    return run(name, false, nullptr, true, TV_SC_GET(value), plain(value));
}
bool tvSerializeContext::attribute(const char* name, float (&value)[3])
{
    // Passing the array by reference keeps its extent in T, so plain moves 3 * 4 = 12 bytes and
    // not the size of a pointer.
    return run(name, false, nullptr, true, TV_SC_GET(value), plain(value));
}
bool tvSerializeContext::attribute(const char* name, float (&value)[4])
{
    return run(name, false, nullptr, true, TV_SC_GET(value), plain(value));
}
bool tvSerializeContext::attribute(const char* name, float (&value)[16])
{
    return run(name, false, nullptr, true, TV_SC_GET(value), plain(value));
}
bool tvSerializeContext::attribute(const char* name, tvString& value)
{
    return run(name, false, nullptr, true, TV_SC_GET(value),
               [&](tvMemoryStream&, int32_t) { return binaryString(value); });
}
bool tvSerializeContext::attribute(const char* name, tvFileName& value)
{
    return run(name, false, nullptr, true, TV_SC_GET(value),
               [&](tvMemoryStream&, int32_t)
               {
                   // Goes through a temporary so that a failed read leaves the file name as it
                   // was; a successful write sets it again from its own text.
                   tvString text(value.getString());
                   if (!binaryString(text))
                       return false;
                   value.set(text.c_str());
                   return true;
               });
}
bool tvSerializeContext::attributeIndex(const char* name, const char* const* names, int32_t count, int32_t& index)
{
    // Binary stores the number, not the name, so reordering names changes what existing streams
    // mean.
    return run(
        name, false, nullptr, false,
        [&](const tvXmlElement* e, const char* attributeName)
        { return attributeName ? e->getAttributeIndex(attributeName, names, count, index) : int32_t(TV_XML_NO_TEXT); },
        plain(index));
}
bool tvSerializeContext::attributeEnum(const char* name, const tvEnumDesc<int32_t>* table, int32_t& value)
{
    // The XML form accepts whatever the table makes of the text.
    return run(
        name, false, nullptr, true,
        [&](const tvXmlElement* e, const char* attributeName)
        {
            // The getter's code is dropped, so in XML a missing attribute or unknown text still
            // counts as success.
            attributeName ? e->getAttributeEnum(attributeName, table, value) : e->getTextEnum(table, value);
            return int32_t(TV_XML_SUCCESS);
        },
        plain(value), true);
}

bool tvSerializeContext::element(const char* name, bool& value, const char* path)
{
    return run(name, true, path, true, TV_SC_GET(value), plain(value));
}
bool tvSerializeContext::element(const char* name, int32_t& value, const char* path)
{
    return run(name, true, path, true, TV_SC_GET(value), plain(value));
}
bool tvSerializeContext::element(const char* name, uint32_t& value, const char* path)
{
    int32_t& signedValue = reinterpret_cast<int32_t&>(value);
    return element(name, signedValue, path);
}
bool tvSerializeContext::element(const char* name, float& value, const char* path)
{
    return run(name, true, path, true, TV_SC_GET(value), plain(value));
}
bool tvSerializeContext::element(const char* name, float (&value)[3], const char* path)
{
    return run(name, true, path, true, TV_SC_GET(value), plain(value));
}
bool tvSerializeContext::element(const char* name, float (&value)[4], const char* path)
{
    return run(name, true, path, true, TV_SC_GET(value), plain(value));
}
bool tvSerializeContext::element(const char* name, float (&value)[16], const char* path)
{
    return run(name, true, path, true, TV_SC_GET(value), plain(value));
}
bool tvSerializeContext::element(const char* name, tvString& value, const char* path)
{
    return run(name, true, path, true, TV_SC_GET(value), [&](tvMemoryStream&, int32_t) { return binaryString(value); });
}
bool tvSerializeContext::element(const char* name, tvFileName& value, const char* path)
{
    return run(name, true, path, true, TV_SC_GET(value),
               [&](tvMemoryStream&, int32_t)
               {
                   tvString text(value.getString());
                   if (!binaryString(text))
                       return false;
                   value.set(text.c_str());
                   return true;
               });
}
bool tvSerializeContext::elementIndex(const char* name, const char* const* names, int32_t count, int32_t& index,
                                      const char* path)
{
    // "[value]" has no special meaning here: it would be looked up as a child's name.
    return run(
        name, true, path, false,
        [&](const tvXmlElement* e, const char*) { return e->getTextIndex(names, count, index); }, plain(index));
}
bool tvSerializeContext::elementEnum(const char* name, const tvEnumDesc<int32_t>* table, int32_t& value,
                                     const char* path)
{
    return run(
        name, true, path, true,
        [&](const tvXmlElement* e, const char*)
        {
            // Text that the table does not know still gives true, but a missing child gives false,
            // since run returns before calling this getter.
            e->getTextEnum(table, value);
            return int32_t(TV_XML_SUCCESS);
        },
        plain(value));
}
#undef TV_SC_GET

// The layout is a uint32_t length that counts the terminator, then the characters and the
// terminator: "ab" is stored as 3, 'a', 'b', 0, seven bytes in all.
bool tvSerializeContext::binaryString(tvString& value)
{
    if (m_direction == DIRECTION_WRITE)
    {
        // A null string is written as an empty one with length 1, so a written length of 0 does
        // not occur for it.
        const char* text = value.c_str() ? value.c_str() : "";
        const uint32_t length = static_cast<uint32_t>(std::strlen(text)) + 1;
        return m_stream->write(&length, sizeof(length)) && m_stream->write(text, length);
    }
    uint32_t length = 0;
    if (!m_stream->read(&length, sizeof(length)))
        return false;
    // A length beyond the bytes left is a damaged stream, not a reason to
    // reserve gigabytes.
    const uint32_t left =
        m_stream->getDataSize() > m_stream->getPosition() ? m_stream->getDataSize() - m_stream->getPosition() : 0;
    // With 20 data bytes and the position at 12 after the length, 8 are left, so a length of 9 is
    // refused before any allocation. Length 0 is refused too, as length - 1 below would wrap
    // around.
    if (length == 0 || length > left)
    {
        value = "";
        return false;
    }
    char* buffer = static_cast<char*>(memoryAlloc(length, __FILE__, __LINE__, "SerializeContext"));
    const bool read = m_stream->read(buffer, length);
    // Terminates the text whatever bytes the stream held, so the assignment cannot run past the
    // buffer.
    buffer[length - 1] = 0;
    value = read ? buffer : "";
    memoryFree(buffer, __FILE__, __LINE__);
    return read;
}

bool tvSerializeContext::serializeObject(const char* name, tvSerializable* object, uint32_t flag)
{
    if (!object || !name)
        return false;
    if (m_format == FORMAT_XML)
    {
        if (m_direction != DIRECTION_READ || !m_current)
            return false;
        tvXmlElement* child = m_current->findChildElement(name);
        if (!child)
            return false;
        // The nested context starts at the child, so the object's names are looked up relative to
        // it; the document is only lent.
        tvSerializeContext nested(m_direction, m_format, m_document, m_className.c_str(), child);
        object->serialize(nested, flag);
        return true;
    }
    // Same stream, with no marker for name or end: the object's values simply follow, and it must
    // consume exactly what it wrote for later reads to line up.
    tvSerializeContext nested(m_direction, m_format, m_stream, m_className.c_str());
    object->serialize(nested, flag);
    return true;
}

bool tvSerializeContext::serializeRoot(tvSerializable* object, uint32_t flag)
{
    if (m_format == FORMAT_XML)
    {
        const tvXmlElement* first = m_current ? m_current->firstChildElement() : nullptr;
        // Takes the name from the first child and lets serializeObject look it up again, so the
        // root element may have any name.
        return first && serializeObject(first->getNameText(), object, flag);
    }
    return serializeObject("NONE", object, flag);
}

bool tvSerializeContext::hasChildElement(const char* name, const char* path) const
{
    // Always false in binary, where names are not stored and there is nothing to look up.
    return m_format == FORMAT_XML && m_direction == DIRECTION_READ && m_current &&
           m_current->findChildElement(name, path) != nullptr;
}
} // namespace CommonCore
