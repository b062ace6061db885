// dnoShape.h
// Shapes: invisible nodes that describe volumes of a level (the area of a
// streaming zone, the volume of a trigger). A shape answers whether it
// contains a point and whether it overlaps an oriented box, and draws
// itself for the editor. The tests take world values and work in the
// node's local space through the inverse of its global matrix, so bring
// the global matrix up to date first.
#pragma once

#include "common/commoncore/tvExport.h"
#include "scenegraph/geometry/PSSGExtraBoundingVolumes.h"
#include "scenegraph/nodes/PSSGNode.h"

#include <cstdint>

namespace Tarvel
{
class TV_EXPORT dnoShape : public PSSG::PNode
{
public:
    dnoShape(PSSG::PDatabase* database, const char* name);
    const PSSG::PElement* getElement() const override;
    bool isTypeOf(const PSSG::PElement* type) const override;

    // The editor's drawing: outlines, and filled (the selected look). Main
    // thread only; nothing elsewhere.
    virtual void debugDraw(const float colour[4], uint32_t flags) = 0;
    virtual void debugDrawSecondary(const float colour[4], uint32_t flags) = 0;
    // Bounds included.
    virtual bool containsPoint(const PSSG::PVector4& worldPoint) const = 0;
    virtual bool intersectsVolume(const PSSG::Extra::POrientedBox& volume) const = 0;

    // RGBA on the 0-255 scale; (255, 0, 255, 255) at creation.
    const float* getDebugColor() const { return m_debugColor; }
    void setDebugColor(const float colour[4]);

    // Element "SHAPE" (abstract, parent "NODE").
    static PSSG::PElement s_element;

protected:
    // The world point in the node's local space.
    PSSG::PVector4 toLocal(const PSSG::PVector4& worldPoint) const;

private:
    float m_debugColor[4] = {255.0f, 0.0f, 255.0f, 255.0f};
};

// A box: the node's bounding box (+-100 at creation) placed by its matrix.
class TV_EXPORT dnoBoxShape final : public dnoShape
{
public:
    dnoBoxShape(PSSG::PDatabase* database, const char* name);
    const PSSG::PElement* getElement() const override;
    bool isTypeOf(const PSSG::PElement* type) const override;

    void debugDraw(const float colour[4], uint32_t flags) override;
    void debugDrawSecondary(const float colour[4], uint32_t flags) override;
    bool containsPoint(const PSSG::PVector4& worldPoint) const override;
    bool intersectsVolume(const PSSG::Extra::POrientedBox& volume) const override;

    // Element "BOXSHAPE" (parent "SHAPE").
    static PSSG::PElement s_element;
};

// A cylinder of radius 100 around the local z axis, as high as the
// bounding box's z range.
class TV_EXPORT dnoCylinderShape final : public dnoShape
{
public:
    // Radius of the canonical cylinder.
    static constexpr float c_radius = 100.0f;

    dnoCylinderShape(PSSG::PDatabase* database, const char* name);
    const PSSG::PElement* getElement() const override;
    bool isTypeOf(const PSSG::PElement* type) const override;

    void debugDraw(const float colour[4], uint32_t flags) override;
    void debugDrawSecondary(const float colour[4], uint32_t flags) override;
    bool containsPoint(const PSSG::PVector4& worldPoint) const override;
    bool intersectsVolume(const PSSG::Extra::POrientedBox& volume) const override;

    // Element "CYLINDERSHAPE" (parent "SHAPE").
    static PSSG::PElement s_element;

private:
    bool containsLocal(const PSSG::PVector4& local) const;
    void draw(const float colour[4], int32_t mode) const;
};

} // namespace Tarvel
