// PSSGRenderDeviceBound.cpp
#include "scenegraph/renderdata/PSSGRenderDeviceBound.h"

#include "scenegraph/core/PSSGElement.h"
#include "scenegraph/io/PSSGDatabaseReadWrite.h"
#include "scenegraph/io/PSSGParser.h"
#include "scenegraph/renderdata/PSSGPlatformData.h"

#include <thread>

namespace PSSG
{
namespace
{
// Keeps the state that ties an object's local data to its device-side platform data: four stored
// bind flags, dirty flags, a change counter and a spin lock. Changing the local data flag goes
// through setLocalData, which makes or frees the data to match, while the other flags are plain
// bits. Marking or clearing dirty bits advances the change counter, as does dropping the platform
// data. Loading applies the stored flags before the object base is read, and saving writes the
// flags that differ from their defaults.
PAttributeDefinition s_attributes[] = {
    {"localData", &PRenderDeviceBound::s_localDataIndex, PE_ATTRIBUTE_KIND_INT},
    {"automaticBind", &PRenderDeviceBound::s_automaticBindIndex, PE_ATTRIBUTE_KIND_INT},
    {"discardLocalAfterBind", &PRenderDeviceBound::s_discardLocalAfterBindIndex, PE_ATTRIBUTE_KIND_INT},
    {"keepLocalAfterBindEditor", &PRenderDeviceBound::s_keepLocalAfterBindEditorIndex, PE_ATTRIBUTE_KIND_INT},
};

// The stored bind flags in attribute order.
constexpr uint8_t c_storedFlags[] = {PRenderDeviceBound::c_bindLocalData, PRenderDeviceBound::c_bindAutomatic,
                                     PRenderDeviceBound::c_bindDiscardLocalAfterBind,
                                     PRenderDeviceBound::c_bindKeepLocalAfterBindEditor};
// Runs parallel to c_storedFlags: entry i of both describes the same flag, so a new flag needs an
// entry at the same position in each. Addresses are kept rather than values, so load and save see
// the indices as they are at the time of the call.
int32_t* const c_storedIndices[] = {&PRenderDeviceBound::s_localDataIndex, &PRenderDeviceBound::s_automaticBindIndex,
                                    &PRenderDeviceBound::s_discardLocalAfterBindIndex,
                                    &PRenderDeviceBound::s_keepLocalAfterBindEditorIndex};

// The attributes come before the base, the same order saveFunction writes them in. The rest of the
// element is skipped only after both succeed; otherwise the first failure is returned.
PResult loadFunction(PObject& object, PParser& parser)
{
    PResult result = static_cast<PRenderDeviceBound&>(object).loadDeviceBoundAttributes(parser);
    if (result == PE_RESULT_NO_ERROR)
        result = PObjectSerialization::loadBase(object, parser);
    return result != PE_RESULT_NO_ERROR ? result : skipRestOfElement(parser);
}

PResult saveFunction(PObject& object, PParser& parser)
{
    const PResult result = static_cast<PRenderDeviceBound&>(object).saveDeviceBoundAttributes(parser);
    return result != PE_RESULT_NO_ERROR ? result : PObjectSerialization::saveBase(object, parser);
}
} // namespace

int32_t PRenderDeviceBound::s_localDataIndex = 0;
int32_t PRenderDeviceBound::s_automaticBindIndex = 0;
int32_t PRenderDeviceBound::s_discardLocalAfterBindIndex = 0;
int32_t PRenderDeviceBound::s_keepLocalAfterBindEditorIndex = 0;
PElement PRenderDeviceBound::s_element("RENDERINTERFACEBOUND", nullptr, &PObject::s_element, s_attributes,
                                       int32_t(sizeof(s_attributes) / sizeof(s_attributes[0])), 0);

PRenderDeviceBound::PRenderDeviceBound(PDatabase* database, const char* name)
    : PObject(database, name), m_platformData(nullptr), m_lock(0), m_dirtyFlags(0), m_bindFlags(c_defaultBindFlags),
      m_changeCounter(0)
{
}

// The object owns its platform data; deleting null is harmless when there is none.
PRenderDeviceBound::~PRenderDeviceBound() { delete m_platformData; }

const PElement* PRenderDeviceBound::getElement() const { return &s_element; }

bool PRenderDeviceBound::isTypeOf(const PElement* type) const { return type != nullptr && s_element.isTypeOf(type); }

// There is no data to make at this level, so setLocalData(true) succeeds here with just the flag
// changed.
PResult PRenderDeviceBound::allocateData() { return PE_RESULT_NO_ERROR; }

void PRenderDeviceBound::freeData() {}

// Adds to the bits already pending. Zero flags return early, so the change counter does not move
// for a call that asks for nothing.
void PRenderDeviceBound::markDirty(uint32_t flags)
{
    if (flags == 0)
        return;
    m_dirtyFlags = uint8_t(m_dirtyFlags | flags);
    advanceChangeCounter();
}

uint32_t PRenderDeviceBound::getLevelSize(uint32_t) const { return 0; }

void PRenderDeviceBound::setDataTag(const char*) {}

uint32_t PRenderDeviceBound::getDataSize() const { return 0; }

// The counter advances when at least one of the given bits was set. With dirty bits 1, clearing 2
// changes nothing, while clearing 3 leaves 0 and counts one change.
void PRenderDeviceBound::clearDirty(uint32_t flags)
{
    if ((m_dirtyFlags & flags) == 0)
        return;
    m_dirtyFlags = uint8_t(m_dirtyFlags & ~flags);
    advanceChangeCounter();
}

// Asking for the current state is a no-op, so data is neither made twice nor freed twice. Freeing
// happens while the flag is still set; allocating happens after it is set, and the result of
// allocateData is passed on.
PResult PRenderDeviceBound::setLocalData(bool local)
{
    if (local == hasLocalData())
        return PE_RESULT_NO_ERROR;
    if (!local)
    {
        freeData();
        m_bindFlags = uint8_t(m_bindFlags & ~c_bindLocalData);
        return PE_RESULT_NO_ERROR;
    }
    m_bindFlags = uint8_t(m_bindFlags | c_bindLocalData);
    return allocateData();
}

namespace
{
// The casts narrow the int that the bit operators produce. For example, flags 5 with flag 4
// cleared gives 1, and with flag 2 set gives 7.
uint8_t withFlag(uint8_t flags, uint8_t flag, bool set) { return set ? uint8_t(flags | flag) : uint8_t(flags & ~flag); }
} // namespace

void PRenderDeviceBound::setAutomaticBind(bool automatic)
{
    m_bindFlags = withFlag(m_bindFlags, c_bindAutomatic, automatic);
}

void PRenderDeviceBound::setDiscardLocalAfterBind(bool discard)
{
    m_bindFlags = withFlag(m_bindFlags, c_bindDiscardLocalAfterBind, discard);
}

void PRenderDeviceBound::setKeepLocalAfterBindEditor(bool keep)
{
    m_bindFlags = withFlag(m_bindFlags, c_bindKeepLocalAfterBindEditor, keep);
}

void PRenderDeviceBound::setPlatformData(PPlatformData* data)
{
    // Without this test, passing the pointer already held would delete it and then store it again.
    // Any other pointer, null included, replaces the old data, which is destroyed.
    if (data == m_platformData)
        return;
    delete m_platformData;
    m_platformData = data;
}

void PRenderDeviceBound::releasePlatformData()
{
    // The pointer, the dirty bits and the counter change under one lock, so another holder of the
    // lock never sees the data gone without the bits that ask for it to be made again.
    lockObject();
    PPlatformData* data = m_platformData;
    m_platformData = nullptr;
    m_dirtyFlags = uint8_t(m_dirtyFlags | c_dirtyCreateAndUpload);
    advanceChangeCounter();
    unlockObject();
    // Deleted outside the lock: releasing device objects may take the
    // render interface's own locks.
    delete data;
}

// Spins until the lock goes from 0 to 1, yielding between tries. It is not recursive: a thread
// that already holds it would wait forever.
void PRenderDeviceBound::lockObject()
{
    for (;;)
    {
        // Reset on each pass because a failed exchange overwrites it with the value found; a stale
        // 1 would let the exchange succeed on a lock someone else holds.
        int32_t expected = 0;
        if (m_lock.compare_exchange_weak(expected, 1, std::memory_order_acquire))
            return;
        std::this_thread::yield();
    }
}

// The release store pairs with the acquire in lockObject, so the next holder sees the writes made
// under the lock.
void PRenderDeviceBound::unlockObject() { m_lock.store(0, std::memory_order_release); }

PResult PRenderDeviceBound::loadDeviceBoundAttributes(PParser& parser)
{
    // Starts from the current flags, so an attribute absent from the file leaves its flag as it
    // was.
    uint8_t flags = m_bindFlags;
    for (size_t i = 0; i < sizeof(c_storedFlags); ++i)
    {
        int32_t value = 0;
        if (parser.getAttribute(*c_storedIndices[i], &value))
            flags = withFlag(flags, c_storedFlags[i], value != 0);
    }
    // localData decides whether the object holds data: follow its change
    // through setLocalData so the data is made or dropped with it.
    const bool local = (flags & c_bindLocalData) != 0;
    // Stores the new flags but keeps the old local data bit. If the new bit were stored here,
    // setLocalData would find nothing to change and return without making or freeing the data.
    // With the bit set and localData 0 in the file, it stays set until setLocalData(false) has
    // freed the data.
    m_bindFlags = uint8_t((flags & ~c_bindLocalData) | (m_bindFlags & c_bindLocalData));
    return setLocalData(local);
}

PResult PRenderDeviceBound::saveDeviceBoundAttributes(PParser& parser)
{
    for (size_t i = 0; i < sizeof(c_storedFlags); ++i)
    {
        const bool isSet = (m_bindFlags & c_storedFlags[i]) != 0;
        const bool isDefault = (c_defaultBindFlags & c_storedFlags[i]) != 0;
        // A flag at its default is not written; loading into a newly constructed object restores
        // it from the constructor's value. A default flag that was cleared is written as 0.
        if (isSet == isDefault)
            continue;
        const int32_t value = isSet ? 1 : 0;
        const PResult result = parser.writeAttribute(*c_storedIndices[i], PE_ATTRIBUTE_KIND_INT, &value);
        if (result != PE_RESULT_NO_ERROR)
            return result;
    }
    return PE_RESULT_NO_ERROR;
}

// The flags are copied directly, not through setLocalData, so no data is allocated for the clone
// here. Platform data, dirty bits and the change counter are not copied by this step either.
PResult PRenderDeviceBound::cloneData(PObject* clone, PLinkHandler* handler)
{
    if (clone == nullptr || handler == nullptr)
        return PE_RESULT_NULL_POINTER_ARGUMENT;
    const PResult result = PObject::cloneData(clone, handler);
    if (result != PE_RESULT_NO_ERROR)
        return result;
    static_cast<PRenderDeviceBound*>(clone)->m_bindFlags = m_bindFlags;
    return PE_RESULT_NO_ERROR;
}

bool PRenderDeviceBound::registerSerialization()
{
    return PObjectSerialization::registerType(&s_element, &loadFunction, &saveFunction);
}

} // namespace PSSG
