// PSSGExtraInstanceRenderer.cpp
#include "scenegraph/extra/PSSGExtraInstanceRenderer.h"

#include "scenegraph/dx11/PSSGDX11CommandList.h"
#include "scenegraph/dx11/PSSGDX11ConstantContents.h"
#include "scenegraph/nodes/PSSGSegmentSet.h"
#include "scenegraph/os/PSSGError.h"
#include "scenegraph/renderdata/PSSGRenderDataSource.h"
#include "scenegraph/shading/PSSGRenderInstance.h"
#include "scenegraph/shading/PSSGRenderNode.h"
#include "scenegraph/shading/PSSGShaderGroup.h"
#include "scenegraph/shading/PSSGShaderInstance.h"
#include "scenegraph/shading/PSSGShaderPass.h"

namespace PSSG
{
namespace Extra
{
namespace
{
// One value for the whole process, 0 until setStartupFlag stores another.
uint32_t s_startupFlag = 0;

// Only the first 64 passes of a group can be selected.
constexpr uint32_t c_maxSelectablePasses = 64;

// The passes of group that key selects, from the passes' own masks (the
// group's device data need not exist yet).
uint64_t passMaskOf(const PShaderGroup& group, uint64_t key, bool translucent)
{
    // Filled only up to count, which is why count goes along to selectPasses; later entries hold
    // no value.
    uint64_t masks[c_maxSelectablePasses];
    const uint32_t count = group.getPassCount() < c_maxSelectablePasses ? group.getPassCount() : c_maxSelectablePasses;
    for (uint32_t i = 0; i < count; ++i)
    {
        // A missing pass still takes its slot, with a mask of 0, so that bit i of the result keeps
        // meaning pass i.
        const PShaderGroupPass* pass = group.getPass(i);
        masks[i] = pass != nullptr ? pass->m_passConfigMask : 0;
    }
    return selectPasses(masks, count, key, translucent);
}

// The index of the lowest set bit of a non-zero mask.
uint32_t lowestBit(uint64_t mask)
{
    // A mask of 0 would never leave the loop, so callers must test for it first. Mask 12 (binary
    // 1100) shifts twice and gives 2.
    uint32_t index = 0;
    while ((mask & 1u) == 0)
    {
        mask >>= 1;
        ++index;
    }
    return index;
}

// The group's device data when it is current; null otherwise.
const PShaderGroupData* currentPassList(const PShaderGroup& group)
{
    // The cast gives null when there is no platform data or it is of another type. Data of a group
    // with dirty flags counts as absent too, so callers have a single null to test.
    const auto* data = dynamic_cast<const PShaderGroupData*>(group.getPlatformData());
    return group.getDirtyFlags() == 0 ? data : nullptr;
}

// A null instance and one of another type both answer null. The loops below rely on that and
// simply run no rounds for such an instance.
const PRenderStreamInstance* asStreamInstance(const PRenderInstance* instance)
{
    return instance != nullptr && instance->isTypeOf(&PRenderStreamInstance::s_element)
               ? static_cast<const PRenderStreamInstance*>(instance)
               : nullptr;
}

// The segment set that owns source, or null.
PSegmentSet* owningSet(const PRenderDataSource* source)
{
    PObject* owner = source != nullptr ? source->getOwnerObject() : nullptr;
    return owner != nullptr && owner->isTypeOf(&PSegmentSet::s_element) ? static_cast<PSegmentSet*>(owner) : nullptr;
}

// Render data source index of set, or null.
PRenderDataSource* setSource(const PSegmentSet& set, uint32_t index)
{
    PObject* segment = set.getSegment(index);
    return segment != nullptr && segment->isTypeOf(&PRenderDataSource::s_element)
               ? static_cast<PRenderDataSource*>(segment)
               : nullptr;
}

// Calls visit(set) for the owner set of each source of node's stream
// instances, in order, until it answers non-null; that answer, or null.
template <typename Visit>
PSegmentSet* forEachOwnerSet(const PVisibleRenderNode* node, Visit visit)
{
    if (node == nullptr)
        return nullptr;
    // A set that owns several of the node's sources is visited once for each of them, so visit
    // must bear being called again with the same set.
    for (PRenderInstance* instance = node->getFirstRenderInstance(); instance != nullptr;
         instance = instance->getNextInNode())
    {
        const PRenderStreamInstance* streams = asStreamInstance(instance);
        for (uint32_t i = 0; streams != nullptr && i < streams->getSourceCount(); ++i)
        {
            PSegmentSet* set = owningSet(streams->getSource(i));
            if (set == nullptr)
                continue;
            if (PSegmentSet* answer = visit(set))
                return answer;
        }
    }
    return nullptr;
}

// The stream of renderType in source, or null.
PRenderStream* streamOfType(const PRenderDataSource* source, const PRenderDataType* renderType)
{
    if (source == nullptr)
        return nullptr;
    // An index at or beyond the stream count means the type was not found.
    const uint32_t index = source->findStreamByRenderType(renderType, 0);
    return index < source->getStreamCount() ? source->getStream(index) : nullptr;
}

// Passing null for %s is undefined, so names go through here before they are printed.
const char* nameOrUnknown(const char* name) { return name != nullptr ? name : "UNKNOWN"; }

// A pass-by-pass run of shader on a context the renderer gives; the context
// is released on every path.
class ContextScope
{
public:
    // The context may come back null. The constructor cannot report that, so users must test get()
    // before anything else.
    ContextScope(PContextRenderer& renderer, void* target, int32_t argument)
        : m_renderer(renderer), m_context(renderer.acquireContext(target, argument, argument))
    {
    }
    ~ContextScope()
    {
        if (m_context != nullptr)
        {
            // The pass list is taken off before the context goes back, so the context is not
            // returned still pointing at it.
            m_context->setPassList(nullptr);
            m_renderer.releaseContext(m_context);
        }
    }
    // A copy would release the same context a second time.
    ContextScope(const ContextScope&) = delete;
    ContextScope& operator=(const ContextScope&) = delete;

    PDrawContext* get() const { return m_context; }

private:
    PContextRenderer& m_renderer;
    PDrawContext* m_context;
};
} // namespace

// ---- PInstanceRenderer --------------------------------------------------------------

PInstanceRenderer::PInstanceRenderer(PDrawContext& context, bool flushEachInstance)
    : m_context(context), m_flushEachInstance(flushEachInstance)
{
}

// Takes the state down in the reverse of the order in which bindPass builds it. The pending batch
// goes first, as its draw still needs the streams, shader and pass that are bound.
PInstanceRenderer::~PInstanceRenderer()
{
    flush(false, false);
    if (m_boundInstance != nullptr)
        m_context.unbindInstanceStreams();
    endShaderInstance();
    m_context.setPassList(nullptr);
}

void PInstanceRenderer::flush(bool reset, bool)
{
    // Must come before the rewind: the pending instances still need their blocks in the batch.
    drawPending();
    if (reset)
        m_context.rewindInstanceBatch();
}

void PInstanceRenderer::drawPending()
{
    if (m_pendingInstances == 0)
        return;
    // A batch whose blocks did not reach the device is not drawn: the draw
    // would read the blocks of an earlier batch.
    if (m_boundInstance != nullptr && m_context.m_list != nullptr && m_context.uploadInstanceBatch())
        m_boundInstance->drawInstanced(*m_context.m_list, m_pendingInstances);
    // Cleared even when nothing was drawn. Otherwise the lost instances would be counted into the
    // next batch.
    m_pendingInstances = 0;
}

// Binds nothing on the context: it syncs the parameters and records the group and its pass list,
// which bindPass then applies. On an error the recorded group and list stay as they were.
PResult PInstanceRenderer::bindShader(PShaderInstance* shader)
{
    if (shader == m_boundShaderInstance)
        return PE_RESULT_NO_ERROR;
    PShaderGroup* group = shader->getShaderGroup();
    if (group == nullptr)
        return PE_RESULT_INSUFFICIENT_INFORMATION;
    // Comes before the group test, so that another shader of the same group has its parameters
    // synced as well.
    shader->syncParameters();
    if (group == m_shaderGroup)
        return PE_RESULT_NO_ERROR;
    const PShaderGroupData* passList = currentPassList(*group);
    if (passList == nullptr)
        return PE_RESULT_INSUFFICIENT_INFORMATION;
    m_shaderGroup = group;
    m_passList = passList;
    return PE_RESULT_NO_ERROR;
}

// Expects the previous shader and pass to be ended already. On failure no shader is recorded, and
// the next bindPass therefore starts the pass again instead of taking it as bound.
bool PInstanceRenderer::beginPass(PShaderInstance* shader, uint32_t pass)
{
    if (!m_context.selectPass(pass))
        return false;
    // Streams are bound through the input layout of a pass: an instance
    // bound for another pass is bound again.
    releaseInstance();
    if (!m_context.bindShaderInstance(*shader))
    {
        m_context.endPass();
        return false;
    }
    m_boundShaderInstance = shader;
    m_boundPass = pass;
    return true;
}

// Does nothing when no shader is bound, so it can be called again without ending a pass twice.
// m_boundPass keeps its old value, which is why bindPass also tests m_boundShaderInstance.
void PInstanceRenderer::endShaderInstance()
{
    if (m_boundShaderInstance == nullptr)
        return;
    m_context.unbindShaderInstance();
    m_context.endPass();
    m_boundShaderInstance = nullptr;
}

// Only forgets the record; the context keeps its streams. Callers that need them off call
// unbindInstanceStreams themselves.
void PInstanceRenderer::releaseInstance()
{
    m_boundInstance = nullptr;
    m_boundStamp = 0;
    for (PRenderStream*& stream : m_streamCache)
        stream = nullptr;
}

bool PInstanceRenderer::bindInstance(PRenderInstance* instance)
{
    m_boundStamp = 0;
    for (uint32_t k = 0; k < c_streamCacheSize; ++k)
    {
        // Slots past the instance's last stream hold null, so streamsDiffer also notices a
        // different number of streams. A null stream within the count refuses the instance before
        // anything is bound.
        m_streamCache[k] = k < instance->getStreamCount() ? instance->getStream(k) : nullptr;
        if (k < instance->getStreamCount() && m_streamCache[k] == nullptr)
            return false;
    }
    m_boundInstance = instance;
    if (!m_context.bindInstanceStreams(*instance))
    {
        releaseInstance();
        return false;
    }
    // Set only after the bind succeeded, so the stamp describes streams that are really bound.
    m_boundStamp = instance->getStreamHash();
    return true;
}

// Backs up the hash, since different streams could share one. With A and B cached, an instance
// that has only A differs at slot 1, where null meets B.
bool PInstanceRenderer::streamsDiffer(const PRenderInstance* instance) const
{
    for (uint32_t k = 0; k < c_streamCacheSize; ++k)
    {
        const PRenderStream* stream = k < instance->getStreamCount() ? instance->getStream(k) : nullptr;
        if (stream != m_streamCache[k])
            return true;
    }
    return false;
}

// Brings the context to the wanted state from the outside in: pass list, pass, shader, streams,
// then index source. Each level is touched only when it differs, so instances alike in all of them
// gather in one batch. False means this pass cannot be drawn now.
bool PInstanceRenderer::bindPass(PRenderInstance* instance, PShaderInstance* shader, uint32_t pass, bool)
{
    if (m_passList == nullptr)
        return false;
    // Every change draws the pending batch first: it was collected for
    // what is bound now.
    if (m_passList != m_boundPassList)
    {
        drawPending();
        if (m_boundPassList != nullptr)
        {
            endShaderInstance();
            m_context.setPassList(nullptr);
        }
        m_context.setPassList(m_passList);
        m_boundPassList = m_passList;
        if (!beginPass(shader, pass))
            return false;
    }
    else if (pass != m_boundPass || m_boundShaderInstance == nullptr)
    {
        // Also reached for an unchanged pass when an earlier bind failed and left no shader
        // recorded.
        drawPending();
        endShaderInstance();
        if (!beginPass(shader, pass))
            return false;
    }
    else if (shader != m_boundShaderInstance)
    {
        drawPending();
        m_context.unbindShaderInstance();
        // Cleared before the new bind, so that a failure is remembered and the next call does not
        // take the old shader as still bound.
        m_boundShaderInstance = nullptr;
        if (!m_context.bindShaderInstance(*shader))
            return false;
        m_boundShaderInstance = shader;
    }

    if (m_boundInstance == nullptr || instance->getStreamHash() != m_boundStamp ||
        instance->getStreamCount() > c_streamCacheSize || streamsDiffer(instance))
    {
        // Reached when nothing is bound, the hash or a stream differs, or the instance has more
        // streams than the cache holds, as the cache cannot then prove them equal. Otherwise the
        // earlier instance stays bound, and the batch is drawn through it.
        drawPending();
        if (m_boundInstance != nullptr)
            m_context.unbindInstanceStreams();
        releaseInstance();
        if (!bindInstance(instance))
            return false;
    }

    PRenderIndexSource* indexSource = nullptr;
    uint32_t primitive = PE_PRIMITIVE_NONE;
    uint32_t count = 0;
    if (!instance->getDrawInfo(&indexSource, &primitive, &count))
        return false;
    // The same index source is enough to carry on with the batch. Without an index source only the
    // primitive can tell the draws apart, so it must match as well.
    if (indexSource == m_boundIndexSource && (indexSource != nullptr || primitive == m_boundPrimitive))
        return true;
    drawPending();
    m_boundIndexSource = indexSource;
    m_boundPrimitive = uint8_t(primitive);
    return true;
}

// Adds the instance to the batch, drawing and rewinding whenever it fills up. If 10 entries meet
// room for 6, the first round appends 6, the batch is drawn, and the second round goes on from
// progress 6 with the remaining 4 pending.
void PInstanceRenderer::batchInstance(PRenderInstance* instance)
{
    uint32_t progress = 0;
    PInstanceBatchStatus status = PINSTANCE_BATCH_APPENDED;
    do
    {
        // Only after a round that found the batch full. The draw must precede the rewind, which
        // gives the space to new entries.
        if (status == PINSTANCE_BATCH_FULL && m_pendingInstances != 0)
        {
            drawPending();
            m_context.rewindInstanceBatch();
        }
        const uint32_t before = progress;
        status = m_context.appendToInstanceBatch(*instance, m_pendingInstances, &progress);
        // progress counts over all rounds, so only this round's share is added. drawPending has
        // set the count back to 0 in between.
        m_pendingInstances += progress - before;
        // An empty batch that takes no entry will never take one.
        if (status == PINSTANCE_BATCH_FULL && progress == before && m_pendingInstances == 0)
            return;
    } while (status == PINSTANCE_BATCH_FULL);
    // Without the flag the instances wait until a state change, a full batch, flush or the
    // destructor draws them.
    if (status == PINSTANCE_BATCH_APPENDED && m_flushEachInstance)
        drawPending();
}

// Draws the instance in each pass selected for it, once per set bit of subMask. Batched instances
// may still be pending on return, and a failure of their later draw does not show in the result.
// Missing arguments count as nothing to draw, not as an error.
PResult PInstanceRenderer::render(PRenderInstance* instance, PShaderInstance* shader, uint32_t subMask)
{
    if (instance == nullptr || shader == nullptr || shader->getShaderGroup() == nullptr)
        return PE_RESULT_NO_ERROR;
    const bool translucent = instance->getFade() < 1.0f;
    PShaderGroup& group = *shader->getShaderGroup();
    uint64_t passes = passMaskOf(group, m_context.m_renderFlags, translucent);
    // Tested before bindShader, so a shader with no selected pass gives no error even if its group
    // has no current device data.
    if (passes == 0)
        return PE_RESULT_NO_ERROR;
    const PResult bound = bindShader(shader);
    if (bound != PE_RESULT_NO_ERROR)
        return bound;

    PResult result = PE_RESULT_NO_ERROR;
    // passes & (passes - 1) drops the lowest set bit: mask 10 (binary 1010) draws pass 1, becomes
    // 8, draws pass 3 and ends at 0.
    for (; passes != 0; passes &= passes - 1)
    {
        const uint32_t pass = lowestBit(passes);
        // A pass that cannot be bound is left out without changing the result; the others are
        // still tried.
        if (!bindPass(instance, shader, pass, translucent))
            continue;
        applyFadeChange(instance);
        const PShaderGroupPass* groupPass = group.getPass(pass);
        const bool instanced =
            groupPass != nullptr && groupPass->m_instancingCapabilities == PSHADERPASS_REQUIRE_INSTANCING;
        // Each set bit is an instance index: subMask 5 draws indices 0 and 2. A subMask of 0 binds
        // the pass but draws nothing.
        for (uint64_t bits = subMask; bits != 0; bits &= bits - 1)
        {
            m_context.m_instanceIndex = lowestBit(bits);
            if (instanced)
                batchInstance(instance);
            else if (m_context.prepareDraw(*instance) && !instance->draw(*m_context.m_list))
                result = PE_RESULT_UNKNOWN_ERROR;
        }
    }
    return result;
}

// ---- One instance, one shader ------------------------------------------------------------

void PContextRenderer::drawPass(PDrawContext&, void*) {}

// Having nothing to draw is no error; only a failed bind or draw is. The streams are unbound in
// both cases, so none stay behind for the next draw.
PResult drawInstance(PRenderInstance* instance, PDrawContext& context)
{
    if (instance == nullptr || context.m_list == nullptr || !context.prepareDraw(*instance))
        return PE_RESULT_NO_ERROR;
    // Without its streams the draw would read whatever was bound before.
    const bool drawn = context.bindInstanceStreams(*instance) && instance->draw(*context.m_list);
    context.unbindInstanceStreams();
    return drawn ? PE_RESULT_NO_ERROR : PE_RESULT_UNKNOWN_ERROR;
}

// Marks the instance's own shader, which need not be the one it is being drawn with. The flag is
// then cleared, so in a run of several passes only the first does any work.
void applyFadeChange(PRenderInstance* instance)
{
    if (instance == nullptr || !instance->isFadeChanged())
        return;
    if (PShaderInstance* shader = instance->getShader())
        PDrawContext::markParametersDirty(*shader);
    instance->clearFadeChanged();
}

// Draws one instance without batching, on a context borrowed for this call. A null shader means
// the instance's own. Unlike PInstanceRenderer::render it needs the shader's device data to exist
// and be current, and it stops at the first failed draw.
PResult renderInstance(PRenderInstance* instance, PContextRenderer& renderer, void* target, int32_t targetArgument,
                       PShaderInstance* shader)
{
    if (instance == nullptr)
        return PE_RESULT_NULL_POINTER_ARGUMENT;
    if (shader == nullptr)
        shader = instance->getShader();
    if (shader == nullptr || shader->getShaderGroup() == nullptr || shader->getPlatformData() == nullptr ||
        shader->getDirtyFlags() != 0)
        return PE_RESULT_INSUFFICIENT_INFORMATION;
    shader->syncParameters();
    const PShaderGroupData* passList = currentPassList(*shader->getShaderGroup());
    if (passList == nullptr)
        return PE_RESULT_INVALID_ARGUMENT;

    ContextScope scope(renderer, target, targetArgument);
    PDrawContext* context = scope.get();
    if (context == nullptr)
        return PE_RESULT_OUT_OF_MEMORY;
    context->setPassList(passList);

    // These defaults hold for an instance without a render node, which thus counts as being at
    // distance 0.
    float distanceSquared = 0.0f;
    float scale = 1.0f;
    if (const PVisibleRenderNode* node = instance->getRenderNode())
    {
        distanceSquared = nearestBoxPointDistanceSquared(*node, renderer.getCameraPosition(target));
        scale = node->getWorldScale();
    }
    // The distance is squared, so the scale must be too: distance 10 at scale 2 gives 100 / 4 =
    // 25, the same as distance 5 at scale 1.
    context->m_lodDistanceSquared = distanceSquared / (scale * scale);

    const bool translucent = instance->getFade() < 1.0f;
    const uint64_t passes = passList->getEnabledPasses(context->m_renderFlags, translucent);
    // The limit of 64 also keeps the shift below valid, since shifting a 64-bit value by 64 or
    // more is undefined.
    for (uint32_t pass = 0; pass < passList->getPassCount() && pass < c_maxSelectablePasses; ++pass)
    {
        if (((passes >> pass) & 1u) == 0)
            continue;
        applyFadeChange(instance);
        context->selectPass(pass);
        if (context->bindShaderInstance(*shader) && drawInstance(instance, *context) != PE_RESULT_NO_ERROR)
            return PE_RESULT_UNKNOWN_ERROR;
        context->unbindShaderInstance();
        context->endPass();
    }
    return PE_RESULT_NO_ERROR;
}

// Runs the shader's passes with no instance: the renderer's drawPass supplies the drawing for each
// one. With no fade to go by, the passes are always chosen as for an opaque object.
PResult renderShaderPasses(PShaderInstance* shader, PContextRenderer& renderer, void* target, int32_t targetArgument,
                           void* userData)
{
    if (shader == nullptr || shader->getShaderGroup() == nullptr)
        return PE_RESULT_INSUFFICIENT_INFORMATION;
    shader->syncParameters();
    ContextScope scope(renderer, target, targetArgument);
    const PShaderGroupData* passList = currentPassList(*shader->getShaderGroup());
    if (passList == nullptr)
        return PE_RESULT_INVALID_ARGUMENT;
    PDrawContext* context = scope.get();
    if (context == nullptr)
        return PE_RESULT_OUT_OF_MEMORY;
    context->setPassList(passList);
    const uint64_t passes = passList->getEnabledPasses(context->m_renderFlags, false);
    for (uint32_t pass = 0; pass < passList->getPassCount() && pass < c_maxSelectablePasses; ++pass)
    {
        if (((passes >> pass) & 1u) == 0)
            continue;
        // drawPass runs only with both the pass and the shader in place. The unbinding below
        // happens either way.
        if (context->selectPass(pass) && context->bindShaderInstance(*shader))
            renderer.drawPass(*context, userData);
        context->unbindShaderInstance();
        context->endPass();
    }
    return PE_RESULT_NO_ERROR;
}

// ---- Segment sets of a render node ---------------------------------------------------

bool segmentSetMatchesNode(const PSegmentSet* set, const PVisibleRenderNode* node)
{
    if (set == nullptr || node == nullptr)
        return false;
    // First direction: each segment's source must be used by some stream instance of the node. A
    // set without segments passes this loop.
    for (uint32_t s = 0; s < set->getSegmentCount(); ++s)
    {
        const PRenderDataSource* wanted = setSource(*set, s);
        bool found = false;
        for (PRenderInstance* instance = node->getFirstRenderInstance(); instance != nullptr && !found;
             instance = instance->getNextInNode())
        {
            const PRenderStreamInstance* streams = asStreamInstance(instance);
            for (uint32_t i = 0; streams != nullptr && i < streams->getSourceCount() && !found; ++i)
                found = streams->getSource(i) == wanted;
        }
        if (!found)
            return false;
    }
    // Second direction: each stream instance must use at least one source the set owns, so a node
    // that also draws from another set alone does not match. Instances of other kinds are ignored.
    for (PRenderInstance* instance = node->getFirstRenderInstance(); instance != nullptr;
         instance = instance->getNextInNode())
    {
        const PRenderStreamInstance* streams = asStreamInstance(instance);
        if (streams == nullptr)
            continue;
        bool owned = false;
        for (uint32_t i = 0; i < streams->getSourceCount() && !owned; ++i)
            owned = owningSet(streams->getSource(i)) == set;
        if (!owned)
            return false;
    }
    return true;
}

// Answers the first owner set that matches the node in full and, when renderType is given, has a
// stream of that type in each segment.
PSegmentSet* findSegmentSet(const PVisibleRenderNode* node, const PRenderDataType* renderType)
{
    return forEachOwnerSet(node,
                           [&](PSegmentSet* set) -> PSegmentSet*
                           {
                               if (renderType != nullptr)
                               {
                                   for (uint32_t s = 0; s < set->getSegmentCount(); ++s)
                                   {
                                       // Null here rejects only this set; forEachOwnerSet goes on
                                       // to the next.
                                       if (streamOfType(setSource(*set, s), renderType) == nullptr)
                                           return nullptr;
                                   }
                               }
                               return segmentSetMatchesNode(set, node) ? set : nullptr;
                           });
}

// Looser than findSegmentSet: the set need not match the whole node. Read *stream only when a set
// is returned, since a set rejected at a later segment may already have written it. With a null
// renderType the first owner set is returned and *stream stays untouched.
PSegmentSet* findSegmentSetWithStream(const PVisibleRenderNode* node, const PRenderDataType* renderType,
                                      PRenderStream** stream)
{
    return forEachOwnerSet(node,
                           [&](PSegmentSet* set) -> PSegmentSet*
                           {
                               for (uint32_t s = 0; renderType != nullptr && s < set->getSegmentCount(); ++s)
                               {
                                   PRenderStream* found = streamOfType(setSource(*set, s), renderType);
                                   if (found == nullptr)
                                       return nullptr;
                                   // Each segment overwrites the last, so a set of several
                                   // segments hands back the stream of its final one.
                                   if (stream != nullptr)
                                       *stream = found;
                               }
                               return set;
                           });
}

// ---- Debug listing and start-up flag ------------------------------------------------------

void printRenderInstanceSources(const PRenderInstance* instance)
{
    if (instance == nullptr)
        return;
    const PRenderStreamInstance* streams = asStreamInstance(instance);
    if (streams == nullptr)
    {
        debugPrint("PSSG::Extra::printRenderInstanceSources: The specified render instance (%s) is not a render "
                   "stream instance\n",
                   nameOrUnknown(instance->getName()));
        return;
    }
    debugPrint("RenderStreamInstance %s has %d sources\n", nameOrUnknown(instance->getName()),
               int32_t(streams->getSourceCount()));
    for (uint32_t i = 0; i < streams->getSourceCount(); ++i)
    {
        const PRenderDataSource* source = streams->getSource(i);
        // A null source counts as having 0 streams. It is still listed, as UNKNOWN, and the inner
        // loop never touches it.
        const uint32_t streamCount = source != nullptr ? source->getStreamCount() : 0;
        debugPrint("\t%d: is %s with %d streams\n", int32_t(i),
                   nameOrUnknown(source != nullptr ? source->getName() : nullptr), int32_t(streamCount));
        for (uint32_t j = 0; j < streamCount; ++j)
        {
            // A missing stream, type or name prints as UNKNOWN, so the numbering stays equal to
            // the stream index.
            const PRenderStream* stream = source->getStream(j);
            const PRenderDataType* renderType = stream != nullptr ? stream->getRenderType() : nullptr;
            const PDataTypeInfo* dataType = stream != nullptr ? stream->getDataType() : nullptr;
            debugPrint("\t\t%d: is of render type %s and data type %s\n", int32_t(j),
                       nameOrUnknown(renderType != nullptr ? renderType->getName() : nullptr),
                       nameOrUnknown(dataType != nullptr ? dataType->m_name : nullptr));
        }
    }
}

uint32_t getStartupFlag() { return s_startupFlag; }

void setStartupFlag(uint32_t value) { s_startupFlag = value; }

} // namespace Extra
} // namespace PSSG
