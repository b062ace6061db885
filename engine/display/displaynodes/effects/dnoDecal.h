// dnoDecal.h
// A decal projects up to four textures (diffuse, specular, normal, mask)
// onto whatever lies inside its box: the node's unit bounding box placed by
// its global matrix, drawn as a closed cube with "def_decal.pgz", whose
// shader rebuilds the covered surface from the screen and maps it into the
// box through "decalTransform". The four files stream in with the node's
// one streaming item; the render set-up is made when they are in and taken
// down before they go. All decals of a database share one cube mesh
// ("decalIdx", "decalDatasource"), made by the first decal that needs it
// and kept with the database. Main thread, but for updateDecalTransform
// (the renderer's frame tasks, one call per decal).
#pragma once

#include "common/commoncore/tvString.h"
#include "engine/display/displaynodes/dnoSceneObject.h"
#include "scenegraph/shading/PSSGRenderNode.h"

namespace Tarvel
{
struct amaDrawOptions;
struct dreCameraData;

class TV_EXPORT dnoDecal final : public dnoStreamableNode<dnoDecal, PSSG::PRenderNode, false>
{
public:
    enum eTexture : uint32_t
    {
        TEXTURE_DIFFUSE = 0,
        TEXTURE_SPECULAR = 1,
        TEXTURE_NORMAL = 2,
        TEXTURE_MASK = 3,
        TEXTURE_COUNT = 4,
    };
    // A new decal's box is the unit cube scaled by this (in world units).
    static constexpr float c_initialScale = 200.0f;
    static constexpr float c_initialGlossiness = 16.0f;
    static constexpr const char* c_shaderFile = "def_decal.pgz";
    static constexpr const char* c_technique = "TechMain";
    // The shared cube of a database.
    static constexpr const char* c_indexSourceName = "decalIdx";
    static constexpr const char* c_dataSourceName = "decalDatasource";
    static constexpr uint32_t c_cubeIndexCount = 36;
    static constexpr uint32_t c_cubeCornerCount = 8;
    // Two triangles per face; corner i has x = +0.5 when bit 0 of i is set
    // (-0.5 otherwise), y from bit 1, z from bit 2.
    static const uint16_t c_cubeIndices[c_cubeIndexCount];

    // The default files, glossiness 16, the unit box scaled by 200.
    dnoDecal(PSSG::PDatabase* database, const char* name);
    // Takes the item out of its contexts (the render set-up goes with it).
    ~dnoDecal() override;

    // A decal under the transient root of database's level, named uniquely
    // from name (null: "dnoDecal"), saved with the level (not transient) and
    // its item announced to the global streaming context. Null outside a
    // level or when it cannot be made.
    static dnoDecal* s_editorCreateDecal(PSSG::PDatabase* database, const char* name);

    // ---- Textures and parameters ------------------------------------------------------------
    // The file-name part of path (empty for null) replaces the texture's
    // file; the item leaves its contexts and is announced again, so that
    // the new files stream in and the set-up is made anew.
    void setDiffuse(const char* path) { setTexture(TEXTURE_DIFFUSE, path); }
    void setSpecular(const char* path) { setTexture(TEXTURE_SPECULAR, path); }
    void setNormal(const char* path) { setTexture(TEXTURE_NORMAL, path); }
    void setMask(const char* path) { setTexture(TEXTURE_MASK, path); }
    void setTexture(uint32_t which, const char* path);
    // The texture's file name; empty when none.
    const char* getTextureFile(uint32_t which) const;
    // Stores glossiness and sets "DecalGlossiness" on the set-up's shader.
    void setGlossiness(float glossiness);
    float getGlossiness() const { return m_glossiness; }
    int32_t getDecalTransformIndex() const { return m_decalTransformIndex; }
    int32_t getScreenFactorIndex() const { return m_screenFactorIndex; }

    // ---- Rendering ----------------------------------------------------------------------------
    // Sets "decalTransform" (world to the box's unit projection) and
    // "screenXYProjFactor" for the frame's camera; nothing without a set-up.
    void updateDecalTransform(const dreCameraData& camera);
    // Makes the shared cube when the database lacks it, then the decal's
    // render instance and shader instance with its textures bound. 2 (the
    // step is finished), also when a creation fails (no set-up then).
    CommonCore::tvStreamStepResult setUpRendering();
    // Destroys the render instance and its shader instance; the shared cube
    // stays. 2.
    CommonCore::tvStreamStepResult releaseRendering();

    // ---- Scene-graph operations ------------------------------------------------------------------
    // "diffusePath", "specularPath", "normalPath", "maskPath" (read when
    // declared as text; missing ones give empty files) and "glossiness",
    // then the render node's attributes.
    PSSG::PResult load(PSSG::PParser& parser) override;
    // The four file names and glossiness, then the render node's; the first
    // error.
    PSSG::PResult save(PSSG::PParser& parser) override;
    PSSG::PResult cloneData(PSSG::PObject* clone, PSSG::PLinkHandler* handler) override;
    bool isEditorActivated() const override { return true; }
    // A copy without render instances of its own (they are made when its
    // files stream in).
    PSSG::PNode* clone(PSSG::PDatabase* database = nullptr, PSSG::PResult* result = nullptr) override;

    // ---- Editor drawing (main thread) ------------------------------------------------------------
    // The box at the global matrix, blue, or red when selected.
    void drawEditor(bool selected) const;
    static bool s_drawEditor(PSSG::PObject* object, const amaDrawOptions* options);
    static bool s_drawEditorSelected(PSSG::PObject* object, const amaDrawOptions* options);
    static bool s_drawNothing(PSSG::PObject* object, const amaDrawOptions* options);

    // The editor description "Decal".
    static void s_linkPropertyDefinition();

    // Element "Decal" (parent "RENDERNODE").
    static PSSG::PElement s_element;

private:
    // The item's load and unload steps.
    static CommonCore::tvStreamStepResult s_loadStep(PSSG::PNode& node);
    static CommonCore::tvStreamStepResult s_unloadStep(PSSG::PNode& node);
    // The item names the non-empty files, in texture order.
    void rebuildResourceFiles();

    CommonCore::tvString m_files[TEXTURE_COUNT];
    float m_glossiness = c_initialGlossiness;
    int32_t m_decalTransformIndex = 0;
    int32_t m_screenFactorIndex = 0;
};

} // namespace Tarvel
