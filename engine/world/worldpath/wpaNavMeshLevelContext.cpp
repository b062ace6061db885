// wpaNavMeshLevelContext.cpp
#include "engine/world/worldpath/wpaNavMeshLevelContext.h"

#include "scenegraph/core/PSSGElement.h"

namespace Tarvel
{
// Gives wpaNavMeshLevelContext its scene-graph identity. The static element sits under PObject's
// element and carries the s_create function for the type, and both overrides answer from it, while
// the constructor only forwards to PObject.
PSSG::PElement wpaNavMeshLevelContext::s_element("NavMeshContext", &PSSG::PObject::s_create<wpaNavMeshLevelContext>,
                                                 &PSSG::PObject::s_element, nullptr, 0, 0);

wpaNavMeshLevelContext::wpaNavMeshLevelContext(PSSG::PDatabase* database, const char* name)
    : PSSG::PObject(database, name)
{
}

const PSSG::PElement* wpaNavMeshLevelContext::getElement() const { return &s_element; }

bool wpaNavMeshLevelContext::isTypeOf(const PSSG::PElement* type) const { return s_element.isTypeOf(type); }

} // namespace Tarvel
