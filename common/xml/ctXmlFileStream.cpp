// ctXmlFileStream.cpp
#include "common/xml/ctXmlFileStream.h"

#include "common/utility/uio/uioFileReader.h"

namespace CommonCore
{
// Forwards the scene-graph stream calls to one owned file reader. The stream keeps no position of
// its own, so read, skip, peek and seek all act on the reader's. Without a reader it reports
// itself closed, empty and at position 0.
ctXmlFileStream::ctXmlFileStream(Tarvel::uioFileReader* reader)
    : PSSG::PStream(reader != nullptr ? reader->getName() : nullptr, reader != nullptr ? reader->getFolder() : nullptr,
                    PSSG::PSTREAM_INPUT),
      m_reader(reader)
{
}

ctXmlFileStream::~ctXmlFileStream()
{
    if (m_reader != nullptr)
    {
        // The reader leaves its file open when destroyed.
        if (m_reader->isOpen())
            m_reader->close();
        delete m_reader;
    }
}

uint64_t ctXmlFileStream::read(void* buffer, uint64_t count)
{
    if (m_reader == nullptr || buffer == nullptr || count == 0)
        return 0;
    return m_reader->read(buffer, count);
}

bool ctXmlFileStream::skip(uint64_t count)
{
    if (m_reader == nullptr || count > c_maxSkip)
        return false;
    const uint64_t size = m_reader->size();
    const uint64_t position = m_reader->position();
    // At the end even a skip of 0 fails; past this test, size - position cannot wrap below zero.
    if (position >= size)
        return false;
    // With size 100 and position 90, skipping 10 lands on 100 and succeeds, while 11 also stops at
    // 100 but returns false.
    if (count > size - position)
    {
        m_reader->seekFromStart(size);
        return false;
    }
    return m_reader->seekFromStart(position + count);
}

bool ctXmlFileStream::write(const void*, uint64_t) { return false; }

PSSG::PResult ctXmlFileStream::peek(void* buffer, uint64_t count, uint64_t* copied)
{
    uint64_t got = 0;
    if (m_reader != nullptr && buffer != nullptr && count != 0)
    {
        const uint64_t position = m_reader->position();
        got = m_reader->read(buffer, count);
        // Undoes the advance made by the read, so the next read starts with the same bytes.
        m_reader->seekFromStart(position);
    }
    if (copied != nullptr)
        *copied = got;
    // A short peek still delivers the bytes it got; a count of 0 succeeds even without a reader.
    return got == count ? PSSG::PE_RESULT_NO_ERROR : PSSG::PE_RESULT_INSUFFICIENT_DATA;
}

bool ctXmlFileStream::close() { return m_reader != nullptr && m_reader->close(); }

bool ctXmlFileStream::isOpen() { return m_reader != nullptr && m_reader->isOpen(); }

uint64_t ctXmlFileStream::getSize() { return m_reader != nullptr ? m_reader->size() : 0; }

uint64_t ctXmlFileStream::tell() { return m_reader != nullptr ? m_reader->position() : 0; }

bool ctXmlFileStream::seek(int64_t offset, uint64_t* position, int32_t origin)
{
    if (m_reader == nullptr)
        return false;
    uint64_t target = 0;
    if (!s_seekTarget(m_reader->position(), m_reader->size(), offset, origin, &target))
        return false;
    if (!m_reader->seekFromStart(target))
        return false;
    // Written only after the seek succeeded, so a failed call leaves the caller's value untouched.
    if (position != nullptr)
        *position = target;
    return true;
}

} // namespace CommonCore
