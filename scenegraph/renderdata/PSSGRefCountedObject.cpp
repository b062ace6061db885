#include "scenegraph/renderdata/PSSGRefCountedObject.h"

#include "common/utilitythreading/uthTaskManager.h"

#include <thread>

namespace PSSG
{
namespace
{
// Longest stretch of queued work run between two looks at the count.
constexpr double c_helpMs = 50.0;
} // namespace

void PRefCountedObject::waitForRelease()
{
    while (getRefCount() > 0)
    {
        // A worker thread runs queued tasks meanwhile (perhaps the very ones
        // that hold the object); any other thread simply looks again.
        if (Tarvel::uthTaskManager* tasks = Tarvel::uthTaskManager::s_get())
            tasks->workFor(c_helpMs, false);
        std::this_thread::yield();
    }
}

} // namespace PSSG
