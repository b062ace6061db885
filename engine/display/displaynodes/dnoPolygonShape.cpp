// dnoPolygonShape.cpp
#include "engine/display/displaynodes/dnoPolygonShape.h"

#include "engine/display/displaytool/dtoDebugDrawManager.h"
#include "scenegraph/core/PSSGElement.h"
#include "scenegraph/core/PSSGPropertyDefinition.h"
#include "scenegraph/core/PSSGRenderDataType.h"
#include "scenegraph/io/PSSGParser.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <iterator>
#include <utility>

namespace Tarvel
{
namespace
{
// The attribute table below holds the addresses of these indices, and load and save pass their
// values to the parser to name an attribute.
int32_t s_zMinIndex = 0;
int32_t s_zMaxIndex = 0;
int32_t s_wellFormedIndex = 0;
int32_t s_controlPointCountIndex = 0;
int32_t s_convexPartCountIndex = 0;
int32_t s_segmentQuadCountIndex = 0;

// The kinds must agree with the calls in load and save: floats for the two heights, ints for the
// flag and the three counts.
PSSG::PAttributeDefinition s_polygonAttributes[] = {
    {"zmin", &s_zMinIndex, PSSG::PE_ATTRIBUTE_KIND_FLOAT},
    {"zmax", &s_zMaxIndex, PSSG::PE_ATTRIBUTE_KIND_FLOAT},
    {"wellformed", &s_wellFormedIndex, PSSG::PE_ATTRIBUTE_KIND_INT},
    {"controlPointCount", &s_controlPointCountIndex, PSSG::PE_ATTRIBUTE_KIND_INT},
    {"convexPartCount", &s_convexPartCountIndex, PSSG::PE_ATTRIBUTE_KIND_INT},
    {"segmentQuadCount", &s_segmentQuadCountIndex, PSSG::PE_ATTRIBUTE_KIND_INT},
};

// Draw modes handed to the debug draw manager: walls and border quads use c_filled, the footprint
// triangles c_filledAlt, and debugDraw c_outlines.
constexpr int32_t c_filled = 0;
constexpr int32_t c_filledAlt = 1;
constexpr int32_t c_outlines = 2;
// A turn is reflex when the previous edge's outward normal leans into the
// next edge's direction by more than this.
constexpr float c_reflexTolerance = 0.001f;
// Two edges are parallel below this absolute cross product.
constexpr float c_parallelTolerance = 0.001f;
// The counter runs from 0 to 59. In the half from 30 to 59 wallColour returns the inverted colour.
constexpr uint32_t c_blinkPeriod = 60;
constexpr uint32_t c_blinkHalf = 30;
// Shared by every polygon shape; drawing happens on the main thread only.
uint32_t s_blinkCounter = 0;

using Parts = CommonCore::tvVector<CommonCore::tvVector<dnoSegment>>;

// w is 0 for positions as well as directions, so the two cannot be told apart by w.
PSSG::PVector4 vec(float x, float y, float z = 0.0f) { return PSSG::PVector4{x, y, z, 0.0f}; }
float dot2(const PSSG::PVector4& a, const PSSG::PVector4& b) { return a.x * b.x + a.y * b.y; }
// Positive when b points counter-clockwise from a: (1,0) and (0,1) give 1, swapped they give -1.
float cross2(const PSSG::PVector4& a, const PSSG::PVector4& b) { return a.x * b.y - a.y * b.x; }
// The z difference is kept here, but dot2 and cross2 ignore it.
PSSG::PVector4 sub(const PSSG::PVector4& a, const PSSG::PVector4& b) { return vec(a.x - b.x, a.y - b.y, a.z - b.z); }

// Sets the geometry of a segment but not its previous and next links, which linkParts fills in
// later.
dnoSegment segment(const PSSG::PVector4& from, const PSSG::PVector4& to)
{
    dnoSegment s;
    s.set(from, to);
    return s;
}

// Reflex when the outward normal of the edge before leans into the edge
// after.
bool isConvexTurn(const dnoSegment& before, const dnoSegment& after)
{
    // For unit directions this is the sine of the clockwise turn. After an edge along (1,0), whose
    // normal is (0,-1), a left turn to (0,1) gives -1 and passes, while a right turn to (0,-1)
    // gives 1 and fails. Straight continuations give 0 and pass.
    return dot2(before.normal, after.direction) <= c_reflexTolerance;
}

// Whether vertex lies inside the polygon of the chain's edges closed by
// the diagonal, boundary included.
bool insideCandidate(const PSSG::PVector4& vertex, const CommonCore::tvVector<dnoSegment>& chain,
                     const dnoSegment& diagonal)
{
    // A positive product means the vertex lies on the outer side of that edge. The half-plane test
    // holds only for a convex outline, so s_decompose checks the turns before it calls this.
    for (const dnoSegment& edge : chain)
        if (dot2(sub(vertex, edge.start), edge.normal) > 0.0f)
            return false;
    return dot2(sub(vertex, diagonal.start), diagonal.normal) <= 0.0f;
}

// Links each part's edges into a ring, once the parts stand where they stay.
void linkParts(Parts& parts)
{
    // The links are raw pointers into the part arrays, so copying or regrowing a part leaves them
    // pointing at the old storage. They have to be set again after such a move.
    for (uint32_t p = 0; p < parts.size(); ++p)
    {
        CommonCore::tvVector<dnoSegment>& part = parts[p];
        const uint32_t n = part.size();
        for (uint32_t i = 0; i < n; ++i)
        {
            // Adding n before subtracting keeps the index from going below zero: with n = 4, the
            // previous of edge 0 is (0 + 4 - 1) % 4 = 3.
            part[i].previous = &part[(i + n - 1) % n];
            part[i].next = &part[(i + 1) % n];
        }
    }
}

// Counter-clockwise order by the signed turning sum (reversed when it is
// negative).
void makeCounterClockwise(PSSG::PVector4* points, uint32_t count)
{
    if (count < 2)
        return;
    // Sums the signed turning angle at each corner. A simple counter-clockwise square gives four
    // times +90 degrees, a clockwise one four times -90, and the latter is reversed.
    float sum = 0.0f;
    for (uint32_t i = 0; i < count; ++i)
    {
        const dnoSegment a = segment(points[i], points[(i + 1) % count]);
        const dnoSegment b = segment(points[(i + 1) % count], points[(i + 2) % count]);
        // Rounding can push the dot product of two unit vectors just past 1, where acos returns
        // NaN. The sum would then be NaN and the order would not be corrected.
        const float c = std::clamp(dot2(a.direction, b.direction), -1.0f, 1.0f);
        const float angle = std::acos(c);
        // acos gives an angle without a sign, so the cross product supplies the direction of the
        // turn.
        sum += cross2(a.direction, b.direction) < 0.0f ? -angle : angle;
    }
    // The reversal is done in place and also changes which corner comes first: the former last
    // point becomes points[0].
    if (sum < 0.0f)
        std::reverse(points, points + count);
}

// The point of the segment a..b nearest to p (2D).
PSSG::PVector4 closestOnEdge(const PSSG::PVector4& p, const PSSG::PVector4& a, const PSSG::PVector4& b)
{
    const PSSG::PVector4 d = sub(b, a);
    const float squared = dot2(d, d);
    // t is the position of the projection along the edge. For p = (5,3) and an edge from (0,0) to
    // (4,0) it is 20 / 16 = 1.25, which the clamp cuts to 1, giving the end (4,0). An edge of zero
    // length yields its start.
    float t = squared > 0.0f ? dot2(sub(p, a), d) / squared : 0.0f;
    t = std::clamp(t, 0.0f, 1.0f);
    return vec(a.x + d.x * t, a.y + d.y * t);
}

// Reads a data child of exactly count values of type: 6 when it is not the
// current element or holds another number of values.
PSSG::PResult readDataChild(PSSG::PParser& parser, const PSSG::PElement& element, PSSG::PDataTypeCode code,
                            void* values, uint32_t count)
{
    if (parser.getCurrentElement() != &element)
        return PSSG::PE_RESULT_CORRUPT_DATA_SOURCE;
    const PSSG::PDataTypeInfo* type = &PSSG::PDataTypeInfo::s_builtIn[code];
    // Computed in 64 bits so the product cannot wrap. Four control points arrive as count 8, which
    // makes 32 bytes at 4 bytes a float.
    const uint64_t bytes = uint64_t(count) * type->m_componentSize * type->m_componentCount;
    const uint64_t left = parser.getRemainingContentBytes();
    // The binary form knows the child's size: it must be the values'. The
    // text form stops at the end tag, so a shorter child fails the read and
    // a longer one the end-tag check.
    if (left != UINT64_MAX && left != bytes)
        return PSSG::PE_RESULT_CORRUPT_DATA_SOURCE;
    if (parser.readData(type, values, count) != PSSG::PE_RESULT_NO_ERROR)
        return PSSG::PE_RESULT_CORRUPT_DATA_SOURCE;
    // A failure to leave the element is also reported as corrupt data, so callers see a single
    // error code for a bad child.
    return PSSG::leaveElement(parser) == PSSG::PE_RESULT_NO_ERROR ? PSSG::PE_RESULT_NO_ERROR
                                                                  : PSSG::PE_RESULT_CORRUPT_DATA_SOURCE;
}

// Writes one child element in three steps and stops at the first failure, whose code is returned
// unchanged. readDataChild expects the same element, type and count.
PSSG::PResult writeDataChild(PSSG::PParser& parser, const PSSG::PElement& element, PSSG::PDataTypeCode code,
                             const void* values, uint32_t count)
{
    PSSG::PResult result = parser.beginElement(&element);
    if (result == PSSG::PE_RESULT_NO_ERROR)
        result = parser.writeData(&PSSG::PDataTypeInfo::s_builtIn[code], values, count);
    if (result == PSSG::PE_RESULT_NO_ERROR)
        result = parser.endElement(&element);
    return result;
}

// ---- Editor description ------------------------------------------------------------

dnoPolygonShape& shapeOf(PSSG::PBase* object) { return *static_cast<dnoPolygonShape*>(object); }
// The cast is unchecked. It relies on the accessors below being tied to
// dnoPolygonShape::s_element, so that they are called with objects of this type.
const dnoPolygonShape& shapeOf(const PSSG::PBase* object) { return *static_cast<const dnoPolygonShape*>(object); }

int32_t getZMin(void* value, const PSSG::PBase* object, uint32_t)
{
    *static_cast<float*>(value) = shapeOf(object).getZMin();
    return 0;
}
int32_t setZMin(PSSG::PBase* object, const void* value, uint32_t)
{
    // Goes through the public setter so that the bounding box and the well-formed flag follow an
    // edit made in the editor.
    shapeOf(object).setZMin(*static_cast<const float*>(value));
    return 0;
}
int32_t getZMax(void* value, const PSSG::PBase* object, uint32_t)
{
    *static_cast<float*>(value) = shapeOf(object).getZMax();
    return 0;
}
int32_t setZMax(PSSG::PBase* object, const void* value, uint32_t)
{
    shapeOf(object).setZMax(*static_cast<const float*>(value));
    return 0;
}
// Delivers a bool, to match PE_PROPERTY_BOOL, although the same flag is stored in files as an int
// attribute.
int32_t getWellFormed(void* value, const PSSG::PBase* object, uint32_t)
{
    *static_cast<bool*>(value) = shapeOf(object).isWellFormed();
    return 0;
}

// IsWellFormed has no setter because validate derives it from the outline and the heights.
PSSG::PPropertyAccessor s_polygonProperties[] = {
    {"ZMin", PSSG::PE_PROPERTY_FLOAT, &dnoPolygonShape::s_element, &getZMin, &setZMin},
    {"ZMax", PSSG::PE_PROPERTY_FLOAT, &dnoPolygonShape::s_element, &getZMax, &setZMax},
    {"IsWellFormed", PSSG::PE_PROPERTY_BOOL, &dnoPolygonShape::s_element, &getWellFormed, nullptr},
};
PSSG::PPropertyRecord* s_polygonRecords[] = {&s_polygonProperties[0], &s_polygonProperties[1], &s_polygonProperties[2]};
PSSG::PPropertyDefinition s_polygonDefinition(&dnoPolygonShape::s_element, "PolygonShape",
                                              uint32_t(std::size(s_polygonRecords)), s_polygonRecords);
} // namespace

void dnoSegment::set(const PSSG::PVector4& from, const PSSG::PVector4& to)
{
    // The segment is flat: z is dropped from both ends, so lengths and normals are measured in the
    // xy plane.
    start = vec(from.x, from.y);
    end = vec(to.x, to.y);
    const float dx = end.x - start.x, dy = end.y - start.y;
    const float length = std::sqrt(dx * dx + dy * dy);
    // Coinciding points would divide by zero, so they get a zero direction and with it a zero
    // normal, which passes every half-plane and turn test.
    direction = length > 0.0f ? vec(dx / length, dy / length) : vec(0.0f, 0.0f);
    // The direction turned 90 degrees clockwise: an edge along (1,0) gets the normal (0,-1). This
    // points outwards only for a counter-clockwise ring, which is why the outline is ordered
    // before it is decomposed.
    normal = vec(direction.y, -direction.x);
}

// ---- Element types ---------------------------------------------------------------------

PSSG::PElement dnoPolygonShape::s_element("POLYGONSHAPE", &PSSG::PObject::s_create<dnoPolygonShape>,
                                          &dnoShape::s_element, s_polygonAttributes,
                                          int32_t(std::size(s_polygonAttributes)), 0);
// The three data elements have no create function: load reads them as plain values of the shape,
// not as child objects.
PSSG::PElement dnoPolygonShape::s_controlPointsElement("CONTROLPOINTS", nullptr, nullptr, nullptr, 0, 0);
PSSG::PElement dnoPolygonShape::s_partQuadCountsElement("CONVEXPARTQUADCOUNTS", nullptr, nullptr, nullptr, 0, 0);
PSSG::PElement dnoPolygonShape::s_segmentsElement("SEGMENTS", nullptr, nullptr, nullptr, 0, 0);

void dnoPolygonShape::s_registerElementTypes()
{
    // The shape's element and its data elements are registered together, since load and save need
    // them all.
    for (PSSG::PElement* type : {&s_element, &s_controlPointsElement, &s_partQuadCountsElement, &s_segmentsElement})
        PSSG::PElement::s_register(*type);
    PSSG::PPropertyDefinition::s_link(&s_polygonDefinition);
}

dnoPolygonShape::dnoPolygonShape(PSSG::PDatabase* database, const char* name) : dnoShape(database, name)
{
    updateBoundingBox();
}

dnoPolygonShape::~dnoPolygonShape()
{
    // Resizing to 0 frees an array and does nothing when its count is already 0. This depends on a
    // count of 0 going with a null pointer.
    resizeControlPoints(0);
    resizePartQuadCounts(0);
    resizeSegmentQuads(0);
}

const PSSG::PElement* dnoPolygonShape::getElement() const { return &s_element; }

bool dnoPolygonShape::isTypeOf(const PSSG::PElement* type) const { return s_element.isTypeOf(type); }

void dnoPolygonShape::resizeControlPoints(uint32_t count)
{
    // With an unchanged count the old values stay in place, so a caller must overwrite them or
    // resize to 0 first. A different count discards the contents and gives zeroed elements.
    if (count == m_controlPointCount)
        return;
    delete[] m_controlPoints;
    m_controlPoints = count != 0 ? new PSSG::PVector4[count]() : nullptr;
    m_controlPointCount = count;
}

void dnoPolygonShape::resizePartQuadCounts(uint32_t count)
{
    if (count == m_convexPartCount)
        return;
    delete[] m_convexPartQuadCounts;
    m_convexPartQuadCounts = count != 0 ? new uint32_t[count]() : nullptr;
    m_convexPartCount = count;
}

void dnoPolygonShape::resizeSegmentQuads(uint32_t count)
{
    if (count == m_segmentQuadCount)
        return;
    delete[] m_segmentQuads;
    // The zeroing matters: rebuildConvexParts fills just the lanes it has edges for and leaves the
    // others at 0.
    m_segmentQuads = count != 0 ? new dnoSegmentQuad[count]() : nullptr;
    m_segmentQuadCount = count;
}

// ---- Load, save, clone -----------------------------------------------------------------

PSSG::PResult dnoPolygonShape::load(PSSG::PParser& parser)
{
    // The results of the exchange calls are ignored, so these zeros are what counts for an
    // attribute that the parser does not set.
    float zMin = 0.0f, zMax = 0.0f;
    int32_t wellFormed = 0, points = 0, parts = 0, quads = 0;
    (void)parser.exchangeFloat(s_zMinIndex, zMin);
    (void)parser.exchangeFloat(s_zMaxIndex, zMax);
    (void)parser.exchangeInt(s_wellFormedIndex, wellFormed);
    (void)parser.exchangeInt(s_controlPointCountIndex, points);
    (void)parser.exchangeInt(s_convexPartCountIndex, parts);
    (void)parser.exchangeInt(s_segmentQuadCountIndex, quads);
    // A negative count turns into a huge unsigned one, -1 into 4294967295, so the ceiling test
    // below also covers negative values.
    const uint32_t pointCount = uint32_t(points), partCount = uint32_t(parts), quadCount = uint32_t(quads);
    // The counts size the arrays: each must stay under its ceiling and all
    // of their values must fit in what is left of the file.
    if (pointCount > c_maxControlPoints || partCount > c_maxConvexParts || quadCount > c_maxSegmentQuads)
        return PSSG::PE_RESULT_CORRUPT_DATA_SOURCE;
    // 8 bytes for the x and y of a point, 4 for a part's quad count and 48 for the twelve floats
    // of a quad. Four points, one part and one quad need 32 + 4 + 48 = 84 bytes. The 64-bit sum
    // cannot wrap.
    const uint64_t needed = uint64_t(pointCount) * 8u + uint64_t(partCount) * 4u + uint64_t(quadCount) * 48u;
    const uint64_t left = parser.getRemainingContentBytes();
    // UINT64_MAX means that the parser does not know the remaining size, as in the text form. The
    // ceilings alone then limit the allocations.
    if (left != UINT64_MAX && needed > left)
        return PSSG::PE_RESULT_CORRUPT_DATA_SOURCE;
    // The members change from here on, once the counts have passed both checks.
    m_zMin = zMin;
    m_zMax = zMax;
    // Kept as stored, not recomputed.
    m_wellFormed = wellFormed != 0;
    // The arrays get their size before the children are read, because the part counts and quads
    // are read straight into them.
    resizeControlPoints(pointCount);
    resizePartQuadCounts(partCount);
    resizeSegmentQuads(quadCount);
    // The linked parts are not stored in the file. They stay empty after a load until
    // rebuildConvexParts runs, while containsPoint works from the loaded quads without them.
    m_convexParts.clear();
    // The node's own content comes before the three data children, in the order in which save
    // writes them.
    PSSG::PResult result = PSSG::PNode::load(parser);
    if (result != PSSG::PE_RESULT_NO_ERROR)
        return result;
    // save leaves out a child whose count is 0, so none may be expected here in that case.
    if (pointCount != 0)
    {
        // The file holds bare x, y pairs, while the members are four-float vectors, so the values
        // pass through a temporary array.
        CommonCore::tvVector<float> xy;
        xy.resize(pointCount * 2u);
        result = readDataChild(parser, s_controlPointsElement, PSSG::PDATATYPE_FLOAT, xy.data(), pointCount * 2u);
        if (result != PSSG::PE_RESULT_NO_ERROR)
            return result;
        for (uint32_t i = 0; i < pointCount; ++i)
            m_controlPoints[i] = vec(xy[i * 2u], xy[i * 2u + 1u]);
    }
    if (partCount != 0)
    {
        result = readDataChild(parser, s_partQuadCountsElement, PSSG::PDATATYPE_INT, m_convexPartQuadCounts, partCount);
        if (result != PSSG::PE_RESULT_NO_ERROR)
            return result;
    }
    if (quadCount != 0)
    {
        // The quads are read as a flat run of floats, so dnoSegmentQuad must stay exactly twelve
        // packed floats. Changing its layout changes the file format.
        result = readDataChild(parser, s_segmentsElement, PSSG::PDATATYPE_FLOAT, m_segmentQuads, quadCount * 12u);
        if (result != PSSG::PE_RESULT_NO_ERROR)
            return result;
    }
    // Parts whose quads run past the stored ones would be read past the
    // array by every containment test.
    uint64_t sum = 0;
    // The sum is 64 bits wide so that large counts cannot wrap around to a matching total: in 32
    // bits, 4294967295 + 2 would pass for 1.
    for (uint32_t i = 0; i < partCount; ++i)
        sum += m_convexPartQuadCounts[i];
    if (sum != quadCount)
        return PSSG::PE_RESULT_CORRUPT_DATA_SOURCE;
    return PSSG::PE_RESULT_NO_ERROR;
}

PSSG::PResult dnoPolygonShape::save(PSSG::PParser& parser)
{
    const int32_t wellFormed = m_wellFormed ? 1 : 0;
    const int32_t points = int32_t(m_controlPointCount), parts = int32_t(m_convexPartCount),
                  quads = int32_t(m_segmentQuadCount);
    // The attributes are written before the node's content and the data children. Each step runs
    // only if the previous one succeeded, and the first error is returned.
    PSSG::PResult result = parser.writeAttribute(s_zMinIndex, PSSG::PE_ATTRIBUTE_KIND_FLOAT, &m_zMin);
    if (result == PSSG::PE_RESULT_NO_ERROR)
        result = parser.writeAttribute(s_zMaxIndex, PSSG::PE_ATTRIBUTE_KIND_FLOAT, &m_zMax);
    if (result == PSSG::PE_RESULT_NO_ERROR)
        result = parser.writeAttribute(s_wellFormedIndex, PSSG::PE_ATTRIBUTE_KIND_INT, &wellFormed);
    if (result == PSSG::PE_RESULT_NO_ERROR)
        result = parser.writeAttribute(s_controlPointCountIndex, PSSG::PE_ATTRIBUTE_KIND_INT, &points);
    if (result == PSSG::PE_RESULT_NO_ERROR)
        result = parser.writeAttribute(s_convexPartCountIndex, PSSG::PE_ATTRIBUTE_KIND_INT, &parts);
    if (result == PSSG::PE_RESULT_NO_ERROR)
        result = parser.writeAttribute(s_segmentQuadCountIndex, PSSG::PE_ATTRIBUTE_KIND_INT, &quads);
    if (result == PSSG::PE_RESULT_NO_ERROR)
        result = PSSG::PNode::save(parser);
    if (result == PSSG::PE_RESULT_NO_ERROR && m_controlPointCount != 0)
    {
        // Packs the points as x, y pairs for the file. z is not lost by this, as the control
        // points are stored with z = 0.
        CommonCore::tvVector<float> xy;
        for (uint32_t i = 0; i < m_controlPointCount; ++i)
        {
            xy.push_back(m_controlPoints[i].x);
            xy.push_back(m_controlPoints[i].y);
        }
        result = writeDataChild(parser, s_controlPointsElement, PSSG::PDATATYPE_FLOAT, xy.data(), xy.size());
    }
    if (result == PSSG::PE_RESULT_NO_ERROR && m_convexPartCount != 0)
        result = writeDataChild(parser, s_partQuadCountsElement, PSSG::PDATATYPE_INT, m_convexPartQuadCounts,
                                m_convexPartCount);
    if (result == PSSG::PE_RESULT_NO_ERROR && m_segmentQuadCount != 0)
        result =
            writeDataChild(parser, s_segmentsElement, PSSG::PDATATYPE_FLOAT, m_segmentQuads, m_segmentQuadCount * 12u);
    return result;
}

PSSG::PResult dnoPolygonShape::cloneData(PSSG::PObject* clone, PSSG::PLinkHandler* handler)
{
    const PSSG::PResult result = PSSG::PNode::cloneData(clone, handler);
    if (result != PSSG::PE_RESULT_NO_ERROR)
        return result;
    // The cast is unchecked: the clone must itself be a dnoPolygonShape.
    auto* copy = static_cast<dnoPolygonShape*>(clone);
    copy->m_zMin = m_zMin;
    copy->m_zMax = m_zMax;
    copy->m_wellFormed = m_wellFormed;
    // The clone gets arrays of its own. They must be sized before the copy, which writes
    // m_controlPointCount elements into them.
    copy->resizeControlPoints(m_controlPointCount);
    std::copy(m_controlPoints, m_controlPoints + m_controlPointCount, copy->m_controlPoints);
    copy->resizePartQuadCounts(m_convexPartCount);
    std::copy(m_convexPartQuadCounts, m_convexPartQuadCounts + m_convexPartCount, copy->m_convexPartQuadCounts);
    copy->resizeSegmentQuads(m_segmentQuadCount);
    std::copy(m_segmentQuads, m_segmentQuads + m_segmentQuadCount, copy->m_segmentQuads);
    // The segments in the parts point at their neighbours, so copies would refer to this object's
    // storage. The clone starts without parts, and its containment test uses the copied quads.
    copy->m_convexParts.clear();
    return PSSG::PE_RESULT_NO_ERROR;
}

// ---- Editing -----------------------------------------------------------------------------

void dnoPolygonShape::setControlPoints(const PSSG::PVector4* worldPoints, uint32_t count)
{
    // A null array clears the outline instead of being read.
    if (worldPoints == nullptr)
        count = 0;
    // Points beyond c_maxControlPoints are dropped from the end, and the loop below runs over the
    // resulting count, not the caller's.
    resizeControlPoints(std::min(count, c_maxControlPoints));
    // The global matrix must be up to date at this point, because the world points are turned into
    // local ones with its inverse.
    const PSSG::PMatrix4 inverse = PSSG::PMatrix4::affineInverse(getGlobalMatrix());
    for (uint32_t i = 0; i < m_controlPointCount; ++i)
    {
        const PSSG::PVector4 local = inverse.transformPoint(worldPoints[i]);
        // The local z is discarded, since the height range comes from m_zMin and m_zMax alone.
        m_controlPoints[i] = vec(local.x, local.y);
    }
    updateBoundingBox();
    // The part counts and quads are not rebuilt here. containsPoint goes on answering for the
    // previous outline until rebuildConvexParts is called.
    validate();
}

void dnoPolygonShape::setZMin(float z)
{
    // containsPoint reads the heights directly, so a new limit takes effect there without
    // rebuilding the convex parts.
    m_zMin = z;
    updateBoundingBox();
    validate();
}

void dnoPolygonShape::setZMax(float z)
{
    m_zMax = z;
    updateBoundingBox();
    // When both limits change, the flag may drop to false between the two calls. It is computed
    // afresh here, so the last call decides.
    validate();
}

void dnoPolygonShape::updateBoundingBox()
{
    // Without points the loop below would leave the limits at FLT_MAX and -FLT_MAX, an inverted
    // box. An empty outline gets a zero box instead.
    if (m_controlPointCount == 0)
    {
        setBounds(vec(0, 0, 0), vec(0, 0, 0));
        return;
    }
    PSSG::PVector4 lo = vec(FLT_MAX, FLT_MAX, m_zMin);
    PSSG::PVector4 hi = vec(-FLT_MAX, -FLT_MAX, m_zMax);
    for (uint32_t i = 0; i < m_controlPointCount; ++i)
    {
        lo.x = std::min(lo.x, m_controlPoints[i].x);
        lo.y = std::min(lo.y, m_controlPoints[i].y);
        hi.x = std::max(hi.x, m_controlPoints[i].x);
        hi.y = std::max(hi.y, m_controlPoints[i].y);
    }
    setBounds(lo, hi);
}

void dnoPolygonShape::validate()
{
    const uint32_t n = m_controlPointCount;
    // The flag starts out false so that each early return below leaves the shape marked as not
    // well formed.
    m_wellFormed = false;
    // Written as a negated comparison so that a NaN height is rejected too, as well as an empty or
    // inverted range.
    if (n < 3 || !(m_zMax > m_zMin))
        return;
    for (uint32_t i = 0; i < n; ++i)
    {
        // The modulo includes the closing edge from the last point to the first. The edge lengths
        // divided by further down have passed this test.
        const PSSG::PVector4 d = sub(m_controlPoints[(i + 1) % n], m_controlPoints[i]);
        if (std::sqrt(dot2(d, d)) < c_minEdgeLength)
            return;
    }
    for (uint32_t i = 0; i < n; ++i)
    {
        const PSSG::PVector4& a0 = m_controlPoints[i];
        const PSSG::PVector4 da = sub(m_controlPoints[(i + 1) % n], a0);
        // Every edge from the one after the successor up to, excluding, the
        // predecessor.
        for (uint32_t k = 2; k + 1 < n; ++k)
        {
            // Neighbouring edges share a corner and would count as crossing, so they are left out.
            // With n = 5 and i = 0, k takes 2 and 3, and edges 1 and 4 are skipped. A triangle has
            // no pair to test.
            const uint32_t j = (i + k) % n;
            const PSSG::PVector4& b0 = m_controlPoints[j];
            const PSSG::PVector4 db = sub(m_controlPoints[(j + 1) % n], b0);
            const float la = std::sqrt(dot2(da, da)), lb = std::sqrt(dot2(db, db));
            const float denominator = cross2(da, db);
            // Dividing by both lengths turns the cross product into the sine of the angle, so the
            // tolerance does not depend on the size of the polygon. Nearly parallel pairs are
            // skipped, as the divisions below would be unstable.
            if (std::fabs(denominator / (la * lb)) < c_parallelTolerance)
                continue;
            const PSSG::PVector4 ab = sub(b0, a0);
            // Solves a0 + t * da = b0 + u * db. For a0 = (0,0), da = (4,0), b0 = (2,-1) and db =
            // (0,2) the denominator is 8 and both t and u are 4 / 8 = 0.5, so the edges cross at
            // (2,0).
            const float t = cross2(ab, db) / denominator;
            const float u = cross2(ab, da) / denominator;
            // The ends are included, so a corner that merely touches a distant edge also makes the
            // outline ill formed.
            if (t >= 0.0f && t <= 1.0f && u >= 0.0f && u <= 1.0f)
                return;
        }
    }
    m_wellFormed = true;
}

// Cuts convex parts off the ring one by one: a chain of edges grows while its closing diagonal
// keeps it convex and encloses no other vertex, then the ring goes on without it. The points must
// be in counter-clockwise order, which both callers ensure with makeCounterClockwise.
void dnoPolygonShape::s_decompose(const PSSG::PVector4* points, uint32_t count, Parts& parts)
{
    parts.clear();
    if (points == nullptr || count < 3)
        return;
    CommonCore::tvVector<PSSG::PVector4> ring;
    for (uint32_t i = 0; i < count; ++i)
        ring.push_back(vec(points[i].x, points[i].y));
    // s is the segment from ring[start] to its successor; a chain of k
    // segments from s ends at ring[start + k].
    uint32_t start = 0;
    // Counts the starting segments tried in a row without cutting off a part. It is reset whenever
    // a part is found.
    uint32_t idle = 0;
    while (ring.size() >= 3)
    {
        const uint32_t n = ring.size();
        // Returns a reference into ring, counted from the current start and wrapped at its end.
        // ring must not change while such references are in use.
        auto at = [&](uint32_t k) -> const PSSG::PVector4& { return ring[(start + k) % n]; };
        auto edge = [&](uint32_t k) { return segment(at(k), at(k + 1)); };
        CommonCore::tvVector<dnoSegment> chain;
        chain.push_back(edge(0));
        bool closed = false;
        for (;;)
        {
            // A chain of k edges leaves n - k edges in the ring. In a square, k = 1 leaves 3 and
            // one edge is added, then k = 2 leaves 2 and the chain may close with all four edges.
            const uint32_t k = chain.size();
            const uint32_t remaining = n - k;
            if (remaining == 2)
            {
                // The chain takes the whole ring when every turn left is
                // convex.
                const dnoSegment first = edge(k), last = edge(k + 1);
                // Three turns remain to be checked here: from the chain onto the first edge,
                // between the two edges, and from the last edge back to the start. If one is
                // reflex, the chain stays as it is and is cut off by a diagonal.
                if (isConvexTurn(chain.back(), first) && isConvexTurn(first, last) && isConvexTurn(last, chain[0]))
                {
                    chain.push_back(first);
                    chain.push_back(last);
                    closed = true;
                }
                break;
            }
            if (remaining < 2)
                break;
            const dnoSegment next = edge(k);
            // The edge that would close the part if the next segment were taken.
            const dnoSegment diagonal = segment(at(k + 1), at(0));
            if (!isConvexTurn(chain.back(), next) || !isConvexTurn(next, diagonal) || !isConvexTurn(diagonal, chain[0]))
                break;
            // Added before the vertex test because insideCandidate needs the whole outline of the
            // candidate, including this edge.
            chain.push_back(next);
            bool blocked = false;
            for (uint32_t r = k + 2; r < n && !blocked; ++r)
                blocked = insideCandidate(at(r), chain, diagonal);
            if (blocked)
            {
                // Drops the edge whose part would have enclosed another vertex. The chain goes
                // back to the last state that passed.
                chain.pop_back();
                break;
            }
        }
        if (chain.size() == 1)
        {
            // No part starts at s: try the next segment, and give up once
            // every segment has been tried without progress.
            start = (start + 1) % n;
            // This way out leaves the parts found so far and skips linkParts. rebuildConvexParts
            // links the parts itself once they are in place.
            if (++idle > n)
                return;
            continue;
        }
        idle = 0;
        // A closed chain has used up the whole ring, so nothing is left to cut.
        if (closed)
        {
            parts.push_back(chain);
            break;
        }
        const uint32_t k = chain.size();
        // The diagonal becomes the last edge of the part: k chain edges make a part of k + 1
        // edges.
        chain.push_back(segment(at(k), at(0)));
        parts.push_back(chain);
        // The diagonal, walked the other way, replaces the chain: the
        // vertices inside the chain leave the ring.
        CommonCore::tvVector<PSSG::PVector4> rest;
        // Keeps at(0) and the vertices from at(k) on, n - k + 1 in number. As k is at least 2
        // here, the ring shrinks with each part, so the loop ends. With n = 6 and k = 3 the part
        // has 4 edges and 4 vertices remain.
        rest.push_back(at(0));
        for (uint32_t r = k; r < n; ++r)
            rest.push_back(at(r));
        ring = std::move(rest);
        // The new ring begins at the old at(0), so the former start index no longer applies.
        start = 0;
    }
    // Growing the list may have moved the parts, so the links are set only after the last one is
    // added.
    linkParts(parts);
}

void dnoPolygonShape::rebuildConvexParts()
{
    // Emptied first for two reasons: an ill-formed outline ends up with no parts, and the later
    // resize yields zeroed quads even when the count equals the old one.
    resizePartQuadCounts(0);
    resizeSegmentQuads(0);
    m_convexParts.clear();
    // With no parts left, containsPoint returns false for every point.
    if (!m_wellFormed)
        return;
    // Works on the stored points, so a clockwise outline stays reversed afterwards.
    // debugDrawBorder relies on this order for its inward direction.
    makeCounterClockwise(m_controlPoints, m_controlPointCount);
    Parts parts;
    s_decompose(m_controlPoints, m_controlPointCount, parts);
    // Each part is rounded up to whole quads of four edges: 3 or 4 edges take one quad, 5 take
    // two.
    uint32_t quads = 0;
    for (uint32_t p = 0; p < parts.size(); ++p)
        quads += (parts[p].size() + 3u) / 4u;
    resizePartQuadCounts(parts.size());
    resizeSegmentQuads(quads);
    uint32_t quad = 0;
    for (uint32_t p = 0; p < parts.size(); ++p)
    {
        const CommonCore::tvVector<dnoSegment>& part = parts[p];
        m_convexPartQuadCounts[p] = (part.size() + 3u) / 4u;
        for (uint32_t e = 0; e < part.size(); ++e)
        {
            // Lanes left over in the last quad stay 0: every point passes.
            dnoSegmentQuad& q = m_segmentQuads[quad + e / 4u];
            const dnoSegment& s = part[e];
            q.a[e % 4u] = s.normal.x;
            q.b[e % 4u] = s.normal.y;
            // Chosen so that a * x + b * y + c is the signed distance to the edge, positive
            // outside. For the edge (0,-2) to (4,-2) the normal is (0,-1) and c is -2: the point
            // (1,0) gives -2, inside, and (1,-3) gives 1, outside.
            q.c[e % 4u] = -dot2(s.start, s.normal);
        }
        // Moves on by whole quads, so two parts never share one. containsPoint steps through the
        // array in the same way.
        quad += m_convexPartQuadCounts[p];
    }
    m_convexParts = std::move(parts);
    // The links must point into the member's storage, whatever the move did with the arrays of the
    // local list.
    linkParts(m_convexParts);
}

// ---- Shape operations ---------------------------------------------------------------------

bool dnoPolygonShape::containsPoint(const PSSG::PVector4& worldPoint) const
{
    const PSSG::PVector4 p = toLocal(worldPoint);
    // Both limits are inclusive, and the negated form also turns away a NaN height.
    if (!(p.z >= m_zMin && p.z <= m_zMax))
        return false;
    uint32_t quad = 0;
    for (uint32_t part = 0; part < m_convexPartCount; ++part)
    {
        // Loading refuses counts that run past the quads; this stays in
        // bounds whatever the arrays hold.
        const uint32_t end = std::min(m_segmentQuadCount, quad + m_convexPartQuadCounts[part]);
        // A part without quads contains nothing. Starting from true would let it accept every
        // point.
        bool inside = quad < end;
        for (uint32_t q = quad; q < end && inside; ++q)
        {
            // The point is in the part when no lane gives a positive distance. Points on an edge
            // count as inside, and an unused lane gives 0 and passes.
            const dnoSegmentQuad& s = m_segmentQuads[q];
            for (uint32_t k = 0; k < 4 && inside; ++k)
                inside = s.a[k] * p.x + s.b[k] * p.y + s.c[k] <= 0.0f;
        }
        if (inside)
            return true;
        // The next part begins where this one ends, also when the test above stopped early.
        quad = end;
    }
    return false;
}

void dnoPolygonShape::getVectorToBorder(const PSSG::PVector4& worldPoint, PSSG::PVector4& vector,
                                        bool horizontalOnly) const
{
    // This method works on the control points rather than the convex parts, so it needs no
    // rebuildConvexParts and also handles an ill-formed outline.
    const PSSG::PVector4 p = toLocal(worldPoint);
    // Distances are compared in the node's scaled frame, where they are
    // world lengths.
    const PSSG::PMatrix4& world = getGlobalMatrix();
    float s[3];
    for (uint32_t axis = 0; axis < 3; ++axis)
    {
        const PSSG::PVector4& r = world.m_rows[axis];
        // The length of a matrix row is the scale along that local axis. Without it a stretched
        // node could pick an edge that is nearer in local units but farther in the world.
        s[axis] = std::sqrt(r.x * r.x + r.y * r.y + r.z * r.z);
    }
    const PSSG::PVector4 ps = vec(p.x * s[0], p.y * s[1]);
    PSSG::PVector4 horizontal = vec(0, 0);
    // With no control points nothing replaces this, and the horizontal vector stays zero.
    float best = FLT_MAX;
    bool insideHorizontally = false;
    const uint32_t n = m_controlPointCount;
    for (uint32_t i = 0; i < n; ++i)
    {
        const PSSG::PVector4& a = m_controlPoints[i];
        const PSSG::PVector4& b = m_controlPoints[(i + 1) % n];
        const PSSG::PVector4 closest = closestOnEdge(ps, vec(a.x * s[0], a.y * s[1]), vec(b.x * s[0], b.y * s[1]));
        const PSSG::PVector4 d = sub(closest, ps);
        const float squared = dot2(d, d);
        if (squared < best)
        {
            best = squared;
            horizontal = d;
        }
        // A ray in local +x: edges along it are skipped, both ends count.
        const float dy = b.y - a.y;
        // Counts crossings to the right of the point, an odd number meaning inside. For p = (1,2)
        // the edge (4,0) to (4,4) is met at t = 0.5 and x = 4, beyond p, and toggles the flag. An
        // edge at x = 0 does not.
        if (dy != 0.0f)
        {
            const float t = (p.y - a.y) / dy;
            if (t >= 0.0f && t <= 1.0f && a.x + (b.x - a.x) * t > p.x)
                insideHorizontally = !insideHorizontally;
        }
    }
    PSSG::PVector4 result = horizontal;
    if (!horizontalOnly)
    {
        // Signed offsets to the top and the bottom. With limits -1 and 1, p.z = 0.5 and scale 2,
        // up is 1 and down is -3, so the vertical vector is 1.
        const float up = (m_zMax - p.z) * s[2], down = (m_zMin - p.z) * s[2];
        const PSSG::PVector4 vertical = vec(0, 0, std::fabs(down) < std::fabs(up) ? down : up);
        // Inside the volume the shorter way out wins. Above or below the outline the way is
        // vertical, beside it horizontal, and when the point is outside in both senses the two are
        // combined.
        const bool insideVertically = p.z >= m_zMin && p.z <= m_zMax;
        if (insideHorizontally && insideVertically)
            result = vertical.z * vertical.z < dot2(horizontal, horizontal) ? vertical : horizontal;
        else if (insideHorizontally)
            result = vertical;
        else if (!insideVertically)
            result = vec(horizontal.x, horizontal.y, vertical.z);
    }
    // Back to local units, then to world orientation.
    const PSSG::PVector4 local =
        vec(s[0] > 0 ? result.x / s[0] : 0.0f, s[1] > 0 ? result.y / s[1] : 0.0f, s[2] > 0 ? result.z / s[2] : 0.0f);
    vector = toWorldDirection(local);
}

bool dnoPolygonShape::intersectsVolume(const PSSG::Extra::POrientedBox&) const { return false; }

void dnoPolygonShape::appendFootprint(dnoFootprint& polygons, float& minimumZ, float& maximumZ) const
{
    // The polygons replace the caller's list, and the height range is set even when an ill-formed
    // outline leaves that list empty.
    polygons.clear();
    minimumZ = m_zMin;
    maximumZ = m_zMax;
    if (!m_wellFormed)
        return;
    // Ordering and decomposing a copy leaves the stored points alone, as a const method must, and
    // gives a current result even if rebuildConvexParts has not run. The corners stay in local
    // space.
    CommonCore::tvVector<PSSG::PVector4> points;
    for (uint32_t i = 0; i < m_controlPointCount; ++i)
        points.push_back(m_controlPoints[i]);
    makeCounterClockwise(points.data(), points.size());
    Parts parts;
    s_decompose(points.data(), points.size(), parts);
    for (uint32_t p = 0; p < parts.size(); ++p)
    {
        // The start points are enough, because each edge ends where the next one starts.
        dnoFootprintPolygon polygon;
        for (uint32_t e = 0; e < parts[p].size(); ++e)
            polygon.push_back(parts[p][e].start);
        polygons.push_back(polygon);
    }
}

void dnoPolygonShape::setFromBox(const PSSG::PMatrix4& matrix, const PSSG::PVector4& minimum,
                                 const PSSG::PVector4& maximum)
{
    dnoShape::setFromBox(matrix, minimum, maximum);
    setZMin(-c_canonicalHalfExtent);
    setZMax(c_canonicalHalfExtent);
    // Must come before the corners are computed: the matrix carries them to world space here, and
    // setControlPoints brings them back with its inverse.
    updateGlobalMatrix();
    const float h = c_canonicalHalfExtent;
    const PSSG::PMatrix4& world = getGlobalMatrix();
    // setControlPoints takes world positions, so the local square is transformed first, in
    // counter-clockwise order. The round trip leaves corners at plus and minus h.
    const PSSG::PVector4 corners[4] = {world.transformPoint(-h, -h, 0), world.transformPoint(h, -h, 0),
                                       world.transformPoint(h, h, 0), world.transformPoint(-h, h, 0)};
    setControlPoints(corners, 4);
    // Needed because setControlPoints does not update the quads that containsPoint reads.
    rebuildConvexParts();
}

// ---- Drawing ---------------------------------------------------------------------------------

void dnoPolygonShape::wallColour(const float colour[4], float out[4]) const
{
    // Copies all four components. The inversion below changes only the first three, so the alpha
    // is kept.
    std::memcpy(out, colour, 4 * sizeof(float));
    if (m_wellFormed)
        return;
    // Advances once per call for an ill-formed shape, not once per frame, so several such shapes
    // make the shared blink run faster.
    if (++s_blinkCounter >= c_blinkPeriod)
        s_blinkCounter = 0;
    // Colours range from 0 to 255: red (255,0,0) is shown as (0,255,255) in this half.
    if (s_blinkCounter >= c_blinkHalf)
        for (uint32_t c = 0; c < 3; ++c)
            out[c] = 255.0f - colour[c];
}

void dnoPolygonShape::drawWalls(const float colour[4], int32_t mode) const
{
    dtoDebugDrawManager* draw = dtoDebugDrawManager::s_getInstance();
    if (draw == nullptr || m_controlPointCount < 2)
        return;
    const PSSG::PMatrix4& world = getGlobalMatrix();
    const uint32_t n = m_controlPointCount;
    for (uint32_t i = 0; i < n; ++i)
    {
        const PSSG::PVector4& a = m_controlPoints[i];
        const PSSG::PVector4& b = m_controlPoints[(i + 1) % n];
        // The corners run along the bottom edge and back along the top, so they form a simple quad
        // and not a crossed one.
        const PSSG::PVector4 quad[4] = {world.transformPoint(a.x, a.y, m_zMin), world.transformPoint(b.x, b.y, m_zMin),
                                        world.transformPoint(b.x, b.y, m_zMax), world.transformPoint(a.x, a.y, m_zMax)};
        (void)draw->drawQuad(quad, colour, mode);
    }
}

void dnoPolygonShape::debugDraw(const float colour[4], uint32_t)
{
    // Tested again here, ahead of drawWalls, so that a shape which draws nothing does not advance
    // the blink counter.
    if (dtoDebugDrawManager::s_getInstance() == nullptr || m_controlPointCount < 2)
        return;
    float shown[4];
    wallColour(colour, shown);
    drawWalls(shown, c_outlines);
}

void dnoPolygonShape::debugDrawSecondary(const float colour[4], uint32_t flags)
{
    dtoDebugDrawManager* draw = dtoDebugDrawManager::s_getInstance();
    // Filled walls are for well-formed shapes only. An ill-formed one shows just the blinking
    // outlines of debugDraw.
    if (draw == nullptr || !m_wellFormed)
        return;
    drawWalls(colour, c_filled);
    if ((flags & c_drawConvexParts) == 0)
        return;
    static const float c_edgeColour[4] = {0.0f, 0.0f, 255.0f, 255.0f};
    static const float c_normalColour[4] = {255.0f, 255.0f, 0.0f, 255.0f};
    static const float c_footprintColour[4] = {255.0f, 255.0f, 255.0f, 255.0f};
    constexpr float c_normalLength = 30.0f;
    const PSSG::PMatrix4& world = getGlobalMatrix();
    // Empty until rebuildConvexParts has run, for example after a load, in which case no edges or
    // normals are drawn.
    for (uint32_t p = 0; p < m_convexParts.size(); ++p)
    {
        const CommonCore::tvVector<dnoSegment>& part = m_convexParts[p];
        for (uint32_t e = 0; e < part.size(); ++e)
        {
            const dnoSegment& s = part[e];
            (void)draw->drawLine(world.transformPoint(s.start), world.transformPoint(s.end), c_edgeColour, 0.0f);
            const PSSG::PVector4 middle = vec((s.start.x + s.end.x) * 0.5f, (s.start.y + s.end.y) * 0.5f);
            // The length is added in local space, so the drawn normal is scaled along with the
            // node.
            const PSSG::PVector4 tip =
                vec(middle.x + s.normal.x * c_normalLength, middle.y + s.normal.y * c_normalLength);
            (void)draw->drawLine(world.transformPoint(middle), world.transformPoint(tip), c_normalColour, 0.0f);
        }
    }
    dnoFootprint footprint;
    float lo = 0.0f, hi = 0.0f;
    appendFootprint(footprint, lo, hi);
    for (uint32_t p = 0; p < footprint.size(); ++p)
    {
        const dnoFootprintPolygon& polygon = footprint[p];
        // A fan from corner 0, which is valid because the polygon is convex. Five corners give the
        // triangles 0-1-2, 0-2-3 and 0-3-4.
        for (uint32_t i = 1; i + 1 < polygon.size(); ++i)
        {
            // The triangles lie at the bottom of the shape and stay in local space, as
            // drawTriangle gets the matrix itself.
            const PSSG::PVector4 triangle[3] = {vec(polygon[0].x, polygon[0].y, m_zMin),
                                                vec(polygon[i].x, polygon[i].y, m_zMin),
                                                vec(polygon[i + 1].x, polygon[i + 1].y, m_zMin)};
            (void)draw->drawTriangle(world, triangle, c_footprintColour, c_filledAlt);
        }
    }
}

void dnoPolygonShape::debugDrawBorder(float distance, bool horizontalOnly, const float colour[4])
{
    dtoDebugDrawManager* draw = dtoDebugDrawManager::s_getInstance();
    if (draw == nullptr || !m_wellFormed || m_controlPointCount < 2)
        return;
    const PSSG::PMatrix4& world = getGlobalMatrix();
    float s[3];
    for (uint32_t axis = 0; axis < 3; ++axis)
    {
        const PSSG::PVector4& r = world.m_rows[axis];
        s[axis] = std::sqrt(r.x * r.x + r.y * r.y + r.z * r.z);
    }
    // Worked in the scaled frame, where the distance is a world length.
    const uint32_t n = std::min(m_controlPointCount, c_maxBorderCorners);
    CommonCore::tvVector<PSSG::PVector4> inner;
    auto scaled = [&](uint32_t i)
    {
        // Wraps at n, so the caller can ask for the corner before the first with i + n - 1.
        const PSSG::PVector4& q = m_controlPoints[i % n];
        return vec(q.x * s[0], q.y * s[1]);
    };
    for (uint32_t i = 0; i < n; ++i)
    {
        // The two edges at corner i, each moved to its left (inwards for a
        // counter-clockwise ring).
        const PSSG::PVector4 prev = scaled(i + n - 1), here = scaled(i), next = scaled(i + 1);
        const dnoSegment a = segment(prev, here), b = segment(here, next);
        const PSSG::PVector4 la = vec(-a.direction.y, a.direction.x), lb = vec(-b.direction.y, b.direction.x);
        // a0 lies on the moved previous edge and b0 on the moved next one. The new corner is where
        // these two lines meet.
        const PSSG::PVector4 a0 = vec(prev.x + la.x * distance, prev.y + la.y * distance);
        const PSSG::PVector4 b0 = vec(here.x + lb.x * distance, here.y + lb.y * distance);
        const float denominator = cross2(a.direction, b.direction);
        // Used when the edges are nearly parallel and have no stable intersection: the corner just
        // shifts sideways with the previous edge.
        PSSG::PVector4 corner = vec(here.x + la.x * distance, here.y + la.y * distance);
        if (std::fabs(denominator) >= c_parallelTolerance)
        {
            // For the corner (0,0) between (0,4) and (4,0) with distance 1, a0 is (1,4) and b0 is
            // (0,1). The denominator is 1 and t is 3, so the corner moves to (1,1).
            const float t = cross2(sub(b0, a0), b.direction) / denominator;
            corner = vec(a0.x + a.direction.x * t, a0.y + a.direction.y * t);
        }
        inner.push_back(vec(s[0] > 0 ? corner.x / s[0] : 0.0f, s[1] > 0 ? corner.y / s[1] : 0.0f));
    }
    // The distance is a world length, so it is divided by the z scale to give local units. A zero
    // scale, or a horizontal border, leaves the heights unchanged.
    const float inset = horizontalOnly || s[2] <= 0.0f ? 0.0f : distance / s[2];
    const float z0 = m_zMin + inset, z1 = m_zMax - inset;
    // Draws one upright quad per inset edge, including the closing one. No top or bottom is drawn.
    for (uint32_t i = 0; i < n; ++i)
    {
        const PSSG::PVector4& a = inner[i];
        const PSSG::PVector4& b = inner[(i + 1) % n];
        const PSSG::PVector4 quad[4] = {world.transformPoint(a.x, a.y, z0), world.transformPoint(b.x, b.y, z0),
                                        world.transformPoint(b.x, b.y, z1), world.transformPoint(a.x, a.y, z1)};
        (void)draw->drawQuad(quad, colour, c_filled);
    }
}

} // namespace Tarvel
