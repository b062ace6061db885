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
class PShaderGroupPass;
class PShaderInstance;
class PShaderPass;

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
