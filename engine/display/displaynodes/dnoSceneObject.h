// dnoSceneObject.h
// The base of the objects placed in a level's scene (graphic models,
// particle systems, patches, lightning), and what the streamable display
// nodes share: a streaming item that names the node's resource files and
// the node's streamable interface, which hands that item to the level's
// streaming. The item finds the streaming contexts that hold it through
// its node's level, so it tells them itself when it is switched or goes.
#pragma once

#include "common/commoncore/tvExport.h"
#include "common/commoncore/tvStreamingItem.h"
#include "engine/world/worldgame/wgaStreamableObject.h"
#include "engine/world/worldgame/wgaStreaming.h"
#include "scenegraph/nodes/PSSGNode.h"

namespace Tarvel
{
class TV_EXPORT dnoSceneObject : public PSSG::PNode
{
public:
    dnoSceneObject(PSSG::PDatabase* database, const char* name);
    const PSSG::PElement* getElement() const override;
    bool isTypeOf(const PSSG::PElement* type) const override;

    // Element "SCENEOBJECT" (abstract, parent "NODE").
    static PSSG::PElement s_element;
};

// The streaming item of a display node: the node's resource files.
class TV_EXPORT dnoStreamingResource final : public CommonCore::tvStreamingItem
{
public:
    explicit dnoStreamingResource(const PSSG::PNode& node) : m_node(node) {}
    // Leaves the contexts that hold the item.
    ~dnoStreamingResource() override;

    // Adds a resource file (an empty name adds nothing).
    void addResourceFile(const char* fileName);
    // The contexts of the node's level, or none.
    uint32_t getOwnerCount() const override;
    CommonCore::tvStreamingOwner* getOwner(uint32_t index) const override;

private:
    const PSSG::PNode& m_node;
};

// The streamable interface a display node embeds: its one item goes to the
// zone items, or to the global items for the kinds that stay loaded with
// the level; the bounds are the node's local box and global matrix.
class TV_EXPORT dnoStreamablePart final : public wgaStreamableObject
{
public:
    dnoStreamablePart(PSSG::PNode& node, bool global) : m_node(node), m_item(node), m_global(global) {}

    void collectStreamingItems(CommonCore::tvStreamingItemList& global, CommonCore::tvStreamingItemList& zone) override;
    void getStreamingBounds(PSSG::PVector4& minimum, PSSG::PVector4& maximum, PSSG::PMatrix4& world) override;
    dnoStreamingResource& getItem() { return m_item; }

private:
    PSSG::PNode& m_node;
    dnoStreamingResource m_item;
    bool m_global;
};

// A display node of class Base (a node class with Base(database, name))
// with the streamable part embedded; Derived holds the element record;
// global: its item stays loaded with the level.
template <typename Derived, typename Base, bool c_global>
class dnoStreamableNode : public Base
{
public:
    dnoStreamableNode(PSSG::PDatabase* database, const char* name) : Base(database, name), m_streamable(*this, c_global)
    {
    }
    // The level's streaming forgets the node (its zones' manual objects),
    // then the item leaves its contexts.
    ~dnoStreamableNode() override { wgaStreamingManager::s_forgetObject(this); }
    const PSSG::PElement* getElement() const override { return &Derived::s_element; }
    bool isTypeOf(const PSSG::PElement* type) const override { return Derived::s_element.isTypeOf(type); }
    wgaStreamableObject* getStreamable() { return &m_streamable; }
    dnoStreamingResource& getResources() { return m_streamable.getItem(); }

private:
    dnoStreamablePart m_streamable;
};

// Registers the scene object, the shapes and the six streamable kinds; part
// of the engine's element-type list.
TV_EXPORT void dnoRegisterSceneObjectElementTypes();

} // namespace Tarvel
