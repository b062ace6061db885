// pntNvTriStrip.cpp
// Greedy strips over shared edges: a strip starts at the first unused
// triangle of the list (turned so that it can go on, when any of its turns
// can) and grows while an unused triangle runs the edge that the next
// position of the strip needs in the direction its parity needs.
#include "platform/nvtristrip/pntNvTriStrip.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace
{
struct Settings
{
    bool m_restart = false;
    unsigned int m_restartValue = 0xFFFFFFFFu;
    unsigned int m_cacheSize = 16;
    bool m_stitch = true;
};
Settings s_settings;

// A directed edge (a, b) of triangle m_triangle, whose third corner is m_third.
struct DirectedEdge
{
    uint32_t m_key; // a << 16 | b
    uint32_t m_triangle;
    uint16_t m_third;
};

uint32_t edgeKey(uint16_t a, uint16_t b) { return uint32_t(a) << 16 | b; }

class StripBuilder
{
public:
    explicit StripBuilder(const std::vector<uint16_t>& corners) : m_corners(corners)
    {
        const uint32_t count = uint32_t(corners.size() / 3);
        m_used.assign(count, false);
        m_edges.reserve(size_t(count) * 3);
        for (uint32_t t = 0; t < count; ++t)
        {
            for (uint32_t c = 0; c < 3; ++c)
            {
                const uint16_t a = corners[3 * t + c];
                const uint16_t b = corners[3 * t + (c + 1) % 3];
                m_edges.push_back(DirectedEdge{edgeKey(a, b), t, corners[3 * t + (c + 2) % 3]});
            }
        }
        std::stable_sort(m_edges.begin(), m_edges.end(),
                         [](const DirectedEdge& l, const DirectedEdge& r) { return l.m_key < r.m_key; });
    }

    // The strips, in the order of their first triangles.
    std::vector<std::vector<uint16_t>> build()
    {
        std::vector<std::vector<uint16_t>> strips;
        const uint32_t count = uint32_t(m_used.size());
        for (uint32_t t = 0; t < count; ++t)
        {
            if (m_used[t])
                continue;
            m_used[t] = true;
            std::vector<uint16_t> strip = startStrip(t);
            for (;;)
            {
                const size_t n = strip.size();
                // The next triangle is number n - 2: even ones run (V[n-2],
                // V[n-1]), odd ones (V[n-1], V[n-2]).
                const bool even = (n - 2) % 2 == 0;
                const uint16_t p = even ? strip[n - 2] : strip[n - 1];
                const uint16_t q = even ? strip[n - 1] : strip[n - 2];
                const DirectedEdge* next = findUnused(p, q);
                if (next == nullptr)
                    break;
                m_used[next->m_triangle] = true;
                strip.push_back(next->m_third);
            }
            strips.push_back(std::move(strip));
        }
        return strips;
    }

private:
    // The first triangle's turn: the first of its three turns (a, b, c) with
    // an unused triangle across (c, b), else the triangle as listed.
    std::vector<uint16_t> startStrip(uint32_t t) const
    {
        const uint16_t* v = &m_corners[3 * size_t(t)];
        for (uint32_t turn = 0; turn < 3; ++turn)
        {
            const uint16_t a = v[turn];
            const uint16_t b = v[(turn + 1) % 3];
            const uint16_t c = v[(turn + 2) % 3];
            if (findUnused(c, b) != nullptr)
                return {a, b, c};
        }
        return {v[0], v[1], v[2]};
    }

    const DirectedEdge* findUnused(uint16_t a, uint16_t b) const
    {
        const uint32_t key = edgeKey(a, b);
        auto it = std::lower_bound(m_edges.begin(), m_edges.end(), key,
                                   [](const DirectedEdge& e, uint32_t k) { return e.m_key < k; });
        for (; it != m_edges.end() && it->m_key == key; ++it)
        {
            if (!m_used[it->m_triangle])
                return &*it;
        }
        return nullptr;
    }

    const std::vector<uint16_t>& m_corners;
    std::vector<DirectedEdge> m_edges;
    std::vector<bool> m_used;
};

// Appends strip to joined. Without restart the strips are joined by
// repeating the last index of joined and the first of strip (one more repeat
// when joined has odd length), so that every triangle across the seam repeats
// an index and strip keeps its even start.
void appendStrip(std::vector<uint16_t>& joined, const std::vector<uint16_t>& strip)
{
    if (!joined.empty())
    {
        if (s_settings.m_restart)
        {
            joined.push_back(uint16_t(s_settings.m_restartValue));
        }
        else
        {
            const uint16_t last = joined.back();
            joined.push_back(last);
            if (joined.size() % 2 == 0)
                joined.push_back(last);
            joined.push_back(strip.front());
        }
    }
    joined.insert(joined.end(), strip.begin(), strip.end());
}

void fillGroup(PrimitiveGroup& group, const std::vector<uint16_t>& indices)
{
    group.type = PT_STRIP;
    group.numIndices = uint32_t(indices.size());
    group.indices = new unsigned short[indices.empty() ? 1 : indices.size()];
    std::copy(indices.begin(), indices.end(), group.indices);
}
} // namespace

void EnableRestart(unsigned int restartValue)
{
    s_settings.m_restart = true;
    s_settings.m_restartValue = restartValue;
}

void DisableRestart() { s_settings.m_restart = false; }

void SetCacheSize(unsigned int cacheSize) { s_settings.m_cacheSize = cacheSize; }

void SetStitchStrips(bool stitch) { s_settings.m_stitch = stitch; }

bool GenerateStrips(const unsigned short* indices, unsigned int numIndices, PrimitiveGroup** primGroups,
                    unsigned short* numGroups, bool /*validateEnabled*/)
{
    if (primGroups == nullptr || numGroups == nullptr)
        return false;
    *primGroups = nullptr;
    *numGroups = 0;
    if (indices == nullptr && numIndices != 0)
        return false;

    std::vector<uint16_t> corners;
    corners.reserve(numIndices - numIndices % 3);
    for (unsigned int i = 0; i + 2 < numIndices; i += 3)
    {
        const uint16_t a = indices[i];
        const uint16_t b = indices[i + 1];
        const uint16_t c = indices[i + 2];
        if (a != b && b != c && c != a)
            corners.insert(corners.end(), {a, b, c});
    }
    const std::vector<std::vector<uint16_t>> strips = StripBuilder(corners).build();

    if (s_settings.m_stitch || strips.size() <= 1)
    {
        std::vector<uint16_t> joined;
        for (const std::vector<uint16_t>& strip : strips)
            appendStrip(joined, strip);
        *primGroups = new PrimitiveGroup[1];
        fillGroup((*primGroups)[0], joined);
        *numGroups = 1;
        return true;
    }
    // A group count beyond 16 bits is not representable: the rest are joined
    // into the last group.
    const size_t groupCount = std::min<size_t>(strips.size(), 0xFFFF);
    *primGroups = new PrimitiveGroup[groupCount];
    for (size_t g = 0; g < groupCount; ++g)
    {
        std::vector<uint16_t> joined = strips[g];
        for (size_t rest = groupCount; g + 1 == groupCount && rest < strips.size(); ++rest)
            appendStrip(joined, strips[rest]);
        fillGroup((*primGroups)[g], joined);
    }
    *numGroups = uint16_t(groupCount);
    return true;
}
