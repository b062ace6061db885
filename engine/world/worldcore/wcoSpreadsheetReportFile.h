// wcoSpreadsheetReportFile.h
// The output file of a spreadsheet report, "<report>_<date>_<time>.xml" in a
// folder of a file system, handed to the spreadsheet writer as its stream.
// Everything goes to a temporary file beside the target first; only commit
// renames it into place, so an interrupted or failed report never leaves a
// truncated spreadsheet under the report's name.
#pragma once

#include "common/commoncore/tvString.h"
#include "scenegraph/os/PSSGStream.h"

#include <cstdint>

namespace Platform
{
struct plSystemTime;
}

namespace Tarvel
{
class uioFile;
class uioFileSystemInterface;

class wcoSpreadsheetReportFile : public PSSG::PStream
{
public:
    // Appended to the file name while the report is being written.
    static constexpr const char* c_temporarySuffix = ".tmp";

    // "<report>_<dd-mm-yyyy>_<hh-mm-ss>.xml". False (out emptied) when the
    // report name is null, empty, "." or "..", or holds '/', '\\' or ':': a
    // report name never chooses the folder.
    static bool s_buildFileName(const char* reportName, const Platform::plSystemTime& time, CommonCore::tvString& out);

    wcoSpreadsheetReportFile();
    // Discards the file when commit was not called.
    ~wcoSpreadsheetReportFile() override;

    // Opens the temporary file of the report named with the local date and
    // time in folder (null or empty: the file system's root) for writing.
    // False when an argument is bad, a file is already open or the file
    // cannot be created.
    bool open(uioFileSystemInterface* fileSystem, const char* folder, const char* reportName);
    // As open, with the time given.
    bool open(uioFileSystemInterface* fileSystem, const char* folder, const char* reportName,
              const Platform::plSystemTime& time);
    // Closes the file and renames it over the target. False, with the
    // temporary file removed and any older target untouched, when nothing
    // is open, a write failed, or the close or the rename failed.
    bool commit();
    // Closes and removes the temporary file.
    void discard();
    // The target's path in the file system ("folder/name"); empty before open.
    const CommonCore::tvString& getPath() const { return m_path; }

    // Writes at the end of the file; a failure is remembered for commit.
    bool write(const void* data, uint64_t count) override;
    // The same as commit.
    bool close() override;
    bool isOpen() override { return m_file != nullptr; }
    uint64_t getSize() override { return m_written; }
    uint64_t tell() override { return m_written; }
    // The stream only writes: reading answers nothing, seeking is refused.
    uint64_t read(void* buffer, uint64_t count) override;
    bool skip(uint64_t count) override;
    PSSG::PResult peek(void* buffer, uint64_t count, uint64_t* copied) override;
    bool seek(int64_t offset, uint64_t* position, int32_t origin) override;

private:
    // Closes the file; false when the close failed.
    bool closeFile();
    bool nativePath(const CommonCore::tvString& path, CommonCore::tvString& out) const;

    uioFileSystemInterface* m_fileSystem = nullptr;
    uioFile* m_file = nullptr;
    CommonCore::tvString m_path;
    CommonCore::tvString m_temporaryPath;
    uint64_t m_written = 0;
    bool m_failed = false;
};

} // namespace Tarvel
