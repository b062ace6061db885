// phActorComponentSoftBody.h
// The soft-body component of an entity (element "SOFTBODYCOMPONENT",
// component kind 7): it deforms the cloth parts of the entity's graphic
// model on the processor. The model hands it, when it binds, the nodes its
// cloth collides with and one registration per cloth part (the cloth node,
// the dynamic render nodes made for it and the skin nodes they copy), and
// takes them back when it unbinds. Here it keeps those and checks that a
// mesh can be simulated; the simulation itself comes with the physics.
// Main thread, under the entity's database write lock.
#pragma once

#include "common/commoncore/tvExport.h"
#include "common/commoncore/tvVector.h"
#include "engine/world/worldactor/wacComponent.h"

namespace PSSG
{
class PNode;
class PRenderNode;
class PSkinNode;
} // namespace PSSG

namespace Tarvel
{
class TV_EXPORT phActorComponentSoftBody final : public wacComponent
{
public:
    // The component kind the gameplay library finds it by.
    static constexpr int32_t c_kind = 7;
    // checkMesh's answers.
    static constexpr int32_t c_meshUsable = 0;
    static constexpr int32_t c_meshWithoutStreams = 1;

    phActorComponentSoftBody(PSSG::PDatabase* database, const char* name) : wacComponent(database, name) {}
    ~phActorComponentSoftBody() override;
    const PSSG::PElement* getElement() const override { return &s_element; }
    bool isTypeOf(const PSSG::PElement* type) const override { return s_element.isTypeOf(type); }

    // The nodes the cloth collides with (not owned), replaced as a whole.
    void setCollisionNodes(const CommonCore::tvVector<PSSG::PNode*>& nodes);
    const CommonCore::tvVector<PSSG::PNode*>& getCollisionNodes() const { return m_collisionNodes; }

    // 0 when skin's mesh can be simulated as cloth: its first render
    // instance reads a "Vertex" and a "Color" stream of one element count;
    // 1 otherwise (or for null arguments).
    int32_t checkMesh(const PSSG::PNode* cloth, const PSSG::PSkinNode* skin) const;
    // One cloth part: its cloth node, the dynamic render nodes the model
    // made for it and the skin nodes they copy. A cloth node already
    // registered is registered again with the new lists.
    void registerCloth(PSSG::PNode* cloth, const CommonCore::tvVector<PSSG::PRenderNode*>& dynamicNodes,
                       const CommonCore::tvVector<PSSG::PSkinNode*>& skinNodes);
    // False when cloth is not registered.
    bool unregisterCloth(const PSSG::PNode* cloth);
    uint32_t getClothCount() const { return m_cloths.size(); }
    PSSG::PNode* getCloth(uint32_t index) const { return index < m_cloths.size() ? m_cloths[index]->m_cloth : nullptr; }
    uint32_t getDynamicNodeCount(uint32_t index) const
    {
        return index < m_cloths.size() ? m_cloths[index]->m_dynamicNodes.size() : 0;
    }

    // Element "SOFTBODYCOMPONENT" (parent "COMPONENT").
    static PSSG::PElement s_element;
    static void s_registerElementType();

private:
    struct Cloth
    {
        PSSG::PNode* m_cloth;
        CommonCore::tvVector<PSSG::PRenderNode*> m_dynamicNodes;
        CommonCore::tvVector<PSSG::PSkinNode*> m_skinNodes;
    };
    CommonCore::tvVector<PSSG::PNode*> m_collisionNodes;
    CommonCore::tvVector<Cloth*> m_cloths; // owned records
};

} // namespace Tarvel
