// PSSGMaterial.cpp
#include "scenegraph/shading/PSSGMaterial.h"

#include "scenegraph/core/PSSGDatabase.h"
#include "scenegraph/core/PSSGElement.h"
#include "scenegraph/core/PSSGLinkProxy.h"
#include "scenegraph/core/PSSGLinkResolver.h"
#include "scenegraph/core/PSSGRenderDataType.h"
#include "scenegraph/core/PSSGStartupTables.h"
#include "scenegraph/io/PSSGDatabaseReadWrite.h"
#include "scenegraph/io/PSSGParser.h"
#include "scenegraph/os/PSSGError.h"
#include "scenegraph/os/PSSGMemorySystem.h"
#include "scenegraph/shading/PSSGShaderGroup.h"
#include "scenegraph/shading/PSSGShaderInstance.h"

#include <cstring>
#include <new>

namespace PSSG
{
namespace
{
// The downcast holds because registerSerialization ties this function and saveFunction to
// PMaterial's own element.
PResult loadFunction(PObject& object, PParser& parser) { return static_cast<PMaterial&>(object).load(parser); }
PResult saveFunction(PObject& object, PParser& parser) { return static_cast<PMaterial&>(object).save(parser); }

// The strings are the attribute names as they stand in files, so changing one cuts off existing
// data. The code refers to an attribute through the index variable beside its name, never by its
// position in this table.
PAttributeDefinition s_materialAttributes[] = {
    {"effectFilename", &PMaterial::s_effectFilenameIndex, PE_ATTRIBUTE_KIND_STRING},
    {"technique", &PMaterial::s_techniqueIndex, PE_ATTRIBUTE_KIND_STRING},
    {"technique_1", &PMaterial::s_technique1Index, PE_ATTRIBUTE_KIND_STRING},
    {"paramCount", &PMaterial::s_paramCountIndex, PE_ATTRIBUTE_KIND_INT},
};
// One value attribute is used per parameter, chosen by "type". All three float types share
// "vector", which has four components even when the type uses only one or three.
PAttributeDefinition s_parameterAttributes[] = {
    {"paramName", &PMaterial::s_paramNameIndex, PE_ATTRIBUTE_KIND_STRING},
    {"type", &PMaterial::s_typeIndex, PE_ATTRIBUTE_KIND_INT},
    {"texture", &PMaterial::s_textureIndex, PE_ATTRIBUTE_KIND_STRING},
    {"vector", &PMaterial::s_vectorIndex, PE_ATTRIBUTE_KIND_FLOAT4},
    {"int", &PMaterial::s_intIndex, PE_ATTRIBUTE_KIND_INT},
    {"bool", &PMaterial::s_boolIndex, PE_ATTRIBUTE_KIND_INT},
};

// Every parameter is a child element of at least this many bytes.
constexpr uint64_t c_minChildElementBytes = 8;

// Former technique names of the particle effects, by effect file; a name at
// position i becomes the new name at position i.
struct TechniqueRenames
{
    // Compared with a material's effect file name exactly, including case and extension.
    const char* m_effect;
    // Parallel to m_current: entry i of one corresponds to entry i of the other, so reordering
    // either array alone would map materials to the wrong technique.
    const char* const* m_former;
    const char* const* m_current;
    // Number of leading entries that are valid in both arrays. It may be smaller than the current
    // table, as in the rows that borrow only the start of the alpha-test table.
    int32_t m_count;
};

const char* const c_additiveFormer[] = {"TechAdditive",
                                        "TechAdditiveFlowMap",
                                        "TechAdditiveMinMaxAttn",
                                        "TechAdditiveDualPerturbationMap",
                                        "TechAdditive_Spritesheet",
                                        "TechAdditiveFlowMap_Spritesheet",
                                        "TechAdditiveMinMaxAttn_Spritesheet"};
const char* const c_additiveHdrFormer[] = {"TechAdditiveHDR",
                                           "TechAdditiveHDRFlowMap",
                                           "TechAdditiveHDRMinMaxAttn",
                                           "TechAdditiveHDRDualPerturbationMap",
                                           "TechAdditiveHDR_Spritesheet",
                                           "TechAdditiveHDRFlowMap_Spritesheet",
                                           "TechAdditiveHDRMinMaxAttn_Spritesheet"};
const char* const c_alphaFormer[] = {"TechAlpha", "TechAlphaFlowMap", "TechAlphaDualPerturbationMap",
                                     "TechAlpha_Spritesheet", "TechAlphaFlowMap_Spritesheet"};
const char* const c_litAlphaFormer[] = {"TechAlphaLit", "TechAlphaFlowMapLit", "TechAlphaLitDualPerturbationMap",
                                        "TechAlphaLit_Spritesheet", "TechAlphaFlowMapLit_Spritesheet"};
const char* const c_deferredFormer[] = {"TechDeferredAlphaTested", "TechDeferredAlphaTested_Spritesheet"};
const char* const c_distoFormer[] = {"TechDisto"};
const char* const c_bloodFormer[] = {"TechBlood"};

// One row per effect, since renameTechnique stops at the first row whose file name matches. The
// former arrays must be at least as long as the count given here, because the search reads that
// many entries from them.
const TechniqueRenames c_techniqueRenames[] = {
    {"particles_additive.pgz", c_additiveFormer, PStartupTables::s_additiveTechniques,
     PStartupTables::c_additiveTechniqueCount},
    {"particles_additive_hdr.pgz", c_additiveHdrFormer, PStartupTables::s_additiveHdrTechniques,
     PStartupTables::c_additiveTechniqueCount},
    {"particles_alpha.pgz", c_alphaFormer, PStartupTables::s_alphaTechniques, PStartupTables::c_alphaTechniqueCount},
    {"particles_alpha_lit.pgz", c_litAlphaFormer, PStartupTables::s_litAlphaTechniques,
     PStartupTables::c_alphaTechniqueCount},
    // "TechMain", "TechMain_Spritesheet" lead the alpha-test table.
    {"particles_deferred.pgz", c_deferredFormer, PStartupTables::s_alphaTestTechniques, 2},
    {"particles_disto.pgz", c_distoFormer, PStartupTables::s_alphaTestTechniques, 1},
    {"particles_blood.pgz", c_bloodFormer, PStartupTables::s_alphaTestTechniques, 1},
};

// Gives the error messages a printable string for an unnamed object, as passing null for %s is
// undefined.
const char* nameOf(const PObject& object) { return object.getName() != nullptr ? object.getName() : ""; }

// Lets callers pass null to mean the ordinary link resolver; a clone operation passes its own
// handler instead.
PLinkHandler* orResolver(PLinkHandler* handler)
{
    return handler != nullptr ? handler : &PLinkHandlerLinkResolver::s_singleton;
}

} // namespace

// ---- Parameter records ------------------------------------------------------------

void PMaterialParameter::reset()
{
    // Only object types hold a link, and it has to be released while m_type still says so and
    // m_value still holds the pointer. The name is left alone, so a reset record can still be
    // found by name.
    if (isObjectMaterialParameterType(m_type) && m_value.m_object != nullptr)
    {
        PLinkProxy<PObject> proxy(&m_value.m_object);
        if (m_owner != nullptr)
            PLinkResolver::releaseLink(m_owner, proxy);
    }
    // Clearing type and value after the release keeps a second reset from releasing the same link
    // again.
    m_type = PMATERIALPARAM_NONE;
    m_value = {};
}

void PMaterialParameter::setInt(int32_t value)
{
    // Releases any object link the record held before its value is overwritten. The other setters
    // begin the same way, so setting a value also changes the parameter's type: setInt on a float
    // parameter leaves an int parameter.
    reset();
    m_type = PMATERIALPARAM_INT;
    m_value.m_int = value;
}

void PMaterialParameter::setFloat(float value)
{
    reset();
    m_type = PMATERIALPARAM_FLOAT;
    m_value.m_floats[0] = value;
}

void PMaterialParameter::setFloat3(const float* value)
{
    reset();
    m_type = PMATERIALPARAM_FLOAT3;
    // A null source is accepted and leaves the value as reset left it, with the type already set.
    if (value != nullptr)
        std::memcpy(m_value.m_floats, value, 3 * sizeof(float));
}

void PMaterialParameter::setFloat4(const float* value)
{
    reset();
    m_type = PMATERIALPARAM_FLOAT4;
    if (value != nullptr)
        std::memcpy(m_value.m_floats, value, 4 * sizeof(float));
}

void PMaterialParameter::setBool(bool value)
{
    reset();
    m_type = PMATERIALPARAM_BOOL;
    m_value.m_bool = value;
}

PResult PMaterialParameter::setObject(PObject* object, uint32_t type, PLinkHandler* handler)
{
    // Checked before reset, so a call with a non-object type fails without disturbing the current
    // value.
    if (!isObjectMaterialParameterType(type))
        return PE_RESULT_INVALID_ARGUMENT;
    reset();
    m_type = type;
    // A null object is a valid state: the record becomes an empty slot of the given object type
    // and no link is made.
    if (object == nullptr)
        return PE_RESULT_NO_ERROR;
    // The proxy wraps the record's own pointer, so the handler fills in m_value.m_object on behalf
    // of the owning material. The type is already set by then, which is what lets a later reset
    // recognise and release the link.
    PLinkProxy<PObject> proxy(&m_value.m_object);
    return orResolver(handler)->link(m_owner, object, proxy);
}

PResult PMaterialParameter::copy(const PMaterialParameter& source, PLinkHandler* handler)
{
    // Without this test the reset below would wipe the very value that is about to be copied.
    if (&source == this)
        return PE_RESULT_NO_ERROR;
    reset();
    m_name = source.m_name;
    // An object pointer is never copied bit by bit. The record asks for a link of its own, so
    // source and copy can each release theirs independently.
    if (isObjectMaterialParameterType(source.m_type))
        return setObject(source.m_value.m_object, source.m_type, handler);
    m_type = source.m_type;
    // A type outside this range is carried over without a value, so a record whose type
    // loadParameter did not know keeps its name and type through copies.
    if (m_type >= PMATERIALPARAM_INT && m_type <= PMATERIALPARAM_BOOL)
        m_value = source.m_value;
    return PE_RESULT_NO_ERROR;
}

// ---- The material -------------------------------------------------------------------

int32_t PMaterial::s_effectFilenameIndex = 0;
int32_t PMaterial::s_techniqueIndex = 0;
int32_t PMaterial::s_technique1Index = 0;
int32_t PMaterial::s_paramCountIndex = 0;
int32_t PMaterial::s_paramNameIndex = 0;
int32_t PMaterial::s_typeIndex = 0;
int32_t PMaterial::s_textureIndex = 0;
int32_t PMaterial::s_vectorIndex = 0;
int32_t PMaterial::s_intIndex = 0;
int32_t PMaterial::s_boolIndex = 0;
// Names the element, the function that creates a PMaterial and the parent element, PObject's.
PElement PMaterial::s_element("MATERIAL", &PObject::s_create<PMaterial>, &PObject::s_element, s_materialAttributes,
                              int32_t(sizeof(s_materialAttributes) / sizeof(s_materialAttributes[0])), 0);
// Has neither a creator nor a parent element, because parameters are not database objects:
// loadParameter reads them straight into the material's records.
PElement PMaterial::s_parameterElement("MATERIALPARAM", nullptr, nullptr, s_parameterAttributes,
                                       int32_t(sizeof(s_parameterAttributes) / sizeof(s_parameterAttributes[0])), 0);

PMaterial::PMaterial(PDatabase* database, const char* name) : PObject(database, name) {}

// A count of zero allocates nothing, destroys every record and frees the array, which releases the
// remaining links.
PMaterial::~PMaterial() { replaceParameters(0, false, nullptr); }

const PElement* PMaterial::getElement() const { return &s_element; }

bool PMaterial::isTypeOf(const PElement* type) const { return type != nullptr && s_element.isTypeOf(type); }

void PMaterial::removeAllUserData()
{
    // Gives up links to other objects while keeping the records and their names. The cleared ones
    // become type NONE; plain numbers stay, as they refer to nothing.
    for (uint32_t i = 0; i < m_parameterCount; ++i)
    {
        if (isObjectMaterialParameterType(m_parameters[i].m_type))
            m_parameters[i].reset();
    }
    PObject::removeAllUserData();
}

// Swaps the whole record array for a new one of count entries, carrying over the leading ones if
// keep is set. Every resize goes through here, so pointers to records are invalid afterwards.
// Running out of memory leaves the material unchanged, while a failed copy does not stop the swap:
// the new array is installed and the first error returned.
PResult PMaterial::replaceParameters(uint32_t count, bool keep, PLinkHandler* handler)
{
    PMaterialParameter* records = nullptr;
    if (count != 0)
    {
        // Raw memory, so each record is constructed in place here and destroyed explicitly before
        // the matching PFree. The records take this material as owner, in whose name they link and
        // release objects.
        records = static_cast<PMaterialParameter*>(PMalloc(size_t(count) * sizeof(PMaterialParameter)));
        if (records == nullptr)
        {
            PError::setLastError("Material %s: no memory for %u parameters", nameOf(*this), count);
            return PE_RESULT_OUT_OF_MEMORY;
        }
        for (uint32_t i = 0; i < count; ++i)
            new (&records[i]) PMaterialParameter(this);
    }
    PResult result = PE_RESULT_NO_ERROR;
    // The smaller of old and new size. Growing from 3 to 5 keeps 3 and leaves two fresh records;
    // shrinking from 5 to 3 keeps the first 3 and drops the rest.
    const uint32_t kept = keep ? (count < m_parameterCount ? count : m_parameterCount) : 0;
    for (uint32_t i = 0; i < kept; ++i)
    {
        // Copies before the old records are destroyed, since they are the source. For objects, the
        // new link therefore exists before the old one is released.
        const PResult copied = records[i].copy(m_parameters[i], handler);
        if (result == PE_RESULT_NO_ERROR)
            result = copied;
    }
    for (uint32_t i = 0; i < m_parameterCount; ++i)
        m_parameters[i].~PMaterialParameter();
    PFree(m_parameters);
    m_parameters = records;
    m_parameterCount = count;
    return result;
}

PResult PMaterial::setParameterCount(uint32_t count, bool keep)
{
    return replaceParameters(count, keep, &PLinkHandlerLinkResolver::s_singleton);
}

// Looks a parameter up and hands it to setter. A missing name is reported as false and never
// creates a parameter; addParameter does that.
template <typename Setter>
bool PMaterial::withParameter(const char* name, Setter setter)
{
    PMaterialParameter* parameter = find(name);
    if (parameter != nullptr)
        setter(*parameter);
    return parameter != nullptr;
}

// Linear search that returns the first match. Loading does not reject repeated names, so with
// duplicates the earlier record wins. The pointer is good only until the array is replaced.
PMaterialParameter* PMaterial::find(const char* name) const
{
    if (name == nullptr)
        return nullptr;
    // Built once outside the loop, so each step compares tags rather than raw text.
    const CommonCore::tvTag tag(name);
    for (uint32_t i = 0; i < m_parameterCount; ++i)
    {
        // Fresh records have no name yet, and an empty name must not match one of them.
        if (!m_parameters[i].m_name.empty() && m_parameters[i].m_name == tag)
            return &m_parameters[i];
    }
    return nullptr;
}

// Returns the index of the parameter called name, appending one if needed, or -1 if growing fails.
// A new parameter has no value until one of the setters is called. Growth by one reallocates and
// copies everything, so setParameterCount is cheaper for adding many.
int32_t PMaterial::addParameter(const char* name)
{
    uint32_t index = 0;
    if (findParameter(name, &index) == PE_RESULT_NO_ERROR)
        return int32_t(index);
    if (setParameterCount(m_parameterCount + 1, true) != PE_RESULT_NO_ERROR)
        return -1;
    m_parameters[m_parameterCount - 1].setName(name);
    return int32_t(m_parameterCount - 1);
}

PResult PMaterial::renameParameter(uint32_t index, const char* name)
{
    if (index >= m_parameterCount)
        return PE_RESULT_ARGUMENT_OUT_OF_RANGE;
    // Keeps names unique. The check also catches the record itself, so renaming a parameter to the
    // name it already has reports a clash.
    if (find(name) != nullptr)
        return PE_RESULT_OBJECT_OF_SAME_NAME_EXISTS;
    m_parameters[index].setName(name);
    return PE_RESULT_NO_ERROR;
}

void PMaterial::removeParameter(const char* name)
{
    uint32_t index = 0;
    if (findParameter(name, &index) != PE_RESULT_NO_ERROR)
        return;
    // Closes the gap by copying each later record, name included, one place down. Removing b from
    // a, b, c, d copies c into slot 1 and d into slot 2; slot 3, still holding d, is then
    // destroyed and the count becomes 3.
    for (uint32_t i = index; i + 1 < m_parameterCount; ++i)
        m_parameters[i].copy(m_parameters[i + 1], &PLinkHandlerLinkResolver::s_singleton);
    m_parameters[m_parameterCount - 1].~PMaterialParameter();
    // The array is not shrunk, only the count is. It is freed once empty, so that no parameters
    // means a null pointer, as it does after replaceParameters with zero.
    if (--m_parameterCount == 0)
    {
        PFree(m_parameters);
        m_parameters = nullptr;
    }
}

PResult PMaterial::findParameter(const char* name, uint32_t* index) const
{
    const PMaterialParameter* parameter = find(name);
    if (parameter == nullptr)
        return PE_RESULT_OBJECT_NOT_FOUND;
    // The position follows from the record's address within the array. A caller interested only in
    // existence may pass null.
    if (index != nullptr)
        *index = uint32_t(parameter - m_parameters);
    return PE_RESULT_NO_ERROR;
}

bool PMaterial::setInt(const char* name, int32_t value)
{
    return withParameter(name, [&](PMaterialParameter& parameter) { parameter.setInt(value); });
}

bool PMaterial::setFloat(const char* name, float value)
{
    return withParameter(name, [&](PMaterialParameter& parameter) { parameter.setFloat(value); });
}

bool PMaterial::setFloat3(const char* name, const float* value)
{
    return withParameter(name, [&](PMaterialParameter& parameter) { parameter.setFloat3(value); });
}

bool PMaterial::setFloat4(const char* name, const float* value)
{
    return withParameter(name, [&](PMaterialParameter& parameter) { parameter.setFloat4(value); });
}

bool PMaterial::setBool(const char* name, bool value)
{
    return withParameter(name, [&](PMaterialParameter& parameter) { parameter.setBool(value); });
}

// True only if the parameter exists, type is an object type and the link succeeds. A null object
// clears the slot and counts as success.
bool PMaterial::setObject(const char* name, PObject* object, uint32_t type)
{
    PMaterialParameter* parameter = find(name);
    if (parameter == nullptr)
        return false;
    return parameter->setObject(object, type, &PLinkHandlerLinkResolver::s_singleton) == PE_RESULT_NO_ERROR;
}

// Zero stands both for a missing parameter and for a stored zero; findParameter tells them apart.
// The getters do not check the type, so the caller must ask for the kind that was stored.
int32_t PMaterial::getInt(const char* name) const
{
    const PMaterialParameter* parameter = find(name);
    return parameter != nullptr ? parameter->m_value.m_int : 0;
}

float PMaterial::getFloat(const char* name) const
{
    const PMaterialParameter* parameter = find(name);
    return parameter != nullptr ? parameter->m_value.m_floats[0] : 0.0f;
}

// The output array needs room for four floats, because the work is done by getFloat4 and the
// fourth is then set to zero.
void PMaterial::getFloat3(const char* name, float* value) const
{
    getFloat4(name, value);
    value[3] = 0.0f;
}

void PMaterial::getFloat4(const char* name, float* value) const
{
    const PMaterialParameter* parameter = find(name);
    // All four components are written even if the parameter is missing, so the caller never reads
    // an uninitialised array.
    for (int32_t i = 0; i < 4; ++i)
        value[i] = parameter != nullptr ? parameter->m_value.m_floats[i] : 0.0f;
}

bool PMaterial::getBool(const char* name) const
{
    const PMaterialParameter* parameter = find(name);
    return parameter != nullptr && parameter->m_value.m_bool;
}

PObject* PMaterial::getObject(const char* name) const
{
    const PMaterialParameter* parameter = find(name);
    return parameter != nullptr ? parameter->getObject() : nullptr;
}

// Pushes the parameters into a shader instance, matching them by name plus an optional suffix. The
// parameter's type selects the setter, while kind and format come from the instance's own
// definition. Parameters without a definition there are skipped, so a material may hold more than
// one shader uses.
void PMaterial::applyToShaderInstance(PShaderInstance* instance, const char* suffix) const
{
    if (instance == nullptr)
        return;
    const size_t suffixLength = suffix != nullptr ? std::strlen(suffix) : 0;
    // The extra byte is for the terminator, so a combined name of exactly c_maxSuffixedNameLength
    // characters still fits.
    char name[c_maxSuffixedNameLength + 1];
    for (uint32_t i = 0; i < m_parameterCount; ++i)
    {
        const PMaterialParameter& parameter = m_parameters[i];
        if (parameter.m_type < PMATERIALPARAM_INT || parameter.m_type > PMATERIALPARAM_BOOL)
            continue;
        const char* text = parameter.m_name.c_str() != nullptr ? parameter.m_name.c_str() : "";
        int32_t index = -1;
        if (suffix == nullptr)
        {
            index = instance->getParameterIndex(parameter.m_name);
        }
        else
        {
            // A longer name cannot be a parameter of the instance: skip it
            // rather than cut it to some other parameter's name.
            const size_t length = std::strlen(text);
            if (length + suffixLength > c_maxSuffixedNameLength)
                continue;
            std::memcpy(name, text, length);
            // Copies the suffix with its terminator. For "color" and "_1", five bytes go to offset
            // 0 and three to offset 5, giving "color_1".
            std::memcpy(name + length, suffix, suffixLength + 1);
            index = instance->getParameterIndex(CommonCore::tvTag(name));
        }
        const PShaderParameterDefinition* definition = instance->getParameterDefinition(index);
        if (definition == nullptr)
            continue;
        const uint8_t kind = definition->getKind();
        const uint8_t format = definition->getFormat();
        const PMaterialParameter::Value& value = parameter.m_value;
        switch (parameter.m_type)
        {
        case PMATERIALPARAM_INT:
            instance->setScalar(index, &value.m_int, kind, format);
            break;
        case PMATERIALPARAM_FLOAT:
            instance->setScalar(index, &value.m_floats[0], kind, format);
            break;
        case PMATERIALPARAM_FLOAT3:
        {
            // setVector4 takes four components, so the vector is padded with a zero fourth one.
            const float vector[4] = {value.m_floats[0], value.m_floats[1], value.m_floats[2], 0.0f};
            instance->setVector4(index, vector, kind, format);
            break;
        }
        case PMATERIALPARAM_FLOAT4:
            instance->setVector4(index, value.m_floats, kind, format);
            break;
        case PMATERIALPARAM_BOOL:
        {
            // Shader booleans are 32-bit.
            const int32_t flag = value.m_bool ? 1 : 0;
            instance->setScalar(index, &flag, kind, format);
            break;
        }
        // Whatever passed the range check above and is not a number, vector or boolean is an
        // object, and is bound as a texture.
        default:
            instance->setTexture(index, value.m_object, kind, instance, nullptr);
            break;
        }
    }
}

namespace
{
// Whether fillFromTechnique keeps definition, and the value it starts with.
bool acceptedDefinition(const PShaderParameterDefinition& definition, PMaterialParameter* parameter)
{
    // fillFromTechnique calls this twice per definition: with null to count, then with a record to
    // fill. Both passes must give the same answer or the count would not match the records. A
    // rejected definition never touches the record.
    const char* name = definition.getName().c_str();
    // Names starting with "g_" followed by at least one more character are left out of the
    // material.
    if (name != nullptr && std::strlen(name) > 2 && name[0] == 'g' && name[1] == '_')
        return false;
    const float ones[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    if (definition.getKind() == PSHADERPARAM_TEXTURE)
    {
        // Creates an empty texture slot. With no object there is nothing to link, so the null
        // handler is never used.
        if (parameter != nullptr)
            parameter->setObject(nullptr, PMATERIALPARAM_OBJECT, nullptr);
        return true;
    }
    if (definition.getKind() != PSHADERPARAM_CONSTANT)
        return false;
    // Numeric constants start at one and integers at zero. Formats not listed, such as matrices,
    // have no matching parameter type and are left out.
    switch (definition.getFormat())
    {
    case PDATATYPE_FLOAT:
        if (parameter != nullptr)
            parameter->setFloat(1.0f);
        return true;
    case PDATATYPE_FLOAT3:
        if (parameter != nullptr)
            parameter->setFloat3(ones);
        return true;
    case PDATATYPE_FLOAT4:
        if (parameter != nullptr)
            parameter->setFloat4(ones);
        return true;
    case PDATATYPE_INT:
        if (parameter != nullptr)
            parameter->setInt(0);
        return true;
    default:
        return false;
    }
}
} // namespace

// Rebuilds the parameter list from the shader group that the technique names in the effect's
// database. If the names are empty or the effect or group cannot be found, it reports success and
// keeps the existing parameters. Otherwise all old values are replaced by defaults.
PResult PMaterial::fillFromTechnique()
{
    if (m_effectFilename.empty() || m_technique.empty())
        return PE_RESULT_NO_ERROR;
    const uint32_t id = PLinkResolver::findDatabaseIdByName(m_effectFilename.c_str());
    if (id == 0)
        return PE_RESULT_NO_ERROR;
    // Held to the end of the function, because group and its definitions are read from that
    // database throughout.
    PDatabaseReadLock lock(id, true);
    PDatabase* effect = lock.getDatabase();
    PObject* object = effect != nullptr ? effect->link(m_technique.c_str()) : nullptr;
    // The name could belong to an object of another type, so this test has to precede the cast
    // below.
    if (object == nullptr || !object->isTypeOf(&PShaderGroup::s_element))
        return PE_RESULT_NO_ERROR;
    const PShaderGroup* group = static_cast<const PShaderGroup*>(object);
    // First pass, counting only, so that the array can be allocated once at its final size.
    uint32_t count = 0;
    for (uint32_t i = 0; i < group->getParameterCount(); ++i)
        count += acceptedDefinition(*group->getParameterDefinition(i), nullptr) ? 1 : 0;
    const PResult result = replaceParameters(count, false, nullptr);
    if (result != PE_RESULT_NO_ERROR)
        return result;
    uint32_t next = 0;
    for (uint32_t i = 0; i < group->getParameterCount(); ++i)
    {
        const PShaderParameterDefinition& definition = *group->getParameterDefinition(i);
        // next advances only on accepted definitions, keeping the records dense. For g_World, a
        // texture diffuse and a float4 tint, the count is 2: g_World is rejected, diffuse fills
        // record 0 and tint record 1. After the last record is filled, the address may lie one
        // past the array, which is harmless because rejected definitions are not written.
        if (acceptedDefinition(definition, &m_parameters[next]))
            m_parameters[next++].m_name = definition.getName();
    }
    return PE_RESULT_NO_ERROR;
}

// Position of this material among those its database lists. The first call walks the list, and the
// result is then cached, so later calls return it without looking again. A negative value means
// not found yet, or no database.
int32_t PMaterial::getIndex()
{
    if (m_index >= 0 || getDatabase() == nullptr)
        return m_index;
    PDatabaseListableIterator iterator(getDatabase(), &s_element);
    int32_t position = 0;
    for (PObject* object = iterator.next(); object != nullptr; object = iterator.next(), ++position)
    {
        if (object == this)
        {
            m_index = position;
            break;
        }
    }
    return m_index;
}

// Maps a former technique name to the current one, and returns technique itself if there is
// nothing to map. In particles_alpha.pgz, "TechAlpha_Spritesheet" is at position 3, so the result
// is s_alphaTechniques[3]. The result is not a copy: it is either a table entry or the caller's
// own pointer.
const char* PMaterial::renameTechnique(const char* effect, const char* technique)
{
    if (effect == nullptr || technique == nullptr)
        return technique;
    for (const TechniqueRenames& row : c_techniqueRenames)
    {
        if (std::strcmp(row.m_effect, effect) != 0)
            continue;
        for (int32_t i = 0; i < row.m_count; ++i)
        {
            if (std::strcmp(row.m_former[i], technique) == 0)
                return row.m_current[i];
        }
        return technique;
    }
    return technique;
}

// ---- Files -----------------------------------------------------------------------------

PResult PMaterial::loadParameter(PMaterialParameter& parameter, PParser& parser)
{
    // Reads one parameter. The parser must stand on its MATERIALPARAM element, and on success is
    // left on whatever follows, ready for the next call.
    if (parser.getCurrentElement() != &s_parameterElement)
    {
        PError::setLastError("Material %s: expected a MATERIALPARAM element", nameOf(*this));
        return PE_RESULT_CORRUPT_DATA_SOURCE;
    }
    const char* name = getTextAttribute(parser, s_paramNameIndex);
    int32_t type = 0;
    if (name == nullptr || !parser.getAttribute(s_typeIndex, &type))
    {
        PError::setLastError("Material %s: a parameter without paramName or type", nameOf(*this));
        return PE_RESULT_CORRUPT_DATA_SOURCE;
    }
    parameter.reset();
    parameter.setName(name);
    // A negative number in the file becomes a very large unsigned value and so falls into the
    // default case.
    parameter.m_type = uint32_t(type);
    bool present = true;
    switch (parameter.m_type)
    {
    case PMATERIALPARAM_NONE:
        break;
    case PMATERIALPARAM_INT:
        present = parser.getAttribute(s_intIndex, &parameter.m_value.m_int);
        break;
    case PMATERIALPARAM_FLOAT:
    case PMATERIALPARAM_FLOAT3:
    case PMATERIALPARAM_FLOAT4:
        // Fills four floats for each float type, matching saveParameter, which also writes four.
        present = parser.getAttribute(s_vectorIndex, parameter.m_value.m_floats);
        break;
    case PMATERIALPARAM_BOOL:
    {
        int32_t flag = 0;
        present = parser.getAttribute(s_boolIndex, &flag);
        parameter.m_value.m_bool = flag != 0;
        break;
    }
    case PMATERIALPARAM_OBJECT:
    case PMATERIALPARAM_OBJECT2:
    case PMATERIALPARAM_OBJECT3:
    {
        const char* text = getTextAttribute(parser, s_textureIndex);
        present = text != nullptr;
        if (present)
        {
            // The request is given a proxy over this record's pointer. loadContent has sized the
            // array beforehand, so the records do not move while parameters are being loaded.
            PLinkProxy<PObject> proxy(&parameter.m_value.m_object);
            const PResult result = parser.requestLink(this, text, proxy);
            if (result != PE_RESULT_NO_ERROR)
                return result;
        }
        break;
    }
    default:
        // Types from a later writer carry nothing this reader knows.
        break;
    }
    if (!present)
    {
        PError::setLastError("Material %s: parameter %s of type %d lacks its value", nameOf(*this),
                             parameter.m_name.c_str() != nullptr ? parameter.m_name.c_str() : "", type);
        return PE_RESULT_CORRUPT_DATA_SOURCE;
    }
    // The attributes must all be read by now, since this moves the parser on.
    if (!parser.nextElement(true))
        return readFailure(parser);
    const PResult result = skipRestOfElement(parser);
    if (result != PE_RESULT_NO_ERROR)
        return result;
    return parser.nextElement(true) ? PE_RESULT_NO_ERROR : readFailure(parser);
}

// Whatever loadContent leaves unread in the material's element is skipped, so that extra content
// does not upset the objects that follow.
PResult PMaterial::load(PParser& parser)
{
    const PResult result = loadContent(parser);
    return result != PE_RESULT_NO_ERROR ? result : skipRestOfElement(parser);
}

PResult PMaterial::loadContent(PParser& parser)
{
    const char* effect = getTextAttribute(parser, s_effectFilenameIndex);
    if (effect == nullptr)
    {
        PError::setLastError("Material %s: effectFilename is missing", nameOf(*this));
        return PE_RESULT_CORRUPT_DATA_SOURCE;
    }
    // technique_1 holds a current name and is used as it is. Only the older "technique" attribute
    // goes through the rename table.
    const char* technique = getTextAttribute(parser, s_technique1Index);
    if (technique == nullptr)
    {
        technique = getTextAttribute(parser, s_techniqueIndex);
        if (technique == nullptr)
        {
            PError::setLastError("Material %s: technique is missing", nameOf(*this));
            return PE_RESULT_CORRUPT_DATA_SOURCE;
        }
        technique = renameTechnique(effect, technique);
    }
    int32_t count = 0;
    if (!parser.getAttribute(s_paramCountIndex, &count))
    {
        PError::setLastError("Material %s: paramCount is missing", nameOf(*this));
        return PE_RESULT_CORRUPT_DATA_SOURCE;
    }
    // Rejects an impossible count before memory is allocated for it: 100 parameters need at least
    // 800 bytes still to come. The product is taken in 64 bits, because a count of 600000000 gives
    // 4800000000, which would wrap in 32.
    if (count < 0 || uint64_t(count) * c_minChildElementBytes > remainingBytes(parser))
    {
        PError::setLastError("Material %s: %d parameters do not fit the rest of the file", nameOf(*this), count);
        return PE_RESULT_CORRUPT_DATA_SOURCE;
    }
    // The texts live in the parser until it moves on.
    m_effectFilename = effect;
    m_technique = technique;
    // Comes after the material's own attributes have been read, in the same order as save writes
    // them.
    PResult result = PObjectSerialization::loadBase(*this, parser);
    if (result == PE_RESULT_NO_ERROR)
        result = replaceParameters(uint32_t(count), false, nullptr);
    // Exactly paramCount elements are expected; the first failure ends the loop and is returned.
    for (uint32_t i = 0; i < m_parameterCount && result == PE_RESULT_NO_ERROR; ++i)
        result = loadParameter(m_parameters[i], parser);
    return result;
}

// Writes the attributes of one parameter inside an element that save has already begun. Each type
// must use the attribute that loadParameter reads back for it.
PResult PMaterial::saveParameter(const PMaterialParameter& parameter, PParser& parser)
{
    const char* name = parameter.m_name.c_str() != nullptr ? parameter.m_name.c_str() : "";
    const int32_t type = int32_t(parameter.m_type);
    PResult result = parser.writeAttribute(s_paramNameIndex, PE_ATTRIBUTE_KIND_STRING, name);
    if (result == PE_RESULT_NO_ERROR)
        result = parser.writeAttribute(s_typeIndex, PE_ATTRIBUTE_KIND_INT, &type);
    if (result != PE_RESULT_NO_ERROR)
        return result;
    switch (parameter.m_type)
    {
    // An untyped parameter also gets an "int" attribute, which loadParameter ignores for this
    // type.
    case PMATERIALPARAM_NONE:
    case PMATERIALPARAM_INT:
        return parser.writeAttribute(s_intIndex, PE_ATTRIBUTE_KIND_INT, &parameter.m_value.m_int);
    case PMATERIALPARAM_FLOAT:
    case PMATERIALPARAM_FLOAT3:
    case PMATERIALPARAM_FLOAT4:
        return parser.writeAttribute(s_vectorIndex, PE_ATTRIBUTE_KIND_FLOAT4, parameter.m_value.m_floats);
    case PMATERIALPARAM_BOOL:
    {
        const int32_t flag = parameter.m_value.m_bool ? 1 : 0;
        return parser.writeAttribute(s_boolIndex, PE_ATTRIBUTE_KIND_INT, &flag);
    }
    case PMATERIALPARAM_OBJECT:
    case PMATERIALPARAM_OBJECT2:
    case PMATERIALPARAM_OBJECT3:
    {
        // The proxy needs a pointer it could modify and parameter is const, so it wraps a local
        // copy.
        PObject* target = parameter.m_value.m_object;
        PLinkProxy<PObject> proxy(&target);
        return parser.writeLinkAttribute(s_textureIndex, PE_ATTRIBUTE_KIND_LINK, &proxy);
    }
    // A type unknown here is written with name and type only, and loadParameter accepts it back in
    // that form.
    default:
        return PE_RESULT_NO_ERROR;
    }
}

PResult PMaterial::save(PParser& parser)
{
    const int32_t count = int32_t(m_parameterCount);
    const char* effect = m_effectFilename.c_str() != nullptr ? m_effectFilename.c_str() : "";
    const char* technique = m_technique.c_str() != nullptr ? m_technique.c_str() : "";
    PResult result = parser.writeAttribute(s_effectFilenameIndex, PE_ATTRIBUTE_KIND_STRING, effect);
    // The current name only: readers of either age take technique_1 first.
    if (result == PE_RESULT_NO_ERROR)
        result = parser.writeAttribute(s_technique1Index, PE_ATTRIBUTE_KIND_STRING, technique);
    if (result == PE_RESULT_NO_ERROR)
        result = parser.writeAttribute(s_paramCountIndex, PE_ATTRIBUTE_KIND_INT, &count);
    if (result == PE_RESULT_NO_ERROR)
        result = PObjectSerialization::saveBase(*this, parser);
    // Writes as many elements as the count stored above, which loadContent relies on. Attributes
    // come first, then the child elements.
    for (uint32_t i = 0; i < m_parameterCount && result == PE_RESULT_NO_ERROR; ++i)
    {
        result = parser.beginElement(&s_parameterElement);
        if (result == PE_RESULT_NO_ERROR)
            result = saveParameter(m_parameters[i], parser);
        if (result == PE_RESULT_NO_ERROR)
            result = parser.endElement(&s_parameterElement);
    }
    return result;
}

// Copies this material into clone, which must already be a PMaterial because the cast is not
// checked. handler decides how linked objects are treated in the copy. An error can leave the
// clone partly filled.
PResult PMaterial::cloneData(PObject* clone, PLinkHandler* handler)
{
    if (clone == nullptr || handler == nullptr)
        return PE_RESULT_NULL_POINTER_ARGUMENT;
    PResult result = PObject::cloneData(clone, handler);
    if (result != PE_RESULT_NO_ERROR)
        return result;
    PMaterial* copy = static_cast<PMaterial*>(clone);
    copy->m_effectFilename = m_effectFilename;
    copy->m_technique = m_technique;
    copy->m_flag = m_flag;
    // Gives the clone fresh records owned by itself, so that each copy below makes its link in the
    // clone's name.
    result = copy->replaceParameters(m_parameterCount, false, handler);
    for (uint32_t i = 0; i < m_parameterCount && result == PE_RESULT_NO_ERROR; ++i)
        result = copy->m_parameters[i].copy(m_parameters[i], handler);
    return result;
}

// Must run before materials can be read or written through the registered functions.
bool PMaterial::registerSerialization()
{
    return PObjectSerialization::registerType(&s_element, &loadFunction, &saveFunction);
}

} // namespace PSSG
