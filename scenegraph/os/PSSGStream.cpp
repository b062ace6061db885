/*
 * Implements the parts of a stream that do not depend on where its bytes come from; derived
 * classes supply the virtual read that readChar and readAll call. readAll gathers an input of
 * unknown length in a chain of fixed-size pieces, then joins them into one block for the caller.
 * The seek arithmetic is a static function without side effects on the stream, so a derived class
 * passes in its own position and size and applies the result itself.
 */
#include "scenegraph/os/PSSGStream.h"

#include "scenegraph/os/PSSGMemorySystem.h"
#include "scenegraph/os/PSSGStringHeap.h"
#include "scenegraph/os/PSSGTextUtil.h"

#include <cstring>

namespace PSSG
{
namespace
{
// One piece of readAll, chained in read order.
struct ReadPiece
{
    ReadPiece* m_next;
    uint64_t m_count;
    unsigned char m_data[PStream::c_readAllPieceSize];
};

void freePieces(ReadPiece* piece)
{
    while (piece != nullptr)
    {
        ReadPiece* next = piece->m_next;
        PFree(piece);
        piece = next;
    }
}
} // namespace

PStream::PStream(const char* name, const char* path, int32_t direction)
    : m_name(copyText(name)), m_path(copyText(path)), m_direction(direction)
{
}

PStream::~PStream()
{
    freeText(m_name);
    freeText(m_path);
}

void PStream::setName(const char* name)
{
    // Copied before the old name is freed, so name may point into the current one, as in
    // setName(getName()).
    char* copy = copyText(name);
    freeText(m_name);
    m_name = copy;
}

int32_t PStream::readChar()
{
    // Unsigned, so a 0xFF byte comes back as 255 and cannot be confused with the -1 for no data.
    unsigned char byte = 0;
    if (read(&byte, 1) != 1)
        return -1;
    return byte;
}

void* PStream::readAll(uint32_t* size, bool terminate, bool wide)
{
    // Cleared up front so that each failure return below already reports 0.
    if (size != nullptr)
        *size = 0;
    const uint64_t terminatorBytes = terminate ? (wide ? 2 : 1) : 0;

    ReadPiece* first = nullptr;
    // Points at the link to fill next: first itself, then the m_next of the last piece, so
    // appending needs no walk.
    ReadPiece** tail = &first;
    uint64_t total = 0;
    for (;;)
    {
        // Pieces and the result are overwritten at once: taken without the
        // heap's fill pattern, which would double the bytes written.
        ReadPiece* piece = static_cast<ReadPiece*>(PMallocNoFill(sizeof(ReadPiece)));
        if (piece == nullptr)
        {
            freePieces(first);
            return nullptr;
        }
        uint64_t count = read(piece->m_data, c_readAllPieceSize);
        // Only a read of 0 ends the loop; a short read just makes a piece that is not full.
        if (count == 0)
        {
            PFree(piece);
            break;
        }
        // A stream that claims more than it was asked for is not trusted.
        if (count > c_readAllPieceSize)
            count = c_readAllPieceSize;
        // Ends the chain before the piece is linked in, so freePieces can run on it at any
        // failure.
        piece->m_next = nullptr;
        piece->m_count = count;
        *tail = piece;
        tail = &piece->m_next;
        total += count;
        // The size is reported in 32 bits: a longer stream cannot be
        // described, so it is refused rather than reported short.
        if (total > UINT32_MAX - terminatorBytes)
        {
            freePieces(first);
            return nullptr;
        }
    }

    unsigned char* buffer = static_cast<unsigned char*>(PMallocNoFill(static_cast<size_t>(total + terminatorBytes)));
    if (buffer == nullptr)
    {
        freePieces(first);
        return nullptr;
    }
    uint64_t offset = 0;
    for (ReadPiece* piece = first; piece != nullptr;)
    {
        std::memcpy(buffer + offset, piece->m_data, piece->m_count);
        offset += piece->m_count;
        ReadPiece* next = piece->m_next;
        PFree(piece);
        piece = next;
    }
    for (uint64_t i = 0; i < terminatorBytes; ++i)
        buffer[total + i] = 0;
    if (size != nullptr)
        *size = static_cast<uint32_t>(total + terminatorBytes);
    return buffer;
}

bool PStream::s_seekTarget(uint64_t position, uint64_t size, int64_t offset, int32_t origin, uint64_t* target)
{
    // Also keeps size - position below from wrapping.
    if (position > size)
        return false;
    // The magnitude of a negative offset, safe for INT64_MIN.
    const uint64_t magnitude = offset < 0 ? 0 - static_cast<uint64_t>(offset) : static_cast<uint64_t>(offset);
    uint64_t result;
    switch (origin)
    {
    case PSTREAM_SEEK_SET:
        if (offset < 0 || magnitude > size)
            return false;
        result = magnitude;
        break;
    case PSTREAM_SEEK_CUR:
        if (offset < 0)
        {
            if (magnitude > position)
                return false;
            result = position - magnitude;
        }
        else
        {
            // Compared with the room left rather than by adding first, which could overflow: at
            // position 90 of 100, an offset of 10 is accepted and 11 refused.
            if (magnitude > size - position)
                return false;
            result = position + magnitude;
        }
        break;
    case PSTREAM_SEEK_END:
        if (offset < 0 || magnitude > size)
            return false;
        // The offset counts back from the end: size 100 and offset 10 give 90.
        result = size - magnitude;
        break;
    default:
        result = 0;
        break;
    }
    *target = result;
    return true;
}

} // namespace PSSG
