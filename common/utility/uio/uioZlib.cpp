// uioZlib.cpp
#include "common/utility/uio/uioZlib.h"

#include "scenegraph/os/PSSGMemorySystem.h"

#include <cstddef>
#include <cstdint>

namespace Tarvel
{
namespace
{
voidpf zlibAlloc(voidpf opaque, uInt items, uInt size)
{
    // zlib multiplies nothing itself: a product past size_t is refused.
    if (size != 0 && items > SIZE_MAX / size)
        return Z_NULL;
    PSSG::PKeptMemoryScope kept(static_cast<const char*>(opaque));
    return PSSG::PMalloc(static_cast<size_t>(items) * size);
}

void zlibFree(voidpf /*opaque*/, voidpf address) { PSSG::PFree(address); }
} // namespace

void uioUseEngineHeap(z_stream* stream, const char* keptReason)
{
    if (stream == nullptr)
        return;
    stream->zalloc = zlibAlloc;
    stream->zfree = zlibFree;
    stream->opaque = const_cast<char*>(keptReason);
}
} // namespace Tarvel
