// wgaStreamingZoneList.h
// Zone tag lists: objects of a level name streaming zones by tag, never by
// pointer. A list holds a fixed number of tags and the zones of its
// database that carry them, resolved again after the database is loaded,
// when a tag of the list changes and when a zone's tag changes, so that the
// scheduler adds and removes whole lists without searching. Several zones
// may share a tag; a tag listed twice lists its zones twice. Tags compare
// byte by byte, case-sensitively; empty tags match nothing.
// Also the holders of lists: the action block of the two-way classes
// (load, load-limit and unload lists of three tags) and the zone-list
// component and object (eight tags) that start players and schedulers use.
#pragma once

#include "common/commoncore/tvExport.h"
#include "common/commoncore/tvString.h"
#include "common/commoncore/tvVector.h"
#include "engine/world/worldactor/wacComponent.h"
#include "scenegraph/core/PSSGElement.h"
#include "scenegraph/core/PSSGObject.h"

#include <cstdint>

namespace PSSG
{
class PDatabase;
class PParser;
} // namespace PSSG

namespace Tarvel
{
class wgaStreamingZone;

// Read access to the zones of a list.
class TV_EXPORT wgaStreamingZoneList
{
public:
    virtual ~wgaStreamingZoneList() = default;
    virtual uint32_t count() const = 0;
    // index below count().
    virtual wgaStreamingZone* getZone(uint32_t index) const = 0;
};

// N tags and the zones they resolve to (not owned), in resolution order.
template <uint32_t N>
class TV_EXPORT wgaStreamingZoneTagList final : public wgaStreamingZoneList
{
public:
    static constexpr uint32_t c_tagCount = N;

    uint32_t count() const override { return m_zones.size(); }
    wgaStreamingZone* getZone(uint32_t index) const override { return m_zones[index]; }
    bool contains(const wgaStreamingZone* zone) const;

    // Rebuilds the zones from the zones of database (null: none), tag by
    // tag, each tag's zones in database order. afterLoad changes nothing.
    void resolve(PSSG::PDatabase* database, bool afterLoad = false);
    // For every tag equal to zone's tag (empty tags included), the first
    // occurrence of zone goes.
    void removeZone(const wgaStreamingZone* zone);

    const CommonCore::tvString& getTag(uint32_t index) const { return m_tags[index]; }
    // The tag's text; "" for an empty tag.
    const char* getTagText(uint32_t index) const
    {
        return m_tags[index].c_str() != nullptr ? m_tags[index].c_str() : "";
    }
    // Stores the tag only; resolve to see its zones.
    void setTag(uint32_t index, const char* text) { m_tags[index] = text != nullptr ? text : ""; }

private:
    CommonCore::tvVector<wgaStreamingZone*> m_zones;
    CommonCore::tvString m_tags[N];
};

using wgaStreamingZoneTagList1 = wgaStreamingZoneTagList<1>;
using wgaStreamingZoneTagList3 = wgaStreamingZoneTagList<3>;
using wgaStreamingZoneTagList8 = wgaStreamingZoneTagList<8>;

// The lists of an action block, in their order.
enum wgaEStreamingTriggerType : int32_t
{
    WGA_STREAMING_LOAD = 0,
    WGA_STREAMING_LOAD_LIMIT = 1,
    WGA_STREAMING_UNLOAD = 2,
};

// What the two-way classes do for one side: three lists of three tags.
// Exists only inside its owner; in files it is the owner's child element
// "STREAMINGACTIONS".
class TV_EXPORT wgaStreamingActions : public PSSG::PBase
{
public:
    // database: the owner's (not owned).
    explicit wgaStreamingActions(PSSG::PDatabase* database) : m_database(database) {}
    const PSSG::PElement* getElement() const override { return &s_element; }
    bool isTypeOf(const PSSG::PElement* type) const override { return s_element.isTypeOf(type); }

    // list: a wgaEStreamingTriggerType.
    wgaStreamingZoneTagList3& getList(int32_t list) { return m_lists[list]; }
    const wgaStreamingZoneTagList3& getList(int32_t list) const { return m_lists[list]; }
    // The editor's tag accessors: the setter resolves that list at once.
    const char* getTag(int32_t list, uint32_t index) const { return m_lists[list].getTagText(index); }
    void setTag(int32_t list, uint32_t index, const char* text);

    // Whether zone is in the unload, load and load-limit list.
    void classifyZone(const wgaStreamingZone* zone, bool& unload, bool& load, bool& loadLimit) const;
    bool isEmpty() const;
    void resolve();
    void removeZone(const wgaStreamingZone* zone);
    // Each list gets other's zones and tags.
    void copyFrom(const wgaStreamingActions& other);

    // From the child element the parser stands on to past its end ("The
    // data source was corrupt", 6, for another element); a missing
    // attribute keeps its tag.
    PSSG::PResult load(PSSG::PParser& parser);
    // The child element with the nine tags.
    PSSG::PResult save(PSSG::PParser& parser) const;

    // Element "STREAMINGACTIONS" (no create function): "loadTag0" to
    // "loadTag2", "loadLimitTag0" to "loadLimitTag2", "unloadTag0" to
    // "unloadTag2".
    static PSSG::PElement s_element;

private:
    PSSG::PDatabase* m_database;
    wgaStreamingZoneTagList3 m_lists[3];
};

// Eight zone tags and their zones, held by a component or a plain object:
// resolved after loading, when a tag changes, copied by clones, stored as
// "targetZoneTag0" to "targetZoneTag7".
template <typename Base>
class TV_EXPORT wgaStreamingZoneListHolder : public Base
{
public:
    wgaStreamingZoneListHolder(PSSG::PDatabase* database, const char* name) : Base(database, name) {}
    // Resolves the list, then the base's.
    PSSG::PResult fixup() override;
    PSSG::PResult cloneData(PSSG::PObject* clone, PSSG::PLinkHandler* handler) override;

    wgaStreamingZoneTagList8& getZones() { return m_zones; }
    // The editor's "ZoneTag0" to "ZoneTag7": the setter resolves the list.
    const char* getZoneTag(uint32_t index) const { return m_zones.getTagText(index); }
    void setZoneTag(uint32_t index, const char* text);

    PSSG::PResult load(PSSG::PParser& parser);
    PSSG::PResult save(PSSG::PParser& parser);

protected:
    // The global indices of the eight tag attributes of the class's element.
    virtual const int32_t* getTagIndices() const = 0;

private:
    wgaStreamingZoneTagList8 m_zones;
};

// The list of a component of an entity (a start player's initial zones, a
// script's list).
class TV_EXPORT wgaStreamingZoneListComponent final : public wgaStreamingZoneListHolder<wacComponent>
{
public:
    // Saved with its level.
    wgaStreamingZoneListComponent(PSSG::PDatabase* database, const char* name);
    const PSSG::PElement* getElement() const override;
    bool isTypeOf(const PSSG::PElement* type) const override;

    // Element "STREAMINGZONELIST" (parent "COMPONENT").
    static PSSG::PElement s_element;

protected:
    const int32_t* getTagIndices() const override;
};

// The list as a plain object: the lists a scheduler links.
class TV_EXPORT wgaStreamingZoneListObject final : public wgaStreamingZoneListHolder<PSSG::PObject>
{
public:
    wgaStreamingZoneListObject(PSSG::PDatabase* database, const char* name);
    const PSSG::PElement* getElement() const override;
    bool isTypeOf(const PSSG::PElement* type) const override;

    // Element "STREAMINGZONELISTOBJECT" (parent "XXX").
    static PSSG::PElement s_element;

protected:
    const int32_t* getTagIndices() const override;
};

// A set of zones, each with a blocking flag (the zone must be loaded before
// streaming counts as ready). Each zone is in it once; the items are
// sorted by the zones' addresses, so the order differs between runs:
// compare sets, not sequences.
class TV_EXPORT wgaStreamingZoneSet
{
public:
    struct wgaSZoneItem
    {
        wgaStreamingZone* m_zone;
        uint8_t m_blocking;
    };

    uint32_t size() const { return m_items.size(); }
    const wgaSZoneItem& operator[](uint32_t index) const { return m_items[index]; }
    bool contains(const wgaStreamingZone* zone) const { return find(zone) >= 0; }
    // False also for a zone that is not in the set.
    bool isBlocking(const wgaStreamingZone* zone) const;
    void clear() { m_items.clear(); }

    // A present zone's flag becomes the OR of both.
    void add(wgaStreamingZone* zone, bool blocking);
    void addList(const wgaStreamingZoneList& list, bool blocking);
    // The zones of the tags, resolved in database eight tags at a time, all
    // blocking.
    void addTags(const CommonCore::tvVector<CommonCore::tvString>& tags, PSSG::PDatabase* database);
    void remove(const wgaStreamingZone* zone);
    void removeList(const wgaStreamingZoneList& list);
    // The sorted union; a zone in both is blocking when either says so.
    void merge(const wgaStreamingZoneSet& other);
    // The tag of every zone, in set order.
    CommonCore::tvVector<CommonCore::tvString> getTags() const;
    // One debug text line per zone from (x, y) down: "." before a blocking
    // zone's name, a blank before another's (main thread only).
    void drawDebug(float x, float y, const float colour[4]) const;

private:
    // The index of zone, or -1.
    int32_t find(const wgaStreamingZone* zone) const;

    CommonCore::tvVector<wgaSZoneItem> m_items;
};

// Registers the action block and the two zone-list classes with their
// loading; false when the serialization table is full.
bool wgaRegisterStreamingZoneListElementTypes();

} // namespace Tarvel
