// ombralSampleTerrain.cpp
// The sample terrain's files, built with the engine's own objects and saved
// through the database writer.
#include "apps/sampledata/ombralSampleTerrain.h"

#include "apps/sampledata/ombralSampleLevel.h"
#include "common/commoncore/tvCrt.h"
#include "engine/display/displaynodes/terrain/dnoTerrain.h"
#include "engine/display/displayrender/terrain/dreTerrainMaterial.h"
#include "engine/display/displayrender/terrain/dreTerrainTrees.h"
#include "scenegraph/core/PSSGDatabase.h"
#include "scenegraph/nodes/PSSGRootNode.h"
#include "scenegraph/shading/PSSGRenderNode.h"
#include "scenegraph/shading/PSSGShaderGroup.h"

#include <cmath>
#include <map>
#include <memory>

namespace Ombral
{
namespace
{
// The one is widened to 64 bits before the shift, because masks here reach past bit 31: bit(39) is
// 0x8000000000. An index must stay below 64.
constexpr uint64_t bit(uint32_t index) { return uint64_t(1) << index; }
// The passes of the terrain's meshes: the G-buffer (bits 0 and 7) with the
// Z-pass (39), and the shadow maps (5).
const std::vector<uint64_t> c_visiblePasses = {bit(0) | bit(7), bit(39)};
const std::vector<uint64_t> c_shadowPasses = {bit(5)};
// A node with these masks draws its quads once per mask, so the bush's single mesh serves the
// visible passes and the shadow maps, where the tree has a separate node for its shadows.
const std::vector<uint64_t> c_castingPasses = {bit(0) | bit(7), bit(39), bit(5)};

// The middle column of the control map, where materials 0 and 1 blend,
// and the first row of material 2.
constexpr uint32_t c_blendColumn = 32;
// Rows 49 to 64 of the 65 are material 2. The row is tested before the column, so these rows have
// no blend column.
constexpr uint32_t c_rockRow = 49;
// Trees are 20 units tall on each side of their axis.
constexpr float c_treeScale = 20.0f;

// The cast is unchecked: T has to be the class that type describes. A refused object comes back as
// null, and the callers test for that.
template <typename T>
T* addObject(PSSG::PDatabase& database, const PSSG::PElement* type, const char* name)
{
    return static_cast<T*>(database.createAndAddObject(type, name));
}

// A root node "name" of database, registered as root nodes are.
PSSG::PRootNode* addRoot(PSSG::PDatabase& database, const char* name)
{
    auto* root = addObject<PSSG::PRootNode>(database, &PSSG::PRootNode::s_element, name);
    if (root == nullptr)
        return nullptr;
    (void)PSSG::PRootNode::addRootNode(root);
    root->setIsTransient(false);
    return root;
}

// World units per terrain unit.
constexpr float c_unitsPerMetre = 100.0f;
// Samples sit on the corners of the cells, so 65 of them span 64 intervals: 64 x 1 m x 100 x 0.5 =
// 3200 world units from the centre to each edge.
float halfExtent() { return float(c_sampleTerrainSamples - 1) * c_sampleTerrainSpacing * c_unitsPerMetre * 0.5f; }

// Replaces the first from in text by to; false when from is missing.
bool replaceOnce(std::string& text, const std::string& from, const std::string& to)
{
    // Only the first match is changed, and text stays as it was when there is none, so a caller
    // can treat false as a form it did not expect.
    const size_t at = text.find(from);
    if (at == std::string::npos)
        return false;
    text.replace(at, from.size(), to);
    return true;
}

// The tree data of the sample terrain in database: the models in the
// order of sampleTreeModels, each named by its mesh (the older form's is
// rewritten in the file).
Tarvel::dreTerrainTreesData* addTreeData(PSSG::PDatabase& database)
{
    // Used twice: for the resource database, which keeps the models and their instances, and for a
    // lent database whose object lets the level file name the tree meshes.
    auto* trees = addObject<Tarvel::dreTerrainTreesData>(database, &Tarvel::dreTerrainTreesData::s_element,
                                                         Tarvel::dreTerrainTreesData::c_objectName);
    if (trees == nullptr)
        return nullptr;
    trees->setIsTransient(false);
    for (const ombSampleTreeModel& model : sampleTreeModels())
    {
        // The index handed back is the one used for the model's settings and instances below, so
        // both go to the model just added. A negative index means that the model was refused.
        const int32_t index = trees->addTreeModel(model.m_meshName, nullptr);
        if (index < 0)
            return nullptr;
        // The tree switches its levels at 5, 10, 20 and 40 metres and casts
        // shadows into splits 0 to 2, the bush draws one level and casts
        // into splits 0 and 1 (a model of split 0 casts none).
        Tarvel::dreTerrainModelDesc settings;
        // Positions and the older link together tell the three models apart. The tree has
        // positions and no link: LOD system, split 2. The bush has both: one level, split 1. The
        // sapling has no positions: no LOD system, split 0.
        const bool planted = !model.m_positions.empty();
        settings.isLODSystem = model.m_rootNodeLink == nullptr && planted;
        // World units, at 100 to the metre: 500 is 5 m and 4000 is 40 m.
        const float distances[4] = {500.0f, 1000.0f, 2000.0f, 4000.0f};
        // The LOD flag is part of the loop condition, so a model without the LOD system keeps the
        // default distances of its settings.
        for (uint32_t k = 0; k < 4 && settings.isLODSystem; ++k)
            settings.lod[k] = distances[k];
        settings.maxShadowSplit = settings.isLODSystem ? 2 : planted ? 1 : 0;
        trees->setTreeModelSettings(uint32_t(index), settings);
        for (const PSSG::PVector4& position : model.m_positions)
            (void)trees->addTreeInstance(uint32_t(index), sampleTreeInstance(position));
    }
    return trees;
}

// A terrain material name of database with the layer constants, its three
// layer textures (4 x 4, one colour each) and entries.
Tarvel::dreTerrainMaterial*
addGroundMaterial(PSSG::PDatabase& database, const char* name, uint8_t shade,
                  const std::vector<Tarvel::dreTerrainUndergrowthGeneratorParameter>& entries)
{
    auto* material = addObject<Tarvel::dreTerrainMaterial>(database, &Tarvel::dreTerrainMaterial::s_element, name);
    if (material == nullptr)
        return nullptr;
    material->setEffectFilename("def_terrain.pgz");
    material->setTechnique("TechMain");
    const char* const textures[3] = {"DiffuseTexture", "RoughnessTexture", "NormalTexture"};
    // One RGBA colour per texture, in the order of the names above. Only the first depends on
    // shade, which sets the ground materials apart: shade 60 gives (60, 30, 40), shade 110 gives
    // (110, 55, 40).
    const uint8_t colours[3][4] = {{shade, uint8_t(shade / 2), 40, 255}, {200, 200, 200, 255}, {128, 128, 255, 255}};
    for (uint32_t k = 0; k < 3; ++k)
    {
        const std::string textureName = std::string(name) + "_" + textures[k];
        PSSG::PTexture* texture =
            addTerrainTexture(database, textureName.c_str(), 4, PSSG::PTexture::PE_TEXEL_FORMAT_R8G8B8A8_UNORM);
        // The parameter is added before its object is set, and the || keeps that order: a failed
        // step skips the ones after it and gives up the material.
        if (texture == nullptr || material->addParameter(textures[k]) < 0 || !material->setObject(textures[k], texture))
            return nullptr;
        uint8_t* texels = texture->getLevelData(0);
        // 16 texels of 4 bytes fill the 4 x 4 level, which matches the size and the RGBA8 format
        // asked for above. Another size or format needs other bounds here. Without level data the
        // loop does nothing.
        for (uint32_t i = 0; texels != nullptr && i < 16; ++i)
            for (uint32_t c = 0; c < 4; ++c)
                texels[i * 4 + c] = colours[k][c];
    }
    const std::pair<const char*, float> constants[] = {{"TexturePerMeter", 4.0f},
                                                       {"Metalness", 0.0f},
                                                       {"BlendSharpness", 80.0f},
                                                       {"BiasDampen", 50.0f},
                                                       {"BiasNormalDampen", 50.0f}};
    for (const auto& [constant, value] : constants)
        if (material->addParameter(constant) < 0 || !material->setFloat(constant, value))
            return nullptr;
    // Each entry goes in at its own index, so the material holds them in the order of the list.
    for (uint32_t i = 0; i < entries.size(); ++i)
        material->insertUndergrowth(i, entries[i]);
    // Comes last, after every parameter and undergrowth entry is set, so that none of these edits
    // leaves the material marked as modified.
    material->setModified(false);
    return material;
}

Tarvel::dreTerrainUndergrowthGeneratorParameter undergrowth(const char* mesh, uint8_t layer, float ratio, float density,
                                                            int32_t standing)
{
    Tarvel::dreTerrainUndergrowthGeneratorParameter entry;
    entry.meshName.set(mesh);
    entry.layerId = layer;
    entry.layerRatio = ratio;
    entry.density = density;
    entry.scaleMin = 0.8f;
    entry.scaleMax = 1.2f;
    entry.standingBehavior = standing;
    return entry;
}

// The undergrowth of the ground material at index (empty for the others):
// grass and fern share every cell of layer 3 half and half; pebbles take
// 60 % of the cells of their own layer.
std::vector<Tarvel::dreTerrainUndergrowthGeneratorParameter> groundUndergrowth(uint32_t index)
{
    // The index is the position in sampleGroundMaterials, so reordering that list moves the
    // undergrowth to other materials. The legacy material set also takes its two entries from
    // index 0.
    if (index == 0)
        return {undergrowth("sample_grass.pgz", 3, 0.5f, 1.0f, 0), undergrowth("sample_fern.pgz", 3, 0.5f, 1.0f, 1)};
    if (index == 1)
        return {undergrowth("sample_pebble.pgz", 0, 0.6f, 0.5f, 2)};
    return {};
}

// What a level file's terrain was lent for its save, until
// removeSampleTerrainLinks: the databases of its materials and tree data.
std::map<const Tarvel::dnoTerrain*, std::vector<std::unique_ptr<PSSG::PDatabase>>>& loans()
{
    // The map owns the databases, and with them the objects that a terrain points at. Its key is
    // the terrain's address, so an entry has to be erased before that terrain is destroyed: a
    // later terrain at the same address would otherwise find the old loans.
    static std::map<const Tarvel::dnoTerrain*, std::vector<std::unique_ptr<PSSG::PDatabase>>> s_loans;
    return s_loans;
}
} // namespace

// ---- Terrain maps ---------------------------------------------------------------------

uint16_t terrainSample(uint32_t column, uint32_t row) { return uint16_t(column * 2000 + row * 7); }

PSSG::PTexture* addTerrainTexture(PSSG::PDatabase& database, const char* name, uint32_t size,
                                  PSSG::PTexture::PTexelFormatType format, uint32_t mips)
{
    auto* texture = static_cast<PSSG::PTexture*>(database.createAndAddObject(&PSSG::PTexture::s_element, name));
    // The texture is square, and null stands for a refused object as well as for a refused size or
    // format, so callers need only one test.
    if (texture == nullptr || texture->setSizeAndFormat(size, size, format, mips, true) != PSSG::PE_RESULT_NO_ERROR)
        return nullptr;
    return texture;
}

bool writeTerrainMaps(PSSG::PDatabase& database, const ombTerrainMaps& maps)
{
    // The same function fills mip 0 of the height map on every map level, since it is given only
    // column and row and not the level.
    auto height = maps.m_heightAt != nullptr ? maps.m_heightAt : &terrainSample;
    char name[64];
    for (uint32_t level = 0; level < maps.m_levels; ++level)
    {
        if (!maps.m_withoutHeightMap)
        {
            CommonCore::tvSnprintf(name, sizeof(name), "heightMap_%u", level);
            PSSG::PTexture* texture = addTerrainTexture(
                database, name, maps.m_size, PSSG::PTexture::PE_TEXEL_FORMAT_R16_UNORM, maps.m_heightMipChain ? 0 : 1);
            // Any refused texture ends the whole write. The maps made before it stay in the
            // database, so a caller that gets false should not save it.
            if (texture == nullptr)
                return false;
            // Below mip 0 each texel holds its mip number instead of a filtered height, which
            // makes the mip a sample came from readable in the value.
            for (uint32_t mip = 0; mip < texture->getMipCount(); ++mip)
            {
                auto* texels = reinterpret_cast<uint16_t*>(texture->getLevelData(mip));
                // The edge halves per mip, rounded down, and stops at 1: a map of 33 samples has
                // edges 33, 16, 8, 4, 2 and 1.
                const uint32_t edge = (maps.m_size >> mip) != 0 ? maps.m_size >> mip : 1;
                for (uint32_t row = 0; row < edge; ++row)
                    for (uint32_t column = 0; column < edge; ++column)
                        texels[row * edge + column] = mip == 0 ? height(column, row) : uint16_t(mip);
            }
        }
        CommonCore::tvSnprintf(name, sizeof(name), "controlMap_%u", level);
        PSSG::PTexture* control =
            addTerrainTexture(database, name, maps.m_size, PSSG::PTexture::PE_TEXEL_FORMAT_R16_UINT);
        if (control == nullptr)
            return false;
        auto* texels = reinterpret_cast<uint16_t*>(control->getLevelData(0));
        // The per-texel function applies to level 0 alone. Further levels, and level 0 when no
        // function is given, are filled with the constant m_control.
        for (uint32_t row = 0; row < maps.m_size; ++row)
            for (uint32_t column = 0; column < maps.m_size; ++column)
                texels[row * maps.m_size + column] =
                    maps.m_controlAt != nullptr && level == 0 ? maps.m_controlAt(column, row) : maps.m_control;
        // Normal maps are made by name, size and format only. No texel of theirs is written here.
        if (!maps.m_olderNormalMap)
        {
            CommonCore::tvSnprintf(name, sizeof(name), "normalMap_%u", level);
            if (addTerrainTexture(database, name, maps.m_size, PSSG::PTexture::PE_TEXEL_FORMAT_R8G8B8A8_UNORM) ==
                nullptr)
                return false;
        }
    }
    // The older forms stand outside the level loop: one map each, however many levels were asked
    // for.
    if (maps.m_olderNormalMap && addTerrainTexture(database, "normalMap", maps.m_size,
                                                   PSSG::PTexture::PE_TEXEL_FORMAT_R8G8B8A8_UNORM) == nullptr)
        return false;
    if (maps.m_olderHeightPatchMap &&
        addTerrainTexture(database, "heightPatchMap", 2, PSSG::PTexture::PE_TEXEL_FORMAT_R16G16_UNORM) == nullptr)
        return false;
    return true;
}

// ---- The sample terrain ----------------------------------------------------------------

uint16_t sampleTerrainHeight(uint32_t column, uint32_t row) { return uint16_t(8192 + (column + row) * 256); }

uint16_t sampleTerrainControl(uint32_t column, uint32_t row)
{
    // Puts the same id into both 5-bit fields, which is how one material alone is written: both(1)
    // is 1 | 32 = 33 and both(2) is 2 | 64 = 66. An id has to stay below 32 to keep to its field.
    auto both = [](uint16_t id) { return uint16_t(id | (id << 5)); };
    // Tested first, so the rock rows win over the blend column: (32, 48) is blended while (32, 49)
    // is material 2 alone.
    if (row >= c_rockRow)
        return both(2);
    if (column < c_blendColumn)
        return both(0);
    // The blend column has id 0 in the low field and id 1 in the high one, which gives the value
    // 32.
    return column == c_blendColumn ? uint16_t(0 | (1 << 5)) : both(1);
}

float sampleTerrainGround(float x, float y)
{
    // Sample coordinates of (x, y); the height is linear in them.
    const float step = c_sampleTerrainSpacing * c_unitsPerMetre;
    // The terrain node is at the centre of the map, so half the extent is added before dividing by
    // the sample step: x = 0 is column 32 and x = -80 is column 31.2.
    const float column = (x + halfExtent()) / step;
    const float row = (y + halfExtent()) / step;
    // Repeats the formula of sampleTerrainHeight with fractional coordinates; the two have to
    // change together, or the trees leave the ground. The largest sample, at (64, 64), is 8192 +
    // 128 x 256 = 40960 and fits 16 bits.
    const float sample = 8192.0f + (column + row) * 256.0f;
    const float range = (c_sampleTerrainHeightMax - c_sampleTerrainHeightMin) * c_unitsPerMetre;
    // At the centre the sample is 8192 + 64 x 256 = 24576, so the ground is 400 x 24576 / 65536 =
    // 150 units above the node. With the node at -180 that is -30 in world units.
    return c_sampleTerrainHeightMin * c_unitsPerMetre + range * sample / 65536.0f;
}

const std::vector<ombTerrainMesh>& sampleTerrainMeshes()
{
    // The ten nodes use each quad count from 1 to 10 once, which gives index counts from 6 to 60
    // with no repeats. A new node needs a count of its own, or a frame log can no longer tell it
    // from another.
    static const std::vector<ombTerrainMesh> s_meshes = {
        {"sample_tree.pgz",
         "root",
         {{"tree_lod0", 8, c_visiblePasses},
          {"tree_lod1", 7, c_visiblePasses},
          {"tree_lod2", 6, c_visiblePasses},
          {"tree_lod3", 5, c_visiblePasses},
          {"tree_shd", 9, c_shadowPasses}}},
        {"sample_bush.pgz", "bushRoot", {{"bushMesh", 10, c_castingPasses}}},
        {"sample_sapling.pgz", "root", {{"saplingMesh", 1, c_visiblePasses}}},
        {"sample_grass.pgz", "root", {{"grassMesh", 2, c_visiblePasses}}},
        {"sample_fern.pgz", "root", {{"fernMesh", 3, c_visiblePasses}}},
        {"sample_pebble.pgz", "root", {{"pebbleMesh", 4, c_visiblePasses}}},
    };
    return s_meshes;
}

bool writeSampleTerrainMesh(const ombTerrainMesh& mesh, std::string& out, bool binary)
{
    PSSG::PDatabase database(mesh.m_file, nullptr);
    PSSG::PRootNode* root = database.isValid() ? addRoot(database, mesh.m_root) : nullptr;
    // Carries success through the loop: the first refused object stops the remaining nodes and
    // also the save below.
    bool made = root != nullptr;
    for (const ombTerrainMeshNode& spec : mesh.m_nodes)
    {
        if (!made)
            break;
        const std::string technique = std::string(spec.m_name) + "Technique";
        // The technique keeps a bare pointer to the name, so the string above has to live until
        // addTechnique has returned.
        ombTechnique instanced{technique.c_str(), {}, {}, {}, spec.m_passMasks};
        instanced.m_instanced = true;
        made = addTechnique(database, instanced);
        // The group is fetched by the name it was just given. It is needed as an object because
        // the quads' stream is matched to its position input.
        auto* group = static_cast<PSSG::PShaderGroup*>(database.link(technique.c_str()));
        auto* node = addObject<PSSG::PRenderNode>(database, &PSSG::PRenderNode::s_element, spec.m_name);
        made = made && group != nullptr && node != nullptr && root->addChildLast(node) == PSSG::PE_RESULT_NO_ERROR;
        if (!made)
            break;
        // A box with depth: a flat one counts as empty.
        node->setBounds(PSSG::PVector4{-1, -1, -1, 0}, PSSG::PVector4{1, 1, 1, 0});
        // Runs once the node hangs below the root, so that the global matrix is worked out with
        // its parent in place.
        node->updateGlobalMatrix();
        node->setIsTransient(false);
        made = addQuadsInstance(database, node, group, spec.m_quads);
    }
    return made && saveSampleDatabase(database, out, binary);
}

// The order is that of the model indices in the tree data. With zones of 1600 units and the map's
// edge at -3200, x = -10 falls in zone 1 (3190 / 1600) and x = 20 in zone 2 (3220 / 1600). A tree
// moved across x = 0 would split its model over two zones.
const std::vector<ombSampleTreeModel>& sampleTreeModels()
{
    // In the hall (x and y within 100 of the origin), 40 to 140 units in
    // front of the camera at (0, 50): the trees west of x = 0, in zone
    // (1, 1), the bushes east of it, in zone (2, 1).
    static const std::vector<ombSampleTreeModel> s_models = {
        {"sample_tree.pgz",
         nullptr,
         {{-80, -90, 0, 1}, {-60, -60, 0, 1}, {-45, -80, 0, 1}, {-25, -40, 0, 1}, {-10, -90, 0, 1}}},
        {"sample_bush.pgz", "sample_bush.pgz#bushRoot", {{20, -70, 0, 1}, {55, -45, 0, 1}, {85, -85, 0, 1}}},
        {"sample_sapling.pgz", nullptr, {}},
    };
    return s_models;
}

PSSG::PMatrix4 sampleTreeInstance(const PSSG::PVector4& position)
{
    PSSG::PMatrix4 matrix = PSSG::PMatrix4::identity();
    // The first three rows are the scaled axes and the fourth is the translation. All four are
    // replaced, so nothing of the identity remains.
    for (uint32_t axis = 0; axis < 3; ++axis)
        matrix.m_rows[axis] = PSSG::PVector4{axis == 0 ? c_treeScale : 0.0f, axis == 1 ? c_treeScale : 0.0f,
                                             axis == 2 ? c_treeScale : 0.0f, 0.0f};
    // The quad reaches c_treeScale below its centre: its foot on the ground.
    matrix.m_rows[3] =
        PSSG::PVector4{position.x, position.y, sampleTerrainGround(position.x, position.y) + c_treeScale, 1.0f};
    // Only x and y of position count; the height comes from the slope. For (-80, -90) the ground
    // is about 147.3 above the node, so the centre is at about 167.3.
    return matrix;
}

// The place in this list is the id in the control map. It also selects the undergrowth and the
// shade of the material's file, so a new material belongs at the end.
const std::vector<ombGroundMaterial>& sampleGroundMaterials()
{
    static const std::vector<ombGroundMaterial> s_materials = {
        {"sample_grass.ktm", "sample_grass"},
        {"mud_batlleground_01.ktm", Tarvel::dreTerrainMaterial::c_steppedBlendMaterial},
        {"sample_rock.ktm", "sample_rock"}};
    return s_materials;
}

bool writeSampleGroundMaterial(const ombGroundMaterial& material, std::string& out, bool binary)
{
    uint32_t index = 0;
    const std::vector<ombGroundMaterial>& all = sampleGroundMaterials();
    // The search is by file name. A file that is not listed, such as default.ktm, ends with the
    // index one past the list, which is 3.
    while (index < all.size() && std::string(all[index].m_file) != material.m_file)
        ++index;
    PSSG::PDatabase database(material.m_file, nullptr);
    // Gives 60, 110 and 160 for the listed materials and 210 for the default. A fourth listed
    // material would push the default to 260, which wraps to 4 in eight bits.
    const uint8_t shade = uint8_t(60 + 50 * index);
    return database.isValid() && addGroundMaterial(database, material.m_name, shade, groundUndergrowth(index)) &&
           saveSampleDatabase(database, out, binary);
}

bool writeSampleLegacyMaterials(std::string& out)
{
    PSSG::PDatabase database(c_sampleLegacyMaterialFile, nullptr);
    auto* set = addObject<Tarvel::dreTerrainMaterialsLegacy>(database, &Tarvel::dreTerrainMaterialsLegacy::s_element,
                                                             Tarvel::dreTerrainMaterialsLegacy::c_objectName);
    auto* resources = addObject<Tarvel::dreTerrainUndergrowthRessourceLegacy>(
        database, &Tarvel::dreTerrainUndergrowthRessourceLegacy::s_element,
        Tarvel::dreTerrainUndergrowthRessourceLegacy::c_objectName);
    if (!database.isValid() || set == nullptr || resources == nullptr)
        return false;
    set->setIsTransient(false);
    resources->setIsTransient(false);
    for (const Tarvel::dreTerrainUndergrowthGeneratorParameter& entry : groundUndergrowth(0))
        (void)resources->addParam(entry);
    // Gathers the child elements as text while the materials are made. Each refers to its material
    // by "#" and name, a link within the same file.
    std::string slots;
    for (uint32_t i = 0; i < c_sampleLegacySlots; ++i)
    {
        char name[32];
        CommonCore::tvSnprintf(name, sizeof(name), "material_%u", i);
        auto* material = addObject<PSSG::PMaterial>(database, &PSSG::PMaterial::s_element, name);
        if (material == nullptr)
            return false;
        material->setIsTransient(false);
        material->setEffectFilename("def_terrain.pgz");
        material->setTechnique("TechMain");
        Tarvel::dreTerrainMaterialsLegacy::s_applyLayerDefaults(*material);
        slots += std::string("<TERRAIN_MATERIAL_OBJECT material=\"#") + name + "\"/>";
    }
    // The set's writer names every one of its 31 slots; a set made here has
    // none, so the five slots and the link to the undergrowth go into the
    // text as an older file holds them.
    std::string text;
    // Saved in the text form whatever the caller wants, because the steps below edit the opening
    // tag as a string.
    if (!saveSampleDatabase(database, text, false))
        return false;
    // The trailing space is part of the search, so the tag is found only with at least one
    // attribute after its name. It also marks the place where the link can be inserted.
    const std::string element = "<TERRAIN_MATERIALS ";
    const size_t at = text.find(element);
    // Takes the first '>' as the end of the tag, which holds as long as no attribute value
    // contains one.
    const size_t end = at != std::string::npos ? text.find('>', at) : std::string::npos;
    if (end == std::string::npos)
        return false;
    const bool closed = text[end - 1] == '/';
    std::string opening = text.substr(at, end + 1 - at);
    // The slots become children, so a self-closing tag has to be opened: erasing the character
    // before the last turns "/>" into ">". The matching end tag is added when the text is put
    // back.
    if (closed)
        opening.erase(opening.size() - 2, 1);
    // Begins with a space so that it can stand directly after the element's name or take the place
    // of an existing attribute together with its leading space.
    const std::string link = " undergrowth=\"#undergrowth\"";
    if (opening.find(" undergrowth=") != std::string::npos)
    {
        const size_t from = opening.find(" undergrowth=");
        // The inner search finds the quote that opens the value and the outer one the quote that
        // closes it, so the whole attribute is replaced, whatever it held.
        const size_t to = opening.find('"', opening.find('"', from) + 1);
        opening.replace(from, to + 1 - from, link);
    }
    else
        opening.insert(element.size() - 1, link);
    // An end tag is added only where the element was self-closing. An element that was already
    // open has its own further on in the text, and the slots become its first children.
    text.replace(at, end + 1 - at, opening + slots + (closed ? "</TERRAIN_MATERIALS>" : ""));
    out = text;
    return true;
}

std::string sampleTerrainResourceFile()
{
    Tarvel::wgaEditableResource resource(Tarvel::dnoTerrain::c_resourceFormat);
    // This version and the layer number 1 form the file's name together with the level file.
    // addSampleTerrain sets the same version on the terrain; if the two differ, the level asks for
    // another file than the one written here.
    resource.setVersion(1);
    CommonCore::tvString name;
    resource.getName(c_sampleLevelFile, 1, false, name);
    return name.c_str();
}

bool writeSampleTerrainResources(std::string& out)
{
    const std::string file = sampleTerrainResourceFile();
    PSSG::PDatabase database(file.c_str(), nullptr);
    ombTerrainMaps maps;
    maps.m_size = c_sampleTerrainSamples;
    maps.m_heightAt = &sampleTerrainHeight;
    maps.m_controlAt = &sampleTerrainControl;
    if (!database.isValid() || !writeTerrainMaps(database, maps) || addTreeData(database) == nullptr)
        return false;
    // Edited before it is handed out: for the bush, meshName="sample_bush.pgz" becomes
    // rootNode="sample_bush.pgz#bushRoot". If the attribute is not found the write fails, and out
    // is left untouched.
    std::string text;
    if (!saveSampleDatabase(database, text, false))
        return false;
    // The model of the older form names only its mesh's root node.
    for (const ombSampleTreeModel& model : sampleTreeModels())
        if (model.m_rootNodeLink != nullptr && !replaceOnce(text, std::string("meshName=\"") + model.m_meshName + "\"",
                                                            std::string("rootNode=\"") + model.m_rootNodeLink + "\""))
            return false;
    out = text;
    return true;
}

Tarvel::dnoTerrain* addSampleTerrain(PSSG::PDatabase& level, PSSG::PNode* root, const ombSampleTerrainOptions& options)
{
    auto* terrain = addObject<Tarvel::dnoTerrain>(level, &Tarvel::dnoTerrain::s_element, c_sampleTerrainName);
    if (terrain == nullptr || root == nullptr || root->addChildLast(terrain) != PSSG::PE_RESULT_NO_ERROR)
        return nullptr;
    terrain->setIsTransient(false);
    terrain->setLocalMatrix(PSSG::PMatrix4::translation(0.0f, 0.0f, c_sampleTerrainZ));
    // Follows both the attachment to root and the local matrix, since the global matrix depends on
    // the two of them.
    terrain->updateGlobalMatrix();
    terrain->textureSizeX = terrain->textureSizeY = c_sampleTerrainSamples;
    terrain->texelPerMeter = c_sampleTerrainSpacing;
    terrain->heightMin = c_sampleTerrainHeightMin;
    terrain->heightMax = c_sampleTerrainHeightMax;
    terrain->getEditableResource().setVersion(1);

    // The level file names the material files and the tree meshes from the
    // terrain's objects: lent to it until the save is done.
    std::vector<std::unique_ptr<PSSG::PDatabase>>& lent = loans()[terrain];
    // With the older set the terrain carries only a path and its material list stays empty, which
    // the count at the end expects.
    if (options.m_legacyMaterials)
        terrain->m_materialPath = c_sampleLegacyMaterialFile;
    else
    {
        for (uint32_t i = 0; i < sampleGroundMaterials().size(); ++i)
        {
            const ombGroundMaterial& spec = sampleGroundMaterials()[i];
            // Each material gets a database named after its file, since that name is what the
            // level file has to refer to. Held by unique_ptr, the databases stay where they are
            // while the vector grows, so the terrain's pointers remain valid.
            lent.push_back(std::make_unique<PSSG::PDatabase>(spec.m_file, nullptr));
            auto* material = addObject<Tarvel::dreTerrainMaterial>(*lent.back(), &Tarvel::dreTerrainMaterial::s_element,
                                                                   spec.m_name);
            // Leaving the loop early is enough: the list is then shorter than the three materials
            // expected, and the test below turns that into a failure.
            if (material == nullptr)
                break;
            terrain->m_materials.push_back(material);
        }
    }
    lent.push_back(std::make_unique<PSSG::PDatabase>("sample_tree_names", nullptr));
    terrain->m_treesData = addTreeData(*lent.back());
    if (terrain->m_treesData != nullptr &&
        terrain->m_materials.size() == (options.m_legacyMaterials ? 0 : sampleGroundMaterials().size()))
        return terrain;
    // Also run on failure, so that the terrain is not left pointing into lent databases and no
    // entry remains under its address.
    removeSampleTerrainLinks(terrain);
    return nullptr;
}

void removeSampleTerrainLinks(Tarvel::dnoTerrain* terrain)
{
    if (terrain != nullptr)
    {
        // The pointers are dropped before the databases that own their objects are destroyed by
        // the erase below. A null terrain or a second call finds no entry and changes nothing.
        terrain->m_materials.clear();
        terrain->m_treesData = nullptr;
    }
    loans().erase(terrain);
}

bool writeSampleTerrainFiles(std::vector<std::pair<std::string, std::string>>& files)
{
    // One buffer serves every writer; its content is copied into files after each success. If a
    // later file fails, the entries already added stay in files, so the list is complete only when
    // the result is true.
    std::string bytes;
    if (!writeSampleTerrainResources(bytes))
        return false;
    files.emplace_back(sampleTerrainResourceFile(), bytes);
    for (const ombTerrainMesh& mesh : sampleTerrainMeshes())
    {
        if (!writeSampleTerrainMesh(mesh, bytes))
            return false;
        files.emplace_back(mesh.m_file, bytes);
    }
    std::vector<ombGroundMaterial> materials = sampleGroundMaterials();
    // The default joins only for writing. It is kept out of sampleGroundMaterials because a place
    // in that list would make it a control-map id.
    materials.push_back(c_defaultGroundMaterial);
    for (const ombGroundMaterial& material : materials)
    {
        if (!writeSampleGroundMaterial(material, bytes))
            return false;
        files.emplace_back(material.m_file, bytes);
    }
    // Written whichever form the level uses, so the same folder serves a level with ground
    // material files and one with the older set. The list then holds 12 files: the resources, six
    // meshes, four materials and this one.
    if (!writeSampleLegacyMaterials(bytes))
        return false;
    files.emplace_back(c_sampleLegacyMaterialFile, bytes);
    return true;
}
} // namespace Ombral
