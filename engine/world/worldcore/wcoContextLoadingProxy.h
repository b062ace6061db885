// wcoContextLoadingProxy.h
// A resource handler that adds each named file to a resource context for a
// later load (a level's prefab pass, the animation loader's refresh). The
// context is the caller's and must outlive the proxy.
#pragma once

#include "common/commoncore/tvResourceHandler.h"

namespace Tarvel
{
class urmResourceContext;

class wcoContextLoadingProxy : public CommonCore::tvResourceHandler
{
public:
    explicit wcoContextLoadingProxy(urmResourceContext& context) : m_context(context) {}
    // The context itself ignores empty names.
    void registerResource(CommonCore::tvFileNameRef name) override;

private:
    urmResourceContext& m_context;
};

} // namespace Tarvel
