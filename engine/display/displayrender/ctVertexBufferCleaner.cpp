// ctVertexBufferCleaner.cpp
#include "engine/display/displayrender/ctVertexBufferCleaner.h"

#include "scenegraph/extra/PSSGExtraNodeQueries.h"
#include "scenegraph/nodes/PSSGRootNode.h"
#include "scenegraph/shading/PSSGRenderInstance.h"
#include "scenegraph/shading/PSSGRenderNode.h"

namespace Tarvel
{
// Visits the scene trees of a database root by root, each in pre-order, and settles the
// render-stream instances of its visible render nodes that are not settled yet. Settled instances
// are skipped, so a repeated call costs little more than the walk. An instance that fails to
// settle is left out of the returned count and does not stop the walk.
uint32_t ctVertexBufferCleaner::s_clean(PSSG::PDatabase* database)
{
    uint32_t settled = 0;
    for (PSSG::PRootNode* root = PSSG::PRootNode::getFirstRootNode(database); root != nullptr;
         root = PSSG::PRootNode::getNextRootNode(root))
        for (PSSG::PNode* node = root; node != nullptr; node = PSSG::Extra::nextInPreOrder(node, root))
        {
            if (!node->isTypeOf(&PSSG::PVisibleRenderNode::s_element))
                continue;
            for (PSSG::PRenderInstance* instance =
                     static_cast<PSSG::PVisibleRenderNode*>(node)->getFirstRenderInstance();
                 instance != nullptr; instance = instance->getNextInNode())
                if (instance->isTypeOf(&PSSG::PRenderStreamInstance::s_element) && !instance->areStreamsSettled() &&
                    instance->settleStreams() == PSSG::PE_RESULT_NO_ERROR)
                    ++settled;
        }
    return settled;
}

} // namespace Tarvel
