// PSSGAnimationSlotBufferTest.cpp
// The per-frame kernels over slot buffers: noise, weighted and additive
// blends, the slot filter and the event window.
#include "scenegraph/animation/PSSGAnimationKeyDataType.h"
#include "scenegraph/animation/PSSGAnimationSlotBuffer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace
{
using namespace PSSG;
using namespace PSSG::PAnimationSlotKernels;

class SlotKernelTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        s_ownTypes = PAnimationKeyDataType::findByName("Rotation") == nullptr;
        if (s_ownTypes)
        {
            ASSERT_EQ(PE_RESULT_NO_ERROR, PAnimationKeyDataType::registerBuiltInTypes());
        }
    }
    static void TearDownTestSuite()
    {
        if (s_ownTypes)
            PAnimationKeyDataType::unregisterBuiltInTypes();
    }
    static const PAnimationKeyDataType* type(const char* name) { return PAnimationKeyDataType::findByName(name); }

    // A buffer of slots of the given types (null: unproduced), values set
    // per slot afterwards.
    static std::vector<PAnimationSlotValue> buffer(std::initializer_list<const char*> types)
    {
        std::vector<PAnimationSlotValue> slots(types.size());
        std::memset(slots.data(), 0, slots.size() * sizeof(PAnimationSlotValue));
        uint32_t i = 0;
        for (const char* name : types)
        {
            if (name != nullptr)
            {
                slots[i].m_descriptor.m_keyType = type(name);
                slots[i].m_descriptor.m_nodeIndex = i;
                slots[i].m_descriptor.m_flags = type(name)->getFlags();
            }
            ++i;
        }
        return slots;
    }
    static void set(PAnimationSlotValue& slot, float x, float y, float z, float w)
    {
        slot.m_value[0] = x;
        slot.m_value[1] = y;
        slot.m_value[2] = z;
        slot.m_value[3] = w;
    }
    // Runs function over the inputs with weights, against a table made of
    // the first input's descriptors.
    static std::vector<PAnimationSlotValue> blend(PAnimationEvaluateFunction function,
                                                  std::vector<std::vector<PAnimationSlotValue>*> inputs,
                                                  std::vector<float> weights)
    {
        const size_t count = inputs[0]->size();
        std::vector<PAnimationSlot> table(count);
        for (size_t i = 0; i < count; ++i)
            table[i] = (*inputs[0])[i].m_descriptor;
        std::vector<PAnimationSlotValue> out(count);
        std::memset(out.data(), 0, count * sizeof(PAnimationSlotValue));
        alignas(16) char block[16 + 4 * 8] = {};
        const uint64_t offset = c_payloadOffset;
        std::memcpy(block, &offset, sizeof(offset));
        std::memcpy(block + 16, weights.data(), weights.size() * sizeof(float));
        std::vector<PAnimationSlotValue*> pointers;
        for (auto* input : inputs)
            pointers.push_back(input != nullptr ? input->data() : nullptr);
        std::vector<PAnimationSlotValue* const*> entries;
        for (auto& pointer : pointers)
            entries.push_back(&pointer);
        PAnimationSlotValue* output = out.data();
        const PAnimationSlotTableRef ref{table.data(), uint32_t(count)};
        EXPECT_EQ(0,
                  function(&output, entries.data(), uint32_t(entries.size()), block, nullptr, &ref, nullptr, nullptr));
        return out;
    }
    static inline bool s_ownTypes = false;
};

void expectValue(const PAnimationSlotValue& slot, float x, float y, float z, float w, float tolerance = 1e-5f)
{
    EXPECT_NEAR(x, slot.m_value[0], tolerance);
    EXPECT_NEAR(y, slot.m_value[1], tolerance);
    EXPECT_NEAR(z, slot.m_value[2], tolerance);
    EXPECT_NEAR(w, slot.m_value[3], tolerance);
}

// Values worked out independently (64-bit integer arithmetic masked to 32
// bits, double precision): they pin the hash constants and the octaves.
TEST_F(SlotKernelTest, NoiseMatchesTheReferenceValues)
{
    const struct
    {
        float x;
        float expected;
    } cases[] = {{0.0f, 0.05164278f},  {0.5f, -0.08367933f},  {1.25f, -0.00608395f},
                 {3.75f, 0.02489603f}, {-2.5f, -0.26400209f}, {100.3f, 0.11564792f}};
    for (const auto& c : cases)
        EXPECT_NEAR(c.expected, perlinNoise(c.x), 2e-5f) << c.x;
    // Times count up from 0; negative ones truncate towards zero and so
    // extrapolate, outside this bound.
    for (float x = 0.0f; x < 100.0f; x += 0.37f)
    {
        const float value = perlinNoise(x);
        EXPECT_LE(std::fabs(value), 1.875f) << x;
    }
    // Far-out times stay defined (no float-to-int overflow).
    EXPECT_TRUE(std::isfinite(perlinNoise(1e30f)));
    EXPECT_TRUE(std::isfinite(perlinNoise(-1e30f)));
}

TEST_F(SlotKernelTest, NoisePerturbsOnlyFullRotationsAndReplacesTheRest)
{
    auto input = buffer({"Rotation", "Translation", "RotationHalf", nullptr});
    set(input[0], 0, 0, 0, 1);
    set(input[1], 5, 6, 7, 8);
    set(input[2], 0, 0, 0, 1);
    std::vector<PAnimationSlot> table(4);
    for (size_t i = 0; i < 4; ++i)
        table[i] = input[i].m_descriptor;
    std::vector<PAnimationSlotValue> out(4);
    std::memset(out.data(), 0, sizeof(PAnimationSlotValue) * 4);
    alignas(16) char block[32] = {};
    const uint64_t offset = c_payloadOffset;
    const float time = 0.5f;
    std::memcpy(block, &offset, sizeof(offset));
    std::memcpy(block + 16, &time, sizeof(time));
    PAnimationSlotValue* in = input.data();
    PAnimationSlotValue* const* entries[] = {&in};
    PAnimationSlotValue* output = out.data();
    const PAnimationSlotTableRef ref{table.data(), 4};
    evaluatePerlinNoise(&output, entries, 1, block, nullptr, &ref, nullptr, nullptr);

    // Rotation: w + noise(0.5), normalised: still the identity axis.
    expectValue(out[0], 0, 0, 0, 1);
    // Translation: x = 100.5, then +100 per component.
    expectValue(out[1], perlinNoise(100.5f), perlinNoise(200.5f), perlinNoise(300.5f), perlinNoise(400.5f));
    // Half rotation: replaced by noise too (only "Rotation" is perturbed).
    expectValue(out[2], perlinNoise(500.5f), perlinNoise(600.5f), perlinNoise(700.5f), perlinNoise(800.5f));
    EXPECT_EQ(nullptr, out[3].m_descriptor.m_keyType);
}

TEST_F(SlotKernelTest, WeightedBlendOfTwoInputs)
{
    auto a = buffer({"Translation", "Rotation", "Scale"});
    auto b = buffer({"Translation", "Rotation", "Scale"});
    set(a[0], 0, 0, 0, 0);
    set(b[0], 4, 8, -4, 0);
    const float half = std::sqrt(0.5f);
    set(a[1], 0, 0, 0, 1);
    set(b[1], 0, 0, half, half); // 90 degrees about z
    set(a[2], 1, 1, 1, 0);
    set(b[2], 3, 3, 3, 0);

    // 0.25 / 0.75: the heavier input is the base, the result 0.25 a + 0.75 b.
    auto out = blend(&evaluateWeightedBlend, {&a, &b}, {0.25f, 0.75f});
    expectValue(out[0], 3, 6, -3, 0);
    expectValue(out[2], 2.5f, 2.5f, 2.5f, 0);
    EXPECT_EQ(a[0].m_descriptor.m_keyType, out[0].m_descriptor.m_keyType);
    // The rotation blends along the short arc and stays unit length.
    const float* q = out[1].m_value;
    EXPECT_NEAR(1.0f, q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3], 1e-5f);
    EXPECT_GT(q[2], 0.0f);

    // Equal weights: the midpoint.
    out = blend(&evaluateWeightedBlend, {&a, &b}, {1.0f, 1.0f});
    expectValue(out[0], 2, 4, -2, 0);

    // All weights zero: nothing produced.
    out = blend(&evaluateWeightedBlend, {&a, &b}, {0.0f, 0.0f});
    EXPECT_EQ(nullptr, out[0].m_descriptor.m_keyType);
    EXPECT_EQ(nullptr, out[1].m_descriptor.m_keyType);

    // An input that does not present a slot drops out of it.
    b[0].m_descriptor.m_keyType = nullptr;
    out = blend(&evaluateWeightedBlend, {&a, &b}, {0.25f, 0.75f});
    expectValue(out[0], 0, 0, 0, 0);
    EXPECT_NE(nullptr, out[0].m_descriptor.m_keyType);
    // A missing input buffer too.
    out = blend(&evaluateWeightedBlend, {&a, nullptr}, {0.25f, 0.75f});
    expectValue(out[2], 1, 1, 1, 0);
}

TEST_F(SlotKernelTest, WeightedBlendOfOppositeQuaternionsDoesNotFlip)
{
    auto a = buffer({"Rotation"});
    auto b = buffer({"Rotation"});
    const float s = std::sin(0.3f);
    const float c = std::cos(0.3f);
    set(a[0], s, 0, 0, c);
    set(b[0], -s, 0, 0, -c); // the same orientation
    const auto out = blend(&evaluateWeightedBlend, {&a, &b}, {0.5f, 0.5f});
    const float* q = out[0].m_value;
    // Either sign of the same rotation, never the long way round.
    EXPECT_NEAR(1.0f, std::fabs(q[0] * s + q[3] * c), 1e-5f);
}

TEST_F(SlotKernelTest, BlendPiPicksTheNearestHalfTurn)
{
    auto a = buffer({"RotationBlendPi"});
    auto b = buffer({"RotationBlendPi"});
    set(a[0], 1, 0, 0, 0); // half turn about x
    set(b[0], 0, 0, 0, 1); // identity: q x (1,0,0,0) equals a
    const auto out = blend(&evaluateWeightedBlend, {&a, &b}, {0.6f, 0.4f});
    expectValue(out[0], 1, 0, 0, 0);
}

TEST_F(SlotKernelTest, AdditiveBlendLayersOnTheFirstInput)
{
    auto base = buffer({"Translation", "Scale", "Rotation"});
    auto layer = buffer({"Translation", "Scale", "Rotation"});
    set(base[0], 1, 2, 3, 0);
    set(layer[0], 10, 10, 10, 0);
    set(base[1], 2, 2, 2, 2);
    set(layer[1], 3, 3, 3, 3);
    set(base[2], 0, 0, 0, 1);
    const float half = std::sqrt(0.5f);
    set(layer[2], 0, 0, half, half);

    // A single present input counts whole, whatever its weight.
    auto out = blend(&evaluateAdditiveBlend, {&base}, {0.1f});
    expectValue(out[0], 1, 2, 3, 0);

    out = blend(&evaluateAdditiveBlend, {&base, &layer}, {0.3f, 0.5f});
    expectValue(out[0], 6, 7, 8, 0);         // + q w
    expectValue(out[1], 4, 4, 4, 4);         // * ((q - 1) w + 1)
    const float angle = 0.25f * 3.14159265f; // half of 90 degrees about z
    expectValue(out[2], 0, 0, std::sin(angle / 2), std::cos(angle / 2), 1e-4f);

    // A zero-weight first input is not the base: the next one is.
    out = blend(&evaluateAdditiveBlend, {&base, &layer}, {0.0f, 0.5f});
    expectValue(out[0], 10, 10, 10, 0);
}

TEST_F(SlotKernelTest, SlotFilterDropsListedSlots)
{
    auto input = buffer({"Translation", "Rotation", "Scale"});
    set(input[0], 1, 2, 3, 4);
    set(input[2], 5, 6, 7, 8);
    std::vector<PAnimationSlot> table(3);
    for (size_t i = 0; i < 3; ++i)
        table[i] = input[i].m_descriptor;
    const PAnimationSlotTableRef ref{table.data(), 3};
    const struct
    {
        std::vector<uint32_t> filtered;
        std::vector<bool> kept;
    } cases[] = {{{}, {true, true, true}}, {{1}, {true, false, true}}, {{0, 1, 2}, {false, false, false}}};
    for (const auto& c : cases)
    {
        alignas(16) char block[64] = {};
        const uint64_t offset = c_payloadOffset;
        const uint32_t count = uint32_t(c.filtered.size());
        std::memcpy(block, &offset, sizeof(offset));
        std::memcpy(block + 16, &count, sizeof(count));
        if (count > 0)
            std::memcpy(block + 20, c.filtered.data(), count * sizeof(uint32_t));
        std::vector<PAnimationSlotValue> out(3);
        std::memset(out.data(), 0, sizeof(PAnimationSlotValue) * 3);
        PAnimationSlotValue* in = input.data();
        PAnimationSlotValue* const* entries[] = {&in};
        PAnimationSlotValue* output = out.data();
        evaluateSlotFilter(&output, entries, 1, block, nullptr, &ref, nullptr, nullptr);
        for (size_t i = 0; i < 3; ++i)
        {
            EXPECT_EQ(c.kept[i], out[i].m_descriptor.m_keyType != nullptr) << count << " " << i;
            if (c.kept[i])
            {
                EXPECT_EQ(0, std::memcmp(&input[i], &out[i], sizeof(PAnimationSlotValue)));
            }
        }
    }
    // Without an input nothing is produced.
    std::vector<PAnimationSlotValue> out(3);
    std::memset(out.data(), 0, sizeof(PAnimationSlotValue) * 3);
    PAnimationSlotValue* output = out.data();
    evaluateSlotFilter(&output, nullptr, 0, nullptr, nullptr, &ref, nullptr, nullptr);
    EXPECT_EQ(nullptr, out[0].m_descriptor.m_keyType);
}

// Each case: events, the frames (previous, current, first frame) and the
// events expected to fire, in order.
TEST_F(SlotKernelTest, EventWindowFiresEachEventOnce)
{
    const std::vector<float> times = {0.0f, 0.5f, 1.0f};
    const struct
    {
        const char* what;
        float previous;
        float current;
        bool first;
        std::vector<uint32_t> fired;
    } cases[] = {
        {"first frame includes the start", 0.0f, 0.5f, true, {0, 1}},
        {"first frame at time 0", 0.0f, 0.0f, true, {0}},
        {"later frame excludes its start", 0.5f, 1.0f, false, {2}},
        {"nothing moves", 0.5f, 0.5f, false, {}},
        {"between events", 0.1f, 0.4f, false, {}},
        {"wrap includes the cycle start", 0.75f, 0.25f, false, {2, 0}},
        {"wrap from an event's time", 0.5f, 0.0f, false, {2, 0}},
    };
    for (const auto& c : cases)
    {
        std::vector<uint32_t> fired;
        forEachFiredEvent(
            uint32_t(times.size()), [&](uint32_t i) { return times[i]; }, c.previous, c.current, c.first,
            [&](uint32_t i) { fired.push_back(i); });
        EXPECT_EQ(c.fired, fired) << c.what;
    }
    // Consecutive frames that meet at an event's time fire it once.
    std::vector<uint32_t> fired;
    auto frame = [&](float previous, float current, bool first)
    {
        forEachFiredEvent(
            uint32_t(times.size()), [&](uint32_t i) { return times[i]; }, previous, current, first,
            [&](uint32_t i) { fired.push_back(i); });
    };
    frame(0.0f, 0.25f, true);
    frame(0.25f, 0.5f, false);
    frame(0.5f, 0.75f, false);
    EXPECT_EQ((std::vector<uint32_t>{0, 1}), fired);
}

TEST_F(SlotKernelTest, KeySearchFromAHint)
{
    const float times[] = {0.0f, 1.0f, 2.0f, 3.0f, 4.0f, 5.0f, 6.0f, 7.0f, 8.0f, 9.0f, 10.0f};
    const uint32_t count = 11;
    const struct
    {
        float time;
        uint32_t hint;
        uint32_t expected;
    } cases[] = {{-1.0f, 5, 0}, {0.0f, 0, 0},   {1.0f, 0, 1},    {1.5f, 0, 1}, {9.5f, 0, 9},
                 {2.5f, 10, 2}, {20.0f, 3, 10}, {10.0f, 99, 10}, {5.0f, 5, 5}, {4.99f, 5, 4}};
    for (const auto& c : cases)
        EXPECT_EQ(c.expected, findKeyNear(times, count, c.time, c.hint)) << c.time << " from " << c.hint;
    EXPECT_EQ(0u, findKeyNear(times, count, std::nanf(""), 4));
}

} // namespace
