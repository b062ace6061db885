// PSSGExtraTextureMask.cpp
// Mask threshold, inversion, corner fill and distance field.
#include "scenegraph/extra/PSSGExtraTextureMask.h"

#include "common/commoncore/tvQueue.h"
#include "scenegraph/os/PSSGMemorySystem.h"
#include "scenegraph/render/PSSGTexture.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace PSSG
{
namespace Extra
{
namespace
{
constexpr uint8_t c_clear = 0;
constexpr uint8_t c_set = 255;
// The fill's mark for a texel it reached.
constexpr uint8_t c_reached = 1;
// Colours whose channel mean reaches this become set.
constexpr uint32_t c_threshold = 128;

bool isMask(const PTexture* texture) { return texture->getTexelFormat() <= PTexture::PE_TEXEL_FORMAT_R8_UINT; }

size_t texelCount(const PTexture* texture) { return size_t(texture->getWidth()) * texture->getHeight(); }

// The lower envelope of the parabolas f(x, i) = (x - i)^2 + g(i)^2 of one
// row, read back from its right end. s and t are scratch stacks of width
// entries (column of each parabola, first column where it is lowest).
void distanceRow(const float* g, uint32_t width, int32_t* s, int32_t* t, float* output)
{
    const auto f = [g](int32_t x, int32_t i)
    {
        const float dx = float(x - i);
        return dx * dx + g[i] * g[i];
    };
    int32_t q = 0;
    s[0] = 0;
    t[0] = 0;
    for (int32_t u = 1; u < int32_t(width); ++u)
    {
        while (q >= 0 && f(t[q], s[q]) > f(t[q], u))
            --q;
        if (q < 0)
        {
            q = 0;
            s[0] = u;
            continue;
        }
        const float su = float(s[q]);
        const float uu = float(u);
        const float separator = std::floor((uu * uu - su * su + g[u] * g[u] - g[s[q]] * g[s[q]]) / (2.0f * (uu - su)));
        const float w = 1.0f + separator;
        if (w < float(width))
        {
            ++q;
            s[q] = u;
            // Rounding may put the start a little before the row; any
            // negative start is never reached, and -1 keeps it an int.
            t[q] = int32_t(std::max(w, -1.0f));
        }
    }
    for (int32_t x = int32_t(width) - 1; x >= 0; --x)
    {
        output[x] = std::sqrt(f(x, s[q]));
        // t[0] is 0, so q stays valid until the last column.
        if (x == t[q] && q > 0)
            --q;
    }
}
} // namespace

PResult convertTextureToMask(PTexture* texture)
{
    if (texture == nullptr)
        return PE_RESULT_NULL_POINTER_ARGUMENT;
    const uint8_t* colours = texture->getLevelData(0);
    if (texture->getTexelFormat() != PTexture::PE_TEXEL_FORMAT_R8G8B8A8_UNORM || colours == nullptr)
        return PE_RESULT_INVALID_ARGUMENT;

    const size_t count = texelCount(texture);
    uint8_t* copy = static_cast<uint8_t*>(PMallocNoFill(count * 4));
    std::memcpy(copy, colours, count * 4);
    const PResult shaped = texture->setSizeAndFormat(texture->getWidth(), texture->getHeight(),
                                                     PTexture::PE_TEXEL_FORMAT_R8_UNORM, 1, false);
    uint8_t* mask = texture->getLevelData(0);
    if (shaped == PE_RESULT_NO_ERROR && mask != nullptr)
    {
        for (size_t i = 0; i < count; ++i)
        {
            const uint8_t* texel = copy + 4 * i;
            const uint32_t mean = (uint32_t(texel[0]) + texel[1] + texel[2]) / 3;
            mask[i] = mean >= c_threshold ? c_set : c_clear;
        }
    }
    PFree(copy);
    if (shaped != PE_RESULT_NO_ERROR)
        return shaped;
    return mask != nullptr ? PE_RESULT_NO_ERROR : PE_RESULT_UNINITIALIZED_DATA;
}

PResult invertMaskTexture(PTexture* texture)
{
    if (texture == nullptr)
        return PE_RESULT_NULL_POINTER_ARGUMENT;
    uint8_t* mask = texture->getLevelData(0);
    if (!isMask(texture) || mask == nullptr)
        return PE_RESULT_INVALID_ARGUMENT;
    const size_t count = texelCount(texture);
    for (size_t i = 0; i < count; ++i)
        mask[i] = uint8_t(~mask[i]);
    return PE_RESULT_NO_ERROR;
}

PResult fillMaskFromCorner(PTexture* texture, bool reachedValueSet)
{
    if (texture == nullptr)
        return PE_RESULT_NULL_POINTER_ARGUMENT;
    uint8_t* mask = texture->getLevelData(0);
    if (!isMask(texture) || mask == nullptr)
        return PE_RESULT_INVALID_ARGUMENT;
    floodFill(mask, 0, texture->getWidth(), texture->getHeight());
    const uint8_t reached = reachedValueSet ? c_set : c_clear;
    const uint8_t other = reachedValueSet ? c_clear : c_set;
    const size_t count = texelCount(texture);
    for (size_t i = 0; i < count; ++i)
        mask[i] = mask[i] == c_reached ? reached : other;
    return PE_RESULT_NO_ERROR;
}

void floodFill(uint8_t* bytes, uint32_t startIndex, uint32_t width, uint32_t height)
{
    if (bytes == nullptr || uint64_t(startIndex) >= uint64_t(width) * height)
        return;
    // A texel may be queued once from each neighbour; it is filled once.
    CommonCore::tvQueue<uint32_t> queue;
    queue.reserve(8);
    queue.push(startIndex);
    while (!queue.empty())
    {
        const uint32_t p = queue.front();
        queue.pop();
        if (bytes[p] != c_clear)
            continue;
        bytes[p] = c_reached;
        const uint32_t x = p % width;
        const uint32_t y = p / width;
        if (x > 0)
            queue.push(p - 1);
        if (x + 1 < width)
            queue.push(p + 1);
        if (y > 0)
            queue.push(p - width);
        if (y + 1 < height)
            queue.push(p + width);
    }
}

PResult computeDistanceField(PTexture* texture, float* output)
{
    if (texture == nullptr || output == nullptr)
        return PE_RESULT_NULL_POINTER_ARGUMENT;
    const uint8_t* data = texture->getLevelData(0);
    if (data == nullptr || texture->getBitsPerTexel() < 8)
        return PE_RESULT_INVALID_ARGUMENT;
    const uint32_t width = texture->getWidth();
    const uint32_t height = texture->getHeight();
    if (width == 0 || height == 0)
        return PE_RESULT_NO_ERROR;
    const size_t pitch = size_t(width) * texture->getBitsPerTexel() / 8;

    // Column pass: g is the vertical distance to the column's nearest
    // feature texel, width + height or more when the column has none.
    float* g = static_cast<float*>(PMallocNoFill(size_t(width) * height * sizeof(float)));
    const float none = float(width) + float(height);
    for (uint32_t x = 0; x < width; ++x)
        g[x] = data[x] == c_set ? 0.0f : none;
    for (uint32_t y = 1; y < height; ++y)
    {
        const uint8_t* row = data + y * pitch;
        float* column = g + size_t(y) * width;
        const float* above = column - width;
        for (uint32_t x = 0; x < width; ++x)
            column[x] = row[x] == c_set ? 0.0f : above[x] + 1.0f;
    }
    for (uint32_t y = height - 1; y-- > 0;)
    {
        float* column = g + size_t(y) * width;
        const float* below = column + width;
        for (uint32_t x = 0; x < width; ++x)
            column[x] = std::min(column[x], below[x] + 1.0f);
    }

    // Row pass.
    int32_t* s = static_cast<int32_t*>(PMallocNoFill(size_t(width) * sizeof(int32_t)));
    int32_t* t = static_cast<int32_t*>(PMallocNoFill(size_t(width) * sizeof(int32_t)));
    for (uint32_t y = 0; y < height; ++y)
        distanceRow(g + size_t(y) * width, width, s, t, output + size_t(y) * width);
    PFree(t);
    PFree(s);
    PFree(g);
    return PE_RESULT_NO_ERROR;
}
} // namespace Extra
} // namespace PSSG
