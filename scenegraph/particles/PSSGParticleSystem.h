// PSSGParticleSystem.h
// The particle module of the scene graph and the construction of particle
// systems. A particle system in the scene graph is a modifier network that
// runs the particle simulation (a registered template's modifier) and its
// post-processing modifiers, a segment set whose streams hold the particles
// (split into packets), and one particle network instance per data source
// of that set under an emitter node, each with its behaviour.
//
// The module registers the 26 particle render types and the three particle
// stream modifiers from one ordered list at start-up and removes them at
// shut-down. Templates and modifier entries are static objects that join
// their lists when constructed; the lists are only changed while one thread
// runs (start-up, shut-down). Every builder works on a database whose write
// lock the caller holds.
#pragma once

#include "common/commoncore/tvExport.h"
#include "scenegraph/core/PSSGRenderDataType.h"
#include "scenegraph/core/PSSGSimpleListElement.h"
#include "scenegraph/modifiers/PSSGModifier.h"
#include "scenegraph/modifiers/PSSGModifierNetwork.h"
#include "scenegraph/os/PSSGResult.h"

#include <cstdint>

namespace PSSG
{
class PDatabase;
class PNode;
class PRenderDataSource;
class PSegmentSet;
class PShaderInstance;
class PVisibleRenderNode;

// The default streams of a particle simulation: one element of every
// behaviour made from the template.
struct PParticleElementTemplate
{
    PRenderDataType* m_renderType;
    float m_emissionValue1[4];
    float m_emissionValue2[4];
};

// A field of the per-instance state block of a particle modifier (the
// bytes its network entry owns in the network instance's state).
struct PParticleInstanceDataField
{
    PRenderDataType* m_renderType;
    uint32_t m_subIndex;
    // Byte offset inside the entry's state.
    uint32_t m_offset;
};

// A registered particle simulation: its modifier and the default streams of
// the particles it simulates. Joins the template list when constructed and
// leaves it when destroyed.
class TV_EXPORT PParticleSystemTemplate : public PSimpleListElement<PParticleSystemTemplate>
{
public:
    // The modifier is a vertex modifier built from the arguments (see
    // PModifier); the tables are the caller's and must outlive the template.
    PParticleSystemTemplate(const char* name, PModifierParameterFunction parameterFunction,
                            PModifierProcessFunction processFunction, uint32_t inputCount, uint32_t outputCount,
                            const PModifierStreamDefinition* inputs, const PModifierStreamDefinition* outputs,
                            void* userData, uint32_t stateSize, const PParticleElementTemplate* elements,
                            uint32_t elementCount, const PParticleInstanceDataField* fields, uint32_t fieldCount);
    virtual ~PParticleSystemTemplate();
    PParticleSystemTemplate(const PParticleSystemTemplate&) = delete;
    PParticleSystemTemplate& operator=(const PParticleSystemTemplate&) = delete;

    virtual PModifier* getModifier() { return &m_modifier; }
    const PModifier* getModifier() const { return &m_modifier; }
    // False for templates defined as static objects; the module's stop
    // deletes the dynamic ones.
    virtual bool isDynamic() const { return false; }

    uint32_t getElementTemplateCount() const { return m_elementCount; }
    const PParticleElementTemplate* getElementTemplates() const { return m_elements; }
    uint32_t getInstanceDataFieldCount() const { return m_fieldCount; }
    const PParticleInstanceDataField* getInstanceDataFields() const { return m_fields; }

    static PParticleSystemTemplate* getFirst() { return s_first; }

private:
    const PParticleElementTemplate* m_elements;
    uint32_t m_elementCount;
    const PParticleInstanceDataField* m_fields;
    uint32_t m_fieldCount;
    PModifier m_modifier;
    static inline PParticleSystemTemplate* s_first = nullptr;
};

// A particle post-processing modifier with a per-instance state block:
// registered in a second list so that the network instances can find the
// fields of its state. The engine defines none.
class TV_EXPORT PParticleModifierEntry : public PSimpleListElement<PParticleModifierEntry>
{
public:
    // modifier is not owned; fields are the caller's.
    PParticleModifierEntry(PModifier* modifier, const PParticleInstanceDataField* fields, uint32_t fieldCount);
    virtual ~PParticleModifierEntry();
    PParticleModifierEntry(const PParticleModifierEntry&) = delete;
    PParticleModifierEntry& operator=(const PParticleModifierEntry&) = delete;

    virtual PModifier* getModifier() { return m_modifier; }
    virtual bool isDynamic() const { return false; }
    uint32_t getInstanceDataFieldCount() const { return m_fieldCount; }
    const PParticleInstanceDataField* getInstanceDataFields() const { return m_fields; }

    static PParticleModifierEntry* getFirst() { return s_first; }

private:
    PModifier* m_modifier;
    const PParticleInstanceDataField* m_fields;
    uint32_t m_fieldCount;
    static inline PParticleModifierEntry* s_first = nullptr;
};

namespace PParticleSystem
{
// ---- The particle render types, in registration order -------------------
constexpr uint32_t c_renderTypeCount = 26;
// The type at position (null past the end).
TV_EXPORT PRenderDataType* getRenderType(uint32_t position);
TV_EXPORT extern PRenderDataType s_particlePosition;
TV_EXPORT extern PRenderDataType s_particleVelocity;
TV_EXPORT extern PRenderDataType s_particleSize;
TV_EXPORT extern PRenderDataType s_particleColor;
TV_EXPORT extern PRenderDataType s_particleLifetime;
TV_EXPORT extern PRenderDataType s_particleQuadPosition;
TV_EXPORT extern PRenderDataType s_particleQuadTexture0;
TV_EXPORT extern PRenderDataType s_particleQuadTexture1;
TV_EXPORT extern PRenderDataType s_particleScreenSpaceAngle;
TV_EXPORT extern PRenderDataType s_particleScreenSpaceAngularVelocity;
TV_EXPORT extern PRenderDataType s_particleEmissionPointIndex;
TV_EXPORT extern PRenderDataType s_textureAnimSpeed;
TV_EXPORT extern PRenderDataType s_particleLocalSpaceQuat;
TV_EXPORT extern PRenderDataType s_particleLocalSpaceMatRight;
TV_EXPORT extern PRenderDataType s_particleLocalSpaceMatUp;
TV_EXPORT extern PRenderDataType s_particleLocalSpaceMatAt;
TV_EXPORT extern PRenderDataType s_particleLocalSpaceMatPos;
TV_EXPORT extern PRenderDataType s_particleLocalSpaceTransposedMat1;
TV_EXPORT extern PRenderDataType s_particleLocalSpaceTransposedMat2;
TV_EXPORT extern PRenderDataType s_particleLocalSpaceTransposedMat3;

// ---- The module ------------------------------------------------------------
// Pools of the emitter node, the two network instances, the behaviour and
// the quad settings (growth 20 each), the load and save of the behaviour
// and the network instances, then the 26 render types and the three
// modifiers in list order. The first failing registration's code (18 for a
// name another descriptor holds), after which what was registered stays (a
// later start keeps it); 0.
TV_EXPORT PResult initialise();
// Deletes the dynamic templates and modifier entries, then unregisters the
// render types and the modifiers. Always 0.
TV_EXPORT PResult terminate();

// ---- Registrations -----------------------------------------------------------
// The template (entry) whose modifier is modifier; null when none.
TV_EXPORT PParticleSystemTemplate* findParticleSystemTemplate(const PModifier* modifier);
TV_EXPORT PParticleModifierEntry* findParticleModifierEntry(const PModifier* modifier);

// ---- Builders ------------------------------------------------------------------
// A network in database named uniquely from "particleNetwork": the
// template's modifier, then the count modifiers of the list, every input
// fed by the nearest earlier modifier that produces its render type (among
// one producer's matching outputs the last one wins), with the streaming
// strategy, prepared. Without a template the list's modifiers alone. Null
// with *result set; a network that fails to prepare is deleted.
TV_EXPORT PModifierNetwork* createParticleNetwork(PDatabase* database, PParticleSystemTemplate* particleTemplate,
                                                  PModifier* const* modifiers, uint32_t count,
                                                  PModifierNetworkStreamingStrategy strategy,
                                                  PResult* result = nullptr);
// A quad segment set named uniquely from "particleSegmentSet" with one
// stream per input of modifier and capacity elements, split into
// ceil(capacity / packetSize) packets (the last one holding the rest). Its
// data source, streams and blocks are transient, the blocks are not bound
// automatically and every stream is zero. Null with *result set (5 for a
// packet size of 0).
TV_EXPORT PSegmentSet* createParticleSegmentSet(PDatabase* database, const PModifier* modifier, uint32_t capacity,
                                                uint32_t packetSize, PResult* result = nullptr);
// The same as point sprites without packets and without transient marks.
TV_EXPORT PSegmentSet* createParticlePointSpriteSegmentSet(PDatabase* database, const PModifier* modifier,
                                                           uint32_t capacity, PResult* result = nullptr);
// Network, quad segment set and one particle network instance per data
// source of the set under node. The network, set, sources, streams and
// blocks are transient. The first failure's code.
TV_EXPORT PResult buildQuadParticleSystem(PDatabase* database, PParticleSystemTemplate* particleTemplate,
                                          PModifier* const* modifiers, uint32_t count,
                                          PModifierNetworkStreamingStrategy strategy, PVisibleRenderNode* node,
                                          uint32_t capacity, uint32_t packetSize, PShaderInstance* shader);
TV_EXPORT PResult buildPointSpriteParticleSystem(PDatabase* database, PParticleSystemTemplate* particleTemplate,
                                                 PModifier* const* modifiers, uint32_t count,
                                                 PModifierNetworkStreamingStrategy strategy, PVisibleRenderNode* node,
                                                 uint32_t capacity, PShaderInstance* shader);
// With instances that draw geometry once per particle.
TV_EXPORT PResult buildInstancedParticleSystem(PDatabase* database, PParticleSystemTemplate* particleTemplate,
                                               PModifier* const* modifiers, uint32_t count,
                                               PModifierNetworkStreamingStrategy strategy, PRenderDataSource* geometry,
                                               PVisibleRenderNode* node, uint32_t capacity, PShaderInstance* shader);

// ---- Emitter-node builders -----------------------------------------------------
// A child node of parent named uniquely from "particleNode", the system
// built into it and the behaviours of its network instances made from the
// template. Null with *result set. The quad variant marks the plain node
// transient.
TV_EXPORT PNode* createQuadParticleEmitterNode(PDatabase* database, PNode* parent,
                                               PParticleSystemTemplate* particleTemplate, PModifier* const* modifiers,
                                               uint32_t count, PModifierNetworkStreamingStrategy strategy,
                                               uint32_t capacity, uint32_t packetSize, PShaderInstance* shader,
                                               PResult* result = nullptr);
TV_EXPORT PNode* createQuadVisibleParticleEmitterNode(PDatabase* database, PNode* parent,
                                                      PParticleSystemTemplate* particleTemplate,
                                                      PModifier* const* modifiers, uint32_t count,
                                                      PModifierNetworkStreamingStrategy strategy, uint32_t capacity,
                                                      uint32_t packetSize, PShaderInstance* shader,
                                                      PResult* result = nullptr);
TV_EXPORT PNode* createPointSpriteParticleEmitterNode(PDatabase* database, PNode* parent,
                                                      PParticleSystemTemplate* particleTemplate,
                                                      PModifier* const* modifiers, uint32_t count,
                                                      PModifierNetworkStreamingStrategy strategy, uint32_t capacity,
                                                      PShaderInstance* shader, PResult* result = nullptr);
TV_EXPORT PNode* createPointSpriteVisibleParticleEmitterNode(PDatabase* database, PNode* parent,
                                                             PParticleSystemTemplate* particleTemplate,
                                                             PModifier* const* modifiers, uint32_t count,
                                                             PModifierNetworkStreamingStrategy strategy,
                                                             uint32_t capacity, PShaderInstance* shader,
                                                             PResult* result = nullptr);
TV_EXPORT PNode* createInstancedParticleEmitterNode(PDatabase* database, PNode* parent,
                                                    PParticleSystemTemplate* particleTemplate,
                                                    PModifier* const* modifiers, uint32_t count,
                                                    PModifierNetworkStreamingStrategy strategy,
                                                    PRenderDataSource* geometry, uint32_t capacity,
                                                    PShaderInstance* shader, PResult* result = nullptr);
TV_EXPORT PNode* createInstancedVisibleParticleEmitterNode(PDatabase* database, PNode* parent,
                                                           PParticleSystemTemplate* particleTemplate,
                                                           PModifier* const* modifiers, uint32_t count,
                                                           PModifierNetworkStreamingStrategy strategy,
                                                           PRenderDataSource* geometry, uint32_t capacity,
                                                           PShaderInstance* shader, PResult* result = nullptr);

} // namespace PParticleSystem

} // namespace PSSG
