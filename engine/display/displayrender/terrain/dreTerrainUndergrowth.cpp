// dreTerrainUndergrowth.cpp
#include "engine/display/displayrender/terrain/dreTerrainUndergrowth.h"

#include "engine/display/displaynodes/terrain/dnoTerrain.h"
#include "engine/display/displayrender/frame/dreDeferredRenderer.h"
#include "engine/display/displayrender/frame/dreRenderFrameData.h"
#include "engine/display/displayrender/frame/dreRenderManager.h"
#include "engine/display/displayrender/frame/dreRenderTargetManager.h"
#include "engine/world/worldcore/wcoPlatform.h"
#include "scenegraph/core/PSSGDatabase.h"
#include "scenegraph/render/PSSGRenderTarget.h"
#include "scenegraph/render/PSSGTexture.h"
#include "scenegraph/shading/PSSGLODRenderNode.h"
#include "scenegraph/shading/PSSGRenderNode.h"

#include <algorithm>
#include <cstdio>

namespace Tarvel
{
namespace
{
using Masks = dreTerrainInstanceMasks;

// Distances arrive in terrain units, while the terrain's local space is 100 times finer: a
// distance of 40 reaches 4000 there, and a local coordinate of 1000 becomes 10 for the zones. The
// two constants are reciprocals and must change together.
constexpr float c_worldPerTerrainUnit = 100.0f;
constexpr float c_terrainPerWorldUnit = 0.01f;
// The blend image's size when no blend target exists yet (the targets'
// own size).
constexpr uint32_t c_defaultBlendSize = 64;

// Linear search by address only; the object itself is never read.
template <typename T>
bool contains(const CommonCore::tvVector<T*>& pool, const void* object)
{
    return std::find(pool.begin(), pool.end(), object) != pool.end();
}

bool isEditor() { return wcoPlatform::getApplicationType() == CommonCore::tvApplicationType_Editor; }

} // namespace

// ---- Pool ----------------------------------------------------------------------------------------------------

dreTerrainUndergrowthNodePool::~dreTerrainUndergrowthNodePool() { flush(); }

// T must be the class that type describes, since the created object is cast without a check. A
// batch cut short by a failed create still succeeds if the pool holds anything, so callers may
// rely on pool.back() after true.
template <typename T>
bool dreTerrainUndergrowthNodePool::refill(CommonCore::tvVector<T*>& pool, const PSSG::PElement* type,
                                           const char* format, uint32_t batch)
{
    if (m_database == nullptr)
        return false;
    pool.reserve(pool.size() + batch);
    for (uint32_t i = 0; i < batch; ++i)
    {
        char name[96];
        (void)std::snprintf(name, sizeof(name), format, int(m_counter));
        // Advances even when the create below fails, so a number is never used for two names.
        ++m_counter;
        auto* object = static_cast<T*>(create(type, name));
        if (object == nullptr)
            break;
        // Only nodes have bounds and a mask; streams and textures go into their pools as created.
        // A fresh node waits hidden, just like a released one.
        if constexpr (std::is_base_of_v<PSSG::PNode, T>)
        {
            object->setBounds(PSSG::PVector4{}, PSSG::PVector4{});
            object->setNodeMask(object->getNodeMask() | Masks::c_hidden);
        }
        pool.push_back(object);
    }
    return !pool.empty();
}

// The pool must not be empty; both callers refill it first. The node released last is handed out
// first.
template <typename T>
T* dreTerrainUndergrowthNodePool::takeNode(CommonCore::tvVector<T*>& pool)
{
    T* node = pool.back();
    pool.pop_back();
    dreTerrainInstancesZone::s_resetBox(*node);
    // Clears every mask bit, not just the hidden one that parking set, so the user starts from an
    // empty mask.
    node->setNodeMask(0);
    // A released node is parked under the pool node. It leaves detached, and the caller has to
    // attach it to its own parent.
    if (PSSG::PNode* parent = node->getParent())
        (void)parent->removeChild(node);
    return node;
}

PSSG::PRenderNode* dreTerrainUndergrowthNodePool::createRenderNode(const char*)
{
    if (m_nodes.empty() &&
        !refill(m_nodes, &PSSG::PRenderNode::s_element, "node-terrainUndergrowthProvide_%d", c_nodeBatch))
        return nullptr;
    return takeNode(m_nodes);
}

PSSG::PLODRenderNode* dreTerrainUndergrowthNodePool::createLODRenderNode(const char*)
{
    if (m_lodNodes.empty() &&
        !refill(m_lodNodes, &PSSG::PLODRenderNode::s_element, "lodNode-terrainUndergrowthProvide_%d", c_lodNodeBatch))
        return nullptr;
    return takeNode(m_lodNodes);
}

// Strips a node back to a neutral state and parks it for reuse: detached from its user, identity
// matrix, hidden, and without its multi-instance streams, which go back to their own pool. Null is
// ignored.
void dreTerrainUndergrowthNodePool::releaseNode(PSSG::PNode* node)
{
    if (node == nullptr)
        return;
    if (!node->isTypeOf(&PSSG::PRenderNode::s_element))
    {
        // Not a kind this pool keeps.
        delete node;
        return;
    }
    // An LOD node also passes the render node test above, so the exact kind is remembered here to
    // choose the right pool at the end.
    const bool lod = node->isTypeOf(&PSSG::PLODRenderNode::s_element);
    if (lod)
        static_cast<PSSG::PLODRenderNode*>(node)->reset();
    // Without a pool node the released node stays under its old parent, merely hidden, until
    // takeNode detaches it.
    if (m_pool != nullptr && node->getParent() != m_pool)
    {
        if (PSSG::PNode* parent = node->getParent())
            (void)parent->removeChild(node);
        (void)m_pool->addChild(node);
    }
    node->setLocalMatrix(PSSG::PMatrix4::identity());
    node->setNodeMask(node->getNodeMask() | Masks::c_hidden);
    auto* render = static_cast<PSSG::PRenderNode*>(node);
    // The streams are collected before any is released, because releasing one removes it from this
    // node's instance list and would break the walk along getNextInNode. Instances of other kinds
    // stay on the node.
    CommonCore::tvVector<PSSG::PRenderStreamMultiInstance*> streams;
    for (PSSG::PRenderInstance* instance = render->getFirstRenderInstance(); instance != nullptr;
         instance = instance->getNextInNode())
        if (instance->isTypeOf(&PSSG::PRenderStreamMultiInstance::s_element))
            streams.push_back(static_cast<PSSG::PRenderStreamMultiInstance*>(instance));
    for (PSSG::PRenderStreamMultiInstance* stream : streams)
        releaseRenderStream(stream);
    if (lod)
        m_lodNodes.push_back(static_cast<PSSG::PLODRenderNode*>(node));
    else
        m_nodes.push_back(render);
}

// A stream needs no preparation when taken, since releaseRenderStream has already reset it and
// removed it from its node.
PSSG::PRenderStreamMultiInstance* dreTerrainUndergrowthNodePool::createRenderStream(const char*)
{
    if (m_streams.empty() && !refill(m_streams, &PSSG::PRenderStreamMultiInstance::s_element,
                                     "rmi-terrainUndergrowthProvide_%d", c_streamBatch))
        return nullptr;
    PSSG::PRenderStreamMultiInstance* stream = m_streams.back();
    m_streams.pop_back();
    return stream;
}

void dreTerrainUndergrowthNodePool::releaseRenderStream(PSSG::PRenderStreamMultiInstance* stream)
{
    if (stream == nullptr)
        return;
    stream->reset();
    // A pooled stream must not stay attached, or its former node would share it with the next
    // user.
    if (PSSG::PVisibleRenderNode* holder = stream->getRenderNode())
        (void)holder->removeRenderInstance(stream);
    m_streams.push_back(stream);
}

PSSG::PTexture* dreTerrainUndergrowthNodePool::createTexture(const char*)
{
    if (m_textures.empty() &&
        !refill(m_textures, &PSSG::PTexture::s_element, "texture-terrainUndergrowthProvide_%d", c_textureBatch))
        return nullptr;
    PSSG::PTexture* texture = m_textures.back();
    m_textures.pop_back();
    return texture;
}

// Unlike nodes and streams, a texture is pooled as it is, so the next user receives it with
// whatever state it last had.
void dreTerrainUndergrowthNodePool::releaseTexture(PSSG::PTexture* texture)
{
    if (texture != nullptr)
        m_textures.push_back(texture);
}

// Each list is emptied after its objects are deleted, so the destructor's call after an earlier
// flush finds nothing left. Objects currently handed out are not touched.
void dreTerrainUndergrowthNodePool::flush()
{
    // Streams first: a pooled node may still hold none, but a stream's
    // holder must not be gone before it.
    for (PSSG::PRenderStreamMultiInstance* stream : m_streams)
        delete stream;
    m_streams.destroy();
    for (PSSG::PLODRenderNode* node : m_lodNodes)
        delete node;
    m_lodNodes.destroy();
    for (PSSG::PRenderNode* node : m_nodes)
        delete node;
    m_nodes.destroy();
    for (PSSG::PTexture* texture : m_textures)
        delete texture;
    m_textures.destroy();
}

// Drops the pointers without deleting anything, so from here on the pool will not destroy these
// objects.
void dreTerrainUndergrowthNodePool::forget()
{
    m_streams.destroy();
    m_lodNodes.destroy();
    m_nodes.destroy();
    m_textures.destroy();
}

// True only while the node waits in a pool; one that has been handed out is no longer found.
bool dreTerrainUndergrowthNodePool::ownsNode(const PSSG::PNode* node) const
{
    return contains(m_nodes, node) || contains(m_lodNodes, node);
}

bool dreTerrainUndergrowthNodePool::ownsRenderStream(const PSSG::PRenderStreamMultiInstance* stream) const
{
    return contains(m_streams, stream);
}

// ---- Container -------------------------------------------------------------------------------------------------

dreTerrainUndergrowth::dreTerrainUndergrowth(dnoTerrain* terrain, uint32_t databaseId, float zoneSize)
    : dreTerrainInstances(terrain, new dreTerrainUndergrowthNodePool(terrain, databaseId), c_kind, zoneSize)
{
}

dreTerrainUndergrowth::~dreTerrainUndergrowth()
{
    {
        // The inner scope ends the lock before the factory is deleted, because the lock refers to
        // it. Zones go before the flush so that whatever they return to the pools is destroyed as
        // well.
        const dreTerrainInstancesDatabaseLock lock(*m_factory);
        clearZones(2);
        m_factory->flush();
    }
    onZonesCleared();
    delete m_factory;
    m_factory = nullptr;
}

// Both lists hold plain zone pointers and own nothing, so they must be emptied whenever the zones
// are deleted. setDisabled also uses this while the zones live on.
void dreTerrainUndergrowth::onZonesCleared()
{
    m_blendQueue.clear();
    m_activeZones.clear();
}

// Every zone of this container is made here, which is what makes the downcasts to
// dreTerrainUndergrowthZone valid.
dreTerrainInstancesZone* dreTerrainUndergrowth::createZone(PSSG::PNode* root, uint32_t index,
                                                           const PSSG::PVector4& centre, const PSSG::PVector4& size)
{
    return new dreTerrainUndergrowthZone(m_terrain, root, m_factory, centre, size, index);
}

// A renderer set explicitly wins over the manager's. The result is null when neither exists, and
// the blend queue then simply waits.
dreDeferredRenderer* dreTerrainUndergrowth::getRenderer() const
{
    if (m_renderer != nullptr)
        return m_renderer;
    return dreRenderManager::s_instance != nullptr ? dreRenderManager::s_instance->getRenderer() : nullptr;
}

void dreTerrainUndergrowth::update(const dreCameraData& camera, float distance) { update(camera.m_position, distance); }

// Works in the terrain's local space, so the rectangle of zones around the viewer follows the
// terrain's own axes even when it is moved or rotated. Each zone is stepped at most once per call;
// a second step would count it twice as busy and list it twice as active.
void dreTerrainUndergrowth::update(const PSSG::PVector4& cameraPosition, float distance)
{
    if (m_disabled || m_terrain == nullptr)
        return;
    const PSSG::PMatrix4 inverse = PSSG::PMatrix4::affineInverse(m_terrain->getGlobalMatrix());
    const PSSG::PVector4 local = inverse.transformPoint(cameraPosition);
    const PSSG::PVector4 viewer{local.x * c_terrainPerWorldUnit, local.y * c_terrainPerWorldUnit,
                                local.z * c_terrainPerWorldUnit, 1.0f};

    const dreTerrainInstancesDatabaseLock lock(*m_factory);
    // Reset before the early return, so an empty grid reports no busy zones.
    m_busyCount = 0;
    if (m_zones.empty())
        return;
    const float reach = distance * c_worldPerTerrainUnit;
    uint32_t c0 = 0, r0 = 0, c1 = 0, r1 = 0;
    // The two opposite corners of the square around the viewer give an inclusive range of columns
    // and rows. With local.x at 1000 and a reach of 4000 it spans -3000 to 5000 in x.
    getZoneIndices(PSSG::PVector4{local.x - reach, local.y - reach, 0.0f, 1.0f}, c0, r0);
    getZoneIndices(PSSG::PVector4{local.x + reach, local.y + reach, 0.0f, 1.0f}, c1, r1);

    // The zones visible last time that are now outside the rectangle still
    // need their step (they hide, or finish what they started).
    CommonCore::tvVector<dreTerrainUndergrowthZone*> previous = std::move(m_activeZones);
    m_activeZones.clear();
    for (dreTerrainUndergrowthZone* zone : previous)
    {
        // Zone indices run row by row: with 10 columns, index 23 is column 3 of row 2.
        const uint32_t column = zone->getIndex() % m_columns;
        const uint32_t row = zone->getIndex() / m_columns;
        // Zones inside the rectangle are left to the loop below, which steps them whether or not
        // they were visible before.
        if (column < c0 || column > c1 || row < r0 || row > r1)
            updateZone(*zone, viewer, distance);
    }
    for (uint32_t row = r0; row <= r1; ++row)
        for (uint32_t column = c0; column <= c1; ++column)
            if (dreTerrainInstancesZone* zone = getZone(column, row))
                updateZone(*static_cast<dreTerrainUndergrowthZone*>(zone), viewer, distance);
    // Served after all the steps, so a zone that asked to leave the queue this frame is no longer
    // in it.
    serveBlendQueue();
}

// Steps one zone and turns its returned flags into list changes. A zone that is not visible
// afterwards drops out of the active list and is stepped again only once the rectangle covers it.
void dreTerrainUndergrowth::updateZone(dreTerrainUndergrowthZone& zone, const PSSG::PVector4& viewer, float distance)
{
    const uint32_t flags = zone.update(viewer, distance);
    if ((flags & dreTerrainUndergrowthZone::c_queue) != 0)
        m_blendQueue.push_back(&zone);
    if ((flags & dreTerrainUndergrowthZone::c_dequeue) != 0)
    {
        const auto found = std::find(m_blendQueue.begin(), m_blendQueue.end(), &zone);
        if (found != m_blendQueue.end())
            m_blendQueue.remove(uint32_t(found - m_blendQueue.begin()));
    }
    if (zone.isVisible())
        m_activeZones.push_back(&zone);
    if ((flags & dreTerrainUndergrowthZone::c_busy) != 0)
        ++m_busyCount;
}

// Hands waiting zones to the renderer from the front of the queue. Until the terrain is ready and
// a renderer exists, the queue is kept untouched.
void dreTerrainUndergrowth::serveBlendQueue()
{
    // Latched: once the count has been seen at zero or below, it is not asked again here.
    if (!m_terrainReady)
        m_terrainReady = m_terrain->getRefCount() <= 0;
    dreDeferredRenderer* renderer = getRenderer();
    if (!m_terrainReady || renderer == nullptr)
        return;
    uint32_t width = c_defaultBlendSize;
    uint32_t height = c_defaultBlendSize;
    const dreRenderTargetManager* targets = dreRenderTargetManager::s_instance;
    if (targets != nullptr && !targets->m_terrainBlend.empty() && targets->m_terrainBlend[0] != nullptr)
    {
        width = targets->m_terrainBlend[0]->getWidth();
        height = targets->m_terrainBlend[0]->getHeight();
    }
    while (!m_blendQueue.empty())
    {
        // Refused (the renderer's queue is full): the zone stays first and
        // the rest waits for the next frame.
        if (m_blendQueue[0]->requestBlend(*renderer, this, width, height) < 0)
            break;
        m_blendQueue.remove(0);
    }
}

// The corners may come in either order. They are sample indices, converted to local coordinates
// before being compared with the zones.
void dreTerrainUndergrowth::invalidateArea(int32_t x0, int32_t y0, int32_t x1, int32_t y1)
{
    if (!isEditor() || m_terrain == nullptr)
        return;
    const float spacing = m_terrain->texelPerMeter;
    // Samples are centred on the middle index: with 513 samples, index 0 lies at -256 spacings and
    // 512 at +256. The 64-bit signed subtraction keeps indices left of the middle negative instead
    // of wrapping as unsigned.
    const auto coordinate = [spacing](int32_t k, uint32_t count)
    { return float(int64_t(k) - int64_t((count - 1) / 2)) * spacing; };
    const float ax0 = coordinate(std::min(x0, x1), m_terrain->textureSizeX);
    const float ax1 = coordinate(std::max(x0, x1), m_terrain->textureSizeX);
    const float ay0 = coordinate(std::min(y0, y1), m_terrain->textureSizeY);
    const float ay1 = coordinate(std::max(y0, y1), m_terrain->textureSizeY);
    for (uint32_t i = 0; i < m_zones.size(); ++i)
    {
        dreTerrainUndergrowthZone* zone = getUndergrowthZone(i);
        const PSSG::PVector4& c = zone->getCentre();
        const PSSG::PVector4& s = zone->getSize();
        // Skips zones entirely outside; a shared edge still counts as overlap. A zone centred at
        // 800 with size 1600 ends at 1600, so a rectangle starting there regenerates it, and
        // always as a whole.
        if (c.x + s.x * 0.5f < ax0 || c.x - s.x * 0.5f > ax1 || c.y + s.y * 0.5f < ay0 || c.y - s.y * 0.5f > ay1)
            continue;
        zone->invalidateAll();
    }
}

// Goes through all zones, not just the active ones, so hidden zones that kept their states are
// reached too.
void dreTerrainUndergrowth::invalidateParam(const dreTerrainUndergrowthGeneratorParameter* parameter)
{
    if (!isEditor())
        return;
    for (uint32_t i = 0; i < m_zones.size(); ++i)
        getUndergrowthZone(i)->invalidateParam(parameter);
}

// Enabling only clears the flag; the next update finds the zones around the viewer again and
// rebuilds the active list. Disabling acts at once, under the database lock because hiding changes
// the scene.
void dreTerrainUndergrowth::setDisabled(bool disabled)
{
    m_disabled = disabled;
    if (!disabled)
        return;
    const dreTerrainInstancesDatabaseLock lock(*m_factory);
    for (dreTerrainUndergrowthZone* zone : m_activeZones)
    {
        if (zone->isVisible())
            (void)zone->setVisible(false);
        zone->clearDirty();
        zone->leaveQueue();
    }
    // A queued zone need not be visible and so may be absent from the active list; it still has to
    // learn that its place in the queue is gone.
    for (dreTerrainUndergrowthZone* zone : m_blendQueue)
        zone->leaveQueue();
    // Last, because both loops above read the lists that this empties.
    onZonesCleared();
}

} // namespace Tarvel
