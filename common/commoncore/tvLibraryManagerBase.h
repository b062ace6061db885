// tvLibraryManagerBase.h
// Loads, reloads and unloads data libraries. A library is always held as one
// contiguous block (the root object at its start), loaded either from its
// binary cache (".klb") when that is allowed and strictly newer than every
// source file, or built from its XML form into the same image and loaded the
// same way. Concrete managers supply file access and policy; everything here
// runs on the main thread, and every failure is a false result that keeps the
// previously loaded library in place.
#pragma once

#include "common/commoncore/tvFileName.h"
#include "common/commoncore/tvLibImage.h"
#include "common/commoncore/tvVector.h"

#include <cstdint>

namespace CommonCore
{
class tvArenaStringPool;
class tvLibLoadContext;
class tvTypeRegistration;
class tvTypeRegistry;
class tvXmlDocument;

// One loaded library.
struct tvLibraryInstance
{
    tvFileName fileName;                      // the library's main file
    const tvTypeRegistration* type = nullptr; // root class
    void* data = nullptr;                     // owned by the manager; the root object at its start
    uint32_t size = 0;
    bool modified = false;
};

// A source file other than a library's main file, and the library built from it.
struct tvLibraryDependency
{
    tvFileName dependency;
    tvFileName owner;
};

class tvLibraryManagerBase
{
public:
    // registry null: this library's global registry.
    explicit tvLibraryManagerBase(tvTypeRegistry* registry = nullptr);
    tvLibraryManagerBase(const tvLibraryManagerBase&) = delete;
    tvLibraryManagerBase& operator=(const tvLibraryManagerBase&) = delete;
    // Unloads every library.
    virtual ~tvLibraryManagerBase();

    // --- Supplied by the concrete manager ---
    // A new document (the caller owns it) or null.
    virtual tvXmlDocument* readXml(const char* fileName) = 0;
    virtual bool writeXml(const char* fileName, const char* folder, tvXmlDocument* document) = 0;
    // The whole file in a block of memoryAlloc (the caller frees it), or null and 0.
    virtual void readFile(const char* name, uint8_t*& data, uint32_t& size) = 0;
    virtual void writeFile(const char* name, const uint8_t* data, uint32_t size) = 0;
    // False when the binary is absent or a source exists whose date is not
    // strictly older than the binary's (outIndex names it).
    virtual bool isUpToDate(const char* binaryName, const char* const* sourceNames, uint32_t count, uint32_t option,
                            uint32_t& outIndex) = 0;
    // The binary exists and the source is absent or strictly older.
    virtual bool isNewer(const char* binaryName, const char* sourceName, uint32_t option) = 0;
    // Every file with the extension; with names null only the count is given.
    virtual void listFiles(const char* extension, tvFileName* names, uint32_t& count) = 0;
    virtual bool binaryAllowed() = 0;
    virtual bool writeBinary() = 0;
    // Stored in every image built here; an image with another text is ignored.
    virtual const char* versionText() = 0;

    // --- Loading ---
    // From the cache when allowed and up to date, else from XML. binaryWritten
    // tells whether a fresh ".klb" was written.
    bool loadLibrary(const char* fileName, bool& binaryWritten, uint32_t option);
    // A library whose entries live in files of their own: every file with the
    // root class's own-file extension becomes one entry of the root's
    // "chunks" keyed pointer vector, keyed by the file's name without its
    // extension. From the cache when allowed, up to date and built from the
    // same number of chunk files; else from the chunks' XML.
    bool loadChunkedLibrary(const char* fileName, const tvTypeRegistration* type, uint32_t option);
    // Loads "<fileName>.klb" when it is sound and up to date; false otherwise
    // (the caller then falls back to XML). For a chunked library `type` is its
    // root class, and the number of chunk files must match the cache's.
    bool loadBinary(const char* fileName, uint32_t option, const tvTypeRegistration* type);
    // Validates the image, copies and relocates its data block, gives every
    // polymorphic object its class identity, checks every pointer field
    // reachable from the root (tvLibImageCheck) and publishes the block. A
    // refused image is reported with fileName and leaves the previously
    // loaded library in place. The image stays the caller's.
    bool instantiate(const char* fileName, const uint8_t* image, uint32_t size);
    // Last error of loadBinary / instantiate / image building, for tools and tests.
    tvLibImageError lastImageError() const { return m_lastImageError; }

    bool reload(const char* fileName);
    // Writes the loaded library of that root class as XML through writeXml;
    // false when none is loaded or the writing fails.
    bool saveLibraryXml(const tvTypeRegistration* type, const char* fileName, const char* folder);
    // Writes data, an object of the root class type that need not be the
    // loaded library (one built by the caller), as XML through writeXml;
    // false when data is null or the writing fails.
    bool saveLibraryXml(const tvTypeRegistration* type, const void* data, const char* fileName, const char* folder);
    void unloadAll();
    void publishAll();

    // --- Queries used by editors and the value types ---
    bool isLibraryFile(const char* fileName) const;
    // ownerName is the library that the file belongs to (the file itself when
    // it is no dependency); true when that library is loaded and not modified.
    bool canReload(const char* fileName, tvFileName& ownerName) const;
    void addDependency(const char* owner, const char* dependency);
    void markModified(const void* address);
    void* allocateObject(uint32_t size, const char* file, uint32_t line, const char* tag);
    // Nothing for an address inside a loaded library's block (it is freed with
    // the library); otherwise the core library's release.
    void releaseObject(void* address, const char* file, uint32_t line);
    const tvLibraryInstance* findInstanceByType(const tvTypeRegistration* type) const;
    const tvLibraryInstance* findInstanceByName(const char* fileName) const;
    uint32_t getInstanceCount() const { return m_instances.size(); }
    const tvLibraryDependency* getDependencies(uint32_t& count) const
    {
        count = m_dependencies.size();
        return count ? &m_dependencies[0] : nullptr;
    }

private:
    // instantiate's work; checkPointers false only for an image this manager
    // has just built itself from XML, whose pointer slots are all in its
    // relocation table by construction (the walk would only cost time).
    bool instantiateImage(const char* fileName, const uint8_t* image, uint32_t size, bool checkPointers);

protected:
    // --- The class registry as the manager sees it (m_registry by default). ---
    virtual const tvTypeRegistration* classByHash(uint32_t hash);
    // Gives a loaded object the identity (first machine word) of type and
    // puts every other byte back as it was loaded: keep-fields constructors
    // still run the constructors of members such as key nodes and vectors,
    // which would reset them. False for a class without identity.
    bool giveIdentity(const tvTypeRegistration& type, void* object);
    // Stores the library block in the root class's registration (null clears it).
    virtual void publish(const tvTypeRegistration* type, void* data);
    // Destroys the fields of a modified library's root object before its block goes.
    virtual void destroyRoot(const tvTypeRegistration* type, void* data);
    // Own-file extension of a chunked root class, or null.
    virtual const char* ownFileExtension(const tvTypeRegistration* type);
    // Reads the XML form and builds its image (a block of memoryAlloc that the
    // caller frees); false when the XML cannot be read or built.
    virtual bool buildXmlImage(const char* fileName, const tvTypeRegistration* chunkedType, uint8_t*& image,
                               uint32_t& size);

    // Reads every chunk file of a chunked library into one image; false when
    // the root class has no "chunks" keyed pointer vector or a chunk fails.
    bool buildChunkedImage(const char* fileName, const tvTypeRegistration* type, uint8_t*& image, uint32_t& size);
    // The steps after a library's objects are read: empties the library-wide
    // indexes, runs the class's load hook (which fills them and the run-time
    // pointers), records their links as pointer slots and builds the image.
    bool finishImage(const char* fileName, const tvTypeRegistration* type, uint8_t* root, tvArenaStringPool& arena,
                     tvLibLoadContext& context, const tvVector<tvFileName>& sources, uint32_t chunkCount,
                     uint8_t*& image, uint32_t& size);
    bool loadFromXml(const char* fileName, const tvTypeRegistration* chunkedType, bool& binaryWritten);
    tvLibraryInstance* findInstance(const tvTypeRegistration* type);

    // The classes that library images name; not owned.
    tvTypeRegistry* m_registry;
    tvVector<tvLibraryDependency> m_dependencies;
    tvVector<tvLibraryInstance> m_instances;
    tvLibImageError m_lastImageError = tvLibImageError::None;
};
} // namespace CommonCore
