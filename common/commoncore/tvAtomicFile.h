// tvAtomicFile.h
// The one way to replace a file the user or the system keeps (profiles,
// settings, saved databases, caches, reports): the new contents go to a
// temporary file in the target's own folder, every write, the flush to the
// device and the close are checked, and only a complete file is renamed over
// the old one (a rename within one folder replaces it in one step). Any
// failure removes the temporary file, leaves the old file exactly as it was
// and is reported through the error interface with the target's path: once
// while the same target keeps failing, again after it was saved.
// One writer per target at a time: the temporary name is the target's name
// plus c_temporarySuffix.
#pragma once

#include "common/commoncore/tvExport.h"
#include "common/commoncore/tvString.h"

#include <cstdint>

namespace Platform
{
struct plFileObject;
}

namespace CommonCore
{
class TV_EXPORT tvAtomicFile
{
public:
    // Appended to the target's path to name the temporary file.
    static constexpr const char* c_temporarySuffix = ".tmp";

    tvAtomicFile() = default;
    // A file neither committed nor discarded is discarded.
    ~tvAtomicFile();
    tvAtomicFile(const tvAtomicFile&) = delete;
    tvAtomicFile& operator=(const tvAtomicFile&) = delete;

    // Starts replacing path (a native path, UTF-8 or UTF-16). False, after a
    // report, when a file is already open here, the target exists but is
    // write-protected (getLastError: plErrorAccessDenied), or the temporary
    // file cannot be created.
    bool open(const char* path);
    bool open(const char16_t* path);
    bool isOpen() const { return m_file != nullptr; }
    // The target's path as given to open ("" before).
    const char* getPath() const { return m_path.c_str() != nullptr ? m_path.c_str() : ""; }

    // Writes at the temporary file's position. False when nothing is open or
    // the system refuses; the commit then fails too.
    bool write(const void* data, uint64_t size);
    // The temporary file while open, for writers that move over what they
    // wrote (seekable streams); null otherwise. Not to be closed.
    Platform::plFileObject* getHandle() const { return m_file; }
    // A writer that failed on its own (an error of its format, not of the
    // file): the commit will discard instead of publishing half a file.
    void fail(uint32_t error);

    // Flushes the temporary file to the device, closes it and renames it over
    // the target. True when the target now holds exactly what was written;
    // otherwise the temporary file is gone, the target untouched and the
    // failure reported. Nothing is open afterwards in either case.
    bool commit();
    // Drops what was written; the target stays as it was. Reports nothing.
    void discard();

    // The system error (plGetLastFileError codes) of the first failure; 0
    // while nothing failed.
    uint32_t getLastError() const { return m_error; }

    // open, one write of the whole contents, commit.
    static bool s_writeFile(const char* path, const void* data, uint64_t size);
    static bool s_writeFile(const char16_t* path, const void* data, uint64_t size);

private:
    // Records the first failure (the step's name and the system error) and
    // answers false.
    bool failStep(const char* step, uint32_t error);
    void report() const;

    Platform::plFileObject* m_file = nullptr;
    tvString m_path;
    tvString m_temporaryPath;
    uint32_t m_error = 0;
    const char* m_failedStep = nullptr;
};

} // namespace CommonCore
