// PSSGUtilityRegistration.h
// The scene-graph core's list of utility modules: services started and
// stopped with the core (its own texture handlers and helpers, and the
// program's utility libraries: the task manager, file I/O, paths, resource
// management). Records join the list only through s_register, and the
// start-up registers every one from two fixed lists (the core's, then the
// program's), so the list never depends on the order in which static objects
// are built. The list is only changed while one thread runs (start-up, stop).
#pragma once

#include "common/commoncore/tvExport.h"
#include "scenegraph/os/PSSGResult.h"

#include <cstdint>

namespace PSSG
{
class TV_EXPORT PUtilityRegistration
{
public:
    // An accessor of one module record, which it builds on first use.
    using Accessor = PUtilityRegistration& (*)();
    // A fixed list of module accessors in registration order.
    struct ModuleList
    {
        const Accessor* m_modules;
        uint32_t m_count;
    };

    // A record outside the list; name is static text.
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

    // Links record in front of the first record whose priority is at least
    // its own, so that among equal priorities the last registered stands
    // first. Nothing for a record already in the list.
    static void s_register(PUtilityRegistration& record);
    // The program's modules (its utility libraries), in registration order.
    // Set once, before the core starts, by the program that links the core;
    // the array must outlive every start.
    static void s_setProgramModules(const Accessor* modules, uint32_t count);
    // Registers the core's own modules ("DDS", "Deflate", "Inflate",
    // "IntersectMesh", "Mesh", "Particle", "Properties", "Unique",
    // "UtilTraversal"), then the program's, each list in its order. The
    // core's start-up calls it; registering again changes nothing.
    static void s_registerAll();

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
    PUtilityRegistration* m_next = nullptr;
    const char* m_name;
    uint32_t m_priority;

    static PUtilityRegistration* s_head;
    static const Accessor* s_programModules;
    static uint32_t s_programModuleCount;
};

// A module that has nothing to start or stop in this engine: it only keeps
// its name's place in the list.
class TV_EXPORT PPlaceholderUtilityModule final : public PUtilityRegistration
{
public:
    PPlaceholderUtilityModule(const char* name, uint32_t priority) : PUtilityRegistration(name, priority) {}
    PResult start() override { return PE_RESULT_NO_ERROR; }
    PResult stop() override { return PE_RESULT_NO_ERROR; }
};

// The accessor of the placeholder module c_name (made on first use).
template <const char* c_name, uint32_t c_priority>
PUtilityRegistration& placeholderUtilityModule()
{
    static PPlaceholderUtilityModule s_module(c_name, c_priority);
    return s_module;
}

// The core's own modules in registration order. They start services of
// every layer of the core, so the list is defined with the start-up
// registrations (init/PSSGCoreUtilityModules.cpp); constant-initialised,
// readable at any time.
extern const PUtilityRegistration::ModuleList g_coreUtilityModules;

} // namespace PSSG
