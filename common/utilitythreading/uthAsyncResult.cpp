// uthAsyncResult.cpp
// Reference counting of asynchronous results.
#include "common/utilitythreading/uthAsyncResult.h"

namespace Tarvel
{
bool uthAsyncResult::requestCancel() { return false; }

void uthAsyncResult::addRef() { m_refCount.fetch_add(1, std::memory_order_relaxed); }

void uthAsyncResult::release()
{
    // acq_rel: every write made under another reference happens before the
    // destruction by the last one.
    if (m_refCount.fetch_sub(1, std::memory_order_acq_rel) == 1)
        delete this;
}

} // namespace Tarvel
