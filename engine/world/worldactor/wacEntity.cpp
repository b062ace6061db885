// wacEntity.cpp
#include "engine/world/worldactor/wacEntity.h"

#include "common/commoncore/tvHashedName.h"
#include "common/commoncore/tvReflectedType.h"
#include "engine/display/displayanim/danBlendTree.h"
#include "engine/display/displaynodes/model/dnoGraphicModel.h"
#include "engine/display/displaytool/dtoDebugDrawManager.h"
#include "engine/world/worldactor/wacComponent.h"
#include "engine/world/worldactor/wacGameCalls.h"
#include "engine/world/worldcore/wcoCommonCoreReflectedTypes.h"
#include "engine/world/worldcore/wcoSceneGraphFactory.h"
#include "engine/world/worldgame/wgaGameParser.h"
#include "engine/world/worldgame/wgaLevel.h"
#include "engine/world/worldgame/wgaStreaming.h"
#include "game/gamecore/gcoGameInterface.h"
#include "scenegraph/core/PSSGDatabase.h"
#include "scenegraph/core/PSSGLinkProxy.h"
#include "scenegraph/core/PSSGLinkResolver.h"
#include "scenegraph/core/PSSGReflectedTypes.h"
#include "scenegraph/io/PSSGDatabaseReadWrite.h"
#include "scenegraph/io/PSSGParser.h"
#include "scenegraph/nodes/PSSGCameraNode.h"
#include "scenegraph/nodes/PSSGLightNode.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>

namespace Tarvel
{
using PSSG::PResult;
using PSSG::PVector4;

namespace
{
// Joins a root node of the scene graph, a game object and a list of components into one placed
// actor. Setters store position, angles and scale and pass them through the followers to the root
// node, then afterMove tells the listeners and the level; when the node itself was moved,
// syncFromRootNode reads the values back. The game interface is fetched from wacGame::s_get at
// each use and may be null. load and cloneData leave the entity unlinked, and fixup has to follow
// before the game object and the components hear that the links stand.
int32_t s_rootNodeIndex = 0;
int32_t s_typeIndex = 0;
int32_t s_gameActorTypeIndex = 0;
// load and save address attributes through these index variables, so a row's name and its variable
// must stay paired. The counts given to the element constructors, 2 for ACTOR and 1 for GAMEACTOR,
// have to match the rows of the two tables.
PSSG::PAttributeDefinition s_entityAttributes[] = {
    {"RootNode", &s_rootNodeIndex, PSSG::PE_ATTRIBUTE_KIND_STRING},
    {"Type", &s_typeIndex, PSSG::PE_ATTRIBUTE_KIND_STRING},
};
PSSG::PAttributeDefinition s_gameActorAttributes[] = {
    {"Type", &s_gameActorTypeIndex, PSSG::PE_ATTRIBUTE_KIND_STRING},
};

// Levels hold entity chains of a few dozen nodes; the bound keeps a looping
// parent chain from hanging the search.
constexpr int32_t c_maxAncestors = 4096;
// Degrees and radians as the stored angles use them.
constexpr float c_degreesToRadians = 0.017453292f;
constexpr float c_radiansToDegrees = 57.295776f;
// Below this a squared axis length counts as no axis (the smallest normal
// float); an axis no longer than this is left unnormalised (float epsilon).
constexpr float c_minSquaredLength = 1.1754944e-38f;
constexpr float c_minLength = 1.1920929e-7f;
// The root node's name keeps this much of the entity's name.
constexpr size_t c_maxRootBaseLength = 90;
// A camera root node without box stands for a small cube around it.
constexpr float c_cameraHalfSize = 0.05f;

// getWorldMatrix returns this by reference when there is no root node, so it has to outlive the
// call and cannot be a local.
const PSSG::PMatrix4 c_identity = PSSG::PMatrix4::identity();

// Drops the fourth component: a matrix's translation row carries 1 there, while the stored
// position, angles and scale keep 0.
PVector4 position3(const PVector4& value) { return PVector4{value.x, value.y, value.z, 0.0f}; }

bool isZeroBox(const PVector4& minimum, const PVector4& maximum)
{
    // All three extents have to be exactly zero. A flat box of 2 x 2 x 0 still counts as a box, so
    // getBoundingBox stops at it instead of asking the game object or the components.
    return maximum.x - minimum.x == 0.0f && maximum.y - minimum.y == 0.0f && maximum.z - minimum.z == 0.0f;
}

// The characters' boxes hold their whole animation room: the selection
// keeps the body part of it.
bool isShrunkClass(const char* name)
{
    return name != nullptr && (std::strcmp(name, "Hero") == 0 || std::strcmp(name, "PlayMob") == 0);
}

} // namespace

// ---- Streamable part ---------------------------------------------------------------

void wacEntityStreamable::collectStreamingItems(CommonCore::tvStreamingItemList& global,
                                                CommonCore::tvStreamingItemList& zone)
{
    // Without a game interface or a game object both lists stay as the caller passed them. Each
    // method here fetches the interface anew, so none relies on a pointer from an earlier call.
    gcoGameInterface* game = wacGame::s_get();
    if (game != nullptr && m_entity.hasGameObject())
        game->collectEntityStreamingItems(m_entity.getGameObject(), global, zone);
}

void wacEntityStreamable::getStreamingBounds(PVector4& minimum, PVector4& maximum, PSSG::PMatrix4& world)
{
    // The root node's box and matrix go in first as starting values; the game object gets the same
    // three references and can replace them. With neither, the caller's own values stand.
    if (const PSSG::PNode* root = m_entity.getRootNode())
    {
        minimum = root->getBoundsMin();
        maximum = root->getBoundsMax();
        world = root->getGlobalMatrix();
    }
    gcoGameInterface* game = wacGame::s_get();
    if (game != nullptr && m_entity.hasGameObject())
        game->getEntityStreamingBounds(m_entity.getGameObject(), minimum, maximum, world);
}

bool wacEntityStreamable::hasCustomContexts()
{
    gcoGameInterface* game = wacGame::s_get();
    return game != nullptr && m_entity.hasGameObject() &&
           game->hasEntityCustomStreamingContexts(m_entity.getGameObject());
}

void wacEntityStreamable::collectCustomContexts(CommonCore::tvVector<CommonCore::tvStreamingItemList>& lists)
{
    gcoGameInterface* game = wacGame::s_get();
    if (game != nullptr && m_entity.hasGameObject())
        game->collectEntityCustomStreamingContexts(m_entity.getGameObject(), lists);
}

bool wacEntityStreamable::skipsAutomaticAssignment()
{
    gcoGameInterface* game = wacGame::s_get();
    return game != nullptr && m_entity.hasGameObject() && game->entitySkipsAutomaticStreaming(m_entity.getGameObject());
}

// ---- Built-in follower ---------------------------------------------------------------

void wacBuiltInFollower::setTranslation(PSSG::PNode* root, const PVector4& position)
{
    if (root == nullptr)
        return;
    // Only the translation row is replaced, so the axis rows keep their rotation and scale. The
    // global matrix is recomputed at once because notifyListeners reads the position from it right
    // after a move.
    root->getLocalMatrix().m_rows[3] = PVector4{position.x, position.y, position.z, 1.0f};
    root->updateGlobalMatrix();
}

void wacBuiltInFollower::setAxes(PSSG::PNode* root, const PVector4 (&axes)[3])
{
    if (root == nullptr)
        return;
    PSSG::PMatrix4& local = root->getLocalMatrix();
    // The fourth component of each row is taken from the node, and row 3 is not touched, so only
    // rotation and scale change.
    for (int32_t row = 0; row < 3; ++row)
        local.m_rows[row] = PVector4{axes[row].x, axes[row].y, axes[row].z, local.m_rows[row].w};
    root->updateGlobalMatrix();
}

void wacBuiltInFollower::setLocalMatrix(PSSG::PNode* root, const PSSG::PMatrix4& matrix)
{
    if (root == nullptr)
        return;
    root->setLocalMatrix(matrix);
    root->updateGlobalMatrix();
}

// ---- Entity --------------------------------------------------------------------------

PSSG::PElement wacEntity::s_gameActorElement("GAMEACTOR", nullptr, nullptr, s_gameActorAttributes, 1, 0);
// ACTOR has a create function, so the entity can be made from its element. GAMEACTOR passes none:
// loadGameActor reads it inside the entity's own load.
PSSG::PElement wacEntity::s_element("ACTOR", &PSSG::PObject::s_create<wacEntity>, &PSSG::PObject::s_element,
                                    s_entityAttributes, 2, 0);

wacEntity::wacEntity(PSSG::PDatabase* database, const char* name) : PSSG::PObject(database, name)
{
    // The built-in follower starts as the list's only entry, so position and axis changes reach
    // the root node even when no other follower is ever added.
    m_builtInFollower.m_owner = this;
    m_followers = &m_builtInFollower;
}

wacEntity::~wacEntity()
{
    wgaStreamingManager::s_forgetObject(this);
    // Tells the game object of the release and unhooks the entity from its root node while both
    // still exist; only after that is the game object destroyed.
    wacEntity::removeAllUserData();
    if (m_gameObject != nullptr)
    {
        if (gcoGameInterface* game = wacGame::s_get())
            wacGame::destroyGameObject(game, m_gameObject);
        m_gameObject = nullptr;
    }
    // The entity owns its components: each hears that it left, then goes.
    while (wacComponent* component = m_firstComponent)
    {
        // Unlinking comes before the notice and the delete: it clears the component's owner and
        // moves m_firstComponent on, which is what ends this loop.
        unlinkComponent(component);
        component->onEntityChanged(this);
        delete component;
    }
    // Cuts every follower loose so that none keeps a pointer to this entity, but also puts the
    // built-in one back; the next two lines take that out again and leave the list empty.
    resetFollowers();
    m_builtInFollower.m_owner = nullptr;
    m_followers = nullptr;
    // The entity does not own its listeners: each is only unhooked, so none keeps a next pointer
    // into a list that is gone.
    while (wacPositionListener* listener = m_listeners)
    {
        m_listeners = listener->m_nextListener;
        listener->m_nextListener = nullptr;
    }
}

const PSSG::PElement* wacEntity::getElement() const { return &s_element; }

bool wacEntity::isTypeOf(const PSSG::PElement* type) const { return s_element.isTypeOf(type); }

const char* wacEntity::getGameObjectTypeName(const wacEntity* entity)
{
    if (entity == nullptr || entity->m_gameObject == nullptr)
        return nullptr;
    gcoGameInterface* game = wacGame::s_get();
    return game != nullptr ? wacGame::getTypeName(game, entity->m_gameObject) : nullptr;
}

void wacEntity::removeAllUserData()
{
    // The game object hears of the release while the root node is still linked. releaseRootNode
    // passes its deleteNode flag in the same place, so false here means that the node stays.
    if (m_gameObject != nullptr)
        if (gcoGameInterface* game = wacGame::s_get())
            wacGame::releaseGameObject(game, m_gameObject, false);
    // Three traces of the tie have to go: the entity's entry in the node's user data, the
    // resolver's link and the pointer itself. If the entry stayed, s_getAssociatedEntity would
    // hand out this entity after its end.
    if (m_rootNode != nullptr)
    {
        (void)m_rootNode->removeUserData(this);
        PSSG::PLinkProxy<PSSG::PNode> proxy(&m_rootNode);
        (void)PSSG::PLinkResolver::releaseLink(this, proxy);
        m_rootNode = nullptr;
    }
    PSSG::PObject::removeAllUserData();
}

PResult wacEntity::fixup()
{
    // From here on setGameObject and addComponent send their notices at once. Those held back
    // until now are made up for below, after the node's user data is put in order and the
    // transform has been read.
    m_fullyLinked = true;
    if (m_rootNode != nullptr)
    {
        // A clone made together with its root node gets its place in the
        // node's user data twice: from its own setRootNode and from the
        // node's copied link. One is enough.
        int32_t attached = 0;
        for (PSSG::PObject* data = m_rootNode->getFirstUserData(); data != nullptr;
             data = m_rootNode->getNextUserData(data))
            attached += data == this ? 1 : 0;
        // With two entries attached is 2, so one is removed and one stays; a count of 1 or 0
        // removes nothing.
        for (; attached > 1; --attached)
            (void)m_rootNode->removeUserData(this);
        syncFromRootNode();
    }
    if (m_gameObject != nullptr)
        if (gcoGameInterface* game = wacGame::s_get())
            wacGame::gameObjectLinked(game, m_gameObject);
    for (wacComponent* component = m_firstComponent; component != nullptr; component = component->m_next)
        component->onEntityChanged(nullptr);
    return PSSG::PE_RESULT_NO_ERROR;
}

bool wacEntity::askGameObject()
{
    gcoGameInterface* game = wacGame::s_get();
    return m_gameObject != nullptr && game != nullptr && wacGame::askGameObject(game, m_gameObject);
}

void wacEntity::notifyGlobalMatrix()
{
    gcoGameInterface* game = wacGame::s_get();
    // Sends the node's global matrix without calling updateGlobalMatrix, so a caller that has just
    // changed a local matrix has to bring it up to date first.
    if (m_rootNode != nullptr && m_gameObject != nullptr && game != nullptr)
        wacGame::globalMatrixChanged(game, m_gameObject, m_rootNode->getGlobalMatrix());
}

void wacEntity::notifyDeletion()
{
    if (m_gameObject != nullptr)
        if (gcoGameInterface* game = wacGame::s_get())
            wacGame::entityDeleted(game, m_gameObject);
}

// ---- tviEntity -----------------------------------------------------------------------------

void wacEntity::setGameObject(void* const* gameObject)
{
    // The argument is the address of a pointer: a null address and an address holding null both
    // leave the entity without a game object. An object held before is replaced, not destroyed
    // here.
    m_gameObject = gameObject != nullptr ? *gameObject : nullptr;
    // During load and cloning m_fullyLinked is false, so the object being bound is not told yet;
    // fixup calls gameObjectLinked for it later.
    if (m_fullyLinked && m_gameObject != nullptr)
        if (gcoGameInterface* game = wacGame::s_get())
            wacGame::gameObjectLinked(game, m_gameObject);
}

PSSG::PObject* wacEntity::getComponentByName(const char* name) const
{
    // The name becomes an element type first, so a component of a derived type also answers to its
    // base type's name. A name without a type gives null.
    const PSSG::PElement* type = name != nullptr ? PSSG::PElement::tokeniseElement(name) : nullptr;
    return type != nullptr ? getComponent(type) : nullptr;
}

int32_t wacEntity::getRootKind() const
{
    // A game object decides the kind whatever the root node is. Camera and light are tested before
    // the general node type, which would otherwise claim them.
    if (m_gameObject != nullptr)
        return TVI_ROOT_KIND_GAME_OBJECT;
    if (m_rootNode == nullptr)
        return TVI_ROOT_KIND_NONE;
    if (m_rootNode->isTypeOf(&PSSG::PCameraNode::s_element))
        return TVI_ROOT_KIND_CAMERA;
    if (m_rootNode->isTypeOf(&PSSG::PLightNode::s_element))
        return TVI_ROOT_KIND_LIGHT;
    return m_rootNode->isTypeOf(&PSSG::PNode::s_element) ? TVI_ROOT_KIND_NODE : TVI_ROOT_KIND_NONE;
}

wgaLevel* wacEntity::getLevel() const { return wgaLevel::s_getLevelFromDatabase(getDatabase()); }

wgaStreamingManager* wacEntity::getStreamingManager() const
{
    wgaLevel* level = getLevel();
    return level != nullptr ? level->getStreamingManager() : nullptr;
}

// Tries four sources in turn: the root node's own box, a fixed cube for a camera, the game object,
// then the components in list order. type reaches only the last two, and both corners are zero
// whenever the result is false.
bool wacEntity::getBoundingBox(PVector4& minimum, PVector4& maximum, tviEBoundingBoxType type)
{
    gcoGameInterface* game = wacGame::s_get();
    if (m_rootNode != nullptr)
    {
        minimum = position3(m_rootNode->getBoundsMin());
        maximum = position3(m_rootNode->getBoundsMax());
        if (m_gameObject != nullptr && game != nullptr && isShrunkClass(wacGame::getTypeName(game, m_gameObject)))
        {
            // The factors act on the corner values, so the box shrinks towards the node's origin
            // and not towards its own centre: (-5, -5, 0) to (5, 5, 10) becomes (-2, -2, 0) to (2,
            // 2, 8.5).
            minimum = PVector4{minimum.x * 0.4f, minimum.y * 0.4f, minimum.z * 0.2f, 0.0f};
            maximum = PVector4{maximum.x * 0.4f, maximum.y * 0.4f, maximum.z * 0.85f, 0.0f};
        }
        if (!isZeroBox(minimum, maximum))
            return true;
    }
    // A rejected box can still have corners away from zero, such as (3, 3, 3) twice. Clearing them
    // means a game object that writes nothing leaves zeros and not those values.
    minimum = PVector4{0.0f, 0.0f, 0.0f, 0.0f};
    maximum = minimum;
    if (m_rootNode != nullptr && m_rootNode->isTypeOf(&PSSG::PCameraNode::s_element))
    {
        minimum = PVector4{-c_cameraHalfSize, -c_cameraHalfSize, -c_cameraHalfSize, 0.0f};
        maximum = PVector4{c_cameraHalfSize, c_cameraHalfSize, c_cameraHalfSize, 0.0f};
        return true;
    }
    // An entity with a game object never gets to its components: the answer is false without the
    // interface and true with it, even when the corners stay zero.
    if (m_gameObject != nullptr)
    {
        if (game == nullptr)
            return false;
        wacGame::fillBoundingBox(game, m_gameObject, minimum, maximum, type);
        return true;
    }
    for (wacComponent* component = m_firstComponent; component != nullptr; component = component->m_next)
        if (component->getBoundingBox(minimum, maximum, type))
            return true;
    // A component that answered false may still have written to the corners, so they are cleared
    // again.
    minimum = PVector4{0.0f, 0.0f, 0.0f, 0.0f};
    maximum = minimum;
    return false;
}

void wacEntity::setRootBounds(const PVector4& minimum, const PVector4& maximum)
{
    if (m_rootNode != nullptr)
        m_rootNode->setBounds(minimum, maximum);
}

// Unlike getBoundingBox, this hands out the node's corners as they are, without shrinking them for
// a class and without turning to another source.
bool wacEntity::getRootBounds(PVector4& minimum, PVector4& maximum) const
{
    if (m_rootNode == nullptr)
    {
        minimum = PVector4{0.0f, 0.0f, 0.0f, 0.0f};
        maximum = minimum;
        return false;
    }
    minimum = m_rootNode->getBoundsMin();
    maximum = m_rootNode->getBoundsMax();
    return true;
}

bool wacEntity::attachNode(PSSG::PObject* node)
{
    if (node == nullptr || !node->isTypeOf(&PSSG::PNode::s_element))
        return false;
    // The first node attached becomes the root, and the entity takes its placement. With a root in
    // place, the next one is added as that root's child.
    if (m_rootNode == nullptr)
        return setRootNode(static_cast<PSSG::PNode*>(node), false);
    return m_rootNode->addChild(static_cast<PSSG::PNode*>(node)) == PSSG::PE_RESULT_NO_ERROR;
}

void wacEntity::setSaved(bool saved)
{
    setIsTransient(!saved);
    if (m_rootNode != nullptr)
        m_rootNode->setIsTransient(!saved);
    // Works one way only: switching saving off makes the components transient, while switching it
    // on again clears the flag on the entity and the root node and leaves the components' flags as
    // they are.
    if (!saved)
        for (wacComponent* component = m_firstComponent; component != nullptr; component = component->m_next)
            component->setIsTransient(true);
}

bool wacEntity::setRootObject(PSSG::PObject* node, bool keepPlacement)
{
    // Null is let through, as setRootNode then detaches the present root node. Anything else has
    // to be a node before the cast.
    if (node != nullptr && !node->isTypeOf(&PSSG::PNode::s_element))
        return false;
    return setRootNode(static_cast<PSSG::PNode*>(node), keepPlacement);
}

void wacEntity::createRootNode()
{
    wgaLevel* level = getLevel();
    PSSG::PNode* transientRoot = level != nullptr ? level->getTransientRoot() : nullptr;
    // While load runs, the root node is due from the file's link, so none is made here. Without a
    // level or its transient root there is nowhere to hang a new node, and the entity stays as it
    // was.
    if (m_objectBeingLoaded || transientRoot == nullptr)
        return;
    // sizeof("_rootNode") is 10 with its terminator, so the buffer holds 100 bytes. A name of 120
    // characters is cut to 90, and copying the suffix with its full sizeof fills the other 10 and
    // ends the text.
    char base[c_maxRootBaseLength + sizeof("_rootNode")];
    const char* name = getName() != nullptr ? getName() : "";
    const size_t length = std::min(std::strlen(name), c_maxRootBaseLength);
    std::memcpy(base, name, length);
    std::memcpy(base + length, "_rootNode", sizeof("_rootNode"));
    PSSG::PDatabaseUniqueNameHelper unique(getDatabase(), base);
    if (unique.getText() == nullptr)
        return;
    PSSG::PDatabase* database = transientRoot->getDatabase();
    PResult result = PSSG::PE_RESULT_NO_ERROR;
    PSSG::PObject* object = database->createObject(&PSSG::PNode::s_element, unique.getText(), &result);
    if (object == nullptr)
        return;
    // A node without a name, or one that the database does not take, is deleted on the spot;
    // nothing else refers to it yet.
    if (object->getName() == nullptr || database->addObject(object) != PSSG::PE_RESULT_NO_ERROR)
    {
        delete object;
        return;
    }
    auto* node = static_cast<PSSG::PNode*>(object);
    if (transientRoot->addChild(node) != PSSG::PE_RESULT_NO_ERROR)
    {
        delete node;
        return;
    }
    // Zero bounds keep this placeholder from counting as a box: getBoundingBox finds it empty and
    // goes on to the game object or the components.
    node->setBounds(PVector4{0.0f, 0.0f, 0.0f, 0.0f}, PVector4{0.0f, 0.0f, 0.0f, 0.0f});
    (void)setRootNode(node, false);
}

// ---- Root node ---------------------------------------------------------------------

bool wacEntity::setRootNode(PSSG::PNode* node, bool keepPlacement)
{
    PSSG::PNode* previous = m_rootNode;
    // Setting the same node again succeeds without a notice to the game object or the components,
    // and without touching the transform.
    if (node == previous)
        return true;
    PSSG::PLinkProxy<PSSG::PNode> proxy(&m_rootNode);
    // The old node is given up on both sides, its user data entry and the link. previous keeps the
    // pointer for the notices at the end.
    if (previous != nullptr)
    {
        (void)previous->removeUserData(this);
        (void)PSSG::PLinkHandlerLinkResolver::s_singleton.link(this, nullptr, proxy);
        m_rootNode = nullptr;
    }
    if (node != nullptr)
    {
        // The flag passes from entity to node only, so a root node is not saved for an entity that
        // is not.
        if (isTransient())
            node->setIsTransient(true);
        // A node serves one entity at a time. Another holder gives it up through its own
        // setRootNode with null, so its game object and components are told as well.
        if (PSSG::PObject* other = node->getUserData(&s_element))
            static_cast<wacEntity*>(other)->setRootNode(nullptr, false);
        if (node->getUserData(&s_element) == nullptr)
            (void)node->addUserData(this, &PSSG::PLinkHandlerLinkResolver::s_singleton);
        (void)PSSG::PLinkHandlerLinkResolver::s_singleton.link(this, node, proxy);
        // Decides which side wins. With the entity stored at x = 1 and the node at x = 5, true
        // moves the node to 1, while false sets m_position.x to 5. Only the first counts as a move
        // and goes through afterMove.
        if (keepPlacement)
        {
            for (wacTransformFollower* follower = m_followers; follower != nullptr; follower = follower->m_nextFollower)
                follower->setTranslation(m_rootNode, m_position);
            applyAxes();
            afterMove();
        }
        else
            syncFromRootNode();
    }
    // The notices come last, when m_rootNode has its new value, so a receiver can compare it with
    // previous. They go out for a null node too.
    if (m_gameObject != nullptr)
        if (gcoGameInterface* game = wacGame::s_get())
            wacGame::rootNodeChanged(game, m_gameObject, previous);
    for (wacComponent* component = m_firstComponent; component != nullptr; component = component->m_next)
        component->onRootNodeChanged(previous);
    return true;
}

void wacEntity::releaseRootNode(bool deleteNode)
{
    // The game object is told in either case. Without deleteNode the method ends after that call
    // and leaves the node, its user data and the link in place.
    gcoGameInterface* game = wacGame::s_get();
    if (m_gameObject != nullptr && game != nullptr)
        wacGame::releaseGameObject(game, m_gameObject, deleteNode);
    if (m_rootNode == nullptr || !deleteNode)
        return;
    PSSG::PNode* old = m_rootNode;
    (void)old->removeUserData(this);
    PSSG::PLinkProxy<PSSG::PNode> proxy(&m_rootNode);
    (void)PSSG::PLinkResolver::releaseLink(this, proxy);
    m_rootNode = nullptr;
    if (m_gameObject != nullptr && game != nullptr)
        wacGame::rootNodeChanged(game, m_gameObject, old);
    for (wacComponent* component = m_firstComponent; component != nullptr; component = component->m_next)
        component->onRootNodeChanged(old);
    // The delete has to come last: the game object and the components have just been given this
    // pointer, and it must still lead to a live node while they handle it.
    delete old;
}

wacEntity* wacEntity::s_getAssociatedEntity(const PSSG::PNode* node)
{
    // Starts at the node itself and climbs, so the nearest entity wins: a node below an entity's
    // root finds that entity unless one in between has its own. After 4096 steps the answer is
    // null.
    for (int32_t step = 0; node != nullptr && step < c_maxAncestors; ++step, node = node->getParent())
        if (PSSG::PObject* entity = node->getUserData(&s_element))
            return static_cast<wacEntity*>(entity);
    return nullptr;
}

// ---- Transform -------------------------------------------------------------------------

PSSG::PMatrix4 wacEntity::s_composeMatrix(const PVector4& position, const PVector4& degrees, const PVector4& scale)
{
    // Rows are axes: for row vectors the rotation runs about x, then y, then z, and each row is
    // multiplied by its own scale. With z = 90 degrees and scale (2, 3, 1), row 0 becomes (0, 2,
    // 0) and row 1 (-3, 0, 0).
    const float x = degrees.x * c_degreesToRadians;
    const float y = degrees.y * c_degreesToRadians;
    const float z = degrees.z * c_degreesToRadians;
    const float cx = std::cos(x), sx = std::sin(x);
    const float cy = std::cos(y), sy = std::sin(y);
    const float cz = std::cos(z), sz = std::sin(z);
    PSSG::PMatrix4 matrix;
    matrix.m_rows[0] = PVector4{cy * cz * scale.x, cy * sz * scale.x, -sy * scale.x, 0.0f};
    matrix.m_rows[1] =
        PVector4{(sx * sy * cz - cx * sz) * scale.y, (sx * sy * sz + cx * cz) * scale.y, sx * cy * scale.y, 0.0f};
    matrix.m_rows[2] =
        PVector4{(cx * sy * cz + sx * sz) * scale.z, (cx * sy * sz - sx * cz) * scale.z, cx * cy * scale.z, 0.0f};
    matrix.m_rows[3] = PVector4{position.x, position.y, position.z, 1.0f};
    return matrix;
}

void wacEntity::s_decomposeMatrix(const PSSG::PMatrix4& matrix, PVector4& position, PVector4& degrees, PVector4& scale)
{
    position = position3(matrix.m_rows[3]);
    float rows[3][3];
    float lengths[3];
    for (int32_t i = 0; i < 3; ++i)
    {
        const PVector4& row = matrix.m_rows[i];
        const float squared = row.x * row.x + row.y * row.y + row.z * row.z;
        // The two limits do different work. A row of length 1e-8 passes the first, so its scale is
        // kept as 1e-8, but fails the second and is divided by 1. A row of zeros gets scale 0 and
        // is never divided by zero.
        lengths[i] = squared > c_minSquaredLength ? std::sqrt(squared) : 0.0f;
        const float divisor = lengths[i] > c_minLength ? lengths[i] : 1.0f;
        rows[i][0] = row.x / divisor;
        rows[i][1] = row.y / divisor;
        rows[i][2] = row.z / divisor;
    }
    // The scale is made of row lengths, so it never comes back negative, whatever signs the matrix
    // was built with.
    scale = PVector4{lengths[0], lengths[1], lengths[2], 0.0f};
    // s_composeMatrix puts -sin y into this entry. Rounding can push it just past 1, where asin
    // would give NaN, hence the clamp; the angle lies between -90 and 90 degrees.
    const float y = std::asin(std::clamp(-rows[0][2], -1.0f, 1.0f));
    float x = 0.0f;
    float z = 0.0f;
    if (std::cos(y) != 0.0f)
    {
        // The entries are sin x cos y and cos x cos y, so for a positive cos y the common factor
        // drops out of the angle. In the same way a row 0 of (0, 1, 0) gives z = atan2(1, 0),
        // which is 90 degrees.
        x = std::atan2(rows[1][2], rows[2][2]);
        z = std::atan2(rows[0][1], rows[0][0]);
    }
    else
        x = std::atan2(-rows[2][0], rows[1][1]);
    degrees = PVector4{x * c_radiansToDegrees, y * c_radiansToDegrees, z * c_radiansToDegrees, 0.0f};
}

void wacEntity::setPosition(const PVector4& position)
{
    // The position is stored even without a root node. The followers then get null, which the
    // built-in one ignores, and setRootNode with keepPlacement can apply the value later.
    m_position = position3(position);
    for (wacTransformFollower* follower = m_followers; follower != nullptr; follower = follower->m_nextFollower)
        follower->setTranslation(m_rootNode, m_position);
    afterMove();
}

void wacEntity::setOrientation(const PVector4& degrees)
{
    m_orientation = position3(degrees);
    applyAxes();
    afterMove();
}

void wacEntity::setScale(const PVector4& scale)
{
    m_scale = position3(scale);
    applyAxes();
    afterMove();
}

void wacEntity::applyAxes()
{
    // Angles and scale are mixed in the same three rows, so a change to either rebuilds all of
    // them from the stored values. The position only fills row 3, which is not handed on here;
    // setPosition looks after it.
    const PSSG::PMatrix4 matrix = s_composeMatrix(m_position, m_orientation, m_scale);
    const PVector4 axes[3] = {matrix.m_rows[0], matrix.m_rows[1], matrix.m_rows[2]};
    for (wacTransformFollower* follower = m_followers; follower != nullptr; follower = follower->m_nextFollower)
        follower->setAxes(m_rootNode, axes);
}

PSSG::PMatrix4 wacEntity::getLocalMatrix() const
{
    // Without a root node this is the identity, even when setPosition has stored a position;
    // getPositionEditor still returns that one.
    return m_rootNode != nullptr ? m_rootNode->getLocalMatrix() : c_identity;
}

void wacEntity::setLocalMatrix(const PSSG::PMatrix4& matrix)
{
    PVector4 position;
    // Angles and scale go straight into the members, the position through setPosition at the end.
    // With a root node and the built-in follower the listeners therefore hear twice, first with
    // the new axes at the old position. The matrix is rebuilt from the three parts, so shear in it
    // is lost.
    s_decomposeMatrix(matrix, position, m_orientation, m_scale);
    applyAxes();
    afterMove();
    setPosition(position);
}

PSSG::PMatrix4 wacEntity::getGlobalMatrix() const
{
    return m_rootNode != nullptr ? m_rootNode->getGlobalMatrix() : c_identity;
}

PVector4 wacEntity::getGlobalPosition() const { return position3(getGlobalMatrix().m_rows[3]); }

void wacEntity::updateGlobalMatrix()
{
    if (m_rootNode != nullptr)
        m_rootNode->updateGlobalMatrix();
}

const PSSG::PMatrix4& wacEntity::getWorldMatrix()
{
    if (m_rootNode == nullptr)
        return c_identity;
    // Recomputes before reading, which getGlobalMatrix does not do. The reference belongs to the
    // node, so it must not be kept beyond the root node's life.
    m_rootNode->updateGlobalMatrix();
    return m_rootNode->getGlobalMatrix();
}

PVector4 wacEntity::getWorldPosition() { return position3(getWorldMatrix().m_rows[3]); }

void wacEntity::updateTransform()
{
    if (m_rootNode == nullptr)
        return;
    // Brings the global matrix up to date and tells the listeners, but unlike afterMove does not
    // report the node to the level.
    m_rootNode->updateGlobalMatrix();
    notifyListeners();
}

void wacEntity::syncFromRootNode()
{
    // Needed whenever the node was changed from outside: the next setOrientation or setScale
    // rebuilds the axes from the stored values and would otherwise undo that change.
    if (m_rootNode != nullptr)
        s_decomposeMatrix(m_rootNode->getLocalMatrix(), m_position, m_orientation, m_scale);
}

void wacEntity::refreshFollowers()
{
    for (wacTransformFollower* follower = m_followers; follower != nullptr; follower = follower->m_nextFollower)
        follower->refresh(m_rootNode);
    notifyListeners();
}

void wacEntity::onRootNodeMoved()
{
    // The node already has its new matrix, so the followers are not called; only the stored values
    // have to catch up before the listeners and the level are told.
    syncFromRootNode();
    afterMove();
}

void wacEntity::afterMove()
{
    // The listeners are told before the transient test, so an entity with a run-time root node
    // still reports its moves; the level hears only of the other nodes.
    notifyListeners();
    if (m_rootNode == nullptr)
        return;
    // A transient root node belongs to the level's run-time part, whose
    // transforms the level does not track, unless a placed prefab instance
    // holds it: levels hold no prefab instances yet.
    if (m_rootNode->isTransient())
        return;
    if (wgaLevel* level = wgaLevel::s_getLevelFromDatabase(m_rootNode->getDatabase()))
        level->addDirtyGlobalTransform(m_rootNode);
}

void wacEntity::notifyListeners()
{
    if (m_rootNode == nullptr)
        return;
    // Listeners get the global position and not m_position, which is relative to the node's
    // parent. The global matrix has to be current by now, as the built-in follower leaves it.
    const PVector4 position = position3(m_rootNode->getGlobalMatrix().m_rows[3]);
    for (wacPositionListener* listener = m_listeners; listener != nullptr;)
    {
        // A listener may leave the list while it is told.
        wacPositionListener* next = listener->m_nextListener;
        listener->onPositionChanged(position);
        listener = next;
    }
}

void wacEntity::addFollower(wacTransformFollower* follower)
{
    // The built-in follower cannot be added by hand: it enters and leaves the list as the others
    // go and come.
    if (follower == nullptr || follower == &m_builtInFollower)
        return;
    // The built-in follower works only while it is alone, so the first other one takes its place.
    // On a new entity removeFollower then meets an empty list and restores it, and the second test
    // takes it out once more, leaving the new follower alone.
    if (m_followers == &m_builtInFollower && m_builtInFollower.m_nextFollower == nullptr)
    {
        m_builtInFollower.m_owner = nullptr;
        m_followers = nullptr;
    }
    removeFollower(follower);
    if (m_followers == &m_builtInFollower && m_builtInFollower.m_nextFollower == nullptr)
    {
        // The removal above put the built-in follower back: take it out again.
        m_builtInFollower.m_owner = nullptr;
        m_followers = nullptr;
    }
    follower->m_owner = this;
    follower->m_nextFollower = nullptr;
    // New followers go to the end, so they are called in the order in which they were added.
    wacTransformFollower** link = &m_followers;
    while (*link != nullptr)
        link = &(*link)->m_nextFollower;
    *link = follower;
}

void wacEntity::removeFollower(wacTransformFollower* follower)
{
    if (follower == nullptr)
        return;
    // link walks over the next pointers themselves, beginning with the head, so taking out the
    // first entry needs no case of its own.
    for (wacTransformFollower** link = &m_followers; *link != nullptr; link = &(*link)->m_nextFollower)
    {
        if (*link == follower)
        {
            *link = follower->m_nextFollower;
            follower->m_nextFollower = nullptr;
            follower->m_owner = nullptr;
            break;
        }
    }
    // The list must not stay empty, because setPosition and applyAxes reach the root node only
    // through it. When the last other follower leaves, the built-in one returns.
    if (m_followers == nullptr)
    {
        m_builtInFollower.m_owner = this;
        m_builtInFollower.m_nextFollower = nullptr;
        m_followers = &m_builtInFollower;
    }
}

void wacEntity::resetFollowers()
{
    // The built-in follower may be among the entries; it is unhooked like the rest and then put
    // back as the only one.
    while (wacTransformFollower* follower = m_followers)
    {
        m_followers = follower->m_nextFollower;
        follower->m_nextFollower = nullptr;
        follower->m_owner = nullptr;
    }
    m_builtInFollower.m_owner = this;
    m_followers = &m_builtInFollower;
}

void wacEntity::addPositionListener(wacPositionListener* listener)
{
    if (listener == nullptr)
        return;
    // Removing first keeps a listener from being listed twice: adding the head again would
    // otherwise make its next pointer lead to itself. New listeners go in front, so the latest one
    // is told first.
    removePositionListener(listener);
    listener->m_nextListener = m_listeners;
    m_listeners = listener;
}

void wacEntity::removePositionListener(wacPositionListener* listener)
{
    // A listener that is not in the list, null included, matches nothing and leaves the list as it
    // was.
    for (wacPositionListener** link = &m_listeners; *link != nullptr; link = &(*link)->m_nextListener)
    {
        if (*link == listener)
        {
            *link = listener->m_nextListener;
            listener->m_nextListener = nullptr;
            return;
        }
    }
}

// ---- Components -----------------------------------------------------------------------------

void wacEntity::appendComponent(wacComponent* component)
{
    // Appending keeps the file order: load adds the components as it reads them, and save writes
    // them from the front.
    wacComponent** link = &m_firstComponent;
    while (*link != nullptr)
        link = &(*link)->m_next;
    *link = component;
    component->m_next = nullptr;
    // Only a component of the entity's own database is owned by it (and
    // never the entity itself or one of its owners).
    bool ownable = component->getDatabase() == getDatabase();
    for (const PSSG::PObject* owner = this; owner != nullptr && ownable; owner = owner->getOwnerObject())
        ownable = owner != component;
    component->setOwnerObject(ownable ? this : nullptr);
}

void wacEntity::unlinkComponent(wacComponent* component)
{
    // Undoes only the list entry and the ownership. What follows is left to the callers:
    // removeComponent sends a notice, and the destructor sends one and deletes.
    for (wacComponent** link = &m_firstComponent; *link != nullptr; link = &(*link)->m_next)
    {
        if (*link == component)
        {
            *link = component->m_next;
            component->m_next = nullptr;
            component->setOwnerObject(nullptr);
            return;
        }
    }
}

bool wacEntity::addComponent(PSSG::PObject* object)
{
    // A component of another database is refused: the entity could not
    // own it, and a component that is not owned cannot leave the list when
    // it is destroyed.
    if (object == nullptr || !object->isTypeOf(&wacComponent::s_element) || object->getDatabase() != getDatabase())
        return false;
    wacComponent* component = static_cast<wacComponent*>(object);
    // m_next can hold a place in one list only, so the component leaves its former entity first,
    // with that entity's notice. If the former entity is this one, the component moves to the end
    // of the list.
    if (wacEntity* other = component->getEntity())
        other->removeComponent(component);
    appendComponent(component);
    // The argument is the entity that was left: null here, as any former entity has sent its own
    // notice, and this in removeComponent. Before fixup the notice waits.
    if (m_fullyLinked)
        component->onEntityChanged(nullptr);
    return true;
}

bool wacEntity::removeComponent(PSSG::PObject* object)
{
    if (object == nullptr || !object->isTypeOf(&wacComponent::s_element))
        return false;
    wacComponent* component = static_cast<wacComponent*>(object);
    bool listed = false;
    // unlinkComponent does not say whether it found anything, so the list is searched first;
    // otherwise a component of another entity would be told that it had left this one.
    for (const wacComponent* walk = m_firstComponent; walk != nullptr && !listed; walk = walk->m_next)
        listed = walk == component;
    if (!listed)
        return false;
    unlinkComponent(component);
    // The component is not deleted. Its owner has been cleared by now, so its further life is up
    // to the caller.
    component->onEntityChanged(this);
    return true;
}

wacComponent* wacEntity::getComponent(const PSSG::PElement* type) const
{
    for (wacComponent* component = m_firstComponent; component != nullptr; component = component->m_next)
        if (component->isTypeOf(type))
            return component;
    return nullptr;
}

PSSG::PObject* wacEntity::getComponentByKind(int32_t kind) const
{
    const PSSG::PElement* type = wacFindComponentType(kind);
    return type != nullptr ? getComponent(type) : nullptr;
}

PSSG::PObject* wacEntity::getFirstComponentObject() const { return m_firstComponent; }

PSSG::PObject* wacEntity::getNextComponentObject(const PSSG::PObject* component) const
{
    if (component == nullptr || !component->isTypeOf(&wacComponent::s_element))
        return nullptr;
    return getNextComponent(static_cast<const wacComponent*>(component));
}

wacComponent* wacEntity::getNextComponent(const wacComponent* component) const
{
    // Searches this entity's own list and does not simply follow m_next, so a component of another
    // entity gives null, as the last one does.
    for (const wacComponent* walk = m_firstComponent; walk != nullptr; walk = walk->m_next)
        if (walk == component)
            return walk->m_next;
    return nullptr;
}

uint32_t wacEntity::getComponentCount() const
{
    uint32_t count = 0;
    for (const wacComponent* component = m_firstComponent; component != nullptr; component = component->m_next)
        ++count;
    return count;
}

// ---- Resources ---------------------------------------------------------------------------

void wacEntity::registerResources(CommonCore::tvResourceHandler& handler)
{
    for (wacComponent* component = m_firstComponent; component != nullptr; component = component->m_next)
        component->registerResources(handler);
    if (m_gameObject != nullptr)
        if (gcoGameInterface* game = wacGame::s_get())
            wacGame::registerResources(game, m_gameObject, handler);
}

bool wacEntity::initializeResources()
{
    // Stops at the first component that returns false, so those after it and the game object are
    // not asked in this call. The next call begins with the first component again. A missing game
    // object or interface counts as success.
    for (wacComponent* component = m_firstComponent; component != nullptr; component = component->m_next)
        if (!component->initializeResources())
            return false;
    gcoGameInterface* game = wacGame::s_get();
    return m_gameObject == nullptr || game == nullptr || wacGame::initializeResources(game, m_gameObject);
}

void wacEntity::initializeLevelStreamingItems()
{
    if (m_gameObject != nullptr)
        if (gcoGameInterface* game = wacGame::s_get())
            wacGame::initializeStreamingItems(game, m_gameObject);
}

// ---- Editor --------------------------------------------------------------------------------

namespace
{
CommonCore::Interop::Vector3 toEditor(const PVector4& value) { return {value.x, value.y, value.z}; }
} // namespace

bool wacEntity::getBoundingBoxEditor(CommonCore::Interop::Vector3& minimum, CommonCore::Interop::Vector3& maximum,
                                     tviEBoundingBoxType type)
{
    PVector4 low;
    PVector4 high;
    // getBoundingBox writes both corners on each path, zeros when it returns false, so they can be
    // converted without looking at found.
    const bool found = getBoundingBox(low, high, type);
    minimum = toEditor(low);
    maximum = toEditor(high);
    return found;
}

void wacEntity::setPositionEditor(const CommonCore::Interop::Vector3& position)
{
    setPosition(PVector4{position.x, position.y, position.z, 0.0f});
}

CommonCore::Interop::Vector3 wacEntity::getPositionEditor() const { return toEditor(m_position); }

CommonCore::Interop::Vector3 wacEntity::getOrientationEditor() const { return toEditor(m_orientation); }

CommonCore::Interop::Vector3 wacEntity::getScaleEditor() const { return toEditor(m_scale); }

void wacEntity::drawSelection()
{
    dtoDebugDrawManager* draw = dtoDebugDrawManager::s_getInstance();
    if (draw == nullptr)
        return;
    // The game part draws its own selection: the game object's, or else
    // that of every game component the entity carries.
    if (gcoGameInterface* game = wacGame::s_get())
    {
        // Without a root node this is the identity, and the game part is still asked to draw with
        // it; the axes further down are then left out.
        const PSSG::PMatrix4 global = getGlobalMatrix();
        if (m_gameObject != nullptr)
            wacGame::drawObjectSelection(game, m_gameObject, global);
        else
            for (wacComponent* component = m_firstComponent; component != nullptr; component = component->m_next)
                if (component->isTypeOf(&wacGameComponent::s_element))
                    if (void* carried = static_cast<wacGameComponent*>(component)->getGameComponent())
                        wacGame::drawComponentSelection(game, carried, global);
    }
    if (m_rootNode == nullptr)
        return;
    // Red, green and blue for the x, y and z axes, in the order of the matrix rows.
    static constexpr float c_colours[3][4] = {{255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255}};
    const PSSG::PMatrix4& global = m_rootNode->getGlobalMatrix();
    const PVector4 origin = position3(global.m_rows[3]);
    for (int32_t axis = 0; axis < 3; ++axis)
    {
        const PVector4& row = global.m_rows[axis];
        const float length = std::sqrt(row.x * row.x + row.y * row.y + row.z * row.z);
        // Each line is one unit long whatever the scale: a row (0, 3, 0) gets 1/3 and ends at the
        // origin plus (0, 1, 0). An axis scaled to nothing gets 0 and shrinks to a point instead
        // of dividing by zero.
        const float inverse = length > c_minLength ? 1.0f / length : 0.0f;
        const PVector4 end{origin.x + row.x * inverse, origin.y + row.y * inverse, origin.z + row.z * inverse, 0.0f};
        (void)draw->drawLine(origin, end, c_colours[axis], 1.0f);
    }
    // A model's animation trees show themselves with it.
    if (m_rootNode->isTypeOf(&dnoGraphicModel::s_element))
    {
        const auto* model = static_cast<const dnoGraphicModel*>(m_rootNode);
        for (uint32_t i = 0; i < model->getAnimTreeCount(); ++i)
            model->getAnimTree(i)->debugDraw();
    }
}

bool wacEntity::computePlacementFromCenter(const CommonCore::Interop::Vector3& offset)
{
    if (m_rootNode == nullptr)
        return false;
    setLocalMatrix(m_rootNode->getGlobalMatrix());
    const PSSG::PMatrix4& global = m_rootNode->getGlobalMatrix();
    PVector4 position = m_position;
    // The offset is measured along the node's axes with their scale: an offset of (2, 0, 0) and an
    // x axis of (0, 3, 0) add 6 to position.y.
    for (int32_t i = 0; i < 3; ++i)
    {
        const float amount = i == 0 ? offset.x : i == 1 ? offset.y : offset.z;
        position.x += amount * global.m_rows[i].x;
        position.y += amount * global.m_rows[i].y;
        position.z += amount * global.m_rows[i].z;
    }
    setPosition(position);
    return true;
}

// ---- Files ---------------------------------------------------------------------------------

PResult wacEntity::loadGameActor(PSSG::PParser& parser)
{
    gcoGameInterface* game = wacGame::s_get();
    if (game == nullptr)
        return PSSG::PE_RESULT_DLL_NOT_LOADED;
    const char* className = PSSG::getTextAttribute(parser, s_gameActorTypeIndex);
    if (className == nullptr)
        return PSSG::PE_RESULT_CORRUPT_DATA_SOURCE;
    // The game object binds itself to the entity (setGameObject).
    (void)wacGame::createGameObject(game, className, this);
    if (!parser.nextElement(true))
        return PSSG::readFailure(parser);
    // When creation has bound no game object, nothing reads the data: the rest of the element is
    // passed over, and the entity loads without one.
    if (m_gameObject != nullptr)
    {
        wgaGameParser reader(&parser, wgaGameParser::c_reading);
        wacGame::exchangeGameObject(game, m_gameObject, reader);
    }
    // Whatever the game object left of its data is passed over.
    return PSSG::leaveRestOfElement(parser);
}

PResult wacEntity::load(PSSG::PParser& parser)
{
    // The first flag keeps createRootNode from making a node while the file's own is still due;
    // the second holds the link notices back until fixup.
    m_objectBeingLoaded = true;
    m_fullyLinked = false;
    // The lambda gathers the early returns, so m_objectBeingLoaded is cleared below after a
    // failure as well as after a success.
    const PResult result = [&]() -> PResult
    {
        const char* rootText = PSSG::getTextAttribute(parser, s_rootNodeIndex);
        if (rootText == nullptr)
            return PSSG::PE_RESULT_CORRUPT_DATA_SOURCE;
        PSSG::PLinkProxy<PSSG::PNode> proxy(&m_rootNode);
        // This only requests the link through a proxy over m_rootNode, so the pointer is not to be
        // relied on before fixup, which reads the transform from it.
        PResult step = parser.requestLink(this, rootText, proxy);
        if (step == PSSG::PE_RESULT_NO_ERROR)
            step = PSSG::PObjectSerialization::loadBase(*this, parser);
        while (step == PSSG::PE_RESULT_NO_ERROR)
        {
            const PSSG::PElement* child = parser.getCurrentElement();
            if (child == &s_gameActorElement)
            {
                // loadGameActor ends by passing the rest of its element, so the loop goes on
                // without a nextElement; the component branch has to make that step itself.
                step = loadGameActor(parser);
                continue;
            }
            // The first child that is neither GAMEACTOR nor a component ends the loop, and
            // skipRestOfElement then passes over what remains.
            if (child == nullptr || child == &PSSG::PElement::s_endOfElement ||
                !child->isTypeOf(&wacComponent::s_element))
                break;
            PSSG::PObject* object = nullptr;
            step = PSSG::PDatabaseReadWrite::loadObject(getDatabase(), parser, &object);
            if (step != PSSG::PE_RESULT_NO_ERROR)
                return step;
            // Appended without a notice: the links are still open, and fixup tells each component
            // in the list later.
            if (object != nullptr && object->isTypeOf(&wacComponent::s_element))
                appendComponent(static_cast<wacComponent*>(object));
            // From the component's end tag onto what follows it.
            if (!parser.nextElement(true))
                return PSSG::readFailure(parser);
        }
        if (step != PSSG::PE_RESULT_NO_ERROR)
            return step;
        if (m_gameObject != nullptr)
        {
            gcoGameInterface* game = wacGame::s_get();
            if (game == nullptr)
                return PSSG::PE_RESULT_DLL_NOT_LOADED;
            // Comes after the whole loop, so the components are in the list by then, wherever
            // GAMEACTOR stood among them.
            wacGame::gameObjectLoaded(game, m_gameObject);
        }
        return PSSG::skipRestOfElement(parser);
    }();
    m_objectBeingLoaded = false;
    return result;
}

PResult wacEntity::save(PSSG::PParser& parser)
{
    PSSG::PLinkProxy<PSSG::PNode> proxy(&m_rootNode);
    // The order mirrors load: the root node's link attribute, the base object's data, then
    // GAMEACTOR and the components as child elements.
    PResult result = parser.writeLinkAttribute(s_rootNodeIndex, PSSG::PE_ATTRIBUTE_KIND_LINK, &proxy);
    if (result == PSSG::PE_RESULT_NO_ERROR)
        result = PSSG::PObjectSerialization::saveBase(*this, parser);
    if (result == PSSG::PE_RESULT_NO_ERROR && m_gameObject != nullptr)
    {
        gcoGameInterface* game = wacGame::s_get();
        if (game == nullptr)
            return PSSG::PE_RESULT_DLL_NOT_LOADED;
        const char* className = wacGame::getTypeName(game, m_gameObject);
        result = parser.beginElement(&s_gameActorElement);
        if (result == PSSG::PE_RESULT_NO_ERROR)
            result = parser.writeAttribute(s_gameActorTypeIndex, PSSG::PE_ATTRIBUTE_KIND_STRING,
                                           className != nullptr ? className : "");
        if (result == PSSG::PE_RESULT_NO_ERROR)
        {
            // The same exchange call serves loading and saving; the mode given to the wrapper
            // decides the direction.
            wgaGameParser writer(&parser, wgaGameParser::c_writing);
            wacGame::exchangeGameObject(game, m_gameObject, writer);
            result = parser.endElement(&s_gameActorElement);
        }
    }
    // An earlier failure skips this loop, and the first component that fails ends it, so the first
    // error is the one returned.
    for (wacComponent* component = m_firstComponent; component != nullptr && result == PSSG::PE_RESULT_NO_ERROR;
         component = component->m_next)
        result = PSSG::PObjectSerialization::saveElement(*component, parser);
    return result;
}

PResult wacEntity::cloneData(PSSG::PObject* clone, PSSG::PLinkHandler* handler)
{
    PResult result = PSSG::PObject::cloneData(clone, handler);
    if (result != PSSG::PE_RESULT_NO_ERROR)
        return result;
    if (clone == nullptr || !clone->isTypeOf(&s_element))
        return PSSG::PE_RESULT_NULL_POINTER_ARGUMENT;
    auto* copy = static_cast<wacEntity*>(clone);
    // The copy starts unlinked, so setGameObject and addComponent below stay silent, and its own
    // fixup sends the notices.
    copy->m_objectBeingLoaded = false;
    copy->m_fullyLinked = false;
    // These values matter for an entity without a root node; with one, setRootNode reads them
    // again from the copied node.
    copy->m_position = m_position;
    copy->m_orientation = m_orientation;
    copy->m_scale = m_scale;
    if (m_rootNode != nullptr)
    {
        // The root node is cloned along with the entity. The original's entry is then taken out of
        // the copied node's user data, since setRootNode would otherwise find the original there
        // and make it give up its own root node.
        PSSG::PObject* node = handler->cloneObject(m_rootNode, copy->getDatabase(), &result);
        if (node == nullptr)
            return result != PSSG::PE_RESULT_NO_ERROR ? result : PSSG::PE_RESULT_UNKNOWN_ERROR;
        (void)node->removeUserData(this);
        (void)copy->setRootNode(static_cast<PSSG::PNode*>(node), false);
    }
    gcoGameInterface* game = wacGame::s_get();
    if (m_gameObject != nullptr)
    {
        if (game == nullptr)
            return PSSG::PE_RESULT_NO_ERROR;
        void* gameObject = wacGame::cloneGameObject(game, m_gameObject, copy);
        // Takes the address of the local pointer. If the clone came back null, the copy has no
        // game object, and the gameObjectLoaded call at the end is skipped.
        copy->setGameObject(&gameObject);
    }
    else
        copy->m_gameObject = nullptr;
    for (wacComponent* component = m_firstComponent; component != nullptr; component = component->m_next)
    {
        // Transient components stay behind unless m_clonedWithEntity is set. After setSaved(false)
        // all those in the list are transient, so a copy made then gets only the marked ones.
        if (component->isTransient() && !component->m_clonedWithEntity)
            continue;
        PSSG::PObject* cloned = handler->cloneObject(component, copy->getDatabase(), &result);
        if (cloned == nullptr)
            return result != PSSG::PE_RESULT_NO_ERROR ? result : PSSG::PE_RESULT_UNKNOWN_ERROR;
        (void)copy->addComponent(cloned);
    }
    // As in load, the game object is told after the components are in place. game cannot be null
    // here, because the branch above has already returned in that case.
    if (m_gameObject != nullptr && copy->m_gameObject != nullptr)
        wacGame::gameObjectLoaded(game, copy->m_gameObject);
    return PSSG::PE_RESULT_NO_ERROR;
}

void wacEntity::s_addSchemaElements(PSSG::PParser& writer)
{
    writer.addSchemaElement(&s_element);
    writer.addSchemaElement(&s_gameActorElement);
}

// The fields' offsets in the entity: offsetof is only conditionally
// supported for classes with virtual functions, but every compiler the
// engine builds with lays these out statically, which is all it needs.
struct wacEntityReflection
{
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
    static constexpr uint32_t c_rootNode = static_cast<uint32_t>(offsetof(wacEntity, m_rootNode));
    static constexpr uint32_t c_objectBeingLoaded = static_cast<uint32_t>(offsetof(wacEntity, m_objectBeingLoaded));
    static constexpr uint32_t c_fullyLinked = static_cast<uint32_t>(offsetof(wacEntity, m_fullyLinked));
#pragma GCC diagnostic pop
};

namespace
{
// Linked into the chain of class records while the library loads.
const CommonCore::tvReflectedTypeInfoOf<wacEntity> s_entityTypeInfo(wacEntity::c_reflectedTypeId);
const CommonCore::tvReflectedTypeInfoOf<wacComponent> s_componentTypeInfo(wacComponent::c_reflectedTypeId);
const CommonCore::tvReflectedTypeInfoOf<wacGameComponent> s_gameComponentTypeInfo(wacGameComponent::c_reflectedTypeId);
// The factories, like the type infos, are passed to the builder by address, so they are objects of
// the whole program and not locals of the registration.
const wcoSceneGraphFactoryOf<wacEntity> s_entityFactory;
const wcoSceneGraphFactoryOf<wacComponent> s_componentFactory;
const wcoSceneGraphFactoryOf<wacGameComponent> s_gameComponentFactory;
} // namespace

const CommonCore::tvReflectedTypeInfo* wacEntity::reflectedTypeInfo() const { return &s_entityTypeInfo; }
const CommonCore::tvReflectedTypeInfo* wacComponent::reflectedTypeInfo() const { return &s_componentTypeInfo; }
const CommonCore::tvReflectedTypeInfo* wacGameComponent::reflectedTypeInfo() const
{
    return &s_gameComponentTypeInfo;
}

void wacEntity::s_registerReflectedTypes(CommonCore::tvReflectedTypeBuilder& builder)
{
    const CommonCore::tvReflectedTypeDescription boolType{wcoHashBool, "bool"};
    CommonCore::tvReflectedTypeDescription nodeType{PSSG::PNode::c_reflectedTypeId, "PNode"};
    nodeType.m_pointer = true;
    // The base class is described before the derived one: wacGameComponent names wacComponent as
    // its base at the end of this method.
    builder.beginClass(wacComponent::c_reflectedTypeId, "wacComponent", PSSG::PObject::c_reflectedTypeId,
                       &s_componentFactory, &s_componentTypeInfo);
    // The root node is the entity's own link and the flags run-time state:
    // none of them belongs in a prototype (a prefab keeps the root node as
    // an element of its own).
    CommonCore::tvReflectedClassStep& entity =
        builder.beginClass(c_reflectedTypeId, "wacEntity", PSSG::PObject::c_reflectedTypeId, &s_entityFactory,
                           &s_entityTypeInfo);
    const struct
    {
        const char* m_name;
        uint32_t m_offset;
        const CommonCore::tvReflectedTypeDescription& m_type;
    } fields[] = {
        {"rootNode", wacEntityReflection::c_rootNode, nodeType},
        {"objectBeingLoaded", wacEntityReflection::c_objectBeingLoaded, boolType},
        {"fullyLinked", wacEntityReflection::c_fullyLinked, boolType},
    };
    // A field that could not be added is passed over, since getCurrentField would not stand for
    // it; those that were added are marked as not persistent.
    for (const auto& field : fields)
        if (!entity.addField(field.m_name, field.m_offset, field.m_type).currentFieldFailed())
            entity.getCurrentField()->setPersistent(false);
    builder.beginClass(wacGameComponent::c_reflectedTypeId, "wacGameComponent", wacComponent::c_reflectedTypeId,
                       &s_gameComponentFactory, &s_gameComponentTypeInfo);
}

void wacEntity::s_registerElementType()
{
    // The component element is registered along with the entity's own, as load, addComponent and
    // removeComponent test objects against it.
    PSSG::PElement::s_register(s_element);
    PSSG::PElement::s_register(wacComponent::s_element);
    (void)PSSG::PObjectSerialization::registerMembers<wacEntity>(&s_element);
}

} // namespace Tarvel
