/*
 * Checks the iterator base through a small derived class: a new iterator starts in state 2, the
 * derived class moves it on through setState, and deleting it by a base pointer still runs the
 * derived destructor, which counts into the test's variable.
 */
#include "engine/appli/appPropertyIterator.h"

#include <gtest/gtest.h>

using namespace Tarvel;

namespace
{
class CountingIterator : public appPropertyIterator
{
public:
    explicit CountingIterator(int& destroyed) : m_destroyed(destroyed) {}
    ~CountingIterator() override { ++m_destroyed; }
    void advance() { setState(getState() + 1); }

private:
    int& m_destroyed;
};

TEST(appPropertyIteratorTest, IteratorsStartInTheInitialStateAndDieThroughTheBase)
{
    int destroyed = 0;
    appPropertyIterator* iterator = new CountingIterator(destroyed);
    EXPECT_EQ(appPropertyIterator::c_initialState, iterator->getState());
    EXPECT_EQ(2, iterator->getState());
    static_cast<CountingIterator*>(iterator)->advance();
    EXPECT_EQ(3, iterator->getState());
    delete iterator;
    EXPECT_EQ(1, destroyed);
}

} // namespace
