// uprTestFolder.h
// Test helper: a scratch folder on disk with an operating-system file system
// rooted in it, served by an immediate media driver that the helper owns, so
// that path-resolver tests need no running file-layer thread.
#pragma once

#include "common/utility/uio/uioFileSystem.h"
#include "common/utility/uio/uioMediaDriver.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace Tarvel
{
class uprTestFolder
{
public:
    uprTestFolder()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "uprTestXXXXXX").string();
        std::vector<char> buffer(pattern.begin(), pattern.end());
        buffer.push_back('\0');
        const char* made = ::mkdtemp(buffer.data());
        EXPECT_NE(made, nullptr);
        m_root = made != nullptr ? made : "";
        m_driver = new uioImmediateMediaDriver("upr test");
        m_driver->initialize();
        const std::u16string root16(m_root.begin(), m_root.end());
        m_fileSystem = new uioFileSystem(m_driver, root16.c_str());
    }

    ~uprTestFolder()
    {
        delete m_fileSystem;
        m_driver->shutdown();
        delete m_driver;
        std::error_code ignored;
        std::filesystem::remove_all(m_root, ignored);
    }

    uprTestFolder(const uprTestFolder&) = delete;
    uprTestFolder& operator=(const uprTestFolder&) = delete;

    uioFileSystem* fileSystem() const { return m_fileSystem; }
    const std::string& root() const { return m_root; }
    std::string path(const std::string& relative) const { return m_root + "/" + relative; }

    // Writes a file, making its folders.
    void write(const std::string& relative, const std::string& contents) const
    {
        const std::filesystem::path full = path(relative);
        std::filesystem::create_directories(full.parent_path());
        std::ofstream out(full, std::ios::binary | std::ios::trunc);
        out << contents;
    }
    void makeFolder(const std::string& relative) const { std::filesystem::create_directories(path(relative)); }

private:
    std::string m_root;
    uioImmediateMediaDriver* m_driver = nullptr;
    uioFileSystem* m_fileSystem = nullptr;
};

} // namespace Tarvel
