// wgaEditableObject.h
// The editable resources of editor objects: bulky data that the editor
// rebakes (light data, cubemaps, terrain, navigation meshes, model
// customizations, level collision) lives in databases of its own beside the
// level, so that the level database stays small.
// - Per object (wgaEditableResource): one database per object, numbered by a
//   version unique among the objects of its type on its layer, e.g.
//   "light-lvl-2-3.pgz" for version 3 of a light on layer 2 of lvl.kle.
// - Per layer (wgaLayerEditableResource): one database per layer and type,
//   shared by the layer's objects of that type ("c-lvl-2.pgz").
// New databases are made under their temporary form ("... .pgz.tmp") in the
// folder "temp"; the level loads the final ones with its editable resources.
// Main thread, under the level's lock.
#pragma once

#include "common/commoncore/tvExport.h"
#include "common/commoncore/tvString.h"
#include "scenegraph/os/PSSGResult.h"

#include <cstdint>

namespace CommonCore
{
class tvResourceHandler;
}

namespace PSSG
{
class PDatabase;
class PElement;
class PObject;
class PParser;
} // namespace PSSG

namespace Tarvel
{
class urmResourceContext;
class wgaLayer;

// The extensions of a resource's file: the final form and the form a new
// database has until the editor saves it.
constexpr const char* WGA_EDITABLE_EXTENSION = ".pgz";
constexpr const char* WGA_EDITABLE_TEMPORARY_EXTENSION = ".pgz.tmp";

// The per-object resource an editable scene object embeds.
class TV_EXPORT wgaEditableResource
{
public:
    // format: "<kind>-%s-%u-%u%s" (database name without extension, layer
    // id, version, extension); static text, not copied.
    explicit wgaEditableResource(const char* format);
    virtual ~wgaEditableResource() = default;

    // Saves the bound database compressed under the final name into
    // folder, leaving the temporary form. False without a bound database or
    // when the save fails.
    virtual bool save(const char* databaseName, uint32_t layerId, const char* folder);
    virtual void refresh() {}

    // Version 0 and no database: the object has no resource.
    void clear();
    void forgetDatabase() { m_databaseId = 0; }

    // The owning element's attributes (versionIndex "resourceID",
    // secondIndex "invalidateLayer"); a version read as -1 becomes 0.
    PSSG::PResult readAttributes(PSSG::PParser& parser, int32_t versionIndex, int32_t secondIndex);
    PSSG::PResult writeAttributes(PSSG::PParser& parser, int32_t versionIndex, int32_t secondIndex) const;

    // The file of this resource for the level database named databaseName:
    // the temporary form while the current version is a new one.
    void getCurrentName(const char* databaseName, uint32_t layerId, CommonCore::tvString& out) const;
    void getName(const char* databaseName, uint32_t layerId, bool temporary, CommonCore::tvString& out) const;

    // Takes the first version above every version of the type on the layer
    // (this one excepted) whose files are neither loaded nor on disk, in
    // the temporary form.
    void pickNextVersion(const PSSG::PElement* type, PSSG::PDatabase* database, uint32_t layerId);
    // pickNextVersion, then makes, saves and loads an empty database of
    // that name in "temp"; the new database's id, 0 when it could not be
    // made.
    uint32_t createNextVersion(const PSSG::PElement* type, PSSG::PDatabase* database, uint32_t layerId);
    // Hands the current name to handler; nothing while there is no version.
    void registerResource(CommonCore::tvResourceHandler& handler, const char* databaseName, uint32_t layerId) const;
    // Finds the loaded database of the current name (0 when it is not
    // loaded); nothing while there is no version.
    void bindDatabase(const char* databaseName, uint32_t layerId);
    // The same two for the resource of owner, the object that embeds it:
    // named after owner's database and the id of owner's layer (0 without).
    void registerResourceOf(CommonCore::tvResourceHandler& handler, const PSSG::PObject& owner) const;
    void bindDatabaseOf(const PSSG::PObject& owner);

    uint32_t getDatabaseId() const { return m_databaseId; }
    uint32_t getVersion() const { return m_version; }
    void setVersion(uint32_t version) { m_version = version; }
    uint32_t getInvalidateLayer() const { return m_invalidateLayer; }
    bool isModified() const { return m_modified != 0; }
    // Marks the resource changed; the change count rises when it was not
    // changed yet.
    void markModified()
    {
        if (m_modified == 0)
            ++m_changeCount;
        m_modified = 1;
    }
    uint32_t getChangeCount() const { return m_changeCount; }
    bool isTemporary() const { return m_temporary != 0; }

    // The folder new resources are made in, and its creation in the working
    // directory (an existing folder is fine).
    static const char* getTempFolder() { return "temp"; }
    static bool makeTempFolder();
    // The highest version of type's resources on layerId of database,
    // excluded left out; 0 when there is none.
    static uint32_t s_getHighestVersion(const PSSG::PElement* type, PSSG::PDatabase* database, uint32_t layerId,
                                        const wgaEditableResource* excluded);

private:
    const char* m_format;
    uint32_t m_databaseId = 0;
    uint8_t m_modified = 0;
    uint8_t m_temporary = 0;
    uint32_t m_version = 0;
    uint32_t m_invalidateLayer = 0;
    uint32_t m_changeCount = 0;
};

// A kind of per-layer resource. Each owner defines one during static
// initialisation, which pushes it at the head of a global list; a layer
// being loaded finds its records' types there by name.
class TV_EXPORT wgaLayerEditableResourceType
{
public:
    // name and format ("<kind>-%s-%u%s") are static texts.
    wgaLayerEditableResourceType(const char* name, const char* format);
    wgaLayerEditableResourceType(const wgaLayerEditableResourceType&) = delete;
    wgaLayerEditableResourceType& operator=(const wgaLayerEditableResourceType&) = delete;

    const char* getName() const { return m_name; }
    const char* getFormat() const { return m_format; }
    // The type of exactly that name, or null.
    static const wgaLayerEditableResourceType* s_find(const char* name);

private:
    const char* m_name;
    const char* m_format;
    const wgaLayerEditableResourceType* m_next;
};

// The record of one per-layer resource, owned by its layer.
struct TV_EXPORT wgaLayerEditableResource
{
    wgaLayerEditableResource* m_next = nullptr;
    const wgaLayerEditableResourceType* m_type = nullptr;
    wgaLayer* m_layer = nullptr;
    uint32_t m_databaseId = 0; // 0 while none is bound
    uint32_t m_dirty = 0;

    // A record of type on the engine heap (null without memory); s_destroy
    // frees it.
    static wgaLayerEditableResource* s_create(const wgaLayerEditableResourceType* type);
    static void s_destroy(wgaLayerEditableResource* record);

    // "<kind>-<layer database without extension>-<layer id>" with the final
    // or the temporary extension.
    void getFileName(bool temporary, CommonCore::tvString& out) const;
    // Makes, saves and loads an empty database of the temporary name in
    // "temp" when none is bound, marking the record dirty; the id stays 0
    // when it cannot be made.
    void createTemporaryDatabase();
    // Adds the final file name to context (locked by the caller).
    void addToResourceContext(urmResourceContext* context) const;
    // Finds the loaded database of the final name.
    void bindDatabase();
};

// The part of a scene object that uses a per-layer resource (a graphic
// model's customizations, a terrain's collision): the owner moves its
// editable data into the layer's database.
class TV_EXPORT wgaLayerEditableObject
{
public:
    wgaLayerEditableObject(PSSG::PObject* owner, const wgaLayerEditableResourceType* type)
        : m_owner(owner), m_type(type)
    {
    }
    virtual ~wgaLayerEditableObject() = default;
    virtual void moveEditableData() = 0;

    // The record of the owner's layer of this type, or null.
    wgaLayerEditableResource* getLayerEditableResource() const;
    // Makes the record (and its temporary database) when the owner has a
    // layer that has none of this type.
    void ensureLayerEditableResource();
    bool isEditableResourcesDirty() const;
    // Nothing without a record.
    void setEditableResourcesDirty(bool dirty);
    // 0 without a record.
    uint32_t getLayerEditableResourceDatabaseID() const;

private:
    PSSG::PObject* m_owner;
    const wgaLayerEditableResourceType* m_type;
};

// Walks the objects of one editable element type of a database.
class TV_EXPORT wgaEditableTypeIterator
{
public:
    virtual ~wgaEditableTypeIterator() = default;
    // The current object's resource, null without a current object.
    virtual wgaEditableResource* getEditableResource() const = 0;
    virtual PSSG::PObject* getObject() const = 0;
    virtual bool isValid() const = 0;
    virtual void next() = 0;
};

// Walks the objects of every editable element type, type by type in the
// table's order.
class TV_EXPORT wgaEditableObjectIterator
{
public:
    explicit wgaEditableObjectIterator(PSSG::PDatabase* database);
    ~wgaEditableObjectIterator();
    wgaEditableObjectIterator(const wgaEditableObjectIterator&) = delete;
    wgaEditableObjectIterator& operator=(const wgaEditableObjectIterator&) = delete;

    bool isValid() const;
    wgaEditableResource* getEditableResource() const;
    PSSG::PObject* getObject() const;
    void next();

    // The resource an object embeds (an entity stands for its scene node);
    // null for objects of no editable type.
    static wgaEditableResource* s_getEditableResourceOf(PSSG::PObject* object);
    // The per-type iterator of the table row of type, or null.
    static wgaEditableTypeIterator* s_createTypeIterator(const PSSG::PElement* type, PSSG::PDatabase* database);

private:
    void skipExhausted();

    wgaEditableTypeIterator** m_iterators = nullptr;
    uint32_t m_count = 0;
    uint32_t m_current = 0;
};

} // namespace Tarvel
