// tvResourceHandler.h
// The interface through which entities, components and the gameplay library
// name every file that they need, one registerResource call per file; what
// happens to the name (loaded at once, queued in a resource context, listed)
// is the handler's choice. Handlers live on the caller's stack for one
// registration pass and are destroyed after it.
#pragma once

#include "common/commoncore/tvFileName.h"

#include <cstdint>

namespace CommonCore
{
class tvResourceHandler
{
public:
    tvResourceHandler() = default;
    virtual ~tvResourceHandler() = default;
    tvResourceHandler(const tvResourceHandler&) = delete;
    tvResourceHandler& operator=(const tvResourceHandler&) = delete;

    // One file that the caller needs; name may be empty or null.
    virtual void registerResource(tvFileNameRef name) = 0;

protected:
    // Kept for handlers that track the file in progress; empty and 0 here.
    tvFileName m_fileName;
    int32_t m_value = 0;
};

} // namespace CommonCore
