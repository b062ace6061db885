// wcoReportTestSupport.h
// What the spreadsheet-report suites share: the fixed date and time their
// reports are named with (6 December 2026, 09:05:01), and a scratch folder
// under /tmp with an operating-system file system rooted in it, removed
// again with everything written into it.
#pragma once

#include "common/utility/uio/uioFileSystem.h"
#include "platform/win32/plSystem.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace wcoReportTest
{
inline Platform::plSystemTime sampleTime()
{
    Platform::plSystemTime time{};
    time.year = 2026;
    time.month = 12;
    time.day = 6;
    time.hour = 9;
    time.minute = 5;
    time.second = 1;
    return time;
}

class ScratchFolder
{
public:
    ScratchFolder()
    {
        char pattern[] = "/tmp/ombralReportXXXXXX";
        const char* made = mkdtemp(pattern);
        EXPECT_NE(nullptr, made);
        m_root = made != nullptr ? made : "/tmp";
        const std::u16string root16(m_root.begin(), m_root.end());
        m_fileSystem = new Tarvel::uioFileSystem(nullptr, root16.c_str());
    }
    ~ScratchFolder()
    {
        delete m_fileSystem;
        if (m_root != "/tmp")
            std::filesystem::remove_all(m_root);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    const std::string& root() const { return m_root; }
    Tarvel::uioFileSystem* fileSystem() const { return m_fileSystem; }
    // The bytes of the file at relative (empty when it is missing).
    std::string read(const std::string& relative) const
    {
        std::ifstream in(m_root + "/" + relative, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
    bool exists(const std::string& relative) const { return std::filesystem::exists(m_root + "/" + relative); }

private:
    std::string m_root;
    Tarvel::uioFileSystem* m_fileSystem = nullptr;
};

} // namespace wcoReportTest
