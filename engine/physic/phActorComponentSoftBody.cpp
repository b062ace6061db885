// phActorComponentSoftBody.cpp
#include "engine/physic/phActorComponentSoftBody.h"

#include "scenegraph/core/PSSGRenderDataType.h"
#include "scenegraph/renderdata/PSSGRenderDataSource.h"
#include "scenegraph/shading/PSSGRenderInstance.h"
#include "scenegraph/shading/PSSGSkinNode.h"

namespace Tarvel
{
// Keeps the records of an entity's cloth parts and tests whether a skin's mesh carries the streams
// that cloth needs. Registering a cloth copies the lists of node pointers into a heap record that
// the component owns, while the nodes themselves stay the property of others. A cloth node has at
// most one record, because registering it first removes the record it had. The mesh test stands
// apart: it reads the render data only and changes nothing, so registering does not depend on it.
PSSG::PElement phActorComponentSoftBody::s_element("SOFTBODYCOMPONENT",
                                                   &PSSG::PObject::s_create<phActorComponentSoftBody>,
                                                   &wacComponent::s_element, nullptr, 0, 0);

namespace
{
// The element count of the first stream of source of that render type, 0
// when there is none.
uint32_t elementsOf(const PSSG::PRenderDataSource* source, const PSSG::PRenderDataType* type)
{
    for (uint32_t i = 0; i < source->getStreamCount(); ++i)
    {
        const PSSG::PRenderStream* stream = source->getStream(i);
        // A matching stream without a data block is passed over and the search goes on, so a later
        // stream of the same type can still give the count.
        if (stream != nullptr && stream->getRenderType() == type && stream->getDataBlock() != nullptr)
            return stream->getDataBlock()->getElementCount();
    }
    return 0;
}
} // namespace

phActorComponentSoftBody::~phActorComponentSoftBody()
{
    // The vector holds plain pointers, so the records are deleted one by one before it is emptied.
    // The collision nodes are not owned and are only forgotten.
    for (uint32_t i = 0; i < m_cloths.size(); ++i)
        delete m_cloths[i];
    m_cloths.destroy();
    m_collisionNodes.destroy();
}

void phActorComponentSoftBody::setCollisionNodes(const CommonCore::tvVector<PSSG::PNode*>& nodes)
{
    m_collisionNodes.clear();
    for (uint32_t i = 0; i < nodes.size(); ++i)
        m_collisionNodes.push_back(nodes[i]);
}

int32_t phActorComponentSoftBody::checkMesh(const PSSG::PNode* cloth, const PSSG::PSkinNode* skin) const
{
    if (cloth == nullptr || skin == nullptr)
        return c_meshWithoutStreams;
    const PSSG::PRenderInstance* instance = skin->getFirstRenderInstance();
    // The type test has to come before the cast below, since only a stream instance has the
    // sources that are read next.
    if (instance == nullptr || !instance->isTypeOf(&PSSG::PRenderStreamInstance::s_element))
        return c_meshWithoutStreams;
    const auto* streams = static_cast<const PSSG::PRenderStreamInstance*>(instance);
    const PSSG::PRenderDataSource* source = streams->getSource(0);
    if (source == nullptr)
        return c_meshWithoutStreams;
    const uint32_t vertices = elementsOf(source, &PSSG::PRenderDataType::s_vertex);
    const uint32_t colours = elementsOf(source, &PSSG::PRenderDataType::s_color);
    // Equal counts alone are not enough, because two missing streams both count 0. With 300
    // vertices and 300 colours the mesh is usable; with 300 and 0, or 0 and 0, it is not.
    return vertices != 0 && vertices == colours ? c_meshUsable : c_meshWithoutStreams;
}

void phActorComponentSoftBody::registerCloth(PSSG::PNode* cloth,
                                             const CommonCore::tvVector<PSSG::PRenderNode*>& dynamicNodes,
                                             const CommonCore::tvVector<PSSG::PSkinNode*>& skinNodes)
{
    if (cloth == nullptr)
        return;
    (void)unregisterCloth(cloth);
    // The new record goes to the end of the list, so a cloth that is registered again can change
    // its index.
    Cloth* record = new Cloth{cloth, {}, {}};
    for (uint32_t i = 0; i < dynamicNodes.size(); ++i)
        record->m_dynamicNodes.push_back(dynamicNodes[i]);
    for (uint32_t i = 0; i < skinNodes.size(); ++i)
        record->m_skinNodes.push_back(skinNodes[i]);
    m_cloths.push_back(record);
}

bool phActorComponentSoftBody::unregisterCloth(const PSSG::PNode* cloth)
{
    for (uint32_t i = 0; i < m_cloths.size(); ++i)
    {
        if (m_cloths[i]->m_cloth != cloth)
            continue;
        // The record is freed while the list still holds its pointer, then the entry goes.
        // Returning at once is enough, as no second record can have this cloth, and the loop never
        // continues over a shortened list.
        delete m_cloths[i];
        m_cloths.remove(i);
        return true;
    }
    return false;
}

void phActorComponentSoftBody::s_registerElementType() { PSSG::PElement::s_register(s_element); }

} // namespace Tarvel
