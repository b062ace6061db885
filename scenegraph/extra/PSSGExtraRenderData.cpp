// PSSGExtraRenderData.cpp
#include "scenegraph/extra/PSSGExtraRenderData.h"

#include "scenegraph/core/PSSGDatabase.h"
#include "scenegraph/core/PSSGLinkResolver.h"
#include "scenegraph/dx11/PSSGDX11CommandList.h"
#include "scenegraph/dx11/PSSGDX11PassResources.h"
#include "scenegraph/dx11/PSSGDX11RenderDevice.h"
#include "scenegraph/nodes/PSSGSegmentSet.h"
#include "scenegraph/render/PSSGRenderInterface.h"
#include "scenegraph/renderdata/PSSGRenderDataSource.h"
#include "scenegraph/shading/PSSGRenderInstance.h"
#include "scenegraph/shading/PSSGShaderGroup.h"
#include "scenegraph/shading/PSSGShaderInstance.h"

namespace PSSG
{
namespace Extra
{
namespace
{
void bindIndexSource(PDX11CommandList& list, PRenderDataSource* source, const PPlatformDataRequest& request)
{
    if (PRenderIndexSource* indexSource = source->getIndexSource())
        list.getPlatformData(indexSource, request);
}

// Refreshes the render data sources among the objects it visits.
class RefreshVisitor : public PDatabaseObjectVisitor
{
public:
    explicit RefreshVisitor(PDX11CommandList& list) : m_list(list) {}

    bool visit(PObject* object) override
    {
        if (object == nullptr || !object->isTypeOf(&PRenderDataSource::s_element))
            return true;
        auto* source = static_cast<PRenderDataSource*>(object);
        // Sources split into packets are drawn piece by piece from the
        // owner's data and have nothing of their own to refresh.
        if (source->getPacketCount() != 0)
            return true;
        if (PRenderIndexSource* indexSource = source->getIndexSource())
            indexSource->computeIndexRange();
        bindIndexSource(m_list, source, c_refreshRequest);
        for (uint32_t k = 0; k < source->getStreamCount(); ++k)
        {
            PRenderStream* stream = source->getStream(k);
            if (stream != nullptr && stream->getDataBlock() != nullptr)
                m_list.getPlatformData(stream->getDataBlock(), c_refreshRequest);
        }
        return true;
    }

private:
    PDX11CommandList& m_list;
};
} // namespace

void bindShaderInstance(PDX11CommandList& list, PShaderInstance* shader, const PPlatformDataRequest& request)
{
    if (shader == nullptr)
        return;
    if (PShaderGroup* group = shader->getShaderGroup())
        prepareShaderGroupData(list, *group, request);
    list.getPlatformData(shader, request);
}

void bindRenderInstance(PDX11CommandList& list, PRenderInstance* instance, const PPlatformDataRequest& request)
{
    if (instance == nullptr)
        return;
    bindShaderInstance(list, instance->getShader(), request);
    for (uint32_t k = 0; k < instance->getStreamCount(); ++k)
    {
        PRenderStream* stream = instance->getStream(k);
        if (stream != nullptr && stream->getDataBlock() != nullptr)
            list.getPlatformData(stream->getDataBlock(), request);
    }
    list.getPlatformData(instance, request);
    if (instance->isTypeOf(&PRenderStreamInstance::s_element))
    {
        if (PRenderDataSource* indices = static_cast<PRenderStreamInstance*>(instance)->getIndices())
            bindIndexSource(list, indices, request);
    }
}

void bindRenderInstanceList(PDX11CommandList& list, PRenderInstance* first, const PPlatformDataRequest& request)
{
    for (PRenderInstance* instance = first; instance != nullptr; instance = instance->getNextInNode())
        bindRenderInstance(list, instance, request);
}

void gatherRenderInstanceDependencies(PRenderInterface* collector, PRenderInstance* first,
                                      const PPlatformDataRequest& flags)
{
    if (collector == nullptr || first == nullptr)
        return;
    if (PDX11CommandList* list = collector->getImmediateCommandList())
        bindRenderInstanceList(*list, first, flags);
}

void bindSegmentSet(PDX11CommandList& list, PSegmentSet* set, bool discardLocalAfterBind,
                    const PPlatformDataRequest& request)
{
    if (set == nullptr)
        return;
    for (uint32_t i = 0; i < set->getSegmentCount(); ++i)
    {
        PObject* segment = set->getSegment(i);
        if (segment == nullptr || !segment->isTypeOf(&PRenderDataSource::s_element))
            continue;
        auto* source = static_cast<PRenderDataSource*>(segment);
        for (uint32_t k = 0; k < source->getStreamCount(); ++k)
        {
            PRenderStream* stream = source->getStream(k);
            PDataBlock* block = stream != nullptr ? stream->getDataBlock() : nullptr;
            if (block == nullptr)
                continue;
            const bool discards = (block->getBindFlags() & PDataBlock::c_bindDiscardLocalAfterBind) != 0;
            if (discards != discardLocalAfterBind)
                block->setDiscardLocalAfterBind(discardLocalAfterBind);
            list.getPlatformData(block, request);
        }
        bindIndexSource(list, source, request);
    }
}

void refreshDatabaseRenderData(PDatabase* database, PDX11RenderDevice& device)
{
    PDX11CommandList* list = device.getImmediateCommandList();
    if (database == nullptr || list == nullptr)
        return;
    RefreshVisitor visitor(*list);
    database->forEachObject(visitor);
}

PResult refreshDatabaseRenderData(uint32_t id, PDX11RenderDevice& device)
{
    PDatabaseWriteLock lock(id);
    if (lock.getDatabase() == nullptr)
        return PE_RESULT_UNABLE_TO_ALLOCATE;
    refreshDatabaseRenderData(lock.getDatabase(), device);
    return PE_RESULT_NO_ERROR;
}

PResult refreshAllRenderData(PDX11RenderDevice& device)
{
    PDX11CommandList* list = device.getImmediateCommandList();
    if (list == nullptr)
        return PE_RESULT_NO_ERROR;
    RefreshVisitor visitor(*list);
    PLinkResolver::forEachDatabase(visitor);
    return PE_RESULT_NO_ERROR;
}

} // namespace Extra
} // namespace PSSG
