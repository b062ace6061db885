// dnoPortal.cpp
#include "engine/display/displaynodes/dnoPortal.h"

#include "common/commoncore/tvReflectedType.h"
#include "engine/appli/amaMainObjects.h"
#include "engine/display/displaynodes/dnoShape.h"
#include "engine/display/displaytool/dtoDebugDrawManager.h"
#include "engine/world/worldcore/wcoCommonCoreReflectedTypes.h"
#include "engine/world/worldcore/wcoSceneGraphFactory.h"
#include "engine/world/worldgame/wgaVisibilityZone.h"
#include "scenegraph/core/PSSGDatabase.h"
#include "scenegraph/core/PSSGPropertyDefinition.h"
#include "scenegraph/io/PSSGParser.h"

#include <cstddef>
#include <iterator>

namespace Tarvel
{
namespace
{
// Links two visibility zones through a box-shaped opening. Zone names come from the level file,
// the editor or a clone; relinkZone turns each name into a zone pointer and keeps the portal
// entered in that zone's portal list, so names are the source and pointers are derived from them.
// For visibility, narrowFrustum shrinks a view-projection to the part of the screen the box
// covers. The static functions at the end are the type-checked entry points for drawing and the
// registration of the type's fields and editor properties.
int32_t s_firstZoneNameIndex = 0;
int32_t s_secondZoneNameIndex = 0;
int32_t s_initiallyOpenIndex = 0;

// Each entry holds the address of an index above, and load and save pass that index's value to the
// parser. The kinds must agree with the calls made there: text for the two names, an int for the
// flag.
PSSG::PAttributeDefinition s_portalAttributes[] = {
    {"firstZoneName", &s_firstZoneNameIndex, PSSG::PE_ATTRIBUTE_KIND_STRING},
    {"secondZoneName", &s_secondZoneNameIndex, PSSG::PE_ATTRIBUTE_KIND_STRING},
    {"initiallyOpen", &s_initiallyOpenIndex, PSSG::PE_ATTRIBUTE_KIND_INT},
};

// A tvString can return null from c_str(), so save and cloneData go through this to pass on an
// empty string instead.
const char* textOrEmpty(const CommonCore::tvString& text) { return text.c_str() != nullptr ? text.c_str() : ""; }

// Row-vector product: a point times a, then times b.
PSSG::PMatrix4 multiply(const PSSG::PMatrix4& a, const PSSG::PMatrix4& b)
{
    PSSG::PMatrix4 out;
    for (uint32_t i = 0; i < 4; ++i)
    {
        const PSSG::PVector4& r = a.m_rows[i];
        const PSSG::PVector4* c = b.m_rows;
        // Row i of the result is row i of a multiplied by b: a row (1, 0, 0, 0) in a picks out the
        // first row of b. The result is built in a local, so a caller may assign it over one of
        // the operands.
        out.m_rows[i] = PSSG::PVector4{r.x * c[0].x + r.y * c[1].x + r.z * c[2].x + r.w * c[3].x,
                                       r.x * c[0].y + r.y * c[1].y + r.z * c[2].y + r.w * c[3].y,
                                       r.x * c[0].z + r.y * c[1].z + r.z * c[2].z + r.w * c[3].z,
                                       r.x * c[0].w + r.y * c[1].w + r.z * c[2].w + r.w * c[3].w};
    }
    return out;
}

// The midpoint is taken in local space and then transformed, so it stays the centre of a rotated
// box. Local x bounds of -1 and 3 give a local x of 1.
PSSG::PVector4 boxCentre(const PSSG::PNode& node)
{
    const PSSG::PVector4& lo = node.getBoundsMin();
    const PSSG::PVector4& hi = node.getBoundsMax();
    return node.getGlobalMatrix().transformPoint((lo.x + hi.x) * 0.5f, (lo.y + hi.y) * 0.5f, (lo.z + hi.z) * 0.5f);
}

// ---- Editor description ------------------------------------------------------------

dnoPortal& portalOf(PSSG::PBase* object) { return *static_cast<dnoPortal*>(object); }
// The cast is unchecked: object must be a dnoPortal. The accessors below are declared against
// dnoPortal::s_element for that reason.
const dnoPortal& portalOf(const PSSG::PBase* object) { return *static_cast<const dnoPortal*>(object); }

template <uint32_t I>
int32_t getZoneNameProperty(void* value, const PSSG::PBase* object, uint32_t)
{
    *static_cast<const char**>(value) = portalOf(object).getZoneName(I);
    return 0;
}
template <uint32_t I>
int32_t setZoneNameProperty(PSSG::PBase* object, const void* value, uint32_t)
{
    portalOf(object).setZoneName(I, static_cast<const char*>(value));
    return 0;
}
// The editor exchanges this flag as a bool, while the level file holds it as an int; the two paths
// must not share a buffer type.
int32_t getInitiallyOpen(void* value, const PSSG::PBase* object, uint32_t)
{
    *static_cast<bool*>(value) = portalOf(object).isInitiallyOpen();
    return 0;
}
int32_t setInitiallyOpen(PSSG::PBase* object, const void* value, uint32_t)
{
    portalOf(object).setInitiallyOpen(*static_cast<const bool*>(value));
    return 0;
}
int32_t getIsOpen(void* value, const PSSG::PBase* object, uint32_t)
{
    *static_cast<bool*>(value) = portalOf(object).isOpen();
    return 0;
}
int32_t setIsOpen(PSSG::PBase* object, const void* value, uint32_t)
{
    portalOf(object).setOpen(*static_cast<const bool*>(value));
    return 0;
}

// IsOpen can be edited here but has no attribute in the table above, so save does not write it;
// InitiallyOpen is the state that is written.
PSSG::PPropertyAccessor s_portalProperties[] = {
    {"FirstZone", PSSG::PE_PROPERTY_TEXT, &dnoPortal::s_element, &getZoneNameProperty<0>, &setZoneNameProperty<0>},
    {"SecondZone", PSSG::PE_PROPERTY_TEXT, &dnoPortal::s_element, &getZoneNameProperty<1>, &setZoneNameProperty<1>},
    {"InitiallyOpen", PSSG::PE_PROPERTY_BOOL, &dnoPortal::s_element, &getInitiallyOpen, &setInitiallyOpen},
    {"IsOpen", PSSG::PE_PROPERTY_BOOL, &dnoPortal::s_element, &getIsOpen, &setIsOpen},
};
// A new property needs an entry here as well as in the array above, because the definition takes
// its count from this array.
PSSG::PPropertyRecord* s_portalRecords[] = {&s_portalProperties[0], &s_portalProperties[1], &s_portalProperties[2],
                                            &s_portalProperties[3]};
// The display name is the base's, as the editor has always shown it.
PSSG::PPropertyDefinition s_portalDefinition(&dnoPortal::s_element, "PObject", uint32_t(std::size(s_portalRecords)),
                                             s_portalRecords);

const wcoSceneGraphFactoryOf<dnoPortal> s_portalFactory;
} // namespace

// Offsets of the private fields, for the reflected type.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
struct dnoPortalFields
{
    static constexpr uint32_t c_zoneNames0 = uint32_t(offsetof(dnoPortal, m_zoneNames));
    // Array elements are contiguous, so the second name lies one tvString after the first: at
    // offset 200 with a size of 16, it would be at 216.
    static constexpr uint32_t c_zoneNames1 = c_zoneNames0 + uint32_t(sizeof(CommonCore::tvString));
    static constexpr uint32_t c_isOpen = uint32_t(offsetof(dnoPortal, m_isOpen));
    static constexpr uint32_t c_initiallyOpen = uint32_t(offsetof(dnoPortal, m_initiallyOpen));
    static constexpr uint32_t c_debugDrawOptions = uint32_t(offsetof(dnoPortal, m_debugDrawOptions));
};
#pragma GCC diagnostic pop

PSSG::PElement dnoPortal::s_element("PORTAL", &PSSG::PObject::s_create<dnoPortal>, &PSSG::PNode::s_element,
                                    s_portalAttributes, int32_t(std::size(s_portalAttributes)), 0);

// A new portal gets a cube centred on its local origin. These bounds are the opening itself:
// narrowFrustum and the editor drawing both work from them.
dnoPortal::dnoPortal(PSSG::PDatabase* database, const char* name) : PSSG::PNode(database, name)
{
    setBounds(PSSG::PVector4{-c_initialHalfExtent, -c_initialHalfExtent, -c_initialHalfExtent, 0.0f},
              PSSG::PVector4{c_initialHalfExtent, c_initialHalfExtent, c_initialHalfExtent, 0.0f});
}

dnoPortal::~dnoPortal()
{
    // A portal left in a zone's list would be read, freed, by the next walk
    // through that zone.
    for (wgaVisibilityZone*& zone : m_zones)
    {
        // Relies on onZoneDeleted having cleared the end of a zone that was destroyed earlier,
        // since a stale pointer would be dereferenced here.
        if (zone != nullptr)
            zone->removePortal(this);
        zone = nullptr;
    }
}

// Reads the names and the flag, then the node's own data. It does not look the zones up: the
// pointers stay as they are until one of the relink paths runs.
PSSG::PResult dnoPortal::load(PSSG::PParser& parser)
{
    // A name declared with another kind is not read, and a name not read is
    // empty.
    const char* first = PSSG::getTextAttribute(parser, s_firstZoneNameIndex);
    m_zoneNames[0] = first != nullptr ? first : "";
    const char* second = PSSG::getTextAttribute(parser, s_secondZoneNameIndex);
    m_zoneNames[1] = second != nullptr ? second : "";
    // Starts at 1, so the portal is initially open unless exchangeInt stores 0; its result is
    // deliberately ignored.
    int32_t open = 1;
    (void)parser.exchangeInt(s_initiallyOpenIndex, open);
    setInitiallyOpen(open != 0);
    return PSSG::PNode::load(parser);
}

PSSG::PResult dnoPortal::save(PSSG::PParser& parser)
{
    // The attribute is of the int kind, so the bool is widened into an int whose address can be
    // handed to the parser.
    int32_t open = m_initiallyOpen ? 1 : 0;
    PSSG::PResult result =
        parser.writeAttribute(s_firstZoneNameIndex, PSSG::PE_ATTRIBUTE_KIND_STRING, textOrEmpty(m_zoneNames[0]));
    if (result == PSSG::PE_RESULT_NO_ERROR)
        result =
            parser.writeAttribute(s_secondZoneNameIndex, PSSG::PE_ATTRIBUTE_KIND_STRING, textOrEmpty(m_zoneNames[1]));
    if (result == PSSG::PE_RESULT_NO_ERROR)
        result = parser.writeAttribute(s_initiallyOpenIndex, PSSG::PE_ATTRIBUTE_KIND_INT, &open);
    // The first failing write stops the sequence: later attributes and the node's data are then
    // not written, and that error is returned.
    return result != PSSG::PE_RESULT_NO_ERROR ? result : PSSG::PNode::save(parser);
}

PSSG::PResult dnoPortal::cloneData(PSSG::PObject* clone, PSSG::PLinkHandler* handler)
{
    const PSSG::PResult result = PSSG::PNode::cloneData(clone, handler);
    if (result != PSSG::PE_RESULT_NO_ERROR)
        return result;
    // clone must be a dnoPortal, as the cast does not check it. The node's part has been copied by
    // now; if that fails, the names and links are left untouched.
    auto* copy = static_cast<dnoPortal*>(clone);
    copy->m_zoneNames[0] = textOrEmpty(m_zoneNames[0]);
    copy->m_zoneNames[1] = textOrEmpty(m_zoneNames[1]);
    // Zone pointers are not copied. The copy looks its names up in its own database and enters
    // itself in the lists of the zones it finds.
    copy->relinkZones();
    return PSSG::PE_RESULT_NO_ERROR;
}

void dnoPortal::setZoneName(uint32_t index, const char* name)
{
    // The mask keeps any index inside the two-element array: 2 addresses end 0 and 3 addresses end
    // 1. The name must be stored before relinkZone, which reads it back.
    m_zoneNames[index & 1] = name != nullptr ? name : "";
    relinkZone(index);
}

// Brings one end's pointer in line with its name. Without a database, with an empty name or with
// no match, the end becomes null and the portal leaves the zone it was in.
void dnoPortal::relinkZone(uint32_t index)
{
    index &= 1;
    PSSG::PDatabase* database = getDatabase();
    const char* name = m_zoneNames[index].c_str();
    PSSG::PObject* found = database != nullptr && name != nullptr && name[0] != '\0' ? database->link(name) : nullptr;
    // The lookup is by name and can return an object of another type, which counts as no zone. The
    // test must come before the cast.
    wgaVisibilityZone* zone = found != nullptr && found->isTypeOf(&wgaVisibilityZone::s_element)
                                  ? static_cast<wgaVisibilityZone*>(found)
                                  : nullptr;
    // Leaving early when nothing changed makes repeated relinking harmless: the portal is not
    // added to the same zone's list again.
    if (zone == m_zones[index])
        return;
    // The old zone is told first, while m_zones still holds its pointer; after the assignment
    // there would be no way to reach it.
    if (m_zones[index] != nullptr)
        m_zones[index]->removePortal(this);
    m_zones[index] = zone;
    if (zone != nullptr)
        zone->addPortal(this);
}

void dnoPortal::relinkZones()
{
    relinkZone(0);
    relinkZone(1);
}

// The dying zone is not called back. Both ends are tested because both may name the same zone, and
// the names are kept, so a later relink can attach to another zone of that name.
void dnoPortal::onZoneDeleted(const wgaVisibilityZone* zone)
{
    for (wgaVisibilityZone*& end : m_zones)
        if (end == zone)
            end = nullptr;
}

// Must be called once the zone already bears its new name, since that is read from the zone. When
// "Hall" becomes "Lobby", an end naming "Hall" follows it to "Lobby".
void dnoPortal::onZoneRenamed(const char* oldName, wgaVisibilityZone* zone)
{
    for (uint32_t i = 0; i < 2; ++i)
    {
        if (zone != nullptr && oldName != nullptr && m_zoneNames[i] == oldName)
            m_zoneNames[i] = zone->getName() != nullptr ? zone->getName() : "";
        // Runs for both ends even when the name did not change: an end that already named "Lobby"
        // without finding a zone can now find this one.
        relinkZone(i);
    }
}

// Projects the box's eight corners, takes their enclosing screen rectangle and stretches it to
// fill the view. out is the unchanged view when the camera is in the box or a corner lies behind
// it. Passing the result into another portal's call narrows it further.
void dnoPortal::narrowFrustum(const PSSG::PMatrix4& viewProjection, const PSSG::PVector4& cameraPosition,
                              PSSG::PMatrix4& out) const
{
    out = viewProjection;
    const PSSG::PMatrix4& global = getGlobalMatrix();
    const PSSG::PVector4& lo = getBoundsMin();
    const PSSG::PVector4& hi = getBoundsMax();
    // In the portal's local space the box is aligned to the axes, so plain range comparisons
    // suffice however the node is rotated. A camera exactly on a face counts as inside.
    const PSSG::PVector4 camera = PSSG::PMatrix4::affineInverse(global).transformPoint(cameraPosition);
    if (lo.x <= camera.x && camera.x <= hi.x && lo.y <= camera.y && camera.y <= hi.y && lo.z <= camera.z &&
        camera.z <= hi.z)
        return;

    // The box's corners through the global matrix, then the view.
    const PSSG::PMatrix4 toClip = multiply(global, viewProjection);
    float minX = 0.0f, maxX = 0.0f, minY = 0.0f, maxY = 0.0f;
    for (uint32_t k = 0; k < 8; ++k)
    {
        const PSSG::PVector4 p = PSSG::boxCorner(lo, hi, k);
        const PSSG::PVector4* r = toClip.m_rows;
        // The corner is a point, so row 3 is added with a weight of 1. Clip z is not computed
        // because the rectangle needs x, y and w alone.
        const float x = p.x * r[0].x + p.y * r[1].x + p.z * r[2].x + r[3].x;
        const float y = p.x * r[0].y + p.y * r[1].y + p.z * r[2].y + r[3].y;
        const float w = p.x * r[0].w + p.y * r[1].w + p.z * r[2].w + r[3].w;
        // Behind the camera the projection folds over: keep the whole view.
        if (w < 0.0f)
            return;
        // Dividing by w gives screen coordinates where the view spans -1 to 1: x = 1 with w = 4
        // lands at 0.25.
        const float px = x / w;
        const float py = y / w;
        // The first corner seeds all four limits. Without the k == 0 test the initial zeros would
        // take part, and corners at 0.3 and 0.6 would give a minimum of 0 instead of 0.3.
        minX = k == 0 || px < minX ? px : minX;
        maxX = k == 0 || px > maxX ? px : maxX;
        minY = k == 0 || py < minY ? py : minY;
        maxY = k == 0 || py > maxY ? py : maxY;
    }
    // Clamping to the current view keeps the parts of the opening beyond its edges from widening
    // the result: a rectangle from 0.2 to 1.7 is cut to 0.2 to 1.
    maxX = maxX < 1.0f ? maxX : 1.0f;
    maxY = maxY < 1.0f ? maxY : 1.0f;
    minX = minX > -1.0f ? minX : -1.0f;
    minY = minY > -1.0f ? minY : -1.0f;

    // Maps [minX, maxX] x [minY, maxY] onto [-1, 1] x [-1, 1]. A rectangle
    // without width gives a view that is not finite, which the zone walk
    // passes.
    PSSG::PMatrix4 narrow = PSSG::PMatrix4::identity();
    narrow.m_rows[0].x = 2.0f / (maxX - minX);
    narrow.m_rows[1].y = 2.0f / (maxY - minY);
    // Row 3 is multiplied by clip w, so after the division it acts as a constant shift. For minX =
    // 0 and maxX = 0.5 the scale is 4 and the shift -1, which sends 0 to -1 and 0.5 to 1.
    narrow.m_rows[3].x = -(maxX + minX) / (maxX - minX);
    narrow.m_rows[3].y = -(maxY + minY) / (maxY - minY);
    // narrow comes second because it works on clip coordinates; its z and w columns are still
    // identity, so depth is unaffected.
    out = multiply(viewProjection, narrow);
}

void dnoPortal::drawZoneLinks(const float portalEnd[4], const float zoneEnd[4]) const
{
    dtoDebugDrawManager* draw = dtoDebugDrawManager::s_getInstance();
    if (draw == nullptr)
        return;
    const PSSG::PVector4 colours[2] = {{portalEnd[0], portalEnd[1], portalEnd[2], portalEnd[3]},
                                       {zoneEnd[0], zoneEnd[1], zoneEnd[2], zoneEnd[3]}};
    for (const wgaVisibilityZone* zone : m_zones)
    {
        // An end that is unlinked, or whose zone has no shape, has no centre to aim at and gets no
        // line.
        const dnoShape* shape = zone != nullptr ? zone->getShape() : nullptr;
        if (shape == nullptr)
            continue;
        // Both centres are in world space. The portal comes first, to match the order of colours.
        const PSSG::PVector4 points[2] = {boxCentre(*this), boxCentre(*shape)};
        draw->drawLines(0, points, colours, nullptr, 2, nullptr, 0);
    }
}

void dnoPortal::drawEditor()
{
    dtoDebugDrawManager* draw = dtoDebugDrawManager::s_getInstance();
    if (draw == nullptr)
        return;
    // Dimming lowers the yellow box from 255 to 25 per channel and leaves its alpha at 255.
    const bool dimmed = (m_debugDrawOptions & DEBUG_DIMMED) != 0;
    const float box[4] = {dimmed ? 25.0f : 255.0f, dimmed ? 25.0f : 255.0f, 0.0f, 255.0f};
    (void)draw->drawBox(getGlobalMatrix(), getBoundsMin(), getBoundsMax(), box, 2);
    static const float c_portalEnd[4] = {150.0f, 255.0f, 255.0f, 255.0f};
    static const float c_zoneEnd[4] = {0.0f, 50.0f, 140.0f, 255.0f};
    static const float c_faint[4] = {0.0f, 25.0f, 25.0f, 255.0f};
    // The highlight flag outranks dimming: the faint colours are used when the portal is dimmed
    // and its links are not highlighted.
    if ((m_debugDrawOptions & DEBUG_HIGHLIGHT_LINKS) != 0 || !dimmed)
        drawZoneLinks(c_portalEnd, c_zoneEnd);
    else
        drawZoneLinks(c_faint, c_faint);
    // The options last for one draw, so whoever wants dimming or highlighting must set them again
    // each time. The early return above leaves them pending.
    m_debugDrawOptions = 0;
}

// Unlike drawEditor, this neither reads nor clears the debug options, so calling it does not
// disturb a pending request.
void dnoPortal::drawEditorDetail()
{
    dtoDebugDrawManager* draw = dtoDebugDrawManager::s_getInstance();
    if (draw == nullptr)
        return;
    static const float c_fill[4] = {255.0f, 255.0f, 0.0f, 30.0f};
    static const float c_link[4] = {0.0f, 255.0f, 255.0f, 255.0f};
    (void)draw->drawBox(getGlobalMatrix(), getBoundsMin(), getBoundsMax(), c_fill, 0);
    drawZoneLinks(c_link, c_link);
}

bool dnoPortal::s_drawNothing(PSSG::PObject*, const amaDrawOptions*) { return false; }

// The type test protects the cast. True means the object was a portal, even if there was no draw
// manager to draw with.
bool dnoPortal::s_drawEditor(PSSG::PObject* object, const amaDrawOptions*)
{
    if (object == nullptr || !object->isTypeOf(&s_element))
        return false;
    static_cast<dnoPortal*>(object)->drawEditor();
    return true;
}

bool dnoPortal::s_drawEditorDetail(PSSG::PObject* object, const amaDrawOptions*)
{
    if (object == nullptr || !object->isTypeOf(&s_element))
        return false;
    static_cast<dnoPortal*>(object)->drawEditorDetail();
    return true;
}

void dnoPortal::s_registerReflectedType(CommonCore::tvReflectedTypeBuilder& builder)
{
    const CommonCore::tvReflectedTypeDescription text{wcoHashString, "tvString"};
    const CommonCore::tvReflectedTypeDescription flag{wcoHashBool, "bool"};
    const CommonCore::tvReflectedTypeDescription word{wcoHashUnsignedInt, "unsigned int"};
    CommonCore::tvReflectedClassStep& step =
        builder.beginClass(c_reflectedTypeId, "dnoPortal", c_nodeReflectedTypeId, &s_portalFactory, nullptr);
    // The level file holds the portal through its attributes: no field is
    // written by the serialisers.
    auto transientField = [&step](const char* name, uint32_t offset, const CommonCore::tvReflectedTypeDescription& type)
    {
        step.addField(name, offset, type);
        // setPersistent acts on the builder's current field, so it has to follow its own addField
        // directly, and is skipped when that field was not added.
        if (!step.currentFieldFailed() && step.getCurrentField() != nullptr)
            step.getCurrentField()->setPersistent(false);
    };
    // Each description must match the C++ type stored at its offset: tvString for the names, bool
    // for the flags, unsigned int for the options. The zone pointers are not described, as
    // relinking derives them from the names.
    transientField("zoneNames0", dnoPortalFields::c_zoneNames0, text);
    transientField("zoneNames1", dnoPortalFields::c_zoneNames1, text);
    transientField("isOpen", dnoPortalFields::c_isOpen, flag);
    transientField("initiallyOpen", dnoPortalFields::c_initiallyOpen, flag);
    transientField("debugDrawOptions", dnoPortalFields::c_debugDrawOptions, word);
}

void dnoPortal::s_linkPropertyDefinition() { PSSG::PPropertyDefinition::s_link(&s_portalDefinition); }

} // namespace Tarvel
