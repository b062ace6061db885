// wacPrefabLevelInstance.h
// A prefab placed in a level database (element "PrefabLevelInstance"): a
// scene node whose element tree mirrors its prefab's and keeps the
// designer's changes as patches. Instantiating it makes its objects (scene
// nodes, entities with their components and game objects) as transient
// direct children of the instance node; saving it first captures what was
// changed on them into patches. A level gathers the prefab files its
// instances depend on into its prefabs context and loads them, then relinks
// and instantiates every instance; the editor refreshes the placement of an
// instance added to a running level. Main thread, with the level database
// writable.
#pragma once

#include "common/commoncore/tvExport.h"
#include "engine/world/worldactor/wacPrefabTree.h"

#include <cstdint>

namespace CommonCore
{
class tvResourceHandler;
}

namespace Tarvel
{
struct amaDrawOptions;

class TV_EXPORT wacPrefabLevelInstance final : public wacPrefabTree
{
public:
    // The box of an instance that made nothing, and of a new one.
    static constexpr float c_emptyHalfExtent = 50.0f;
    static constexpr float c_newHalfExtent = 20.0f;
    // The editor marker: size and count of operation 41 of the debug draw.
    static constexpr float c_markerSize = 50.0f;
    static constexpr int32_t c_markerCount = 8;

    wacPrefabLevelInstance(PSSG::PDatabase* database, const char* name);
    // Uninstantiates first when instantiated.
    ~wacPrefabLevelInstance() override;

    const PSSG::PElement* getElement() const override;
    bool isTypeOf(const PSSG::PElement* type) const override;
    // The editor sets up an instance added to a running level.
    bool isEditorActivated() const override { return true; }
    void removeAllUserData() override;
    PSSG::PResult cloneData(PSSG::PObject* clone, PSSG::PLinkHandler* handler) override;
    // Captures first when instantiated, then clones; the clone is compiled
    // and, when this one is instantiated, instantiated too.
    PSSG::PNode* clone(PSSG::PDatabase* target, PSSG::PResult* result) override;
    PSSG::PResult load(PSSG::PParser& parser) override;
    PSSG::PResult save(PSSG::PParser& parser) override;
    void releaseElementLinks() override;
    bool clearPatches(bool compile) override;
    bool pushPatchesToAsset(bool compile) override;
    bool clearPatchesAndRebuild() override;

    // A new instance of asset under parent, in database, named name (none:
    // "Prefab_" and the asset's database name without extension), unique in
    // the database; null when it cannot be added.
    static wacPrefabLevelInstance* s_create(PSSG::PDatabase* database, PSSG::PNode* parent, wacPrefabAsset* asset,
                                            const char* name);

    // The prefab file the instance places ("" for none).
    const char* getAncestorName() const;
    // Names the prefab file to collector, when the instance places one.
    void reportDependencies(CommonCore::tvResourceHandler& collector) const;

    // ---- Instantiation -------------------------------------------------------
    // Makes the objects; false when already instantiated or when an element
    // fails (everything made is deleted again).
    bool instantiate();
    // Deletes the made objects.
    bool uninstantiate();
    // The "Instantiated" switch: off captures the changes first.
    void setInstantiated(bool instantiated);
    bool isInstantiated() const { return m_instantiated; }
    // Relinks the root to its prefab, compiles and instantiates (all three
    // run); true when every step succeeded.
    bool relinkAndInstantiate();
    // The node's box from its made objects (always holding the origin);
    // +-50 when not instantiated.
    void updateBounds();
    // The editor's set-up of an instance added to a running level: the
    // global matrix, then the box.
    void refreshPlacement();
    // Brings the global matrices of the made nodes up to date and tells the
    // made entities they moved.
    void propagateTransform();
    // The "TransfertPatchsToPrefab" action: pushes the patches into the
    // prefab, saves its files and rebuilds every instance of the database.
    // False when a step failed (the failed save is reported).
    bool transferPatchesToPrefab();
    // Rebuilds every instance of database that is out of date; the count.
    static uint32_t s_rebuildAll(PSSG::PDatabase* database);

    // Editor drawing callbacks of the main-object table (main thread only).
    static bool s_drawNothing(PSSG::PObject* object, const amaDrawOptions* options);
    static bool s_drawEditor(PSSG::PObject* object, const amaDrawOptions* options);

    // Element "PrefabLevelInstance" (parent "PrefabTree").
    static PSSG::PElement s_element;

private:
    // Root uninstantiation, flag cleared, bounds updated.
    bool undo();

    bool m_instantiated = false;
};

} // namespace Tarvel
