// appTestDocumentsFolder.cpp
// The environment makes the user's game folder under the documents folder
// and the window writes its configuration there: no test of this program may
// touch the real user's documents. Before any test runs, the documents folder
// (XDG_DOCUMENTS_DIR) points at a scratch folder of this process, removed
// when the process ends. Tests that need a folder of their own still take
// one with appScratchDocuments.
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include <unistd.h>

namespace
{
class appTestDocumentsFolder
{
public:
    appTestDocumentsFolder()
    {
        // Named, not made: the environment makes the folders it needs, so a
        // process that never writes there (or ends without unwinding, as a
        // death test's child does) leaves nothing behind.
        m_folder = (std::filesystem::temp_directory_path() / ("appTestDocuments-" + std::to_string(getpid()))).string();
        setenv("XDG_DOCUMENTS_DIR", m_folder.c_str(), 1);
    }
    ~appTestDocumentsFolder()
    {
        std::error_code ignored;
        std::filesystem::remove_all(m_folder, ignored);
    }

private:
    std::string m_folder;
};

const appTestDocumentsFolder s_testDocumentsFolder;
} // namespace
