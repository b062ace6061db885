// plLibrary.cpp
// Module names become absolute paths in the plug-in folder; libraries open
// with RTLD_NODELETE so that dlclose never unmaps code another library may
// still call into.
#include "platform/win32/plLibrary.h"

#include "platform/win32/plModule.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <mutex>
#include <string>

namespace Platform
{
namespace
{
std::mutex s_folderMutex;
std::string s_folderOverride;
thread_local char s_lastError[512] = "";

void setError(const char* reason) { std::snprintf(s_lastError, sizeof(s_lastError), "%s", reason ? reason : ""); }

// The folder of the binary this code is linked into.
std::string defaultFolder()
{
    char path[PATH_MAX] = "";
    Dl_info info{};
    // dladdr names a shared library by the path it was opened with; the main
    // executable may be given by a bare or relative name, so it is read from
    // the process instead.
    if (dladdr(reinterpret_cast<void*>(&plLoadLibrary), &info) != 0 && info.dli_fname &&
        std::strchr(info.dli_fname, '/') != nullptr)
    {
        if (realpath(info.dli_fname, path) == nullptr)
            std::snprintf(path, sizeof(path), "%s", info.dli_fname);
    }
    else if (plGetModuleFileName(nullptr, path, sizeof(path)) == 0)
        return std::string();
    char* slash = std::strrchr(path, '/');
    if (slash == nullptr)
        return std::string();
    // The root folder keeps its separator.
    return std::string(path, slash == path ? 1 : static_cast<size_t>(slash - path));
}

std::string currentFolder()
{
    {
        std::lock_guard<std::mutex> lock(s_folderMutex);
        if (!s_folderOverride.empty())
            return s_folderOverride;
    }
    return defaultFolder();
}

bool hasSuffix(const std::string& text, const char* suffix)
{
    const size_t length = std::strlen(suffix);
    if (text.size() < length)
        return false;
    for (size_t i = 0; i < length; ++i)
    {
        char c = text[text.size() - length + i];
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
        if (c != suffix[i])
            return false;
    }
    return true;
}
} // namespace

size_t plGetLibraryFolder(char* buffer, size_t size)
{
    if (buffer == nullptr || size == 0)
        return 0;
    const std::string folder = currentFolder();
    const size_t copied = folder.size() < size ? folder.size() : size - 1;
    std::memcpy(buffer, folder.data(), copied);
    buffer[copied] = '\0';
    return copied;
}

void plSetLibraryFolder(const char* folder)
{
    std::lock_guard<std::mutex> lock(s_folderMutex);
    s_folderOverride = folder ? folder : "";
    // "a/b/" and "a/b" name the same folder; the root keeps its separator.
    while (s_folderOverride.size() > 1 && s_folderOverride.back() == '/')
        s_folderOverride.pop_back();
}

bool plGetLibraryPath(const char* moduleName, char* buffer, size_t size)
{
    if (buffer != nullptr && size > 0)
        buffer[0] = '\0';
    if (buffer == nullptr || size == 0 || moduleName == nullptr || moduleName[0] == '\0')
        return false;
    // Only bare names: a plug-in is never taken from another folder.
    if (std::strpbrk(moduleName, "/\\") != nullptr || std::strstr(moduleName, "..") != nullptr)
        return false;
    std::string base(moduleName);
    if (hasSuffix(base, ".dll"))
        base.resize(base.size() - 4);
    if (base.empty())
        return false;
    const std::string folder = currentFolder();
    if (folder.empty())
        return false;
    const std::string path = folder + (folder.back() == '/' ? "" : "/") + "lib" + base + ".so";
    if (path.size() + 1 > size)
        return false;
    std::memcpy(buffer, path.c_str(), path.size() + 1);
    return true;
}

void* plLoadLibrary(const char* moduleName)
{
    char path[PATH_MAX];
    if (!plGetLibraryPath(moduleName, path, sizeof(path)))
    {
        setError("not a plug-in module name, or its path cannot be formed");
        return nullptr;
    }
    void* module = dlopen(path, RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (module == nullptr)
    {
        setError(dlerror());
        return nullptr;
    }
    setError("");
    return module;
}

void* plGetProcAddress(void* module, const char* symbolName)
{
    if (module == nullptr || symbolName == nullptr)
        return nullptr;
    return dlsym(module, symbolName);
}

bool plFreeLibrary(void* module)
{
    if (module == nullptr)
        return false;
    // RTLD_NODELETE keeps the library mapped when the count reaches zero.
    dlclose(module);
    return true;
}

const char* plGetLibraryError() { return s_lastError; }
} // namespace Platform
