// PSSGMorphModifierWeights.cpp
#include "scenegraph/modifiers/PSSGMorphModifierWeights.h"

#include "scenegraph/core/PSSGElement.h"
#include "scenegraph/core/PSSGRenderDataType.h"
#include "scenegraph/io/PSSGDatabaseReadWrite.h"
#include "scenegraph/io/PSSGParser.h"
#include "scenegraph/os/PSSGError.h"
#include "scenegraph/os/PSSGGenerationAllocator.h"
#include "scenegraph/os/PSSGMemorySystem.h"
#include "scenegraph/os/PSSGOS.h"
#include "scenegraph/shading/PSSGShaderParameter.h"

#include <cstring>
#include <new>

namespace PSSG
{
namespace
{
// Stores blend weights per object and turns them into the four floats a morph shader reads. A
// weights object owns a float array that it loads, saves, resizes and clones. A morph modifier
// registers its parameter function and the shared "weights" definition with its base class and
// links itself into a process-wide list. When the parameter function runs, it asks the installed
// source function what the instance holds, and computeWeights turns that answer into four floats
// in memory taken from the generation allocator.
PAttributeDefinition s_weightsAttributes[] = {
    {"weightCount", &PMorphModifierWeightsUserDataObject::s_weightCountIndex, PE_ATTRIBUTE_KIND_INT},
};

const char* const c_weightsName = "weights";
// The parameter carries four floats as the format shaders bind it with.
constexpr uint8_t c_weightsFormat = PDATATYPE_FLOAT4X4;
constexpr uint32_t c_weightsBytes = 4 * sizeof(float);
// The fewest bytes a stored weight takes in either form (a digit and a
// separator in text): a count the file cannot hold never sizes the array.
constexpr uint64_t c_minWeightBytes = 2;

const PDataTypeInfo* floatType() { return &PDataTypeInfo::s_builtIn[PDATATYPE_FLOAT]; }
const char* nameOf(const PObject& object) { return object.getName() != nullptr ? object.getName() : ""; }

// The definition lives in storage that is never freed: modifiers keep its
// address, and a release only empties it.
alignas(PShaderParameterDefinition) unsigned char s_definitionStorage[sizeof(PShaderParameterDefinition)];
PShaderParameterDefinition* s_definition = nullptr;
// Kept apart from s_definition because a release clears the contents but leaves the pointer set:
// the pointer says the object was constructed, this flag says it is filled in.
bool s_definitionBuilt = false;
PCriticalSectionSemaphore s_definitionLock;

PMorphModifier* s_firstMorph = nullptr;
PMorphModifier::PSourceFunction s_sourceFunction = nullptr;

PResult loadFunction(PObject& object, PParser& parser)
{
    const PResult result = static_cast<PMorphModifierWeightsUserDataObject&>(object).load(parser);
    // On success this consumes whatever load left unread in the element; after an error the parser
    // is not advanced further.
    return result != PE_RESULT_NO_ERROR ? result : skipRestOfElement(parser);
}
PResult saveFunction(PObject& object, PParser& parser)
{
    return static_cast<PMorphModifierWeightsUserDataObject&>(object).save(parser);
}
} // namespace

// ---- The weights object ---------------------------------------------------------

int32_t PMorphModifierWeightsUserDataObject::s_weightCountIndex = 0;
PElement PMorphModifierWeightsUserDataObject::s_element(
    "MORPHMODIFIERWEIGHTS", &PObject::s_create<PMorphModifierWeightsUserDataObject>, &PObject::s_element,
    s_weightsAttributes, int32_t(sizeof(s_weightsAttributes) / sizeof(s_weightsAttributes[0])), 0);
PElement PMorphModifierWeightsUserDataObject::s_weightsElement("WEIGHTS", nullptr, nullptr, nullptr, 0, 0);

PMorphModifierWeightsUserDataObject::PMorphModifierWeightsUserDataObject(PDatabase* database, const char* name)
    : PObject(database, name)
{
}

PMorphModifierWeightsUserDataObject::~PMorphModifierWeightsUserDataObject()
{
    PFree(m_weights);
    m_weights = nullptr;
    m_weightCount = 0;
}

const PElement* PMorphModifierWeightsUserDataObject::getElement() const { return &s_element; }

bool PMorphModifierWeightsUserDataObject::isTypeOf(const PElement* type) const
{
    return type != nullptr && s_element.isTypeOf(type);
}

PResult PMorphModifierWeightsUserDataObject::setWeightCount(uint32_t count)
{
    // Even an unchanged count gets a new array, so pointers obtained earlier from getWeights are
    // stale after success. Going from 3 to 5 weights keeps 3 and zeroes indices 3 and 4; going
    // from 5 to 2 keeps 2 and the fill loop does nothing.
    float* weights = nullptr;
    if (count != 0)
    {
        weights = static_cast<float*>(PMalloc(sizeof(float) * size_t(count), alignof(float)));
        if (weights == nullptr)
            return PE_RESULT_OUT_OF_MEMORY;
        const uint32_t kept = count < m_weightCount ? count : m_weightCount;
        // With nothing to keep, m_weights may be null, and memcpy must not be given a null pointer
        // even for zero bytes.
        if (kept != 0)
            std::memcpy(weights, m_weights, sizeof(float) * size_t(kept));
        for (uint32_t i = kept; i < count; ++i)
            weights[i] = 0.0f;
    }
    // The old array can go only now, since the copy above reads from it.
    PFree(m_weights);
    m_weights = weights;
    m_weightCount = count;
    return PE_RESULT_NO_ERROR;
}

PResult PMorphModifierWeightsUserDataObject::load(PParser& parser)
{
    int32_t count = 0;
    // The size test comes before any allocation: a count of 100 needs at least 200 bytes left in
    // the source, so with 150 left it is rejected. The negative test comes first because the casts
    // to unsigned would turn -1 into a huge number.
    if (parser.getAttributeKind(s_weightCountIndex) != PE_ATTRIBUTE_KIND_INT ||
        !parser.getAttribute(s_weightCountIndex, &count) || count < 0 ||
        uint64_t(count) * c_minWeightBytes > remainingBytes(parser))
    {
        PError::setLastError("Morph weights %s: weightCount is missing or too large", nameOf(*this));
        return PE_RESULT_CORRUPT_DATA_SOURCE;
    }
    // The array is sized and zeroed before its data is read, so an error further down leaves the
    // object with count weights rather than its former ones.
    PResult result = setWeightCount(uint32_t(count));
    if (result == PE_RESULT_NO_ERROR)
        result = PObjectSerialization::loadBase(*this, parser);
    if (result != PE_RESULT_NO_ERROR || count == 0)
        return result;
    if (parser.getCurrentElement() != &s_weightsElement)
    {
        PError::setLastError("Morph weights %s: the WEIGHTS element is missing", nameOf(*this));
        return PE_RESULT_CORRUPT_DATA_SOURCE;
    }
    result = parser.readData(floatType(), m_weights, uint32_t(count));
    if (result != PE_RESULT_NO_ERROR)
        return result;
    // Moves past the WEIGHTS child, so that skipRestOfElement in loadFunction starts behind it.
    if (!skipElement(parser) || !parser.nextElement(true))
        return readFailure(parser);
    return PE_RESULT_NO_ERROR;
}

PResult PMorphModifierWeightsUserDataObject::save(PParser& parser)
{
    const int32_t count = int32_t(m_weightCount);
    // The order of attribute, base, then child mirrors load, which expects WEIGHTS to be the
    // current element once the base has been read.
    PResult result = parser.writeAttribute(s_weightCountIndex, PE_ATTRIBUTE_KIND_INT, &count);
    if (result == PE_RESULT_NO_ERROR)
        result = PObjectSerialization::saveBase(*this, parser);
    // An empty object writes no child; load matches this by returning before it looks for one when
    // the count is 0.
    if (result != PE_RESULT_NO_ERROR || m_weightCount == 0)
        return result;
    result = parser.beginElement(&s_weightsElement);
    if (result == PE_RESULT_NO_ERROR)
        result = parser.writeData(floatType(), m_weights, m_weightCount);
    if (result == PE_RESULT_NO_ERROR)
        result = parser.endElement(&s_weightsElement);
    return result;
}

PResult PMorphModifierWeightsUserDataObject::cloneData(PObject* clone, PLinkHandler* handler)
{
    PResult result = PObject::cloneData(clone, handler);
    if (result != PE_RESULT_NO_ERROR)
        return result;
    // Guards the static_cast below. The base data has already been cloned by the time a wrong type
    // is reported.
    if (!clone->isTypeOf(&s_element))
        return PE_RESULT_INVALID_ARGUMENT;
    auto* copy = static_cast<PMorphModifierWeightsUserDataObject*>(clone);
    // The clone gets an array of its own, so later changes to either object don't reach the other.
    // The copy that follows overwrites every element.
    result = copy->setWeightCount(m_weightCount);
    if (result == PE_RESULT_NO_ERROR && m_weightCount != 0)
        std::memcpy(copy->m_weights, m_weights, sizeof(float) * size_t(m_weightCount));
    return result;
}

const PShaderParameterDefinition* PMorphModifierWeightsUserDataObject::getWeightsParameterDefinition()
{
    // Held across both construction and filling, so two simultaneous first requests can't
    // construct the object twice or return it half set.
    PCriticalSectionSemaphoreLock lock(&s_definitionLock);
    if (s_definition == nullptr)
        s_definition = ::new (s_definitionStorage) PShaderParameterDefinition();
    // If set fails the flag stays false, so the next request tries again on the same object.
    if (!s_definitionBuilt)
    {
        if (s_definition->set(CommonCore::tvTag(c_weightsName), PSHADERPARAM_CONSTANT, c_weightsFormat, 0, 0,
                              nullptr) != PE_RESULT_NO_ERROR)
            return nullptr;
        s_definitionBuilt = true;
    }
    return s_definition;
}

void PMorphModifierWeightsUserDataObject::releaseWeightsParameterDefinition()
{
    PCriticalSectionSemaphoreLock lock(&s_definitionLock);
    if (s_definition == nullptr || !s_definitionBuilt)
        return;
    // Emptied rather than destroyed, because modifiers still hold this address.
    s_definition->set(CommonCore::tvTag(), PSHADERPARAM_UNKNOWN, PDATATYPE_NONE, 0, 0, nullptr);
    s_definitionBuilt = false;
}

bool PMorphModifierWeightsUserDataObject::registerSerialization()
{
    return PObjectSerialization::registerType(&s_element, &loadFunction, &saveFunction);
}

// ---- Morph modifiers ------------------------------------------------------------

PMorphModifier::PMorphModifier(const char* name, PModifierProcessFunction processFunction, uint32_t flags,
                               const PRenderDataType* semantic, uint32_t dataType, void* extra)
    : PModifier(name, &PMorphModifier::weightsParameterFunction, processFunction, extra, 0), m_flags(flags)
{
    // All five streams are the same: 0 to 3 serve as the inputs and 4 as the output.
    for (PModifierStreamDefinition& stream : m_streams)
        stream = PModifierStreamDefinition{semantic, dataType, 0};
    m_inputCount = c_inputCount;
    m_outputCount = 1;
    // These pointers lead into this object's own array, so a memberwise copy would refer to the
    // original's streams.
    m_inputs = m_streams;
    m_outputs = &m_streams[c_inputCount];
    const PShaderParameterDefinition* weights = PMorphModifierWeightsUserDataObject::getWeightsParameterDefinition();
    // The count follows the pointer: without a definition the modifier declares no parameters
    // instead of one null entry.
    m_shaderParameterCount = weights != nullptr ? 1 : 0;
    m_shaderParameters = weights;
    m_nextMorph = s_firstMorph;
    s_firstMorph = this;
}

PMorphModifier::~PMorphModifier()
{
    // Walking the links rather than the nodes lets the head be removed like any other entry. In C,
    // B, A, removing B points C at A, and removing C makes B the head.
    for (PMorphModifier** link = &s_firstMorph; *link != nullptr; link = &(*link)->m_nextMorph)
    {
        if (*link == this)
        {
            *link = m_nextMorph;
            break;
        }
    }
}

PMorphModifier* PMorphModifier::getFirstMorphModifier() { return s_firstMorph; }

void PMorphModifier::setSourceFunction(PSourceFunction function) { s_sourceFunction = function; }

void PMorphModifier::computeWeights(const PMorphWeightsSource& source, float weights[4])
{
    // Without a weights object the map and the input count play no part; all four floats come from
    // the parameter or are 1.
    if (source.m_weights == nullptr)
    {
        for (uint32_t i = 0; i < 4; ++i)
            weights[i] = source.m_parameter != nullptr ? source.m_parameter[i] : 1.0f;
        return;
    }
    // Capped at the four output slots, so with 6 inputs the last two are ignored.
    const uint32_t count = source.m_inputCount < 4 ? source.m_inputCount : 4;
    const float* stored = source.m_weights->getWeights();
    const uint32_t storedCount = source.m_weights->getWeightCount();
    for (uint32_t i = count; i < 4; ++i)
        weights[i] = 0.0f;
    // The test decrements i, so the body sees count - 1 down to 0 without the unsigned index
    // wrapping. Example: 3 inputs, stored weights 0.2 and 0.7, and map entries (-1, 5), (0, 0),
    // (-1, 1) give 0 for the position past the end, 1 for the unmapped input, 0.7, and 0 for the
    // unused slot.
    for (uint32_t i = count; i-- > 0;)
    {
        float weight = 1.0f;
        if (source.m_map != nullptr && i < source.m_mapSize && source.m_map[i].m_marker == -1)
        {
            const uint32_t position = source.m_map[i].m_weightIndex;
            // The bound also covers an empty weights object: its array is null, but its count of 0
            // means it is never read.
            weight = position < storedCount ? stored[position] : 0.0f;
        }
        weights[i] = weight;
    }
}

void* PMorphModifier::weightsParameterFunction(PModifierNetworkInstance* instance, const PModifierView* /*view*/,
                                               PGenerationAllocator* allocator, uint32_t* size)
{
    // The block belongs to the allocator and isn't freed here. When null is returned, size is left
    // untouched.
    float* block = allocator != nullptr ? static_cast<float*>(allocator->allocate(c_weightsBytes)) : nullptr;
    if (block == nullptr)
        return nullptr;
    PMorphWeightsSource source;
    // Resetting the source discards anything the function wrote before returning false, so the
    // result is then (1, 1, 1, 1).
    if (s_sourceFunction == nullptr || !s_sourceFunction(instance, &source))
        source = PMorphWeightsSource{};
    computeWeights(source, block);
    if (size != nullptr)
        *size = c_weightsBytes;
    return block;
}

} // namespace PSSG
