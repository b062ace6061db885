// PSSGExtraDatabase.h
// Loading a whole database by its "file:" path for the engine's own use
// (the render interface's boot shader databases): a database already
// registered under that name is found instead of being read again.
#pragma once

#include "common/commoncore/tvExport.h"
#include "scenegraph/os/PSSGResult.h"

#include <cstdint>

namespace PSSG
{
namespace Extra
{
// out = the id of the database named fileName, loaded now when it is not
// registered yet. 0 on success; 1 for null arguments, 10 when no file opens
// (the reason in PError), else the load's result. out is untouched on
// failure.
TV_EXPORT PResult loadDatabaseFromFile(const char* fileName, uint32_t* out);
} // namespace Extra
} // namespace PSSG
