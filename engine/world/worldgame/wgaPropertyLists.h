// wgaPropertyLists.h
// The editor property lists of the world's classes, and of the entity and
// path classes registered beside them: one PPropertyDefinition per class,
// linked from one explicit ordered list when the scene graph starts.
#pragma once

#include "common/commoncore/tvExport.h"

namespace Tarvel
{
// Links every list into PSSG::PPropertyDefinition::s_definitions and computes
// the enumeration ranges. A list already linked is left as it is, so a
// second start changes nothing.
TV_EXPORT void wgaRegisterPropertyLists();

} // namespace Tarvel
