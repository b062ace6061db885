/*
 * Checks the data model of the circuit editor: modules and connections that own components, the
 * document holding both, palette items, table rows and dialogue text blocks. Most cases build a
 * value, copy it, change or replace one side and check that the other keeps its content. Ownership
 * is followed with CountedComponent, whose live count has to match the number of components in all
 * living containers and return to 0 once they are gone.
 */
#include "common/commoncore/tvCircuitDocument.h"
#include "common/commoncore/tvCircuitPaletteItem.h"
#include "common/commoncore/tvCircuitSearchResult.h"
#include "common/commoncore/tvCircuitTLVElement.h"
#include "common/commoncore/tvCircuitTextBlock.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

using namespace CommonCore;
using Interop::Color;
using Tarvel::apiLibObjectHandle;
using Tarvel::apiObjectHandle;

namespace
{
// Only the addresses matter: they give distinct non-null handles and user pointers, and the ints
// are never read.
int s_objects[4];

// A component that counts its live instances, so that a leaked, doubly
// destroyed or shared component shows up.
class CountedComponent : public tvCircuitDrawComponent
{
public:
    // Shared by all tests in the process, so a test that checks it sets it to 0 first and checks
    // it again after its containers have left their scope.
    static inline int s_live = 0;
    CountedComponent() { ++s_live; }
    // Counts by hand because a compiler-made copy constructor would skip the increment; the
    // destructor would still decrement, and the count would drop below the true number.
    CountedComponent(const CountedComponent& other) : tvCircuitDrawComponent(other), m_value(other.m_value)
    {
        ++s_live;
    }
    ~CountedComponent() override { --s_live; }
    // Uses placement new on memoryAlloc storage, so the owning element can destroy and free a
    // clone the same way as a component made by addComponent.
    tvCircuitComponent* clone() const override
    {
        return new (memoryAlloc(sizeof(CountedComponent), __FILE__, __LINE__, nullptr)) CountedComponent(*this);
    }
    const char* getManagedType() const override { return "counted"; }
    // Tells components apart after a copy, so that order and content can be checked as well as the
    // count.
    int m_value = 0;
};

// Builds a module whose components carry the values 1 to n in order. With 2 components they hold 1
// and 2, and the live count rises by 2 for the returned module.
tvCircuitModule makeModule(const char* name, int components)
{
    tvCircuitModule module(CIRCUIT_MODULE_STANDARD, tvString("Sequence"), tvString(name),
                           apiObjectHandle(&s_objects[0]), tvString("main"), tvString("up"), tvString("down"));
    // addComponent returns a pointer to the new component, but the module keeps ownership; the
    // pointer is used just to set the value.
    for (int i = 0; i < components; ++i)
        module.addComponent<CountedComponent>()->m_value = i + 1;
    return module;
}
} // namespace

TEST(tvCircuitModule, DefaultIsEmptyAndReadsZeroColours)
{
    const tvCircuitModule module;
    EXPECT_EQ(module.getCategory(), 0);
    EXPECT_TRUE(module.getType().empty());
    EXPECT_TRUE(module.getName().empty());
    EXPECT_TRUE(module.getMainTitleOverride().empty());
    EXPECT_TRUE(module.getModules().empty());
    EXPECT_TRUE(module.getComponents().empty());
    EXPECT_TRUE(module.getHandle().isNull());
    // An unset override reads alpha 0, unlike a palette colour, which reads opaque even when left
    // at its default.
    EXPECT_EQ(module.getBodyColorOverride(), (Color{0, 0, 0, 0}));
    EXPECT_EQ(module.getTitleColorOverride(), (Color{0, 0, 0, 0}));
}

TEST(tvCircuitModule, OverridesRoundHalfAwayWhilePaletteColoursTruncate)
{
    tvCircuitModule module;
    // Halves go away from zero: 12.5 gives 13 and -0.5 gives -1, while 254.4 gives 254. Alpha is
    // stored like the other channels here.
    module.setBodyColorOverride(12.5f, -0.5f, 254.4f, 255.0f);
    EXPECT_EQ(module.getBodyColorOverride(), (Color{13, -1, 254, 255}));
    // The first value is the largest float below 0.5. Rounding by adding 0.5 and truncating would
    // give 1, because the float sum itself rounds up to 1.0; the expected result is 0.
    module.setTitleColorOverride(0.49999997f, -1.5f, 2.5f, 127.5f);
    EXPECT_EQ(module.getTitleColorOverride(), (Color{0, -2, 3, 128}));

    tvCircuitConnection connection;
    connection.setColorOverride(12.5f, -0.5f, 254.4f, 255.0f);
    EXPECT_EQ(connection.getColorOverride(), (Color{13, -1, 254, 255}));

    // The same four channels as above, but read by truncation: 12.5 gives 12, -0.5 gives 0, and
    // the alpha is forced to 255, as the 0 in the second colour shows.
    const tvCircuitPaletteItem item(CIRCUIT_MODULE_STANDARD, tvString("t"), tvString("d"), tvString(""),
                                    tvVector<tvCircuitPin>(), tvVector<tvCircuitPin>(),
                                    tvCircuitColor(12.5f, -0.5f, 254.4f, 255.0f), tvCircuitColor(1, 2, 3, 0));
    EXPECT_EQ(item.getTopColor(), (Color{12, 0, 254, 255}));
    EXPECT_EQ(item.getBottomColor(), (Color{1, 2, 3, 255}));

    // Editor data may hold anything: values past int32 clamp, NaN reads 0.
    module.setBodyColorOverride(1e20f, -1e20f, std::numeric_limits<float>::quiet_NaN(), 0.0f);
    // Converting an out-of-range float or NaN to an integer is undefined in C++, so the limits
    // have to be applied before the cast.
    EXPECT_EQ(module.getBodyColorOverride(), (Color{INT32_MAX, INT32_MIN, 0, 0}));
}

TEST(tvCircuitModule, CopiesCloneComponentsAndNestedModules)
{
    CountedComponent::s_live = 0;
    {
        tvCircuitModule module = makeModule("root", 2);
        // The child adds one component to the two of the root, so the whole tree holds 3.
        module.getModules().push_back(makeModule("child", 1));
        module.setMainTitleOverride("Title");
        EXPECT_EQ(CountedComponent::s_live, 3);

        // A deep copy clones the 2 own components and the 1 in the nested module, taking the count
        // from 3 to 6.
        tvCircuitModule copy(module);
        ASSERT_EQ(copy.getComponents().size(), 2u);
        EXPECT_EQ(CountedComponent::s_live, 6);
        for (uint32_t i = 0; i < 2; ++i)
        {
            // Different pointers show that no component is shared; a shared one would be destroyed
            // twice at the end of the scope. The values 1 and 2 show that the order is kept.
            EXPECT_NE(copy.getComponents()[i], module.getComponents()[i]);
            EXPECT_EQ(static_cast<CountedComponent*>(copy.getComponents()[i])->m_value, int(i + 1));
        }
        ASSERT_EQ(copy.getModules().size(), 1u);
        EXPECT_EQ(copy.getModules()[0].getComponents().size(), 1u);
        EXPECT_STREQ(copy.getModules()[0].getName().c_str(), "child");
        EXPECT_STREQ(copy.getMainTitleOverride().c_str(), "Title");
        EXPECT_EQ(copy.getHandle(), module.getHandle());

        // Assignment replaces the components instead of adding to them.
        tvCircuitModule other = makeModule("other", 1);
        // Before this the count is 7. Assignment drops the 1 component of the target and clones 3,
        // which gives 9; without the drop it would be 10.
        other = module;
        EXPECT_EQ(other.getComponents().size(), 2u);
        EXPECT_EQ(CountedComponent::s_live, 9);
        // Assigning an empty module has to release everything the target owned, nested modules
        // included: 9 - 3 = 6.
        other = tvCircuitModule();
        EXPECT_TRUE(other.getComponents().empty());
        EXPECT_EQ(CountedComponent::s_live, 6);

        // A list of modules growing moves them without losing components.
        tvVector<tvCircuitModule> list;
        for (int i = 0; i < 20; ++i)
            list.push_back(makeModule("m", 1));
        // 6 from the two trees plus 20 in the list. A component lost or left behind when the
        // storage grows would change the sum.
        EXPECT_EQ(CountedComponent::s_live, 26);
        EXPECT_EQ(list[0].getComponents().size(), 1u);
    }
    // Checked outside the block, after the destructors of all modules and the list have run.
    EXPECT_EQ(CountedComponent::s_live, 0);
}

TEST(tvCircuitConnection, ConstructorsFillTheEndsAndName)
{
    // Each end is a module id followed by a pin index, input end first. The distinct ids and
    // indices would expose swapped arguments.
    const tvCircuitConnection unnamed(tvString("a"), 1, tvString("b"), 2, apiObjectHandle(&s_objects[1]));
    EXPECT_STREQ(unnamed.getInputModuleId().c_str(), "a");
    EXPECT_EQ(unnamed.getInputPinIndex(), 1);
    EXPECT_STREQ(unnamed.getOutputModuleId().c_str(), "b");
    EXPECT_EQ(unnamed.getOutputPinIndex(), 2);
    EXPECT_TRUE(unnamed.getName().empty());
    EXPECT_EQ(unnamed.getThicknessOverride(), 0.0f);
    EXPECT_EQ(unnamed.getColorOverride(), (Color{0, 0, 0, 0}));

    // This form puts the name in front of the ends, so two strings follow each other before the
    // first index.
    tvCircuitConnection named(tvString("link"), tvString("a"), 0, tvString("c"), 3, apiObjectHandle(&s_objects[2]));
    named.setThicknessOverride(2.5f);
    EXPECT_STREQ(named.getName().c_str(), "link");
    EXPECT_EQ(named.getOutputPinIndex(), 3);
    EXPECT_EQ(named.getHandle(), apiObjectHandle(&s_objects[2]));
    EXPECT_EQ(named.getThicknessOverride(), 2.5f);
}

TEST(tvCircuitDocument, ClearEmptiesAllButTheRefreshFlag)
{
    CountedComponent::s_live = 0;
    {
        tvVector<tvCircuitModule> modules;
        modules.push_back(makeModule("a", 1));
        modules.push_back(makeModule("b", 0));
        tvVector<tvCircuitConnection> connections;
        connections.push_back(tvCircuitConnection(tvString("a"), 0, tvString("b"), 0, apiObjectHandle()));
        // Added to the stored element, not to the temporary pushed before, so the lists now hold 2
        // components: one in module "a" and one here.
        connections[0].addComponent<CountedComponent>();

        tvCircuitDocument document(modules, connections, apiObjectHandle(&s_objects[3]), tvString("info"));
        EXPECT_EQ(CountedComponent::s_live, 4); // the document copied both lists deeply
        EXPECT_FALSE(document.needRefresh());
        EXPECT_EQ(document.getModules().size(), 2u);
        EXPECT_STREQ(document.getCircuitInfo().c_str(), "info");

        document.setNeedRefresh(true);
        // Taken before clear() to show that the element storage is kept for refilling, although
        // the modules in it are destroyed.
        const uint32_t capacity = document.getModules().capacity();
        document.clear();
        EXPECT_TRUE(document.getModules().empty());
        EXPECT_TRUE(document.getConnections().empty());
        EXPECT_EQ(document.getModules().capacity(), capacity);
        EXPECT_TRUE(document.getHandle().isNull());
        EXPECT_TRUE(document.getCircuitInfo().empty());
        // The flag is a request to redraw, which emptying the document does not fulfil, so a
        // pending one survives.
        EXPECT_TRUE(document.needRefresh());
        // Of the 4, the document's 2 clones are gone and the 2 in the local lists remain.
        EXPECT_EQ(CountedComponent::s_live, 2);

        // With parentheses this line would be parsed as a function declaration; braces make it an
        // object.
        const tvCircuitDocument byHandle{apiObjectHandle(&s_objects[0])};
        EXPECT_EQ(byHandle.getHandle(), apiObjectHandle(&s_objects[0]));
        EXPECT_TRUE(byHandle.getModules().empty());
    }
    EXPECT_EQ(CountedComponent::s_live, 0);
}

TEST(tvCircuitPaletteItem, PinsAreReturnedAsIndependentCopies)
{
    tvVector<tvCircuitPin> inputs;
    inputs.push_back(tvCircuitPin(tvString("In"), tvString("flow")));
    tvVector<tvCircuitPin> outputs;
    outputs.push_back(tvCircuitPin(tvString("Success"), tvString("flow")));
    outputs.push_back(tvCircuitPin(tvString("Failure"), tvString("flow")));
    const tvCircuitPaletteItem item(CIRCUIT_MODULE_STANDARD, tvString("Selector"), tvString("Selector"),
                                    tvString("Runs children in turn"), inputs, outputs);

    // The list is changed in both ways, by adding a pin and by replacing the first one. The item
    // still reports 1 input pin named "In", so callers cannot edit a palette item through the
    // returned list.
    tvVector<tvCircuitPin> copy = item.getInputPins();
    copy.push_back(tvCircuitPin());
    copy[0] = tvCircuitPin(tvString("Changed"), tvString("x"));
    ASSERT_EQ(item.getInputPins().size(), 1u);
    EXPECT_STREQ(item.getInputPins()[0].getDisplayName(), "In");
    EXPECT_EQ(item.getOutputPins().size(), 2u);
    EXPECT_STREQ(item.getOutputPins()[1].getDisplayName(), "Failure");
    EXPECT_STREQ(item.getDescription(), "Runs children in turn");

    // Character accessors never hand out null, even for empty texts.
    const tvCircuitPaletteItem empty;
    EXPECT_STREQ(empty.getType(), "");
    EXPECT_STREQ(empty.getDescription(), "");
    EXPECT_STREQ(tvCircuitPin().getType(), "");
    EXPECT_EQ(empty.getTopColor(), (Color{0, 0, 0, 255}));
}

TEST(tvCircuitTLVElement, FixedSizeIdentifiersAreCutAndDefaultsFilled)
{
    // Both texts are longer than the fixed storage they go into, 128 characters for the id and 64
    // for the circuit name, and are cut there without an error.
    const std::string longId(200, 'i');
    const std::string longName(100, 'n');
    tvVector<tvCircuitTLVElemColumn> columns;
    columns.push_back(tvCircuitTLVElemColumn(tvString("12"), tvCircuitColor(10.7f, 20.2f, 30.9f, 0.0f)));
    // The null module name is accepted and reads as an empty text. The arguments left out give an
    // expanded row with user data 0 and no user pointer.
    const tvCircuitTLVElement row(longId.c_str(), tvString("label"), columns, tvVector<tvCircuitTLVElement>(), nullptr,
                                  apiObjectHandle(), longName.c_str());
    EXPECT_EQ(std::string(row.getId().c_str()), longId.substr(0, 128));
    EXPECT_STREQ(row.getModuleName().c_str(), "");
    EXPECT_EQ(std::string(row.getCircuitName().c_str()), longName.substr(0, 64));
    EXPECT_TRUE(row.isExpandedByDefault());
    EXPECT_EQ(row.getUserData(), 0);
    EXPECT_EQ(row.getUserDataPtr(), nullptr);
    ASSERT_EQ(row.getColumns().size(), 1u);
    // Cell colours follow the truncating rule of the palette: 10.7, 20.2 and 30.9 read 10, 20 and
    // 30, with alpha 255. The text colour was not given and reads opaque black.
    EXPECT_EQ(row.getColumns()[0].getDisplayColor(), (Color{10, 20, 30, 255}));
    EXPECT_EQ(row.getColumns()[0].getTextColor(), (Color{0, 0, 0, 255}));

    const tvCircuitTLVElement defaults;
    EXPECT_STREQ(defaults.getId().c_str(), "");
    EXPECT_TRUE(defaults.isExpandedByDefault());
    const tvCircuitTLVElemColumn cell;
    EXPECT_EQ(cell.getDisplayColor(), (Color{255, 255, 255, 255}));

    // Rows nest and copy deeply.
    tvCircuitTLVElement parent("p", tvString("Parent"), columns, tvVector<tvCircuitTLVElement>(), "module",
                               apiObjectHandle(&s_objects[0]), "circuit", apiObjectHandle(&s_objects[1]), false, 7,
                               &s_objects[2]);
    parent.getSubElements().push_back(row);
    tvCircuitTLVElement copy(parent);
    // Reaches two levels down, to a cell of a nested row. The parent still reads "12", so neither
    // the rows nor their columns are shared.
    copy.getSubElements()[0].getColumns()[0].setText(tvString("changed"));
    EXPECT_STREQ(parent.getSubElements()[0].getColumns()[0].getText().c_str(), "12");
    EXPECT_FALSE(copy.isExpandedByDefault());
    EXPECT_EQ(copy.getUserData(), 7);
    // The user pointer is copied as a plain address; what it points to is not duplicated.
    EXPECT_EQ(copy.getUserDataPtr(), &s_objects[2]);
    EXPECT_EQ(copy.getCircuitHandle(), apiObjectHandle(&s_objects[1]));
}

TEST(tvCircuitTextBlock, LinesKeepTheirLanguageTextsPerGender)
{
    // One entry per gender, each with its own lists of texts, versions and pending flags. The
    // getRef accessors give writable access to these lists, which are filled one by one; the
    // second entry gets a text only.
    tvStaticArray<tvCircuitLangTexts, 2> genders;
    genders[0].getRefTexts().push_back(tvUniString(u"Bonjour"));
    genders[0].getRefVersions().push_back(3);
    genders[0].getRefPendingNewVersions().push_back(true);
    genders[1].getRefTexts().push_back(tvUniString(u"Bonjour, madame"));
    const tvCircuitTextLine line(tvString("Text"), tvUniString(u"Guard"), tvString("dlg_key_1"), genders,
                                 tvString("formal"), tvString(""), tvString("check"), tvString(""), 4,
                                 apiLibObjectHandle(&s_objects[0], &s_objects[1]), apiObjectHandle(&s_objects[2]));
    tvVector<tvCircuitTextLine> lines;
    lines.push_back(line);
    const tvCircuitTextBlock block(tvString("Greeting"), tvString("Proposition"), apiObjectHandle(), lines);

    const tvCircuitTextLine& stored = block.getLines()[0];
    EXPECT_STREQ(block.getTypeName().c_str(), "Proposition");
    EXPECT_STREQ(stored.getType().c_str(), "Text");
    // Wrapped in std::u16string because comparing the raw char16_t pointers would compare
    // addresses instead of text.
    EXPECT_EQ(std::u16string(stored.getSpeaker().c_str()), u"Guard");
    EXPECT_EQ(std::u16string(stored.getGenderTexts()[1].getTexts()[0].c_str()), u"Bonjour, madame");
    EXPECT_EQ(stored.getGenderTexts()[0].getVersions()[0], 3);
    EXPECT_TRUE(stored.getGenderTexts()[0].getPendingNewVersions()[0]);
    EXPECT_EQ(stored.getErrorFlags(), 4);
    EXPECT_EQ(stored.getHandle(), apiLibObjectHandle(&s_objects[0], &s_objects[1]));
    EXPECT_EQ(stored.getObserverHandle(), apiObjectHandle(&s_objects[2]));

    // A default line still has both gender entries, since the array has a fixed size; their lists
    // are just empty.
    const tvCircuitTextLine empty;
    EXPECT_TRUE(empty.getGenderTexts()[0].getTexts().empty());
    EXPECT_TRUE(empty.getHandle().isNull());
    EXPECT_EQ(empty.getErrorFlags(), 0);

    const tvCircuitSearchResult result(tvString("m"), tvString(""), tvString("doc"), tvUniString(u"found"));
    EXPECT_STREQ(result.getDocumentId().c_str(), "doc");
    EXPECT_EQ(std::u16string(result.getMatchedString().c_str()), u"found");
}
