// amaDatabaseCallbacks.h
// What the application does with scene databases as the resource manager's
// loading pipeline hands them over: a freshly linked database goes to the
// one engine layer that owns its first kind of content (particle patch
// renderers, a scene, particle settings, cutscenes, sound zones, animation
// sets, data blocks, textures, in that order), and only to that one. The
// layers install their element type and handler here; the database-loaded
// callback runs on a loading thread under the database's write lock.
#pragma once

#include <cstdint>

namespace PSSG
{
class PDatabase;
class PElement;
class PNode;
} // namespace PSSG

namespace Tarvel
{
// The owners, in the order a database is matched against them.
enum amaEDatabaseOwner : int32_t
{
    AMA_DATABASE_OWNER_PARTICLE_PATCHES = 0, // dpaPatchRender
    AMA_DATABASE_OWNER_SCENE,                // a root node, unless the name contains ".kle"
    AMA_DATABASE_OWNER_PARTICLE_SETTINGS,    // dpaSettings
    AMA_DATABASE_OWNER_CUTSCENES,            // wacCutscene
    AMA_DATABASE_OWNER_SOUND_ZONES,          // smuSoundZone
    AMA_DATABASE_OWNER_ANIMATION_SETS,       // PAnimationSet, the animation loader
    AMA_DATABASE_OWNER_DATA_BLOCKS,          // PDataBlock, the render-data refresh
    AMA_DATABASE_OWNER_TEXTURES,             // PTexture, the texture refresh
    AMA_DATABASE_OWNER_COUNT,
    AMA_DATABASE_OWNER_NONE = -1,
};

class amaDatabaseCallbacks
{
public:
    using Handler = void (*)(PSSG::PDatabase* database);

    // The element type an owner takes databases by (null: that layer does
    // not take any yet) and its handler (null: it takes them and does
    // nothing). The scene graph's own types are preset.
    static void s_setOwner(amaEDatabaseOwner owner, const PSSG::PElement* type, Handler handler);
    static void s_resetOwners();

    // Hands database to the first owner whose type it holds; that owner,
    // or AMA_DATABASE_OWNER_NONE.
    static amaEDatabaseOwner s_onDatabaseLoaded(PSSG::PDatabase* database);
    // The nearest scene object at or above node, or null.
    static PSSG::PNode* s_findSceneObject(PSSG::PNode* node);

    // Installs s_onDatabaseLoaded with the loading pipeline; uninstall
    // removes it again.
    static void s_install();
    static void s_uninstall();
};

} // namespace Tarvel
