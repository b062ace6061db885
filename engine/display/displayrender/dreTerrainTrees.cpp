// dreTerrainTrees.cpp
#include "engine/display/displayrender/dreTerrainTrees.h"

#include "engine/display/displayrender/dreTerrainMaterial.h"
#include "engine/world/worldextra/wexDatabase.h"
#include "scenegraph/core/PSSGDatabase.h"
#include "scenegraph/core/PSSGLinkResolver.h"
#include "scenegraph/nodes/PSSGRootNode.h"

#include <cstring>

namespace Tarvel
{
// Holds the tree types of a terrain, each found by its mesh file name and carrying its instance
// matrices, and ties them to meshes in loaded databases. prepareLinkedMeshes fills in missing file
// names from linked meshes, and prepareMeshRoots looks databases up by those names, so the first
// has to run before the second. The undergrowth setting list and the registration of the terrain
// element types are here too.
PSSG::PElement dreTerrainTreesData::s_element("TERRAINTREESDATA", &PSSG::PObject::s_create<dreTerrainTreesData>,
                                              &PSSG::PObject::s_element, nullptr, 0, 0);

namespace
{
// The first root node of the loaded database of file, or null.
PSSG::PNode* rootNodeOf(const char* file)
{
    const uint32_t id = WorldExtra::findLoadedDatabase(file);
    if (id == 0)
        return nullptr;
    // The lock covers only the search. The returned node stays usable just as long as its database
    // stays loaded.
    PSSG::PDatabaseReadLock lock(id, true);
    if (lock.getDatabase() == nullptr)
        return nullptr;
    PSSG::PDatabaseListableIterator walk(lock.getDatabase(), &PSSG::PRootNode::s_element);
    return static_cast<PSSG::PNode*>(walk.next());
}

const char* databaseNameOf(const PSSG::PNode* node)
{
    const PSSG::PDatabase* database = node != nullptr ? node->getDatabase() : nullptr;
    return database != nullptr ? database->getName() : nullptr;
}
} // namespace

int32_t dreTerrainTreesData::findType(const char* meshFileName) const
{
    if (meshFileName == nullptr)
        return -1;
    for (uint32_t i = 0; i < m_types.size(); ++i)
        if (std::strcmp(m_types[i].m_record.m_meshFileName.c_str(), meshFileName) == 0)
            return int32_t(i);
    return -1;
}

int32_t dreTerrainTreesData::addType(const char* meshFileName)
{
    // The size before the insertion is the new type's index: with three types present, a
    // successful call returns 3.
    const uint32_t index = m_types.size();
    return insertType(meshFileName, index) ? int32_t(index) : -1;
}

bool dreTerrainTreesData::insertType(const char* meshFileName, uint32_t index)
{
    // An index equal to the size is accepted and appends. Duplicate names are refused because
    // findType stops at the first match and could never reach the second.
    if (meshFileName == nullptr || *meshFileName == '\0' || findType(meshFileName) >= 0 || index > m_types.size())
        return false;
    dreTerrainTreeType type;
    type.m_record.m_meshFileName = meshFileName;
    m_types.insert(index, type);
    return true;
}

bool dreTerrainTreesData::removeType(const char* meshFileName)
{
    const int32_t index = findType(meshFileName);
    if (index < 0)
        return false;
    // Indices obtained earlier from findType or addType may not fit any more after this.
    m_types.remove(uint32_t(index));
    return true;
}

void dreTerrainTreesData::listTypes(CommonCore::tvVector<const CommonCore::tvString*>& names,
                                    CommonCore::tvVector<uint32_t>& values) const
{
    for (const dreTerrainTreeType& type : m_types)
    {
        // The pointers lead into m_types, so they hold only until the types change. Both outputs
        // are appended to, and they match up by index only if they had equal sizes on entry.
        names.push_back(&type.m_record.m_meshFileName);
        values.push_back(type.m_record.m_value);
    }
}

void dreTerrainTreesData::addInstance(uint32_t type, const PSSG::PMatrix4& matrix)
{
    if (type < m_types.size())
        m_types[type].m_instances.push_back(matrix);
}

void dreTerrainTreesData::removeInstance(uint32_t type, uint32_t instance)
{
    if (type < m_types.size() && instance < m_types[type].m_instances.size())
        m_types[type].m_instances.remove(instance);
}

void dreTerrainTreesData::setInstances(uint32_t type, const CommonCore::tvVector<PSSG::PMatrix4>& instances)
{
    if (type < m_types.size())
        m_types[type].m_instances = instances;
}

void dreTerrainTreesData::prepareLinkedMeshes()
{
    // Runs backwards so that removing entry i cannot disturb the entries still to be visited. With
    // no types the condition fails at once.
    for (uint32_t i = m_types.size(); i-- > 0;)
    {
        dreTerrainTreeType& type = m_types[i];
        if (!type.m_record.m_meshFileName.empty())
            continue;
        // The first linked mesh takes precedence. The type is dropped only when neither link leads
        // to a database name.
        const char* name = databaseNameOf(type.m_linkedMeshes[0]);
        if (name == nullptr)
            name = databaseNameOf(type.m_linkedMeshes[1]);
        if (name != nullptr)
            type.m_record.m_meshFileName = name;
        else
            m_types.remove(i);
    }
}

void dreTerrainTreesData::prepareMeshRoots()
{
    for (dreTerrainTreeType& type : m_types)
    {
        // The root is still null when the fallback mesh file is not loaded either.
        PSSG::PNode* root = rootNodeOf(type.m_record.m_meshFileName.c_str());
        type.m_meshRoot = root != nullptr ? root : rootNodeOf(c_missingMeshFile);
    }
}

uint32_t dreTerrainUndergrowth::update(const dreCameraView&, double)
{
    ++m_updates;
    return m_pending;
}

void dreTerrainUndergrowthSettingList::insert(uint32_t index, const dreTerrainUndergrowthSetting& setting)
{
    // An index past the end appends: 9 in a list of four becomes 4.
    if (index > m_entries.size())
        index = m_entries.size();
    m_entries.insert(index, setting);
}

bool dreTerrainUndergrowthSettingList::update(uint32_t index, const dreTerrainUndergrowthSetting& setting)
{
    if (index >= m_entries.size())
        return false;
    // The groups are compared before the entry is overwritten, so the result tells whether the
    // setting changed group.
    const bool moved = m_entries[index].m_group != setting.m_group;
    m_entries[index] = setting;
    ++m_changes;
    return moved;
}

void dreRegisterTerrainElementTypes()
{
    PSSG::PElement* const types[] = {&dreTerrainMaterial::s_element, &dreTerrainMaterialsLegacy::s_element,
                                     &dreTerrainTreesData::s_element};
    for (PSSG::PElement* type : types)
        PSSG::PElement::s_register(*type);
}

} // namespace Tarvel
