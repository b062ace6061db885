// dnoHierarchicalLOD.cpp
#include "engine/display/displaynodes/dnoHierarchicalLOD.h"

#include "engine/appli/amaMainObjects.h"
#include "engine/display/displaynodes/dnoProbes.h"
#include "engine/display/displaynodes/model/dnoGraphicModel.h"
#include "engine/display/displaytool/dtoDebugDrawManager.h"
#include "engine/world/worldgame/wgaLevel.h"
#include "engine/world/worldgame/wgaOcclusionManager.h"
#include "scenegraph/core/PSSGDatabase.h"
#include "scenegraph/core/PSSGPropertyDefinition.h"
#include "scenegraph/io/PSSGParser.h"
#include "scenegraph/nodes/PSSGLightNode.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <iterator>

namespace Tarvel
{
namespace
{
// Groups scene nodes under a near and a far entry and picks one of two member lists by the
// camera's distance to the group's box. Ownership follows the parent chain: a member sits
// somewhere below an entry, and the entry is a direct child of the group node. The entries must
// therefore be created or found by fixup before members register, and a member must unregister
// while it still hangs below its entry. The editing methods move nodes between parents without
// changing their place in the world where they go through reparentKeepingPlacement, and the box is
// then computed again from the entries' children.
int32_t s_farIsAlwaysActiveIndex = 0;
int32_t s_switchDistanceIndex = 0;

// The table holds the addresses of the two indices; load and save pass the indices to the parser
// to say which attribute they mean.
PSSG::PAttributeDefinition s_lodAttributes[] = {
    {"farIsAlwaysActive", &s_farIsAlwaysActiveIndex, PSSG::PE_ATTRIBUTE_KIND_INT},
    {"switchDistance", &s_switchDistanceIndex, PSSG::PE_ATTRIBUTE_KIND_FLOAT},
};

// The member types, in this order.
const PSSG::PElement* const c_memberTypes[] = {&dnoGraphicModel::s_element, &dnoCubemap::s_element,
                                               &dnoLightProbeVolume::s_element, &PSSG::PLightNode::s_element,
                                               &dnoHierarchicalLOD::s_element};

dnoHierarchicalLODEntry* asEntry(PSSG::PNode* node)
{
    return node != nullptr && node->isTypeOf(&dnoHierarchicalLODEntry::s_element)
               ? static_cast<dnoHierarchicalLODEntry*>(node)
               : nullptr;
}

// Moves node under parent keeping its world placement: its new local
// matrix is its global matrix taken into the parent's frame.
PSSG::PResult reparentKeepingPlacement(PSSG::PNode* node, PSSG::PNode* parent)
{
    if (node == nullptr || parent == nullptr)
        return PSSG::PE_RESULT_NULL_POINTER_ARGUMENT;
    // Both global matrices are brought up to date first, because the new local matrix is computed
    // from them.
    node->updateGlobalMatrix();
    parent->updateGlobalMatrix();
    // Taken as a copy before addChild, since the node's global matrix depends on its parent and
    // would no longer give the old placement once recomputed.
    const PSSG::PMatrix4 global = node->getGlobalMatrix();
    const PSSG::PResult result = parent->addChild(node);
    if (result != PSSG::PE_RESULT_NO_ERROR)
        return result;
    // With translations only, a node at world x = 12 moved under a parent at x = 10 gets local x =
    // 2. If addChild failed, this is not reached and the local matrix stays untouched.
    node->setLocalMatrix(PSSG::PMatrix4::compose(PSSG::PMatrix4::affineInverse(parent->getGlobalMatrix()), global));
    node->updateGlobalMatrix();
    return PSSG::PE_RESULT_NO_ERROR;
}

// ---- Editor description ------------------------------------------------------------

dnoHierarchicalLOD& lodOf(PSSG::PBase* object) { return *static_cast<dnoHierarchicalLOD*>(object); }
// The cast is unchecked: it relies on the accessors below being listed only for
// dnoHierarchicalLOD's element in s_lodProperties.
const dnoHierarchicalLOD& lodOf(const PSSG::PBase* object) { return *static_cast<const dnoHierarchicalLOD*>(object); }

int32_t getFarIsAlwaysActive(void* value, const PSSG::PBase* object, uint32_t)
{
    *static_cast<bool*>(value) = lodOf(object).getFarIsAlwaysActive();
    return 0;
}
int32_t setFarIsAlwaysActive(PSSG::PBase* object, const void* value, uint32_t)
{
    // Goes through the setter, not the field, so that an edit also adds the far entry's children
    // to the near list or takes them out.
    lodOf(object).setFarIsAlwaysActive(*static_cast<const bool*>(value));
    return 0;
}
int32_t getSwitchDistance(void* value, const PSSG::PBase* object, uint32_t)
{
    *static_cast<float*>(value) = lodOf(object).getSwitchDistance();
    return 0;
}
int32_t setSwitchDistance(PSSG::PBase* object, const void* value, uint32_t)
{
    lodOf(object).setSwitchDistance(*static_cast<const float*>(value));
    return 0;
}

PSSG::PPropertyAccessor s_lodProperties[] = {
    {"FarIsAlwaysActive", PSSG::PE_PROPERTY_BOOL, &dnoHierarchicalLOD::s_element, &getFarIsAlwaysActive,
     &setFarIsAlwaysActive},
    {"SwitchDistance", PSSG::PE_PROPERTY_FLOAT, &dnoHierarchicalLOD::s_element, &getSwitchDistance, &setSwitchDistance},
};
PSSG::PPropertyRecord* s_lodRecords[] = {&s_lodProperties[0], &s_lodProperties[1]};
PSSG::PPropertyDefinition s_lodDefinition(&dnoHierarchicalLOD::s_element, "HierarchicalLOD",
                                          uint32_t(std::size(s_lodRecords)), s_lodRecords);
} // namespace

PSSG::PElement dnoHierarchicalLODEntry::s_element("HIERARCHICALLODENTRY",
                                                  &PSSG::PObject::s_create<dnoHierarchicalLODEntry>,
                                                  &PSSG::PNode::s_element, nullptr, 0, 0);

PSSG::PElement dnoHierarchicalLOD::s_element("HIERARCHICALLOD", &PSSG::PObject::s_create<dnoHierarchicalLOD>,
                                             &PSSG::PNode::s_element, s_lodAttributes,
                                             int32_t(std::size(s_lodAttributes)), 0);

// Registers both element types, then links the editor description, which refers to the group's
// element.
void dnoHierarchicalLOD::s_registerElementTypes()
{
    PSSG::PElement::s_register(s_element);
    PSSG::PElement::s_register(dnoHierarchicalLODEntry::s_element);
    PSSG::PPropertyDefinition::s_link(&s_lodDefinition);
}

dnoHierarchicalLOD::dnoHierarchicalLOD(PSSG::PDatabase* database, const char* name)
    : PSSG::PNode(database, name), m_nearList("HLODNear"), m_farList("HLODFar")
{
}

dnoHierarchicalLOD::~dnoHierarchicalLOD() { removeAllUserData(); }

PSSG::PResult dnoHierarchicalLOD::load(PSSG::PParser& parser)
{
    // An absent flag keeps the constructor's true: saved files always carry
    // it.
    int32_t always = m_farIsAlwaysActive ? 1 : 0;
    // Any value above zero reads as true, zero and negative ones as false. The field is written
    // directly, so no list changes here; registerMember reads the flag when members arrive.
    if (parser.exchangeInt(s_farIsAlwaysActiveIndex, always) == PSSG::PE_RESULT_NO_ERROR)
        m_farIsAlwaysActive = always > 0;
    (void)parser.exchangeFloat(s_switchDistanceIndex, m_switchDistance);
    return PSSG::PNode::load(parser);
}

PSSG::PResult dnoHierarchicalLOD::save(PSSG::PParser& parser)
{
    // The parser gets the value by address as an int attribute, so the bool is widened to a full
    // int32_t first.
    const int32_t always = m_farIsAlwaysActive ? 1 : 0;
    PSSG::PResult result = parser.writeAttribute(s_farIsAlwaysActiveIndex, PSSG::PE_ATTRIBUTE_KIND_INT, &always);
    if (result == PSSG::PE_RESULT_NO_ERROR)
        result = parser.writeAttribute(s_switchDistanceIndex, PSSG::PE_ATTRIBUTE_KIND_FLOAT, &m_switchDistance);
    return result != PSSG::PE_RESULT_NO_ERROR ? result : PSSG::PNode::save(parser);
}

PSSG::PResult dnoHierarchicalLOD::cloneData(PSSG::PObject* clone, PSSG::PLinkHandler* handler)
{
    const PSSG::PResult result = PSSG::PNode::cloneData(clone, handler);
    if (result != PSSG::PE_RESULT_NO_ERROR)
        return result;
    // Only the two settings are copied. The entry pointers and member lists refer to nodes of the
    // source, so the copy must get its own.
    auto* copy = static_cast<dnoHierarchicalLOD*>(clone);
    copy->m_farIsAlwaysActive = m_farIsAlwaysActive;
    copy->m_switchDistance = m_switchDistance;
    return PSSG::PE_RESULT_NO_ERROR;
}

PSSG::PResult dnoHierarchicalLOD::fixup()
{
    findEntries();
    return PSSG::PE_RESULT_NO_ERROR;
}

// Looks at the first two children only and tells them apart by name, not by order. The far name is
// matched as a prefix because createEntries passes it through the unique name helper. A child that
// is not an entry leaves its slot null, and if both fall on the same side the second one decides
// the slot.
void dnoHierarchicalLOD::findEntries()
{
    m_nearEntry = nullptr;
    m_farEntry = nullptr;
    PSSG::PNode* first = getFirstChild();
    PSSG::PNode* candidates[2] = {first, first != nullptr ? first->getNextSibling() : nullptr};
    for (PSSG::PNode* child : candidates)
    {
        if (child == nullptr)
            continue;
        const char* name = child->getName();
        const bool far = name != nullptr && std::strlen(name) >= c_farEntryNameLength &&
                         std::strncmp(name, c_farEntryName, c_farEntryNameLength) == 0;
        (far ? m_farEntry : m_nearEntry) = asEntry(child);
    }
}

dnoHierarchicalLOD* dnoHierarchicalLOD::s_editorCreate(PSSG::PDatabase* database, const char* baseName)
{
    if (database == nullptr)
        return nullptr;
    PSSG::PDatabaseUniqueNameHelper name(database, baseName != nullptr ? baseName : "HierarchicalLOD");
    PSSG::PObject* made =
        name.getText() != nullptr ? database->createAndAddObject(&s_element, name.getText()) : nullptr;
    if (made == nullptr)
        return nullptr;
    auto* node = static_cast<dnoHierarchicalLOD*>(made);
    if (node->createEntries(database) != PSSG::PE_RESULT_NO_ERROR)
    {
        // The entry that was made goes with the node's subtree.
        delete node;
        return nullptr;
    }
    // The occlusion manager is told last, when the node already has both entries; a database
    // without a level, or a level without a manager, skips this.
    if (wgaLevel* level = wgaLevel::s_getLevelFromDatabase(database))
        if (wgaOcclusionManager* occlusion = level->getOcclusionManager())
            occlusion->onHierarchicalLODCreated(node);
    return node;
}

PSSG::PResult dnoHierarchicalLOD::createEntries(PSSG::PDatabase* database)
{
    if (database == nullptr)
        return PSSG::PE_RESULT_NULL_POINTER_ARGUMENT;
    // base carries the constant's own pointer, so comparing addresses at the end of the loop is
    // enough to choose the slot to fill.
    for (const char* base : {c_nearEntryName, c_farEntryName})
    {
        PSSG::PDatabaseUniqueNameHelper name(database, base);
        // Preset so that a name helper without text, where createAndAddObject is not called, is
        // reported as out of memory.
        PSSG::PResult result = PSSG::PE_RESULT_OUT_OF_MEMORY;
        PSSG::PObject* made =
            name.getText() != nullptr
                ? database->createAndAddObject(&dnoHierarchicalLODEntry::s_element, name.getText(), &result)
                : nullptr;
        if (made == nullptr)
            return result != PSSG::PE_RESULT_NO_ERROR ? result : PSSG::PE_RESULT_OUT_OF_MEMORY;
        auto* entry = static_cast<dnoHierarchicalLODEntry*>(made);
        result = addChild(entry);
        if (result != PSSG::PE_RESULT_NO_ERROR)
        {
            // An entry that could not be attached is not in this node's subtree, so deleting the
            // node later would not take it along.
            delete entry;
            return result;
        }
        (base == c_nearEntryName ? m_nearEntry : m_farEntry) = entry;
    }
    return PSSG::PE_RESULT_NO_ERROR;
}

// Finds the point of the box closest to the camera, given in world space, and compares its
// distance with the switch distance. With an identity matrix, a box from -1 to 1 and a camera at x
// = 5, the closest point is x = 1 and the distance 4: a switch distance of 3 selects the far list,
// 4 the near list.
void dnoHierarchicalLOD::selectActiveList(const PSSG::PVector4& camera)
{
    const PSSG::PMatrix4& world = getGlobalMatrix();
    const PSSG::PVector4 local = PSSG::PMatrix4::affineInverse(world).transformPoint(camera);
    const PSSG::PVector4& lo = getBoundsMin();
    const PSSG::PVector4& hi = getBoundsMax();
    // An empty group has inverted bounds (1 to -1), and std::clamp needs low <= high; std::max
    // raises the upper limit to lo. The point goes back to world space so that the distance
    // includes the node's scale.
    const PSSG::PVector4 closest = world.transformPoint(std::clamp(local.x, lo.x, std::max(lo.x, hi.x)),
                                                        std::clamp(local.y, lo.y, std::max(lo.y, hi.y)),
                                                        std::clamp(local.z, lo.z, std::max(lo.z, hi.z)));
    const float dx = closest.x - camera.x, dy = closest.y - camera.y, dz = closest.z - camera.z;
    const float squared = dx * dx + dy * dy + dz * dz;
    const float distance = squared <= FLT_MIN ? 0.0f : std::sqrt(squared);
    // The near group stays active at exactly the switch distance.
    m_activeList = m_switchDistance < distance ? &m_farList : &m_nearList;
}

// ---- Membership -------------------------------------------------------------------

bool dnoHierarchicalLOD::isUnderHierarchicalLOD(const PSSG::PObject* object)
{
    if (object == nullptr || !object->isTypeOf(&PSSG::PNode::s_element))
        return false;
    // The walk starts at the object itself, so a hierarchical LOD node counts as being under one
    // even without such a parent.
    for (const PSSG::PNode* walk = static_cast<const PSSG::PNode*>(object); walk != nullptr; walk = walk->getParent())
        if (walk->isTypeOf(&s_element))
            return true;
    return false;
}

bool dnoHierarchicalLOD::isMember(const PSSG::PObject* object)
{
    if (object == nullptr)
        return false;
    bool member = false;
    for (const PSSG::PElement* type : c_memberTypes)
        member = member || object->isTypeOf(type);
    return member && isUnderHierarchicalLOD(object);
}

dnoHierarchicalLODEntry* dnoHierarchicalLOD::findEntry(const PSSG::PNode* node)
{
    // Starts at the parent, so an entry is not found as its own entry; in nested groups the
    // nearest entry wins.
    for (PSSG::PNode* walk = node != nullptr ? node->getParent() : nullptr; walk != nullptr; walk = walk->getParent())
        if (dnoHierarchicalLODEntry* entry = asEntry(walk))
            return entry;
    return nullptr;
}

// Works for nodes at any depth below an entry, but the entry itself must be a direct child of a
// group node. A null object gives null.
dnoHierarchicalLOD* dnoHierarchicalLOD::findOwner(const PSSG::PNode* object)
{
    dnoHierarchicalLODEntry* entry = findEntry(object);
    PSSG::PNode* parent = entry != nullptr ? entry->getParent() : nullptr;
    return parent != nullptr && parent->isTypeOf(&s_element) ? static_cast<dnoHierarchicalLOD*>(parent) : nullptr;
}

// A near member goes into the near list only. A far member goes into the far list and, while the
// flag is set, into the near list too, so it stays active whichever list selectActiveList picks.
// False means the object belongs to no group.
bool dnoHierarchicalLOD::registerMember(PSSG::PNode* object)
{
    dnoHierarchicalLOD* node = findOwner(object);
    if (node == nullptr)
        return false;
    if (findEntry(object) == node->m_nearEntry && node->m_nearEntry != nullptr)
    {
        (void)node->m_nearList.add(object);
        return true;
    }
    // A node without entries counts every member as far.
    if (node->m_farIsAlwaysActive)
        (void)node->m_nearList.add(object);
    (void)node->m_farList.add(object);
    return true;
}

void dnoHierarchicalLOD::unregisterMember(PSSG::PNode* object)
{
    // Both lists are tried because a far member may be in either or both, depending on the flag.
    // Once the object has left its entry, findOwner returns null and nothing is removed.
    if (dnoHierarchicalLOD* node = findOwner(object))
    {
        (void)node->m_nearList.remove(object);
        (void)node->m_farList.remove(object);
    }
}

void dnoHierarchicalLOD::setFarIsAlwaysActive(bool always)
{
    if (always == m_farIsAlwaysActive)
        return;
    m_farIsAlwaysActive = always;
    // Without a far entry only the flag changes, and later calls of registerMember follow it.
    if (m_farEntry == nullptr)
        return;
    // Only the near list needs changing, as registerMember puts far members into the far list
    // whatever the flag says. Just the entry's direct children are visited.
    for (PSSG::PNode* child = m_farEntry->getFirstChild(); child != nullptr; child = child->getNextSibling())
        (void)(always ? m_nearList.add(child) : m_nearList.remove(child));
}

void dnoHierarchicalLOD::updateBounds()
{
    // The box starts inside out, so the first corner replaces both limits.
    PSSG::PVector4 lo{1e8f, 1e8f, 1e8f, 0.0f};
    PSSG::PVector4 hi{-1e8f, -1e8f, -1e8f, 0.0f};
    const PSSG::PMatrix4 inverse = PSSG::PMatrix4::affineInverse(getGlobalMatrix());
    bool any = false;
    for (dnoHierarchicalLODEntry* entry : {m_nearEntry, m_farEntry})
    {
        for (PSSG::PNode* child = entry != nullptr ? entry->getFirstChild() : nullptr; child != nullptr;
             child = child->getNextSibling())
        {
            any = true;
            // All eight corners are needed, since under rotation any of them can be an extreme.
            // Each goes from the child's space to the world and then into this node's: with the
            // node at x = 10 and a child at x = 12 whose box spans -1 to 1, the result spans 1 to
            // 3.
            for (uint32_t k = 0; k < 8; ++k)
            {
                const PSSG::PVector4 corner = PSSG::boxCorner(child->getBoundsMin(), child->getBoundsMax(), k);
                PSSG::growBounds(lo, hi, inverse.transformPoint(child->getGlobalMatrix().transformPoint(corner)));
            }
        }
    }
    if (!any)
    {
        // With no children the 1e8 limits would remain, so a small inverted box marks the group as
        // empty.
        lo = PSSG::PVector4{1.0f, 1.0f, 1.0f, 0.0f};
        hi = PSSG::PVector4{-1.0f, -1.0f, -1.0f, 0.0f};
    }
    setBounds(lo, hi);
}

// ---- Editing -------------------------------------------------------------------------

PSSG::PResult dnoHierarchicalLOD::addToEntry(dnoHierarchicalLODEntry* entry, PSSG::PNode* node)
{
    if (entry == nullptr || node == nullptr)
        return PSSG::PE_RESULT_NULL_POINTER_ARGUMENT;
    // The bounds are computed after the move, so the new child is counted; a failed move leaves
    // them as they were.
    const PSSG::PResult result = reparentKeepingPlacement(node, entry);
    if (result == PSSG::PE_RESULT_NO_ERROR)
        updateBounds();
    return result;
}

// With no near entry this returns the null pointer error and node stays where it is.
PSSG::PResult dnoHierarchicalLOD::addToNear(PSSG::PNode* node) { return addToEntry(m_nearEntry, node); }

PSSG::PResult dnoHierarchicalLOD::addToFar(PSSG::PNode* node) { return addToEntry(m_farEntry, node); }

void dnoHierarchicalLOD::dissolve()
{
    // The children go to this node's own parent, so a group without one cannot be dissolved. The
    // node and its entries stay in place.
    PSSG::PNode* parent = getParent();
    if (parent == nullptr)
        return;
    for (dnoHierarchicalLODEntry* entry : {m_nearEntry, m_farEntry})
    {
        // Each successful move takes the child off the entry, so the first child is asked for
        // again instead of stepping to a sibling.
        while (PSSG::PNode* child = entry != nullptr ? entry->getFirstChild() : nullptr)
        {
            (void)m_nearList.remove(child);
            (void)m_farList.remove(child);
            // A child that cannot be moved would stay first and be tried forever, so the loop
            // gives up on this entry.
            if (reparentKeepingPlacement(child, parent) != PSSG::PE_RESULT_NO_ERROR)
                break;
        }
    }
}

void dnoHierarchicalLOD::removeFromGroup(PSSG::PNode* member)
{
    // The owner is looked up before the move, because afterwards the member's parent chain no
    // longer passes through this group's entry.
    dnoHierarchicalLOD* node = findOwner(member);
    if (node == nullptr || node->getParent() == nullptr)
        return;
    if (reparentKeepingPlacement(member, node->getParent()) == PSSG::PE_RESULT_NO_ERROR)
        node->updateBounds();
}

void dnoHierarchicalLOD::moveToOtherEntry(PSSG::PNode* member)
{
    dnoHierarchicalLOD* node = findOwner(member);
    if (node == nullptr)
        return;
    // Anything not under the near entry is sent to the near one. A missing target leaves the
    // member where it is.
    dnoHierarchicalLODEntry* target = findEntry(member) == node->m_nearEntry ? node->m_farEntry : node->m_nearEntry;
    if (target != nullptr)
        (void)target->addChild(member);
}

dnoHierarchicalLOD* dnoHierarchicalLOD::getOwner(const PSSG::PNode* member, bool* inNear)
{
    dnoHierarchicalLOD* node = findOwner(member);
    // Written even when there is no owner, as false, so the caller need not preset it.
    if (inNear != nullptr)
        *inNear = node != nullptr && node->m_nearEntry != nullptr && findEntry(member) == node->m_nearEntry;
    return node;
}

// ---- Drawing ---------------------------------------------------------------------------

void dnoHierarchicalLOD::drawEditor()
{
    static const float c_colour[4] = {192.0f, 192.0f, 255.0f, 255.0f};
    constexpr int32_t c_outlines = 2;
    // The bounds are in the node's own space, so its global matrix is passed along to place the
    // box. Without a manager nothing is drawn.
    if (dtoDebugDrawManager* draw = dtoDebugDrawManager::s_getInstance())
        (void)draw->drawBox(getGlobalMatrix(), getBoundsMin(), getBoundsMax(), c_colour, c_outlines);
}

// Has the same signature as s_drawEditor, so either fits where a draw function is expected; false
// says that nothing was drawn.
bool dnoHierarchicalLOD::s_drawNothing(PSSG::PObject*, const amaDrawOptions*) { return false; }

bool dnoHierarchicalLOD::s_drawEditor(PSSG::PObject* object, const amaDrawOptions*)
{
    // The type check has to come before the cast below, which does not check by itself.
    if (object == nullptr || !object->isTypeOf(&s_element))
        return false;
    static_cast<dnoHierarchicalLOD*>(object)->drawEditor();
    return true;
}

} // namespace Tarvel
