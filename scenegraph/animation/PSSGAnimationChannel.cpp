// PSSGAnimationChannel.cpp
#include "scenegraph/animation/PSSGAnimationChannel.h"

#include "scenegraph/animation/PSSGAnimationKeyDataType.h"
#include "scenegraph/animation/PSSGAnimationSampling.h"
#include "scenegraph/core/PSSGDatabase.h"
#include "scenegraph/core/PSSGElement.h"
#include "scenegraph/core/PSSGLinkProxy.h"
#include "scenegraph/core/PSSGLinkResolver.h"
#include "scenegraph/core/PSSGRenderDataType.h"
#include "scenegraph/io/PSSGDatabaseReadWrite.h"
#include "scenegraph/io/PSSGParser.h"
#include "scenegraph/os/PSSGError.h"
#include "scenegraph/os/PSSGMemorySystem.h"
#include "scenegraph/os/PSSGOS.h"

#include <cstring>

namespace PSSG
{
// Keyframe tracks are stored, sampled, edited and serialized here. A channel links to two data
// blocks, one of key times and one of values, and pairs them by index: a lookup in the times gives
// a key and a fraction, which then interpolate two neighbouring value keys. Several channels may
// link to one block, and the editing methods write into the blocks in place, so
// makeDataBlocksPrivate has to run first when the other channels must not change. It finds shared
// blocks by walking a global list that channels join on construction and leave on destruction. Key
// storage is replaced through allocateKeys, after which earlier key pointers are stale.
int32_t PAnimationChannelDataBlock::s_keyCountIndex = 0;
int32_t PAnimationChannelDataBlock::s_keyTypeIndex = 0;
int32_t PAnimationChannel::s_timeBlockIndex = 0;
int32_t PAnimationChannel::s_valueBlockIndex = 0;

namespace
{
// Key storage alignment: rotation keys are read as one 16-byte vector.
constexpr size_t c_keyAlignment = 16;
// Spare words after the last key: value reads fetch four words at a time.
constexpr uint32_t c_minSlackWords = 4;

// The element definition below passes this table with a count of 2, so a new entry needs that
// count raised as well.
PAttributeDefinition s_blockAttributes[] = {
    {"keyCount", &PAnimationChannelDataBlock::s_keyCountIndex, PE_ATTRIBUTE_KIND_INT},
    {"keyType", &PAnimationChannelDataBlock::s_keyTypeIndex, PE_ATTRIBUTE_KIND_STRING},
};
// The links are declared as text because load reads them as text and hands them to requestLink.
PAttributeDefinition s_channelAttributes[] = {
    {"timeBlock", &PAnimationChannel::s_timeBlockIndex, PE_ATTRIBUTE_KIND_STRING},
    {"valueBlock", &PAnimationChannel::s_valueBlockIndex, PE_ATTRIBUTE_KIND_STRING},
};

// The registry of every channel: a doubly linked list under one recursive
// lock. A zero-filled lock works before initialiseRegistry (it spins without
// its event), so channels made before start-up completes are still listed.
PCriticalSectionSemaphore s_registryLock;
// The newest channel comes first; null when no channel exists. Head, count and the channels' list
// pointers are changed with the lock held.
PAnimationChannel* s_registryHead = nullptr;
uint32_t s_registryCount = 0;

// Key words go to and from the parser as 32-bit floats whatever the key type, one float per word.
const PDataTypeInfo* floatType() { return &PDataTypeInfo::s_builtIn[PDATATYPE_FLOAT]; }

// The width counts 32-bit words per key, not bytes, so byte sizes need a further factor of
// sizeof(uint32_t). Without a type it is 0.
uint32_t widthOf(const PAnimationKeyDataType* type) { return type != nullptr ? uint32_t(type->getSize()) : 0; }

// The slack is at least one whole key: a width of 3 gives 4 words, a width of 6 gives 6.
uint32_t slackOf(uint32_t width) { return width > c_minSlackWords ? width : c_minSlackWords; }

// The downcast relies on registerSerialization pairing this function with the block's own element.
PResult loadBlock(PObject& object, PParser& parser)
{
    return static_cast<PAnimationChannelDataBlock&>(object).load(parser);
}
PResult saveBlock(PObject& object, PParser& parser)
{
    return static_cast<PAnimationChannelDataBlock&>(object).save(parser);
}
PResult loadChannel(PObject& object, PParser& parser) { return static_cast<PAnimationChannel&>(object).load(parser); }
PResult saveChannel(PObject& object, PParser& parser) { return static_cast<PAnimationChannel&>(object).save(parser); }

// The slot is passed by reference because the proxy needs the address of the link itself. Clearing
// it lets removeAllUserData and the destructor both release the same slot: the second call returns
// at once.
void releaseBlock(PObject* source, PAnimationChannelDataBlock*& slot)
{
    if (slot == nullptr)
        return;
    PLinkProxy<PAnimationChannelDataBlock> proxy(&slot);
    PLinkResolver::releaseLink(source, proxy);
    slot = nullptr;
}
} // namespace

// ---- PAnimationChannelDataBlock ----------------------------------------------

PElement PAnimationChannelDataBlock::s_element("ANIMATIONCHANNELDATABLOCK",
                                               &PObject::s_create<PAnimationChannelDataBlock>, &PObject::s_element,
                                               s_blockAttributes, 2, 0);

PAnimationChannelDataBlock::PAnimationChannelDataBlock(PDatabase* database, const char* name) : PObject(database, name)
{
}

// The block owns its key array. The key type is merely pointed at and is left alone.
PAnimationChannelDataBlock::~PAnimationChannelDataBlock()
{
    PFree(m_keys);
    m_keys = nullptr;
}

const PElement* PAnimationChannelDataBlock::getElement() const { return &s_element; }

bool PAnimationChannelDataBlock::isTypeOf(const PElement* type) const { return s_element.isTypeOf(type); }

uint32_t PAnimationChannelDataBlock::getKeyWidth() const { return widthOf(m_keyType); }

// Null past the last key is part of the contract: evaluateAtKey asks for index + 1 without
// checking the count. The pointer goes stale at the next successful allocateKeys.
uint32_t* PAnimationChannelDataBlock::getKey(uint32_t index)
{
    if (m_keys == nullptr || index >= m_keyCount)
        return nullptr;
    return m_keys + size_t(index) * getKeyWidth();
}

// Resizes the keys, and with a null keyType keeps the current type. The new array is complete
// before the old one is freed, so a failure leaves the block as it was. A count of 0 still
// allocates the slack, which leaves m_keys non-null.
PResult PAnimationChannelDataBlock::allocateKeys(const PAnimationKeyDataType* keyType, uint32_t count)
{
    const PAnimationKeyDataType* type = keyType != nullptr ? keyType : m_keyType;
    if (type == nullptr)
        return PE_RESULT_INSUFFICIENT_INFORMATION;
    if (count > c_maxKeyCount)
        return PE_RESULT_ARGUMENT_OUT_OF_RANGE;
    const uint32_t width = widthOf(type);
    // Ten keys of width 3 take 10 * 3 + 4 = 34 words, or 136 bytes.
    const size_t words = size_t(count) * width + slackOf(width);
    uint32_t* keys = static_cast<uint32_t*>(PMalloc(words * sizeof(uint32_t), c_keyAlignment));
    if (keys == nullptr)
        return PE_RESULT_OUT_OF_MEMORY;
    // Zeroing covers both the slack and the keys added by growing, since the copy below fills just
    // the kept ones.
    std::memset(keys, 0, words * sizeof(uint32_t));
    // Old keys are only meaningful under the old type's width.
    if (m_keys != nullptr && type == m_keyType)
    {
        // Growing from 4 keys to 6 copies 4 and leaves two zero keys; shrinking from 6 to 4 copies
        // the first 4.
        const uint32_t kept = count < m_keyCount ? count : m_keyCount;
        std::memcpy(keys, m_keys, size_t(kept) * width * sizeof(uint32_t));
    }
    PFree(m_keys);
    m_keys = keys;
    m_keyType = type;
    m_keyCount = count;
    return PE_RESULT_NO_ERROR;
}

// Attributes come first and size the key array, then the base data is read, and after that the
// parser must stand on the KEYS child.
PResult PAnimationChannelDataBlock::load(PParser& parser)
{
    int32_t count = 0;
    // Refusing negative counts matters for the unsigned casts below, where -1 would become
    // 4294967295.
    if (!parser.getAttribute(s_keyCountIndex, &count) || count < 0)
        return PE_RESULT_CORRUPT_DATA_SOURCE;
    const char* typeName = getTextAttribute(parser, s_keyTypeIndex);
    // The type is optional. Without it no keys are allocated and the count from the file is not
    // stored.
    if (typeName != nullptr)
    {
        const PAnimationKeyDataType* type = PAnimationKeyDataType::findByName(typeName);
        if (type == nullptr)
            return PE_RESULT_CORRUPT_DATA_SOURCE;
        // Each key word takes at least a byte of the file: a count the rest
        // of the file cannot hold is corrupt and must not size the keys.
        const uint64_t words = uint64_t(uint32_t(count)) * widthOf(type);
        // The product is formed in 64 bits so that it cannot wrap before the comparison. For
        // example, 1000 keys of width 4 make 4000 words and are refused when fewer than 4000 bytes
        // remain.
        if (uint32_t(count) > c_maxKeyCount || words > remainingBytes(parser))
            return PE_RESULT_CORRUPT_DATA_SOURCE;
        const PResult result = allocateKeys(type, uint32_t(count));
        if (result != PE_RESULT_NO_ERROR)
            return result;
    }
    PResult result = PObjectSerialization::loadBase(*this, parser);
    // A block without a type has no KEYS child to read, so whatever is left of its element is
    // skipped.
    if (result != PE_RESULT_NO_ERROR || m_keyType == nullptr)
        return result == PE_RESULT_NO_ERROR ? skipRestOfElement(parser) : result;
    const PElement* current = parser.getCurrentElement();
    if (current == nullptr || current->getName() == nullptr || std::strcmp(current->getName(), "KEYS") != 0)
        return PE_RESULT_CORRUPT_DATA_SOURCE;
    // The slack is not part of the file, so just the words of real keys are counted.
    const uint32_t words = m_keyCount * getKeyWidth();
    if (words != 0)
    {
        result = parser.readData(floatType(), m_keys, words);
        if (result != PE_RESULT_NO_ERROR)
            return result;
    }
    // This closes KEYS; the skip after it then finishes the block's own element.
    result = leaveElement(parser);
    if (result != PE_RESULT_NO_ERROR)
        return result;
    return skipRestOfElement(parser);
}

// Mirrors load: a block without a type writes neither keyType nor KEYS. A typed block with no keys
// still writes an empty KEYS element, because load rejects a typed block that lacks one.
PResult PAnimationChannelDataBlock::save(PParser& parser)
{
    const int32_t count = int32_t(m_keyCount);
    PResult result = parser.writeAttribute(s_keyCountIndex, PE_ATTRIBUTE_KIND_INT, &count);
    if (result == PE_RESULT_NO_ERROR && m_keyType != nullptr)
        result = parser.writeAttribute(s_keyTypeIndex, PE_ATTRIBUTE_KIND_STRING, m_keyType->getName());
    if (result == PE_RESULT_NO_ERROR)
        result = PObjectSerialization::saveBase(*this, parser);
    if (result != PE_RESULT_NO_ERROR || m_keyType == nullptr)
        return result;
    const PElement* keys = PElement::tokeniseElement("KEYS");
    if (keys == nullptr)
        return PE_RESULT_INSUFFICIENT_INFORMATION;
    result = parser.beginElement(keys);
    const uint32_t words = m_keyCount * getKeyWidth();
    if (result == PE_RESULT_NO_ERROR && words != 0)
        result = parser.writeData(floatType(), m_keys, words);
    if (result == PE_RESULT_NO_ERROR)
        result = parser.endElement(keys);
    return result;
}

// Gives the clone its own key array rather than a pointer to this one. The clone must itself be a
// data block, as the cast does not check. A source without a type leaves the clone's keys
// untouched.
PResult PAnimationChannelDataBlock::cloneData(PObject* clone, PLinkHandler* handler)
{
    if (clone == nullptr)
        return PE_RESULT_NULL_POINTER_ARGUMENT;
    PResult result = PObject::cloneData(clone, handler);
    if (result != PE_RESULT_NO_ERROR || m_keyType == nullptr)
        return result;
    PAnimationChannelDataBlock* copy = static_cast<PAnimationChannelDataBlock*>(clone);
    result = copy->allocateKeys(m_keyType, m_keyCount);
    // allocateKeys carries over just the clone's own earlier keys, so this block's words have to
    // be copied separately.
    if (result == PE_RESULT_NO_ERROR && m_keys != nullptr)
        std::memcpy(copy->m_keys, m_keys, size_t(m_keyCount) * getKeyWidth() * sizeof(uint32_t));
    return result;
}

bool PAnimationChannelDataBlock::registerSerialization()
{
    return PObjectSerialization::registerType(&s_element, &loadBlock, &saveBlock);
}

// ---- PAnimationChannel -------------------------------------------------------

PElement PAnimationChannel::s_element("ANIMATIONCHANNEL", &PObject::s_create<PAnimationChannel>, &PObject::s_element,
                                      s_channelAttributes, 2, 0);

// Inserting at the front needs no walk, and the new channel has no predecessor to record. The old
// head must learn its new predecessor before the head moves on.
PAnimationChannel::PAnimationChannel(PDatabase* database, const char* name) : PObject(database, name)
{
    s_registryLock.lock();
    m_registryNext = s_registryHead;
    if (s_registryHead != nullptr)
        s_registryHead->m_registryPrevious = this;
    s_registryHead = this;
    ++s_registryCount;
    s_registryLock.unlock();
}

PAnimationChannel::~PAnimationChannel()
{
    releaseBlock(this, m_timeBlock);
    releaseBlock(this, m_valueBlock);
    s_registryLock.lock();
    // A channel without a predecessor is the head, so the head itself moves to the next channel,
    // or to null when this was the last one.
    if (m_registryPrevious != nullptr)
        m_registryPrevious->m_registryNext = m_registryNext;
    else
        s_registryHead = m_registryNext;
    if (m_registryNext != nullptr)
        m_registryNext->m_registryPrevious = m_registryPrevious;
    --s_registryCount;
    s_registryLock.unlock();
}

const PElement* PAnimationChannel::getElement() const { return &s_element; }

bool PAnimationChannel::isTypeOf(const PElement* type) const { return s_element.isTypeOf(type); }

// The slots are null afterwards, so the destructor finds nothing left to release.
void PAnimationChannel::removeAllUserData()
{
    PObject::removeAllUserData();
    releaseBlock(this, m_timeBlock);
    releaseBlock(this, m_valueBlock);
}

// Compares the counts once both links are set; a channel missing either block passes. Five time
// keys with four value keys give an invalid link error.
PResult PAnimationChannel::fixup()
{
    if (m_timeBlock != nullptr && m_valueBlock != nullptr && m_timeBlock->getKeyCount() != m_valueBlock->getKeyCount())
    {
        debugPrint("Different numbers of time and value keys for PAnimationDataBlock %s",
                   getName() != nullptr ? getName() : "");
        return PE_RESULT_INVALID_LINK;
    }
    return PE_RESULT_NO_ERROR;
}

// The handler decides which block each of the clone's links receives, which is why a null handler
// is refused here, unlike in the setters. If the second link fails, the first one stays set.
PResult PAnimationChannel::cloneData(PObject* clone, PLinkHandler* handler)
{
    if (clone == nullptr || handler == nullptr)
        return PE_RESULT_NULL_POINTER_ARGUMENT;
    PResult result = PObject::cloneData(clone, handler);
    if (result != PE_RESULT_NO_ERROR)
        return result;
    PAnimationChannel* copy = static_cast<PAnimationChannel*>(clone);
    PLinkProxy<PAnimationChannelDataBlock> time(&copy->m_timeBlock);
    result = handler->link(copy, m_timeBlock, time);
    if (result != PE_RESULT_NO_ERROR)
        return result;
    PLinkProxy<PAnimationChannelDataBlock> value(&copy->m_valueBlock);
    return handler->link(copy, m_valueBlock, value);
}

// A null handler falls back to the link resolver's singleton. Key counts are not compared here,
// since the two blocks are set one after the other; fixup does that.
PResult PAnimationChannel::setTimeBlock(PAnimationChannelDataBlock* block, PLinkHandler* handler)
{
    PLinkProxy<PAnimationChannelDataBlock> proxy(&m_timeBlock);
    return (handler != nullptr ? handler : &PLinkHandlerLinkResolver::s_singleton)->link(this, block, proxy);
}

PResult PAnimationChannel::setValueBlock(PAnimationChannelDataBlock* block, PLinkHandler* handler)
{
    PLinkProxy<PAnimationChannelDataBlock> proxy(&m_valueBlock);
    return (handler != nullptr ? handler : &PLinkHandlerLinkResolver::s_singleton)->link(this, block, proxy);
}

const uint32_t* PAnimationChannel::getValueKey(uint32_t index) const
{
    return m_valueBlock != nullptr ? m_valueBlock->getKey(index) : nullptr;
}

// The caller must hold the registry lock while the list is walked. It must also rule out a null
// block first, because null would match another channel's unset link. A match in either link
// counts, so a block used elsewhere as times is shared even if it holds values here.
bool PAnimationChannel::isBlockShared(const PAnimationChannelDataBlock* block) const
{
    for (const PAnimationChannel* channel = s_registryHead; channel != nullptr; channel = channel->m_registryNext)
    {
        if (channel != this && (channel->m_timeBlock == block || channel->m_valueBlock == block))
            return true;
    }
    return false;
}

// Replaces shared blocks with clones made in the given database, or in the channel's own when
// null. The lock stays held from the sharing test to the last relink, so no channel can join or
// leave the list in between. If the second clone fails, the first replacement remains.
PResult PAnimationChannel::makeDataBlocksPrivate(PDatabase* database)
{
    PDatabase* target = database != nullptr ? database : getDatabase();
    PResult result = PE_RESULT_NO_ERROR;
    s_registryLock.lock();
    const bool timeShared = m_timeBlock != nullptr && isBlockShared(m_timeBlock);
    // A channel whose own two links name one block shares it with itself.
    const bool valueShared = m_valueBlock != nullptr && (m_valueBlock == m_timeBlock || isBlockShared(m_valueBlock));
    // Both decisions are fixed before any relinking. If one block serves both links and no other
    // channel uses it, the time link keeps the original and the value link gets the clone; if
    // another channel uses it too, each link gets a clone of its own.
    PAnimationChannelDataBlock* const blocks[2] = {timeShared ? m_timeBlock : nullptr,
                                                   valueShared ? m_valueBlock : nullptr};
    for (int32_t i = 0; i < 2 && result == PE_RESULT_NO_ERROR; ++i)
    {
        if (blocks[i] == nullptr)
            continue;
        PObject* copy = blocks[i]->cloneObject(target, &PLinkHandlerLinkResolver::s_singleton, &result, nullptr);
        if (copy == nullptr)
            break;
        result = i == 0 ? setTimeBlock(static_cast<PAnimationChannelDataBlock*>(copy), nullptr)
                        : setValueBlock(static_cast<PAnimationChannelDataBlock*>(copy), nullptr);
    }
    s_registryLock.unlock();
    return result;
}

uint32_t PAnimationChannel::getTimeKeyCount() const { return m_timeBlock != nullptr ? m_timeBlock->getKeyCount() : 0; }

// Takes the first and last keys as the range, which relies on ascending times. Either output may
// be null, and a single key gives the same time for both.
PResult PAnimationChannel::getTimeRange(float* first, float* last) const
{
    if (m_timeBlock == nullptr || m_timeBlock->getKeyCount() == 0 || m_timeBlock->m_keys == nullptr)
        return PE_RESULT_INSUFFICIENT_INFORMATION;
    const float* times = m_timeBlock->getKeysAsFloats();
    if (first != nullptr)
        *first = times[0];
    if (last != nullptr)
        *last = times[m_timeBlock->getKeyCount() - 1];
    return PE_RESULT_NO_ERROR;
}

// Returns -1 when there is no time array to search, which evaluate turns into a zero value.
int32_t PAnimationChannel::findKey(float time, float* fraction) const
{
    if (m_timeBlock == nullptr || m_timeBlock->m_keys == nullptr)
        return -1;
    return findKeyBinary(m_timeBlock->getKeysAsFloats(), m_timeBlock->getKeyCount(), time, fraction);
}

int32_t PAnimationChannel::findKeyFromHint(float time, uint32_t hint, float* fraction) const
{
    if (m_timeBlock == nullptr || m_timeBlock->m_keys == nullptr)
        return -1;
    // The namespace qualifier is required: the member of the same name hides the free function
    // that takes the key array.
    return PSSG::findKeyFromHint(m_timeBlock->getKeysAsFloats(), m_timeBlock->getKeyCount(), time, hint, fraction);
}

void PAnimationChannel::evaluateAtKey(uint32_t index, float fraction, float value[4]) const
{
    if (m_valueBlock == nullptr || m_valueBlock->getKeyType() == nullptr)
    {
        value[0] = value[1] = value[2] = value[3] = 0.0f;
        return;
    }
    const uint32_t* a = getValueKey(index);
    // Without this guard, UINT32_MAX + 1 would wrap to 0 and pair the key with the first one. At
    // the last key getValueKey returns null, so interpolateKeys gets no second key.
    const uint32_t* b = index != UINT32_MAX ? getValueKey(index + 1) : nullptr;
    interpolateKeys(m_valueBlock->getKeyType()->getFlags(), a, b, fraction, value);
}

void PAnimationChannel::evaluate(float time, float value[4]) const
{
    float fraction = 0.0f;
    const int32_t index = findKey(time, &fraction);
    if (index < 0)
    {
        value[0] = value[1] = value[2] = value[3] = 0.0f;
        return;
    }
    evaluateAtKey(uint32_t(index), fraction, value);
}

// The hint is both input and output: the caller keeps the key index found and passes it back for
// the next nearby time. A null hint starts from key 0, and a failed search leaves the hint
// unchanged. As the position lives with the caller, one channel can serve several playbacks.
void PAnimationChannel::evaluateFromHint(float time, float value[4], uint32_t* hint) const
{
    float fraction = 0.0f;
    const int32_t index = findKeyFromHint(time, hint != nullptr ? *hint : 0, &fraction);
    if (index < 0)
    {
        value[0] = value[1] = value[2] = value[3] = 0.0f;
        return;
    }
    if (hint != nullptr)
        *hint = uint32_t(index);
    evaluateAtKey(uint32_t(index), fraction, value);
}

// Removes the same indices from both blocks so that times and values stay paired. With shrink the
// arrays are reallocated to fit; without it the count drops and the storage stays.
PResult PAnimationChannel::removeKeys(const uint32_t* indices, uint32_t count, bool shrink)
{
    if (count != 0 && indices == nullptr)
        return PE_RESULT_NULL_POINTER_ARGUMENT;
    if (m_timeBlock == nullptr || m_valueBlock == nullptr || m_timeBlock->m_keys == nullptr ||
        m_valueBlock->m_keys == nullptr)
        return PE_RESULT_INSUFFICIENT_INFORMATION;
    // The smaller count limits the indices, so a removed key exists in both blocks. Surplus keys
    // of a longer block are kept and move down with the rest.
    const uint32_t keyCount = m_timeBlock->getKeyCount() < m_valueBlock->getKeyCount() ? m_timeBlock->getKeyCount()
                                                                                       : m_valueBlock->getKeyCount();
    for (uint32_t i = 0; i < count; ++i)
    {
        // The list must be strictly ascending, which also rules out duplicates, because the loop
        // below follows it with a single cursor. The whole list is checked before any key moves.
        if (indices[i] >= keyCount || (i > 0 && indices[i] <= indices[i - 1]))
            return PE_RESULT_ARGUMENT_OUT_OF_RANGE;
    }
    if (count == 0)
        return PE_RESULT_NO_ERROR;
    PAnimationChannelDataBlock* const blocks[2] = {m_timeBlock, m_valueBlock};
    for (PAnimationChannelDataBlock* block : blocks)
    {
        const uint32_t width = block->getKeyWidth();
        uint32_t written = 0;
        uint32_t next = 0;
        for (uint32_t key = 0; key < block->getKeyCount(); ++key)
        {
            // Removing {1, 3} from five keys leaves key 0 in place, moves key 2 to 1 and key 4 to
            // 2, and ends with written at 3.
            if (next < count && indices[next] == key)
            {
                ++next;
                continue;
            }
            if (written != key)
                std::memmove(block->m_keys + size_t(written) * width, block->m_keys + size_t(key) * width,
                             width * sizeof(uint32_t));
            ++written;
        }
        // Keep the slack after the last kept key zero, as allocateKeys does.
        std::memset(block->m_keys + size_t(written) * width, 0,
                    size_t(block->getKeyCount() - written) * width * sizeof(uint32_t));
        if (shrink)
        {
            const PResult result = block->allocateKeys(nullptr, written);
            if (result != PE_RESULT_NO_ERROR)
                return result;
        }
        else
            block->m_keyCount = written;
    }
    return PE_RESULT_NO_ERROR;
}

// Reallocates both blocks on each call, so several keys are better removed by one removeKeys call.
PResult PAnimationChannel::removeKey(uint32_t index)
{
    if (m_timeBlock == nullptr || m_valueBlock == nullptr)
        return PE_RESULT_INSUFFICIENT_INFORMATION;
    return removeKeys(&index, 1, true);
}

// Keeps the part of the track from start to end and shifts it so that start becomes time 0. Where
// a boundary falls between keys, the outer neighbour is overwritten with the value sampled there,
// so no key is inserted. Times 0, 1, 2, 3 cropped to 0.5 and 2.5 become 0, 0.5, 1.5, 2.
PResult PAnimationChannel::crop(float start, float end)
{
    if (m_timeBlock == nullptr || m_valueBlock == nullptr || m_timeBlock->getKeyCount() == 0 ||
        m_valueBlock->getKeyCount() == 0 || m_valueBlock->getKeyType() == nullptr)
        return PE_RESULT_INSUFFICIENT_INFORMATION;
    // Written as a negation so that a NaN bound is refused too.
    if (!(start <= end))
        return PE_RESULT_ARGUMENT_OUT_OF_RANGE;
    // Both blocks must hold a key for every index touched below.
    const uint32_t n = m_timeBlock->getKeyCount() < m_valueBlock->getKeyCount() ? m_timeBlock->getKeyCount()
                                                                                : m_valueBlock->getKeyCount();
    float* times = m_timeBlock->getKeysAsFloats();
    // A range that strictly encloses the keys needs no trimming and returns before the shift, so
    // the times stay as they are.
    if (start < times[0] && end > times[n - 1])
        return PE_RESULT_NO_ERROR;
    const uint32_t flags = m_valueBlock->getKeyType()->getFlags();
    const uint32_t width = m_valueBlock->getKeyWidth();
    uint32_t k = 0;
    if (start > times[0])
    {
        // Stops at the last key not later than start. A start beyond the last key ends at n - 1,
        // so a single key remains.
        while (k + 1 < n && times[k + 1] <= start)
            ++k;
        if (times[k] != start)
        {
            float sample[4];
            // Sampling has to come before times[k] changes, because evaluate searches these same
            // times.
            evaluate(start, sample);
            // Half keys are re-encoded: storing the sampled floats would
            // corrupt the packed halves.
            encodeKey(flags, width, sample, m_valueBlock->getKey(k));
            times[k] = start;
        }
    }
    uint32_t j = n - 1;
    if (end < times[n - 1])
    {
        // Stops at the first key not earlier than end, but never below k, so at least one key is
        // kept.
        while (j > k && times[j - 1] >= end)
            --j;
        if (times[j] != end)
        {
            float sample[4];
            evaluate(end, sample);
            encodeKey(flags, width, sample, m_valueBlock->getKey(j));
            times[j] = end;
        }
    }
    const uint32_t kept = j - k + 1;
    // Moving down in ascending order works in place: the read index k + i is never behind the
    // write index i.
    for (uint32_t i = 0; i < kept; ++i)
        times[i] = times[k + i] - start;
    // Source and target can overlap, for example when three keys move down by one, hence memmove.
    if (k != 0)
        std::memmove(m_valueBlock->m_keys, m_valueBlock->getKey(k), size_t(kept) * width * sizeof(uint32_t));
    // Nothing was dropped from either block, so the arrays already have the right size.
    if (kept == m_timeBlock->getKeyCount() && kept == m_valueBlock->getKeyCount())
        return PE_RESULT_NO_ERROR;
    // The kept keys now sit at the front, which is the part allocateKeys preserves when it
    // shrinks.
    PResult result = m_timeBlock->allocateKeys(nullptr, kept);
    if (result == PE_RESULT_NO_ERROR)
        result = m_valueBlock->allocateKeys(nullptr, kept);
    return result;
}

// Removes the keys in (start, end] and moves later keys earlier by end - start. Times 0, 1, 2, 3,
// 4 cut from 1 to 3 lose 2 and 3, and 4 becomes 2, giving 0, 1, 2. No key is sampled at the cut. A
// start after end matches no key and changes nothing.
PResult PAnimationChannel::cut(float start, float end)
{
    if (m_timeBlock == nullptr || m_valueBlock == nullptr || m_timeBlock->getKeyCount() == 0 ||
        m_valueBlock->getKeyCount() == 0)
        return PE_RESULT_INSUFFICIENT_INFORMATION;
    const uint32_t n = m_timeBlock->getKeyCount() < m_valueBlock->getKeyCount() ? m_timeBlock->getKeyCount()
                                                                                : m_valueBlock->getKeyCount();
    float* times = m_timeBlock->getKeysAsFloats();
    const uint32_t width = m_valueBlock->getKeyWidth();
    // Without a key in (start, end] the later keys keep their times.
    uint32_t removed = 0;
    for (uint32_t i = 0; i < n; ++i)
        removed += times[i] > start && times[i] <= end ? 1 : 0;
    if (removed == 0)
        return PE_RESULT_NO_ERROR;
    uint32_t written = 0;
    for (uint32_t i = 0; i < n; ++i)
    {
        if (times[i] > start && times[i] <= end)
            continue;
        // Keys up to start keep their times. The value key moves to the same index, which
        // preserves the pairing.
        times[written] = times[i] > end ? times[i] - (end - start) : times[i];
        if (written != i)
            std::memmove(m_valueBlock->getKey(written), m_valueBlock->getKey(i), width * sizeof(uint32_t));
        ++written;
    }
    PResult result = m_timeBlock->allocateKeys(nullptr, written);
    if (result == PE_RESULT_NO_ERROR)
        result = m_valueBlock->allocateKeys(nullptr, written);
    return result;
}

// Both link texts are required and are read before either link is requested, so a channel lacking
// one fails with no link pending.
PResult PAnimationChannel::load(PParser& parser)
{
    const char* timeText = getTextAttribute(parser, s_timeBlockIndex);
    const char* valueText = getTextAttribute(parser, s_valueBlockIndex);
    if (timeText == nullptr || valueText == nullptr)
        return PE_RESULT_CORRUPT_DATA_SOURCE;
    PLinkProxy<PAnimationChannelDataBlock> time(&m_timeBlock);
    PResult result = parser.requestLink(this, timeText, time);
    if (result != PE_RESULT_NO_ERROR)
        return result;
    PLinkProxy<PAnimationChannelDataBlock> value(&m_valueBlock);
    result = parser.requestLink(this, valueText, value);
    if (result != PE_RESULT_NO_ERROR)
        return result;
    result = PObjectSerialization::loadBase(*this, parser);
    if (result != PE_RESULT_NO_ERROR)
        return result;
    return skipRestOfElement(parser);
}

// Both link attributes go out before the base data, in the order load takes them.
PResult PAnimationChannel::save(PParser& parser)
{
    PLinkProxy<PAnimationChannelDataBlock> time(&m_timeBlock);
    PLinkProxy<PAnimationChannelDataBlock> value(&m_valueBlock);
    PResult result = parser.writeLinkAttribute(s_timeBlockIndex, PE_ATTRIBUTE_KIND_LINK, &time);
    if (result == PE_RESULT_NO_ERROR)
        result = parser.writeLinkAttribute(s_valueBlockIndex, PE_ATTRIBUTE_KIND_LINK, &value);
    if (result == PE_RESULT_NO_ERROR)
        result = PObjectSerialization::saveBase(*this, parser);
    return result;
}

PResult PAnimationChannel::initialiseRegistry() { return s_registryLock.initialize(); }

// Ends just the lock; the list and its count are not cleared.
void PAnimationChannel::terminateRegistry() { s_registryLock.terminate(); }

// The count is a snapshot and may be out of date once the lock is released.
uint32_t PAnimationChannel::getRegistryCount()
{
    s_registryLock.lock();
    const uint32_t count = s_registryCount;
    s_registryLock.unlock();
    return count;
}

bool PAnimationChannel::registerSerialization()
{
    return PObjectSerialization::registerType(&s_element, &loadChannel, &saveChannel);
}

} // namespace PSSG
