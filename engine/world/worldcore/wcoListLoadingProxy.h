// wcoListLoadingProxy.h
// A resource handler that appends the resource list's entry of each named
// file to the list, without loading anything. The list is the caller's and
// must outlive the proxy; a file named twice is listed twice.
#pragma once

#include "common/commoncore/tvResourceHandler.h"

namespace Tarvel
{
class urmResourceList;

class wcoListLoadingProxy : public CommonCore::tvResourceHandler
{
public:
    explicit wcoListLoadingProxy(urmResourceList& list) : m_list(list) {}
    // Empty and null names, and names for which the list has no entry, add
    // nothing.
    void registerResource(CommonCore::tvFileNameRef name) override;

private:
    urmResourceList& m_list;
};

} // namespace Tarvel
