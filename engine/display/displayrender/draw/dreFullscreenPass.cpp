// dreFullscreenPass.cpp
#include "engine/display/displayrender/draw/dreFullscreenPass.h"

#include "common/commoncore/tvCrt.h"
#include "common/utility/urm/urmResourceContext.h"
#include "engine/display/displaynodes/effects/dnoRenderSetup.h"
#include "scenegraph/core/PSSGDatabase.h"
#include "scenegraph/core/PSSGLinkResolver.h"
#include "scenegraph/dx11/PSSGDX11CommandList.h"
#include "scenegraph/dx11/PSSGDX11ConstantContents.h"
#include "scenegraph/dx11/PSSGDX11RenderDevice.h"
#include "scenegraph/extra/PSSGExtraInstanceRenderer.h"
#include "scenegraph/extra/PSSGExtraRenderData.h"
#include "scenegraph/extra/PSSGExtraSegmentSet.h"
#include "scenegraph/extra/PSSGExtraShapes.h"
#include "scenegraph/nodes/PSSGSegmentSet.h"
#include "scenegraph/shading/PSSGRenderInstance.h"
#include "scenegraph/shading/PSSGShaderGroup.h"
#include "scenegraph/shading/PSSGShaderInstance.h"

namespace Tarvel
{
namespace
{
// Draws one shader technique over a quad, using objects made in a shared scene-graph database that
// is looked up by name. The constructor only stores names; init then links the shader group,
// creates and binds a shader instance, and builds the geometry and render instance around it, in
// that order because each step uses the one before. The database is write-locked only while
// objects are created, not while they are bound. Parameter setters write to the shader instance,
// and draw reads the same instance at the moment it is called. The derived screen-rectangle pass
// replaces only the geometry and adds one cached parameter index.
uint32_t internalDatabaseId()
{
    return PSSG::PLinkResolver::findDatabaseIdByName(dreFullscreenPass::c_internalDatabaseName);
}
} // namespace

// Nothing is loaded or created here, so a pass can be constructed before its shader file or the
// internal database exists. The names are copied, and the caller's strings need not outlive the
// call.
dreFullscreenPass::dreFullscreenPass(const char* fileName, const char* techniqueName)
{
    // A null name becomes an empty string. The buffer has 128 bytes, which leaves room for 127
    // characters and the terminator.
    CommonCore::tvSnprintf(m_fileName, sizeof(m_fileName), "%s", fileName != nullptr ? fileName : "");
    CommonCore::tvSnprintf(m_techniqueName, sizeof(m_techniqueName), "%s",
                           techniqueName != nullptr ? techniqueName : "");
}

// The render instance goes first because it refers to both the geometry's data source and the
// shader instance. Any of the three may still be null after a failed init, and deleting null does
// nothing. The shader group and the device are not owned and are left alone.
dreFullscreenPass::~dreFullscreenPass()
{
    delete m_renderInstance;
    delete m_geometry;
    delete m_shaderInstance;
}

PSSG::PResult dreFullscreenPass::init(PSSG::PDX11RenderDevice* device)
{
    m_device = device;
    if (device == nullptr)
        return PSSG::PE_RESULT_NULL_POINTER_ARGUMENT;
    // Linking needs the shader file to be loaded already, which is what bindResources arranges
    // beforehand.
    m_shaderGroup = PSSG::PDatabase::linkShaderGroup(m_fileName, m_techniqueName);
    if (m_shaderGroup == nullptr)
        return PSSG::PE_RESULT_FILE_DOES_NOT_EXIST;
    // The render instance is attempted only after this succeeds, since setShader there takes
    // m_shaderInstance.
    PSSG::PResult result = createShaderInstance(device);
    if (result == PSSG::PE_RESULT_NO_ERROR)
        result = createRenderInstance(device);
    return result;
}

PSSG::PResult dreFullscreenPass::createShaderInstance(PSSG::PDX11RenderDevice* device)
{
    // A repeated init keeps the existing instance and only binds it again, so parameter values set
    // earlier are not lost to a new object.
    if (m_shaderInstance == nullptr)
    {
        // The lock lives until the end of this block. It is released before the bind below and
        // before createRenderInstance takes its own lock on the same database.
        PSSG::PDatabaseWriteLock lock(internalDatabaseId());
        PSSG::PDatabase* database = lock.getDatabase();
        if (database == nullptr)
            return PSSG::PE_RESULT_UNABLE_TO_ALLOCATE;
        PSSG::PResult result = PSSG::PE_RESULT_NO_ERROR;
        PSSG::PDatabaseUniqueNameHelper name(database, "pprocsi");
        m_shaderInstance =
            name.getText() != nullptr ? PSSG::PShaderInstance::create(m_shaderGroup, database, name, &result) : nullptr;
        // The creation call may return null while result still says no error, for example when no
        // unique name could be made. Out of memory is reported then, so that init never returns
        // success without an instance.
        if (m_shaderInstance == nullptr)
            return result != PSSG::PE_RESULT_NO_ERROR ? result : PSSG::PE_RESULT_OUT_OF_MEMORY;
    }
    PSSG::Extra::bindShaderInstance(*device->getImmediateCommandList(), m_shaderInstance, PSSG::PPlatformDataRequest());
    return PSSG::PE_RESULT_NO_ERROR;
}

PSSG::PResult dreFullscreenPass::createRenderInstance(PSSG::PDX11RenderDevice* device)
{
    PSSG::PResult result = PSSG::PE_RESULT_NO_ERROR;
    // The geometry marks whether creation has been tried. If it was made but the render instance
    // failed, a later init skips this block and ends at the uninitialized-data result below.
    if (m_geometry == nullptr)
    {
        PSSG::PDatabaseWriteLock lock(internalDatabaseId());
        PSSG::PDatabase* database = lock.getDatabase();
        if (database == nullptr)
            return PSSG::PE_RESULT_UNABLE_TO_ALLOCATE;
        // This is a virtual call, made from init and not from the constructor, so a derived pass's
        // shape is the one used.
        m_geometry = createGeometry(*database, &result);
        if (m_geometry == nullptr)
            return result != PSSG::PE_RESULT_NO_ERROR ? result : PSSG::PE_RESULT_OUT_OF_MEMORY;
        m_geometry->setIsTransient(true);
        PSSG::PDatabaseUniqueNameHelper name(database, "fsquad");
        PSSG::PObject* object =
            name.getText() != nullptr
                ? database->createAndAddObject(&PSSG::PRenderStreamInstance::s_element, name, &result)
                : nullptr;
        if (object == nullptr)
            return result != PSSG::PE_RESULT_NO_ERROR ? result : PSSG::PE_RESULT_OUT_OF_MEMORY;
        // The cast holds because the object was created from PRenderStreamInstance's own element
        // type.
        m_renderInstance = static_cast<PSSG::PRenderStreamInstance*>(object);
        PSSG::PRenderDataSource* source = PSSG::Extra::getFirstSource(m_geometry);
        result = m_renderInstance->addSource(source, nullptr);
        // The source also gives the draw its primitive and vertex count.
        if (result == PSSG::PE_RESULT_NO_ERROR)
            result = m_renderInstance->setIndices(nullptr, source);
        // The steps are chained on result: the first failure skips the remaining ones and is the
        // code returned.
        if (result == PSSG::PE_RESULT_NO_ERROR)
            result = m_renderInstance->setShader(m_shaderInstance);
        if (result != PSSG::PE_RESULT_NO_ERROR)
        {
            // An instance that cannot draw the quad is not kept: the pass
            // must then draw nothing.
            delete m_renderInstance;
            m_renderInstance = nullptr;
            return result;
        }
    }
    if (m_renderInstance == nullptr)
        return PSSG::PE_RESULT_UNINITIALIZED_DATA;
    PSSG::PDX11CommandList& list = *device->getImmediateCommandList();
    PSSG::Extra::bindSegmentSet(list, m_geometry, false, PSSG::PPlatformDataRequest());
    PSSG::Extra::bindRenderInstance(list, m_renderInstance, PSSG::PPlatformDataRequest());
    // The bind calls' own outcome is not read. Platform data on the render instance is the sign
    // that binding worked.
    return m_renderInstance->getPlatformData() != nullptr ? PSSG::PE_RESULT_NO_ERROR : PSSG::PE_RESULT_UNKNOWN_ERROR;
}

PSSG::PSegmentSet* dreFullscreenPass::createGeometry(PSSG::PDatabase& database, PSSG::PResult* result)
{
    return PSSG::Extra::createFullscreenSegmentSet(&database, 1.0f, 1.0f, result);
}

PSSG::PResult dreFullscreenPass::bindResources(urmResourceContext& context) const
{
    return context.addResource(CommonCore::tvFileNameRef(m_fileName));
}

void dreFullscreenPass::setTexture(const char* name, PSSG::PObject* texture)
{
    // The name is resolved to an index on each call, as in the other two setters, so no index has
    // to be kept up to date here.
    dnoSetTexture(m_shaderInstance, dnoParameterIndex(m_shaderInstance, name), texture);
}

// Exactly four floats are read from value, so the caller must pass at least four.
void dreFullscreenPass::setVectorParameter(const char* name, const float value[4])
{
    dnoSetVector4(m_shaderInstance, dnoParameterIndex(m_shaderInstance, name),
                  PSSG::PVector4{value[0], value[1], value[2], value[3]});
}

void dreFullscreenPass::setFloatParameter(const char* name, float value)
{
    dnoSetScalar(m_shaderInstance, dnoParameterIndex(m_shaderInstance, name), value);
}

void dreFullscreenPass::draw(const PSSG::PViewRecord* view)
{
    // A pass whose init failed has no render instance: its users still call
    // draw every frame.
    if (!m_enabled || m_renderInstance == nullptr || m_device == nullptr)
        return;
    PSSG::PDrawContext context(m_device->getImmediateCommandList());
    // All 32 bits are set, so no pass of the technique is filtered out.
    context.m_renderFlags = 0xFFFFFFFFu;
    context.m_view = view;
    PSSG::Extra::PInstanceRenderer renderer(context, true);
    (void)renderer.render(m_renderInstance, m_shaderInstance, 1);
}

// ---- dreScreenRectPass -----------------------------------------------------------

PSSG::PSegmentSet* dreScreenRectPass::createGeometry(PSSG::PDatabase& database, PSSG::PResult* result)
{
    return PSSG::Extra::createCameraSpaceSegmentSet(&database, -1.0f, 1.0f, 1.0f, -1.0f, result);
}

void dreScreenRectPass::setScreenRect(float x, float y, float width, float height)
{
    if (m_shaderInstance == nullptr)
        return;
    // A found index is kept, which spares the name lookup on later calls. While the parameter is
    // missing the index stays negative and the lookup is repeated each time.
    if (m_screenRectIndex < 0)
        m_screenRectIndex = dnoParameterIndex(m_shaderInstance, "ScreenRect");
    dnoSetVector4(m_shaderInstance, m_screenRectIndex, PSSG::PVector4{x, y, width, height});
}

} // namespace Tarvel
