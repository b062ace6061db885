// danLevelAnimData.cpp
#include "engine/display/displayanim/danLevelAnimData.h"

#include "common/utility/urm/urmResourceManager.h"
#include "engine/display/displayanim/base/danTimeController.h"
#include "engine/display/displayanim/danAnimationManager.h"
#include "engine/display/displayanim/danBodyPartAnimTree.h"
#include "scenegraph/core/PSSGDatabase.h"
#include "scenegraph/core/PSSGLinkResolver.h"
#include "scenegraph/nodes/PSSGRootNode.h"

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

danLevelAnimData::danLevelAnimData(PSSG::PDatabase* database) : m_database(database)
{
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

// ---- Pool -----------------------------------------------------------------------

bool danLevelAnimData::precreateTrees(const danPooledAnimTreeDesc& key, int32_t count)
{
    if (count <= 0)
        return false;
    m_trees.findOrInsert(key) += count;
    return true;
}

int32_t danLevelAnimData::getTreeCount(const danPooledAnimTreeDesc& key) const
{
    const int32_t* count = m_trees.findValue(key);
    return count != nullptr ? *count : 0;
}

void danLevelAnimData::emptyPool()
{
    m_trees.clear();
    // The waiting trees are objects of the level database; once that is gone
    // they went with it.
    const bool databaseAlive = m_database != nullptr && m_database->isValid() &&
                               PSSG::PLinkResolver::findDatabase(m_database->getID()) == m_database;
    if (databaseAlive)
        for (uint32_t i = 0; i < m_waiting.size(); ++i)
            delete m_waiting[i];
    m_waiting.destroy();
}

danBodyPartAnimTree* danLevelAnimData::takeTree(const danPooledAnimTreeDesc& key)
{
    int32_t* count = m_trees.findValue(key);
    if (count == nullptr || *count <= 0)
        return nullptr;
    danBodyPartAnimTree* tree = nullptr;
    for (uint32_t i = 0; i < m_waiting.size() && tree == nullptr; ++i)
    {
        if (m_waiting[i]->getDesc() < key || key < m_waiting[i]->getDesc())
            continue;
        tree = m_waiting[i];
        m_waiting.removeDontPreserveOrder(i);
    }
    if (tree == nullptr)
    {
        tree = danAnimationManager::createBodyPartAnimTree(
            m_database, danAnimationManager::findAnimSet(key.m_animSetName.c_str(), nullptr), key);
        if (tree == nullptr)
            return nullptr;
    }
    tree->setPool(this);
    --*count;
    return tree;
}

bool danLevelAnimData::giveBackTree(danBodyPartAnimTree* tree)
{
    if (tree == nullptr || tree->getPool() != this)
        return false;
    ++m_trees.findOrInsert(tree->getDesc());
    m_waiting.push_back(tree);
    return true;
}

PSSG::PNode* danLevelAnimData::loadBaseMesh(PSSG::PDatabase* database, const char* baseMesh)
{
    if (database == nullptr || baseMesh == nullptr)
        return nullptr;
    uint32_t id = 0;
    if (urmResourceManager::s_utilityResourceManager.getDatabase(id, baseMesh) != PSSG::PE_RESULT_NO_ERROR || id == 0)
        return nullptr;
    PSSG::PDatabaseReadLock lock(id, true);
    PSSG::PRootNode* root = lock.getDatabase() != nullptr ? PSSG::PRootNode::findRootNode(lock.getDatabase()) : nullptr;
    return root != nullptr ? root->clone(database, nullptr) : nullptr;
}

} // namespace Tarvel
