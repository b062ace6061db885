/*
 * Tests two linked structures whose entries are objects declared by the caller: element bindings
 * looked up by key, and a global list of named registrations. For bindings, a node is pushed onto
 * a list, a record ties that list to a type registration, and lookups then go from the type
 * through its record to the element. Named registrations join the global list on construction and
 * leave it on destruction, so the scope of the locals decides what the list holds.
 */
#include "common/commoncore/tvLoadTimeLinks.h"

#include "common/commoncore/tvTypeRegistration.h"
#include "scenegraph/core/PSSGElement.h"

#include <gtest/gtest.h>

using namespace CommonCore;

namespace
{
// Records of two players, as the animation sources define them: a category
// object per player kind and a binding node and record per class.
class BlenderCategory : public tvElementBindingCategory
{
public:
    using tvElementBindingCategory::tvElementBindingCategory;
};

class AnimTreeRegistration : public tvNamedRegistration
{
public:
    AnimTreeRegistration() : tvNamedRegistration("animTree") {}
    void attach() override
    {
        // Counts the call before forwarding it. The base constructor can't reach this override, so
        // the count covers only calls made on the finished object.
        ++m_attachCount;
        tvNamedRegistration::attach();
    }
    int m_attachCount = 0;
};
} // namespace

TEST(tvLoadTimeLinks, ElementBindingsAreFoundByKey)
{
    tvTypeRegistration blenderDesc("tstBlenderDesc", "animBlender", 16, 8, nullptr, nullptr, nullptr, false, nullptr,
                                   nullptr, nullptr, nullptr);
    tvTypeRegistration unbound("tstUnboundDesc", "unbound", 16, 8, nullptr, nullptr, nullptr, false, nullptr, nullptr,
                               nullptr, nullptr);
    PSSG::PElement blenderElement(nullptr);
    PSSG::PElement otherElement(nullptr);

    tvElementBindingNode node;
    tvElementBindingNode* head = nullptr;
    EXPECT_EQ(pushBinding(&node, head, 0, &blenderElement), &node);
    EXPECT_EQ(head, &node);
    EXPECT_EQ(node.m_next, nullptr);

    BlenderCategory category(&blenderDesc);
    tvElementBinding record;
    // The node has to be pushed before this call, because the record takes the list's first node
    // as it is now.
    EXPECT_EQ(bindElements(&record, &blenderDesc, head, &category), &record);
    EXPECT_EQ(blenderDesc.getElementBinding(), &record);

    EXPECT_EQ(findBoundElement(&blenderDesc, 0), &blenderElement);
    // A key without a node, a type without a record and a null type all give null.
    EXPECT_EQ(findBoundElement(&blenderDesc, 1), nullptr);
    EXPECT_EQ(findBoundElement(&unbound, 0), nullptr);
    EXPECT_EQ(findBoundElement(nullptr, 0), nullptr);

    // A node pushed later is first in the node list but not seen by the
    // record, which copied the first node when it was made.
    tvElementBindingNode later;
    pushBinding(&later, head, 0, &otherElement);
    EXPECT_EQ(later.m_next, &node);
    // Both nodes have key 0, so a search from head stops at the newer one, while the record still
    // leads to blenderElement.
    EXPECT_EQ(findBindingNode(head, 0), &later);
    EXPECT_EQ(findBoundElement(&blenderDesc, 0), &blenderElement);
    EXPECT_EQ(findBindingNode(head, 7), nullptr);
}

TEST(tvLoadTimeLinks, NamedRegistrationsLinkNewestFirstAndLeaveWhenDestroyed)
{
    // Saved rather than assumed null, since other registrations may already exist in the process.
    tvNamedRegistration* before = tvNamedRegistration::s_namedRegistrations;
    {
        tvNamedRegistration blender("animBlender");
        AnimTreeRegistration tree;
        EXPECT_EQ(tvNamedRegistration::s_namedRegistrations, &tree);
        EXPECT_EQ(tree.getNext(), &blender);
        EXPECT_EQ(tree.getSelf(), &tree);
        EXPECT_EQ(tvNamedRegistration::s_find("animBlender"), &blender);
        // The lookup is case-sensitive: "animtree" doesn't match "animTree".
        EXPECT_EQ(tvNamedRegistration::s_find("animtree"), nullptr);

        // Calling through the base pointer shows that attach is dispatched to the override.
        tvNamedRegistration* asBase = &tree;
        asBase->attach();
        EXPECT_EQ(tree.m_attachCount, 1);
    }
    // Locals are destroyed in reverse order, tree and then blender, which must bring the head back
    // to its earlier value.
    EXPECT_EQ(tvNamedRegistration::s_namedRegistrations, before);
}
