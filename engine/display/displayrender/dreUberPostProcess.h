// dreUberPostProcess.h
// The post-process settings object of a level or of a post-process zone.
// It belongs to the layer whose id it carries ("layerID"); here it holds no
// settings of its own yet.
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
    dreUberPostProcess(PSSG::PDatabase* database, const char* name);
    const PSSG::PElement* getElement() const override;
    bool isTypeOf(const PSSG::PElement* type) const override;

    // Its resources (none yet) join a level's or a zone's.
    void registerResources(CommonCore::tvResourceHandler&) const {}
    bool initialiseResources() { return true; }

    // Element "UberPostProcess" (parent "XXX").
    static PSSG::PElement s_element;
    // Registers the type with its load and save; part of the engine's
    // element-type list.
    static bool s_registerElementType() { return s_registerType(s_element); }
};

} // namespace Tarvel
