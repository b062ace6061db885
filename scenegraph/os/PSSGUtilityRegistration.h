// PSSGUtilityRegistration.h
// The scene-graph core's list of utility registrations: services outside the
// core (the task manager, file I/O, resource management) that link a static
// record here and are started and stopped with the core. Records link
// themselves from static initialisers, so the list head needs no constructor;
// the list is only changed while one thread runs (load and unload).
#pragma once

#include "common/commoncore/tvExport.h"
#include "scenegraph/os/PSSGResult.h"

#include <cstdint>

namespace PSSG
{
class TV_EXPORT PUtilityRegistration
{
public:
    // Links the record in ascending priority order: before the first record
    // whose priority is at least its own. name is static text.
    PUtilityRegistration(const char* name, uint32_t priority);
    // Unlinks the record.
    virtual ~PUtilityRegistration();
    PUtilityRegistration(const PUtilityRegistration&) = delete;
    PUtilityRegistration& operator=(const PUtilityRegistration&) = delete;

    // Called by the core's start-up in list order; non-zero is a failure that
    // ends the start-up.
    virtual PResult start() = 0;
    virtual PResult stop() = 0;

    const char* getName() const { return m_name; }
    uint32_t getPriority() const { return m_priority; }
    PUtilityRegistration* getNext() const { return m_next; }

    static PUtilityRegistration* s_getFirst() { return s_head; }
    // The first record of that name, or null.
    static PUtilityRegistration* s_find(const char* name);
    // start of every record in list order; the first non-zero result is
    // returned and the later records are not started.
    static PResult s_startAll();
    // stop of "urmResourceManager", then "uprPathResolver", then every other
    // record but "uioUtilityFileIO" in list order, and "uioUtilityFileIO"
    // last (the core destroys its databases and link resolver in between).
    static void s_stopAllButFileIO();
    static void s_stopFileIO();

private:
    PUtilityRegistration* m_next;
    const char* m_name;
    uint32_t m_priority;

    static PUtilityRegistration* s_head;
};

} // namespace PSSG
