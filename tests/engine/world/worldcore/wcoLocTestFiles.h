// wcoLocTestFiles.h
// Test helper: localisation files written as UTF-16LE into a scratch folder
// (one sub-folder per language), served to the reader through a small
// environment, and a recorder of the editor message boxes shown meanwhile.
#pragma once

#include "common/commoncore/tvAtomicFile.h"
#include "common/commoncore/tvMemory.h"
#include "engine/world/worldcore/wcoLocDataSet.h"
#include "engine/world/worldcore/wcoLocManager.h"
#include "platform/win32/plDebug.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace wcoLocTest
{
// Encodes text as UTF-16 little-endian bytes, with the byte-order mark when
// asked.
inline std::string toUtf16Le(const std::u16string& text, bool byteOrderMark)
{
    std::string bytes;
    if (byteOrderMark)
        bytes += "\xFF\xFE";
    for (char16_t unit : text)
    {
        bytes += static_cast<char>(unit & 0xFF);
        bytes += static_cast<char>(unit >> 8);
    }
    return bytes;
}

inline std::u16string widen(const std::string& text) { return std::u16string(text.begin(), text.end()); }

// Narrows a wide text holding only ASCII, for readable comparisons.
inline std::string narrow(const char16_t* text)
{
    std::string out;
    for (; text != nullptr && *text != 0; ++text)
        out += *text < 128 ? static_cast<char>(*text) : '?';
    return out;
}

// The files of one language folder.
class FolderDataSet : public Tarvel::wcoLocDataSet
{
public:
    explicit FolderDataSet(std::filesystem::path folder) : m_folder(std::move(folder)) {}

    void listFiles(const char* suffix, CommonCore::tvVector<CommonCore::tvString>& names) override
    {
        std::vector<std::string> found;
        std::error_code ignored;
        for (const auto& item : std::filesystem::directory_iterator(m_folder, ignored))
        {
            const std::string name = item.path().filename().string();
            const std::string end = suffix != nullptr ? suffix : "";
            if (name.size() >= end.size() && name.compare(name.size() - end.size(), end.size(), end) == 0)
                found.push_back(name);
        }
        std::sort(found.begin(), found.end());
        for (const std::string& name : found)
            names.push_back(CommonCore::tvString(name.c_str()));
    }

    bool readFile(const char* name, char16_t** text, uint32_t* byteSize) override
    {
        *text = nullptr;
        *byteSize = 0;
        // Names come from files: they may only name a file of this folder.
        if (name == nullptr || std::strpbrk(name, "/\\:") != nullptr || std::strstr(name, "..") != nullptr)
            return false;
        std::ifstream in(m_folder / name, std::ios::binary);
        if (!in)
            return false;
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const uint64_t units = bytes.size() / 2;
        char16_t* buffer = s_allocateText(units);
        if (buffer == nullptr)
            return false;
        if (units != 0)
            std::memcpy(buffer, bytes.data(), units * 2);
        buffer[units] = 0;
        *text = buffer;
        *byteSize = static_cast<uint32_t>((units + 1) * 2);
        return true;
    }

private:
    std::filesystem::path m_folder;
};

// A scratch folder with one sub-folder per language code. Language indices
// map to codes through the given list, or through a manager's language list
// once follow() names one.
class TestEnvironment : public Tarvel::wcoLocEnvironment
{
public:
    explicit TestEnvironment(std::vector<std::string> codes = {}) : m_codes(std::move(codes))
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "wcoLocTestXXXXXX").string();
        std::vector<char> buffer(pattern.begin(), pattern.end());
        buffer.push_back('\0');
        const char* made = ::mkdtemp(buffer.data());
        EXPECT_NE(made, nullptr);
        m_root = made != nullptr ? made : "";
    }
    ~TestEnvironment() override
    {
        std::error_code ignored;
        std::filesystem::remove_all(m_root, ignored);
    }
    TestEnvironment(const TestEnvironment&) = delete;
    TestEnvironment& operator=(const TestEnvironment&) = delete;

    void follow(const Tarvel::wcoLocManager* manager) { m_manager = manager; }

    const char* getLanguageFolderName(int32_t languageIndex) override
    {
        if (m_manager != nullptr)
            return m_manager->getLangByIndex(languageIndex);
        return languageIndex >= 0 && size_t(languageIndex) < m_codes.size() ? m_codes[size_t(languageIndex)].c_str()
                                                                            : nullptr;
    }
    Tarvel::wcoLocDataSet* getDataSet(int32_t languageIndex) override
    {
        const char* code = getLanguageFolderName(languageIndex);
        if (code == nullptr)
            return nullptr;
        std::filesystem::create_directories(m_root / code);
        m_dataSets.push_back(std::make_unique<FolderDataSet>(m_root / code));
        return m_dataSets.back().get();
    }
    void refreshFiles() override { ++m_refreshCount; }
    void refreshFile(const char* folder, const char* name) override
    {
        m_refreshedFiles.push_back(std::string(folder != nullptr ? folder : "") + (name != nullptr ? name : ""));
    }
    // A language's text folder "loc\<code>\data\text\" is that language's
    // scratch sub-folder; any other path is used as it stands.
    bool writeFile(const char* path, const void* data, uint64_t size) override
    {
        ++m_writeCount;
        if (m_failWrites)
            return false;
        return CommonCore::tvAtomicFile::s_writeFile(mapPath(path).c_str(), data, size);
    }
    bool getUserFolder(CommonCore::tvUniString& out) override
    {
        out = u"/home/user/Documents/Ombral/";
        return true;
    }

    std::string mapPath(const char* path) const
    {
        std::string text = path != nullptr ? path : "";
        const std::string end = "\\data\\text\\";
        const size_t at = text.find(end);
        if (text.rfind("loc\\", 0) == 0 && at != std::string::npos)
            return (m_root / text.substr(4, at - 4) / text.substr(at + end.size())).string();
        return text;
    }
    // The bytes of a language file, empty when it is missing.
    std::string readBytes(const std::string& code, const std::string& name) const
    {
        std::ifstream in(m_root / code / name, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
    const std::filesystem::path& root() const { return m_root; }

    // Writes a language file as UTF-16LE.
    void write(const std::string& code, const std::string& name, const std::u16string& text,
               bool byteOrderMark = true) const
    {
        writeBytes(code, name, toUtf16Le(text, byteOrderMark));
    }
    void writeBytes(const std::string& code, const std::string& name, const std::string& bytes) const
    {
        std::filesystem::create_directories(m_root / code);
        std::ofstream out(m_root / code / name, std::ios::binary | std::ios::trunc);
        out << bytes;
    }

    int m_refreshCount = 0;
    int m_writeCount = 0;
    bool m_failWrites = false;
    std::vector<std::string> m_refreshedFiles;

private:
    std::vector<std::string> m_codes;
    const Tarvel::wcoLocManager* m_manager = nullptr;
    std::filesystem::path m_root;
    std::vector<std::unique_ptr<FolderDataSet>> m_dataSets;
};

// Records the text of every editor message box and answers OK.
class MessageBoxRecorder
{
public:
    MessageBoxRecorder() { Platform::plSetMessageBoxHandler(&MessageBoxRecorder::answer, this); }
    ~MessageBoxRecorder() { Platform::plSetMessageBoxHandler(nullptr, nullptr); }
    MessageBoxRecorder(const MessageBoxRecorder&) = delete;
    MessageBoxRecorder& operator=(const MessageBoxRecorder&) = delete;

    std::vector<std::string> m_texts;

private:
    static Platform::plMbResult answer(const char* text, const char*, uint32_t, void* user)
    {
        static_cast<MessageBoxRecorder*>(user)->m_texts.push_back(text != nullptr ? text : "");
        return Platform::plMbResult::Ok;
    }
};

// The header every test file starts with.
inline std::u16string header(const char* code)
{
    return u"<Localization fileversion=\"4\" language=\"" + widen(code) + u"\">\r\n\r\n";
}

} // namespace wcoLocTest
