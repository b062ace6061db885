// wedStatsBase.h
// The data model of the editor's gameplay statistics: named filter sets
// (types, sub-types, fields, tags), the samples objects report, and the rows
// that views group them into. Samples and rows refer to set entries by index,
// so an index is only meaningful next to the sets of the object that holds it;
// sets only grow, which keeps those indices valid. Main thread only.
#pragma once

#include "common/commoncore/tvString.h"
#include "common/commoncore/tvVector.h"
#include "scenegraph/core/PSSGElement.h"
#include "scenegraph/core/PSSGObject.h"

#include <cstdint>

namespace Tarvel
{
struct wedLibStatsField;

// An index that names no entry of a set.
constexpr uint32_t WED_STATS_NO_INDEX = 0xFFFFFFFFu;

// Modes of a tag in a tag set.
enum wedStatsTagMode : int32_t
{
    WED_STATS_TAG_EXCLUDE = 0,   // samples carrying the tag are dropped
    WED_STATS_TAG_INCLUDE = 1,   // the tag is accepted (default for new tags)
    WED_STATS_TAG_MANDATORY = 2, // when any tag is mandatory, only those are accepted
};

// Row kinds: what a level groups by or a sort key compares.
enum wedStatsKind : uint32_t
{
    WED_STATS_KIND_SAMPLE = 0, // single samples, never grouped
    WED_STATS_KIND_OBJECT = 1,
    WED_STATS_KIND_TYPE = 2,
    WED_STATS_KIND_SUBTYPE = 3,
    WED_STATS_KIND_TAGS = 4,
    WED_STATS_KIND_FIELD = 5,
    WED_STATS_KIND_FIELD_TOTAL = 6,
    WED_STATS_KIND_TOTAL = 7, // all rows equal
};

enum wedStatsSortMode : uint32_t
{
    WED_STATS_ASCENDING = 0,
    WED_STATS_DESCENDING = 1,
};

// One entry of a set.
struct wedStatsOrderedString
{
    wedStatsOrderedString() = default;
    // A new entry: order 0, state 1.
    wedStatsOrderedString(const char* name, const wedLibStatsField* object);

    CommonCore::tvString m_name;
    CommonCore::tvString m_lowerName; // m_name with A-Z lowered, the ranking key
    // Rank among the set's entries after rankByName (position in the library
    // list for library fields, 0 before).
    uint32_t m_order = 0;
    // String sets: 0 hidden, non-zero shown. Tag sets: a wedStatsTagMode.
    int32_t m_state = 1;
    const wedLibStatsField* m_object = nullptr; // library description, not owned; may be null

    // The library description's display name when there is one (may be
    // empty), else the name. Never null.
    const char* getDisplayText() const;
};

using wedStatsStringList = CommonCore::tvVector<wedStatsOrderedString>;

// An ordered set of names with a shown flag each.
class wedStatsOrderedStringSet : public PSSG::PBase
{
public:
    const PSSG::PElement* getElement() const override;
    bool isTypeOf(const PSSG::PElement* type) const override;

    // Position of the first entry named exactly name (case-sensitive, null
    // equals empty); a new entry is appended when there is none.
    uint32_t findOrAdd(const char* name);
    // Position of the first exact match, or -1.
    int32_t find(const char* name) const;
    // For each entry of other, in order: findOrAdd its name and take its state.
    void copyStatesFrom(const wedStatsStringList& other);
    // Sets each entry's order to its rank by lowered name.
    void rankByName();

    wedStatsStringList m_list;

    static PSSG::PElement s_element;
};

// An ordered set of tags, each with a wedStatsTagMode. Tag i owns the bit
// 1 << (i % 32).
class wedStatsTagSet : public PSSG::PBase
{
public:
    const PSSG::PElement* getElement() const override;
    bool isTypeOf(const PSSG::PElement* type) const override;

    uint32_t findOrAdd(const char* name);
    int32_t find(const char* name) const;
    void copyStatesFrom(const wedStatsStringList& other);
    void rankByName();
    // acceptedBits: the mandatory tags' bits when any tag is mandatory, else
    // the included ones; excludedBits: the excluded tags' bits.
    void getMasks(uint32_t& acceptedBits, uint32_t& excludedBits) const;

    wedStatsStringList m_list;

    static PSSG::PElement s_element;
};

// The identity of a sample or row.
struct wedStatsKey
{
    PSSG::PBase* m_object = nullptr; // the reporting object, not owned; may be null
    uint32_t m_typeIndex = WED_STATS_NO_INDEX;
    uint32_t m_subTypeIndex = WED_STATS_NO_INDEX;
    uint32_t m_tagBits = 0; // bit i: the object carries tag i
    uint32_t m_fieldIndex = WED_STATS_NO_INDEX;
};

// One reported number.
struct wedStatsSample
{
    wedStatsKey m_key;
    uint32_t m_value = 0;
};

// One key of ordering or grouping.
struct wedStatsSort
{
    uint32_t m_kind = WED_STATS_KIND_SAMPLE; // a wedStatsKind
    uint32_t m_mode = WED_STATS_ASCENDING;   // a wedStatsSortMode
    int64_t m_field = -1;                    // kind 6: the Fields index whose total is compared; -1 for none
};

// One level of the row hierarchy (the sort's field is not used).
struct wedStatsLevel
{
    wedStatsSort m_sort;
    // Non-zero: the level's rows are drawn without children and no level
    // below is drawn.
    uint32_t m_collapsed = 0;
};

struct wedStatsFieldTotal
{
    uint32_t m_fieldIndex = 0;
    uint32_t m_total = 0; // wraps on overflow
};

// One row of a level. A fresh row has firstChild > lastChild.
struct wedStatsRowEntry
{
    wedStatsKey m_key;                          // from the first sample or child merged in
    uint32_t m_firstChild = WED_STATS_NO_INDEX; // first child in the next level's group
    uint32_t m_lastChild = 0;                   // last child, inclusive
    uint32_t m_count = 0;                       // objects counted in the row
    CommonCore::tvVector<wedStatsFieldTotal> m_totals;

    // Position of the total of fieldIndex, or -1.
    int32_t findTotal(uint32_t fieldIndex) const;
    // The total of fieldIndex, 0 when the row has none.
    uint32_t getTotal(uint32_t fieldIndex) const;
    // Adds value to the total of fieldIndex (created at 0 when absent).
    void addToTotal(uint32_t fieldIndex, uint32_t value);
    // Counts sample into the row as child childIndex of the level below.
    void accumulate(const wedStatsSample& sample, uint32_t childIndex);
    // Merges child (row childIndex of a level of kind childKind) into the row.
    void merge(uint32_t childKind, const wedStatsRowEntry& child, uint32_t childIndex);
};

// The rows of one level.
struct wedStatsGroup
{
    CommonCore::tvVector<wedStatsRowEntry> m_entries;
    uint32_t m_levelIndex = 0;
    wedStatsLevel m_level;
};

// One value column of a report.
struct wedStatsColumn
{
    uint32_t m_fieldIndex = 0;
    int32_t m_x = 0; // offset from the report's left edge
};

// The four sets shared by the collecting object and the views.
class wedStatsBase : public PSSG::PBase
{
public:
    const PSSG::PElement* getElement() const override;
    bool isTypeOf(const PSSG::PElement* type) const override;

    // The member addresses behind the editor's child-object properties.
    wedStatsOrderedStringSet* getTypes() { return &m_types; }
    wedStatsOrderedStringSet* getSubTypes() { return &m_subTypes; }
    wedStatsOrderedStringSet* getFields() { return &m_fields; }
    wedStatsTagSet* getTags() { return &m_tags; }

    wedStatsOrderedStringSet m_types;
    wedStatsOrderedStringSet m_subTypes;
    wedStatsOrderedStringSet m_fields;
    wedStatsTagSet m_tags;

    static PSSG::PElement s_element;

    // Registers the element types of the statistics classes (string set,
    // tag set, base, collecting object, view) in that fixed order into the
    // process-wide registry. Types already registered are left as they are.
    // Call before the registry's primes are assigned.
    static void s_registerElementTypes();
};

// The type-tested casts of the editor's property system: the object when it
// is of that element type (or derived), else null (also for null).
PSSG::PBase* wedStatsCastToBase(PSSG::PBase* object);
wedStatsOrderedStringSet* wedStatsCastToOrderedStringSet(PSSG::PBase* object);
wedStatsTagSet* wedStatsCastToTagSet(PSSG::PBase* object);

// The label of an object: "NONE" for null, its name for a scene-graph object
// with a name, else its element type's name ("NONE" when that has none).
const char* wedStatsGetObjectName(const PSSG::PBase* object);

} // namespace Tarvel
