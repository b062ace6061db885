// wgaDatabaseReport.h
// The report of the scene-graph databases that are still loaded, one line
// each, written at shut-down so that leaked databases show in the log.
#pragma once

#include "common/commoncore/tvExport.h"

#include <cstdint>

namespace Tarvel
{
// Receives one finished line (no line break).
using wgaReportLineSink = void (*)(const char* line, void* userData);

// Writes "%03d - %s" (identifier and name) for every registered database in
// identifier order, followed by " (not fully loaded)" while its load has not
// finished, " (unresolved links : N)" while N link operations are pending and
// " (persistent : N)" while N loaded resource contexts still want it. Lines
// go to sink, or to the log when sink is null. Returns the number of lines.
TV_EXPORT uint32_t reportLoadedDatabases(wgaReportLineSink sink = nullptr, void* userData = nullptr);
} // namespace Tarvel
