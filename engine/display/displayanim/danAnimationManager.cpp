// danAnimationManager.cpp
#include "engine/display/displayanim/danAnimationManager.h"

#include "common/utility/urm/urmResourceManager.h"
#include "engine/display/displayanim/base/danTimeController.h"
#include "engine/display/displayanim/danBodyPartAnimTree.h"
#include "engine/display/displayanim/danSimpleAnimTree.h"
#include "engine/display/displaynodes/model/dnoGraphicModel.h"
#include "engine/world/worldgame/wgaAnimationLoader.h"
#include "scenegraph/core/PSSGDatabase.h"
#include "scenegraph/core/PSSGLinkResolver.h"
#include "scenegraph/nodes/PSSGRootNode.h"

namespace Tarvel
{
namespace
{
// A new transient object of type in database, named uniquely from base.
template <typename T>
T* createTransient(PSSG::PDatabase* database, const PSSG::PElement* type, const char* base)
{
    if (database == nullptr)
        return nullptr;
    PSSG::PDatabaseUniqueNameHelper name(database, base);
    PSSG::PObject* object = database->createAndAddObject(type, name);
    if (object == nullptr)
        return nullptr;
    object->setIsTransient(true);
    return static_cast<T*>(object);
}
} // namespace

// ---- Animation of graphic models ------------------------------------------------------

danSimpleAnimTree* danAnimationManager::createSimpleAnimTreeForGraphicModel(dnoGraphicModel* model, uint32_t databaseId,
                                                                            int32_t flag, int32_t dayNightChannel,
                                                                            int32_t mode)
{
    (void)flag;
    if (model == nullptr)
        return nullptr;
    auto* tree =
        createTransient<danSimpleAnimTree>(model->getDatabase(), &danSimpleAnimTree::s_element, "simpleAnimTree");
    if (tree == nullptr)
        return nullptr;
    tree->setModel(model);
    tree->setDatabaseId(databaseId);
    tree->setPlayback(dayNightChannel, mode);
    model->addAnimTree(tree);
    return tree;
}

void danAnimationManager::destroySimpleAnimTreeForGraphicModel(dnoGraphicModel* model)
{
    if (model != nullptr)
        model->destroySimpleAnimTrees();
}

} // namespace Tarvel
