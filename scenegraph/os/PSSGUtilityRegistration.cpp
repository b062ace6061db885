// PSSGUtilityRegistration.cpp
#include "scenegraph/os/PSSGUtilityRegistration.h"

#include <cstring>

namespace PSSG
{
namespace
{
// Shutdown finds its three special records by these exact strings, so each must match the name its
// record was constructed with.
const char* const c_resourceManagerName = "urmResourceManager";
const char* const c_pathResolverName = "uprPathResolver";
const char* const c_fileIOName = "uioUtilityFileIO";

bool nameIs(const PUtilityRegistration* record, const char* name)
{
    // A record may have a null name, which strcmp cannot take; such a record matches nothing.
    return record->getName() != nullptr && std::strcmp(record->getName(), name) == 0;
}

} // namespace

// Constant-initialised, so that no static object depends on their order.
PUtilityRegistration* PUtilityRegistration::s_head = nullptr;
const PUtilityRegistration::Accessor* PUtilityRegistration::s_programModules = nullptr;
uint32_t PUtilityRegistration::s_programModuleCount = 0;

PUtilityRegistration::PUtilityRegistration(const char* name, uint32_t priority) : m_name(name), m_priority(priority) {}

PUtilityRegistration::~PUtilityRegistration()
{
    // Walking the links rather than the records lets the head be unlinked like any other entry. A
    // record that was never registered is not found, and the list stays as it was.
    for (PUtilityRegistration** link = &s_head; *link != nullptr; link = &(*link)->m_next)
    {
        if (*link == this)
        {
            *link = m_next;
            break;
        }
    }
    m_next = nullptr;
}

void PUtilityRegistration::s_register(PUtilityRegistration& record)
{
    // Linking a record twice could make its m_next point to itself and the list walks endless, so
    // a repeat is ignored.
    for (const PUtilityRegistration* linked = s_head; linked != nullptr; linked = linked->m_next)
    {
        if (linked == &record)
            return;
    }
    // Keeps the list in ascending priority. The strict comparison puts a newcomer before its
    // equals: adding B (20) to 10, A (20) gives 10, B, A.
    PUtilityRegistration** link = &s_head;
    while (*link != nullptr && (*link)->m_priority < record.m_priority)
        link = &(*link)->m_next;
    record.m_next = *link;
    *link = &record;
}

void PUtilityRegistration::s_setProgramModules(const Accessor* modules, uint32_t count)
{
    // Only the pointer is kept, so the array must stay valid until s_registerAll has run.
    s_programModules = modules;
    s_programModuleCount = modules != nullptr ? count : 0;
}

void PUtilityRegistration::s_registerAll()
{
    const Accessor* const lists[] = {g_coreUtilityModules.m_modules, s_programModules};
    const uint32_t counts[] = {g_coreUtilityModules.m_count, s_programModuleCount};
    for (uint32_t list = 0; list < 2; ++list)
    {
        for (uint32_t i = 0; i < counts[list]; ++i)
            s_register(lists[list][i]());
    }
}

PUtilityRegistration* PUtilityRegistration::s_find(const char* name)
{
    if (name == nullptr)
        return nullptr;
    for (PUtilityRegistration* record = s_head; record != nullptr; record = record->m_next)
    {
        if (nameIs(record, name))
            return record;
    }
    return nullptr;
}

PResult PUtilityRegistration::s_startAll()
{
    // Starts in ascending priority and ends at the first failure; records already started stay
    // started.
    for (PUtilityRegistration* record = s_head; record != nullptr; record = record->m_next)
    {
        const PResult result = record->start();
        if (result != PE_RESULT_NO_ERROR)
            return result;
    }
    return PE_RESULT_NO_ERROR;
}

void PUtilityRegistration::s_stopAllButFileIO()
{
    if (PUtilityRegistration* record = s_find(c_resourceManagerName))
        record->stop();
    if (PUtilityRegistration* record = s_find(c_pathResolverName))
        record->stop();
    // The rest stop in list order, the same direction as starting. File IO is left running until
    // s_stopFileIO.
    for (PUtilityRegistration* record = s_head; record != nullptr; record = record->m_next)
    {
        if (!nameIs(record, c_resourceManagerName) && !nameIs(record, c_pathResolverName) &&
            !nameIs(record, c_fileIOName))
            record->stop();
    }
}

void PUtilityRegistration::s_stopFileIO()
{
    if (PUtilityRegistration* record = s_find(c_fileIOName))
        record->stop();
}

} // namespace PSSG
