// dnoShape.h
// Shapes: invisible nodes that describe volumes of a level (the volume of a
// visibility zone, the area of a sound zone or a trigger, the shape of an
// entity). A shape answers whether it contains a point, the shortest vector
// from a point to its border, whether it overlaps an oriented box and what
// its footprint is, and draws itself for the editor. Every shape has a
// canonical size of +-100 local units (z up) that its matrix places, turns
// and scales, so tools size shapes through the matrix (setFromBox). The
// tests take world values and work in the node's local space through the
// inverse of its global matrix: bring the global matrix up to date first.
#pragma once

#include "common/commoncore/tvExport.h"
#include "common/commoncore/tvVector.h"
#include "scenegraph/geometry/PSSGExtraBoundingVolumes.h"
#include "scenegraph/nodes/PSSGNode.h"
#include "scenegraph/os/PSSGResult.h"

#include <cstdint>

namespace CommonCore
{
class tvReflectedTypeBuilder;
class tvReflectedTypeInfo;
} // namespace CommonCore

namespace PSSG
{
class PTexture;
}

namespace Tarvel
{
class wacEntity;

// One footprint polygon: its corners in order, in the shape's local space.
using dnoFootprintPolygon = CommonCore::tvVector<PSSG::PVector4>;
using dnoFootprint = CommonCore::tvVector<dnoFootprintPolygon>;

class TV_EXPORT dnoShape : public PSSG::PNode
{
public:
    // Half the edge of the canonical box and cylinder.
    static constexpr float c_canonicalHalfExtent = 100.0f;
    // debugDraw flag of boxes: one box draw instead of the four side walls.
    static constexpr uint32_t c_drawAsBox = 0x10000u;
    // Reflected types "dnoShape", "dnoBoxShape", "dnoCylinderShape".
    static constexpr uint32_t c_reflectedTypeId = 0x1A78B9C2u;

    dnoShape(PSSG::PDatabase* database, const char* name);
    const PSSG::PElement* getElement() const override;
    bool isTypeOf(const PSSG::PElement* type) const override;
    // The world editor activates shapes added to a running level.
    bool isEditorActivated() const override { return true; }
    const CommonCore::tvReflectedTypeInfo* reflectedTypeInfo() const override;
    uint32_t getReflectedTypeId() const override;

    // The editor's drawing: outlines, and filled (the selected look). Main
    // thread only; nothing elsewhere.
    virtual void debugDraw(const float colour[4], uint32_t flags) = 0;
    virtual void debugDrawSecondary(const float colour[4], uint32_t flags) = 0;
    // Where the border lies once moved inwards by distance (world units),
    // filled; horizontalOnly leaves the top and bottom where they are.
    // Nothing here.
    virtual void debugDrawBorder(float distance, bool horizontalOnly, const float colour[4]);
    // Bounds included.
    virtual bool containsPoint(const PSSG::PVector4& worldPoint) const = 0;
    // The shortest displacement, in world orientation (no translation), that
    // brings worldPoint onto the surface; horizontalOnly leaves z out.
    virtual void getVectorToBorder(const PSSG::PVector4& worldPoint, PSSG::PVector4& vector,
                                   bool horizontalOnly) const = 0;
    virtual bool intersectsVolume(const PSSG::Extra::POrientedBox& volume) const = 0;
    // Adds the shape's footprint polygons (local space) to polygons (the
    // polygon shape replaces the contents) and gives its local z range.
    virtual void appendFootprint(dnoFootprint& polygons, float& minimumZ, float& maximumZ) const = 0;
    // Bounding box back to +-100 and the local matrix set so that the
    // canonical shape covers minimum..maximum placed by matrix.
    virtual void setFromBox(const PSSG::PMatrix4& matrix, const PSSG::PVector4& minimum, const PSSG::PVector4& maximum);

    // The length of getVectorToBorder's vector; 0 when its square is at or
    // below the smallest normal float. 0 for a null shape.
    static float s_getDistanceToBorder(const dnoShape* shape, const PSSG::PVector4& worldPoint, bool horizontalOnly);
    // When other is a box shape, whether shape overlaps its oriented box;
    // false otherwise (and for null).
    static bool s_intersectsBoxShape(const dnoShape* shape, const dnoShape* other);
    // Gives entity a new root node of shapeType ("BOXSHAPE", "POLYGONSHAPE",
    // ...) named uniquely from baseName, covering the old root's box (its
    // place in the tree taken over, its children moved when moveChildren is
    // set, the old root queued for deletion), or the box
    // (-100, -100, -20)..(100, 100, 100) when the entity had none. The new
    // shape, or null when it cannot be made (nothing changes then).
    static dnoShape* s_replaceEntityRootShape(wacEntity* entity, const PSSG::PElement* shapeType, const char* baseName,
                                              bool moveChildren);

    // RGBA on the 0-255 scale; (255, 0, 255, 255) at creation.
    const float* getDebugColor() const { return m_debugColor; }
    void setDebugColor(const float colour[4]);

    // "dnoShape" under "PNode" with its field debugColor, not serialised;
    // then "dnoBoxShape" and "dnoCylinderShape" under it.
    static void s_registerReflectedTypes(CommonCore::tvReflectedTypeBuilder& builder);

    // Element "SHAPE" (abstract, parent "NODE").
    static PSSG::PElement s_element;

protected:
    // The world point in the node's local space.
    PSSG::PVector4 toLocal(const PSSG::PVector4& worldPoint) const;
    // A local displacement in world orientation (the 3x3 part only).
    PSSG::PVector4 toWorldDirection(const PSSG::PVector4& local) const;
    void setCanonicalBounds();

private:
    friend struct dnoShapeFields;
    float m_debugColor[4] = {255.0f, 0.0f, 255.0f, 255.0f};
};

// A box: the node's bounding box (+-100 at creation) placed by its matrix.
class TV_EXPORT dnoBoxShape final : public dnoShape
{
public:
    static constexpr uint32_t c_reflectedTypeId = 0x38B6A9ADu;

    dnoBoxShape(PSSG::PDatabase* database, const char* name);
    const PSSG::PElement* getElement() const override;
    bool isTypeOf(const PSSG::PElement* type) const override;
    const CommonCore::tvReflectedTypeInfo* reflectedTypeInfo() const override;
    uint32_t getReflectedTypeId() const override;

    // The four side walls (or, with c_drawAsBox, one box) as outlines.
    void debugDraw(const float colour[4], uint32_t flags) override;
    // The same filled.
    void debugDrawSecondary(const float colour[4], uint32_t flags) override;
    void debugDrawBorder(float distance, bool horizontalOnly, const float colour[4]) override;
    bool containsPoint(const PSSG::PVector4& worldPoint) const override;
    // Against the cube +-100: the nearest face when inside, the way to the
    // nearest face, edge or corner when outside.
    void getVectorToBorder(const PSSG::PVector4& worldPoint, PSSG::PVector4& vector,
                           bool horizontalOnly) const override;
    bool intersectsVolume(const PSSG::Extra::POrientedBox& volume) const override;
    // The bounding box's bottom rectangle.
    void appendFootprint(dnoFootprint& polygons, float& minimumZ, float& maximumZ) const override;

    // Element "BOXSHAPE" (parent "SHAPE").
    static PSSG::PElement s_element;

private:
    void drawWalls(const float colour[4], uint32_t flags, int32_t mode) const;
};

// A cylinder of radius 100 around the local z axis, as high as the
// bounding box's z range for containment and +-100 for border vectors.
class TV_EXPORT dnoCylinderShape final : public dnoShape
{
public:
    static constexpr uint32_t c_reflectedTypeId = 0x284BC1A3u;
    // Radius of the canonical cylinder.
    static constexpr float c_radius = 100.0f;
    // The footprint's corners and the angle between them (radians).
    static constexpr uint32_t c_footprintPoints = 20;
    static constexpr float c_footprintStep = 0.31415927f;

    dnoCylinderShape(PSSG::PDatabase* database, const char* name);
    const PSSG::PElement* getElement() const override;
    bool isTypeOf(const PSSG::PElement* type) const override;
    const CommonCore::tvReflectedTypeInfo* reflectedTypeInfo() const override;
    uint32_t getReflectedTypeId() const override;

    void debugDraw(const float colour[4], uint32_t flags) override;
    void debugDrawSecondary(const float colour[4], uint32_t flags) override;
    void debugDrawBorder(float distance, bool horizontalOnly, const float colour[4]) override;
    bool containsPoint(const PSSG::PVector4& worldPoint) const override;
    void getVectorToBorder(const PSSG::PVector4& worldPoint, PSSG::PVector4& vector,
                           bool horizontalOnly) const override;
    bool intersectsVolume(const PSSG::Extra::POrientedBox& volume) const override;
    // A circle of 20 points at the bottom of the bounding box.
    void appendFootprint(dnoFootprint& polygons, float& minimumZ, float& maximumZ) const override;

    // Element "CYLINDERSHAPE" (parent "SHAPE"). Cylinders are rare: they
    // come from the scene-graph heap, not from a pool.
    static PSSG::PElement s_element;

private:
    bool containsLocal(const PSSG::PVector4& local) const;
    void draw(const float colour[4], int32_t mode) const;
};

// Blends two textures into output: output = a + (b - a) * factor per 8-bit
// channel over the first level, output made R8G8B8A8_UNORM of the inputs'
// width, height and depth with one level, then marked for upload. 0; 1 when
// a texture (or an input's data) is missing; 5 when the inputs differ in
// width, height or depth, or when an input is neither R8G8B8A8_UNORM nor
// B8G8R8A8_UNORM (the output is left untouched then); else the output's
// resize result.
TV_EXPORT PSSG::PResult dnoCrossFadeTextures(PSSG::PTexture* output, PSSG::PTexture* a, PSSG::PTexture* b,
                                             float factor);

} // namespace Tarvel
