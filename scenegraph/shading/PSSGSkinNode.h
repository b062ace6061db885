// PSSGSkinNode.h
// PSkinNode is a render node whose geometry is deformed by joints: it links
// one skeleton and an ordered list of joint nodes, and owns two arrays of
// one 4 x 4 matrix per joint (this frame's and the previous frame's), which
// the animation and render code read. The joint and skeleton members are
// links: set them through setJoint / setSkeleton (a link handler), never
// directly. One joint is held inline, two or more in a heap array.
#pragma once

#include "common/commoncore/tvExport.h"
#include "scenegraph/shading/PSSGRenderNode.h"

#include <cstdint>

namespace PSSG
{
class PJointNode;
class PLinkHandler;
class PSkeleton;

class TV_EXPORT PSkinNode : public PRenderNode
{
public:
    // Most joints one skin may have: far above any real skeleton, and a
    // corrupt count must not size the matrix arrays.
    static constexpr uint32_t c_maxJoints = 1u << 16;
    // Flag: bounds are taken from the joints' own boxes, not their origins.
    static constexpr uint32_t c_flagJointBoxBounds = 0x2000;
    // Margin added around the joints' bounds on every side: the skin's
    // vertices lie around its joints, not on them.
    static constexpr float c_boundsMargin = 50.0f;

    PSkinNode(PDatabase* database, const char* name);
    // Releases all links and frees the matrix and joint arrays.
    ~PSkinNode() override;

    const PElement* getElement() const override;
    bool isTypeOf(const PElement* type) const override;

    // ---- Joints and skeleton -----------------------------------------------
    uint32_t getJointCount() const { return m_jointCount; }
    // Sets up count empty joint slots and new matrix arrays, releasing the
    // old joint links. 0; 3 above c_maxJoints; 13 out of memory (the joints
    // are then as they were).
    PResult setJointCount(uint32_t count);
    // Null for an index out of range or an unlinked slot.
    PJointNode* getJoint(uint32_t index) const;
    // True while the joint slots are on the heap (two joints or more).
    bool usesHeapJoints() const { return m_jointCount >= 2; }
    // 3 for an index at or above the joint count; else the handler's answer.
    PResult setJoint(uint32_t index, PJointNode* joint, PLinkHandler& handler);
    PSkeleton* getSkeleton() const { return m_skeleton; }
    // 5 for a skeleton whose joint count differs from this skin's; else the
    // handler's answer.
    PResult setSkeleton(PSkeleton* skeleton, PLinkHandler& handler);

    // ---- Matrices ----------------------------------------------------------
    // jointCount matrices each; null without joints.
    const PMatrix4* getCurrentMatrices() const { return m_currentMatrices; }
    PMatrix4* getCurrentMatrices() { return m_currentMatrices; }
    const PMatrix4* getPreviousMatrices() const { return m_previousMatrices; }
    PMatrix4* getPreviousMatrices() { return m_previousMatrices; }
    // The matrix each joint's world matrix is composed into (the identity
    // until set; the renderer sets the skin's inverse world matrix).
    const PMatrix4& getSkinningReference() const { return m_skinningReference; }
    void setSkinningReference(const PMatrix4& matrix) { m_skinningReference = matrix; }
    // Brings the transforms up to date, makes each linked joint's matrix
    // (its world matrix in the skinning reference's frame), refreshes the
    // bounds and, the first time after construction or a reset, copies the
    // current matrices into the previous ones. Nothing without joints.
    void updateMatrices();
    // The same without bringing the transforms up to date, for callers that
    // have just computed the world matrices of the joints.
    void updateJointMatrices();
    // Bounds from the current matrices of the linked joints, widened by
    // c_boundsMargin; unchanged when no joint is linked.
    void refreshSkinBounds();
    void copyCurrentToPrevious();
    // Exchanges the two arrays (the previous frame's become this frame's).
    void swapMatrices();
    // The next matrix update copies the current matrices into the previous.
    void markPreviousOutdated() { m_previousOutdated = true; }

    bool getUpdateBounds() const { return m_updateBounds; }
    void setUpdateBounds(bool update) { m_updateBounds = update; }
    uint32_t getSkinFlags() const { return m_skinFlags; }
    void setSkinFlags(uint32_t flags) { m_skinFlags = flags; }

    // ---- Node operations ---------------------------------------------------
    // 0 when the joint count matches the skeleton's (0 without a skeleton),
    // else 22 with the error recorded.
    PResult fixup() override;
    // The render node's links, then the skeleton and every joint.
    void removeAllUserData() override;
    // Stores the parent, then moves this node to the end of its children:
    // 17 when the parent's list does not hold it.
    PResult setParent(PNode* parent) override;
    // Reads jointCount (required), skeleton (required), updateBounds, the
    // render node's content, then one SKINJOINT per joint. 6 for a missing
    // attribute or SKINJOINT, or a joint count above c_maxJoints or beyond
    // what the file holds; 13 out of memory; link and render node errors.
    PResult load(PParser& parser) override;
    PResult save(PParser& parser) override;
    // The render node's copy, then the joints and the skeleton linked
    // through handler (so that copied joints end on their copies).
    PResult cloneData(PObject* clone, PLinkHandler* handler) override;

    // "SKINNODE" (parent "RENDERNODE"): jointCount, skeleton (link),
    // updateBounds.
    static PElement s_element;
    static int32_t s_jointCountIndex;
    static int32_t s_skeletonIndex;
    static int32_t s_updateBoundsIndex;
    // "SKINJOINT": joint (link).
    static PElement s_jointElement;
    static int32_t s_jointIndex;

private:
    PJointNode** jointSlots() { return m_jointCount < 2 ? &m_inlineJoint : m_heapJoints; }
    PJointNode* const* jointSlots() const { return m_jointCount < 2 ? &m_inlineJoint : m_heapJoints; }
    void releaseJointLinks();
    void releaseSkeletonLink();
    void freeArrays();
    PResult loadJoints(PParser& parser);

    uint32_t m_jointCount;
    PJointNode* m_inlineJoint;    // the slot while the count is below 2 (linked)
    PJointNode** m_heapJoints;    // engine heap, count linked slots, from two joints on
    PMatrix4* m_currentMatrices;  // engine heap, owned
    PMatrix4* m_previousMatrices; // engine heap, owned
    PSkeleton* m_skeleton;        // linked
    PMatrix4 m_skinningReference;
    uint32_t m_skinFlags;
    bool m_updateBounds;
    bool m_previousOutdated;
};

} // namespace PSSG
