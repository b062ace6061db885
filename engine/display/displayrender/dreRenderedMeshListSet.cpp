// dreRenderedMeshListSet.cpp
#include "engine/display/displayrender/dreRenderedMeshListSet.h"

#include "common/commoncore/tvString.h"
#include "engine/display/displaynodes/dnoHierarchicalLOD.h"
#include "engine/display/displaynodes/dnoProbes.h"
#include "scenegraph/nodes/PSSGLightNode.h"
#include "scenegraph/shading/PSSGRenderNode.h"

namespace Tarvel
{
namespace
{
// Keeps one place's objects sorted for the renderer. add picks one item list by the object's type,
// and only entries of the plain object list can go on into the mesh lists. remove works out the
// same item list from the type again, so an object must answer isTypeOf the same way for as long
// as it is held. The item list decides membership: when it refuses an object, add and remove both
// stop before they touch a mesh list.
CommonCore::tvString shadowName(const char* name)
{
    CommonCore::tvString text(name != nullptr ? name : "");
    text += "_Shadow";
    return text;
}
} // namespace

dreRenderedMeshListSet::dreRenderedMeshListSet(const char* name)
    // The item lists go unnamed: a set is made with every octree cell, and
    // an empty name costs no allocation.
    : m_objects(nullptr), m_lights(nullptr), m_cubemaps(nullptr), m_lightProbeVolumes(nullptr), m_meshList(name),
      m_shadowMeshList(shadowName(name).c_str())
{
}

dreRenderedMeshListSet::~dreRenderedMeshListSet() = default;

// The first matching type wins, and whatever matches none falls through to the plain objects.
// object is dereferenced at once, so callers filter out null first.
dreRenderedMeshList& dreRenderedMeshListSet::itemListOf(const PSSG::PNode* object)
{
    if (object->isTypeOf(&PSSG::PLightNode::s_element))
        return m_lights;
    if (object->isTypeOf(&dnoCubemap::s_element))
        return m_cubemaps;
    if (object->isTypeOf(&dnoLightProbeVolume::s_element))
        return m_lightProbeVolumes;
    return m_objects;
}

bool dreRenderedMeshListSet::add(PSSG::PNode* object)
{
    if (object == nullptr)
        return false;
    dreRenderedMeshList& items = itemListOf(object);
    if (!items.add(object))
        return false;
    // itemListOf returns a reference to a member, so comparing addresses is enough to tell which
    // list was chosen.
    if (&items != &m_objects)
        return true;
    // A hierarchical LOD draws (and casts shadows) for its members; a
    // plain render node draws itself.
    if (object->isTypeOf(&dnoHierarchicalLOD::s_element))
    {
        (void)m_meshList.add(object);
        (void)m_shadowMeshList.add(object);
    }
    else if (object->isTypeOf(&PSSG::PRenderNode::s_element))
        (void)m_meshList.add(object);
    return true;
}

bool dreRenderedMeshListSet::remove(const PSSG::PNode* object)
{
    // The mesh-list results below are ignored because a light, for example, was never entered
    // there.
    if (object == nullptr || !itemListOf(object).remove(object))
        return false;
    (void)m_meshList.remove(object);
    (void)m_shadowMeshList.remove(object);
    return true;
}

void dreRenderedMeshListSet::clear()
{
    m_objects.clear();
    m_lights.clear();
    m_cubemaps.clear();
    m_lightProbeVolumes.clear();
    m_meshList.clear();
    m_shadowMeshList.clear();
}

} // namespace Tarvel
