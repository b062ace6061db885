// PSSGExtraNodeQueries.cpp
#include "scenegraph/extra/PSSGExtraNodeQueries.h"

#include "scenegraph/nodes/PSSGCameraNode.h"
#include "scenegraph/nodes/PSSGTraversal.h"
#include "scenegraph/shading/PSSGRenderNode.h"

#include <cstring>

namespace PSSG
{
namespace Extra
{
namespace
{
// Global matrix of each node from its parent's and its local matrix.
class GlobalMatrixTraversal : public PTraversal
{
public:
    void run(PNode* node) { traverseDepthFirstRecurse(node, nullptr); }

    PTraversalContinueType preTraversalCallback(PNode* node, PTraversalContext*) override
    {
        const PNode* parent = node->getParent();
        node->setGlobalMatrix(parent != nullptr ? PMatrix4::compose(parent->getGlobalMatrix(), node->getLocalMatrix())
                                                : node->getLocalMatrix());
        return PE_TRAVERSAL_CONTINUE;
    }
};

// The world box of the render nodes visited.
class BoundsTraversal : public PTraversal
{
public:
    void run(PNode* node) { traverseDepthFirstRecurse(node, nullptr); }

    PTraversalContinueType preTraversalCallback(PNode* node, PTraversalContext*) override
    {
        if (!node->isTypeOf(&PRenderNode::s_element))
            return PE_TRAVERSAL_CONTINUE;
        for (uint32_t corner = 0; corner < 8; ++corner)
        {
            const PVector4 point =
                node->getGlobalMatrix().transformPoint(boxCorner(node->getBoundsMin(), node->getBoundsMax(), corner));
            if (!m_valid)
            {
                m_minimum = m_maximum = point;
                m_valid = true;
            }
            else
            {
                growBounds(m_minimum, m_maximum, point);
            }
        }
        return PE_TRAVERSAL_CONTINUE;
    }

    PVector4 m_minimum{0.0f, 0.0f, 0.0f, 0.0f};
    PVector4 m_maximum{0.0f, 0.0f, 0.0f, 0.0f};
    bool m_valid = false;
};

bool contains(const PNode& node, const PVector4& point)
{
    const PVector4 local = PMatrix4::affineInverse(node.getGlobalMatrix()).transformPoint(point);
    const PVector4& low = node.getBoundsMin();
    const PVector4& high = node.getBoundsMax();
    return local.x >= low.x && local.x <= high.x && local.y >= low.y && local.y <= high.y && local.z >= low.z &&
           local.z <= high.z;
}
} // namespace

PResult computeTreeBounds(PNode* node, PVector4* minimum, PVector4* maximum)
{
    // Both traversals take their ids before either runs.
    GlobalMatrixTraversal matrices;
    BoundsTraversal bounds;
    if (node != nullptr)
    {
        matrices.run(node);
        bounds.run(node);
    }
    if (minimum != nullptr)
        *minimum = bounds.m_minimum;
    if (maximum != nullptr)
        *maximum = bounds.m_maximum;
    return PE_RESULT_NO_ERROR;
}

PNode* nextInPreOrder(PNode* node, PNode* root)
{
    if (node->getFirstChild() != nullptr)
        return node->getFirstChild();
    for (PNode* climb = node; climb != nullptr && climb != root; climb = climb->getParent())
    {
        if (climb->getNextSibling() != nullptr)
            return climb->getNextSibling();
    }
    return nullptr;
}

PCameraNode* findCamera(PNode* root, bool acceptOrthographic)
{
    for (PNode* node = root; node != nullptr; node = nextInPreOrder(node, root))
    {
        if (!node->isTypeOf(&PCameraNode::s_element) || !node->isEnabled())
            continue;
        auto* camera = static_cast<PCameraNode*>(node);
        if (!camera->getProjection().m_isPerspective && !acceptOrthographic)
            continue;
        camera->updateGlobalMatrix();
        // The view is the affine inverse: its fourth column is (0, 0, 0, 1).
        camera->updateInverseGlobalMatrix();
        return camera;
    }
    return nullptr;
}

PResult collectNodesAtNearPlane(PCameraNode* camera, CommonCore::tvVector<PNode*>& nodes, PNode* root)
{
    if (camera == nullptr)
        return PE_RESULT_NULL_POINTER_ARGUMENT;
    if (root == nullptr)
    {
        root = camera;
        while (root->getParent() != nullptr)
            root = root->getParent();
    }
    const PMatrix4& global = camera->getGlobalMatrix();
    const float nearPlane = camera->getProjection().m_nearPlane;
    const PVector4 point{global.m_rows[3].x - global.m_rows[2].x * nearPlane,
                         global.m_rows[3].y - global.m_rows[2].y * nearPlane,
                         global.m_rows[3].z - global.m_rows[2].z * nearPlane, 0.0f};
    for (PNode* node = root; node != nullptr; node = nextInPreOrder(node, root))
    {
        if (!contains(*node, point))
            continue;
        const uint32_t before = nodes.size();
        nodes.push_back(node);
        if (nodes.size() == before)
            return PE_RESULT_OUT_OF_MEMORY;
    }
    return PE_RESULT_NO_ERROR;
}

namespace
{
bool isLevelDigit(char c) { return c >= '0' && c <= '3'; }
// The end of the name or "-node" (the name may go on behind it).
bool endsMarker(const char* at) { return *at == '\0' || std::strncmp(at, "-node", 5) == 0; }
} // namespace

bool classifyLodName(const char* name, uint32_t* mask)
{
    uint32_t local = 0;
    uint32_t& out = mask != nullptr ? *mask : local;
    for (const char* at = name; at != nullptr && *at != '\0'; ++at)
    {
        if (std::strncmp(at, "_lod", 4) == 0 && isLevelDigit(at[4]) && endsMarker(at + 5))
        {
            out = 1u << uint32_t(at[4] - '0');
            return true;
        }
        if (std::strncmp(at, "_shd", 4) == 0)
        {
            const char* next = at + 4;
            uint32_t bits = isLevelDigit(*next) ? 0u : 0x8000000Fu;
            for (; isLevelDigit(*next); ++next)
                bits |= 1u << uint32_t(*next - '0');
            if (endsMarker(next))
            {
                out = bits;
                return false;
            }
        }
    }
    out = 1;
    return true;
}

} // namespace Extra
} // namespace PSSG
