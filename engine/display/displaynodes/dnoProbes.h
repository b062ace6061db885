// dnoProbes.h
// The lighting probes placed in a level: cubemaps (element "Cubemap") and
// light-probe volumes (element "LightProbeVolume"). Each is a unit box
// (-1..1 on every local axis) scaled by its node's transform, keeps one
// capture per time of day as an entry (nested "CubemapEntry" and
// "LightProbeVolumeEntry" elements, in increasing time), and keeps the
// capture textures in an editable resource of its own beside the level
// ("cube-..." and "lightprobevol-<level>-<layer>-<version>.pgz"), named
// while the level registers resources and bound once it loaded: binding
// links every entry's textures, by entry index, from that database. The
// render tasks fade each probe in and out once per frame and blend the two
// entries around the current time of day.
// Loading, binding and editing: main thread or the level's write lock. The
// texture links and creations lock the resource database themselves.
#pragma once

#include "common/commoncore/tvExport.h"
#include "common/commoncore/tvHashedName.h"
#include "common/commoncore/tvReflectedType.h"
#include "common/commoncore/tvReflectionTemplates.h"
#include "common/commoncore/tvVector.h"
#include "engine/world/worldcore/wcoSceneGraphFactory.h"
#include "engine/world/worldgame/wgaEditableObject.h"
#include "scenegraph/core/PSSGElement.h"
#include "scenegraph/nodes/PSSGNode.h"

#include <cstdint>

namespace PSSG
{
class PCameraNode;
class PCubeMapTexture;
class PLinkHandler;
class PTexture3D;
} // namespace PSSG

namespace Tarvel
{
struct amaDrawOptions;

// One capture of a probe: its time of day, in hours (0 to 24), and the
// textures the kind keeps for it. Owned by its probe.
class TV_EXPORT dnoProbeEntry : public PSSG::PObject
{
public:
    dnoProbeEntry(PSSG::PDatabase* database, const char* name) : PSSG::PObject(database, name) {}

    float getTime() const { return m_time; }
    void setTime(float hours) { m_time = hours; }

    // Finds the entry's textures by name (entry index index) in the
    // resource database databaseId and links them; a name that finds an
    // object of another type links nothing.
    virtual void linkTextures(uint32_t databaseId, int32_t index) = 0;
    // Makes the textures the entry lacks in databaseId (or takes those of
    // their names that are there already).
    virtual void createTexture(uint32_t databaseId, int32_t index) = 0;
    // Unlinks the textures and deletes them.
    virtual void releaseTexture() = 0;

protected:
    float m_time = 0.0f;
};

// What both probe kinds share: the editable resource of their captures, the
// entries per time of day, the fade weight and the settings the render
// tasks sort by.
class TV_EXPORT dnoBakedProbe : public PSSG::PNode
{
public:
    // Squared axis lengths up to this (the smallest normal float) count as
    // 1: a collapsed axis must not divide by zero.
    static constexpr float c_smallestNormal = 1.1754944e-38f;

    // format: the kind's resource format (static text).
    dnoBakedProbe(PSSG::PDatabase* database, const char* name, const char* format);
    // Deletes every entry (which lets its textures go) and the user data.
    ~dnoBakedProbe() override;

    wgaEditableResource& getEditableResource() { return m_resource; }
    const wgaEditableResource& getEditableResource() const { return m_resource; }
    // Names its baked file (none without a version).
    void registerResources(CommonCore::tvResourceHandler& handler) const
    {
        m_resource.registerResourceOf(handler, *this);
    }
    // Looks the loaded file up; when it is loaded, links every entry's
    // textures (by entry index) from it. Then onResourcesBound; its answer.
    bool initializeResources();
    // After the textures are linked; true.
    virtual bool onResourcesBound() { return true; }

    // ---- Entries (owned, in increasing time) -------------------------------
    uint32_t getEntryCount() const { return m_entries.size(); }
    // Null outside 0..count-1.
    dnoProbeEntry* getEntry(uint32_t index) const { return index < m_entries.size() ? m_entries[index] : nullptr; }
    // Takes entry over (owner: this probe), placed after the entries whose
    // time is not above its own. Entries after it change index: their
    // textures are named by index, so the capture links them again.
    void addEntry(dnoProbeEntry* entry);
    // Deletes every entry.
    void deleteEntries();

    // Entry selection by time of day (hours). next is the first entry whose
    // time is not below time, previous the one before it (the last one for
    // entry 0); when none qualifies, previous is the last and next entry 0;
    // both 0 without entries.
    void findSurroundingEntries(float time, uint32_t& previous, uint32_t& next) const;
    // The same two entries (null without entries) and the blend factor from
    // previous to next in [0, 1]: the times are taken around midnight (24 h
    // added until they are in order); 0 for one entry or a missing one.
    float getEntryBlend(float time, const dnoProbeEntry*& previous, const dnoProbeEntry*& next) const;
    // The entry nearest in time, walking from the first while the distance
    // shrinks (no wrap at midnight); 0 without entries.
    uint32_t findNearestEntry(float time) const;

    // ---- Fading (the render task's collection, once per frame) ------------
    // direction +1 fades in, -1 out; frame is the renderer's frame number;
    // step the change per frame, negative when fading is off. The weight
    // moves at most once per frame, and jumps to the direction (fully in or
    // out) after a frame without an update or with a negative step.
    void updateFadeWeight(float direction, uint64_t frame, float step);
    float getFadeWeight() const { return m_fadeWeight; }
    uint64_t getFadeFrame() const { return m_fadeFrame; }

    // ---- Settings -----------------------------------------------------------
    int32_t getPriority() const { return m_priority; }
    void setPriority(int32_t priority) { m_priority = priority; }
    int32_t getLightHelperLayer() const { return m_lightHelperLayer; }
    void setLightHelperLayer(int32_t layer) { m_lightHelperLayer = layer; }
    bool getNoDayNightCycle() const { return m_noDayNightCycle; }
    void setNoDayNightCycle(bool single) { m_noDayNightCycle = single; }
    // Negative: the projected size decides.
    float getCullingDistance() const { return m_cullingDistance; }
    void setCullingDistance(float distance) { m_cullingDistance = distance; }

    // The world editor activates probes added to a running level.
    bool isEditorActivated() const override { return true; }

    // The length of axis (0 to 2) of matrix; 1 for a collapsed axis.
    static float s_axisLength(const PSSG::PMatrix4& matrix, uint32_t axis);
    // Whether the box minimum..maximum placed by world can reach the view
    // of viewProjection: false exactly when one clip plane rejects all
    // eight corners.
    static bool s_boxInView(const PSSG::PVector4& minimum, const PSSG::PVector4& maximum, const PSSG::PMatrix4& world,
                            const PSSG::PMatrix4& viewProjection);
    // The current time of day of the engine service interface, in hours.
    static float s_getTimeOfDay();
    // The hooks of the editor's main-object table: the first does nothing;
    // the others call Draw of an object of type T (false for another one).
    static bool s_drawNothing(PSSG::PObject* object, const amaDrawOptions* options);
    template <typename T, void (T::*Draw)()>
    static bool s_drawHook(PSSG::PObject* object, const amaDrawOptions*)
    {
        if (object == nullptr || !object->isTypeOf(&T::s_element))
            return false;
        (static_cast<T*>(object)->*Draw)();
        return true;
    }

protected:
    // Reads count nested entries of entryType, from the parser's current
    // element on; each read entry is appended (owned). 6 at a missing entry
    // or one of another type: the entries read before it stay.
    PSSG::PResult loadEntries(PSSG::PParser& parser, int32_t count, const PSSG::PElement* entryType);
    // Every entry as one nested element; the first failing write.
    PSSG::PResult saveEntries(PSSG::PParser& parser) const;
    // The node's copy, then the settings shared by both kinds.
    PSSG::PResult cloneProbeData(dnoBakedProbe& copy, PSSG::PLinkHandler* handler);

    wgaEditableResource m_resource;
    CommonCore::tvVector<dnoProbeEntry*> m_entries;
    int32_t m_priority = 100;
    int32_t m_lightHelperLayer = 0;
    bool m_noDayNightCycle = false;
    float m_cullingDistance = -1.0f;
    float m_fadeWeight = 0.0f;
    uint64_t m_fadeFrame = 0;
};

// ---- Cubemaps ------------------------------------------------------------------------------

// One capture of a cubemap: the specular environment as a cube-map texture
// (linked, not owned: it lives in the resource database) and two numbers
// that summarise it.
class TV_EXPORT dnoCubemapEntry final : public dnoProbeEntry
{
public:
    // The capture texture of entry i is named "<c_textureBaseName>_<i>".
    static constexpr const char* c_textureBaseName = "TextureEnvmapSpec";
    // The ambient captures of older data, deleted when found.
    static constexpr const char* c_ambientTextureBaseName = "TextureEnvmapAmb";
    static constexpr const char* c_memoryBlockName = "cubemapTextureBlock(Editor)";

    dnoCubemapEntry(PSSG::PDatabase* database, const char* name) : dnoProbeEntry(database, name) {}
    // Unlinks the texture first; the texture stays.
    ~dnoCubemapEntry() override;
    const PSSG::PElement* getElement() const override { return &s_element; }
    bool isTypeOf(const PSSG::PElement* type) const override { return s_element.isTypeOf(type); }
    // Unlinks the texture, then the base's.
    void removeAllUserData() override;

    // "MaxValueSpec", "Time" and "AverageAmb" (absent: unchanged), then the
    // object.
    PSSG::PResult load(PSSG::PParser& parser);
    PSSG::PResult save(PSSG::PParser& parser);
    PSSG::PResult exchangeAttributes(PSSG::PParser& parser);
    // The object's copy and the time only.
    PSSG::PResult cloneData(PSSG::PObject* clone, PSSG::PLinkHandler* handler) override;

    // Under a read lock of the database: links "TextureEnvmapSpec_<index>"
    // when it is a cube map and marks it for the editor. Then, under the
    // write lock once the read lock is gone, deletes an old ambient capture
    // "TextureEnvmapAmb_<index>".
    void linkTextures(uint32_t databaseId, int32_t index) override;
    // Nothing with a texture. Else, under the write lock, makes the cube map
    // of the entry's name (or takes the cube map of that name already
    // there), links it, sets its capture flags (4 and 8) and marks it for
    // the editor.
    void createTexture(uint32_t databaseId, int32_t index) override;
    void releaseTexture() override;
    void setCaptureResult(float time, float maxValueSpec, const PSSG::PVector4& averageAmbient);

    PSSG::PCubeMapTexture* getTexture() const { return m_texture; }
    float getMaxValueSpec() const { return m_maxValueSpec; }
    const PSSG::PVector4& getAverageAmbient() const { return m_averageAmbient; }

    // The texture name of entry index (at most 255 characters).
    static void s_formatTextureName(const char* base, int32_t index, char (&name)[256]);
    // Element "CubemapEntry" (parent "XXX").
    static PSSG::PElement s_element;

private:
    void setTexture(PSSG::PCubeMapTexture* texture);

    float m_maxValueSpec = 0.0f;
    PSSG::PVector4 m_averageAmbient{0.0f, 0.0f, 0.0f, 0.0f};
    PSSG::PCubeMapTexture* m_texture = nullptr;
};

class TV_EXPORT dnoCubemap final : public dnoBakedProbe
{
public:
    static constexpr const char* c_resourceFormat = "cube-%s-%u-%u%s";
    // The reflected type "dnoCubemap" (parent "PNode").
    static constexpr uint32_t c_reflectedTypeId = 0x31347F30u;
    // Colours of the editor drawing (0-255).
    static constexpr float c_editorColour[4] = {30.0f, 187.0f, 255.0f, 255.0f};

    dnoCubemap(PSSG::PDatabase* database, const char* name);
    const PSSG::PElement* getElement() const override { return &s_element; }
    bool isTypeOf(const PSSG::PElement* type) const override { return s_element.isTypeOf(type); }

    // The attributes, the node, then the nested entries. Data of the old
    // form ("Fade" without "Fade_v1") kept the volume's size in the bounds:
    // it moves into the local matrix and the bounds become the unit box.
    // 6 at a missing or foreign entry (the entries before it stay).
    PSSG::PResult load(PSSG::PParser& parser) override;
    PSSG::PResult save(PSSG::PParser& parser) override;
    // The node and the settings; not the entries, the resource or the fade.
    PSSG::PResult cloneData(PSSG::PObject* clone, PSSG::PLinkHandler* handler) override;
    // The cylinder constraint again when the scale drifted (|sx - sy| above
    // 0.001); true.
    bool onResourcesBound() override;

    // ---- Render tasks and capture --------------------------------------------
    // The capture point in world space: localOffset (-1..1 of the box) in
    // the node's bounds, through the global matrix.
    PSSG::PVector4 getCapturePosition() const;
    // fadeIn in local units: each component over the length of its axis.
    PSSG::PVector4 getLocalFade() const;
    // Whether the world point, brought into local space by the inverse of
    // the global matrix, lies within the local bounds on all three axes
    // (bounds included).
    bool isPointInside(const PSSG::PVector4& worldPoint) const;
    // False when disabled; else whether the box grown by the local fade can
    // reach camera's view (or the view of viewProjection).
    bool isInFrustum(const PSSG::PCameraNode& camera) const;
    bool isInFrustum(const PSSG::PMatrix4& viewProjection) const;
    // The average ambient colour at the current time of day, blended
    // between the two entries around it; 0 without entries.
    PSSG::PVector4 getAverageAmbient() const;
    // The scale (sx, sx, sz) when the volume is a cylinder, rotation and
    // translation kept.
    void applyCylinderConstraint();
    // Stores the flag; when true, the constraint and, in a level, a dirty
    // global transform.
    void setIsCylindric(bool cylindric);

    // ---- Editor (main thread; nothing without the debug-draw manager) ------
    // The capture point and the volume, outlined.
    void drawEditor();
    // The volume and the fade-grown volume filled, then the capture of the
    // entry nearest to the current time (a red sphere without one).
    void drawEditorDetail();

    // ---- Settings -----------------------------------------------------------
    uint32_t getSizeWanted() const { return m_sizeWanted; }
    void setSizeWanted(uint32_t size) { m_sizeWanted = size; }
    float getFactorSpecular() const { return m_factorSpecular; }
    void setFactorSpecular(float factor) { m_factorSpecular = factor; }
    const PSSG::PVector4& getFadeIn() const { return m_fadeIn; }
    void setFadeIn(const PSSG::PVector4& fade) { m_fadeIn = fade; }
    const PSSG::PVector4& getLocalOffset() const { return m_localOffset; }
    void setLocalOffset(const PSSG::PVector4& offset) { m_localOffset = offset; }
    bool getExportInDDS() const { return m_exportInDDS; }
    void setExportInDDS(bool exportInDDS) { m_exportInDDS = exportInDDS; }
    bool isCylindric() const { return m_isCylindric; }
    dnoCubemapEntry* getCubemapEntry(uint32_t index) const { return static_cast<dnoCubemapEntry*>(getEntry(index)); }

    const CommonCore::tvReflectedTypeInfo* reflectedTypeInfo() const override { return &s_typeInfo; }
    uint32_t getReflectedTypeId() const override { return c_reflectedTypeId; }
    // Part of the engine's ordered reflection list, after the node.
    static void s_registerReflectedType(CommonCore::tvReflectedTypeBuilder& builder);
    // The entry element, both load and save functions and the editor's
    // description "Cubemap"; part of the engine's element-type list.
    static bool s_registerElementTypes();

    // Element "Cubemap" (parent "NODE").
    static PSSG::PElement s_element;

private:
    // The volume (unit box or cylinder) grown by grow on every side.
    void drawVolume(const PSSG::PVector4& grow, const float colour[4], int32_t mode) const;

    uint32_t m_sizeWanted = 64;
    float m_factorSpecular = 1.0f;
    PSSG::PVector4 m_fadeIn{100.0f, 100.0f, 100.0f, 0.0f};
    PSSG::PVector4 m_localOffset{0.0f, 0.0f, 0.0f, 0.0f};
    bool m_exportInDDS = false;
    bool m_isCylindric = false;

    static inline const CommonCore::tvReflectedTypeInfoOf<dnoCubemap> s_typeInfo{c_reflectedTypeId};
    static inline const wcoSceneGraphFactoryOf<dnoCubemap> s_factory;
    friend struct dnoCubemapFields;
};

// ---- Light-probe volumes -------------------------------------------------------------------

// One bake of a light-probe volume: three volume textures (linked, not
// owned).
class TV_EXPORT dnoLightProbeVolumeEntry final : public dnoProbeEntry
{
public:
    static constexpr uint32_t c_textureCount = 3;
    // Texture k of entry i is named "<c_textureBaseName>_<k>_<i>".
    static constexpr const char* c_textureBaseName = "TextureLightProbeVolume";
    static constexpr const char* c_memoryBlockName = "lightProbeTextureBlock(Editor)";

    dnoLightProbeVolumeEntry(PSSG::PDatabase* database, const char* name) : dnoProbeEntry(database, name) {}
    // Unlinks the textures first; the textures stay.
    ~dnoLightProbeVolumeEntry() override;
    const PSSG::PElement* getElement() const override { return &s_element; }
    bool isTypeOf(const PSSG::PElement* type) const override { return s_element.isTypeOf(type); }
    void removeAllUserData() override;

    // "Time", then the object.
    PSSG::PResult load(PSSG::PParser& parser);
    PSSG::PResult save(PSSG::PParser& parser);
    PSSG::PResult exchangeAttributes(PSSG::PParser& parser);
    // The object's copy and the time; not the textures.
    PSSG::PResult cloneData(PSSG::PObject* clone, PSSG::PLinkHandler* handler) override;

    // Under a read lock: each of the three names that finds a volume
    // texture is linked and marked (capture flags 4 and 8, editor).
    void linkTextures(uint32_t databaseId, int32_t index) override;
    // Under the write lock, for each empty link: makes the volume texture
    // of its name (or takes the one there), links and marks it.
    void createTexture(uint32_t databaseId, int32_t index) override;
    void releaseTexture() override;

    // Null for k outside 0..2 or an empty link.
    PSSG::PTexture3D* getTexture(uint32_t k) const { return k < c_textureCount ? m_textures[k] : nullptr; }
    // The name of texture k of entry index (at most 255 characters).
    static void s_formatTextureName(uint32_t k, int32_t index, char (&name)[256]);

    // Element "LightProbeVolumeEntry" (parent "XXX").
    static PSSG::PElement s_element;

private:
    void setTexture(uint32_t k, PSSG::PTexture3D* texture);

    PSSG::PTexture3D* m_textures[c_textureCount] = {};
};

class TV_EXPORT dnoLightProbeVolume final : public dnoBakedProbe
{
public:
    static constexpr const char* c_resourceFormat = "lightprobevol-%s-%u-%u%s";
    // The reflected type "dnoLightProbeVolume" (parent "PNode").
    static constexpr uint32_t c_reflectedTypeId = 0x303AF68Au;
    // Most probes on one axis.
    static constexpr int32_t c_maxProbeCount = 2048;
    static constexpr float c_editorColour[4] = {255.0f, 192.0f, 32.0f, 255.0f};

    dnoLightProbeVolume(PSSG::PDatabase* database, const char* name);
    const PSSG::PElement* getElement() const override { return &s_element; }
    bool isTypeOf(const PSSG::PElement* type) const override { return s_element.isTypeOf(type); }

    // The attributes, the node, then the nested entries (6 at a missing or
    // foreign entry). Absent "Density" reads (0, 0, 0), absent
    // "numberOfBounces" 1, absent "NoDayNightCycle" false.
    PSSG::PResult load(PSSG::PParser& parser) override;
    PSSG::PResult save(PSSG::PParser& parser) override;
    PSSG::PResult cloneData(PSSG::PObject* clone, PSSG::PLinkHandler* handler) override;

    // Probes on axis (0 to 2): density x 0.01 x the axis' world length,
    // rounded half away from zero, in 1..2048 (an infinite count gives 2048,
    // one that is not a number 1).
    int32_t getProbeCount(uint32_t axis) const;
    // The sampling constants: texel size from texture 0 of the first entry
    // (useTextureSize, a volume texture of some width) or from the probe
    // counts; centre and extent of the fade region in texture space.
    void getFadeTextureBounds(bool useTextureSize, PSSG::PVector4& centre, PSSG::PVector4& extent) const;
    // first = 1 / (1 - a - b), second = 1 / (a - b - 1), per component.
    static void s_getFadeFactors(const PSSG::PVector4& a, const PSSG::PVector4& b, PSSG::PVector4& first,
                                 PSSG::PVector4& second);
    // False when disabled; else whether the box can reach camera's view (or
    // the view of viewProjection).
    bool isInFrustum(const PSSG::PCameraNode& camera) const;
    bool isInFrustum(const PSSG::PMatrix4& viewProjection) const;

    // ---- Editor ------------------------------------------------------------
    void drawEditor();
    void drawEditorDetail();

    // ---- Settings -----------------------------------------------------------
    const PSSG::PVector4& getDensity() const { return m_density; }
    // Negative components become 0.
    void setDensity(const PSSG::PVector4& density);
    uint32_t getNumberOfBounces() const { return m_numberOfBounces; }
    // 0 or less becomes 1.
    void setNumberOfBounces(int32_t bounces) { m_numberOfBounces = bounces > 0 ? uint32_t(bounces) : 1u; }
    const PSSG::PVector4& getFadeMin() const { return m_fadeMin; }
    const PSSG::PVector4& getFadeMax() const { return m_fadeMax; }
    // Each component clamped to [0, 1].
    void setFadeMin(const PSSG::PVector4& fade);
    void setFadeMax(const PSSG::PVector4& fade);
    const PSSG::PVector4& getAmbientTopColor() const { return m_ambientTopColor; }
    void setAmbientTopColor(const PSSG::PVector4& colour) { m_ambientTopColor = colour; }
    float getAmbientTopIntensity() const { return m_ambientTopIntensity; }
    void setAmbientTopIntensity(float intensity) { m_ambientTopIntensity = intensity; }
    const PSSG::PVector4& getAmbientBottomColor() const { return m_ambientBottomColor; }
    void setAmbientBottomColor(const PSSG::PVector4& colour) { m_ambientBottomColor = colour; }
    float getAmbientBottomIntensity() const { return m_ambientBottomIntensity; }
    void setAmbientBottomIntensity(float intensity) { m_ambientBottomIntensity = intensity; }
    dnoLightProbeVolumeEntry* getVolumeEntry(uint32_t index) const
    {
        return static_cast<dnoLightProbeVolumeEntry*>(getEntry(index));
    }

    const CommonCore::tvReflectedTypeInfo* reflectedTypeInfo() const override { return &s_typeInfo; }
    uint32_t getReflectedTypeId() const override { return c_reflectedTypeId; }
    static void s_registerReflectedType(CommonCore::tvReflectedTypeBuilder& builder);
    // The entry element, both load and save functions and the editor's
    // description "LightProbeVolume".
    static bool s_registerElementTypes();

    // Element "LightProbeVolume" (parent "NODE").
    static PSSG::PElement s_element;

private:
    PSSG::PVector4 m_density{0.02f, 0.02f, 0.02f, 0.0f};
    uint32_t m_numberOfBounces = 1;
    PSSG::PVector4 m_fadeMin{0.0f, 0.0f, 0.0f, 0.0f};
    PSSG::PVector4 m_fadeMax{0.0f, 0.0f, 0.0f, 0.0f};
    PSSG::PVector4 m_ambientTopColor{0.0f, 0.0f, 0.0f, 0.0f};
    float m_ambientTopIntensity = 0.0f;
    PSSG::PVector4 m_ambientBottomColor{0.0f, 0.0f, 0.0f, 0.0f};
    float m_ambientBottomIntensity = 0.0f;

    static inline const CommonCore::tvReflectedTypeInfoOf<dnoLightProbeVolume> s_typeInfo{c_reflectedTypeId};
    static inline const wcoSceneGraphFactoryOf<dnoLightProbeVolume> s_factory;
    friend struct dnoLightProbeVolumeFields;
};

} // namespace Tarvel
