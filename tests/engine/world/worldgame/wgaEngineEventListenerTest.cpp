// wgaEngineEventListenerTest.cpp
#include "engine/world/worldgame/wgaEngineEventListener.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

using namespace Tarvel;

namespace
{
class Recorder : public wgaEngineEventListener
{
public:
    void receiveEvent(const wgaEngineEvent& event) override
    {
        m_categories.push_back(event.m_category);
        if (m_onEvent)
            m_onEvent(event);
    }

    std::vector<int32_t> m_categories;
    std::function<void(const wgaEngineEvent&)> m_onEvent;
};

// Listeners are called newest first. While the outer broadcast (category 1)
// stands at `first`, `first` broadcasts category 2, and `last` destroys
// `middle` (the outer broadcast's next listener) and itself: both
// broadcasts go on with the listeners that remain.
TEST(wgaEngineEventListenerTest, ReceiversMayDestroyThemselvesAndListenersStillToBeCalled)
{
    std::vector<int32_t> lastSeen;
    auto* last = new Recorder();
    auto* kept = new Recorder();
    auto* middle = new Recorder();
    auto* first = new Recorder();
    first->m_onEvent = [](const wgaEngineEvent& event)
    {
        if (event.m_category == 1)
            wgaEngineEventListener::s_broadcast(2, 0);
    };
    last->m_onEvent = [&](const wgaEngineEvent& event)
    {
        lastSeen.push_back(event.m_category);
        if (event.m_category == 2)
        {
            delete middle;
            middle = nullptr;
            delete last;
        }
    };

    wgaEngineEventListener::s_broadcast(1, 0);

    EXPECT_EQ(nullptr, middle);
    EXPECT_EQ((std::vector<int32_t>{2}), lastSeen) << "gone before the outer broadcast reached it";
    EXPECT_EQ((std::vector<int32_t>{1, 2}), first->m_categories);
    EXPECT_EQ((std::vector<int32_t>{2, 1}), kept->m_categories) << "inner event first, then the outer one";

    wgaEngineEventListener::s_broadcast(3, 0);
    EXPECT_EQ((std::vector<int32_t>{2, 1, 3}), kept->m_categories);
    delete first;
    delete kept;
}
} // namespace
