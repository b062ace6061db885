// wcoSpreadsheetReportFile.h
// The output file of a spreadsheet report, "<report>_<date>_<time>.xml" in a
// folder of a file system, handed to the spreadsheet writer as its stream.
// Everything goes through the atomic writer (CommonCore::tvAtomicFile): only
// commit puts the file in place, so an interrupted or failed report never
// leaves a truncated spreadsheet under the report's name.
#pragma once

#include "common/commoncore/tvAtomicFile.h"
#include "common/commoncore/tvString.h"
#include "scenegraph/os/PSSGStream.h"

#include <cstdint>

namespace Platform
{
struct plSystemTime;
}

namespace Tarvel
{
class uioFileSystemInterface;

class wcoSpreadsheetReportFile : public PSSG::PStream
{
public:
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
    // Puts the file in place. False, with any older target untouched, when
    // nothing is open or a write, the flush, the close or the rename failed
    // (reported by the atomic writer).
    bool commit();
    // Drops what was written.
    void discard();
    // The target's path in the file system ("folder/name"); empty before open.
    const CommonCore::tvString& getPath() const { return m_path; }

    // Writes at the end of the file; a failure is remembered for commit.
    bool write(const void* data, uint64_t count) override;
    // The same as commit.
    bool close() override;
    bool isOpen() override { return m_file.isOpen(); }
    uint64_t getSize() override { return m_written; }
    uint64_t tell() override { return m_written; }
    // The stream only writes: reading answers nothing, seeking is refused.
    uint64_t read(void* buffer, uint64_t count) override;
    bool skip(uint64_t count) override;
    PSSG::PResult peek(void* buffer, uint64_t count, uint64_t* copied) override;
    bool seek(int64_t offset, uint64_t* position, int32_t origin) override;

private:
    CommonCore::tvAtomicFile m_file;
    CommonCore::tvString m_path;
    uint64_t m_written = 0;
};

} // namespace Tarvel
