// dreTerrainMaterial.h
// The ground materials of a terrain. A material file (".ktm") is a scene-
// graph database holding one dreTerrainMaterial: a material whose named
// parameters ("DiffuseTexture", "RoughnessTexture", "NormalTexture" and
// the shader constants) the terrain hands to its shader instances with the
// suffix "[j]" of its index j, and whose three textures go into layer j of
// the terrain's texture arrays. dreTerrainMaterialsLegacy is the older
// single-object form ("terrainMaterials"), which sets its parameters on the
// instances itself. Both live in databases the level loads before binding;
// main thread or under the level lock.
#pragma once

#include "common/commoncore/tvExport.h"
#include "scenegraph/core/PSSGElement.h"
#include "scenegraph/shading/PSSGMaterial.h"

#include <cstdint>

namespace CommonCore
{
class tvResourceHandler;
}

namespace PSSG
{
class PDX11CommandList;
class PShaderInstance;
class PTexture;
} // namespace PSSG

namespace Tarvel
{
class dnoTerrain;

class TV_EXPORT dreTerrainMaterial : public PSSG::PMaterial
{
public:
    dreTerrainMaterial(PSSG::PDatabase* database, const char* name) : PSSG::PMaterial(database, name) {}
    const PSSG::PElement* getElement() const override { return &s_element; }
    bool isTypeOf(const PSSG::PElement* type) const override { return s_element.isTypeOf(type); }

    // Names the files the material needs (none of its own: its textures
    // live in its database).
    void registerResources(CommonCore::tvResourceHandler& handler) const;
    // After loading and after every preparation of its terrain's maps.
    void prepare() { ++m_preparations; }
    void prepareEntries() { ++m_entryPreparations; }
    // True once after the material was told its data library changed.
    bool hasChangedAfterReload()
    {
        const bool changed = m_changed;
        m_changed = false;
        return changed;
    }
    void markChangedByReload() { m_changed = true; }
    void refresh() { ++m_refreshes; }
    // Its parameters on instance, each name followed by suffix (may be
    // null); parameters the instance's shader lacks are skipped.
    void setShaderParameters(PSSG::PShaderInstance* instance, const char* suffix) const
    {
        applyToShaderInstance(instance, suffix);
    }
    // The texture bound to parameter; null without one.
    PSSG::PTexture* getTexture(const char* parameter) const;

    uint32_t getPreparationCount() const { return m_preparations; }
    uint32_t getEntryPreparationCount() const { return m_entryPreparations; }
    uint32_t getRefreshCount() const { return m_refreshes; }

    // Element "TERRAINMATERIAL" (parent "MATERIAL").
    static PSSG::PElement s_element;

private:
    uint32_t m_preparations = 0;
    uint32_t m_entryPreparations = 0;
    uint32_t m_refreshes = 0;
    bool m_changed = false;
};

class TV_EXPORT dreTerrainMaterialsLegacy : public PSSG::PMaterial
{
public:
    dreTerrainMaterialsLegacy(PSSG::PDatabase* database, const char* name) : PSSG::PMaterial(database, name) {}
    const PSSG::PElement* getElement() const override { return &s_element; }
    bool isTypeOf(const PSSG::PElement* type) const override { return s_element.isTypeOf(type); }

    void registerResources(CommonCore::tvResourceHandler& handler) const;
    // The two hooks after loading.
    void prepare() { ++m_preparations; }
    void prepareRendering() { ++m_preparations; }
    // Prepares its materials for terrain (the map loading), then hands
    // over to its material record once the maps are linked.
    void prepareForTerrain(dnoTerrain* terrain) { m_terrain = terrain; }
    void finishPreparation() { m_finished = true; }
    void setShaderParameters(PSSG::PShaderInstance* instance) const { applyToShaderInstance(instance, nullptr); }
    // Hands each texture it binds to list's preparation with request mask.
    void visitTextures(PSSG::PDX11CommandList& list, uint32_t mask) const;

    const dnoTerrain* getPreparedTerrain() const { return m_terrain; }
    bool isFinished() const { return m_finished; }

    // The object name of the older form.
    static constexpr const char* c_objectName = "terrainMaterials";
    // Element "TERRAINMATERIALSLEGACY" (parent "MATERIAL").
    static PSSG::PElement s_element;

private:
    dnoTerrain* m_terrain = nullptr;
    uint32_t m_preparations = 0;
    bool m_finished = false;
};

} // namespace Tarvel
