// dpaSettings.h
// The settings of a particle effect (element "dpaSettings"): what a
// particle settings file holds beside its material. Particle systems that
// name the same file share one object, so the per-frame work of the
// systems only reads it; the editor changes it on the main thread and marks
// it modified with the frame of the change, so that the systems using it
// re-register themselves.
//
// The behaviour block is what goes to a system's particle simulation every
// frame: the emitter parameters and the wind force the frame adds. A
// system fills the wind force into its own copy of the block, never into
// the shared object.
#pragma once

#include "common/commoncore/tvExport.h"
#include "scenegraph/core/PSSGElement.h"
#include "scenegraph/core/PSSGObject.h"
#include "scenegraph/nodes/PSSGNode.h"
#include "scenegraph/os/PSSGResult.h"
#include "scenegraph/particles/PSSGParticleEmitterSettings.h"

#include <cstdint>

namespace PSSG
{
class PParser;
}

namespace Tarvel
{
// The block a system's simulation receives whole each frame.
struct dpaBehaviourBlock
{
    PSSG::PParticleEmitterSettings m_emitter;
    // The wind's acceleration of this frame (wind times the settings'
    // windCoeff); zero in the stored settings.
    PSSG::PVector4 m_windForce = {0.0f, 0.0f, 0.0f, 0.0f};
};

class TV_EXPORT dpaSettings final : public PSSG::PObject
{
public:
    // The name of the object in a settings file.
    static constexpr const char* c_objectName = "dpaSettings";
    // Per emission point when a file names none.
    static constexpr int32_t c_defaultCapacity = 256;
    // Largest capacity per point a file may ask for: the emitter's capacity
    // is this times at most 32 points, which must stay a modest allocation.
    static constexpr int32_t c_maxCapacity = 65536;

    dpaSettings(PSSG::PDatabase* database, const char* name) : PSSG::PObject(database, name) {}
    const PSSG::PElement* getElement() const override { return &s_element; }
    bool isTypeOf(const PSSG::PElement* type) const override { return s_element.isTypeOf(type); }

    // ---- Fields ------------------------------------------------------------
    // Particles per emission point.
    int32_t m_maxParticleCapacity = c_defaultCapacity;
    // 0: the system's transient flag decides; 1: full size; other: not.
    int32_t m_fullSize = 0;
    bool m_alwaysVisible = false;
    // Made by the editor as a system's own copy of the default settings;
    // never saved.
    bool m_temporary = false;
    // x: near fade distance, w: far fade distance (0 everywhere: no fade).
    PSSG::PVector4 m_fadeSettings = {0.0f, 0.0f, 0.0f, 0.0f};
    int32_t m_frameCount = 1;
    float m_sizeIn = 0.0f;
    float m_sizeOut = 0.0f;
    float m_ratioStart = 0.0f;
    float m_ratioEnd = 1.0f;
    float m_viewDirOffset = 0.0f;
    int32_t m_alignType = 0;
    bool m_worldSpace = true;
    float m_windCoeff = 0.0f;
    // Seconds over which an emission point's velocity follows its motion.
    float m_inheritVelocitySmoothing = 0.0f;
    PSSG::PVector4 m_autoRotateAxis = {0.0f, 0.0f, 1.0f, 0.0f};
    // Radians per second of particle time; 0 or less: no rotation.
    float m_autoRotateSpeed = 0.0f;
    // The night-and-day channel that scales emission; past the frame's
    // channels the factor is 1.
    int32_t m_nightDayChannel = 0;
    dpaBehaviourBlock m_behaviour;

    // The emitter shape lives in the behaviour block.
    int32_t getEmitterType() const { return m_behaviour.m_emitter.m_emitterType; }

    // ---- Editor bookkeeping ---------------------------------------------------
    bool isModified() const { return m_modified; }
    uint64_t getLastModificationFrame() const { return m_lastModificationFrame; }
    void setModified(bool modified, uint64_t frame)
    {
        m_modified = modified;
        m_lastModificationFrame = frame;
    }

    // The particle manager's settings copy: the behaviour block, frameCount,
    // viewDirOffset, maxParticleCapacity, alwaysVisible, alignType,
    // windCoeff, autoRotateAxis, autoRotateSpeed, nightDayChannel and
    // fullSize of source.
    void copySettingsFrom(const dpaSettings& source);

    // ---- Files ------------------------------------------------------------------
    // Reads the attributes present (the others keep their values); a
    // capacity outside 0..c_maxCapacity or a non-finite number is corrupt
    // (6). Then the object base and what is left of the element.
    PSSG::PResult load(PSSG::PParser& parser);
    // Every attribute; the temporary mark is not written.
    PSSG::PResult save(PSSG::PParser& parser);
    PSSG::PResult cloneData(PSSG::PObject* clone, PSSG::PLinkHandler* handler) override;

    // Registers the element and its file functions; part of the engine's
    // element-type list.
    static bool s_registerElementType();

    // Element "dpaSettings" (parent "XXX").
    static PSSG::PElement s_element;

private:
    bool m_modified = false;
    uint64_t m_lastModificationFrame = 0;
};

} // namespace Tarvel
