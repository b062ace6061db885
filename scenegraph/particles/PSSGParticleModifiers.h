// PSSGParticleModifiers.h
// The stream modifiers that turn simulated particles into geometry:
// "particleRotatedQuadExplode" expands every live particle into a rotated,
// textured quad (four vertices, six indices), and
// "particleQuaternionExpand" and "particleQuaternionExpandTranspose" turn a
// particle's orientation and position into the rows of a transform for
// instanced geometry. The quad modifier takes its per-system settings from
// a PParticleRotateQuadPreprocessSettings object in the user data of the
// emitter node. The particle module registers the three modifiers.
//
// The process functions run on the scene graph's workers over batches of
// particles; everything they read is in their constant block and streams.
#pragma once

#include "common/commoncore/tvExport.h"
#include "scenegraph/core/PSSGObject.h"
#include "scenegraph/modifiers/PSSGModifier.h"
#include "scenegraph/nodes/PSSGNode.h"

#include <cstdint>

namespace PSSG
{
class PElement;
class PLinkHandler;

// The settings particle align types name.
enum PParticleAlignment : int32_t
{
    PPARTICLE_ALIGN_SCREEN = 0,
    PPARTICLE_ALIGN_AXE_Z = 1,
    PPARTICLE_ALIGN_VELOCITY = 2,
    PPARTICLE_ALIGN_AXE_X = 3,
    PPARTICLE_ALIGN_AXE_Y = 4,
    PPARTICLE_ALIGN_CONSTRAIN_AXE_X = 5,
    PPARTICLE_ALIGN_CONSTRAIN_AXE_Y = 6,
    PPARTICLE_ALIGN_CONSTRAIN_AXE_Z = 7,
};

// The per-system settings of the quad modifier, attached as user data to
// the emitter node. Never loaded or saved beyond its object part.
class TV_EXPORT PParticleRotateQuadPreprocessSettings : public PObject
{
public:
    // Reserved in the seed: the velocity-alignment flag of the constants.
    static constexpr uint32_t c_velocityAlignmentBit = 0x80000000u;

    PParticleRotateQuadPreprocessSettings(PDatabase* database, const char* name);

    const PElement* getElement() const override;
    bool isTypeOf(const PElement* type) const override;

    // Texture-atlas frames laid out along u.
    int32_t m_frameCount = 1;
    // Fractions of the life over which a particle grows in and shrinks out;
    // off when not above 0.
    float m_sizeInFraction = -1.0f;
    float m_sizeOutFraction = -1.0f;
    // How far the quads move towards the camera.
    float m_viewOffset = 0.0f;
    float m_ratioAtBirth = 1.0f;
    float m_ratioAtDeath = 1.0f;
    int32_t m_seed = 0; // bit 31 reserved
    int32_t m_alignment = PPARTICLE_ALIGN_SCREEN;
    uint8_t m_worldSpace = 1;
    // Turns velocities into world space when the particles are not.
    PMatrix4 m_matrix = PMatrix4::identity();

    // "PParticleRotateQuadPreprocessSettings" (parent "XXX"), no attributes.
    static PElement s_element;
};

// The block the quad preprocess hands to the process function (144 bytes).
struct PParticleQuadConstants
{
    PVector4 m_right;
    PVector4 m_up;
    PVector4 m_cameraPosition; // in the emitter node's space, w = 1
    int32_t m_frameCount;      // at least 1
    float m_sizeInFraction;
    float m_sizeOutFraction;
    float m_viewOffset;
    float m_ratioAtBirth;
    float m_ratioAtDeath;
    uint32_t m_seed; // bit 31: align to the velocity
    uint32_t m_worldSpace;
    PMatrix4 m_matrix;
};
static_assert(sizeof(PParticleQuadConstants) == 144, "the quad constants take 144 bytes");

namespace PParticleModifiers
{
constexpr uint32_t c_count = 3;
// In registration order: "particleRotatedQuadExplode",
// "particleQuaternionExpand", "particleQuaternionExpandTranspose"; null
// past the end.
TV_EXPORT PModifier* get(uint32_t position);

// The constants of one instance and frame: the camera of view taken into
// the space of node (its global matrix; null: the identity) and the
// settings (null: the defaults).
TV_EXPORT PParticleQuadConstants makeQuadConstants(const PNode* node, const PModifierView& view,
                                                   const PParticleRotateQuadPreprocessSettings* settings);
} // namespace PParticleModifiers

} // namespace PSSG
