// appScratchDocuments.h
// For tests that construct the application object: its environment makes
// the user's game folder under the documents folder and the window writes
// its configuration there. This points the documents folder
// (XDG_DOCUMENTS_DIR) at a fresh scratch folder for the object's lifetime and
// removes the folder afterwards.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include <unistd.h>

class appScratchDocuments
{
public:
    appScratchDocuments()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "appDocumentsXXXXXX").string();
        std::vector<char> buffer(pattern.begin(), pattern.end());
        buffer.push_back('\0');
        if (const char* made = ::mkdtemp(buffer.data()))
            m_folder = made;
        if (const char* previous = std::getenv(c_variable))
            m_previous = previous;
        if (!m_folder.empty())
            setenv(c_variable, m_folder.c_str(), 1);
    }
    ~appScratchDocuments()
    {
        if (m_previous)
            setenv(c_variable, m_previous->c_str(), 1);
        else
            unsetenv(c_variable);
        std::error_code ignored;
        if (!m_folder.empty())
            std::filesystem::remove_all(m_folder, ignored);
    }
    appScratchDocuments(const appScratchDocuments&) = delete;
    appScratchDocuments& operator=(const appScratchDocuments&) = delete;

private:
    static constexpr const char* c_variable = "XDG_DOCUMENTS_DIR";
    std::string m_folder;
    std::optional<std::string> m_previous;
};
