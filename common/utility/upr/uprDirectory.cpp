// uprDirectory.cpp
#include "common/utility/upr/uprDirectory.h"

#include "common/commoncore/tvFileName.h"
#include "common/commoncore/tvMemory.h"
#include "common/commoncore/tvStringUtil.h"
#include "common/utility/uio/uioFileReader.h"
#include "common/utility/uio/uioFileSystemInterface.h"
#include "common/utility/uio/uioUtilityFileIO.h"
#include "common/utility/upr/uprArchive.h"
#include "common/utility/upr/uprPathResolver.h"
#include "platform/win32/plFile.h"

#include <sys/stat.h>

#include <cstring>
#include <new>
#include <string>
#include <utility>
#include <vector>

namespace Tarvel
{
// Scans folder trees of a file system into two red-black trees keyed by hashed text, one of files
// and one of folders, and answers lookups and opens from them. addRoot and refresh go through
// scanRoot to the recursive scanFolder, which hands files to addFile; refreshOneFile reaches
// addFile without a scan. Opens find the record by bare name and build the path from its folder
// and disk spelling. File records point into the text of folder nodes, so a folder node must
// outlive its files and both tables are emptied together.
struct uprDirectory::uprFolderNode : public CommonCore::tvIntrusiveRBNode
{
    CommonCore::tvHashedCStr key; // over text
    CommonCore::tvString text;
};

// The state of one root's scan: the native path being built, and the
// folders already entered, so that a linked folder is never walked twice.
struct uprDirectory::uprScan
{
    std::string path;
    std::vector<std::pair<uint64_t, uint64_t>> visited; // device, inode
};

namespace
{
// Room for the longest native path the system accepts.
constexpr uint32_t c_nativePathCapacity = 32768;
// A backstop against link loops whose folders cannot be identified.
constexpr uint32_t c_maxFolderDepth = 128;

template <typename Node>
int32_t compareKey(const CommonCore::tvHashedName& query, const CommonCore::tvIntrusiveRBNode* node)
{
    return CommonCore::tvCompareHashedKeys(query, static_cast<const Node*>(node)->key);
}

bool matches(const char* name, const char* prefix, const char* suffix)
{
    if (prefix != nullptr && !CommonCore::tvStringUtil::startWith(name, prefix))
        return false;
    return suffix == nullptr || CommonCore::tvStringUtil::endWith(name, suffix);
}

bool endsWithSeparator(const CommonCore::tvString& text)
{
    const uint32_t length = text.len();
    return length != 0 && (text[length - 1] == '/' || text[length - 1] == '\\');
}

// Past the long-path prefix and the drive's ':' (when there is one) a
// native path may hold none of :*?"<>|.
bool isWellFormed(const std::string& path)
{
    // With \\?\C:\a?b the search starts at 4, finds the colon at 5 and goes on from 6, so only the
    // last '?' counts as bad.
    size_t start = path.rfind("\\\\?\\", 0) == 0 ? 4 : 0;
    const size_t colon = path.find(':', start);
    if (colon != std::string::npos)
        start = colon + 1;
    return path.find_first_of(":*?\"<>|", start) == std::string::npos;
}

// Device and inode of the folder at a native path; false when it cannot be
// told (the folder is then walked, bounded by c_maxFolderDepth).
bool folderIdentity(const std::string& nativePath, std::pair<uint64_t, uint64_t>* identity)
{
    std::string posix = nativePath;
    if (posix.size() >= 4 && (posix[0] == '\\' || posix[0] == '/') && (posix[1] == '\\' || posix[1] == '/') &&
        posix[2] == '?' && (posix[3] == '\\' || posix[3] == '/'))
        posix.erase(0, 4);
    for (char& c : posix)
    {
        if (c == '\\')
            c = '/';
    }
    struct stat info;
    if (::stat(posix.empty() ? "." : posix.c_str(), &info) != 0)
        return false;
    *identity = {uint64_t(info.st_dev), uint64_t(info.st_ino)};
    return true;
}

void freeFileChain(void* head)
{
    auto* info = static_cast<uprFileInfo*>(head);
    while (info != nullptr)
    {
        // Read the link before the record is freed, as the link lives inside it.
        auto* next = static_cast<uprFileInfo*>(info->m_first);
        uprPathResolver::freeFileInfo(info);
        info = next;
    }
}
} // namespace

uprDirectory::uprDirectory(uint32_t priority, uioFileSystemInterface* fileSystem, const char* label)
    : uprPathEntry(c_kindDirectory, priority, fileSystem, label)
{
}

uprDirectory::~uprDirectory()
{
    // Deletion is already deferred past every name hold by the resolver.
    while (!m_files.empty())
    {
        auto* info = static_cast<uprFileInfo*>(m_files.getRoot());
        m_files.erase(info);
        uprPathResolver::freeFileInfo(info);
    }
    while (!m_folders.empty())
    {
        auto* node = static_cast<uprFolderNode*>(m_folders.getRoot());
        m_folders.erase(node);
        // The node was built with placement new in a TV_ALLOC block, so its destructor is called
        // by hand before the block is freed.
        node->~uprFolderNode();
        TV_FREE(node);
    }
}

void uprDirectory::emptyTables()
{
    // Unlinked nodes are chained through their first link.
    uprFileInfo* files = nullptr;
    while (!m_files.empty())
    {
        auto* info = static_cast<uprFileInfo*>(m_files.getRoot());
        m_files.erase(info);
        // Only after erase may m_first be overwritten, since until then the tree uses it as a
        // link.
        info->m_first = files;
        files = info;
    }
    uprFolderNode* folders = nullptr;
    while (!m_folders.empty())
    {
        auto* node = static_cast<uprFolderNode*>(m_folders.getRoot());
        m_folders.erase(node);
        node->m_first = folders;
        folders = node;
    }
    // Both lists are handed over together, since file records point into the folder text; the
    // resolver decides when they are freed.
    uprPathResolver::retire(&freeFileChain, files);
    uprPathResolver::retire(&s_freeFolderChain, folders);
}

void uprDirectory::s_freeFolderChain(void* head)
{
    auto* node = static_cast<uprFolderNode*>(head);
    while (node != nullptr)
    {
        auto* next = static_cast<uprFolderNode*>(node->m_first);
        node->~uprFolderNode();
        TV_FREE(node);
        node = next;
    }
}

PSSG::PResult uprDirectory::addRoot(const char* folder)
{
    if (isLinked())
        return PSSG::PE_RESULT_UNKNOWN_ERROR;
    if (!uprIsSafeRelativePath(folder))
        return PSSG::PE_RESULT_INVALID_ARGUMENT;
    CommonCore::tvString root(folder);
    // A non-empty folder whose copy holds no text means the allocation failed; an empty folder has
    // no text to copy and is let through, standing for the file system's root.
    if (folder != nullptr && folder[0] != 0 && root.c_str() == nullptr)
        return PSSG::PE_RESULT_OUT_OF_MEMORY;
    m_roots.push_back(std::move(root));
    return scanRoot(m_roots[m_roots.size() - 1].c_str());
}

bool uprDirectory::refresh()
{
    emptyTables();
    bool allScanned = true;
    // Roots are scanned in the order added so that earlier ones keep winning name clashes; one
    // that fails does not stop the rest.
    for (uint32_t i = 0; i < m_roots.size(); ++i)
    {
        if (scanRoot(m_roots[i].c_str()) != PSSG::PE_RESULT_NO_ERROR)
            allScanned = false;
    }
    return allScanned;
}

PSSG::PResult uprDirectory::scanRoot(const char* root)
{
    uioFileSystemInterface* fileSystem = getFileSystem();
    if (fileSystem == nullptr)
        return PSSG::PE_RESULT_UNKNOWN_ERROR;
    CommonCore::tvString folder(root);
    // The test accepts either separator and the replace runs afterwards, so data\cars becomes
    // data\cars/ and then data/cars/; an empty root stays empty.
    if (!folder.empty() && !endsWithSeparator(folder))
        folder += "/";
    folder.replace('\\', '/');

    uprScan scan;
    scan.path.reserve(c_nativePathCapacity);
    const uint32_t length = fileSystem->getNativePathLength("", 0);
    // The extra byte leaves room for a terminator; the path is then cut to the text actually
    // written, as scanFolder appends right at its end.
    scan.path.assign(length + 1, '\0');
    fileSystem->buildNativePath(scan.path.data(), "", 0);
    scan.path.resize(std::strlen(scan.path.c_str()));
    return scanFolder(scan, folder, 0);
}

// Expects scan.path to hold the file system's root only, and restores it on every way out. folder
// is the whole path below that root, shared by the recursion and cut back after each sub-folder.
// Errors inside the loop are noted and the walk goes on, so one bad sub-folder does not cost its
// siblings their files.
PSSG::PResult uprDirectory::scanFolder(uprScan& scan, CommonCore::tvString& folder, uint32_t depth)
{
    const size_t baseLength = scan.path.size();
    if (!folder.empty() && !endsWithSeparator(folder))
        folder += "/";
    if (folder.c_str() != nullptr)
        scan.path += folder.c_str();
    const uint32_t normalised = getFileSystem()->normaliseSeparators(scan.path.data(), uint32_t(scan.path.size()));
    scan.path.resize(normalised);

    // A folder reached again through a link is not walked twice.
    std::pair<uint64_t, uint64_t> identity;
    if (folderIdentity(scan.path, &identity))
    {
        for (const auto& visited : scan.visited)
        {
            if (visited == identity)
            {
                scan.path.resize(baseLength);
                return PSSG::PE_RESULT_NO_ERROR;
            }
        }
        // Recorded before the sub-folders are walked, so that a link back to this folder is
        // already recognised below it.
        scan.visited.push_back(identity);
    }

    // The '*' is there just for the search; without it the path names the folder itself, which the
    // attribute query below needs.
    scan.path += "*";
    Platform::plFindData item;
    Platform::plFindHandle find = Platform::plFindFirstFile(scan.path.c_str(), &item);
    scan.path.pop_back();
    // No first item is not an error by itself: if the path is a folder, the answer is success with
    // nothing added. Otherwise the name decides between a malformed path and a missing one.
    if (find == nullptr)
    {
        PSSG::PResult result = PSSG::PE_RESULT_NO_ERROR;
        const uint32_t attributes = Platform::plGetFileAttributes(scan.path.c_str());
        if (attributes == Platform::plInvalidFileAttributes || (attributes & Platform::plFileAttributeDirectory) == 0)
            result = isWellFormed(scan.path) ? PSSG::PE_RESULT_FILE_DOES_NOT_EXIST : PSSG::PE_RESULT_INVALID_ARGUMENT;
        scan.path.resize(baseLength);
        return result;
    }
    // Must come before the loop, because a nested call appends the whole folder and not just its
    // last part. With root R/ and folder data/, the child gets data/cars/ and builds R/data/cars/,
    // not R/data/data/cars/.
    scan.path.resize(baseLength);

    PSSG::PResult result = PSSG::PE_RESULT_NO_ERROR;
    do
    {
        if ((item.attributes & Platform::plFileAttributeDirectory) != 0)
        {
            // Walking these would lead back to this folder or its parent. In a do-while, continue
            // still runs the condition, so the search moves on to the next item.
            if (std::strcmp(item.name, ".") == 0 || std::strcmp(item.name, "..") == 0)
                continue;
            // The root is at depth 0, so depth 127 is the deepest walked; a folder below it is
            // skipped and the scan reports an error while its siblings go on.
            if (depth + 1 >= c_maxFolderDepth)
            {
                result = PSSG::PE_RESULT_UNKNOWN_ERROR;
                continue;
            }
            const uint32_t folderLength = folder.len();
            folder += item.name;
            folder += "/";
            // A child's error is turned into the general one, so addRoot answers that the folder
            // does not exist only for the root itself.
            if (scanFolder(scan, folder, depth + 1) != PSSG::PE_RESULT_NO_ERROR)
                result = PSSG::PE_RESULT_UNKNOWN_ERROR;
            folder.forceLen(folderLength);
        }
        else
        {
            uprFileAttributes attributes;
            attributes.size = item.size;
            attributes.lastAccessTime = item.lastAccessTime;
            attributes.lastWriteTime = item.lastWriteTime;
            attributes.creationTime = item.creationTime;
            if (!addFile(item.name, folder.c_str(), &attributes))
                result = PSSG::PE_RESULT_UNKNOWN_ERROR;
        }
    } while (Platform::plFindNextFile(find, &item));
    Platform::plFindClose(find);
    return result;
}

bool uprDirectory::addFile(const char* itemName, const char* folder, const uprFileAttributes* attributes)
{
    CommonCore::tvFileName name(itemName);
    if (name.c_str() == nullptr)
        return true;
    const CommonCore::tvHashedName nameQuery(name.c_str());
    // A known name answers true, since the first file found wins and a later one is no failure.
    // Checking before any allocation means a duplicate leaves no unused folder node.
    if (m_files.find([&](const CommonCore::tvIntrusiveRBNode* node)
                     { return compareKey<uprFileInfo>(nameQuery, node); }) != nullptr)
        return true;

    CommonCore::tvString folderText(folder);
    folderText.replace('\\', '/');
    const CommonCore::tvHashedName folderQuery(folderText.c_str());
    // Files of one folder share one node, found by its text; a new one is made for the first file
    // recorded there.
    auto* folderNode = static_cast<uprFolderNode*>(m_folders.find(
        [&](const CommonCore::tvIntrusiveRBNode* node) { return compareKey<uprFolderNode>(folderQuery, node); }));
    if (folderNode == nullptr)
    {
        void* block = TV_ALLOC(sizeof(uprFolderNode), "uprFolderNode");
        if (block == nullptr)
            return false;
        folderNode = new (block) uprFolderNode();
        // The key is set after the move, from the node's own text, because folderText no longer
        // holds it.
        folderNode->text = std::move(folderText);
        folderNode->key.set(folderNode->text.c_str());
        m_folders.insert(
            folderNode, [folderNode](const CommonCore::tvIntrusiveRBNode* node)
            { return CommonCore::tvCompareHashedKeys(folderNode->key, static_cast<const uprFolderNode*>(node)->key); });
    }

    uprFileInfo* info = uprPathResolver::allocateFileInfo();
    if (info == nullptr)
        return false;
    info->name = std::move(name);
    info->key.set(info->name.c_str());
    // Borrowed from the folder node, not copied; the empty literal stands in when the text is
    // null, so the pointer is never null.
    info->folder = folderNode->text.c_str() != nullptr ? folderNode->text.c_str() : "";
    if (attributes != nullptr)
        info->attributes = *attributes;
    // Linux is case-sensitive: keep the spelling that opens the file.
    if (!info->name.getString().equals(itemName))
        info->diskName = itemName;
    m_files.insert(info, [info](const CommonCore::tvIntrusiveRBNode* node)
                   { return CommonCore::tvCompareHashedKeys(info->key, static_cast<const uprFileInfo*>(node)->key); });
    return true;
}

uprFileInfo* uprDirectory::findFile(CommonCore::tvFileNameRef name) const
{
    if (name.c_str() == nullptr)
        return nullptr;
    const CommonCore::tvHashedName query(name.c_str());
    return static_cast<uprFileInfo*>(
        m_files.find([&](const CommonCore::tvIntrusiveRBNode* node) { return compareKey<uprFileInfo>(query, node); }));
}

bool uprDirectory::hasFile(CommonCore::tvFileNameRef name) const { return findFile(name) != nullptr; }

const uprFileInfo* uprDirectory::getFileInfo(CommonCore::tvFileNameRef name) const { return findFile(name); }

void uprDirectory::listFiles(const char* suffix, CommonCore::tvVector<const char*>& names) const
{
    listFilesByPrefix(nullptr, suffix, names);
}

void uprDirectory::listFilesByPrefix(const char* prefix, const char* suffix,
                                     CommonCore::tvVector<const char*>& names) const
{
    // Pushes pointers into the records, not copies, so the names last only as long as the records
    // do.
    for (CommonCore::tvIntrusiveRBNode* node = m_files.first(); !m_files.isSentinel(node); node = m_files.next(node))
    {
        const char* name = static_cast<const uprFileInfo*>(node)->name.c_str();
        if (matches(name, prefix, suffix))
            names.push_back(name);
    }
}

namespace
{
// Folder texts end in '/' or are empty, so the two parts are simply joined: data/ and Car.DDS give
// data/Car.DDS.
CommonCore::tvString pathOf(const uprFileInfo& info)
{
    CommonCore::tvString path(info.folder);
    path += info.getDiskName();
    return path;
}
} // namespace

bool uprDirectory::getFileAttributes(CommonCore::tvFileNameRef name, uprFileAttributes* attributes,
                                     bool useCached) const
{
    const uprFileInfo* info = findFile(name);
    if (info == nullptr || attributes == nullptr)
        return false;
    // A write time of 0 marks a record without scan attributes, as refreshOneFile leaves it, so
    // the file system is asked even when cached values are wanted.
    if (useCached && info->attributes.lastWriteTime != 0)
    {
        *attributes = info->attributes;
        return true;
    }
    const uioOperationOptions options;
    return uioUtilityFileIO::getAttributes(&options, getFileSystem(), pathOf(*info).c_str(), attributes) == UIO_SUCCESS;
}

uioFileReader* uprDirectory::openStream(CommonCore::tvFileNameRef name) const
{
    const uprFileInfo* info = findFile(name);
    if (info == nullptr)
        return nullptr;
    const uioOperationOptions options;
    uioFile* file = nullptr;
    if (uioUtilityFileIO::openFile(&options, getFileSystem(), pathOf(*info).c_str(), UIO_OPEN_READ, 0, &file) !=
            UIO_SUCCESS ||
        file == nullptr)
        return nullptr;
    uioFileReader* reader =
        getFileSystem()->createReaderFor(file, UIO_PRIORITY_NORMAL, info->name.c_str(), info->folder, true);
    // Without a reader nobody else would close the file, so it is closed here.
    if (reader == nullptr)
        uioUtilityFileIO::closeFile(&options, file);
    return reader;
}

uioFileOperation* uprDirectory::openFileAsync(const uioOperationOptions* options, CommonCore::tvFileNameRef name,
                                              CommonCore::tvString* location) const
{
    const uprFileInfo* info = findFile(name);
    if (info == nullptr)
        return nullptr;
    if (location != nullptr)
        *location = info->folder;
    return uioUtilityFileIO::openFileAsync(options, getFileSystem(), pathOf(*info).c_str(), UIO_OPEN_READ, 0);
}

bool uprDirectory::openFile(const uioOperationOptions* options, CommonCore::tvFileNameRef name, uioFile** file,
                            CommonCore::tvString* location) const
{
    if (file == nullptr)
        return false;
    *file = nullptr;
    const uprFileInfo* info = findFile(name);
    if (info == nullptr)
        return false;
    if (location != nullptr)
        *location = info->folder;
    return uioUtilityFileIO::openFile(options, getFileSystem(), pathOf(*info).c_str(), UIO_OPEN_READ, 0, file) ==
               UIO_SUCCESS &&
           *file != nullptr;
}

bool uprDirectory::refreshOneFile(CommonCore::tvFileNameRef name, const char* folder)
{
    if (hasFile(name))
        return true;
    if (folder == nullptr || folder[0] == 0)
        return true;
    // The name comes from the caller: it must be a bare name, and together
    // with the folder stay below the file system's root.
    const char* text = name.c_str();
    if (text == nullptr || !CommonCore::tvFileName::s_checkFormatting(text) || std::strcmp(text, ".") == 0 ||
        std::strcmp(text, "..") == 0)
        return false;
    CommonCore::tvString normalised(folder);
    CommonCore::tvStringUtil::normalizePath(normalised);
    if (normalised.c_str() != nullptr && normalised[0] == '/')
        normalised.remove(0, 1);
    if (!uprIsSafeRelativePath(normalised.c_str()))
        return false;

    bool underRoot = false;
    for (uint32_t i = 0; i < m_roots.size() && !underRoot; ++i)
    {
        CommonCore::tvString root(m_roots[i]);
        CommonCore::tvStringUtil::normalizePath(root);
        while (endsWithSeparator(root))
            root.forceLen(root.len() - 1);
        const uint32_t rootLength = root.len();
        // The character after the prefix is checked so that a root matches only at a folder
        // border: with root data/cars, data/cars/new has '/' at index 9 and passes, while
        // data/cars2 has '2' there and does not. An empty root covers every folder.
        underRoot = rootLength == 0 || (normalised.startWith(root.c_str()) &&
                                        (normalised.len() == rootLength || normalised[rootLength] == '/'));
    }
    if (!underRoot)
        return true;

    CommonCore::tvString fileFolder(folder);
    if (!endsWithSeparator(fileFolder))
        fileFolder += "/";
    return addFile(text, fileFolder.c_str(), nullptr);
}

} // namespace Tarvel
