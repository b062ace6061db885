// wacEntity.cpp
#include "engine/world/worldactor/wacEntity.h"

#include "engine/world/worldactor/wacComponent.h"
#include "engine/world/worldgame/wgaGameManagerPC.h"
#include "engine/world/worldgame/wgaStreaming.h"
#include "game/gamecore/gcoGameInterface.h"
#include "scenegraph/core/PSSGLinkProxy.h"
#include "scenegraph/core/PSSGLinkResolver.h"
#include "scenegraph/io/PSSGDatabaseReadWrite.h"
#include "scenegraph/io/PSSGParser.h"

namespace Tarvel
{
using PSSG::PResult;

namespace
{
int32_t s_rootNodeIndex = 0;
int32_t s_typeIndex = 0;
PSSG::PAttributeDefinition s_entityAttributes[] = {
    {"RootNode", &s_rootNodeIndex, PSSG::PE_ATTRIBUTE_KIND_STRING},
    {"Type", &s_typeIndex, PSSG::PE_ATTRIBUTE_KIND_STRING},
};

// Levels hold entity chains of a few dozen nodes; the bound keeps a looping
// parent chain from hanging the search.
constexpr int32_t c_maxAncestors = 4096;

gcoGameInterface* gameInterface()
{
    wgaGameManagerPC* manager = wgaGameManagerPC::s_getInstance();
    return manager != nullptr ? manager->getGameInterface() : nullptr;
}

} // namespace

// ---- Streamable part ---------------------------------------------------------------

void wacEntityStreamable::collectStreamingItems(CommonCore::tvStreamingItemList& global,
                                                CommonCore::tvStreamingItemList& zone)
{
    gcoGameInterface* game = gameInterface();
    if (game != nullptr && m_entity.hasGameObject())
        game->collectEntityStreamingItems(m_entity.getGameObject(), global, zone);
}

void wacEntityStreamable::getStreamingBounds(PSSG::PVector4& minimum, PSSG::PVector4& maximum, PSSG::PMatrix4& world)
{
    if (const PSSG::PNode* root = m_entity.getRootNode())
    {
        minimum = root->getBoundsMin();
        maximum = root->getBoundsMax();
        world = root->getGlobalMatrix();
    }
    gcoGameInterface* game = gameInterface();
    if (game != nullptr && m_entity.hasGameObject())
        game->getEntityStreamingBounds(m_entity.getGameObject(), minimum, maximum, world);
}

bool wacEntityStreamable::hasCustomContexts()
{
    gcoGameInterface* game = gameInterface();
    return game != nullptr && m_entity.hasGameObject() &&
           game->hasEntityCustomStreamingContexts(m_entity.getGameObject());
}

void wacEntityStreamable::collectCustomContexts(CommonCore::tvVector<CommonCore::tvStreamingItemList>& lists)
{
    gcoGameInterface* game = gameInterface();
    if (game != nullptr && m_entity.hasGameObject())
        game->collectEntityCustomStreamingContexts(m_entity.getGameObject(), lists);
}

bool wacEntityStreamable::skipsAutomaticAssignment()
{
    gcoGameInterface* game = gameInterface();
    return game != nullptr && m_entity.hasGameObject() && game->entitySkipsAutomaticStreaming(m_entity.getGameObject());
}

// ---- Entity --------------------------------------------------------------------------

PSSG::PElement wacEntity::s_gameActorElement("GAMEACTOR", nullptr, nullptr, nullptr, 0, 0);
PSSG::PElement wacEntity::s_element("ACTOR", &PSSG::PObject::s_create<wacEntity>, &PSSG::PObject::s_element,
                                    s_entityAttributes, 2, 0);

wacEntity::wacEntity(PSSG::PDatabase* database, const char* name) : PSSG::PObject(database, name) {}

wacEntity::~wacEntity()
{
    wgaStreamingManager::s_forgetObject(this);
    wacEntity::removeAllUserData();
    // The entity owns its components: each hears that it left, then goes.
    while (wacComponent* component = m_firstComponent)
    {
        unlinkComponent(component);
        component->onEntityChanged(this);
        delete component;
    }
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
    return entity != nullptr ? entity->m_gameObjectTypeName.c_str() : nullptr;
}

void wacEntity::removeAllUserData()
{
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
    m_fullyLinked = true;
    for (wacComponent* component = m_firstComponent; component != nullptr; component = component->m_next)
        component->onEntityChanged(nullptr);
    return PSSG::PE_RESULT_NO_ERROR;
}

// ---- Root node and transform -------------------------------------------------------------

bool wacEntity::setRootNode(PSSG::PNode* node, bool keepPlacement)
{
    PSSG::PNode* previous = m_rootNode;
    if (node == previous)
        return true;
    PSSG::PLinkProxy<PSSG::PNode> proxy(&m_rootNode);
    if (previous != nullptr)
    {
        (void)previous->removeUserData(this);
        (void)PSSG::PLinkHandlerLinkResolver::s_singleton.link(this, nullptr, proxy);
    }
    if (node != nullptr)
    {
        if (isTransient())
            node->setIsTransient(true);
        if (PSSG::PObject* other = node->getUserData(&s_element))
            static_cast<wacEntity*>(other)->setRootNode(nullptr);
        (void)node->addUserData(this);
        (void)PSSG::PLinkHandlerLinkResolver::s_singleton.link(this, node, proxy);
        if (keepPlacement)
            node->setLocalMatrix(m_transform);
        else
            m_transform = node->getLocalMatrix();
        node->updateGlobalMatrix();
    }
    for (wacComponent* component = m_firstComponent; component != nullptr; component = component->m_next)
        component->onRootNodeChanged(previous);
    return true;
}

wacEntity* wacEntity::s_getAssociatedEntity(const PSSG::PNode* node)
{
    for (int32_t step = 0; node != nullptr && step < c_maxAncestors; ++step, node = node->getParent())
        if (PSSG::PObject* entity = node->getUserData(&s_element))
            return static_cast<wacEntity*>(entity);
    return nullptr;
}

const PSSG::PMatrix4& wacEntity::getWorldMatrix()
{
    if (m_rootNode == nullptr)
        return m_transform;
    m_rootNode->updateGlobalMatrix();
    return m_rootNode->getGlobalMatrix();
}

PSSG::PVector4 wacEntity::getWorldPosition()
{
    const PSSG::PVector4& row = getWorldMatrix().m_rows[3];
    return PSSG::PVector4{row.x, row.y, row.z, 0.0f};
}

void wacEntity::setLocalMatrix(const PSSG::PMatrix4& matrix)
{
    m_transform = matrix;
    if (m_rootNode != nullptr)
        m_rootNode->setLocalMatrix(matrix);
    updateTransform();
}

void wacEntity::setPosition(float x, float y, float z)
{
    PSSG::PMatrix4 matrix = m_rootNode != nullptr ? m_rootNode->getLocalMatrix() : m_transform;
    matrix.m_rows[3] = PSSG::PVector4{x, y, z, 1.0f};
    setLocalMatrix(matrix);
}

void wacEntity::updateTransform()
{
    if (m_rootNode == nullptr)
        return;
    m_rootNode->updateGlobalMatrix();
    notifyListeners();
}

void wacEntity::notifyListeners()
{
    const PSSG::PVector4& row = m_rootNode->getGlobalMatrix().m_rows[3];
    const PSSG::PVector4 position{row.x, row.y, row.z, 0.0f};
    for (wacPositionListener* listener = m_listeners; listener != nullptr;)
    {
        // A listener may leave the list while it is told.
        wacPositionListener* next = listener->m_nextListener;
        listener->onPositionChanged(position);
        listener = next;
    }
}

void wacEntity::addPositionListener(wacPositionListener* listener)
{
    if (listener == nullptr)
        return;
    removePositionListener(listener);
    listener->m_nextListener = m_listeners;
    m_listeners = listener;
}

void wacEntity::removePositionListener(wacPositionListener* listener)
{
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
    wacComponent** link = &m_firstComponent;
    while (*link != nullptr)
        link = &(*link)->m_next;
    *link = component;
    component->m_next = nullptr;
    component->setOwnerObject(this);
}

void wacEntity::unlinkComponent(wacComponent* component)
{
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
    if (object == nullptr || !object->isTypeOf(&wacComponent::s_element) || object->getDatabase() != getDatabase())
        return false;
    wacComponent* component = static_cast<wacComponent*>(object);
    if (wacEntity* other = component->getEntity())
        other->removeComponent(component);
    appendComponent(component);
    if (m_fullyLinked)
        component->onEntityChanged(nullptr);
    return true;
}

bool wacEntity::removeComponent(PSSG::PObject* object)
{
    if (object == nullptr || !object->isTypeOf(&wacComponent::s_element))
        return false;
    wacComponent* component = static_cast<wacComponent*>(object);
    if (component->getEntity() != this)
        return false;
    unlinkComponent(component);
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

wacComponent* wacEntity::getNextComponent(const wacComponent* component) const
{
    return component != nullptr && component->getEntity() == this ? component->m_next : nullptr;
}

uint32_t wacEntity::getComponentCount() const
{
    uint32_t count = 0;
    for (const wacComponent* component = m_firstComponent; component != nullptr; component = component->m_next)
        ++count;
    return count;
}

// ---- Files ---------------------------------------------------------------------------------

PResult wacEntity::load(PSSG::PParser& parser)
{
    m_fullyLinked = false;
    const char* rootText = PSSG::getTextAttribute(parser, s_rootNodeIndex);
    if (rootText == nullptr)
        return PSSG::PE_RESULT_CORRUPT_DATA_SOURCE;
    PSSG::PLinkProxy<PSSG::PNode> proxy(&m_rootNode);
    PResult result = parser.requestLink(this, rootText, proxy);
    if (result == PSSG::PE_RESULT_NO_ERROR)
        result = PSSG::PObjectSerialization::loadBase(*this, parser);
    while (result == PSSG::PE_RESULT_NO_ERROR)
    {
        const PSSG::PElement* child = parser.getCurrentElement();
        if (child == nullptr || child == &PSSG::PElement::s_endOfElement || !child->isTypeOf(&wacComponent::s_element))
            break;
        PSSG::PObject* object = nullptr;
        result = PSSG::PDatabaseReadWrite::loadObject(getDatabase(), parser, &object);
        if (result != PSSG::PE_RESULT_NO_ERROR)
            return result;
        if (object != nullptr && object->isTypeOf(&wacComponent::s_element))
            appendComponent(static_cast<wacComponent*>(object));
        // From the component's end tag onto what follows it.
        if (!parser.nextElement(true))
            return PSSG::readFailure(parser);
    }
    return result != PSSG::PE_RESULT_NO_ERROR ? result : PSSG::skipRestOfElement(parser);
}

PResult wacEntity::save(PSSG::PParser& parser)
{
    PSSG::PLinkProxy<PSSG::PNode> proxy(&m_rootNode);
    PResult result = parser.writeLinkAttribute(s_rootNodeIndex, PSSG::PE_ATTRIBUTE_KIND_LINK, &proxy);
    if (result == PSSG::PE_RESULT_NO_ERROR)
        result = PSSG::PObjectSerialization::saveBase(*this, parser);
    for (wacComponent* component = m_firstComponent; component != nullptr && result == PSSG::PE_RESULT_NO_ERROR;
         component = component->m_next)
        result = PSSG::PObjectSerialization::saveElement(*component, parser);
    return result;
}

void wacEntity::s_registerElementType()
{
    PSSG::PElement::s_register(s_element);
    PSSG::PElement::s_register(wacComponent::s_element);
    (void)PSSG::PObjectSerialization::registerMembers<wacEntity>(&s_element);
}

} // namespace Tarvel
