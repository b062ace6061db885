// danAnimationManager.cpp
#include "engine/display/displayanim/danAnimationManager.h"

namespace Tarvel
{
bool danLevelAnimData::precreateTrees(const danPooledAnimTreeDesc& key, int32_t count)
{
    if (count <= 0)
        return false;
    m_trees.findOrInsert(key) += count;
    return true;
}

int32_t danLevelAnimData::getTreeCount(const danPooledAnimTreeDesc& key) const
{
    const int32_t* count = m_trees.findValue(key);
    return count != nullptr ? *count : 0;
}

} // namespace Tarvel
