// PSSGAnimationHierarchyNode.cpp
#include "scenegraph/animation/PSSGAnimationHierarchyNode.h"

#include "scenegraph/core/PSSGElement.h"

#include <cstring>

namespace PSSG
{
namespace
{
const char c_outputName[] = "Output";
} // namespace

PElement PAnimationHierarchyNode::s_element("ANIMATIONHIERARCHYNODE", nullptr, &PObject::s_element, nullptr, 0, 0);

PAnimationHierarchyNode::PAnimationHierarchyNode(PDatabase* database, const char* name) : PObject(database, name) {}

PAnimationHierarchyNode::~PAnimationHierarchyNode() = default;

const PElement* PAnimationHierarchyNode::getElement() const { return &s_element; }

bool PAnimationHierarchyNode::isTypeOf(const PElement* type) const { return s_element.isTypeOf(type); }

int32_t PAnimationHierarchyNode::getOutputCount() const { return 1; }

PObject* PAnimationHierarchyNode::getOutput(int32_t index) const
{
    // The cast is needed because a const node hands itself out as a mutable object.
    return index == 0 ? const_cast<PAnimationHierarchyNode*>(this) : nullptr;
}

PObject* PAnimationHierarchyNode::getInput(int32_t) const { return nullptr; }

PResult PAnimationHierarchyNode::setInput(int32_t, PObject*) { return PE_RESULT_ARGUMENT_OUT_OF_RANGE; }

int32_t PAnimationHierarchyNode::getInputType(int32_t) const { return 0; }

PResult PAnimationHierarchyNode::getInputName(int32_t, char*, uint32_t) const
{
    return PE_RESULT_ARGUMENT_OUT_OF_RANGE;
}

int32_t PAnimationHierarchyNode::getOutputType() const { return 0; }

PResult PAnimationHierarchyNode::getOutputName(int32_t index, char* buffer, uint32_t size) const
{
    // The buffer is tested before the index and the size, so a null buffer decides the result
    // whatever the other arguments are.
    if (buffer == nullptr)
        return PE_RESULT_NULL_POINTER_ARGUMENT;
    if (index != 0)
        return PE_RESULT_ARGUMENT_OUT_OF_RANGE;
    // sizeof counts the terminator, so 7 bytes are needed, and the copy below brings the
    // terminator along.
    if (size < sizeof(c_outputName))
        return PE_RESULT_INSUFFICIENT_DATA;
    std::memcpy(buffer, c_outputName, sizeof(c_outputName));
    return PE_RESULT_NO_ERROR;
}

bool PAnimationHierarchyNode::visit(PAnimationHierarchyNodeVisitor& visitor, PAnimationHierarchyNode* context)
{
    // A refused node gets no leave call, and neither do its ancestors. If a root has inputs A and
    // B and enter refuses A, B is never entered and the root is never left, so a visitor that
    // keeps a stack must unwind it itself.
    if (!visitor.enter(this, context))
        return false;
    // The count is read once, before the inputs are walked, so a visitor should not add or remove
    // inputs of a node it is inside.
    const int32_t count = getInputCount();
    for (int32_t i = 0; i < count; ++i)
    {
        // Time controllers pass the type test (their record derives from
        // this one's) without being hierarchy nodes of this class: only a
        // real one is descended into.
        PObject* input = getInput(i);
        auto* node =
            input != nullptr && input->isTypeOf(&s_element) ? dynamic_cast<PAnimationHierarchyNode*>(input) : nullptr;
        // Empty inputs and objects of other kinds are passed over without ending the walk.
        if (node == nullptr)
            continue;
        // Nothing records which nodes were seen, so a node wired to two parents is entered once
        // for each, with a different context each time. A visitor that must handle it once has to
        // remember it.
        if (!node->visit(visitor, this))
            return false;
    }
    visitor.leave(this, context);
    return true;
}

void* PAnimationHierarchyNode::getNetworkInfo() const { return nullptr; }

float PAnimationHierarchyNode::getTime(const PObject*) const { return 0.0f; }

} // namespace PSSG
