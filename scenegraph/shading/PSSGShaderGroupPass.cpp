// PSSGShaderGroupPass.cpp
#include "scenegraph/shading/PSSGShaderGroupPass.h"

#include "scenegraph/core/PSSGElement.h"
#include "scenegraph/core/PSSGLinkProxy.h"
#include "scenegraph/core/PSSGLinkResolver.h"
#include "scenegraph/io/PSSGParser.h"
#include "scenegraph/os/PSSGError.h"
#include "scenegraph/shading/PSSGShaderProgram.h"

#include <cstring>

namespace PSSG
{
using CommonCore::tvEnumDesc;

// Each table pairs the words used in files with the numbers kept in the pass: readEnum turns words
// into numbers, Writer::enumeration turns them back. A row with a null name closes each table and
// also carries a number, here 7, the same as ALWAYS. Changing a word or a number changes how
// existing files are read.
const tvEnumDesc<int32_t> PShaderPassTables::s_compare[] = {
    {"NEVER", 0},    {"LESS", 1},   {"LEQUAL", 2}, {"EQUAL", 3}, {"GREATER", 4},
    {"NOTEQUAL", 5}, {"GEQUAL", 6}, {"ALWAYS", 7}, {nullptr, 7},
};
// The closing row carries 1, the number of ONE. The same table serves source and destination
// factors, for colour and for alpha.
const tvEnumDesc<int32_t> PShaderPassTables::s_blendFactor[] = {
    {"ZERO", 0},
    {"ONE", 1},
    {"SRC_COLOR", 2},
    {"ONE_MINUS_SRC_COLOR", 3},
    {"DST_COLOR", 4},
    {"ONE_MINUS_DST_COLOR", 5},
    {"SRC_ALPHA", 6},
    {"ONE_MINUS_SRC_ALPHA", 7},
    {"DST_ALPHA", 8},
    {"ONE_MINUS_DST_ALPHA", 9},
    {"CONSTANT_COLOR", 10},
    {"ONE_MINUS_CONSTANT_COLOR", 11},
    {"CONSTANT_ALPHA", 12},
    {"ONE_MINUS_CONSTANT_ALPHA", 13},
    {"SRC_ALPHA_SATURATE", 14},
    {nullptr, 1},
};
const tvEnumDesc<int32_t> PShaderPassTables::s_blendEquation[] = {
    {"ADD", 0}, {"SUBTRACT", 1}, {"REVERSE_SUBTRACT", 2}, {"MIN", 3}, {"MAX", 4}, {nullptr, 0},
};
const tvEnumDesc<int32_t> PShaderPassTables::s_cullFace[] = {
    {"NONE", 0},
    {"CCW", 1},
    {"CW", 2},
    {nullptr, 0},
};
const tvEnumDesc<int32_t> PShaderPassTables::s_polygonFill[] = {
    {"POINT", 0}, {"LINE", 1}, {"SOLID", 2}, {"LINEAA", 3}, {nullptr, 2},
};
const tvEnumDesc<int32_t> PShaderPassTables::s_stencilOp[] = {
    {"KEEP", 0},      {"ZERO", 1},      {"REPLACE", 2}, {"INCR_NO_WRAP", 3}, {"DECR_NO_WRAP", 4},
    {"INCR_WRAP", 5}, {"DECR_WRAP", 6}, {"INVERT", 7},  {nullptr, 0},
};
// load and save compare the number with the PSHADERPASS_STENCIL constants to decide which faces
// belong to the file, so the numbers here must agree with those constants.
const tvEnumDesc<int32_t> PShaderPassTables::s_stencilMode[] = {
    {"NONE", 0},
    {"STENCILTEST", 1},
    {"TWOSIDEDSTENCILTEST", 2},
    {nullptr, 0},
};
// The numbers end up in m_instancingCapabilities and must agree with the PSHADERPASS constants
// that updateInstancingCapabilities assigns. The closing row carries 3, which no named row has.
const tvEnumDesc<int32_t> PShaderPassTables::s_instancing[] = {
    {"REQUIRE_SINGLE_PASS", 0},
    {"REQUIRE_INSTANCING", 1},
    {"SUPPORT_ANY", 2},
    {nullptr, 3},
};

// One index per attribute, shared by all passes. The attribute table below holds the address of
// each of these statics, and load and save name an attribute by its index, so every static needs a
// matching row. The arrays are indexed by stage, blend target, stencil setting, colour channel or
// axis.
int32_t PShaderGroupPass::s_programIndex[c_stageCount] = {};
int32_t PShaderGroupPass::s_resourceCountIndex[c_stageCount] = {};
int32_t PShaderGroupPass::s_blendEnableIndex[c_targetCount] = {};
int32_t PShaderGroupPass::s_blendSourceColorIndex[c_targetCount] = {};
int32_t PShaderGroupPass::s_blendDestColorIndex[c_targetCount] = {};
int32_t PShaderGroupPass::s_blendSourceAlphaIndex[c_targetCount] = {};
int32_t PShaderGroupPass::s_blendDestAlphaIndex[c_targetCount] = {};
int32_t PShaderGroupPass::s_blendEquationColorIndex[c_targetCount] = {};
int32_t PShaderGroupPass::s_blendEquationAlphaIndex[c_targetCount] = {};
int32_t PShaderGroupPass::s_blendColorIndex[c_targetCount] = {};
// The eight slots of a face follow the order used by readStencilFace and writeStencilFace: compare
// function, test reference, operation reference, mask, then the fail, depth-fail and pass
// operations, and last the stencil mask.
int32_t PShaderGroupPass::s_stencilFrontIndex[8] = {};
int32_t PShaderGroupPass::s_stencilBackIndex[8] = {};
int32_t PShaderGroupPass::s_alphaTestEnableIndex = 0;
int32_t PShaderGroupPass::s_alphaTestFuncIndex = 0;
int32_t PShaderGroupPass::s_alphaTestRefIndex = 0;
int32_t PShaderGroupPass::s_alphaToDitherEnableIndex = 0;
int32_t PShaderGroupPass::s_alphaToDitherLevelIndex = 0;
int32_t PShaderGroupPass::s_depthTestEnableIndex = 0;
int32_t PShaderGroupPass::s_depthTestFuncIndex = 0;
int32_t PShaderGroupPass::s_depthMaskEnableIndex = 0;
int32_t PShaderGroupPass::s_depthClipEnableIndex = 0;
int32_t PShaderGroupPass::s_cullFaceTypeIndex = 0;
int32_t PShaderGroupPass::s_polyFillTypeIndex = 0;
int32_t PShaderGroupPass::s_polyOffsetEnableIndex = 0;
int32_t PShaderGroupPass::s_polyOffsetFactorIndex = 0;
int32_t PShaderGroupPass::s_polyOffsetUnitsIndex = 0;
int32_t PShaderGroupPass::s_colorMaskIndex[4] = {};
int32_t PShaderGroupPass::s_stencilModeIndex = 0;
int32_t PShaderGroupPass::s_pointSizeIndex = 0;
int32_t PShaderGroupPass::s_pointTexCoordMaskIndex = 0;
int32_t PShaderGroupPass::s_renderTargetMaskIndex = 0;
int32_t PShaderGroupPass::s_clearMaskIndex = 0;
int32_t PShaderGroupPass::s_normalizeEnableIndex = 0;
int32_t PShaderGroupPass::s_lineWidthIndex = 0;
int32_t PShaderGroupPass::s_blendStateIndependentIndex = 0;
int32_t PShaderGroupPass::s_passConfigMask64Index = 0;
int32_t PShaderGroupPass::s_instancingCapabilitiesIndex = 0;
int32_t PShaderGroupPass::s_streamCountIndex = 0;
int32_t PShaderGroupPass::s_constantBufferCountIndex = 0;
int32_t PShaderGroupPass::s_computeGroupSizeIndex[3] = {};
int32_t PShaderGroupPass::s_nameIndex = 0;

namespace
{
// Registration order, which files rely on for their indices; it is not the
// stage order of the programs and resource counts.
PAttributeDefinition s_passAttributes[] = {
    {"vertexProgram", &PShaderGroupPass::s_programIndex[PShaderGroupPass::c_vertex], PE_ATTRIBUTE_KIND_STRING},
    {"pixelProgram", &PShaderGroupPass::s_programIndex[PShaderGroupPass::c_pixel], PE_ATTRIBUTE_KIND_STRING},
    {"computeProgram", &PShaderGroupPass::s_programIndex[PShaderGroupPass::c_compute], PE_ATTRIBUTE_KIND_STRING},
    {"hullProgram", &PShaderGroupPass::s_programIndex[PShaderGroupPass::c_hull], PE_ATTRIBUTE_KIND_STRING},
    {"domainProgram", &PShaderGroupPass::s_programIndex[PShaderGroupPass::c_domain], PE_ATTRIBUTE_KIND_STRING},
    {"geometryProgram", &PShaderGroupPass::s_programIndex[PShaderGroupPass::c_geometry], PE_ATTRIBUTE_KIND_STRING},
    {"blendEnable0", &PShaderGroupPass::s_blendEnableIndex[0], PE_ATTRIBUTE_KIND_INT},
    {"blendSourceColor0", &PShaderGroupPass::s_blendSourceColorIndex[0], PE_ATTRIBUTE_KIND_STRING},
    {"blendDestColor0", &PShaderGroupPass::s_blendDestColorIndex[0], PE_ATTRIBUTE_KIND_STRING},
    {"blendSourceAlpha0", &PShaderGroupPass::s_blendSourceAlphaIndex[0], PE_ATTRIBUTE_KIND_STRING},
    {"blendDestAlpha0", &PShaderGroupPass::s_blendDestAlphaIndex[0], PE_ATTRIBUTE_KIND_STRING},
    {"blendEquationColor0", &PShaderGroupPass::s_blendEquationColorIndex[0], PE_ATTRIBUTE_KIND_STRING},
    {"blendEquationAlpha0", &PShaderGroupPass::s_blendEquationAlphaIndex[0], PE_ATTRIBUTE_KIND_STRING},
    {"blendColor0", &PShaderGroupPass::s_blendColorIndex[0], PE_ATTRIBUTE_KIND_FLOAT4},
    {"blendEnable1", &PShaderGroupPass::s_blendEnableIndex[1], PE_ATTRIBUTE_KIND_INT},
    {"blendSourceColor1", &PShaderGroupPass::s_blendSourceColorIndex[1], PE_ATTRIBUTE_KIND_STRING},
    {"blendDestColor1", &PShaderGroupPass::s_blendDestColorIndex[1], PE_ATTRIBUTE_KIND_STRING},
    {"blendSourceAlpha1", &PShaderGroupPass::s_blendSourceAlphaIndex[1], PE_ATTRIBUTE_KIND_STRING},
    {"blendDestAlpha1", &PShaderGroupPass::s_blendDestAlphaIndex[1], PE_ATTRIBUTE_KIND_STRING},
    {"blendEquationColor1", &PShaderGroupPass::s_blendEquationColorIndex[1], PE_ATTRIBUTE_KIND_STRING},
    {"blendEquationAlpha1", &PShaderGroupPass::s_blendEquationAlphaIndex[1], PE_ATTRIBUTE_KIND_STRING},
    {"blendColor1", &PShaderGroupPass::s_blendColorIndex[1], PE_ATTRIBUTE_KIND_FLOAT4},
    {"blendEnable2", &PShaderGroupPass::s_blendEnableIndex[2], PE_ATTRIBUTE_KIND_INT},
    {"blendSourceColor2", &PShaderGroupPass::s_blendSourceColorIndex[2], PE_ATTRIBUTE_KIND_STRING},
    {"blendDestColor2", &PShaderGroupPass::s_blendDestColorIndex[2], PE_ATTRIBUTE_KIND_STRING},
    {"blendSourceAlpha2", &PShaderGroupPass::s_blendSourceAlphaIndex[2], PE_ATTRIBUTE_KIND_STRING},
    {"blendDestAlpha2", &PShaderGroupPass::s_blendDestAlphaIndex[2], PE_ATTRIBUTE_KIND_STRING},
    {"blendEquationColor2", &PShaderGroupPass::s_blendEquationColorIndex[2], PE_ATTRIBUTE_KIND_STRING},
    {"blendEquationAlpha2", &PShaderGroupPass::s_blendEquationAlphaIndex[2], PE_ATTRIBUTE_KIND_STRING},
    {"blendColor2", &PShaderGroupPass::s_blendColorIndex[2], PE_ATTRIBUTE_KIND_FLOAT4},
    {"blendEnable3", &PShaderGroupPass::s_blendEnableIndex[3], PE_ATTRIBUTE_KIND_INT},
    {"blendSourceColor3", &PShaderGroupPass::s_blendSourceColorIndex[3], PE_ATTRIBUTE_KIND_STRING},
    {"blendDestColor3", &PShaderGroupPass::s_blendDestColorIndex[3], PE_ATTRIBUTE_KIND_STRING},
    {"blendSourceAlpha3", &PShaderGroupPass::s_blendSourceAlphaIndex[3], PE_ATTRIBUTE_KIND_STRING},
    {"blendDestAlpha3", &PShaderGroupPass::s_blendDestAlphaIndex[3], PE_ATTRIBUTE_KIND_STRING},
    {"blendEquationColor3", &PShaderGroupPass::s_blendEquationColorIndex[3], PE_ATTRIBUTE_KIND_STRING},
    {"blendEquationAlpha3", &PShaderGroupPass::s_blendEquationAlphaIndex[3], PE_ATTRIBUTE_KIND_STRING},
    {"blendColor3", &PShaderGroupPass::s_blendColorIndex[3], PE_ATTRIBUTE_KIND_FLOAT4},
    {"blendEnable4", &PShaderGroupPass::s_blendEnableIndex[4], PE_ATTRIBUTE_KIND_INT},
    {"blendSourceColor4", &PShaderGroupPass::s_blendSourceColorIndex[4], PE_ATTRIBUTE_KIND_STRING},
    {"blendDestColor4", &PShaderGroupPass::s_blendDestColorIndex[4], PE_ATTRIBUTE_KIND_STRING},
    {"blendSourceAlpha4", &PShaderGroupPass::s_blendSourceAlphaIndex[4], PE_ATTRIBUTE_KIND_STRING},
    {"blendDestAlpha4", &PShaderGroupPass::s_blendDestAlphaIndex[4], PE_ATTRIBUTE_KIND_STRING},
    {"blendEquationColor4", &PShaderGroupPass::s_blendEquationColorIndex[4], PE_ATTRIBUTE_KIND_STRING},
    {"blendEquationAlpha4", &PShaderGroupPass::s_blendEquationAlphaIndex[4], PE_ATTRIBUTE_KIND_STRING},
    {"blendColor4", &PShaderGroupPass::s_blendColorIndex[4], PE_ATTRIBUTE_KIND_FLOAT4},
    {"blendEnable5", &PShaderGroupPass::s_blendEnableIndex[5], PE_ATTRIBUTE_KIND_INT},
    {"blendSourceColor5", &PShaderGroupPass::s_blendSourceColorIndex[5], PE_ATTRIBUTE_KIND_STRING},
    {"blendDestColor5", &PShaderGroupPass::s_blendDestColorIndex[5], PE_ATTRIBUTE_KIND_STRING},
    {"blendSourceAlpha5", &PShaderGroupPass::s_blendSourceAlphaIndex[5], PE_ATTRIBUTE_KIND_STRING},
    {"blendDestAlpha5", &PShaderGroupPass::s_blendDestAlphaIndex[5], PE_ATTRIBUTE_KIND_STRING},
    {"blendEquationColor5", &PShaderGroupPass::s_blendEquationColorIndex[5], PE_ATTRIBUTE_KIND_STRING},
    {"blendEquationAlpha5", &PShaderGroupPass::s_blendEquationAlphaIndex[5], PE_ATTRIBUTE_KIND_STRING},
    {"blendColor5", &PShaderGroupPass::s_blendColorIndex[5], PE_ATTRIBUTE_KIND_FLOAT4},
    {"blendEnable6", &PShaderGroupPass::s_blendEnableIndex[6], PE_ATTRIBUTE_KIND_INT},
    {"blendSourceColor6", &PShaderGroupPass::s_blendSourceColorIndex[6], PE_ATTRIBUTE_KIND_STRING},
    {"blendDestColor6", &PShaderGroupPass::s_blendDestColorIndex[6], PE_ATTRIBUTE_KIND_STRING},
    {"blendSourceAlpha6", &PShaderGroupPass::s_blendSourceAlphaIndex[6], PE_ATTRIBUTE_KIND_STRING},
    {"blendDestAlpha6", &PShaderGroupPass::s_blendDestAlphaIndex[6], PE_ATTRIBUTE_KIND_STRING},
    {"blendEquationColor6", &PShaderGroupPass::s_blendEquationColorIndex[6], PE_ATTRIBUTE_KIND_STRING},
    {"blendEquationAlpha6", &PShaderGroupPass::s_blendEquationAlphaIndex[6], PE_ATTRIBUTE_KIND_STRING},
    {"blendColor6", &PShaderGroupPass::s_blendColorIndex[6], PE_ATTRIBUTE_KIND_FLOAT4},
    {"blendEnable7", &PShaderGroupPass::s_blendEnableIndex[7], PE_ATTRIBUTE_KIND_INT},
    {"blendSourceColor7", &PShaderGroupPass::s_blendSourceColorIndex[7], PE_ATTRIBUTE_KIND_STRING},
    {"blendDestColor7", &PShaderGroupPass::s_blendDestColorIndex[7], PE_ATTRIBUTE_KIND_STRING},
    {"blendSourceAlpha7", &PShaderGroupPass::s_blendSourceAlphaIndex[7], PE_ATTRIBUTE_KIND_STRING},
    {"blendDestAlpha7", &PShaderGroupPass::s_blendDestAlphaIndex[7], PE_ATTRIBUTE_KIND_STRING},
    {"blendEquationColor7", &PShaderGroupPass::s_blendEquationColorIndex[7], PE_ATTRIBUTE_KIND_STRING},
    {"blendEquationAlpha7", &PShaderGroupPass::s_blendEquationAlphaIndex[7], PE_ATTRIBUTE_KIND_STRING},
    {"blendColor7", &PShaderGroupPass::s_blendColorIndex[7], PE_ATTRIBUTE_KIND_FLOAT4},
    {"alphaTestEnable", &PShaderGroupPass::s_alphaTestEnableIndex, PE_ATTRIBUTE_KIND_INT},
    {"alphaTestFunc", &PShaderGroupPass::s_alphaTestFuncIndex, PE_ATTRIBUTE_KIND_STRING},
    {"alphaTestRef", &PShaderGroupPass::s_alphaTestRefIndex, PE_ATTRIBUTE_KIND_FLOAT},
    {"alphaToDitherEnable", &PShaderGroupPass::s_alphaToDitherEnableIndex, PE_ATTRIBUTE_KIND_INT},
    {"alphaToDitherLevel", &PShaderGroupPass::s_alphaToDitherLevelIndex, PE_ATTRIBUTE_KIND_INT},
    {"depthTestEnable", &PShaderGroupPass::s_depthTestEnableIndex, PE_ATTRIBUTE_KIND_INT},
    {"depthTestFunc", &PShaderGroupPass::s_depthTestFuncIndex, PE_ATTRIBUTE_KIND_STRING},
    {"depthMaskEnable", &PShaderGroupPass::s_depthMaskEnableIndex, PE_ATTRIBUTE_KIND_INT},
    {"depthClipEnable", &PShaderGroupPass::s_depthClipEnableIndex, PE_ATTRIBUTE_KIND_INT},
    {"cullFaceType", &PShaderGroupPass::s_cullFaceTypeIndex, PE_ATTRIBUTE_KIND_STRING},
    {"polyFillType", &PShaderGroupPass::s_polyFillTypeIndex, PE_ATTRIBUTE_KIND_STRING},
    {"polyOffsetEnable", &PShaderGroupPass::s_polyOffsetEnableIndex, PE_ATTRIBUTE_KIND_INT},
    {"polyOffsetFactor", &PShaderGroupPass::s_polyOffsetFactorIndex, PE_ATTRIBUTE_KIND_FLOAT},
    {"polyOffsetUnits", &PShaderGroupPass::s_polyOffsetUnitsIndex, PE_ATTRIBUTE_KIND_FLOAT},
    {"colorMaskRed", &PShaderGroupPass::s_colorMaskIndex[0], PE_ATTRIBUTE_KIND_INT},
    {"colorMaskGreen", &PShaderGroupPass::s_colorMaskIndex[1], PE_ATTRIBUTE_KIND_INT},
    {"colorMaskBlue", &PShaderGroupPass::s_colorMaskIndex[2], PE_ATTRIBUTE_KIND_INT},
    {"colorMaskAlpha", &PShaderGroupPass::s_colorMaskIndex[3], PE_ATTRIBUTE_KIND_INT},
    {"stencilMode", &PShaderGroupPass::s_stencilModeIndex, PE_ATTRIBUTE_KIND_STRING},
    {"2SidedStencilFrontFunc", &PShaderGroupPass::s_stencilFrontIndex[0], PE_ATTRIBUTE_KIND_STRING},
    {"2SidedStencilFrontRefTest", &PShaderGroupPass::s_stencilFrontIndex[1], PE_ATTRIBUTE_KIND_INT},
    {"2SidedStencilFrontRefOp", &PShaderGroupPass::s_stencilFrontIndex[2], PE_ATTRIBUTE_KIND_INT},
    {"2SidedStencilFrontMask", &PShaderGroupPass::s_stencilFrontIndex[3], PE_ATTRIBUTE_KIND_INT},
    {"2SidedStencilFrontFailOp", &PShaderGroupPass::s_stencilFrontIndex[4], PE_ATTRIBUTE_KIND_STRING},
    {"2SidedStencilFrontZFailOp", &PShaderGroupPass::s_stencilFrontIndex[5], PE_ATTRIBUTE_KIND_STRING},
    {"2SidedStencilFrontZPassOp", &PShaderGroupPass::s_stencilFrontIndex[6], PE_ATTRIBUTE_KIND_STRING},
    {"2SidedStencilFrontStencilMask", &PShaderGroupPass::s_stencilFrontIndex[7], PE_ATTRIBUTE_KIND_INT},
    {"2SidedStencilBackFunc", &PShaderGroupPass::s_stencilBackIndex[0], PE_ATTRIBUTE_KIND_STRING},
    {"2SidedStencilBackRefTest", &PShaderGroupPass::s_stencilBackIndex[1], PE_ATTRIBUTE_KIND_INT},
    {"2SidedStencilBackRefOp", &PShaderGroupPass::s_stencilBackIndex[2], PE_ATTRIBUTE_KIND_INT},
    {"2SidedStencilBackMask", &PShaderGroupPass::s_stencilBackIndex[3], PE_ATTRIBUTE_KIND_INT},
    {"2SidedStencilBackFailOp", &PShaderGroupPass::s_stencilBackIndex[4], PE_ATTRIBUTE_KIND_STRING},
    {"2SidedStencilBackZFailOp", &PShaderGroupPass::s_stencilBackIndex[5], PE_ATTRIBUTE_KIND_STRING},
    {"2SidedStencilBackZPassOp", &PShaderGroupPass::s_stencilBackIndex[6], PE_ATTRIBUTE_KIND_STRING},
    {"2SidedStencilBackStencilMask", &PShaderGroupPass::s_stencilBackIndex[7], PE_ATTRIBUTE_KIND_INT},
    {"pointSize", &PShaderGroupPass::s_pointSizeIndex, PE_ATTRIBUTE_KIND_FLOAT},
    {"pointTexCoordMask", &PShaderGroupPass::s_pointTexCoordMaskIndex, PE_ATTRIBUTE_KIND_INT},
    {"renderTargetMask", &PShaderGroupPass::s_renderTargetMaskIndex, PE_ATTRIBUTE_KIND_INT},
    {"clearMask", &PShaderGroupPass::s_clearMaskIndex, PE_ATTRIBUTE_KIND_INT},
    {"normalizeEnable", &PShaderGroupPass::s_normalizeEnableIndex, PE_ATTRIBUTE_KIND_INT},
    {"lineWidth", &PShaderGroupPass::s_lineWidthIndex, PE_ATTRIBUTE_KIND_FLOAT},
    {"blendStateIndependent", &PShaderGroupPass::s_blendStateIndependentIndex, PE_ATTRIBUTE_KIND_INT},
    {"passConfigMask64", &PShaderGroupPass::s_passConfigMask64Index, PE_ATTRIBUTE_KIND_INT64},
    {"instancingCapabilities", &PShaderGroupPass::s_instancingCapabilitiesIndex, PE_ATTRIBUTE_KIND_STRING},
    {"streamCount", &PShaderGroupPass::s_streamCountIndex, PE_ATTRIBUTE_KIND_INT},
    {"constantBufferCount", &PShaderGroupPass::s_constantBufferCountIndex, PE_ATTRIBUTE_KIND_INT},
    {"vertexProgramResourceCount", &PShaderGroupPass::s_resourceCountIndex[PShaderGroupPass::c_vertex],
     PE_ATTRIBUTE_KIND_INT},
    {"pixelProgramResourceCount", &PShaderGroupPass::s_resourceCountIndex[PShaderGroupPass::c_pixel],
     PE_ATTRIBUTE_KIND_INT},
    {"computeProgramResourceCount", &PShaderGroupPass::s_resourceCountIndex[PShaderGroupPass::c_compute],
     PE_ATTRIBUTE_KIND_INT},
    {"hullProgramResourceCount", &PShaderGroupPass::s_resourceCountIndex[PShaderGroupPass::c_hull],
     PE_ATTRIBUTE_KIND_INT},
    {"domainProgramResourceCount", &PShaderGroupPass::s_resourceCountIndex[PShaderGroupPass::c_domain],
     PE_ATTRIBUTE_KIND_INT},
    {"geometryProgramResourceCount", &PShaderGroupPass::s_resourceCountIndex[PShaderGroupPass::c_geometry],
     PE_ATTRIBUTE_KIND_INT},
    {"computeGroupeSizeX", &PShaderGroupPass::s_computeGroupSizeIndex[0], PE_ATTRIBUTE_KIND_INT},
    {"computeGroupeSizeY", &PShaderGroupPass::s_computeGroupSizeIndex[1], PE_ATTRIBUTE_KIND_INT},
    {"computeGroupeSizeZ", &PShaderGroupPass::s_computeGroupSizeIndex[2], PE_ATTRIBUTE_KIND_INT},
    {"name", &PShaderGroupPass::s_nameIndex, PE_ATTRIBUTE_KIND_STRING},
};
// s_element is registered with c_attributeCount, so a row added or removed without changing that
// constant stops the build here.
static_assert(sizeof(s_passAttributes) / sizeof(s_passAttributes[0]) == PShaderGroupPass::c_attributeCount);

// The smallest a child element can be in either file form: what bounds the
// definition counts read from a file.
constexpr uint64_t c_minChildElementBytes = 8;

// Returns false when the attribute is absent; text is then null, so callers may use it only after
// a true result.
bool readText(PParser& parser, int32_t index, const char*& text)
{
    text = getTextAttribute(parser, index);
    return text != nullptr;
}

// value is written only when the attribute is present, which lets load pass a member directly and
// keep its present setting otherwise. A word that is present counts as read whether or not the
// table lists it; getEnumValue decides the number.
bool readEnum(PParser& parser, int32_t index, const tvEnumDesc<int32_t>* table, int32_t& value)
{
    const char* text = nullptr;
    if (!readText(parser, index, text))
        return false;
    value = getEnumValue(table, text);
    return true;
}

bool readInt(PParser& parser, int32_t index, int32_t& value) { return parser.getAttribute(index, &value); }
bool readFloat(PParser& parser, int32_t index, float& value) { return parser.getAttribute(index, &value); }

// Writers; the first failure sticks in result and stops later writes.
struct Writer
{
    // Held by reference, so a Writer must not outlive the parser it was made with.
    PParser& m_parser;
    // save also sets this directly for writes the helpers have no form for, such as links, float4
    // and 64-bit values, so that one check covers them all.
    PResult m_result = PE_RESULT_NO_ERROR;

    void integer(int32_t index, int32_t value)
    {
        if (m_result == PE_RESULT_NO_ERROR)
            m_result = m_parser.writeAttribute(index, PE_ATTRIBUTE_KIND_INT, &value);
    }
    void real(int32_t index, float value)
    {
        if (m_result == PE_RESULT_NO_ERROR)
            m_result = m_parser.writeAttribute(index, PE_ATTRIBUTE_KIND_FLOAT, &value);
    }
    void text(int32_t index, const char* value)
    {
        if (m_result == PE_RESULT_NO_ERROR)
            m_result = m_parser.writeAttribute(index, PE_ATTRIBUTE_KIND_STRING, value);
    }
    // Goes through text, so the same sticky failure applies; the file gets the word, not the
    // number.
    void enumeration(int32_t index, const tvEnumDesc<int32_t>* table, int32_t value)
    {
        text(index, getEnumName(table, value));
    }
};

constexpr uint32_t c_stencilFields = 8;

// Reads the eight settings of one stencil face; false (face untouched) when
// any is missing.
bool readStencilFace(PParser& parser, const int32_t (&indices)[c_stencilFields], PShaderGroupPass::StencilFace& face)
{
    // Reading goes into a local face first. The chain stops at the first missing setting, and the
    // caller's face must not end up with some values new and others old.
    PShaderGroupPass::StencilFace read;
    const bool complete = readEnum(parser, indices[0], PShaderPassTables::s_compare, read.m_func) &&
                          readInt(parser, indices[1], read.m_refTest) && readInt(parser, indices[2], read.m_refOp) &&
                          readInt(parser, indices[3], read.m_mask) &&
                          readEnum(parser, indices[4], PShaderPassTables::s_stencilOp, read.m_failOp) &&
                          readEnum(parser, indices[5], PShaderPassTables::s_stencilOp, read.m_depthFailOp) &&
                          readEnum(parser, indices[6], PShaderPassTables::s_stencilOp, read.m_passOp) &&
                          readInt(parser, indices[7], read.m_stencilMask);
    if (complete)
        face = read;
    return complete;
}

// Writes the settings under the same index order readStencilFace uses; a slot swapped on one side
// only would load a value into the wrong setting.
void writeStencilFace(Writer& writer, const int32_t (&indices)[c_stencilFields],
                      const PShaderGroupPass::StencilFace& face)
{
    writer.enumeration(indices[0], PShaderPassTables::s_compare, face.m_func);
    writer.integer(indices[1], face.m_refTest);
    writer.integer(indices[2], face.m_refOp);
    writer.integer(indices[3], face.m_mask);
    writer.enumeration(indices[4], PShaderPassTables::s_stencilOp, face.m_failOp);
    writer.enumeration(indices[5], PShaderPassTables::s_stencilOp, face.m_depthFailOp);
    writer.enumeration(indices[6], PShaderPassTables::s_stencilOp, face.m_passOp);
    writer.integer(indices[7], face.m_stencilMask);
}

// Callers may leave the handler out; linking then goes through the shared resolver. copyPassState
// relies on this by passing null.
PLinkHandler* orResolver(PLinkHandler* handler)
{
    return handler != nullptr ? handler : &PLinkHandlerLinkResolver::s_singleton;
}

} // namespace

// The two nulls stand where the group's element gives a creator and a parent: passes are not
// created from their element but by PShaderGroup::setPassCount.
PElement PShaderGroupPass::s_element("SHADERGROUPPASS", nullptr, nullptr, s_passAttributes, c_attributeCount, 0);

// The platform buffers are the only thing deleted by hand. Program links are not released here,
// because that needs the linking object, which is the group and not the pass; the owner therefore
// calls releasePrograms first, as setPassCount does.
PShaderGroupPass::~PShaderGroupPass() { delete m_platformConstantBuffers; }

// Tells the owner that something in the pass changed; a shader group then marks itself for upload.
// A pass without an owner changes silently.
void PShaderGroupPass::changed()
{
    if (m_owner != nullptr)
        m_owner->passChanged();
}

// Marks a state as set explicitly, which is what save looks at to decide what to write. Setters
// call it after storing their values, so the pass already holds them when the owner is notified.
void PShaderGroupPass::setStateBit(uint32_t bit)
{
    m_stateFlags |= 1u << bit;
    changed();
}

// Shared path of the setters that work per render target: apply runs for each target whose bit is
// set, then the flags are updated and the owner is told once. With targetMask 5 (binary 101) apply
// runs for targets 0 and 2, and independent blending is switched on because the other targets were
// left out. With mask 0 no target changes, but the state bit is still set.
template <typename Apply>
void PShaderGroupPass::forTargets(uint32_t targetMask, uint32_t bit, Apply apply)
{
    for (uint32_t target = 0; target < c_targetCount; ++target)
    {
        if ((targetMask >> target) & 1u)
            apply(target);
    }
    setTargetMask(targetMask);
    setStateBit(bit);
}

// Bits beyond the known targets are ignored. The flag is only added here: a later call for all
// targets leaves it on, since earlier calls may have left the targets different. clearState can
// take it off.
void PShaderGroupPass::setTargetMask(uint32_t targetMask)
{
    // Settings for only some targets need independent blending.
    if ((targetMask & c_allTargets) != c_allTargets)
        m_stateFlags |= 1u << PSHADERPASS_INDEPENDENT_BLEND;
}

// Takes ownership of buffers and deletes the previous ones; null just deletes. The equality test
// keeps a repeated call from deleting the very object it is about to store.
void PShaderGroupPass::setPlatformConstantBuffers(PPassConstantBuffers* buffers)
{
    if (buffers == m_platformConstantBuffers)
        return;
    delete m_platformConstantBuffers;
    m_platformConstantBuffers = buffers;
}

// ---- Load and save ----------------------------------------------------------

PResult PShaderGroupPass::load(PParser& parser, PObject* groupObject)
{
    // Works through the attributes first and the child definitions last, since the counts that
    // size the lists are attributes. A failure returns at once and keeps whatever was already
    // stored, so the caller must treat the pass as incomplete.
    if (parser.getCurrentElement() != &s_element)
    {
        PError::setLastError("Expected a SHADERGROUPPASS element");
        return PE_RESULT_CORRUPT_DATA_SOURCE;
    }
    const char* text = nullptr;
    if (readText(parser, s_nameIndex, text))
        m_name = text;

    // A pass need not have a program for each stage: a missing attribute leaves that slot alone.
    // The group is named as the linking object, and releasePrograms must be given the same group
    // to release the link.
    for (uint32_t stage = 0; stage < c_stageCount; ++stage)
    {
        if (!readText(parser, s_programIndex[stage], text))
            continue;
        PLinkProxy<PShaderProgram> proxy(&m_programs[stage]);
        const PResult result = parser.requestLink(groupObject, text, proxy);
        if (result != PE_RESULT_NO_ERROR)
            return result;
    }

    // Bits are gathered in a local and stored in one go after the optional states. States set
    // before the load therefore lose their bit unless the file holds them too, and the setter-only
    // bit is dropped because no attribute carries it.
    uint32_t flags = 0;
    int32_t value = 0;
    if (readInt(parser, s_blendStateIndependentIndex, value) && value != 0)
        flags |= 1u << PSHADERPASS_INDEPENDENT_BLEND;

    // The factors of a target count only when all five attributes are there; a partial set leaves
    // the target as it was. The bit is shared by all targets, so one complete target is enough to
    // set it, and a later save then writes the factors of every target.
    for (uint32_t target = 0; target < c_targetCount; ++target)
    {
        BlendTarget& blend = m_blend[target];
        int32_t enable = 0;
        int32_t factors[4] = {};
        if (readInt(parser, s_blendEnableIndex[target], enable) &&
            readEnum(parser, s_blendSourceColorIndex[target], PShaderPassTables::s_blendFactor, factors[0]) &&
            readEnum(parser, s_blendDestColorIndex[target], PShaderPassTables::s_blendFactor, factors[1]) &&
            readEnum(parser, s_blendSourceAlphaIndex[target], PShaderPassTables::s_blendFactor, factors[2]) &&
            readEnum(parser, s_blendDestAlphaIndex[target], PShaderPassTables::s_blendFactor, factors[3]))
        {
            blend.m_enable = enable != 0;
            blend.m_sourceColor = factors[0];
            blend.m_destColor = factors[1];
            blend.m_sourceAlpha = factors[2];
            blend.m_destAlpha = factors[3];
            flags |= 1u << PSHADERPASS_BLEND_FUNCTIONS;
        }
        // Colours are read apart from the factors and have their own bit, so a file can hold
        // either without the other.
        float color[4] = {};
        if (parser.getAttribute(s_blendColorIndex[target], color))
        {
            std::memcpy(blend.m_color, color, sizeof(color));
            flags |= 1u << PSHADERPASS_BLEND_COLORS;
        }
        // Both equations go through locals, so a file with only the colour equation changes
        // neither.
        int32_t equations[2] = {};
        if (readEnum(parser, s_blendEquationColorIndex[target], PShaderPassTables::s_blendEquation, equations[0]) &&
            readEnum(parser, s_blendEquationAlphaIndex[target], PShaderPassTables::s_blendEquation, equations[1]))
        {
            blend.m_equationColor = equations[0];
            blend.m_equationAlpha = equations[1];
            flags |= 1u << PSHADERPASS_BLEND_EQUATIONS;
        }
    }

    {
        // States made of several attributes follow one pattern: everything is read into locals,
        // and the members and the state bit are set only when nothing was missing. enable can be
        // reused because each chain reads it first and uses it only after success.
        int32_t enable = 0;
        int32_t func = 0;
        float ref = 0.0f;
        if (readInt(parser, s_alphaTestEnableIndex, enable) &&
            readEnum(parser, s_alphaTestFuncIndex, PShaderPassTables::s_compare, func) &&
            readFloat(parser, s_alphaTestRefIndex, ref))
        {
            m_alphaTestEnable = enable != 0;
            m_alphaTestFunc = func;
            m_alphaTestRef = ref;
            flags |= 1u << PSHADERPASS_ALPHA_TEST;
        }
        int32_t level = 0;
        if (readInt(parser, s_alphaToDitherEnableIndex, enable) && readInt(parser, s_alphaToDitherLevelIndex, level))
        {
            m_alphaToDitherEnable = enable != 0;
            m_alphaToDitherLevel = level;
            flags |= 1u << PSHADERPASS_ALPHA_TO_DITHER;
        }
        if (readInt(parser, s_depthTestEnableIndex, enable) &&
            readEnum(parser, s_depthTestFuncIndex, PShaderPassTables::s_compare, func))
        {
            m_depthTestEnable = enable != 0;
            m_depthTestFunc = func;
            flags |= 1u << PSHADERPASS_DEPTH_TEST;
        }
        if (readInt(parser, s_depthMaskEnableIndex, enable))
        {
            m_depthMaskEnable = enable != 0;
            flags |= 1u << PSHADERPASS_DEPTH_MASK;
        }
        if (readInt(parser, s_depthClipEnableIndex, enable))
        {
            m_depthClipEnable = enable != 0;
            flags |= 1u << PSHADERPASS_DEPTH_CLIP;
        }
        // A single word needs no local: readEnum writes the member only when the attribute is
        // there.
        if (readEnum(parser, s_cullFaceTypeIndex, PShaderPassTables::s_cullFace, m_cullFace))
            flags |= 1u << PSHADERPASS_CULL_FACE;
        if (readEnum(parser, s_polyFillTypeIndex, PShaderPassTables::s_polygonFill, m_polygonFill))
            flags |= 1u << PSHADERPASS_POLYGON_FILL;
        float factor = 0.0f;
        float units = 0.0f;
        if (readInt(parser, s_polyOffsetEnableIndex, enable) && readFloat(parser, s_polyOffsetFactorIndex, factor) &&
            readFloat(parser, s_polyOffsetUnitsIndex, units))
        {
            m_polyOffsetEnable = enable != 0;
            m_polyOffsetFactor = factor;
            m_polyOffsetUnits = units;
            flags |= 1u << PSHADERPASS_POLYGON_OFFSET;
        }
    }

    // The file holds one mask per colour channel with a bit per target, while the pass holds a
    // bool per channel and target. A red mask of 5 (binary 101) turns red on for targets 0 and 2
    // and off for target 1. All four masks must be present, or none is applied.
    int32_t masks[4] = {};
    if (readInt(parser, s_colorMaskIndex[0], masks[0]) && readInt(parser, s_colorMaskIndex[1], masks[1]) &&
        readInt(parser, s_colorMaskIndex[2], masks[2]) && readInt(parser, s_colorMaskIndex[3], masks[3]))
    {
        for (uint32_t target = 0; target < c_targetCount; ++target)
        {
            m_colorMaskRed[target] = (masks[0] >> target) & 1;
            m_colorMaskGreen[target] = (masks[1] >> target) & 1;
            m_colorMaskBlue[target] = (masks[2] >> target) & 1;
            m_colorMaskAlpha[target] = (masks[3] >> target) & 1;
        }
        flags |= 1u << PSHADERPASS_COLOR_MASKS;
    }

    // The stencil bit needs the mode and each face that mode uses. Mode NONE uses no face, so the
    // mode word alone sets the bit and stencil counts as explicitly off.
    if (readEnum(parser, s_stencilModeIndex, PShaderPassTables::s_stencilMode, m_stencilMode))
    {
        bool complete = true;
        // The back face is read only in two-sided mode, and if it is incomplete the front one is
        // skipped as well.
        if (m_stencilMode == PSHADERPASS_STENCIL_TWO_SIDED)
            complete = readStencilFace(parser, s_stencilBackIndex, m_stencilBack);
        if (complete && m_stencilMode != PSHADERPASS_STENCIL_NONE)
            complete = readStencilFace(parser, s_stencilFrontIndex, m_stencilFront);
        if (complete)
            flags |= 1u << PSHADERPASS_STENCIL;
    }

    if (readFloat(parser, s_pointSizeIndex, m_pointSize))
        flags |= 1u << PSHADERPASS_POINT_SIZE;
    if (readInt(parser, s_pointTexCoordMaskIndex, m_pointTexCoordMask))
        flags |= 1u << PSHADERPASS_POINT_TEXCOORDS;
    if (readInt(parser, s_normalizeEnableIndex, value))
    {
        m_normalizeEnable = value != 0;
        flags |= 1u << PSHADERPASS_NORMALIZE;
    }
    if (readFloat(parser, s_lineWidthIndex, m_lineWidth))
        flags |= 1u << PSHADERPASS_LINE_WIDTH;
    // Replaces the old bits rather than adding to them. The values of states that lost their bit
    // stay in the members.
    m_stateFlags = flags;

    // A file without the attribute is meant to give the pass mask 1. The value is signed in the
    // file, and the cast keeps its bits. The owner is not told to rebuild its masks here;
    // PShaderGroup::load does that after its last pass.
    int64_t configMask = 1;
    parser.getAttribute(s_passConfigMask64Index, &configMask);
    m_passConfigMask = uint64_t(configMask);

    int32_t streamCount = 0;
    int32_t constantBufferCount = 0;
    int32_t resourceCounts[c_stageCount] = {};
    // Unlike the states above, these attributes are required: save writes all of them for every
    // pass, and a single missing one ends the load.
    bool complete =
        readInt(parser, s_renderTargetMaskIndex, m_renderTargetMask) &&
        readInt(parser, s_clearMaskIndex, m_clearMask) &&
        readEnum(parser, s_instancingCapabilitiesIndex, PShaderPassTables::s_instancing, m_instancingCapabilities) &&
        readInt(parser, s_streamCountIndex, streamCount) &&
        readInt(parser, s_constantBufferCountIndex, constantBufferCount);
    for (uint32_t stage = 0; stage < c_stageCount && complete; ++stage)
        complete = readInt(parser, s_resourceCountIndex[stage], resourceCounts[stage]);
    if (!complete)
    {
        PError::setLastError("Shader group pass %s lacks a required attribute",
                             m_name.c_str() != nullptr ? m_name.c_str() : "");
        return PE_RESULT_CORRUPT_DATA_SOURCE;
    }
    // Every counted definition is a child element: counts the rest of the
    // file cannot hold are corrupt and must not size anything.
    uint64_t total = uint64_t(uint32_t(streamCount)) + uint32_t(constantBufferCount);
    // Signs are checked apart from the total, because a negative count seen as uint32_t only looks
    // like a huge one. The 64-bit total cannot overflow, as each count adds less than 2^32.
    // Example: 2 streams, 1 buffer and 3 resources make 6 children, which need at least 48
    // remaining bytes.
    bool negative = streamCount < 0 || constantBufferCount < 0;
    for (uint32_t stage = 0; stage < c_stageCount; ++stage)
    {
        negative = negative || resourceCounts[stage] < 0;
        total += uint32_t(resourceCounts[stage]);
    }
    if (negative || total * c_minChildElementBytes > remainingBytes(parser))
    {
        PError::setLastError("Shader group pass %s: definition counts do not fit the rest of the file",
                             m_name.c_str() != nullptr ? m_name.c_str() : "");
        return PE_RESULT_CORRUPT_DATA_SOURCE;
    }
    // Optional: a missing axis does not fail the load.
    for (uint32_t axis = 0; axis < 3; ++axis)
        readInt(parser, s_computeGroupSizeIndex[axis], m_computeGroupSize[axis]);

    // Old definitions are cleared before resizing so that each slot starts from its defaults;
    // resizing alone would leave earlier ones to be loaded over.
    m_streams.clear();
    m_streams.resize(uint32_t(streamCount));
    m_constantBuffers.clear();
    m_constantBuffers.resize(uint32_t(constantBufferCount));
    for (uint32_t stage = 0; stage < c_stageCount; ++stage)
    {
        m_resources[stage].clear();
        m_resources[stage].resize(uint32_t(resourceCounts[stage]));
    }

    // Steps from the pass element to its first child. The attributes of the pass must all be read
    // before this point, as the parser then leaves the element they belong to.
    if (!parser.nextElement(true))
        return readFailure(parser);
    // Each load moves the parser past its own element, so the three loops must run in the order
    // save writes the children: streams, constant buffers, then resources stage by stage. An error
    // ends the load, because later children would be read from the wrong place.
    for (uint32_t i = 0; i < m_streams.size(); ++i)
    {
        const PResult result = m_streams[i].load(parser);
        if (result != PE_RESULT_NO_ERROR)
            return result;
    }
    for (uint32_t i = 0; i < m_constantBuffers.size(); ++i)
    {
        const PResult result = m_constantBuffers[i].load(parser, groupObject);
        if (result != PE_RESULT_NO_ERROR)
            return result;
    }
    for (uint32_t stage = 0; stage < c_stageCount; ++stage)
    {
        for (uint32_t i = 0; i < m_resources[stage].size(); ++i)
        {
            const PResult result = m_resources[stage][i].load(parser, groupObject);
            if (result != PE_RESULT_NO_ERROR)
                return result;
        }
    }
    // The owner is told only after the rest of the element has been left behind; a failed load
    // sends no notification.
    const PResult result = leaveRestOfElement(parser);
    if (result == PE_RESULT_NO_ERROR)
        changed();
    return result;
}

PResult PShaderGroupPass::save(PParser& parser) const
{
    Writer writer{parser};
    // The result of opening the element seeds the writer, so if that fails none of the writes
    // below happens.
    writer.m_result = parser.beginElement(&s_element);
    if (!m_name.empty())
        writer.text(s_nameIndex, m_name.c_str());
    for (uint32_t stage = 0; stage < c_stageCount; ++stage)
    {
        // Empty stages write no attribute, and load leaves a slot alone when it finds none.
        if (m_programs[stage] == nullptr || writer.m_result != PE_RESULT_NO_ERROR)
            continue;
        // The proxy takes the address of a non-const pointer, which a const pass cannot give, so
        // it works on a local copy of the slot.
        PShaderProgram* program = m_programs[stage];
        PLinkProxy<PShaderProgram> proxy(&program);
        writer.m_result = parser.writeLinkAttribute(s_programIndex[stage], PE_ATTRIBUTE_KIND_LINK, &proxy);
    }
    // Written even when off; load takes 0 as not set.
    writer.integer(s_blendStateIndependentIndex, hasState(PSHADERPASS_INDEPENDENT_BLEND) ? 1 : 0);

    const tvEnumDesc<int32_t>* factors = PShaderPassTables::s_blendFactor;
    // From here to the line width, only states with their bit set are written, each with all its
    // attributes, because load accepts a state only when it is complete. All targets are written
    // even if a setter touched just one, since the bit does not tell them apart.
    if (hasState(PSHADERPASS_BLEND_FUNCTIONS))
    {
        for (uint32_t target = 0; target < c_targetCount; ++target)
        {
            const BlendTarget& blend = m_blend[target];
            writer.integer(s_blendEnableIndex[target], blend.m_enable ? 1 : 0);
            writer.enumeration(s_blendSourceColorIndex[target], factors, blend.m_sourceColor);
            writer.enumeration(s_blendDestColorIndex[target], factors, blend.m_destColor);
            writer.enumeration(s_blendSourceAlphaIndex[target], factors, blend.m_sourceAlpha);
            writer.enumeration(s_blendDestAlphaIndex[target], factors, blend.m_destAlpha);
        }
    }
    if (hasState(PSHADERPASS_BLEND_COLORS))
    {
        // Writer has no float4 helper, so the loop checks the result itself.
        for (uint32_t target = 0; target < c_targetCount && writer.m_result == PE_RESULT_NO_ERROR; ++target)
            writer.m_result =
                parser.writeAttribute(s_blendColorIndex[target], PE_ATTRIBUTE_KIND_FLOAT4, m_blend[target].m_color);
    }
    if (hasState(PSHADERPASS_BLEND_EQUATIONS))
    {
        for (uint32_t target = 0; target < c_targetCount; ++target)
        {
            writer.enumeration(s_blendEquationColorIndex[target], PShaderPassTables::s_blendEquation,
                               m_blend[target].m_equationColor);
            writer.enumeration(s_blendEquationAlphaIndex[target], PShaderPassTables::s_blendEquation,
                               m_blend[target].m_equationAlpha);
        }
    }
    if (hasState(PSHADERPASS_ALPHA_TEST))
    {
        writer.integer(s_alphaTestEnableIndex, m_alphaTestEnable ? 1 : 0);
        writer.enumeration(s_alphaTestFuncIndex, PShaderPassTables::s_compare, m_alphaTestFunc);
        writer.real(s_alphaTestRefIndex, m_alphaTestRef);
    }
    if (hasState(PSHADERPASS_ALPHA_TO_DITHER))
    {
        writer.integer(s_alphaToDitherEnableIndex, m_alphaToDitherEnable ? 1 : 0);
        writer.integer(s_alphaToDitherLevelIndex, m_alphaToDitherLevel);
    }
    if (hasState(PSHADERPASS_DEPTH_TEST))
    {
        writer.integer(s_depthTestEnableIndex, m_depthTestEnable ? 1 : 0);
        writer.enumeration(s_depthTestFuncIndex, PShaderPassTables::s_compare, m_depthTestFunc);
    }
    if (hasState(PSHADERPASS_DEPTH_MASK))
        writer.integer(s_depthMaskEnableIndex, m_depthMaskEnable ? 1 : 0);
    if (hasState(PSHADERPASS_DEPTH_CLIP))
        writer.integer(s_depthClipEnableIndex, m_depthClipEnable ? 1 : 0);
    if (hasState(PSHADERPASS_CULL_FACE))
        writer.enumeration(s_cullFaceTypeIndex, PShaderPassTables::s_cullFace, m_cullFace);
    if (hasState(PSHADERPASS_POLYGON_FILL))
        writer.enumeration(s_polyFillTypeIndex, PShaderPassTables::s_polygonFill, m_polygonFill);
    if (hasState(PSHADERPASS_POLYGON_OFFSET))
    {
        writer.integer(s_polyOffsetEnableIndex, m_polyOffsetEnable ? 1 : 0);
        writer.real(s_polyOffsetFactorIndex, m_polyOffsetFactor);
        writer.real(s_polyOffsetUnitsIndex, m_polyOffsetUnits);
    }
    if (hasState(PSHADERPASS_COLOR_MASKS))
    {
        // Inverse of the unpacking in load: a channel that is on for targets 0 and 2 only is
        // written as 1 + 4 = 5.
        const bool* channels[4] = {m_colorMaskRed, m_colorMaskGreen, m_colorMaskBlue, m_colorMaskAlpha};
        for (uint32_t channel = 0; channel < 4; ++channel)
        {
            int32_t mask = 0;
            for (uint32_t target = 0; target < c_targetCount; ++target)
                mask |= channels[channel][target] ? 1 << target : 0;
            writer.integer(s_colorMaskIndex[channel], mask);
        }
    }
    if (hasState(PSHADERPASS_STENCIL))
    {
        writer.enumeration(s_stencilModeIndex, PShaderPassTables::s_stencilMode, m_stencilMode);
        // The faces written must match those load asks for in the same mode; in mode NONE the mode
        // word stands alone.
        if (m_stencilMode == PSHADERPASS_STENCIL_TWO_SIDED)
            writeStencilFace(writer, s_stencilBackIndex, m_stencilBack);
        if (m_stencilMode == PSHADERPASS_STENCIL_ONE_SIDED || m_stencilMode == PSHADERPASS_STENCIL_TWO_SIDED)
            writeStencilFace(writer, s_stencilFrontIndex, m_stencilFront);
    }
    if (hasState(PSHADERPASS_POINT_SIZE))
        writer.real(s_pointSizeIndex, m_pointSize);
    if (hasState(PSHADERPASS_POINT_TEXCOORDS))
        writer.integer(s_pointTexCoordMaskIndex, m_pointTexCoordMask);
    if (hasState(PSHADERPASS_NORMALIZE))
        writer.integer(s_normalizeEnableIndex, m_normalizeEnable ? 1 : 0);
    if (hasState(PSHADERPASS_LINE_WIDTH))
        writer.real(s_lineWidthIndex, m_lineWidth);

    // The mask is written for every pass, without a state bit. Writer has no 64-bit helper, and
    // the signed local matches the INT64 attribute kind.
    if (writer.m_result == PE_RESULT_NO_ERROR)
    {
        const int64_t configMask = int64_t(m_passConfigMask);
        writer.m_result = parser.writeAttribute(s_passConfigMask64Index, PE_ATTRIBUTE_KIND_INT64, &configMask);
    }
    writer.integer(s_renderTargetMaskIndex, m_renderTargetMask);
    writer.integer(s_clearMaskIndex, m_clearMask);
    writer.enumeration(s_instancingCapabilitiesIndex, PShaderPassTables::s_instancing, m_instancingCapabilities);
    // load sizes its lists from these counts and reads exactly that many children, so they must
    // come from the same vectors the loops below walk.
    writer.integer(s_streamCountIndex, int32_t(m_streams.size()));
    writer.integer(s_constantBufferCountIndex, int32_t(m_constantBuffers.size()));
    for (uint32_t stage = 0; stage < c_stageCount; ++stage)
        writer.integer(s_resourceCountIndex[stage], int32_t(m_resources[stage].size()));
    for (uint32_t axis = 0; axis < 3; ++axis)
        writer.integer(s_computeGroupSizeIndex[axis], m_computeGroupSize[axis]);
    // No child is written once an attribute has failed. The loops below return their own errors
    // directly instead of going through the writer.
    if (writer.m_result != PE_RESULT_NO_ERROR)
        return writer.m_result;

    for (uint32_t i = 0; i < m_streams.size(); ++i)
    {
        const PResult result = m_streams[i].save(parser);
        if (result != PE_RESULT_NO_ERROR)
            return result;
    }
    for (uint32_t i = 0; i < m_constantBuffers.size(); ++i)
    {
        const PResult result = m_constantBuffers[i].save(parser);
        if (result != PE_RESULT_NO_ERROR)
            return result;
    }
    // Only the counts above tell which stage a resource belongs to, so the stage order here must
    // stay the one load uses.
    for (uint32_t stage = 0; stage < c_stageCount; ++stage)
    {
        for (uint32_t i = 0; i < m_resources[stage].size(); ++i)
        {
            const PResult result = m_resources[stage][i].save(parser);
            if (result != PE_RESULT_NO_ERROR)
                return result;
        }
    }
    return parser.endElement(&s_element);
}

// ---- Programs, copies, definitions -------------------------------------------

PResult PShaderGroupPass::setProgram(uint32_t stage, PShaderProgram* program, PObject* groupObject,
                                     PLinkHandler* handler)
{
    if (stage >= c_stageCount)
        return PE_RESULT_ARGUMENT_OUT_OF_RANGE;
    // The slot is filled through the link layer rather than by assignment, with the group as
    // linking object; releasePrograms later undoes it and needs the same group. The owner is
    // notified whether or not the link succeeded.
    PLinkProxy<PShaderProgram> proxy(&m_programs[stage]);
    const PResult result = orResolver(handler)->link(groupObject, program, proxy);
    changed();
    return result;
}

// Must be given the group the links were made for. Each slot is cleared after the release and not
// before, because the proxy refers to that same slot. The owner is not notified.
void PShaderGroupPass::releasePrograms(PObject* groupObject)
{
    for (uint32_t stage = 0; stage < c_stageCount; ++stage)
    {
        PLinkProxy<PShaderProgram> proxy(&m_programs[stage]);
        PLinkResolver::releaseLink(groupObject, proxy);
        m_programs[stage] = nullptr;
    }
}

// Covers both places where a pass definition can hold a default value: the resources of each stage
// and the parameters of each constant buffer. The definitions themselves stay in their lists. The
// group calls this next to releasePrograms, since neither covers the other's links.
void PShaderGroupPass::dropResourceLinks()
{
    for (uint32_t stage = 0; stage < c_stageCount; ++stage)
    {
        for (uint32_t i = 0; i < m_resources[stage].size(); ++i)
            m_resources[stage][i].dropResourceLinks();
    }
    for (uint32_t i = 0; i < m_constantBuffers.size(); ++i)
    {
        for (uint32_t p = 0; p < m_constantBuffers[i].m_parameters.size(); ++p)
            m_constantBuffers[i].m_parameters[p].dropResourceLinks();
    }
}

PResult PShaderGroupPass::copyFrom(const PShaderGroupPass& source, PObject* destinationObject, PLinkHandler* handler)
{
    // A self-copy must stop here: the loop below releases the programs of this pass before it
    // reads the source's.
    if (&source == this)
        return PE_RESULT_NO_ERROR;
    PResult result = PE_RESULT_NO_ERROR;
    // Old links are released for each stage even after an error, so no slot keeps a program from
    // before the copy. After the first failed link the later slots stay null.
    for (uint32_t stage = 0; stage < c_stageCount; ++stage)
    {
        PLinkProxy<PShaderProgram> proxy(&m_programs[stage]);
        PLinkResolver::releaseLink(destinationObject, proxy);
        m_programs[stage] = nullptr;
        if (source.m_programs[stage] != nullptr && result == PE_RESULT_NO_ERROR)
            result = orResolver(handler)->link(destinationObject, source.m_programs[stage], proxy);
    }
    // Streams assign directly; buffer and resource definitions forbid assignment by copy and go
    // through their copy method, which takes the new owner for the cloned default values. Errors
    // do not stop these loops: the rest is still copied, and the first error is returned.
    m_streams = source.m_streams;
    m_constantBuffers.clear();
    m_constantBuffers.resize(source.m_constantBuffers.size());
    for (uint32_t i = 0; i < source.m_constantBuffers.size(); ++i)
    {
        const PResult copied = m_constantBuffers[i].copy(source.m_constantBuffers[i], destinationObject, handler);
        if (result == PE_RESULT_NO_ERROR)
            result = copied;
    }
    for (uint32_t stage = 0; stage < c_stageCount; ++stage)
    {
        m_resources[stage].clear();
        m_resources[stage].resize(source.m_resources[stage].size());
        for (uint32_t i = 0; i < source.m_resources[stage].size(); ++i)
        {
            const PResult copied = m_resources[stage][i].copy(source.m_resources[stage][i], destinationObject, handler);
            if (result == PE_RESULT_NO_ERROR)
                result = copied;
        }
    }
    m_instancingCapabilities = source.m_instancingCapabilities;
    // The platform buffers belong to a single pass, so the old ones are deleted and none are taken
    // from the source.
    setPlatformConstantBuffers(nullptr);
    // Called on the source with this pass as destination. It also sets the config mask and
    // notifies the owner of a change, but does not make it rebuild its masks;
    // PShaderGroup::cloneData does that itself.
    source.copyStates(*this);
    m_passValue = source.m_passValue;
    m_name = source.m_name;
    return result;
}

PResult PShaderGroupPass::copyPassState(PShaderGroupPass& destination, PObject* destinationGroup) const
{
    // Runs the other way round from copyFrom: this pass is the source. Programs and states are
    // copied, while the destination keeps its own definitions, instancing capability, name and
    // pass value. Copying onto itself stops here, before its programs would be released.
    if (&destination == this)
        return PE_RESULT_NO_ERROR;
    PResult result = PE_RESULT_NO_ERROR;
    for (uint32_t stage = 0; stage < c_stageCount; ++stage)
    {
        PLinkProxy<PShaderProgram> proxy(&destination.m_programs[stage]);
        PLinkResolver::releaseLink(destinationGroup, proxy);
        destination.m_programs[stage] = nullptr;
        if (m_programs[stage] != nullptr)
        {
            // Unlike in copyFrom, a failed link does not keep later stages from being tried; the
            // first error is still the one returned.
            const PResult linked = orResolver(nullptr)->link(destinationGroup, m_programs[stage], proxy);
            if (result == PE_RESULT_NO_ERROR)
                result = linked;
        }
    }
    copyStates(destination);
    return result;
}

// Copies the flag word together with the values, including those whose bit is not set, so that
// flags and values stay in step. Owner, programs, definitions and instancing capability are left
// out. A new state field must be added here as well, or a copied pass would have its bit set over
// an old value. The destination's owner is notified once, at the end.
void PShaderGroupPass::copyStates(PShaderGroupPass& destination) const
{
    if (&destination == this)
        return;
    destination.m_kind = m_kind;
    destination.m_passConfigMask = m_passConfigMask;
    destination.m_stateFlags = m_stateFlags;
    for (uint32_t target = 0; target < c_targetCount; ++target)
    {
        destination.m_blend[target] = m_blend[target];
        destination.m_colorMaskRed[target] = m_colorMaskRed[target];
        destination.m_colorMaskGreen[target] = m_colorMaskGreen[target];
        destination.m_colorMaskBlue[target] = m_colorMaskBlue[target];
        destination.m_colorMaskAlpha[target] = m_colorMaskAlpha[target];
    }
    destination.m_alphaTestEnable = m_alphaTestEnable;
    destination.m_alphaTestFunc = m_alphaTestFunc;
    destination.m_alphaTestRef = m_alphaTestRef;
    destination.m_alphaToDitherEnable = m_alphaToDitherEnable;
    destination.m_alphaToDitherLevel = m_alphaToDitherLevel;
    destination.m_depthTestEnable = m_depthTestEnable;
    destination.m_depthTestFunc = m_depthTestFunc;
    destination.m_depthMaskEnable = m_depthMaskEnable;
    destination.m_depthClipEnable = m_depthClipEnable;
    destination.m_cullFace = m_cullFace;
    destination.m_polygonFill = m_polygonFill;
    destination.m_polyOffsetEnable = m_polyOffsetEnable;
    destination.m_polyOffsetFactor = m_polyOffsetFactor;
    destination.m_polyOffsetUnits = m_polyOffsetUnits;
    destination.m_stencilMode = m_stencilMode;
    destination.m_stencilFront = m_stencilFront;
    destination.m_stencilBack = m_stencilBack;
    for (uint32_t i = 0; i < 3; ++i)
    {
        destination.m_setterOnly[i] = m_setterOnly[i];
        destination.m_computeGroupSize[i] = m_computeGroupSize[i];
    }
    destination.m_pointSize = m_pointSize;
    destination.m_pointTexCoordMask = m_pointTexCoordMask;
    destination.m_renderTargetMask = m_renderTargetMask;
    destination.m_clearMask = m_clearMask;
    destination.m_normalizeEnable = m_normalizeEnable;
    destination.m_lineWidth = m_lineWidth;
    destination.changed();
}

// Derives the capability from the constant buffers. A structured buffer or one with bind id 4 asks
// for instancing, a plain one with bind id 2 for a single pass. Plain buffers with ids {2} give
// REQUIRE_SINGLE_PASS, {4} gives REQUIRE_INSTANCING, {0} gives SUPPORT_ANY, and {2, 4} conflict,
// which stores UNDECIDED and returns false.
bool PShaderGroupPass::updateInstancingCapabilities()
{
    bool instancing = false;
    bool singlePass = false;
    for (uint32_t i = 0; i < m_constantBuffers.size(); ++i)
    {
        const PShaderConstantBufferDefinition& definition = m_constantBuffers[i];
        // Tested first, so a structured buffer counts for instancing even when its bind id is 2.
        if (definition.m_isStructured || definition.m_bindId == 4)
            instancing = true;
        else if (definition.m_bindId == 2)
            singlePass = true;
    }
    if (instancing && singlePass)
    {
        m_instancingCapabilities = PSHADERPASS_INSTANCING_UNDECIDED;
        return false;
    }
    m_instancingCapabilities = instancing   ? PSHADERPASS_REQUIRE_INSTANCING
                               : singlePass ? PSHADERPASS_REQUIRE_SINGLE_PASS
                                            : PSHADERPASS_SUPPORT_ANY;
    return true;
}

PResult PShaderGroupPass::addConstantBufferDefinition(const PShaderConstantBufferDefinition& definition, PObject* owner)
{
    // The definition type can only be moved into the list, so the copy is made in a local first.
    // The capability depends on the whole list and is worked out again after each addition; a
    // conflict shows in m_instancingCapabilities, not in the returned result.
    PShaderConstantBufferDefinition added;
    const PResult result = added.copy(definition, owner, nullptr);
    m_constantBuffers.push_back(std::move(added));
    updateInstancingCapabilities();
    changed();
    return result;
}

bool PShaderGroupPass::addConstantBufferDefinitionForStage(const PShaderConstantBufferDefinition& definition,
                                                           uint32_t stage, PObject* owner)
{
    if (stage >= c_stageCount)
        return false;
    // Bind id and structured flag together identify a buffer. If one is already there it is
    // shared: name and size must match, and only the stage is marked as using it. A different name
    // or size returns false and changes nothing. Example: a second stage using the same 64-byte
    // buffer adds no entry.
    for (uint32_t i = 0; i < m_constantBuffers.size(); ++i)
    {
        PShaderConstantBufferDefinition& present = m_constantBuffers[i];
        if (present.m_bindId != definition.m_bindId || present.m_isStructured != definition.m_isStructured)
            continue;
        if (!(present.m_name == definition.m_name) || present.m_cbSize != definition.m_cbSize)
            return false;
        present.m_usedBy[stage] = true;
        changed();
        return true;
    }
    return addConstantBufferDefinition(definition, owner) == PE_RESULT_NO_ERROR;
}

const PShaderConstantBufferDefinition* PShaderGroupPass::findConstantBufferDefinition(uint32_t kind,
                                                                                      bool instancing) const
{
    // Exact lookup: both fields must match, so a structured buffer is never found with instancing
    // false. The pointer leads into the list and should not be kept across changes to it.
    for (uint32_t i = 0; i < m_constantBuffers.size(); ++i)
    {
        if (m_constantBuffers[i].m_bindId == kind && m_constantBuffers[i].m_isStructured == instancing)
            return &m_constantBuffers[i];
    }
    return nullptr;
}

const PShaderConstantBufferDefinition* PShaderGroupPass::findConstantBufferDefinitionByKind(uint32_t kind) const
{
    for (uint32_t i = 0; i < m_constantBuffers.size(); ++i)
    {
        // A structured buffer counts as kind 4 whatever its bind id, the same rule
        // updateInstancingCapabilities uses. One with bind id 2 is found for kind 4 and not for 2;
        // a plain buffer with bind id 4 is found for 4 too.
        const uint32_t effective = m_constantBuffers[i].m_isStructured ? 4u : m_constantBuffers[i].m_bindId;
        if (effective == kind)
            return &m_constantBuffers[i];
    }
    return nullptr;
}

PResult PShaderGroupPass::addResourceDefinition(uint32_t stage, const PShaderResourceDefinition& definition,
                                                PObject* owner)
{
    if (stage >= c_stageCount)
        return PE_RESULT_ARGUMENT_OUT_OF_RANGE;
    // Built in a local and moved in, because the definition may own its value and cannot be copied
    // by assignment. There is no test for an entry already present, so adding the same definition
    // twice gives two entries.
    PShaderResourceDefinition added;
    const PResult result = added.copy(definition, owner, nullptr);
    m_resources[stage].push_back(std::move(added));
    changed();
    return result;
}

// ---- Setters ----------------------------------------------------------------

void PShaderGroupPass::setBlendFunc(bool enable, int32_t source, int32_t dest, uint32_t targetMask)
{
    setBlendFuncSeparate(enable, source, dest, source, dest, targetMask);
}

void PShaderGroupPass::setBlendFuncSeparate(bool enable, int32_t sourceColor, int32_t destColor, int32_t sourceAlpha,
                                            int32_t destAlpha, uint32_t targetMask)
{
    forTargets(targetMask, PSHADERPASS_BLEND_FUNCTIONS,
               [&](uint32_t target)
               {
                   BlendTarget& blend = m_blend[target];
                   blend.m_enable = enable;
                   blend.m_sourceColor = sourceColor;
                   blend.m_destColor = destColor;
                   blend.m_sourceAlpha = sourceAlpha;
                   blend.m_destAlpha = destAlpha;
               });
}

// Equations have their own state bit, so setting them does not mark the blend factors as set.
void PShaderGroupPass::setBlendEquation(int32_t color, int32_t alpha, uint32_t targetMask)
{
    forTargets(targetMask, PSHADERPASS_BLEND_EQUATIONS,
               [&](uint32_t target)
               {
                   m_blend[target].m_equationColor = color;
                   m_blend[target].m_equationAlpha = alpha;
               });
}

void PShaderGroupPass::setBlendColor(float red, float green, float blue, float alpha, uint32_t targetMask)
{
    const float color[4] = {red, green, blue, alpha};
    forTargets(targetMask, PSHADERPASS_BLEND_COLORS,
               [&](uint32_t target) { std::memcpy(m_blend[target].m_color, color, sizeof(color)); });
}

// Uses the same per-target path as blending, so a mask that leaves targets out also turns on the
// independent blend flag.
void PShaderGroupPass::setColorMask(bool red, bool green, bool blue, bool alpha, uint32_t targetMask)
{
    forTargets(targetMask, PSHADERPASS_COLOR_MASKS,
               [&](uint32_t target)
               {
                   m_colorMaskRed[target] = red;
                   m_colorMaskGreen[target] = green;
                   m_colorMaskBlue[target] = blue;
                   m_colorMaskAlpha[target] = alpha;
               });
}

void PShaderGroupPass::setAlphaTest(bool enable, int32_t func, float ref)
{
    // The state bit says that the setting was made, not that the test is on: a call with enable
    // false still sets the bit, and save then writes the disabled test. The other setters with an
    // enable argument and a state bit work the same way.
    m_alphaTestEnable = enable;
    m_alphaTestFunc = func;
    m_alphaTestRef = ref;
    setStateBit(PSHADERPASS_ALPHA_TEST);
}

void PShaderGroupPass::setAlphaToDither(bool enable, int32_t level)
{
    m_alphaToDitherEnable = enable;
    m_alphaToDitherLevel = level;
    setStateBit(PSHADERPASS_ALPHA_TO_DITHER);
}

void PShaderGroupPass::setDepthTest(bool enable, int32_t func)
{
    m_depthTestEnable = enable;
    m_depthTestFunc = func;
    setStateBit(PSHADERPASS_DEPTH_TEST);
}

void PShaderGroupPass::setDepthMask(bool enable)
{
    m_depthMaskEnable = enable;
    setStateBit(PSHADERPASS_DEPTH_MASK);
}

void PShaderGroupPass::setDepthClip(bool enable)
{
    m_depthClipEnable = enable;
    setStateBit(PSHADERPASS_DEPTH_CLIP);
}

// The number is stored as given, without a check against s_cullFace, where save later looks up its
// word.
void PShaderGroupPass::setCullFace(int32_t cull)
{
    m_cullFace = cull;
    setStateBit(PSHADERPASS_CULL_FACE);
}

void PShaderGroupPass::setPolygonFill(int32_t fill)
{
    m_polygonFill = fill;
    setStateBit(PSHADERPASS_POLYGON_FILL);
}

void PShaderGroupPass::setPolygonOffset(bool enable, float factor, float units)
{
    m_polyOffsetEnable = enable;
    m_polyOffsetFactor = factor;
    m_polyOffsetUnits = units;
    setStateBit(PSHADERPASS_POLYGON_OFFSET);
}

void PShaderGroupPass::setPointSize(float size)
{
    m_pointSize = size;
    setStateBit(PSHADERPASS_POINT_SIZE);
}

void PShaderGroupPass::setPointTexCoordMask(int32_t mask)
{
    m_pointTexCoordMask = mask;
    setStateBit(PSHADERPASS_POINT_TEXCOORDS);
}

void PShaderGroupPass::setNormalize(bool enable)
{
    m_normalizeEnable = enable;
    setStateBit(PSHADERPASS_NORMALIZE);
}

void PShaderGroupPass::setLineWidth(float width)
{
    m_lineWidth = width;
    setStateBit(PSHADERPASS_LINE_WIDTH);
}

// These three values have a state bit but no attribute: copyStates passes them on to other passes,
// save does not write them, and a load clears their bit.
void PShaderGroupPass::setSetterOnly(int32_t a, int32_t b, int32_t c)
{
    m_setterOnly[0] = a;
    m_setterOnly[1] = b;
    m_setterOnly[2] = c;
    setStateBit(PSHADERPASS_SETTER_ONLY);
}

// Has no state bit; save writes the three sizes for every pass.
void PShaderGroupPass::setComputeGroupSize(int32_t x, int32_t y, int32_t z)
{
    m_computeGroupSize[0] = x;
    m_computeGroupSize[1] = y;
    m_computeGroupSize[2] = z;
    changed();
}

// Likewise without a state bit: the mask is a required attribute and part of every saved pass.
void PShaderGroupPass::setClearMask(int32_t mask)
{
    m_clearMask = mask;
    changed();
}

void PShaderGroupPass::setStencil(bool on, const StencilFace& face)
{
    // Both faces get the same settings, so the back face holds no leftovers from an earlier
    // two-sided setup. With on false the faces are still stored, but save writes only the mode.
    m_stencilMode = on ? PSHADERPASS_STENCIL_ONE_SIDED : PSHADERPASS_STENCIL_NONE;
    m_stencilFront = face;
    m_stencilBack = face;
    setStateBit(PSHADERPASS_STENCIL);
}

void PShaderGroupPass::setTwoSidedStencil(bool on, const StencilFace& front, const StencilFace& back)
{
    // Switching off gives mode NONE, not one-sided; the state bit is set either way, so the off
    // state is saved too.
    m_stencilMode = on ? PSHADERPASS_STENCIL_TWO_SIDED : PSHADERPASS_STENCIL_NONE;
    m_stencilFront = front;
    m_stencilBack = back;
    setStateBit(PSHADERPASS_STENCIL);
}

void PShaderGroupPass::setPassConfigMask(uint64_t mask)
{
    // The owner may keep data derived from the masks, as the shader group does with its list and
    // union, so it gets a second call besides the usual notification. The mask must be stored
    // first, since the group reads it back from the pass while rebuilding.
    m_passConfigMask = mask;
    changed();
    if (m_owner != nullptr)
        m_owner->passConfigurationChanged();
}

void PShaderGroupPass::clearState(uint32_t bit)
{
    // SETTER_ONLY is taken as the highest state bit; anything above it is ignored without a
    // notification.
    if (bit > PSHADERPASS_SETTER_ONLY)
        return;
    // Only the bit goes; the values stay in the members. save then no longer writes the state, or
    // writes 0 in the case of independent blending.
    m_stateFlags &= ~(1u << bit);
    changed();
}

} // namespace PSSG
