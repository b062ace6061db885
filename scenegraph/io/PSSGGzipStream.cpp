// PSSGGzipStream.cpp
#include "scenegraph/io/PSSGGzipStream.h"

#include "common/utility/uio/uioZlib.h"
#include "scenegraph/core/PSSGDatabase.h"
#include "scenegraph/core/PSSGLinkResolver.h"
#include "scenegraph/io/PSSGDatabaseReadWrite.h"
#include "scenegraph/io/PSSGFileStream.h"
#include "scenegraph/os/PSSGError.h"
#include "scenegraph/os/PSSGMemorySystem.h"

#include <algorithm>
#include <new>

namespace PSSG
{
namespace
{
// Largest count handed to zlib in one call: its counts are 32-bit.
constexpr uint64_t c_zlibChunk = uint64_t(1) << 30;

// The gzip magic that the filter looks for.
constexpr unsigned char c_gzipMagic[2] = {0x1F, 0x8B};

// The read failure a buffered stream recorded, 0 for other streams.
PResult ioErrorOf(PStream* stream)
{
    // dynamic_cast of a null pointer gives null, so a null stream also answers no error; refill
    // relies on that when it has no input.
    const PBufferedStream* buffered = dynamic_cast<const PBufferedStream*>(stream);
    return buffered != nullptr ? buffered->getIoError() : PE_RESULT_NO_ERROR;
}
} // namespace

// ---- Compressing ------------------------------------------------------------------

PDeflateStream::PDeflateStream(PStream* output)
    : PBufferedStream(output != nullptr ? output->getName() : nullptr, output != nullptr ? output->getPath() : nullptr,
                      PSTREAM_OUTPUT, c_bufferSize, false),
      m_output(output)
{
    // zlib takes its allocators from the z_stream when it initialises, so this must come before
    // deflateInit2.
    Tarvel::uioUseEngineHeap(&m_zlib);
    if (deflateInit2(&m_zlib, c_level, Z_DEFLATED, c_windowBits, c_memoryLevel, Z_DEFAULT_STRATEGY) == Z_OK)
        m_state = State::c_running;
    else
        PError::setLastError("Compressed stream \"%s\": zlib could not start", getName());
}

PDeflateStream::~PDeflateStream()
{
    // deflateEnd pairs with one successful deflateInit2. closeDirect already calls it and leaves
    // c_running, so this runs only for a stream that was started and not closed.
    if (m_state == State::c_running)
        (void)deflateEnd(&m_zlib);
    m_state = State::c_closed;
    if (m_output != nullptr)
    {
        (void)m_output->close();
        delete m_output;
        m_output = nullptr;
    }
}

// Because it is noexcept, a null result makes the new expression skip the constructor and yield
// null. The null test after new in saveCompressed depends on this.
void* PDeflateStream::operator new(size_t size) noexcept { return PMalloc(size); }

void PDeflateStream::operator delete(void* block) { PFree(block); }

void PDeflateStream::detach() { m_output = nullptr; }

bool PDeflateStream::isOpen() { return m_output != nullptr && m_output->isOpen(); }

// Deflates the input set in m_zlib through a stack block. A block filled to the end may mean that
// zlib holds more, so the loop runs until room is left: 20000 pending bytes go out as 8192, 8192
// and 3616. Room left over also means that zlib has taken all its input.
bool PDeflateStream::pump(int flush)
{
    unsigned char block[c_blockSize];
    bool ok = true;
    int result = Z_OK;
    do
    {
        m_zlib.next_out = block;
        m_zlib.avail_out = c_blockSize;
        result = deflate(&m_zlib, flush);
        // Z_BUF_ERROR only says that no progress was possible.
        if (result == Z_STREAM_ERROR)
            return false;
        const uint32_t produced = c_blockSize - m_zlib.avail_out;
        // A failed write is remembered but the loop goes on, so that zlib still consumes its input
        // and keeps no pointer into the caller's buffer.
        if (produced > 0 && (m_output == nullptr || !m_output->write(block, produced)))
            ok = false;
    } while (m_zlib.avail_out == 0);
    // With Z_FINISH only Z_STREAM_END proves that the gzip trailer was produced; any other result
    // counts as failure.
    return ok && (flush != Z_FINISH || result == Z_STREAM_END);
}

bool PDeflateStream::writeDirect(const void* source, uint64_t count)
{
    // After close or a failed start there is no zlib state to write into. A null source is
    // accepted with count 0, which writes nothing and succeeds.
    if (m_state != State::c_running || (source == nullptr && count != 0))
        return false;
    const unsigned char* bytes = static_cast<const unsigned char*>(source);
    bool ok = true;
    while (count > 0)
    {
        // A write of 2.5 GiB, for example, takes three rounds: 1 GiB, 1 GiB and 0.5 GiB.
        const uint64_t chunk = std::min(count, c_zlibChunk);
        m_zlib.next_in = const_cast<Bytef*>(bytes);
        m_zlib.avail_in = static_cast<uInt>(chunk);
        // pump stands left of && so that it runs for each chunk even after a failure; the other
        // order would skip it. An earlier false is kept either way.
        ok = pump(Z_NO_FLUSH) && ok;
        bytes += chunk;
        count -= chunk;
    }
    return ok;
}

bool PDeflateStream::closeDirect()
{
    // deflateEnd has already run when the state is c_closed, so a repeated close only repeats the
    // stored result. A stream that did not start answers false.
    if (m_state != State::c_running)
        return m_state == State::c_closed && m_closeResult;
    // writeDirect leaves no input behind, so finishing only has to drain what zlib holds and add
    // the trailer.
    m_zlib.next_in = nullptr;
    m_zlib.avail_in = 0;
    const bool finished = pump(Z_FINISH);
    // Runs even when finishing failed, since it frees zlib's memory. The wrapped stream is left
    // open here: its owner closes it.
    const bool ended = deflateEnd(&m_zlib) == Z_OK;
    m_state = State::c_closed;
    m_closeResult = finished && ended;
    if (!m_closeResult)
        PError::setLastError("Compressed stream \"%s\" could not be finished", getName());
    return m_closeResult;
}

// ---- Decompressing ----------------------------------------------------------------

PResourceType PInflateStream::s_resourceType(nullptr, nullptr, nullptr, &PInflateStream::s_filter);

PInflateStream::PInflateStream(PStream* input)
    : PBufferedStream(input != nullptr ? input->getName() : nullptr, input != nullptr ? input->getPath() : nullptr,
                      PSTREAM_INPUT, c_bufferSize, false),
      m_input(input)
{
    Tarvel::uioUseEngineHeap(&m_zlib);
    // Starts with an empty input block, so that the first refill supplies the header bytes.
    m_zlib.next_in = m_inputBlock;
    m_zlib.avail_in = 0;
    if (inflateInit2(&m_zlib, c_windowBits) != Z_OK)
    {
        fail(PE_RESULT_OUT_OF_MEMORY, "zlib could not start");
        return;
    }
    // Set only after inflateInit2 succeeded: the destructor and detach use it to decide whether
    // inflateEnd is due.
    m_ready = true;
    (void)refill();
}

PInflateStream::~PInflateStream()
{
    if (m_ready)
        (void)inflateEnd(&m_zlib);
    m_ready = false;
    if (m_input != nullptr)
    {
        (void)m_input->close();
        delete m_input;
        m_input = nullptr;
    }
}

void* PInflateStream::operator new(size_t size) noexcept { return PMalloc(size); }

void PInflateStream::operator delete(void* block) { PFree(block); }

// Unlike the deflating stream's detach, this also ends zlib. Clearing m_ready makes readRaw answer
// 0 and stops the destructor from calling inflateEnd a second time.
void PInflateStream::detach()
{
    if (m_ready)
        (void)inflateEnd(&m_zlib);
    m_ready = false;
    m_input = nullptr;
}

bool PInflateStream::isOpen() { return m_input != nullptr && m_input->isOpen(); }

// Overwrites the whole input block, so it may run only when zlib has used up avail_in; inflateInto
// checks that before calling it.
uint64_t PInflateStream::refill()
{
    const uint64_t got = m_input != nullptr ? m_input->read(m_inputBlock, c_inputSize) : 0;
    m_zlib.next_in = m_inputBlock;
    m_zlib.avail_in = static_cast<uInt>(got);
    // An error may come together with some bytes. Those are still inflated for the read in
    // progress, while readRaw refuses the reads after it.
    const PResult error = ioErrorOf(m_input);
    if (error != PE_RESULT_NO_ERROR)
        setIoError(error);
    return got;
}

void PInflateStream::fail(PResult error, const char* why)
{
    // Only the first failure is reported, so a follow-up error does not replace its text. The
    // slash appears only with a path: "data" and "a.pssg" give "data/a.pssg", an empty path gives
    // "a.pssg".
    if (getIoError() == PE_RESULT_NO_ERROR)
        PError::setLastError("Compressed file \"%s%s%s\": %s", getPath(), getPath()[0] != 0 ? "/" : "", getName(), why);
    setIoError(error);
}

uint64_t PInflateStream::inflateInto(unsigned char* destination, uint32_t count)
{
    // The output is set once and fills up across refills: with count 5000, one input block may
    // give 3000 bytes, and the next round continues with 2000 left.
    m_zlib.next_out = destination;
    m_zlib.avail_out = count;
    for (;;)
    {
        const int result = inflate(&m_zlib, Z_NO_FLUSH);
        if (result == Z_OK && m_zlib.avail_out == 0)
            return count;
        // The end can fall in the middle of the request, so the bytes made are count less the room
        // left. If the output fills just before the end mark is seen, the next call returns 0 from
        // here.
        if (result == Z_STREAM_END)
        {
            m_atEnd = true;
            return count - m_zlib.avail_out;
        }
        if (result == Z_OK || result == Z_BUF_ERROR)
        {
            // zlib stops early only for want of input.
            if (m_zlib.avail_in != 0)
            {
                fail(PE_RESULT_CORRUPT_DATA_SOURCE, "the compressed data do not advance");
                return 0;
            }
            // No more input before the end mark means a truncated stream, unless refill took over
            // a read error, which is then kept as the reason.
            if (refill() == 0)
            {
                fail(getIoError() != PE_RESULT_NO_ERROR ? getIoError() : PE_RESULT_CORRUPT_DATA_SOURCE,
                     "the compressed data end before their end mark");
                return 0;
            }
            continue;
        }
        // zlib does not set msg for each kind of failure, hence the fallback text.
        fail(result == Z_MEM_ERROR ? PE_RESULT_OUT_OF_MEMORY : PE_RESULT_CORRUPT_DATA_SOURCE,
             m_zlib.msg != nullptr ? m_zlib.msg : "the compressed data are damaged");
        return 0;
    }
}

uint64_t PInflateStream::readRaw(void* buffer, uint64_t count)
{
    // A recorded error is final: later reads answer 0 instead of feeding zlib again after damage.
    if (!m_ready || m_atEnd || buffer == nullptr || getIoError() != PE_RESULT_NO_ERROR)
        return 0;
    unsigned char* destination = static_cast<unsigned char*>(buffer);
    uint64_t total = 0;
    while (count > 0)
    {
        const uint32_t chunk = static_cast<uint32_t>(std::min(count, c_zlibChunk));
        const uint64_t got = inflateInto(destination, chunk);
        total += got;
        // A short chunk means the end or damage. Chunks completed before it still count in the
        // total.
        if (got < chunk)
            break;
        destination += got;
        count -= got;
    }
    return total;
}

PStream* PInflateStream::s_filter(PStream* stream)
{
    if (stream == nullptr)
        return nullptr;
    unsigned char magic[2] = {};
    uint64_t copied = 0;
    // peek leaves the read position alone, so both the plain reader and the inflating stream start
    // at the first byte. A one-byte file gives copied 1 and is refused.
    if (stream->peek(magic, sizeof(magic), &copied) != PE_RESULT_NO_ERROR || copied != sizeof(magic))
    {
        // A stream that failed underneath (damaged compressed data) stays as
        // it is, so that its reader reports the damage with its name; only
        // a stream that is really this short is refused.
        return ioErrorOf(stream) != PE_RESULT_NO_ERROR ? stream : nullptr;
    }
    // Only gzip framing is looked for; a zlib-framed stream passes through unchanged.
    if (magic[0] != c_gzipMagic[0] || magic[1] != c_gzipMagic[1])
        return stream;
    PInflateStream* wrapper = new PInflateStream(stream);
    if (wrapper == nullptr)
    {
        PError::setLastError("Compressed file \"%s\": no memory to read it", stream->getName());
        return nullptr;
    }
    // A failed first read is not tested here: the wrapper is still returned, and its reader gets 0
    // bytes and the error from getIoError.
    if (!wrapper->isReady() || !wrapper->isBufferValid())
    {
        // The opener closes and deletes the stream itself.
        wrapper->detach();
        delete wrapper;
        return nullptr;
    }
    return wrapper;
}

// ---- Saving a database compressed ---------------------------------------------------

PResult PDatabase::saveCompressed(bool binary, const char* name, const char* location)
{
    // Tested before the output is opened, so that a refused save touches no file.
    if (m_name == nullptr || m_name[0] == 0)
        return PE_RESULT_UNINITIALIZED_DATA;
    const char* fileName = name != nullptr ? name : m_name;
    PStream* file =
        PResourceType::openStream(fileName, location != nullptr ? location : m_sourcePath, false, PSTREAM_OUTPUT);
    if (file == nullptr)
        return PE_RESULT_FILE_ACCESS_DENIED;
    if (!file->isOpen())
    {
        (void)PFileStream::s_finishWrite(file, false);
        return PE_RESULT_FILE_WRITE_PROTECTED;
    }
    // From here until detach the wrapper owns the file; after that s_finishWrite ends it, as on
    // the early exits above.
    PDeflateStream* wrapper = new PDeflateStream(file);
    if (wrapper == nullptr)
    {
        (void)PFileStream::s_finishWrite(file, false);
        return PE_RESULT_OUT_OF_MEMORY;
    }
    PResult result = wrapper->isReady() ? PDatabaseReadWrite::save(this, wrapper, binary, nullptr, nullptr, -1)
                                        : PE_RESULT_OUT_OF_MEMORY;
    // Closed even after a failed save. Its result matters only when the save itself succeeded, so
    // the first error is the one reported.
    const bool compressed = wrapper->close();
    // The file is closed here rather than by the wrapper, whose destructor
    // cannot tell whether closing worked.
    wrapper->detach();
    delete wrapper;
    if (result == PE_RESULT_NO_ERROR && !compressed)
        result = PE_RESULT_UNKNOWN_ERROR;
    // s_finishWrite stands first because it must run in both cases. With keep false it answers
    // false by design, and the second test stops that from replacing the real error.
    if (!PFileStream::s_finishWrite(file, result == PE_RESULT_NO_ERROR) && result == PE_RESULT_NO_ERROR)
        result = PE_RESULT_UNKNOWN_ERROR;
    if (result != PE_RESULT_NO_ERROR)
        PError::setLastError("Database \"%s\" was not saved compressed as \"%s\" (%s)", m_name, fileName,
                             PError::getErrorString(result));
    return result;
}

PResult PDatabase::s_saveCompressed(uint32_t id, bool binary, const char* name, const char* location)
{
    // The lock lives until the function returns, so it covers the save and the closing of the
    // file.
    PDatabaseWriteLock lock(id);
    PDatabase* database = lock.getDatabase();
    if (database == nullptr)
        return PE_RESULT_INVALID_ARGUMENT;
    return database->saveCompressed(binary, name, location);
}

} // namespace PSSG
