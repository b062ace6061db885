// wpaNavMeshLevelContext.h
// The navigation-mesh context of a level: one object per level database,
// found or made by the level properties and initialised with the level's
// other resources. Here it holds no navigation data yet.
#pragma once

#include "common/commoncore/tvExport.h"
#include "scenegraph/core/PSSGObject.h"

namespace Tarvel
{
class TV_EXPORT wpaNavMeshLevelContext : public PSSG::PObject
{
public:
    // The object name the level properties give it.
    static constexpr const char* c_objectName = "NavMeshContext";

    wpaNavMeshLevelContext(PSSG::PDatabase* database, const char* name);
    const PSSG::PElement* getElement() const override;
    bool isTypeOf(const PSSG::PElement* type) const override;

    // The level's resources are loaded: the context binds to them.
    void initialise() { m_initialised = true; }
    bool isInitialised() const { return m_initialised; }

    // Element "NavMeshContext" (parent "XXX").
    static PSSG::PElement s_element;

private:
    bool m_initialised = false;
};

} // namespace Tarvel
