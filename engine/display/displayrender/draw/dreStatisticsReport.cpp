// dreStatisticsReport.cpp
#include "engine/display/displayrender/draw/dreStatisticsReport.h"

#include "common/commoncore/tvError.h"
#include "common/utility/uio/uioFileSystemInterface.h"
#include "engine/appli/amaEnvironment.h"
#include "engine/world/worldcore/wcoSpreadsheetReportFile.h"

namespace Tarvel
{
namespace
{
// Writes one element whose whole content is an integer, such as x:ActivePane with 2 inside. It
// closes what it opens, so the caller's nesting stays as it was.
void writeCount(wcoSpreadsheetWriter& writer, const char* name, int32_t value)
{
    wcoSsPlainElementT<char> element(name);
    writer.startElement(element);
    writer.writeInt(value);
    (void)writer.endElement();
}
} // namespace

bool dreOpenStatisticsReport(wcoSpreadsheetReportFile& report, uioFileSystemInterface* fileSystem, const char* name,
                             const Platform::plSystemTime* time)
{
    // A file system passed in wins; the environment is asked only when it is null. Without an
    // environment the pointer stays null and the next test reports it.
    if (fileSystem == nullptr)
    {
        const amaEnvironment* environment = amaEnvironment::s_instance;
        fileSystem = environment != nullptr ? environment->getFileSystem(1) : nullptr;
    }
    if (fileSystem == nullptr)
    {
        TV_ERROR_MSG("Statistics report \"%s\": there is no user-data file system to write it to.",
                     name != nullptr ? name : "");
        return false;
    }
    const char* folder = c_dreStatisticsLogFolder;
    const uioEResult made = fileSystem->makeDirectory(folder);
    // A folder left by an earlier report counts as success. With any other result the && stops
    // before open is tried, so both kinds of failure end in the one message below.
    const bool opened =
        (made == UIO_SUCCESS || made == UIO_ERROR_ALREADY_EXISTS) &&
        (time != nullptr ? report.open(fileSystem, folder, name, *time) : report.open(fileSystem, folder, name));
    if (!opened)
        TV_ERROR_MSG("Statistics report \"%s\": the file cannot be created in \"%s\".", name != nullptr ? name : "",
                     folder);
    return opened;
}

// The style element stays open while its parts go out in a fixed order: interior, font, alignment,
// number format. With every option off, the style holds just its id and, if given, its parent.
void dreWriteReportStyle(wcoSpreadsheetWriter& writer, const dreReportStyle& look)
{
    wcoSsStyle style(look.m_id);
    if (look.m_parent != nullptr)
        style.m_parent.set(look.m_parent);
    writer.startElement(style);
    if (look.m_interior != nullptr)
    {
        wcoSsInterior interior;
        interior.m_color.set(look.m_interior);
        interior.m_pattern.set(WCO_SS_PATTERN_SOLID);
        writer.writeElement(interior);
    }
    if (look.m_bold)
    {
        wcoSsFont font;
        font.m_bold.set(true);
        writer.writeElement(font);
    }
    // m_horizontal, m_centreVertically and m_wrap count only when m_aligned is set; otherwise no
    // alignment element is written and the three are ignored.
    if (look.m_aligned)
    {
        wcoSsAlignment alignment;
        alignment.m_horizontal.set(look.m_horizontal);
        if (look.m_centreVertically)
            alignment.m_vertical.set(WCO_SS_VERTICAL_CENTER);
        if (look.m_wrap)
            alignment.m_wrapText.set(true);
        writer.writeElement(alignment);
    }
    if (look.m_numberFormat != nullptr)
    {
        wcoSsNumberFormat format;
        format.m_format.set(look.m_numberFormat);
        writer.writeElement(format);
    }
    (void)writer.endElement();
}

void dreBeginReportSheet(wcoSpreadsheetWriter& writer, const char* name, const float* widths, const char* const* styles,
                         uint32_t count)
{
    // Worksheet and table are both still open on return so that the caller can add rows;
    // dreWriteReportSheetEnd closes the two.
    writer.startElement(wcoSsWorksheet(name));
    wcoSsTable table;
    writer.startElement(table);
    // widths must hold count entries, and so must styles unless it is null.
    for (uint32_t i = 0; i < count; ++i)
    {
        wcoSsColumn column;
        column.m_width.set(widths[i]);
        if (styles != nullptr && styles[i] != nullptr)
            column.m_styleId.set(styles[i]);
        writer.writeElement(column);
    }
}

void dreWriteReportHeader(wcoSpreadsheetWriter& writer, const char* const* texts, const char* const* styles,
                          uint32_t count)
{
    wcoSsRow header;
    header.m_height.set(30.0f);
    // The id is only referred to here; the style itself has to be written separately, under the
    // same name.
    header.m_styleId.set("styleHeader");
    writer.startElement(header);
    for (uint32_t i = 0; i < count; ++i)
        writer.writeTextCell(texts[i], styles != nullptr ? styles[i] : nullptr);
    (void)writer.endElement();
}

void dreBeginReportTotalRow(wcoSpreadsheetWriter& writer)
{
    wcoSsRow total;
    total.m_styleId.set("styleTotalRow");
    writer.startElement(total);
    writer.writeTextCell("Total", nullptr);
}

// Every row must be closed before this call, because the first endElement closes whatever element
// is innermost and expects that to be the table.
void dreWriteReportSheetEnd(wcoSpreadsheetWriter& writer, const char* filterRange)
{
    (void)writer.endElement(); // Table
    writer.writeElement(wcoSsAutoFilter(filterRange));
    wcoSsWorksheetOptions options;
    writer.startElement(options);
    writer.writeElement(wcoSsFreezePanes());
    writer.writeElement(wcoSsFrozenNoSplit());
    // One row stays above the split, and the lower pane begins at row 1 counted from zero, the row
    // right below the header.
    writeCount(writer, "x:SplitHorizontal", 1);
    writeCount(writer, "x:TopRowBottomPane", 1);
    writeCount(writer, "x:ActivePane", 2);
    (void)writer.endElement(); // WorksheetOptions
    (void)writer.endElement(); // Worksheet
}

} // namespace Tarvel
