// wacPrefabUtils.h
// Questions about prefab instances that the world asks of a node. A level
// holds no prefab instances yet, so no node belongs to one.
#pragma once

namespace PSSG
{
class PNode;
}

namespace Tarvel
{
class wacPrefabUtils
{
public:
    // Whether node belongs to a prefab instance placed in a level.
    static bool s_isPrefabOwned(const PSSG::PNode* node)
    {
        (void)node;
        return false;
    }
};

} // namespace Tarvel
