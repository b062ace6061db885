// PSSGAnimationHierarchyNode.h
// The common base of the nodes of an animation network (animation sets, data
// sources, time controllers): inputs and outputs that editors and network
// instances wire and walk. The base has one output (itself, named "Output")
// and leaves the inputs to the derived classes.
#pragma once

#include "common/commoncore/tvExport.h"
#include "scenegraph/core/PSSGObject.h"
#include "scenegraph/os/PSSGResult.h"

#include <cstdint>

namespace PSSG
{
class PAnimationHierarchyNode;
class PElement;

// Walks a network depth first (see PAnimationHierarchyNode::visit).
class PAnimationHierarchyNodeVisitor
{
public:
    virtual ~PAnimationHierarchyNodeVisitor() = default;
    // False stops the walk.
    virtual bool enter(PAnimationHierarchyNode* node, PAnimationHierarchyNode* context) = 0;
    virtual void leave(PAnimationHierarchyNode* node, PAnimationHierarchyNode* context) = 0;
};

class TV_EXPORT PAnimationHierarchyNode : public PObject
{
public:
    PAnimationHierarchyNode(PDatabase* database, const char* name);
    ~PAnimationHierarchyNode() override;

    const PElement* getElement() const override;
    bool isTypeOf(const PElement* type) const override;

    // 1.
    virtual int32_t getOutputCount() const;
    // This node for index 0, else null.
    virtual PObject* getOutput(int32_t index) const;
    virtual int32_t getInputCount() const = 0;
    // Null here.
    virtual PObject* getInput(int32_t index) const;
    // 3 here (no inputs).
    virtual PResult setInput(int32_t index, PObject* object);
    // 0 here.
    virtual int32_t getInputType(int32_t index) const;
    // 3 here.
    virtual PResult getInputName(int32_t index, char* buffer, uint32_t size) const;
    // 0 here.
    virtual int32_t getOutputType() const;
    // "Output" for index 0: 1 for a null buffer, 3 for another index, 17
    // when size is below 7.
    virtual PResult getOutputName(int32_t index, char* buffer, uint32_t size) const;
    // enter(this, context); then every input that is a hierarchy node with
    // this as context; then leave. False as soon as an enter refuses.
    virtual bool visit(PAnimationHierarchyNodeVisitor& visitor, PAnimationHierarchyNode* context);
    // Null here.
    virtual void* getNetworkInfo() const;
    // The time this node gives asker (time controllers); 0 here.
    virtual float getTime(const PObject* asker) const;

    uint32_t getUserWord() const { return m_userWord; }
    void setUserWord(uint32_t word) { m_userWord = word; }

    // "ANIMATIONHIERARCHYNODE", abstract, no attributes; loads and saves
    // only the object base.
    static PElement s_element;

private:
    uint32_t m_userWord = 0;
};

} // namespace PSSG
