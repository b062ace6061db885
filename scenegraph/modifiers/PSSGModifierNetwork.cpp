// PSSGModifierNetwork.cpp
#include "scenegraph/modifiers/PSSGModifierNetwork.h"

#include "scenegraph/core/PSSGDatabase.h"
#include "scenegraph/core/PSSGElement.h"
#include "scenegraph/core/PSSGLinkResolver.h"
#include "scenegraph/core/PSSGRenderDataType.h"
#include "scenegraph/io/PSSGDatabaseReadWrite.h"
#include "scenegraph/io/PSSGParser.h"
#include "scenegraph/os/PSSGError.h"
#include "scenegraph/os/PSSGMemorySystem.h"
#include "scenegraph/renderdata/PSSGRenderDataSource.h"
#include "scenegraph/renderdata/PSSGRenderStream.h"
#include "scenegraph/shading/PSSGShaderParameter.h"

#include <cstring>

namespace PSSG
{
namespace
{
// Holds a network of modifiers: an ordered array of entries, each pointing to a modifier and
// recording where that modifier's inputs come from. An input takes either an output of an earlier
// entry or, when its source entry is -1, a stream from outside the network. Callers size the
// array, set modifiers, then connect them; prepareModifiers finally trims the array and derives
// the flat tables of inputs, outputs, offsets, writebacks and shader parameters. Loading, cloning
// and building from wanted streams all end in that same step. The last part builds a fixed table
// of named networks in the internal database.
PAttributeDefinition s_networkAttributes[] = {
    {"modifierCount", &PModifierNetwork::s_modifierCountIndex, PE_ATTRIBUTE_KIND_INT},
    {"streamingStrategy", &PModifierNetwork::s_streamingStrategyIndex, PE_ATTRIBUTE_KIND_STRING},
};
PAttributeDefinition s_entryAttributes[] = {
    {"name", &PModifierNetwork::s_entryNameIndex, PE_ATTRIBUTE_KIND_STRING},
};
PAttributeDefinition s_connectionAttributes[] = {
    {"modifier", &PModifierNetwork::s_connectionModifierIndex, PE_ATTRIBUTE_KIND_INT},
    {"stream", &PModifierNetwork::s_connectionStreamIndex, PE_ATTRIBUTE_KIND_INT},
};

// Used in both directions: load turns the stored text into a value and save turns the value into
// text. The row with the null name ends the table.
const CommonCore::tvEnumDesc<int32_t> s_strategyNames[] = {
    {"REDUCE_LATENCY", PMODIFIERNETWORK_REDUCE_LATENCY},
    {"LARGE_BATCHES", PMODIFIERNETWORK_LARGE_BATCHES},
    {nullptr, PMODIFIERNETWORK_REDUCE_LATENCY},
};

// Must stay a power of two, because alignUp builds its bit mask from this value minus one.
constexpr uint32_t c_offsetAlignment = 16;

// The result goes into %s in the error messages, where a null pointer would be undefined
// behaviour, so an unnamed object yields an empty string.
const char* nameOf(const PObject& object) { return object.getName() != nullptr ? object.getName() : ""; }

// An unknown type code gives size 0 rather than an error, so a stream record built from it carries
// an element size of 0.
uint32_t elementSizeOf(uint32_t dataType)
{
    const PDataTypeInfo* info = PDataTypeInfo::findByCode(dataType);
    return info != nullptr ? info->m_elementSize : 0;
}

// Adds 15 and clears the low four bits: 20 becomes 35, then 32; 16 stays 16 and 0 stays 0.
uint32_t alignUp(uint32_t size) { return (size + c_offsetAlignment - 1) & ~(c_offsetAlignment - 1); }

// Checks the stored kind before fetching, so an attribute that is absent or held as another kind
// makes the read fail instead of being taken as an integer.
bool readInt(PParser& parser, int32_t index, int32_t* value)
{
    return parser.getAttributeKind(index) == PE_ATTRIBUTE_KIND_INT && parser.getAttribute(index, value);
}

// Two definitions stand for the same parameter when name and every field
// that tells how it is bound agree.
bool sameParameter(const PShaderParameterDefinition& a, const PShaderParameterDefinition& b)
{
    return a.getName() == b.getName() && a.getKind() == b.getKind() && a.getFormat() == b.getFormat() &&
           a.getSlotOffset() == b.getSlotOffset() && a.getSlotSize() == b.getSlotSize();
}

// Returns raw storage without running constructors; the caller has to write an element before
// reading it. A count of 0 gives null without allocating, so null means out of memory only when
// count is not 0. Widening count to size_t keeps the byte size from being computed in 32 bits
// where size_t is larger.
template <typename T>
T* allocateArray(uint32_t count)
{
    return count == 0 ? nullptr : static_cast<T*>(PMalloc(sizeof(T) * size_t(count), alignof(T)));
}

// The downcast has no check of its own. It relies on registerSerialization tying this function to
// s_element, the element whose factory creates PModifierNetwork objects.
PResult loadFunction(PObject& object, PParser& parser) { return static_cast<PModifierNetwork&>(object).load(parser); }
PResult saveFunction(PObject& object, PParser& parser) { return static_cast<PModifierNetwork&>(object).save(parser); }
} // namespace

// The attribute tables above hold the addresses of these indices, and load and save pass the
// values to the parser to name an attribute.
int32_t PModifierNetwork::s_modifierCountIndex = 0;
int32_t PModifierNetwork::s_streamingStrategyIndex = 0;
int32_t PModifierNetwork::s_entryNameIndex = 0;
int32_t PModifierNetwork::s_connectionModifierIndex = 0;
int32_t PModifierNetwork::s_connectionStreamIndex = 0;

PElement PModifierNetwork::s_element("MODIFIERNETWORK", &PObject::s_create<PModifierNetwork>, &PObject::s_element,
                                     s_networkAttributes,
                                     int32_t(sizeof(s_networkAttributes) / sizeof(s_networkAttributes[0])), 0);
// Has no create function and no parent element, unlike s_element: an entry is read and written by
// hand inside its network and never becomes an object of its own.
PElement PModifierNetwork::s_entryElement("MODIFIERNETWORKENTRY", nullptr, nullptr, s_entryAttributes,
                                          int32_t(sizeof(s_entryAttributes) / sizeof(s_entryAttributes[0])), 0);
PElement PModifierNetwork::s_connectionElement("MODIFIERNETWORKCONNECTION", nullptr, nullptr, s_connectionAttributes,
                                               int32_t(sizeof(s_connectionAttributes) /
                                                       sizeof(s_connectionAttributes[0])),
                                               0);

PModifierNetwork::PModifierNetwork(PDatabase* database, const char* name) : PObject(database, name) {}

// Shrinking to 0 first releases each entry's connection array and then the entry array. The
// modifiers are merely pointed to and are not freed here.
PModifierNetwork::~PModifierNetwork()
{
    setModifierCount(0);
    freeDerived();
}

const PElement* PModifierNetwork::getElement() const { return &s_element; }

bool PModifierNetwork::isTypeOf(const PElement* type) const { return type != nullptr && s_element.isTypeOf(type); }

// Clears pointers and counts together so that no count outlives its table and a second call finds
// nothing left to release. It does not touch m_prepared; prepareModifiers sets that itself after
// calling this.
void PModifierNetwork::freeDerived()
{
    PFree(m_networkInputs);
    PFree(m_outputs);
    PFree(m_writebacks);
    PFree(m_chainSources);
    PFree(static_cast<void*>(m_shaderParameters));
    m_networkInputs = nullptr;
    m_outputs = nullptr;
    m_writebacks = nullptr;
    m_chainSources = nullptr;
    m_shaderParameters = nullptr;
    m_networkInputCount = m_outputCount = m_writebackCount = m_chainSourceCount = m_shaderParameterCount = 0;
}

// Resizes the entry array while keeping the entries below count. Shrinking releases the
// connections of the dropped entries; growing adds empty ones. The derived tables are not rebuilt
// here, so prepareModifiers has to run after a change. If growing runs out of memory, the old
// array and count stay as they were.
PResult PModifierNetwork::setModifierCount(uint32_t count)
{
    if (count == m_entryCount)
        return PE_RESULT_NO_ERROR;
    // Runs only when shrinking, since otherwise count is already past the last entry. The
    // connection arrays must go before the count drops, because nothing would reach them
    // afterwards.
    for (uint32_t i = count; i < m_entryCount; ++i)
    {
        PFree(m_entries[i].m_connections);
        m_entries[i].m_connections = nullptr;
        m_entries[i].m_modifier = nullptr;
    }
    if (count == 0)
    {
        PFree(m_entries);
        m_entries = nullptr;
        m_entryCount = 0;
        return PE_RESULT_NO_ERROR;
    }
    if (count < m_entryCount)
    {
        m_entryCount = count; // the array keeps its size; the tail is unused
        return PE_RESULT_NO_ERROR;
    }
    PModifierNetworkEntry* entries = allocateArray<PModifierNetworkEntry>(count);
    if (entries == nullptr)
        return PE_RESULT_OUT_OF_MEMORY;
    // A bytewise copy moves the connection pointers into the new array, so ownership passes with
    // them. That is why the old array is freed below without freeing its connections.
    if (m_entryCount != 0)
        std::memcpy(static_cast<void*>(entries), m_entries, sizeof(PModifierNetworkEntry) * size_t(m_entryCount));
    for (uint32_t i = m_entryCount; i < count; ++i)
        entries[i] = PModifierNetworkEntry{nullptr, 0, 0, nullptr};
    PFree(m_entries);
    m_entries = entries;
    m_entryCount = count;
    return PE_RESULT_NO_ERROR;
}

// Replaces the modifier of one entry and starts it with unconnected inputs, even when the same
// modifier is set again. Passing null empties the entry. Connections made earlier for this entry
// are lost, so setConnection has to come after this call.
PResult PModifierNetwork::setModifier(uint32_t entry, PModifier* modifier)
{
    if (entry >= m_entryCount)
        return PE_RESULT_ARGUMENT_OUT_OF_RANGE;
    PModifierNetworkEntry& target = m_entries[entry];
    PFree(target.m_connections);
    // The entry is emptied before the allocation, so running out of memory leaves it without a
    // modifier instead of with one whose connection array is missing.
    target.m_connections = nullptr;
    target.m_modifier = nullptr;
    if (modifier != nullptr && modifier->getInputCount() != 0)
    {
        target.m_connections = allocateArray<PModifierNetworkConnection>(modifier->getInputCount());
        if (target.m_connections == nullptr)
            return PE_RESULT_OUT_OF_MEMORY;
        // A source entry of -1 marks an input fed from outside the network. The second -1 is a
        // placeholder until prepareModifiers stores the index of the network input there.
        for (uint32_t i = 0; i < modifier->getInputCount(); ++i)
            target.m_connections[i] = PModifierNetworkConnection{-1, -1};
    }
    target.m_modifier = modifier;
    return PE_RESULT_NO_ERROR;
}

// Returns null for an entry out of range, an empty entry or an input the modifier does not have.
// The pointer refers into the entry's own array, so setModifier on that entry or dropping the
// entry invalidates it.
const PModifierNetworkConnection* PModifierNetwork::getConnection(uint32_t entry, uint32_t input) const
{
    if (entry >= m_entryCount || m_entries[entry].m_modifier == nullptr ||
        input >= m_entries[entry].m_modifier->getInputCount())
        return nullptr;
    return &m_entries[entry].m_connections[input];
}

// Feeds one input from an output of an earlier entry, or from outside when sourceEntry is -1. Both
// modifiers must already be set, since their stream definitions supply the ranges and types to
// check. On failure the existing connection is left alone.
PResult PModifierNetwork::setConnection(uint32_t entry, uint32_t input, int32_t sourceEntry, int32_t sourceOutput)
{
    if (entry >= m_entryCount)
        return PE_RESULT_ARGUMENT_OUT_OF_RANGE;
    const PModifier* modifier = m_entries[entry].m_modifier;
    if (modifier == nullptr)
        return PE_RESULT_INSUFFICIENT_DATA;
    if (input >= modifier->getInputCount())
        return PE_RESULT_ARGUMENT_OUT_OF_RANGE;
    // With -1 neither sourceOutput nor the data type is checked, because prepareModifiers
    // overwrites the output number of such a connection.
    if (sourceEntry != -1)
    {
        if (sourceEntry < 0 || uint32_t(sourceEntry) >= m_entryCount)
            return PE_RESULT_ARGUMENT_OUT_OF_RANGE;
        const PModifier* source = m_entries[sourceEntry].m_modifier;
        if (source == nullptr)
            return PE_RESULT_INSUFFICIENT_DATA;
        if (sourceOutput < 0 || uint32_t(sourceOutput) >= source->getOutputCount())
            return PE_RESULT_ARGUMENT_OUT_OF_RANGE;
        // The data types must be equal, and the source must come strictly before the entry: entry
        // 2 may read from 0 or 1, not from 2 or 3. This backward rule rules out cycles, and the
        // walk over chain sources in prepareModifiers depends on it.
        if (source->getOutputs()[sourceOutput].m_dataType != modifier->getInputs()[input].m_dataType ||
            uint32_t(sourceEntry) >= entry)
            return PE_RESULT_INVALID_ARGUMENT;
    }
    m_entries[entry].m_connections[input] = PModifierNetworkConnection{sourceEntry, sourceOutput};
    return PE_RESULT_NO_ERROR;
}

// Finds an input and an output by render type and passes their indices to setConnection, which
// still checks the data types. At least one side must carry the requested type; the other may fall
// back to its first stream with a null render type.
PResult PModifierNetwork::connectByRenderType(uint32_t entry, uint32_t sourceEntry, const PRenderDataType* renderType)
{
    // Once this and the next check have passed, sourceEntry is below entry and entry is below
    // m_entryCount, so both indices are valid without a separate test of sourceEntry.
    if (sourceEntry >= entry)
        return PE_RESULT_INVALID_ARGUMENT;
    if (entry >= m_entryCount)
        return PE_RESULT_ARGUMENT_OUT_OF_RANGE;
    const PModifier* modifier = m_entries[entry].m_modifier;
    const PModifier* source = m_entries[sourceEntry].m_modifier;
    if (modifier == nullptr || source == nullptr)
        return PE_RESULT_INSUFFICIENT_DATA;

    // Gives the index of the first match, so when several streams share a render type the lowest
    // one is used, and -1 when there is none.
    auto find = [](const PModifierStreamDefinition* streams, uint32_t count, const PRenderDataType* type)
    {
        for (uint32_t i = 0; i < count; ++i)
        {
            if (streams[i].m_renderType == type)
                return int32_t(i);
        }
        return int32_t(-1);
    };
    int32_t input = find(modifier->getInputs(), modifier->getInputCount(), renderType);
    int32_t output = find(source->getOutputs(), source->getOutputCount(), renderType);
    if (output < 0)
    {
        // No output names the type, so an output without a render type will do, provided that the
        // input was found by its exact type. The other branch below is the mirror case.
        output = find(source->getOutputs(), source->getOutputCount(), nullptr);
        if (input < 0 || output < 0)
            return PE_RESULT_INSUFFICIENT_DATA;
    }
    else if (input < 0)
    {
        input = find(modifier->getInputs(), modifier->getInputCount(), nullptr);
        if (input < 0)
            return PE_RESULT_INSUFFICIENT_DATA;
    }
    return setConnection(entry, uint32_t(input), int32_t(sourceEntry), output);
}

namespace
{
// A null dataType means that any data type will do, which is how createForStreams asks whether a
// wanted render type is already present. With a data type given, both must match on the same
// stream.
bool sourceCarries(const PRenderDataSource& source, const PRenderDataType* renderType, const PDataTypeInfo* dataType)
{
    for (uint32_t i = 0; i < source.getStreamCount(); ++i)
    {
        const PRenderStream* stream = source.getStream(i);
        if (stream != nullptr && stream->getRenderType() == renderType &&
            (dataType == nullptr || stream->getDataType() == dataType))
            return true;
    }
    return false;
}

// The first listed modifier without shader parameters whose every input a
// stream of source can feed.
PModifier* firstUsable(const PModifierListNode* list, const PRenderDataSource& source)
{
    for (; list != nullptr; list = list->m_next)
    {
        const PModifier* modifier = list->m_modifier;
        // List order decides between several candidates. A modifier with no inputs and no shader
        // parameters passes at once, as the loop below has nothing to reject.
        bool usable = modifier->getShaderParameterCount() == 0;
        for (uint32_t i = 0; i < modifier->getInputCount() && usable; ++i)
        {
            const PModifierStreamDefinition& input = modifier->getInputs()[i];
            const PDataTypeInfo* dataType = PDataTypeInfo::findByCode(input.m_dataType);
            // An unknown data type has to be refused here: passed on as null, it would tell
            // sourceCarries to accept any data type.
            usable = dataType != nullptr && sourceCarries(source, input.m_renderType, dataType);
        }
        if (usable)
            return list->m_modifier;
    }
    return nullptr;
}
} // namespace

// Rebuilds the network so that it produces the wanted render types that source does not already
// carry. Each such type takes one entry, up to count entries, and no entries are connected to each
// other, so their inputs all become network inputs. Previous entries are dropped first.
PResult PModifierNetwork::createForStreams(const PRenderDataSource& source, const PRenderDataType* const* wanted,
                                           uint32_t wantedCount, uint32_t count)
{
    if (wanted == nullptr && wantedCount != 0)
        return PE_RESULT_NULL_POINTER_ARGUMENT;
    // Going through 0 empties the entries that a direct resize would have kept.
    PResult result = setModifierCount(0);
    if (result == PE_RESULT_NO_ERROR)
        result = setModifierCount(count);
    uint32_t filled = 0;
    for (uint32_t w = 0; w < wantedCount && result == PE_RESULT_NO_ERROR; ++w)
    {
        if (sourceCarries(source, wanted[w], nullptr))
            continue;
        PModifierListNode* producers = nullptr;
        result = findModifiersProducing(wanted[w], &producers);
        // No producer at all is an error, whereas producers that source cannot feed merely leave
        // the type out.
        if (result == PE_RESULT_NO_ERROR && producers == nullptr)
            result = PE_RESULT_INSUFFICIENT_INFORMATION;
        if (result == PE_RESULT_NO_ERROR)
        {
            // A type nothing here can make is left to the shader's defaults.
            if (PModifier* modifier = firstUsable(producers, source))
                result = filled < count ? setModifier(filled++, modifier) : PE_RESULT_ARGUMENT_OUT_OF_RANGE;
        }
        // Reached on failure as well, so the list found in this round is released before the loop
        // stops.
        freeModifierList(&producers);
    }
    // Entries fill from 0 without gaps, so this step cuts off just the unused tail: with count 4
    // and two modifiers found, two entries remain.
    if (result == PE_RESULT_NO_ERROR)
        result = prepareModifiers();
    return result;
}

// Gives an index into the network inputs, or -1 when the entry is out of range, lies at or after
// the first packet modifier, or its chain ends at a modifier without inputs.
int32_t PModifierNetwork::getChainSource(uint32_t entry) const
{
    return entry < m_chainSourceCount ? m_chainSources[entry] : -1;
}

// Cuts the array at its first empty entry and derives all tables from what is left. It must run
// again after entries or connections change. The new tables are built beside the old ones and
// swapped in at the end, so running out of memory keeps the old tables, though the trimming has
// already taken place.
PResult PModifierNetwork::prepareModifiers()
{
    if (m_entryCount == 0)
        return PE_RESULT_NO_ERROR;
    uint32_t kept = 0;
    while (kept < m_entryCount && m_entries[kept].m_modifier != nullptr)
        ++kept;
    // Can only shrink or do nothing, so no allocation can fail here. Connections point to earlier
    // entries, so none of the kept entries refers to a dropped one.
    setModifierCount(kept);
    if (kept == 0)
    {
        freeDerived();
        m_prepared = false;
        return PE_RESULT_INSUFFICIENT_DATA;
    }

    // Packet summary.
    int32_t firstPacket = -1;
    uint32_t packetCount = 0, packetInputs = 0, packetOutputs = 0;
    const PModifierStreamDefinition* packetIndexOutput = nullptr;
    uint32_t totalInputs = 0, totalOutputs = 0;
    for (uint32_t e = 0; e < m_entryCount; ++e)
    {
        const PModifier* modifier = m_entries[e].m_modifier;
        totalInputs += modifier->getInputCount();
        totalOutputs += modifier->getOutputCount();
        if (!modifier->isPacketModifier())
            continue;
        // The index output is taken from the first packet modifier alone, while the counts below
        // add up all packet modifiers, wherever they stand.
        if (firstPacket < 0)
        {
            firstPacket = int32_t(e);
            packetIndexOutput = modifier->getIndexOutput();
        }
        ++packetCount;
        packetInputs += modifier->getInputCount();
        packetOutputs += modifier->getOutputCount();
    }

    // Counted ahead of the allocations because this number sizes both the input records and the
    // writeback table.
    uint32_t networkInputCount = 0;
    for (uint32_t e = 0; e < m_entryCount; ++e)
    {
        for (uint32_t i = 0; i < m_entries[e].m_modifier->getInputCount(); ++i)
            networkInputCount += m_entries[e].m_connections[i].m_sourceEntry == -1 ? 1 : 0;
    }
    // Chain sources cover the entries before the first packet modifier: with four entries and the
    // first packet modifier at entry 2, the table has two elements. Without a packet modifier it
    // covers all of them.
    const uint32_t chainCount = firstPacket < 0 ? m_entryCount : uint32_t(firstPacket);

    // Every new table first: a failure leaves the previous ones in place.
    PModifierNetworkStream* networkInputs = allocateArray<PModifierNetworkStream>(networkInputCount);
    PModifierNetworkStream* outputs = allocateArray<PModifierNetworkStream>(totalOutputs);
    PModifierNetworkWriteback* writebacks = allocateArray<PModifierNetworkWriteback>(networkInputCount);
    int32_t* chainSources = allocateArray<int32_t>(chainCount);
    uint32_t parameterCapacity = 0;
    // Sums the parameters with duplicates included, an upper bound that lets the merging loop
    // further down append without checking the space.
    for (uint32_t e = 0; e < m_entryCount; ++e)
        parameterCapacity += m_entries[e].m_modifier->getShaderParameterCount();
    const PShaderParameterDefinition** parameters = allocateArray<const PShaderParameterDefinition*>(parameterCapacity);
    // Each null is weighed against its count, since allocateArray also returns null for an empty
    // table.
    if ((networkInputCount != 0 && (networkInputs == nullptr || writebacks == nullptr)) ||
        (totalOutputs != 0 && outputs == nullptr) || (chainCount != 0 && chainSources == nullptr) ||
        (parameterCapacity != 0 && parameters == nullptr))
    {
        PFree(networkInputs);
        PFree(outputs);
        PFree(writebacks);
        PFree(chainSources);
        PFree(static_cast<void*>(parameters));
        return PE_RESULT_OUT_OF_MEMORY;
    }

    // Network inputs, in entry and input order; the connection keeps the
    // record's index.
    uint32_t n = 0;
    for (uint32_t e = 0; e < m_entryCount; ++e)
    {
        const PModifier* modifier = m_entries[e].m_modifier;
        for (uint32_t i = 0; i < modifier->getInputCount(); ++i)
        {
            PModifierNetworkConnection& connection = m_entries[e].m_connections[i];
            if (connection.m_sourceEntry != -1)
                continue;
            const PModifierStreamDefinition& definition = modifier->getInputs()[i];
            networkInputs[n] =
                PModifierNetworkStream{definition.m_renderType, e, i, elementSizeOf(definition.m_dataType)};
            // For an outside connection this field holds the position in networkInputs. If entry 0
            // has two outside inputs and entry 1 has one, they get 0, 1 and 2. The chain walk
            // below reads these numbers, so this loop must come before it.
            connection.m_sourceOutput = int32_t(n++);
        }
    }

    // Offsets: each entry starts where its predecessors' 16-byte rounded
    // sizes end.
    uint32_t stateTotal = 0, scratchTotal = 0;
    for (uint32_t e = 0; e < m_entryCount; ++e)
    {
        // With state sizes 20 and 8, entry 0 starts at 0 and entry 1 at 32, and the total is 48.
        // The total is rounded too, so it always covers the last entry's rounded size.
        m_entries[e].m_stateOffset = stateTotal;
        m_entries[e].m_scratchOffset = scratchTotal;
        stateTotal += alignUp(m_entries[e].m_modifier->getStateSize());
        scratchTotal += alignUp(m_entries[e].m_modifier->getScratchSize());
    }

    // Chain sources: connections only point backwards, so the walk ends.
    for (uint32_t e = 0; e < chainCount; ++e)
    {
        // Follows input 0 from entry to entry until it comes from outside. If entry 1 reads entry
        // 0, whose input 0 is network input 0, both get 0. A modifier without inputs ends the walk
        // and leaves -1.
        int32_t source = -1;
        uint32_t current = e;
        while (m_entries[current].m_modifier->getInputCount() != 0)
        {
            const PModifierNetworkConnection& first = m_entries[current].m_connections[0];
            if (first.m_sourceEntry == -1)
            {
                source = first.m_sourceOutput;
                break;
            }
            current = uint32_t(first.m_sourceEntry);
        }
        chainSources[e] = source;
    }

    uint32_t o = 0, outputSizeTotal = 0;
    for (uint32_t e = 0; e < m_entryCount; ++e)
    {
        const PModifier* modifier = m_entries[e].m_modifier;
        for (uint32_t k = 0; k < modifier->getOutputCount(); ++k)
        {
            const PModifierStreamDefinition& definition = modifier->getOutputs()[k];
            outputs[o] = PModifierNetworkStream{definition.m_renderType, e, k, elementSizeOf(definition.m_dataType)};
            // Adds plain element sizes without rounding, so outputs of 12 and 16 bytes give 28.
            outputSizeTotal += outputs[o++].m_elementSize;
        }
    }

    uint32_t writebackCount = 0;
    // Pairs a network input with an output of the same entry that has the same nonzero writeback
    // ID. Inputs fed by another entry are not looked at, because they have no record in
    // networkInputs.
    for (uint32_t ni = 0; ni < networkInputCount; ++ni)
    {
        const uint32_t e = networkInputs[ni].m_entry;
        const uint32_t id = m_entries[e].m_modifier->getInputs()[networkInputs[ni].m_index].m_writebackStreamID;
        if (id == 0)
            continue;
        for (uint32_t k = 0; k < totalOutputs; ++k)
        {
            if (outputs[k].m_entry == e &&
                m_entries[e].m_modifier->getOutputs()[outputs[k].m_index].m_writebackStreamID == id)
            {
                // Stores positions in the two flat tables, not stream numbers within the modifier.
                // The break allows one pair per input at most, which is why networkInputCount
                // elements are enough.
                writebacks[writebackCount++] = PModifierNetworkWriteback{ni, k};
                break;
            }
        }
    }

    uint32_t parameterCount = 0;
    for (uint32_t e = 0; e < m_entryCount; ++e)
    {
        const PModifier* modifier = m_entries[e].m_modifier;
        for (uint32_t p = 0; p < modifier->getShaderParameterCount(); ++p)
        {
            const PShaderParameterDefinition* definition = &modifier->getShaderParameters()[p];
            bool known = false;
            // Compares against the parameters kept so far, so the first of several equal
            // definitions stays and the order follows the entries. The table points into the
            // modifiers' own definitions and copies nothing.
            for (uint32_t q = 0; q < parameterCount && !known; ++q)
                known = sameParameter(*parameters[q], *definition);
            if (!known)
                parameters[parameterCount++] = definition;
        }
    }

    // Must come before the assignments below; after them it would free the new tables.
    freeDerived();
    m_totalInputCount = totalInputs;
    m_networkInputs = networkInputs;
    m_networkInputCount = networkInputCount;
    m_outputs = outputs;
    m_outputCount = totalOutputs;
    m_outputElementSizeTotal = outputSizeTotal;
    m_writebacks = writebacks;
    m_writebackCount = writebackCount;
    m_stateSizeTotal = stateTotal;
    m_scratchSizeTotal = scratchTotal;
    m_firstPacketEntry = firstPacket;
    m_packetEntryCount = packetCount;
    m_packetInputCount = packetInputs;
    m_packetOutputCount = packetOutputs;
    m_packetIndexOutput = packetIndexOutput;
    m_chainSources = chainSources;
    m_chainSourceCount = chainCount;
    m_shaderParameters = parameters;
    m_shaderParameterCount = parameterCount;
    m_prepared = true;
    return PE_RESULT_NO_ERROR;
}

// Reads one entry with the parser standing on its element, and leaves the parser on whatever
// follows, ready for the next call. The modifier is looked up by name, so it has to be registered
// before the file is loaded. Each of its inputs needs one connection element, in input order.
PResult PModifierNetwork::loadEntry(PParser& parser, uint32_t entry)
{
    const char* name =
        parser.getCurrentElement() == &s_entryElement ? getTextAttribute(parser, s_entryNameIndex) : nullptr;
    if (name == nullptr)
    {
        PError::setLastError("Modifier network %s: entry %u is missing or has no name", nameOf(*this), entry);
        return PE_RESULT_CORRUPT_DATA_SOURCE;
    }
    PModifier* modifier = PNamedSemantic<PModifier>::find(name);
    if (modifier == nullptr)
    {
        PError::setLastError("Modifier network %s: modifier \"%s\" is not registered", nameOf(*this), name);
        return PE_RESULT_CORRUPT_DATA_SOURCE;
    }
    // Comes before the connections are read, because it creates the array they are stored in and
    // setConnection needs the modifier's stream definitions.
    PResult result = setModifier(entry, modifier);
    if (result != PE_RESULT_NO_ERROR)
        return result;
    // Into the entry: onto its first connection.
    if (!parser.nextElement(true))
        return readFailure(parser);
    for (uint32_t input = 0; input < modifier->getInputCount(); ++input)
    {
        int32_t sourceEntry = 0;
        int32_t sourceOutput = 0;
        // The element is checked first, since the attribute indices belong to the connection
        // element.
        if (parser.getCurrentElement() != &s_connectionElement ||
            !readInt(parser, s_connectionModifierIndex, &sourceEntry) ||
            !readInt(parser, s_connectionStreamIndex, &sourceOutput))
        {
            PError::setLastError("Modifier network %s: connection %u of entry %u is missing or incomplete",
                                 nameOf(*this), input, entry);
            return PE_RESULT_CORRUPT_DATA_SOURCE;
        }
        // A refused connection would silently become a network input and
        // change what the network computes: the file is corrupt.
        result = setConnection(entry, input, sourceEntry, sourceOutput);
        if (result != PE_RESULT_NO_ERROR)
        {
            PError::setLastError("Modifier network %s: entry %u input %u cannot take output %d of entry %d (%d)",
                                 nameOf(*this), entry, input, sourceOutput, sourceEntry, int32_t(result));
            return PE_RESULT_CORRUPT_DATA_SOURCE;
        }
        // Leaves the current connection completely before moving on to the next one.
        if (!skipElement(parser) || !parser.nextElement(true))
            return readFailure(parser);
    }
    // Past whatever else the entry holds, then onto what follows it.
    result = skipRestOfElement(parser);
    if (result == PE_RESULT_NO_ERROR && !parser.nextElement(true))
        return readFailure(parser);
    return result;
}

// Reads the attributes, then the base object's data, then the entries in order, and finally
// derives the tables. Entry order matters, because setConnection accepts only sources that have
// already been loaded.
PResult PModifierNetwork::load(PParser& parser)
{
    int32_t count = 0;
    // The count comes from the file, so it is held against the bytes left before it sizes an
    // allocation. The product is formed in 64 bits, where a large count cannot wrap round to a
    // small number.
    if (!readInt(parser, s_modifierCountIndex, &count) || count < 0 ||
        uint64_t(count) * c_minEntryBytes > remainingBytes(parser))
    {
        PError::setLastError("Modifier network %s: modifierCount is missing or too large", nameOf(*this));
        return PE_RESULT_CORRUPT_DATA_SOURCE;
    }
    // Without the attribute the present strategy is kept.
    if (const char* strategy = getTextAttribute(parser, s_streamingStrategyIndex))
        m_streamingStrategy = PModifierNetworkStreamingStrategy(getEnumValue(s_strategyNames, strategy));
    PResult result = setModifierCount(uint32_t(count));
    if (result == PE_RESULT_NO_ERROR)
        result = PObjectSerialization::loadBase(*this, parser);
    for (uint32_t entry = 0; entry < uint32_t(count) && result == PE_RESULT_NO_ERROR; ++entry)
        result = loadEntry(parser, entry);
    if (result == PE_RESULT_NO_ERROR)
        result = skipRestOfElement(parser);
    if (result == PE_RESULT_NO_ERROR)
        result = prepareModifiers();
    return result;
}

// Writes the network's attributes first, then the base data, then one element per entry with its
// connections nested inside. This is the order in which load reads them back.
PResult PModifierNetwork::save(PParser& parser)
{
    // Entries from the first empty one on are what prepare drops: they are
    // not written, so that the file always loads.
    uint32_t count = 0;
    // A modifier without a name also ends the count, because loadEntry finds modifiers by name.
    while (count < m_entryCount && m_entries[count].m_modifier != nullptr &&
           m_entries[count].m_modifier->getName() != nullptr)
        ++count;
    const int32_t storedCount = int32_t(count);
    PResult result = parser.writeAttribute(s_modifierCountIndex, PE_ATTRIBUTE_KIND_INT, &storedCount);
    if (result == PE_RESULT_NO_ERROR)
        result = parser.writeAttribute(s_streamingStrategyIndex, PE_ATTRIBUTE_KIND_STRING,
                                       getEnumName(s_strategyNames, m_streamingStrategy));
    if (result == PE_RESULT_NO_ERROR)
        result = PObjectSerialization::saveBase(*this, parser);
    for (uint32_t e = 0; e < count && result == PE_RESULT_NO_ERROR; ++e)
    {
        const PModifier* modifier = m_entries[e].m_modifier;
        result = parser.beginElement(&s_entryElement);
        if (result == PE_RESULT_NO_ERROR)
            result = parser.writeAttribute(s_entryNameIndex, PE_ATTRIBUTE_KIND_STRING, modifier->getName());
        for (uint32_t i = 0; i < modifier->getInputCount() && result == PE_RESULT_NO_ERROR; ++i)
        {
            // An outside connection is written with source entry -1 and whatever output number it
            // holds; setConnection accepts any number there, and prepareModifiers numbers it
            // afresh after loading.
            const PModifierNetworkConnection& connection = m_entries[e].m_connections[i];
            result = parser.beginElement(&s_connectionElement);
            if (result == PE_RESULT_NO_ERROR)
                result =
                    parser.writeAttribute(s_connectionModifierIndex, PE_ATTRIBUTE_KIND_INT, &connection.m_sourceEntry);
            if (result == PE_RESULT_NO_ERROR)
                result =
                    parser.writeAttribute(s_connectionStreamIndex, PE_ATTRIBUTE_KIND_INT, &connection.m_sourceOutput);
            if (result == PE_RESULT_NO_ERROR)
                result = parser.endEmptyElement();
        }
        // A modifier without inputs has had no child element written, so its entry is closed as an
        // empty element.
        if (result == PE_RESULT_NO_ERROR)
            result = modifier->getInputCount() == 0 ? parser.endEmptyElement() : parser.endElement(&s_entryElement);
    }
    return result;
}

// Gives the clone its own entries and connection arrays, while the modifiers themselves are shared
// by pointer. The derived tables are not copied but built anew, because they must belong to the
// clone.
PResult PModifierNetwork::cloneData(PObject* clone, PLinkHandler* handler)
{
    PResult result = PObject::cloneData(clone, handler);
    if (result != PE_RESULT_NO_ERROR)
        return result;
    // Guards the static_cast below, which would be undefined for an object of another type.
    if (!clone->isTypeOf(&s_element))
        return PE_RESULT_INVALID_ARGUMENT;
    PModifierNetwork* copy = static_cast<PModifierNetwork*>(clone);
    copy->m_streamingStrategy = m_streamingStrategy;
    // Going through 0 drops whatever entries the clone already had.
    result = copy->setModifierCount(0);
    if (result == PE_RESULT_NO_ERROR)
        result = copy->setModifierCount(m_entryCount);
    for (uint32_t e = 0; e < m_entryCount && result == PE_RESULT_NO_ERROR; ++e)
    {
        result = copy->setModifier(e, m_entries[e].m_modifier);
        // The connections are copied as they are, without setConnection, since source and clone
        // have the same modifiers at the same positions. Entries without inputs have no array to
        // copy.
        if (result == PE_RESULT_NO_ERROR && m_entries[e].m_modifier != nullptr &&
            m_entries[e].m_modifier->getInputCount() != 0)
            std::memcpy(copy->m_entries[e].m_connections, m_entries[e].m_connections,
                        sizeof(PModifierNetworkConnection) * size_t(m_entries[e].m_modifier->getInputCount()));
    }
    if (result == PE_RESULT_NO_ERROR)
        result = copy->prepareModifiers();
    return result;
}

bool PModifierNetwork::registerSerialization()
{
    return PObjectSerialization::registerType(&s_element, &loadFunction, &saveFunction);
}

// ---- The engine's own networks ----------------------------------------------

namespace
{
// Describes a chain of one or two modifiers; fillBuiltIn turns it into entries 0 and 1.
struct BuiltInNetwork
{
    const char* m_name;
    uint32_t m_entryCount; // entries past the named modifiers stay empty
    const char* m_first;
    const char* m_second; // fed by output 0 of the first; null for none
};

// Slot order: callers index the table by it.
const BuiltInNetwork s_builtInNetworks[PBuiltInModifierNetworks::c_count] = {
    {"transform", 1, "ScreenTransform", nullptr},
    {"transformLight", 2, "ScreenTransform", nullptr},
    {"transformColorLight", 2, "ScreenTransform", nullptr},
    {"skinTransform", 2, "Skin", "WorldScreenTransform"},
    {"skinTransformLight", 3, "Skin", "WorldScreenTransform"},
    {"skinTransformColorLight", 3, "Skin", "WorldScreenTransform"},
    {"skinTransformLocal", 1, "SkinLocal", nullptr},
    {"skinVertexTransformLocal", 1, "SkinVertexLocal", nullptr},
    {"skinTangentTransformLocal", 1, "SkinLocalTangent", nullptr},
    {"skinTangentTransformLocalComp", 1, "SkinLocalTangentComp", nullptr},
};
// Holds plain pointers to objects created in the internal database. A slot stays null until create
// has finished that network.
PModifierNetwork* s_builtInTable[PBuiltInModifierNetworks::c_count] = {};

// Looks up both modifiers before changing the network, so a missing registration leaves it
// untouched. The modifiers must therefore be registered before PBuiltInModifierNetworks::create
// runs.
PResult fillBuiltIn(PModifierNetwork& network, const BuiltInNetwork& description)
{
    PModifier* first = PNamedSemantic<PModifier>::find(description.m_first);
    PModifier* second =
        description.m_second != nullptr ? PNamedSemantic<PModifier>::find(description.m_second) : nullptr;
    if (first == nullptr || (description.m_second != nullptr && second == nullptr))
    {
        PError::setLastError("Modifier network %s: its modifiers are not registered", description.m_name);
        return PE_RESULT_OBJECT_NOT_FOUND;
    }
    PResult result = network.setModifierCount(description.m_entryCount);
    if (result == PE_RESULT_NO_ERROR)
        result = network.setModifier(0, first);
    if (result == PE_RESULT_NO_ERROR && second != nullptr)
        result = network.setModifier(1, second);
    // Joins output 0 of entry 0 to input 0 of entry 1; for skinTransform, Skin feeds
    // WorldScreenTransform. Further inputs of the second modifier stay network inputs. Differing
    // data types make setConnection fail, and with it the whole build.
    if (result == PE_RESULT_NO_ERROR && second != nullptr)
        result = network.setConnection(1, 0, 0, 0);
    if (result == PE_RESULT_NO_ERROR)
        result = network.prepareModifiers();
    if (result != PE_RESULT_NO_ERROR)
        PError::setLastError("Modifier network %s cannot be built (%d)", description.m_name, int32_t(result));
    return result;
}
} // namespace

// Builds the networks in slot order and stops at the first failure. Slots finished before that
// stay set, and the later ones are null because the table was cleared first.
PResult PBuiltInModifierNetworks::create()
{
    clear();
    // Lives until the function returns, so the database stays locked for writing while the
    // networks are created and filled.
    PDatabaseWriteLock lock(PDatabase::getInternalDatabaseID());
    PDatabase* database = lock.getDatabase();
    if (database == nullptr)
    {
        PError::setLastError("The internal database is not available for the built-in modifier networks");
        return PE_RESULT_UNABLE_TO_ALLOCATE;
    }
    for (uint32_t slot = 0; slot < c_count; ++slot)
    {
        const BuiltInNetwork& description = s_builtInNetworks[slot];
        PResult result = PE_RESULT_NO_ERROR;
        PObject* object = database->createObject(&PModifierNetwork::s_element, description.m_name, &result);
        if (object == nullptr)
        {
            PError::setLastError("Modifier network %s cannot be created (%d)", description.m_name, int32_t(result));
            // Makes sure a null object never returns success, even if createObject left the result
            // at no error.
            return result != PE_RESULT_NO_ERROR ? result : PE_RESULT_OUT_OF_MEMORY;
        }
        result = database->addObject(object);
        if (result == PE_RESULT_NO_ERROR)
            result = fillBuiltIn(*static_cast<PModifierNetwork*>(object), description);
        if (result != PE_RESULT_NO_ERROR)
            return result;
        // Set last, so that get never hands out a network whose preparation failed.
        s_builtInTable[slot] = static_cast<PModifierNetwork*>(object);
    }
    return PE_RESULT_NO_ERROR;
}

// Returns null for a slot out of range as well as for one that create has not filled, so callers
// have to check the result.
PModifierNetwork* PBuiltInModifierNetworks::get(uint32_t slot)
{
    return slot < c_count ? s_builtInTable[slot] : nullptr;
}

// Forgets the pointers without destroying the networks, which were added to the internal database.
void PBuiltInModifierNetworks::clear()
{
    for (PModifierNetwork*& network : s_builtInTable)
        network = nullptr;
}

} // namespace PSSG
