// PSSGModifierNetworkInstance.cpp
// The element side of a modifier network instance: its owned streams, the
// network and its bindings, binding to a shader and compiling. Building and
// running the processing plans lives in PSSGModifierNetworkProcessing.cpp.
#include "scenegraph/modifiers/PSSGModifierNetworkInstance.h"

#include "scenegraph/core/PSSGDatabase.h"
#include "scenegraph/core/PSSGElement.h"
#include "scenegraph/core/PSSGLinkProxy.h"
#include "scenegraph/core/PSSGLinkResolver.h"
#include "scenegraph/core/PSSGRenderDataType.h"
#include "scenegraph/modifiers/PSSGModifierNetwork.h"
#include "scenegraph/os/PSSGError.h"
#include "scenegraph/os/PSSGMemorySystem.h"
#include "scenegraph/renderdata/PSSGDataBlock.h"
#include "scenegraph/renderdata/PSSGRenderDataSource.h"
#include "scenegraph/renderdata/PSSGRenderIndexSource.h"
#include "scenegraph/shading/PSSGShaderDefinitions.h"
#include "scenegraph/shading/PSSGShaderGroup.h"
#include "scenegraph/shading/PSSGShaderInstance.h"

#include <algorithm>
#include <cstring>

namespace PSSG
{
namespace
{
// Drops the link held in slot through the resolver, then nulls the slot. A null slot returns at
// once, so the teardown paths can call this repeatedly on the same member. The proxy is built on
// the slot's address, so the slot must still be where it was when the link was made.
template <typename T>
void releaseLink(PObject* owner, T*& slot)
{
    if (slot == nullptr)
        return;
    PLinkProxy<T> proxy(&slot);
    PLinkResolver::releaseLink(owner, proxy);
    slot = nullptr;
}

// Gives error messages a printable name: a null pointer must not reach a %s conversion, so an
// unnamed object yields an empty string.
const char* nameOf(const PObject& object) { return object.getName() != nullptr ? object.getName() : ""; }

PShaderGroup* groupOf(const PShaderInstance* shader) { return shader != nullptr ? shader->getShaderGroup() : nullptr; }

// Rounds up to a multiple of granule, which need not be a power of two but must not be zero. For
// example (10 + 7) / 8 * 8 gives 16, while 16 stays 16. The sum is taken in 32 bits, so value +
// granule - 1 has to fit there.
uint32_t roundUp(uint32_t value, uint32_t granule) { return (value + granule - 1) / granule * granule; }

// Looks up the data type for code. An unknown code gives the built-in null type instead of a null
// pointer, which lets callers read m_elementSize without a test.
const PDataTypeInfo* dataTypeOf(uint32_t code)
{
    const PDataTypeInfo* info = PDataTypeInfo::findByCode(code);
    return info != nullptr ? info : &PDataTypeInfo::s_builtIn[PDATATYPE_NULL];
}
} // namespace

// The first output record of entry: records run in entry order, then output
// order.
uint32_t networkFirstOutputRecord(const PModifierNetwork& network, uint32_t entry)
{
    // Sums the output counts of the entries before this one: with entries of 2, 3 and 1 outputs,
    // entry 2 starts at record 5. An entry past the end gives the total. Each entry visited must
    // have a modifier, which holds once prepare has cut the network at its first empty entry.
    uint32_t first = 0;
    for (uint32_t e = 0; e < entry && e < network.getModifierCount(); ++e)
        first += network.getModifier(e)->getOutputCount();
    return first;
}

// The render type an output record carries: its own, or through the pairing
// rule (the k-th untyped output carries the type of the k-th untyped input)
// the type of what feeds that input. Null when the chain starts at an
// untyped network input, whose index then goes to *untypedInput (else -1).
const PRenderDataType* resolveOutputRenderType(const PModifierNetwork& network, uint32_t output, int32_t* untypedInput)
{
    *untypedInput = -1;
    // Each step moves to an earlier entry, so the walk is bounded by the
    // entry count; the guard only protects against a damaged network.
    for (uint32_t guard = 0; guard <= network.getModifierCount() && output < network.getOutputCount(); ++guard)
    {
        // A record with its own render type ends the walk. Otherwise the steps below find the
        // input paired with this output and carry on at whatever feeds it.
        const PModifierNetworkStream& record = network.getOutputs()[output];
        if (record.m_renderType != nullptr)
            return record.m_renderType;
        const PModifier* modifier = network.getModifier(record.m_entry);
        if (modifier == nullptr)
            return nullptr;
        // k is the number of untyped outputs before this one. With outputs (typed, untyped,
        // untyped) and record index 2, k is 1, so the second untyped input is wanted; among inputs
        // (untyped, typed, untyped) that is input 2.
        uint32_t k = 0;
        for (uint32_t j = 0; j < record.m_index; ++j)
            k += modifier->getOutputs()[j].m_renderType == nullptr ? 1 : 0;
        int32_t input = -1;
        for (uint32_t i = 0, seen = 0; i < modifier->getInputCount(); ++i)
        {
            if (modifier->getInputs()[i].m_renderType != nullptr)
                continue;
            // seen counts untyped inputs alone, since typed ones were skipped above, so it is
            // compared with k before being advanced.
            if (seen++ == k)
            {
                input = int32_t(i);
                break;
            }
        }
        if (input < 0)
            return nullptr;
        const PModifierNetworkConnection* connection = network.getConnection(record.m_entry, uint32_t(input));
        if (connection == nullptr)
            return nullptr;
        if (connection->m_sourceEntry < 0)
        {
            // For a source entry of -1 the second field is the network input index that prepare
            // stored. A record still at (-1, -1) turns into UINT32_MAX in the cast and fails the
            // range test, so it ends as null instead of indexing the table.
            const uint32_t networkInput = uint32_t(connection->m_sourceOutput);
            if (networkInput >= network.getNetworkInputCount())
                return nullptr;
            const PRenderDataType* type = network.getNetworkInputs()[networkInput].m_renderType;
            // The caller gets the index of the untyped network input, because the network alone
            // can't name the type; outputRenderType and bindToShader settle it from the instance's
            // own data.
            if (type == nullptr)
                *untypedInput = int32_t(networkInput);
            return type;
        }
        // Turns the pair (source entry, source output) back into a record index, the form the loop
        // works on, and goes round again from there.
        output = networkFirstOutputRecord(network, uint32_t(connection->m_sourceEntry)) +
                 uint32_t(connection->m_sourceOutput);
    }
    // Reached when the output index is out of range or the step limit is used up. *untypedInput is
    // still -1 then, so callers can tell this from a chain that ends at an untyped input.
    return nullptr;
}

// ============================================================================
// PDynamicStream
// ============================================================================

PElement PDynamicStream::s_element("DYNAMICSTREAM", &PObject::s_create<PDynamicStream>, &PRenderStream::s_element,
                                   nullptr, 0, 0);

PDynamicStream::PDynamicStream(PDatabase* database, const char* name) : PRenderStream(database, name) {}

PDynamicStream::~PDynamicStream() = default;

const PElement* PDynamicStream::getElement() const { return &s_element; }

// setDynamicStreamCount relies on this test to tell the instance's own streams from source streams
// in the shader slots. A null type answers false.
bool PDynamicStream::isTypeOf(const PElement* type) const { return type != nullptr && s_element.isTypeOf(type); }

// ============================================================================
// PModifierNetworkInstance: owned objects and streams
// ============================================================================

PModifierNetworkInstance::PModifierNetworkInstance(PDatabase* database, const char* name)
    : PRenderStreamInstance(database, name)
{
}

// Tears down in dependency order: pending work first, then links and owned objects, then raw
// memory. The network link goes last, after the objects and tables that were built from it.
PModifierNetworkInstance::~PModifierNetworkInstance()
{
    // A queued run writes into the streams and the work block.
    finishProcessing(nullptr);
    releaseWorkBlock();
    invalidateStreams();
    releaseUniqueInputLinks();
    destroyOwned(m_indexSource);
    m_indexSource = nullptr;
    // Both stream sets go before m_dynamicBlock, because the dynamic streams are bound to
    // sub-streams of that block.
    resizeStreamSet(m_writebackStreams, 0, false);
    resizeStreamSet(m_dynamicStreams, 0, false);
    destroyOwned(m_dynamicBlock);
    m_dynamicBlock = nullptr;
    PFree(m_state);
    m_state = nullptr;
    // Freed after the index source, which compile pointed at this memory through setExternalData.
    PFree(m_ownIndexMemory);
    m_ownIndexMemory = nullptr;
    releaseLink(this, m_network);
}

// After the base has dropped its own data, this releases the links this class adds. m_compiled
// must be cleared as well: compile returns early while it is set, and the unique inputs would then
// be used with null streams. Without a network, settleStreams falls back to the base class.
void PModifierNetworkInstance::removeAllUserData()
{
    PRenderStreamInstance::removeAllUserData();
    releaseUniqueInputLinks();
    releaseLink(this, m_network);
    m_compiled = false;
}

// Creates an object of type under a unique name, adds it to the instance's database and makes the
// instance its owner. *object stays null on failure, and an object made before the failure is
// deleted here, so the caller has nothing to clean up. Objects made this way are destroyed through
// destroyOwned.
PResult PModifierNetworkInstance::createOwned(const PElement& type, const char* baseName, PObject** object)
{
    *object = nullptr;
    PDatabase* database = getDatabase();
    if (database == nullptr)
        return PE_RESULT_INSUFFICIENT_INFORMATION;
    PResult result = PE_RESULT_NO_ERROR;
    const PDatabaseUniqueNameHelper name(database, baseName);
    PObject* made = database->createObject(&type, name.getText(), &result);
    // Creation may fail without leaving a code in result; that case is reported as out of memory,
    // so that a null object is not returned together with success.
    if (made == nullptr)
        return result != PE_RESULT_NO_ERROR ? result : PE_RESULT_OUT_OF_MEMORY;
    result = database->addObject(made);
    if (result != PE_RESULT_NO_ERROR)
    {
        delete made;
        return result;
    }
    // An owner that the instance itself depends on would make a cycle.
    for (const PObject* owner = getOwnerObject(); owner != nullptr; owner = owner->getOwnerObject())
    {
        // Testing for this instance also ends the walk when the chain of owners leads back to it,
        // where the loop would otherwise go round without end.
        if (owner == made || owner == this)
        {
            delete made;
            PError::setLastError("An argument value was invalid: modifier network instance %s lies in its own "
                                 "chain of owners",
                                 nameOf(*this));
            return PE_RESULT_INVALID_ARGUMENT;
        }
    }
    made->setIsTransient(true);
    made->setOwnerObject(this);
    *object = made;
    return PE_RESULT_NO_ERROR;
}

// Deletes an object made by createOwned; null is accepted. The owner reference is cleared first
// when it points to this instance. The caller's own pointer is not touched, so callers null their
// member or resize the set afterwards.
void PModifierNetworkInstance::destroyOwned(PObject* object)
{
    if (object == nullptr)
        return;
    if (object->getOwnerObject() == this)
        object->setOwnerObject(nullptr);
    delete object;
}

// Brings a set of owned streams to count, with the dynamic block following when withBlock is set.
// An equal count keeps the streams as they are, a smaller one destroys the tail, and a larger one
// replaces the whole set: going from 2 to 5 destroys both old streams and makes five. Stream ids
// do not survive growth, so callers set them again afterwards.
PResult PModifierNetworkInstance::resizeStreamSet(CommonCore::tvBufferedVector<PDynamicStream*, 1>& set, uint32_t count,
                                                  bool withBlock)
{
    const uint32_t old = set.size();
    if (count == old)
        return PE_RESULT_NO_ERROR;
    if (count < old)
    {
        for (uint32_t i = count; i < old; ++i)
            destroyOwned(set[i]);
        set.resize(count);
        // The block's sub-stream count has to follow the set, since stream i is tied to sub-stream
        // i.
        if (withBlock && m_dynamicBlock != nullptr)
            m_dynamicBlock->setStreamCount(count);
        return PE_RESULT_NO_ERROR;
    }
    // Growing makes the whole set anew, each stream on its sub-stream.
    for (uint32_t i = 0; i < old; ++i)
        destroyOwned(set[i]);
    set.resize(count);
    // The first slots may still hold pointers to the streams just destroyed. They are nulled
    // before anything can fail, because an error while making the block returns with the set at
    // its new size. Code that reads the sets later therefore tests for null.
    for (uint32_t i = 0; i < count; ++i)
        set[i] = nullptr;
    if (withBlock && m_dynamicBlock == nullptr)
    {
        PObject* block = nullptr;
        const PResult result = createOwned(PDataBlock::s_element, "dynamicBlock", &block);
        if (result != PE_RESULT_NO_ERROR)
            return result;
        m_dynamicBlock = static_cast<PDataBlock*>(block);
        m_dynamicBlock->setAutomaticBind(false);
    }
    // The block needs its sub-streams before the loop below binds stream i to sub-stream i.
    if (withBlock)
        m_dynamicBlock->setStreamCount(count);
    for (uint32_t i = 0; i < count; ++i)
    {
        PObject* object = nullptr;
        const PResult result = createOwned(PDynamicStream::s_element, "dynamicStream", &object);
        if (result != PE_RESULT_NO_ERROR)
        {
            // Cuts the set to the streams that were really made: failing at i = 3 leaves streams 0
            // to 2 and no null tail.
            set.resize(i);
            return result;
        }
        set[i] = static_cast<PDynamicStream*>(object);
        if (withBlock)
            set[i]->setDataBlock(m_dynamicBlock, int32_t(i), &PLinkHandlerLinkResolver::s_singleton);
    }
    return PE_RESULT_NO_ERROR;
}

// Resizes the dynamic streams that carry network outputs to the shader. Shader slots holding a
// dynamic stream are emptied first, because resizing may destroy it and leave the slot dangling;
// slots with source streams keep theirs. compile fills the slots again from the input map.
PResult PModifierNetworkInstance::setDynamicStreamCount(uint32_t count)
{
    if (count > c_maxStreams)
        return PE_RESULT_ARGUMENT_OUT_OF_RANGE;
    for (uint32_t slot = 0; slot < getStreamCount(); ++slot)
    {
        PRenderStream* stream = getStream(slot);
        if (stream != nullptr && stream->isTypeOf(&PDynamicStream::s_element))
            setStreamSlot(slot, nullptr);
    }
    return resizeStreamSet(m_dynamicStreams, count, true);
}

// The id of a dynamic stream is the index of the output record it carries. compile,
// feedsDestination and layOutDynamicBlock all find the output through it, so it must be set after
// the set has been resized.
PResult PModifierNetworkInstance::setDynamicStreamId(uint32_t index, uint32_t id)
{
    if (index >= m_dynamicStreams.size())
        return PE_RESULT_ARGUMENT_OUT_OF_RANGE;
    if (m_dynamicStreams[index] == nullptr)
        return PE_RESULT_UNINITIALIZED_DATA;
    m_dynamicStreams[index]->setId(id);
    return PE_RESULT_NO_ERROR;
}

// Makes one stream per writeback pair of the network, with the output record as its id, and copies
// into it the stream bound to the pair's network input. It must run again whenever the bindings
// change, as bindToShader does after bindNetworkInputs.
PResult PModifierNetworkInstance::rebuildWritebackStreams()
{
    const uint32_t count = m_network != nullptr ? m_network->getWritebackCount() : 0;
    PResult result = resizeStreamSet(m_writebackStreams, count, false);
    if (result != PE_RESULT_NO_ERROR)
        return result;
    for (uint32_t i = 0; i < count; ++i)
    {
        const PModifierNetworkWriteback& pair = m_network->getWritebacks()[i];
        PDynamicStream* stream = m_writebackStreams[i];
        stream->setId(pair.m_output);
        const PRenderStreamInput binding = getNetworkInputBinding(pair.m_networkInput);
        // setNetwork gets here before the inputs are bound, so a pair with no binding is left for
        // a later call. A half-set binding such as source 0 with stream -1 does not count as
        // unbound and fails below.
        if (binding.m_source < 0 && binding.m_stream < 0)
            continue;
        const PRenderDataSource* source = binding.m_source >= 0 ? getSource(uint32_t(binding.m_source)) : nullptr;
        const PRenderStream* target =
            source != nullptr && binding.m_stream >= 0 ? source->getStream(uint32_t(binding.m_stream)) : nullptr;
        if (target == nullptr)
        {
            PError::setLastError("The data source was corrupt: modifier network instance %s writes back into a "
                                 "missing stream",
                                 nameOf(*this));
            return PE_RESULT_CORRUPT_DATA_SOURCE;
        }
        result = target->copyTo(stream, &PLinkHandlerLinkResolver::s_singleton);
        if (result != PE_RESULT_NO_ERROR)
            return result;
    }
    return PE_RESULT_NO_ERROR;
}

// Keeps an index source exactly while the network has packet entries and destroys it otherwise. An
// existing one is reused, and its primitive and restart settings are refreshed on each call, so
// this can be called again after compile has changed the format.
PResult PModifierNetworkInstance::updateIndexSource()
{
    const bool wanted = m_network != nullptr && m_network->getPacketEntryCount() != 0;
    if (!wanted)
    {
        destroyOwned(m_indexSource);
        m_indexSource = nullptr;
        return PE_RESULT_NO_ERROR;
    }
    if (m_indexSource == nullptr)
    {
        PDatabase* database = getDatabase();
        if (database == nullptr)
            return PE_RESULT_INSUFFICIENT_INFORMATION;
        const PDatabaseUniqueNameHelper name(database, "%s_RIS", nameOf(*this));
        PObject* object = nullptr;
        const PResult result = createOwned(PDynamicIndexSource::s_element, name.getText(), &object);
        if (result != PE_RESULT_NO_ERROR)
            return result;
        m_indexSource = static_cast<PDynamicIndexSource*>(object);
    }
    const PModifierStreamDefinition* indexOutput = m_network->getPacketIndexOutput();
    const int32_t first = m_network->getFirstPacketEntry();
    const PModifier* modifier = first >= 0 ? m_network->getModifier(uint32_t(first)) : nullptr;
    // The primitive type comes from the first packet entry's modifier, since that is the entry
    // that starts the packet part of the network.
    m_indexSource->setPrimitive(modifier != nullptr ? modifier->getPrimitiveType() : uint8_t(PE_PRIMITIVE_NONE));
    // Restart is switched on by identity with the one render type s_vertexIndexWithRestart. For an
    // index output, m_writebackStreamID is handed over as the value that goes with that flag.
    if (indexOutput != nullptr)
        m_indexSource->setPrimitiveRestart(indexOutput->m_renderType == &PRenderDataType::s_vertexIndexWithRestart,
                                           indexOutput->m_writebackStreamID);
    return PE_RESULT_NO_ERROR;
}

// ============================================================================
// Network and counts
// ============================================================================

PResult PModifierNetworkInstance::setModifierCount(uint32_t count)
{
    // Resets the parameters of all entries, including those that existed before, since they
    // describe modifiers of the previous network. compile later compares m_modifierCount with the
    // network's own count.
    m_entryParameters.resize(count);
    for (uint32_t i = 0; i < count; ++i)
        m_entryParameters[i] = PEntryParameters{};
    m_modifierCount = count;
    return PE_RESULT_NO_ERROR;
}

// Sizes the three tables that run parallel to the network inputs. Bindings that still fit are
// kept: from 3 to 5, bindings 0 to 2 stay and 3 and 4 start unbound. The unique indices and the
// adopted render types are cleared for all inputs, as they are worked out anew from the bindings
// and the shader.
PResult PModifierNetworkInstance::setModifierInputCount(uint32_t count)
{
    const uint32_t old = m_bindings.size();
    m_bindings.resize(count);
    for (uint32_t i = old; i < count; ++i)
        m_bindings[i] = PRenderStreamInput{};
    m_uniqueOfInput.resize(count);
    for (uint32_t i = 0; i < count; ++i)
        m_uniqueOfInput[i] = UINT32_MAX;
    m_inputRenderTypes.resize(count);
    for (uint32_t i = 0; i < count; ++i)
        m_inputRenderTypes[i] = nullptr;
    return PE_RESULT_NO_ERROR;
}

// Records a binding without looking at the source or stream; compileUniqueInputs tests both.
// m_compiled is left as it is, so on a compiled instance the change is picked up once
// invalidateStreams has dropped the old results.
PResult PModifierNetworkInstance::setNetworkInputBinding(uint32_t input, int32_t source, int32_t stream)
{
    if (input >= m_bindings.size())
        return PE_RESULT_ARGUMENT_OUT_OF_RANGE;
    m_bindings[input] = {source, stream};
    return PE_RESULT_NO_ERROR;
}

// Switches the instance to network, preparing it if needed, and rebuilds what depends on it:
// counts, bindings, parameters, writeback streams, index source and state. With a shader set it
// also binds, but compiling waits for settleStreams. A null network takes the same steps with
// counts of zero. With replaceBindings false, bindings that fit the new input count survive until
// a bind replaces them.
PResult PModifierNetworkInstance::setNetwork(PModifierNetwork* network, bool replaceBindings)
{
    if (network != nullptr && !network->isPrepared())
    {
        const PResult result = network->prepareModifiers();
        if (result != PE_RESULT_NO_ERROR)
            return result;
        // prepareModifiers answers success for an empty network yet leaves it unprepared, so the
        // flag has to be tested again after the call.
        if (!network->isPrepared())
        {
            PError::setLastError("Insufficient data was available: modifier network %s has no modifiers",
                                 nameOf(*network));
            return PE_RESULT_INSUFFICIENT_DATA;
        }
    }
    // A queued run still uses the old network, its state and its streams, so it has to end before
    // the link is changed and those are freed.
    finishProcessing(nullptr);
    invalidateStreams();
    // Results a file kept belong to the old network.
    m_compileLoaded = false;
    PLinkProxy<PModifierNetwork> proxy(&m_network);
    PResult result = PLinkHandlerLinkResolver::s_singleton.link(this, network, proxy);
    if (result != PE_RESULT_NO_ERROR)
        return result;
    setModifierCount(network != nullptr ? network->getModifierCount() : 0);
    m_packetModifierCount = network != nullptr ? network->getPacketEntryCount() : 0;
    // The bindings follow the network's inputs exactly: a stale tail would
    // make every later compile refuse the instance.
    const uint32_t inputs = network != nullptr ? network->getNetworkInputCount() : 0;
    // Emptying the table first makes setModifierInputCount treat each input as new and start it
    // unbound.
    if (replaceBindings)
        m_bindings.resize(0);
    setModifierInputCount(inputs);
    result = resetParameters();
    if (result != PE_RESULT_NO_ERROR)
        return result;
    // adoptNetworkTables allocates state when m_state is null and not otherwise. Without this
    // free, the new network would run on memory sized and filled for the old one.
    PFree(m_state);
    m_state = nullptr;
    result = adoptNetworkTables();
    if (result != PE_RESULT_NO_ERROR)
        return result;
    if (getShader() == nullptr || network == nullptr)
        return PE_RESULT_NO_ERROR;
    return bindToShader(true);
}

// Gives each shader parameter of the network its starting value: a copy of the definition's
// default, or zeros in the definition's kind and format when there is no default or no value could
// be had to copy into. The loop stops at the first failure and returns it.
PResult PModifierNetworkInstance::resetParameters()
{
    const uint32_t count = m_network != nullptr ? m_network->getShaderParameterCount() : 0;
    PResult result = m_parameters.resize(count);
    for (uint32_t i = 0; i < count && result == PE_RESULT_NO_ERROR; ++i)
    {
        const PShaderParameterDefinition* definition = m_network->getShaderParameter(i);
        PShaderParameterValue* value = definition->getDefaultValue() != nullptr ? ownParameter(i) : nullptr;
        if (value != nullptr)
            result = PShaderParameterValue::copy(*value, *definition->getDefaultValue(), this, nullptr);
        else
        {
            const uint8_t zeros[PShaderParameterValue::c_payloadSize] = {};
            result = m_parameters.setMatrix4(int32_t(i), zeros, definition->getKind(), definition->getFormat());
        }
    }
    return result;
}

// Builds the objects that follow from the network's derived tables. Writeback streams and the
// index source are refreshed on each call, but existing modifier state is kept, so a repeated call
// does not reset it.
PResult PModifierNetworkInstance::adoptNetworkTables()
{
    PResult result = rebuildWritebackStreams();
    if (result == PE_RESULT_NO_ERROR)
        result = updateIndexSource();
    if (result != PE_RESULT_NO_ERROR)
        return result;
    const uint32_t stateSize = m_network != nullptr ? m_network->getStateSizeTotal() : 0;
    if (m_state == nullptr && stateSize != 0)
    {
        // Modifier state starts zeroed and lives as long as the network.
        m_stateSize = stateSize;
        // The buffer and the clearing both use the rounded size, so 20 bytes of state take 32
        // zeroed bytes, while m_stateSize keeps the exact 20.
        m_state = PMalloc(roundUp(stateSize, 16), 16);
        std::memset(m_state, 0, roundUp(stateSize, 16));
    }
    return PE_RESULT_NO_ERROR;
}

PShaderParameterValue* PModifierNetworkInstance::ownParameter(uint32_t index)
{
    // A zero write takes the slot's own pooled value.
    const uint8_t zeros[PShaderParameterValue::c_payloadSize] = {};
    // The constant kind and float format merely bring the value into being; resetParameters then
    // copies the default over it. A failed write gives null, which sends the caller to its
    // zero-filled path.
    if (m_parameters.getValue(int32_t(index)) == nullptr &&
        m_parameters.setScalar(int32_t(index), zeros, PSHADERPARAM_CONSTANT, PDATATYPE_FLOAT) != PE_RESULT_NO_ERROR)
        return nullptr;
    return m_parameters.getValue(int32_t(index));
}

// ============================================================================
// Binding
// ============================================================================

const PRenderDataType* PModifierNetworkInstance::outputRenderType(uint32_t output) const
{
    // Asks three places in turn: the network's own types, the type the instance has adopted for
    // the untyped input, and the stream bound to that input. Null means none of them knows.
    if (m_network == nullptr)
        return nullptr;
    int32_t untyped = -1;
    const PRenderDataType* type = resolveOutputRenderType(*m_network, output, &untyped);
    if (type != nullptr || untyped < 0)
        return type;
    // An adopted type comes before the bound stream's type. During the matching in bindToShader
    // the bindings have just been cleared, so there this table is what gives untyped chains a
    // type.
    if (uint32_t(untyped) < m_inputRenderTypes.size() && m_inputRenderTypes[uint32_t(untyped)] != nullptr)
        return m_inputRenderTypes[uint32_t(untyped)];
    // A pass-through of a bound stream carries that stream's type.
    const PRenderStreamInput binding = getNetworkInputBinding(uint32_t(untyped));
    const PRenderDataSource* source = binding.m_source >= 0 ? getSource(uint32_t(binding.m_source)) : nullptr;
    const PRenderStream* stream =
        source != nullptr && binding.m_stream >= 0 ? source->getStream(uint32_t(binding.m_stream)) : nullptr;
    return stream != nullptr ? stream->getRenderType() : nullptr;
}

// Tells whether a single stream of the sources has both the render type and the data type code;
// the two found on different streams do not count. Empty source slots are skipped.
bool PModifierNetworkInstance::sourceOffers(const PRenderDataType* renderType, uint32_t dataType) const
{
    for (uint32_t s = 0; s < getSourceCount(); ++s)
    {
        const PRenderDataSource* source = getSource(s);
        for (uint32_t k = 0; source != nullptr && k < source->getStreamCount(); ++k)
        {
            const PRenderStream* stream = source->getStream(k);
            if (stream != nullptr && stream->getRenderType() == renderType && stream->getDataType()->m_code == dataType)
                return true;
        }
    }
    return false;
}

// Connects the shader's inputs to network outputs or source streams. With bind set, the map is
// worked out afresh: untyped chains adopt types, outputs are matched, leftovers come from sources,
// and then the network inputs are bound. Without it the existing map is kept, and just the dynamic
// streams are rebuilt from it, which is why a missing shader group is accepted in that case.
PResult PModifierNetworkInstance::bindToShader(bool bind)
{
    if (m_network == nullptr)
    {
        PError::setLastError("Some data required has not been correctly initialized before use: modifier network "
                             "instance %s has no network",
                             nameOf(*this));
        return PE_RESULT_UNINITIALIZED_DATA;
    }
    const PShaderGroup* group = groupOf(getShader());
    const uint32_t outputs = m_network->getOutputCount();
    // Taking the smaller count keeps i valid both as a shader slot and as an index into the
    // group's definitions.
    const uint32_t inputs =
        group != nullptr ? std::min(getStreamCount(), group->getStreamDefinitions().size()) : getStreamCount();
    if (bind)
    {
        // The matching marks below are one per output record.
        if (outputs > c_maxOutputRecords)
        {
            PError::setLastError("An argument value was invalid: modifier network %s has %u output records, more "
                                 "than the %u a binding can match",
                                 nameOf(*m_network), outputs, c_maxOutputRecords);
            return PE_RESULT_INVALID_ARGUMENT;
        }
        if (group == nullptr)
            return PE_RESULT_UNINITIALIZED_DATA;
        const auto& definitions = group->getStreamDefinitions();
        m_compileLoaded = false;
        // In the map, source -1 with a stream of 0 or more means a network output, a source of 0
        // or more means that source's stream, and (-1, -1) means not mapped. The last pass below
        // looks for inputs still without a stream.
        for (uint32_t i = 0; i < getStreamCount(); ++i)
            setInput(i, -1, -1);
        for (uint32_t l = 0; l < m_bindings.size(); ++l)
        {
            m_bindings[l] = PRenderStreamInput{};
            m_inputRenderTypes[l] = nullptr;
        }
        // Pass-through typing: an untyped chain takes the type of the shader
        // input it can serve.
        for (uint32_t i = 0; i < inputs; ++i)
        {
            const PRenderDataType* wanted = definitions[i].m_renderType;
            if (!definitions[i].m_used || wanted == nullptr)
                continue;
            // Walks the outputs from last to first; testing before the decrement makes the
            // unsigned loop end after output 0. The search for this shader input stops at a typed
            // output that already matches or at the first untyped chain it meets, whether or not
            // that chain could adopt the type.
            for (uint32_t o = outputs; o-- > 0;)
            {
                int32_t untyped = -1;
                const PRenderDataType* type = resolveOutputRenderType(*m_network, o, &untyped);
                if (type == wanted)
                    break;
                if (type == nullptr && untyped >= 0)
                {
                    const uint32_t l = uint32_t(untyped);
                    // The first shader input to claim a network input decides its type. A source
                    // must hold that render type in the data type the modifier declares, or
                    // bindNetworkInputs would later find no stream for it.
                    if (l < m_inputRenderTypes.size() && m_inputRenderTypes[l] == nullptr &&
                        sourceOffers(wanted, m_network->getModifier(m_network->getNetworkInputs()[l].m_entry)
                                                 ->getInputs()[m_network->getNetworkInputs()[l].m_index]
                                                 .m_dataType))
                        m_inputRenderTypes[l] = wanted;
                    break;
                }
            }
        }
        // Positional pass, then first free output of the type for the rest.
        bool unmatched = false;
        for (uint32_t i = 0; i < inputs; ++i)
        {
            const PRenderDataType* wanted = definitions[i].m_renderType;
            if (!definitions[i].m_used || wanted == nullptr)
                continue;
            int32_t untyped = -1;
            // Output i serves input i when the network itself gives it the wanted type. An untyped
            // chain resolves to null here and so goes to the second pass, which knows the adopted
            // types.
            if (i < outputs && resolveOutputRenderType(*m_network, i, &untyped) == wanted)
                setInput(i, -1, int32_t(i));
            else
                unmatched = true;
        }
        if (unmatched)
        {
            // The second pass covers all inputs again, not just the unmatched ones, and hands each
            // output out once. With inputs wanting (A, B, A) and outputs (A, A, B), input 0 takes
            // output 0, input 1 takes output 2 and input 2 takes output 1. An input that finds no
            // free output keeps what the positional pass gave it.
            bool taken[c_maxOutputRecords] = {};
            for (uint32_t i = 0; i < inputs; ++i)
            {
                const PRenderDataType* wanted = definitions[i].m_renderType;
                if (!definitions[i].m_used || wanted == nullptr)
                    continue;
                for (uint32_t o = 0; o < outputs; ++o)
                {
                    if (!taken[o] && outputRenderType(o) == wanted)
                    {
                        taken[o] = true;
                        setInput(i, -1, int32_t(o));
                        break;
                    }
                }
            }
        }
    }
    // The outputs the map names become the dynamic streams, in order of
    // first use.
    uint32_t used[c_maxStreams];
    // Gathers the distinct outputs in the map. A map of (output 4, a source stream, output 1,
    // output 4) gives used = {4, 1}, so dynamic stream 0 gets id 4 and stream 1 gets id 1.
    uint32_t usedCount = 0;
    for (uint32_t i = 0; i < getStreamCount(); ++i)
    {
        const PRenderStreamInput input = getInput(i);
        if (input.m_source != -1 || input.m_stream < 0)
            continue;
        // Matters above all when bind is false, where the map was not made by the passes above and
        // may not fit this network.
        if (uint32_t(input.m_stream) >= outputs)
        {
            PError::setLastError("The data source was corrupt: modifier network instance %s maps input %u to a "
                                 "missing output",
                                 nameOf(*this), i);
            return PE_RESULT_CORRUPT_DATA_SOURCE;
        }
        if (std::find(used, used + usedCount, uint32_t(input.m_stream)) == used + usedCount)
            used[usedCount++] = uint32_t(input.m_stream);
        // An untyped chain serving this input takes its type.
        int32_t untyped = -1;
        // Fills in a type where none was adopted so far, so a map kept from before still gives its
        // untyped chains the render type of the shader input they serve.
        if (group != nullptr && i < group->getStreamDefinitions().size() &&
            resolveOutputRenderType(*m_network, uint32_t(input.m_stream), &untyped) == nullptr && untyped >= 0 &&
            uint32_t(untyped) < m_inputRenderTypes.size() && m_inputRenderTypes[uint32_t(untyped)] == nullptr)
            m_inputRenderTypes[uint32_t(untyped)] = group->getStreamDefinitions()[i].m_renderType;
    }
    // The count is set first because growing the set creates new streams, which would lose ids
    // given earlier.
    PResult result = setDynamicStreamCount(usedCount);
    for (uint32_t d = 0; d < usedCount && result == PE_RESULT_NO_ERROR; ++d)
        result = setDynamicStreamId(d, used[d]);
    // Past this line bind is true, so group has been tested and is not null.
    if (result != PE_RESULT_NO_ERROR || !bind)
        return result;
    // What no output serves comes straight from a source.
    const auto& definitions = group->getStreamDefinitions();
    for (uint32_t i = 0; i < inputs; ++i)
    {
        const PRenderDataType* wanted = definitions[i].m_renderType;
        if (!definitions[i].m_used || wanted == nullptr || getInput(i).m_stream >= 0)
            continue;
        bool found = false;
        for (uint32_t s = 0; s < getSourceCount() && !found; ++s)
        {
            const PRenderDataSource* source = getSource(s);
            // Sources with packets are passed over here; their streams can still feed the
            // network's own inputs through bindNetworkInputs.
            if (source == nullptr || source->getPacketCount() != 0)
                continue;
            const uint32_t k = source->findStreamByRenderType(wanted, 0);
            // An index at or past the stream count means the source has no such stream. The first
            // source in slot order that has one wins.
            if (k < source->getStreamCount())
            {
                setInput(i, int32_t(s), int32_t(k));
                found = true;
            }
        }
        if (!found)
        {
            PError::setLastError("Insufficient information was given to the function: modifier network instance %s "
                                 "has nothing to feed shader input %u (%s)",
                                 nameOf(*this), i, PRenderDataType::getDisplayName(wanted));
            return PE_RESULT_INSUFFICIENT_INFORMATION;
        }
    }
    // The network inputs come last because they need the adopted types, and the writeback streams
    // follow them because each is copied from the stream bound to its input.
    result = bindNetworkInputs();
    if (result == PE_RESULT_NO_ERROR)
        result = rebuildWritebackStreams();
    return result;
}

// Binds each network input to a source stream with the same render type and data type. Where
// several fit, the one used least recently is taken, so inputs of equal type spread over the
// matching streams before one is used twice. Fails at the first input nothing fits, leaving the
// bindings already made.
PResult PModifierNetworkInstance::bindNetworkInputs()
{
    if (m_network == nullptr)
        return PE_RESULT_UNINITIALIZED_DATA;
    struct Candidate
    {
        int32_t m_source;
        int32_t m_stream;
        const PRenderDataType* m_renderType;
        uint32_t m_dataType;
        int32_t m_assigned;
    };
    CommonCore::tvVector<Candidate> plain;
    CommonCore::tvVector<Candidate> auxiliary;
    for (uint32_t s = 0; s < getSourceCount(); ++s)
    {
        const PRenderDataSource* source = getSource(s);
        for (uint32_t k = 0; source != nullptr && k < source->getStreamCount(); ++k)
        {
            const PRenderStream* stream = source->getStream(k);
            if (stream == nullptr)
                continue;
            // m_assigned is the last network input the stream was given to, with -1 for none, so
            // an unused stream sorts before any used one.
            const Candidate candidate{int32_t(s), int32_t(k), stream->getRenderType(), stream->getDataType()->m_code,
                                      -1};
            (stream->getRenderType()->isAuxiliary() ? auxiliary : plain).push_back(candidate);
        }
    }
    // Resizes only when the table is too small, because setModifierInputCount also clears
    // m_inputRenderTypes, and the types adopted by bindToShader are needed just below.
    if (m_bindings.size() < m_network->getNetworkInputCount())
        setModifierInputCount(m_network->getNetworkInputCount());
    for (uint32_t l = 0; l < m_network->getNetworkInputCount(); ++l)
    {
        const PModifierNetworkStream& record = m_network->getNetworkInputs()[l];
        const PModifierStreamDefinition& definition =
            m_network->getModifier(record.m_entry)->getInputs()[record.m_index];
        const PRenderDataType* renderType =
            definition.m_renderType != nullptr ? definition.m_renderType : m_inputRenderTypes[l];
        Candidate* chosen = nullptr;
        // Auxiliary streams are a fallback: one is taken only when no plain stream fits, even if
        // the plain one already serves another input.
        for (CommonCore::tvVector<Candidate>* list : {&plain, &auxiliary})
        {
            int32_t lowest = c_matchBound;
            for (Candidate& candidate : *list)
            {
                // The strict comparison keeps the earliest stream on a tie. With matching streams
                // A and B and inputs 0 to 2 of that type, input 0 takes A, input 1 takes B (-1 is
                // below 0) and input 2 takes A again (0 is below 1). c_matchBound has to stay
                // above the input indices, or a used stream could no longer be chosen.
                if (candidate.m_renderType == renderType && candidate.m_dataType == definition.m_dataType &&
                    candidate.m_assigned < lowest)
                {
                    chosen = &candidate;
                    lowest = candidate.m_assigned;
                }
            }
            if (chosen != nullptr)
                break;
        }
        if (chosen == nullptr)
        {
            PError::setLastError("Insufficient information was given to the function: modifier network instance %s "
                                 "finds no %s stream of data type %u for network input %u",
                                 nameOf(*this), PRenderDataType::getDisplayName(renderType), definition.m_dataType, l);
            return PE_RESULT_INSUFFICIENT_INFORMATION;
        }
        chosen->m_assigned = int32_t(l);
        m_bindings[l] = {chosen->m_source, chosen->m_stream};
    }
    return PE_RESULT_NO_ERROR;
}

// ============================================================================
// Compile
// ============================================================================

void PModifierNetworkInstance::releaseUniqueInputLinks()
{
    // Must run before m_uniqueInputs is resized, since the resolver knows the links by their
    // slots. The records stay in the table with null streams, so a second call does nothing.
    for (uint32_t u = 0; u < m_uniqueInputs.size(); ++u)
        releaseLink(this, m_uniqueInputs[u].m_renderStream);
}

// Makes the next settleStreams compile again. The numbers in m_compileResults stay until compile
// replaces them.
void PModifierNetworkInstance::dropCompileResults()
{
    m_compiled = false;
    releaseUniqueInputLinks();
}

// The wait comes first because a queued run may still be using the streams whose links are dropped
// next.
void PModifierNetworkInstance::invalidateStreams()
{
    finishProcessing(nullptr);
    dropCompileResults();
    PRenderStreamInstance::invalidateStreams();
}

// Without a network the instance acts as a plain stream instance. With one, settling means
// compiling, which returns at once when the results are still current.
PResult PModifierNetworkInstance::settleStreams()
{
    if (m_network == nullptr)
        return PRenderStreamInstance::settleStreams();
    return compile();
}

// Changes the shader, drops the old streams and maps the inputs again before settling. A null
// shader skips the mapping, so compile then works with the map already there.
PResult PModifierNetworkInstance::setShader(PShaderInstance* shader)
{
    PResult result = setShaderInstance(shader, &PLinkHandlerLinkResolver::s_singleton);
    if (result != PE_RESULT_NO_ERROR)
        return result;
    invalidateStreams();
    if (m_network == nullptr)
        return PRenderStreamInstance::settleStreams();
    if (shader != nullptr)
    {
        result = bindToShader(true);
        if (result != PE_RESULT_NO_ERROR)
            return result;
    }
    return settleStreams();
}

// Records the message with the standard text for result and returns the same code, so that a
// failing step can report and leave in one statement.
PResult PModifierNetworkInstance::compileFail(PResult result, const char* what)
{
    PError::setLastError("%s: modifier network instance %s: %s", PError::getErrorString(result), nameOf(*this), what);
    return result;
}

// Turns the bindings into what a run needs: unique inputs, element or packet counts, work block
// size, dynamic block layout, index memory and the shader's slots. Each step uses results of the
// ones before it, so the order matters. Returns at once when already compiled.
PResult PModifierNetworkInstance::compile()
{
    if (m_compiled)
        return PE_RESULT_NO_ERROR;
    if (m_network == nullptr)
        return compileFail(PE_RESULT_UNINITIALIZED_DATA, "there is no network");
    // The network can be changed after setNetwork sized the instance's tables. Differing counts
    // would index those tables wrongly, so they are refused here before any loop uses them.
    if (m_network->getModifierCount() != m_modifierCount || m_network->getNetworkInputCount() != m_bindings.size())
        return compileFail(PE_RESULT_UNINITIALIZED_DATA, "the counts do not match the network");
    if (m_modifierCount > c_maxEntries)
        return compileFail(PE_RESULT_INVALID_ARGUMENT, "the network has more entries than a plan records");
    for (uint32_t e = 0; e < m_modifierCount; ++e)
    {
        const PModifier* modifier = m_network->getModifier(e);
        if (modifier->getInputCount() > c_maxModifierStreams || modifier->getOutputCount() > c_maxModifierStreams)
            return compileFail(PE_RESULT_INVALID_ARGUMENT, "a modifier has more streams than a run passes");
    }
    PResult result = compileUniqueInputs();
    if (result != PE_RESULT_NO_ERROR)
        return result;
    const PModifierNetworkCompileResults& loaded = m_loadedResults;
    // Noted before the results are reset. m_compileLoaded itself is cleared only after the layout
    // has succeeded, so a compile that fails before then checks the stored results again next
    // time.
    const bool checkLoaded = m_compileLoaded;
    m_compileResults = PModifierNetworkCompileResults{};
    result = m_network->getPacketEntryCount() != 0 ? compilePackets() : compileVertexCount();
    if (result != PE_RESULT_NO_ERROR)
        return result;
    m_workBlockSize = computeWorkBlockSize();
    if (checkLoaded)
    {
        if (checkLoadedCompile() != PE_RESULT_NO_ERROR)
            return compileFail(PE_RESULT_CORRUPT_DATA_SOURCE, "the stored unique inputs do not match the bindings");
        // Results kept in a file are only trusted where they agree with
        // what the data gives now.
        if (loaded.m_maxElementCount != m_compileResults.m_maxElementCount ||
            loaded.m_packetCount != m_compileResults.m_packetCount ||
            loaded.m_indexCount != m_compileResults.m_indexCount)
            return compileFail(PE_RESULT_CORRUPT_DATA_SOURCE, "the stored compile results do not match the data");
        // Carried over so that layOutDynamicBlock can test whether the streams fit the stored
        // size; it then puts the computed size in its place.
        m_compileResults.m_memorySizeForProcess = loaded.m_memorySizeForProcess;
    }
    result = layOutDynamicBlock();
    if (result != PE_RESULT_NO_ERROR)
        return result;
    m_compileLoaded = false;
    if (m_indexSource != nullptr)
    {
        const PModifierStreamDefinition* indexOutput = m_network->getPacketIndexOutput();
        const uint32_t indexType = indexOutput != nullptr ? indexOutput->m_dataType : uint32_t(PDATATYPE_UINT);
        const uint32_t count = m_compileResults.m_indexCount;
        // The sign tells the index width: negative for 16-bit indices, positive otherwise. For 10
        // indices that is -16 with USHORT, rounded to 8, and 12 with other types, rounded to 4.
        m_compileResults.m_indexCountForProcess =
            indexType == PDATATYPE_USHORT ? -int32_t(roundUp(count, 8)) : int32_t(roundUp(count, 4));
        m_indexSource->setFormat(dataTypeOf(indexType), count, m_indexSource->getPrimitive());
        // Indices go to memory of the instance's own unless a caller hands
        // its memory to processInto.
        PFree(m_ownIndexMemory);
        // Room for the rounded count plus 16 bytes: 10 two-byte indices take 16 * 2 + 16 = 48. The
        // extra bytes also keep the request above zero when there are no indices.
        const size_t indexBytes = size_t(roundUp(count, 8)) * dataTypeOf(indexType)->m_elementSize + 16;
        m_ownIndexMemory = PMalloc(indexBytes, 16);
        m_indexSource->setExternalData(count, dataTypeOf(indexType), m_ownIndexMemory);
        updateIndexSource();
    }
    // Outputs that leave the network feed a dynamic or writeback stream.
    m_externalOutputCount = 0;
    // An output read by no dynamic or writeback stream is internal, used at most by later entries.
    // With 5 outputs of which 2 feed a stream, 3 are internal.
    for (uint32_t o = 0; o < m_network->getOutputCount(); ++o)
        m_externalOutputCount += feedsDestination(o) ? 1 : 0;
    m_internalOutputCount = m_network->getOutputCount() - m_externalOutputCount;
    // The shader's slots from the map.
    for (uint32_t i = 0; i < getStreamCount(); ++i)
    {
        const PRenderStreamInput input = getInput(i);
        PRenderStream* stream = nullptr;
        if (input.m_source == -1 && input.m_stream >= 0)
        {
            // Dynamic streams are found by id, not by position, since their order is that of first
            // use in the map.
            for (PDynamicStream* dynamic : m_dynamicStreams)
                if (dynamic != nullptr && dynamic->getId() == uint32_t(input.m_stream))
                    stream = dynamic;
        }
        else if (input.m_source >= 0 && input.m_stream >= 0)
        {
            const PRenderDataSource* source = getSource(uint32_t(input.m_source));
            stream = source != nullptr ? source->getStream(uint32_t(input.m_stream)) : nullptr;
        }
        // An input left at (-1, -1) is not an error and gets an empty slot; one that names
        // something which can't be found is.
        if (stream == nullptr && (input.m_source >= 0 || input.m_stream >= 0))
            return compileFail(PE_RESULT_INSUFFICIENT_DATA, "a shader input is mapped to a missing stream");
        setStreamSlot(i, stream);
    }
    // Set last, so that a failure in an earlier step leaves the instance uncompiled and the next
    // settleStreams tries again.
    m_compiled = true;
    markStreamsSettled();
    return PE_RESULT_NO_ERROR;
}

// True when a dynamic or writeback stream carries this output record as its id, which means the
// output leaves the network.
bool PModifierNetworkInstance::feedsDestination(uint32_t output) const
{
    for (const PDynamicStream* stream : m_dynamicStreams)
        if (stream != nullptr && stream->getId() == output)
            return true;
    for (const PDynamicStream* stream : m_writebackStreams)
        if (stream != nullptr && stream->getId() == output)
            return true;
    return false;
}

// Reduces the bindings to distinct streams and notes in m_uniqueOfInput which one serves each
// network input. Bindings (0,2), (0,3), (0,2) give two unique inputs and the indices 0, 1, 0. An
// element size is counted once per unique stream: sizes 12 and 8 total 20, however many inputs
// share them.
PResult PModifierNetworkInstance::compileUniqueInputs()
{
    releaseUniqueInputLinks();
    m_uniqueInputs.resize(0);
    m_uniqueElementSizeTotal = 0;
    for (uint32_t l = 0; l < m_bindings.size(); ++l)
    {
        const PRenderStreamInput binding = m_bindings[l];
        if (binding.m_source < 0 || binding.m_stream < 0)
            return compileFail(PE_RESULT_INSUFFICIENT_INFORMATION, "a network input is not bound");
        const PRenderDataSource* source = getSource(uint32_t(binding.m_source));
        PRenderStream* stream = source != nullptr ? source->getStream(uint32_t(binding.m_stream)) : nullptr;
        if (stream == nullptr)
            return compileFail(PE_RESULT_CORRUPT_DATA_SOURCE, "a network input is bound to a missing stream");
        // The modifiers read elements of their declared type: a stream of
        // another type would be read past its end.
        const PModifierNetworkStream& record = m_network->getNetworkInputs()[l];
        const uint32_t declared = m_network->getModifier(record.m_entry)->getInputs()[record.m_index].m_dataType;
        if (stream->getDataType()->m_code != declared)
            return compileFail(PE_RESULT_CORRUPT_DATA_SOURCE, "a bound stream's data type differs from the input's");
        uint32_t unique = 0;
        while (unique < m_uniqueInputs.size() && (m_uniqueInputs[unique].m_source != binding.m_source ||
                                                  m_uniqueInputs[unique].m_stream != binding.m_stream))
            ++unique;
        if (unique == m_uniqueInputs.size())
        {
            // Packet networks walk their input by packet list, so a stream whose list index lies
            // at or past the source's list count can't feed one.
            if (m_network->getPacketEntryCount() != 0 &&
                source->getPacketSource(uint32_t(binding.m_stream)) >= source->getPacketListCount())
                return compileFail(PE_RESULT_UNINITIALIZED_DATA, "a packet network input's stream has no packet list");
            PModifierNetworkUniqueInput input;
            input.m_source = binding.m_source;
            input.m_stream = binding.m_stream;
            input.m_elementSize = stream->getDataType()->m_elementSize;
            m_uniqueInputs.push_back(input);
            m_uniqueElementSizeTotal += input.m_elementSize;
        }
        m_uniqueOfInput[l] = unique;
    }
    // Linked once the table no longer moves: the resolver knows links by
    // their slot.
    for (uint32_t u = 0; u < m_uniqueInputs.size(); ++u)
    {
        // The loop above has already found each of these sources and streams, so neither needs
        // another null test here.
        const PRenderDataSource* source = getSource(uint32_t(m_uniqueInputs[u].m_source));
        PLinkProxy<PRenderStream> proxy(&m_uniqueInputs[u].m_renderStream);
        PLinkHandlerLinkResolver::s_singleton.link(this, source->getStream(uint32_t(m_uniqueInputs[u].m_stream)),
                                                   proxy);
    }
    return PE_RESULT_NO_ERROR;
}

// The number of elements stream holds within its block, or 0 when the
// block has no data or the stream does not fit it.
uint32_t PModifierNetworkInstance::usableElements(const PRenderStream* stream)
{
    const PDataBlock* block = stream != nullptr ? stream->getDataBlock() : nullptr;
    const PDataBlockStreamDefinition* definition = stream != nullptr ? stream->getStreamDefinition() : nullptr;
    if (block == nullptr || definition == nullptr || block->getData() == nullptr)
        return 0;
    // Sizes are widened to 64 bits so that offset plus element size can't wrap. The test below
    // also guards the subtraction further down, which would go below zero if not even one element
    // fitted.
    const uint64_t size = block->getSize();
    const uint64_t elementSize = definition->m_dataType->m_elementSize;
    if (uint64_t(definition->m_offset) + elementSize > size)
        return 0;
    // With a stride of zero all elements read the same bytes, so one that fits is enough for the
    // block's whole count; this also avoids dividing by zero.
    if (definition->m_stride == 0)
        return block->getElementCount();
    // The last element needs just its own size, not a full stride. With size 100, offset 4,
    // element 12 and stride 16 this is 84 / 16 + 1 = 6, and the sixth element ends at byte 96. The
    // block's element count caps the result.
    const uint64_t fitting = (size - definition->m_offset - elementSize) / definition->m_stride + 1;
    return uint32_t(std::min<uint64_t>(fitting, block->getElementCount()));
}

// Sets the element count for a network without packet entries. With no stream to write to there is
// nothing to compute and the count is 0. With no inputs the freshly reset result is left as it is.
PResult PModifierNetworkInstance::compileVertexCount()
{
    if (m_dynamicStreams.size() == 0 && m_writebackStreams.size() == 0)
    {
        m_compileResults.m_maxElementCount = 0;
        return PE_RESULT_NO_ERROR;
    }
    if (m_uniqueInputs.size() == 0)
        return PE_RESULT_NO_ERROR;
    const PRenderStream* first = m_uniqueInputs[0].m_renderStream;
    const uint32_t count =
        first != nullptr && first->getDataBlock() != nullptr ? first->getDataBlock()->getElementCount() : 0;
    // The count comes from the first input's block; every stream a run
    // reads or writes back into must really hold that many elements.
    for (uint32_t u = 0; u < m_uniqueInputs.size(); ++u)
    {
        // A source longer than the first is accepted and read just up to the first one's count; a
        // shorter one is refused.
        if (usableElements(m_uniqueInputs[u].m_renderStream) < count)
            return compileFail(PE_RESULT_CORRUPT_DATA_SOURCE, "a source stream holds fewer elements than the first");
    }
    // A writeback output replaces the elements of the stream it was read
    // from: one wider than that stream would run past each element, and past
    // the block at the last one.
    for (const PDynamicStream* stream : m_writebackStreams)
    {
        const PDataBlockStreamDefinition* definition = stream != nullptr ? stream->getStreamDefinition() : nullptr;
        // A writeback stream without a definition has nothing to compare against and is passed
        // over.
        if (definition == nullptr || stream->getId() >= m_network->getOutputCount())
            continue;
        // A 16-byte output into a stream of 12-byte elements is refused, while a narrower output
        // is allowed.
        if (m_network->getOutputs()[stream->getId()].m_elementSize > definition->m_dataType->m_elementSize)
            return compileFail(PE_RESULT_INVALID_ARGUMENT,
                               "a writeback output is wider than the stream it writes back into");
    }
    m_compileResults.m_maxElementCount = count;
    return PE_RESULT_NO_ERROR;
}

// Places the dynamic streams one after another in the shared block, each tightly packed and padded
// to c_workAlignment. Ten 12-byte elements take 120 bytes, which an alignment of 16, for example,
// would pad to 128, where the next stream would start. Needs the element count from the compile
// step before it.
PResult PModifierNetworkInstance::layOutDynamicBlock()
{
    uint32_t offset = 0;
    const uint32_t count = m_compileResults.m_maxElementCount;
    for (uint32_t d = 0; d < m_dynamicStreams.size(); ++d)
    {
        const uint32_t output = m_dynamicStreams[d]->getId();
        if (output >= m_network->getOutputCount())
            return compileFail(PE_RESULT_CORRUPT_DATA_SOURCE, "a dynamic stream names a missing output");
        const PModifierNetworkStream& record = m_network->getOutputs()[output];
        const uint32_t dataType = m_network->getModifier(record.m_entry)->getOutputs()[record.m_index].m_dataType;
        const PRenderDataType* renderType = outputRenderType(output);
        // When neither network nor bindings give a type, the one in m_dynamicStreamTypes is used,
        // and after that s_null, so the definition always gets a valid render type pointer.
        if (renderType == nullptr && d < m_dynamicStreamTypes.size())
            renderType = m_dynamicStreamTypes[d];
        PDataBlockStreamDefinition definition;
        definition.m_renderType =
            const_cast<PRenderDataType*>(renderType != nullptr ? renderType : &PRenderDataType::s_null);
        definition.m_dataType = dataTypeOf(dataType);
        definition.m_stride = definition.m_dataType->m_elementSize;
        definition.m_offset = offset;
        // Multiplied in 64 bits because the product may not fit in 32: 400 million elements of 16
        // bytes are 6.4 billion bytes.
        const uint64_t bytes = uint64_t(count) * definition.m_stride;
        if (bytes > UINT32_MAX - offset - c_workAlignment)
            return compileFail(PE_RESULT_ARGUMENT_OUT_OF_RANGE, "the dynamic streams would take 4 GiB or more");
        offset += roundUp(uint32_t(bytes), c_workAlignment);
        m_dynamicBlock->setStream(d, definition);
    }
    // Zero means there is no stored size to compare. A stored size larger than needed is accepted
    // and replaced by the computed one; a smaller one fails.
    if (m_compileResults.m_memorySizeForProcess != 0 && m_compileResults.m_memorySizeForProcess < offset)
        return compileFail(PE_RESULT_INSUFFICIENT_DATA, "the dynamic streams do not fit the stored memory size");
    m_compileResults.m_memorySizeForProcess = offset;
    // The block is missing when the instance has had no dynamic streams; the computed size is then
    // 0 and there is nothing to allocate.
    if (m_dynamicBlock != nullptr)
    {
        m_dynamicBlock->setElementCount(count);
        const PResult result = m_dynamicBlock->setSize(offset);
        if (result != PE_RESULT_NO_ERROR)
            return result;
    }
    return PE_RESULT_NO_ERROR;
}

// Without packet entries the base class answers. With them, the draw uses the instance's own index
// source and m_lastElementCount, not the index count from compile. Callers may pass null for
// values they don't want.
bool PModifierNetworkInstance::getDrawInfo(PRenderIndexSource** indexSource, uint32_t* primitive, uint32_t* count) const
{
    if (m_network == nullptr || m_network->getPacketEntryCount() == 0)
        return PRenderStreamInstance::getDrawInfo(indexSource, primitive, count);
    const int32_t first = m_network->getFirstPacketEntry();
    const PModifier* modifier = first >= 0 ? m_network->getModifier(uint32_t(first)) : nullptr;
    if (indexSource != nullptr)
        *indexSource = m_indexSource;
    // Before an index source exists, the primitive comes from the first packet modifier, the same
    // place updateIndexSource takes it from.
    if (primitive != nullptr)
        *primitive = m_indexSource != nullptr ? m_indexSource->getPrimitive()
                     : modifier != nullptr    ? modifier->getPrimitiveType()
                                              : uint32_t(PE_PRIMITIVE_NONE);
    if (count != nullptr)
        *count = m_lastElementCount;
    return true;
}

// ============================================================================
// PModifierNetworkMultiInstance
// ============================================================================

PModifierNetworkMultiInstance::PModifierNetworkMultiInstance(PDatabase* database, const char* name)
    : PModifierNetworkInstance(database, name)
{
}

PModifierNetworkMultiInstance::~PModifierNetworkMultiInstance() = default;

const PElement* PModifierNetworkMultiInstance::getElement() const { return &s_element; }

bool PModifierNetworkMultiInstance::isTypeOf(const PElement* type) const
{
    return type != nullptr && s_element.isTypeOf(type);
}

// Refuses packet networks and otherwise leaves the work to the base class. The network is prepared
// first because the packet entry count of an unprepared one is not yet derived and could let a
// packet network through. An empty network passes this test and is refused by the base.
PResult PModifierNetworkMultiInstance::setNetwork(PModifierNetwork* network, bool replaceBindings)
{
    // Only a prepared network knows its packet modifiers.
    if (network != nullptr && !network->isPrepared())
    {
        const PResult result = network->prepareModifiers();
        if (result != PE_RESULT_NO_ERROR)
            return result;
    }
    // Tested before the base class is called, so a refused network leaves the current network and
    // bindings in place.
    if (network != nullptr && network->getPacketEntryCount() != 0)
    {
        PError::setLastError("An argument value was invalid: multi instance %s cannot draw packet network %s",
                             nameOf(*this), nameOf(*network));
        return PE_RESULT_INVALID_ARGUMENT;
    }
    return PModifierNetworkInstance::setNetwork(network, replaceBindings);
}

// Applies the same rule to data sources: one with packets is refused and the slot keeps its
// present source. A null source goes straight to the base class.
PResult PModifierNetworkMultiInstance::setSource(uint32_t index, PRenderDataSource* source, PLinkHandler* handler)
{
    if (source != nullptr && source->getPacketCount() != 0)
    {
        PError::setLastError("An argument value was invalid: multi instance %s cannot draw packet source %s",
                             nameOf(*this), nameOf(*source));
        return PE_RESULT_INVALID_ARGUMENT;
    }
    return PRenderStreamInstance::setSource(index, source, handler);
}

} // namespace PSSG
