// dnoTerrainWriter.h
// Writes the resource database of a small terrain through our own scene
// graph: per map level a 16-bit height map whose sample at (column, row)
// is column x 2000 + row x 7, a 16-bit control map and an 8-bit normal map,
// with the older forms as asked (a single "normalMap" instead of the
// per-level ones, an older "heightPatchMap", a full mip chain on the height
// map). No test framework here: the fuzz seed writer uses it too.
#pragma once

#include "common/commoncore/tvCrt.h"
#include "scenegraph/core/PSSGDatabase.h"
#include "scenegraph/render/PSSGTexture.h"

#include <cstdint>
#include <cstring>

namespace dnoTest
{
struct TerrainMaps
{
    uint32_t m_size = 33;  // samples per edge of the height and control maps
    uint32_t m_levels = 1; // map levels
    // Every control texel (two material indices in bits 0-4 and 5-9).
    uint16_t m_control = 0;
    bool m_olderNormalMap = false; // "normalMap" instead of "normalMap_<i>"
    bool m_olderHeightPatchMap = false;
    bool m_heightMipChain = false;
    bool m_withoutHeightMap = false;
};

inline uint16_t terrainSample(uint32_t column, uint32_t row) { return uint16_t(column * 2000 + row * 7); }

inline PSSG::PTexture* addTerrainTexture(PSSG::PDatabase& database, const char* name, uint32_t size,
                                         PSSG::PTexture::PTexelFormatType format, uint32_t mips = 1)
{
    auto* texture = static_cast<PSSG::PTexture*>(database.createAndAddObject(&PSSG::PTexture::s_element, name));
    if (texture == nullptr || texture->setSizeAndFormat(size, size, format, mips, true) != PSSG::PE_RESULT_NO_ERROR)
        return nullptr;
    return texture;
}

// False when an object could not be made.
inline bool writeTerrainMaps(PSSG::PDatabase& database, const TerrainMaps& maps)
{
    char name[64];
    for (uint32_t level = 0; level < maps.m_levels; ++level)
    {
        if (!maps.m_withoutHeightMap)
        {
            CommonCore::tvSnprintf(name, sizeof(name), "heightMap_%u", level);
            PSSG::PTexture* height = addTerrainTexture(
                database, name, maps.m_size, PSSG::PTexture::PE_TEXEL_FORMAT_R16_UNORM, maps.m_heightMipChain ? 0 : 1);
            if (height == nullptr)
                return false;
            for (uint32_t mip = 0; mip < height->getMipCount(); ++mip)
            {
                auto* texels = reinterpret_cast<uint16_t*>(height->getLevelData(mip));
                const uint32_t edge = (maps.m_size >> mip) != 0 ? maps.m_size >> mip : 1;
                for (uint32_t row = 0; row < edge; ++row)
                    for (uint32_t column = 0; column < edge; ++column)
                        texels[row * edge + column] = mip == 0 ? terrainSample(column, row) : uint16_t(mip);
            }
        }
        CommonCore::tvSnprintf(name, sizeof(name), "controlMap_%u", level);
        PSSG::PTexture* control =
            addTerrainTexture(database, name, maps.m_size, PSSG::PTexture::PE_TEXEL_FORMAT_R16_UINT);
        if (control == nullptr)
            return false;
        auto* texels = reinterpret_cast<uint16_t*>(control->getLevelData(0));
        for (uint32_t i = 0; i < maps.m_size * maps.m_size; ++i)
            texels[i] = maps.m_control;
        if (!maps.m_olderNormalMap)
        {
            CommonCore::tvSnprintf(name, sizeof(name), "normalMap_%u", level);
            if (addTerrainTexture(database, name, maps.m_size, PSSG::PTexture::PE_TEXEL_FORMAT_R8G8B8A8_UNORM) ==
                nullptr)
                return false;
        }
    }
    if (maps.m_olderNormalMap && addTerrainTexture(database, "normalMap", maps.m_size,
                                                   PSSG::PTexture::PE_TEXEL_FORMAT_R8G8B8A8_UNORM) == nullptr)
        return false;
    if (maps.m_olderHeightPatchMap &&
        addTerrainTexture(database, "heightPatchMap", 2, PSSG::PTexture::PE_TEXEL_FORMAT_R16G16_UNORM) == nullptr)
        return false;
    return true;
}

} // namespace dnoTest
