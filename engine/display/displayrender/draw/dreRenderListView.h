// dreRenderListView.h
// How one view sorts render instances into a dreRenderList: which list kind
// an instance belongs to (from the pass masks its shader group and shader
// instance share, its alpha, its sort order and its distance) and the 64-bit
// key that orders it there. Every key packs its ordering criteria so that a
// single unsigned comparison orders nodes; the bit layouts are fixed.
#pragma once

#include "common/commoncore/tvExport.h"
#include "scenegraph/nodes/PSSGCamera.h"

#include <cstdint>

namespace PSSG
{
class PRenderInstance;
class PShaderInstance;
class PShaderGroup;
class PVisibleRenderNode;
} // namespace PSSG

namespace Tarvel
{
class dreRenderList;

namespace dreRenderListKeys
{
// Squared-distance band: the smallest k (0-6) whose threshold (e^(6+k))^2
// is above d, else 7.
TV_EXPORT uint32_t distanceBand(float d);
TV_EXPORT float bandThreshold(uint32_t k);
// 15-bit and 16-bit folds of an address.
TV_EXPORT uint32_t h15(uint64_t address);
TV_EXPORT uint32_t f16(uint64_t address);
// Lower sort order first; within one order, farther first.
TV_EXPORT uint64_t farFirst(float d, int32_t order);
// Near bands first, then by shader group and instance, then nearer first.
TV_EXPORT uint64_t state(float d, const void* shaderInstance, const void* shaderGroup);
// Ascending z.
TV_EXPORT uint64_t z(float z);
// The far-first key on the Euclidean distance (0 below the smallest normal).
TV_EXPORT uint64_t particleDistance(float squaredDistance, int32_t order);
// Depth bits around the shader group and instance folds.
TV_EXPORT uint64_t shadow(float d, const void* shaderInstance, const void* shaderGroup);
} // namespace dreRenderListKeys

// What the classification reads of one render instance.
struct dreRenderListEntry
{
    PSSG::PRenderInstance* m_instance = nullptr;
    PSSG::PShaderInstance* m_shaderInstance = nullptr;
    const PSSG::PShaderGroup* m_shaderGroup = nullptr;
    uint64_t m_groupPassMask = 0;    // G
    uint64_t m_instancePassMask = 0; // I
    uint32_t m_nodeFlags = 0;
    int32_t m_sortOrder = 0; // 8-bit
    float m_alpha = 1.0f;
    float m_squaredDistance = 0.0f; // d
    float m_distanceRatio = 0.0f;
    float m_nodeZ = 0.0f; // the render node's world translation z
    // The node's particle system, when it has one.
    bool m_hasParticleSystem = false;
    bool m_alternateList = false;
    float m_particleSquaredDistance = 0.0f; // camera to the particle system
};

// Which key a rule of the kind table uses.
enum class dreRenderListKey : uint8_t
{
    kFarFirst,
    kState,
    kZ,
    kParticleDistance,
};

struct dreRenderListPlacement
{
    int32_t m_kind = -1; // -1: not inserted
    dreRenderListKey m_key = dreRenderListKey::kState;
};

class TV_EXPORT dreRenderListView
{
public:
    static constexpr uint64_t kMainViewPassMask = 0x5FBF201FFBF88ull;
    static constexpr uint64_t kShadowPassMask = 0x40000000060ull;

    dreRenderListView(dreRenderList* target, bool shadowMode);
    // For a view seen from camera (of which the classification reads the
    // world position).
    dreRenderListView(dreRenderList* target, const PSSG::PCamera& camera, bool shadowMode);

    // The kind table, first matching rule first, for E = G AND I (after the
    // masking of bits 9, 16, 36 and 50). transparent is alpha below 1.
    dreRenderListPlacement classify(uint64_t e, bool transparent, bool alternateList, float d) const;
    // Kind 16 for bit 16, else 30 for bit 50, else -1.
    static int32_t additionalKind(uint64_t e);
    // The pass bits an instance keeps for classification.
    static uint64_t effectivePassMask(uint64_t groupMask, uint64_t instanceMask);
    // Classifies one render instance into the target list: the additional
    // insertion (far-first key, view bits 1) and the main one (the caller's
    // view bits; the shadow key in shadow mode). Nothing when the effective
    // mask shares no bit with the view pass mask or there is no shader.
    void addInstance(const dreRenderListEntry& entry, uint32_t viewBits) const;
    // Classifies every render instance of a visible node, in the node's
    // order, with the node's flags (its node mask), its distance from the
    // camera (to the nearest point of its box when flag bit 15 is set, else
    // to its box's centre), the distance over its squared world scale, and
    // the particle system that owns the node through its emitter's user
    // data. Nothing for nodes the editor hides (bits 2, 18, 19 in the
    // editor) or that are never listed (bit 20).
    void addRenderNode(const PSSG::PVisibleRenderNode* node, uint32_t viewBits) const;
    // What the classification reads of one instance of node; squared
    // distance and ratio come from the caller.
    static dreRenderListEntry makeEntry(const PSSG::PVisibleRenderNode& node, PSSG::PRenderInstance* instance);

    dreRenderList* m_target;
    float m_defaultFarLimit = 6250000.0f; // 2500^2
    float m_kind8Limit = 1000000.0f;      // pass bit 2, 1000^2
    float m_kind7Limit = 250000.0f;       // pass bit 3, 500^2
    float m_bit17FarLimit = 1000000.0f;   // 1000^2
    float m_bit19FarLimit = 2250000.0f;   // 1500^2
    float m_distanceFactor = 1.0f;        // not read by the classification
    bool m_distanceLimitsEnabled = true;
    uint64_t m_viewPassMask = 0;
    PSSG::PCamera m_camera;
    bool m_shadowMode;

private:
    bool limitsApply() const { return m_distanceLimitsEnabled && !m_shadowMode; }
    uint64_t keyFor(dreRenderListKey key, const dreRenderListEntry& entry) const;
};

} // namespace Tarvel
