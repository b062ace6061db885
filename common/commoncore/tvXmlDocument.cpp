// tvXmlDocument.cpp
#include "common/commoncore/tvXmlDocument.h"

#include "common/commoncore/tvCrt.h"
#include "common/commoncore/tvStringUtil.h"

#include <charconv>
#include <cstring>
#include <new>

namespace CommonCore
{
namespace
{
// Longest path component and variable name that lookups consider.
constexpr uint32_t c_maxComponent = 255;
// The value that marks a variable as deliberately left undefined.
constexpr const char* c_undefinedVariable = "VAR_NOT_DEFINED";

// Node and attribute names go through this one comparison (isEqualI), whereas variable names and
// listed texts are compared with isEqual. Moving a lookup from one to the other changes which
// documents it accepts.
bool namesMatch(const tvString& name, const char* text) { return tvStringUtil::isEqualI(name.c_str(), text); }

// The text without its spaces; true when any was removed.
bool withoutBlanks(const char* text, tvString& out)
{
    // Strips just the ' ' character; tabs and line breaks stay in the text. The result lets
    // callers skip a second lookup with the original text when both texts would be the same.
    out = text;
    return tvStringUtil::removeAllOf(out, ' ') > 0;
}

// A null source is stored as an empty string. The limit of c_size - 1 leaves room for the
// terminator, so a longer name or value is cut to fit the fixed array.
void copyCut(char (&destination)[tvXmlNodeVariable::c_size], const char* source)
{
    tvStringUtil::copyLimited(destination, tvXmlNodeVariable::c_size, source != nullptr ? source : "",
                              tvXmlNodeVariable::c_size - 1);
}

// Unsigned 64-bit parse with the integer rules of parseInt (spaces dropped,
// ',' and '.' refused, leading white space and '+' allowed); parseInt64 stops
// at 2^63.
bool parseUInt64(const char* text, uint64_t& value)
{
    // Null and empty text are refused here. The caller's value is written only on the last step,
    // so it keeps its old content on each failure.
    if (text == nullptr || text[0] == 0)
        return false;
    // Dropping spaces first means "1 000" reads as 1000. The cut to 255 characters comes after
    // that, so spaces don't use up the limit.
    tvString copy;
    withoutBlanks(text, copy);
    tvStringUtil::truncate(copy, c_maxComponent);
    const char* p = copy.c_str();
    if (p == nullptr || std::strchr(p, ',') != nullptr || std::strchr(p, '.') != nullptr)
        return false;
    // from_chars skips no white space and takes no '+', so both are stepped over by hand. Spaces
    // need no case here because withoutBlanks has already removed them.
    while (*p == '\t' || *p == '\n' || *p == '\v' || *p == '\f' || *p == '\r')
        ++p;
    if (*p == '+')
        ++p;
    uint64_t parsed = 0;
    // For an unsigned target from_chars takes no minus sign, so "-1" fails, and
    // 18446744073709551616 fails as out of range while 18446744073709551615 passes. Parsing ends
    // at the first character that isn't a digit and the end position isn't checked: "12abc" gives
    // 12.
    const std::from_chars_result result = std::from_chars(p, p + std::strlen(p), parsed, 10);
    if (result.ec != std::errc())
        return false;
    value = parsed;
    return true;
}

// Looks up the text without spaces first, then the original text if that differs, so table names
// that contain spaces can still be matched. With a null table out is left alone.
template <typename T>
int32_t enumByName(const tvString& text, const tvEnumDesc<T>* table, T& out)
{
    if (table == nullptr)
        return TV_XML_BAD_ARGUMENT;
    tvString compact;
    const bool removed = withoutBlanks(text.c_str(), compact);
    bool found = false;
    // The entry findValue returns is dereferenced before found is looked at, so out is assigned on
    // a miss too. Callers must go by the returned status and not by whether out changed.
    out = *findValue(table, compact.c_str() != nullptr ? compact.c_str() : "", &found);
    if (!found && removed)
        out = *findValue(table, text.c_str() != nullptr ? text.c_str() : "", &found);
    return found ? TV_XML_SUCCESS : TV_XML_NOT_ALLOWED;
}

// Works like enumByName but has no second attempt with the original text: parseFlags sees just the
// version without spaces. Here too out is written even when the result is TV_XML_NOT_ALLOWED.
template <typename T>
int32_t flagsByName(const tvString& text, const tvEnumDesc<T>* table, T& out)
{
    if (table == nullptr)
        return TV_XML_BAD_ARGUMENT;
    tvString compact;
    withoutBlanks(text.c_str(), compact);
    bool success = false;
    out = static_cast<T>(parseFlags(table, compact.c_str() != nullptr ? compact.c_str() : "", &success));
    return success ? TV_XML_SUCCESS : TV_XML_NOT_ALLOWED;
}

template <typename T>
void nameOf(tvString& value, const tvEnumDesc<T>* table, T number, bool flagMode)
{
    // The old text has to go first, because appendName adds to what the string already holds.
    value.destroy();
    appendName(value, table, number, flagMode);
}

// The conversion drops the fraction towards zero: 2.9 becomes 2 and -2.9 becomes -2.
int32_t truncated(float value) { return static_cast<int32_t>(value); }
} // namespace

// ---------------------------------------------------------------------------
// tvXmlValue

void* tvXmlValue::operator new(size_t size) { return memoryAlloc(size, __FILE__, __LINE__, "XmlValue"); }
// Returns the block to the allocator that operator new took it from; the pair must be changed
// together.
void tvXmlValue::operator delete(void* block) { memoryFree(block, __FILE__, __LINE__); }

int32_t tvXmlValue::getValue(tvString& out) const
{
    out = m_value;
    return TV_XML_SUCCESS;
}

int32_t tvXmlValue::getValue(tvFileName& out) const
{
    out.set(m_value.c_str());
    return TV_XML_SUCCESS;
}

// The buffer must hold the text and its terminator: "abc" needs a size of at least 4. A buffer
// that is too small is refused and left untouched; the text is never cut.
int32_t tvXmlValue::getValue(char* buffer, uint32_t size) const
{
    if (buffer == nullptr || size < m_value.len() + 1)
        return TV_XML_BAD_ARGUMENT;
    // An empty string may hand out a null c_str(), and memcpy must not be given null even for zero
    // bytes, hence the "" in its place.
    std::memcpy(buffer, m_value.c_str() != nullptr ? m_value.c_str() : "", m_value.len());
    buffer[m_value.len()] = 0;
    return TV_XML_SUCCESS;
}

// The typed getters from here on parse the stored text at each call and cache nothing. Text that
// the parser refuses gives TV_XML_NOT_CONVERTIBLE.
int32_t tvXmlValue::getValue(bool& out) const
{
    return tvStringUtil::parseBool(m_value.c_str(), out) ? TV_XML_SUCCESS : TV_XML_NOT_CONVERTIBLE;
}

int32_t tvXmlValue::getValue(int32_t& out) const
{
    return tvStringUtil::parseInt(m_value.c_str(), out) ? TV_XML_SUCCESS : TV_XML_NOT_CONVERTIBLE;
}

int32_t tvXmlValue::getValue(uint32_t& out) const
{
    return tvStringUtil::parseUInt(m_value.c_str(), out) ? TV_XML_SUCCESS : TV_XML_NOT_CONVERTIBLE;
}

int32_t tvXmlValue::getValue(int64_t& out) const
{
    return tvStringUtil::parseInt64(m_value.c_str(), out) ? TV_XML_SUCCESS : TV_XML_NOT_CONVERTIBLE;
}

int32_t tvXmlValue::getValue(uint64_t& out) const
{
    return parseUInt64(m_value.c_str(), out) ? TV_XML_SUCCESS : TV_XML_NOT_CONVERTIBLE;
}

int32_t tvXmlValue::getValue(float& out) const
{
    return tvStringUtil::parseFloat(m_value.c_str(), out) ? TV_XML_SUCCESS : TV_XML_NOT_CONVERTIBLE;
}

// The array reference makes the length part of the signature, so 3, 4 or 16 floats select the
// vector or matrix parser at compile time. A plain float pointer would not match these overloads.
int32_t tvXmlValue::getValue(float (&out)[3]) const
{
    return tvStringUtil::parseVector3(m_value.c_str(), out) ? TV_XML_SUCCESS : TV_XML_NOT_CONVERTIBLE;
}

int32_t tvXmlValue::getValue(float (&out)[4]) const
{
    return tvStringUtil::parseVector4(m_value.c_str(), out) ? TV_XML_SUCCESS : TV_XML_NOT_CONVERTIBLE;
}

int32_t tvXmlValue::getValue(float (&out)[16]) const
{
    return tvStringUtil::parseMatrix4(m_value.c_str(), out) ? TV_XML_SUCCESS : TV_XML_NOT_CONVERTIBLE;
}

// Parses floats and truncates them, so the components 1.9, -2.5 and 3 give 1, -2, 3 and a fourth
// element of 0. All four elements are written even when parsing fails.
int32_t tvXmlValue::getIntVector3(int32_t (&out)[4]) const
{
    float parsed[3] = {};
    const bool ok = tvStringUtil::parseVector3(m_value.c_str(), parsed);
    for (uint32_t i = 0; i < 3; ++i)
        out[i] = truncated(parsed[i]);
    out[3] = 0;
    return ok ? TV_XML_SUCCESS : TV_XML_NOT_CONVERTIBLE;
}

int32_t tvXmlValue::getIntVector4(int32_t (&out)[4]) const
{
    // The components pass through float, which holds integers exactly only up to 2^24: 16777217
    // comes back as 16777216. Starting from zeros keeps the conversion below defined when the
    // parser fills in nothing.
    float parsed[4] = {};
    const bool ok = tvStringUtil::parseVector4(m_value.c_str(), parsed);
    for (uint32_t i = 0; i < 4; ++i)
        out[i] = truncated(parsed[i]);
    return ok ? TV_XML_SUCCESS : TV_XML_NOT_CONVERTIBLE;
}

// Finds the position of the stored text in a list of names; index changes only on success, and the
// first of two equal names wins. A null list is accepted when count is zero and then ends in
// TV_XML_NOT_ALLOWED.
int32_t tvXmlValue::getIndex(const char* const* names, int32_t count, int32_t& index) const
{
    if (names == nullptr && count > 0)
        return TV_XML_BAD_ARGUMENT;
    tvString compact;
    const bool removed = withoutBlanks(m_value.c_str(), compact);
    // The text without spaces is tried against the whole list before the original is tried at all.
    // With the value "Slow Motion" and the names "Slow Motion", "SlowMotion", this loop finds
    // index 1 and the second loop never runs.
    for (int32_t i = 0; i < count; ++i)
    {
        if (tvStringUtil::isEqual(compact.c_str(), names[i]))
        {
            index = i;
            return TV_XML_SUCCESS;
        }
    }
    // When no space was removed both texts are equal, so a second pass could find nothing new.
    if (removed)
    {
        for (int32_t i = 0; i < count; ++i)
        {
            if (tvStringUtil::isEqual(m_value.c_str(), names[i]))
            {
                index = i;
                return TV_XML_SUCCESS;
            }
        }
    }
    return TV_XML_NOT_ALLOWED;
}

int32_t tvXmlValue::getEnum(const tvEnumDesc<int32_t>* table, int32_t& out) const
{
    return enumByName(m_value, table, out);
}
int32_t tvXmlValue::getEnum(const tvEnumDesc<uint32_t>* table, uint32_t& out) const
{
    return enumByName(m_value, table, out);
}
int32_t tvXmlValue::getEnum(const tvEnumDesc<uint64_t>* table, uint64_t& out) const
{
    return enumByName(m_value, table, out);
}
int32_t tvXmlValue::getFlags(const tvEnumDesc<int32_t>* table, int32_t& out) const
{
    return flagsByName(m_value, table, out);
}
int32_t tvXmlValue::getFlags(const tvEnumDesc<uint32_t>* table, uint32_t& out) const
{
    return flagsByName(m_value, table, out);
}
int32_t tvXmlValue::getFlags(const tvEnumDesc<uint64_t>* table, uint64_t& out) const
{
    return flagsByName(m_value, table, out);
}

void tvXmlValue::setValue(bool value) { tvStringUtil::formatBool(value, m_value); }
void tvXmlValue::setValue(int32_t value) { tvStringUtil::formatInt(value, m_value); }

void tvXmlValue::setValue(uint32_t value)
{
    // The largest value, 4294967295, needs ten digits and a terminator, so 16 bytes are enough.
    char buffer[16];
    tvSnprintf(buffer, sizeof(buffer), "%u", value);
    m_value = buffer;
}

void tvXmlValue::setValue(int64_t value) { tvStringUtil::formatInt64(value, m_value); }

void tvXmlValue::setValue(uint64_t value)
{
    // std::to_chars: independent of the printf dialect's 64-bit length flags.
    char buffer[24];
    // to_chars writes no terminator, so the end passed to it keeps one byte back for the zero
    // below. The longest value has 20 digits and there is room for 23, so the result needs no
    // error check.
    const std::to_chars_result result = std::to_chars(buffer, buffer + sizeof(buffer) - 1, value);
    *result.ptr = 0;
    m_value = buffer;
}

void tvXmlValue::setValue(float value) { tvStringUtil::formatFloat(value, m_value); }
void tvXmlValue::setValue(const float (&value)[3]) { tvStringUtil::formatVector3(value, m_value); }
void tvXmlValue::setValue(const float (&value)[4]) { tvStringUtil::formatVector4(value, m_value); }
void tvXmlValue::setValue(const float (&value)[16]) { tvStringUtil::formatMatrix4(value, m_value); }

// Only the first three elements are stored; the fourth is ignored, and getIntVector3 gives it back
// as 0.
void tvXmlValue::setIntVector3(const int32_t (&value)[4])
{
    const float asFloat[3] = {float(value[0]), float(value[1]), float(value[2])};
    tvStringUtil::formatVector3(asFloat, m_value);
}

void tvXmlValue::setIntVector4(const int32_t (&value)[4])
{
    const float asFloat[4] = {float(value[0]), float(value[1]), float(value[2]), float(value[3])};
    tvStringUtil::formatVector4(asFloat, m_value);
}

// An index outside 0 to count - 1, or a null list, returns false and leaves the stored text as it
// was.
bool tvXmlValue::setIndex(const char* const* texts, int32_t count, int32_t index)
{
    if (texts == nullptr || index < 0 || index >= count)
        return false;
    m_value = texts[index];
    return true;
}

// The last argument to nameOf tells the setters apart: false names one value, as getEnum reads it,
// and true writes a flag combination for getFlags.
void tvXmlValue::setEnum(const tvEnumDesc<int32_t>* table, int32_t value) { nameOf(m_value, table, value, false); }
void tvXmlValue::setEnum(const tvEnumDesc<uint32_t>* table, uint32_t value) { nameOf(m_value, table, value, false); }
void tvXmlValue::setEnum(const tvEnumDesc<uint64_t>* table, uint64_t value) { nameOf(m_value, table, value, false); }
void tvXmlValue::setFlags(const tvEnumDesc<int32_t>* table, int32_t value) { nameOf(m_value, table, value, true); }
void tvXmlValue::setFlags(const tvEnumDesc<uint32_t>* table, uint32_t value) { nameOf(m_value, table, value, true); }
void tvXmlValue::setFlags(const tvEnumDesc<uint64_t>* table, uint64_t value) { nameOf(m_value, table, value, true); }

// ---------------------------------------------------------------------------
// tvXmlNode

void* tvXmlNode::operator new(size_t size) { return memoryAlloc(size, __FILE__, __LINE__, "XmlNode"); }
void tvXmlNode::operator delete(void* block) { memoryFree(block, __FILE__, __LINE__); }

// The element and document destructors call deleteChildren themselves before releasing their own
// data. By the time this runs for them the list is empty and the call does nothing.
tvXmlNode::~tvXmlNode() { deleteChildren(); }

// The list is detached from the node before the first child is deleted, so the node already counts
// as empty while its children go. Each deleted child deletes its own children in turn, so the
// recursion is as deep as the tree.
void tvXmlNode::deleteChildren()
{
    tvXmlNode* child = m_firstChild;
    m_firstChild = nullptr;
    m_lastChild = nullptr;
    m_childCount = 0;
    while (child != nullptr)
    {
        // The link has to be read before the delete, since it lives in the child.
        tvXmlNode* next = child->m_nextSibling;
        delete child;
        child = next;
    }
}

// Builds a deep copy: createEmpty supplies a node of the right type, copyInto fills in its data,
// and the children are cloned recursively in their order. The copy isn't linked into this node's
// tree, so the caller must append it somewhere or delete it.
tvXmlNode* tvXmlNode::clone() const
{
    tvXmlNode* copy = createEmpty();
    copyInto(copy);
    for (const tvXmlNode* child = m_firstChild; child != nullptr; child = child->m_nextSibling)
        copy->appendChild(child->clone());
    return copy;
}

// A plain node has nothing to substitute and so can't fail; tvXmlElement does the real work.
// Neither version descends into children, so a caller has to visit each node itself.
bool tvXmlNode::resolve() { return true; }

tvXmlNode* tvXmlNode::createEmpty() const { return new tvXmlNode(); }

// Copies the node's own data but no parent, sibling or child links; clone builds those. Variables
// are added behind those the target already has.
void tvXmlNode::copyInto(tvXmlNode* target) const
{
    if (target == nullptr)
        return;
    target->m_name = m_name;
    target->m_sourceFile = m_sourceFile;
    target->m_sourceLine = m_sourceLine;
    // Just the pointer is copied, so the original and the copy share one inherit source, which
    // must outlive them both.
    target->m_inheritSource = m_inheritSource;
    target->m_inheritMode = m_inheritMode;
    for (const tvXmlNodeVariable& variable : m_variables)
        target->m_variables.push_back(variable);
}

// A node without a parent is its own root.
tvXmlNode* tvXmlNode::root()
{
    tvXmlNode* node = this;
    while (node->m_parent != nullptr)
        node = node->m_parent;
    return node;
}

bool tvXmlNode::appendChild(tvXmlNode* child) { return child != nullptr && insertChildBefore(child, nullptr); }

// Links child in front of before, or at the end when before is null, and makes this node its
// owner. The child must not be linked anywhere else at the time, because its old links are
// overwritten without mending the list it came from; call removeChild there first.
bool tvXmlNode::insertChildBefore(tvXmlNode* child, tvXmlNode* before)
{
    if (child == nullptr || child == this || (before != nullptr && before->m_parent != this))
        return false;
    child->m_parent = this;
    child->m_nextSibling = before;
    // With children A and B, inserting X before B sets X's previous to A, A's next to X and B's
    // previous to X. In an empty list both neighbours are null, so X becomes first and last child.
    child->m_previousSibling = before != nullptr ? before->m_previousSibling : m_lastChild;
    if (child->m_previousSibling != nullptr)
        child->m_previousSibling->m_nextSibling = child;
    else
        m_firstChild = child;
    if (before != nullptr)
        before->m_previousSibling = child;
    else
        m_lastChild = child;
    ++m_childCount;
    return true;
}

// Unlinks the child without deleting it, so ownership passes to the caller. A node whose parent is
// a different one is refused.
bool tvXmlNode::removeChild(tvXmlNode* child)
{
    if (child == nullptr || child->m_parent != this)
        return false;
    if (child->m_previousSibling != nullptr)
        child->m_previousSibling->m_nextSibling = child->m_nextSibling;
    else
        m_firstChild = child->m_nextSibling;
    if (child->m_nextSibling != nullptr)
        child->m_nextSibling->m_previousSibling = child->m_previousSibling;
    else
        m_lastChild = child->m_previousSibling;
    // Clearing the links leaves the child ready to be inserted again, and makes a second
    // removeChild on it return false.
    child->m_parent = nullptr;
    child->m_previousSibling = nullptr;
    child->m_nextSibling = nullptr;
    --m_childCount;
    return true;
}

// The path names the way down to the parent, and name is searched among that node's direct
// children. For name "c" and path "a/b" the first "a" is entered, then the first "b" in it, then
// the first "c" is returned. There is no backtracking: if that "b" has no "c", a second "b" isn't
// tried.
tvXmlNode* tvXmlNode::findChild(const char* name, const char* path) const
{
    if (name == nullptr)
        return nullptr;
    const tvXmlNode* parent = this;
    if (path != nullptr)
    {
        // An empty path finds nothing, whereas a null path means this node's own children.
        if (path[0] == 0)
            return nullptr;
        tvVector<tvString> components;
        tvStringUtil::split(path, '/', components);
        for (tvString& component : components)
        {
            // Only path components are cut to 255 characters; the final name is compared at full
            // length.
            tvStringUtil::truncate(component, c_maxComponent);
            const tvXmlNode* next = nullptr;
            for (const tvXmlNode* child = parent->m_firstChild; child != nullptr; child = child->m_nextSibling)
            {
                if (namesMatch(child->m_name, component.c_str()))
                {
                    next = child;
                    break;
                }
            }
            if (next == nullptr)
                return nullptr;
            parent = next;
        }
    }
    for (tvXmlNode* child = parent->m_firstChild; child != nullptr; child = child->m_nextSibling)
    {
        if (namesMatch(child->m_name, name))
            return child;
    }
    return nullptr;
}

// The name is matched first and the type checked afterwards. If the first match isn't an element
// the result is null, even when an element of that name follows; nextSiblingElement(name) behaves
// the same way.
tvXmlElement* tvXmlNode::findChildElement(const char* name, const char* path) const
{
    tvXmlNode* child = findChild(name, path);
    return child != nullptr ? child->asElement() : nullptr;
}

tvXmlElement* tvXmlNode::firstChildElement() const
{
    for (tvXmlNode* child = m_firstChild; child != nullptr; child = child->m_nextSibling)
    {
        if (child->isElement())
            return child->asElement();
    }
    return nullptr;
}

tvXmlElement* tvXmlNode::nextSiblingElement() const
{
    for (tvXmlNode* sibling = m_nextSibling; sibling != nullptr; sibling = sibling->m_nextSibling)
    {
        if (sibling->isElement())
            return sibling->asElement();
    }
    return nullptr;
}

tvXmlNode* tvXmlNode::nextSibling(const char* name) const
{
    for (tvXmlNode* sibling = m_nextSibling; sibling != nullptr; sibling = sibling->m_nextSibling)
    {
        // A null name isn't a wildcard: it matches only siblings whose name is empty.
        if (name == nullptr ? sibling->m_name.empty() : namesMatch(sibling->m_name, name))
            return sibling;
    }
    return nullptr;
}

tvXmlElement* tvXmlNode::nextSiblingElement(const char* name) const
{
    tvXmlNode* sibling = nextSibling(name);
    return sibling != nullptr ? sibling->asElement() : nullptr;
}

int32_t tvXmlNode::countChildren(const char* name) const
{
    if (name == nullptr)
        return 0;
    int32_t count = 0;
    for (const tvXmlNode* child = m_firstChild; child != nullptr; child = child->m_nextSibling)
    {
        if (namesMatch(child->m_name, name))
            ++count;
    }
    return count;
}

tvXmlNode* tvXmlNode::findChildOfKind(int32_t kind) const
{
    for (tvXmlNode* child = m_firstChild; child != nullptr; child = child->m_nextSibling)
    {
        if (child->m_kind == kind)
            return child;
    }
    return nullptr;
}

// The cast is guarded by the node's kind, not by run-time type information, so the kind given at
// construction must agree with the real class. The document casts below rely on the same rule.
tvXmlElement* tvXmlNode::asElement() { return isElement() ? static_cast<tvXmlElement*>(this) : nullptr; }
const tvXmlElement* tvXmlNode::asElement() const
{
    return isElement() ? static_cast<const tvXmlElement*>(this) : nullptr;
}
tvXmlDocument* tvXmlNode::asDocument() { return isDocument() ? static_cast<tvXmlDocument*>(this) : nullptr; }
const tvXmlDocument* tvXmlNode::asDocument() const
{
    return isDocument() ? static_cast<const tvXmlDocument*>(this) : nullptr;
}

// Names aren't checked for duplicates. findVariable stops at the first match, so within one node
// the earlier definition wins and a repeated one has no effect.
void tvXmlNode::addVariable(const char* name, const char* value)
{
    tvXmlNodeVariable variable;
    copyCut(variable.m_name, name);
    copyCut(variable.m_value, value);
    m_variables.push_back(variable);
}

// Runs the full lookup on the parent, then on the inherit source with that node's own ancestors,
// and reads this node's list last. The parent and inherit links must form no cycle or the
// recursion won't end. The result points into the owning node's list, so use it before that list
// changes.
const tvXmlNodeVariable* tvXmlNode::findVariable(const char* name) const
{
    // Ancestors first, so that a definition nearer the root hides a deeper one.
    if (m_parent != nullptr)
    {
        if (const tvXmlNodeVariable* found = m_parent->findVariable(name))
            return found;
    }
    if (m_inheritSource != nullptr)
    {
        if (const tvXmlNodeVariable* found = m_inheritSource->findVariable(name))
            return found;
    }
    for (const tvXmlNodeVariable& variable : m_variables)
    {
        if (tvStringUtil::isEqual(variable.m_name, name))
            return &variable;
    }
    return nullptr;
}

// ---------------------------------------------------------------------------
// tvXmlElement

tvXmlElement::~tvXmlElement()
{
    // Children go first, while the attributes and text of this element still exist.
    deleteChildren();
    for (tvXmlValue* value = m_firstAttribute; value != nullptr;)
    {
        // Attributes and texts are separate lists chained through the same m_next, which must be
        // read before its value is deleted.
        tvXmlValue* next = value->m_next;
        delete value;
        value = next;
    }
    for (tvXmlValue* value = m_firstText; value != nullptr;)
    {
        tvXmlValue* next = value->m_next;
        delete value;
        value = next;
    }
}

// Replaces attribute values that consist entirely of %name% with the variable's value; text
// content is not touched. It stops at the first variable that is missing or marked undefined, so
// attributes before that one are already replaced when false is returned.
bool tvXmlElement::resolve()
{
    for (tvXmlAttribute* attribute = m_firstAttribute; attribute != nullptr; attribute = attribute->getNextAttribute())
    {
        const tvString& value = attribute->getString();
        const uint32_t length = value.len();
        // Both percent signs must enclose at least one character: "%%" and "a%X%" are kept as
        // literal text.
        if (length <= 2 || value[0] != '%' || value[length - 1] != '%')
            continue;
        char name[tvXmlNodeVariable::c_size];
        // For "%WIDTH%", 7 characters long, this copies 5 characters from the second one on and
        // yields "WIDTH". The buffer has the size of a stored variable name, which addVariable
        // cuts to the same array.
        tvStringUtil::copyLimited(name, sizeof(name), value.c_str() + 1, length - 2);
        const tvXmlNodeVariable* variable = findVariable(name);
        if (variable == nullptr || std::strcmp(variable->m_value, c_undefinedVariable) == 0)
            return false;
        attribute->setValue(variable->m_value);
    }
    return true;
}

tvXmlNode* tvXmlElement::createEmpty() const { return new tvXmlElement(getNameText()); }

// The base part is copied for whatever node it gets; attributes and text follow only if the target
// is an element. Going through addAttribute means a name the target already has keeps its value.
void tvXmlElement::copyInto(tvXmlNode* target) const
{
    tvXmlNode::copyInto(target);
    tvXmlElement* element = target != nullptr ? target->asElement() : nullptr;
    if (element == nullptr)
        return;
    for (const tvXmlAttribute* attribute = m_firstAttribute; attribute != nullptr;
         attribute = attribute->getNextAttribute())
        element->addAttribute(attribute->getNameText(), attribute->c_str());
    // addText refuses null, so an empty text is passed as "" to keep it present in the copy.
    for (const tvXmlValue* text = m_firstText; text != nullptr; text = text->m_next)
        element->addText(text->c_str() != nullptr ? text->c_str() : "");
}

// A name that is already taken is refused and its value stays unchanged. New attributes go to the
// end, which keeps them in the order they were added.
bool tvXmlElement::addAttribute(const char* name, const char* value)
{
    if (name == nullptr || findAttribute(name) != nullptr)
        return false;
    tvXmlAttribute* attribute = new tvXmlAttribute(name, value);
    attribute->m_previous = m_lastAttribute;
    if (m_lastAttribute != nullptr)
        m_lastAttribute->m_next = attribute;
    else
        m_firstAttribute = attribute;
    m_lastAttribute = attribute;
    return true;
}

tvXmlAttribute* tvXmlElement::findAttribute(const char* name) const
{
    if (name == nullptr)
        return nullptr;
    for (tvXmlAttribute* attribute = m_firstAttribute; attribute != nullptr; attribute = attribute->getNextAttribute())
    {
        if (namesMatch(attribute->getName(), name))
            return attribute;
    }
    return nullptr;
}

// Takes the list ends by reference so that one routine serves both attributes and texts. It
// doesn't delete the value; the caller still has to.
void tvXmlElement::s_unlink(tvXmlValue* value, tvXmlValue*& first, tvXmlValue*& last)
{
    if (value->m_previous != nullptr)
        value->m_previous->m_next = value->m_next;
    else
        first = value->m_next;
    if (value->m_next != nullptr)
        value->m_next->m_previous = value->m_previous;
    else
        last = value->m_previous;
    value->m_previous = nullptr;
    value->m_next = nullptr;
}

bool tvXmlElement::removeAttribute(const char* name)
{
    tvXmlAttribute* attribute = findAttribute(name);
    if (attribute == nullptr)
        return false;
    // The attribute ends have the derived pointer type and can't bind to tvXmlValue*&, so they go
    // through local copies. Without writing them back, the element could keep pointing at the
    // attribute deleted below.
    tvXmlValue* first = m_firstAttribute;
    tvXmlValue* last = m_lastAttribute;
    s_unlink(attribute, first, last);
    m_firstAttribute = static_cast<tvXmlAttribute*>(first);
    m_lastAttribute = static_cast<tvXmlAttribute*>(last);
    delete attribute;
    return true;
}

bool tvXmlElement::addText(const char* text)
{
    if (text == nullptr)
        return false;
    // Further text is joined to the first value with a line break, so adding "a" and then "b"
    // leaves one value "a\nb".
    if (m_firstText != nullptr)
    {
        m_firstText->m_value += "\n";
        m_firstText->m_value += text;
        return true;
    }
    tvXmlValue* value = new tvXmlValue(text);
    m_firstText = value;
    m_lastText = value;
    return true;
}

// Null removes the first text; otherwise the argument must equal a whole stored value. After "a"
// and "b" have been joined by addText, removing "a" alone finds nothing.
bool tvXmlElement::removeText(const char* text)
{
    tvXmlValue* found = m_firstText;
    if (text != nullptr)
    {
        while (found != nullptr && !tvStringUtil::isEqual(found->c_str(), text))
            found = found->m_next;
    }
    if (found == nullptr)
        return false;
    s_unlink(found, m_firstText, m_lastText);
    delete found;
    return true;
}

// Finds this element's counterpart to sourceChild: a direct child element with the same name and
// the same value for the given attribute. If sourceChild lacks that attribute there is nothing to
// compare and the result is null.
tvXmlElement* tvXmlElement::findChildByComparedAttribute(const tvXmlElement* sourceChild,
                                                         const char* attributeName) const
{
    const tvXmlAttribute* wanted = sourceChild != nullptr ? sourceChild->findAttribute(attributeName) : nullptr;
    if (wanted == nullptr)
        return nullptr;
    for (tvXmlElement* child = firstChildElement(); child != nullptr; child = child->nextSiblingElement())
    {
        if (!tvStringUtil::isEqual(child->getNameText(), sourceChild->getNameText()))
            continue;
        const tvXmlAttribute* candidate = child->findAttribute(attributeName);
        if (candidate != nullptr && tvStringUtil::isEqual(candidate->c_str(), wanted->c_str()))
            return child;
    }
    return nullptr;
}

int32_t tvXmlElement::attributeFor(const char* name, const tvXmlValue*& value) const
{
    if (name == nullptr)
        return TV_XML_BAD_ARGUMENT;
    // A missing attribute sets value to null as well as returning TV_XML_NO_ATTRIBUTE; a null name
    // leaves value untouched.
    value = findAttribute(name);
    return value != nullptr ? TV_XML_SUCCESS : TV_XML_NO_ATTRIBUTE;
}

tvXmlAttribute* tvXmlElement::findOrAddAttribute(const char* name)
{
    if (name == nullptr)
        return nullptr;
    if (tvXmlAttribute* existing = findAttribute(name))
        return existing;
    // The name is known to be non-null and unused here, so addAttribute can't refuse it, and the
    // last attribute is the new one.
    addAttribute(name, nullptr);
    return m_lastAttribute;
}

// ---------------------------------------------------------------------------
// tvXmlDocument

tvXmlDocument::tvXmlDocument(const tvFileName& fileName)
    : tvXmlNode(fileName.c_str(), TV_XML_KIND_DOCUMENT), m_fileName(fileName)
{
}

tvXmlDocument::~tvXmlDocument()
{
    // The tree may point into the inherited documents: it goes first.
    deleteChildren();
    // Inherited documents are deleted here unless copyInto noted them as borrowed.
    for (tvXmlDocument* document : m_inheritedDocuments)
    {
        if (ownsInheritedDocument(document))
            delete document;
    }
}

tvXmlNode* tvXmlDocument::createEmpty() const { return new tvXmlDocument(m_fileName); }

void tvXmlDocument::copyInto(tvXmlNode* target) const
{
    tvXmlNode::copyInto(target);
    tvXmlDocument* document = target != nullptr ? target->asDocument() : nullptr;
    if (document == nullptr || document == this)
        return;
    // The copy refers to the inherited documents but does not own them:
    // owning them twice would delete them twice.
    for (tvXmlDocument* inherited : m_inheritedDocuments)
    {
        // Both lists get the pointer: the first makes the document reachable, the second stops the
        // destructor from deleting it. The document that owns the inherited ones must therefore
        // outlive the copy.
        document->m_inheritedDocuments.push_back(inherited);
        document->m_borrowedDocuments.push_back(inherited);
    }
    for (const tvFileName& file : m_files)
        document->addFile(file);
}

// Gives null when the topmost node isn't a document, as in a tree that hasn't been attached to one
// yet.
tvXmlDocument* tvXmlDocument::s_rootDocument(tvXmlNode* node)
{
    return node != nullptr ? node->root()->asDocument() : nullptr;
}

// The file is recorded in the root document, so a document nested inside another adds to the outer
// list. A file already listed isn't added twice but still counts as success.
bool tvXmlDocument::addFile(const tvFileName& fileName)
{
    tvXmlDocument* document = s_rootDocument(this);
    if (document == nullptr)
        return false;
    if (!document->hasFile(fileName))
        document->m_files.push_back(fileName);
    return true;
}

// Searches the root document's list, matching addFile. False can also mean that the root isn't a
// document.
bool tvXmlDocument::hasFile(const tvFileName& fileName)
{
    tvXmlDocument* document = s_rootDocument(this);
    if (document == nullptr)
        return false;
    for (const tvFileName& file : document->m_files)
    {
        if (file == fileName)
            return true;
    }
    return false;
}

// Hands ownership to this document, whose destructor deletes each entry that isn't borrowed. A
// document must be added only once and must not be deleted elsewhere.
bool tvXmlDocument::addInheritedDocument(tvXmlDocument* document)
{
    if (document == nullptr)
        return false;
    m_inheritedDocuments.push_back(document);
    return true;
}

// Compares addresses, not contents. It also returns true for a document that was never added, so
// it is meaningful just for entries of m_inheritedDocuments.
bool tvXmlDocument::ownsInheritedDocument(const tvXmlDocument* document) const
{
    for (const tvXmlDocument* borrowed : m_borrowedDocuments)
    {
        if (borrowed == document)
            return false;
    }
    return true;
}

} // namespace CommonCore
