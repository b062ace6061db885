// amaDatabaseCallbacks.cpp
#include "engine/appli/amaDatabaseCallbacks.h"

#include "common/utility/urm/urmLoadingPipeline.h"
#include "engine/display/displaynodes/dnoSceneObject.h"
#include "engine/display/displaynodes/effects/dnoPatch.h"
#include "engine/display/displaynodes/model/dnoGraphicModel.h"
#include "engine/display/displayparticle/dpaPatchRender.h"
#include "engine/world/worldgame/wgaAnimationLoader.h"
#include "scenegraph/animation/PSSGAnimationSet.h"
#include "scenegraph/core/PSSGDatabase.h"
#include "scenegraph/nodes/PSSGRootNode.h"
#include "scenegraph/render/PSSGTexture.h"
#include "scenegraph/renderdata/PSSGDataBlock.h"

#include <cstring>

namespace Tarvel
{
namespace
{
struct amaDatabaseOwnerRecord
{
    const PSSG::PElement* m_type;
    amaDatabaseCallbacks::Handler m_handler;
};

// Databases of animation sets join the animation loader's list (under the
// database's write lock: the loader's lock comes second) and leave it as
// they unload.
void addAnimSetDatabase(PSSG::PDatabase* database)
{
    if (wgaAnimationLoader* loader = wgaAnimationLoader::s_instance)
        loader->addAnimSetDatabase(database);
}

void removeAnimSetDatabase(PSSG::PDatabase* database)
{
    wgaAnimationLoader* loader = wgaAnimationLoader::s_instance;
    if (loader != nullptr && database != nullptr && database->getObjectCount(&PSSG::PAnimationSet::s_element) != 0)
        loader->removeAnimSetDatabase(database);
}

// The scene graph's types are known here; the engine layers' own types
// join when those layers install them. Scene databases are the display
// layer's: its post-load hook gives editor databases their triangle trees;
// the data-block owner prepares the layers' customisation databases ("c-").
const amaDatabaseOwnerRecord c_defaultOwners[AMA_DATABASE_OWNER_COUNT] = {
    {&dpaPatchRender::s_element, &dnoPatch::fixUpPatchRenders},
    {&PSSG::PRootNode::s_element, &dnoGraphicModel::s_buildEditorIntersectionTrees},
    {nullptr, nullptr},
    {nullptr, nullptr},
    {nullptr, nullptr},
    {&PSSG::PAnimationSet::s_element, &addAnimSetDatabase},
    {&PSSG::PDataBlock::s_element, &dnoGraphicModel::s_onCustomizationDatabaseLoaded},
    {&PSSG::PTexture::s_element, nullptr},
};

amaDatabaseOwnerRecord s_owners[AMA_DATABASE_OWNER_COUNT] = {
    c_defaultOwners[0], c_defaultOwners[1], c_defaultOwners[2], c_defaultOwners[3],
    c_defaultOwners[4], c_defaultOwners[5], c_defaultOwners[6], c_defaultOwners[7],
};

// Level-state databases carry a root node that is not a scene.
constexpr const char* c_levelStateExtension = ".kle";
} // namespace

void amaDatabaseCallbacks::s_setOwner(amaEDatabaseOwner owner, const PSSG::PElement* type, Handler handler)
{
    if (owner < 0 || owner >= AMA_DATABASE_OWNER_COUNT)
        return;
    s_owners[owner] = {type, handler};
}

void amaDatabaseCallbacks::s_resetOwners()
{
    for (int32_t i = 0; i < AMA_DATABASE_OWNER_COUNT; ++i)
        s_owners[i] = c_defaultOwners[i];
}

amaEDatabaseOwner amaDatabaseCallbacks::s_onDatabaseLoaded(PSSG::PDatabase* database)
{
    if (database == nullptr)
        return AMA_DATABASE_OWNER_NONE;
    for (int32_t i = 0; i < AMA_DATABASE_OWNER_COUNT; ++i)
    {
        const amaDatabaseOwnerRecord& owner = s_owners[i];
        if (owner.m_type == nullptr || database->getObjectCount(owner.m_type) == 0)
            continue;
        if (i == AMA_DATABASE_OWNER_SCENE && database->getName() != nullptr &&
            std::strstr(database->getName(), c_levelStateExtension) != nullptr)
            continue;
        if (owner.m_handler != nullptr)
            owner.m_handler(database);
        return amaEDatabaseOwner(i);
    }
    return AMA_DATABASE_OWNER_NONE;
}

PSSG::PNode* amaDatabaseCallbacks::s_findSceneObject(PSSG::PNode* node)
{
    for (; node != nullptr; node = node->getParent())
    {
        if (node->isTypeOf(&dnoSceneObject::s_element))
            return node;
    }
    return nullptr;
}

void amaDatabaseCallbacks::s_install()
{
    urmLinkResolver::setDatabaseHooks([](PSSG::PDatabase* database) { (void)s_onDatabaseLoaded(database); },
                                      &removeAnimSetDatabase);
}

void amaDatabaseCallbacks::s_uninstall() { urmLinkResolver::setDatabaseHooks(nullptr, nullptr); }

} // namespace Tarvel
