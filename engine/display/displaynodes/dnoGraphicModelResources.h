// dnoGraphicModelResources.h
// What the hot reload asks of a graphic model: the name of its base mesh
// (the scene file its geometry comes from) and a rebuild once that file was
// reloaded. Models flagged as not rebuildable (c_noRebuildFlag) are skipped.
#pragma once

#include <cstdint>

namespace Tarvel
{
class dnoGraphicModelResources
{
public:
    // State flag of a model that must not be rebuilt by a reload.
    static constexpr uint32_t c_noRebuildFlag = 1u << 27;

    virtual ~dnoGraphicModelResources() = default;

    // The base mesh's file name, null when the model has no resources.
    virtual const char* getBaseMesh() const = 0;
    virtual uint32_t getStateFlags() const = 0;
    // Builds the model again from its (reloaded) resources.
    virtual void rebuild() = 0;
};

} // namespace Tarvel
