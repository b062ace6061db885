// danLibraryEnumsTest.cpp
// The enumerations of the animation libraries read and written by name, the
// mask texts resolved against flag lists, the animation-type tables before
// their first rebuild, and the registered types against their tables.
#include "engine/display/displayanim/library/danLibraryEnums.h"

#include "common/commoncore/tvFieldRegistration.h"
#include "common/commoncore/tvLibEnumValueType.h"
#include "common/commoncore/tvLibKeyedVectorValueType.h"
#include "common/commoncore/tvTypeRegistration.h"
#include "common/utility/uan/uanMorpherLookAtLibrary.h"
#include "engine/display/displayanim/library/danAnimLibrary.h"
#include "engine/display/displayanim/library/danAnimationTypeTables.h"
#include "engine/display/displayanim/library/danLibraryTypes.h"
#include "engine/display/displayanim/library/danMaskText.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace Tarvel;
using CommonCore::tvLibEnumType;

namespace
{
// An unknown text reads as this marker.
constexpr uint32_t c_refused = 0xDEADBEEFu;

// Folds the parser's status and its result into one number, so that a table row can expect either
// a value or c_refused through the same comparison. No row may expect 0xDEADBEEF as a real value.
uint32_t read(const tvLibEnumType& type, const char* text)
{
    // Starting from the marker means that a parse which reported success without storing anything
    // would still show up as refused.
    uint32_t value = c_refused;
    return type.parseText(text, &value) == CommonCore::TV_LIB_VALUE_OK ? value : c_refused;
}

// The counterpart of read(). A failed format gives "(refused)", which keeps it apart from a format
// that succeeds with an empty text, as a flag set of 0 does.
std::string write(const tvLibEnumType& type, uint32_t value)
{
    CommonCore::tvString text;
    if (!type.formatText(&value, text))
        return "(refused)";
    // A std::string must not be built from a null pointer, so a null text is taken as an empty
    // one.
    return text.c_str() != nullptr ? text.c_str() : "";
}
} // namespace

// Each row is checked in both directions: the text is parsed to the value, then the value is
// formatted and must give the expected name. The way back need not give the text that was read,
// because several spellings can share a value: "X", "+X" and "+x" all read as 2, and 2 is written
// as "X".
TEST(danLibraryEnumsTest, NamesReadExactlyOrWithoutCaseAndValuesWriteTheirFirstName)
{
    struct Case
    {
        const tvLibEnumType* type;
        const char* text;
        uint32_t value;
        // Null skips the writing check. That is the case for refused rows, which have no value to
        // write, and for the empty flag text, whose value 0 is written separately at the end of
        // the test.
        const char* written; // the name the value is written as
    };
    // Plain enumerations refuse an empty text and a number such as "2", while a flag set reads an
    // empty text as 0 and skips the empty part in "LEGS||HEAD", giving 1 | 8 = 9. One unknown flag
    // name refuses the whole text. ALLPARTS is every bit but bit 6 (0xFFFFFFFF - 0x40 =
    // 0xFFFFFFBF), and LOD_HIGH is index 6, so joining the two fills all 32 bits.
    const Case cases[] = {
        {&c_danEAxisType, "X", 2, "X"},
        {&c_danEAxisType, "+X", 2, "X"},
        {&c_danEAxisType, "+x", 2, "X"},
        {&c_danEAxisType, "-X", 1, "-X"},
        {&c_danEAxisType, "+Y", 4, "Y"},
        {&c_danEAxisType, " - Z ", 5, "-Z"},
        {&c_danEAxisType, "+Z", 6, "Z"},
        {&c_danEAxisType, "none", 0, "NONE"},
        {&c_danEAxisType, "W", c_refused, nullptr},
        {&c_danEAxisType, "", c_refused, nullptr},
        {&c_danEAxisType, "2", c_refused, nullptr},
        {&c_danEAxisSignType, "+", 1, "+"},
        {&c_danEAxisSignType, "-", 2, "-"},
        {&c_danEAxisSignType, "any", 0, "ANY"},
        {&c_danEBodyPartIndexType, "LOD_HIGH", 6, "LOD_HIGH"},
        {&c_danEBodyPartIndexType, "NONE", 7, "NONE"},
        {&c_danEBlendModeType, "ADDITIVE", 2, "ADDITIVE"},
        {&c_danEBlendModeType, "Override", 0, "OVERRIDE"},
        {&c_danEMorphemeBlendBaseType, "AFTER", 1, "AFTER"},
        {&c_danEIKTargetType, "center", 0, "CENTER"},
        {&c_danEIKProcessTypeType, "TRIANGLE", 2, "TRIANGLE"},
        {&c_danEIKProcessTypeType, "ORIENT", 3, "ORIENT"},
        {&c_danEIKRootTranslationModeType, "AVERAGE", 4, "AVERAGE"},
        {&c_uanELookAtDirectionType, "Right", 2, "Right"},
        {&c_uanELookAtDirectionType, "down", 3, "Down"},
        {&c_uanELookAtDirectionType, "Left", 0, "Left"},
        // Flag sets: names joined by "|", blanks ignored.
        {&c_danEBodyPartType, "ALLPARTS", 0xFFFFFFBFu, "ALLPARTS"},
        {&c_danEBodyPartType, "ALLPARTS|LOD_HIGH", 0xFFFFFFFFu, "ALLPARTS|LOD_HIGH"},
        {&c_danEBodyPartType, " legs | Chest ", 3, "LEGS|CHEST"},
        {&c_danEBodyPartType, "LEGS||HEAD", 9, "LEGS|HEAD"},
        {&c_danEBodyPartType, "", 0, nullptr},
        {&c_danEBodyPartType, "LEGS|TAIL", c_refused, nullptr},
    };
    for (const Case& c : cases)
    {
        // Refused rows hold c_refused as their value, so this line covers them too.
        EXPECT_EQ(c.value, read(*c.type, c.text)) << c.text;
        if (c.written != nullptr)
        {
            EXPECT_EQ(c.written, write(*c.type, c.value)) << c.text;
        }
    }
    // Values without a name cannot be written: blend mode 1, an axis of 7,
    // a body-part bit that only ALLPARTS covers (and ALLPARTS holds more).
    EXPECT_EQ("(refused)", write(c_danEBlendModeType, 1));
    EXPECT_EQ("(refused)", write(c_danEAxisType, 7));
    EXPECT_EQ("(refused)", write(c_danEBodyPartType, 0x80u));
    // Zero is a valid flag set with no names in it: the format succeeds and the text is empty,
    // unlike the refusals above.
    EXPECT_EQ("", write(c_danEBodyPartType, 0));
}

// A name's bit is its position in the list, so the same text can give another mask when the list
// is changed. Names that the list doesn't hold add no bit and don't spoil the rest of the text,
// which differs from the enumerations' flag sets.
TEST(danLibraryEnumsTest, MaskTextsResolveAgainstAFlagList)
{
    // A flag list of our own, as a library holds it.
    std::vector<dliMaskFlag> names(34);
    std::vector<std::string> texts;
    for (uint32_t i = 0; i < names.size(); ++i)
        texts.push_back("F" + std::to_string(i));
    // The pointers are taken in a second loop, once texts has its final size. Growing the vector
    // moves the strings, and short strings keep their characters inside the string object, so
    // pointers taken during the first loop could dangle.
    for (uint32_t i = 0; i < names.size(); ++i)
        names[i].m_id.m_text = texts[i].data();
    // The list points into names, which in turn points into texts, so both vectors have to stay
    // unchanged and alive while the list is used.
    CommonCore::tvLibKeyedArrayValue list;
    list.m_data = names.data();
    // Just F0, F1 and F2 are visible at first. Later steps raise this count to uncover more of the
    // 34 entries without rebuilding the list.
    list.m_count = 3;

    struct Case
    {
        const char* text;
        bool withNoneAndAll;
        uint32_t mask;
    };
    // With three names the bits are 1, 2 and 4: " F0 | F2 " gives 1 + 4 = 5, and "F1|unknown|F2"
    // gives 2 + 4 = 6. NONE and ALL have a meaning of their own only when the flag is set; without
    // it ALL is one more unknown name and gives 0. NONE adds no bit and doesn't clear the others,
    // so "F2|NONE" stays 4.
    const Case cases[] = {
        {"F0", false, 1},      {" F0 | F2 ", false, 5}, {"F1|unknown|F2", false, 6},
        {"unknown", false, 0}, {"", false, 0},          {nullptr, false, 0},
        {"NONE", false, 0},    {"NONE", true, 0},       {"ALL", true, 0xFFFFFFFFu},
        {"ALL", false, 0},     {"F2|NONE", true, 4},
    };
    // The text is replaced in the message when it is null, because streaming a null character
    // pointer is undefined.
    for (const Case& c : cases)
        EXPECT_EQ(c.mask, danResolveMaskText(c.text, list, c.withNoneAndAll)) << (c.text ? c.text : "(null)");

    // 32 names have a bit each; a longer list keeps the first 32.
    list.m_count = 32;
    danMaskFlagTable table;
    EXPECT_TRUE(table.build(list, true));
    // The last name that fits: position 31 gives 1 << 31 = 0x80000000.
    EXPECT_EQ(0x80000000u, table.resolve("F31"));
    list.m_count = 34;
    // The result is false because two names found no place, yet the table remains usable with the
    // 32 that did.
    EXPECT_FALSE(table.build(list, false));
    EXPECT_EQ(32u, table.getCount());
    // F32 and F33 were dropped, so they resolve like unknown names and leave the bit of F31 alone.
    EXPECT_EQ(0x80000000u, table.resolve("F31|F32|F33"));
}

// These tables are global, so the expectations hold only while nothing in the process has rebuilt
// them before this test runs.
TEST(danLibraryEnumsTest, TheAnimationTypeTablesSpanEveryValueBeforeTheirFirstRebuild)
{
    // Two entries with empty names carry the lowest and the highest 32-bit value, and the entry
    // after them has a null name. The range taken from the table therefore covers every possible
    // value although no animation type is named yet.
    EXPECT_STREQ("", s_danEAnimationTypeEnumDict[0].m_name);
    EXPECT_EQ(0u, s_danEAnimationTypeEnumDict[0].m_value);
    EXPECT_STREQ("", s_danEAnimationTypeEnumDict[1].m_name);
    EXPECT_EQ(0xFFFFFFFFu, s_danEAnimationTypeEnumDict[1].m_value);
    EXPECT_EQ(nullptr, s_danEAnimationTypeEnumDict[2].m_name);
    // Both start at 1, which is neither expected result, so a call that left one of them untouched
    // would be noticed.
    uint32_t minimum = 1;
    uint32_t maximum = 1;
    CommonCore::getMinMax(s_danEAnimationTypeEnumDict, minimum, maximum);
    EXPECT_EQ(0u, minimum);
    EXPECT_EQ(0xFFFFFFFFu, maximum);
    EXPECT_EQ(nullptr, s_danEAnimationTypeCompanionDict[0].m_name);
    EXPECT_EQ(0xFFFFFFFFu, s_danEAnimationTypeCompanionDict[0].m_value);
    // Twenty entries are reserved, although just the first two are filled at this point.
    EXPECT_EQ(20u, sizeof(s_danEAnimationTypeEnumDict) / sizeof(s_danEAnimationTypeEnumDict[0]));
}

// The checks go from the type hierarchy to the field lists and then to the factory. The
// registration has to come first, since the lookups by name find nothing useful in a registry
// without these types.
TEST(danLibraryEnumsTest, TheRegisteredTypesFollowTheirTables)
{
    ASSERT_TRUE(danRegisterLibraryTypes());
    ASSERT_TRUE(danRegisterLibraryTypes()); // a second time changes nothing
    CommonCore::tvTypeRegistry& registry = CommonCore::tvTypeRegistry::global();

    // Names, element names and parents of the polymorphic families.
    struct Row
    {
        const char* name;
        const char* element;
        // Null marks a type that has no base.
        const char* parent;
    };
    const Row rows[] = {
        {"danAnimLibrary", "danAnimLibrary", nullptr},
        {"dliAnimTreeDesc", "animTree", nullptr},
        {"dliSimpleAnimTreeDesc", "simpleAnimTree", "dliAnimTreeDesc"},
        {"dliBodyPartDesc", "bodyPartTree", "dliAnimTreeDesc"},
        {"dliBaseBlenderDesc", "baseBlender", nullptr},
        {"dliAnimBlenderDesc", "animBlender", "dliBaseBlenderDesc"},
        {"dliLipSyncBlenderDesc", "lipSyncBlender", "dliBaseBlenderDesc"},
        {"dliIKEffectorInfo", "effector", nullptr},
        {"dliIKRayCastEffectorInfo", "rayCast", "dliIKEffectorInfo"},
        {"dliIKTargetEffectorInfo", "target", "dliIKEffectorInfo"},
        {"dliIKPlaneIntersectionEffectorInfo", "planeIntersection", "dliIKEffectorInfo"},
        {"dliIKEffectorProcessInfo", "dliIKEffectorProcessInfo", nullptr},
        {"dliIKEffectorProcessInfo_ANGLE", "angle", "dliIKEffectorProcessInfo"},
        {"dliIKEffectorProcessInfo_ORIENT", "orient", "dliIKEffectorProcessInfo"},
        {"dliIKEffectorProcessInfo_PLACE", "place", "dliIKEffectorProcessInfo"},
        {"dliIKEffectorProcessInfo_PLACE_ORIENT", "placeOrient", "dliIKEffectorProcessInfo"},
        {"dliIKEffectorProcessInfo_TRIANGLE", "triangle", "dliIKEffectorProcessInfo"},
        {"dliLipsyncPassLibrary", "dliLipsyncPassLibrary", nullptr},
        {"dliPoseLibrary", "dliPoseLibrary", nullptr},
        {"dliPoseDataLibrary", "dliPoseDataLibrary", nullptr},
        {"dliPoseTransitionsLibrary", "dliPoseTransitionsLibrary", nullptr},
        {"danAnimBudgetLibrary", "danAnimBudgetLibrary", nullptr},
        {"uanMorpherLookAtLibrary", "uanMorpherLookAtLibrary", nullptr},
    };
    for (const Row& row : rows)
    {
        const CommonCore::tvTypeRegistration* type = registry.findByName(row.name);
        // Fatal, because the next two lines dereference the registration.
        ASSERT_NE(nullptr, type) << row.name;
        EXPECT_STREQ(row.element, type->getElementName()) << row.name;
        // EXPECT_STREQ accepts two null pointers as equal, so a root type passes only when no base
        // is registered for it.
        EXPECT_STREQ(row.parent, type->getBase() ? type->getBase()->getClassName() : nullptr) << row.name;
    }

    // Field order, required flags and defaults of one record of each kind.
    struct Field
    {
        const char* name;
        bool required;
    };
    // Walks the registration's linked list from the first field, so the vector keeps the order in
    // which the fields are linked. The comparisons below go by index and depend on that order.
    auto fieldsOf = [](const CommonCore::tvTypeRegistration& type)
    {
        std::vector<Field> fields;
        for (const CommonCore::tvFieldRegistration* f = type.getFirstField(); f != nullptr; f = f->getNext())
            fields.push_back({f->getName(), f->isRequired()});
        return fields;
    };
    const std::vector<Field> ray = fieldsOf(dliIKRayCastEffectorInfo::s_type());
    const char* const rayNames[] = {"center",
                                    "end",
                                    "projUpper",
                                    "projLower",
                                    "projAxis",
                                    "groundCheckMin",
                                    "groundCheckMax",
                                    "projLocal",
                                    "targetTransSpeed",
                                    "targetAngleSpeed",
                                    "rootTranslationEndWeight",
                                    "allowRootTranslation",
                                    "target"};
    // Fatal, because the loop indexes rayNames with the size of ray and would run past the array
    // if a field had been added.
    ASSERT_EQ(std::size(rayNames), ray.size());
    for (size_t i = 0; i < ray.size(); ++i)
    {
        EXPECT_STREQ(rayNames[i], ray[i].name);
        EXPECT_FALSE(ray[i].required) << ray[i].name;
    }
    // The opposite of the ray cast record: here every field has to be present, there none has to
    // be.
    const std::vector<Field> library = fieldsOf(danAnimLibrary::s_type());
    const char* const libraryNames[] = {
        "slots",     "animTrees",         "lipsyncFlags", "morphemes", "morphemesTransitions",
        "languages", "lipsyncParameters", "ikDescs"};
    ASSERT_EQ(std::size(libraryNames), library.size());
    for (size_t i = 0; i < library.size(); ++i)
    {
        EXPECT_STREQ(libraryNames[i], library[i].name);
        EXPECT_TRUE(library[i].required) << library[i].name;
    }

    // A factory-made polymorphic record has its concrete type and defaults.
    void* made = dliIKEffectorProcessInfo_TRIANGLE::s_type().createInstance(__FILE__, __LINE__);
    ASSERT_NE(nullptr, made);
    // The factory returns an untyped pointer, and casting it straight to the base type is right
    // only as long as the base part lies at the start of the concrete object.
    const auto* step = static_cast<const dliIKEffectorProcessInfo*>(made);
    // Registrations are compared by address: asked through the base pointer, the object must
    // answer with the registration of the type that made it.
    EXPECT_EQ(&dliIKEffectorProcessInfo_TRIANGLE::s_type(), step->getTypeRegistration());
    EXPECT_EQ(180.0f, static_cast<const dliIKEffectorProcessInfo_TRIANGLE*>(step)->m_maxChild);
    // The record goes back through the registration that created it and by the original untyped
    // pointer, not by a plain delete.
    dliIKEffectorProcessInfo_TRIANGLE::s_type().destroyInstance(made, __FILE__, __LINE__);
}
