// dnoGraphicModelSummaryInfo.cpp
// The summaries of mesh files and the post-load hook that gives editor
// databases their triangle trees.
#include "engine/display/displaynodes/model/dnoGraphicModelSummaryInfo.h"

#include "common/utility/urm/urmResourceManager.h"
#include "engine/appli/amaEnvironment.h"
#include "engine/display/displaynodes/model/dnoGraphicModel.h"
#include "engine/display/displaynodes/model/dnoGraphicModelLevels.h"
#include "engine/display/displayrender/draw/ctVertexBufferCleaner.h"
#include "engine/world/worldcore/wcoPlatform.h"
#include "engine/world/worldextra/wexIntersectionTrees.h"
#include "engine/world/worldgame/wgaLevel.h"
#include "engine/world/worldgame/wgaLevelManager.h"
#include "scenegraph/core/PSSGDatabase.h"
#include "scenegraph/core/PSSGLinkResolver.h"
#include "scenegraph/io/PSSGDatabaseReadWrite.h"
#include "scenegraph/nodes/PSSGRootNode.h"
#include "scenegraph/renderdata/PSSGRenderIndexSource.h"
#include "scenegraph/shading/PSSGRenderInstance.h"
#include "scenegraph/shading/PSSGRenderNode.h"

#include <cstring>

namespace Tarvel
{
namespace
{
// The GUI's 3-D map is picked in the game too.
constexpr const char* c_mapPrefix = "mapgui3d_";
} // namespace

// Its address is the key s_generateSummaryInfo uses both to search a database for a summary and to
// create one, so the type that is registered and the type that is looked up cannot differ.
PSSG::PElement dnoGraphicModelSummaryInfo::s_element("GraphicModelSummaryInfo",
                                                     &PSSG::PObject::s_create<dnoGraphicModelSummaryInfo>,
                                                     &PSSG::PObject::s_element, nullptr, 0, 0);

dnoGraphicModelSummaryInfo::dnoGraphicModelSummaryInfo(PSSG::PDatabase* database, const char* name)
    : PSSG::PObject(database, name)
{
    // Set in the constructor, so the object is already transient when addObject puts it into the
    // mesh's database.
    setIsTransient(true);
}

// Integer division drops an incomplete last primitive: 7 indices of a triangle list give 2. The
// strip and fan cases test the length first, because 1 - 2 in unsigned arithmetic would wrap to
// 4294967295.
uint32_t dnoGraphicModelSummaryInfo::s_primitiveCount(uint32_t primitive, uint32_t indices)
{
    switch (primitive)
    {
    case PSSG::PE_PRIMITIVE_POINTS:
    case PSSG::PE_PRIMITIVE_POINTSPRITE:
    case PSSG::PE_PRIMITIVE_PATCH1CTRLPOINT:
        return indices;
    case PSSG::PE_PRIMITIVE_LINES:
        return indices / 2;
    // The line that closes the loop makes up for the one a strip lacks: 4 indices give 4 lines
    // here, but 3 as a line strip.
    case PSSG::PE_PRIMITIVE_LINELOOP:
        return indices;
    case PSSG::PE_PRIMITIVE_LINESTRIP:
        return indices > 1 ? indices - 1 : 0;
    case PSSG::PE_PRIMITIVE_TRIANGLES:
        return indices / 3;
    case PSSG::PE_PRIMITIVE_TRIANGLESTRIP:
    case PSSG::PE_PRIMITIVE_TRIANGLEFAN:
        return indices > 2 ? indices - 2 : 0;
    case PSSG::PE_PRIMITIVE_QUADS:
        return indices / 4;
    case PSSG::PE_PRIMITIVE_QUADSTRIP:
        // The first quad takes 4 indices and each further one takes 2, so 8 indices give 8 / 2 - 1
        // = 3 quads.
        return indices > 3 ? indices / 2 - 1 : 0;
    case PSSG::PE_PRIMITIVE_PATCH2CTRLPOINT:
    case PSSG::PE_PRIMITIVE_PATCH3CTRLPOINT:
    case PSSG::PE_PRIMITIVE_PATCH4CTRLPOINT:
    case PSSG::PE_PRIMITIVE_PATCH5CTRLPOINT:
        // The number of control points is derived from the enumerator, so the patch values must
        // stay consecutive: PATCH3 is 2 above PATCH1, which gives a divisor of 3, and 12 indices
        // make 4 patches.
        return indices / (primitive - PSSG::PE_PRIMITIVE_PATCH1CTRLPOINT + 1);
    default:
        return 0;
    }
}

void dnoGraphicModelSummaryInfo::fill(const dnoGraphicModel& model)
{
    dnoModelLevels levels;
    levels.collect(model.getRenderList());
    // Old counts are cleared first, so a second fill replaces the result instead of adding to it.
    m_levelCount = 0;
    for (uint32_t& count : m_primitiveCounts)
        count = 0;
    for (uint32_t level = 0; level < c_maxLevels; ++level)
    {
        uint32_t sum = 0;
        for (uint32_t i = 0; i < levels.m_render[level].size(); ++i)
            for (const PSSG::PRenderInstance* instance = levels.m_render[level][i]->getFirstRenderInstance();
                 instance != nullptr; instance = instance->getNextInNode())
            {
                PSSG::PRenderIndexSource* indices = nullptr;
                uint32_t primitive = PSSG::PE_PRIMITIVE_NONE;
                uint32_t count = 0;
                // An instance that has no draw info or no index source adds nothing, so geometry
                // drawn without indices is missing from the sums.
                if (instance->getDrawInfo(&indices, &primitive, &count) && indices != nullptr)
                    sum += s_primitiveCount(primitive, count);
            }
        // Levels that draw nothing take no slot, so a slot is not a level number: sums of 1200, 0,
        // 300 and 0 are stored as 1200 and 300 with m_levelCount 2.
        if (sum != 0)
            m_primitiveCounts[m_levelCount++] = sum;
    }
}

bool dnoGraphicModelSummaryInfo::s_registerElementType()
{
    PSSG::PElement::s_register(s_element);
    return PSSG::PObjectSerialization::registerMembers<dnoGraphicModelSummaryInfo>(&s_element);
}

// Finds or creates the summary under the write lock of the mesh database, then counts from the
// given model or from a temporary one. Null means the file name, the database or the creation of
// the object failed.
dnoGraphicModelSummaryInfo* dnoGraphicModel::s_generateSummaryInfo(const char* fileName, dnoGraphicModel* model)
{
    uint32_t id = 0;
    if (fileName == nullptr)
        return nullptr;
    const PSSG::PResult found = PSSG::PLinkResolver::getDatabase(&id, fileName, nullptr, false);
    // A database that exists under this name already is as good as a newly found one; an id of 0
    // is a failure whatever the result says.
    if ((found != PSSG::PE_RESULT_NO_ERROR && found != PSSG::PE_RESULT_OBJECT_OF_SAME_NAME_EXISTS) || id == 0)
        return nullptr;
    dnoGraphicModelSummaryInfo* summary = nullptr;
    {
        PSSG::PDatabaseWriteLock lock(id, true);
        PSSG::PDatabase* database = lock.getDatabase();
        if (database == nullptr)
            return nullptr;
        // Keeps the first summary listed and passes over later ones.
        PSSG::forEachListed<dnoGraphicModelSummaryInfo>(database, &dnoGraphicModelSummaryInfo::s_element,
                                                        [&](dnoGraphicModelSummaryInfo* existing)
                                                        { summary = summary != nullptr ? summary : existing; });
        // An existing summary is returned as it stands, even when the caller passes a model: fill
        // is not run again.
        if (summary != nullptr)
            return summary;
        PSSG::PResult result = PSSG::PE_RESULT_NO_ERROR;
        PSSG::PObject* object = database->createObject(&dnoGraphicModelSummaryInfo::s_element,
                                                       dnoGraphicModelSummaryInfo::c_objectName, &result);
        if (object == nullptr)
            return nullptr;
        if (database->addObject(object) != PSSG::PE_RESULT_NO_ERROR)
        {
            // The database has not taken the object over at this point, so it is deleted here.
            delete object;
            return nullptr;
        }
        summary = static_cast<dnoGraphicModelSummaryInfo*>(object);
    }
    if (model != nullptr)
    {
        summary->fill(*model);
        return summary;
    }
    // A model of the file bound for the count, and gone again.
    wgaLevelLock levelLock(wgaLevelManager::s_getCurrentLevelId());
    wgaLevel* level = levelLock.getLevel();
    PSSG::PDatabase* levelDatabase = level != nullptr ? level->getDatabase() : nullptr;
    // Without a current level there is no database to hold the temporary model, and the summary is
    // returned with its counts at 0.
    dnoGraphicModel* temporary = levelDatabase != nullptr ? s_createGraphicModel(levelDatabase, fileName, nullptr,
                                                                                 nullptr, nullptr, false, nullptr)
                                                          : nullptr;
    if (temporary != nullptr)
    {
        temporary->setIsTransient(true);
        // Runs the binding steps to their end in this call. A step that returns false ends the
        // loop too, so a model that cannot be bound does not hang it; fill then counts whatever
        // the render list holds.
        while (temporary->getBindingState() < c_stateBound && temporary->bindResourcesStep(false))
        {
        }
        summary->fill(*temporary);
        // The resources are unbound while the model still exists, and only then is it deleted.
        temporary->unbindResources(false, false);
        delete temporary;
    }
    return summary;
}

void dnoGraphicModel::s_buildEditorIntersectionTrees(PSSG::PDatabase* database)
{
    if (database == nullptr)
        return;
    (void)ctVertexBufferCleaner::s_clean(database);
    // Comparing just the length of the prefix makes this a "starts with" test, so "mapgui3d_world"
    // matches. A database without a name is not a map.
    const bool map =
        database->getName() != nullptr && std::strncmp(database->getName(), c_mapPrefix, std::strlen(c_mapPrefix)) == 0;
    const amaEnvironment* environment = amaEnvironment::s_instance;
    // Without an environment object nothing asks for the trees to be skipped, so the editor builds
    // them.
    const bool editor = wcoPlatform::getApplicationType() == CommonCore::tvApplicationType_Editor &&
                        (environment == nullptr || !environment->skipsEditorIntersectionTrees());
    if (!editor && !map)
        return;
    PSSG::PRootNode* root = PSSG::PRootNode::findRootNode(database);
    if (root == nullptr)
        return;
    // The mode asks for missing trees only, and the walk starts at the root node, so a database
    // without one was left above.
    WorldExtra::wexIntersectionTreeTraversal walk(database,
                                                  WorldExtra::wexIntersectionTreeTraversal::MODE_BUILD_MISSING);
    (void)walk.run(root);
}

} // namespace Tarvel
