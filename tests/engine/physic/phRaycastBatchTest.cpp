// phRaycastBatchTest.cpp
// The raycast batch of a level's physics: callers' rays kept together in
// the one list, answered at once or at the next run, deleted once released.
#include "engine/physic/phRaycastBatch.h"

#include "engine/physic/phLevel.h"

#include <gtest/gtest.h>

#include <vector>

using namespace Tarvel;

namespace
{
// Hits whatever ray carries an odd user value.
class OddHits final : public phLevel
{
public:
    // The answer depends on the low bit alone, so a test picks the outcome through the user value:
    // 11 and 21 hit, 10 and 20 miss.
    bool castRay(const phRaycastDesc& ray) override { return (ray.m_userValue & 1u) != 0; }
};

phRaycastDesc ray(uint64_t userValue, int32_t scheduling)
{
    phRaycastDesc desc{};
    desc.m_direction = PSSG::PVector4{1.0f, 0.0f, 0.0f, 0.0f};
    desc.m_length = 1.0f;
    desc.m_userValue = userValue;
    desc.m_scheduling = scheduling;
    return desc;
}

// Walks the batch's links from the first ray, so a comparison checks the order of the list as well
// as its content.
std::vector<uint64_t> userValues(phRaycastBatch& batch)
{
    std::vector<uint64_t> values;
    for (phRaycast* r = batch.getFirst(); r != nullptr; r = r->getNext())
        values.push_back(r->getUserValue());
    return values;
}

TEST(phRaycastBatchTest, ChainsStayTogetherAndRaysAreAnsweredThenDeleted)
{
    OddHits physics;
    phRaycastBatch& batch = physics.getRaycastBatch();
    phRaycast* firstA = nullptr;
    phRaycast* lastA = nullptr;
    phRaycast* firstB = nullptr;
    phRaycast* lastB = nullptr;
    batch.lock();
    // Each chain passes its own last ray as the one to follow and gets the new last back in the
    // same variable; null starts a chain.
    batch.addRay(ray(10, phRaycast::SCHEDULE_NEXT_RUN), lastA, &firstA, &lastA);
    batch.addRay(ray(20, phRaycast::SCHEDULE_NOW), lastB, &firstB, &lastB);
    // Ray 20 is already in the list, yet 11 has to go in right behind 10, which gives 10, 11, 20,
    // 21 and not the order of the calls.
    batch.addRay(ray(11, phRaycast::SCHEDULE_NEXT_RUN), lastA, &firstA, &lastA);
    batch.addRay(ray(21, phRaycast::SCHEDULE_NOW), lastB, &firstB, &lastB);
    batch.unlock();
    EXPECT_EQ((std::vector<uint64_t>{10, 11, 20, 21}), userValues(batch));
    EXPECT_EQ(firstA->getNext(), lastA);
    EXPECT_EQ(firstB->getNext(), lastB);
    EXPECT_EQ(phRaycast::STATE_PENDING, firstA->getState()) << "waits for the next run";
    EXPECT_EQ(phRaycast::STATE_NO_HIT, firstB->getState()) << "answered at once";
    EXPECT_EQ(phRaycast::STATE_HIT, lastB->getState());

    physics.frameStart();
    EXPECT_EQ(phRaycast::STATE_NO_HIT, firstA->getState());
    EXPECT_EQ(phRaycast::STATE_HIT, lastA->getState());

    batch.lock();
    // Ray 20 (firstB) is the one left unreleased, so it alone outlives the next run. The three
    // released pointers must not be used after that run.
    batch.release(firstA);
    batch.release(lastA);
    batch.release(lastB);
    batch.unlock();
    EXPECT_EQ(4u, batch.getCount()) << "released rays stay until the next run";
    physics.frameStart();
    EXPECT_EQ((std::vector<uint64_t>{20}), userValues(batch));
    batch.lock();
    phRaycast* first = nullptr;
    phRaycast* last = nullptr;
    // The old tail, 21, is deleted by now. A ray added with no predecessor goes to the end, so 30
    // must land behind 20.
    batch.addRay(ray(30, phRaycast::SCHEDULE_NEXT_RUN), nullptr, &first, &last);
    batch.unlock();
    EXPECT_EQ((std::vector<uint64_t>{20, 30}), userValues(batch)) << "the last is still known";
}
} // namespace
