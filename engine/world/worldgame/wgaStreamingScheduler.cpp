// wgaStreamingScheduler.cpp
#include "engine/world/worldgame/wgaStreamingScheduler.h"

#include "engine/appli/amaMainObjects.h"
#include "engine/display/displaytool/dtoDebugDrawManager.h"
#include "engine/world/worldgame/wgaStreamingTrigger.h"
#include "engine/world/worldgame/wgaStreamingZone.h"
#include "scenegraph/core/PSSGDatabase.h"
#include "scenegraph/core/PSSGLinkProxy.h"
#include "scenegraph/io/PSSGDatabaseReadWrite.h"
#include "scenegraph/io/PSSGParser.h"

namespace Tarvel
{
using PSSG::PResult;

namespace
{
// The base names of a new scheduler's lists, in list order.
constexpr const char* c_listNames[3] = {"loadList", "loadLimitList", "unloadList"};
// The markers of a scheduler: boxes of 50 units, filled, one per list.
constexpr float c_markerHalfEdge = 25.0f;
// One marker box as s_drawShape stacks it: how far it stands from the node, and its colour as RGBA
// from 0 to 255.
struct Marker
{
    float m_shift; // along the node's Z row
    float m_colour[4];
};
// Ordered from top to bottom, not by list number: unload, load, load limit. With a half edge of 25
// the boxes span 25 to 75, -25 to 25 and -75 to -25, so they touch and together fill the editor
// box, whose half height is 75. Changing a shift or the half edge alone opens gaps or overlaps.
constexpr Marker c_markers[3] = {{50.0f, {192, 158, 0, 255}}, {0.0f, {0, 128, 70, 255}}, {-50.0f, {66, 148, 255, 255}}};
constexpr int32_t c_filled = 0;
// The same bit as the triggers' link flag, so one draw option turns on the links of triggers and
// schedulers alike.
constexpr uint32_t c_drawZoneLinks = 0x80;

// Stands for a list that is not linked.
const wgaStreamingZoneTagList8 s_noZones;

// Lets callers walk a list without a null test: an unlinked list reads as an empty one. The cast
// gives both arms of the conditional the base type, so the returned reference binds to the real
// list and not to a temporary.
const wgaStreamingZoneList& zonesOf(wgaStreamingZoneListObject* list)
{
    return list != nullptr ? static_cast<const wgaStreamingZoneList&>(list->getZones()) : s_noZones;
}

// Whether object is owner or owned by it, directly or through its owners.
bool isOwnedBy(const PSSG::PObject* object, const PSSG::PObject* owner)
{
    // Bounds the walk, so a cycle in the owner chain ends in false instead of looping forever.
    constexpr int32_t c_maxOwners = 4096;
    int32_t step = 0;
    for (const PSSG::PObject* at = object; at != nullptr && step < c_maxOwners; at = at->getOwnerObject(), ++step)
        if (at == owner)
            return true;
    return false;
}

// Checked downcast: null for null and for an object of another type, which lets the static entry
// points take any object.
wgaStreamingScheduler* schedulerOf(PSSG::PObject* object)
{
    return object != nullptr && object->isTypeOf(&wgaStreamingScheduler::s_element)
               ? static_cast<wgaStreamingScheduler*>(object)
               : nullptr;
}
} // namespace

PSSG::PElement wgaStreamingScheduler::s_element("STREAMINGSCHEDULER", &PSSG::PObject::s_create<wgaStreamingScheduler>,
                                                &PSSG::PNode::s_element, nullptr, 0, 0);

wgaStreamingScheduler::wgaStreamingScheduler(PSSG::PDatabase* database, const char* name) : PSSG::PNode(database, name)
{
}

wgaStreamingScheduler::~wgaStreamingScheduler()
{
    // Each list is unlinked before it is deleted, so neither the slot nor the owner link refers to
    // an object that is being destroyed. The pointer is copied first because setList clears the
    // slot.
    for (int32_t list = 0; list < 3; ++list)
    {
        wgaStreamingZoneListObject* object = m_lists[list];
        if (object == nullptr)
            continue;
        (void)setList(list, nullptr, nullptr);
        delete object;
    }
}

const PSSG::PElement* wgaStreamingScheduler::getElement() const { return &s_element; }

bool wgaStreamingScheduler::isTypeOf(const PSSG::PElement* type) const { return s_element.isTypeOf(type); }

void wgaStreamingScheduler::removeAllUserData()
{
    // The lists stay linked: the scheduler destroys them (a database that
    // goes leaves owned objects to their owner).
    for (wgaStreamingZoneListObject* list : m_lists)
        if (list != nullptr)
            list->removeAllUserData();
    PSSG::PNode::removeAllUserData();
}

// The index is not checked and must be 0 to 2. The replaced list is released but not deleted, so
// destroying it is up to the caller. The result is that of the link alone: a list can be linked
// without being owned.
PResult wgaStreamingScheduler::setList(int32_t list, wgaStreamingZoneListObject* object, PSSG::PLinkHandler* handler)
{
    wgaStreamingZoneListObject* previous = m_lists[list];
    PSSG::PLinkHandler& linker =
        handler != nullptr ? *handler : static_cast<PSSG::PLinkHandler&>(PSSG::PLinkHandlerLinkResolver::s_singleton);
    PSSG::PLinkProxy<wgaStreamingZoneListObject> proxy(&m_lists[list]);
    const PResult result = linker.link(this, object, proxy);
    // Linking the same object again must not strip its owner, and an owner other than this
    // scheduler is left in place.
    if (previous != nullptr && previous != m_lists[list] && previous->getOwnerObject() == this)
        previous->setOwnerObject(nullptr);
    // Ownership is taken after the link has really filled the slot. A list of another database
    // stays unowned, and so does one that already owns this scheduler, directly or through others,
    // since owning it back would close a cycle.
    if (object != nullptr && m_lists[list] == object && object->getDatabase() == getDatabase() &&
        !isOwnedBy(this, object))
        object->setOwnerObject(this);
    return result;
}

// Stops at the first failure and leaves the lists copied so far with the clone. A slot that is
// empty here is skipped.
PResult wgaStreamingScheduler::cloneData(PSSG::PObject* clone, PSSG::PLinkHandler* handler)
{
    PResult result = PSSG::PNode::cloneData(clone, handler);
    wgaStreamingScheduler* copy = schedulerOf(clone);
    for (int32_t list = 0; list < 3 && copy != nullptr && result == PSSG::PE_RESULT_NO_ERROR; ++list)
    {
        if (m_lists[list] == nullptr)
            continue;
        // The copy is made in the clone's database, not this one's; otherwise setList would link
        // it without taking ownership.
        PSSG::PObject* made = m_lists[list]->clone(copy->getDatabase(), &result);
        if (made != nullptr)
            result = copy->setList(list, static_cast<wgaStreamingZoneListObject*>(made), nullptr);
    }
    return result;
}

// A list is recognised by its position alone: the first child is the load list, the second the
// load-limit list, the third the unload list. save writes them in the same order, so the two must
// change together.
PResult wgaStreamingScheduler::load(PSSG::PParser& parser)
{
    PResult result = PSSG::PNode::load(parser);
    for (int32_t list = 0; list < 3 && result == PSSG::PE_RESULT_NO_ERROR; ++list)
    {
        PSSG::PObject* object = nullptr;
        if (PSSG::PDatabaseReadWrite::loadObject(getDatabase(), parser, &object) != PSSG::PE_RESULT_NO_ERROR ||
            object == nullptr)
            return PSSG::PE_RESULT_UNKNOWN_ERROR;
        if (!object->isTypeOf(&wgaStreamingZoneListObject::s_element))
        {
            // Nothing owns the loaded object yet, so one of the wrong type has to be destroyed
            // here before the load fails.
            delete object;
            return PSSG::PE_RESULT_UNKNOWN_ERROR;
        }
        result = setList(list, static_cast<wgaStreamingZoneListObject*>(object), nullptr);
        // From the list's end tag onto what follows it.
        if (result == PSSG::PE_RESULT_NO_ERROR && !parser.nextElement(true))
            return PSSG::readFailure(parser);
    }
    return result;
}

PResult wgaStreamingScheduler::save(PSSG::PParser& parser)
{
    PResult result = PSSG::PNode::save(parser);
    for (int32_t list = 0; list < 3 && result == PSSG::PE_RESULT_NO_ERROR; ++list)
        if (m_lists[list] != nullptr)
            result = PSSG::PObjectSerialization::saveElement(*m_lists[list], parser);
    return result;
}

// Works on the targets of the whole database, not on those near the node. If both launch flags are
// set, the lists are applied once, with the limit.
void wgaStreamingScheduler::applyLaunch()
{
    if (m_launch == 0 && m_launchWithLimit == 0)
        return;
    const bool withLimit = m_launchWithLimit != 0;
    PSSG::forEachListed<wgaStreamingTriggerTarget>(
        getDatabase(), &wgaStreamingTriggerTarget::s_element,
        [this, withLimit](wgaStreamingTriggerTarget* target)
        {
            target->applyActions(zonesOf(m_lists[WGA_STREAMING_UNLOAD]), zonesOf(m_lists[WGA_STREAMING_LOAD]),
                                 zonesOf(m_lists[WGA_STREAMING_LOAD_LIMIT]), withLimit);
        });
    // Cleared even when the database holds no target, so a launch is used up and does not wait for
    // a target to appear.
    m_launch = 0;
    m_launchWithLimit = 0;
}

// Looks at the present state of the zones, not at the launch flags: it can be true before a launch
// has been applied. Unlinked and empty lists count as done, and the load-limit list is checked
// even after a launch without limit.
bool wgaStreamingScheduler::isDone() const
{
    for (int32_t list = 0; list < 3; ++list)
    {
        const wgaStreamingZoneList& zones = zonesOf(m_lists[list]);
        for (uint32_t i = 0; i < zones.count(); ++i)
        {
            const wgaStreamingZone* zone = zones.getZone(i);
            if (list == WGA_STREAMING_UNLOAD ? !zone->isUnloaded() : !zone->isLoaded())
                return false;
        }
    }
    return true;
}

// Takes the zone out of the lists that isDone and the drawing walk, so they no longer reach its
// pointer.
void wgaStreamingScheduler::removeZone(const wgaStreamingZone* zone)
{
    for (wgaStreamingZoneListObject* list : m_lists)
        if (list != nullptr)
            list->getZones().removeZone(zone);
}

void wgaStreamingScheduler::resolve()
{
    for (wgaStreamingZoneListObject* list : m_lists)
        if (list != nullptr)
            list->getZones().resolve(getDatabase());
}

// Builds the node and then its lists one by one; the first failure undoes everything made up to
// that point.
wgaStreamingScheduler* wgaStreamingScheduler::s_editorCreate(PSSG::PDatabase* database, const char* name)
{
    if (database == nullptr)
        return nullptr;
    PSSG::PDatabaseUniqueNameHelper schedulerName(database, name != nullptr ? name : "streamingScheduler");
    wgaStreamingScheduler* scheduler =
        schedulerName.getText() != nullptr
            ? schedulerOf(database->createAndAddObject(&s_element, schedulerName.getText()))
            : nullptr;
    if (scheduler == nullptr)
        return nullptr;
    scheduler->setBounds(PSSG::PVector4{-c_editorHalfEdge, -c_editorHalfEdge, -c_editorHalfHeight, 0.0f},
                         PSSG::PVector4{c_editorHalfEdge, c_editorHalfEdge, c_editorHalfHeight, 0.0f});
    for (int32_t list = 0; list < 3; ++list)
    {
        PSSG::PDatabaseUniqueNameHelper listName(database, c_listNames[list]);
        PSSG::PObject* made =
            listName.getText() != nullptr
                ? database->createAndAddObject(&wgaStreamingZoneListObject::s_element, listName.getText())
                : nullptr;
        if (made == nullptr || scheduler->setList(list, static_cast<wgaStreamingZoneListObject*>(made), nullptr) !=
                                   PSSG::PE_RESULT_NO_ERROR)
        {
            // The scheduler's destructor reaches linked lists only. A list that was made but not
            // linked is deleted here, while a linked one is left to the destructor, as deleting it
            // here too would destroy it twice.
            if (made != nullptr && scheduler->m_lists[list] != made)
                delete made;
            delete scheduler;
            return nullptr;
        }
    }
    return scheduler;
}

wgaStreamingScheduler* wgaStreamingScheduler::s_find(PSSG::PDatabase* database, const char* name)
{
    return database != nullptr && name != nullptr ? schedulerOf(database->link(name)) : nullptr;
}

// Answers true for null or a foreign object, so a caller waiting on a scheduler that does not
// exist is not held up.
bool wgaStreamingScheduler::s_isDone(const PSSG::PObject* object)
{
    return object == nullptr || !object->isTypeOf(&s_element) ||
           static_cast<const wgaStreamingScheduler*>(object)->isDone();
}

// Sets all three outputs, whatever they held before. An unlinked list gives false.
void wgaStreamingScheduler::getListMembership(const wgaStreamingZone* zone, bool& unload, bool& load,
                                              bool& loadLimit) const
{
    const auto holds = [this, zone](int32_t list)
    { return m_lists[list] != nullptr && m_lists[list]->getZones().contains(zone); };
    unload = holds(WGA_STREAMING_UNLOAD);
    load = holds(WGA_STREAMING_LOAD);
    loadLimit = holds(WGA_STREAMING_LOAD_LIMIT);
}

void wgaStreamingScheduler::drawZoneLinks(const wgaStreamingZone* zone, bool unload, bool load, bool loadLimit) const
{
    wgaDrawStreamingLinks(this, zone, unload, load, loadLimit);
}

bool wgaStreamingScheduler::s_drawShape(PSSG::PObject* object, const amaDrawOptions*)
{
    wgaStreamingScheduler* scheduler = schedulerOf(object);
    dtoDebugDrawManager* draw = dtoDebugDrawManager::s_getInstance();
    if (scheduler == nullptr || draw == nullptr)
        return false;
    // The unload marker above the node, the load marker on it, the
    // load-limit marker below, along the node's Z row.
    const PSSG::PMatrix4& world = scheduler->getGlobalMatrix();
    const float h = c_markerHalfEdge;
    bool drawn = true;
    for (const Marker& marker : c_markers)
    {
        // The offset follows the node's Z row without normalising it, so it scales with the node:
        // a row of length 2 turns the shift of 50 into 100 units, and the boxes grow by the same
        // factor and still touch.
        PSSG::PMatrix4 at = world;
        at.m_rows[3].x += world.m_rows[2].x * marker.m_shift;
        at.m_rows[3].y += world.m_rows[2].y * marker.m_shift;
        at.m_rows[3].z += world.m_rows[2].z * marker.m_shift;
        // The box is drawn before the earlier result is tested, so one failed box does not keep
        // the following ones from being drawn.
        drawn =
            draw->drawBox(at, PSSG::PVector4{-h, -h, -h, 0}, PSSG::PVector4{h, h, h, 0}, marker.m_colour, c_filled) &&
            drawn;
    }
    return drawn;
}

// Draws nothing unless the options ask for zone links. The list number is passed on as the link
// kind, which picks the colour and offset of the line.
bool wgaStreamingScheduler::s_drawSelected(PSSG::PObject* object, const amaDrawOptions* options)
{
    wgaStreamingScheduler* scheduler = schedulerOf(object);
    if (scheduler == nullptr || options == nullptr || (options->m_flags & c_drawZoneLinks) == 0)
        return false;
    for (int32_t list = 0; list < 3; ++list)
    {
        const wgaStreamingZoneList& zones = zonesOf(scheduler->m_lists[list]);
        for (uint32_t i = 0; i < zones.count(); ++i)
            wgaDrawStreamingLink(scheduler, zones.getZone(i), list);
    }
    return true;
}

bool wgaStreamingScheduler::s_registerElementType()
{
    // Nodes load and save through their virtual operations.
    PSSG::PElement::s_register(s_element);
    return true;
}

} // namespace Tarvel
