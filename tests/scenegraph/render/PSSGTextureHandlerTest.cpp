// The texture-handler registry: priority order, extension lookup, and
// loading a file by asking the handlers in turn, each on a fresh stream.
// Files are served from memory.
#include "scenegraph/render/PSSGTextureHandler.h"

#include "tests/scenegraph/PSSGSceneTestSupport.h"
#include "tests/scenegraph/render/PSSGMemoryFileTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace
{
using namespace SceneTest;
using MemoryFileTest::pathOf;
using MemoryFileTest::s_files;

// What the handlers saw: per call, the handler and the first bytes of the
// stream as it was handed over.
struct Call
{
    int m_handler;
    std::string m_head;
};
std::vector<Call> s_calls;

// Reads the first four bytes; accepts the data when they are the word it
// is made for by making a node.
template <int Id>
PObject* loadIf(PStream* stream, PDatabase* database)
{
    char head[4] = {};
    const uint64_t read = stream->read(head, sizeof(head));
    s_calls.push_back({Id, std::string(head, size_t(read))});
    static const char* const words[] = {"AAAA", "BBBB", "CCCC"};
    if (read != 4 || std::memcmp(head, words[Id], 4) != 0)
        return nullptr;
    PObject* object = database->createObject(&PNode::s_element, "madeByHandler", nullptr);
    if (object != nullptr && database->addObject(object) != PE_RESULT_NO_ERROR)
    {
        delete object;
        object = nullptr;
    }
    return object;
}

class PSSGTextureHandlerTest : public SceneFixture
{
protected:
    void SetUp() override
    {
        SceneFixture::SetUp();
        // The registry is process-wide: the handlers start-up listed are set
        // aside for the test and put back afterwards.
        while (PTextureHandler* handler = PTextureHandler::getFirst())
        {
            m_setAside.push_back(handler);
            handler->unregisterHandler();
        }
        MemoryFileTest::s_opener.registerType();
        s_files = {{"a.tex", "AAAA-data"}, {"b.tex", "BBBB-data"}};
        s_calls.clear();
    }
    void TearDown() override
    {
        for (PTextureHandler* handler : {&m_a, &m_b, &m_c, &m_late})
            handler->unregisterHandler();
        for (PTextureHandler* handler : m_setAside)
            handler->registerHandler();
        MemoryFileTest::s_opener.unregisterType();
        SceneFixture::TearDown();
    }

    static std::vector<const PTextureHandler*> listed()
    {
        std::vector<const PTextureHandler*> handlers;
        for (const PTextureHandler* handler = PTextureHandler::getFirst(); handler != nullptr;
             handler = handler->getNext())
            handlers.push_back(handler);
        return handlers;
    }

    PTextureHandler m_a{&loadIf<0>, "aaa", 128};
    PTextureHandler m_b{&loadIf<1>, "bbb", 10};
    PTextureHandler m_c{&loadIf<2>, "ccc", 128};
    PTextureHandler m_late{&loadIf<2>, "late", 300};
    std::vector<PTextureHandler*> m_setAside;
};

TEST_F(PSSGTextureHandlerTest, ListsByPriorityNewestFirstAmongEquals)
{
    EXPECT_EQ(255u, m_late.getPriority());
    for (PTextureHandler* handler : {&m_a, &m_b, &m_c, &m_late})
        handler->registerHandler();
    EXPECT_EQ((std::vector<const PTextureHandler*>{&m_b, &m_c, &m_a, &m_late}), listed());
    // Registering again changes nothing; unregistering unlinks.
    m_a.registerHandler();
    m_c.unregisterHandler();
    EXPECT_EQ((std::vector<const PTextureHandler*>{&m_b, &m_a, &m_late}), listed());
}

TEST_F(PSSGTextureHandlerTest, ExtensionsMatchWithoutCase)
{
    m_a.registerHandler();
    EXPECT_TRUE(PTextureHandler::isHandledExtension("AAA"));
    EXPECT_TRUE(PTextureHandler::isHandledExtension("aAa"));
    EXPECT_FALSE(PTextureHandler::isHandledExtension("bbb"));
    EXPECT_FALSE(PTextureHandler::isHandledExtension(nullptr));
}

TEST_F(PSSGTextureHandlerTest, EachHandlerReadsTheFileFromItsStart)
{
    m_a.registerHandler();
    m_b.registerHandler();
    m_database->addObject(m_database->createObject(&PNode::s_element, "a.tex", nullptr));

    PResult result = PE_RESULT_UNKNOWN_ERROR;
    PObject* object = PTextureHandler::loadTexture(pathOf("a.tex").c_str(), m_database.get(), &result);
    EXPECT_EQ(PE_RESULT_NO_ERROR, result);
    ASSERT_NE(nullptr, object);
    // b (priority 10) refused, then a read the same first bytes on a new
    // stream.
    ASSERT_EQ(2u, s_calls.size());
    EXPECT_EQ(1, s_calls[0].m_handler);
    EXPECT_EQ(0, s_calls[1].m_handler);
    EXPECT_EQ("AAAA", s_calls[0].m_head);
    EXPECT_EQ("AAAA", s_calls[1].m_head);
    // Named after the stream, unique in the database.
    EXPECT_EQ(object, m_database->link(object->getName()));
    EXPECT_NE(nullptr, std::strstr(object->getName(), "a.tex"));
    EXPECT_STRNE("a.tex", object->getName());
}

TEST_F(PSSGTextureHandlerTest, LoadFailuresGiveTheirCodes)
{
    struct Case
    {
        const char* m_name;
        std::string m_file;
        bool m_withHandlers;
        PResult m_result;
        size_t m_calls;
    };
    const Case cases[] = {
        {"no handler", pathOf("a.tex"), false, PE_RESULT_UNINITIALIZED_DATA, 0},
        {"missing file", pathOf("none.tex"), true, PE_RESULT_FILE_DOES_NOT_EXIST, 0},
        {"every handler refuses", pathOf("b.tex"), true, PE_RESULT_INSUFFICIENT_INFORMATION, 2},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.m_name);
        s_calls.clear();
        for (PTextureHandler* handler : {&m_a, &m_c})
        {
            if (c.m_withHandlers)
                handler->registerHandler();
            else
                handler->unregisterHandler();
        }
        PResult result = PE_RESULT_UNKNOWN_ERROR;
        EXPECT_EQ(nullptr, PTextureHandler::loadTexture(c.m_file.c_str(), m_database.get(), &result));
        EXPECT_EQ(c.m_result, result);
        EXPECT_EQ(c.m_calls, s_calls.size());
    }
    PResult result = PE_RESULT_UNKNOWN_ERROR;
    EXPECT_EQ(nullptr, PTextureHandler::loadTexture(nullptr, m_database.get(), &result));
    EXPECT_EQ(PE_RESULT_NULL_POINTER_ARGUMENT, result);
    // The result pointer is optional.
    EXPECT_EQ(nullptr, PTextureHandler::loadTexture(nullptr, m_database.get()));
}

} // namespace
