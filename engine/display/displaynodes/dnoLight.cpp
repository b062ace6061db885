// dnoLight.cpp
#include "engine/display/displaynodes/dnoLight.h"

#include "common/commoncore/tvReflectedType.h"
#include "common/commoncore/tvReflectionTemplates.h"
#include "common/commoncore/tvTag.h"
#include "engine/appli/amaMainObjects.h"
#include "engine/display/displaynodes/dnoLightShadowCache.h"
#include "engine/display/displaynodes/model/dnoGraphicModel.h"
#include "engine/display/displayrender/frame/dreRenderManager.h"
#include "engine/display/displayrender/lighting/dreLightBehavior.h"
#include "engine/display/displayrender/visibility/dreShadowCasterCollector.h"
#include "engine/display/displaytool/dtoDebugDrawManager.h"
#include "engine/world/worldcore/wcoCommonCoreReflectedTypes.h"
#include "engine/world/worldcore/wcoSceneGraphFactory.h"
#include "engine/world/worldgame/wgaLayer.h"
#include "scenegraph/core/PSSGDatabase.h"
#include "scenegraph/core/PSSGElement.h"
#include "scenegraph/core/PSSGLinkResolver.h"
#include "scenegraph/core/PSSGPropertyDefinition.h"
#include "scenegraph/extra/PSSGExtraRenderData.h"
#include "scenegraph/geometry/PSSGExtraBoundingVolumes.h"
#include "scenegraph/nodes/PSSGCamera.h"
#include "scenegraph/render/PSSGRenderInterface.h"
#include "scenegraph/renderdata/PSSGRenderDataSource.h"
#include "scenegraph/shading/PSSGRenderInstance.h"
#include "scenegraph/shading/PSSGRenderNode.h"
#include "scenegraph/shading/PSSGShaderGroup.h"
#include "scenegraph/shading/PSSGShaderInstance.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace Tarvel
{
namespace
{
// Code for a light node that can bake the shadow casters in its view into a separate cache
// database and draw itself in the editor. A bake gathers triangles through the light's shadow
// camera into buckets, welds them, stores them as nodes in the cache database and hangs transient
// clones of those nodes under the light. Loading hangs clones of nodes already in that database
// instead. m_cacheCopies records the clones, so that baking, cloning and deleting can tell them
// from the light's other children. m_resource supplies the database id, so it must be bound or
// given a version before the cache database can be reached.
int32_t s_uidIndex = 0;
int32_t s_invalidateLayerIndex = 0;
// The table stores the addresses of the two indices, and loadLight and saveLight hand the index
// values to m_resource, so the same variables must serve the table and both calls.
PSSG::PAttributeDefinition s_attributes[] = {
    {"uid", &s_uidIndex, PSSG::PE_ATTRIBUTE_KIND_INT},
    {"invalidateLayer", &s_invalidateLayerIndex, PSSG::PE_ATTRIBUTE_KIND_INT},
};

// ---- Editor description ------------------------------------------------------------
dnoLight& lightOf(PSSG::PBase* object) { return *static_cast<dnoLight*>(object); }
// The cast is unchecked: the object must really be a dnoLight. The accessors below rely on their
// table entries naming dnoLight::s_element for this.
const dnoLight& lightOf(const PSSG::PBase* object) { return *static_cast<const dnoLight*>(object); }

int32_t getBuildShadowCache(void* value, const PSSG::PBase* object, uint32_t)
{
    *static_cast<bool*>(value) = lightOf(object).getBuildCache();
    return 0;
}
// Not a plain store: setBuildCache runs a whole bake for true and deletes the cached geometry for
// false, so writing this property can take long and changes the scene graph.
int32_t setBuildShadowCache(PSSG::PBase* object, const void* value, uint32_t)
{
    lightOf(object).setBuildCache(*static_cast<const bool*>(value));
    return 0;
}
// The shift divides by 1024 and rounds down: 18000 bytes show as 17, and a cache under 1024 bytes
// shows as 0.
int32_t getSizeInKo(void* value, const PSSG::PBase* object, uint32_t)
{
    *static_cast<uint32_t*>(value) = lightOf(object).getCacheSize() >> 10;
    return 0;
}
int32_t getFileId(void* value, const PSSG::PBase* object, uint32_t)
{
    *static_cast<uint32_t*>(value) = lightOf(object).getEditableResource().getVersion();
    return 0;
}

// The kind in each row must match the type its accessor casts the void pointer to: bool for the
// first, uint32_t for the other two. A null setter leaves the size and the file id without a way
// to write them.
PSSG::PPropertyAccessor s_lightProperties[] = {
    {"BuildShadowCache", PSSG::PE_PROPERTY_BOOL, &dnoLight::s_element, &getBuildShadowCache, &setBuildShadowCache},
    {"SizeShadowCacheInKo", PSSG::PE_PROPERTY_UNSIGNED, &dnoLight::s_element, &getSizeInKo, nullptr},
    {"ShadowCacheFileID", PSSG::PE_PROPERTY_UNSIGNED, &dnoLight::s_element, &getFileId, nullptr},
};
// The definition takes its count from this array, not from s_lightProperties, so a new property
// must be added to both or it stays out of the definition.
PSSG::PPropertyRecord* s_lightRecords[] = {&s_lightProperties[0], &s_lightProperties[1], &s_lightProperties[2]};
PSSG::PPropertyDefinition s_lightDefinition(&dnoLight::s_element, "Light", uint32_t(std::size(s_lightRecords)),
                                            s_lightRecords);

const CommonCore::tvReflectedTypeInfoOf<dnoLight> s_typeInfo(dnoLight::c_reflectedTypeId);
const wcoSceneGraphFactoryOf<dnoLight> s_lightFactory;

// ---- Baking ------------------------------------------------------------------------

// The geometry of one cache node: bucket 0 takes every opaque caster, each
// alpha-tested render instance a bucket of its own.
struct Bucket
{
    // Positions and texture coordinates are filled together by collectTriangles and read together
    // by weldVertices, which gets the number of positions as its count; adding to one alone would
    // break the pairing.
    dnoShadowCachePositions m_positions;
    dnoShadowCacheTexCoords m_texCoords;
    PSSG::PShaderInstance* m_shader = nullptr; // the alpha-tested source, null for bucket 0
};

// Tests whether the shader has the opacity parameter, with a negative index meaning it does not. A
// null shader gives false, which is how bucket 0 comes out as opaque in buildCache.
bool hasOpacityTexture(const PSSG::PShaderInstance* shader)
{
    return shader != nullptr &&
           shader->getParameterIndex(CommonCore::tvTag(dnoLightShadowCache::c_opacityTextureName)) >= 0;
}

// The light's shadow camera: a perspective cone of the outer angle for
// perspective shadows (and any type but orthogonal), the light's box for
// orthogonal ones; near and far as the light's shadow planes give them.
PSSG::PMatrix4 shadowViewProjection(const PSSG::PLightNode& light)
{
    // A temporary camera on the stack, used just for its matrix arithmetic; it is given no
    // database and no parent.
    PSSG::PCamera camera;
    PSSG::PCameraProjection& projection = camera.getProjection();
    // Lights that leave their shadow planes at 0 reach as far as their
    // attenuation; a thousandth of the reach keeps the depth range usable.
    const float farPlane = light.m_shadowFarPlane != 0.0f ? light.m_shadowFarPlane : light.m_attenuation;
    float nearPlane = light.m_shadowNearPlane;
    // With both shadow planes at 0 and an attenuation of 2000, the far plane becomes 2000 and the
    // near plane 2. A near plane left at 0 would make a perspective depth range degenerate, which
    // is why it is replaced even when the far plane is set.
    if (nearPlane == 0.0f)
        nearPlane = (light.m_shadowFarPlane != 0.0f ? light.m_shadowFarPlane : light.m_attenuation) / 1000.0f;
    projection.m_nearPlane = nearPlane;
    projection.m_farPlane = farPlane;
    if (light.m_shadowType == PSSG::PLightNode::c_shadowOrthogonal)
    {
        projection.m_isPerspective = false;
        projection.m_top = light.m_top;
        projection.m_parameters[PSSG::PCameraProjection::c_bottom] = light.m_bottom;
        projection.m_parameters[PSSG::PCameraProjection::c_left] = light.m_left;
        projection.m_parameters[PSSG::PCameraProjection::c_right] = light.m_right;
    }
    else
    {
        projection.m_isPerspective = true;
        projection.m_isSymmetric = true;
        // The outer cone angle goes in unchanged as the field of view, and the aspect of 1 makes
        // the frustum square, so it also takes in corners outside the light's round cone.
        projection.m_parameters[PSSG::PCameraProjection::c_fov] = light.m_outerConeAngle;
        projection.m_parameters[PSSG::PCameraProjection::c_aspect] = 1.0f;
    }
    camera.updateProjection();
    // The projection and the light's placement must both be in the camera before updateMatrices,
    // because the combined matrix is read straight after it.
    camera.setWorldMatrix(light.getGlobalMatrix());
    camera.updateMatrices();
    return camera.getViewProjectionMatrix();
}

// True when the nearest graphic model above node keeps its meshes out of
// split shadows (split index 0).
bool isUnderUnsplitModel(const PSSG::PNode* node)
{
    // The walk starts at the parent and stops at the first graphic model, whatever its index. A
    // mesh under a model with index 1 that itself sits under a model with index 0 therefore gives
    // false.
    for (const PSSG::PNode* up = node->getParent(); up != nullptr; up = up->getParent())
    {
        if (up->isTypeOf(&dnoGraphicModel::s_element))
            return static_cast<const dnoGraphicModel*>(up)->getSplitShadowIndex() == 0;
    }
    return false;
}

// Adds the shadow-casting triangles of one render node to the buckets. The caller must have put
// bucket 0 in place, since opaque instances go there without a check.
void collectNode(CommonCore::tvVector<Bucket>& buckets, const PSSG::PVisibleRenderNode& node,
                 const PSSG::PMatrix4& viewProjection)
{
    const PSSG::PMatrix4& world = node.getGlobalMatrix();
    // The node's local box is tested with its world matrix and the shadow camera combined, so a
    // node outside the light's view is dropped before its triangles are read.
    if (!PSSG::Extra::tvFrustum::testTransformedBox(node.getBoundsMin(), node.getBoundsMax(),
                                                    PSSG::multiplyMatrices(world, viewProjection)))
        return;
    if (isUnderUnsplitModel(&node))
        return;
    for (const PSSG::PRenderInstance* instance = node.getFirstRenderInstance(); instance != nullptr;
         instance = instance->getNextInNode())
    {
        PSSG::PShaderInstance* shader = instance->getShader();
        const PSSG::PShaderGroup* group = shader != nullptr ? shader->getShaderGroup() : nullptr;
        // An instance without a shader or shader group cannot be tested for a shadow pass and is
        // skipped, as is one whose group has no pass in the caster mask.
        if (group == nullptr || (group->getUnionMask() & dreShadowCasterCollector::c_shadowCasterPassMask) == 0)
            continue;
        // The pointer is taken afresh for each instance because push_back below may move the
        // vector's storage; a pointer kept from an earlier turn of the loop could dangle.
        Bucket* bucket = &buckets[0];
        if (hasOpacityTexture(shader))
        {
            buckets.push_back(Bucket{});
            bucket = &buckets.back();
            bucket->m_shader = shader;
        }
        dnoLightShadowCache::collectTriangles(bucket->m_positions, bucket->m_texCoords, instance, world,
                                              viewProjection);
    }
}

// The box of the welded vertices (the node's own space is world space once
// it hangs under the light).
void setBoundsFromVertices(PSSG::PNode& node, const dnoShadowCacheVertices& vertices)
{
    // Reads the first vertex unconditionally, so the list must not be empty. Starting from a real
    // vertex rather than from zero keeps the origin out of the box when the geometry lies away
    // from it.
    PSSG::PVector4 minimum{vertices[0].m_x, vertices[0].m_y, vertices[0].m_z, 0.0f};
    PSSG::PVector4 maximum = minimum;
    for (const dnoShadowCacheVertex& vertex : vertices)
        PSSG::growBounds(minimum, maximum, PSSG::PVector4{vertex.m_x, vertex.m_y, vertex.m_z, 0.0f});
    node.setBounds(minimum, maximum);
}

// Brings the device buffers of the copy's render instances up to date, as
// the renderer's resource walk would; nothing without a render interface.
void prepareRenderData(PSSG::PVisibleRenderNode& copy)
{
    PSSG::PRenderInterface* renderInterface = PSSG::PRenderInterface::s_renderInterface;
    if (renderInterface == nullptr)
        return;
    // The context lock is held to the end of the function, so it covers both fetching the
    // immediate command list and the binding that refreshes the buffers.
    PSSG::PRenderContextLock context(renderInterface, PSSG::PSSGOS::getCurrentThreadID());
    PSSG::PDX11CommandList* list = renderInterface->getImmediateCommandList();
    if (list != nullptr)
        PSSG::Extra::bindRenderInstanceList(*list, copy.getFirstRenderInstance(), PSSG::Extra::c_refreshRequest);
}

// Bytes of the render data of node's first render instance: its sources'
// stream blocks and its index source.
uint32_t renderDataSize(const PSSG::PVisibleRenderNode& node)
{
    // Looks at the first render instance alone and gives 0 when there is none or it is not a
    // stream instance, so the cast below is valid.
    const PSSG::PRenderInstance* first = node.getFirstRenderInstance();
    if (first == nullptr || !first->isTypeOf(&PSSG::PRenderStreamInstance::s_element))
        return 0;
    const auto* instance = static_cast<const PSSG::PRenderStreamInstance*>(first);
    // The sum is kept in 64 bits and clamped on return, so a very large total reads as UINT32_MAX
    // instead of wrapping to a small number.
    uint64_t size = 0;
    for (uint32_t i = 0; i < instance->getSourceCount(); ++i)
    {
        const PSSG::PRenderDataSource* source = instance->getSource(i);
        if (source == nullptr)
            continue;
        source->forEachDeviceObject(
            [&](PSSG::PRenderDeviceBound* object)
            {
                if (object->isTypeOf(&PSSG::PDataBlock::s_element))
                    size += object->getDataSize();
            });
    }
    // Indices count with their real element size: 300 indices of 2 bytes add 600, the same number
    // at 4 bytes adds 1200. A missing index source or format adds nothing.
    const PSSG::PRenderDataSource* indices = instance->getIndices();
    const PSSG::PRenderIndexSource* indexSource = indices != nullptr ? indices->getIndexSource() : nullptr;
    if (indexSource != nullptr && indexSource->getFormat() != nullptr)
        size += uint64_t(indexSource->getCount()) * indexSource->getFormat()->m_elementSize;
    return uint32_t(std::min<uint64_t>(size, UINT32_MAX));
}

// Compares addresses in a linear search, so a bake over many nodes pays for the length of the copy
// list at every node.
bool holdsCopy(const CommonCore::tvVector<PSSG::PNode*>& list, const PSSG::PNode* node)
{
    return std::find(list.begin(), list.end(), node) != list.end();
}
} // namespace

PSSG::PElement dnoLight::s_element("Light", &PSSG::PObject::s_create<dnoLight>, &PSSG::PLightNode::s_element,
                                   s_attributes, int32_t(std::size(s_attributes)), 0);

dnoLight::dnoLight(PSSG::PDatabase* database, const char* name) : PSSG::PLightNode(database, name) {}

// The behaviour holds on to the light by address, so it is told to forget it before the object
// goes away.
dnoLight::~dnoLight()
{
    if (m_lightBehavior != nullptr)
        m_lightBehavior->forgetLight(this);
}

const PSSG::PElement* dnoLight::getElement() const { return &s_element; }

const CommonCore::tvReflectedTypeInfo* dnoLight::reflectedTypeInfo() const { return &s_typeInfo; }

bool dnoLight::isTypeOf(const PSSG::PElement* type) const { return s_element.isTypeOf(type); }

// The cache attributes are read before the base node's data. If they fail, the base load does not
// run and that first error is returned.
PSSG::PResult dnoLight::loadLight(PSSG::PParser& parser)
{
    const PSSG::PResult result = m_resource.readAttributes(parser, s_uidIndex, s_invalidateLayerIndex);
    return result != PSSG::PE_RESULT_NO_ERROR ? result : PSSG::PLightNode::load(parser);
}

PSSG::PResult dnoLight::saveLight(PSSG::PParser& parser)
{
    const PSSG::PResult result = m_resource.writeAttributes(parser, s_uidIndex, s_invalidateLayerIndex);
    return result != PSSG::PE_RESULT_NO_ERROR ? result : PSSG::PLightNode::save(parser);
}

// The box depends on the type, radius and length, so it can be computed only once the base class
// has loaded; after a failed load it is left as it was.
PSSG::PResult dnoLight::load(PSSG::PParser& parser)
{
    const PSSG::PResult result = loadLight(parser);
    if (result == PSSG::PE_RESULT_NO_ERROR)
        (void)updateBoundingBox();
    return result;
}

PSSG::PResult dnoLight::save(PSSG::PParser& parser) { return saveLight(parser); }

PSSG::PResult dnoLight::cloneData(PSSG::PObject* clone, PSSG::PLinkHandler* handler)
{
    // The copy's holder is a new one: no file, no database, no cache.
    return PSSG::PLightNode::cloneData(clone, handler);
}

PSSG::PNode* dnoLight::clone(PSSG::PDatabase* database, PSSG::PResult* result)
{
    // The cache copies belong to this light's file: a clone must not carry
    // them (nor their links into the cache database) along.
    CommonCore::tvVector<PSSG::PNode*> detached;
    // detachCopies leaves m_cacheCopies untouched, so the entries are still right when the same
    // nodes are hung back below.
    detachCopies(detached);
    PSSG::PNode* copy = PSSG::PLightNode::clone(database, result);
    // The copies return whether or not the base clone succeeded. They go to the end of the child
    // list, so they may change places relative to other children.
    for (PSSG::PNode* node : detached)
        (void)addChildLast(node);
    return copy;
}

// The value is kept in two places, the node and its behaviour when there is one; writing
// m_intensity directly would leave the behaviour with the old number.
void dnoLight::setIntensity(float intensity)
{
    m_intensity = intensity;
    if (m_lightBehavior != nullptr)
        m_lightBehavior->storeIntensity(intensity);
}

// The result tells whether the light has a radius or a length and does not look at the type, so it
// is not the same test as the one that chooses between the capsule box and the fallback cube.
bool dnoLight::updateBoundingBox()
{
    const bool capsule = (m_type == c_point || m_type == c_spot) && (m_radius > 0.0f || m_length > 0.0f);
    if (capsule)
    {
        const float r = std::max(c_minimumRadius, m_radius);
        // The capsule lies along the local y axis, with its round caps beyond the length. For r =
        // 10 and a length of 100, h is 60 and the box runs from (-10, -60, -10) to (10, 60, 10).
        const float h = m_length / 2.0f + r;
        setBounds(PSSG::PVector4{-r, -h, -r, 0.0f}, PSSG::PVector4{r, h, r, 0.0f});
    }
    else
        setBounds(PSSG::PVector4{-c_fallbackHalfSize, -c_fallbackHalfSize, -c_fallbackHalfSize, 0.0f},
                  PSSG::PVector4{c_fallbackHalfSize, c_fallbackHalfSize, c_fallbackHalfSize, 0.0f});
    return m_radius > 0.0f || m_length > 0.0f;
}

void dnoLight::registerCacheFile(CommonCore::tvResourceHandler& handler) const
{
    m_resource.registerResourceOf(handler, *this);
}

void dnoLight::setBuildCache(bool build)
{
    m_resource.markChanged();
    if (build)
    {
        buildCache();
        return;
    }
    // deleteCache finds the cache database through the id in m_resource, so the resource may be
    // cleared only afterwards.
    deleteCache();
    m_resource.clear();
}

// Clones a cache node into the light's own database and hangs it under the light. Gives null, with
// the clone destroyed, when the type does not fit or the node cannot be added. With renderNodeOnly
// set, a non-null result may be cast to PVisibleRenderNode.
PSSG::PNode* dnoLight::attachCopy(PSSG::PNode* node, bool renderNodeOnly)
{
    PSSG::PNode* copy = node->clone(getDatabase(), nullptr);
    if (copy == nullptr)
        return nullptr;
    if (renderNodeOnly && !copy->isTypeOf(&PSSG::PVisibleRenderNode::s_element))
    {
        delete copy;
        return nullptr;
    }
    // The copy is a product of the cache, not content of the level, so it is marked transient
    // before it joins the tree.
    copy->setIsTransient(true);
    if (addChildLast(copy) != PSSG::PE_RESULT_NO_ERROR)
    {
        delete copy;
        return nullptr;
    }
    // The clone brings its local matrix along; its world matrix has to be recomputed now that the
    // light is its parent.
    copy->updateGlobalMatrix();
    m_cacheCopies.push_back(copy);
    return copy;
}

// Unhooks the cache copies from the light without destroying them. The caller owns what lands in
// the list and must either add it back or delete it; m_cacheCopies still names the nodes
// afterwards.
void dnoLight::detachCopies(CommonCore::tvVector<PSSG::PNode*>& detached)
{
    PSSG::PNode* child = getFirstChild();
    while (child != nullptr)
    {
        // The next sibling is read first because removing the child breaks its link to the rest of
        // the list.
        PSSG::PNode* next = child->getNextSibling();
        if (holdsCopy(m_cacheCopies, child) && removeChild(child))
            detached.push_back(child);
        child = next;
    }
}

void dnoLight::buildCache()
{
    m_resource.markChanged();
    PSSG::PDatabase* database = getDatabase();
    // Version 0 means there is no cache file yet, so one is created for the light's layer, or
    // layer 0 when it has none. The database id is read after this step because creating the
    // version may be what provides it.
    if (m_resource.getVersion() == 0)
    {
        const wgaLayer* layer = wgaLayer::s_getLayerFromObject(this);
        (void)m_resource.createNextVersion(&s_element, database, layer != nullptr ? uint32_t(layer->getID()) : 0);
    }
    const uint32_t cacheId = m_resource.getDatabaseId();

    const PSSG::PMatrix4 viewProjection = shadowViewProjection(*this);
    // The baked vertices are in world space, so the inverse of the light's matrix becomes the
    // node's local matrix and cancels the light's placement. For an unrotated light at (100, 0, 0)
    // the node gets the translation (-100, 0, 0), and under the light its world matrix is the
    // identity.
    PSSG::PMatrix4 lightInverse = PSSG::PMatrix4::affineInverse(getGlobalMatrix());
    // The fourth column is forced to exactly 0, 0, 0, 1, so that the stored matrix stays purely
    // affine.
    lightInverse.m_rows[0].w = lightInverse.m_rows[1].w = lightInverse.m_rows[2].w = 0.0f;
    lightInverse.m_rows[3].w = 1.0f;

    CommonCore::tvVector<Bucket> buckets;
    // Bucket 0 must exist before the walk, even if it stays empty, because collectNode writes
    // opaque triangles straight into it.
    buckets.push_back(Bucket{});
    PSSG::forEachListed<PSSG::PVisibleRenderNode>(database, &PSSG::PVisibleRenderNode::s_element,
                                                  [&](PSSG::PVisibleRenderNode* node)
                                                  {
                                                      // The light's own cache copies are not casters.
                                                      if (!holdsCopy(m_cacheCopies, node))
                                                          collectNode(buckets, *node, viewProjection);
                                                  });

    uint64_t vertexBytes = 0;
    uint64_t indexBytes = 0;
    {
        const PSSG::PDatabaseWriteLock lock(cacheId);
        // With an id of 0, or a database that cannot be had, cache is null: the loop does not run
        // and the size ends up as 0.
        PSSG::PDatabase* cache = cacheId != 0 ? lock.getDatabase() : nullptr;
        for (uint32_t i = 0; cache != nullptr && i < buckets.size(); ++i)
        {
            Bucket& bucket = buckets[i];
            // Usual for bucket 0 when the light sees no opaque caster, and possible for an
            // alpha-tested instance that yielded no triangles.
            if (bucket.m_positions.size() == 0)
                continue;
            const bool alphaTested = hasOpacityTexture(bucket.m_shader);
            dnoShadowCacheVertices vertices;
            dnoShadowCacheIndices indices;
            if (!dnoLightShadowCache::weldVertices(vertices, indices, bucket.m_positions, bucket.m_texCoords,
                                                   bucket.m_positions.size(), alphaTested))
                continue;
            // Two bytes an index whatever the index type: the estimate the
            // editor has always shown.
            vertexBytes += uint64_t(vertices.size()) * (alphaTested ? 20u : 12u);
            // As an example, 1000 opaque vertices and 3000 indices count as 12000 + 6000 = 18000
            // bytes; with alpha testing the same mesh counts as 26000.
            indexBytes += uint64_t(indices.size()) * 2u;
            PSSG::PVisibleRenderNode* node =
                dnoLightShadowCache::createCacheNode(cache, vertices, indices, alphaTested ? bucket.m_shader : nullptr);
            if (node == nullptr)
                continue;
            node->setLocalMatrix(lightInverse);
            node->setGlobalMatrix(lightInverse);
            setBoundsFromVertices(*node, vertices);
            // The node stays in the cache database and the light gets a clone, so the matrices and
            // bounds must be set on the node before this call for the clone to have them.
            PSSG::PNode* copy = attachCopy(node, true);
            if (copy != nullptr)
                prepareRenderData(*static_cast<PSSG::PVisibleRenderNode*>(copy));
        }
    }
    m_cacheSize = uint32_t(std::min<uint64_t>(vertexBytes + indexBytes, UINT32_MAX));
}

void dnoLight::deleteCache()
{
    m_resource.markChanged();
    CommonCore::tvVector<PSSG::PNode*> detached;
    // The copies link into the cache database, so they are destroyed before the nodes and render
    // data there.
    detachCopies(detached);
    for (PSSG::PNode* copy : detached)
        delete copy;
    // The deleted nodes' addresses must leave the list; otherwise holdsCopy could match a new node
    // that happens to reuse one of them.
    m_cacheCopies.clear();

    const uint32_t cacheId = m_resource.getDatabaseId();
    if (cacheId != 0)
    {
        const PSSG::PDatabaseWriteLock lock(cacheId);
        PSSG::PDatabase* cache = lock.getDatabase();
        if (cache != nullptr)
        {
            // Nodes are gathered first and deleted in a second loop, because deleting one takes it
            // out of the database's list while that list is being walked.
            CommonCore::tvVector<PSSG::PVisibleRenderNode*> nodes;
            PSSG::forEachListed<PSSG::PVisibleRenderNode>(cache, &PSSG::PVisibleRenderNode::s_element,
                                                          [&](PSSG::PVisibleRenderNode* node)
                                                          { nodes.push_back(node); });
            for (PSSG::PVisibleRenderNode* node : nodes)
            {
                // The render data is reached through the node, so it has to go while the node
                // still exists.
                dnoLightShadowCache::destroyCacheRenderData(node);
                delete node;
            }
            // Shader instances go last, after the nodes whose render instances refer to them.
            CommonCore::tvVector<PSSG::PShaderInstance*> shaders;
            PSSG::forEachListed<PSSG::PShaderInstance>(cache, &PSSG::PShaderInstance::s_element,
                                                       [&](PSSG::PShaderInstance* shader)
                                                       { shaders.push_back(shader); });
            for (PSSG::PShaderInstance* shader : shaders)
                delete shader;
        }
    }
    m_cacheSize = 0;
}

// The result is true on all paths, including those where nothing was attached, so it does not tell
// whether the cache is present.
bool dnoLight::loadCache()
{
    // Binding comes first because the database id read on the next line depends on it.
    m_resource.bindDatabaseOf(*this);
    const uint32_t cacheId = m_resource.getDatabaseId();
    // Only a loaded database holds the cache: one still being read is not
    // waited for here.
    const PSSG::PDatabase* registered = cacheId != 0 ? PSSG::PLinkResolver::findDatabase(cacheId) : nullptr;
    // Leaves here keep m_cacheSize and the existing copies as they are.
    if (registered == nullptr || !registered->isLoaded())
        return true;
    uint64_t size = 0;
    const PSSG::PDatabaseReadLock lock(cacheId, true);
    PSSG::PDatabase* cache = lock.getDatabase();
    if (cache == nullptr)
        return true;
    CommonCore::tvVector<PSSG::PNode*> nodes;
    PSSG::forEachListed<PSSG::PNode>(cache, &PSSG::PNode::s_element, [&](PSSG::PNode* node) { nodes.push_back(node); });
    for (PSSG::PNode* node : nodes)
    {
        // Unlike a bake, this accepts plain nodes too; they are attached but add nothing to the
        // size.
        PSSG::PNode* copy = attachCopy(node, false);
        if (copy != nullptr && copy->isTypeOf(&PSSG::PVisibleRenderNode::s_element))
            size += renderDataSize(*static_cast<PSSG::PVisibleRenderNode*>(copy));
    }
    // This size is measured from the render data while a bake stores an estimate, so the editor
    // may show a different number for the same cache after loading, for instance when indices take
    // 4 bytes.
    m_cacheSize = uint32_t(std::min<uint64_t>(size, UINT32_MAX));
    return true;
}

// ---- Editor --------------------------------------------------------------------------

void dnoLight::getDrawColour(float colour[4]) const
{
    // Scales to the 0 to 255 range of the debug drawing without clamping: 0.5 gives 127.5, and a
    // component of 2 gives 510.
    colour[0] = m_color[0] * 255.0f;
    colour[1] = m_color[1] * 255.0f;
    colour[2] = m_color[2] * 255.0f;
    colour[3] = 255.0f;
}

void dnoLight::drawShape(const float colour[4], int32_t mode) const
{
    dtoDebugDrawManager* draw = dtoDebugDrawManager::s_getInstance();
    if (draw == nullptr)
        return;
    // The same shadow camera as in buildCache, so the drawn shape follows the view that the bake
    // tests casters against. The matrix is a local, and its address is meant for this one call.
    const PSSG::PMatrix4 viewProjection = shadowViewProjection(*this);
    draw->drawLightShape(*this, &viewProjection, colour, mode);
}

void dnoLight::drawEditor(uint32_t flags) const
{
    dtoDebugDrawManager* draw = dtoDebugDrawManager::s_getInstance();
    if (draw == nullptr)
        return;
    float lightColour[4];
    getDrawColour(lightColour);
    // A separate copy, because the highlight below overwrites colour while the light shapes at the
    // end still need the light's own colour.
    float colour[4] = {lightColour[0], lightColour[1], lightColour[2], lightColour[3]};
    int32_t mode = isEnabled() ? 0 : dtoDebugDrawManager::c_modeOutline;
    if ((flags & c_drawFlagHighlight) != 0)
    {
        // Red when enabled, yellow when not, green while the light casts one
        // of the frame's shadows.
        const dreRenderManager* renderManager = dreRenderManager::s_instance;
        const bool shadowing = renderManager != nullptr && renderManager->isShadowLight(this);
        colour[0] = shadowing ? 0.0f : 255.0f;
        // Together with the line above this gives (255, 0, 0) for enabled, (255, 255, 0) for
        // disabled and (0, 255, 0) for shadowing, which wins over the enabled state.
        colour[1] = shadowing || !isEnabled() ? 255.0f : 0.0f;
        colour[2] = 0.0f;
        mode = 0;
    }
    const bool pointOrSpot = m_type == c_point || m_type == c_spot;
    const float size = pointOrSpot && (m_radius > 0.0f || m_length > 0.0f) ? std::max(c_minimumRadius, m_radius)
                                                                           : draw->getLightFallbackSize();
    const PSSG::PMatrix4& global = getGlobalMatrix();
    const PSSG::PVector4 position{global.m_rows[3].x, global.m_rows[3].y, global.m_rows[3].z, 0.0f};
    if (m_length > 0.0f)
    {
        PSSG::PVector4 axis = global.m_rows[1];
        const float length = std::sqrt(axis.x * axis.x + axis.y * axis.y + axis.z * axis.z);
        const float half = m_length / 2.0f;
        // Normalising takes the node's scale out of the offset: a y axis of (0, 2, 0) with a
        // length of 100 gives (0, 50, 0), not (0, 100, 0). The test avoids dividing by zero for a
        // collapsed axis.
        if (length > 0.0f)
            axis = PSSG::PVector4{axis.x / length * half, axis.y / length * half, axis.z / length * half, 0.0f};
        draw->drawSphere(PSSG::PVector4{position.x + axis.x, position.y + axis.y, position.z + axis.z, 0.0f}, size,
                         colour, mode);
        draw->drawSphere(PSSG::PVector4{position.x - axis.x, position.y - axis.y, position.z - axis.z, 0.0f}, size,
                         colour, mode);
        draw->drawCylinder(global, size, half, colour, mode);
    }
    else
        draw->drawSphere(position, size, colour, mode);
    if (m_isBakedInLightVolume)
    {
        // Draws a cross of three lines along the local axes, 500 units to each side of the light;
        // the end points pass through the world matrix, so rotation and scale apply to them.
        for (uint32_t axis = 0; axis < 3; ++axis)
        {
            float from[3] = {0.0f, 0.0f, 0.0f};
            float to[3] = {0.0f, 0.0f, 0.0f};
            from[axis] = -500.0f;
            to[axis] = 500.0f;
            draw->drawLine(global.transformPoint(from[0], from[1], from[2]), global.transformPoint(to[0], to[1], to[2]),
                           colour, 1.0f);
        }
    }
    if (getBuildCache())
    {
        // The marker is lifted along the world's y axis, not the light's, so it stays above a
        // tilted light. For a size of 10 it sits 16.5 units up with a scale of 4.5.
        const PSSG::PMatrix4 marker = PSSG::PMatrix4::translation(position.x, position.y + 1.65f * size, position.z);
        draw->drawAtTransform(marker, 0.45f * size, colour, mode);
    }
    if ((flags & c_drawFlagShape) != 0)
        drawShape(lightColour, 0);
    if ((flags & c_drawFlagShadowShape) != 0 && m_shadowType != c_shadowNone)
        drawShape(lightColour, 0);
}

bool dnoLight::s_drawNothing(PSSG::PObject*, const amaDrawOptions*) { return false; }

// False means that nothing was handled, as for null or another type of object. Missing options
// count as no flags, so the plain symbol is drawn without highlight or shapes.
bool dnoLight::s_drawEditor(PSSG::PObject* object, const amaDrawOptions* options)
{
    if (object == nullptr || !object->isTypeOf(&s_element))
        return false;
    static_cast<dnoLight*>(object)->drawEditor(options != nullptr ? options->m_flags : 0);
    return true;
}

// Draws the shape whatever the flags say and leaves out the symbol that drawEditor adds.
bool dnoLight::s_drawSelected(PSSG::PObject* object, const amaDrawOptions*)
{
    if (object == nullptr || !object->isTypeOf(&s_element))
        return false;
    const dnoLight* light = static_cast<const dnoLight*>(object);
    float colour[4];
    light->getDrawColour(colour);
    light->drawShape(colour, 0);
    return true;
}

void dnoLight::s_registerElementType()
{
    PSSG::PElement::s_register(s_element);
    s_linkPropertyDefinition();
}

void dnoLight::s_linkPropertyDefinition() { PSSG::PPropertyDefinition::s_link(&s_lightDefinition); }

// The light is not standard-layout, but it has no virtual base: its members
// lie at fixed offsets.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
void dnoLight::s_registerReflectedType(CommonCore::tvReflectedTypeBuilder& builder)
{
    CommonCore::tvReflectedClassStep& step = builder.beginClass(
        c_reflectedTypeId, "dnoLight", PSSG::PLightNode::c_reflectedTypeId, &s_lightFactory, &s_typeInfo);
    step.addField("cacheSize", uint32_t(offsetof(dnoLight, m_cacheSize)),
                  CommonCore::tvReflectedTypeDescription{wcoHashUnsignedInt, "unsigned int"});
    // The size is worked out again by buildCache and loadCache, so it is shown as a field but not
    // kept. The checks come first because a failed addField may leave no current field to mark.
    if (!step.currentFieldFailed() && step.getCurrentField() != nullptr)
        step.getCurrentField()->setPersistent(false);
}
#pragma GCC diagnostic pop

} // namespace Tarvel
