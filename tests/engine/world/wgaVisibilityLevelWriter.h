// wgaVisibilityLevelWriter.h
// Writes a level with visibility zones through our own database writer:
// "outer" holds "inner" whole, "east" overlaps "outer", "west" excludes the
// one model it touches; "inner" names a far model as manual, excludes a
// model it holds and sees "outer" (which sees "east"); a portal "door"
// joins "inner" and "outer"; a terrain with a tree-instance root. Every
// object sits under the master layer's root. No test framework here: the
// fuzz seed writer uses it too.
#pragma once

#include "apps/sampledata/ombralSampleLevel.h"
#include "engine/display/displaynodes/dnoPortal.h"
#include "engine/display/displaynodes/dnoShape.h"
#include "engine/display/displaynodes/model/dnoGraphicModel.h"
#include "engine/display/displaynodes/terrain/dnoTerrain.h"
#include "engine/display/displayrender/terrain/dreTerrainInstancesZoneRoot.h"
#include "engine/world/worldgame/wgaLayer.h"
#include "engine/world/worldgame/wgaVisibilityZone.h"
#include "scenegraph/core/PSSGDatabase.h"
#include "scenegraph/core/PSSGLinkProxy.h"
#include "scenegraph/io/PSSGDatabaseReadWrite.h"
#include "scenegraph/io/PSSGMemoryStream.h"
#include "scenegraph/nodes/PSSGRootNode.h"

#include <string>
#include <vector>

namespace wgaTest
{
namespace visibilityDetail
{
template <typename T>
T* node(PSSG::PDatabase& database, PSSG::PNode* parent, const PSSG::PElement* type, const char* name, float x, float y,
        float z, float halfEdge)
{
    T* created = static_cast<T*>(database.createAndAddObject(type, name));
    if (created == nullptr)
        return nullptr;
    (void)parent->addChild(created);
    created->setLocalMatrix(PSSG::PMatrix4::translation(x, y, z));
    created->setBounds(PSSG::PVector4{-halfEdge, -halfEdge, -halfEdge, 0},
                       PSSG::PVector4{halfEdge, halfEdge, halfEdge, 0});
    created->updateGlobalMatrix();
    return created;
}
} // namespace visibilityDetail

// The level file "<name>.kle" as bytes; false when an object was refused.
inline bool writeVisibilityLevel(const char* name, bool binary, std::string& out)
{
    using namespace Tarvel;
    using visibilityDetail::node;
    PSSG::PDatabase database(name, nullptr);
    PSSG::PRootNode* root = nullptr;
    wgaMasterLayer* master = nullptr;
    if (!database.isValid() || !Ombral::addLevelRoot(database, root, master))
        return false;
    PSSG::PLinkHandler* direct = &PSSG::PLinkHandlerDirect::s_singleton;

    struct ZoneSpec
    {
        const char* name;
        float x;
        float halfEdge;
    };
    const ZoneSpec specs[] = {{"outer", 0, 500}, {"inner", 0, 100}, {"east", 500, 200}, {"west", -1000, 100}};
    std::vector<wgaVisibilityZone*> zones;
    bool made = true;
    for (const ZoneSpec& spec : specs)
    {
        auto* zone =
            static_cast<wgaVisibilityZone*>(database.createAndAddObject(&wgaVisibilityZone::s_element, spec.name));
        const std::string shapeName = std::string(spec.name) + "Shape";
        auto* shape =
            node<dnoBoxShape>(database, root, &dnoBoxShape::s_element, shapeName.c_str(), spec.x, 0, 0, spec.halfEdge);
        made = made && zone != nullptr && shape != nullptr && zone->setShape(shape, direct) == PSSG::PE_RESULT_NO_ERROR;
        zones.push_back(zone);
    }
    struct ModelSpec
    {
        const char* name;
        float x;
        float y;
    };
    const ModelSpec models[] = {{"centre", 0, 0},          {"overlap", 300, 0}, {"eastOnly", 600, 0},
                                {"nowhere", 5000, 0},      {"hidden", 50, 0},   {"farManual", 5000, 5000},
                                {"westExcluded", -1000, 0}};
    std::vector<dnoGraphicModel*> placed;
    for (const ModelSpec& spec : models)
    {
        placed.push_back(
            node<dnoGraphicModel>(database, root, &dnoGraphicModel::s_element, spec.name, spec.x, spec.y, 0, 1));
        made = made && placed.back() != nullptr;
        // Saved with the level (a new model is transient until placed).
        if (placed.back() != nullptr)
            placed.back()->setIsTransient(false);
    }
    auto* ground = node<dnoTerrain>(database, root, &dnoTerrain::s_element, "ground", 0, 0, 0, 50);
    auto* trees = ground != nullptr
                      ? node<dreTerrainInstancesZoneRoot>(database, ground, &dreTerrainInstancesZoneRoot::s_element,
                                                          "trees", 0, 0, 0, 5)
                      : nullptr;
    auto* door = node<dnoPortal>(database, root, &dnoPortal::s_element, "door", 100, 0, 0, 10);
    if (!made || trees == nullptr || door == nullptr)
        return false;
    wgaVisibilityZone* outer = zones[0];
    wgaVisibilityZone* inner = zones[1];
    wgaVisibilityZone* east = zones[2];
    wgaVisibilityZone* west = zones[3];
    inner->addExcludedObject(placed[4]);
    inner->addManualObject(placed[5]);
    west->addExcludedObject(placed[6]);
    inner->addVisibleSetZone(outer);
    outer->addVisibleSetZone(east);
    east->setObjectPriority(90);
    east->setCameraPriority(120);
    door->setZoneName(0, "inner");
    door->setZoneName(1, "outer");

    PSSG::PMemoryStream stream(8192, PSSG::PSTREAM_OUTPUT);
    const bool saved =
        PSSG::PDatabaseReadWrite::save(&database, &stream, binary, nullptr, nullptr, -1) == PSSG::PE_RESULT_NO_ERROR;
    if (saved)
        out.assign(static_cast<const char*>(stream.getBuffer()), size_t(stream.getSize()));
    // Links made directly are not the resolver's to release.
    for (wgaVisibilityZone* zone : zones)
        (void)zone->setShape(nullptr, direct);
    master->setRoot(nullptr, direct);
    return saved;
}
} // namespace wgaTest
