// dpaEmitter.h
// A particle emitter of a level's emitter database: the render node that
// draws and simulates one particle system (a culled emitter node with one
// particle network instance per data source), the run-time data the system
// hands it every frame, and where the material's "Color" sits. The emitter
// database makes and destroys emitters; the owning scene object reaches its
// emitter through the handle the database stored in the owner's slot.
//
// The network instance's behaviour keeps the addresses of the owner's
// emission matrices and velocities once they are bound, so the owner must
// not move those while the emitter lives.
#pragma once

#include "common/commoncore/tvExport.h"
#include "common/commoncore/tvString.h"
#include "scenegraph/nodes/PSSGNode.h"

#include <cstdint>

namespace PSSG
{
class PMaterial;
class PObject;
class PParticleModifierBehavior;
class PParticleModifierNetworkInstance;
class PRenderNode;
} // namespace PSSG

namespace Tarvel
{
class dpaEmitterDatabase;

// What the owner copies into its emitter each frame.
struct dpaEmitterRuntimeData
{
    uint32_t m_randomSeed = 1;
    int32_t m_frameCount = 1;
    float m_sizeIn = 0.0f;
    float m_sizeOut = 0.0f;
    float m_ratioStart = 0.0f;
    float m_ratioEnd = 1.0f;
    float m_viewDirOffset = 0.0f;
    int32_t m_alignType = 0;
    bool m_worldSpace = true;
    PSSG::PMatrix4 m_globalMatrix = PSSG::PMatrix4::identity();
};

class TV_EXPORT dpaEmitter
{
public:
    // Which owner the emitter serves.
    enum Kind : int32_t
    {
        c_kindParticles = 0,
        c_kindLightning = 1,
    };

    // Takes over node (may be null); the database made it. slot: the
    // owner's field that holds the handle.
    dpaEmitter(Kind kind, PSSG::PObject* owner, dpaEmitter** slot, PSSG::PRenderNode* node, uint32_t capacity);
    // Destroys the render node and what the emitter made for it. A node in
    // its owner's database (a lightning bolt's) is deleted only while that
    // database still holds it: a level going away takes its objects in its
    // own order.
    virtual ~dpaEmitter();
    // The node lives in its owner's database, with userData (made for it):
    // recorded by name so that the destructor finds whether they still do.
    void setForeignNode(const PSSG::PObject* userData);
    dpaEmitter(const dpaEmitter&) = delete;
    dpaEmitter& operator=(const dpaEmitter&) = delete;

    Kind getKind() const { return m_kind; }
    // The owner the emitter's user data names; null once it has detached.
    PSSG::PObject* getOwner() const { return m_owner; }
    PSSG::PObject* const* getOwnerField() const { return &m_owner; }
    void detachOwner()
    {
        m_owner = nullptr;
        m_slot = nullptr;
    }
    dpaEmitter** getSlot() const { return m_slot; }
    uint32_t getCapacity() const { return m_capacity; }
    // The database that made the emitter and releases it.
    dpaEmitterDatabase* getEmitterDatabase() const { return m_database; }
    void setEmitterDatabase(dpaEmitterDatabase* database) { m_database = database; }

    // Null when the database could not make one.
    PSSG::PRenderNode* getRenderNode() const { return m_node; }
    // The node's first particle network instance, or null.
    PSSG::PParticleModifierNetworkInstance* getNetworkInstance() const;
    // That instance's behaviour (its data), or null.
    PSSG::PParticleModifierBehavior* getBehaviour() const;
    dpaEmitterRuntimeData& getRuntimeData() { return m_runtime; }
    const dpaEmitterRuntimeData& getRuntimeData() const { return m_runtime; }

    // The index of "Color" in the material and in the shader instance of
    // the node's first render instance; -1 when absent.
    int32_t getMaterialColourIndex() const { return m_materialColour; }
    int32_t getShaderColourIndex() const { return m_shaderColour; }
    void findColourIndices(const PSSG::PMaterial* material);

    // What the owner decides per frame for drawing: always drawn, and the
    // distance beyond which it fades out.
    bool isAlwaysVisible() const { return m_alwaysVisible; }
    void setAlwaysVisible(bool on) { m_alwaysVisible = on; }
    float getFarDistance() const { return m_farDistance; }
    void setFarDistance(float distance) { m_farDistance = distance; }

    // Messages of the owner for the emitter; particle emitters take none.
    virtual void onMessage(uint32_t message, void* first, void* second);

private:
    Kind m_kind;
    PSSG::PObject* m_owner;
    dpaEmitter** m_slot;
    dpaEmitterDatabase* m_database = nullptr;
    PSSG::PRenderNode* m_node;
    uint32_t m_capacity;
    dpaEmitterRuntimeData m_runtime;
    int32_t m_materialColour = -1;
    int32_t m_shaderColour = -1;
    bool m_alwaysVisible = false;
    float m_farDistance = 0.0f;
    // Set for a node in the owner's database (0: the emitter database's own).
    uint32_t m_nodeDatabaseId = 0;
    CommonCore::tvString m_nodeName;
    const PSSG::PObject* m_userData = nullptr;
    CommonCore::tvString m_userDataName;
};

} // namespace Tarvel
