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

bool wcoSpreadsheetReportFile::s_buildFileName(const char* reportName, const Platform::plSystemTime& time,
                                               tvString& out)
{
    out.destroy();
    if (reportName == nullptr || reportName[0] == 0 || std::strcmp(reportName, ".") == 0 ||
        std::strcmp(reportName, "..") == 0 || std::strpbrk(reportName, "/\\:") != nullptr)
        return false;
    char stamp[64];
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
    if (fileSystem == nullptr || m_file != nullptr)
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
    tvString temporaryPath(path);
    temporaryPath += c_temporarySuffix;

    uioFile* file = nullptr;
    if (fileSystem->open(temporaryPath.c_str(), UIO_OPEN_WRITE, 0, &file) != UIO_SUCCESS || file == nullptr)
        return false;
    m_fileSystem = fileSystem;
    m_file = file;
    m_path = path;
    m_temporaryPath = temporaryPath;
    m_written = 0;
    m_failed = false;
    return true;
}

bool wcoSpreadsheetReportFile::write(const void* data, uint64_t count)
{
    if (m_file == nullptr)
        return false;
    if (count == 0)
        return true;
    if (data == nullptr || m_fileSystem->write(m_file, data, count) != UIO_SUCCESS)
    {
        m_failed = true;
        return false;
    }
    m_written += count;
    return true;
}

bool wcoSpreadsheetReportFile::commit()
{
    if (m_file == nullptr)
        return false;
    bool result = closeFile() && !m_failed;
    tvString nativeTemporary;
    const bool haveTemporary = nativePath(m_temporaryPath, nativeTemporary);
    if (result)
    {
        tvString nativeTarget;
        result =
            haveTemporary && nativePath(m_path, nativeTarget) &&
            Platform::plMoveFile(nativeTemporary.c_str(), nativeTarget.c_str(), Platform::plMoveFileReplaceExisting);
    }
    if (!result && haveTemporary)
        Platform::plDeleteFile(nativeTemporary.c_str());
    m_temporaryPath.destroy();
    return result;
}

void wcoSpreadsheetReportFile::discard()
{
    if (m_file == nullptr)
        return;
    closeFile();
    tvString nativeTemporary;
    if (nativePath(m_temporaryPath, nativeTemporary))
        Platform::plDeleteFile(nativeTemporary.c_str());
    m_temporaryPath.destroy();
}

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

bool wcoSpreadsheetReportFile::closeFile()
{
    const bool closed = m_fileSystem->close(m_file) == UIO_SUCCESS;
    m_file = nullptr;
    return closed;
}

bool wcoSpreadsheetReportFile::nativePath(const tvString& path, tvString& out) const
{
    if (m_fileSystem == nullptr || path.empty())
        return false;
    const uint32_t length = m_fileSystem->getNativePathLength(path.c_str(), path.len());
    if (!out.resize(length))
        return false;
    m_fileSystem->buildNativePath(out.getBuffer(), path.c_str(), path.len());
    out.forceLen(static_cast<uint32_t>(std::strlen(out.c_str())));
    return !out.empty();
}

} // namespace Tarvel
