// urmTextureStreamingContext.h
// The resource manager's texture streaming context: loads the separately
// stored database of each texture through the loader at priority 0, reports
// when every load is done, hands over the first texture object of each
// database, and later releases those databases again. Used by one thread at
// a time; a release asked for while loads run waits for them (isReady
// starts it).
#pragma once

#include "common/commoncore/tvVector.h"
#include "scenegraph/render/PSSGTextureStreaming.h"

#include <cstdint>

namespace Tarvel
{
class urmLoader;
struct urmLoadRecord;
struct urmUnloadRecord;

class urmTextureStreamingContext : public PSSG::PTextureStreamingContext
{
public:
    // Texture load priority: streamed textures yield to everything else.
    static constexpr int32_t c_loadPriority = 0;
    // How long waitUntilReady sleeps between looks.
    static constexpr uint32_t c_pollMs = 1;

    // loader must outlive the context.
    explicit urmTextureStreamingContext(urmLoader& loader);
    // Releases every database it holds or still loads (the unloads go on
    // without it).
    ~urmTextureStreamingContext() override;

    // Starts the load of the texture's file, or takes the texture of a
    // database that is loaded already. False for a mode that names no file,
    // a texture without file name or receiving object, or a load that could
    // not start.
    bool addTexture(PSSG::PStreamedTexture* texture, int32_t mode);
    // True when every load and every release has completed; the first true
    // takes the loaded textures over. A release asked for during the loads
    // starts here, and then the answer is false until it is done.
    bool isReady() override;
    void waitUntilReady() override;
    // Releases the databases of the delivered textures. Without force, while
    // loads run, only asks for it (see isReady).
    void release(bool force);

    uint32_t getPendingLoadCount() const { return m_loadRequests.size(); }
    uint32_t getPendingUnloadCount() const { return m_unloadRequests.size(); }
    bool isReleaseRequested() const { return m_releaseRequested; }

    // The file a texture streams from in mode, or null.
    static const char* chooseFileName(const PSSG::PStreamedTexture& texture, int32_t mode);
    // The first texture object of a loaded database, or null.
    static PSSG::PObject* findFirstTexture(uint32_t databaseId);

    // The resource manager interface's first two operations: a context for
    // every texture that could start (null when none could), and its
    // release.
    static urmTextureStreamingContext* create(urmLoader& loader, PSSG::PStreamedTexture* const* textures,
                                              uint32_t count, int32_t mode);
    static void releaseContext(PSSG::PTextureStreamingContext* context);

private:
    struct TextureLoadRequest
    {
        urmLoadRecord* m_record;
        uint32_t m_index; // into m_resources
    };
    struct TextureUnloadRequest
    {
        urmUnloadRecord* m_record;
    };

    // Hands every finished load to its resource and leaves the records.
    void takeOverLoads();

    urmLoader& m_loader;
    CommonCore::tvVector<TextureLoadRequest> m_loadRequests;
    CommonCore::tvVector<TextureUnloadRequest> m_unloadRequests;
    // The database of each resource (0 while loading or after a failure),
    // parallel to m_resources: a database without texture object must be
    // released all the same.
    CommonCore::tvVector<uint32_t> m_databaseIds;
    bool m_releaseRequested = false;
};

} // namespace Tarvel
