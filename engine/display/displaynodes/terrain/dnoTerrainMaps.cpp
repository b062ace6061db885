// dnoTerrainMaps.cpp
// The terrain's maps in its resource database ("heightMap_<i>",
// "controlMap_<i>", "normalMap_<i>" per map level, the optional "errorMap",
// the per-patch height range "heightPatchMap_v1" made when missing) and the
// height, normal and slope queries that placement, undergrowth and physics
// ask of a terrain. The queries read level 0 of the 16-bit maps, with
// clamped bilinear sampling that never reads outside the map; a sample s
// stands for the height heightMin + (heightMax - heightMin) x s / 65536
// metres.
#include "engine/display/displaynodes/terrain/dnoTerrain.h"

#include "common/commoncore/tvCrt.h"
#include "common/commoncore/tvError.h"
#include "scenegraph/core/PSSGDatabase.h"
#include "scenegraph/core/PSSGLinkResolver.h"
#include "scenegraph/render/PSSGTexture.h"

#include <cmath>
#include <cstring>
#include <vector>

namespace Tarvel
{
namespace
{
// The image block name of every map the terrain links or makes.
const char* const s_terrainImageBlockName = "TerrainTextureImageBlock";
// The bind flag that keeps a texture's data editable in the editor.
constexpr uint8_t c_editorDataFlag = 0x20;
// An empty height range: R 0, G 65535.
constexpr uint16_t c_emptyRange[2] = {0, 65535};

bool isEditor() { return CommonCore::getApplicationType() == CommonCore::tvApplicationType_Editor; }

// The flag is cleared outside the editor as well as set inside it, so a flag stored with the
// texture has no effect on the game.
void setEditorFlag(PSSG::PTexture& texture)
{
    const uint8_t flags = texture.getBindFlags();
    texture.setBindFlags(isEditor() ? uint8_t(flags | c_editorDataFlag) : uint8_t(flags & ~c_editorDataFlag));
}

// A name may belong to an object of another kind; the type test turns that into null, which
// callers treat like a missing map.
PSSG::PTexture* findTexture(PSSG::PDatabase& database, const char* name)
{
    PSSG::PObject* found = database.link(name);
    return found != nullptr && found->isTypeOf(&PSSG::PTexture::s_element) ? static_cast<PSSG::PTexture*>(found)
                                                                           : nullptr;
}

// Level 0 of a 16-bit map, or null when the map has none (or another texel
// size, whose rows the queries would misread).
struct Samples
{
    const uint16_t* data = nullptr;
    uint32_t width = 0;
    uint32_t height = 0;

    explicit Samples(PSSG::PTexture* map)
    {
        if (map == nullptr || map->getBitsPerTexel() != 16 || map->getWidth() == 0 || map->getHeight() == 0)
            return;
        const uint8_t* level = map->getLevelData(0);
        // The product is taken in 64 bits so that large dimensions cannot wrap and pass the test.
        // A level shorter than its stated size leaves data null, which is why at() needs no range
        // check.
        if (level == nullptr || map->getLevelSize(0) < uint64_t(map->getWidth()) * map->getHeight() * 2)
            return;
        data = reinterpret_cast<const uint16_t*>(level);
        width = map->getWidth();
        height = map->getHeight();
    }
    float at(uint32_t column, uint32_t row) const { return float(data[size_t(row) * width + column]); }
};

// The four samples around (u, v) and the position between them.
struct Neighbourhood
{
    // The first digit is the column step and the second the row step, so s10 is the right-hand
    // neighbour of s00.
    float s00, s10, s01, s11;
    float fx, fy;
};

// A NaN fails these comparisons too, so it is turned away here before gather converts the
// coordinates to integers.
bool inside(float u, float v) { return u >= 0.0f && u <= 1.0f && v >= 0.0f && v <= 1.0f; }

// With width 5, u = 0.6 gives x = 2.4, hence columns 2 and 3 with fx = 0.4. At u = 1, x = 4 and
// both columns are 4, so the blend returns the last sample. The map must have data and (u, v) must
// have passed inside().
Neighbourhood gather(const Samples& map, float u, float v)
{
    const float x = u * float(map.width - 1);
    const float y = v * float(map.height - 1);
    uint32_t c = uint32_t(x);
    uint32_t r = uint32_t(y);
    // The float product can round up past the last column of a very wide map, hence the clamp
    // before the index is used.
    c = c < map.width - 1 ? c : map.width - 1;
    r = r < map.height - 1 ? r : map.height - 1;
    const uint32_t c1 = c + 1 < map.width ? c + 1 : map.width - 1;
    const uint32_t r1 = r + 1 < map.height ? r + 1 : map.height - 1;
    return Neighbourhood{map.at(c, r), map.at(c1, r), map.at(c, r1), map.at(c1, r1), x - float(c), y - float(r)};
}

float blend(const Neighbourhood& n)
{
    const float bottom = n.s00 + (n.s10 - n.s00) * n.fx;
    const float top = n.s01 + (n.s11 - n.s01) * n.fx;
    return bottom + (top - bottom) * n.fy;
}

} // namespace

// ---- Linking ------------------------------------------------------------------------------

bool dnoTerrain::loadMaps()
{
    // Gathered under the read lock and cut down to one level at the end, once both locks are given
    // back.
    std::vector<PSSG::PTexture*> multiLevel;
    PSSG::PTexture* olderNormalMap = nullptr;
    {
        // The inner block ends this lock before the write lock further down is asked for.
        PSSG::PDatabaseReadLock lock(getDatabaseId(), true);
        PSSG::PDatabase* database = lock.getDatabase();
        if (database == nullptr)
            return false;

        char name[64];
        struct MapKind
        {
            const char* format;
            CommonCore::tvVector<PSSG::PTexture*>* maps;
        };
        // The map lists must already have their final size: the loop fills their slots and does
        // not add any.
        const MapKind required[] = {{"heightMap_%i", &m_heightMaps}, {"controlMap_%i", &m_controlMaps}};
        for (const MapKind& kind : required)
        {
            for (uint32_t i = 0; i < kind.maps->size(); ++i)
            {
                CommonCore::tvSnprintf(name, sizeof(name), kind.format, int32_t(i));
                PSSG::PTexture* map = findTexture(*database, name);
                // A missing height or control map fails the whole load, unlike the error map and
                // the height patch map, which may be null.
                if (map == nullptr)
                    return false;
                if (map->getMipCount() > 1)
                    multiLevel.push_back(map);
                map->getImageBlock().setTag(s_terrainImageBlockName);
                setEditorFlag(*map);
                (*kind.maps)[i] = map;
            }
        }

        bool olderDiscarded = false;
        for (uint32_t i = 0; i < m_normalMaps.size(); ++i)
        {
            CommonCore::tvSnprintf(name, sizeof(name), "normalMap_%i", int32_t(i));
            if (PSSG::PTexture* map = findTexture(*database, name))
            {
                setEditorFlag(*map);
                m_normalMaps[i] = map;
                continue;
            }
            // Once the editor has marked the older map for deletion, the remaining missing levels
            // keep the slots they had.
            if (olderDiscarded)
                continue;
            PSSG::PTexture* older = findTexture(*database, "normalMap");
            if (older == nullptr)
                return false;
            if (isEditor())
            {
                // The editor makes the per-level maps again; the older one
                // goes once the read lock is given back.
                olderNormalMap = older;
                olderDiscarded = true;
                continue;
            }
            // Outside the editor the one older map stands in for each level that has no map of its
            // own.
            older->getImageBlock().setTag(s_terrainImageBlockName);
            m_normalMaps[i] = older;
        }

        m_errorMap = findTexture(*database, "errorMap");
        m_heightPatchMap = findTexture(*database, "heightPatchMap_v1");
        for (PSSG::PTexture* map : {m_errorMap, m_heightPatchMap})
            if (map != nullptr)
                setEditorFlag(*map);
        linkTreesData(database);
    }

    // The write lock is taken only when there is something to delete or create.
    if (olderNormalMap != nullptr || m_heightPatchMap == nullptr)
    {
        PSSG::PDatabaseWriteLock lock(getDatabaseId(), false);
        if (PSSG::PDatabase* database = lock.getDatabase())
        {
            // Nothing was locked between the two blocks, so the name is looked up again and the
            // map deleted only if it is still the same object.
            if (olderNormalMap != nullptr && findTexture(*database, "normalMap") == olderNormalMap)
                delete olderNormalMap;
            if (m_heightPatchMap == nullptr)
            {
                delete findTexture(*database, "heightPatchMap");
                createHeightPatchMap(database);
            }
        }
    }

    // Height and control maps that came with several levels are rebuilt with level 0 alone, the
    // level that the queries read.
    for (PSSG::PTexture* map : multiLevel)
    {
        const uint32_t size = map->getLevelSize(0);
        const uint8_t* level = map->getLevelData(0);
        if (level == nullptr)
            continue;
        // The pixels are copied out first, because level points into the texture's own storage,
        // which setSizeAndFormat sets up again.
        std::vector<uint8_t> pixels(level, level + size);
        if (map->setSizeAndFormat(map->getWidth(), map->getHeight(), map->getTexelFormat(), 1, true) ==
            PSSG::PE_RESULT_NO_ERROR)
            (void)map->setLevelData(0, pixels.data());
    }

    ringCount = computeMaxRingCount();
    prepareTreesAndMaterials();
    // A mask of 0 stands for "not computed yet"; any other value is kept. The scan covers the
    // whole sample grid, and it must come before finishMaterialPreparation, the second half of the
    // preparation.
    if (materialUsed == 0)
        materialUsed = computeUsedMaterials(0, 0, textureSizeX, textureSizeY);
    finishMaterialPreparation();
    return true;
}

void dnoTerrain::createHeightPatchMap(PSSG::PDatabase* database)
{
    // Cleared first and set again only after the sizing succeeds, so that every early return
    // leaves the terrain without a patch map rather than with an unsized one.
    m_heightPatchMap = nullptr;
    if (database == nullptr)
        return;
    PSSG::PObject* object = database->link("heightPatchMap_v1");
    if (object == nullptr)
        object = database->createAndAddObject(&PSSG::PTexture::s_element, "heightPatchMap_v1");
    if (object == nullptr || !object->isTypeOf(&PSSG::PTexture::s_element))
        return;
    auto* map = static_cast<PSSG::PTexture*>(object);
    map->setBindFlags(uint8_t(map->getBindFlags() | PSSG::PRenderDeviceBound::c_bindDiscardLocalAfterBind |
                              PSSG::PRenderDeviceBound::c_bindKeepLocalAfterBindEditor));
    // One texel per level-0 patch. A terrain of one patch gets one texel
    // and, like every map, at least one level.
    const uint32_t t = tessellationMax != 0 ? tessellationMax : 1;
    // 1024 samples with tessellation 16 give 64 texels across.
    uint32_t width = textureSizeX / t;
    uint32_t height = textureSizeY / t;
    width = width != 0 ? width : 1;
    height = height != 0 ? height : 1;
    // A larger side of 64 gives 6 levels, 64 down to 2. A side of 1 would give 0, which the next
    // line raises to 1.
    uint32_t levels = dnoTerrain::s_floorLog2(width > height ? width : height);
    levels = levels != 0 ? levels : 1;
    if (map->setSizeAndFormat(width, height, PSSG::PTexture::PE_TEXEL_FORMAT_R16G16_UNORM, levels, true) !=
        PSSG::PE_RESULT_NO_ERROR)
        return;
    map->getImageBlock().setTag(s_terrainImageBlockName);
    setEditorFlag(*map);
    map->markDirty(PSSG::PRenderDeviceBound::c_dirtyCreate);
    m_heightPatchMap = map;
    clearHeightPatchMap();
}

// Resets every level that has local data to the empty range. It does nothing without a map, so it
// may be called at any time.
void dnoTerrain::clearHeightPatchMap()
{
    PSSG::PTexture* map = m_heightPatchMap;
    if (map == nullptr)
        return;
    for (uint32_t level = 0; level < map->getMipCount(); ++level)
    {
        uint8_t* texels = map->getLevelData(level);
        if (texels == nullptr)
            continue;
        // A texel is the two 16-bit values of c_emptyRange, 4 bytes, so a level of 16384 bytes
        // holds 4096 texels.
        const uint32_t count = map->getLevelSize(level) / sizeof(c_emptyRange);
        for (uint32_t i = 0; i < count; ++i)
            std::memcpy(texels + size_t(i) * sizeof(c_emptyRange), c_emptyRange, sizeof(c_emptyRange));
    }
    map->markDirty(PSSG::PRenderDeviceBound::c_dirtyUpload);
}

// Scans the half-open rectangle from (c0, r0) up to but not including (c1, r1) and returns one bit
// per material index found. An empty rectangle or an unreadable control map gives 0.
uint32_t dnoTerrain::computeUsedMaterials(uint32_t c0, uint32_t r0, uint32_t c1, uint32_t r1) const
{
    const Samples map(m_controlMaps.empty() ? nullptr : m_controlMaps[0]);
    if (map.data == nullptr)
        return 0;
    // The map may be smaller than the terrain's sample grid.
    c1 = c1 < map.width ? c1 : map.width;
    r1 = r1 < map.height ? r1 : map.height;
    uint32_t mask = 0;
    for (uint32_t r = r0; r < r1; ++r)
    {
        const uint16_t* row = map.data + size_t(r) * map.width;
        // A control sample carries two 5-bit material indices in its low ten bits: 67 is 2 x 32 +
        // 3, so it sets bits 3 and 2. The bits above them are ignored.
        for (uint32_t c = c0; c < c1; ++c)
            mask |= (1u << (row[c] & 31u)) | (1u << ((row[c] >> 5) & 31u));
    }
    // Index 31 is not reported as a material, which leaves 0 to 30.
    return mask & ~(1u << 31);
}

// The lock ends with the call and does not guard the returned pointer, so the name must not be
// kept beyond the life of the database.
const char* dnoTerrain::getResourceDatabaseName() const
{
    PSSG::PDatabaseReadLock lock(getDatabaseId(), true);
    const PSSG::PDatabase* database = lock.getDatabase();
    return database != nullptr ? database->getName() : nullptr;
}

// ---- Height queries ---------------------------------------------------------------------------

float dnoTerrain::getHeightNormalized(float u, float v) const
{
    const Samples map(m_heightMaps.empty() ? nullptr : m_heightMaps[0]);
    if (map.data == nullptr || !inside(u, v))
        return 0.0f;
    // Dividing by 65536 keeps the result just below 1 even for a sample of 65535. The 0 returned
    // for a point outside looks the same as the lowest height.
    return blend(gather(map, u, v)) / 65536.0f;
}

float dnoTerrain::getHeightAndNormal(float u, float v, PSSG::PVector4& normal) const
{
    // Set before any test, so that a point outside the map or a missing map still yields an upward
    // normal.
    normal = PSSG::PVector4{0.0f, 0.0f, 1.0f, 0.0f};
    const Samples map(m_heightMaps.empty() ? nullptr : m_heightMaps[0]);
    if (map.data == nullptr || !inside(u, v))
        return 0.0f;
    const Neighbourhood n = gather(map, u, v);
    const float d = (heightMax - heightMin) / 65536.0f;
    const float a = texelPerMeter;
    // The slope of the bilinear surface along x: the column differences of the two rows, mixed by
    // fy. Differences of 100 and 200 at fy = 0.5 give 150 sample units, which d turns into metres.
    const float gx = ((n.s10 - n.s00) + ((n.s11 - n.s01) - (n.s10 - n.s00)) * n.fy) * d;
    const float gy = ((n.s01 - n.s00) + ((n.s11 - n.s10) - (n.s01 - n.s00)) * n.fx) * d;
    // Here texelPerMeter acts as the ground distance of one sample step. With gx = 3, gy = 0 and a
    // = 4 the length is 5 and the normal (-0.6, 0, 0.8).
    const float length = std::sqrt(gx * gx + gy * gy + a * a);
    if (length > 0.0f)
        normal = PSSG::PVector4{-gx / length, -gy / length, a / length, 0.0f};
    return blend(n) / 65536.0f;
}

float dnoTerrain::getHeightAndSlopes(float u, float v, float& slopeX, float& slopeY) const
{
    slopeX = 0.0f;
    slopeY = 0.0f;
    const Samples map(m_heightMaps.empty() ? nullptr : m_heightMaps[0]);
    if (map.data == nullptr || !inside(u, v))
        return 0.0f;
    const Neighbourhood n = gather(map, u, v);
    const float d = (heightMax - heightMin) / 65536.0f;
    const float gx = ((n.s10 - n.s00) + ((n.s11 - n.s01) - (n.s10 - n.s00)) * n.fy) * d;
    const float gy = ((n.s01 - n.s00) + ((n.s11 - n.s10) - (n.s01 - n.s00)) * n.fx) * d;
    // The same gradient as in getHeightAndNormal, given as rise over ground distance: 3 over 4
    // gives 0.75.
    slopeX = gx / texelPerMeter;
    slopeY = gy / texelPerMeter;
    return blend(n) / 65536.0f;
}

// The result is not clamped: a value outside 0 to 1 tells the caller that the point lies off the
// terrain. Bounds without extent give infinity or NaN, which inside() rejects as well.
PSSG::PVector4 dnoTerrain::getMapCoordinates(const PSSG::PVector4& localPosition) const
{
    const float u = (localPosition.x - m_boundsMin.x) / (m_boundsMax.x - m_boundsMin.x);
    const float v = (localPosition.y - m_boundsMin.y) / (m_boundsMax.y - m_boundsMin.y);
    return PSSG::PVector4{u, v, 0.0f, 0.0f};
}

PSSG::PVector4 dnoTerrain::getHeightAtLocalPosition(const PSSG::PVector4& localPosition) const
{
    const PSSG::PVector4 uv = getMapCoordinates(localPosition);
    // Outside the terrain: the lowest height of the range.
    const float h = inside(uv.x, uv.y) ? getHeightNormalized(uv.x, uv.y) : 0.0f;
    // Heights come from the bounds here, not from heightMin and heightMax: bounds from 10 to 30
    // and h = 0.5 give 20. The height is returned in x.
    const float height = m_boundsMin.z + (m_boundsMax.z - m_boundsMin.z) * h;
    return PSSG::PVector4{height, 0.0f, 0.0f, 0.0f};
}

PSSG::PVector4 dnoTerrain::getLocalPosition(float u, float v) const
{
    // Coordinates outside the map still give a position: x and y run on beyond the bounds while
    // the height falls to the lowest.
    const float h = getHeightNormalized(u, v);
    return PSSG::PVector4{m_boundsMin.x + (m_boundsMax.x - m_boundsMin.x) * u,
                          m_boundsMin.y + (m_boundsMax.y - m_boundsMin.y) * v,
                          m_boundsMin.z + (m_boundsMax.z - m_boundsMin.z) * h, 0.0f};
}

float dnoTerrain::getHeightAtWorldPosition(const PSSG::PVector4& worldPosition) const
{
    const PSSG::PMatrix4& global = getGlobalMatrix();
    // The z of the world position is left out, since the lookup uses only the local x and y.
    const PSSG::PVector4 local = PSSG::PMatrix4::inverse(global).transformPoint(worldPosition.x, worldPosition.y, 0.0f);
    // Only the z translation is added, so the sum is a world height for a terrain that is neither
    // tilted nor scaled in z.
    return getHeightAtLocalPosition(local).x + global.m_rows[3].z;
}

} // namespace Tarvel
