// PSSGAssetReport.h
// Asset reports: the messages that checking or preparing an asset left
// behind, each with a severity, a result code and a text, kept in the
// database with the asset and saved and loaded with it. A report belongs
// either to the whole database (the object "AssetReport") or to one object,
// which holds it as user data under the name "AssetReport_" + its own name.
// The items live in one engine-heap array: growing moves them, so item
// pointers stay valid only until the next item is added.
#pragma once

#include "common/commoncore/tvEnumDesc.h"
#include "common/commoncore/tvExport.h"
#include "scenegraph/core/PSSGObject.h"
#include "scenegraph/os/PSSGResult.h"

#include <cstdint>

namespace PSSG
{
class PElement;
class PLinkHandler;
class PParser;

// One message of a report. Owns its text (a string-heap copy, or null).
class TV_EXPORT PAssetReportItem : public PBase
{
public:
    // Severities; stored in files by their names ("NONE" ... "EDITOR").
    enum PType : int32_t
    {
        TYPE_NONE = 0,
        TYPE_WARNING = 1,
        TYPE_ERROR = 2,
        TYPE_IGNORE = 3,
        TYPE_EDITOR = 4,
    };
    // The result code of an item that names none (one past the last code).
    static constexpr int32_t c_noResult = PE_RESULT_COUNT;
    // Room of formatText, terminator included: longer output is cut.
    static constexpr uint32_t c_formatSize = 8192;

    PAssetReportItem() = default;
    ~PAssetReportItem() override;

    const PElement* getElement() const override;
    bool isTypeOf(const PElement* type) const override;

    int32_t getType() const { return m_type; }
    void setType(int32_t type) { m_type = type; }
    int32_t getResult() const { return m_result; }
    void setResult(int32_t result) { m_result = result; }
    // Null while no text was set.
    const char* getText() const { return m_text; }
    // Stores a copy of text (null clears it): 0, or 13 when no copy can be
    // had (the old text is kept then).
    PResult setText(const char* text);
    // Formats into c_formatSize characters (cut beyond c_formatSize - 1) and
    // stores a copy: 0; 1 for a null format; 13 without memory.
    PResult formatText(const char* format, ...) __attribute__((format(printf, 2, 3)));

    // The names of the type and the result code; "UNKNOWN" for values
    // without a name (the result 27 of a new item included).
    const char* getTypeName() const;
    const char* getResultName() const;
    // The name tables, each ended by a null name whose value a name without
    // an entry loads as: TYPE_NONE for types, c_noResult for results.
    static const CommonCore::tvEnumDesc<int32_t>* getTypeTable();
    static const CommonCore::tvEnumDesc<int32_t>* getResultTable();

    // Reads the ASSETREPORTITEM element the parser stands on and moves past
    // it: 6 for another element, the read failure when the file ends.
    PResult load(PParser& parser);
    // Writes one ASSETREPORTITEM element (the text only when set).
    PResult save(PParser& parser) const;
    // Copies type, result and text: 0, or 13 without memory for the text.
    PResult copyFrom(const PAssetReportItem& other);
    // Takes type, result and text from other, which is left empty.
    void takeFrom(PAssetReportItem& other);

    // "ASSETREPORTITEM": type, result, text (all texts). A child record.
    static PElement s_element;
    static int32_t s_typeIndex;
    static int32_t s_resultIndex;
    static int32_t s_textIndex;

private:
    int32_t m_type = TYPE_NONE;
    int32_t m_result = c_noResult;
    char* m_text = nullptr;
};

class TV_EXPORT PAssetReport : public PObject
{
public:
    // Most items one report may hold: a report lists problems of one asset,
    // and a corrupt count must not size an allocation.
    static constexpr uint32_t c_maxItems = 1u << 20;
    // Reports are few: one per database and one per object with problems.
    static constexpr int32_t c_poolGrowth = 8;
    // The name of a database's own report, and the format of an object's.
    static constexpr const char* c_databaseReportName = "AssetReport";
    static constexpr const char* c_objectReportFormat = "AssetReport_%s";

    PAssetReport(PDatabase* database, const char* name);
    // Destroys the items (and their texts), then the object base.
    ~PAssetReport() override;

    const PElement* getElement() const override;
    bool isTypeOf(const PElement* type) const override;

    uint32_t getItemCount() const { return m_itemCount; }
    // Null for an index out of range.
    PAssetReportItem* getItem(uint32_t index) const { return index < m_itemCount ? &m_items[index] : nullptr; }
    // Appends a new, empty item (type 0, result 27, no text); null when the
    // array cannot grow or holds c_maxItems already. Earlier item pointers
    // are invalid afterwards.
    PAssetReportItem* addItem();

    // ---- Queries of the tools --------------------------------------------
    // Each answers 0 and its value through the out argument; 1 for a null
    // out argument, 3 for an index out of range.
    PResult queryItemCount(uint32_t* count) const;
    PResult queryItemTypeName(uint32_t index, const char** name) const;
    // The text may be null (an item without text).
    PResult queryItemText(uint32_t index, const char** text) const;

    // Reads the element the parser stands on with its items as children: 6
    // for another element, a missing, negative or too large item count (one
    // the rest of the file cannot hold included) or a child that is not an
    // item; the read failure when the file ends.
    PResult load(PParser& parser);
    PResult save(PParser& parser);
    // The object clone, then a copy of every item (texts copied).
    PResult cloneData(PObject* clone, PLinkHandler* handler) override;

    // Hands load and save to the database reader and writer. False when the
    // table is full.
    static bool registerSerialization();

    // "ASSETREPORT": itemCount.
    static PElement s_element;
    static int32_t s_itemCountIndex;

private:
    // Destroys every item and frees the array.
    void clearItems();
    // Replaces the items by count new, empty ones: 0, or 13.
    PResult resetItems(uint32_t count);

    PAssetReportItem* m_items = nullptr; // engine heap, m_itemCount items
    uint32_t m_itemCount = 0;
};

// ---- Adding to a database's reports ------------------------------------------

// Creates a report named name and adds it to database. Null with *result
// (result may be null) set: 1 for a null database or name, 18 when the name
// is taken, 13 without memory, 7 before the report type is registered.
TV_EXPORT PAssetReport* createAssetReport(PDatabase* database, const char* name, PResult* result);

// A new, empty item in the right report of database, the report made when
// there is none yet:
// - with an object, the report it holds as user data, else a new report
//   named uniquely after "AssetReport_" + the object's name and attached to
//   the object through the link resolver's handler;
// - without one, the database's object "AssetReport".
// Null when database is null, when "AssetReport" names an object that is not
// a report, or when the report or item cannot be made (the reason goes to
// the error interface).
TV_EXPORT PAssetReportItem* addAssetReportItem(PDatabase* database, PObject* object);

} // namespace PSSG
