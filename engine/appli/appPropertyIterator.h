// appPropertyIterator.h
// The common base of the property iterators that the engine service interface
// hands to the gameplay library and the editor: the iterator over a reflected
// object's fields and the iterator over a scene-graph object's properties.
// The base holds only the iterator's state word, which every iterator
// starts at c_initialState; the iteration operations belong to the iterator
// classes. Delete an iterator through this base: the destructor is virtual.
#pragma once

#include <cstdint>

namespace Tarvel
{
class appPropertyIterator
{
public:
    // What both iterator constructors store before their first step.
    static constexpr int32_t c_initialState = 2;

    virtual ~appPropertyIterator() = default;
    appPropertyIterator(const appPropertyIterator&) = delete;
    appPropertyIterator& operator=(const appPropertyIterator&) = delete;

    int32_t getState() const { return m_state; }

protected:
    appPropertyIterator() = default;
    void setState(int32_t state) { m_state = state; }

private:
    int32_t m_state = c_initialState;
};

} // namespace Tarvel
