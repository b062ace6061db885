// PSSGSkeleton.h
// The skinning side of the scene graph: PSkeleton holds the inverse bind
// matrix of every joint of a skin, PJointNode is the node type of a joint
// and PBundleNode a plain grouping node. A joint node always moves itself to
// the front of its parent's children when it is given a parent.
#pragma once

#include "common/commoncore/tvExport.h"
#include "scenegraph/core/PSSGObject.h"
#include "scenegraph/nodes/PSSGNode.h"

#include <cstdint>

namespace PSSG
{
class TV_EXPORT PSkeleton : public PObject
{
public:
    // Objects per growth of a database's skeleton pool.
    static constexpr int32_t c_poolGrowth = 20;
    // Bytes of one stored matrix (16 floats). Every matrix of a file takes at
    // least this much of the skeleton's element in either form, so a count
    // read from a file is bounded by the bytes left.
    static constexpr uint64_t c_matrixBytes = 64;

    PSkeleton(PDatabase* database, const char* name);
    // Frees the matrices.
    ~PSkeleton() override;

    const PElement* getElement() const override;
    bool isTypeOf(const PElement* type) const override;

    // A larger count takes a new array (existing matrices copied, the added
    // ones the identity); a smaller or equal one only lowers the count. 13
    // when the array cannot be had: the skeleton is then unchanged.
    PResult setMatrixCount(uint32_t count);
    uint32_t getMatrixCount() const { return m_matrixCount; }
    // Matrix at index; null outside 0..count-1.
    PMatrix4* getInverseBindMatrix(uint32_t index);
    const PMatrix4* getInverseBindMatrix(uint32_t index) const;

    // Reads "matrixCount" (required), the object base, then one
    // INVERSEBINDMATRIX child per matrix. 6 for a missing or negative count,
    // a count the element's bytes cannot hold, or a missing matrix element;
    // parser and base errors are passed on. The matrices change only when
    // the load succeeds.
    PResult load(PParser& parser);
    // Writes "matrixCount", the object base, then every matrix.
    PResult save(PParser& parser);
    // The object base's copying, then the matrices into clone's own array.
    PResult cloneData(PObject* clone, PLinkHandler* handler) override;

    // Hands the load and save of "SKELETON" to the database reader and
    // writer. False when the table is full.
    static bool registerSerialization();

    // Element "SKELETON" (parent "XXX"): "matrixCount".
    static PElement s_element;
    static int32_t s_matrixCountIndex;

private:
    PMatrix4* m_matrices; // engine heap, owned
    uint32_t m_matrixCount;
};

class TV_EXPORT PJointNode : public PNode
{
public:
    // Objects per growth of a database's joint-node pool: skeletons bring
    // many joints.
    static constexpr int32_t c_poolGrowth = 700;

    PJointNode(PDatabase* database, const char* name);

    const PElement* getElement() const override;
    bool isTypeOf(const PElement* type) const override;

    // Stores the parent, then moves this joint to the front of the parent's
    // children: 0 without a parent or when already first; 17 when the
    // parent's list does not hold the joint (the list is left as it is).
    PResult setParent(PNode* parent) override;

    // Element "JOINTNODE" (parent "NODE").
    static PElement s_element;
};

class TV_EXPORT PBundleNode : public PNode
{
public:
    static constexpr int32_t c_poolGrowth = 20;

    PBundleNode(PDatabase* database, const char* name);

    const PElement* getElement() const override;
    bool isTypeOf(const PElement* type) const override;

    // Element "BUNDLENODE" (parent "NODE").
    static PElement s_element;
};

} // namespace PSSG
