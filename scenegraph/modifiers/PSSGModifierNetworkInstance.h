// PSSGModifierNetworkInstance.h
// A modifier network instance is a render stream instance whose streams are
// computed: every time it is drawn it runs a modifier network over the
// streams of its render data sources and feeds the shader with the results.
// It owns what holds those results (dynamic streams backed by one dynamic
// data block, writeback streams that point into the source data and, for
// networks with packet modifiers, a dynamic index source), the values of the
// network's shader parameters, the per-instance modifier state and the
// compiled processing data.
//
// Binding decides which source streams feed the network's inputs and which
// network outputs feed the shader; compiling precomputes everything a run
// needs; a run builds a processing plan in a work block and executes it,
// in batches that fit a fixed scratch budget, inline on the drawing thread
// or as a job on the scene graph's striped worker pool.
//
// Binding, compile, prepare, start and finish run on the drawing thread. A
// queued run touches only its plan, its scratch, the source data and the
// destinations; nothing may touch those until finishProcessing returns. The
// work-memory pool and the job list belong to the drawing thread.
#pragma once

#include "common/commoncore/tvBufferedVector.h"
#include "common/commoncore/tvExport.h"
#include "scenegraph/modifiers/PSSGModifier.h"
#include "scenegraph/os/PSSGResult.h"
#include "scenegraph/renderdata/PSSGRenderStream.h"
#include "scenegraph/shading/PSSGRenderInstance.h"
#include "scenegraph/shading/PSSGShaderParameter.h"

#include <cstddef>
#include <cstdint>

namespace PSSG
{
class PDataBlock;
class PDynamicIndexSource;
class PGenerationAllocator;
class PLinkHandler;
class PCamera;
class PModifierNetwork;
class PParser;

// The render stream class of a network instance's outputs: which output
// record of the network it carries.
class TV_EXPORT PDynamicStream : public PRenderStream
{
public:
    PDynamicStream(PDatabase* database, const char* name);
    ~PDynamicStream() override;

    const PElement* getElement() const override;
    bool isTypeOf(const PElement* type) const override;

    uint32_t getId() const { return m_id; }
    void setId(uint32_t id) { m_id = id; }

    // "DYNAMICSTREAM" (parent "RENDERSTREAM"), no attributes of its own.
    static PElement s_element;

private:
    uint32_t m_id = 0;
};

// What compiling found; saved with the instance so that a loaded instance
// need not compile again (every loaded value is checked before use).
struct PModifierNetworkCompileResults
{
    uint32_t m_packetCount = 0;
    uint32_t m_maxElementCount = 0;
    uint32_t m_indexCount = 0;
    uint32_t m_maxPacketOutputSize = 0;
    uint32_t m_maxPacketIndexOutputSize = 0;
    uint32_t m_maxTemporaryBufferSize = 0;
    uint32_t m_totalInputPacketSize = 0;
    uint32_t m_packetSizeCount = 0;
    uint32_t m_packetModifierInputCount = 0;
    // Bytes of the dynamic block.
    uint32_t m_memorySizeForProcess = 0;
    // The index count raised to a multiple of 8 and negated for 16-bit
    // indices, raised to a multiple of 4 for 32-bit ones.
    int32_t m_indexCountForProcess = 0;
};

// One distinct (source, stream) pair among the network input bindings.
struct PModifierNetworkUniqueInput
{
    int32_t m_source = -1;
    int32_t m_stream = -1;
    uint32_t m_elementSize = 0;
    PRenderStream* m_renderStream = nullptr; // a link
};

// One distinct (source, packet list) pair read by the unique inputs of a
// packet network.
struct PModifierNetworkPacketRecord
{
    uint32_t m_source = 0;
    uint32_t m_list = 0;
};

class TV_EXPORT PModifierNetworkInstance : public PRenderStreamInstance
{
public:
    // Bytes of scratch a plan may use; the workers' scratch buffers and the
    // callers' inline scratch must hold at least this much.
    static constexpr uint32_t c_scratchBudget = 245712;
    // Where the constant blocks start inside the scratch area.
    static constexpr uint32_t c_constantsOffset = 18944;
    // Batches are multiples of this and never smaller; a run whose batch of
    // this many elements does not fit the budget is refused.
    static constexpr uint32_t c_batchGranule = 8;
    // The binding's taken marks: at most this many output records.
    static constexpr uint32_t c_maxOutputRecords = 32;
    // A plan records the entry count in 8 bits.
    static constexpr uint32_t c_maxEntries = 255;
    // Work blocks come in multiples of this, aligned to it.
    static constexpr uint32_t c_workAlignment = 128;
    // Bytes added to the pool when no free block fits.
    static constexpr uint32_t c_workChunkSize = 32768;
    // Chunk table capacity after initialisation (doubled when full).
    static constexpr uint32_t c_workChunkTableCapacity = 10;
    // The pool-run job: the pool's job header, the work block, the caller's
    // argument and the flag the run sets when it is done.
    static constexpr uint32_t c_jobSize = 48;
    static constexpr int32_t c_jobGrowth = 128;
    static constexpr const char* c_jobTypeName = "MNIThreadPoolJobs";
    static constexpr int32_t c_poolGrowth = 20;
    // Plan records: the header and one record per network entry.
    static constexpr uint32_t c_planHeaderSize = 56;
    static constexpr uint32_t c_planEntrySize = 72;
    // Most streams on either side of one modifier that a run passes.
    static constexpr uint32_t c_maxModifierStreams = 32;

    PModifierNetworkInstance(PDatabase* database, const char* name);
    // Waits for a pending run, gives the work block back, destroys the
    // "_RIS" index source, the dynamic block and the instance's streams.
    ~PModifierNetworkInstance() override;

    const PElement* getElement() const override;
    bool isTypeOf(const PElement* type) const override;
    // Also drops the network link and every unique-input link.
    void removeAllUserData() override;

    // ---- Network -------------------------------------------------------------
    PModifierNetwork* getNetwork() const { return m_network; }
    // Prepares an unprepared network, links it, sizes the per-entry records,
    // the bindings (kept, or all unbound with replaceBindings; new ones
    // unbound), the parameter block and the unique-input table, rebuilds the
    // writeback streams and the "_RIS" index source and allocates the zeroed
    // state block; with a shader, invalidates and binds again. 13 out of
    // memory, 17 for a network that prepares empty, 5 for an ownership
    // cycle, 6 for a writeback binding to a missing stream.
    virtual PResult setNetwork(PModifierNetwork* network, bool replaceBindings);

    // ---- Dynamic and writeback streams ---------------------------------------
    // Clears the stream slots holding dynamic streams, then resizes the
    // dynamic stream set (creating the dynamic block on first growth).
    PResult setDynamicStreamCount(uint32_t count);
    uint32_t getDynamicStreamCount() const { return m_dynamicStreams.size(); }
    PDynamicStream* getDynamicStream(uint32_t index) const
    {
        return index < m_dynamicStreams.size() ? m_dynamicStreams[index] : nullptr;
    }
    // 3 out of range, 21 when the slot is empty.
    PResult setDynamicStreamId(uint32_t index, uint32_t id);
    PDataBlock* getDynamicBlock() const { return m_dynamicBlock; }
    uint32_t getWritebackStreamCount() const { return m_writebackStreams.size(); }
    PDynamicStream* getWritebackStream(uint32_t index) const
    {
        return index < m_writebackStreams.size() ? m_writebackStreams[index] : nullptr;
    }

    // ---- Counts and bindings -------------------------------------------------
    uint32_t getModifierCount() const { return m_modifierCount; }
    uint32_t getModifierInputCount() const { return m_bindings.size(); }
    uint32_t getPacketModifierCount() const { return m_packetModifierCount; }
    // Resize the per-entry parameter records / the bindings and their
    // unique-input table. 13 out of memory.
    PResult setModifierCount(uint32_t count);
    PResult setModifierInputCount(uint32_t count);
    // (-1, -1) past the end or while unbound.
    PRenderStreamInput getNetworkInputBinding(uint32_t input) const
    {
        return input < m_bindings.size() ? m_bindings[input] : PRenderStreamInput{};
    }
    // 3 out of range. Compiled data stays until the streams are invalidated.
    PResult setNetworkInputBinding(uint32_t input, int32_t source, int32_t stream);
    PShaderParameterBlock& getParameterBlock() { return m_parameters; }
    const PShaderParameterBlock& getParameterBlock() const { return m_parameters; }
    // The per-instance modifier state (16-byte aligned, zeroed when the
    // network is set); null for a network without state.
    void* getStateBlock() const { return m_state; }

    // ---- Binding and compile -------------------------------------------------
    // With bind: maps the shader's inputs to network outputs and source
    // streams, makes the dynamic streams and binds the network inputs
    // (7 when a shader input or a network input finds nothing, 5 for a
    // network of more than 32 output records). Without bind the loaded map
    // stays and only the dynamic streams are made. 21 without a network.
    PResult bindToShader(bool bind);
    // Binds every network input to a source stream of its render type and
    // data type. 21 without a network, 7 when an input finds no stream.
    PResult bindNetworkInputs();
    // Precomputes the runs (nothing when compiled already). 21 for counts
    // that do not match the network or missing packet tables, 7 for an
    // unbound network input, 6 for source data that does not match the
    // bindings or loaded results, 17 for a layout beyond the loaded memory
    // size, 13 out of memory.
    PResult compile();
    bool isCompiled() const { return m_compiled; }
    const PModifierNetworkCompileResults& getCompileResults() const { return m_compileResults; }
    uint32_t getWorkBlockSize() const { return m_workBlockSize; }
    uint32_t getUniqueInputCount() const { return m_uniqueInputs.size(); }
    const PModifierNetworkUniqueInput* getUniqueInput(uint32_t index) const
    {
        return index < m_uniqueInputs.size() ? &m_uniqueInputs[index] : nullptr;
    }
    // The unique input of network input; UINT32_MAX past the end.
    uint32_t getUniqueInputOf(uint32_t input) const
    {
        return input < m_uniqueOfInput.size() ? m_uniqueOfInput[input] : UINT32_MAX;
    }
    uint32_t getPacketRecordCount() const { return m_packetRecords.size(); }
    const PModifierNetworkPacketRecord* getPacketRecord(uint32_t index) const
    {
        return index < m_packetRecords.size() ? &m_packetRecords[index] : nullptr;
    }
    PDynamicIndexSource* getDynamicIndexSource() const { return m_indexSource; }

    // ---- Render instance operations ------------------------------------------
    // Links the shader, invalidates, binds the network to the shader's
    // inputs, then settles (compiles).
    PResult setShader(PShaderInstance* shader) override;
    // Compiles.
    PResult settleStreams() override;
    // Drops the compile results and the unique-input links.
    void invalidateStreams() override;
    // Packet networks: the "_RIS" index source (or the first packet
    // modifier's primitive) with the last result's count.
    bool getDrawInfo(PRenderIndexSource** indexSource, uint32_t* primitive, uint32_t* count) const override;

    // ---- Processing ----------------------------------------------------------
    // Calls every entry's parameter function with (this, view, allocator)
    // and keeps the blocks. False when not compiled or without a network.
    bool prepareParameters(const PModifierView* view, PGenerationAllocator* allocator);
    // Builds the plan; with a frame context hands it to the processing hook
    // (inline on scratch, which must hold c_scratchBudget bytes or be null
    // for a temporary one, or as a pool job). *isPacket tells which hook.
    // True when there is nothing to compute; false when not compiled, the
    // network is empty, a pending run is not finished, or no work block,
    // source data or scratch room is available.
    bool startProcessing(void* scratch, const void* frameContext, bool* isPacket);
    // Points the dynamic block's data at vertexMemory (vertexBytes, not
    // owned) and, for packet networks, the "_RIS" source at indexMemory,
    // then starts processing. False when the memory is smaller than the
    // compiled sizes or the start fails.
    bool processInto(void* scratch, void* vertexMemory, uint32_t vertexBytes, void* indexMemory, uint32_t indexBytes,
                     const void* frameContext);
    // Waits for the pending job; with a result, keeps its counts, gives the
    // work block back and updates the "_RIS" source. True when a result was
    // produced.
    bool finishProcessing(void* poolArgument = nullptr);
    // True while a run handed to the worker pool has not finished running
    // (it does not wait): a caller that must not block polls it before
    // finishProcessing.
    bool isProcessingPending() const;
    // Counts of the last run that produced a result.
    uint32_t getLastElementCount() const { return m_lastElementCount; }
    uint32_t getLastIndexCount() const { return m_lastIndexCount; }
    // Elements per batch of the last vertex run started.
    uint32_t getLastBatchSize() const { return m_lastBatchSize; }
    // Runs a plan built by startProcessing on scratch (scratchSize bytes;
    // less than c_scratchBudget, or null, runs on a temporary area). The
    // processing hooks and the pool jobs call it.
    static void s_runPlan(void* workBlock, void* scratch, uint32_t scratchSize);

    // ---- Geometry into a shared per-frame buffer -----------------------------
    // The renderer's dynamic-geometry tasks reserve an instance's space in a
    // buffer shared by many instances, build its plan there on one thread,
    // run it on a worker and take the result over on the drawing thread.
    // Bytes the dynamic streams take at the maximum element count (each
    // stream rounded up to 128 bytes), as compiled or loaded.
    virtual uint32_t getGeometryVertexBytes() const { return m_compileResults.m_memorySizeForProcess; }
    // Positive: that many 32-bit indices; negative: minus the 16-bit count.
    virtual int32_t getGeometryIndexCount() const { return m_compileResults.m_indexCountForProcess; }
    virtual uint32_t getMaxElementCount() const { return m_compileResults.m_maxElementCount; }
    // The elements expected this frame; kinds that know fewer (live
    // particles) answer less. The maximum here.
    virtual uint32_t getCurrentElementCount() const { return m_compileResults.m_maxElementCount; }
    bool isStreamsPrepared() const { return m_compiled; }
    // Settles the streams: 0, or the compile's code.
    virtual PResult prepareStreams() { return settleStreams(); }
    // The network's per-frame parameters for camera. False when the streams
    // are not prepared.
    virtual bool evaluateInputs(const PCamera& camera, PGenerationAllocator* allocator);
    // Builds this frame's plan writing into the windows given (not run:
    // getPreparedJob hands it to a runner); *staged tells whether it is a
    // packet plan. False when the windows are smaller than the instance's
    // sizes or the plan cannot be built (nothing is left pending). True with
    // no job when there is nothing to compute.
    virtual bool generateGeometry(void* vertexMemory, uint32_t vertexBytes, void* indexMemory, uint32_t indexBytes,
                                  bool* staged, void* generationContext);
    // The plan generateGeometry built, or null.
    virtual void* getPreparedJob() const { return m_pendingJob == nullptr ? m_workBlock : nullptr; }
    // Runs job (from getPreparedJob) on scratch; both plan kinds go through
    // s_runPlan, which reads the kind from the plan.
    virtual void runJob(void* job, void* scratch, uint32_t scratchSize, bool staged);
    // Takes over the counts the job produced (finishProcessing); true when a
    // job was completed.
    virtual bool completeGeometry(void* completionContext);

    // ---- Files and copies ----------------------------------------------------
    PResult load(PParser& parser);
    PResult save(PParser& parser);
    PResult cloneData(PObject* clone, PLinkHandler* handler) override;
    // Checks the loaded bindings and compile data against the resolved
    // links and re-links the unique inputs.
    PResult fixup() override;

    // ---- Process-wide machinery ----------------------------------------------
    // The work-memory pool: an empty chunk table for 10 chunks (13 when it
    // cannot be had), and the modifier hooks below / frees every chunk and
    // the table. The scene graph's start and stop call them.
    static PResult s_initialiseWorkMemory();
    static void s_terminateWorkMemory();
    // n bytes (raised to a multiple of 128, 128-byte aligned) from the pool;
    // null for 0, more than one chunk, or without memory.
    static void* s_allocateWorkMemory(uint32_t size);
    // Gives a block back (merged with the blocks it touches).
    static void s_freeWorkMemory(void* block, uint32_t size);
    // Free blocks of the pool (a walk, for reports and tests).
    static uint32_t s_getFreeWorkBlockCount();
    static uint32_t s_getWorkChunkCount();
    // Routes runs to the striped pool when it has workers (0 otherwise, runs
    // stay inline); 13 when the job list cannot be made. / Stops the pool's
    // workers (runs in flight finish), frees the job list and routes runs
    // back inline.
    static PResult s_initialiseJobs();
    static void s_terminateJobs();
    static bool s_jobsActive();
    // Lets the built-in modifiers reach the node an instance draws and the
    // morph modifiers its weights.
    static void s_installModifierHooks();

    // Hands load and save to the database reader and writer.
    static bool registerSerialization();

    // "MODIFIERNETWORKINSTANCE" and its children.
    static PElement s_element;
    static PElement s_modifierInputElement;
    static PElement s_dynamicStreamElement;
    static PElement s_compileElement;
    static PElement s_uniqueInputElement;
    static PElement s_uniqueModifierInputElement;
    static PElement s_dynamicStreamTypeElement;
    static PElement s_packetSizeIdsElement;
    static PElement s_packetSizeSourcesElement;
    static PElement s_packetElement;
    static PElement s_inputElementSizesElement;
    static PElement s_inputRealignFlagsElement;

protected:
    // Marks the instance uncompiled and drops the unique-input links.
    void dropCompileResults();
    // load without moving past the children that follow the instance's
    // own: derived kinds read theirs after it.
    PResult loadInstance(PParser& parser);

private:
    PResult rebuildWritebackStreams();
    PResult updateIndexSource();
    PResult resizeStreamSet(CommonCore::tvBufferedVector<PDynamicStream*, 1>& set, uint32_t count, bool withBlock);
    // A new transient object of type owned by this instance.
    PResult createOwned(const PElement& type, const char* baseName, PObject** object);
    void destroyOwned(PObject* object);
    PShaderParameterValue* ownParameter(uint32_t index);
    // One value per parameter definition of the network, typed from it and
    // holding its default.
    PResult resetParameters();
    // The writeback streams, the "_RIS" source and the state block the
    // network asks for.
    PResult adoptNetworkTables();
    // 0 when the unique inputs a file kept agree with the compiled ones.
    PResult checkLoadedCompile() const;
    PResult compileFail(PResult result, const char* what);
    PResult compileUniqueInputs();
    PResult compileVertexCount();
    PResult compilePackets();
    PResult layOutDynamicBlock();
    // The work block a plan needs: the size the layout formula gives, or
    // more when this instance's records need more.
    uint32_t computeWorkBlockSize() const;
    bool feedsDestination(uint32_t output) const;
    static uint32_t usableElements(const PRenderStream* stream);
    bool sourceOffers(const PRenderDataType* renderType, uint32_t dataType) const;
    PResult loadChildren(PParser& parser);
    PResult loadCompile(PParser& parser);
    PResult saveCompile(PParser& parser);
    void releaseUniqueInputLinks();
    // The render type output carries: resolved through the connections, or
    // given to the untyped chain it starts from, or that of the bound
    // stream it passes through.
    const PRenderDataType* outputRenderType(uint32_t output) const;
    bool startFail(const char* what);
    // Gives the work block back to the pool it came from.
    void releaseWorkBlock();

    // The links and owned objects.
    PShaderParameterBlock m_parameters;
    PModifierNetwork* m_network = nullptr;
    CommonCore::tvBufferedVector<PRenderStreamInput, 4> m_bindings;
    uint32_t m_modifierCount = 0;
    uint32_t m_packetModifierCount = 0;
    CommonCore::tvBufferedVector<PDynamicStream*, 1> m_dynamicStreams;
    PDataBlock* m_dynamicBlock = nullptr;
    CommonCore::tvBufferedVector<PDynamicStream*, 1> m_writebackStreams;
    uint32_t m_workBlockSize = 0;
    CommonCore::tvBufferedVector<PModifierNetworkUniqueInput, 4> m_uniqueInputs;
    CommonCore::tvBufferedVector<uint32_t, 4> m_uniqueOfInput;
    // Render types given to untyped network inputs by the binding.
    CommonCore::tvBufferedVector<const PRenderDataType*, 4> m_inputRenderTypes;
    uint32_t m_uniqueElementSizeTotal = 0;
    uint32_t m_externalOutputCount = 0;
    uint32_t m_internalOutputCount = 0;
    struct PEntryParameters
    {
        const void* m_block = nullptr;
        uint32_t m_size = 0;
    };
    CommonCore::tvBufferedVector<PEntryParameters, 4> m_entryParameters;
    PModifierNetworkCompileResults m_compileResults;
    bool m_compileLoaded = false; // a file kept results: the compile checks them
    PModifierNetworkCompileResults m_loadedResults;
    CommonCore::tvBufferedVector<PModifierNetworkUniqueInput, 4> m_loadedUniqueInputs;
    CommonCore::tvBufferedVector<uint32_t, 4> m_loadedUniqueOfInput;
    CommonCore::tvBufferedVector<uint32_t, 4> m_packetSizeIds;
    CommonCore::tvBufferedVector<uint32_t, 4> m_packetSizeSources;
    CommonCore::tvBufferedVector<uint32_t, 4> m_inputElementSizes;
    CommonCore::tvBufferedVector<uint32_t, 4> m_inputRealignFlags;
    CommonCore::tvBufferedVector<PModifierNetworkPacketRecord, 2> m_packetRecords;
    CommonCore::tvBufferedVector<const PRenderDataType*, 1> m_dynamicStreamTypes; // loaded
    PDynamicIndexSource* m_indexSource = nullptr;
    uint32_t m_lastElementCount = 0;
    uint32_t m_lastIndexCount = 0;
    void* m_workBlock = nullptr;
    uint32_t m_heldWorkBlockSize = 0;
    uint32_t m_workEpoch = 0; // the work-memory pool the block came from
    void* m_pendingJob = nullptr;
    uint32_t m_pendingEpoch = 0; // the job system the pending job was queued on
    uint32_t m_lastBatchSize = 0;
    // Set by processInto for the start it makes: where the dynamic streams
    // and the indices go instead of the instance's own memory.
    void* m_externalVertexMemory = nullptr;
    void* m_externalIndexMemory = nullptr;
    // The indices of a packet network when no memory is given (engine heap).
    void* m_ownIndexMemory = nullptr;
    void* m_state = nullptr; // engine heap, 16-byte aligned, owned
    uint32_t m_stateSize = 0;
    bool m_compiled = false;
};

class TV_EXPORT PModifierNetworkMultiInstance : public PModifierNetworkInstance
{
public:
    PModifierNetworkMultiInstance(PDatabase* database, const char* name);
    ~PModifierNetworkMultiInstance() override;

    const PElement* getElement() const override;
    bool isTypeOf(const PElement* type) const override;

    // 5 for a network with packet modifiers (the old network stays).
    PResult setNetwork(PModifierNetwork* network, bool replaceBindings) override;
    // 5 for a source with packets; else the stream instance's setSource.
    PResult setSource(uint32_t index, PRenderDataSource* source, PLinkHandler* handler);
    uint32_t getInstanceCount() const override { return m_instanceCount; }
    void setInstanceCount(uint32_t count) { m_instanceCount = count; }

    // "instanceCount" first, then the instance's content.
    PResult load(PParser& parser);
    PResult save(PParser& parser);
    PResult cloneData(PObject* clone, PLinkHandler* handler) override;

    // "MODIFIERNETWORKMULTIINSTANCE": instanceCount.
    static PElement s_element;

private:
    uint32_t m_instanceCount = 0;
};

} // namespace PSSG
