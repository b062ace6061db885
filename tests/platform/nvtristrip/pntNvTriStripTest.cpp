// The stripifier's one promise: read with the strip's alternating winding,
// without its degenerate triangles, the stitched strip holds exactly the
// list's triangles with their winding (each turned to any starting corner).
#include "platform/nvtristrip/pntNvTriStrip.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

namespace
{
using Triangle = std::array<uint16_t, 3>;

// The triangle turned so that its smallest corner comes first: equal for
// every turn of one winding, different for the other winding.
Triangle canonical(uint16_t a, uint16_t b, uint16_t c)
{
    if (b < a && b < c)
        return {b, c, a};
    if (c < a && c < b)
        return {c, a, b};
    return {a, b, c};
}

std::vector<Triangle> listTriangles(const std::vector<uint16_t>& list)
{
    std::vector<Triangle> triangles;
    for (size_t i = 0; i + 2 < list.size(); i += 3)
    {
        if (list[i] != list[i + 1] && list[i + 1] != list[i + 2] && list[i + 2] != list[i])
            triangles.push_back(canonical(list[i], list[i + 1], list[i + 2]));
    }
    std::sort(triangles.begin(), triangles.end());
    return triangles;
}

// The strip's triangles; a restart value (when given) starts the next strip
// in even order.
std::vector<Triangle> stripTriangles(const uint16_t* strip, uint32_t count, int32_t restart = -1)
{
    std::vector<Triangle> triangles;
    uint32_t start = 0;
    for (uint32_t i = 0; i < count; ++i)
    {
        if (int32_t(strip[i]) == restart)
        {
            start = i + 1;
            continue;
        }
        if (i < start + 2)
            continue;
        const uint16_t a = strip[i - 2];
        const uint16_t b = strip[i - 1];
        const uint16_t c = strip[i];
        if (a == b || b == c || c == a)
            continue;
        triangles.push_back((i - start) % 2 == 0 ? canonical(a, b, c) : canonical(b, a, c));
    }
    std::sort(triangles.begin(), triangles.end());
    return triangles;
}

// A grid of w x h quads (two triangles each), then a lone triangle, one
// listed twice and a degenerate one, which is dropped.
std::vector<uint16_t> testList(uint16_t w, uint16_t h)
{
    std::vector<uint16_t> list;
    for (uint16_t y = 0; y < h; ++y)
    {
        for (uint16_t x = 0; x < w; ++x)
        {
            const uint16_t v = uint16_t(y * (w + 1) + x);
            list.insert(list.end(), {v, uint16_t(v + 1), uint16_t(v + w + 1)});
            list.insert(list.end(), {uint16_t(v + 1), uint16_t(v + w + 2), uint16_t(v + w + 1)});
        }
    }
    list.insert(list.end(), {900, 901, 902, 903, 904, 905, 903, 904, 905, 7, 7, 8});
    return list;
}

TEST(pntNvTriStripTest, StitchedStripHoldsTheListsTrianglesWithTheirWinding)
{
    for (bool restart : {false, true})
    {
        SCOPED_TRACE(restart);
        const std::vector<uint16_t> list = testList(7, 5);
        SetStitchStrips(true);
        SetCacheSize(24);
        if (restart)
            EnableRestart(0xFFFF);
        else
            DisableRestart();
        PrimitiveGroup* groups = nullptr;
        unsigned short groupCount = 0;
        ASSERT_TRUE(GenerateStrips(list.data(), uint32_t(list.size()), &groups, &groupCount, false));
        ASSERT_EQ(1u, groupCount);
        EXPECT_EQ(PT_STRIP, groups[0].type);
        const std::vector<Triangle> strip =
            stripTriangles(groups[0].indices, groups[0].numIndices, restart ? 0xFFFF : -1);
        EXPECT_EQ(listTriangles(list), strip);
        if (!restart)
        {
            EXPECT_EQ(groups[0].indices + groups[0].numIndices,
                      std::find(groups[0].indices, groups[0].indices + groups[0].numIndices, 0xFFFF));
        }
        // The grid strips well: far fewer indices than three per triangle.
        EXPECT_LT(groups[0].numIndices, list.size());
        delete[] groups;
    }
    DisableRestart();
}

TEST(pntNvTriStripTest, EmptyAndRefusedInputs)
{
    PrimitiveGroup* groups = nullptr;
    unsigned short groupCount = 0;
    const uint16_t degenerate[] = {1, 1, 2, 5};
    ASSERT_TRUE(GenerateStrips(degenerate, 4, &groups, &groupCount));
    ASSERT_EQ(1u, groupCount);
    EXPECT_EQ(0u, groups[0].numIndices);
    delete[] groups;
    EXPECT_FALSE(GenerateStrips(nullptr, 3, &groups, &groupCount));
    EXPECT_EQ(nullptr, groups);
    EXPECT_FALSE(GenerateStrips(degenerate, 3, nullptr, &groupCount));
}

TEST(pntNvTriStripTest, WithoutStitchingEveryStripIsAGroupOfItsOwn)
{
    const std::vector<uint16_t> list = {0, 1, 2, 10, 11, 12, 20, 21, 22};
    SetStitchStrips(false);
    PrimitiveGroup* groups = nullptr;
    unsigned short groupCount = 0;
    ASSERT_TRUE(GenerateStrips(list.data(), uint32_t(list.size()), &groups, &groupCount));
    SetStitchStrips(true);
    ASSERT_EQ(3u, groupCount);
    std::vector<Triangle> all;
    for (unsigned short g = 0; g < groupCount; ++g)
    {
        const std::vector<Triangle> part = stripTriangles(groups[g].indices, groups[g].numIndices);
        all.insert(all.end(), part.begin(), part.end());
    }
    std::sort(all.begin(), all.end());
    EXPECT_EQ(listTriangles(list), all);
    delete[] groups;
}
} // namespace
