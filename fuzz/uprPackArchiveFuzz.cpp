// uprPackArchiveFuzz.cpp
// libFuzzer entry for pack archives: the input is a table (.ktc) and the
// pack (.kpk) it describes, both served from memory as the memory archive
// serves a pack held in memory: a 32-bit little-endian table size, the
// table, then the pack. A table that loads is then used as the path resolver
// uses it: every listed file is looked up, its attributes taken and its
// bytes read whole. A crash, a leak or an out-of-bounds access is a fault of
// the table checks; a refused table is not.
#include "common/utility/uio/uioFileReader.h"
#include "common/utility/uio/uioFileSystemMemoryCache.h"
#include "common/utility/uio/uioUtilityFileIO.h"
#include "common/utility/upr/uprArchive.h"
#include "fuzz/PSSGFuzzSetup.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace
{
using namespace Tarvel;

// The archive over two memory blocks. The blocks are the caller's and must
// outlive the archive.
class MemoryPackArchive final : public uprArchive
{
public:
    MemoryPackArchive() : uprArchive(10, uioUtilityFileIO::getInstance().getMemoryCache(), "<fuzz pack>") {}

    PSSG::PResult open(const uint8_t* table, uint64_t tableSize, const uint8_t* pack, uint64_t packSize)
    {
        auto* memoryCache = static_cast<uioMemoryCache*>(getFileSystem());
        uioFile* tableFile = nullptr;
        if (memoryCache == nullptr || memoryCache->openMemoryBlock(pack, packSize, true, &m_archiveFile) != UIO_SUCCESS)
        {
            m_archiveFile = nullptr;
            return PSSG::PE_RESULT_UNKNOWN_ERROR;
        }
        if (memoryCache->openMemoryBlock(table, tableSize, false, &tableFile) != UIO_SUCCESS)
            return PSSG::PE_RESULT_UNKNOWN_ERROR;
        const PSSG::PResult result = loadTable(tableFile, false);
        uioUtilityFileIO::closeFile(nullptr, tableFile);
        return result;
    }
};

// Reads a member whole through the reader the resolver would hand out.
void readMember(const MemoryPackArchive& archive, const char* name)
{
    uprFileAttributes attributes{};
    archive.getFileAttributes(CommonCore::tvFileNameRef(name), &attributes, false);
    uioFileReader* reader = archive.openStream(CommonCore::tvFileNameRef(name));
    if (reader == nullptr)
        return;
    uint8_t buffer[4096];
    while (reader->read(buffer, sizeof(buffer)) != 0)
    {
    }
    reader->close();
    delete reader;
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    Tarvel::tviPreInitEngine();
    PSSGFuzz::require(uioUtilityFileIO::getInstance().start() == 0, "file layer");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 4)
        return 0;
    const uint32_t tableSize =
        uint32_t(data[0]) | uint32_t(data[1]) << 8 | uint32_t(data[2]) << 16 | uint32_t(data[3]) << 24;
    if (tableSize > size - 4)
        return 0;
    const uint8_t* table = data + 4;
    const uint8_t* pack = table + tableSize;
    MemoryPackArchive archive;
    if (archive.open(table, tableSize, pack, size - 4 - tableSize) != PSSG::PE_RESULT_NO_ERROR)
        return 0;
    CommonCore::tvVector<const char*> names;
    archive.listFiles("", names);
    for (uint32_t i = 0; i < names.size() && i < 64; ++i)
        readMember(archive, names[i]);
    return 0;
}
