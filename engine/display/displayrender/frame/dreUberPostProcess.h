// dreUberPostProcess.h
// The post-process settings object of a level or of a post-process zone.
// It belongs to the layer whose id it carries ("layerID"); its element type
// describes every setting (bloom, fog, SSAO, outline, hatching, sharpen,
// oil paint, HDR, depth of field, vignette, god rays, filter), though here
// only the layer id is read and written.
#pragma once

#include "common/commoncore/tvExport.h"
#include "engine/world/worldgame/wgaLayer.h"

namespace CommonCore
{
class tvResourceHandler;
}

namespace Tarvel
{
class TV_EXPORT dreUberPostProcess : public wgaLayerIdObject
{
public:
    // The properties of element "UberPostProcess", "layerID" the last.
    static constexpr int32_t c_propertyCount = 112;

    dreUberPostProcess(PSSG::PDatabase* database, const char* name);
    const PSSG::PElement* getElement() const override;
    bool isTypeOf(const PSSG::PElement* type) const override;

    // Its resources (none yet) join a level's or a zone's.
    void registerResources(CommonCore::tvResourceHandler&) const {}
    bool initialiseResources() { return true; }

    // Element "UberPostProcess" (parent "XXX").
    static PSSG::PElement s_element;
    // Registers this type and "UberPostProcessWithDebugStates", with their
    // load and save; part of the engine's element-type list.
    static bool s_registerElementTypes();
};

// The settings as the editor's debug states keep them: no properties of
// their own.
class TV_EXPORT dreUberPostProcessWithDebugStates : public dreUberPostProcess
{
public:
    using dreUberPostProcess::dreUberPostProcess;
    const PSSG::PElement* getElement() const override;
    bool isTypeOf(const PSSG::PElement* type) const override;

    // Element "UberPostProcessWithDebugStates" (parent "UberPostProcess").
    static PSSG::PElement s_element;
};

} // namespace Tarvel
