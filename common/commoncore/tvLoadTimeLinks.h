// tvLoadTimeLinks.h
// Process-wide lists of static records that load-time initialisation links
// so that run-time code can find them: named registrations, and bindings
// from data-library classes to the scene-graph element types that play their
// entries. Links are made before main and only read afterwards: nothing here
// locks, allocates or copies a record.
#pragma once

#include "common/commoncore/tvExport.h"

#include <cstdint>

namespace PSSG
{
class PElement;
}

namespace CommonCore
{
class tvTypeRegistration;

// A static record found by name. Constructing one pushes it at the front of
// s_namedRegistrations, so the record linked last is found first.
class tvNamedRegistration
{
public:
    TV_EXPORT explicit tvNamedRegistration(const char* name);
    // Leaves the list, so that a record destroyed at unload is never reached.
    TV_EXPORT virtual ~tvNamedRegistration();
    tvNamedRegistration(const tvNamedRegistration&) = delete;
    tvNamedRegistration& operator=(const tvNamedRegistration&) = delete;

    // Marks the record as belonging to itself again.
    TV_EXPORT virtual void attach();

    const char* getName() const { return m_name; }
    tvNamedRegistration* getNext() const { return m_next; }
    const tvNamedRegistration* getSelf() const { return m_self; }

    // The first record named name (exact comparison); null when none.
    TV_EXPORT static tvNamedRegistration* s_find(const char* name);

    TV_EXPORT static tvNamedRegistration* s_namedRegistrations;

private:
    const char* m_name;
    tvNamedRegistration* m_next;
    tvNamedRegistration* m_self;
};

// One element type bound to a class under a key. Nodes chain newest first.
struct tvElementBindingNode
{
    tvElementBindingNode* m_next = nullptr;
    int32_t m_key = 0;
    PSSG::PElement* m_element = nullptr;
};

// What kind of player an element binding names (a blender or a tree); the
// category is a static object that only carries its class's identity.
class tvElementBindingCategory
{
public:
    explicit tvElementBindingCategory(tvTypeRegistration* type) : m_type(type) {}
    virtual ~tvElementBindingCategory() = default;

    tvTypeRegistration* getType() const { return m_type; }

private:
    [[maybe_unused]] void* m_reserved = nullptr; // keeps the record's layout
    tvTypeRegistration* m_type;
};

// The binding record that a type registration's element binding points at.
// It copies the first node when it is made: nodes pushed later are not seen.
struct tvElementBinding
{
    tvTypeRegistration* m_type = nullptr;
    tvElementBindingNode* m_first = nullptr;
    tvElementBindingCategory* m_category = nullptr;
};

// Fills node with key and element and makes it the first node of head's list.
// Returns node.
TV_EXPORT tvElementBindingNode* pushBinding(tvElementBindingNode* node, tvElementBindingNode*& head, int32_t key,
                                            PSSG::PElement* element);
// Fills record and stores it as type's element binding. Returns record.
TV_EXPORT tvElementBinding* bindElements(tvElementBinding* record, tvTypeRegistration* type,
                                         tvElementBindingNode* first, tvElementBindingCategory* category);
// The element of the first node (in list order) of type's binding whose key
// is key; null without a type, a binding record or such a node.
TV_EXPORT PSSG::PElement* findBoundElement(const tvTypeRegistration* type, int32_t key);
// The first node from first on whose key is key; null when none.
TV_EXPORT tvElementBindingNode* findBindingNode(tvElementBindingNode* first, int32_t key);
} // namespace CommonCore
