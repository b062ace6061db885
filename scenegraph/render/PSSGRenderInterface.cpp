// PSSGRenderInterface.cpp
#include "scenegraph/render/PSSGRenderInterface.h"

#include "platform/win32/plSystem.h"
#include "scenegraph/core/PSSGDatabase.h"
#include "scenegraph/core/PSSGElement.h"
#include "scenegraph/core/PSSGLinkResolver.h"
#include "scenegraph/io/PSSGExtraDatabase.h"
#include "scenegraph/os/PSSGError.h"
#include "scenegraph/os/PSSGMemorySystem.h"
#include "scenegraph/os/PSSGOS.h"
#include "scenegraph/render/PSSGTexture.h"
#include "scenegraph/renderdata/PSSGPlatformData.h"
#include "scenegraph/renderdata/PSSGRenderDeviceBound.h"

#include <cmath>
#include <cstring>

namespace PSSG
{
namespace
{
// The deferred-list array grows by this many entries when full.
constexpr uint32_t c_deferredGrowth = 10;

// The boot shader databases and the internal groups each provides, in
// lookup order. The last database is optional: its id is listed even when
// it does not load (0 then).
struct InternalShaderDatabase
{
    // Passed unchanged to Extra::loadDatabase and repeated in the error text when that load fails.
    const char* m_file;
    // First slot this database fills. Slots run from m_firstGroup up to m_firstGroup +
    // m_groupCount - 1 and index both the name table and m_internalGroups, so they must stay below
    // PE_SHADER_INTERNAL_COUNT.
    uint32_t m_firstGroup;
    uint32_t m_groupCount;
};

// The ranges join without gap or overlap: 0 to 4, 5, 6, and 7 to 9 fill all ten slots. A group
// added to the enum needs a matching count here and a name at the same position in
// c_internalGroupNames.
constexpr InternalShaderDatabase c_internalDatabases[] = {
    {"file:.\\boot\\datapc\\shaders\\unl_simpledraw.pgz", PE_SHADER_SIMPLE, 5},
    {"file:.\\boot\\datapc\\shaders\\unl_displaySphericalHarmonics.pgz", PE_SHADER_DISPLAY_SPHERICAL_HARMONICS, 1},
    {"file:.\\boot\\datapc\\shaders\\unl_displayEnvmap.pgz", PE_SHADER_DISPLAY_ENVMAP, 1},
    {"file:.\\boot\\datapc\\shaders\\shader_internal.pgz", PE_SHADER_CLEAR, 3},
};

// Indexed by PInternalShaderGroup, so the order must follow the enum. An entry left out at the end
// would be null, and findShaderGroup answers null for a null name.
constexpr const char* c_internalGroupNames[PE_SHADER_INTERNAL_COUNT] = {
    "simple",
    "simple_vertexcolor",
    "simple2D_texture",
    "simple2D_texture_channel",
    "simple2D_texture_shadow",
    "displaysphericalharmonics",
    "displayEnvmap",
    "clear",
    "copy_2D",
    "debugpass",
};

// Keeps the first object whose name matches exactly, case included; objects without a name are
// passed over. The name pointer is borrowed, so the text must outlive the visitor.
class FindByName : public PDatabaseObjectVisitor
{
public:
    explicit FindByName(const char* name) : m_name(name) {}
    bool visit(PObject* object) override
    {
        const char* name = object->getName();
        if (name != nullptr && std::strcmp(name, m_name) == 0)
        {
            m_found = object;
            // False ends the walk, which keeps a later object of the same name from replacing the
            // first match.
            return false;
        }
        return true;
    }
    const char* m_name;
    PObject* m_found = nullptr;
};
} // namespace

// If the lock cannot be created, m_lock stays null and lock and unlock do nothing, so later code
// needs no check of its own.
PRenderInterface::PRenderInterface()
{
    m_lock = PCriticalSectionSemaphore::create();
    if (m_lock != nullptr)
        m_lock->initialize();
    s_renderInterface = this;
    m_ownerThread = PSSGOS::getCurrentThreadID();
}

PRenderInterface::~PRenderInterface()
{
    unloadInternalShaders();
    // The default textures live in the internal database; only their device
    // side belongs to us, and that went with releaseAllPlatformData.
    if (m_lock != nullptr)
        m_lock->destroy();
    m_lock = nullptr;
    // Frees only the array of pointers; the command lists it points to are not deleted here.
    PFree(m_deferredLists);
    m_deferredLists = nullptr;
    // A newer interface may have replaced the process-wide pointer since this one was constructed,
    // and that one must stay reachable.
    if (s_renderInterface == this)
        s_renderInterface = nullptr;
}

// ---- Virtual slots ---------------------------------------------------------

bool PRenderInterface::init(void*, const PRenderDisplaySettings& settings, const PRenderCreationOptions&)
{
    m_syncInterval = uint32_t(settings.m_syncInterval);
    // Widening to 64 bits comes before the shift from MiB to bytes: 4096 MiB gives 4294967296,
    // which a 32-bit shift would turn into 0.
    m_memoryBudget = uint64_t(uint32_t(settings.m_videoMemoryMiB)) << 20;
    for (int32_t kind = PE_DEFAULT_TEXTURE_2D; kind <= PE_DEFAULT_TEXTURE_ARRAY; ++kind)
    {
        // A kind without a default texture is skipped and does not make init fail.
        if (PTexture* texture = getDefaultTexture(kind))
            prepareDefaultTexture(texture);
    }
    m_defaultTexturesPrepared = true;
    initDefaultSamplers();
    return true;
}

bool PRenderInterface::setMode(uint32_t width, uint32_t height, bool fullScreen)
{
    // Size and mode start as 0, 0 and windowed, so the first call with a real size counts as a
    // change.
    if (width == m_width && height == m_height && fullScreen == m_fullScreen)
        return false;
    m_width = width;
    m_height = height;
    m_fullScreen = fullScreen;
    return true;
}

bool PRenderInterface::endFrame()
{
    // fetch_add answers the old value, so 1 is added to get the number of the frame being started;
    // the first call passes 1. The counter rises even when there is no immediate list and the call
    // then answers false.
    const uint64_t frame = m_frameCounter.fetch_add(1, std::memory_order_acq_rel) + 1;
    if (m_immediateList == nullptr)
        return false;
    startImmediateFrame(frame);
    // A synchronised Present already paces the frames. The time stamp is left alone on this path,
    // so after a switch to interval 0 the first elapsed time spans the whole synchronised period
    // and normally causes no sleep.
    if (m_syncInterval != 0)
        return true;
    const double now = currentTime();
    const double elapsedMs = (now - m_lastFrameTime) * 1000.0;
    if (elapsedMs < c_minimumFrameTime * 1000.0)
    {
        // Rounded up because the sleep takes whole milliseconds: 2.5 ms elapsed leaves 3.5, so 4
        // are slept.
        double wait = std::ceil(c_minimumFrameTime * 1000.0 - elapsedMs);
        if (wait < 1.0)
            wait = 1.0;
        // Reached when the clock reads earlier than the stored time: a negative elapsed time would
        // otherwise ask for more than a whole minimum frame.
        if (wait > 6.0)
            wait = 6.0;
        sleepMilliseconds(uint32_t(wait));
    }
    m_lastFrameTime = now;
    return true;
}

void PRenderInterface::finishFrame()
{
    finishImmediateFrame();
    m_ready = false;
}

// The base has no device, so the creation and copy slots answer null or false, and callers must
// accept that as a normal result.
PDX11CommandBinding* PRenderInterface::createCommandBinding() { return nullptr; }
PPlatformData* PRenderInterface::createRenderTargetData(PRenderTarget*) { return nullptr; }
PPlatformData* PRenderInterface::createIndexSourceData(PRenderIndexSource*) { return nullptr; }
PPlatformData* PRenderInterface::createShaderInstanceData(PShaderInstance*) { return nullptr; }
PPlatformData* PRenderInterface::createRenderInstanceData(PRenderInstance*) { return nullptr; }
PPlatformData* PRenderInterface::createDataBlockData(PDataBlock*) { return nullptr; }
PPlatformData* PRenderInterface::createSamplerData(PSampler*) { return nullptr; }
PPlatformData* PRenderInterface::createTextureData(PTexture*) { return nullptr; }
PPlatformData* PRenderInterface::createShaderGroupData(PShaderGroup*) { return nullptr; }
bool PRenderInterface::copyTexture(PTexture*, PTexture*) { return false; }
bool PRenderInterface::copyRenderTarget(PRenderTarget*, PRenderTarget*) { return false; }
bool PRenderInterface::copyTextureSlice(PTexture*, uint32_t, PTexture*, uint32_t) { return false; }
bool PRenderInterface::readBack(PRenderTarget*, PTexture*) { return false; }
PReadBackRequest* PRenderInterface::createReadBackRequest(PRenderTarget*, PTexture*) { return nullptr; }
PDX11CommandList* PRenderInterface::createDeferredCommandList() { return nullptr; }
PDX11DynamicGeometryBuffer* PRenderInterface::createDynamicGeometry(uint32_t) { return nullptr; }

uint8_t PRenderInterface::getRenderFlags(const PObject*) const { return 0; }
void PRenderInterface::setRenderFlags(PObject*, uint8_t) {}
void PRenderInterface::createPlatformData(PRenderContext*, PObject*, const PBindPhase&) {}
void PRenderInterface::destroyPlatformData(PObject*) {}
void PRenderInterface::releaseAnimationData(PObject*) {}

// Empty hooks let init, endFrame and finishFrame run on the base class without a device.
void PRenderInterface::startImmediateFrame(uint64_t) {}
void PRenderInterface::finishImmediateFrame() {}
void PRenderInterface::prepareDefaultTexture(PTexture*) {}

double PRenderInterface::currentTime() const
{
    // The counter frequency is fixed while the system runs, so it is read once. Converting to
    // double keeps the fraction of a second that an integer division would drop.
    static const double s_frequency = double(Platform::plQueryPerformanceFrequency());
    return double(Platform::plQueryPerformanceCounter()) / s_frequency;
}

void PRenderInterface::sleepMilliseconds(uint32_t milliseconds) { PSSGOS::sleep(milliseconds); }

// ---- Render-context lock ---------------------------------------------------

void PRenderInterface::lock()
{
    if (m_lock != nullptr)
        m_lock->lock();
}

void PRenderInterface::unlock()
{
    if (m_lock != nullptr)
        m_lock->unlock();
}

// Counterpart of unlockAll: passing its result restores the same depth, and 0 takes nothing.
void PRenderInterface::lockTimes(uint32_t count)
{
    for (uint32_t i = 0; i < count; ++i)
        lock();
}

uint32_t PRenderInterface::unlockAll()
{
    // The owner test comes first, so a thread that does not hold the lock never releases another
    // thread's levels.
    if (m_lock == nullptr || m_lock->owner() != PSSGOS::getCurrentThreadID())
        return 0;
    uint32_t count = 0;
    // unlock answers true on the call that gives up the last level. With three levels held it
    // answers false, false, true: count reaches 2 and the result is 3.
    while (!m_lock->unlock())
        ++count;
    return count + 1;
}

uint32_t PRenderInterface::lockDepth() const
{
    // The recursion count belongs to whichever thread owns the lock, so it is reported only to
    // that thread.
    if (m_lock == nullptr || m_lock->owner() != PSSGOS::getCurrentThreadID())
        return 0;
    return uint32_t(m_lock->recursionCount());
}

void PRenderInterface::requestMode()
{
    lock();
    m_modeValue = 2;
    unlock();
}

// ---- Command lists ---------------------------------------------------------

uint32_t PRenderInterface::registerCommandList(PDX11CommandList* list, bool deferred)
{
    if (!deferred)
    {
        // Replaces any earlier immediate list, without taking m_deferredListsLock.
        m_immediateList = list;
        return 0;
    }
    PCriticalSectionSemaphoreLock guard(&m_deferredListsLock);
    const uint32_t count = m_deferredCount.load(std::memory_order_relaxed);
    if (count == m_deferredCapacity)
    {
        const uint32_t capacity = m_deferredCapacity + c_deferredGrowth;
        auto* grown = static_cast<PDX11CommandList**>(PMalloc(sizeof(PDX11CommandList*) * capacity));
        // Nothing has been changed yet at this point, so the lists registered so far keep their
        // array and indices.
        if (grown == nullptr)
            return c_unregistered;
        std::memset(grown, 0, sizeof(PDX11CommandList*) * capacity);
        if (m_deferredLists != nullptr)
            std::memcpy(grown, m_deferredLists, sizeof(PDX11CommandList*) * count);
        PFree(m_deferredLists);
        m_deferredLists = grown;
        m_deferredCapacity = capacity;
    }
    // The slot is filled before the count is raised. With 10 lists in an array of 10, the array
    // grows to 20, the new list goes into slot 10 and the answer is 11.
    m_deferredLists[count] = list;
    m_deferredCount.store(count + 1, std::memory_order_release);
    return count + 1;
}

PDX11CommandList* PRenderInterface::getDeferredCommandList(uint32_t index) const
{
    // Registration can free and replace the array, so even a read of one entry needs the lock.
    PCriticalSectionSemaphoreLock guard(&m_deferredListsLock);
    if (index == 0 || index > m_deferredCount.load(std::memory_order_relaxed))
        return nullptr;
    return m_deferredLists[index - 1];
}

// ---- Suspend and resume ----------------------------------------------------

void PRenderInterface::addObserver(PRenderDeviceSuspendResumeObserver* observer)
{
    // Duplicates are not filtered: an observer added twice is called twice, and since
    // removeObserver drops one entry per call it must also be removed twice.
    if (observer != nullptr)
        m_observers.push_back(observer);
}

void PRenderInterface::removeObserver(PRenderDeviceSuspendResumeObserver* observer)
{
    for (size_t i = 0; i < m_observers.size(); ++i)
    {
        if (m_observers[i] == observer)
        {
            m_observers.remove(uint32_t(i));
            return;
        }
    }
}

void PRenderInterface::suspend()
{
    // Observers run before the device is suspended, so they can still work with it; resume mirrors
    // this by restoring the device first.
    for (size_t i = 0; i < m_observers.size(); ++i)
        m_observers[i]->onSuspend();
    suspendDevice();
}

void PRenderInterface::resume()
{
    resumeDevice();
    for (size_t i = 0; i < m_observers.size(); ++i)
        m_observers[i]->onResume();
    // Set last, so isReady does not turn true here until every observer has been told.
    m_ready = true;
}

// ---- Platform data ---------------------------------------------------------

void PRenderInterface::releaseAllPlatformData()
{
    for (PPlatformDataList& list : m_platformData)
        list.releaseAll();
}

// ---- Internal shaders ------------------------------------------------------

void PRenderInterface::loadInternalShaders()
{
    for (const InternalShaderDatabase& entry : c_internalDatabases)
    {
        uint32_t id = 0;
        // A failed load is reported and the loop goes on, so the remaining databases still get
        // their chance.
        if (Extra::loadDatabase(entry.m_file, &id, false, false) != PE_RESULT_NO_ERROR)
        {
            id = 0;
            PError::setLastError("Internal shader database \"%s\" did not load", entry.m_file);
        }
        else
        {
            // Held while the groups are looked up, since the visitor walks the database's objects.
            PDatabaseReadLock lock(id, true);
            if (PDatabase* database = lock.getDatabase())
            {
                for (uint32_t i = 0; i < entry.m_groupCount; ++i)
                {
                    const uint32_t group = entry.m_firstGroup + i;
                    m_internalGroups[group] = findShaderGroup(database, c_internalGroupNames[group]);
                }
            }
        }
        // A failed load is normally left out of the list; the entry starting at PE_SHADER_CLEAR is
        // the exception and is listed as 0, which unloadInternalShaders skips.
        if (id != 0 || entry.m_firstGroup == PE_SHADER_CLEAR)
            m_internalDatabases.push_back(id);
    }
}

void PRenderInterface::unloadInternalShaders()
{
    for (size_t i = 0; i < m_internalDatabases.size(); ++i)
    {
        if (m_internalDatabases[i] != 0)
            PLinkResolver::unload(m_internalDatabases[i]);
    }
    m_internalDatabases.clear();
    // The groups belong to the databases just unloaded, so the pointers would dangle. With the id
    // list cleared too, a second call, such as the destructor's, does nothing.
    for (PObject*& group : m_internalGroups)
        group = nullptr;
}

PObject* PRenderInterface::findShaderGroup(PDatabase* database, const char* name)
{
    if (database == nullptr || name == nullptr)
        return nullptr;
    const PElement* type = PElement::tokeniseElement("SHADERGROUP");
    if (type == nullptr)
        return nullptr;
    FindByName visitor(name);
    database->forEachObjectOfType(type, visitor);
    return visitor.m_found;
}

PObject* PRenderInterface::getInternalShaderGroup(uint32_t which) const
{
    return which < PE_SHADER_INTERNAL_COUNT ? m_internalGroups[which] : nullptr;
}

// ---- PRenderContextLock ------------------------------------------------------

PRenderContextLock::PRenderContextLock(PRenderInterface* renderInterface, uint32_t owner)
    : m_interface(renderInterface), m_savedOwner(0)
{
    if (m_interface == nullptr)
        return;
    // The owner value is read and replaced only once the lock is held, so another scope cannot
    // change it between the two steps. Scopes nest: with owner 5 outside and 9 inside, the inner
    // one saves 5 and puts it back.
    m_interface->lock();
    m_savedOwner = m_interface->getImmediateOwner();
    m_interface->setImmediateOwner(owner);
}

PRenderContextLock::~PRenderContextLock()
{
    if (m_interface == nullptr)
        return;
    // Restored before unlocking; afterwards another thread could already have installed its own
    // owner, which this would overwrite.
    m_interface->setImmediateOwner(m_savedOwner);
    m_interface->unlock();
}

} // namespace PSSG
