// dnoTerrainMaterials.cpp
// The terrain's ground materials, texture arrays, trees and undergrowth.
// For now only the material files a level must load: nothing is made yet.
#include "engine/display/displaynodes/dnoTerrain.h"

#include "common/commoncore/tvResourceHandler.h"

namespace Tarvel
{
// Names to the handler the material files a level has to load for the terrain: the one in
// m_materialPath, those in m_materialFiles, then the default file. The baked resource goes through
// registerResources instead. The tree queries agree with each other: a count of 0 and a null mesh
// name for whatever index.
void dnoTerrain::listMaterialFiles(CommonCore::tvResourceHandler& handler) const
{
    // The text can be null, so that is tested before its first character is read; an empty path
    // registers nothing.
    if (m_materialPath.c_str() != nullptr && m_materialPath.c_str()[0] != '\0')
    {
        const CommonCore::tvFileName path(m_materialPath.c_str());
        handler.registerResource(CommonCore::tvFileNameRef(path));
    }
    for (const CommonCore::tvFileName& file : m_materialFiles)
        handler.registerResource(CommonCore::tvFileNameRef(file));
    // Registered on each call, even when other files were named, because getMaterialDatabaseName
    // answers with this file for whatever index it gets.
    const CommonCore::tvFileName fallback(c_defaultMaterialFile);
    handler.registerResource(CommonCore::tvFileNameRef(fallback));
}

void dnoTerrain::registerResources(CommonCore::tvResourceHandler& handler) { registerResourceOf(handler, *this); }

void dnoTerrain::fillMaterialTextureArrays() {}
void dnoTerrain::getCollisionTrees(CommonCore::tvVector<phTerrainCollisionTrees*>&) const {}
void dnoTerrain::resetUndergrowth(bool) {}
void dnoTerrain::onLibrariesReloaded() {}
void dnoTerrain::reloadTreeType(const char*) {}
void dnoTerrain::onMaterialFileChanged() { updateShaderParameters(); }
void dnoTerrain::purgeUnusedMaterials(PSSG::PDatabase*, const CommonCore::tvVector<PSSG::PMaterial*>&) {}
void dnoTerrain::createTreeRenderer() {}
void dnoTerrain::createUndergrowthRenderer() {}
void dnoTerrain::createTextureArrays() {}
void dnoTerrain::releaseRenderers(bool) {}
void dnoTerrain::linkTreesData(PSSG::PDatabase*) { m_treesData = nullptr; }
void dnoTerrain::prepareTreesAndMaterials() {}
const char* dnoTerrain::getMaterialDatabaseName(uint32_t) const { return c_defaultMaterialFile; }
uint32_t dnoTerrain::getTreeTypeCount() const { return 0; }
const char* dnoTerrain::getTreeTypeMeshName(uint32_t) const { return nullptr; }
void dnoTerrain::finishMaterialPreparation() {}

} // namespace Tarvel
