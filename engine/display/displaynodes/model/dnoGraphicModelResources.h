// dnoGraphicModelResources.h
// The resource record of a graphic model and its one streaming item: the
// base mesh (the scene database the model clones), the merge and
// deformation meshes, and the description of the animation tree the model
// takes. Its entries name the three lists' files in that order, base mesh
// first, and are made again whenever a list changes. Streaming it in binds
// the model step by step; streaming it out unbinds it. The hot reload of a
// mesh file asks the record of every model for its base mesh and rebuilds
// the models that do not carry c_noRebuildFlag.
#pragma once

#include "common/commoncore/tvExport.h"
#include "common/commoncore/tvFileName.h"
#include "common/commoncore/tvStreamingItem.h"
#include "common/commoncore/tvVector.h"
#include "engine/display/displayanim/danPooledAnimTreeDesc.h"

#include <cstdint>

namespace CommonCore
{
class tvReflectedTypeBuilder;
}

namespace Tarvel
{
class dnoGraphicModel;

class TV_EXPORT dnoGraphicModelResources : public CommonCore::tvStreamingItem
{
public:
    // The reflected type "dnoGraphicModelResources".
    static constexpr uint32_t c_reflectedTypeId = 0x177A9643u;
    // Node flag of a model that the hot reload of its mesh files leaves
    // alone.
    static constexpr uint32_t c_noRebuildFlag = 0x8000000u;
    // Streaming flags: bit 0 asks the model's bind for mode 3, bit 1 (without
    // bit 0) for mode 0; mode 2 otherwise.
    static constexpr uint32_t c_streamingFlagImmediate = 0x1;
    static constexpr uint32_t c_streamingFlagHighPriority = 0x2;

    // A record of no model (the hot reload's tests use such records).
    dnoGraphicModelResources() = default;
    explicit dnoGraphicModelResources(dnoGraphicModel* model) : m_model(model) {}
    // Leaves the contexts that hold the item.
    ~dnoGraphicModelResources() override;

    // ---- What the hot reload asks ----------------------------------------------------
    // The first entry's file (the base mesh), or null without entries.
    virtual const char* getBaseMesh() const;
    // The model's node flags; 0 without a model.
    virtual uint32_t getStateFlags() const;
    // Unbinds the model keeping and resetting its animation tree, then binds
    // it again with a streaming request.
    virtual void rebuild();

    // ---- Names ---------------------------------------------------------------------------
    // Stores the base mesh, the lists given (null leaves a list as it is)
    // and the description (null leaves it), then rebuilds the entries.
    void setResources(const char* baseMesh, const CommonCore::tvVector<CommonCore::tvFileName>* mergeMeshes,
                      const CommonCore::tvVector<CommonCore::tvFileName>* deformationMeshes,
                      const danPooledAnimTreeDesc* animTreeDesc);
    const CommonCore::tvFileName& getBaseMeshName() const { return m_baseMesh; }
    const CommonCore::tvVector<CommonCore::tvFileName>& getMergeMeshes() const { return m_mergeMeshes; }
    const CommonCore::tvVector<CommonCore::tvFileName>& getDeformationMeshes() const { return m_deformationMeshes; }
    CommonCore::tvVector<CommonCore::tvFileName>& getMergeMeshes() { return m_mergeMeshes; }
    CommonCore::tvVector<CommonCore::tvFileName>& getDeformationMeshes() { return m_deformationMeshes; }
    const danPooledAnimTreeDesc& getAnimTreeDesc() const { return m_animTreeDesc; }
    void setAnimTreeDesc(const danPooledAnimTreeDesc& desc) { m_animTreeDesc = desc; }
    // The entries again from the three lists: base mesh, merge meshes,
    // deformation meshes (empty names give no entry).
    void rebuildResourceList();
    uint32_t getMergeEntryCount() const { return m_mergeEntryCount; }
    uint32_t getDeformationEntryCount() const { return m_deformationEntryCount; }
    // A name of a file the item also holds, outside the lists (the next
    // rebuild of the entries drops it).
    void addResourceFile(const char* fileName);

    uint32_t getStreamingFlags() const { return m_streamingFlags; }
    void setStreamingFlags(uint32_t flags) { m_streamingFlags = flags; }
    dnoGraphicModel* getModel() const { return m_model; }

    // ---- The streaming item -----------------------------------------------------------------
    // The contexts of the model's level, or none.
    uint32_t getOwnerCount() const override;
    CommonCore::tvStreamingOwner* getOwner(uint32_t index) const override;

    // Declares "dnoGraphicModelResources" with its three name fields.
    static void s_registerReflectedType(CommonCore::tvReflectedTypeBuilder& builder);

protected:
    // One binding step with a streaming request: finished once the step
    // failed or the model is instantiated, else again.
    CommonCore::tvStreamStepResult loadStep() override;
    // Unbinds the model (neither keeping nor resetting its tree).
    CommonCore::tvStreamStepResult unloadStep() override;

private:
    dnoGraphicModel* m_model = nullptr;
    CommonCore::tvFileName m_baseMesh;
    CommonCore::tvVector<CommonCore::tvFileName> m_mergeMeshes;
    CommonCore::tvVector<CommonCore::tvFileName> m_deformationMeshes;
    danPooledAnimTreeDesc m_animTreeDesc;
    uint32_t m_mergeEntryCount = 0;
    uint32_t m_deformationEntryCount = 0;
    uint32_t m_streamingFlags = 0;

    friend struct dnoGraphicModelResourcesFields;
};

} // namespace Tarvel
