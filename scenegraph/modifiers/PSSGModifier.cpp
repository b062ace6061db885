// PSSGModifier.cpp
#include "scenegraph/modifiers/PSSGModifier.h"

#include "scenegraph/os/PSSGError.h"
#include "scenegraph/os/PSSGMemorySystem.h"
#include "scenegraph/os/PSSGStringHeap.h"
#include "scenegraph/os/PSSGTextUtil.h"

#include <cstdio>
#include <cstring>

namespace PSSG
{
namespace
{
// Implements the base modifier, the search for modifiers by output type, and the modifier whose
// definitions are built at run time. The base class only points at stream and parameter arrays,
// whereas the run-time class keeps them in its own vectors and re-aims the base pointers after
// each resize, so base getters serve both kinds. Lookup walks the name registry, which a modifier
// leaves on destruction. The writeback check merely reports and never blocks construction. The
// resolver below is one process-wide pointer, and it starts out empty.
PModifier::PInstanceNodeFunction s_instanceNodeFunction = nullptr;

// The message is passed as an argument, not as the format, so a percent sign in a modifier's name
// is printed as text.
void reportToDebugChannel(const char* message, void* /*context*/) { debugPrint("%s", message); }

// format must take a string and then an integer. Text beyond 255 characters is cut off, and the
// buffer lives on this stack frame, so function must copy whatever it wants to keep.
void report(PModifierReportFunction function, void* context, const char* format, const char* name, uint32_t id)
{
    char text[256];
    std::snprintf(text, sizeof(text), format, name != nullptr ? name : "", id);
    function(text, context);
}
} // namespace

// Common base of all constructors: a vertex modifier with no streams. It does not run
// checkWriteback, so a modifier that gets its streams later is checked only when somebody calls
// it.
PModifier::PModifier(const char* name, PModifierParameterFunction parameterFunction,
                     PModifierProcessFunction processFunction, void* userData, uint32_t stateSize)
    : PNamedSemantic<PModifier>(name), m_inputCount(0), m_outputCount(0), m_inputs(nullptr), m_outputs(nullptr),
      m_indexOutput(nullptr), m_parameterFunction(parameterFunction), m_reserved{nullptr, nullptr, nullptr},
      m_reservedValue(-1), m_stateSize(stateSize), m_userData(userData), m_isPacket(false), m_primitiveType(0),
      m_packetSizeFunction(nullptr), m_scratchSize(0), m_shaderParameterCount(0), m_shaderParameters(nullptr),
      m_processFunction(processFunction)
{
}

PModifier::PModifier(const char* name, PModifierParameterFunction parameterFunction,
                     PModifierProcessFunction processFunction, uint32_t inputCount, uint32_t outputCount,
                     const PModifierStreamDefinition* inputs, const PModifierStreamDefinition* outputs,
                     uint32_t shaderParameterCount, const PShaderParameterDefinition* shaderParameters, void* userData,
                     uint32_t stateSize)
    : PModifier(name, parameterFunction, processFunction, userData, stateSize)
{
    // Only the pointers are stored, so the arrays must outlive the modifier. The fields must be
    // set before the check, which reads them.
    m_inputCount = inputCount;
    m_outputCount = outputCount;
    m_inputs = inputs;
    m_outputs = outputs;
    m_shaderParameterCount = shaderParameterCount;
    m_shaderParameters = shaderParameters;
    (void)checkWriteback();
}

PModifier::PModifier(const char* name, PModifierParameterFunction parameterFunction,
                     PModifierProcessFunction processFunction, uint32_t inputCount, uint32_t outputCount,
                     const PModifierStreamDefinition* inputs, const PModifierStreamDefinition* outputs,
                     const PModifierStreamDefinition* indexOutput, uint32_t shaderParameterCount,
                     const PShaderParameterDefinition* shaderParameters, void* userData,
                     PModifierPacketSizeFunction packetSizeFunction, uint8_t primitiveType, uint32_t scratchSize,
                     uint32_t stateSize)
    : PModifier(name, parameterFunction, processFunction, inputCount, outputCount, inputs, outputs,
                shaderParameterCount, shaderParameters, userData, stateSize)
{
    // The delegated constructor has already run the writeback check by now; that check uses only
    // the inputs and outputs, so the packet fields can follow.
    m_indexOutput = indexOutput;
    m_isPacket = true;
    m_packetSizeFunction = packetSizeFunction;
    m_primitiveType = primitiveType;
    m_scratchSize = scratchSize;
}

PModifier::~PModifier() { unregisterObject(this); }

// Compares outputs pairwise, then scans the inputs for each output ID. An input ID that no output
// names is not reported. With output IDs {0, 7} and input IDs {7, 7}, output 0 is skipped and
// output 1 yields one duplicate input message.
bool PModifier::checkWriteback(PModifierReportFunction reportFunction, void* context) const
{
    if (reportFunction == nullptr)
        reportFunction = reportToDebugChannel;
    bool consistent = true;
    for (uint32_t i = 0; i < m_outputCount; ++i)
    {
        const uint32_t id = m_outputs[i].m_writebackStreamID;
        if (id == 0)
            continue;
        // Starting at i + 1 reports each pair once: three outputs sharing an ID give three
        // messages, two from the first and one from the second.
        for (uint32_t j = i + 1; j < m_outputCount; ++j)
        {
            if (m_outputs[j].m_writebackStreamID == id)
            {
                report(reportFunction, context, "Modifier (%s) has duplicate output writeback stream ID %d\n", m_name,
                       id);
                consistent = false;
            }
        }
        bool found = false;
        for (uint32_t k = 0; k < m_inputCount; ++k)
        {
            if (m_inputs[k].m_writebackStreamID != id)
                continue;
            // The first match only sets found; each further match is a duplicate.
            if (found)
            {
                report(reportFunction, context, "Modifier (%s) has duplicate input writeback stream ID %d\n", m_name,
                       id);
                consistent = false;
            }
            found = true;
        }
        if (!found)
        {
            report(reportFunction, context,
                   "Modifier (%s) has no matching input stream for output writeback stream ID %d\n", m_name, id);
            consistent = false;
        }
    }
    return consistent;
}

void PModifier::setInstanceNodeFunction(PInstanceNodeFunction function) { s_instanceNodeFunction = function; }

PNode* PModifier::getInstanceNode(PModifierNetworkInstance* instance)
{
    // Without a resolver or an instance the answer is null, so callers must handle a missing node.
    return s_instanceNodeFunction != nullptr && instance != nullptr ? s_instanceNodeFunction(instance) : nullptr;
}

PResult findModifiersProducing(const PRenderDataType* renderType, PModifierListNode** list)
{
    if (list == nullptr)
        return PE_RESULT_NULL_POINTER_ARGUMENT;
    // link addresses the pointer to be filled next, so an empty list and a populated one are
    // extended by the same code.
    PModifierListNode** link = list;
    while (*link != nullptr)
        link = &(*link)->m_next;
    for (PModifier* modifier = PNamedSemantic<PModifier>::getFirst(); modifier != nullptr;
         modifier = modifier->getNext())
    {
        bool produces = false;
        // Stops at the first matching output, so a modifier with several such outputs still gets
        // one node. A null renderType matches outputs whose type is left open.
        for (uint32_t i = 0; i < modifier->getOutputCount() && !produces; ++i)
            produces = modifier->getOutputs()[i].m_renderType == renderType;
        if (!produces)
            continue;
        auto* node = static_cast<PModifierListNode*>(PMalloc(sizeof(PModifierListNode)));
        if (node == nullptr)
            return PE_RESULT_OUT_OF_MEMORY;
        node->m_modifier = modifier;
        // Terminated before it is linked, so the list stays well formed if a later allocation
        // fails.
        node->m_next = nullptr;
        *link = node;
        link = &node->m_next;
    }
    return PE_RESULT_NO_ERROR;
}

void freeModifierList(PModifierListNode** list)
{
    // list itself must not be null; an empty list is fine.
    PModifierListNode* node = *list;
    while (node != nullptr)
    {
        // Read before the node is freed, since the link lives inside it.
        PModifierListNode* next = node->m_next;
        PFree(node);
        node = next;
    }
    *list = nullptr;
}

// ---- PUserModifier ---------------------------------------------------------

PUserModifier::PUserModifier(PModifierParameterFunction parameterFunction, PModifierProcessFunction processFunction,
                             void* userData, uint32_t stateSize)
    : PModifier(c_unnamed, parameterFunction, processFunction, userData, stateSize),
      m_nameStorage(nullptr), m_ownIndexOutput{nullptr, 0, 0}
{
}

PUserModifier::PUserModifier(PModifierParameterFunction parameterFunction, PModifierProcessFunction processFunction,
                             void* userData, uint32_t stateSize, PModifierPacketSizeFunction packetSizeFunction,
                             uint8_t primitiveType, uint32_t scratchSize)
    : PUserModifier(parameterFunction, processFunction, userData, stateSize)
{
    m_isPacket = true;
    m_packetSizeFunction = packetSizeFunction;
    m_primitiveType = primitiveType;
    m_scratchSize = scratchSize;
}

PUserModifier::~PUserModifier()
{
    // Out of the registry first: nobody may find a half-torn modifier.
    unregisterObject(this);
    freeText(m_nameStorage);
    m_nameStorage = nullptr;
    // The base destructor still calls unregisterObject on this object, so the name must not point
    // at the freed text.
    m_name = c_unnamed;
    // The owned vectors are destroyed before the base destructor runs; clearing these keeps the
    // base from pointing into them.
    m_inputCount = 0;
    m_outputCount = 0;
    m_inputs = nullptr;
    m_outputs = nullptr;
    m_indexOutput = nullptr;
    m_shaderParameterCount = 0;
    m_shaderParameters = nullptr;
}

PResult PUserModifier::setName(const char* name)
{
    const PResult result = replaceText(m_nameStorage, name);
    // m_name follows the storage only on success, because replaceText may have changed the buffer.
    if (result == PE_RESULT_NO_ERROR)
        m_name = m_nameStorage != nullptr ? m_nameStorage : c_unnamed;
    return result;
}

namespace
{
void resizeDefinitions(CommonCore::tvVector<PModifierStreamDefinition>& definitions, uint32_t count)
{
    // Taken before the resize so that only added entries are zeroed: growing from 2 to 5 clears
    // entries 2, 3 and 4, while shrinking clears none.
    const uint32_t old = definitions.size();
    definitions.resize(count);
    for (uint32_t i = old; i < count; ++i)
        definitions[i] = PModifierStreamDefinition{nullptr, 0, 0};
    definitions.shrink_to_fit();
}
} // namespace

PResult PUserModifier::setInputCount(uint32_t count)
{
    resizeDefinitions(m_ownInputs, count);
    m_inputCount = count;
    // Fetched after the resize, which can move the storage. Pointers obtained earlier from
    // getInputs may therefore be stale.
    m_inputs = m_ownInputs.data();
    return PE_RESULT_NO_ERROR;
}

PResult PUserModifier::setOutputCount(uint32_t count)
{
    resizeDefinitions(m_ownOutputs, count);
    m_outputCount = count;
    m_outputs = m_ownOutputs.data();
    return PE_RESULT_NO_ERROR;
}

namespace
{
PResult setDefinition(CommonCore::tvVector<PModifierStreamDefinition>& definitions, uint32_t index,
                      const PModifierStreamDefinition& definition)
{
    if (index >= definitions.size())
        return PE_RESULT_ARGUMENT_OUT_OF_RANGE;
    // Written in place, so the base pointer sees the new definition without being updated.
    definitions[index] = definition;
    return PE_RESULT_NO_ERROR;
}
} // namespace

PResult PUserModifier::setInput(uint32_t index, const PModifierStreamDefinition& definition)
{
    return setDefinition(m_ownInputs, index, definition);
}

PResult PUserModifier::setOutput(uint32_t index, const PModifierStreamDefinition& definition)
{
    return setDefinition(m_ownOutputs, index, definition);
}

PResult PUserModifier::setParameterCount(uint32_t count)
{
    m_ownParameters.resize(count);
    m_shaderParameterCount = count;
    // As with the streams, the base pointer has to be renewed after every resize.
    m_shaderParameters = m_ownParameters.data();
    return PE_RESULT_NO_ERROR;
}

PResult PUserModifier::setParameter(uint32_t index, const PShaderParameterDefinition& definition)
{
    if (index >= m_ownParameters.size())
        return PE_RESULT_ARGUMENT_OUT_OF_RANGE;
    return m_ownParameters[index].copy(definition, nullptr, nullptr);
}

PResult PUserModifier::setIndexOutput(const PModifierStreamDefinition& definition)
{
    // Null until useIndexOutput(true) has succeeded, so that call must come first; a vertex
    // modifier always ends here.
    if (m_indexOutput == nullptr)
        return PE_RESULT_ARGUMENT_OUT_OF_RANGE;
    m_ownIndexOutput = definition;
    return PE_RESULT_NO_ERROR;
}

PResult PUserModifier::useIndexOutput(bool use)
{
    if (!m_isPacket)
        return PE_RESULT_OBJECT_OF_WRONG_TYPE;
    // Switching off leaves the stored definition untouched, so switching on again brings back the
    // earlier values.
    m_indexOutput = use ? &m_ownIndexOutput : nullptr;
    return PE_RESULT_NO_ERROR;
}

} // namespace PSSG
