// wgaDatabaseReport.cpp
#include "engine/world/worldgame/wgaDatabaseReport.h"

#include "common/commoncore/tvError.h"
#include "common/utility/urm/urmDatabaseProxy.h"
#include "common/utility/urm/urmResourceManager.h"
#include "scenegraph/core/PSSGDatabase.h"
#include "scenegraph/core/PSSGLinkResolver.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>

namespace Tarvel
{
namespace
{
// Walks the databases registered with the link resolver and turns each into one line of text, sent
// to the caller's sink or, without one, to the log. A line is put together piece by piece in a
// fixed buffer, so an overlong one is cut. The database's name also serves as the key for asking
// the resource manager how many contexts still want its file.
void logLine(const char* line, void*) { TV_LOG_MSG("%s", line); }

// A line that keeps whatever fits, always terminated.
class ReportLine
{
public:
    void append(const char* format, ...) __attribute__((format(printf, 2, 3)))
    {
        if (m_used >= sizeof(m_text) - 1)
            return;
        va_list arguments;
        va_start(arguments, format);
        const int written = std::vsnprintf(m_text + m_used, sizeof(m_text) - m_used, format, arguments);
        va_end(arguments);
        // vsnprintf returns the length the whole text would have had, so the sum is clamped: with
        // 500 used and 40 more wanted, m_used becomes 511, not 540. A negative result, an error,
        // leaves m_used as it was.
        if (written > 0)
            m_used = std::min(sizeof(m_text) - 1, m_used + size_t(written));
    }
    const char* text() const { return m_text; }

private:
    char m_text[512] = {};
    size_t m_used = 0;
};

// Loaded contexts that still want the database's file; 0 when the resource
// manager does not know it.
int32_t wantedCount(const char* name)
{
    urmResourceManager& resources = urmResourceManager::s_utilityResourceManager;
    if (!resources.isInitialized() || resources.getInternalDatabaseId() == 0)
        return 0;
    const urmDatabaseProxy* proxy = resources.findProxy(name);
    return proxy != nullptr ? proxy->getWantedCount() : 0;
}
} // namespace

uint32_t reportLoadedDatabases(wgaReportLineSink sink, void* userData)
{
    if (sink == nullptr)
        sink = &logLine;
    uint32_t lines = 0;
    // Identifier 0 both starts the walk and marks its end.
    for (uint32_t id = PSSG::PLinkResolver::nextDatabaseId(0); id != 0; id = PSSG::PLinkResolver::nextDatabaseId(id))
    {
        const PSSG::PDatabase* database = PSSG::PLinkResolver::findDatabase(id);
        if (database == nullptr)
            continue;
        // A null name would be passed to "%s" and to the proxy lookup, so an empty string takes
        // its place.
        const char* name = database->getName() != nullptr ? database->getName() : "";
        ReportLine line;
        line.append("%03d - %s", int32_t(id), name);
        if (!database->isLoaded())
            line.append(" (not fully loaded)");
        if (const int32_t pending = database->peekUseCount(); pending > 0)
            line.append(" (unresolved links : %d)", pending);
        if (const int32_t wanted = wantedCount(name); wanted > 0)
            line.append(" (persistent : %d)", wanted);
        sink(line.text(), userData);
        ++lines;
    }
    return lines;
}
} // namespace Tarvel
