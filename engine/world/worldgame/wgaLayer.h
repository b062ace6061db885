// wgaLayer.h
// The layers of a level database. A layer is an object of the level
// database with an id, a display name, a root node under which its scene
// objects hang, two editor flags and its per-layer editable resources. Every
// level has one master layer, whose root is the level's scene root; a level
// built with a transient layer also holds one for the objects made at run
// time, never saved; the editor adds ordinary layers ("layer%i"). Layer N of
// a level file lives in a file of its own ("city.kle" -> "city-N.kla"),
// which the database loader reads as a sub-layer.
// Layers are data of the level database: read and changed under the level's
// lock; nothing here locks.
#pragma once

#include "common/commoncore/tvExport.h"
#include "common/commoncore/tvString.h"
#include "scenegraph/core/PSSGDatabase.h"
#include "scenegraph/io/PSSGLayer.h"
#include "scenegraph/nodes/PSSGNode.h"

#include <cstddef>
#include <cstdint>

namespace PSSG
{
class PLinkHandler;
class PParser;
} // namespace PSSG

namespace Tarvel
{
class wgaLevel;
class wgaLayerEditableResourceType;
struct wgaLayerEditableResource;

// The root node of an ordinary or transient layer: a node with its own
// element type and nothing else, named "layerRoot_" and the layer's name.
class TV_EXPORT wgaLayerRoot : public PSSG::PNode
{
public:
    wgaLayerRoot(PSSG::PDatabase* database, const char* name);
    const PSSG::PElement* getElement() const override;
    bool isTypeOf(const PSSG::PElement* type) const override;

    // Element "LAYERROOT" (parent "NODE").
    static PSSG::PElement s_element;
};

// The base of the few classes that name their layer by id instead of
// hanging under its root (path networks, wind, rain, post-process settings,
// night-and-day properties): the id is their attribute "layerID".
class TV_EXPORT wgaLayerIdObject : public PSSG::PObject
{
public:
    wgaLayerIdObject(PSSG::PDatabase* database, const char* name) : PSSG::PObject(database, name) {}

    // 0 while the object names no layer.
    uint32_t getLayerId() const { return m_layerId; }
    void setLayerId(uint32_t layerId) { m_layerId = layerId; }

    // Reads "layerID" (the attribute of the object's own element type) and
    // the object part; writes them back. The first failing step's result.
    PSSG::PResult load(PSSG::PParser& parser);
    PSSG::PResult save(PSSG::PParser& parser);
    // Registers type with the load and save above.
    static bool s_registerType(PSSG::PElement& type);

private:
    uint32_t m_layerId = 0;
};

class TV_EXPORT wgaLayer : public PSSG::PDatabaseLayer
{
public:
    // The root of a non-master layer is named this and the layer's name.
    static constexpr const char* c_rootNamePrefix = "layerRoot_";
    // The display name given to a layer saved without one (or "NoName").
    static constexpr const char* c_defaultDisplayName = "Master";

    wgaLayer(PSSG::PDatabase* database, const char* name);
    // Drops the root link, frees the editable-resource records and the
    // display name.
    ~wgaLayer() override;

    const PSSG::PElement* getElement() const override;
    bool isTypeOf(const PSSG::PElement* type) const override;
    // Layers are never cloned: the object part is copied, then 9.
    PSSG::PResult cloneData(PSSG::PObject* clone, PSSG::PLinkHandler* handler) override;
    // Drops the root link and the user data, then those of every sub-layer.
    void removeAllUserData() override;

    // ---- What the database loader and the file lists ask of a layer ----
    bool isMasterLayer() const override { return isMaster(); }
    // The layer's file named from its database's name.
    bool getFileName(char* buffer, size_t size) const override;
    bool getSubLayerFileName(const char* databaseFileName, int32_t subLayer, char* buffer, size_t size) const override;
    // Transient layers are never saved, so no file names them.
    bool isExcluded() const override { return isTransient(); }

    // ---- The layer's own operations ----------------------------------------
    virtual bool isMaster() const { return false; }
    // The layer's file for a level file: the level file itself for the
    // master layer, else "<level without extension>-<id><extension>" where
    // ".kle" becomes ".kla" and a trailing "1" (of a second copy's name) is
    // dropped: city.kle -> city-4.kla, city.pgz -> city-4.pgz. Written into
    // buffer, cut to size; false when it was cut or an argument is null.
    virtual bool getLayerFileName(const char* levelFileName, char* buffer, size_t size) const;
    // The non-master form for any layer id.
    virtual bool getLayerFileNameForId(const char* levelFileName, int32_t layerId, char* buffer, size_t size) const;
    // Whether object belongs to this layer (its explicit layer id, else its
    // layer root; an object without a layer root belongs to the master).
    virtual bool containsObject(const PSSG::PObject* object) const;

    // ---- Files -------------------------------------------------------------
    // Reads "rootNode" (requested as a link), "displayName" (empty or
    // "NoName" gives "Master"), the database-layer part, then the
    // EDITABLERESOURCE children whose type is registered. The first failing
    // step's result.
    PSSG::PResult load(PSSG::PParser& parser);
    // Writes "rootNode", "displayName" when not empty, the database-layer
    // part, then one EDITABLERESOURCE per record.
    PSSG::PResult save(PSSG::PParser& parser);

    // ---- Names and root -------------------------------------------------------
    const char* getDisplayName() const { return m_displayName.c_str() != nullptr ? m_displayName.c_str() : ""; }
    // Stores text with every character of the high half and every '"' made
    // '?' (the editor's lists cannot show them).
    void setDisplayName(const char* text);
    // Renames the layer object and, for a non-master layer, its root.
    PSSG::PResult setLayerName(const char* name);
    PSSG::PNode* getRoot() const { return m_root; }
    // Renames root after the layer (not for the master layer), then links
    // it through handler (null: the link resolver's). A null root unlinks.
    // The failed rename's result.
    PSSG::PResult setRoot(PSSG::PNode* root, PSSG::PLinkHandler* handler);
    // "<level without extension>_files" for the master layer, else
    // "<level without extension>-<id>_files".
    void getLayerFilesFolder(const char* levelFileName, CommonCore::tvString& out) const;

    bool isLocked() const { return m_locked != 0; }
    void setLocked(bool locked) { m_locked = locked ? 1 : 0; }
    bool isPickable() const { return m_pickable != 0; }
    void setPickable(bool pickable) { m_pickable = pickable ? 1 : 0; }

    // ---- Per-layer editable resources -----------------------------------------
    // The first record of that type (compared by address), or null.
    wgaLayerEditableResource* getEditableResource(const wgaLayerEditableResourceType* type) const;
    wgaLayerEditableResource* getFirstEditableResource() const { return m_editableResources; }
    // Pushes record (engine heap; the layer frees it) at the head.
    void addEditableResource(wgaLayerEditableResource* record);

    // ---- Lookups ----------------------------------------------------------------
    // The layer that holds object: the level's layer of its explicit id,
    // else the layer whose root is the object's layer root, else (no root)
    // the first master layer. Null for objects of no level or no layer.
    static wgaLayer* s_getLayerFromObject(const PSSG::PObject* object);
    // The first "LAYERROOT" node up the parents of the object's scene node
    // (the node itself first); null when there is none.
    static PSSG::PNode* s_getLayerRoot(const PSSG::PObject* object);
    // The layer id carried by the few classes that name their layer instead
    // of hanging under its root; 0 for every other object.
    static uint32_t s_getExplicitLayerId(const PSSG::PObject* object);

    // Adds "WGALAYER" and "WGAMASTERLAYER" to a writer's schema (the save
    // games write level databases with a schema of their own).
    static void addLayerSchema(PSSG::PParser& writer);

    // Registers the layer element types, their load and save, and
    // "EDITABLERESOURCE"; part of the engine's element-type list. False when
    // the serialization table is full.
    static bool s_registerElementTypes();

    // Element "WGALAYER" (parent "DATABASELAYER").
    static PSSG::PElement s_element;
    // Sub-element "EDITABLERESOURCE" with "type".
    static PSSG::PElement s_editableResourceElement;

private:
    void freeEditableResources();

    CommonCore::tvString m_displayName;
    PSSG::PNode* m_root = nullptr;
    uint8_t m_locked = 0;
    uint8_t m_pickable = 1;
    wgaLayerEditableResource* m_editableResources = nullptr; // newest first, owned
};

// The master layer: its root is the level's scene root.
class TV_EXPORT wgaMasterLayer : public wgaLayer
{
public:
    wgaMasterLayer(PSSG::PDatabase* database, const char* name);
    const PSSG::PElement* getElement() const override;
    bool isTypeOf(const PSSG::PElement* type) const override;
    bool isMaster() const override { return true; }

    // Element "WGAMASTERLAYER" (parent "WGALAYER").
    static PSSG::PElement s_element;
};

// The transient layer: it and its root are never saved.
class TV_EXPORT wgaTransientLayer : public wgaLayer
{
public:
    wgaTransientLayer(PSSG::PDatabase* database, const char* name);
    const PSSG::PElement* getElement() const override;
    bool isTypeOf(const PSSG::PElement* type) const override;

    // Element "WGATRANSIENTLAYER" (parent "WGALAYER").
    static PSSG::PElement s_element;
};

// Walks the layers of a level database in database order, stopping only on
// locked layers when onlyLocked, and on transient ones only when
// withTransient. The database must not lose layers while it walks.
class TV_EXPORT wgaLayerIteratorBase
{
public:
    wgaLayerIteratorBase(const wgaLevel& level, bool onlyLocked, bool withTransient);
    wgaLayerIteratorBase(PSSG::PDatabase* database, bool onlyLocked, bool withTransient);
    wgaLayerIteratorBase(const wgaLayerIteratorBase&) = delete;
    wgaLayerIteratorBase& operator=(const wgaLayerIteratorBase&) = delete;

    wgaLayer* operator*() const { return m_current; }
    explicit operator bool() const { return m_current != nullptr; }
    wgaLayerIteratorBase& operator++();
    wgaLayerIteratorBase& operator++(int) { return ++*this; }

private:
    void advance();

    PSSG::PDatabaseListableIterator m_walk;
    wgaLayer* m_current = nullptr;
    bool m_onlyLocked;
    bool m_withTransient;
};

// Walks the objects of one element type (and derived types) of a layer's
// database that belong to that layer.
class TV_EXPORT wgaLayerListableIteratorBase
{
public:
    wgaLayerListableIteratorBase(const wgaLayer& layer, const PSSG::PElement* type);
    wgaLayerListableIteratorBase(const wgaLayerListableIteratorBase&) = delete;
    wgaLayerListableIteratorBase& operator=(const wgaLayerListableIteratorBase&) = delete;

    PSSG::PObject* operator*() const { return m_current; }
    explicit operator bool() const { return m_current != nullptr; }
    wgaLayerListableIteratorBase& operator++();
    wgaLayerListableIteratorBase& operator++(int) { return ++*this; }

private:
    void advance();

    const wgaLayer& m_layer;
    PSSG::PDatabaseListableIterator m_walk;
    PSSG::PObject* m_current = nullptr;
};

} // namespace Tarvel
