// PSSGAnimationTestSupport.h
// The fixture of the keyed-animation tests: the registry with the animation,
// channel, data-block and event-list records in place of the catalogue's
// class-less ones (and back afterwards), the key data types, the channel
// registry, the request pools and the link resolver, plus helpers that build
// channels and save or load databases in either form.
#pragma once

#include "scenegraph/animation/PSSGAnimation.h"
#include "scenegraph/animation/PSSGAnimationChannel.h"
#include "scenegraph/animation/PSSGAnimationKeyDataType.h"
#include "scenegraph/animation/PSSGAnimationSampling.h"
#include "scenegraph/core/PSSGDatabase.h"
#include "scenegraph/core/PSSGElement.h"
#include "scenegraph/core/PSSGElementCatalogue.h"
#include "scenegraph/core/PSSGLinkProxy.h"
#include "scenegraph/core/PSSGLinkResolver.h"
#include "scenegraph/init/PSSGStartupRegistration.h"
#include "scenegraph/io/PSSGDatabaseReadWrite.h"
#include "scenegraph/io/PSSGMemoryStream.h"
#include "scenegraph/io/PSSGXmlParser.h"

#include "tests/scenegraph/PSSGResolverTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

namespace AnimationTest
{
using namespace PSSG;

// Records that take the place of the catalogue's records of the same name,
// parents first.
inline const std::pair<const char*, PElement*> s_swapped[] = {
    {"ANIMATIONBASE", &PAnimationBase::s_element},
    {"CHANNELREF", &PAnimation::s_channelRefElement},
    {"CONSTANTCHANNEL", &PAnimation::s_constantChannelElement},
    {"KEYS", &PAnimation::s_keysElement},
    {"ANIMATIONCHANNELDATABLOCK", &PAnimationChannelDataBlock::s_element},
    {"ANIMATIONCHANNEL", &PAnimationChannel::s_element},
    {"ANIMATION", &PAnimation::s_element},
    {"ANIMATIONEVENT", &PAnimationEventList::s_eventElement},
    {"ANIMATIONEVENTLIST", &PAnimationEventList::s_element},
};

// Rebuilds the tables that depend on the set of registered records, so it must run again whenever
// records are swapped in or out. An ASSERT that fails in here leaves this function but does not
// stop the caller.
inline void initialiseTables()
{
    ASSERT_EQ(PE_RESULT_NO_ERROR, PElement::initialisePrimes());
    ASSERT_EQ(PE_RESULT_NO_ERROR, PElement::initialiseListableTypes());
    ASSERT_EQ(PE_RESULT_NO_ERROR, PElement::initialiseAttributeIndexTable());
}

// The work is split by lifetime. The record swap, pools and key types are set up once per suite,
// while the linking state and m_database are renewed for each test.
class AnimationFixture : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        // The registration has to come first, as the loop below replaces records it expects to
        // find in place.
        ASSERT_EQ(PE_RESULT_NO_ERROR, PSSGStartupRegistration::registerAll());
        for (const auto& [name, record] : s_swapped)
        {
            PElement* catalogue = PElementCatalogue::getElement(name);
            // The class's own record is already the one in the catalogue, so there is nothing to
            // swap. TearDownTestSuite makes the same check and leaves such a record registered.
            if (catalogue == record)
                continue;
            // The old record leaves before the new one enters, because both carry the same name.
            if (catalogue != nullptr)
                PElementRegistry::s_get().unregisterElement(*catalogue);
            PElement::s_register(*record);
        }
        // Catalogue types derived from a swapped-out record (compact
        // animations, derived animation types) derive from its replacement
        // meanwhile.
        s_reparented.clear();
        // Walks the registered types and looks for parent pointers that still lead to a record
        // just taken out. Without this step, such types would fail type checks against the
        // replacement.
        for (PElement* type = PElement::getFirstType(); type != nullptr; type = type->m_next)
        {
            for (const auto& [name, record] : s_swapped)
            {
                PElement* catalogue = PElementCatalogue::getElement(name);
                // A type is moved if its direct parent was swapped out; deeper descendants follow
                // through their own parents. The old parent is noted so that it can be put back.
                if (catalogue != nullptr && catalogue != record && type->m_parent == catalogue)
                {
                    s_reparented.push_back({type, catalogue});
                    type->m_parent = record;
                }
            }
        }
        // This follows the swap, so that the handlers are attached to records that are now
        // registered. The tables are rebuilt next for the same reason.
        ASSERT_TRUE(PAnimation::registerSerialization());
        initialiseTables();
        ASSERT_EQ(PE_RESULT_NO_ERROR, PDatabase::initialise());
        ASSERT_EQ(PE_RESULT_NO_ERROR, PDatabase::initialiseSentinelPool());
        ASSERT_EQ(PE_RESULT_NO_ERROR, PObject::initialiseUserDataPool());
        ASSERT_EQ(PE_RESULT_NO_ERROR, PAnimationChannel::initialiseRegistry());
        // "Rotation" stands for the whole built-in set. If it is already there, someone else
        // registered the types, and the teardown must leave them alone.
        s_ownKeyTypes = PAnimationKeyDataType::findByName("Rotation") == nullptr;
        if (s_ownKeyTypes)
        {
            ASSERT_EQ(PE_RESULT_NO_ERROR, PAnimationKeyDataType::registerBuiltInTypes());
        }
        PDatabaseReadWrite::setXmlParserFactory(&PXMLParser::s_create);
    }
    static void TearDownTestSuite()
    {
        if (s_ownKeyTypes)
            PAnimationKeyDataType::unregisterBuiltInTypes();
        // The handlers go while their records are still registered, in reverse of the set-up
        // order.
        PObjectSerialization::unregisterType(&PAnimation::s_element);
        PObjectSerialization::unregisterType(&PAnimationChannel::s_element);
        PObjectSerialization::unregisterType(&PAnimationChannelDataBlock::s_element);
        PObjectSerialization::unregisterType(&PAnimationEventList::s_element);
        // Parents are restored before the replacements are unregistered, so the moved types do not
        // point at records that have left the registry.
        for (const auto& [type, parent] : s_reparented)
            type->m_parent = parent;
        s_reparented.clear();
        // Children before parents, so no registered record names a parent
        // that has gone.
        for (size_t i = std::size(s_swapped); i-- > 0;)
        {
            const auto& [name, record] = s_swapped[i];
            PElement* catalogue = PElementCatalogue::getElement(name);
            if (catalogue == record)
                continue;
            // The replacement goes first and the catalogue's record returns under the same name. A
            // name without a catalogue record is simply left empty.
            PElementRegistry::s_get().unregisterElement(*record);
            if (catalogue != nullptr)
                PElement::s_register(*catalogue);
        }
        // The tables still describe the replacements at this point and are rebuilt for the
        // restored records.
        initialiseTables();
        PAnimationChannel::terminateRegistry();
        PObject::terminateUserDataPool();
        PDatabase::terminateSentinelPool();
        PDatabase::terminate();
    }
    void SetUp() override
    {
        // Linking is started before the database is made, and load depends on it to work through
        // its requests.
        PSSGResolverTest::startLinking();
        m_database = makeDatabase("animation.pssg");
    }
    void TearDown() override
    {
        PSSGResolverTest::stopLinking();
        // Hashed names are a static setting, so a test that turns them on would otherwise change
        // the tests that run after it.
        PAnimationBase::setHashedNames(false);
    }

    static PDatabase* makeDatabase(const char* name) { return PSSGResolverTest::makeDatabase(name); }
    template <typename T>
    T* make(const char* name, PDatabase* database = nullptr)
    {
        // Objects go into the test's own database unless another one is named.
        return PSSGResolverTest::makeObject<T>(database != nullptr ? database : m_database, name);
    }
    // A block of count keys of the named type filled from words (count x
    // width words; may be null for zero keys).
    PAnimationChannelDataBlock* makeBlock(const char* name, const char* type, uint32_t count, const uint32_t* words)
    {
        PAnimationChannelDataBlock* block = make<PAnimationChannelDataBlock>(name);
        const PAnimationKeyDataType* keyType = PAnimationKeyDataType::findByName(type);
        EXPECT_NE(nullptr, keyType) << type;
        // The allocation sets the key type, count and width that the copy below relies on, so it
        // must come before getKeys and getKeyWidth.
        EXPECT_EQ(PE_RESULT_NO_ERROR, block->allocateKeys(keyType, count));
        // The copy is skipped for zero keys, since memcpy must not be given a null pointer even
        // for zero bytes. Two Rotation keys of 4 words make 32 bytes.
        if (words != nullptr && count != 0)
            std::memcpy(block->getKeys(), words, sizeof(uint32_t) * count * block->getKeyWidth());
        return block;
    }
    PAnimationChannelDataBlock* makeTimes(const char* name, const std::vector<float>& times)
    {
        // An empty list is allowed: the data pointer may then be null, and makeBlock does not read
        // it when the count is 0.
        std::vector<uint32_t> words(times.size());
        if (!times.empty())
            std::memcpy(words.data(), times.data(), sizeof(float) * times.size());
        return makeBlock(name, "Time", uint32_t(times.size()), words.data());
    }
    PAnimationChannel* makeChannel(const char* name, PAnimationChannelDataBlock* times,
                                   PAnimationChannelDataBlock* values)
    {
        PAnimationChannel* channel = make<PAnimationChannel>(name);
        // The order of times and values matters to the caller, as both have the same type and a
        // mix-up would compile.
        EXPECT_EQ(PE_RESULT_NO_ERROR, channel->setTimeBlock(times));
        EXPECT_EQ(PE_RESULT_NO_ERROR, channel->setValueBlock(values));
        return channel;
    }
    // A channel of Translation keys (x = value, y = 2 x value, z = 3 x value).
    PAnimationChannel* makeTranslationChannel(const std::string& name, const std::vector<float>& times,
                                              const std::vector<float>& values)
    {
        // The values {1, 2} become 1, 2, 3, 2, 4, 6. The sizes of times and values are not
        // compared here, so a caller must pass lists of equal length.
        std::vector<float> words;
        for (float value : values)
            words.insert(words.end(), {value, 2 * value, 3 * value});
        std::vector<uint32_t> raw(words.size());
        std::memcpy(raw.data(), words.data(), sizeof(float) * words.size());
        // The blocks take the channel's name with "T" and "V" added. The count passed is the
        // number of keys, not of words.
        return makeChannel(name.c_str(), makeTimes((name + "T").c_str(), times),
                           makeBlock((name + "V").c_str(), "Translation", uint32_t(values.size()), raw.data()));
    }
    static std::vector<float> timesOf(const PAnimationChannel* channel)
    {
        const PAnimationChannelDataBlock* block = channel->getTimeBlock();
        // Returns a copy, so the result stays valid if the block is changed or trimmed later. The
        // channel must have a time block.
        return std::vector<float>(block->getKeysAsFloats(), block->getKeysAsFloats() + block->getKeyCount());
    }

    static PResult save(PDatabase* database, bool binary, std::vector<char>* bytes)
    {
        PMemoryStream stream(0, PSTREAM_OUTPUT);
        const PResult result = PDatabaseReadWrite::save(database, &stream, binary, nullptr, nullptr, -1);
        const char* data = static_cast<const char*>(stream.getBuffer());
        // Whatever reached the stream is copied out even if the save failed, so the result has to
        // be checked before the bytes are used.
        if (bytes != nullptr && data != nullptr)
            bytes->assign(data, data + stream.getSize());
        return result;
    }
    // Loads bytes as a database of that name through the resolver (links
    // resolved, objects fixed up); null when the load fails.
    static PDatabase* load(const char* name, std::vector<char> bytes)
    {
        // The bytes are passed by value, so the stream reads from a buffer that lives until the
        // loop below has finished.
        PMemoryStream stream(bytes.data(), bytes.size(), false, PSTREAM_INPUT);
        const uint32_t id = PDatabaseReadWrite::loadFromFile(name, nullptr, &stream);
        // Requests are processed until the resolver answers 1. The limit of 100000 rounds makes a
        // request that never finishes end in a failed test and not in a hang.
        for (int32_t i = 0; i < 100000 && PLinkResolver::processNextLinkRequest(false) != 1; ++i)
        {
        }
        // An id of 0 means that the load was not accepted. A load that fails later still has an
        // id, but the lookup then finds no database.
        return id != 0 ? PLinkResolver::findDatabase(id) : nullptr;
    }
    static std::vector<char> bytesOf(const std::string& text) { return std::vector<char>(text.begin(), text.end()); }

    PDatabase* m_database = nullptr;
    static inline bool s_ownKeyTypes = false;
    // Pairs of a moved type and its former parent, filled by SetUpTestSuite and emptied once the
    // teardown has restored them.
    static inline std::vector<std::pair<PElement*, PElement*>> s_reparented;
};

// The XML text of a database file holding the given object elements.
inline std::string xmlFile(const std::string& objects)
{
    // The objects are inserted unchecked, which lets tests pass broken elements inside a valid
    // frame.
    return "<?xml version=\"1.0\" encoding=\"ISO-8859-1\" standalone=\"yes\" ?>\n"
           "<PSSGFILE version=\"2.3.0.0\" >\n<PSSGDATABASE >\n" +
           objects + "</PSSGDATABASE>\n</PSSGFILE>\n";
}

} // namespace AnimationTest
