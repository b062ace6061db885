// uanFaceSkinNode.h
// A skin node of a face (element "FACESKINNODE"): besides the joints of its
// skin it links a second list of joints that drive the face's expressions.
// A model that takes a face over from another mesh points both lists at the
// nodes of the same names in its own skeleton. The face joints are links:
// set them through setFaceJoint (a link handler), never directly. A file
// names the face joints as "CONSTRAINTBONE" sub-elements and the node's
// face ("FACE") by its "face" attribute.
#pragma once

#include "common/commoncore/tvExport.h"
#include "scenegraph/core/PSSGElement.h"
#include "scenegraph/core/PSSGPropertyAccessors.h"
#include "scenegraph/shading/PSSGSkinNode.h"

#include <cstdint>

namespace Tarvel
{
class uanFace;

class TV_EXPORT uanFaceSkinNode final : public PSSG::PSkinNode
{
public:
    // Most face joints one node may have; a corrupt count must not size the
    // array.
    static constexpr uint32_t c_maxFaceJoints = 1u << 12;

    uanFaceSkinNode(PSSG::PDatabase* database, const char* name) : PSSG::PSkinNode(database, name) {}
    // Releases the face joints' links and frees their array.
    ~uanFaceSkinNode() override;
    const PSSG::PElement* getElement() const override { return &s_element; }
    bool isTypeOf(const PSSG::PElement* type) const override { return s_element.isTypeOf(type); }

    uint32_t getFaceJointCount() const { return m_faceJointCount; }
    // Null for an index out of range or an unlinked slot.
    PSSG::PNode* getFaceJoint(uint32_t index) const { return index < m_faceJointCount ? m_faceJoints[index] : nullptr; }
    // count empty slots, the old links released. 0; 3 above
    // c_maxFaceJoints; 13 out of memory.
    PSSG::PResult setFaceJointCount(uint32_t count);
    // 3 for an index out of range; else the handler's answer.
    PSSG::PResult setFaceJoint(uint32_t index, PSSG::PNode* joint, PSSG::PLinkHandler& handler);

    // The face whose constraints drive the face joints; null when none.
    uanFace* getFace() const { return m_face; }

    // The skin node's links, then the face joints'.
    void removeAllUserData() override;
    // The skin node's copy, then the face joints linked through handler.
    PSSG::PResult cloneData(PSSG::PObject* clone, PSSG::PLinkHandler* handler) override;

    // Element "FACESKINNODE" (parent "SKINNODE"): constraintBoneCount
    // (unsigned integer), face (text).
    static PSSG::PElement s_element;
    // Sub-element "CONSTRAINTBONE" (bone, text) read by the node: no class,
    // no parent.
    static PSSG::PElement s_constraintBoneElement;
    // Property table "FaceSkinNode": the face, the face-joint count (writing
    // it resizes the list as setFaceJointCount does) and the face joints.
    static PSSG::PropertyAccess::PropertyTable s_propertyTable;

private:
    void releaseFaceJointLinks();

    uanFace* m_face = nullptr;            // not owned
    PSSG::PNode** m_faceJoints = nullptr; // engine heap, m_faceJointCount linked slots
    uint32_t m_faceJointCount = 0;
};

} // namespace Tarvel
