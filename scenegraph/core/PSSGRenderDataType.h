// PSSGRenderDataType.h
// The two vocabularies that describe vertex, index and shader-constant data:
// the data type of an element (its storage format, "float3", "ushort" ...,
// an 8-bit code with a PDataTypeInfo record) and the render type of a
// stream (its meaning, "Vertex", "ST" ..., a registered PRenderDataType
// compared by identity). Neither registry locks: both are built during
// start-up, before databases load on other threads, and only read after.
#pragma once

#include "common/commoncore/tvExport.h"
#include "scenegraph/core/PSSGNamedSemantic.h"
#include "scenegraph/os/PSSGResult.h"

#include <cstdint>

namespace PSSG
{
// Codes of the built-in data types; files name them by text, memory and
// device-format tables by these numbers, so the values never change.
enum PDataTypeCode : uint8_t
{
    PDATATYPE_FLOAT = 0,
    PDATATYPE_FLOAT2 = 1,
    PDATATYPE_FLOAT3 = 2,
    PDATATYPE_FLOAT4 = 3,
    PDATATYPE_UINT = 4,
    PDATATYPE_UINT2 = 5,
    PDATATYPE_UINT3 = 6,
    PDATATYPE_UINT4 = 7,
    PDATATYPE_SHORT = 8,
    PDATATYPE_SHORT2 = 9,
    PDATATYPE_SHORT3 = 10,
    PDATATYPE_SHORT4 = 11,
    PDATATYPE_USHORT = 12,
    PDATATYPE_USHORT2 = 13,
    PDATATYPE_USHORT3 = 14,
    PDATATYPE_USHORT4 = 15,
    PDATATYPE_UCHAR = 16,
    PDATATYPE_UCHAR2 = 17,
    PDATATYPE_UCHAR3 = 18,
    PDATATYPE_UCHAR4 = 19,
    PDATATYPE_INT = 20,
    PDATATYPE_INT2 = 21,
    PDATATYPE_INT3 = 22,
    PDATATYPE_INT4 = 23,
    PDATATYPE_HALF = 24,
    PDATATYPE_HALF2 = 25,
    PDATATYPE_HALF3 = 26,
    PDATATYPE_HALF4 = 27,
    PDATATYPE_CHAR = 28,
    PDATATYPE_FLOAT3X4 = 29,
    PDATATYPE_FLOAT4X4 = 30,
    PDATATYPE_11_11_10 = 31, // packed: one 32-bit unit per element
    PDATATYPE_SHORTUN = 32,
    PDATATYPE_SHORTUN2 = 33,
    PDATATYPE_SHORTUN3 = 34,
    PDATATYPE_SHORTUN4 = 35,
    PDATATYPE_UCHAR4PACKED = 36,     // packed
    PDATATYPE_UCHAR4PACKEDNORM = 37, // packed
    PDATATYPE_10_10_10_2 = 38,       // packed
    PDATATYPE_NULL = 39,             // no data (element size 0)
    // Not a type: what a lookup by name answers when nothing matches, and
    // the no-format value of shader parameters.
    PDATATYPE_NONE = 40,
    // The first code handed to a registered data type; codes up to 255 are
    // available, so at most 215 registered types can live at once.
    PDATATYPE_FIRST_REGISTERED = 41,
};

struct PDataTypeNode;

// Description of one data type. The built-in records are static and never
// freed; a registered record belongs to whoever registered it.
class TV_EXPORT PDataTypeInfo
{
public:
    const char* m_name;
    uint16_t m_componentSize;  // bytes per component
    uint16_t m_componentCount; // components per element
    uint32_t m_elementSize;    // bytes per element (the product of the two)
    // Code of the first type of its family ("float", "uint", "short" ...);
    // matrices belong to "float", the packed 32-bit types to "uint".
    uint8_t m_baseCode;
    uint8_t m_code;

    // The record of a code: the built-in row for 0..39, the registered type
    // with that code otherwise; null for 40 and for a code nobody holds.
    static const PDataTypeInfo* findByCode(uint32_t code);
    // The code of a name: the built-in names first (exact, case-sensitive),
    // then the registered types, newest first; PDATATYPE_NONE (40) for null
    // or no match.
    static uint8_t findCodeByName(const char* name);

    // Links node (caller-owned storage, outliving the registration) at the
    // head of the registry with info, gives both the next free code (stored
    // in node->m_code and info->m_code) and answers 0. Refused, with nothing
    // changed: 1 for a null node or info; 5 when the node is registered
    // already; 14 when every code from 41 to 255 is held, so that a code can
    // never wrap into the built-in range.
    static PResult registerType(PDataTypeNode* node, PDataTypeInfo* info);
    // Unlinks the node (nothing when it is not registered) and clears its
    // next pointer. Its code becomes free again.
    static void unregisterType(PDataTypeNode* node);
    // The registered node holding info, or the newest one whose info has
    // that name (exact); null when none.
    static PDataTypeNode* findNode(const PDataTypeInfo* info);
    static PDataTypeNode* findNodeByName(const char* name);

    // The 40 built-in rows, indexed by code.
    static const PDataTypeInfo s_builtIn[PDATATYPE_NONE];
};

// A registry entry of a data type that is not built in.
struct PDataTypeNode
{
    PDataTypeNode* m_next = nullptr;
    uint8_t m_code = 0;
    PDataTypeInfo* m_info = nullptr;
};

// The meaning of a render stream. Registered objects are static and are
// compared by identity; names are not copied.
class TV_EXPORT PRenderDataType : public PNamedSemantic<PRenderDataType>
{
public:
    // Number of built-in render types that registerBuiltInTypes registers.
    static constexpr uint32_t c_builtInCount = 28;

    constexpr explicit PRenderDataType(const char* name, uint8_t auxiliary = 0)
        : PNamedSemantic<PRenderDataType>(name), m_auxiliary(auxiliary)
    {
    }

    // Set for streams that are not per-vertex: they do not count when the
    // vertex count of a render instance is taken. 0 for every built-in.
    bool isAuxiliary() const { return m_auxiliary != 0; }

    // "NULL" for null, "UV" for "ST", "UV2" for "LightMapST", else the name
    // (the back end puts it into vertex-buffer debug names).
    static const char* getDisplayName(const PRenderDataType* type);

    // The built-in types in registration order (null past c_builtInCount).
    static PRenderDataType* getBuiltIn(uint32_t position);
    // Registers the built-in types in their fixed order ("ScreenVertex"
    // first, "NULL" last, so the list starts at "NULL"); the first non-zero
    // result stops it and is returned (18 when one is registered already).
    static PResult registerBuiltInTypes();
    // Unregisters every built-in type. Always 0.
    static PResult unregisterBuiltInTypes();

    // The built-in types that other code names directly.
    static PRenderDataType s_vertex;
    static PRenderDataType s_normal;
    static PRenderDataType s_st;
    static PRenderDataType s_lightMapST;
    static PRenderDataType s_color;
    static PRenderDataType s_tangent;
    static PRenderDataType s_binormal;
    static PRenderDataType s_skinWeights;
    static PRenderDataType s_skinIndices;
    static PRenderDataType s_vertexIndex;
    static PRenderDataType s_bonesIndices;
    static PRenderDataType s_bonesWeights;
    static PRenderDataType s_null; // the default render type of a stream
    // Indices with primitive restart. Never registered, so it cannot be
    // found by name: streams are compared against it by identity.
    static PRenderDataType s_vertexIndexWithRestart;

private:
    uint8_t m_auxiliary;
};

} // namespace PSSG
