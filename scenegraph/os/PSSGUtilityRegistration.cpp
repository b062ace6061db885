// PSSGUtilityRegistration.cpp
#include "scenegraph/os/PSSGUtilityRegistration.h"

#include <cstring>

namespace PSSG
{
namespace
{
const char* const c_resourceManagerName = "urmResourceManager";
const char* const c_pathResolverName = "uprPathResolver";
const char* const c_fileIOName = "uioUtilityFileIO";

bool nameIs(const PUtilityRegistration* record, const char* name)
{
    return record->getName() != nullptr && std::strcmp(record->getName(), name) == 0;
}
} // namespace

// Constant-initialised: records may link themselves before any dynamic
// initialiser of this file has run.
PUtilityRegistration* PUtilityRegistration::s_head = nullptr;

PUtilityRegistration::PUtilityRegistration(const char* name, uint32_t priority)
    : m_next(nullptr), m_name(name), m_priority(priority)
{
    PUtilityRegistration** link = &s_head;
    while (*link != nullptr && (*link)->m_priority < priority)
        link = &(*link)->m_next;
    m_next = *link;
    *link = this;
}

PUtilityRegistration::~PUtilityRegistration()
{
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
