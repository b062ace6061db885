// PSSGMaterial.h
// A material names an effect file (a database of shader groups), a
// technique in it (the name of a shader group) and a list of named, typed
// parameter values. When a shader instance is bound to a group and refers to
// a material, the material's values are copied into the instance's
// parameters of the same names. Materials are stored as MATERIAL elements
// with one MATERIALPARAM child per parameter; older files name some
// particle techniques by their former names, which loading translates.
#pragma once

#include "common/commoncore/tvExport.h"
#include "common/commoncore/tvString.h"
#include "common/commoncore/tvTag.h"
#include "scenegraph/core/PSSGObject.h"
#include "scenegraph/os/PSSGResult.h"

#include <cstdint>

namespace PSSG
{
class PElement;
class PLinkHandler;
class PMaterial;
class PParser;
class PShaderInstance;

// Types of a material parameter; 5 to 7 are links to objects that the
// shader side treats alike (textures, samplers, other resources).
enum PMaterialParameterType : uint32_t
{
    PMATERIALPARAM_NONE = 0,
    PMATERIALPARAM_INT = 1,
    PMATERIALPARAM_FLOAT = 2,
    PMATERIALPARAM_FLOAT3 = 3,
    PMATERIALPARAM_FLOAT4 = 4,
    PMATERIALPARAM_OBJECT = 5,
    PMATERIALPARAM_OBJECT2 = 6,
    PMATERIALPARAM_OBJECT3 = 7,
    PMATERIALPARAM_BOOL = 8,
};

inline bool isObjectMaterialParameterType(uint32_t type) { return type >= 5 && type <= 7; }

// One named value of a material. Links are made from the owner material.
class TV_EXPORT PMaterialParameter
{
public:
    explicit PMaterialParameter(PMaterial* owner = nullptr) : m_owner(owner) {}
    // Releases a link.
    ~PMaterialParameter() { reset(); }
    PMaterialParameter(const PMaterialParameter&) = delete;
    PMaterialParameter& operator=(const PMaterialParameter&) = delete;

    // Each releases the old value first.
    void setInt(int32_t value);
    void setFloat(float value);
    void setFloat3(const float* value);
    void setFloat4(const float* value);
    void setBool(bool value);
    // Links object (may be null) as type 5, 6 or 7 through handler (null:
    // the link resolver). 5 for another type; the handler's result.
    PResult setObject(PObject* object, uint32_t type, PLinkHandler* handler);
    void setName(const char* name) { m_name = name; }
    // Releases this value, then takes name, type and value of source (a
    // link is made again from this record's owner). The handler's result.
    PResult copy(const PMaterialParameter& source, PLinkHandler* handler);
    // Releases a link; type 0, value zero.
    void reset();

    PMaterial* getOwner() const { return m_owner; }
    void setOwner(PMaterial* owner) { m_owner = owner; }
    const CommonCore::tvTag& getName() const { return m_name; }
    uint32_t getType() const { return m_type; }
    int32_t getInt() const { return m_value.m_int; }
    const float* getFloats() const { return m_value.m_floats; }
    bool getBool() const { return m_value.m_bool; }
    // Null unless an object type.
    PObject* getObject() const { return isObjectMaterialParameterType(m_type) ? m_value.m_object : nullptr; }

private:
    friend class PMaterial;

    // The widest member first: value-initialising the union zeroes only its
    // first member, and a link slot must never keep bytes of the heap's
    // fill pattern.
    union Value
    {
        float m_floats[4];
        int32_t m_int;
        PObject* m_object;
        bool m_bool;
    };

    PMaterial* m_owner; // not owned
    CommonCore::tvTag m_name;
    uint32_t m_type = PMATERIALPARAM_NONE;
    Value m_value = {};
};

class TV_EXPORT PMaterial : public PObject
{
public:
    // Materials come in modest numbers per database.
    static constexpr int32_t c_poolGrowth = 20;
    // Longest instance parameter name (without its zero) that
    // applyToShaderInstance builds from a parameter name and a suffix.
    static constexpr uint32_t c_maxSuffixedNameLength = 127;

    PMaterial(PDatabase* database, const char* name);
    // Releases every parameter's link, then the parameters.
    ~PMaterial() override;

    const PElement* getElement() const override;
    bool isTypeOf(const PElement* type) const override;
    // Releases the user data and the links of the parameters.
    void removeAllUserData() override;

    const char* getEffectFilename() const { return m_effectFilename.c_str(); }
    const char* getTechnique() const { return m_technique.c_str(); }
    void setEffectFilename(const char* name) { m_effectFilename = name; }
    void setTechnique(const char* name) { m_technique = name; }
    bool getFlag() const { return m_flag; }
    void setFlag(bool flag) { m_flag = flag; }

    // ---- Parameters ---------------------------------------------------------
    uint32_t getParameterCount() const { return m_parameterCount; }
    // A new array of count empty records; with keep the first records are
    // copied over (links made again). 13 when the array cannot be had: the
    // material then keeps its old parameters.
    PResult setParameterCount(uint32_t count, bool keep);
    // The index of the parameter named name, or of a new empty one appended
    // with that name; -1 when it cannot be added.
    int32_t addParameter(const char* name);
    // 3 for an index out of range; 18 when a parameter of that name exists
    // (the one at index included).
    PResult renameParameter(uint32_t index, const char* name);
    // Later parameters move down by one; nothing when absent.
    void removeParameter(const char* name);
    // 0 with *index set, or 19.
    PResult findParameter(const char* name, uint32_t* index) const;
    // Null when index is not below the count.
    PMaterialParameter* getParameter(uint32_t index) const
    {
        return index < m_parameterCount ? &m_parameters[index] : nullptr;
    }

    // Setters by name: false when there is no parameter of that name.
    bool setInt(const char* name, int32_t value);
    bool setFloat(const char* name, float value);
    bool setFloat3(const char* name, const float* value);
    bool setFloat4(const char* name, const float* value);
    bool setBool(const char* name, bool value);
    // type 5, 6 or 7; the link is made from the material.
    bool setObject(const char* name, PObject* object, uint32_t type = PMATERIALPARAM_OBJECT);
    // Getters by name: zero or null for a missing parameter.
    int32_t getInt(const char* name) const;
    float getFloat(const char* name) const;
    // (x, y, z, 0) into value.
    void getFloat3(const char* name, float* value) const;
    void getFloat4(const char* name, float* value) const;
    bool getBool(const char* name) const;
    PObject* getObject(const char* name) const;

    // Gives each valued parameter to the instance's parameter of the same
    // name (followed by suffix when not null) with that parameter's kind and
    // format. Parameters the instance lacks, and names that with the suffix
    // exceed c_maxSuffixedNameLength, are skipped.
    void applyToShaderInstance(PShaderInstance* instance, const char* suffix) const;

    // Rebuilds the parameters from the technique's shader group in the
    // effect file's database (when that is loaded): textures become empty
    // links, float, float3 and float4 constants ones, int constants 0; the
    // globals ("g_" names) and other kinds are left out. 0 also when
    // nothing happens; 13 when the parameters cannot be had.
    PResult fillFromTechnique();

    // The material's position among the materials of its database,
    // computed on first use; -1 outside a database.
    int32_t getIndex();

    // The technique a file that names it technique in effect means today:
    // the older particle technique names map to their new ones.
    static const char* renameTechnique(const char* effect, const char* technique);

    // ---- Files and copies ---------------------------------------------------
    PResult load(PParser& parser);
    // load without passing over what follows the parameters: derived
    // materials read their own children from where this leaves the parser.
    PResult loadContent(PParser& parser);
    PResult save(PParser& parser);
    PResult cloneData(PObject* clone, PLinkHandler* handler) override;
    static bool registerSerialization();

    // "MATERIAL": effectFilename, technique, technique_1, paramCount.
    static PElement s_element;
    static int32_t s_effectFilenameIndex;
    static int32_t s_techniqueIndex;
    static int32_t s_technique1Index;
    static int32_t s_paramCountIndex;
    // "MATERIALPARAM": paramName, type, texture, vector, int, bool.
    static PElement s_parameterElement;
    static int32_t s_paramNameIndex;
    static int32_t s_typeIndex;
    static int32_t s_textureIndex;
    static int32_t s_vectorIndex;
    static int32_t s_intIndex;
    static int32_t s_boolIndex;

private:
    PMaterialParameter* find(const char* name) const;
    // Runs setter on the parameter named name: false when there is none.
    template <typename Setter>
    bool withParameter(const char* name, Setter setter);
    PResult loadParameter(PMaterialParameter& parameter, PParser& parser);
    PResult saveParameter(const PMaterialParameter& parameter, PParser& parser);
    // Replaces the array by count records, copying the first ones of the
    // old array through handler when keep is set.
    PResult replaceParameters(uint32_t count, bool keep, PLinkHandler* handler);

    CommonCore::tvString m_effectFilename;
    CommonCore::tvString m_technique;
    PMaterialParameter* m_parameters = nullptr; // engine heap, owned
    uint32_t m_parameterCount = 0;
    int32_t m_index = -1;
    bool m_flag = false;
};

} // namespace PSSG
