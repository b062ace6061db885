// PSSGRenderInterface.h
// The platform-independent half of the render device: one per process,
// reached through s_renderInterface (set by the constructor). It owns the
// recursive render-context lock that serialises every use of the immediate
// context, the registry of command lists, the eight lists of platform data
// the device made, the suspend/resume observers, the internal shader groups
// of the boot shader databases and the frame pacing of unsynchronised
// presentation. The Direct3D 11 device (PDX11RenderDevice) derives from it.
#pragma once

#include "common/commoncore/tvExport.h"
#include "common/commoncore/tvVector.h"
#include "scenegraph/os/PSSGOS.h"
#include "scenegraph/os/PSSGResult.h"
#include "scenegraph/render/PSSGSampler.h"
#include "scenegraph/renderdata/PSSGPlatformData.h"
#include "scenegraph/renderdata/PSSGRefCountedObject.h"

#include <atomic>
#include <cstdint>

namespace PSSG
{
class PCriticalSectionSemaphore;
class PDatabase;
class PDataBlock;
class PDX11CommandBinding;
class PDX11CommandList;
class PDX11DynamicGeometryBuffer;
class PObject;
class PReadBackRequest;
class PRenderContext;
class PRenderIndexSource;
class PRenderInstance;
class PRenderTarget;
class PSampler;
class PShaderGroup;
class PShaderInstance;
class PTexture;
class PCommandList;

// The window's display settings as the device reads them at creation. The
// window fills them from the graphics configuration.
struct PRenderDisplaySettings
{
    uint32_t m_width = 0;
    uint32_t m_height = 0;
    int32_t m_syncInterval = 0;   // given to Present; 0 paces frames to 6 ms
    int32_t m_videoMemoryMiB = 0; // the render interface's memory budget
    int32_t m_adapterIndex = 0;   // 1-based index into the detected adapters; 0 = default
    int32_t m_windowMode = 0;     // 2 = exclusive full screen
};

// Creation options of the device: the first value is the context parameter
// handed to every command list; the rest come from the graphics
// configuration and are kept for the render interface.
struct PRenderCreationOptions
{
    int32_t m_contextParameter = 0;
    int32_t m_values[7] = {};
};

// Told when the device is suspended (window minimised) and resumed.
class TV_EXPORT PRenderDeviceSuspendResumeObserver
{
public:
    virtual ~PRenderDeviceSuspendResumeObserver() = default;
    virtual void onSuspend() = 0;
    virtual void onResume() = 0;
};

// The internal shader groups, in the order they are looked up.
enum PInternalShaderGroup : uint32_t
{
    PE_SHADER_SIMPLE = 0,
    PE_SHADER_SIMPLE_VERTEXCOLOR,
    PE_SHADER_SIMPLE2D_TEXTURE,
    PE_SHADER_SIMPLE2D_TEXTURE_CHANNEL,
    PE_SHADER_SIMPLE2D_TEXTURE_SHADOW,
    PE_SHADER_DISPLAY_SPHERICAL_HARMONICS,
    PE_SHADER_DISPLAY_ENVMAP,
    PE_SHADER_CLEAR,
    PE_SHADER_COPY_2D,
    PE_SHADER_DEBUGPASS,
    PE_SHADER_INTERNAL_COUNT,
};

class TV_EXPORT PRenderInterface
{
public:
    // No device call: empty lists, the lock created, the process-wide
    // pointer set to this object and the calling thread recorded as owner.
    PRenderInterface();
    PRenderInterface(const PRenderInterface&) = delete;
    PRenderInterface& operator=(const PRenderInterface&) = delete;
    // Unloads the internal shader databases, closes the lock and clears the
    // process-wide pointer when it is this object.
    virtual ~PRenderInterface();

    // ---- Virtual slots, in order -----------------------------------------
    // Stores the sync interval and the memory budget, prepares the default
    // textures on the immediate list and makes the default samplers. True.
    virtual bool init(void* window, const PRenderDisplaySettings& settings, const PRenderCreationOptions& options);
    // Stores the mode; the device reshapes its buffers. False when nothing
    // changed.
    virtual bool setMode(uint32_t width, uint32_t height, bool fullScreen);
    // Raises the frame counter and starts the immediate list's next frame;
    // with sync interval 0 keeps frames at least 6 ms apart by sleeping.
    // False without an immediate list.
    virtual bool endFrame();
    // Finishes the immediate list's frame and clears the ready flag.
    virtual void finishFrame();
    // 5: a new free command binding named "cmdBinding"; null in the base.
    virtual PDX11CommandBinding* createCommandBinding();
    // 6 to 13: the platform data of one device-bound object, linked into
    // its kind's list; null in the base or when the device cannot make it.
    virtual PPlatformData* createRenderTargetData(PRenderTarget* target);
    virtual PPlatformData* createIndexSourceData(PRenderIndexSource* source);
    virtual PPlatformData* createShaderInstanceData(PShaderInstance* instance);
    virtual PPlatformData* createRenderInstanceData(PRenderInstance* instance);
    virtual PPlatformData* createDataBlockData(PDataBlock* block);
    virtual PPlatformData* createSamplerData(PSampler* sampler);
    virtual PPlatformData* createTextureData(PTexture* texture);
    virtual PPlatformData* createShaderGroupData(PShaderGroup* group);
    // 14 to 18: copies and read-backs between device resources; false or
    // null when either side has no device resource.
    virtual bool copyTexture(PTexture* destination, PTexture* source);
    virtual bool copyRenderTarget(PRenderTarget* destination, PRenderTarget* source);
    virtual bool copyTextureSlice(PTexture* destination, uint32_t destinationSlice, PTexture* source,
                                  uint32_t sourceSlice);
    virtual bool readBack(PRenderTarget* target, PTexture* texture);
    virtual PReadBackRequest* createReadBackRequest(PRenderTarget* target, PTexture* texture);
    // 19: a new deferred command list, registered and owned by this object;
    // null when the device cannot make one.
    virtual PDX11CommandList* createDeferredCommandList();
    // 20: a transient geometry buffer of size bytes; null in the base.
    virtual PDX11DynamicGeometryBuffer* createDynamicGeometry(uint32_t size);
    // 25: whether the device keeps a debug layer (never here).
    virtual bool hasDebugLayer() const { return false; }
    // 26: whether the back buffer is a high-dynamic-range surface.
    virtual bool isHdrOutput() const { return false; }
    // 27: nothing.
    virtual void onIdle() {}

    // ---- Binding of whole databases (resource manager) --------------------
    // The object's render flags byte: 0x02 has platform data, 0x04 editor
    // flag. 0 in the base, so binding touches nothing.
    virtual uint8_t getRenderFlags(const PObject* object) const;
    virtual void setRenderFlags(PObject* object, uint8_t flags);
    // Creates or refreshes the object's platform data for one bind step.
    virtual void createPlatformData(PRenderContext* context, PObject* object, const PBindPhase& phase);
    // Drops the object's platform data (dirty flags 3, change counter + 1).
    virtual void destroyPlatformData(PObject* object);
    // Releases the bound data of an animation object, when it holds any.
    virtual void releaseAnimationData(PObject* object);

    // ---- Render-context lock ---------------------------------------------
    // Recursive: one thread may take it any number of times.
    void lock();
    void unlock();
    void lockTimes(uint32_t count);
    // Releases every level the calling thread holds and answers how many
    // there were (0 when it held none), so a caller can give the lock up
    // around a long wait and take it back with lockTimes.
    uint32_t unlockAll();
    // Levels the calling thread holds (0 for a thread that does not own it).
    uint32_t lockDepth() const;

    // ---- Command lists ----------------------------------------------------
    // A deferred list is appended (index = its position + 1, the array
    // growing by 10 entries); any other becomes the immediate list (index
    // 0). Answers the index, or c_unregistered when the array cannot grow.
    uint32_t registerCommandList(PDX11CommandList* list, bool deferred);
    static constexpr uint32_t c_unregistered = 0xFFFFFFFFu;
    PDX11CommandList* getImmediateCommandList() const { return m_immediateList; }
    uint32_t getDeferredCommandListCount() const { return m_deferredCount.load(std::memory_order_acquire); }
    // The deferred list of index (1-based, as registered); null out of range.
    PDX11CommandList* getDeferredCommandList(uint32_t index) const;
    // The thread that holds the immediate list while a PRenderContextLock
    // is alive (the value the lock installed), else the previous value.
    uint32_t getImmediateOwner() const { return m_immediateOwner; }
    void setImmediateOwner(uint32_t owner) { m_immediateOwner = owner; }

    // ---- Suspend and resume -----------------------------------------------
    // Observers are not owned; each is told in the order added.
    void addObserver(PRenderDeviceSuspendResumeObserver* observer);
    void removeObserver(PRenderDeviceSuspendResumeObserver* observer);
    // Observers' onSuspend, then the device's own suspension.
    void suspend();
    // The device's own resumption, then observers' onResume; sets ready.
    void resume();

    // ---- Platform data ----------------------------------------------------
    // The list of kind (PPlatformDataListIndex); kind must be below
    // PPLATFORMDATA_LIST_COUNT.
    PPlatformDataList& getPlatformDataList(uint32_t kind) { return m_platformData[kind]; }
    // Drops every platform data this interface made; their objects are left
    // with dirty flags 3 and a new change count, so the next use recreates
    // everything.
    void releaseAllPlatformData();

    // ---- Internal shaders -------------------------------------------------
    // Loads the four boot shader databases and looks the internal groups up;
    // a database that does not load leaves its groups null.
    void loadInternalShaders();
    void unloadInternalShaders();
    // The first "SHADERGROUP" of database named exactly name, or null.
    static PObject* findShaderGroup(PDatabase* database, const char* name);
    PObject* getInternalShaderGroup(uint32_t which) const;
    const CommonCore::tvVector<uint32_t>& getInternalDatabases() const { return m_internalDatabases; }

    // ---- Default samplers -------------------------------------------------
    // The renderer's fixed sampler set; the device makes it during init and
    // destroys it with itself.
    PDefaultSamplers& getDefaultSamplers() { return m_defaultSamplers; }

    // ---- State ------------------------------------------------------------
    uint32_t getWidth() const { return m_width; }
    uint32_t getHeight() const { return m_height; }
    bool isFullScreen() const { return m_fullScreen; }
    uint32_t getSyncInterval() const { return m_syncInterval; }
    // The vertical blanks Present waits from the next frame (the graphics
    // options' vsync, 0 to 4).
    void setSyncInterval(uint32_t interval) { m_syncInterval = interval; }
    uint64_t getMemoryBudget() const { return m_memoryBudget; }
    // Frames ended so far. Binding work on the task manager's workers reads
    // it to tell a new frame from the one their command lists started in.
    uint64_t getFrameCounter() const { return m_frameCounter.load(std::memory_order_acquire); }
    bool isReady() const { return m_ready; }
    void setReady(bool ready) { m_ready = ready; }
    int32_t getModeValue() const { return m_modeValue; }
    // Sets the mode value to 2 under the render-context lock.
    void requestMode();
    bool hasDriverCommandLists() const { return m_driverCommandLists; }
    bool hasDriverConcurrentCreates() const { return m_driverConcurrentCreates; }
    bool hasRtArrayIndexFromAnyShader() const { return m_rtArrayIndexFromAnyShader; }
    // 0 creates static textures with their data, 2 uploads through staging.
    int32_t getTextureUploadMode() const { return m_textureUploadMode; }
    void setTextureUploadMode(int32_t mode) { m_textureUploadMode = mode; }

    // The process's render interface; null before one is constructed.
    static inline PRenderInterface* s_renderInterface = nullptr;
    // The renderer's override: shader groups named "..._VsRtIndex" get
    // platform data only while it is set.
    static inline bool s_bindVsRtIndexShaderGroups = false;

    // The shortest frame (seconds) when presentation is not synchronised.
    static constexpr double c_minimumFrameTime = 0.006;

protected:
    // ---- Hooks the device fills in ----------------------------------------
    // Starts and finishes the immediate list's frame.
    virtual void startImmediateFrame(uint64_t frame);
    virtual void finishImmediateFrame();
    // Prepares one default texture completely on the immediate list.
    virtual void prepareDefaultTexture(PTexture* texture);
    // Makes the default samplers with their device objects; the base has no
    // device to make them on and leaves the set empty.
    virtual void initDefaultSamplers() {}
    // The device's own part of suspend and resume.
    virtual void suspendDevice() {}
    virtual void resumeDevice() {}
    // Seconds of the process clock and a sleep; tests replace them.
    virtual double currentTime() const;
    virtual void sleepMilliseconds(uint32_t milliseconds);

    PPlatformDataList m_platformData[PPLATFORMDATA_LIST_COUNT];
    PCriticalSectionSemaphore* m_lock = nullptr;
    uint32_t m_ownerThread = 0;
    uint32_t m_width = 0;
    uint32_t m_height = 0;
    bool m_fullScreen = false;
    uint32_t m_syncInterval = 0;
    uint64_t m_memoryBudget = 0;
    bool m_driverCommandLists = true;
    bool m_driverConcurrentCreates = false;
    bool m_rtArrayIndexFromAnyShader = false;
    int32_t m_textureUploadMode = 0;
    std::atomic<uint64_t> m_frameCounter{0};
    double m_lastFrameTime = 0.0;
    bool m_ready = false;
    int32_t m_modeValue = 0;
    float m_floatSetting = -1.0f;
    PDX11CommandList* m_immediateList = nullptr;
    uint32_t m_immediateOwner = 0;
    // Workers register their deferred lists on their first recording while
    // other threads read the table: the lock guards the array (it moves
    // when it grows), the count may be read without it.
    mutable PCriticalSectionSemaphore m_deferredListsLock;
    PDX11CommandList** m_deferredLists = nullptr;
    std::atomic<uint32_t> m_deferredCount{0};
    uint32_t m_deferredCapacity = 0;
    CommonCore::tvVector<uint32_t> m_internalDatabases;
    PObject* m_internalGroups[PE_SHADER_INTERNAL_COUNT] = {};
    CommonCore::tvVector<PRenderDeviceSuspendResumeObserver*> m_observers;
    bool m_defaultTexturesPrepared = false;
    PDefaultSamplers m_defaultSamplers;
};

// Holds the render-context lock for its scope and marks the immediate list
// as the given thread's (callers pass their thread id); the previous owner
// value comes back when it ends.
class TV_EXPORT PRenderContextLock
{
public:
    PRenderContextLock(PRenderInterface* renderInterface, uint32_t owner);
    ~PRenderContextLock();
    PRenderContextLock(const PRenderContextLock&) = delete;
    PRenderContextLock& operator=(const PRenderContextLock&) = delete;

private:
    PRenderInterface* m_interface;
    uint32_t m_savedOwner;
};

} // namespace PSSG
