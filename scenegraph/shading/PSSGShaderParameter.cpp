// PSSGShaderParameter.cpp
#include "scenegraph/shading/PSSGShaderParameter.h"

#include "scenegraph/core/PSSGElement.h"
#include "scenegraph/core/PSSGLinkProxy.h"
#include "scenegraph/core/PSSGLinkResolver.h"
#include "scenegraph/core/PSSGRenderDataType.h"
#include "scenegraph/io/PSSGParser.h"
#include "scenegraph/os/PSSGError.h"
#include "scenegraph/os/PSSGFreeList.h"
#include "scenegraph/os/PSSGMemorySystem.h"
#include "scenegraph/os/PSSGOS.h"

#include <atomic>
#include <cstring>

namespace PSSG
{
namespace
{
using CommonCore::tvTag;

// Stores shader parameter values as tagged records and provides the slots, named globals and
// definitions that use them. Records come from a common pool made on first use; m_pooled tells
// these, which have one holder that releases them, from the values inside globals, which slots
// merely point at. A block's setters go through ownValue, so that writing to a slot does not alter
// a global. Linked kinds hold their object in the name of an owner, and that link has to be
// dropped before the record is used for something else.
const char* const c_kindNames[PSHADERPARAM_UNKNOWN + 1] = {
    "texture_engine",
    "texture",
    "sampler",
    "uav",
    "cb_engine",
    "constant",
    "matrix",
    "matrix_inv",
    "matrix_mvp",
    "matrix_skinning",
    "previous_frame_matrix_skinning",
    "submesh_debug_color",
    "lod",
    "random",
    "shadow_split_index",
    "shadow_split_mask",
    "lod_coloration",
    "frustum_planes_local_space",
    "previous_frame_matrix",
    "skip",
    "unknown",
};

// Made on first use by whichever thread needs a value first (workers
// recording command lists set parameters too): read without the lock, so
// published only once it is ready.
std::atomic<PFreeListThreadSafe*> s_valuePool{nullptr};
// Held while the pool is made, deleted, purged or counted. Taking and returning single values goes
// through the atomic pointer without it.
PCriticalSectionSemaphore s_valuePoolLock;

// The global list: plain zero-initialised storage, so that globals built
// during static initialisation of any library find it ready.
struct GlobalList
{
    PShaderParameterGlobal** m_items;
    uint32_t m_count;
    uint32_t m_capacity;
};
GlobalList s_globals;

PAttributeDefinition s_valueAttributes[] = {
    {"parameterID", &PShaderParameterValue::s_parameterIDIndex, PE_ATTRIBUTE_KIND_INT},
    {"type", &PShaderParameterValue::s_typeIndex, PE_ATTRIBUTE_KIND_STRING},
    {"format", &PShaderParameterValue::s_formatIndex, PE_ATTRIBUTE_KIND_STRING},
    {"texture", &PShaderParameterValue::s_textureIndex, PE_ATTRIBUTE_KIND_STRING},
    {"object", &PShaderParameterValue::s_objectIndex, PE_ATTRIBUTE_KIND_STRING},
};
PAttributeDefinition s_definitionAttributes[] = {
    {"name", &PShaderParameterDefinition::s_nameIndex, PE_ATTRIBUTE_KIND_STRING},
    {"type", &PShaderParameterDefinition::s_typeIndex, PE_ATTRIBUTE_KIND_STRING},
    {"format", &PShaderParameterDefinition::s_formatIndex, PE_ATTRIBUTE_KIND_STRING},
    {"SlotOffset", &PShaderParameterDefinition::s_slotOffsetIndex, PE_ATTRIBUTE_KIND_INT},
    {"SlotSize", &PShaderParameterDefinition::s_slotSizeIndex, PE_ATTRIBUTE_KIND_INT},
};

// Constants are held as 32-bit floats: a half format is read and written
// as the float type of the same component count.
const PDataTypeInfo* constantDataType(uint8_t format)
{
    // The half codes and the float codes run in the same order, so the distance from the first
    // code carries over: PDATATYPE_HALF + 2 becomes PDATATYPE_FLOAT + 2.
    if (format >= PDATATYPE_HALF && format <= PDATATYPE_HALF4)
        format = uint8_t(PDATATYPE_FLOAT + (format - PDATATYPE_HALF));
    return PDataTypeInfo::findByCode(format);
}

// Moves the parser from an element's start tag (or its data) past its end.
bool passElement(PParser& parser) { return skipElement(parser) && parser.nextElement(true); }

PLinkHandler* orResolver(PLinkHandler* handler)
{
    return handler != nullptr ? handler : &PLinkHandlerLinkResolver::s_singleton;
}

void dropLink(PShaderParameterValue& value)
{
    // The kind decides whether the payload holds a link at all, so a link must be dropped before
    // m_kind is changed.
    if (!isLinkedParameterKind(value.m_kind))
        return;
    PLinkProxy<PObject> proxy(&value.m_payload.m_resource.m_object);
    // Through the owner also cancels a request still waiting for its
    // target, which would otherwise write into this record later.
    if (PObject* owner = value.m_payload.m_resource.m_owner)
        PLinkResolver::releaseLink(owner, proxy);
    value.m_payload.m_resource.m_object = nullptr;
    value.m_payload.m_resource.m_owner = nullptr;
}

// Pool memory arrives without a constructor having run, so the record is made valid here. The
// pooled flag stays with the record from then on and decides whether release hands it back.
void initialiseValue(PShaderParameterValue& value, bool pooled)
{
    std::memset(&value.m_payload, 0, sizeof(value.m_payload));
    value.m_kind = PSHADERPARAM_UNKNOWN;
    value.m_format = PDATATYPE_NONE;
    value.m_pooled = pooled;
}

// Loads value from the "SHADERINPUT" element the parser stands on. moved
// tells whether the parser left the start tag (a failure after that leaves
// it somewhere inside the element).
PResult loadValue(PShaderParameterValue& value, PParser& parser, PObject* owner, bool& moved)
{
    moved = false;
    if (parser.getCurrentElement() != &PShaderParameterValue::s_element)
        return PE_RESULT_CORRUPT_DATA_SOURCE;
    const char* typeText = nullptr;
    parser.exchangeString(PShaderParameterValue::s_typeIndex, typeText);
    if (typeText == nullptr)
    {
        PError::setLastError("A shader parameter value has no type");
        return PE_RESULT_CORRUPT_DATA_SOURCE;
    }
    // A type name that is not in the table is not refused: the value loads as
    // PSHADERPARAM_UNKNOWN, which save rejects.
    const uint8_t kind = findParameterKind(typeText);
    const char* formatText = nullptr;
    parser.exchangeString(PShaderParameterValue::s_formatIndex, formatText);
    const uint8_t format = formatText != nullptr ? PDataTypeInfo::findCodeByName(formatText) : uint8_t(PDATATYPE_NONE);

    const PDataTypeInfo* constantType = nullptr;
    // Checked before anything is stored: the data is read straight into the payload, so a type
    // larger than c_payloadSize must not get that far. A constant without a format has no data to
    // read and skips the check.
    if (kind == PSHADERPARAM_CONSTANT && format != PDATATYPE_NONE)
    {
        constantType = constantDataType(format);
        if (constantType == nullptr || constantType->m_elementSize > PShaderParameterValue::c_payloadSize)
        {
            PError::setLastError("A shader constant of format \"%s\" does not fit a parameter value",
                                 formatText != nullptr ? formatText : "");
            return PE_RESULT_CORRUPT_DATA_SOURCE;
        }
    }

    if (value.m_kind != kind)
    {
        // reset looks at m_kind to find a link to release, so the new kind may only be stored
        // after it.
        PShaderParameterValue::reset(value);
        value.m_kind = kind;
    }
    value.m_format = format;
    if (kind == PSHADERPARAM_TEXTURE)
    {
        const char* linkText = nullptr;
        parser.exchangeString(PShaderParameterValue::s_textureIndex, linkText);
        if (linkText != nullptr)
        {
            // Needed when the kind did not change, as the record may then still hold an earlier
            // link.
            PShaderParameterValue::reset(value);
            // The owner is stored before the request is made, because dropLink needs it to cancel
            // a request that is still waiting.
            value.m_payload.m_resource.m_owner = owner;
            PLinkProxy<PObject> proxy(&value.m_payload.m_resource.m_object);
            // A refused link returns with moved still false, so the caller can pass over the whole
            // element and go on.
            const PResult result = parser.requestLink(owner, linkText, proxy);
            if (result != PE_RESULT_NO_ERROR)
                return result;
        }
    }
    // Set before the read, as a failed read may already have used up part of the element.
    moved = true;
    if (constantType != nullptr && constantType->m_elementSize != 0)
    {
        const PResult result = parser.readData(constantType, value.m_payload.m_bytes, 1);
        if (result != PE_RESULT_NO_ERROR)
            return result;
    }
    return passElement(parser) ? PE_RESULT_NO_ERROR : readFailure(parser);
}

PShaderParameterValue* takeFreshValue(PResult& result)
{
    PShaderParameterValue* value = PShaderParameterValue::allocate();
    result = value != nullptr ? PE_RESULT_NO_ERROR : PE_RESULT_OUT_OF_MEMORY;
    return value;
}
} // namespace

// ---- Kinds ------------------------------------------------------------------

const char* getParameterKindName(uint32_t kind)
{
    return c_kindNames[kind <= PSHADERPARAM_UNKNOWN ? kind : uint32_t(PSHADERPARAM_UNKNOWN)];
}

uint8_t findParameterKind(const char* name)
{
    if (name == nullptr)
        return PSHADERPARAM_UNKNOWN;
    // The position in the table is the kind itself, so the names must stand in the order of the
    // kinds. The search leaves out the last entry, since a match there would give the same result
    // as no match. Upper and lower case differ.
    for (uint8_t kind = 0; kind < PSHADERPARAM_UNKNOWN; ++kind)
    {
        if (std::strcmp(c_kindNames[kind], name) == 0)
            return kind;
    }
    return PSHADERPARAM_UNKNOWN;
}

// ---- Values -----------------------------------------------------------------

int32_t PShaderParameterValue::s_parameterIDIndex = 0;
int32_t PShaderParameterValue::s_typeIndex = 0;
int32_t PShaderParameterValue::s_formatIndex = 0;
int32_t PShaderParameterValue::s_textureIndex = 0;
int32_t PShaderParameterValue::s_objectIndex = 0;
PElement PShaderParameterValue::s_element("SHADERINPUT", nullptr, nullptr, s_valueAttributes,
                                          int32_t(sizeof(s_valueAttributes) / sizeof(s_valueAttributes[0])), 0);

PObject* PShaderParameterValue::getResource() const
{
    return m_kind <= PSHADERPARAM_UAV ? m_payload.m_resource.m_object : nullptr;
}

PObject* PShaderParameterValue::getOwner() const
{
    return isLinkedParameterKind(m_kind) ? m_payload.m_resource.m_owner : nullptr;
}

PResult PShaderParameterValue::initialisePool()
{
    PCriticalSectionSemaphoreLock lock(&s_valuePoolLock);
    // Looked at again under the lock: a thread that waited here finds the pool another thread has
    // just made and must not replace it.
    if (s_valuePool.load(std::memory_order_acquire) != nullptr)
        return PE_RESULT_NO_ERROR;
    PFreeListThreadSafe* pool = nullptr;
    {
        PKeptMemoryScope kept("the pool of shader parameter values lives until the scene graph is terminated");
        pool =
            new PFreeListThreadSafe(int32_t(sizeof(PShaderParameterValue)), c_poolGrowth, "PShaderParameterValue", 0);
    }
    if (pool == nullptr)
    {
        PError::setLastError("Application is out of memory");
        return PE_RESULT_OUT_OF_MEMORY;
    }
    pool->keepRunsFor("the pool of shader parameter values lives until the scene graph is terminated");
    s_valuePool.store(pool, std::memory_order_release);
    return PE_RESULT_NO_ERROR;
}

void PShaderParameterValue::terminatePool()
{
    PCriticalSectionSemaphoreLock lock(&s_valuePoolLock);
    // The pointer is cleared first, so an allocate that comes later makes a new pool. The lock
    // does not hold back allocate and release, so the caller has to see to it that no value is in
    // use any more.
    delete s_valuePool.exchange(nullptr, std::memory_order_acq_rel);
}

void PShaderParameterValue::purgePool()
{
    PCriticalSectionSemaphoreLock lock(&s_valuePoolLock);
    if (PFreeListThreadSafe* pool = s_valuePool.load(std::memory_order_acquire))
        pool->purgeMemory();
}

int32_t PShaderParameterValue::getPoolInUseCount()
{
    PCriticalSectionSemaphoreLock lock(&s_valuePoolLock);
    const PFreeListThreadSafe* pool = s_valuePool.load(std::memory_order_acquire);
    return pool != nullptr ? pool->getInUseCount() : 0;
}

PShaderParameterValue* PShaderParameterValue::allocate()
{
    // Once the pool exists this reads only the atomic pointer; the lock is taken just for the
    // first values.
    if (s_valuePool.load(std::memory_order_acquire) == nullptr && initialisePool() != PE_RESULT_NO_ERROR)
        return nullptr;
    void* block = s_valuePool.load(std::memory_order_acquire)->allocate();
    if (block == nullptr)
        return nullptr;
    PShaderParameterValue* value = static_cast<PShaderParameterValue*>(block);
    initialiseValue(*value, true);
    return value;
}

// Null and values that belong to a global are ignored, so a block can pass all its slots without
// telling the shared ones apart. The reset comes before the free, because a link request still
// open would otherwise write into a record that has a new holder.
void PShaderParameterValue::release(PShaderParameterValue* value)
{
    if (value == nullptr || !value->m_pooled)
        return;
    reset(*value);
    if (PFreeListThreadSafe* pool = s_valuePool.load(std::memory_order_acquire))
        pool->free(value);
}

// Kind, format and m_pooled survive; only the link and the contents go. The link goes first,
// because its owner is kept in the payload that is zeroed next.
void PShaderParameterValue::reset(PShaderParameterValue& value)
{
    dropLink(value);
    std::memset(&value.m_payload, 0, sizeof(value.m_payload));
}

PResult PShaderParameterValue::setResource(PShaderParameterValue& value, PObject* object, uint8_t kind, PObject* owner,
                                           PLinkHandler* handler)
{
    if (kind > PSHADERPARAM_UAV)
        return PE_RESULT_INVALID_ARGUMENT;
    if (value.m_kind != kind)
    {
        reset(value);
        value.m_kind = kind;
    }
    value.m_format = PDATATYPE_NULL;
    // This kind keeps the bare pointer: no link is made, and owner and handler are not used.
    // Whoever sets it must replace it before the object goes away.
    if (kind == PSHADERPARAM_TEXTURE_ENGINE)
    {
        value.m_payload.m_resource.m_object = object;
        return PE_RESULT_NO_ERROR;
    }
    // Setting the object already held keeps its link and the owner it was made with, even if
    // another owner is passed.
    if (object == value.m_payload.m_resource.m_object)
        return PE_RESULT_NO_ERROR;
    dropLink(value);
    value.m_payload.m_resource.m_owner = owner;
    PLinkProxy<PObject> proxy(&value.m_payload.m_resource.m_object);
    return orResolver(handler)->link(owner, object, proxy);
}

// Linked kinds get a link of their own instead of a copied pointer, together with the format that
// setResource assigns. The others are copied byte by byte with their format. The target keeps its
// m_pooled flag, so a copy does not change who releases the record.
PResult PShaderParameterValue::copy(PShaderParameterValue& target, const PShaderParameterValue& source, PObject* owner,
                                    PLinkHandler* handler)
{
    if (&target == &source)
        return PE_RESULT_NO_ERROR;
    if (isLinkedParameterKind(source.m_kind))
        return setResource(target, source.m_payload.m_resource.m_object, source.m_kind, owner, handler);
    if (target.m_kind != source.m_kind)
    {
        reset(target);
        target.m_kind = source.m_kind;
    }
    target.m_format = source.m_format;
    std::memcpy(&target.m_payload, &source.m_payload, sizeof(target.m_payload));
    return PE_RESULT_NO_ERROR;
}

PShaderParameterValue* PShaderParameterValue::clone(const PShaderParameterValue& source, PObject* owner,
                                                    PLinkHandler* handler, PResult* result)
{
    PResult local = PE_RESULT_NO_ERROR;
    PResult& outcome = result != nullptr ? *result : local;
    outcome = PE_RESULT_NO_ERROR;
    // The value of a global is not duplicated: the result is the same record, so later changes of
    // the global show through. The caller may still pass it to release, which ignores it.
    if (!source.m_pooled)
        return const_cast<PShaderParameterValue*>(&source);
    PShaderParameterValue* value = takeFreshValue(outcome);
    if (value == nullptr)
        return nullptr;
    // Without an owner the new link is made in the name of the source's owner, which is what
    // PShaderParameterDefinition::set relies on.
    outcome = copy(*value, source, owner != nullptr ? owner : source.getOwner(), handler);
    if (outcome != PE_RESULT_NO_ERROR)
    {
        release(value);
        return nullptr;
    }
    return value;
}

PResult PShaderParameterValue::load(PShaderParameterValue& value, PParser& parser, PObject* owner)
{
    bool moved = false;
    return loadValue(value, parser, owner, moved);
}

// Only a texture's link and a constant's data are written as contents. A matrix, for one, is saved
// as its kind and format alone and comes back with a zeroed payload.
PResult PShaderParameterValue::save(const PShaderParameterValue& value, PParser& parser, int32_t parameterID)
{
    if (value.m_kind >= PSHADERPARAM_UNKNOWN)
    {
        PError::setLastError("A shader parameter value of unknown kind cannot be saved");
        return PE_RESULT_INVALID_ARGUMENT;
    }
    PResult result = parser.beginElement(&s_element);
    if (result != PE_RESULT_NO_ERROR)
        return result;
    result = parser.writeAttribute(s_parameterIDIndex, PE_ATTRIBUTE_KIND_INT, &parameterID);
    if (result == PE_RESULT_NO_ERROR)
        result = parser.writeAttribute(s_typeIndex, PE_ATTRIBUTE_KIND_STRING, getParameterKindName(value.m_kind));
    const PDataTypeInfo* format =
        value.m_format != PDATATYPE_NONE ? PDataTypeInfo::findByCode(value.m_format) : nullptr;
    if (result == PE_RESULT_NO_ERROR && format != nullptr)
        result = parser.writeAttribute(s_formatIndex, PE_ATTRIBUTE_KIND_STRING, format->m_name);
    if (result == PE_RESULT_NO_ERROR && value.m_kind == PSHADERPARAM_TEXTURE &&
        value.m_payload.m_resource.m_object != nullptr)
    {
        PLinkProxy<PObject> proxy(const_cast<PObject**>(&value.m_payload.m_resource.m_object));
        result = parser.writeLinkAttribute(s_textureIndex, PE_ATTRIBUTE_KIND_LINK, &proxy);
    }
    if (result == PE_RESULT_NO_ERROR && value.m_kind == PSHADERPARAM_CONSTANT && format != nullptr)
    {
        // The format attribute keeps the name of the half type while the data is written as
        // floats. loadValue maps the format the same way, so both sides agree on the size.
        const PDataTypeInfo* type = constantDataType(value.m_format);
        if (type == nullptr || type->m_elementSize > c_payloadSize)
            result = PE_RESULT_INVALID_ARGUMENT;
        else if (type->m_elementSize != 0)
            result = parser.writeData(type, value.m_payload.m_bytes, 1);
    }
    if (result == PE_RESULT_NO_ERROR)
        result = parser.endElement(&s_element);
    return result;
}

// ---- Globals ----------------------------------------------------------------

PShaderParameterGlobal::PShaderParameterGlobal(const char* name) : m_name(name)
{
    // The value is a member and not from the pool, so release leaves it alone and blocks may share
    // it.
    initialiseValue(m_value, false);
    if (s_globals.m_count == s_globals.m_capacity)
    {
        // The capacity starts at 8 and doubles from there: 0 gives 8, 8 gives 16.
        const uint32_t capacity = s_globals.m_capacity * 2 > 8 ? s_globals.m_capacity * 2 : 8;
        PKeptMemoryScope kept("the list of shader globals lives as long as the process");
        // The result goes to a local first, so a failed growth does not lose the pointer to the
        // present list.
        void* items = PRealloc(s_globals.m_items, sizeof(PShaderParameterGlobal*) * capacity);
        if (items == nullptr)
            return; // not listed: it cannot be found by name, but works
        s_globals.m_items = static_cast<PShaderParameterGlobal**>(items);
        s_globals.m_capacity = capacity;
    }
    s_globals.m_items[s_globals.m_count++] = this;
}

// Slots that share m_value keep a bare pointer to it, so a global has to outlive the blocks it was
// shared into.
PShaderParameterGlobal::~PShaderParameterGlobal()
{
    for (uint32_t i = 0; i < s_globals.m_count; ++i)
    {
        if (s_globals.m_items[i] == this)
        {
            // Closes the gap and keeps the order, which decides what find returns when two globals
            // have the same name. Removing entry 1 of 5 moves 3 pointers down.
            std::memmove(&s_globals.m_items[i], &s_globals.m_items[i + 1],
                         sizeof(PShaderParameterGlobal*) * (s_globals.m_count - i - 1));
            --s_globals.m_count;
            break;
        }
    }
    PShaderParameterValue::reset(m_value);
}

void PShaderParameterGlobal::setTexture(PObject* texture)
{
    (void)PShaderParameterValue::setResource(m_value, texture, PSHADERPARAM_TEXTURE_ENGINE, nullptr, nullptr);
}

void PShaderParameterGlobal::setScalar(float value)
{
    if (m_value.m_kind != PSHADERPARAM_CONSTANT)
        PShaderParameterValue::reset(m_value);
    m_value.m_kind = PSHADERPARAM_CONSTANT;
    m_value.m_format = PDATATYPE_FLOAT;
    // Only the first float is written: after setVector4 with 1, 2, 3, 4, a setScalar of 9 leaves
    // 9, 2, 3, 4 in the payload, and the format tells that one float counts.
    m_value.m_payload.m_floats[0] = value;
}

void PShaderParameterGlobal::setVector4(const float value[4])
{
    if (m_value.m_kind != PSHADERPARAM_CONSTANT)
        PShaderParameterValue::reset(m_value);
    m_value.m_kind = PSHADERPARAM_CONSTANT;
    m_value.m_format = PDATATYPE_FLOAT4;
    std::memcpy(m_value.m_payload.m_floats, value, 4 * sizeof(float));
}

// Zeroes the contents in place, so slots that share the value see the zeros too, while kind and
// format stay.
void PShaderParameterGlobal::reset() { PShaderParameterValue::reset(m_value); }

uint32_t PShaderParameterGlobal::getCount() { return s_globals.m_count; }

PShaderParameterGlobal* PShaderParameterGlobal::get(uint32_t index)
{
    return index < s_globals.m_count ? s_globals.m_items[index] : nullptr;
}

// Walks the list from the front, so among equal names the one listed first wins. A global that
// could not be listed is not found.
PShaderParameterGlobal* PShaderParameterGlobal::find(const tvTag& name)
{
    for (uint32_t i = 0; i < s_globals.m_count; ++i)
    {
        if (s_globals.m_items[i]->m_name == name)
            return s_globals.m_items[i];
    }
    return nullptr;
}

// Frees the list and not the globals. Their destructors then find an empty list, and a global
// built later starts a new one.
void PShaderParameterGlobal::clearList()
{
    PFree(s_globals.m_items);
    s_globals.m_items = nullptr;
    s_globals.m_count = 0;
    s_globals.m_capacity = 0;
}

// ---- Definitions ------------------------------------------------------------

int32_t PShaderParameterDefinition::s_nameIndex = 0;
int32_t PShaderParameterDefinition::s_typeIndex = 0;
int32_t PShaderParameterDefinition::s_formatIndex = 0;
int32_t PShaderParameterDefinition::s_slotOffsetIndex = 0;
int32_t PShaderParameterDefinition::s_slotSizeIndex = 0;
PElement PShaderParameterDefinition::s_element("SHADERINPUTDEFINITION", nullptr, nullptr, s_definitionAttributes,
                                               int32_t(sizeof(s_definitionAttributes) /
                                                       sizeof(s_definitionAttributes[0])),
                                               0);

PShaderParameterDefinition::~PShaderParameterDefinition() { releaseDefault(); }

PShaderParameterDefinition::PShaderParameterDefinition(PShaderParameterDefinition&& other) noexcept
    : m_name(static_cast<tvTag&&>(other.m_name)), m_slotOffset(other.m_slotOffset), m_slotSize(other.m_slotSize),
      m_kind(other.m_kind), m_format(other.m_format), m_defaultValue(other.m_defaultValue)
{
    // The default value has one holder; without this the destructor of other would release the
    // same record again.
    other.m_defaultValue = nullptr;
}

PShaderParameterDefinition& PShaderParameterDefinition::operator=(PShaderParameterDefinition&& other) noexcept
{
    if (this != &other)
    {
        // The present default is released before its pointer is overwritten, or its record would
        // not get back to the pool.
        releaseDefault();
        m_name = static_cast<tvTag&&>(other.m_name);
        m_slotOffset = other.m_slotOffset;
        m_slotSize = other.m_slotSize;
        m_kind = other.m_kind;
        m_format = other.m_format;
        m_defaultValue = other.m_defaultValue;
        other.m_defaultValue = nullptr;
    }
    return *this;
}

void PShaderParameterDefinition::releaseDefault()
{
    PShaderParameterValue::release(m_defaultValue);
    m_defaultValue = nullptr;
}

PResult PShaderParameterDefinition::copy(const PShaderParameterDefinition& source, PObject* owner,
                                         PLinkHandler* handler)
{
    if (&source == this)
        return PE_RESULT_NO_ERROR;
    releaseDefault();
    m_name = source.m_name;
    m_kind = source.m_kind;
    m_format = source.m_format;
    m_slotOffset = source.m_slotOffset;
    m_slotSize = source.m_slotSize;
    if (source.m_defaultValue == nullptr)
        return PE_RESULT_NO_ERROR;
    PResult result = PE_RESULT_NO_ERROR;
    // If the default cannot be cloned, the definition is left with the other fields copied and no
    // default value.
    m_defaultValue = PShaderParameterValue::clone(*source.m_defaultValue, owner, handler, &result);
    return result;
}

PResult PShaderParameterDefinition::set(const tvTag& name, uint8_t kind, uint8_t format, uint16_t slotOffset,
                                        uint16_t slotSize, const PShaderParameterValue* value)
{
    // A caller may pass back the definition's own default. Releasing it first would return the
    // record to the pool before clone reads it, so it is kept as it is. A null value, by contrast,
    // drops the present default.
    if (value == m_defaultValue && value != nullptr)
        value = nullptr; // keeps its own value below
    else
        releaseDefault();
    m_name = name;
    m_kind = kind;
    m_format = format;
    m_slotOffset = slotOffset;
    m_slotSize = slotSize;
    if (value == nullptr)
        return PE_RESULT_NO_ERROR;
    PResult result = PE_RESULT_NO_ERROR;
    m_defaultValue = PShaderParameterValue::clone(*value, nullptr, &PLinkHandlerLinkResolver::s_singleton, &result);
    return result;
}

void PShaderParameterDefinition::dropResourceLinks()
{
    // reset zeroes the whole payload, so a numeric default loses its value along with any link.
    // The definition keeps the record itself.
    if (m_defaultValue != nullptr && m_defaultValue->m_pooled)
        PShaderParameterValue::reset(*m_defaultValue);
}

void PShaderParameterDefinition::setSlot(const tvTag& name, uint16_t slotOffset, uint16_t slotSize, uint8_t kind)
{
    m_name = name;
    m_slotOffset = slotOffset;
    m_slotSize = slotSize;
    m_kind = kind;
}

PResult PShaderParameterDefinition::load(PParser& parser, PObject* owner)
{
    if (parser.getCurrentElement() != &s_element)
        return PE_RESULT_CORRUPT_DATA_SOURCE;
    const char* name = nullptr;
    parser.exchangeString(s_nameIndex, name);
    const char* typeText = nullptr;
    parser.exchangeString(s_typeIndex, typeText);
    if (typeText == nullptr)
    {
        PError::setLastError("Shader parameter %s has no type", name != nullptr ? name : "");
        return PE_RESULT_CORRUPT_DATA_SOURCE;
    }
    const char* formatText = nullptr;
    parser.exchangeString(s_formatIndex, formatText);
    // Read as 32-bit numbers so that the check below sees what the file says: narrowed first,
    // 65540 would pass as 4. That check adds the two as unsigned, because a signed sum could
    // overflow, while two non-negative values add up to at most 4294967294, which fits.
    int32_t slotOffset = 0;
    int32_t slotSize = 0;
    parser.exchangeInt(s_slotOffsetIndex, slotOffset);
    parser.exchangeInt(s_slotSizeIndex, slotSize);
    // The slot addresses constant-buffer bytes later on: one that leaves
    // the largest buffer is corrupt, whatever buffer it ends up in.
    if (slotOffset < 0 || slotSize < 0 || uint32_t(slotOffset) + uint32_t(slotSize) > c_maxSlotEnd ||
        slotOffset > UINT16_MAX || slotSize > UINT16_MAX)
    {
        PError::setLastError("Shader parameter %s: slot %d of %d bytes lies outside a constant buffer",
                             name != nullptr ? name : "", slotOffset, slotSize);
        return PE_RESULT_CORRUPT_DATA_SOURCE;
    }

    // Nothing in the definition has changed up to here, so a refused attribute leaves it as it
    // was.
    releaseDefault();
    m_name = name != nullptr ? name : "";
    m_kind = findParameterKind(typeText);
    if (formatText != nullptr)
        m_format = PDataTypeInfo::findCodeByName(formatText);
    m_slotOffset = uint16_t(slotOffset);
    m_slotSize = uint16_t(slotSize);

    if (!parser.nextElement(true))
        return readFailure(parser);
    // The default value is an optional child; without one the code goes straight on to the end of
    // the element.
    if (parser.getCurrentElement() == &PShaderParameterValue::s_element)
    {
        PResult result = PE_RESULT_NO_ERROR;
        PShaderParameterValue* value = takeFreshValue(result);
        if (value == nullptr)
            return result;
        bool moved = false;
        result = loadValue(*value, parser, owner, moved);
        if (result == PE_RESULT_NO_ERROR)
        {
            // The definition takes the record over only after a complete load; when loading fails
            // it goes back to the pool.
            m_defaultValue = value;
        }
        else
        {
            PShaderParameterValue::release(value);
            // A default whose contents are refused is left out; a file that
            // broke while it was read is not.
            if (moved)
                return result;
            // With moved false the parser still stands on the start tag of the value, so the whole
            // element can be passed over.
            if (!passElement(parser))
                return readFailure(parser);
        }
    }
    const PResult result = skipRestOfElement(parser);
    if (result != PE_RESULT_NO_ERROR)
        return result;
    return parser.nextElement(true) ? PE_RESULT_NO_ERROR : readFailure(parser);
}

PResult PShaderParameterDefinition::save(PParser& parser) const
{
    // Refused before beginElement, so that no half-written element is left in the output.
    if (m_kind >= PSHADERPARAM_UNKNOWN)
    {
        PError::setLastError("Shader parameter %s of unknown kind cannot be saved",
                             m_name.c_str() != nullptr ? m_name.c_str() : "");
        return PE_RESULT_INVALID_ARGUMENT;
    }
    PResult result = parser.beginElement(&s_element);
    if (result == PE_RESULT_NO_ERROR && !m_name.empty())
        result = parser.writeAttribute(s_nameIndex, PE_ATTRIBUTE_KIND_STRING, m_name.c_str());
    if (result == PE_RESULT_NO_ERROR)
        result = parser.writeAttribute(s_typeIndex, PE_ATTRIBUTE_KIND_STRING, getParameterKindName(m_kind));
    const PDataTypeInfo* format = m_format != PDATATYPE_NONE ? PDataTypeInfo::findByCode(m_format) : nullptr;
    if (result == PE_RESULT_NO_ERROR && format != nullptr)
        result = parser.writeAttribute(s_formatIndex, PE_ATTRIBUTE_KIND_STRING, format->m_name);
    const int32_t slotOffset = m_slotOffset;
    const int32_t slotSize = m_slotSize;
    if (result == PE_RESULT_NO_ERROR)
        result = parser.writeAttribute(s_slotOffsetIndex, PE_ATTRIBUTE_KIND_INT, &slotOffset);
    if (result == PE_RESULT_NO_ERROR)
        result = parser.writeAttribute(s_slotSizeIndex, PE_ATTRIBUTE_KIND_INT, &slotSize);
    if (result != PE_RESULT_NO_ERROR)
        return result;
    if (m_defaultValue == nullptr)
        return parser.endEmptyElement();
    // A default has no slot number, so its parameterID is written as 0; loading a definition does
    // not look at it.
    result = PShaderParameterValue::save(*m_defaultValue, parser, 0);
    return result != PE_RESULT_NO_ERROR ? result : parser.endElement(&s_element);
}

// ---- Blocks -----------------------------------------------------------------

PShaderParameterBlock::~PShaderParameterBlock() { resize(0); }

// Null stands both for an index outside the block and for an empty slot. The value returned may
// belong to a global, which m_pooled tells.
PShaderParameterValue* PShaderParameterBlock::getValue(int32_t index) const
{
    return index >= 0 && uint32_t(index) < m_count ? m_values[index] : nullptr;
}

// A shared global is only forgotten, as release ignores values that are not pooled.
void PShaderParameterBlock::releaseValue(int32_t index)
{
    if (index < 0 || uint32_t(index) >= m_count)
        return;
    PShaderParameterValue::release(m_values[index]);
    m_values[index] = nullptr;
}

// Callers must test the returned pointer and not just result: index -1 gives null without an
// error, so setting a parameter the group does not have quietly does nothing. The index is checked
// before valid, so a bad index is reported ahead of bad arguments.
PShaderParameterValue* PShaderParameterBlock::ownValue(int32_t index, bool valid, PResult& result)
{
    result = PE_RESULT_NO_ERROR;
    if (index == -1)
        return nullptr; // no such parameter: nothing to do
    if (index < 0 || uint32_t(index) >= m_count)
    {
        result = PE_RESULT_ARGUMENT_OUT_OF_RANGE;
        return nullptr;
    }
    if (!valid)
    {
        result = PE_RESULT_INVALID_ARGUMENT;
        return nullptr;
    }
    ++m_changeCount;
    PShaderParameterValue* value = m_values[index];
    if (value != nullptr && value->m_pooled)
        return value;
    // Empty, or sharing a global: the global is never written through a
    // block, so the slot gets a record of its own.
    value = takeFreshValue(result);
    if (value != nullptr)
        m_values[index] = value;
    return value;
}

PResult PShaderParameterBlock::setBytes(int32_t index, const void* data, uint32_t size, uint8_t kind, uint8_t format)
{
    PResult result = PE_RESULT_NO_ERROR;
    PShaderParameterValue* value = ownValue(index, data != nullptr && kind <= PSHADERPARAM_UNKNOWN, result);
    if (value == nullptr)
        return result;
    // Bytes past size keep their contents unless the kind changes: a scalar written over 64 bytes
    // of the same kind replaces 4 and leaves the other 60. size must not exceed the payload; the
    // setters below pass 4, 16 and 64.
    if (value->m_kind != kind)
    {
        PShaderParameterValue::reset(*value);
        value->m_kind = kind;
    }
    value->m_format = format;
    std::memcpy(value->m_payload.m_bytes, data, size);
    return PE_RESULT_NO_ERROR;
}

PResult PShaderParameterBlock::setScalar(int32_t index, const void* data, uint8_t kind, uint8_t format)
{
    return setBytes(index, data, 4, kind, format);
}

PResult PShaderParameterBlock::setVector4(int32_t index, const void* data, uint8_t kind, uint8_t format)
{
    return setBytes(index, data, 16, kind, format);
}

PResult PShaderParameterBlock::setMatrix4(int32_t index, const void* data, uint8_t kind, uint8_t format)
{
    // Reads 64 bytes from data whatever the format says, so a caller with a smaller value must
    // still provide them all.
    return setBytes(index, data, 64, kind, format);
}

PResult PShaderParameterBlock::setTexture(int32_t index, PObject* object, uint8_t kind, PObject* owner,
                                          PLinkHandler* handler)
{
    PResult result = PE_RESULT_NO_ERROR;
    PShaderParameterValue* value = ownValue(index, kind <= PSHADERPARAM_UAV, result);
    if (value == nullptr)
        return result;
    return PShaderParameterValue::setResource(*value, object, kind, owner, handler);
}

PResult PShaderParameterBlock::setShared(int32_t index, PShaderParameterValue* value)
{
    if (index == -1)
        return PE_RESULT_NO_ERROR;
    if (index < 0 || uint32_t(index) >= m_count)
        return PE_RESULT_ARGUMENT_OUT_OF_RANGE;
    // A pooled value belongs to whoever took it: sharing it would return it
    // to the pool twice.
    if (value != nullptr && value->m_pooled)
        return PE_RESULT_INVALID_ARGUMENT;
    ++m_changeCount;
    releaseValue(index);
    m_values[index] = value;
    return PE_RESULT_NO_ERROR;
}

PResult PShaderParameterBlock::resize(uint32_t count)
{
    if (count > c_maxParameters)
        return PE_RESULT_ARGUMENT_OUT_OF_RANGE;
    ++m_changeCount;
    // The values go whatever the new count is: nothing is carried over, not even when the block
    // grows.
    for (uint32_t i = 0; i < m_count; ++i)
        PShaderParameterValue::release(m_values[i]);
    if (count == m_count && count != 0)
    {
        // The same number of slots: keep the array, just empty it.
        std::memset(m_values, 0, sizeof(PShaderParameterValue*) * count);
        return PE_RESULT_NO_ERROR;
    }
    // The block is made empty before the new array is requested, so a failed allocation leaves a
    // consistent block of 0 slots.
    PFree(m_values);
    m_values = nullptr;
    m_count = 0;
    if (count == 0)
        return PE_RESULT_NO_ERROR;
    m_values = static_cast<PShaderParameterValue**>(PMalloc(sizeof(PShaderParameterValue*) * count));
    if (m_values == nullptr)
        return PE_RESULT_OUT_OF_MEMORY;
    std::memset(m_values, 0, sizeof(PShaderParameterValue*) * count);
    m_count = count;
    return PE_RESULT_NO_ERROR;
}

PResult PShaderParameterBlock::copyFrom(const PShaderParameterBlock& other, PObject* owner, PLinkHandler* handler)
{
    if (&other == this)
        return PE_RESULT_NO_ERROR;
    PResult result = resize(other.m_count);
    for (uint32_t i = 0; i < m_count && result == PE_RESULT_NO_ERROR; ++i)
    {
        // Pooled values are duplicated and shared globals stay shared. A failed clone leaves its
        // slot null and ends the loop, and the slots before it keep their copies.
        if (other.m_values[i] != nullptr)
            m_values[i] = PShaderParameterValue::clone(*other.m_values[i], owner, handler, &result);
    }
    ++m_changeCount;
    return result;
}

void PShaderParameterBlock::dropResourceLinks()
{
    for (uint32_t i = 0; i < m_count; ++i)
    {
        // A pooled value is zeroed whatever its kind, numbers as well as links. The record stays
        // in its slot, so getValue still returns it. Shared globals are left alone, since other
        // blocks may read them.
        if (m_values[i] != nullptr && m_values[i]->m_pooled)
            PShaderParameterValue::reset(*m_values[i]);
    }
}

PResult PShaderParameterBlock::load(PParser& parser, PObject* owner, uint32_t savedCount)
{
    // The count sizes nothing (the slots are sized before): a count beyond
    // the file is refused at the first value that is not there. The parser
    // stands on the first value, whose own content bounds no sibling.
    for (uint32_t i = 0; i < savedCount; ++i)
    {
        int32_t id = -1;
        if (parser.getCurrentElement() != &PShaderParameterValue::s_element ||
            !parser.getAttribute(PShaderParameterValue::s_parameterIDIndex, &id) || id < 0 || uint32_t(id) >= m_count)
        {
            PError::setLastError("Shader parameter value %u: missing, or its parameterID %d is not below %u", i, id,
                                 m_count);
            return PE_RESULT_CORRUPT_DATA_SOURCE;
        }
        PResult result = PE_RESULT_NO_ERROR;
        PShaderParameterValue* value = takeFreshValue(result);
        if (value == nullptr)
            return result;
        // Loaded into a record of its own that reaches the slot only when complete, so a failure
        // keeps the slot's earlier value.
        result = PShaderParameterValue::load(*value, parser, owner);
        if (result != PE_RESULT_NO_ERROR)
        {
            PShaderParameterValue::release(value);
            return result;
        }
        ++m_changeCount;
        // An ID that occurs twice in the file is accepted: the later value releases and replaces
        // the earlier one.
        releaseValue(id);
        m_values[id] = value;
    }
    return PE_RESULT_NO_ERROR;
}

PResult PShaderParameterBlock::save(PParser& parser) const
{
    for (uint32_t i = 0; i < m_count; ++i)
    {
        // The slot number goes out as the parameterID, so gaps survive: with slots 0 and 3 filled
        // out of 5, two elements with the IDs 0 and 3 are written.
        if (m_values[i] == nullptr)
            continue;
        const PResult result = PShaderParameterValue::save(*m_values[i], parser, int32_t(i));
        if (result != PE_RESULT_NO_ERROR)
            return result;
    }
    return PE_RESULT_NO_ERROR;
}

} // namespace PSSG
