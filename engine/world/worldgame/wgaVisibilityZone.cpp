// wgaVisibilityZone.cpp
#include "engine/world/worldgame/wgaVisibilityZone.h"

#include "common/commoncore/tvError.h"
#include "common/commoncore/tvMathUtils.h"
#include "common/utilitythreading/uthTask.h"
#include "common/utilitythreading/uthTaskManager.h"
#include "engine/display/displaynodes/dnoPortal.h"
#include "engine/display/displaynodes/dnoShape.h"
#include "engine/display/displaynodes/terrain/dnoTerrain.h"
#include "engine/display/displayrender/frame/dreRenderManager.h"
#include "engine/display/displayrender/visibility/dreShadowCasterCollector.h"
#include "engine/display/displaytool/dtoDebugDrawManager.h"
#include "engine/world/worldgame/wgaOcclusionManager.h"
#include "engine/world/worldgame/wgaShapeLink.h"
#include "engine/world/worldgame/wgaSpinLock.h"
#include "scenegraph/core/PSSGDatabase.h"
#include "scenegraph/core/PSSGLinkProxy.h"
#include "scenegraph/core/PSSGLinkResolver.h"
#include "scenegraph/geometry/PSSGExtraBoundingVolumes.h"
#include "scenegraph/io/PSSGDatabaseReadWrite.h"
#include "scenegraph/io/PSSGParser.h"

#include <cmath>
#include <cstddef>
#include <cstring>
#include <iterator>
#include <new>

namespace Tarvel
{
using PSSG::PResult;

namespace
{
// The attribute tables below hand out the addresses of these indices. load and save name an
// attribute to the parser by index, never by its text, so an index is of use only once
// s_registerElementTypes has registered the elements.
int32_t s_excludeAllIndex = 0;
int32_t s_manualCountIndex = 0;
int32_t s_excludedCountIndex = 0;
int32_t s_capturedCountIndex = 0;
int32_t s_visibleSetCountIndex = 0;
int32_t s_priorityIndex = 0;
int32_t s_cameraPriorityIndex = 0;
int32_t s_shapeIndex = 0;
// Each reference element has its own "ref" and so its own global index.
int32_t s_manualRefIndex = 0;
int32_t s_excludedRefIndex = 0;
int32_t s_capturedRefIndex = 0;
int32_t s_nameIndex = 0;
int32_t s_shadowsIndex = 0;

// The element takes its attribute count from std::size, so a new row needs no count changed. It
// does need its own index variable and its own line in both load and save, since nothing walks
// this table to read or write the members.
PSSG::PAttributeDefinition s_zoneAttributes[] = {
    {"manualObjectCount", &s_manualCountIndex, PSSG::PE_ATTRIBUTE_KIND_INT},
    {"excludedObjectCount", &s_excludedCountIndex, PSSG::PE_ATTRIBUTE_KIND_INT},
    {"capturedObjectCount", &s_capturedCountIndex, PSSG::PE_ATTRIBUTE_KIND_INT},
    {"visibleSetItemCount", &s_visibleSetCountIndex, PSSG::PE_ATTRIBUTE_KIND_INT},
    {"priority", &s_priorityIndex, PSSG::PE_ATTRIBUTE_KIND_INT},
    {"cameraPriority", &s_cameraPriorityIndex, PSSG::PE_ATTRIBUTE_KIND_INT},
    {"shape", &s_shapeIndex, PSSG::PE_ATTRIBUTE_KIND_STRING},
    {"ExcludeAllButManuallyIncluded", &s_excludeAllIndex, PSSG::PE_ATTRIBUTE_KIND_INT},
};
PSSG::PAttributeDefinition s_manualAttributes[] = {{"ref", &s_manualRefIndex, PSSG::PE_ATTRIBUTE_KIND_STRING}};
PSSG::PAttributeDefinition s_excludedAttributes[] = {{"ref", &s_excludedRefIndex, PSSG::PE_ATTRIBUTE_KIND_STRING}};
PSSG::PAttributeDefinition s_capturedAttributes[] = {{"ref", &s_capturedRefIndex, PSSG::PE_ATTRIBUTE_KIND_STRING}};
PSSG::PAttributeDefinition s_visibleSetAttributes[] = {
    {"name", &s_nameIndex, PSSG::PE_ATTRIBUTE_KIND_STRING},
    {"shadows", &s_shadowsIndex, PSSG::PE_ATTRIBUTE_KIND_INT},
};

// How a name child is kept.
enum eNameKind : uint32_t
{
    // Manual names go into the database's string pool and excluded names into strings the zone
    // owns. Dropped names are stored nowhere, but their elements are still read, so that the
    // parser reaches the children behind them.
    NAME_MANUAL = 0,
    NAME_EXCLUDED = 1,
    NAME_DROPPED = 2,
};

// The zone colours (RGBA on 0-255).
constexpr float c_zoneColour[4] = {77.0f, 255.0f, 77.0f, 30.0f};
// About a tenth of the zone colour's red, green and blue, at the same alpha. debugDraw picks it
// when DEBUG_DIMMED is set.
constexpr float c_dimmedColour[4] = {7.0f, 25.0f, 7.0f, 30.0f};
constexpr float c_highlightRed[4] = {255.0f, 0.0f, 0.0f, 64.0f};
constexpr float c_highlightSand[4] = {239.0f, 207.0f, 127.0f, 64.0f};
constexpr float c_highlightBlue[4] = {128.0f, 168.0f, 237.0f, 64.0f};
// Added to the draw flags of every zone drawing.
constexpr uint32_t c_zoneDrawFlag = 0x10000;
// Below this squared length the shape's diagonal counts as 0.
constexpr float c_smallestNormal = 1.1754944e-38f;

// A null name equals nothing, not even another null. Every lookup by name here relies on that: an
// object without a name is never found to be manual or excluded.
bool sameName(const char* a, const char* b) { return a != nullptr && b != nullptr && std::strcmp(a, b) == 0; }

// Views the matrix as four rows of four floats, so it depends on PMatrix4 holding its rows one
// after another without padding. The result points into the matrix and lives only as long as it
// does.
const float (*rowsOf(const PSSG::PMatrix4& matrix))[4] { return reinterpret_cast<const float(*)[4]>(&matrix); }

// One name child: the element with its "ref".
PSSG::PResult writeRefChild(PSSG::PParser& parser, const PSSG::PElement& type, const char* name)
{
    // The attribute index comes from the first row of the element's own table, which lets one
    // function serve both manual and excluded children. An element passed here must have its "ref"
    // in that first row. The closing call runs only if both earlier steps succeeded.
    PSSG::PResult result = parser.beginElement(&type);
    if (result == PSSG::PE_RESULT_NO_ERROR)
        result = parser.writeAttribute(*type.getAttributes()[0].m_index, PSSG::PE_ATTRIBUTE_KIND_STRING, name);
    return result != PSSG::PE_RESULT_NO_ERROR ? result : parser.endEmptyElement();
}

} // namespace

// ---- Elements ---------------------------------------------------------------------------------

PSSG::PElement wgaVisibilityZoneStringPool::s_element("wgaVisibilityZoneStringPool",
                                                      &PSSG::PObject::s_create<wgaVisibilityZoneStringPool>,
                                                      &PSSG::PObject::s_element, nullptr, 0, 0);
PSSG::PElement wgaVisibilityZone::s_element("VISIBILITYZONE", &PSSG::PObject::s_create<wgaVisibilityZone>,
                                            &PSSG::PObject::s_element, s_zoneAttributes,
                                            int32_t(std::size(s_zoneAttributes)), 0);
// This element and the three after it have no create function. They are no database objects of
// their own, only children that the zone's load and save read and write by hand.
PSSG::PElement wgaVisibilityZone::s_manualObjectElement("VISIBILITYZONEMANUALOBJECTREF", nullptr, nullptr,
                                                        s_manualAttributes, 1, 0);
PSSG::PElement wgaVisibilityZone::s_excludedObjectElement("VISIBILITYZONEEXCLUDEDOBJECTREF", nullptr, nullptr,
                                                          s_excludedAttributes, 1, 0);
PSSG::PElement wgaVisibilityZone::s_capturedObjectElement("VISIBILITYZONECAPTUREDOBJECTREF", nullptr, nullptr,
                                                          s_capturedAttributes, 1, 0);
PSSG::PElement wgaVisibilityZone::s_visibleSetItemElement("VISIBLESETITEM", nullptr, nullptr, s_visibleSetAttributes,
                                                          int32_t(std::size(s_visibleSetAttributes)), 0);

PResult wgaVisibilityZoneStringPool::load(PSSG::PParser& parser)
{
    // The pool's strings are not read back here: only the base part is loaded and whatever follows
    // is skipped. The strings return when the zones load, because readNames adds each manual name
    // to the pool again.
    const PResult result = PSSG::PObjectSerialization::loadBase(*this, parser);
    return result != PSSG::PE_RESULT_NO_ERROR ? result : PSSG::skipRestOfElement(parser);
}

PResult wgaVisibilityZoneStringPool::save(PSSG::PParser& parser)
{
    return PSSG::PObjectSerialization::saveBase(*this, parser);
}

bool wgaVisibilityZone::s_registerElementTypes()
{
    // The child elements are registered along with the zone, since load compares the parser's
    // current element with their addresses. The result covers only the member registrations, and
    // the pool's is not tried when the zone's fails.
    PSSG::PElement::s_register(s_element);
    PSSG::PElement::s_register(s_manualObjectElement);
    PSSG::PElement::s_register(s_excludedObjectElement);
    PSSG::PElement::s_register(s_capturedObjectElement);
    PSSG::PElement::s_register(s_visibleSetItemElement);
    PSSG::PElement::s_register(wgaVisibilityZoneStringPool::s_element);
    return PSSG::PObjectSerialization::registerMembers<wgaVisibilityZone>(&s_element) &&
           PSSG::PObjectSerialization::registerMembers<wgaVisibilityZoneStringPool>(
               &wgaVisibilityZoneStringPool::s_element);
}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
// Each row gives a member's name, its type as text, its byte offset and whether it is stored. The
// compiler checks the member named in offsetof but not the type text, so a member that changes
// type needs its row changed by hand. The table is static, so the returned pointer stays valid.
const wgaVisibilityZone::ReflectedField* wgaVisibilityZone::s_getReflectedFields(uint32_t& count)
{
    // Only the shape, the priorities and the exclusion are stored; the rest
    // is run-time state.
    static const ReflectedField s_fields[] = {
        {"lastTraversalId", "unsigned int", uint32_t(offsetof(wgaVisibilityZone, m_lastTraversalId)), false},
        {"beingTraversed", "bool", uint32_t(offsetof(wgaVisibilityZone, m_beingTraversed)), false},
        {"isBeingDestroyed", "bool", uint32_t(offsetof(wgaVisibilityZone, m_isBeingDestroyed)), false},
        {"shape", "dnoShape", uint32_t(offsetof(wgaVisibilityZone, m_shape)), true},
        {"objectPriority", "int", uint32_t(offsetof(wgaVisibilityZone, m_objectPriority)), true},
        {"cameraPriority", "int", uint32_t(offsetof(wgaVisibilityZone, m_cameraPriority)), true},
        {"lengthBBox", "float", uint32_t(offsetof(wgaVisibilityZone, m_lengthBBox)), false},
        {"debugDrawOptions", "unsigned int", uint32_t(offsetof(wgaVisibilityZone, m_debugDrawOptions)), false},
        {"disabledForDebug", "bool", uint32_t(offsetof(wgaVisibilityZone, m_disabledForDebug)), false},
        {"excludeAll", "bool", uint32_t(offsetof(wgaVisibilityZone, m_excludeAll)), true},
        {"rootNeedInit", "bool", uint32_t(offsetof(wgaVisibilityZone, m_rootNeedInit)), false},
    };
    count = uint32_t(std::size(s_fields));
    return s_fields;
}
#pragma GCC diagnostic pop

// ---- Life -------------------------------------------------------------------------------------

wgaVisibilityZone::wgaVisibilityZone(PSSG::PDatabase* database, const char* name)
    : PSSG::PObject(database, name),
      m_cellPool(int32_t(sizeof(dnoPartitioningZoneOctreeCell)), c_cellPoolGrowth, "dnoPartitioningZoneOctreeCell", 0),
      m_octreeRoot(nullptr, 0, PSSG::PVector4{}, PSSG::PVector4{})
{
}

wgaVisibilityZone::~wgaVisibilityZone()
{
    // Set before the teardown starts, so that code called from it, such as the portals'
    // onZoneDeleted, can tell that the zone is going away.
    m_isBeingDestroyed = true;
    // The cells go without emptying their sets: the database may have
    // destroyed the captured objects already.
    m_octreeRoot.freeChildren(m_cellPool);
    m_captured.clear();
    // The portals are told while the zone is still a complete object. The list is cleared only
    // after the last of them has been called.
    for (uint32_t i = 0; i < m_portals.size(); ++i)
        m_portals[i]->onZoneDeleted(this);
    m_portals.clear();
    wgaVisibilityZone::removeAllUserData();
}

const PSSG::PElement* wgaVisibilityZone::getElement() const { return &s_element; }

bool wgaVisibilityZone::isTypeOf(const PSSG::PElement* type) const { return s_element.isTypeOf(type); }

// The zone and its shape are tied both ways: the zone points to the shape and the shape carries
// the zone as user data. Dropping the zone's user data therefore has to release the shape link
// too. The destructor ends with this call.
void wgaVisibilityZone::removeAllUserData()
{
    PSSG::PObject::removeAllUserData();
    wgaReleaseShapeLink(this, m_shape);
}

// Copies the priorities, the exclusion flag and the shape. Manual and excluded names, the visible
// set, the portals and the captures are not copied, so a clone starts without them. The shape is
// cloned rather than shared, into the clone's own database.
PResult wgaVisibilityZone::cloneData(PSSG::PObject* clone, PSSG::PLinkHandler* handler)
{
    PResult result = PSSG::PObject::cloneData(clone, handler);
    if (result != PSSG::PE_RESULT_NO_ERROR)
        return result;
    // The cast below is valid only for a zone, so a clone of another type is refused before
    // anything is written to it.
    if (clone == nullptr || !clone->isTypeOf(&s_element))
        return PSSG::PE_RESULT_INVALID_ARGUMENT;
    wgaVisibilityZone* copy = static_cast<wgaVisibilityZone*>(clone);
    copy->m_objectPriority = m_objectPriority;
    copy->m_cameraPriority = m_cameraPriority;
    copy->m_excludeAll = m_excludeAll;
    if (m_shape == nullptr)
        return PSSG::PE_RESULT_NO_ERROR;
    PSSG::PNode* shape = m_shape->clone(copy->getDatabase(), &result);
    if (shape == nullptr)
        return result;
    // The copy carries the user data of its original: this zone.
    (void)shape->removeUserData(this);
    return copy->setShape(static_cast<dnoShape*>(shape));
}

// The user data is added only if the shape does not carry this zone yet, so a repeated fixup adds
// no second entry. The bounds are computed even when the base fixup reports an error, and that
// error is still returned.
PResult wgaVisibilityZone::fixup()
{
    const PResult result = PSSG::PObject::fixup();
    // A loaded zone's shape learns of its zone once the link is resolved.
    if (m_shape != nullptr && m_shape->getUserData(&s_element) != this)
        (void)m_shape->addUserData(this, &PSSG::PLinkHandlerLinkResolver::s_singleton);
    updateBounds();
    return result;
}

// ---- Shape ------------------------------------------------------------------------------------

PResult wgaVisibilityZone::setShape(dnoShape* shape, PSSG::PLinkHandler* handler)
{
    // The bounds follow only a link that succeeded. updateBounds also empties the octree, so every
    // capture made with the previous shape is gone afterwards and nodes must be captured again.
    const PResult result = wgaLinkShape(this, m_shape, shape, handler);
    if (result == PSSG::PE_RESULT_NO_ERROR && shape != nullptr)
        updateBounds();
    return result;
}

// Replaces the shape by a new one of the given type in the same place. Null means that nothing was
// replaced: the type is no shape, is a polygon, is the current type already, or the object could
// not be created. In each of these cases the old shape stays, because it is removed only after the
// new one exists.
dnoShape* wgaVisibilityZone::changeShapeType(const PSSG::PElement* type)
{
    if (type == nullptr || !type->isTypeOf(&dnoShape::s_element))
        return nullptr;
    if (sameName(type->getName(), "POLYGONSHAPE"))
    {
        (void)CommonCore::TV_EDITOR_MESSAGE_BOX(CommonCore::tvMessageBoxButtons_Ok,
                                                CommonCore::tvMessageBoxIcon_Warning, "%s",
                                                "Polygon shapes are not supported by visibility zones.");
        return nullptr;
    }
    if (m_shape != nullptr && m_shape->getElement() == type)
        return nullptr;
    PSSG::PDatabase* database = getDatabase();
    PSSG::PDatabaseUniqueNameHelper name(database, type->getName());
    PSSG::PObject* object = name.getText() != nullptr ? database->createAndAddObject(type, name.getText()) : nullptr;
    if (object == nullptr)
        return nullptr;
    dnoShape* created = static_cast<dnoShape*>(object);
    if (dnoShape* old = m_shape)
    {
        // Matrix, bounds and parent must be taken from the old shape before removeShape deletes
        // it. The new shape joins the same parent, so the local matrix keeps its meaning.
        created->setLocalMatrix(old->getLocalMatrix());
        created->setBounds(old->getBoundsMin(), old->getBoundsMax());
        if (PSSG::PNode* parent = old->getParent())
            (void)parent->addChild(created);
        removeShape();
    }
    (void)setShape(created);
    created->updateGlobalMatrix();
    updateBounds();
    return created;
}

void wgaVisibilityZone::removeShape()
{
    // updateBounds has to follow: it refreshes the length and throws away the octree, whose cells
    // were laid out in the space of the deleted shape.
    wgaDeleteShape(this, m_shape);
    updateBounds();
}

// Computes the world length of the shape's box diagonal and marks the octree for rebuilding.
// Without a shape the length is the largest float, so such a zone counts as bigger than any real
// one. As an example, a box of 3 by 4 by 0 under a uniform scale of 2 gives the vector (6, 8, 0)
// and the length 10.
void wgaVisibilityZone::updateBounds()
{
    if (m_shape == nullptr)
        m_lengthBBox = std::numeric_limits<float>::max();
    else
    {
        m_shape->updateGlobalMatrix();
        const PSSG::PMatrix4& world = m_shape->getGlobalMatrix();
        const PSSG::PVector4& lo = m_shape->getBoundsMin();
        const PSSG::PVector4& hi = m_shape->getBoundsMax();
        const float d[3] = {hi.x - lo.x, hi.y - lo.y, hi.z - lo.z};
        float v[3];
        for (int c = 0; c < 3; ++c)
        {
            const float(*rows)[4] = rowsOf(world);
            // The diagonal is a direction, so it is multiplied by the three axis rows only. Row 3,
            // the translation, must stay out, or the length would depend on where the zone stands.
            v[c] = d[0] * rows[0][c] + d[1] * rows[1][c] + d[2] * rows[2][c];
        }
        const float squared = v[0] * v[0] + v[1] * v[1] + v[2] * v[2];
        m_lengthBBox = squared > c_smallestNormal ? std::sqrt(squared) : 0.0f;
    }
    // The order matters: resetOctree returns at once when m_rootNeedInit is set. With the flag
    // raised first, the old cells and captures would survive the change of shape.
    resetOctree();
    m_rootNeedInit = true;
}

bool wgaVisibilityZone::containsPosition(const PSSG::PNode* node) const
{
    if (m_shape == nullptr || node == nullptr)
        return false;
    // Row 3 of the global matrix is the node's world position. Only this point is tested, not the
    // node's bounds, so a large object whose origin lies outside does not count as contained even
    // if it reaches into the zone.
    const PSSG::PVector4& row = node->getGlobalMatrix().m_rows[3];
    return m_shape->containsPoint(PSSG::PVector4{row.x, row.y, row.z, 1.0f});
}

bool wgaVisibilityZone::containsPoint(const PSSG::PVector4& worldPoint) const
{
    return m_shape != nullptr && m_shape->containsPoint(worldPoint);
}

// ---- Captures ---------------------------------------------------------------------------------

void wgaVisibilityZone::lockCaptures() { wgaSpinLock(m_captureLock); }

// captureNode, releaseNode and releaseNodeByName hold this lock while they change the captures and
// the octree. insertIntoOctree, releaseAt and findCaptured do not take it themselves and leave it
// to their callers.
void wgaVisibilityZone::unlockCaptures() { wgaSpinUnlock(m_captureLock); }

// A set flag means the root still waits for its first insert, so there is nothing to empty.
// Otherwise cells and captures must go together, because each capture points to the cell that
// holds its node. The root keeps its bounds and the flag stays clear.
void wgaVisibilityZone::resetOctree()
{
    if (m_rootNeedInit)
        return;
    m_octreeRoot.clearSubtree(m_cellPool);
    m_captured.clear();
}

// Compares addresses, not names, in a linear search. The signed 64-bit result leaves room for -1
// beside every 32-bit index.
int64_t wgaVisibilityZone::findCaptured(const PSSG::PNode* node) const
{
    for (uint32_t i = 0; i < m_captured.size(); ++i)
        if (m_captured[i].m_node == node)
            return i;
    return -1;
}

bool wgaVisibilityZone::isCaptured(const PSSG::PNode* node) const { return findCaptured(node) >= 0; }

// Turns the names read by load into pointers, so it has to run once the objects they name can be
// found in the database. Names that lead nowhere are removed from the lists. Both loops advance
// only past an entry they keep, since after a removal the same index holds another entry that has
// not been checked.
void wgaVisibilityZone::resolveReferences()
{
    PSSG::PDatabase* database = getDatabase();
    for (uint32_t i = 0; i < m_manualObjects.size();)
    {
        PSSG::PObject* found = database != nullptr ? database->link(m_manualObjects[i]) : nullptr;
        PSSG::PNode* node =
            found != nullptr && found->isTypeOf(&PSSG::PNode::s_element) ? static_cast<PSSG::PNode*>(found) : nullptr;
        bool underTerrain = false;
        // The walk begins at the node itself, so a terrain is refused just like anything below
        // one. For a null node the loop does not run, and the test below drops the name.
        for (const PSSG::PNode* walk = node; walk != nullptr && !underTerrain; walk = walk->getParent())
            underTerrain = walk->isTypeOf(&dnoTerrain::s_element);
        if (node == nullptr || underTerrain)
        {
            m_manualObjects.remove(i);
            continue;
        }
        // The name stays in the list even if captureNode declines the node, for instance because
        // it is excluded.
        captureNode(node);
        ++i;
    }
    for (uint32_t i = 0; i < m_visibleSet.size();)
    {
        PSSG::PObject* found = database != nullptr ? database->link(m_visibleSet[i].m_name.c_str()) : nullptr;
        // A name may belong to an object of another type. The type test keeps the cast below
        // valid.
        if (found == nullptr || !found->isTypeOf(&s_element))
        {
            m_visibleSet.remove(i);
            continue;
        }
        m_visibleSet[i].m_zone = static_cast<wgaVisibilityZone*>(found);
        ++i;
    }
    // The game needs the names no longer: the captures exist.
    if (CommonCore::getApplicationType() == CommonCore::tvApplicationType_Game)
        m_manualObjects.destroy();
}

void wgaVisibilityZone::captureNode(PSSG::PNode* node)
{
    // Captures a node whether it was named by hand or found otherwise. Nothing happens for an
    // untracked node, a zone without a shape, a node already captured or an excluded one.
    // Exclusion is tested for manual objects as well, so an excluded name prevents a new capture
    // even if it is also in the manual list.
    if (!wgaOcclusionManager::s_isTrackedObject(node))
        return;
    // The placement first, outside the lock: other tasks capture into this
    // zone meanwhile, and the lock guards only the captures and the octree.
    OctreePlacement placement;
    if (!placeInOctree(node, placement))
        return;
    lockCaptures();
    // The duplicate test has to be made under the lock, together with the insert. Two tasks that
    // capture the same node at once would otherwise both find it absent and insert it twice.
    if (findCaptured(node) < 0 && !isExcludedObject(node))
        insertIntoOctree(node, placement);
    unlockCaptures();
}

// Works out where a node belongs from the shape and the node alone. It reads neither the cells nor
// the captures, which is what allows captureNode to call it before taking the lock. It returns
// false only when the zone has no shape.
bool wgaVisibilityZone::placeInOctree(const PSSG::PNode* node, OctreePlacement& placement) const
{
    const dnoShape* shape = m_shape;
    if (shape == nullptr)
        return false;
    dnoPartitioningZoneOctreeCell::s_computeObjectBounds(shape->getGlobalMatrix(), node, placement.m_centre,
                                                         placement.m_size);

    // The zone's world size R, and the object's size relative to it.
    float* s = placement.m_scale;
    CommonCore::tvMathUtils::getScale(rowsOf(shape->getGlobalMatrix()), s);
    const PSSG::PVector4& shapeMin = shape->getBoundsMin();
    const PSSG::PVector4& shapeMax = shape->getBoundsMax();
    const float size[3] = {s[0] * std::fabs(shapeMax.x - shapeMin.x), s[1] * std::fabs(shapeMax.y - shapeMin.y),
                           s[2] * std::fabs(shapeMax.z - shapeMin.z)};
    // The longest world edge of the shape's box counts, because the root cell is a cube in world
    // units. Relative size 1 then means an object as large as the whole zone.
    float zoneSize = size[0] > size[1] ? size[0] : size[1];
    zoneSize = size[2] > zoneSize ? size[2] : zoneSize;
    const PSSG::PVector4& objectSize = placement.m_size;
    const float e[3] = {objectSize.x * s[0], objectSize.y * s[1], objectSize.z * s[2]};
    float relative = e[0] > e[1] ? e[0] : e[1];
    relative = (e[2] > relative ? e[2] : relative) / zoneSize;
    // Halve while the object still fits a cell half the size and the cell
    // stays above the smallest cell size.
    uint32_t steps = 0;
    // Take a zone of 64 and an object of 5, with the smallest cell well below that. The relative
    // size 0.078 doubles to 0.156, 0.313, 0.625 and 1.25, which is four steps. The last one went
    // too far, so the depth is 3, where cells measure 8. An object of exactly half the zone takes
    // one step and stays at depth 0. A zone size of 0 makes the ratio infinite or not a number,
    // the comparison fails and the depth is 0 too.
    for (float cell = zoneSize; relative < 1.0f && cell > c_smallestCell; cell *= 0.5f)
    {
        ++steps;
        relative *= 2.0f;
    }
    placement.m_depth = steps > 0 ? steps - 1 : 0;
    placement.m_zoneSize = zoneSize;
    return true;
}

// The caller holds the capture lock and has made sure that the node is not captured yet. The
// placement must come from placeInOctree, whose success also guarantees the shape that is used
// here unchecked.
void wgaVisibilityZone::insertIntoOctree(PSSG::PNode* node, const OctreePlacement& placement)
{
    const dnoShape* shape = m_shape;
    const PSSG::PVector4& shapeMin = shape->getBoundsMin();
    const PSSG::PVector4& shapeMax = shape->getBoundsMax();
    if (m_rootNeedInit)
    {
        // The root becomes the cube, in world units, around the shape's box.
        const float* s = placement.m_scale;
        const float zoneSize = placement.m_zoneSize;
        m_octreeRoot.clearSubtree(m_cellPool);
        const PSSG::PVector4 rootCentre{(shapeMin.x + shapeMax.x) * 0.5f, (shapeMin.y + shapeMax.y) * 0.5f,
                                        (shapeMin.z + shapeMax.z) * 0.5f, 0.0f};
        // The cube is a cube in world units, but cells are kept in the shape's space, so each half
        // edge is divided by that axis's scale. With scale (2, 1, 1) and a box of 10 by 8 by 4,
        // the world edges are 20, 8 and 4. The zone size is 20 and the half edges are 5, 10 and
        // 10, each 10 in the world. A scale of 0 gives 0 instead of a division by zero.
        const PSSG::PVector4 rootHalf{s[0] > 0.0f ? zoneSize / s[0] * 0.5f : 0.0f,
                                      s[1] > 0.0f ? zoneSize / s[1] * 0.5f : 0.0f,
                                      s[2] > 0.0f ? zoneSize / s[2] * 0.5f : 0.0f, 0.0f};
        // The root is a member, so it gets its new bounds by being destroyed and constructed again
        // in place. Its children must have gone back to the pool by then, which is what
        // clearSubtree above does, as the new root knows nothing of them.
        m_octreeRoot.~dnoPartitioningZoneOctreeCell();
        new (&m_octreeRoot) dnoPartitioningZoneOctreeCell(
            nullptr, 0,
            PSSG::PVector4{rootCentre.x - rootHalf.x, rootCentre.y - rootHalf.y, rootCentre.z - rootHalf.z, 0.0f},
            PSSG::PVector4{rootCentre.x + rootHalf.x, rootCentre.y + rootHalf.y, rootCentre.z + rootHalf.z, 0.0f});
        m_rootNeedInit = false;
    }
    // The cell that took the node is kept beside it, so that releaseAt can go straight to it
    // without searching the tree.
    m_captured.push_back(dnoNodeInfos{node, m_octreeRoot.insert(node, placement.m_centre, placement.m_size,
                                                                placement.m_depth, m_cellPool, shapeMin, shapeMax)});
}

// Expects the capture lock to be held and the index to be valid. With a shape, the cell removes
// the node with the matrix, bounds and pool at hand. Without one, the node is just taken out of
// the cell's collection. The entry's place may then be filled by another one, so an index into the
// captures must not be used again after this call.
void wgaVisibilityZone::releaseAt(uint32_t index)
{
    if (m_shape != nullptr)
        m_captured[index].m_cell->remove(m_shape->getGlobalMatrix(), m_captured[index].m_node, m_cellPool,
                                         m_shape->getBoundsMin(), m_shape->getBoundsMax());
    else
        (void)m_captured[index].m_cell->getObjectCollection().remove(m_captured[index].m_node);
    m_captured.removeDontPreserveOrder(index);
}

void wgaVisibilityZone::releaseNode(const PSSG::PNode* node)
{
    lockCaptures();
    const int64_t index = findCaptured(node);
    if (index >= 0)
        releaseAt(uint32_t(index));
    unlockCaptures();
}

// Serves callers that have only a name, such as clearManualObjects. It releases the first match
// and stops, which also keeps the loop from going on over the reordered list. It reads the names
// from the captured nodes themselves, so these must still exist.
void wgaVisibilityZone::releaseNodeByName(const char* name)
{
    lockCaptures();
    for (uint32_t i = 0; i < m_captured.size(); ++i)
        if (sameName(m_captured[i].m_node->getName(), name))
        {
            releaseAt(i);
            break;
        }
    unlockCaptures();
}

// Used when an object becomes excluded: a capture made by hand outlives the exclusion, any other
// capture ends.
void wgaVisibilityZone::releaseUnlessManual(const PSSG::PNode* node)
{
    if (node != nullptr && !isManualObject(node))
        releaseNode(node);
}

// Refreshes a captured node. The release must come first, because captureNode ignores a node that
// is still captured and would leave it in its old cell. Only manual objects are captured again
// here. Other nodes stay out until captureNode is called for them.
void wgaVisibilityZone::updateMembership(PSSG::PNode* node)
{
    if (node == nullptr || !isCaptured(node))
        return;
    releaseNode(node);
    if (isManualObject(node))
        captureNode(node);
}

// ---- Manual and excluded objects -------------------------------------------------------------------

bool wgaVisibilityZone::isManualObject(const PSSG::PObject* object) const
{
    // Objects are matched by name, so the answer holds even when the node was never resolved. In
    // the game resolveReferences empties this list at its end, and from then on no object counts
    // as manual unless addManualObject adds it.
    const char* name = object != nullptr ? object->getName() : nullptr;
    for (uint32_t i = 0; i < m_manualObjects.size(); ++i)
        if (sameName(m_manualObjects[i], name))
            return true;
    return false;
}

void wgaVisibilityZone::addManualObject(PSSG::PNode* node)
{
    if (!wgaOcclusionManager::s_isTrackedObject(node) || node->getName() == nullptr || isManualObject(node))
        return;
    // The list stores bare pointers, so the text has to live in the pool and not in the node,
    // whose name may change or vanish. If there is no pool or no room for the string, the node is
    // neither listed nor captured.
    wgaVisibilityZoneStringPool* pool = getStringPool();
    const char* pooled = pool != nullptr ? pool->getPool().addString(node->getName()) : nullptr;
    if (pooled == nullptr)
        return;
    m_manualObjects.push_back(pooled);
    captureNode(node);
}

void wgaVisibilityZone::removeManualObject(PSSG::PNode* node)
{
    const char* name = node != nullptr ? node->getName() : nullptr;
    for (uint32_t i = 0; i < m_manualObjects.size(); ++i)
        if (sameName(m_manualObjects[i], name))
        {
            // The capture goes together with the name. A null or unnamed node matches no entry, so
            // the call then does nothing.
            releaseNode(node);
            m_manualObjects.remove(i);
            return;
        }
}

void wgaVisibilityZone::clearManualObjects()
{
    // Only names are at hand here, so the captures are released by name, and a name without a
    // capture is passed over. This has to come before the list is cleared, because the names are
    // read from it.
    for (uint32_t i = 0; i < m_manualObjects.size(); ++i)
        releaseNodeByName(m_manualObjects[i]);
    m_manualObjects.clear();
}

bool wgaVisibilityZone::isExcludedObject(const PSSG::PObject* object) const
{
    const char* name = object != nullptr ? object->getName() : nullptr;
    for (uint32_t i = 0; i < m_excludedObjects.size(); ++i)
        if (sameName(m_excludedObjects[i].c_str(), name))
            return true;
    return false;
}

void wgaVisibilityZone::addExcludedObject(PSSG::PNode* node)
{
    if (!wgaOcclusionManager::s_isTrackedObject(node) || node->getName() == nullptr || isExcludedObject(node))
        return;
    // Unlike manual names, excluded names are copied into strings that the zone owns, so no pool
    // is needed. The name is listed before the release, so a capture attempted after that finds
    // the node excluded.
    m_excludedObjects.push_back(CommonCore::tvString(node->getName()));
    releaseUnlessManual(node);
}

void wgaVisibilityZone::removeExcludedObject(const PSSG::PObject* object)
{
    const char* name = object != nullptr ? object->getName() : nullptr;
    for (uint32_t i = 0; i < m_excludedObjects.size(); ++i)
        if (sameName(m_excludedObjects[i].c_str(), name))
        {
            // Lifting an exclusion captures nothing by itself. The object comes back only when
            // captureNode is next called for it.
            m_excludedObjects.remove(i);
            return;
        }
}

// ---- Visible set and portals ------------------------------------------------------------------------

void wgaVisibilityZone::addVisibleSetZone(wgaVisibilityZone* zone)
{
    // A zone never lists itself or the same zone twice. The item keeps both the pointer, which the
    // lookups here compare, and the name, which save writes and resolveReferences looks up after
    // loading. A zone added this way has its shadows switched on.
    if (zone == nullptr || zone == this || hasVisibleSetZone(zone))
        return;
    wgaVisibleSetItem item;
    item.m_name = zone->getName() != nullptr ? zone->getName() : "";
    item.m_zone = zone;
    item.m_shadows = true;
    m_visibleSet.push_back(item);
}

void wgaVisibilityZone::removeVisibleSetZone(const wgaVisibilityZone* zone)
{
    for (uint32_t i = 0; i < m_visibleSet.size(); ++i)
        if (m_visibleSet[i].m_zone == zone)
        {
            m_visibleSet.remove(i);
            return;
        }
}

bool wgaVisibilityZone::hasVisibleSetZone(const wgaVisibilityZone* zone) const
{
    // Items are compared by pointer. Those read from a file get their pointer only in
    // resolveReferences, so a loaded zone is not found before that has run.
    for (uint32_t i = 0; i < m_visibleSet.size(); ++i)
        if (m_visibleSet[i].m_zone == zone)
            return true;
    return false;
}

void wgaVisibilityZone::removePortal(const dnoPortal* portal)
{
    for (uint32_t i = 0; i < m_portals.size(); ++i)
        if (m_portals[i] == portal)
        {
            // The order of the portals carries no meaning here, so the cheaper removal is used.
            // Indices into the list are not stable across this call.
            m_portals.removeDontPreserveOrder(i);
            return;
        }
}

void wgaVisibilityZone::s_reEnableAll(PSSG::PDatabase* database)
{
    PSSG::forEachListed<wgaVisibilityZone>(database, &s_element,
                                           [](wgaVisibilityZone* zone) { zone->m_disabledForDebug = false; });
}

// All zones of a database share one pool: the first one listed, or a new one if there is none. The
// result is cached in the zone, while a failed creation leaves the cache null and is tried again
// on the next call. Callers must expect null, both for that case and for a zone without a
// database.
wgaVisibilityZoneStringPool* wgaVisibilityZone::getStringPool()
{
    if (m_stringPool != nullptr)
        return m_stringPool;
    PSSG::PDatabase* database = getDatabase();
    if (database == nullptr)
        return nullptr;
    PSSG::PDatabaseListableIterator walk(database, &wgaVisibilityZoneStringPool::s_element);
    if (PSSG::PObject* found = walk.next())
        return m_stringPool = static_cast<wgaVisibilityZoneStringPool*>(found);
    PSSG::PDatabaseUniqueNameHelper name(database, "VisibilityZoneStringPool");
    PSSG::PObject* created = name.getText() != nullptr
                                 ? database->createAndAddObject(&wgaVisibilityZoneStringPool::s_element, name.getText())
                                 : nullptr;
    m_stringPool = static_cast<wgaVisibilityZoneStringPool*>(created);
    return m_stringPool;
}

// ---- Shadows and drawing ---------------------------------------------------------------------------

namespace
{
// Starts a zone's shadow pass on a worker: the walk from the octree's root
// with every prepared view active.
class wgaOctreeShadowTask final : public uthTask
{
public:
    // The task keeps references to the root and the pass, not copies. Both are members of the
    // zone, so the zone must outlive the task and leave them unchanged until it has run. The mask
    // is copied.
    wgaOctreeShadowTask(const dnoPartitioningZoneOctreeCell& root, const dnoOctreeShadowPass& pass, uint32_t mask)
        : uthTask("TraverseOctreeShadowTask", 0xFFFFFFFFu, "Culling Shadow task"), m_root(root), m_pass(pass),
          m_mask(mask)
    {
    }
    void doWork(uthTaskWorker* worker) override
    {
        // Each worker writes to the collector with its own index, so the lists need no lock
        // between them. Without a worker the first collector is used, and an index beyond the end
        // is limited to the last one. The subtraction needs at least one collector, which
        // spawnShadowTraversal checks before it creates the task.
        uint32_t index = worker != nullptr ? worker->m_index : 0;
        index = index < m_pass.m_collectorCount ? index : m_pass.m_collectorCount - 1;
        m_root.traverseShadow(m_pass.m_collectors[index], m_pass, m_mask, 0);
    }

private:
    const dnoPartitioningZoneOctreeCell& m_root;
    const dnoOctreeShadowPass& m_pass;
    uint32_t m_mask;
};

constexpr int32_t c_shadowTraversalPriority = 4;
} // namespace

bool wgaVisibilityZone::spawnViewTraversal(dnoOctreeCameraPass& pass, const PSSG::PMatrix4& viewProjection)
{
    if (m_shape == nullptr || pass.m_outputs == nullptr || pass.m_outputCount == 0)
        return false;
    // With the zone's matrix folded into the view projection, cells can be tested in the zone's
    // own space without being transformed first. The shape's whole box is tested before anything
    // is submitted, so a zone out of view costs no task. False tells the caller that none was
    // spawned.
    pass.m_zoneMatrix = m_shape->getGlobalMatrix();
    pass.m_clip = PSSG::PMatrix4::compose(viewProjection, pass.m_zoneMatrix);
    if (!PSSG::Extra::tvFrustum::testTransformedBox(m_shape->getBoundsMin(), m_shape->getBoundsMax(), pass.m_clip))
        return false;
    m_octreeRoot.submitCameraTask(pass, true);
    return true;
}

bool wgaVisibilityZone::startOcclusionCulling(CommonCore::tvVector<dnoOctreeVisibleSets>& workerLists,
                                              const PSSG::PCamera& camera, const dreOcclusionBuffer* occlusion,
                                              uthTask* merge)
{
    // The near box, the occlusion buffer and the pass are kept in members because the pass points
    // to the first two and the tasks may still run after this returns. Starting again overwrites
    // them, so the previous walk of this zone must have finished.
    m_cameraNearBox = dreOcclusionCulling::makeCameraNearBox(camera);
    m_cameraOcclusion = occlusion != nullptr ? *occlusion : dreOcclusionBuffer{};
    m_cameraPass = dnoOctreeCameraPass{};
    m_cameraPass.m_nearBox = &m_cameraNearBox;
    m_cameraPass.m_occlusion = occlusion != nullptr ? &m_cameraOcclusion : nullptr;
    m_cameraPass.m_outputs = workerLists.data();
    m_cameraPass.m_outputCount = workerLists.size();
    m_cameraPass.m_join = merge;
    return spawnViewTraversal(m_cameraPass, camera.getViewProjectionMatrix());
}

bool wgaVisibilityZone::spawnShadowTraversal(dreShadowCasterCollector* collectors, uint32_t collectorCount,
                                             const PSSG::PMatrix4* views, const PSSG::PVector4* const* planes,
                                             const uint32_t* planeCounts, uint32_t count, uthTask* join)
{
    // This has to come first, as it resets m_shadowPass as a whole. Collectors and join set
    // earlier would be lost.
    const uint32_t used = prepareShadowViews(views, planes, planeCounts, count);
    if (used == 0 || collectors == nullptr || collectorCount == 0)
        return false;
    m_shadowPass.m_collectors = collectors;
    m_shadowPass.m_collectorCount = collectorCount;
    m_shadowPass.m_join = join;
    uthTask* task = new wgaOctreeShadowTask(m_octreeRoot, m_shadowPass, m_shadowViewMask);
    task->setPriority(c_shadowTraversalPriority);
    task->setAffinity(UTH_AFFINITY_ANY);
    // The successor is attached before the task is submitted. Once submitted, the task could
    // finish before join is tied to it.
    if (join != nullptr)
        task->addSuccessor(join);
    task->submit();
    return true;
}

bool wgaVisibilityZone::startShadowCulling(CommonCore::tvVector<dreShadowCasterCollector>& entries,
                                           const PSSG::PCamera& camera, const dreShadowCasterViews& views,
                                           uint32_t count, uthTask* finish)
{
    count = count < c_maxShadowViews ? count : c_maxShadowViews;
    count = count < dreShadowCasterViews::c_maxViews ? count : dreShadowCasterViews::c_maxViews;
    // These matrices and the volumes below may live on the stack: prepareShadowViews transforms
    // them into the zone's member arrays before the task is created, and the pass points only to
    // those. The count was limited twice, to what this array holds and to what the views hold.
    PSSG::PMatrix4 viewProjections[c_maxShadowViews];
    for (uint32_t i = 0; i < count; ++i)
        viewProjections[i] = views.m_cameras[i].getViewProjectionMatrix();
    // The volumes in world space: the pass takes their planes into the
    // zone's space with the views, which is where the walk tests its cells.
    dreShadowCasterVolumes volumes;
    volumes.compute(PSSG::PMatrix4::identity(), camera, views, count);
    return spawnShadowTraversal(entries.data(), entries.size(), viewProjections, volumes.m_pointers, volumes.m_counts,
                                count, finish);
}

uint32_t wgaVisibilityZone::prepareShadowViews(const PSSG::PMatrix4* views, const PSSG::PVector4* const* planes,
                                               const uint32_t* planeCounts, uint32_t count)
{
    // The scratch holds nine views: the frusta and the products of every
    // later step stop at nine as well.
    const uint32_t used = count < c_maxShadowViews ? count : c_maxShadowViews;
    // Mask and pass are reset before the checks, so a return of 0 leaves no view active and no
    // pointer from an earlier frame behind.
    m_shadowViewMask = 0;
    m_shadowPass = dnoOctreeShadowPass{};
    if (m_shape == nullptr || views == nullptr)
        return 0;
    const PSSG::PMatrix4& zone = m_shape->getGlobalMatrix();
    const PSSG::PVector4& t = zone.m_rows[3];
    for (uint32_t i = 0; i < used; ++i)
    {
        m_shadowViews[i] = PSSG::PMatrix4::compose(views[i], zone);
        // A world plane (n, d) in the zone's space: n' = A n with A the
        // zone's axes, d' = d - n . t with t its translation.
        const uint32_t planeCount = planes == nullptr || planeCounts == nullptr ? 0u
                                    : planeCounts[i] < c_maxShadowPlanes        ? planeCounts[i]
                                                                                : c_maxShadowPlanes;
        for (uint32_t p = 0; p < planeCount; ++p)
        {
            // The formula fits planes stored as n . p = d. With unrotated axes and the zone at x =
            // 10, the world plane x = 12 becomes d' = 12 - 10 = 2, the same plane seen from the
            // zone. The normal is not made unit length again: under a scale of 2 it has length 2,
            // which makes up for the smaller local coordinates, so the equation still holds.
            const PSSG::PVector4& n = planes[i][p];
            PSSG::PVector4& local = m_shadowPlanes[i][p];
            const PSSG::PVector4* a = zone.m_rows;
            local.x = a[0].x * n.x + a[0].y * n.y + a[0].z * n.z;
            local.y = a[1].x * n.x + a[1].y * n.y + a[1].z * n.z;
            local.z = a[2].x * n.x + a[2].y * n.y + a[2].z * n.z;
            local.w = n.w - (n.x * t.x + n.y * t.y + n.z * t.z);
        }
        m_shadowPlaneLists[i] = m_shadowPlanes[i];
        m_shadowPlaneCounts[i] = planeCount;
        // One bit for each view, which is the set the walk starts with at the root: three views
        // give 7.
        m_shadowViewMask |= 1u << i;
    }
    // The pass points into the zone's own arrays, so it stays usable after this returns, but the
    // next call overwrites what it points to. A running walk must be finished first.
    m_shadowPass.m_views = m_shadowViews;
    m_shadowPass.m_planes = m_shadowPlaneLists;
    m_shadowPass.m_planeCounts = m_shadowPlaneCounts;
    m_shadowPass.m_viewCount = used;
    return used;
}

// The options last for one drawing: they are cleared at the end even if there is no shape, so
// whoever wants a highlight must set it again before each call. The highlights are drawn on top of
// the basic drawing and can add up when several bits are set.
void wgaVisibilityZone::debugDraw(uint32_t flags)
{
    if (m_shape != nullptr && m_shape->isTypeOf(&dnoShape::s_element))
    {
        flags |= c_zoneDrawFlag;
        const float* colour = (m_debugDrawOptions & DEBUG_DIMMED) != 0 ? c_dimmedColour : c_zoneColour;
        m_shape->setDebugColor(colour);
        m_shape->debugDraw(colour, flags);
        if ((m_debugDrawOptions & 0x1) != 0)
            m_shape->debugDrawSecondary(c_highlightRed, flags);
        if ((m_debugDrawOptions & 0x2) != 0)
            m_shape->debugDrawSecondary(m_shape->getDebugColor(), flags);
        if ((m_debugDrawOptions & (0x4 | 0x10)) != 0)
            m_shape->debugDrawSecondary(c_highlightSand, flags);
        if ((m_debugDrawOptions & (0x8 | 0x20)) != 0)
            m_shape->debugDrawSecondary(c_highlightBlue, flags);
        dtoDebugDrawManager* draw = dtoDebugDrawManager::s_getInstance();
        if ((m_debugDrawOptions & DEBUG_OCTREE) != 0 && draw != nullptr)
            (void)m_octreeRoot.debugDraw(*draw, m_shape->getGlobalMatrix());
    }
    m_debugDrawOptions = 0;
}

// ---- Files ----------------------------------------------------------------------------------------

PResult wgaVisibilityZone::readNames(PSSG::PParser& parser, int32_t count, const PSSG::PElement* type,
                                     int32_t attribute, uint32_t kind)
{
    // The arrays grow child by child: a count that the file does not back
    // with children ends at the first missing one.
    for (int32_t i = 0; i < count; ++i)
    {
        const char* ref = parser.getCurrentElement() == type ? PSSG::getTextAttribute(parser, attribute) : nullptr;
        if (ref == nullptr)
            return PSSG::PE_RESULT_CORRUPT_DATA_SOURCE;
        // The text is copied into the pool or into an owned string before leaveElement moves the
        // parser on. A dropped name matches neither branch, and its element is simply left.
        if (kind == NAME_MANUAL)
        {
            wgaVisibilityZoneStringPool* pool = getStringPool();
            const char* pooled = pool != nullptr ? pool->getPool().addString(ref) : nullptr;
            if (pooled == nullptr)
                return PSSG::PE_RESULT_OUT_OF_MEMORY;
            m_manualObjects.push_back(pooled);
        }
        else if (kind == NAME_EXCLUDED)
            m_excludedObjects.push_back(CommonCore::tvString(ref));
        const PResult result = PSSG::leaveElement(parser);
        if (result != PSSG::PE_RESULT_NO_ERROR)
            return result;
    }
    return PSSG::PE_RESULT_NO_ERROR;
}

PResult wgaVisibilityZone::readVisibleSet(PSSG::PParser& parser, int32_t count)
{
    for (int32_t i = 0; i < count; ++i)
    {
        const char* name = parser.getCurrentElement() == &s_visibleSetItemElement
                               ? PSSG::getTextAttribute(parser, s_nameIndex)
                               : nullptr;
        if (name == nullptr)
            return PSSG::PE_RESULT_CORRUPT_DATA_SOURCE;
        // Starts at 0, so an item whose file gives no "shadows" attribute is loaded with shadows
        // off. Only the name is known at this point; the zone pointer follows in
        // resolveReferences.
        int32_t shadows = 0;
        (void)parser.exchangeInt(s_shadowsIndex, shadows);
        wgaVisibleSetItem item;
        item.m_name = name;
        item.m_shadows = shadows != 0;
        m_visibleSet.push_back(item);
        const PResult result = PSSG::leaveElement(parser);
        if (result != PSSG::PE_RESULT_NO_ERROR)
            return result;
    }
    return PSSG::PE_RESULT_NO_ERROR;
}

PResult wgaVisibilityZone::load(PSSG::PParser& parser)
{
    // The counts start at 0, so a missing attribute means no children of that kind. The zone's
    // attributes are read first, then the base, then the children in a fixed order: manual,
    // excluded, captured, visible set. save keeps the same order, and a change to one needs the
    // same change to the other.
    int32_t excludeAll = 0;
    int32_t manualCount = 0;
    int32_t excludedCount = 0;
    int32_t capturedCount = 0;
    int32_t visibleSetCount = 0;
    (void)parser.exchangeInt(s_excludeAllIndex, excludeAll);
    (void)parser.exchangeInt(s_manualCountIndex, manualCount);
    (void)parser.exchangeInt(s_excludedCountIndex, excludedCount);
    (void)parser.exchangeInt(s_capturedCountIndex, capturedCount);
    (void)parser.exchangeInt(s_visibleSetCountIndex, visibleSetCount);
    // save writes 1 or -1, so only a positive value switches the exclusion on. A missing attribute
    // leaves 0 and therefore off.
    m_excludeAll = excludeAll > 0;
    (void)parser.exchangeInt(s_priorityIndex, m_objectPriority);
    // Without a camera priority the zone orders the camera as its objects.
    m_cameraPriority = m_objectPriority;
    (void)parser.exchangeInt(s_cameraPriorityIndex, m_cameraPriority);
    // A negative count would make the loops below run zero times and pass unnoticed, so it is
    // reported as corrupt data instead.
    if (manualCount < 0 || excludedCount < 0 || capturedCount < 0 || visibleSetCount < 0)
        return PSSG::PE_RESULT_CORRUPT_DATA_SOURCE;

    const char* shapeText = PSSG::getTextAttribute(parser, s_shapeIndex);
    if (shapeText == nullptr)
        return PSSG::PE_RESULT_CORRUPT_DATA_SOURCE;
    // The link is only requested here, and m_shape is filled in when it is resolved. That is why
    // the shape's user data and the bounds are left to fixup.
    PSSG::PLinkProxy<dnoShape> proxy(&m_shape);
    PResult result = parser.requestLink(this, shapeText, proxy);
    if (result == PSSG::PE_RESULT_NO_ERROR)
        result = PSSG::PObjectSerialization::loadBase(*this, parser);
    if (result == PSSG::PE_RESULT_NO_ERROR)
        result = readNames(parser, manualCount, &s_manualObjectElement, s_manualRefIndex, NAME_MANUAL);
    if (result == PSSG::PE_RESULT_NO_ERROR)
        result = readNames(parser, excludedCount, &s_excludedObjectElement, s_excludedRefIndex, NAME_EXCLUDED);
    // Captures are always computed again at load.
    if (result == PSSG::PE_RESULT_NO_ERROR)
        result = readNames(parser, capturedCount, &s_capturedObjectElement, s_capturedRefIndex, NAME_DROPPED);
    if (result == PSSG::PE_RESULT_NO_ERROR)
        result = readVisibleSet(parser, visibleSetCount);
    if (result == PSSG::PE_RESULT_NO_ERROR)
        result = PSSG::skipRestOfElement(parser);
    return result;
}

PResult wgaVisibilityZone::save(PSSG::PParser& parser)
{
    // The counts are written from the very lists whose children follow, and load relies on them
    // agreeing. No captured count is written: captures are not stored, and load takes the missing
    // count as 0. After the first error each further step is skipped, and that error is returned.
    int32_t excludeAll = m_excludeAll ? 1 : -1;
    int32_t manualCount = int32_t(m_manualObjects.size());
    int32_t excludedCount = int32_t(m_excludedObjects.size());
    int32_t visibleSetCount = int32_t(m_visibleSet.size());
    PSSG::PLinkProxy<dnoShape> proxy(&m_shape);
    PResult result = parser.writeAttribute(s_excludeAllIndex, PSSG::PE_ATTRIBUTE_KIND_INT, &excludeAll);
    if (result == PSSG::PE_RESULT_NO_ERROR)
        result = parser.writeAttribute(s_manualCountIndex, PSSG::PE_ATTRIBUTE_KIND_INT, &manualCount);
    if (result == PSSG::PE_RESULT_NO_ERROR)
        result = parser.writeAttribute(s_excludedCountIndex, PSSG::PE_ATTRIBUTE_KIND_INT, &excludedCount);
    if (result == PSSG::PE_RESULT_NO_ERROR)
        result = parser.writeAttribute(s_visibleSetCountIndex, PSSG::PE_ATTRIBUTE_KIND_INT, &visibleSetCount);
    if (result == PSSG::PE_RESULT_NO_ERROR)
        result = parser.writeAttribute(s_priorityIndex, PSSG::PE_ATTRIBUTE_KIND_INT, &m_objectPriority);
    if (result == PSSG::PE_RESULT_NO_ERROR)
        result = parser.writeAttribute(s_cameraPriorityIndex, PSSG::PE_ATTRIBUTE_KIND_INT, &m_cameraPriority);
    if (result == PSSG::PE_RESULT_NO_ERROR)
        result = parser.writeLinkAttribute(s_shapeIndex, PSSG::PE_ATTRIBUTE_KIND_LINK, &proxy);
    if (result == PSSG::PE_RESULT_NO_ERROR)
        result = PSSG::PObjectSerialization::saveBase(*this, parser);
    for (uint32_t i = 0; i < m_manualObjects.size() && result == PSSG::PE_RESULT_NO_ERROR; ++i)
        result = writeRefChild(parser, s_manualObjectElement, m_manualObjects[i]);
    for (uint32_t i = 0; i < m_excludedObjects.size() && result == PSSG::PE_RESULT_NO_ERROR; ++i)
        result = writeRefChild(parser, s_excludedObjectElement, m_excludedObjects[i].c_str());
    for (uint32_t i = 0; i < m_visibleSet.size() && result == PSSG::PE_RESULT_NO_ERROR; ++i)
    {
        // Only the name and the shadow flag of an item are stored. The pointer to its zone has no
        // meaning in a file and is found again from the name.
        int32_t shadows = m_visibleSet[i].m_shadows ? 1 : 0;
        result = parser.beginElement(&s_visibleSetItemElement);
        if (result == PSSG::PE_RESULT_NO_ERROR)
            result = parser.writeAttribute(s_nameIndex, PSSG::PE_ATTRIBUTE_KIND_STRING, m_visibleSet[i].m_name.c_str());
        if (result == PSSG::PE_RESULT_NO_ERROR)
            result = parser.writeAttribute(s_shadowsIndex, PSSG::PE_ATTRIBUTE_KIND_INT, &shadows);
        if (result == PSSG::PE_RESULT_NO_ERROR)
            result = parser.endEmptyElement();
    }
    return result;
}

} // namespace Tarvel
