// dreRender2D.cpp
#include "engine/display/displayrender/draw/dreRender2D.h"

#include "common/commoncore/tvCrt.h"
#include "common/utility/urm/urmResourceContext.h"
#include "engine/display/displaynodes/effects/dnoRenderSetup.h"
#include "engine/display/displayrender/frame/dreRenderTargetManager.h"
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
#include "scenegraph/render/PSSGEngineConstants.h"
#include "scenegraph/render/PSSGRenderTarget.h"
#include "scenegraph/render/PSSGTexture.h"
#include "scenegraph/shading/PSSGRenderInstance.h"
#include "scenegraph/shading/PSSGShaderGroup.h"
#include "scenegraph/shading/PSSGShaderInstance.h"

namespace Tarvel
{
// Draws textured quads with pools of render instances, one pool for each technique, whose position
// in this table is its row number. The device init sets up a database, one quad geometry shared by
// the pools, the shader groups and the parameter indices. A direct draw takes the next pool entry,
// writes the quad into its shader parameters, renders it and rewinds the row. acquire instead
// hands the filled instance to the caller and leaves it taken until resetFrame or a direct draw on
// that row. The splash quads and the back buffer copy are converted to the same quad form and go
// through the direct draw.
const char* const dreRender2D::c_techniqueNames[c_techniqueCount] = {
    "TechMain", "TechOpaque",   "TechMask", "TechMaskThreshold", "TechParentMask", "TechParentMaskThreshold",
    "TechMap",  "TechVideoYUV", "TechBlit", "TechBlitHDR",
};

// The order must match EParameter, which indexes the resolved positions of these names.
const char* const dreRender2D::c_parameterNames[c_parameterCount] = {
    "g_location0",
    "g_location1",
    "g_location2",
    "g_location3",
    "g_uv0",
    "g_uv1",
    "g_uv2",
    "g_uv3",
    "g_color",
    "g_threshold",
    "g_texture",
    "g_textureMask",
    "g_textureParentMask",
    "g_textureVideo0",
    "g_textureVideo1",
    "g_textureVideo2",
};

namespace
{
// Start positions within c_parameterNames. Locations and uvs are runs of four, one per corner, so
// the uv of corner 2 is 4 + 2 = 6, "g_uv2".
enum EParameter : uint32_t
{
    PARAM_LOCATION0 = 0,
    PARAM_UV0 = 4,
    PARAM_COLOR = 8,
    PARAM_THRESHOLD = 9,
    // Begins a run of three: texture, mask and parent mask at 10, 11 and 12. The video textures
    // form a matching run at 13 to 15.
    PARAM_TEXTURE = 10,
    PARAM_VIDEO0 = 13,
};
} // namespace

dreRender2D::~dreRender2D()
{
    m_frameQuads.destroy();
    destroyPools();
}

// Releases from the users down to what they use: instances, shaders, geometry, then the database.
// It leaves the object ready for another init.
void dreRender2D::destroyPools()
{
    for (Pool& pool : m_pools)
    {
        for (const PoolEntry& entry : pool.m_entries)
        {
            // The instance goes before the shader, since it was given that shader in grow.
            delete entry.m_instance;
            delete entry.m_shader;
        }
        pool.m_entries.destroy();
        // Also zeroes the capacity and the use count, so the next takeNext grows the row from the
        // start.
        pool = Pool();
    }
    delete m_geometry;
    m_geometry = nullptr;
    // Only a database created by init is unloaded; one passed in by id stays with its owner.
    if (m_ownsDatabase && m_databaseId != 0)
        (void)PSSG::PLinkResolver::unload(m_databaseId);
    m_ownsDatabase = false;
    m_databaseId = 0;
}

PSSG::PResult dreRender2D::init(PSSG::PDX11RenderDevice* device, const char* databaseName, const char* shaderFile,
                                uint32_t existingDatabaseId)
{
    if (device == nullptr || shaderFile == nullptr)
        return PSSG::PE_RESULT_NULL_POINTER_ARGUMENT;
    // Makes init repeatable: the pools, geometry and owned database of an earlier call go first.
    destroyPools();
    m_device = device;
    CommonCore::tvSnprintf(m_shaderFile, sizeof(m_shaderFile), "%s", shaderFile);
    CommonCore::tvSnprintf(m_name, sizeof(m_name), "%s", databaseName != nullptr ? databaseName : "");
    PSSG::PResult result = PSSG::PE_RESULT_NO_ERROR;
    if (existingDatabaseId == 0)
    {
        m_databaseId = PSSG::PLinkResolver::createDatabase(databaseName, nullptr, &result);
        if (m_databaseId == 0)
            return result != PSSG::PE_RESULT_NO_ERROR ? result : PSSG::PE_RESULT_UNABLE_TO_ALLOCATE;
        m_ownsDatabase = true;
        if (PSSG::PDatabase* database = PSSG::PLinkResolver::findDatabase(m_databaseId))
            database->markLoaded();
    }
    else
        m_databaseId = existingDatabaseId;
    {
        // The inner scope releases this write lock before the rows are set up, because grow takes
        // a write lock of its own.
        PSSG::PDatabaseWriteLock lock(m_databaseId);
        if (lock.getDatabase() == nullptr)
            return PSSG::PE_RESULT_UNABLE_TO_ALLOCATE;
        m_geometry = PSSG::Extra::createCameraSpaceSegmentSet(lock.getDatabase(), -1.0f, 1.0f, 1.0f, -1.0f, &result);
        if (m_geometry == nullptr)
            return result != PSSG::PE_RESULT_NO_ERROR ? result : PSSG::PE_RESULT_OUT_OF_MEMORY;
        m_geometry->setIsTransient(true);
    }
    PSSG::Extra::bindSegmentSet(*device->getImmediateCommandList(), m_geometry, false, PSSG::PPlatformDataRequest());

    // A technique that cannot be linked does not stop the setup. The remaining rows still become
    // usable, and the failure is returned at the end.
    PSSG::PResult missing = PSSG::PE_RESULT_NO_ERROR;
    for (uint32_t row = 0; row < c_techniqueCount; ++row)
    {
        Pool& pool = m_pools[row];
        pool.m_techniqueName = c_techniqueNames[row];
        pool.m_group = PSSG::PDatabase::linkShaderGroup(m_shaderFile, pool.m_techniqueName);
        // Cleared before the group is tested, so a row without a group does not keep indices from
        // an earlier init.
        for (int32_t& index : m_parameters[row])
            index = -1;
        if (pool.m_group == nullptr)
        {
            missing = PSSG::PE_RESULT_FILE_DOES_NOT_EXIST;
            continue;
        }
        // The first instance counts as in use until the row's next draw or
        // resetFrame.
        const PoolEntry* first = takeNext(row);
        // The indices found on the first shader serve the whole row, since its shaders are all
        // created from the same group.
        if (first != nullptr && first->m_shader != nullptr)
            for (uint32_t i = 0; i < c_parameterCount; ++i)
                m_parameters[row][i] = dnoParameterIndex(first->m_shader, c_parameterNames[i]);
    }
    return missing;
}

// Looks at an entry without taking it. The result is null beyond the pool's size and also for an
// entry that grow could not complete.
PSSG::PRenderStreamInstance* dreRender2D::getPoolInstance(uint32_t row, uint32_t index) const
{
    if (row >= c_techniqueCount || index >= m_pools[row].m_entries.size())
        return nullptr;
    return m_pools[row].m_entries[index].m_instance;
}

// count is the new total, not the number to add. Existing entries are kept, but the resize may
// move them, so a pointer from takeNext must not be held across another take on the same row.
void dreRender2D::grow(Pool& pool, uint32_t count)
{
    const uint32_t first = pool.m_entries.size();
    pool.m_entries.resize(count);
    // The capacity rises even if some entries fail below, so a failed entry stays empty and is not
    // tried again.
    pool.m_capacity = count;
    PSSG::PDX11CommandList* list = static_cast<PSSG::PDX11RenderDevice*>(m_device)->getImmediateCommandList();
    PSSG::PDatabaseWriteLock lock(m_databaseId);
    PSSG::PDatabase* database = lock.getDatabase();
    for (uint32_t i = first; i < count; ++i)
    {
        PoolEntry& entry = pool.m_entries[i];
        entry = PoolEntry();
        if (database == nullptr)
            continue;
        PSSG::PResult result = PSSG::PE_RESULT_NO_ERROR;
        PSSG::PObject* object = nullptr;
        {
            // The index in the name tells the row's objects apart, for example "RI_TechMain_0" and
            // "RI_TechMain_1".
            PSSG::PDatabaseUniqueNameHelper name(database, "RI_%s_%i", pool.m_techniqueName, int(i));
            object = name.getText() != nullptr
                         ? database->createAndAddObject(&PSSG::PRenderStreamInstance::s_element, name, &result)
                         : nullptr;
        }
        PSSG::PShaderInstance* shader = nullptr;
        {
            PSSG::PDatabaseUniqueNameHelper name(database, "SI_%s_%i", pool.m_techniqueName, int(i));
            shader = name.getText() != nullptr ? PSSG::PShaderInstance::create(pool.m_group, database, name, &result)
                                               : nullptr;
        }
        auto* instance = static_cast<PSSG::PRenderStreamInstance*>(object);
        bool complete = instance != nullptr && shader != nullptr;
        if (complete)
        {
            // The source also gives the draw its primitive and vertex count.
            PSSG::PRenderDataSource* source = PSSG::Extra::getFirstSource(m_geometry);
            // The chain stops at the first failing step, and the entry is then discarded as a
            // whole.
            complete = instance->addSource(source, nullptr) == PSSG::PE_RESULT_NO_ERROR &&
                       instance->setIndices(nullptr, source) == PSSG::PE_RESULT_NO_ERROR &&
                       instance->setShader(shader) == PSSG::PE_RESULT_NO_ERROR;
        }
        if (complete && list != nullptr)
        {
            PSSG::Extra::bindRenderInstance(*list, instance, PSSG::PPlatformDataRequest());
            // An instance that got no platform data from the bind is treated as failed. Without a
            // command list this check is skipped and the instance is kept unbound.
            complete = instance->getPlatformData() != nullptr;
        }
        if (!complete)
        {
            // The entry stays empty; the others are still made.
            delete instance;
            delete shader;
            continue;
        }
        entry.m_instance = instance;
        entry.m_shader = shader;
    }
}

// Hands out entries in order and grows the pool when all are taken. Null means a bad row or one
// without a shader group; a returned entry may still be empty, so callers also test m_instance.
dreRender2D::PoolEntry* dreRender2D::takeNext(uint32_t row)
{
    if (row >= c_techniqueCount || m_pools[row].m_group == nullptr)
        return nullptr;
    Pool& pool = m_pools[row];
    // Capacities run 1, 11, 21 and so on: the second take without a rewind grows the pool to 11,
    // the twelfth to 21.
    if (pool.m_inUse >= pool.m_capacity)
        grow(pool, pool.m_capacity == 0 ? 1 : pool.m_capacity + 10);
    return &pool.m_entries[pool.m_inUse++];
}

void dreRender2D::setQuad(const PoolEntry& entry, const dreRender2DQuad& quad, uint32_t row) const
{
    PSSG::PShaderInstance* shader = entry.m_shader;
    const int32_t* index = m_parameters[row];
    // For the video row the quad's texture, mask and parent mask fields carry the three video
    // textures, so the same three calls write to 13 to 15 instead of 10 to 12.
    const uint32_t textures = row == c_videoRow ? PARAM_VIDEO0 : PARAM_TEXTURE;
    dnoSetTexture(shader, index[textures], quad.m_texture);
    dnoSetTexture(shader, index[textures + 1], quad.m_mask);
    dnoSetTexture(shader, index[textures + 2], quad.m_parentMask);
    for (uint32_t i = 0; i < 4; ++i)
    {
        const float* l = quad.m_location[i];
        // The fourth component is fixed at 1; the quad supplies only x, y and z.
        dnoSetVector4(shader, index[PARAM_LOCATION0 + i], PSSG::PVector4{l[0], l[1], l[2], 1.0f});
        const float* uv = quad.m_uv[i];
        dnoSetVector4(shader, index[PARAM_UV0 + i], PSSG::PVector4{uv[0], uv[1], uv[2], uv[3]});
    }
    const float* c = quad.m_color;
    dnoSetVector4(shader, index[PARAM_COLOR], PSSG::PVector4{c[0], c[1], c[2], c[3]});
    dnoSetScalar(shader, index[PARAM_THRESHOLD], quad.m_threshold);
}

// Fills an instance for the caller to render. The entry stays taken, so several quads can be held
// at once. A direct draw on the same row rewinds it, after which later takes overwrite the
// parameters of instances handed out here.
PSSG::PRenderStreamInstance* dreRender2D::acquire(const dreRender2DQuad& quad, uint32_t row)
{
    const PoolEntry* entry = takeNext(row);
    if (entry == nullptr || entry->m_instance == nullptr)
        return nullptr;
    setQuad(*entry, quad, row);
    return entry->m_instance;
}

PSSG::PResult dreRender2D::addResources(urmResourceContext& context)
{
    return context.addResource(CommonCore::tvFileNameRef(c_shaderFile));
}

void dreRender2D::draw(PSSG::PDX11CommandList& context, const dreRender2DQuad& quad, const PSSG::PViewData& view,
                       uint32_t row)
{
    const PoolEntry* entry = takeNext(row);
    if (entry != nullptr && entry->m_instance != nullptr)
    {
        setQuad(*entry, quad, row);
        // The parameters just set reach the device before the draw.
        PSSG::Extra::bindShaderInstance(context, entry->m_shader, PSSG::PPlatformDataRequest());
        // The same view fills both slots of the record, which must live until render returns
        // because the draw context keeps only its address.
        const PSSG::PViewRecord record{view, view};
        PSSG::PDrawContext draw(&context);
        draw.m_renderFlags = 0xFFFFFFFFu;
        draw.m_view = &record;
        PSSG::Extra::PInstanceRenderer renderer(draw, true);
        (void)renderer.render(entry->m_instance, entry->m_shader, 1);
    }
    // Rewinds even when nothing was drawn, so repeated direct draws reuse the row's first entry
    // instead of growing the pool.
    if (row < c_techniqueCount)
        m_pools[row].m_inUse = 0;
}

void dreRender2D::draw(const dreRender2DQuad& quad, uint32_t row)
{
    PSSG::PDX11CommandList* list = m_device != nullptr ? m_device->getImmediateCommandList() : nullptr;
    if (list != nullptr)
        draw(*list, quad, PSSG::PViewData(), row);
    else if (row < c_techniqueCount)
        m_pools[row].m_inUse = 0;
}

// Makes the entries available again without freeing them; pools keep the largest size they
// reached.
void dreRender2D::resetFrame()
{
    for (Pool& pool : m_pools)
        pool.m_inUse = 0;
}

// Stores the device, name and shader database id only. It builds no pools and leaves m_databaseId
// alone, so until the other init has run drawQuad merely records its quads.
bool dreRender2D::init(PSSG::PRenderInterface* device, const char* name, uint32_t shaderDatabaseId)
{
    if (device == nullptr || shaderDatabaseId == 0)
        return false;
    m_device = device;
    m_shaderDatabaseId = shaderDatabaseId;
    CommonCore::tvSnprintf(m_name, sizeof(m_name), "%s", name != nullptr ? name : "");
    return true;
}

void dreRender2D::beginFrame() { m_frameQuads.clear(); }

void dreRender2D::drawQuad(const Quad& quad)
{
    // Recorded before the database test, so the frame's list is complete even when nothing can be
    // drawn.
    m_frameQuads.push_back(quad);
    if (m_databaseId == 0)
        return;
    // The splash rows as techniques: standard quads with the main one, HDR
    // output with the HDR blit, video frames with the three-plane one.
    const uint32_t row = quad.m_row == ROW_VIDEO ? c_videoRow : quad.m_row == ROW_HDR ? 9u : 0u;
    dreRender2DQuad pooled;
    pooled.m_texture = quad.m_textures[0];
    pooled.m_mask = quad.m_textures[1];
    pooled.m_parentMask = quad.m_textures[2];
    // Corners go around the rectangle: (x, y), (x + w, y), (x + w, y + h), (x, y + h). With x 0.25
    // and width 0.5 the x values are 0.25, 0.75, 0.75, 0.25. The uv arrays follow the same order,
    // so each corner keeps its own texture coordinate.
    const float x[4] = {quad.m_x, quad.m_x + quad.m_width, quad.m_x + quad.m_width, quad.m_x};
    const float y[4] = {quad.m_y, quad.m_y, quad.m_y + quad.m_height, quad.m_y + quad.m_height};
    const float u[4] = {quad.m_u0, quad.m_u1, quad.m_u1, quad.m_u0};
    const float v[4] = {quad.m_v0, quad.m_v0, quad.m_v1, quad.m_v1};
    for (uint32_t i = 0; i < 4; ++i)
    {
        pooled.m_location[i][0] = x[i];
        pooled.m_location[i][1] = y[i];
        pooled.m_uv[i][0] = u[i];
        pooled.m_uv[i][1] = v[i];
    }
    for (uint32_t i = 0; i < 4; ++i)
        pooled.m_color[i] = quad.m_colour[i];
    draw(pooled, row);
}

void dreRender2D::copyMainTargetToBackBuffer(bool hdrOutput)
{
    // The count and the HDR flag are updated before the early return, so they record the request
    // even when no copy takes place.
    ++m_copyCount;
    m_lastCopyHdr = hdrOutput;
    const dreRenderTargetManager* targets = dreRenderTargetManager::s_instance;
    // The source is the splash target's texture, or null when the manager or that target does not
    // exist.
    PSSG::PTexture* source =
        targets != nullptr && targets->m_splash != nullptr ? targets->m_splash->getTexture() : nullptr;
    if (m_databaseId == 0 || source == nullptr)
        return;
    // The whole window, in the splash quads' coordinates.
    dreRender2DQuad quad;
    quad.m_texture = source;
    // Serves as both position and uv, in drawQuad's corner order, so the full texture maps onto
    // the full area unflipped in these coordinates.
    const float corners[4][2] = {{0.0f, 0.0f}, {1.0f, 0.0f}, {1.0f, 1.0f}, {0.0f, 1.0f}};
    for (uint32_t i = 0; i < 4; ++i)
    {
        quad.m_location[i][0] = quad.m_uv[i][0] = corners[i][0];
        quad.m_location[i][1] = quad.m_uv[i][1] = corners[i][1];
    }
    draw(quad, hdrOutput ? c_blitHdrRow : c_blitRow);
}

} // namespace Tarvel
