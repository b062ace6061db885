// PSSGRenderDevice.h
// The render back end as the resource manager's binding sees it: the device
// that hands out deferred command lists and runs them on the immediate
// context, and the render interface that creates and destroys the GPU-side
// platform data of scene-graph objects. Both are installed by the renderer;
// while s_device or s_renderInterface is null, binding records no command
// list and touches no object.
#pragma once

#include "scenegraph/PSSGRefCountedObject.h"

#include <cstdint>

namespace PSSG
{
class PObject;

// A thread's render context (deferred on workers, immediate on the main
// thread). Opaque here: only the device interprets it.
class PRenderContext;

// A recorded list of device commands. Owned by whoever asked the device for
// it until it is handed to executeCommandLists.
class PCommandList
{
public:
    virtual ~PCommandList() = default;
};

class PDX11RenderDevice
{
public:
    virtual ~PDX11RenderDevice() = default;
    // A new deferred command list (the caller owns it), or null when the
    // device records none.
    virtual PCommandList* createCommandList(const char* name) = 0;
    // The calling thread's render context, or null when it has none.
    virtual PRenderContext* getThreadContext() = 0;
    // True for the main thread's (immediate) context.
    virtual bool isImmediateContext(const PRenderContext* context) const = 0;
    virtual void beginRecording(PRenderContext* context, PCommandList* list) = 0;
    virtual void endRecording(PRenderContext* context, PCommandList* list) = 0;
    // Runs the lists in order on the immediate context and takes ownership
    // of them (the device frees them).
    virtual void executeCommandLists(PRenderContext* context, PCommandList* const* lists, uint32_t count) = 0;
    // The render-context lock of the calling thread.
    virtual void lockContext() = 0;
    virtual void unlockContext() = 0;

    // The process's device (not owned); null before the renderer starts.
    static inline PDX11RenderDevice* s_device = nullptr;
};

// A texture's shape as binding needs it.
struct PTextureBindInfo
{
    uint32_t m_width;
    uint32_t m_height;
    uint32_t m_bitsPerTexel;
    uint32_t m_texelFormat; // block-compressed formats are 12 to 19
    uint32_t m_mipCount;
    uint32_t m_firstResidentLevel;
    uint32_t m_faces; // 6 for a cube map, the array size for an array texture, else 1

    static bool isBlockCompressed(uint32_t format) { return format >= 12 && format <= 19; }
};

// A texture whose mip levels bind in chunks; the setting is the
// uses-command-list flag.
class PTextureBindRequest : public PRefCountedObject
{
public:
    using PRefCountedObject::PRefCountedObject;
    virtual PTextureBindInfo getTextureInfo() const = 0;
};

class PRenderInterface
{
public:
    virtual ~PRenderInterface() = default;
    // The object's render flags byte: 0x02 has platform data, 0x04 editor
    // flag.
    virtual uint8_t getRenderFlags(const PObject* object) const = 0;
    virtual void setRenderFlags(PObject* object, uint8_t flags) = 0;
    // Creates or refreshes the object's platform data for one bind step.
    virtual void createPlatformData(PRenderContext* context, PObject* object, const PBindPhase& phase) = 0;
    // Deletes the object's platform data under its spin lock and marks it
    // unbound (binding state 3, generation + 1).
    virtual void destroyPlatformData(PObject* object) = 0;
    // Releases the bound data of an animation object, when it holds any.
    virtual void releaseAnimationData(PObject* object) = 0;

    // The process's render interface (not owned); null before the renderer
    // starts.
    static inline PRenderInterface* s_renderInterface = nullptr;
    // The renderer's override: shader groups named "..._VsRtIndex" get
    // platform data only while it is set.
    static inline bool s_bindVsRtIndexShaderGroups = false;
};

} // namespace PSSG
