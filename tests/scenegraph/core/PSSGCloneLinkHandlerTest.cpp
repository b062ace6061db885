// Cloning passes: copies link to each other, links out of the copied set
// keep pointing where they pointed, targets are copied once, and a failed
// pass leaves nothing that refers to a destroyed copy.
#include "scenegraph/core/PSSGCloneLinkHandler.h"

#include "tests/scenegraph/PSSGLinkTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace PSSG;
using namespace LinkTest;

namespace
{
// Copies nodes (when they are linked and not yet copied); everything else
// is shared.
class NodeCloneHandler : public PCloneLinkHandler
{
public:
    using PCloneLinkHandler::PCloneLinkHandler;
    bool shouldClone(const PElement* type) override { return type != nullptr && type->isTypeOf(&CloneNode::s_element); }
};

// A class whose type has no create function: it cannot be copied.
class NotCreatable : public PObject
{
public:
    NotCreatable(PDatabase* database, const char* name) : PObject(database, name) {}
    const PElement* getElement() const override { return &s_element; }
    static inline PElement s_element{"LNKTESTNOTCREATABLE", nullptr, &PObject::s_element, nullptr, 0, 0};
};

class PCloneLinkHandlerTest : public LinkFixture
{
protected:
    // parent -> child (child links back); both link to other, the parent
    // has shared as user data.
    void buildTree(PDatabase* database, Target* other)
    {
        m_parent = make<CloneNode>(database, "parent");
        m_child = make<CloneNode>(database, "child");
        m_parent->m_child = m_child;
        m_child->m_parent = m_parent;
        PLinkProxy<Target> parentOther(&m_parent->m_other);
        PLinkProxy<Target> childOther(&m_child->m_other);
        ASSERT_EQ(PE_RESULT_NO_ERROR, PLinkResolver::makeLink(parentOther, m_parent, other));
        ASSERT_EQ(PE_RESULT_NO_ERROR, PLinkResolver::makeLink(childOther, m_child, other));
    }

    CloneNode* m_parent = nullptr;
    CloneNode* m_child = nullptr;
};

TEST_F(PCloneLinkHandlerTest, CopiesLinkToEachOtherAndSharedTargetsStayShared)
{
    PDatabase* database = makeDatabase("cloneSource.pssg");
    PDatabase* elsewhere = makeDatabase("cloneElsewhere.pssg");
    Target* local = make<Target>(database, "local");
    Target* remote = make<Target>(elsewhere, "remote");
    buildTree(database, local);
    PLinkProxy<Target> childOther(&m_child->m_other);
    ASSERT_EQ(PE_RESULT_NO_ERROR, PLinkResolver::makeLink(childOther, m_child, remote));
    ASSERT_EQ(PE_RESULT_NO_ERROR, m_parent->addUserData(local));
    ASSERT_EQ(PE_RESULT_NO_ERROR, m_parent->addUserData(m_child));
    const int32_t remoteLinks = elsewhere->getLinkCount();

    PResult result = PE_RESULT_UNKNOWN_ERROR;
    CloneNode* parentCopy = nullptr;
    {
        NodeCloneHandler handler(database, database);
        parentCopy = static_cast<CloneNode*>(m_parent->cloneObject(database, &handler, &result, nullptr));
        ASSERT_EQ(PE_RESULT_NO_ERROR, result);
        ASSERT_NE(nullptr, parentCopy);
        // Links into the copied set wait for the end of the pass.
        EXPECT_EQ(nullptr, parentCopy->m_child);
        EXPECT_NE(0u, handler.getDeferredLinkCount());
        EXPECT_EQ(2u, handler.getCloneCount());
        EXPECT_EQ(0, parentCopy->m_fixups);
        ASSERT_EQ(PE_RESULT_NO_ERROR, handler.resolveLinks());
        EXPECT_EQ(0u, handler.getDeferredLinkCount());
        EXPECT_EQ(parentCopy, handler.findClone(m_parent));
    }
    CloneNode* childCopy = parentCopy->m_child;
    ASSERT_NE(nullptr, childCopy);
    EXPECT_NE(m_child, childCopy);
    EXPECT_EQ(parentCopy, childCopy->m_parent) << "the copy's child links back to the copy, not the original";
    EXPECT_EQ(local, parentCopy->m_other) << "a type that is not copied stays shared";
    EXPECT_EQ(remote, childCopy->m_other) << "another database's object stays shared";
    EXPECT_EQ(remoteLinks + 1, elsewhere->getLinkCount());
    EXPECT_EQ(local, parentCopy->getFirstUserData());
    EXPECT_EQ(childCopy, parentCopy->getNextUserData(local));
    EXPECT_EQ(1, parentCopy->m_fixups);
    EXPECT_EQ(1, childCopy->m_fixups);
    EXPECT_EQ(0, m_parent->m_fixups);
    // Generated names, unique in the database.
    EXPECT_STRNE("parent", parentCopy->getName());
    EXPECT_EQ(parentCopy, database->link(parentCopy->getName()));
    EXPECT_EQ(childCopy, database->link(childCopy->getName()));

    // The copies are independent: the originals can go.
    delete m_parent;
    delete m_child;
    EXPECT_EQ(parentCopy, childCopy->m_parent);
    EXPECT_EQ(childCopy, parentCopy->m_child);
    ASSERT_EQ(PE_RESULT_NO_ERROR, parentCopy->removeUserData(childCopy));
    parentCopy->m_child = nullptr;
    delete childCopy;
    EXPECT_EQ(0, elsewhere->getLinkCount()) << "the links out of originals and copies are given back";
}

// A node both copies link to, but that no copy copies itself, is copied
// once on demand; copying into another database links into the source.
TEST_F(PCloneLinkHandlerTest, ATargetReachedTwiceIsCopiedOnce)
{
    PDatabase* source = makeDatabase("twiceSource.pssg");
    PDatabase* target = makeDatabase("twiceTarget.pssg");
    Target* shared = make<Target>(source, "shared");
    buildTree(source, shared);
    CloneNode* peer = make<CloneNode>(source, "peer");
    m_parent->m_peer = peer;
    m_child->m_peer = peer;
    const int32_t sourceLinks = source->getLinkCount();

    NodeCloneHandler handler(source, target);
    PResult result = PE_RESULT_UNKNOWN_ERROR;
    auto* parentCopy = static_cast<CloneNode*>(m_parent->cloneObject(target, &handler, &result, "parentCopy"));
    ASSERT_NE(nullptr, parentCopy);
    EXPECT_STREQ("parentCopy", parentCopy->getName());
    ASSERT_EQ(PE_RESULT_NO_ERROR, handler.resolveLinks());
    EXPECT_EQ(3u, handler.getCloneCount());
    CloneNode* peerCopy = parentCopy->m_peer;
    ASSERT_NE(nullptr, peerCopy);
    EXPECT_NE(peer, peerCopy);
    EXPECT_EQ(target, peerCopy->getDatabase());
    EXPECT_EQ(peerCopy, parentCopy->m_child->m_peer);
    EXPECT_EQ(target, parentCopy->m_child->getDatabase());
    EXPECT_EQ(1, peerCopy->m_fixups);
    // The two copies' links to "shared" cross into the source database.
    EXPECT_EQ(shared, parentCopy->m_other);
    EXPECT_EQ(sourceLinks + 2, source->getLinkCount());
    EXPECT_EQ(0u, PLinkResolver::countPendingLinks(target->getID()));
}

TEST_F(PCloneLinkHandlerTest, AFailedCopyLeavesNoLinkToIt)
{
    PDatabase* database = makeDatabase("failClone.pssg");
    Target* shared = make<Target>(database, "shared");
    buildTree(database, shared);
    m_child->m_failClone = true;
    const uint32_t objects = database->getNamedObjectCount();
    {
        NodeCloneHandler handler(database, database);
        PResult result = PE_RESULT_NO_ERROR;
        EXPECT_EQ(nullptr, m_parent->cloneObject(nullptr, &handler, &result, nullptr));
        EXPECT_EQ(PE_RESULT_UNKNOWN_ERROR, result);
        EXPECT_EQ(nullptr, handler.cloneObject(m_child, database, &result));
        // The deferred links of the destroyed copies are never made.
        EXPECT_EQ(PE_RESULT_UNKNOWN_ERROR, handler.resolveLinks());
    }
    EXPECT_EQ(objects, database->getNamedObjectCount());
    EXPECT_EQ(0, PCloneLinkRequestBase::getInUseCount());
}

// Copies made outside a pass link at once and are fixed up at once.
TEST_F(PCloneLinkHandlerTest, PlainCopiesLinkAtOnce)
{
    PDatabase* database = makeDatabase("plainClone.pssg");
    PDatabase* other = makeDatabase("plainOther.pssg");
    Target* local = make<Target>(database, "local");
    Target* remote = make<Target>(other, "remote");
    ASSERT_EQ(PE_RESULT_NO_ERROR, local->addUserData(remote));
    EXPECT_EQ(1, other->getLinkCount()) << "a user-data link into another database is counted";
    local->setIsTransient(true);

    PResult result = PE_RESULT_UNKNOWN_ERROR;
    PObject* first = local->clone(nullptr, &result);
    ASSERT_EQ(PE_RESULT_NO_ERROR, result);
    PObject* second = local->clone(nullptr, &result);
    ASSERT_NE(nullptr, first);
    ASSERT_NE(nullptr, second);
    EXPECT_STRNE(first->getName(), second->getName());
    EXPECT_EQ(2, Target::s_fixups.load());
    EXPECT_EQ(remote, first->getFirstUserData());
    EXPECT_TRUE(first->isTransient());
    EXPECT_EQ(3, other->getLinkCount());
    EXPECT_EQ(PE_RESULT_NO_ERROR, first->removeUserData(remote));
    EXPECT_EQ(2, other->getLinkCount());
    delete second;
    EXPECT_EQ(1, other->getLinkCount());

    // A name that is taken, and a type that cannot be created.
    EXPECT_EQ(nullptr, local->cloneObject(nullptr, nullptr, &result, "local"));
    EXPECT_EQ(PE_RESULT_OBJECT_OF_SAME_NAME_EXISTS, result);
    NotCreatable* plain = new NotCreatable(database, "notCreatable");
    EXPECT_EQ(nullptr, plain->clone(nullptr, &result));
    EXPECT_EQ(PE_RESULT_INVALID_ARGUMENT, result);
    delete plain;
}

} // namespace
