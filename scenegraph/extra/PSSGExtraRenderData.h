// PSSGExtraRenderData.h
// Walkers that bring everything one drawable needs onto the render device
// before it is drawn: a shader instance with its group, a render instance
// with its shader, streams and indices, a chain of render instances, a
// segment set; and the refresh of every render data source of a database.
// Each object goes through the command list's bind of its kind, which makes
// its device object on first use and refreshes it when its dirty flags meet
// the request: binding twice costs nothing the second time. The walkers
// take no lock; the refresh by id holds the database's write lock.
#pragma once

#include "common/commoncore/tvExport.h"
#include "scenegraph/os/PSSGResult.h"
#include "scenegraph/renderdata/PSSGPlatformData.h"

#include <cstdint>

namespace PSSG
{
class PDatabase;
class PDX11CommandList;
class PDX11RenderDevice;
class PRenderInstance;
class PRenderInterface;
class PSegmentSet;
class PShaderInstance;

namespace Extra
{
// What the refresh walkers ask of every object: create, upload and rebind
// whatever is dirty, every level of a texture.
constexpr PPlatformDataRequest c_refreshRequest{7, -1};

// The shader instance's group, then the instance itself. Nothing for null.
TV_EXPORT void bindShaderInstance(PDX11CommandList& list, PShaderInstance* shader, const PPlatformDataRequest& request);
// The instance's shader instance, the data block of each of its streams
// (empty slots skipped), the instance, and the index source of the source
// a stream instance takes its indices from. Nothing for null.
TV_EXPORT void bindRenderInstance(PDX11CommandList& list, PRenderInstance* instance,
                                  const PPlatformDataRequest& request);
// bindRenderInstance for first and each instance chained after it in its
// render node.
TV_EXPORT void bindRenderInstanceList(PDX11CommandList& list, PRenderInstance* first,
                                      const PPlatformDataRequest& request);
// The dependencies of every render instance of the list (first and each one
// chained after it) made ready on collector's immediate list: shader group,
// shader instance, stream data blocks, the instance and its index source.
// Callers hold the render-context lock (PRenderContextLock). Nothing without
// a collector, an immediate list or instances.
TV_EXPORT void gatherRenderInstanceDependencies(PRenderInterface* collector, PRenderInstance* first,
                                                const PPlatformDataRequest& flags);
// For each render data source of set, in order: each stream's data block,
// its discard-after-upload flag set to discardLocalAfterBind first (written
// only when it differs), then the source's index source. A block whose
// local copy was released after an upload keeps it released when bound
// again with the flag clear.
TV_EXPORT void bindSegmentSet(PDX11CommandList& list, PSegmentSet* set, bool discardLocalAfterBind,
                              const PPlatformDataRequest& request);

// Every render data source of database that is not split into packets: its
// index range recomputed, then its index source and the data block of each
// stream bound with c_refreshRequest on device's immediate list.
TV_EXPORT void refreshDatabaseRenderData(PDatabase* database, PDX11RenderDevice& device);
// The same under the write lock of database id: 14 for an id that is not
// registered (or that the calling thread holds a read lock on), else 0.
TV_EXPORT PResult refreshDatabaseRenderData(uint32_t id, PDX11RenderDevice& device);
// The same for every database of the link resolver, in id order. 0.
TV_EXPORT PResult refreshAllRenderData(PDX11RenderDevice& device);

} // namespace Extra
} // namespace PSSG
