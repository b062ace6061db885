// PSSGCoreUtilityModules.cpp
// The scene-graph core's own utility modules, in registration order. They
// start services of every layer of the core (the ".dds" texture handler,
// the gzip streams, ...), so the list lives with the start-up
// registrations; the module list only reads it.
#include "scenegraph/core/PSSGElement.h"
#include "scenegraph/geometry/PSSGABTriangleTree.h"
#include "scenegraph/geometry/PSSGMesh.h"
#include "scenegraph/io/PSSGGzipStream.h"
#include "scenegraph/os/PSSGUtilityRegistration.h"
#include "scenegraph/particles/PSSGParticleSystem.h"
#include "scenegraph/render/PSSGExtraDdsHandler.h"

#include <iterator>

namespace PSSG
{
namespace
{
// The priority of every module of the core.
constexpr uint32_t c_corePriority = 255;

// Lists the handler of ".dds" files among the texture handlers.
class DdsModule final : public PUtilityRegistration
{
public:
    DdsModule() : PUtilityRegistration("DDS", c_corePriority) {}
    PResult start() override
    {
        Extra::registerDdsTextureHandler();
        return PE_RESULT_NO_ERROR;
    }
    PResult stop() override
    {
        Extra::unregisterDdsTextureHandler();
        return PE_RESULT_NO_ERROR;
    }
};

PUtilityRegistration& ddsModule()
{
    static DdsModule s_module;
    return s_module;
}

// Puts the gzip filter in front of the opener list, so that every stream
// opened for reading is read decompressed when it is compressed.
class InflateModule final : public PUtilityRegistration
{
public:
    InflateModule() : PUtilityRegistration("Inflate", c_corePriority) {}
    PResult start() override
    {
        PInflateStream::s_resourceType.registerType();
        return PE_RESULT_NO_ERROR;
    }
    PResult stop() override
    {
        PInflateStream::s_resourceType.unregisterType();
        return PE_RESULT_NO_ERROR;
    }
};

PUtilityRegistration& inflateModule()
{
    static InflateModule s_module;
    return s_module;
}

// Pools the triangle trees and makes the shared pool of their nodes; a pool
// that cannot be made only leaves the trees unsplit.
class IntersectMeshModule final : public PUtilityRegistration
{
public:
    IntersectMeshModule() : PUtilityRegistration("IntersectMesh", c_corePriority) {}
    PResult start() override
    {
        PABTriangleTree::s_element.setPoolParameters(int32_t(sizeof(PABTriangleTree)), PABTriangleTree::c_poolGrowth);
        PABTriangleTree::initialiseNodePool();
        return PE_RESULT_NO_ERROR;
    }
    PResult stop() override
    {
        PABTriangleTree::terminateNodePool();
        return PE_RESULT_NO_ERROR;
    }
};

PUtilityRegistration& intersectMeshModule()
{
    static IntersectMeshModule s_module;
    return s_module;
}

// Pools the meshes.
class MeshModule final : public PUtilityRegistration
{
public:
    MeshModule() : PUtilityRegistration("Mesh", c_corePriority) {}
    PResult start() override
    {
        PMesh::s_element.setPoolParameters(int32_t(sizeof(PMesh)), PMesh::c_poolGrowth);
        return PE_RESULT_NO_ERROR;
    }
    PResult stop() override { return PE_RESULT_NO_ERROR; }
};

PUtilityRegistration& meshModule()
{
    static MeshModule s_module;
    return s_module;
}

// Registers the particle render types and stream modifiers from their one
// ordered list and pools the particle classes; removes them at the stop.
class ParticleModule final : public PUtilityRegistration
{
public:
    ParticleModule() : PUtilityRegistration("Particle", c_corePriority) {}
    PResult start() override { return PParticleSystem::initialise(); }
    PResult stop() override { return PParticleSystem::terminate(); }
};

PUtilityRegistration& particleModule()
{
    static ParticleModule s_module;
    return s_module;
}

// Compressing needs no set-up: writers make their own streams.
constexpr char c_deflate[] = "Deflate";
constexpr char c_properties[] = "Properties";
constexpr char c_unique[] = "Unique";
constexpr char c_utilTraversal[] = "UtilTraversal";

// The core's modules in registration order (all of one priority, so the
// list runs from the last to the first).
const PUtilityRegistration::Accessor c_coreModules[] = {
    &ddsModule,
    &placeholderUtilityModule<c_deflate, c_corePriority>,
    &inflateModule,
    &intersectMeshModule,
    &meshModule,
    &particleModule,
    &placeholderUtilityModule<c_properties, c_corePriority>,
    &placeholderUtilityModule<c_unique, c_corePriority>,
    &placeholderUtilityModule<c_utilTraversal, c_corePriority>,
};
} // namespace

const PUtilityRegistration::ModuleList g_coreUtilityModules = {c_coreModules, uint32_t(std::size(c_coreModules))};

} // namespace PSSG
