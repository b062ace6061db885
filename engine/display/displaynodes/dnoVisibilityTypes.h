// dnoVisibilityTypes.h
// Registration of the display kinds that visibility works with beyond the
// scene objects: terrains, probes, hierarchical-LOD groups, terrain-instance
// zone roots and portals. Part of the engine's element-type list.
#pragma once

#include "common/commoncore/tvExport.h"

namespace Tarvel
{
TV_EXPORT void dnoRegisterVisibilityElementTypes();
}
