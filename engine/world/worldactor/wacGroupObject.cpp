// wacGroupObject.cpp
#include "engine/world/worldactor/wacGroupObject.h"

#include "engine/world/worldactor/wacEntity.h"
#include "scenegraph/core/PSSGLinkProxy.h"
#include "scenegraph/core/PSSGLinkResolver.h"

#include <new>

namespace Tarvel
{
namespace
{
// Holds a placement and a doubly linked list of links to other database objects. Links are made
// through a link handler and let go through the link resolver, so m_object must not be assigned
// directly or a link freed while still bound. Adding and cloning both append an empty link first
// and bind it second, taking it out again if binding fails. Angles are kept in degrees, and the
// radian accessors convert on the way in and out: 90 degrees reads as about 1.5708.
constexpr float c_degreesToRadians = 0.017453292f;
constexpr float c_radiansToDegrees = 57.295776f;
} // namespace

PSSG::PElement wacGroupObject::s_element("GroupObject", &PSSG::PObject::s_create<wacGroupObject>,
                                         &PSSG::PObject::s_element, nullptr, 0, 0);

wacGroupObject::~wacGroupObject() { releaseLinks(); }

const PSSG::PElement* wacGroupObject::getElement() const { return &s_element; }

bool wacGroupObject::isTypeOf(const PSSG::PElement* type) const { return s_element.isTypeOf(type); }

// The new link is still unbound; the caller must bind it or remove it. In an empty list it becomes
// both m_first and m_last.
wacGroupObject::Link* wacGroupObject::appendLink()
{
    Link* link = new (std::nothrow) Link();
    if (link == nullptr)
        return nullptr;
    link->m_previous = m_last;
    if (m_last != nullptr)
        m_last->m_next = link;
    else
        m_first = link;
    m_last = link;
    return link;
}

// Unbinds, unhooks, then frees. With links A, B, C, removing B joins A to C; removing the only
// link sets both m_first and m_last to null.
void wacGroupObject::removeLink(Link* link)
{
    if (link->m_object != nullptr)
    {
        // The resolver must see the link while its memory still exists, so this comes before the
        // delete.
        PSSG::PLinkProxy<PSSG::PObject> proxy(&link->m_object);
        (void)PSSG::PLinkResolver::releaseLink(this, proxy);
        link->m_object = nullptr;
    }
    (link->m_previous != nullptr ? link->m_previous->m_next : m_first) = link->m_next;
    (link->m_next != nullptr ? link->m_next->m_previous : m_last) = link->m_previous;
    delete link;
}

void wacGroupObject::releaseLinks()
{
    // removeLink moves m_first on to the next link, so the loop ends when the list is empty.
    while (m_first != nullptr)
        removeLink(m_first);
}

void wacGroupObject::removeAllUserData()
{
    releaseLinks();
    PSSG::PObject::removeAllUserData();
}

PSSG::PResult wacGroupObject::cloneData(PSSG::PObject* clone, PSSG::PLinkHandler* handler)
{
    PSSG::PResult result = PSSG::PObject::cloneData(clone, handler);
    if (result != PSSG::PE_RESULT_NO_ERROR)
        return result;
    // Checked before the cast below, which does no check of its own.
    if (clone == nullptr || !clone->isTypeOf(&s_element))
        return PSSG::PE_RESULT_NULL_POINTER_ARGUMENT;
    auto* copy = static_cast<wacGroupObject*>(clone);
    for (const Link* link = m_first; link != nullptr; link = link->m_next)
    {
        Link* copied = copy->appendLink();
        if (copied == nullptr)
            return PSSG::PE_RESULT_OUT_OF_MEMORY;
        PSSG::PLinkProxy<PSSG::PObject> proxy(&copied->m_object);
        // On failure only this link is taken back; links copied earlier stay in the clone, whose
        // disposal is up to the caller.
        result = handler->link(copy, link->m_object, proxy);
        if (result != PSSG::PE_RESULT_NO_ERROR)
        {
            copy->removeLink(copied);
            return result;
        }
    }
    return PSSG::PE_RESULT_NO_ERROR;
}

// Duplicates are not looked for here: each successful call adds one more link, even to an object
// already in the group.
bool wacGroupObject::addObject(PSSG::PObject* object, PSSG::PLinkHandler* handler)
{
    if (handler == nullptr)
        return false;
    Link* link = appendLink();
    if (link == nullptr)
        return false;
    PSSG::PLinkProxy<PSSG::PObject> proxy(&link->m_object);
    if (handler->link(this, object, proxy) != PSSG::PE_RESULT_NO_ERROR)
    {
        // An empty link would stay in the group and be copied by its clones.
        removeLink(link);
        return false;
    }
    return true;
}

// Walks the whole list, as no count is stored.
uint32_t wacGroupObject::getLinkCount() const
{
    uint32_t count = 0;
    for (const Link* link = m_first; link != nullptr; link = link->m_next)
        ++count;
    return count;
}

void wacGroupObject::setPosition(const PSSG::PVector4& position)
{
    // The incoming w is dropped and stored as 0; orientation and scale do likewise.
    m_position = PSSG::PVector4{position.x, position.y, position.z, 0.0f};
}

void wacGroupObject::setOrientation(const PSSG::PVector4& degrees)
{
    m_orientation = PSSG::PVector4{degrees.x, degrees.y, degrees.z, 0.0f};
}

PSSG::PVector4 wacGroupObject::getOrientationRadians() const
{
    return PSSG::PVector4{m_orientation.x * c_degreesToRadians, m_orientation.y * c_degreesToRadians,
                          m_orientation.z * c_degreesToRadians, 0.0f};
}

void wacGroupObject::setOrientationRadians(const PSSG::PVector4& radians)
{
    m_orientation = PSSG::PVector4{radians.x * c_radiansToDegrees, radians.y * c_radiansToDegrees,
                                   radians.z * c_radiansToDegrees, 0.0f};
}

void wacGroupObject::setScale(const PSSG::PVector4& scale)
{
    m_scale = PSSG::PVector4{scale.x, scale.y, scale.z, 0.0f};
}

PSSG::PMatrix4 wacGroupObject::getLocalMatrix() const
{
    // Composed afresh on each call from the stored degrees, so no cached matrix can go stale after
    // a setter.
    return wacEntity::s_composeMatrix(m_position, m_orientation, m_scale);
}

bool wacGroupObject::getBoundingBox(PSSG::PVector4& minimum, PSSG::PVector4& maximum) const
{
    // Linked objects do not enlarge the box; it is a single point at the origin whatever the group
    // holds.
    minimum = PSSG::PVector4{0.0f, 0.0f, 0.0f, 0.0f};
    maximum = minimum;
    return true;
}

} // namespace Tarvel
