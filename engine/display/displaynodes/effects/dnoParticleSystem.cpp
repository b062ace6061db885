// dnoParticleSystem.cpp
// The particle system node: files, copies, creation, emission points, its
// resources and its emitter.
#include "engine/display/displaynodes/effects/dnoParticleSystem.h"

#include "common/utility/urm/urmResourceManager.h"
#include "common/utility/urm/urmStreamingContext.h"
#include "common/utilitythreading/uthTask.h"
#include "common/utilitythreading/uthTaskManager.h"
#include "engine/display/displayparticle/dpaEmitter.h"
#include "engine/display/displayparticle/dpaParticleManager.h"
#include "engine/display/displayparticle/dpaSettings.h"
#include "engine/display/displayrender/visibility/dreRenderObjectCollection.h"
#include "engine/world/worldcore/wcoCommonCoreReflectedTypes.h"
#include "engine/world/worldgame/wgaLevel.h"
#include "engine/world/worldgame/wgaStreaming.h"
#include "scenegraph/core/PSSGDatabase.h"
#include "scenegraph/core/PSSGPropertyDefinition.h"
#include "scenegraph/core/PSSGRenderDataType.h"
#include "scenegraph/io/PSSGParser.h"
#include "scenegraph/nodes/PSSGInteropMatrix.h"
#include "scenegraph/render/PSSGRenderInterface.h"
#include "scenegraph/shading/PSSGMaterial.h"
#include "scenegraph/shading/PSSGRenderNode.h"

#include <cstddef>
#include <cstring>
#include <thread>

namespace Tarvel
{
namespace
{
// ---- Attributes of "PARTICLESYSTEM", in registration order ----
int32_t s_useGameTimeIndex = 0;
int32_t s_settingsIndex = 0;
int32_t s_currentMaxCapacityIndex = 0;
int32_t s_emissionPointCountIndex = 0;
int32_t s_enableEmissionAtStartIndex = 0;
// Each row ties an attribute name to the index variable through which load() and save() address
// it. A new attribute needs a variable, a row here and a line in both methods.
PSSG::PAttributeDefinition s_attributes[] = {
    {"useGameTime", &s_useGameTimeIndex, PSSG::PE_ATTRIBUTE_KIND_INT},
    {"settings", &s_settingsIndex, PSSG::PE_ATTRIBUTE_KIND_STRING},
    {"currentMaxCapacity", &s_currentMaxCapacityIndex, PSSG::PE_ATTRIBUTE_KIND_INT},
    {"emissionPointCount", &s_emissionPointCountIndex, PSSG::PE_ATTRIBUTE_KIND_INT},
    {"enableEmissionAtStart", &s_enableEmissionAtStartIndex, PSSG::PE_ATTRIBUTE_KIND_INT},
};

// Points are read and written as one run of 16 floats starting at the first row's x, so PMatrix4
// must keep its four rows contiguous.
constexpr uint32_t c_matrixFloats = 16;
constexpr const char* c_defaultBaseName = "dnoParticleSystem";
// The element file hooks run before the file's nodes are placed.
constexpr float c_identityTolerance = 0.01f;

const PSSG::PDataTypeInfo* floatType() { return &PSSG::PDataTypeInfo::s_builtIn[PSSG::PDATATYPE_FLOAT]; }

bool isTextAttribute(int32_t index)
{
    const PSSG::PAttributeDefinition* definition = PSSG::PElement::getAttributeByIndex(index);
    return definition != nullptr && definition->isTextKind();
}

// The comparison is exact. A matrix that is an identity but for rounding counts as a different
// one, which decides what normaliseEmissionMatrices() keeps.
bool isIdentity(const PSSG::PMatrix4& m)
{
    const PSSG::PMatrix4 i = PSSG::PMatrix4::identity();
    for (uint32_t r = 0; r < 4; ++r)
        if (m.m_rows[r].x != i.m_rows[r].x || m.m_rows[r].y != i.m_rows[r].y || m.m_rows[r].z != i.m_rows[r].z ||
            m.m_rows[r].w != i.m_rows[r].w)
            return false;
    return true;
}

bool sameMatrix(const PSSG::PMatrix4& a, const CommonCore::Interop::Matrix4& b)
{
    for (uint32_t r = 0; r < 4; ++r)
    {
        const PSSG::PVector4& row = a.m_rows[r];
        if (row.x != b.m[r][0] || row.y != b.m[r][1] || row.z != b.m[r][2] || row.w != b.m[r][3])
            return false;
    }
    return true;
}

wgaLevel* levelOf(const PSSG::PObject* object) { return wgaLevel::s_getLevelFromObject(object); }

// Gives null for an object that belongs to no level; createEmitter() then fails without touching
// the emitter.
dpaEmitterDatabase* emitterDatabaseOf(const PSSG::PObject* object)
{
    wgaLevel* level = levelOf(object);
    return level != nullptr ? level->getEmitterDatabase() : nullptr;
}

uint64_t currentFrame()
{
    return PSSG::PRenderInterface::s_renderInterface != nullptr
               ? PSSG::PRenderInterface::s_renderInterface->getFrameCounter()
               : 0;
}
} // namespace

// ---- The init task --------------------------------------------------------------------------

// Initialises a gameplay-created system on a worker. The system's initTask
// names the task while it waits; whoever clears it first wins.
class dnoParticleSystemInitTask final : public uthTask
{
public:
    static constexpr int32_t c_priority = 5;

    explicit dnoParticleSystemInitTask(dnoParticleSystem* system)
        : uthTask("dnoParticleSystemInitTask"), m_system(system)
    {
        setPriority(c_priority);
        // The task is published before it is submitted, so waitForInitTask() finds it from the
        // moment the creating call returns. The release store pairs with the acquire load there.
        m_system->m_initTask.store(this, std::memory_order_release);
    }
    // A task that never ran lets go of its system.
    ~dnoParticleSystemInitTask() override
    {
        // compare_exchange_strong needs an lvalue for the expected value and overwrites it on
        // failure, hence the copy of this. The exchange leaves the field alone if it no longer
        // names this task.
        dnoParticleSystemInitTask* self = this;
        if (m_system != nullptr)
            (void)m_system->m_initTask.compare_exchange_strong(self, nullptr, std::memory_order_acq_rel);
    }
    void doWork(uthTaskWorker*) override
    {
        // Once the hand-over is cleared the system may go at once: the task
        // does not touch it afterwards, its destructor included.
        dnoParticleSystem* system = m_system;
        // Clearing the member first makes the destructor skip the system, which may already be
        // gone by then.
        m_system = nullptr;
        if (system->m_initTask.load(std::memory_order_acquire) != this)
            return;
        // The settings were looked up by the creating thread, so the worker must not fetch them
        // again and passes false.
        system->initializeResources(false);
        dnoParticleSystemInitTask* self = this;
        (void)system->m_initTask.compare_exchange_strong(self, nullptr, std::memory_order_acq_rel);
    }

private:
    // Not owned. It is null from the start of doWork() on, which tells the destructor that there
    // is nothing to let go of.
    dnoParticleSystem* m_system;
};

// ---- Element ---------------------------------------------------------------------------------

PSSG::PElement dnoParticleSystem::s_element("PARTICLESYSTEM", &PSSG::PObject::s_create<dnoParticleSystem>,
                                            &dnoSceneObject::s_element, s_attributes,
                                            int32_t(sizeof(s_attributes) / sizeof(s_attributes[0])), 0);
// Registered without a create function: emission points are not objects but raw matrices, which
// load() and save() handle inside the system's own element.
PSSG::PElement dnoParticleSystem::s_emissionPointElement("EMISSIONPOINT", nullptr, nullptr, nullptr, 0, 0);

namespace
{
// The emitter database's frame step: every system of the level.
void refreshLevelSystems(wgaLevel& level)
{
    wgaOcclusionManager* occlusion = level.getOcclusionManager();
    PSSG::PNode* transientRoot = level.getTransientRoot();
    PSSG::forEachListed<dnoParticleSystem>(level.getDatabase(), &dnoParticleSystem::s_element,
                                           [&](dnoParticleSystem* system)
                                           { system->refreshZoneRegistration(occlusion, transientRoot); });
}
} // namespace

void dnoParticleSystem::s_registerElementTypes()
{
    dpaEmitterDatabase::s_setSystemRefresh(&refreshLevelSystems);
    PSSG::PElement::s_register(s_element);
    PSSG::PElement::s_register(s_emissionPointElement);
    (void)dpaSettings::s_registerElementType();
    PSSG::PPropertyDefinition::s_link(&s_getPropertyDefinition());
}

// ---- Resources -------------------------------------------------------------------------------

dnoParticleSystemResources::~dnoParticleSystemResources() { notifyRemoved(); }

// Starts from nothing so that a changed name leaves no stale entry behind. Empty names are
// skipped, so the result is zero to two entries, with the settings file ahead of the imported one.
void dnoParticleSystemResources::rebuildEntries()
{
    clearEntries();
    for (const CommonCore::tvFileName* name : {&m_settingsFilename, &m_importedFilename})
        if (name->c_str() != nullptr && name->c_str()[0] != '\0')
            addEntry(urmStreamingContext::acquireEntryInterface(urmResourceManager::s_utilityResourceManager,
                                                                CommonCore::tvFileNameRef(*name)));
}

// A new settings file also drops the imported file that belonged to the previous one. Null counts
// as an empty name and leaves no entries.
void dnoParticleSystemResources::registerSettingsFile(const char* fileName)
{
    m_settingsFilename.set(fileName != nullptr ? fileName : "");
    m_importedFilename.set("");
    rebuildEntries();
}

// Keeps the settings name and replaces an earlier imported file, so at most one import is held at
// a time.
void dnoParticleSystemResources::addImportedFile(const char* fileName)
{
    m_importedFilename.set(fileName != nullptr ? fileName : "");
    rebuildEntries();
}

// Makes up for a name that arrived without registerSettingsFile(), as the reflected field allows.
// It does nothing when entries exist, so fixup() can call it repeatedly.
void dnoParticleSystemResources::reregister()
{
    if (getEntryCount() == 0 && m_settingsFilename.c_str() != nullptr && m_settingsFilename.c_str()[0] != '\0')
        rebuildEntries();
}

void dnoParticleSystemResources::removeFromStreaming()
{
    if (m_owner == nullptr)
        return;
    const wgaStreamingContextList* contexts = wgaStreamingContextList::s_getFromObject(m_owner);
    // Counting down keeps the indices still to be visited valid should a removal shorten the list.
    // For three contexts it visits 2, 1, 0; with none the test fails before i is used.
    for (uint32_t i = contexts != nullptr ? contexts->count() : 0; i-- > 0;)
        if (urmStreamingContext* context = contexts->getContext(i))
            context->removeMember(this);
}

void dnoParticleSystemResources::announce()
{
    if (wgaStreamingManager* streaming = m_owner != nullptr ? wgaStreamingManager::s_getFromObject(m_owner) : nullptr)
        streaming->editorAddToGlobalContext(this);
}

// The resources count as owned by the streaming contexts of their system, so the number is looked
// up afresh on each call and is 0 without a system.
uint32_t dnoParticleSystemResources::getOwnerCount() const
{
    const wgaStreamingContextList* contexts =
        m_owner != nullptr ? wgaStreamingContextList::s_getFromObject(m_owner) : nullptr;
    return contexts != nullptr ? contexts->count() : 0;
}

CommonCore::tvStreamingOwner* dnoParticleSystemResources::getOwner(uint32_t index) const
{
    const wgaStreamingContextList* contexts =
        m_owner != nullptr ? wgaStreamingContextList::s_getFromObject(m_owner) : nullptr;
    return contexts != nullptr ? contexts->getContext(index) : nullptr;
}

CommonCore::tvStreamStepResult dnoParticleSystemResources::loadStep()
{
    // All the work is done in a single step, settings lookup included, so the result is finished
    // at once even if no emitter could be made.
    if (m_owner != nullptr)
        m_owner->initializeResources(true);
    return CommonCore::tvStreamStep_Finished;
}

CommonCore::tvStreamStepResult dnoParticleSystemResources::unloadStep()
{
    if (m_owner != nullptr)
        m_owner->releaseResources();
    return CommonCore::tvStreamStep_Finished;
}

// ---- Construction ----------------------------------------------------------------------------

dnoParticleSystem::dnoParticleSystem(PSSG::PDatabase* database, const char* name)
    : dnoSceneObject(database, name), m_resources(this)
{
    // A new system starts with one emission point at its own origin. The three vectors run in
    // parallel, one element per point, and must be resized together.
    m_emissionPointLocalMatrices.push_back(PSSG::PMatrix4::identity());
    m_emissionPointGlobalMatrices.push_back(PSSG::PMatrix4::identity());
    m_emissionPointVelocities.push_back(PSSG::PVector4{0.0f, 0.0f, 0.0f, 0.0f});
    const float e = c_defaultHalfExtent;
    setBounds(PSSG::PVector4{-e, -e, -e, -e}, PSSG::PVector4{e, e, e, e});
}

dnoParticleSystem::~dnoParticleSystem()
{
    // The order matters. The worker may still be writing to this object, so it is waited for
    // first; the emitter reads the point vectors in place, so it goes before they are destroyed.
    waitForInitTask();
    releaseEmitter(m_precached ? dpaEmitterDatabase::c_releaseImmediate : dpaEmitterDatabase::c_releaseDeferred);
    // Systems made by s_gameplayCreateParticleSystem() are marked precached and were not announced
    // to streaming, so there is no membership to undo for them.
    if (!m_precached)
        m_resources.removeFromStreaming();
    releaseLinks();
    wgaStreamingManager::s_forgetObject(this);
    m_emissionNodes.destroy();
    m_emissionPointLocalMatrices.destroy();
    m_emissionPointGlobalMatrices.destroy();
    m_emissionPointVelocities.destroy();
}

// Blocks until the init task has finished or has been destroyed without running, since both clear
// m_initTask. It returns at once for a system that has no task.
void dnoParticleSystem::waitForInitTask()
{
    while (m_initTask.load(std::memory_order_acquire) != nullptr)
    {
        uthTaskManager* tasks = uthTaskManager::s_get();
        // A worker that merely waited could hold the very thread the queued init task needs. It
        // therefore runs other work for a short while and looks again; other threads just yield.
        if (tasks != nullptr && tasks->isCurrentThreadWorker())
            tasks->workFor(c_initTaskWaitMs, false);
        else
            std::this_thread::yield();
    }
}

// The links are dropped without being released: the system refers to settings and material but
// does not own them.
void dnoParticleSystem::releaseLinks()
{
    m_settings = nullptr;
    m_material = nullptr;
}

void dnoParticleSystem::removeAllUserData()
{
    dnoSceneObject::removeAllUserData();
    releaseLinks();
}

// ---- Creation --------------------------------------------------------------------------------

namespace
{
dnoParticleSystem* createUnderTransientRoot(PSSG::PDatabase& database, const char* name)
{
    // Without a level, a transient root or a database for that root there is nowhere to put the
    // system, and the callers pass the null on.
    wgaLevel* level = wgaLevel::s_getLevelFromDatabase(&database);
    PSSG::PNode* root = level != nullptr ? level->getTransientRoot() : nullptr;
    if (root == nullptr || root->getDatabase() == nullptr)
        return nullptr;
    PSSG::PDatabaseUniqueNameHelper unique(&database, name != nullptr ? name : c_defaultBaseName);
    if (unique.getText() == nullptr)
        return nullptr;
    PSSG::PDatabase* target = root->getDatabase();
    PSSG::PResult result = PSSG::PE_RESULT_NO_ERROR;
    PSSG::PObject* object = target->createObject(&dnoParticleSystem::s_element, unique, &result);
    if (object == nullptr)
        return nullptr;
    // The object joins the database before the scene graph. If either step fails it is deleted
    // here, so a caller gets a fully placed system or null.
    if (target->addObject(object) != PSSG::PE_RESULT_NO_ERROR ||
        root->addChild(static_cast<PSSG::PNode*>(object)) != PSSG::PE_RESULT_NO_ERROR)
    {
        delete object;
        return nullptr;
    }
    // The shared default is a lasting object. The gameplay path sets the flag to true again
    // afterwards.
    object->setIsTransient(false);
    return static_cast<dnoParticleSystem*>(object);
}
} // namespace

dnoParticleSystem* dnoParticleSystem::s_editorCreateParticleSystem(PSSG::PDatabase& database,
                                                                   const CommonCore::tvFileName& settingsFile,
                                                                   const char* name)
{
    dnoParticleSystem* system = createUnderTransientRoot(database, name);
    if (system == nullptr)
        return nullptr;
    if (settingsFile.c_str() != nullptr && settingsFile.c_str()[0] != '\0')
        system->m_resources.registerSettingsFile(settingsFile.c_str());
    else
    {
        // An editor system without a file gets temporary settings so that it has something to
        // edit. savedSettingsName() later writes the default file's name in place of a temporary
        // one.
        const CommonCore::tvFileName temporary = s_createTemporarySettings();
        if (temporary.c_str() != nullptr && temporary.c_str()[0] != '\0')
            system->m_resources.registerSettingsFile(temporary.c_str());
    }
    // The name has to be registered first, since the announcement hands over the resources with
    // their entries. Settings and emitter follow when streaming calls loadStep().
    system->m_resources.announce();
    return system;
}

dnoParticleSystem* dnoParticleSystem::s_gameplayCreateParticleSystem(PSSG::PDatabase& database,
                                                                     const CommonCore::tvFileName& settingsFile,
                                                                     const char* name, bool forceAlwaysVisible,
                                                                     bool asynchronous)
{
    dnoParticleSystem* system = createUnderTransientRoot(database, name);
    if (system == nullptr)
        return nullptr;
    // This has to precede the initialisation, because createEmitter() takes the flag as the
    // full-size choice when the settings leave it open.
    system->setIsTransient(true);
    system->onRuntimeCreation();
    system->m_resources.registerSettingsFile(settingsFile.c_str());
    // The lookup happens on the calling thread, ahead of any task, which is why both branches
    // below pass false to initializeResources().
    system->m_settings = dpaParticleManager::s_findSettings(settingsFile.c_str(), system->getName());
    // Both flags are set before the task is submitted; once it runs, a worker is using the same
    // object.
    system->m_precached = true;
    system->m_forceAlwaysVisible = forceAlwaysVisible;
    // Without a task manager there is no worker to wait for.
    if (asynchronous && uthTaskManager::s_get() != nullptr)
        (new dnoParticleSystemInitTask(system))->submit();
    else
        system->initializeResources(false);
    return system;
}

void dnoParticleSystem::onEditorCreated()
{
    m_resources.announce();
    onEditorCreation();
}

void dnoParticleSystem::s_detachParticleSystems(PSSG::PNode* root)
{
    if (root == nullptr)
        return;
    // The tree is searched breadth first and the hits are collected before anything is removed.
    // Removing a node during the walk would cut the sibling chain being followed.
    CommonCore::tvVector<PSSG::PNode*> queue;
    CommonCore::tvVector<dnoParticleSystem*> found;
    queue.push_back(root);
    // An index is used because push_back may move the storage while the loop runs, and the size is
    // read again each turn to take in the added children.
    for (uint32_t next = 0; next < queue.size(); ++next)
    {
        PSSG::PNode* node = queue[next];
        if (node->isTypeOf(&s_element))
            found.push_back(static_cast<dnoParticleSystem*>(node));
        for (PSSG::PNode* child = node->getFirstChild(); child != nullptr; child = child->getNextSibling())
            queue.push_back(child);
    }
    // Nested systems are detached from each other too, and so is root itself if it is one and has
    // a parent. The nodes are removed, not deleted.
    for (uint32_t i = 0; i < found.size(); ++i)
        if (PSSG::PNode* parent = found[i]->getParent())
            (void)parent->removeChild(found[i]);
    queue.destroy();
    found.destroy();
}

// ---- Files and copies ------------------------------------------------------------------------

PSSG::PResult dnoParticleSystem::load(PSSG::PParser& parser)
{
    (void)parser.getAttribute(s_useGameTimeIndex, &m_useGameTime);
    (void)parser.getAttribute(s_currentMaxCapacityIndex, &m_currentMaxCapacity);
    // The locals start at 0 so that a missing attribute has a defined meaning: no points in the
    // file, which keeps the constructor's identity point, and emission off at the start.
    int32_t pointCount = 0;
    (void)parser.getAttribute(s_emissionPointCountIndex, &pointCount);
    int32_t atStart = 0;
    (void)parser.getAttribute(s_enableEmissionAtStartIndex, &atStart);
    m_enableEmissionAtStart = atStart != 0;
    // The count sizes three vectors and the emitter, which binds 32 points
    // at most: the setters keep that limit, a file may not pass it.
    if (pointCount < 0 || uint32_t(pointCount) > c_maxEmissionPoints)
        return PSSG::PE_RESULT_CORRUPT_DATA_SOURCE;
    // The attribute is read as text after its definition is confirmed to be of a text kind. The
    // name is registered here; the settings themselves are fetched by initializeResources().
    if (isTextAttribute(s_settingsIndex))
        if (const char* settings = PSSG::getTextAttribute(parser, s_settingsIndex))
            m_resources.registerSettingsFile(settings);

    // The attributes are read before the base class call, and the emission points after it, in the
    // same order as save() writes them.
    PSSG::PResult result = PSSG::PNode::load(parser);
    if (result != PSSG::PE_RESULT_NO_ERROR)
        return result;

    if (pointCount != 0)
    {
        m_emissionPointLocalMatrices.resize(uint32_t(pointCount));
        m_emissionPointGlobalMatrices.resize(uint32_t(pointCount));
        m_emissionPointVelocities.resize(uint32_t(pointCount));
        for (int32_t i = 0; i < pointCount; ++i)
        {
            // The file must hold as many point elements as its count promised. Another element in
            // their place ends the load as corrupt data instead of being read as a matrix.
            if (parser.getCurrentElement() != &s_emissionPointElement)
                return PSSG::PE_RESULT_CORRUPT_DATA_SOURCE;
            result =
                parser.readData(floatType(), &m_emissionPointLocalMatrices[uint32_t(i)].m_rows[0].x, c_matrixFloats);
            if (result == PSSG::PE_RESULT_NO_ERROR)
                result = PSSG::leaveElement(parser);
            if (result != PSSG::PE_RESULT_NO_ERROR)
                return result;
        }
    }
    // This sizes and fills the global matrices from the local ones and zeroes the velocities.
    // fixup() repeats it once the node's global matrix has been updated.
    recomputeGlobalMatrices();
    const float e = c_defaultHalfExtent;
    setBounds(PSSG::PVector4{-e, -e, -e, -e}, PSSG::PVector4{e, e, e, e});
    return PSSG::PE_RESULT_NO_ERROR;
}

// Picks the name to write, and does not return null, so save() can test the first character.
// Without settings it is the registered name, for temporary settings the default file, otherwise
// the name of the settings' own database.
const char* dnoParticleSystem::savedSettingsName() const
{
    const char* registered = m_resources.getSettingsFilename().c_str();
    if (registered == nullptr)
        registered = "";
    if (m_settings == nullptr)
        return registered;
    if (m_settings->m_temporary)
        return c_defaultSettingsFile;
    const char* own = getSettingsFileName();
    if (own == nullptr)
        return registered;
    // A system whose file was missing keeps the name it asked for.
    if (std::strcmp(own, registered) != 0 && std::strcmp(own, dpaParticleManager::c_errorSettingsFile) == 0)
        return registered;
    return own;
}

PSSG::PResult dnoParticleSystem::save(PSSG::PParser& parser)
{
    const int32_t pointCount = int32_t(m_emissionPointLocalMatrices.size());
    const int32_t atStart = m_enableEmissionAtStart ? 1 : 0;
    // Every further write is guarded by the result so far, so the first error stops the output and
    // is the one returned.
    PSSG::PResult result = parser.writeAttribute(s_useGameTimeIndex, PSSG::PE_ATTRIBUTE_KIND_INT, &m_useGameTime);
    if (result == PSSG::PE_RESULT_NO_ERROR)
        result = parser.writeAttribute(s_currentMaxCapacityIndex, PSSG::PE_ATTRIBUTE_KIND_INT, &m_currentMaxCapacity);
    if (result == PSSG::PE_RESULT_NO_ERROR)
        result = parser.writeAttribute(s_emissionPointCountIndex, PSSG::PE_ATTRIBUTE_KIND_INT, &pointCount);
    if (result == PSSG::PE_RESULT_NO_ERROR)
        result = parser.writeAttribute(s_enableEmissionAtStartIndex, PSSG::PE_ATTRIBUTE_KIND_INT, &atStart);
    // An empty name is not written at all. load() then finds no settings text and registers
    // nothing.
    const char* settings = savedSettingsName();
    if (result == PSSG::PE_RESULT_NO_ERROR && settings[0] != '\0')
        result = parser.writeAttribute(s_settingsIndex, PSSG::PE_ATTRIBUTE_KIND_STRING, settings);
    if (result != PSSG::PE_RESULT_NO_ERROR)
        return result;
    result = PSSG::PNode::save(parser);
    // The loop writes as many elements as the count attribute announced, and both come from the
    // local matrices. Global matrices are derived and not saved.
    for (uint32_t i = 0; i < m_emissionPointLocalMatrices.size() && result == PSSG::PE_RESULT_NO_ERROR; ++i)
    {
        result = parser.beginElement(&s_emissionPointElement);
        if (result == PSSG::PE_RESULT_NO_ERROR)
            result = parser.writeData(floatType(), &m_emissionPointLocalMatrices[i].m_rows[0].x, c_matrixFloats);
        if (result == PSSG::PE_RESULT_NO_ERROR)
            result = parser.endElement(&s_emissionPointElement);
    }
    return result;
}

PSSG::PResult dnoParticleSystem::cloneData(PSSG::PObject* clone, PSSG::PLinkHandler* handler)
{
    const PSSG::PResult result = dnoSceneObject::cloneData(clone, handler);
    if (result != PSSG::PE_RESULT_NO_ERROR)
        return result;
    auto* copy = static_cast<dnoParticleSystem*>(clone);
    // Any non-zero value is stored as 1, so the copy holds a plain 0 or 1 even if a file supplied
    // something else.
    copy->m_useGameTime = m_useGameTime != 0 ? 1 : 0;
    copy->m_currentMaxCapacity = m_currentMaxCapacity;
    if (m_emissionPointLocalMatrices.size() != 0)
    {
        // The local matrices are copied and the global ones are worked out from the copy's own
        // place in the scene.
        copy->m_emissionPointLocalMatrices = m_emissionPointLocalMatrices;
        copy->recomputeGlobalMatrices();
    }
    // The copy gets the file name and entries of its own, not the source's emitter, which is tied
    // to the source's vectors. An import registered on the source is not carried over.
    copy->m_resources.registerSettingsFile(m_resources.getSettingsFilename().c_str());
    copy->m_boundsUnknown = true;
    return PSSG::PE_RESULT_NO_ERROR;
}

PSSG::PNode* dnoParticleSystem::clone(PSSG::PDatabase* database, PSSG::PResult* result)
{
    return dnoSceneObject::clone(database, result);
}

// Brings the list into the form the rest expects: not empty, with an identity matrix first. The
// cases below depend on how many identities lead the list.
void dnoParticleSystem::normaliseEmissionMatrices()
{
    CommonCore::tvVector<PSSG::PMatrix4>& m = m_emissionPointLocalMatrices;
    for (uint32_t i = 0; i < m.size(); ++i)
    {
        // A sound affine matrix has 1 in this place. Anything outside 0.99 to 1.01, NaN included
        // through the negated test, is replaced by the identity.
        const float last = m[i].m_rows[3].w;
        if (!(last > 1.0f - c_identityTolerance && last < 1.0f + c_identityTolerance))
            m[i] = PSSG::PMatrix4::identity();
    }
    const uint32_t count = m.size();
    uint32_t leading = 0;
    while (leading < count && isIdentity(m[leading]))
        ++leading;
    CommonCore::tvVector<PSSG::PMatrix4> kept;
    if (count == 0)
        m.push_back(PSSG::PMatrix4::identity());
    else if (count == 1 && leading != 1)
        m[0] = PSSG::PMatrix4::identity();
    else if (count > 1 && leading > 1)
    {
        // One identity stays first.
        for (uint32_t i = leading - 1; i < count; ++i)
            kept.push_back(m[i]);
        m = kept;
    }
    else if (count > 1 && leading == 0)
    {
        // Without a leading identity the list starts at the first one found: A, I, B becomes I, B.
        // If there is none, an identity is put in front, so A, B becomes I, A, B.
        uint32_t first = 0;
        while (first < count && !isIdentity(m[first]))
            ++first;
        if (first < count)
            for (uint32_t i = first; i < count; ++i)
                kept.push_back(m[i]);
        else
        {
            kept.push_back(PSSG::PMatrix4::identity());
            for (uint32_t i = 0; i < count; ++i)
                kept.push_back(m[i]);
        }
        m = kept;
    }
    kept.destroy();
}

// Makes the other two vectors match the local matrices in size. The velocities are zeroed because
// a point that has just been placed has no earlier position to measure from.
void dnoParticleSystem::recomputeGlobalMatrices()
{
    const uint32_t count = m_emissionPointLocalMatrices.size();
    m_emissionPointGlobalMatrices.resize(count);
    m_emissionPointVelocities.resize(count);
    for (uint32_t i = 0; i < count; ++i)
    {
        m_emissionPointGlobalMatrices[i] = PSSG::PMatrix4::compose(getGlobalMatrix(), m_emissionPointLocalMatrices[i]);
        m_emissionPointVelocities[i] = PSSG::PVector4{0.0f, 0.0f, 0.0f, 0.0f};
    }
}

PSSG::PResult dnoParticleSystem::fixup()
{
    const PSSG::PResult result = dnoSceneObject::fixup();
    const float e = c_defaultHalfExtent;
    setBounds(PSSG::PVector4{-e, -e, -e, -e}, PSSG::PVector4{e, e, e, e});
    m_resources.reregister();
    // A bound emitter reads the vectors in place: they may move only
    // without one.
    const bool bound = m_emitter != nullptr;
    normaliseEmissionMatrices();
    // The first frame's velocity is the motion since these matrices: they
    // must match the local matrices the rules above kept.
    updateGlobalMatrix();
    recomputeGlobalMatrices();
    // The rules above may have changed the number of points, from which the emitter's capacity is
    // calculated, so an existing emitter is replaced by a new one.
    if (bound)
        (void)recreateEmitter(dpaEmitterDatabase::c_releaseDeferred);
    return result;
}

// ---- Scene object -------------------------------------------------------------------------------

void dnoParticleSystem::pushRenderNodes(dreRenderNodeCollection* list)
{
    // A system without an emitter has nothing to add yet. createEmitter() pushes again once there
    // is a render node, provided the system is still pushed.
    PSSG::PRenderNode* node = m_emitter != nullptr ? m_emitter->getRenderNode() : nullptr;
    if (list != nullptr && node != nullptr)
        list->registerRenderNode(node);
}

void dnoParticleSystem::popRenderNodes(dreRenderNodeCollection* list)
{
    // The node is reached through the emitter, so this must run while the emitter still exists;
    // releaseEmitter() keeps that order.
    PSSG::PRenderNode* node = m_emitter != nullptr ? m_emitter->getRenderNode() : nullptr;
    if (list != nullptr && node != nullptr)
        list->unregisterRenderNode(node);
}

void dnoParticleSystem::setSettingsModified()
{
    if (m_settings != nullptr)
        m_settings->setModified(true, currentFrame());
}

void dnoParticleSystem::forwardToEmitter(uint32_t message, void* first, void* second)
{
    if (m_emitter != nullptr)
        m_emitter->onMessage(message, first, second);
}

void dnoParticleSystem::collectStreamingItems(CommonCore::tvStreamingItemList&, CommonCore::tvStreamingItemList& zone)
{
    // The list receives a pointer to a member, so it is valid no longer than this system. The
    // resources go to the zone's list; the first list is left unchanged.
    zone.m_items.push_back(&m_resources);
}

void dnoParticleSystem::getStreamingBounds(PSSG::PVector4& minimum, PSSG::PVector4& maximum, PSSG::PMatrix4& world)
{
    // The bounds are handed out untransformed next to the matrix, so applying it is left to the
    // caller.
    minimum = getBoundsMin();
    maximum = getBoundsMax();
    world = getGlobalMatrix();
}

// ---- Emission ----------------------------------------------------------------------------------

void dnoParticleSystem::clearEmission()
{
    // The emitter reads the old vectors: it goes before they move.
    releaseEmitter(dpaEmitterDatabase::c_releaseDeferred);
    // All four lists are emptied together because nodes and matrices are alternative sources:
    // createEmitter() multiplies by the matrix count first and looks at the nodes if there are no
    // matrices.
    m_emissionNodes.clear();
    m_emissionPointLocalMatrices.clear();
    m_emissionPointGlobalMatrices.clear();
    m_emissionPointVelocities.clear();
}

bool dnoParticleSystem::setMultipleEmissionNodes(const CommonCore::tvVector<apiObjectHandle>* nodes)
{
    // The limit is checked before anything is cleared, so a refused call leaves the present
    // emission as it was. A null list is accepted and removes all points.
    if (nodes != nullptr && nodes->size() > c_maxEmissionPoints)
        return false;
    clearEmission();
    if (nodes != nullptr)
    {
        m_emissionNodes.reserve(nodes->size());
        for (uint32_t i = 0; i < nodes->size(); ++i)
        {
            m_emissionNodes.push_back((*nodes)[i]);
            // Nodes get a velocity each but no local matrix. The empty matrix list is what makes
            // createEmitter() count the nodes.
            m_emissionPointVelocities.push_back(PSSG::PVector4{0.0f, 0.0f, 0.0f, 0.0f});
        }
    }
    (void)createEmitter();
    // True means that the list was accepted. The emitter may still be missing, for instance while
    // there are no settings, and is then made by initializeResources().
    return true;
}

bool dnoParticleSystem::setMultipleEmissionPoints(const CommonCore::tvVector<CommonCore::Interop::Matrix4>& points)
{
    if (points.size() > c_maxEmissionPoints)
        return false;
    clearEmission();
    // An empty list still gives one point, the identity at the node, where
    // setMultipleEmissionNodes() would leave none.
    const uint32_t count = points.size() > 1 ? points.size() : 1;
    m_emissionPointLocalMatrices.resize(count);
    m_emissionPointGlobalMatrices.resize(count);
    m_emissionPointVelocities.resize(count);
    m_emissionPointLocalMatrices[0] = PSSG::PMatrix4::identity();
    const PSSG::PMatrix4 inverse = inverseGlobalMatrix();
    int32_t atNode = -1;
    for (uint32_t i = 0; i < points.size(); ++i)
    {
        // The points come in world space and are stored relative to the node, so that composing
        // them with its global matrix in recomputeGlobalMatrices() gives the world position back.
        m_emissionPointLocalMatrices[i] = PSSG::PMatrix4::compose(inverse, PSSG::fromInteropMatrix(points[i]));
        if (sameMatrix(getGlobalMatrix(), points[i]))
            atNode = int32_t(i);
    }
    // The point at the node itself is the identity point, first.
    if (atNode > 0)
    {
        // The two points swap places. For P, Q and N, with N at the node, the stored order is
        // identity, Q, P, so an index given to getEmissionLocalMatrix() need not match the
        // caller's order.
        m_emissionPointLocalMatrices[uint32_t(atNode)] = m_emissionPointLocalMatrices[0];
        m_emissionPointLocalMatrices[0] = PSSG::PMatrix4::identity();
    }
    recomputeGlobalMatrices();
    (void)createEmitter();
    return true;
}

// The index must lie within the local matrices. setMultipleEmissionNodes() empties that list, so
// no index is valid right after it.
CommonCore::Interop::Matrix4 dnoParticleSystem::getEmissionLocalMatrix(int32_t index) const
{
    return PSSG::toInteropMatrix(m_emissionPointLocalMatrices[uint32_t(index)]);
}

PSSG::PMatrix4 dnoParticleSystem::inverseGlobalMatrix() const
{
    PSSG::PMatrix4 inverse = PSSG::PMatrix4::affineInverse(getGlobalMatrix());
    // The w column of an affine matrix is 0, 0, 0, 1. Setting it outright keeps rounding in the
    // inverse from spreading into the local matrices composed with it.
    for (uint32_t r = 0; r < 3; ++r)
        inverse.m_rows[r].w = 0.0f;
    inverse.m_rows[3].w = 1.0f;
    return inverse;
}

void dnoParticleSystem::setEmissionEnable(bool on)
{
    m_emissionEnable = on;
    // State 1 is a pending restart. It is requested when emission is switched on after having
    // ended, and switching off withdraws it; other states are left alone.
    if (on && m_emissionEnded)
        m_restartState = 1;
    else if (!on && m_restartState == 1)
        m_restartState = 0;
}

bool dnoParticleSystem::isAlwaysVisible() const
{
    // Either source is enough: the settings apply to the systems that use them, the flag to this
    // one system.
    return (m_settings != nullptr && m_settings->m_alwaysVisible) || m_forceAlwaysVisible;
}

// The settings carry no file name of their own here; the name of the database that holds them
// serves as one. It is null without settings or database.
const char* dnoParticleSystem::getSettingsFileName() const
{
    PSSG::PDatabase* database = m_settings != nullptr ? m_settings->getDatabase() : nullptr;
    return database != nullptr ? database->getName() : nullptr;
}

const void* dnoParticleSystem::getSettingsParameters() const
{
    // The pointer leads into the settings object, so it must not be kept beyond releaseResources()
    // or a change of settings.
    return m_settings != nullptr ? &m_settings->m_behaviour : nullptr;
}

// ---- Resources and emitter -----------------------------------------------------------------------

void dnoParticleSystem::initializeResources(bool fetchSettings)
{
    // Reached from the load step with a settings lookup, and from gameplay creation or its worker
    // without one. A system without a file name is left untouched.
    const char* file = m_resources.getSettingsFilename().c_str();
    if (file == nullptr || file[0] == '\0')
        return;
    if (fetchSettings)
        m_settings = dpaParticleManager::s_findSettings(file, getName());
    PSSG::PMaterial* material = s_getMaterial(file, getName());
    // A material that is not allowed is not stored, so m_material keeps its earlier value and the
    // emitter is created with that.
    if (isMaterialAllowed(material))
        m_material = material;
    (void)createEmitter();
    // Has the effect of setEmissionEnable(false): the emitter exists, but emission waits to be
    // switched on, and a pending restart must not start it.
    if (!m_enableEmissionAtStart)
    {
        m_emissionEnable = false;
        if (m_restartState == 1)
            m_restartState = 0;
    }
}

void dnoParticleSystem::releaseResources()
{
    // The init task sets the same links and the emitter, so it has to be finished before they are
    // taken down. The file name stays, which lets a later loadStep() build everything again.
    waitForInitTask();
    setInstantiated(false);
    releaseEmitter(m_precached ? dpaEmitterDatabase::c_releaseNormal : dpaEmitterDatabase::c_releaseImmediate);
    m_material = nullptr;
    m_settings = nullptr;
}

bool dnoParticleSystem::createEmitter()
{
    if (m_settings == nullptr)
        return false;
    // The settings decide the capacity; a value loaded from a file or copied from another system
    // is replaced here.
    m_currentMaxCapacity = m_settings->m_maxParticleCapacity;
    // The product is formed in 64 bits: 500 particles at 4 points give 2000, while 200000000 at 32
    // points give 6400000000, which 32 bits would wrap. That is refused below, as is a capacity of
    // 0.
    uint64_t capacity = uint64_t(m_currentMaxCapacity > 0 ? m_currentMaxCapacity : 0);
    if (m_emissionPointLocalMatrices.size() != 0)
        capacity *= m_emissionPointLocalMatrices.size();
    else if (m_emissionNodes.size() != 0)
        capacity *= m_emissionNodes.size();
    if (capacity == 0 || capacity > uint64_t(UINT32_MAX))
        return false;
    // A value of 1 in the settings means full size and any other non-zero value means not; 0
    // leaves the choice to whether the system is transient.
    m_fullSize = m_settings->m_fullSize != 0 ? m_settings->m_fullSize == 1 : isTransient();
    dpaEmitterDatabase* emitters = emitterDatabaseOf(this);
    if (emitters == nullptr)
        return false;
    dpaParticleManager* manager = dpaParticleManager::s_instance;
    (void)emitters->createEmitter(&m_emitter, this, manager != nullptr ? manager->getParticleTechnique() : nullptr,
                                  m_material, uint32_t(capacity));
    // The lists hold the render node only while the system is pushed.
    if (m_emitter != nullptr && isPushed())
        pushToAllCollections();
    return m_emitter != nullptr;
}

// The result is that of the creation. If it is false, the old emitter has been released all the
// same.
bool dnoParticleSystem::recreateEmitter(int32_t mode)
{
    releaseEmitter(mode);
    return createEmitter();
}

void dnoParticleSystem::releaseEmitter(int32_t mode)
{
    if (m_emitter == nullptr)
        return;
    // The lists must not keep a render node that goes.
    if (isPushed())
        popFromAllCollections();
    dpaEmitterDatabase::s_releaseEmitter(&m_emitter, mode);
}

// ---- Reflection -----------------------------------------------------------------------------------

// The offsets of the reflected fields: offsetof is only conditionally
// supported for a class with virtual functions, but the record lays every
// member out at a fixed offset.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
struct dnoParticleSystemFields
{
    static void registerFields(CommonCore::tvReflectedTypeBuilder& builder)
    {
        // Static because matricesType keeps its address, which must stay valid after this function
        // has returned.
        static const CommonCore::tvReflectedVectorAccessor<PSSG::PMatrix4> s_matrices({wcoHashPMatrix4, "PMatrix4"});
        // The resources class is described ahead of the system, whose "resources" field refers to
        // it by type id.
        builder
            .beginClass(dnoParticleSystemResources::c_reflectedTypeId, "dnoParticleSystemResources", 0, nullptr,
                        nullptr)
            .addField("m_settingsFilename", uint32_t(offsetof(dnoParticleSystemResources, m_settingsFilename)),
                      CommonCore::tvReflectedTypeDescription{wcoHashFileName, "tvFileName"});

        CommonCore::tvReflectedClassStep& step = builder.beginClass(
            dnoParticleSystem::c_reflectedTypeId, "dnoParticleSystem", dnoSceneObject::c_reflectedTypeId,
            &dnoParticleSystem::s_factory, &dnoParticleSystem::s_typeInfo);
        const CommonCore::tvReflectedTypeDescription stringType{wcoHashString, "tvString"};
        const CommonCore::tvReflectedTypeDescription boolType{wcoHashBool, "bool"};
        const CommonCore::tvReflectedTypeDescription intType{wcoHashInt, "int"};
        const CommonCore::tvReflectedTypeDescription resourcesType{dnoParticleSystemResources::c_reflectedTypeId,
                                                                   "dnoParticleSystemResources"};
        CommonCore::tvReflectedTypeDescription matricesType{wcoHashVector, "tvVector"};
        matricesType.m_accessor = &s_matrices;
        auto field = [&step](const char* name, size_t offset, const CommonCore::tvReflectedTypeDescription& type,
                             bool persistent)
        {
            step.addField(name, uint32_t(offset), type);
            // The flag is changed on the current field, so this is done only if adding it
            // succeeded and there is one.
            if (!persistent && !step.currentFieldFailed() && step.getCurrentField() != nullptr)
                step.getCurrentField()->setPersistent(false);
        };
        field("loadSettingsPath", offsetof(dnoParticleSystem, m_loadSettingsPath), stringType, false);
        field("saveSettingsPath", offsetof(dnoParticleSystem, m_saveSettingsPath), stringType, false);
        field("saveSettingsRetargetPath", offsetof(dnoParticleSystem, m_saveSettingsRetargetPath), stringType, false);
        field("importedSettingsPath", offsetof(dnoParticleSystem, m_importedSettingsPath), stringType, false);
        field("resources", offsetof(dnoParticleSystem, m_resources), resourcesType, true);
        // Local matrices persist while global ones do not, since recomputeGlobalMatrices() derives
        // them from the local ones and the node's position.
        field("emissionPointLocalMatrices", offsetof(dnoParticleSystem, m_emissionPointLocalMatrices), matricesType,
              true);
        field("emissionPointGlobalMatrices", offsetof(dnoParticleSystem, m_emissionPointGlobalMatrices), matricesType,
              false);
        field("useGameTime", offsetof(dnoParticleSystem, m_useGameTime), intType, true);
        field("currentMaxCapacity", offsetof(dnoParticleSystem, m_currentMaxCapacity), intType, true);
        field("forceAlwaysVisible", offsetof(dnoParticleSystem, m_forceAlwaysVisible), boolType, false);
        field("enableEmissionAtStart", offsetof(dnoParticleSystem, m_enableEmissionAtStart), boolType, true);
        field("precached", offsetof(dnoParticleSystem, m_precached), boolType, false);
        // These two are running state, set while the system plays, in contrast to
        // enableEmissionAtStart, which describes how it begins and persists.
        field("emissionEnded", offsetof(dnoParticleSystem, m_emissionEnded), boolType, false);
        field("emissionEnable", offsetof(dnoParticleSystem, m_emissionEnable), boolType, false);
    }
};
#pragma GCC diagnostic pop

void dnoParticleSystem::s_registerReflectedType(CommonCore::tvReflectedTypeBuilder& builder)
{
    dnoParticleSystemFields::registerFields(builder);
}

} // namespace Tarvel
