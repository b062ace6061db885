// PSSGParticleBehavior.cpp
#include "scenegraph/particles/PSSGParticleBehavior.h"

#include "common/commoncore/tvCrt.h"
#include "scenegraph/core/PSSGDatabase.h"
#include "scenegraph/core/PSSGElement.h"
#include "scenegraph/core/PSSGRenderDataType.h"
#include "scenegraph/io/PSSGDatabaseReadWrite.h"
#include "scenegraph/io/PSSGParser.h"
#include "scenegraph/modifiers/PSSGModifier.h"
#include "scenegraph/os/PSSGError.h"
#include "scenegraph/os/PSSGMemorySystem.h"
#include "scenegraph/os/PSSGTextUtil.h"
#include "scenegraph/particles/PSSGParticleSystem.h"

#include <cstring>

namespace PSSG
{
namespace
{
// Holds the settings of a particle effect (elements, animations, sort mappings and emitter
// values), decides frame by frame whether it still emits, and reads and writes the settings as
// tagged elements. The tables here tie attribute names to static indices, which load and save hand
// to the parser. load takes the attributes and counts first, then elements, animations and sort
// mappings; saveChildren writes that same order. Elements must precede animations, because an
// animation finds its data types through the elements. The three arrays belong to the behaviour
// and change size only through resizeArray.
PAttributeDefinition s_behaviorAttributes[] = {
    {"name", &PParticleModifierBehavior::s_nameIndex, PE_ATTRIBUTE_KIND_STRING},
    {"forcefield", &PParticleModifierBehavior::s_forceFieldIndex, PE_ATTRIBUTE_KIND_FLOAT3},
    {"collisionPlane", &PParticleModifierBehavior::s_collisionPlaneIndex, PE_ATTRIBUTE_KIND_FLOAT4},
    {"coeffRestitution", &PParticleModifierBehavior::s_coeffRestitutionIndex, PE_ATTRIBUTE_KIND_FLOAT},
    {"emissionrate", &PParticleModifierBehavior::s_emissionRateIndex, PE_ATTRIBUTE_KIND_INT},
    {"emissionDuration", &PParticleModifierBehavior::s_emissionDurationIndex, PE_ATTRIBUTE_KIND_FLOAT},
    {"useGameTime", &PParticleModifierBehavior::s_useGameTimeIndex, PE_ATTRIBUTE_KIND_INT},
    {"elementcount", &PParticleModifierBehavior::s_elementCountIndex, PE_ATTRIBUTE_KIND_INT},
    {"animationcount", &PParticleModifierBehavior::s_animationCountIndex, PE_ATTRIBUTE_KIND_INT},
    {"sortMappingCount", &PParticleModifierBehavior::s_sortMappingCountIndex, PE_ATTRIBUTE_KIND_INT},
    {"sortRenderDataType", &PParticleModifierBehavior::s_sortRenderDataTypeIndex, PE_ATTRIBUTE_KIND_STRING},
    {"sortType", &PParticleModifierBehavior::s_sortTypeIndex, PE_ATTRIBUTE_KIND_STRING},
};
// Attributes of one element entry. loadElements requires datatype and both emission values; the
// two names may be absent and then leave null pointers.
PAttributeDefinition s_elementAttributes[] = {
    {"renderdatatype", &PParticleModifierBehavior::s_elementRenderTypeIndex, PE_ATTRIBUTE_KIND_STRING},
    {"datatype", &PParticleModifierBehavior::s_elementDataTypeIndex, PE_ATTRIBUTE_KIND_INT},
    {"emissiontype", &PParticleModifierBehavior::s_elementEmissionTypeIndex, PE_ATTRIBUTE_KIND_STRING},
    {"emissionvalue1", &PParticleModifierBehavior::s_elementEmissionValue1Index, PE_ATTRIBUTE_KIND_FLOAT4},
    {"emissionvalue2", &PParticleModifierBehavior::s_elementEmissionValue2Index, PE_ATTRIBUTE_KIND_FLOAT4},
};
// Attributes of one animation entry. The five values and both divisions are required by
// loadAnimations, the three names are not. The values use slots 0 to 4 of one index array so that
// load and save can loop over them.
PAttributeDefinition s_animationAttributes[] = {
    {"animationtype", &PParticleModifierBehavior::s_animationTypeIndex, PE_ATTRIBUTE_KIND_STRING},
    {"sourcerenderdatatype", &PParticleModifierBehavior::s_animationSourceIndex, PE_ATTRIBUTE_KIND_STRING},
    {"targetrenderdatatype", &PParticleModifierBehavior::s_animationTargetIndex, PE_ATTRIBUTE_KIND_STRING},
    {"animationValue1", &PParticleModifierBehavior::s_animationValueIndex[0], PE_ATTRIBUTE_KIND_FLOAT4},
    {"animationValue2", &PParticleModifierBehavior::s_animationValueIndex[1], PE_ATTRIBUTE_KIND_FLOAT4},
    {"animationValue3", &PParticleModifierBehavior::s_animationValueIndex[2], PE_ATTRIBUTE_KIND_FLOAT4},
    {"animationValue4", &PParticleModifierBehavior::s_animationValueIndex[3], PE_ATTRIBUTE_KIND_FLOAT4},
    {"animationValue5", &PParticleModifierBehavior::s_animationValueIndex[4], PE_ATTRIBUTE_KIND_FLOAT4},
    {"animationDivsU", &PParticleModifierBehavior::s_animationDivsUIndex, PE_ATTRIBUTE_KIND_INT},
    {"animationDivsV", &PParticleModifierBehavior::s_animationDivsVIndex, PE_ATTRIBUTE_KIND_INT},
};
// Attributes of one sort mapping, both optional: a name that is absent gives a null render type on
// that side.
PAttributeDefinition s_sortMappingAttributes[] = {
    {"sourcerenderdatatype", &PParticleModifierBehavior::s_sortSourceIndex, PE_ATTRIBUTE_KIND_STRING},
    {"targetrenderdatatype", &PParticleModifierBehavior::s_sortTargetIndex, PE_ATTRIBUTE_KIND_STRING},
};

// Taking the array by reference lets the compiler deduce N, so a plain pointer is refused and the
// count follows the table when a row is added: 12 for the behaviour table, 2 for the sort mapping
// table.
template <size_t N>
constexpr int32_t countOf(const PAttributeDefinition (&)[N])
{
    return int32_t(N);
}

// Serves both directions: load turns the text into a value and save turns the value into text, so
// a changed spelling here changes what files hold. The row with the null name closes the table, so
// new sort types belong above it.
const CommonCore::tvEnumDesc<int32_t> s_sortTypeNames[] = {
    {"NONE", PPARTICLE_SORT_NONE},
    {"CAMERA_INC", PPARTICLE_SORT_CAMERA_INC},
    {"CAMERA_DEC", PPARTICLE_SORT_CAMERA_DEC},
    {"DIRECT_INC", PPARTICLE_SORT_DIRECT_INC},
    {"DIRECT_DEC", PPARTICLE_SORT_DIRECT_DEC},
    {nullptr, PPARTICLE_SORT_NONE},
};

// The usages of an animation type's source and target streams.
constexpr uint32_t c_sourceUsage = 8;
// Both usages are compared for equality, not tested as bits: a definition with usage 24 counts as
// neither source nor target.
constexpr uint32_t c_targetUsage = 16;

// Never returns null, because the result goes to a %s in the error text.
const char* nameOf(const PObject& object) { return object.getName() != nullptr ? object.getName() : ""; }

// Sets the error text and returns the code in one step, so that a loader can leave with a single
// return statement.
PResult corrupt(const PObject& object, const char* what)
{
    PError::setLastError("The data source was corrupt: particle behaviour %s: %s", nameOf(object), what);
    return PE_RESULT_CORRUPT_DATA_SOURCE;
}

// The attribute when the element carries it with the expected kind.
bool readAttribute(PParser& parser, int32_t index, int32_t kind, void* value)
{
    // The kind is tested first, so value is written only when the stored data has the type the
    // caller made room for. An attribute of another kind is treated like an absent one, and value
    // then keeps what it held.
    return parser.getAttributeKind(index) == kind && parser.getAttribute(index, value);
}

// Null text gives a null render type. The loaders store that as it is, so a missing render type
// name does not make a file corrupt.
PRenderDataType* findRenderType(const char* name)
{
    return name != nullptr ? PNamedSemantic<PRenderDataType>::find(name) : nullptr;
}

// A count attribute that the rest of the file can hold; false otherwise.
bool readCount(PParser& parser, int32_t index, uint64_t remaining, uint32_t* count)
{
    // The sign is tested before the value is widened, since -1 would otherwise become a huge
    // unsigned number. The product is formed in 64 bits, so a large count cannot wrap round and
    // slip under the limit. This bounds the allocation that follows by the size of the data. count
    // is left alone on failure.
    int32_t value = 0;
    if (!readAttribute(parser, index, PE_ATTRIBUTE_KIND_INT, &value) || value < 0 ||
        uint64_t(value) * PParticleModifierBehavior::c_minSubElementBytes > remaining)
        return false;
    *count = uint32_t(value);
    return true;
}

// From a sub-element's start tag over its end tag onto what follows.
PResult leaveSubElement(PParser& parser)
{
    // Both steps are needed: the loaders test getCurrentElement at the top of each round, so the
    // parser must already stand on the next tag when this returns.
    if (!skipElement(parser) || !parser.nextElement(true))
        return readFailure(parser);
    return PE_RESULT_NO_ERROR;
}

// A new array of count entries of T holding the first min(old, count) of
// old, the rest zero; the old array is freed. 13 (nothing changes) without
// memory.
template <typename T>
PResult resizeArray(T*& array, uint32_t& arrayCount, uint32_t count)
{
    // Stays null for a count of zero, so an emptied array is a null pointer with count 0.
    T* fresh = nullptr;
    if (count != 0)
    {
        // No constructors run here, so T must be a plain type that may be copied byte by byte and
        // for which all zero bytes are a valid empty state.
        fresh = static_cast<T*>(PMalloc(sizeof(T) * size_t(count), alignof(T)));
        if (fresh == nullptr)
            return PE_RESULT_OUT_OF_MEMORY;
        // Going from 3 entries to 5 copies 3 and clears 2; going from 5 to 2 copies 2 and clears
        // nothing.
        const uint32_t kept = arrayCount < count ? arrayCount : count;
        // Skipped when nothing is kept, because array may then be null and memcpy must not be
        // given a null pointer.
        if (kept != 0)
            std::memcpy(fresh, array, sizeof(T) * size_t(kept));
        std::memset(static_cast<void*>(fresh + kept), 0, sizeof(T) * size_t(count - kept));
    }
    // The old block is released only after the new one is filled, which is why a failed allocation
    // can return early with the array intact. A block is replaced even when the count stays the
    // same, so pointers into the old array end here on every success.
    PFree(array);
    array = fresh;
    arrayCount = count;
    return PE_RESULT_NO_ERROR;
}

// Makes target an exact copy of source. source must not be target's own array, since resizeArray
// frees that before the copy. When memory runs out, target keeps its old content.
template <typename T>
PResult copyArray(T*& target, uint32_t& targetCount, const T* source, uint32_t count)
{
    const PResult result = resizeArray(target, targetCount, count);
    if (result == PE_RESULT_NO_ERROR && count != 0)
        std::memcpy(target, source, sizeof(T) * size_t(count));
    return result;
}

// Text is passed as the pointer itself, while numbers and vectors are passed by address.
PResult writeText(PParser& parser, int32_t index, const char* text)
{
    return parser.writeAttribute(index, PE_ATTRIBUTE_KIND_STRING, text);
}

// Takes the result so far and hands it back untouched if it is already a failure, so calls can be
// chained without a test before each. A null or unnamed render type writes nothing and succeeds;
// reading it back gives null again.
PResult writeRenderType(PParser& parser, int32_t index, const PRenderDataType* renderType, PResult result)
{
    if (result == PE_RESULT_NO_ERROR && renderType != nullptr && renderType->getName() != nullptr)
        result = writeText(parser, index, renderType->getName());
    return result;
}

// The cast relies on registerSerialization tying this function to s_element. load stops after the
// last entry it was told to expect, so whatever else the element holds is skipped here; after a
// failure the parser is left where it stopped.
PResult loadFunction(PObject& object, PParser& parser)
{
    const PResult result = static_cast<PParticleModifierBehavior&>(object).load(parser);
    return result != PE_RESULT_NO_ERROR ? result : skipRestOfElement(parser);
}

// Counterpart of loadFunction, with the same reliance on the registered element for the cast.
PResult saveFunction(PObject& object, PParser& parser)
{
    return static_cast<PParticleModifierBehavior&>(object).save(parser);
}

} // namespace

// ---- Registries ----------------------------------------------------------------

PParticleModifierEmissionType* PParticleModifierEmissionType::find(const char* name, uint32_t dataType)
{
    // The test given to findNamed passes a stream definition only when its data type equals
    // dataType, so the name alone does not decide the match.
    return findNamed(name, false, [&](const PParticleTypeStreamDefinition& d) { return d.m_dataType == dataType; });
}

PParticleModifierAnimationType* PParticleModifierAnimationType::find(const char* name, uint32_t sourceDataType,
                                                                     uint32_t targetDataType)
{
    // Each stream definition is judged by its usage: a source must have sourceDataType, a target
    // must have targetDataType, and any other usage passes. A type with source data type 3
    // therefore fails the test when sourceDataType is 4, whatever its target is.
    return findNamed(name, true,
                     [&](const PParticleTypeStreamDefinition& d)
                     {
                         if (d.m_usage == c_sourceUsage)
                             return d.m_dataType == sourceDataType;
                         if (d.m_usage == c_targetUsage)
                             return d.m_dataType == targetDataType;
                         return true;
                     });
}

// ---- The behaviour ---------------------------------------------------------------

int32_t PParticleModifierBehavior::s_nameIndex = 0;
// Nothing in this file assigns these indices; the attribute tables hold their addresses. Being
// constant-initialised, they are zero before any constructor of a static object runs, so a value
// written during static construction is not reset afterwards.
int32_t PParticleModifierBehavior::s_forceFieldIndex = 0;
int32_t PParticleModifierBehavior::s_collisionPlaneIndex = 0;
int32_t PParticleModifierBehavior::s_coeffRestitutionIndex = 0;
int32_t PParticleModifierBehavior::s_emissionRateIndex = 0;
int32_t PParticleModifierBehavior::s_emissionDurationIndex = 0;
int32_t PParticleModifierBehavior::s_useGameTimeIndex = 0;
int32_t PParticleModifierBehavior::s_elementCountIndex = 0;
int32_t PParticleModifierBehavior::s_animationCountIndex = 0;
int32_t PParticleModifierBehavior::s_sortMappingCountIndex = 0;
int32_t PParticleModifierBehavior::s_sortRenderDataTypeIndex = 0;
int32_t PParticleModifierBehavior::s_sortTypeIndex = 0;
int32_t PParticleModifierBehavior::s_elementRenderTypeIndex = 0;
int32_t PParticleModifierBehavior::s_elementDataTypeIndex = 0;
int32_t PParticleModifierBehavior::s_elementEmissionTypeIndex = 0;
int32_t PParticleModifierBehavior::s_elementEmissionValue1Index = 0;
int32_t PParticleModifierBehavior::s_elementEmissionValue2Index = 0;
int32_t PParticleModifierBehavior::s_animationTypeIndex = 0;
int32_t PParticleModifierBehavior::s_animationSourceIndex = 0;
int32_t PParticleModifierBehavior::s_animationTargetIndex = 0;
// Five slots for animationValue1 to animationValue5; the loops in loadAnimations and saveChildren
// run to the same 5 and must change with it.
int32_t PParticleModifierBehavior::s_animationValueIndex[5] = {};
int32_t PParticleModifierBehavior::s_animationDivsUIndex = 0;
int32_t PParticleModifierBehavior::s_animationDivsVIndex = 0;
int32_t PParticleModifierBehavior::s_sortSourceIndex = 0;
int32_t PParticleModifierBehavior::s_sortTargetIndex = 0;

// Derived from PObject's element and given a create function, so createBehaviorFromTemplate can
// have the database make the object from this element.
PElement PParticleModifierBehavior::s_element("PARTICLEMODIFIERBEHAVIOR", &PObject::s_create<PParticleModifierBehavior>,
                                              &PObject::s_element, s_behaviorAttributes, countOf(s_behaviorAttributes),
                                              0);
// The sub-elements have neither a create function nor a parent: they are no objects of their own
// but entries of the behaviour's arrays, read and written by its own methods. The loaders
// recognise them by the address of these definitions.
PElement PParticleModifierBehavior::s_elementElement("PARTICLEBEHAVIORELEMENT", nullptr, nullptr, s_elementAttributes,
                                                     countOf(s_elementAttributes), 0);
PElement PParticleModifierBehavior::s_animationElement("PARTICLEBEHAVIORANIMATION", nullptr, nullptr,
                                                       s_animationAttributes, countOf(s_animationAttributes), 0);
PElement PParticleModifierBehavior::s_sortMappingElement("PARTICLESORTMAPPING", nullptr, nullptr,
                                                         s_sortMappingAttributes, countOf(s_sortMappingAttributes), 0);

PParticleModifierBehavior::PParticleModifierBehavior(PDatabase* database, const char* name) : PObject(database, name) {}

// Frees the text and the three arrays, which the behaviour owns. The render types and the emission
// and animation types that the entries point to are left alone.
PParticleModifierBehavior::~PParticleModifierBehavior()
{
    freeText(m_name);
    m_name = nullptr;
    PFree(m_elements);
    PFree(m_animations);
    PFree(m_sortMappings);
    m_elements = nullptr;
    m_animations = nullptr;
    m_sortMappings = nullptr;
    // With zero counts the accessors return null rather than index a freed array.
    m_elementCount = m_animationCount = m_sortMappingCount = 0;
}

const PElement* PParticleModifierBehavior::getElement() const { return &s_element; }

// A null type answers false; any other is judged by s_element. cloneData uses this before it casts
// its target.
bool PParticleModifierBehavior::isTypeOf(const PElement* type) const
{
    return type != nullptr && s_element.isTypeOf(type);
}

PParticleModifierAnimation* PParticleModifierBehavior::getBehaviorAnimation(uint32_t index) const
{
    // The one test also covers the empty array, whose count is 0. The pointer is good only until
    // the count is next set or the behaviour is loaded again, as both replace the array. The
    // element and sort mapping accessors work the same way.
    return index < m_animationCount ? &m_animations[index] : nullptr;
}

PParticleModifierElement* PParticleModifierBehavior::getBehaviorElement(uint32_t index) const
{
    return index < m_elementCount ? &m_elements[index] : nullptr;
}

PParticleModifierSortMapping* PParticleModifierBehavior::getBehaviorSortMapping(uint32_t index) const
{
    return index < m_sortMappingCount ? &m_sortMappings[index] : nullptr;
}

PResult PParticleModifierBehavior::setBehaviorCoefficientOfRestitution(float coefficient)
{
    m_coefficientOfRestitution = coefficient;
    return PE_RESULT_NO_ERROR;
}

PResult PParticleModifierBehavior::setBehaviorCollisionPlane(const float plane[4])
{
    // plane must point to four floats; they are copied, so the caller's array may go afterwards.
    std::memcpy(m_collisionPlane, plane, sizeof(m_collisionPlane));
    return PE_RESULT_NO_ERROR;
}

PResult PParticleModifierBehavior::setBehaviorEmissionRate(float rate)
{
    m_emitterParameters.m_emissionRate = rate;
    return PE_RESULT_NO_ERROR;
}

PResult PParticleModifierBehavior::setBehaviorForcefield(const float forceField[4])
{
    // Reads all four components, so a three-component array is too short here.
    m_emitterParameters.m_gravity = PVector4{forceField[0], forceField[1], forceField[2], forceField[3]};
    return PE_RESULT_NO_ERROR;
}

// Null is refused and leaves the present name alone; the result of replaceText is passed on. The
// text becomes the name attribute when the behaviour is saved.
PResult PParticleModifierBehavior::setBehaviorName(const char* name)
{
    if (name == nullptr)
        return PE_RESULT_NULL_POINTER_ARGUMENT;
    return replaceText(m_name, name);
}

// Keeps the pointer without owning it. With null, save leaves the attribute out, and a later load
// of that data then takes none of the sort settings.
PResult PParticleModifierBehavior::setBehaviorSortRenderDataType(PRenderDataType* renderType)
{
    m_sortRenderType = renderType;
    return PE_RESULT_NO_ERROR;
}

PResult PParticleModifierBehavior::setBehaviorSortType(int32_t sortType)
{
    // Stored unchecked. save looks the value up in s_sortTypeNames, so a new sort type needs a row
    // there.
    m_sortType = sortType;
    return PE_RESULT_NO_ERROR;
}

// Searches in array order, so of two elements with the same render type the first is found. Null
// is compared like any other value and matches an element whose render type is null. The pointer
// lasts until the element count is next set.
PParticleModifierElement* PParticleModifierBehavior::findBehaviorElement(const PRenderDataType* renderType) const
{
    for (uint32_t i = 0; i < m_elementCount; ++i)
    {
        if (m_elements[i].m_renderType == renderType)
            return &m_elements[i];
    }
    return nullptr;
}

// Keeps the entries that still fit and zeroes new ones, so a new element has null types and zero
// values. Running out of memory leaves the old elements and count in place. The two setters below
// follow the same rule.
PResult PParticleModifierBehavior::setBehaviorElementCount(uint32_t count)
{
    return resizeArray(m_elements, m_elementCount, count);
}

PResult PParticleModifierBehavior::setBehaviorAnimationCount(uint32_t count)
{
    return resizeArray(m_animations, m_animationCount, count);
}

PResult PParticleModifierBehavior::setBehaviorSortMappingCount(uint32_t count)
{
    return resizeArray(m_sortMappings, m_sortMappingCount, count);
}

// ---- Emission ------------------------------------------------------------------

void PParticleModifierBehavior::drawRandomPhase()
{
    // The low byte of the portable rand, spread over -1..1.
    const int32_t r = CommonCore::tvRand() & 0xFF;
    // Maps 0 to -1, 255 to 1 and, for example, 51 to 51 / 255 * 2 - 1 = -0.6. The result scales
    // the random part of the pause in updateEmissionState.
    m_randomPhase = float(r) / 255.0f * 2.0f - 1.0f;
}

// Begins again at the first cycle, whatever state the last run ended in. The phase is drawn now
// because it fixes the length of the pause after this first cycle.
void PParticleModifierBehavior::restartEmission()
{
    m_emitting = true;
    m_elapsedEmissionTime = 0.0f;
    m_completedCycles = 0;
    m_restartPending = true;
    drawRandomPhase();
}

// Works out whether particles are emitted in this frame from the intensity, the elapsed time and
// the number of cycles done. It reads the elapsed time and may reset it, but does not advance it,
// so the caller's clock must run separately.
bool PParticleModifierBehavior::updateEmissionState()
{
    const float duration = m_emitterParameters.m_emissionDuration;
    // Without a positive duration this is the only condition: emission then has no cycles and no
    // time limit.
    bool emits = m_emissionIntensity > 0.0f;
    if (duration > 0.0f)
    {
        // Noted before a new cycle can reset the elapsed time: the frame
        // that ends the pause is still silent.
        const bool withinCycle = m_elapsedEmissionTime < duration;
        // Zero means a single cycle with no respawn, a positive number is the count of cycles, and
        // a negative number repeats without limit.
        const int32_t maxSpawnCount = m_emitterParameters.m_maxSpawnCount;
        // The phase lies between -1 and 1, so the pause varies to both sides of its base. With a
        // base of 1, a randomness of 0.5 and a phase of -0.6 it is 0.7, and with a duration of 2
        // the next cycle starts once the elapsed time passes 2.7. If the randomness exceeds the
        // base, the pause can be negative: at -0.5 the same cycle restarts after 1.5, while
        // withinCycle is still true, so there is no silent gap.
        const float pause = m_emitterParameters.m_pauseDurationUntilRespawn +
                            m_emitterParameters.m_pauseDurationRandomness * m_randomPhase;
        if (maxSpawnCount != 0 && m_elapsedEmissionTime > duration + pause)
        {
            // The time beyond the limit is dropped, not carried over. A new phase is drawn for
            // each cycle, so the pauses differ from one another.
            m_elapsedEmissionTime = 0.0f;
            ++m_completedCycles;
            drawRandomPhase();
        }
        // The count is tested before the time, since the reset above has just put the elapsed time
        // back inside a cycle. With a maximum of 3, the third completed cycle ends emission here
        // instead of opening a fourth.
        if (maxSpawnCount > 0 && m_completedCycles >= maxSpawnCount)
            emits = false;
        else if (!withinCycle)
            emits = false;
    }
    // Joined with the stored flag, so this call can clear m_emitting but not set it;
    // restartEmission sets it.
    m_emitting = m_emitting && emits;
    return m_emitting;
}

void PParticleModifierBehavior::setEmissionPoint(uint32_t index, const PMatrix4* matrix, const PVector4* velocity)
{
    // An index of c_maxEmissionPoints or more is ignored without a report.
    if (index < c_maxEmissionPoints)
        m_emissionPoints[index] = PParticleEmissionPoint{matrix, velocity};
}

// Makes a behaviour in the database and fills its name and elements from the template. Null is
// returned for a null database or template, or when the object cannot be created; baseName and
// result may be null.
PParticleModifierBehavior*
PParticleModifierBehavior::createBehaviorFromTemplate(PDatabase* database, const char* baseName,
                                                      const PParticleSystemTemplate* particleTemplate, PResult* result)
{
    PResult local = PE_RESULT_NO_ERROR;
    // Bound to the caller's variable or to a local one, so the code below can write it without
    // testing result each time.
    PResult& code = result != nullptr ? *result : local;
    if (database == nullptr || particleTemplate == nullptr)
    {
        code = PE_RESULT_NULL_POINTER_ARGUMENT;
        return nullptr;
    }
    // The helper stays a named local so that the text from getText remains usable during the
    // create call.
    PDatabaseUniqueNameHelper name(database, baseName != nullptr ? baseName : "Behavior");
    auto* behaviour =
        static_cast<PParticleModifierBehavior*>(database->createAndAddObject(&s_element, name.getText(), &code));
    if (behaviour == nullptr)
        return nullptr;
    // A template without a modifier, or with an unnamed one, simply leaves the behaviour name
    // unset.
    const PModifier* modifier = particleTemplate->getModifier();
    if (modifier != nullptr && modifier->getName() != nullptr)
        (void)behaviour->setBehaviorName(modifier->getName());
    const uint32_t count = particleTemplate->getElementTemplateCount();
    if (behaviour->setBehaviorElementCount(count) == PE_RESULT_NO_ERROR)
    {
        // Runs only if the array was allocated, as m_elements has room for count entries only
        // then. The entries arrive zeroed, so the fields not copied here stay null or zero.
        for (uint32_t i = 0; i < count; ++i)
        {
            const PParticleElementTemplate& source = particleTemplate->getElementTemplates()[i];
            PParticleModifierElement& element = behaviour->m_elements[i];
            element.m_renderType = source.m_renderType;
            std::memcpy(element.m_emissionValue1, source.m_emissionValue1, sizeof(element.m_emissionValue1));
            std::memcpy(element.m_emissionValue2, source.m_emissionValue2, sizeof(element.m_emissionValue2));
        }
    }
    return behaviour;
}

// ---- Files -----------------------------------------------------------------------

PResult PParticleModifierBehavior::load(PParser& parser)
{
    // All attributes are taken before the sub-elements are read, because the loaders move the
    // parser on to other tags. A missing name is allowed and keeps the present one.
    const char* name = getTextAttribute(parser, s_nameIndex);
    if (name != nullptr)
    {
        const PResult result = setBehaviorName(name);
        if (result != PE_RESULT_NO_ERROR)
            return result;
    }
    // Measured once, before the parser moves on. Each count is checked on its own against this
    // same number, not against what the other counts would leave.
    const uint64_t remaining = remainingBytes(parser);
    float plane[4];
    float restitution = 0.0f;
    int32_t useGameTime = 0;
    uint32_t elementCount = 0;
    uint32_t animationCount = 0;
    // These three are required. They go into locals first, so a file that lacks one leaves the
    // matching members as they were.
    if (!readAttribute(parser, s_collisionPlaneIndex, PE_ATTRIBUTE_KIND_FLOAT4, plane) ||
        !readAttribute(parser, s_coeffRestitutionIndex, PE_ATTRIBUTE_KIND_FLOAT, &restitution) ||
        !readAttribute(parser, s_useGameTimeIndex, PE_ATTRIBUTE_KIND_INT, &useGameTime))
        return corrupt(*this, "collisionPlane, coeffRestitution or useGameTime is missing");
    std::memcpy(m_collisionPlane, plane, sizeof(m_collisionPlane));
    m_coefficientOfRestitution = restitution;
    m_useGameTime = uint32_t(useGameTime);
    if (!readCount(parser, s_elementCountIndex, remaining, &elementCount) ||
        !readCount(parser, s_animationCountIndex, remaining, &animationCount))
        return corrupt(*this, "elementcount or animationcount is missing or out of range");

    // The sort settings count only as a whole.
    uint32_t sortMappingCount = 0;
    // Both names and the count must be present for any of them to be used. Otherwise the sort type
    // and render type keep their values and the mapping count stays 0, which is not an error.
    const char* sortRenderType = getTextAttribute(parser, s_sortRenderDataTypeIndex);
    const char* sortType = getTextAttribute(parser, s_sortTypeIndex);
    // Only shows that the count is present. readCount then reads it again with the range check, so
    // an absent count is accepted while a negative or too large one is corrupt.
    int32_t storedSortCount = 0;
    if (sortRenderType != nullptr && sortType != nullptr &&
        readAttribute(parser, s_sortMappingCountIndex, PE_ATTRIBUTE_KIND_INT, &storedSortCount))
    {
        if (!readCount(parser, s_sortMappingCountIndex, remaining, &sortMappingCount))
            return corrupt(*this, "sortMappingCount is out of range");
        m_sortRenderType = findRenderType(sortRenderType);
        m_sortType = getEnumValue(s_sortTypeNames, sortType);
    }

    // The calls follow the order in which saveChildren writes the entries. loadAnimations also
    // searches m_elements, so the elements must be complete before it runs. The first failure
    // stops the chain.
    PResult result = PObjectSerialization::loadBase(*this, parser);
    if (result == PE_RESULT_NO_ERROR)
        result = loadElements(parser, elementCount);
    if (result == PE_RESULT_NO_ERROR)
        result = loadAnimations(parser, animationCount);
    if (result == PE_RESULT_NO_ERROR)
        result = loadSortMappings(parser, sortMappingCount);
    return result;
}

PResult PParticleModifierBehavior::loadElements(PParser& parser, uint32_t count)
{
    // Allocated in full beforehand and zeroed, so if a later entry is corrupt, the entries not yet
    // read are empty rather than undefined.
    PResult result = setBehaviorElementCount(count);
    for (uint32_t i = 0; i < count && result == PE_RESULT_NO_ERROR; ++i)
    {
        // Compared by address with the static definition. Fewer entries than elementcount promised
        // end up here, as the parser then stands on some other tag.
        if (parser.getCurrentElement() != &s_elementElement)
            return corrupt(*this, "an element is missing");
        PParticleModifierElement& element = m_elements[i];
        element.m_renderType = findRenderType(getTextAttribute(parser, s_elementRenderTypeIndex));
        const char* emissionType = getTextAttribute(parser, s_elementEmissionTypeIndex);
        int32_t dataType = 0;
        if (!readAttribute(parser, s_elementDataTypeIndex, PE_ATTRIBUTE_KIND_INT, &dataType) ||
            !readAttribute(parser, s_elementEmissionValue1Index, PE_ATTRIBUTE_KIND_FLOAT4, element.m_emissionValue1) ||
            !readAttribute(parser, s_elementEmissionValue2Index, PE_ATTRIBUTE_KIND_FLOAT4, element.m_emissionValue2))
            return corrupt(*this, "an element lacks datatype or an emission value");
        // Narrowed to a byte before it is used, so the lookup below and the stored field agree on
        // the same value.
        element.m_dataType = uint8_t(dataType);
        // Must follow the read of the data type, which is part of the lookup. Without a name the
        // type stays null from the zeroed array.
        if (emissionType != nullptr)
            element.m_emissionType = PParticleModifierEmissionType::find(emissionType, element.m_dataType);
        result = leaveSubElement(parser);
    }
    return result;
}

// Reads count animations. It relies on loadElements having run for this same load, since the data
// types of source and target are stored only in the elements.
PResult PParticleModifierBehavior::loadAnimations(PParser& parser, uint32_t count)
{
    PResult result = setBehaviorAnimationCount(count);
    for (uint32_t i = 0; i < count && result == PE_RESULT_NO_ERROR; ++i)
    {
        if (parser.getCurrentElement() != &s_animationElement)
            return corrupt(*this, "an animation is missing");
        PParticleModifierAnimation& animation = m_animations[i];
        animation.m_sourceRenderType = findRenderType(getTextAttribute(parser, s_animationSourceIndex));
        animation.m_targetRenderType = findRenderType(getTextAttribute(parser, s_animationTargetIndex));
        const char* animationType = getTextAttribute(parser, s_animationTypeIndex);
        int32_t divisionsU = 0;
        int32_t divisionsV = 0;
        // The chain stops at the first missing value, and the loop below ends with it, so one test
        // afterwards covers all seven required attributes.
        bool complete = readAttribute(parser, s_animationDivsUIndex, PE_ATTRIBUTE_KIND_INT, &divisionsU) &&
                        readAttribute(parser, s_animationDivsVIndex, PE_ATTRIBUTE_KIND_INT, &divisionsV);
        for (uint32_t v = 0; v < 5 && complete; ++v)
            complete = readAttribute(parser, s_animationValueIndex[v], PE_ATTRIBUTE_KIND_FLOAT4, animation.m_values[v]);
        if (!complete)
            return corrupt(*this, "an animation lacks a value or its divisions");
        animation.m_divisionsU = uint32_t(divisionsU);
        animation.m_divisionsV = uint32_t(divisionsV);
        if (animationType != nullptr)
        {
            // An animation stores render types, not data types, so the data types come from the
            // elements with those render types. If the behaviour has no such element, c_noDataType
            // stands in for it.
            const PParticleModifierElement* source = findBehaviorElement(animation.m_sourceRenderType);
            const PParticleModifierElement* target = findBehaviorElement(animation.m_targetRenderType);
            animation.m_animationType = PParticleModifierAnimationType::find(
                animationType, source != nullptr ? source->m_dataType : c_noDataType,
                target != nullptr ? target->m_dataType : c_noDataType);
        }
        result = leaveSubElement(parser);
    }
    return result;
}

PResult PParticleModifierBehavior::loadSortMappings(PParser& parser, uint32_t count)
{
    // A count of 0, as when the sort settings were incomplete, frees any earlier mappings and
    // reads nothing.
    PResult result = setBehaviorSortMappingCount(count);
    for (uint32_t i = 0; i < count && result == PE_RESULT_NO_ERROR; ++i)
    {
        if (parser.getCurrentElement() != &s_sortMappingElement)
            return corrupt(*this, "a sort mapping is missing");
        // Either side may be null when its name is absent; only a missing tag is corrupt here.
        m_sortMappings[i].m_sourceRenderType = findRenderType(getTextAttribute(parser, s_sortSourceIndex));
        m_sortMappings[i].m_targetRenderType = findRenderType(getTextAttribute(parser, s_sortTargetIndex));
        result = leaveSubElement(parser);
    }
    return result;
}

PResult PParticleModifierBehavior::save(PParser& parser)
{
    // Every write runs only while result is still good, so the first failure is the one returned
    // and nothing is written after it.
    PResult result = PE_RESULT_NO_ERROR;
    if (m_name != nullptr)
        result = writeText(parser, s_nameIndex, m_name);
    // The parser is given addresses of 32-bit signed integers, so the unsigned members are first
    // copied into locals of that type.
    const int32_t useGameTime = int32_t(m_useGameTime);
    const int32_t counts[3] = {int32_t(m_elementCount), int32_t(m_animationCount), int32_t(m_sortMappingCount)};
    if (result == PE_RESULT_NO_ERROR)
        result = parser.writeAttribute(s_collisionPlaneIndex, PE_ATTRIBUTE_KIND_FLOAT4, m_collisionPlane);
    if (result == PE_RESULT_NO_ERROR)
        result = parser.writeAttribute(s_coeffRestitutionIndex, PE_ATTRIBUTE_KIND_FLOAT, &m_coefficientOfRestitution);
    if (result == PE_RESULT_NO_ERROR)
        result = parser.writeAttribute(s_useGameTimeIndex, PE_ATTRIBUTE_KIND_INT, &useGameTime);
    // load reads exactly as many sub-elements as the counts say, so these must equal the numbers
    // that saveChildren writes.
    if (result == PE_RESULT_NO_ERROR)
        result = parser.writeAttribute(s_elementCountIndex, PE_ATTRIBUTE_KIND_INT, &counts[0]);
    if (result == PE_RESULT_NO_ERROR)
        result = parser.writeAttribute(s_animationCountIndex, PE_ATTRIBUTE_KIND_INT, &counts[1]);
    if (result == PE_RESULT_NO_ERROR)
        result = parser.writeAttribute(s_sortMappingCountIndex, PE_ATTRIBUTE_KIND_INT, &counts[2]);
    if (result == PE_RESULT_NO_ERROR)
        result = writeText(parser, s_sortTypeIndex, getEnumName(s_sortTypeNames, m_sortType));
    // Called without a test because it passes an earlier failure through.
    result = writeRenderType(parser, s_sortRenderDataTypeIndex, m_sortRenderType, result);
    if (result == PE_RESULT_NO_ERROR)
        result = PObjectSerialization::saveBase(*this, parser);
    // Comes last, since an element's attributes have to be written before its sub-elements.
    if (result == PE_RESULT_NO_ERROR)
        result = saveChildren(parser);
    return result;
}

// Writes elements, then animations, then sort mappings, the order load expects. Each entry is a
// begin, its attributes and an empty end; a failure leaves the loop at once and keeps the later
// loops from starting.
PResult PParticleModifierBehavior::saveChildren(PParser& parser) const
{
    PResult result = PE_RESULT_NO_ERROR;
    for (uint32_t i = 0; i < m_elementCount && result == PE_RESULT_NO_ERROR; ++i)
    {
        const PParticleModifierElement& element = m_elements[i];
        // Widened from its one-byte field, because the parser reads a whole 32-bit integer from
        // the address it is given.
        const int32_t dataType = element.m_dataType;
        result = parser.beginElement(&s_elementElement);
        result = writeRenderType(parser, s_elementRenderTypeIndex, element.m_renderType, result);
        // Only the name of the type is stored. On load it is looked up again together with the
        // data type, which is why both are written.
        if (result == PE_RESULT_NO_ERROR && element.m_emissionType != nullptr)
            result = writeText(parser, s_elementEmissionTypeIndex, element.m_emissionType->getName());
        if (result == PE_RESULT_NO_ERROR)
            result = parser.writeAttribute(s_elementDataTypeIndex, PE_ATTRIBUTE_KIND_INT, &dataType);
        if (result == PE_RESULT_NO_ERROR)
            result =
                parser.writeAttribute(s_elementEmissionValue1Index, PE_ATTRIBUTE_KIND_FLOAT4, element.m_emissionValue1);
        if (result == PE_RESULT_NO_ERROR)
            result =
                parser.writeAttribute(s_elementEmissionValue2Index, PE_ATTRIBUTE_KIND_FLOAT4, element.m_emissionValue2);
        if (result == PE_RESULT_NO_ERROR)
            result = parser.endEmptyElement();
    }
    for (uint32_t i = 0; i < m_animationCount && result == PE_RESULT_NO_ERROR; ++i)
    {
        const PParticleModifierAnimation& animation = m_animations[i];
        // Signed copies for the integer attributes, as with the counts in save.
        const int32_t divisions[2] = {int32_t(animation.m_divisionsU), int32_t(animation.m_divisionsV)};
        result = parser.beginElement(&s_animationElement);
        if (result == PE_RESULT_NO_ERROR && animation.m_animationType != nullptr)
            result = writeText(parser, s_animationTypeIndex, animation.m_animationType->getName());
        // These two calls need no test of their own: they hand back a failure of beginElement or
        // writeText unchanged.
        result = writeRenderType(parser, s_animationSourceIndex, animation.m_sourceRenderType, result);
        result = writeRenderType(parser, s_animationTargetIndex, animation.m_targetRenderType, result);
        for (uint32_t v = 0; v < 5 && result == PE_RESULT_NO_ERROR; ++v)
            result = parser.writeAttribute(s_animationValueIndex[v], PE_ATTRIBUTE_KIND_FLOAT4, animation.m_values[v]);
        if (result == PE_RESULT_NO_ERROR)
            result = parser.writeAttribute(s_animationDivsUIndex, PE_ATTRIBUTE_KIND_INT, &divisions[0]);
        if (result == PE_RESULT_NO_ERROR)
            result = parser.writeAttribute(s_animationDivsVIndex, PE_ATTRIBUTE_KIND_INT, &divisions[1]);
        if (result == PE_RESULT_NO_ERROR)
            result = parser.endEmptyElement();
    }
    for (uint32_t i = 0; i < m_sortMappingCount && result == PE_RESULT_NO_ERROR; ++i)
    {
        result = parser.beginElement(&s_sortMappingElement);
        // A null side is left out and comes back as null, so even an entry with no attributes is
        // written and keeps its place in the count.
        result = writeRenderType(parser, s_sortSourceIndex, m_sortMappings[i].m_sourceRenderType, result);
        result = writeRenderType(parser, s_sortTargetIndex, m_sortMappings[i].m_targetRenderType, result);
        if (result == PE_RESULT_NO_ERROR)
            result = parser.endEmptyElement();
    }
    return result;
}

// Copies the base data first, then the settings and arrays. Each array is a separate copy, but the
// render, emission and animation types its entries point to are shared with the source. A failure
// partway leaves the clone with what was copied so far.
PResult PParticleModifierBehavior::cloneData(PObject* clone, PLinkHandler* handler)
{
    PResult result = PObject::cloneData(clone, handler);
    if (result != PE_RESULT_NO_ERROR)
        return result;
    // Has to precede the cast below, which does no check of its own.
    if (clone == nullptr || !clone->isTypeOf(&s_element))
        return PE_RESULT_INVALID_ARGUMENT;
    auto* copy = static_cast<PParticleModifierBehavior*>(clone);
    // An unnamed source does not clear the clone's name, since setBehaviorName refuses null.
    if (m_name != nullptr)
    {
        result = copy->setBehaviorName(m_name);
        if (result != PE_RESULT_NO_ERROR)
            return result;
    }
    std::memcpy(copy->m_collisionPlane, m_collisionPlane, sizeof(m_collisionPlane));
    copy->m_coefficientOfRestitution = m_coefficientOfRestitution;
    // Reduced to 0 or 1 in the clone: a source value of 5 becomes 1.
    copy->m_useGameTime = m_useGameTime != 0 ? 1u : 0u;
    copy->m_sortRenderType = m_sortRenderType;
    copy->m_sortType = m_sortType;
    result = copyArray(copy->m_elements, copy->m_elementCount, m_elements, m_elementCount);
    if (result == PE_RESULT_NO_ERROR)
        result = copyArray(copy->m_animations, copy->m_animationCount, m_animations, m_animationCount);
    if (result == PE_RESULT_NO_ERROR)
        result = copyArray(copy->m_sortMappings, copy->m_sortMappingCount, m_sortMappings, m_sortMappingCount);
    return result;
}

// Makes loadFunction and saveFunction the handlers for s_element. The three sub-elements are not
// registered, as they are read and written inside those calls.
bool PParticleModifierBehavior::registerSerialization()
{
    return PObjectSerialization::registerType(&s_element, &loadFunction, &saveFunction);
}

} // namespace PSSG
