// dreStatisticsReport.h
// What the renderer's statistics reports share: the report file opened in
// the user's log folder, and the pieces of their spreadsheets (styles,
// columns, the filtered header row frozen above the rest).
#pragma once

#include "common/commoncore/tvExport.h"
#include "engine/world/worldcore/wcoSpreadsheetElement.h"
#include "engine/world/worldcore/wcoSpreadsheetWriter.h"
#include "platform/win32/plSystem.h"

namespace Tarvel
{
class uioFileSystemInterface;
class wcoSpreadsheetReportFile;

// The folder of the user's files that receives the reports.
constexpr const char* c_dreStatisticsLogFolder = "ombral_logs";

// Opens report named name in the log folder of fileSystem (null: the
// environment's user-data file system), making the folder when missing;
// time null takes the local time. False (reported) when there is no file
// system or the file cannot be created.
TV_EXPORT bool dreOpenStatisticsReport(wcoSpreadsheetReportFile& report, uioFileSystemInterface* fileSystem,
                                       const char* name, const Platform::plSystemTime* time);

// A style's look; null texts and false flags leave that part out.
struct dreReportStyle
{
    const char* m_id;
    const char* m_parent;
    const char* m_interior; // solid interior colour
    bool m_bold;
    bool m_aligned;
    wcoSsHorizontal m_horizontal;
    bool m_centreVertically;
    bool m_wrap;
    const char* m_numberFormat;
};
void dreWriteReportStyle(wcoSpreadsheetWriter& writer, const dreReportStyle& style);
// Opens the worksheet named name and its table with count columns of the
// widths given, column i in styles[i] (styles or an entry null: none).
void dreBeginReportSheet(wcoSpreadsheetWriter& writer, const char* name, const float* widths, const char* const* styles,
                         uint32_t count);
// The header row (height 30, "styleHeader") of count texts, cell i in
// styles[i] (styles or an entry null: none).
void dreWriteReportHeader(wcoSpreadsheetWriter& writer, const char* const* texts, const char* const* styles,
                          uint32_t count);
// Opens the total row ("styleTotalRow") with its first cell "Total"; the
// caller writes the rest and closes it.
void dreBeginReportTotalRow(wcoSpreadsheetWriter& writer);
// Closes the open table, then the auto filter over filterRange, the options
// that freeze the header row, and closes the worksheet.
void dreWriteReportSheetEnd(wcoSpreadsheetWriter& writer, const char* filterRange);

} // namespace Tarvel
