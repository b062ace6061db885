// dnoVisibilityTypes.cpp
// The element record of the terrain's instance zones, and the registration
// of every display kind that visibility works with.
#include "engine/display/displaynodes/dnoVisibilityTypes.h"

#include "engine/display/displaynodes/dnoHierarchicalLOD.h"
#include "engine/display/displaynodes/dnoPortal.h"
#include "engine/display/displaynodes/dnoProbes.h"
#include "engine/display/displaynodes/dnoVisibilityProbe.h"
#include "engine/display/displaynodes/terrain/dnoTerrain.h"
#include "engine/display/displayrender/terrain/dreTerrainInstancesZoneRoot.h"

namespace Tarvel
{
PSSG::PElement dreTerrainInstancesZoneRoot::s_element("TERRAININSTANCESZONEROOT",
                                                      &PSSG::PObject::s_create<dreTerrainInstancesZoneRoot>,
                                                      &dnoSceneObject::s_element, nullptr, 0, 0);

void dnoRegisterVisibilityElementTypes()
{
    PSSG::PElement* const types[] = {&dnoTerrain::s_element,
                                     &dnoTerrain::s_materialNameElement,
                                     &dnoTerrain::s_meshNameElement,
                                     &dnoCubemap::s_element,
                                     &dnoLightProbeVolume::s_element,
                                     &dnoHierarchicalLOD::s_element,
                                     &dreTerrainInstancesZoneRoot::s_element,
                                     &dnoPortal::s_element};
    for (PSSG::PElement* type : types)
        PSSG::PElement::s_register(*type);
    dnoPortal::s_linkPropertyDefinition();
    dnoTerrain::s_linkPropertyDefinition();
    // The probes' entries and descriptions, after every type above.
    (void)dnoCubemap::s_registerElementTypes();
    (void)dnoLightProbeVolume::s_registerElementTypes();
    // The entries of hierarchical LODs and their editor description.
    dnoHierarchicalLOD::s_registerElementTypes();
    // The visibility probes, from a pool of their own.
    dnoVisibilityProbe::s_registerElementType();
}

} // namespace Tarvel
