// danAnimTreesPool.cpp
#include "engine/display/displayanim/danAnimTreesPool.h"

#include "common/commoncore/tvError.h"
#include "common/commoncore/tvFileName.h"
#include "common/commoncore/tvStringUtil.h"
#include "common/utility/urm/urmResourceManager.h"
#include "common/utilitythreading/uthAsyncResult.h"
#include "engine/display/displayanim/danAnimationManager.h"
#include "engine/display/displayanim/danBlendTree.h"
#include "engine/world/worldactor/wacEntity.h"
#include "engine/world/worldgame/wgaLevel.h"
#include "engine/world/worldgame/wgaSkeletonsPool.h"
#include "scenegraph/core/PSSGDatabase.h"
#include "scenegraph/core/PSSGLinkResolver.h"
#include "scenegraph/nodes/PSSGRootNode.h"
#include "scenegraph/shading/PSSGCompileNode.h"

#include <cstdio>

namespace Tarvel
{
namespace
{
// Waits for an operation of the resource manager and drops its result: the
// pool does not look at the code (a missing file only leaves it unloaded).
void waitAndRelease(uthAsyncResult* result)
{
    // Null is accepted, so callers can hand over what the resource manager returns without a test
    // of their own.
    if (result == nullptr)
        return;
    // The wait is what makes rebuildResourceContext block until the unload or the load is over.
    result->wait();
    result->release();
}
} // namespace

// Makes no resource context yet: the id stays 0 until findOrAddEntry adds the first key.
danAnimTreesPool::danAnimTreesPool(PSSG::PDatabase* database) : m_database(database) {}

// Reaches the trees still in stock; a tree that was taken and not given back is in no entry and is
// left alone.
danAnimTreesPool::~danAnimTreesPool() { clear(true); }

bool danAnimTreesPool::precreate(const danPooledAnimTreeDesc& key, uint32_t count)
{
    if (count == 0)
        return true;
    if (!key.isValid())
        return false;
    // Tested before the entry is added, so a refused count leaves no key and loads no file. 4096
    // still passes, 4097 does not.
    if (count > c_maxPrecreateCount)
    {
        TV_ERROR_MSG("danAnimTreesPool: %u trees asked at once for \"%s\" (at most %u)", count,
                     key.m_animTreeId.c_str(), c_maxPrecreateCount);
        return false;
    }
    // Added before anything can fail, so that the key's files join the
    // resource context even when no tree can be made yet.
    (void)findOrAddEntry(key);
    // Looked up after findOrAddEntry, because adding a key waits until the set and skeleton files
    // have been loaded.
    PSSG::PAnimationSet* set = danAnimationManager::findAnimSet(key.m_animSetName.c_str(), key.m_skeletonName.c_str());
    if (set == nullptr)
        return false;
    CommonCore::tvVector<PSSG::PCompileNode*> instances;
    instances.resize(count);
    if (!wgaSkeletonsPool::instantiate(m_database, key.m_skeletonName.c_str(), count, instances.data()))
        return false;
    // The entry may have moved while the resource context was rebuilt.
    Entry& entry = *findEntry(key);
    // Index 0 exists, since a count of 0 returned above. Each call that gets this far writes the
    // reference again from its own first instance.
    entry.m_referenceTransform = instances[0]->getLocalMatrix();
    for (uint32_t i = 0; i < count; ++i)
    {
        danBlendTree* tree = danAnimationManager::createAnimTree(m_database, set, key.m_animTreeId.c_str(),
                                                                 key.m_ikDescId.c_str(), key.m_timeControllerType);
        if (tree == nullptr)
        {
            // The instance at i has no tree either, so the clean-up starts there. With count 5 and
            // a failure at i = 2, trees 0 and 1 stay in stock and instances 2, 3 and 4 go.
            wgaLevel* level = wgaLevel::s_getLevelFromDatabase(m_database);
            for (uint32_t left = i; left < count; ++left)
            {
                if (level != nullptr)
                    level->requestDeleteObject(instances[left]);
                else
                    // Without a level nobody would ever delete them.
                    delete instances[left];
            }
            return false;
        }
        // Bound before it is stocked, so that take can hand the tree out without further set-up.
        tree->setNode(key.m_skeletonName.c_str(), instances[i], true);
        entry.m_trees.push_back(tree);
    }
    return true;
}

danBlendTree* danAnimTreesPool::take(const danPooledAnimTreeDesc& key)
{
    Entry* entry = findEntry(key);
    // A missing entry and an empty stack are handled alike: precreate adds the entry if needed and
    // pushes one tree, which is then popped below.
    if (entry == nullptr || entry->m_trees.empty())
    {
        if (precreate(key, 1))
        {
            entry = findEntry(key);
            if (entry == nullptr)
                return nullptr;
        }
        else
        {
            // precreate may have added the entry and moved the others.
            entry = findEntry(key);
        }
    }
    // Tested again because precreate can fail after it has added the entry, which leaves an entry
    // with an empty stack.
    if (entry == nullptr || entry->m_trees.empty())
        return nullptr;
    danBlendTree* tree = entry->m_trees.back();
    entry->m_trees.pop_back();
    return tree;
}

bool danAnimTreesPool::giveBack(danBlendTree* tree)
{
    if (tree == nullptr)
        return false;
    // The key is read from the tree itself, so the caller cannot return it under another one.
    const danPooledAnimTreeDesc key(*tree);
    if (!key.isValid())
        return false;
    PSSG::PNode* node = tree->getNode();
    if (node == nullptr)
        return false;
    // A key that the pool does not hold, for example after clear, is added here, which rebuilds
    // the resource context and blocks.
    Entry& entry = findOrAddEntry(key);
    // Uses >= because precreate ignores the limits and may have stocked more than the limit. With
    // a limit of 2 and two ready trees, the third is refused. Nothing of the tree has been changed
    // up to here, which is what lets the caller keep using it.
    if (entry.m_trees.size() >= limitOf(entry))
        return false;
    // Out of its entity before the reset, so that a stocked tree belongs to none, as take
    // promises.
    if (wacEntity* entity = tree->getEntity())
        (void)entity->removeComponent(tree);
    // A compile node is reset as a whole instance by the skeletons pool; for another kind of node
    // only the local matrix is put back.
    if (node->isTypeOf(&PSSG::PCompileNode::s_element))
        wgaSkeletonsPool::resetInstance(static_cast<PSSG::PCompileNode*>(node), entry.m_referenceTransform);
    else
        node->setLocalMatrix(entry.m_referenceTransform);
    tree->reset();
    entry.m_trees.push_back(tree);
    return true;
}

void danAnimTreesPool::clear(bool destroyTrees)
{
    if (destroyTrees)
    {
        // Counts down with an unsigned index: 3 entries are visited as 2, 1, 0, and with none the
        // test fails before the body runs.
        for (uint64_t index = m_entries.size(); index-- > 0;)
        {
            CommonCore::tvVector<danBlendTree*>& trees = m_entries.getEntry(index).second.m_trees;
            for (uint32_t i = 0; i < trees.size(); ++i)
            {
                danBlendTree* tree = trees[i];
                // The node is remembered, unbound and only then deleted, so the tree holds no
                // pointer to a dead node when it is deleted itself.
                if (PSSG::PNode* node = tree->getNode())
                {
                    tree->setNode(nullptr, nullptr, true);
                    delete node;
                }
                delete tree;
            }
        }
    }
    // The entries go before the rebuild, which then finds no keys and only unloads and destroys
    // the old context.
    m_entries.m_entries.destroy();
    rebuildResourceContext();
}

uint32_t danAnimTreesPool::getCount(const danPooledAnimTreeDesc& key) const
{
    const Entry* entry = findEntry(key);
    return entry != nullptr ? entry->m_trees.size() : 0;
}

uint32_t danAnimTreesPool::getLimit(const danPooledAnimTreeDesc& key) const
{
    const Entry* entry = findEntry(key);
    return entry != nullptr ? limitOf(*entry) : getDefaultLimit();
}

void danAnimTreesPool::setLimit(const danPooledAnimTreeDesc& key, uint32_t limit)
{
    if (limit != 0)
    {
        // May add the entry and so block on the resource context. A limit above 2147483647 is
        // stored as a negative number and limitOf casts it back unchanged. Lowering the limit
        // deletes no tree: the surplus leaves through take.
        findOrAddEntry(key).m_limit = static_cast<int32_t>(limit);
        return;
    }
    (void)resetLimit(key);
}

bool danAnimTreesPool::usesDefaultLimit(const danPooledAnimTreeDesc& key) const
{
    const Entry* entry = findEntry(key);
    return entry == nullptr || entry->m_limit == 0;
}

bool danAnimTreesPool::resetLimit(const danPooledAnimTreeDesc& key)
{
    Entry* entry = findEntry(key);
    if (entry == nullptr)
        return false;
    // The entry, its ready trees and its loaded files stay; from now on limitOf falls back to the
    // default limit.
    entry->m_limit = 0;
    return true;
}

danAnimTreesPool::Entry* danAnimTreesPool::findEntry(const danPooledAnimTreeDesc& key)
{
    return m_entries.findValue(key);
}

const danAnimTreesPool::Entry* danAnimTreesPool::findEntry(const danPooledAnimTreeDesc& key) const
{
    return m_entries.findValue(key);
}

danAnimTreesPool::Entry& danAnimTreesPool::findOrAddEntry(const danPooledAnimTreeDesc& key)
{
    uint64_t index = 0;
    // On a miss, index is relied on to hold the place where the key belongs: the new entry is read
    // from there after the insertion.
    if (m_entries.find(key, index))
        return m_entries.getEntry(index).second;
    (void)m_entries.findOrInsert(key);
    // Runs after the insertion, so that the new key's files are among those of the new context.
    rebuildResourceContext();
    return m_entries.getEntry(index).second;
}

void danAnimTreesPool::rebuildResourceContext()
{
    urmResourceManager& resources = urmResourceManager::s_utilityResourceManager;
    // The old context stays alive under this local id until the end, while the member is 0 unless
    // a new context can be made.
    const uint32_t old = m_resourceContextId;
    m_resourceContextId = 0;
    if (!m_entries.empty())
    {
        char name[512];
        const char* databaseName = m_database != nullptr ? m_database->getName() : nullptr;
        // The old id is part of the name, which keeps it apart from the context being replaced, as
        // both exist for a while. The first context of a pool ends in "#0".
        std::snprintf(name, sizeof(name), "%s#danAnimTreesPool#%p#%u", databaseName != nullptr ? databaseName : "",
                      static_cast<const void*>(this), old);
        m_resourceContextId = resources.createContext(name);
        // If no context could be made the id stays 0: the old context is then unloaded completely
        // and the pool keeps no files loaded.
        if (m_resourceContextId != 0)
        {
            urmResourceManager::ContextLock context(resources, m_resourceContextId);
            if (context.get() != nullptr)
            {
                for (uint64_t index = 0; index < m_entries.size(); ++index)
                {
                    const danPooledAnimTreeDesc& key = m_entries.getEntry(index).first;
                    (void)context->addResource(CommonCore::tvFileName(key.m_animSetName.c_str()));
                    (void)context->addResource(CommonCore::tvFileName(key.m_skeletonName.c_str()));
                }
            }
        }
    }
    if (old != 0)
    {
        // The new context's files gain their reference before the old ones
        // go, so the files both need are never unloaded in between.
        waitAndRelease(m_resourceContextId != 0 ? resources.unloadContextPreserving(old, m_resourceContextId)
                                                : resources.unloadContext(old, false));
    }
    if (m_resourceContextId != 0)
    {
        // A first context is loaded in full; one that replaces another completes what
        // unloadContextPreserving began.
        waitAndRelease(old != 0 ? resources.loadPreservedContext(m_resourceContextId, UIO_PRIORITY_NORMAL)
                                : resources.loadContext(m_resourceContextId, UIO_PRIORITY_NORMAL, true, true));
    }
    // Destroyed last, once the unload and the load that refer to it have both ended.
    if (old != 0)
        (void)resources.destroyContext(old);
}

PSSG::PNode* danAnimTreesPool::loadBaseMesh(PSSG::PDatabase* database, const char* baseMesh)
{
    if (database == nullptr || baseMesh == nullptr)
        return nullptr;
    uint32_t id = 0;
    // An error and an id of 0 both count as not found, so no lock is taken on an invalid id.
    if (urmResourceManager::s_utilityResourceManager.getDatabase(id, baseMesh) != PSSG::PE_RESULT_NO_ERROR || id == 0)
        return nullptr;
    // The lock lives until the function returns, so the source database stays locked for reading
    // while its root is cloned.
    PSSG::PDatabaseReadLock lock(id, true);
    PSSG::PRootNode* root = lock.getDatabase() != nullptr ? PSSG::PRootNode::findRootNode(lock.getDatabase()) : nullptr;
    return root != nullptr ? root->clone(database, nullptr) : nullptr;
}

} // namespace Tarvel
