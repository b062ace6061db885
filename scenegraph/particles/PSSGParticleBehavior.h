// PSSGParticleBehavior.h
// PParticleModifierBehavior tells a particle system what its particles are
// made of and how they live: one element per particle stream (how it is
// filled at emission), per-particle animations over those streams, sort
// mappings, a collision plane with its coefficient of restitution and
// whether the system runs on game time. It also carries the run-time
// emission state of one system (a copy of the emitter parameters, elapsed
// time, completed cycles, emission points, random phase), which is neither
// saved nor cloned. A behaviour belongs to a particle network instance.
//
// The emission and animation types that the loader looks names up in are
// open registries: the engine registers none itself, so loaded references
// stay empty unless a user of the library registers types.
//
// Changed only by the thread that holds the database's write lock or runs
// the particle simulation of its system.
#pragma once

#include "common/commoncore/tvExport.h"
#include "common/commoncore/tvStringUtil.h"
#include "scenegraph/core/PSSGObject.h"
#include "scenegraph/core/PSSGSimpleListElement.h"
#include "scenegraph/nodes/PSSGNode.h"
#include "scenegraph/os/PSSGResult.h"
#include "scenegraph/particles/PSSGParticleEmitterSettings.h"

#include <cstdint>

namespace PSSG
{
class PDatabase;
class PElement;
class PLinkHandler;
class PParser;
class PParticleSystemTemplate;
class PRenderDataType;

// One stream definition of an emission or animation type. A list ends at
// an entry whose reference is null.
struct PParticleTypeStreamDefinition
{
    const char* m_reference;
    // 8: the animation's source stream, 16: its target stream.
    uint32_t m_usage;
    uint32_t m_dataType;
    // 3: a stream definition that lookups match against.
    uint32_t m_kind;
};

// A named processing kind in the registry of its kind T (newest first):
// what the loader looks the names of a file up in. Listed from add until
// remove; whoever adds a type removes it before it is destroyed.
template <typename T>
class PParticleModifierType : public PSimpleListElement<T>
{
public:
    // name is static text.
    explicit PParticleModifierType(const char* name) : m_name(name) {}
    virtual ~PParticleModifierType() = default;
    const char* getName() const { return m_name; }
    virtual const PParticleTypeStreamDefinition* getStreamDefinitions() const = 0;

    // Puts type at the front of the registry: 0; 18 when it is listed
    // already; 1 for null.
    static PResult add(T* type)
    {
        if (type == nullptr)
            return PE_RESULT_NULL_POINTER_ARGUMENT;
        if (type->findElementInList(s_first))
            return PE_RESULT_OBJECT_OF_SAME_NAME_EXISTS;
        type->addElementToList(&s_first);
        return PE_RESULT_NO_ERROR;
    }
    // Unlinks type when listed.
    static void remove(T* type)
    {
        if (type != nullptr)
            type->removeElementFromList(&s_first);
    }
    static T* getFirst() { return s_first; }

protected:
    // The first type named name (ignoring case) whose stream definitions of
    // kind 3 satisfy match: any of them (all false), or all of them.
    template <typename Match>
    static T* findNamed(const char* name, bool all, Match match)
    {
        for (T* type = name != nullptr ? s_first : nullptr; type != nullptr; type = type->getNext())
        {
            if (!CommonCore::tvStringUtil::isEqualI(type->getName(), name))
                continue;
            bool any = false;
            bool every = true;
            for (const PParticleTypeStreamDefinition* d = type->getStreamDefinitions(); d != nullptr && d->m_reference;
                 ++d)
            {
                if (d->m_kind != c_matchedKind)
                    continue;
                const bool matched = match(*d);
                any = any || matched;
                every = every && matched;
            }
            if (all ? every : any)
                return type;
        }
        return nullptr;
    }

private:
    // The kind of stream definition lookups match against.
    static constexpr uint32_t c_matchedKind = 3;
    const char* m_name;
    static inline T* s_first = nullptr;
};

// How a particle stream is filled at emission ("emissiontype").
class TV_EXPORT PParticleModifierEmissionType : public PParticleModifierType<PParticleModifierEmissionType>
{
public:
    using PParticleModifierType::PParticleModifierType;
    // The first type named name (ignoring case) with a kind-3 stream
    // definition of dataType; null when none.
    static PParticleModifierEmissionType* find(const char* name, uint32_t dataType);
};

// A per-particle animation over a source and a target stream
// ("animationtype").
class TV_EXPORT PParticleModifierAnimationType : public PParticleModifierType<PParticleModifierAnimationType>
{
public:
    using PParticleModifierType::PParticleModifierType;
    // The first type named name (ignoring case) all of whose kind-3 stream
    // definitions match: usage 8 carries sourceDataType, usage 16
    // targetDataType. Null when none.
    static PParticleModifierAnimationType* find(const char* name, uint32_t sourceDataType, uint32_t targetDataType);
};

// One particle stream of a behaviour.
struct PParticleModifierElement
{
    PRenderDataType* m_renderType;
    float m_emissionValue1[4];
    float m_emissionValue2[4];
    // The data-type code of the stream (PDataTypeCode).
    uint8_t m_dataType;
    PParticleModifierEmissionType* m_emissionType; // null when not registered
};

// One per-particle animation of a behaviour.
struct PParticleModifierAnimation
{
    PParticleModifierAnimationType* m_animationType; // null when not registered
    PRenderDataType* m_sourceRenderType;
    PRenderDataType* m_targetRenderType;
    float m_values[5][4];
    // The texture-atlas grid of texture-frame animations.
    uint32_t m_divisionsU;
    uint32_t m_divisionsV;
};

struct PParticleModifierSortMapping
{
    PRenderDataType* m_sourceRenderType;
    PRenderDataType* m_targetRenderType;
};

enum PParticleSortType : int32_t
{
    PPARTICLE_SORT_NONE = 0,
    PPARTICLE_SORT_CAMERA_INC = 1,
    PPARTICLE_SORT_CAMERA_DEC = 2,
    PPARTICLE_SORT_DIRECT_INC = 3,
    PPARTICLE_SORT_DIRECT_DEC = 4,
};

// One emission point: where particles start and the velocity they inherit.
// The particle system node owns what they point at.
struct PParticleEmissionPoint
{
    const PMatrix4* m_matrix;
    const PVector4* m_velocity;
};

class TV_EXPORT PParticleModifierBehavior : public PObject
{
public:
    static constexpr int32_t c_poolGrowth = 20;
    // Most emission points one system has.
    static constexpr uint32_t c_maxEmissionPoints = 32;
    // What an animation's data type is looked up with when no element has
    // its render type.
    static constexpr uint8_t c_noDataType = 40;
    // The fewest bytes a sub-element takes in either file form: counts read
    // from a file are bounded by the bytes left with it.
    static constexpr uint64_t c_minSubElementBytes = 8;

    PParticleModifierBehavior(PDatabase* database, const char* name);
    // Frees the name and the three arrays.
    ~PParticleModifierBehavior() override;

    const PElement* getElement() const override;
    bool isTypeOf(const PElement* type) const override;

    // ---- Exported accessors ----------------------------------------------
    // Null when index is not below the count.
    PParticleModifierAnimation* getBehaviorAnimation(uint32_t index) const;
    PParticleModifierElement* getBehaviorElement(uint32_t index) const;
    PParticleModifierSortMapping* getBehaviorSortMapping(uint32_t index) const;
    // Each stores the value: 0.
    PResult setBehaviorCoefficientOfRestitution(float coefficient);
    PResult setBehaviorCollisionPlane(const float plane[4]);
    // The emitter parameters' emission rate.
    PResult setBehaviorEmissionRate(float rate);
    // The emitter parameters' gravity: the four floats are copied whole.
    PResult setBehaviorForcefield(const float forceField[4]);
    // 1 for null; 13 when the copy cannot be had (the old name stays).
    PResult setBehaviorName(const char* name);
    PResult setBehaviorSortRenderDataType(PRenderDataType* renderType);
    PResult setBehaviorSortType(int32_t sortType);
    // The first element of renderType, or null.
    PParticleModifierElement* findBehaviorElement(const PRenderDataType* renderType) const;

    // New arrays of count entries: the first min(old, count) carry over, the
    // rest are zero. 13 when no memory can be had (the old array stays).
    PResult setBehaviorElementCount(uint32_t count);
    PResult setBehaviorAnimationCount(uint32_t count);
    PResult setBehaviorSortMappingCount(uint32_t count);

    const char* getBehaviorName() const { return m_name; }
    const float* getCollisionPlane() const { return m_collisionPlane; }
    float getCoefficientOfRestitution() const { return m_coefficientOfRestitution; }
    uint32_t getElementCount() const { return m_elementCount; }
    uint32_t getAnimationCount() const { return m_animationCount; }
    uint32_t getSortMappingCount() const { return m_sortMappingCount; }
    PRenderDataType* getSortRenderDataType() const { return m_sortRenderType; }
    int32_t getSortType() const { return m_sortType; }
    // 0 or 1 (any non-zero value is stored as it is and cloned as 1).
    uint32_t getUseGameTime() const { return m_useGameTime; }
    void setUseGameTime(uint32_t use) { m_useGameTime = use; }

    // ---- Run-time emission state ------------------------------------------
    PParticleEmitterSettings& getEmitterParameters() { return m_emitterParameters; }
    const PParticleEmitterSettings& getEmitterParameters() const { return m_emitterParameters; }
    // The force field and the emission rate live in the emitter parameters.
    const PVector4& getForceField() const { return m_emitterParameters.m_gravity; }
    float getEmissionRate() const { return m_emitterParameters.m_emissionRate; }

    // Emitting on, elapsed time and completed cycles 0, restart pending on,
    // a new random phase.
    void restartEmission();
    // Once per simulated frame, after the elapsed time has advanced: whether
    // the system emits this frame, ANDed into the emitting flag, which is
    // answered. Cycles of the emission duration start and end here.
    bool updateEmissionState();
    // Stores entry index of the emission-point table (index below
    // c_maxEmissionPoints; others are ignored).
    void setEmissionPoint(uint32_t index, const PMatrix4* matrix, const PVector4* velocity);
    const PParticleEmissionPoint& getEmissionPoint(uint32_t index) const
    {
        return m_emissionPoints[index < c_maxEmissionPoints ? index : 0];
    }
    uint32_t getEmissionPointCount() const { return m_emissionPointCount; }
    // Kept at most c_maxEmissionPoints.
    void setEmissionPointCount(uint32_t count)
    {
        m_emissionPointCount = count < c_maxEmissionPoints ? count : c_maxEmissionPoints;
    }
    uint32_t getEmissionPointCursor() const { return m_emissionPointCursor; }
    void setEmissionPointCursor(uint32_t cursor) { m_emissionPointCursor = cursor; }

    float getElapsedEmissionTime() const { return m_elapsedEmissionTime; }
    void setElapsedEmissionTime(float time) { m_elapsedEmissionTime = time; }
    int32_t getCompletedEmissionCycles() const { return m_completedCycles; }
    float getEmissionIntensity() const { return m_emissionIntensity; }
    void setEmissionIntensity(float intensity) { m_emissionIntensity = intensity; }
    bool isEmitting() const { return m_emitting; }
    void setEmitting(bool emitting) { m_emitting = emitting; }
    bool hasLiveParticles() const { return m_hasLiveParticles; }
    void setHasLiveParticles(bool live) { m_hasLiveParticles = live; }
    bool isRestartPending() const { return m_restartPending; }
    void setRestartPending(bool pending) { m_restartPending = pending; }
    // In -1..1, drawn at every restart and every new cycle.
    float getRandomPhase() const { return m_randomPhase; }

    // ---- Creation ----------------------------------------------------------
    // A behaviour in database named uniquely from baseName, named after the
    // template's modifier, with one element per element template (render
    // type and emission values; data type and emission type empty). Null
    // with *result (may be null) set when it cannot be created or added.
    static PParticleModifierBehavior* createBehaviorFromTemplate(PDatabase* database, const char* baseName,
                                                                 const PParticleSystemTemplate* particleTemplate,
                                                                 PResult* result = nullptr);

    // ---- Files and copies --------------------------------------------------
    // 6 for a missing required attribute, a negative count, a count the rest
    // of the file cannot hold, or a sub-element of the wrong type or
    // missing; 13 without memory; parser and object-base errors as they are.
    // What was read before a failure stays.
    PResult load(PParser& parser);
    PResult save(PParser& parser);
    // The object's copy, then name, plane, restitution, game-time flag (0 or
    // 1), sort settings and the three arrays. The emitter parameters, the
    // emission state and the emission points are not copied.
    PResult cloneData(PObject* clone, PLinkHandler* handler) override;

    // Hands load and save to the database reader and writer.
    static bool registerSerialization();

    // "PARTICLEMODIFIERBEHAVIOR" (parent "XXX") and its twelve attributes.
    static PElement s_element;
    static int32_t s_nameIndex;
    static int32_t s_forceFieldIndex;
    static int32_t s_collisionPlaneIndex;
    static int32_t s_coeffRestitutionIndex;
    static int32_t s_emissionRateIndex;
    static int32_t s_emissionDurationIndex;
    static int32_t s_useGameTimeIndex;
    static int32_t s_elementCountIndex;
    static int32_t s_animationCountIndex;
    static int32_t s_sortMappingCountIndex;
    static int32_t s_sortRenderDataTypeIndex;
    static int32_t s_sortTypeIndex;
    // "PARTICLEBEHAVIORELEMENT".
    static PElement s_elementElement;
    static int32_t s_elementRenderTypeIndex;
    static int32_t s_elementDataTypeIndex;
    static int32_t s_elementEmissionTypeIndex;
    static int32_t s_elementEmissionValue1Index;
    static int32_t s_elementEmissionValue2Index;
    // "PARTICLEBEHAVIORANIMATION".
    static PElement s_animationElement;
    static int32_t s_animationTypeIndex;
    static int32_t s_animationSourceIndex;
    static int32_t s_animationTargetIndex;
    static int32_t s_animationValueIndex[5];
    static int32_t s_animationDivsUIndex;
    static int32_t s_animationDivsVIndex;
    // "PARTICLESORTMAPPING".
    static PElement s_sortMappingElement;
    static int32_t s_sortSourceIndex;
    static int32_t s_sortTargetIndex;

private:
    PResult loadElements(PParser& parser, uint32_t count);
    PResult loadAnimations(PParser& parser, uint32_t count);
    PResult loadSortMappings(PParser& parser, uint32_t count);
    PResult saveChildren(PParser& parser) const;
    void drawRandomPhase();

    float m_collisionPlane[4] = {0.0f, 1.0f, 0.0f, 0.0f};
    float m_coefficientOfRestitution = 0.9f;
    char* m_name = nullptr; // string heap, owned
    float m_elapsedEmissionTime = 0.0f;
    int32_t m_completedCycles = 0;
    uint32_t m_useGameTime = 0;
    float m_emissionIntensity = 1.0f;
    uint32_t m_elementCount = 0;
    PParticleModifierElement* m_elements = nullptr; // engine heap, owned
    uint32_t m_animationCount = 0;
    PParticleModifierAnimation* m_animations = nullptr; // engine heap, owned
    PRenderDataType* m_sortRenderType = nullptr;
    int32_t m_sortType = PPARTICLE_SORT_NONE;
    uint32_t m_sortMappingCount = 0;
    PParticleModifierSortMapping* m_sortMappings = nullptr; // engine heap, owned
    PParticleEmitterSettings m_emitterParameters;
    bool m_emitting = false;
    bool m_hasLiveParticles = false;
    bool m_restartPending = false;
    uint32_t m_emissionPointCursor = 0;
    uint32_t m_emissionPointCount = 0;
    PParticleEmissionPoint m_emissionPoints[c_maxEmissionPoints] = {};
    float m_randomPhase = 0.0f;
};

} // namespace PSSG
