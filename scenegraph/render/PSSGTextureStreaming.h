// PSSGTextureStreaming.h
// The scene graph's side of texture streaming: the count of texture loads in
// flight and the context base through which the resource manager hands over
// the textures of separately stored databases. A context is used by one
// thread at a time; the owner polls isReady (or waits) before it reads the
// loaded textures.
#pragma once

#include "common/commoncore/tvVector.h"
// The count of texture loads in flight lives with the streaming manager.
#include "scenegraph/render/PSSGTextureStreamingManager.h"

#include <atomic>
#include <cstdint>

namespace PSSG
{
class PObject;

// A texture that asks for streamed data, as the resource manager reads it.
struct PStreamedTexture
{
    const char* m_streamingFileName;       // may be null
    const char* m_secondStreamingFileName; // may be null
    uint32_t m_streamingState;
    PObject* m_receivingTexture; // the object that receives the data; nothing streams without it
};

class PTextureStreamingContext
{
public:
    struct PRessource
    {
        PStreamedTexture* m_texture;
        PObject* m_loadedTexture; // first texture object of the loaded database; null while loading or failed
    };

    PTextureStreamingContext() = default;
    PTextureStreamingContext(const PTextureStreamingContext&) = delete;
    PTextureStreamingContext& operator=(const PTextureStreamingContext&) = delete;
    virtual ~PTextureStreamingContext() = default;
    // True once every load (and release) has completed; the base is always
    // ready.
    virtual bool isReady() { return true; }
    virtual void waitUntilReady() {}

    uint32_t getResourceCount() const { return m_resources.size(); }
    const PRessource& getResource(uint32_t index) const { return m_resources[index]; }
    // 1 after completion when no load failed.
    bool hasSucceeded() const { return m_succeeded != 0; }

protected:
    CommonCore::tvVector<PRessource> m_resources;
    int32_t m_succeeded = 1;
};

} // namespace PSSG

namespace PSSG
{
class PRefCountedObject;
class PTextureBindRequest;

// The resource manager as the scene graph's texture streaming reaches it.
// The manager installs itself in s_instance at start-up and clears it at
// shut-down; null means no streaming is possible.
class PResourceManagerInterface
{
public:
    virtual ~PResourceManagerInterface() = default;
    // A context loading the data of every texture given (mode 1 or 2: the
    // streaming file, 3: the second file once streaming has begun), or null
    // when none of them could start. The caller releases it with
    // releaseTextureStreamingContext.
    virtual PTextureStreamingContext* createTextureStreamingContext(PStreamedTexture* const* textures, uint32_t count,
                                                                    int32_t mode) = 0;
    virtual void releaseTextureStreamingContext(PTextureStreamingContext* context) = 0;
    // Binds a texture's mip levels in chunks.
    virtual void bindTextureLevels(PTextureBindRequest* request) = 0;
    // Unbinds on a worker.
    virtual void startUnbindTask(PRefCountedObject* request) = 0;

    static inline PResourceManagerInterface* s_instance = nullptr;
};

} // namespace PSSG
