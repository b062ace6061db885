// danAnimationManager.cpp
#include "engine/display/displayanim/danAnimationManager.h"

#include "common/utility/urm/urmResourceManager.h"
#include "engine/display/displayanim/base/danTimeController.h"
#include "engine/display/displayanim/danBodyPartAnimTree.h"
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

PSSG::PAnimationSet* danAnimationManager::findAnimSet(const char* name, const char* baseMesh)
{
    (void)baseMesh;
    wgaAnimationLoader* loader = wgaAnimationLoader::s_instance;
    return loader != nullptr && name != nullptr ? loader->findAnimSetByName(name) : nullptr;
}

danBodyPartAnimTree* danAnimationManager::createBodyPartAnimTree(PSSG::PDatabase* database, PSSG::PAnimationSet* set,
                                                                 const danPooledAnimTreeDesc& desc)
{
    auto* tree = createTransient<danBodyPartAnimTree>(database, &danBodyPartAnimTree::s_element,
                                                      desc.m_animTreeId.c_str() != nullptr ? desc.m_animTreeId.c_str()
                                                                                           : "bodyPartAnimTree");
    if (tree == nullptr)
        return nullptr;
    tree->setDesc(desc);
    tree->reloadAnimSet(set);
    return tree;
}

} // namespace Tarvel
