// uioTrace.h
// The I/O trace: while it runs, timed records of the phases of file work
// (a level load's steps, streaming initialisation) are gathered from every
// thread, to be written as one text file once the work is over. With no
// trace running nothing is recorded and recording costs one atomic read.
#pragma once

#include "common/commoncore/tvString.h"

#include <cstdint>

namespace Tarvel
{
class uioFileSystemInterface;

struct uioTraceRecord
{
    double m_start; // seconds of the scene graph's clock
    double m_end;
    const char* m_label;       // static text
    const char* m_secondLabel; // static text, or null
    int32_t m_kind;
};

class uioTrace
{
public:
    uioTrace() = delete;

    // Room of a trace: records beyond it are dropped.
    static constexpr uint32_t c_capacity = 50000;

    // Starts a trace (nothing when one runs); false without memory.
    static bool s_start();
    static bool s_isRunning();
    // Records one phase; nothing while no trace runs. Any thread.
    static void s_addRecord(double start, double end, const char* label, const char* secondLabel, int32_t kind);
    static uint32_t s_getRecordCount();
    // The records as text, one line per record: kind, start, end, duration,
    // label and second label.
    static void s_format(CommonCore::tvString& out);
    // Writes the trace as "<folderName>/<fileName>.txt" of fileSystem (the
    // folder made when missing) and stops it. False when none runs or the
    // file could not be written (the trace is stopped all the same).
    static bool s_saveAndStop(uioFileSystemInterface* fileSystem, const char* fileName, const char* folderName);
    // Stops the trace, dropping its records.
    static void s_stop();
};

// Records the phase between its construction and its destruction.
class uioTraceScope
{
public:
    uioTraceScope(const char* label, int32_t kind);
    ~uioTraceScope();
    uioTraceScope(const uioTraceScope&) = delete;
    uioTraceScope& operator=(const uioTraceScope&) = delete;

private:
    const char* m_label;
    int32_t m_kind;
    double m_start;
};

} // namespace Tarvel
