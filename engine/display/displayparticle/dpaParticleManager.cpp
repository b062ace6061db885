// dpaParticleManager.cpp
// The emitters of a level's emitter database and their creation and
// release.
#include "engine/display/displayparticle/dpaParticleManager.h"
#include "engine/display/displaynodes/dnoFxLightning.h"
#include "engine/display/displayparticle/dpaEmitter.h"
#include "engine/display/displayparticle/dpaEmitterForeignUserData.h"
#include "scenegraph/core/PSSGDatabase.h"
#include "scenegraph/core/PSSGLinkResolver.h"
#include "scenegraph/shading/PSSGMaterial.h"
#include "scenegraph/shading/PSSGRenderInstance.h"
#include "scenegraph/shading/PSSGRenderNode.h"
#include "scenegraph/shading/PSSGShaderInstance.h"

namespace Tarvel
{
namespace
{
constexpr const char* c_colourParameter = "Color";

// The emitter record keeps its owner where the node's user data reads it.
class dpaLightningEmitter final : public dpaEmitter
{
public:
    using dpaEmitter::dpaEmitter;
};

int32_t materialColourIndex(const PSSG::PMaterial* material)
{
    uint32_t index = 0;
    return material != nullptr && material->findParameter(c_colourParameter, &index) == PSSG::PE_RESULT_NO_ERROR
               ? int32_t(index)
               : -1;
}

int32_t instanceColourIndex(const PSSG::PRenderNode* node)
{
    const PSSG::PRenderInstance* instance = node != nullptr ? node->getFirstRenderInstance() : nullptr;
    const PSSG::PShaderInstance* shader = instance != nullptr ? instance->getShader() : nullptr;
    return shader != nullptr ? shader->getParameterIndex(CommonCore::tvTag(c_colourParameter)) : -1;
}

// The render node of a new lightning emitter in the owner's database:
// transient, so that a level save never writes it.
PSSG::PRenderNode* createLightningRenderNode(PSSG::PDatabase* database)
{
    PSSG::PDatabaseUniqueNameHelper name(database, "LightningRenderNode");
    PSSG::PObject* object = name.getText() != nullptr
                                ? database->createAndAddObject(&PSSG::PRenderNode::s_element, name.getText())
                                : nullptr;
    if (object == nullptr)
        return nullptr;
    object->setIsTransient(true);
    return static_cast<PSSG::PRenderNode*>(object);
}

// The user data through which the node finds the emitter's owner, attached
// to node; null when it cannot be made.
PSSG::PObject* attachOwnerData(PSSG::PRenderNode* node, PSSG::PObject* const* ownerField)
{
    PSSG::PDatabase* database = node->getDatabase();
    PSSG::PDatabaseUniqueNameHelper name(database, "emitterForeignUserData");
    PSSG::PObject* object = name.getText() != nullptr
                                ? database->createAndAddObject(&dpaEmitterForeignUserData::s_element, name.getText())
                                : nullptr;
    if (object == nullptr)
        return nullptr;
    object->setIsTransient(true);
    auto* data = static_cast<dpaEmitterForeignUserData*>(object);
    data->setOwnerField(ownerField);
    if (node->addUserData(data) != PSSG::PE_RESULT_NO_ERROR)
    {
        delete data;
        return nullptr;
    }
    return data;
}
} // namespace

dpaEmitter::dpaEmitter(PSSG::PObject* owner, PSSG::PRenderNode* renderNode, int32_t materialColour,
                       int32_t instanceColour)
    : m_owner(owner), m_renderNode(renderNode), m_materialColour(materialColour), m_instanceColour(instanceColour)
{
    if (renderNode != nullptr && renderNode->getDatabase() != nullptr)
    {
        m_databaseId = renderNode->getDatabase()->getID();
        m_renderNodeName = renderNode->getName() != nullptr ? renderNode->getName() : "";
    }
}

void dpaEmitter::setUserData(const PSSG::PObject* data)
{
    m_userData = data;
    m_userDataName = data != nullptr && data->getName() != nullptr ? data->getName() : "";
}

PSSG::PObject* dpaEmitter::s_findAlive(uint32_t databaseId, const CommonCore::tvString& name,
                                       const PSSG::PObject* object)
{
    PSSG::PDatabase* database = databaseId != 0 ? PSSG::PLinkResolver::findDatabase(databaseId) : nullptr;
    PSSG::PObject* found = database != nullptr && !name.empty() ? database->link(name.c_str()) : nullptr;
    return found == object ? found : nullptr;
}

dpaEmitter::~dpaEmitter()
{
    PSSG::PObject* node = s_findAlive(m_databaseId, m_renderNodeName, m_renderNode);
    PSSG::PObject* data = s_findAlive(m_databaseId, m_userDataName, m_userData);
    if (node != nullptr && data != nullptr)
        (void)node->removeUserData(data);
    delete data;
    delete node;
    m_renderNode = nullptr;
}

dpaEmitterDatabase::~dpaEmitterDatabase()
{
    destroyPendingEmitters();
    m_pending.destroy();
}

dpaEmitter* dpaEmitterDatabase::createEmitter(dpaEmitter** slot, PSSG::PObject* owner, PSSG::PParticleSystemTemplate*,
                                              PSSG::PMaterial* material, uint32_t)
{
    if (slot == nullptr)
        return nullptr;
    releaseEmitter(slot, c_releaseNormal);
    if (owner == nullptr || owner->getDatabase() == nullptr || !owner->isTypeOf(&dnoFxLightning::s_element))
        return nullptr;
    std::lock_guard<std::mutex> guard(m_lock);
    PSSG::PRenderNode* node = createLightningRenderNode(owner->getDatabase());
    if (node == nullptr)
        return nullptr;
    auto* emitter = new dpaLightningEmitter(owner, node, materialColourIndex(material), instanceColourIndex(node));
    // The owner field lives in the emitter: once the emitter goes, the node
    // goes with it, so the user data never reads a freed record.
    PSSG::PObject* data = attachOwnerData(node, emitter->getOwnerField());
    if (data == nullptr)
    {
        delete emitter;
        return nullptr;
    }
    emitter->setUserData(data);
    *slot = emitter;
    return emitter;
}

void dpaEmitterDatabase::releaseEmitter(dpaEmitter** slot, int32_t mode)
{
    dpaEmitter* emitter = slot != nullptr ? *slot : nullptr;
    if (emitter == nullptr)
        return;
    *slot = nullptr;
    std::lock_guard<std::mutex> guard(m_lock);
    if (mode == c_releaseDeferred)
    {
        emitter->detachOwner();
        m_pending.push_back(emitter);
    }
    else
        delete emitter;
}

uint32_t dpaEmitterDatabase::getPendingDeletionCount() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_pending.size();
}

void dpaEmitterDatabase::destroyPendingEmitters()
{
    std::lock_guard<std::mutex> guard(m_lock);
    for (uint32_t i = 0; i < m_pending.size(); ++i)
        delete m_pending[i];
    m_pending.clear();
}

} // namespace Tarvel
