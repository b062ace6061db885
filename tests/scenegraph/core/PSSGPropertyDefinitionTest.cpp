/*
 * Checks how enum definitions receive their value range, how definitions are chained into one
 * static list and how a property is found through that list. The ranges are written by
 * registration objects at namespace scope, so they are ready before the first test runs. Tests
 * that link definitions use locals; they save the list head first and put it back at the end, or
 * the static list would point at destroyed objects.
 */
#include "scenegraph/core/PSSGElement.h"
#include "scenegraph/core/PSSGPropertyDefinition.h"

#include <climits>

#include <gtest/gtest.h>

using CommonCore::tvEnumDesc;
using PSSG::PEnumRangeRegistration;
using PSSG::PPropertyDefinition;
using PSSG::PPropertyDefinitionEnum;

namespace
{
// Tables and definitions as a property source declares them: constant data,
// ranges filled in by load-time registrations before main runs.
const tvEnumDesc<uint32_t> c_anisotropicQuality[] = {
    {"Low", 1}, {"Normal", 2}, {"High", 3}, {"Ultra", 4}, {nullptr, 1}};
// The entry with the null name ends the table. Its value is no part of the range and serves only
// as the fallback for a table without other entries.
const tvEnumDesc<uint32_t> c_guiControlMode[] = {
    {"PAD", 0}, {"KEYBOARD_MOUSE", 1}, {"MOUSE", 2}, {"KEYBOARD", 3}, {nullptr, 0}};
// Unsigned comparison: 0xFFFFFFFF is the largest value, not -1.
const tvEnumDesc<uint32_t> c_wideRange[] = {{"Mid", 7}, {"All", 0xFFFFFFFFu}, {"Min", 2}, {nullptr, 5}};
// With nothing before the end entry, its value 9 becomes both minimum and maximum.
const tvEnumDesc<uint32_t> c_noEntries[] = {{nullptr, 9}};

PPropertyDefinitionEnum s_anisotropicQuality;
PPropertyDefinitionEnum s_guiControlMode;
PPropertyDefinitionEnum s_wideRange;
PPropertyDefinitionEnum s_noEntries;
PPropertyDefinitionEnum s_noTable;

// The registrations stand below the definitions they fill, because objects in one source are
// initialised in the order of their definition.
const PEnumRangeRegistration s_anisotropicQualityRange(s_anisotropicQuality, c_anisotropicQuality);
const PEnumRangeRegistration s_guiControlModeRange(s_guiControlMode, c_guiControlMode);
const PEnumRangeRegistration s_wideRangeRange(s_wideRange, c_wideRange);
const PEnumRangeRegistration s_noEntriesRange(s_noEntries, c_noEntries);
const PEnumRangeRegistration s_noTableRange(s_noTable, nullptr);
} // namespace

TEST(PSSGPropertyDefinition, EnumRangesAreSetAtLoad)
{
    struct Case
    {
        const char* name;
        // A reference, so the checks read the very object that the registration filled.
        const PPropertyDefinitionEnum& definition;
        const tvEnumDesc<uint32_t>* table;
        uint32_t minimum;
        uint32_t maximum;
    };
    const Case cases[] = {
        {"AnisotropicQuality", s_anisotropicQuality, c_anisotropicQuality, 1, 4},
        {"GUIControlMode", s_guiControlMode, c_guiControlMode, 0, 3},
        {"wide range", s_wideRange, c_wideRange, 2, 0xFFFFFFFFu},
        {"no entries: the fallback", s_noEntries, c_noEntries, 9, 9},
        {"no table", s_noTable, nullptr, 0, 0},
    };
    for (const Case& c : cases)
    {
        // Adds the row's name to a failure message, as the checks are the same for each row.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.definition.m_enumTable, c.table);
        EXPECT_EQ(c.definition.m_minimum, c.minimum);
        EXPECT_EQ(c.definition.m_maximum, c.maximum);
    }
}

TEST(PSSGPropertyDefinition, LinkPushesAtTheFrontOnce)
{
    // The list may already hold definitions linked at load, so the test works in front of them and
    // restores this head.
    PPropertyDefinition* const savedHead = PPropertyDefinition::s_definitions;
    PPropertyDefinition first;
    PPropertyDefinitionEnum second;

    PPropertyDefinition::s_link(&first);
    PPropertyDefinition::s_link(&second);
    PPropertyDefinition::s_link(nullptr);
    EXPECT_EQ(PPropertyDefinition::s_definitions, &second);
    EXPECT_EQ(second.m_next, &first);
    EXPECT_EQ(first.m_next, savedHead);

    // A second link of a record already in the list would close a loop.
    PPropertyDefinition::s_link(&first);
    // The list is second, first, then the old head. Pushing first again would make it point to
    // second, which already leads back to first.
    EXPECT_EQ(PPropertyDefinition::s_definitions, &second);
    EXPECT_EQ(first.m_next, savedHead);

    PPropertyDefinition::s_definitions = savedHead;
}

TEST(PSSGPropertyDefinition, GetByIndexAnswersNullWithoutAnAttribute)
{
    // Global indices start at 1: 0 stands for "no attribute".
    EXPECT_EQ(PPropertyDefinition::getByIndex(0), nullptr);
    // A negative index and one far too large are both answered with null.
    EXPECT_EQ(PPropertyDefinition::getByIndex(-5), nullptr);
    EXPECT_EQ(PPropertyDefinition::getByIndex(INT32_MAX), nullptr);
}

TEST(PSSGPropertyDefinition, PropertyLookupWalksParentsAndSeesOnlyTheNewestDefinition)
{
    using PSSG::PElement;
    using PSSG::PPropertyRecord;
    // Neither element is registered; the lookup needs only the parent pointer that derived holds.
    PElement base(nullptr);
    PElement derived(&base);

    PPropertyRecord baseColour{"Colour"};
    PPropertyRecord baseSize{"Size"};
    PPropertyRecord* baseRecords[] = {&baseColour, &baseSize};
    PPropertyRecord oldRate{"Rate"};
    PPropertyRecord* oldRecords[] = {&oldRate};
    // Has the same name as a record of the base type, to show that the derived type's own record
    // hides it.
    PPropertyRecord newSize{"Size"};
    PPropertyRecord* newRecords[] = {&newSize};
    PPropertyRecord added{"Added"};

    PPropertyDefinition* const savedHead = PPropertyDefinition::s_definitions;
    PPropertyDefinition baseDefinition(&base, "Base", 2, baseRecords);
    // Two copies for the derived type, as a header included by two sources
    // gives: only the one linked last is searched.
    PPropertyDefinition firstCopy(&derived, "Derived", 1, oldRecords);
    PPropertyDefinition secondCopy(&derived, "Derived", 1, newRecords);
    secondCopy.m_addedProperties = &added;
    PPropertyDefinition::s_link(&baseDefinition);
    PPropertyDefinition::s_link(&firstCopy);
    PPropertyDefinition::s_link(&secondCopy);

    // Links go to the front, so the search meets the copy linked last first and stops there.
    EXPECT_EQ(PPropertyDefinition::s_findDefinition(&derived), &secondCopy);
    // Size is found in the derived type's own definition. Colour is not, so the search goes on to
    // the parent.
    EXPECT_EQ(PPropertyDefinition::s_findProperty(&derived, "Size"), &newSize);
    EXPECT_EQ(PPropertyDefinition::s_findProperty(&derived, "Colour"), &baseColour);
    EXPECT_EQ(PPropertyDefinition::s_findProperty(&derived, "Added"), &added);
    // Rate exists only in the first copy, which is linked but never consulted.
    EXPECT_EQ(PPropertyDefinition::s_findProperty(&derived, "Rate"), nullptr);
    // The walk goes from a type to its parents only, so starting at base never sees the derived
    // record.
    EXPECT_EQ(PPropertyDefinition::s_findProperty(&base, "Size"), &baseSize);
    EXPECT_EQ(PPropertyDefinition::s_findProperty(&derived, "size"), nullptr);
    EXPECT_EQ(PPropertyDefinition::s_findProperty(nullptr, "Size"), nullptr);
    EXPECT_EQ(PPropertyDefinition::s_findProperty(&derived, nullptr), nullptr);

    // The records are locals: put the list back as it was.
    PPropertyDefinition::s_definitions = savedHead;
}
