// danBase.h
// Small services that the animation trees, blenders, joints and controllers
// share: the animation-type name tables rebuilt from the animation library's
// slots and the slot queries, the lookup of tree descriptions and of the
// element type that realises a description, access to a database named by a
// qualified name ("database#object") under a read lock, and the rigid
// transform with uniform scale. Apart from the two name tables nothing here
// keeps state.
#pragma once

#include "common/commoncore/tvString.h"
#include "scenegraph/nodes/PSSGNode.h"
#include "scenegraph/os/PSSGResult.h"

#include <cstdint>

namespace PSSG
{
class PDatabase;
class PDatabaseReadLock;
class PElement;
} // namespace PSSG

namespace Tarvel
{
class dliAnimTreeDesc;
class dliBaseBlenderDesc;

// ---- Animation-type tables and slots -------------------------------------------
// The animation library holds at most this many slots: the type tables have
// one more entry for their terminator.
constexpr uint32_t c_danMaxAnimationSlots = 19;

// Refills s_danEAnimationTypeEnumDict and the gameplay library's companion
// table from the slots of the current animation library: entry i is (slot
// i's id, i), the entry after the last slot (no name, -1). Without a library
// both tables hold only the terminator. The names are borrowed from the
// library, so the animation manager calls this after every (re)load. Slots
// beyond the tables' capacity are left out and reported through the error
// interface. Main thread.
void rebuildAnimationTypeDictionaries();
// Slots of the current animation library; 0 without one.
uint32_t getAnimationSlotCount();
// The id of slot index; null when index is not below the count or without a
// library.
const char* getAnimationSlotName(uint32_t index);
// The position of the slot whose id is exactly name; 0xFFFFFFFF for a null
// or unknown name or without a library.
uint32_t findAnimationSlot(const char* name);

// ---- Descriptions ---------------------------------------------------------------
// The tree description with exactly that id in the current animation
// library; null for a null or unknown id or without a library.
dliAnimTreeDesc* findAnimTreeDesc(const char* id);
// The scene-graph element type that realises a tree or blender description
// (the binding under key 0 of the description's reflected type); null for a
// null description or a type without binding.
PSSG::PElement* getDescElementType(const dliAnimTreeDesc* description);
PSSG::PElement* getDescElementType(const dliBaseBlenderDesc* description);
// getDescElementType of findAnimTreeDesc(id); null when either finds nothing.
PSSG::PElement* findAnimTreeDescElementType(const char* id);

// A tree description that survives a reload of the animation library: before
// the reload unresolve() keeps the description's id, after it resolve() looks
// the id up again (null when it is gone) and frees the text.
class danAnimTreeDescRef
{
public:
    danAnimTreeDescRef() = default;
    explicit danAnimTreeDescRef(dliAnimTreeDesc* description) : m_description(description) {}
    danAnimTreeDescRef(const danAnimTreeDescRef&) = delete;
    danAnimTreeDescRef& operator=(const danAnimTreeDescRef&) = delete;

    // Borrowed from the library; null while unresolved.
    dliAnimTreeDesc* get() const { return m_description; }
    void set(dliAnimTreeDesc* description)
    {
        m_description = description;
        m_id.destroy();
    }
    // The kept id while unresolved; empty while resolved.
    const CommonCore::tvString& getId() const { return m_id; }

    // id := the description's id, description := null. Nothing for an
    // unresolved reference.
    void unresolve();
    // description := findAnimTreeDesc(id), then the id text is freed.
    // Nothing for a resolved reference.
    void resolve();

private:
    dliAnimTreeDesc* m_description = nullptr;
    CommonCore::tvString m_id;
};

// ---- Databases by qualified name ---------------------------------------------------
// The id of the database that the text before the first "#" of
// qualifiedName names. 22 (PE_RESULT_INVALID_LINK) for a null name, a name without "#" or one that
// starts with it (the link resolver is not asked). Otherwise the link
// resolver's answer without loading; when that fails and load is set, the
// resource manager loads the file synchronously (only the editor loads) and
// the link resolver is asked once more. *databaseId is 0 unless the answer
// is 0.
PSSG::PResult resolveQualifiedDatabase(const char* qualifiedName, uint32_t* databaseId, bool load);

// Read access to the database of a qualified name, held from construction
// until release() or destruction: a scoped object, so every path out of the
// user's scope releases it.
class danDatabaseAccess
{
public:
    // Resolves qualifiedName (see resolveQualifiedDatabase) and, when that
    // succeeds, takes a read lock on the database, waiting for writers.
    danDatabaseAccess(const char* qualifiedName, bool load);
    ~danDatabaseAccess() { release(); }
    danDatabaseAccess(const danDatabaseAccess&) = delete;
    danDatabaseAccess& operator=(const danDatabaseAccess&) = delete;

    // The locked database; null without a lock or when the lock found no
    // database.
    PSSG::PDatabase* getDatabase() const;
    // The resolved database's id; 0 when the resolution failed.
    uint32_t getDatabaseId() const { return m_databaseId; }
    // The resolution's result code.
    PSSG::PResult getResult() const { return m_result; }
    bool isLocked() const { return m_lock != nullptr; }

    // Drops the read lock and frees its record; nothing without a lock.
    void release();
    // release(), then unloads the database and the databases it depends on
    // when the resolution found one (the id is kept, so a second call finds
    // nothing left to unload).
    void releaseAndUnload();

private:
    uint32_t m_databaseId = 0;
    PSSG::PResult m_result = PSSG::PE_RESULT_INVALID_LINK;
    PSSG::PDatabaseReadLock* m_lock = nullptr;
};

// ---- Rotations, transforms and axes -----------------------------------------------
// Blends unit quaternions (x, y, z, w) from a to b by fraction x: a is taken
// on b's side first; nearer than a cosine of 0.7 a normalised linear blend,
// else the spherical one.
PSSG::PVector4 interpolateRotation(float x, const PSSG::PVector4& a, const PSSG::PVector4& b);

// The unit vector of a danEAxis value: "X" 2, "-X" 1, "Y" 4, "-Y" 3, "Z" 6,
// "-Z" 5. A minus axis is the exact negation of its plus axis, negative zeros
// included; "NONE" (0) and any other value give the zero vector.
PSSG::PVector4 getAxisVector(int32_t axis);

// A rigid transform with uniform scale. Each member is a whole 16-byte
// vector so that the operations work on whole vectors; none of them
// allocates. Matrices are the scene graph's row-vector form: rows 0 to 2 the
// rotated and scaled axes, row 3 the translation.
class danTransform
{
public:
    // The identity.
    danTransform() : m_translation{0, 0, 0, 0}, m_rotation{0, 0, 0, 1}, m_scale(1.0f) {}
    danTransform(const PSSG::PVector4& rotation, const PSSG::PVector4& translation, float scale)
        : m_translation(translation), m_rotation(rotation), m_scale(scale)
    {
    }
    // No translation, scale 1.
    explicit danTransform(const PSSG::PVector4& rotation)
        : m_translation{0, 0, 0, 0}, m_rotation(rotation), m_scale(1.0f)
    {
    }
    // Translation from row 3, rotation and scale by decomposing rows 0 to 2.
    explicit danTransform(const PSSG::PMatrix4& matrix);
    // Rotation and scale by decomposing the three axes.
    danTransform(const PSSG::PVector4 axes[3], const PSSG::PVector4& translation);

    PSSG::PMatrix4 toMatrix() const;
    // This transform applied after other.
    danTransform compose(const danTransform& other) const;
    // this = this.compose(other).
    void composeWith(const danTransform& other) { *this = compose(other); }
    // rotation * q: q first, then this rotation.
    PSSG::PVector4 rotateQuaternion(const PSSG::PVector4& q) const;
    // scale * rotation(v); the fourth component is 0.
    PSSG::PVector4 transformVector(const PSSG::PVector4& vector) const;
    // transformVector(point) + translation; the fourth component is 0.
    PSSG::PVector4 transformPoint(const PSSG::PVector4& point) const;
    // Through the general inverse of the matrix. A transform of scale 0 has
    // none: it gives the identity.
    danTransform inverse() const;
    // The rotation (normalised first) as a unit axis and an angle in
    // [0, 2 pi]. Without a vector part (no rotation) the axis is +X (1, 0, 0)
    // and the angle 0 (or 2 pi for w < 0).
    void toAxisAngle(PSSG::PVector4& axis, float& angle) const;

    // Decomposes three axis vectors into a unit rotation and the mean of
    // their lengths; a mirroring triple (negative triple product) counts the
    // first length negative, so the rotation stays proper.
    static void decompose(const PSSG::PVector4 axes[3], PSSG::PVector4& rotation, float& scale);

    PSSG::PVector4 m_translation; // x, y, z; the fourth float is carried along
    PSSG::PVector4 m_rotation;    // unit quaternion (x, y, z, w)
    alignas(16) float m_scale;
};

// a + (b - a) * x for translation and scale, interpolateRotation for the
// rotation.
danTransform interpolate(float x, const danTransform& a, const danTransform& b);
// Moves from towards to by at most maxDistance and maxAngle (radians, the
// angle being acos of the plain four-component dot product). A distance of 0
// keeps from's translation, a negative one or one beyond the gap reaches to's;
// an angle of 0 keeps from's rotation and scale, a negative one or one beyond
// the angle reaches to's.
danTransform stepTowards(float maxDistance, float maxAngle, const danTransform& from, const danTransform& to);

} // namespace Tarvel
