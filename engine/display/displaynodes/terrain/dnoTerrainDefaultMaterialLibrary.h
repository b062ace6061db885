// dnoTerrainDefaultMaterialLibrary.h
// The data library "default_terrain_materials.kli": the material files the
// editor offers for new terrains. The render manager loads it at start-up;
// the terrains themselves fall back on the fixed file "default.ktm".
#pragma once

#include "common/commoncore/tvExport.h"
#include "common/commoncore/tvFileName.h"
#include "common/commoncore/tvLibRecordValueType.h"

namespace CommonCore
{
class tvTypeRegistration;
}

namespace Tarvel
{
// Element "material".
struct dnoTerrainDefaultMaterialLibraryEntry
{
    CommonCore::tvLibFileName m_file;
};

struct TV_EXPORT dnoTerrainDefaultMaterialLibrary
{
    CommonCore::tvLibArrayValue m_materials; // dnoTerrainDefaultMaterialLibraryEntry

    static constexpr const char* c_fileName = "default_terrain_materials.kli";

    uint32_t getCount() const { return m_materials.m_count; }
    // Null past the end.
    const dnoTerrainDefaultMaterialLibraryEntry* getEntry(uint32_t index) const
    {
        return index < m_materials.m_count
                   ? static_cast<const dnoTerrainDefaultMaterialLibraryEntry*>(m_materials.m_data) + index
                   : nullptr;
    }
    // The loaded library, or null.
    static const dnoTerrainDefaultMaterialLibrary* s_get();
    static CommonCore::tvTypeRegistration& s_type();
};

} // namespace Tarvel
