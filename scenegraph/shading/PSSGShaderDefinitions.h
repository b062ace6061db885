// PSSGShaderDefinitions.h
// What the compiled programs of a shader group expect from the engine: one
// record per constant buffer ("SHADERCBDEFINITION"), per vertex stream input
// ("SHADERSTREAMDEFINITION") and per texture, sampler or other resource slot
// ("SHADERRESOURCEDEFINITION"). They are plain values kept in vectors by the
// shader group and its passes, loaded and saved as child elements of those.
#pragma once

#include "common/commoncore/tvExport.h"
#include "common/commoncore/tvTag.h"
#include "common/commoncore/tvVector.h"
#include "scenegraph/os/PSSGResult.h"
#include "scenegraph/shading/PSSGShaderParameter.h"

#include <cstdint>

namespace PSSG
{
class PElement;
class PLinkHandler;
class PObject;
class PParser;
class PRenderDataType;

class TV_EXPORT PShaderConstantBufferDefinition
{
public:
    // Pipeline stages that read the buffer, in memory order.
    enum Stage : uint32_t
    {
        c_vertex = 0,
        c_pixel,
        c_hull,
        c_domain,
        c_geometry,
        c_compute,
        c_stageCount
    };

    PShaderConstantBufferDefinition() = default;
    PShaderConstantBufferDefinition(PShaderConstantBufferDefinition&&) noexcept = default;
    PShaderConstantBufferDefinition& operator=(PShaderConstantBufferDefinition&&) noexcept = default;
    PShaderConstantBufferDefinition(const PShaderConstantBufferDefinition&) = delete;
    PShaderConstantBufferDefinition& operator=(const PShaderConstantBufferDefinition&) = delete;

    // Takes every field of source; parameters are copied one by one with
    // owner and handler. 13 when a parameter's default cannot be had.
    PResult copy(const PShaderConstantBufferDefinition& source, PObject* owner, PLinkHandler* handler);
    // Appends definition unless a parameter at the same SlotOffset exists:
    // then 0 when kind, format, size and name match too, else 9; nothing is
    // added in either case. 13 when the copy cannot be made.
    PResult addParameterDefinition(const PShaderParameterDefinition& definition, PObject* owner = nullptr);
    void setParameterCount(uint32_t count) { m_parameters.resize(count); }

    // Reads the element the parser stands on and its parameter children and
    // moves past it. 6 for another element, a parameter count the rest of
    // the file cannot hold or a parameter lying outside the buffer; the
    // parameter loads' errors.
    PResult load(PParser& parser, PObject* owner);
    PResult save(PParser& parser) const;

    CommonCore::tvTag m_name;
    uint16_t m_bindId = 0;
    uint16_t m_cbSize = 0;
    bool m_isStructured = false;
    bool m_usedBy[c_stageCount] = {};
    CommonCore::tvVector<PShaderParameterDefinition> m_parameters;

    static PElement s_element;
    static int32_t s_nameIndex;
    static int32_t s_bindIdIndex;
    static int32_t s_cbSizeIndex;
    static int32_t s_paramCountIndex;
    static int32_t s_isStructuredIndex;
    static int32_t s_usedByIndex[c_stageCount]; // memory order
};

class TV_EXPORT PShaderStreamDefinition
{
public:
    void set(const CommonCore::tvTag& name, uint8_t dataType, const PRenderDataType* renderType, uint32_t index,
             bool used);
    // Names as tags, data type, index and render type; used is ignored.
    bool isEqual(const PShaderStreamDefinition& other) const;

    // 6 for another element; moves past the element.
    PResult load(PParser& parser);
    PResult save(PParser& parser) const;

    CommonCore::tvTag m_name;
    uint8_t m_dataType = 0;
    const PRenderDataType* m_renderType = nullptr;
    uint32_t m_index = 0;
    bool m_used = false;

    static PElement s_element;
    static int32_t s_nameIndex;
    static int32_t s_dataTypeIndex;
    static int32_t s_renderTypeIndex;
    static int32_t s_indexIndex;
    static int32_t s_usedIndex;
};

class TV_EXPORT PShaderResourceDefinition
{
public:
    PShaderResourceDefinition() = default;
    // Returns an owned value to the pool (its link dropped).
    ~PShaderResourceDefinition();
    PShaderResourceDefinition(PShaderResourceDefinition&& other) noexcept;
    PShaderResourceDefinition& operator=(PShaderResourceDefinition&& other) noexcept;
    PShaderResourceDefinition(const PShaderResourceDefinition&) = delete;
    PShaderResourceDefinition& operator=(const PShaderResourceDefinition&) = delete;

    // Takes every field of source. A pooled source value is cloned with
    // owner (null: the source value's own owner) and handler; a global's is
    // shared. 13 when no record can be had (then no value).
    PResult copy(const PShaderResourceDefinition& source, PObject* owner, PLinkHandler* handler);
    // Replaces the fields; the value is cloned as by copy through the link
    // resolver. A sampler takes the built-in index of its name as texType.
    PResult set(const CommonCore::tvTag& name, uint8_t type, uint32_t texType, uint32_t id,
                const PShaderParameterValue* value);
    // Drops the link of an owned value (before the owner's database goes).
    void dropResourceLinks();

    // Reads the element the parser stands on (and an optional "SHADERINPUT"
    // child, left out when refused) and moves past it. 6 for another element.
    PResult load(PParser& parser, PObject* owner);
    PResult save(PParser& parser) const;

    const PShaderParameterValue* getValue() const { return m_value; }
    // The texType of a sampler named name: its built-in index, or 23.
    static uint32_t samplerTexType(const char* name);

    CommonCore::tvTag m_name;
    uint8_t m_type = 0;
    uint32_t m_id = 0;
    uint32_t m_texType = 0;

    static PElement s_element;
    static int32_t s_nameIndex;
    static int32_t s_typeIndex;
    static int32_t s_texTypeIndex;
    static int32_t s_idIndex;

private:
    void releaseValue();
    PShaderParameterValue* m_value = nullptr; // owned when pooled
};

} // namespace PSSG
