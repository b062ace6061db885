// dreParticleStatistics.cpp
#include "engine/display/displayrender/draw/dreParticleStatistics.h"

#include "common/commoncore/tvCrt.h"
#include "common/commoncore/tvError.h"
#include "common/commoncore/tvString.h"
#include "engine/display/displaynodes/effects/dnoParticleSystem.h"
#include "engine/display/displayparticle/dpaSettings.h"
#include "engine/display/displayrender/draw/dreStatisticsReport.h"
#include "engine/world/worldcore/wcoSpreadsheetReportFile.h"

#include <cstring>
#include <thread>

namespace Tarvel
{
namespace
{
// Gathers pointers to particle systems and writes them out as a two-sheet spreadsheet. Adding a
// system updates two counters and the list under one spin lock. Writing copies the list and the
// total under that same lock, then formats the copy with the lock released, so other threads can
// keep adding. The copy holds pointers only: names, settings and visibility are read from the live
// systems while the sheets are built, so the systems must outlive the write. The static entry
// point reaches the most recently constructed collector through a process-wide pointer.
const char* settingsNameOf(const dnoParticleSystem& system)
{
    // Null becomes an empty string because the grouping loop hands this result to strcmp. Systems
    // without a file name therefore share one row.
    const char* name = system.getSettingsFileName();
    return name != nullptr ? name : "";
}

const char* nodeNameOf(const dnoParticleSystem& system)
{
    const char* name = system.getName();
    return name != nullptr ? name : "";
}

// "near / ... / far" of the settings' four fade distances, in metres.
void formatFade(const dnoParticleSystem& system, char* out, size_t size)
{
    const dpaSettings* settings = system.getSettings();
    // A system without settings prints as "0.00 / 0.00 / 0.00 / 0.00", so its row keeps its fade
    // cell.
    const PSSG::PVector4 fade = settings != nullptr ? settings->m_fadeSettings : PSSG::PVector4{0, 0, 0, 0};
    // The 0.01 factor turns the stored distances into metres: a stored 2500 prints as 25.00.
    CommonCore::tvSnprintf(out, size, "%.2f / %.2f / %.2f / %.2f", double(fade.x * 0.01f), double(fade.y * 0.01f),
                           double(fade.z * 0.01f), double(fade.w * 0.01f));
}

// Header cells: names centred as text, counts as numbers.
constexpr const char* c_nameHeader = "sTextHeader";
constexpr const char* c_numberHeader = "styleNumberHeader";
// The first row of widths belongs to "Synthesis", the second to "Full". Each follows the column
// order of that sheet's header texts, so moving a column means changing both.
constexpr float c_columnWidths[2][5] = {{350.0f, 100.0f, 100.0f, 100.0f, 220.0f},
                                        {350.0f, 350.0f, 100.0f, 220.0f, 100.0f}};
} // namespace

dreParticleStatistics* dreParticleStatistics::s_instance = nullptr;

dreParticleStatistics::dreParticleStatistics() { s_instance = this; }

dreParticleStatistics::~dreParticleStatistics()
{
    // A later collector may have taken over the pointer; destroying an older one must not
    // unregister it.
    if (s_instance == this)
        s_instance = nullptr;
}

bool dreParticleStatistics::s_writeReport() { return s_instance != nullptr && s_instance->writeReport(); }

// Spins until the flag goes from 0 to 1, yielding between tries. The lock is not recursive: a
// thread that takes it twice waits on itself forever.
void dreParticleStatistics::lock()
{
    int32_t expected = 0;
    while (!m_lock.compare_exchange_weak(expected, 1, std::memory_order_acquire, std::memory_order_relaxed))
    {
        // A failed exchange stores the value it saw in expected. Without this reset the next try
        // would compare against 1 and succeed while another thread still holds the lock.
        expected = 0;
        std::this_thread::yield();
    }
}

// The release store pairs with the acquire in lock, so the next holder sees the list and counters
// as this one left them.
void dreParticleStatistics::unlock() { m_lock.store(0, std::memory_order_release); }

void dreParticleStatistics::setReportTime(const Platform::plSystemTime* time)
{
    // The time is copied, so the caller's object may go afterwards. Null leaves the old value in
    // m_time, but the cleared flag keeps writeReport from using it.
    m_fixedTime = time != nullptr;
    if (time != nullptr)
        m_time = *time;
}

int32_t dreParticleStatistics::s_particlesPerEmitter(const dnoParticleSystem& system)
{
    const dpaSettings* settings = system.getSettings();
    return settings != nullptr ? settings->m_maxParticleCapacity : 0;
}

void dreParticleStatistics::addParticleSystem(dnoParticleSystem* system)
{
    if (system == nullptr)
        return;
    // The capacity is read before locking to keep the locked section short.
    const int32_t count = s_particlesPerEmitter(*system);
    lock();
    // Each call adds one emitter's capacity, and a system added twice counts twice. Capacities
    // 100, 250 and 100 give a total of 450 and a largest count of 250.
    m_totalParticles += count;
    if (count > m_largestParticleCount)
        m_largestParticleCount = count;
    m_systems.push_back(system);
    unlock();
}

void dreParticleStatistics::reset()
{
    lock();
    // Only the pointers are dropped; the systems themselves are not deleted.
    m_systems.clear();
    m_totalParticles = 0;
    m_largestParticleCount = 0;
    unlock();
}

bool dreParticleStatistics::writeReport()
{
    wcoSpreadsheetReportFile report;
    if (!dreOpenStatisticsReport(report, m_fileSystem, c_reportName, m_fixedTime ? &m_time : nullptr))
        return false;
    // The commit is attempted only after the whole workbook was written without error.
    if (!writeWorkbook(report) || !report.commit())
    {
        TV_ERROR_MSG("Rendered particles: writing the report \"%s\" failed.", report.getPath().c_str());
        return false;
    }
    return true;
}

bool dreParticleStatistics::writeWorkbook(PSSG::PStream& stream)
{
    // The list is read as one snapshot; systems added meanwhile wait.
    lock();
    CommonCore::tvVector<dnoParticleSystem*> systems = m_systems;
    // Taken under the same lock as the list, so the total row agrees with the systems listed above
    // it.
    const int32_t total = m_totalParticles;
    unlock();

    wcoSpreadsheetWriter writer(stream);
    if (!writer.beginDocument())
        return false;
    static const dreReportStyle c_styles[] = {
        {"styleHeader", nullptr, "#ffc000", true, false, WCO_SS_HORIZONTAL_AUTOMATIC, false, false, nullptr},
        {"styleTotalRow", nullptr, "#ff0000", true, true, WCO_SS_HORIZONTAL_LEFT, false, false, nullptr},
        {"styleNumberHeader", "styleHeader", nullptr, false, true, WCO_SS_HORIZONTAL_CENTER, true, true, nullptr},
        {"sTextHeader", "styleHeader", nullptr, false, true, WCO_SS_HORIZONTAL_CENTER, true, true, nullptr},
        {"styleTotalResult", nullptr, "#ff0000", true, true, WCO_SS_HORIZONTAL_CENTER, true, true, "#,##0"},
        {"styleNumberResult", nullptr, nullptr, false, true, WCO_SS_HORIZONTAL_CENTER, true, true, "#,##0"},
        {"styleTextResult", nullptr, nullptr, false, true, WCO_SS_HORIZONTAL_LEFT, false, false, nullptr},
    };
    wcoSsStyles styles;
    writer.startElement(styles);
    for (const dreReportStyle& style : c_styles)
        dreWriteReportStyle(writer, style);
    (void)writer.endElement();

    char fade[160];
    // ---- "Synthesis": one row per settings file, in order of first use.
    {
        static const char* const c_texts[] = {"SettingName", "Particle Count", "Emitter Count",
                                              "Particles Count by Emitter", "Fade (Meter)"};
        static const char* const c_styles[] = {c_nameHeader, c_numberHeader, c_numberHeader, c_numberHeader,
                                               c_numberHeader};
        dreBeginReportSheet(writer, "Synthesis", c_columnWidths[0], nullptr, 5);
        dreWriteReportHeader(writer, c_texts, c_styles, 5);
        CommonCore::tvVector<uint8_t> done;
        done.resize(systems.size());
        // Each unhandled system opens a group and marks its later matches. With files A, B, A, the
        // first pass marks entries 0 and 2 with a count of 2, the second gives B a count of 1, and
        // entry 2 is skipped.
        for (uint32_t i = 0; i < systems.size(); ++i)
        {
            if (done[i] != 0)
                continue;
            const char* settings = settingsNameOf(*systems[i]);
            int32_t count = 0;
            // Starting at i rather than i + 1 counts the group's own first system, so count is at
            // least 1.
            for (uint32_t j = i; j < systems.size(); ++j)
                if (done[j] == 0 && std::strcmp(settingsNameOf(*systems[j]), settings) == 0)
                {
                    done[j] = 1;
                    ++count;
                }
            // The first system of the group supplies the capacity and the fade for the whole row.
            // A capacity of 100 with two emitters gives 200 in the particle column.
            const int32_t perEmitter = s_particlesPerEmitter(*systems[i]);
            wcoSsRow row;
            writer.startElement(row);
            writer.writeTextCell(settings, "styleTextResult");
            writer.writeIntCell(perEmitter * count, "styleNumberResult");
            writer.writeIntCell(count, "styleNumberResult");
            writer.writeIntCell(perEmitter, "styleNumberResult");
            formatFade(*systems[i], fade, sizeof(fade));
            writer.writeTextCell(fade, "styleTextResult");
            (void)writer.endElement();
        }
        dreBeginReportTotalRow(writer);
        writer.writeIntCell(total, "styleTotalResult");
        writer.writeIntCell(int32_t(systems.size()), "styleTotalResult");
        writer.writeTextCell("", nullptr);
        writer.writeTextCell("", nullptr);
        (void)writer.endElement();
        dreWriteReportSheetEnd(writer, "R1C1:R1C5");
    }
    // ---- "Full": one row per system.
    {
        static const char* const c_texts[] = {"ParticleSystemName", "SettingName", "Particles Count by Emitter",
                                              "Fade (Meter)", "Always Visible"};
        static const char* const c_styles[] = {c_nameHeader, c_nameHeader, c_numberHeader, c_numberHeader,
                                               c_numberHeader};
        dreBeginReportSheet(writer, "Full", c_columnWidths[1], nullptr, 5);
        dreWriteReportHeader(writer, c_texts, c_styles, 5);
        for (dnoParticleSystem* system : systems)
        {
            wcoSsRow row;
            writer.startElement(row);
            writer.writeTextCell(nodeNameOf(*system), "styleTextResult");
            writer.writeTextCell(settingsNameOf(*system), "styleTextResult");
            writer.writeIntCell(s_particlesPerEmitter(*system), "styleNumberResult");
            formatFade(*system, fade, sizeof(fade));
            writer.writeTextCell(fade, "styleTextResult");
            const dpaSettings* settings = system->getSettings();
            // The settings flag wins when both are set. Systems without settings fall through to
            // the system's own flag.
            const char* visible = settings != nullptr && settings->m_alwaysVisible ? "Yes (settings)"
                                  : system->isAlwaysVisible()                      ? "Yes (gameplay)"
                                                                                   : "No";
            writer.writeTextCell(visible, "styleTextResult");
            (void)writer.endElement();
        }
        dreBeginReportTotalRow(writer);
        writer.writeTextCell("", nullptr);
        writer.writeIntCell(total, "styleTotalResult");
        writer.writeTextCell("", nullptr);
        (void)writer.endElement();
        dreWriteReportSheetEnd(writer, "R1C1:R1C5");
    }
    (void)writer.endDocument();
    // The results of the closing calls are dropped; the writer's state at the end decides success.
    return writer.isGood();
}

} // namespace Tarvel
