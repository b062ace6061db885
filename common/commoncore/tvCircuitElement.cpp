// tvCircuitElement.cpp
#include "common/commoncore/tvCircuitElement.h"

namespace CommonCore
{
// Keeps each component owned by one element: copying clones the components, moving passes the
// pointers on, and both assignments first destroy what the target held.
tvCircuitElement::tvCircuitElement(const tvCircuitElement& other) { cloneComponents(other); }

tvCircuitElement::tvCircuitElement(tvCircuitElement&& other) noexcept : m_components(std::move(other.m_components)) {}

tvCircuitElement& tvCircuitElement::operator=(const tvCircuitElement& other)
{
    // Without this test, self-assignment would destroy the components it is about to clone.
    if (this != &other)
    {
        destroyComponents();
        cloneComponents(other);
    }
    return *this;
}

tvCircuitElement& tvCircuitElement::operator=(tvCircuitElement&& other) noexcept
{
    if (this != &other)
    {
        destroyComponents();
        m_components = std::move(other.m_components);
    }
    return *this;
}

tvCircuitElement::~tvCircuitElement() { destroyComponents(); }

void tvCircuitElement::destroyComponents()
{
    for (tvCircuitComponent* component : m_components)
    {
        if (component == nullptr)
            continue;
        // addComponent builds with placement new in a memoryAlloc block, so the destructor is
        // called by hand before memoryFree; plain delete would not match that allocation.
        component->~tvCircuitComponent();
        memoryFree(component, __FILE__, __LINE__);
    }
    m_components.destroy();
}

void tvCircuitElement::cloneComponents(const tvCircuitElement& other)
{
    m_components.reserve(other.m_components.size());
    for (const tvCircuitComponent* component : other.m_components)
    {
        tvCircuitComponent* copy = component != nullptr ? component->clone() : nullptr;
        // Null entries and null clones are dropped, so three entries with one null copy as at most
        // two.
        if (copy != nullptr)
            m_components.push_back(copy);
    }
}

} // namespace CommonCore
