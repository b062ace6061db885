// dnoShape.cpp
#include "engine/display/displaynodes/dnoShape.h"

#include "common/commoncore/tvReflectedType.h"
#include "common/commoncore/tvReflectionTemplates.h"
#include "engine/display/displaytool/dtoDebugDrawManager.h"
#include "engine/world/worldactor/wacEntity.h"
#include "engine/world/worldcore/wcoCommonCoreReflectedTypes.h"
#include "engine/world/worldcore/wcoSceneGraphFactory.h"
#include "engine/world/worldgame/wgaLevel.h"
#include "scenegraph/core/PSSGDatabase.h"
#include "scenegraph/core/PSSGElement.h"
#include "scenegraph/render/PSSGTexture.h"

#include <cfloat>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <utility>

namespace Tarvel
{
namespace
{
// Draw modes of the debug-draw manager.
constexpr int32_t c_filled = 0;
constexpr int32_t c_outlines = 2;
// Half the side of the canonical box, which spans -100 to 100 on each local axis. A shape's real
// size lies in its matrix, so the border code can measure against this constant.
constexpr float c_half = dnoShape::c_canonicalHalfExtent;
// The box inscribed in a cylinder: its bounding box scaled by 1/sqrt(2),
// worked out once.
const float c_inscribed = 1.0f / std::sqrt(2.0f);
// Quads of the cylinder's inner mantle.
constexpr uint32_t c_borderQuads = 100;
constexpr float c_twoPi = 6.2831853f;

// These objects are referred to by address, from reflectedTypeInfo() and from
// s_registerReflectedTypes, so they need static lifetime.
const CommonCore::tvReflectedTypeInfoOf<dnoShape> s_shapeTypeInfo(dnoShape::c_reflectedTypeId);
const CommonCore::tvReflectedTypeInfoOf<dnoBoxShape> s_boxTypeInfo(dnoBoxShape::c_reflectedTypeId);
const CommonCore::tvReflectedTypeInfoOf<dnoCylinderShape> s_cylinderTypeInfo(dnoCylinderShape::c_reflectedTypeId);
// Abstract: the element type has no create function, so this makes nothing.
const wcoSceneGraphFactoryOf<dnoShape> s_shapeFactory;
const wcoSceneGraphFactoryOf<dnoBoxShape> s_boxFactory;
const wcoSceneGraphFactoryOf<dnoCylinderShape> s_cylinderFactory;

// Sets w to 0, and the helpers built on it ignore the w of their operands. A w that matters, as in
// a matrix row, has to be carried by hand.
PSSG::PVector4 vec(float x, float y, float z) { return PSSG::PVector4{x, y, z, 0.0f}; }
PSSG::PVector4 add(const PSSG::PVector4& a, const PSSG::PVector4& b) { return vec(a.x + b.x, a.y + b.y, a.z + b.z); }
PSSG::PVector4 sub(const PSSG::PVector4& a, const PSSG::PVector4& b) { return vec(a.x - b.x, a.y - b.y, a.z - b.z); }
PSSG::PVector4 scale(const PSSG::PVector4& a, float s) { return vec(a.x * s, a.y * s, a.z * s); }
float lengthOf(const PSSG::PVector4& a) { return std::sqrt(a.x * a.x + a.y * a.y + a.z * a.z); }
// from moved by distance towards to (not at all when the two coincide).
PSSG::PVector4 towards(const PSSG::PVector4& from, const PSSG::PVector4& to, float distance)
{
    // For example, from (0,0,0) towards (200,0,0) by 20 scales the difference by 20/200 and gives
    // (20,0,0). The distance is not limited to the gap: 300 would land 100 beyond the target.
    const PSSG::PVector4 d = sub(to, from);
    const float length = lengthOf(d);
    // The test also keeps a zero length out of the division.
    return length > 0.0f ? add(from, scale(d, distance / length)) : from;
}

// v rotated by the unit quaternion q: v + 2w (q x v) + 2 q x (q x v).
PSSG::PVector4 rotate(const PSSG::PVector4& q, float x, float y, float z)
{
    // First q x v, then on the next line q x that result. With q = (0, 0, 0.7071, 0.7071) and v =
    // (1,0,0) they are (0, 0.7071, 0) and (-0.5, 0, 0), so the return gives (0,1,0), a quarter
    // turn about z. A quaternion that is not of unit length would distort the vector.
    const float cx = q.y * z - q.z * y, cy = q.z * x - q.x * z, cz = q.x * y - q.y * x;
    const float dx = q.y * cz - q.z * cy, dy = q.z * cx - q.x * cz, dz = q.x * cy - q.y * cx;
    return vec(x + 2.0f * (q.w * cx + dx), y + 2.0f * (q.w * cy + dy), z + 2.0f * (q.w * cz + dz));
}

// The displacement from c to the nearer of the faces -100 and 100.
float toNearerFace(float c)
{
    // Signed, so the result can be added to c to reach the face. c = 70 gives -170 and 30, hence
    // 30; c = 130 gives -230 and -30, hence -30, back to the face. At c = 0 both are equally far
    // and the strict comparison picks the high face.
    const float low = -c_half - c;
    const float high = c_half - c;
    return std::fabs(low) < std::fabs(high) ? low : high;
}

// The box's bottom (z = minimum) and top corners in the walls' order.
// Taken through world when given.
void wallCorners(const PSSG::PVector4& lo, const PSSG::PVector4& hi, PSSG::PVector4 bottom[4], PSSG::PVector4 top[4],
                 const PSSG::PMatrix4* world = nullptr)
{
    // The corners go round the rectangle: (lo,lo), (hi,lo), (hi,hi), (lo,hi). Callers rely on it,
    // taking corners i and (i + 1) & 3 as the two ends of one wall.
    const float xs[4] = {lo.x, hi.x, hi.x, lo.x};
    const float ys[4] = {lo.y, lo.y, hi.y, hi.y};
    for (uint32_t i = 0; i < 4; ++i)
    {
        bottom[i] = vec(xs[i], ys[i], lo.z);
        top[i] = vec(xs[i], ys[i], hi.z);
        // Without a matrix the corners stay in the shape's local space, which is what
        // appendFootprint passes on.
        if (world != nullptr)
        {
            bottom[i] = world->transformPoint(bottom[i]);
            top[i] = world->transformPoint(top[i]);
        }
    }
}

void drawWall(dtoDebugDrawManager& draw, const PSSG::PVector4& b0, const PSSG::PVector4& b1, const PSSG::PVector4& t1,
              const PSSG::PVector4& t0, const float colour[4], int32_t mode)
{
    // Bottom edge forwards, then top edge backwards, so that the four points follow the outline;
    // b0, b1, t0, t1 would cross over itself.
    const PSSG::PVector4 quad[4] = {b0, b1, t1, t0};
    (void)draw.drawQuad(quad, colour, mode);
}

// Row i of the matrix is where local axis i ends up, so its length is the scale along that axis.
// It turns world distances into local ones and the other way round.
float axisLength(const PSSG::PMatrix4& m, uint32_t axis) { return lengthOf(m.m_rows[axis]); }
} // namespace

// ---- dnoShape ---------------------------------------------------------------------

PSSG::PElement dnoShape::s_element("SHAPE", nullptr, &PSSG::PNode::s_element, nullptr, 0, 0);

dnoShape::dnoShape(PSSG::PDatabase* database, const char* name) : PSSG::PNode(database, name) {}

const PSSG::PElement* dnoShape::getElement() const { return &s_element; }

bool dnoShape::isTypeOf(const PSSG::PElement* type) const { return s_element.isTypeOf(type); }

const CommonCore::tvReflectedTypeInfo* dnoShape::reflectedTypeInfo() const { return &s_shapeTypeInfo; }

uint32_t dnoShape::getReflectedTypeId() const { return c_reflectedTypeId; }

// Copies as many bytes as the member holds, so colour must point to at least that much and must
// not be null.
void dnoShape::setDebugColor(const float colour[4]) { std::memcpy(m_debugColor, colour, sizeof(m_debugColor)); }

// A plain shape has no border to draw; the box and the cylinder bring their own versions.
void dnoShape::debugDrawBorder(float, bool, const float*) {}

PSSG::PVector4 dnoShape::toLocal(const PSSG::PVector4& worldPoint) const
{
    // The inverse is worked out anew on each call, so a loop over many points pays for it each
    // time. The global matrix must be invertible: a zero scale on an axis leaves no inverse.
    return PSSG::PMatrix4::affineInverse(getGlobalMatrix()).transformPoint(worldPoint);
}

PSSG::PVector4 dnoShape::toWorldDirection(const PSSG::PVector4& v) const
{
    // Combines the three axis rows and leaves out row 3, so the translation does not touch a
    // displacement. With an x row of (2,0,0), the local vector (30,0,0) becomes (60,0,0) in world
    // units.
    const PSSG::PVector4* r = getGlobalMatrix().m_rows;
    return vec(v.x * r[0].x + v.y * r[1].x + v.z * r[2].x, v.x * r[0].y + v.y * r[1].y + v.z * r[2].y,
               v.x * r[0].z + v.y * r[1].z + v.z * r[2].z);
}

void dnoShape::setCanonicalBounds() { setBounds(vec(-c_half, -c_half, -c_half), vec(c_half, c_half, c_half)); }

void dnoShape::setFromBox(const PSSG::PMatrix4& matrix, const PSSG::PVector4& minimum, const PSSG::PVector4& maximum)
{
    // The bounds are put back to the canonical cube and the size of the given box goes into the
    // matrix instead, since getVectorToBorder measures to the fixed faces whatever the bounds say.
    setCanonicalBounds();
    PSSG::PMatrix4 local = matrix;
    // The centre goes through the matrix as given, before the size factors are applied; through
    // the scaled rows the offset would be scaled a second time.
    const PSSG::PVector4 centre = matrix.transformPoint((minimum.x + maximum.x) * 0.5f, (minimum.y + maximum.y) * 0.5f,
                                                        (minimum.z + maximum.z) * 0.5f);
    // Half the box's size over the canonical half extent: a side of 200 gives 1, a side of 120
    // gives 0.6.
    const float factors[3] = {(maximum.x - minimum.x) * 0.5f / c_half, (maximum.y - minimum.y) * 0.5f / c_half,
                              (maximum.z - minimum.z) * 0.5f / c_half};
    for (uint32_t axis = 0; axis < 3; ++axis)
    {
        // Only x, y and z are scaled; the row keeps its w.
        PSSG::PVector4& row = local.m_rows[axis];
        row = PSSG::PVector4{row.x * factors[axis], row.y * factors[axis], row.z * factors[axis], row.w};
    }
    // The canonical cube is centred on its origin, so the origin has to move to the centre of the
    // box.
    local.m_rows[3] = PSSG::PVector4{centre.x, centre.y, centre.z, matrix.m_rows[3].w};
    setLocalMatrix(local);
}

float dnoShape::s_getDistanceToBorder(const dnoShape* shape, const PSSG::PVector4& worldPoint, bool horizontalOnly)
{
    // No shape gives 0, which a caller cannot tell from a point lying on the border.
    if (shape == nullptr)
        return 0.0f;
    PSSG::PVector4 v{};
    shape->getVectorToBorder(worldPoint, v, horizontalOnly);
    const float squared = v.x * v.x + v.y * v.y + v.z * v.z;
    // The vector is already in world space, so its length is a world distance. It carries no sign:
    // inside and outside give the same positive number. Squares up to FLT_MIN count as zero.
    return squared <= FLT_MIN ? 0.0f : std::sqrt(squared);
}

bool dnoShape::s_intersectsBoxShape(const dnoShape* shape, const dnoShape* other)
{
    // The second shape must be a box, because its bounds are turned into an oriented box that
    // stands for it exactly. With a cylinder as other the answer is false, even where the two
    // overlap.
    if (shape == nullptr || other == nullptr || !other->isTypeOf(&dnoBoxShape::s_element))
        return false;
    PSSG::Extra::POrientedBox box;
    PSSG::Extra::transformBoundingBox(&box, other->getBoundsMin(), other->getBoundsMax(), other->getGlobalMatrix());
    return shape->intersectsVolume(box);
}

dnoShape* dnoShape::s_replaceEntityRootShape(wacEntity* entity, const PSSG::PElement* shapeType, const char* baseName,
                                             bool moveChildren)
{
    // Checked before anything is changed, so these failures leave the entity as it was. The type
    // check is also what makes the static_cast to dnoShape below valid.
    if (entity == nullptr || shapeType == nullptr || !shapeType->isTypeOf(&s_element) ||
        entity->getDatabase() == nullptr)
        return nullptr;
    PSSG::PDatabase* database = entity->getDatabase();
    PSSG::PDatabaseUniqueNameHelper name(database, baseName != nullptr ? baseName : "Shape");
    PSSG::PObject* made = name.getText() != nullptr ? database->createAndAddObject(shapeType, name.getText()) : nullptr;
    // Still before the entity is touched: without a name or an object, the old root stays in
    // place.
    if (made == nullptr)
        return nullptr;
    auto* shape = static_cast<dnoShape*>(made);
    // Read before setRootNode puts the new shape in its place; the children, parent, matrix and
    // bounds below all come from this node.
    PSSG::PNode* old = entity->getRootNode();
    (void)entity->setRootNode(shape, true);
    if (old == nullptr)
    {
        // With no former root the shape gets a default box of 200 x 200 x 120. setFromBox turns it
        // into a centre at z = 40 and z factor of 0.6, the x and y factors being 1.
        shape->setFromBox(PSSG::PMatrix4::identity(), vec(-100.0f, -100.0f, -20.0f), vec(100.0f, 100.0f, 100.0f));
        return shape;
    }
    if (moveChildren)
    {
        // The first child is asked for again each time round, as removing it changes the list.
        // Appending each at the end keeps their order.
        while (PSSG::PNode* child = old->getFirstChild())
        {
            (void)old->removeChild(child);
            (void)shape->addChildLast(child);
        }
    }
    // The new shape joins the same parent as the old root, if there was one.
    if (PSSG::PNode* parent = old->getParent())
        (void)parent->addChild(shape);
    // Must come before the deletion request below, as it still reads the old node's matrix and
    // bounds.
    shape->setFromBox(old->getLocalMatrix(), old->getBoundsMin(), old->getBoundsMax());
    // The entity takes the matrix setFromBox has just made, with the centre offset and size
    // factors in it, so that entity and root shape agree.
    entity->setLocalMatrix(shape->getLocalMatrix());
    // The old node is handed to the level for deletion rather than destroyed here. If the database
    // has no level, no request is made.
    if (wgaLevel* level = wgaLevel::s_getLevelFromDatabase(database))
        level->requestDeleteObject(old);
    return shape;
}

// Offsets of the private fields, for the reflected type.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
struct dnoShapeFields
{
    static constexpr uint32_t c_debugColor = uint32_t(offsetof(dnoShape, m_debugColor));
};
#pragma GCC diagnostic pop

void dnoShape::s_registerReflectedTypes(CommonCore::tvReflectedTypeBuilder& builder)
{
    // The base class is registered first, because the box and cylinder below name its type id as
    // their parent. The step is finished with before the next beginClass.
    CommonCore::tvReflectedClassStep& step = builder.beginClass(
        c_reflectedTypeId, "dnoShape", PSSG::PNode::c_reflectedTypeId, &s_shapeFactory, &s_shapeTypeInfo);
    // The colour is the editor's: the level file never carries it.
    step.addField("debugColor", dnoShapeFields::c_debugColor,
                  CommonCore::tvReflectedTypeDescription{wcoHashColorRGBA, "ColorRGBA"});
    // Adding the field can fail, and then there may be no current field to change.
    if (!step.currentFieldFailed() && step.getCurrentField() != nullptr)
        step.getCurrentField()->setPersistent(false);
    (void)builder.beginClass(dnoBoxShape::c_reflectedTypeId, "dnoBoxShape", c_reflectedTypeId, &s_boxFactory,
                             &s_boxTypeInfo);
    (void)builder.beginClass(dnoCylinderShape::c_reflectedTypeId, "dnoCylinderShape", c_reflectedTypeId,
                             &s_cylinderFactory, &s_cylinderTypeInfo);
}

// ---- dnoBoxShape ------------------------------------------------------------------

PSSG::PElement dnoBoxShape::s_element("BOXSHAPE", &PSSG::PObject::s_create<dnoBoxShape>, &dnoShape::s_element, nullptr,
                                      0, 0);

dnoBoxShape::dnoBoxShape(PSSG::PDatabase* database, const char* name) : dnoShape(database, name)
{
    // getVectorToBorder measures to the fixed faces at -100 and 100, while containsPoint, the
    // drawing and the footprint read the bounds. They agree only as long as the bounds stay
    // canonical; resize through the matrix, as setFromBox does.
    setCanonicalBounds();
}

const PSSG::PElement* dnoBoxShape::getElement() const { return &s_element; }

bool dnoBoxShape::isTypeOf(const PSSG::PElement* type) const { return s_element.isTypeOf(type); }

const CommonCore::tvReflectedTypeInfo* dnoBoxShape::reflectedTypeInfo() const { return &s_boxTypeInfo; }

uint32_t dnoBoxShape::getReflectedTypeId() const { return c_reflectedTypeId; }

void dnoBoxShape::drawWalls(const float colour[4], uint32_t flags, int32_t mode) const
{
    dtoDebugDrawManager* draw = dtoDebugDrawManager::s_getInstance();
    if (draw == nullptr)
        return;
    // With this flag the whole box goes out in one call, placed by the matrix. Otherwise only the
    // four side walls are drawn, without floor or ceiling.
    if ((flags & c_drawAsBox) != 0)
    {
        (void)draw->drawBox(getGlobalMatrix(), getBoundsMin(), getBoundsMax(), colour, mode);
        return;
    }
    // The quads are drawn without a matrix, so their corners have to be in world space already.
    PSSG::PVector4 bottom[4], top[4];
    wallCorners(getBoundsMin(), getBoundsMax(), bottom, top, &getGlobalMatrix());
    for (uint32_t i = 0; i < 4; ++i)
    {
        // The mask takes the fourth wall from corner 3 back to corner 0.
        const uint32_t j = (i + 1) & 3;
        drawWall(*draw, bottom[i], bottom[j], top[j], top[i], colour, mode);
    }
}

void dnoBoxShape::debugDraw(const float colour[4], uint32_t flags) { drawWalls(colour, flags, c_outlines); }

void dnoBoxShape::debugDrawSecondary(const float colour[4], uint32_t flags) { drawWalls(colour, flags, c_filled); }

void dnoBoxShape::debugDrawBorder(float distance, bool horizontalOnly, const float colour[4])
{
    dtoDebugDrawManager* draw = dtoDebugDrawManager::s_getInstance();
    if (draw == nullptr)
        return;
    // In world units, so that the node's scale is out of the distance.
    PSSG::PVector4 bottom[4], top[4];
    wallCorners(getBoundsMin(), getBoundsMax(), bottom, top, &getGlobalMatrix());
    PSSG::PVector4 innerBottom[4], innerTop[4];
    for (uint32_t i = 0; i < 4; ++i)
    {
        // Adding 3 under the mask steps back by one without going below zero in unsigned
        // arithmetic: corner 0 has corner 3 as its previous one.
        const uint32_t next = (i + 1) & 3, previous = (i + 3) & 3;
        // Each corner moves along the unit vectors towards both neighbours.
        innerTop[i] = add(top[i], add(sub(towards(top[i], top[next], distance), top[i]),
                                      sub(towards(top[i], top[previous], distance), top[i])));
        // For a corner at (0,0) with neighbours at (200,0) and (0,200), a distance of 20 gives
        // (20,20): both adjoining walls move in by 20.
        innerBottom[i] = add(bottom[i], add(sub(towards(bottom[i], bottom[next], distance), bottom[i]),
                                            sub(towards(bottom[i], bottom[previous], distance), bottom[i])));
        // In full mode floor and ceiling count as border too, so the corners also move towards
        // each other vertically. The directions are taken from the outer corners, which the steps
        // above have not moved.
        if (!horizontalOnly)
        {
            innerBottom[i] = add(innerBottom[i], sub(towards(bottom[i], top[i], distance), bottom[i]));
            innerTop[i] = add(innerTop[i], sub(towards(top[i], bottom[i], distance), top[i]));
        }
    }
    // A second loop, since wall i needs inner corner i + 1 as well, and the last wall needs corner
    // 0.
    for (uint32_t i = 0; i < 4; ++i)
    {
        const uint32_t j = (i + 1) & 3;
        drawWall(*draw, innerBottom[i], innerBottom[j], innerTop[j], innerTop[i], colour, c_filled);
    }
}

bool dnoBoxShape::containsPoint(const PSSG::PVector4& worldPoint) const
{
    // In local space the turned and scaled box is axis-aligned, so six comparisons are enough.
    // Points on a face count as inside.
    const PSSG::PVector4 p = toLocal(worldPoint);
    const PSSG::PVector4& lo = getBoundsMin();
    const PSSG::PVector4& hi = getBoundsMax();
    return p.x >= lo.x && p.x <= hi.x && p.y >= lo.y && p.y <= hi.y && p.z >= lo.z && p.z <= hi.z;
}

void dnoBoxShape::getVectorToBorder(const PSSG::PVector4& worldPoint, PSSG::PVector4& vector, bool horizontalOnly) const
{
    const PSSG::PVector4 p = toLocal(worldPoint);
    const float c[3] = {p.x, p.y, p.z};
    float d[3];
    bool outside[3];
    uint32_t outsideCount = 0;
    for (uint32_t axis = 0; axis < 3; ++axis)
    {
        d[axis] = toNearerFace(c[axis]);
        outside[axis] = c[axis] < -c_half || c[axis] > c_half;
    }
    // Height is dropped from both the displacement and the outside test, so a point high above the
    // box is treated as inside if its x and y are.
    if (horizontalOnly)
    {
        d[2] = 0.0f;
        outside[2] = false;
    }
    for (bool o : outside)
        outsideCount += o ? 1u : 0u;
    float v[3] = {0.0f, 0.0f, 0.0f};
    // Inside, only the nearest face counts. The local point (70,20,0) has displacements 30, 80 and
    // 100, so the result is (30,0,0). Outside, (130,150,0) gives (-30,-50,0), which leads to the
    // vertical edge.
    if (outsideCount == 0)
    {
        // Squared lengths compared strictly: on equal lengths the later
        // axis wins.
        uint32_t best = d[0] * d[0] < d[1] * d[1] ? 0u : 1u;
        if (!horizontalOnly && !(d[best] * d[best] < d[2] * d[2]))
            best = 2;
        v[best] = d[best];
    }
    else
    {
        // One axis outside: its displacement; more: their sum, towards the
        // nearest edge or corner.
        for (uint32_t axis = 0; axis < 3; ++axis)
            if (outside[axis])
                v[axis] = d[axis];
    }
    vector = toWorldDirection(vec(v[0], v[1], v[2]));
}

bool dnoBoxShape::intersectsVolume(const PSSG::Extra::POrientedBox& volume) const
{
    // Spheres around both boxes first: most volumes a level asks about are
    // far from most of its shapes, and the sphere test is a fraction of the
    // separating-axis test (and of turning the matrix into a rotation).
    const PSSG::PVector4& lo = getBoundsMin();
    const PSSG::PVector4& hi = getBoundsMax();
    const PSSG::PMatrix4& world = getGlobalMatrix();
    const PSSG::PVector4 centre =
        world.transformPoint((lo.x + hi.x) * 0.5f, (lo.y + hi.y) * 0.5f, (lo.z + hi.z) * 0.5f);
    // These are local half sizes; the loop below brings them to world units with the length of
    // each axis.
    const float half[3] = {(hi.x - lo.x) * 0.5f, (hi.y - lo.y) * 0.5f, (hi.z - lo.z) * 0.5f};
    float radius = 0.0f;
    // Adding up the three half axes gives at least the distance to the farthest corner, whatever
    // the angles between the axes. An unscaled canonical box gets 300 where its corners are about
    // 173 away, so the sphere is loose but encloses the box.
    for (uint32_t axis = 0; axis < 3; ++axis)
        radius += std::fabs(half[axis]) * axisLength(world, axis);
    const PSSG::PVector4& e = volume.m_halfExtents;
    // With the volume's half diagonal added, this is the sum of both radii, and one comparison of
    // centre distances decides.
    radius += std::sqrt(e.x * e.x + e.y * e.y + e.z * e.z);
    // The separating-axis test widens every projection a little (see
    // orientedBoxesOverlap): the spheres widen more, so they never refuse
    // what it would accept.
    radius *= 1.001f;
    const float dx = centre.x - volume.m_centre.x;
    const float dy = centre.y - volume.m_centre.y;
    const float dz = centre.z - volume.m_centre.z;
    // Squares on both sides save a square root. Spheres that just touch go on to the exact test.
    if (dx * dx + dy * dy + dz * dz > radius * radius)
        return false;
    PSSG::Extra::POrientedBox own;
    PSSG::Extra::transformBoundingBox(&own, getBoundsMin(), getBoundsMax(), getGlobalMatrix());
    return PSSG::Extra::orientedBoxesOverlap(volume, own);
}

void dnoBoxShape::appendFootprint(dnoFootprint& polygons, float& minimumZ, float& maximumZ) const
{
    // No matrix is passed, so the polygon and the heights are in local space; a caller who needs
    // world positions must apply the node's matrix.
    PSSG::PVector4 bottom[4], top[4];
    wallCorners(getBoundsMin(), getBoundsMax(), bottom, top);
    dnoFootprintPolygon polygon;
    for (const PSSG::PVector4& corner : bottom)
        polygon.push_back(corner);
    polygons.push_back(polygon);
    // The two heights are overwritten, not widened, whereas the polygon is added to the list.
    minimumZ = getBoundsMin().z;
    maximumZ = getBoundsMax().z;
}

// ---- dnoCylinderShape -------------------------------------------------------------

PSSG::PElement dnoCylinderShape::s_element("CYLINDERSHAPE", &PSSG::PObject::s_create<dnoCylinderShape>,
                                           &dnoShape::s_element, nullptr, 0, 0);

dnoCylinderShape::dnoCylinderShape(PSSG::PDatabase* database, const char* name) : dnoShape(database, name)
{
    // Only the height of a cylinder is read from the bounds; its radius is the constant c_radius.
    // A wider or elliptical one therefore comes from the matrix scale.
    setCanonicalBounds();
}

const PSSG::PElement* dnoCylinderShape::getElement() const { return &s_element; }

bool dnoCylinderShape::isTypeOf(const PSSG::PElement* type) const { return s_element.isTypeOf(type); }

const CommonCore::tvReflectedTypeInfo* dnoCylinderShape::reflectedTypeInfo() const { return &s_cylinderTypeInfo; }

uint32_t dnoCylinderShape::getReflectedTypeId() const { return c_reflectedTypeId; }

void dnoCylinderShape::draw(const float colour[4], int32_t mode) const
{
    dtoDebugDrawManager* draw = dtoDebugDrawManager::s_getInstance();
    if (draw == nullptr)
        return;
    // The drawn cylinder stands on its transform's z axis, from its origin
    // up: lift it to the bottom of the bounding box.
    PSSG::PMatrix4 transform = getGlobalMatrix();
    // Taken through the matrix while it still has its own translation, so the shift follows the
    // cylinder's own axis even when it is tilted. For canonical bounds that is 100 local units
    // below the origin.
    const PSSG::PVector4 base = transform.transformPoint(0.0f, 0.0f, getBoundsMin().z);
    transform.m_rows[3] = PSSG::PVector4{base.x, base.y, base.z, 1.0f};
    (void)draw->drawCylinder(transform, c_radius, getBoundsMax().z - getBoundsMin().z, colour, mode);
}

// The flags are ignored: drawing as a box applies only to the box shape.
void dnoCylinderShape::debugDraw(const float colour[4], uint32_t) { draw(colour, c_outlines); }

void dnoCylinderShape::debugDrawSecondary(const float colour[4], uint32_t) { draw(colour, c_filled); }

void dnoCylinderShape::debugDrawBorder(float distance, bool horizontalOnly, const float colour[4])
{
    dtoDebugDrawManager* draw = dtoDebugDrawManager::s_getInstance();
    if (draw == nullptr)
        return;
    // The distance is in world units: each local axis loses it divided by
    // its scale.
    const PSSG::PMatrix4& world = getGlobalMatrix();
    const float sx = axisLength(world, 0), sy = axisLength(world, 1), sz = axisLength(world, 2);
    // With an x scale of 2, a distance of 20 takes 10 off the local radius, which is 20 again in
    // the world. x and y are worked out apart, as uneven scales make the outline an ellipse. An
    // axis of zero length is left as it is, to avoid dividing by zero.
    const float rx = c_radius - (sx > 0.0f ? distance / sx : 0.0f);
    const float ry = c_radius - (sy > 0.0f ? distance / sy : 0.0f);
    // Floor and ceiling move in only when height counts as border.
    const float inset = horizontalOnly || sz <= 0.0f ? 0.0f : distance / sz;
    const float z0 = getBoundsMin().z + inset, z1 = getBoundsMax().z - inset;
    const float step = c_twoPi / float(c_borderQuads);
    for (uint32_t i = 0; i < c_borderQuads; ++i)
    {
        // The end angle uses the same expression as the next quad's start angle, so neighbouring
        // quads share their edge exactly and leave no gap.
        const float a0 = step * float(i), a1 = step * float(i + 1);
        const float x0 = rx * std::cos(a0), y0 = ry * std::sin(a0), x1 = rx * std::cos(a1), y1 = ry * std::sin(a1);
        drawWall(*draw, world.transformPoint(x0, y0, z0), world.transformPoint(x1, y1, z0),
                 world.transformPoint(x1, y1, z1), world.transformPoint(x0, y0, z1), colour, c_filled);
    }
}

bool dnoCylinderShape::containsLocal(const PSSG::PVector4& p) const
{
    // Compares squares, so no root is needed, and the rim counts as inside. A scaled, elliptical
    // cylinder needs no case of its own, since in local space it is round.
    return p.z >= getBoundsMin().z && p.z <= getBoundsMax().z && p.x * p.x + p.y * p.y <= c_radius * c_radius;
}

bool dnoCylinderShape::containsPoint(const PSSG::PVector4& worldPoint) const
{
    return containsLocal(toLocal(worldPoint));
}

void dnoCylinderShape::getVectorToBorder(const PSSG::PVector4& worldPoint, PSSG::PVector4& vector,
                                         bool horizontalOnly) const
{
    const PSSG::PVector4 p = toLocal(worldPoint);
    const float r2 = p.x * p.x + p.y * p.y;
    // On the axis itself no direction is nearer than another, so +x is chosen; it also keeps a
    // zero out of the division below.
    PSSG::PVector4 radial = vec(c_radius, 0.0f, 0.0f);
    if (r2 > 0.0f)
    {
        // s stretches the point onto the mantle, and the radial vector is the difference. At half
        // the radius s is 2 and the vector equals p, pointing outwards; at twice the radius s is
        // 0.5 and it is -p/2, pointing back in.
        const float s = c_radius / std::sqrt(r2);
        radial = vec(p.x * s - p.x, p.y * s - p.y, 0.0f);
    }
    // Without height only the mantle counts as border, even for points above or below the
    // cylinder.
    if (horizontalOnly)
    {
        vector = toWorldDirection(radial);
        return;
    }
    const PSSG::PVector4 axial = vec(0.0f, 0.0f, toNearerFace(p.z));
    const bool insideRadially = r2 <= c_radius * c_radius;
    const bool insideAxially = p.z >= -c_half && p.z <= c_half;
    // Inside both ways, the shorter vector wins, and a tie goes to the axial one. Outside in one
    // way only, that vector alone leads back. Outside in both, their sum reaches the rim of the
    // cap.
    PSSG::PVector4 local;
    if (insideRadially && insideAxially)
        local = radial.x * radial.x + radial.y * radial.y < axial.z * axial.z ? radial : axial;
    else if (insideAxially)
        local = radial;
    else if (insideRadially)
        local = axial;
    else
        local = add(radial, axial);
    vector = toWorldDirection(local);
}

bool dnoCylinderShape::intersectsVolume(const PSSG::Extra::POrientedBox& volume) const
{
    const PSSG::PVector4& lo = getBoundsMin();
    const PSSG::PVector4& hi = getBoundsMax();
    // Two tests in turn: the volume against a box that lies within the cylinder, then the volume's
    // corners against the cylinder itself. The second finds corners that reach into the space
    // between box and mantle.
    PSSG::Extra::POrientedBox inscribed;
    // Canonical bounds shrink to about -70.7 and 70.7. The scaling is about the local origin, so
    // it relies on bounds that are centred there.
    PSSG::Extra::transformBoundingBox(&inscribed, scale(lo, c_inscribed), scale(hi, c_inscribed), getGlobalMatrix());
    if (PSSG::Extra::orientedBoxesOverlap(volume, inscribed))
        return true;
    const PSSG::PVector4& e = volume.m_halfExtents;
    for (uint32_t k = 0; k < 8; ++k)
    {
        // The three low bits of k choose the signs, which covers all eight corners: k = 5 is +x,
        // -y, +z. The offset is turned into world axes before the centre is added.
        const PSSG::PVector4 offset =
            rotate(volume.m_rotation, (k & 1) != 0 ? e.x : -e.x, (k & 2) != 0 ? e.y : -e.y, (k & 4) != 0 ? e.z : -e.z);
        if (containsLocal(toLocal(add(volume.m_centre, offset))))
            return true;
    }
    return false;
}

void dnoCylinderShape::appendFootprint(dnoFootprint& polygons, float& minimumZ, float& maximumZ) const
{
    dnoFootprintPolygon polygon;
    // All points lie at the bottom height and, as with the box, in local space.
    const float z = getBoundsMin().z;
    for (uint32_t i = 0; i < c_footprintPoints; ++i)
    {
        const float angle = float(i) * c_footprintStep;
        polygon.push_back(vec(c_radius * std::cos(angle), c_radius * std::sin(angle), z));
    }
    polygons.push_back(polygon);
    minimumZ = getBoundsMin().z;
    maximumZ = getBoundsMax().z;
}

// ---- Texture cross-fade -----------------------------------------------------------

namespace
{
bool isFourByteColour(const PSSG::PTexture& texture)
{
    // The two accepted formats hold the same four channels and differ only in the order of red and
    // blue, which readTexel evens out.
    const auto format = texture.getTexelFormat();
    return format == PSSG::PTexture::PE_TEXEL_FORMAT_R8G8B8A8_UNORM ||
           format == PSSG::PTexture::PE_TEXEL_FORMAT_B8G8R8A8_UNORM;
}

uint32_t depthOf(const PSSG::PTexture& texture)
{
    // A plain texture counts as one slice, so it can be faded with a volume texture of depth 1.
    // The type check comes before the cast.
    return texture.isTypeOf(&PSSG::PTexture3D::s_element)
               ? static_cast<const PSSG::PTexture3D&>(texture).getVolumeDepth()
               : 1u;
}

void readTexel(const uint8_t* texel, bool swapRedBlue, float out[4])
{
    // The values stay in 0..255 and are not brought to 0..1, so the blended result can be written
    // back as bytes directly.
    for (uint32_t c = 0; c < 4; ++c)
        out[c] = float(texel[c]);
    if (swapRedBlue)
        std::swap(out[0], out[2]);
}
} // namespace

PSSG::PResult dnoCrossFadeTextures(PSSG::PTexture* output, PSSG::PTexture* a, PSSG::PTexture* b, float factor)
{
    if (output == nullptr || a == nullptr || b == nullptr)
        return PSSG::PE_RESULT_NULL_POINTER_ARGUMENT;
    // There is no resampling: both sources must match in width, height and depth, as one offset
    // addresses both.
    const uint32_t width = a->getWidth(), height = a->getHeight(), depth = depthOf(*a);
    if (b->getWidth() != width || b->getHeight() != height || depthOf(*b) != depth)
        return PSSG::PE_RESULT_INVALID_ARGUMENT;
    // Every texel is read as four bytes: a smaller format would be read past
    // its end.
    if (!isFourByteColour(*a) || !isFourByteColour(*b))
        return PSSG::PE_RESULT_INVALID_ARGUMENT;
    // The cast comes first so that the whole product is worked out in 64 bits. In 32 bits, 32768 x
    // 32768 x 4 would wrap to 0 and slip past the size checks below.
    const uint64_t bytes = uint64_t(width) * height * depth * 4u;
    const uint8_t* pa = a->getLevelData(0);
    const uint8_t* pb = b->getLevelData(0);
    // A level shorter than its dimensions call for is refused with the same result as a missing
    // one, before any texel is read.
    if (pa == nullptr || pb == nullptr || a->getLevelSize(0) < bytes || b->getLevelSize(0) < bytes)
        return PSSG::PE_RESULT_NULL_POINTER_ARGUMENT;
    // Each source has its own flag, so an RGBA texture can be blended with a BGRA one.
    const bool swapA = a->getTexelFormat() == PSSG::PTexture::PE_TEXEL_FORMAT_B8G8R8A8_UNORM;
    const bool swapB = b->getTexelFormat() == PSSG::PTexture::PE_TEXEL_FORMAT_B8G8R8A8_UNORM;
    // Whatever the order of the sources, the output becomes RGBA with a single level, matching the
    // order readTexel delivers.
    const PSSG::PResult resized =
        output->isTypeOf(&PSSG::PTexture3D::s_element)
            ? static_cast<PSSG::PTexture3D*>(output)->setSizeAndFormat3D(
                  width, height, depth, PSSG::PTexture::PE_TEXEL_FORMAT_R8G8B8A8_UNORM, 1)
            : output->setSizeAndFormat(width, height, PSSG::PTexture::PE_TEXEL_FORMAT_R8G8B8A8_UNORM, 1, false);
    if (resized != PSSG::PE_RESULT_NO_ERROR)
        return resized;
    uint8_t* out = output->getLevelData(0);
    // The resized level is checked as well, since the loop writes exactly that many bytes.
    if (out == nullptr || output->getLevelSize(0) < bytes)
        return PSSG::PE_RESULT_NULL_POINTER_ARGUMENT;
    for (uint64_t texel = 0; texel < bytes; texel += 4)
    {
        float ca[4], cb[4];
        readTexel(pa + texel, swapA, ca);
        readTexel(pb + texel, swapB, cb);
        for (uint32_t c = 0; c < 4; ++c)
        {
            // A factor outside 0..1 would leave the byte range.
            const float value = ca[c] + (cb[c] - ca[c]) * factor;
            // Limits first, then cuts off the fraction: 100 and 200 at factor 0.25 give 125, 10
            // and 11 at 0.5 give 10, and 100 and 200 at factor 2 would be 300 and become 255.
            // Alpha is blended like the colours.
            out[texel + c] = uint8_t(value <= 0.0f ? 0.0f : (value >= 255.0f ? 255.0f : value));
        }
    }
    // Marked once all texels are in place; the early returns above leave without it.
    output->markDirty(PSSG::PTexture::c_dirtyUpload);
    return PSSG::PE_RESULT_NO_ERROR;
}

} // namespace Tarvel
