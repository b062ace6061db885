// PSSGRenderDataType.cpp
#include "scenegraph/core/PSSGRenderDataType.h"

#include "common/commoncore/tvStringUtil.h"

namespace PSSG
{
// Indexed by code; the family of each row is its base code.
const PDataTypeInfo PDataTypeInfo::s_builtIn[PDATATYPE_NONE] = {
    {"float", 4, 1, 4, 0, 0},         {"float2", 4, 2, 8, 0, 1},
    {"float3", 4, 3, 12, 0, 2},       {"float4", 4, 4, 16, 0, 3},
    {"uint", 4, 1, 4, 4, 4},          {"uint2", 4, 2, 8, 4, 5},
    {"uint3", 4, 3, 12, 4, 6},        {"uint4", 4, 4, 16, 4, 7},
    {"short", 2, 1, 2, 8, 8},         {"short2", 2, 2, 4, 8, 9},
    {"short3", 2, 3, 6, 8, 10},       {"short4", 2, 4, 8, 8, 11},
    {"ushort", 2, 1, 2, 12, 12},      {"ushort2", 2, 2, 4, 12, 13},
    {"ushort3", 2, 3, 6, 12, 14},     {"ushort4", 2, 4, 8, 12, 15},
    {"uchar", 1, 1, 1, 16, 16},       {"uchar2", 1, 2, 2, 16, 17},
    {"uchar3", 1, 3, 3, 16, 18},      {"uchar4", 1, 4, 4, 16, 19},
    {"int", 4, 1, 4, 20, 20},         {"int2", 4, 2, 8, 20, 21},
    {"int3", 4, 3, 12, 20, 22},       {"int4", 4, 4, 16, 20, 23},
    {"half", 2, 1, 2, 24, 24},        {"half2", 2, 2, 4, 24, 25},
    {"half3", 2, 3, 6, 24, 26},       {"half4", 2, 4, 8, 24, 27},
    {"char", 1, 1, 1, 28, 28},        {"float3x4", 4, 12, 48, 0, 29},
    {"float4x4", 4, 16, 64, 0, 30},   {"11_11_10", 4, 1, 4, 4, 31},
    {"shortun", 2, 1, 2, 32, 32},     {"shortun2", 2, 2, 4, 32, 33},
    {"shortun3", 2, 3, 6, 32, 34},    {"shortun4", 2, 4, 8, 32, 35},
    {"uchar4packed", 4, 1, 4, 4, 36}, {"uchar4packednorm", 4, 1, 4, 4, 37},
    {"10_10_10_2", 4, 1, 4, 4, 38},   {"NULL", 0, 1, 0, 39, 39},
};

namespace
{
// Registered data types, newest first.
PDataTypeNode* s_registeredTypes = nullptr;
// The next code to hand out. Codes run upwards from 41 so that a type keeps
// the code it would always have had; once 255 has been given, freed codes
// are reused rather than letting the 8-bit value wrap into 0..40.
uint32_t s_nextCode = PDATATYPE_FIRST_REGISTERED;

// The comparison runs in 32 bits, so a code above 255 matches no node: 297 does not find the node
// holding 41, although both share the same low byte. The search is linear, and null means that no
// registered type holds the code at the moment.
PDataTypeNode* findNodeByCode(uint32_t code)
{
    for (PDataTypeNode* node = s_registeredTypes; node != nullptr; node = node->m_next)
    {
        if (node->m_code == code)
            return node;
    }
    return nullptr;
}

// A code no registered type holds, or 0 when 41..255 are all taken.
uint32_t takeFreeCode()
{
    // While the counter is at most 255 a freed code is not reused: registering one type (41),
    // removing it and registering another gives 42. After 255 is handed out the counter rests at
    // 256, and from then on the scan below runs.
    if (s_nextCode <= 255)
        return s_nextCode++;
    // The list itself is the record of which codes are taken, so no separate free list has to be
    // kept in step. The lowest gap wins: with all of 41..255 held and then 50 and 90 unregistered,
    // the next type gets 50.
    for (uint32_t code = PDATATYPE_FIRST_REGISTERED; code <= 255; ++code)
    {
        if (findNodeByCode(code) == nullptr)
            return code;
    }
    return 0;
}
} // namespace

const PDataTypeInfo* PDataTypeInfo::findByCode(uint32_t code)
{
    if (code < PDATATYPE_NONE)
        return &s_builtIn[code];
    // 40 passes the test above but has no row in the table, whose last index is 39. It is answered
    // here without searching the list, since registered codes start at 41.
    if (code == PDATATYPE_NONE)
        return nullptr;
    PDataTypeNode* node = findNodeByCode(code);
    return node != nullptr ? node->m_info : nullptr;
}

// Built-in names shadow registered ones, because registration does not compare names: a registered
// type called "float3" still resolves to 2 here and is reached by name only through
// findNodeByName. The text "NULL" is a real row and gives 39, which differs from the 40 of a
// failed lookup.
uint8_t PDataTypeInfo::findCodeByName(const char* name)
{
    if (name == nullptr)
        return PDATATYPE_NONE;
    for (const PDataTypeInfo& info : s_builtIn)
    {
        if (CommonCore::tvStringUtil::isEqual(info.m_name, name))
            return info.m_code;
    }
    PDataTypeNode* node = findNodeByName(name);
    return node != nullptr ? node->m_code : static_cast<uint8_t>(PDATATYPE_NONE);
}

PResult PDataTypeInfo::registerType(PDataTypeNode* node, PDataTypeInfo* info)
{
    if (node == nullptr || info == nullptr)
        return PE_RESULT_NULL_POINTER_ARGUMENT;
    // Linking a node a second time would corrupt the list: if it were already the head, its next
    // pointer would point at itself and every later walk that finds no match would never end. The
    // test compares nodes, not their infos or names.
    for (PDataTypeNode* entry = s_registeredTypes; entry != nullptr; entry = entry->m_next)
    {
        if (entry == node)
            return PE_RESULT_INVALID_ARGUMENT;
    }
    // Taken only after all refusals above, because takeFreeCode advances the counter and a refused
    // call would otherwise use up a code.
    uint32_t code = takeFreeCode();
    if (code == 0)
        return PE_RESULT_UNABLE_TO_ALLOCATE;
    node->m_code = static_cast<uint8_t>(code);
    node->m_info = info;
    info->m_code = static_cast<uint8_t>(code);
    // The old head must be saved in the node before the head is overwritten, or the rest of the
    // list would be lost. Newest first also means that of two registered types with one name, the
    // later one is found.
    node->m_next = s_registeredTypes;
    s_registeredTypes = node;
    return PE_RESULT_NO_ERROR;
}

void PDataTypeInfo::unregisterType(PDataTypeNode* node)
{
    if (node == nullptr)
        return;
    // Walks the links rather than the nodes: link points at the head variable or at some node's
    // m_next, so removing the first node needs no special case and no previous pointer.
    for (PDataTypeNode** link = &s_registeredTypes; *link != nullptr; link = &(*link)->m_next)
    {
        if (*link == node)
        {
            *link = node->m_next;
            break;
        }
    }
    // Reached also when the node was not found. The codes in the node and its info keep their old
    // values, so they say nothing about whether the type is still registered; a new registration
    // overwrites them.
    node->m_next = nullptr;
}

// Compares the address of the record, not its contents. Built-in rows have no node, so passing one
// gives null.
PDataTypeNode* PDataTypeInfo::findNode(const PDataTypeInfo* info)
{
    if (info == nullptr)
        return nullptr;
    for (PDataTypeNode* node = s_registeredTypes; node != nullptr; node = node->m_next)
    {
        if (node->m_info == info)
            return node;
    }
    return nullptr;
}

PDataTypeNode* PDataTypeInfo::findNodeByName(const char* name)
{
    if (name == nullptr)
        return nullptr;
    for (PDataTypeNode* node = s_registeredTypes; node != nullptr; node = node->m_next)
    {
        // Registration does not check the record's name, so a nameless type may be in the list; it
        // is passed over here and can still be found by code or by record.
        if (node->m_info != nullptr && node->m_info->m_name != nullptr &&
            CommonCore::tvStringUtil::isEqual(node->m_info->m_name, name))
            return node;
    }
    return nullptr;
}

// ---- Render types ----------------------------------------------------------

PRenderDataType PRenderDataType::s_vertex("Vertex");
// The constructor is constexpr and its arguments are constants, so these objects are ready before
// any dynamic initialiser runs. Their order here has no effect on registration, which follows
// s_builtInOrder.
PRenderDataType PRenderDataType::s_normal("Normal");
PRenderDataType PRenderDataType::s_st("ST");
PRenderDataType PRenderDataType::s_lightMapST("LightMapST");
PRenderDataType PRenderDataType::s_color("Color");
PRenderDataType PRenderDataType::s_tangent("Tangent");
PRenderDataType PRenderDataType::s_binormal("Binormal");
PRenderDataType PRenderDataType::s_skinWeights("SkinWeights");
PRenderDataType PRenderDataType::s_skinIndices("SkinIndices");
PRenderDataType PRenderDataType::s_vertexIndex("VertexIndex");
PRenderDataType PRenderDataType::s_bonesIndices("BonesIndices");
PRenderDataType PRenderDataType::s_bonesWeights("BonesWeights");
PRenderDataType PRenderDataType::s_null("NULL");
// Absent from s_builtInOrder, so getBuiltIn does not return it: the 28 entries there are the other
// 13 class members and the 15 file-local types below.
PRenderDataType PRenderDataType::s_vertexIndexWithRestart("VertexIndexWithRestart");

namespace
{
// File-local types have no name in the header; outside code gets them by position from getBuiltIn
// or through the registry. They are defined ahead of the order table because it takes their
// addresses.
PRenderDataType s_screenVertex("ScreenVertex");
PRenderDataType s_worldVertex("WorldVertex");
PRenderDataType s_worldNormal("WorldNormal");
PRenderDataType s_skinnableVertex("SkinnableVertex");
PRenderDataType s_skinnableNormal("SkinnableNormal");
PRenderDataType s_skinnableTangent("SkinnableTangent");
PRenderDataType s_skinnableBinormal("SkinnableBinormal");
PRenderDataType s_triangleVertexIndex("TriangleVertexIndex");
PRenderDataType s_triangleEdgeIndex("TriangleEdgeIndex");
PRenderDataType s_edgeVertexIndex("EdgeVertexIndex");
PRenderDataType s_edgeFaceIndex("EdgeFaceIndex");
PRenderDataType s_boundaryTriangleVertexIndex("BoundaryTriangleVertexIndex");
PRenderDataType s_bindingIndices("BindingIndices");
PRenderDataType s_bindingMatrices("BindingMatrices");
PRenderDataType s_previousFrameVertex("PreviousFrameVertex");

// The one registration order: the list, newest first, starts at "NULL".
PRenderDataType* const s_builtInOrder[PRenderDataType::c_builtInCount] = {
    &s_screenVertex,
    &s_worldVertex,
    &s_worldNormal,
    &s_skinnableVertex,
    &s_skinnableNormal,
    &s_skinnableTangent,
    &s_skinnableBinormal,
    &PRenderDataType::s_skinWeights,
    &PRenderDataType::s_skinIndices,
    &PRenderDataType::s_vertex,
    &PRenderDataType::s_normal,
    &PRenderDataType::s_lightMapST,
    &PRenderDataType::s_st,
    &PRenderDataType::s_color,
    &PRenderDataType::s_tangent,
    &PRenderDataType::s_binormal,
    &s_triangleVertexIndex,
    &s_triangleEdgeIndex,
    &s_edgeVertexIndex,
    &s_edgeFaceIndex,
    &s_boundaryTriangleVertexIndex,
    &PRenderDataType::s_vertexIndex,
    &s_bindingIndices,
    &PRenderDataType::s_bonesIndices,
    &PRenderDataType::s_bonesWeights,
    &s_bindingMatrices,
    &s_previousFrameVertex,
    &PRenderDataType::s_null,
};
} // namespace

// Matches the name's text rather than the object, so any type named "ST" shows as "UV". The answer
// is never null: a type without a name gives an empty text. The caller must not free it, as it is
// a literal or the type's own name.
const char* PRenderDataType::getDisplayName(const PRenderDataType* type)
{
    if (type == nullptr)
        return "NULL";
    if (type->getName() == nullptr)
        return "";
    if (CommonCore::tvStringUtil::isEqual(type->getName(), "ST"))
        return "UV";
    if (CommonCore::tvStringUtil::isEqual(type->getName(), "LightMapST"))
        return "UV2";
    return type->getName();
}

// Position 0 is "ScreenVertex" and 27 is "NULL"; 28 and above give null, so a caller can count up
// until null.
PRenderDataType* PRenderDataType::getBuiltIn(uint32_t position)
{
    return position < c_builtInCount ? s_builtInOrder[position] : nullptr;
}

// Stops at the first failure without undoing anything, so the types ahead of the failing one in
// the table stay registered.
PResult PRenderDataType::registerBuiltInTypes()
{
    for (PRenderDataType* type : s_builtInOrder)
    {
        PResult result = type->registerObject();
        if (result != PE_RESULT_NO_ERROR)
            return result;
    }
    return PE_RESULT_NO_ERROR;
}

PResult PRenderDataType::unregisterBuiltInTypes()
{
    // No result is looked at, so the loop goes through all 28 types whatever happens to one of
    // them.
    for (PRenderDataType* type : s_builtInOrder)
        unregisterObject(type);
    return PE_RESULT_NO_ERROR;
}

} // namespace PSSG
