// wcoSpreadsheetElement.h
// The elements and attributes of XML Spreadsheet 2003 documents as the
// spreadsheet writer puts them out: one small class per element, each with
// its optional attributes in output order; only attributes that were set are
// written. Elements are made on the stack for one write and cannot be copied
// (their attributes point back at them). Every class exists for 8-bit text
// (wcoSsStyle, ...) and for UTF-16 text (wcoSsStyleW, ...).
#pragma once

#include "common/commoncore/tvString.h"
#include "common/commoncore/tvUniString.h"

#include <cstdint>

namespace Tarvel
{
// An attribute's value starts zero-initialised, so an unset data type reads back from get() as
// Number. The element's mask, not the value, tells an unset attribute from one set to 0.
enum wcoSsDataType : int32_t
{
    WCO_SS_NUMBER = 0,
    WCO_SS_DATE_TIME = 1,
    WCO_SS_BOOLEAN = 2,
    WCO_SS_STRING = 3,
    WCO_SS_ERROR = 4,
};

// Zero is a real value here, not a marker for "unset": calling set with Automatic marks the
// attribute set like any other alignment, so it counts for output.
enum wcoSsHorizontal : int32_t
{
    WCO_SS_HORIZONTAL_AUTOMATIC = 0,
    WCO_SS_HORIZONTAL_LEFT = 1,
    WCO_SS_HORIZONTAL_CENTER = 2,
    WCO_SS_HORIZONTAL_RIGHT = 3,
    WCO_SS_HORIZONTAL_FILL = 4,
    WCO_SS_HORIZONTAL_JUSTIFY = 5,
    WCO_SS_HORIZONTAL_CENTER_ACROSS_SELECTION = 6,
    WCO_SS_HORIZONTAL_DISTRIBUTED = 7,
    WCO_SS_HORIZONTAL_JUSTIFY_DISTRIBUTED = 8,
};

enum wcoSsVertical : int32_t
{
    WCO_SS_VERTICAL_AUTOMATIC = 0,
    WCO_SS_VERTICAL_TOP = 1,
    WCO_SS_VERTICAL_BOTTOM = 2,
    WCO_SS_VERTICAL_CENTER = 3,
    WCO_SS_VERTICAL_JUSTIFY = 4,
    WCO_SS_VERTICAL_DISTRIBUTED = 5,
    WCO_SS_VERTICAL_JUSTIFY_DISTRIBUTED = 6,
};

enum wcoSsPattern : int32_t
{
    WCO_SS_PATTERN_NONE = 0,
    WCO_SS_PATTERN_SOLID = 1,
};

// The names the format uses for the values; "" for a value outside the list.
const char* wcoSsDataTypeName(wcoSsDataType value);
// These functions are passed as template arguments to wcoSsFormatEnum, which reads the result up
// to its terminator without a null check. They must therefore return a terminated text for every
// input.
const char* wcoSsHorizontalName(wcoSsHorizontal value);
const char* wcoSsVerticalName(wcoSsVertical value);
const char* wcoSsPatternName(wcoSsPattern value);

// The stored text type of each character type.
template <typename TChar>
struct wcoSsChar;
// The primary template has no definition, so using an element family with a character type other
// than the two specialised here fails to compile.
template <>
struct wcoSsChar<char>
{
    using String = CommonCore::tvString;
};
template <>
struct wcoSsChar<char16_t>
{
    using String = CommonCore::tvUniString;
};

// An attribute value as text: numbers, flags and enumeration names are put
// in m_ascii; stored texts are passed as m_text (the writer escapes them).
template <typename TChar>
struct wcoSsValueText
{
    // Room for the longest "%f" of a double (309 digits, sign, decimals).
    static constexpr uint32_t c_asciiSize = 512;

    // Zero-filled, so it reads as an empty text until a formatter writes to it. The longest real
    // takes 309 digits, a sign, a point and six decimals, 317 characters plus the terminator,
    // which fits in 512.
    char m_ascii[c_asciiSize] = {};
    // When not null, the value's text instead of m_ascii.
    const TChar* m_text = nullptr;
};

// Declared ahead because the two classes refer to each other: the element keeps pointers to its
// attributes, and each attribute keeps a reference to its element.
template <typename TChar>
class wcoSsAttributeBase;

// Holds the list of attributes without owning them: they are data members of the derived element
// classes. Those members are constructed after this base and destroyed before it, so they can
// register in their constructors, but this class's destructor must not touch the pointers.
template <typename TChar>
class wcoSsElementT
{
public:
    // More than any element of the format has (Table and Cell have 9).
    static constexpr uint32_t c_maxAttributes = 16;

    // Keeps the pointer and not a copy, so the name has to outlive the element; the derived
    // classes pass string literals.
    explicit wcoSsElementT(const char* name) : m_name(name) {}
    virtual ~wcoSsElementT() = default;
    // A member-wise copy would hold pointers to the source's attributes, while the copied
    // attributes would still refer to the source as their owner. Both classes therefore forbid
    // copying.
    wcoSsElementT(const wcoSsElementT&) = delete;
    wcoSsElementT& operator=(const wcoSsElementT&) = delete;

    // The qualified element name, a constant text.
    const char* getName() const { return m_name; }
    // One bit per attribute, set once the attribute was given a value.
    uint32_t getMask() const { return m_mask; }
    uint32_t getAttributeCount() const { return m_count; }
    // In output order; null past the count.
    const wcoSsAttributeBase<TChar>* getAttribute(uint32_t index) const
    {
        // The array has room for more entries than are in use, so the check is against the number
        // attached and not against the array size.
        return index < m_count ? m_attributes[index] : nullptr;
    }

private:
    // Gives the attribute base access to attach and to m_mask. Derived elements and outside code
    // can read the mask but not change it.
    friend class wcoSsAttributeBase<TChar>;

    // Called by each attribute's constructor, so the declaration order of the
    // members is the output order. Returns the attribute's bit.
    uint32_t attach(wcoSsAttributeBase<TChar>* attribute)
    {
        // An attribute refused here gets bit 0: its markSet changes nothing, isSet stays false and
        // getAttribute never returns it. Raise c_maxAttributes before an element outgrows it, but
        // not beyond 32, the number of bits in m_mask.
        if (m_count >= c_maxAttributes)
            return 0;
        m_attributes[m_count] = attribute;
        // The shift uses the count before the increment, so the bit number equals the attribute's
        // index. For Style, ID gets 1, Name gets 2 and Parent gets 4, and the count ends at 3.
        return 1u << m_count++;
    }

    const char* m_name;
    // This and the two fields below must have their initial values before the first attribute
    // attaches; being base class members, they do.
    uint32_t m_mask = 0;
    wcoSsAttributeBase<TChar>* m_attributes[c_maxAttributes] = {};
    uint32_t m_count = 0;
};

template <typename TChar>
class wcoSsAttributeBase
{
public:
    // Registers while the attribute is still under construction. That works because attach just
    // stores the pointer; calling a virtual method such as toText from there would fail, as the
    // derived part does not exist yet.
    wcoSsAttributeBase(wcoSsElementT<TChar>& owner, const char* name)
        : m_owner(owner), m_bit(owner.attach(this)), m_name(name)
    {
    }
    virtual ~wcoSsAttributeBase() = default;
    wcoSsAttributeBase(const wcoSsAttributeBase&) = delete;
    wcoSsAttributeBase& operator=(const wcoSsAttributeBase&) = delete;

    // Tests this attribute's bit in the shared mask of its owner; the attribute keeps no flag of
    // its own.
    bool isSet() const { return m_bit != 0 && (m_owner.m_mask & m_bit) != 0; }
    // The qualified name, for example "ss:StyleID".
    const char* getName() const { return m_name; }
    // The value's text, unescaped.
    virtual void toText(wcoSsValueText<TChar>& out) const = 0;

protected:
    // Bits are only ever added, so an attribute once set stays set for the life of its element. To
    // write an element without it, make a new element.
    void markSet() { m_owner.m_mask |= m_bit; }

private:
    // A reference, so an attribute stays bound to one element for life and must not outlive it.
    wcoSsElementT<TChar>& m_owner;
    uint32_t m_bit;
    const char* m_name;
};

// Joins a stored value with a formatting policy. TFormat needs a static s_format taking the value
// and the output text, and it is chosen at compile time, so a new attribute kind needs just a
// policy and an alias.
template <typename TChar, typename TValue, typename TFormat>
class wcoSsAttribute : public wcoSsAttributeBase<TChar>
{
public:
    using wcoSsAttributeBase<TChar>::wcoSsAttributeBase;

    // Marks the attribute set whatever the value is, so false, 0 or an empty text counts as given.
    // A second call replaces the value and leaves the bit as it was.
    void set(const TValue& value)
    {
        m_value = value;
        this->markSet();
    }
    // Returns the initial value when nothing was set, so check isSet where the difference matters.
    const TValue& get() const { return m_value; }
    // Formats the value even when the attribute is unset; the caller has to check isSet or the
    // mask before writing it.
    void toText(wcoSsValueText<TChar>& out) const override { TFormat::s_format(m_value, out); }

private:
    TValue m_value{};
};

// The conversions of each attribute kind.
struct wcoSsFormatText
{
    // Passes a pointer into the attribute's own string instead of copying it, so long texts are
    // not cut to the size of m_ascii. Use the result before the attribute is changed or destroyed.
    template <typename TString, typename TChar>
    static void s_format(const TString& value, wcoSsValueText<TChar>& out)
    {
        // A null m_text means "use m_ascii", so a string without a buffer is replaced by this
        // empty text to keep the result a text. It is static because the pointer is used after the
        // function returns.
        static const TChar s_empty[1] = {0};
        out.m_text = value.c_str() != nullptr ? value.c_str() : s_empty;
    }
};
struct wcoSsFormatUnsigned
{
    // Works on plain char and does not depend on TChar, so one definition outside the header
    // serves both text families. The real and flag formatters are split the same way.
    static void s_formatAscii(uint32_t value, char* out, uint32_t size);
    template <typename TChar>
    static void s_format(uint32_t value, wcoSsValueText<TChar>& out)
    {
        // Fills m_ascii and leaves m_text alone. Since a non-null m_text takes precedence, pass a
        // fresh wcoSsValueText for each attribute instead of reusing one that held a text.
        s_formatAscii(value, out.m_ascii, wcoSsValueText<TChar>::c_asciiSize);
    }
};
struct wcoSsFormatReal
{
    static void s_formatAscii(double value, char* out, uint32_t size);
    template <typename TChar>
    static void s_format(double value, wcoSsValueText<TChar>& out)
    {
        s_formatAscii(value, out.m_ascii, wcoSsValueText<TChar>::c_asciiSize);
    }
};
struct wcoSsFormatFlag
{
    static void s_formatAscii(bool value, char* out, uint32_t size);
    template <typename TChar>
    static void s_format(bool value, wcoSsValueText<TChar>& out)
    {
        s_formatAscii(value, out.m_ascii, wcoSsValueText<TChar>::c_asciiSize);
    }
};
// The name function is part of the type, so each enumeration gets its own formatter and a function
// for a different enumeration does not compile.
template <typename TEnum, const char* (*TName)(TEnum)>
struct wcoSsFormatEnum
{
    template <typename TChar>
    static void s_format(TEnum value, wcoSsValueText<TChar>& out)
    {
        const char* name = TName(value);
        uint32_t i = 0;
        // The condition i + 1 < 512 stops the copy after 511 characters at most, which leaves the
        // last place for the terminator. An empty name copies nothing and gives an empty value.
        for (; name[i] != 0 && i + 1 < wcoSsValueText<TChar>::c_asciiSize; ++i)
            out.m_ascii[i] = name[i];
        out.m_ascii[i] = 0;
    }
};

// The attribute kinds. Style references (ss:StyleID, ss:Parent) and style
// identifiers (ss:ID) are texts as well.
template <typename TChar>
using wcoSsText = wcoSsAttribute<TChar, typename wcoSsChar<TChar>::String, wcoSsFormatText>;
// This alias and the next name the same type as wcoSsText, so they document intent but the
// compiler does not tell them apart. Nothing here checks that a referenced style exists.
template <typename TChar>
using wcoSsStyleRef = wcoSsText<TChar>;
template <typename TChar>
using wcoSsStyleId = wcoSsText<TChar>;
template <typename TChar>
using wcoSsUnsigned = wcoSsAttribute<TChar, uint32_t, wcoSsFormatUnsigned>;
template <typename TChar>
using wcoSsReal = wcoSsAttribute<TChar, double, wcoSsFormatReal>;
template <typename TChar>
using wcoSsFlag = wcoSsAttribute<TChar, bool, wcoSsFormatFlag>;
template <typename TChar>
using wcoSsDataTypeAttribute = wcoSsAttribute<TChar, wcoSsDataType, wcoSsFormatEnum<wcoSsDataType, wcoSsDataTypeName>>;
template <typename TChar>
using wcoSsHorizontalAttribute =
    wcoSsAttribute<TChar, wcoSsHorizontal, wcoSsFormatEnum<wcoSsHorizontal, wcoSsHorizontalName>>;
template <typename TChar>
using wcoSsVerticalAttribute = wcoSsAttribute<TChar, wcoSsVertical, wcoSsFormatEnum<wcoSsVertical, wcoSsVerticalName>>;
template <typename TChar>
using wcoSsPatternAttribute = wcoSsAttribute<TChar, wcoSsPattern, wcoSsFormatEnum<wcoSsPattern, wcoSsPatternName>>;

// ---- The elements ---------------------------------------------------------

// Elements without attributes.
template <typename TChar>
class wcoSsPlainElementT : public wcoSsElementT<TChar>
{
public:
    explicit wcoSsPlainElementT(const char* name) : wcoSsElementT<TChar>(name) {}
};

template <typename TChar>
class wcoSsStylesT : public wcoSsPlainElementT<TChar>
{
public:
    wcoSsStylesT() : wcoSsPlainElementT<TChar>("Styles") {}
};

template <typename TChar>
class wcoSsStyleT : public wcoSsElementT<TChar>
{
public:
    // The constructor taking an id delegates to this one, so all attributes are attached and
    // initialised before m_id.set runs. The other elements with a value constructor follow the
    // same pattern.
    wcoSsStyleT() : wcoSsElementT<TChar>("Style") {}
    // Sets ss:ID.
    explicit wcoSsStyleT(const TChar* id) : wcoSsStyleT() { m_id.set(id); }

    // With an ID and a parent but no name, the mask is 1 | 4 = 5, and a writer going through the
    // attributes in order skips ss:Name.
    wcoSsStyleId<TChar> m_id{*this, "ss:ID"};
    wcoSsText<TChar> m_name{*this, "ss:Name"};
    wcoSsStyleRef<TChar> m_parent{*this, "ss:Parent"};
};

template <typename TChar>
class wcoSsAlignmentT : public wcoSsElementT<TChar>
{
public:
    wcoSsAlignmentT() : wcoSsElementT<TChar>("Alignment") {}

    // As in the other elements, members are sorted by qualified name, prefix included. Moving one
    // changes both the output order and the mask bits.
    wcoSsHorizontalAttribute<TChar> m_horizontal{*this, "ss:Horizontal"};
    wcoSsReal<TChar> m_rotate{*this, "ss:Rotate"};
    wcoSsFlag<TChar> m_shrinkToFit{*this, "ss:ShrinkToFit"};
    wcoSsVerticalAttribute<TChar> m_vertical{*this, "ss:Vertical"};
    wcoSsFlag<TChar> m_verticalText{*this, "ss:VerticalText"};
    wcoSsFlag<TChar> m_wrapText{*this, "ss:WrapText"};
};

template <typename TChar>
class wcoSsFontT : public wcoSsElementT<TChar>
{
public:
    wcoSsFontT() : wcoSsElementT<TChar>("Font") {}

    // A flag has three states in effect: unset, set to true and set to false. Setting false
    // explicitly differs from leaving the flag out.
    wcoSsFlag<TChar> m_bold{*this, "ss:Bold"};
    wcoSsText<TChar> m_color{*this, "ss:Color"};
    wcoSsText<TChar> m_fontName{*this, "ss:FontName"};
    wcoSsFlag<TChar> m_italic{*this, "ss:Italic"};
    wcoSsFlag<TChar> m_outline{*this, "ss:Outline"};
    wcoSsFlag<TChar> m_shadow{*this, "ss:Shadow"};
    wcoSsReal<TChar> m_size{*this, "ss:Size"};
    wcoSsFlag<TChar> m_strikeThrough{*this, "ss:StrikeThrough"};
};

template <typename TChar>
class wcoSsInteriorT : public wcoSsElementT<TChar>
{
public:
    wcoSsInteriorT() : wcoSsElementT<TChar>("Interior") {}

    wcoSsText<TChar> m_color{*this, "ss:Color"};
    // Independent of the colour: setting m_color does not set a pattern, so a caller that wants
    // both written has to set both.
    wcoSsPatternAttribute<TChar> m_pattern{*this, "ss:Pattern"};
};

template <typename TChar>
class wcoSsNumberFormatT : public wcoSsElementT<TChar>
{
public:
    wcoSsNumberFormatT() : wcoSsElementT<TChar>("NumberFormat") {}

    wcoSsText<TChar> m_format{*this, "ss:Format"};
};

template <typename TChar>
class wcoSsWorksheetT : public wcoSsElementT<TChar>
{
public:
    wcoSsWorksheetT() : wcoSsElementT<TChar>("Worksheet") {}
    // Sets ss:Name.
    explicit wcoSsWorksheetT(const TChar* name) : wcoSsWorksheetT() { m_name.set(name); }

    wcoSsText<TChar> m_name{*this, "ss:Name"};
    wcoSsFlag<TChar> m_protected{*this, "ss:Protected"};
    wcoSsFlag<TChar> m_rightToLeft{*this, "ss:RightToLeft"};
};

template <typename TChar>
class wcoSsTableT : public wcoSsElementT<TChar>
{
public:
    wcoSsTableT() : wcoSsElementT<TChar>("Table") {}

    wcoSsReal<TChar> m_defaultColumnWidth{*this, "ss:DefaultColumnWidth"};
    wcoSsReal<TChar> m_defaultRowHeight{*this, "ss:DefaultRowHeight"};
    // The expanded counts are plain values; nothing here derives them from the columns and rows
    // written, so the caller must keep them in step.
    wcoSsUnsigned<TChar> m_expandedColumnCount{*this, "ss:ExpandedColumnCount"};
    wcoSsUnsigned<TChar> m_expandedRowCount{*this, "ss:ExpandedRowCount"};
    wcoSsUnsigned<TChar> m_leftCell{*this, "ss:LeftCell"};
    wcoSsStyleRef<TChar> m_styleId{*this, "ss:StyleID"};
    wcoSsUnsigned<TChar> m_topCell{*this, "ss:TopCell"};
    // The prefix is part of the constant name. The document written has to declare the ss, x and c
    // prefixes that its elements and attributes use.
    wcoSsFlag<TChar> m_fullColumns{*this, "x:FullColumns"};
    wcoSsFlag<TChar> m_fullRows{*this, "x:FullRows"};
};

template <typename TChar>
class wcoSsColumnT : public wcoSsElementT<TChar>
{
public:
    wcoSsColumnT() : wcoSsElementT<TChar>("Column") {}

    wcoSsText<TChar> m_caption{*this, "c:Caption"};
    wcoSsFlag<TChar> m_autoFitWidth{*this, "ss:AutoFitWidth"};
    wcoSsFlag<TChar> m_hidden{*this, "ss:Hidden"};
    // Left unset, no index is written, which is not the same as setting 0.
    wcoSsUnsigned<TChar> m_index{*this, "ss:Index"};
    wcoSsUnsigned<TChar> m_span{*this, "ss:Span"};
    wcoSsStyleRef<TChar> m_styleId{*this, "ss:StyleID"};
    wcoSsReal<TChar> m_width{*this, "ss:Width"};
};

template <typename TChar>
class wcoSsRowT : public wcoSsElementT<TChar>
{
public:
    wcoSsRowT() : wcoSsElementT<TChar>("Row") {}

    wcoSsText<TChar> m_caption{*this, "c:Caption"};
    wcoSsFlag<TChar> m_autoFitHeight{*this, "ss:AutoFitHeight"};
    wcoSsReal<TChar> m_height{*this, "ss:Height"};
    wcoSsFlag<TChar> m_hidden{*this, "ss:Hidden"};
    wcoSsUnsigned<TChar> m_index{*this, "ss:Index"};
    wcoSsUnsigned<TChar> m_span{*this, "ss:Span"};
    wcoSsStyleRef<TChar> m_styleId{*this, "ss:StyleID"};
};

template <typename TChar>
class wcoSsCellT : public wcoSsElementT<TChar>
{
public:
    wcoSsCellT() : wcoSsElementT<TChar>("Cell") {}

    // The nine members take bits 0 to 8. A cell with just an index and a style has the mask 16 |
    // 128 = 144.
    wcoSsText<TChar> m_pasteFormula{*this, "c:PasteFormula"};
    wcoSsText<TChar> m_arrayRange{*this, "ss:ArrayRange"};
    wcoSsText<TChar> m_formula{*this, "ss:Formula"};
    wcoSsText<TChar> m_hRef{*this, "ss:HRef"};
    wcoSsUnsigned<TChar> m_index{*this, "ss:Index"};
    wcoSsUnsigned<TChar> m_mergeAcross{*this, "ss:MergeAcross"};
    wcoSsUnsigned<TChar> m_mergeDown{*this, "ss:MergeDown"};
    wcoSsStyleRef<TChar> m_styleId{*this, "ss:StyleID"};
    wcoSsText<TChar> m_hRefScreenTip{*this, "x:HRefScreenTip"};
};

template <typename TChar>
class wcoSsDataT : public wcoSsElementT<TChar>
{
public:
    // Leaves ss:Type unset, even though m_type.get() then returns Number. The class holds
    // attributes alone; the cell's content is not stored here.
    wcoSsDataT() : wcoSsElementT<TChar>("Data") {}
    // Sets ss:Type.
    explicit wcoSsDataT(wcoSsDataType type) : wcoSsDataT() { m_type.set(type); }

    wcoSsDataTypeAttribute<TChar> m_type{*this, "ss:Type"};
    wcoSsFlag<TChar> m_ticked{*this, "x:Ticked"};
};

template <typename TChar>
class wcoSsAutoFilterT : public wcoSsElementT<TChar>
{
public:
    // The x: prefix belongs to the element name here, unlike the unprefixed names above, which
    // fall under the document's default namespace.
    wcoSsAutoFilterT() : wcoSsElementT<TChar>("x:AutoFilter") {}
    // Sets x:Range.
    explicit wcoSsAutoFilterT(const TChar* range) : wcoSsAutoFilterT() { m_range.set(range); }

    wcoSsText<TChar> m_range{*this, "x:Range"};
};

// This class and the pane classes after it supply just a tag name; their mask stays 0. Any content
// between the tags must come from whoever writes the element.
template <typename TChar>
class wcoSsWorksheetOptionsT : public wcoSsPlainElementT<TChar>
{
public:
    wcoSsWorksheetOptionsT() : wcoSsPlainElementT<TChar>("x:WorksheetOptions") {}
};
template <typename TChar>
class wcoSsFreezePanesT : public wcoSsPlainElementT<TChar>
{
public:
    wcoSsFreezePanesT() : wcoSsPlainElementT<TChar>("x:FreezePanes") {}
};
template <typename TChar>
class wcoSsFrozenNoSplitT : public wcoSsPlainElementT<TChar>
{
public:
    wcoSsFrozenNoSplitT() : wcoSsPlainElementT<TChar>("x:FrozenNoSplit") {}
};
template <typename TChar>
class wcoSsSplitHorizontalT : public wcoSsPlainElementT<TChar>
{
public:
    wcoSsSplitHorizontalT() : wcoSsPlainElementT<TChar>("x:SplitHorizontal") {}
};
template <typename TChar>
class wcoSsTopRowBottomPaneT : public wcoSsPlainElementT<TChar>
{
public:
    wcoSsTopRowBottomPaneT() : wcoSsPlainElementT<TChar>("x:TopRowBottomPane") {}
};
template <typename TChar>
class wcoSsActivePaneT : public wcoSsPlainElementT<TChar>
{
public:
    wcoSsActivePaneT() : wcoSsPlainElementT<TChar>("x:ActivePane") {}
};

// The 8-bit and UTF-16 families.
#define WCO_SS_ELEMENT_NAMES(name)                                                                                     \
    using name = name##T<char>;                                                                                        \
    using name##W = name##T<char16_t>;
// Each line turns a template such as wcoSsStyleT into wcoSsStyle for char and wcoSsStyleW for
// char16_t. A new element's template name must end in T, and it needs its own line here.
WCO_SS_ELEMENT_NAMES(wcoSsElement)
WCO_SS_ELEMENT_NAMES(wcoSsStyles)
WCO_SS_ELEMENT_NAMES(wcoSsStyle)
WCO_SS_ELEMENT_NAMES(wcoSsAlignment)
WCO_SS_ELEMENT_NAMES(wcoSsFont)
WCO_SS_ELEMENT_NAMES(wcoSsInterior)
WCO_SS_ELEMENT_NAMES(wcoSsNumberFormat)
WCO_SS_ELEMENT_NAMES(wcoSsWorksheet)
WCO_SS_ELEMENT_NAMES(wcoSsTable)
WCO_SS_ELEMENT_NAMES(wcoSsColumn)
WCO_SS_ELEMENT_NAMES(wcoSsRow)
WCO_SS_ELEMENT_NAMES(wcoSsCell)
WCO_SS_ELEMENT_NAMES(wcoSsData)
WCO_SS_ELEMENT_NAMES(wcoSsAutoFilter)
WCO_SS_ELEMENT_NAMES(wcoSsWorksheetOptions)
WCO_SS_ELEMENT_NAMES(wcoSsFreezePanes)
WCO_SS_ELEMENT_NAMES(wcoSsFrozenNoSplit)
WCO_SS_ELEMENT_NAMES(wcoSsSplitHorizontal)
WCO_SS_ELEMENT_NAMES(wcoSsTopRowBottomPane)
WCO_SS_ELEMENT_NAMES(wcoSsActivePane)
#undef WCO_SS_ELEMENT_NAMES

} // namespace Tarvel
