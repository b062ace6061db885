// amaCameraManager.cpp
#include "engine/appli/amaCameraManager.h"

#include "engine/world/worldgame/wgaLevel.h"
#include "scenegraph/core/PSSGDatabase.h"
#include "scenegraph/nodes/PSSGCameraNode.h"

namespace Tarvel
{
// Changes the level looked at and, where needed, the current camera. The old level's database is
// fetched before m_level is overwritten, since it decides whether the camera goes with that level.
// The old level and the current camera must therefore still exist during the call.
void amaCameraManager::setLevel(wgaLevel* level)
{
    if (level == m_level)
        return;
    PSSG::PDatabase* previous = m_level != nullptr ? m_level->getDatabase() : nullptr;
    m_level = level;
    const bool ownedByPrevious =
        m_currentCamera != nullptr && previous != nullptr && m_currentCamera->getDatabase() == previous;
    if (m_currentCamera != nullptr && !ownedByPrevious)
        return;
    m_currentCamera = nullptr;
    PSSG::PDatabase* database = level != nullptr ? level->getDatabase() : nullptr;
    if (database == nullptr)
        return;
    PSSG::forEachListed<PSSG::PCameraNode>(database, &PSSG::PCameraNode::s_element,
                                           [this](PSSG::PCameraNode* camera)
                                           {
                                               // Later cameras find the member filled and are
                                               // passed over.
                                               if (m_currentCamera == nullptr)
                                                   m_currentCamera = camera;
                                           });
}
} // namespace Tarvel
