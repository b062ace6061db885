// dreTerrainInstances.cpp
#include "engine/display/displayrender/terrain/dreTerrainInstances.h"

#include "engine/display/displaynodes/terrain/dnoTerrain.h"
#include "engine/display/displayrender/frame/dreRenderManager.h"
#include "engine/display/displayrender/terrain/dreTerrainInstancesZoneRoot.h"
#include "engine/physic/phTerrainCollisionTrees.h"
#include "engine/world/worldcore/wcoPlatform.h"
#include "engine/world/worldgame/wgaLevel.h"
#include "engine/world/worldgame/wgaOcclusionManager.h"
#include "scenegraph/core/PSSGDatabase.h"
#include "scenegraph/extra/PSSGExtraNodeQueries.h"
#include "scenegraph/extra/PSSGExtraRenderData.h"
#include "scenegraph/os/PSSGOS.h"
#include "scenegraph/render/PSSGRenderInterface.h"
#include "scenegraph/render/PSSGTexture.h"
#include "scenegraph/shading/PSSGLODRenderNode.h"
#include "scenegraph/shading/PSSGRenderNode.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace Tarvel
{
namespace
{
using Masks = dreTerrainInstanceMasks;

// Zone centres, zone sizes and the grid origin are kept in terrain units, while node matrices and
// positions passed in are in world units. A centre at x = 12.5 becomes a translation of 1250, and
// getZoneIndices goes the other way with the factor 0.01.
constexpr float c_worldPerTerrainUnit = 100.0f;
constexpr float c_terrainPerWorldUnit = 0.01f;

// The reset box is turned inside out: its minimum of 1 and maximum of -1 give an extent of -2 on
// each axis, which s_isBoxEmpty reports as empty. Its corners are finite, so code that merges
// boxes has to replace it; growing it would pull the corners into the result.
PSSG::PVector4 emptyMin() { return PSSG::PVector4{1.0f, 1.0f, 1.0f, 1.0f}; }
PSSG::PVector4 emptyMax() { return PSSG::PVector4{-1.0f, -1.0f, -1.0f, -1.0f}; }

// Looks at the rows of the three axes and leaves out row 3, the translation. The lengths stay
// squared so that scaleMaxOf takes one root for a whole list: axis lengths 2, 3 and 1 give 9 here
// and 3 there.
float largestAxisSquared(const PSSG::PMatrix4& matrix)
{
    float largest = 0.0f;
    for (uint32_t i = 0; i < 3; ++i)
    {
        const PSSG::PVector4& r = matrix.m_rows[i];
        largest = std::max(largest, r.x * r.x + r.y * r.y + r.z * r.z);
    }
    return largest;
}

float scaleMaxOf(const PSSG::PMatrix4* matrices, uint32_t count)
{
    float largest = 0.0f;
    for (uint32_t i = 0; i < count; ++i)
        largest = std::max(largest, largestAxisSquared(matrices[i]));
    return std::sqrt(largest);
}

// The box holding box under matrix (its eight corners).
void transformBox(const PSSG::PMatrix4& matrix, const PSSG::PVector4& minimum, const PSSG::PVector4& maximum,
                  PSSG::PVector4& outMin, PSSG::PVector4& outMax)
{
    // Starting from infinities lets the first corner set both ends. All eight corners are needed
    // because a rotation can make any of them the outermost one.
    outMin = PSSG::PVector4{INFINITY, INFINITY, INFINITY, 0.0f};
    outMax = PSSG::PVector4{-INFINITY, -INFINITY, -INFINITY, 0.0f};
    for (uint32_t k = 0; k < 8; ++k)
        PSSG::growBounds(outMin, outMax, matrix.transformPoint(PSSG::boxCorner(minimum, maximum, k)));
}

// Compares extents exactly and ignores position, so a box that only moved counts as the same.
// mergeBoxUpwards can rely on this because growing a box does not move it without enlarging it.
bool sameSize(const PSSG::PVector4& aMin, const PSSG::PVector4& aMax, const PSSG::PVector4& bMin,
              const PSSG::PVector4& bMax)
{
    return aMax.x - aMin.x == bMax.x - bMin.x && aMax.y - aMin.y == bMax.y - bMin.y &&
           aMax.z - aMin.z == bMax.z - bMin.z;
}

uint32_t clampedSplit(int32_t maxShadowSplit) { return uint32_t(std::clamp(maxShadowSplit, 0, 4)); }

// Clears the old split before setting the new one, so the mask can already hold a split. Bits of
// the shifted value outside the field are cut off and cannot disturb other flags.
uint32_t withSplit(uint32_t mask, uint32_t split)
{
    return (mask & ~Masks::c_splitMask) | ((split << Masks::c_splitShift) & Masks::c_splitMask);
}

// The render nodes below a model root, sorted by their names into levels.
struct ModelLevels
{
    static constexpr uint32_t c_levels = 4;
    // One record per shadow mesh with its level bits. The level-of-detail branch of createModel
    // builds one node from it and shares that node between levels, where a walk over m_shadow
    // would build one per level.
    struct ShadowEntry
    {
        PSSG::PRenderNode* m_node;
        uint32_t m_mask;
    };
    CommonCore::tvVector<PSSG::PRenderNode*> m_visible[c_levels];
    CommonCore::tvVector<PSSG::PRenderNode*> m_shadow[c_levels];
    CommonCore::tvVector<ShadowEntry> m_shadowEntries;

    // Walks root and everything below it and sorts each mesh by the mask that classifyLodName
    // derives from its name. Nodes that are themselves level-of-detail nodes are passed over, but
    // the walk still goes on to their children.
    void collect(PSSG::PNode* root)
    {
        for (PSSG::PNode* node = root; node != nullptr; node = PSSG::Extra::nextInPreOrder(node, root))
        {
            if (!node->isTypeOf(&PSSG::PRenderNode::s_element) || node->isTypeOf(&PSSG::PLODRenderNode::s_element))
                continue;
            auto* mesh = static_cast<PSSG::PRenderNode*>(node);
            uint32_t mask = 0;
            if (PSSG::Extra::classifyLodName(mesh->getName(), &mask))
            {
                // A visible mesh belongs to one level only, the lowest bit set: mask 0b0110 puts
                // it into level 1 and not into level 2. Without any of the four bits it is in no
                // level and gets no node.
                for (uint32_t level = 0; level < c_levels; ++level)
                    if ((mask & (1u << level)) != 0)
                    {
                        m_visible[level].push_back(mesh);
                        break;
                    }
                continue;
            }
            m_shadowEntries.push_back(ShadowEntry{mesh, mask & 0xFu});
            // Unlike a visible mesh, a shadow mesh enters every level of its mask: 0b0110 lists it
            // in levels 1 and 2. createModel uses these lists to decide whether the visible meshes
            // of a level still cast shadows.
            for (uint32_t level = 0; level < c_levels; ++level)
                if ((mask & (1u << level)) != 0)
                    m_shadow[level].push_back(mesh);
        }
    }
};

} // namespace

// ---- Factory -------------------------------------------------------------------------------------------------

PSSG::PObject* dreTerrainInstancesNodeFactory::create(const PSSG::PElement* type, const char* name)
{
    // The database pointer is set by dreTerrainInstancesDatabaseLock, so creation belongs inside
    // the life of such a lock. Without a database every create method returns null, and callers
    // must cope with that.
    if (m_database == nullptr)
        return nullptr;
    const PSSG::PDatabaseUniqueNameHelper unique(m_database, name != nullptr ? name : "instance");
    if (unique.getText() == nullptr)
        return nullptr;
    PSSG::PObject* object = m_database->createAndAddObject(type, unique.getText());
    if (object != nullptr)
        object->setIsTransient(true);
    return object;
}

PSSG::PRenderNode* dreTerrainInstancesNodeFactory::createRenderNode(const char* name)
{
    auto* node = static_cast<PSSG::PRenderNode*>(create(&PSSG::PRenderNode::s_element, name));
    if (node != nullptr)
        dreTerrainInstancesZone::s_resetBox(*node);
    return node;
}

PSSG::PLODRenderNode* dreTerrainInstancesNodeFactory::createLODRenderNode(const char* name)
{
    auto* node = static_cast<PSSG::PLODRenderNode*>(create(&PSSG::PLODRenderNode::s_element, name));
    if (node != nullptr)
        dreTerrainInstancesZone::s_resetBox(*node);
    return node;
}

void dreTerrainInstancesNodeFactory::releaseNode(PSSG::PNode* node) { delete node; }

PSSG::PRenderStreamMultiInstance* dreTerrainInstancesNodeFactory::createRenderStream(const char* name)
{
    return static_cast<PSSG::PRenderStreamMultiInstance*>(create(&PSSG::PRenderStreamMultiInstance::s_element, name));
}

void dreTerrainInstancesNodeFactory::releaseRenderStream(PSSG::PRenderStreamMultiInstance* stream) { delete stream; }

PSSG::PTexture* dreTerrainInstancesNodeFactory::createTexture(const char* name)
{
    return static_cast<PSSG::PTexture*>(create(&PSSG::PTexture::s_element, name));
}

void dreTerrainInstancesNodeFactory::releaseTexture(PSSG::PTexture* texture) { delete texture; }

// Lends the locked database to the factory and remembers the pointer it replaces. Locks can
// therefore nest: the inner one hands the factory back to the outer one's database.
dreTerrainInstancesDatabaseLock::dreTerrainInstancesDatabaseLock(dreTerrainInstancesNodeFactory& factory)
    : m_lock(factory.getDatabaseId(), false), m_factory(factory), m_previous(factory.getDatabase())
{
    factory.setDatabase(m_lock.getDatabase());
}

// The body runs before the members are destroyed, so the factory loses the pointer while the
// database is still locked.
dreTerrainInstancesDatabaseLock::~dreTerrainInstancesDatabaseLock() { m_factory.setDatabase(m_previous); }

// ---- Zone ------------------------------------------------------------------------------------------------------

bool dreTerrainInstancesZone::s_isBoxEmpty(const PSSG::PVector4& minimum, const PSSG::PVector4& maximum)
{
    // One axis without extent is enough: a box of 10 by 10 by 0 is empty, just like the reset box.
    // A perfectly flat mesh therefore counts as having no box when boxes are merged or the root is
    // registered.
    return std::min({maximum.x - minimum.x, maximum.y - minimum.y, maximum.z - minimum.z}) <= 0.0f;
}

void dreTerrainInstancesZone::s_resetBox(PSSG::PNode& node) { node.setBounds(emptyMin(), emptyMax()); }

dreTerrainInstancesZone::dreTerrainInstancesZone(dnoTerrain* terrain, PSSG::PNode* parent,
                                                 dreTerrainInstancesNodeFactory* factory, const PSSG::PVector4& centre,
                                                 const PSSG::PVector4& size, uint32_t index, bool collision,
                                                 const char* kind)
    : PSSG::PRefCountedObject(0), m_factory(factory), m_centre(centre), m_size(size), m_terrain(terrain),
      m_index(index), m_collision(collision)
{
    // The reference count starts at 0 and does not decide the zone's life; the container deletes
    // its zones itself, after waitForRelease.
    setDestroyedByOwner();
    m_matrix = PSSG::PMatrix4::translation(centre.x * c_worldPerTerrainUnit, centre.y * c_worldPerTerrainUnit,
                                           centre.z * c_worldPerTerrainUnit);
    // Kept because instance matrices are stored relative to the zone: addWorldInstance,
    // removeInstance and snapToTerrain all convert world matrices with it.
    m_inverseMatrix = PSSG::PMatrix4::affineInverse(m_matrix);
    // Created before the early returns below, so a zone can have collision trees but no root.
    // addInstances refuses such a zone, and the trees then stay without instances.
    if (m_collision)
        m_collisionTrees = new phTerrainCollisionTrees();
    PSSG::PDatabase* database = parent != nullptr ? parent->getDatabase() : nullptr;
    if (database == nullptr)
        return;
    char name[512];
    (void)std::snprintf(name, sizeof(name), "%s_%s_%d", parent->getName() != nullptr ? parent->getName() : "",
                        kind != nullptr ? kind : "", int(index));
    m_root = static_cast<dreTerrainInstancesZoneRoot*>(
        database->createAndAddObject(&dreTerrainInstancesZoneRoot::s_element, name));
    if (m_root == nullptr)
        return;
    m_root->setIsTransient(true);
    s_resetBox(*m_root);
    m_root->setNodeMask(m_root->getNodeMask() | Masks::c_hidden);
    // The qualified call goes straight to the PNode version and bypasses an override in the root's
    // own class. The global matrix is updated only after addChild, since it depends on the parent.
    m_root->PSSG::PNode::setLocalMatrix(m_matrix);
    (void)parent->addChild(m_root);
    m_root->updateGlobalMatrix();
}

// Waiting comes first, so that whoever still uses the zone is done before its models go. The trees
// are deleted last because clear still calls into them. The root node is not deleted here; only
// clear(true) does that.
dreTerrainInstancesZone::~dreTerrainInstancesZone()
{
    waitForRelease();
    clear(false);
    delete m_collisionTrees;
}

const char* dreTerrainInstancesZone::getName() const
{
    return m_root != nullptr && m_root->getName() != nullptr ? m_root->getName() : "terrain instances zone";
}

bool dreTerrainInstancesZone::rootHasBox() const
{
    return m_root != nullptr && !s_isBoxEmpty(m_root->getBoundsMin(), m_root->getBoundsMax());
}

// Can be called after any change: it does nothing when the zone is not meant for the level, is
// registered already, or has an empty root box. Changes to the models are bracketed by
// withdrawRoot before and this call after.
void dreTerrainInstancesZone::registerRoot()
{
    if (!m_registerInLevel || m_rootRegistered || !rootHasBox())
        return;
    m_rootRegistered = true;
    wgaLevel* level = wgaLevel::s_getLevelFromDatabase(m_root->getDatabase());
    if (level != nullptr && level->getOcclusionManager() != nullptr)
        level->getOcclusionManager()->addNode(m_root, nullptr);
}

// The flag is only set once rootHasBox has seen a root, so m_root can be used here without a
// check. Code that drops m_root must clear the flag or withdraw first.
void dreTerrainInstancesZone::withdrawRoot()
{
    if (!m_rootRegistered)
        return;
    m_rootRegistered = false;
    wgaLevel* level = wgaLevel::s_getLevelFromDatabase(m_root->getDatabase());
    if (level != nullptr && level->getOcclusionManager() != nullptr)
        level->getOcclusionManager()->removeNode(m_root, true, false);
}

// A model is identified by the pair of description and source pointer. The same source under two
// descriptions gives two models, each with its own nodes, streams and matrices.
int32_t dreTerrainInstancesZone::findModelIndex(const dreTerrainModelDesc* desc, const PSSG::PNode* source) const
{
    for (uint32_t i = 0; i < m_models.size(); ++i)
        if (m_models[i]->m_desc == desc && m_models[i]->m_source == source)
            return int32_t(i);
    return -1;
}

dreTerrainInstancesZone::dreModelInfos* dreTerrainInstancesZone::findModel(const dreTerrainModelDesc* desc,
                                                                           const PSSG::PNode* source) const
{
    const int32_t index = findModelIndex(desc, source);
    return index < 0 ? nullptr : m_models[uint32_t(index)];
}

// Makes one multi-instance stream per render instance of the source mesh. Each stream is given the
// address of the model's matrix list, which is still empty when a new model is built. That is why
// models are allocated singly and held by pointer: their address must not change when m_models
// grows.
void dreTerrainInstancesZone::createStreams(dreModelInfos& model, const PSSG::PRenderNode& sourceMesh,
                                            PSSG::PRenderNode& node)
{
    for (PSSG::PRenderInstance* instance = sourceMesh.getFirstRenderInstance(); instance != nullptr;
         instance = instance->getNextInNode())
    {
        PSSG::PRenderStreamMultiInstance* stream = m_factory->createRenderStream("PRenderStreamMultiInstance");
        if (stream == nullptr)
            continue;
        if (node.addRenderInstance(stream) != PSSG::PE_RESULT_NO_ERROR)
        {
            m_factory->releaseRenderStream(stream);
            continue;
        }
        // The stream is already attached at this point, so a failure must detach it from the node
        // before releasing it. Otherwise the node would keep a pointer to a deleted stream.
        if (stream->setup(instance, &model.m_matrices) != PSSG::PE_RESULT_NO_ERROR)
        {
            // No usable shader: the node draws one stream fewer.
            (void)node.removeRenderInstance(stream);
            m_factory->releaseRenderStream(stream);
            continue;
        }
        model.m_streams.push_back(stream);
    }
}

// Builds the zone's own node for one source mesh, sets its shadow flags from role and description,
// and gives it its streams. The box stays empty until updateModelBounds has matrices to work with.
PSSG::PRenderNode* dreTerrainInstancesZone::createModelNode(dreModelInfos& model, const PSSG::PRenderNode& sourceMesh,
                                                            Role role, float scaleMax)
{
    char name[512];
    (void)std::snprintf(name, sizeof(name), "ModelNode%s", sourceMesh.getName() != nullptr ? sourceMesh.getName() : "");
    PSSG::PRenderNode* node = m_factory->createRenderNode(name);
    if (node == nullptr)
        return nullptr;
    s_resetBox(*node);
    node->setScaleFactor(scaleMax);
    node->setTextureLookFactor(model.m_desc->textureStreamingFactor);
    (void)m_root->addChild(node);
    node->updateGlobalMatrix();
    node->updateInverseGlobalMatrix();
    // The split is clamped to 0 to 4, and a value of 0 or less also sets the no-shadow flag: 6
    // becomes split 4, -1 becomes split 0 without shadows. The role NoShadow overrides the
    // description altogether. Both flags are cleared first so that only these rules decide them.
    const int32_t maxSplit = model.m_desc->maxShadowSplit;
    uint32_t mask = node->getNodeMask() & ~(Masks::c_shadowOnly | Masks::c_noShadow);
    if (role == Role::NoShadow)
        mask = withSplit(mask, 0) | Masks::c_noShadow;
    else
    {
        mask = withSplit(mask, clampedSplit(maxSplit));
        if (maxSplit <= 0)
            mask |= Masks::c_noShadow;
        if (role == Role::ShadowOnly)
            mask |= Masks::c_shadowOnly;
    }
    node->setNodeMask(mask);
    // The source mesh is remembered beside the node because updateModelBounds reads its box on
    // every change. The source must therefore live as long as the model does.
    model.m_nodes.push_back(dreModelNodeToNode{&sourceMesh, node});
    createStreams(model, sourceMesh, *node);
    return node;
}

// Creates the record and nodes of a model that findModel did not find; the matrices are added by
// the caller afterwards. The record enters m_models at once, and from then on the zone owns it. If
// a node cannot be created, the model simply lacks that node.
dreTerrainInstancesZone::dreModelInfos* dreTerrainInstancesZone::createModel(const dreTerrainModelDesc* desc,
                                                                             PSSG::PNode* source, float scaleMax)
{
    ModelLevels levels;
    levels.collect(source);
    auto* model = new dreModelInfos();
    model->m_source = source;
    model->m_desc = desc;
    m_models.push_back(model);

    if (desc->isLODSystem)
    {
        char name[512];
        (void)std::snprintf(name, sizeof(name), "LODNode%s", source->getName() != nullptr ? source->getName() : "");
        PSSG::PLODRenderNode* lod = m_factory->createLODRenderNode(name);
        model->m_lodNode = lod;
        if (lod != nullptr)
        {
            lod->reset();
            s_resetBox(*lod);
            lod->setScaleFactor(scaleMax);
            (void)m_root->addChild(lod);
            lod->updateGlobalMatrix();
            lod->updateInverseGlobalMatrix();
            // The same rule as for the mesh nodes: a description with maxShadowSplit of 0 or below
            // turns shadows off for the level-of-detail node too. Otherwise a leftover no-shadow
            // flag is cleared.
            const uint32_t split = clampedSplit(desc->maxShadowSplit);
            uint32_t mask = withSplit(lod->getNodeMask(), split) & ~Masks::c_shadowOnly;
            mask = split == 0 ? mask | Masks::c_noShadow : mask & ~Masks::c_noShadow;
            lod->setNodeMask(mask);
            lod->setTextureLookFactor(desc->textureStreamingFactor);
            lod->setScaleByWorldScale(desc->distancesAreModifiedByScale);
            // Thresholds are handed over squared, so a distance of 50 is stored as 2500.
            // setModelLod has to square in the same way.
            for (uint32_t level = 0; level < ModelLevels::c_levels; ++level)
                lod->setThreshold(level, desc->lod[level] * desc->lod[level]);
        }
        for (const ModelLevels::ShadowEntry& entry : levels.m_shadowEntries)
        {
            PSSG::PRenderNode* node = createModelNode(*model, *entry.m_node, Role::ShadowOnly, scaleMax);
            if (node == nullptr || lod == nullptr)
                continue;
            // One shadow node is entered in every level of its mask, so mask 0b0011 gives a single
            // node shared by levels 0 and 1.
            for (uint32_t level = 0; level < ModelLevels::c_levels; ++level)
                if ((entry.m_mask & (1u << level)) != 0)
                    lod->addRenderNode(level, node, true);
        }
        for (uint32_t level = 0; level < ModelLevels::c_levels; ++level)
        {
            // Where a level has meshes made for shadows, its visible meshes stop casting, or the
            // shadow would be drawn twice. This is decided per level: with a shadow mesh in level
            // 0 only, the visible meshes of level 1 still cast.
            const Role role = levels.m_shadow[level].empty() ? Role::CastsShadows : Role::NoShadow;
            for (PSSG::PRenderNode* mesh : levels.m_visible[level])
            {
                PSSG::PRenderNode* node = createModelNode(*model, *mesh, role, scaleMax);
                if (node != nullptr && lod != nullptr)
                    lod->addRenderNode(level, node, true);
            }
        }
        return model;
    }
    // Without a level-of-detail node only level 0 is drawn.
    for (PSSG::PRenderNode* mesh : levels.m_shadow[0])
        (void)createModelNode(*model, *mesh, Role::ShadowOnly, scaleMax);
    // The same choice as in the level-of-detail branch, made for level 0 alone.
    const Role role = levels.m_shadow[0].empty() ? Role::CastsShadows : Role::NoShadow;
    for (PSSG::PRenderNode* mesh : levels.m_visible[0])
        (void)createModelNode(*model, *mesh, role, scaleMax);
    return model;
}

// Carries a box from node up to the zone's root. The parameters are copies because they are reused
// as the running box, which is converted into the parent's space at each step. Returns whether the
// root's box changed in size: with a root from 0 to 10, a box from 2 to 5 gives false and one from
// 2 to 12 gives true. If the walk never meets the root, the result is false.
bool dreTerrainInstancesZone::mergeBoxUpwards(PSSG::PNode* node, PSSG::PVector4 minimum, PSSG::PVector4 maximum)
{
    while (node != nullptr)
    {
        const PSSG::PVector4 oldMin = node->getBoundsMin();
        const PSSG::PVector4 oldMax = node->getBoundsMax();
        // An empty box is replaced, not grown. Growing the reset box by 5 to 6 would give 1 to 6,
        // because its minimum of 1 would survive.
        if (s_isBoxEmpty(oldMin, oldMax))
            node->setBounds(minimum, maximum);
        else if (!s_isBoxEmpty(minimum, maximum))
        {
            PSSG::PVector4 mergedMin = oldMin;
            PSSG::PVector4 mergedMax = oldMax;
            PSSG::growBounds(mergedMin, mergedMax, minimum);
            PSSG::growBounds(mergedMin, mergedMax, maximum);
            node->setBounds(mergedMin, mergedMax);
        }
        if (node == m_root)
            return !sameSize(oldMin, oldMax, node->getBoundsMin(), node->getBoundsMax());
        // Passes on the node's whole merged box, not just the added part. Under a rotation this
        // can be larger than needed, but it still encloses everything.
        transformBox(node->getLocalMatrix(), node->getBoundsMin(), node->getBoundsMax(), minimum, maximum);
        node = node->getParent();
    }
    return false;
}

// Recomputes the box of each node from all matrices of the model and merges it up to the root.
// Neither parent boxes nor scale factors ever shrink here, so a removal has to reset the boxes
// beforehand. The cost grows with nodes times instances: 3 nodes and 200 instances mean 600
// transformed boxes per call, so adding many instances in one call is much cheaper than one by
// one.
bool dreTerrainInstancesZone::updateModelBounds(dreModelInfos& model, float scaleMax)
{
    if (model.m_lodNode != nullptr)
    {
        model.m_lodNode->setScaleFactor(std::max(model.m_lodNode->getScaleFactor(), scaleMax));
        model.m_lodNode->updateInverseGlobalMatrix();
    }
    bool grew = false;
    const CommonCore::tvVector<PSSG::PMatrix4>& matrices = model.m_matrices.m_matrices;
    for (const dreModelNodeToNode& pair : model.m_nodes)
    {
        PSSG::PRenderNode* node = pair.m_node;
        node->setScaleFactor(std::max(node->getScaleFactor(), scaleMax));
        node->updateInverseGlobalMatrix();
        PSSG::PVector4 boxMin{INFINITY, INFINITY, INFINITY, 0.0f};
        PSSG::PVector4 boxMax{-INFINITY, -INFINITY, -INFINITY, 0.0f};
        const PSSG::PVector4& sourceMin = pair.m_sourceNode->getBoundsMin();
        const PSSG::PVector4& sourceMax = pair.m_sourceNode->getBoundsMax();
        for (const PSSG::PMatrix4& matrix : matrices)
        {
            PSSG::PVector4 cornerMin;
            PSSG::PVector4 cornerMax;
            transformBox(matrix, sourceMin, sourceMax, cornerMin, cornerMax);
            PSSG::growBounds(boxMin, boxMax, cornerMin);
            PSSG::growBounds(boxMin, boxMax, cornerMax);
        }
        // Without matrices the box is still infinite and inside out, and it must not reach the
        // node.
        if (matrices.empty())
            continue;
        node->setBounds(boxMin, boxMax);
        // The node's own box is already in place: merge it into the parent.
        PSSG::PVector4 parentMin;
        PSSG::PVector4 parentMax;
        transformBox(node->getLocalMatrix(), boxMin, boxMax, parentMin, parentMax);
        if (mergeBoxUpwards(node->getParent(), parentMin, parentMax))
            grew = true;
    }
    return grew;
}

// Takes matrices relative to the zone, appends them to the model of desc and source, and creates
// that model on first use. Returns whether the root's box changed in size; false also covers
// refused input.
bool dreTerrainInstancesZone::addInstances(const dreTerrainModelDesc* desc, PSSG::PNode* source,
                                           const PSSG::PMatrix4* matrices, uint32_t count)
{
    if (count == 0 || matrices == nullptr || desc == nullptr || source == nullptr || m_root == nullptr)
        return false;
    // A hidden model adds nothing, and the root stays registered as it is:
    // withdrawing it first would drop every other model of the zone from
    // the frame.
    if (desc->hidden)
        return false;
    // The root leaves the occlusion manager before its children and box change and is registered
    // again at the end with the new box. Nothing between here and registerRoot returns early,
    // which would leave the zone unregistered.
    withdrawRoot();

    const float scaleMax = scaleMaxOf(matrices, count);
    dreModelInfos* model = findModel(desc, source);
    if (model == nullptr)
        model = createModel(desc, source, scaleMax);
    CommonCore::tvVector<PSSG::PMatrix4>& stored = model->m_matrices.m_matrices;
    // Marks where the new instances start, so that the collision trees receive only those. The
    // pointer for them is taken after the loop because reserve may move the storage.
    const uint32_t first = stored.size();
    stored.reserve(first + count);
    for (uint32_t i = 0; i < count; ++i)
        stored.push_back(matrices[i]);

    // Must follow the storing of the matrices, since the boxes are computed from the model's list
    // and not from the argument.
    const bool grew = updateModelBounds(*model, scaleMax);
    if (m_collisionTrees != nullptr)
        m_collisionTrees->addInstances(desc, source, stored.data() + first, count, m_matrix);
    registerRoot();
    return grew;
}

bool dreTerrainInstancesZone::addWorldInstance(const dreTerrainModelDesc* desc, PSSG::PNode* source,
                                               const PSSG::PMatrix4& worldMatrix)
{
    // In a zone centred at world x = 1250, an instance at 1300 is stored at 50. removeInstance
    // uses the same product, so the same world matrix leads to the same bytes.
    const PSSG::PMatrix4 local = PSSG::PMatrix4::compose(m_inverseMatrix, worldMatrix);
    return addInstances(desc, source, &local, 1);
}

// Builds the root's box anew from its children, because mergeBoxUpwards can only enlarge it. If no
// child has a box, the root ends up with the reset box and registerRoot leaves it out of the
// level.
void dreTerrainInstancesZone::recomputeRootBox()
{
    if (m_root == nullptr)
        return;
    PSSG::PVector4 boxMin = emptyMin();
    PSSG::PVector4 boxMax = emptyMax();
    bool any = false;
    for (PSSG::PNode* child = m_root->getFirstChild(); child != nullptr; child = child->getNextSibling())
    {
        if (s_isBoxEmpty(child->getBoundsMin(), child->getBoundsMax()))
            continue;
        PSSG::PVector4 childMin;
        PSSG::PVector4 childMax;
        transformBox(child->getLocalMatrix(), child->getBoundsMin(), child->getBoundsMax(), childMin, childMax);
        // The first child replaces the reset box; later ones grow the result. Growing from the
        // start would force the reset corners into the box.
        if (!any)
        {
            boxMin = childMin;
            boxMax = childMax;
            any = true;
            continue;
        }
        PSSG::growBounds(boxMin, boxMax, childMin);
        PSSG::growBounds(boxMin, boxMax, childMax);
    }
    m_root->setBounds(boxMin, boxMax);
}

// Frees what the model owns but neither deletes the record nor takes it out of m_models; that is
// left to the caller. The root must be withdrawn before. Streams go first, because they refer to
// the nodes and to the matrix list that are released after them.
void dreTerrainInstancesZone::destroyModel(dreModelInfos& model)
{
    for (PSSG::PRenderStreamMultiInstance* stream : model.m_streams)
    {
        if (PSSG::PVisibleRenderNode* holder = stream->getRenderNode())
            (void)holder->removeRenderInstance(stream);
        m_factory->releaseRenderStream(stream);
    }
    model.m_streams.destroy();
    // The level-of-detail node has to let go of the mesh nodes before these are deleted, and is
    // itself released only after them.
    if (model.m_lodNode != nullptr)
        model.m_lodNode->releaseRenderNodes(m_root);
    for (const dreModelNodeToNode& pair : model.m_nodes)
        m_factory->releaseNode(pair.m_node);
    model.m_nodes.destroy();
    if (model.m_lodNode != nullptr)
        m_factory->releaseNode(model.m_lodNode);
    model.m_lodNode = nullptr;
    model.m_matrices.m_matrices.destroy();
    if (m_collisionTrees != nullptr)
        m_collisionTrees->removeModel(model.m_desc, model.m_source);
}

// Removes one instance given by its world matrix, and the whole model along with its last
// instance. An unknown model returns before the root is withdrawn, so the registration stays
// untouched.
void dreTerrainInstancesZone::removeInstance(PSSG::PNode* source, const dreTerrainModelDesc* desc,
                                             const PSSG::PMatrix4& worldMatrix)
{
    const int32_t index = findModelIndex(desc, source);
    if (index < 0)
        return;
    withdrawRoot();
    dreModelInfos& model = *m_models[uint32_t(index)];
    // updateModelBounds only enlarges parent boxes, so the old ones are emptied here. Otherwise
    // the removed instance would still count in them.
    if (model.m_lodNode != nullptr)
        s_resetBox(*model.m_lodNode);
    for (const dreModelNodeToNode& pair : model.m_nodes)
        s_resetBox(*pair.m_node);

    const PSSG::PMatrix4 local = PSSG::PMatrix4::compose(m_inverseMatrix, worldMatrix);
    CommonCore::tvVector<PSSG::PMatrix4>& matrices = model.m_matrices.m_matrices;
    for (uint32_t i = 0; i < matrices.size(); ++i)
    {
        // Matches byte for byte, without tolerance: a matrix that differs by one rounding step, or
        // by the sign of a zero, is not found and nothing is removed. Of several identical
        // instances only the first goes.
        if (std::memcmp(&matrices[i], &local, sizeof(PSSG::PMatrix4)) != 0)
            continue;
        // The trees are addressed by the instance's index in the matrix list, so they are told
        // before the list itself changes.
        if (m_collisionTrees != nullptr)
            m_collisionTrees->removeInstance(desc, source, i);
        matrices.removeDontPreserveOrder(i);
        break;
    }
    if (matrices.empty())
    {
        // From here the reference model is dead after the delete. The list entry is then removed
        // by index, without looking at the deleted record.
        destroyModel(model);
        delete &model;
        m_models.removeDontPreserveOrder(uint32_t(index));
    }
    else
    {
        const float scaleMax = scaleMaxOf(matrices.data(), matrices.size());
        (void)updateModelBounds(model, scaleMax);
    }
    // The merge above still started from the root's old box, so its result is ignored and the box
    // is rebuilt from the children. Only then can registerRoot judge whether anything is left to
    // register.
    recomputeRootBox();
    registerRoot();
}

void dreTerrainInstancesZone::removeModel(PSSG::PNode* source, const dreTerrainModelDesc* desc)
{
    const int32_t index = findModelIndex(desc, source);
    if (index < 0)
        return;
    withdrawRoot();
    dreModelInfos* model = m_models[uint32_t(index)];
    destroyModel(*model);
    delete model;
    m_models.removeDontPreserveOrder(uint32_t(index));
    recomputeRootBox();
    registerRoot();
}

// Empties the zone but keeps its root for later instances. The root's box is reset, so the zone
// stays out of the level until addInstances gives it a box again.
void dreTerrainInstancesZone::removeAll()
{
    withdrawRoot();
    for (dreModelInfos* model : m_models)
    {
        destroyModel(*model);
        delete model;
    }
    m_models.destroy();
    if (m_root != nullptr)
        s_resetBox(*m_root);
}

// Puts every instance at the terrain's height under its position. Each matrix goes to world space,
// has only its z translation replaced, and is stored relative to the zone again, so rotation and
// scale are kept. The collision trees then receive the model's full list in the same order.
void dreTerrainInstancesZone::snapToTerrain(const dnoTerrain& terrain)
{
    for (dreModelInfos* model : m_models)
    {
        CommonCore::tvVector<PSSG::PMatrix4>& matrices = model->m_matrices.m_matrices;
        for (PSSG::PMatrix4& local : matrices)
        {
            PSSG::PMatrix4 world = PSSG::PMatrix4::compose(m_matrix, local);
            world.m_rows[3].z = terrain.getHeightAtWorldPosition(world.m_rows[3]);
            local = PSSG::PMatrix4::compose(m_inverseMatrix, world);
        }
        if (m_collisionTrees != nullptr)
            m_collisionTrees->setInstances(model->m_desc, model->m_source, matrices.data(), matrices.size(), m_matrix);
    }
}

// Applies new distances to existing models without rebuilding them. Every model with this
// description is changed, whatever its source; models without a level-of-detail node are skipped.
void dreTerrainInstancesZone::setModelLod(const dreTerrainModelDesc* desc, const dreTerrainModelDesc& lodSettings)
{
    for (dreModelInfos* model : m_models)
    {
        if (model->m_desc != desc || model->m_lodNode == nullptr)
            continue;
        model->m_lodNode->setScaleByWorldScale(lodSettings.distancesAreModifiedByScale);
        for (uint32_t level = 0; level < PSSG::PLODRenderNode::c_levelCount; ++level)
            model->m_lodNode->setThreshold(level, lodSettings.lod[level] * lodSettings.lod[level]);
    }
}

// Sorts the meshes with the same code as createModel, so the reported counts are those a zone
// would build from. A shadow mesh in two levels is counted in both. Without a mesh root there is
// nothing to check and the result is 0.
uint32_t dreTerrainInstancesZone::validateModelLod(const dreTerrainModelDesc& desc, const char* levelName,
                                                   PSSG::PNode* meshRoot, const char* label)
{
    if (meshRoot == nullptr)
        return 0;
    ModelLevels levels;
    levels.collect(meshRoot);
    dreLODClassification classification;
    for (uint32_t level = 0; level < ModelLevels::c_levels; ++level)
    {
        classification.m_visible[level] = levels.m_visible[level].size();
        classification.m_shadow[level] = levels.m_shadow[level].size();
    }
    return dreRenderManager::s_reportLODValidation(classification, levelName, desc.meshName.c_str(), "terrain", label,
                                                   desc.isLODSystem, desc.lod);
}

void dreTerrainInstancesZone::gatherDependencies(PSSG::PRenderInterface* collector,
                                                 const PSSG::PPlatformDataRequest& flags)
{
    if (collector == nullptr)
        return;
    // A model node's render instances are exactly the streams made for it.
    for (const dreModelInfos* model : m_models)
        for (const dreModelNodeToNode& pair : model->m_nodes)
            PSSG::Extra::gatherRenderInstanceDependencies(collector, pair.m_node->getFirstRenderInstance(), flags);
}

// gatherDependencies takes no lock itself; this variant holds the render context for the calling
// thread until the walk is finished.
void dreTerrainInstancesZone::gatherDependenciesUnderRenderLock()
{
    PSSG::PRenderInterface* collector = PSSG::PRenderInterface::s_renderInterface;
    if (collector == nullptr)
        return;
    const PSSG::PRenderContextLock lock(collector, PSSG::PSSGOS::getCurrentThreadID());
    gatherDependencies(collector, PSSG::Extra::c_refreshRequest);
}

void dreTerrainInstancesZone::bind(PSSG::PRenderContext*, const PSSG::PBindPhase& phase)
{
    // An empty zone (most of a tree grid) has nothing to bind and leaves the
    // render lock alone.
    if (phase.m_phase == 1 || m_models.empty())
        return;
    gatherDependenciesUnderRenderLock();
}

// With destroyNodes the root goes as well, and addInstances refuses the zone from then on. Without
// it the zone can be filled again.
void dreTerrainInstancesZone::clear(bool destroyNodes)
{
    removeAll();
    if (m_collisionTrees != nullptr)
        m_collisionTrees->clear();
    if (destroyNodes && m_root != nullptr)
    {
        withdrawRoot();
        delete m_root;
        m_root = nullptr;
    }
}

// Deletes only the zone's records and touches no node or stream. Clearing the flag and the root
// matters for the destructor: its clear then finds no model to destroy and no root to withdraw.
void dreTerrainInstancesZone::forgetNodes()
{
    for (dreModelInfos* model : m_models)
        delete model;
    m_models.destroy();
    m_rootRegistered = false;
    m_root = nullptr;
}

// ---- Container -----------------------------------------------------------------------------------------------------

dreTerrainInstances::dreTerrainInstances(dnoTerrain* terrain, dreTerrainInstancesNodeFactory* factory, const char* kind,
                                         float nominalZoneSize)
    : m_factory(factory), m_terrain(terrain), m_nominalZoneSize(nominalZoneSize)
{
    // Each early return leaves m_root null, and buildZones then builds nothing.
    if (m_terrain == nullptr || m_factory == nullptr)
        return;
    const dreTerrainInstancesDatabaseLock lock(*m_factory);
    PSSG::PDatabase* database = lock.getDatabase();
    if (database == nullptr)
        return;
    char name[512];
    (void)std::snprintf(name, sizeof(name), "%s-%s", kind != nullptr ? kind : "",
                        m_terrain->getName() != nullptr ? m_terrain->getName() : "");
    const PSSG::PDatabaseUniqueNameHelper unique(database, name);
    m_root = static_cast<PSSG::PNode*>(database->createAndAddObject(&PSSG::PNode::s_element, unique.getText()));
    if (m_root == nullptr)
        return;
    m_root->setIsTransient(true);
    m_root->setBounds(PSSG::PVector4{}, PSSG::PVector4{});
    (void)m_terrain->addChild(m_root);
    m_root->updateGlobalMatrix();
}

dreTerrainInstances::~dreTerrainInstances()
{
    deleteZones(false);
    onZonesCleared();
}

void dreTerrainInstances::deleteZones(bool destroyNodes)
{
    for (dreTerrainInstancesZone* zone : m_zones)
    {
        // A binding task reads the zone's models and calls into it: it ends
        // before they go and before the zone's destruction starts.
        zone->waitForRelease();
        zone->clear(destroyNodes);
        delete zone;
    }
    m_zones.destroy();
}

// Divides the terrain, centred on its origin, into a grid of equal zones. The nominal size must be
// above 0.
void dreTerrainInstances::buildZones()
{
    if (m_terrain == nullptr || m_root == nullptr)
        return;
    {
        // The inner block ends both locks before onZonesBuilt is called. Inside it, the factory
        // has a database for all zones that createZone makes.
        const dreTerrainInstancesDatabaseLock lock(*m_factory);
        const wgaLevelLock level(wgaLevelLock::ByDatabaseId{m_factory->getDatabaseId()});
        const float spacing = m_terrain->texelPerMeter;
        // A row of N samples spans N - 1 gaps: 1025 samples with a spacing of 1 give an extent of
        // 1024.
        const float extentX = float(m_terrain->textureSizeX - 1) * spacing;
        const float extentY = float(m_terrain->textureSizeY - 1) * spacing;
        // Rounding the count down makes zones at least as large as the nominal size: 1024 over 100
        // gives 10 columns, each 102.4 wide. A terrain smaller than one zone still gets one, so an
        // extent of 60 gives a single column of 60.
        m_columns = std::max(1u, uint32_t(extentX / m_nominalZoneSize));
        m_rows = std::max(1u, uint32_t(extentY / m_nominalZoneSize));
        const float width = extentX / float(m_columns);
        const float depth = extentY / float(m_rows);
        m_zoneSize[0] = width;
        m_zoneSize[1] = depth;
        m_zoneSize[2] = m_terrain->heightMax - m_terrain->heightMin;
        m_zoneSize[3] = 0.0f;
        m_origin[0] = -extentX / 2.0f;
        m_origin[1] = -extentY / 2.0f;
        const PSSG::PVector4 size{m_zoneSize[0], m_zoneSize[1], m_zoneSize[2], 0.0f};
        m_zones.reserve(m_columns * m_rows);
        for (uint32_t i = 0; i < m_rows; ++i)
            for (uint32_t j = 0; j < m_columns; ++j)
            {
                const PSSG::PVector4 centre{m_origin[0] + (float(j) + 0.5f) * width,
                                            m_origin[1] + (float(i) + 0.5f) * depth, 0.0f, 0.0f};
                // Zones are stored row by row, and getZone relies on that order: with 10 columns,
                // column 3 of row 2 has index 23.
                m_zones.push_back(createZone(m_root, j + m_columns * i, centre, size));
            }
    }
    onZonesBuilt();
}

void dreTerrainInstances::rebuildZones()
{
    {
        // The block releases the lock before buildZones takes its own. The container's root
        // survives the deletion, since the new zones are attached to it.
        const dreTerrainInstancesDatabaseLock lock(*m_factory);
        deleteZones(true);
        if (m_root != nullptr)
            m_root->removeAllUserData();
        m_factory->flush();
    }
    onZonesCleared();
    buildZones();
}

// Mode 0 deletes the zones but leaves their root nodes, mode 1 deletes those too, and mode 2 also
// deletes the container's root, after which buildZones does nothing. The factory is flushed only
// when nodes were deleted here, and still under the lock.
void dreTerrainInstances::clearZones(uint32_t mode)
{
    const dreTerrainInstancesDatabaseLock lock(*m_factory);
    deleteZones(mode >= 1);
    if (mode == 2 && m_root != nullptr)
    {
        delete m_root;
        m_root = nullptr;
    }
    if (mode >= 1)
        m_factory->flush();
}

// Gives up the zones without deleting nodes or taking the database lock. Each zone forgets its
// nodes first, so that deleteZones finds only empty records to free.
void dreTerrainInstances::abandonZones()
{
    for (dreTerrainInstancesZone* zone : m_zones)
    {
        zone->waitForRelease();
        zone->forgetNodes();
    }
    deleteZones(false);
    m_root = nullptr;
    if (m_factory != nullptr)
        m_factory->forget();
    onZonesCleared();
}

// Positions outside the terrain are clamped to the border zones, so the result is valid for any
// position once zones exist. With origin -512, size 102.4 and 10 columns, world x = 0 gives column
// 5, x = -60000 gives 0 and x = 60000 gives 9.
void dreTerrainInstances::getZoneIndices(const PSSG::PVector4& worldPosition, uint32_t& column, uint32_t& row) const
{
    const auto index = [](float position, float origin, float size, uint32_t count)
    {
        if (count == 0 || !(size > 0.0f))
            return 0u;
        const float cell = std::floor((position * c_terrainPerWorldUnit - origin) / size);
        // Written as a negation so that a NaN also ends in cell 0. Both limits are tested in
        // floating point because converting a negative or too large value to unsigned is
        // undefined.
        if (!(cell > 0.0f))
            return 0u;
        return cell >= float(count - 1) ? count - 1 : uint32_t(cell);
    };
    column = index(worldPosition.x, m_origin[0], m_zoneSize[0], m_columns);
    row = index(worldPosition.y, m_origin[1], m_zoneSize[1], m_rows);
}

dreTerrainInstancesZone* dreTerrainInstances::getZoneAt(const PSSG::PVector4& worldPosition) const
{
    if (m_zones.empty())
        return nullptr;
    uint32_t column = 0;
    uint32_t row = 0;
    getZoneIndices(worldPosition, column, row);
    return getZone(column, row);
}

dreTerrainInstancesZone* dreTerrainInstances::getZone(uint32_t column, uint32_t row) const
{
    if (column >= m_columns || row >= m_rows)
        return nullptr;
    const uint32_t index = column + row * m_columns;
    // deleteZones leaves the column and row counts as they were, so after clearing, an index can
    // pass the test above while the list is empty.
    return index < m_zones.size() ? m_zones[index] : nullptr;
}

void dreTerrainInstances::removeModel(PSSG::PNode* source, const dreTerrainModelDesc* desc)
{
    const dreTerrainInstancesDatabaseLock lock(*m_factory);
    for (dreTerrainInstancesZone* zone : m_zones)
        zone->removeModel(source, desc);
}

void dreTerrainInstances::setZonesEnabled(bool enabled)
{
    // The scene object's own switch, not the plain node's enable flag that
    // nothing reads: a registered root pushes its model nodes into the
    // level's render-node collections only while it is instantiated.
    for (dreTerrainInstancesZone* zone : m_zones)
        if (zone->getRoot() != nullptr)
            zone->getRoot()->setInstantiated(enabled);
}

// Appends to the list without clearing it. The trees still belong to their zones, so the pointers
// are good only until the zones are deleted.
void dreTerrainInstances::collectCollisionTrees(CommonCore::tvVector<phTerrainCollisionTrees*>& list) const
{
    for (dreTerrainInstancesZone* zone : m_zones)
        if (zone->getCollisionTrees() != nullptr)
            list.push_back(zone->getCollisionTrees());
}

// Marks the models made from source and unmarks all others in the zones whose register flag equals
// registered. A call with another source thus moves the highlight, and null removes it, since no
// model has a null source.
void dreTerrainInstances::highlightModel(bool registered, const PSSG::PNode* source)
{
    if (wcoPlatform::getApplicationType() != CommonCore::tvApplicationType_Editor)
        return;
    const auto mark = [](PSSG::PNode* node, bool on)
    {
        // Models without a level-of-detail node pass null here.
        if (node != nullptr)
            node->setNodeMask(on ? node->getNodeMask() | Masks::c_highlight
                                 : node->getNodeMask() & ~Masks::c_highlight);
    };
    for (dreTerrainInstancesZone* zone : m_zones)
    {
        if (zone->getRegisterInLevel() != registered)
            continue;
        for (uint32_t i = 0; i < zone->getModelCount(); ++i)
        {
            dreTerrainInstancesZone::dreModelInfos* model = zone->getModel(i);
            const bool on = model->m_source == source;
            mark(model->m_lodNode, on);
            for (const dreTerrainInstancesZone::dreModelNodeToNode& pair : model->m_nodes)
                mark(pair.m_node, on);
        }
    }
}

} // namespace Tarvel
