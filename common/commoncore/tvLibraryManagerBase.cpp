// tvLibraryManagerBase.cpp
#include "common/commoncore/tvLibraryManagerBase.h"

#include "common/commoncore/tvArenaStringPool.h"
#include "common/commoncore/tvError.h"
#include "common/commoncore/tvFieldRegistration.h"
#include "common/commoncore/tvHashedName.h"
#include "common/commoncore/tvKeyedIndex.h"
#include "common/commoncore/tvLibImageCheck.h"
#include "common/commoncore/tvLibKeyedVectorValueType.h"
#include "common/commoncore/tvLibXmlDeserializer.h"
#include "common/commoncore/tvLibXmlSerializer.h"
#include "common/commoncore/tvMemory.h"
#include "common/commoncore/tvStringUtil.h"
#include "common/commoncore/tvTypeRegistration.h"
#include "common/commoncore/tvXmlDocument.h"

#include <cstring>

namespace CommonCore
{
namespace
{
const char* const s_binaryExtension = ".klb";

bool sameName(const tvFileName& a, const char* b)
{
    const tvFileName other(b);
    return a == other;
}

struct FileBlock
{
    uint8_t* data = nullptr;
    uint32_t size = 0;
    ~FileBlock() { memoryFree(data, __FILE__, __LINE__); }
};
} // namespace

tvLibraryManagerBase::tvLibraryManagerBase(tvTypeRegistry* registry)
    : m_registry(registry ? registry : &tvTypeRegistry::global())
{
}

tvLibraryManagerBase::~tvLibraryManagerBase() { unloadAll(); }

bool tvLibraryManagerBase::loadLibrary(const char* fileName, bool& binaryWritten, uint32_t option)
{
    binaryWritten = false;
    if (!fileName || !*fileName)
        return false;
    if (binaryAllowed() && loadBinary(fileName, option, nullptr))
        return true;
    return loadFromXml(fileName, nullptr, binaryWritten);
}

bool tvLibraryManagerBase::loadFromXml(const char* fileName, const tvTypeRegistration* chunkedType, bool& binaryWritten)
{
    uint8_t* image = nullptr;
    uint32_t size = 0;
    if (!buildXmlImage(fileName, chunkedType, image, size))
        return false;
    FileBlock holder;
    holder.data = image;
    holder.size = size;
    if (writeBinary())
    {
        tvFileName binaryName(fileName);
        binaryName.changeExtension(s_binaryExtension);
        binaryWritten = true;
        writeFile(binaryName.c_str(), image, size);
    }
    return instantiateImage(fileName, image, size, false);
}

bool tvLibraryManagerBase::loadBinary(const char* fileName, uint32_t option, const tvTypeRegistration* type)
{
    if (!fileName || !*fileName)
        return false;
    tvFileName binaryName(fileName);
    binaryName.changeExtension(s_binaryExtension);
    FileBlock file;
    readFile(binaryName.c_str(), file.data, file.size);
    if (!file.data)
        return false;

    tvLibImageView view;
    m_lastImageError = tvLibImage::s_open(file.data, file.size, versionText(), view);
    if (m_lastImageError != tvLibImageError::None)
        return false;

    // The cache is used only when it is strictly newer than every source that
    // still exists (a source with the cache's own date makes it stale).
    const uint32_t count = view.header.sourceCount;
    if (count > 1)
    {
        const char* stackNames[16];
        const char** names = count <= 16 ? stackNames
                                         : static_cast<const char**>(memoryAlloc(uint64_t(count) * sizeof(const char*),
                                                                                 __FILE__, __LINE__, "LibNames"));
        for (uint32_t i = 0; i < count; ++i)
            names[i] = view.sourceName(i);
        uint32_t staleIndex = 0;
        const bool upToDate = isUpToDate(binaryName.c_str(), names, count, option, staleIndex);
        if (names != stackNames)
            memoryFree(names, __FILE__, __LINE__);
        if (!upToDate)
            return false;
    }
    else if (!isNewer(binaryName.c_str(), view.sourceName(0), option))
        return false;

    if (type)
    {
        const char* extension = ownFileExtension(type);
        uint32_t chunks = 0;
        if (!extension)
            return false;
        listFiles(extension, nullptr, chunks);
        if (chunks != view.header.chunkCount)
            return false;
    }
    return instantiate(fileName, file.data, file.size);
}

bool tvLibraryManagerBase::instantiate(const char* fileName, const uint8_t* image, uint32_t size)
{
    return instantiateImage(fileName, image, size, true);
}

bool tvLibraryManagerBase::instantiateImage(const char* fileName, const uint8_t* image, uint32_t size,
                                            bool checkPointers)
{
    if (!fileName || !*fileName)
        return false;
    // A refused image is reported with the library's name; the caller falls
    // back to the XML.
    auto refuse = [&](tvLibImageError error, void* data)
    {
        memoryFree(data, __FILE__, __LINE__);
        m_lastImageError = error;
        TV_WARNING_MSG("Data library %s: image refused (%s)", fileName, tvLibImage::s_errorName(error));
        return false;
    };
    tvLibImageView view;
    const tvLibImageError opened = tvLibImage::s_open(image, size, nullptr, view);
    if (opened != tvLibImageError::None)
        return refuse(opened, nullptr);
    const tvTypeRegistration* type = classByHash(view.header.rootHash);
    if (!type)
        return refuse(tvLibImageError::UnknownClass, nullptr);
    // The root is read as its class wherever the library is used: the block
    // must hold all of it.
    if (view.header.dataSize < type->getSize())
        return refuse(tvLibImageError::BadRoot, nullptr);
    // The image only names each object's class here; identities are given
    // once the block is whole, when every object can be checked to fit in it.
    struct PendingObjects
    {
        tvLibraryManagerBase* manager;
        tvVector<tvLibImageInstance> objects;
        const tvTypeRegistration* lastType = nullptr; // libraries hold long runs of one class
    } pending{this, {}};
    pending.objects.reserve(view.header.instanceCount);
    void* data = nullptr;
    const tvLibImageError relocated = tvLibImage::s_instantiate(
        view,
        [](void* object, uint32_t hash, void* user)
        {
            PendingObjects& list = *static_cast<PendingObjects*>(user);
            if (!list.lastType || list.lastType->getHash() != hash)
                list.lastType = list.manager->classByHash(hash);
            const tvTypeRegistration* objectType = list.lastType;
            if (!objectType || !objectType->isPolymorphic() || objectType->isAbstract())
                return false;
            list.objects.push_back(tvLibImageInstance{object, hash});
            return true;
        },
        &pending, data);
    if (relocated != tvLibImageError::None)
        return refuse(relocated, nullptr);
    // In ascending address order, as the image lists them: an object embedded
    // in another gets its identity after the outer one put its bytes back.
    const uint64_t dataSize = view.header.dataSize;
    for (uint32_t i = 0; i < pending.objects.size(); ++i)
    {
        const tvLibImageInstance& object = pending.objects[i];
        const tvTypeRegistration* objectType = classByHash(object.classHash);
        const uint64_t offset =
            static_cast<uint64_t>(static_cast<uint8_t*>(object.address) - static_cast<uint8_t*>(data));
        if (!objectType || offset + objectType->getSize() > dataSize)
            return refuse(tvLibImageError::BadRelocation, data);
        if (!giveIdentity(*objectType, object.address))
            return refuse(tvLibImageError::UnknownClass, data);
    }
    // A polymorphic root keeps a class hash in its first word unless the
    // instance table gives it the identity of its class (or a derived one).
    if (type->isPolymorphic())
    {
        const tvTypeRegistration* rootType = pending.objects.size() != 0 && pending.objects[0].address == data
                                                 ? classByHash(pending.objects[0].classHash)
                                                 : nullptr;
        if (!rootType || !rootType->isKindOf(type))
            return refuse(tvLibImageError::BadRoot, data);
    }
    // An image may leave a pointer slot out of its relocation table: the slot
    // keeps a raw offset that only the first read of the field would meet.
    // Every pointer the fields hold, from the root on, must lead inside the
    // block before anything can read it.
    if (checkPointers)
    {
        tvLibImageCheck check(data, view.header.dataSize);
        if (!check.checkLibrary(*type))
            return refuse(tvLibImageError::BadPointer, data);
    }
    m_lastImageError = tvLibImageError::None;

    publish(type, data);
    tvLibraryInstance* instance = findInstance(type);
    if (!instance)
    {
        tvLibraryInstance fresh;
        fresh.type = type;
        instance = &m_instances.push_back(fresh);
    }
    // The previous block is freed without destroying its objects: their texts
    // and arrays lived inside it.
    memoryFree(instance->data, __FILE__, __LINE__);
    instance->fileName.set(fileName);
    instance->data = data;
    instance->size = view.header.dataSize;
    instance->modified = false;

    const char* mainName = view.sourceName(0);
    for (uint32_t i = 1; i < view.header.sourceCount; ++i)
        addDependency(mainName, view.sourceName(i));
    return true;
}

bool tvLibraryManagerBase::reload(const char* fileName)
{
    const tvLibraryInstance* instance = findInstanceByName(fileName);
    if (!instance)
        return false;
    const tvTypeRegistration* type = instance->type;
    const tvFileName name = instance->fileName;
    bool binaryWritten = false;
    if (ownFileExtension(type))
        return loadChunkedLibrary(name.c_str(), type, 0);
    return loadLibrary(name.c_str(), binaryWritten, 0);
}

bool tvLibraryManagerBase::saveLibraryXml(const tvTypeRegistration* type, const char* fileName, const char* folder)
{
    const tvLibraryInstance* instance = findInstanceByType(type);
    return instance != nullptr && saveLibraryXml(type, instance->data, fileName, folder);
}

bool tvLibraryManagerBase::saveLibraryXml(const tvTypeRegistration* type, const void* data, const char* fileName,
                                          const char* folder)
{
    if (!type || !data || !fileName)
        return false;
    tvLibXmlSerializer writer{tvFileName(fileName)};
    if (!writer.enter(type->getElementName()) || !type->writeInstance(data, writer))
        return false;
    writer.leave();
    return writeXml(fileName, folder, writer.getDocument());
}

void tvLibraryManagerBase::unloadAll()
{
    for (uint32_t i = 0; i < m_instances.size(); ++i)
    {
        tvLibraryInstance& instance = m_instances[i];
        if (instance.modified && instance.data)
            destroyRoot(instance.type, instance.data);
        publish(instance.type, nullptr);
        memoryFree(instance.data, __FILE__, __LINE__);
        instance.data = nullptr;
        instance.size = 0;
        instance.modified = false;
    }
}

void tvLibraryManagerBase::publishAll()
{
    for (uint32_t i = 0; i < m_instances.size(); ++i)
        publish(m_instances[i].type, m_instances[i].data);
}

bool tvLibraryManagerBase::isLibraryFile(const char* fileName) const
{
    if (!fileName)
        return false;
    const tvFileName name(fileName);
    for (uint32_t i = 0; i < m_instances.size(); ++i)
        if (m_instances[i].fileName == name)
            return true;
    for (uint32_t i = 0; i < m_dependencies.size(); ++i)
        if (m_dependencies[i].dependency == name)
            return true;
    return false;
}

bool tvLibraryManagerBase::canReload(const char* fileName, tvFileName& ownerName) const
{
    ownerName.set(fileName);
    for (uint32_t i = 0; i < m_dependencies.size(); ++i)
        if (m_dependencies[i].dependency == ownerName)
        {
            ownerName = m_dependencies[i].owner;
            break;
        }
    const tvLibraryInstance* instance = findInstanceByName(ownerName.c_str());
    return instance && !instance->modified;
}

void tvLibraryManagerBase::addDependency(const char* owner, const char* dependency)
{
    if (!owner || !dependency)
        return;
    const tvFileName name(dependency);
    bool found = false;
    for (uint32_t i = 0; i < m_dependencies.size(); ++i)
        if (m_dependencies[i].dependency == name)
        {
            m_dependencies[i].owner.set(owner);
            found = true;
        }
    if (!found)
    {
        tvLibraryDependency entry;
        entry.dependency = name;
        entry.owner.set(owner);
        m_dependencies.push_back(entry);
    }
}

void tvLibraryManagerBase::markModified(const void* address)
{
    const uint8_t* at = static_cast<const uint8_t*>(address);
    for (uint32_t i = 0; i < m_instances.size(); ++i)
    {
        const uint8_t* data = static_cast<const uint8_t*>(m_instances[i].data);
        if (data && at >= data && at < data + m_instances[i].size)
            m_instances[i].modified = true;
    }
}

void* tvLibraryManagerBase::allocateObject(uint32_t size, const char* file, uint32_t line, const char* tag)
{
    return memoryAlloc(size, file, line, tag);
}

void tvLibraryManagerBase::releaseObject(void* address, const char* file, uint32_t line)
{
    const uint8_t* at = static_cast<const uint8_t*>(address);
    for (uint32_t i = 0; i < m_instances.size(); ++i)
    {
        const uint8_t* data = static_cast<const uint8_t*>(m_instances[i].data);
        if (data && at >= data && at < data + m_instances[i].size)
            return;
    }
    memoryFree(address, file, line);
}

const tvLibraryInstance* tvLibraryManagerBase::findInstanceByType(const tvTypeRegistration* type) const
{
    for (uint32_t i = 0; i < m_instances.size(); ++i)
        if (m_instances[i].type == type)
            return &m_instances[i];
    return nullptr;
}

tvLibraryInstance* tvLibraryManagerBase::findInstance(const tvTypeRegistration* type)
{
    return const_cast<tvLibraryInstance*>(findInstanceByType(type));
}

const tvLibraryInstance* tvLibraryManagerBase::findInstanceByName(const char* fileName) const
{
    if (!fileName)
        return nullptr;
    for (uint32_t i = 0; i < m_instances.size(); ++i)
        if (sameName(m_instances[i].fileName, fileName))
            return &m_instances[i];
    return nullptr;
}
const tvTypeRegistration* tvLibraryManagerBase::classByHash(uint32_t hash) { return m_registry->findByHash(hash); }

bool tvLibraryManagerBase::giveIdentity(const tvTypeRegistration& type, void* object)
{
    const uint32_t size = type.getSize();
    if (size < sizeof(void*))
        return false;
    uint8_t stackCopy[TV_TYPE_IDENTITY_PROBE_SIZE];
    uint8_t* copy = size <= sizeof(stackCopy)
                        ? stackCopy
                        : static_cast<uint8_t*>(memoryAlloc(size, __FILE__, __LINE__, "LibIdentity"));
    std::memcpy(copy, object, size);
    const bool given = type.restoreIdentity(object);
    std::memcpy(static_cast<uint8_t*>(object) + sizeof(void*), copy + sizeof(void*), size - sizeof(void*));
    if (copy != stackCopy)
        memoryFree(copy, __FILE__, __LINE__);
    return given;
}

void tvLibraryManagerBase::publish(const tvTypeRegistration* type, void* data)
{
    if (type)
        const_cast<tvTypeRegistration*>(type)->setLoadedData(data);
}

void tvLibraryManagerBase::destroyRoot(const tvTypeRegistration* type, void* data)
{
    // Fields only: the block itself belongs to the manager.
    for (const tvTypeRegistration* t = type ? type->dynamicType(data) : nullptr; t; t = t->getBase())
        for (const tvFieldRegistration* field = t->getFirstField(); field; field = field->getNext())
            field->destroy(static_cast<uint8_t*>(data) + field->getOffset());
}

const char* tvLibraryManagerBase::ownFileExtension(const tvTypeRegistration* type)
{
    return type ? type->getOwnFileExtension() : nullptr;
}

// What the field readers fill while a library is read: the pointer slots to
// relocate and the polymorphic objects with their classes.
class tvLibLoadContext : public tvLibPointerSlots, public tvTypeInstanceRecorder
{
public:
    void addPointerSlot(void* slot) override { m_slots.push_back(slot); }
    void recordInstance(void* instance, const tvTypeRegistration* type) override
    {
        m_instances.push_back(tvLibImageInstance{instance, type->getHash()});
    }

    tvVector<void*> m_slots;
    tvVector<tvLibImageInstance> m_instances;
};

namespace
{
// Texts of a library are copied into its arena one by one rather than shared:
// a file-name field lowers its text in place, which must not change a string
// field that happens to hold the same text.
class ArenaTextPool : public tvLibTextPool
{
public:
    explicit ArenaTextPool(tvArenaStringPool& arena) : m_arena(arena) {}
    char* addString(const char* text, uint32_t length) override
    {
        if (!text)
            return nullptr;
        char* copy = m_arena.allocateText(length + 1);
        if (!copy)
            return nullptr;
        std::memcpy(copy, text, length);
        copy[length] = 0;
        return copy;
    }
    // Records of the library: 16-byte aligned, in the same range as the root.
    void* allocate(uint64_t size) override
    {
        return size <= UINT32_MAX ? m_arena.allocate(static_cast<uint32_t>(size), true) : nullptr;
    }

private:
    tvArenaStringPool& m_arena;
};

void addSourceName(tvVector<tvFileName>& names, const tvFileName& name)
{
    if (!name.c_str())
        return;
    for (uint32_t i = 0; i < names.size(); ++i)
        if (names[i] == name)
            return;
    names.push_back(name);
}

// The files one document was built from: its own, its included and its
// inherited ones, each once.
void collectDocumentSources(const tvXmlDocument& document, tvVector<tvFileName>& names)
{
    addSourceName(names, document.getFileName());
    for (uint32_t i = 0; i < document.getFiles().size(); ++i)
        addSourceName(names, document.getFiles()[i]);
    for (uint32_t i = 0; i < document.getInheritedDocuments().size(); ++i)
        addSourceName(names, document.getInheritedDocuments()[i]->getFileName());
}

void addTreeSlots(tvIntrusiveRBNode& node, tvLibPointerSlots& slots)
{
    slots.addPointerSlot(&node.m_first);
    slots.addPointerSlot(&node.m_second);
    slots.addPointerSlot(&node.m_parentAndColour);
}

// A copy of text in the arena, or null when the arena is full.
char* internText(tvArenaStringPool& arena, const char* text)
{
    const size_t length = std::strlen(text);
    char* copy = length < UINT32_MAX ? arena.allocateText(static_cast<uint32_t>(length + 1)) : nullptr;
    if (copy)
        std::memcpy(copy, text, length + 1);
    return copy;
}

// The stem of a chunk's file name: its key.
tvString chunkKey(const char* fileName)
{
    const char* stem = fileName;
    for (const char* at = fileName; *at; ++at)
        if (*at == '/' || *at == '\\')
            stem = at + 1;
    const char* dot = std::strrchr(stem, '.');
    return tvString(stem, dot ? static_cast<uint32_t>(dot - stem) : static_cast<uint32_t>(std::strlen(stem)));
}
} // namespace

bool tvLibraryManagerBase::loadChunkedLibrary(const char* fileName, const tvTypeRegistration* type, uint32_t option)
{
    if (!fileName || !*fileName || !type)
        return false;
    if (binaryAllowed() && loadBinary(fileName, option, type))
        return true;
    bool binaryWritten = false;
    return loadFromXml(fileName, type, binaryWritten);
}

bool tvLibraryManagerBase::buildXmlImage(const char* fileName, const tvTypeRegistration* chunkedType, uint8_t*& image,
                                         uint32_t& size)
{
    image = nullptr;
    size = 0;
    if (chunkedType)
        return buildChunkedImage(fileName, chunkedType, image, size);
    tvXmlDocument* document = readXml(fileName);
    if (!document)
        return false;
    tvLibXmlDeserializer reader(document);

    tvVector<tvFileName> sources;
    collectDocumentSources(*document, sources);
    if (sources.size() == 0)
        addSourceName(sources, tvFileName(fileName));

    tvXmlElement* rootElement = reader.getCurrent();
    const tvTypeRegistration* type = rootElement ? m_registry->findByName(rootElement->getNameText()) : nullptr;
    if (!type || type->isAbstract())
    {
        TV_WARNING_MSG("Data library %s: the root element <%s> is no library class; not read", fileName,
                       rootElement ? rootElement->getNameText() : "");
        return false;
    }

    tvArenaStringPool arena;
    ArenaTextPool texts(arena);
    tvLibLoadContext context;
    uint8_t* root = static_cast<uint8_t*>(arena.allocate(type->getSize(), true));
    if (!root)
        return false;
    // A polymorphic class that cannot be given its identity cannot be loaded.
    if (type->isPolymorphic() && !type->restoreIdentity(root))
        return false;
    if (!type->readInstance(root, reader, texts, context, 0, &context) || !reader.leave())
    {
        // The reader stops on the element whose record failed.
        const tvXmlElement* failed = reader.getCurrent();
        TV_WARNING_MSG("Data library %s: a record failed to read (at <%s>); not read", fileName,
                       failed ? failed->getNameText() : "");
        return false;
    }
    return finishImage(fileName, type, root, arena, context, sources, 0, image, size);
}

bool tvLibraryManagerBase::buildChunkedImage(const char* fileName, const tvTypeRegistration* type, uint8_t*& image,
                                             uint32_t& size)
{
    const char* extension = ownFileExtension(type);
    const tvFieldRegistration* chunks = nullptr;
    for (const tvFieldRegistration* field = type->getFirstField(); field && !chunks; field = field->getNext())
        if (std::strcmp(field->getName(), "chunks") == 0 &&
            field->getValueType() == &tvLibKeyedPtrArrayType::s_instance)
            chunks = field;
    const tvTypeRegistration* element = chunks ? chunks->getElementClass() : nullptr;
    tvFieldTextKeyFunction keyOf = chunks ? chunks->getTextKeyFunction() : nullptr;
    if (!extension || !element || !keyOf || type->isAbstract() || element->isAbstract())
        return false;

    uint32_t count = 0;
    listFiles(extension, nullptr, count);
    // The array of entry pointers is one arena block, sized in 32 bits.
    if (count > UINT32_MAX / sizeof(void*))
        return false;
    tvVector<tvFileName> files;
    if (count)
    {
        files.resize(count);
        uint32_t listed = count;
        listFiles(extension, &files[0], listed);
        if (listed != count) // the folder changed between the two calls
            return false;
    }

    tvVector<tvFileName> sources;
    sources.push_back(tvFileName(fileName));

    tvArenaStringPool arena;
    ArenaTextPool texts(arena);
    tvLibLoadContext context;
    uint8_t* root = static_cast<uint8_t*>(arena.allocate(type->getSize(), true));
    if (!root)
        return false;
    if (type->isPolymorphic())
    {
        // Nothing reads the root itself, so it is recorded here; a root that
        // is no polymorphic object stays out of the list of such objects.
        if (!type->restoreIdentity(root))
            return false;
        context.recordInstance(root, type);
    }
    auto& array = *reinterpret_cast<tvLibKeyedArrayValue*>(root + chunks->getOffset());
    array.m_index.init();
    array.m_count = count;
    array.m_data = count ? arena.allocate(count * static_cast<uint32_t>(sizeof(void*)), true) : nullptr;
    if (count && !array.m_data)
        return false;
    context.addPointerSlot(&array.m_data);
    void** entries = static_cast<void**>(array.m_data);

    for (uint32_t i = 0; i < count; ++i)
    {
        tvXmlDocument* document = readXml(files[i].c_str());
        if (!document)
            return false;
        tvLibXmlDeserializer reader(document);
        tvVector<tvFileName> chunkSources;
        collectDocumentSources(*document, chunkSources);
        if (chunkSources.size() == 0)
            chunkSources.push_back(files[i]);
        // A file shared by two chunks is listed once per chunk.
        for (uint32_t s = 0; s < chunkSources.size(); ++s)
            sources.push_back(chunkSources[s]);

        tvXmlElement* chunkElement = reader.getCurrent();
        if (!chunkElement || !chunkElement->getNameText() ||
            !tvStringUtil::isEqualI(chunkElement->getNameText(), element->getElementName()))
            return false;
        uint8_t* entry = static_cast<uint8_t*>(arena.allocate(element->getSize(), true));
        if (!entry)
            return false;
        entries[i] = entry;
        context.addPointerSlot(&entries[i]);
        if (element->isPolymorphic() && !element->restoreIdentity(entry))
            return false;
        if (!element->readInstance(entry, reader, texts, context, 0, &context))
            return false;

        tvLibTextKey* key = keyOf(entry);
        if (!key)
            return false;
        // A file named only by the extension gives an empty key, which the
        // index below refuses.
        const tvString name = chunkKey(files[i].c_str());
        const char* keyText = name.c_str() ? name.c_str() : "";
        if (!key->m_text || std::strcmp(key->m_text, keyText) != 0)
        {
            key->m_text = internText(arena, keyText);
            if (!key->m_text)
                return false;
            key->unlink();
            key->m_hash = tvNameHash(key->m_text);
        }
        context.addPointerSlot(&key->m_text);
        if (!reader.leave())
            return false;
    }

    // An empty or repeated key fails the build; the header's and every key
    // node's links are recorded as pointer slots.
    const tvKeyedIndexElements elements{array.m_data, count, 0};
    if (!tvKeyedIndex::buildText(array.m_index, elements, keyOf, &context))
        return false;
    return finishImage(fileName, type, root, arena, context, sources, count, image, size);
}

bool tvLibraryManagerBase::finishImage(const char* fileName, const tvTypeRegistration* type, uint8_t* root,
                                       tvArenaStringPool& arena, tvLibLoadContext& context,
                                       const tvVector<tvFileName>& sources, uint32_t chunkCount, uint8_t*& image,
                                       uint32_t& size)
{
    // The library-wide indexes start empty (their header links point into
    // the block, so they are relocated); run-time pointers are relocated too
    // when the load hook sets them.
    for (const tvFieldRegistration* field = type->getFirstField(); field; field = field->getNext())
    {
        uint8_t* value = root + field->getOffset();
        if (field->getValueType() == &tvLibIndexType::s_instance)
        {
            auto* index = reinterpret_cast<tvIntrusiveRBTree*>(value);
            index->init();
            addTreeSlots(*index->getSentinel(), context);
            addTreeSlots(*index->getRootHolder(), context);
        }
        else if (field->getValueType() == &tvLibRuntimePtrType::s_instance)
            context.addPointerSlot(value);
    }

    if (tvTypeLoadHook hook = type->getLoadHook())
    {
        // Lookups made by the hook find the library being built.
        tvLibraryInstance temporary;
        temporary.fileName.set(fileName);
        temporary.type = type;
        temporary.data = root;
        // The whole arena counts as the library while the hook runs, so that
        // releaseObject never hands arena memory to the heap.
        temporary.size = tvArenaStringPool::RESERVED_SIZE;
        // In front, so that it is found before a loaded copy of the same library.
        m_instances.insert(0, temporary);
        hook(root, &arena);
        m_instances.remove(0);
    }

    // The nodes the hook linked into a library-wide index point at each other.
    for (const tvFieldRegistration* field = type->getFirstField(); field; field = field->getNext())
        if (field->getValueType() == &tvLibIndexType::s_instance)
        {
            auto* index = reinterpret_cast<tvIntrusiveRBTree*>(root + field->getOffset());
            for (tvIntrusiveRBNode* node = index->first(); !index->isSentinel(node); node = index->next(node))
                addTreeSlots(*node, context);
        }

    // The arena hands out bytes at its cursor: one more byte marks the end.
    const uint8_t* end = static_cast<const uint8_t*>(arena.allocate(1, false));
    if (!end)
        return false;

    tvVector<const char*> nameList;
    nameList.resize(sources.size());
    for (uint32_t i = 0; i < sources.size(); ++i)
        nameList[i] = sources[i].c_str();

    tvLibImageBuildDesc desc;
    desc.versionText = versionText();
    desc.rootHash = type->getHash();
    desc.sourceNames = sources.size() ? &nameList[0] : nullptr;
    desc.sourceCount = sources.size();
    desc.chunkCount = chunkCount;
    desc.data = root;
    desc.dataSize = static_cast<uint32_t>(end - root);
    desc.slots = context.m_slots.size() ? &context.m_slots[0] : nullptr;
    desc.slotCount = context.m_slots.size();
    desc.instances = context.m_instances.size() ? &context.m_instances[0] : nullptr;
    desc.instanceCount = context.m_instances.size();
    m_lastImageError = tvLibImage::s_build(desc, image, size);
    return m_lastImageError == tvLibImageError::None;
}
} // namespace CommonCore
