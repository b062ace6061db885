// gumAtlas.cpp
#include "engine/gui/gumAtlas.h"

#include "common/commoncore/tvStringUtil.h"
#include "scenegraph/core/PSSGElement.h"
#include "scenegraph/core/PSSGLinkProxy.h"
#include "scenegraph/core/PSSGLinkResolver.h"
#include "scenegraph/io/PSSGDatabaseReadWrite.h"
#include "scenegraph/io/PSSGParser.h"
#include "scenegraph/os/PSSGStream.h"

#include <algorithm>
#include <new>

using namespace PSSG;
using CommonCore::tvHashedName;
using CommonCore::tvIntrusiveRBNode;

namespace Tarvel
{
namespace
{
// Loads, saves and searches a texture atlas: an owned array of named rectangles, with a search
// tree threaded through the array's own elements. load checks the stored count, allocates the
// array and names each entry through setEntryName, which links it into the tree; findEntry turns a
// picture's path into the same kind of key and searches there. The texture is not owned but held
// through the link resolver, requested in load and given back by releaseTexture.
// registerElementTypes has to run before atlases are read or written.
int32_t s_entryCountIndex = 0;
int32_t s_textureLinkIndex = 0;
int32_t s_nameIndex = 0;
int32_t s_xIndex = 0;
int32_t s_yIndex = 0;
int32_t s_wIndex = 0;
int32_t s_hIndex = 0;

// Each definition carries the address of its index variable, and load and save name attributes
// through those variables; until they are filled in, every one of them is 0.
PAttributeDefinition s_atlasAttributes[] = {
    {"entryCount", &s_entryCountIndex, PE_ATTRIBUTE_KIND_INT},
    {"textureLink", &s_textureLinkIndex, PE_ATTRIBUTE_KIND_STRING},
};
PAttributeDefinition s_entryAttributes[] = {
    {"name", &s_nameIndex, PE_ATTRIBUTE_KIND_STRING}, {"x", &s_xIndex, PE_ATTRIBUTE_KIND_INT},
    {"y", &s_yIndex, PE_ATTRIBUTE_KIND_INT},          {"w", &s_wIndex, PE_ATTRIBUTE_KIND_INT},
    {"h", &s_hIndex, PE_ATTRIBUTE_KIND_INT},
};

// Takes the array by reference, so the length comes from its type and a plain pointer does not
// compile.
template <size_t N>
constexpr int32_t countOf(const PAttributeDefinition (&)[N])
{
    return static_cast<int32_t>(N);
}

PResult advance(PParser& parser) { return parser.nextElement(true) ? PE_RESULT_NO_ERROR : readFailure(parser); }

// The end is a sentinel element compared by address; a null current element is a different case,
// which load treats as corrupt.
bool atEnd(const PParser& parser) { return parser.getCurrentElement() == &PElement::s_endOfElement; }

// The most entries the rest of the input can hold: the reader's own count
// of bytes left when it keeps one, else what the stream has left, else the
// fixed ceiling.
int64_t maxEntriesLeft(PParser& parser)
{
    uint64_t bytes = parser.getRemainingContentBytes();
    if (PStream* stream = parser.getStream())
    {
        const uint64_t size = stream->getSize();
        const uint64_t position = stream->tell();
        // A size of 0 is taken as unknown. The position test keeps the unsigned subtraction from
        // wrapping to a huge count.
        if (size != 0 && position <= size)
            bytes = std::min(bytes, size - position);
    }
    // With 1200 bytes left, 1200 / 12 allows 100 entries, so load refuses a count of 101. However
    // much is left, the limit stays at 65536.
    return static_cast<int64_t>(std::min<uint64_t>(bytes / gumAtlas::c_minEntryBytes, gumAtlas::c_maxEntryCount));
}

// Insertion and lookup both order by this function; a different order in either would make entries
// unfindable.
int32_t compareKeys(const tvHashedName& key, const tvIntrusiveRBNode* node)
{
    return CommonCore::tvCompareHashedKeys(key, static_cast<const gumAtlasEntry*>(node)->m_key);
}

// The cast is unchecked: it holds because these two functions are registered for s_element alone,
// whose creator makes a gumAtlas.
PResult loadAtlas(PObject& object, PParser& parser) { return static_cast<gumAtlas&>(object).load(parser); }
PResult saveAtlas(PObject& object, PParser& parser) { return static_cast<const gumAtlas&>(object).save(parser); }
} // namespace

PElement gumAtlas::s_element("gumAtlas", &PObject::s_create<gumAtlas>, &PObject::s_element, s_atlasAttributes,
                             countOf(s_atlasAttributes), 0);
// No creator and no parent type: entries are elements of the atlas's array, not scene-graph
// objects, and load and save handle them directly.
PElement gumAtlas::s_entryElement("gumAtlasEntry", nullptr, nullptr, s_entryAttributes, countOf(s_entryAttributes), 0);

// ---- Entries -------------------------------------------------------------------

void gumAtlasEntry::setName(const char* name)
{
    m_name = name;
    // The key borrows the text of m_name, so it is set after the assignment, which may move that
    // text.
    m_key.set(m_name.c_str());
}

void gumAtlasEntry::getCorners(float (&corners)[4][2]) const
{
    const float left = static_cast<float>(m_x);
    const float top = static_cast<float>(m_y);
    // Converted before adding, so that a large x plus w cannot overflow int32_t. With x 10 and w
    // 30 the right edge is 40.
    const float right = static_cast<float>(m_x) + static_cast<float>(m_w);
    const float bottom = static_cast<float>(m_y) + static_cast<float>(m_h);
    corners[0][0] = left;
    corners[0][1] = top;
    corners[1][0] = right;
    corners[1][1] = top;
    corners[2][0] = left;
    corners[2][1] = bottom;
    corners[3][0] = right;
    corners[3][1] = bottom;
}

// ---- The atlas -----------------------------------------------------------------

gumAtlas::gumAtlas(PDatabase* database, const char* name) : PObject(database, name) {}

gumAtlas::~gumAtlas()
{
    // Done here because the base destructor can no longer reach this class's removeAllUserData,
    // and while m_texture still exists for the resolver to write to.
    releaseTexture();
    freeEntries();
}

const PElement* gumAtlas::getElement() const { return &s_element; }

bool gumAtlas::isTypeOf(const PElement* type) const { return s_element.isTypeOf(type); }

void gumAtlas::removeAllUserData()
{
    releaseTexture();
    PObject::removeAllUserData();
}

void gumAtlas::releaseTexture()
{
    // Also cancels a request still waiting for the texture's database.
    PLinkProxy<PObject> proxy(&m_texture);
    (void)PLinkResolver::releaseLink(this, proxy);
    m_texture = nullptr;
}

void gumAtlas::freeEntries()
{
    // The tree's nodes are the entries themselves, so it is emptied before the array is freed.
    m_map.clear();
    delete[] m_entries;
    m_entries = nullptr;
    m_entryCount = 0;
}

PResult gumAtlas::setEntryCount(int32_t count)
{
    if (count < 0)
        return PE_RESULT_NEGATIVE_ARGUMENT;
    // From here on the old entries are gone, even if the allocation fails, and pointers from
    // findEntry or getEntry are dead. A negative count has returned before this and leaves the
    // atlas as it was.
    freeEntries();
    if (count == 0)
        return PE_RESULT_NO_ERROR;
    m_entries = new (std::nothrow) gumAtlasEntry[static_cast<size_t>(count)];
    if (m_entries == nullptr)
        return PE_RESULT_OUT_OF_MEMORY;
    // Set only once the array exists, so that loops over m_entryCount never meet a null array.
    m_entryCount = count;
    return PE_RESULT_NO_ERROR;
}

bool gumAtlas::setEntryName(int32_t index, const char* name)
{
    if (index < 0 || index >= m_entryCount)
        return false;
    gumAtlasEntry& entry = m_entries[index];
    // Unlinked before renaming, since changing the key of a linked node would break the tree's
    // order.
    m_map.erase(&entry);
    entry.setName(name);
    const tvHashedName key(entry.m_key.c_str());
    // When the name is taken, the entry keeps its new name but stays out of the tree. If entries 0
    // and 3 are both "icon", only 0 is found; renaming 0 does not bring 3 in until it is named
    // again.
    return m_map.insert(&entry, [&key](const tvIntrusiveRBNode* node) { return compareKeys(key, node); });
}

const gumAtlasEntry* gumAtlas::findEntry(const char* fileName) const
{
    char name[c_maxLookupNameLength + 1];
    // A name that does not fit is looked up cut, as the engine always did.
    CommonCore::tvStringUtil::getFileNameWithoutExtension(fileName, name, sizeof(name));
    if (name[0] == '\0')
        return nullptr;
    // "gui/Icons/Heart.png" has become "Heart" and is looked up as "heart". Only the searched name
    // is lowered, never the stored ones.
    CommonCore::tvStringUtil::toLower(name);
    const tvHashedName key(name);
    return static_cast<const gumAtlasEntry*>(
        m_map.find([&key](const tvIntrusiveRBNode* node) { return compareKeys(key, node); }));
}

PResult gumAtlas::load(PParser& parser)
{
    PResult result = PE_RESULT_NO_ERROR;
    if (const char* link = getTextAttribute(parser, s_textureLinkIndex))
    {
        // The proxy refers to m_texture itself, so a request that has to wait can fill the member
        // in later.
        PLinkProxy<PObject> proxy(&m_texture);
        result = parser.requestLink(this, link, proxy);
        if (result != PE_RESULT_NO_ERROR)
            return result;
    }
    int32_t count = 0;
    parser.exchangeInt(s_entryCountIndex, count);
    // The count sizes an allocation: one the file cannot hold is corrupt.
    if (count < 0 || count > maxEntriesLeft(parser))
        return PE_RESULT_CORRUPT_DATA_SOURCE;

    // The atlas's own attributes are read before this, while the parser is still on its start tag;
    // the loop below expects to find it on the first entry afterwards.
    result = PObjectSerialization::loadBase(*this, parser);
    if (result != PE_RESULT_NO_ERROR)
        return result;
    result = setEntryCount(count);
    if (result != PE_RESULT_NO_ERROR)
        return result;

    for (int32_t i = 0; i < count; ++i)
    {
        if (parser.getCurrentElement() != &s_entryElement)
            return PE_RESULT_CORRUPT_DATA_SOURCE;
        gumAtlasEntry& entry = m_entries[i];
        parser.exchangeInt(s_xIndex, entry.m_x);
        parser.exchangeInt(s_yIndex, entry.m_y);
        parser.exchangeInt(s_wIndex, entry.m_w);
        parser.exchangeInt(s_hIndex, entry.m_h);
        // Two entries of one name: the first keeps it in the map, both stay
        // in the array.
        setEntryName(i, getTextAttribute(parser, s_nameIndex));
        // Passes over whatever the entry contains to reach its end, then moves on to the next
        // entry or the atlas's end.
        result = (skipElement(parser) ? PE_RESULT_NO_ERROR : readFailure(parser));
        if (result == PE_RESULT_NO_ERROR)
            result = advance(parser);
        if (result != PE_RESULT_NO_ERROR)
            return result;
    }
    // Anything after the counted entries is passed over, so that the reader
    // stays on the atlas's end.
    while (!atEnd(parser))
    {
        // The input ran out before the atlas was closed; without this test the loop would carry on
        // with no element.
        if (parser.getCurrentElement() == nullptr)
            return PE_RESULT_CORRUPT_DATA_SOURCE;
        result = (skipElement(parser) ? PE_RESULT_NO_ERROR : readFailure(parser));
        if (result == PE_RESULT_NO_ERROR)
            result = advance(parser);
        if (result != PE_RESULT_NO_ERROR)
            return result;
    }
    return PE_RESULT_NO_ERROR;
}

PResult gumAtlas::save(PParser& parser) const
{
    // A local copy, because the proxy needs a non-const pointer to refer to and this method is
    // const.
    PObject* texture = m_texture;
    PLinkProxy<PObject> proxy(&texture);
    PResult result = parser.writeLinkAttribute(s_textureLinkIndex, PE_ATTRIBUTE_KIND_LINK, &proxy);
    int32_t count = m_entryCount;
    if (result == PE_RESULT_NO_ERROR)
        result = parser.writeAttribute(s_entryCountIndex, PE_ATTRIBUTE_KIND_INT, &count);
    if (result == PE_RESULT_NO_ERROR)
        result = PObjectSerialization::saveBase(const_cast<gumAtlas&>(*this), parser);
    // A failure stops the loop and skips the writes after it, so the first error is the one
    // returned. The order matches load: attributes, object base, entries.
    for (int32_t i = 0; i < m_entryCount && result == PE_RESULT_NO_ERROR; ++i)
    {
        const gumAtlasEntry& entry = m_entries[i];
        const char* name = entry.getName() != nullptr ? entry.getName() : "";
        int32_t values[4] = {entry.m_x, entry.m_y, entry.m_w, entry.m_h};
        const int32_t indices[4] = {s_xIndex, s_yIndex, s_wIndex, s_hIndex};
        result = parser.beginElement(&s_entryElement);
        if (result == PE_RESULT_NO_ERROR)
            result = parser.writeAttribute(s_nameIndex, PE_ATTRIBUTE_KIND_STRING, name);
        for (int32_t v = 0; v < 4 && result == PE_RESULT_NO_ERROR; ++v)
            result = parser.writeAttribute(indices[v], PE_ATTRIBUTE_KIND_INT, &values[v]);
        if (result == PE_RESULT_NO_ERROR)
            result = parser.endElement(&s_entryElement);
    }
    return result;
}

PResult gumAtlas::cloneData(gumAtlas& target) const
{
    // Cloning onto itself would add to the very user-data list that the loop is walking.
    if (&target == this)
        return PE_RESULT_NULL_POINTER_ARGUMENT;
    target.setIsTransient(isTransient());
    for (PObject* data = getFirstUserData(); data != nullptr; data = getNextUserData(data))
    {
        // Links the same data objects rather than copying them; on failure the links already added
        // stay on the target.
        const PResult result = target.addUserData(data);
        if (result != PE_RESULT_NO_ERROR)
            return result;
    }
    return PE_RESULT_NO_ERROR;
}

bool gumAtlas::registerElementTypes()
{
    PElement::s_register(s_element);
    PElement::s_register(s_entryElement);
    // Only the atlas gets load and save functions, as it reads and writes its entries itself.
    return PObjectSerialization::registerType(&s_element, &loadAtlas, &saveAtlas);
}

} // namespace Tarvel
