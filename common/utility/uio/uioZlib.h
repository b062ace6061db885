// uioZlib.h
// zlib on the engine heap: every zlib stream of the engine (the file
// reader's whole-image inflate, the scene graph's gzip streams) takes its
// window and state through these callbacks, so that its memory is counted
// and bounded like every other engine allocation.
#pragma once

#include <zlib.h>

namespace Tarvel
{
// Points the allocation callbacks of a stream not yet initialised at the
// engine heap. keptReason (a static text, or null) marks the stream's blocks
// as kept on purpose, for a stream that lives as long as its thread; the
// text stands in the stream's opaque pointer.
void uioUseEngineHeap(z_stream* stream, const char* keptReason = nullptr);
} // namespace Tarvel
