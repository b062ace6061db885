// wcoPgzReloader.cpp
#include "engine/world/worldcore/wcoPgzReloader.h"

#include "common/commoncore/tvStringUtil.h"
#include "common/utility/uio/uioFileReader.h"
#include "common/utility/upr/uprFileInfo.h"
#include "common/utility/upr/uprPathResolver.h"
#include "engine/display/displaynodes/model/dnoGraphicModel.h"
#include "engine/display/displaynodes/model/dnoGraphicModelResources.h"
#include "engine/display/displaynodes/terrain/dnoTerrain.h"
#include "engine/display/displayrender/frame/dreDeferredRenderer.h"
#include "engine/display/displayrender/frame/dreRenderManager.h"
#include "engine/display/displayrender/lighting/dreLightRenderer.h"
#include "engine/display/displayrender/lighting/dreShadowRenderer.h"
#include "engine/display/displayrender/terrain/dreTerrainBlendTask.h"
#include "engine/sound/smaSoundManager.h"
#include "scenegraph/core/PSSGDatabase.h"
#include "scenegraph/core/PSSGLinkResolver.h"
#include "scenegraph/core/PSSGObject.h"
#include "scenegraph/io/PSSGDatabaseReadWrite.h"
#include "scenegraph/io/PSSGMemoryStream.h"
#include "scenegraph/os/PSSGMemorySystem.h"

#include <cstring>
#include <utility>

namespace Tarvel
{
namespace
{
const char* textOf(const CommonCore::tvString& text) { return text.c_str() != nullptr ? text.c_str() : ""; }

bool sameName(const char* a, const char* b) { return a != nullptr && b != nullptr && std::strcmp(a, b) == 0; }
} // namespace

PSSG::PDatabase* wcoPgzReloadTarget::findDatabase(const char* name)
{
    const uint32_t id = PSSG::PLinkResolver::findDatabaseIdByName(name);
    return id != 0 ? PSSG::PLinkResolver::findDatabase(id) : nullptr;
}

PSSG::PDatabase* wcoPgzReloadTarget::loadDatabase(const char* fileName, const char* databaseName)
{
    return wcoPgzReloader::s_readDatabase(fileName, databaseName);
}

void wcoPgzReloadTarget::getGraphicModels(PSSG::PDatabase* levelDatabase,
                                          CommonCore::tvVector<dnoGraphicModelResources*>& models)
{
    if (levelDatabase == nullptr)
        return;
    PSSG::forEachListed<dnoGraphicModel>(levelDatabase, &dnoGraphicModel::s_element,
                                         [&](dnoGraphicModel* model) { models.push_back(&model->getResources()); });
}

bool wcoPgzReloadTarget::getFileLocation(const CommonCore::tvFileName& fileName, CommonCore::tvString& location)
{
    // The record may be retired by a refresh on another thread: hold the
    // resolver's tables until the folder text is copied.
    uprPathResolver::uprNameHold hold;
    const uprFileInfo* info = uprPathResolver::getFileInfo(fileName);
    if (info == nullptr || info->folder == nullptr)
        return false;
    location = info->folder;
    return true;
}

void wcoPgzReloader::onFileChanged(const char* path)
{
    if (s_deferred)
    {
        s_pendingFiles.push_back(CommonCore::tvString(path != nullptr ? path : ""));
        return;
    }
    reload(path);
}

void wcoPgzReloader::setDeferred(bool deferred)
{
    if (deferred == s_deferred)
        return;
    s_deferred = deferred;
    if (deferred)
        return;
    // Taken out of the queue first: a reload that defers again queues into a
    // fresh queue instead of growing the one being walked.
    CommonCore::tvVector<CommonCore::tvString> pending(std::move(s_pendingFiles));
    s_pendingFiles.destroy();
    for (const CommonCore::tvString& path : pending)
        onFileChanged(path.c_str());
}

bool wcoPgzReloader::s_findFreeDatabaseName(const char* fileName, CommonCore::tvString& name)
{
    if (s_target == nullptr || fileName == nullptr || fileName[0] == '\0')
        return false;
    name = fileName;
    for (int32_t i = 1; s_target->findDatabase(name.c_str()) != nullptr; ++i)
    {
        if (i >= c_maxCopyNames)
            return false;
        name.format("%s%i", fileName, i);
    }
    return true;
}

PSSG::PDatabase* wcoPgzReloader::s_readDatabase(const char* fileName, const char* databaseName)
{
    if (fileName == nullptr || databaseName == nullptr || databaseName[0] == '\0')
        return nullptr;
    uioFileReader* reader = uprPathResolver::openStream(fileName);
    if (reader == nullptr)
        return nullptr;
    const uint64_t size = reader->size();
    void* bytes = size > 0 && size <= c_maxFileSize ? PSSG::PMalloc(static_cast<size_t>(size)) : nullptr;
    uint64_t done = 0;
    while (bytes != nullptr && done < size)
    {
        const uint64_t got = reader->read(static_cast<char*>(bytes) + done, size - done);
        if (got == 0)
            break;
        done += got;
    }
    const bool complete = bytes != nullptr && done == size;
    reader->close();
    delete reader;
    if (!complete)
    {
        PSSG::PFree(bytes);
        return nullptr;
    }

    PSSG::PDatabase* database = nullptr;
    PSSG::PResult result = PSSG::PE_RESULT_NO_ERROR;
    const uint32_t id = PSSG::PLinkResolver::createDatabase(databaseName, fileName, &result);
    if (result == PSSG::PE_RESULT_NO_ERROR && id != 0)
        database = PSSG::PLinkResolver::findDatabase(id);
    if (database != nullptr)
    {
        PSSG::PMemoryStream stream(bytes, size, false, PSSG::PSTREAM_INPUT);
        if (PSSG::PDatabaseReadWrite::load(database, &stream, nullptr, true) == PSSG::PE_RESULT_NO_ERROR)
        {
            database->markLoaded();
        }
        else
        {
            PSSG::PLinkResolver::destroyDatabase(database);
            database = nullptr;
        }
    }
    PSSG::PFree(bytes);
    return database;
}

// The order matters to the render thread and the levels: the copy is read
// first without any lock; the carry-over into the loaded database runs under
// the render-context lock and both write locks; level work, the lighting
// refresh and the sound rebind follow once those are released, each level
// under its own lock.
void wcoPgzReloader::reload(const char* path)
{
    wcoPgzReloadTarget* target = s_target;
    if (target == nullptr || path == nullptr || path[0] == '\0')
        return;

    PSSG::PDatabase* loaded = target->findDatabase(path);
    if (loaded == nullptr)
        return;

    // Only a file that the path resolver itself would open is reloaded: a
    // same-named file in another folder is not the loaded one.
    CommonCore::tvString normalised(path);
    CommonCore::tvStringUtil::normalizePath(normalised);
    CommonCore::tvString bareName(normalised);
    CommonCore::tvStringUtil::getFileName(bareName);
    const CommonCore::tvFileName fileName(textOf(bareName));
    CommonCore::tvString location;
    if (!target->getFileLocation(fileName, location) ||
        !CommonCore::tvStringUtil::containsPath(normalised, textOf(location)))
        return;

    CommonCore::tvString copyName;
    if (!s_findFreeDatabaseName(textOf(bareName), copyName))
        return;
    PSSG::PDatabase* reloaded = target->loadDatabase(textOf(bareName), textOf(copyName));
    if (reloaded == nullptr)
        return;

    bool shaderChanged = false;
    bool sortChanged = false;
    bool soundReloaded = false;
    bool modelsReplaced = false;

    target->lockRenderContext();
    const bool loadedLocked = target->writeLock(loaded);
    const bool reloadedLocked = target->writeLock(reloaded);
    if (loadedLocked && reloadedLocked)
    {
        target->prepareDatabase(reloaded);

        // Textures: a texture file holds one texture; a differently named
        // one is another texture and is left alone.
        PSSG::PObject* oldTexture = target->getFirstTexture(loaded);
        PSSG::PObject* newTexture = target->getFirstTexture(reloaded);
        if (oldTexture != nullptr && newTexture != nullptr && sameName(oldTexture->getName(), newTexture->getName()))
            target->carryTexture(oldTexture, newTexture);

        // Shader groups, pairwise in database order.
        CommonCore::tvVector<PSSG::PObject*> oldGroups;
        CommonCore::tvVector<PSSG::PObject*> newGroups;
        target->getShaderGroups(loaded, oldGroups);
        target->getShaderGroups(reloaded, newGroups);
        const uint32_t pairs = oldGroups.size() < newGroups.size() ? oldGroups.size() : newGroups.size();
        for (uint32_t i = 0; i < pairs; ++i)
        {
            // Compared before the replacement, which copies the value over.
            if (target->getShaderGroupSortValue(oldGroups[i]) != target->getShaderGroupSortValue(newGroups[i]))
                sortChanged = true;
            if (target->replaceShaderGroup(oldGroups[i], newGroups[i]))
            {
                target->resetShaderProgram(oldGroups[i]);
                shaderChanged = true;
            }
        }

        smaSoundManager* sound = smaSoundManager::s_instance;
        if (sound != nullptr && sound->hasReloadableAudio(reloaded))
        {
            sound->reloadAudio(loaded, reloaded);
            soundReloaded = true;
        }

        if (target->hasRootNode(reloaded))
        {
            target->replaceDatabase(textOf(bareName), reloaded);
            modelsReplaced = true;
        }
    }
    // Only one of the locks held: nothing was changed; release what is held.
    if (reloadedLocked)
        target->releaseWriteLock(reloaded);
    if (loadedLocked)
        target->releaseWriteLock(loaded);
    target->unlockRenderContext();

    // A copy that the resource manager did not take is the link resolver's.
    if (!modelsReplaced)
        target->resolveDatabaseLinks(reloaded);

    if (shaderChanged)
    {
        // Every loaded level may use the groups, not only the current one.
        CommonCore::tvVector<uint32_t> levelIds;
        target->getLevelIds(levelIds);
        for (uint32_t id : levelIds)
        {
            PSSG::PDatabase* levelDatabase = target->lockLevel(id);
            if (levelDatabase == nullptr)
                continue;
            target->rebindChangedShaders(levelDatabase, sortChanged);
            CommonCore::tvVector<dnoTerrain*> terrains;
            target->getTerrains(levelDatabase, terrains);
            for (dnoTerrain* terrain : terrains)
                terrain->onMaterialFileChanged();
            target->unlockLevel(id);
        }
        // The shadow parameter indices cached per shader group go before the
        // light passes look theirs up again on the new groups.
        const dreRenderManager* render = dreRenderManager::s_instance;
        dreDeferredRenderer* deferred = render != nullptr ? render->getRenderer() : nullptr;
        if (dreShadowRenderer* shadows = deferred != nullptr ? deferred->getShadowRenderer() : nullptr)
            shadows->resetShadowParamCaches();
        if (dreLightRenderer* lights = dreLightRenderer::s_instance)
            lights->buildShaderInstances(nullptr);
        dreRenderTerrainBlendTask::s_resetRingPosCache();
    }

    if (soundReloaded)
        smaSoundManager::s_instance->finishReload();

    uint32_t levelId = 0;
    if (modelsReplaced && target->getCurrentLevelId(levelId))
    {
        PSSG::PDatabase* levelDatabase = target->lockLevel(levelId);
        if (levelDatabase != nullptr)
        {
            target->deleteAllPrecreatedAnimTrees(levelId);
            CommonCore::tvVector<dnoGraphicModelResources*> models;
            target->getGraphicModels(levelDatabase, models);
            for (dnoGraphicModelResources* model : models)
            {
                if (sameName(model->getBaseMesh(), textOf(bareName)) &&
                    (model->getStateFlags() & dnoGraphicModelResources::c_noRebuildFlag) == 0)
                    model->rebuild();
            }
            CommonCore::tvVector<dnoTerrain*> terrains;
            target->getTerrains(levelDatabase, terrains);
            for (dnoTerrain* terrain : terrains)
                terrain->reloadTreeType(textOf(bareName));
            target->unlockLevel(levelId);
        }
    }
}

} // namespace Tarvel
