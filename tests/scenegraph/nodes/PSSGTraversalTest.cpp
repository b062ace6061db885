/*
 * Pins down the order, depth, contexts and return value of the depth-first and breadth-first walks
 * of PTraversal. RecordingTraversal logs each callback and can answer by node name, so a test
 * describes a whole walk as a list of strings and compares it in one step. SetUp builds a small
 * tree for every test; its node "a" is a ContextNode, which swaps the context for its children and
 * counts its visits. The element of ContextNode must be registered and the registry tables rebuilt
 * before the databases are set up, and the suite undoes this at its end.
 */
#include "scenegraph/nodes/PSSGTraversal.h"

#include "scenegraph/core/PSSGDatabase.h"
#include "scenegraph/core/PSSGElement.h"
#include "scenegraph/init/PSSGStartupRegistration.h"
#include "scenegraph/nodes/PSSGNode.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace
{
using namespace PSSG;

// Contexts are opaque: the tests pass addresses of these tags.
int g_rootContext;
int g_childContext;

// Turns a context into a letter for the logs by comparing addresses: R for the root tag, C for the
// child tag, 0 for null and ? for anything else. The pointer is never read through, as no context
// object stands behind it.
std::string contextName(const PTraversalContext* context)
{
    if (context == reinterpret_cast<const PTraversalContext*>(&g_rootContext))
        return "R";
    if (context == reinterpret_cast<const PTraversalContext*>(&g_childContext))
        return "C";
    return context == nullptr ? "0" : "?";
}

// A node that hands its children a context of its own.
class ContextNode : public PNode
{
public:
    ContextNode(PDatabase* database, const char* name) : PNode(database, name) {}
    const PElement* getElement() const override { return &s_element; }
    // Ignores the context it is given, so below this node the walk carries the child tag whatever
    // it carried above.
    PTraversalContext* getChildTraversalContext(PTraversalContext*) override
    {
        return reinterpret_cast<PTraversalContext*>(&g_childContext);
    }
    void traversalVisit(PTraversal*, PTraversalContext*) override { ++m_visits; }

    int32_t m_visits = 0;
    static PElement s_element;
};
// Names PNode's element as the parent type and s_create as the factory, which is how make can
// build a ContextNode the same way as a plain node.
PElement ContextNode::s_element("TRAVERSALTESTNODE", &PObject::s_create<ContextNode>, &PNode::s_element, nullptr, 0, 0);

// Logs "pre name depth" and "post name depth" and answers what the test
// asks for by node name.
class RecordingTraversal : public PTraversal
{
public:
    PTraversalContinueType preTraversalCallback(PNode* node, PTraversalContext* context) override
    {
        // Records the depth at the moment of the call, so the logs also show when the walk raises
        // and lowers it.
        m_log.push_back("pre " + std::string(node->getName()) + " " + std::to_string(getDepth()));
        m_contexts.push_back(contextName(context));
        // Nodes without an entry in m_answers get PE_TRAVERSAL_CONTINUE, so a test has to name
        // just the node that should behave differently.
        const auto answer = m_answers.find(node->getName());
        return answer != m_answers.end() ? answer->second : PE_TRAVERSAL_CONTINUE;
    }
    bool postTraversalCallback(PNode* node, PTraversalContext*) override
    {
        m_log.push_back("post " + std::string(node->getName()) + " " + std::to_string(getDepth()));
        // Returns false for the node named in m_stopAfter, which ends the walk after that node's
        // post callback has been logged.
        return m_stopAfter != node->getName();
    }

    int32_t depthFirst(PNode* node) { return traverseDepthFirstRecurse(node, rootContext()); }
    int32_t breadthFirst(PNode* node) { return traverseBreadthFirstRecurse(node, rootContext()); }
    static PTraversalContext* rootContext() { return reinterpret_cast<PTraversalContext*>(&g_rootContext); }

    std::vector<std::string> m_log;
    std::vector<std::string> m_contexts;
    std::map<std::string, PTraversalContinueType> m_answers;
    std::string m_stopAfter;
};

using Log = std::vector<std::string>;

class PSSGTraversalTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        // The built-in types come first, then ContextNode, then the tables that are built over the
        // registered types. Registering ContextNode after the tables would leave it out of them.
        ASSERT_EQ(PE_RESULT_NO_ERROR, PSSGStartupRegistration::registerAll());
        PElement::s_register(ContextNode::s_element);
        initialiseRegistry();
        ASSERT_EQ(PE_RESULT_NO_ERROR, PDatabase::initialise());
        ASSERT_EQ(PE_RESULT_NO_ERROR, PDatabase::initialiseSentinelPool());
        ASSERT_EQ(PE_RESULT_NO_ERROR, PObject::initialiseUserDataPool());
    }
    static void TearDownTestSuite()
    {
        // Takes the test's element out again and rebuilds the tables, so that later suites in the
        // same process do not meet a type known only here. The pools are then closed in the
        // reverse of the order they were opened.
        PElementRegistry::s_get().unregisterElement(ContextNode::s_element);
        initialiseRegistry();
        PObject::terminateUserDataPool();
        PDatabase::terminateSentinelPool();
        PDatabase::terminate();
    }
    // Rebuilds the tables derived from the set of registered types. It has to run after each
    // change to that set, hence the calls from both set-up and tear-down.
    static void initialiseRegistry()
    {
        ASSERT_EQ(PE_RESULT_NO_ERROR, PElement::initialisePrimes());
        ASSERT_EQ(PE_RESULT_NO_ERROR, PElement::initialiseListableTypes());
        ASSERT_EQ(PE_RESULT_NO_ERROR, PElement::initialiseAttributeIndexTable());
    }

    // top ( a ( a1 a2 ) b ) and its following sibling s, all under holder.
    void SetUp() override
    {
        m_database = new PDatabase("traversal.pssg", "traversal.pssg");
        ASSERT_TRUE(m_database->isValid());
        m_holder = make("holder");
        m_top = make("top");
        m_a = make<ContextNode>("a");
        m_sibling = make("s");
        ASSERT_EQ(PE_RESULT_NO_ERROR, m_holder->addChildLast(m_top));
        ASSERT_EQ(PE_RESULT_NO_ERROR, m_holder->addChildLast(m_sibling));
        ASSERT_EQ(PE_RESULT_NO_ERROR, m_top->addChildLast(m_a));
        ASSERT_EQ(PE_RESULT_NO_ERROR, m_top->addChildLast(make("b")));
        ASSERT_EQ(PE_RESULT_NO_ERROR, m_a->addChildLast(make("a1")));
        ASSERT_EQ(PE_RESULT_NO_ERROR, m_a->addChildLast(make("a2")));
    }
    // Deletes just the database. The nodes were handed to it by addObject and are not deleted one
    // by one.
    void TearDown() override { delete m_database; }

    template <typename T = PNode>
    T* make(const char* name)
    {
        // Creates through the type's element and not with new, then adds the object to the
        // database as a separate step.
        PObject* object = T::s_element.createObject(m_database, name);
        EXPECT_NE(nullptr, object);
        EXPECT_EQ(PE_RESULT_NO_ERROR, m_database->addObject(object));
        return static_cast<T*>(object);
    }

    PDatabase* m_database = nullptr;
    PNode* m_holder = nullptr;
    PNode* m_top = nullptr;
    ContextNode* m_a = nullptr;
    PNode* m_sibling = nullptr;
};

TEST_F(PSSGTraversalTest, DepthFirstWalksTheStartSubtreeOnly)
{
    RecordingTraversal walk;
    EXPECT_EQ(1, walk.depthFirst(m_top));
    // The following sibling "s" and the parent "holder" are missing from the log: the walk stays
    // below its start node, which has depth 0.
    EXPECT_EQ(walk.m_log, (Log{"pre top 0", "pre a 1", "pre a1 2", "post a1 2", "pre a2 2", "post a2 2", "post a 1",
                               "pre b 1", "post b 1", "post top 0"}));
    // a hands its own context to its children; everyone else passes theirs on.
    EXPECT_EQ(walk.m_contexts, (Log{"R", "R", "C", "C", "R"}));
    EXPECT_EQ(m_a->m_visits, 1);
    EXPECT_EQ(walk.getDepth(), 0);
}

TEST_F(PSSGTraversalTest, BreadthFirstRunsEachSiblingChainsPreCallbacksFirst)
{
    RecordingTraversal walk;
    EXPECT_EQ(1, walk.breadthFirst(m_top));
    // The walk takes in the start node's following siblings, so "s" appears at depth 0. A chain
    // gets all its pre callbacks, then its children are walked, and its post callbacks come after
    // theirs: a1 and a2 are finished before "a" and "b" are posted.
    EXPECT_EQ(walk.m_log, (Log{"pre top 0", "pre s 0", "pre a 1", "pre b 1", "pre a1 2", "pre a2 2", "post a1 2",
                               "post a2 2", "post a 1", "post b 1", "post top 0", "post s 0"}));
    EXPECT_EQ(walk.m_contexts, (Log{"R", "R", "R", "R", "C", "C"}));
    EXPECT_EQ(walk.getDepth(), 0);
}

TEST_F(PSSGTraversalTest, ContinueAnswersSteerBothWalks)
{
    // One walk with a single changed answer: "node" gets "answer" from the pre callback,
    // "stopAfter" names the node whose post callback returns false, and "result" is 1 for a walk
    // that ran to its end and 0 for one that was stopped.
    struct Case
    {
        const char* what;
        bool depthFirst;
        const char* node;
        PTraversal::PTraversalContinueType answer;
        const char* stopAfter;
        int32_t result;
        Log log;
    };
    // A stop also drops the post callbacks of the ancestors already entered: with a1 stopped,
    // neither "a" nor "top" is posted. Stop-after lets the node finish its subtree and its own
    // post first, so on "top" the log is complete and only the result of 0 tells of the stop.
    const Case cases[] = {
        {"skip children still posts",
         true,
         "a",
         PTraversal::PE_TRAVERSAL_SKIP_CHILDREN,
         "",
         1,
         {"pre top 0", "pre a 1", "post a 1", "pre b 1", "post b 1", "post top 0"}},
        {"stop posts nothing", true, "a1", PTraversal::PE_TRAVERSAL_STOP, "", 0, {"pre top 0", "pre a 1", "pre a1 2"}},
        {"stop after the start node",
         true,
         "top",
         PTraversal::PE_TRAVERSAL_STOP_AFTER_THIS_NODE,
         "",
         0,
         {"pre top 0", "pre a 1", "pre a1 2", "post a1 2", "pre a2 2", "post a2 2", "post a 1", "pre b 1", "post b 1",
          "post top 0"}},
        {"stop after a deeper node",
         true,
         "a1",
         PTraversal::PE_TRAVERSAL_STOP_AFTER_THIS_NODE,
         "",
         0,
         {"pre top 0", "pre a 1", "pre a1 2", "post a1 2"}},
        {"false post ends the walk",
         true,
         "",
         PTraversal::PE_TRAVERSAL_CONTINUE,
         "a1",
         0,
         {"pre top 0", "pre a 1", "pre a1 2", "post a1 2"}},
        {"breadth-first skip",
         false,
         "a",
         PTraversal::PE_TRAVERSAL_SKIP_CHILDREN,
         "",
         1,
         {"pre top 0", "pre s 0", "pre a 1", "pre b 1", "post a 1", "post b 1", "post top 0", "post s 0"}},
        {"breadth-first stop",
         false,
         "b",
         PTraversal::PE_TRAVERSAL_STOP,
         "",
         0,
         {"pre top 0", "pre s 0", "pre a 1", "pre b 1"}},
        {"breadth-first ignores stop-after",
         false,
         "s",
         PTraversal::PE_TRAVERSAL_STOP_AFTER_THIS_NODE,
         "",
         1,
         {"pre top 0", "pre s 0", "pre a 1", "pre b 1", "pre a1 2", "pre a2 2", "post a1 2", "post a2 2", "post a 1",
          "post b 1", "post top 0", "post s 0"}},
        {"breadth-first false post",
         false,
         "",
         PTraversal::PE_TRAVERSAL_CONTINUE,
         "a",
         0,
         {"pre top 0", "pre s 0", "pre a 1", "pre b 1", "pre a1 2", "pre a2 2", "post a1 2", "post a2 2", "post a 1"}},
    };
    for (const Case& test : cases)
    {
        SCOPED_TRACE(test.what);
        RecordingTraversal walk;
        // The cases that test the post callback give PE_TRAVERSAL_CONTINUE here, which is the
        // default, so the entry changes nothing for them.
        walk.m_answers[test.node] = test.answer;
        walk.m_stopAfter = test.stopAfter;
        EXPECT_EQ(test.result, test.depthFirst ? walk.depthFirst(m_top) : walk.breadthFirst(m_top));
        EXPECT_EQ(walk.m_log, test.log);
        // A walk cut short deep in the tree must still bring the depth back to 0.
        EXPECT_EQ(walk.getDepth(), 0);
    }
}

TEST_F(PSSGTraversalTest, IdentifiersAndLongSiblingChains)
{
    RecordingTraversal first;
    RecordingTraversal second;
    // Identifiers are handed out in order of construction, so two traversals made one after the
    // other differ by exactly 1.
    EXPECT_EQ(second.getTraversalID(), first.getTraversalID() + 1);
    // A null start node counts as a finished walk, not as a stopped one.
    EXPECT_EQ(1, first.depthFirst(nullptr));

    // More siblings than the walk keeps on the stack: order is unchanged.
    PNode* wide = make("wide");
    for (int32_t i = 0; i < 200; ++i)
        ASSERT_EQ(PE_RESULT_NO_ERROR, wide->addChildLast(make(("w" + std::to_string(i)).c_str())));
    EXPECT_EQ(1, second.breadthFirst(wide));
    // 201 nodes with two callbacks each give 402 entries: "wide" at 0, the pre callbacks of w0 to
    // w199 at 1 to 200, their posts at 201 to 400, and the post of "wide" at 401.
    ASSERT_EQ(second.m_log.size(), 402u);
    EXPECT_EQ(second.m_log[1], "pre w0 1");
    EXPECT_EQ(second.m_log[200], "pre w199 1");
    EXPECT_EQ(second.m_log[201], "post w0 1");
    EXPECT_EQ(second.m_log[401], "post wide 0");
}

} // namespace
