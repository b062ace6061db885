// wgaLevelObjects.cpp
// The level's object deletion and global-transform updates. Objects are not
// deleted where a subsystem decides so: it queues a request, and the level
// deletes the queued objects at fixed points of the frame, after every
// service that holds a reference to an object dropped it. Nodes moved
// outside the animation are queued as dirty; the renderer's frame updates
// them, the animated static objects and the transient objects. Objects that
// the editor adds to a running level are activated here.
#include "engine/world/worldgame/wgaLevel.h"

#include "common/utilitythreading/uthTask.h"
#include "engine/display/displayanim/danSimpleAnimTree.h"
#include "engine/display/displaynodes/effects/dnoParticleSystem.h"
#include "engine/display/displaynodes/model/dnoGraphicModel.h"
#include "engine/display/displayparticle/dpaParticleManager.h"
#include "engine/display/displayrender/visibility/dreGlobalTransformTraversal.h"
#include "engine/display/displayrender/visibility/dreTraversalRefreshHelperVisibility.h"
#include "engine/sound/smaSoundManager.h"
#include "engine/world/worldactor/wacComponent.h"
#include "engine/world/worldactor/wacEntity.h"
#include "engine/world/worldactor/wacPrefabLevelInstance.h"
#include "engine/world/worldcore/wcoPlatform.h"
#include "engine/world/worldcore/wcoSynchronousLoadingProxy.h"
#include "engine/world/worldgame/wgaDetection.h"
#include "engine/world/worldgame/wgaEngineEventListener.h"
#include "engine/world/worldgame/wgaGameManagerPC.h"
#include "engine/world/worldgame/wgaOcclusionManager.h"
#include "engine/world/worldgame/wgaSpinLock.h"
#include "engine/world/worldgame/wgaStreaming.h"
#include "engine/world/worldgame/wgaStreamingZone.h"
#include "engine/world/worldgame/wgaVisibilityZone.h"
#include "game/gamecore/gcoGameInterface.h"
#include "scenegraph/core/PSSGDatabase.h"
#include "scenegraph/nodes/PSSGNode.h"

namespace Tarvel
{
namespace
{
// Runs one phase of the global-transform update as a task of the frame.
class wgaGlobalTransformTask final : public uthTask
{
public:
    // The transient root is taken now: the level's own is only meaningful
    // while it is locked, and the task runs after the lock is given back.
    wgaGlobalTransformTask(const char* name, wgaLevel& level, dreGlobalTransformTraversal* traversal, int32_t phase)
        : uthTask(name), m_level(level), m_transientRoot(level.getTransientRoot()), m_traversal(traversal),
          m_phase(phase)
    {
    }
    void doWork(uthTaskWorker*) override;

private:
    // The task owns none of these: the level, the transient root and the traversal must all
    // outlive its run.
    wgaLevel& m_level;
    PSSG::PNode* m_transientRoot;
    dreGlobalTransformTraversal* m_traversal;
    // One of the dreGlobalTransformTraversal phases. doWork treats a value that is neither the
    // dirty nor the animated phase as the transient one.
    int32_t m_phase;
};

// The entity that node carries as user data, or null.
wacEntity* entityOn(PSSG::PObject* object)
{
    // Any object may be passed: one that is not a node gives null, as does a node without an
    // entity, so callers need no type check of their own.
    if (object == nullptr || !object->isTypeOf(&PSSG::PNode::s_element))
        return nullptr;
    PSSG::PObject* entity = object->getUserData(&wacEntity::s_element);
    return static_cast<wacEntity*>(entity);
}

// Calls visit on node and every node below it.
template <typename Visit>
void forEachInSubtree(PSSG::PNode* node, Visit visit)
{
    // An explicit stack instead of recursion, so a deep tree cannot exhaust the call stack. A node
    // is visited before its children, and siblings come last to first: for A with the children B
    // and C the order is A, C, B.
    CommonCore::tvVector<PSSG::PNode*> stack;
    stack.push_back(node);
    while (stack.size() > 0)
    {
        PSSG::PNode* walk = stack.back();
        stack.pop_back();
        visit(walk);
        // The children are read after visit returned, so visit must leave the node alive and its
        // child links in place.
        for (PSSG::PNode* child = walk->getFirstChild(); child != nullptr; child = child->getNextSibling())
            stack.push_back(child);
    }
}
} // namespace

// ---- Delete requests ---------------------------------------------------------------------------

void wgaLevel::requestDeleteObject(PSSG::PObject* object)
{
    // Null never enters the queue, which processDeleteObject and the drain loop rely on.
    if (object == nullptr)
        return;
    wgaSpinLockScope lock(m_deleteRequestLock);
    // An object is queued once however often it is requested, because a second entry would lead to
    // a second delete of the same pointer. The search and the push share one hold of the lock, so
    // two threads cannot both find it missing.
    for (uint32_t i = 0; i < m_deleteRequests.size(); ++i)
        if (m_deleteRequests[i] == object)
            return;
    m_deleteRequests.push_back(object);
}

// Drops the requests that the deletion of object makes pointless. deleteObject calls it while
// object is still whole, since the test follows the parent links and component owners of queued
// objects, which would dangle afterwards.
void wgaLevel::forgetDeleteRequests(const PSSG::PObject* object, const PSSG::PNode* subtree)
{
    // What goes with object: the nodes of the subtree, and an entity's
    // components. The queue's objects are alive, so each may be asked.
    const auto goesWith = [object, subtree](const PSSG::PObject* queued)
    {
        if (queued == object)
            return true;
        // Walks from the queued node up to the root, which costs its depth rather than the size of
        // the subtree. A null subtree must be ruled out first.
        if (subtree != nullptr && queued->isTypeOf(&PSSG::PNode::s_element))
            for (const PSSG::PNode* walk = static_cast<const PSSG::PNode*>(queued); walk != nullptr;
                 walk = walk->getParent())
                if (walk == subtree)
                    return true;
        return queued->isTypeOf(&wacComponent::s_element) &&
               static_cast<const wacComponent*>(queued)->getEntity() == object;
    };
    wgaSpinLockScope lock(m_deleteRequestLock);
    // Runs from the back so that a removal shifts only entries already tested. With matches at 1
    // and 2 of three entries, 2 goes, then 1, and 0 is still tested. An empty queue never enters
    // the loop, although i is unsigned.
    for (uint32_t i = m_deleteRequests.size(); i-- > 0;)
        if (goesWith(m_deleteRequests[i]))
            m_deleteRequests.remove(i);
}

// Compares pointers and does not touch the object. The answer holds only for the moment of the
// lock, and it turns false as soon as a request is taken out for deletion, before the object is
// gone.
bool wgaLevel::isDeleteRequested(const PSSG::PObject* object) const
{
    wgaSpinLockScope lock(m_deleteRequestLock);
    for (uint32_t i = 0; i < m_deleteRequests.size(); ++i)
        if (m_deleteRequests[i] == object)
            return true;
    return false;
}

uint32_t wgaLevel::getDeleteRequestCount() const
{
    wgaSpinLockScope lock(m_deleteRequestLock);
    return m_deleteRequests.size();
}

// Drains the queue front to back, including requests that arrive while it runs, and returns how
// many entries it deleted itself. With a parent node and its child queued in that order, deleting
// the parent forgets the child's request, so the result is 1.
uint32_t wgaLevel::processDeleteObjectRequests(bool notify)
{
    uint32_t deleted = 0;
    for (;;)
    {
        PSSG::PObject* object = nullptr;
        {
            wgaSpinLockScope lock(m_deleteRequestLock);
            if (m_deleteRequests.size() == 0)
                break;
            // The entry is taken out before the delete, so the queue does not keep a pointer to an
            // object that is being destroyed.
            object = m_deleteRequests[0];
            m_deleteRequests.remove(0);
        }
        // Outside the queue's lock: deleting may queue further requests.
        deleteObject(object, notify);
        ++deleted;
    }
    // Both steps run on each call, even with an empty queue, and only after the last queued object
    // is gone.
    if (m_emitterDatabase != nullptr)
        m_emitterDatabase->processPendingDeletions();
    if (m_detection != nullptr)
        m_detection->processEndOfFrame(this);
    return deleted;
}

// Deletes one object ahead of the rest of the queue, but only if it was requested; otherwise it
// returns false and leaves the object alone.
bool wgaLevel::processDeleteObject(PSSG::PObject* object, bool notify)
{
    {
        wgaSpinLockScope lock(m_deleteRequestLock);
        uint32_t i = 0;
        while (i < m_deleteRequests.size() && m_deleteRequests[i] != object)
            ++i;
        if (object == nullptr || i == m_deleteRequests.size())
            return false;
        // Finding and removing happen under one hold of the lock, so of two callers with the same
        // object only one gets to delete it. The lock is given back before deleteObject, which
        // takes it again in forgetDeleteRequests.
        m_deleteRequests.remove(i);
    }
    deleteObject(object, notify);
    return true;
}

// ---- Deleting one object ------------------------------------------------------------------------

bool wgaLevel::editorActivateObject(PSSG::PObject* object)
{
    // Outside the editor, in an inactive level, or for an object not flagged as editor-activated,
    // nothing is touched and the result is false.
    if (object == nullptr || wcoPlatform::getApplicationType() != CommonCore::tvApplicationType_Editor || !isActive() ||
        !object->isEditorActivated())
        return false;
    bool activated = false;
    if (dnoSceneObject* sceneObject = dnoSceneObject::s_asSceneObject(object))
    {
        // The global matrix is brought up to date first, so the streaming and creation steps below
        // find the object where it really stands.
        sceneObject->updateGlobalMatrix();
        CommonCore::tvStreamingItem* item = nullptr;
        // Only models and particle systems have resources to stream here; for other scene objects
        // item stays null and the streaming step is skipped.
        if (object->isTypeOf(&dnoGraphicModel::s_element))
            item = &static_cast<dnoGraphicModel*>(object)->getResources();
        else if (object->isTypeOf(&dnoParticleSystem::s_element))
            item = &static_cast<dnoParticleSystem*>(object)->getResources();
        if (item != nullptr && m_streamingManager != nullptr)
            m_streamingManager->editorAddToGlobalContext(item);
        sceneObject->onEditorCreation();
        activated = true;
    }
    else if (object->isTypeOf(&PSSG::PNode::s_element) && wgaOcclusionManager::s_isTrackedObject(object))
    {
        PSSG::PNode* node = static_cast<PSSG::PNode*>(object);
        node->updateGlobalMatrix();
        if (m_occlusionManager != nullptr)
            m_occlusionManager->addNode(node, nullptr);
        activated = true;
    }
    else if (object->isTypeOf(&wacEntity::s_element))
    {
        editorActivateEntity(static_cast<wacEntity*>(object));
        activated = true;
    }
    // Not part of the chain above: a prefab instance may also have matched one of its branches,
    // and its placement is refreshed in either case.
    if (object->isTypeOf(&wacPrefabLevelInstance::s_element))
    {
        static_cast<wacPrefabLevelInstance*>(object)->refreshPlacement();
        activated = true;
    }
    return activated;
}

// Brings a newly added entity to the state of a loaded one. The order matters: its resources are
// registered and initialized before its streaming items are set up, and those must exist before
// they are handed to the global context.
void wgaLevel::editorActivateEntity(wacEntity* entity)
{
    if (entity->hasGameObject())
    {
        // Either the manager or its game interface may be absent; the entity is then activated
        // without telling the game.
        wgaGameManagerPC* manager = wgaGameManagerPC::s_getInstance();
        if (gcoGameInterface* game = manager != nullptr ? manager->getGameInterface() : nullptr)
            game->onEditorEntityAdded(entity);
    }
    // The editor loads the entity's files at once.
    wcoSynchronousLoadingProxy loader;
    entity->registerResources(loader);
    (void)entity->initializeResources();
    entity->initializeLevelStreamingItems();
    if (m_streamingManager != nullptr)
    {
        m_streamingManager->editorAddGlobalItemsToGlobalContext(entity->getStreamable());
        m_streamingManager->editorAddZoneItemsToGlobalContext(entity->getStreamable(), true);
    }
    if (PSSG::PNode* node = entity->getRootNode())
    {
        node->updateGlobalMatrix();
        // The added helpers follow the debug display like the level's own.
        const uint32_t flags = dreTraversalRefreshHelperVisibility::s_getDebugDisplayFlags();
        dreTraversalRefreshHelperVisibility refresh(flags,
                                                    (flags & dreTraversalRefreshHelperVisibility::c_debugDrawBit) != 0);
        (void)refresh.runDepthFirst(node);
    }
}

// Takes object out of whatever still refers to it, then deletes it. The steps need the object
// whole, so the delete comes last. The queue and dirty locks are each taken inside, so a caller
// must hold neither.
void wgaLevel::deleteObject(PSSG::PObject* object, bool notify)
{
    if (object == nullptr)
        return;
    // The type is read once and drives the branches below; an object can match several of them.
    const PSSG::PElement* type = object->getElement();
    const bool isNode = type->isTypeOf(&PSSG::PNode::s_element);
    // Sent before anything is taken apart, so that listeners can still read the name and the
    // object. Nodes are deleted without this event, whatever notify says.
    if (notify && !isNode)
        wgaEngineEventListener::s_broadcast(WGA_EVENT_CATEGORY_APPLICATION, WGA_EVENT_OBJECT_REMOVED,
                                            const_cast<char*>(object->getName()), 0, object);
    PSSG::PNode* node = isNode ? static_cast<PSSG::PNode*>(object) : nullptr;
    // A deleted node takes its subtree with it: nothing below it may stay in
    // a zone, a list or the dirty list either.
    if (node != nullptr && m_occlusionManager != nullptr)
        forEachInSubtree(node, [this](PSSG::PNode* walk) { m_occlusionManager->removeNode(walk, true, true); });
    if (m_streamingManager != nullptr)
        m_streamingManager->unregisterObject(object);
    // A deleted model takes its customised objects with it.
    if (type->isTypeOf(&dnoGraphicModel::s_element))
    {
        auto* model = static_cast<dnoGraphicModel*>(object);
        if (model->getCustomizationFlags() != 0)
            model->resetCustomization(DNO_CUSTOMIZATION_MATERIALS | DNO_CUSTOMIZATION_RENDER_DATA);
    }

    wacEntity* entity = type->isTypeOf(&wacEntity::s_element) ? static_cast<wacEntity*>(object) : nullptr;
    // Three cases: an entity gives its root node, a node that carries an entity gives itself, and
    // anything else gives null. Only the first two need their sounds stopped.
    PSSG::PNode* entityNode =
        entity != nullptr ? entity->getRootNode() : (entityOn(object) != nullptr ? node : nullptr);
    if (entityNode != nullptr)
    {
        if (smaSoundManager::s_instance != nullptr)
            smaSoundManager::s_instance->stopEmittersAttachedTo(entityNode);
        if (m_occlusionManager != nullptr)
            forEachInSubtree(entityNode,
                             [this](PSSG::PNode* walk) { m_occlusionManager->removeNode(walk, true, true); });
    }
    // The root of the nodes that go away: the object itself if it is a node, else the entity's
    // root node. For an entity without one, only the requests for it and its components are
    // dropped.
    PSSG::PNode* leaving = node != nullptr ? node : entityNode;
    if (leaving != nullptr && node == nullptr && entity == nullptr)
        leaving = nullptr;
    forgetDeleteRequests(object, leaving);
    if (leaving != nullptr)
    {
        // Held over the whole walk, so no other thread can queue a node of this subtree as dirty
        // between the search and the reset of its mark.
        wgaSpinLockScope lock(m_dirtyLock);
        forEachInSubtree(leaving,
                         [this](PSSG::PNode* walk)
                         {
                             // The mark mirrors membership of the list, so clean nodes skip the
                             // linear search.
                             if (walk->getDirtyTransformMark() == 0)
                                 return;
                             for (uint32_t i = 0; i < m_dirtyNodes.size(); ++i)
                                 if (m_dirtyNodes[i] == walk)
                                 {
                                     // The last entry fills the gap, which avoids shifting but
                                     // changes the order: removing A from A, B, C leaves C, B.
                                     m_dirtyNodes[i] = m_dirtyNodes[m_dirtyNodes.size() - 1];
                                     m_dirtyNodes.pop_back();
                                     break;
                                 }
                             walk->setDirtyTransformMark(0);
                         });
    }
    // The next component is looked up from the current one after its release, so release must
    // leave it attached to the entity.
    if (entity != nullptr)
    {
        // Its game components hear that the entity goes; then the entity
        // lets its scene node go, telling the gameplay library, and deletes
        // it.
        for (wacComponent* component = entity->getFirstComponent(); component != nullptr;
             component = entity->getNextComponent(component))
            if (component->isTypeOf(&wacGameComponent::s_element))
                static_cast<wacGameComponent*>(component)->release(true);
        entity->releaseRootNode(true);
    }
    // Zones give up their shape while they are still complete objects.
    if (type->isTypeOf(&wgaVisibilityZone::s_element))
        static_cast<wgaVisibilityZone*>(object)->removeShape();
    else if (type->isTypeOf(&wgaStreamingZone::s_element))
        static_cast<wgaStreamingZone*>(object)->deleteShape();
    delete object;
}

// ---- Dirty global transforms -------------------------------------------------------------------------

void wgaLevel::addDirtyGlobalTransform(PSSG::PNode* node)
{
    if (node == nullptr)
        return;
    wgaSpinLockScope lock(m_dirtyLock);
    if (node->getDirtyTransformMark() != 0)
        return;
    m_dirtyNodes.push_back(node);
    node->setDirtyTransformMark(1);
}

void wgaLevel::clearDirtyGlobalTransforms()
{
    wgaSpinLockScope lock(m_dirtyLock);
    // The marks are reset before the list is emptied. A node left marked would be refused by
    // addDirtyGlobalTransform from then on and its moves would be missed.
    for (uint32_t i = 0; i < m_dirtyNodes.size(); ++i)
        m_dirtyNodes[i]->setDirtyTransformMark(0);
    m_dirtyNodes.clear();
}

namespace
{
// Leaves the list as it is, so the nodes stay marked until clearDirtyGlobalTransforms is called.
void traverseDirty(wgaLevel& level, dreGlobalTransformTraversal& traversal)
{
    traversal.setPhase(dreGlobalTransformTraversal::PHASE_DIRTY);
    for (uint32_t i = 0; i < level.getDirtyGlobalTransformCount(); ++i)
        traversal.traverse(level.getDirtyGlobalTransform(i));
}

void traverseAnimated(wgaLevel& level, const PSSG::PNode* transientRoot, dreGlobalTransformTraversal& traversal)
{
    traversal.setPhase(dreGlobalTransformTraversal::PHASE_ANIMATED);
    PSSG::forEachListed<danSimpleAnimTree>(level.getDatabase(), &danSimpleAnimTree::s_element,
                                           [&](danSimpleAnimTree* tree)
                                           {
                                               PSSG::PNode* node = tree->getBoundObject();
                                               // Nodes directly below the transient root are left
                                               // to the transient phase, which traverses that root;
                                               // here they would be updated twice. A tree bound to
                                               // no object is skipped.
                                               if (node != nullptr && node->getParent() != transientRoot)
                                                   traversal.traverse(node);
                                           });
}

void traverseTransient(PSSG::PNode* transientRoot, dreGlobalTransformTraversal& traversal)
{
    traversal.setPhase(dreGlobalTransformTraversal::PHASE_TRANSIENT);
    if (transientRoot != nullptr)
        traversal.traverse(transientRoot);
}
} // namespace

void wgaGlobalTransformTask::doWork(uthTaskWorker*)
{
    // A task made without a traversal does no work, so a phase can be left out by passing null.
    if (m_traversal == nullptr)
        return;
    if (m_phase == dreGlobalTransformTraversal::PHASE_DIRTY)
        traverseDirty(m_level, *m_traversal);
    else if (m_phase == dreGlobalTransformTraversal::PHASE_ANIMATED)
        traverseAnimated(m_level, m_transientRoot, *m_traversal);
    else
        traverseTransient(m_transientRoot, *m_traversal);
}

// Runs the phases one after the other on the calling thread with a single traversal, then marks it
// finished. createGlobalTransformTasks is the counterpart that spreads the same phases over tasks.
void wgaLevel::updateGlobalTransforms(dreGlobalTransformTraversal& traversal)
{
    traverseDirty(*this, traversal);
    traverseAnimated(*this, getTransientRoot(), traversal);
    traverseTransient(getTransientRoot(), traversal);
    traversal.setPhase(dreGlobalTransformTraversal::PHASE_FINISHED);
}

// Must be called while the level is locked, because the task constructor reads the transient root.
// The three tasks have no order among themselves, so each should get its own traversal: a shared
// one would have its phase overwritten by another task.
void wgaLevel::createGlobalTransformTasks(dreGlobalTransformTraversal* dirty, dreGlobalTransformTraversal* animated,
                                          dreGlobalTransformTraversal* transient, int32_t priority,
                                          uthTask* predecessor, uthTask* afterDirty, uthTask* afterAll)
{
    uthTask* tasks[3] = {
        new wgaGlobalTransformTask("Update dirty static objects", *this, dirty,
                                   dreGlobalTransformTraversal::PHASE_DIRTY),
        new wgaGlobalTransformTask("Update static animated objects", *this, animated,
                                   dreGlobalTransformTraversal::PHASE_ANIMATED),
        new wgaGlobalTransformTask("Update transients objects", *this, transient,
                                   dreGlobalTransformTraversal::PHASE_TRANSIENT),
    };
    for (uthTask* task : tasks)
    {
        task->setPriority(priority);
        if (predecessor != nullptr)
            predecessor->addSuccessor(task);
    }
    // Work that needs only the dirty nodes can start without waiting for the other two tasks.
    if (afterDirty != nullptr)
        tasks[0]->addSuccessor(afterDirty);
    if (afterAll != nullptr)
    {
        tasks[1]->addSuccessor(afterAll);
        tasks[2]->addSuccessor(afterAll);
    }
}

} // namespace Tarvel
