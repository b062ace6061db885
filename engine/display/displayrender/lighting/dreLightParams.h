// dreLightParams.h
// One visible light as the frame's lighting reads it: built once per frame
// by the light renderer from the light node, then read without locks by the
// deferred passes and the forward light selection and upload.
#pragma once

#include "scenegraph/geometry/PSSGExtraBoundingVolumes.h"

#include <cstdint>

namespace PSSG
{
class PLightNode;
}

namespace Tarvel
{
struct dreLightParams
{
    PSSG::PVector4 position{0.0f, 0.0f, 0.0f, 1.0f};
    // The light's intensity times its night-day channel factor.
    float intensity = 0.0f;
    PSSG::PVector4 color{0.0f, 0.0f, 0.0f, 0.0f};
    float rangeOrCosAngle = 0.0f;
    // Normalised minus third axis of the world matrix.
    PSSG::PVector4 direction{0.0f, 0.0f, -1.0f, 0.0f};
    float length = 0.0f;
    // Range, cosine of half the outer cone angle, reciprocal of the cosine
    // difference of the inner and outer half angles, 0.
    PSSG::PVector4 attenuationData{0.0f, 0.0f, 0.0f, 0.0f};
    PSSG::PVector4 tubeAxis{0.0f, 0.0f, 0.0f, 0.0f};
    int32_t type = 0;
    PSSG::Extra::POrientedBox bounds{};
    // The light node when it casts shadows, else null.
    PSSG::PLightNode* shadowLight = nullptr;
};

// Where a cubemap's or probe volume's shader reads positions from: the
// inverse of its affine world matrix, last column (0, 0, 0, 1). One form
// for the deferred volumes and the forward objects.
inline PSSG::PMatrix4 dreWorldToLocal(const PSSG::PMatrix4& world)
{
    PSSG::PMatrix4 inverse = PSSG::PMatrix4::affineInverse(world);
    for (uint32_t r = 0; r < 3; ++r)
        inverse.m_rows[r].w = 0.0f;
    inverse.m_rows[3].w = 1.0f;
    return inverse;
}

} // namespace Tarvel
