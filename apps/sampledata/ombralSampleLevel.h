// ombralSampleLevel.h
// The parts of the sample data that the run starts on and that tests load:
// shader groups in the renderer's stand-in form (technique names, parameters
// and pass masks, the graphics stand-in's bytecode) and the sample level.
//
// The level "sample_level.kle" (the level manager's level file): the scene
// root and the master layer; two visibility zones, "hall" and "gallery",
// side by side along -y with camera priorities 10 and 5, joined by the
// portal "door" (named zones, linked once the level's occlusion manager
// builds its portal connections); a camera "sampleCamera" inside the hall
// looking along -y through the door into the gallery; seven graphic models,
// each of a base mesh file of its own (writeSampleMesh) holding one render
// node with one render instance whose shader group draws in one family of
// passes (sampleMeshes); the particle system "sparks" in the gallery; the
// hall's lights and probes (below); the night-and-day properties
// "NightDayProperties" with the entity "world_center" and the light nodes
// "sun" and "moon" of the sky; the sample terrain under the hall, its
// trees in the camera's view (ombralSampleTerrain.h).
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace PSSG
{
class PDatabase;
class PRenderNode;
class PRootNode;
class PShaderGroup;
} // namespace PSSG

namespace Tarvel
{
class wgaMasterLayer;
}

namespace Ombral
{
// One technique: a shader group of one pass per pass mask.
struct ombTechnique
{
    const char* m_name;
    std::vector<const char*> m_vectors;  // float4 constants
    std::vector<const char*> m_scalars;  // float constants
    std::vector<const char*> m_textures; // texture parameters
    // One pass per mask, in order; the quads and full-screen passes draw
    // every pass of their technique.
    std::vector<uint64_t> m_passMasks = {0x1};
    // Every pass draws instanced only (a multi-instance stream's template):
    // each instance's world matrix reaches the vertex stage through the
    // pass's instancing buffer.
    bool m_instanced = false;
    // The constants also form the pixel stage's material constant buffer,
    // so that a draw uploads them (the stand-in logs the buffer's map).
    bool m_materialBuffer = false;
};

// Adds technique to database as a shader group with its passes, each drawn
// by the stand-in's programs (a float4 position in, nothing bound); false
// when a part cannot be made.
bool addTechnique(PSSG::PDatabase& database, const ombTechnique& technique);

// Adds to node a render instance drawing quads quads (two triangles each,
// float4 positions side by side in x and z from -1 to 1 at y = 0) through
// group, its stream matched to the group's position input (unmatched, the
// instance has no stream to draw); false when a part cannot be made.
bool addQuadsInstance(PSSG::PDatabase& database, PSSG::PRenderNode* node, PSSG::PShaderGroup* group, uint32_t quads);

// The database's bytes in out (the binary form unless binary is false).
bool saveSampleDatabase(PSSG::PDatabase& database, std::string& out, bool binary);

// What every level file starts with: the scene root "root" (registered as
// a root node) and the master layer (identifier 1, the next layer 2) whose
// root it is, linked directly: the writer unlinks the layer's root
// (setRoot(nullptr, direct)) before the database goes. False when an object
// was refused.
bool addLevelRoot(PSSG::PDatabase& database, PSSG::PRootNode*& root, Tarvel::wgaMasterLayer*& master);

constexpr const char* c_sampleLevelFile = "sample_level.kle";

// One mesh of the sample level: the graphic model's name (its base mesh
// is the file "<name>.pgz", whose root holds the render node "<name>Mesh"
// and the shader group "<name>Technique"), the zone it stands in, its
// position and the pass masks of its shader group's passes.
struct ombSampleMesh
{
    const char* m_name;
    const char* m_zone;
    float m_x, m_y, m_z;
    std::vector<uint64_t> m_passMasks;
    // The mesh file also holds the animation set "<name>AnimSet" with one
    // animation, "<name>Sway", on the render node, and the level's model
    // plays it by itself (auto animation): the run then animates it every
    // frame through a simple animation tree.
    bool m_animated = false;
};
const std::vector<ombSampleMesh>& sampleMeshes();
// The base mesh file of mesh (in the data folder beside the level).
std::string sampleMeshFile(const ombSampleMesh& mesh);
// The base mesh's bytes: the root "root" with the render node "<name>Mesh",
// one quad drawn through the mesh's shader group, and for an animated mesh
// its animation set; false when an object was refused.
bool writeSampleMesh(const ombSampleMesh& mesh, std::string& out, bool binary = true);

// The level file's bytes (the binary form unless binary is false); false
// when an object was refused. The scene-graph library and the engine's
// element types must be initialised. The level holds the sample terrain
// (ombralSampleTerrain.h) below the hall, named as terrain asks.
struct ombSampleTerrainOptions;
bool writeSampleLevel(std::string& out, bool binary = true);
bool writeSampleLevel(std::string& out, bool binary, const ombSampleTerrainOptions& terrain);

// The level also holds, in the hall and in the start camera's view, one
// light of each type the deferred passes draw (point, spot, culled and
// full-screen directional; the last three cast shadows, the full-screen
// one in cascades; the point light is the moon, the full-screen one the
// sun), the cubemap "hallCubemap" and the light-probe volume
// "hallProbes", each with keys at 6 h and 18 h whose textures live in the
// probe's resource file (version 1 on the master layer), named here.
std::string sampleCubemapFile();
std::string sampleLightProbeFile();
// The bytes of that file: the cube maps of both keys (cubemaps true) or
// the three volume textures of each key; false when an object was refused.
bool writeSampleProbeTextures(bool cubemaps, std::string& out);

// Every file of the sample level (name, bytes), as the data folder holds
// them: the level file (its terrain named as terrain asks), the base
// meshes, the probes' textures and the terrain's files; false when one
// could not be written.
bool writeSampleLevelFiles(std::vector<std::pair<std::string, std::string>>& files);
bool writeSampleLevelFiles(std::vector<std::pair<std::string, std::string>>& files,
                           const ombSampleTerrainOptions& terrain);
} // namespace Ombral
