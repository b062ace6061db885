// PSSGCompactAnimation.cpp
#include "scenegraph/animation/PSSGCompactAnimation.h"

#include "common/commoncore/tvEnumDesc.h"
#include "common/commoncore/tvHashedName.h"
#include "scenegraph/animation/PSSGAnimationKeyDataType.h"
#include "scenegraph/core/PSSGDatabase.h"
#include "scenegraph/core/PSSGElement.h"
#include "scenegraph/core/PSSGElementCatalogue.h"
#include "scenegraph/core/PSSGRenderDataType.h"
#include "scenegraph/io/PSSGDatabaseReadWrite.h"
#include "scenegraph/io/PSSGParser.h"
#include "scenegraph/os/PSSGError.h"
#include "scenegraph/os/PSSGMemorySystem.h"
#include "scenegraph/os/PSSGStream.h"
#include "scenegraph/os/PSSGStringHeap.h"
#include "scenegraph/os/PSSGTextUtil.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace PSSG
{
namespace
{
// Names are stored as text or as hashes depending on this flag at the moment of storing. Flipping
// it later converts nothing already held, so it belongs before the first load or fill.
bool s_hashedNames = false;

// Words of one constant channel's value.
constexpr uint32_t c_constantWords = 4;
// Spare words after the last channel: readers fetch four words at a time.
constexpr uint32_t c_keyPadding = 4;
// Frames per second of the statistics.
constexpr double c_statisticsFrameRate = 30.0;
// Bytes one channel record stands for in the statistics.
constexpr uint64_t c_recordBytes = 32;

// Read in both directions: loadMoveTrack turns the text into the number and saveMoveTrack turns
// the number back into text. The null entry closes the table.
const CommonCore::tvEnumDesc<int32_t> s_moveTrackTypes[] = {
    {"CONSTANT", 1}, {"LINEAR", 2}, {"UNDEFINED", 3}, {"NONE", 0}, {nullptr, -1}};

// Type handed to the parser for key words and constant values alike. The words are held as
// uint32_t, which has the same four bytes as a float.
const PDataTypeInfo* floatType() { return &PDataTypeInfo::s_builtIn[PDATATYPE_FLOAT]; }

// Stores a target name as the mode wants it: a copy, or its hash. False
// when the copy fails.
bool storeTargetName(const char* name, char*& text, uint32_t& hash)
{
    // Both outputs are cleared before anything can fail, so a record whose copy failed holds a
    // null name and not a stray pointer.
    text = nullptr;
    hash = 0;
    if (s_hashedNames)
    {
        // A null name hashes like an empty one. Nothing is allocated in this mode, so it cannot
        // fail, and the text stays null.
        hash = CommonCore::tvNameHash(name != nullptr ? name : "", 0);
        return true;
    }
    // No name is a valid state, not a failure: the text stays null and the hash 0.
    if (name == nullptr)
        return true;
    text = copyText(name);
    return text != nullptr;
}

// Copies a name already stored (text or hash) into another record.
bool copyTargetName(const char* sourceText, uint32_t sourceHash, char*& text, uint32_t& hash)
{
    // The current mode plays no part here. Text and hash are both carried over, so a cloned record
    // keeps the form its source was stored in.
    hash = sourceHash;
    text = nullptr;
    if (sourceText == nullptr)
        return true;
    text = copyText(sourceText);
    return text != nullptr;
}

// Rounds a word index up to a multiple of four: 0 stays 0, 5 becomes 8, 8 stays 8. In bytes that
// is a 16-byte step from the start of the key array.
uint64_t alignUp4(uint64_t value) { return (value + 3) & ~uint64_t(3); }

// The move track attributes belong to the ANIMATIONBASE record and not to this class's own tables,
// so they are looked up by name on each use. Callers take an index of 0 to mean that the catalogue
// has no such attribute.
int32_t moveTrackIndex(const char* attribute)
{
    return PElementCatalogue::getAttributeIndex("ANIMATIONBASE", attribute);
}

// Plain functions that registerSerialization can hand over in place of member functions. The cast
// is unchecked, so they may be registered for this class's element alone.
PResult loadFunction(PObject& object, PParser& parser) { return static_cast<PAnimationCompact&>(object).load(parser); }
PResult saveFunction(PObject& object, PParser& parser) { return static_cast<PAnimationCompact&>(object).save(parser); }

// Each row ties an attribute name to the static index that load and save pass to the parser. The
// keyCount here is the size of the whole key array in words, unlike the keyCount of a channel,
// which counts keys.
PAttributeDefinition s_attributes[] = {
    {"channelCount", &PAnimationCompact::s_channelCountIndex, PE_ATTRIBUTE_KIND_INT},
    {"constantChannelCount", &PAnimationCompact::s_constantChannelCountIndex, PE_ATTRIBUTE_KIND_INT},
    {"keyCount", &PAnimationCompact::s_keyCountIndex, PE_ATTRIBUTE_KIND_INT},
    {"minTime", &PAnimationCompact::s_minTimeIndex, PE_ATTRIBUTE_KIND_FLOAT},
    {"maxTime", &PAnimationCompact::s_maxTimeIndex, PE_ATTRIBUTE_KIND_FLOAT},
};
// The two start indices count words from the beginning of the shared key array, not bytes and not
// keys.
PAttributeDefinition s_channelAttributes[] = {
    {"keyTypeName", &PAnimationCompact::s_channelKeyTypeNameIndex, PE_ATTRIBUTE_KIND_STRING},
    {"targetName", &PAnimationCompact::s_channelTargetNameIndex, PE_ATTRIBUTE_KIND_STRING},
    {"keyCount", &PAnimationCompact::s_channelKeyCountIndex, PE_ATTRIBUTE_KIND_INT},
    {"timeStartIndex", &PAnimationCompact::s_channelTimeStartIndex, PE_ATTRIBUTE_KIND_INT},
    {"valueStartIndex", &PAnimationCompact::s_channelValueStartIndex, PE_ATTRIBUTE_KIND_INT},
};
// A constant channel needs no count or indices, because its value words are the data of its own
// element.
PAttributeDefinition s_constantAttributes[] = {
    {"keyTypeName", &PAnimationCompact::s_constantKeyTypeNameIndex, PE_ATTRIBUTE_KIND_STRING},
    {"targetName", &PAnimationCompact::s_constantTargetNameIndex, PE_ATTRIBUTE_KIND_STRING},
};
// Takes the row count from the array type, so adding a row to a table cannot leave a stale number
// behind; s_attributes gives 5.
template <size_t N>
constexpr int32_t countOf(const PAttributeDefinition (&)[N])
{
    return int32_t(N);
}
} // namespace

// These have constant initial values, so they are set before any constructor runs. An index filled
// in through the tables during start-up therefore cannot be overwritten by a late zero.
int32_t PAnimationCompact::s_channelCountIndex = 0;
int32_t PAnimationCompact::s_constantChannelCountIndex = 0;
int32_t PAnimationCompact::s_keyCountIndex = 0;
int32_t PAnimationCompact::s_minTimeIndex = 0;
int32_t PAnimationCompact::s_maxTimeIndex = 0;
int32_t PAnimationCompact::s_channelKeyTypeNameIndex = 0;
int32_t PAnimationCompact::s_channelTargetNameIndex = 0;
int32_t PAnimationCompact::s_channelKeyCountIndex = 0;
int32_t PAnimationCompact::s_channelTimeStartIndex = 0;
int32_t PAnimationCompact::s_channelValueStartIndex = 0;
int32_t PAnimationCompact::s_constantKeyTypeNameIndex = 0;
int32_t PAnimationCompact::s_constantTargetNameIndex = 0;

// The one element here with a create function, since it alone stands for an object. Its parent
// starts as PObject and may be replaced in registerSerialization.
PElement PAnimationCompact::s_element("ANIMATIONCOMPACT", &PObject::s_create<PAnimationCompact>, &PObject::s_element,
                                      s_attributes, countOf(s_attributes), 0);
// Holds nothing but the raw key words, hence no attributes. The loader recognises this and the two
// elements below by comparing addresses.
PElement PAnimationCompact::s_keysElement("ANIMATIONCOMPACT_KEYS", nullptr, nullptr, nullptr, 0, 0);
PElement PAnimationCompact::s_channelDataElement("ANIMATIONCOMPACT_CHANNELDATA", nullptr, nullptr, s_channelAttributes,
                                                 countOf(s_channelAttributes), 0);
PElement PAnimationCompact::s_constantChannelDataElement("ANIMATIONCOMPACT_CONSTANTCHANNELDATA", nullptr, nullptr,
                                                         s_constantAttributes, countOf(s_constantAttributes), 0);

// A maximum time below the minimum marks the range as empty, and a move track index of -1 means no
// channel is chosen. reset() returns the time, channel and key fields to these same values.
PAnimationCompact::PAnimationCompact(PDatabase* database, const char* name)
    : PObject(database, name), m_minTime(0.0f), m_maxTime(-1.0f), m_channelCount(0), m_constantChannelCount(0),
      m_keyWordCount(0), m_channels(nullptr), m_constantChannels(nullptr), m_keys(nullptr),
      m_moveTrackTranslationType(c_moveTrackUndefined), m_moveTrackTranslationIndex(-1),
      m_moveTrackRotationType(c_moveTrackUndefined), m_moveTrackRotationIndex(-1), m_moveTrackTargetName(nullptr)
{
}

PAnimationCompact::~PAnimationCompact()
{
    // reset() leaves the move track alone, so its name has to be freed separately here.
    reset();
    freeText(m_moveTrackTargetName);
    m_moveTrackTargetName = nullptr;
}

const PElement* PAnimationCompact::getElement() const { return &s_element; }

// A null type answers false without asking the element.
bool PAnimationCompact::isTypeOf(const PElement* type) const { return type != nullptr && s_element.isTypeOf(type); }

// Drops channels, keys and time range, but keeps the move track, which therefore survives a later
// fill(). Pointers handed out earlier by getChannel or getConstantChannel are dead afterwards.
// Calling it twice is harmless, as the first call leaves null arrays and zero counts.
void PAnimationCompact::reset()
{
    // The names are owned one by one through the records, so they must go before the arrays that
    // hold their pointers.
    for (uint32_t i = 0; i < m_channelCount && m_channels != nullptr; ++i)
        freeText(m_channels[i].m_targetName);
    for (uint32_t i = 0; i < m_constantChannelCount && m_constantChannels != nullptr; ++i)
        freeText(m_constantChannels[i].m_targetName);
    PFree(m_channels);
    PFree(m_constantChannels);
    PFree(m_keys);
    m_channels = nullptr;
    m_constantChannels = nullptr;
    m_keys = nullptr;
    // The counts go to zero together with the arrays, because other methods index the arrays by
    // count without testing the pointers.
    m_channelCount = 0;
    m_constantChannelCount = 0;
    m_keyWordCount = 0;
    m_minTime = 0.0f;
    m_maxTime = -1.0f;
}

// Gives the object three zeroed arrays or none at all. Former content is dropped first, even if
// the new allocation then fails.
PResult PAnimationCompact::allocate(uint32_t channelCount, uint32_t constantChannelCount, uint32_t keyWordCount)
{
    reset();
    // A count of zero leaves the pointer null, so null counts as a failure in the test further
    // down just where something was asked for.
    if (channelCount != 0)
        m_channels = static_cast<PAnimationCompactChannel*>(PMalloc(sizeof(PAnimationCompactChannel) * channelCount));
    if (constantChannelCount != 0)
        m_constantChannels = static_cast<PAnimationCompactConstantChannel*>(
            PMalloc(sizeof(PAnimationCompactConstantChannel) * constantChannelCount));
    if (keyWordCount != 0)
        m_keys = static_cast<uint32_t*>(PMalloc(sizeof(uint32_t) * size_t(keyWordCount)));
    if ((channelCount != 0 && m_channels == nullptr) || (constantChannelCount != 0 && m_constantChannels == nullptr) ||
        (keyWordCount != 0 && m_keys == nullptr))
    {
        // One failed array undoes the other two. The counts are still zero from reset(), so the
        // object is left properly empty.
        PFree(m_channels);
        PFree(m_constantChannels);
        PFree(m_keys);
        m_channels = nullptr;
        m_constantChannels = nullptr;
        m_keys = nullptr;
        return PE_RESULT_OUT_OF_MEMORY;
    }
    // Zeroed records have null names, which lets reset() run after a load or fill that stopped
    // halfway through the records.
    if (m_channels != nullptr)
        std::memset(m_channels, 0, sizeof(PAnimationCompactChannel) * channelCount);
    if (m_constantChannels != nullptr)
        std::memset(m_constantChannels, 0, sizeof(PAnimationCompactConstantChannel) * constantChannelCount);
    if (m_keys != nullptr)
        std::memset(m_keys, 0, sizeof(uint32_t) * size_t(keyWordCount));
    // Set last, so that a count never promises records that do not exist.
    m_channelCount = channelCount;
    m_constantChannelCount = constantChannelCount;
    m_keyWordCount = keyWordCount;
    return PE_RESULT_NO_ERROR;
}

// Tests that the times and values of each channel end inside the key array. For example, 10 keys
// of a 4-word type with values starting at word 12 need an array of at least 52 words.
bool PAnimationCompact::checkLayout() const
{
    for (uint32_t i = 0; i < m_channelCount; ++i)
    {
        const PAnimationCompactChannel& channel = m_channels[i];
        // An unknown key type counts as zero words per key, so for such a channel just the value
        // start is held against the array size.
        const uint64_t words = channel.m_keyType != nullptr ? uint64_t(channel.m_keyType->getSize()) : 0;
        // The sums are made in 64 bits. In 32 bits a start of 4294967295 plus one key would wrap
        // to 0 and pass the test.
        if (uint64_t(channel.m_timeStartIndex) + channel.m_keyCount > m_keyWordCount ||
            uint64_t(channel.m_valueStartIndex) + words * channel.m_keyCount > m_keyWordCount)
            return false;
    }
    return true;
}

// Either pointer may be null when the caller wants one end of the range. On an empty animation the
// maximum lies below the minimum.
PResult PAnimationCompact::getTimeRange(float* minimum, float* maximum) const
{
    if (minimum != nullptr)
        *minimum = m_minTime;
    if (maximum != nullptr)
        *maximum = m_maxTime;
    return PE_RESULT_NO_ERROR;
}

// Hands out views, not copies: name, times and values still belong to this object and last until
// its content is reset, refilled or destroyed. A bad index returns false and leaves info
// untouched.
bool PAnimationCompact::getChannel(uint32_t index, PAnimationCompactChannelInfo& info) const
{
    if (index >= m_channelCount)
        return false;
    const PAnimationCompactChannel& channel = m_channels[index];
    info.m_keyType = channel.m_keyType;
    info.m_targetName = channel.m_targetName;
    info.m_targetHash = channel.m_targetHash;
    info.m_keyCount = channel.m_keyCount;
    // Times are kept as raw words in the same array as the values, so they are viewed as floats
    // here without any conversion.
    info.m_times = m_keys != nullptr ? reinterpret_cast<const float*>(m_keys + channel.m_timeStartIndex) : nullptr;
    info.m_values = m_keys != nullptr ? m_keys + channel.m_valueStartIndex : nullptr;
    return true;
}

// Presents a constant as a channel with one key and no times, so a caller must not read m_times
// for it. The values point into the record itself instead of the key array.
bool PAnimationCompact::getConstantChannel(uint32_t index, PAnimationCompactChannelInfo& info) const
{
    if (index >= m_constantChannelCount)
        return false;
    const PAnimationCompactConstantChannel& channel = m_constantChannels[index];
    info.m_keyType = channel.m_keyType;
    info.m_targetName = channel.m_targetName;
    info.m_targetHash = channel.m_targetHash;
    info.m_keyCount = 1;
    info.m_times = nullptr;
    info.m_values = channel.m_value;
    return true;
}

// Sizes and channel counts are added to the record, so one record can total several animations.
// Key bytes and frames are assigned, and so describe the animation passed last.
void PAnimationCompact::gatherStatistics(PAnimationCompactStatistics& record) const
{
    // Three channels, one constant channel and 100 key words add 32 * 4 + 4 * 100 = 528 bytes.
    record.m_bytes += c_recordBytes * (uint64_t(m_channelCount) + m_constantChannelCount) + 4ull * m_keyWordCount;
    record.m_keyBytes = 4ull * m_keyWordCount;
    // A range of 2 seconds gives 60 frames. Rounding to nearest keeps a range stored slightly
    // short, such as 1.9999 seconds, from losing a frame.
    record.m_frames = int32_t(std::lround(double(m_maxTime - m_minTime) * c_statisticsFrameRate));
    record.m_channels += m_channelCount;
    record.m_constantChannels += m_constantChannelCount;
    for (uint32_t i = 0; i < m_channelCount; ++i)
    {
        const PAnimationCompactChannel& channel = m_channels[i];
        // Names are reported when text is in use and the caller supplied a callback.
        if (!s_hashedNames && channel.m_targetName != nullptr && record.m_addName != nullptr)
            record.m_addName(record.m_nameContext, channel.m_targetName);
        if (channel.m_keyType == nullptr)
            continue;
        const uint32_t flags = channel.m_keyType->getFlags();
        const bool half = (flags & PANIMKEY_HALF) != 0;
        // Stays -1 until a kind is found. The flags are tested in the order translation, rotation,
        // scale, and the first match wins; the morph weight type is recognised by its name
        // instead.
        int32_t kind = -1;
        if ((flags & PANIMKEY_TRANSLATION) != 0)
            kind = half ? PAnimationCompactStatistics::KIND_TRANSLATION_HALF
                        : PAnimationCompactStatistics::KIND_TRANSLATION;
        else if ((flags & PANIMKEY_ROTATION) != 0)
            kind = half ? PAnimationCompactStatistics::KIND_ROTATION_HALF : PAnimationCompactStatistics::KIND_ROTATION;
        else if ((flags & PANIMKEY_SCALE) != 0)
            kind = half ? PAnimationCompactStatistics::KIND_SCALE_HALF : PAnimationCompactStatistics::KIND_SCALE;
        else if (channel.m_keyType->getName() != nullptr &&
                 std::strcmp(channel.m_keyType->getName(), "MorphTargetWeight1") == 0)
            kind = PAnimationCompactStatistics::KIND_MORPH_WEIGHT;
        // Other key types have no slot in the per-kind tables, though they were already counted
        // among the channels above.
        if (kind < 0)
            continue;
        record.m_kindChannels[kind] += 1;
        record.m_kindKeys[kind] += channel.m_keyCount;
    }
}

// Places one channel's times and then its values, each starting on a multiple of four words. With
// running at 0, 5 keys of 3 words put the times at 0 and the values at 8, and move running to 23;
// the next channel's times then start at 24.
bool PAnimationCompact::layoutChannel(uint64_t& running, uint32_t keyCount, uint32_t valueWords, uint32_t* timeStart,
                                      uint32_t* valueStart)
{
    const uint64_t time = alignUp4(running);
    const uint64_t value = time + alignUp4(keyCount);
    const uint64_t end = value + uint64_t(valueWords) * keyCount;
    // The start indices are stored in 32 bits, so a layout ending beyond that range is refused.
    // Neither the outputs nor running change in that case.
    if (end > UINT32_MAX)
        return false;
    *timeStart = uint32_t(time);
    *valueStart = uint32_t(value);
    // The end is left unaligned, since the next call rounds it up itself.
    running = end;
    return true;
}

PResult PAnimationCompact::fill(const PAnimationCompactChannelInfo* channels, uint32_t channelCount,
                                const PAnimationCompactChannelInfo* constantChannels, uint32_t constantChannelCount,
                                float minTime, float maxTime)
{
    // This comes before the arguments are looked at, so even a refused call empties the object.
    // The sources must not be views obtained from this same object, because their memory is freed
    // here.
    reset();
    if ((channels == nullptr && channelCount != 0) || (constantChannels == nullptr && constantChannelCount != 0))
        return PE_RESULT_NULL_POINTER_ARGUMENT;
    // loadContent applies the same limits, so whatever is accepted here does not exceed them when
    // read back.
    if (channelCount > c_maxChannels || constantChannelCount > c_maxChannels)
        return PE_RESULT_ARGUMENT_OUT_OF_RANGE;

    // Lay the key words out first, so that nothing is allocated for a
    // layout that cannot be held.
    uint64_t running = 0;
    // First pass: it computes the total alone and throws the start indices away.
    for (uint32_t i = 0; i < channelCount; ++i)
    {
        const uint32_t words = channels[i].m_keyType != nullptr ? uint32_t(channels[i].m_keyType->getSize()) : 0;
        uint32_t timeStart = 0;
        uint32_t valueStart = 0;
        if (!layoutChannel(running, channels[i].m_keyCount, words, &timeStart, &valueStart))
            return PE_RESULT_ARGUMENT_OUT_OF_RANGE;
    }
    // With the layout ending at word 23 the array gets 27 words, so a four-word fetch of the last
    // 3-word value, starting at word 20, stays inside. An animation without channels still gets
    // the four spare words.
    const uint64_t keyWords = running + c_keyPadding;
    if (keyWords > c_maxKeyWords)
        return PE_RESULT_ARGUMENT_OUT_OF_RANGE;

    PResult result = allocate(channelCount, constantChannelCount, uint32_t(keyWords));
    if (result != PE_RESULT_NO_ERROR)
        return result;
    m_minTime = minTime;
    m_maxTime = maxTime;
    // The second pass starts from zero again with the same inputs, so it arrives at the same
    // positions as the first.
    running = 0;
    for (uint32_t i = 0; i < channelCount; ++i)
    {
        const PAnimationCompactChannelInfo& source = channels[i];
        PAnimationCompactChannel& channel = m_channels[i];
        const uint32_t words = source.m_keyType != nullptr ? uint32_t(source.m_keyType->getSize()) : 0;
        // The result needs no test, as the first pass already accepted this very sequence.
        layoutChannel(running, source.m_keyCount, words, &channel.m_timeStartIndex, &channel.m_valueStartIndex);
        // The key type is shared by pointer and is not freed by reset(), so it has to outlive the
        // animation.
        channel.m_keyType = source.m_keyType;
        channel.m_keyCount = source.m_keyCount;
        // Missing times or values are allowed and leave the zeros written by allocate().
        if (source.m_times != nullptr)
            std::memcpy(m_keys + channel.m_timeStartIndex, source.m_times, sizeof(float) * source.m_keyCount);
        if (source.m_values != nullptr)
            std::memcpy(m_keys + channel.m_valueStartIndex, source.m_values,
                        sizeof(uint32_t) * size_t(words) * source.m_keyCount);
        // With no text and hashing off, the caller's hash is kept as given, whereas
        // storeTargetName would set it to 0.
        const bool stored =
            source.m_targetName != nullptr || s_hashedNames
                ? storeTargetName(source.m_targetName, channel.m_targetName, channel.m_targetHash)
                : copyTargetName(nullptr, source.m_targetHash, channel.m_targetName, channel.m_targetHash);
        if (!stored)
            result = PE_RESULT_OUT_OF_MEMORY;
    }
    for (uint32_t i = 0; i < constantChannelCount && result == PE_RESULT_NO_ERROR; ++i)
    {
        const PAnimationCompactChannelInfo& source = constantChannels[i];
        PAnimationCompactConstantChannel& channel = m_constantChannels[i];
        channel.m_keyType = source.m_keyType;
        // Copies the full value array whatever the key type, so the source must supply that many
        // words even for a smaller type.
        if (source.m_values != nullptr)
            std::memcpy(channel.m_value, source.m_values, sizeof(channel.m_value));
        if (!storeTargetName(source.m_targetName, channel.m_targetName, channel.m_targetHash))
            result = PE_RESULT_OUT_OF_MEMORY;
    }
    // Gives up everything after a failed name copy, so callers never see an animation with some
    // names missing.
    if (result != PE_RESULT_NO_ERROR)
        reset();
    return result;
}

PResult PAnimationCompact::setMoveTrack(const char* targetName, int32_t translationType, int32_t translationIndex,
                                        int32_t rotationType, int32_t rotationIndex)
{
    // The new name is copied before the old one is freed. A failed copy thus changes nothing, and
    // the current name may itself be passed in.
    char* copy = nullptr;
    if (targetName != nullptr)
    {
        copy = copyText(targetName);
        if (copy == nullptr)
            return PE_RESULT_OUT_OF_MEMORY;
    }
    freeText(m_moveTrackTargetName);
    m_moveTrackTargetName = copy;
    m_moveTrackTranslationType = translationType;
    m_moveTrackTranslationIndex = translationIndex;
    m_moveTrackRotationType = rotationType;
    m_moveTrackRotationIndex = rotationIndex;
    return PE_RESULT_NO_ERROR;
}

// Collects the five move track attributes and stores them through setMoveTrack. The initial -1 and
// undefined values stand for attributes the catalogue does not know.
PResult PAnimationCompact::loadMoveTrack(PParser& parser)
{
    const char* target = getTextAttribute(parser, moveTrackIndex("moveTrackTargetName"));
    int32_t translationIndex = -1;
    int32_t rotationIndex = -1;
    int32_t translationType = c_moveTrackUndefined;
    int32_t rotationType = c_moveTrackUndefined;
    const int32_t translationIndexIndex = moveTrackIndex("moveTrackTranslationIndex");
    const int32_t rotationIndexIndex = moveTrackIndex("moveTrackRotationIndex");
    // An index of 0 means the attribute is not in the catalogue, so the parser is not asked for
    // it.
    if (translationIndexIndex != 0)
        parser.getAttribute(translationIndexIndex, &translationIndex);
    if (rotationIndexIndex != 0)
        parser.getAttribute(rotationIndexIndex, &rotationIndex);
    if (const char* text = getTextAttribute(parser, moveTrackIndex("moveTrackTranslationType")))
        translationType = getEnumValue(s_moveTrackTypes, text);
    if (const char* text = getTextAttribute(parser, moveTrackIndex("moveTrackRotationType")))
        rotationType = getEnumValue(s_moveTrackTypes, text);
    // An empty target is turned into null, so that no name and an empty name end up as one state.
    return setMoveTrack(target != nullptr && target[0] != '\0' ? target : nullptr, translationType, translationIndex,
                        rotationType, rotationIndex);
}

// Attributes missing from the catalogue are left out quietly, without an error. The first write
// that fails stops all later ones, and its result is returned.
PResult PAnimationCompact::saveMoveTrack(PParser& parser)
{
    struct IntAttribute
    {
        const char* m_name;
        int32_t m_value;
    };
    PResult result = PE_RESULT_NO_ERROR;
    const int32_t targetIndex = moveTrackIndex("moveTrackTargetName");
    if (m_moveTrackTargetName != nullptr && targetIndex != 0)
        result = parser.writeAttribute(targetIndex, PE_ATTRIBUTE_KIND_STRING, m_moveTrackTargetName);
    // The indices are written as integers and the types below as text, hence two tables of the
    // same shape.
    const IntAttribute indices[] = {{"moveTrackTranslationIndex", m_moveTrackTranslationIndex},
                                    {"moveTrackRotationIndex", m_moveTrackRotationIndex}};
    for (const IntAttribute& attribute : indices)
    {
        const int32_t index = moveTrackIndex(attribute.m_name);
        if (result == PE_RESULT_NO_ERROR && index != 0)
            result = parser.writeAttribute(index, PE_ATTRIBUTE_KIND_INT, &attribute.m_value);
    }
    const IntAttribute types[] = {{"moveTrackTranslationType", m_moveTrackTranslationType},
                                  {"moveTrackRotationType", m_moveTrackRotationType}};
    for (const IntAttribute& attribute : types)
    {
        const int32_t index = moveTrackIndex(attribute.m_name);
        if (result == PE_RESULT_NO_ERROR && index != 0)
            result = parser.writeAttribute(index, PE_ATTRIBUTE_KIND_STRING,
                                           getEnumName(s_moveTrackTypes, attribute.m_value));
    }
    return result;
}

// loadContent may return from many places with records half filled. Clearing the content here, in
// one spot, covers all of them.
PResult PAnimationCompact::load(PParser& parser)
{
    const PResult result = loadContent(parser);
    if (result != PE_RESULT_NO_ERROR)
        reset();
    return result;
}

// Reads in the order that save() writes: attributes, base data, the key array, the channels, then
// the constant channels. A change to one of the two methods needs the same change in the other.
PResult PAnimationCompact::loadContent(PParser& parser)
{
    reset();
    int32_t channelCount = 0;
    int32_t constantChannelCount = 0;
    int32_t keyCount = 0;
    // reset() has just run, so these defaults are the empty range 0 to -1.
    float minTime = m_minTime;
    float maxTime = m_maxTime;
    parser.getAttribute(s_channelCountIndex, &channelCount);
    parser.getAttribute(s_constantChannelCountIndex, &constantChannelCount);
    parser.getAttribute(s_keyCountIndex, &keyCount);
    parser.getAttribute(s_minTimeIndex, &minTime);
    parser.getAttribute(s_maxTimeIndex, &maxTime);
    // The sign is tested before the casts, since -1 taken as unsigned would become 4294967295.
    if (channelCount < 0 || constantChannelCount < 0 || keyCount < 0 || uint32_t(channelCount) > c_maxChannels ||
        uint32_t(constantChannelCount) > c_maxChannels || uint32_t(keyCount) > c_maxKeyWords)
        return PE_RESULT_CORRUPT_DATA_SOURCE;
    // Every key word and every record takes at least one byte of the file:
    // counts the rest of the file cannot hold are corrupt, and allocating
    // them first would let a small file claim gigabytes.
    const uint64_t needed = uint64_t(keyCount) + uint64_t(channelCount) + uint64_t(constantChannelCount);
    // The sum is 64-bit, so three large counts cannot wrap round to a small one.
    if (needed > remainingBytes(parser))
        return PE_RESULT_CORRUPT_DATA_SOURCE;

    // No padding is added here: the stored count is the full array size, which already includes
    // the spare words that fill() reserved.
    PResult result = allocate(uint32_t(channelCount), uint32_t(constantChannelCount), uint32_t(keyCount));
    if (result != PE_RESULT_NO_ERROR)
        return result;
    m_minTime = minTime;
    m_maxTime = maxTime;

    // The move track consists of attributes of this element, so it is read before the parser moves
    // on to the child elements.
    result = loadMoveTrack(parser);
    if (result == PE_RESULT_NO_ERROR)
        result = PObjectSerialization::loadBase(*this, parser);
    if (result != PE_RESULT_NO_ERROR)
        return result;

    // The key element must be present even when it holds no words; a zero count skips the data
    // read alone.
    if (parser.getCurrentElement() != &s_keysElement)
        return PE_RESULT_CORRUPT_DATA_SOURCE;
    if (m_keyWordCount != 0)
    {
        result = parser.readData(floatType(), m_keys, m_keyWordCount);
        if (result != PE_RESULT_NO_ERROR)
            return result;
    }
    // Moves past the key element, so that the loop below finds the first channel as the current
    // element.
    result = leaveElement(parser);
    if (result != PE_RESULT_NO_ERROR)
        return result;

    // The counts in the attributes decide how many channel elements must follow. Meeting another
    // element too early means corrupt data.
    for (uint32_t i = 0; i < m_channelCount; ++i)
    {
        if (parser.getCurrentElement() != &s_channelDataElement)
            return PE_RESULT_CORRUPT_DATA_SOURCE;
        PAnimationCompactChannel& channel = m_channels[i];
        const char* typeName = getTextAttribute(parser, s_channelKeyTypeNameIndex);
        channel.m_keyType = PAnimationKeyDataType::findByName(typeName);
        // An unknown key type is reported but does not stop the load. The channel stays with a
        // null type, which the statistics skip in their per-kind tables and save() writes as an
        // empty name.
        if (channel.m_keyType == nullptr)
            PError::setLastError("Can't find typeName : %s", typeName != nullptr ? typeName : "");
        // The name goes straight into the record, so if a later step fails, the reset in load()
        // frees it.
        if (!storeTargetName(getTextAttribute(parser, s_channelTargetNameIndex), channel.m_targetName,
                             channel.m_targetHash))
            return PE_RESULT_OUT_OF_MEMORY;
        int32_t values[3] = {0, 0, 0};
        parser.getAttribute(s_channelKeyCountIndex, &values[0]);
        parser.getAttribute(s_channelTimeStartIndex, &values[1]);
        parser.getAttribute(s_channelValueStartIndex, &values[2]);
        // Negative numbers are as far outside the key array as large ones.
        if (values[0] < 0 || values[1] < 0 || values[2] < 0)
            return PE_RESULT_CORRUPT_DATA_SOURCE;
        // Stored unchecked against the array for now; checkLayout tests all channels together once
        // everything is read.
        channel.m_keyCount = uint32_t(values[0]);
        channel.m_timeStartIndex = uint32_t(values[1]);
        channel.m_valueStartIndex = uint32_t(values[2]);
        result = leaveElement(parser);
        if (result != PE_RESULT_NO_ERROR)
            return result;
    }
    for (uint32_t i = 0; i < m_constantChannelCount; ++i)
    {
        if (parser.getCurrentElement() != &s_constantChannelDataElement)
            return PE_RESULT_CORRUPT_DATA_SOURCE;
        PAnimationCompactConstantChannel& channel = m_constantChannels[i];
        // An unknown type leaves null here too, but without setting an error message.
        channel.m_keyType = PAnimationKeyDataType::findByName(getTextAttribute(parser, s_constantKeyTypeNameIndex));
        if (!storeTargetName(getTextAttribute(parser, s_constantTargetNameIndex), channel.m_targetName,
                             channel.m_targetHash))
            return PE_RESULT_OUT_OF_MEMORY;
        // Four words are read for each constant, however many its key type uses, matching what
        // save() writes.
        result = parser.readData(floatType(), channel.m_value, c_constantWords);
        if (result == PE_RESULT_NO_ERROR)
            result = leaveElement(parser);
        if (result != PE_RESULT_NO_ERROR)
            return result;
    }
    // The indices come from the file: a channel reaching past the key array
    // would make every reader of the animation read out of bounds.
    if (!checkLayout())
        return PE_RESULT_CORRUPT_DATA_SOURCE;
    // Anything else inside the element is passed over instead of being treated as an error.
    return skipRestOfElement(parser);
}

// Writes the layout that loadContent expects. After the first failure the remaining steps are
// skipped and that result is returned.
PResult PAnimationCompact::save(PParser& parser)
{
    const int32_t channelCount = int32_t(m_channelCount);
    const int32_t constantChannelCount = int32_t(m_constantChannelCount);
    // This is the whole array including the spare words, so a loaded copy has the same size and
    // its start indices hold unchanged.
    const int32_t keyCount = int32_t(m_keyWordCount);
    PResult result = parser.writeAttribute(s_channelCountIndex, PE_ATTRIBUTE_KIND_INT, &channelCount);
    if (result == PE_RESULT_NO_ERROR)
        result = parser.writeAttribute(s_constantChannelCountIndex, PE_ATTRIBUTE_KIND_INT, &constantChannelCount);
    if (result == PE_RESULT_NO_ERROR)
        result = parser.writeAttribute(s_keyCountIndex, PE_ATTRIBUTE_KIND_INT, &keyCount);
    if (result == PE_RESULT_NO_ERROR)
        result = parser.writeAttribute(s_minTimeIndex, PE_ATTRIBUTE_KIND_FLOAT, &m_minTime);
    if (result == PE_RESULT_NO_ERROR)
        result = parser.writeAttribute(s_maxTimeIndex, PE_ATTRIBUTE_KIND_FLOAT, &m_maxTime);
    // The move track goes out as attributes of this element, so it has to be written before the
    // first child element begins.
    if (result == PE_RESULT_NO_ERROR)
        result = saveMoveTrack(parser);
    if (result == PE_RESULT_NO_ERROR)
        result = PObjectSerialization::saveBase(*this, parser);
    if (result != PE_RESULT_NO_ERROR)
        return result;

    // Written even without key words, because the loader insists on finding this element.
    result = parser.beginElement(&s_keysElement);
    if (result == PE_RESULT_NO_ERROR && m_keyWordCount != 0)
        result = parser.writeData(floatType(), m_keys, m_keyWordCount);
    if (result == PE_RESULT_NO_ERROR)
        result = parser.endElement(&s_keysElement);

    for (uint32_t i = 0; i < m_channelCount && result == PE_RESULT_NO_ERROR; ++i)
    {
        // A hash cannot be turned back into the name the format needs, so saving is refused in
        // that mode. The test sits inside the loop, so an animation without any channels can still
        // be saved. The attributes and keys have gone out by then, and the output is incomplete.
        if (s_hashedNames)
            return PE_RESULT_INSUFFICIENT_INFORMATION;
        const PAnimationCompactChannel& channel = m_channels[i];
        // A null type or name is written as empty text.
        const char* typeName = channel.m_keyType != nullptr ? channel.m_keyType->getName() : "";
        const char* targetName = channel.m_targetName != nullptr ? channel.m_targetName : "";
        const int32_t values[3] = {int32_t(channel.m_keyCount), int32_t(channel.m_timeStartIndex),
                                   int32_t(channel.m_valueStartIndex)};
        result = parser.beginElement(&s_channelDataElement);
        if (result == PE_RESULT_NO_ERROR)
            result = parser.writeAttribute(s_channelKeyTypeNameIndex, PE_ATTRIBUTE_KIND_STRING, typeName);
        if (result == PE_RESULT_NO_ERROR)
            result = parser.writeAttribute(s_channelTargetNameIndex, PE_ATTRIBUTE_KIND_STRING, targetName);
        if (result == PE_RESULT_NO_ERROR)
            result = parser.writeAttribute(s_channelKeyCountIndex, PE_ATTRIBUTE_KIND_INT, &values[0]);
        if (result == PE_RESULT_NO_ERROR)
            result = parser.writeAttribute(s_channelTimeStartIndex, PE_ATTRIBUTE_KIND_INT, &values[1]);
        if (result == PE_RESULT_NO_ERROR)
            result = parser.writeAttribute(s_channelValueStartIndex, PE_ATTRIBUTE_KIND_INT, &values[2]);
        // A channel carries attributes alone, so it closes as an empty element; a constant channel
        // has data and closes with endElement.
        if (result == PE_RESULT_NO_ERROR)
            result = parser.endEmptyElement();
    }
    // These follow the channels because the loader reads the two groups in that order.
    for (uint32_t i = 0; i < m_constantChannelCount && result == PE_RESULT_NO_ERROR; ++i)
    {
        if (s_hashedNames)
            return PE_RESULT_INSUFFICIENT_INFORMATION;
        const PAnimationCompactConstantChannel& channel = m_constantChannels[i];
        const char* typeName = channel.m_keyType != nullptr ? channel.m_keyType->getName() : "";
        const char* targetName = channel.m_targetName != nullptr ? channel.m_targetName : "";
        result = parser.beginElement(&s_constantChannelDataElement);
        if (result == PE_RESULT_NO_ERROR)
            result = parser.writeAttribute(s_constantKeyTypeNameIndex, PE_ATTRIBUTE_KIND_STRING, typeName);
        if (result == PE_RESULT_NO_ERROR)
            result = parser.writeAttribute(s_constantTargetNameIndex, PE_ATTRIBUTE_KIND_STRING, targetName);
        if (result == PE_RESULT_NO_ERROR)
            result = parser.writeData(floatType(), channel.m_value, c_constantWords);
        if (result == PE_RESULT_NO_ERROR)
            result = parser.endElement(&s_constantChannelDataElement);
    }
    return result;
}

// Makes a deep copy of names, records and keys, sharing just the key types. The clone must really
// be a PAnimationCompact, as the cast below is not checked.
PResult PAnimationCompact::cloneData(PObject* clone, PLinkHandler* handler)
{
    if (clone == nullptr)
        return PE_RESULT_NULL_POINTER_ARGUMENT;
    PResult result = PObject::cloneData(clone, handler);
    if (result != PE_RESULT_NO_ERROR)
        return result;
    PAnimationCompact* copy = static_cast<PAnimationCompact*>(clone);
    // Also drops whatever the clone held before, and checks the memory for all three arrays at
    // once.
    result = copy->allocate(m_channelCount, m_constantChannelCount, m_keyWordCount);
    if (result != PE_RESULT_NO_ERROR)
        return result;
    copy->m_minTime = m_minTime;
    copy->m_maxTime = m_maxTime;
    // The array is copied whole and in place, so the start indices in the copied records need no
    // adjusting.
    if (m_keyWordCount != 0)
        std::memcpy(copy->m_keys, m_keys, sizeof(uint32_t) * size_t(m_keyWordCount));
    for (uint32_t i = 0; i < m_channelCount; ++i)
    {
        PAnimationCompactChannel& target = copy->m_channels[i];
        // The assignment also copies the source's name pointer. It has to be replaced at once by a
        // copy of its own, or both objects would free the same text.
        target = m_channels[i];
        if (!copyTargetName(m_channels[i].m_targetName, m_channels[i].m_targetHash, target.m_targetName,
                            target.m_targetHash))
            result = PE_RESULT_OUT_OF_MEMORY;
    }
    for (uint32_t i = 0; i < m_constantChannelCount; ++i)
    {
        PAnimationCompactConstantChannel& target = copy->m_constantChannels[i];
        target = m_constantChannels[i];
        if (!copyTargetName(m_constantChannels[i].m_targetName, m_constantChannels[i].m_targetHash, target.m_targetName,
                            target.m_targetHash))
            result = PE_RESULT_OUT_OF_MEMORY;
    }
    // Done last and skipped after a failed name copy, in which case the clone keeps its former
    // move track.
    if (result == PE_RESULT_NO_ERROR)
        result = copy->setMoveTrack(m_moveTrackTargetName, m_moveTrackTranslationType, m_moveTrackTranslationIndex,
                                    m_moveTrackRotationType, m_moveTrackRotationIndex);
    // The channels and keys copied so far are dropped, so the clone ends up either complete or
    // without content.
    if (result != PE_RESULT_NO_ERROR)
        copy->reset();
    return result;
}

// Affects names stored from now on, and also makes save() refuse any animation with channels, even
// one whose names were stored as text.
void PAnimationCompact::setHashedNames(bool hashed) { s_hashedNames = hashed; }

bool PAnimationCompact::useHashedNames() { return s_hashedNames; }

bool PAnimationCompact::registerSerialization()
{
    // The animation-base class is not built: derive from its catalogue
    // record so that type tests against "ANIMATIONBASE" hold.
    if (s_element.m_parent == &PObject::s_element)
    {
        // The parent is replaced just while it is still PObject, so calling this again changes
        // nothing. If the catalogue has no such record, PObject stays the parent.
        if (PElement* base = PElementCatalogue::getElement("ANIMATIONBASE"))
            s_element.m_parent = base;
    }
    // Connects the element to the two adapter functions, through which load() and save() are
    // reached for objects of this type.
    return PObjectSerialization::registerType(&s_element, &loadFunction, &saveFunction);
}

} // namespace PSSG
