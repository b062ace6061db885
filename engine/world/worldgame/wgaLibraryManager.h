// wgaLibraryManager.h
// The world's data-library manager: library sources (".kli") are found through
// the path resolver, and binary caches (".klb") are read through it and
// written under "data/binlibrary/" of the manager's file system. A cache is
// written to a temporary name and renamed only once complete, so a cache that
// is found is whole; one that is short, unreadable or stale is ignored and the
// library is read from XML. Main thread only.
#pragma once

#include "common/commoncore/tvLibraryManagerBase.h"

#include <cstdint>

namespace Tarvel
{
class uioFileSystemInterface;

class wgaLibraryManager : public CommonCore::tvLibraryManagerBase
{
public:
    // Folder of the binary caches, relative to the file system's root.
    static constexpr const char* c_binaryFolder = "data/binlibrary/";
    // Largest cache image read (64 MiB). The images of the game's data
    // libraries are a few MiB; a larger file is not a cache of ours and is
    // refused before anything is allocated, as its XML source would be.
    static constexpr uint64_t c_maxImageBytes = uint64_t(64) << 20;
    // The product's build version text stored in every cache (at most 15
    // characters); caches built by another version are ignored.
    static constexpr const char* c_defaultVersionText = "Tarvel 1.0.0";

    // The first manager made becomes s_instance. registry null: the global
    // class registry. fileSystem (not owned) receives caches and XML saves;
    // null: nothing is written.
    explicit wgaLibraryManager(uioFileSystemInterface* fileSystem = nullptr,
                               CommonCore::tvTypeRegistry* registry = nullptr);
    // Unloads every library (and forgets their memory blocks).
    ~wgaLibraryManager() override;

    // The engine's manager, made by the start-up (s_create) and ended at the
    // application's exit (s_destroy); null outside that span.
    static wgaLibraryManager* s_instance;
    // Makes the manager on the engine heap over fileSystem (the environment's
    // writable medium, may be null) unless one exists; s_instance stays null
    // when no memory can be had.
    static wgaLibraryManager* s_create(uioFileSystemInterface* fileSystem = nullptr);
    // Destroys s_instance; nothing when there is none.
    static void s_destroy();

    // Whether libraries may be read from their binary caches (true at
    // start). The application option "forcexmllibraries" clears it, so that
    // every library is read from its XML form. Process-wide, any thread.
    static void s_setUseBinaryLibraries(bool use);
    static bool s_getUseBinaryLibraries();

    // The file services of the engine's manager as the engine service
    // interface hands them to the gameplay library's own library manager;
    // without the engine's manager they fail (null and 0, false, nothing).
    static void s_readFile(const char* name, uint8_t*& data, uint32_t& size);
    static void s_writeBinaryFile(const char* name, const uint8_t* data, uint32_t size);
    static bool s_isNewer(const char* binaryName, const char* sourceName, uint32_t option);
    static bool s_isUpToDate(const char* binaryName, const char* const* sourceNames, uint32_t count, uint32_t option,
                             uint32_t& outIndex);
    // False: the engine never writes binary libraries.
    static bool s_writeBinaryLibraries() { return false; }
    // The build version text of the engine's manager (the default without
    // one).
    static const char* s_getVersion();

    void setFileSystem(uioFileSystemInterface* fileSystem) { m_fileSystem = fileSystem; }
    // Off by default: the engine reads caches but does not write them; tools
    // that build caches switch it on.
    void setWriteBinary(bool write) { m_writeBinary = write; }
    // At most 15 characters are stored; the text must outlive the manager.
    void setVersionText(const char* text) { m_versionText = text; }
    // Whether the last writeFile left a complete cache in place.
    bool lastWriteSucceeded() const { return m_lastWriteSucceeded; }

    // --- File access and policy ---
    CommonCore::tvXmlDocument* readXml(const char* fileName) override;
    bool writeXml(const char* fileName, const char* folder, CommonCore::tvXmlDocument* document) override;
    // Null and 0 unless the whole file was read.
    void readFile(const char* name, uint8_t*& data, uint32_t& size) override;
    // name must be a bare file name; it is written to the cache folder.
    void writeFile(const char* name, const uint8_t* data, uint32_t size) override;
    // option non-zero: the dates recorded by the resolver's scan may be used;
    // 0: the file system is asked.
    bool isUpToDate(const char* binaryName, const char* const* sourceNames, uint32_t count, uint32_t option,
                    uint32_t& outIndex) override;
    bool isNewer(const char* binaryName, const char* sourceName, uint32_t option) override;
    void listFiles(const char* extension, CommonCore::tvFileName* names, uint32_t& count) override;
    bool binaryAllowed() override;
    bool writeBinary() override { return m_writeBinary; }
    const char* versionText() override { return m_versionText; }

protected:
    // Also registers the block with wgaLibraryMemory, so that frees of texts
    // and arrays inside a loaded library are ignored.
    void publish(const CommonCore::tvTypeRegistration* type, void* data) override;
    bool buildXmlImage(const char* fileName, const CommonCore::tvTypeRegistration* chunkedType, uint8_t*& image,
                       uint32_t& size) override;

private:
    // Remembers the data size named by an image about to be instantiated.
    void notePendingImage(const uint8_t* image, uint32_t size);

    uioFileSystemInterface* m_fileSystem;
    const char* m_versionText = c_defaultVersionText;
    // Data size of the image last handed to the base, for publish.
    uint32_t m_pendingDataSize = 0;
    bool m_writeBinary = false;
    bool m_lastWriteSucceeded = false;
};
} // namespace Tarvel
