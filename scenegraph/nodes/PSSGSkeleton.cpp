// PSSGSkeleton.cpp
#include "scenegraph/nodes/PSSGSkeleton.h"

#include "scenegraph/core/PSSGElement.h"
#include "scenegraph/core/PSSGRenderDataType.h"
#include "scenegraph/io/PSSGDatabaseReadWrite.h"
#include "scenegraph/io/PSSGParser.h"
#include "scenegraph/os/PSSGMemorySystem.h"

#include <cstring>

namespace PSSG
{
namespace
{
// Stores a skeleton's 4x4 float matrices and reads, writes and clones them, and gives two further
// node types their element types. Loading and saving share one layout: a matrix count, the base
// object data, then one child element of 16 floats per matrix. The load collects the matrices in
// an array of its own and hands it to the skeleton only when all have been read, while cloning
// sizes the copy through setMatrixCount. registerSerialization connects the two free functions to
// the skeleton's element; the loading one also moves the parser past whatever follows the
// matrices.
constexpr uint32_t c_matrixFloatCount = 16;
// Matrices of the first array a load takes; it doubles from there.
constexpr uint32_t c_firstLoadCapacity = 64;

PAttributeDefinition s_skeletonAttributes[] = {
    {"matrixCount", &PSkeleton::s_matrixCountIndex, PE_ATTRIBUTE_KIND_INT},
};

const PDataTypeInfo* floatType() { return &PDataTypeInfo::s_builtIn[PDATATYPE_FLOAT]; }
const PElement* matrixElement() { return PElement::tokeniseElement("INVERSEBINDMATRIX"); }

PResult loadFunction(PObject& object, PParser& parser)
{
    const PResult result = static_cast<PSkeleton&>(object).load(parser);
    if (result != PE_RESULT_NO_ERROR)
        return result;
    // Whatever follows the matrices is passed over, so that the reader goes
    // on after the skeleton's end tag.
    while (parser.getCurrentElement() != &PElement::s_endOfElement)
    {
        // A null current element has nothing to skip, so only the step to the next element is
        // taken.
        if ((parser.getCurrentElement() != nullptr && !skipElement(parser)) || !parser.nextElement(true))
            return readFailure(parser);
    }
    return PE_RESULT_NO_ERROR;
}

PResult saveFunction(PObject& object, PParser& parser) { return static_cast<PSkeleton&>(object).save(parser); }
} // namespace

// ---- PSkeleton ------------------------------------------------------------------

int32_t PSkeleton::s_matrixCountIndex = 0;
PElement PSkeleton::s_element("SKELETON", &PObject::s_create<PSkeleton>, &PObject::s_element, s_skeletonAttributes,
                              int32_t(sizeof(s_skeletonAttributes) / sizeof(s_skeletonAttributes[0])), 0);

PSkeleton::PSkeleton(PDatabase* database, const char* name)
    : PObject(database, name), m_matrices(nullptr), m_matrixCount(0)
{
}

PSkeleton::~PSkeleton()
{
    PFree(m_matrices);
    m_matrices = nullptr;
    m_matrixCount = 0;
}

const PElement* PSkeleton::getElement() const { return &s_element; }

bool PSkeleton::isTypeOf(const PElement* type) const { return type != nullptr && s_element.isTypeOf(type); }

// Growth allocates a new array, copies the old matrices and fills the rest with identity.
// Shrinking only lowers the count and keeps the array. Going from 10 to 4 and then to 6 allocates
// 6 matrices, keeps 0 to 3 and sets 4 and 5 to identity; the former values do not return. When
// memory runs out, nothing has changed.
PResult PSkeleton::setMatrixCount(uint32_t count)
{
    if (count > m_matrixCount)
    {
        // 64-bit size: a count from a file must not wrap the allocation.
        const uint64_t bytes = uint64_t(count) * sizeof(PMatrix4);
        if (bytes > uint64_t(SIZE_MAX))
            return PE_RESULT_OUT_OF_MEMORY;
        PMatrix4* matrices = static_cast<PMatrix4*>(PMalloc(size_t(bytes), alignof(PMatrix4)));
        if (matrices == nullptr)
            return PE_RESULT_OUT_OF_MEMORY;
        // With no matrices m_matrices can be null, which memcpy must not be given.
        if (m_matrixCount != 0)
            std::memcpy(static_cast<void*>(matrices), m_matrices, sizeof(PMatrix4) * size_t(m_matrixCount));
        for (uint32_t i = m_matrixCount; i < count; ++i)
            matrices[i] = PMatrix4::identity();
        PFree(m_matrices);
        m_matrices = matrices;
    }
    m_matrixCount = count;
    return PE_RESULT_NO_ERROR;
}

// The pointer goes into the array itself, so it is stale once setMatrixCount grows the array or
// load replaces it.
PMatrix4* PSkeleton::getInverseBindMatrix(uint32_t index)
{
    return index < m_matrixCount ? &m_matrices[index] : nullptr;
}

const PMatrix4* PSkeleton::getInverseBindMatrix(uint32_t index) const
{
    return index < m_matrixCount ? &m_matrices[index] : nullptr;
}

// On failure the skeleton keeps its former matrices, though the base data may already have been
// read. On success the parser stands on whatever follows the last matrix, which loadFunction then
// passes over.
PResult PSkeleton::load(PParser& parser)
{
    int32_t count = 0;
    if (parser.getAttributeKind(s_matrixCountIndex) != PE_ATTRIBUTE_KIND_INT ||
        !parser.getAttribute(s_matrixCountIndex, &count) || count < 0)
        return PE_RESULT_CORRUPT_DATA_SOURCE;
    if (uint64_t(count) * c_matrixBytes > parser.getRemainingContentBytes())
        return PE_RESULT_CORRUPT_DATA_SOURCE;
    PResult result = PObjectSerialization::loadBase(*this, parser);
    if (result != PE_RESULT_NO_ERROR)
        return result;

    // The array grows with the matrices actually read, not with the count:
    // a form that cannot tell how many bytes are left must not let a corrupt
    // count size one huge allocation.
    const PElement* type = matrixElement();
    PMatrix4* matrices = nullptr;
    uint32_t capacity = 0;
    // Each step runs only while result is free of errors, so every failure inside the loop reaches
    // the one exit that frees the local array.
    for (uint32_t i = 0; i < uint32_t(count); ++i)
    {
        // Demands exactly the matrix element. A file with fewer matrices than its count fails
        // here, when the parser meets something else.
        if (type == nullptr || parser.getCurrentElement() != type)
            result = PE_RESULT_CORRUPT_DATA_SOURCE;
        else if (i == capacity)
        {
            const uint64_t grown = capacity < c_firstLoadCapacity ? c_firstLoadCapacity : uint64_t(capacity) * 2;
            // Doubling is capped at the count. For 200 matrices the capacities are 64, 128 and
            // 200; for 10 a single array of 10 is taken.
            const uint32_t newCapacity = grown < uint64_t(count) ? uint32_t(grown) : uint32_t(count);
            PMatrix4* larger =
                static_cast<PMatrix4*>(PMalloc(sizeof(PMatrix4) * size_t(newCapacity), alignof(PMatrix4)));
            if (larger == nullptr)
                result = PE_RESULT_OUT_OF_MEMORY;
            else
            {
                if (i != 0)
                    std::memcpy(static_cast<void*>(larger), matrices, sizeof(PMatrix4) * size_t(i));
                PFree(matrices);
                matrices = larger;
                capacity = newCapacity;
            }
        }
        float values[c_matrixFloatCount];
        if (result == PE_RESULT_NO_ERROR)
            result = parser.readData(floatType(), values, c_matrixFloatCount);
        // Onto the element's end tag, then onto what follows it.
        if (result == PE_RESULT_NO_ERROR && (!skipElement(parser) || !parser.nextElement(true)))
            result = readFailure(parser);
        if (result != PE_RESULT_NO_ERROR)
        {
            PFree(matrices);
            return result;
        }
        // Row r takes values 4r to 4r + 3, so row 2 gets values 8 to 11. save writes the floats in
        // the same order.
        for (int32_t row = 0; row < 4; ++row)
            matrices[i].m_rows[row] =
                PVector4{values[row * 4], values[row * 4 + 1], values[row * 4 + 2], values[row * 4 + 3]};
    }
    // The old array is given up only now that all matrices are in. A count of 0 skips the loop and
    // leaves the skeleton with a null array.
    PFree(m_matrices);
    m_matrices = matrices;
    m_matrixCount = uint32_t(count);
    return PE_RESULT_NO_ERROR;
}

PResult PSkeleton::save(PParser& parser)
{
    const int32_t count = int32_t(m_matrixCount);
    PResult result = parser.writeAttribute(s_matrixCountIndex, PE_ATTRIBUTE_KIND_INT, &count);
    if (result == PE_RESULT_NO_ERROR)
        result = PObjectSerialization::saveBase(*this, parser);
    const PElement* type = matrixElement();
    // The element type is needed only when there are matrices to write, so an empty skeleton saves
    // without it. By this point the count and the base data have already gone out.
    if (result == PE_RESULT_NO_ERROR && m_matrixCount != 0 && type == nullptr)
        return PE_RESULT_UNKNOWN_ERROR;
    for (uint32_t i = 0; i < m_matrixCount && result == PE_RESULT_NO_ERROR; ++i)
    {
        result = parser.beginElement(type);
        if (result == PE_RESULT_NO_ERROR)
            result = parser.writeData(floatType(), &m_matrices[i].m_rows[0].x, c_matrixFloatCount);
        if (result == PE_RESULT_NO_ERROR)
            result = parser.endElement(type);
    }
    return result;
}

PResult PSkeleton::cloneData(PObject* clone, PLinkHandler* handler)
{
    PResult result = PObject::cloneData(clone, handler);
    if (result != PE_RESULT_NO_ERROR)
        return result;
    // The base cloning does not stand in for this test: the cast below needs a real skeleton.
    if (!clone->isTypeOf(&s_element))
        return PE_RESULT_INVALID_ARGUMENT;
    PSkeleton* copy = static_cast<PSkeleton*>(clone);
    // Gives the copy the same count first, so that the loop below stays inside its array. A copy
    // that held more matrices is cut down to this count.
    result = copy->setMatrixCount(m_matrixCount);
    if (result != PE_RESULT_NO_ERROR)
        return result;
    for (uint32_t i = 0; i < m_matrixCount; ++i)
        copy->m_matrices[i] = m_matrices[i];
    return PE_RESULT_NO_ERROR;
}

bool PSkeleton::registerSerialization()
{
    return PObjectSerialization::registerType(&s_element, &loadFunction, &saveFunction);
}

// ---- PJointNode -------------------------------------------------------------------

PElement PJointNode::s_element("JOINTNODE", &PObject::s_create<PJointNode>, &PNode::s_element, nullptr, 0, 0);

PJointNode::PJointNode(PDatabase* database, const char* name) : PNode(database, name) {}

const PElement* PJointNode::getElement() const { return &s_element; }

bool PJointNode::isTypeOf(const PElement* type) const { return type != nullptr && s_element.isTypeOf(type); }

// The joint must be attached before it can be moved within the parent's child list. The returned
// result is that of the move alone.
PResult PJointNode::setParent(PNode* parent)
{
    PNode::setParent(parent);
    // The same search as the node's own reordering: 17 leaves the list as it
    // is when the parent does not hold this joint.
    return moveToFirstChild();
}

// ---- PBundleNode ------------------------------------------------------------------

PElement PBundleNode::s_element("BUNDLENODE", &PObject::s_create<PBundleNode>, &PNode::s_element, nullptr, 0, 0);

PBundleNode::PBundleNode(PDatabase* database, const char* name) : PNode(database, name) {}

const PElement* PBundleNode::getElement() const { return &s_element; }

// The element's parent is the PNode element, so a bundle node also answers to the general node
// type.
bool PBundleNode::isTypeOf(const PElement* type) const { return type != nullptr && s_element.isTypeOf(type); }

} // namespace PSSG
