// dreParticleStatistics.h
// The collector of particle-system statistics: systems are added as they
// are drawn (any thread, under a spin lock) and the debug menu writes them
// as a spreadsheet report ("RenderedParticles_<date>_<time>.xml" in the
// user's "ombral_logs" folder): one sheet grouped by settings file, one
// with every system. The engine creates no collector; the process-wide
// pointer is set by the constructor and cleared by the destructor.
#pragma once

#include "common/commoncore/tvExport.h"
#include "common/commoncore/tvVector.h"
#include "platform/win32/plSystem.h"

#include <atomic>
#include <cstdint>

namespace PSSG
{
class PStream;
}

namespace Tarvel
{
class dnoParticleSystem;
class uioFileSystemInterface;

class TV_EXPORT dreParticleStatistics
{
public:
    static constexpr const char* c_reportName = "RenderedParticles";

    // Becomes the process-wide collector (replacing any other).
    dreParticleStatistics();
    // Clears the process-wide pointer when it is this one.
    virtual ~dreParticleStatistics();
    dreParticleStatistics(const dreParticleStatistics&) = delete;
    dreParticleStatistics& operator=(const dreParticleStatistics&) = delete;

    static dreParticleStatistics* s_instance;
    // The collector's writeReport; false without a collector.
    static bool s_writeReport();

    // Counts system's particles per emitter and keeps the system (not
    // owned: the caller resets the collector before systems go). Null is
    // ignored. Any thread.
    void addParticleSystem(dnoParticleSystem* system);
    // Empties the list and zeroes the counters.
    void reset();
    // Writes the report; false (reported) when it cannot be written.
    bool writeReport();

    // Where the report goes: null (the default) is the user-data file
    // system of the environment.
    void setReportFileSystem(uioFileSystemInterface* fileSystem) { m_fileSystem = fileSystem; }
    // A fixed date and time for the report's name (null: the local time).
    void setReportTime(const Platform::plSystemTime* time);

    int32_t getTotalParticles() const { return m_totalParticles; }
    int32_t getLargestParticleCount() const { return m_largestParticleCount; }
    uint32_t getSystemCount() const { return m_systems.size(); }

    // The particles per emitter of system: its settings' capacity, 0
    // without settings.
    static int32_t s_particlesPerEmitter(const dnoParticleSystem& system);
    // The workbook of the recorded systems, without opening a file.
    bool writeWorkbook(PSSG::PStream& stream);

private:
    void lock();
    void unlock();

    std::atomic<int32_t> m_lock{0};
    int32_t m_totalParticles = 0;
    int32_t m_largestParticleCount = 0;
    CommonCore::tvVector<dnoParticleSystem*> m_systems;
    uioFileSystemInterface* m_fileSystem = nullptr;
    bool m_fixedTime = false;
    Platform::plSystemTime m_time{};
};

} // namespace Tarvel
