// wgaStreamingZone.cpp
#include "engine/world/worldgame/wgaStreamingZone.h"

#include "common/utility/urm/urmResourceManager.h"
#include "common/utility/urm/urmStreamingContext.h"
#include "engine/appli/amaMainObjects.h"
#include "engine/display/displaynodes/dnoShape.h"
#include "engine/display/displaytool/dtoDebugDrawManager.h"
#include "engine/world/worldactor/wacEntity.h"
#include "engine/world/worldgame/wgaShapeLink.h"
#include "engine/world/worldgame/wgaStreamableObject.h"
#include "engine/world/worldgame/wgaStreaming.h"
#include "engine/world/worldgame/wgaStreamingScheduler.h"
#include "engine/world/worldgame/wgaStreamingTrigger.h"
#include "engine/world/worldgame/wgaStreamingZoneList.h"
#include "scenegraph/core/PSSGDatabase.h"
#include "scenegraph/core/PSSGLinkProxy.h"
#include "scenegraph/core/PSSGLinkResolver.h"
#include "scenegraph/io/PSSGDatabaseReadWrite.h"
#include "scenegraph/io/PSSGParser.h"

#include <iterator>

namespace Tarvel
{
using PSSG::PResult;

namespace
{
// Indices the parser works with. Their addresses go into the definition tables below, and load and
// save use them to name an attribute.
int32_t s_tagIndex = 0;
int32_t s_shapeTypeIndex = 0;
int32_t s_shapeIndex = 0;
int32_t s_manualObjectCountIndex = 0;
int32_t s_refIndex = 0;

// Attributes of the zone's own element. The shape is read as text and resolved as a link, and
// manualObjectCount tells load how many MANUALOBJECT children follow the base data.
PSSG::PAttributeDefinition s_zoneAttributes[] = {
    {"tag", &s_tagIndex, PSSG::PE_ATTRIBUTE_KIND_STRING},
    {"shapeType", &s_shapeTypeIndex, PSSG::PE_ATTRIBUTE_KIND_INT},
    {"shape", &s_shapeIndex, PSSG::PE_ATTRIBUTE_KIND_STRING},
    {"manualObjectCount", &s_manualObjectCountIndex, PSSG::PE_ATTRIBUTE_KIND_INT},
};
// A child element carries one manual object, by name.
PSSG::PAttributeDefinition s_manualObjectAttributes[] = {{"ref", &s_refIndex, PSSG::PE_ATTRIBUTE_KIND_STRING}};

// Editor colours (RGBA, 0-255) and marker sizes.
constexpr float c_shapeColour[4] = {87.0f, 0.0f, 128.0f, 30.0f};
// The same tint as the shape colour but opaque (alpha 255 instead of 30), since a marker has no
// volume to see through.
constexpr float c_markerColour[4] = {87.0f, 0.0f, 128.0f, 255.0f};
constexpr float c_manualLinkColour[4] = {192.0f, 192.0f, 0.0f, 255.0f};
// Markers stand in for zones whose shape is a plain node; the selected drawing uses the smaller
// one.
constexpr float c_markerSize = 50.0f;
constexpr float c_selectedMarkerSize = 20.0f;
// The line parameter of the link lines.
constexpr float c_linkLine = 10.0f;
// Flags of the selected drawing: lines from what names the zone, lines to
// the manual objects.
constexpr uint32_t c_drawZoneLinks = 0x80;
// Tested apart from the flag above, so either set of lines can be drawn without the other.
constexpr uint32_t c_drawManualLinks = 0x100;

urmResourceManager& resources() { return urmResourceManager::s_utilityResourceManager; }

// Null options count as no flags, which leaves all link lines off.
uint32_t flagsOf(const amaDrawOptions* options) { return options != nullptr ? options->m_flags : 0; }

PSSG::PVector4 positionOf(const PSSG::PNode& node)
{
    // Row 3 of the global matrix holds the translation. Its w is replaced by 0.
    const PSSG::PVector4& row = node.getGlobalMatrix().m_rows[3];
    return PSSG::PVector4{row.x, row.y, row.z, 0.0f};
}

wgaStreamingZone* zoneOf(PSSG::PObject* object)
{
    // A checked cast: null and objects of another type both give null, so callers test only the
    // result.
    return object != nullptr && object->isTypeOf(&wgaStreamingZone::s_element) ? static_cast<wgaStreamingZone*>(object)
                                                                               : nullptr;
}
} // namespace

// The attribute count is taken from the table, so an entry added there is counted without a change
// here.
PSSG::PElement wgaStreamingZone::s_element("STREAMINGZONE", &PSSG::PObject::s_create<wgaStreamingZone>,
                                           &PSSG::PObject::s_element, s_zoneAttributes,
                                           int32_t(std::size(s_zoneAttributes)), 0);
// It has no create function and no parent element: a MANUALOBJECT never becomes an object. The
// zone's load reads it and its save writes it by hand.
PSSG::PElement wgaStreamingZone::s_manualObjectElement("MANUALOBJECT", nullptr, nullptr, s_manualObjectAttributes, 1,
                                                       0);

// The context is created under the zone's name. The other methods test it for null, so a zone
// without one still works but streams nothing.
wgaStreamingZone::wgaStreamingZone(PSSG::PDatabase* database, const char* name)
    : PSSG::PObject(database, name), m_streamingContext(resources().createStreamingContext(name))
{
}

wgaStreamingZone::~wgaStreamingZone()
{
    // Nothing of the level's streaming may keep the zone.
    wgaStreamingManager::s_forgetObject(this);
    // Named with its class because a destructor does not dispatch to further overrides. It lets go
    // of the shape while the zone's members still exist.
    wgaStreamingZone::removeAllUserData();
    if (m_streamingContext != nullptr)
    {
        // The context is flushed and unloaded before it is handed back for destruction. The
        // unload's result is dropped, as the zone goes either way.
        m_streamingContext->flush();
        (void)m_streamingContext->unloadNow();
        resources().destroyStreamingContext(m_streamingContext);
    }
}

const PSSG::PElement* wgaStreamingZone::getElement() const { return &s_element; }

bool wgaStreamingZone::isTypeOf(const PSSG::PElement* type) const { return s_element.isTypeOf(type); }

// The base's user data goes first, then the link to the shape, which the base call does not cover.
void wgaStreamingZone::removeAllUserData()
{
    PSSG::PObject::removeAllUserData();
    wgaReleaseShapeLink(this, m_shape);
}

// ---- Tag ----------------------------------------------------------------------------------------------

void wgaStreamingZone::setTag(const char* tag)
{
    // Null is stored as an empty tag. Other objects hold lists of zones found by tag, so a new tag
    // can put this zone into some lists and take it out of others; they are all resolved again at
    // once.
    m_tag = tag != nullptr ? tag : "";
    s_resolveTagLists(getDatabase());
}

// Walks the five kinds of object that hold zone lists by tag: triggers, two-way triggers,
// schedulers, zone-list components and two-way zone lists. A new class with such a list has to be
// added here, or it keeps its old zones after a tag changes.
void wgaStreamingZone::s_resolveTagLists(PSSG::PDatabase* database)
{
    PSSG::forEachListed<wgaStreamingTrigger>(database, &wgaStreamingTrigger::s_element,
                                             [database](wgaStreamingTrigger* trigger)
                                             { trigger->getZones().resolve(database); });
    PSSG::forEachListed<wgaTwoWayStreamingTrigger>(database, &wgaTwoWayStreamingTrigger::s_element,
                                                   [](wgaTwoWayStreamingTrigger* trigger)
                                                   { trigger->getBlocks().resolve(); });
    PSSG::forEachListed<wgaStreamingScheduler>(database, &wgaStreamingScheduler::s_element,
                                               [](wgaStreamingScheduler* scheduler) { scheduler->resolve(); });
    PSSG::forEachListed<wgaStreamingZoneListComponent>(database, &wgaStreamingZoneListComponent::s_element,
                                                       [database](wgaStreamingZoneListComponent* component)
                                                       { component->getZones().resolve(database); });
    PSSG::forEachListed<wgaTwoWayStreamingZoneList>(database, &wgaTwoWayStreamingZoneList::s_element,
                                                    [](wgaTwoWayStreamingZoneList* list)
                                                    { list->getBlocks().resolve(); });
}

// ---- Shape ----------------------------------------------------------------------------------------------

dnoShape* wgaStreamingZone::getShape() const
{
    // The link may hold a plain node instead of a shape, as setShapeType makes for NONE. Such a
    // zone has no volume, so null here also means that nothing can intersect it and that it is
    // drawn as a marker.
    return m_shape != nullptr && m_shape->isTypeOf(&dnoShape::s_element) ? static_cast<dnoShape*>(m_shape) : nullptr;
}

PResult wgaStreamingZone::setShape(PSSG::PNode* shape, PSSG::PLinkHandler* handler)
{
    // The member is passed along with the zone so that the helper can change the link itself.
    // Cloning passes a null handler.
    return wgaLinkShape(this, m_shape, shape, handler);
}

void wgaStreamingZone::deleteShape() { wgaDeleteShape(this, m_shape); }

void wgaStreamingZone::setShapeType(wgaEShapeType type)
{
    // Swaps the shape for a new one: create the node, make the zone its user, detach from the old
    // one, link the new one, take over parent and position, then delete the old one. For a type
    // other than BOX or NONE nothing is created, yet the old shape still goes.
    m_shapeType = type;
    PSSG::PDatabase* database = getDatabase();
    PSSG::PNode* created = nullptr;
    if (type == BOX || type == NONE)
    {
        // Several zones can create shapes in one database, so the node's name is made unique.
        // Without a name no node is created.
        PSSG::PDatabaseUniqueNameHelper name(database, type == BOX ? "streamingZoneShape" : "streamingZoneNode");
        const PSSG::PElement* kind = type == BOX ? &dnoBoxShape::s_element : &PSSG::PNode::s_element;
        PSSG::PObject* object =
            name.getText() != nullptr ? database->createAndAddObject(kind, name.getText()) : nullptr;
        // Both kinds created above are nodes, so the cast holds; a null stays null.
        created = static_cast<PSSG::PNode*>(object);
        if (created != nullptr && type == NONE)
            created->setBounds(PSSG::PVector4{-c_nodeHalfExtent, -c_nodeHalfExtent, -c_nodeHalfExtent, 0.0f},
                               PSSG::PVector4{c_nodeHalfExtent, c_nodeHalfExtent, c_nodeHalfExtent, 0.0f});
    }
    if (created != nullptr)
        (void)created->addUserData(this, &PSSG::PLinkHandlerLinkResolver::s_singleton);
    // The old pointer is kept aside because the link below overwrites m_shape, and the old node is
    // still needed for its parent and position.
    PSSG::PNode* old = m_shape;
    if (old != nullptr)
        (void)old->removeUserData(this);
    PSSG::PLinkProxy<PSSG::PNode> proxy(&m_shape);
    // The link must never be left on the old shape, which goes below.
    if (PSSG::PLinkHandlerLinkResolver::s_singleton.link(this, created, proxy) != PSSG::PE_RESULT_NO_ERROR)
        m_shape = created;
    // A first shape has nothing to inherit, so it stays where it was created, without a parent
    // from here.
    if (old == nullptr)
        return;
    if (created != nullptr)
    {
        // The new node becomes a sibling of the old one, so that the local position copied next is
        // measured in the same frame.
        if (PSSG::PNode* parent = old->getParent())
            (void)parent->addChild(created);
        // Only the translation row is taken over; rotation and scale stay those of the new node.
        // An old box at (10, 0, 5) with a scale of 2 gives a new one at (10, 0, 5) with its own
        // scale.
        PSSG::PMatrix4 matrix = created->getLocalMatrix();
        matrix.m_rows[3] = old->getLocalMatrix().m_rows[3];
        created->setLocalMatrix(matrix);
        // The drawing reads the global matrix, so it is brought up to date with the new parent and
        // position at once.
        created->updateGlobalMatrix();
    }
    // Deleted last, after its parent and matrix have been read and the zone no longer links to it.
    delete old;
}

// ---- Manual objects --------------------------------------------------------------------------------------

bool wgaStreamingZone::addManualObject(PSSG::PObject& object)
{
    // What gets listed is the owner that the lookup reports, which may be another object than the
    // one passed in.
    PSSG::PObject* owner = nullptr;
    if (wgaStreamableObject::s_getStreamableObject(object, &owner) == nullptr)
        return false;
    // An owner already listed counts as success, so registration can run again over the same names
    // without making duplicates.
    for (uint32_t i = 0; i < m_manualObjects.size(); ++i)
        if (m_manualObjects[i] == owner)
            return true;
    m_manualObjects.push_back(owner);
    return true;
}

void wgaStreamingZone::removeManualObject(PSSG::PObject& object)
{
    // An object that no longer counts as streamable (an entity whose game
    // object went, a node moved under the transient root) may still be
    // listed: it goes too, so that no entry outlives its object.
    PSSG::PObject* owner = nullptr;
    // The owner is handled here only when it differs from the object; the call below covers the
    // object itself, and does nothing if it is not listed.
    if (wgaStreamableObject::s_getStreamableObject(object, &owner) != nullptr && owner != &object)
        forgetManualObject(owner);
    forgetManualObject(&object);
}

void wgaStreamingZone::forgetManualObject(const PSSG::PObject* object)
{
    // addManualObject lists an object once, so the search can stop at the first match.
    for (uint32_t i = 0; i < m_manualObjects.size(); ++i)
    {
        if (m_manualObjects[i] != object)
            continue;
        // Its name must not bring it back at the next registration or save.
        const char* name = object->getName();
        // Every equal name goes, from the back so that a removal does not disturb entries still to
        // be checked: with names A, B, A, forgetting A visits 2, 1, 0 and leaves B. An object
        // without a name skips the loop.
        for (uint32_t k = m_manualObjectNames.size(); name != nullptr && k-- > 0;)
            if (m_manualObjectNames[k].equals(name))
                m_manualObjectNames.remove(k);
        m_manualObjects.remove(i);
        return;
    }
}

void wgaStreamingZone::addManualObjectName(const char* name)
{
    // Null and empty names are dropped. Repeated names are kept, since addManualObject filters
    // them once they resolve to an object.
    if (name != nullptr && name[0] != '\0')
        m_manualObjectNames.push_back(CommonCore::tvString(name));
}

void wgaStreamingZone::storeManualObjectNames()
{
    // Rebuilds the names from the objects listed now, so a name that no listed object bears does
    // not survive this call.
    m_manualObjectNames.clear();
    for (uint32_t i = 0; i < m_manualObjects.size(); ++i)
        m_manualObjectNames.push_back(CommonCore::tvString(m_manualObjects[i]->getName()));
}

// ---- Streaming ----------------------------------------------------------------------------------------

void wgaStreamingZone::registerStreamingItems()
{
    PSSG::PDatabase* database = getDatabase();
    // Names are turned into objects here rather than at load. A name that finds nothing is skipped
    // but stays in the list, so a later registration tries it again.
    for (uint32_t i = 0; i < m_manualObjectNames.size(); ++i)
        if (PSSG::PObject* object = database->link(m_manualObjectNames[i].c_str()))
            (void)addManualObject(*object);
    // Tested after the names, so the manual objects are resolved even for a zone without a
    // context.
    if (m_streamingContext == nullptr)
        return;
    for (uint32_t i = 0; i < m_manualObjects.size(); ++i)
    {
        // Asked again for each object, because one that was streamable when it was listed may no
        // longer be.
        wgaStreamableObject* streamable = wgaStreamableObject::s_getStreamableObject(*m_manualObjects[i]);
        if (streamable == nullptr)
            continue;
        // The object sorts its items into two lists. Only those of the zone become members of its
        // context; the global ones are not used here.
        CommonCore::tvStreamingItemList global, zone;
        streamable->collectStreamingItems(global, zone);
        m_streamingContext->appendMembers(zone.m_items);
    }
}

bool wgaStreamingZone::addItemsIfIntersecting(const PSSG::Extra::POrientedBox& volume,
                                              const CommonCore::tvStreamingItemList& items)
{
    // True means that the volume touches the zone and the items were handed to its context. A zone
    // with a plain node or without a context takes nothing.
    const dnoShape* shape = getShape();
    if (shape == nullptr || m_streamingContext == nullptr || !shape->intersectsVolume(volume))
        return false;
    m_streamingContext->addMembers(items.m_items);
    return true;
}

urmStreamingContext* wgaStreamingZone::renewStreamingContext()
{
    // The previous context is neither flushed nor destroyed here: it passes to the caller, who has
    // to dispose of it. The destructor only cleans up the current one.
    urmStreamingContext* previous = m_streamingContext;
    m_streamingContext = resources().createStreamingContext(getName());
    return previous;
}

bool wgaStreamingZone::isActive() const { return m_streamingContext != nullptr && m_streamingContext->isActive(); }

bool wgaStreamingZone::isLoaded() const
{
    return m_streamingContext != nullptr && m_streamingContext->isLoadedActive();
}

// Asked of the context itself, not derived from isLoaded. Without a context a zone counts as
// unloaded, and never as active or loaded.
bool wgaStreamingZone::isUnloaded() const { return m_streamingContext == nullptr || m_streamingContext->isIdle(); }

void wgaStreamingZone::setActive(bool active)
{
    if (m_streamingContext != nullptr)
        m_streamingContext->setActive(active);
}

void wgaStreamingZone::setManualLoadAll(bool)
{
    // Reaches every zone in the database, this one included.
    PSSG::forEachListed<wgaStreamingZone>(getDatabase(), &s_element,
                                          [](wgaStreamingZone* zone) { zone->m_manualLoad = true; });
}

void wgaStreamingZone::setManualUnloadAllButThis(bool)
{
    PSSG::forEachListed<wgaStreamingZone>(getDatabase(), &s_element,
                                          [](wgaStreamingZone* zone) { zone->m_manualLoad = false; });
    // Set after the loop, which clears the flag of this zone too.
    m_manualLoad = true;
}

// ---- Cloning and files -----------------------------------------------------------------------------------

PResult wgaStreamingZone::cloneData(PSSG::PObject* clone, PSSG::PLinkHandler* handler)
{
    PResult result = PSSG::PObject::cloneData(clone, handler);
    wgaStreamingZone* copy = zoneOf(clone);
    // An error of the base comes first; a clone that is not a zone is an invalid argument.
    if (result != PSSG::PE_RESULT_NO_ERROR || copy == nullptr)
        return result != PSSG::PE_RESULT_NO_ERROR ? result : PSSG::PE_RESULT_INVALID_ARGUMENT;
    // Written to the field directly: setShapeType would create a fresh default shape, while the
    // copy is to get a clone of this zone's.
    copy->m_shapeType = m_shapeType;
    if (m_shape == nullptr)
        return PSSG::PE_RESULT_NO_ERROR;
    // Each zone has a shape of its own, so the node is cloned into the copy's database instead of
    // shared. If that fails, the clone's error is passed on.
    PSSG::PNode* shape = m_shape->clone(copy->getDatabase(), &result);
    if (shape == nullptr)
        return result;
    // The copy carries the user data of its original: this zone.
    (void)shape->removeUserData(this);
    return copy->setShape(shape, nullptr);
}

PResult wgaStreamingZone::load(PSSG::PParser& parser)
{
    // Stored directly, without setTag, so loading a zone does not resolve every tag list in the
    // database.
    if (const char* tag = PSSG::getTextAttribute(parser, s_tagIndex))
        m_tag = tag;
    const char* shapeText = PSSG::getTextAttribute(parser, s_shapeIndex);
    // The shape is the one attribute a zone cannot load without.
    if (shapeText == nullptr)
        return PSSG::PE_RESULT_CORRUPT_DATA_SOURCE;
    // The proxy lets the parser write m_shape itself when it settles the link.
    PSSG::PLinkProxy<PSSG::PNode> proxy(&m_shape);
    PResult result = parser.requestLink(this, shapeText, proxy);
    if (result != PSSG::PE_RESULT_NO_ERROR)
        return result;
    // Both values start from their defaults and the results of the reads are dropped, so neither
    // attribute is required.
    int32_t shapeType = m_shapeType;
    int32_t manualObjectCount = 0;
    (void)parser.exchangeInt(s_shapeTypeIndex, shapeType);
    (void)parser.exchangeInt(s_manualObjectCountIndex, manualObjectCount);
    m_shapeType = static_cast<wgaEShapeType>(shapeType);
    // The base data comes before the MANUALOBJECT children, the order in which save writes them.
    result = PSSG::PObjectSerialization::loadBase(*this, parser);
    // The count must be matched by that many children: a count of 3 with only 2 MANUALOBJECT
    // elements ends as corrupt data. A count of 0 or less reads none.
    for (int32_t i = 0; i < manualObjectCount && result == PSSG::PE_RESULT_NO_ERROR; ++i)
    {
        const char* ref =
            parser.getCurrentElement() == &s_manualObjectElement ? PSSG::getTextAttribute(parser, s_refIndex) : nullptr;
        if (ref == nullptr)
            return PSSG::PE_RESULT_CORRUPT_DATA_SOURCE;
        // Only the name is kept, as the object may not exist yet; registerStreamingItems looks it
        // up.
        m_manualObjectNames.push_back(CommonCore::tvString(ref));
        result = PSSG::leaveElement(parser);
    }
    // Anything left in the element after the counted children is skipped.
    return result != PSSG::PE_RESULT_NO_ERROR ? result : PSSG::skipRestOfElement(parser);
}

PResult wgaStreamingZone::save(PSSG::PParser& parser)
{
    // The names no manual object answers to yet are kept as they are.
    CommonCore::tvVector<const char*> refs;
    // The list borrows the text of the objects and of the stored names, so neither may change
    // until saving is done.
    for (uint32_t i = 0; i < m_manualObjects.size(); ++i)
        refs.push_back(m_manualObjects[i]->getName() != nullptr ? m_manualObjects[i]->getName() : "");
    // Stored names are compared only with the names of listed objects, which fill the first
    // entries. Objects A and B with stored names B and C give A, B, C: B is already there, C is
    // added, and the count written is 3.
    const uint32_t resolved = refs.size();
    for (uint32_t i = 0; i < m_manualObjectNames.size(); ++i)
    {
        bool listed = false;
        for (uint32_t k = 0; k < resolved && !listed; ++k)
            listed = m_manualObjectNames[i].equals(refs[k]);
        if (!listed)
            refs.push_back(m_manualObjectNames[i].c_str());
    }
    // The enum is copied into a 32-bit integer because the writer takes the address of the value.
    int32_t shapeType = m_shapeType;
    int32_t manualObjectCount = int32_t(refs.size());
    PSSG::PLinkProxy<PSSG::PNode> proxy(&m_shape);
    // Attributes, then the base data, then the children, as load expects them. After the first
    // error each later step is skipped and that error is returned.
    PResult result = parser.writeAttribute(s_tagIndex, PSSG::PE_ATTRIBUTE_KIND_STRING,
                                           m_tag.c_str() != nullptr ? m_tag.c_str() : "");
    if (result == PSSG::PE_RESULT_NO_ERROR)
        result = parser.writeLinkAttribute(s_shapeIndex, PSSG::PE_ATTRIBUTE_KIND_LINK, &proxy);
    if (result == PSSG::PE_RESULT_NO_ERROR)
        result = parser.writeAttribute(s_shapeTypeIndex, PSSG::PE_ATTRIBUTE_KIND_INT, &shapeType);
    if (result == PSSG::PE_RESULT_NO_ERROR)
        result = parser.writeAttribute(s_manualObjectCountIndex, PSSG::PE_ATTRIBUTE_KIND_INT, &manualObjectCount);
    if (result == PSSG::PE_RESULT_NO_ERROR)
        result = PSSG::PObjectSerialization::saveBase(*this, parser);
    // One empty element per name, exactly as many as the count written above.
    for (uint32_t i = 0; i < refs.size() && result == PSSG::PE_RESULT_NO_ERROR; ++i)
    {
        result = parser.beginElement(&s_manualObjectElement);
        if (result == PSSG::PE_RESULT_NO_ERROR)
            result = parser.writeAttribute(s_refIndex, PSSG::PE_ATTRIBUTE_KIND_STRING, refs[i]);
        if (result == PSSG::PE_RESULT_NO_ERROR)
            result = parser.endEmptyElement();
    }
    return result;
}

bool wgaStreamingZone::s_registerElementTypes()
{
    // Both elements are registered, but only the zone gets load and save members, since it handles
    // its MANUALOBJECT children itself.
    PSSG::PElement::s_register(s_element);
    PSSG::PElement::s_register(s_manualObjectElement);
    return PSSG::PObjectSerialization::registerMembers<wgaStreamingZone>(&s_element);
}

// ---- Editor drawing ---------------------------------------------------------------------------------------

bool wgaStreamingZone::s_drawShape(PSSG::PObject* object, const amaDrawOptions* options)
{
    wgaStreamingZone* zone = zoneOf(object);
    if (zone == nullptr || zone->m_shape == nullptr)
        return false;
    if (dnoShape* shape = zone->getShape())
    {
        // The colour is also stored in the shape, where the selected drawing reads it back.
        shape->setDebugColor(c_shapeColour);
        shape->debugDraw(c_shapeColour, flagsOf(options));
        return true;
    }
    // A plain node has nothing to draw, so a marker shows where it is. Without a draw manager
    // nothing is drawn and the result is false.
    dtoDebugDrawManager* draw = dtoDebugDrawManager::s_getInstance();
    return draw != nullptr && draw->drawAtTransform(zone->m_shape->getGlobalMatrix(), c_markerSize, c_markerColour, 0);
}

bool wgaStreamingZone::s_drawSelected(PSSG::PObject* object, const amaDrawOptions* options)
{
    wgaStreamingZone* zone = zoneOf(object);
    dtoDebugDrawManager* draw = dtoDebugDrawManager::s_getInstance();
    // The draw manager is required even for a real shape, as the lines below need it too.
    if (zone == nullptr || zone->m_shape == nullptr || draw == nullptr)
        return false;
    const uint32_t flags = flagsOf(options);
    if (dnoShape* shape = zone->getShape())
        shape->debugDrawSecondary(shape->getDebugColor(), flags);
    else
        (void)draw->drawAtTransform(zone->m_shape->getGlobalMatrix(), c_selectedMarkerSize, c_markerColour, 0);
    if ((flags & c_drawManualLinks) != 0)
    {
        // All lines to manual objects start at the zone's shape.
        const PSSG::PVector4 from = positionOf(*zone->m_shape);
        for (uint32_t i = 0; i < zone->m_manualObjects.size(); ++i)
        {
            // A listed object is drawn to only if it has a position: a node uses its own, an
            // entity that of its root node. Others, and entities without a root node, get no line.
            PSSG::PObject* manual = zone->m_manualObjects[i];
            const PSSG::PNode* node = nullptr;
            if (manual->isTypeOf(&PSSG::PNode::s_element))
                node = static_cast<const PSSG::PNode*>(manual);
            else if (manual->isTypeOf(&wacEntity::s_element))
                node = static_cast<const wacEntity*>(manual)->getRootNode();
            if (node != nullptr)
                (void)draw->drawLine(from, positionOf(*node), c_manualLinkColour, c_linkLine);
        }
    }
    if ((flags & c_drawZoneLinks) != 0)
        wgaDrawLinksToZone(zone);
    // True once the zone itself could be drawn, whether or not any lines were.
    return true;
}

PSSG::PNode* wgaStreamingZone::s_getRoot(PSSG::PObject* object)
{
    // Takes any object, and gives null for one that is not a zone.
    const wgaStreamingZone* zone = zoneOf(object);
    return zone != nullptr ? zone->getRoot() : nullptr;
}

} // namespace Tarvel
