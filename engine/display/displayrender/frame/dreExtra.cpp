// dreExtra.cpp
#include "engine/display/displayrender/frame/dreExtra.h"

#include "common/utility/urm/urmResourceManager.h"
#include "engine/display/displaynodes/effects/dnoParticleSystem.h"
#include "engine/display/displaynodes/model/dnoGraphicModel.h"
#include "engine/world/worldcore/wcoErrorManager.h"
#include "scenegraph/core/PSSGDatabase.h"
#include "scenegraph/core/PSSGLinkResolver.h"
#include "scenegraph/nodes/PSSGLightNode.h"
#include "scenegraph/render/PSSGTexture.h"

#include <algorithm>

namespace Tarvel
{
namespace dreExtra
{

PSSG::PTexture* loadTextureSynchronously(const char* fileName)
{
    const char* file = wcoErrorManager::s_getFileName(fileName);
    if (file == nullptr || file[0] == '\0')
        return nullptr;
    urmResourceManager& resources = urmResourceManager::s_utilityResourceManager;
    // A file that is already loaded is found even where loading at once is
    // not offered (outside the editor).
    (void)resources.synchronousLoading(CommonCore::tvFileNameRef(file));
    uint32_t id = 0;
    if (resources.getDatabase(id, file) != PSSG::PE_RESULT_NO_ERROR || id == 0)
        return nullptr;
    PSSG::PDatabaseReadLock lock(id, true);
    PSSG::PDatabase* database = lock.getDatabase();
    if (database == nullptr)
        return nullptr;
    PSSG::PDatabaseListableIterator walk(database, &PSSG::PTexture::s_element);
    return static_cast<PSSG::PTexture*>(walk.next());
}

void getObjectBounds(const PSSG::PNode* object, PSSG::PMatrix4& world, PSSG::PVector4& minimum, PSSG::PVector4& maximum)
{
    world = object->getGlobalMatrix();
    if (object->isTypeOf(&PSSG::PLightNode::s_element))
    {
        float low[3];
        float high[3];
        static_cast<const PSSG::PLightNode*>(object)->getLocalBounds(low, high);
        minimum = PSSG::PVector4{low[0], low[1], low[2], 0.0f};
        maximum = PSSG::PVector4{high[0], high[1], high[2], 0.0f};
        return;
    }
    minimum = object->getBoundsMin();
    maximum = object->getBoundsMax();
    if (object->isTypeOf(&dnoGraphicModel::s_element) && (object->getNodeMask() & c_cubeBoundsFlag) != 0)
    {
        // A cube reaching 0.75 of the largest extent from the box centre on
        // every side: it holds the whole box, however the box is turned.
        const float half = 0.75f * std::max({maximum.x - minimum.x, maximum.y - minimum.y, maximum.z - minimum.z});
        const PSSG::PVector4 centre{(minimum.x + maximum.x) * 0.5f, (minimum.y + maximum.y) * 0.5f,
                                    (minimum.z + maximum.z) * 0.5f, 0.0f};
        minimum = PSSG::PVector4{centre.x - half, centre.y - half, centre.z - half, minimum.w};
        maximum = PSSG::PVector4{centre.x + half, centre.y + half, centre.z + half, maximum.w};
        return;
    }
    if (object->isTypeOf(&dnoParticleSystem::s_element))
    {
        // With settings: the emitter shapes at every emission point.
        const auto* system = static_cast<const dnoParticleSystem*>(object);
        if (system->getSettings() != nullptr)
        {
            system->computeBounds(minimum, maximum);
            world = PSSG::PMatrix4::identity();
            return;
        }
        // Without: the box the eight placed corners span, in world space.
        PSSG::PVector4 low = world.transformPoint(PSSG::boxCorner(minimum, maximum, 0));
        PSSG::PVector4 high = low;
        for (uint32_t k = 1; k < 8; ++k)
            PSSG::growBounds(low, high, world.transformPoint(PSSG::boxCorner(minimum, maximum, k)));
        minimum = low;
        maximum = high;
        world = PSSG::PMatrix4::identity();
    }
}

} // namespace dreExtra
} // namespace Tarvel
