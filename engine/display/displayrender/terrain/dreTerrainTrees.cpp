// dreTerrainTrees.cpp
#include "engine/display/displayrender/terrain/dreTerrainTrees.h"

#include "engine/display/displayrender/terrain/dreTerrainMaterial.h"
#include "engine/world/worldextra/wexDatabase.h"
#include "scenegraph/core/PSSGDatabase.h"
#include "scenegraph/core/PSSGLinkResolver.h"
#include "scenegraph/io/PSSGDatabaseReadWrite.h"
#include "scenegraph/io/PSSGParser.h"
#include "scenegraph/nodes/PSSGRootNode.h"

#include <cstring>
#include <iterator>

namespace Tarvel
{
namespace
{
int32_t s_meshIndex = 0;
int32_t s_valueIndex = 0;
int32_t s_propertyIndices[4] = {};
int32_t s_matrixIndices[16] = {};

PSSG::PAttributeDefinition s_typeAttributes[] = {
    {"mesh", &s_meshIndex, PSSG::PE_ATTRIBUTE_KIND_STRING},
    {"value", &s_valueIndex, PSSG::PE_ATTRIBUTE_KIND_INT},
    {"p0", &s_propertyIndices[0], PSSG::PE_ATTRIBUTE_KIND_FLOAT},
    {"p1", &s_propertyIndices[1], PSSG::PE_ATTRIBUTE_KIND_FLOAT},
    {"p2", &s_propertyIndices[2], PSSG::PE_ATTRIBUTE_KIND_FLOAT},
    {"p3", &s_propertyIndices[3], PSSG::PE_ATTRIBUTE_KIND_FLOAT},
};
// "m00" to "m33": row, then column.
PSSG::PAttributeDefinition s_instanceAttributes[] = {
    {"m00", &s_matrixIndices[0], PSSG::PE_ATTRIBUTE_KIND_FLOAT},
    {"m01", &s_matrixIndices[1], PSSG::PE_ATTRIBUTE_KIND_FLOAT},
    {"m02", &s_matrixIndices[2], PSSG::PE_ATTRIBUTE_KIND_FLOAT},
    {"m03", &s_matrixIndices[3], PSSG::PE_ATTRIBUTE_KIND_FLOAT},
    {"m10", &s_matrixIndices[4], PSSG::PE_ATTRIBUTE_KIND_FLOAT},
    {"m11", &s_matrixIndices[5], PSSG::PE_ATTRIBUTE_KIND_FLOAT},
    {"m12", &s_matrixIndices[6], PSSG::PE_ATTRIBUTE_KIND_FLOAT},
    {"m13", &s_matrixIndices[7], PSSG::PE_ATTRIBUTE_KIND_FLOAT},
    {"m20", &s_matrixIndices[8], PSSG::PE_ATTRIBUTE_KIND_FLOAT},
    {"m21", &s_matrixIndices[9], PSSG::PE_ATTRIBUTE_KIND_FLOAT},
    {"m22", &s_matrixIndices[10], PSSG::PE_ATTRIBUTE_KIND_FLOAT},
    {"m23", &s_matrixIndices[11], PSSG::PE_ATTRIBUTE_KIND_FLOAT},
    {"m30", &s_matrixIndices[12], PSSG::PE_ATTRIBUTE_KIND_FLOAT},
    {"m31", &s_matrixIndices[13], PSSG::PE_ATTRIBUTE_KIND_FLOAT},
    {"m32", &s_matrixIndices[14], PSSG::PE_ATTRIBUTE_KIND_FLOAT},
    {"m33", &s_matrixIndices[15], PSSG::PE_ATTRIBUTE_KIND_FLOAT},
};

float* matrixFloats(PSSG::PMatrix4& matrix) { return &matrix.m_rows[0].x; }
} // namespace

PSSG::PElement dreTerrainTreesData::s_element("TERRAINTREESDATA", &PSSG::PObject::s_create<dreTerrainTreesData>,
                                              &PSSG::PObject::s_element, nullptr, 0, 0);
PSSG::PElement dreTerrainTreesData::s_typeElement("TERRAINTREETYPE", nullptr, nullptr, s_typeAttributes,
                                                  int32_t(std::size(s_typeAttributes)), 0);
PSSG::PElement dreTerrainTreesData::s_instanceElement("TERRAINTREEINSTANCE", nullptr, nullptr, s_instanceAttributes,
                                                      int32_t(std::size(s_instanceAttributes)), 0);

namespace
{
// The first root node of the loaded database of file, or null.
PSSG::PNode* rootNodeOf(const char* file)
{
    const uint32_t id = WorldExtra::findLoadedDatabase(file);
    if (id == 0)
        return nullptr;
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
    const uint32_t index = m_types.size();
    return insertType(meshFileName, index) ? int32_t(index) : -1;
}

bool dreTerrainTreesData::insertType(const char* meshFileName, uint32_t index)
{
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
    m_types.remove(uint32_t(index));
    return true;
}

void dreTerrainTreesData::listTypes(CommonCore::tvVector<const CommonCore::tvString*>& names,
                                    CommonCore::tvVector<uint32_t>& values) const
{
    for (const dreTerrainTreeType& type : m_types)
    {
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
    for (uint32_t i = m_types.size(); i-- > 0;)
    {
        dreTerrainTreeType& type = m_types[i];
        if (!type.m_record.m_meshFileName.empty())
            continue;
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
        PSSG::PNode* root = rootNodeOf(type.m_record.m_meshFileName.c_str());
        type.m_meshRoot = root != nullptr ? root : rootNodeOf(c_missingMeshFile);
    }
}

uint32_t dreTerrainUndergrowth::update(const dreCameraData&, double)
{
    ++m_updates;
    return m_pending;
}

void dreTerrainUndergrowthSettingList::insert(uint32_t index, const dreTerrainUndergrowthSetting& setting)
{
    if (index > m_entries.size())
        index = m_entries.size();
    m_entries.insert(index, setting);
}

bool dreTerrainUndergrowthSettingList::update(uint32_t index, const dreTerrainUndergrowthSetting& setting)
{
    if (index >= m_entries.size())
        return false;
    const bool moved = m_entries[index].m_group != setting.m_group;
    m_entries[index] = setting;
    ++m_changes;
    return moved;
}

PSSG::PResult dreTerrainTreesData::load(PSSG::PParser& parser)
{
    PSSG::PResult result = PSSG::PObjectSerialization::loadBase(*this, parser);
    m_types.clear();
    while (result == PSSG::PE_RESULT_NO_ERROR && parser.getCurrentElement() == &s_typeElement)
    {
        const char* mesh = PSSG::getTextAttribute(parser, s_meshIndex);
        if (mesh == nullptr || *mesh == '\0')
            return PSSG::PE_RESULT_CORRUPT_DATA_SOURCE;
        dreTerrainTreeType type;
        type.m_record.m_meshFileName = mesh;
        int32_t value = 0;
        (void)parser.exchangeInt(s_valueIndex, value);
        type.m_record.m_value = uint32_t(value);
        for (uint32_t k = 0; k < 4; ++k)
            (void)parser.exchangeFloat(s_propertyIndices[k], type.m_record.m_properties[k]);
        result = PSSG::leaveElement(parser);
        // The instances grow one element at a time: the file's own size
        // bounds them.
        while (result == PSSG::PE_RESULT_NO_ERROR && parser.getCurrentElement() == &s_instanceElement)
        {
            PSSG::PMatrix4 matrix = PSSG::PMatrix4::identity();
            for (uint32_t k = 0; k < 16; ++k)
                (void)parser.exchangeFloat(s_matrixIndices[k], matrixFloats(matrix)[k]);
            type.m_instances.push_back(matrix);
            result = PSSG::leaveElement(parser);
        }
        m_types.push_back(type);
    }
    return result;
}

PSSG::PResult dreTerrainTreesData::save(PSSG::PParser& parser)
{
    PSSG::PResult result = PSSG::PObjectSerialization::saveBase(*this, parser);
    for (uint32_t t = 0; t < m_types.size() && result == PSSG::PE_RESULT_NO_ERROR; ++t)
    {
        dreTerrainTreeType& type = m_types[t];
        const int32_t value = int32_t(type.m_record.m_value);
        result = parser.beginElement(&s_typeElement);
        if (result == PSSG::PE_RESULT_NO_ERROR)
            result = parser.writeAttribute(s_meshIndex, PSSG::PE_ATTRIBUTE_KIND_STRING,
                                           type.m_record.m_meshFileName.c_str());
        if (result == PSSG::PE_RESULT_NO_ERROR)
            result = parser.writeAttribute(s_valueIndex, PSSG::PE_ATTRIBUTE_KIND_INT, &value);
        for (uint32_t k = 0; k < 4 && result == PSSG::PE_RESULT_NO_ERROR; ++k)
            result = parser.writeAttribute(s_propertyIndices[k], PSSG::PE_ATTRIBUTE_KIND_FLOAT,
                                           &type.m_record.m_properties[k]);
        if (result == PSSG::PE_RESULT_NO_ERROR)
            result = parser.endEmptyElement();
        for (uint32_t i = 0; i < type.m_instances.size() && result == PSSG::PE_RESULT_NO_ERROR; ++i)
        {
            result = parser.beginElement(&s_instanceElement);
            for (uint32_t k = 0; k < 16 && result == PSSG::PE_RESULT_NO_ERROR; ++k)
                result = parser.writeAttribute(s_matrixIndices[k], PSSG::PE_ATTRIBUTE_KIND_FLOAT,
                                               &matrixFloats(type.m_instances[i])[k]);
            if (result == PSSG::PE_RESULT_NO_ERROR)
                result = parser.endEmptyElement();
        }
    }
    return result;
}

bool dreTerrainTreesData::s_registerElementTypes()
{
    for (PSSG::PElement* type : {&s_element, &s_typeElement, &s_instanceElement})
        PSSG::PElement::s_register(*type);
    return PSSG::PObjectSerialization::registerMembers<dreTerrainTreesData>(&s_element);
}

bool dreRegisterTerrainElementTypes()
{
    // In the order of the data they describe: undergrowth and materials,
    // then the trees.
    return dreTerrainMaterial::s_registerElementTypes() && dreTerrainTreesData::s_registerElementTypes();
}

} // namespace Tarvel
