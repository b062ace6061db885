// danAnimationManagerTrees.cpp
// The animation manager's simple trees of graphic models.
#include "engine/display/displayanim/danAnimationManager.h"

#include "engine/display/displayanim/base/danAnimationSetAccess.h"
#include "engine/display/displayanim/base/danTimeController.h"
#include "engine/display/displayanim/danLevelAnimData.h"
#include "engine/display/displayanim/danSimpleAnimTree.h"
#include "engine/display/displaynodes/model/dnoGraphicModel.h"
#include "engine/world/worldactor/wacEntity.h"
#include "engine/world/worldgame/wgaLevel.h"
#include "scenegraph/animation/PSSGAnimationSet.h"
#include "scenegraph/core/PSSGDatabase.h"
#include "scenegraph/core/PSSGLinkResolver.h"

namespace Tarvel
{
namespace
{
// The level's root clock of type for the objects of database; null without
// level or animation data.
PSSG::PTimeController* levelTimeController(const PSSG::PDatabase* database, tviEAnimTimeControllerType type)
{
    const wgaLevel* level = wgaLevel::s_getLevelFromDatabase(database);
    const danLevelAnimData* data = level != nullptr ? level->getAnimationData() : nullptr;
    return data != nullptr ? data->getRootTimeController(int32_t(type)) : nullptr;
}

// The index of the set's first entry whose own animation is at hand; -1
// when none is.
int32_t firstReadyAnimation(const PSSG::PAnimationSet* set)
{
    const int32_t count = danGetAnimationCount(set);
    for (int32_t index = 0; index < count; ++index)
        if (danGetAnimation(set, index) != nullptr)
            return index;
    return -1;
}
} // namespace

danSimpleAnimTree* danAnimationManager::createSimpleAnimTree(PSSG::PDatabase* database, PSSG::PAnimationSet* set,
                                                             tviEAnimTimeControllerType type)
{
    if (database == nullptr)
        return nullptr;
    // A tree without a name, or one the database refuses, is destroyed.
    PSSG::PDatabaseUniqueNameHelper name(database, "SimpleAnimTree");
    PSSG::PObject* object = database->createAndAddObject(&danSimpleAnimTree::s_element, name);
    if (object == nullptr)
        return nullptr;
    auto* tree = static_cast<danSimpleAnimTree*>(object);
    tree->initialize(nullptr, database, set, levelTimeController(database, type));
    return tree;
}

bool danAnimationManager::createSimpleAnimTreeForGraphicModel(dnoGraphicModel& model, uint32_t databaseId,
                                                              tviEAnimTimeControllerType type, int32_t channelIndex,
                                                              tviEAnimReadyType readyType)
{
    // An entity with a blend tree of its own gets no simple trees.
    if (const auto* entity = static_cast<const wacEntity*>(model.getUserData(&wacEntity::s_element)))
        if (entity->getComponent(&danBlendTree::s_element) != nullptr)
            return false;
    if (databaseId == 0)
    {
        const char* baseMesh = model.getResources().getBaseMesh();
        uint32_t found = 0;
        if (baseMesh == nullptr ||
            PSSG::PLinkResolver::getDatabase(&found, baseMesh, nullptr, false) != PSSG::PE_RESULT_NO_ERROR)
            return false;
        databaseId = found;
    }
    PSSG::PDatabaseReadLock lock(databaseId, true);
    PSSG::PDatabase* database = lock.getDatabase();
    if (database == nullptr)
        return false;
    PSSG::PDatabaseListableIterator walk(database, &PSSG::PAnimationSet::s_element);
    while (PSSG::PObject* object = walk.next())
    {
        auto* set = static_cast<PSSG::PAnimationSet*>(object);
        const int32_t first = firstReadyAnimation(set);
        if (first < 0)
            continue;
        danSimpleAnimTree* tree = createSimpleAnimTree(model.getDatabase(), set, type);
        if (tree == nullptr)
            return false;
        tree->setNode(nullptr, &model, true);
        model.addAnimTree(tree);
        // The model deletes its trees: its database, when it goes, must
        // leave them to the model instead of deleting them first.
        tree->setOwnerObject(&model);
        tree->setDrivingParameterIndex(channelIndex);
        tree->setReadyMode(readyType);
        (void)tree->playByIndex(first, true, 1.0f, 0.0f, -1.0f);
    }
    return true;
}

void danAnimationManager::destroySimpleAnimTreeForGraphicModel(dnoGraphicModel& model)
{
    model.destroySimpleAnimTrees();
}

} // namespace Tarvel
