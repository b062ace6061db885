// PSSGCameraNode.h
// PCameraNode, the viewpoint as a node of a database: the projection block
// (PCameraProjection) loaded and saved with the node, its inverse global
// matrix and view-projection. Whoever changes the node's global matrix calls
// updateInverseGlobalMatrix before the camera's matrices are read.
#pragma once

#include "common/commoncore/tvExport.h"
#include "scenegraph/nodes/PSSGCamera.h"
#include "scenegraph/nodes/PSSGNode.h"

#include <cstdint>

namespace PSSG
{
class TV_EXPORT PCameraNode : public PNode
{
public:
    // Objects per growth of a database's camera-node pool.
    static constexpr int32_t c_poolGrowth = 20;
    // Half the edge of the bounding box a new camera node gets.
    static constexpr float c_defaultBoundsExtent = 20.0f;

    // Default projection, built; bounds -20 to 20 on every axis.
    PCameraNode(PDatabase* database, const char* name);

    const PElement* getElement() const override;
    bool isTypeOf(const PElement* type) const override;

    // Reads the attributes of the camera's mode (absent ones keep their
    // defaults), the node, then builds the projection. Parser and node
    // errors are passed on.
    PResult load(PParser& parser) override;
    // Writes the attributes of the camera's mode, then the node.
    PResult save(PParser& parser) override;
    // The node's copying, then the whole projection block.
    PResult cloneData(PObject* clone, PLinkHandler* handler) override;

    PCameraProjection& getProjection() { return m_projection; }
    const PCameraProjection& getProjection() const { return m_projection; }
    // Rebuilds the projection matrix from the block.
    void updateProjection() { m_projection.build(); }
    // Sets the field-of-view parameter; rebuilds only when it changes.
    void setFOV(float degrees) { m_projection.setFOV(degrees); }
    // The inverse of the global matrix, then the view-projection from it.
    void updateInverseGlobalMatrix();
    const PMatrix4& getInverseGlobalMatrix() const { return m_inverseGlobalMatrix; }
    const PMatrix4& getViewProjectionMatrix() const { return m_viewProjection; }

    // Element "CAMERANODE" (parent "NODE").
    static PElement s_element;
    static int32_t s_isPerspectiveIndex;
    static int32_t s_isSymmetricIndex;
    static int32_t s_nearPlaneIndex;
    static int32_t s_farPlaneIndex;
    static int32_t s_topIndex;
    static int32_t s_bottomIndex;
    static int32_t s_leftIndex;
    static int32_t s_rightIndex;
    static int32_t s_aspectIndex;
    static int32_t s_fovIndex;
    static int32_t s_fovRightIndex;
    static int32_t s_fovLeftIndex;
    static int32_t s_fovTopIndex;
    static int32_t s_fovBottomIndex;

private:
    PMatrix4 m_inverseGlobalMatrix;
    PMatrix4 m_viewProjection;
    PCameraProjection m_projection;
};

} // namespace PSSG
