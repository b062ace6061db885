// dnoGraphicModelBinding.cpp
// Binding a graphic model in steps (state 0 to 6) and unbinding it, the
// clone of its base mesh root, its simple animation trees and its end of
// life.
#include "common/commoncore/tvStringUtil.h"
#include "common/utility/urm/urmResourceManager.h"
#include "engine/display/displayanim/danAnimTreesPool.h"
#include "engine/display/displayanim/danAnimationManager.h"
#include "engine/display/displayanim/danBodyPartAnimTree.h"
#include "engine/display/displayanim/danSimpleAnimTree.h"
#include "engine/display/displaynodes/model/dnoGraphicModel.h"
#include "engine/display/displaynodes/model/dnoMergeModelPartTask.h"
#include "engine/display/displayrender/visibility/dreTraversalRefreshHelperVisibility.h"
#include "engine/physic/phActorComponentSoftBody.h"
#include "engine/world/worldactor/wacEntity.h"
#include "engine/world/worldcore/wcoPlatform.h"
#include "engine/world/worldextra/wexIntersectionTrees.h"
#include "engine/world/worldextra/wexSceneNodes.h"
#include "engine/world/worldgame/wgaLevel.h"
#include "engine/world/worldgame/wgaStreaming.h"
#include "scenegraph/core/PSSGDatabase.h"
#include "scenegraph/core/PSSGLinkResolver.h"
#include "scenegraph/extra/PSSGExtraNodeQueries.h"
#include "scenegraph/io/PSSGUserAttribute.h"
#include "scenegraph/nodes/PSSGRootNode.h"
#include "scenegraph/shading/PSSGCompileNode.h"
#include "scenegraph/shading/PSSGLODRenderNode.h"
#include "scenegraph/shading/PSSGMaterial.h"
#include "scenegraph/shading/PSSGRenderInstance.h"
#include "scenegraph/shading/PSSGShaderGroup.h"
#include "scenegraph/shading/PSSGShaderInstance.h"
#include "scenegraph/shading/PSSGSkinNode.h"

#include <cmath>
#include <cstring>

namespace Tarvel
{
namespace
{
// The mesh shown for a base mesh the editor cannot load.
constexpr const char* c_placeholderMesh = "engine_default_interrogation_mark.pgz";
// rootNameFor appends this and prepareRoot looks for it, so a base mesh "props/lamp.pgz" gives a
// root called "lamp-root".
constexpr const char* c_rootSuffix = "-root";
constexpr const char* c_collisionPrefix = "collision";
// Looked for anywhere in a node's name, unlike the collision prefix, which must stand at the
// start.
constexpr const char* c_clothTag = "_cloth-node";
// Shader groups of these databases draw in the forward passes.
constexpr const char* c_forwardPrefix = "fwd_";
constexpr const char* c_lightHelperDatabase = "unl_light_helper";
constexpr const char* c_lightHelperPrefix = "hpr_light_";
// For gameplay models this ending alone decides which shader instances are copied in
// prepareShaders.
constexpr const char* c_shiftColourSuffix = "_shift_color.pgz";
constexpr const char* c_sortOrderAttribute = "SortOrder";

bool isEditor() { return wcoPlatform::getApplicationType() == CommonCore::tvApplicationType_Editor; }

// Null text counts as no match, so node names and database names can be passed without a check of
// their own.
bool beginsWith(const char* text, const char* prefix)
{
    return text != nullptr && std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

// Null text is no match here either.
bool endsWith(const char* text, const char* suffix)
{
    if (text == nullptr)
        return false;
    const size_t length = std::strlen(text);
    const size_t suffixLength = std::strlen(suffix);
    // The length test comes first because the comparison starts at length minus suffixLength: a
    // 10-character text against a 16-character suffix would otherwise be read from 6 characters
    // before its start.
    return suffixLength <= length && std::strcmp(text + length - suffixLength, suffix) == 0;
}

// The base mesh file name without folder and extension, with "-root".
CommonCore::tvString rootNameFor(const char* baseMesh)
{
    // A null file name becomes empty text, so the result is then just the suffix.
    CommonCore::tvString text(baseMesh != nullptr ? baseMesh : "");
    CommonCore::tvStringUtil::getFileNameWithoutExtension(text);
    text += c_rootSuffix;
    return text;
}

// The id of the loaded database of file, 0 when the resource manager does
// not know it or it is not loaded.
uint32_t loadedDatabaseOf(const char* file)
{
    uint32_t id = 0;
    if (file == nullptr ||
        urmResourceManager::s_utilityResourceManager.getDatabase(id, file) != PSSG::PE_RESULT_NO_ERROR)
        return 0;
    return id;
}

// The skin nodes with joints of database file.
uint32_t countSkinJoints(const char* file)
{
    const uint32_t id = loadedDatabaseOf(file);
    if (id == 0)
        return 0;
    // Takes its own read lock on the file's database, so callers need not hold one. A file that is
    // not loaded has already returned 0 and looks the same as one without skins.
    PSSG::PDatabaseReadLock lock(id, true);
    uint32_t count = 0;
    if (lock.getDatabase() != nullptr)
        PSSG::forEachListed<PSSG::PSkinNode>(lock.getDatabase(), &PSSG::PSkinNode::s_element,
                                             [&](PSSG::PSkinNode* skin) { count += skin->getJointCount() != 0; });
    return count;
}

// The model's entity (user data), or null.
wacEntity* entityOf(const dnoGraphicModel& model)
{
    return static_cast<wacEntity*>(model.getUserData(&wacEntity::s_element));
}

// The 90-degree turn about the up axis of models exported with the other
// modeller's axes, or its inverse: rows (cos, sin, 0), (-sin, cos, 0), z, w.
PSSG::PMatrix4 turnAboutZ(float degrees)
{
    // For 90 degrees c is about 0 and s is 1, which gives the rows (0, 1, 0) and (-1, 0, 0). The
    // cosine of a float angle is not exactly 0, so a turn followed by its inverse restores a
    // matrix only up to rounding.
    const float angle = degrees * 3.14159265358979f / 180.0f;
    const float c = std::cos(angle);
    const float s = std::sin(angle);
    return PSSG::PMatrix4{{{c, s, 0, 0}, {-s, c, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
}

// R x local (row by column): the turn applied in the root's own frame.
PSSG::PMatrix4 turned(const PSSG::PMatrix4& local, float degrees)
{
    return PSSG::PMatrix4::compose(local, turnAboutZ(degrees));
}

// The database name of the shader group of instance's shader, or null.
const char* shaderGroupDatabaseName(const PSSG::PRenderInstance* instance)
{
    // Each link from the instance to the database name may be missing. A non-null result therefore
    // also proves that the instance has a shader, which prepareShaders relies on.
    const PSSG::PShaderInstance* shader = instance->getShader();
    const PSSG::PShaderGroup* group = shader != nullptr ? shader->getShaderGroup() : nullptr;
    return group != nullptr && group->getDatabase() != nullptr ? group->getDatabase()->getName() : nullptr;
}

// Every visible render node of node's subtree at the head of list, leaving
// nested graphic models (they draw their own) alone.
void collectVisibleRenderNodes(PSSG::PNode* node, const PSSG::PNode* root, dnoRenderList& list)
{
    // The test skips the starting node itself, so the walk gets going whatever type the root has.
    if (node != root && node->isTypeOf(&dnoGraphicModel::s_element))
        return;
    // Because each find goes to the head, nodes met as A, B, C end up in the list as C, B, A.
    if (node->isTypeOf(&PSSG::PVisibleRenderNode::s_element))
        list.pushFront(node);
    for (PSSG::PNode* child = node->getFirstChild(); child != nullptr; child = child->getNextSibling())
        collectVisibleRenderNodes(child, root, list);
}

// Calls visit(node, instance) for the render instances of the list's visible render nodes and
// passes over entries of other types. The next instance is read after visit returns, so a visitor
// may change the instance's shader or sort order but must not delete the instance or move it to
// another node.
template <typename Visit>
void forEachRenderInstance(const dnoRenderList& list, Visit visit)
{
    for (uint32_t i = 0; i < list.size(); ++i)
    {
        PSSG::PNode* node = list.get(i);
        if (!node->isTypeOf(&PSSG::PVisibleRenderNode::s_element))
            continue;
        auto* renderNode = static_cast<PSSG::PVisibleRenderNode*>(node);
        for (PSSG::PRenderInstance* instance = renderNode->getFirstRenderInstance(); instance != nullptr;
             instance = instance->getNextInNode())
            visit(renderNode, instance);
    }
}
} // namespace

// Prefers the database the root was cloned from, since that may be the placeholder's and not the
// base mesh's. The pooled path of prepareRoot records no id, so there the base mesh is looked up
// by name. Callers must handle 0, which means not loaded.
uint32_t dnoGraphicModel::baseMeshDatabaseId() const
{
    return m_meshDatabaseId != 0 ? m_meshDatabaseId : loadedDatabaseOf(m_resources.getBaseMesh());
}

// ---- End of life ------------------------------------------------------------------------------

dnoGraphicModel::~dnoGraphicModel()
{
    // A model carried by another model leaves that model's list first.
    if (dnoAttachment* record = dnoAttachment::s_getAttachment(this))
        if (dnoGraphicModel* carrier = record->getModel())
            (void)carrier->removeAttachment(this);
    // Only a root the model owns is switched off. A root driven by a pooled tree can go back to
    // the pool with that tree and serve another model, so it stays enabled.
    if (m_root != nullptr && m_root->isTypeOf(&PSSG::PCompileNode::s_element) && !m_usePooledAnimTree)
        m_root->setEnabled(false);
    // Render tasks that still hold the model let go first; the streaming
    // item of a model that goes releases it at once.
    waitForRelease();
    // Runs before the user data goes. It leaves m_root null, so the second unbind inside
    // removeAllUserData returns at once.
    unbindResources(false, false);
    removeAllUserData();
    clearMergeTasks();
    m_mergeTasks.destroy();
    m_animTrees.destroy();
    m_bindingObjects.destroy();
    m_mergedNodes.destroy();
    m_dynamicNodes.destroy();
    wgaStreamingManager::s_forgetObject(this);
}

// Also usable on a living model: it drops the user data and then everything bound. The order works
// because releaseAnimTree asks the tree itself for its entity and does not go through the user
// data removed here.
void dnoGraphicModel::removeAllUserData()
{
    dnoSceneObject::removeAllUserData();
    if (m_root != nullptr && m_root->isTypeOf(&PSSG::PCompileNode::s_element) && !m_usePooledAnimTree)
        m_root->setEnabled(false);
    m_attachments.releaseAttachmentLinks();
    destroySimpleAnimTrees();
    unbindResources(false, true);
}

// ---- Objects made while binding ------------------------------------------------------------------

void dnoGraphicModel::trackBindingObject(PSSG::PObject* object)
{
    // Null is ignored, so the result of a failed creation can be passed straight in.
    if (object != nullptr)
        m_bindingObjects.push_back(object);
}

// Takes the object off the list without deleting it, so deleteBindingObjects will no longer free
// it.
void dnoGraphicModel::untrackBindingObject(const PSSG::PObject* object)
{
    // Counting down keeps the indices still to be visited valid after a removal, and an object
    // listed twice loses both entries.
    for (uint32_t i = m_bindingObjects.size(); i-- > 0;)
        if (m_bindingObjects[i] == object)
            m_bindingObjects.remove(i);
}

void dnoGraphicModel::deleteBindingObjects()
{
    // The newest first: later objects may read earlier ones.
    while (m_bindingObjects.size() != 0)
    {
        PSSG::PObject* object = m_bindingObjects[m_bindingObjects.size() - 1];
        // The entry leaves the list before its object is deleted, so the list holds no dead
        // pointer even if the destructor leads back into untrackBindingObject.
        m_bindingObjects.pop_back();
        delete object;
    }
}

// ---- Binding ---------------------------------------------------------------------------------------

bool dnoGraphicModel::bindResources(bool requestStreaming)
{
    // Runs the remaining steps in one go. A failed step has already reset the state to unbound, so
    // the loop must return here; going on would start the binding again from the beginning.
    while (m_bindingState < c_stateBound)
        if (!bindResourcesStep(requestStreaming))
            return false;
    return m_bindingState == c_stateBound;
}

// Does one step, so a caller can spread a binding over several calls. True means that the step
// succeeded, not that the model is bound; for that the state must be checked. Any failure, or a
// state out of range, rolls the whole binding back.
bool dnoGraphicModel::bindResourcesStep(bool requestStreaming)
{
    if (m_bindingState < c_stateUnbound || m_bindingState > c_stateBound || !runStep(requestStreaming))
    {
        // Returns early while there is no root, as after a failed prepareRoot. That is why the
        // merge tasks, the state and the unbound flag are reset again below.
        unbindResources(false, false);
        clearMergeTasks();
        m_bindingState = c_stateUnbound;
        setNodeMask(getNodeMask() | c_flagUnbound);
        return false;
    }
    return true;
}

// The state moves on only after a step's work has succeeded, so on failure it still names the step
// that failed when the caller rolls back.
bool dnoGraphicModel::runStep(bool requestStreaming)
{
    switch (m_bindingState)
    {
    case 0:
        if (!prepareRoot())
            return false;
        m_bindingState = 1;
        return true;
    case 1:
        prepareMergeTasks();
        m_bindingState = 2;
        return true;
    case 2:
        // The state stays at 2 until runNextMergeTask returns true, so merging can take several
        // steps while each of them reports success.
        if (runNextMergeTask())
            m_bindingState = 3;
        return true;
    case 3:
    {
        finishMergeTasks();
        clearMergeTasks();
        applyDeformationSkinTexture();
        // The root joins the model only after merging and the deformation texture are done. The
        // bounding box is computed after that, so it sees the finished hierarchy.
        if (m_root->getParent() != this && addChild(m_root) != PSSG::PE_RESULT_NO_ERROR)
            return false;
        computeLocalBoundingBox();
        if (m_animTree != nullptr)
        {
            wacEntity* entity = entityOf(*this);
            // Two null entities also compare equal, so the tree of a model without an entity is
            // refreshed too. When they differ, the tree is added to the model's entity, if it has
            // one.
            if (m_animTree->getEntity() == entity)
            {
                if (!m_animTree->refresh(m_resources.getAnimTreeDesc(), m_resources.getBaseMesh()))
                    return false;
            }
            else if (entity != nullptr)
                (void)entity->addComponent(m_animTree);
        }
        m_bindingState = 4;
        return true;
    }
    case 4:
        if (!prepareShaders())
            return false;
        m_bindingState = 5;
        return true;
    case 5:
        // The last step sets the bound state itself, because it requests streaming after that.
        return finishBinding(requestStreaming);
    case 6:
        return true;
    default:
        return false;
    }
}

// Returns a new root in the model's database, or null with nothing left behind. The caller owns it
// until it is stored in m_root. The root is a plain clone when no mesh involved has skin joints,
// else a compile node that takes over the clone's children.
PSSG::PNode* dnoGraphicModel::cloneBaseMeshRoot()
{
    PSSG::PDatabase* database = getDatabase();
    const char* baseMesh = m_resources.getBaseMesh();
    uint32_t id = 0;
    if (baseMesh == nullptr ||
        urmResourceManager::s_utilityResourceManager.getDatabase(id, baseMesh) != PSSG::PE_RESULT_NO_ERROR)
        return nullptr;
    if (id == 0)
    {
        // Known but not loaded: the editor shows its question mark instead.
        if (!isEditor())
            return nullptr;
        (void)urmResourceManager::s_utilityResourceManager.synchronousLoading(
            CommonCore::tvFileNameRef(c_placeholderMesh));
        id = loadedDatabaseOf(c_placeholderMesh);
        if (id == 0)
            return nullptr;
    }
    // What the root is cloned from: the base mesh, or the placeholder.
    m_meshDatabaseId = id;
    PSSG::PNode* clone = nullptr;
    {
        // The lock covers just the search and the clone. It is released before countSkinJoints
        // takes its own lock, possibly on the same database.
        PSSG::PDatabaseReadLock lock(id, true);
        PSSG::PRootNode* meshRoot =
            lock.getDatabase() != nullptr ? PSSG::PRootNode::findRootNode(lock.getDatabase()) : nullptr;
        if (meshRoot == nullptr)
            return nullptr;
        PSSG::PResult result = PSSG::PE_RESULT_NO_ERROR;
        clone = meshRoot->clone(database, &result);
    }
    if (clone == nullptr)
        return nullptr;
    // Built from the base mesh even when the placeholder was cloned, so the root's name still
    // tells which file was asked for.
    const CommonCore::tvString rootName = rootNameFor(baseMesh);

    // Merge and deformation meshes count as well, because a base mesh without a skin can still
    // receive skinned parts. The search stops at the first file with joints; only zero or not zero
    // matters afterwards.
    uint32_t joints = countSkinJoints(baseMesh);
    for (uint32_t i = 0; i < m_resources.getMergeMeshes().size() && joints == 0; ++i)
        joints = countSkinJoints(m_resources.getMergeMeshes()[i]);
    for (uint32_t i = 0; i < m_resources.getDeformationMeshes().size() && joints == 0; ++i)
        joints = countSkinJoints(m_resources.getDeformationMeshes()[i]);
    if (joints == 0)
    {
        PSSG::PDatabaseUniqueNameHelper name(database, rootName.c_str());
        if (name.getText() != nullptr)
            (void)clone->setName(name);
        return clone;
    }

    // A skinned model updates its whole hierarchy in one loop: the clone's
    // children move into a compile node of the same name.
    PSSG::PDatabaseUniqueNameHelper name(database, rootName.c_str());
    PSSG::PObject* object =
        name.getText() != nullptr ? database->createAndAddObject(&PSSG::PCompileNode::s_element, name) : nullptr;
    // Without the compile node the clone has no owner, so it is deleted before giving up.
    if (object == nullptr)
    {
        delete clone;
        return nullptr;
    }
    auto* compile = static_cast<PSSG::PCompileNode*>(object);
    // Only the children move over, so the clone's own matrix and bounds have to be copied by hand.
    compile->setLocalMatrix(clone->getLocalMatrix());
    compile->setBounds(clone->getBoundsMin(), clone->getBoundsMax());
    compile->setEnabled(false);
    // Adding a child to the compile node takes it away from the clone, so the first child is a new
    // one on each pass. A child that cannot be added is removed and deleted; left in place it
    // would come up again and the loop would never end.
    while (PSSG::PNode* child = clone->getFirstChild())
        if (compile->addChildLast(child) != PSSG::PE_RESULT_NO_ERROR)
        {
            (void)clone->removeChild(child);
            delete child;
        }
    delete clone;
    compile->setEnabled(true);
    (void)compile->compile();
    return compile;
}

// State 0: finds the soft body, gets an animation tree and a root that fit the resources, and
// fills the render list. m_root is set only near the end, so a failure before that must free a
// newly cloned root here, as unbindResources does nothing without m_root.
bool dnoGraphicModel::prepareRoot()
{
    wacEntity* entity = entityOf(*this);
    PSSG::PObject* softBody =
        entity != nullptr ? entity->getComponentByKind(phActorComponentSoftBody::c_kind) : nullptr;
    m_softBody = softBody != nullptr && softBody->isTypeOf(&phActorComponentSoftBody::s_element)
                     ? static_cast<phActorComponentSoftBody*>(softBody)
                     : nullptr;

    const danPooledAnimTreeDesc& desc = m_resources.getAnimTreeDesc();
    const bool valid = desc.isValid();
    // A tree left from an earlier binding is kept only if the key is still valid and names the
    // same tree. Otherwise it is released now, so that the code below gets a new one.
    if (m_animTree != nullptr && (!valid || !(m_animTree->getTreeName() == desc.m_animTreeId)))
        releaseAnimTree(false);

    const char* baseMesh = m_resources.getBaseMesh();
    // The name the tree keeps with its node: the key's skeleton, else the
    // model's own file.
    const char* skeletonName = !desc.m_skeletonName.empty() ? desc.m_skeletonName.c_str() : baseMesh;
    PSSG::PNode* root = nullptr;
    if (m_usePooledAnimTree)
    {
        if (m_animTree == nullptr)
        {
            wgaLevel* level = wgaLevel::s_getLevelFromObject(this);
            danLevelAnimData* animation = level != nullptr ? level->getAnimationData() : nullptr;
            if (!valid || animation == nullptr)
                return false;
            danBlendTree* taken = animation->getTreesPool().take(desc);
            if (taken == nullptr)
                return false;
            if (!taken->isTypeOf(&danBodyPartAnimTree::s_element))
            {
                // Not a tree a model can drive: back where it came from.
                if (!animation->getTreesPool().giveBack(taken))
                    delete taken;
                return false;
            }
            m_animTree = static_cast<danBodyPartAnimTree*>(taken);
            // Remembered so that releaseAnimTree offers the tree to the pool before it thinks of
            // deleting it.
            m_animTreeFromPool = true;
        }
        // A tree from the pool may bring along the skeleton instance it drove before. The base
        // mesh is loaded only when it has none.
        root = m_animTree->getNode();
        if (root == nullptr)
        {
            root = danAnimTreesPool::loadBaseMesh(getDatabase(), baseMesh);
            if (root == nullptr)
                return false;
            m_animTree->setNode(skeletonName, root, true);
            m_animTree->reset();
        }
        const CommonCore::tvString rootName = rootNameFor(baseMesh);
        // An instance from the pool can carry another model's name. Only the start is compared,
        // because a name made unique can be longer than the one wished for: "lamp-root" plus an
        // ending still fits.
        if (!beginsWith(root->getName(), rootName.c_str()))
        {
            PSSG::PDatabaseUniqueNameHelper name(getDatabase(), rootName.c_str());
            if (name.getText() != nullptr)
                (void)root->setName(name);
        }
    }
    else
    {
        root = cloneBaseMeshRoot();
        if (root == nullptr)
            return false;
        // Without a valid key the model binds with no tree at all, which is not an error. With a
        // valid key, failing to make the tree fails the step.
        if (m_animTree == nullptr && valid)
        {
            PSSG::PAnimationSet* set = danAnimationManager::findAnimSet(desc.m_animSetName.c_str(), baseMesh);
            danBlendTree* made =
                set != nullptr ? danAnimationManager::createAnimTree(getDatabase(), set, desc.m_animTreeId.c_str(),
                                                                     desc.m_ikDescId.c_str(), desc.m_timeControllerType)
                               : nullptr;
            if (made != nullptr && !made->isTypeOf(&danBodyPartAnimTree::s_element))
            {
                delete made;
                made = nullptr;
            }
            if (made == nullptr)
            {
                // m_root is not set yet, so the rollback would not find this clone and it has to
                // be deleted here.
                delete root;
                return false;
            }
            m_animTree = static_cast<danBodyPartAnimTree*>(made);
            m_animTreeFromPool = false;
        }
        if (m_animTree != nullptr)
        {
            // A node the tree kept from an earlier binding gives way to the
            // new clone.
            PSSG::PNode* kept = m_animTree->getNode();
            // A node that still has a parent belongs to that parent's hierarchy and is left alone;
            // only a loose one is deleted.
            if (kept != nullptr && kept != root && kept->getParent() == nullptr)
                delete kept;
            m_animTree->setNode(skeletonName, root, true);
            m_animTree->reset();
        }
    }

    // The render list: the compiled visible render nodes in table order, else
    // every visible render node of a walk that leaves nested models alone,
    // each at the head (so in reverse walk order).
    m_renderList.clear();
    if (root->isTypeOf(&PSSG::PCompileNode::s_element))
    {
        auto* compile = static_cast<PSSG::PCompileNode*>(root);
        // Counting down while adding at the head gives table order: with three nodes the indices
        // 2, 1, 0 are pushed and the list reads 0, 1, 2.
        for (uint32_t i = compile->getVisibleRenderNodeCount(); i-- > 0;)
            if (PSSG::PVisibleRenderNode* node = compile->getVisibleRenderNode(i))
                m_renderList.pushFront(node);
    }
    else
        collectVisibleRenderNodes(root, root, m_renderList);

    CommonCore::tvVector<PSSG::PNode*> collisions;
    for (PSSG::PNode* node = root; node != nullptr; node = PSSG::Extra::nextInPreOrder(node, root))
    {
        const char* name = node->getName();
        if (beginsWith(name, c_collisionPrefix))
            collisions.push_back(node);
        // This replaces the node's whole mask, so it has to run before finishBinding adds its
        // flags to the render nodes.
        if (name != nullptr && std::strstr(name, c_clothTag) != nullptr)
            node->setNodeMask(c_flagCloth);
    }
    if (m_softBody != nullptr)
        m_softBody->setCollisionNodes(collisions);
    collisions.destroy();

    root->setIsTransient(true);
    // From here on the rollback in unbindResources takes care of the root.
    m_root = root;
    if (m_fix3DSMaxOrientation)
        root->setLocalMatrix(turned(root->getLocalMatrix(), 90.0f));
    return true;
}

// State 4: makes the shader data that the model changes its own. With simple animation trees the
// render data of the whole model is made local, otherwise only the chosen instances get a copy of
// their shader.
bool dnoGraphicModel::prepareShaders()
{
    // Forward-drawn instances take their material's sort order.
    forEachRenderInstance(m_renderList,
                          [](PSSG::PVisibleRenderNode*, PSSG::PRenderInstance* instance)
                          {
                              if (!beginsWith(shaderGroupDatabaseName(instance), c_forwardPrefix))
                                  return;
                              // getShader needs no null check, since a missing shader gives a null
                              // name and has failed the prefix test. Without the attribute the
                              // instance keeps its sort order.
                              const PSSG::PMaterial* material = instance->getShader()->getMaterial();
                              if (const PSSG::PUserAttribute* order =
                                      PSSG::PUserAttributeList::s_findAttribute(material, c_sortOrderAttribute))
                                  instance->setSortOrder(order->getInt());
                          });
    if (!needsSimpleAnimTree())
    {
        // Instances whose shaders the model changes get shader instances of
        // their own node's database.
        const bool lightHelper = beginsWith(getName(), c_lightHelperPrefix);
        // Gameplay models copy only shaders whose database name ends in the shift colour suffix.
        // Others copy forward shaders, and light helper shaders too if the model's own name starts
        // with the helper prefix.
        const bool gameplay = m_isGameplayModel;
        forEachRenderInstance(m_renderList,
                              [&](PSSG::PVisibleRenderNode* node, PSSG::PRenderInstance* instance)
                              {
                                  const char* groupDatabase = shaderGroupDatabaseName(instance);
                                  const bool wanted =
                                      gameplay ? endsWith(groupDatabase, c_shiftColourSuffix)
                                               : beginsWith(groupDatabase, c_forwardPrefix) ||
                                                     (lightHelper && beginsWith(groupDatabase, c_lightHelperDatabase));
                                  PSSG::PShaderInstance* shader = instance->getShader();
                                  // A shader already in the node's database needs no copy, so an
                                  // instance is not given a second one.
                                  if (!wanted || shader == nullptr || shader->getDatabase() == node->getDatabase())
                                      return;
                                  PSSG::PResult result = PSSG::PE_RESULT_NO_ERROR;
                                  PSSG::PObject* copy = shader->clone(node->getDatabase(), &result);
                                  if (copy == nullptr)
                                      return;
                                  copy->setIsTransient(true);
                                  // Tracked so that unbindResources frees the copy. If cloning
                                  // failed, the instance simply keeps the shared shader.
                                  trackBindingObject(copy);
                                  (void)instance->setShader(static_cast<PSSG::PShaderInstance*>(copy));
                              });
    }
    else
    {
        const uint32_t id = baseMeshDatabaseId();
        if (id == 0)
            return false;
        (void)danAnimationManager::createSimpleAnimTreeForGraphicModel(*this, id, TVI_ANIM_TIME_GAME,
                                                                       m_dayNightAnimationChannel, simpleReadyType());
        WorldExtra::localiseRenderData(this);
    }
    // Binding never touches the flag of a gameplay model, the same rule as in refreshAnimatedFlag.
    if (!m_isGameplayModel)
    {
        bool skinned = false;
        for (uint32_t i = 0; i < m_renderList.size() && !skinned; ++i)
            skinned = m_renderList.get(i)->isTypeOf(&PSSG::PSkinNode::s_element);
        if (skinned || needsSimpleAnimTree())
            setAnimatedFlag(true);
    }
    return true;
}

// State 5: sets up everything that needs the finished hierarchy and then declares the model bound.
// A failure, even at the end, makes bindResourcesStep undo all of it.
bool dnoGraphicModel::finishBinding(bool requestStreaming)
{
    if (m_isCustomized != 0)
    {
        m_customizationDatabaseId = getLayerEditableResourceDatabaseID();
        // An id of 0 leaves the model without its customization but does not fail the binding.
        if (m_customizationDatabaseId != 0)
            applyCustomization();
    }
    computeAutoLODValues();
    autoconfigureSplitShadowSystem();
    applyTextureStreamingFactor();
    rebuildLOD();
    (void)m_attachments.bindAll();

    uint32_t mask = getNodeMask();
    mask = m_useJointNodeBB ? mask | c_flagJointBounds : mask;
    const PSSG::PVector4& low = getBoundsMin();
    const PSSG::PVector4& high = getBoundsMax();
    const float dx = high.x - low.x;
    const float dy = high.y - low.y;
    const float dz = high.z - low.z;
    // Compares squares to save a square root: a box of 3 x 4 x 12 gives 9 + 16 + 144 = 169, the
    // square of its diagonal 13. A diagonal exactly at the limit does not count as large.
    if (dx * dx + dy * dy + dz * dz > c_largeDiagonalSquared)
        mask |= c_flagLarge;
    setNodeMask(mask);
    const bool editor = isEditor();
    const uint32_t handed = mask & (editor ? c_renderFlagsEditor : c_renderFlagsGame);
    // Runs after rebuildLOD, which may have changed the render list. The flags are added to what
    // each node has, so the cloth mark from prepareRoot survives.
    for (uint32_t i = 0; i < m_renderList.size(); ++i)
    {
        PSSG::PNode* node = m_renderList.get(i);
        node->setNodeMask(node->getNodeMask() | handed);
    }

    if (editor)
    {
        const uint32_t id = baseMeshDatabaseId();
        // Only the editor needs the mesh database at this point, and there its absence fails a
        // binding that is otherwise complete.
        if (id == 0)
            return false;
        {
            PSSG::PDatabaseWriteLock lock(id, true);
            WorldExtra::wexIntersectionTreeTraversal walk(getDatabase(),
                                                          WorldExtra::wexIntersectionTreeTraversal::MODE_ATTACH_ONLY);
            (void)walk.run(this);
        }
        setNodeMask(getNodeMask() & ~c_flagUnbound);
    }
    else
        // The game hides a helper model as the level's helper refresh does.
        (void)dreTraversalRefreshHelperVisibility::refreshHelperVisibility(this, false, 0);

    if (m_softBody != nullptr)
        for (uint32_t i = 0; i < m_softBodyRegistrations.size(); ++i)
        {
            // The model keeps owning these records. unbindResources uses the cloth node to
            // unregister each one and then deletes it.
            const dnoSoftBodyRegistration* record = m_softBodyRegistrations[i];
            m_softBody->registerCloth(record->m_clothNode, record->m_dynamicNodes, record->m_skinNodes);
        }

    // Joint matrices are worked out from global matrices, so the whole subtree is brought up to
    // date before the skins are.
    WorldExtra::updateSubtreeGlobalMatrices(this);
    for (uint32_t i = 0; i < m_renderList.size(); ++i)
        if (m_renderList.get(i)->isTypeOf(&PSSG::PSkinNode::s_element))
        {
            auto* skin = static_cast<PSSG::PSkinNode*>(m_renderList.get(i));
            // Joint matrices from before this binding say nothing about the new pose, so they are
            // marked outdated before the current ones are computed.
            skin->markPreviousOutdated();
            skin->updateJointMatrices();
        }

    // A null root here means that something during this step unbound the model, which must then
    // not be marked as bound.
    if (m_root == nullptr)
        return false;
    setInstantiated(true);
    m_bindingState = c_stateBound;
    // Comes after the state is set, so streaming is requested for a model that already counts as
    // bound. The parameter hides the method of the same name, hence the explicit this.
    if (requestStreaming)
        this->requestStreaming();
    if (editor)
        (void)s_generateSummaryInfo(m_resources.getBaseMesh(), this);
    return true;
}

// ---- Unbinding --------------------------------------------------------------------------------------

void dnoGraphicModel::releaseAnimTree(bool resetRoot)
{
    // Gives a pooled tree back to its pool, or takes any other tree off its entity and deletes it.
    // With the pool the root may go too and m_root becomes null; otherwise the root stays with the
    // model and the caller deals with it.
    danBodyPartAnimTree* tree = m_animTree;
    if (tree == nullptr)
        return;
    // Cleared first, so that nothing called below can reach the tree through the model.
    m_animTree = nullptr;
    if (resetRoot && !m_animTreeFromPool)
        tree->setNode(nullptr, nullptr, true);
    wgaLevel* level = m_animTreeFromPool ? wgaLevel::s_getLevelFromObject(this) : nullptr;
    danLevelAnimData* animation = level != nullptr ? level->getAnimationData() : nullptr;
    m_animTreeFromPool = false;
    PSSG::PNode* node = tree->getNode();
    // Without a level, without animation data or when the pool refuses, a pooled tree is deleted
    // below like any other.
    if (animation != nullptr && animation->getTreesPool().giveBack(tree))
    {
        // The pool keeps the tree with the skeleton instance it drives (the
        // pool took the instance out of the model).
        if (node == m_root && m_root != nullptr)
        {
            if (m_root->getParent() != nullptr)
                (void)m_root->getParent()->removeChild(m_root);
            // Tells unbindResources that the root now lives on with the tree and must not be
            // deleted.
            m_root = nullptr;
        }
        return;
    }
    // The entity must drop the component before it is deleted, or it would keep a dangling
    // pointer.
    if (wacEntity* entity = tree->getEntity())
        (void)entity->removeComponent(tree);
    tree->setNode(nullptr, nullptr, true);
    delete tree;
}

// Undoes a binding at any stage and does nothing without a root, so repeated calls are harmless.
// If keepAnimTree is false, the tree is released. If it is true, resetAnimTree decides: true makes
// the tree forget the root, which is deleted, and false lets the root live on, detached, with the
// tree.
void dnoGraphicModel::unbindResources(bool keepAnimTree, bool resetAnimTree)
{
    if (m_root == nullptr)
        return;
    // Render tasks may still read the model's resources.
    waitForRelease();
    setInstantiated(false);

    for (uint32_t i = 0; i < m_softBodyRegistrations.size(); ++i)
    {
        dnoSoftBodyRegistration* record = m_softBodyRegistrations[i];
        if (m_softBody != nullptr)
            (void)m_softBody->unregisterCloth(record->m_clothNode);
        delete record;
    }
    m_softBodyRegistrations.clear();
    for (uint32_t i = 0; i < m_dynamicNodes.size(); ++i)
    {
        (void)m_renderList.remove(m_dynamicNodes[i]);
        // The render list holds plain pointers, so each node leaves it before it is deleted.
        delete m_dynamicNodes[i];
    }
    m_dynamicNodes.clear();

    (void)m_attachments.unbindAll();
    WorldExtra::releaseRenderData(this);
    destroySimpleAnimTrees();

    // What the level-of-detail node holds goes back under the root.
    if (m_lodNode != nullptr)
    {
        (void)m_renderList.remove(m_lodNode);
        PSSG::PNode* parent = m_lodNode->getParent();
        // Must happen before the level-of-detail node is deleted, so that the render nodes return
        // to the hierarchy and share the fate of the root.
        m_lodNode->releaseRenderNodes(parent != nullptr ? parent : m_root);
        delete m_lodNode;
        m_lodNode = nullptr;
    }

    if (m_animTree != nullptr)
    {
        if (!keepAnimTree)
            releaseAnimTree(resetAnimTree);
        else if (m_animTree->keepsRootNode() && m_animTree->getNode() == m_root)
        {
            if (resetAnimTree)
            {
                // The tree must let go of the root here, because the root is deleted further down.
                m_animTree->setNode(nullptr, nullptr, true);
                m_animTree->reset();
            }
            else
            {
                // The next binding turns the root by 90 degrees again, so the turn comes off
                // before the root is kept. Left on, a second binding would bring it to 180
                // degrees.
                PSSG::PMatrix4 local = m_root->getLocalMatrix();
                if (m_fix3DSMaxOrientation)
                    local = turned(local, -90.0f);
                m_root->setLocalMatrix(local);
                if (wgaLevel* level = wgaLevel::s_getLevelFromObject(m_root))
                    level->addDirtyGlobalTransform(m_root);
                if (m_root->getParent() != nullptr)
                    (void)m_root->getParent()->removeChild(m_root);
                // Null marks a root that outlives this call: the delete below then does nothing,
                // and the merged nodes are deleted one by one.
                m_root = nullptr;
            }
        }
    }
    // What binding merged into a root that lives on goes now.
    if (m_root == nullptr)
        for (uint32_t i = 0; i < m_mergedNodes.size(); ++i)
            delete m_mergedNodes[i];
    // While the root is still the model's, the merged nodes hang below it and go with it. Deleting
    // them separately as well would free them twice.
    m_mergedNodes.clear();

    delete m_root;
    m_root = nullptr;
    m_renderList.clear();
    // Follows the deletion of the root, since render instances below the root may still point to
    // the shader copies listed here.
    deleteBindingObjects();
    m_softBody = nullptr;
    m_meshDatabaseId = 0;
    setNodeMask(getNodeMask() | c_flagUnbound);
    m_bindingState = c_stateUnbound;
}

// ---- Simple animation trees ------------------------------------------------------------------

bool dnoGraphicModel::needsSimpleAnimTree() const
{
    // A negative channel means no day and night animation: -1 switches it off, while 0 is already
    // a usable channel. A valid tree key overrules all three wishes, as the model then has a full
    // animation tree.
    const bool wanted = m_useAutoAnimation || m_dayNightAnimationChannel >= 0 || m_alwaysAnimated;
    return wanted && !m_resources.getAnimTreeDesc().isValid();
}

tviEAnimReadyType dnoGraphicModel::simpleReadyType() const
{
    return m_alwaysAnimated ? TVI_ANIM_READY_WHEN_ANIMATING : TVI_ANIM_READY_WHEN_ANIMATING_SIMPLE;
}

void dnoGraphicModel::refreshAnimatedFlag(bool needed)
{
    if (!m_isGameplayModel)
        setAnimatedFlag(needed);
}

// Call this after one of the three settings has changed, with what needsSimpleAnimTree returned
// before the change. Comparing both answers decides whether the trees are destroyed, created or
// just adjusted.
void dnoGraphicModel::changeSimpleAnimTrees(bool neededBefore)
{
    const bool neededAfter = needsSimpleAnimTree();
    if (neededBefore && !neededAfter)
        danAnimationManager::destroySimpleAnimTreeForGraphicModel(*this);
    else if (!neededBefore && neededAfter)
    {
        WorldExtra::localiseRenderData(this);
        (void)danAnimationManager::createSimpleAnimTreeForGraphicModel(*this, baseMeshDatabaseId(), TVI_ANIM_TIME_GAME,
                                                                       m_dayNightAnimationChannel, simpleReadyType());
        requestStreaming();
    }
    else
        // The trees made already follow the new channel and mode.
        for (uint32_t i = 0; i < m_animTrees.size(); ++i)
            if (m_animTrees[i]->isTypeOf(&danSimpleAnimTree::s_element))
            {
                auto* tree = static_cast<danSimpleAnimTree*>(m_animTrees[i]);
                tree->setDrivingParameterIndex(m_dayNightAnimationChannel);
                tree->setReadyMode(simpleReadyType());
            }
    refreshAnimatedFlag(neededAfter);
}

void dnoGraphicModel::setUseAutoAnimation(bool value)
{
    if (value == m_useAutoAnimation)
        return;
    // Must be read before the member changes, or changeSimpleAnimTrees would see no difference and
    // neither create nor destroy anything.
    const bool before = needsSimpleAnimTree();
    m_useAutoAnimation = value;
    changeSimpleAnimTrees(before);
}

void dnoGraphicModel::setAlwaysAnimated(bool value)
{
    if (value == m_alwaysAnimated)
        return;
    // With automatic animation already on, the need stays true on both sides of this change, so
    // the existing trees only get a new ready mode.
    const bool before = needsSimpleAnimTree();
    m_alwaysAnimated = value;
    changeSimpleAnimTrees(before);
}

// With the other two settings off and no valid tree key, going from -1 to 3 creates the trees, 3
// to 5 only points them at the new channel, and 5 to -1 destroys them.
void dnoGraphicModel::setDayNightAnimationChannel(int32_t channel)
{
    if (channel == m_dayNightAnimationChannel)
        return;
    const bool before = needsSimpleAnimTree();
    m_dayNightAnimationChannel = channel;
    changeSimpleAnimTrees(before);
}

} // namespace Tarvel
