// urmResourceList.h
// A list of resource entries named by file, filled by the list loading proxy
// without loading anything. The list decides how a name maps to an entry; a
// file named twice is listed twice.
#pragma once

#include "common/commoncore/tvFileName.h"
#include "common/commoncore/tvVector.h"

namespace Tarvel
{
class urmResourceEntry;

class urmResourceList
{
public:
    virtual ~urmResourceList() = default;
    // The entry of the file, looked up or created; null when none can be had.
    virtual urmResourceEntry* findEntry(CommonCore::tvFileNameRef name) = 0;

    CommonCore::tvVector<urmResourceEntry*> m_entries; // in order of registration
};

} // namespace Tarvel
