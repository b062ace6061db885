// PSSGDX11PassResources.cpp
#include "scenegraph/dx11/PSSGDX11PassResources.h"

#include "scenegraph/dx11/PSSGDX11CommandList.h"
#include "scenegraph/dx11/PSSGDX11ConstantContents.h"
#include "scenegraph/dx11/PSSGDX11PassProgram.h"
#include "scenegraph/dx11/PSSGDX11RenderDevice.h"
#include "scenegraph/os/PSSGError.h"
#include "scenegraph/render/PSSGSampler.h"
#include "scenegraph/render/PSSGTexture.h"
#include "scenegraph/shading/PSSGShaderGroup.h"
#include "scenegraph/shading/PSSGShaderInstance.h"
#include "scenegraph/shading/PSSGShaderPass.h"

namespace PSSG
{
namespace
{
using Bound = PRenderDeviceBound;

// Gives the error reports a string for objects without a name, since %s must not get null.
const char* nameOf(const PObject& object) { return object.getName() != nullptr ? object.getName() : ""; }

// ---- Shader group device data ---------------------------------------------------

// True when the record of pass index no longer describes pass: a new pass,
// or one whose stage programs changed since its tables were built.
bool passChanged(const PShaderGroupData& data, uint32_t index, const PShaderGroupPass& pass)
{
    // No record at this index means the pass was added since the last update. Passes are compared
    // by address, so moving a pass to another index also counts as a change.
    const PShaderPass* record = data.getPass(index);
    if (record == nullptr || record->getGroupPass() != &pass)
        return true;
    // Programs are compared by address, not by bytecode: a program edited in place is not noticed
    // here.
    for (uint32_t stage = 0; stage < PShaderGroupPass::c_stageCount; ++stage)
    {
        if (record->getProgram(stage) != pass.getProgram(stage))
            return true;
    }
    return false;
}

// The creation callback that prepareShaderGroupData hands to PPlatformData::acquire. Only the data
// object is made here; its tables and the program objects come from prepareGroupData.
PPlatformData* makeGroupData(void* list, PRenderDeviceBound& resource)
{
    PRenderInterface* device = static_cast<PDX11CommandList*>(list)->getDevice();
    return device != nullptr ? device->createShaderGroupData(static_cast<PShaderGroup*>(&resource)) : nullptr;
}

// Works in three steps: note which passes changed, update the pass tables, then give each pass its
// program object and state. The group's dirty flags are cleared only at the end.
bool prepareGroupData(void* list, PRenderDeviceBound& resource, const PPlatformDataRequest&)
{
    PDX11RenderDevice* device = static_cast<PDX11CommandList*>(list)->getDevice();
    PShaderGroup& group = static_cast<PShaderGroup&>(resource);
    auto* data = dynamic_cast<PShaderGroupData*>(group.getPlatformData());
    if (device == nullptr || data == nullptr)
        return false;

    const uint32_t count = group.getPassCount();
    CommonCore::tvVector<const PShaderGroupPass*> passes;
    CommonCore::tvVector<uint8_t> changed;
    passes.resize(count);
    changed.resize(count);
    for (uint32_t i = 0; i < count; ++i)
    {
        passes[i] = group.getPass(i);
        // Has to be noted before update, because passChanged compares against the very records
        // that update brings in line with the passes. Afterwards the difference would be gone. A
        // null pass counts as unchanged.
        changed[i] = passes[i] != nullptr && passChanged(*data, i, *passes[i]) ? 1 : 0;
    }
    const PShaderGroupDefinitions definitions{group.getParameterDefinitions().data(), group.getParameterCount(),
                                              group.getStreamDefinitions().data(), group.getStreamDefinitions().size()};
    const PResult result = data->update(passes.data(), count, definitions);
    if (result != PE_RESULT_NO_ERROR)
    {
        PError::setLastError("Shader group \"%s\": its pass tables cannot be built (%d)", nameOf(group),
                             int32_t(result));
        return false;
    }
    for (uint32_t i = 0; i < count; ++i)
    {
        PShaderGroupPass* pass = group.getPass(i);
        if (pass == nullptr)
            continue;
        // A program object made from earlier programs would draw with them.
        if (changed[i] != 0 && PDX11PassProgram::fromPass(*pass) != nullptr)
            pass->setPlatformConstantBuffers(nullptr);
        // A changed pass was just stripped of its object, so preparePass builds a new one with new
        // shaders. An unchanged pass keeps its shaders and gets only its state block rebuilt.
        if (PDX11PassProgram::preparePass(*device, *pass) == nullptr)
            return false;
    }
    // Only a full success gets here. An earlier return leaves the group's dirty flags as they
    // were.
    group.clearDirty(Bound::c_dirtyCreate);
    group.clearDirty(Bound::c_dirtyUpload | Bound::c_dirtyRebind);
    return true;
}

// ---- Resources -------------------------------------------------------------------

enum ResourceType : uint8_t
{
    // The order of these values matters: rebindDynamicResources skips every type greater than
    // c_unorderedAccess.
    c_textureEngine = PSHADERPARAM_TEXTURE_ENGINE,
    c_texture = PSHADERPARAM_TEXTURE,
    c_sampler = PSHADERPARAM_SAMPLER,
    c_unorderedAccess = PSHADERPARAM_UAV,
};

// The value a resource of the pass reads: the instance's, else the
// definition's default.
const PShaderParameterValue* valueOf(const PShaderResourceDefinition& definition, const PShaderInstance& instance,
                                     int32_t index)
{
    // An instance value that exists wins even if it holds no texture. bindResource then goes on to
    // the default texture, not to the value in the definition.
    const PShaderParameterValue* value = instance.getValue(index);
    return value != nullptr ? value : definition.getValue();
}

PTexture* textureOf(const PShaderParameterValue* value)
{
    // The type test must pass before the static_cast. No value, no resource and a resource of
    // another kind all give null, so a caller that needs to tell them apart has to look at the
    // value itself.
    PObject* object = value != nullptr ? value->getResource() : nullptr;
    return object != nullptr && object->isTypeOf(&PTexture::s_element) ? static_cast<PTexture*>(object) : nullptr;
}

bool slotInRange(const PShaderResourceDefinition& definition, uint32_t slots)
{
    // slots is a count, so the valid range ends one below it. With the 16 sampler slots of D3D11,
    // slot 15 passes and slot 16 is reported.
    if (definition.m_id < slots)
        return true;
    PError::setLastError("Shader resource \"%s\" names slot %u; the stage has %u", definition.m_name.c_str(),
                         definition.m_id, slots);
    return false;
}

// The resource table entry of resource `entry`; -1 past the table.
int32_t tableEntry(const CommonCore::tvVector<int32_t>& table, uint32_t entry)
{
    return entry < table.size() ? table[entry] : -1;
}

// Whether the device may change a texture's contents while it is bound.
bool changesOnDevice(const PTexture& texture)
{
    return texture.isRenderTargetTexture() || (texture.getBindFlags() & Bound::c_bindUnorderedAccess) != 0;
}

// Used for the first bind of a pass and again by rebindDynamicResources, so both choose the same
// texture and check the same slot range. The limit depends on the type, since D3D11 numbers
// textures, samplers and unordered-access objects separately.
bool bindResource(PDrawContext& context, PDX11ShaderStage stage, const PShaderResourceDefinition& definition,
                  const PShaderInstance& instance, int32_t index)
{
    PDX11CommandList& list = *context.m_list;
    switch (definition.m_type)
    {
    case c_textureEngine:
    case c_texture:
    {
        if (!slotInRange(definition, D3D11_COMMONSHADER_INPUT_RESOURCE_SLOT_COUNT))
            return false;
        PTexture* texture = textureOf(valueOf(definition, instance, index));
        if (texture == nullptr)
            texture = getDefaultTexture(int32_t(definition.m_texType));
        // The default texture can be missing too, hence the null test; bindTexture is then given
        // null. The mark is set before the bind, so it stays even when the bind is refused.
        if (texture != nullptr && texture->isRenderTargetTexture())
            context.m_rebindResources = true;
        return list.bindTexture(stage, definition.m_id, texture);
    }
    case c_sampler:
    {
        if (!slotInRange(definition, D3D11_COMMONSHADER_SAMPLER_SLOT_COUNT))
            return false;
        // The instance's value plays no part for samplers. The definition's texture type and the
        // shadow-pass flag pick one of the shared samplers, and without that set the slot gets
        // null.
        const PDefaultSamplers* samplers = PDefaultSamplers::getInstance();
        list.bindSampler(stage, definition.m_id,
                         samplers != nullptr ? samplers->get(definition.m_texType, context.m_inShadowPass) : nullptr);
        return true;
    }
    case c_unorderedAccess:
    {
        if (!slotInRange(definition, D3D11_PS_CS_UAV_REGISTER_COUNT))
            return false;
        const PShaderParameterValue* value = valueOf(definition, instance, index);
        PTexture* texture = textureOf(value);
        if (texture == nullptr)
        {
            // Unlike the texture case there is no default to fall back on, so a missing texture
            // stops the pass. The message tells an empty value from an object of the wrong kind.
            PError::setLastError("Shader resource \"%s\" needs an unordered-access texture and has %s",
                                 definition.m_name.c_str(),
                                 value != nullptr && value->getResource() != nullptr ? "another object" : "none");
            return false;
        }
        context.m_rebindResources = true;
        return list.bindUnorderedAccess(stage, definition.m_id, texture);
    }
    default:
        // Other kinds are not bound per pass.
        return true;
    }
}
} // namespace

PShaderGroupData* prepareShaderGroupData(PDX11CommandList& list, PShaderGroup& group,
                                         const PPlatformDataRequest& request)
{
    // Tested up front so that the failure is reported with the group's name; the callbacks answer
    // a missing device with a bare null or false.
    if (list.getDevice() == nullptr)
    {
        PError::setLastError("Shader group \"%s\": the command list has no device", nameOf(group));
        return nullptr;
    }
    // The list travels as void* and both callbacks cast it back to PDX11CommandList*, so exactly
    // that pointer type must be passed here. The dynamic_cast turns data of another kind into
    // null.
    return dynamic_cast<PShaderGroupData*>(
        PPlatformData::acquire(group, request, &makeGroupData, &prepareGroupData, &list));
}

bool bindPassResources(PDrawContext& context, const PShaderGroupPass& pass, const PShaderInstance& instance,
                       const CommonCore::tvVector<int32_t>& resourceTable)
{
    if (context.m_list == nullptr)
        return false;
    // Counts through all stages and is not reset between them. If the vertex stage has two
    // resources, the first pixel resource reads table entry 2.
    uint32_t entry = 0;
    for (uint32_t stage = 0; stage < PShaderGroupPass::c_stageCount; ++stage)
    {
        for (const PShaderResourceDefinition& definition : pass.m_resources[stage])
        {
            // The counter advances before any continue. Skipping a resource without counting it
            // would shift every later one to the wrong parameter.
            const int32_t index = tableEntry(resourceTable, entry++);
            if (index < 0)
                continue;
            // The stage number is cast directly, so PDX11ShaderStage has to number the stages as
            // PShaderGroupPass does. After a refusal, the resources bound before it stay bound.
            if (!bindResource(context, PDX11ShaderStage(stage), definition, instance, index))
                return false;
        }
    }
    return true;
}

bool rebindDynamicResources(PDrawContext& context, const PShaderGroupPass& pass, const PShaderInstance& instance,
                            const CommonCore::tvVector<int32_t>& resourceTable)
{
    // An unmarked context needs no work, which counts as success. The mark is read but not cleared
    // here, so later calls with the same context rebind again.
    if (!context.m_rebindResources || context.m_list == nullptr)
        return true;
    uint32_t entry = 0;
    for (uint32_t stage = 0; stage < PShaderGroupPass::c_stageCount; ++stage)
    {
        for (const PShaderResourceDefinition& definition : pass.m_resources[stage])
        {
            // Must walk the definitions exactly as bindPassResources does, counting the skipped
            // ones too, or the table entries no longer match.
            const int32_t index = tableEntry(resourceTable, entry++);
            if (index < 0 || definition.m_type == c_sampler || definition.m_type > c_unorderedAccess)
                continue;
            // A null here means the first bind used a default texture or none at all, so there is
            // nothing to bind again.
            PTexture* texture = textureOf(valueOf(definition, instance, index));
            if (texture == nullptr || !changesOnDevice(*texture))
                continue;
            if (!bindResource(context, PDX11ShaderStage(stage), definition, instance, index))
                return false;
        }
    }
    return true;
}

} // namespace PSSG
