// tvLoadTimeLinks.cpp
#include "common/commoncore/tvLoadTimeLinks.h"

#include "common/commoncore/tvTypeRegistration.h"

#include <cstring>

namespace CommonCore
{
// Constant-initialised: null before the first load-time link runs.
tvNamedRegistration* tvNamedRegistration::s_namedRegistrations = nullptr;

// Threads callers' records into singly linked lists without allocating: constructing a named
// registration pushes it at the front of one process-wide list, and destroying it takes it out
// again. Element bindings are built in two steps, the nodes first through pushBinding, then a
// record through bindElements, which hangs it on a type registration. A lookup by type and key
// goes from the registration to its record and then along the node chain.
tvNamedRegistration::tvNamedRegistration(const char* name) : m_name(name), m_next(s_namedRegistrations), m_self(this)
{
    s_namedRegistrations = this;
}

tvNamedRegistration::~tvNamedRegistration()
{
    // link points at the pointer that leads to a record, first the list head and then each m_next,
    // so removing the first record and removing a later one are the same single store.
    for (tvNamedRegistration** link = &s_namedRegistrations; *link != nullptr; link = &(*link)->m_next)
    {
        if (*link == this)
        {
            *link = m_next;
            break;
        }
    }
    m_next = nullptr;
}

void tvNamedRegistration::attach() { m_self = this; }

tvNamedRegistration* tvNamedRegistration::s_find(const char* name)
{
    if (name == nullptr)
        return nullptr;
    for (tvNamedRegistration* record = s_namedRegistrations; record != nullptr; record = record->m_next)
    {
        if (record->m_name != nullptr && std::strcmp(record->m_name, name) == 0)
            return record;
    }
    return nullptr;
}

tvElementBindingNode* pushBinding(tvElementBindingNode* node, tvElementBindingNode*& head, int32_t key,
                                  PSSG::PElement* element)
{
    node->m_key = key;
    node->m_element = element;
    // A node pushed onto an empty list keeps whatever next it had (null for
    // a static node).
    if (head != nullptr)
        node->m_next = head;
    head = node;
    return node;
}

tvElementBinding* bindElements(tvElementBinding* record, tvTypeRegistration* type, tvElementBindingNode* first,
                               tvElementBindingCategory* category)
{
    record->m_type = type;
    record->m_first = first;
    record->m_category = category;
    if (type != nullptr)
        type->setElementBinding(record);
    return record;
}

tvElementBindingNode* findBindingNode(tvElementBindingNode* first, int32_t key)
{
    for (tvElementBindingNode* node = first; node != nullptr; node = node->m_next)
    {
        if (node->m_key == key)
            return node;
    }
    return nullptr;
}

PSSG::PElement* findBoundElement(const tvTypeRegistration* type, int32_t key)
{
    if (type == nullptr)
        return nullptr;
    // The cast is unchecked: whatever is stored as a type's element binding must be a
    // tvElementBinding, as bindElements stores it.
    const auto* record = static_cast<const tvElementBinding*>(type->getElementBinding());
    if (record == nullptr)
        return nullptr;
    tvElementBindingNode* node = findBindingNode(record->m_first, key);
    return node != nullptr ? node->m_element : nullptr;
}
} // namespace CommonCore
