// dnoGraphicModelResources.cpp
#include "engine/display/displaynodes/model/dnoGraphicModelResources.h"

#include "common/commoncore/tvReflectedType.h"
#include "common/commoncore/tvReflectionTemplates.h"
#include "common/utility/urm/urmResourceManager.h"
#include "common/utility/urm/urmStreamingContext.h"
#include "engine/display/displaynodes/model/dnoGraphicModel.h"
#include "engine/world/worldcore/wcoCommonCoreReflectedTypes.h"
#include "engine/world/worldgame/wgaStreaming.h"

#include <cstddef>

namespace Tarvel
{
namespace
{
// Keeps the file names a model is made of and turns them into streaming entries. Names enter
// through setResources(), which ends in rebuildResourceList(); the load and unload steps and
// rebuild() then pass the binding work on to m_model. A record without a model still holds names
// and entries, but has no owners and nothing to bind. The last part describes the three name
// fields to the reflection system by their offsets.
const CommonCore::tvReflectedVectorAccessor<CommonCore::tvFileName> s_fileNames({wcoHashFileName, "tvFileName"});

void copyList(CommonCore::tvVector<CommonCore::tvFileName>& target,
              const CommonCore::tvVector<CommonCore::tvFileName>& source)
{
    // The non-const getters hand out the record's own lists, so one can come back as the source;
    // clear() would then empty it before the loop reads it.
    if (&target == &source)
        return;
    target.clear();
    for (uint32_t i = 0; i < source.size(); ++i)
        target.push_back(source[i]);
}

void addEntryFor(CommonCore::tvStreamingItem& item, const CommonCore::tvFileName& name)
{
    item.addEntry(urmStreamingContext::acquireEntryInterface(urmResourceManager::s_utilityResourceManager,
                                                             CommonCore::tvFileNameRef(name)));
}
} // namespace

// The offsets of the reflected fields: offsetof is only conditionally
// supported for a class with virtual functions, but the record lays every
// member out at a fixed offset.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
struct dnoGraphicModelResourcesFields
{
    // The members are private, so their offsets are taken inside this struct, which the record
    // declares as a friend.
    static constexpr uint32_t c_baseMesh = uint32_t(offsetof(dnoGraphicModelResources, m_baseMesh));
    static constexpr uint32_t c_mergeMeshes = uint32_t(offsetof(dnoGraphicModelResources, m_mergeMeshes));
    static constexpr uint32_t c_deformationMeshes = uint32_t(offsetof(dnoGraphicModelResources, m_deformationMeshes));
};
#pragma GCC diagnostic pop

dnoGraphicModelResources::~dnoGraphicModelResources()
{
    // Called in this body because virtual calls still reach this class's getOwnerCount() and
    // getOwner() here; from the base destructor they no longer would.
    notifyRemoved();
    m_mergeMeshes.destroy();
    m_deformationMeshes.destroy();
}

const char* dnoGraphicModelResources::getBaseMesh() const
{
    // Reads the entries and not m_baseMesh, so the answer depends on the last rebuild of the
    // entries.
    return getEntryCount() != 0 ? getEntry(0)->getName() : nullptr;
}

uint32_t dnoGraphicModelResources::getStateFlags() const { return m_model != nullptr ? m_model->getNodeMask() : 0; }

void dnoGraphicModelResources::rebuild()
{
    if (m_model == nullptr)
        return;
    m_model->unbindResources(true, true);
    (void)m_model->bindResources(true);
}

void dnoGraphicModelResources::setResources(const char* baseMesh,
                                            const CommonCore::tvVector<CommonCore::tvFileName>* mergeMeshes,
                                            const CommonCore::tvVector<CommonCore::tvFileName>* deformationMeshes,
                                            const danPooledAnimTreeDesc* animTreeDesc)
{
    // Written on every call; only the other three arguments can be left out with null.
    m_baseMesh.set(baseMesh);
    if (mergeMeshes != nullptr)
        copyList(m_mergeMeshes, *mergeMeshes);
    if (deformationMeshes != nullptr)
        copyList(m_deformationMeshes, *deformationMeshes);
    if (animTreeDesc != nullptr)
        m_animTreeDesc = *animTreeDesc;
    rebuildResourceList();
}

// With base mesh "a", merge meshes "b", "", "c" and deformation mesh "d", the entries are a, b, c,
// d, the merge count is 2 and the deformation count 1.
void dnoGraphicModelResources::rebuildResourceList()
{
    clearEntries();
    // The loops below only add to the counters, so a second rebuild would count the old entries
    // again without this reset.
    m_mergeEntryCount = 0;
    m_deformationEntryCount = 0;
    if (m_baseMesh.getString().len() != 0)
        addEntryFor(*this, m_baseMesh);
    for (uint32_t i = 0; i < m_mergeMeshes.size(); ++i)
        if (m_mergeMeshes[i].getString().len() != 0)
        {
            addEntryFor(*this, m_mergeMeshes[i]);
            ++m_mergeEntryCount;
        }
    for (uint32_t i = 0; i < m_deformationMeshes.size(); ++i)
        if (m_deformationMeshes[i].getString().len() != 0)
        {
            addEntryFor(*this, m_deformationMeshes[i]);
            ++m_deformationEntryCount;
        }
}

void dnoGraphicModelResources::addResourceFile(const char* fileName)
{
    // The entry added here is included in neither the merge nor the deformation count.
    if (fileName != nullptr && *fileName != '\0')
        addEntryFor(*this, CommonCore::tvFileName(fileName));
}

uint32_t dnoGraphicModelResources::getOwnerCount() const
{
    const wgaStreamingContextList* contexts =
        m_model != nullptr ? wgaStreamingContextList::s_getFromObject(m_model) : nullptr;
    return contexts != nullptr ? contexts->count() : 0;
}

CommonCore::tvStreamingOwner* dnoGraphicModelResources::getOwner(uint32_t index) const
{
    // Looks up the same list as getOwnerCount(), so an index below that count refers to the same
    // contexts while the list is unchanged.
    const wgaStreamingContextList* contexts =
        m_model != nullptr ? wgaStreamingContextList::s_getFromObject(m_model) : nullptr;
    return contexts != nullptr ? contexts->getContext(index) : nullptr;
}

CommonCore::tvStreamStepResult dnoGraphicModelResources::loadStep()
{
    if (m_model == nullptr)
        return CommonCore::tvStreamStep_Finished;
    const bool stepped = m_model->bindResourcesStep(true);
    // A failed step ends the loading too, so Finished does not prove that the model is
    // instantiated; a successful step on a model not yet instantiated gives Again.
    return !stepped || m_model->isInstantiated() ? CommonCore::tvStreamStep_Finished : CommonCore::tvStreamStep_Again;
}

CommonCore::tvStreamStepResult dnoGraphicModelResources::unloadStep()
{
    if (m_model != nullptr)
        m_model->unbindResources(false, false);
    return CommonCore::tvStreamStep_Finished;
}

void dnoGraphicModelResources::s_registerReflectedType(CommonCore::tvReflectedTypeBuilder& builder)
{
    const CommonCore::tvReflectedTypeDescription fileName{wcoHashFileName, "tvFileName"};
    CommonCore::tvReflectedTypeDescription fileNames{wcoHashVector, "tvVector"};
    // The description keeps only the accessor's address, which is why the accessor is a
    // namespace-scope object that outlives this call; both list fields share it.
    fileNames.m_accessor = &s_fileNames;
    builder.beginClass(c_reflectedTypeId, "dnoGraphicModelResources", 0, nullptr, nullptr)
        .addField("baseMesh", dnoGraphicModelResourcesFields::c_baseMesh, fileName)
        .addField("mergeMeshes", dnoGraphicModelResourcesFields::c_mergeMeshes, fileNames)
        .addField("deformationMeshes", dnoGraphicModelResourcesFields::c_deformationMeshes, fileNames);
}

} // namespace Tarvel
