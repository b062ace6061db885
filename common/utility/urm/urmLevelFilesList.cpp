// urmLevelFilesList.cpp
#include "common/utility/urm/urmLevelFilesList.h"

#include "common/utility/urm/urmDatabaseProxy.h"
#include "common/utility/urm/urmResourceManager.h"
#include "scenegraph/core/PSSGDatabase.h"
#include "scenegraph/core/PSSGElement.h"
#include "scenegraph/io/PSSGDatabaseReadWrite.h"
#include "scenegraph/io/PSSGLayer.h"
#include "scenegraph/io/PSSGParser.h"

#include <cstring>

using PSSG::PElement;
using PSSG::PParser;
using PSSG::PResult;

namespace Tarvel
{
namespace
{
// The attribute tables point at these two indices, and load and save pass them to the parser, so
// attributes are addressed by index and not by name.
int32_t s_sizeIndex = 0;
int32_t s_resourceIndex = 0;

PSSG::PAttributeDefinition s_listAttributes[] = {
    {"resourcesListSize", &s_sizeIndex, PSSG::PE_ATTRIBUTE_KIND_INT},
};
PSSG::PAttributeDefinition s_resourceAttributes[] = {
    {"resource", &s_resourceIndex, PSSG::PE_ATTRIBUTE_KIND_STRING},
};

// The shortest a "RESOURCE" child can be in either form: a stored count
// above the remaining bytes over this is a lie.
constexpr uint64_t c_minimumChildBytes = 4;
// Longest layer file name taken from a layer.
constexpr size_t c_layerFileNameSize = 256;

PResult advance(PParser& parser)
{
    return parser.nextElement(true) ? PSSG::PE_RESULT_NO_ERROR : PSSG::readFailure(parser);
}

// The end marker is one shared element, recognised by its address.
bool atEnd(const PParser& parser) { return parser.getCurrentElement() == &PElement::s_endOfElement; }

PResult loadList(PSSG::PObject& object, PParser& parser)
{
    // The cast relies on registerElementTypes pairing this function with the list's own element.
    return static_cast<urmLevelFilesList&>(object).load(parser);
}

PResult saveList(PSSG::PObject& object, PParser& parser)
{
    return static_cast<const urmLevelFilesList&>(object).save(parser);
}

// Collects layer file names into a vector owned by the caller, which must outlive the visitor. It
// makes no duplicate check, so two layers naming one file give two entries.
class LayerVisitor : public PSSG::PDatabaseObjectVisitor
{
public:
    explicit LayerVisitor(CommonCore::tvVector<CommonCore::tvFileName>& files) : m_files(files) {}
    bool visit(PSSG::PObject* object) override
    {
        // The cast holds because buildFromLayers asks for objects of the layer type only.
        const PSSG::PDatabaseLayer* layer = static_cast<const PSSG::PDatabaseLayer*>(object);
        char name[c_layerFileNameSize];
        if (!layer->isMasterLayer() && !layer->isExcluded() && layer->getFileName(name, sizeof(name)))
            m_files.push_back(CommonCore::tvFileName(name));
        return true;
    }

private:
    CommonCore::tvVector<CommonCore::tvFileName>& m_files;
};
} // namespace

PElement urmLevelFilesList::s_element("RESOURCES_LIST", &PSSG::PObject::s_create<urmLevelFilesList>,
                                      &PSSG::PObject::s_element, s_listAttributes, 1, 0);
// Has no create function and no parent type: a RESOURCE is only a child element read and written
// by the list, not an object of its own.
PElement urmLevelFilesList::s_resourceElement("RESOURCE", nullptr, nullptr, s_resourceAttributes, 1, 0);

urmLevelFilesList::urmLevelFilesList(PSSG::PDatabase* database, const char* name) : PSSG::PObject(database, name) {}

const PElement* urmLevelFilesList::getElement() const { return &s_element; }

bool urmLevelFilesList::isTypeOf(const PElement* type) const { return type != nullptr && s_element.isTypeOf(type); }

// Compares exactly, so names differing in case count as different; a null name is treated as the
// empty one. The search is linear, which makes each append with skipDuplicates slower as the list
// grows.
bool urmLevelFilesList::contains(CommonCore::tvFileNameRef name) const
{
    const char* text = name.c_str() != nullptr ? name.c_str() : "";
    for (uint32_t i = 0; i < m_files.size(); ++i)
    {
        const char* file = m_files[i].c_str() != nullptr ? m_files[i].c_str() : "";
        if (std::strcmp(file, text) == 0)
            return true;
    }
    return false;
}

// Leaves m_fileCount alone; callers set it once after their whole batch.
void urmLevelFilesList::append(const char* name, bool skipDuplicates)
{
    if (skipDuplicates && contains(name))
        return;
    m_files.push_back(CommonCore::tvFileName(name));
}

void urmLevelFilesList::addFromContext(uint32_t contextId, bool skipDuplicates, urmResourceManager& manager)
{
    {
        // The inner block ends the context's lock as soon as the names are appended, since the
        // count below concerns this list alone.
        urmResourceManager::ContextLock context(manager, contextId);
        if (context.get() != nullptr)
        {
            for (uint32_t i = 0; i < context->getResourcesCount(); ++i)
                append(context->getResourceByIndex(i), skipDuplicates);
        }
    }
    m_fileCount = static_cast<int32_t>(m_files.size());
}

void urmLevelFilesList::addFromContext(uint32_t contextId, bool skipDuplicates)
{
    addFromContext(contextId, skipDuplicates, urmResourceManager::s_utilityResourceManager);
}

void urmLevelFilesList::addFiles(const CommonCore::tvVector<CommonCore::tvFileName>& names, bool skipDuplicates)
{
    // Each name is compared with those just added as well, so with skipDuplicates the names a, b,
    // a add two entries to an empty list.
    for (uint32_t i = 0; i < names.size(); ++i)
        append(names[i].c_str() != nullptr ? names[i].c_str() : "", skipDuplicates);
    m_fileCount = static_cast<int32_t>(m_files.size());
}

void urmLevelFilesList::buildFromLayers(PSSG::PDatabase* database)
{
    // Cleared before the null test, so a null database leaves an empty list with a count of 0.
    m_files.clear();
    if (database != nullptr)
    {
        LayerVisitor visitor(m_files);
        database->forEachObjectOfType(&PSSG::PDatabaseLayer::s_element, visitor);
    }
    m_fileCount = static_cast<int32_t>(m_files.size());
}

void urmLevelFilesList::addToContext(uint32_t contextId, urmResourceManager& manager) const
{
    urmResourceManager::ContextLock context(manager, contextId);
    if (context.get() != nullptr)
        context->addResources(m_files);
}

void urmLevelFilesList::addToContext(uint32_t contextId) const
{
    addToContext(contextId, urmResourceManager::s_utilityResourceManager);
}

// Reads in the order save writes: size attribute, object base, children. The count is checked
// before anything is reserved: with 100 bytes remaining the limit is 100 / 4 = 25, so 25 passes
// and 26 is refused. The negative test comes first because the cast to unsigned would turn -1 into
// a huge number.
PResult urmLevelFilesList::load(PParser& parser)
{
    // The list's own attribute goes once the base load moves on.
    int32_t count = 0;
    (void)parser.exchangeInt(s_sizeIndex, count);
    // The count sizes a reservation: one the file cannot hold is corrupt.
    if (count < 0 || uint64_t(count) > PSSG::remainingBytes(parser) / c_minimumChildBytes)
        return PSSG::PE_RESULT_CORRUPT_DATA_SOURCE;
    // The loop below relies on this leaving the parser at the first child or at the end marker. A
    // failure here returns with the former names still in place.
    PResult result = PSSG::PObjectSerialization::loadBase(*this, parser);
    if (result != PSSG::PE_RESULT_NO_ERROR)
        return result;

    m_files.clear();
    // The count only reserves room. Names are added per RESOURCE child found, so getFileCount
    // follows the children while getStoredCount follows the attribute.
    m_files.reserve(static_cast<uint32_t>(count));
    m_fileCount = count;
    while (!atEnd(parser))
    {
        const PElement* child = parser.getCurrentElement();
        // A null element is neither a child nor the end marker, so it has to stop the loop as
        // corrupt data.
        if (child == nullptr)
            return PSSG::PE_RESULT_CORRUPT_DATA_SOURCE;
        if (child == &s_resourceElement)
        {
            const char* text = nullptr;
            // The kind is tested first, so an attribute stored as something else is not read as a
            // string. The child still adds an entry, with an empty name.
            if (parser.getAttributeKind(s_resourceIndex) != PSSG::PE_ATTRIBUTE_KIND_STRING ||
                !parser.getAttribute(s_resourceIndex, &text))
                text = nullptr;
            m_files.push_back(CommonCore::tvFileName(text != nullptr ? text : ""));
        }
        // Runs for every kind of child: it passes over whatever the element still holds, nested
        // elements included, so that advance reaches the next sibling or the end. The name is
        // taken before the parser moves on.
        if (!PSSG::skipElement(parser))
            return PSSG::readFailure(parser);
        result = advance(parser);
        if (result != PSSG::PE_RESULT_NO_ERROR)
            return result;
    }
    return PSSG::PE_RESULT_NO_ERROR;
}

PResult urmLevelFilesList::save(PParser& parser) const
{
    // Taken from the list itself and not from m_fileCount, so the stored number matches the
    // children written below.
    int32_t count = static_cast<int32_t>(m_files.size());
    PResult result = parser.writeAttribute(s_sizeIndex, PSSG::PE_ATTRIBUTE_KIND_INT, &count);
    if (result == PSSG::PE_RESULT_NO_ERROR)
        result = PSSG::PObjectSerialization::saveBase(const_cast<urmLevelFilesList&>(*this), parser);
    // The first failure ends the loop through the result test and is what the caller receives.
    for (uint32_t i = 0; i < m_files.size() && result == PSSG::PE_RESULT_NO_ERROR; ++i)
    {
        const char* name = m_files[i].c_str() != nullptr ? m_files[i].c_str() : "";
        result = parser.beginElement(&s_resourceElement);
        if (result == PSSG::PE_RESULT_NO_ERROR)
            result = parser.writeAttribute(s_resourceIndex, PSSG::PE_ATTRIBUTE_KIND_STRING, name);
        // The name is the child's only data, so the element is closed as an empty one.
        if (result == PSSG::PE_RESULT_NO_ERROR)
            result = parser.endEmptyElement();
    }
    return result;
}

PResult urmLevelFilesList::cloneData(PSSG::PObject* clone, PSSG::PLinkHandler* handler)
{
    PResult result = PSSG::PObject::cloneData(clone, handler);
    if (result != PSSG::PE_RESULT_NO_ERROR)
        return result;
    // Must come before the cast: a clone of another type has no list to fill. The base data has
    // already been cloned by then.
    if (!clone->isTypeOf(&s_element))
        return PSSG::PE_RESULT_INVALID_ARGUMENT;
    urmLevelFilesList* target = static_cast<urmLevelFilesList*>(clone);
    // Replaces the names the clone held; nothing is merged.
    target->m_files = m_files;
    target->m_fileCount = m_fileCount;
    return PSSG::PE_RESULT_NO_ERROR;
}

bool urmLevelFilesList::registerElementTypes()
{
    PElement::s_register(s_element);
    PElement::s_register(s_resourceElement);
    // Both elements are registered before the load and save functions are tied to the list. Only
    // this last step can make the result false.
    return PSSG::PObjectSerialization::registerType(&s_element, &loadList, &saveList);
}

} // namespace Tarvel
