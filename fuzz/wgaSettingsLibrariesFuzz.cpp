// wgaSettingsLibrariesFuzz.cpp
// libFuzzer entry for the world's settings libraries: every input is read as
// the XML text of "globalsettings.kli", "streaming_library.kli", the
// render-side libraries and the post-process filters by the world library
// manager (XML only, no cache), and what loads is used as the engine uses
// it: the readers of the global settings, the streaming library's level
// lookup walked over every configuration and tag, the model libraries'
// entries found by their file names, the light effects found by their
// names, and every cloud layer's and filter's texts read. A refused file is not a fault; a crash, a leak or an
// out-of-bounds access is.
// Seeds: fuzz/corpus/settings_libraries, the files of the sample data writer.
#include "common/commoncore/tvXmlDocument.h"
#include "engine/display/displaynodes/model/dnoGraphicModelLibraries.h"
#include "engine/display/displayrender/frame/dreRenderLibraries.h"
#include "engine/display/displayrender/frame/dreRenderManager.h"
#include "engine/physic/phPhysicsManager.h"
#include "engine/sound/smaSoundManager.h"
#include "engine/world/worldgame/wgaLibraryManager.h"
#include "engine/world/worldgame/wgaSettingsLibraries.h"
#include "fuzz/wgaInputLibraryManager.h"
#include "scenegraph/os/PSSGMemorySystem.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace
{
using wgaFuzz::InputLibraryManager;

// Every entry of a model library found again by its file name.
template <typename Library, typename Entry>
void findEntries(const Library* library)
{
    if (library == nullptr)
        return;
    const auto* entries = static_cast<const Entry*>(library->m_entries.m_data);
    for (uint32_t i = 0; i < library->m_entries.m_count; ++i)
        (void)library->find(entries[i].m_file.m_text);
}

void useLibraries()
{
    findEntries<Tarvel::dnoLODLibrary, Tarvel::dnoLODLibraryEntry>(Tarvel::dnoLODLibrary::s_get());
    findEntries<Tarvel::dnoSplitShadowLibrary, Tarvel::dnoSplitShadowLibraryEntry>(
        Tarvel::dnoSplitShadowLibrary::s_get());
    findEntries<Tarvel::dnoTextureStreamingLibrary, Tarvel::dnoTextureStreamingLibraryEntry>(
        Tarvel::dnoTextureStreamingLibrary::s_get());
    if (const Tarvel::dreLightBehaviorLibrary* lights = Tarvel::dreLightBehaviorLibrary::s_get())
    {
        const auto* effects = static_cast<const Tarvel::dreLightIntensityEffect*>(lights->m_intensityEffects.m_data);
        for (uint32_t i = 0; i < lights->getEffectCount(); ++i)
            (void)lights->findEffect(effects[i].m_name.c_str());
    }
    if (const Tarvel::dreNightDayCloudTexturesLibrary* clouds = Tarvel::dreNightDayCloudTexturesLibrary::s_get())
    {
        size_t length = 0;
        auto read = [&](const Tarvel::dreNightDayCloudLayer& layer)
        {
            for (const CommonCore::tvLibString* text :
                 {&layer.m_pano, &layer.m_panoAlpha, &layer.m_top, &layer.m_topAlpha})
                length += std::strlen(text->c_str());
        };
        for (uint32_t t = 0; t < clouds->getTypeCount(); ++t)
            for (uint32_t s = 0; s < clouds->getType(t).getSliceCount(); ++s)
            {
                const Tarvel::dreNightDayCloudSlice& slice = clouds->getType(t).getSlice(s);
                read(slice.m_layer0);
                if (slice.m_layer1 != nullptr)
                    read(*slice.m_layer1);
            }
        (void)length;
    }
    if (const Tarvel::drePostProcessFilterLibrary* filters = Tarvel::drePostProcessFilterLibrary::s_get())
        for (uint32_t i = 0; i < filters->getFilterCount(); ++i)
            (void)(std::strlen(filters->getFilter(i).m_name.c_str()) +
                   std::strlen(filters->getFilter(i).m_lut.c_str()));
    if (Tarvel::wgaGlobalSettingsLibrary::s_get() != nullptr)
    {
        Tarvel::dreRenderManager render;
        render.applyShaderLODSettings();
        Tarvel::smaSoundManager sound;
        sound.applyListenerSettings();
        float blend = 0.0f;
        Tarvel::phPhysicsManager::s_clothLODChange(10.0f, blend);
    }
    const Tarvel::wgaStreamingLibrary* streaming = Tarvel::wgaStreamingLibrary::s_get();
    if (streaming == nullptr)
        return;
    const auto* levels = static_cast<const Tarvel::wgaStreamingLevel*>(streaming->m_levels.m_data);
    for (uint32_t i = 0; i < streaming->m_levels.m_count; ++i)
    {
        streaming->findLevel(levels[i].m_name.c_str());
        for (uint32_t c = 0; c < levels[i].getConfigurationCount(); ++c)
        {
            const Tarvel::wgaStreamingConfiguration* configuration = levels[i].getConfiguration(int32_t(c));
            for (uint32_t t = 0; t < configuration->getTagCount(); ++t)
                (void)configuration->getTag(t).m_name.c_str();
        }
    }
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    Tarvel::tviPreInitEngine();
    Tarvel::wgaLibraryManager::s_setUseBinaryLibraries(false);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > UINT32_MAX)
        return 0;
    InputLibraryManager manager(data, size);
    bool written = false;
    manager.loadLibrary("globalsettings.kli", written, 0);
    manager.loadLibrary("streaming_library.kli", written, 0);
    for (const char* file : Tarvel::dreRenderManager::c_libraryFiles)
        manager.loadLibrary(file, written, 0);
    manager.loadLibrary(Tarvel::drePostProcessFilterLibrary::c_fileName, written, 0);
    useLibraries();
    return 0;
}
