// PSSGUtilityRegistration.cpp
#include "scenegraph/PSSGUtilityRegistration.h"

#include "scenegraph/PSSGExtraDdsHandler.h"

#include <cstring>
#include <iterator>

namespace PSSG
{
namespace
{
// The priority of every module of the core.
constexpr uint32_t c_corePriority = 255;
// These three names decide the stopping order. They are compared by text with the getName() of
// linked records, so a module registered under another spelling is stopped as an ordinary one.
const char* const c_resourceManagerName = "urmResourceManager";
const char* const c_pathResolverName = "uprPathResolver";
const char* const c_fileIOName = "uioUtilityFileIO";

// Compares the text, not the pointers. A record without a name matches nothing; the name passed in
// must not be null.
bool nameIs(const PUtilityRegistration* record, const char* name)
{
    return record->getName() != nullptr && std::strcmp(record->getName(), name) == 0;
}

// Lists the handler of ".dds" files among the texture handlers.
class DdsModule final : public PUtilityRegistration
{
public:
    DdsModule() : PUtilityRegistration("DDS", c_corePriority) {}
    PResult start() override
    {
        Extra::registerDdsTextureHandler();
        return PE_RESULT_NO_ERROR;
    }
    PResult stop() override
    {
        Extra::unregisterDdsTextureHandler();
        return PE_RESULT_NO_ERROR;
    }
};

// The module is built on the first call, so it exists whenever the accessor runs, whatever the
// order of static initialisation.
PUtilityRegistration& ddsModule()
{
    static DdsModule s_module;
    return s_module;
}

constexpr char c_deflate[] = "Deflate";
constexpr char c_inflate[] = "Inflate";
constexpr char c_intersectMesh[] = "IntersectMesh";
constexpr char c_mesh[] = "Mesh";
constexpr char c_particle[] = "Particle";
constexpr char c_properties[] = "Properties";
constexpr char c_unique[] = "Unique";
constexpr char c_utilTraversal[] = "UtilTraversal";

// The core's modules in registration order (all of one priority, so the
// list runs from the last to the first).
const PUtilityRegistration::Accessor c_coreModules[] = {
    &ddsModule,
    &placeholderUtilityModule<c_deflate, c_corePriority>,
    &placeholderUtilityModule<c_inflate, c_corePriority>,
    &placeholderUtilityModule<c_intersectMesh, c_corePriority>,
    &placeholderUtilityModule<c_mesh, c_corePriority>,
    &placeholderUtilityModule<c_particle, c_corePriority>,
    &placeholderUtilityModule<c_properties, c_corePriority>,
    &placeholderUtilityModule<c_unique, c_corePriority>,
    &placeholderUtilityModule<c_utilTraversal, c_corePriority>,
};
constexpr uint32_t c_coreModuleCount = uint32_t(std::size(c_coreModules));
} // namespace

// Constant-initialised, so that no static object depends on their order.
PUtilityRegistration* PUtilityRegistration::s_head = nullptr;
const PUtilityRegistration::Accessor* PUtilityRegistration::s_programModules = nullptr;
uint32_t PUtilityRegistration::s_programModuleCount = 0;

// Construction does not link the record; s_register() does that.
PUtilityRegistration::PUtilityRegistration(const char* name, uint32_t priority) : m_name(name), m_priority(priority) {}

// Unlinks the record if it is in the list. Walking the addresses of the links treats the head like
// an inner record, and a record that was not registered leaves the list as it is.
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

// Keeps the list in ascending priority and puts a new record ahead of those with equal priority.
// Registering A (255), B (255) and C (100) in that order gives C, B, A.
void PUtilityRegistration::s_register(PUtilityRegistration& record)
{
    // A record has one m_next, so linking it a second time would overwrite that link and could
    // close the list into a loop.
    for (const PUtilityRegistration* linked = s_head; linked != nullptr; linked = linked->m_next)
    {
        if (linked == &record)
            return;
    }
    PUtilityRegistration** link = &s_head;
    while (*link != nullptr && (*link)->m_priority < record.m_priority)
        link = &(*link)->m_next;
    record.m_next = *link;
    *link = &record;
}

// The array is kept by pointer and must stay alive until s_registerAll() has read it. A null array
// forces the count to zero, so that loop does not touch it.
void PUtilityRegistration::s_setProgramModules(const Accessor* modules, uint32_t count)
{
    s_programModules = modules;
    s_programModuleCount = modules != nullptr ? count : 0;
}

// Core modules go first, so program modules of the same priority end up ahead of them. Repeating
// the call adds nothing already linked.
void PUtilityRegistration::s_registerAll()
{
    const Accessor* const lists[] = {c_coreModules, s_programModules};
    const uint32_t counts[] = {c_coreModuleCount, s_programModuleCount};
    for (uint32_t list = 0; list < 2; ++list)
    {
        for (uint32_t i = 0; i < counts[list]; ++i)
            s_register(lists[list][i]());
    }
}

// With duplicate names, the record nearest the head wins.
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

// Stops at the first failure; modules started before it stay started.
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

// File I/O stays running here, so the other modules can still use it while they stop;
// s_stopFileIO() ends it afterwards.
void PUtilityRegistration::s_stopAllButFileIO()
{
    if (PUtilityRegistration* record = s_find(c_resourceManagerName))
        record->stop();
    if (PUtilityRegistration* record = s_find(c_pathResolverName))
        record->stop();
    for (PUtilityRegistration* record = s_head; record != nullptr; record = record->m_next)
    {
        // Without the first two tests, the modules stopped above would be stopped twice.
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
