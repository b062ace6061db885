// wgaEngineEventListenerTest.cpp
#include "engine/world/worldgame/wgaEngineEventListener.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>
#include <vector>

using namespace Tarvel;

namespace
{
class Recorder : public wgaEngineEventListener
{
public:
    explicit Recorder(std::vector<int32_t>* order = nullptr, int32_t tag = 0) : m_order(order), m_tag(tag) {}
    // The handler reads members: leave the broadcasts before they go.
    ~Recorder() override { s_unregister(this); }
    void onEngineEvent(const tviEvent& event) override
    {
        m_categories.push_back(event.category);
        if (m_order != nullptr)
            m_order->push_back(m_tag);
        if (m_onEvent)
            m_onEvent(event);
    }

    std::vector<int32_t> m_categories;
    std::function<void(const tviEvent&)> m_onEvent;
    std::vector<int32_t>* m_order;
    int32_t m_tag;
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
    first->m_onEvent = [](const tviEvent& event)
    {
        if (event.category == 1)
            wgaEngineEventListener::s_broadcast(2, 0);
    };
    last->m_onEvent = [&](const tviEvent& event)
    {
        lastSeen.push_back(event.category);
        if (event.category == 2)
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

// Registering twice or unregistering an unlinked listener changes nothing;
// moving puts a listener before another, at the head, or at the end.
TEST(wgaEngineEventListenerTest, RegistrationIsIdempotentAndMovesReorderTheList)
{
    const uint32_t before = wgaEngineEventListener::s_getListenerCount();
    std::vector<int32_t> order;
    Recorder a(&order, 1);
    Recorder b(&order, 2);
    Recorder c(&order, 3);
    wgaEngineEventListener::s_register(&b);
    EXPECT_EQ(before + 3, wgaEngineEventListener::s_getListenerCount());
    wgaEngineEventListener::s_broadcast(0, 0);
    EXPECT_EQ((std::vector<int32_t>{3, 2, 1}), order);

    struct Move
    {
        Recorder* m_listener;
        Recorder* m_other;
        std::vector<int32_t> m_order;
    };
    const Move moves[] = {
        {&a, &c, {1, 3, 2}},     // before the head: the new head
        {&b, &c, {1, 2, 3}},     // before another
        {&a, nullptr, {2, 3, 1}} // to the end (the older listeners follow)
    };
    for (const Move& move : moves)
    {
        wgaEngineEventListener::s_moveBefore(move.m_listener, move.m_other);
        order.clear();
        wgaEngineEventListener::s_broadcast(0, 0);
        EXPECT_EQ(move.m_order, order);
    }

    wgaEngineEventListener::s_unregister(&b);
    wgaEngineEventListener::s_unregister(&b);
    Recorder unlinked;
    wgaEngineEventListener::s_unregister(&unlinked);
    // Before a listener that is not linked: the moved one stays out.
    wgaEngineEventListener::s_moveBefore(&c, &unlinked);
    order.clear();
    wgaEngineEventListener::s_broadcast(0, 0);
    EXPECT_EQ((std::vector<int32_t>{1}), order);
    EXPECT_EQ(before + 1, wgaEngineEventListener::s_getListenerCount()) << "only a is still linked";
}

// A listener built on a thread other than the broadcasting one joins once
// it is whole.
class Counter : public wgaEngineEventListener
{
public:
    explicit Counter(std::atomic<int32_t>* calls) : wgaEngineEventListener(REGISTER_LATER), m_calls(calls)
    {
        s_register(this);
    }
    ~Counter() override { s_unregister(this); }
    void onEngineEvent(const tviEvent&) override { m_calls->fetch_add(1); }

private:
    std::atomic<int32_t>* m_calls;
};

// Listeners come and go on other threads (a level's services on its
// operation thread) while this thread broadcasts; a listener that goes away
// while another thread is inside its handler waits until that call is over.
TEST(wgaEngineEventListenerTest, ListenersJoinAndLeaveOnOtherThreadsDuringBroadcasts)
{
    std::atomic<bool> stop{false};
    std::atomic<int32_t> calls{0};
    std::vector<std::thread> threads;
    for (int32_t t = 0; t < 3; ++t)
    {
        threads.emplace_back(
            [&]
            {
                while (!stop.load())
                {
                    Counter counter(&calls);
                    std::this_thread::yield();
                }
            });
    }
    for (int32_t i = 0; i < 2000; ++i)
        wgaEngineEventListener::s_broadcast(5, i);
    stop = true;
    for (std::thread& thread : threads)
        thread.join();

    // The destruction of a listener whose handler runs elsewhere waits.
    std::atomic<bool> inHandler{false};
    std::atomic<bool> leave{false};
    std::atomic<bool> handlerDone{false};
    auto* slow = new Recorder();
    slow->m_onEvent = [&](const tviEvent&)
    {
        inHandler = true;
        while (!leave.load())
            std::this_thread::yield();
        handlerDone = true;
    };
    std::thread sender([] { wgaEngineEventListener::s_broadcast(6, 0); });
    while (!inHandler.load())
        std::this_thread::yield();
    std::atomic<bool> destroyed{false};
    std::thread destroyer(
        [&]
        {
            delete slow;
            destroyed = true;
        });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(destroyed.load()) << "the handler is still running";
    leave = true;
    destroyer.join();
    sender.join();
    EXPECT_TRUE(handlerDone.load());
}

} // namespace
