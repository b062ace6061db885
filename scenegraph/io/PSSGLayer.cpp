// PSSGLayer.cpp
#include "scenegraph/io/PSSGLayer.h"

#include "common/commoncore/tvCrt.h"
#include "scenegraph/core/PSSGDatabase.h"
#include "scenegraph/core/PSSGElement.h"
#include "scenegraph/io/PSSGDatabaseReadWrite.h"
#include "scenegraph/io/PSSGParser.h"
#include "scenegraph/os/PSSGMemorySystem.h"

#include <cstring>

namespace PSSG
{
// Keeps the layers of a database as a tree and spreads that tree over several files. Each layer
// links to its parent, its first child and its next sibling; those links own nothing. save writes
// only the IDs of a layer's children, as SUBLAYER elements, and load brings them back as plain
// numbers without building children. attachSubLayers must therefore run after a load: it turns
// each number into a file name, has the caller's loader read that file into the same database,
// finds the layer named "layer" plus the number and appends it. A layer's numbers are pending work
// and are cleared once handled.
int32_t PDatabaseLayer::s_layerIDIndex = 0;
int32_t PDatabaseLayer::s_subLayerCountIndex = 0;

namespace
{
const char c_elementName[] = "DATABASELAYER";
const char c_subLayerName[] = "SUBLAYER";
const char c_layerID[] = "layerID";
const char c_subLayerCount[] = "subLayerCount";
// The number of a sub-layer is stored in an attribute called "name", and it is read and written as
// an integer.
const char c_subLayerNumber[] = "name";
// Room for "layer" and any 32-bit number.
constexpr size_t c_layerNameSize = 32;

PAttributeDefinition s_attributes[] = {
    {c_layerID, &PDatabaseLayer::s_layerIDIndex, PE_ATTRIBUTE_KIND_INT},
    {c_subLayerCount, &PDatabaseLayer::s_subLayerCountIndex, PE_ATTRIBUTE_KIND_INT},
};

// The index of an attribute as the registered type of that element name
// holds it, whichever record the registry carries.
int32_t registeredIndex(const char* element, const char* attribute)
{
    // Gives 0 when the element, the attribute or its index pointer is missing.
    const PElement* type = PElement::tokeniseElement(element);
    const PAttributeDefinition* definition = type != nullptr ? type->findAttribute(attribute) : nullptr;
    return definition != nullptr && definition->m_index != nullptr ? *definition->m_index : 0;
}

// An integer attribute of the current element; false when it is missing or
// its property is not an integer.
bool readInt(PParser& parser, int32_t index, int32_t* value)
{
    // When the kind does not match, *value keeps what the caller put there, so load can preset its
    // defaults.
    if (parser.getAttributeKind(index) != PE_ATTRIBUTE_KIND_INT)
        return false;
    return parser.getAttribute(index, value);
}

// The casts are unchecked: these callbacks are valid only for the layer element, the one type
// registerSerialization pairs them with.
PResult loadLayer(PObject& object, PParser& parser) { return static_cast<PDatabaseLayer&>(object).load(parser); }
PResult saveLayer(PObject& object, PParser& parser) { return static_cast<PDatabaseLayer&>(object).save(parser); }
} // namespace

PElement PDatabaseLayer::s_element(c_elementName, nullptr, &PObject::s_element, s_attributes,
                                   int32_t(sizeof(s_attributes) / sizeof(s_attributes[0])), 0);

PDatabaseLayer::PDatabaseLayer(PDatabase* database, const char* name) : PObject(database, name) {}

PDatabaseLayer::~PDatabaseLayer()
{
    // Must come first, while the parent and sibling links are intact; otherwise the parent's list
    // would keep a pointer to this layer.
    detach();
    // Children must not point at a layer that is gone.
    PDatabaseLayer* child = m_firstChild;
    while (child != nullptr)
    {
        // The next sibling is read before the child's link is cleared. Children become roots here;
        // they are not deleted.
        PDatabaseLayer* next = child->m_nextSibling;
        child->m_parent = nullptr;
        child->m_nextSibling = nullptr;
        child = next;
    }
    m_firstChild = nullptr;
    clearSubLayerNumbers();
}

const PElement* PDatabaseLayer::getElement() const { return &s_element; }

bool PDatabaseLayer::isTypeOf(const PElement* type) const { return s_element.isTypeOf(type); }

bool PDatabaseLayer::registerSerialization()
{
    return PObjectSerialization::registerType(&s_element, &loadLayer, &saveLayer);
}

// ---- Tree ------------------------------------------------------------------

bool PDatabaseLayer::isSelfOrAncestor(const PDatabaseLayer* layer) const
{
    // Walks up from this layer, itself included. insertChild and appendChild use it to refuse a
    // child that would close a loop: if A is the parent of B, B cannot take A.
    for (const PDatabaseLayer* walk = this; walk != nullptr; walk = walk->m_parent)
    {
        if (walk == layer)
            return true;
    }
    return false;
}

void PDatabaseLayer::insertChild(PDatabaseLayer* child, PDatabaseLayer* after)
{
    // A refused call changes nothing and reports nothing. Using the child as its own predecessor
    // is refused because it would be linked to itself.
    if (child == nullptr || child == after || isSelfOrAncestor(child) || child->getDatabase() != getDatabase())
        return;
    if (after != nullptr && after->m_parent != this)
        return;
    // Detaching comes before after's link is read. Moving b behind a in the list a, b, c first
    // leaves a, c, and then gives a, b, c again; reading a's link first would point b at itself.
    child->detach();
    child->m_parent = this;
    if (after == nullptr)
    {
        child->m_nextSibling = m_firstChild;
        m_firstChild = child;
    }
    else
    {
        child->m_nextSibling = after->m_nextSibling;
        after->m_nextSibling = child;
    }
}

void PDatabaseLayer::appendChild(PDatabaseLayer* child)
{
    // insertChild repeats these tests, but they are needed before the detach below, so that a
    // refused child stays where it was.
    if (child == nullptr || isSelfOrAncestor(child) || child->getDatabase() != getDatabase())
        return;
    // Detached before the last child is sought: if the child were already last, it would be passed
    // as its own predecessor and insertChild would refuse it.
    child->detach();
    PDatabaseLayer* last = m_firstChild;
    while (last != nullptr && last->m_nextSibling != nullptr)
        last = last->m_nextSibling;
    insertChild(child, last);
}

void PDatabaseLayer::removeChild(PDatabaseLayer* child)
{
    if (child == nullptr || child->m_parent != this)
        return;
    // Walks the links rather than the layers, so removing the first child needs no case of its
    // own.
    for (PDatabaseLayer** link = &m_firstChild; *link != nullptr; link = &(*link)->m_nextSibling)
    {
        if (*link == child)
        {
            *link = child->m_nextSibling;
            break;
        }
    }
    // The removed layer lives on without a parent. Its own children stay attached to it.
    child->m_parent = nullptr;
    child->m_nextSibling = nullptr;
}

void PDatabaseLayer::detach()
{
    if (m_parent != nullptr)
        m_parent->removeChild(this);
}

int32_t PDatabaseLayer::getChildCount() const
{
    int32_t count = 0;
    for (const PDatabaseLayer* child = m_firstChild; child != nullptr; child = child->m_nextSibling)
        ++count;
    return count;
}

void PDatabaseLayer::clearSubLayerNumbers()
{
    // The count is reset together with the array because PendingLayerFinder goes by the count
    // alone.
    PFree(m_subLayerNumbers);
    m_subLayerNumbers = nullptr;
    m_subLayerCount = 0;
}

int32_t PDatabaseLayer::formatLayerName(int32_t number, char* buffer, size_t size)
{
    if (buffer == nullptr)
        return -1;
    // Number 7 gives "layer7". The longest result, "layer-2147483648", takes 17 characters with
    // its end mark. attachSubLayers finds loaded layers by this exact name.
    return CommonCore::tvSnprintf(buffer, size, "layer%i", number);
}

// ---- Load and save -----------------------------------------------------------

PResult PDatabaseLayer::load(PParser& parser)
{
    // Both are attributes of the layer's own start tag, gone once the base
    // load has moved into the children.
    int32_t layerID = m_layerID;
    // A missing layerID keeps the current ID, and a missing subLayerCount below means no
    // sub-layers.
    readInt(parser, registeredIndex(c_elementName, c_layerID), &layerID);
    int32_t count = 0;
    readInt(parser, registeredIndex(c_elementName, c_subLayerCount), &count);
    // The count sizes an allocation: a corrupt one must not reach the heap.
    if (count < 0 || count > c_maxSubLayerCount)
        return PE_RESULT_CORRUPT_DATA_SOURCE;
    // Set only after the count passed, so that a refused count leaves the layer unchanged.
    m_layerID = layerID;

    PResult result = PObjectSerialization::loadBase(*this, parser);
    if (result != PE_RESULT_NO_ERROR)
        return result;

    // Drops the numbers of an earlier load, also when the new count is 0.
    clearSubLayerNumbers();
    if (count == 0)
        return PE_RESULT_NO_ERROR;
    int32_t* numbers = static_cast<int32_t*>(PMalloc(sizeof(int32_t) * size_t(count)));
    if (numbers == nullptr)
        return PE_RESULT_OUT_OF_MEMORY;

    const PElement* subLayer = PElement::tokeniseElement(c_subLayerName);
    const int32_t numberIndex = registeredIndex(c_subLayerName, c_subLayerNumber);
    for (int32_t i = 0; i < count; ++i)
    {
        int32_t number = 0;
        // There must be exactly as many SUBLAYER elements as the count promised, in one run: the
        // first element of another type, or a number that is missing or 0, fails the load.
        if (subLayer == nullptr || parser.getCurrentElement() != subLayer || !readInt(parser, numberIndex, &number) ||
            number == 0)
        {
            // The array is still local here, so the destructor would not free it.
            PFree(numbers);
            return PE_RESULT_UNKNOWN_ERROR;
        }
        numbers[i] = number;
        // Past the end of the SUBLAYER element, onto what follows it.
        parser.nextElement(true);
        parser.nextElement(true);
    }
    // Handed over only when every number was read, so that the count does not cover unset entries.
    m_subLayerNumbers = numbers;
    m_subLayerCount = count;
    return PE_RESULT_NO_ERROR;
}

PResult PDatabaseLayer::save(PParser& parser)
{
    int32_t layerID = m_layerID;
    // Counts the same child list that the loop below walks, so it matches the number of SUBLAYER
    // elements that load will demand. Children with IDs 3 and 7 give a count of 2 and two
    // elements, "3" and "7".
    int32_t count = getChildCount();
    // The order mirrors load: the layer's own attributes first, then the base part with its
    // children, then the SUBLAYER elements.
    PResult result = parser.writeAttribute(registeredIndex(c_elementName, c_layerID), PE_ATTRIBUTE_KIND_INT, &layerID);
    if (result == PE_RESULT_NO_ERROR)
        result = parser.writeAttribute(registeredIndex(c_elementName, c_subLayerCount), PE_ATTRIBUTE_KIND_INT, &count);
    if (result == PE_RESULT_NO_ERROR)
        result = PObjectSerialization::saveBase(*this, parser);
    if (result != PE_RESULT_NO_ERROR || count == 0)
        return result;

    const PElement* subLayer = PElement::tokeniseElement(c_subLayerName);
    if (subLayer == nullptr)
        return PE_RESULT_UNKNOWN_ERROR;
    const int32_t numberIndex = registeredIndex(c_subLayerName, c_subLayerNumber);
    for (const PDatabaseLayer* child = m_firstChild; child != nullptr; child = child->m_nextSibling)
    {
        int32_t number = child->m_layerID;
        result = parser.beginElement(subLayer);
        if (result == PE_RESULT_NO_ERROR)
            result = parser.writeAttribute(numberIndex, PE_ATTRIBUTE_KIND_INT, &number);
        if (result == PE_RESULT_NO_ERROR)
            result = parser.endEmptyElement();
        if (result != PE_RESULT_NO_ERROR)
            return result;
    }
    return PE_RESULT_NO_ERROR;
}

// ---- Attaching sub-layers ----------------------------------------------------

namespace
{
// The first layer of the database that still has sub-layer numbers.
class PendingLayerFinder : public PDatabaseObjectVisitor
{
public:
    bool visit(PObject* object) override
    {
        // The cast relies on the walk being limited to the layer type, as attachSubLayers asks for
        // it.
        PDatabaseLayer* layer = static_cast<PDatabaseLayer*>(object);
        if (layer->getSubLayerCount() > 0)
        {
            m_layer = layer;
            // False ends the walk at the first hit. m_layer stays null when no layer has numbers
            // left, which is how attachSubLayers knows it is done.
            return false;
        }
        return true;
    }
    PDatabaseLayer* m_layer = nullptr;
};

// The sub-layer numbers asked for in one attach run.
class NumberSet
{
public:
    ~NumberSet() { PFree(m_numbers); }
    bool contains(int32_t number) const
    {
        for (uint32_t i = 0; i < m_count; ++i)
        {
            if (m_numbers[i] == number)
                return true;
        }
        return false;
    }
    // Stores the number without looking for duplicates; the caller asks contains first.
    bool add(int32_t number)
    {
        if (m_count == m_capacity)
        {
            // Grows 32, 64, 128 and so on. Eleven doublings give 65536, exactly
            // c_maxSubLayerFiles, so the set does not grow beyond that.
            const uint32_t capacity = m_capacity == 0 ? 32 : m_capacity * 2;
            void* grown = PRealloc(m_numbers, sizeof(int32_t) * capacity);
            // The old array and capacity are kept on failure, and the destructor frees the array.
            if (grown == nullptr)
                return false;
            m_numbers = static_cast<int32_t*>(grown);
            m_capacity = capacity;
        }
        m_numbers[m_count++] = number;
        return true;
    }
    uint32_t size() const { return m_count; }

private:
    int32_t* m_numbers = nullptr;
    uint32_t m_count = 0;
    uint32_t m_capacity = 0;
};

bool isNumberOfLayerOrAncestor(const PDatabaseLayer* layer, int32_t number)
{
    // Starts with the layer itself, so a layer that names its own number is caught too.
    for (; layer != nullptr; layer = layer->getParentLayer())
    {
        if (layer->getID() == number)
            return true;
    }
    return false;
}

// Most sub-layer files one attach run loads: every number is loaded once, so
// this only stops a file set that names ever new numbers.
constexpr uint32_t c_maxSubLayerFiles = 65536;
} // namespace

PResult attachSubLayers(PDatabase* database, const char* databaseFileName, PSubLayerLoader& loader)
{
    if (database == nullptr || databaseFileName == nullptr)
        return PE_RESULT_NULL_POINTER_ARGUMENT;
    // Without a registered layer type there can be no layers to attach, which counts as success.
    const PElement* layerType = PElement::tokeniseElement(c_elementName);
    if (layerType == nullptr)
        return PE_RESULT_NO_ERROR;

    // Shared by all rounds: a number may be asked for only once in the whole run, even by two
    // different layers.
    NumberSet asked;
    for (;;)
    {
        // The search starts afresh each round, because the files loaded in the last one may have
        // brought layers with numbers of their own. Each round clears one layer's numbers, so the
        // pending work shrinks unless new files add to it.
        PendingLayerFinder finder;
        database->forEachObjectOfType(layerType, finder);
        PDatabaseLayer* layer = finder.m_layer;
        if (layer == nullptr)
            return PE_RESULT_NO_ERROR;

        PResult result = PE_RESULT_NO_ERROR;
        for (int32_t i = 0; i < layer->getSubLayerCount() && result == PE_RESULT_NO_ERROR; ++i)
        {
            // Both tests below are needed. If layer 1 of the main file asks for 2, and the file of
            // 2 asks for 1, then 1 is not in the set, since nobody asked for it; it is found as
            // the parent of 2.
            const int32_t number = layer->getSubLayerNumbers()[i];
            // A number asked for again would load its file again, and the
            // copies would ask for it once more: a cycle that never ends.
            if (asked.contains(number) || isNumberOfLayerOrAncestor(layer, number) ||
                asked.size() >= c_maxSubLayerFiles)
            {
                result = PE_RESULT_CORRUPT_DATA_SOURCE;
                break;
            }
            if (!asked.add(number))
            {
                result = PE_RESULT_OUT_OF_MEMORY;
                break;
            }
            char fileName[PDatabaseLayer::c_fileNameSize];
            // Preset to empty, so that a call that succeeds without writing a name is caught by
            // the test below.
            fileName[0] = 0;
            if (!layer->getSubLayerFileName(databaseFileName, number, fileName, sizeof(fileName)) || fileName[0] == 0)
            {
                result = PE_RESULT_CORRUPT_DATA_SOURCE;
                break;
            }
            result = loader.loadSubLayer(database, fileName);
            if (result != PE_RESULT_NO_ERROR)
                break;
            char layerName[c_layerNameSize];
            PDatabaseLayer::formatLayerName(number, layerName, sizeof(layerName));
            // The loader hands back no layer, so the new one is looked up by the name that its
            // number gives.
            PObject* found = database->link(layerName);
            // The type is checked because the cast below is not. Finding the asking layer itself
            // means that the file brought no layer of its own under that name.
            if (found == nullptr || !found->isTypeOf(layerType) || found == layer)
            {
                result = PE_RESULT_CORRUPT_DATA_SOURCE;
                break;
            }
            // Appending keeps the children in the order of the stored numbers, so a later save
            // writes them in the same order.
            layer->appendChild(static_cast<PDatabaseLayer*>(found));
        }
        // Cleared on failure too: the numbers must never be walked again.
        layer->clearSubLayerNumbers();
        // The run stops at the first failure. Sub-layers attached until then stay in the tree, and
        // layers not yet reached keep their numbers.
        if (result != PE_RESULT_NO_ERROR)
            return result;
    }
}

} // namespace PSSG
