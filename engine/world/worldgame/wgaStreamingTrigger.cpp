// wgaStreamingTrigger.cpp
#include "engine/world/worldgame/wgaStreamingTrigger.h"

#include "engine/appli/amaMainObjects.h"
#include "engine/display/displaynodes/dnoShape.h"
#include "engine/display/displaytool/dtoDebugDrawManager.h"
#include "engine/world/worldgame/wgaStreaming.h"
#include "engine/world/worldgame/wgaStreamingScheduler.h"
#include "engine/world/worldgame/wgaStreamingZone.h"
#include "scenegraph/core/PSSGDatabase.h"
#include "scenegraph/io/PSSGDatabaseReadWrite.h"
#include "scenegraph/io/PSSGParser.h"

#include <cfloat>
#include <cmath>
#include <iterator>

namespace Tarvel
{
using PSSG::PResult;

namespace
{
// Nothing below assigns these indices; the attribute table carries their addresses. load and save
// pass the values to the parser, so they depend on the element type having been registered first.
int32_t s_triggerTypeIndex = 0;
int32_t s_targetZoneTagIndex = 0;
int32_t s_blockingZoneTagIndex = 0;
PSSG::PAttributeDefinition s_streamingTriggerAttributes[] = {
    {"triggerType", &s_triggerTypeIndex, PSSG::PE_ATTRIBUTE_KIND_INT},
    {"targetZoneTag", &s_targetZoneTagIndex, PSSG::PE_ATTRIBUTE_KIND_STRING},
    {"blockingZoneTag", &s_blockingZoneTagIndex, PSSG::PE_ATTRIBUTE_KIND_STRING},
};

// Editor colours (RGBA, 0-255): of the three lists, of a type out of range,
// of the two-way classes.
constexpr float c_listColours[3][4] = {{0, 128, 70, 30}, {66, 148, 255, 30}, {192, 158, 0, 30}};
constexpr float c_otherColour[4] = {1, 1, 1, 1};
constexpr float c_twoWayColour[4] = {255, 120, 55, 30};
// Flag of the selected drawing: links to the streaming zones.
constexpr uint32_t c_drawZoneLinks = 0x80;
// The line parameter of the links; how far load-limit and unload links stand
// apart from load links.
constexpr float c_linkLine = 10.0f;
constexpr float c_linkOffset = 10.0f;

// The range test matters because a trigger's type is loaded without one: an unknown type gets the
// fallback colour instead of a read past the table.
const float* listColour(int32_t list) { return list >= 0 && list < 3 ? c_listColours[list] : c_otherColour; }
uint32_t flagsOf(const amaDrawOptions* options) { return options != nullptr ? options->m_flags : 0; }

// Takes the translation row of the node's world matrix and sets w to 0.
PSSG::PVector4 positionOf(const PSSG::PNode& node)
{
    const PSSG::PVector4& row = node.getGlobalMatrix().m_rows[3];
    return PSSG::PVector4{row.x, row.y, row.z, 0.0f};
}

// This helper and the two after it pass null through, so a failed cast, a missing entity or a
// missing root all end as null, and a draw function needs just one test on the final result.
wacEntity* entityOf(const PSSG::PObject* object)
{
    return object != nullptr && object->isTypeOf(&wacComponent::s_element)
               ? static_cast<const wacComponent*>(object)->getEntity()
               : nullptr;
}

PSSG::PNode* rootOf(const PSSG::PObject* object)
{
    const wacEntity* entity = entityOf(object);
    return entity != nullptr ? entity->getRootNode() : nullptr;
}

// Null as well when the root is a node of another kind, in which case triggers are not drawn.
dnoShape* shapeOf(const PSSG::PObject* object)
{
    PSSG::PNode* root = rootOf(object);
    return root != nullptr && root->isTypeOf(&dnoShape::s_element) ? static_cast<dnoShape*>(root) : nullptr;
}

// Checked downcast by element type. Null stays null, so a result can go straight into the helpers
// above.
template <typename T>
T* as(PSSG::PObject* object)
{
    return object != nullptr && object->isTypeOf(&T::s_element) ? static_cast<T*>(object) : nullptr;
}

} // namespace

// ---- Two-way blocks -------------------------------------------------------------------------------------

void wgaTwoWayBlocks::classifyZone(const wgaStreamingZone* zone, bool& unload, bool& load, bool& loadLimit) const
{
    // Each way reports into its own flags, so the second call cannot overwrite what the first one
    // found. A zone that WayIn loads and WayOut unloads comes back with both load and unload set.
    bool inUnload = false, inLoad = false, inLimit = false, outUnload = false, outLoad = false, outLimit = false;
    m_wayIn.classifyZone(zone, inUnload, inLoad, inLimit);
    m_wayOut.classifyZone(zone, outUnload, outLoad, outLimit);
    unload = inUnload || outUnload;
    load = inLoad || outLoad;
    loadLimit = inLimit || outLimit;
}

// The same zone can stand in both ways, so both are searched.
void wgaTwoWayBlocks::removeZone(const wgaStreamingZone* zone)
{
    m_wayIn.removeZone(zone);
    m_wayOut.removeZone(zone);
}

void wgaTwoWayBlocks::resolve()
{
    m_wayIn.resolve();
    m_wayOut.resolve();
}

void wgaTwoWayBlocks::copyFrom(const wgaTwoWayBlocks& other)
{
    m_wayIn.copyFrom(other.m_wayIn);
    m_wayOut.copyFrom(other.m_wayOut);
}

// The stored order is the owner's base data, WayIn, then WayOut. Nothing here tells the two ways
// apart except that order, so it has to match save.
PResult wgaTwoWayBlocks::load(PSSG::PObject& owner, PSSG::PParser& parser)
{
    PResult result = PSSG::PObjectSerialization::loadBase(owner, parser);
    if (result == PSSG::PE_RESULT_NO_ERROR)
        result = m_wayIn.load(parser);
    if (result == PSSG::PE_RESULT_NO_ERROR)
        result = m_wayOut.load(parser);
    // Whatever follows the two blocks in the element is skipped, which leaves the parser at its
    // end. After a failure the parser is left where it stopped.
    return result != PSSG::PE_RESULT_NO_ERROR ? result : PSSG::skipRestOfElement(parser);
}

PResult wgaTwoWayBlocks::save(PSSG::PObject& owner, PSSG::PParser& parser) const
{
    PResult result = PSSG::PObjectSerialization::saveBase(owner, parser);
    if (result == PSSG::PE_RESULT_NO_ERROR)
        result = m_wayIn.save(parser);
    return result != PSSG::PE_RESULT_NO_ERROR ? result : m_wayOut.save(parser);
}

// A zone held by both ways gets a line from each of them.
void wgaTwoWayBlocks::drawLinks(const PSSG::PNode* from) const
{
    wgaDrawStreamingActionLinks(from, m_wayIn);
    wgaDrawStreamingActionLinks(from, m_wayOut);
}

// ---- Links ---------------------------------------------------------------------------------------------

void wgaDrawStreamingLink(const PSSG::PNode* from, const wgaStreamingZone* zone, int32_t list)
{
    dtoDebugDrawManager* draw = dtoDebugDrawManager::s_getInstance();
    const PSSG::PNode* shape = zone != nullptr ? zone->getRoot() : nullptr;
    // Callers pass roots and zones unchecked and rely on this test: a holder without a root node,
    // or a zone without one, simply gets no line.
    if (draw == nullptr || from == nullptr || shape == nullptr)
        return;
    // The bounds are in the node's own space, so their centre is worked out first and then taken
    // to world space. Bounds from (0, 0, 0) to (10, 4, 2) give the local point (5, 2, 1). The far
    // end is the origin of the zone's root, not the centre of its box.
    const PSSG::PVector4& lo = from->getBoundsMin();
    const PSSG::PVector4& hi = from->getBoundsMax();
    PSSG::PVector4 start =
        from->getGlobalMatrix().transformPoint((lo.x + hi.x) * 0.5f, (lo.y + hi.y) * 0.5f, (lo.z + hi.z) * 0.5f);
    PSSG::PVector4 end = positionOf(*shape);
    // Load-limit links stand below, unload links above the load links.
    const float shift =
        list == WGA_STREAMING_LOAD_LIMIT ? -c_linkOffset : (list == WGA_STREAMING_UNLOAD ? c_linkOffset : 0);
    // Both ends move by the same vector, which keeps the lines of one zone parallel and apart
    // instead of on top of each other. The row is not normalised: on a node scaled by 2 along Z,
    // an offset of 10 becomes 20 units.
    const PSSG::PVector4& up = from->getGlobalMatrix().m_rows[2];
    for (PSSG::PVector4* point : {&start, &end})
    {
        point->x += up.x * shift;
        point->y += up.y * shift;
        point->z += up.z * shift;
    }
    (void)draw->drawLine(start, end, listColour(list), c_linkLine);
}

void wgaDrawStreamingActionLinks(const PSSG::PNode* from, const wgaStreamingActions& actions)
{
    // The loop index is both the list number and the link kind, so the list constants must stay 0
    // to 2.
    for (int32_t list = 0; list < 3; ++list)
    {
        const wgaStreamingZoneTagList3& zones = actions.getList(list);
        for (uint32_t i = 0; i < zones.count(); ++i)
            wgaDrawStreamingLink(from, zones.getZone(i), list);
    }
}

void wgaDrawStreamingLinks(const PSSG::PNode* from, const wgaStreamingZone* zone, bool unload, bool load,
                           bool loadLimit)
{
    // The tests are independent: a zone in several lists gets one line for each, told apart by
    // colour and offset.
    if (unload)
        wgaDrawStreamingLink(from, zone, WGA_STREAMING_UNLOAD);
    if (load)
        wgaDrawStreamingLink(from, zone, WGA_STREAMING_LOAD);
    if (loadLimit)
        wgaDrawStreamingLink(from, zone, WGA_STREAMING_LOAD_LIMIT);
}

namespace
{
// The links of a two-way class seen from zone: one per list kind holding it.
void drawTwoWayLinksTo(const PSSG::PNode* from, const wgaTwoWayBlocks& blocks, const wgaStreamingZone* zone)
{
    bool unload = false, load = false, limit = false;
    blocks.classifyZone(zone, unload, load, limit);
    wgaDrawStreamingLinks(from, zone, unload, load, limit);
}
} // namespace

// The reverse of the s_drawSelected functions: it starts from a zone and searches the database for
// whatever refers to it. There is one pass for each kind of object that can hold zones, so a new
// kind needs its own pass here or its links stay invisible from the zone's side.
void wgaDrawLinksToZone(const wgaStreamingZone* zone)
{
    PSSG::PDatabase* database = zone != nullptr ? zone->getDatabase() : nullptr;
    PSSG::forEachListed<wgaStreamingTrigger>(database, &wgaStreamingTrigger::s_element,
                                             [zone](wgaStreamingTrigger* trigger)
                                             {
                                                 // A one-way trigger has a single list, and its type
                                                 // says what is done with it, so the type serves as
                                                 // the link kind.
                                                 if (trigger->getZones().contains(zone))
                                                     wgaDrawStreamingLink(rootOf(trigger), zone, trigger->getType());
                                             });
    PSSG::forEachListed<wgaTwoWayStreamingTrigger>(database, &wgaTwoWayStreamingTrigger::s_element,
                                                   [zone](wgaTwoWayStreamingTrigger* trigger)
                                                   { drawTwoWayLinksTo(rootOf(trigger), trigger->getBlocks(), zone); });
    PSSG::forEachListed<wgaTwoWayStreamingZoneList>(database, &wgaTwoWayStreamingZoneList::s_element,
                                                    [zone](wgaTwoWayStreamingZoneList* list)
                                                    { drawTwoWayLinksTo(rootOf(list), list->getBlocks(), zone); });
    PSSG::forEachListed<wgaStreamingScheduler>(database, &wgaStreamingScheduler::s_element,
                                               [zone](wgaStreamingScheduler* scheduler)
                                               {
                                                   bool unload = false, load = false, limit = false;
                                                   scheduler->getListMembership(zone, unload, load, limit);
                                                   scheduler->drawZoneLinks(zone, unload, load, limit);
                                               });
    // A zone-list component has no action of its own. Its links are drawn as load-limit links, in
    // line with setZoneList, which adds such a list with the same flag as a load-limit list.
    PSSG::forEachListed<wgaStreamingZoneListComponent>(database, &wgaStreamingZoneListComponent::s_element,
                                                       [zone](wgaStreamingZoneListComponent* component)
                                                       {
                                                           if (component->getZones().contains(zone))
                                                               wgaDrawStreamingLink(rootOf(component), zone,
                                                                                    WGA_STREAMING_LOAD_LIMIT);
                                                       });
}

bool wgaDrawZoneListComponent(PSSG::PObject* object, const amaDrawOptions* options)
{
    wgaStreamingZoneListComponent* component = as<wgaStreamingZoneListComponent>(object);
    PSSG::PNode* root = rootOf(component);
    // A root implies a component, because rootOf gives null for null, so the component is not
    // tested again before its zones are read.
    if (root == nullptr || (flagsOf(options) & c_drawZoneLinks) == 0)
        return false;
    for (uint32_t i = 0; i < component->getZones().count(); ++i)
        wgaDrawStreamingLink(root, component->getZones().getZone(i), WGA_STREAMING_LOAD_LIMIT);
    return true;
}

// ---- wgaStreamingTrigger --------------------------------------------------------------------------------

PSSG::PElement wgaStreamingTrigger::s_element("STREAMINGTRIGGER", &PSSG::PObject::s_create<wgaStreamingTrigger>,
                                              &wgaStaticTrigger::s_element, s_streamingTriggerAttributes,
                                              int32_t(std::size(s_streamingTriggerAttributes)), 0);

// The mask is the one wgaStreamingTriggerTarget sets on itself, so both sides of the trigger test
// must keep using the same value.
wgaStreamingTrigger::wgaStreamingTrigger(PSSG::PDatabase* database, const char* name) : wgaStaticTrigger(database, name)
{
    setMask(WGA_STREAMING_TRIGGER_MASK);
    setIsTransient(false);
}

const PSSG::PElement* wgaStreamingTrigger::getElement() const { return &s_element; }

bool wgaStreamingTrigger::isTypeOf(const PSSG::PElement* type) const { return s_element.isTypeOf(type); }

PResult wgaStreamingTrigger::fixup()
{
    m_zones.resolve(getDatabase(), true);
    return wgaStaticTrigger::fixup();
}

// The type and zones are copied once the base has succeeded and the clone has proved to be of this
// class; otherwise the base's result is returned and the clone's own fields stay untouched.
PResult wgaStreamingTrigger::cloneData(PSSG::PObject* clone, PSSG::PLinkHandler* handler)
{
    const PResult result = wgaStaticTrigger::cloneData(clone, handler);
    if (wgaStreamingTrigger* copy = result == PSSG::PE_RESULT_NO_ERROR ? as<wgaStreamingTrigger>(clone) : nullptr)
    {
        copy->m_type = m_type;
        copy->m_zones = m_zones;
    }
    return result;
}

// Slot 0 is the one that load fills and save writes. The zones are looked up again at once, so the
// trigger does not keep acting on those of the former tag.
void wgaStreamingTrigger::setTargetZoneTag(const char* tag)
{
    m_zones.setTag(0, tag);
    m_zones.resolve(getDatabase());
}

PResult wgaStreamingTrigger::load(PSSG::PParser& parser)
{
    int32_t type = 0;
    // The type is required: if it is absent or not an integer the load fails before anything is
    // changed. The tag is optional, and a missing one leaves the slot as it was.
    if (parser.getAttributeKind(s_triggerTypeIndex) != PSSG::PE_ATTRIBUTE_KIND_INT ||
        !parser.getAttribute(s_triggerTypeIndex, &type))
        return PSSG::PE_RESULT_CORRUPT_DATA_SOURCE;
    // Stored without a range check. Code that uses the type has to cope with unknown values, as
    // listColour and the switch in processTriggers do.
    m_type = type;
    if (const char* tag = PSSG::getTextAttribute(parser, s_targetZoneTagIndex))
        m_zones.setTag(0, tag);
    // Older files name a blocking tag; nothing uses it any more.
    (void)PSSG::getTextAttribute(parser, s_blockingZoneTagIndex);
    const PResult result = PSSG::PObjectSerialization::loadBase(*this, parser);
    return result != PSSG::PE_RESULT_NO_ERROR ? result : PSSG::skipRestOfElement(parser);
}

// Writes the type and the target tag, but no blocking tag, so loading and saving an older file
// drops that attribute.
PResult wgaStreamingTrigger::save(PSSG::PParser& parser)
{
    int32_t type = m_type;
    PResult result = parser.writeAttribute(s_triggerTypeIndex, PSSG::PE_ATTRIBUTE_KIND_INT, &type);
    if (result == PSSG::PE_RESULT_NO_ERROR)
        result = parser.writeAttribute(s_targetZoneTagIndex, PSSG::PE_ATTRIBUTE_KIND_STRING, m_zones.getTagText(0));
    return result != PSSG::PE_RESULT_NO_ERROR ? result : PSSG::PObjectSerialization::saveBase(*this, parser);
}

bool wgaStreamingTrigger::s_drawShape(PSSG::PObject* object, const amaDrawOptions* options)
{
    wgaStreamingTrigger* trigger = as<wgaStreamingTrigger>(object);
    dnoShape* shape = shapeOf(trigger);
    if (shape == nullptr)
        return false;
    // The colour is also stored on the shape because s_drawSelected reads it back from there
    // instead of working it out again.
    shape->setDebugColor(listColour(trigger->m_type));
    shape->debugDraw(listColour(trigger->m_type), flagsOf(options));
    return true;
}

bool wgaStreamingTrigger::s_drawSelected(PSSG::PObject* object, const amaDrawOptions* options)
{
    wgaStreamingTrigger* trigger = as<wgaStreamingTrigger>(object);
    dnoShape* shape = shapeOf(trigger);
    if (shape == nullptr)
        return false;
    // Uses the colour that the last s_drawShape left on the shape, so a changed type shows here
    // after the shape has been drawn again.
    shape->debugDrawSecondary(shape->getDebugColor(), flagsOf(options));
    if ((flagsOf(options) & c_drawZoneLinks) != 0)
        for (uint32_t i = 0; i < trigger->m_zones.count(); ++i)
            wgaDrawStreamingLink(shape, trigger->m_zones.getZone(i), trigger->m_type);
    return true;
}

// ---- wgaTwoWayStreamingTrigger ------------------------------------------------------------------------------

PSSG::PElement wgaTwoWayStreamingTrigger::s_element("TWOWAYSTREAMINGTRIGGER",
                                                    &PSSG::PObject::s_create<wgaTwoWayStreamingTrigger>,
                                                    &wgaStaticTrigger::s_element, nullptr, 0, 0);

wgaTwoWayStreamingTrigger::wgaTwoWayStreamingTrigger(PSSG::PDatabase* database, const char* name)
    : wgaStaticTrigger(database, name), m_blocks(database)
{
    setMask(WGA_STREAMING_TRIGGER_MASK);
    setIsTransient(false);
}

// A target records plain pointers to the two-way triggers it is inside and uses them when it
// leaves. The manager must therefore hear of the trigger's end before the memory goes, or a later
// processTriggers would read a destroyed object.
wgaTwoWayStreamingTrigger::~wgaTwoWayStreamingTrigger()
{
    if (wgaStreamingManager* streaming = wgaStreamingManager::s_getFromObject(this))
        streaming->unregisterTwoWayTrigger(this);
}

const PSSG::PElement* wgaTwoWayStreamingTrigger::getElement() const { return &s_element; }

bool wgaTwoWayStreamingTrigger::isTypeOf(const PSSG::PElement* type) const { return s_element.isTypeOf(type); }

PResult wgaTwoWayStreamingTrigger::fixup()
{
    m_blocks.resolve();
    return wgaStaticTrigger::fixup();
}

// Copies both ways, and only after the base clone has succeeded.
PResult wgaTwoWayStreamingTrigger::cloneData(PSSG::PObject* clone, PSSG::PLinkHandler* handler)
{
    const PResult result = wgaStaticTrigger::cloneData(clone, handler);
    if (wgaTwoWayStreamingTrigger* copy =
            result == PSSG::PE_RESULT_NO_ERROR ? as<wgaTwoWayStreamingTrigger>(clone) : nullptr)
        copy->m_blocks.copyFrom(m_blocks);
    return result;
}

// Gives the unit normal of the box's largest face in world space, which for a thin, wide trigger
// is the direction of passage. processTriggers measures along it to tell the WayIn side from the
// WayOut side.
PSSG::PVector4 wgaTwoWayStreamingTrigger::getDirection() const
{
    const PSSG::PNode* node = getNode();
    if (node == nullptr)
        return PSSG::PVector4{1.0f, 0.0f, 0.0f, 0.0f};
    const PSSG::PMatrix4& world = node->getGlobalMatrix();
    // The row lengths are the node's scale along its axes. A squared length too small for a normal
    // float counts as 0, which keeps the division at the end away from tiny values.
    float lengths[3];
    for (int i = 0; i < 3; ++i)
    {
        const PSSG::PVector4& row = world.m_rows[i];
        const float squared = row.x * row.x + row.y * row.y + row.z * row.z;
        lengths[i] = squared > FLT_MIN ? std::sqrt(squared) : 0.0f;
    }
    // The face across an axis has the product of the other two lengths as its area. Lengths of 2,
    // 10 and 6 give 60, 12 and 20, so X is chosen, the thinnest axis. Equal areas go to X before
    // Y, and Z has to be strictly larger than both.
    const float areaX = lengths[1] * lengths[2], areaY = lengths[0] * lengths[2], areaZ = lengths[0] * lengths[1];
    int axis = areaY > areaX ? 1 : 0;
    if (areaZ > (areaX > areaY ? areaX : areaY))
        axis = 2;
    // A node flattened to nothing gives no face: the default direction.
    if (lengths[axis] == 0.0f)
        return PSSG::PVector4{1.0f, 0.0f, 0.0f, 0.0f};
    const PSSG::PVector4& row = world.m_rows[axis];
    return PSSG::PVector4{row.x / lengths[axis], row.y / lengths[axis], row.z / lengths[axis], 0.0f};
}

bool wgaTwoWayStreamingTrigger::s_drawShape(PSSG::PObject* object, const amaDrawOptions* options)
{
    wgaTwoWayStreamingTrigger* trigger = as<wgaTwoWayStreamingTrigger>(object);
    dnoShape* shape = shapeOf(trigger);
    if (shape == nullptr)
        return false;
    shape->setDebugColor(c_twoWayColour);
    shape->debugDraw(c_twoWayColour, flagsOf(options));
    // The arrow points to the side on which leaving the trigger applies WayIn.
    wgaDrawDirectionArrow(shape, trigger->getDirection(), c_twoWayColour);
    return true;
}

bool wgaTwoWayStreamingTrigger::s_drawSelected(PSSG::PObject* object, const amaDrawOptions* options)
{
    wgaTwoWayStreamingTrigger* trigger = as<wgaTwoWayStreamingTrigger>(object);
    dnoShape* shape = shapeOf(trigger);
    if (shape == nullptr)
        return false;
    shape->debugDrawSecondary(shape->getDebugColor(), flagsOf(options));
    if ((flagsOf(options) & c_drawZoneLinks) != 0)
        trigger->m_blocks.drawLinks(shape);
    return true;
}

// ---- wgaTwoWayStreamingZoneList -----------------------------------------------------------------------------

PSSG::PElement wgaTwoWayStreamingZoneList::s_element("TWOWAYSTREAMINGZONELIST",
                                                     &PSSG::PObject::s_create<wgaTwoWayStreamingZoneList>,
                                                     &wacComponent::s_element, nullptr, 0, 0);

// The blocks receive the database at construction, and resolve is later called on them without
// one.
wgaTwoWayStreamingZoneList::wgaTwoWayStreamingZoneList(PSSG::PDatabase* database, const char* name)
    : wacComponent(database, name), m_blocks(database)
{
    setIsTransient(false);
}

const PSSG::PElement* wgaTwoWayStreamingZoneList::getElement() const { return &s_element; }

bool wgaTwoWayStreamingZoneList::isTypeOf(const PSSG::PElement* type) const { return s_element.isTypeOf(type); }

// The zones are looked up before the base fixup runs, as in the two trigger classes.
PResult wgaTwoWayStreamingZoneList::fixup()
{
    m_blocks.resolve();
    return wacComponent::fixup();
}

PResult wgaTwoWayStreamingZoneList::cloneData(PSSG::PObject* clone, PSSG::PLinkHandler* handler)
{
    const PResult result = wacComponent::cloneData(clone, handler);
    if (wgaTwoWayStreamingZoneList* copy =
            result == PSSG::PE_RESULT_NO_ERROR ? as<wgaTwoWayStreamingZoneList>(clone) : nullptr)
        copy->m_blocks.copyFrom(m_blocks);
    return result;
}

// Reaches each listed target of the database, wherever it stands. The limit argument is left at
// its default, unlike a scheduler launch, which passes it explicitly.
void wgaApplyActionsToTargets(PSSG::PDatabase* database, wgaStreamingActions& actions)
{
    PSSG::forEachListed<wgaStreamingTriggerTarget>(database, &wgaStreamingTriggerTarget::s_element,
                                                   [&actions](wgaStreamingTriggerTarget* target)
                                                   {
                                                       target->applyActions(actions.getList(WGA_STREAMING_UNLOAD),
                                                                            actions.getList(WGA_STREAMING_LOAD),
                                                                            actions.getList(WGA_STREAMING_LOAD_LIMIT));
                                                   });
}

// No position or side is tested here, nor in applyWayOut: the caller has already decided which way
// was taken.
void wgaTwoWayStreamingZoneList::applyWayIn() { wgaApplyActionsToTargets(getDatabase(), m_blocks.getWayIn()); }

void wgaTwoWayStreamingZoneList::applyWayOut() { wgaApplyActionsToTargets(getDatabase(), m_blocks.getWayOut()); }

// Takes a world direction and keeps it in the entity's space, so it turns with the entity
// afterwards. A zero direction, or a list without an entity, is stored unconverted.
void wgaTwoWayStreamingZoneList::setDirection(const PSSG::PVector4& direction)
{
    wacEntity* entity = getEntity();
    if ((direction.x == 0.0f && direction.y == 0.0f && direction.z == 0.0f) || entity == nullptr)
    {
        m_localDirection = PSSG::PVector4{direction.x, direction.y, direction.z, 0.0f};
        return;
    }
    // Only the three axis rows of the inverse are used, since a direction must not pick up the
    // translation. For an entity whose X row is (0, 1, 0) and Y row (-1, 0, 0), the world
    // direction (1, 0, 0) is stored as (0, -1, 0). The length is not normalised.
    const PSSG::PMatrix4 inverse = PSSG::PMatrix4::affineInverse(entity->getWorldMatrix());
    const PSSG::PVector4* r = inverse.m_rows;
    m_localDirection = PSSG::PVector4{direction.x * r[0].x + direction.y * r[1].x + direction.z * r[2].x,
                                      direction.x * r[0].y + direction.y * r[1].y + direction.z * r[2].y,
                                      direction.x * r[0].z + direction.y * r[1].z + direction.z * r[2].z, 0.0f};
}

bool wgaTwoWayStreamingZoneList::s_drawShape(PSSG::PObject* object, const amaDrawOptions*)
{
    wgaTwoWayStreamingZoneList* list = as<wgaTwoWayStreamingZoneList>(object);
    PSSG::PNode* root = rootOf(list);
    if (root == nullptr)
        return false;
    const PSSG::PVector4& d = list->m_localDirection;
    // A zero direction means that none has been set, and no arrow is drawn.
    if (d.x == 0.0f && d.y == 0.0f && d.z == 0.0f)
        return false;
    const PSSG::PVector4* r = root->getGlobalMatrix().m_rows;
    // Undoes the conversion of setDirection with the root's axis rows: the stored (0, -1, 0) from
    // the example there comes back as (1, 0, 0).
    const PSSG::PVector4 world{d.x * r[0].x + d.y * r[1].x + d.z * r[2].x, d.x * r[0].y + d.y * r[1].y + d.z * r[2].y,
                               d.x * r[0].z + d.y * r[1].z + d.z * r[2].z, 0.0f};
    wgaDrawDirectionArrow(root, world, c_twoWayColour);
    return true;
}

bool wgaTwoWayStreamingZoneList::s_drawSelected(PSSG::PObject* object, const amaDrawOptions* options)
{
    wgaTwoWayStreamingZoneList* list = as<wgaTwoWayStreamingZoneList>(object);
    PSSG::PNode* root = rootOf(list);
    if (root == nullptr || (flagsOf(options) & c_drawZoneLinks) == 0)
        return false;
    list->m_blocks.drawLinks(root);
    return true;
}

// ---- wgaStreamingTriggerTarget --------------------------------------------------------------------------

PSSG::PElement wgaStreamingTriggerTarget::s_element("WGASTREAMINGTRIGGERTARGET",
                                                    &PSSG::PObject::s_create<wgaStreamingTriggerTarget>,
                                                    &wgaStaticTriggerTarget::s_element, nullptr, 0, 0);

wgaStreamingTriggerTarget::wgaStreamingTriggerTarget(PSSG::PDatabase* database, const char* name)
    : wgaStaticTriggerTarget(database, name)
{
    setMask(WGA_STREAMING_TRIGGER_MASK);
}

const PSSG::PElement* wgaStreamingTriggerTarget::getElement() const { return &s_element; }

bool wgaStreamingTriggerTarget::isTypeOf(const PSSG::PElement* type) const { return s_element.isTypeOf(type); }

// Replaces the set instead of adding to it: an empty tag list leaves the target with no zones.
void wgaStreamingTriggerTarget::setZoneTags(const CommonCore::tvVector<CommonCore::tvString>& tags)
{
    m_zones.clear();
    m_zones.addTags(tags, getDatabase());
}

void wgaStreamingTriggerTarget::setZoneList(PSSG::PObject* object)
{
    // The type is tested before the set is cleared, so null or an object of another class leaves
    // the current zones alone.
    wgaStreamingZoneListComponent* component = as<wgaStreamingZoneListComponent>(object);
    if (component == nullptr)
        return;
    m_zones.clear();
    m_zones.addList(component->getZones(), true);
}

void wgaStreamingTriggerTarget::copyFrom(const tviStreamingTriggerTarget& other)
{
    // Every streaming target interface belongs to a target of this class.
    m_zones = static_cast<const wgaStreamingTriggerTarget&>(other).m_zones;
}

// Returns the tags of the current set, including what triggers and launches have added or removed
// since setZoneTags.
CommonCore::tvVector<CommonCore::tvString> wgaStreamingTriggerTarget::getZoneTags() const { return m_zones.getTags(); }

void wgaStreamingTriggerTarget::applyActions(const wgaStreamingZoneList& unload, const wgaStreamingZoneList& load,
                                             const wgaStreamingZoneList& loadLimit, bool withLimit)
{
    // Removal comes first, so a zone tag in both the unload and the load list ends up in the set.
    // In the opposite order it would be taken out again right after being added.
    m_zones.removeList(unload);
    m_zones.addList(load, false);
    if (withLimit)
        m_zones.addList(loadLimit, true);
}

// Called for a trigger that is going away: its entry is dropped without applying either way,
// unlike when the target leaves it.
void wgaStreamingTriggerTarget::forgetTwoWayTrigger(const wgaTwoWayStreamingTrigger* trigger)
{
    // Walking backwards makes the removal simple: the last entry, moved into the gap, has already
    // been checked. The order of the record is not kept.
    for (uint32_t i = m_twoWayRecord.size(); i-- > 0;)
    {
        if (m_twoWayRecord[i] != trigger)
            continue;
        m_twoWayRecord[i] = m_twoWayRecord[m_twoWayRecord.size() - 1];
        m_twoWayRecord.pop_back();
    }
}

// Runs in three steps: one-way triggers act at once, two-way triggers are compared with the record
// of the previous call, and those that have dropped out of the results are applied and removed.
// Entering a two-way trigger changes no zones; leaving it does.
void wgaStreamingTriggerTarget::processTriggers()
{
    const Results& results = getResults();
    for (uint32_t i = 0; i < results.size(); ++i)
    {
        // A one-way trigger acts on each call while it is among the results, not just on entry.
        // When two of them name the same zone, the one later in the results has the last word.
        wgaStreamingTrigger* trigger = as<wgaStreamingTrigger>(static_cast<wgaStaticTrigger*>(results[i].m_trigger));
        if (trigger == nullptr)
            continue;
        switch (trigger->getType())
        {
        case WGA_STREAMING_LOAD:
            m_zones.addList(trigger->getZones(), false);
            break;
        case WGA_STREAMING_LOAD_LIMIT:
            m_zones.addList(trigger->getZones(), true);
            break;
        case WGA_STREAMING_UNLOAD:
            m_zones.removeList(trigger->getZones());
            break;
        // Types outside the three known values can come from a file and have no effect on the
        // zones.
        default:
            break;
        }
    }

    // The two-way triggers still inside are marked; new ones join the record.
    const uint32_t recorded = m_twoWayRecord.size();
    // One flag for each trigger recorded before this call. Newcomers need none, because the
    // leaving pass below stops at the old size.
    CommonCore::tvVector<uint8_t> inside;
    inside.resize(recorded);
    for (uint32_t i = 0; i < results.size(); ++i)
    {
        wgaTwoWayStreamingTrigger* trigger =
            as<wgaTwoWayStreamingTrigger>(static_cast<wgaStaticTrigger*>(results[i].m_trigger));
        if (trigger == nullptr)
            continue;
        // The search covers entries added during this same loop as well, so a trigger that appears
        // twice in the results is recorded once.
        uint32_t k = 0;
        while (k < m_twoWayRecord.size() && m_twoWayRecord[k] != trigger)
            ++k;
        if (k == m_twoWayRecord.size())
            m_twoWayRecord.push_back(trigger);
        else if (k < recorded)
            inside[k] = 1;
    }

    // A recorded trigger that is no longer inside has been left: the side
    // decides the block (on the plane itself, WayOut).
    wacEntity* entity = getEntity();
    // Stays at the world origin if the target has no entity.
    PSSG::PVector4 position{};
    if (entity != nullptr)
        position = entity->getWorldPosition();
    // Goes from the highest old index down, so an entry moved into a gap is either a newcomer or
    // one already examined, and the flags still match the indices yet to come.
    for (uint32_t k = recorded; k-- > 0;)
    {
        if (inside[k] != 0)
            continue;
        wgaTwoWayStreamingTrigger* trigger = m_twoWayRecord[k];
        const PSSG::PVector4 direction = trigger->getDirection();
        wacEntity* triggerEntity = trigger->getEntity();
        const PSSG::PVector4 origin = triggerEntity != nullptr ? triggerEntity->getWorldPosition() : PSSG::PVector4{};
        // Signed distance of the target from the plane through the trigger's origin. With
        // direction (1, 0, 0) and origin (10, 0, 0), a target at (13, 5, 0) gives 3 and takes
        // WayIn, and one at (7, 5, 0) gives -3 and takes WayOut. The side of entry plays no part,
        // so turning back applies the block of the side the target came from.
        const float d = direction.x * (position.x - origin.x) + direction.y * (position.y - origin.y) +
                        direction.z * (position.z - origin.z);
        wgaStreamingActions& block = d > 0.0f ? trigger->getBlocks().getWayIn() : trigger->getBlocks().getWayOut();
        applyActions(block.getList(WGA_STREAMING_UNLOAD), block.getList(WGA_STREAMING_LOAD),
                     block.getList(WGA_STREAMING_LOAD_LIMIT));
        // Fills the gap with the last entry. If A, B and C were recorded, D has just joined and A
        // was left, the record becomes D, B, C; D is first judged on the next call.
        m_twoWayRecord[k] = m_twoWayRecord[m_twoWayRecord.size() - 1];
        m_twoWayRecord.pop_back();
    }
}

bool wgaRegisterStreamingTriggerElementTypes()
{
    // The element types are registered before any members. The member registrations are chained,
    // so the first failure skips the rest and makes the result false.
    PSSG::PElement::s_register(wgaStreamingTrigger::s_element);
    PSSG::PElement::s_register(wgaTwoWayStreamingTrigger::s_element);
    PSSG::PElement::s_register(wgaTwoWayStreamingZoneList::s_element);
    PSSG::PElement::s_register(wgaStreamingTriggerTarget::s_element);
    return PSSG::PObjectSerialization::registerMembers<wgaStreamingTrigger>(&wgaStreamingTrigger::s_element) &&
           PSSG::PObjectSerialization::registerMembers<wgaTwoWayStreamingTrigger>(
               &wgaTwoWayStreamingTrigger::s_element) &&
           PSSG::PObjectSerialization::registerMembers<wgaTwoWayStreamingZoneList>(
               &wgaTwoWayStreamingZoneList::s_element);
}

} // namespace Tarvel
