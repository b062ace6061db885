// ctVertexBufferCleaner.cpp
#include "engine/display/displayrender/draw/ctVertexBufferCleaner.h"

#include "common/commoncore/tvVector.h"
#include "scenegraph/core/PSSGDatabase.h"
#include "scenegraph/extra/PSSGExtraNodeQueries.h"
#include "scenegraph/nodes/PSSGRootNode.h"
#include "scenegraph/shading/PSSGRenderInstance.h"
#include "scenegraph/shading/PSSGRenderNode.h"

namespace Tarvel
{
// Settles the streams of unsettled render-stream instances throughout a database and returns how
// many succeeded. The root nodes are first collected into a list, then each tree is walked in
// pre-order and the instances of its visible render nodes are checked. A failure is not counted
// and the walk goes on; without a database the result is 0.
uint32_t ctVertexBufferCleaner::s_clean(PSSG::PDatabase* database)
{
    uint32_t settled = 0;
    if (database == nullptr)
        return 0;
    // Every root node of the database, listed or read from a file.
    CommonCore::tvVector<PSSG::PRootNode*> roots;
    // Collecting first keeps the settling out of the listing callback, which does no more than
    // store pointers.
    PSSG::forEachListed<PSSG::PRootNode>(database, &PSSG::PRootNode::s_element,
                                         [&](PSSG::PRootNode* root) { roots.push_back(root); });
    for (uint32_t r = 0; r < roots.size(); ++r)
        for (PSSG::PNode* node = roots[r]; node != nullptr; node = PSSG::Extra::nextInPreOrder(node, roots[r]))
        {
            // Guards the cast below: other nodes have no render instances to ask for.
            if (!node->isTypeOf(&PSSG::PVisibleRenderNode::s_element))
                continue;
            for (PSSG::PRenderInstance* instance =
                     static_cast<PSSG::PVisibleRenderNode*>(node)->getFirstRenderInstance();
                 instance != nullptr; instance = instance->getNextInNode())
                if (instance->isTypeOf(&PSSG::PRenderStreamInstance::s_element) && !instance->areStreamsSettled() &&
                    instance->settleStreams() == PSSG::PE_RESULT_NO_ERROR)
                    ++settled;
        }
    roots.destroy();
    return settled;
}

} // namespace Tarvel
