// wgaSkeletonsPool.cpp
#include "engine/world/worldgame/wgaSkeletonsPool.h"

#include "common/commoncore/tvError.h"
#include "common/commoncore/tvFileName.h"
#include "common/commoncore/tvStringUtil.h"
#include "common/utility/urm/urmResourceManager.h"
#include "engine/world/worldgame/wgaLevel.h"
#include "scenegraph/core/PSSGDatabase.h"
#include "scenegraph/core/PSSGLinkResolver.h"
#include "scenegraph/nodes/PSSGRootNode.h"
#include "scenegraph/shading/PSSGCompileNode.h"

#include <cstring>

namespace Tarvel
{
namespace
{
// The id of the database name through the utility resource manager; 0 when
// it has none.
uint32_t databaseIdOf(const char* name)
{
    // getDatabase fills id through its reference, and the value counts only when the call
    // succeeds. On any error the result is 0, which instantiate reads as no such database.
    uint32_t id = 0;
    return urmResourceManager::s_utilityResourceManager.getDatabase(id, name) == PSSG::PE_RESULT_NO_ERROR ? id : 0;
}

PSSG::PRootNode* firstRootOf(const PSSG::PDatabase* database)
{
    // A null database is let through here, so instantiate can pass on what its read lock gave
    // without testing it first.
    PSSG::PRootNode* root = database != nullptr ? PSSG::PRootNode::getFirstRootNode(database) : nullptr;
    return root != nullptr && root->isTypeOf(&PSSG::PRootNode::s_element) ? root : nullptr;
}

// One copy of root in target; null when a part cannot be made.
PSSG::PCompileNode* makeCopy(PSSG::PDatabase* target, PSSG::PRootNode* root, const char* baseName)
{
    PSSG::PNode* clone = root->clone(target, nullptr);
    if (clone == nullptr)
        return nullptr;
    PSSG::PDatabaseUniqueNameHelper uniqueName(target, "%s-root", baseName);
    PSSG::PObject* made = uniqueName.getText() != nullptr
                              ? target->createAndAddObject(&PSSG::PCompileNode::s_element, uniqueName.getText())
                              : nullptr;
    // Until its children are moved the clone belongs to this function alone, so giving up here has
    // to delete it, with the whole hierarchy it carries.
    if (made == nullptr)
    {
        delete clone;
        return nullptr;
    }
    auto* node = static_cast<PSSG::PCompileNode*>(made);
    // The moved children must not register as attachments: they are the
    // compiled model.
    node->setTracking(false);
    // The root's own transform moves to the compiled node. prepare later reads it back from the
    // first copy as the entry's default transform.
    node->setLocalMatrix(clone->getLocalMatrix());
    // Adding a child to node takes it away from clone, so the first child is a different one at
    // each turn and the loop ends when clone is empty.
    while (PSSG::PNode* child = clone->getFirstChild())
        if (node->addChildLast(child) != PSSG::PE_RESULT_NO_ERROR)
        {
            (void)clone->removeChild(child);
            // A child that cannot be moved has to leave the clone, or getFirstChild would return
            // it for ever.
            delete child;
        }
    (void)PSSG::PRootNode::addRootNode(clone);
    // The emptied clone goes with the level's next deletion pass; a database
    // without a level has no such pass, so it goes now.
    if (wgaLevel* level = wgaLevel::s_getLevelFromDatabase(target))
        level->requestDeleteObject(clone);
    else
        delete clone;
    // Tracking comes back on once the model's own children are in place. What is hung below the
    // node from now on counts as attached, and that is how resetInstance tells additions from the
    // model.
    node->setTracking(true);
    (void)node->compile();
    node->setIsTransient(true);
    return node;
}

void zeroSubtree(PSSG::PNode* node)
{
    static const PSSG::PVector4 s_zero{0, 0, 0, 0};
    // Children come first, then the node itself, so the compiled node passed in is cleared too.
    // The recursion goes as deep as the hierarchy.
    for (PSSG::PNode* child = node->getFirstChild(); child != nullptr; child = child->getNextSibling())
        zeroSubtree(child);
    node->setBounds(s_zero, s_zero);
    node->setNodeMask(0);
}
} // namespace

// ---- Copies ----------------------------------------------------------------------------------------------

bool wgaSkeletonsPool::instantiate(PSSG::PDatabase* target, const char* name, uint32_t count, PSSG::PCompileNode** out)
{
    // Tested before the pointers, so a count of 0 succeeds even with null arguments.
    if (count == 0)
        return true;
    if (name == nullptr || target == nullptr || out == nullptr)
        return false;
    uint32_t id = databaseIdOf(name);
    if (id == 0)
        return false;
    // This first lock only finds out whether the database is loaded. In the editor a missing one
    // is loaded on the spot; elsewhere the null database runs on to firstRootOf and ends in false.
    PSSG::PDatabaseReadLock first(id, true);
    if (first.getDatabase() == nullptr && CommonCore::getApplicationType() == CommonCore::tvApplicationType_Editor)
    {
        if (urmResourceManager::s_utilityResourceManager.synchronousLoading(CommonCore::tvFileNameRef(name)) !=
            PSSG::PE_RESULT_NO_ERROR)
            return false;
        // The id is asked for again after loading instead of trusting the one from before.
        id = databaseIdOf(name);
        if (id == 0)
            return false;
    }
    // The source is read under this lock, which is held until the function returns and so covers
    // every clone made in the loop.
    PSSG::PDatabaseReadLock second(id, true);
    PSSG::PRootNode* root = firstRootOf(second.getDatabase());
    if (root == nullptr)
        return false;
    // The name is cut down in place and becomes the base of the node names: "wolf.pssg" gives
    // "wolf", and makeCopy then asks for a unique name built on "wolf-root".
    CommonCore::tvString baseName(name);
    CommonCore::tvStringUtil::getFileNameWithoutExtension(baseName);
    for (uint32_t i = 0; i < count; ++i)
    {
        // When a copy fails, the slots from its index on are not written: with a count of 3 and a
        // failure at i = 1, out[0] is set while out[1] and out[2] keep their old values.
        PSSG::PCompileNode* node = makeCopy(target, root, baseName.c_str() != nullptr ? baseName.c_str() : "");
        if (node == nullptr)
            return false;
        out[i] = node;
    }
    return true;
}

void wgaSkeletonsPool::resetInstance(PSSG::PCompileNode* node, const PSSG::PMatrix4& transform)
{
    if (node == nullptr)
        return;
    if (PSSG::PNode* parent = node->getParent())
        (void)parent->removeChild(node);
    // Tracking must be on for the removals below, since they are expected to shorten the node's
    // list of attachments.
    node->setTracking(true);
    // Index 0 is read each time because every turn takes one entry off the list.
    while (PSSG::PNode* attached = node->getAttached(0))
    {
        // The count before the removal shows whether the list really became shorter. If it did
        // not, childRemoved is called by hand; without that the loop would meet the same, by then
        // deleted, node again.
        const uint32_t before = node->getAttachedCount();
        // Leaving its owner tells the owner and everything above it, which
        // takes it off the compiled node's list.
        PSSG::PNode* owner = attached->getParent();
        if (owner == nullptr || !owner->removeChild(attached) || node->getAttachedCount() == before)
            node->childRemoved(owner, attached);
        delete attached;
    }
    node->setLocalMatrix(transform);
    // Runs after the attachments are gone, so it only visits nodes of the model.
    zeroSubtree(node);
}

// ---- The pool --------------------------------------------------------------------------------------------

wgaSkeletonsPool::~wgaSkeletonsPool() { clear(true); }

wgaSkeletonsPool::Entry* wgaSkeletonsPool::find(const char* name) const
{
    if (name == nullptr)
        return nullptr;
    for (uint32_t i = m_entries.size(); i-- > 0;)
    {
        // An entry whose text is null compares as the empty string, because strcmp needs two real
        // strings.
        const char* text = m_entries[i]->m_name.c_str();
        if (std::strcmp(text != nullptr ? text : "", name) == 0)
            return m_entries[i];
    }
    return nullptr;
}

const wgaSkeletonsPool::Entry* wgaSkeletonsPool::findEntry(const char* name) const { return find(name); }

// name must not be null; prepare and giveBack test it before they come here.
wgaSkeletonsPool::Entry& wgaSkeletonsPool::findOrCreate(const char* name)
{
    if (Entry* entry = find(name))
        return *entry;
    // Entries are allocated one by one, so a reference to one stays good while m_entries grows.
    // clear deletes them.
    auto* entry = new Entry;
    entry->m_name = name;
    m_entries.push_back(entry);
    return *entry;
}

bool wgaSkeletonsPool::prepare(const char* name, uint32_t count)
{
    if (count == 0)
        return true;
    PSSG::PDatabase* database = m_level != nullptr ? m_level->getDatabase() : nullptr;
    if (database == nullptr || name == nullptr)
        return false;
    // The copies gather in a local list first, so a failure leaves the entries and their free
    // stacks as they were.
    CommonCore::tvVector<PSSG::PCompileNode*> copies;
    copies.resize(count);
    if (!instantiate(database, name, count, copies.data()))
        return false;
    Entry& entry = findOrCreate(name);
    // copies[0] exists because a count of 0 returned early. Each later prepare of the same name
    // overwrites the transform.
    entry.m_defaultTransform = copies[0]->getLocalMatrix();
    for (uint32_t i = 0; i < count; ++i)
        entry.m_free.push_back(copies[i]);
    return true;
}

PSSG::PCompileNode* wgaSkeletonsPool::take(const char* name)
{
    Entry* entry = find(name);
    // prepare may have just created the entry, so it is looked up again. If that fails too, the
    // test below returns null.
    if ((entry == nullptr || entry->m_free.empty()) && prepare(name, 1))
        entry = find(name);
    if (entry == nullptr || entry->m_free.empty())
        return nullptr;
    // The pool keeps no record of a copy that is out: clear does not reach it, and the taker has
    // to give it back or delete it.
    PSSG::PCompileNode* node = entry->m_free.back();
    entry->m_free.pop_back();
    return node;
}

bool wgaSkeletonsPool::giveBack(const char* name, PSSG::PCompileNode* node)
{
    if (name == nullptr || node == nullptr)
        return false;
    // A name without an entry gets one here, for example after clear, and its copy then goes back
    // to the identity transform. A node may be given back once per take, or the stack would hold
    // it twice.
    Entry& entry = findOrCreate(name);
    resetInstance(node, entry.m_defaultTransform);
    entry.m_free.push_back(node);
    return true;
}

void wgaSkeletonsPool::clear(bool destroy)
{
    // Without destroy the free copies are not deleted and stay in their database; only the pool's
    // record of them goes.
    if (destroy)
        for (uint32_t i = m_entries.size(); i-- > 0;)
            for (PSSG::PCompileNode* node : m_entries[i]->m_free)
                delete node;
    for (Entry* entry : m_entries)
        delete entry;
    m_entries.clear();
}

} // namespace Tarvel
