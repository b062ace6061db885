// PSSGAnimDataTestSupport.h
// The fixture of the skin node, time controller, segment set, compact
// animation and compile node tests: the registry with these classes' records
// in place of the catalogue's class-less ones (and back afterwards), the
// key data types, the request pools and the link resolver, and helpers that
// save a database in either form and load it back through the resolver.
#pragma once

#include "scenegraph/animation/PSSGAnimationKeyDataType.h"
#include "scenegraph/animation/PSSGCompactAnimation.h"
#include "scenegraph/animation/PSSGTimeController.h"
#include "scenegraph/core/PSSGDatabase.h"
#include "scenegraph/core/PSSGElement.h"
#include "scenegraph/core/PSSGElementCatalogue.h"
#include "scenegraph/core/PSSGLinkProxy.h"
#include "scenegraph/core/PSSGLinkResolver.h"
#include "scenegraph/init/PSSGStartupRegistration.h"
#include "scenegraph/io/PSSGDatabaseReadWrite.h"
#include "scenegraph/io/PSSGMemoryStream.h"
#include "scenegraph/io/PSSGXmlParser.h"
#include "scenegraph/nodes/PSSGSegmentSet.h"
#include "scenegraph/nodes/PSSGSkeleton.h"
#include "scenegraph/shading/PSSGCompileNode.h"
#include "scenegraph/shading/PSSGRenderNode.h"
#include "scenegraph/shading/PSSGSkinNode.h"

#include "tests/scenegraph/PSSGResolverTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace AnimDataTest
{
using namespace PSSG;

// A stand-in render data source: the segment tests need an object type
// derived from "RENDERDATASOURCE", which the fixture makes its parent.
class TestSegment : public PObject
{
public:
    TestSegment(PDatabase* database, const char* name) : PObject(database, name) {}
    const PElement* getElement() const override { return &s_element; }
    bool isTypeOf(const PElement* type) const override { return type != nullptr && s_element.isTypeOf(type); }
    static inline PElement s_element{
        "ANIMDATATESTSEGMENT", &PObject::s_create<TestSegment>, &PObject::s_element, nullptr, 0, 0};
};

// Records that take the place of the catalogue's records of the same name,
// parents first.
inline const std::pair<const char*, PElement*> s_swapped[] = {
    {"VISIBLERENDERNODE", &PVisibleRenderNode::s_element},
    {"RENDERNODE", &PRenderNode::s_element},
    {"SKELETON", &PSkeleton::s_element},
    {"JOINTNODE", &PJointNode::s_element},
    {"SKINNODE", &PSkinNode::s_element},
    {"SKINJOINT", &PSkinNode::s_jointElement},
    {"TIMECONTROLLER", &PTimeController::s_element},
    {"TIMEINTERVALCONTROLLER", &PTimeIntervalController::s_element},
    {"TIMESCALEOFFSETCONTROLLER", &PTimeScaleOffsetController::s_element},
    {"SEGMENTSET", &PSegmentSet::s_element},
    {"ANIMATIONCOMPACT", &PAnimationCompact::s_element},
    {"ANIMATIONCOMPACT_KEYS", &PAnimationCompact::s_keysElement},
    {"ANIMATIONCOMPACT_CHANNELDATA", &PAnimationCompact::s_channelDataElement},
    {"ANIMATIONCOMPACT_CONSTANTCHANNELDATA", &PAnimationCompact::s_constantChannelDataElement},
    {"COMPILENODE", &PCompileNode::s_element},
};

inline void initialiseTables()
{
    ASSERT_EQ(PE_RESULT_NO_ERROR, PElement::initialisePrimes());
    ASSERT_EQ(PE_RESULT_NO_ERROR, PElement::initialiseListableTypes());
    ASSERT_EQ(PE_RESULT_NO_ERROR, PElement::initialiseAttributeIndexTable());
}

class AnimDataFixture : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        ASSERT_EQ(PE_RESULT_NO_ERROR, PSSGStartupRegistration::registerAll());
        for (const auto& [name, record] : s_swapped)
        {
            PElement* catalogue = PElementCatalogue::getElement(name);
            if (catalogue == record)
                continue;
            if (catalogue != nullptr)
                PElementRegistry::s_get().unregisterElement(*catalogue);
            PElement::s_register(*record);
        }
        PElement::s_register(TestSegment::s_element);
        TestSegment::s_element.m_parent = PElementCatalogue::getElement("RENDERDATASOURCE");
        ASSERT_TRUE(PTimeController::registerSerialization());
        ASSERT_TRUE(PAnimationCompact::registerSerialization());
        ASSERT_TRUE(PSegmentSet::registerSerialization());
        ASSERT_TRUE(PSkeleton::registerSerialization());
        initialiseTables();
        ASSERT_EQ(PE_RESULT_NO_ERROR, PDatabase::initialise());
        ASSERT_EQ(PE_RESULT_NO_ERROR, PDatabase::initialiseSentinelPool());
        ASSERT_EQ(PE_RESULT_NO_ERROR, PObject::initialiseUserDataPool());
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
        PObjectSerialization::unregisterType(&PTimeController::s_element);
        PObjectSerialization::unregisterType(&PTimeIntervalController::s_element);
        PObjectSerialization::unregisterType(&PTimeScaleOffsetController::s_element);
        PObjectSerialization::unregisterType(&PAnimationCompact::s_element);
        PObjectSerialization::unregisterType(&PSegmentSet::s_element);
        PElementRegistry::s_get().unregisterElement(TestSegment::s_element);
        for (const auto& [name, record] : s_swapped)
        {
            PElement* catalogue = PElementCatalogue::getElement(name);
            if (catalogue == record)
                continue;
            PElementRegistry::s_get().unregisterElement(*record);
            if (catalogue != nullptr)
                PElement::s_register(*catalogue);
        }
        initialiseTables();
        PObject::terminateUserDataPool();
        PDatabase::terminateSentinelPool();
        PDatabase::terminate();
    }
    void SetUp() override
    {
        PSSGResolverTest::startLinking();
        PTimeController::resetGlobalTime();
        m_database = makeDatabase("animdata.pssg");
    }
    void TearDown() override
    {
        PSSGResolverTest::stopLinking();
        PAnimationCompact::setHashedNames(false);
    }

    static PDatabase* makeDatabase(const char* name) { return PSSGResolverTest::makeDatabase(name); }
    template <typename T>
    T* make(const char* name, PDatabase* database = nullptr)
    {
        return PSSGResolverTest::makeObject<T>(database != nullptr ? database : m_database, name);
    }
    static std::vector<char> save(PDatabase* database, bool binary)
    {
        PMemoryStream stream(0, PSTREAM_OUTPUT);
        EXPECT_EQ(PE_RESULT_NO_ERROR, PDatabaseReadWrite::save(database, &stream, binary, nullptr, nullptr, -1));
        const char* bytes = static_cast<const char*>(stream.getBuffer());
        return std::vector<char>(bytes, bytes + stream.getSize());
    }
    // Loads bytes as a database of that name through the resolver (links
    // resolved, objects fixed up); null when the load fails.
    static PDatabase* load(const char* name, std::vector<char> bytes)
    {
        PMemoryStream stream(bytes.data(), bytes.size(), false, PSTREAM_INPUT);
        const uint32_t id = PDatabaseReadWrite::loadFromFile(name, nullptr, &stream);
        // Links to objects further on in the file wait in the resolver's
        // queue: work them off here (the fix-ups run with the last one).
        for (int32_t i = 0; i < 100000 && PLinkResolver::processNextLinkRequest(false) != 1; ++i)
        {
        }
        return id != 0 ? PLinkResolver::findDatabase(id) : nullptr;
    }
    static std::vector<char> bytesOf(const std::string& text) { return std::vector<char>(text.begin(), text.end()); }

    PDatabase* m_database = nullptr;
    static inline bool s_ownKeyTypes = false;
};

// The XML text of a database file holding the given object elements.
inline std::string xmlFile(const std::string& objects)
{
    return "<?xml version=\"1.0\" encoding=\"ISO-8859-1\" standalone=\"yes\" ?>\n"
           "<PSSGFILE version=\"2.3.0.0\" >\n<PSSGDATABASE >\n" +
           objects + "</PSSGDATABASE>\n</PSSGFILE>\n";
}

} // namespace AnimDataTest
