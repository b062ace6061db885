// wcoLocDataSet.cpp
#include "engine/world/worldcore/wcoLocDataSet.h"

#include "common/commoncore/tvAtomicFile.h"
#include "common/commoncore/tvMemory.h"
#include "common/utility/uio/uioFileReader.h"
#include "common/utility/upr/uprPathResolver.h"
#include "engine/world/worldcore/wcoLocManager.h"
#include "platform/win32/plFile.h"

namespace Tarvel
{
namespace
{
// The reader keeps sizes and offsets in 32 bits; no localisation file comes
// near 1 GiB, so anything larger is refused as corrupt before allocating.
constexpr uint64_t c_maxTextUnits = (uint64_t(1) << 29) - 1;
// The file layer moves at most 32 bits of bytes per call.
constexpr uint32_t c_ioChunk = 1u << 30;
} // namespace

// Success with a null text means that the file held no whole unit. Callers must therefore test the
// pointer as well as the result.
bool wcoLocEnvironment::s_readWholeFile(const char* path, char16_t** text, uint32_t* units)
{
    *text = nullptr;
    *units = 0;
    if (path == nullptr || *path == 0)
        return false;
    Platform::plFileHandle file =
        Platform::plCreateFile(path, Platform::plFileAccessRead, 0, Platform::plFileCreation::OpenExisting, 0);
    if (file == nullptr)
        return false;
    uint64_t size = 0;
    bool ok = Platform::plGetFileSize(file, &size);
    // The division drops an odd last byte: 5 bytes give 2 units, and a file of 1 byte is treated
    // as empty.
    const uint64_t count = size / 2;
    char16_t* buffer = nullptr;
    if (ok && count != 0)
    {
        // The allocation also refuses sizes over the limit, which is what lets count be narrowed
        // to 32 bits at the end.
        buffer = wcoLocDataSet::s_allocateText(count);
        ok = buffer != nullptr;
        uint64_t done = 0;
        while (ok && done < count * 2)
        {
            const uint32_t chunk = count * 2 - done > c_ioChunk ? c_ioChunk : static_cast<uint32_t>(count * 2 - done);
            uint32_t got = 0;
            // Reading nothing before all bytes have arrived counts as failure, which also keeps
            // the loop from running forever on a file that has become shorter.
            ok = Platform::plReadFile(file, reinterpret_cast<char*>(buffer) + done, chunk, &got) && got != 0;
            done += got;
        }
        if (buffer != nullptr)
            buffer[count] = 0;
    }
    // Closed before the result is examined, so success and failure both release the handle.
    Platform::plCloseFile(file);
    if (!ok)
    {
        if (buffer != nullptr)
            TV_FREE(buffer);
        return false;
    }
    *text = buffer;
    *units = static_cast<uint32_t>(count);
    return true;
}

char16_t* wcoLocDataSet::s_allocateText(uint64_t units)
{
    // At the limit, the units and their zero take exactly 1 GiB, so byte sizes computed from an
    // accepted count fit 32 bits.
    if (units > c_maxTextUnits)
        return nullptr;
    return static_cast<char16_t*>(TV_ALLOC((units + 1) * sizeof(char16_t), "wcoLocText"));
}

const char* wcoLocResolverEnvironment::getLanguageFolderName(int32_t languageIndex)
{
    // Without a manager no index has a folder name, and getDataSet then gives null for each
    // language.
    return m_manager != nullptr ? m_manager->getLangByIndex(languageIndex) : nullptr;
}

wcoLocDataSet* wcoLocResolverEnvironment::getDataSet(int32_t languageIndex)
{
    // One object serves all languages. The index only decides whether there is a set, and
    // listFiles and readFile do not filter by it.
    return getLanguageFolderName(languageIndex) != nullptr ? this : nullptr;
}

void wcoLocResolverEnvironment::refreshFiles()
{
    if (uprPathResolver::isInitialized())
        uprPathResolver::refresh();
}

void wcoLocResolverEnvironment::refreshFile(const char* folder, const char* name)
{
    // The resolver takes the name first and the folder second, the reverse of this method.
    if (uprPathResolver::isInitialized() && name != nullptr)
        uprPathResolver::refreshOneFile(name, folder);
}

bool wcoLocResolverEnvironment::writeFile(const char* path, const void* data, uint64_t size)
{
    return CommonCore::tvAtomicFile::s_writeFile(path, data, size);
}

void wcoLocResolverEnvironment::listFiles(const char* suffix, CommonCore::tvVector<CommonCore::tvString>& names)
{
    if (!uprPathResolver::isInitialized())
        return;
    // The names stay valid only while held: copy them before letting go.
    uprPathResolver::uprNameHold hold;
    uint32_t count = 0;
    // The first call, with no array, only asks for the count. The second fills an array of that
    // size.
    uprPathResolver::listFiles(suffix, nullptr, &count);
    if (count == 0)
        return;
    CommonCore::tvVector<const char*> found;
    // Slots that the second call does not fill stay null and are skipped when copying.
    found.resize(count);
    found.assign(nullptr);
    uint32_t filled = count;
    uprPathResolver::listFiles(suffix, found.data(), &filled);
    // A mount between the two calls can leave the list unfilled.
    for (uint32_t i = 0; i < filled && i < count; ++i)
    {
        if (found[i] != nullptr)
            names.push_back(CommonCore::tvString(found[i]));
    }
}

bool wcoLocResolverEnvironment::readFile(const char* name, char16_t** text, uint32_t* byteSize)
{
    *text = nullptr;
    *byteSize = 0;
    if (name == nullptr || !uprPathResolver::isInitialized())
        return false;
    // The reader belongs to this method from here on, and is closed and deleted whether or not the
    // read succeeds.
    uioFileReader* reader = uprPathResolver::openStream(name);
    if (reader == nullptr)
        return false;
    bool ok = false;
    const uint64_t size = reader->size();
    const uint64_t units = size / 2;
    // An empty file still gets a buffer with its zero, so *text is not null and *byteSize is 2.
    // wcoLocEnvironment::s_readWholeFile gives a null text instead.
    char16_t* buffer = s_allocateText(units);
    if (buffer != nullptr)
    {
        // A reader may hand out less than asked: go on until all is there
        // or it has nothing more.
        uint64_t done = 0;
        while (done < units * 2)
        {
            const uint64_t got = reader->read(reinterpret_cast<char*>(buffer) + done, units * 2 - done);
            if (got == 0)
                break;
            done += got;
        }
        // A file that ends early fails as a whole, and no partial text is handed out.
        ok = done == units * 2;
        buffer[units] = 0;
    }
    reader->close();
    delete reader;
    if (!ok)
    {
        if (buffer != nullptr)
            TV_FREE(buffer);
        return false;
    }
    *text = buffer;
    *byteSize = static_cast<uint32_t>((units + 1) * 2);
    return true;
}

} // namespace Tarvel
