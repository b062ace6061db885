// dpaParticleManager.cpp
// The particle manager's clock and settings lookup, the emitters and the
// emitter database's creation and release of them.
#include "engine/display/displayparticle/dpaParticleManager.h"

#include "common/commoncore/tvError.h"
#include "engine/display/displaynodes/effects/dnoRenderSetup.h"
#include "engine/display/displayparticle/dpaEmitter.h"
#include "engine/display/displayparticle/dpaEmitterForeignUserData.h"
#include "engine/display/displayparticle/dpaSettings.h"
#include "engine/display/displayparticle/dpaSystemModifier.h"
#include "engine/world/worldcore/wcoClock.h"
#include "scenegraph/core/PSSGDatabase.h"
#include "scenegraph/core/PSSGElement.h"
#include "scenegraph/core/PSSGLinkResolver.h"
#include "scenegraph/modifiers/PSSGModifier.h"
#include "scenegraph/modifiers/PSSGModifierNetwork.h"
#include "scenegraph/particles/PSSGParticleBehavior.h"
#include "scenegraph/particles/PSSGParticleModifiers.h"
#include "scenegraph/particles/PSSGParticleNetworkInstance.h"
#include "scenegraph/particles/PSSGParticleSystem.h"
#include "scenegraph/shading/PSSGMaterial.h"
#include "scenegraph/shading/PSSGRenderInstance.h"
#include "scenegraph/shading/PSSGRenderNode.h"
#include "scenegraph/shading/PSSGShaderInstance.h"

#include <algorithm>

namespace Tarvel
{
namespace
{
// The element of the owners that get particle emitters, found by name:
// the particle system is a display node, above this module.
constexpr const char* c_particleSystemElement = "PARTICLESYSTEM";
constexpr const char* c_lightningElement = "FxLightning";
// The packet modifier that makes a bolt's geometry, listed by the bolt.
constexpr const char* c_lightningModifier = "FxLightningModifier";
constexpr const char* c_colourParameter = "Color";
constexpr const char* c_renderNodeBaseName = "dpaEmitterNode";
constexpr const char* c_userDataBaseName = "dpaEmitterUserData";
// The database of a level's emitter nodes (reachable by id when the name
// is taken by another level's).
constexpr const char* c_databaseName = "[particle_emitters]";
// Particles per packet of the simulation: the whole system in one packet
// up to this size.
constexpr uint32_t c_packetSize = 256;

dpaSettings* settingsOf(const char* fileName)
{
    PSSG::PDatabase* database = dpaParticleManager::s_findLoadedDatabase(fileName);
    if (database == nullptr)
        return nullptr;
    PSSG::PObject* object = database->link(dpaSettings::c_objectName);
    return object != nullptr && object->isTypeOf(&dpaSettings::s_element) ? static_cast<dpaSettings*>(object) : nullptr;
}

bool isOfElement(const PSSG::PObject* owner, const char* element)
{
    const PSSG::PElement* type = PSSG::PElement::tokeniseElement(element);
    return owner != nullptr && type != nullptr && owner->isTypeOf(type);
}

// Transient user data in database through which code that meets a render
// node finds the emitter's owner, attached to node; null when it cannot be
// made.
PSSG::PObject* attachOwnerData(PSSG::PDatabase* database, PSSG::PRenderNode* node, const char* baseName,
                               PSSG::PObject* const* ownerField)
{
    PSSG::PDatabaseUniqueNameHelper name(database, baseName);
    PSSG::PObject* userData =
        name.getText() != nullptr ? database->createAndAddObject(&dpaEmitterForeignUserData::s_element, name) : nullptr;
    if (userData == nullptr)
        return nullptr;
    userData->setIsTransient(true);
    static_cast<dpaEmitterForeignUserData*>(userData)->setOwnerField(ownerField);
    if (node->addUserData(userData) != PSSG::PE_RESULT_NO_ERROR)
    {
        delete userData;
        return nullptr;
    }
    return userData;
}

// The render node of a lightning emitter in the bolt's own database
// (the caller holds its write lock): transient, so that a level save never
// writes it.
PSSG::PRenderNode* makeLightningRenderNode(PSSG::PDatabase* database)
{
    PSSG::PDatabaseUniqueNameHelper name(database, "LightningRenderNode");
    PSSG::PObject* object =
        name.getText() != nullptr ? database->createAndAddObject(&PSSG::PRenderNode::s_element, name) : nullptr;
    if (object == nullptr)
        return nullptr;
    object->setIsTransient(true);
    return static_cast<PSSG::PRenderNode*>(object);
}

// Gives a lightning render node its drawing: a network instance of the bolt
// modifier with a shader instance of group. False, with an error, when the
// modifier is not listed or a step fails (what was made stays on the node
// for its emitter to take apart).
bool setUpLightningNetwork(PSSG::PRenderNode* node, PSSG::PShaderGroup* group)
{
    PSSG::PModifier* modifier = PSSG::PNamedSemantic<PSSG::PModifier>::find(c_lightningModifier);
    const PSSG::PResult result =
        modifier != nullptr ? setUpNetworkWithGroup(node, modifier, group) : PSSG::PE_RESULT_OBJECT_NOT_FOUND;
    if (result == PSSG::PE_RESULT_NO_ERROR)
        return true;
    TV_ERROR_MSG("Lightning render node '%s': its \"%s\" network could not be set up (result %d); the bolt gets "
                 "no emitter.",
                 node->getName() != nullptr ? node->getName() : "", c_lightningModifier, int(result));
    return false;
}

// The object of that name in the database of that id when it is object,
// else null: never reads object itself.
PSSG::PObject* findAlive(uint32_t databaseId, const CommonCore::tvString& name, const PSSG::PObject* object)
{
    PSSG::PDatabase* database = databaseId != 0 ? PSSG::PLinkResolver::findDatabase(databaseId) : nullptr;
    PSSG::PObject* found = database != nullptr && !name.empty() ? database->link(name.c_str()) : nullptr;
    return found == object ? found : nullptr;
}

// A transient culled emitter node in database with the simulation of
// count particles; null when the node cannot be made. A simulation that
// cannot be built leaves a node without network instances.
PSSG::PRenderNode* makeRenderNode(PSSG::PDatabase* database, PSSG::PParticleSystemTemplate* technique, uint32_t count)
{
    PSSG::PDatabaseUniqueNameHelper name(database, c_renderNodeBaseName);
    if (name.getText() == nullptr)
        return nullptr;
    PSSG::PObject* object = database->createAndAddObject(&PSSG::PParticleEmitterNode::s_element, name);
    if (object == nullptr)
        return nullptr;
    object->setIsTransient(true);
    auto* node = static_cast<PSSG::PParticleEmitterNode*>(object);
    PSSG::PModifier* modifiers[1] = {PSSG::PParticleModifiers::get(0)};
    if (technique != nullptr && modifiers[0] != nullptr &&
        PSSG::PParticleSystem::buildQuadParticleSystem(
            database, technique, modifiers, 1, PSSG::PMODIFIERNETWORK_LARGE_BATCHES, node, count,
            std::min(count, c_packetSize), nullptr) == PSSG::PE_RESULT_NO_ERROR)
        (void)node->getEmitterInterface().createBehaviours(database, technique);
    return node;
}
} // namespace

// ---- dpaParticleManager -------------------------------------------------------------------

void dpaParticleManager::update(const wcoClock& clock) { advanceParticleTime(clock.getGameDelta()); }

void dpaParticleManager::advanceParticleTime(double step)
{
    const double clamped = step > c_maxTimeStep ? c_maxTimeStep : (step > 0.0 ? step : 0.0);
    m_particleTime.store(m_particleTime.load(std::memory_order_relaxed) + clamped, std::memory_order_relaxed);
}

PSSG::PDatabase* dpaParticleManager::s_findLoadedDatabase(const char* fileName)
{
    if (fileName == nullptr || fileName[0] == '\0')
        return nullptr;
    const uint32_t id = PSSG::PLinkResolver::findDatabaseIdByName(fileName);
    PSSG::PDatabase* database = id != 0 ? PSSG::PLinkResolver::findDatabase(id) : nullptr;
    return database != nullptr && database->isLoaded() ? database : nullptr;
}

double dpaParticleManager::s_getParticleTime() { return s_instance != nullptr ? s_instance->getParticleTime() : 0.0; }

dpaSettings* dpaParticleManager::s_findSettings(const char* fileName, const char* requester)
{
    (void)requester;
    if (dpaSettings* settings = settingsOf(fileName))
        return settings;
    return settingsOf(c_errorSettingsFile);
}

PSSG::PParticleSystemTemplate* dpaParticleManager::getParticleTechnique() const
{
    return &dpaSystemModifier::s_getTemplate();
}

// ---- dpaEmitter ----------------------------------------------------------------------------

dpaEmitter::dpaEmitter(Kind kind, PSSG::PObject* owner, dpaEmitter** slot, PSSG::PRenderNode* node, uint32_t capacity)
    : m_kind(kind), m_owner(owner), m_slot(slot), m_node(node), m_capacity(capacity)
{
}

void dpaEmitter::setForeignNode(const PSSG::PObject* userData)
{
    if (m_node == nullptr || m_node->getDatabase() == nullptr)
        return;
    m_nodeDatabaseId = m_node->getDatabase()->getID();
    m_nodeName = m_node->getName() != nullptr ? m_node->getName() : "";
    m_userData = userData;
    m_userDataName = userData != nullptr && userData->getName() != nullptr ? userData->getName() : "";
}

dpaEmitter::~dpaEmitter()
{
    if (m_node == nullptr)
        return;
    if (m_nodeDatabaseId != 0)
    {
        PSSG::PObject* node = findAlive(m_nodeDatabaseId, m_nodeName, m_node);
        PSSG::PObject* data = findAlive(m_nodeDatabaseId, m_userDataName, m_userData);
        if (node != nullptr && data != nullptr)
            (void)node->removeUserData(data);
        delete data;
        // The network, shader instance and render instance made for it go
        // with the node.
        if (node != nullptr)
            releaseNetwork(static_cast<PSSG::PRenderNode*>(node));
        delete node;
        m_node = nullptr;
        return;
    }
    // The user data points into this record: it goes with the node.
    if (PSSG::PObject* userData = m_node->getUserData(&dpaEmitterForeignUserData::s_element))
        static_cast<dpaEmitterForeignUserData*>(userData)->setOwnerField(nullptr);
    delete m_node;
}

PSSG::PParticleModifierNetworkInstance* dpaEmitter::getNetworkInstance() const
{
    PSSG::PParticleModifierNetworkInstance* found = nullptr;
    if (PSSG::PParticleEmitterInterface* emitter = PSSG::getParticleEmitterInterface(m_node))
        emitter->forEachNetworkInstance(
            [&](PSSG::PParticleModifierNetworkInstance* instance)
            {
                found = instance;
                return false;
            });
    return found;
}

PSSG::PParticleModifierBehavior* dpaEmitter::getBehaviour() const
{
    PSSG::PParticleModifierNetworkInstance* instance = getNetworkInstance();
    return instance != nullptr ? instance->getBehaviour() : nullptr;
}

void dpaEmitter::findColourIndices(const PSSG::PMaterial* material)
{
    uint32_t index = 0;
    m_materialColour =
        material != nullptr && material->findParameter(c_colourParameter, &index) == PSSG::PE_RESULT_NO_ERROR
            ? int32_t(index)
            : -1;
    PSSG::PRenderInstance* first = m_node != nullptr ? m_node->getFirstRenderInstance() : nullptr;
    PSSG::PShaderInstance* shader = first != nullptr ? first->getShader() : nullptr;
    m_shaderColour = shader != nullptr ? shader->getParameterIndex(CommonCore::tvTag(c_colourParameter)) : -1;
}

void dpaEmitter::onMessage(uint32_t, void*, void*) {}

// ---- dpaEmitterDatabase -------------------------------------------------------------------

dpaEmitterDatabase::~dpaEmitterDatabase()
{
    destroyPendingEmitters();
    for (uint32_t i = 0; i < m_live.size(); ++i)
    {
        if (dpaEmitter** slot = m_live[i]->getSlot())
            *slot = nullptr;
        delete m_live[i];
    }
    m_live.destroy();
    m_pending.destroy();
    delete m_database;
}

void dpaEmitterDatabase::update(const wcoClock&)
{
    if (m_level != nullptr && s_systemRefresh != nullptr)
        s_systemRefresh(*m_level);
}

uint32_t dpaEmitterDatabase::getEmitterCount()
{
    std::lock_guard<std::mutex> hold(m_lock);
    return m_live.size();
}

dpaEmitter* dpaEmitterDatabase::createEmitter(dpaEmitter** slot, PSSG::PObject* owner,
                                              PSSG::PParticleSystemTemplate* technique, PSSG::PMaterial* material,
                                              uint32_t count)
{
    if (slot == nullptr)
        return nullptr;
    releaseEmitter(slot, c_releaseNormal);
    if (owner != nullptr && owner->getDatabase() != nullptr && isOfElement(owner, c_lightningElement))
        return createLightningEmitter(slot, owner, nullptr, material);
    if (!isOfElement(owner, c_particleSystemElement))
        return nullptr;
    if (technique == nullptr && dpaParticleManager::s_instance != nullptr)
        technique = dpaParticleManager::s_instance->getParticleTechnique();
    if (technique == nullptr)
        technique = &dpaSystemModifier::s_getTemplate();

    std::lock_guard<std::mutex> hold(m_lock);
    if (m_database == nullptr)
        m_database = new PSSG::PDatabase(c_databaseName, nullptr);
    PSSG::PDatabase* database = m_database;
    PSSG::PRenderNode* node = makeRenderNode(database, technique, count);
    auto* emitter = new dpaEmitter(dpaEmitter::c_kindParticles, owner, slot, node, count);
    emitter->setEmitterDatabase(this);
    m_live.push_back(emitter);
    // Code that meets the render node finds the owner through it.
    if (node != nullptr)
        (void)attachOwnerData(database, node, c_userDataBaseName, emitter->getOwnerField());
    emitter->findColourIndices(material);
    *slot = emitter;
    return emitter;
}

dpaEmitter* dpaEmitterDatabase::createEmitter(dpaEmitter** slot, PSSG::PObject* owner, PSSG::PShaderGroup* group,
                                              PSSG::PMaterial* material, uint32_t count)
{
    if (slot == nullptr || owner == nullptr || owner->getDatabase() == nullptr ||
        !isOfElement(owner, c_lightningElement))
        return createEmitter(slot, owner, static_cast<PSSG::PParticleSystemTemplate*>(nullptr), material, count);
    releaseEmitter(slot, c_releaseNormal);
    return createLightningEmitter(slot, owner, group, material);
}

dpaEmitter* dpaEmitterDatabase::createLightningEmitter(dpaEmitter** slot, PSSG::PObject* owner,
                                                       PSSG::PShaderGroup* group, PSSG::PMaterial* material)
{
    std::lock_guard<std::mutex> hold(m_lock);
    PSSG::PDatabase* database = owner->getDatabase();
    PSSG::PRenderNode* node = makeLightningRenderNode(database);
    if (node == nullptr)
        return nullptr;
    auto* emitter = new dpaEmitter(dpaEmitter::c_kindLightning, owner, slot, node, 0);
    // The owner field lives in the emitter: once the emitter goes, the node
    // goes with it, so the user data never reads a freed record.
    PSSG::PObject* userData = attachOwnerData(database, node, "emitterForeignUserData", emitter->getOwnerField());
    emitter->setForeignNode(userData);
    // The bolt's geometry is made each frame by its network from the bolt's
    // block; the shader instance takes the tint.
    if (userData == nullptr || (group != nullptr && !setUpLightningNetwork(node, group)))
    {
        delete emitter;
        return nullptr;
    }
    emitter->setEmitterDatabase(this);
    m_live.push_back(emitter);
    emitter->findColourIndices(material);
    *slot = emitter;
    return emitter;
}

void dpaEmitterDatabase::releaseEmitter(dpaEmitter** slot, int32_t mode)
{
    if (slot == nullptr || *slot == nullptr)
        return;
    dpaEmitter* emitter = *slot;
    *slot = nullptr;
    emitter->detachOwner();
    std::lock_guard<std::mutex> hold(m_lock);
    for (uint32_t i = 0; i < m_live.size(); ++i)
        if (m_live[i] == emitter)
        {
            m_live[i] = m_live[m_live.size() - 1];
            m_live.pop_back();
            break;
        }
    if (mode == c_releaseDeferred)
        m_pending.push_back(emitter);
    else
        delete emitter;
}

void dpaEmitterDatabase::s_releaseEmitter(dpaEmitter** slot, int32_t mode)
{
    dpaEmitter* emitter = slot != nullptr ? *slot : nullptr;
    if (emitter == nullptr)
        return;
    if (dpaEmitterDatabase* database = emitter->getEmitterDatabase())
        database->releaseEmitter(slot, mode);
    else
    {
        *slot = nullptr;
        delete emitter;
    }
}

uint32_t dpaEmitterDatabase::getPendingDeletionCount()
{
    std::lock_guard<std::mutex> hold(m_lock);
    return m_pending.size();
}

void dpaEmitterDatabase::destroyPendingEmitters()
{
    std::lock_guard<std::mutex> hold(m_lock);
    for (uint32_t i = 0; i < m_pending.size(); ++i)
        delete m_pending[i];
    m_pending.clear();
}

} // namespace Tarvel
