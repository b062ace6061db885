// drePostProcManager.cpp
#include "engine/display/displayrender/drePostProcManager.h"

#include "engine/display/displaynodes/dnoShape.h"
#include "engine/world/worldactor/wacEntity.h"
#include "engine/world/worldgame/wgaLevelProperties.h"

#include <algorithm>
#include <cstring>

namespace Tarvel
{

// Finds the post-process zones that hold a point and orders them by priority. The zones are
// filtered during one walk over the database's list and sorted afterwards; the GUI step does
// nothing here.
void drePostProcManager::updateGUI(const wcoClock&) {}

void drePostProcManager::s_collectZones(PSSG::PDatabase* database, const PSSG::PVector4& point,
                                        CommonCore::tvVector<wgaUberPostProcessZoneComponent*>& out)
{
    // Emptied before the null check, so a null database gives an empty list and not the previous
    // one.
    out.clear();
    if (database == nullptr)
        return;
    PSSG::forEachListed<wgaUberPostProcessZoneComponent>(
        database, &wgaUberPostProcessZoneComponent::s_element,
        [&](wgaUberPostProcessZoneComponent* zone)
        {
            const wacEntity* entity = zone->getEntity();
            const PSSG::PNode* root = entity != nullptr ? entity->getRootNode() : nullptr;
            // Only a dnoShape root can answer containsPoint; the type check must come before the
            // cast below.
            if (zone->isDisabled() || root == nullptr || !root->isTypeOf(&dnoShape::s_element))
                return;
            if (static_cast<const dnoShape*>(root)->containsPoint(point))
                out.push_back(zone);
        });
    // The stable sort keeps zones of equal priority in database order: 5, 9, 5 becomes 9, 5, 5
    // with the first 5 still ahead.
    std::stable_sort(out.begin(), out.end(),
                     [](const wgaUberPostProcessZoneComponent* a, const wgaUberPostProcessZoneComponent* b)
                     { return a->getPriority() > b->getPriority(); });
}

} // namespace Tarvel
