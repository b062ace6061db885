// PSSGStartupRegistration.cpp
#include "scenegraph/init/PSSGStartupRegistration.h"

#include "scenegraph/animation/PSSGAnimation.h"
#include "scenegraph/animation/PSSGAnimationBlender.h"
#include "scenegraph/animation/PSSGAnimationChannel.h"
#include "scenegraph/animation/PSSGAnimationController.h"
#include "scenegraph/animation/PSSGAnimationNetworkInstance.h"
#include "scenegraph/animation/PSSGAnimationSet.h"
#include "scenegraph/animation/PSSGCompactAnimation.h"
#include "scenegraph/animation/PSSGTimeController.h"
#include "scenegraph/core/PSSGElement.h"
#include "scenegraph/core/PSSGElementCatalogue.h"
#include "scenegraph/core/PSSGFakeLinkProxy.h"
#include "scenegraph/io/PSSGAssetReport.h"
#include "scenegraph/io/PSSGBinaryObject.h"
#include "scenegraph/io/PSSGDatabaseReadWrite.h"
#include "scenegraph/io/PSSGLayer.h"
#include "scenegraph/io/PSSGNamingConflict.h"
#include "scenegraph/io/PSSGUserAttribute.h"
#include "scenegraph/io/PSSGXmlParser.h"
#include "scenegraph/modifiers/PSSGModifierNetwork.h"
#include "scenegraph/modifiers/PSSGModifierNetworkInstance.h"
#include "scenegraph/modifiers/PSSGMorphModifierWeights.h"
#include "scenegraph/nodes/PSSGCameraNode.h"
#include "scenegraph/nodes/PSSGNode.h"
#include "scenegraph/nodes/PSSGSegmentSet.h"
#include "scenegraph/nodes/PSSGSkeleton.h"
#include "scenegraph/render/PSSGRenderTarget.h"
#include "scenegraph/render/PSSGTexture.h"
#include "scenegraph/renderdata/PSSGDataBlock.h"
#include "scenegraph/renderdata/PSSGRenderDataSource.h"
#include "scenegraph/renderdata/PSSGRenderIndexSource.h"
#include "scenegraph/renderdata/PSSGRenderStream.h"
#include "scenegraph/shading/PSSGMaterial.h"
#include "scenegraph/shading/PSSGRenderInstance.h"
#include "scenegraph/shading/PSSGShaderGroup.h"
#include "scenegraph/shading/PSSGShaderInstance.h"
#include "scenegraph/shading/PSSGShaderProgram.h"

#include "common/commoncore/tvCrt.h"
#include "scenegraph/animation/PSSGAnimationDataSource.h"
#include "scenegraph/animation/PSSGAnimationHierarchyNode.h"
#include "scenegraph/animation/PSSGAnimationKeyDataType.h"
#include "scenegraph/core/PSSGDatabase.h"
#include "scenegraph/core/PSSGLinkProxy.h"
#include "scenegraph/core/PSSGLinkResolver.h"
#include "scenegraph/core/PSSGRenderDataType.h"
#include "scenegraph/geometry/PSSGABTriangleTree.h"
#include "scenegraph/geometry/PSSGMesh.h"
#include "scenegraph/io/PSSGBinaryObject.h"
#include "scenegraph/modifiers/PSSGAnimationMorphTarget.h"
#include "scenegraph/nodes/PSSGCamera.h"
#include "scenegraph/nodes/PSSGLightNode.h"
#include "scenegraph/nodes/PSSGRootNode.h"
#include "scenegraph/particles/PSSGParticleBehavior.h"
#include "scenegraph/particles/PSSGParticleNetworkInstance.h"
#include "scenegraph/render/PSSGRenderLayer.h"
#include "scenegraph/shading/PSSGCompileNode.h"
#include "scenegraph/shading/PSSGLODRenderNode.h"
#include "scenegraph/shading/PSSGRenderNode.h"
#include "scenegraph/shading/PSSGShaderDefinitions.h"
#include "scenegraph/shading/PSSGShaderParameter.h"
#include "scenegraph/shading/PSSGSkinNode.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <iterator>
#include <optional>
#include <type_traits>

namespace PSSG
{
namespace
{
// ---- Building blocks of the accessor functions ----------------------------------
//
// Getters write the value to the destination as the kind stores it (a text
// pointer, a PObject*, a uint32_t, floats, a byte for booleans); setters
// receive the text itself for texts and a pointer to the value otherwise (a
// PObject* for links). Indexed properties answer 3 past their count.

// A text fixed at compile time, so that a static text property needs no
// function of its own.
template <size_t N>
struct FixedText
{
    // The constructor is implicit so that a plain literal can stand as a template argument, as in
    // icon<"mesh.png">(). N is deduced from the literal, and the characters are copied while
    // compiling, since a pointer to a string literal may not itself be a template argument.
    constexpr FixedText(const char (&text)[N])
    {
        // N counts the literal's ending zero, so the loop copies that too and m_text can be handed
        // out as a C string. "mesh.png" has 8 characters, which makes N 9.
        for (size_t i = 0; i < N; ++i)
            m_text[i] = text[i];
    }
    // Has to stay public: a class type can be used for a template parameter only when its data
    // members are all public and not mutable.
    char m_text[N];
};

// A getter that needs neither the object nor the index. Text is a template parameter object with
// static storage, so the pointer written here stays valid for the whole run. Equal literals of
// equal length name the same instantiation, so the many records with "animation01.png" share one
// function.
template <FixedText Text>
int32_t getFixedText(void* value, const PBase*, uint32_t)
{
    *static_cast<const char**>(value) = Text.m_text;
    // A static text has no way to fail, so the answer is 0 even when no object is given.
    return PE_RESULT_NO_ERROR;
}

// Writes exactly sizeof(V) bytes, with V deduced from what the reader returns. The reader's return
// type therefore has to fit the property's kind: a Float3 writes 12 bytes, a bool one byte, a
// const char* the pointer and not the characters. A reader that returned a size_t for an unsigned
// property would write past the four bytes meant for it.
template <typename V>
void store(void* destination, const V& value)
{
    // Copied as raw bytes, so the destination needs no particular alignment and the caller can
    // pass an untyped buffer.
    std::memcpy(destination, &value, sizeof(V));
}

// The counterpart of store for setters, with one difference: V is named by the caller, because a
// void pointer gives nothing to deduce it from. It must be the type that the matching getter
// stores, or a value would not survive being read and written back.
template <typename V>
V load(const void* source)
{
    // For a text the source pointer is already the first character, so it is passed on as it is.
    // Copying from it as from other values would take the first characters of the text for an
    // address.
    if constexpr (std::is_same_v<V, const char*>)
        return static_cast<const char*>(source);
    else
    {
        // V has to be default constructible and trivially copyable for this copy through a local.
        // Float3, Float4, PMatrix4, the plain numbers and pointers go through here.
        V value{};
        std::memcpy(&value, source, sizeof(V));
        return value;
    }
}

// The answer of an operation: its result, or 0 for one that has none.
template <typename Call>
int32_t resultOf(Call call)
{
    // Decided at compile time from the type of the call. An ordinary if would not compile, because
    // int32_t(call()) is ill-formed when the call returns void.
    if constexpr (std::is_void_v<decltype(call())>)
    {
        // Setters without a result, such as setNodeMask or setLocalBase, count as succeeded once
        // they return.
        call();
        return PE_RESULT_NO_ERROR;
    }
    else
        return int32_t(call());
}

// Turns a reader into a plain function with the getter signature. Read is itself a template
// argument, a function address or a captureless lambda, so each pair of T and Read gets its own
// function and a record needs to hold nothing but the pointer.
template <typename T, auto Read>
int32_t reads(void* value, const PBase* object, uint32_t)
{
    // The cast to T is not checked. It relies on the getter being called with an object of the
    // class that owns the record, which is why a record has to stand in the group of the class
    // named as T.
    store(value, Read(*static_cast<const T*>(object)));
    return PE_RESULT_NO_ERROR;
}

// An indexed read that answers 0 at every index: Read gives nothing for an
// entry that is not there.
template <typename T, auto Read>
int32_t readsEntry(void* value, const PBase* object, uint32_t index)
{
    // With no count to test against, the whole burden lies on Read: it must accept any index.
    // particleElementName and particleAnimationName do so by testing what they look up for null,
    // and the text stored for a missing entry is then a null pointer.
    store(value, Read(*static_cast<const T*>(object), index));
    return PE_RESULT_NO_ERROR;
}

// The link form of reads. Read may return a pointer to any class derived from PObject, or null for
// an empty link, which is stored as a null pointer and still answers 0.
template <typename T, auto Read>
int32_t readsLink(void* value, const PBase* object, uint32_t)
{
    // PObject* is spelled out so that a derived pointer is converted before its bytes are copied.
    // Deducing the type would store the derived pointer's bytes, which the receiver would then
    // take for a PObject* without any conversion.
    store<PObject*>(value, Read(*static_cast<const T*>(object)));
    return PE_RESULT_NO_ERROR;
}

// Makes the counter of an indexed property. The cast to uint32_t lets Count return another integer
// type, such as the size_t of getStreamDefinitions().size(). The same Count belongs in the
// record's indexed getter and setter, so that the indices a caller derives from this number are
// the ones they accept.
template <typename T, auto Count>
int32_t counts(uint32_t* count, const PBase* object)
{
    *count = uint32_t(Count(*static_cast<const T*>(object)));
    // Counting cannot fail; an object with nothing in the list gives a count of 0 with a
    // successful answer.
    return PE_RESULT_NO_ERROR;
}

// An indexed getter that tests the index before Read runs. Many readers used with it dereference
// what they look up at once, for example getEvent(i)->m_time, and depend on this test. With a
// count of 3 the indices 0 to 2 are read and 3 is already refused.
template <typename T, auto Count, auto Read>
int32_t readsAt(void* value, const PBase* object, uint32_t index)
{
    const T& typed = *static_cast<const T*>(object);
    // The count is taken anew on every call, since a list can change between the moment its length
    // was asked for and this read. On a refusal the destination is left untouched.
    if (index >= uint32_t(Count(typed)))
        return PE_RESULT_ARGUMENT_OUT_OF_RANGE;
    // The type stored is again the one Read returns: a const char* for the text lists, a Float4
    // for the constant channel values, a whole PMatrix4 for the bind matrices.
    store(value, Read(typed, index));
    return PE_RESULT_NO_ERROR;
}

// The same bound test for lists of links, with the conversion to PObject* that readsLink makes. An
// entry inside the count may still be null, and that is stored and answered with 0.
template <typename T, auto Count, auto Read>
int32_t readsLinkAt(void* value, const PBase* object, uint32_t index)
{
    const T& typed = *static_cast<const T*>(object);
    if (index >= uint32_t(Count(typed)))
        return PE_RESULT_ARGUMENT_OUT_OF_RANGE;
    // For lists kept as chains, such as children or render instances, Count has already walked the
    // chain once and Read walks it again up to the index. Reading n entries one by one therefore
    // takes a number of steps that grows with n squared.
    store<PObject*>(value, Read(typed, index));
    return PE_RESULT_NO_ERROR;
}

// Makes a setter from Write. V cannot be deduced and must name the stored type of the property's
// kind, const char* for texts. The index is not looked at, as the property has one value.
template <typename T, typename V, auto Write>
int32_t writes(PBase* object, const void* value, uint32_t)
{
    T& typed = *static_cast<T*>(object);
    // Loaded into a local before the object is touched, so a Write that takes a reference refers
    // to this copy, which lives until the call has returned.
    const V newValue = load<V>(value);
    return resultOf([&] { return Write(typed, newValue); });
}

// An indexed setter; as in readsAt the index is tested first, because Write functions such as
// setEventTime dereference the entry without a test of their own.
template <typename T, typename V, auto Count, auto Write>
int32_t writesAt(PBase* object, const void* value, uint32_t index)
{
    T& typed = *static_cast<T*>(object);
    if (index >= uint32_t(Count(typed)))
        return PE_RESULT_ARGUMENT_OUT_OF_RANGE;
    // Reached only for an index inside the list, so a refused call neither reads the value nor
    // changes the object.
    const V newValue = load<V>(value);
    return resultOf([&] { return Write(typed, index, newValue); });
}

// A link setter refuses an object of another type than the target's (20).
template <typename T, typename Target, auto Write>
int32_t writesLink(PBase* object, const void* value, uint32_t)
{
    // The value points at a PObject*, so the link itself is copied out here, not the object it
    // names. A null link skips the type test and is passed on to Write, which decides what an
    // empty link means; setNodeParent, for one, leaves the node where it is.
    PObject* target = load<PObject*>(value);
    // Has to come before the static_cast below, which checks nothing. Without it a node dropped on
    // a link to an animation would be handed to Write under the wrong type.
    if (target != nullptr && !target->isTypeOf(&Target::s_element))
        return PE_RESULT_OBJECT_OF_WRONG_TYPE;
    // Only the target's type is tested. That the object itself is a T is taken for granted, as in
    // the other accessors.
    T& typed = *static_cast<T*>(object);
    return resultOf([&] { return Write(typed, static_cast<Target*>(target)); });
}

// The indexed form of writesLink. Target names the class that the entries must have, and Count is
// the one used by the record's getter, so that a list cannot be lengthened by writing one past its
// end.
template <typename T, typename Target, auto Count, auto Write>
int32_t writesLinkAt(PBase* object, const void* value, uint32_t index)
{
    T& typed = *static_cast<T*>(object);
    // The index is judged before the link. A call with both a bad index and an object of the wrong
    // type therefore answers 3 and not 20.
    if (index >= uint32_t(Count(typed)))
        return PE_RESULT_ARGUMENT_OUT_OF_RANGE;
    PObject* target = load<PObject*>(value);
    // A null link is let through to Write here as well, so an entry can be offered an empty link.
    if (target != nullptr && !target->isTypeOf(&Target::s_element))
        return PE_RESULT_OBJECT_OF_WRONG_TYPE;
    return resultOf([&] { return Write(typed, index, static_cast<Target*>(target)); });
}

// Offered as settable, yet nothing changes.
int32_t ignoresWrite(PBase*, const void*, uint32_t) { return PE_RESULT_NO_ERROR; }

// Database properties have a getter signature of their own that takes a PDatabase directly, so no
// cast is needed. The pointers made here go into m_databaseGetter of a PropertySpec.
template <auto Read>
int32_t databaseReads(void* value, const PDatabase* database, uint32_t)
{
    // For texts such as the name or the source path this stores a pointer to characters that the
    // database owns; the reader has to copy them if they are to outlast it.
    store(value, Read(*database));
    return PE_RESULT_NO_ERROR;
}

using Float3 = std::array<float, 3>;
using Float4 = std::array<float, 4>;

// Takes the first three floats behind the pointer; the caller must have at least that many. The
// result is an array object, which unlike a raw float[3] can be returned by value and go through
// store and load.
Float3 float3Of(const float* values) { return Float3{values[0], values[1], values[2]}; }
// Drops w. Setters that write such a vector back have to fetch w from the object again, as the
// BoundsMin and Forcefield records do.
Float3 float3Of(const PVector4& vector) { return Float3{vector.x, vector.y, vector.z}; }
// Reads four floats behind the pointer, for values that have a meaningful fourth component or are
// kept as a plain array of four.
Float4 float4Of(const float* values) { return Float4{values[0], values[1], values[2], values[3]}; }
// Gives a text property something printable when there is no name, instead of a null pointer. Only
// null is replaced; an empty name is returned as it is.
const char* nameOr(const char* name, const char* missing) { return name != nullptr ? name : missing; }

// The one handler passed to the setters that change links between objects. Some of them take it by
// reference and others by pointer, which is why the records use both linkHandler() and
// &linkHandler().
PLinkHandler& linkHandler() { return PLinkHandlerLinkResolver::s_singleton; }

// ---- Objects and nodes -------------------------------------------------------------

// Characters that names written into files and link texts cannot hold.
bool isNameRefused(const char* name)
{
    // Stops at the first refused character. An empty name has none and is accepted. The name must
    // not be null, which setObjectName tests beforehand.
    for (const char* c = name; *c != '\0'; ++c)
    {
        if (*c == '#' || *c == '\'' || *c == '"' || *c == '<' || *c == '>' || *c == '\n' || *c == '\r')
            return true;
    }
    // The end of the text was reached, so every character is one that a name may hold.
    return false;
}

// Renames an object from the editor. The name is checked for refused characters first, then looked
// up in the object's database, and if another object holds it a unique variant is used instead. On
// success the object may thus carry a different name from the one asked for, and the caller has to
// read it back.
PResult setObjectName(PObject& object, const char* name)
{
    // Null is tested first, since isNameRefused dereferences the text.
    if (name == nullptr || isNameRefused(name))
        return PE_RESULT_INVALID_ARGUMENT;
    // An object outside any database has no neighbours to collide with, so the name is set without
    // a lookup.
    PDatabase* database = object.getDatabase();
    if (database != nullptr)
    {
        // Looks up the object that holds the name at present, or null when it is free.
        const PObject* holder = database->link(name);
        // Giving an object the name it already has is a success without any change. Without this
        // test the object would collide with itself and be given a new, altered name.
        if (holder == &object)
            return PE_RESULT_NO_ERROR;
        // The name belongs to another object. That object keeps it, and the one being renamed
        // takes the derived name.
        if (holder != nullptr)
        {
            // Owns the derived text, so setName has to be called while the helper is still in
            // scope, as it is below.
            const PDatabaseUniqueNameHelper unique(database, name);
            // No text means that no unique name could be made. The object then keeps its old name.
            if (unique.getText() == nullptr)
                return PE_RESULT_UNABLE_TO_ALLOCATE;
            return object.setName(unique.getText());
        }
    }
    return object.setName(name);
}

// Walks the chain of user data, which keeps no length of its own. The object is asked for each
// next entry, so the chain is followed from the object's point of view.
uint32_t userDataCount(const PObject& object)
{
    // Stays 0 for an object without user data, which makes every index out of range for the
    // UserData property.
    uint32_t count = 0;
    for (const PObject* data = object.getFirstUserData(); data != nullptr; data = object.getNextUserData(data))
        ++count;
    return count;
}

// Steps along the same chain as userDataCount, so index 0 is the first entry and both agree on the
// order. Past the end it returns null instead of running on.
PObject* userDataAt(const PObject& object, uint32_t index)
{
    PObject* data = object.getFirstUserData();
    // The test for null comes before the index, so a chain shorter than the index ends the walk
    // safely with data null.
    for (; data != nullptr && index > 0; --index)
        data = object.getNextUserData(data);
    return data;
}

// Objects keep no link count of their own in this scene graph: nothing
// counts the links that point at an object, so every object answers 0.
uint32_t objectLinkCount(const PObject&) { return 0; }

// Adds up the count of the node and of its whole subtree by recursion. Each descendant is visited
// once, and the depth of the calls follows the depth of the hierarchy. PNode has its own LinkCount
// record because of this sum; the PObject record covers a single object.
uint32_t nodeLinkCount(const PNode& node)
{
    uint32_t count = objectLinkCount(node);
    // Each child brings the total of its own subtree, so only direct children are walked here.
    for (const PNode* child = node.getFirstChild(); child != nullptr; child = child->getNextSibling())
        count += nodeLinkCount(*child);
    return count;
}

// Counts direct children only; grandchildren belong to the Children list of their own parent.
uint32_t childCount(const PNode& node)
{
    uint32_t count = 0;
    // Siblings are chained, so the count takes one step for each child.
    for (const PNode* child = node.getFirstChild(); child != nullptr; child = child->getNextSibling())
        ++count;
    return count;
}

// The child at a position of the sibling chain, null when the chain ends first. Positions shift
// when a child before it is removed, so an index is good only until the hierarchy changes.
PNode* childAt(const PNode& node, uint32_t index)
{
    PNode* child = node.getFirstChild();
    // Index 0 leaves the loop at once and returns the first child, which is null for a leaf.
    for (; child != nullptr && index > 0; --index)
        child = child->getNextSibling();
    return child;
}

// Moves a node below another parent without moving it in the world. The steps depend on each
// other: refuse loops, bring both global matrices up to date, remember the node's global one,
// attach it, and only then express that global matrix in the space of the new parent.
PResult setNodeParent(PNode& node, PNode* parent)
{
    // An empty parent is accepted and changes nothing: the node stays attached where it is, and
    // the editor sees no failure.
    if (parent == nullptr)
        return PE_RESULT_NO_ERROR;
    // Climbs from the new parent to the root. Meeting the node on the way means that the parent
    // lies in the node's own subtree, and attaching would close a loop that walks such as this one
    // could not leave. The first step also catches a node given itself as parent.
    for (const PNode* walk = parent; walk != nullptr; walk = walk->getParent())
    {
        if (walk == &node)
            return PE_RESULT_INVALID_ARGUMENT;
    }
    // Keep the node's place in the world: its global transform expressed in
    // the new parent's space.
    node.updateGlobalMatrix();
    // The parent's matrix is used below as the space to convert into. A stale one would place the
    // node off by whatever the parent has moved since its last update.
    parent->updateGlobalMatrix();
    // Kept as a copy and not a reference, because attaching and the later update may change the
    // matrix inside the node.
    const PMatrix4 global = node.getGlobalMatrix();
    const PResult result = parent->addChild(&node);
    // Returns before the local matrix is rewritten, so a refused attachment leaves the node's own
    // transform as it was.
    if (result != PE_RESULT_NO_ERROR)
        return result;
    // With row vectors the global matrix is local times parent global, so local is global times
    // the inverse of the parent's. For unrotated, unscaled nodes: a node at x 10 in the world
    // moved below a parent at x 4 gets a local x of 6, and 6 + 4 gives 10 again.
    node.setLocalMatrix(multiplyMatrices(global, PMatrix4::affineInverse(parent->getGlobalMatrix())));
    // Recomputes the global matrix from the new local one, so that it is current as soon as the
    // property has been set.
    node.updateGlobalMatrix();
    return PE_RESULT_NO_ERROR;
}

// 180 divided by pi. Angles are shown and entered in degrees but kept in radians between the
// functions below; multiplying by this goes to degrees and dividing by it to radians.
constexpr float c_degreesPerRadian = 57.29577951308232f;

// Length of the x, y, z part of a matrix row; w takes no part.
float rowLength(const PVector4& row) { return std::sqrt(row.x * row.x + row.y * row.y + row.z * row.z); }

// Reads the scale back from the local matrix as the lengths of its first three rows, which is
// where setNodeRotationAndScale puts it. A length has no sign, so a factor of -2 reads as 2.
Float3 nodeScale(const PNode& node)
{
    const PMatrix4& m = node.getLocalMatrix();
    return Float3{rowLength(m.m_rows[0]), rowLength(m.m_rows[1]), rowLength(m.m_rows[2])};
}

// Euler angles in radians of the rotation R = Rx(x) Ry(y) Rz(z) (row vectors).
Float3 nodeEulerRadians(const PNode& node)
{
    const PMatrix4& m = node.getLocalMatrix();
    // The rows have to be divided by their lengths first. The formulas below hold only for a pure
    // rotation, and a scale left in would distort the sine taken for y.
    const Float3 scale = nodeScale(node);
    float r[3][3];
    for (int32_t row = 0; row < 3; ++row)
    {
        // A row of length 0 carries no direction. Its inverse is taken as 0, which gives a row of
        // zeros where a division would give infinities and then angles that are not numbers.
        const float inverse = scale[size_t(row)] != 0.0f ? 1.0f / scale[size_t(row)] : 0.0f;
        r[row][0] = m.m_rows[row].x * inverse;
        r[row][1] = m.m_rows[row].y * inverse;
        r[row][2] = m.m_rows[row].z * inverse;
    }
    // In the matrix built by setNodeRotationAndScale the element at row 0, column 2 is minus the
    // sine of y, hence the sign. Rounding can leave it slightly beyond 1, for which asin has no
    // answer, so it is clamped.
    const float sinY = std::clamp(-r[0][2], -1.0f, 1.0f);
    const float y = std::asin(sinY);
    // Away from plus or minus 90 degrees the other angles follow from ratios in which the cosine
    // of y cancels. Closer than about a quarter of a degree that cosine is nearly 0 and the ratios
    // mean nothing, so only one combined angle is read. A node set to x 30, y 90, z 10 reads back
    // as 20, 90, 0, which is the same orientation.
    if (std::fabs(sinY) < 0.99999f)
        return Float3{std::atan2(r[1][2], r[2][2]), y, std::atan2(r[0][1], r[0][0])};
    // Gimbal lock: the z angle folds into x.
    return Float3{std::atan2(-r[2][1], r[1][1]), y, 0.0f};
}

// Builds the upper three rows of the local matrix from angles and scale, the inverse of
// nodeEulerRadians and nodeScale. Rotation and scale share those rows, so neither can be set
// alone: each setter reads the other part from the matrix and passes both. Translation and the w
// components stay as they are.
void setNodeRotationAndScale(PNode& node, const Float3& radians, const Float3& scale)
{
    // Sine and cosine of each angle once; the nine elements below are products of these six
    // numbers.
    const float cx = std::cos(radians[0]), sx = std::sin(radians[0]);
    const float cy = std::cos(radians[1]), sy = std::sin(radians[1]);
    const float cz = std::cos(radians[2]), sz = std::sin(radians[2]);
    // A reference into the node, so the writes in the loop change its transform directly.
    PMatrix4& m = node.getLocalMatrix();
    // The product Rx Ry Rz written out. With only z at 90 degrees the first row is (0, 1, 0): the
    // node's x axis points along its parent's y axis. The places used by nodeEulerRadians have to
    // match this layout, so one cannot be changed without the other.
    const float rows[3][3] = {{cy * cz, cy * sz, -sy},
                              {sx * sy * cz - cx * sz, sx * sy * sz + cx * cz, sx * cy},
                              {cx * sy * cz + sx * sz, cx * sy * sz - sx * cz, cx * cy}};
    for (int32_t row = 0; row < 3; ++row)
    {
        // One factor for the whole row means that the scale acts along the node's own axes, before
        // the rotation. A factor of 2 on the first row above gives (0, 2, 0), whose length
        // nodeScale reads back as 2.
        const float factor = scale[size_t(row)];
        m.m_rows[row].x = rows[row][0] * factor;
        m.m_rows[row].y = rows[row][1] * factor;
        m.m_rows[row].z = rows[row][2] * factor;
    }
}

// The Rotation property as the editor shows it, in degrees. Since the angles are derived from the
// matrix, they can differ from those last entered while describing the same orientation; y stays
// between -90 and 90.
Float3 nodeRotation(const PNode& node)
{
    const Float3 radians = nodeEulerRadians(node);
    return Float3{radians[0] * c_degreesPerRadian, radians[1] * c_degreesPerRadian, radians[2] * c_degreesPerRadian};
}

void setNodeRotation(PNode& node, const Float3& degrees)
{
    // 90 degrees become 90 / 57.29578, about 1.5708 radians.
    const Float3 radians{degrees[0] / c_degreesPerRadian, degrees[1] / c_degreesPerRadian,
                         degrees[2] / c_degreesPerRadian};
    // nodeScale is evaluated before the call begins, so the old scale is read while the matrix
    // still holds it.
    setNodeRotationAndScale(node, radians, nodeScale(node));
}

// Keeps the rotation by extracting the angles before the rows are rewritten. Once all three
// factors are 0 the rows hold no direction any more, and the next reading of the angles gives 0
// for each.
void setNodeScale(PNode& node, const Float3& scale) { setNodeRotationAndScale(node, nodeEulerRadians(node), scale); }

// With row vectors the fourth row is the translation. It is independent of rotation and scale, so
// it can be written in place, and w is left alone.
void setNodeTranslation(PNode& node, const Float3& translation)
{
    PVector4& row = node.getLocalMatrix().m_rows[3];
    row.x = translation[0];
    row.y = translation[1];
    row.z = translation[2];
}

// The GlobalMatrix property. It returns a copy, which store then copies to the caller.
PMatrix4 nodeGlobalMatrix(const PNode& node)
{
    // Getters receive a const object, yet the cached global matrix may lag behind the local one
    // after an edit, since the setters for translation, scale and rotation do not update it. It is
    // refreshed here before being read, which is why the const is cast away.
    const_cast<PNode&>(node).updateGlobalMatrix();
    return node.getGlobalMatrix();
}

// One text per call, overwritten by the next: for the main thread only.
char s_nodeMaskText[256];
// Holds "0x", the sixteen hexadecimal digits of a 64-bit address and the ending zero, 19
// characters in all.
char s_addressText[20];

// Lists the numbers of the set bits from low to high. A mask of 41, which is 1 + 8 + 32, gives "0
// | 3 | 5". The text lives in the shared buffer, so a caller that needs the texts of two nodes has
// to copy the first before asking for the second.
const char* nodeMaskText(const PNode& node)
{
    const uint32_t mask = node.getNodeMask();
    // Characters written so far without the ending zero, so the next piece starts on that zero and
    // overwrites it.
    size_t used = 0;
    // A mask of 0 skips the whole loop, and without this the text of the previous call would be
    // returned.
    s_nodeMaskText[0] = '\0';
    for (int32_t bit = 0; bit < 32; ++bit)
    {
        // An unsigned one is shifted because bit 31 is among those tested, and that bit is the
        // sign bit of a signed integer.
        if ((mask & (1u << bit)) == 0)
            continue;
        // Only the first number goes without the separator; used is still 0 then. The size passed
        // shrinks with what is already written, so the buffer bounds the text. All 32 bits
        // together need 147 characters, which fit.
        const int32_t written = CommonCore::tvSnprintf(s_nodeMaskText + used, sizeof(s_nodeMaskText) - used,
                                                       used == 0 ? "%d" : " | %d", bit);
        // A negative count is a formatting failure, and one that reaches the remaining space means
        // a cut-off piece. Either ends the list, so used stays inside the buffer.
        if (written < 0 || used + size_t(written) >= sizeof(s_nodeMaskText))
            break;
        used += size_t(written);
    }
    return s_nodeMaskText;
}

// Prints the address of the PBase part of the object, so the text identifies the object only while
// it exists.
const char* addressText(const PBase& object)
{
    // The buffer's size is passed along, so a longer form of the pointer would be cut and not run
    // over the end.
    CommonCore::tvSnprintf(s_addressText, sizeof(s_addressText), "0x%p", static_cast<const void*>(&object));
    return s_addressText;
}

// The node-mask bit of nodes that cast no shadow.
constexpr uint32_t c_shadowDisabledBit = PLODRenderNode::c_maskNoShadow;

// ---- Cameras -----------------------------------------------------------------------

const char* const s_cameraTypeNames[] = {"Orthogonal", "Perspective", "Asymmetric Perspective"};

// Derives the index into s_cameraTypeNames from two flags: 0 without perspective, 1 with a
// symmetric field of view, 2 with separate angles for each side.
uint32_t cameraType(const PCameraNode& camera)
{
    const PCameraProjection& projection = camera.getProjection();
    // The symmetry flag says something only about a perspective camera, so it is not looked at for
    // an orthographic one.
    if (!projection.m_isPerspective)
        return 0;
    return projection.m_isSymmetric ? 1 : 2;
}

// Switches the kind of projection and gives it starting values, as the parameters of one kind make
// no sense for another. The same parameter array serves all kinds under different slot names.
void setCameraType(PCameraNode& camera, uint32_t type)
{
    // Setting the type a camera already has must not reset the values edited since. A type above 2
    // is ignored for an orthographic camera; for a perspective one it falls through to the last
    // branch below and makes it orthographic.
    if (type == cameraType(camera) || (type > 2 && cameraType(camera) == 0))
        return;
    PCameraProjection& projection = camera.getProjection();
    if (type == 1)
    {
        // Both flags are written, so the change works from either of the other two types.
        projection.m_isPerspective = true;
        projection.m_isSymmetric = true;
        // Overwrites whatever the former type kept in these slots with an opening of 45 and a
        // square picture.
        projection.m_parameters[PCameraProjection::c_fov] = 45.0f;
        projection.m_parameters[PCameraProjection::c_aspect] = 1.0f;
    }
    else if (type == 2)
    {
        projection.m_isPerspective = true;
        projection.m_isSymmetric = false;
        // Every slot gets the same angle, among them the four sides of the asymmetric view. Two
        // opposite sides of 22.5 add up to 45, the opening given to a symmetric camera.
        for (float& angle : projection.m_parameters)
            angle = 22.5f;
    }
    else
    {
        // m_isSymmetric is left as it was, since cameraType does not ask for it once the
        // perspective flag is clear.
        projection.m_isPerspective = false;
        // The top bound has a field of its own, while the other three share the parameter array.
        // Together they span -1 to 1 both ways, a 2 by 2 box whose aspect is 1.
        projection.m_top = 1.0f;
        projection.m_parameters[PCameraProjection::c_bottom] = -1.0f;
        projection.m_parameters[PCameraProjection::c_left] = -1.0f;
        projection.m_parameters[PCameraProjection::c_right] = 1.0f;
        projection.m_parameters[PCameraProjection::c_orthoAspect] = 1.0f;
    }
    // Called once after the last field, so that it works on a complete set and not on a mix of the
    // old type and the new.
    projection.build();
}

// Slot is a template argument so that every parameter has a function of its own whose address can
// serve as Read in a record. The camera's type is not asked for: the slot is returned as it
// stands.
template <int32_t Slot>
float cameraParameter(const PCameraNode& camera)
{
    return camera.getProjection().m_parameters[Slot];
}

// The writing side of cameraParameter. It leaves the camera's type alone, so setting one of the
// asymmetric angles does not by itself make a camera asymmetric.
template <int32_t Slot>
void setCameraParameter(PCameraNode& camera, float value)
{
    // The parameter is written first and the projection built from it afterwards; the other way
    // round the change would stay without effect until the next build.
    camera.getProjection().m_parameters[Slot] = value;
    camera.getProjection().build();
}

// Perspective and orthographic cameras keep their aspect in different slots, so the type decides
// which one is read.
float cameraAspect(const PCameraNode& camera)
{
    const PCameraProjection& projection = camera.getProjection();
    return projection
        .m_parameters[projection.m_isPerspective ? PCameraProjection::c_aspect : PCameraProjection::c_orthoAspect];
}

// An orthographic camera's aspect follows from its bounds: its horizontal
// bounds widen or narrow around their centre to give the new aspect.
void setCameraAspect(PCameraNode& camera, float aspect)
{
    PCameraProjection& projection = camera.getProjection();
    // A perspective camera stores the aspect as a parameter of its own and needs no further
    // arithmetic.
    if (projection.m_isPerspective)
        projection.m_parameters[PCameraProjection::c_aspect] = aspect;
    else
    {
        float* bounds = projection.m_parameters;
        // Both old bounds go into the centre, so it has to be computed before either of them is
        // replaced.
        const float centre = 0.5f * (bounds[PCameraProjection::c_left] + bounds[PCameraProjection::c_right]);
        // Width is aspect times height, and half of it lies on each side. With top 1, bottom -1,
        // left -1, right 1 and a new aspect of 2 the centre is 0 and the half width 0.5 * 2 * 2 =
        // 2, giving bounds of -2 and 2: a width of 4 over a height of 2.
        const float halfWidth = 0.5f * aspect * (projection.m_top - bounds[PCameraProjection::c_bottom]);
        bounds[PCameraProjection::c_left] = centre - halfWidth;
        bounds[PCameraProjection::c_right] = centre + halfWidth;
    }
    // Shared by both branches, since each has changed a value the projection is built from.
    projection.build();
}

// Sets the near plane and rebuilds the projection. The value is taken as given and not compared
// with the far plane, so the caller has to keep the two in order.
void setCameraNear(PCameraNode& camera, float value)
{
    PCameraProjection& projection = camera.getProjection();
    // An unchanged value needs no rebuild. The comparison is exact, so the smallest difference
    // counts as a change.
    if (projection.m_nearPlane == value)
        return;
    projection.m_nearPlane = value;
    projection.build();
}

// The counterpart of setCameraNear for the far plane, with the same early return and the same
// reliance on the caller for the order of the planes.
void setCameraFar(PCameraNode& camera, float value)
{
    PCameraProjection& projection = camera.getProjection();
    if (projection.m_farPlane == value)
        return;
    // Stored before build, which has to see the new value.
    projection.m_farPlane = value;
    projection.build();
}

// ---- Lights ------------------------------------------------------------------------

const CommonCore::tvEnumDesc<uint32_t> s_shadowTypeTable[] = {
    {"none", 0}, {"perspective", 1}, {"orthogonal", 2}, {nullptr, 0}};

// One template covers the plain fields of a light: Member is a pointer to a data member, and the
// number of bytes stored follows from that field's type. Changing the type of a light field
// therefore changes what its record delivers, and the kind given in the table has to change with
// it.
template <auto Member>
int32_t readsLightField(void* value, const PBase* object, uint32_t)
{
    // No function of PLightNode lies in between; the field is read straight from the object.
    store(value, static_cast<const PLightNode*>(object)->*Member);
    return PE_RESULT_NO_ERROR;
}

// The setter that belongs to readsLightField. Taking the same Member in both keeps the read and
// the written field the same.
template <auto Member>
int32_t writesLightField(PBase* object, const void* value, uint32_t)
{
    // A reference to the field, so that the assignment below reaches the light and so that its
    // type can be taken for load.
    auto& field = static_cast<PLightNode*>(object)->*Member;
    // decltype gives a reference type here, which load could not create, hence remove_reference_t.
    // The value goes in as it comes, without a range test.
    field = load<std::remove_reference_t<decltype(field)>>(value);
    return PE_RESULT_NO_ERROR;
}

// The colour is an array of four floats, all of which are copied, so the receiver needs room for
// 16 bytes.
int32_t readsLightColour(void* value, const PBase* object, uint32_t)
{
    std::memcpy(value, static_cast<const PLightNode*>(object)->m_color, 4 * sizeof(float));
    return PE_RESULT_NO_ERROR;
}

// Written apart from writesLightField because load returns its value, and a function cannot return
// a raw array.
int32_t writesLightColour(PBase* object, const void* value, uint32_t)
{
    // Here too 16 bytes are read from the value, so the caller must supply all four components.
    std::memcpy(static_cast<PLightNode*>(object)->m_color, value, 4 * sizeof(float));
    return PE_RESULT_NO_ERROR;
}

// ---- Textures and device-bound objects -------------------------------------------------

const char* const s_msaaNames[] = {"None", "2Sample", "4Sample", "4SampleRotated", "6Sample", "8Sample", "16Sample"};
// Sample counts by MSAA index; index 3 (rotated four samples) has none.
constexpr uint32_t c_msaaSampleCounts[] = {0, 2, 4, 0, 6, 8, 16};

// Translates a sample count into an index of s_msaaNames. The rotated form at index 3 is not
// answered, because a count of 4 is taken for the plain form at index 2. A count without an entry
// gives 7, one past the last of the seven names.
uint32_t msaaIndex(const PTexture& texture)
{
    // The cases must mirror c_msaaSampleCounts, which setMsaaIndex uses for the way back: 8
    // samples give index 5, and index 5 gives 8 samples.
    switch (texture.getMsaaType())
    {
    case 0:
        return 0;
    case 2:
        return 1;
    case 4:
        return 2;
    case 6:
        return 4;
    case 8:
        return 5;
    case 16:
        return 6;
    default:
        return 7;
    }
}

// Sets the sample count from an index of the name list and marks the texture for a new device
// texture if the count changes.
PResult setMsaaIndex(PTexture& texture, uint32_t index)
{
    // Index 3 has to be refused by name. Its entry in the table is 0, which would otherwise pass
    // as a choice of no multisampling.
    if (index >= std::size(c_msaaSampleCounts) || index == 3)
        return PE_RESULT_INVALID_ARGUMENT;
    const uint32_t samples = c_msaaSampleCounts[index];
    // Choosing the current setting again leaves the texture clean and spares it a new creation and
    // upload.
    if (samples != texture.getMsaaType())
    {
        texture.setMsaaType(samples);
        // The sample count is part of how the device texture is created, so a changed count calls
        // for creation and not just for new contents.
        texture.markDirty(PRenderDeviceBound::c_dirtyCreateAndUpload);
    }
    return PE_RESULT_NO_ERROR;
}

// The depth at the first level in use. A positive depth attribute is used first, then the volume
// depth of a 3D texture; any other texture without the attribute counts as 1 deep.
uint32_t textureDepth(const PTexture& texture)
{
    int32_t depth = texture.getDepthAttribute();
    if (depth <= 0)
    {
        // The type has to be known before the cast below. A flat texture leaves here, and its
        // depth of 1 needs no shift.
        if (!texture.isTypeOf(&PTexture3D::s_element))
            return 1;
        depth = int32_t(static_cast<const PTexture3D&>(texture).getVolumeDepth());
    }
    // Each level halves the depth, down to 1 at the least. A depth of 16 with first level 2 gives
    // 4; a depth of 2 with first level 3 would shift to 0 and is raised to 1.
    return std::max(1u, uint32_t(depth) >> texture.getFirstLevel());
}

// Bit is a template argument, so each flag has its own function that a record can point at. It is
// a mask and not a bit number.
template <uint8_t Bit>
bool hasBindBit(const PRenderDeviceBound& object)
{
    return (object.getBindFlags() & Bit) != 0;
}

// Sets or clears a single bind flag and leaves the others as they are.
template <uint8_t Bit>
void setBindBit(PRenderDeviceBound& object, bool on)
{
    // When the flag already has the wanted state, setBindFlags is not called.
    if (hasBindBit<Bit>(object) == on)
        return;
    // The bit operations are carried out in int, so the result is cast back to the eight bits of
    // the flags. With flags 5 and Bit 4, switching off gives 5 & ~4 = 1.
    object.setBindFlags(uint8_t(on ? object.getBindFlags() | Bit : object.getBindFlags() & ~Bit));
}

// Unlike the other flags this one goes through setLocalData and passes its result on, so the
// editor learns when the change was refused.
PResult setLocalDataBit(PRenderDeviceBound& object, bool on)
{
    // Asking for the present state succeeds without calling setLocalData.
    if (object.hasLocalData() == on)
        return PE_RESULT_NO_ERROR;
    return object.setLocalData(on);
}

// ---- Databases ---------------------------------------------------------------------------

// The name of the database at index of a dependency list, read under the
// resolver's read lock: 3 past the end, 14 when that database is gone.
template <bool Dependants>
int32_t databaseListName(void* value, const PDatabase* database, uint32_t index)
{
    // A local copy of the ids lets the tables be released before the name is looked up, so the two
    // locks are not held together.
    uint32_t ids[256];
    uint32_t count = 0;
    // Between this call and the unlock there must be no return, as nothing releases the tables
    // automatically. The result is therefore kept and judged after the unlock.
    PDatabase::lockDependencyTables();
    const PResult listed = Dependants ? database->getDependents(ids, uint32_t(std::size(ids)), &count)
                                      : database->getDependencies(ids, uint32_t(std::size(ids)), &count);
    PDatabase::unlockDependencyTables();
    // A failed listing says nothing reliable about count, so its code is returned before the index
    // is compared.
    if (listed != PE_RESULT_NO_ERROR)
        return listed;
    // The count comes from this very listing, not from an earlier call of the counter. An index
    // that was good then can be refused here if the list has become shorter.
    if (index >= count)
        return PE_RESULT_ARGUMENT_OUT_OF_RANGE;
    // Taken and released at once: the name outlives the lock only as long as
    // the database stays loaded.
    const PDatabaseReadLock lock(ids[index], false);
    // The tables were released before this lock was taken, so the database may have been unloaded
    // in between; its id then leads to nothing.
    if (lock.getDatabase() == nullptr)
        return PE_RESULT_UNABLE_TO_ALLOCATE;
    // Only the pointer is copied out, not the characters.
    store(value, lock.getDatabase()->getName());
    return PE_RESULT_NO_ERROR;
}

// The counter for the Dependencies list. It asks the database directly and apart from the listing,
// so the two can differ when databases are loaded or unloaded in between; databaseListName covers
// that case with its own bound test.
int32_t databaseDependencyCount(uint32_t* count, const PDatabase* database)
{
    *count = database->getDependencyCount();
    return PE_RESULT_NO_ERROR;
}

// The same for Dependants, the databases that depend on this one. It has to be paired with
// databaseListName<true>, as the two directions have different lengths.
int32_t databaseDependantCount(uint32_t* count, const PDatabase* database)
{
    *count = database->getDependentCount();
    return PE_RESULT_NO_ERROR;
}

// ---- Other types -------------------------------------------------------------------------

PAnimationChannelInfo channelInfo(const PAnimationBase& animation, uint32_t index)
{
    // Zeroed first, so that whatever getChannel does not fill in stays null. keyTypeName and
    // nameOr turn such nulls into "None" and an empty text.
    PAnimationChannelInfo info{};
    animation.getChannel(index, info);
    return info;
}

PAnimationChannelInfo constantChannelInfo(const PAnimationBase& animation, uint32_t index)
{
    // Constant channels have an index range of their own, counted by getConstantChannelCount, so
    // index 0 here is a different channel from index 0 of channelInfo.
    PAnimationChannelInfo info{};
    animation.getConstantChannel(index, info);
    return info;
}

// Replaces a missing key type by "None", so the property views receive a text for every channel.
const char* keyTypeName(const PAnimationKeyDataType* type) { return type != nullptr ? type->getName() : "None"; }

// Changes the time of one event and puts the list in order again. Afterwards the event may have
// another index: with times 1, 2 and 3, a new time of 2.5 for the first event places it between
// the other two. A caller that goes on with the old index may then address a different event.
PResult setEventTime(PAnimationEventList& list, uint32_t index, float time)
{
    // Works on a copy so that the identifier is kept and the change goes through setEvent. The
    // dereference relies on writesAt having tested the index.
    PAnimationEvent event = *list.getEvent(index);
    event.m_time = time;
    const PResult result = list.setEvent(index, event);
    // Sorting is left out when the event could not be set, and the code of that first failure is
    // the one returned.
    return result != PE_RESULT_NO_ERROR ? result : list.sortEvents();
}

// Like setEventTime but without sorting: the time stays the same, so the event keeps its place and
// its index.
PResult setEventId(PAnimationEventList& list, uint32_t index, uint32_t id)
{
    // The copy carries the present time over into setEvent, which takes a whole event.
    PAnimationEvent event = *list.getEvent(index);
    event.m_id = id;
    return list.setEvent(index, event);
}

// A named function and not a lambda, because the RenderInstances record needs the same Count both
// for its getter and for its counter.
uint32_t renderInstanceCount(const PVisibleRenderNode& node) { return node.getRenderInstanceCount(); }

// Follows the node's chain of render instances to the given position and returns null when the
// chain is shorter.
PRenderInstance* renderInstanceAt(const PVisibleRenderNode& node, uint32_t index)
{
    PRenderInstance* instance = node.getFirstRenderInstance();
    // Each instance belongs to one such chain through getNextInNode, so no container has to be
    // asked for an index.
    for (; instance != nullptr && index > 0; --index)
        instance = instance->getNextInNode();
    return instance;
}

// The layers whose bits the instance's layer mask holds, in list order.
const PLayer* layerAt(const PRenderInstance& instance, uint32_t index, uint32_t* count)
{
    // Counts only matching layers, so index refers to the matches and not to the list of all
    // layers. With layer masks 1, 2 and 4 and an instance mask of 5, index 0 is the first layer,
    // index 1 the third, and the count is 2.
    uint32_t found = 0;
    const PLayer* result = nullptr;
    for (const PLayer* layer = PLayer::getFirst(); layer != nullptr; layer = layer->getNext())
    {
        if ((layer->getMask() & instance.getLayerMask()) == 0)
            continue;
        // The walk goes on after the wanted layer is found, because count has to cover the whole
        // list.
        if (found == index)
            result = layer;
        ++found;
    }
    // A caller interested only in the layer passes null for count. The result is null when fewer
    // layers match than index asks for; the Layers record dereferences it and depends on readsAt
    // having tested the index against layerCount.
    if (count != nullptr)
        *count = found;
    return result;
}

// Uses the walk of layerAt and discards the layer, so the count and the indexed read apply the
// same test and cannot drift apart.
uint32_t layerCount(const PRenderInstance& instance)
{
    uint32_t count = 0;
    layerAt(instance, 0, &count);
    return count;
}

// Null stays null here, unlike in keyTypeName. It also serves particleElementName and the stream
// lists, whose text is then a null pointer.
const char* renderTypeName(const PRenderDataType* type) { return type != nullptr ? type->getName() : nullptr; }
// The name is a plain member of the type information, so nothing is copied; a missing type gives
// null.
const char* dataTypeName(const PDataTypeInfo* type) { return type != nullptr ? type->m_name : nullptr; }

// Safe for any index as long as getBehaviorAnimation answers null for a missing one, which
// readsEntry relies on. Both the entry and its type are tested, since an entry can exist without a
// type.
const char* particleAnimationName(const PParticleModifierBehavior& behavior, uint32_t index)
{
    const PParticleModifierAnimation* animation = behavior.getBehaviorAnimation(index);
    return animation != nullptr && animation->m_animationType != nullptr ? animation->m_animationType->getName()
                                                                         : nullptr;
}

// The element is tested here and its render type inside renderTypeName, so a gap at either step
// gives a null text.
const char* particleElementName(const PParticleModifierBehavior& behavior, uint32_t index)
{
    const PParticleModifierElement* element = behavior.getBehaviorElement(index);
    return element != nullptr ? renderTypeName(element->m_renderType) : nullptr;
}

// The parameters are defined by the shader group, so an instance without one has none to show. The
// count of 0 also keeps readsAt from asking such an instance for a parameter definition.
uint32_t shaderParameterCount(const PShaderInstance& instance)
{
    const PShaderGroup* group = instance.getShaderGroup();
    return group != nullptr ? group->getParameterCount() : 0;
}

// An attribute is named by its semantic; one without a semantic gives a null text and still counts
// as an entry of the list.
const char* userAttributeName(const PUserAttribute& attribute)
{
    return attribute.getSemantic() != nullptr ? attribute.getSemantic()->getName() : nullptr;
}

// ---- The description records --------------------------------------------------------------

enum PropertyForm : uint8_t
{
    // The form decides in buildRecord which kind of record is made and which of the three storage
    // arrays holds it. It is also the value that member-wise defaults give, so ordinary properties
    // need not name it.
    c_formObject,   // a PPropertyAccessor
    c_formDatabase, // a PPropertyAccessorDatabase
    c_formLabel,    // a name only
};

// What one record holds; the records themselves are built from these at
// registration, each with its class as owner type.
struct PropertySpec
{
    // The helpers below fill this struct by position, so the order of the members matters: a
    // member inserted before m_static would shift the values that description and icon pass.
    const char* m_name;
    int32_t m_kind;
    // Null for database properties and labels. A null setter marks a property that is offered for
    // reading only, and a null counter one that has a single value.
    PPropertyGetter m_getter = nullptr;
    PPropertySetter m_setter = nullptr;
    PPropertyCounter m_counter = nullptr;
    // Type information for the record alone. It may be null where the setter is still strict: the
    // Parent link of PNode names no type here, yet writesLink tests for PNode.
    const PElement* m_linkTarget = nullptr;
    // Set to 1 for texts whose getter ignores the object, so they belong to the class and not to
    // an instance.
    uint8_t m_static = 0;
    uint8_t m_form = c_formObject;
    // Goes with m_enumNames, where the value is an index into that many names. It stays 0 when
    // m_enumTable is used.
    uint32_t m_enumCount = 0;
    const char* const* m_enumNames = nullptr;
    // The other way to describe an enumeration: pairs of name and value ended by an entry with a
    // null name, as in s_shadowTypeTable. It needs no count.
    const CommonCore::tvEnumDesc<uint32_t>* m_enumTable = nullptr;
    // Kept apart from m_getter because its signature takes a PDatabase and not a PBase.
    PPropertyAccessorDatabase::DatabaseGetter m_databaseGetter = nullptr;
    PPropertyAccessorDatabase::DatabaseCounter m_databaseCounter = nullptr;
};

// The record that explains a class. The text is a template argument, so each description has its
// own getter from getFixedText; the last value, 1, marks the property as static.
template <FixedText Text>
constexpr PropertySpec description()
{
    return PropertySpec{"Description", PE_PROPERTY_TEXT, &getFixedText<Text>, nullptr, nullptr, nullptr, 1};
}

// Same shape as description, with a file name as its text. The record holds just the name; nothing
// here opens the file.
template <FixedText File>
constexpr PropertySpec icon()
{
    return PropertySpec{"Icon", PE_PROPERTY_TEXT, &getFixedText<File>, nullptr, nullptr, nullptr, 1};
}

// The general record. The defaults make a read-only single value the shortest form in the table: a
// setter makes it writable, a counter makes it a list, and a read-only list has to pass nullptr
// for the setter to reach the counter.
constexpr PropertySpec property(const char* name, int32_t kind, PPropertyGetter getter,
                                PPropertySetter setter = nullptr, PPropertyCounter counter = nullptr)
{
    return PropertySpec{name, kind, getter, setter, counter};
}

// The kind is fixed, so getter and setter must be of the link family, which exchange a PObject*.
// target comes second in the arguments but is the sixth member of the struct.
constexpr PropertySpec link(const char* name, const PElement* target, PPropertyGetter getter,
                            PPropertySetter setter = nullptr, PPropertyCounter counter = nullptr)
{
    return PropertySpec{name, PE_PROPERTY_LINK, getter, setter, counter, target};
}

// For enumerations whose value is a position: count names are read from names, so the array must
// hold at least that many. The getters used with it may answer a value outside that range, as
// msaaIndex does with 7.
constexpr PropertySpec enumNames(const char* name, uint32_t count, const char* const* names, PPropertyGetter getter,
                                 PPropertySetter setter)
{
    PropertySpec spec{name, PE_PROPERTY_ENUM, getter, setter};
    spec.m_enumCount = count;
    spec.m_enumNames = names;
    return spec;
}

// For enumerations whose values come from a table that also serves elsewhere; s_lightTypeTable,
// for one, is attached to the light type attribute in registerAll too. m_enumCount stays 0, since
// the table carries its own end.
constexpr PropertySpec enumTable(const char* name, const CommonCore::tvEnumDesc<uint32_t>* table,
                                 PPropertyGetter getter, PPropertySetter setter)
{
    PropertySpec spec{name, PE_PROPERTY_ENUM, getter, setter};
    spec.m_enumTable = table;
    return spec;
}

// Leaves the ordinary getter, setter and counter null and fills the database pair instead. A
// database property cannot be given a setter here, so all of them are read-only.
constexpr PropertySpec databaseProperty(const char* name, int32_t kind,
                                        PPropertyAccessorDatabase::DatabaseGetter getter,
                                        PPropertyAccessorDatabase::DatabaseCounter counter = nullptr)
{
    PropertySpec spec{name, kind};
    spec.m_form = c_formDatabase;
    spec.m_databaseGetter = getter;
    spec.m_databaseCounter = counter;
    return spec;
}

// A heading without a value. The kind is filled in only because the struct asks for one;
// buildRecord takes nothing but the name from such a spec.
constexpr PropertySpec label(const char* name)
{
    PropertySpec spec{name, PE_PROPERTY_TEXT};
    spec.m_form = c_formLabel;
    return spec;
}

// Short kinds that keep the rows of the table readable. The compiler cannot compare a kind with
// the type its getter stores, so that match has to be checked by hand for each new row: U needs a
// uint32_t, V3 a Float3, M a PMatrix4.
constexpr int32_t T = PE_PROPERTY_TEXT;
constexpr int32_t U = PE_PROPERTY_UNSIGNED;
constexpr int32_t F = PE_PROPERTY_FLOAT;
constexpr int32_t V3 = PE_PROPERTY_FLOAT3;
constexpr int32_t V4 = PE_PROPERTY_FLOAT4;
constexpr int32_t B = PE_PROPERTY_BOOL;
constexpr int32_t M = PE_PROPERTY_MATRIX;

// Shorthands of the indexed lists used more than once.
constexpr auto c_userDataCount = [](const PObject& o) { return userDataCount(o); };
// Passed to the getter and to the counter of the Children link, so both use the same length.
constexpr auto c_childCount = [](const PNode& n) { return childCount(n); };

// One class the editor describes: its class name as the catalogue lists it,
// the name the property views show and how many of s_properties are its own
// (the records of the classes follow each other in table order).
struct ClassDescription
{
    // Compared as a whole by findClassDescription, so the namespace prefix is part of the key.
    const char* m_className;
    const char* m_displayName;
    // The one thing that ties a class to its records: they carry no class name, and the comments
    // between the groups in s_properties have no effect. Adding or removing a record means
    // changing this number in the same step.
    uint32_t m_propertyCount;
    // The type objects of the class answer with (getElement), which the
    // catalogue may not list for a class it does not build.
    const PElement* m_element;
};

// The records of every described class, in class order, then the classes in
// registration order.
// clang-format off
constexpr PropertySpec s_properties[] = {
    // PSSG::PModifierNetworkMultiInstance
    description<"A modifier network instance drawn several times in one call, once for each instance of its list.">(),
    property("InstanceCount", U, &reads<PModifierNetworkMultiInstance, [](const PModifierNetworkMultiInstance& o) { return o.getInstanceCount(); }>),
    // PSSG::PAnimationBase
    property("ChannelTypes", T, &readsAt<PAnimationBase, [](const PAnimationBase& o) { return o.getChannelCount(); }, [](const PAnimationBase& o, uint32_t i) { return keyTypeName(channelInfo(o, i).m_keyType); }>, nullptr, &counts<PAnimationBase, [](const PAnimationBase& o) { return o.getChannelCount(); }>),
    property("ChannelTargets", T, &readsAt<PAnimationBase, [](const PAnimationBase& o) { return o.getChannelCount(); }, [](const PAnimationBase& o, uint32_t i) { return nameOr(channelInfo(o, i).m_targetName, ""); }>, nullptr, &counts<PAnimationBase, [](const PAnimationBase& o) { return o.getChannelCount(); }>),
    property("ConstantChannelTypes", T, &readsAt<PAnimationBase, [](const PAnimationBase& o) { return o.getConstantChannelCount(); }, [](const PAnimationBase& o, uint32_t i) { return keyTypeName(constantChannelInfo(o, i).m_keyType); }>, nullptr, &counts<PAnimationBase, [](const PAnimationBase& o) { return o.getConstantChannelCount(); }>),
    property("ConstantChannelTargets", T, &readsAt<PAnimationBase, [](const PAnimationBase& o) { return o.getConstantChannelCount(); }, [](const PAnimationBase& o, uint32_t i) { return nameOr(constantChannelInfo(o, i).m_targetName, ""); }>, nullptr, &counts<PAnimationBase, [](const PAnimationBase& o) { return o.getConstantChannelCount(); }>),
    // PSSG::PAnimationBlenderController
    icon<"animation01.png">(),
    link("Sources", &PAnimationDataSource::s_element,
         &readsLinkAt<PAnimationBlenderController, [](const PAnimationBlenderController& o) { return o.getInputCount(); }, [](const PAnimationBlenderController& o, uint32_t i) { return o.getInputSource(i); }>,
         &writesLinkAt<PAnimationBlenderController, PAnimationDataSource, [](const PAnimationBlenderController& o) { return o.getInputCount(); }, [](PAnimationBlenderController& o, uint32_t i, PAnimationDataSource* s) { return o.setInputObject(i, s, linkHandler()); }>,
         &counts<PAnimationBlenderController, [](const PAnimationBlenderController& o) { return o.getInputCount(); }>),
    // PSSG::PAnimationChannelDataBlock
    description<"The keys of one animation channel: either its key times or its values, all of one key type.">(),
    icon<"animation01.png">(),
    property("KeyCount", U, &reads<PAnimationChannelDataBlock, [](const PAnimationChannelDataBlock& o) { return o.getKeyCount(); }>),
    property("KeyType", T, &reads<PAnimationChannelDataBlock, [](const PAnimationChannelDataBlock& o) { return keyTypeName(o.getKeyType()); }>),
    // PSSG::PAnimationChannel
    description<"One animated value of an animation: the data blocks of its key times and of its key values.">(),
    icon<"animation01.png">(),
    link("TimeBlock", &PAnimationChannelDataBlock::s_element, &readsLink<PAnimationChannel, [](const PAnimationChannel& o) { return o.getTimeBlock(); }>,
         &writesLink<PAnimationChannel, PAnimationChannelDataBlock, [](PAnimationChannel& o, PAnimationChannelDataBlock* b) { return o.setTimeBlock(b, &linkHandler()); }>),
    link("ValueBlock", &PAnimationChannelDataBlock::s_element, &readsLink<PAnimationChannel, [](const PAnimationChannel& o) { return o.getValueBlock(); }>,
         &writesLink<PAnimationChannel, PAnimationChannelDataBlock, [](PAnimationChannel& o, PAnimationChannelDataBlock* b) { return o.setValueBlock(b, &linkHandler()); }>),
    // PSSG::PAnimationControllerPerlinNoise
    description<"An animation network component that adds Perlin noise to the values of its data source over time.">(),
    icon<"animation01.png">(),
    // PSSG::PAnimationController
    description<"Plays one animation of an animation set at the time given by its time controller.">(),
    icon<"animation01.png">(),
    link("TimeController", &PTimeController::s_element, &readsLink<PAnimationController, [](const PAnimationController& o) { return o.getTimeController(); }>,
         &writesLink<PAnimationController, PTimeController, [](PAnimationController& o, PTimeController* t) { return o.setTimeController(t, linkHandler()); }>),
    link("Animation", &PAnimation::s_element, &readsLink<PAnimationController, [](const PAnimationController& o) { return o.getAnimation(); }>,
         &writesLink<PAnimationController, PAnimation, [](PAnimationController& o, PAnimation* a) { return o.setAnimation(a); }>),
    property("Mode", U, &reads<PAnimationController, [](const PAnimationController& o) { return uint32_t(o.getMode()); }>,
             &writes<PAnimationController, uint32_t, [](PAnimationController& o, uint32_t v) { o.setMode(int32_t(v)); }>),
    // PSSG::PAnimationDataSource
    icon<"animation01.png">(),
    link("AnimationSet", &PAnimationSet::s_element, &readsLink<PAnimationDataSource, [](const PAnimationDataSource& o) { return o.getAnimationSet(); }>,
         &writesLink<PAnimationDataSource, PAnimationSet, [](PAnimationDataSource& o, PAnimationSet* s) { return o.setAnimationSet(s, linkHandler()); }>),
    // PSSG::PAnimationEventController
    description<"Sends the events of an event list whose times its time controller passes.">(),
    icon<"animation01.png">(),
    link("EventList", &PAnimationEventList::s_element, &readsLink<PAnimationEventController, [](const PAnimationEventController& o) { return o.getEventList(); }>,
         &writesLink<PAnimationEventController, PAnimationEventList, [](PAnimationEventController& o, PAnimationEventList* l) { return o.setEventList(l, linkHandler()); }>),
    link("TimeController", &PTimeController::s_element, &readsLink<PAnimationEventController, [](const PAnimationEventController& o) { return o.getInput(0); }>,
         &writesLink<PAnimationEventController, PTimeController, [](PAnimationEventController& o, PTimeController* t) { return o.setTimeController(t, linkHandler()); }>),
    // PSSG::PAnimationEventList
    description<"A list of timed events, each an identifier sent when an animation passes its time.">(),
    icon<"animation01.png">(),
    property("EventTime", F, &readsAt<PAnimationEventList, [](const PAnimationEventList& o) { return o.getEventCount(); }, [](const PAnimationEventList& o, uint32_t i) { return o.getEvent(i)->m_time; }>,
             &writesAt<PAnimationEventList, float, [](const PAnimationEventList& o) { return o.getEventCount(); }, &setEventTime>,
             &counts<PAnimationEventList, [](const PAnimationEventList& o) { return o.getEventCount(); }>),
    property("EventID", U, &readsAt<PAnimationEventList, [](const PAnimationEventList& o) { return o.getEventCount(); }, [](const PAnimationEventList& o, uint32_t i) { return o.getEvent(i)->m_id; }>,
             &writesAt<PAnimationEventList, uint32_t, [](const PAnimationEventList& o) { return o.getEventCount(); }, &setEventId>,
             &counts<PAnimationEventList, [](const PAnimationEventList& o) { return o.getEventCount(); }>),
    // PSSG::PAnimationHierarchyNode
    icon<"animation01.png">(),
    // PSSG::PAnimationNetworkInstanceMorphTarget
    description<"An animation network instance whose targets are the morph weights of a modifier network instance.">(),
    icon<"animation01.png">(),
    // PSSG::PAnimationNetworkInstance
    icon<"animation01.png">(),
    link("DataSources", &PAnimationDataSource::s_element,
         &readsLinkAt<PAnimationNetworkInstance, [](const PAnimationNetworkInstance& o) { return o.getSourceCount(); }, [](const PAnimationNetworkInstance& o, uint32_t i) { return o.getSources()[i].m_source; }>,
         nullptr, &counts<PAnimationNetworkInstance, [](const PAnimationNetworkInstance& o) { return o.getSourceCount(); }>),
    link("TargetBlender", &PAnimationTargetBlenderController::s_element, &readsLink<PAnimationNetworkInstance, [](const PAnimationNetworkInstance& o) { return o.getTarget(); }>,
         &writesLink<PAnimationNetworkInstance, PAnimationTargetBlenderController, [](PAnimationNetworkInstance& o, PAnimationTargetBlenderController* t) { return o.setTarget(t, &linkHandler()); }>),
    link("TargetNodes", &PNode::s_element,
         &readsLinkAt<PAnimationNetworkInstance, [](const PAnimationNetworkInstance& o) { return o.getTargetCount(); }, [](const PAnimationNetworkInstance& o, uint32_t i) { return o.getTargets()[i].m_object; }>,
         &writesLinkAt<PAnimationNetworkInstance, PNode, [](const PAnimationNetworkInstance& o) { return o.getTargetCount(); }, [](PAnimationNetworkInstance& o, uint32_t i, PNode* n) { return o.setTargetObject(i, n); }>,
         &counts<PAnimationNetworkInstance, [](const PAnimationNetworkInstance& o) { return o.getTargetCount(); }>),
    property("TargetNodeIndices", U,
             &readsAt<PAnimationNetworkInstance, [](const PAnimationNetworkInstance& o) { return o.getTargetCount(); }, [](const PAnimationNetworkInstance& o, uint32_t i) { return uint32_t(o.getTargets()[i].m_subIndex); }>,
             &writesAt<PAnimationNetworkInstance, uint32_t, [](const PAnimationNetworkInstance& o) { return o.getTargetCount(); }, [](PAnimationNetworkInstance& o, uint32_t i, uint32_t v) { return o.setTargetSubIndex(i, int32_t(v)); }>,
             &counts<PAnimationNetworkInstance, [](const PAnimationNetworkInstance& o) { return o.getTargetCount(); }>),
    // PSSG::PAnimationNetworkInstanceSimpleHierarchy
    description<"An animation network instance that finds its targets by name below one root node.">(),
    icon<"animation01.png">(),
    link("RootOfTarget", &PNode::s_element, &readsLink<PAnimationNetworkInstanceSimpleHierarchy, [](const PAnimationNetworkInstanceSimpleHierarchy& o) { return o.getTargetRoot(); }>,
         &writesLink<PAnimationNetworkInstanceSimpleHierarchy, PNode, [](PAnimationNetworkInstanceSimpleHierarchy& o, PNode* n) { return o.setRootOfTarget(n); }>),
    // PSSG::PAnimation
    description<"A keyed animation: channels of keys and constant channels, each aimed at a named target.">(),
    icon<"animation01.png">(),
    link("AnimationChannels", &PAnimationChannel::s_element,
         &readsLinkAt<PAnimation, [](const PAnimation& o) { return o.getChannelCount(); }, [](const PAnimation& o, uint32_t i) { return o.getChannelObject(i); }>,
         &writesLinkAt<PAnimation, PAnimationChannel, [](const PAnimation& o) { return o.getChannelCount(); }, [](PAnimation& o, uint32_t i, PAnimationChannel* c) { return o.setChannel(i, c, &linkHandler()); }>,
         &counts<PAnimation, [](const PAnimation& o) { return o.getChannelCount(); }>),
    property("AnimationConstChannelValues", V4,
             &readsAt<PAnimation, [](const PAnimation& o) { return o.getConstantChannelCount(); }, [](const PAnimation& o, uint32_t i) { return float4Of(o.getConstantChannelEntry(i)->m_value); }>,
             &writesAt<PAnimation, Float4, [](const PAnimation& o) { return o.getConstantChannelCount(); }, [](PAnimation& o, uint32_t i, const Float4& v) { return o.setConstantChannelValue(i, v.data()); }>,
             &counts<PAnimation, [](const PAnimation& o) { return o.getConstantChannelCount(); }>),
    property("AnimationConstChannelKeyTypes", T,
             &readsAt<PAnimation, [](const PAnimation& o) { return o.getConstantChannelCount(); }, [](const PAnimation& o, uint32_t i) { return keyTypeName(o.getConstantChannelEntry(i)->m_keyType); }>,
             nullptr, &counts<PAnimation, [](const PAnimation& o) { return o.getConstantChannelCount(); }>),
    // PSSG::PAnimationSet
    description<"A set of animations under their names, with the nicknames of the nodes they animate.">(),
    icon<"animation01.png">(),
    property("Streams", T,
             &readsAt<PAnimationSet, [](const PAnimationSet& o) { return o.getAnimationCount(); }, [](const PAnimationSet& o, uint32_t i) { return o.getEntry(i)->getName(); }>,
             nullptr, &counts<PAnimationSet, [](const PAnimationSet& o) { return o.getAnimationCount(); }>),
    link("Animations", &PAnimation::s_element,
         &readsLinkAt<PAnimationSet, [](const PAnimationSet& o) { return o.getAnimationCount(); }, [](const PAnimationSet& o, uint32_t i) { return o.getAnimation(i); }>,
         &writesLinkAt<PAnimationSet, PAnimation, [](const PAnimationSet& o) { return o.getAnimationCount(); }, [](PAnimationSet& o, uint32_t i, PAnimation* a) { return o.setAnimation(i, a, o.getEntry(i)->m_name, PStreamableAnimation::c_linked, &linkHandler()); }>,
         &counts<PAnimationSet, [](const PAnimationSet& o) { return o.getAnimationCount(); }>),
    property("NodeNicknames", T,
             &readsAt<PAnimationSet, [](const PAnimationSet& o) { return o.getNodeCount(); }, [](const PAnimationSet& o, uint32_t i) { return o.getNodeName(i); }>,
             &writesAt<PAnimationSet, const char*, [](const PAnimationSet& o) { return o.getNodeCount(); }, [](PAnimationSet& o, uint32_t i, const char* n) { return o.setNodeName(i, n); }>,
             &counts<PAnimationSet, [](const PAnimationSet& o) { return o.getNodeCount(); }>),
    // PSSG::PAnimationSlotFilter
    description<"Animation data source used to block slots from being processed by an animation network. Can be used to isolate slots so that they can be procedurally controlled by, for example, an IK solution.">(),
    icon<"animation01.png">(),
    link("Source", &PAnimationDataSource::s_element, &readsLink<PAnimationSlotFilter, [](const PAnimationSlotFilter& o) { return o.getInput(0); }>,
         &writesLink<PAnimationSlotFilter, PAnimationDataSource, [](PAnimationSlotFilter& o, PAnimationDataSource* s) { return o.setDataSource(s, linkHandler()); }>),
    // PSSG::PAnimationSpuTargetBlenderController
    description<"A target blender that hands the result of its data source to the targeted nodes in one batch.">(),
    icon<"animation01.png">(),
    link("Source", &PAnimationDataSource::s_element, &readsLink<PAnimationSpuTargetBlenderController, [](const PAnimationSpuTargetBlenderController& o) { return o.getInput(0); }>,
         &writesLink<PAnimationSpuTargetBlenderController, PAnimationDataSource, [](PAnimationSpuTargetBlenderController& o, PAnimationDataSource* s) { return o.setDataSource(s, linkHandler()); }>),
    // PSSG::PAnimationTargetBlenderMorphTarget
    description<"A target blender that applies the result of its animation network to morph target weights.">(),
    icon<"animation01.png">(),
    // PSSG::PAnimationTargetBlenderController
    description<"There is only one target blender per animation network. It takes the result of data processed in the animation network and applies it to the targeted nodes.">(),
    icon<"animation01.png">(),
    link("Source", &PAnimationDataSource::s_element, &readsLink<PAnimationTargetBlenderController, [](const PAnimationTargetBlenderController& o) { return o.getDataSource(); }>,
         &writesLink<PAnimationTargetBlenderController, PAnimationDataSource, [](PAnimationTargetBlenderController& o, PAnimationDataSource* s) { return o.setDataSource(s, linkHandler()); }>),
    // PSSG::PAnimationWeightedBlenderController
    description<"Blends the results of its sources, each with its own weight.">(),
    icon<"animation01.png">(),
    property("Weights", F,
             &readsAt<PAnimationWeightedBlenderController, [](const PAnimationWeightedBlenderController& o) { return o.getWeightCount(); }, [](const PAnimationWeightedBlenderController& o, uint32_t i) { return o.getWeight(i); }>,
             &writesAt<PAnimationWeightedBlenderController, float, [](const PAnimationWeightedBlenderController& o) { return o.getWeightCount(); }, [](PAnimationWeightedBlenderController& o, uint32_t i, float w) { return o.setWeight(i, w); }>,
             &counts<PAnimationWeightedBlenderController, [](const PAnimationWeightedBlenderController& o) { return o.getWeightCount(); }>),
    // PSSG::PBase
    property("Address", T, &reads<PBase, [](const PBase& o) { return addressText(o); }>),
    // PSSG::PBinaryObject
    description<"An object containing a piece of raw binary data. Usually used to wrap binary data chunks on behalf of other objects, such as the font data file for PSSG fonts.">(),
    // PSSG::PBundleNode
    description<"A node that groups the joints and nodes that belong together, such as the parts of one character.">(),
    icon<"nodeTransformAxes.png">(),
    // PSSG::PCameraNode
    description<"A node that views the scene: its place gives the view and its projection the field of view and the clipping planes.">(),
    enumNames("Type", 3, s_cameraTypeNames, &reads<PCameraNode, [](const PCameraNode& o) { return cameraType(o); }>,
              &writes<PCameraNode, uint32_t, [](PCameraNode& o, uint32_t v) { setCameraType(o, v); }>),
    icon<"nodeCamera.png">(),
    property("FieldOfView", F, &reads<PCameraNode, &cameraParameter<PCameraProjection::c_fov>>,
             &writes<PCameraNode, float, [](PCameraNode& o, float v) { o.setFOV(v); }>),
    property("AsymmetricFOVRight", F, &reads<PCameraNode, &cameraParameter<PCameraProjection::c_fovRight>>,
             &writes<PCameraNode, float, &setCameraParameter<PCameraProjection::c_fovRight>>),
    property("AsymmetricFOVLeft", F, &reads<PCameraNode, &cameraParameter<PCameraProjection::c_fovLeft>>,
             &writes<PCameraNode, float, &setCameraParameter<PCameraProjection::c_fovLeft>>),
    property("AsymmetricFOVTop", F, &reads<PCameraNode, &cameraParameter<PCameraProjection::c_fovTop>>,
             &writes<PCameraNode, float, &setCameraParameter<PCameraProjection::c_fovTop>>),
    property("AsymmetricFOVBottom", F, &reads<PCameraNode, &cameraParameter<PCameraProjection::c_fovBottom>>,
             &writes<PCameraNode, float, &setCameraParameter<PCameraProjection::c_fovBottom>>),
    property("NearPlane", F, &reads<PCameraNode, [](const PCameraNode& o) { return o.getProjection().m_nearPlane; }>, &writes<PCameraNode, float, &setCameraNear>),
    property("FarPlane", F, &reads<PCameraNode, [](const PCameraNode& o) { return o.getProjection().m_farPlane; }>, &writes<PCameraNode, float, &setCameraFar>),
    property("Aspect", F, &reads<PCameraNode, &cameraAspect>, &writes<PCameraNode, float, &setCameraAspect>),
    property("SymmetricPerspective", B, &reads<PCameraNode, [](const PCameraNode& o) { return cameraType(o) == 1; }>,
             &writes<PCameraNode, bool, [](PCameraNode& o, bool v) { setCameraType(o, v ? 1 : 2); }>),
    // PSSG::PCompileNode
    description<"A node whose subtree is compiled into one table for fast traversal; other nodes attach at its sockets.">(),
    link("Sockets", nullptr,
         &readsLinkAt<PCompileNode, [](const PCompileNode& o) { return o.getAttachedCount(); }, [](const PCompileNode& o, uint32_t i) { return o.getAttached(i); }>,
         nullptr, &counts<PCompileNode, [](const PCompileNode& o) { return o.getAttachedCount(); }>),
    // PSSG::PCubeMapTexture
    description<"A texture of six square faces that together surround a point, looked up by direction.">(),
    icon<"cubeMap.png">(),
    // PSSG::PDataBlock
    description<"A block of vertex data holding one or more interleaved streams of elements.">(),
    icon<"nodeMesh.png">(),
    property("Size", U, &reads<PDataBlock, [](const PDataBlock& o) { return o.getSize(); }>),
    property("ElementCount", U, &reads<PDataBlock, [](const PDataBlock& o) { return o.getElementCount(); }>),
    property("StreamCount", U, &reads<PDataBlock, [](const PDataBlock& o) { return o.getStreamCount(); }>),
    property("StreamRenderTypes", T,
             &readsAt<PDataBlock, [](const PDataBlock& o) { return o.getStreamCount(); }, [](const PDataBlock& o, uint32_t i) { return renderTypeName(o.getStream(i)->m_renderType); }>,
             nullptr, &counts<PDataBlock, [](const PDataBlock& o) { return o.getStreamCount(); }>),
    property("StreamDataTypes", T,
             &readsAt<PDataBlock, [](const PDataBlock& o) { return o.getStreamCount(); }, [](const PDataBlock& o, uint32_t i) { return dataTypeName(o.getStream(i)->m_dataType); }>,
             nullptr, &counts<PDataBlock, [](const PDataBlock& o) { return o.getStreamCount(); }>),
    // PSSG::PDatabase
    databaseProperty("Directory", T, &databaseReads<[](const PDatabase& d) { return nameOr(d.getSourcePath(), ""); }>),
    databaseProperty("Name", T, &databaseReads<[](const PDatabase& d) { return d.getName(); }>),
    databaseProperty("ID", U, &databaseReads<[](const PDatabase& d) { return d.getID(); }>),
    databaseProperty("Objects", U, &databaseReads<[](const PDatabase& d) { return d.getObjectCount(&PObject::s_element); }>),
    databaseProperty("References", U, &databaseReads<[](const PDatabase& d) { return uint32_t(d.getLinkCount()); }>),
    databaseProperty("DependencyCount", U, &databaseReads<[](const PDatabase& d) { return d.getDependencyCount(); }>),
    databaseProperty("DependantsCount", U, &databaseReads<[](const PDatabase& d) { return d.getDependentCount(); }>),
    databaseProperty("Dependencies", T, &databaseListName<false>, &databaseDependencyCount),
    databaseProperty("Dependants", T, &databaseListName<true>, &databaseDependantCount),
    databaseProperty("Scale", V3, &databaseReads<[](const PDatabase& d) { return float3Of(d.getScale()); }>),
    databaseProperty("Up", V3, &databaseReads<[](const PDatabase& d) { return float3Of(d.getUp()); }>),
    // PSSG::PDynamicIndexSource
    description<"An index source whose indices a modifier network writes anew for every draw.">(),
    icon<"nodeMesh.png">(),
    // PSSG::PDynamicStream
    description<"A render stream that a modifier network produces while drawing, named by its stream identifier.">(),
    icon<"nodeMesh.png">(),
    property("StreamID", U, &reads<PDynamicStream, [](const PDynamicStream& o) { return o.getId(); }>),
    // PSSG::PJointNode
    description<"A node of a skeleton whose transform moves the vertices bound to it by skinning.">(),
    icon<"nodeJoint.png">(),
    // PSSG::PLightNode
    description<"A node that lights the scene: a point, spot or directional light with its colour, reach and shadows.">(),
    icon<"nodeLight.png">(),
    enumTable("Type", PStartupTables::s_lightTypeTable, &readsLightField<&PLightNode::m_type>, &writesLightField<&PLightNode::m_type>),
    property("Color", PE_PROPERTY_COLOUR, &readsLightColour, &writesLightColour),
    property("Intensity", F, &readsLightField<&PLightNode::m_intensity>, &writesLightField<&PLightNode::m_intensity>),
    property("Attenuation", F, &readsLightField<&PLightNode::m_attenuation>, &writesLightField<&PLightNode::m_attenuation>),
    property("InnerConeAngle", F, &readsLightField<&PLightNode::m_innerConeAngle>, &writesLightField<&PLightNode::m_innerConeAngle>),
    property("OuterConeAngle", F, &readsLightField<&PLightNode::m_outerConeAngle>, &writesLightField<&PLightNode::m_outerConeAngle>),
    property("Radius", F, &readsLightField<&PLightNode::m_radius>, &writesLightField<&PLightNode::m_radius>),
    property("Length", F, &readsLightField<&PLightNode::m_length>, &writesLightField<&PLightNode::m_length>),
    property("Angle", F, &readsLightField<&PLightNode::m_angle>, &writesLightField<&PLightNode::m_angle>),
    property("NightDayChannel", U, &readsLightField<&PLightNode::m_nightDayChannel>, &writesLightField<&PLightNode::m_nightDayChannel>),
    property("MinAllowedSplit", U, &readsLightField<&PLightNode::m_minAllowedSplit>, &writesLightField<&PLightNode::m_minAllowedSplit>),
    property("Top+", F, &readsLightField<&PLightNode::m_top>, &writesLightField<&PLightNode::m_top>),
    property("Bottom-", F, &readsLightField<&PLightNode::m_bottom>, &writesLightField<&PLightNode::m_bottom>),
    property("Left-", F, &readsLightField<&PLightNode::m_left>, &writesLightField<&PLightNode::m_left>),
    property("Right+", F, &readsLightField<&PLightNode::m_right>, &writesLightField<&PLightNode::m_right>),
    enumTable("ShadowType", s_shadowTypeTable, &readsLightField<&PLightNode::m_shadowType>, &writesLightField<&PLightNode::m_shadowType>),
    property("Cascaded", B, &readsLightField<&PLightNode::m_isCascaded>, &writesLightField<&PLightNode::m_isCascaded>),
    property("ShadowNearPlane", F, &readsLightField<&PLightNode::m_shadowNearPlane>, &writesLightField<&PLightNode::m_shadowNearPlane>),
    property("ShadowFarPlane", F, &readsLightField<&PLightNode::m_shadowFarPlane>, &writesLightField<&PLightNode::m_shadowFarPlane>),
    property("ShadowBias", F, &readsLightField<&PLightNode::m_shadowDistanceBias>, &writesLightField<&PLightNode::m_shadowDistanceBias>),
    property("ShadowBlur", F, &readsLightField<&PLightNode::m_shadowBlur>, &writesLightField<&PLightNode::m_shadowBlur>),
    property("ExcludedFromCubemap", B, &readsLightField<&PLightNode::m_isExcludedFromLightVolume>, &writesLightField<&PLightNode::m_isExcludedFromLightVolume>),
    property("BakedInCubemap", B, &readsLightField<&PLightNode::m_isBakedInLightVolume>, &writesLightField<&PLightNode::m_isBakedInLightVolume>),
    property("DisabledByQualitySetting", B, &readsLightField<&PLightNode::m_isDisabledByQualitySettings>, &writesLightField<&PLightNode::m_isDisabledByQualitySettings>),
    property("InfluenceModifier", F, &readsLightField<&PLightNode::m_influenceModifier>, &writesLightField<&PLightNode::m_influenceModifier>),
    // PSSG::PLODRenderNode
    description<"A node able to present to the renderer one of its children depending on the distance to the camera.">(),
    property("ScaleAffectThresholds", B, &reads<PLODRenderNode, [](const PLODRenderNode& o) { return o.isScaleByWorldScale(); }>),
    // PSSG::PModifierNetworkInstance
    description<"An instance of geometry that requires a modifier network for rendering.">(),
    icon<"modifierNetworkInstance.png">(),
    link("ModifierNetwork", &PModifierNetwork::s_element, &readsLink<PModifierNetworkInstance, [](const PModifierNetworkInstance& o) { return o.getNetwork(); }>,
         &writesLink<PModifierNetworkInstance, PModifierNetwork, [](PModifierNetworkInstance& o, PModifierNetwork* n) { return o.setNetwork(n, true); }>),
    // PSSG::PModifierNetwork
    description<"A chain of modifiers that turns the streams of a piece of geometry into the streams it is drawn with.">(),
    icon<"modifierNetwork.png">(),
    property("Modifiers", T,
             &readsAt<PModifierNetwork, [](const PModifierNetwork& o) { return o.getModifierCount(); }, [](const PModifierNetwork& o, uint32_t i) { return o.getModifier(i) != nullptr ? o.getModifier(i)->getName() : nullptr; }>,
             nullptr, &counts<PModifierNetwork, [](const PModifierNetwork& o) { return o.getModifierCount(); }>),
    // PSSG::PMorphModifierWeightsUserDataObject
    description<"The weights of the morph targets of a modifier network instance, kept as its user data.">(),
    icon<"modifierNetwork.png">(),
    property("Weights", F,
             &readsAt<PMorphModifierWeightsUserDataObject, [](const PMorphModifierWeightsUserDataObject& o) { return o.getWeightCount(); }, [](const PMorphModifierWeightsUserDataObject& o, uint32_t i) { return o.getWeights()[i]; }>,
             &writesAt<PMorphModifierWeightsUserDataObject, float, [](const PMorphModifierWeightsUserDataObject& o) { return o.getWeightCount(); }, [](PMorphModifierWeightsUserDataObject& o, uint32_t i, float w) { o.getWeights()[i] = w; }>,
             &counts<PMorphModifierWeightsUserDataObject, [](const PMorphModifierWeightsUserDataObject& o) { return o.getWeightCount(); }>),
    // PSSG::PNamingConflict
    property("ConflictedName", T, &reads<PNamingConflict, [](const PNamingConflict& o) { return o.getOriginalName(); }>),
    link("Object1", nullptr, &readsLink<PNamingConflict, [](const PNamingConflict& o) { return o.getOriginalObject(); }>),
    link("Object2", nullptr, &readsLink<PNamingConflict, [](const PNamingConflict& o) { return o.getCurrentObject(); }>),
    // PSSG::PNode
    description<"The basic element of the scene hierarchy: a transform relative to its parent, bounds and a node mask.">(),
    property("LinkCount", U, &reads<PNode, &nodeLinkCount>),
    icon<"nodeTransformAxes.png">(),
    link("Parent", nullptr, &readsLink<PNode, [](const PNode& o) { return o.getParent(); }>, &writesLink<PNode, PNode, &setNodeParent>),
    property("Nickname", T, &reads<PNode, [](const PNode& o) { return o.getNickname(); }>, &writes<PNode, const char*, [](PNode& o, const char* t) { return o.setNickname(t); }>),
    property("UserProperties", T, &reads<PNode, [](const PNode& o) { return o.getUserProperties(); }>, &writes<PNode, const char*, [](PNode& o, const char* t) { o.setUserProperties(t); }>),
    property("IsEnabled", B, &reads<PNode, [](const PNode& o) { return o.isEnabled(); }>, &writes<PNode, bool, [](PNode& o, bool v) { o.setEnabled(v); }>),
    property("Translation", V3, &reads<PNode, [](const PNode& o) { return float3Of(o.getLocalMatrix().m_rows[3]); }>, &writes<PNode, Float3, &setNodeTranslation>),
    property("Scale", V3, &reads<PNode, &nodeScale>, &writes<PNode, Float3, &setNodeScale>),
    property("Rotation", V3, &reads<PNode, &nodeRotation>, &writes<PNode, Float3, &setNodeRotation>),
    property("Matrix", M, &reads<PNode, [](const PNode& o) { return o.getLocalMatrix(); }>),
    property("GlobalMatrix", M, &reads<PNode, &nodeGlobalMatrix>),
    property("BoundsMin", V3, &reads<PNode, [](const PNode& o) { return float3Of(o.getBoundsMin()); }>,
             &writes<PNode, Float3, [](PNode& o, const Float3& v) { o.setBounds(PVector4{v[0], v[1], v[2], o.getBoundsMin().w}, o.getBoundsMax()); }>),
    property("BoundsMax", V3, &reads<PNode, [](const PNode& o) { return float3Of(o.getBoundsMax()); }>,
             &writes<PNode, Float3, [](PNode& o, const Float3& v) { o.setBounds(o.getBoundsMin(), PVector4{v[0], v[1], v[2], o.getBoundsMax().w}); }>),
    property("NodeMask", U, &reads<PNode, [](const PNode& o) { return o.getNodeMask(); }>, &writes<PNode, uint32_t, [](PNode& o, uint32_t m) { o.setNodeMask(m); }>),
    property("NodeMaskAsBitfield", T, &reads<PNode, &nodeMaskText>),
    property("ShadowDisabled", B, &reads<PNode, [](const PNode& o) { return (o.getNodeMask() & c_shadowDisabledBit) != 0; }>,
             &writes<PNode, bool, [](PNode& o, bool v) { o.setNodeMask(v ? o.getNodeMask() | c_shadowDisabledBit : o.getNodeMask() & ~c_shadowDisabledBit); }>),
    link("Children", nullptr, &readsLinkAt<PNode, c_childCount, &childAt>, nullptr, &counts<PNode, c_childCount>),
    // PSSG::PObject
    property("Name", T, &reads<PObject, [](const PObject& o) { return o.getName(); }>, &writes<PObject, const char*, &setObjectName>),
    property("LinkCount", U, &reads<PObject, &objectLinkCount>),
    icon<"Object.png">(),
    link("Owner", nullptr, &readsLink<PObject, [](const PObject& o) { return o.getOwnerObject(); }>),
    property("Transient", B, &reads<PObject, [](const PObject& o) { return o.isTransient(); }>),
    link("UserData", nullptr, &readsLinkAt<PObject, c_userDataCount, &userDataAt>, nullptr, &counts<PObject, c_userDataCount>),
    // PSSG::PRenderDataSource
    description<"The streams of one piece of geometry with the index source that draws them.">(),
    icon<"Shader01.png">(),
    property("StreamCount", U, &reads<PRenderDataSource, [](const PRenderDataSource& o) { return o.getStreamCount(); }>),
    link("Streams", &PRenderStream::s_element,
         &readsLinkAt<PRenderDataSource, [](const PRenderDataSource& o) { return o.getStreamCount(); }, [](const PRenderDataSource& o, uint32_t i) { return o.getStream(i); }>,
         nullptr, &counts<PRenderDataSource, [](const PRenderDataSource& o) { return o.getStreamCount(); }>),
    link("IndexSource", &PRenderIndexSource::s_element, &readsLink<PRenderDataSource, [](const PRenderDataSource& o) { return o.getIndexSource(); }>),
    // PSSG::PRenderDeviceBound
    property("LocalData", B, &reads<PRenderDeviceBound, &hasBindBit<PRenderDeviceBound::c_bindLocalData>>, &writes<PRenderDeviceBound, bool, &setLocalDataBit>),
    property("AutomaticBind", B, &reads<PRenderDeviceBound, &hasBindBit<PRenderDeviceBound::c_bindAutomatic>>, &writes<PRenderDeviceBound, bool, &setBindBit<PRenderDeviceBound::c_bindAutomatic>>),
    property("DiscardLocalAfterBind", B, &reads<PRenderDeviceBound, &hasBindBit<PRenderDeviceBound::c_bindDiscardLocalAfterBind>>, &writes<PRenderDeviceBound, bool, &setBindBit<PRenderDeviceBound::c_bindDiscardLocalAfterBind>>),
    // PSSG::PRenderIndexSource
    description<"The indices that draw the primitives of a piece of geometry from its streams.">(),
    icon<"nodeMesh.png">(),
    property("Primitive", T, &reads<PRenderIndexSource, [](const PRenderIndexSource& o) { return getPrimitiveName(o.getPrimitive()); }>),
    property("ElementCount", U, &reads<PRenderIndexSource, [](const PRenderIndexSource& o) { return o.getCount(); }>),
    property("DataType", T, &reads<PRenderIndexSource, [](const PRenderIndexSource& o) { return dataTypeName(o.getFormat()); }>),
    property("MinimumIndex", U, &reads<PRenderIndexSource, [](const PRenderIndexSource& o) { return o.getMinimumIndex(); }>),
    property("MaximumIndex", U, &reads<PRenderIndexSource, [](const PRenderIndexSource& o) { return o.getMaximumIndex(); }>),
    property("PrimitiveRestart", B, &reads<PRenderIndexSource, [](const PRenderIndexSource& o) { return o.isPrimitiveRestart(); }>),
    property("PrimitiveRestartIndex", U, &reads<PRenderIndexSource, [](const PRenderIndexSource& o) { return o.getRestartIndex(); }>),
    // PSSG::PRenderInstance
    icon<"mesh.png">(),
    link("ShaderInstance", &PShaderInstance::s_element, &readsLink<PRenderInstance, [](const PRenderInstance& o) { return o.getShader(); }>,
         &writesLink<PRenderInstance, PShaderInstance, [](PRenderInstance& o, PShaderInstance* s) { return o.setShaderInstance(s, &linkHandler()); }>),
    property("LayerUnion", U, &reads<PRenderInstance, [](const PRenderInstance& o) { return uint32_t(o.getLayerMask()); }>),
    property("Layers", T, &readsAt<PRenderInstance, &layerCount, [](const PRenderInstance& o, uint32_t i) { return layerAt(o, i, nullptr)->getName(); }>,
             nullptr, &counts<PRenderInstance, &layerCount>),
    // PSSG::PRenderNode
    description<"A renderable node that is culled against the view frustrum.">(),
    // PSSG::PRenderStreamInstance
    description<"A render instance that draws the streams it picks from its render data sources.">(),
    icon<"mesh.png">(),
    link("Sources", &PRenderDataSource::s_element,
         &readsLinkAt<PRenderStreamInstance, [](const PRenderStreamInstance& o) { return o.getSourceCount(); }, [](const PRenderStreamInstance& o, uint32_t i) { return o.getSource(i); }>,
         &writesLinkAt<PRenderStreamInstance, PRenderDataSource, [](const PRenderStreamInstance& o) { return o.getSourceCount(); }, [](PRenderStreamInstance& o, uint32_t i, PRenderDataSource* s) { return o.setSource(i, s, &linkHandler()); }>,
         &counts<PRenderStreamInstance, [](const PRenderStreamInstance& o) { return o.getSourceCount(); }>),
    link("IndicesSource", &PRenderDataSource::s_element, &readsLink<PRenderStreamInstance, [](const PRenderStreamInstance& o) { return o.getIndices(); }>,
         &writesLink<PRenderStreamInstance, PRenderDataSource, [](PRenderStreamInstance& o, PRenderDataSource* s) { return o.setIndices(&linkHandler(), s); }>),
    // PSSG::PRenderStreamMultiInstance
    description<"A render stream instance drawn several times in one call, once for each instance of its list.">(),
    property("InstanceCount", U, &reads<PRenderStreamMultiInstance, [](const PRenderStreamMultiInstance& o) { return o.getInstanceCount(); }>),
    // PSSG::PRenderStream
    description<"One stream of a data block as the renderer reads it: its semantic and its data type.">(),
    icon<"nodeMesh.png">(),
    property("RenderType", T, &reads<PRenderStream, [](const PRenderStream& o) { return renderTypeName(o.getRenderType()); }>),
    property("DataType", T, &reads<PRenderStream, [](const PRenderStream& o) { return dataTypeName(o.getDataType()); }>),
    property("SubStream", U, &reads<PRenderStream, [](const PRenderStream& o) { return uint32_t(o.getSubStream()); }>,
             &writes<PRenderStream, uint32_t, [](PRenderStream& o, uint32_t v) { return o.setDataBlock(o.getDataBlock(), int32_t(v), &linkHandler()); }>),
    link("DataBlock", &PDataBlock::s_element, &readsLink<PRenderStream, [](const PRenderStream& o) { return o.getDataBlock(); }>,
         &writesLink<PRenderStream, PDataBlock, [](PRenderStream& o, PDataBlock* b) { return o.setDataBlock(b, o.getSubStream(), &linkHandler()); }>),
    // PSSG::PRootNode
    description<"Always found at the top or root of the scene-graph hierarchy. Scene elements may not be created without at least one root node being present.">(),
    link("SceneLights", nullptr,
         &readsLinkAt<PRootNode, [](const PRootNode& o) { return o.getLightCount(); }, [](const PRootNode& o, uint32_t i) { return o.getLight(i); }>,
         nullptr, &counts<PRootNode, [](const PRootNode& o) { return o.getLightCount(); }>),
    // PSSG::PAssetReport
    label("Items"),
    // PSSG::PSegmentSet
    description<"The render data sources of one mesh, one for each of its segments.">(),
    icon<"segmentSet.png">(),
    link("Segments", &PRenderDataSource::s_element,
         &readsLinkAt<PSegmentSet, [](const PSegmentSet& o) { return o.getSegmentCount(); }, [](const PSegmentSet& o, uint32_t i) { return o.getSegment(i); }>,
         nullptr, &counts<PSegmentSet, [](const PSegmentSet& o) { return o.getSegmentCount(); }>),
    // PSSG::PShaderGroup
    description<"Represents generic (that is, API independant) shader processing capabilities. Can also contain default parameter settings for Shader Instances.">(),
    icon<"shader.png">(),
    property("Streams", T,
             &readsAt<PShaderGroup, [](const PShaderGroup& o) { return o.getStreamDefinitions().size(); }, [](const PShaderGroup& o, uint32_t i) { return renderTypeName(o.getStreamDefinitions()[i].m_renderType); }>,
             &ignoresWrite, &counts<PShaderGroup, [](const PShaderGroup& o) { return o.getStreamDefinitions().size(); }>),
    property("ParameterNames", T,
             &readsAt<PShaderGroup, [](const PShaderGroup& o) { return o.getParameterCount(); }, [](const PShaderGroup& o, uint32_t i) { return o.getParameterDefinition(i)->getName().c_str(); }>,
             &ignoresWrite, &counts<PShaderGroup, [](const PShaderGroup& o) { return o.getParameterCount(); }>),
    // PSSG::PShaderInstance
    description<"The application of a set of parameters to a Shader. Parameters may be omitted from a Shader Instance in order to be made dependant on the Shader Group's default parameters.">(),
    icon<"shader.png">(),
    link("Shader", nullptr, &readsLink<PShaderInstance, [](const PShaderInstance& o) { return o.getShaderGroup(); }>),
    property("Parameters", PE_PROPERTY_SHADER_PARAMETER,
             &readsAt<PShaderInstance, [](const PShaderInstance& o) { return shaderParameterCount(o); }, [](const PShaderInstance& o, uint32_t i) { return o.getParameterDefinition(int32_t(i)); }>,
             nullptr, &counts<PShaderInstance, [](const PShaderInstance& o) { return shaderParameterCount(o); }>),
    // PSSG::PShaderProgram
    description<"The compiled programs of the passes of a shader group.">(),
    icon<"shader.png">(),
    // PSSG::PSkeleton
    description<"The inverse bind matrices of the joints that skin a mesh.">(),
    icon<"skeleton01.png">(),
    property("BindMatrices", M,
             &readsAt<PSkeleton, [](const PSkeleton& o) { return o.getMatrixCount(); }, [](const PSkeleton& o, uint32_t i) { return *o.getInverseBindMatrix(i); }>,
             &writesAt<PSkeleton, PMatrix4, [](const PSkeleton& o) { return o.getMatrixCount(); }, [](PSkeleton& o, uint32_t i, const PMatrix4& m) { *o.getInverseBindMatrix(i) = m; }>,
             &counts<PSkeleton, [](const PSkeleton& o) { return o.getMatrixCount(); }>),
    // PSSG::PSkinNode
    description<"A render node whose vertices follow the joints of a skeleton.">(),
    icon<"nodeSkin.png">(),
    property("AutomaticallyUpdateBounds", B, &reads<PSkinNode, [](const PSkinNode& o) { return o.getUpdateBounds(); }>,
             &writes<PSkinNode, bool, [](PSkinNode& o, bool v) { o.setUpdateBounds(v); }>),
    link("Joints", &PJointNode::s_element,
         &readsLinkAt<PSkinNode, [](const PSkinNode& o) { return o.getJointCount(); }, [](const PSkinNode& o, uint32_t i) { return o.getJoint(i); }>,
         &writesLinkAt<PSkinNode, PJointNode, [](const PSkinNode& o) { return o.getJointCount(); }, [](PSkinNode& o, uint32_t i, PJointNode* j) { return o.setJoint(i, j, linkHandler()); }>,
         &counts<PSkinNode, [](const PSkinNode& o) { return o.getJointCount(); }>),
    link("Skeleton", &PSkeleton::s_element, &readsLink<PSkinNode, [](const PSkinNode& o) { return o.getSkeleton(); }>,
         &writesLink<PSkinNode, PSkeleton, [](PSkinNode& o, PSkeleton* s) { return o.setSkeleton(s, linkHandler()); }>),
    // PSSG::PTexture
    description<"An image the shaders sample, with its mip levels, its texel format and its multisampling.">(),
    icon<"texture.png">(),
    property("Width", U, &reads<PTexture, [](const PTexture& o) { return o.getWidth(); }>),
    property("Height", U, &reads<PTexture, [](const PTexture& o) { return o.getHeight(); }>),
    property("Depth", U, &reads<PTexture, &textureDepth>),
    property("MipCount", U, &reads<PTexture, [](const PTexture& o) { return o.getMipCount(); }>),
    property("Format", T, &reads<PTexture, [](const PTexture& o) { return PTexture::getTexelFormatToken(o.getTexelFormat()); }>),
    enumNames("MSAAType", 7, s_msaaNames, &reads<PTexture, &msaaIndex>, &writes<PTexture, uint32_t, &setMsaaIndex>),
    // PSSG::PTimeController
    description<"The source of time of an animation network, running with the global time.">(),
    icon<"animation01.png">(),
    property("Time", F, &reads<PTimeController, [](const PTimeController& o) { return o.evaluateTime(); }>),
    // PSSG::PTimeIntervalController
    description<"An animation network component used for converting a continually increasing time value into a looping value.">(),
    icon<"animation01.png">(),
    link("Parent", &PTimeController::s_element, &readsLink<PTimeIntervalController, [](const PTimeIntervalController& o) { return o.getParentController(); }>,
         &writesLink<PTimeIntervalController, PTimeController, [](PTimeIntervalController& o, PTimeController* p) { return o.setParent(p, linkHandler()); }>),
    property("ParentBase", F, &reads<PTimeIntervalController, [](const PTimeIntervalController& o) { return o.getStartTime(); }>,
             &writes<PTimeIntervalController, float, [](PTimeIntervalController& o, float v) { o.setStartTime(v); }>),
    property("LocalBase", F, &reads<PTimeIntervalController, [](const PTimeIntervalController& o) { return o.getLocalBase(); }>,
             &writes<PTimeIntervalController, float, [](PTimeIntervalController& o, float v) { o.setLocalBase(v); }>),
    property("LocalRange", F, &reads<PTimeIntervalController, [](const PTimeIntervalController& o) { return o.getLocalRange(); }>,
             &writes<PTimeIntervalController, float, [](PTimeIntervalController& o, float v) { o.setLocalRange(v); }>),
    // PSSG::PTimeScaleOffsetController
    description<"An animation network component that scales and offsets the time of its parent controller.">(),
    icon<"animation01.png">(),
    link("Parent", &PTimeController::s_element, &readsLink<PTimeScaleOffsetController, [](const PTimeScaleOffsetController& o) { return o.getParentController(); }>,
         &writesLink<PTimeScaleOffsetController, PTimeController, [](PTimeScaleOffsetController& o, PTimeController* p) { return o.setParent(p, linkHandler()); }>),
    property("Scale", F, &reads<PTimeScaleOffsetController, [](const PTimeScaleOffsetController& o) { return o.getScale(); }>,
             &writes<PTimeScaleOffsetController, float, [](PTimeScaleOffsetController& o, float v) { o.setScale(v); }>),
    property("Offset", F, &reads<PTimeScaleOffsetController, [](const PTimeScaleOffsetController& o) { return o.getOffset(); }>,
             &writes<PTimeScaleOffsetController, float, [](PTimeScaleOffsetController& o, float v) { o.setOffset(v); }>),
    // PSSG::PUserAttributeList
    icon<"nodeMesh.png">(),
    description<"Named values that tools attach to an object for the game to read.">(),
    property("Attributes", T,
             &readsAt<PUserAttributeList, [](const PUserAttributeList& o) { return o.getCount(); }, [](const PUserAttributeList& o, uint32_t i) { return userAttributeName(*o.getAttribute(i)); }>,
             nullptr, &counts<PUserAttributeList, [](const PUserAttributeList& o) { return o.getCount(); }>),
    // PSSG::PVisibleRenderNode
    description<"A non-culled version of the Render Node.">(),
    icon<"nodeMesh.png">(),
    link("RenderInstances", &PRenderInstance::s_element, &readsLinkAt<PVisibleRenderNode, &renderInstanceCount, &renderInstanceAt>,
         nullptr, &counts<PVisibleRenderNode, &renderInstanceCount>),
    property("TextureLookFactor", F, &reads<PVisibleRenderNode, [](const PVisibleRenderNode& o) { return o.getScaleFactor(); }>),
    // PSSG::PParticleModifierBehavior
    description<"Behavior description object for particle system modifiers.">(),
    property("BehaviorName", T, &reads<PParticleModifierBehavior, [](const PParticleModifierBehavior& o) { return o.getBehaviorName(); }>,
             &writes<PParticleModifierBehavior, const char*, [](PParticleModifierBehavior& o, const char* n) { return o.setBehaviorName(n); }>),
    property("BehaviorElement", T, &readsEntry<PParticleModifierBehavior, &particleElementName>,
             nullptr, &counts<PParticleModifierBehavior, [](const PParticleModifierBehavior& o) { return o.getElementCount(); }>),
    property("EmissionRate", F, &reads<PParticleModifierBehavior, [](const PParticleModifierBehavior& o) { return o.getEmissionRate(); }>,
             &writes<PParticleModifierBehavior, float, [](PParticleModifierBehavior& o, float v) { return o.setBehaviorEmissionRate(v); }>),
    property("Forcefield", V3, &reads<PParticleModifierBehavior, [](const PParticleModifierBehavior& o) { return float3Of(o.getForceField()); }>,
             &writes<PParticleModifierBehavior, Float3, [](PParticleModifierBehavior& o, const Float3& v) { const float field[4] = {v[0], v[1], v[2], o.getForceField().w}; return o.setBehaviorForcefield(field); }>),
    property("CollisionPlane", V4, &reads<PParticleModifierBehavior, [](const PParticleModifierBehavior& o) { return float4Of(o.getCollisionPlane()); }>,
             &writes<PParticleModifierBehavior, Float4, [](PParticleModifierBehavior& o, const Float4& v) { return o.setBehaviorCollisionPlane(v.data()); }>),
    property("CoefficientOfRestitution", F, &reads<PParticleModifierBehavior, [](const PParticleModifierBehavior& o) { return o.getCoefficientOfRestitution(); }>,
             &writes<PParticleModifierBehavior, float, [](PParticleModifierBehavior& o, float v) { return o.setBehaviorCoefficientOfRestitution(v); }>),
    property("BehaviorAnimation", T, &readsEntry<PParticleModifierBehavior, &particleAnimationName>,
             nullptr, &counts<PParticleModifierBehavior, [](const PParticleModifierBehavior& o) { return o.getAnimationCount(); }>),
    // PSSG::PParticleModifierNetworkInstance
    description<"Specialized modifier network instance for rendering particle systems.">(),
    // PSSG::PParticleModifierNetworkInstanceInstancedGeometry
    description<"Specialized modifier network instance that draws a copy of a piece of geometry for every particle.">(),
    // PSSG::PParticleEmitterNode
    description<"A node that emits the particles of a particle system from its place in the scene.">(),
    // PSSG::PVisibleParticleEmitterNode
    description<"A particle emitter node that is drawn whatever the view, without culling.">(),
    // PSSG::PMesh
    description<"A representation of a triangulated object in a form suitable for being easily processed.">(),
    icon<"mesh.png">(),
    // PSSG::PABTriangleTree
    description<"A tree of triangles used for intersection tests. Part of the PSSGIntersection library.">(),
};
// Must list the classes in the order of the groups in s_properties, because the start of each
// group is the sum of the counts before it. The first class has 2 records and the second 4, so
// those of the third begin at position 6. Moving a row here without moving its records would hand
// the records of one class to another.
constexpr ClassDescription s_classes[] = {
    {"PSSG::PModifierNetworkMultiInstance", "Modifier Network Instance Multi Instance", 2, &PModifierNetworkMultiInstance::s_element},
    {"PSSG::PAnimationBase", "AnimationBase", 4, &PAnimationBase::s_element},
    {"PSSG::PAnimationBlenderController", "Animation Blender Controller", 2, &PAnimationBlenderController::s_element},
    {"PSSG::PAnimationChannelDataBlock", "Animation Channel Data Block", 4, &PAnimationChannelDataBlock::s_element},
    {"PSSG::PAnimationChannel", "Animation Channel", 4, &PAnimationChannel::s_element},
    {"PSSG::PAnimationControllerPerlinNoise", "Animation Perlin Noise Controller", 2, &PAnimationControllerPerlinNoise::s_element},
    {"PSSG::PAnimationController", "Animation Controller", 5, &PAnimationController::s_element},
    {"PSSG::PAnimationDataSource", "Animation Data Source", 2, &PAnimationDataSource::s_element},
    {"PSSG::PAnimationEventController", "Animation Event Controller", 4, &PAnimationEventController::s_element},
    {"PSSG::PAnimationEventList", "Animation Event List", 4, &PAnimationEventList::s_element},
    {"PSSG::PAnimationHierarchyNode", "Animation Hierarchy Node", 1, &PAnimationHierarchyNode::s_element},
    {"PSSG::PAnimationNetworkInstanceMorphTarget", "Animation Morph Target Network Instance", 2, &PAnimationNetworkInstanceMorphTarget::s_element},
    {"PSSG::PAnimationNetworkInstance", "Animation Network Instance", 5, &PAnimationNetworkInstance::s_element},
    {"PSSG::PAnimationNetworkInstanceSimpleHierarchy", "Animation Network Instance Simple Hierarchy", 3, &PAnimationNetworkInstanceSimpleHierarchy::s_element},
    {"PSSG::PAnimation", "Animation", 5, &PAnimation::s_element},
    {"PSSG::PAnimationSet", "Animation Set", 5, &PAnimationSet::s_element},
    {"PSSG::PAnimationSlotFilter", "Animation Slot Filter", 3, &PAnimationSlotFilter::s_element},
    {"PSSG::PAnimationSpuTargetBlenderController", "Animation Spu Target Blender", 3, &PAnimationSpuTargetBlenderController::s_element},
    {"PSSG::PAnimationTargetBlenderMorphTarget", "Animation Morph Target Blender", 2, &PAnimationTargetBlenderMorphTarget::s_element},
    {"PSSG::PAnimationTargetBlenderController", "Animation Target Blender", 3, &PAnimationTargetBlenderController::s_element},
    {"PSSG::PAnimationWeightedBlenderController", "Animation Weighted Blender Controller", 3, &PAnimationWeightedBlenderController::s_element},
    {"PSSG::PBase", "Base", 1, &PBase::s_element},
    {"PSSG::PBinaryObject", "Binary Object", 1, &PBinaryObject::s_element},
    {"PSSG::PBundleNode", "Bundle Node", 2, &PBundleNode::s_element},
    {"PSSG::PCameraNode", "Camera Node", 12, &PCameraNode::s_element},
    {"PSSG::PCompileNode", "Compile Node", 2, &PCompileNode::s_element},
    {"PSSG::PCubeMapTexture", "Cube Map Texture", 2, &PCubeMapTexture::s_element},
    {"PSSG::PDataBlock", "Data Block", 7, &PDataBlock::s_element},
    {"PSSG::PDatabase", "Database", 11, &PDatabase::s_element},
    {"PSSG::PDynamicIndexSource", "Dynamic Index Source", 2, &PDynamicIndexSource::s_element},
    {"PSSG::PDynamicStream", "Dynamic Stream", 3, &PDynamicStream::s_element},
    {"PSSG::PJointNode", "Joint Node", 2, &PJointNode::s_element},
    {"PSSG::PLightNode", "Light Node", 27, &PLightNode::s_element},
    {"PSSG::PLODRenderNode", "LOD Render Node", 2, &PLODRenderNode::s_element},
    {"PSSG::PModifierNetworkInstance", "Modifier Network Instance", 3, &PModifierNetworkInstance::s_element},
    {"PSSG::PModifierNetwork", "Modifier Network", 3, &PModifierNetwork::s_element},
    {"PSSG::PMorphModifierWeightsUserDataObject", "Morph Modifier Weights", 3, &PMorphModifierWeightsUserDataObject::s_element},
    {"PSSG::PNamingConflict", "Naming Conflict", 3, &PNamingConflict::s_element},
    {"PSSG::PNode", "Node", 18, &PNode::s_element},
    {"PSSG::PObject", "Object", 6, &PObject::s_element},
    {"PSSG::PRenderDataSource", "Render Data Source", 5, &PRenderDataSource::s_element},
    {"PSSG::PRenderDeviceBound", "RenderInterfaceBound", 3, &PRenderDeviceBound::s_element},
    {"PSSG::PRenderIndexSource", "Render Index Source", 9, &PRenderIndexSource::s_element},
    {"PSSG::PRenderInstance", "Render Instance", 4, &PRenderInstance::s_element},
    {"PSSG::PRenderNode", "Render Node", 1, &PRenderNode::s_element},
    {"PSSG::PRenderStreamInstance", "Render Stream Instance", 4, &PRenderStreamInstance::s_element},
    {"PSSG::PRenderStreamMultiInstance", "Render Stream Multi Instance", 2, &PRenderStreamMultiInstance::s_element},
    {"PSSG::PRenderStream", "Render Stream", 6, &PRenderStream::s_element},
    {"PSSG::PRootNode", "Root Node", 2, &PRootNode::s_element},
    {"PSSG::PAssetReport", "AssetReport", 1, &PAssetReport::s_element},
    {"PSSG::PSegmentSet", "Segment Set", 3, &PSegmentSet::s_element},
    {"PSSG::PShaderGroup", "Shader Group", 4, &PShaderGroup::s_element},
    {"PSSG::PShaderInstance", "Shader Instance", 4, &PShaderInstance::s_element},
    {"PSSG::PShaderProgram", "Shader Program", 2, &PShaderProgram::s_element},
    {"PSSG::PSkeleton", "Skeleton", 3, &PSkeleton::s_element},
    {"PSSG::PSkinNode", "Skin Node", 5, &PSkinNode::s_element},
    {"PSSG::PTexture", "Texture", 8, &PTexture::s_element},
    {"PSSG::PTimeController", "Time Controller", 3, &PTimeController::s_element},
    {"PSSG::PTimeIntervalController", "Time Interval Controller", 6, &PTimeIntervalController::s_element},
    {"PSSG::PTimeScaleOffsetController", "Time Scale/Offset Controller", 5, &PTimeScaleOffsetController::s_element},
    {"PSSG::PUserAttributeList", "User Attribute List", 3, &PUserAttributeList::s_element},
    {"PSSG::PVisibleRenderNode", "Visible Render Node", 4, &PVisibleRenderNode::s_element},
    {"PSSG::PParticleModifierBehavior", "Particle Modifier Behavior", 8, &PParticleModifierBehavior::s_element},
    {"PSSG::PParticleModifierNetworkInstance", "Particle Modifier Network Instance", 1, &PParticleModifierNetworkInstance::s_element},
    {"PSSG::PParticleModifierNetworkInstanceInstancedGeometry", "Instanced Geometry Particle Modifier Network Instance", 1, &PParticleModifierNetworkInstanceInstancedGeometry::s_element},
    {"PSSG::PParticleEmitterNode", "Particle Emitter node", 1, &PParticleEmitterNode::s_element},
    {"PSSG::PVisibleParticleEmitterNode", "Visible Particle Emitter node", 1, &PVisibleParticleEmitterNode::s_element},
    {"PSSG::PMesh", "Mesh", 2, &PMesh::s_element},
    {"PSSG::PABTriangleTree", "AB Triangle Tree", 1, &PABTriangleTree::s_element},
};
// clang-format on

constexpr int32_t c_classCount = int32_t(std::size(s_classes));
// Gives the size of the storage arrays at compile time, so they grow with the table by themselves.
constexpr int32_t c_recordCount = int32_t(std::size(s_properties));

// constexpr, so that the check below runs while compiling and costs nothing at start.
constexpr uint32_t countClassProperties()
{
    uint32_t count = 0;
    // Adds the declared counts and does not look at the records, which makes it an independent
    // figure to hold against the real size of s_properties.
    for (const ClassDescription& description : s_classes)
        count += description.m_propertyCount;
    return count;
}
// Stops the build when a record was added without raising its class's count. It compares the
// totals only: one count too high and another too low by the same amount would pass, so the counts
// still have to agree class by class.
static_assert(countClassProperties() == uint32_t(c_recordCount), "every record belongs to one class");

// Counts the records of one form while compiling. The arrays for database records and labels get
// exactly the slots they need, at present 11 and 1, and buildRecord can hand slots out in sequence
// without a bound test.
constexpr int32_t countForm(PropertyForm form)
{
    int32_t count = 0;
    // Looks at the whole table, so it does not matter in which classes the records of that form
    // stand.
    for (const PropertySpec& spec : s_properties)
        count += spec.m_form == form ? 1 : 0;
    return count;
}

// The records, built once from s_properties; they live as long as the
// library, like the definitions that point at them.
std::optional<PPropertyAccessor> s_accessors[c_recordCount];
// An optional holds no record until emplace is called, so nothing is constructed before
// registration. The slots are filled in table order, not by table position.
std::optional<PPropertyAccessorDatabase> s_databaseAccessors[countForm(c_formDatabase)];
// Labels are bare PPropertyRecord objects, which is why they do not share the array of the
// accessors.
std::optional<PPropertyRecord> s_labels[countForm(c_formLabel)];
// One pointer for each record in table order, whichever array the record itself is in. A
// definition needs its records as one unbroken run of pointers, and this array provides it for all
// classes.
PPropertyRecord* s_recordPointers[c_recordCount];
// Linked into the process-wide list by address, so the elements must stay where they are for as
// long as that list is used.
PPropertyDefinition s_definitions[c_classCount];
// Set once the arrays are filled. It guards against building twice, which would destroy and
// replace records that definitions already point at, and tells getClassDescription whether there
// is anything to return.
bool s_descriptionsBuilt = false;
// Set as the last step of registerAll, so it stays false after a failed attempt and the next call
// tries again.
bool s_registered = false;

// Turns one spec into a lasting record and returns it as its base class. An ordinary accessor is
// stored under its table position; database records and labels take the next free slot of their
// own array. The two slot counters belong to the caller and must run on through all calls of one
// build, in table order.
PPropertyRecord* buildRecord(int32_t position, const PElement* owner, int32_t& databaseSlot, int32_t& labelSlot)
{
    const PropertySpec& spec = s_properties[position];
    PPropertyAccessor* accessor = nullptr;
    // Each form needs a different class of record, with its own constructor and its own storage.
    switch (spec.m_form)
    {
    case c_formLabel:
        // Returns at once, since a label is not an accessor and has none of the fields that are
        // filled in at the end.
        return &s_labels[labelSlot++].emplace(PPropertyRecord{spec.m_name});
    case c_formDatabase:
    {
        // emplace builds the record in its slot and returns a reference to it, which stays valid
        // because the array neither grows nor moves. The slot number is raised for the next
        // database record.
        PPropertyAccessorDatabase& database =
            s_databaseAccessors[databaseSlot++].emplace(spec.m_name, spec.m_kind, spec.m_databaseGetter, nullptr);
        // The counter is not among the constructor's arguments and is set afterwards; it stays
        // null for properties that are not lists.
        database.m_databaseCounter = spec.m_databaseCounter;
        // The common getter field holds the database getter too.
        database.m_getter = reinterpret_cast<PPropertyGetter>(spec.m_databaseGetter);
        // From here on a database record is treated as the accessor it derives from, so that the
        // fields below are filled in one place for both forms.
        accessor = &database;
        break;
    }
    // c_formObject. Only this form is given the owner's type object, and only it uses the slot of
    // s_accessors at its own position; for the other forms that slot stays empty.
    default:
        accessor = &s_accessors[position].emplace(spec.m_name, spec.m_kind, owner, spec.m_getter, spec.m_setter,
                                                  spec.m_static != 0);
        // As for database records, the counter has to be added after construction.
        accessor->m_counter = spec.m_counter;
        break;
    }
    // What the constructors do not take. Specs that leave these members out pass on null or 0,
    // which is the right value for a property that is neither link nor enumeration.
    accessor->m_linkTarget = spec.m_linkTarget;
    accessor->m_enumCount = spec.m_enumCount;
    accessor->m_enumNames = spec.m_enumNames;
    accessor->m_enumTable = spec.m_enumTable;
    // The accessor is returned as a PPropertyRecord*, the common base through which
    // s_recordPointers can hold all three forms.
    return accessor;
}

// Fills the descriptions (once) and links them at the head of the
// process-wide list in table order.
void linkClassDescriptions()
{
    // Building happens once for the process, linking on every call. The records and definitions
    // are static and stay valid, so a later call has nothing to rebuild.
    if (!s_descriptionsBuilt)
    {
        // Position of the current class's first record. It takes the values 0, 2, 6, 8 and so on,
        // following the counts 2, 4, 2 at the head of s_classes.
        int32_t first = 0;
        // Both counters start at 0 outside the loop over the classes, because the slots are
        // numbered across the whole table and not for each class.
        int32_t databaseSlot = 0;
        int32_t labelSlot = 0;
        for (int32_t i = 0; i < c_classCount; ++i)
        {
            const ClassDescription& description = s_classes[i];
            // Taken from the description and not from the catalogue, so classes that the catalogue
            // does not list are given an owner as well.
            const PElement* element = description.m_element;
            // The records must be in s_recordPointers before the definition below is made, as it
            // is given a pointer into that array.
            for (uint32_t k = 0; k < description.m_propertyCount; ++k)
                s_recordPointers[first + int32_t(k)] =
                    buildRecord(first + int32_t(k), element, databaseSlot, labelSlot);
            // The definition covers m_propertyCount pointers from first on. The slices of
            // neighbouring classes touch but do not overlap, since first moves on by the same
            // count.
            s_definitions[i] = PPropertyDefinition(element, description.m_displayName, description.m_propertyCount,
                                                   &s_recordPointers[first]);
            // Moved on after the definition has taken its start; the next class begins right
            // behind this one's records.
            first += int32_t(description.m_propertyCount);
        }
        // Set after the loop, when every definition is complete.
        s_descriptionsBuilt = true;
    }
    // Hands over the address of each static definition. The function must run only once for each
    // life of the list, or the same definitions would be linked twice; registerAll sees to that
    // through s_registered.
    for (int32_t i = 0; i < c_classCount; ++i)
        PPropertyDefinition::s_link(&s_definitions[i]);
}
} // namespace

// ---- Registration -------------------------------------------------------------------

PResult PSSGStartupRegistration::registerAll()
{
    // A repeated call succeeds without doing anything, so pools, serialization and descriptions
    // are not registered twice.
    if (s_registered)
        return PE_RESULT_NO_ERROR;

    // The catalogue first: its order alone fixes the global attribute
    // indices that files rely on.
    PResult result = registerBuiltInElementTypes();
    // Passes on the catalogue's own code. None of the steps below has run yet; a later call starts
    // over from the beginning, as it does after any other failure in this function.
    if (result != PE_RESULT_NO_ERROR)
        return result;

    // Tells the element type how large its objects are and by how much its pool grows. The size
    // must be that of the very class the type object stands for: with the size of a base class the
    // pool's slots would be too small for the derived object.
    PNode::s_element.setPoolParameters(int32_t(sizeof(PNode)), PNode::c_poolGrowth);
    // A proxy that stands for a link has a pool of its own too, with its own growth step.
    PFakeLinkProxy::s_element.setPoolParameters(int32_t(sizeof(PFakeLinkProxy)), PFakeLinkProxy::c_poolGrowth);

    // The node classes below derive their sizes from their own types and do not take over those
    // set for PNode, so a new class that is created from a pool needs a line of its own.
    PSkeleton::s_element.setPoolParameters(int32_t(sizeof(PSkeleton)), PSkeleton::c_poolGrowth);
    PJointNode::s_element.setPoolParameters(int32_t(sizeof(PJointNode)), PJointNode::c_poolGrowth);
    PBundleNode::s_element.setPoolParameters(int32_t(sizeof(PBundleNode)), PBundleNode::c_poolGrowth);
    PCameraNode::s_element.setPoolParameters(int32_t(sizeof(PCameraNode)), PCameraNode::c_poolGrowth);
    // Animations and their parts come in modest numbers per database.
    constexpr int32_t c_animationPoolGrowth = 20;
    // The four animation classes share one growth step but not one size, since each pool holds
    // objects of a single class.
    PAnimation::s_element.setPoolParameters(int32_t(sizeof(PAnimation)), c_animationPoolGrowth);
    PAnimationChannel::s_element.setPoolParameters(int32_t(sizeof(PAnimationChannel)), c_animationPoolGrowth);
    PAnimationChannelDataBlock::s_element.setPoolParameters(int32_t(sizeof(PAnimationChannelDataBlock)),
                                                            c_animationPoolGrowth);
    PAnimationEventList::s_element.setPoolParameters(int32_t(sizeof(PAnimationEventList)), c_animationPoolGrowth);
    // The data block and the stream, index and source classes that refer to it are given their
    // pools together, each with the growth step its class declares.
    PDataBlock::s_element.setPoolParameters(int32_t(sizeof(PDataBlock)), PDataBlock::c_poolGrowth);
    PRenderStream::s_element.setPoolParameters(int32_t(sizeof(PRenderStream)), PRenderStream::c_poolGrowth);
    PRenderIndexSource::s_element.setPoolParameters(int32_t(sizeof(PRenderIndexSource)),
                                                    PRenderIndexSource::c_poolGrowth);
    // Takes the growth step of the plain index source but its own size, because the derived class
    // may be larger.
    PDynamicIndexSource::s_element.setPoolParameters(int32_t(sizeof(PDynamicIndexSource)),
                                                     PRenderIndexSource::c_poolGrowth);
    PRenderDataSource::s_element.setPoolParameters(int32_t(sizeof(PRenderDataSource)), PRenderDataSource::c_poolGrowth);
    // Here and below, false from registerSerialization is reported as out of memory (13).
    // s_registered is still false then, so the scene graph does not count as registered.
    if (!PRenderDataSource::registerSerialization())
        return PE_RESULT_OUT_OF_MEMORY;

    // All four texture classes use the growth step of PTexture, each with the size of its own
    // objects. The array texture is given a pool here although it has no serialization of its own
    // below.
    PTexture::s_element.setPoolParameters(int32_t(sizeof(PTexture)), PTexture::c_poolGrowth);
    PCubeMapTexture::s_element.setPoolParameters(int32_t(sizeof(PCubeMapTexture)), PTexture::c_poolGrowth);
    PArrayTexture::s_element.setPoolParameters(int32_t(sizeof(PArrayTexture)), PTexture::c_poolGrowth);
    PTexture3D::s_element.setPoolParameters(int32_t(sizeof(PTexture3D)), PTexture::c_poolGrowth);

    // The operands are evaluated from left to right and the first false ends the chain, so the
    // classes after it are not registered in that attempt. The order written here is thus the
    // order of registration.
    if (!PNode::registerSerialization() || !PNamingConflict::registerSerialization() ||
        !PDatabaseLayer::registerSerialization() || !PSkeleton::registerSerialization() ||
        !PTimeController::registerSerialization() || !PAnimationCompact::registerSerialization() ||
        !PSegmentSet::registerSerialization() || !PAnimation::registerSerialization() ||
        !PAnimationSet::registerSerialization() || !PAnimationWeightedBlenderController::registerSerialization() ||
        !PAnimationTargetBlenderController::registerSerialization() ||
        !PAnimationNetworkInstance::registerSerialization() || !PDataBlock::registerSerialization() ||
        !PRenderStream::registerSerialization() || !PRenderIndexSource::registerSerialization() ||
        !PRenderTarget::registerSerialization() || !PBinaryObject::registerSerialization())
        return PE_RESULT_OUT_OF_MEMORY;
    // Array textures load and save as plain textures.
    if (!PRenderDeviceBound::registerSerialization() || !PTexture::registerSerialization() ||
        !PCubeMapTexture::registerSerialization() || !PTexture3D::registerSerialization())
        return PE_RESULT_OUT_OF_MEMORY;
    // From here on a class's pool and its serialization are set up side by side, pool first.
    PUserAttributeList::s_element.setPoolParameters(int32_t(sizeof(PUserAttributeList)),
                                                    PUserAttributeList::c_poolGrowth);
    if (!PUserAttributeList::registerSerialization())
        return PE_RESULT_OUT_OF_MEMORY;
    // Pool and serialization of the report type, handled like those of the user attribute list
    // before it.
    PAssetReport::s_element.setPoolParameters(int32_t(sizeof(PAssetReport)), PAssetReport::c_poolGrowth);
    if (!PAssetReport::registerSerialization())
        return PE_RESULT_OUT_OF_MEMORY;
    // The program type is registered before the shader group and the instances further down.
    PShaderProgram::s_element.setPoolParameters(int32_t(sizeof(PShaderProgram)), PShaderProgram::c_poolGrowth);
    if (!PShaderProgram::registerSerialization())
        return PE_RESULT_OUT_OF_MEMORY;
    // The group, the instance and the material each get a pool before the combined test below
    // registers their serialization.
    PShaderGroup::s_element.setPoolParameters(int32_t(sizeof(PShaderGroup)), PShaderGroup::c_poolGrowth);
    PShaderInstance::s_element.setPoolParameters(int32_t(sizeof(PShaderInstance)), PShaderInstance::c_poolGrowth);
    PMaterial::s_element.setPoolParameters(int32_t(sizeof(PMaterial)), PMaterial::c_poolGrowth);
    // One failure among the three is enough to give up; which of them it was cannot be told from
    // the answer.
    if (!PShaderGroup::registerSerialization() || !PShaderInstance::registerSerialization() ||
        !PMaterial::registerSerialization())
        return PE_RESULT_OUT_OF_MEMORY;
    // The growth steps of these two pools are given as plain numbers, 64 for single render
    // instances and 16 for the multi-instance form, and not as constants of the classes.
    PRenderStreamInstance::s_element.setPoolParameters(int32_t(sizeof(PRenderStreamInstance)), 64);
    PRenderStreamMultiInstance::s_element.setPoolParameters(int32_t(sizeof(PRenderStreamMultiInstance)), 16);
    // Serialization is registered once, on the base class PRenderInstance; no separate call is
    // made for the two derived classes whose pools were set just above.
    if (!PRenderInstance::registerSerialization())
        return PE_RESULT_OUT_OF_MEMORY;
    // The network and the weights of its morph targets get their pools before the instances that
    // use them are set up.
    PModifierNetwork::s_element.setPoolParameters(int32_t(sizeof(PModifierNetwork)), PModifierNetwork::c_poolGrowth);
    PMorphModifierWeightsUserDataObject::s_element.setPoolParameters(
        int32_t(sizeof(PMorphModifierWeightsUserDataObject)), PMorphModifierWeightsUserDataObject::c_poolGrowth);
    if (!PModifierNetwork::registerSerialization() || !PMorphModifierWeightsUserDataObject::registerSerialization())
        return PE_RESULT_OUT_OF_MEMORY;
    // Only PModifierNetworkInstance registers serialization below; the multi-instance class gets
    // just a pool of its own.
    PModifierNetworkInstance::s_element.setPoolParameters(int32_t(sizeof(PModifierNetworkInstance)),
                                                          PModifierNetworkInstance::c_poolGrowth);
    // Its own size with the growth step of the single instance, like the dynamic index source
    // above.
    PModifierNetworkMultiInstance::s_element.setPoolParameters(int32_t(sizeof(PModifierNetworkMultiInstance)),
                                                               PModifierNetworkInstance::c_poolGrowth);
    // A dynamic stream takes the growth step of PRenderStream but needs its own size, since the
    // object carries a stream identifier as well.
    PDynamicStream::s_element.setPoolParameters(int32_t(sizeof(PDynamicStream)), PRenderStream::c_poolGrowth);
    if (!PModifierNetworkInstance::registerSerialization())
        return PE_RESULT_OUT_OF_MEMORY;
    // Hands over the function that creates the parser, not a parser, so each reader can have one
    // made when it needs it. It has to be set before the first XML database is read.
    PDatabaseReadWrite::setXmlParserFactory(&PXMLParser::s_create);

    // Connects the two enumerated attributes with the tables that translate between names and
    // values. The light table is the one that the Type record of PLightNode shows, so files and
    // editor use the same names.
    PStartupTables::s_cameraProjection.setEnumTable(PStartupTables::s_cameraProjectionTable);
    PStartupTables::s_lightType.setEnumTable(PStartupTables::s_lightTypeTable);

    // Placed after the last step that can fail. An attempt that gave up earlier has linked
    // nothing, so repeating it cannot put the definitions into the process-wide list a second
    // time.
    linkClassDescriptions();
    // Nothing in this file clears the flag again, so a later start of the scene graph finds
    // everything still registered.
    s_registered = true;
    return PE_RESULT_NO_ERROR;
}

// Stays false after an attempt that failed part of the way, even though some types are registered
// by then.
bool PSSGStartupRegistration::isRegistered() { return s_registered; }

// Known at compile time and so correct even before registerAll, while getClassDescription answers
// null until the descriptions are built. A loop over the count has to allow for that.
int32_t PSSGStartupRegistration::getClassDescriptionCount() { return c_classCount; }

// Gives access to a description by its position in s_classes. The definition is static and must
// not be freed.
const PPropertyDefinition* PSSGStartupRegistration::getClassDescription(int32_t position)
{
    // Besides the range, this tests that the descriptions were built. Before that the elements are
    // default-constructed definitions without type or records, which a caller could mistake for
    // real ones.
    if (position < 0 || position >= c_classCount || !s_descriptionsBuilt)
        return nullptr;
    return &s_definitions[position];
}

// Finds a description by the full class name in a linear search. "PSSG::PNode" is found, "PNode"
// is not, and upper and lower case matter. The display name shown in the property views is not
// searched.
const PPropertyDefinition* PSSGStartupRegistration::findClassDescription(const char* className)
{
    // strcmp must not be given a null pointer, so a missing name is answered like an unknown one.
    if (className == nullptr)
        return nullptr;
    for (int32_t i = 0; i < c_classCount; ++i)
    {
        // Goes through getClassDescription and does not return the element directly, so a known
        // name also gives null as long as the descriptions have not been built.
        if (std::strcmp(s_classes[i].m_className, className) == 0)
            return getClassDescription(i);
    }
    // No class of that name is described. The caller cannot tell this from a call made before
    // registration; isRegistered gives the difference.
    return nullptr;
}

} // namespace PSSG
