// PSSGFileStream.h
// The scene-graph stream over an operating-system file: the concrete source
// under the "file" stream opener, also created directly (the font loader).
// Buffering is the seekable buffered layer's; a read stream takes the file
// size at open. A write stream reports size 0 and writes through the atomic
// writer (CommonCore::tvAtomicFile): the file is replaced when the stream
// closes, cut at its final position, and only when every write, the flush
// and the close succeeded; otherwise the old file stays. A stream whose file
// did not open is not open: reads give 0 bytes, writes and seeks answer
// false, getOpenStatus says why.
#pragma once

#include "common/commoncore/tvAtomicFile.h"
#include "common/commoncore/tvExport.h"
#include "platform/win32/plFile.h"
#include "scenegraph/io/PSSGBufferedStream.h"

#include <cstddef>
#include <cstdint>

namespace PSSG
{
class PDatabase;

class TV_EXPORT PFileStream : public PBufferedSeekableStream
{
public:
    // Longest joined path (location folder + '\' + file name) in characters.
    static constexpr size_t c_maxPathLength = 511;
    // Largest single source read or write: the system call takes 32 bits.
    static constexpr uint64_t c_maxRawTransfer = 2147483647u;

    // mode 1 (PSTREAM_INPUT) reads, 0 writes. Opens fileName at location
    // (a "file:" text, or null for a plain path) when fileName is given.
    // The buffer is the volume's sector size, at least 2048 bytes.
    PFileStream(const char* fileName, const char* location, int32_t mode);
    // Flushes and closes the file when it is still open.
    ~PFileStream() override;

    // Streams come from the engine heap, so that any owner may delete them.
    static void* operator new(size_t size);
    static void operator delete(void* block);

    // The open callback of the "file" opener: a new stream from the engine
    // heap (null when no memory), open or not.
    static PStream* create(const char* fileName, const char* location, int32_t mode);
    // Opens the unchanged name through the opener list (with the database's
    // source folder when it has one); when that fails, retries with a
    // "file:" location: the current folder for a bare name, else the name as
    // it is. Null when nothing opened; the caller owns the result.
    static PStream* openForDatabase(const char* fileName, PDatabase* database);

    // Opens a file (closing none: call on a stream without one). True when it
    // opened; else getOpenStatus is 1 (no name), 5 (the joined path is
    // longer than c_maxPathLength, or mode is neither 0 nor 1), 10 (missing
    // or unusable) or 12 (exists but cannot be written).
    bool open(const char* fileName, const char* location, int32_t mode);

    // True while a file is open.
    bool isOpen() override { return m_file != nullptr; }
    // The size taken at open for a read stream; 0 for a write stream.
    uint64_t getSize() override { return m_size; }
    // 11 before any open, then 0 or the reason the open failed.
    PResult getOpenStatus() const { return m_openStatus; }
    // A write stream whose save failed above the file (a writer's own error)
    // drops what it wrote: the file stays as it was and the stream has none.
    void discard();
    // Ends a write stream of any opener and deletes it: keep false drops
    // what was written when it is a file stream (the old file stays). True
    // only when keep is set and the close succeeded.
    static bool s_finishWrite(PStream* stream, bool keep);

    // Builds the path opened for fileName at location: location less its
    // "file:" prefix (from one character before a later colon, so that
    // "file:///C:/x" and "file:C:/x" both give "C:/x"; else without a leading
    // "//"), a backslash, the name. Without a location, the name. False when
    // the result does not fit in size (at most c_maxPathLength + 1).
    static bool s_joinPath(const char* fileName, const char* location, char* path, size_t size);

    // The "file" entry of the opener list; the scene-graph start-up
    // registers it.
    static PResourceType s_resourceType;

protected:
    uint64_t tellRaw() override;
    bool skipDirect(uint64_t count) override;
    bool writeDirect(const void* source, uint64_t count) override;
    bool closeDirect() override;
    uint64_t readRaw(void* buffer, uint64_t count) override;
    bool seekRaw(uint64_t position) override;

private:
    // The open file: the read handle, or the temporary file of m_replacement.
    Platform::plFileHandle m_file = nullptr;
    CommonCore::tvAtomicFile m_replacement;
    uint64_t m_size = 0;
    PResult m_openStatus = PE_RESULT_FILE_ACCESS_DENIED;
};

} // namespace PSSG
