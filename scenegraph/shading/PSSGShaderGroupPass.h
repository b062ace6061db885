// PSSGShaderGroupPass.h
// One pass of a shader group: the programs of the six pipeline stages, the
// fixed-function render state the pass sets, the constant buffers, vertex
// streams and resources its programs expect, and how it may be instanced.
// A pass lives inside its group and is stored as the group's child element
// "SHADERGROUPPASS". Each render-state group has a bit in the state flags
// telling whether the pass sets it; only set groups are saved, and the
// device builds its state objects from the pass.
#pragma once

#include "common/commoncore/tvEnumDesc.h"
#include "common/commoncore/tvExport.h"
#include "common/commoncore/tvString.h"
#include "common/commoncore/tvVector.h"
#include "scenegraph/os/PSSGResult.h"
#include "scenegraph/shading/PSSGShaderDefinitions.h"

#include <cstdint>

namespace PSSG
{
class PElement;
class PLinkHandler;
class PObject;
class PParser;
class PShaderGroupPass;
class PShaderProgram;

// What a pass needs of the shader group holding it.
class TV_EXPORT PShaderGroupPassOwner
{
public:
    // Any change of one of the group's passes.
    virtual void passChanged() = 0;
    // A pass's configuration mask changed: the group updates its selection.
    virtual void passConfigurationChanged() = 0;
    // The position of pass among the group's passes; -1 when not there.
    virtual int32_t findPass(const PShaderGroupPass* pass) const = 0;

protected:
    ~PShaderGroupPassOwner() = default;
};

// The constant buffers the back end builds for one pass; owned by the pass.
class TV_EXPORT PPassConstantBuffers
{
public:
    virtual ~PPassConstantBuffers() = default;
};

// The state groups a pass may set: bit numbers of its state flags.
enum PShaderPassStateBit : uint32_t
{
    PSHADERPASS_BLEND_FUNCTIONS = 0,
    PSHADERPASS_ALPHA_TEST = 1,
    PSHADERPASS_DEPTH_TEST = 2,
    PSHADERPASS_DEPTH_MASK = 3,
    PSHADERPASS_CULL_FACE = 4,
    PSHADERPASS_POLYGON_FILL = 5,
    PSHADERPASS_POLYGON_OFFSET = 6,
    PSHADERPASS_COLOR_MASKS = 7,
    PSHADERPASS_STENCIL = 8,
    PSHADERPASS_POINT_SIZE = 9,
    PSHADERPASS_POINT_TEXCOORDS = 10,
    PSHADERPASS_NORMALIZE = 11,
    PSHADERPASS_LINE_WIDTH = 12,
    PSHADERPASS_BLEND_COLORS = 13,
    PSHADERPASS_ALPHA_TO_DITHER = 14,
    PSHADERPASS_BLEND_EQUATIONS = 15,
    PSHADERPASS_SETTER_ONLY = 16,
    PSHADERPASS_DEPTH_CLIP = 17,
    PSHADERPASS_INDEPENDENT_BLEND = 18,
};

// The stored enumerations (texts in files, values in memory).
enum PShaderPassCompare : int32_t
{
    PSHADERPASS_NEVER = 0,
    PSHADERPASS_LESS,
    PSHADERPASS_LEQUAL,
    PSHADERPASS_EQUAL,
    PSHADERPASS_GREATER,
    PSHADERPASS_NOTEQUAL,
    PSHADERPASS_GEQUAL,
    PSHADERPASS_ALWAYS
};
enum PShaderPassFill : int32_t
{
    PSHADERPASS_FILL_POINT = 0,
    PSHADERPASS_FILL_LINE,
    PSHADERPASS_FILL_SOLID,
    PSHADERPASS_FILL_LINEAA
};
enum PShaderPassStencilMode : int32_t
{
    PSHADERPASS_STENCIL_NONE = 0,
    PSHADERPASS_STENCIL_ONE_SIDED,
    PSHADERPASS_STENCIL_TWO_SIDED
};
enum PShaderPassInstancing : int32_t
{
    PSHADERPASS_REQUIRE_SINGLE_PASS = 0,
    PSHADERPASS_REQUIRE_INSTANCING = 1,
    PSHADERPASS_SUPPORT_ANY = 2,
    PSHADERPASS_INSTANCING_UNDECIDED = 3,
};

struct PShaderPassTables
{
    static const CommonCore::tvEnumDesc<int32_t> s_compare[];
    static const CommonCore::tvEnumDesc<int32_t> s_blendFactor[];
    static const CommonCore::tvEnumDesc<int32_t> s_blendEquation[];
    static const CommonCore::tvEnumDesc<int32_t> s_cullFace[];
    static const CommonCore::tvEnumDesc<int32_t> s_polygonFill[];
    static const CommonCore::tvEnumDesc<int32_t> s_stencilOp[];
    static const CommonCore::tvEnumDesc<int32_t> s_stencilMode[];
    static const CommonCore::tvEnumDesc<int32_t> s_instancing[];
};

class TV_EXPORT PShaderGroupPass
{
public:
    // Pipeline stages in the order programs and resources are numbered.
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
    static constexpr uint32_t c_targetCount = 8;
    static constexpr uint32_t c_allTargets = 0xFF;

    struct BlendTarget
    {
        bool m_enable = false;
        int32_t m_sourceColor = 6; // SRC_ALPHA
        int32_t m_destColor = 7;   // ONE_MINUS_SRC_ALPHA
        int32_t m_sourceAlpha = 6;
        int32_t m_destAlpha = 7;
        float m_color[4] = {0.0f, 0.0f, 0.0f, 0.0f};
        int32_t m_equationColor = 0; // ADD
        int32_t m_equationAlpha = 0;
    };
    struct StencilFace
    {
        int32_t m_func = PSHADERPASS_ALWAYS;
        int32_t m_refTest = -1;
        int32_t m_refOp = -1;
        int32_t m_mask = -1;
        int32_t m_failOp = 0; // KEEP
        int32_t m_depthFailOp = 0;
        int32_t m_passOp = 0;
        int32_t m_stencilMask = -1;
        bool operator==(const StencilFace&) const = default;
    };

    explicit PShaderGroupPass(PShaderGroupPassOwner* owner = nullptr) : m_owner(owner) {}
    // The owner releases the program links first (releasePrograms).
    ~PShaderGroupPass();
    PShaderGroupPass(const PShaderGroupPass&) = delete;
    PShaderGroupPass& operator=(const PShaderGroupPass&) = delete;

    // Reads the "SHADERGROUPPASS" element the parser stands on and its
    // definition children; program links are requested from groupObject.
    // 6 for another element, a missing required attribute or a count the
    // rest of the file cannot hold; the definitions' and links' errors.
    PResult load(PParser& parser, PObject* groupObject);
    PResult save(PParser& parser) const;
    // The clone step of the group: programs linked to their clones through
    // handler from destinationObject, definitions copied, states copied.
    PResult copyFrom(const PShaderGroupPass& source, PObject* destinationObject, PLinkHandler* handler);
    // Every render-state field, the state flags, the configuration mask,
    // the compute group sizes and the kind into destination.
    void copyStates(PShaderGroupPass& destination) const;
    // The programs (linked from destinationGroup, the group holding
    // destination), the render states and the kind into destination; its
    // definitions and its pass value stay. The first link error, else 0.
    PResult copyPassState(PShaderGroupPass& destination, PObject* destinationGroup) const;

    // Links stage's program from groupObject through handler (null: the link
    // resolver); 3 for a stage above 5.
    PResult setProgram(uint32_t stage, PShaderProgram* program, PObject* groupObject, PLinkHandler* handler);
    PShaderProgram* getProgram(uint32_t stage) const { return stage < c_stageCount ? m_programs[stage] : nullptr; }
    void releasePrograms(PObject* groupObject);

    // ---- Definitions ------------------------------------------------------
    // The kind of a constant-buffer definition is its slot; the instancing
    // flag is its structured flag (instancing data are a structured buffer).
    PResult addConstantBufferDefinition(const PShaderConstantBufferDefinition& definition, PObject* owner = nullptr);
    bool addConstantBufferDefinitionForStage(const PShaderConstantBufferDefinition& definition, uint32_t stage,
                                             PObject* owner = nullptr);
    const PShaderConstantBufferDefinition* findConstantBufferDefinition(uint32_t kind, bool instancing) const;
    const PShaderConstantBufferDefinition* findConstantBufferDefinitionByKind(uint32_t kind) const;
    PResult addResourceDefinition(uint32_t stage, const PShaderResourceDefinition& definition,
                                  PObject* owner = nullptr);
    // Recomputes the instancing capabilities; false when the buffers ask
    // for both instancing and single passes (the capabilities are then 3).
    bool updateInstancingCapabilities();
    // Drops the links of the resource definitions' values.
    void dropResourceLinks();

    int32_t getIndex() const { return m_owner != nullptr ? m_owner->findPass(this) : -1; }
    void setOwner(PShaderGroupPassOwner* owner) { m_owner = owner; }
    bool hasState(uint32_t bit) const { return (m_stateFlags >> bit) & 1u; }
    uint32_t getStateFlags() const { return m_stateFlags; }
    void setPlatformConstantBuffers(PPassConstantBuffers* buffers);
    PPassConstantBuffers* getPlatformConstantBuffers() const { return m_platformConstantBuffers; }

    // ---- Setters: store, set the group's bit, tell the owner -------------
    void setBlendFunc(bool enable, int32_t source, int32_t dest, uint32_t targetMask = c_allTargets);
    void setBlendFuncSeparate(bool enable, int32_t sourceColor, int32_t destColor, int32_t sourceAlpha,
                              int32_t destAlpha, uint32_t targetMask = c_allTargets);
    void setBlendEquation(int32_t color, int32_t alpha, uint32_t targetMask = c_allTargets);
    void setBlendColor(float red, float green, float blue, float alpha, uint32_t targetMask = c_allTargets);
    void setColorMask(bool red, bool green, bool blue, bool alpha, uint32_t targetMask = c_allTargets);
    void setAlphaTest(bool enable, int32_t func, float ref);
    void setAlphaToDither(bool enable, int32_t level);
    void setDepthTest(bool enable, int32_t func);
    void setDepthMask(bool enable);
    void setDepthClip(bool enable);
    void setCullFace(int32_t cull);
    void setPolygonFill(int32_t fill);
    void setPolygonOffset(bool enable, float factor, float units);
    void setPointSize(float size);
    void setPointTexCoordMask(int32_t mask);
    void setNormalize(bool enable);
    void setLineWidth(float width);
    void setSetterOnly(int32_t a, int32_t b, int32_t c);
    // No state bit.
    void setComputeGroupSize(int32_t x, int32_t y, int32_t z);
    void setClearMask(int32_t mask);
    void setStencil(bool on, const StencilFace& face);
    void setTwoSidedStencil(bool on, const StencilFace& front, const StencilFace& back);
    void setPassConfigMask(uint64_t mask);
    // Clears a group's bit (not depth clip or independent blending).
    void clearState(uint32_t bit);

    // ---- The pass's data -------------------------------------------------
    // What the pass is drawn for; the shader debug views rewrite every pass
    // of the debug kind.
    static constexpr uint32_t c_kindDefault = 0;
    static constexpr uint32_t c_kindDebug = 2;
    uint32_t m_kind = c_kindDefault;
    // A value kept beside the render states that a state copy leaves alone;
    // the wireframe debug view clears it.
    uint32_t m_passValue = 0;
    uint64_t m_passConfigMask = 1;
    uint32_t m_stateFlags = 0;
    BlendTarget m_blend[c_targetCount];
    bool m_alphaTestEnable = false;
    int32_t m_alphaTestFunc = PSHADERPASS_ALWAYS;
    float m_alphaTestRef = 0.0f;
    bool m_alphaToDitherEnable = false;
    int32_t m_alphaToDitherLevel = 1;
    bool m_depthTestEnable = false;
    int32_t m_depthTestFunc = PSHADERPASS_GREATER;
    bool m_depthMaskEnable = true;
    bool m_depthClipEnable = true;
    int32_t m_cullFace = 0;
    int32_t m_polygonFill = PSHADERPASS_FILL_SOLID;
    bool m_polyOffsetEnable = false;
    float m_polyOffsetFactor = 0.0f;
    float m_polyOffsetUnits = 0.0f;
    bool m_colorMaskRed[c_targetCount] = {true, true, true, true, true, true, true, true};
    bool m_colorMaskGreen[c_targetCount] = {true, true, true, true, true, true, true, true};
    bool m_colorMaskBlue[c_targetCount] = {true, true, true, true, true, true, true, true};
    bool m_colorMaskAlpha[c_targetCount] = {true, true, true, true, true, true, true, true};
    int32_t m_stencilMode = PSHADERPASS_STENCIL_NONE;
    StencilFace m_stencilFront;
    StencilFace m_stencilBack;
    int32_t m_setterOnly[3] = {0, 0, 0};
    float m_pointSize = 1.0f;
    int32_t m_pointTexCoordMask = 0;
    int32_t m_renderTargetMask = 0;
    int32_t m_clearMask = 0;
    bool m_normalizeEnable = false;
    float m_lineWidth = 1.0f;
    int32_t m_computeGroupSize[3] = {0, 0, 0};
    int32_t m_instancingCapabilities = PSHADERPASS_INSTANCING_UNDECIDED;
    CommonCore::tvVector<PShaderStreamDefinition> m_streams;
    CommonCore::tvVector<PShaderConstantBufferDefinition> m_constantBuffers;
    CommonCore::tvVector<PShaderResourceDefinition> m_resources[c_stageCount];
    CommonCore::tvString m_name = "unknown";

    // "SHADERGROUPPASS", 126 attributes.
    static PElement s_element;
    static constexpr int32_t c_attributeCount = 126;
    // Attribute indices; per-stage tables are in stage order.
    static int32_t s_programIndex[c_stageCount];
    static int32_t s_resourceCountIndex[c_stageCount];
    static int32_t s_blendEnableIndex[c_targetCount];
    static int32_t s_blendSourceColorIndex[c_targetCount];
    static int32_t s_blendDestColorIndex[c_targetCount];
    static int32_t s_blendSourceAlphaIndex[c_targetCount];
    static int32_t s_blendDestAlphaIndex[c_targetCount];
    static int32_t s_blendEquationColorIndex[c_targetCount];
    static int32_t s_blendEquationAlphaIndex[c_targetCount];
    static int32_t s_blendColorIndex[c_targetCount];
    static int32_t s_stencilFrontIndex[8];
    static int32_t s_stencilBackIndex[8];
    static int32_t s_alphaTestEnableIndex, s_alphaTestFuncIndex, s_alphaTestRefIndex;
    static int32_t s_alphaToDitherEnableIndex, s_alphaToDitherLevelIndex;
    static int32_t s_depthTestEnableIndex, s_depthTestFuncIndex, s_depthMaskEnableIndex, s_depthClipEnableIndex;
    static int32_t s_cullFaceTypeIndex, s_polyFillTypeIndex;
    static int32_t s_polyOffsetEnableIndex, s_polyOffsetFactorIndex, s_polyOffsetUnitsIndex;
    static int32_t s_colorMaskIndex[4];
    static int32_t s_stencilModeIndex, s_pointSizeIndex, s_pointTexCoordMaskIndex, s_renderTargetMaskIndex;
    static int32_t s_clearMaskIndex, s_normalizeEnableIndex, s_lineWidthIndex, s_blendStateIndependentIndex;
    static int32_t s_passConfigMask64Index, s_instancingCapabilitiesIndex, s_streamCountIndex;
    static int32_t s_constantBufferCountIndex, s_computeGroupSizeIndex[3], s_nameIndex;

private:
    void changed();
    void setStateBit(uint32_t bit);
    void setTargetMask(uint32_t targetMask);
    // Applies a per-target setting to the targets of targetMask, then sets
    // the group's bit.
    template <typename Apply>
    void forTargets(uint32_t targetMask, uint32_t bit, Apply apply);

    PShaderGroupPassOwner* m_owner = nullptr;
    PShaderProgram* m_programs[c_stageCount] = {};
    PPassConstantBuffers* m_platformConstantBuffers = nullptr;
};

} // namespace PSSG
