// dreNightDayClouds.cpp
// The night-and-day manager's cloud layers: the cloud texture library's
// texture sets, the random choice of the next cloud type, the switch of the
// two sky layers and the game's cloud slots; and the sky resource that lists
// the library's texture files for the levels.
#include "engine/display/displayrender/lighting/dreNightDayManager.h"

#include "common/commoncore/tvCrt.h"
#include "common/commoncore/tvError.h"
#include "common/utility/urm/urmResourceManager.h"
#include "engine/display/displayrender/frame/dreRenderLibraries.h"
#include "engine/world/worldgame/wgaNightDayProperties.h"
#include "scenegraph/render/PSSGTexture.h"

#include <sys/random.h>

#include <algorithm>
#include <mutex>
#include <random>

namespace Tarvel
{
namespace
{
// A slice without Layer1 shows nothing through its second layer: black and
// fully transparent colours under opaque masks.
constexpr const char* c_missingLayerColour = "default_black_transparent.pgz";
// A slice without Layer1 still fills both texture layers: the black file serves the panorama and
// the top colours, this white one serves both masks. Only rebuildCloudTextures uses these names;
// the sky resource lists just the Layer0 files for such a slice.
constexpr const char* c_missingLayerAlpha = "default_white.pgz";

bool isEditor() { return CommonCore::getApplicationType() == CommonCore::tvApplicationType_Editor; }

// The library's type index as stored by the level, kept inside the four
// types the manager holds (the stored value is not checked on load).
uint32_t clampType(int64_t type)
{
    // The wide signed parameter takes signed and unsigned 32-bit values without wrapping: a stored
    // -1 becomes 0, and a stored 9 becomes 3 with four types.
    return uint32_t(std::clamp<int64_t>(type, 0, dreNightDayManager::c_cloudTypeCount - 1));
}

// The slice's texture files in the sky resource's order.
void appendLayerFiles(const dreNightDayCloudLayer& layer, CommonCore::tvVector<CommonCore::tvFileName>& files)
{
    // A layer adds four names even when one is empty, so a slice's list holds four entries without
    // Layer1 and eight with it.
    files.push_back(CommonCore::tvFileName(layer.m_pano.c_str()));
    files.push_back(CommonCore::tvFileName(layer.m_panoAlpha.c_str()));
    files.push_back(CommonCore::tvFileName(layer.m_top.c_str()));
    files.push_back(CommonCore::tvFileName(layer.m_topAlpha.c_str()));
}

// The load's result is ignored on purpose: the lookup below decides what the caller gets. A null
// or empty name skips the load but still goes through the lookup.
PSSG::PTexture* resolveTexture(const char* file, bool loadFirst)
{
    if (loadFirst && file != nullptr && file[0] != 0)
        (void)urmResourceManager::s_utilityResourceManager.synchronousLoading(CommonCore::tvFileNameRef(file));
    return wgaFindFirstTexture(file);
}

// ---- The cloud choice's random source ----
uint32_t operatingSystemSeed()
{
    uint32_t seed = 0;
    // A short read or an error (-1) fails this comparison, and the seed then comes from the
    // standard library's random device.
    if (getrandom(&seed, sizeof(seed), 0) == ssize_t(sizeof(seed)))
        return seed;
    return std::random_device{}();
}

// Guards the engine shared by s_seedCloudRandom and s_cloudRandom; drawing or seeding changes its
// state, so two threads must not do either at once.
std::mutex s_randomLock;
// The engine is built and seeded on the first call. The reference is handed out unguarded, so a
// caller must hold s_randomLock for as long as it uses it.
std::mt19937& randomEngine()
{
    static std::mt19937 s_engine(operatingSystemSeed());
    return s_engine;
}
} // namespace

// ---- Sky resource ------------------------------------------------------------------

void dreNightDayManagerSkyResource::build()
{
    // Clearing first lets build() run again without doubling the entries. Without a library both
    // lists stay empty, and getCloudFiles then returns an empty list.
    m_entries.clear();
    m_allFiles.clear();
    const dreNightDayCloudTexturesLibrary* library = dreNightDayCloudTexturesLibrary::s_get();
    if (library == nullptr)
        return;
    const bool editor = isEditor();
    for (uint32_t n = 0; n < library->getTypeCount(); ++n)
    {
        const dreNightDayCloudType& type = library->getType(n);
        for (uint32_t k = 0; k < type.getSliceCount(); ++k)
        {
            const dreNightDayCloudSlice& slice = type.getSlice(k);
            TEntry entry;
            // Entries carry the library's own type and slice indices, which is the pair
            // getCloudFiles searches for.
            entry.type = n;
            entry.slice = k;
            appendLayerFiles(slice.m_layer0, entry.files);
            if (slice.m_layer1 != nullptr)
                appendLayerFiles(*slice.m_layer1, entry.files);
            // The combined list is filled in the editor only, the one place where getCloudFiles
            // hands it out. A file shared by several slices appears once per use.
            if (editor)
                for (uint32_t i = 0; i < entry.files.size(); ++i)
                    m_allFiles.push_back(entry.files[i]);
            // The move comes last because it empties entry.files, which the editor's combined list
            // has just been copied from.
            m_entries.push_back(std::move(entry));
        }
    }
}

// Returns a reference into the resource, valid until the next build() or until the resource is
// destroyed. Outside the editor allInEditor has no effect and the pair is searched as usual; an
// unknown pair gives an empty list.
const CommonCore::tvVector<CommonCore::tvFileName>&
dreNightDayManagerSkyResource::getCloudFiles(uint32_t type, uint32_t slice, bool allInEditor) const
{
    // Static because the function returns a reference, which must outlive the call.
    static const CommonCore::tvVector<CommonCore::tvFileName> s_none;
    if (allInEditor && isEditor())
        return m_allFiles;
    for (uint32_t i = 0; i < m_entries.size(); ++i)
        if (m_entries[i].type == type && m_entries[i].slice == slice)
            return m_entries[i].files;
    return s_none;
}

void dreNightDayManager::s_createSkyResource()
{
    // An existing resource is kept with its lists, so repeated calls are harmless and
    // buildSkyResource can call this before every build.
    if (dreNightDayManagerSkyResource::s_instance == nullptr)
        dreNightDayManagerSkyResource::s_instance = new dreNightDayManagerSkyResource();
}

void dreNightDayManager::s_destroySkyResource()
{
    delete dreNightDayManagerSkyResource::s_instance;
    // The null pointer lets a later s_createSkyResource make a new resource instead of keeping a
    // deleted one.
    dreNightDayManagerSkyResource::s_instance = nullptr;
}

dreNightDayManager::~dreNightDayManager() { s_destroySkyResource(); }

void dreNightDayManager::buildSkyResource()
{
    // Makes sure there is an instance to build, whether or not the one from the constructor is
    // still there.
    s_createSkyResource();
    dreNightDayManagerSkyResource::s_instance->build();
}

// ---- Texture sets ------------------------------------------------------------------

void dreNightDayManager::rebuildCloudTextures(bool synchronous)
{
    for (uint32_t i = 0; i < c_cloudTypeCount; ++i)
    {
        m_cloudTextureSets[i].clear();
        m_cloudSlots[i] = dreNightDayCloudSlot();
        // Types that the library does not fill keep these defaults: no texture sets, which
        // switchCloudLayers skips, and a default chance.
        m_cloudTypeChances[i] = CloudTypeChance();
    }
    // Loading before the lookup happens only on the editor's reload request. Attaching a level
    // passes false and just looks the textures up.
    const bool loadFirst = synchronous && isEditor();
    if (const dreNightDayCloudTexturesLibrary* library = dreNightDayCloudTexturesLibrary::s_get())
    {
        // The manager's arrays hold c_cloudTypeCount entries, so further library types are left
        // out here.
        const uint32_t types = std::min(library->getTypeCount(), c_cloudTypeCount);
        for (uint32_t n = 0; n < types; ++n)
        {
            const dreNightDayCloudType& type = library->getType(n);
            m_cloudTypeChances[n].m_probabilityToChange = type.m_probabilityToChange;
            m_cloudTypeChances[n].m_probabilityLevel = type.m_probabilityLevel;
            for (uint32_t k = 0; k < type.getSliceCount(); ++k)
            {
                const dreNightDayCloudSlice& slice = type.getSlice(k);
                const dreNightDayCloudLayer* layer1 = slice.m_layer1;
                // Rows must follow the PSkyTexture group order (panorama, its mask, top, its
                // mask), the same order as the names in s_cloudTextureParameter. The columns are
                // the slice's two texture layers.
                const char* files[PSkyTexture::GROUP_COUNT][2] = {
                    {slice.m_layer0.m_pano.c_str(), layer1 ? layer1->m_pano.c_str() : c_missingLayerColour},
                    {slice.m_layer0.m_panoAlpha.c_str(), layer1 ? layer1->m_panoAlpha.c_str() : c_missingLayerAlpha},
                    {slice.m_layer0.m_top.c_str(), layer1 ? layer1->m_top.c_str() : c_missingLayerColour},
                    {slice.m_layer0.m_topAlpha.c_str(), layer1 ? layer1->m_topAlpha.c_str() : c_missingLayerAlpha}};
                PSkyTexture set;
                for (uint32_t group = 0; group < PSkyTexture::GROUP_COUNT; ++group)
                    for (uint32_t layer = 0; layer < 2; ++layer)
                        set.m_textures[group][layer] = resolveTexture(files[group][layer], loadFirst);
                // The set is added whatever the lookups returned, so that a set's position in the
                // vector stays equal to the slice's number.
                m_cloudTextureSets[n].push_back(set);
            }
        }
    }
    // Marks no slice as applied, so the next update sees a requested slice of 0 or more as new and
    // binds the rebuilt textures.
    m_appliedCloudSlice = -1;
}

// ---- Cloud type choice -------------------------------------------------------------

void dreNightDayManager::s_seedCloudRandom(uint32_t seed)
{
    std::lock_guard<std::mutex> lock(s_randomLock);
    // Restarts the number series: the same seed, followed by the same calls, gives the same cloud
    // choices again.
    randomEngine().seed(seed);
}

// Each call uses up one number of the shared engine. A choice that keeps the type at the first
// roll takes one, a choice that goes on to the weighted pick takes two.
float dreNightDayManager::s_cloudRandom()
{
    std::lock_guard<std::mutex> lock(s_randomLock);
    return CommonCore::tvRandomUnit(uint32_t(randomEngine()()));
}

// Two rolls: the first decides whether the type changes at all, the second picks among the other
// types in proportion to their probability levels.
uint32_t dreNightDayManager::chooseNextCloudType(uint32_t current)
{
    current = clampType(current);
    // The negated comparison also keeps the current type when its chance is not a number.
    if (!(m_cloudTypeChances[current].m_probabilityToChange > s_cloudRandom()))
        return current;
    float sum = 0.0f;
    for (uint32_t i = 0; i < c_cloudTypeCount; ++i)
        if (i != current)
            sum += m_cloudTypeChances[i].m_probabilityLevel;
    // With type 0 current and levels 1, 2 and 1 for types 1 to 3, the sum is 4. A roll of 0.5
    // gives x = 2: type 1 (level 1) is passed and leaves x = 1, then type 2 (level 2) is above it
    // and is chosen.
    float x = s_cloudRandom() * sum;
    for (uint32_t i = 0; i < c_cloudTypeCount; ++i)
    {
        if (i == current)
            continue;
        const float level = m_cloudTypeChances[i].m_probabilityLevel;
        if (level > x)
        {
            // The choice is stored at once, so a caller that needs the old type must read it
            // before calling.
            if (m_properties != nullptr)
                m_properties->m_cloudTextureType = int32_t(i);
            return i;
        }
        x -= level;
    }
    // Reached when the other types all have level 0, or when rounding leaves x just past the last
    // level.
    return current;
}

// ---- Layer switch ------------------------------------------------------------------

const char* dreNightDayManager::s_cloudTextureParameter(uint32_t group, uint32_t layer)
{
    static const char* const c_names[PSkyTexture::GROUP_COUNT][2] = {
        {"g_textureSkyPano[0]", "g_textureSkyPano[1]"},
        {"g_textureSkyPanoAlpha[0]", "g_textureSkyPanoAlpha[1]"},
        {"g_textureSkyTop[0]", "g_textureSkyTop[1]"},
        {"g_textureSkyTopAlpha[0]", "g_textureSkyTopAlpha[1]"}};
    // An index out of range gives null instead of reading past the table.
    return group < PSkyTexture::GROUP_COUNT && layer < 2 ? c_names[group][layer] : nullptr;
}

// Binds all eight textures of one slice to one sky pass. The layer here is the texture layer
// within the slice, not the incoming or outgoing cloud layer, which is the pass.
void dreNightDayManager::applyCloudTextures(uint32_t pass, const PSkyTexture& set)
{
    static const uint32_t c_order[PSkyTexture::GROUP_COUNT] = {PSkyTexture::TOP, PSkyTexture::TOP_ALPHA,
                                                               PSkyTexture::PANO, PSkyTexture::PANO_ALPHA};
    for (uint32_t layer = 0; layer < 2; ++layer)
        for (uint32_t group : c_order)
            m_skyPasses[pass].setTexture(s_cloudTextureParameter(group, layer), set.m_textures[group][layer]);
}

void dreNightDayManager::switchCloudLayers(double realTime)
{
    wgaNightDayProperties* properties = m_properties;
    // A slice that is already applied ends the call here, so a repeated call neither rolls a new
    // type nor restarts the cross-fade.
    if (properties == nullptr || properties->m_cloudSlice[0] == m_appliedCloudSlice)
        return;
    // Must be read before the choice below, which may overwrite m_cloudTextureType with the new
    // type.
    const uint32_t oldType = clampType(properties->m_cloudTextureType);
    const uint32_t newType = clampType(chooseNextCloudType(oldType));
    // update computes the blend after this call, so the cross-fade starts from 0 in the same frame
    // as the new textures.
    m_cloudTransitionStart = realTime;

    // Pass 1 takes over what pass 0 showed: the old type at the outgoing
    // layer's slice; pass 0 shows the new type at the requested slice. A
    // slice past the last (or below the first) shows the nearest set.
    struct Step
    {
        uint32_t pass;
        uint32_t type;
        int32_t slice;
    };
    // Going from type 1 to type 2 with slices {5, 3}, pass 1 gets slice 3 of type 1 and pass 0
    // gets slice 5 of type 2.
    const Step steps[2] = {{1, oldType, properties->m_cloudSlice[1]}, {0, newType, properties->m_cloudSlice[0]}};
    for (const Step& step : steps)
    {
        const CommonCore::tvVector<PSkyTexture>& sets = m_cloudTextureSets[step.type];
        // A type without sets leaves this pass with its earlier textures and its earlier record;
        // the other pass is still handled.
        if (sets.empty())
            continue;
        // With three sets, slice 5 shows set 2 and slice -1 shows set 0. The upper bound is never
        // negative because empty sets were skipped above.
        const uint32_t index = uint32_t(std::clamp<int64_t>(step.slice, 0, int64_t(sets.size()) - 1));
        applyCloudTextures(step.pass, sets[index]);
        m_shownCloudSets[step.pass][0] = int32_t(step.type);
        m_shownCloudSets[step.pass][1] = int32_t(index);
    }
    properties->m_cloudTextureType = int32_t(newType);
    // Stores the slice as requested, not the clamped index. update compares against the request,
    // so storing the index would switch again every frame for a slice out of range.
    m_appliedCloudSlice = properties->m_cloudSlice[0];
}

// ---- Cloud slots -------------------------------------------------------------------

void dreNightDayManager::setCloudSlot(uint32_t levelId, uint32_t slot, const dreNightDayCloudSlot& record)
{
    // Records for another level than the attached one, or for a slot out of range, are dropped.
    if (levelId != m_levelId || slot >= c_cloudSlotCount)
        return;
    // The record is kept even when the slot is not active or no properties are attached;
    // getCloudSlot returns it either way.
    m_cloudSlots[slot] = record;
    wgaNightDayProperties* p = m_properties;
    if (p == nullptr || slot != m_activeCloudSlot)
        return;
    const int32_t slice = int32_t(record.m_slice);
    // Only a changed slice moves the incoming values to the outgoing layer. With the same slice
    // the incoming values are updated in place and the outgoing layer stays untouched.
    if (slice != p->m_cloudSlice[0])
    {
        // The incoming layer becomes the outgoing one, which fades out with
        // the multiplier and rotation the game gave for it.
        p->m_cloudSlice[1] = p->m_cloudSlice[0];
        // These copies must come before index 0 is overwritten below, otherwise both layers would
        // end up with the new values.
        p->m_cloudContrast[1] = p->m_cloudContrast[0];
        p->m_cloudMaskCutoff[1] = p->m_cloudMaskCutoff[0];
        p->m_cloudMaskMax[1] = p->m_cloudMaskMax[0];
        p->m_cloudTransitionTime[1] = p->m_cloudTransitionTime[0];
        p->m_cloudDesaturation[1] = p->m_cloudDesaturation[0];
        p->m_cloudHorizonBias[1] = p->m_cloudHorizonBias[0];
        p->m_cloudMultiplier[1] = record.m_outgoingMultiplier;
        std::copy(std::begin(record.m_outgoingRotation), std::end(record.m_outgoingRotation), p->m_cloudRotation[1]);
    }
    // No texture is switched here: the next update notices that this slice differs from the
    // applied one and calls switchCloudLayers.
    p->m_cloudSlice[0] = slice;
    p->m_cloudMultiplier[0] = record.m_multiplier;
    p->m_cloudContrast[0] = record.m_contrast;
    std::copy(std::begin(record.m_incomingRotation), std::end(record.m_incomingRotation), p->m_cloudRotation[0]);
    p->m_cloudMaskCutoff[0] = record.m_maskCutoff;
    p->m_cloudMaskMax[0] = record.m_maskMax;
    p->m_cloudTransitionTime[0] = record.m_transitionTime;
    p->m_cloudDesaturation[0] = record.m_desaturate;
    p->m_cloudHorizonBias[0] = record.m_horizonBias;
}

const dreNightDayCloudSlot& dreNightDayManager::getCloudSlot(uint32_t slot) const
{
    // A static default gives an out-of-range slot something that outlives the returned reference.
    static const dreNightDayCloudSlot s_default;
    return slot < c_cloudSlotCount ? m_cloudSlots[slot] : s_default;
}

} // namespace Tarvel
