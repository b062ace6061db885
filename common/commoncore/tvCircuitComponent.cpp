// tvCircuitComponent.cpp
#include "common/commoncore/tvCircuitComponent.h"

#include "common/commoncore/tvMemory.h"

#include <new>

namespace CommonCore
{
namespace
{
// A heap copy on the tagged heap, so that whichever library frees it (the
// element's destructor uses memoryFree) gets a block of its own kind.
template <typename T>
tvCircuitComponent* heapCopy(const T& source)
{
    void* block = memoryAlloc(sizeof(T), __FILE__, __LINE__, nullptr);
    if (block == nullptr)
        return nullptr;
    return new (block) T(source);
}
} // namespace

tvCircuitComponent* tvCircuitTextComponent::clone() const { return heapCopy(*this); }

tvCircuitComponent* tvCircuitProgressBarComponent::clone() const { return heapCopy(*this); }

tvCircuitComponent* tvCircuitImageComponent::clone() const { return heapCopy(*this); }

tvCircuitComponent* tvCircuitArrowComponent::clone() const { return heapCopy(*this); }

tvCircuitComponent* tvCircuitEllipseComponent::clone() const { return heapCopy(*this); }

} // namespace CommonCore
