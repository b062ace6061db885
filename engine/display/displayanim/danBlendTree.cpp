// danBlendTree.cpp
#include "engine/display/displayanim/danBlendTree.h"

#include "common/utility/uan/tviAnimPlayer.h"

#include "engine/display/displayanim/base/danAnimationSetAccess.h"
#include "engine/display/displayanim/base/danTimeController.h"
#include "engine/display/displayanim/danAnimationManager.h"
#include "engine/display/displayanim/danBodyPartAnimTree.h"
#include "engine/display/displayanim/library/dliAnimTreeDesc.h"
#include "engine/display/displayanim/pose/danPoseAnim.h"
#include "engine/display/displayanim/pose/danPoseMatcher.h"
#include "engine/display/displaynodes/dnoSceneObject.h"
#include "engine/display/displaynodes/model/dnoGraphicModel.h"
#include "engine/world/worldactor/wacEntity.h"
#include "engine/world/worldextra/wexSceneNodes.h"
#include "scenegraph/animation/PSSGAnimationSet.h"
#include "scenegraph/animation/PSSGTimeController.h"
#include "scenegraph/core/PSSGDatabase.h"
#include "scenegraph/core/PSSGLinkResolver.h"
#include "scenegraph/core/PSSGPropertyAccessors.h"
#include "scenegraph/nodes/PSSGNode.h"
#include "scenegraph/shading/PSSGRenderNode.h"

#include <cstring>
#include <iterator>

namespace Tarvel
{
namespace
{
int32_t s_typeAttributeIndex = 0;
// The element definition further down passes the number of these entries as a literal 1, so the
// two must be changed together.
PSSG::PAttributeDefinition s_attributes[] = {{"type", &s_typeAttributeIndex, PSSG::PE_ATTRIBUTE_KIND_INT}};

// The prefix of the node that a following tree places, compared without
// regard to case.
constexpr const char* c_trailNodePrefix = "trail-node";
// The turn between the followed node's frame and the trail node's: -90
// degrees about Z.
constexpr float c_trailTurnCos = -4.371139e-08f; // cos(-1.5707964) as a float
constexpr float c_trailTurnSin = -1.0f;          // sin(-1.5707964) as a float
// The render tasks skip a render node whose node mask holds this bit.
constexpr uint32_t c_renderNodeHiddenBit = 0x100000;

// The names of the task flags, in bit order.
const CommonCore::tvEnumDesc<uint32_t> s_taskFlagNames[] = {
    {"NONE", TVI_ANIM_TASK_NONE},
    {"PRE_CONTROLLER", TVI_ANIM_TASK_PRE_CONTROLLER},
    {"PRE_GUI", TVI_ANIM_TASK_PRE_GUI},
    {nullptr, 0},
};

// Both casts are unchecked. They rely on the property table being tied to danBlendTree::s_element,
// so that accessors receive blend trees.
const danBlendTree& tree(const PSSG::PBase* object) { return *static_cast<const danBlendTree*>(object); }
danBlendTree& tree(PSSG::PBase* object) { return *static_cast<danBlendTree*>(object); }
// Writes through an untyped pointer, so T must be exactly the type the reader expects. That is why
// the link getters spell out PObject*: a deduced T would store a pointer of the derived clock
// type.
template <typename T>
int32_t put(void* value, T answer)
{
    *static_cast<T*>(value) = answer;
    return PSSG::PE_RESULT_NO_ERROR;
}
bool boolOf(const void* value) { return *static_cast<const bool*>(value); }

// ---- The property table "BlendTree" ----
int32_t getTimeController(void* value, const PSSG::PBase* object, uint32_t)
{
    return put<PSSG::PObject*>(value, tree(object).getTimeController());
}
int32_t getIsReady(void* value, const PSSG::PBase* object, uint32_t) { return put(value, tree(object).isReady()); }
int32_t getEnabled(void* value, const PSSG::PBase* object, uint32_t) { return put(value, tree(object).isEnabled()); }
int32_t setEnabled(PSSG::PBase* object, const void* value, uint32_t)
{
    tree(object).setEnabled(boolOf(value));
    return PSSG::PE_RESULT_NO_ERROR;
}
// There is no stored flag behind this property; it is derived from whether a bound object exists.
int32_t getBinded(void* value, const PSSG::PBase* object, uint32_t)
{
    return put(value, tree(object).getBoundObject() != nullptr);
}
// The wanted state is not compared with the present one: writing true to a bound tree calls bind
// again.
int32_t setBinded(PSSG::PBase* object, const void* value, uint32_t)
{
    if (boolOf(value))
        tree(object).bind();
    else
        tree(object).unbind();
    return PSSG::PE_RESULT_NO_ERROR;
}
// The const_cast is needed because getTaskMaskText rebuilds a text kept in the tree. The pointer
// handed out refers to that member, so it may not outlive the tree or the next call.
int32_t getTaskMask(void* value, const PSSG::PBase* object, uint32_t)
{
    return put<const char*>(value, const_cast<danBlendTree&>(tree(object)).getTaskMaskText());
}
int32_t getGlobalNodeRef(void* value, const PSSG::PBase* object, uint32_t)
{
    return put<PSSG::PObject*>(value, tree(object).getGlobalNode());
}
// Rebind is a trigger rather than a state: it reads as false, and a write calls bind whatever
// value is written, false included.
int32_t getRebind(void* value, const PSSG::PBase*, uint32_t) { return put(value, false); }
int32_t setRebind(PSSG::PBase* object, const void*, uint32_t)
{
    tree(object).bind();
    return PSSG::PE_RESULT_NO_ERROR;
}
// The filter belongs to the manager, so the object argument is ignored and a change made through
// one tree shows on all of them. Without a manager a read succeeds with false, while a write
// reports that the object was not found.
int32_t getFilterNullBlend(void* value, const PSSG::PBase*, uint32_t)
{
    const danAnimationManager* manager = danAnimationManager::s_instance;
    return put(value, manager != nullptr && manager->getFilterNullBlend());
}
int32_t setFilterNullBlend(PSSG::PBase*, const void* value, uint32_t)
{
    danAnimationManager* manager = danAnimationManager::s_instance;
    if (manager == nullptr)
        return PSSG::PE_RESULT_OBJECT_NOT_FOUND;
    manager->setFilterNullBlend(boolOf(value));
    return PSSG::PE_RESULT_NO_ERROR;
}
int32_t getDebugDraw(void* value, const PSSG::PBase* object, uint32_t)
{
    return put(value, tree(object).getDebugDraw());
}
int32_t setDebugDraw(PSSG::PBase* object, const void* value, uint32_t)
{
    tree(object).setDebugDraw(boolOf(value));
    return PSSG::PE_RESULT_NO_ERROR;
}
int32_t getDebugDrawAnimation(void* value, const PSSG::PBase* object, uint32_t)
{
    return put(value, tree(object).getDebugDrawAnimation());
}
int32_t setDebugDrawAnimation(PSSG::PBase* object, const void* value, uint32_t)
{
    tree(object).setDebugDrawAnimation(boolOf(value));
    return PSSG::PE_RESULT_NO_ERROR;
}

using PSSG::PropertyAccess::makeProperty;
const PSSG::PElement& c_owner = danBlendTree::s_element;
// Entries with one accessor are read-only; those with two can be written as well.
PSSG::PPropertyAccessor s_properties[] = {
    makeProperty("TimeController", PSSG::PE_PROPERTY_LINK, c_owner, &getTimeController),
    makeProperty("IsReady", PSSG::PE_PROPERTY_BOOL, c_owner, &getIsReady),
    makeProperty("Enabled", PSSG::PE_PROPERTY_BOOL, c_owner, &getEnabled, &setEnabled),
    makeProperty("Binded", PSSG::PE_PROPERTY_BOOL, c_owner, &getBinded, &setBinded),
    makeProperty("TaskMask", PSSG::PE_PROPERTY_TEXT, c_owner, &getTaskMask),
    makeProperty("Rebind", PSSG::PE_PROPERTY_BOOL, c_owner, &getRebind, &setRebind),
    makeProperty("GlobalNodeRef", PSSG::PE_PROPERTY_LINK, c_owner, &getGlobalNodeRef),
    makeProperty("Static_FilterNullBlend", PSSG::PE_PROPERTY_BOOL, c_owner, &getFilterNullBlend, &setFilterNullBlend),
    makeProperty("DebugDraw", PSSG::PE_PROPERTY_BOOL, c_owner, &getDebugDraw, &setDebugDraw),
    makeProperty("DebugDrawAnimation", PSSG::PE_PROPERTY_BOOL, c_owner, &getDebugDrawAnimation, &setDebugDrawAnimation),
};
// Sized from s_properties, so adding a property needs no second edit here.
PSSG::PPropertyRecord* s_records[std::size(s_properties)];

// Finds a live scene-graph object by address among every database's
// objects; the candidate is compared, never read.
class ObjectAddressSearch final : public PSSG::PDatabaseObjectVisitor
{
public:
    explicit ObjectAddressSearch(const void* candidate) : m_candidate(candidate) {}
    // Returns true while the search should go on and false once the address has matched. m_found
    // stays null if no database holds the candidate.
    bool visit(PSSG::PObject* object) override
    {
        if (static_cast<const void*>(object) == m_candidate)
            m_found = object;
        return m_found == nullptr;
    }
    PSSG::PObject* m_found = nullptr;

private:
    const void* m_candidate;
};
} // namespace

// With wacComponent as parent element a tree can be attached to an entity, which is what lets
// s_findBlendTree fetch it through getComponent.
PSSG::PElement danBlendTree::s_element("BLENDTREE", nullptr, &wacComponent::s_element, s_attributes, 1, 0);
PSSG::PropertyAccess::PropertyTable danBlendTree::s_propertyTable(danBlendTree::s_element, "BlendTree", s_properties,
                                                                  s_records);

danBlendTree::danBlendTree(PSSG::PDatabase* database, const char* name) : wacComponent(database, name) {}

danBlendTree::~danBlendTree()
{
    // Debug drawing must never reach a destroyed tree.
    danAnimationManager::s_onBlendTreeDestroyed(this);
    // Must run before the clock is destroyed: release removes the user data from the clock, and
    // that step is skipped once the clock pointer is null.
    release();
    destroyContainers();
    destroyInstanceTimeController();
}

// ---- Lookup -------------------------------------------------------------------------------------

danBlendTree* danBlendTree::s_findBlendTree(PSSG::PObject* object)
{
    // The search goes from the most specific answer to the least: the object itself, the component
    // of its entity, then the trees of a graphic model. The first hit ends it, and null comes back
    // when none of these exists.
    if (object == nullptr)
        return nullptr;
    if (object->isTypeOf(&s_element))
        return static_cast<danBlendTree*>(object);
    // An object that is not an entity can still point to one through its user data, so a node
    // inside an entity also leads to the entity's tree.
    wacEntity* entity = object->isTypeOf(&wacEntity::s_element)
                            ? static_cast<wacEntity*>(object)
                            : static_cast<wacEntity*>(object->getUserData(&wacEntity::s_element));
    dnoGraphicModel* model = nullptr;
    if (entity != nullptr)
    {
        if (wacComponent* component = entity->getComponent(&s_element))
            return static_cast<danBlendTree*>(component);
        // The entity's root counts just when it is a graphic model. Otherwise model stays null and
        // the object itself gets its turn below.
        PSSG::PNode* root = entity->getRootNode();
        if (root != nullptr && root->isTypeOf(&dnoGraphicModel::s_element))
            model = static_cast<dnoGraphicModel*>(root);
    }
    if (model == nullptr)
        model = object->isTypeOf(&dnoGraphicModel::s_element)
                    ? static_cast<dnoGraphicModel*>(object)
                    : static_cast<dnoGraphicModel*>(object->getUserData(&dnoGraphicModel::s_element));
    if (model == nullptr)
        return nullptr;
    // The model's own tree component goes before its simple trees, and of those the one at index 0
    // is asked for.
    if (danBlendTree* own = model->getAnimTreeComponent())
        return own;
    return model->getSimpleAnimTree(0);
}

danBlendTree* danBlendTree::s_findBlendTree(const apiObjectHandle& handle)
{
    // A null handle is answered before the search, which may have to go through the objects of all
    // databases.
    if (handle.isNull())
        return nullptr;
    // A handle carries no type: only an address that a database holds is
    // taken for a scene-graph object.
    ObjectAddressSearch search(handle.m_object);
    PSSG::PLinkResolver::forEachDatabase(search);
    // An address that was not found arrives here as null, which the other overload answers with
    // null.
    return s_findBlendTree(search.m_found);
}

// ---- The tree's own operations ----------------------------------------------------------------------

void danBlendTree::setNode(const char* skeletonName, PSSG::PNode* node, bool bindNow)
{
    // A skeleton name has a meaning only together with a node: setNode("rig", nullptr, false)
    // stores an empty name.
    m_skeletonName = node != nullptr && skeletonName != nullptr ? skeletonName : "";
    m_node = node;
    // Without bindNow only the stored node and name change; m_boundObject is left as it was until
    // bind is called.
    if (bindNow)
        bind();
}

// The two empty answers differ: null means that no node is set, "" that a node is set without a
// skeleton name.
const char* danBlendTree::getSkeletonName() const
{
    if (m_node == nullptr)
        return nullptr;
    return m_skeletonName.c_str() != nullptr ? m_skeletonName.c_str() : "";
}

void danBlendTree::collectStatistics(danBlendTreeStatistics& statistics)
{
    // Without a set the statistics keep whatever name the caller had put there.
    if (const PSSG::PAnimationSet* set = getAnimationSet())
        statistics.m_name = animationSetDatabaseName(set);
}

void danBlendTree::reset()
{
    // The binding survives a reset. The scene object is looked up afresh first, because the
    // updateReadyState calls below report to it and the node may have been moved to another
    // parent.
    m_sceneObject = findSceneObject(m_boundObject);
    finish(-1, false);
    stop(0.0f, -1, nullptr);
    // After this and the next block the tree is enabled but inactive, so isReady is false for a
    // tree that waits for animation. updateReadyState runs once per flag that really changed.
    if (m_active)
    {
        m_active = false;
        updateReadyState();
    }
    if (!m_enabled)
    {
        m_enabled = true;
        updateReadyState();
    }
    setSpeed(1.0f);
    // Leaves the followed tree's list before the global node is forgotten. Trees that follow this
    // one stay linked.
    stopFollowing();
    m_globalNode = nullptr;
    m_ignoresUpdateMask = false;
    setReadyMode(TVI_ANIM_READY_WHEN_ANIMATING);
    m_posedExternally = false;
    m_debugDraw = false;
    m_debugDrawAnimation = false;
    // The flags keep their value; the setter is called again with what the getter returned.
    setTaskFlags(getTaskFlags());
}

void danBlendTree::release()
{
    // The node is cleared first, so unbind already runs without one, and a second release, for
    // example from the destructor, skips this block.
    if (m_node != nullptr)
    {
        m_node = nullptr;
        unbind();
    }
    // The clock itself is kept here, so speed and type can still be asked for after a release. Its
    // destruction is a separate step.
    releaseInstanceTimeControllerLinks();
    // Takes the first follower off until the head is alone in the ring. The loop ends because
    // unlink moves m_next on; after it no follower's link points into this tree.
    while (m_followers.isLinked())
        m_followers.m_next->unlink();
    if (m_followedTree != nullptr && m_followLink.isLinked())
        m_followLink.unlink();
}

// ---- Ready state ----------------------------------------------------------------------------------

dnoSceneObject* danBlendTree::findSceneObject(PSSG::PNode* node)
{
    // Begins with the node itself, so a scene object finds itself; otherwise the nearest one among
    // its parents is taken.
    for (; node != nullptr; node = node->getParent())
        if (node->isTypeOf(&dnoSceneObject::s_element))
            return static_cast<dnoSceneObject*>(node);
    return nullptr;
}

// The two fields belong together: m_sceneObject is derived from the bound object, so writing
// m_boundObject directly would leave the ready test looking at the old scene object.
void danBlendTree::setBoundObject(PSSG::PNode* object)
{
    m_boundObject = object;
    m_sceneObject = findSceneObject(object);
}

bool danBlendTree::isReady() const
{
    // This mode skips all other conditions, even the one that something is bound.
    if (m_readyMode == TVI_ANIM_READY_ALWAYS)
        return true;
    // A bound node with no scene object above it counts as pushed: enabled and active are then
    // enough. If there is a scene object, it must be pushed too.
    return m_boundObject != nullptr && (m_sceneObject == nullptr || m_sceneObject->isPushed()) && m_enabled && m_active;
}

void danBlendTree::updateReadyState()
{
    // A pose set from outside keeps the model from being animated by the tree, although isReady
    // itself still answers true.
    const bool animated = isReady() && !m_posedExternally;
    // Only a graphic model is told. For another scene object, or none, the state is simply read
    // from isReady when needed.
    if (m_sceneObject == nullptr || !m_sceneObject->isTypeOf(&dnoGraphicModel::s_element))
        return;
    auto* model = static_cast<dnoGraphicModel*>(m_sceneObject);
    model->setAnimationActive(animated);
    // This flag is set even when animated is false; the changing part of the state is carried by
    // setAnimationActive.
    model->setAnimatedFlag(true);
}

void danBlendTree::setEnabled(bool enabled)
{
    // An unchanged value returns early, so repeated calls do not notify the model again.
    if (m_enabled == enabled)
        return;
    m_enabled = enabled;
    updateReadyState();
}

void danBlendTree::setActive(bool active)
{
    // Same rule as in setEnabled. The two flags are independent, and isReady needs both unless its
    // mode is "always".
    if (m_active == active)
        return;
    m_active = active;
    updateReadyState();
}

// ---- Following --------------------------------------------------------------------------------------

void danBlendTree::stopFollowing()
{
    if (m_followedTree == nullptr)
        return;
    // The followed tree may have emptied its list in its own release, so a set m_followedTree does
    // not prove that the link is still in use.
    if (m_followLink.isLinked())
        m_followLink.unlink();
    m_followedTree = nullptr;
}

// Any object may be passed; s_findBlendTree turns it into the tree to follow, if there is one. The
// node is remembered even when no tree is found, and updateFollowers then treats this tree as one
// that places its own trail node.
void danBlendTree::setGlobalNode(PSSG::PObject* object)
{
    // Must come first: a link can be in one list at a time, and the condition before linkBefore
    // needs both the link and m_followedTree to be free.
    stopFollowing();
    m_globalNode = object;
    if (object == nullptr)
        return;
    danBlendTree* other = s_findBlendTree(object);
    // A tree must not enter its own list. It is served by the second half of updateFollowers
    // instead.
    if (other == nullptr || other == this)
        return;
    if (!m_followLink.isLinked() && m_followedTree == nullptr)
    {
        // Inserting before the head of a ring puts the link at its end, so followers are updated
        // in the order in which they joined.
        m_followLink.linkBefore(other->m_followers);
        m_followedTree = other;
    }
}

uint32_t danBlendTree::getFollowerCount() const
{
    uint32_t count = 0;
    // The head is a sentinel and is not counted. In an empty ring it points to itself, which gives
    // 0.
    for (const danBlendTreeFollowLink* link = m_followers.m_next; link != &m_followers; link = link->m_next)
        ++count;
    return count;
}

void danBlendTree::updateFollowers(void* argument)
{
    // The next link is read after the follower's update, so updateTrailNode must not unlink the
    // follower.
    for (danBlendTreeFollowLink* link = m_followers.m_next; link != &m_followers; link = link->m_next)
        link->m_tree->updateTrailNode(argument);
    // A tree that follows another is updated from that tree's loop. This condition picks the
    // remaining case, a global node without a followed tree, so no tree is placed twice.
    if (m_globalNode != nullptr && m_followedTree == nullptr)
        updateTrailNode(argument);
}

void danBlendTree::updateTrailNode(void*)
{
    // setGlobalNode takes any object, so the type is tested before the cast below. An entity or a
    // tree given as global node passes there but places nothing here.
    if (m_boundObject == nullptr || m_globalNode == nullptr || !m_globalNode->isTypeOf(&PSSG::PNode::s_element))
        return;
    // The trail node is searched for again on each update, so no pointer to it can go stale after
    // a new binding.
    PSSG::PNode* trail = WorldExtra::findNodeByPrefix(m_boundObject, c_trailNodePrefix);
    if (trail == nullptr)
        return;
    trail->updateGlobalMatrix();
    const auto* global = static_cast<const PSSG::PNode*>(m_globalNode);
    const PSSG::PMatrix4 parent =
        global->getParent() != nullptr ? global->getParent()->getGlobalMatrix() : PSSG::PMatrix4::identity();
    // Row-vector matrices: the column product P x R x inverse(L) is
    // inverse(L) taken into R, then into P.
    const PSSG::PMatrix4 turn{{{c_trailTurnCos, c_trailTurnSin, 0.0f, 0.0f},
                               {-c_trailTurnSin, c_trailTurnCos, 0.0f, 0.0f},
                               {0.0f, 0.0f, 1.0f, 0.0f},
                               {0.0f, 0.0f, 0.0f, 1.0f}}};
    // What is used is the inverse of the followed node's local matrix, not its global one; the
    // parent matrix is applied afterwards.
    const PSSG::PMatrix4 inverseLocal = PSSG::PMatrix4::affineInverse(global->getLocalMatrix());
    // With an identity parent and a followed node moved locally by (5, 0, 0), the inverse holds
    // (-5, 0, 0). The turn takes (1, 0, 0) to about (0, -1, 0), so the trail node ends up near (0,
    // 5, 0).
    const PSSG::PMatrix4 placed = PSSG::PMatrix4::compose(parent, PSSG::PMatrix4::compose(turn, inverseLocal));
    // Clears the hidden bit and leaves the others: a mask of 0x100003 becomes 0x3. As this comes
    // after all early returns, a trail node that cannot be placed is not made visible.
    if (trail->isTypeOf(&PSSG::PRenderNode::s_element))
        trail->setNodeMask(trail->getNodeMask() & ~c_renderNodeHiddenBit);
    WorldExtra::setGlobalMatrix(trail, placed);
    trail->setGlobalMatrix(placed);
}

// ---- tviAnimTree ---------------------------------------------------------------------------------

void danBlendTree::stop(tviAnimPlayer* player, float transitionTime)
{
    // A null player ends here and is not passed on, because the overload with an index also
    // accepts null, as reset uses it to stop without naming a player.
    if (player != nullptr)
        stop(transitionTime, -1, player);
}

// Rebuilds the text from the current flags on each call. With both flags set it gives
// "PRE_CONTROLLER|PRE_GUI", with none an empty string.
const char* danBlendTree::getTaskMaskText()
{
    const uint32_t flags = getTaskFlags();
    m_taskMaskText = "";
    for (const CommonCore::tvEnumDesc<uint32_t>* entry = s_taskFlagNames; entry->m_name != nullptr; ++entry)
    {
        // The zero test is needed because (flags & 0) == 0 holds for any flags, so "NONE" would
        // otherwise appear in every text. Comparing with the whole value makes an entry of several
        // bits count only when all of them are set.
        if (entry->m_value == 0 || (flags & entry->m_value) != entry->m_value)
            continue;
        // This pointer reaches into m_taskMaskText. The new text is therefore formatted in a
        // separate string and assigned afterwards; formatting into the member would overwrite its
        // own source.
        const char* before = m_taskMaskText.c_str();
        CommonCore::tvString joined;
        joined.format("%s%s%s", before != nullptr ? before : "", before != nullptr && *before != '\0' ? "|" : "",
                      entry->m_name);
        m_taskMaskText = joined;
    }
    // An empty string can hand out a null pointer here, so callers get "" instead.
    return m_taskMaskText.c_str() != nullptr ? m_taskMaskText.c_str() : "";
}

// ---- Registration ------------------------------------------------------------------------------------

bool danBlendTree::s_registerElementType()
{
    PSSG::PElement::s_register(s_element);
    s_propertyTable.link();
    return true;
}

// ---- Clock ---------------------------------------------------------------------------------------------
// A tree whose instance time controller could not be made answers as a tree
// under no level: type 2, speed 1, and re-parenting does nothing.

void danBlendTree::initialize(const dliAnimTreeDesc* description, PSSG::PDatabase* database,
                              PSSG::PAnimationSet* animationSet, PSSG::PTimeController* parentTimeController)
{
    (void)animationSet;
    // Only the pointer is kept, and getAnimTreeId reads through it later, so the description must
    // outlive the tree or be replaced by another initialize.
    m_description = description;
    // Makes a second initialize possible: the old clock goes before a new one is made. With a null
    // database the tree then stays without a clock.
    destroyInstanceTimeController();
    if (database == nullptr)
        return;
    const char* id = description != nullptr ? description->m_id.c_str() : nullptr;
    // A description with id "door" gives "InstanceTimeController_door"; a tree without
    // description, such as a simple tree, gives "InstanceTimeController_anonymous".
    PSSG::PDatabaseUniqueNameHelper name(database, "InstanceTimeController_%s", id != nullptr ? id : "anonymous");
    PSSG::PResult result = PSSG::PE_RESULT_NO_ERROR;
    PSSG::PObject* object = database->createObject(&danMutableTimeController::s_element, name, &result);
    if (object == nullptr)
        return;
    // The object was created without being added, so if it has no name or the database refuses it,
    // it must be deleted here.
    if (object->getName() == nullptr || database->addObject(object) != PSSG::PE_RESULT_NO_ERROR)
    {
        delete object;
        return;
    }
    auto* controller = static_cast<danMutableTimeController*>(object);
    (void)controller->setParent(parentTimeController);
    // An owner link from the controller to the tree or one of the tree's
    // owners would close a loop: such a controller is only marked.
    bool ownsTree = false;
    // Climbs from the tree through its chain of owners and stops at the first match with the
    // controller.
    for (const PSSG::PObject* owner = this; owner != nullptr && !ownsTree; owner = owner->getOwnerObject())
        ownsTree = owner == controller;
    // Ownership is set only within one database. It also settles who frees the clock, since
    // destroyInstanceTimeController deletes just a clock whose owner is this tree.
    if (!ownsTree && controller->getDatabase() == getDatabase())
        controller->setOwnerObject(this);
    // Set for owned and unowned clocks alike, so neither is saved with the database.
    controller->setIsTransient(true);
    m_instanceTimeController = controller;
}

void danBlendTree::releaseInstanceTimeControllerLinks()
{
    if (m_instanceTimeController != nullptr)
        m_instanceTimeController->removeAllUserData();
}

void danBlendTree::destroyInstanceTimeController()
{
    // A clock the tree does not own (made in another database, or an owner
    // of the tree) is its database's to free: deleting it here could free it
    // twice.
    if (m_instanceTimeController != nullptr && m_instanceTimeController->getOwnerObject() == this)
        delete m_instanceTimeController;
    // Cleared whether or not the clock was deleted, so a further call does nothing and the clock
    // queries fall back to their defaults.
    m_instanceTimeController = nullptr;
}

tviEAnimTimeControllerType danBlendTree::getTimeControllerType() const
{
    if (m_instanceTimeController == nullptr)
        return TVI_ANIM_TIME_OTHER;
    return tviEAnimTimeControllerType(m_instanceTimeController->getRootType());
}

PSSG::PTimeController* danBlendTree::getTimeController() const { return m_instanceTimeController; }

void danBlendTree::setTimeControllerType(tviEAnimTimeControllerType type)
{
    // Without a clock the request is dropped and not remembered for a later initialize.
    if (m_instanceTimeController != nullptr)
        m_instanceTimeController->setRootType(type);
}

void danBlendTree::setParentTimeController(PSSG::PObject* controller)
{
    if (m_instanceTimeController == nullptr)
        return;
    // Null does not mean "no parent": the clock is hung directly under its current root, which
    // skips any clocks in between.
    if (controller == nullptr)
        (void)m_instanceTimeController->setParent(m_instanceTimeController->getRoot());
    else if (controller->isTypeOf(&PSSG::PTimeController::s_element))
        (void)m_instanceTimeController->setParent(static_cast<PSSG::PTimeController*>(controller));
    // Any other object is not a clock: the parent stays.
}

float danBlendTree::getEffectiveSpeed() const
{
    // Asks for the effective scale, whereas getSpeed below returns the clock's own scale, the
    // value that setSpeed changes.
    return m_instanceTimeController != nullptr ? m_instanceTimeController->getEffectiveScale() : 1.0f;
}

float danBlendTree::getSpeed() const
{
    return m_instanceTimeController != nullptr ? m_instanceTimeController->getScale() : 1.0f;
}

void danBlendTree::setSpeed(float scale)
{
    if (m_instanceTimeController != nullptr)
        m_instanceTimeController->setScale(scale);
}

// ---- Description and animation set ------------------------------------------------------------------------

const char* danBlendTree::getAnimTreeId() const
{
    // Null for trees initialized without a description, as createSimpleAnimTree does, so callers
    // must be ready for it.
    return m_description != nullptr ? m_description->m_id.c_str() : nullptr;
}

// A set is named after the database that holds it, so two sets in one database give the same name.
// The text belongs to the database and is not copied.
const char* danBlendTree::animationSetDatabaseName(const PSSG::PAnimationSet* set)
{
    if (set == nullptr)
        return nullptr;
    const PSSG::PDatabase* database = set->getDatabase();
    return database != nullptr ? database->getName() : nullptr;
}

const char* danBlendTree::getAnimSetName() const { return animationSetDatabaseName(getAnimationSet()); }

// This and the following queries fetch the current set on each call. An index is therefore good
// only for the set it came from and must be looked up again when the set changes.
int32_t danBlendTree::getAnimationCount() const { return danGetAnimationCount(getAnimationSet()); }

const char* danBlendTree::getAnimationName(int32_t index) const
{
    return danGetAnimationName(getAnimationSet(), index);
}

int32_t danBlendTree::findAnimationIndex(const char* name) const
{
    return danFindAnimationIndex(getAnimationSet(), name);
}

float danBlendTree::getAnimationEndTime(int32_t index) const
{
    return danGetAnimationEndTime(getAnimationSet(), index);
}

PSSG::PAnimationBase* danBlendTree::getAnimation(int32_t index) const
{
    return danGetAnimation(getAnimationSet(), index);
}

bool danBlendTree::hasAnimationReport(int32_t index) const { return danHasAnimationReport(getAnimationSet(), index); }

bool danBlendTree::isAnimationLoaded(int32_t index) const { return danIsAnimationLoaded(getAnimationSet(), index); }

bool danBlendTree::loadAnimation(int32_t index) { return danLoadAnimation(getAnimationSet(), index); }

tviAnimContainer* danBlendTree::createContainerByName(const char* name)
{
    // The result of the name lookup is passed on unchecked, so a failed lookup is left to
    // createContainer to handle.
    return createContainer(findAnimationIndex(name));
}

tviAnimContainer* danBlendTree::createContainer(int32_t index)
{
    // m_containers is handed along so that the tree can account for its containers;
    // destroyContainer and the destructor's destroyContainers work on the same list.
    return danCreateContainer(getAnimationSet(), index, m_containers);
}

void danBlendTree::destroyContainer(tviAnimContainer* container) { danDestroyContainer(container, m_containers); }

void danBlendTree::destroyContainers() { danDestroyAllContainers(m_containers); }

// ---- Poses ----------------------------------------------------------------------------------------------------

bool danBlendTree::findBestTransitionFromPlayer(tviAnimPlayer* player, const char* const* candidates, int32_t count,
                                                int32_t& bestIndex, float& bestTime)
{
    // The player supplies the source animation and its current time. Without a set or a player the
    // call returns false and leaves bestIndex and bestTime unwritten, so the caller must test the
    // result first.
    PSSG::PAnimationSet* set = getAnimationSet();
    if (set == nullptr || player == nullptr)
        return false;
    return danPoseMatcher::findBestTransition(set, player->getAnimationName(), player->getTime(), candidates, count,
                                              bestIndex, bestTime);
}

bool danBlendTree::findBestTransition(const char* source, float sourceTime, const char* const* candidates,
                                      int32_t count, int32_t& bestIndex, float& bestTime)
{
    PSSG::PAnimationSet* set = getAnimationSet();
    // Same search with the source given by name and time, for use without a player. The && keeps
    // the matcher from being called with a null set.
    return set != nullptr &&
           danPoseMatcher::findBestTransition(set, source, sourceTime, candidates, count, bestIndex, bestTime);
}

bool danBlendTree::getPoseDistance(const char* animationA, const char* animationB, float timeA, float timeB,
                                   float& distance)
{
    PSSG::PAnimationSet* set = getAnimationSet();
    // With no set, distance is left as the caller had it.
    return set != nullptr && danPoseMatcher::getPoseDistance(set, animationA, animationB, timeA, timeB, distance);
}

bool danBlendTree::buildPoseDistanceImage(const char* source, const char* target, uint32_t* colours, int32_t columns,
                                          int32_t rows)
{
    PSSG::PAnimationSet* set = getAnimationSet();
    return set != nullptr && danPoseMatcher::buildPoseDistanceImage(set, source, target, colours, columns, rows);
}

// With names null only the count is returned, so a caller can ask for the size, provide that many
// slots and call again. The entries point into the names held by the pose animations and are not
// copies.
int32_t danBlendTree::getPoseTransitionNames(const char** names)
{
    // The pose skeleton is keyed by the set's file prefix ("cha" of
    // "cha_..."); the names of its animations carry a four-character prefix
    // ("cha_") that callers do not see.
    static constexpr uint32_t c_keyLength = 3;
    static constexpr uint32_t c_hiddenNamePrefix = 4;
    const char* databaseName = animationSetDatabaseName(getAnimationSet());
    const danAnimationManager* manager = danAnimationManager::s_instance;
    if (databaseName == nullptr || manager == nullptr)
        return 0;
    // For a database named "cha_hero" the first three characters, "cha", select the skeleton.
    const danPoseSkeleton* skeleton = manager->findPoseSkeleton(databaseName, c_keyLength);
    if (skeleton == nullptr)
        return 0;
    const CommonCore::tvVector<danPoseAnim*>& animations = skeleton->getAnimations();
    if (names != nullptr)
        for (uint32_t i = 0; i < animations.size(); ++i)
        {
            const char* name = animations[i]->getName();
            // "cha_run" becomes "run". A name shorter than four characters, such as "ab", becomes
            // "" because skipping the prefix would run past its end; the slot is still filled, so
            // indices match the skeleton's list.
            names[i] = std::strlen(name) >= c_hiddenNamePrefix ? name + c_hiddenNamePrefix : "";
        }
    return int32_t(animations.size());
}

} // namespace Tarvel
