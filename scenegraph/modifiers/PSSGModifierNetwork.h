// PSSGModifierNetwork.h
// A modifier network: an ordered chain of modifiers whose inputs are wired
// to outputs of earlier entries or left open as the network's own inputs.
// A network only describes the computation; a network instance binds it to
// the streams of one mesh and runs it. Every structural change is followed
// by prepareModifiers, which rebuilds the derived tables (network inputs,
// outputs, offsets, writeback pairs, shader parameters) the instances read.
//
// Networks are changed only while their database is locked for writing;
// instances read them while rendering.
#pragma once

#include "common/commoncore/tvExport.h"
#include "scenegraph/core/PSSGObject.h"
#include "scenegraph/modifiers/PSSGModifier.h"
#include "scenegraph/os/PSSGResult.h"

#include <cstdint>

namespace PSSG
{
class PElement;
class PLinkHandler;
class PParser;
class PRenderDataSource;
class PRenderDataType;
class PShaderParameterDefinition;

enum PModifierNetworkStreamingStrategy : int32_t
{
    PMODIFIERNETWORK_REDUCE_LATENCY = 0,
    PMODIFIERNETWORK_LARGE_BATCHES = 1,
};

// Where one modifier input takes its data from: an output of an earlier
// entry, or (source entry -1) a network input, whose index prepare stores
// in the second field.
struct PModifierNetworkConnection
{
    int32_t m_sourceEntry;
    int32_t m_sourceOutput;
};

struct PModifierNetworkEntry
{
    PModifier* m_modifier;
    uint32_t m_stateOffset;   // filled by prepare
    uint32_t m_scratchOffset; // filled by prepare
    // One record per input of the modifier (engine heap, owned); null
    // without a modifier.
    PModifierNetworkConnection* m_connections;
};

// A network input or an output of the network: which entry, which of its
// inputs (outputs), the render type and the element size of the data type.
struct PModifierNetworkStream
{
    const PRenderDataType* m_renderType;
    uint32_t m_entry;
    uint32_t m_index;
    uint32_t m_elementSize;
};

// An output that replaces the data of a network input.
struct PModifierNetworkWriteback
{
    uint32_t m_networkInput;
    uint32_t m_output;
};

class TV_EXPORT PModifierNetwork : public PObject
{
public:
    static constexpr int32_t c_poolGrowth = 20;
    // The fewest bytes an entry element takes in either file form: a count
    // read from a file is checked against the bytes left with it.
    static constexpr uint64_t c_minEntryBytes = 8;

    PModifierNetwork(PDatabase* database, const char* name);
    // Frees the connection tables and every derived table.
    ~PModifierNetwork() override;

    const PElement* getElement() const override;
    bool isTypeOf(const PElement* type) const override;

    // Grows (new entries empty, old ones kept) or shrinks the entry array,
    // freeing the connection tables of removed entries. 13 when the array
    // cannot be grown (nothing changes).
    PResult setModifierCount(uint32_t count);
    // Replaces the modifier of entry; a non-null modifier gets a fresh
    // connection table of (-1, -1) records. 3 for an entry out of range, 13
    // when the table cannot be had (the entry is then empty).
    PResult setModifier(uint32_t entry, PModifier* modifier);
    // Wires input of entry to output sourceOutput of sourceEntry (-1: a
    // network input, sourceOutput then free). 3 for an entry, input, source
    // entry or source output out of range; 17 for an entry or source without
    // modifier; 5 when the data types differ or the source is not earlier.
    PResult setConnection(uint32_t entry, uint32_t input, int32_t sourceEntry, int32_t sourceOutput);
    // Wires the input of entry carrying renderType to the output of
    // sourceEntry carrying it; an untyped output (input) stands in for a
    // missing one. 5 unless sourceEntry is earlier; 3 or 17 as setConnection
    // for entries out of range or empty; 17 when no pair can be found.
    PResult connectByRenderType(uint32_t entry, uint32_t sourceEntry, const PRenderDataType* renderType);

    // Rebuilds the network with count entries (filled from 0) so that it
    // produces every render type of wanted (in order) that no stream of
    // source carries: for each, the first registered modifier producing it
    // that declares no shader parameters and whose inputs all match streams
    // of source by render type and data type is appended, its inputs left
    // as network inputs; then prepares. A shader builds its list from its
    // group's stream definitions. 1 for null arguments, 7 when no
    // registered modifier produces a wanted type, 3 when more modifiers are
    // needed than count, 13 when memory runs out.
    PResult createForStreams(const PRenderDataSource& source, const PRenderDataType* const* wanted,
                             uint32_t wantedCount, uint32_t count);

    // Rebuilds the derived tables. An empty network answers 0 and stays
    // unprepared. Entries from the first empty one on are removed; 17 when
    // none remains. 13 when a table cannot be had: the previous tables stay.
    PResult prepareModifiers();

    // Reads "modifierCount", "streamingStrategy", the object base, then the
    // entries and their connections, and prepares. 6 for a missing or
    // oversized count, a missing element or attribute, an unregistered
    // modifier name and a connection the network refuses.
    PResult load(PParser& parser);
    PResult save(PParser& parser);
    // The object base's copying, then the strategy, entries and connections;
    // the clone is prepared.
    PResult cloneData(PObject* clone, PLinkHandler* handler) override;

    uint32_t getModifierCount() const { return m_entryCount; }
    const PModifierNetworkEntry* getEntry(uint32_t entry) const
    {
        return entry < m_entryCount ? &m_entries[entry] : nullptr;
    }
    PModifier* getModifier(uint32_t entry) const
    {
        return entry < m_entryCount ? m_entries[entry].m_modifier : nullptr;
    }
    // The connection of input of entry; null out of range.
    const PModifierNetworkConnection* getConnection(uint32_t entry, uint32_t input) const;

    PModifierNetworkStreamingStrategy getStreamingStrategy() const { return m_streamingStrategy; }
    void setStreamingStrategy(PModifierNetworkStreamingStrategy strategy) { m_streamingStrategy = strategy; }
    bool isPrepared() const { return m_prepared; }

    // ---- Derived by prepare ----------------------------------------------
    uint32_t getTotalInputCount() const { return m_totalInputCount; }
    uint32_t getNetworkInputCount() const { return m_networkInputCount; }
    const PModifierNetworkStream* getNetworkInputs() const { return m_networkInputs; }
    uint32_t getOutputCount() const { return m_outputCount; }
    const PModifierNetworkStream* getOutputs() const { return m_outputs; }
    uint32_t getOutputElementSizeTotal() const { return m_outputElementSizeTotal; }
    uint32_t getWritebackCount() const { return m_writebackCount; }
    const PModifierNetworkWriteback* getWritebacks() const { return m_writebacks; }
    uint32_t getStateSizeTotal() const { return m_stateSizeTotal; }
    uint32_t getScratchSizeTotal() const { return m_scratchSizeTotal; }
    int32_t getFirstPacketEntry() const { return m_firstPacketEntry; }
    uint32_t getPacketEntryCount() const { return m_packetEntryCount; }
    uint32_t getPacketInputCount() const { return m_packetInputCount; }
    uint32_t getPacketOutputCount() const { return m_packetOutputCount; }
    const PModifierStreamDefinition* getPacketIndexOutput() const { return m_packetIndexOutput; }
    // The network input that feeds input 0 of entry through the chain of
    // first inputs, for entries before the first packet entry; -1 otherwise.
    int32_t getChainSource(uint32_t entry) const;
    uint32_t getShaderParameterCount() const { return m_shaderParameterCount; }
    const PShaderParameterDefinition* getShaderParameter(uint32_t index) const
    {
        return index < m_shaderParameterCount ? m_shaderParameters[index] : nullptr;
    }

    // Hands the load and save of "MODIFIERNETWORK" to the database reader
    // and writer. False when the table is full.
    static bool registerSerialization();

    // Element "MODIFIERNETWORK" (parent "XXX"): "modifierCount",
    // "streamingStrategy".
    static PElement s_element;
    static int32_t s_modifierCountIndex;
    static int32_t s_streamingStrategyIndex;
    // "MODIFIERNETWORKENTRY": "name".
    static PElement s_entryElement;
    static int32_t s_entryNameIndex;
    // "MODIFIERNETWORKCONNECTION": "modifier", "stream".
    static PElement s_connectionElement;
    static int32_t s_connectionModifierIndex;
    static int32_t s_connectionStreamIndex;

private:
    void freeDerived();
    PResult loadEntry(PParser& parser, uint32_t entry);

    PModifierNetworkEntry* m_entries = nullptr; // engine heap, owned
    uint32_t m_entryCount = 0;
    uint32_t m_totalInputCount = 0;
    PModifierNetworkStream* m_networkInputs = nullptr;
    uint32_t m_networkInputCount = 0;
    PModifierNetworkStream* m_outputs = nullptr;
    uint32_t m_outputCount = 0;
    uint32_t m_outputElementSizeTotal = 0;
    PModifierNetworkWriteback* m_writebacks = nullptr;
    uint32_t m_writebackCount = 0;
    uint32_t m_stateSizeTotal = 0;
    uint32_t m_scratchSizeTotal = 0;
    PModifierNetworkStreamingStrategy m_streamingStrategy = PMODIFIERNETWORK_REDUCE_LATENCY;
    bool m_prepared = false;
    int32_t m_firstPacketEntry = -1;
    uint32_t m_packetEntryCount = 0;
    uint32_t m_packetInputCount = 0;
    uint32_t m_packetOutputCount = 0;
    const PModifierStreamDefinition* m_packetIndexOutput = nullptr;
    int32_t* m_chainSources = nullptr; // one per entry before the first packet entry
    uint32_t m_chainSourceCount = 0;
    const PShaderParameterDefinition** m_shaderParameters = nullptr;
    uint32_t m_shaderParameterCount = 0;
};

// ---- The engine's own networks ----------------------------------------------
namespace PBuiltInModifierNetworks
{
// Slots of the table: "transform", "transformLight", "transformColorLight",
// "skinTransform", "skinTransformLight", "skinTransformColorLight",
// "skinTransformLocal", "skinVertexTransformLocal",
// "skinTangentTransformLocal", "skinTangentTransformLocalComp".
constexpr uint32_t c_count = 10;

// Creates the networks in the internal database under its write lock,
// after clearing the table, stopping at the first failure (recorded as the
// last error): 14 when the database cannot be locked, 19 when a modifier
// they name is not registered, the database's or the network's result
// otherwise. The built-in modifiers must be registered first.
TV_EXPORT PResult create();
// The network of slot; null past the table or when not created.
TV_EXPORT PModifierNetwork* get(uint32_t slot);
// Forgets the table (the networks go with the internal database).
TV_EXPORT void clear();
} // namespace PBuiltInModifierNetworks

} // namespace PSSG
