// wgaStreamingScheduler.h
// A scheduler node of a level (element "STREAMINGSCHEDULER"): three zone
// lists (load, load limit, unload; zone-list objects it owns and stores as
// its children) that the gameplay library launches by name or by object.
// At the next streaming update that is not busy, every trigger target of
// the level takes the unload list out of its set and the load list in (and
// with a limit the load-limit list, blocking); the launch flags are then
// cleared. Main thread, level locked.
#pragma once

#include "common/commoncore/tvExport.h"
#include "engine/world/worldgame/wgaStreamingZoneList.h"
#include "scenegraph/nodes/PSSGNode.h"

#include <cstdint>

namespace PSSG
{
class PLinkHandler;
class PParser;
} // namespace PSSG

namespace Tarvel
{
struct amaDrawOptions;

class TV_EXPORT wgaStreamingScheduler final : public PSSG::PNode
{
public:
    // The node's half edge and half height as the editor makes it.
    static constexpr float c_editorHalfEdge = 25.0f;
    static constexpr float c_editorHalfHeight = 75.0f;

    wgaStreamingScheduler(PSSG::PDatabase* database, const char* name);
    // Destroys its three lists.
    ~wgaStreamingScheduler() override;
    const PSSG::PElement* getElement() const override;
    bool isTypeOf(const PSSG::PElement* type) const override;
    // The lists' user data goes too.
    void removeAllUserData() override;
    // The node's, then a copy of each list.
    PSSG::PResult cloneData(PSSG::PObject* clone, PSSG::PLinkHandler* handler) override;

    // The node, then exactly three children that must load as zone-list
    // objects (9 otherwise: the scene graph's load failure).
    PSSG::PResult load(PSSG::PParser& parser) override;
    PSSG::PResult save(PSSG::PParser& parser) override;

    // list: a wgaEStreamingTriggerType; null when not linked.
    wgaStreamingZoneListObject* getList(int32_t list) const { return m_lists[list]; }
    // Links list (null: none) through handler (null: the link resolver's);
    // the scheduler owns a list of its own database unless the list owns it;
    // the previous list loses its owner.
    PSSG::PResult setList(int32_t list, wgaStreamingZoneListObject* object, PSSG::PLinkHandler* handler);

    void launch() { m_launch = 1; }
    void launchWithLimit() { m_launchWithLimit = 1; }
    bool isLaunched() const { return m_launch != 0 || m_launchWithLimit != 0; }
    // A pending launch: every target of the database applies the lists; the
    // flags are cleared.
    void applyLaunch();
    // Every zone of the load and load-limit lists loaded, every zone of the
    // unload list unloaded.
    bool isDone() const;
    void removeZone(const wgaStreamingZone* zone);
    void resolve();

    // A new scheduler named after name with its box and three new lists;
    // null (nothing left behind) when a part cannot be made.
    static wgaStreamingScheduler* s_editorCreate(PSSG::PDatabase* database, const char* name);
    // The scheduler of that name in database, or null.
    static wgaStreamingScheduler* s_find(PSSG::PDatabase* database, const char* name);
    // isDone, true for anything that is not a scheduler.
    static bool s_isDone(const PSSG::PObject* object);

    // Whether zone is among the resolved zones of each list.
    void getListMembership(const wgaStreamingZone* zone, bool& unload, bool& load, bool& loadLimit) const;
    // A link line to zone for each list the flags name.
    void drawZoneLinks(const wgaStreamingZone* zone, bool unload, bool load, bool loadLimit) const;

    static bool s_drawShape(PSSG::PObject* object, const amaDrawOptions* options);
    static bool s_drawSelected(PSSG::PObject* object, const amaDrawOptions* options);

    // Element "STREAMINGSCHEDULER" (parent "NODE").
    static PSSG::PElement s_element;
    static bool s_registerElementType();

private:
    wgaStreamingZoneListObject* m_lists[3] = {nullptr, nullptr, nullptr};
    uint8_t m_launch = 0;
    uint8_t m_launchWithLimit = 0;
};

} // namespace Tarvel
