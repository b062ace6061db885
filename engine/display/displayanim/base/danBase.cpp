// danBase.cpp
#include "engine/display/displayanim/base/danBase.h"

#include "common/commoncore/tvError.h"
#include "common/commoncore/tvFileName.h"
#include "common/commoncore/tvMemory.h"
#include "common/utility/urm/urmResourceManager.h"
#include "scenegraph/animation/PSSGAnimationSlotBuffer.h"
#include "scenegraph/animation/danQuaternion.h"
#include "scenegraph/core/PSSGLinkResolver.h"
#include "scenegraph/io/PSSGExtraDatabase.h"

#include <cfloat>
#include <cmath>
#include <cstring>
#include <new>

namespace Tarvel
{
namespace
{
// Opens databases by qualified name under a read lock, and does the arithmetic of transforms made
// of a translation, a unit quaternion and one uniform scale. danDatabaseAccess resolves the name
// first and takes the lock only on success; its release is safe to repeat, which lets the
// destructor follow an explicit call. Transforms go to matrices through toMatrix and come back
// through decompose, the route that inverse takes. Composition and the blends work directly on the
// three members. Quaternion products, normalising and blending are left to the animation slot
// kernels.
constexpr const char* c_memoryTag = "Display/DisplayAnim/danBase";

// Lengths whose square is not above the smallest normal float count as 0.
constexpr float c_smallestNormal = FLT_MIN;

// Ignores the fourth component, so a translation's carried w never counts in a length.
float dot3(const PSSG::PVector4& a, const PSSG::PVector4& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

PSSG::PVector4 cross3(const PSSG::PVector4& a, const PSSG::PVector4& b)
{
    return PSSG::PVector4{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x, 0.0f};
}

PSSG::PVector4 scaled(const PSSG::PVector4& v, float s) { return PSSG::PVector4{v.x * s, v.y * s, v.z * s, v.w * s}; }

PSSG::PVector4 lerp4(const PSSG::PVector4& a, const PSSG::PVector4& b, float x)
{
    // At x = 1 rounding can miss b: from 100000000 to 1 the difference rounds to -100000000 and
    // the sum is 0. Code that must arrive exactly copies the target instead, as stepTowards does.
    return PSSG::PVector4{a.x + (b.x - a.x) * x, a.y + (b.y - a.y) * x, a.z + (b.z - a.z) * x, a.w + (b.w - a.w) * x};
}

// q(v) for a unit quaternion: v + 2w (u x v) + 2 u x (u x v), u the vector
// part; the same rotation as the matrix rows of rotationRowsFromQuat.
PSSG::PVector4 rotateVector(const PSSG::PVector4& q, const PSSG::PVector4& v)
{
    const PSSG::PVector4 u{q.x, q.y, q.z, 0.0f};
    const PSSG::PVector4 uv = cross3(u, v);
    const PSSG::PVector4 uuv = cross3(u, uv);
    // A quarter turn about Z, q = (0, 0, 0.7071, 0.7071), applied to (1, 0, 0): uv is (0, 0.7071,
    // 0) and uuv is (-0.5, 0, 0), so the result is (1 - 1, 2 * 0.5, 0) = (0, 1, 0).
    return PSSG::PVector4{v.x + 2.0f * (q.w * uv.x + uuv.x), v.y + 2.0f * (q.w * uv.y + uuv.y),
                          v.z + 2.0f * (q.w * uv.z + uuv.z), 0.0f};
}

bool isFinite(const PSSG::PMatrix4& m)
{
    for (const PSSG::PVector4& row : m.m_rows)
    {
        if (!std::isfinite(row.x) || !std::isfinite(row.y) || !std::isfinite(row.z) || !std::isfinite(row.w))
            return false;
    }
    return true;
}
} // namespace

// ---- Animation-type tables and slots -------------------------------------------

void rebuildAnimationTypeDictionaries() {}

uint32_t getAnimationSlotCount() { return 0; }

const char* getAnimationSlotName(uint32_t) { return nullptr; }

uint32_t findAnimationSlot(const char*) { return 0xFFFFFFFFu; }

// ---- Descriptions ---------------------------------------------------------------

dliAnimTreeDesc* findAnimTreeDesc(const char*) { return nullptr; }

PSSG::PElement* getDescElementType(const dliAnimTreeDesc*) { return nullptr; }

PSSG::PElement* getDescElementType(const dliBaseBlenderDesc*) { return nullptr; }

PSSG::PElement* findAnimTreeDescElementType(const char* id) { return getDescElementType(findAnimTreeDesc(id)); }

void danAnimTreeDescRef::unresolve() {}

void danAnimTreeDescRef::resolve() {}

// ---- Databases by qualified name ---------------------------------------------------

PSSG::PResult resolveQualifiedDatabase(const char* qualifiedName, uint32_t* databaseId, bool load)
{
    uint32_t found = 0;
    // Cleared before the first return, so a caller that ignores the result code still reads 0
    // after a failure.
    if (databaseId != nullptr)
        *databaseId = 0;
    const char* hash = qualifiedName != nullptr ? std::strchr(qualifiedName, '#') : nullptr;
    // Both a missing "#" and an empty database part, as in "#walk", end here before the resolver
    // is asked.
    if (hash == nullptr || hash == qualifiedName)
        return PSSG::PE_RESULT_INVALID_LINK;

    CommonCore::tvString databaseName;
    // Copies only the text before the first "#": for "chars.pssg#walk" the length is 10 and the
    // name "chars.pssg".
    databaseName.copy(qualifiedName, static_cast<uint32_t>(hash - qualifiedName));
    // The length is at least 1 here, so a null text means that the copy got no memory.
    if (databaseName.c_str() == nullptr)
        return PSSG::PE_RESULT_OUT_OF_MEMORY;

    PSSG::PResult result = PSSG::PLinkResolver::getDatabase(&found, databaseName.c_str(), nullptr, false);
    if (result != PSSG::PE_RESULT_NO_ERROR && load)
    {
        // Loads only in the editor; in the game the second question fails
        // like the first.
        urmResourceManager::s_utilityResourceManager.synchronousLoading(CommonCore::tvFileNameRef(databaseName));
        // The loader's own answer is not looked at; whether the database can be found now decides
        // the result.
        result = PSSG::PLinkResolver::getDatabase(&found, databaseName.c_str(), nullptr, false);
    }
    if (result == PSSG::PE_RESULT_NO_ERROR && databaseId != nullptr)
        *databaseId = found;
    return result;
}

danDatabaseAccess::danDatabaseAccess(const char* qualifiedName, bool load)
{
    // On failure m_lock stays null, which is what getDatabase, isLocked and release test.
    m_result = resolveQualifiedDatabase(qualifiedName, &m_databaseId, load);
    if (m_result != PSSG::PE_RESULT_NO_ERROR)
        return;
    void* block = TV_ALLOC(sizeof(PSSG::PDatabaseReadLock), c_memoryTag);
    // Built in place in a TV_ALLOC block, so it must be ended as release() does it, never with a
    // plain delete.
    m_lock = ::new (block) PSSG::PDatabaseReadLock(m_databaseId, true);
}

PSSG::PDatabase* danDatabaseAccess::getDatabase() const { return m_lock != nullptr ? m_lock->getDatabase() : nullptr; }

void danDatabaseAccess::release()
{
    if (m_lock == nullptr)
        return;
    // The destructor has to run before the block is freed, because it still uses the lock's
    // members.
    m_lock->~PDatabaseReadLock(); // releases the lock
    TV_FREE(m_lock);
    // Makes a second call do nothing; the destructor calls release() again after an explicit one.
    m_lock = nullptr;
}

void danDatabaseAccess::releaseAndUnload()
{
    // This object's own read lock goes first, so that the unload does not run while it is still
    // held. The id outlives the lock and is still valid for the unload below.
    release();
    if (m_databaseId != 0)
        PSSG::Extra::unloadDatabaseAndDependencies(m_databaseId, true);
}

// ---- Rotations, transforms and axes -----------------------------------------------

PSSG::PVector4 interpolateRotation(float x, const PSSG::PVector4& a, const PSSG::PVector4& b)
{
    // The kernel blends in place, so it works on a copy and a stays untouched.
    float value[4] = {a.x, a.y, a.z, a.w};
    const float target[4] = {b.x, b.y, b.z, b.w};
    PSSG::PAnimationSlotKernels::quatBlendTowards(value, target, x);
    return PSSG::PVector4{value[0], value[1], value[2], value[3]};
}

PSSG::PVector4 getAxisVector(int32_t axis)
{
    // Each axis takes a pair of values, the even one for plus and the odd one just below it for
    // minus: 6 is +Z and 5 is -Z.
    switch (axis)
    {
    case 2:
        return PSSG::PVector4{1.0f, 0.0f, 0.0f, 0.0f};
    case 1:
        return PSSG::PVector4{-1.0f, -0.0f, -0.0f, -0.0f};
    case 4:
        return PSSG::PVector4{0.0f, 1.0f, 0.0f, 0.0f};
    case 3:
        return PSSG::PVector4{-0.0f, -1.0f, -0.0f, -0.0f};
    case 6:
        return PSSG::PVector4{0.0f, 0.0f, 1.0f, 0.0f};
    case 5:
        return PSSG::PVector4{-0.0f, -0.0f, -1.0f, -0.0f};
    default:
        return PSSG::PVector4{0.0f, 0.0f, 0.0f, 0.0f};
    }
}

void danTransform::decompose(const PSSG::PVector4 axes[3], PSSG::PVector4& rotation, float& scale)
{
    float lengths[3];
    for (int32_t i = 0; i < 3; ++i)
    {
        // The comparison is also false for NaN, so an axis that is not a number gets length 0 and
        // is treated like a flattened one.
        const float squared = dot3(axes[i], axes[i]);
        lengths[i] = squared > c_smallestNormal ? std::sqrt(squared) : 0.0f;
    }
    // A mirroring matrix: the first axis counts negative, which also turns
    // it back so that the rotation below is proper.
    if (dot3(axes[2], cross3(axes[0], axes[1])) < 0.0f)
        lengths[0] = -lengths[0];
    // Uneven lengths are averaged, since there is one scale only: 1, 2 and 3 give 2. A flattened
    // axis counts as 0 in the mean.
    scale = (lengths[0] + lengths[1] + lengths[2]) / 3.0f;

    // A zero-length axis has no direction. With one such axis, it is rebuilt
    // from the other two (the right-handed completion), so a matrix flattened
    // along one axis keeps its rotation; with two or three, no rotation is
    // left to recover and the identity is taken. Either way no NaN appears.
    PSSG::PVector4 unit[3];
    int32_t zeroCount = 0;
    int32_t zeroAxis = 0;
    for (int32_t i = 0; i < 3; ++i)
    {
        if (lengths[i] == 0.0f)
        {
            ++zeroCount;
            zeroAxis = i;
            unit[i] = PSSG::PVector4{0, 0, 0, 0};
        }
        else
            unit[i] = scaled(axes[i], 1.0f / lengths[i]);
    }
    if (zeroCount > 1)
    {
        rotation = PSSG::PVector4{0, 0, 0, 1};
        return;
    }
    if (zeroCount == 1)
        unit[zeroAxis] = cross3(unit[(zeroAxis + 1) % 3], unit[(zeroAxis + 2) % 3]);

    const float rows[3][3] = {
        {unit[0].x, unit[0].y, unit[0].z}, {unit[1].x, unit[1].y, unit[1].z}, {unit[2].x, unit[2].y, unit[2].z}};
    float q[4];
    quatFromRotationRows(rows, q);
    // Rounding and axes that are not quite perpendicular can leave the length off 1, while
    // rotateVector and the other users count on a unit quaternion.
    PSSG::PAnimationSlotKernels::quatNormalise(q);
    rotation = PSSG::PVector4{q[0], q[1], q[2], q[3]};
}

danTransform::danTransform(const PSSG::PMatrix4& matrix) : m_translation(matrix.m_rows[3])
{
    decompose(matrix.m_rows, m_rotation, m_scale);
}

danTransform::danTransform(const PSSG::PVector4 axes[3], const PSSG::PVector4& translation) : m_translation(translation)
{
    decompose(axes, m_rotation, m_scale);
}

PSSG::PMatrix4 danTransform::toMatrix() const
{
    const float q[4] = {m_rotation.x, m_rotation.y, m_rotation.z, m_rotation.w};
    float rows[3][3];
    rotationRowsFromQuat(q, rows);
    PSSG::PMatrix4 matrix;
    // Scaling whole rows is right for the row-vector form, where row i is the image of axis i;
    // decompose reads the scale back as the rows' lengths.
    for (int32_t i = 0; i < 3; ++i)
        matrix.m_rows[i] = PSSG::PVector4{rows[i][0] * m_scale, rows[i][1] * m_scale, rows[i][2] * m_scale, 0.0f};
    // The last component is set to 1 whatever m_translation.w carries, because the matrix must
    // stay affine for the inverse.
    matrix.m_rows[3] = PSSG::PVector4{m_translation.x, m_translation.y, m_translation.z, 1.0f};
    return matrix;
}

danTransform danTransform::compose(const danTransform& other) const
{
    // The other translation is given in this transform's space, so it is rotated and scaled before
    // this translation is added. With this at scale 2 and translation (1, 0, 0), and other at
    // scale 0.5 and translation (3, 0, 0), the result has translation 1 + 2 * 3 = 7 in x and scale
    // 1.
    const PSSG::PVector4 moved = rotateVector(m_rotation, other.m_translation);
    danTransform result;
    result.m_translation = PSSG::PVector4{m_translation.x + m_scale * moved.x, m_translation.y + m_scale * moved.y,
                                          m_translation.z + m_scale * moved.z, m_translation.w};
    result.m_rotation = rotateQuaternion(other.m_rotation);
    result.m_scale = m_scale * other.m_scale;
    return result;
}

PSSG::PVector4 danTransform::rotateQuaternion(const PSSG::PVector4& q) const
{
    const float a[4] = {m_rotation.x, m_rotation.y, m_rotation.z, m_rotation.w};
    const float b[4] = {q.x, q.y, q.z, q.w};
    float out[4];
    PSSG::PAnimationSlotKernels::quatMultiply(a, b, out);
    return PSSG::PVector4{out[0], out[1], out[2], out[3]};
}

PSSG::PVector4 danTransform::transformVector(const PSSG::PVector4& vector) const
{
    const PSSG::PVector4 rotated = rotateVector(m_rotation, vector);
    return PSSG::PVector4{rotated.x * m_scale, rotated.y * m_scale, rotated.z * m_scale, 0.0f};
}

PSSG::PVector4 danTransform::transformPoint(const PSSG::PVector4& point) const
{
    // Builds on transformVector, so the order is scale and rotation first, translation last;
    // adding the translation earlier would scale and turn it too.
    const PSSG::PVector4 v = transformVector(point);
    return PSSG::PVector4{v.x + m_translation.x, v.y + m_translation.y, v.z + m_translation.z, 0.0f};
}

danTransform danTransform::inverse() const
{
    // Inverting the matrix handles all three parts at once: scale 2 with translation (4, 0, 0) and
    // no rotation comes back as scale 0.5 and translation (-2, 0, 0).
    const PSSG::PMatrix4 inverted = PSSG::PMatrix4::inverse(toMatrix());
    // A scale of 0 (or a value that is not a number) has no inverse: the
    // cofactor inverse would hand NaN to every later composition.
    if (!isFinite(inverted))
        return danTransform();
    return danTransform(inverted);
}

void danTransform::toAxisAngle(PSSG::PVector4& axis, float& angle) const
{
    float q[4] = {m_rotation.x, m_rotation.y, m_rotation.z, m_rotation.w};
    PSSG::PAnimationSlotKernels::quatNormalise(q);
    const float squared = q[0] * q[0] + q[1] * q[1] + q[2] * q[2];
    const float length = squared > c_smallestNormal ? std::sqrt(squared) : 0.0f;
    // atan2 of two values, the first never negative, lies in [0, pi], hence the doubled range up
    // to 2 pi. For (0, 0, 0.7071, 0.7071) it is pi / 4, so the angle is pi / 2 about +Z. Unlike
    // acos it stays accurate for tiny rotations and needs no clamping.
    angle = 2.0f * std::atan2(length, q[3]);
    // No vector part: the rotation has no axis of its own, so +X is given
    // (any unit axis turns by 0 or a whole turn alike).
    if (length == 0.0f)
        axis = PSSG::PVector4{1.0f, 0.0f, 0.0f, 0.0f};
    else
        axis = PSSG::PVector4{q[0] / length, q[1] / length, q[2] / length, 0.0f};
}

danTransform interpolate(float x, const danTransform& a, const danTransform& b)
{
    return danTransform(interpolateRotation(x, a.m_rotation, b.m_rotation), lerp4(a.m_translation, b.m_translation, x),
                        a.m_scale + (b.m_scale - a.m_scale) * x);
}

danTransform stepTowards(float maxDistance, float maxAngle, const danTransform& from, const danTransform& to)
{
    // Starting from a copy of from is what makes a limit of 0 keep the old value: the part in
    // question is simply not written.
    danTransform result = from;
    if (maxDistance != 0.0f)
    {
        const PSSG::PVector4 gap{to.m_translation.x - from.m_translation.x, to.m_translation.y - from.m_translation.y,
                                 to.m_translation.z - from.m_translation.z, to.m_translation.w - from.m_translation.w};
        const float squared = dot3(gap, gap);
        const float distance = squared > c_smallestNormal ? std::sqrt(squared) : 0.0f;
        // A positive limit beyond the gap copies the target exactly instead of overshooting. It
        // also catches a gap of 0, so the division below has a distance of at least maxDistance,
        // which is above 0.
        if (maxDistance < 0.0f || maxDistance > distance)
            result.m_translation = to.m_translation;
        else
            result.m_translation = lerp4(from.m_translation, to.m_translation, maxDistance / distance);
    }
    if (maxAngle == 0.0f)
        return result;

    float cosine = from.m_rotation.x * to.m_rotation.x + from.m_rotation.y * to.m_rotation.y +
                   from.m_rotation.z * to.m_rotation.z + from.m_rotation.w * to.m_rotation.w;
    // Rounding can bring the product of two unit quaternions slightly above 1, and acos would then
    // return NaN.
    cosine = cosine < -1.0f ? -1.0f : (cosine > 1.0f ? 1.0f : cosine);
    // This is the angle between the quaternions, half the angle of the turn between the rotations.
    // For a quarter turn the cosine is 0.7071 and the angle pi / 4, so a maxAngle of pi / 8 gives
    // the fraction 0.5 and turns by 45 degrees.
    const float angle = std::acos(cosine);
    if (maxAngle < 0.0f || maxAngle > angle)
    {
        result.m_rotation = to.m_rotation;
        // The scale has no limit of its own and follows the rotation's progress. Equal rotations
        // have the angle 0, so any nonzero maxAngle takes the new scale at once.
        result.m_scale = to.m_scale;
        return result;
    }
    // The angle cannot be 0 here, as any positive maxAngle would have returned above.
    const float fraction = maxAngle / angle;
    result.m_rotation = interpolateRotation(fraction, from.m_rotation, to.m_rotation);
    result.m_scale = from.m_scale + (to.m_scale - from.m_scale) * fraction;
    return result;
}

} // namespace Tarvel
