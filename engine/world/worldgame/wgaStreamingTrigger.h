// wgaStreamingTrigger.h
// The objects through which a level decides which zones to stream, all
// naming zones by tag: a streaming trigger (a static trigger that loads,
// load-limits or unloads the zones of one tag for the targets inside it),
// a two-way streaming trigger and a two-way zone list (an action block for
// each side a target leaves by), and the trigger target a moving object
// carries, which collects the zones it wants in a zone set. The streaming
// manager processes every target once a frame (main thread, level locked):
// the targets read the results that the frame's trigger tasks left.
#pragma once

#include "common/commoncore/tvExport.h"
#include "common/commoncore/tvString.h"
#include "common/commoncore/tvVector.h"
#include "engine/world/worldgame/wgaStreamingZoneList.h"
#include "engine/world/worldgame/wgaTrigger.h"

#include <cstdint>

namespace PSSG
{
class PParser;
}

namespace Tarvel
{
class wgaStreamingZone;
struct amaDrawOptions;

// The trigger mask of every streaming trigger and target.
constexpr uint32_t WGA_STREAMING_TRIGGER_MASK = 0x80000000u;

// Loads (0), load-limits (1) or unloads (2) the zones of its tag for the
// targets inside it, every processing while they stay; other types do
// nothing. Saved with its level.
class TV_EXPORT wgaStreamingTrigger final : public wgaStaticTrigger
{
public:
    wgaStreamingTrigger(PSSG::PDatabase* database, const char* name);
    const PSSG::PElement* getElement() const override;
    bool isTypeOf(const PSSG::PElement* type) const override;
    // Resolves the list, then the base's.
    PSSG::PResult fixup() override;
    // The base's, then the type, the zones and the tag.
    PSSG::PResult cloneData(PSSG::PObject* clone, PSSG::PLinkHandler* handler) override;

    int32_t getType() const { return m_type; }
    // The editor's "Type": stored; the zones stay.
    void setType(int32_t type) { m_type = type; }
    wgaStreamingZoneTagList1& getZones() { return m_zones; }
    // The editor's "TargetZoneTag": the setter resolves the list.
    const char* getTargetZoneTag() const { return m_zones.getTagText(0); }
    void setTargetZoneTag(const char* tag);

    // "triggerType" is required (6 without it); "blockingZoneTag" is read
    // and dropped.
    PSSG::PResult load(PSSG::PParser& parser);
    PSSG::PResult save(PSSG::PParser& parser);

    static bool s_drawShape(PSSG::PObject* object, const amaDrawOptions* options);
    static bool s_drawSelected(PSSG::PObject* object, const amaDrawOptions* options);

    // Element "STREAMINGTRIGGER" (parent "WGASTATICTRIGGER"): "triggerType",
    // "targetZoneTag", "blockingZoneTag".
    static PSSG::PElement s_element;

private:
    int32_t m_type = WGA_STREAMING_LOAD;
    wgaStreamingZoneTagList1 m_zones;
};

// The WayIn and WayOut blocks that the two-way classes hold, each class on
// its own database.
class TV_EXPORT wgaTwoWayBlocks
{
public:
    explicit wgaTwoWayBlocks(PSSG::PDatabase* database) : m_wayIn(database), m_wayOut(database) {}

    wgaStreamingActions& getWayIn() { return m_wayIn; }
    wgaStreamingActions& getWayOut() { return m_wayOut; }
    // Whether zone is in an unload, load or load-limit list of either block.
    void classifyZone(const wgaStreamingZone* zone, bool& unload, bool& load, bool& loadLimit) const;
    void removeZone(const wgaStreamingZone* zone);
    void resolve();
    void copyFrom(const wgaTwoWayBlocks& other);
    bool isEmpty() const { return m_wayIn.isEmpty() && m_wayOut.isEmpty(); }
    // owner's object data, then the WayIn and the WayOut block.
    PSSG::PResult load(PSSG::PObject& owner, PSSG::PParser& parser);
    PSSG::PResult save(PSSG::PObject& owner, PSSG::PParser& parser) const;
    // The links of both blocks from the node (main thread).
    void drawLinks(const PSSG::PNode* from) const;

private:
    wgaStreamingActions m_wayIn;
    wgaStreamingActions m_wayOut;
};

// A trigger whose WayIn or WayOut block applies to a target that leaves it,
// by the side it leaves by (along the normal of the box's largest face).
class TV_EXPORT wgaTwoWayStreamingTrigger final : public wgaStaticTrigger
{
public:
    wgaTwoWayStreamingTrigger(PSSG::PDatabase* database, const char* name);
    // No target keeps it in its record.
    ~wgaTwoWayStreamingTrigger() override;
    const PSSG::PElement* getElement() const override;
    bool isTypeOf(const PSSG::PElement* type) const override;
    PSSG::PResult fixup() override;
    PSSG::PResult cloneData(PSSG::PObject* clone, PSSG::PLinkHandler* handler) override;

    wgaTwoWayBlocks& getBlocks() { return m_blocks; }
    const wgaTwoWayBlocks& getBlocks() const { return m_blocks; }
    // The unit normal of the largest face of the entity's node, (1, 0, 0)
    // without a node.
    PSSG::PVector4 getDirection() const;

    PSSG::PResult load(PSSG::PParser& parser) { return m_blocks.load(*this, parser); }
    PSSG::PResult save(PSSG::PParser& parser) { return m_blocks.save(*this, parser); }

    static bool s_drawShape(PSSG::PObject* object, const amaDrawOptions* options);
    static bool s_drawSelected(PSSG::PObject* object, const amaDrawOptions* options);

    // Element "TWOWAYSTREAMINGTRIGGER" (parent "WGASTATICTRIGGER").
    static PSSG::PElement s_element;

private:
    wgaTwoWayBlocks m_blocks;
};

// The two-way zone list as the gameplay library holds it.
class TV_EXPORT tviTwoWayStreamingZoneList
{
public:
    virtual ~tviTwoWayStreamingZoneList() = default;
    // Every target of the database: the block's unload list out, its load
    // list in (not blocking), its load-limit list in (blocking).
    virtual void applyWayIn() = 0;
    virtual void applyWayOut() = 0;
    // Kept in the entity's local frame; a zero vector as it is.
    virtual void setDirection(const PSSG::PVector4& direction) = 0;
    // All six lists hold no zone.
    virtual bool isEmpty() const = 0;
};

class TV_EXPORT wgaTwoWayStreamingZoneList final : public wacComponent, public tviTwoWayStreamingZoneList
{
public:
    // Saved with its level.
    wgaTwoWayStreamingZoneList(PSSG::PDatabase* database, const char* name);
    const PSSG::PElement* getElement() const override;
    bool isTypeOf(const PSSG::PElement* type) const override;
    PSSG::PResult fixup() override;
    PSSG::PResult cloneData(PSSG::PObject* clone, PSSG::PLinkHandler* handler) override;

    void applyWayIn() override;
    void applyWayOut() override;
    void setDirection(const PSSG::PVector4& direction) override;
    bool isEmpty() const override { return m_blocks.isEmpty(); }

    wgaTwoWayBlocks& getBlocks() { return m_blocks; }
    const wgaTwoWayBlocks& getBlocks() const { return m_blocks; }
    const PSSG::PVector4& getLocalDirection() const { return m_localDirection; }

    PSSG::PResult load(PSSG::PParser& parser) { return m_blocks.load(*this, parser); }
    PSSG::PResult save(PSSG::PParser& parser) { return m_blocks.save(*this, parser); }

    static bool s_drawShape(PSSG::PObject* object, const amaDrawOptions* options);
    static bool s_drawSelected(PSSG::PObject* object, const amaDrawOptions* options);

    // Element "TWOWAYSTREAMINGZONELIST" (parent "COMPONENT").
    static PSSG::PElement s_element;

private:
    wgaTwoWayBlocks m_blocks;
    PSSG::PVector4 m_localDirection{};
};

// The trigger target as the gameplay library holds it.
class TV_EXPORT tviStreamingTriggerTarget
{
public:
    virtual ~tviStreamingTriggerTarget() = default;
    virtual void setDisabled(int32_t disabled) = 0;
    virtual int32_t isDisabled() const = 0;
    // The set becomes the zones of the tags, blocking.
    virtual void setZoneTags(const CommonCore::tvVector<CommonCore::tvString>& tags) = 0;
    // The set becomes the zones of a zone-list component, blocking; any other
    // object changes nothing.
    virtual void setZoneList(PSSG::PObject* object) = 0;
    virtual void copyFrom(const tviStreamingTriggerTarget& other) = 0;
    virtual CommonCore::tvVector<CommonCore::tvString> getZoneTags() const = 0;
};

// What a moving object carries: a static trigger target that collects the
// zones it wants. A disabled target keeps its set up to date but adds
// nothing to the level's wanted zones. Never saved.
class TV_EXPORT wgaStreamingTriggerTarget final : public wgaStaticTriggerTarget, public tviStreamingTriggerTarget
{
public:
    wgaStreamingTriggerTarget(PSSG::PDatabase* database, const char* name);
    const PSSG::PElement* getElement() const override;
    bool isTypeOf(const PSSG::PElement* type) const override;

    void setDisabled(int32_t disabled) override { m_disabled = disabled != 0; }
    int32_t isDisabled() const override { return m_disabled ? 1 : 0; }
    void setZoneTags(const CommonCore::tvVector<CommonCore::tvString>& tags) override;
    void setZoneList(PSSG::PObject* object) override;
    void copyFrom(const tviStreamingTriggerTarget& other) override;
    CommonCore::tvVector<CommonCore::tvString> getZoneTags() const override;

    wgaStreamingZoneSet& getZoneSet() { return m_zones; }
    const wgaStreamingZoneSet& getZoneSet() const { return m_zones; }
    // The two-way triggers the target was inside at its last processing.
    uint32_t getTwoWayRecordCount() const { return m_twoWayRecord.size(); }
    // Applies the triggers of the last evaluation: streaming triggers every
    // time, two-way triggers when the target has left them.
    void processTriggers();
    // Applies a block: unload list out, load list in, load-limit list in
    // (blocking); withLimit false skips the load-limit list.
    void applyActions(const wgaStreamingZoneList& unload, const wgaStreamingZoneList& load,
                      const wgaStreamingZoneList& loadLimit, bool withLimit = true);
    void forgetTwoWayTrigger(const wgaTwoWayStreamingTrigger* trigger);

    // Element "WGASTREAMINGTRIGGERTARGET" (parent "WGASTATICTRIGGERTARGET").
    static PSSG::PElement s_element;

private:
    wgaStreamingZoneSet m_zones;
    bool m_disabled = false;
    CommonCore::tvVector<wgaTwoWayStreamingTrigger*> m_twoWayRecord;
};

// Every target of database applies the block.
void wgaApplyActionsToTargets(PSSG::PDatabase* database, wgaStreamingActions& actions);

// The debug line from an owner's node to a zone, for a list of an action
// block (a wgaEStreamingTriggerType), in the list's colour (main thread).
void wgaDrawStreamingLink(const PSSG::PNode* from, const wgaStreamingZone* zone, int32_t list);
// The link to zone of each list kind whose flag is set.
void wgaDrawStreamingLinks(const PSSG::PNode* from, const wgaStreamingZone* zone, bool unload, bool load,
                           bool loadLimit);
// A direction as a row of arrowheads through node's bounding box, one per
// 30 units, in colour (main thread).
void wgaDrawDirectionArrow(const PSSG::PNode* node, const PSSG::PVector4& direction, const float colour[4]);
// The links of both blocks, each zone of each list.
void wgaDrawStreamingActionLinks(const PSSG::PNode* from, const wgaStreamingActions& actions);
// The links to zone from everything that names it (the zone's own drawing).
void wgaDrawLinksToZone(const wgaStreamingZone* zone);
// The selected drawing of a zone-list component: its links, in the
// load-limit colour.
bool wgaDrawZoneListComponent(PSSG::PObject* object, const amaDrawOptions* options);

// Registers the streaming triggers, the two-way zone list and the target
// with their loading.
bool wgaRegisterStreamingTriggerElementTypes();

} // namespace Tarvel
