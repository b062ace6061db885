// wcoListLoadingProxy.cpp
#include "engine/world/worldcore/wcoListLoadingProxy.h"

#include "common/utility/urm/urmResourceList.h"

namespace Tarvel
{
void wcoListLoadingProxy::registerResource(CommonCore::tvFileNameRef name)
{
    if (name.c_str() == nullptr || name.c_str()[0] == '\0')
        return;
    // A null entry would make the list's readers fail far from here.
    if (urmResourceEntry* entry = m_list.findEntry(name))
        m_list.m_entries.push_back(entry);
}

} // namespace Tarvel
