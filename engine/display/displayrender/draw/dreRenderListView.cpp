// dreRenderListView.cpp
#include "engine/display/displayrender/draw/dreRenderListView.h"

#include "common/commoncore/tvError.h"
#include "engine/display/displaynodes/effects/dnoParticleSystem.h"
#include "engine/display/displayparticle/dpaEmitterForeignUserData.h"
#include "engine/display/displayrender/draw/dreRenderList.h"
#include "scenegraph/shading/PSSGRenderInstance.h"
#include "scenegraph/shading/PSSGRenderNode.h"
#include "scenegraph/shading/PSSGShaderGroup.h"
#include "scenegraph/shading/PSSGShaderInstance.h"

#include <bit>
#include <cmath>

namespace Tarvel
{
namespace
{
// Sorts visible render nodes into the lists of a dreRenderList. addRenderNode measures a node once
// and hands one entry per render instance to addInstance, which combines the two pass masks, picks
// a list by the first matching pass bit and builds a 64-bit key for the order that list needs.
// Lists are read in ascending key order, so the key functions pack their weightiest field into the
// highest bits. Entries go in through insertNode, so the target must not have been flattened yet.
constexpr uint64_t bit(int n) { return uint64_t(1) << n; }

// The bits of non-negative floats, read as integers, rise with the value, which lets a distance be
// part of an integer key. Negative values break that order, hence the clamp in distanceBits and
// the separate branch in z.
uint32_t floatBits(float value) { return std::bit_cast<uint32_t>(value); }

// D: the bits of max(d, 0), so the top bit is clear.
uint32_t distanceBits(float d) { return floatBits(d > 0.0f ? d : 0.0f); }

// Addresses serve to bring equal shaders together; the order among different shaders has no
// meaning and can change from run to run.
uint64_t addressOf(const void* p) { return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(p)); }

// Upper limits of bands 0 to 6, squared because they are compared with squared distances. Band 0
// ends at distance e^6, about 403, stored as about 162755.
struct Bands
{
    float m_threshold[7];
    Bands()
    {
        for (int k = 0; k < 7; ++k)
        {
            const float distance = static_cast<float>(std::exp(6.0 + k));
            m_threshold[k] = distance * distance;
        }
    }
};

const Bands& bands()
{
    // Built on the first call; the language makes this happen once even when several threads
    // arrive together.
    static const Bands s_bands;
    return s_bands;
}
} // namespace

namespace dreRenderListKeys
{
float bandThreshold(uint32_t k) { return k < 7 ? bands().m_threshold[k] : INFINITY; }

// A distance of 500 comes in as 250000, which is past 162755 but below the next limit of about
// 1202604, so the band is 1. A value equal to a limit falls into the band above it.
uint32_t distanceBand(float d)
{
    const Bands& b = bands();
    for (uint32_t k = 0; k < 7; ++k)
        if (b.m_threshold[k] > d)
            return k;
    return 7;
}

// Folds an address into 15 bits. Different addresses can meet, as 0x4 and 0x20000 both give 1;
// that affects grouping alone, since the node keeps the real shader pointer.
uint32_t h15(uint64_t a)
{
    const uint64_t x = (a ^ (a >> 30)) >> 2;
    return static_cast<uint32_t>((x ^ (x >> 15)) & 0x7FFF);
}

// XORs the four 16-bit parts, so 0x0001000200030004 gives 4.
uint32_t f16(uint64_t a) { return static_cast<uint32_t>((a ^ (a >> 16) ^ (a >> 32) ^ (a >> 48)) & 0xFFFF); }

// The sort order outweighs the distance, whose bits are flipped so that far comes first: a squared
// distance of 4 gives 0x3F7FFFFF and 1 gives 0x407FFFFF.
uint64_t farFirst(float d, int32_t order)
{
    // Orders from -127 to 128 map to 0 to 255; the mask wraps others, so 129 would land on 0.
    const uint64_t sortOrder = static_cast<uint64_t>((order + 127) & 0xFF);
    return (sortOrder << 32) | (distanceBits(d) ^ 0x7FFFFFFFu);
}

// From the top: 3 bits of band, 15 of shader group, 15 of shader instance, 31 of distance. Near
// bands come first; within a band, draws are grouped by shader and then run near to far. The
// fields fill the 64 bits exactly, so widening one would overlap its neighbour.
uint64_t state(float d, const void* shaderInstance, const void* shaderGroup)
{
    return static_cast<uint64_t>(distanceBits(d) & 0x7FFFFFFFu) |
           (static_cast<uint64_t>(h15(addressOf(shaderInstance))) << 31) |
           (static_cast<uint64_t>(h15(addressOf(shaderGroup))) << 46) | (static_cast<uint64_t>(distanceBand(d)) << 61);
}

uint64_t z(float value)
{
    // Flipping the magnitude puts -2 (0x3FFFFFFF) before -1 (0x407FFFFF); both stay under
    // 0x80000000, from where the other branch counts up, with 1 at 0xBF800000.
    if (value < 0.0f)
        return floatBits(std::fabs(value)) ^ 0x7FFFFFFFu;
    return 0x80000000ull + floatBits(value);
}

uint64_t particleDistance(float squaredDistance, int32_t order)
{
    // Values below the smallest normal float, negatives included, count as 0. The key holds the
    // plain distance, not its square.
    const float distance = squaredDistance < 1.17549435e-38f ? 0.0f : std::sqrt(squaredDistance);
    return farFirst(distance, order);
}

// The top byte of the distance bits leads, then group, instance and the low 24 distance bits. One
// top byte spans a factor of four: 0x3F covers squared distances from 0.5 to just under 2, and
// within it shaders are grouped before distance counts.
uint64_t shadow(float d, const void* shaderInstance, const void* shaderGroup)
{
    const uint64_t bits = distanceBits(d);
    return ((bits >> 24) << 56) | (static_cast<uint64_t>(f16(addressOf(shaderGroup))) << 40) |
           (static_cast<uint64_t>(f16(addressOf(shaderInstance))) << 24) | (bits & 0xFFFFFF);
}
} // namespace dreRenderListKeys

dreRenderListView::dreRenderListView(dreRenderList* target, bool shadowMode)
    : m_target(target), m_shadowMode(shadowMode)
{
}

// addRenderNode measures from this camera's position; addInstance uses the distances already in
// its entry.
dreRenderListView::dreRenderListView(dreRenderList* target, const PSSG::PCamera& camera, bool shadowMode)
    : m_target(target), m_camera(camera), m_shadowMode(shadowMode)
{
}

// Bits must be in both the group's and the instance's mask to count. With bits 7, 9 and 17 in g
// and 9 and 17 in i, bit 9 is dropped and 17 remains, so classify answers kind 3 or a far kind
// instead of 19.
uint64_t dreRenderListView::effectivePassMask(uint64_t g, uint64_t i)
{
    if ((g & bit(7)) && (i & (bit(7) | bit(17))))
    {
        const uint64_t shared = bit(16) | bit(36) | bit(50);
        // The two masks need not share the same one of these bits; one from the set in each is
        // enough to drop the set.
        if ((g & shared) && (i & shared))
            i &= ~shared;
        if ((g & bit(9)) && (i & bit(9)))
            i &= ~bit(9);
    }
    return g & i;
}

// Names a second list that the instance joins besides its main one, or -1. Bit 16 wins when both
// bits are set.
int32_t dreRenderListView::additionalKind(uint64_t e)
{
    if (e & bit(16))
        return 16;
    if (e & bit(50))
        return 30;
    return -1;
}

// The order of the tests is the priority: the first matching bit decides, so moving a test changes
// where instances with several bits go. d is a squared distance, and the limits are compared on
// that scale. A kind of -1 keeps the instance out of the main list.
dreRenderListPlacement dreRenderListView::classify(uint64_t e, bool transparent, bool alternateList, float d) const
{
    using K = dreRenderListKey;
    const bool limits = limitsApply();
    const int32_t farKind = transparent && (e & bit(11)) ? 21 : 18;
    const bool farCandidate = (e & (bit(8) | bit(11))) != 0 && limits;
    // At exactly the limit the instance is dropped here, whereas the far lists below take over
    // just past theirs.
    if (e & bit(2))
        return {limits && d >= m_kind8Limit ? -1 : 8, K::kFarFirst};
    if (e & bit(3))
        return {limits && d >= m_kind7Limit ? -1 : 7, K::kFarFirst};
    if (e & bit(33))
        return {1, K::kState};
    if (e & bit(9))
        return {19, K::kState};
    if (e & bit(36))
        return {24, K::kFarFirst};
    if (e & bit(37))
        return {25, K::kFarFirst};
    if (e & bit(38))
        return {26, K::kState};
    if (e & bit(40))
        return {transparent && (e & bit(10)) ? 22 : 27, K::kState};
    if (e & bit(17))
        return {farCandidate && d > m_bit17FarLimit ? farKind : 3, K::kState};
    if (e & bit(18))
        return {4, K::kState};
    if (e & bit(19))
    {
        // Past the limit the order changes with the list, from far-first to grouping by shader.
        if (farCandidate && d > m_bit19FarLimit)
            return {farKind, K::kState};
        return {5, K::kFarFirst};
    }
    if (e & bit(20))
        return {6, K::kFarFirst};
    if (e & bit(15))
        return {9, K::kState};
    if (e & bit(22))
        return {alternateList ? 11 : 10, K::kFarFirst};
    if (e & bit(41))
        return {alternateList ? 29 : 28, K::kFarFirst};
    if (e & bit(23))
        return {12, K::kParticleDistance};
    if (e & bit(24))
        return {13, K::kParticleDistance};
    if (e & bit(13))
        return {17, K::kState};
    if (e & bit(12))
        return {2, K::kFarFirst};
    // Shares kind 2 with bit 12 under another key. At sort order 0 a far-first key is at least 127
    // x 2^32, above the z keys, so these nodes come first outside shadow mode.
    if (e & bit(31))
        return {2, K::kZ};
    // Bit 11 alone does not lead to a far list here; it just selects between 21 and 18.
    if ((e & bit(8)) && limits && d > m_defaultFarLimit)
        return {farKind, K::kState};
    return {transparent && (e & (bit(10) | bit(42))) ? 20 : 0, K::kState};
}

uint64_t dreRenderListView::keyFor(dreRenderListKey key, const dreRenderListEntry& entry) const
{
    const float d = entry.m_squaredDistance;
    switch (key)
    {
    case dreRenderListKey::kFarFirst:
        return dreRenderListKeys::farFirst(d, entry.m_sortOrder);
    case dreRenderListKey::kZ:
        return dreRenderListKeys::z(entry.m_nodeZ);
    case dreRenderListKey::kParticleDistance:
        // Without a particle system the key falls back to far-first.
        return entry.m_hasParticleSystem
                   ? dreRenderListKeys::particleDistance(entry.m_particleSquaredDistance, entry.m_sortOrder)
                   : dreRenderListKeys::farFirst(d, entry.m_sortOrder);
    case dreRenderListKey::kState:
    default:
        return dreRenderListKeys::state(d, entry.m_shaderInstance, entry.m_shaderGroup);
    }
}

void dreRenderListView::addInstance(const dreRenderListEntry& entry, uint32_t viewBits) const
{
    if (!m_target || !entry.m_shaderInstance || !entry.m_shaderGroup)
        return;
    const uint64_t e = effectivePassMask(entry.m_groupPassMask, entry.m_instancePassMask);
    // The view mask decides whether the instance is listed at all; the list is then chosen from
    // the whole of e, including bits outside the view mask.
    if ((e & m_viewPassMask) == 0)
        return;
    // Bit 40 is tested in the group's own mask, before the instance's mask narrows it. For kind 3,
    // variant 1 gives list 7.
    const int32_t variant = (entry.m_nodeFlags & (1u << 6)) || (entry.m_groupPassMask & bit(40)) ? 1 : 0;
    const bool transparent = entry.m_alpha < 1.0f;
    const float d = entry.m_squaredDistance;

    // Done before classify, so an instance beyond its distance limit still reaches the extra list.
    // That list gets view bits of 1 and a far-first key, in shadow mode too.
    const int32_t extra = additionalKind(e);
    if (extra >= 0)
        m_target->getList(dreRenderList::listIndex(extra, variant))
            .insertNode(dreRenderListKeys::farFirst(d, entry.m_sortOrder), entry.m_instance, entry.m_shaderInstance, 1,
                        entry.m_distanceRatio);

    const dreRenderListPlacement place =
        classify(e, transparent, entry.m_hasParticleSystem && entry.m_alternateList, d);
    if (place.m_kind < 0)
        return;
    // Shadow mode replaces the key but not the list chosen by classify.
    const uint64_t key = m_shadowMode ? dreRenderListKeys::shadow(d, entry.m_shaderInstance, entry.m_shaderGroup)
                                      : keyFor(place.m_key, entry);
    m_target->getList(dreRenderList::listIndex(place.m_kind, variant))
        .insertNode(key, entry.m_instance, entry.m_shaderInstance, viewBits, entry.m_distanceRatio);
}

namespace
{
// These flags hide a node in the editor application alone; the next one hides it everywhere.
constexpr uint32_t c_editorHiddenFlags = (1u << 2) | (1u << 18) | (1u << 19);
constexpr uint32_t c_neverListedFlag = 1u << 20;
constexpr uint32_t c_nearestPointFlag = 1u << 15;

float squaredLength(float x, float y, float z) { return x * x + y * y + z * z; }
} // namespace

// Fills what depends on the instance and its shader; distances and particle data are added by
// addRenderNode. Without a shader or group the entry still comes back, and addInstance rejects it.
dreRenderListEntry dreRenderListView::makeEntry(const PSSG::PVisibleRenderNode& node, PSSG::PRenderInstance* instance)
{
    dreRenderListEntry entry;
    entry.m_instance = instance;
    entry.m_shaderInstance = instance->getShader();
    entry.m_shaderGroup = entry.m_shaderInstance != nullptr ? entry.m_shaderInstance->getShaderGroup() : nullptr;
    if (entry.m_shaderGroup != nullptr)
    {
        entry.m_groupPassMask = entry.m_shaderGroup->getUnionMask();
        entry.m_instancePassMask = entry.m_shaderInstance->getUserMask();
    }
    entry.m_nodeFlags = node.getNodeMask();
    entry.m_sortOrder = instance->getSortOrder();
    entry.m_alpha = instance->getFade();
    // The z of the node's origin in world space, not a depth from the camera.
    entry.m_nodeZ = node.getGlobalMatrix().m_rows[3].z;
    return entry;
}

void dreRenderListView::addRenderNode(const PSSG::PVisibleRenderNode* node, uint32_t viewBits) const
{
    if (node == nullptr || m_target == nullptr)
        return;
    const uint32_t flags = node->getNodeMask();
    if ((flags & c_neverListedFlag) != 0 || ((flags & c_editorHiddenFlags) != 0 &&
                                             CommonCore::getApplicationType() == CommonCore::tvApplicationType_Editor))
        return;

    const PSSG::PVector4& camera = m_camera.getWorldMatrix().m_rows[3];
    float d = 0.0f;
    if ((flags & c_nearestPointFlag) != 0)
    {
        d = PSSG::nearestBoxPointDistanceSquared(*node, camera);
    }
    else
    {
        // The box is in the node's own space, so its centre goes through the global matrix before
        // it is compared with the camera.
        const PSSG::PVector4& low = node->getBoundsMin();
        const PSSG::PVector4& high = node->getBoundsMax();
        const PSSG::PVector4 centre{(low.x + high.x) * 0.5f, (low.y + high.y) * 0.5f, (low.z + high.z) * 0.5f, 1.0f};
        const PSSG::PVector4 world = node->getGlobalMatrix().transformPoint(centre);
        d = squaredLength(world.x - camera.x, world.y - camera.y, world.z - camera.z);
    }
    // The world scale is the product of the node's scale factor and the
    // longest axis of its global matrix.
    const float scale = node->getWorldScale();
    // d is squared, so the scale must be too: 400 at scale 2 gives 100. A zero scale leaves d as
    // it is and avoids the division.
    const float ratio = scale != 0.0f ? d / (scale * scale) : d;

    // The particle system that owns the node through its emitter.
    bool hasParticleSystem = false;
    bool alternateList = false;
    float particleDistance = 0.0f;
    if (const auto* data =
            static_cast<const dpaEmitterForeignUserData*>(node->getUserData(&dpaEmitterForeignUserData::s_element)))
    {
        PSSG::PObject* owner = data->getOwner();
        // The owner may be of another type, so the check must precede the cast.
        if (owner != nullptr && owner->isTypeOf(&dnoParticleSystem::s_element))
        {
            const auto* system = static_cast<const dnoParticleSystem*>(owner);
            hasParticleSystem = true;
            alternateList = system->usesAlternateParticleList();
            // Measured to the system's origin rather than the node's box, so nodes of one system
            // with equal sort orders get equal particle keys.
            const PSSG::PVector4& at = system->getGlobalMatrix().m_rows[3];
            particleDistance = squaredLength(at.x - camera.x, at.y - camera.y, at.z - camera.z);
        }
    }

    // The distances belong to the node and are shared by its instances; shader, masks, sort order
    // and fade are read anew for each.
    for (PSSG::PRenderInstance* instance = node->getFirstRenderInstance(); instance != nullptr;
         instance = instance->getNextInNode())
    {
        dreRenderListEntry entry = makeEntry(*node, instance);
        entry.m_squaredDistance = d;
        entry.m_distanceRatio = ratio;
        entry.m_hasParticleSystem = hasParticleSystem;
        entry.m_alternateList = alternateList;
        entry.m_particleSquaredDistance = particleDistance;
        addInstance(entry, viewBits);
    }
}

} // namespace Tarvel
