// ombralSampleTerrain.h
// The sample data's terrain, written with the engine's own objects and
// shared by the sample data folder, the tests and the fuzz seeds:
// - the maps of a terrain's resource database (height, control and normal
//   map per map level, and the older forms on request);
// - the sample terrain itself, 65 x 65 samples one metre apart (4 x 4
//   instance zones of 16 m), in the hall of the sample level and below its
//   camera: its resource database (maps, a control map of three material
//   ids, and the tree data "trees" with a model named by meshName, one
//   named only through the older rootNode link and one without
//   instances), its ground materials (one ".ktm" file each, the second
//   named "mud_batlleground_01"; undergrowth in layers), the older single
//   material set (five slots in the file), and the meshes of its trees and
//   undergrowth (drawn by the sample stand-in shader groups).
//
// Every mesh node draws a strip of quads whose count is the node's own, so
// that a frame log tells the meshes apart by their index counts (6 per
// quad); the instanced streams of the terrain's zones are the frame's only
// indexed instanced draws.
#pragma once

#include "scenegraph/nodes/PSSGNode.h"
#include "scenegraph/render/PSSGTexture.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace PSSG
{
class PDatabase;
}

namespace Tarvel
{
class dnoTerrain;
}

namespace Ombral
{
// ---- Terrain maps -----------------------------------------------------------------

// What writeTerrainMaps puts into a terrain's resource database: per map
// level a 16-bit height map, a 16-bit control map and an 8-bit normal map,
// with the older forms as asked (a single "normalMap" instead of the
// per-level ones, an older "heightPatchMap", a full mip chain on the
// height map).
struct ombTerrainMaps
{
    uint32_t m_size = 33;  // samples per edge of the height and control maps
    uint32_t m_levels = 1; // map levels
    // Every control texel (two material indices in bits 0-4 and 5-9), or,
    // when given, the texel at (column, row) of level 0's map.
    uint16_t m_control = 0;
    uint16_t (*m_controlAt)(uint32_t column, uint32_t row) = nullptr;
    // The height sample at (column, row) of level 0 (null: terrainSample).
    uint16_t (*m_heightAt)(uint32_t column, uint32_t row) = nullptr;
    bool m_olderNormalMap = false; // "normalMap" instead of "normalMap_<i>"
    bool m_olderHeightPatchMap = false;
    bool m_heightMipChain = false;
    bool m_withoutHeightMap = false;
};

// column x 2000 + row x 7: steep, and distinct for every sample of a map
// of up to 33 samples a side.
uint16_t terrainSample(uint32_t column, uint32_t row);
// A size x size texture of format in database (mips 0: the full chain);
// null when it cannot be made.
PSSG::PTexture* addTerrainTexture(PSSG::PDatabase& database, const char* name, uint32_t size,
                                  PSSG::PTexture::PTexelFormatType format, uint32_t mips = 1);
// False when an object could not be made.
bool writeTerrainMaps(PSSG::PDatabase& database, const ombTerrainMaps& maps);

// ---- The sample terrain -------------------------------------------------------------

constexpr const char* c_sampleTerrainName = "sampleTerrain";
constexpr uint32_t c_sampleTerrainSamples = 65;
// Metres per sample: 64 m a side, 4 x 4 zones of 16 m.
constexpr float c_sampleTerrainSpacing = 1.0f;
// Heights in metres; the node stands at (0, 0, c_sampleTerrainZ) in world
// units, so that the ground below the sample camera lies 30 units under
// the hall's meshes.
constexpr float c_sampleTerrainHeightMin = 0.0f;
constexpr float c_sampleTerrainHeightMax = 4.0f;
constexpr float c_sampleTerrainZ = -180.0f;

// The sample terrain's height sample at (column, row): a gentle slope
// rising towards the far corner, 8192 + (column + row) x 256.
uint16_t sampleTerrainHeight(uint32_t column, uint32_t row);
// Its control texel: material 0 alone west of the middle column, 0 and 1
// blended on it, 1 alone east of it, and 2 alone on the rows beyond 48
// (far behind the camera).
uint16_t sampleTerrainControl(uint32_t column, uint32_t row);
// The ground height in world units above the terrain node at (x, y)
// relative to it (the maps' bilinear height is exact for the slope).
float sampleTerrainGround(float x, float y);

// A mesh database of the terrain's trees or undergrowth: its root node and
// its render nodes, each drawing m_quads quads through a technique of its
// own with the pass masks given.
struct ombTerrainMeshNode
{
    const char* m_name;
    uint32_t m_quads;
    std::vector<uint64_t> m_passMasks;
};
struct ombTerrainMesh
{
    const char* m_file;
    const char* m_root;
    std::vector<ombTerrainMeshNode> m_nodes;
};
// The tree mesh "sample_tree.pgz" (render nodes "tree_lod0" to
// "tree_lod3" of 8, 7, 6 and 5 quads, the shadow-only "tree_shd" of 9),
// the older-form model's "sample_bush.pgz" (one node of 10 quads), the
// empty model's "sample_sapling.pgz" (one quad) and the undergrowth's
// "sample_grass.pgz", "sample_fern.pgz" and "sample_pebble.pgz" (2, 3 and
// 4 quads).
const std::vector<ombTerrainMesh>& sampleTerrainMeshes();
// The mesh database's bytes; false when an object was refused.
bool writeSampleTerrainMesh(const ombTerrainMesh& mesh, std::string& out, bool binary = true);

// The tree models as the tree data holds them: the model named by its
// mesh ("sample_tree.pgz", LOD system), the model of the older form (its
// file names only the root node "bushRoot" of "sample_bush.pgz"; loaded,
// it takes that database's name) and the empty model ("sample_sapling.pgz",
// no instance). Trees west of the camera, bushes east of it, all in the
// hall in front of the camera: each model's instances in one zone.
struct ombSampleTreeModel
{
    const char* m_meshName;
    const char* m_rootNodeLink;              // the older form's link, null for meshName
    std::vector<PSSG::PVector4> m_positions; // x, y relative to the terrain node
};
const std::vector<ombSampleTreeModel>& sampleTreeModels();
// The instance matrix of a tree standing at position (scaled by 20 about
// its foot, on the ground).
PSSG::PMatrix4 sampleTreeInstance(const PSSG::PVector4& position);

// The ground materials, in control-map order: "sample_grass.ktm" (its
// material "sample_grass": grass and fern sharing layer 3, half the cells
// each), "mud_batlleground_01.ktm" (the material of that name: pebbles in
// layer 0 on 60 % of the cells), "sample_rock.ktm" (no undergrowth); and
// "default.ktm", which the terrain loads in any case and which stands in
// for a missing file.
struct ombGroundMaterial
{
    const char* m_file;
    const char* m_name;
};
const std::vector<ombGroundMaterial>& sampleGroundMaterials();
constexpr ombGroundMaterial c_defaultGroundMaterial = {"default.ktm", "default"};
// The material file's bytes: one terrain material with its three 4 x 4
// layer textures, the layer constants and its undergrowth; false when an
// object was refused.
bool writeSampleGroundMaterial(const ombGroundMaterial& material, std::string& out, bool binary = true);

// The older material set's file: "terrainMaterials" with five slot
// children (the terrain fills the 31 slots when it loads), the materials
// "material_0" to "material_4" and the undergrowth resources "undergrowth"
// (two entries). Written in the text form: the set's own writer writes
// one child per slot it holds, and a set only ever holds none or all 31,
// so the five children go into the text as an older file holds them.
constexpr const char* c_sampleLegacyMaterialFile = "sample_legacy_materials.ktm";
constexpr uint32_t c_sampleLegacySlots = 5;
bool writeSampleLegacyMaterials(std::string& out);

// How the sample level's terrain names its materials: the ground material
// files (the sample data's form), or the older set alone.
struct ombSampleTerrainOptions
{
    bool m_legacyMaterials = false;
};

// The terrain's resource database file beside the sample level.
std::string sampleTerrainResourceFile();
// Its bytes: the maps and the tree data "trees". Written in the text form,
// since the older rootNode form of a model exists only in files: the tree
// data's writer names every model by its mesh.
bool writeSampleTerrainResources(std::string& out);

// Adds the sample terrain under root of the level database (its layer 1):
// its settings, resource version 1, and the names of its material files
// and tree meshes as the level file holds them. The terrain is not bound.
// Null when an object was refused. removeSampleTerrainLinks must run before
// the level database goes.
Tarvel::dnoTerrain* addSampleTerrain(PSSG::PDatabase& level, PSSG::PNode* root, const ombSampleTerrainOptions& options);
// Called after the level was saved: drops what addSampleTerrain lent the
// terrain for the save.
void removeSampleTerrainLinks(Tarvel::dnoTerrain* terrain);

// Every file of the sample terrain beside the level (name, bytes), as the
// sample data folder holds them; false when one could not be written.
bool writeSampleTerrainFiles(std::vector<std::pair<std::string, std::string>>& files);
} // namespace Ombral
