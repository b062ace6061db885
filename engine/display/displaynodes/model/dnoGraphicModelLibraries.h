// dnoGraphicModelLibraries.h
// The three data libraries that tune graphic models by the file name of
// their base mesh: "lod_library.kli" (level-of-detail distances),
// "split_shadow_library.kli" (the first shadow split a model is drawn into)
// and "texture_streaming_library.kli" (the texture-streaming factor of its
// render nodes). The render manager loads them; each root's registration
// holds the loaded instance, which s_get gives (null while the library is
// not loaded). Entries are found by the base mesh file name as written in
// the library. Main thread.
#pragma once

#include "common/commoncore/tvExport.h"
#include "common/commoncore/tvLibKeyedVectorValueType.h"
#include "common/commoncore/tvLibValueType.h"

#include <cstdint>

namespace CommonCore
{
class tvTypeRegistration;
}

namespace Tarvel
{
struct dnoLODLibraryDistanceValues
{
    float m_lod0;
    float m_lod1;
    float m_lod2;
    float m_lod3;
    bool m_distancesAreModifiedByScale;

    float get(uint32_t level) const
    {
        return level == 0 ? m_lod0 : level == 1 ? m_lod1 : level == 2 ? m_lod2 : level == 3 ? m_lod3 : 0.0f;
    }
};

struct dnoLODLibraryEntry
{
    CommonCore::tvLibTextKey m_file;
    dnoLODLibraryDistanceValues m_normal;
    bool m_overrideAll;
};

struct TV_EXPORT dnoLODLibrary
{
    CommonCore::tvLibKeyedArrayValue m_entries; // dnoLODLibraryEntry

    // The entry of the mesh file, or null.
    const dnoLODLibraryEntry* find(const char* file) const;
    // The loaded "lod_library.kli", or null.
    static const dnoLODLibrary* s_get();
    static CommonCore::tvTypeRegistration& s_type();
};

struct dnoSplitShadowLibraryEntry
{
    CommonCore::tvLibTextKey m_file;
    int32_t m_splitNormal;
    bool m_overrideAll;
};

struct TV_EXPORT dnoSplitShadowLibrary
{
    CommonCore::tvLibKeyedArrayValue m_entries; // dnoSplitShadowLibraryEntry

    const dnoSplitShadowLibraryEntry* find(const char* file) const;
    // The loaded "split_shadow_library.kli", or null.
    static const dnoSplitShadowLibrary* s_get();
    static CommonCore::tvTypeRegistration& s_type();
};

struct dnoTextureStreamingLibraryEntry
{
    CommonCore::tvLibTextKey m_file;
    float m_lookFactor;
};

struct TV_EXPORT dnoTextureStreamingLibrary
{
    CommonCore::tvLibKeyedArrayValue m_entries; // dnoTextureStreamingLibraryEntry

    const dnoTextureStreamingLibraryEntry* find(const char* file) const;
    // The loaded "texture_streaming_library.kli", or null.
    static const dnoTextureStreamingLibrary* s_get();
    static CommonCore::tvTypeRegistration& s_type();
};

// The three file names, in the order the render manager loads them.
constexpr const char* c_dnoModelLibraryFiles[] = {"lod_library.kli", "split_shadow_library.kli",
                                                  "texture_streaming_library.kli"};

} // namespace Tarvel
