// wpaPathNetworkObject.h
// The level object that holds a path network of the navigation subsystem.
// It belongs to the layer whose id it carries ("layerID"); here it holds no
// network yet.
#pragma once

#include "common/commoncore/tvExport.h"
#include "engine/world/worldgame/wgaLayer.h"

namespace Tarvel
{
class TV_EXPORT wpaPathNetworkObject : public wgaLayerIdObject
{
public:
    wpaPathNetworkObject(PSSG::PDatabase* database, const char* name);
    const PSSG::PElement* getElement() const override;
    bool isTypeOf(const PSSG::PElement* type) const override;

    // The editor's debug switches of the network's drawing.
    bool m_showDebugNoZBuffer = false;
    bool m_showDebugRayCast = false;

    // Element "PATHNETWORK" (parent "XXX").
    static PSSG::PElement s_element;
    // Registers the type with its load and save; part of the engine's
    // element-type list.
    static bool s_registerElementType() { return s_registerType(s_element); }
};

} // namespace Tarvel
