#include "common/commoncore/tvString.h"

namespace CommonCore
{
// The one copy of the heap-only string's code in each library.
template class tvStringBase<tvString>;
} // namespace CommonCore
