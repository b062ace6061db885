// tvInitialStreamingZones.h
// The streaming zones a level starts with, as a level-loading request names
// them: a name for the set and the tags of its zones. Copied whole into the
// level operations and handed on unchanged to the level's streaming.
#pragma once

#include "common/commoncore/tvString.h"
#include "common/commoncore/tvVector.h"

namespace CommonCore
{
struct tvInitialStreamingZones
{
    tvString m_name;
    tvVector<tvString> m_zoneTags;
};

} // namespace CommonCore
