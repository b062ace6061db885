// PSSGFuzzSetup.h
// The scene-graph registry as the start-up builds it (every built-in element
// type with its load and save functions, then the world's level types:
// layers, the objects that name their layer, lights, entities, scene
// objects and shapes, triggers, the streaming objects, the visibility zones
// and the display kinds they track, the resource lists of a level's
// precached-resources file, the prefab trees with their element pools) and
// the particle
// module, plus what the database readers and writers need besides, for the
// fuzz harness and its seed writer.
// Aborts with a message when a step fails: nothing can be fuzzed then.
#pragma once

#include "common/utility/urm/urmLevelFilesList.h"
#include "engine/display/displayanim/danElementTypes.h"
#include "engine/display/displaynodes/dnoLight.h"
#include "engine/display/displaynodes/dnoLightShadowBlob.h"
#include "engine/display/displaynodes/dnoSceneObject.h"
#include "engine/display/displaynodes/dnoVisibilityTypes.h"
#include "engine/display/displayrender/frame/dreUberPostProcess.h"
#include "engine/display/displayrender/lighting/dreLightBehavior.h"
#include "engine/display/displayrender/lighting/dreLightHelper.h"
#include "engine/display/displayrender/terrain/dreTerrainTrees.h"
#include "engine/world/worldactor/wacComponent.h"
#include "engine/world/worldactor/wacEntity.h"
#include "engine/world/worldactor/wacPrefabTree.h"
#include "engine/world/worldgame/wgaGameParser.h"
#include "engine/world/worldgame/wgaLayer.h"
#include "engine/world/worldgame/wgaLevelProperties.h"
#include "engine/world/worldgame/wgaLevelState.h"
#include "engine/world/worldgame/wgaStreaming.h"
#include "engine/world/worldgame/wgaTrigger.h"
#include "engine/world/worldgame/wgaVisibilityZone.h"
#include "engine/world/worldpath/wpaPathNetworkObject.h"
#include "scenegraph/core/PSSGDatabase.h"
#include "scenegraph/core/PSSGElement.h"
#include "scenegraph/core/PSSGLinkProxy.h"
#include "scenegraph/core/PSSGLinkResolver.h"
#include "scenegraph/core/PSSGObject.h"
#include "scenegraph/core/PSSGRenderDataType.h"
#include "scenegraph/geometry/PSSGABTriangleTree.h"
#include "scenegraph/init/PSSGStartupRegistration.h"
#include "scenegraph/io/PSSGBinaryObject.h"
#include "scenegraph/io/PSSGDatabaseReadWrite.h"
#include "scenegraph/os/PSSGMemorySystem.h"
#include "scenegraph/particles/PSSGParticleSystem.h"

#include <cstdio>
#include <cstdlib>

namespace PSSGFuzz
{
using namespace PSSG;

inline void require(bool ok, const char* what)
{
    if (!ok)
    {
        std::fprintf(stderr, "fuzz set-up failed: %s\n", what);
        std::abort();
    }
}

// Puts the class's own record in place of the catalogue's stand-in, so that
// the readers create real objects of that type.
inline void swapIn(PElement& record)
{
    PElement* registered = PElement::tokeniseElement(record.getName());
    if (registered == &record)
        return;
    if (registered != nullptr)
        PElementRegistry::s_get().unregisterElement(*registered);
    PElement::s_register(record);
}

inline void setUp()
{
    Tarvel::tviPreInitEngine();
    require(PSSGStartupRegistration::registerAll() == PE_RESULT_NO_ERROR, "start-up registration");
    // Streams that are not databases load as one binary object.
    swapIn(PBinaryObject::s_element);
    // Level databases: the engine registers these after the built-in types.
    require(Tarvel::wgaLayer::s_registerElementTypes() && Tarvel::wgaRegisterLevelPropertiesElementTypes() &&
                Tarvel::wpaPathNetworkObject::s_registerElementType() &&
                Tarvel::dreUberPostProcess::s_registerElementTypes(),
            "level types");
    Tarvel::dnoLight::s_registerElementType();
    Tarvel::dnoLightShadowBlob::s_registerElementType();
    Tarvel::wacEntity::s_registerElementType();
    Tarvel::wacGameComponent::s_registerElementType();
    Tarvel::dreLightBehavior::s_registerElementType();
    require(Tarvel::dreLightBehavior::s_registerSerialization(), "light behaviour");
    Tarvel::dreLightHelper::s_registerElementType();
    require(Tarvel::dreLightHelper::s_registerSerialization(), "light helper");
    PElement::s_register(Tarvel::wacEntity::s_gameActorElement);
    PElement::s_register(Tarvel::wacGameComponent::s_dllElement);
    Tarvel::dnoRegisterSceneObjectElementTypes();
    Tarvel::wgaRegisterTriggerElementTypes();
    require(Tarvel::wgaRegisterStreamingElementTypes(), "streaming types");
    Tarvel::dnoRegisterVisibilityElementTypes();
    // Terrain materials and tree data of a terrain's databases.
    require(Tarvel::dreRegisterTerrainElementTypes(), "terrain rendering types");
    // The animation system's types (the trees derive from the blend tree).
    require(Tarvel::danRegisterAnimationElementTypes(), "animation types");
    require(Tarvel::wgaVisibilityZone::s_registerElementTypes(), "visibility types");
    // The resource lists of a level's precached-resources file.
    require(Tarvel::urmLevelFilesList::registerElementTypes(), "level files lists");
    require(Tarvel::wgaGameParser::s_registerElementTypes() && Tarvel::wgaLevelState::s_registerElementTypes(),
            "game parser and level state types");
    // Prefab files and the prefab instances of levels.
    Tarvel::wacPrefabTree::s_registerElementTypes();
    require(PElement::initialisePrimes() == PE_RESULT_NO_ERROR, "primes");
    require(PElement::initialiseListableTypes() == PE_RESULT_NO_ERROR, "listable types");
    require(PElement::initialiseAttributeIndexTable() == PE_RESULT_NO_ERROR, "attribute indices");
    require(PDatabase::initialise() == PE_RESULT_NO_ERROR, "database locks");
    require(PDatabase::initialiseSentinelPool() == PE_RESULT_NO_ERROR, "sentinel pool");
    require(PObject::initialiseUserDataPool() == PE_RESULT_NO_ERROR, "user-data pool");
    require(PBinaryObject::registerSerialization(), "binary object");
    require(PRenderDataType::registerBuiltInTypes() == PE_RESULT_NO_ERROR, "render types");
    // Particle behaviours, network instances and emitter nodes, and the
    // particle render types and modifiers their files name.
    require(PParticleSystem::initialise() == PE_RESULT_NO_ERROR, "particle module");
    // Meshes copy index sources through the link resolver; triangle trees
    // take their nodes from the shared pool.
    require(PLinkRequestBase::initialize(100) == PE_RESULT_NO_ERROR, "link requests");
    require(PCloneLinkRequestBase::initialize(100) == PE_RESULT_NO_ERROR, "clone link requests");
    require(PLinkResolver::initialize() == PE_RESULT_NO_ERROR, "link resolver");
    PABTriangleTree::initialiseNodePool();
    require(Tarvel::wacPrefabElement::s_createPools() == PE_RESULT_NO_ERROR, "prefab element pools");
}
} // namespace PSSGFuzz
