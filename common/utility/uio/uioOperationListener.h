// uioOperationListener.h
// What a caller hands to every file-operation function: the options (priority
// class, callback, user data) and the callback interface through which a
// media driver reports on an operation. Apart from onQueued, callbacks run on
// the driver's thread: they must not block it for long.
#pragma once

#include <cstdint>

namespace Tarvel
{
class uioFileOperation;

// Priority class of an operation: the priority driver serves 3 first and 0
// last, and limits the open files of each class.
enum uioEPriority : uint32_t
{
    UIO_PRIORITY_LOW = 0,
    UIO_PRIORITY_NORMAL = 1,
    UIO_PRIORITY_HIGH = 2,
    UIO_PRIORITY_URGENT = 3,
};

// Reports on an operation. Every call gets the operation and the address of
// its user-data value. The base does nothing, so override only what you need.
class uioOperationCallback
{
public:
    // On the submitting thread, just before the operation enters the queue.
    virtual void onQueued(uioFileOperation* operation, void** userData);
    // A read issued without a buffer asks for one: store it through buffer and
    // answer true, or answer false to be asked again later (the driver serves
    // other work in between). Base: false.
    virtual bool provideReadBuffer(uioFileOperation* operation, void** buffer, void** userData);
    // Once, after the operation's done flag is set. The operation is still
    // alive during the call.
    virtual void onCompleted(uioFileOperation* operation, void** userData);
    virtual ~uioOperationCallback() = default;
};

// The listener of an operation is its callback.
using uioOperationListener = uioOperationCallback;

// Options of every file-operation function. A null options pointer means the
// defaults below.
struct uioOperationOptions
{
    uioEPriority priority = UIO_PRIORITY_NORMAL;
    uioOperationCallback* callback = nullptr; // not owned; must outlive the operation
    void* userData = nullptr;                 // handed back, by address, to every callback call
};

} // namespace Tarvel
