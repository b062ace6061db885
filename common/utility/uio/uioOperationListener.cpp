/*
 * Defaults for callbacks that override only some calls: the notifications do nothing, and a read
 * issued without a buffer never gets one from the base.
 */
#include "common/utility/uio/uioOperationListener.h"

namespace Tarvel
{
void uioOperationCallback::onQueued(uioFileOperation*, void**) {}

bool uioOperationCallback::provideReadBuffer(uioFileOperation*, void**, void**) { return false; }

void uioOperationCallback::onCompleted(uioFileOperation*, void**) {}

} // namespace Tarvel
