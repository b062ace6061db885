// dnoGraphicModelLOD.cpp
// The levels of detail, the shadow split and the texture-streaming factor of
// a graphic model: each from the model's own stored override, else from the
// data library entry of its base mesh, else from a rule on its name and box.
#include "common/commoncore/tvError.h"
#include "engine/display/displayanim/danAnimationManager.h"
#include "engine/display/displaynodes/model/dnoGraphicModel.h"
#include "engine/display/displaynodes/model/dnoGraphicModelLevels.h"
#include "engine/display/displaynodes/model/dnoGraphicModelLibraries.h"
#include "engine/display/displayrender/frame/dreRenderManager.h"
#include "engine/world/worldcore/wcoPlatform.h"
#include "engine/world/worldextra/wexSceneNodes.h"
#include "engine/world/worldgame/wgaLayer.h"
#include "engine/world/worldgame/wgaLevel.h"
#include "scenegraph/core/PSSGDatabase.h"
#include "scenegraph/shading/PSSGLODRenderNode.h"
#include "scenegraph/shading/PSSGRenderNode.h"
#include "scenegraph/shading/PSSGSkinNode.h"

#include <cmath>
#include <cstring>

namespace Tarvel
{
namespace
{
// Decides at which distances a model changes detail, in which shadow split it is drawn, and keeps
// the scene graph in step with both. computeAutoLODValues and the split methods only settle values
// on the model. rebuildLOD then sorts the render list through dnoModelLevels::collect and creates,
// updates or removes the level-of-detail node. Distances are kept plain in m_lodDistances and
// handed to the node squared. refreshFromLibraries runs the whole chain, distances first, because
// the split step already rebuilds with them.
constexpr const char* c_characterPrefix = "cha_";
constexpr const char* c_helperPrefix = "hpr_";
constexpr const char* c_decalTag = "_dcl_";
constexpr const char* c_lodNodeName = "dnoGraphicModeLOD";
// The distance at which a model of extent 1 is seen at 54 pixels across in a
// 45-degree view: extent x 54 / tan(pi / 8).
constexpr float c_distancePerExtent = 54.0f / 0.41421356237f;
// Beyond this one level is not worth a level-of-detail node.
constexpr float c_singleLevelLimit = 80000.0f;
// Each coarser level takes over at three times the distance.
constexpr float c_levelRatio = 3.0f;
// Extent ratios of flat and thin objects.
constexpr float c_flatRatio = 0.05f;
// Between the two ratios a thin box is neither a rod nor a plate, and computeSplitShadowIndex
// measures it by its longest edge.
constexpr float c_wideRatio = 0.25f;
// A model is drawn into a split once it covers less than this part of the
// split's width (35 of 1080 pixels).
constexpr float c_splitCoverage = 0.032407407f;
// Lower bound of the factor, so that an entry without a lookFactor, which reads as 0, still gives
// the render nodes a positive scale.
constexpr float c_minimumLookFactor = 0.0001f;

// A null text has no prefix, so an unnamed model passes every prefix test as an ordinary one.
bool beginsWith(const char* text, const char* prefix)
{
    return text != nullptr && std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

bool isEditor() { return wcoPlatform::getApplicationType() == CommonCore::tvApplicationType_Editor; }

// Brings a split into 0 to 4 before it is narrowed to eight bits: -1 gives 0 and 7 gives 4.
// rebuildLOD shifts the result into the node masks, so a negative number must not get through.
int8_t clampSplit(int32_t split) { return int8_t(split < 0 ? 0 : split > 4 ? 4 : split); }

// Changes only the positions set in bits. The value must already be shifted into place, and
// whatever it has outside bits is dropped.
uint32_t replaceBits(uint32_t mask, uint32_t bits, uint32_t value) { return (mask & ~bits) | (value & bits); }

// The longest edge of the node's box, the extent from which computeAutoLODValues derives its
// distances.
float largestExtent(const PSSG::PNode& node)
{
    const PSSG::PVector4& low = node.getBoundsMin();
    const PSSG::PVector4& high = node.getBoundsMax();
    const float x = high.x - low.x;
    const float y = high.y - low.y;
    const float z = high.z - low.z;
    return x > y ? (x > z ? x : z) : (y > z ? y : z);
}
} // namespace

// ---- Sorting the render list by level --------------------------------------------------------

void dnoModelLevels::collect(const dnoRenderList& list)
{
    // The vectors are emptied first, so one object can sort several lists in turn. The loops run
    // to c_lodLevels while the arrays hold c_levels entries, so the two constants must stay equal.
    for (uint32_t i = 0; i < dnoGraphicModel::c_lodLevels; ++i)
    {
        m_render[i].clear();
        m_shadow[i].clear();
    }
    m_skinMet = false;
    for (uint32_t i = 0; i < list.size(); ++i)
    {
        PSSG::PNode* node = list.get(i);
        // The level-of-detail node stands in the render list itself once rebuildLOD has made it.
        // Skipping it here keeps it from being sorted as a mesh and added to its own levels.
        if (!node->isTypeOf(&PSSG::PRenderNode::s_element) || node->isTypeOf(&PSSG::PLODRenderNode::s_element))
            continue;
        // A skin node only raises the flag and is still sorted like the others, so its mask is
        // updated by rebuildLOD too.
        if (node->isTypeOf(&PSSG::PSkinNode::s_element))
            m_skinMet = true;
        auto* renderNode = static_cast<PSSG::PRenderNode*>(node);
        // The name as the mesh file gave it, without the suffix its copy took
        // in the model's database.
        char name[256] = {};
        const char* full = node->getName() != nullptr ? node->getName() : "";
        size_t length = PSSG::PDatabase::s_getUngeneratedNameLength(full);
        // Longer names are cut to 255 characters. The buffer starts zeroed, so the last byte still
        // ends the text.
        if (length >= sizeof(name))
            length = sizeof(name) - 1;
        std::memcpy(name, full, length);
        uint32_t mask = 0;
        // A true result marks a render mesh, a false one a shadow-only mesh, and both fill the
        // mask with one bit per level. With mask 6 (bits 1 and 2) a render mesh goes to level 1
        // alone, while a shadow mesh goes to levels 1 and 2.
        if (PSSG::PLODRenderNode::s_parseLodName(name, &mask))
        {
            for (uint32_t level = 0; level < dnoGraphicModel::c_lodLevels; ++level)
                if ((mask & (1u << level)) != 0)
                {
                    // Stopping at the lowest set bit keeps each render mesh in one level, so it is
                    // counted and added to the node once.
                    m_render[level].push_back(renderNode);
                    break;
                }
            continue;
        }
        for (uint32_t level = 0; level < dnoGraphicModel::c_lodLevels; ++level)
            if ((mask & (1u << level)) != 0)
                m_shadow[level].push_back(renderNode);
    }
}

// Counts the levels that are not empty; levels holding only shadow meshes do not count.
uint32_t dnoModelLevels::levelsWithRenderNodes() const
{
    uint32_t count = 0;
    for (uint32_t level = 0; level < dnoGraphicModel::c_lodLevels; ++level)
        count += m_render[level].size() != 0;
    return count;
}

// ---- Distances ---------------------------------------------------------------------------------

void dnoGraphicModel::setEffectiveLodThreshold(uint32_t level, float distance, uint8_t source)
{
    // Levels out of range are ignored without notice.
    if (level >= c_lodLevels)
        return;
    m_lodDistances[level] = distance;
    // There is one source for all levels, so the last call decides what is recorded.
    m_thresholdSource = source;
    // The node compares squared distances: a distance of 100 is stored there as 10000. It may not
    // exist yet or may have fewer levels; rebuildLOD hands over the distances when it creates one.
    if (m_lodNode != nullptr && m_lodNode->getLevelCount() > level)
        m_lodNode->setThreshold(level, distance * distance);
}

// Goes through the sources in order of rank and stops at the first that applies: stored values,
// library entry, then the rule on name and box. It sets m_isLODSystem and the distances but
// neither creates nor removes the node, which is left to rebuildLOD.
void dnoGraphicModel::computeAutoLODValues()
{
    const char* name = getName();
    // Characters leave here before anything is touched, so their flag and distances stay as they
    // were, even with a library entry.
    if (beginsWith(name, c_characterPrefix))
        return;
    const dnoLODLibrary* library = dnoLODLibrary::s_get();
    const dnoLODLibraryEntry* entry = library != nullptr ? library->find(m_resources.getBaseMesh()) : nullptr;
    // An entry with m_overrideAll does not supply its own distances; it makes the model use its
    // stored m_lodThresholds, just as the model's own override flag does.
    if (m_LODOverrideAutoValues || (entry != nullptr && entry->m_overrideAll))
    {
        m_isLODSystem = true;
        for (uint32_t level = 0; level < c_lodLevels; ++level)
            setEffectiveLodThreshold(level, m_lodThresholds[level], SOURCE_STORED);
        return;
    }
    if (entry != nullptr)
    {
        m_isLODSystem = true;
        for (uint32_t level = 0; level < c_lodLevels; ++level)
            setEffectiveLodThreshold(level, entry->m_normal.get(level), SOURCE_LIBRARY);
        // The scale flag is kept on the model as well, since a node made later by rebuildLOD takes
        // it from there.
        m_distancesAreModifiedByScale = entry->m_normal.m_distancesAreModifiedByScale;
        if (m_lodNode != nullptr)
            m_lodNode->setScaleByWorldScale(m_distancesAreModifiedByScale);
        return;
    }
    if (beginsWith(name, c_helperPrefix))
    {
        // Helpers get no levels, but only after the library was asked, so an entry for their mesh
        // still wins.
        m_isLODSystem = false;
        return;
    }
    // Models made at run time keep what they have.
    if (const wgaLevel* level = wgaLevel::s_getLevelFromObject(this))
    {
        // A model whose layer root is one of the level's two transient roots returns here with its
        // flag and distances unchanged.
        const PSSG::PNode* layerRoot = wgaLayer::s_getLayerRoot(this);
        if (layerRoot != nullptr &&
            (layerRoot == level->getTransientRoot() || layerRoot == level->getTransientLayerRoot()))
            return;
    }
    dnoModelLevels levels;
    levels.collect(m_renderList);
    if (levels.m_skinMet)
    {
        // rebuildLOD would clear the flag for a skinned model as well; doing it here also spares
        // the computing of distances.
        m_isLODSystem = false;
        return;
    }
    m_isLODSystem = true;
    const uint32_t count = levels.levelsWithRenderNodes();
    // The distance of the coarsest level in use. An extent of 10 gives about 1304.
    float distance = largestExtent(*this) * c_distancePerExtent;
    // The limit is reached at an extent of about 614. Such a large model with a single level goes
    // without a node, while one with two or more levels keeps it.
    if (distance > c_singleLevelLimit && count == 1)
    {
        m_isLODSystem = false;
        return;
    }
    // Runs from the coarsest level down, dividing by three each time. With an extent of 10 and
    // three levels, level 2 gets about 1304, level 1 about 435 and level 0 about 145. With a count
    // of 0 the loop body does not run.
    for (uint32_t level = count; level-- > 0;)
    {
        setEffectiveLodThreshold(level, distance, SOURCE_COMPUTED);
        distance /= c_levelRatio;
    }
    // Levels past the count are set to 0, so that no distance from an earlier source stays behind
    // in the model or the node.
    for (uint32_t level = count; level < c_lodLevels; ++level)
    {
        m_lodDistances[level] = 0.0f;
        m_thresholdSource = SOURCE_COMPUTED;
        if (m_lodNode != nullptr && m_lodNode->getLevelCount() > level)
            m_lodNode->setThreshold(level, 0.0f);
    }
    // Computed distances come from the model's own box, so they are marked to follow its world
    // scale.
    m_distancesAreModifiedByScale = true;
    if (m_lodNode != nullptr)
        m_lodNode->setScaleByWorldScale(true);
}

// Switches between stored and automatic distances. An unchanged value returns at once, so calling
// this again does not recompute anything.
void dnoGraphicModel::setLODOverrideAutoValues(bool value)
{
    if (value == m_LODOverrideAutoValues)
        return;
    m_LODOverrideAutoValues = value;
    // Without a level-of-detail system only the flag is kept; it is read when computeAutoLODValues
    // next runs.
    if (!m_isLODSystem)
        return;
    if (!value)
    {
        // The flag is already false here, which lets computeAutoLODValues go past the stored
        // values to the library and the rule.
        computeAutoLODValues();
        return;
    }
    for (uint32_t level = 0; level < c_lodLevels; ++level)
        setEffectiveLodThreshold(level, m_lodThresholds[level], SOURCE_STORED);
}

// Stores one distance and turns the override on. Only this level takes effect now; the others keep
// their current distances until setEffectiveLodThreshold is called for them.
void dnoGraphicModel::setLodThresholdOverride(uint32_t level, float distance)
{
    if (level >= c_lodLevels)
        return;
    m_lodThresholds[level] = distance;
    m_LODOverrideAutoValues = true;
    setEffectiveLodThreshold(level, distance, SOURCE_STORED);
}

// Rebuilds even when the value is unchanged. rebuildLOD may set the flag back to false if a skin
// node is in the render list.
void dnoGraphicModel::setIsLODSystem(bool value)
{
    m_isLODSystem = value;
    rebuildLOD();
}

// With a node in place, rebuildLOD alone would only refresh thresholds and masks. Switching off
// first deletes the node and gives its children back, so that switching on sorts the render list
// anew and builds a fresh one.
void dnoGraphicModel::forceRebuildLOD_IFN()
{
    if (!m_isLODSystem)
        return;
    setIsLODSystem(false);
    setIsLODSystem(true);
}

// Repeats the plain, unsquared distance of level 0 in all three components.
CommonCore::Interop::Vector3 dnoGraphicModel::getLodThreshold0() const
{
    return CommonCore::Interop::Vector3{m_lodDistances[0], m_lodDistances[0], m_lodDistances[0]};
}

// Sorts the render list afresh and reports how many visible and shadow meshes each level holds,
// together with the flag and the distances. The model itself is not changed.
uint32_t dnoGraphicModel::validateLOD(const char* levelFileName, const char* label) const
{
    dnoModelLevels levels;
    levels.collect(m_renderList);
    dreLODClassification classification;
    for (uint32_t lod = 0; lod < c_lodLevels; ++lod)
    {
        classification.m_visible[lod] = levels.m_render[lod].size();
        classification.m_shadow[lod] = levels.m_shadow[lod].size();
    }
    // The label takes precedence over the model's name, and an unnamed model is reported with an
    // empty text.
    const char* model = label != nullptr ? label : (getName() != nullptr ? getName() : "");
    return dreRenderManager::s_reportLODValidation(classification, levelFileName, m_resources.getBaseMesh(), "model",
                                                   model, m_isLODSystem, m_lodDistances);
}

uint32_t dnoGraphicModel::getLODCount() const { return m_lodNode != nullptr ? m_lodNode->getLevelCount() : 0; }

// ---- The level-of-detail node ------------------------------------------------------------------------

void dnoGraphicModel::rebuildLOD()
{
    // Sorting comes first, because every case below works on these lists while the tree and the
    // render list change. Then one of three cases applies: build the node, refresh an existing
    // one, or take it down.
    dnoModelLevels levels;
    levels.collect(m_renderList);
    if (levels.m_skinMet)
        m_isLODSystem = false;
    // Noted for each level before applyFlags runs, which turns it into a flag on the render meshes
    // of that level.
    for (uint32_t level = 0; level < c_lodLevels; ++level)
        m_ownShadowMesh[level] = levels.m_shadow[level].size() != 0;
    const uint32_t split = uint32_t(m_splitShadowIndex) << c_splitShift;

    // Writes the split into the masks of the model, its sorted meshes and, if there is one, the
    // node. A shadow mesh listed in several levels is written several times with the same result.
    auto applyFlags = [&]()
    {
        setNodeMask(replaceBits(getNodeMask(), c_splitMask, split));
        for (uint32_t level = 0; level < c_lodLevels; ++level)
        {
            for (uint32_t i = 0; i < levels.m_render[level].size(); ++i)
            {
                PSSG::PRenderNode* node = levels.m_render[level][i];
                uint32_t mask = replaceBits(node->getNodeMask(), c_splitIndexMask, split);
                // The flag is cleared as well as set, so a level that has lost its shadow mesh
                // does not keep an old one.
                mask = m_ownShadowMesh[level] ? mask | c_flagOwnShadowMesh : mask & ~c_flagOwnShadowMesh;
                node->setNodeMask(mask);
            }
            for (uint32_t i = 0; i < levels.m_shadow[level].size(); ++i)
            {
                PSSG::PRenderNode* node = levels.m_shadow[level][i];
                node->setNodeMask(replaceBits(node->getNodeMask(), c_splitMask, split) | c_flagShadowOnly);
            }
        }
        if (m_lodNode != nullptr)
            m_lodNode->setNodeMask(replaceBits(m_lodNode->getNodeMask(), c_splitMask, split));
    };

    // The cases that change the tree take the model out of its instantiated state first and
    // restore it at the end; a mere refresh leaves it alone.
    const bool instantiated = isInstantiated();
    // A node is only built when level 0 has a render mesh, whose parent also supplies the node's
    // first mask.
    if (m_isLODSystem && m_lodNode == nullptr && levels.m_render[0].size() != 0 && m_root != nullptr)
    {
        if (instantiated)
            setInstantiated(false);
        PSSG::PDatabase* database = m_root->getDatabase();
        PSSG::PDatabaseUniqueNameHelper name(database, c_lodNodeName);
        PSSG::PObject* object =
            name.getText() != nullptr ? database->createAndAddObject(&PSSG::PLODRenderNode::s_element, name) : nullptr;
        // If the name, the object or the link to the root fails, the object is deleted and
        // m_lodNode stays null, so the model goes on without a node.
        if (object != nullptr && m_root->addChild(static_cast<PSSG::PNode*>(object)) == PSSG::PE_RESULT_NO_ERROR)
        {
            m_lodNode = static_cast<PSSG::PLODRenderNode*>(object);
            m_lodNode->setIsTransient(true);
            m_lodNode->setLocalMatrix(PSSG::PMatrix4::identity());
            m_lodNode->setGlobalMatrix(PSSG::PMatrix4::identity());
            const PSSG::PNode* firstParent = levels.m_render[0][0]->getParent();
            if (firstParent != nullptr)
                m_lodNode->setNodeMask(firstParent->getNodeMask());
            m_lodNode->setScaleByWorldScale(m_distancesAreModifiedByScale);
            // Must follow the copying of the parent's mask, since it replaces the split bits in
            // the node's mask as well.
            applyFlags();
            for (uint32_t level = 0; level < c_lodLevels; ++level)
                m_lodNode->setThreshold(level, m_lodDistances[level] * m_lodDistances[level]);
            for (uint32_t level = 0; level < c_lodLevels; ++level)
            {
                for (uint32_t i = 0; i < levels.m_render[level].size(); ++i)
                    m_lodNode->addRenderNode(level, levels.m_render[level][i], false);
                // A level without a render mesh does not get its shadow meshes either.
                if (levels.m_render[level].size() == 0)
                    continue;
                for (uint32_t i = 0; i < levels.m_shadow[level].size(); ++i)
                {
                    PSSG::PRenderNode* node = levels.m_shadow[level][i];
                    node->setNodeMask(node->getNodeMask() | c_flagShadowOnly);
                    m_lodNode->addRenderNode(level, node, false);
                }
            }
            // Everything else below the root goes under the new node, its
            // first child.
            while (PSSG::PNode* child = m_lodNode->getNextSibling())
                if (m_lodNode->addChildLast(child) != PSSG::PE_RESULT_NO_ERROR)
                    break;
            // From now on the node is in the render list, where collect skips it and the take-down
            // below finds it.
            m_renderList.pushFront(m_lodNode);
        }
        else
            delete object;
        if (instantiated)
            setInstantiated(true);
    }
    else if (m_isLODSystem && m_lodNode != nullptr)
    {
        // The node already has its meshes, so only scale flag, thresholds and masks are brought up
        // to date. Meshes that joined the render list since need forceRebuildLOD_IFN.
        m_lodNode->setScaleByWorldScale(m_distancesAreModifiedByScale);
        for (uint32_t level = 0; level < c_lodLevels; ++level)
            m_lodNode->setThreshold(level, m_lodDistances[level] * m_lodDistances[level]);
        applyFlags();
    }
    else if (!m_isLODSystem)
    {
        if (instantiated)
            setInstantiated(false);
        if (m_lodNode != nullptr)
        {
            (void)m_renderList.remove(m_lodNode);
            // The parent is kept in a local because it receives both the children and the render
            // nodes that the node releases before it is deleted.
            PSSG::PNode* parent = m_lodNode->getParent();
            // The children that moved under the node go back to its parent.
            if (parent != nullptr)
                while (PSSG::PNode* child = m_lodNode->getFirstChild())
                    if (parent->addChildLast(child) != PSSG::PE_RESULT_NO_ERROR)
                        break;
            m_lodNode->releaseRenderNodes(parent);
            delete m_lodNode;
            // Must be null before applyFlags, which would otherwise write to the deleted node.
            m_lodNode = nullptr;
        }
        applyFlags();
        if (instantiated)
            setInstantiated(true);
    }

    // Comes after all three cases, so the new animation tree is made from the node tree as it now
    // stands.
    if (m_root != nullptr && needsSimpleAnimTree())
    {
        destroySimpleAnimTrees();
        // The animated flag is lowered while the tree is replaced and raised again after it.
        // Gameplay models keep theirs untouched.
        if (!m_isGameplayModel)
            setAnimatedFlag(false);
        WorldExtra::localiseRenderData(this);
        (void)danAnimationManager::createSimpleAnimTreeForGraphicModel(*this, baseMeshDatabaseId(), TVI_ANIM_TIME_GAME,
                                                                       m_dayNightAnimationChannel, simpleReadyType());
        requestStreaming();
        if (!m_isGameplayModel)
            setAnimatedFlag(true);
    }
}

// ---- Shadow split -----------------------------------------------------------------------------------------

int32_t dnoGraphicModel::computeSplitShadowIndex() const
{
    // Gives 0 for helpers, decals and wide flat plates, otherwise 1 to 4 by size: the smaller the
    // model against the split widths, the lower the number.
    const char* name = getName();
    if (beginsWith(name, c_helperPrefix) || (name != nullptr && std::strstr(name, c_decalTag) != nullptr))
        return 0;
    const PSSG::PVector4& low = getBoundsMin();
    const PSSG::PVector4& high = getBoundsMax();
    const float e[3] = {high.x - low.x, high.y - low.y, high.z - low.z};
    float lo = e[0];
    float hi = e[0];
    for (float value : e)
    {
        lo = value < lo ? value : lo;
        hi = value > hi ? value : hi;
    }
    float size = hi;
    // The test on hi guards the division for an empty box, whose size then stays 0.
    if (hi > 0.0f && lo / hi <= c_flatRatio)
    {
        // The middle edge is what remains of the sum. A rod of 10 x 0.3 x 0.2 is measured by 0.3,
        // a plate of 10 x 8 x 0.1 returns 0, and a plank of 10 x 1 x 0.1 keeps its size of 10.
        const float mid = e[0] + e[1] + e[2] - hi - lo;
        if (mid / hi <= c_flatRatio)
            size = mid;
        else if (mid / hi >= c_wideRatio)
            return 0;
    }
    for (uint32_t i = 0; i < 3; ++i)
    {
        // Splits without a positive width are passed over. With widths of 20 and 60, a size of 1
        // covers 0.05 of the first and about 0.017 of the second, so the result is 2.
        const float width = dreRenderManager::s_getShadowSplitWidth(i);
        if (width > 0.0f && size / width < c_splitCoverage)
            return int32_t(i) + 1;
    }
    return 4;
}

// Sets only the split in effect and where it came from; the stored m_splitShadowNormal is left
// alone.
void dnoGraphicModel::setSplitShadowFromSource(int32_t split, uint8_t source)
{
    m_splitShadowSource = source;
    m_splitShadowIndex = clampSplit(split);
    rebuildLOD();
    if (isEditor())
        updateZoneRegistration();
}

// Gameplay models have a fixed split that neither the library nor the stored value changes. Others
// use the stored value if the override flag is set, else the library, else the size rule.
void dnoGraphicModel::autoconfigureSplitShadowSystem()
{
    if (m_isGameplayModel)
    {
        m_splitShadowIndex = 3;
        m_splitShadowSource = SOURCE_GAMEPLAY;
    }
    else if (!m_shadowOverrideAutoValues)
    {
        const dnoSplitShadowLibrary* library = dnoSplitShadowLibrary::s_get();
        const dnoSplitShadowLibraryEntry* entry =
            library != nullptr ? library->find(m_resources.getBaseMesh()) : nullptr;
        // A negative splitNormal hands the choice to computeSplitShadowIndex, while 0 counts as a
        // real value from the library.
        if (entry != nullptr && entry->m_splitNormal >= 0)
            setSplitShadowFromSource(entry->m_splitNormal, SOURCE_LIBRARY);
        else
            setSplitShadowFromSource(computeSplitShadowIndex(), SOURCE_COMPUTED);
        // setSplitShadowFromSource has already rebuilt and updated the zones, so returning here
        // avoids doing both twice.
        return;
    }
    else
    {
        m_splitShadowSource = SOURCE_STORED;
        m_splitShadowIndex = clampSplit(m_splitShadowNormal);
    }
    rebuildLOD();
    if (isEditor())
        updateZoneRegistration();
}

// Changes the stored split along with the one in effect. The override flag is not touched, and
// autoconfigureSplitShadowSystem reads the stored split only while that flag is set.
void dnoGraphicModel::setSplitShadowNormal(int32_t split)
{
    m_splitShadowSource = SOURCE_STORED;
    m_splitShadowNormal = m_splitShadowIndex = clampSplit(split);
    rebuildLOD();
    if (isEditor())
        updateZoneRegistration();
}

// Leaves the stored split alone, so this choice lasts only until autoconfigureSplitShadowSystem or
// another setter runs.
void dnoGraphicModel::setSplitRenderedShadowForCurrentLOD(int32_t split)
{
    m_splitShadowSource = SOURCE_EXPLICIT;
    m_splitShadowIndex = clampSplit(split);
    rebuildLOD();
    if (isEditor())
        updateZoneRegistration();
}

// ---- Texture streaming and the libraries ------------------------------------------------------------------------

void dnoGraphicModel::applyTextureStreamingFactor()
{
    const dnoTextureStreamingLibrary* library = dnoTextureStreamingLibrary::s_get();
    const dnoTextureStreamingLibraryEntry* entry =
        library != nullptr ? library->find(m_resources.getBaseMesh()) : nullptr;
    // Without an entry the nodes keep the factor they have; nothing is reset.
    if (entry == nullptr)
        return;
    const float factor = entry->m_lookFactor > c_minimumLookFactor ? entry->m_lookFactor : c_minimumLookFactor;
    for (uint32_t i = 0; i < m_renderList.size(); ++i)
        if (m_renderList.get(i)->isTypeOf(&PSSG::PVisibleRenderNode::s_element))
            static_cast<PSSG::PVisibleRenderNode*>(m_renderList.get(i))->setScaleFactor(factor);
}

// The order matters: autoconfigureSplitShadowSystem rebuilds the node, so flag and distances must
// be settled before it.
void dnoGraphicModel::refreshFromLibraries()
{
    computeAutoLODValues();
    autoconfigureSplitShadowSystem();
    applyTextureStreamingFactor();
    rebuildLOD();
}

} // namespace Tarvel
