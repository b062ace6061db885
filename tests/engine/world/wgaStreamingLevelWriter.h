// wgaStreamingLevelWriter.h
// Writes a small streaming level with our own database writer, in one file:
// four zones along the x axis (tags "a" to "d", box shapes of half edge 40
// at x = 0, 100, 200 and 300), each holding a graphic model whose item
// names "prop<tag>.pgz" (the model of zone "a" is its manual object and
// stands far away), streaming triggers (LOAD "a" around x = 0, LOAD_LIMIT
// "b" around x = 100, UNLOAD "a" around x = 150), a two-way trigger at
// x = 250 that is thin along x (WayIn: unload "c", load "d"; WayOut: load
// "c", unload "d"), a start player whose zone-list component names "a", a
// two-way zone list, and a scheduler (load "c", load limit "d", unload
// "b"). No test framework here: the fuzz seed writer uses it too.
#pragma once

#include "engine/display/displaynodes/dnoShape.h"
#include "engine/display/displaynodes/model/dnoGraphicModel.h"
#include "engine/world/worldactor/wacEntity.h"
#include "engine/world/worldgame/wgaLayer.h"
#include "engine/world/worldgame/wgaStreamingScheduler.h"
#include "engine/world/worldgame/wgaStreamingTrigger.h"
#include "engine/world/worldgame/wgaStreamingZone.h"
#include "scenegraph/core/PSSGDatabase.h"
#include "scenegraph/core/PSSGLinkProxy.h"
#include "scenegraph/io/PSSGDatabaseReadWrite.h"
#include "scenegraph/io/PSSGMemoryStream.h"
#include "scenegraph/nodes/PSSGRootNode.h"

#include <string>

namespace wgaTest
{
namespace streamingDetail
{
template <typename T>
T* make(PSSG::PDatabase& database, const PSSG::PElement* type, const std::string& name)
{
    return static_cast<T*>(database.createAndAddObject(type, name.c_str()));
}

// An entity whose root is a box shape of half edges h under root.
inline Tarvel::wacEntity* boxEntity(PSSG::PDatabase& database, PSSG::PNode* root, const std::string& name, float x,
                                    float hx, float hy, float hz)
{
    auto* shape = make<Tarvel::dnoBoxShape>(database, &Tarvel::dnoBoxShape::s_element, name + "Shape");
    auto* entity = make<Tarvel::wacEntity>(database, &Tarvel::wacEntity::s_element, name);
    if (shape == nullptr || entity == nullptr)
        return nullptr;
    (void)root->addChild(shape);
    shape->setLocalMatrix(PSSG::PMatrix4::translation(x, 0, 0));
    shape->setBounds(PSSG::PVector4{-hx, -hy, -hz, 0}, PSSG::PVector4{hx, hy, hz, 0});
    entity->setRootNode(shape, false);
    return entity;
}
} // namespace streamingDetail

// The level file as bytes; false when the scene graph refused an object.
inline bool writeStreamingLevel(const char* name, bool binary, std::string& out)
{
    using namespace Tarvel;
    using streamingDetail::make;
    PSSG::PDatabase database(name, nullptr);
    if (!database.isValid())
        return false;
    auto* root = make<PSSG::PRootNode>(database, &PSSG::PRootNode::s_element, "root");
    auto* master = make<wgaMasterLayer>(database, &wgaMasterLayer::s_element, "masterLayer");
    if (root == nullptr || master == nullptr)
        return false;
    (void)PSSG::PRootNode::addRootNode(root);
    master->setID(1);
    database.setNextLayerID(2);
    if (master->setRoot(root, nullptr) != PSSG::PE_RESULT_NO_ERROR)
        return false;

    const char* tags[4] = {"a", "b", "c", "d"};
    for (int i = 0; i < 4; ++i)
    {
        const std::string tag = tags[i];
        auto* zone = make<wgaStreamingZone>(database, &wgaStreamingZone::s_element, "zone" + tag);
        auto* model = make<dnoGraphicModel>(database, &dnoGraphicModel::s_element, "model" + tag);
        if (zone == nullptr || model == nullptr)
            return false;
        // Saved with the level (a new model is transient until placed).
        model->setIsTransient(false);
        zone->setShapeType(wgaStreamingZone::BOX);
        PSSG::PNode* shape = zone->getRoot();
        if (shape == nullptr)
            return false;
        (void)root->addChild(shape);
        shape->setLocalMatrix(PSSG::PMatrix4::translation(100.0f * float(i), 0, 0));
        shape->setBounds(PSSG::PVector4{-40, -40, -40, 0}, PSSG::PVector4{40, 40, 40, 0});
        zone->setTag(tag.c_str());
        (void)root->addChild(model);
        // The first zone's model stands far away, in no zone: its manual object.
        model->setLocalMatrix(PSSG::PMatrix4::translation(i == 0 ? 5000.0f : 100.0f * float(i), 0, 0));
        model->setBounds(PSSG::PVector4{-1, -1, -1, 0}, PSSG::PVector4{1, 1, 1, 0});
        if (i == 0)
            zone->addManualObjectName(model->getName());
    }

    // The triggers: an entity with a box root each.
    struct TriggerPlacement
    {
        const char* m_name;
        float m_x;
        int32_t m_type;
        const char* m_tag;
    };
    const TriggerPlacement triggers[] = {{"loadA", 0, WGA_STREAMING_LOAD, "a"},
                                         {"limitB", 100, WGA_STREAMING_LOAD_LIMIT, "b"},
                                         {"unloadA", 150, WGA_STREAMING_UNLOAD, "a"}};
    for (const TriggerPlacement& placement : triggers)
    {
        wacEntity* entity = streamingDetail::boxEntity(database, root, placement.m_name, placement.m_x, 20, 20, 20);
        auto* trigger = make<wgaStreamingTrigger>(database, &wgaStreamingTrigger::s_element,
                                                  std::string(placement.m_name) + "Trigger");
        if (entity == nullptr || trigger == nullptr || !entity->addComponent(trigger))
            return false;
        trigger->setType(placement.m_type);
        trigger->setTargetZoneTag(placement.m_tag);
    }
    // The gate's matrix makes it thin along x: its direction.
    wacEntity* gate = streamingDetail::boxEntity(database, root, "gate", 250, 1, 1, 1);
    if (gate == nullptr)
        return false;
    gate->getRootNode()->setLocalMatrix(PSSG::PMatrix4{{{1, 0, 0, 0}, {0, 50, 0, 0}, {0, 0, 50, 0}, {250, 0, 0, 1}}});
    auto* twoWay = make<wgaTwoWayStreamingTrigger>(database, &wgaTwoWayStreamingTrigger::s_element, "gateTrigger");
    if (gate == nullptr || twoWay == nullptr || !gate->addComponent(twoWay))
        return false;
    twoWay->getBlocks().getWayIn().setTag(WGA_STREAMING_UNLOAD, 0, "c");
    twoWay->getBlocks().getWayIn().setTag(WGA_STREAMING_LOAD, 2, "d");
    twoWay->getBlocks().getWayOut().setTag(WGA_STREAMING_LOAD, 0, "c");
    twoWay->getBlocks().getWayOut().setTag(WGA_STREAMING_UNLOAD, 1, "d");

    auto* startRoot = make<PSSG::PNode>(database, &PSSG::PNode::s_element, "startPlayerRoot");
    auto* start = make<wacEntity>(database, &wacEntity::s_element, "startPlayer");
    auto* startList =
        make<wgaStreamingZoneListComponent>(database, &wgaStreamingZoneListComponent::s_element, "startPlayerZones");
    auto* doorList =
        make<wgaTwoWayStreamingZoneList>(database, &wgaTwoWayStreamingZoneList::s_element, "startPlayerDoor");
    if (startRoot == nullptr || start == nullptr || startList == nullptr || doorList == nullptr)
        return false;
    (void)root->addChild(startRoot);
    start->setRootNode(startRoot, false);
    if (!start->addComponent(startList) || !start->addComponent(doorList))
        return false;
    startList->setZoneTag(0, "a");
    doorList->getBlocks().getWayIn().setTag(WGA_STREAMING_LOAD_LIMIT, 0, "b");

    wgaStreamingScheduler* scheduler = wgaStreamingScheduler::s_editorCreate(&database, "scheduler");
    if (scheduler == nullptr)
        return false;
    (void)root->addChild(scheduler);
    scheduler->getList(WGA_STREAMING_LOAD)->setZoneTag(0, "c");
    scheduler->getList(WGA_STREAMING_LOAD_LIMIT)->setZoneTag(0, "d");
    scheduler->getList(WGA_STREAMING_UNLOAD)->setZoneTag(0, "b");

    PSSG::PMemoryStream stream(8192, PSSG::PSTREAM_OUTPUT);
    const bool saved =
        PSSG::PDatabaseReadWrite::save(&database, &stream, binary, nullptr, nullptr, -1) == PSSG::PE_RESULT_NO_ERROR;
    if (saved)
        out.assign(static_cast<const char*>(stream.getBuffer()), size_t(stream.getSize()));
    (void)master->setRoot(nullptr, nullptr);
    return saved;
}
} // namespace wgaTest
