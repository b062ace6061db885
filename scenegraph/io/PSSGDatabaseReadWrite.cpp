#include "scenegraph/io/PSSGDatabaseReadWrite.h"

#include "common/commoncore/tvCrt.h"
#include "common/commoncore/tvError.h"
#include "common/commoncore/tvVector.h"
#include "scenegraph/core/PSSGDatabase.h"
#include "scenegraph/core/PSSGElement.h"
#include "scenegraph/core/PSSGElementCatalogue.h"
#include "scenegraph/core/PSSGLinkProxy.h"
#include "scenegraph/core/PSSGLinkResolver.h"
#include "scenegraph/io/PSSGBinaryObject.h"
#include "scenegraph/io/PSSGBinaryParser.h"
#include "scenegraph/io/PSSGBufferedStream.h"
#include "scenegraph/io/PSSGFileStream.h"
#include "scenegraph/io/PSSGLayer.h"
#include "scenegraph/io/PSSGMemoryStream.h"
#include "scenegraph/io/PSSGNamingConflict.h"
#include "scenegraph/io/PSSGParser.h"
#include "scenegraph/io/PSSGStreamSource.h"
#include "scenegraph/os/PSSGError.h"
#include "scenegraph/os/PSSGMemorySystem.h"
#include "scenegraph/os/PSSGStream.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>

namespace PSSG
{
namespace
{
// ---- Object load and save functions ------------------------------------------

struct SerializationEntry
{
    const PElement* m_type;
    PObjectLoadFunction m_load;
    PObjectSaveFunction m_save;
};

SerializationEntry s_serialization[PObjectSerialization::c_capacity];
int32_t s_serializationCount = 0;

// The entry of type or of its nearest ancestor that has one; null when only
// the object base applies.
const SerializationEntry* findSerialization(const PElement* type)
{
    for (; type != nullptr; type = type->getParent())
    {
        for (int32_t i = 0; i < s_serializationCount; ++i)
        {
            if (s_serialization[i].m_type == type)
                return &s_serialization[i];
        }
    }
    return nullptr;
}

// ---- Plug-ins -------------------------------------------------------------------

// Sub-layer files come from a registered stream source when one holds
// them in memory, else through the stream openers, unless a test or tool
// installs its own opener. A source's stream may serve several loads at once,
// so each read gets a stream of its own over the source's bytes.
PStream* openThroughStreamOpeners(const char* mount, const char* fileName, bool* ownedByCaller)
{
    *ownedByCaller = true;
    if (PMemoryStream* held = findSourceStream(fileName))
        return new (std::nothrow)
            PMemoryStream(held->getName(), held->getPath(), held->getBuffer(), held->getSize(), false, PSTREAM_INPUT);
    return PResourceType::openStream(fileName, mount, true, PSTREAM_INPUT);
}

PParserFactory s_xmlParserFactory = nullptr;
PSubLayerOpener s_subLayerOpener = &openThroughStreamOpeners;
constexpr int32_t c_maxImporters = 8;
PImporterFunction s_importers[c_maxImporters] = {};
int32_t s_importerCount = 0;

// Peeked at the start of every stream to choose the reader.
constexpr uint64_t c_peekSize = 8;
// How much of an XML stream is searched for "COLLADA" and "PSSG".
constexpr uint64_t c_xmlPeekSize = 2048;
// Smallest element record in a file (index, size, attribute block size):
// no file holds more objects than its bytes divided by this.
constexpr uint64_t c_minObjectRecordBytes = 12;
// A user-data list longer than this is taken to loop (a list that holds one
// object twice cannot be walked by object).
constexpr int32_t c_maxUserDataLinks = 1 << 16;

const unsigned char c_utf8Mark[3] = {0xEF, 0xBB, 0xBF};

// ---- Per-thread readers ---------------------------------------------------------

// One reader of each form per thread, reused by every load on that thread; a
// load inside a load finds the reader busy and uses a reader of its own.
struct ThreadReaders
{
    PParser* m_readers[2] = {nullptr, nullptr};
    bool m_busy[2] = {false, false};
    ~ThreadReaders()
    {
        delete m_readers[0];
        delete m_readers[1];
    }
};
thread_local ThreadReaders t_readers;

enum ReaderForm
{
    READER_BINARY = 0,
    READER_XML = 1,
};

PParser* makeReader(ReaderForm form)
{
    if (form == READER_BINARY)
        return new PBinaryParser();
    return s_xmlParserFactory != nullptr ? s_xmlParserFactory() : nullptr;
}

// A reader for one load; release it with releaseReader.
PParser* acquireReader(ReaderForm form, bool& isThreadReader)
{
    isThreadReader = false;
    if (t_readers.m_busy[form])
        return makeReader(form);
    PParser*& reader = t_readers.m_readers[form];
    // Slots are laid out when a reader is made: types registered since then
    // need a new one.
    if (reader != nullptr && reader->getAttributeCount() != PElement::getAttributeCount())
    {
        delete reader;
        reader = nullptr;
    }
    if (reader == nullptr)
    {
        PKeptMemoryScope kept("a thread's reader lives as long as the thread");
        reader = makeReader(form);
    }
    if (reader != nullptr)
    {
        t_readers.m_busy[form] = true;
        isThreadReader = true;
    }
    return reader;
}

void releaseReader(ReaderForm form, PParser* reader, bool isThreadReader)
{
    if (reader == nullptr)
        return;
    reader->close();
    reader->setNamedLinkHandler(nullptr);
    if (isThreadReader)
        t_readers.m_busy[form] = false;
    else
        delete reader;
}

// ---- Reading helpers --------------------------------------------------------------

template <typename T>
bool getValue(PParser& parser, int32_t index, int32_t kind, T* value)
{
    return parser.getAttributeKind(index) == kind && parser.getAttribute(index, value);
}

// The user-data links read during one load, made once every object of the
// file exists: a link may name an object further on in the file.
class PendingUserData
{
public:
    PendingUserData() = default;
    PendingUserData(const PendingUserData&) = delete;
    PendingUserData& operator=(const PendingUserData&) = delete;
    ~PendingUserData() { clear(); }

    // False when memory runs out.
    bool add(PObject* object, const char* text)
    {
        if (m_count == m_capacity)
        {
            const uint32_t capacity = m_capacity == 0 ? 16 : m_capacity * 2;
            Entry* grown = static_cast<Entry*>(PRealloc(m_entries, sizeof(Entry) * capacity));
            if (grown == nullptr)
                return false;
            m_entries = grown;
            m_capacity = capacity;
        }
        const size_t length = std::strlen(text);
        char* copy = static_cast<char*>(PMalloc(length + 1));
        if (copy == nullptr)
            return false;
        std::memcpy(copy, text, length + 1);
        m_entries[m_count++] = {object, copy};
        return true;
    }

    // Links each object, in reading order, to the object its text names in
    // database; texts naming other databases stay unlinked. 13 out of memory.
    PResult resolve(PDatabase* database)
    {
        PResult result = PE_RESULT_NO_ERROR;
        for (uint32_t i = 0; i < m_count && result == PE_RESULT_NO_ERROR; ++i)
        {
            PObject* target = PParser::findLinkTarget(database, m_entries[i].m_text);
            if (target != nullptr && m_entries[i].m_object->addUserData(target) != PE_RESULT_NO_ERROR)
                result = PE_RESULT_OUT_OF_MEMORY;
        }
        clear();
        return result;
    }

    void clear()
    {
        for (uint32_t i = 0; i < m_count; ++i)
            PFree(m_entries[i].m_text);
        PFree(m_entries);
        m_entries = nullptr;
        m_count = m_capacity = 0;
    }

private:
    struct Entry
    {
        PObject* m_object;
        char* m_text; // engine heap
    };
    Entry* m_entries = nullptr;
    uint32_t m_count = 0;
    uint32_t m_capacity = 0;
};

// The pending links of the load running on this thread (null outside loads).
thread_local PendingUserData* t_pendingUserData = nullptr;

// Pre-sizes pools from TYPEINFO counts, within one budget for the whole load:
// a file cannot hold more objects than its bytes allow, however many TYPEINFO
// elements it repeats.
class PoolReservation
{
public:
    explicit PoolReservation(uint64_t bytes)
        : m_budget(std::min<uint64_t>(bytes / c_minObjectRecordBytes, PElement::c_maxReserveCount))
    {
    }

    // 6 for a count that no sound file holds: negative, or more objects of
    // one type than a pool may be given (the file is damaged).
    PResult reserve(PDatabase* database, const char* typeName, int32_t count)
    {
        if (count < 0 || count > PElement::c_maxReserveCount)
            return PE_RESULT_CORRUPT_DATA_SOURCE;
        if (typeName == nullptr || count == 0 || m_budget == 0)
            return PE_RESULT_NO_ERROR;
        const PElement* type = PElement::tokeniseElement(typeName);
        if (type == nullptr || type == &PElement::s_endOfElement)
            return PE_RESULT_NO_ERROR;
        const int32_t allowed = static_cast<int32_t>(std::min<uint64_t>(uint64_t(count), m_budget));
        const PResult result = type->reservePool(database, allowed);
        if (result == PE_RESULT_ARGUMENT_OUT_OF_RANGE)
            return PE_RESULT_CORRUPT_DATA_SOURCE;
        // Memory refused for the reservation only costs speed: objects still
        // get blocks one by one.
        if (result == PE_RESULT_NO_ERROR)
            m_budget -= uint64_t(allowed);
        return PE_RESULT_NO_ERROR;
    }

private:
    uint64_t m_budget;
};

void readDatabaseAttributes(PDatabase* database, PParser& parser, bool resolve)
{
    const int32_t* indices = PDatabase::s_attributeIndices;
    // Indices in the order of PDatabase::s_attributeIndices.
    const int32_t fileVersionIndex = indices[2];
    const int32_t scaleIndex = indices[6];
    const int32_t upIndex = indices[7];
    const int32_t layerIndex = indices[8];

    if (const char* fileVersion = getTextAttribute(parser, fileVersionIndex))
    {
        const int32_t version = std::atoi(fileVersion);
        const int32_t lowest = database->getLowestFileVersion();
        if (lowest == -1 || lowest > version)
            database->setLowestFileVersion(version);
    }
    if (resolve)
    {
        database->setNextLayerID(2);
        int32_t layer = 0;
        if (getValue(parser, layerIndex, PE_ATTRIBUTE_KIND_INT, &layer))
            database->setNextLayerID(layer);
    }
    float vector[4];
    if (getValue(parser, upIndex, PE_ATTRIBUTE_KIND_FLOAT3, vector))
        database->setUp(vector[0], vector[1], vector[2]);
    if (getValue(parser, scaleIndex, PE_ATTRIBUTE_KIND_FLOAT3, vector))
        database->setScale(vector[0], vector[1], vector[2]);
}

// Reads every element of an open reader into database.
PResult readElements(PDatabase* database, PParser& parser, bool resolve)
{
    PResult result = parser.readHeader();
    if (result != PE_RESULT_NO_ERROR)
        return result;
    const PElement* typeInfo = PElement::tokeniseElement("TYPEINFO");
    const int32_t typeNameIndex = PElementCatalogue::getAttributeIndex("TYPEINFO", "typeName");
    const int32_t typeCountIndex = PElementCatalogue::getAttributeIndex("TYPEINFO", "typeCount");
    PoolReservation reservation(parser.getRemainingContentBytes());

    bool more = parser.nextElement(false);
    if (more && parser.getCurrentElement() == &PDatabase::s_element)
    {
        readDatabaseAttributes(database, parser, resolve);
        more = parser.nextElement(false);
    }
    while (more)
    {
        const PElement* type = parser.getCurrentElement();
        if (type == nullptr || type == &PElement::s_endOfElement)
            return PE_RESULT_CORRUPT_DATA_SOURCE;
        if (type == typeInfo && typeInfo != nullptr)
        {
            int32_t count = 0;
            getValue(parser, typeCountIndex, PE_ATTRIBUTE_KIND_INT, &count);
            result = reservation.reserve(database, getTextAttribute(parser, typeNameIndex), count);
            if (result != PE_RESULT_NO_ERROR)
                return result;
        }
        else
        {
            result = PDatabaseReadWrite::loadObject(database, parser, nullptr);
            if (result != PE_RESULT_NO_ERROR)
                return result;
        }
        more = parser.nextElement(false);
    }
    return parser.getReadError();
}

// Opens sub-layer files by the loader's mount rules and reads them.
class SubLayerLoader : public PSubLayerLoader
{
public:
    explicit SubLayerLoader(PNamedLinkHandler* handler) : m_handler(handler) {}

    PResult loadSubLayer(PDatabase* database, const char* fileName) override
    {
        if (database == nullptr || fileName == nullptr)
            return PE_RESULT_FILE_DOES_NOT_EXIST;
        bool owned = true;
        PStream* stream = nullptr;
        if (database->isLevelState() && database->getName() != nullptr)
        {
            // "<name without extension>_kla:./"
            char mount[300];
            const char* name = database->getName();
            const char* dot = std::strrchr(name, '.');
            const int32_t length = static_cast<int32_t>(dot != nullptr ? dot - name : std::strlen(name));
            // A cut mount name would open another level's folder.
            const int32_t written = CommonCore::tvSnprintf(mount, sizeof(mount), "%.*s_kla:./", length, name);
            if (written > 0 && static_cast<size_t>(written) < sizeof(mount))
                stream = s_subLayerOpener(mount, fileName, &owned);
        }
        if (stream == nullptr)
        {
            owned = true;
            stream = s_subLayerOpener("tvio:./", fileName, &owned);
        }
        if (stream == nullptr)
            return PE_RESULT_FILE_DOES_NOT_EXIST;
        // A stream that did not open loads nothing; the layer object is then
        // missing, which the caller reports.
        PResult result = PE_RESULT_NO_ERROR;
        if (stream->isOpen())
        {
            result = PDatabaseReadWrite::load(database, stream, m_handler, false);
            stream->close();
        }
        if (owned)
            delete stream;
        return result;
    }

private:
    PNamedLinkHandler* m_handler;
};

// Searches bytes for text; the offset or -1.
int64_t findText(const unsigned char* bytes, uint64_t size, const char* text)
{
    const size_t length = std::strlen(text);
    const unsigned char* end = bytes + size;
    const unsigned char* found = std::search(bytes, end, text, text + length);
    return found != end ? static_cast<int64_t>(found - bytes) : -1;
}

// ---- Saving helpers ---------------------------------------------------------------

// Every object in the database's walk order.
class ObjectCollector : public PDatabaseObjectVisitor
{
public:
    bool visit(PObject* object) override
    {
        m_objects.push_back(object);
        return true;
    }
    CommonCore::tvVector<PObject*> m_objects;
};

// The listable position whose run holds the object: its type's, or its
// nearest listable ancestor's.
int32_t listableRunOf(const PObject& object)
{
    const PElement* type = object.getElement();
    while (type != nullptr && type->getListableIndex() < 0)
        type = type->getParent();
    return type != nullptr ? type->getListableIndex() : -1;
}

class SaveVisitor : public PDatabaseObjectVisitor
{
public:
    SaveVisitor(PParser& writer, PDatabaseSaveFilter* filter, int32_t typeIndex)
        : m_writer(writer), m_filter(filter), m_filterObject(filter != nullptr ? filter->getFilterObject() : nullptr),
          m_typeIndex(typeIndex), m_library(PElement::tokeniseElement("LIBRARY"))
    {
    }

    bool visit(PObject* object) override
    {
        const bool isFilterObject = object == m_filterObject && object != nullptr;
        if (object->getOwnerObject() != nullptr && !isFilterObject)
            return true;
        if (m_filter != nullptr && !isFilterObject && !m_filter->writeObject(object))
            return true;
        // The library type: the ancestor (or the type) right below PObject.
        const PElement* libraryType = object->getElement();
        while (libraryType != &PObject::s_element && libraryType->getParent() != nullptr &&
               libraryType->getParent() != &PObject::s_element)
            libraryType = libraryType->getParent();
        if (libraryType != m_currentLibrary)
        {
            if ((m_result = endLibrary()) != PE_RESULT_NO_ERROR)
                return false;
            if (m_library == nullptr)
            {
                m_result = PE_RESULT_UNKNOWN_ERROR;
                return false;
            }
            const char* name = libraryType->getName() != nullptr ? libraryType->getName() : "";
            if ((m_result = m_writer.beginElement(m_library)) != PE_RESULT_NO_ERROR ||
                (m_result = m_writer.writeAttribute(m_typeIndex, PE_ATTRIBUTE_KIND_STRING, name)) != PE_RESULT_NO_ERROR)
                return false;
            m_currentLibrary = libraryType;
        }
        m_result = PObjectSerialization::saveElement(*object, m_writer);
        return m_result == PE_RESULT_NO_ERROR;
    }

    PResult endLibrary()
    {
        if (m_currentLibrary == nullptr)
            return PE_RESULT_NO_ERROR;
        m_currentLibrary = nullptr;
        return m_writer.endElement(m_library);
    }

    PResult m_result = PE_RESULT_NO_ERROR;

private:
    PParser& m_writer;
    PDatabaseSaveFilter* m_filter;
    const PObject* m_filterObject;
    int32_t m_typeIndex;
    const PElement* m_library;
    const PElement* m_currentLibrary = nullptr;
};

PResult writeDatabase(PDatabase* database, PParser& writer, PDatabaseSaveFilter* filter, int32_t minorVersion)
{
    const int32_t* indices = PDatabase::s_attributeIndices;
    const bool headerParts = filter == nullptr || filter->writeHeaderParts();
    PResult result = writer.beginElement(&PDatabase::s_element);
    const char* version = database->getVersion() != nullptr ? database->getVersion() : "";
    const char* fileVersion = database->getFileVersion() != nullptr ? database->getFileVersion() : "";
    const int32_t minor = minorVersion == -1 ? database->getMinorVersion() : minorVersion;
    const int32_t layer = database->getNextLayerID();
    if (result == PE_RESULT_NO_ERROR)
        result = writer.writeAttribute(indices[0], PE_ATTRIBUTE_KIND_STRING, version);
    if (result == PE_RESULT_NO_ERROR)
        result = writer.writeAttribute(indices[1], PE_ATTRIBUTE_KIND_INT, &minor);
    if (result == PE_RESULT_NO_ERROR)
        result = writer.writeAttribute(indices[2], PE_ATTRIBUTE_KIND_STRING, fileVersion);
    if (result == PE_RESULT_NO_ERROR && headerParts)
        result = writer.writeAttribute(indices[8], PE_ATTRIBUTE_KIND_INT, &layer);
    if (result == PE_RESULT_NO_ERROR)
        result = writer.writeAttribute(indices[6], PE_ATTRIBUTE_KIND_FLOAT3, database->getScale());
    if (result == PE_RESULT_NO_ERROR)
        result = writer.writeAttribute(indices[7], PE_ATTRIBUTE_KIND_FLOAT3, database->getUp());

    if (result == PE_RESULT_NO_ERROR && headerParts)
    {
        const PElement* typeInfo = PElement::tokeniseElement("TYPEINFO");
        const int32_t typeNameIndex = PElementCatalogue::getAttributeIndex("TYPEINFO", "typeName");
        const int32_t typeCountIndex = PElementCatalogue::getAttributeIndex("TYPEINFO", "typeCount");
        const int32_t listableCount = PElement::getListableTypeCount();
        for (int32_t i = 0; i < listableCount && result == PE_RESULT_NO_ERROR; ++i)
        {
            const PDatabaseListableSentinelNode* sentinel = database->getListableSentinel(i);
            if (sentinel == nullptr || sentinel->m_type == nullptr || sentinel->m_type->getName() == nullptr)
                continue;
            const int32_t count = static_cast<int32_t>(database->getObjectCountOfExactType(sentinel->m_type));
            if (count <= 0)
                continue;
            if (typeInfo == nullptr)
                return PE_RESULT_UNKNOWN_ERROR;
            if ((result = writer.beginElement(typeInfo)) == PE_RESULT_NO_ERROR &&
                (result = writer.writeAttribute(typeNameIndex, PE_ATTRIBUTE_KIND_STRING,
                                                sentinel->m_type->getName())) == PE_RESULT_NO_ERROR &&
                (result = writer.writeAttribute(typeCountIndex, PE_ATTRIBUTE_KIND_INT, &count)) == PE_RESULT_NO_ERROR)
                result = writer.endEmptyElement();
        }
    }
    if (result != PE_RESULT_NO_ERROR)
        return result;

    // A database keeps the newest object of each listable type first, and a
    // load adds every object in front. Files therefore list each run oldest
    // first: a database loaded from a file is saved back to the same bytes.
    ObjectCollector collector;
    database->forEachObjectOfType(&PObject::s_element, collector);
    SaveVisitor visitor(writer, filter, PElementCatalogue::getAttributeIndex("LIBRARY", "type"));
    const CommonCore::tvVector<PObject*>& objects = collector.m_objects;
    for (uint32_t first = 0; first < objects.size() && visitor.m_result == PE_RESULT_NO_ERROR;)
    {
        uint32_t end = first + 1;
        while (end < objects.size() && listableRunOf(*objects[end]) == listableRunOf(*objects[first]))
            ++end;
        for (uint32_t i = end; i > first && visitor.visit(objects[i - 1]);)
            --i;
        first = end;
    }
    result = visitor.m_result;
    if (result == PE_RESULT_NO_ERROR)
        result = visitor.endLibrary();
    if (result == PE_RESULT_NO_ERROR)
        result = writer.endElement(&PDatabase::s_element);
    return result;
}

// Wraps the whole stream into one binary object named "object".
PResult loadWholeStream(PDatabase* database, PStream* stream)
{
    // Whatever the stream holds would be read into memory whole: refused
    // before reading when it is larger than any database file may be.
    const uint64_t streamSize = stream->getSize();
    if (streamSize > PDatabaseReadWrite::c_maxWholeStreamBytes)
    {
        TV_WARNING_MSG("%s%s is %llu bytes, more than the %llu a binary object may hold; not read", stream->getPath(),
                       stream->getName(), static_cast<unsigned long long>(streamSize),
                       static_cast<unsigned long long>(PDatabaseReadWrite::c_maxWholeStreamBytes));
        return PE_RESULT_OUT_OF_MEMORY;
    }
    uint32_t size = 0;
    void* bytes = stream->readAll(&size, false, false);
    if (bytes == nullptr)
        return PE_RESULT_OUT_OF_MEMORY;
    PResult result = PE_RESULT_NO_ERROR;
    PObject* created = database->createObject(&PBinaryObject::s_element, "object", &result);
    if (created == nullptr)
    {
        PFree(bytes);
        return PE_RESULT_OUT_OF_MEMORY;
    }
    PBinaryObject* object = static_cast<PBinaryObject*>(created);
    object->setTypeText("PBinaryObjectDB");
    object->setData(size, bytes, true);
    result = database->addObject(object);
    if (result != PE_RESULT_NO_ERROR)
    {
        delete object;
        return PE_RESULT_OUT_OF_MEMORY;
    }
    // Legitimate for data that is no database, but also what a damaged or
    // misnamed file turns into: say which file it was.
    TV_LOG_MSG("%s%s is neither XML nor a \"PSSG\" database: loaded as one binary object of %u bytes",
               stream->getPath(), stream->getName(), size);
    return PE_RESULT_NO_ERROR;
}
} // namespace

// ============================================================================
// PObjectSerialization
// ============================================================================

bool PObjectSerialization::registerType(const PElement* type, PObjectLoadFunction load, PObjectSaveFunction save)
{
    if (type == nullptr)
        return false;
    for (int32_t i = 0; i < s_serializationCount; ++i)
    {
        if (s_serialization[i].m_type == type)
        {
            s_serialization[i].m_load = load;
            s_serialization[i].m_save = save;
            return true;
        }
    }
    if (s_serializationCount >= c_capacity)
        return false;
    s_serialization[s_serializationCount++] = {type, load, save};
    return true;
}

void PObjectSerialization::unregisterType(const PElement* type)
{
    for (int32_t i = 0; i < s_serializationCount; ++i)
    {
        if (s_serialization[i].m_type == type)
        {
            s_serialization[i] = s_serialization[--s_serializationCount];
            return;
        }
    }
}

PResult PObjectSerialization::load(PObject& object, PParser& parser)
{
    const SerializationEntry* entry = findSerialization(object.getElement());
    if (entry != nullptr && entry->m_load != nullptr)
        return entry->m_load(object, parser);
    // Only the object base is known: its children beyond the user data are
    // passed over so that they are not read as objects of their own.
    const PResult result = loadBase(object, parser);
    if (result != PE_RESULT_NO_ERROR)
        return result;
    if (skipRestOfElement(parser) != PE_RESULT_NO_ERROR)
        return parser.getReadError() != PE_RESULT_NO_ERROR ? parser.getReadError() : PE_RESULT_CORRUPT_DATA_SOURCE;
    return PE_RESULT_NO_ERROR;
}

PResult PObjectSerialization::save(PObject& object, PParser& parser)
{
    const SerializationEntry* entry = findSerialization(object.getElement());
    if (entry != nullptr && entry->m_save != nullptr)
        return entry->m_save(object, parser);
    return saveBase(object, parser);
}

PResult PObjectSerialization::saveElement(PObject& object, PParser& parser)
{
    if (object.isTransient())
        return PE_RESULT_NO_ERROR;
    const PElement* type = object.getElement();
    PResult result = parser.beginElement(type);
    if (result == PE_RESULT_NO_ERROR)
        result = save(object, parser);
    if (result == PE_RESULT_NO_ERROR)
        result = parser.endElement(type);
    return result;
}

PResult PObjectSerialization::loadBase(PObject& object, PParser& parser)
{
    PDatabase* database = object.getDatabase();
    if (database == nullptr)
        return PE_RESULT_NULL_POINTER_ARGUMENT;
    object.setIsTransient(false);

    PResult result = PE_RESULT_NO_ERROR;
    if (const char* id = getTextAttribute(parser, PObject::s_idAttributeIndex))
    {
        if (object.setName(id) != PE_RESULT_NO_ERROR)
        {
            // The name is taken: load under a generated name and record the
            // clash, which the database load settles at the end.
            char original[c_parserMaxTextLength + 1];
            const size_t length = std::min(std::strlen(id), sizeof(original) - 1);
            std::memcpy(original, id, length);
            original[length] = '\0';
            PDatabaseUniqueNameHelper unique(database, "conflictedObject");
            if (unique.getText() == nullptr)
                return PE_RESULT_OUT_OF_MEMORY;
            result = object.setName(unique.getText());
            if (result != PE_RESULT_NO_ERROR)
                return result;
            result = recordNamingConflict(database, original, object.getName());
            if (result != PE_RESULT_NO_ERROR)
                return result;
        }
    }
    else
    {
        PDatabaseUniqueNameHelper unique(database, "unnamedObject");
        if (unique.getText() == nullptr)
            return PE_RESULT_OUT_OF_MEMORY;
        result = object.setName(unique.getText());
        if (result != PE_RESULT_NO_ERROR)
            return result;
    }

    const PElement* userData = PElement::tokeniseElement("USERDATA");
    const int32_t objectIndex = PElementCatalogue::getAttributeIndex("USERDATA", "object");
    if (!parser.nextElement(true))
        return parser.getReadError() != PE_RESULT_NO_ERROR ? parser.getReadError() : PE_RESULT_CORRUPT_DATA_SOURCE;
    while (userData != nullptr && parser.getCurrentElement() == userData)
    {
        const char* text = getTextAttribute(parser, objectIndex);
        if (text == nullptr)
            return PE_RESULT_CORRUPT_DATA_SOURCE;
        if (text[0] != '\0')
        {
            // Inside a load the link waits for the rest of the file. PObject
            // offers no slot for a request by name, so links are made inside
            // this database only; other targets stay unlinked.
            if (t_pendingUserData != nullptr)
            {
                if (!t_pendingUserData->add(&object, text))
                    return PE_RESULT_OUT_OF_MEMORY;
            }
            else
            {
                PObject* target = PParser::findLinkTarget(database, text);
                if (target != nullptr && object.addUserData(target) != PE_RESULT_NO_ERROR)
                    return PE_RESULT_OUT_OF_MEMORY;
            }
        }
        // Past the end of USERDATA (and anything inside it), to what follows.
        if (!parser.nextElement(true) || skipRestOfElement(parser) != PE_RESULT_NO_ERROR || !parser.nextElement(true))
            return parser.getReadError() != PE_RESULT_NO_ERROR ? parser.getReadError() : PE_RESULT_CORRUPT_DATA_SOURCE;
    }
    return result;
}

PResult PObjectSerialization::saveBase(PObject& object, PParser& parser)
{
    const char* name = object.getName() != nullptr ? object.getName() : "";
    PResult result = parser.writeAttribute(PObject::s_idAttributeIndex, PE_ATTRIBUTE_KIND_STRING, name);
    if (result != PE_RESULT_NO_ERROR)
        return result;
    const PElement* userData = PElement::tokeniseElement("USERDATA");
    const int32_t objectIndex = PElementCatalogue::getAttributeIndex("USERDATA", "object");
    int32_t links = 0;
    for (PObject* target = object.getFirstUserData(); target != nullptr && result == PE_RESULT_NO_ERROR;
         target = object.getNextUserData(target))
    {
        if (userData == nullptr || ++links > c_maxUserDataLinks)
            return PE_RESULT_UNKNOWN_ERROR;
        PObject* slot = target;
        PLinkProxy<PObject> proxy(&slot);
        if ((result = parser.beginElement(userData)) == PE_RESULT_NO_ERROR &&
            (result = parser.writeLinkAttribute(objectIndex, PE_ATTRIBUTE_KIND_LINK, &proxy)) == PE_RESULT_NO_ERROR)
            result = parser.endElement(userData);
    }
    return result;
}

// ============================================================================
// PDatabaseReadWrite
// ============================================================================

void PDatabaseReadWrite::registerBuiltInSerialization()
{
    static std::once_flag s_once;
    std::call_once(s_once,
                   []
                   {
                       PBinaryObject::registerSerialization();
                       PNamingConflict::registerSerialization();
                       PDatabaseLayer::registerSerialization();
                   });
}

namespace
{
PResult loadFromStream(PDatabase* database, PStream* stream, PNamedLinkHandler* handler, bool resolve)
{
    PDatabaseReadWrite::registerBuiltInSerialization();
    unsigned char start[c_peekSize];
    if (stream->peek(start, sizeof(start), nullptr) != PE_RESULT_NO_ERROR)
        return PE_RESULT_FILE_ACCESS_DENIED;
    // The load is one pending operation of the database until it is done.
    database->addUse();

    ReaderForm form = READER_BINARY;
    const bool xml = std::memcmp(start, "<?xml", 5) == 0 ||
                     (std::memcmp(start, c_utf8Mark, 3) == 0 && std::memcmp(start + 3, "<?xml", 5) == 0);
    if (xml)
    {
        unsigned char text[c_xmlPeekSize];
        uint64_t copied = 0;
        stream->peek(text, sizeof(text), &copied);
        if (copied == 0)
            return PE_RESULT_FILE_ACCESS_DENIED;
        const int64_t collada = findText(text, copied, "COLLADA");
        const int64_t pssg = findText(text, copied, "PSSG");
        if (collada >= 0 && (pssg < 0 || pssg > collada))
        {
            if (s_importerCount == 0)
                return PE_RESULT_INSUFFICIENT_INFORMATION;
            for (int32_t i = 0; i < s_importerCount; ++i)
            {
                if (!s_importers[i](stream, database))
                {
                    database->releaseUse();
                    return PE_RESULT_NO_ERROR;
                }
            }
            return PE_RESULT_CORRUPT_DATA_SOURCE;
        }
        if (collada < 0 && pssg < 0)
            return PE_RESULT_CORRUPT_DATA_SOURCE;
        form = READER_XML;
    }
    else if (std::memcmp(start, PBinaryParser::c_magic, 4) != 0)
    {
        const PResult result = loadWholeStream(database, stream);
        if (result == PE_RESULT_NO_ERROR)
            database->releaseUse();
        return result;
    }

    bool isThreadReader = false;
    PParser* reader = acquireReader(form, isThreadReader);
    if (reader == nullptr)
        return PE_RESULT_OUT_OF_MEMORY;
    reader->open(stream, database, nullptr);
    reader->setNamedLinkHandler(handler);
    PendingUserData pending;
    PendingUserData* outer = t_pendingUserData;
    t_pendingUserData = &pending;
    PResult result = readElements(database, *reader, resolve);
    t_pendingUserData = outer;
    releaseReader(form, reader, isThreadReader);
    if (result == PE_RESULT_NO_ERROR)
        result = pending.resolve(database);
    if (result != PE_RESULT_NO_ERROR)
        return result;

    if (resolve)
    {
        SubLayerLoader loader(handler);
        result = attachSubLayers(database, database->getName(), loader);
        if (result != PE_RESULT_NO_ERROR)
        {
            database->releaseUse();
            return result;
        }
        resolveNamingConflicts(database);
    }
    database->releaseUse();
    return PE_RESULT_NO_ERROR;
}

} // namespace

PResult PDatabaseReadWrite::load(PDatabase* database, PStream* stream, PNamedLinkHandler* handler, bool resolve)
{
    if (database == nullptr || stream == nullptr)
        return PE_RESULT_NULL_POINTER_ARGUMENT;
    const PResult result = loadFromStream(database, stream, handler, resolve);
    // A source that failed underneath (a read error, damaged compressed
    // data) may still have delivered a readable prefix: the file is damaged
    // all the same, and must not pass as loaded; when the reader failed too,
    // the damage is the cause to report.
    const PBufferedStream* buffered = dynamic_cast<const PBufferedStream*>(stream);
    if (buffered != nullptr && buffered->getIoError() != PE_RESULT_NO_ERROR)
    {
        PError::setLastError("Database file \"%s\" is damaged: reading it failed (%s)", stream->getName(),
                             PError::getErrorString(buffered->getIoError()));
        return PE_RESULT_CORRUPT_DATA_SOURCE;
    }
    return result;
}

PResult PDatabaseReadWrite::loadObject(PDatabase* database, PParser& parser, PObject** object)
{
    if (object != nullptr)
        *object = nullptr;
    if (database == nullptr)
        return PE_RESULT_NULL_POINTER_ARGUMENT;
    const PElement* type = parser.getCurrentElement();
    if (type == nullptr || type->getCreateFunction() == nullptr)
        return PE_RESULT_NO_ERROR;
    PResult result = PE_RESULT_NO_ERROR;
    PObject* created = database->createObject(type, PObject::getObjectBeingLoadedName(), &result);
    if (created != nullptr && created->getName() == nullptr)
    {
        delete created;
        created = nullptr;
    }
    if (created == nullptr)
    {
        // The element is passed over whole, from its own start tag.
        if (!skipElement(parser))
            return parser.getReadError() != PE_RESULT_NO_ERROR ? parser.getReadError() : PE_RESULT_CORRUPT_DATA_SOURCE;
        return PE_RESULT_NO_ERROR;
    }
    result = PObjectSerialization::load(*created, parser);
    if (result == PE_RESULT_NO_ERROR)
        result = database->addObject(created);
    if (result != PE_RESULT_NO_ERROR)
    {
        delete created;
        return result;
    }
    if (object != nullptr)
        *object = created;
    return PE_RESULT_NO_ERROR;
}

PResult PDatabaseReadWrite::save(PDatabase* database, PStream* stream, bool binary, PDatabaseSaveFilter* filter,
                                 PParser* writer, int32_t minorVersion)
{
    if (database == nullptr || stream == nullptr)
    {
        delete writer;
        return PE_RESULT_NULL_POINTER_ARGUMENT;
    }
    registerBuiltInSerialization();
    if (writer == nullptr)
        writer = binary ? new PBinaryParser() : (s_xmlParserFactory != nullptr ? s_xmlParserFactory() : nullptr);
    if (writer == nullptr)
        return PE_RESULT_OUT_OF_MEMORY;
    writer->open(stream, database, nullptr);
    PResult result = PE_RESULT_NO_ERROR;
    for (int32_t pass = writer->getPassCount() - 1; pass >= 0 && result == PE_RESULT_NO_ERROR; --pass)
    {
        if (writer->writeHeader(pass) != PE_RESULT_NO_ERROR ||
            writeDatabase(database, *writer, filter, minorVersion) != PE_RESULT_NO_ERROR ||
            writer->writeFooter() != PE_RESULT_NO_ERROR)
            result = PE_RESULT_UNKNOWN_ERROR;
    }
    writer->close();
    delete writer;
    return result;
}

PResult PDatabaseReadWrite::saveParts(PDatabase* database, PStream* const* streams, PDatabaseSaveFilter* const* filters,
                                      int32_t count, bool binary)
{
    if (streams == nullptr || count < 0)
        return PE_RESULT_NULL_POINTER_ARGUMENT;
    for (int32_t i = 0; i < count; ++i)
    {
        const PResult result =
            save(database, streams[i], binary, filters != nullptr ? filters[i] : nullptr, nullptr, -1);
        if (result != PE_RESULT_NO_ERROR)
            return result;
    }
    return PE_RESULT_NO_ERROR;
}

uint32_t PDatabaseReadWrite::loadFromFile(const char* name, const char* root, PStream* stream)
{
    if (name == nullptr)
        return 0;
    PResult result = PE_RESULT_NO_ERROR;
    const uint32_t id = PLinkResolver::createDatabase(name, root, &result);
    if (id == 0 || result != PE_RESULT_NO_ERROR)
        return 0;
    PStream* opened = nullptr;
    bool loaded = false;
    {
        PDatabaseWriteLock lock(id, false);
        PDatabase* database = lock.getDatabase();
        if (database != nullptr)
        {
            if (stream == nullptr)
                stream = opened = PFileStream::openForDatabase(name, database);
            if (stream != nullptr && stream->isOpen() &&
                load(database, stream, &PNamedLinkHandlerLinkResolver::s_singleton, true) == PE_RESULT_NO_ERROR)
            {
                database->markLoaded();
                loaded = true;
            }
            else
                database->setPinned(false);
        }
    }
    if (opened != nullptr)
    {
        opened->close();
        delete opened;
    }
    if (loaded)
        return id;
    // The unpinned, unreferenced database goes with the rest of the garbage.
    while (PLinkResolver::unloadUnreferenced())
    {
    }
    return 0;
}

PDatabase* PDatabaseReadWrite::loadFromMemory(const void* data, size_t size, PResult* result)
{
    PResult local = PE_RESULT_NO_ERROR;
    PResult& code = result != nullptr ? *result : local;
    if (data == nullptr && size != 0)
    {
        code = PE_RESULT_NULL_POINTER_ARGUMENT;
        return nullptr;
    }
    PDatabase* database = new PDatabase("memory", nullptr);
    if (!database->isValid())
    {
        delete database;
        code = PE_RESULT_OUT_OF_MEMORY;
        return nullptr;
    }
    // The stream only reads: the caller's bytes are never written.
    PMemoryStream stream(const_cast<void*>(data), size, false, PSTREAM_INPUT);
    code = load(database, &stream, nullptr, false);
    if (code != PE_RESULT_NO_ERROR)
    {
        delete database;
        return nullptr;
    }
    return database;
}

void PDatabaseReadWrite::setXmlParserFactory(PParserFactory factory) { s_xmlParserFactory = factory; }

void PDatabaseReadWrite::setSubLayerOpener(PSubLayerOpener opener)
{
    s_subLayerOpener = opener != nullptr ? opener : &openThroughStreamOpeners;
}

bool PDatabaseReadWrite::addImporter(PImporterFunction importer)
{
    if (importer == nullptr || s_importerCount >= c_maxImporters)
        return false;
    s_importers[s_importerCount++] = importer;
    return true;
}

void PDatabaseReadWrite::clearImporters() { s_importerCount = 0; }

} // namespace PSSG
