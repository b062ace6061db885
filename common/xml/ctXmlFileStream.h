// ctXmlFileStream.h
// A read-only scene-graph stream over a file-layer reader, so that files found
// through the path resolver can be handed to code that reads PSSG::PStream
// (the XML reader reads every file through PStream::readAll). The stream owns
// its reader: closing the stream closes the file, deleting it deletes both.
#pragma once

#include "scenegraph/os/PSSGStream.h"

#include <cstdint>

namespace Tarvel
{
class uioFileReader;
}

namespace CommonCore
{
class ctXmlFileStream : public PSSG::PStream
{
public:
    // Takes ownership of reader; a null reader gives a stream that is not
    // open. The stream's name and path are the reader's name and folder.
    explicit ctXmlFileStream(Tarvel::uioFileReader* reader);
    // Closes the file when close() was not called, then deletes the reader.
    ~ctXmlFileStream() override;

    uint64_t read(void* buffer, uint64_t count) override;
    bool skip(uint64_t count) override;
    // Always false: the stream only reads.
    bool write(const void* data, uint64_t count) override;
    PSSG::PResult peek(void* buffer, uint64_t count, uint64_t* copied) override;
    bool close() override;
    bool isOpen() override;
    uint64_t getSize() override;
    uint64_t tell() override;
    bool seek(int64_t offset, uint64_t* position, int32_t origin) override;

private:
    Tarvel::uioFileReader* m_reader;
};

} // namespace CommonCore
