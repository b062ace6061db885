// tvLibXmlDeserializer.cpp
#include "common/commoncore/tvLibXmlDeserializer.h"

#include "common/commoncore/tvStringUtil.h"
#include "common/commoncore/tvXmlDocument.h"

#include <cstring>

namespace CommonCore
{
namespace
{
// Reads an XML tree with a stack of contexts, one pushed by enter for an element it makes current,
// each holding one bit per child element and per attribute. The typed readers find attributes
// through takeAttribute, which sets the attribute's bit before the value is converted. leave
// demands that each bit of the current element is set, then pops the context and sets the
// element's own bit in the parent's context. So every child has to be entered and left before its
// parent can be left.
bool startsWithNoCase(const char* text, const char* prefix)
{
    // A text shorter than the prefix stops the loop at its terminating zero, which differs from
    // the prefix's character, so nothing past its end is read.
    for (; *prefix; ++text, ++prefix)
        if (tvStringUtil::toLower(*text) != tvStringUtil::toLower(*prefix))
            return false;
    return true;
}

// Index of the element among the parent's child elements, or -1.
int32_t childElementIndex(const tvXmlElement* parent, const tvXmlNode* child)
{
    // Counts along the same element walk as enter and leave, so the result is the child's bit
    // number in readChildren.
    int32_t index = 0;
    for (const tvXmlElement* e = parent->firstChildElement(); e; e = e->nextSiblingElement(), ++index)
        if (e == child)
            return index;
    return -1;
}

tvXmlElement* parentElement(const tvXmlNode* node)
{
    // Null also when the parent is not an element, which is how the walk ends above the outermost
    // element.
    tvXmlNode* parent = node ? node->getParent() : nullptr;
    return parent ? parent->asElement() : nullptr;
}
} // namespace

tvLibXmlDeserializer::tvLibXmlDeserializer(tvXmlDocument* document) : m_document(document)
{
    // Without a document or a root element the stack stays empty and m_current null, and the enter
    // and read calls then return false.
    if (m_document)
        enter(m_document->firstChildElement());
}

// The contexts only point at elements; the document is the one thing deleted here.
tvLibXmlDeserializer::~tvLibXmlDeserializer() { delete m_document; }

void tvLibXmlDeserializer::s_mark(tvVector<uint32_t>& bits, uint32_t index, uint32_t count)
{
    // Index 37 sets bit 5 of word 1. An index at or past count is ignored, so the spare bits of
    // the last word stay clear.
    if (index < count && index / 32 < bits.size())
        bits[index / 32] |= 1u << (index % 32);
}

bool tvLibXmlDeserializer::s_isMarked(const tvVector<uint32_t>& bits, uint32_t index)
{
    // An index past the last word counts as unread, which makes leave fail rather than pass over
    // the item.
    return index / 32 < bits.size() && (bits[index / 32] & (1u << (index % 32))) != 0;
}

bool tvLibXmlDeserializer::enter(tvXmlElement* element)
{
    if (!element)
        return false;
    tvElementContext context;
    context.element = element;
    for (const tvXmlElement* e = element->firstChildElement(); e; e = e->nextSiblingElement())
        ++context.childCount;
    for (const tvXmlAttribute* a = element->firstAttribute(); a; a = a->getNextAttribute())
        ++context.attributeCount;
    // Rounded up to whole words: 33 children need (33 + 31) / 32 = 2 words, 32 need one and none
    // needs zero.
    context.readChildren.resize((context.childCount + 31) / 32);
    context.readAttributes.resize((context.attributeCount + 31) / 32);
    // All bits must start clear, since a stray set bit would let leave accept an item that nobody
    // read.
    for (uint32_t i = 0; i < context.readChildren.size(); ++i)
        context.readChildren[i] = 0;
    for (uint32_t i = 0; i < context.readAttributes.size(); ++i)
        context.readAttributes[i] = 0;
    m_stack.push_back(std::move(context));
    m_current = element;
    return true;
}

bool tvLibXmlDeserializer::enterChild(const char* name)
{
    // The new context keeps indexInParent at -1, so leaving this child searches the parent's list
    // for its place.
    return m_current && enter(m_current->findChildElement(name));
}

bool tvLibXmlDeserializer::enterFirstChild()
{
    if (!m_current)
        return false;
    const tvXmlElement* first = m_current->firstChildElement();
    // firstChildElement gives a const pointer here, so the same element is looked up again by name
    // to get one that enter accepts.
    tvXmlElement* found = first ? m_current->findChildElement(first->getNameText()) : nullptr;
    if (!enter(found))
        return false;
    // Place 0 is recorded only when the lookup gave the very first child. enterNextSibling counts
    // on from it; otherwise the place stays unknown and leave searches for it.
    if (found == first)
        m_stack[m_stack.size() - 1].indexInParent = 0;
    return true;
}

bool tvLibXmlDeserializer::leave()
{
    if (!m_current || !m_current->getParent() || m_stack.size() == 0)
        return false;
    // Everything must have been read before the context is given up, so that
    // a failed leave leaves the reader where it was.
    const tvElementContext& top = m_stack[m_stack.size() - 1];
    // Both loops number the items in the order that enter counted them and takeAttribute marks
    // them; a different walk would test the wrong bits.
    uint32_t index = 0;
    for (const tvXmlElement* e = m_current->firstChildElement(); e; e = e->nextSiblingElement(), ++index)
        if (!s_isMarked(top.readChildren, index))
            return false;
    index = 0;
    for (const tvXmlAttribute* a = m_current->firstAttribute(); a; a = a->getNextAttribute(), ++index)
        if (!s_isMarked(top.readAttributes, index))
            return false;

    tvXmlElement* left = m_current;
    // Copied now because top refers into the stack and is no longer valid after pop_back.
    const int32_t knownIndex = top.indexInParent;
    // The outermost context has no context below it to mark, so it stays on the stack.
    if (m_stack.size() > 1)
    {
        m_stack.pop_back();
        tvElementContext& below = m_stack[m_stack.size() - 1];
        // The search is linear, so a list of n children left one by one without known places costs
        // on the order of n * n steps.
        const int32_t childIndex = knownIndex >= 0 ? knownIndex : childElementIndex(below.element, left);
        if (childIndex >= 0)
            s_mark(below.readChildren, static_cast<uint32_t>(childIndex), below.childCount);
    }
    m_current = parentElement(left);
    return true;
}

bool tvLibXmlDeserializer::enterNextSibling()
{
    if (!m_current)
        return false;
    // The sibling and the index are both taken before leave, which moves m_current to the parent
    // and pops the context holding the index.
    tvXmlElement* sibling = m_current->nextSiblingElement();
    const int32_t index = m_stack.size() != 0 ? m_stack[m_stack.size() - 1].indexInParent : -1;
    // Without a sibling, leave is not called: the reader stays on the last element, and the caller
    // still has to leave it.
    if (!sibling || !leave() || !enter(sibling))
        return false;
    // A known place moves on by one, so after place 0 the sibling gets 1. An unknown place stays
    // -1 in the new context.
    if (index >= 0)
        m_stack[m_stack.size() - 1].indexInParent = index + 1;
    return true;
}

uint32_t tvLibXmlDeserializer::countChildElements() const
{
    // Walks the children on each call, so a loop should keep the result rather than ask again.
    uint32_t count = 0;
    if (m_current)
        for (const tvXmlElement* e = m_current->firstChildElement(); e; e = e->nextSiblingElement())
            ++count;
    return count;
}

uint32_t tvLibXmlDeserializer::countNamedChildren(const char* name) const
{
    // A null name counts as no match and gives 0.
    uint32_t count = 0;
    if (m_current && name)
        for (const tvXmlElement* e = m_current->findChildElement(name); e; e = e->nextSiblingElement(name))
            ++count;
    return count;
}

const char* tvLibXmlDeserializer::getName() const { return m_current ? m_current->getNameText() : ""; }

const char* tvLibXmlDeserializer::getSourceFile() const { return m_current ? m_current->getSourceFile().c_str() : ""; }

int32_t tvLibXmlDeserializer::getSourceLine() const { return m_current ? m_current->getSourceLine() : 0; }

const char* tvLibXmlDeserializer::getIdentifier() const
{
    if (!m_current)
        return nullptr;
    // The first match in attribute order wins, and since only the beginning is compared,
    // "identity" matches too. The attribute is not marked as read.
    for (const tvXmlAttribute* a = m_current->firstAttribute(); a; a = a->getNextAttribute())
    {
        const char* name = a->getNameText();
        if (name && (startsWithNoCase(name, "id") || startsWithNoCase(name, "name")))
            return a->c_str() ? a->c_str() : "";
    }
    return nullptr;
}

const tvXmlValue* tvLibXmlDeserializer::takeAttribute(const char* name, bool& found)
{
    found = false;
    if (!m_current || !name || m_stack.size() == 0)
        return nullptr;
    uint32_t index = 0;
    for (const tvXmlAttribute* a = m_current->firstAttribute(); a; a = a->getNextAttribute(), ++index)
    {
        // Only the first match is marked. Two attributes whose names differ only in case leave the
        // second one unread, and leave then fails.
        if (tvStringUtil::isEqualI(a->getNameText(), name))
        {
            tvElementContext& top = m_stack[m_stack.size() - 1];
            s_mark(top.readAttributes, index, top.attributeCount);
            found = true;
            return a;
        }
    }
    return nullptr;
}

const char* tvLibXmlDeserializer::findAttribute(const char* name)
{
    bool found = false;
    const tvXmlValue* value = takeAttribute(name, found);
    if (!value)
        return nullptr;
    // An attribute without text gives an empty string, so null always means that there is no
    // attribute to read.
    return value->c_str() ? value->c_str() : "";
}

int32_t tvLibXmlDeserializer::getAttributeLength(const char* name) const
{
    // Asking for the length does not count as reading: the attribute must still be read before
    // leave. A present but empty value gives 0, not -1.
    const tvXmlAttribute* attribute = m_current ? m_current->findAttribute(name) : nullptr;
    return attribute ? static_cast<int32_t>(attribute->getString().len()) : -1;
}

// Declares a local and returns, so it has to be the whole body of a function whose parameters are
// called name and found. The conversion runs only when the attribute exists.
#define TV_LIB_READ(call)                                                                                              \
    const tvXmlValue* value = takeAttribute(name, found);                                                              \
    return value && value->call == TV_XML_SUCCESS

bool tvLibXmlDeserializer::read(const char* name, bool& out, bool& found) { TV_LIB_READ(getValue(out)); }

bool tvLibXmlDeserializer::read(const char* name, int8_t& out, bool& found)
{
    // Converted through 32 bits, and out is written only on success.
    int32_t wide = 0;
    const tvXmlValue* value = takeAttribute(name, found);
    if (!value || value->getValue(wide) != TV_XML_SUCCESS)
        return false;
    // Keeps the low eight bits, so 255 and -1 both store -1.
    out = static_cast<int8_t>(wide & 0xFF);
    return true;
}

bool tvLibXmlDeserializer::read(const char* name, int32_t& out, bool& found) { TV_LIB_READ(getValue(out)); }
bool tvLibXmlDeserializer::read(const char* name, uint32_t& out, bool& found) { TV_LIB_READ(getValue(out)); }
bool tvLibXmlDeserializer::read(const char* name, uint64_t& out, bool& found) { TV_LIB_READ(getValue(out)); }
bool tvLibXmlDeserializer::read(const char* name, float& out, bool& found) { TV_LIB_READ(getValue(out)); }
bool tvLibXmlDeserializer::readVector3(const char* name, float (&out)[3], bool& found) { TV_LIB_READ(getValue(out)); }
bool tvLibXmlDeserializer::readVector4(const char* name, float (&out)[4], bool& found) { TV_LIB_READ(getValue(out)); }
bool tvLibXmlDeserializer::readIntVector3(const char* name, int32_t (&out)[4], bool& found)
{
    TV_LIB_READ(getIntVector3(out));
}
bool tvLibXmlDeserializer::readIntVector4(const char* name, int32_t (&out)[4], bool& found)
{
    TV_LIB_READ(getIntVector4(out));
}
bool tvLibXmlDeserializer::readMatrix4(const char* name, float (&out)[16], bool& found) { TV_LIB_READ(getValue(out)); }
bool tvLibXmlDeserializer::read(const char* name, tvString& out, bool& found) { TV_LIB_READ(getValue(out)); }
bool tvLibXmlDeserializer::read(const char* name, char* buffer, uint32_t size, bool& found)
{
    TV_LIB_READ(getValue(buffer, size));
}

bool tvLibXmlDeserializer::readEnum(const char* name, const tvEnumDesc<uint32_t>* table, uint32_t& out, bool flags,
                                    bool& found)
{
    const tvXmlValue* value = takeAttribute(name, found);
    // A false result with found true means that the text did not convert with the table; with
    // found false there was no attribute.
    return value && (flags ? value->getFlags(table, out) : value->getEnum(table, out)) == TV_XML_SUCCESS;
}

bool tvLibXmlDeserializer::readEnum(const char* name, const tvEnumDesc<uint64_t>* table, uint64_t& out, bool flags,
                                    bool& found)
{
    const tvXmlValue* value = takeAttribute(name, found);
    return value && (flags ? value->getFlags(table, out) : value->getEnum(table, out)) == TV_XML_SUCCESS;
}
#undef TV_LIB_READ
} // namespace CommonCore
