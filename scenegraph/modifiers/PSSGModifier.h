// PSSGModifier.h
// Modifiers: named, stateless operators over vertex streams. A modifier
// declares the streams it reads and writes, the constants it needs per use
// (built by its parameter function from a frame allocator) and a process
// function that turns runs of input elements into runs of output elements.
// Modifier networks name them, so every modifier is found by name through
// the registry PNamedSemantic<PModifier> (newest first, not locked: it is
// changed only during start-up and shut-down).
#pragma once

#include "common/commoncore/tvExport.h"
#include "common/commoncore/tvVector.h"
#include "scenegraph/core/PSSGNamedSemantic.h"
#include "scenegraph/nodes/PSSGNode.h"
#include "scenegraph/os/PSSGResult.h"
#include "scenegraph/shading/PSSGShaderParameter.h"

#include <cstdint>

namespace PSSG
{
class PGenerationAllocator;
class PModifier;
class PModifierNetworkInstance;
class PRenderDataType;

// One input or output stream of a modifier (16 bytes).
struct PModifierStreamDefinition
{
    // The stream's meaning. Null on an input: any render type is accepted.
    // Null on an output: the k-th such output carries the render type of the
    // k-th input with a null render type.
    const PRenderDataType* m_renderType;
    // Data-type code (PDataTypeCode) of the elements.
    uint32_t m_dataType;
    // Non-zero on an output: the output's data replaces the input carrying
    // the same ID. For an index output definition: the restart index.
    uint32_t m_writebackStreamID;
};

// What a view hands to parameter functions.
struct PModifierView
{
    PMatrix4 m_viewProjection;
    // The camera position in world space (w = 1); the triangle cullers test
    // facing against it.
    PVector4 m_eye{0.0f, 0.0f, 0.0f, 1.0f};
    // The camera's global matrix: rows 0 to 2 its right, up and forward
    // axes in world space. Camera-facing geometry (particle quads) reads it.
    PMatrix4 m_camera = PMatrix4::identity();
};

// Where a process function runs: the base of the modifier's per-instance
// state and the index of the run's first element in the whole stream. A
// packet modifier's run also gets, per input in definition order, the
// element count of the packet (the count argument is that of input 0), its
// scratch area of the size its packet size function reported, and in
// m_firstElement the number of elements already produced into its outputs
// (its indices are offset by it).
struct PModifierProcessContext
{
    void* m_state;
    uint32_t m_firstElement;
    const uint32_t* m_inputSizes = nullptr;
    void* m_scratch = nullptr;
};

// Sizes of one packet of a packet modifier.
struct PModifierPacketSizes
{
    uint32_t m_outputElementCount;
    uint32_t m_outputIndexCount;
    uint32_t m_scratchBytes;
};

// Builds the constant block for one use from allocator and stores its size
// in *size; the block is the process function's first argument. Null means
// that no block could be made.
using PModifierParameterFunction = void* (*)(PModifierNetworkInstance* instance, const PModifierView* view,
                                             PGenerationAllocator* allocator, uint32_t* size);
// Processes count elements; inputs and outputs follow the stream
// definitions' order and are tightly packed. Vertex modifiers answer 0; a
// packet modifier answers its produced element count in bits 0 to 30, bit 31
// set when it must be called again for the packet, and the produced index
// count in bits 32 to 63.
using PModifierProcessFunction = uint64_t (*)(const void* constants, uint32_t count, const void* const* inputs,
                                              void* const* outputs, PModifierProcessContext* context);
// Reports the sizes of one packet; non-zero aborts the network's compile
// with that code.
using PModifierPacketSizeFunction = PResult (*)(PModifierNetworkInstance* instance, const void* const* inputs,
                                                const uint32_t* inputSizes, PModifierPacketSizes* result);
// Receives the text of each inconsistency the writeback check finds.
using PModifierReportFunction = void (*)(const char* message, void* context);

class TV_EXPORT PModifier : public PNamedSemantic<PModifier>
{
public:
    // A vertex modifier: N input elements give N output elements.
    PModifier(const char* name, PModifierParameterFunction parameterFunction, PModifierProcessFunction processFunction,
              uint32_t inputCount, uint32_t outputCount, const PModifierStreamDefinition* inputs,
              const PModifierStreamDefinition* outputs, uint32_t shaderParameterCount,
              const PShaderParameterDefinition* shaderParameters, void* userData, uint32_t stateSize);
    // A packet modifier: whole packets in, a variable number of elements and
    // indices (described by indexOutput) out.
    PModifier(const char* name, PModifierParameterFunction parameterFunction, PModifierProcessFunction processFunction,
              uint32_t inputCount, uint32_t outputCount, const PModifierStreamDefinition* inputs,
              const PModifierStreamDefinition* outputs, const PModifierStreamDefinition* indexOutput,
              uint32_t shaderParameterCount, const PShaderParameterDefinition* shaderParameters, void* userData,
              PModifierPacketSizeFunction packetSizeFunction, uint8_t primitiveType, uint32_t scratchSize,
              uint32_t stateSize);
    // Leaves the registry.
    ~PModifier();
    PModifier(const PModifier&) = delete;
    PModifier& operator=(const PModifier&) = delete;

    // True when the writeback IDs are consistent: every non-zero output ID
    // is unique among the outputs and carried by exactly one input. Each
    // inconsistency is described to report (the debug channel when null).
    bool checkWriteback(PModifierReportFunction report = nullptr, void* context = nullptr) const;

    uint32_t getInputCount() const { return m_inputCount; }
    uint32_t getOutputCount() const { return m_outputCount; }
    const PModifierStreamDefinition* getInputs() const { return m_inputs; }
    const PModifierStreamDefinition* getOutputs() const { return m_outputs; }
    const PModifierStreamDefinition* getIndexOutput() const { return m_indexOutput; }
    PModifierParameterFunction getParameterFunction() const { return m_parameterFunction; }
    PModifierProcessFunction getProcessFunction() const { return m_processFunction; }
    PModifierPacketSizeFunction getPacketSizeFunction() const { return m_packetSizeFunction; }
    uint32_t getStateSize() const { return m_stateSize; }
    uint32_t getScratchSize() const { return m_scratchSize; }
    void* getUserData() const { return m_userData; }
    bool isPacketModifier() const { return m_isPacket; }
    uint8_t getPrimitiveType() const { return m_primitiveType; }
    uint32_t getShaderParameterCount() const { return m_shaderParameterCount; }
    const PShaderParameterDefinition* getShaderParameters() const { return m_shaderParameters; }
    // Kept for the processing plan, which copies them into its records.
    void* const* getReserved() const { return m_reserved; }
    int32_t getReservedValue() const { return m_reservedValue; }

    // Sets the resolver of PModifierNetworkInstance to the node it draws
    // (the network instance module installs it); null removes it.
    using PInstanceNodeFunction = PNode* (*)(PModifierNetworkInstance* instance);
    static void setInstanceNodeFunction(PInstanceNodeFunction function);
    // The node of instance through the installed resolver; null without one.
    static PNode* getInstanceNode(PModifierNetworkInstance* instance);

protected:
    PModifier(const char* name, PModifierParameterFunction parameterFunction, PModifierProcessFunction processFunction,
              void* userData, uint32_t stateSize);

    uint32_t m_inputCount;
    uint32_t m_outputCount;
    const PModifierStreamDefinition* m_inputs;
    const PModifierStreamDefinition* m_outputs;
    const PModifierStreamDefinition* m_indexOutput;
    PModifierParameterFunction m_parameterFunction;
    void* m_reserved[3];
    int32_t m_reservedValue;
    uint32_t m_stateSize;
    void* m_userData;
    bool m_isPacket;
    uint8_t m_primitiveType;
    PModifierPacketSizeFunction m_packetSizeFunction;
    uint32_t m_scratchSize;
    uint32_t m_shaderParameterCount;
    const PShaderParameterDefinition* m_shaderParameters;
    PModifierProcessFunction m_processFunction;
};

// A node of the caller-owned list that findModifiersProducing fills.
struct PModifierListNode
{
    PModifier* m_modifier;
    PModifierListNode* m_next;
};

// Appends to *list (its end, in registry order) one node, allocated from the
// engine heap, per registered modifier with an output of renderType. 0; 13
// when a node cannot be had (the nodes appended so far stay); 1 for a null
// list. Free the list with freeModifierList.
TV_EXPORT PResult findModifiersProducing(const PRenderDataType* renderType, PModifierListNode** list);
// Frees every node of *list and clears it.
TV_EXPORT void freeModifierList(PModifierListNode** list);

// A modifier defined at run time: it owns its name, stream definitions and
// shader parameter definitions. It must be unregistered (or destroyed,
// which unregisters it) only after every network naming it is gone.
class TV_EXPORT PUserModifier : public PModifier
{
public:
    static constexpr const char* c_unnamed = "unnamedModifier";

    // A vertex modifier with no streams, named "unnamedModifier".
    PUserModifier(PModifierParameterFunction parameterFunction, PModifierProcessFunction processFunction,
                  void* userData, uint32_t stateSize);
    // A packet modifier with no streams, named "unnamedModifier".
    PUserModifier(PModifierParameterFunction parameterFunction, PModifierProcessFunction processFunction,
                  void* userData, uint32_t stateSize, PModifierPacketSizeFunction packetSizeFunction,
                  uint8_t primitiveType, uint32_t scratchSize);
    ~PUserModifier();

    // Copies name into the string heap (null gives "unnamedModifier"); 13
    // when no copy can be had (the old name stays). Rename only while not
    // registered: the registry keys on the name.
    PResult setName(const char* name);
    // Resizes the owned definitions to exactly count entries, new ones
    // zeroed. 0.
    PResult setInputCount(uint32_t count);
    PResult setOutputCount(uint32_t count);
    // Copies definition; 3 for an index not below the count.
    PResult setInput(uint32_t index, const PModifierStreamDefinition& definition);
    PResult setOutput(uint32_t index, const PModifierStreamDefinition& definition);
    // Resizes the owned shader parameter definitions (new ones empty). 0.
    PResult setParameterCount(uint32_t count);
    // Copies name, types, slot and default of definition; 3 for an index
    // not below the count, 13 when the default cannot be copied.
    PResult setParameter(uint32_t index, const PShaderParameterDefinition& definition);
    // 3 while the index output definition is not in use, else copies it.
    PResult setIndexOutput(const PModifierStreamDefinition& definition);
    // 20 for a vertex modifier; else puts the own index output definition
    // in use (flag set) or out of use.
    PResult useIndexOutput(bool use);

private:
    char* m_nameStorage; // string heap, owned; null while unnamed
    CommonCore::tvVector<PModifierStreamDefinition> m_ownInputs;
    CommonCore::tvVector<PModifierStreamDefinition> m_ownOutputs;
    PModifierStreamDefinition m_ownIndexOutput;
    CommonCore::tvVector<PShaderParameterDefinition> m_ownParameters;
};

} // namespace PSSG
