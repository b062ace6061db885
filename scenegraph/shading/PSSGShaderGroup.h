// PSSGShaderGroup.h
// PShaderGroup is a shader as the scene graph knows it: one or more passes,
// each with its programs and render states, and the definitions its
// programs expect from the engine (parameters, vertex streams, instancing
// constant buffers). Shader instances bind to a group and keep one value
// slot per parameter definition; the layout version tells them when the
// group changed under them and they must bind again.
#pragma once

#include "common/commoncore/tvExport.h"
#include "common/commoncore/tvTag.h"
#include "common/commoncore/tvVector.h"
#include "scenegraph/os/PSSGResult.h"
#include "scenegraph/renderdata/PSSGRenderDeviceBound.h"
#include "scenegraph/shading/PSSGShaderDefinitions.h"
#include "scenegraph/shading/PSSGShaderGroupPass.h"
#include "scenegraph/shading/PSSGShaderParameter.h"

#include <cstdint>

namespace PSSG
{
class PElement;
class PLinkHandler;
class PParser;

// A new object of type named name, added to database. Null with *result
// (may be null) set when it cannot be made or added.
TV_EXPORT PObject* createListedObject(PDatabase* database, const PElement* type, const char* name, PResult* result);

class TV_EXPORT PShaderGroup : public PRenderDeviceBound, public PShaderGroupPassOwner
{
public:
    // Groups come in modest numbers per database.
    static constexpr int32_t c_poolGrowth = 20;

    PShaderGroup(PDatabase* database, const char* name);
    // Releases the passes' links, destroys the passes and the definitions.
    ~PShaderGroup() override;

    const PElement* getElement() const override;
    bool isTypeOf(const PElement* type) const override;

    // Releases the user data, the passes' program links and the resource
    // links held by the default values, so that nothing points into another
    // object once its database goes.
    void removeAllUserData() override;
    // The check after linking: recomputes the instancing-only and opacity
    // flags. 0.
    PResult fixup() override;
    PResult afterLinking() { return fixup(); }

    // ---- Passes -----------------------------------------------------------
    uint32_t getPassCount() const { return m_passes.size(); }
    PShaderGroupPass* getPass(uint32_t index) const { return index < m_passes.size() ? m_passes[index] : nullptr; }
    // Passes from count on release their programs and are destroyed; new
    // slots get default passes owned by the group. 13 when a pass cannot be
    // had (the group then has the passes made so far).
    PResult setPassCount(uint32_t count);
    // The masks of the passes in pass order and their union.
    void rebuildPassMasks();
    const CommonCore::tvVector<uint64_t>& getPassMasks() const { return m_passMasks; }
    uint64_t getUnionMask() const { return m_unionMask; }

    // PShaderGroupPassOwner
    void passChanged() override;
    void passConfigurationChanged() override;
    int32_t findPass(const PShaderGroupPass* pass) const override;

    // ---- Definitions --------------------------------------------------------
    // The index of the first parameter definition whose name equals name
    // (checksum and exact text); -1 when none.
    int32_t getParameterIndex(const CommonCore::tvTag& name) const;
    uint32_t getParameterCount() const { return m_parameters.size(); }
    // Null past the end.
    const PShaderParameterDefinition* getParameterDefinition(uint32_t index) const
    {
        return index < m_parameters.size() ? &m_parameters[index] : nullptr;
    }
    // Resizes the parameter definitions (new ones are empty, kind unknown).
    void setParameterCount(uint32_t count) { m_parameters.resize(count); }
    // Sets definition index from the resource definition's name with slot
    // offset and size 0. 3 for an index out of range; the definition's own
    // result otherwise.
    PResult setParameterFromResource(uint32_t index, const PShaderResourceDefinition& resource, uint8_t kind,
                                     uint8_t format, const PShaderParameterValue* value);
    CommonCore::tvVector<PShaderParameterDefinition>& getParameterDefinitions() { return m_parameters; }
    CommonCore::tvVector<PShaderStreamDefinition>& getStreamDefinitions() { return m_streams; }
    const CommonCore::tvVector<PShaderStreamDefinition>& getStreamDefinitions() const { return m_streams; }
    CommonCore::tvVector<PShaderConstantBufferDefinition>& getInstancingBuffers() { return m_instancingBuffers; }
    const CommonCore::tvVector<PShaderConstantBufferDefinition>& getInstancingBuffers() const
    {
        return m_instancingBuffers;
    }

    // ---- State --------------------------------------------------------------
    uint64_t getLayerMask() const { return m_layerMask; }
    void setLayerMask(uint64_t mask) { m_layerMask = mask; }
    // 1 for a new group; raised by every clone into the group.
    uint32_t getLayoutVersion() const { return m_layoutVersion; }
    // Tells the instances bound to the group to bind again (a reload).
    void raiseLayoutVersion() { ++m_layoutVersion; }
    bool isInstancingOnly() const { return m_instancingOnly; }
    bool hasOpacityTexture() const { return m_hasOpacityTexture; }

    // ---- Files and copies ---------------------------------------------------
    // 6 for a missing count or counts the rest of the file cannot hold; the
    // definitions', layers' and passes' errors otherwise. A failed load
    // leaves the group as far as it got.
    PResult load(PParser& parser);
    PResult save(PParser& parser);
    PResult cloneData(PObject* clone, PLinkHandler* handler) override;

    // Creates a group named name in database and adds it. Null with *result
    // (may be null) set when that fails.
    static PShaderGroup* create(PDatabase* database, const char* name, PResult* result);
    static bool registerSerialization();

    // "SHADERGROUP": parameterCount, parameterStreamCount, cbInstancingCount,
    // passCount.
    static PElement s_element;
    static int32_t s_parameterCountIndex;
    static int32_t s_parameterStreamCountIndex;
    static int32_t s_cbInstancingCountIndex;
    static int32_t s_passCountIndex;

private:
    void releasePassLinks();

    uint64_t m_layerMask = 0;
    CommonCore::tvVector<PShaderGroupPass*> m_passes; // owned
    CommonCore::tvVector<uint64_t> m_passMasks;
    CommonCore::tvVector<PShaderStreamDefinition> m_streams;
    CommonCore::tvVector<PShaderConstantBufferDefinition> m_instancingBuffers;
    CommonCore::tvVector<PShaderParameterDefinition> m_parameters;
    uint32_t m_layoutVersion = 1;
    uint64_t m_unionMask = 1;
    bool m_instancingOnly = false;
    bool m_hasOpacityTexture = false;
};

} // namespace PSSG
