// dreGlobalTransformTraversal.cpp
#include "engine/display/displayrender/visibility/dreGlobalTransformTraversal.h"

#include "engine/display/displaynodes/model/dnoGraphicModel.h"
#include "scenegraph/nodes/PSSGNode.h"
#include "scenegraph/shading/PSSGCompileNode.h"
#include "scenegraph/shading/PSSGLODRenderNode.h"
#include "scenegraph/shading/PSSGRenderNode.h"
#include "scenegraph/shading/PSSGSkinNode.h"

#include <cfloat>

namespace Tarvel
{
namespace
{
// Attachments carried by attachments: deeper chains than this are taken
// for a loop that a broken edit made, and not followed.
constexpr uint32_t c_maxAttachmentDepth = 16;

bool isEmptyBox(const PSSG::PVector4& minimum, const PSSG::PVector4& maximum)
{
    // The test is negated so that a NaN coordinate also counts as empty. A flat box with minimum
    // equal to maximum is not empty.
    return !(minimum.x <= maximum.x && minimum.y <= maximum.y && minimum.z <= maximum.z);
}

// Copies the model's current global matrices as they stand, so it has to run before the next
// update overwrites them. depth counts the attachment links followed from the model the save
// started at.
void saveModel(dnoGraphicModel& model, uint32_t depth)
{
    model.visitRenderNodes(
        [](PSSG::PNode* node)
        {
            if (node == nullptr || !node->isTypeOf(&PSSG::PVisibleRenderNode::s_element))
                return;
            auto* visible = static_cast<PSSG::PVisibleRenderNode*>(node);
            visible->setPreviousGlobalMatrix(visible->getGlobalMatrix());
            // The inner test is reached only for nodes that passed the visible render node test,
            // so a skin keeps both its global matrix and its joint matrices.
            if (node->isTypeOf(&PSSG::PSkinNode::s_element))
                static_cast<PSSG::PSkinNode*>(node)->copyCurrentToPrevious();
        });
    // The model at depth 16 is still saved, but its own attachments are not followed.
    if (depth >= c_maxAttachmentDepth)
        return;
    for (uint32_t i = 0; i < model.getAttachmentCount(); ++i)
    {
        PSSG::PNode* attached = model.getAttachedNode(i);
        // A model attached to itself is skipped here. A longer loop, such as A to B to A, saves
        // the same values again until the depth limit ends it.
        if (attached != nullptr && attached != &model && attached->isTypeOf(&dnoGraphicModel::s_element))
            saveModel(*static_cast<dnoGraphicModel*>(attached), depth + 1);
    }
}
} // namespace

// ---- The transform-update walk ---------------------------------------------------------------

PSSG::PTraversal::PTraversalContinueType dreGlobalTransformTraversal::preTraversalCallback(PSSG::PNode* node,
                                                                                           PSSG::PTraversalContext*)
{
    const PSSG::PNode* parent = node->getParent();
    // The parent is visited before its children, so its matrix is already new. For the node the
    // walk starts at, the parent's matrix is taken as it is, so ancestors must be brought up to
    // date first.
    node->setGlobalMatrix(parent != nullptr ? PSSG::PMatrix4::compose(parent->getGlobalMatrix(), node->getLocalMatrix())
                                            : node->getLocalMatrix());
    ++m_visits;
    if (node->isTypeOf(&PSSG::PVisibleRenderNode::s_element))
    {
        // Must follow setGlobalMatrix, because the inverse is derived from the matrix just stored.
        static_cast<PSSG::PVisibleRenderNode*>(node)->updateInverseGlobalMatrix();
        // A skin's box follows its joints.
        if (node->isTypeOf(&PSSG::PSkinNode::s_element))
            static_cast<PSSG::PSkinNode*>(node)->updateJointMatrices();
        return PE_TRAVERSAL_CONTINUE;
    }
    if (node->isTypeOf(&PSSG::PCompileNode::s_element))
    {
        if (m_mode == c_modeCompile)
            static_cast<PSSG::PCompileNode*>(node)->updateTransforms();
        // The compile node's own global matrix has been set by now, whatever the mode.
        return PE_TRAVERSAL_SKIP_CHILDREN;
    }
    return PE_TRAVERSAL_CONTINUE;
}

bool dreGlobalTransformTraversal::postTraversalCallback(PSSG::PNode* node, PSSG::PTraversalContext*)
{
    if (!node->isTypeOf(&PSSG::PLODRenderNode::s_element))
        return true;
    // The union of the children's boxes, from an empty box: a level that
    // lost its nodes leaves nothing of its old extent behind.
    auto* lod = static_cast<PSSG::PLODRenderNode*>(node);
    lod->setBounds(PSSG::PVector4{FLT_MAX, FLT_MAX, FLT_MAX, 0.0f}, PSSG::PVector4{-FLT_MAX, -FLT_MAX, -FLT_MAX, 0.0f});
    // Runs after the children were left, so their boxes are final. Only direct children count. If
    // none has a box, the inverted start box remains, which isEmptyBox recognises.
    for (PSSG::PNode* child = node->getFirstChild(); child != nullptr; child = child->getNextSibling())
        if (child->isTypeOf(&PSSG::PRenderNode::s_element) && !isEmptyBox(child->getBoundsMin(), child->getBoundsMax()))
            lod->growBounds(*static_cast<const PSSG::PRenderNode*>(child));
    return true;
}

void dreGlobalTransformTraversal::traverse(PSSG::PNode* node)
{
    m_depth = 0;
    (void)traverseDepthFirstRecurse(node, nullptr);
}

void dreGlobalTransformTraversal::prepare()
{
    // Phase and mode are reset too, so setPhase and setMode take effect only when called after
    // this.
    m_traversalID = s_nextTraversalID++;
    m_depth = 0;
    m_phase = PHASE_FINISHED;
    m_mode = c_modeRenderer;
    m_visits = 0;
}

// ---- The saving walk -----------------------------------------------------------------------------

PSSG::PTraversal::PTraversalContinueType dreSaveTransformTraversal::preTraversalCallback(PSSG::PNode* node,
                                                                                         PSSG::PTraversalContext*)
{
    if (!node->isTypeOf(&dnoGraphicModel::s_element))
        return PE_TRAVERSAL_CONTINUE;
    auto* model = static_cast<dnoGraphicModel*>(node);
    // The flag is tested only on the model the walk meets. Its attachments are saved whatever
    // their own flags say, and they do not add to m_saved.
    if ((model->getNodeMask() & dnoGraphicModel::c_flagAnimationActive) != 0)
    {
        s_saveModel(*model);
        ++m_saved;
    }
    return PE_TRAVERSAL_SKIP_CHILDREN;
}

bool dreSaveTransformTraversal::postTraversalCallback(PSSG::PNode*, PSSG::PTraversalContext*) { return true; }

void dreSaveTransformTraversal::s_saveModel(dnoGraphicModel& model) { saveModel(model, 0); }

void dreSaveTransformTraversal::prepare()
{
    dreGlobalTransformTraversal::prepare();
    m_saved = 0;
}

} // namespace Tarvel
