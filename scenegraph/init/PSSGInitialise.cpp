// PSSGInitialise.cpp
#include "scenegraph/init/PSSGInitialise.h"

#include "scenegraph/animation/PSSGAnimation.h"
#include "scenegraph/animation/PSSGAnimationBlender.h"
#include "scenegraph/animation/PSSGAnimationChannel.h"
#include "scenegraph/animation/PSSGAnimationController.h"
#include "scenegraph/animation/PSSGAnimationDataSource.h"
#include "scenegraph/animation/PSSGAnimationKeyDataType.h"
#include "scenegraph/animation/PSSGAnimationNetworkInstance.h"
#include "scenegraph/animation/PSSGAnimationSet.h"
#include "scenegraph/animation/PSSGCompactAnimation.h"
#include "scenegraph/animation/PSSGTimeController.h"
#include "scenegraph/core/PSSGDatabase.h"
#include "scenegraph/core/PSSGElement.h"
#include "scenegraph/core/PSSGFakeLinkProxy.h"
#include "scenegraph/core/PSSGLinkProxy.h"
#include "scenegraph/core/PSSGLinkResolver.h"
#include "scenegraph/core/PSSGObject.h"
#include "scenegraph/core/PSSGRenderDataType.h"
#include "scenegraph/init/PSSGStartupRegistration.h"
#include "scenegraph/io/PSSGAssetReport.h"
#include "scenegraph/io/PSSGBinaryObject.h"
#include "scenegraph/io/PSSGBinaryParser.h"
#include "scenegraph/io/PSSGFileStream.h"
#include "scenegraph/io/PSSGParser.h"
#include "scenegraph/io/PSSGUserAttribute.h"
#include "scenegraph/io/PSSGXmlParser.h"
#include "scenegraph/modifiers/PSSGAnimationMorphTarget.h"
#include "scenegraph/modifiers/PSSGBuiltInModifiers.h"
#include "scenegraph/modifiers/PSSGModifierNetwork.h"
#include "scenegraph/modifiers/PSSGModifierNetworkInstance.h"
#include "scenegraph/modifiers/PSSGMorphModifierWeights.h"
#include "scenegraph/nodes/PSSGCameraNode.h"
#include "scenegraph/nodes/PSSGLightNode.h"
#include "scenegraph/nodes/PSSGNode.h"
#include "scenegraph/nodes/PSSGRootNode.h"
#include "scenegraph/nodes/PSSGSegmentSet.h"
#include "scenegraph/nodes/PSSGSkeleton.h"
#include "scenegraph/os/PSSGError.h"
#include "scenegraph/os/PSSGMemorySystem.h"
#include "scenegraph/os/PSSGOS.h"
#include "scenegraph/os/PSSGPagedStackAllocator.h"
#include "scenegraph/os/PSSGThreadPool.h"
#include "scenegraph/os/PSSGUtilityRegistration.h"
#include "scenegraph/render/PSSGExtraDdsHandler.h"
#include "scenegraph/render/PSSGRenderLayer.h"
#include "scenegraph/render/PSSGRenderTarget.h"
#include "scenegraph/render/PSSGTexture.h"
#include "scenegraph/renderdata/PSSGDataBlock.h"
#include "scenegraph/renderdata/PSSGPlatformData.h"
#include "scenegraph/renderdata/PSSGRenderDataSource.h"
#include "scenegraph/renderdata/PSSGRenderIndexSource.h"
#include "scenegraph/renderdata/PSSGRenderStream.h"
#include "scenegraph/shading/PSSGCompileNode.h"
#include "scenegraph/shading/PSSGMaterial.h"
#include "scenegraph/shading/PSSGRenderInstance.h"
#include "scenegraph/shading/PSSGRenderNode.h"
#include "scenegraph/shading/PSSGShaderGroup.h"
#include "scenegraph/shading/PSSGShaderInstance.h"
#include "scenegraph/shading/PSSGShaderParameter.h"
#include "scenegraph/shading/PSSGShaderProgram.h"
#include "scenegraph/shading/PSSGSkinNode.h"

namespace PSSG
{
namespace
{
bool s_initialized = false;
PSystemInfo s_systemInfo = {};
// The network instances' work memory and jobs and the built-in networks come
// and go with the scene graph.
PModifierNetworkLifecycle s_networkLifecycle = {
    &PModifierNetworkInstance::s_initialiseWorkMemory, &PModifierNetworkInstance::s_terminateWorkMemory,
    &PModifierNetworkInstance::s_terminateJobs, &PBuiltInModifierNetworks::create, &PBuiltInModifierNetworks::clear};
// Constructed once and kept: initialize sizes it, terminate frees its pages.
PPagedStackAllocator s_frameScratch;
bool s_frameScratchLive = false;

// Windows page and reservation sizes: stored sizes and alignments derived
// from them must not change with the host.
constexpr uint32_t c_pageSize = 4096;
constexpr uint32_t c_allocationGranularity = 65536;

// Pool growth of a type unless the table says otherwise.
constexpr int32_t c_growth = 20;
// Types with many small objects per database grow their pools faster.
constexpr int32_t c_manyGrowth = 100;
// Skeletons bring hundreds of joints at once.
constexpr int32_t c_jointGrowth = 700;

struct PPoolParameters
{
    PElement* m_type;
    int32_t m_objectSize;
    int32_t m_growth;
};

template <typename T>
PPoolParameters pool(int32_t growth = c_growth)
{
    return {&T::s_element, int32_t(sizeof(T)), growth};
}

// Gives every built-in object type the size of its object and its pool
// growth, in one fixed order. Camera nodes get no size: they are not pooled
// and come straight from the engine heap.
void setPoolParameters()
{
    const PPoolParameters table[] = {
        pool<PAnimation>(),
        pool<PAnimationCompact>(),
        pool<PAnimationAdditiveBlenderController>(),
        pool<PAnimationBlenderController>(),
        pool<PAnimationChannel>(),
        pool<PAnimationChannelDataBlock>(),
        pool<PAnimationController>(),
        pool<PAnimationControllerPerlinNoise>(),
        pool<PAnimationDataSource>(),
        pool<PAnimationEventController>(),
        pool<PAnimationEventList>(),
        pool<PAnimationHierarchyNode>(),
        pool<PAnimationNetworkInstance>(),
        pool<PAnimationNetworkInstanceMorphTarget>(),
        pool<PAnimationNetworkInstanceSimpleHierarchy>(),
        pool<PAnimationTargetFinder>(),
        pool<PAnimationSet>(),
        pool<PAnimationSlotFilter>(),
        pool<PAnimationSpuTargetBlenderController>(),
        pool<PAnimationTargetBlenderController>(),
        pool<PAnimationTargetBlenderMorphTarget>(),
        pool<PAnimationWeightedBlenderController>(),
        pool<PArrayTexture>(),
        pool<PBinaryObject>(c_manyGrowth),
        pool<PBinaryParser>(),
        pool<PBundleNode>(),
        {&PCameraNode::s_element, 0, c_growth},
        pool<PCompileNode>(),
        pool<PCubeMapTexture>(),
        pool<PDatabase>(),
        pool<PDataBlock>(),
        pool<PDynamicStream>(),
        pool<PDynamicIndexSource>(),
        pool<PFakeLinkProxy>(),
        pool<PJointNode>(c_jointGrowth),
        pool<PLightNode>(),
        pool<PMaterial>(),
        pool<PModifierNetwork>(),
        pool<PModifierNetworkInstance>(),
        pool<PModifierNetworkMultiInstance>(),
        pool<PMorphModifierWeightsUserDataObject>(),
        pool<PNode>(),
        pool<PObject>(),
        pool<PParser>(),
        pool<PRenderStream>(),
        pool<PRenderIndexSource>(),
        pool<PRenderDataSource>(),
        pool<PRenderInstance>(),
        pool<PRenderDeviceBound>(),
        pool<PRenderStreamInstance>(c_manyGrowth),
        pool<PRenderStreamMultiInstance>(),
        pool<PRenderNode>(c_manyGrowth),
        pool<PRenderTarget>(),
        pool<PRootNode>(),
        pool<PSegmentSet>(),
        pool<PShaderGroup>(),
        pool<PShaderInstance>(),
        pool<PShaderProgram>(),
        pool<PSkeleton>(),
        pool<PSkinNode>(),
        pool<PTimeController>(),
        pool<PTimeIntervalController>(),
        pool<PTimeScaleOffsetController>(),
        pool<PTexture>(),
        pool<PUserAttributeList>(),
        pool<PVisibleRenderNode>(),
        pool<PXMLParser>(),
        pool<PAssetReport>(),
    };
    // Only the records the catalogue registered: setting the parameters of
    // another record would register it beside the catalogue's entry of the
    // same name and shadow it.
    for (const PPoolParameters& entry : table)
    {
        if (entry.m_type->isRegistered() && PElement::tokeniseElement(entry.m_type->getName()) == entry.m_type)
            PElement::setPoolParameters(entry.m_type, entry.m_objectSize, entry.m_growth);
    }
}

void querySystemInfo()
{
    uint32_t cores = 0;
    uint32_t logical = 0;
    PSSGOS::getProcessorCounts(&cores, &logical);
    s_systemInfo.m_pageSize = c_pageSize;
    s_systemInfo.m_allocationGranularity = c_allocationGranularity;
    s_systemInfo.m_processorCount = logical > 0 ? logical : 1;
}

// The named descriptors every database relies on. Registering one a second
// time (a start after a stop) is refused and harmless, so the results are
// not looked at.
void registerBuiltInDescriptors()
{
    PAnimationKeyDataType::registerBuiltInTypes();
    PRenderDataType::registerBuiltInTypes();
    PBuiltInModifiers::registerAll();
}

// The element-type tables behind isTypeOf, the listable indices and the
// global property lookup; run again after the modules, which may register
// types of their own.
PResult buildElementTables()
{
    PResult result = PElement::assignPrimes();
    if (result == PE_RESULT_NO_ERROR)
        result = PElement::assignListableIndices();
    if (result == PE_RESULT_NO_ERROR)
        result = PElement::buildPropertyTable();
    return result;
}

// The pools, locks and lists of the database and link machinery, in order;
// the first failure ends the run.
PResult createPoolsAndLocks()
{
    constexpr int32_t c_linkRequestGrowth = 100;
    PResult result = PLinkRequestBase::initialize(c_linkRequestGrowth);
    if (result == PE_RESULT_NO_ERROR)
        result = PCloneLinkRequestBase::initialize(c_linkRequestGrowth);
    if (result == PE_RESULT_NO_ERROR)
        result = PLinkResolver::initialize();
    if (result == PE_RESULT_NO_ERROR)
        result = PDatabase::initialise();
    if (result == PE_RESULT_NO_ERROR)
        result = PAnimationChannel::initialiseRegistry();
    if (result == PE_RESULT_NO_ERROR)
        result = PShaderParameterValue::initialisePool();
    if (result == PE_RESULT_NO_ERROR)
        result = PObject::initialiseUserDataPool();
    if (result == PE_RESULT_NO_ERROR && s_networkLifecycle.m_initialiseWorkMemory != nullptr)
        result = s_networkLifecycle.m_initialiseWorkMemory();
    if (result != PE_RESULT_NO_ERROR)
        return result;
    if (!s_frameScratchLive)
    {
        s_frameScratch.initialize(c_frameScratchBlockSize);
        s_frameScratchLive = true;
    }
    return PE_RESULT_NO_ERROR;
}

PResult fail(PResult result, const char* step)
{
    PError::setLastError("PSSG::initialize: %s failed: %s", step, PError::getErrorString(result));
    return result;
}

// Drops the links the shader parameter globals hold and empties their list;
// the globals themselves are static objects and stay.
void releaseShaderParameterGlobals()
{
    const uint32_t count = PShaderParameterGlobal::getCount();
    for (uint32_t i = 0; i < count; ++i)
    {
        if (PShaderParameterGlobal* global = PShaderParameterGlobal::get(i))
            PShaderParameterValue::reset(global->getValue());
    }
    PShaderParameterGlobal::clearList();
}
} // namespace

void setModifierNetworkLifecycle(const PModifierNetworkLifecycle& lifecycle) { s_networkLifecycle = lifecycle; }

PResult initialize()
{
    if (s_initialized)
        return PE_RESULT_NO_ERROR;

    querySystemInfo();
    Tarvel::tviPreInitEngine();

    // The catalogue registers every built-in element type in its fixed
    // order (which fixes the global attribute indices files rely on) and the
    // load and save functions; then every type gets its pool parameters.
    PResult result = PSSGStartupRegistration::registerAll();
    if (result != PE_RESULT_NO_ERROR)
        return fail(result, "element registration");
    setPoolParameters();
    registerBuiltInDescriptors();

    result = createPoolsAndLocks();
    if (result != PE_RESULT_NO_ERROR)
        return fail(result, "creating the pools and locks");
    // Every later database needs the sentinel pool; its failure shows up as
    // a failure of the first database that needs it.
    PDatabase::initialiseSentinelPool();

    result = buildElementTables();
    if (result != PE_RESULT_NO_ERROR)
        return fail(result, "building the element tables");
    PUtilityRegistration::s_registerAll();
    result = PUtilityRegistration::s_startAll();
    if (result != PE_RESULT_NO_ERROR)
        return fail(result, "starting the utility modules");
    result = buildElementTables();
    if (result != PE_RESULT_NO_ERROR)
        return fail(result, "building the element tables");

    // A missing built-in network breaks every skinned mesh later on, far
    // from the cause: the start fails instead.
    if (s_networkLifecycle.m_createBuiltInNetworks != nullptr)
    {
        result = s_networkLifecycle.m_createBuiltInNetworks();
        if (result != PE_RESULT_NO_ERROR)
            return fail(result, "creating the built-in modifier networks");
    }

    PSSGOS::initializeTimer();
    PFileStream::s_resourceType.registerType();
    PThreadPool::setJobSettings(c_threadPoolJobCapacity, c_threadPoolScratchSize, c_threadPoolStackSize);
    s_initialized = true;
    return PE_RESULT_NO_ERROR;
}

void terminate()
{
    if (!s_initialized)
        return;

    // Loading threads leave their loop first; the resolver's own terminate
    // sets the flag again for a later start.
    PLinkResolver::setRunFlag(false);
    releaseShaderParameterGlobals();
    PMorphModifierWeightsUserDataObject::releaseWeightsParameterDefinition();
    if (s_networkLifecycle.m_terminateJobs != nullptr)
        s_networkLifecycle.m_terminateJobs();
    // Workers are stopped and joined before the pool goes.
    PThreadPool::destroyStripedPool();

    // File I/O stops last: the databases and the resolver below still read
    // through it.
    PUtilityRegistration::s_stopAllButFileIO();

    if (s_networkLifecycle.m_clearBuiltInNetworks != nullptr)
        s_networkLifecycle.m_clearBuiltInNetworks();
    PBuiltInModifiers::unregisterAll();
    removeRunTimeLayers();
    // The default textures are objects of the internal database: forget them
    // with it, or the next device would prepare freed objects.
    resetDefaultTextures();
    PDatabase::destroyInternalDatabase();
    PUserAttributeSemantic::destroyDynamic();

    PElement::terminateAttributeIndexTable();
    PLinkResolver::terminate();
    PDatabase::terminate();
    PObject::terminateUserDataPool();
    PShaderParameterValue::terminatePool();
    if (s_networkLifecycle.m_terminateWorkMemory != nullptr)
        s_networkLifecycle.m_terminateWorkMemory();
    PLinkRequestBase::terminate();
    PCloneLinkRequestBase::terminate();
    PAnimationChannel::terminateRegistry();
    PElement::terminateListableTypes();
    PDatabase::terminateSentinelPool();

    PUtilityRegistration::s_stopFileIO();

    s_frameScratch.destroy();
    s_frameScratchLive = false;
    s_initialized = false;
}

bool isInitialized() { return s_initialized; }

void setThreadPoolWorkerCount(int32_t count) { PThreadPool::setWorkerCountSetting(count); }

void setEditorMode(bool editor) { PPlatformData::s_editorMode.store(editor); }

bool getEditorMode() { return PPlatformData::s_editorMode.load(); }

const PSystemInfo& getSystemInfo() { return s_systemInfo; }

PPagedStackAllocator* getFrameScratchAllocator() { return s_frameScratchLive ? &s_frameScratch : nullptr; }
} // namespace PSSG
