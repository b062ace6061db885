// danLevelAnimData.cpp
#include "engine/display/displayanim/danLevelAnimData.h"

#include "engine/display/displayanim/base/danTimeController.h"
#include "engine/display/displayanim/danAnimationManager.h"
#include "engine/display/displayanim/danBodyPartAnimTree.h"
#include "engine/display/displayanim/danSimpleAnimTree.h"
#include "scenegraph/core/PSSGDatabase.h"

#include <cmath>
#include <new>

namespace Tarvel
{
// ---- Root clocks ----------------------------------------------------------------

namespace
{
// Names of the root clocks in the level's database, by root type.
constexpr const char* c_rootTimeControllerNames[danLevelAnimData::c_rootTimeControllerCount] = {"systemTimeController",
                                                                                                "gameTimeController"};

// A root's time of the frame: the real time for the system root, the game
// time for the game root.
double rootTimeOfFrame(const wcoClock& frameTime, int32_t index)
{
    return index == danLevelAnimData::c_systemRoot ? frameTime.getRealTime() : frameTime.getGameTime();
}
} // namespace

danLevelAnimData::danLevelAnimData(PSSG::PDatabase* database) : m_database(database), m_treesPool(database)
{
    // The batch lists are made in full at once, so an ordinary frame never
    // grows them.
    (void)m_nodeBatchFreeList.allocateBlock(50);
    (void)m_bodyBatchFreeList.allocateBlock(10);
    if (database == nullptr)
        return;
    for (int32_t index = 0; index < c_rootTimeControllerCount; ++index)
    {
        PSSG::PObject* object =
            database->createAndAddObject(&danTimeController::s_element, c_rootTimeControllerNames[index]);
        if (object == nullptr)
            continue;
        object->setIsTransient(true);
        m_roots[index] = static_cast<danTimeController*>(object);
    }
}

danLevelAnimData::~danLevelAnimData() { releaseBatches(); }

danTimeController* danLevelAnimData::getRootTimeController(int32_t index) const
{
    return index >= 0 && index < c_rootTimeControllerCount ? m_roots[index] : nullptr;
}

void danLevelAnimData::setFrameTime(const wcoClock& frameTime)
{
    m_frameTime = frameTime;
    for (int32_t index = 0; index < c_rootTimeControllerCount; ++index)
    {
        if (m_roots[index] != nullptr)
            m_roots[index]->setTime(float(rootTimeOfFrame(frameTime, index) - m_rootStartTimes[index]));
    }
}

void danLevelAnimData::restartClocks(const wcoClock& frameTime)
{
    for (int32_t index = 0; index < c_rootTimeControllerCount; ++index)
    {
        m_rootStartTimes[index] = rootTimeOfFrame(frameTime, index);
        if (m_roots[index] != nullptr)
            m_roots[index]->setTime(0.0f);
    }
}

// ---- The frame's batches -----------------------------------------------------------------

namespace
{
// The number of task-flag values a body batch can have (three flag bits).
constexpr uint32_t c_taskFlagValues = 8;

template <class TBatch>
void pushFront(TBatch* batch, TBatch*& list)
{
    batch->m_next = list;
    list = batch;
}

// What a new batch records of its trees: body batches their task flags.
void markBatch(danNodeBatch&, uint32_t) {}
void markBatch(danBodyBatch& batch, uint32_t taskFlags) { batch.m_taskFlags = taskFlags; }

// Adds tree to the open batch (made from freeList when there is none); a
// batch that becomes full goes to the front of list and none is open then.
// A tree for which no batch can be had is left out.
template <class TBatch, class TTree>
void addToOpenBatch(TTree* tree, TBatch*& open, TBatch*& list, PSSG::PFreeList& freeList, uint32_t capacity,
                    uint32_t taskFlags)
{
    if (open == nullptr)
    {
        void* block = freeList.allocate();
        if (block == nullptr)
            return;
        open = new (block) TBatch();
        markBatch(*open, taskFlags);
        open->m_capacity = capacity;
        open->m_trees.reserve(capacity);
    }
    open->m_trees.push_back(tree);
    if (open->isFull())
    {
        pushFront(open, list);
        open = nullptr;
    }
}
} // namespace

void danLevelAnimData::collectBatches(PSSG::PDatabase* database)
{
    releaseBatches();
    if (database == nullptr)
        return;
    const int32_t nodeSize = danAnimationManager::s_nodeBatchSize;
    const uint32_t nodeCapacity =
        nodeSize > int32_t(danNodeBatch::c_inlineTrees) ? uint32_t(nodeSize) : danNodeBatch::c_inlineTrees;
    danNodeBatch* openNode = nullptr;
    PSSG::forEachListed<danSimpleAnimTree>(
        database, &danSimpleAnimTree::s_element,
        [&](danSimpleAnimTree* tree)
        { addToOpenBatch(tree, openNode, m_nodeBatches, m_nodeBatchFreeList, nodeCapacity, 0u); });
    if (openNode != nullptr)
        pushFront(openNode, m_nodeBatches);

    const int32_t bodySize = danAnimationManager::s_bodyBatchSize;
    const uint32_t bodyCapacity = bodySize > 1 ? uint32_t(bodySize) : 1u;
    danBodyBatch* openBody[c_taskFlagValues] = {};
    PSSG::forEachListed<danBodyPartAnimTree>(database, &danBodyPartAnimTree::s_element,
                                             [&](danBodyPartAnimTree* tree)
                                             {
                                                 if (!tree->isReady())
                                                     return;
                                                 const uint32_t flags = tree->getTaskFlags() & (c_taskFlagValues - 1);
                                                 addToOpenBatch(tree, openBody[flags], m_bodyBatches,
                                                                m_bodyBatchFreeList, bodyCapacity, flags);
                                             });
    for (danBodyBatch* open : openBody)
        if (open != nullptr)
            pushFront(open, m_bodyBatches);
}

void danLevelAnimData::releaseBatches()
{
    while (danNodeBatch* batch = m_nodeBatches)
    {
        m_nodeBatches = batch->m_next;
        batch->~danNodeBatch();
        m_nodeBatchFreeList.free(batch);
    }
    while (danBodyBatch* batch = m_bodyBatches)
    {
        m_bodyBatches = batch->m_next;
        batch->~danBodyBatch();
        m_bodyBatchFreeList.free(batch);
    }
}

void danLevelAnimData::setCameraData(const PSSG::PNode* camera, float lodRadius)
{
    m_hasCameraData = camera != nullptr;
    if (camera == nullptr)
        return;
    const PSSG::PMatrix4& world = camera->getGlobalMatrix();
    m_cameraPosition = PSSG::PVector4{world.m_rows[3].x, world.m_rows[3].y, world.m_rows[3].z, 0.0f};
    const PSSG::PVector4& axis = world.m_rows[2];
    const float length = std::sqrt(axis.x * axis.x + axis.y * axis.y + axis.z * axis.z);
    const float scale = length > 0.0f ? -1.0f / length : 0.0f;
    m_cameraNormal = PSSG::PVector4{axis.x * scale, axis.y * scale, axis.z * scale, 0.0f};
    m_cameraDistance = -(m_cameraNormal.x * m_cameraPosition.x + m_cameraNormal.y * m_cameraPosition.y +
                         m_cameraNormal.z * m_cameraPosition.z);
    m_lodRadiusSquared = lodRadius * lodRadius;
}

} // namespace Tarvel
