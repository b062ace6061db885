// PSSGMorphModifierWeights.h
// Morph targets blend a base stream with up to three target streams by
// weights. The weights live in a user-data object attached to the morphed
// object and reach a morph modifier as the four-float shader parameter
// "weights", built per use by the modifier's parameter function.
#pragma once

#include "common/commoncore/tvExport.h"
#include "scenegraph/core/PSSGObject.h"
#include "scenegraph/modifiers/PSSGModifier.h"
#include "scenegraph/os/PSSGResult.h"

#include <cstdint>

namespace PSSG
{
class PElement;
class PGenerationAllocator;
class PLinkHandler;
class PModifierNetworkInstance;
class PParser;
class PRenderDataType;
class PShaderParameterDefinition;

class TV_EXPORT PMorphModifierWeightsUserDataObject : public PObject
{
public:
    static constexpr int32_t c_poolGrowth = 20;

    PMorphModifierWeightsUserDataObject(PDatabase* database, const char* name);
    // Frees the weights.
    ~PMorphModifierWeightsUserDataObject() override;

    const PElement* getElement() const override;
    bool isTypeOf(const PElement* type) const override;

    // A new array of count weights replaces the old one: the first
    // min(old, count) carry over, the rest are 0; 0 frees the array. 13 when
    // the array cannot be had (nothing changes).
    PResult setWeightCount(uint32_t count);
    uint32_t getWeightCount() const { return m_weightCount; }
    // Null while the count is 0.
    float* getWeights() { return m_weights; }
    const float* getWeights() const { return m_weights; }

    // Reads "weightCount" (required), the object base, then, for a non-zero
    // count, the "WEIGHTS" child with that many floats. 6 for a missing,
    // negative or oversized count or a missing child; reader errors pass on.
    PResult load(PParser& parser);
    // "weightCount", the object base, and a "WEIGHTS" child unless empty.
    PResult save(PParser& parser);
    PResult cloneData(PObject* clone, PLinkHandler* handler) override;

    // The process-wide "weights" parameter definition (constant, format 30,
    // slot 0 of size 0), built on first request; null when it cannot be.
    // Its address never changes, so modifiers may keep pointing at it
    // across a release and a new request.
    static const PShaderParameterDefinition* getWeightsParameterDefinition();
    // Empties the definition (scene-graph termination); a later request
    // builds it again.
    static void releaseWeightsParameterDefinition();

    static bool registerSerialization();

    // Element "MORPHMODIFIERWEIGHTS" (parent "XXX"): "weightCount".
    static PElement s_element;
    static int32_t s_weightCountIndex;
    // "WEIGHTS": the data block of "float" weights.
    static PElement s_weightsElement;

private:
    float* m_weights = nullptr; // engine heap, owned
    uint32_t m_weightCount = 0;
};

// What the weights of one processed stream are taken from. The network
// instance fills it; which of its inputs map to stored weights is its own
// business, expressed here as one map record per input.
struct PMorphWeightMapEntry
{
    int32_t m_marker;       // -1 when the input takes a stored weight
    uint32_t m_weightIndex; // the stored weight's position
};

struct PMorphWeightsSource
{
    // The instance's weights object; null when it carries none.
    const PMorphModifierWeightsUserDataObject* m_weights = nullptr;
    const PMorphWeightMapEntry* m_map = nullptr;
    uint32_t m_mapSize = 0;
    // Inputs of the processed stream.
    uint32_t m_inputCount = 0;
    // The four floats of the instance's "weights" shader parameter; null
    // when it has none.
    const float* m_parameter = nullptr;
};

class TV_EXPORT PMorphModifier : public PModifier
{
public:
    // Four inputs and one output of semantic and dataType; the weights
    // function is the parameter function and "weights" the one shader
    // parameter. flags stay with the modifier for its process function.
    // The modifier goes to the head of the morph modifier list.
    PMorphModifier(const char* name, PModifierProcessFunction processFunction, uint32_t flags,
                   const PRenderDataType* semantic, uint32_t dataType, void* extra);
    // Leaves the morph modifier list (and the registry).
    ~PMorphModifier();
    PMorphModifier(const PMorphModifier&) = delete;
    PMorphModifier& operator=(const PMorphModifier&) = delete;

    static constexpr uint32_t c_inputCount = 4;

    uint32_t getFlags() const { return m_flags; }
    PMorphModifier* getNextMorphModifier() const { return m_nextMorph; }
    // Head of the process-wide list, newest first.
    static PMorphModifier* getFirstMorphModifier();

    // The four weights of source: with a weights object, one per input (at
    // most four, from the last to the first): 1 unless mapped, a mapped
    // input the stored weight or 0 past the count; the rest 0. Without one,
    // the "weights" parameter, or (1, 1, 1, 1).
    static void computeWeights(const PMorphWeightsSource& source, float weights[4]);

    // How the weights function learns what an instance holds: the network
    // instance module installs it (null removes it). False: no source.
    using PSourceFunction = bool (*)(PModifierNetworkInstance* instance, PMorphWeightsSource* source);
    static void setSourceFunction(PSourceFunction function);

    // The parameter function: 16 bytes from allocator holding the four
    // weights, size 16; null when the allocator refuses.
    static void* weightsParameterFunction(PModifierNetworkInstance* instance, const PModifierView* view,
                                          PGenerationAllocator* allocator, uint32_t* size);

private:
    PModifierStreamDefinition m_streams[c_inputCount + 1];
    uint32_t m_flags;
    PMorphModifier* m_nextMorph = nullptr;
};

} // namespace PSSG
