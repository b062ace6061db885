// dnoPolygonShape.h
// A polygon shape (element "POLYGONSHAPE"): a simple polygon in the node's
// local x-y plane extruded between two heights. It keeps its control
// points, checks that they form a valid polygon, and splits the polygon into
// convex parts stored as edge half-planes packed four by four, so that a
// containment test is a few multiply-adds per part. The half-planes are
// saved with the control points: a loaded shape answers containment without
// rebuilding its decomposition, and keeps its stored validity flag.
// Visibility zones refuse polygon shapes. Main thread or the level's write
// lock; the drawing's blink counter is shared and main-thread only.
#pragma once

#include "common/commoncore/tvExport.h"
#include "common/commoncore/tvVector.h"
#include "engine/display/displaynodes/dnoShape.h"

#include <cstdint>

namespace PSSG
{
class PLinkHandler;
class PParser;
} // namespace PSSG

namespace Tarvel
{
// One directed edge of a polygon. The outward normal is (direction.y,
// -direction.x, 0): outward for a counter-clockwise polygon.
struct dnoSegment
{
    PSSG::PVector4 start{};
    PSSG::PVector4 end{};
    PSSG::PVector4 direction{};
    PSSG::PVector4 normal{};
    const dnoSegment* previous = nullptr;
    const dnoSegment* next = nullptr;

    // Sets the four vectors from the two points (z taken as 0).
    void set(const PSSG::PVector4& from, const PSSG::PVector4& to);
};

// Four edge half-planes side by side: a point (x, y) is inside lane k when
// a[k] * x + b[k] * y + c[k] <= 0. Unused lanes are all 0.
struct dnoSegmentQuad
{
    float a[4];
    float b[4];
    float c[4];
};

class TV_EXPORT dnoPolygonShape final : public dnoShape
{
public:
    // Flag of debugDrawSecondary: the convex parts' edges, normals and
    // filled footprint too.
    static constexpr uint32_t c_drawConvexParts = 0x4000u;
    // Shortest edge of a valid polygon, local units.
    static constexpr float c_minEdgeLength = 0.01f;
    // Ceilings on the stored arrays: far beyond any placed shape, they bound
    // what a corrupt file can make the loader allocate.
    static constexpr uint32_t c_maxControlPoints = 1u << 16;
    static constexpr uint32_t c_maxConvexParts = 1u << 16;
    static constexpr uint32_t c_maxSegmentQuads = 1u << 17;
    // Corners of the inner band that debugDrawBorder draws at most.
    static constexpr uint32_t c_maxBorderCorners = 150;

    dnoPolygonShape(PSSG::PDatabase* database, const char* name);
    ~dnoPolygonShape() override;
    const PSSG::PElement* getElement() const override;
    bool isTypeOf(const PSSG::PElement* type) const override;

    // The six properties (the validity flag as stored), the node, then the
    // data children for the non-zero counts in their order. 6 when an
    // expected child is missing or out of order, when a child holds another
    // number of values than its count, when the part quad counts do not sum
    // to the quad count, or when a count is beyond its ceiling or the bytes
    // left in the file.
    PSSG::PResult load(PSSG::PParser& parser) override;
    // The properties, the node, then the data children with a non-zero
    // count; the first failing write.
    PSSG::PResult save(PSSG::PParser& parser) override;
    // The node's copy, then heights, flag, points, part counts and quads
    // (not the parts' edge lists, which are only drawn).
    PSSG::PResult cloneData(PSSG::PObject* clone, PSSG::PLinkHandler* handler) override;

    // ---- Editing (each keeps the bounding box and the flag up to date) ----
    // World points, taken into local space with z 0; the decomposition is
    // not rebuilt.
    void setControlPoints(const PSSG::PVector4* worldPoints, uint32_t count);
    void setZMin(float z);
    void setZMax(float z);
    void updateBoundingBox();
    // Valid: at least 3 points, zMax > zMin, no edge shorter than 0.01 and
    // no edge crossing an edge that is not its neighbour.
    void validate();
    // Empties the half-planes; when valid, makes the points
    // counter-clockwise and stores their convex decomposition.
    void rebuildConvexParts();

    uint32_t getControlPointCount() const { return m_controlPointCount; }
    const PSSG::PVector4* getControlPoints() const { return m_controlPoints; }
    float getZMin() const { return m_zMin; }
    float getZMax() const { return m_zMax; }
    bool isWellFormed() const { return m_wellFormed; }
    uint32_t getConvexPartCount() const { return m_convexPartCount; }
    const uint32_t* getConvexPartQuadCounts() const { return m_convexPartQuadCounts; }
    uint32_t getSegmentQuadCount() const { return m_segmentQuadCount; }
    const dnoSegmentQuad* getSegmentQuads() const { return m_segmentQuads; }
    // The parts' edge lists of the last rebuild (empty after load or clone).
    const CommonCore::tvVector<CommonCore::tvVector<dnoSegment>>& getConvexParts() const { return m_convexParts; }

    // The convex decomposition of points (counter-clockwise, local), each
    // part its edge list; the diagonals that cut the polygon are edges of
    // both parts they separate.
    static void s_decompose(const PSSG::PVector4* points, uint32_t count,
                            CommonCore::tvVector<CommonCore::tvVector<dnoSegment>>& parts);

    // ---- Shape operations --------------------------------------------------
    void debugDraw(const float colour[4], uint32_t flags) override;
    void debugDrawSecondary(const float colour[4], uint32_t flags) override;
    void debugDrawBorder(float distance, bool horizontalOnly, const float colour[4]) override;
    bool containsPoint(const PSSG::PVector4& worldPoint) const override;
    void getVectorToBorder(const PSSG::PVector4& worldPoint, PSSG::PVector4& vector,
                           bool horizontalOnly) const override;
    // Always false: nothing asks a polygon for overlaps.
    bool intersectsVolume(const PSSG::Extra::POrientedBox& volume) const override;
    // Replaces the list with the convex parts of a fresh decomposition
    // (empty when not valid).
    void appendFootprint(dnoFootprint& polygons, float& minimumZ, float& maximumZ) const override;
    // The square (-100, -100)..(100, 100), heights -100..100, covering the box.
    void setFromBox(const PSSG::PMatrix4& matrix, const PSSG::PVector4& minimum,
                    const PSSG::PVector4& maximum) override;

    // Registers "POLYGONSHAPE" and the names of its data children, and links
    // the editor's description "PolygonShape".
    static void s_registerElementTypes();

    // Element "POLYGONSHAPE" (parent "SHAPE").
    static PSSG::PElement s_element;
    // The data children: "CONTROLPOINTS", "CONVEXPARTQUADCOUNTS", "SEGMENTS".
    static PSSG::PElement s_controlPointsElement;
    static PSSG::PElement s_partQuadCountsElement;
    static PSSG::PElement s_segmentsElement;

private:
    // Frees and reallocates an array exactly when its count changes.
    void resizeControlPoints(uint32_t count);
    void resizePartQuadCounts(uint32_t count);
    void resizeSegmentQuads(uint32_t count);
    // The colour of the walls of a shape that is not valid blinks.
    void wallColour(const float colour[4], float out[4]) const;
    void drawWalls(const float colour[4], int32_t mode) const;

    PSSG::PVector4* m_controlPoints = nullptr;
    uint32_t m_controlPointCount = 0;
    float m_zMin = 0.0f;
    float m_zMax = 0.0f;
    bool m_wellFormed = false;
    uint32_t* m_convexPartQuadCounts = nullptr;
    uint32_t m_convexPartCount = 0;
    dnoSegmentQuad* m_segmentQuads = nullptr;
    uint32_t m_segmentQuadCount = 0;
    CommonCore::tvVector<CommonCore::tvVector<dnoSegment>> m_convexParts;
};

} // namespace Tarvel
