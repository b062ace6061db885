// wacEntity.h
// The part of the world's actor entity that the editor statistics and the
// levels use: its element type, its game-object type name, its scene node,
// whether it has components or a game object, and the hooks through which
// a level registers and initialises the entity's resources. An entity is a
// scene-graph object; the name it reports may be absent (null).
#pragma once

#include "common/commoncore/tvString.h"
#include "scenegraph/core/PSSGElement.h"
#include "scenegraph/core/PSSGObject.h"
#include "scenegraph/nodes/PSSGNode.h"

#include <cstdint>

namespace CommonCore
{
class tvResourceHandler;
}

namespace Tarvel
{
class wacEntity : public PSSG::PObject
{
public:
    wacEntity(PSSG::PDatabase* database, const char* name) : PSSG::PObject(database, name) {}

    const PSSG::PElement* getElement() const override;
    bool isTypeOf(const PSSG::PElement* type) const override;

    // The game object's type name, or null when the entity has none.
    static const char* getGameObjectTypeName(const wacEntity* entity);
    // Null (or empty) clears it.
    void setGameObjectTypeName(const char* name) { m_gameObjectTypeName = name; }
    // The entity's placement in its level (row-vector: rows 0-2 the axes, row
    // 3 the position); identity at creation.
    const PSSG::PMatrix4& getTransform() const { return m_transform; }
    void setTransform(const PSSG::PMatrix4& transform) { m_transform = transform; }

    // The entity's scene node (not owned; may be null).
    PSSG::PNode* getRootNode() const { return m_rootNode; }
    void setRootNode(PSSG::PNode* node) { m_rootNode = node; }
    // Components attached to the entity.
    uint32_t getComponentCount() const { return m_componentCount; }
    // Whether the gameplay library made a game object for the entity.
    bool hasGameObject() const { return m_gameObject != nullptr; }
    void setGameObject(void* gameObject) { m_gameObject = gameObject; }

    // A level's resource steps: the entity names its files, binds them once
    // loaded (true when it could), and prepares its streaming items.
    virtual void registerResources(CommonCore::tvResourceHandler&) {}
    virtual bool initializeResources() { return true; }
    virtual void initializeLevelStreamingItems() {}

    // Entity element type (abstract here, derived from "XXX").
    static PSSG::PElement s_element;
    // Registers s_element into the process-wide registry; before the primes.
    static void s_registerElementType();

private:
    CommonCore::tvString m_gameObjectTypeName;
    PSSG::PNode* m_rootNode = nullptr;
    void* m_gameObject = nullptr;
    uint32_t m_componentCount = 0;
    PSSG::PMatrix4 m_transform = PSSG::PMatrix4::identity();
};

} // namespace Tarvel
