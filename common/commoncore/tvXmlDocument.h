// tvXmlDocument.h
// The in-memory tree of an XML file: documents, elements, attributes and text
// values, as the XML reader builds it and the XML writer writes it back.
// Every object lives on the tagged heap (plain new/delete go there) and is
// owned by its parent: deleting a node deletes its whole subtree, an element
// its attributes and texts, a document the documents it inherited from.
// Typed getters never throw: they answer one of the tvXmlResult codes.
#pragma once

#include "common/commoncore/tvEnumDesc.h"
#include "common/commoncore/tvFileName.h"
#include "common/commoncore/tvString.h"
#include "common/commoncore/tvVector.h"

#include <cstddef>
#include <cstdint>
#include <utility>

namespace CommonCore
{
// Codes of the typed getters. On 1, 2 and 7 the output is untouched; on 3 and
// 5 it may have been partly written.
enum tvXmlResult : int32_t
{
    TV_XML_SUCCESS = 0,
    TV_XML_NO_ATTRIBUTE = 1,
    TV_XML_NO_TEXT = 2,
    TV_XML_NOT_ALLOWED = 3,     // not among the allowed names / table entries
    TV_XML_NOT_CONVERTIBLE = 5, // the text does not convert to the type
    TV_XML_BAD_ARGUMENT = 7,    // null name, null or too small buffer
};

// Node kinds; kind 2 is reserved: it has a test and a cast, nothing makes it.
enum tvXmlNodeKind : int32_t
{
    TV_XML_KIND_NODE = 0,
    TV_XML_KIND_ELEMENT = 1,
    TV_XML_KIND_RESERVED = 2,
    TV_XML_KIND_DOCUMENT = 3,
};

// How an element takes the content of its inheritSource.
enum tvXmlInheritMode : int32_t
{
    TV_XML_INHERIT = 0, // inheritFrom
    TV_XML_MERGE = 1,   // mergeFrom
};

// A variable defined on a node. Both texts are cut to 511 characters.
struct tvXmlNodeVariable
{
    static constexpr uint32_t c_size = 512;
    char m_name[c_size];
    char m_value[c_size];
};

class tvXmlElement;
class tvXmlDocument;

// A value text: an element's text or, as tvXmlAttribute, an attribute value.
// The getters convert the text as stored; the setters replace it.
class tvXmlValue
{
public:
    // Tree objects live on the tagged heap.
    static void* operator new(size_t size);
    static void operator delete(void* block);

    tvXmlValue() = default;
    explicit tvXmlValue(const char* value) : m_value(value) {}
    tvXmlValue(const tvXmlValue&) = delete;
    tvXmlValue& operator=(const tvXmlValue&) = delete;
    virtual ~tvXmlValue() = default;

    // The stored text; c_str() may be null for an empty value.
    const tvString& getString() const { return m_value; }
    const char* c_str() const { return m_value.c_str(); }
    tvXmlValue* getPrevious() const { return m_previous; }
    tvXmlValue* getNext() const { return m_next; }

    // Getters: a tvXmlResult code.
    int32_t getValue(tvString& out) const;
    int32_t getValue(tvFileName& out) const;
    // 7 when buffer is null or size cannot hold the text and its terminator.
    int32_t getValue(char* buffer, uint32_t size) const;
    int32_t getValue(bool& out) const;
    int32_t getValue(int32_t& out) const;
    // Negative texts give 5; the full unsigned range is accepted.
    int32_t getValue(uint32_t& out) const;
    int32_t getValue(int64_t& out) const;
    int32_t getValue(uint64_t& out) const;
    int32_t getValue(float& out) const;
    // Vector3, Vector4 and Matrix4 (sixteen floats, column after column).
    int32_t getValue(float (&out)[3]) const;
    int32_t getValue(float (&out)[4]) const;
    int32_t getValue(float (&out)[16]) const;
    // Whole-number vectors: parsed as floats, truncated toward zero; the
    // three-component form sets w (out[3]) to 0.
    int32_t getIntVector3(int32_t (&out)[4]) const;
    int32_t getIntVector4(int32_t (&out)[4]) const;
    // Index of the text among names[0..count); blanks are removed first, and
    // when that finds nothing the text as stored is tried. 3 when none match.
    int32_t getIndex(const char* const* names, int32_t count, int32_t& index) const;
    // Enumeration value by name (blanks removed, then as stored); 3 when the
    // table has no such name (out then holds the table's fallback value).
    int32_t getEnum(const tvEnumDesc<int32_t>* table, int32_t& out) const;
    int32_t getEnum(const tvEnumDesc<uint32_t>* table, uint32_t& out) const;
    int32_t getEnum(const tvEnumDesc<uint64_t>* table, uint64_t& out) const;
    // Flag set from "A | B" names; 3 when a name is unknown.
    int32_t getFlags(const tvEnumDesc<int32_t>* table, int32_t& out) const;
    int32_t getFlags(const tvEnumDesc<uint32_t>* table, uint32_t& out) const;
    int32_t getFlags(const tvEnumDesc<uint64_t>* table, uint64_t& out) const;

    // Setters: replace the text.
    void setValue(const tvString& value) { m_value = value; }
    void setValue(const char* value) { m_value = value; }
    void setValue(bool value);
    void setValue(int32_t value);
    // Written unsigned ("%u"), so the getter reads it back.
    void setValue(uint32_t value);
    void setValue(int64_t value);
    // Written unsigned, so the getter reads it back.
    void setValue(uint64_t value);
    void setValue(float value);
    void setValue(const float (&value)[3]);
    void setValue(const float (&value)[4]);
    void setValue(const float (&value)[16]);
    // Written as the float forms ("%f; %f; %f" and four).
    void setIntVector3(const int32_t (&value)[4]);
    void setIntVector4(const int32_t (&value)[4]);
    // texts[index]; false (unchanged) when index is not in [0, count).
    bool setIndex(const char* const* texts, int32_t count, int32_t index);
    void setEnum(const tvEnumDesc<int32_t>* table, int32_t value);
    void setEnum(const tvEnumDesc<uint32_t>* table, uint32_t value);
    void setEnum(const tvEnumDesc<uint64_t>* table, uint64_t value);
    void setFlags(const tvEnumDesc<int32_t>* table, int32_t value);
    void setFlags(const tvEnumDesc<uint32_t>* table, uint32_t value);
    void setFlags(const tvEnumDesc<uint64_t>* table, uint64_t value);

private:
    friend class tvXmlElement;

    tvString m_value;
    tvXmlValue* m_previous = nullptr;
    tvXmlValue* m_next = nullptr;
};

// An attribute: a named value.
class tvXmlAttribute : public tvXmlValue
{
public:
    tvXmlAttribute(const char* name, const char* value) : tvXmlValue(value), m_name(name) {}

    const tvString& getName() const { return m_name; }
    const char* getNameText() const { return m_name.c_str(); }
    tvXmlAttribute* getNextAttribute() const { return static_cast<tvXmlAttribute*>(getNext()); }

private:
    tvString m_name;
};

// The base of every tree node. Children are owned and kept in document order.
// Child names compare ignoring ASCII case unless said otherwise.
class tvXmlNode
{
public:
    // Tree objects live on the tagged heap.
    static void* operator new(size_t size);
    static void operator delete(void* block);

    explicit tvXmlNode(const char* name = nullptr) : m_name(name) {}
    tvXmlNode(const tvXmlNode&) = delete;
    tvXmlNode& operator=(const tvXmlNode&) = delete;
    // Deletes every child, then the node's own data.
    virtual ~tvXmlNode();

    // Deep copy: createEmpty, copyInto, then a clone of every child. The
    // copy's inheritSource still points into the source tree.
    virtual tvXmlNode* clone() const;
    // Variable substitution of an element's attributes; false when a variable
    // is undefined. True for other kinds.
    virtual bool resolve();
    // A new empty node of the same kind (same name, same file name).
    virtual tvXmlNode* createEmpty() const;
    // Copies name, sourceFile, sourceLine, inheritSource, inheritMode and the
    // variables (not comparedAttribute, not the children) into target;
    // elements add attributes and texts, documents the file list.
    virtual void copyInto(tvXmlNode* target) const;

    const tvString& getName() const { return m_name; }
    const char* getNameText() const { return m_name.c_str(); }
    void setName(const char* name) { m_name = name; }
    int32_t getKind() const { return m_kind; }
    tvXmlNode* getParent() const { return m_parent; }
    tvXmlNode* getFirstChild() const { return m_firstChild; }
    tvXmlNode* getLastChild() const { return m_lastChild; }
    int32_t getChildCount() const { return m_childCount; }
    tvXmlNode* getPreviousSibling() const { return m_previousSibling; }
    tvXmlNode* getNextSibling() const { return m_nextSibling; }

    // The topmost ancestor (this node when it has no parent).
    tvXmlNode* root();
    // Takes ownership of child and links it last; false for null.
    bool appendChild(tvXmlNode* child);
    // Takes ownership of child and links it before before (last when before
    // is null); false for a null child or a before that is not a child.
    bool insertChildBefore(tvXmlNode* child, tvXmlNode* before);
    // Unlinks child without deleting it: the caller owns it then. False when
    // it is not a child of this node.
    bool removeChild(tvXmlNode* child);

    // First child named name; with a path ("a/b", components cut to 255
    // characters) the path is walked first. Null for a null name, an empty
    // path or a missing component.
    tvXmlNode* findChild(const char* name, const char* path = nullptr) const;
    // findChild's result when it is an element, else null.
    tvXmlElement* findChildElement(const char* name, const char* path = nullptr) const;
    tvXmlElement* firstChildElement() const;
    tvXmlElement* nextSiblingElement() const;
    // Next sibling whose name matches (a null name matches unnamed siblings).
    tvXmlNode* nextSibling(const char* name) const;
    // nextSibling(name) when it is an element, else null.
    tvXmlElement* nextSiblingElement(const char* name) const;
    // Children named name; 0 for null.
    int32_t countChildren(const char* name) const;
    tvXmlNode* findChildOfKind(int32_t kind) const;

    bool isElement() const { return m_kind == TV_XML_KIND_ELEMENT; }
    bool isDocument() const { return m_kind == TV_XML_KIND_DOCUMENT; }
    bool isReserved() const { return m_kind == TV_XML_KIND_RESERVED; }
    // Null for another kind.
    tvXmlElement* asElement();
    const tvXmlElement* asElement() const;
    tvXmlDocument* asDocument();
    const tvXmlDocument* asDocument() const;
    tvXmlNode* asReserved() { return isReserved() ? this : nullptr; }

    // source is not owned and must outlive this node (mode: tvXmlInheritMode).
    void setInheritSource(tvXmlNode* source, int32_t mode)
    {
        m_inheritSource = source;
        m_inheritMode = mode;
    }
    tvXmlNode* getInheritSource() const { return m_inheritSource; }
    int32_t getInheritMode() const { return m_inheritMode; }
    void setComparedAttribute(const char* name) { m_comparedAttribute = name; }
    const tvString& getComparedAttribute() const { return m_comparedAttribute; }
    void setSourceFile(const char* file) { m_sourceFile = file; }
    const tvString& getSourceFile() const { return m_sourceFile; }
    void setSourceLine(int32_t line) { m_sourceLine = line; }
    int32_t getSourceLine() const { return m_sourceLine; }

    // Appends a variable; both texts are cut to 511 characters (null: empty).
    void addVariable(const char* name, const char* value);
    // The parent's variables first, then the inheritSource's, then this
    // node's own (names case-sensitive); null when none is found.
    const tvXmlNodeVariable* findVariable(const char* name) const;
    const tvVector<tvXmlNodeVariable>& getVariables() const { return m_variables; }

protected:
    tvXmlNode(const char* name, int32_t kind) : m_name(name), m_kind(kind) {}
    // Deletes the children (derived destructors call it first where order
    // matters; a second call does nothing).
    void deleteChildren();

private:
    tvString m_name;
    tvXmlNode* m_parent = nullptr;
    int32_t m_kind = TV_XML_KIND_NODE;
    tvXmlNode* m_firstChild = nullptr;
    tvXmlNode* m_lastChild = nullptr;
    int32_t m_childCount = 0;
    tvXmlNode* m_previousSibling = nullptr;
    tvXmlNode* m_nextSibling = nullptr;
    tvXmlNode* m_inheritSource = nullptr;
    int32_t m_inheritMode = TV_XML_INHERIT;
    tvString m_comparedAttribute;
    tvString m_sourceFile;
    int32_t m_sourceLine = 0;
    tvVector<tvXmlNodeVariable> m_variables;
};

// An element: a node with attributes (in order of addition) and text values.
class tvXmlElement : public tvXmlNode
{
public:
    explicit tvXmlElement(const char* name) : tvXmlNode(name, TV_XML_KIND_ELEMENT) {}
    // Deletes the children, then the attributes, then the texts.
    ~tvXmlElement() override;

    bool resolve() override;
    tvXmlNode* createEmpty() const override;
    void copyInto(tvXmlNode* target) const override;

    // False for a null name or when an attribute of that name (ignoring case)
    // exists already; the first value is kept then.
    bool addAttribute(const char* name, const char* value);
    // First attribute named name ignoring case; null for a null name.
    tvXmlAttribute* findAttribute(const char* name) const;
    tvXmlAttribute* firstAttribute() const { return m_firstAttribute; }
    tvXmlAttribute* lastAttribute() const { return m_lastAttribute; }
    // Unlinks and deletes the attribute; false for a null or absent name.
    bool removeAttribute(const char* name);

    // A second text is appended to the first value after a "\n". False for null.
    bool addText(const char* text);
    // Null removes the first text value, else the value equal to text; false
    // when there is none.
    bool removeText(const char* text);
    tvXmlValue* firstText() const { return m_firstText; }
    // The text value after the first one, or null.
    tvXmlValue* secondText() const { return m_firstText != nullptr ? m_firstText->m_next : nullptr; }

    // The first child element with sourceChild's name (case-sensitive) whose
    // attribute attributeName has exactly sourceChild's value; null when
    // sourceChild has no such attribute.
    tvXmlElement* findChildByComparedAttribute(const tvXmlElement* sourceChild, const char* attributeName) const;

    // Typed getters of an attribute's value: a tvXmlResult code (1 no such
    // attribute, 7 null name); the arguments are those of tvXmlValue's
    // getValue, getIndex, getEnum, getFlags, getIntVector3 / 4.
    template <typename... Args>
    int32_t getAttribute(const char* name, Args&&... args) const
    {
        const tvXmlValue* value = nullptr;
        const int32_t code = attributeFor(name, value);
        return code != TV_XML_SUCCESS ? code : value->getValue(std::forward<Args>(args)...);
    }
    template <typename... Args>
    int32_t getAttributeIndex(const char* name, Args&&... args) const
    {
        const tvXmlValue* value = nullptr;
        const int32_t code = attributeFor(name, value);
        return code != TV_XML_SUCCESS ? code : value->getIndex(std::forward<Args>(args)...);
    }
    template <typename... Args>
    int32_t getAttributeEnum(const char* name, Args&&... args) const
    {
        const tvXmlValue* value = nullptr;
        const int32_t code = attributeFor(name, value);
        return code != TV_XML_SUCCESS ? code : value->getEnum(std::forward<Args>(args)...);
    }
    template <typename... Args>
    int32_t getAttributeFlags(const char* name, Args&&... args) const
    {
        const tvXmlValue* value = nullptr;
        const int32_t code = attributeFor(name, value);
        return code != TV_XML_SUCCESS ? code : value->getFlags(std::forward<Args>(args)...);
    }
    int32_t getAttributeIntVector3(const char* name, int32_t (&out)[4]) const
    {
        const tvXmlValue* value = nullptr;
        const int32_t code = attributeFor(name, value);
        return code != TV_XML_SUCCESS ? code : value->getIntVector3(out);
    }
    int32_t getAttributeIntVector4(const char* name, int32_t (&out)[4]) const
    {
        const tvXmlValue* value = nullptr;
        const int32_t code = attributeFor(name, value);
        return code != TV_XML_SUCCESS ? code : value->getIntVector4(out);
    }

    // The same on the first text value (2 when the element has none).
    template <typename... Args>
    int32_t getText(Args&&... args) const
    {
        return m_firstText == nullptr ? int32_t(TV_XML_NO_TEXT) : m_firstText->getValue(std::forward<Args>(args)...);
    }
    template <typename... Args>
    int32_t getTextIndex(Args&&... args) const
    {
        return m_firstText == nullptr ? int32_t(TV_XML_NO_TEXT) : m_firstText->getIndex(std::forward<Args>(args)...);
    }
    template <typename... Args>
    int32_t getTextEnum(Args&&... args) const
    {
        return m_firstText == nullptr ? int32_t(TV_XML_NO_TEXT) : m_firstText->getEnum(std::forward<Args>(args)...);
    }
    template <typename... Args>
    int32_t getTextFlags(Args&&... args) const
    {
        return m_firstText == nullptr ? int32_t(TV_XML_NO_TEXT) : m_firstText->getFlags(std::forward<Args>(args)...);
    }

    // Sets the attribute's value through tvXmlValue::setValue, adding the
    // attribute when missing; false for a null name.
    template <typename... Args>
    bool setAttribute(const char* name, Args&&... args)
    {
        tvXmlAttribute* attribute = findOrAddAttribute(name);
        if (attribute == nullptr)
            return false;
        attribute->setValue(std::forward<Args>(args)...);
        return true;
    }

private:
    // 7 for a null name, 1 when absent, else 0 with value set.
    int32_t attributeFor(const char* name, const tvXmlValue*& value) const;
    tvXmlAttribute* findOrAddAttribute(const char* name);
    // Unlinks value from a list given by its first and last links.
    static void s_unlink(tvXmlValue* value, tvXmlValue*& first, tvXmlValue*& last);

    tvXmlAttribute* m_firstAttribute = nullptr;
    tvXmlAttribute* m_lastAttribute = nullptr;
    tvXmlValue* m_firstText = nullptr;
    tvXmlValue* m_lastText = nullptr;
};

// A document: its children are the top-level elements of the file(s) read
// into it. Its name is the text of its file name.
class tvXmlDocument : public tvXmlNode
{
public:
    explicit tvXmlDocument(const tvFileName& fileName);
    // Deletes the children, then the inherited documents it owns.
    ~tvXmlDocument() override;

    tvXmlNode* createEmpty() const override;
    // A copy refers to the source's inherited documents without owning them:
    // the source must outlive the copy.
    void copyInto(tvXmlNode* target) const override;

    const tvFileName& getFileName() const { return m_fileName; }

    // The topmost ancestor of node when it is a document, else null.
    static tvXmlDocument* s_rootDocument(tvXmlNode* node);
    static tvXmlDocument* rootDocument(tvXmlNode* node) { return s_rootDocument(node); }

    // On the root document of this node: appends fileName unless it is
    // listed already. False when the root is not a document.
    bool addFile(const tvFileName& fileName);
    bool hasFile(const tvFileName& fileName);
    const tvVector<tvFileName>& getFiles() const { return m_files; }

    // Takes ownership of a document read for an inheritFrom element; false
    // for null.
    bool addInheritedDocument(tvXmlDocument* document);
    const tvVector<tvXmlDocument*>& getInheritedDocuments() const { return m_inheritedDocuments; }
    // False for a document that a copy only refers to (see copyInto).
    bool ownsInheritedDocument(const tvXmlDocument* document) const;

private:
    tvFileName m_fileName;
    tvVector<tvXmlDocument*> m_inheritedDocuments;
    tvVector<tvFileName> m_files;
    // The entries of m_inheritedDocuments that copyInto brought in: not owned.
    tvVector<tvXmlDocument*> m_borrowedDocuments;
};

} // namespace CommonCore
