// wgaLibraryManager.cpp
#include "engine/world/worldgame/wgaLibraryManager.h"

#include "common/commoncore/tvError.h"
#include "common/commoncore/tvMemory.h"
#include "common/commoncore/tvString.h"
#include "common/commoncore/tvTypeRegistration.h"
#include "common/commoncore/tvXmlDocument.h"
#include "common/utility/uio/uioAtomicFile.h"
#include "common/utility/uio/uioFileOperation.h"
#include "common/utility/uio/uioFileReader.h"
#include "common/utility/uio/uioFileSystemInterface.h"
#include "common/utility/upr/uprPathResolver.h"
#include "common/xml/ctXmlWriter.h"
#include "engine/world/worldcore/wcoXmlUtil.h"
#include "engine/world/worldgame/wgaLibraryMemory.h"

#include <atomic>
#include <cstring>
#include <new>

namespace Tarvel
{
namespace
{
std::atomic<bool> s_useBinaryLibraries{true};

// Offset of the data size in an image header.
constexpr uint32_t c_dataSizeOffset = 36;

// A cache name must stay inside the cache folder.
bool isBareName(const char* name)
{
    if (name == nullptr || name[0] == 0 || std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0)
        return false;
    return std::strpbrk(name, "/\\:") == nullptr;
}

bool makeFolder(uioFileSystemInterface* fileSystem, const char* path)
{
    const uioEResult result = fileSystem->makeDirectory(path);
    return result == UIO_SUCCESS || result == UIO_ERROR_ALREADY_EXISTS;
}

// The write time of a file the resolver finds; false when none has it.
bool fileTime(const char* name, uint32_t option, uint64_t& time)
{
    if (name == nullptr || name[0] == 0)
        return false;
    const CommonCore::tvFileName fileName(name);
    uprFileAttributes attributes;
    if (!uprPathResolver::getFileAttributes(CommonCore::tvFileNameRef(fileName), &attributes, option != 0))
        return false;
    time = attributes.lastWriteTime;
    return true;
}
} // namespace

wgaLibraryManager* wgaLibraryManager::s_instance = nullptr;

wgaLibraryManager::wgaLibraryManager(uioFileSystemInterface* fileSystem, CommonCore::tvTypeRegistry* registry)
    : CommonCore::tvLibraryManagerBase(registry), m_fileSystem(fileSystem)
{
    if (s_instance == nullptr)
        s_instance = this;
}

wgaLibraryManager::~wgaLibraryManager()
{
    // Here rather than in the base's destructor, where publish would no
    // longer reach this class and the blocks would stay registered.
    unloadAll();
    if (s_instance == this)
        s_instance = nullptr;
}

wgaLibraryManager* wgaLibraryManager::s_create(uioFileSystemInterface* fileSystem)
{
    if (s_instance == nullptr)
    {
        void* block = CommonCore::memoryAlloc(sizeof(wgaLibraryManager), __FILE__, __LINE__, "wgaLibraryManager");
        if (block != nullptr)
            new (block) wgaLibraryManager(fileSystem);
    }
    return s_instance;
}

void wgaLibraryManager::s_destroy()
{
    wgaLibraryManager* instance = s_instance;
    if (instance == nullptr)
        return;
    instance->~wgaLibraryManager();
    CommonCore::memoryFree(instance, __FILE__, __LINE__);
}

void wgaLibraryManager::s_setUseBinaryLibraries(bool use)
{
    s_useBinaryLibraries.store(use, std::memory_order_release);
}

bool wgaLibraryManager::s_getUseBinaryLibraries() { return s_useBinaryLibraries.load(std::memory_order_acquire); }

bool wgaLibraryManager::binaryAllowed() { return s_getUseBinaryLibraries(); }

void wgaLibraryManager::s_readFile(const char* name, uint8_t*& data, uint32_t& size)
{
    data = nullptr;
    size = 0;
    if (s_instance != nullptr)
        s_instance->readFile(name, data, size);
}

void wgaLibraryManager::s_writeBinaryFile(const char* name, const uint8_t* data, uint32_t size)
{
    if (s_instance != nullptr)
        s_instance->writeFile(name, data, size);
}

bool wgaLibraryManager::s_isNewer(const char* binaryName, const char* sourceName, uint32_t option)
{
    return s_instance != nullptr && s_instance->isNewer(binaryName, sourceName, option);
}

const char* wgaLibraryManager::s_getVersion()
{
    return s_instance != nullptr ? s_instance->versionText() : c_defaultVersionText;
}

bool wgaLibraryManager::s_isUpToDate(const char* binaryName, const char* const* sourceNames, uint32_t count,
                                     uint32_t option, uint32_t& outIndex)
{
    outIndex = UINT32_MAX;
    return s_instance != nullptr && s_instance->isUpToDate(binaryName, sourceNames, count, option, outIndex);
}

CommonCore::tvXmlDocument* wgaLibraryManager::readXml(const char* fileName)
{
    if (fileName == nullptr || fileName[0] == 0)
        return nullptr;
    return wcoXmlUtil::s_loadXml(CommonCore::tvFileName(fileName));
}

bool wgaLibraryManager::writeXml(const char* fileName, const char* folder, CommonCore::tvXmlDocument* document)
{
    return CommonCore::ctXmlWriter::writeDocument(document, fileName, folder, m_fileSystem);
}

void wgaLibraryManager::readFile(const char* name, uint8_t*& data, uint32_t& size)
{
    data = nullptr;
    size = 0;
    if (name == nullptr || name[0] == 0)
        return;
    uioFileReader* reader = uprPathResolver::openStream(name);
    if (reader == nullptr)
        return;
    const uint64_t fileSize = reader->size();
    uint8_t* block = nullptr;
    if (fileSize > c_maxImageBytes)
        TV_WARNING_MSG("Data-library image %s is %llu bytes, more than the %llu a cache may have; not read", name,
                       static_cast<unsigned long long>(fileSize), static_cast<unsigned long long>(c_maxImageBytes));
    else if (fileSize > 0)
        block = static_cast<uint8_t*>(CommonCore::memoryAlloc(fileSize, __FILE__, __LINE__, "LibraryFile"));
    uint64_t done = 0;
    while (block != nullptr && done < fileSize)
    {
        const uint64_t got = reader->read(block + done, fileSize - done);
        if (got == 0)
            break;
        done += got;
    }
    reader->close();
    delete reader;
    // A file that could not be read whole is no file: half a cache must never
    // reach the image checks as if it were all there.
    if (block == nullptr || done != fileSize)
    {
        CommonCore::memoryFree(block, __FILE__, __LINE__);
        return;
    }
    data = block;
    size = static_cast<uint32_t>(fileSize);
    notePendingImage(data, size);
}

void wgaLibraryManager::writeFile(const char* name, const uint8_t* data, uint32_t size)
{
    m_lastWriteSucceeded = false;
    if (m_fileSystem == nullptr || !isBareName(name) || (data == nullptr && size != 0))
        return;
    // An existing folder is accepted; a missing "data" is made first.
    if (!makeFolder(m_fileSystem, "data") || !makeFolder(m_fileSystem, "data/binlibrary"))
        return;

    // The cache is replaced only by a complete file; on any failure the old
    // cache (if any) stays as it was.
    CommonCore::tvString path(c_binaryFolder);
    path += name;
    if (!uioWriteFileAtomically(m_fileSystem, path.c_str(), data, size))
        return;
    // Let the resolver find the new cache without a full rescan.
    const CommonCore::tvFileName fileName(name);
    uprPathResolver::refreshOneFile(CommonCore::tvFileNameRef(fileName), c_binaryFolder);
    m_lastWriteSucceeded = true;
}

bool wgaLibraryManager::isUpToDate(const char* binaryName, const char* const* sourceNames, uint32_t count,
                                   uint32_t option, uint32_t& outIndex)
{
    // No source is stale until one is found (the index of none is -1).
    outIndex = UINT32_MAX;
    uint64_t binaryTime = 0;
    if (!fileTime(binaryName, option, binaryTime))
        return false;
    for (uint32_t i = 0; i < count; ++i)
    {
        uint64_t sourceTime = 0;
        // A source that no longer exists does not make the cache stale; one
        // with the cache's own date does.
        if (sourceNames != nullptr && fileTime(sourceNames[i], option, sourceTime) && sourceTime >= binaryTime)
        {
            outIndex = i;
            return false;
        }
    }
    return true;
}

bool wgaLibraryManager::isNewer(const char* binaryName, const char* sourceName, uint32_t option)
{
    uint64_t binaryTime = 0;
    if (!fileTime(binaryName, option, binaryTime))
        return false;
    uint64_t sourceTime = 0;
    return !fileTime(sourceName, option, sourceTime) || sourceTime < binaryTime;
}

void wgaLibraryManager::listFiles(const char* extension, CommonCore::tvFileName* names, uint32_t& count)
{
    // The listed names belong to the resolver: keep them alive while copied.
    uprPathResolver::uprNameHold hold;
    uint32_t found = 0;
    uprPathResolver::listFiles(extension, nullptr, &found);
    if (names == nullptr || found == 0)
    {
        count = found;
        return;
    }
    const char** listed = static_cast<const char**>(
        CommonCore::memoryAlloc(uint64_t(found) * sizeof(const char*), __FILE__, __LINE__, "LibraryList"));
    if (listed == nullptr)
    {
        count = 0;
        return;
    }
    uint32_t listedCount = found;
    uprPathResolver::listFiles(extension, listed, &listedCount);
    // The caller's array holds count names; never write past it.
    const uint32_t copied = listedCount < count ? listedCount : count;
    for (uint32_t i = 0; i < copied; ++i)
        names[i].set(listed[i]);
    CommonCore::memoryFree(listed, __FILE__, __LINE__);
    count = copied;
}

bool wgaLibraryManager::buildXmlImage(const char* fileName, const CommonCore::tvTypeRegistration* chunkedType,
                                      uint8_t*& image, uint32_t& size)
{
    if (!CommonCore::tvLibraryManagerBase::buildXmlImage(fileName, chunkedType, image, size))
        return false;
    notePendingImage(image, size);
    return true;
}

void wgaLibraryManager::notePendingImage(const uint8_t* image, uint32_t size)
{
    m_pendingDataSize = 0;
    if (image != nullptr && size >= CommonCore::LIB_IMAGE_HEADER_SIZE)
        std::memcpy(&m_pendingDataSize, image + c_dataSizeOffset, sizeof(m_pendingDataSize));
}

void wgaLibraryManager::publish(const CommonCore::tvTypeRegistration* type, void* data)
{
    if (type != nullptr)
    {
        void* previous = type->getLoadedData();
        if (previous != nullptr)
            wgaLibraryMemory::s_removeLoadedBlock(previous);
        if (data != nullptr)
        {
            // Publishing again a loaded block: its instance knows the size.
            // A new block comes from the image this manager last read or built.
            uint64_t size = m_pendingDataSize;
            for (uint32_t i = 0; i < m_instances.size(); ++i)
                if (m_instances[i].data == data)
                    size = m_instances[i].size;
            wgaLibraryMemory::s_addLoadedBlock(data, size);
        }
    }
    CommonCore::tvLibraryManagerBase::publish(type, data);
}
} // namespace Tarvel
