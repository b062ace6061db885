/*
 * Tests scene-graph nodes against a live database: editing the child list, destruction, matrices,
 * saving and loading, and cloning. The suite setup registers the element types and creates the
 * pools once, adding a node type made for the tests that logs its hooks into one shared list. Each
 * test then starts with an emptied log and a fresh database, in which make() creates and adds the
 * nodes. File tests turn text into a memory stream, load it into a second database and look the
 * nodes up by id with link().
 */
#include "scenegraph/nodes/PSSGNode.h"

#include "scenegraph/core/PSSGDatabase.h"
#include "scenegraph/core/PSSGElement.h"
#include "scenegraph/core/PSSGLinkProxy.h"
#include "scenegraph/init/PSSGStartupRegistration.h"
#include "scenegraph/io/PSSGDatabaseReadWrite.h"
#include "scenegraph/io/PSSGMemoryStream.h"
#include "scenegraph/io/PSSGParser.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace
{
using namespace PSSG;

// The hooks a node receives, as "receiver:parent>child" or "-" for removals.
std::vector<std::string> g_hooks;

// A node that records its child-added and child-removed hooks, and may hold
// one link to another node (cloned through the link handler).
class HookNode : public PNode
{
public:
    HookNode(PDatabase* database, const char* name) : PNode(database, name) {}
    const PElement* getElement() const override { return &s_element; }
    // Asking the element instead of comparing pointers also lets PNode's element match, since
    // s_element names it as its parent. A null type answers false.
    bool isTypeOf(const PElement* type) const override { return type != nullptr && s_element.isTypeOf(type); }

    void childAdded(PNode* parent, PNode* child) override
    {
        g_hooks.push_back(std::string(getName()) + ":" + parent->getName() + ">" + child->getName());
    }
    void childRemoved(PNode* parent, PNode* child) override
    {
        g_hooks.push_back(std::string(getName()) + ":" + parent->getName() + "-" + child->getName());
    }
    // The base class copies its part first, and its failure is passed on before the link is
    // touched. The handler then gets the copy, the old target and a proxy for the slot to fill. It
    // decides what the slot ends up holding: the target's copy if the target was cloned too,
    // otherwise the target itself.
    PResult cloneData(PObject* clone, PLinkHandler* handler) override
    {
        PResult result = PNode::cloneData(clone, handler);
        if (result != PE_RESULT_NO_ERROR || m_link == nullptr)
            return result;
        // The cast holds because a clone is created with the same element as its source, which the
        // clone test checks.
        HookNode* copy = static_cast<HookNode*>(clone);
        PLinkProxy<PNode> proxy(&copy->m_link);
        return handler->link(copy, m_link, proxy);
    }
    // Notes where the node's own load left the parser, as a derived class
    // that reads elements after the node children would.
    PResult load(PParser& parser) override
    {
        const PResult result = PNode::load(parser);
        const PElement* current = parser.getCurrentElement();
        // Both the element and its name may be null, and a std::string must not be built from a
        // null pointer, so either case is stored as an empty text.
        m_stoppedAt = current != nullptr && current->getName() != nullptr ? current->getName() : "";
        return result;
    }
    // Only forgets the link and leaves its target alive, then lets the base class drop its own
    // user data.
    void removeAllUserData() override
    {
        m_link = nullptr;
        PNode::removeAllUserData();
    }

    // Not owned. Null means no link, and cloneData then has nothing to hand to the handler.
    PNode* m_link = nullptr;
    // Written at the end of load(), also when that load failed.
    std::string m_stoppedAt;
    static PElement s_element;
};
// The first argument is the tag that files use for this type. PNode's element as the parent is
// what makes a HookNode count as a node. The pool size is set later, in the suite setup.
PElement HookNode::s_element("NODETESTHOOKNODE", &PObject::s_create<HookNode>, &PNode::s_element, nullptr, 0, 0);

const char c_header[] = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\" standalone=\"yes\" ?>\n";

std::string textOf(PMemoryStream& stream)
{
    // The size is passed explicitly, so the text does not depend on a terminating zero in the
    // buffer.
    return std::string(static_cast<const char*>(stream.getBuffer()), size_t(stream.getSize()));
}

// Besides collecting the names in list order, this checks every child's parent pointer, so each
// order check in the tests also covers the back links. A wrong parent is reported without stopping
// the walk.
std::vector<std::string> childNames(const PNode* node)
{
    std::vector<std::string> names;
    for (const PNode* child = node->getFirstChild(); child != nullptr; child = child->getNextSibling())
    {
        EXPECT_EQ(child->getParent(), node);
        names.push_back(child->getName());
    }
    return names;
}

// Vectors are rows here, so the offset sits in the last row, with w at 1.
PMatrix4 translation(float x, float y, float z)
{
    PMatrix4 matrix = PMatrix4::identity();
    matrix.m_rows[3] = PVector4{x, y, z, 1};
    return matrix;
}

// Compares with a tolerance because composed and inverted matrices carry rounding errors. The
// trace adds the row number to a failure message.
void expectMatrixNear(const PMatrix4& actual, const PMatrix4& expected)
{
    for (int32_t row = 0; row < 4; ++row)
    {
        SCOPED_TRACE(row);
        EXPECT_NEAR(actual.m_rows[row].x, expected.m_rows[row].x, 1e-4f);
        EXPECT_NEAR(actual.m_rows[row].y, expected.m_rows[row].y, 1e-4f);
        EXPECT_NEAR(actual.m_rows[row].z, expected.m_rows[row].z, 1e-4f);
        EXPECT_NEAR(actual.m_rows[row].w, expected.m_rows[row].w, 1e-4f);
    }
}

class PSSGNodeTest : public ::testing::Test
{
protected:
    // The order matters: HookNode's element has to be registered and given its object size before
    // initialiseRegistry() builds the tables from the registered elements. The pools that
    // databases, user data and clone links draw on come after that, before the first test creates
    // a database.
    static void SetUpTestSuite()
    {
        ASSERT_EQ(PE_RESULT_NO_ERROR, PSSGStartupRegistration::registerAll());
        PElement::s_register(HookNode::s_element);
        // HookNode adds members to PNode, so its pool entries need its own size, not the base
        // class's.
        HookNode::s_element.setPoolParameters(int32_t(sizeof(HookNode)), 8);
        initialiseRegistry();
        ASSERT_EQ(PE_RESULT_NO_ERROR, PDatabase::initialise());
        ASSERT_EQ(PE_RESULT_NO_ERROR, PDatabase::initialiseSentinelPool());
        ASSERT_EQ(PE_RESULT_NO_ERROR, PObject::initialiseUserDataPool());
        ASSERT_EQ(PE_RESULT_NO_ERROR, PCloneLinkRequestBase::initialize(16));
    }
    // Undoes the setup from the end. The tables are built again after HookNode is unregistered, so
    // that they match the elements still registered.
    static void TearDownTestSuite()
    {
        PCloneLinkRequestBase::terminate();
        PElementRegistry::s_get().unregisterElement(HookNode::s_element);
        initialiseRegistry();
        PObject::terminateUserDataPool();
        PDatabase::terminateSentinelPool();
        PDatabase::terminate();
    }
    static void initialiseRegistry()
    {
        ASSERT_EQ(PE_RESULT_NO_ERROR, PElement::initialisePrimes());
        ASSERT_EQ(PE_RESULT_NO_ERROR, PElement::initialiseListableTypes());
        ASSERT_EQ(PE_RESULT_NO_ERROR, PElement::initialiseAttributeIndexTable());
    }

    void SetUp() override
    {
        // The log is a global that outlives a test, so entries from the one before would otherwise
        // show up here.
        g_hooks.clear();
        m_database = new PDatabase("nodes.pssg", "nodes.pssg");
        ASSERT_TRUE(m_database->isValid());
    }
    void TearDown() override { delete m_database; }

    // Creates the object through T's element, which makes the downcast at the end valid, and adds
    // it to the database. A null database means the fixture's own.
    template <typename T = PNode>
    T* make(const char* name, PDatabase* database = nullptr)
    {
        database = database != nullptr ? database : m_database;
        PObject* object = T::s_element.createObject(database, name);
        EXPECT_NE(nullptr, object);
        EXPECT_EQ(PE_RESULT_NO_ERROR, database->addObject(object));
        return static_cast<T*>(object);
    }

    std::string save()
    {
        PMemoryStream stream(0, PSTREAM_OUTPUT);
        EXPECT_EQ(PE_RESULT_NO_ERROR, PDatabaseReadWrite::save(m_database, &stream, false, nullptr, nullptr, -1));
        return textOf(stream);
    }
    // The stream reads from a writable copy of the text. Both are locals that live until the load
    // has returned, and the caller checks the result.
    PResult load(const std::string& text, PDatabase& database)
    {
        std::vector<char> bytes(text.begin(), text.end());
        PMemoryStream stream(bytes.data(), bytes.size(), false, PSTREAM_INPUT);
        return PDatabaseReadWrite::load(&database, &stream, nullptr, true);
    }
    // A file holding one node element with the given attributes and content.
    static std::string nodeFile(const std::string& attributes, const std::string& content)
    {
        // The attributes go straight between the id and the closing bracket, so a non-empty text
        // brings its own trailing space. The outer node always has the id "n", which the tests
        // look up.
        return std::string(c_header) + "<PSSGFILE version=\"2.3.0.0\" >\n<PSSGDATABASE >\n<NODE id=\"n\" " +
               attributes + ">\n" + content + "</NODE>\n</PSSGDATABASE>\n</PSSGFILE>\n";
    }
    // Identity with the offset (4, 5, 6) in the last row, so a loaded node must show z = 6 there.
    static std::string transform() { return "<TRANSFORM >\n1 0 0 0 0 1 0 0 0 0 1 0 4 5 6 1\n</TRANSFORM>\n"; }
    // The minimum corner comes first, then the maximum, three numbers each.
    static std::string boundingBox() { return "<BOUNDINGBOX >\n-1 -2 -3 1 2 3\n</BOUNDINGBOX>\n"; }

    PDatabase* m_database = nullptr;
};

TEST_F(PSSGNodeTest, ChildOrderAndNotifications)
{
    HookNode* root = make<HookNode>("root");
    HookNode* parent = make<HookNode>("parent");
    HookNode* other = make<HookNode>("other");
    PNode* a = make("a");
    PNode* b = make("b");
    PNode* c = make("c");
    ASSERT_EQ(PE_RESULT_NO_ERROR, root->addChild(parent));
    // Adding parent to root was itself logged by root, so the log is emptied before the calls
    // under test.
    g_hooks.clear();

    // addChild puts each new child in front; the hooks go up to the root.
    EXPECT_EQ(PE_RESULT_NO_ERROR, parent->addChild(a));
    EXPECT_EQ(PE_RESULT_NO_ERROR, parent->addChild(b));
    EXPECT_EQ(childNames(parent), (std::vector<std::string>{"b", "a"}));
    // Only HookNode objects write to the log, so the plain nodes a and b appear as children but
    // never as receivers.
    EXPECT_EQ(g_hooks,
              (std::vector<std::string>{"parent:parent>a", "root:parent>a", "parent:parent>b", "root:parent>b"}));

    // addChildLast appends; insertChildAfter goes right after the existing one.
    EXPECT_EQ(PE_RESULT_NO_ERROR, parent->addChildLast(c));
    EXPECT_EQ(childNames(parent), (std::vector<std::string>{"b", "a", "c"}));
    PNode* d = make("d");
    EXPECT_EQ(PE_RESULT_NO_ERROR, parent->insertChildAfter(b, d));
    EXPECT_EQ(childNames(parent), (std::vector<std::string>{"b", "d", "a", "c"}));

    // Adding a child that has a parent moves it; both chains hear of it.
    g_hooks.clear();
    EXPECT_EQ(PE_RESULT_NO_ERROR, other->addChild(a));
    EXPECT_EQ(childNames(parent), (std::vector<std::string>{"b", "d", "c"}));
    EXPECT_EQ(childNames(other), (std::vector<std::string>{"a"}));
    // The removal is reported to the whole old chain before the new parent hears of the addition.
    // The node other has no parent, so its chain ends with itself.
    EXPECT_EQ(g_hooks, (std::vector<std::string>{"parent:parent-a", "root:parent-a", "other:other>a"}));

    // Removing a node that is not a child fails without a hook.
    g_hooks.clear();
    // By now a belongs to other, so parent has to refuse it although it was once its child.
    EXPECT_FALSE(parent->removeChild(a));
    EXPECT_FALSE(parent->removeChild(nullptr));
    EXPECT_TRUE(g_hooks.empty());
    EXPECT_TRUE(other->removeChild(a));
    // Removal clears both the parent and the sibling pointer, so the node keeps no tie to its old
    // list.
    EXPECT_EQ(a->getParent(), nullptr);
    EXPECT_EQ(a->getNextSibling(), nullptr);

    // Moves within the list.
    EXPECT_EQ(PE_RESULT_NO_ERROR, c->moveToFirstChild());
    EXPECT_EQ(childNames(parent), (std::vector<std::string>{"c", "b", "d"}));
    EXPECT_EQ(PE_RESULT_NO_ERROR, c->moveToLastChild());
    EXPECT_EQ(childNames(parent), (std::vector<std::string>{"b", "d", "c"}));
    // Moving a node that is already last succeeds and changes nothing, and so does moving one
    // without a parent.
    EXPECT_EQ(PE_RESULT_NO_ERROR, c->moveToLastChild());
    EXPECT_EQ(PE_RESULT_NO_ERROR, a->moveToFirstChild()); // no parent
    EXPECT_EQ(parent->getLastChild(), c);
}

// Each refused edit must leave the tree as it was, which the child list shows after the whole
// series.
TEST_F(PSSGNodeTest, TreeEditsRefuseWhatWouldBreakTheTree)
{
    PDatabase otherDatabase("other.pssg", "other.pssg");
    ASSERT_TRUE(otherDatabase.isValid());
    PNode* parent = make("parent");
    PNode* child = make("child");
    PNode* grandchild = make("grandchild");
    PNode* stranger = make("stranger", &otherDatabase);
    ASSERT_EQ(PE_RESULT_NO_ERROR, parent->addChild(child));
    ASSERT_EQ(PE_RESULT_NO_ERROR, child->addChild(grandchild));

    // The stranger lives in another database, and a tree may not span two of them.
    EXPECT_EQ(PE_RESULT_INVALID_ARGUMENT, parent->addChild(stranger));
    EXPECT_EQ(PE_RESULT_INVALID_ARGUMENT, parent->insertChildAfter(child, stranger));
    // The insertion point has to be a direct child. The grandchild is below parent but not in its
    // own list.
    EXPECT_EQ(PE_RESULT_INVALID_ARGUMENT, parent->insertChildAfter(grandchild, make("loose")));
    // A node cannot become its own ancestor.
    EXPECT_EQ(PE_RESULT_INVALID_ARGUMENT, grandchild->addChild(parent));
    EXPECT_EQ(PE_RESULT_INVALID_ARGUMENT, parent->addChild(parent));
    EXPECT_EQ(PE_RESULT_NULL_POINTER_ARGUMENT, parent->addChild(nullptr));
    EXPECT_EQ(childNames(parent), (std::vector<std::string>{"child"}));

    // A parent whose list lacks the node (a broken tree) answers 17.
    PNode* orphan = make("orphan");
    // setParent() writes only the back pointer and does not touch the parent's child list, which
    // is how the test gets a node whose parent does not list it.
    orphan->setParent(parent);
    EXPECT_EQ(PE_RESULT_INSUFFICIENT_DATA, orphan->moveToFirstChild());
    orphan->setParent(nullptr);
    PNode* last = make("last");
    ASSERT_EQ(PE_RESULT_NO_ERROR, parent->addChildLast(last));
    orphan->setParent(parent);
    EXPECT_EQ(PE_RESULT_NO_ERROR, orphan->moveToLastChild()); // no next sibling: nothing to do
    orphan->setParent(nullptr);
    // The stranger belongs to a database that is a local of this test, so it is deleted before
    // that database goes out of scope.
    delete stranger;
}

TEST_F(PSSGNodeTest, DestructionTakesTheSubtreeAndLeavesTheParent)
{
    HookNode* keeper = make<HookNode>("keeper");
    PNode* top = make("top");
    HookNode* middle = make<HookNode>("middle");
    PNode* leaf = make("leaf");
    PNode* sibling = make("sibling");
    ASSERT_EQ(PE_RESULT_NO_ERROR, keeper->addChild(top));
    ASSERT_EQ(PE_RESULT_NO_ERROR, top->addChild(middle));
    ASSERT_EQ(PE_RESULT_NO_ERROR, top->addChildLast(sibling));
    ASSERT_EQ(PE_RESULT_NO_ERROR, middle->addChild(leaf));
    // Two ties that destruction has to cope with: a link between two nodes of the dying subtree,
    // and user data leading from it to keeper, which survives.
    middle->m_link = sibling;
    ASSERT_EQ(PE_RESULT_NO_ERROR, sibling->addUserData(keeper));
    const uint32_t before = m_database->getObjectCount(&PNode::s_element);

    delete top;
    // The four are top, middle, leaf and sibling. As middle is a HookNode, this also shows that
    // the count for PNode includes derived types.
    EXPECT_EQ(m_database->getObjectCount(&PNode::s_element), before - 4);
    EXPECT_EQ(keeper->getFirstChild(), nullptr);
    EXPECT_EQ(m_database->link("leaf"), nullptr);

    // A long chain goes without deep recursion.
    PNode* chainRoot = make("chain0");
    PNode* tail = chainRoot;
    // Each pass hangs a node under the previous one, so chain2999 ends up 2999 levels below
    // chain0. Finding that deepest node gone shows that the deletion reached the end.
    for (int32_t i = 1; i < 3000; ++i)
    {
        PNode* next = make(("chain" + std::to_string(i)).c_str());
        ASSERT_EQ(PE_RESULT_NO_ERROR, tail->addChild(next));
        tail = next;
    }
    delete chainRoot;
    EXPECT_EQ(m_database->link("chain2999"), nullptr);
}

TEST_F(PSSGNodeTest, MatricesComposeAsRowVectors)
{
    PNode* parent = make("parent");
    PNode* child = make("child");
    ASSERT_EQ(PE_RESULT_NO_ERROR, parent->addChild(child));

    // Parent: rotation of 90 degrees about z, then a move by (10, 0, 0).
    PMatrix4 rotation = PMatrix4::identity();
    rotation.m_rows[0] = PVector4{0, 1, 0, 0};
    rotation.m_rows[1] = PVector4{-1, 0, 0, 0};
    rotation.m_rows[3] = PVector4{10, 0, 0, 1};
    parent->setLocalMatrix(rotation);
    child->setLocalMatrix(translation(1, 0, 0));
    // Called on the child alone, yet the parent's global matrix is checked below as well: the
    // update has to bring the ancestors up to date first.
    child->updateGlobalMatrix();
    // The child's local x offset is turned onto the parent's y axis.
    PMatrix4 expected = rotation;
    // As a row vector, the child's offset (1, 0, 0, 1) times the parent's matrix is its first row
    // plus its last: (0, 1, 0, 0) + (10, 0, 0, 1) = (10, 1, 0, 1). The other rows stay the
    // parent's because the child does not turn.
    expected.m_rows[3] = PVector4{10, 1, 0, 1};
    expectMatrixNear(child->getGlobalMatrix(), expected);
    expectMatrixNear(parent->getGlobalMatrix(), rotation);

    // The affine inverse undoes the global matrix.
    PMatrix4 scaled = expected;
    // The factor 2 on z makes this more than a rotation and a move, so an inverse that merely
    // transposed the upper part would fail.
    scaled.m_rows[2] = PVector4{0, 0, 2, 0};
    expectMatrixNear(PMatrix4::compose(PMatrix4::affineInverse(scaled), scaled), PMatrix4::identity());

    // Editor accessors: setting one matrix leaves the other alone; moving
    // the local position refreshes the global matrix from the parent's.
    parent->setLocalMatrix(PMatrix4::identity());
    parent->setGlobalMatrix(translation(10, 0, 0));
    child->setLocalMatrix(PMatrix4::identity());
    // The result is 10 + 1 = 11 on x because the parent's stored global matrix is used.
    // Recomputing that from the parent's local matrix, now identity, would give 1.
    child->setLocalPositionEditor({1, 2, 3});
    const CommonCore::Interop::Vector3 global = child->getGlobalPositionEditor();
    EXPECT_FLOAT_EQ(global.x, 11);
    EXPECT_FLOAT_EQ(global.y, 2);
    EXPECT_FLOAT_EQ(global.z, 3);
    EXPECT_FLOAT_EQ(child->getLocalMatrix().m_rows[3].w, 1);

    CommonCore::Interop::Matrix4 editor = child->getLocalMatrixEditor();
    // Row 3 of the editor matrix holds the position, as in PMatrix4, so this changes the local x
    // only.
    editor.m[3][0] = 7;
    child->setLocalMatrixEditor(editor);
    EXPECT_FLOAT_EQ(child->getLocalPositionEditor().x, 7);
    // Still 11, not 17: setting the local matrix through the editor does not refresh the global
    // one.
    EXPECT_FLOAT_EQ(child->getGlobalPositionEditor().x, 11);
    const CommonCore::Interop::Matrix4 inverse = child->getInverseGlobalMatrixEditor();
    // The global matrix is a plain move by (11, 2, 3), so its inverse moves x by -11.
    EXPECT_FLOAT_EQ(inverse.m[3][0], -11);
    EXPECT_FLOAT_EQ(inverse.m[3][3], 1);
}

TEST_F(PSSGNodeTest, TextsFlagsAndRuntimeReset)
{
    PNode* node = make("node");
    EXPECT_TRUE(node->isEnabled());
    EXPECT_FALSE(node->isSocketed());
    EXPECT_EQ(node->getNodeMask(), 0u);
    EXPECT_EQ(PE_RESULT_NO_ERROR, node->setNickname("Bip01"));
    EXPECT_STREQ(node->getNickname(), "Bip01");
    EXPECT_EQ(PE_RESULT_NO_ERROR, node->setNickname(nullptr));
    // Null clears the text, and the getter then answers null, not an empty string. The user
    // properties follow the same rule.
    EXPECT_EQ(node->getNickname(), nullptr);
    node->setUserProperties("a=1");
    EXPECT_STREQ(node->getUserProperties(), "a=1");
    node->setUserProperties(nullptr);
    EXPECT_EQ(node->getUserProperties(), nullptr);

    // The extra bits stand for runtime state: the reset drops them and keeps the one that controls
    // cloning.
    node->setNodeMask(PNode::c_nodeMaskDoNotCloneChildren | 0x13);
    node->resetRuntimeState();
    EXPECT_EQ(node->getNodeMask(), PNode::c_nodeMaskDoNotCloneChildren);

    // The reflected fields reach the members they name.
    uint32_t count = 0;
    // The checks below pick entries by index, so they depend on the table's order as well as its
    // length. A new or moved field means changing these numbers.
    const PNode::ReflectedField* fields = PNode::getReflectedFields(count);
    ASSERT_EQ(count, 9u);
    node->setLocalMatrix(translation(5, 6, 7));
    // The offsets are counted from the start of the PNode, so the base address is taken from a
    // PNode pointer.
    const char* base = reinterpret_cast<const char*>(node);
    EXPECT_STREQ(fields[2].m_name, "nodeMask");
    EXPECT_EQ(*reinterpret_cast<const uint32_t*>(base + fields[2].m_offset), node->getNodeMask());
    EXPECT_STREQ(fields[5].m_name, "matrix");
    EXPECT_TRUE(fields[5].m_isReflected);
    EXPECT_FLOAT_EQ(reinterpret_cast<const PMatrix4*>(base + fields[5].m_offset)->m_rows[3].y, 6);
    EXPECT_FALSE(fields[6].m_isReflected); // globalMatrix
}

TEST_F(PSSGNodeTest, SavedNodesLoadWithChildrenReversed)
{
    PNode* root = make("root");
    root->setLocalMatrix(translation(1, 2, 3));
    // The w value 9 is there to get lost: after loading, w must read 0, as only x, y and z are
    // stored.
    root->setBounds(PVector4{-1, -2, -3, 9}, PVector4{4, 5, 6, 9});
    root->setNodeMask(0x4000003);
    ASSERT_EQ(PE_RESULT_NO_ERROR, root->setNickname("hips"));
    root->setUserProperties("weight=2");
    root->setEnabled(false);
    // Each addChild() puts its node in front, so adding c, b, a gives the list a, b, c. One save
    // and load then turns the siblings round.
    for (const char* name : {"c", "b", "a"})
        ASSERT_EQ(PE_RESULT_NO_ERROR, root->addChild(make(name)));
    ASSERT_EQ(childNames(root), (std::vector<std::string>{"a", "b", "c"}));
    const std::string text = save();
    EXPECT_NE(text.find("<TRANSFORM"), std::string::npos) << text;

    PDatabase copy("copy.pssg", "copy.pssg");
    ASSERT_EQ(PE_RESULT_NO_ERROR, load(text, copy));
    PNode* loaded = static_cast<PNode*>(copy.link("root"));
    ASSERT_NE(loaded, nullptr);
    ASSERT_TRUE(loaded->isTypeOf(&PNode::s_element));
    EXPECT_EQ(childNames(loaded), (std::vector<std::string>{"c", "b", "a"}));
    expectMatrixNear(loaded->getLocalMatrix(), translation(1, 2, 3));
    expectMatrixNear(loaded->getGlobalMatrix(), PMatrix4::identity()); // never stored
    EXPECT_FLOAT_EQ(loaded->getBoundsMin().y, -2);
    EXPECT_FLOAT_EQ(loaded->getBoundsMin().w, 0);
    EXPECT_FLOAT_EQ(loaded->getBoundsMax().z, 6);
    // The two low bits set above are dropped on the way, and only the cloning bit comes back.
    EXPECT_EQ(loaded->getNodeMask(), PNode::c_nodeMaskDoNotCloneChildren);
    EXPECT_STREQ(loaded->getNickname(), "hips");
    EXPECT_STREQ(loaded->getUserProperties(), "weight=2");
    EXPECT_FALSE(loaded->isEnabled());
    // The disabled state belongs to root alone; its child was never disabled and must load as
    // enabled.
    EXPECT_TRUE(static_cast<PNode*>(copy.link("a"))->isEnabled());
}

TEST_F(PSSGNodeTest, HandWrittenNodeFiles)
{
    struct Case
    {
        const char* what;
        std::string text;
        PResult result;
    };
    // A node needs its transform and then its bounding box, in that order; each of the three
    // failing cases breaks this in one way. The mask 67108867 is 0x4000003, the value used in the
    // save test.
    const Case cases[] = {
        {"mask cut to one bit, enabled by default", nodeFile("nodeMask=\"67108867\" ", transform() + boundingBox()),
         PE_RESULT_NO_ERROR},
        {"bounds before transform", nodeFile("", boundingBox() + transform()), PE_RESULT_CORRUPT_DATA_SOURCE},
        {"no transform", nodeFile("", boundingBox()), PE_RESULT_CORRUPT_DATA_SOURCE},
        {"no bounds", nodeFile("", transform()), PE_RESULT_CORRUPT_DATA_SOURCE},
        {"foreign element among the children",
         nodeFile("", transform() + boundingBox() + "<NODE id=\"k1\" >\n" + transform() + boundingBox() +
                          "</NODE>\n<KEYS >\n</KEYS>\n<NODE id=\"k2\" >\n" + transform() + boundingBox() + "</NODE>\n"),
         PE_RESULT_NO_ERROR},
    };
    for (const Case& test : cases)
    {
        SCOPED_TRACE(test.what);
        PDatabase database("hand.pssg", "hand.pssg");
        // A load with the wrong result ends the whole test, so the cases after it do not run.
        ASSERT_EQ(test.result, load(test.text, database));
        if (test.result != PE_RESULT_NO_ERROR)
            continue;
        PNode* node = static_cast<PNode*>(database.link("n"));
        ASSERT_NE(node, nullptr);
        EXPECT_EQ(node->getNodeMask() & ~PNode::c_nodeMaskDoNotCloneChildren, 0u);
        EXPECT_TRUE(node->isEnabled());
        EXPECT_FLOAT_EQ(node->getLocalMatrix().m_rows[3].z, 6);
        EXPECT_FLOAT_EQ(node->getBoundsMax().x, 1);
        // Children after a foreign element are passed over with it.
        if (database.link("k1") != nullptr)
        {
            // Only the last case contains k1. The node k2 follows the KEYS element there, so it
            // must not appear among the children.
            EXPECT_EQ(childNames(node), (std::vector<std::string>{"k1"}));
        }
    }
}

TEST_F(PSSGNodeTest, DerivedNodesReadTheirElementsAfterTheChildren)
{
    // The hook node holds a child and then a KEYS element, which is no node. A further node
    // follows outside it, to show where reading resumes.
    const std::string file = std::string(c_header) +
                             "<PSSGFILE version=\"2.3.0.0\" >\n<PSSGDATABASE >\n<NODETESTHOOKNODE id=\"h\" >\n" +
                             transform() + boundingBox() + "<NODE id=\"k1\" >\n" + transform() + boundingBox() +
                             "</NODE>\n<KEYS >\n</KEYS>\n</NODETESTHOOKNODE>\n<NODE id=\"after\" >\n" + transform() +
                             boundingBox() + "</NODE>\n</PSSGDATABASE>\n</PSSGFILE>\n";
    PDatabase database("derived.pssg", "derived.pssg");
    ASSERT_EQ(PE_RESULT_NO_ERROR, load(file, database));
    HookNode* node = static_cast<HookNode*>(database.link("h"));
    ASSERT_NE(node, nullptr);
    // PNode::load() has to return with the parser still on KEYS, so that a derived class can go on
    // reading from there.
    EXPECT_EQ(node->m_stoppedAt, "KEYS");
    EXPECT_EQ(childNames(node), (std::vector<std::string>{"k1"}));
    // What the derived class left is passed over; the file reads on.
    EXPECT_NE(database.link("after"), nullptr);
}

TEST_F(PSSGNodeTest, DeepNestingIsRefusedWithoutCrashing)
{
    // Already 50 levels past the limit, before counting the elements that nodeFile() wraps around
    // them.
    const int32_t depth = PDatabaseReadWrite::c_maxElementDepth + 50;
    std::string content;
    // Every level gets a valid transform and bounding box, so the depth is the only reason left
    // for the load to fail.
    for (int32_t i = 0; i < depth; ++i)
        content += "<NODE id=\"d" + std::to_string(i) + "\" >\n" + transform() + boundingBox();
    for (int32_t i = 0; i < depth; ++i)
        content += "</NODE>\n";
    PDatabase database("deep.pssg", "deep.pssg");
    EXPECT_NE(PE_RESULT_NO_ERROR, load(nodeFile("", transform() + boundingBox() + content), database));
}

TEST_F(PSSGNodeTest, CloneCopiesTheSubtreeAndRedirectsInnerLinks)
{
    HookNode* root = make<HookNode>("root");
    HookNode* first = make<HookNode>("first");
    HookNode* second = make<HookNode>("second");
    PNode* outside = make("outside");
    ASSERT_EQ(PE_RESULT_NO_ERROR, root->addChildLast(first));
    ASSERT_EQ(PE_RESULT_NO_ERROR, root->addChildLast(second));
    root->setLocalMatrix(translation(3, 2, 1));
    ASSERT_EQ(PE_RESULT_NO_ERROR, root->setNickname("nick"));
    first->m_link = root;     // back to the subtree's top: must end on the copy
    second->m_link = outside; // outside the subtree: keeps its target
    ASSERT_EQ(PE_RESULT_NO_ERROR, first->addUserData(second));
    ASSERT_EQ(PE_RESULT_NO_ERROR, first->addUserData(outside));

    // Starts as an error, so a clone() that never wrote its result would not pass for a success.
    PResult result = PE_RESULT_UNKNOWN_ERROR;
    // A null database keeps the copy in the source's own database.
    PNode* copy = root->clone(nullptr, &result);
    ASSERT_EQ(result, PE_RESULT_NO_ERROR);
    ASSERT_NE(copy, nullptr);
    ASSERT_NE(copy, root);
    EXPECT_EQ(copy->getElement(), &HookNode::s_element);
    EXPECT_STREQ(copy->getNickname(), "nick");
    expectMatrixNear(copy->getLocalMatrix(), translation(3, 2, 1));
    ASSERT_EQ(childNames(copy).size(), 2u);
    HookNode* firstCopy = static_cast<HookNode*>(copy->getFirstChild());
    // The copies keep the order of the source's children, unlike a save and load, so the first
    // copy belongs to first.
    HookNode* secondCopy = static_cast<HookNode*>(firstCopy->getNextSibling());
    EXPECT_NE(firstCopy, first);
    EXPECT_EQ(firstCopy->m_link, copy);
    EXPECT_EQ(secondCopy->m_link, outside);
    // User data follows the same rule as links: the entry for second now leads to its copy, while
    // outside stays as it was, and the order is kept.
    EXPECT_EQ(firstCopy->getFirstUserData(), secondCopy);
    EXPECT_EQ(firstCopy->getNextUserData(secondCopy), outside);
    EXPECT_EQ(first->m_link, root); // the source is untouched

    // The mask bit keeps the children out of the copy.
    root->setNodeMask(PNode::c_nodeMaskDoNotCloneChildren);
    PNode* bare = root->clone(nullptr, &result);
    ASSERT_NE(bare, nullptr);
    EXPECT_EQ(bare->getFirstChild(), nullptr);
    // The mask is copied along with the node, so cloning the bare copy would skip children too.
    EXPECT_EQ(bare->getNodeMask(), PNode::c_nodeMaskDoNotCloneChildren);

    // Into another database.
    PDatabase other("other.pssg", "other.pssg");
    ASSERT_TRUE(other.isValid());
    // Without clearing the mask, the children would be left out again and the count below would be
    // 0.
    root->setNodeMask(0);
    PNode* moved = root->clone(&other, &result);
    ASSERT_NE(moved, nullptr);
    EXPECT_EQ(moved->getDatabase(), &other);
    EXPECT_EQ(childNames(moved).size(), 2u);
}

} // namespace
