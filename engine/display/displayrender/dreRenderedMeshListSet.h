// dreRenderedMeshListSet.h
// What one place of a zone (an octree cell) hands the renderer: its objects
// sorted into four item lists (objects, lights, cubemaps, light-probe
// volumes) and two rendered mesh lists, the main one and its companion
// "<name>_Shadow" for shadow casters. Culling only has to find the visible
// sets. Each object is held once; removal moves the last entry into the
// freed place. The set takes no lock: its owner serialises every change,
// and culling tasks only read it.
#pragma once

#include "common/commoncore/tvExport.h"
#include "engine/display/displayrender/dreRenderedMeshList.h"

#include <cstdint>

namespace PSSG
{
class PNode;
}

namespace Tarvel
{
class TV_EXPORT dreRenderedMeshListSet
{
public:
    explicit dreRenderedMeshListSet(const char* name);
    // Frees the lists; scene objects still holding the mesh lists must have
    // been removed (clear) first.
    ~dreRenderedMeshListSet();
    dreRenderedMeshListSet(const dreRenderedMeshListSet&) = delete;
    dreRenderedMeshListSet& operator=(const dreRenderedMeshListSet&) = delete;

    // Sorts object into its list: a light, cubemap or light-probe volume
    // into its own; a hierarchical LOD into the objects and both mesh lists;
    // another render node into the objects and the main list; anything else
    // into the objects. False for null or an object already held.
    bool add(PSSG::PNode* object);
    // The reverse of add; false when object was not held.
    bool remove(const PSSG::PNode* object);
    // Every object leaves; the four item lists and both mesh lists end empty.
    void clear();
    // No object, light, cubemap or probe volume.
    bool isEmpty() const
    {
        return m_objects.size() == 0 && m_lights.size() == 0 && m_cubemaps.size() == 0 &&
               m_lightProbeVolumes.size() == 0;
    }

    const dreRenderedMeshList& getObjects() const { return m_objects; }
    const dreRenderedMeshList& getLights() const { return m_lights; }
    const dreRenderedMeshList& getCubemaps() const { return m_cubemaps; }
    const dreRenderedMeshList& getLightProbeVolumes() const { return m_lightProbeVolumes; }
    dreRenderedMeshList& getMeshList() { return m_meshList; }
    const dreRenderedMeshList& getMeshList() const { return m_meshList; }
    dreRenderedMeshList& getShadowMeshList() { return m_shadowMeshList; }
    const dreRenderedMeshList& getShadowMeshList() const { return m_shadowMeshList; }

private:
    // The item list that object belongs to.
    dreRenderedMeshList& itemListOf(const PSSG::PNode* object);

    dreRenderedMeshList m_objects;
    dreRenderedMeshList m_lights;
    dreRenderedMeshList m_cubemaps;
    dreRenderedMeshList m_lightProbeVolumes;
    dreRenderedMeshList m_meshList;
    dreRenderedMeshList m_shadowMeshList;
};

} // namespace Tarvel
