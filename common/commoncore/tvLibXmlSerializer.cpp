// tvLibXmlSerializer.cpp
#include "common/commoncore/tvLibXmlSerializer.h"

#include "common/commoncore/tvXmlDocument.h"

namespace CommonCore
{
namespace
{
// Grows an XML tree under a new document, with m_current marking where the next element or
// attribute goes. enter appends a child and moves down to it, and leave moves back up, so calls
// pair up like nested tags. Most writers hand their value to setAttribute through setOn; the enum,
// flag and integer vector writers first create an empty attribute and then fill it in place.
// Attributes need an element as the current node, so enter has to come before the first write.
template <typename... Args>
bool setOn(tvXmlNode* node, const char* name, Args&&... args)
{
    tvXmlElement* element = node ? node->asElement() : nullptr;
    // Forwarding keeps the exact argument type, so a float array arrives with its length and not
    // as a bare pointer.
    return element && element->setAttribute(name, std::forward<Args>(args)...);
}
} // namespace

// m_current is set from m_document, which works because the header declares m_document first;
// members are initialized in declaration order.
tvLibXmlSerializer::tvLibXmlSerializer(const tvFileName& fileName)
    : m_document(new tvXmlDocument(fileName)), m_current(m_document)
{
}

// The elements that enter appended go with the document, so pointers from getCurrent, getDocument
// or leave must not be used afterwards.
tvLibXmlSerializer::~tvLibXmlSerializer() { delete m_document; }

bool tvLibXmlSerializer::enter(const char* name)
{
    if (!name || !m_current)
        return false;
    tvXmlElement* element = new tvXmlElement(name);
    // A refused element is not part of the tree and has to be deleted here. An accepted one
    // belongs to the tree, and the current node moves only in that case.
    if (!m_current->appendChild(element))
    {
        delete element;
        return false;
    }
    m_current = element;
    return true;
}

tvXmlNode* tvLibXmlSerializer::leave()
{
    if (!m_current || !m_current->getParent())
        return nullptr;
    // The node that was left stays in the document, so the caller must not delete it.
    tvXmlNode* left = m_current;
    m_current = m_current->getParent();
    return left;
}

bool tvLibXmlSerializer::write(const char* name, uint64_t value, const tvEnumDesc<uint64_t>* table, bool flags)
{
    tvXmlElement* element = m_current ? m_current->asElement() : nullptr;
    // The table is checked before setAttribute, so a missing table leaves no empty attribute
    // behind. Setting the empty text first makes sure that findAttribute below has an attribute to
    // return.
    if (!element || !table || !element->setAttribute(name, ""))
        return false;
    tvXmlAttribute* attribute = element->findAttribute(name);
    if (flags)
        attribute->setFlags(table, value);
    else
        attribute->setEnum(table, value);
    return true;
}

bool tvLibXmlSerializer::write(const char* name, uint32_t value, const tvEnumDesc<uint32_t>* table, bool flags)
{
    tvXmlElement* element = m_current ? m_current->asElement() : nullptr;
    // Same order as in the 64-bit writer: check the table, create the attribute, then fill it.
    if (!element || !table || !element->setAttribute(name, ""))
        return false;
    tvXmlAttribute* attribute = element->findAttribute(name);
    if (flags)
        attribute->setFlags(table, value);
    else
        attribute->setEnum(table, value);
    return true;
}

// A null text is written as an empty attribute rather than left out.
bool tvLibXmlSerializer::write(const char* name, const char* text) { return setOn(m_current, name, text ? text : ""); }
// Widened so that the value is passed on as a number and not as a character; the int8_t reader
// converts through int32_t as well.
bool tvLibXmlSerializer::write(const char* name, int8_t value) { return setOn(m_current, name, int32_t(value)); }
bool tvLibXmlSerializer::write(const char* name, const tvString& text) { return setOn(m_current, name, text); }
bool tvLibXmlSerializer::write(const char* name, float value) { return setOn(m_current, name, value); }
bool tvLibXmlSerializer::write(const char* name, int64_t value) { return setOn(m_current, name, value); }
bool tvLibXmlSerializer::write(const char* name, uint32_t value) { return setOn(m_current, name, value); }
bool tvLibXmlSerializer::write(const char* name, int32_t value) { return setOn(m_current, name, value); }
bool tvLibXmlSerializer::write(const char* name, bool value) { return setOn(m_current, name, value); }

bool tvLibXmlSerializer::writeIntVector4(const char* name, const int32_t (&value)[4])
{
    tvXmlElement* element = m_current ? m_current->asElement() : nullptr;
    // The attribute must exist before findAttribute, whose result is used without a check.
    if (!element || !element->setAttribute(name, ""))
        return false;
    element->findAttribute(name)->setIntVector4(value);
    return true;
}

// Takes a four-element array like readIntVector3 does, so the same variable serves for reading and
// writing.
bool tvLibXmlSerializer::writeIntVector3(const char* name, const int32_t (&value)[4])
{
    tvXmlElement* element = m_current ? m_current->asElement() : nullptr;
    if (!element || !element->setAttribute(name, ""))
        return false;
    element->findAttribute(name)->setIntVector3(value);
    return true;
}

bool tvLibXmlSerializer::writeVector4(const char* name, const float (&value)[4])
{
    // The array's length is part of its type, which lets setAttribute tell four floats from three.
    return setOn(m_current, name, value);
}
bool tvLibXmlSerializer::writeVector3(const char* name, const float (&value)[3])
{
    return setOn(m_current, name, value);
}
} // namespace CommonCore
