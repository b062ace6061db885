// PSSGParticleNetworkInstance.h
// The scene-graph side of a particle effect. A particle network instance is
// a modifier network instance whose network simulates particles; it owns
// the particle behaviour of its system, keeps the simulation's clock and
// emission remainder, and finds the particle bounding box that the
// simulation keeps in the instance's state block. An emitter node is a
// render node (or a visible render node, culled against the view) whose
// render instances include particle network instances; its emitter
// interface reads and changes the behaviour of its first network instance
// that has one and combines the instances' boxes into the node's bounds.
//
// Everything here runs on the thread that draws or simulates the system,
// under the database's write lock; resetParticles waits for the instance's
// pending job before it touches the particles.
#pragma once

#include "common/commoncore/tvExport.h"
#include "scenegraph/modifiers/PSSGModifierNetworkInstance.h"
#include "scenegraph/os/PSSGResult.h"
#include "scenegraph/shading/PSSGRenderNode.h"

#include <cstdint>

namespace PSSG
{
class PDatabase;
class PParticleModifierBehavior;
class PParticleSystemTemplate;
struct PParticleModifierElement;

class TV_EXPORT PParticleModifierNetworkInstance : public PModifierNetworkInstance
{
public:
    // The longest step the simulation takes at once (a fifteenth of a
    // second): a stalled frame must not throw the particles far.
    static constexpr float c_maxTimeStep = 0.06666667f;
    // Bytes from the start of the particle box to the simulation's flag
    // word (after the two four-float corners).
    static constexpr uint32_t c_boundsFlagOffset = 32;
    // How long resetParticles sleeps between two looks at the pending job.
    static constexpr uint32_t c_pollMilliseconds = 1;

    PParticleModifierNetworkInstance(PDatabase* database, const char* name);
    // Deletes the behaviour.
    ~PParticleModifierNetworkInstance() override;

    const PElement* getElement() const override;
    bool isTypeOf(const PElement* type) const override;

    // ---- Behaviour -----------------------------------------------------------
    PParticleModifierBehavior* getBehaviour() const { return m_behaviour; }
    // Deletes the current behaviour and keeps behaviour (may be null),
    // owning it when it lies in the same database and is not the instance or
    // one of its owners. 0.
    PResult setBehaviour(PParticleModifierBehavior* behaviour);

    // ---- Simulation clock ------------------------------------------------------
    // The time since the last call, at most c_maxTimeStep; 0 while the last
    // time is not above 0. The last time becomes time.
    float getTimeStep(float time);
    float getLastTime() const { return m_lastTime; }
    float getEmissionRemainder() const { return m_emissionRemainder; }
    void setEmissionRemainder(float remainder) { m_emissionRemainder = remainder; }
    // The whole particles of the remainder; the fraction stays.
    uint32_t takeWholeEmissions();
    // The last time becomes time; with a first data source that has a
    // "ParticleLifetime" stream with data, waits for the pending job (in
    // c_pollMilliseconds sleeps) and zeroes that stream, which ends every
    // live particle.
    void resetParticles(float time);

    // ---- Bounds -----------------------------------------------------------------
    // Points the box at the "ParticlePosition" field (sub-index 0) of the
    // last network entry whose modifier has state and a particle
    // registration, sets it to the infinite box and its flag word to 1;
    // without such a field the instance has no box.
    void setUpBounds();
    // The particle box (minimum, maximum) in the state block; null without.
    const PVector4* getBounds() const { return m_bounds; }
    const uint32_t* getBoundsFlag() const { return m_boundsFlag; }

    // ---- Render instance and network -------------------------------------------
    // The base's, then setUpBounds (the state block is new).
    PResult setNetwork(PModifierNetwork* network, bool replaceBindings) override;
    // The base's settle (the preparation of a draw), then setUpBounds.
    PResult settleStreams() override;
    // An instance without behaviour adopts the first behaviour among its
    // user data; then the base's fixup and setUpBounds.
    PResult fixup() override;

    // ---- Files and copies ---------------------------------------------------------
    // The base's content, then a behaviour child when one follows (a child
    // of another kind is left as it is).
    PResult load(PParser& parser);
    // The base's, then the behaviour as a child.
    PResult save(PParser& parser);
    // The base's copy, the clock, the remainder and a copy of the behaviour
    // made in the clone's database.
    PResult cloneData(PObject* clone, PLinkHandler* handler) override;

    static bool registerSerialization();

    // "PARTICLEMODIFIERNETWORKINSTANCE" (parent "MODIFIERNETWORKINSTANCE").
    static PElement s_element;

private:
    float m_lastTime = 0.0f;
    float m_emissionRemainder = 0.0f;
    PVector4* m_bounds = nullptr; // inside the state block, not owned
    PParticleModifierBehavior* m_behaviour = nullptr;
    uint32_t* m_boundsFlag = nullptr; // inside the state block, not owned
};

// Draws a geometry source once per particle: its sources have different
// sizes, so they are not held to agree, but none may be split into
// packets.
class TV_EXPORT PParticleModifierNetworkInstanceInstancedGeometry : public PParticleModifierNetworkInstance
{
public:
    PParticleModifierNetworkInstanceInstancedGeometry(PDatabase* database, const char* name);

    const PElement* getElement() const override;
    bool isTypeOf(const PElement* type) const override;

    // "PARTICLEMODIFIERNETWORKINSTANCEINSTANCEDGEOMETRY".
    static PElement s_element;

protected:
    bool fits(const PRenderDataSource* source) const override;
};

// What the engine's particle code reaches an emitter node through. Each
// operation acts on the node's behaviour (that of its first particle
// network instance with one); "none" below means the node has none.
class TV_EXPORT PParticleEmitterInterface
{
public:
    explicit PParticleEmitterInterface(PVisibleRenderNode* node) : m_node(node) {}
    PParticleEmitterInterface(const PParticleEmitterInterface&) = delete;
    PParticleEmitterInterface& operator=(const PParticleEmitterInterface&) = delete;

    PVisibleRenderNode* getNode() const { return m_node; }

    // Null when none.
    PParticleModifierBehavior* getBehaviour() const;
    // 0 when none.
    float getCoefficientOfRestitution() const;
    // A shared zero vector when none.
    const float* getCollisionPlane() const;
    const float* getForceField() const;
    // The behaviour's element at index, or null (also when none).
    PParticleModifierElement* getBehaviourElement(uint32_t index) const;
    uint32_t getElementCount() const;
    float getEmissionRate() const;
    // Nothing when none.
    void restartBehaviour();
    void setCoefficientOfRestitution(float coefficient);
    void setCollisionPlane(const float plane[4]);
    void setEmissionRate(float rate);
    void setForceField(const float forceField[4]);
    void setUseGameTime(bool use);
    // 7 when none; else the array resize's code.
    PResult setElementCount(uint32_t count);
    // Copies element into the behaviour's element at index: 3 when index is
    // not below the count, 7 when none.
    PResult setElement(uint32_t index, const PParticleModifierElement& element);
    // Resizes to count and copies the records in order; 7 when none.
    PResult setElements(const PParticleModifierElement* elements, uint32_t count);
    // Unless the bounds are fixed, prepares every network instance again.
    void rebindNetworkInstances();
    // Marks every network instance transient and gives each one without a
    // behaviour a transient one made in database from the template. 0 for a
    // template without elements; else the last creation's code.
    PResult createBehaviours(PDatabase* database, const PParticleSystemTemplate* particleTemplate);
    // The node's box: infinite for fixed bounds without a margin above 0;
    // else the union of the instances' boxes, widened by the margin when the
    // bounds are fixed; unchanged when no instance has a box.
    void computeBounds();

    bool hasFixedBounds() const { return m_fixedBounds; }
    void setFixedBounds(bool fixed) { m_fixedBounds = fixed; }
    float getBoundsMargin() const { return m_boundsMargin; }
    void setBoundsMargin(float margin) { m_boundsMargin = margin; }

    // Calls visit with each particle network instance of node, in list
    // order, until it answers false.
    template <typename Visit>
    void forEachNetworkInstance(Visit visit) const;

private:
    PVisibleRenderNode* m_node;
    bool m_fixedBounds = false;
    float m_boundsMargin = 0.0f;
};

// What both emitter nodes add to their render node: the emitter interface.
template <typename Base>
class PParticleEmitterNodeBase : public Base
{
public:
    PParticleEmitterNodeBase(PDatabase* database, const char* name) : Base(database, name), m_emitter(this) {}

    PParticleEmitterInterface& getEmitterInterface() { return m_emitter; }
    const PParticleEmitterInterface& getEmitterInterface() const { return m_emitter; }

private:
    PParticleEmitterInterface m_emitter;
};

// An emitter node drawn as a render node. Copies are the render node's (the
// object's, node's and render instances' parts); the fixed-bounds settings
// are not copied.
class TV_EXPORT PParticleEmitterNode : public PParticleEmitterNodeBase<PRenderNode>
{
public:
    PParticleEmitterNode(PDatabase* database, const char* name);

    const PElement* getElement() const override;
    bool isTypeOf(const PElement* type) const override;

    // "PARTICLEEMITTERNODE" (parent "RENDERNODE").
    static PElement s_element;
};

// An emitter node culled against the view.
class TV_EXPORT PVisibleParticleEmitterNode : public PParticleEmitterNodeBase<PVisibleRenderNode>
{
public:
    PVisibleParticleEmitterNode(PDatabase* database, const char* name);

    const PElement* getElement() const override;
    bool isTypeOf(const PElement* type) const override;

    // "VISIBLEPARTICLEEMITTERNODE" (parent "VISIBLERENDERNODE").
    static PElement s_element;
};

// The emitter interface of node when it is an emitter node; null otherwise.
TV_EXPORT PParticleEmitterInterface* getParticleEmitterInterface(PNode* node);

template <typename Visit>
void PParticleEmitterInterface::forEachNetworkInstance(Visit visit) const
{
    for (PRenderInstance* instance = m_node->getFirstRenderInstance(); instance != nullptr;
         instance = instance->getNextInNode())
    {
        if (instance->isTypeOf(&PParticleModifierNetworkInstance::s_element) &&
            !visit(static_cast<PParticleModifierNetworkInstance*>(instance)))
            return;
    }
}

} // namespace PSSG
