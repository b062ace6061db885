#include "platform/win32/plVirtualMemory.h"

namespace Platform
{
size_t plGetPageSize() { return 4096; }
size_t plGetAllocationGranularity() { return 65536; }
} // namespace Platform
