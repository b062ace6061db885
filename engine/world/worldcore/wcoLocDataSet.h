// wcoLocDataSet.h
// Where localisation files come from and go to. The localisation manager and
// its reader see the environment's language folders only through these two
// interfaces, so the editor, the game and the tests can each supply their
// own. The default (wcoLocResolverEnvironment) finds files by bare name
// through the path resolver; writes always replace a file whole.
#pragma once

#include "common/commoncore/tvString.h"
#include "common/commoncore/tvUniString.h"
#include "common/commoncore/tvVector.h"

#include <cstdint>

namespace Tarvel
{
class wcoLocManager;

// The localisation data of one language: its folder "loc\<code>\data" and
// its packs.
class wcoLocDataSet
{
public:
    virtual ~wcoLocDataSet() = default;

    // Appends the names of the files that end with suffix, each once, in the
    // set's own order.
    virtual void listFiles(const char* suffix, CommonCore::tvVector<CommonCore::tvString>& names) = 0;
    // Reads the whole file called name. On success *text is a buffer from the
    // general heap (the caller frees it with TV_FREE) holding the file's
    // 16-bit units followed by one zero unit, and *byteSize the bytes of the
    // file plus the two of that zero. False (nothing to free) when the file
    // cannot be opened or read. A trailing odd byte is dropped.
    virtual bool readFile(const char* name, char16_t** text, uint32_t* byteSize) = 0;

    // Helper for implementations: a buffer for units of text plus the zero,
    // or null when units is beyond what one localisation file may hold.
    static char16_t* s_allocateText(uint64_t units);
};

// The environment's side of localisation.
class wcoLocEnvironment
{
public:
    virtual ~wcoLocEnvironment() = default;

    // The folder name (the three-letter code) of a language index; null for
    // an unknown index.
    virtual const char* getLanguageFolderName(int32_t languageIndex) = 0;
    // The data set of a language; null when it has none. The environment
    // keeps ownership.
    virtual wcoLocDataSet* getDataSet(int32_t languageIndex) = 0;
    // Makes files written since the last scan findable. Default: nothing.
    virtual void refreshFiles() {}
    // Makes one file of folder (written just now) findable. Default: the
    // whole refreshFiles.
    virtual void refreshFile(const char* folder, const char* name)
    {
        (void)folder;
        (void)name;
        refreshFiles();
    }
    // Writes size bytes to path, replacing the file; false when it cannot.
    // An implementation must leave the old file whole when the write fails
    // (the atomic writer, CommonCore::tvAtomicFile, does). Only the editor saves localisation; the
    // default writes nothing.
    virtual bool writeFile(const char* path, const void* data, uint64_t size)
    {
        (void)path;
        (void)data;
        (void)size;
        return false;
    }
    // Reads a whole file outside the data sets (a translation to import).
    // On success *text is a TV_ALLOC buffer of *units 16-bit units plus a
    // zero unit, or null with *units 0 for an empty file. False when the file
    // cannot be opened or read. Default: the file system, through
    // s_readWholeFile.
    virtual bool readExternalFile(const char* path, char16_t** text, uint32_t* units)
    {
        return s_readWholeFile(path, text, units);
    }
    // The user's folder for exported translations; false (out untouched)
    // when the environment has none. Default: none.
    virtual bool getUserFolder(CommonCore::tvUniString& out)
    {
        (void)out;
        return false;
    }

    // Reads path whole from the file system; see readExternalFile.
    static bool s_readWholeFile(const char* path, char16_t** text, uint32_t* units);
};

// The default environment: every language's files are found by bare name in
// the path resolver's mounted folders and packs, a language's folder name is
// its code in the manager's list, and files are written relative to the
// current folder.
class wcoLocResolverEnvironment : public wcoLocEnvironment, public wcoLocDataSet
{
public:
    // manager is borrowed and must outlive this object.
    explicit wcoLocResolverEnvironment(const wcoLocManager* manager) : m_manager(manager) {}

    const char* getLanguageFolderName(int32_t languageIndex) override;
    // This object, for every language with a folder name.
    wcoLocDataSet* getDataSet(int32_t languageIndex) override;
    // Refreshes the whole path resolver.
    void refreshFiles() override;
    void refreshFile(const char* folder, const char* name) override;
    // Into the file system from the current folder, replacing the file only
    // once it is written whole.
    bool writeFile(const char* path, const void* data, uint64_t size) override;

    // Empty when the path resolver is not initialised.
    void listFiles(const char* suffix, CommonCore::tvVector<CommonCore::tvString>& names) override;
    bool readFile(const char* name, char16_t** text, uint32_t* byteSize) override;

private:
    const wcoLocManager* m_manager;
};

} // namespace Tarvel
