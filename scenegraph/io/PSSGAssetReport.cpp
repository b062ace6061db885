// PSSGAssetReport.cpp
#include "scenegraph/io/PSSGAssetReport.h"

#include "common/commoncore/tvCrt.h"
#include "scenegraph/core/PSSGDatabase.h"
#include "scenegraph/core/PSSGElement.h"
#include "scenegraph/core/PSSGLinkProxy.h"
#include "scenegraph/io/PSSGDatabaseReadWrite.h"
#include "scenegraph/io/PSSGParser.h"
#include "scenegraph/os/PSSGError.h"
#include "scenegraph/os/PSSGMemorySystem.h"
#include "scenegraph/os/PSSGStringHeap.h"
#include "scenegraph/os/PSSGTextUtil.h"

#include <cstdarg>
#include <cstring>
#include <new>

namespace PSSG
{
namespace
{
// The smallest an ASSETREPORTITEM element can be in either file form: a
// start tag and an end tag.
constexpr uint64_t c_minItemBytes = 8;

// These names are the file format as well as display text: save writes them and load maps them
// back, so renaming an entry makes files written earlier load with the end entry's value.
const CommonCore::tvEnumDesc<int32_t> c_typeNames[] = {
    {"NONE", PAssetReportItem::TYPE_NONE},
    {"WARNING", PAssetReportItem::TYPE_WARNING},
    {"ERROR", PAssetReportItem::TYPE_ERROR},
    {"IGNORE", PAssetReportItem::TYPE_IGNORE},
    {"EDITOR", PAssetReportItem::TYPE_EDITOR},
    // A severity this build does not know carries no severity.
    {nullptr, PAssetReportItem::TYPE_NONE},
};

// The result names in code order, then the end entry whose value means "no
// result"; built from the one table of result names.
struct ResultNames
{
    // One slot more than there are codes, so the end entry has room after the last name.
    CommonCore::tvEnumDesc<int32_t> m_entries[PE_RESULT_COUNT + 1];
    // The empty initialiser clears every entry first, because a constexpr constructor may not
    // leave a member uninitialised before C++20.
    constexpr ResultNames() : m_entries()
    {
        // Position and code are the same number here, which relies on the result codes running
        // from 0 to PE_RESULT_COUNT - 1 without gaps.
        for (int32_t code = 0; code < PE_RESULT_COUNT; ++code)
            m_entries[code] = {getResultName(code), code};
        m_entries[PE_RESULT_COUNT] = {nullptr, PAssetReportItem::c_noResult};
    }
};
constexpr ResultNames c_resultNames;

// Each entry carries the address of a static index, and load and save identify attributes to the
// parser by those indices. All three start at 0, so they tell the attributes apart only once they
// have been written through these pointers.
PAttributeDefinition s_itemAttributes[] = {
    {"type", &PAssetReportItem::s_typeIndex, PE_ATTRIBUTE_KIND_STRING},
    {"result", &PAssetReportItem::s_resultIndex, PE_ATTRIBUTE_KIND_STRING},
    {"text", &PAssetReportItem::s_textIndex, PE_ATTRIBUTE_KIND_STRING},
};
PAttributeDefinition s_reportAttributes[] = {
    {"itemCount", &PAssetReport::s_itemCountIndex, PE_ATTRIBUTE_KIND_INT},
};

// count new, empty items in one engine-heap block; null for none.
PAssetReportItem* newItems(uint32_t count)
{
    // Null therefore has two meanings, nothing asked for and out of memory; a caller that may pass
    // 0 has to look at count as well, as resetItems does.
    if (count == 0)
        return nullptr;
    // Raw storage with the items constructed in place. It must be given back the same way, by
    // explicit destructor calls and PFree as in clearItems, never with delete[].
    auto* items = static_cast<PAssetReportItem*>(PMalloc(sizeof(PAssetReportItem) * size_t(count)));
    // The null test sits in the loop condition so that a failed allocation constructs nothing and
    // falls through to return null.
    for (uint32_t i = 0; items != nullptr && i < count; ++i)
        ::new (&items[i]) PAssetReportItem();
    return items;
}

bool isElementNamed(const PElement* element, const char* name)
{
    return element != nullptr && element->getName() != nullptr && std::strcmp(element->getName(), name) == 0;
}

// The casts are unchecked. They hold because registerSerialization ties both functions to the
// element of PAssetReport.
PResult loadFunction(PObject& object, PParser& parser) { return static_cast<PAssetReport&>(object).load(parser); }
PResult saveFunction(PObject& object, PParser& parser) { return static_cast<PAssetReport&>(object).save(parser); }
} // namespace

// ---- Items --------------------------------------------------------------------------

int32_t PAssetReportItem::s_typeIndex = 0;
int32_t PAssetReportItem::s_resultIndex = 0;
int32_t PAssetReportItem::s_textIndex = 0;
// A child record: no create function; the catalogue gives it its parent.
PElement PAssetReportItem::s_element("ASSETREPORTITEM", nullptr, nullptr, s_itemAttributes,
                                     int32_t(sizeof(s_itemAttributes) / sizeof(s_itemAttributes[0])), 0);

PAssetReportItem::~PAssetReportItem()
{
    freeText(m_text);
    m_text = nullptr;
}

const PElement* PAssetReportItem::getElement() const { return &s_element; }

bool PAssetReportItem::isTypeOf(const PElement* type) const { return type != nullptr && s_element.isTypeOf(type); }

// formatText frees its buffer straight after this call, so the item has to hold a copy of the text
// and not the caller's pointer.
PResult PAssetReportItem::setText(const char* text) { return replaceText(m_text, text); }

PResult PAssetReportItem::formatText(const char* format, ...)
{
    if (format == nullptr)
        return PE_RESULT_NULL_POINTER_ARGUMENT;
    // Heap rather than stack: reports are written from worker threads with
    // small stacks.
    char* buffer = static_cast<char*>(PMalloc(c_formatSize));
    if (buffer == nullptr)
        return PE_RESULT_OUT_OF_MEMORY;
    va_list arguments;
    va_start(arguments, format);
    // The message is complete in its own buffer before setText replaces the old text, so the
    // item's current text may be one of the arguments.
    CommonCore::tvVsnprintf(buffer, c_formatSize, format, arguments);
    va_end(arguments);
    // The result is kept rather than returned at once, so the buffer is freed whether or not the
    // text could be stored.
    const PResult result = setText(buffer);
    PFree(buffer);
    return result;
}

const char* PAssetReportItem::getTypeName() const { return getEnumName(c_typeNames, m_type); }

const char* PAssetReportItem::getResultName() const { return getEnumName(c_resultNames.m_entries, m_result); }

const CommonCore::tvEnumDesc<int32_t>* PAssetReportItem::getTypeTable() { return c_typeNames; }

const CommonCore::tvEnumDesc<int32_t>* PAssetReportItem::getResultTable() { return c_resultNames.m_entries; }

// Expects the parser on the item's own start tag and leaves it on whatever follows the item, which
// lets PAssetReport::load call this in a plain loop. An unknown type or result name is not an
// error: it takes the value of its table's end entry.
PResult PAssetReportItem::load(PParser& parser)
{
    if (!isElementNamed(parser.getCurrentElement(), "ASSETREPORTITEM"))
        return PE_RESULT_CORRUPT_DATA_SOURCE;
    m_type = getEnumValue(c_typeNames, getTextAttribute(parser, s_typeIndex));
    m_result = getEnumValue(c_resultNames.m_entries, getTextAttribute(parser, s_resultIndex));
    const PResult result = setText(getTextAttribute(parser, s_textIndex));
    if (result != PE_RESULT_NO_ERROR)
        return result;
    // Past the end tag (and anything a newer writer put inside) onto what
    // follows.
    if (!skipElement(parser) || !parser.nextElement(true))
        return readFailure(parser);
    return PE_RESULT_NO_ERROR;
}

// Writes the whole element, start to end, with attributes only. The first failure skips the
// remaining writes and is what the caller gets.
PResult PAssetReportItem::save(PParser& parser) const
{
    PResult result = parser.beginElement(&s_element);
    if (result == PE_RESULT_NO_ERROR)
        result = parser.writeAttribute(s_typeIndex, PE_ATTRIBUTE_KIND_STRING, getTypeName());
    if (result == PE_RESULT_NO_ERROR)
        result = parser.writeAttribute(s_resultIndex, PE_ATTRIBUTE_KIND_STRING, getResultName());
    // An item without text gets no text attribute at all, rather than an empty one.
    if (result == PE_RESULT_NO_ERROR && m_text != nullptr)
    {
        // Files hold texts of c_parserMaxTextLength characters at most, and
        // a formatted message may be longer: the message is cut rather than
        // the whole database left unsaved.
        char cut[c_parserMaxTextLength + 1];
        const char* text = m_text;
        // The limit itself still fits: a text of exactly c_parserMaxTextLength characters is
        // written from m_text directly, and one character more goes through the cut copy and loses
        // its last. The item keeps its full text either way.
        if (std::strlen(m_text) > c_parserMaxTextLength)
        {
            std::memcpy(cut, m_text, c_parserMaxTextLength);
            cut[c_parserMaxTextLength] = '\0';
            text = cut;
        }
        result = parser.writeAttribute(s_textIndex, PE_ATTRIBUTE_KIND_STRING, text);
    }
    return result != PE_RESULT_NO_ERROR ? result : parser.endEmptyElement();
}

// The text is copied first because it is the only step that can fail; on failure the type and
// result still have their old values.
PResult PAssetReportItem::copyFrom(const PAssetReportItem& other)
{
    if (&other == this)
        return PE_RESULT_NO_ERROR;
    const PResult result = setText(other.m_text);
    if (result != PE_RESULT_NO_ERROR)
        return result;
    m_type = other.m_type;
    m_result = other.m_result;
    return PE_RESULT_NO_ERROR;
}

// Moves the text by handing over the pointer, so it cannot fail and allocates nothing.
void PAssetReportItem::takeFrom(PAssetReportItem& other)
{
    // Without this test an item taking from itself would free its text and then clear its own
    // fields.
    if (&other == this)
        return;
    freeText(m_text);
    m_type = other.m_type;
    m_result = other.m_result;
    m_text = other.m_text;
    // The source goes back to an empty item. Clearing its text pointer matters most: its
    // destructor would otherwise free a text that now belongs to this item.
    other.m_type = TYPE_NONE;
    other.m_result = c_noResult;
    other.m_text = nullptr;
}

// ---- Reports ------------------------------------------------------------------------

int32_t PAssetReport::s_itemCountIndex = 0;
// Unlike the item's element, this one has a create function and PObject as its parent, so
// createAssetReport can have the database make a report from it.
PElement PAssetReport::s_element("ASSETREPORT", &PObject::s_create<PAssetReport>, &PObject::s_element,
                                 s_reportAttributes,
                                 int32_t(sizeof(s_reportAttributes) / sizeof(s_reportAttributes[0])), 0);

PAssetReport::PAssetReport(PDatabase* database, const char* name) : PObject(database, name) {}

PAssetReport::~PAssetReport() { clearItems(); }

const PElement* PAssetReport::getElement() const { return &s_element; }

bool PAssetReport::isTypeOf(const PElement* type) const { return type != nullptr && s_element.isTypeOf(type); }

// Undoes newItems: destructors by hand, then the block. Pointer and count are reset together, so a
// second call finds no items to destroy and the report can be filled again.
void PAssetReport::clearItems()
{
    for (uint32_t i = 0; i < m_itemCount; ++i)
        m_items[i].~PAssetReportItem();
    PFree(m_items);
    m_items = nullptr;
    m_itemCount = 0;
}

// The old items go before the new ones are allocated, so running out of memory leaves an empty
// report, not the previous one. The count is set last and never exceeds what the array holds. A
// count of 0 succeeds with no array.
PResult PAssetReport::resetItems(uint32_t count)
{
    clearItems();
    m_items = newItems(count);
    if (count != 0 && m_items == nullptr)
        return PE_RESULT_OUT_OF_MEMORY;
    m_itemCount = count;
    return PE_RESULT_NO_ERROR;
}

// Grows the array by exactly one: with 3 items it allocates 4, moves items 0 to 2 across and
// returns item 3. Every item pointer obtained earlier from this report is invalid afterwards. On
// failure it returns null and the existing items stay as they were.
PAssetReportItem* PAssetReport::addItem()
{
    // load refuses a count above the same limit, so a report that grew past it could not be read
    // back.
    if (m_itemCount >= c_maxItems)
        return nullptr;
    const uint32_t count = m_itemCount + 1;
    PAssetReportItem* array = newItems(count);
    if (array == nullptr)
        return nullptr;
    // The texts move with their items: nothing is copied.
    for (uint32_t i = 0; i < m_itemCount; ++i)
        array[i].takeFrom(m_items[i]);
    // Destroys only emptied items, as their texts have already moved. It also sets m_itemCount to
    // 0, which is why the new count was worked out beforehand.
    clearItems();
    m_items = array;
    m_itemCount = count;
    return &m_items[count - 1];
}

PResult PAssetReport::queryItemCount(uint32_t* count) const
{
    if (count == nullptr)
        return PE_RESULT_NULL_POINTER_ARGUMENT;
    *count = m_itemCount;
    return PE_RESULT_NO_ERROR;
}

// The output pointer is checked before the index, and nothing is written through it unless the
// call succeeds.
PResult PAssetReport::queryItemTypeName(uint32_t index, const char** name) const
{
    if (name == nullptr)
        return PE_RESULT_NULL_POINTER_ARGUMENT;
    if (index >= m_itemCount)
        return PE_RESULT_ARGUMENT_OUT_OF_RANGE;
    *name = m_items[index].getTypeName();
    return PE_RESULT_NO_ERROR;
}

PResult PAssetReport::queryItemText(uint32_t index, const char** text) const
{
    if (text == nullptr)
        return PE_RESULT_NULL_POINTER_ARGUMENT;
    if (index >= m_itemCount)
        return PE_RESULT_ARGUMENT_OUT_OF_RANGE;
    *text = m_items[index].getText();
    return PE_RESULT_NO_ERROR;
}

// Reads the count first, then the PObject part, then the items. PAssetReportItem::load insists on
// standing on an item element, so loadBase must leave the parser on the first one.
PResult PAssetReport::load(PParser& parser)
{
    const PElement* current = parser.getCurrentElement();
    if (current == nullptr || !current->isTypeOf(&s_element))
        return PE_RESULT_CORRUPT_DATA_SOURCE;
    // Starts at a value the test below rejects, so a count that was never filled in cannot pass as
    // 0 items.
    int32_t count = -1;
    // The kind is tested before the value is read into an int32_t, and the sign before the cast to
    // unsigned. A count within c_maxItems must still fit the file: 1000 items need at least 8000
    // remaining bytes.
    if (parser.getAttributeKind(s_itemCountIndex) != PE_ATTRIBUTE_KIND_INT ||
        !parser.getAttribute(s_itemCountIndex, &count) || count < 0 || uint32_t(count) > c_maxItems)
        return PE_RESULT_CORRUPT_DATA_SOURCE;
    // Each item is an element of its own further on: a count the rest of the
    // file cannot hold is corrupt and must not size the array.
    if (uint64_t(count) * c_minItemBytes > remainingBytes(parser))
        return PE_RESULT_CORRUPT_DATA_SOURCE;
    PResult result = PObjectSerialization::loadBase(*this, parser);
    if (result == PE_RESULT_NO_ERROR)
        result = resetItems(uint32_t(count));
    // Stops at the first bad item; those after it stay empty but are still counted.
    for (uint32_t i = 0; i < m_itemCount && result == PE_RESULT_NO_ERROR; ++i)
        result = m_items[i].load(parser);
    return result != PE_RESULT_NO_ERROR ? result : skipRestOfElement(parser);
}

// Unlike an item, the report does not open or close its own element here. The count is an
// attribute of that element, so it is written before any child item.
PResult PAssetReport::save(PParser& parser)
{
    const int32_t count = int32_t(m_itemCount);
    PResult result = parser.writeAttribute(s_itemCountIndex, PE_ATTRIBUTE_KIND_INT, &count);
    if (result == PE_RESULT_NO_ERROR)
        result = PObjectSerialization::saveBase(*this, parser);
    for (uint32_t i = 0; i < m_itemCount && result == PE_RESULT_NO_ERROR; ++i)
        result = m_items[i].save(parser);
    return result;
}

PResult PAssetReport::cloneData(PObject* clone, PLinkHandler* handler)
{
    if (clone == nullptr || handler == nullptr)
        return PE_RESULT_NULL_POINTER_ARGUMENT;
    PResult result = PObject::cloneData(clone, handler);
    if (result != PE_RESULT_NO_ERROR)
        return result;
    // Unchecked: the clone must itself be a PAssetReport. Its items are replaced, and each text is
    // copied, so the two reports share nothing that either destructor frees.
    PAssetReport* copy = static_cast<PAssetReport*>(clone);
    result = copy->resetItems(m_itemCount);
    for (uint32_t i = 0; i < m_itemCount && result == PE_RESULT_NO_ERROR; ++i)
        result = copy->m_items[i].copyFrom(m_items[i]);
    return result;
}

// Only the report is registered. Items need no entry, since the report's load and save call theirs
// directly.
bool PAssetReport::registerSerialization()
{
    return PObjectSerialization::registerType(&s_element, &loadFunction, &saveFunction);
}

// ---- Adding to a database's reports ------------------------------------------

PAssetReport* createAssetReport(PDatabase* database, const char* name, PResult* result)
{
    // The answer when either argument is null; otherwise createObject and then addObject overwrite
    // it.
    PResult status = PE_RESULT_NULL_POINTER_ARGUMENT;
    PObject* report = nullptr;
    if (database != nullptr && name != nullptr)
    {
        report = database->createObject(&PAssetReport::s_element, name, &status);
        if (report != nullptr)
        {
            status = database->addObject(report);
            if (status != PE_RESULT_NO_ERROR)
            {
                // The database did not take the report, so it is still this function's to delete.
                delete report;
                report = nullptr;
            }
        }
    }
    if (result != nullptr)
        *result = report != nullptr ? PE_RESULT_NO_ERROR : status;
    return static_cast<PAssetReport*>(report);
}

namespace
{
// The report object holds as user data, or a new one attached to it; null
// (reported) when it cannot be made.
PAssetReport* reportOfObject(PDatabase* database, PObject* object)
{
    // An object keeps one report: later items for it land in the report attached the first time,
    // and no new name is needed.
    if (PObject* held = object->getUserData(&PAssetReport::s_element))
        return static_cast<PAssetReport*>(held);
    const char* objectName = object->getName() != nullptr ? object->getName() : "";
    PDatabaseUniqueNameHelper name(database, PAssetReport::c_objectReportFormat, objectName);
    if (name.getText() == nullptr)
    {
        PError::setLastError("Asset report: no free name for the report of %s", objectName);
        return nullptr;
    }
    PResult result = PE_RESULT_NO_ERROR;
    PAssetReport* report = createAssetReport(database, name.getText(), &result);
    if (report == nullptr)
    {
        PError::setLastError("Asset report: the report %s cannot be made (%s)", name.getText(),
                             PError::getErrorString(result));
        return nullptr;
    }
    result = object->addUserData(report, &PLinkHandlerLinkResolver::s_singleton);
    if (result != PE_RESULT_NO_ERROR)
    {
        // A report nobody holds would only be found by name: drop it.
        object->removeUserData(report);
        delete report;
        // The name comes from the helper, because the report has just been deleted.
        PError::setLastError("Asset report: %s cannot be attached to %s (%s)", name.getText(), objectName,
                             PError::getErrorString(result));
        return nullptr;
    }
    return report;
}

// The database's own report, made when there is none; null (reported) when
// the name belongs to another kind of object or the report cannot be made.
PAssetReport* reportOfDatabase(PDatabase* database)
{
    if (PObject* existing = database->link(PAssetReport::c_databaseReportName))
    {
        // The lookup is by name alone, so the type has to be confirmed before the cast.
        if (existing->isTypeOf(&PAssetReport::s_element))
            return static_cast<PAssetReport*>(existing);
        PError::setLastError("Asset report: %s in %s is not a report", PAssetReport::c_databaseReportName,
                             database->getName() != nullptr ? database->getName() : "");
        return nullptr;
    }
    PResult result = PE_RESULT_NO_ERROR;
    PAssetReport* report = createAssetReport(database, PAssetReport::c_databaseReportName, &result);
    if (report == nullptr)
        PError::setLastError("Asset report: the database report cannot be made (%s)", PError::getErrorString(result));
    return report;
}
} // namespace

// The report owns the returned item, and the pointer lasts only until another item is added to the
// same report, so fill it in at once. A null object selects the database's own report. A null
// database returns null without setting an error.
PAssetReportItem* addAssetReportItem(PDatabase* database, PObject* object)
{
    if (database == nullptr)
        return nullptr;
    PAssetReport* report = object != nullptr ? reportOfObject(database, object) : reportOfDatabase(database);
    if (report == nullptr)
        return nullptr;
    // If this fails, a report made just above stays in the database without items, and the next
    // call finds it again.
    PAssetReportItem* item = report->addItem();
    if (item == nullptr)
        PError::setLastError("Asset report: %s cannot take another item", report->getName());
    return item;
}

} // namespace PSSG
