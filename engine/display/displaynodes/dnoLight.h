// dnoLight.h
// The light that level designers place: a scene-graph light node with a
// baked shadow cache. On request it gathers, once, the triangles of every
// shadow-casting mesh of its database inside its shadow frustum, welds them
// into a few render nodes and keeps those in an editable resource of its
// own beside the level, "light-<level>-<layer>-<file>.pgz"; when the level
// loads again the cached nodes are attached under the light, so that its
// shadow map draws a handful of merged meshes instead of the scene.
// The light keeps a list of exactly the copies it attached, so that deleting
// the cache never touches a node a designer put under the light.
// Baking and deleting run on the main thread; loading within the level's
// resource initialisation. The cache database is changed only under its
// write lock and read under its read lock.
#pragma once

#include "common/commoncore/tvExport.h"
#include "common/commoncore/tvVector.h"
#include "engine/world/worldgame/wgaEditableObject.h"
#include "scenegraph/nodes/PSSGLightNode.h"

namespace CommonCore
{
class tvReflectedTypeBuilder;
class tvReflectedTypeInfo;
class tvResourceHandler;
} // namespace CommonCore

namespace PSSG
{
class PLinkHandler;
class PVisibleRenderNode;
} // namespace PSSG

namespace Tarvel
{
class dreLightBehavior;
struct amaDrawOptions;

class TV_EXPORT dnoLight : public PSSG::PLightNode
{
public:
    static constexpr const char* c_resourceFormat = "light-%s-%u-%u%s";
    // The smallest radius of a point or spot light's box and drawing, and
    // the half size of every other light's box.
    static constexpr float c_minimumRadius = 5.0f;
    static constexpr float c_fallbackHalfSize = 20.0f;
    // Debug-draw flags of the editor's view.
    static constexpr uint32_t c_drawFlagHighlight = 0x8000;
    // The light's shape (its reach, and its frustums), always or only for a
    // light with a shadow type.
    static constexpr uint32_t c_drawFlagShape = 0x10;
    static constexpr uint32_t c_drawFlagShadowShape = 0x200;

    // The reflected type "dnoLight" (parent "PLightNode").
    static constexpr uint32_t c_reflectedTypeId = 0x21E3E6F1u;

    dnoLight(PSSG::PDatabase* database, const char* name);
    ~dnoLight() override;
    const PSSG::PElement* getElement() const override;
    bool isTypeOf(const PSSG::PElement* type) const override;
    const CommonCore::tvReflectedTypeInfo* reflectedTypeInfo() const override;
    uint32_t getReflectedTypeId() const override { return c_reflectedTypeId; }
    // "uid" (4294967295 reads as 0: no file) and "invalidateLayer", then the
    // light node; the box is recomputed afterwards.
    PSSG::PResult load(PSSG::PParser& parser) override;
    PSSG::PResult save(PSSG::PParser& parser) override;
    // The light's settings only: the copy has no file and no cache.
    PSSG::PResult cloneData(PSSG::PObject* clone, PSSG::PLinkHandler* handler) override;
    // The node's clone with the attached cache copies left out of it.
    PSSG::PNode* clone(PSSG::PDatabase* database = nullptr, PSSG::PResult* result = nullptr) override;
    // The world editor activates lights added to a running level.
    bool isEditorActivated() const override { return true; }

    // Stores the intensity, and into the light behaviour that drives the
    // light when there is one.
    void setIntensity(float intensity) override;
    // A point or spot light with a radius or length: a capsule box along
    // local y, r = max(5, radius), half height length / 2 + r; any other
    // light the box of half size 20. True for the capsule.
    bool updateBoundingBox() override;

    // ---- The shadow cache ---------------------------------------------------
    // Names the cache file to handler when the light has a file number (the
    // level's resource contexts).
    virtual void registerCacheFile(CommonCore::tvResourceHandler& handler) const;
    // Finds the loaded cache database and attaches copies of its nodes,
    // transient, under the light; cacheSize becomes their stored sizes.
    // Always true: a light without a cache is lit without it.
    virtual bool loadCache();

    // Marks the file changed; true bakes, false deletes the cache and then
    // forgets the file (number, database and modified flag).
    void setBuildCache(bool build);
    // True while a cache database is loaded.
    bool getBuildCache() const { return m_resource.getDatabaseId() != 0; }
    // Creates the file when there is none and bakes the casters of the
    // light's database into it; a second bake adds a second cache.
    void buildCache();
    // Destroys the copies this light attached and every cached node and
    // shader instance of the cache database; the file stays.
    void deleteCache();
    uint32_t getCacheSize() const { return m_cacheSize; }
    // The copies attached under the light, in the order attached.
    uint32_t getCacheCopyCount() const { return m_cacheCopies.size(); }

    // The behaviour component that drives the light, or null (not owned).
    dreLightBehavior* getLightBehavior() const { return m_lightBehavior; }
    void setLightBehavior(dreLightBehavior* behavior) { m_lightBehavior = behavior; }

    wgaEditableResource& getEditableResource() { return m_resource; }
    const wgaEditableResource& getEditableResource() const { return m_resource; }

    // ---- Editor ---------------------------------------------------------------
    // Main thread; nothing without the debug-draw manager.
    void drawEditor(uint32_t flags) const;
    // The light's shape through the debug tools, with the light's camera for
    // its frustums.
    void drawShape(const float colour[4], int32_t mode) const;
    // The light's colour on the debug tools' 0-255 scale, opaque.
    void getDrawColour(float colour[4]) const;
    static bool s_drawNothing(PSSG::PObject* object, const amaDrawOptions* options);
    static bool s_drawEditor(PSSG::PObject* object, const amaDrawOptions* options);
    // The light's shape in its colour.
    static bool s_drawSelected(PSSG::PObject* object, const amaDrawOptions* options);

    // Element "Light" (parent "LIGHTNODE").
    static PSSG::PElement s_element;
    static void s_registerElementType();
    // The editor's description "Light": "BuildShadowCache",
    // "SizeShadowCacheInKo", "ShadowCacheFileID".
    static void s_linkPropertyDefinition();
    // "dnoLight" with its field cacheSize, which is never serialised (the
    // cache's size follows from the cache file).
    static void s_registerReflectedType(CommonCore::tvReflectedTypeBuilder& builder);

protected:
    // The load and save of the light's own attributes, without the box.
    PSSG::PResult loadLight(PSSG::PParser& parser);
    PSSG::PResult saveLight(PSSG::PParser& parser);

private:
    // Clones node into the light's database and attaches the copy, marked
    // transient and listed; null (nothing attached) when the copy fails, or
    // is not a visible render node while renderNodeOnly is set.
    PSSG::PNode* attachCopy(PSSG::PNode* node, bool renderNodeOnly);
    // Detaches the listed copies still under the light (all of them, or
    // keeps them listed for reattachAll).
    void detachCopies(CommonCore::tvVector<PSSG::PNode*>& detached);

    wgaEditableResource m_resource{c_resourceFormat};
    uint32_t m_cacheSize = 0;
    dreLightBehavior* m_lightBehavior = nullptr;
    // Compared with the children before use, never read through: a copy
    // someone else deleted is skipped.
    CommonCore::tvVector<PSSG::PNode*> m_cacheCopies;
};

} // namespace Tarvel
