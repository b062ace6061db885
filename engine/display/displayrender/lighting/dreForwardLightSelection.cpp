// dreForwardLightSelection.cpp
#include "engine/display/displayrender/lighting/dreForwardLightSelection.h"

#include "engine/display/displayrender/draw/dreRenderList.h"
#include "scenegraph/nodes/PSSGLightNode.h"
#include "scenegraph/shading/PSSGRenderInstance.h"
#include "scenegraph/shading/PSSGRenderNode.h"

#include <algorithm>
#include <cmath>

namespace Tarvel
{
namespace
{
// Chooses the forward lights of the objects in one render-list chunk. The task is first given its
// chunk, lights and output records; doWork then walks the chunk and has selectForwardLights test
// the lights against each object's bounds, rank the ones that reach it and write pointers to the
// best into that object's slots. Range and cone tests mostly run in the object's local space,
// where its bounds are an axis-aligned box. The helpers below supply the vector maths, the cone
// tests and the two sort orders. Records and slots belong to the caller and must stay valid while
// the task runs.
float dot3(const PSSG::PVector4& a, const PSSG::PVector4& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
PSSG::PVector4 sub(const PSSG::PVector4& a, const PSSG::PVector4& b)
{
    return PSSG::PVector4{a.x - b.x, a.y - b.y, a.z - b.z, 0.0f};
}
float length3(const PSSG::PVector4& v) { return std::sqrt(dot3(v, v)); }
// v through the matrix's axes, without its translation.
PSSG::PVector4 transformDirection(const PSSG::PMatrix4& m, const PSSG::PVector4& v)
{
    const PSSG::PVector4* r = m.m_rows;
    return PSSG::PVector4{v.x * r[0].x + v.y * r[1].x + v.z * r[2].x, v.x * r[0].y + v.y * r[1].y + v.z * r[2].y,
                          v.x * r[0].z + v.y * r[1].z + v.z * r[2].z, 0.0f};
}

bool insideBox(const PSSG::PVector4& p, const PSSG::PVector4& minimum, const PSSG::PVector4& maximum)
{
    return p.x >= minimum.x && p.x <= maximum.x && p.y >= minimum.y && p.y <= maximum.y && p.z >= minimum.z &&
           p.z <= maximum.z;
}

// p lies in the cone of the unit axis from apex, within range.
bool insideCone(const PSSG::PVector4& p, const PSSG::PVector4& apex, const PSSG::PVector4& axis, float range,
                float cosHalfAngle)
{
    // The cosine test is multiplied out so that no division by the distance is needed. With v =
    // (3, 4, 0), axis (1, 0, 0) and cosine 0.5, the dot product 3 is at least 0.5 * 5 = 2.5, so
    // the point is inside. The apex itself has no direction and counts as inside.
    const PSSG::PVector4 v = sub(p, apex);
    const float distance = length3(v);
    if (distance > range)
        return false;
    return distance == 0.0f || dot3(v, axis) >= cosHalfAngle * distance;
}

// The point of segment p0..p1 nearest to segment q0..q1.
PSSG::PVector4 nearestOnSegment(const PSSG::PVector4& p0, const PSSG::PVector4& p1, const PSSG::PVector4& q0,
                                const PSSG::PVector4& q1)
{
    // Minimises the distance between the two segments over the parameter s on p. Example: p from
    // (0, 0, 0) to (10, 0, 0) and q from (4, 3, 0) to (4, 8, 0) give a = 100, b = 0, c = -40, e =
    // 25, f = -15, so s = 0.4 and the result is (4, 0, 0). A p segment of zero length returns p0.
    const PSSG::PVector4 d1 = sub(p1, p0);
    const PSSG::PVector4 d2 = sub(q1, q0);
    const PSSG::PVector4 r = sub(p0, q0);
    const float a = dot3(d1, d1);
    const float e = dot3(d2, d2);
    const float f = dot3(d2, r);
    float s = 0.0f;
    if (a > 0.0f)
    {
        const float c = dot3(d1, r);
        if (e <= 0.0f)
            s = std::clamp(-c / a, 0.0f, 1.0f);
        else
        {
            const float b = dot3(d1, d2);
            const float denominator = a * e - b * b;
            // A zero denominator means parallel segments: s starts at 0 and the clamping of t
            // below may still move it.
            s = denominator > 0.0f ? std::clamp((b * f - c * e) / denominator, 0.0f, 1.0f) : 0.0f;
            // The segment parameter on q0..q1, clamped, gives s again.
            const float t = (b * s + f) / e;
            // Past an end of q, the nearest point is the one to that end alone: q0 projects onto p
            // at -c / a, q1 at (b - c) / a.
            if (t < 0.0f)
                s = std::clamp(-c / a, 0.0f, 1.0f);
            else if (t > 1.0f)
                s = std::clamp((b - c) / a, 0.0f, 1.0f);
        }
    }
    return PSSG::PVector4{p0.x + d1.x * s, p0.y + d1.y * s, p0.z + d1.z * s, 0.0f};
}

// The strongest first: shadow casters, cascaded ones, directional kinds,
// then the larger value.
bool primaryOrder(const dreForwardLightParamsSortValue& a, const dreForwardLightParamsSortValue& b)
{
    if (a.hasShadow != b.hasShadow)
        return a.hasShadow;
    if (a.cascaded != b.cascaded)
        return a.cascaded;
    if (a.directionalKind != b.directionalKind)
        return a.directionalKind;
    return a.value > b.value;
}

// Unlike primaryOrder this ignores shadows, so an unshadowed strong light can go ahead of a
// shadowed weak one. Both orders compare directionalKind before value, because directional values
// are plain intensities and the others are divided by distance.
bool secondaryOrder(const dreForwardLightParamsSortValue& a, const dreForwardLightParamsSortValue& b)
{
    if (a.directionalKind != b.directionalKind)
        return a.directionalKind;
    return a.value > b.value;
}
} // namespace

// The apex, axis and box must be in the same space, and range in its units. The axis may have any
// length above zero, as it is normalised here; a zero axis or a negative range gives false.
bool dreForwardLightSelectionTask::s_coneIntersectsBox(const PSSG::PVector4& apex, const PSSG::PVector4& axis,
                                                       float range, float cosHalfAngle, const PSSG::PVector4& minimum,
                                                       const PSSG::PVector4& maximum)
{
    const float axisLength = length3(axis);
    if (axisLength <= 0.0f || range < 0.0f)
        return false;
    if (insideBox(apex, minimum, maximum))
        return true;
    const PSSG::PVector4 unit{axis.x / axisLength, axis.y / axisLength, axis.z / axisLength, 0.0f};
    // A corner in the cone, the axis through the box, or an edge crossing
    // the cone at its point nearest to the axis.
    PSSG::PVector4 corners[8];
    for (uint32_t k = 0; k < 8; ++k)
    {
        corners[k] = PSSG::boxCorner(minimum, maximum, k);
        if (insideCone(corners[k], apex, unit, range, cosHalfAngle))
            return true;
    }
    float tNear = 0.0f;
    float tFar = 0.0f;
    // Since the axis has unit length, the hit parameters are distances: tFar below zero puts the
    // box behind the apex, tNear above range puts it beyond the cone's end.
    if (PSSG::Extra::intersectRayBox(apex, unit, minimum, maximum, &tNear, &tFar) && tFar >= 0.0f && tNear <= range)
        return true;
    const PSSG::PVector4 tip{apex.x + unit.x * range, apex.y + unit.y * range, apex.z + unit.z * range, 0.0f};
    for (uint32_t k = 0; k < 8; ++k)
    {
        for (uint32_t bit = 1; bit < 8; bit <<= 1)
        {
            // An edge joins two corners whose indices differ in one bit. Taking it just from the
            // corner with that bit clear visits each of the 12 edges once.
            if ((k & bit) != 0)
                continue;
            const PSSG::PVector4 nearest = nearestOnSegment(corners[k], corners[k | bit], apex, tip);
            if (insideCone(nearest, apex, unit, range, cosHalfAngle))
                return true;
        }
    }
    return false;
}

dreForwardLightSelectionTask::dreForwardLightSelectionTask()
    : uthTask("dreForwardLightSelectionTask", 0x48CDFF, "Forward Light Selection Task")
{
}

void dreForwardLightSelectionTask::setInput(const PBTreeNodeForRenderList* chunk, const dreLightParams* lights,
                                            uint32_t lightCount, const PSSG::PLightNode* forcedShadowLight)
{
    m_chunk = chunk;
    m_lights = lights;
    // Without a light array the count is forced to 0, so the selection loop never reads the null
    // pointer.
    m_lightCount = lights != nullptr ? lightCount : 0;
    m_forcedShadowLight = forcedShadowLight;
}

void dreForwardLightSelectionTask::setOutput(dreLightSelectionData* selections, uint32_t maxLights,
                                             uint32_t primaryCount)
{
    m_selections = selections;
    m_maxLights = maxLights;
    m_primaryCount = primaryCount;
}

void dreForwardLightSelectionTask::doWork(uthTaskWorker*)
{
    if (m_selections == nullptr)
        return;
    uint32_t k = 0;
    // k advances for nodes without a render node too, so a record's index is the node's position
    // in the chunk. The output array needs one record per node, and skipped nodes get a count of 0
    // rather than keeping an old one.
    for (const PBTreeNodeForRenderList* node = m_chunk; node != nullptr; node = node->m_right, ++k)
    {
        dreLightSelectionData& record = m_selections[k];
        const PSSG::PVisibleRenderNode* renderNode =
            node->m_renderInstance != nullptr ? node->m_renderInstance->getRenderNode() : nullptr;
        record.count =
            renderNode != nullptr && record.lights != nullptr ? selectForwardLights(record.lights, *renderNode) : 0;
    }
}

// Returns the number of slots written, at most m_maxLights, so slots must have room for that many.
// The slots point into the task's light array, which must therefore outlive the records.
uint32_t dreForwardLightSelectionTask::selectForwardLights(const dreLightParams** slots,
                                                           const PSSG::PVisibleRenderNode& node) const
{
    const PSSG::PVector4& minimum = node.getBoundsMin();
    const PSSG::PVector4& maximum = node.getBoundsMax();
    const PSSG::PMatrix4& world = node.getGlobalMatrix();
    // A render node keeps its inverse; other visible nodes compute it.
    const PSSG::PMatrix4 inverse = node.isTypeOf(&PSSG::PRenderNode::s_element)
                                       ? static_cast<const PSSG::PRenderNode&>(node).getInverseGlobalMatrix()
                                       : PSSG::PMatrix4::affineInverse(world);
    PSSG::Extra::POrientedBox box;
    PSSG::Extra::transformBoundingBox(&box, minimum, maximum, world);
    // Converts world lengths to local ones, taking the scale from the first axis for all three.
    // For an object scaled by 2 the row's length is 0.5, so a range of 10 becomes 5 in local
    // space.
    const float s = length3(inverse.m_rows[0]);
    const PSSG::PVector4 a = world.transformPoint(minimum);
    const PSSG::PVector4 b = world.transformPoint(maximum);
    const PSSG::PVector4 c{(a.x + b.x) * 0.5f, (a.y + b.y) * 0.5f, (a.z + b.z) * 0.5f, 0.0f};

    CommonCore::tvVector<dreForwardLightParamsSortValue> candidates;
    candidates.reserve(m_lightCount);
    int64_t forced = -1;
    for (uint32_t i = 0; i < m_lightCount; ++i)
    {
        const dreLightParams& light = m_lights[i];
        const float range = light.attenuationData.x;
        const PSSG::PVector4 local = inverse.transformPoint(light.position);
        const bool touches = PSSG::Extra::sphereIntersectsBox(local, range * s, minimum, maximum);
        const float dA = length3(sub(a, light.position));
        const float dB = length3(sub(b, light.position));
        const float dC = length3(sub(c, light.position));
        const bool reached = dA <= range || dB <= range || touches;
        bool candidate = false;
        // Point and spot lights must reach the bounds; a culled directional light is tested by its
        // own box in world space, and a plain directional one is taken for any object. Other types
        // are never selected.
        switch (light.type)
        {
        case PSSG::PLightNode::c_point:
            candidate = reached;
            break;
        case PSSG::PLightNode::c_spot:
        {
            if (!reached)
                break;
            const float cosHalfAngle = light.attenuationData.y;
            PSSG::PVector4 corners[8];
            for (uint32_t k = 0; k < 8 && !candidate; ++k)
            {
                corners[k] = world.transformPoint(PSSG::boxCorner(minimum, maximum, k));
                const PSSG::PVector4 toCorner = sub(corners[k], light.position);
                const float distance = length3(toCorner);
                // Needs a unit light direction. A corner exactly at the light has no direction and
                // is left to the cone test below, which also finds cones that meet the box without
                // holding a corner.
                candidate = distance > 0.0f && dot3(light.direction, toCorner) >= cosHalfAngle * distance;
            }
            if (!candidate)
                candidate = s_coneIntersectsBox(local, transformDirection(inverse, light.direction), range * s,
                                                cosHalfAngle, minimum, maximum);
            break;
        }
        case PSSG::PLightNode::c_directionalCull:
            candidate = PSSG::Extra::orientedBoxesOverlap(light.bounds, box);
            break;
        case PSSG::PLightNode::c_directional:
            candidate = true;
            break;
        default:
            break;
        }
        if (!candidate)
            continue;
        // Remembers the index among the candidates, not among the lights, and keeps the first
        // match. A forced light that does not reach the object is not added.
        if (m_forcedShadowLight != nullptr && light.shadowLight == m_forcedShadowLight && forced < 0)
            forced = int64_t(candidates.size());
        const bool directionalKind =
            light.type == PSSG::PLightNode::c_directionalCull || light.type == PSSG::PLightNode::c_directional;
        const float distance = touches ? dC : std::min(dA, dB);
        dreForwardLightParamsSortValue value;
        value.light = &light;
        // Intensity falls with the square of the distance: 100 at distance 10 gives 100 / 0.1 =
        // 1000, at distance 20 it gives 250.
        value.value = directionalKind ? light.intensity : light.intensity / (distance * distance * 0.001f);
        value.hasShadow = light.shadowLight != nullptr;
        value.cascaded = light.shadowLight != nullptr && light.shadowLight->m_isCascaded;
        value.directionalKind = directionalKind;
        candidates.push_back(value);
    }

    const uint32_t count = candidates.size();
    uint32_t from = 0;
    if (forced >= 0)
    {
        // The forced light takes the front, and the sort then starts behind it so that no stronger
        // light can displace it.
        std::swap(candidates[0], candidates[uint32_t(forced)]);
        from = 1;
    }
    std::sort(candidates.begin() + from, candidates.end(), primaryOrder);
    // The first m_primaryCount places keep the shadow-first order and the rest is ranked again
    // without regard to shadows. With 8 candidates and a primary count of 5, places 5 to 7 are
    // sorted again; with 5 or fewer candidates the range is empty. Cutting to m_maxLights must
    // come after both sorts, so that the lowest-ranked lights are dropped.
    std::sort(candidates.begin() + std::min(count, m_primaryCount), candidates.end(), secondaryOrder);
    const uint32_t written = std::min(count, m_maxLights);
    for (uint32_t i = 0; i < written; ++i)
        slots[i] = candidates[i].light;
    return written;
}

} // namespace Tarvel
