// PSSGEngineConstants.h
// What the renderer hands the scene graph's constant buffers: the view of a
// draw (PViewRecord), the process-wide engine-constants record that the
// engine constant buffer copies (PEngineConstants), the shadow split tables
// with the split-level rule, and the renderer's per-node state that the
// scene graph's own nodes do not carry (PNodeRenderState).
//
// The renderer owns the meaning of these values; the scene graph only
// places them in the registers its shaders read. The split tables and the
// current record are written by the render thread between frames and read
// while command lists record.
#pragma once

#include "common/commoncore/tvExport.h"
#include "scenegraph/nodes/PSSGNode.h"

#include <cstdint>

namespace PSSG
{
class PRenderInstance;

// One sub-view of a view (a cascade of a shadow map, a cube face ...).
struct PSubViewRecord
{
    PMatrix4 m_culling;
    PMatrix4 m_viewProjection;
    PVector4 m_extra[2]; // the renderer's
};

// One view: distances, matrices and its sub-views.
struct PViewData
{
    // The engine constant buffer holds nine sub-view matrices (registers 8
    // to 43); sub-views beyond them are never read.
    static constexpr uint32_t c_maxSubViews = 9;

    float m_near = 0.1f;
    float m_far = 1000.0f;
    PMatrix4 m_projection = PMatrix4::identity();
    PMatrix4 m_camera = PMatrix4::identity(); // camera to world
    PMatrix4 m_view = PMatrix4::identity();   // world to camera
    uint32_t m_subViewCount = 0;
    PSubViewRecord m_subViews[c_maxSubViews] = {};

    // The sub-views that may be read: the count, at most c_maxSubViews.
    uint32_t getUsableSubViewCount() const { return m_subViewCount < c_maxSubViews ? m_subViewCount : c_maxSubViews; }
};

// The view record of a draw: the view itself and a second record of the
// same layout that the renderer keeps beside it.
struct PViewRecord
{
    PViewData m_first;
    PViewData m_second;
};

// The engine-constants record. Constructing one makes it the current
// record, which the engine constant buffer copies; destroying the current
// one leaves none (the buffer then takes the defaults). Members are named
// after the registers they land in: the renderer gives them their meaning.
class TV_EXPORT PEngineConstants
{
public:
    // The defaults: every vector zero but the last (1, 1, 1, 1), register
    // 90's first float 1.0 and third float -1.0, size value 512, flag clear.
    PEngineConstants() : PEngineConstants(true) {}
    ~PEngineConstants();
    PEngineConstants(const PEngineConstants&) = delete;
    PEngineConstants& operator=(const PEngineConstants&) = delete;

    // The current record, or null.
    static const PEngineConstants* getCurrent() { return s_current; }
    // A record of the defaults that is never current: what the engine
    // constant buffer takes while there is no current record.
    static const PEngineConstants& getDefaults();

    PVector4 m_register84[2]; // registers 84 and 85
    PVector4 m_register87[3]; // registers 87 to 89
    // Register 90: three floats and an integer.
    float m_register90[3];
    int32_t m_register90Int;
    PVector4 m_register91[5]; // registers 91 to 95
    // Register 96: two floats, an integer and a float.
    float m_register96[2];
    int32_t m_register96Int;
    float m_register96Last;
    bool m_flag;              // register 97: 1.0 when set, else -1.0
    PVector4 m_register98[2]; // registers 98 and 99
    // Register 100: the square of the size, then the first three lanes of
    // the last vector.
    float m_size;
    PVector4 m_last;

private:
    explicit PEngineConstants(bool makeCurrent);

    static inline PEngineConstants* s_current = nullptr;
};

// ---- Shadow splits -------------------------------------------------------------

// Split distances D (six), midpoints H (six) and widths W (five).
constexpr uint32_t c_splitDistanceCount = 6;
constexpr uint32_t c_splitWidthCount = 5;
// The split setting of a node above which no level is computed.
constexpr uint32_t c_splitLevelCount = 5;

// The renderer's five split distances for the frame: D[k + 1] = distance k,
// H[k + 1] the midpoint of D[k] and distance k (D[k] already updated for
// k > 0), W[k] = 2 x distance k (the width a 90-degree view has there).
TV_EXPORT void setShadowSplits(const float distances[c_splitWidthCount]);
// Back to the tables a process starts with.
TV_EXPORT void resetShadowSplits();
// The table entries; an index out of range answers 0.
TV_EXPORT float getSplitDistance(uint32_t index);
TV_EXPORT float getSplitMidpoint(uint32_t index);
TV_EXPORT float getSplitWidth(uint32_t index);

// The split level of an object of world scale x whose own setting is s:
// larger objects move to later splits, smaller ones to earlier splits. A
// setting of 5 or more is answered unchanged.
TV_EXPORT uint32_t splitLevel(float x, uint32_t s);
// The world scale of a matrix: the length of its longest axis row.
TV_EXPORT float worldScaleOf(const PMatrix4& matrix);

// ---- Per-node state of the renderer -----------------------------------------

// What the per-object constants need of the renderer beyond the scene
// graph's nodes: the previous frame's world matrix, a node's split setting,
// the current level of a level-of-detail node and the matrices of a multi
// instance's instances. The defaults answer as for a static scene: the
// previous matrix is the current one, every split setting 0, no node has
// levels and every instance matrix is the identity.
class TV_EXPORT PNodeRenderState
{
public:
    virtual ~PNodeRenderState() = default;

    virtual PMatrix4 getPreviousWorldMatrix(const PNode& node) const;
    // 0 to 7 (three bits of the node's render flags).
    virtual uint32_t getSplitSetting(const PNode& node) const;
    // The current level when node is a level-of-detail node, else -1.
    virtual int32_t getLevelOfDetail(const PNode& node) const;
    virtual PMatrix4 getInstanceMatrix(const PRenderInstance& instance, uint32_t index) const;

    // The defaults, for callers given no state.
    static const PNodeRenderState& getDefault();
};

// The node's split level: its split setting s, and below 5 the split level
// of its world scale with s.
TV_EXPORT uint32_t splitLevelOfNode(const PNode& node, const PNodeRenderState& state);

} // namespace PSSG
