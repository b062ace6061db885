// dreShadowLightSelection.cpp
#include "engine/display/displayrender/lighting/dreShadowLightSelection.h"

#include "scenegraph/nodes/PSSGLightNode.h"

#include <cmath>
#include <utility>

namespace Tarvel
{
namespace
{
using Slot = dreShadowRenderer::SShadowLightSlot;
constexpr int32_t c_slotCount = int32_t(dreShadowRenderer::c_shadowLightSlots);
constexpr float c_degreesToRadians = 0.017453292f;

// An empty entry carries the largest float as its score, so a real light displaces it and the
// array stays sorted from best to worst with the empty entries last.
struct Candidate
{
    PSSG::PLightNode* m_light = nullptr;
    float m_score = dreShadowLightSelectionTask::c_noScore;
};

float dot3(const float a[3], const float b[3]) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
float length3(const float a[3]) { return std::sqrt(dot3(a, a)); }

void clearSlots(Slot* slots)
{
    for (int32_t i = 0; i < c_slotCount; ++i)
        slots[i] = Slot{};
}

// The null test keeps an unset forced light from matching a null light pointer.
bool isForced(const dreShadowLightSelectionTask::Input& input, const PSSG::PLightNode* light)
{
    return input.m_forcedLight != nullptr && light == input.m_forcedLight;
}

// Cascaded lights first, directional-with-culling ahead of directional,
// point, spot and ambient; the higher score first within a type.
int32_t cascadeRank(int32_t type)
{
    switch (type)
    {
    case PSSG::PLightNode::c_directionalCull:
        return 0;
    case PSSG::PLightNode::c_directional:
        return 1;
    case PSSG::PLightNode::c_point:
        return 2;
    case PSSG::PLightNode::c_spot:
        return 3;
    default:
        return 4;
    }
}

// Two slots without a cascaded light compare as equal, in both directions. The sort in s_select
// swaps only on a strict "before", so such slots keep their relative order.
bool comesBefore(const Slot& a, const Slot& b)
{
    const bool aCascaded = a.m_light != nullptr && a.m_light->m_isCascaded;
    const bool bCascaded = b.m_light != nullptr && b.m_light->m_isCascaded;
    if (aCascaded != bCascaded)
        return aCascaded;
    if (!aCascaded)
        return false;
    const int32_t aRank = cascadeRank(a.m_light->m_type);
    const int32_t bRank = cascadeRank(b.m_light->m_type);
    if (aRank != bRank)
        return aRank < bRank;
    return a.m_score > b.m_score;
}
} // namespace

dreShadowLightSelectionTask::dreShadowLightSelectionTask(const Input& input)
    : uthTask("dreShadowLightSelectionTask", 0xFFE0A8u, "Shadow Light Selection Task"), m_input(input)
{
    setPriority(c_priority);
}

void dreShadowLightSelectionTask::doWork(uthTaskWorker*) { s_select(m_input); }

bool dreShadowLightSelectionTask::s_score(const PSSG::PLightNode& light, const float referencePosition[3], float& score)
{
    if (light.m_shadowType == PSSG::PLightNode::c_shadowOrthogonal)
    {
        score = -1.0f;
        return true;
    }
    if (light.m_shadowType != PSSG::PLightNode::c_shadowPerspective)
        return false;
    const PSSG::PMatrix4& world = light.getGlobalMatrix();
    const float reach = light.m_attenuation;
    const float halfAngle = 0.5f * light.m_outerConeAngle * c_degreesToRadians;
    // The reach is measured along the cone's side, so the end radius is its sine part and the
    // length along the axis its cosine part. A 60 degree cone with reach 10 has an end radius of 5
    // and an axial length of 8.66.
    const float endRadius = std::sin(halfAngle) * reach;
    // Lights shine down their negative Z axis. The axis is normalised because the world matrix may
    // carry scale; a zero axis is left alone rather than divided by zero.
    float axis[3] = {-world.m_rows[2].x, -world.m_rows[2].y, -world.m_rows[2].z};
    const float axisLength = length3(axis);
    if (axisLength > 0.0f)
        for (float& a : axis)
            a /= axisLength;
    const float v[3] = {referencePosition[0] - world.m_rows[3].x, referencePosition[1] - world.m_rows[3].y,
                        referencePosition[2] - world.m_rows[3].z};
    const float along = dot3(v, axis);
    const float depth = along / (std::cos(halfAngle) * reach); // 0 at the light, 1 at the cone's end
    float s = 0.0f;
    // Behind the light the nearest lit point is the light itself, so the plain squared distance to
    // it counts.
    if (depth < 0.0f)
    {
        s = dot3(v, v);
    }
    else
    {
        const float off[3] = {v[0] - along * axis[0], v[1] - along * axis[1], v[2] - along * axis[2]};
        // At this depth the cone is depth * endRadius wide; a negative result means the position
        // lies inside it and counts as 0.
        float outside = length3(off) - depth * endRadius;
        outside = outside > 0.0f ? outside : 0.0f;
        // Past the end the larger of the sideways and the radial excess counts. With the 60 degree
        // cone of reach 10 and a position 14 ahead on the axis, the sideways excess is 0 and the
        // radial one 4, so s is 16 and the score 16 / 5 = 3.2.
        if (depth > 1.0f)
        {
            const float beyond = length3(v) - reach;
            outside = beyond > outside ? beyond : outside;
        }
        s = outside * outside;
    }
    score = s / endRadius;
    return true;
}

void dreShadowLightSelectionTask::s_select(const Input& input)
{
    Slot* slots = input.m_slots;
    // Without slots or a light list nothing is written, so the previous frame's slots stand.
    if (slots == nullptr || input.m_visibleLights == nullptr)
        return;
    CommonCore::tvVector<PSSG::PLightNode*>& visible = *input.m_visibleLights;
    if (input.m_shadowsDisabled)
    {
        clearSlots(slots);
        return;
    }
    if (input.m_forceAllShadows)
    {
        // Every shadow-casting light gets its own shadow pass after the
        // frame's lights; none of them is drawn with the others.
        clearSlots(slots);
        // The last light is moved into the freed place, so i must not advance after a removal or
        // that light would be skipped. The order of the visible list changes.
        for (uint32_t i = 0; i < visible.size();)
        {
            PSSG::PLightNode* light = visible[i];
            if (light == nullptr || light->m_shadowType == PSSG::PLightNode::c_shadowNone)
            {
                ++i;
                continue;
            }
            if (input.m_forcedShadowLights != nullptr)
                input.m_forcedShadowLights->push_back(light);
            visible[i] = visible[visible.size() - 1];
            visible.pop_back();
        }
        return;
    }
    if (visible.empty())
    {
        clearSlots(slots);
        return;
    }
    if (input.m_reset)
        clearSlots(slots);

    int32_t maxSlots = input.m_maxSlots < c_slotCount ? input.m_maxSlots : c_slotCount;
    maxSlots = maxSlots > 0 ? maxSlots : 0;
    // Slots above the limit lose their light at once, without a fade. Their other fields stay,
    // which is harmless to the loops below because they go by m_light.
    for (int32_t i = maxSlots; i < c_slotCount; ++i)
        slots[i].m_light = nullptr;
    // Every slot is presumed gone until the loop over the visible lights finds its light again
    // with a shadow type that can be scored.
    for (int32_t i = 0; i < c_slotCount; ++i)
        slots[i].m_inactive = true;

    Candidate candidates[c_slotCount];
    for (PSSG::PLightNode* light : visible)
    {
        float score = 0.0f;
        if (light == nullptr || !s_score(*light, input.m_referencePosition, score))
            continue;
        // A larger modifier makes a perspective light more likely to be chosen: a score of 3.2
        // with modifier 2 competes as 1.6.
        score /= light->m_influenceModifier;
        // Set after the division, so the light's own modifier cannot weaken it.
        if (isForced(input, light))
            score = -2.0f;
        for (int32_t c = 0; c < maxSlots; ++c)
        {
            // Equal scores leave the earlier light ahead. The negated comparison also turns away a
            // score that is not a number, which would otherwise break the order.
            if (!(candidates[c].m_score > score))
                continue;
            // The entries behind shift down and the worst drops off. With three places holding -1,
            // 1.6 and 4, a score of 2 gives -1, 1.6 and 2.
            for (int32_t k = maxSlots - 1; k > c; --k)
                candidates[k] = candidates[k - 1];
            candidates[c] = Candidate{light, score};
            break;
        }
        // This is independent of being a candidate: a light that is visible but outscored stays
        // active, so that its shadow can fade out below.
        for (int32_t i = 0; i < maxSlots; ++i)
            if (slots[i].m_light == light)
                slots[i].m_inactive = false;
    }

    auto isCandidate = [&](const PSSG::PLightNode* light)
    {
        for (int32_t c = 0; c < maxSlots; ++c)
            if (candidates[c].m_light == light)
                return true;
        return false;
    };
    // The fade advances by the state of the previous frame before the new choice changes that
    // state. A slot emptied here can be filled again further down in the same run.
    for (int32_t i = 0; i < maxSlots; ++i)
    {
        Slot& slot = slots[i];
        if (slot.m_light == nullptr)
            continue;
        if (slot.m_state == Slot::c_fadingIn)
        {
            slot.m_fade += input.m_fadeInStep;
            // The comparison is strict: with a step of 0.25 the fade reaches 1 on the fourth step
            // and the slot turns steady on the fifth.
            if (slot.m_fade > 1.0f)
            {
                slot.m_fade = 1.0f;
                slot.m_state = Slot::c_steady;
            }
        }
        else if (slot.m_state == Slot::c_fadingOut)
        {
            slot.m_fade -= input.m_fadeOutStep;
            if (slot.m_fade < 0.0f)
            {
                slot = Slot{};
                continue;
            }
        }
        // A light that left the view takes its shadow with it at once.
        if (slot.m_inactive)
        {
            slot = Slot{};
            continue;
        }
        if (!isCandidate(slot.m_light))
        {
            if (slot.m_state != Slot::c_fadingOut)
                slot.m_state = Slot::c_fadingOut;
        }
        else if (slot.m_state == Slot::c_fadingOut)
        {
            // A light chosen again while fading out turns back from its present fade value, so its
            // shadow does not jump.
            slot.m_state = Slot::c_fadingIn;
        }
    }

    // The candidates that already hold a slot keep it.
    for (int32_t c = 0; c < maxSlots; ++c)
        for (int32_t i = 0; i < maxSlots; ++i)
            if (candidates[c].m_light != nullptr && slots[i].m_light == candidates[c].m_light)
                candidates[c].m_light = nullptr;
    // Remaining candidates take the free slots in score order. A slot still fading out is not
    // free, so a new light may have to wait for it although it scores better.
    int32_t next = 0;
    for (int32_t i = 0; i < maxSlots; ++i)
    {
        Slot& slot = slots[i];
        if (slot.m_light != nullptr)
            continue;
        while (next < maxSlots && candidates[next].m_light == nullptr)
            ++next;
        if (next == maxSlots)
            break;
        PSSG::PLightNode* light = candidates[next].m_light;
        slot = Slot{};
        slot.m_light = light;
        slot.m_state = Slot::c_fadingIn;
        // The score is stored only when a slot is taken; a light that keeps its slot keeps this
        // value, and the sort below uses it.
        slot.m_score = candidates[next].m_score;
        // A shadow that appears with its light needs no fade.
        const bool appeared = light->m_timeStampVisibility == input.m_frameStamp && light->m_newlyVisible;
        slot.m_fade = input.m_reset || light->m_type == PSSG::PLightNode::c_directionalCull || appeared ? 1.0f : 0.0f;
        ++next;
    }

    if (input.m_multipleCascadedLights != nullptr)
        *input.m_multipleCascadedLights = 0;
    // A forced light counts as wanting cascades even when it is not a cascaded one, and lights
    // that are still fading out count as well.
    int32_t cascaded = 0;
    bool forcedHoldsSlot = false;
    for (int32_t i = 0; i < maxSlots; ++i)
    {
        const PSSG::PLightNode* light = slots[i].m_light;
        if (light == nullptr)
            continue;
        const bool forced = isForced(input, light);
        forcedHoldsSlot = forcedHoldsSlot || forced;
        if (light->m_isCascaded || forced)
            ++cascaded;
    }
    // At most five slots: an insertion sort is the whole of it.
    for (int32_t i = 1; i < maxSlots; ++i)
        for (int32_t k = i; k > 0 && comesBefore(slots[k], slots[k - 1]); --k)
            std::swap(slots[k], slots[k - 1]);
    for (int32_t i = 0; i < c_slotCount; ++i)
    {
        Slot& slot = slots[i];
        if (slot.m_light == nullptr)
            continue;
        // Only one light gets the full set of splits. The forced light has the first claim;
        // otherwise a cascaded light must be the only one. Two cascaded lights with none forced
        // get one split each.
        const bool ownsCascades =
            isForced(input, slot.m_light) || (slot.m_light->m_isCascaded && cascaded == 1 && !forcedHoldsSlot);
        slot.m_splitCount = ownsCascades ? dreShadowRenderer::c_cascadeSplitCount : 1;
    }
    if (cascaded > 1 && input.m_multipleCascadedLights != nullptr)
        *input.m_multipleCascadedLights = 1;
}

} // namespace Tarvel
