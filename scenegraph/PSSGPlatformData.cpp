// PSSGPlatformData.cpp
#include "scenegraph/PSSGPlatformData.h"

namespace PSSG
{
PPlatformData::~PPlatformData() = default;

} // namespace PSSG
