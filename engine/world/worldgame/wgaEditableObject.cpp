// wgaEditableObject.cpp
#include "engine/world/worldgame/wgaEditableObject.h"

#include "common/commoncore/tvMemory.h"
#include "common/commoncore/tvResourceHandler.h"
#include "common/utility/upr/uprPathResolver.h"
#include "common/utility/urm/urmResourceContext.h"
#include "common/utility/urm/urmResourceManager.h"
#include "engine/display/displaynodes/dnoLight.h"
#include "engine/display/displaynodes/dnoProbes.h"
#include "engine/display/displaynodes/effects/dnoPatch.h"
#include "engine/display/displaynodes/terrain/dnoTerrain.h"
#include "engine/world/worldactor/wacEntity.h"
#include "engine/world/worldextra/wexDatabase.h"
#include "engine/world/worldgame/wgaLayer.h"
#include "platform/win32/plFile.h"
#include "scenegraph/core/PSSGDatabase.h"
#include "scenegraph/core/PSSGElement.h"
#include "scenegraph/core/PSSGLinkResolver.h"
#include "scenegraph/io/PSSGParser.h"

#include <cstring>
#include <new>

namespace Tarvel
{
namespace
{
// Constant-initialised, so the constructors of type objects with static storage can link
// themselves in from any translation unit, whatever order those run in.
const wgaLayerEditableResourceType* s_firstType = nullptr;

// A version read as -1 is a resource never baked.
constexpr int32_t c_noVersion = -1;

// The cast is unchecked: callers must already know that the object is a T, either because the
// row's own walk yielded it or because isTypeOf accepted it.
template <typename T>
wgaEditableResource* resourceOf(PSSG::PObject* object)
{
    return &static_cast<T*>(object)->getEditableResource();
}

// The element types whose objects embed a per-object resource, in table
// order, each with the accessor of that resource. The navigation mesh
// container is not part of the engine yet: it has no accessor, and its
// objects are passed over.
struct EditableRow
{
    const char* m_elementName;
    // May be null. Callers go through rowElement first, whose null answer keeps them from calling
    // it.
    wgaEditableResource* (*m_resource)(PSSG::PObject* object);
};
const EditableRow c_editableRows[] = {
    {"Light", &resourceOf<dnoLight>},
    {"TERRAIN", &resourceOf<dnoTerrain>},
    {"PATCH", &resourceOf<dnoPatch>},
    {"Cubemap", &resourceOf<dnoCubemap>},
    {"LightProbeVolume", &resourceOf<dnoLightProbeVolume>},
    {"NAVMESH_CONTAINER", nullptr},
};
constexpr uint32_t c_editableRowCount = sizeof(c_editableRows) / sizeof(c_editableRows[0]);

// Null stands for a row that must be skipped. The iterator constructor, findRow and
// s_getEditableResourceOf all rely on this to pass over rows without an accessor.
const PSSG::PElement* rowElement(const EditableRow& row)
{
    return row.m_resource != nullptr ? PSSG::PElement::tokeniseElement(row.m_elementName) : nullptr;
}

const EditableRow* findRow(const PSSG::PElement* type)
{
    // The null test on type matters: rowElement is null for a row without accessor, so a null type
    // would otherwise match that row and return one whose accessor cannot be called. The
    // comparison is exact, so a type derived from a listed one finds no row here.
    for (const EditableRow& row : c_editableRows)
        if (type != nullptr && rowElement(row) == type)
            return &row;
    return nullptr;
}

class TypeIterator final : public wgaEditableTypeIterator
{
public:
    // Takes the first object at once, so a new iterator is either on an object or already at its
    // end; no next() is needed before reading.
    TypeIterator(const EditableRow& row, PSSG::PDatabase* database)
        : m_row(row), m_walk(database, rowElement(row)), m_current(m_walk.next())
    {
    }
    wgaEditableResource* getEditableResource() const override
    {
        return m_current != nullptr ? m_row.m_resource(m_current) : nullptr;
    }
    PSSG::PObject* getObject() const override { return m_current; }
    bool isValid() const override { return m_current != nullptr; }
    void next() override { m_current = m_walk.next(); }

private:
    const EditableRow& m_row;
    // Must stay declared before m_current, which is initialised from its first next(); members are
    // initialised in declaration order.
    PSSG::PDatabaseListableIterator m_walk;
    PSSG::PObject* m_current;
};

// The file name of a level database without folder and extension: what
// every resource of it is named after.
CommonCore::tvString baseName(const char* databaseName)
{
    const char* name = databaseName != nullptr ? databaseName : "";
    const char* slash = std::strrchr(name, '/');
    const char* backslash = std::strrchr(name, '\\');
    // Both separators may occur in one path and the later one counts. "data/levels\town.v2.pssg"
    // has them at 4 and 11, so the name starts after 11 and, cut at its last dot, gives "town.v2".
    if (backslash != nullptr && (slash == nullptr || backslash > slash))
        slash = backslash;
    if (slash != nullptr)
        name = slash + 1;
    // Searched only after the folder is gone, so that a dot in a folder name cannot cut the path
    // there. Without a dot the whole name is kept.
    const char* dot = std::strrchr(name, '.');
    return CommonCore::tvString(name, uint32_t(dot != nullptr ? size_t(dot - name) : std::strlen(name)));
}

bool isKnownOrOnDisk(const CommonCore::tvString& name)
{
    // Both tests are needed: a database can be known to the link resolver without a file being
    // found, and a file can exist without being loaded.
    return PSSG::PLinkResolver::findDatabaseIdByName(name.c_str()) != 0 ||
           uprPathResolver::fileExists(CommonCore::tvFileNameRef(CommonCore::tvFileName(name.c_str())));
}

// Makes an empty database named name in "temp", saves it there and loads
// the file through the resource manager; its id, 0 when it cannot be made.
uint32_t createResourceDatabase(const CommonCore::tvString& name)
{
    PSSG::PResult result = PSSG::PE_RESULT_NO_ERROR;
    const uint32_t id =
        PSSG::PLinkResolver::createDatabase(name.c_str(), wgaEditableResource::getTempFolder(), &result);
    if (id == 0 || result != PSSG::PE_RESULT_NO_ERROR)
        return 0;
    {
        // The braces end the write lock before the database is saved and unloaded below.
        PSSG::PDatabaseWriteLock lock(id, false);
        if (lock.getDatabase() != nullptr)
            lock.getDatabase()->markLoaded();
    }
    (void)saveAndLoadResourceDatabase(id, name, true);
    // The id created above has been unloaded by now, so the loaded copy is looked up by name. This
    // lookup decides the answer; the result of the save is not consulted.
    return PSSG::PLinkResolver::findDatabaseIdByName(name.c_str());
}
} // namespace

// The result tells of the save only: the outcomes of the path refresh and of the load are dropped,
// so a caller that needs the database must look it up by name afterwards.
PSSG::PResult saveAndLoadResourceDatabase(uint32_t id, const CommonCore::tvString& name, bool unloadSource)
{
    wgaEditableResource::makeTempFolder();
    const PSSG::PResult saved =
        WorldExtra::saveDatabaseCompressed(id, true, name.c_str(), wgaEditableResource::getTempFolder());
    // Done before the load, so that the source no longer holds the name when the file is read. It
    // also happens when the save failed: with unloadSource set, id must not be used after this
    // call.
    if (unloadSource)
        (void)PSSG::PLinkResolver::unload(id);
    if (saved != PSSG::PE_RESULT_NO_ERROR)
        return saved;
    // The path resolver is told of the new file first, because the load names it without its
    // folder.
    const CommonCore::tvFileName fileName(name.c_str());
    (void)uprPathResolver::refreshOneFile(CommonCore::tvFileNameRef(fileName), wgaEditableResource::getTempFolder());
    (void)urmResourceManager::s_utilityResourceManager.synchronousLoading(CommonCore::tvFileNameRef(fileName));
    return PSSG::PE_RESULT_NO_ERROR;
}

// ---- wgaEditableResource ---------------------------------------------------------------

wgaEditableResource::wgaEditableResource(const char* format) : m_format(format) {}

bool wgaEditableResource::save(const char* databaseName, uint32_t layerId, const char* folder)
{
    if (m_databaseId == 0)
        return false;
    // From here on getCurrentName gives the lasting name, the same one that the file is written
    // under below.
    m_temporary = 0;
    CommonCore::tvString name;
    getName(databaseName, layerId, false, name);
    return WorldExtra::saveDatabaseCompressed(m_databaseId, true, name.c_str(), folder) == PSSG::PE_RESULT_NO_ERROR;
}

// Only forgets the database, without unloading it. Version 0 means no resource, which turns
// registerResource and bindDatabase into no-ops.
void wgaEditableResource::clear()
{
    m_version = 0;
    m_databaseId = 0;
    m_modified = 0;
}

PSSG::PResult wgaEditableResource::readAttributes(PSSG::PParser& parser, int32_t versionIndex, int32_t secondIndex)
{
    // Signed copies, since the parser works on int32_t. They start from the present values, so
    // when the first exchange fails and the second is skipped, m_invalidateLayer gets its own
    // value back.
    int32_t version = int32_t(m_version);
    int32_t second = int32_t(m_invalidateLayer);
    PSSG::PResult result = parser.exchangeInt(versionIndex, version);
    if (result == PSSG::PE_RESULT_NO_ERROR)
        result = parser.exchangeInt(secondIndex, second);
    // Both 0 and -1 in the data end up as version 0; 5 stays 5.
    m_version = version == c_noVersion ? 0 : uint32_t(version);
    m_invalidateLayer = uint32_t(second);
    return result;
}

PSSG::PResult wgaEditableResource::writeAttributes(PSSG::PParser& parser, int32_t versionIndex,
                                                   int32_t secondIndex) const
{
    // Version 0 is written as 0, not as the -1 that reading also accepts.
    int32_t version = int32_t(m_version);
    int32_t second = int32_t(m_invalidateLayer);
    PSSG::PResult result = parser.writeAttribute(versionIndex, PSSG::PE_ATTRIBUTE_KIND_INT, &version);
    if (result == PSSG::PE_RESULT_NO_ERROR)
        result = parser.writeAttribute(secondIndex, PSSG::PE_ATTRIBUTE_KIND_INT, &second);
    return result;
}

void wgaEditableResource::getName(const char* databaseName, uint32_t layerId, bool temporary,
                                  CommonCore::tvString& out) const
{
    // The format must take these four arguments in this order: string, unsigned, unsigned, string.
    // With "%s-%u-%u%s", level "town", layer 3 and version 7 give "town-3-7" followed by the
    // extension.
    out.format(m_format, baseName(databaseName).c_str(), layerId, m_version,
               temporary ? WGA_EDITABLE_TEMPORARY_EXTENSION : WGA_EDITABLE_EXTENSION);
}

void wgaEditableResource::getCurrentName(const char* databaseName, uint32_t layerId, CommonCore::tvString& out) const
{
    getName(databaseName, layerId, m_temporary != 0, out);
}

// Versions are counted per type and layer. If layer 1 holds versions 2 and 5 and layer 2 holds 9,
// the answer for layer 1 is 5. Objects outside any layer are not counted, even for layer id 0. An
// unlisted type or a null database gives 0.
uint32_t wgaEditableResource::s_getHighestVersion(const PSSG::PElement* type, PSSG::PDatabase* database,
                                                  uint32_t layerId, const wgaEditableResource* excluded)
{
    const EditableRow* row = findRow(type);
    if (row == nullptr || database == nullptr)
        return 0;
    uint32_t highest = 0;
    for (TypeIterator objects(*row, database); objects.isValid(); objects.next())
    {
        const wgaLayer* layer = wgaLayer::s_getLayerFromObject(objects.getObject());
        const wgaEditableResource* resource = objects.getEditableResource();
        if (layer != nullptr && uint32_t(layer->getID()) == layerId && resource != excluded &&
            resource->m_version > highest)
            highest = resource->m_version;
    }
    return highest;
}

void wgaEditableResource::pickNextVersion(const PSSG::PElement* type, PSSG::PDatabase* database, uint32_t layerId)
{
    m_temporary = 1;
    // The resource leaves itself out of the maximum; its former version is still passed over below
    // if its database or file exists.
    m_version = s_getHighestVersion(type, database, layerId, this);
    const char* databaseName = database != nullptr ? database->getName() : "";
    CommonCore::tvString normal;
    // Both names are tested because a version created as temporary is later saved under the normal
    // one. With 4 the highest in use and a file of either name for 5, the loop settles on 6. The
    // bound keeps the increment from wrapping to 0, which would mean no resource.
    CommonCore::tvString temporary;
    // Every taken version is a loaded database or a file: finitely many.
    while (m_version != UINT32_MAX)
    {
        ++m_version;
        getName(databaseName, layerId, false, normal);
        getName(databaseName, layerId, true, temporary);
        if (!isKnownOrOnDisk(normal) && !isKnownOrOnDisk(temporary))
            return;
    }
}

uint32_t wgaEditableResource::createNextVersion(const PSSG::PElement* type, PSSG::PDatabase* database, uint32_t layerId)
{
    m_modified = 1;
    // Must come before the name is built, since it sets both the version and the temporary flag
    // that getCurrentName reads.
    pickNextVersion(type, database, layerId);
    CommonCore::tvString name;
    getCurrentName(database != nullptr ? database->getName() : "", layerId, name);
    // 0 when the database could not be made; the version picked and the modified flag stay as set.
    m_databaseId = createResourceDatabase(name);
    return m_databaseId;
}

void wgaEditableResource::registerResource(CommonCore::tvResourceHandler& handler, const char* databaseName,
                                           uint32_t layerId) const
{
    // Version 0 was never baked, so there is no file to ask for.
    if (m_version == 0)
        return;
    CommonCore::tvString name;
    getCurrentName(databaseName, layerId, name);
    const CommonCore::tvFileName fileName(name.c_str());
    handler.registerResource(CommonCore::tvFileNameRef(fileName));
}

// To be called once the resource is loaded: the id becomes 0 when no database of the current name
// is known. At version 0 the id is left as it was.
void wgaEditableResource::bindDatabase(const char* databaseName, uint32_t layerId)
{
    if (m_version == 0)
        return;
    CommonCore::tvString name;
    getCurrentName(databaseName, layerId, name);
    m_databaseId = PSSG::PLinkResolver::findDatabaseIdByName(name.c_str());
}

namespace
{
// Never null, so the result can be passed on as a string. It points into the database's own name
// and is not to be kept beyond it.
const char* databaseNameOf(const PSSG::PObject& owner)
{
    const PSSG::PDatabase* database = owner.getDatabase();
    return database != nullptr && database->getName() != nullptr ? database->getName() : "";
}

// An owner outside any layer is treated as being in layer 0.
uint32_t layerIdOf(const PSSG::PObject& owner)
{
    const wgaLayer* layer = wgaLayer::s_getLayerFromObject(&owner);
    return layer != nullptr ? uint32_t(layer->getID()) : 0;
}
} // namespace

// The name follows the owner's database and layer at the time of the call. bindDatabaseOf derives
// it the same way, so neither may change between registering and binding.
void wgaEditableResource::registerResourceOf(CommonCore::tvResourceHandler& handler, const PSSG::PObject& owner) const
{
    registerResource(handler, databaseNameOf(owner), layerIdOf(owner));
}

void wgaEditableResource::bindDatabaseOf(const PSSG::PObject& owner)
{
    bindDatabase(databaseNameOf(owner), layerIdOf(owner));
}

bool wgaEditableResource::makeTempFolder()
{
    // Creating a folder fails when it already exists, so the attributes are asked next; 0xFFFFFFFF
    // is the Win32 answer for a path that cannot be found.
    return Platform::plCreateDirectory(getTempFolder()) ||
           Platform::plGetFileAttributes(getTempFolder()) != 0xFFFFFFFFu;
}

// ---- Per-layer resources ------------------------------------------------------------------

wgaLayerEditableResourceType::wgaLayerEditableResourceType(const char* name, const char* format)
    : m_name(name), m_format(format), m_next(s_firstType)
{
    // The object is itself the list node and goes to the front, so it must stay in place for as
    // long as s_find may walk the list.
    s_firstType = this;
}

// Matches case-sensitively; of two types with the same name, the one constructed last is found. A
// null name finds nothing.
const wgaLayerEditableResourceType* wgaLayerEditableResourceType::s_find(const char* name)
{
    for (const wgaLayerEditableResourceType* type = s_firstType; type != nullptr && name != nullptr;
         type = type->m_next)
        if (std::strcmp(type->m_name, name) == 0)
            return type;
    return nullptr;
}

wgaLayerEditableResource* wgaLayerEditableResource::s_create(const wgaLayerEditableResourceType* type)
{
    // The block comes from the engine's allocator, so the record must go back through s_destroy
    // and not through delete. The caller still has to set m_layer.
    void* block = CommonCore::memoryAlloc(sizeof(wgaLayerEditableResource), __FILE__, __LINE__, "wgaLayer");
    if (block == nullptr)
        return nullptr;
    wgaLayerEditableResource* record = new (block) wgaLayerEditableResource();
    record->m_type = type;
    return record;
}

void wgaLayerEditableResource::s_destroy(wgaLayerEditableResource* record)
{
    if (record == nullptr)
        return;
    // Placement new built the record, so its destructor is called by hand before the block is
    // freed.
    record->~wgaLayerEditableResource();
    CommonCore::memoryFree(record, __FILE__, __LINE__);
}

void wgaLayerEditableResource::getFileName(bool temporary, CommonCore::tvString& out) const
{
    const PSSG::PDatabase* database = m_layer != nullptr ? m_layer->getDatabase() : nullptr;
    const uint32_t layerId = m_layer != nullptr ? uint32_t(m_layer->getID()) : 0;
    // Unlike per-object names, these carry no version, so a type's format takes only three
    // arguments: string, unsigned, string. The fallback turns level "town" and layer 3 into
    // "town-3" plus the extension.
    out.format(m_type != nullptr ? m_type->getFormat() : "%s-%u%s",
               baseName(database != nullptr ? database->getName() : "").c_str(), layerId,
               temporary ? WGA_EDITABLE_TEMPORARY_EXTENSION : WGA_EDITABLE_EXTENSION);
}

// Needs m_layer to be set, as the file name is built from it. A record that already has a database
// keeps it.
void wgaLayerEditableResource::createTemporaryDatabase()
{
    if (m_databaseId != 0)
        return;
    CommonCore::tvString name;
    getFileName(true, name);
    m_databaseId = createResourceDatabase(name);
    // Marked dirty because the new database exists only under its temporary name so far.
    if (m_databaseId != 0)
        m_dirty = 1;
}

void wgaLayerEditableResource::addToResourceContext(urmResourceContext* context) const
{
    if (context == nullptr)
        return;
    CommonCore::tvString name;
    // Asks for the normal name, not the temporary one; bindDatabase looks up the same name once it
    // is loaded.
    getFileName(false, name);
    (void)context->addResource(CommonCore::tvFileNameRef(CommonCore::tvFileName(name.c_str())));
}

void wgaLayerEditableResource::bindDatabase()
{
    CommonCore::tvString name;
    getFileName(false, name);
    // Replaces the id unconditionally, with 0 when no database of the normal name is known.
    m_databaseId = PSSG::PLinkResolver::findDatabaseIdByName(name.c_str());
}

// The record belongs to the layer, not to the object: objects of one layer with the same m_type
// share it, along with its dirty flag and database. Null for an owner outside any layer.
wgaLayerEditableResource* wgaLayerEditableObject::getLayerEditableResource() const
{
    const wgaLayer* layer = wgaLayer::s_getLayerFromObject(m_owner);
    return layer != nullptr ? layer->getEditableResource(m_type) : nullptr;
}

void wgaLayerEditableObject::ensureLayerEditableResource()
{
    wgaLayer* layer = wgaLayer::s_getLayerFromObject(m_owner);
    // Makes repeated calls harmless: only the first object of the layer to ask creates the record.
    if (layer == nullptr || layer->getEditableResource(m_type) != nullptr)
        return;
    wgaLayerEditableResource* record = wgaLayerEditableResource::s_create(m_type);
    if (record == nullptr)
        return;
    // Set before the database is made; otherwise the file would be named with an empty level name
    // and layer 0.
    record->m_layer = layer;
    record->createTemporaryDatabase();
    layer->addEditableResource(record);
}

bool wgaLayerEditableObject::isEditableResourcesDirty() const
{
    const wgaLayerEditableResource* record = getLayerEditableResource();
    return record != nullptr && record->m_dirty != 0;
}

// Marks the shared record, so other objects of the layer with this type see the change too.
// Nothing happens while there is no record.
void wgaLayerEditableObject::setEditableResourcesDirty(bool dirty)
{
    if (wgaLayerEditableResource* record = getLayerEditableResource())
        record->m_dirty = dirty ? 1 : 0;
}

uint32_t wgaLayerEditableObject::getLayerEditableResourceDatabaseID() const
{
    const wgaLayerEditableResource* record = getLayerEditableResource();
    return record != nullptr ? record->m_databaseId : 0;
}

// ---- Iterators ---------------------------------------------------------------------------

wgaEditableObjectIterator::wgaEditableObjectIterator(PSSG::PDatabase* database)
{
    // Room for one pointer per table row; m_count counts the slots really filled, which are packed
    // at the front.
    void* block = CommonCore::memoryAlloc(sizeof(wgaEditableTypeIterator*) * c_editableRowCount, __FILE__, __LINE__,
                                          "wgaEditableObjectIterator");
    if (block == nullptr)
        return;
    m_iterators = static_cast<wgaEditableTypeIterator**>(block);
    for (const EditableRow& row : c_editableRows)
    {
        if (rowElement(row) == nullptr)
            continue;
        m_iterators[m_count] = new (std::nothrow) TypeIterator(row, database);
        // A failed allocation does not advance the count, so the next row reuses the slot and no
        // null is left among the counted iterators.
        if (m_iterators[m_count] != nullptr)
            ++m_count;
    }
    // The first types may have no objects, so the start has to be moved to the first iterator that
    // has one.
    skipExhausted();
}

wgaEditableObjectIterator::~wgaEditableObjectIterator()
{
    // The iterators were made with new and the array with memoryAlloc, so each is freed in its own
    // way, the iterators first.
    for (uint32_t i = 0; i < m_count; ++i)
        delete m_iterators[i];
    CommonCore::memoryFree(m_iterators, __FILE__, __LINE__);
}

// Keeps the rule the accessors rely on: m_current is either on an iterator that has an object or
// equal to m_count. With 0, 0 and 3 objects in the first three iterators, it moves from 0 to 2.
void wgaEditableObjectIterator::skipExhausted()
{
    while (m_current < m_count && !m_iterators[m_current]->isValid())
        ++m_current;
}

bool wgaEditableObjectIterator::isValid() const { return m_current < m_count; }

wgaEditableResource* wgaEditableObjectIterator::getEditableResource() const
{
    return isValid() ? m_iterators[m_current]->getEditableResource() : nullptr;
}

PSSG::PObject* wgaEditableObjectIterator::getObject() const
{
    return isValid() ? m_iterators[m_current]->getObject() : nullptr;
}

void wgaEditableObjectIterator::next()
{
    if (!isValid())
        return;
    // Steps within the current type; only when that one runs out does skipExhausted move on to the
    // next, so objects come grouped by type in table order.
    m_iterators[m_current]->next();
    skipExhausted();
}

wgaEditableResource* wgaEditableObjectIterator::s_getEditableResourceOf(PSSG::PObject* object)
{
    // An entity stands for its root node, which is what carries the resource. The null test comes
    // afterwards so that it also covers an entity without a root.
    if (object != nullptr && object->isTypeOf(&wacEntity::s_element))
        object = static_cast<wacEntity*>(object)->getRootNode();
    if (object == nullptr)
        return nullptr;
    for (const EditableRow& row : c_editableRows)
    {
        const PSSG::PElement* type = rowElement(row);
        // Accepts derived types, unlike findRow, and the first matching row wins.
        if (type != nullptr && object->isTypeOf(type))
            return row.m_resource(object);
    }
    return nullptr;
}

// The caller owns the iterator and deletes it. Null means an unlisted type or a failed allocation;
// a listed type without objects gives an iterator that is already at its end.
wgaEditableTypeIterator* wgaEditableObjectIterator::s_createTypeIterator(const PSSG::PElement* type,
                                                                         PSSG::PDatabase* database)
{
    const EditableRow* row = findRow(type);
    return row != nullptr ? new (std::nothrow) TypeIterator(*row, database) : nullptr;
}

} // namespace Tarvel
