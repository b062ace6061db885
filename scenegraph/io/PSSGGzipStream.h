// PSSGGzipStream.h
// gzip-compressed scene-graph files. PDeflateStream writes the gzip form of
// everything written to it into another stream; PInflateStream reads the
// plain content of a gzip (or zlib) stream. The "Inflate" filter puts an
// inflating stream around every stream opened for reading whose first two
// bytes are the gzip magic, so that loaders read compressed files without
// knowing. Both wrappers own the stream they wrap: destroying one closes and
// deletes it, unless detach ran. zlib works on the engine heap.
#pragma once

#include "common/commoncore/tvExport.h"
#include "scenegraph/io/PSSGBufferedStream.h"

#include <zlib.h>

#include <cstddef>
#include <cstdint>

namespace PSSG
{
// Compresses into an output stream, gzip header and trailer included. The
// gzip member is finished only by close: close before destroying, and look
// at close's result (false when zlib or a write to the wrapped stream
// failed, so a truncated file never passes as saved).
class TV_EXPORT PDeflateStream : public PBufferedStream
{
public:
    // The smallest files zlib can make (the writing is the slowest).
    static constexpr int c_level = 9;
    static constexpr int c_memoryLevel = 9;
    // A 32 KiB window (15) plus 16: the gzip framing instead of zlib's.
    static constexpr int c_windowBits = 15 + 16;
    // Bytes buffered before they reach zlib.
    static constexpr uint64_t c_bufferSize = 2048;
    // Compressed bytes handed to the wrapped stream at a time.
    static constexpr uint32_t c_blockSize = 8192;

    // Takes output over (may be null: then nothing can be written). When
    // zlib cannot start (no memory), isReady is false and every write and
    // close answers false.
    explicit PDeflateStream(PStream* output);
    // Ends the zlib state (an unclosed member is abandoned, nothing is
    // written), then closes and deletes the wrapped stream unless detached.
    ~PDeflateStream() override;

    // From the engine heap; null without memory (no exception).
    static void* operator new(size_t size) noexcept;
    static void operator delete(void* block);

    // Forgets the wrapped stream without closing it, for a caller that keeps
    // its own stream.
    void detach();
    // The wrapped stream (null once detached).
    PStream* getWrapped() const { return m_output; }
    // True while zlib runs (started and not yet finished by close).
    bool isReady() const { return m_state == State::c_running; }
    // The wrapped stream's validity; false without one.
    bool isOpen() override;

protected:
    bool skipDirect(uint64_t) override { return false; }
    // Compresses count bytes; false when zlib failed or a write of the
    // wrapped stream did.
    bool writeDirect(const void* source, uint64_t count) override;
    // Finishes the gzip member and ends zlib: false when that failed. A
    // second close answers the first one's result.
    bool closeDirect() override;

private:
    enum class State : uint8_t
    {
        c_failed,  // zlib did not start
        c_running, // accepting data
        c_closed,  // finished by close
    };
    // Runs deflate with flush until it leaves output room, handing every
    // full block on.
    bool pump(int flush);

    PStream* m_output;
    z_stream m_zlib{};
    State m_state = State::c_failed;
    bool m_closeResult = false;
};

// Reads the plain content of a gzip or zlib stream. A damaged or truncated
// stream ends early: the read that meets the damage delivers nothing more,
// and getIoError says why (so that loaders refuse the file instead of taking
// it as complete); the reason also goes to PError with the stream's name.
class TV_EXPORT PInflateStream : public PBufferedStream
{
public:
    // A 32 KiB window (15) plus 32: a gzip or a zlib header is recognised.
    static constexpr int c_windowBits = 15 + 32;
    // Plain bytes buffered for small reads.
    static constexpr uint64_t c_bufferSize = 2048;
    // Compressed bytes read from the wrapped stream at a time.
    static constexpr uint32_t c_inputSize = 8192;

    // Takes input over (may be null: then nothing can be read) and reads its
    // first block. When zlib cannot start, isReady is false and reads give 0.
    explicit PInflateStream(PStream* input);
    // Ends zlib, then closes and deletes the wrapped stream unless detached.
    ~PInflateStream() override;

    static void* operator new(size_t size) noexcept;
    static void operator delete(void* block);

    // Ends zlib and forgets the wrapped stream without closing it; nothing
    // can be read afterwards.
    void detach();
    // Reads the next block of the wrapped stream as zlib's input: the bytes
    // read (0 at its end). A read failure of the wrapped stream is taken
    // over as this stream's error.
    uint64_t refill();
    PStream* getWrapped() const { return m_input; }
    bool isReady() const { return m_ready; }
    // True once the end of the compressed data was reached.
    bool isAtEnd() const { return m_atEnd; }
    // The wrapped stream's validity; false without one.
    bool isOpen() override;

    // The filter of every stream opened for reading: the stream itself when
    // it does not begin with the gzip magic 1F 8B, a new inflating stream
    // around it when it does; null for a stream of fewer than 2 bytes or
    // when no inflating stream can be made (the opener then closes and
    // deletes the stream, and the open fails).
    static PStream* s_filter(PStream* stream);
    // The filter's entry of the opener list (no prefix); the scene-graph
    // start-up registers it and its shut-down removes it.
    static PResourceType s_resourceType;

protected:
    // Up to count plain bytes; fewer only at the end of the data, or when
    // the data is damaged (then 0 for the read that meets the damage).
    uint64_t readRaw(void* buffer, uint64_t count) override;
    bool skipDirect(uint64_t) override { return false; }
    bool writeDirect(const void*, uint64_t) override { return false; }
    // Nothing to finish on a read stream.
    bool closeDirect() override { return true; }

private:
    // One read of at most 2^30 bytes (zlib counts in 32 bits).
    uint64_t inflateInto(unsigned char* destination, uint32_t count);
    // Records a damaged or unreadable stream.
    void fail(PResult error, const char* why);

    PStream* m_input;
    z_stream m_zlib{};
    bool m_ready = false;
    bool m_atEnd = false;
    unsigned char m_inputBlock[c_inputSize];
};

} // namespace PSSG
