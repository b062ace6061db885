// tvLibraryManagerBase.cpp
#include "common/commoncore/tvLibraryManagerBase.h"

#include "common/commoncore/tvArenaStringPool.h"
#include "common/commoncore/tvFieldRegistration.h"
#include "common/commoncore/tvLibXmlDeserializer.h"
#include "common/commoncore/tvLibXmlSerializer.h"
#include "common/commoncore/tvMemory.h"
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
    return instantiate(fileName, image, size);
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
    if (!fileName || !*fileName)
        return false;
    tvLibImageView view;
    m_lastImageError = tvLibImage::s_open(image, size, nullptr, view);
    if (m_lastImageError != tvLibImageError::None)
        return false;
    const tvTypeRegistration* type = classByHash(view.header.rootHash);
    if (!type)
    {
        m_lastImageError = tvLibImageError::UnknownClass;
        return false;
    }
    void* data = nullptr;
    m_lastImageError = tvLibImage::s_instantiate(
        view,
        [](void* object, uint32_t hash, void* user)
        { return static_cast<tvLibraryManagerBase*>(user)->giveIdentity(object, hash); },
        this, data);
    if (m_lastImageError != tvLibImageError::None)
        return false;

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
    {
        if (binaryAllowed() && loadBinary(name.c_str(), 0, type))
            return true;
        return loadFromXml(name.c_str(), type, binaryWritten);
    }
    return loadLibrary(name.c_str(), binaryWritten, 0);
}

bool tvLibraryManagerBase::saveLibraryXml(const tvTypeRegistration* type, const char* fileName, const char* folder)
{
    const tvLibraryInstance* instance = findInstanceByType(type);
    if (!instance || !instance->data || !fileName)
        return false;
    tvLibXmlSerializer writer{tvFileName(fileName)};
    if (!writer.enter(type->getElementName()) || !type->writeInstance(instance->data, writer))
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

bool tvLibraryManagerBase::giveIdentity(void* object, uint32_t hash)
{
    // The keep-fields constructor sets the identity; the loaded bytes stay.
    // Libraries hold long runs of one class: remember the last lookup.
    if (!m_lastIdentityType || m_lastIdentityHash != hash)
    {
        m_lastIdentityType = m_registry->findByHash(hash);
        m_lastIdentityHash = hash;
    }
    const tvTypeRegistration* type = m_lastIdentityType;
    return type && type->isPolymorphic() && !type->isAbstract() && type->restoreIdentity(object);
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
} // namespace

bool tvLibraryManagerBase::buildXmlImage(const char* fileName, const tvTypeRegistration* chunkedType, uint8_t*& image,
                                         uint32_t& size)
{
    image = nullptr;
    size = 0;
    if (chunkedType)
        return false; // chunked libraries are read from their binary form only
    tvXmlDocument* document = readXml(fileName);
    if (!document)
        return false;
    tvLibXmlDeserializer reader(document);

    tvVector<tvFileName> sources;
    addSourceName(sources, document->getFileName());
    for (uint32_t i = 0; i < document->getFiles().size(); ++i)
        addSourceName(sources, document->getFiles()[i]);
    for (uint32_t i = 0; i < document->getInheritedDocuments().size(); ++i)
        addSourceName(sources, document->getInheritedDocuments()[i]->getFileName());
    if (sources.size() == 0)
        addSourceName(sources, tvFileName(fileName));

    tvXmlElement* rootElement = reader.getCurrent();
    const tvTypeRegistration* type = rootElement ? m_registry->findByName(rootElement->getNameText()) : nullptr;
    if (!type || type->isAbstract())
        return false;

    tvArenaStringPool arena;
    ArenaTextPool texts(arena);
    tvLibLoadContext context;
    uint8_t* root = static_cast<uint8_t*>(arena.allocate(type->getSize(), true));
    if (!root)
        return false;
    if (type->isPolymorphic())
        type->restoreIdentity(root);
    if (!type->readInstance(root, reader, texts, context, 0, &context) || !reader.leave())
        return false;

    if (tvTypeLoadHook hook = type->getLoadHook())
    {
        // Lookups made by the hook find the library being built.
        tvLibraryInstance temporary;
        temporary.fileName.set(fileName);
        temporary.type = type;
        temporary.data = root;
        // In front, so that it is found before a loaded copy of the same library.
        m_instances.insert(0, temporary);
        hook(root, &arena);
        m_instances.remove(0);
    }

    // The arena hands out bytes at its cursor: one more byte marks the end.
    const uint8_t* end = static_cast<const uint8_t*>(arena.allocate(1, false));
    if (!end)
        return false;

    const char* names[64];
    tvVector<const char*> moreNames;
    const char** nameList = names;
    if (sources.size() > 64)
    {
        moreNames.resize(sources.size());
        nameList = &moreNames[0];
    }
    for (uint32_t i = 0; i < sources.size(); ++i)
        nameList[i] = sources[i].c_str();

    tvLibImageBuildDesc desc;
    desc.versionText = versionText();
    desc.rootHash = type->getHash();
    desc.sourceNames = nameList;
    desc.sourceCount = sources.size();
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
