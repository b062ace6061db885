// PSSGRenderNode.cpp
#include "scenegraph/shading/PSSGRenderNode.h"

#include "scenegraph/core/PSSGDatabase.h"
#include "scenegraph/core/PSSGElement.h"
#include "scenegraph/core/PSSGLinkProxy.h"
#include "scenegraph/io/PSSGDatabaseReadWrite.h"
#include "scenegraph/io/PSSGParser.h"
#include "scenegraph/os/PSSGError.h"
#include "scenegraph/render/PSSGEngineConstants.h"
#include "scenegraph/shading/PSSGRenderInstance.h"

namespace PSSG
{
// Keeps the render instances of a node in a singly linked list threaded through the instances
// themselves, and derives the node's inverse matrix and world scale from its global matrix. Adding
// an instance sets its owner, holding node and next pointer together, and removing or detaching it
// clears all three, so an instance sits in one node's list at a time. Creating, loading and
// cloning all end in addRenderInstance, which does the checks. The node destroys whatever it still
// holds when it dies; to let instances outlive it, they must be removed, detached or moved first.
PElement PVisibleRenderNode::s_element("VISIBLERENDERNODE", &PObject::s_create<PVisibleRenderNode>, &PNode::s_element,
                                       nullptr, 0, 0);
PElement PRenderNode::s_element("RENDERNODE", &PObject::s_create<PRenderNode>, &PVisibleRenderNode::s_element, nullptr,
                                0, 0);

// The matrices start as identity and the scales as 1, and the inverse and world scale keep these
// values until updateInverseGlobalMatrix runs.
PVisibleRenderNode::PVisibleRenderNode(PDatabase* database, const char* name)
    : PNode(database, name), m_frameStamp(0), m_renderInstances(nullptr), m_reserved1(nullptr),
      m_reserved2(nullptr), m_scale{1.0f, 1.0f, 1.0f}, m_inverseGlobalMatrix(PMatrix4::identity()),
      m_previousGlobalMatrix(PMatrix4::identity()), m_worldScale(1.0f), m_scaleFactor(1.0f), m_registered(1)
{
}

PVisibleRenderNode::~PVisibleRenderNode() { destroyAllRenderInstances(); }

const PElement* PVisibleRenderNode::getElement() const { return &s_element; }

// The test runs from this node's element up through its parents, so PNode's element answers true
// and PRenderNode's, which lies below, answers false. A null type is never a match.
bool PVisibleRenderNode::isTypeOf(const PElement* type) const { return type != nullptr && s_element.isTypeOf(type); }

uint32_t PVisibleRenderNode::getRenderInstanceCount() const
{
    // No count is stored, so each call walks the whole list.
    uint32_t count = 0;
    for (const PRenderInstance* instance = m_renderInstances; instance != nullptr; instance = instance->m_nextInNode)
        ++count;
    return count;
}

// ---- Placement -------------------------------------------------------------------

void PVisibleRenderNode::updateInverseGlobalMatrix()
{
    // Both values are snapshots of the global matrix: after it or m_scaleFactor changes they are
    // stale until this runs again.
    m_inverseGlobalMatrix = PMatrix4::affineInverse(getGlobalMatrix());
    m_worldScale = worldScaleOf(getGlobalMatrix()) * m_scaleFactor;
}

namespace
{
float clampTo(float value, float low, float high) { return value < low ? low : (value > high ? high : value); }
} // namespace

// Squared world distance from position to the node's bounding box, which is aligned to the node's
// own axes. The point is taken into node space, clamped to the box there and brought back, so the
// result is in world units. With a node scaled by 2 and bounds 0 to 2, a point at x = 10 becomes
// 5, clamps to 2, returns as 4 and gives 6 * 6 = 36. A point inside the box gives 0, apart from
// rounding.
float nearestBoxPointDistanceSquared(const PVisibleRenderNode& node, const PVector4& position)
{
    // Relies on the stored inverse matching the current global matrix, which is used for the way
    // back below.
    const PVector4 local = node.getInverseGlobalMatrix().transformPoint(position);
    const PVector4& low = node.getBoundsMin();
    const PVector4& high = node.getBoundsMax();
    const PVector4 nearest{clampTo(local.x, low.x, high.x), clampTo(local.y, low.y, high.y),
                           clampTo(local.z, low.z, high.z), 1.0f};
    const PVector4 world = node.getGlobalMatrix().transformPoint(nearest);
    const float dx = world.x - position.x;
    const float dy = world.y - position.y;
    const float dz = world.z - position.z;
    return dx * dx + dy * dy + dz * dz;
}

// ---- The list -------------------------------------------------------------------

PResult PVisibleRenderNode::removeRenderInstance(PRenderInstance* instance)
{
    if (instance == nullptr)
        return PE_RESULT_NULL_POINTER_ARGUMENT;
    // Walks the links rather than the instances: link points at the head or at some instance's
    // next pointer, so unlinking the first entry needs no case of its own.
    for (PRenderInstance** link = &m_renderInstances; *link != nullptr; link = &(*link)->m_nextInNode)
    {
        if (*link != instance)
            continue;
        *link = instance->m_nextInNode;
        instance->m_nextInNode = nullptr;
        instance->m_renderNode = nullptr;
        // The instance is not destroyed here; without an owner it can be added to another node, or
        // deleted by the caller.
        instance->setOwnerObject(nullptr);
        instance->m_changed = true;
        return PE_RESULT_NO_ERROR;
    }
    return PE_RESULT_OBJECT_NOT_FOUND;
}

void PVisibleRenderNode::detachAllRenderInstances()
{
    PRenderInstance* instance = m_renderInstances;
    m_renderInstances = nullptr;
    while (instance != nullptr)
    {
        // The successor must be read before the next pointer is cleared, or the rest of the list
        // would be lost.
        PRenderInstance* next = instance->m_nextInNode;
        instance->m_nextInNode = nullptr;
        // The holding node goes too, so that the instance's destruction does
        // not look for itself in a list that no longer holds it.
        instance->m_renderNode = nullptr;
        instance->setOwnerObject(nullptr);
        instance = next;
    }
}

// Only the platform data goes; the instances stay in the list.
void PVisibleRenderNode::releaseInstanceData()
{
    for (PRenderInstance* instance = m_renderInstances; instance != nullptr; instance = instance->m_nextInNode)
        instance->releasePlatformData();
}

void PVisibleRenderNode::destroyAllRenderInstances()
{
    // Taking the head each time means removeRenderInstance finds it at its first step. It is
    // unlinked before the delete, because an instance's destructor leaves the list of its holding
    // node and here finds none.
    while (PRenderInstance* instance = m_renderInstances)
    {
        removeRenderInstance(instance);
        delete instance;
    }
}

void PVisibleRenderNode::moveRenderInstancesTo(PVisibleRenderNode* node)
{
    // Moving to the node itself would tie the last instance back to the head and make a circle,
    // and an empty list would leave last null for the splice below.
    if (node == nullptr || node == this || m_renderInstances == nullptr ||
        node->getDatabase()->getID() != getDatabase()->getID())
        return;
    PRenderInstance* last = nullptr;
    for (PRenderInstance* instance = m_renderInstances; instance != nullptr; instance = instance->m_nextInNode)
    {
        instance->m_renderNode = node;
        // The parent follows the holding node: the parent destroys the
        // instance, and this node's list no longer holds it.
        instance->setOwnerObject(node);
        instance->m_changed = true;
        last = instance;
    }
    // The moved instances go in front in their old order: A, B moved to a node holding C gives A,
    // B, C. The tail must be joined before the target's head is overwritten.
    last->m_nextInNode = node->m_renderInstances;
    node->m_renderInstances = m_renderInstances;
    m_renderInstances = nullptr;
}

PRenderInstance* PVisibleRenderNode::createRenderInstance(const PElement* type, const char* name, PResult* result)
{
    PResult local = PE_RESULT_NO_ERROR;
    // Lets the code below write its result without asking each time whether the caller wants it.
    PResult& code = result != nullptr ? *result : local;
    if (type == nullptr || !type->isTypeOf(&PRenderInstance::s_element))
    {
        code = type == nullptr ? PE_RESULT_NULL_POINTER_ARGUMENT : PE_RESULT_INVALID_ARGUMENT;
        return nullptr;
    }
    if (getDatabase() == nullptr)
    {
        code = PE_RESULT_INSUFFICIENT_INFORMATION;
        return nullptr;
    }
    // The cast holds because type was checked above to derive from the render instance element.
    auto* instance = static_cast<PRenderInstance*>(getDatabase()->createAndAddObject(type, name, &code));
    if (instance == nullptr)
        return nullptr;
    code = addRenderInstance(instance);
    if (code != PE_RESULT_NO_ERROR)
    {
        // The caller gets either an instance held by this node or null, so one that could not be
        // added is destroyed here.
        delete instance;
        return nullptr;
    }
    return instance;
}

// Inserts at listHead, or at the front of this node's list when it is null, so adding A and then B
// gives B, A. Any link of the list may be passed, not just its head: cloneData passes the tail to
// append. A refused instance is left unchanged.
PResult PVisibleRenderNode::addRenderInstance(PRenderInstance* instance, PRenderInstance** listHead)
{
    if (instance == nullptr)
        return PE_RESULT_NULL_POINTER_ARGUMENT;
    PObject* owner = instance->getOwnerObject();
    if (owner != nullptr && owner != this)
        return PE_RESULT_INVALID_ARGUMENT;
    // Already held (by this node or another): linking it again would make the
    // list run in a circle or share its tail with another list.
    if (instance->m_renderNode != nullptr)
        return PE_RESULT_INVALID_ARGUMENT;
    // Ownership must not run in a circle, so the instance may be neither this node nor one of its
    // ancestors.
    for (const PNode* node = this; node != nullptr; node = node->getParent())
    {
        if (static_cast<const PObject*>(node) == static_cast<const PObject*>(instance))
            return PE_RESULT_INVALID_ARGUMENT;
    }
    if (instance->getDatabase() != getDatabase())
        return PE_RESULT_INVALID_ARGUMENT;
    PRenderInstance** head = listHead != nullptr ? listHead : &m_renderInstances;
    instance->setOwnerObject(this);
    instance->m_renderNode = this;
    instance->m_changed = true;
    instance->m_nextInNode = *head;
    *head = instance;
    return PE_RESULT_NO_ERROR;
}

// Only the head pointer changes. Owner, holding node and changed mark of the old and new instances
// stay as they are, so the caller must keep them in step.
void PVisibleRenderNode::setRenderInstanceList(PRenderInstance* head) { m_renderInstances = head; }

// ---- Loading, saving, cloning ---------------------------------------------------

PResult PVisibleRenderNode::loadRenderInstanceList(PParser& parser, PRenderInstance** listHead)
{
    // Expects the parser on the first candidate element and stops, without consuming it, at an end
    // of element or the first element that is not a render instance. Each instance goes in at
    // listHead, so file order A, B, C gives the list C, B, A. On a failure the instances already
    // added stay.
    PDatabase* database = getDatabase();
    for (;;)
    {
        const PElement* current = parser.getCurrentElement();
        if (current == nullptr || current == &PElement::s_endOfElement ||
            !current->isTypeOf(&PRenderInstance::s_element))
            return PE_RESULT_NO_ERROR;
        if (current->getCreateFunction() == nullptr)
        {
            // An abstract instance type makes no object: the element is
            // passed over.
            if (!skipElement(parser))
                return readFailure(parser);
            if (!parser.nextElement(true))
                return readFailure(parser);
            continue;
        }
        PObject* object = nullptr;
        const PResult result = PDatabaseReadWrite::loadObject(database, parser, &object);
        if (result != PE_RESULT_NO_ERROR)
            return result;
        if (object != nullptr && object->isTypeOf(&PRenderInstance::s_element))
        {
            // A refused instance (it cannot be refused when just read) would
            // be left to the database, which owns what no node holds.
            addRenderInstance(static_cast<PRenderInstance*>(object), listHead);
        }
        else if (object != nullptr)
            debugPrint("PVisibleRenderNode::loadRenderInstanceList : Expected PRenderInstance, found %s whilst "
                       "loading render instances\n",
                       current->getName() != nullptr ? current->getName() : "");
        // From the instance's end tag onto what follows it.
        if (!parser.nextElement(true))
            return readFailure(parser);
    }
}

PResult PVisibleRenderNode::load(PParser& parser)
{
    const PResult result = PNode::load(parser);
    if (result != PE_RESULT_NO_ERROR)
        return result;
    // The base load comes first, as save writes the instances after the node's own content.
    return loadRenderInstanceList(parser);
}

PResult PVisibleRenderNode::save(PParser& parser)
{
    PResult result = PNode::save(parser);
    // The result is part of the loop condition, so the first instance that fails to save ends the
    // loop and its code is returned.
    for (PRenderInstance* instance = m_renderInstances; instance != nullptr && result == PE_RESULT_NO_ERROR;
         instance = instance->m_nextInNode)
        result = PObjectSerialization::saveElement(*instance, parser);
    return result;
}

PResult PVisibleRenderNode::cloneData(PObject* clone, PLinkHandler* handler)
{
    PResult result = PNode::cloneData(clone, handler);
    if (result != PE_RESULT_NO_ERROR)
        return result;
    if (!clone->isTypeOf(&PVisibleRenderNode::s_element))
        return PE_RESULT_INVALID_ARGUMENT;
    PVisibleRenderNode* copy = static_cast<PVisibleRenderNode*>(clone);
    // Each copy goes behind the previous one, so that the copy's list has
    // the source's order.
    PRenderInstance** tail = &copy->m_renderInstances;
    // The copy may already hold instances; the cloned ones go behind them.
    while (*tail != nullptr)
        tail = &(*tail)->m_nextInNode;
    for (PRenderInstance* instance = m_renderInstances; instance != nullptr; instance = instance->m_nextInNode)
    {
        // A null object without an error code is reported as out of memory, so that the caller
        // does not take it for success.
        PObject* object = handler->cloneObject(instance, copy->getDatabase(), &result);
        if (object == nullptr)
            return result != PE_RESULT_NO_ERROR ? result : PE_RESULT_OUT_OF_MEMORY;
        if (!object->isTypeOf(&PRenderInstance::s_element))
            return PE_RESULT_OBJECT_OF_WRONG_TYPE;
        PRenderInstance* instanceCopy = static_cast<PRenderInstance*>(object);
        // tail points at a null link here, so the new copy becomes the last entry and its own next
        // pointer the new tail. Copies added before a failure stay with the cloned node, which
        // destroys them with itself.
        result = copy->addRenderInstance(instanceCopy, tail);
        if (result != PE_RESULT_NO_ERROR)
            return result;
        tail = &instanceCopy->m_nextInNode;
    }
    return PE_RESULT_NO_ERROR;
}

void PVisibleRenderNode::removeAllUserData()
{
    PNode::removeAllUserData();
    // The instances drop their user data and links but remain in the list.
    for (PRenderInstance* instance = m_renderInstances; instance != nullptr; instance = instance->m_nextInNode)
        instance->removeAllUserData();
}

// ---- PRenderNode ------------------------------------------------------------------

PRenderNode::PRenderNode(PDatabase* database, const char* name) : PVisibleRenderNode(database, name) {}

const PElement* PRenderNode::getElement() const { return &s_element; }

// Also true for PVisibleRenderNode's element and its parents, so code that asks for a visible
// render node accepts this type too.
bool PRenderNode::isTypeOf(const PElement* type) const { return type != nullptr && s_element.isTypeOf(type); }

} // namespace PSSG
