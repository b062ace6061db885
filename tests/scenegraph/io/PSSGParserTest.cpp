/*
 * Tests the format-independent half of an attribute parser. Attributes are numbered by a registry,
 * and each kind that holds a value gets an aligned slot plus a flag telling whether the current
 * element supplied it. Exchange helpers then either copy from slots to variables or pass variables
 * to the writer, depending on the direction of the stream bound by open. A small subclass fills
 * slots by hand and records writes, so no file format is involved. Helpers for leaving elements
 * and for enum tables are covered as well.
 */
#include "scenegraph/io/PSSGParser.h"

#include "scenegraph/core/PSSGElement.h"
#include "scenegraph/io/PSSGMemoryStream.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

using namespace PSSG;

namespace
{
// A parser form of the tests' own: "reading" stores values straight into the
// slots, writing records every attribute.
class TestParser : public PParser
{
public:
    explicit TestParser(const PElementRegistry* registry) : PParser(registry) {}

    // One recorded write. It keeps a copy of the bytes, because the value pointer is good only
    // during the call.
    struct Written
    {
        int32_t index;
        int32_t kind;
        std::vector<unsigned char> bytes;
    };

    // Starts a new element: nothing present.
    void readElement() { clearPresence(); }
    // The index must be one that has a slot, as getSlot returns null for links and for numbers out
    // of range, and the value must fit the slot.
    void put(int32_t index, const void* value, size_t size)
    {
        std::memcpy(getSlot(index), value, size);
        // Without the flag the stored value would be ignored, because getAttribute goes by
        // presence.
        setPresent(index, true);
    }
    // The terminator is stored too, since readers get a pointer to the slot itself and treat it as
    // a C string.
    void putText(int32_t index, const char* text) { put(index, text, std::strlen(text) + 1); }
    void* slot(int32_t index) const { return getSlot(index); }

    PResult writeAttribute(int32_t index, int32_t kind, const void* value) override
    {
        Written written{index, kind, {}};
        if (kind == PE_ATTRIBUTE_KIND_STRING)
        {
            const char* text = static_cast<const char*>(value);
            written.bytes.assign(text, text + std::strlen(text) + 1);
        }
        else
        {
            const unsigned char* bytes = static_cast<const unsigned char*>(value);
            // Copies the size of the value, not of the slot: a FLOAT3 has 12 bytes in a 16-byte
            // slot, and copying 16 would read past an array of three floats.
            written.bytes.assign(bytes, bytes + getValueKindLayout(kind).m_valueSize);
        }
        // The write is recorded before the chosen result is returned, so even a write reported as
        // failed leaves a trace.
        m_written.push_back(written);
        return m_writeResult;
    }
    // The stubs from here on report success without doing anything, which is enough for tests that
    // look only at attributes.
    PResult writeLinkAttribute(int32_t, int32_t, const PLinkProxyBase*) override { return PE_RESULT_NO_ERROR; }
    PResult readData(const PDataTypeInfo*, void*, uint32_t) override { return PE_RESULT_NO_ERROR; }
    PResult readHeader() override { return PE_RESULT_NO_ERROR; }
    // Steps through m_elements (null stands for a data block); false after
    // the last.
    bool nextElement(bool) override
    {
        // At the end the current element stays as it was; only the return value tells that nothing
        // more follows.
        if (m_next >= m_elements.size())
            return false;
        setCurrentElement(m_elements[m_next++]);
        return true;
    }
    // The current argument is the element the test starts inside, and the list is what comes after
    // it. Going back to index 0 lets one parser serve several cases.
    void setElements(std::vector<const PElement*> elements, const PElement* current)
    {
        m_elements = std::move(elements);
        m_next = 0;
        setCurrentElement(current);
    }
    PResult writeHeader(int32_t) override { return PE_RESULT_NO_ERROR; }
    PResult writeFooter() override { return PE_RESULT_NO_ERROR; }
    PResult beginElement(const PElement*) override { return PE_RESULT_NO_ERROR; }
    PResult endEmptyElement() override { return PE_RESULT_NO_ERROR; }
    PResult endElement(const PElement*) override { return PE_RESULT_NO_ERROR; }
    PResult writeData(const PDataTypeInfo*, const void*, uint32_t) override { return PE_RESULT_NO_ERROR; }

    std::vector<Written> m_written;
    PResult m_writeResult = PE_RESULT_NO_ERROR;
    std::vector<const PElement*> m_elements;
    size_t m_next = 0;
};

// A small registry with one attribute of each kind, spread over two types so
// that indices continue across types.
struct PParserTest : public ::testing::Test
{
    // The registry fills these in through the pointers held by the definitions below. They stay 0,
    // which is no valid index, until the index table is built.
    int32_t intIndex = 0, textIndex = 0, floatIndex = 0, float2Index = 0, float3Index = 0, float4Index = 0,
            linkIndex = 0, int64Index = 0, boolIndex = 0;
    PAttributeDefinition firstAttributes[4] = {
        {"count", &intIndex, PE_ATTRIBUTE_KIND_INT},
        {"name", &textIndex, PE_ATTRIBUTE_KIND_STRING},
        {"scale", &floatIndex, PE_ATTRIBUTE_KIND_FLOAT},
        {"uv", &float2Index, PE_ATTRIBUTE_KIND_FLOAT2},
    };
    // A boolean has no kind of its own: "enabled" is declared as an int and goes through
    // exchangeBool.
    PAttributeDefinition secondAttributes[5] = {
        {"position", &float3Index, PE_ATTRIBUTE_KIND_FLOAT3}, {"colour", &float4Index, PE_ATTRIBUTE_KIND_FLOAT4},
        {"target", &linkIndex, PE_ATTRIBUTE_KIND_LINK},       {"stamp", &int64Index, PE_ATTRIBUTE_KIND_INT64},
        {"enabled", &boolIndex, PE_ATTRIBUTE_KIND_INT},
    };
    PElement first{"FIRST", nullptr, nullptr, firstAttributes, 4, 0};
    PElement second{"SECOND", nullptr, &first, secondAttributes, 5, 0};
    // Declared last and so destroyed first, while the elements registered in it still exist.
    PElementRegistry registry;

    void SetUp() override
    {
        // The order of registration decides the numbering: FIRST gets 1 to 4 and SECOND goes on
        // with 5 to 9. Building the index table comes last, when both types are known.
        registry.registerElement(first);
        registry.registerElement(second);
        ASSERT_EQ(registry.initialiseAttributeIndexTable(), PE_RESULT_NO_ERROR);
    }
};
} // namespace

TEST(PParserValueKinds, LayoutOfEveryKind)
{
    struct Case
    {
        int32_t kind;
        uint32_t value, size, alignment;
    };
    // Kind 2 differs most between value and slot: callers receive a pointer, while the slot has
    // room for 4096 bytes of text. Kind 5 pads 12 bytes to an aligned 16. Kind 7 has no storage
    // and gives zeros, as do numbers outside 1 to 8.
    const Case cases[] = {
        {1, 4, 4, 4},    {2, sizeof(const char*), 4096, 1},
        {3, 4, 4, 4},    {4, 8, 8, 8},
        {5, 12, 16, 16}, {6, 16, 16, 16},
        {7, 0, 0, 0},    {8, 8, 8, 8},
        {0, 0, 0, 0},    {9, 0, 0, 0},
        {-1, 0, 0, 0},
    };
    for (const Case& c : cases)
    {
        PValueKindLayout layout = getValueKindLayout(c.kind);
        EXPECT_EQ(layout.m_valueSize, c.value) << c.kind;
        EXPECT_EQ(layout.m_slotSize, c.size) << c.kind;
        EXPECT_EQ(layout.m_slotAlignment, c.alignment) << c.kind;
    }
}

TEST_F(PParserTest, SlotsCoverIndicesOneToCount)
{
    TestParser parser(&registry);
    // Indices run from 1 over both types in registration and array order.
    EXPECT_EQ(intIndex, 1);
    EXPECT_EQ(boolIndex, 9);
    ASSERT_EQ(parser.getAttributeCount(), 9);

    // Just below and just above the valid range 1 to 9. The link index lies inside the range but
    // has no slot either, so null does not by itself mean a bad index.
    EXPECT_EQ(parser.slot(0), nullptr);
    EXPECT_EQ(parser.slot(10), nullptr);
    EXPECT_EQ(parser.slot(-1), nullptr);
    EXPECT_EQ(parser.slot(linkIndex), nullptr);
    EXPECT_EQ(parser.getAttributeKind(0), 0);
    EXPECT_EQ(parser.getAttributeKind(10), 0);
    EXPECT_EQ(parser.getAttributeKind(linkIndex), PE_ATTRIBUTE_KIND_LINK);
    EXPECT_EQ(parser.getAttributeKind(float3Index), PE_ATTRIBUTE_KIND_FLOAT3);

    // Every slot is aligned for its kind, in index order, without overlap.
    uintptr_t end = 0;
    for (int32_t index = 1; index <= parser.getAttributeCount(); ++index)
    {
        void* slot = parser.slot(index);
        // Links must be passed over here: their alignment is 0, and the remainder below would
        // divide by it.
        if (slot == nullptr)
            continue;
        PValueKindLayout layout = getValueKindLayout(parser.getAttributeKind(index));
        uintptr_t address = reinterpret_cast<uintptr_t>(slot);
        EXPECT_EQ(address % layout.m_slotAlignment, 0u) << index;
        // A slot may start at or after the end of the one before, so padding is allowed and
        // overlap is not. Packed from an aligned start, the count takes 4 bytes and the text 4096,
        // which puts the scale at 4100, a multiple of 4.
        EXPECT_GE(address, end) << index;
        end = address + layout.m_slotSize;
    }

    // A parser over an empty registry has no slots and reads nothing.
    PElementRegistry empty;
    // With no attributes even index 1 is out of range, so the lookup must fail without touching a
    // slot.
    TestParser none(&empty);
    int32_t value = 0;
    EXPECT_EQ(none.getAttributeCount(), 0);
    EXPECT_FALSE(none.getAttribute(1, &value));
}

TEST_F(PParserTest, GetAttributeCopiesByKind)
{
    TestParser parser(&registry);
    parser.readElement();
    int32_t count = 7;
    EXPECT_FALSE(parser.getAttribute(intIndex, &count));
    // A failed lookup leaves the variable alone, which lets callers set a default first.
    EXPECT_EQ(count, 7);

    const int32_t storedCount = -3;
    const float position[3] = {1.0f, 2.0f, 3.0f};
    // Needs more than 32 bits, so a copy of only four bytes would be noticed.
    const int64_t stamp = INT64_C(0x123456789);
    parser.put(intIndex, &storedCount, 4);
    parser.put(float3Index, position, 12);
    parser.put(int64Index, &stamp, 8);
    parser.putText(textIndex, "hello");

    EXPECT_TRUE(parser.getAttribute(intIndex, &count));
    EXPECT_EQ(count, -3);
    // The fourth lane is a guard against copying the whole 16-byte slot.
    float lanes[4] = {0, 0, 0, 42.0f};
    EXPECT_TRUE(parser.getAttribute(float3Index, lanes));
    EXPECT_EQ(lanes[2], 3.0f);
    EXPECT_EQ(lanes[3], 42.0f); // twelve bytes only
    int64_t stampOut = 0;
    EXPECT_TRUE(parser.getAttribute(int64Index, &stampOut));
    EXPECT_EQ(stampOut, stamp);
    const char* text = nullptr;
    EXPECT_TRUE(parser.getAttribute(textIndex, &text));
    // Text is handed out as a pointer into the parser, not as a copy.
    EXPECT_EQ(text, parser.slot(textIndex));
    EXPECT_STREQ(text, "hello");

    EXPECT_FALSE(parser.getAttribute(0, &count));
    EXPECT_FALSE(parser.getAttribute(linkIndex, &text));
    EXPECT_FALSE(parser.getAttribute(100, &count));

    // The next element overwrites the text and forgets what was present.
    parser.readElement();
    parser.putText(textIndex, "later");
    // The old pointer now shows the new element's text. Anyone who wants to keep a text beyond its
    // element has to copy it.
    EXPECT_STREQ(text, "later");
    // Nothing was put for this index since the flags were cleared, so the value from the previous
    // element no longer counts.
    EXPECT_FALSE(parser.getAttribute(intIndex, &count));
}

TEST_F(PParserTest, ExchangeHelpersWhileLoading)
{
    TestParser parser(&registry);
    unsigned char byte = 0;
    // Only the direction matters here: an input stream puts the parser into loading mode, and the
    // values come from put, not from this byte.
    PMemoryStream input(&byte, 1, false, PSTREAM_INPUT);
    parser.open(&input, nullptr, nullptr);
    ASSERT_TRUE(parser.isLoading());
    parser.readElement();

    // Absent attributes leave every variable as it was.
    bool enabled = true;
    int32_t count = 5;
    const char* name = "keep";
    // An absent attribute is not an error, so a loader can call the helpers for optional
    // attributes without checking first.
    EXPECT_EQ(parser.exchangeBool(boolIndex, enabled), PE_RESULT_NO_ERROR);
    EXPECT_EQ(parser.exchangeInt(intIndex, count), PE_RESULT_NO_ERROR);
    EXPECT_EQ(parser.exchangeString(textIndex, name), PE_RESULT_NO_ERROR);
    EXPECT_TRUE(enabled);
    EXPECT_EQ(count, 5);
    EXPECT_STREQ(name, "keep");

    // Only 1 loads as true.
    const int32_t two = 2;
    parser.put(boolIndex, &two, 4);
    EXPECT_EQ(parser.exchangeBool(boolIndex, enabled), PE_RESULT_NO_ERROR);
    // The variable was true before, so this shows that a value was stored and not merely skipped.
    EXPECT_FALSE(enabled);
    const int32_t one = 1;
    parser.put(boolIndex, &one, 4);
    parser.exchangeBool(boolIndex, enabled);
    EXPECT_TRUE(enabled);

    const float colour[4] = {0.1f, 0.2f, 0.3f, 0.4f};
    const float position[3] = {1.0f, 2.0f, 3.0f};
    parser.put(float4Index, colour, 16);
    parser.put(float3Index, position, 12);
    parser.putText(textIndex, "mesh");
    float colourOut[4] = {};
    // The fourth float is a guard again: exchangeFloat3 may write only twelve bytes.
    float positionOut[4] = {0, 0, 0, 9.0f};
    parser.exchangeFloat4(float4Index, colourOut);
    parser.exchangeFloat3(float3Index, positionOut);
    parser.exchangeString(textIndex, name);
    EXPECT_EQ(std::memcmp(colourOut, colour, 16), 0);
    EXPECT_EQ(positionOut[1], 2.0f);
    EXPECT_EQ(positionOut[3], 9.0f);
    EXPECT_STREQ(name, "mesh");

    // A helper used on a property of another kind does not copy a value of
    // the wrong size.
    int32_t narrow = 11;
    // The FLOAT4 attribute is present at this point, so it is the kind that stops the copy.
    // Sixteen bytes written to this four-byte variable would run past it, yet the result is still
    // no error.
    EXPECT_EQ(parser.exchangeInt(float4Index, narrow), PE_RESULT_NO_ERROR);
    EXPECT_EQ(narrow, 11);
    float scale = 2.0f;
    EXPECT_EQ(parser.exchangeFloat(textIndex, scale), PE_RESULT_NO_ERROR);
    EXPECT_EQ(scale, 2.0f);
    // A missing destination, in contrast, is reported as an error.
    EXPECT_EQ(parser.exchangeFloat3(float3Index, nullptr), PE_RESULT_NULL_POINTER_ARGUMENT);
}

// The helpers of element loaders: a text attribute only of a text kind, and
// the two ways out of an element.
TEST_F(PParserTest, LoaderHelpers)
{
    TestParser parser(&registry);
    parser.readElement();
    EXPECT_EQ(getTextAttribute(parser, textIndex), nullptr) << "absent";
    parser.putText(textIndex, "mesh");
    const int32_t count = 3;
    parser.put(intIndex, &count, 4);
    EXPECT_STREQ(getTextAttribute(parser, textIndex), "mesh");
    // This attribute is present but holds the number 3. Without the check of the kind, those bytes
    // would be taken for a pointer to text.
    EXPECT_EQ(getTextAttribute(parser, intIndex), nullptr) << "not a text";
    EXPECT_EQ(getTextAttribute(parser, 0), nullptr);

    // The end of an element is signalled by this one marker object, recognised by its address.
    const PElement* end = &PElement::s_endOfElement;
    // The function under test is part of the row, so both ways of leaving share one loop.
    struct Case
    {
        const char* what;
        PResult (*leave)(PParser&);
        std::vector<const PElement*> elements;
        PResult result;
    };
    // Leaving takes the element's own end and then steps to whatever follows. In the first row
    // that is end, then second. A child where the end should be is an error for leaveElement,
    // while leaveRestOfElement passes over it: the null data block is closed by the first end, and
    // the second end closes the element itself. A lone end fails in both, because something must
    // still come after it.
    const Case cases[] = {
        {"end tag next", &leaveElement, {end, &second}, PE_RESULT_NO_ERROR},
        {"a child left unread", &leaveElement, {&first, end, end, &second}, PE_RESULT_CORRUPT_DATA_SOURCE},
        {"file ends", &leaveElement, {end}, PE_RESULT_CORRUPT_DATA_SOURCE},
        {"rest skipped", &leaveRestOfElement, {nullptr, end, end, &second}, PE_RESULT_NO_ERROR},
        {"rest cut short", &leaveRestOfElement, {end}, PE_RESULT_CORRUPT_DATA_SOURCE},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        parser.setElements(c.elements, &first);
        EXPECT_EQ(c.leave(parser), c.result);
        if (c.result == PE_RESULT_NO_ERROR)
        {
            // On success the parser already stands on the following element, so the caller must
            // not advance again before handling it.
            EXPECT_EQ(parser.getCurrentElement(), &second);
        }
    }
}

TEST_F(PParserTest, ExchangeHelpersWhileSaving)
{
    TestParser parser(&registry);
    PMemoryStream output(16, PSTREAM_OUTPUT);
    // An output stream turns the same helpers round: they now read the variables and call the
    // writer.
    parser.open(&output, nullptr, nullptr);
    ASSERT_FALSE(parser.isLoading());

    bool enabled = true;
    const char* nothing = nullptr;
    float position[4] = {1.0f, 2.0f, 3.0f, 4.0f};
    EXPECT_EQ(parser.exchangeBool(boolIndex, enabled), PE_RESULT_NO_ERROR);
    // A null text is saved as an empty one. The writer therefore receives a valid pointer and
    // records a single terminator byte.
    EXPECT_EQ(parser.exchangeString(textIndex, nothing), PE_RESULT_NO_ERROR);
    EXPECT_EQ(parser.exchangeFloat3(float3Index, position), PE_RESULT_NO_ERROR);
    // Has to be an ASSERT, as the checks below index into the list.
    ASSERT_EQ(parser.m_written.size(), 3u);
    EXPECT_EQ(parser.m_written[0].kind, PE_ATTRIBUTE_KIND_INT);
    EXPECT_EQ(parser.m_written[0].bytes[0], 1);
    EXPECT_EQ(parser.m_written[1].kind, PE_ATTRIBUTE_KIND_STRING);
    EXPECT_EQ(parser.m_written[1].bytes, std::vector<unsigned char>{0});
    EXPECT_EQ(parser.m_written[2].kind, PE_ATTRIBUTE_KIND_FLOAT3);
    // The array has four floats, but only the three that belong to the kind are written.
    EXPECT_EQ(parser.m_written[2].bytes.size(), 12u);

    // The writer's failure is passed on.
    parser.m_writeResult = PE_RESULT_UNKNOWN_ERROR;
    int32_t count = 3;
    EXPECT_EQ(parser.exchangeInt(intIndex, count), PE_RESULT_UNKNOWN_ERROR);
}

TEST_F(PParserTest, OpenAndCloseBindTheStream)
{
    TestParser parser(&registry);
    EXPECT_FALSE(parser.isLoading());
    // These are the base class's defaults: a single pass and no skipping, so a form that supports
    // more has to override them.
    EXPECT_EQ(parser.getPassCount(), 1);
    EXPECT_FALSE(parser.canSkipElements());
    EXPECT_FALSE(parser.skipElement());
    // The test class has no element of its own and so reports the one of PParser.
    EXPECT_EQ(parser.getElement(), &PParser::s_element);
    EXPECT_EQ(PParser::s_element.getParent(), &PBase::s_element);

    // A stream without data is enough, since binding it reads nothing.
    PMemoryStream stream(nullptr, 0, false, PSTREAM_INPUT);
    EXPECT_EQ(parser.open(&stream, nullptr, nullptr), PE_RESULT_NO_ERROR);
    EXPECT_EQ(parser.getStream(), &stream);
    // No element is current until the first step through the file.
    EXPECT_EQ(parser.getCurrentElement(), nullptr);
    EXPECT_EQ(parser.close(), PE_RESULT_NO_ERROR);
    EXPECT_EQ(parser.getStream(), nullptr);
    // Closing drops the direction along with the stream, although an input stream was bound.
    EXPECT_FALSE(parser.isLoading());
}

TEST(PParserEnums, NamesAndValues)
{
    // The entry with the null name ends the table, and its value 7 is the answer for names that
    // are not found. Two names share the value 1.
    const CommonCore::tvEnumDesc<int32_t> table[] = {
        {"LINEAR", 0},
        {"NEAREST", 1},
        {"ALIAS", 1},
        {nullptr, 7},
    };
    // The first match wins when going from value to name, so ALIAS is not returned, though it can
    // still be looked up by name below.
    EXPECT_STREQ(getEnumName(table, 1), "NEAREST");
    EXPECT_STREQ(getEnumName(table, 5), "UNKNOWN");
    EXPECT_STREQ(getEnumName(nullptr, 0), "UNKNOWN");
    EXPECT_EQ(getEnumValue(table, "ALIAS"), 1);
    // Names are compared with case, so this one falls through to the closing entry.
    EXPECT_EQ(getEnumValue(table, "linear"), 7);
    EXPECT_EQ(getEnumValue(table, nullptr), 7);
    // Without a table there is no closing entry to take a default from, and the result is 0.
    EXPECT_EQ(getEnumValue(nullptr, "LINEAR"), 0);
}
