// PSSGRenderDevice.h
// The render back end as the resource manager's binding sees it: the device
// (PDX11RenderDevice::s_device, dx11/PSSGDX11RenderDevice.h) that hands out
// command lists and runs them on the immediate context, and the render
// interface (PRenderInterface::s_renderInterface) that creates and destroys
// the GPU-side platform data of scene-graph objects. While either is null,
// binding records no command list and touches no object.
#pragma once

#include "scenegraph/render/PSSGRenderInterface.h"
#include "scenegraph/renderdata/PSSGRefCountedObject.h"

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

} // namespace PSSG
