// wacEntity.h
// The part of the world's actor entity that the editor statistics use: its
// element type and its game-object type name. An entity is a scene-graph
// object; the name it reports may be absent (null).
#pragma once

#include "common/commoncore/tvString.h"
#include "scenegraph/core/PSSGElement.h"
#include "scenegraph/core/PSSGObject.h"
#include "scenegraph/nodes/PSSGNode.h"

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

    // Entity element type (abstract here, derived from "XXX").
    static PSSG::PElement s_element;
    // Registers s_element into the process-wide registry; before the primes.
    static void s_registerElementType();

private:
    CommonCore::tvString m_gameObjectTypeName;
    PSSG::PMatrix4 m_transform = PSSG::PMatrix4::identity();
};

} // namespace Tarvel
