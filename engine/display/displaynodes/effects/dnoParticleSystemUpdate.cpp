// dnoParticleSystemUpdate.cpp
// The particle system's per-frame preparation for drawing, its bounds and
// its re-registration after its settings were edited. A frame task calls
// updateForRendering once per system; systems that share one settings
// object run in parallel, so nothing here writes the settings.
#include "common/commoncore/tvCrt.h"
#include "common/commoncore/tvTag.h"
#include "engine/display/displaynodes/effects/dnoParticleSystem.h"
#include "engine/display/displayparticle/dpaEmitter.h"
#include "engine/display/displayparticle/dpaParticleManager.h"
#include "engine/display/displayparticle/dpaSettings.h"
#include "engine/world/worldgame/wgaOcclusionManager.h"
#include "scenegraph/animation/danQuaternion.h"
#include "scenegraph/particles/PSSGParticleBehavior.h"
#include "scenegraph/particles/PSSGParticleBounds.h"
#include "scenegraph/particles/PSSGParticleNetworkInstance.h"
#include "scenegraph/render/PSSGRenderInterface.h"
#include "scenegraph/shading/PSSGRenderInstance.h"
#include "scenegraph/shading/PSSGRenderNode.h"
#include "scenegraph/shading/PSSGShaderInstance.h"
#include "scenegraph/shading/PSSGShaderParameter.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace Tarvel
{
namespace
{
constexpr const char* c_fadeParameter = "g_fadeInOut";

float lengthSquared(float x, float y, float z) { return x * x + y * y + z * z; }

// 1 / sqrt(x) refined by two Newton steps from a single-precision start.
float reciprocalSqrt(float x)
{
    float y = 1.0f / std::sqrt(x);
    for (int32_t step = 0; step < 2; ++step)
        y = y * (1.5f - 0.5f * x * y * y);
    return y;
}

void setFadeParameter(PSSG::PRenderNode* node, const PSSG::PVector4& fade)
{
    // Built once; the frame tasks of many systems ask for it at once.
    static const CommonCore::tvTag s_fadeTag(c_fadeParameter);
    // Only the first render instance gets the value. A node without an instance or shader is
    // passed over quietly.
    PSSG::PRenderInstance* first = node->getFirstRenderInstance();
    PSSG::PShaderInstance* shader = first != nullptr ? first->getShader() : nullptr;
    if (shader == nullptr)
        return;
    const int32_t index = shader->getParameterIndex(s_fadeTag);
    // Guards the write: a shader that does not have the fade parameter yields no definition here
    // and is left alone.
    const PSSG::PShaderParameterDefinition* definition = shader->getParameterDefinition(index);
    if (definition != nullptr)
        (void)shader->setVector4(index, &fade.x, definition->getKind(), definition->getFormat());
}
} // namespace

void dnoParticleSystem::updateForRendering(const PSSG::PVector4& cameraPosition, const PSSG::PVector4& wind,
                                           const FrameData& frame, const float* nightDayValues, uint32_t nightDayCount)
{
    PSSG::PRenderNode* node = m_emitter != nullptr ? m_emitter->getRenderNode() : nullptr;
    // Returns before the restart state is touched, so a restart asked for while there is no
    // emitter waits until one exists.
    if (m_settings == nullptr || node == nullptr)
    {
        setVisible(false);
        return;
    }
    const PSSG::PVector4 fade = m_settings->m_fadeSettings;
    // One positive component is enough to switch the distance test on; with all four at 0 the
    // system is not hidden by distance.
    const bool fadeOn = std::max(std::max(fade.x, fade.y), std::max(fade.z, fade.w)) > 0.0f;
    m_emitter->setAlwaysVisible(isAlwaysVisible());
    m_emitter->setFarDistance(fade.w);

    // Stands before setEmitting so that the emission it switches on reaches the behaviour in the
    // same frame. The new seed makes the restarted run differ from the last one.
    if (m_restartState == 1)
    {
        if (PSSG::PParticleEmitterInterface* emitter = PSSG::getParticleEmitterInterface(node))
            emitter->restartBehaviour();
        m_emitter->getRuntimeData().m_randomSeed = uint32_t(CommonCore::tvRand());
        m_emissionEnable = true;
    }
    m_restartState = 0;
    if (PSSG::PParticleModifierBehavior* behaviour = m_emitter->getBehaviour())
        behaviour->setEmitting(m_emissionEnable);

    if (m_settings->m_maxParticleCapacity != m_currentMaxCapacity)
    {
        m_currentMaxCapacity = m_settings->m_maxParticleCapacity;
        if (!recreateEmitter(dpaEmitterDatabase::c_releaseDeferred))
        {
            setVisible(false);
            return;
        }
        // The node fetched at the top belonged to the emitter just replaced, so it must be fetched
        // again before anything below uses it.
        node = m_emitter->getRenderNode();
        if (node == nullptr)
        {
            setVisible(false);
            return;
        }
    }

    // Has to come before the distance test, since it also computes the bounds that the test reads.
    updateRenderNodeTransform(node);
    m_position = getGlobalMatrix().m_rows[3];

    if (fadeOn)
    {
        const PSSG::PVector4& mn = node->getBoundsMin();
        const PSSG::PVector4& mx = node->getBoundsMax();
        m_renderRadiusSquared = 0.5f * lengthSquared(mx.x - mn.x, mx.y - mn.y, mx.z - mn.z);
        m_renderCentre = PSSG::PVector4{(mn.x + mx.x) * 0.5f, (mn.y + mx.y) * 0.5f, (mn.z + mx.z) * 0.5f, 0.0f};
        m_boundsUnknown = false;
        const float c[3] = {cameraPosition.x, cameraPosition.y, cameraPosition.z};
        const float lo[3] = {mn.x, mn.y, mn.z};
        const float hi[3] = {mx.x, mx.y, mx.z};
        float nearSquared = 0.0f;
        float farSquared = 0.0f;
        // Sums the squared distance to the nearest point of the box and to its farthest corner,
        // axis by axis. With the box from -1 to 1 and the camera at 3, the near part is 2 * 2 = 4
        // and the far part, measured to -1, is 4 * 4 = 16. Inside the box the near distance is 0.
        for (uint32_t k = 0; k < 3; ++k)
        {
            const float outside = c[k] < lo[k] ? lo[k] - c[k] : (c[k] > hi[k] ? c[k] - hi[k] : 0.0f);
            nearSquared += outside * outside;
            const float corner = std::fabs(c[k] - lo[k]) < std::fabs(c[k] - hi[k]) ? hi[k] : lo[k];
            farSquared += (c[k] - corner) * (c[k] - corner);
        }
        // Inside the near fade distance of the whole box, or beyond the far.
        if (fade.x * fade.x > farSquared || nearSquared > fade.w * fade.w)
        {
            // Squares are compared to save the roots: a near distance of 10 hides a box whose
            // farthest corner is at 9, as 100 > 81. The return also skips the emitter update, so
            // nothing below runs for a hidden system.
            setVisible(false);
            return;
        }
    }

    setFadeParameter(node, fade);
    // Zero in the settings leaves the choice to the system, and then transient ones run at full
    // size; 1 forces it on and any other value off.
    m_fullSize = m_settings->m_fullSize != 0 ? m_settings->m_fullSize == 1 : isTransient();
    updateEmitterData(node, wind, frame, nightDayValues, nightDayCount);

    bool visible = true;
    if (PSSG::PParticleModifierBehavior* behaviour = m_emitter->getBehaviour())
    {
        // With emission off, the system stays visible until its last particle has died; only then
        // is the emission marked as ended.
        visible = m_emissionEnable || behaviour->hasLiveParticles();
        m_emissionEnded = !visible;
    }
    setVisible(visible);
}

void dnoParticleSystem::updateRenderNodeTransform(PSSG::PRenderNode* renderNode)
{
    // The matrix is set before computeBounds so that the bounds belong to this frame's placement
    // and not to the last one.
    renderNode->setGlobalMatrix(PSSG::PMatrix4::compose(getGlobalMatrix(), renderNode->getLocalMatrix()));
    if (PSSG::PParticleEmitterInterface* emitter = PSSG::getParticleEmitterInterface(renderNode))
        emitter->computeBounds();
}

void dnoParticleSystem::updateEmitterData(PSSG::PRenderNode* renderNode, const PSSG::PVector4& wind,
                                          const FrameData& frame, const float* nightDayValues, uint32_t nightDayCount)
{
    // The particles live in world space under the node.
    renderNode->setLocalMatrix(inverseGlobalMatrix());
    // The system's matrix times the inverse set above is the identity, so it is stored directly.
    // In the next frame updateRenderNodeTransform combines the new matrix with this inverse, which
    // leaves just the movement in between.
    renderNode->setGlobalMatrix(PSSG::PMatrix4::identity());

    const dpaSettings& settings = *m_settings;
    // This data belongs to the system's own emitter, so it can be written here, while the settings
    // above are held by const reference.
    dpaEmitterRuntimeData& runtime = m_emitter->getRuntimeData();
    runtime.m_frameCount = settings.m_frameCount;
    runtime.m_sizeIn = settings.m_sizeIn;
    runtime.m_sizeOut = settings.m_sizeOut;
    runtime.m_ratioStart = settings.m_ratioStart;
    runtime.m_ratioEnd = settings.m_ratioEnd;
    runtime.m_viewDirOffset = settings.m_viewDirOffset;
    runtime.m_alignType = settings.m_alignType;
    runtime.m_worldSpace = settings.m_worldSpace;
    runtime.m_globalMatrix = getGlobalMatrix();

    PSSG::PParticleModifierBehavior* behaviour = m_emitter->getBehaviour();
    if (behaviour != nullptr)
    {
        behaviour->setUseGameTime(m_useGameTime != 0 ? 1u : 0u);
        // The wind goes into this system's copy of the block: the settings
        // object is shared by systems whose frame tasks run at once.
        dpaBehaviourBlock block = settings.m_behaviour;
        block.m_windForce = PSSG::PVector4{wind.x * settings.m_windCoeff, wind.y * settings.m_windCoeff,
                                           wind.z * settings.m_windCoeff, 0.0f};
        PSSG::PParticleEmitterSettings& parameters = behaviour->getEmitterParameters();
        // Overwritten from the settings in each update, which keeps the wind added below from
        // piling up frame after frame.
        parameters = block.m_emitter;
        // The simulation takes one acceleration: the wind adds to gravity.
        parameters.m_gravity.x += block.m_windForce.x;
        // A gravity of -10 with a scaled wind of 1 on this axis gives -9.
        parameters.m_gravity.y += block.m_windForce.y;
        parameters.m_gravity.z += block.m_windForce.z;
        // A negative channel, one past the end or a missing array means full intensity, 1. The
        // sign is tested before the cast, as -1 would turn into a huge index.
        const int32_t channel = settings.m_nightDayChannel;
        behaviour->setEmissionIntensity(channel >= 0 && uint32_t(channel) < nightDayCount && nightDayValues != nullptr
                                            ? nightDayValues[channel]
                                            : 1.0f);
        // A new emitter binds its points once; the vectors stay in place
        // while it lives.
        if (behaviour->getEmissionPointCount() == 0)
        {
            // The sources go by rank: linked nodes first, then the system's own local points, and
            // otherwise a single point at the system itself. The emitter gets addresses, so later
            // matrix updates reach it without binding again.
            uint32_t count = 0;
            if (m_emissionNodes.size() != 0)
            {
                count = std::min(m_emissionNodes.size(), c_maxEmissionPoints);
                for (uint32_t i = 0; i < count; ++i)
                {
                    auto* target = static_cast<PSSG::PNode*>(m_emissionNodes[i].m_object);
                    // An entry without a node falls back on the system's own matrix, so the slot
                    // is still filled.
                    behaviour->setEmissionPoint(i, target != nullptr ? &target->getGlobalMatrix() : &getGlobalMatrix(),
                                                &m_velocity);
                }
            }
            else if (m_emissionPointLocalMatrices.size() != 0)
            {
                count = std::min(m_emissionPointGlobalMatrices.size(), c_maxEmissionPoints);
                for (uint32_t i = 0; i < count; ++i)
                    behaviour->setEmissionPoint(i, &m_emissionPointGlobalMatrices[i], &m_emissionPointVelocities[i]);
            }
            else
            {
                count = 1;
                behaviour->setEmissionPoint(0, &getGlobalMatrix(), &m_velocity);
            }
            behaviour->setEmissionPointCount(count);
        }
    }
    if (m_emissionPointLocalMatrices.size() == 0)
        return;

    float r[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    // Without a positive speed or with an axis of zero length, r stays the identity and the points
    // are not turned.
    if (settings.m_autoRotateSpeed > 0.0f)
    {
        const PSSG::PVector4& a = settings.m_autoRotateAxis;
        const float squared = lengthSquared(a.x, a.y, a.z);
        if (squared > 0.0f)
        {
            const float scale = reciprocalSqrt(squared);
            // A quaternion takes half the angle: speed 1 at time 3 gives 1.5 for a turn of 3
            // radians. The product is formed in double because the running time grows, and it
            // comes from the time itself, so no error adds up over the frames.
            const float half =
                float(double(settings.m_autoRotateSpeed) * dpaParticleManager::s_getParticleTime() * 0.5);
            const float s = std::sin(half);
            const float q[4] = {a.x * scale * s, a.y * scale * s, a.z * scale * s, std::cos(half)};
            rotationRowsFromQuat(q, r);
        }
    }
    const float dt = float(frame.m_timeStep);
    const float smoothing = std::max(settings.m_inheritVelocitySmoothing, 0.0f);
    // Share of the new velocity in the running mean: a step of 0.02 with smoothing 0.1 gives 0.2,
    // and a step longer than the smoothing is capped at 1. Without smoothing the new value counts
    // fully.
    const float weight = dt > 0.0f && smoothing > 0.0f ? std::min(dt / smoothing, 1.0f) : 1.0f;
    // The global matrices and velocities are indexed by the local list's count, so all three lists
    // must have the same length.
    for (uint32_t i = 0; i < m_emissionPointLocalMatrices.size(); ++i)
    {
        PSSG::PMatrix4 m = PSSG::PMatrix4::compose(getGlobalMatrix(), m_emissionPointLocalMatrices[i]);
        // Each new row mixes all three old ones, so they are read from a copy; otherwise row 1
        // would already use the turned row 0. Row 3 is not touched, so a point spins in place.
        const PSSG::PMatrix4 unrotated = m;
        for (uint32_t k = 0; k < 3; ++k)
        {
            const PSSG::PVector4* rows = unrotated.m_rows;
            m.m_rows[k] = PSSG::PVector4{r[k][0] * rows[0].x + r[k][1] * rows[1].x + r[k][2] * rows[2].x,
                                         r[k][0] * rows[0].y + r[k][1] * rows[1].y + r[k][2] * rows[2].y,
                                         r[k][0] * rows[0].z + r[k][1] * rows[1].z + r[k][2] * rows[2].z,
                                         r[k][0] * rows[0].w + r[k][1] * rows[1].w + r[k][2] * rows[2].w};
        }
        // With no time step the velocity keeps its last value, which also avoids a division by
        // zero. Moving from 1 to 3 in 0.5 gives 4; with weight 0.2 and an old velocity of 10 the
        // result is 0.8 + 8 = 8.8.
        if (dt > 0.0f)
        {
            const PSSG::PVector4& from = m_emissionPointGlobalMatrices[i].m_rows[3];
            const PSSG::PVector4& to = m.m_rows[3];
            const float inverse = 1.0f / dt;
            PSSG::PVector4& v = m_emissionPointVelocities[i];
            v.x = (to.x - from.x) * inverse * weight + v.x * (1.0f - weight);
            v.y = (to.y - from.y) * inverse * weight + v.y * (1.0f - weight);
            v.z = (to.z - from.z) * inverse * weight + v.z * (1.0f - weight);
            v.w = 0.0f;
        }
        // Stored last because the velocity above needs the previous position from this same entry.
        m_emissionPointGlobalMatrices[i] = m;
    }
}

void dnoParticleSystem::computeBounds(PSSG::PVector4& minimum, PSSG::PVector4& maximum) const
{
    // Without settings both outputs stay untouched, so the caller has to give them usable values
    // beforehand.
    if (m_settings == nullptr)
        return;
    // Built from the current global matrix instead of the stored matrices, so the result does not
    // depend on whether updateEmitterData has run. The rotation is not applied here but passed on
    // as axis and flag.
    CommonCore::tvVector<PSSG::PMatrix4> points;
    points.reserve(m_emissionPointLocalMatrices.size());
    for (uint32_t i = 0; i < m_emissionPointLocalMatrices.size(); ++i)
        points.push_back(PSSG::PMatrix4::compose(getGlobalMatrix(), m_emissionPointLocalMatrices[i]));
    const PSSG::PParticleBounds::PBox box = PSSG::PParticleBounds::computeBounds(
        m_settings->m_behaviour.m_emitter, points.size() != 0 ? &points[0] : nullptr, points.size(),
        m_settings->m_autoRotateAxis, m_settings->m_autoRotateSpeed != 0.0f);
    points.destroy();
    minimum = box.m_min;
    maximum = box.m_max;
}

void dnoParticleSystem::refreshZoneRegistration(wgaOcclusionManager* occlusionManager, PSSG::PNode* transientRoot)
{
    (void)transientRoot; // the manager tells placed from transient objects itself
    if (occlusionManager == nullptr || m_settings == nullptr || m_emitter == nullptr ||
        m_emitter->getRenderNode() == nullptr)
        return;
    const uint64_t frame = PSSG::PRenderInterface::s_renderInterface != nullptr
                               ? PSSG::PRenderInterface::s_renderInterface->getFrameCounter()
                               : 0;
    // Lets through the frame of the edit and the one after it: for an edit in frame 10, frames 10
    // and 11 refresh and frame 12 returns. The extra frame catches an edit made after this call
    // had already run.
    if (m_settings->getLastModificationFrame() + 1 < frame)
        return;
    occlusionManager->refreshObject(this);
}

} // namespace Tarvel
