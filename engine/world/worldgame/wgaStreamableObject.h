// wgaStreamableObject.h
// The objects of a level that take part in streaming: entities with a game
// object and six kinds of display node carry a wgaStreamableObject that
// hands out their streaming items and their bounds. The streaming manager
// walks every such object of a database with wgaStreamableIterator and puts
// their items into the global, zone and custom streaming contexts. An
// object counts as streamable only when it is placed outside the level's
// transient part, or belongs to a prefab.
#pragma once

#include "common/commoncore/tvExport.h"
#include "common/commoncore/tvStreamingItem.h"
#include "common/commoncore/tvVector.h"
#include "scenegraph/core/PSSGDatabase.h"
#include "scenegraph/nodes/PSSGNode.h"

#include <cstdint>

namespace Tarvel
{
class wgaStreamableObject
{
public:
    // Appends the object's items: those that stay loaded with the level to
    // global, those that load with the zones that hold the object to zone.
    virtual void collectStreamingItems(CommonCore::tvStreamingItemList& global, CommonCore::tvStreamingItemList& zone)
    {
        (void)global;
        (void)zone;
    }
    // The local bounding box and the world matrix of the object's node.
    virtual void getStreamingBounds(PSSG::PVector4& minimum, PSSG::PVector4& maximum, PSSG::PMatrix4& world) = 0;
    // Whether the object names streaming contexts of its own for the items
    // that lie in no zone.
    virtual bool hasCustomContexts() { return false; }
    // Appends one list (context name and items) per custom context.
    virtual void collectCustomContexts(CommonCore::tvVector<CommonCore::tvStreamingItemList>& lists) { (void)lists; }
    // Objects that answer true are left out of the automatic assignment to
    // zones unless it takes every object.
    virtual bool skipsAutomaticAssignment() { return false; }
    virtual ~wgaStreamableObject() = default;

    // The streamable interface of object, or null when it is not streamable;
    // owner (may be null) receives the object that carries the interface
    // (the entity, or the display node itself).
    TV_EXPORT static wgaStreamableObject* s_getStreamableObject(PSSG::PObject& object, PSSG::PObject** owner = nullptr);
};

// A row of the table of streamable display-node kinds.
struct wgaStreamableType
{
    const PSSG::PElement* m_element;
    // The interface embedded in object (of this kind), or null for null.
    wgaStreamableObject* (*m_getStreamable)(PSSG::PObject* object);
    // The node that places object: the object itself.
    PSSG::PNode* (*m_getNode)(PSSG::PObject* object);
};

// Walks the streamable objects of one kind in one database, in database
// order; objects may come and go meanwhile.
class wgaStreamableTypeIterator
{
public:
    // kind null: the entities.
    wgaStreamableTypeIterator(PSSG::PDatabase* database, const wgaStreamableType* kind);
    virtual ~wgaStreamableTypeIterator() = default;
    wgaStreamableTypeIterator(const wgaStreamableTypeIterator&) = delete;
    wgaStreamableTypeIterator& operator=(const wgaStreamableTypeIterator&) = delete;

    // Moves to the next qualifying object.
    virtual void next();
    // Null at the end.
    PSSG::PObject* getObject() const { return m_object; }
    wgaStreamableObject* getStreamableObject() const { return m_streamable; }

private:
    const wgaStreamableType* m_kind;
    PSSG::PObject* m_object = nullptr;
    wgaStreamableObject* m_streamable = nullptr;
    PSSG::PDatabaseListableIterator m_walk;
};

// Walks every streamable object of a database: the entities first, then the
// display-node kinds in the table's order.
class TV_EXPORT wgaStreamableIterator
{
public:
    explicit wgaStreamableIterator(PSSG::PDatabase* database);
    ~wgaStreamableIterator();
    wgaStreamableIterator(const wgaStreamableIterator&) = delete;
    wgaStreamableIterator& operator=(const wgaStreamableIterator&) = delete;

    bool isValid() const { return m_iterators[m_current]->getObject() != nullptr; }
    // The owner of the interface: the entity, or the display node.
    PSSG::PObject* getObject() const { return m_iterators[m_current]->getObject(); }
    wgaStreamableObject* getStreamableObject() const { return m_iterators[m_current]->getStreamableObject(); }
    wgaStreamableIterator& operator++();

private:
    void skipEmpty();

    CommonCore::tvVector<wgaStreamableTypeIterator*> m_iterators;
    uint32_t m_current = 0;
};

// The six display-node kinds, decal first, lightning last.
constexpr uint32_t c_streamableTypeCount = 6;
TV_EXPORT const wgaStreamableType* wgaGetStreamableTypes();

} // namespace Tarvel
