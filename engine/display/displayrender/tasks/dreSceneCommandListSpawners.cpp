// dreSceneCommandListSpawners.cpp
#include "engine/display/displayrender/tasks/dreSceneCommandListSpawners.h"

#include "common/utilitythreading/uthTaskManager.h"
#include "engine/display/displayrender/frame/dreDeferredRenderer.h"
#include "engine/display/displayrender/frame/dreRenderTargetManager.h"
#include "engine/display/displayrender/lighting/dreLightRenderer.h"
#include "scenegraph/render/PSSGRenderContext.h"

namespace Tarvel
{
namespace
{
using R = dreDeferredRenderer;

// The frame's targets a pass names, resolved when the spawner runs.
enum dreTarget : int32_t
{
    // Not an index: targetOf sends it to its default case, which gives null and leaves the slot
    // unbound.
    T_NONE = -1,
    T_GB_DEPTH = 0,
    // The four values from here to T_GB_MOTION must stay consecutive and in the order of
    // m_gBuffer, because targetOf subtracts T_GB_DIFF to get the array index.
    T_GB_DIFF,
    T_GB_MATERIAL,
    T_GB_NORMAL,
    T_GB_MOTION,
    T_LIGHTED_SCENE_DEPTH,
    T_LIGHTED_HDR,
    T_SCENE_LDR, // the current LDR scene target
};

// The 64-bit operand matters: the tables use bits up to 49, and shifting a plain int that far is
// undefined. n must stay below 64.
constexpr uint64_t bit(uint32_t n) { return uint64_t(1) << n; }

// Set by the longest rows, the two alpha lit depth rows with six entries each. A row with a
// seventh entry does not compile until this is raised.
constexpr uint32_t c_maxEntries = 6;

// One list group of a spawner: one spawn call.
struct dreSpawnRow
{
    const char* m_name;
    uint32_t m_colour;
    int32_t m_statisticsPass;
    int32_t m_priority; // of the chunk tasks
    // No two rows in the tables name the same set, so each spawn call fills a set of its own and
    // the sets can be executed separately.
    uint32_t m_set;     // dreDeferredRenderer::CommandListSet
    // This and the colours hold dreTarget values, not pointers, since the tables are compile-time
    // constants and the targets are known only when a spawner runs.
    int32_t m_depth;
    int32_t m_colours[PSSG::PRenderTargets::c_colourCount];
    // An entry pairs a render list kind with a mask of pass bits: {27, bit(7)} draws list kind 27
    // with pass 7. A kind may appear in several entries when its passes are drawn one after the
    // other.
    dreCommandListSpawnEntry m_entries[c_maxEntries];
    // Written by hand and passed to spawn as it is, so it has to change along with the entries. An
    // entry added without raising it lies beyond the count.
    uint32_t m_entryCount;
    // Selects the first variant, the second or both. Where a group is split into two rows, one
    // takes DRE_VARIANT_FIRST and the other DRE_VARIANT_SECOND, so that together they cover both.
    int32_t m_variants;
    // The lit list kind whose forward lights are uploaded before the spawn,
    // or -1.
    int32_t m_uploadKind;
};

// ---- The tables, in spawn order -----------------------------------------------------

constexpr uint32_t c_gBufferColour = 0xB91415;
// List kinds 0, 18, 19, 20 and 21 come up in two colour rows: the dynamic one takes the second
// variant with bits 43 to 47 and also writes motion, while the other takes the first variant with
// lower bits and leaves the motion slot empty. A kind added to one row usually needs its
// counterpart in the other. The three ZPass rows bind depth alone. No row here uploads forward
// lights.
constexpr dreSpawnRow c_gBufferRows[] = {
    {"Leaves Grass List Task",
     c_gBufferColour,
     0,
     5,
     R::CLS_LEAVES_AND_GRASS,
     T_GB_DEPTH,
     {T_GB_DIFF, T_GB_MATERIAL, T_GB_NORMAL, T_GB_MOTION},
     {{27, bit(7)}, {22, bit(10)}},
     2,
     DRE_VARIANT_BOTH,
     -1},
    {"GBuffer Dynamic Command List Task",
     c_gBufferColour,
     0,
     5,
     R::CLS_GBUFFER_DYNAMIC,
     T_GB_DEPTH,
     {T_GB_DIFF, T_GB_MATERIAL, T_GB_NORMAL, T_GB_MOTION},
     {{0, bit(43)}, {19, bit(44)}, {18, bit(45)}, {20, bit(46)}, {21, bit(47)}},
     5,
     DRE_VARIANT_SECOND,
     -1},
    // The first entry draws list kind 0 with two passes at once (bits 0 and
    // 7: 129).
    {"GBuffer Command List Task",
     c_gBufferColour,
     0,
     5,
     R::CLS_GBUFFER,
     T_GB_DEPTH,
     {T_GB_DIFF, T_GB_MATERIAL, T_GB_NORMAL, T_NONE},
     {{0, bit(0) | bit(7)}, {19, bit(9)}, {18, bit(8)}, {20, bit(10)}, {21, bit(11)}},
     5,
     DRE_VARIANT_FIRST,
     -1},
    {"Terrain Command List Task",
     c_gBufferColour,
     0,
     5,
     R::CLS_TERRAIN,
     T_GB_DEPTH,
     {T_GB_DIFF, T_GB_MATERIAL, T_GB_NORMAL, T_NONE},
     {{1, bit(7)}},
     1,
     DRE_VARIANT_BOTH,
     -1},
    {"Decal List Task",
     c_gBufferColour,
     0,
     5,
     R::CLS_DECAL,
     T_GB_DEPTH,
     {T_GB_DIFF, T_GB_MATERIAL, T_GB_NORMAL, T_NONE},
     {{25, bit(37)}},
     1,
     DRE_VARIANT_BOTH,
     -1},
    {"Terrain ZPass List Task",
     c_gBufferColour,
     0,
     5,
     R::CLS_TERRAIN_ZPASS,
     T_GB_DEPTH,
     {T_NONE, T_NONE, T_NONE, T_NONE},
     {{1, bit(39)}},
     1,
     DRE_VARIANT_BOTH,
     -1},
    {"ZPass List Task",
     c_gBufferColour,
     0,
     5,
     R::CLS_ZPASS,
     T_GB_DEPTH,
     {T_NONE, T_NONE, T_NONE, T_NONE},
     {{0, bit(39)}, {18, bit(39)}, {27, bit(39)}},
     3,
     DRE_VARIANT_FIRST,
     -1},
    {"ZPass dynamic List Task",
     c_gBufferColour,
     0,
     5,
     R::CLS_ZPASS_DYNAMIC,
     T_GB_DEPTH,
     {T_NONE, T_NONE, T_NONE, T_NONE},
     {{0, bit(39)}, {18, bit(39)}, {27, bit(39)}},
     3,
     DRE_VARIANT_SECOND,
     -1},
};

// Both rows cover list kinds 3 and 4, the ones the lit and unlit opaque tables below shade, but
// they write the G-buffer's depth and normals. The first variant uses bits 21 and 32; the second
// uses 48 and 49 and writes motion too.
constexpr dreSpawnRow c_forwardZPassRows[] = {
    {"Fwd Opaque Z Pass Cmd List Task",
     0x901415,
     7,
     3,
     R::CLS_FORWARD_ZPASS,
     T_GB_DEPTH,
     {T_GB_NORMAL, T_NONE, T_NONE, T_NONE},
     {{3, bit(21)}, {4, bit(21)}, {3, bit(32)}, {4, bit(32)}},
     4,
     DRE_VARIANT_FIRST,
     -1},
    {"Fwd Opaque Z Pass dynamic Cmd List Task",
     0x901415,
     7,
     3,
     R::CLS_FORWARD_ZPASS_DYNAMIC,
     T_GB_DEPTH,
     {T_GB_NORMAL, T_GB_MOTION, T_NONE, T_NONE},
     {{3, bit(48)}, {4, bit(48)}, {3, bit(49)}, {4, bit(49)}},
     4,
     DRE_VARIANT_SECOND,
     -1},
};

// The upload kind 3 has to match the kind in the entries, because it decides whose lights are
// uploaded. Both entries are of kind 3, so a single upload serves passes 17 and 10.
constexpr dreSpawnRow c_forwardLitOpaqueRows[] = {
    {"Fwd Opaque Lit Cmd List Task",
     0x8A5B3A,
     2,
     3,
     R::CLS_FORWARD_LIT_OPAQUE,
     T_LIGHTED_SCENE_DEPTH,
     {T_LIGHTED_HDR, T_NONE, T_NONE, T_NONE},
     {{3, bit(17)}, {3, bit(10)}},
     2,
     DRE_VARIANT_BOTH,
     3},
};

// Shares depth and colour targets with the lit opaque row but uploads no lights, which is why its
// spawner needs no time of day.
constexpr dreSpawnRow c_forwardUnlitOpaqueRows[] = {
    {"Fwd Opaque Unlit Cmd List Task",
     0xD8C9BE,
     3,
     3,
     R::CLS_FORWARD_UNLIT_OPAQUE,
     T_LIGHTED_SCENE_DEPTH,
     {T_LIGHTED_HDR, T_NONE, T_NONE, T_NONE},
     {{4, bit(18)}},
     1,
     DRE_VARIANT_BOTH,
     -1},
};

// Of the three rows only the lit refraction uploads forward lights, for its own list kind 24, and
// only it binds motion as a second colour target.
constexpr dreSpawnRow c_refractiveRows[] = {
    {"Water Occluder Cmd List Task",
     0x549BFF,
     7,
     3,
     R::CLS_WATER_OCCLUDERS,
     T_LIGHTED_SCENE_DEPTH,
     {T_LIGHTED_HDR, T_NONE, T_NONE, T_NONE},
     {{26, bit(38)}},
     1,
     DRE_VARIANT_BOTH,
     -1},
    {"Refraction Lit Cmd List Task",
     0x549BFF,
     7,
     3,
     R::CLS_REFRACTION_LIT,
     T_LIGHTED_SCENE_DEPTH,
     {T_LIGHTED_HDR, T_GB_MOTION, T_NONE, T_NONE},
     {{24, bit(36)}},
     1,
     DRE_VARIANT_BOTH,
     24},
    {"Refraction Cmd List Task",
     0x549BFF,
     7,
     3,
     R::CLS_REFRACTION,
     T_LIGHTED_SCENE_DEPTH,
     {T_LIGHTED_HDR, T_NONE, T_NONE, T_NONE},
     {{16, bit(16)}},
     1,
     DRE_VARIANT_BOTH,
     -1},
};

constexpr uint32_t c_alphaLitColour = 0xDB905E;
constexpr uint32_t c_alphaLitDepthColour = 0x7A939E;
// The first three rows shade list kinds 8, 7 and 5 into the HDR target, each uploading the lights
// of its own kind. The two depth rows then go over the same three kinds for normals and motion and
// need no lights. Those two share a task name but not a set or a variant: the first variant uses
// bits 21 and 32, the second 48 and 49, the same split as in c_forwardZPassRows.
constexpr dreSpawnRow c_forwardLitRows[] = {
    {"Fwd Alpha Lit Cornea Cmd List Task",
     c_alphaLitColour,
     4,
     3,
     R::CLS_CORNEA,
     T_LIGHTED_SCENE_DEPTH,
     {T_LIGHTED_HDR, T_NONE, T_NONE, T_NONE},
     {{8, bit(2)}},
     1,
     DRE_VARIANT_BOTH,
     8},
    {"Fwd Alpha Lit Eyelash Cmd List Task",
     c_alphaLitColour,
     4,
     3,
     R::CLS_EYELASH,
     T_LIGHTED_SCENE_DEPTH,
     {T_LIGHTED_HDR, T_NONE, T_NONE, T_NONE},
     {{7, bit(3)}},
     1,
     DRE_VARIANT_BOTH,
     7},
    {"Fwd Alpha Lit Cmd List Task",
     c_alphaLitColour,
     4,
     3,
     R::CLS_ALPHA_LIT,
     T_LIGHTED_SCENE_DEPTH,
     {T_LIGHTED_HDR, T_NONE, T_NONE, T_NONE},
     {{5, bit(19)}, {5, bit(10)}},
     2,
     DRE_VARIANT_BOTH,
     5},
    {"Fwd Alpha Lit Depth Cmd List Task",
     c_alphaLitDepthColour,
     7,
     3,
     R::CLS_ALPHA_LIT_DEPTH0,
     T_LIGHTED_SCENE_DEPTH,
     {T_GB_NORMAL, T_GB_MOTION, T_NONE, T_NONE},
     {{8, bit(21)}, {7, bit(21)}, {5, bit(21)}, {8, bit(32)}, {7, bit(32)}, {5, bit(32)}},
     6,
     DRE_VARIANT_FIRST,
     -1},
    {"Fwd Alpha Lit Depth Cmd List Task",
     c_alphaLitDepthColour,
     7,
     3,
     R::CLS_ALPHA_LIT_DEPTH1,
     T_LIGHTED_SCENE_DEPTH,
     {T_GB_NORMAL, T_GB_MOTION, T_NONE, T_NONE},
     {{8, bit(48)}, {7, bit(48)}, {5, bit(48)}, {8, bit(49)}, {7, bit(49)}, {5, bit(49)}},
     6,
     DRE_VARIANT_SECOND,
     -1},
};

// List kind 6 is drawn by both rows: pass 20 goes to the HDR target, and pass 21 has the
// G-buffer's material target as its colour output.
constexpr dreSpawnRow c_forwardUnlitRows[] = {
    {"Fwd Alpha Unlit Cmd List Task",
     0x7CBABA,
     5,
     3,
     R::CLS_ALPHA_UNLIT,
     T_LIGHTED_SCENE_DEPTH,
     {T_LIGHTED_HDR, T_NONE, T_NONE, T_NONE},
     {{6, bit(20)}},
     1,
     DRE_VARIANT_BOTH,
     -1},
    {"Fwd Alpha Unlit Depth Cmd List Task",
     0x7A93D9,
     7,
     3,
     R::CLS_ALPHA_UNLIT_DEPTH,
     T_LIGHTED_SCENE_DEPTH,
     {T_GB_MATERIAL, T_NONE, T_NONE, T_NONE},
     {{6, bit(21)}},
     1,
     DRE_VARIANT_BOTH,
     -1},
};

// The only table that targets the LDR scene. Its depth and colour are the pair
// dreRenderAlphaLDRTask binds before it executes its set.
constexpr dreSpawnRow c_alphaLDRRows[] = {
    {"Object Alpha LDR Cmd List Task",
     0x901415,
     6,
     3,
     R::CLS_ALPHA_LDR,
     T_LIGHTED_SCENE_DEPTH,
     {T_SCENE_LDR, T_NONE, T_NONE, T_NONE},
     {{2, bit(12)}},
     1,
     DRE_VARIANT_BOTH,
     -1},
};

PSSG::PRenderTarget* targetOf(const dreRenderTargetManager* targets, int32_t target)
{
    // Without a target manager each target comes out null; the rows are still spawned, with passes
    // that name no target.
    if (targets == nullptr)
        return nullptr;
    switch (target)
    {
    case T_GB_DEPTH:
        return targets->m_depth;
    case T_GB_DIFF:
    case T_GB_MATERIAL:
    case T_GB_NORMAL:
    case T_GB_MOTION:
        // T_GB_DIFF maps to index 0 and T_GB_MOTION to 4 - 1 = 3.
        return targets->m_gBuffer[target - T_GB_DIFF];
    case T_LIGHTED_SCENE_DEPTH:
        return targets->m_lightedSceneDepth;
    case T_LIGHTED_HDR:
        return targets->m_lightedHdr;
    case T_SCENE_LDR:
        // Asked for on each call and not kept, since which of the LDR targets is the current one
        // can change between frames.
        return targets->getCurrentSceneLDR();
    // Takes T_NONE and any value without a case of its own.
    default:
        return nullptr;
    }
}

// A call without a worker counts as worker 0.
uint32_t workerIndexOf(const uthTaskWorker* worker) { return worker != nullptr ? worker->m_index : 0; }

// Spawns the rows in order: the pass of each over its targets with the
// spawner's render scale, the forward lights of its lit kind first.
template <size_t N>
void spawnRows(dreCommandListTaskSpawner& spawner, dreDeferredRenderer& renderer, const dreSpawnRow (&rows)[N],
               uthTaskWorker* worker, float timeOfDay = 0.0f)
{
    // May be null; targetOf deals with that for each target.
    const dreRenderTargetManager* targets = dreRenderTargetManager::s_instance;
    // The array reference carries the row count, so a row added to a table is spawned with no
    // other change. Table order is spawn order.
    for (const dreSpawnRow& row : rows)
    {
        // Comes before the spawn because chunk tasks may be picked up by other workers while this
        // loop goes on, and the lights have to be there by then. Rows with -1 skip it. Without a
        // light renderer only the upload is left out; the row is spawned regardless.
        if (row.m_uploadKind >= 0)
            if (dreLightRenderer* lights = renderer.getLightRenderer())
                lights->uploadForwardListParams(spawner.m_renderLists, row.m_uploadKind, renderer.getShadowRenderer(),
                                                timeOfDay, workerIndexOf(worker));
        // Built anew for each row, so no target of the row before can carry over.
        PSSG::PRenderPassDescription pass;
        pass.m_depth = targetOf(targets, row.m_depth);
        // Goes through all colour slots, the T_NONE ones included, which become null.
        for (uint32_t i = 0; i < PSSG::PRenderTargets::c_colourCount; ++i)
            pass.m_colour[i] = targetOf(targets, row.m_colours[i]);
        pass.m_renderScale = spawner.m_renderScale;
        // Passing the set by its row index ties the result to the renderer: whoever executes that
        // set later finds the lists of this row in it.
        spawner.spawn(row.m_name, row.m_colour, row.m_statisticsPass, renderer.getCommandListSet(row.m_set), pass,
                      row.m_priority, worker, row.m_entries, row.m_entryCount, row.m_variants);
    }
}
} // namespace

// ---- dreGBufferCommandListTaskSpawner -------------------------------------------------

dreGBufferCommandListTaskSpawner::dreGBufferCommandListTaskSpawner(const dreRenderList* renderLists,
                                                                   const dreViewSet* views, float renderScale,
                                                                   dreDeferredRenderer& renderer)
    : dreCommandListTaskSpawner("dreGBufferCommandListTaskSpawner", renderLists, views, renderScale),
      m_renderer(renderer)
{
}

void dreGBufferCommandListTaskSpawner::doWork(uthTaskWorker* worker)
{
    // The time of day keeps its default of 0, which is never read because no row in this table has
    // an upload kind.
    spawnRows(*this, m_renderer, c_gBufferRows, worker);
}

// ---- dreForwardOpaqueZPassCommandListTaskSpawner ----------------------------------------

dreForwardOpaqueZPassCommandListTaskSpawner::dreForwardOpaqueZPassCommandListTaskSpawner(
    const dreRenderList* renderLists, const dreViewSet* views, float renderScale, dreDeferredRenderer& renderer)
    : dreCommandListTaskSpawner("dreForwardOpaqueZPassCommandListTaskSpawner", renderLists, views, renderScale),
      m_renderer(renderer)
{
}

void dreForwardOpaqueZPassCommandListTaskSpawner::doWork(uthTaskWorker* worker)
{
    // There is no debug view test here: these rows write G-buffer depth, normals and motion, which
    // are not lit output.
    spawnRows(*this, m_renderer, c_forwardZPassRows, worker);
}

// ---- dreForwardLitOpaqueCommandListTaskSpawner ------------------------------------------

dreForwardLitOpaqueCommandListTaskSpawner::dreForwardLitOpaqueCommandListTaskSpawner(const dreRenderList* renderLists,
                                                                                     const dreViewSet* views,
                                                                                     float renderScale,
                                                                                     dreDeferredRenderer& renderer,
                                                                                     float timeOfDay)
    : dreCommandListTaskSpawner("dreForwardLitOpaqueCommandListTaskSpawner", renderLists, views, renderScale),
      m_renderer(renderer), m_timeOfDay(timeOfDay)
{
}

void dreForwardLitOpaqueCommandListTaskSpawner::doWork(uthTaskWorker* worker)
{
    // A G-buffer channel view shows no lit objects: their sets stay empty.
    if (m_renderer.isDebugView())
        return;
    // The time of day is used only for the light upload of list kind 3.
    spawnRows(*this, m_renderer, c_forwardLitOpaqueRows, worker, m_timeOfDay);
}

// ---- dreForwardUnlitOpaqueCommandListTaskSpawner ----------------------------------------

dreForwardUnlitOpaqueCommandListTaskSpawner::dreForwardUnlitOpaqueCommandListTaskSpawner(
    const dreRenderList* renderLists, const dreViewSet* views, float renderScale, dreDeferredRenderer& renderer)
    : dreCommandListTaskSpawner("dreForwardUnlitOpaqueCommandListTaskSpawner", renderLists, views, renderScale),
      m_renderer(renderer)
{
}

void dreForwardUnlitOpaqueCommandListTaskSpawner::doWork(uthTaskWorker* worker)
{
    // Spawned in a debug view too, unlike the lit opaque objects.
    spawnRows(*this, m_renderer, c_forwardUnlitOpaqueRows, worker);
}

// ---- dreRefractiveCommandListTaskSpawner ------------------------------------------------

dreRefractiveCommandListTaskSpawner::dreRefractiveCommandListTaskSpawner(const dreRenderList* renderLists,
                                                                         const dreViewSet* views, float renderScale,
                                                                         dreDeferredRenderer& renderer, float timeOfDay)
    : dreCommandListTaskSpawner("dreRefractiveCommandListTaskSpawner", renderLists, views, renderScale),
      m_renderer(renderer), m_timeOfDay(timeOfDay)
{
}

void dreRefractiveCommandListTaskSpawner::doWork(uthTaskWorker* worker)
{
    // Leaves out the whole table in a debug view, the water occluders and the unlit refraction
    // included, so all three sets get nothing from this spawner.
    if (m_renderer.isDebugView())
        return;
    spawnRows(*this, m_renderer, c_refractiveRows, worker, m_timeOfDay);
}

// ---- dreForwardLitCommandListTaskSpawner --------------------------------------------------

dreForwardLitCommandListTaskSpawner::dreForwardLitCommandListTaskSpawner(const dreRenderList* renderLists,
                                                                         const dreViewSet* views, float renderScale,
                                                                         dreDeferredRenderer& renderer, float timeOfDay)
    : dreCommandListTaskSpawner("dreForwardLitCommandListTaskSpawner", renderLists, views, renderScale),
      m_renderer(renderer), m_timeOfDay(timeOfDay)
{
}

void dreForwardLitCommandListTaskSpawner::doWork(uthTaskWorker* worker)
{
    // The two depth rows are skipped along with the lit ones, so in a debug view this spawner adds
    // no draws to the normal and motion targets.
    if (m_renderer.isDebugView())
        return;
    // Makes up to three light uploads, for kinds 8, 7 and 5, each directly before the spawn of its
    // own row.
    spawnRows(*this, m_renderer, c_forwardLitRows, worker, m_timeOfDay);
}

// ---- dreForwardUnlitCommandListTaskSpawner ------------------------------------------------

dreForwardUnlitCommandListTaskSpawner::dreForwardUnlitCommandListTaskSpawner(const dreRenderList* renderLists,
                                                                             const dreViewSet* views, float renderScale,
                                                                             dreDeferredRenderer& renderer)
    : dreCommandListTaskSpawner("dreForwardUnlitCommandListTaskSpawner", renderLists, views, renderScale),
      m_renderer(renderer)
{
}

void dreForwardUnlitCommandListTaskSpawner::doWork(uthTaskWorker* worker)
{
    // Neither row uploads lights, so the default time of day goes unused; there is no debug view
    // test either.
    spawnRows(*this, m_renderer, c_forwardUnlitRows, worker);
}

// ---- dreObjectAlphaLDRCommandListTaskSpawner ----------------------------------------------

dreObjectAlphaLDRCommandListTaskSpawner::dreObjectAlphaLDRCommandListTaskSpawner(const dreRenderList* renderLists,
                                                                                 const dreViewSet* views,
                                                                                 float renderScale,
                                                                                 dreDeferredRenderer& renderer)
    : dreCommandListTaskSpawner("dreObjectAlphaLDRCommandListTaskSpawner", renderLists, views, renderScale),
      m_renderer(renderer)
{
    // Drawn after tone mapping over the resolved image: the frame's camera
    // without the anti-aliasing jitter (view 9).
    dreDeferredRenderer::s_makeSingleCameraViewSet(views != nullptr ? views->m_cameras[9] : PSSG::PCamera(),
                                                   m_ownViews);
    // Replaces the renderer's views that the base constructor was given, and has to follow the
    // call that fills m_ownViews. With null views that set is made from a default camera. The
    // pointer refers to a member of this object, so a copy of the spawner would still point at the
    // views of the original.
    m_views = &m_ownViews;
}

void dreObjectAlphaLDRCommandListTaskSpawner::doWork(uthTaskWorker* worker)
{
    // One row, so one spawn call; the views it uses are the single-camera set made in the
    // constructor.
    spawnRows(*this, m_renderer, c_alphaLDRRows, worker);
}

} // namespace Tarvel
