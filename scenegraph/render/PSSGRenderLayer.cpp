// PSSGRenderLayer.cpp
#include "scenegraph/render/PSSGRenderLayer.h"

#include "scenegraph/core/PSSGElement.h"
#include "scenegraph/io/PSSGParser.h"
#include "scenegraph/os/PSSGError.h"
#include "scenegraph/os/PSSGMemorySystem.h"
#include "scenegraph/os/PSSGStringHeap.h"
#include "scenegraph/os/PSSGTextUtil.h"

#include <cstring>
#include <mutex>
#include <new>

namespace PSSG
{
namespace
{
const char c_layerElementName[] = "LAYER";
const char c_layerNameAttribute[] = "name";

// Serialises the registry and the bit counter: layers are made while
// databases load, and loads run on several threads.
std::mutex s_layerLock;
// The bit the next new layer takes; it doubles with every layer and is 0
// once all 64 bits are taken. Never reset: a bit names one layer for the
// life of the process.
uint64_t s_nextLayerBit = 1;

// The index of LAYER's `name` as registered; 0 when LAYER is unknown.
int32_t nameIndex(const PElement* layerType)
{
    const PAttributeDefinition* definition =
        layerType != nullptr ? layerType->findAttribute(c_layerNameAttribute) : nullptr;
    return definition != nullptr && definition->m_index != nullptr ? *definition->m_index : 0;
}
} // namespace

PResult PLayer::registerLocked(PLayer* layer, const char* name)
{
    if (layer == nullptr || name == nullptr)
        return PE_RESULT_NULL_POINTER_ARGUMENT;
    if (find(name) != nullptr || layer->findElementInList(s_list))
        return PE_RESULT_INVALID_ARGUMENT;
    char* copy = copyText(name);
    if (copy == nullptr)
        return PE_RESULT_OUT_OF_MEMORY;
    const char* previous = layer->m_name;
    layer->m_name = copy;
    const PResult result = layer->registerObject();
    if (result != PE_RESULT_NO_ERROR)
    {
        layer->m_name = previous;
        freeText(copy);
    }
    return result;
}

PLayer* PLayer::createLocked(const char* name)
{
    // A created layer stays registered, with its name, until the registry is
    // cleared at shut-down.
    PKeptMemoryScope kept("a registered layer lives until the layer registry is cleared");
    void* block = PMalloc(sizeof(PLayer));
    if (block == nullptr)
        return nullptr;
    PLayer* layer = new (block) PLayer(s_nextLayerBit, true);
    if (registerLocked(layer, name) != PE_RESULT_NO_ERROR)
    {
        layer->~PLayer();
        PFree(block);
        return nullptr;
    }
    // The bit is spent only by a layer that exists, so a failed attempt
    // does not shorten the supply.
    s_nextLayerBit <<= 1;
    return layer;
}

PResult registerLayer(PLayer* layer, const char* name)
{
    std::lock_guard<std::mutex> lock(s_layerLock);
    return PLayer::registerLocked(layer, name);
}

PLayer* findOrCreateLayer(const char* name, bool create)
{
    if (name == nullptr)
        return nullptr;
    {
        std::lock_guard<std::mutex> lock(s_layerLock);
        if (PLayer* layer = PLayer::find(name))
            return layer;
        if (!create)
            return nullptr;
        if (s_nextLayerBit != 0)
            return PLayer::createLocked(name);
    }
    // Reported outside the lock: the error callback may look at layers.
    PError::setLastError("Layer \"%s\" refused: all %d layer bits are in use", name, PLayer::c_maxLayerCount);
    return nullptr;
}

PResult loadLayerMask(uint64_t& mask, PParser& parser)
{
    const PElement* layerType = PElement::tokeniseElement(c_layerElementName);
    if (layerType == nullptr)
        return PE_RESULT_NO_ERROR;
    const int32_t index = nameIndex(layerType);
    while (parser.getCurrentElement() == layerType)
    {
        const char* name = getTextAttribute(parser, index);
        if (name == nullptr)
        {
            PError::setLastError("A LAYER element has no name");
            return PE_RESULT_CORRUPT_DATA_SOURCE;
        }
        const PLayer* layer = findOrCreateLayer(name, true);
        if (layer == nullptr)
            return PE_RESULT_CORRUPT_DATA_SOURCE;
        if ((mask & layer->getMask()) != 0)
        {
            PError::setLastError("Layer \"%s\" is listed twice", name);
            return PE_RESULT_INVALID_ARGUMENT;
        }
        mask |= layer->getMask();
        const PResult left = leaveElement(parser);
        if (left != PE_RESULT_NO_ERROR)
            return left;
    }
    return PE_RESULT_NO_ERROR;
}

PResult saveLayerMask(uint64_t mask, PParser& parser)
{
    if (mask == 0)
        return PE_RESULT_NO_ERROR;
    const PElement* layerType = PElement::tokeniseElement(c_layerElementName);
    if (layerType == nullptr)
        return PE_RESULT_UNINITIALIZED_DATA;
    const int32_t index = nameIndex(layerType);

    // The names are taken under the lock and written outside it: at most one
    // layer per bit, and names live until termination.
    const char* names[PLayer::c_maxLayerCount];
    int32_t count = 0;
    {
        std::lock_guard<std::mutex> lock(s_layerLock);
        for (const PLayer* layer = PLayer::getFirst(); layer != nullptr && count < PLayer::c_maxLayerCount;
             layer = layer->getNext())
        {
            if ((layer->getMask() & mask) != 0)
                names[count++] = layer->getName();
        }
    }
    for (int32_t i = 0; i < count; ++i)
    {
        PResult result = parser.beginElement(layerType);
        if (result == PE_RESULT_NO_ERROR)
            result = parser.writeAttribute(index, PE_ATTRIBUTE_KIND_STRING, names[i]);
        if (result == PE_RESULT_NO_ERROR)
            result = parser.endEmptyElement();
        if (result != PE_RESULT_NO_ERROR)
            return result;
    }
    return PE_RESULT_NO_ERROR;
}

void removeRunTimeLayers()
{
    std::lock_guard<std::mutex> lock(s_layerLock);
    PLayer* layer = PLayer::s_list;
    PLayer::s_list = nullptr;
    while (layer != nullptr)
    {
        PLayer* next = layer->getNext();
        if (layer->isMadeAtRunTime())
        {
            freeText(layer->m_name);
            layer->~PLayer();
            PFree(layer);
        }
        else
        {
            // Relinking at the head as the walk goes reverses the survivors.
            layer->addElementToList(&PLayer::s_list);
        }
        layer = next;
    }
}

} // namespace PSSG
