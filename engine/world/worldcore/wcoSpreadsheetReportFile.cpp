// wcoSpreadsheetReportFile.cpp
#include "engine/world/worldcore/wcoSpreadsheetReportFile.h"

#include "common/commoncore/tvCrt.h"
#include "common/utility/uio/uioFileSystemInterface.h"
#include "platform/win32/plFile.h"
#include "platform/win32/plSystem.h"

#include <cstring>

namespace Tarvel
{
using CommonCore::tvString;

// Presents an atomically written file as an output stream, so that a spreadsheet document can be
// sent straight to a time-stamped report. Opening builds the name, joins it to the folder, has the
// file system turn the result into a native path and starts the atomic file on it. Writes then
// append and count bytes until commit or close ends the report; discarding, which the destructor
// also does, drops what was not committed. Size and position both answer that byte count.
bool wcoSpreadsheetReportFile::s_buildFileName(const char* reportName, const Platform::plSystemTime& time,
                                               tvString& out)
{
    out.destroy();
    if (reportName == nullptr || reportName[0] == 0 || std::strcmp(reportName, ".") == 0 ||
        std::strcmp(reportName, "..") == 0 || std::strpbrk(reportName, "/\\:") != nullptr)
        return false;
    char stamp[64];
    // 5 March 2024 at 09:07:03 gives "_05-03-2024_09-07-03.xml". The time uses hyphens because a
    // Windows file name cannot hold a colon.
    CommonCore::tvSnprintf(stamp, sizeof(stamp), "_%02d-%02d-%04d_%02d-%02d-%02d.xml", int(time.day), int(time.month),
                           int(time.year), int(time.hour), int(time.minute), int(time.second));
    out = reportName;
    out += stamp;
    return true;
}

wcoSpreadsheetReportFile::wcoSpreadsheetReportFile() : PSSG::PStream(nullptr, nullptr, PSSG::PSTREAM_OUTPUT) {}

wcoSpreadsheetReportFile::~wcoSpreadsheetReportFile() { discard(); }

bool wcoSpreadsheetReportFile::open(uioFileSystemInterface* fileSystem, const char* folder, const char* reportName)
{
    Platform::plSystemTime now{};
    Platform::plGetLocalTime(&now);
    return open(fileSystem, folder, reportName, now);
}

bool wcoSpreadsheetReportFile::open(uioFileSystemInterface* fileSystem, const char* folder, const char* reportName,
                                    const Platform::plSystemTime& time)
{
    if (fileSystem == nullptr || m_file.isOpen())
        return false;
    tvString name;
    if (!s_buildFileName(reportName, time, name))
        return false;
    tvString path;
    if (folder != nullptr && folder[0] != 0)
    {
        path = folder;
        path += "/";
    }
    path += name;
    tvString nativeTarget;
    if (!fileSystem->getNativePathText(path.c_str(), nativeTarget) || !m_file.open(nativeTarget.c_str()))
        return false;
    // Set only once the file is open, so a refused or failed open leaves the path and count of an
    // earlier report as they were.
    m_path = path;
    m_written = 0;
    return true;
}

bool wcoSpreadsheetReportFile::write(const void* data, uint64_t count)
{
    if (!m_file.write(data, count))
        return false;
    // Only successful writes count, so getSize and tell leave out a block that failed.
    m_written += count;
    return true;
}

bool wcoSpreadsheetReportFile::commit() { return m_file.commit(); }

void wcoSpreadsheetReportFile::discard() { m_file.discard(); }

bool wcoSpreadsheetReportFile::close() { return commit(); }

uint64_t wcoSpreadsheetReportFile::read(void*, uint64_t) { return 0; }

bool wcoSpreadsheetReportFile::skip(uint64_t) { return false; }

PSSG::PResult wcoSpreadsheetReportFile::peek(void*, uint64_t, uint64_t* copied)
{
    if (copied != nullptr)
        *copied = 0;
    return PSSG::PResult(17);
}

bool wcoSpreadsheetReportFile::seek(int64_t, uint64_t*, int32_t) { return false; }

} // namespace Tarvel
