// dnoProbes.h
// The lighting probes placed in a level: cubemaps (element "Cubemap") and
// light-probe volumes (element "LightProbeVolume"). Here they are plain
// nodes that the occlusion manager places in visibility zones; their
// captured lighting belongs to the renderer.
#pragma once

#include "common/commoncore/tvExport.h"
#include "scenegraph/core/PSSGElement.h"
#include "scenegraph/nodes/PSSGNode.h"

namespace Tarvel
{
class TV_EXPORT dnoCubemap final : public PSSG::PNode
{
public:
    dnoCubemap(PSSG::PDatabase* database, const char* name) : PSSG::PNode(database, name) {}
    const PSSG::PElement* getElement() const override { return &s_element; }
    bool isTypeOf(const PSSG::PElement* type) const override { return s_element.isTypeOf(type); }

    // Element "Cubemap" (parent "NODE").
    static PSSG::PElement s_element;
};

class TV_EXPORT dnoLightProbeVolume final : public PSSG::PNode
{
public:
    dnoLightProbeVolume(PSSG::PDatabase* database, const char* name) : PSSG::PNode(database, name) {}
    const PSSG::PElement* getElement() const override { return &s_element; }
    bool isTypeOf(const PSSG::PElement* type) const override { return s_element.isTypeOf(type); }

    // Element "LightProbeVolume" (parent "NODE").
    static PSSG::PElement s_element;
};

} // namespace Tarvel
