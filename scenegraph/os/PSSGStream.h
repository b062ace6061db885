// PSSGStream.h
// The byte stream through which every scene-graph database is read and
// written: a fixed set of virtual operations that each stream class
// implements, plus the stream's name, source path and direction. A stream
// belongs to one thread at a time and is never copied; whoever creates one
// deletes it.
#pragma once

#include "common/commoncore/tvExport.h"
#include "scenegraph/os/PSSGResult.h"

#include <cstdint>

namespace PSSG
{
// The direction of a stream; the parser loads from input streams.
enum PStreamDirection : int32_t
{
    PSTREAM_OUTPUT = 0,
    PSTREAM_INPUT = 1,
};

// Seek origins.
enum PStreamSeekOrigin : int32_t
{
    PSTREAM_SEEK_SET = 0, // offset from the start
    PSTREAM_SEEK_CUR = 1, // offset from the position
    PSTREAM_SEEK_END = 2, // offset back from the end (size - offset)
};

class TV_EXPORT PStream
{
public:
    // Largest count skip accepts (2^31); anything above is refused unmoved.
    static constexpr uint64_t c_maxSkip = 0x80000000u;
    // Piece size of readAll: the size of a general stream need not be known.
    static constexpr uint64_t c_readAllPieceSize = 2048;

    // Copies of name and path are kept in the string heap; either may be
    // null.
    PStream(const char* name, const char* path, int32_t direction);
    virtual ~PStream();
    PStream(const PStream&) = delete;
    PStream& operator=(const PStream&) = delete;

    // Copies up to count bytes, advances by what was copied and returns it;
    // 0 at the end.
    virtual uint64_t read(void* buffer, uint64_t count) = 0;
    // Advances count bytes. False without moving for a count above
    // c_maxSkip; false at the end; when fewer bytes remain, moves to the end
    // and answers false.
    virtual bool skip(uint64_t count) = 0;
    // Writes at the position and advances; true when every byte was written.
    virtual bool write(const void* data, uint64_t count) = 0;
    // Copies up to count bytes without consuming them; copied (may be null)
    // receives the number copied. 0 when all count bytes were there, else
    // 17 (insufficient data).
    virtual PResult peek(void* buffer, uint64_t count, uint64_t* copied) = 0;
    // Finishes the stream (buffered streams flush); true on success.
    virtual bool close() = 0;
    // False when the stream cannot be used (a file that did not open).
    virtual bool isOpen() = 0;
    virtual uint64_t getSize() = 0;
    virtual uint64_t tell() = 0;
    // Moves by origin (PStreamSeekOrigin; an unknown origin means position
    // 0). A target outside 0..size answers false and nothing moves; on
    // success position (may be null) receives the new position.
    virtual bool seek(int64_t offset, uint64_t* position, int32_t origin) = 0;

    // One byte (0 to 255), or -1 when nothing could be read.
    int32_t readChar();

    // Reads from the position to the end into one new engine-heap block (the
    // caller frees it with PFree). terminate appends one zero byte, or two
    // when wide is also set, so that the data can be used as text. size (may
    // be null) receives the bytes read plus the terminator. Null (and size
    // 0) when memory ran out or the total would not fit in 32 bits; nothing
    // of the partial data survives.
    void* readAll(uint32_t* size, bool terminate, bool wide);

    // The name, or "" when there is none.
    const char* getName() const { return m_name != nullptr ? m_name : ""; }
    // The path of the source the stream stands for, or "" when there is none.
    const char* getPath() const { return m_path != nullptr ? m_path : ""; }
    // Replaces the name with a copy of name (null clears it).
    void setName(const char* name);
    int32_t getDirection() const { return m_direction; }
    bool isInput() const { return m_direction == PSTREAM_INPUT; }

    // State of the XML tokenizer kept with the stream (false at first).
    bool getWhiteSpaceFlag() const { return m_whiteSpaceFlag; }
    void setWhiteSpaceFlag(bool flag) { m_whiteSpaceFlag = flag; }

    // The target of a seek by the interface's rules, for stream classes:
    // false when it lies outside 0..size (or position is above size).
    static bool s_seekTarget(uint64_t position, uint64_t size, int64_t offset, int32_t origin, uint64_t* target);

protected:
    bool m_whiteSpaceFlag = false;
    char* m_name = nullptr;
    char* m_path = nullptr;
    int32_t m_direction;
};

} // namespace PSSG
