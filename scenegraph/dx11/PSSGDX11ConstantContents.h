// PSSGDX11ConstantContents.h
// What the engine writes into each kind of constant buffer before a draw:
// the engine block (view matrices and the engine-constants record), a
// shader instance's constant parameters, the per-object values a shader
// asks for by parameter kind (matrices, skinning palettes, debug colours,
// split levels ...) for one object or for many instances one block after
// another, and the operations of a draw that fill a buffer and bind it to the
// stages that read it.
//
// Layouts come from stored shader data: every slot is checked against the
// buffer it is written into and against the value it is copied from, and a
// slot that does not fit is refused (reported) instead of written. Each
// fill holds the buffer's spin lock while it writes; a draw context is used
// by the one thread recording its command list.
#pragma once

#include "common/commoncore/tvExport.h"
#include "scenegraph/render/PSSGEngineConstants.h"

#include <cstdint>

namespace PSSG
{
class PConstantBuffer;
class PDX11CommandList;
class PDX11ConstantBuffer;
class PDX11ConstantBufferPool;
class PDX11PassProgram;
class PShaderConstantBufferDefinition;
class PShaderGroupData;
class PShaderGroupPass;
class PShaderInstance;
class PShaderParameterBlock;
class PShaderPass;

// What appending to an instance batch gave.
enum PInstanceBatchStatus : uint32_t
{
    PINSTANCE_BATCH_APPENDED = 0,    // every entry of the instance is in the batch
    PINSTANCE_BATCH_FULL = 1,        // the batch is full; entries remain
    PINSTANCE_BATCH_UNAVAILABLE = 2, // the pass draws no instances this way
};

// The per-instance blocks collected for one instanced draw, in the list's
// instancing buffer: the layout of the current pass and the bytes written.
struct PInstanceBatch
{
    const PShaderConstantBufferDefinition* m_layout = nullptr;
    uint32_t m_bytesUsed = 0;
};

// What one draw on a command list is made with: the buffers of the list,
// the view, the pass being drawn and the renderer's per-node state.
struct TV_EXPORT PDrawContext
{
    // The list's engine and dynamic-parameter buffers.
    explicit PDrawContext(PDX11CommandList* list = nullptr);

    PDX11CommandList* m_list;
    PDX11ConstantBuffer* m_engineConstants;        // kind 0; null: none
    PDX11ConstantBufferPool* m_dynamicConstants;   // kind 3; null: none
    const PViewRecord* m_view = nullptr;           // null: no view
    const PNodeRenderState* m_nodeState = nullptr; // null: the defaults
    // The pass being drawn (its instancing capabilities decide instancing).
    const PShaderGroupPass* m_pass = nullptr;
    // The sub-view drawn (kinds "matrix_mvp", "shadow_split_index" ...).
    uint32_t m_shadowSplitIndex = 0;
    // Samplers come from the shadow pass's set.
    bool m_inShadowPass = false;
    // Set when a bound resource may change under the draw (a render target
    // or unordered-access object): rebindDynamicResources binds again.
    bool m_rebindResources = false;

    const PNodeRenderState& getNodeState() const
    {
        return m_nodeState != nullptr ? *m_nodeState : PNodeRenderState::getDefault();
    }

    // ---- Drawing instances one pass at a time ----------------------------------
    // The render key that selects passes.
    uint64_t m_renderFlags = 0;
    // The pass list (the shader group's device data) passes are made
    // current from; null when none.
    const PShaderGroupData* m_passList = nullptr;
    // The pass made current (m_pass is its group pass).
    uint32_t m_passIndex = 0;
    // The shader instance bound for the current pass, or null.
    const PShaderInstance* m_shaderInstance = nullptr;
    // The entry of a multi instance the per-object constants are written for.
    uint32_t m_instanceIndex = 0;
    // Squared camera distance of what is drawn, scaled to its node's size.
    float m_lodDistanceSquared = 0.0f;
    PInstanceBatch m_instanceBatch;

    // Makes passList current (null: none); the current pass ends.
    void setPassList(const PShaderGroupData* passList);
    // Binds pass index of the pass list (shaders and render state) and makes
    // it the context's pass. False without a pass list, or when the pass has
    // no device program yet.
    bool selectPass(uint32_t index);
    // The pass is no longer current.
    void endPass();
    // The shader instance's material constants and resources for the
    // current pass. False without a pass, or when a fill or bind is refused.
    bool bindShaderInstance(const PShaderInstance& instance);
    void unbindShaderInstance() { m_shaderInstance = nullptr; }
    // The instance's input layout of the current pass and its vertex
    // buffers. False without a pass, while the instance's device data is
    // missing or dirty, or when a stream has no uploaded buffer.
    bool bindInstanceStreams(const PRenderInstance& instance);
    // The vertex buffers stay in the state cache until replaced: nothing to
    // undo.
    void unbindInstanceStreams() {}
    // The per-draw constants (object and dynamic buffers) of the current
    // pass for instance and m_instanceIndex. False without a pass or when a
    // fill is refused.
    bool prepareDraw(const PRenderInstance& instance);
    // Writes instance's entries from *progress on into the batch, after the
    // pending ones already there (pending blocks of the current pass's
    // instancing layout); *progress advances past each entry written.
    PInstanceBatchStatus appendToInstanceBatch(const PRenderInstance& instance, uint32_t pending, uint32_t* progress);
    // Uploads the batch's blocks and binds the instancing buffer to the
    // stages its layout names. False without blocks or when the upload is
    // refused.
    bool uploadInstanceBatch();
    void rewindInstanceBatch() { m_instanceBatch = PInstanceBatch(); }
    // Every parameter of block is uploaded again at its next use.
    static void markParametersDirty(PShaderParameterBlock& block);
};

// Sizes of what the fills write.
constexpr uint32_t c_engineConstantRegisters = 101; // 1616 bytes
constexpr uint32_t c_paletteJointCount = 256;
constexpr uint32_t c_paletteEntryBytes = 48; // three float4 rows of a transposed 4 x 3 matrix

// "CbEngine", "CbMaterial", "CbObject", "CbDynamicParameters",
// "CbInstancing"; "unknown" for any other kind.
TV_EXPORT const char* getConstantBufferKindName(uint32_t kind);
// The kind a pass's constant-buffer definition is filled as: instancing
// data (a structured buffer) whatever its stored kind, else its slot.
TV_EXPORT uint32_t getConstantBufferKind(const PShaderConstantBufferDefinition& layout);

// The submesh debug colour of material index m (m mod 12), and the level
// colour of level k (k above 4 counts as 4): four floats into out.
TV_EXPORT void getSubmeshDebugColour(int32_t materialIndex, float out[4]);
TV_EXPORT void getLevelColour(int32_t level, float out[4]);

// ---- Fills ---------------------------------------------------------------------

// Fills a kind-0 buffer when one of its flags is set: view matrices (or
// identities without a view) and the current engine-constants record. True
// when nothing was to do or the fill succeeded; false when the buffer is
// smaller than the engine block or cannot be mapped.
TV_EXPORT bool fillEngineConstants(PDX11ConstantBuffer* buffer, PDX11CommandList& list, const PViewRecord* view);

// Writes the "constant" parameters of layout from the instance's values
// (parameterTable maps each layout parameter to the instance's index, -1
// for none), the parameter's default value, or zeros. False when the map
// fails or a slot does not fit the buffer or the 64-byte value (reported;
// the buffer is still unmapped).
TV_EXPORT bool fillMaterialConstants(PDX11ConstantBuffer* buffer, PDX11CommandList& list,
                                     const PShaderConstantBufferDefinition& layout, const PShaderInstance& instance,
                                     const int32_t* parameterTable);

// The per-object values of layout for instance index of instance, written
// at byteOffset of buffer (whose data must be writable). False when a
// skinning or view value cannot be produced, or a slot does not fit the
// buffer (reported).
TV_EXPORT bool writeObjectParameters(PConstantBuffer& buffer, PDrawContext& context, uint32_t byteOffset,
                                     const PShaderConstantBufferDefinition& layout, const PRenderInstance& instance,
                                     uint32_t instanceIndex);

// Kind 2: the per-object fill at offset 0 between map and unmap. False when
// the map or the fill fails.
TV_EXPORT bool fillObjectConstants(PDX11ConstantBuffer* buffer, PDrawContext& context,
                                   const PShaderConstantBufferDefinition& layout, const PRenderInstance& instance,
                                   uint32_t instanceIndex);

// Kind 3: the per-object fill into the context's dynamic buffer, uploaded
// with the layout's size and bound to every stage that uses the layout
// (also when the fill fails). False without a dynamic buffer, when the fill
// fails or the upload is refused.
TV_EXPORT bool fillDynamicConstants(PDrawContext& context, const PShaderConstantBufferDefinition& layout,
                                    const PRenderInstance& instance);

// Results of fillInstancingConstants.
enum PInstancingFill : int32_t
{
    PINSTANCING_FILL_DONE = 0, // every instance written
    PINSTANCING_FILL_FULL = 1, // the buffer is full; instances remain
    PINSTANCING_FILL_FAILED = 2,
};

// Kind 4: one block of layout-size bytes per instance, from start offset +
// first instance x block size, for the instances from *cursor on; *cursor
// advances past each written one. Only for a context pass that requires
// instancing (FAILED otherwise, as when a block fails). *bytesUsed always
// receives the final position.
TV_EXPORT PInstancingFill fillInstancingConstants(PDrawContext& context, PConstantBuffer& buffer,
                                                  const PShaderConstantBufferDefinition& layout,
                                                  const PRenderInstance& instance, uint32_t firstInstance,
                                                  uint32_t startOffset, uint32_t* cursor, uint32_t* bytesUsed);

// False for a null layout or one with a kind that depends on the view
// ("matrix_mvp", "shadow_split_index"); objects may then share a filled
// object buffer.
TV_EXPORT bool canShareObjectConstants(const PShaderConstantBufferDefinition* layout);

// The group parameter index of each parameter of the pass's constant-buffer
// definition bufferIndex, read from the pass's stage table of the first
// stage that uses the buffer. False (reported) when the buffer is out of
// range, no stage uses it or the tables are older than the definitions.
TV_EXPORT bool getLayoutParameterTable(const PShaderPass& pass, uint32_t bufferIndex, const int32_t** table,
                                       uint32_t* count);

// ---- Filling and binding for a draw -----------------------------------------------

// The context's engine buffer, filled when flagged, then bound to all six
// stages. True without one.
TV_EXPORT bool setEngineConstants(PDrawContext& context);
// The program's kind-1 (kind-2) buffer for the context's list, filled from
// the instance and bound to the stages that layout marks. False when the
// program has no buffer for the list.
TV_EXPORT bool setMaterialConstants(PDrawContext& context, const PDX11PassProgram& program,
                                    const PShaderConstantBufferDefinition& layout, const PShaderInstance& instance,
                                    const int32_t* parameterTable);
TV_EXPORT bool setObjectConstants(PDrawContext& context, const PDX11PassProgram& program,
                                  const PShaderConstantBufferDefinition& layout, const PRenderInstance& instance,
                                  uint32_t instanceIndex);
// fillDynamicConstants.
TV_EXPORT bool setDynamicConstants(PDrawContext& context, const PShaderConstantBufferDefinition& layout,
                                   const PRenderInstance& instance);

} // namespace PSSG
