// dnoPatch.h
// A ground patch (element "PATCH"): a flat grid of triangles of a chosen
// density over a box centred on the node, drawn with a blended ground
// material. The drawable lives in an editable resource database of its own
// ("ter-<level>-<layer>-<version>.pgz"): a root with a patch render, its
// segment set and material. The patch streams that database through its
// streaming item; when it arrives the patch clones the render under itself,
// when it leaves the patch drops it. Until then node flag 0x1000 says that
// it has no drawable (the editor neither draws nor picks it); in the editor
// the flag goes when the resource arrives, in the game it stays.
// Main thread or the level's write lock.
#pragma once

#include "engine/display/displaynodes/dnoSceneObject.h"
#include "engine/world/worldgame/wgaEditableObject.h"

namespace PSSG
{
class PLinkHandler;
class PSegmentSet;
} // namespace PSSG

namespace Tarvel
{
class dpaPatchGridBuilder;
class dpaPatchRender;
class wgaLayer;
struct amaDrawOptions;

class TV_EXPORT dnoPatch final : public dnoStreamableNode<dnoPatch, dnoSceneObject, false>
{
public:
    static constexpr const char* c_resourceFormat = "ter-%s-%u-%u%s";
    // The patch has no drawable while this node flag is set.
    static constexpr uint32_t c_flagNoDrawable = 0x1000;
    // The node flags of the patch that its render inherits in the editor.
    static constexpr uint32_t c_renderMask = 0x80E083C;
    // Grid cells along an axis at most: the cell counts stay positive in
    // 16 bits, as the tools that read them expect.
    static constexpr int32_t c_maxSubdivisions = 32767;
    // The mesh mask of the patch render's segment set.
    static constexpr uint32_t c_meshMask = 63;

    // Box (5000, 5000, 2000), 2 x 2 cells, 2 triangles a square metre,
    // node flag 0x1000.
    dnoPatch(PSSG::PDatabase* database, const char* name);
    // The editor activates it when it is added to a running level.
    bool isEditorActivated() const override { return true; }

    // "BB_extend", "NbTrianglePerSquareMeter", "subdivisionsX",
    // "subdivisionsY" (absent: kept), the resource's "patchID" and
    // "invalidateLayer", the node; node flag 0x1000 after a good load.
    PSSG::PResult load(PSSG::PParser& parser) override;
    PSSG::PResult save(PSSG::PParser& parser) override;
    // The scene object's copy, then the box, the cell counts and the
    // density; the copy is marked cloned.
    PSSG::PResult cloneData(PSSG::PObject* clone, PSSG::PLinkHandler* handler) override;
    // A copy named name in target on layer with a resource database of its
    // own: the source's resource saved under the copy's new version in
    // "temp" and loaded. The patch render child is not copied. Null without
    // a layer or when the copy fails.
    dnoPatch* cloneInto(PSSG::PDatabase* target, PSSG::PLinkHandler* handler, wgaLayer* layer, const char* name);
    void setSettingsModified() override { m_resource.markChanged(); }

    wgaEditableResource& getEditableResource() { return m_resource; }
    const wgaEditableResource& getEditableResource() const { return m_resource; }
    // Called while its level registers resources: initializeLevelStreamingItems.
    virtual void registerStreamedFile() { initializeLevelStreamingItems(); }
    // With a resource version, the item names the resource's file.
    void initializeLevelStreamingItems();
    // The level or the layer was renamed: the item takes the resource's new
    // file name when it differs from its file.
    void onResourceNameChanged();

    // ---- Geometry ------------------------------------------------------------
    dpaPatchRender* getPatchRender();
    const dpaPatchRender* getPatchRender() const;
    // Stores the box (the node's bounds the centred box); with a patch render
    // it takes the box too and the grid is rebuilt.
    void setExtent(const float extent[3]);
    void setExtentOnly(const float extent[3]);
    const float* getExtent() const { return BB_extend; }
    // Stores the density and recomputes the cells (rebuilding).
    void setDensity(float trianglesPerSquareMetre);
    void setDensityOnly(float trianglesPerSquareMetre) { trianglesPerSquareMeter = trianglesPerSquareMetre; }
    float getDensity() const { return trianglesPerSquareMeter; }
    // sqrt(density / 2) cells a metre of box, each at most 32767. A density
    // or box side that is not a positive finite number leaves the cells as
    // they are. With rebuild, rebuildGeometry (its result; 0 otherwise).
    PSSG::PResult recomputeSubdivisions(bool rebuild);
    // buildGrid, then the mesh builder takes the box and the resource is
    // marked changed. 0; 13 (with an error naming the patch) when the grid
    // cannot be allocated, the old grid kept; 0 without a patch render.
    PSSG::PResult rebuildGeometry();
    // The grid of nx x ny cells over low..high into grid: vertex
    // j (nx + 1) + i, two triangles a cell, row by row. False, grid
    // unchanged, when the builder cannot hold it.
    static bool s_layOutGrid(dpaPatchGridBuilder& grid, uint32_t nx, uint32_t ny, const PSSG::PVector4& low,
                             const PSSG::PVector4& high);
    int32_t getSubdivisionsX() const { return subdivisionsX; }
    int32_t getSubdivisionsY() const { return subdivisionsY; }
    void setSubdivisions(int32_t x, int32_t y)
    {
        subdivisionsX = x;
        subdivisionsY = y;
    }
    bool isCloned() const { return m_cloned; }
    void setShowGrid(bool show) { showGrid = show; }
    bool isShowGrid() const { return showGrid; }

    // ---- Resource ------------------------------------------------------------
    // Makes the patch's resource database with its root, patch render,
    // segment set and material, names the item after it and builds the
    // grid. 0; 14 without a database; 5 when the render cannot be made.
    PSSG::PResult basicInit();
    // The resource database arrived: its render is cloned under the patch.
    void onResourceLoaded();
    // It left: the children go, node flag 0x1000 returns.
    void onResourceUnloaded();
    // After a database is loaded: the stream binding of its patch render
    // and, in the game, the processor copies of its render data let go.
    static void fixUpPatchRenders(PSSG::PDatabase* database);
    // A transient stream instance on render drawing set's first segment,
    // with a transient shader instance of the material's technique when its
    // shader is loaded. 9 for a render without material; else the first
    // binding error.
    static PSSG::PResult bindPatchRenderInstance(dpaPatchRender* render, PSSG::PSegmentSet* set);

    // ---- Editor ----------------------------------------------------------------
    // With showGrid: lines 10 m apart across the box.
    void drawGrid() const;
    static bool s_drawGrid(PSSG::PObject* object, const amaDrawOptions* options);
    static bool s_drawNothing(PSSG::PObject* object, const amaDrawOptions* options);

    // Registers "PatchRender" ("PATCH" is in the scene objects' list).
    static bool s_registerElementTypes();

    // Element "PATCH" (parent "SCENEOBJECT").
    static PSSG::PElement s_element;

private:
    bool buildGrid();
    void setCentredBounds();
    void instantiate();
    void resetItemFile(const char* fileName);

    float BB_extend[4] = {5000.0f, 5000.0f, 2000.0f, 0.0f};
    int32_t subdivisionsX = 2;
    int32_t subdivisionsY = 2;
    float trianglesPerSquareMeter = 2.0f;
    bool showGrid = false;
    bool m_cloned = false;
    wgaEditableResource m_resource{c_resourceFormat};
};

} // namespace Tarvel
