// uioFileReaderGzip.cpp
// Recognising and inflating whole gzip images. The size in a gzip trailer is
// file data: it is bounded here before anyone allocates by it.
#include "common/utility/uio/uioFileReader.h"
#include "common/utility/uio/uioZlib.h"

#include <zlib.h>

namespace Tarvel
{
namespace
{
// One inflate state per thread, reset for every image: its window (32 KiB)
// and state come from the engine heap once instead of for every file, which
// costs about a tenth of the inflate time on packs of small entries.
class uioInflateState
{
public:
    uioInflateState() = default;
    uioInflateState(const uioInflateState&) = delete;
    uioInflateState& operator=(const uioInflateState&) = delete;
    ~uioInflateState()
    {
        if (m_ready)
            inflateEnd(&m_stream);
    }

    // A stream ready for a new image, or null when zlib cannot start one.
    z_stream* begin()
    {
        if (m_ready)
            return inflateReset(&m_stream) == Z_OK ? &m_stream : nullptr;
        m_stream = z_stream{};
        uioUseEngineHeap(&m_stream, "a thread's inflate stream lives as long as the thread");
        // 15 window bits plus 32: a zlib or a gzip header is recognised.
        if (inflateInit2(&m_stream, 15 + 32) != Z_OK)
            return nullptr;
        m_ready = true;
        return &m_stream;
    }

private:
    z_stream m_stream{};
    bool m_ready = false;
};

thread_local uioInflateState t_inflateState;
} // namespace

bool uioFileReader::isGzipImage(const void* data, uint64_t length)
{
    if (data == nullptr || length < c_gzipMinimumLength)
        return false;
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    return bytes[0] == 0x1F && bytes[1] == 0x8B;
}

bool uioFileReader::getGzipSize(const void* data, uint64_t length, uint64_t maxSize, uint64_t* size)
{
    if (size != nullptr)
        *size = 0;
    if (size == nullptr || !isGzipImage(data, length))
        return false;

    const uint8_t* trailer = static_cast<const uint8_t*>(data) + length - 4;
    const uint64_t claimed = static_cast<uint64_t>(trailer[0]) | static_cast<uint64_t>(trailer[1]) << 8 |
                             static_cast<uint64_t>(trailer[2]) << 16 | static_cast<uint64_t>(trailer[3]) << 24;
    // A trailer that claims more than deflate can produce from these bytes
    // is a lie, and one past the caller's budget is refused: believing
    // either would let a tiny file demand gigabytes.
    if (claimed > getGzipSizeLimit(length, maxSize))
        return false;
    *size = claimed;
    return true;
}

uint64_t uioFileReader::getGzipSizeLimit(uint64_t length, uint64_t maxSize)
{
    if (length > maxSize / c_deflateMaximumRatio)
        return maxSize;
    return length * c_deflateMaximumRatio;
}

bool uioFileReader::inflateBuffer(const void* source, uint64_t sourceSize, void* destination, uint64_t destinationSize)
{
    if (source == nullptr || (destination == nullptr && destinationSize != 0))
        return false;
    // One call of inflate takes 32-bit counts; the size cap keeps real images
    // well below that.
    if (sourceSize > UINT32_MAX || destinationSize > UINT32_MAX)
        return false;

    // zlib refuses a null output; an empty image still has to prove that its
    // stream ends, so it inflates into a spare byte that must stay unused.
    uint8_t spare = 0;
    const bool empty = destinationSize == 0;

    z_stream* stream = t_inflateState.begin();
    if (stream == nullptr)
        return false;
    stream->next_in = static_cast<Bytef*>(const_cast<void*>(source));
    stream->avail_in = static_cast<uInt>(sourceSize);
    stream->next_out = empty ? &spare : static_cast<Bytef*>(destination);
    stream->avail_out = empty ? 1u : static_cast<uInt>(destinationSize);
    const int result = inflate(stream, Z_FINISH);
    const uint64_t produced = stream->total_out;
    return result == Z_STREAM_END && produced == destinationSize;
}

} // namespace Tarvel
