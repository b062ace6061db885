// wcoSynchronousLoadingProxy.h
// A resource handler that loads each named file at once, through the resource
// manager's synchronous-loading context: the level uses it for entities that
// it creates on the spot, the environment for its main objects. Each call
// blocks until the file is loaded; outside the editor nothing loads.
#pragma once

#include "common/commoncore/tvResourceHandler.h"

namespace Tarvel
{
class wcoSynchronousLoadingProxy : public CommonCore::tvResourceHandler
{
public:
    wcoSynchronousLoadingProxy() = default;
    // Empty and null names load nothing.
    void registerResource(CommonCore::tvFileNameRef name) override;
};

} // namespace Tarvel
