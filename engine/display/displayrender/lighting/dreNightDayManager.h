// dreNightDayManager.h
// The renderer's night-and-day manager: a scene object of element type
// "dreNightDayManager" that the render manager makes in the engine's
// internal database ("nightDayManager") and drives through its life cycle,
// its per-frame update and the frame's camera view. Binding to a level database tells the properties
// whether the world centre, the sun and the moon of the sky exist there; the
// sky resource gives, for a cloud texture type and a cloud slice, the cloud
// texture files of its cloud-texture library, so that a level registers them
// with its other resources. The renderer installs its resource in
// s_instance; without one no cloud texture is listed. Main thread only.
#pragma once

#include "common/commoncore/tvString.h"
#include "common/commoncore/tvVector.h"
#include "scenegraph/core/PSSGObject.h"

#include <cstdint>

namespace PSSG
{
class PDatabase;
class PRenderContext;
class PRenderInterface;
struct PCameraSet;
} // namespace PSSG

namespace Tarvel
{
struct dreCameraData;
struct tviEvent;
class urmResourceContext;
class wcoClock;

class dreNightDayManager : public PSSG::PObject
{
public:
    // The name of the render manager's object.
    static constexpr const char* c_objectName = "nightDayManager";

    dreNightDayManager(PSSG::PDatabase* database, const char* name);
    const PSSG::PElement* getElement() const override;
    bool isTypeOf(const PSSG::PElement* type) const override;
    static PSSG::PElement s_element;
    static void s_registerElementType();

    // ---- Life cycle (the render manager's steps) ----------------------------
    void addResources(urmResourceContext* context);
    void onResourcesLoaded();
    void initOnMainThread(PSSG::PRenderInterface* device);
    void update(const wcoClock& clock);
    // The frame's camera view, before the post-process reads the sky.
    void updateForView(const dreCameraData& view);
    // The sky and light values are computed again next frame.
    void markDirty() { m_dirty = true; }
    bool isDirty() const { return m_dirty; }
    void clearDirty() { m_dirty = false; }
    // The render manager forwards every engine event first.
    void onEngineEvent(const tviEvent& event);
    // The sky over the lit scene, drawn by the forward opaque render task
    // on the screen's context with the frame's views and render scale.
    // Draws nothing until the sky's pipeline exists.
    void renderSky(PSSG::PRenderContext* context, const PSSG::PCameraSet& views, float renderScale);
    // "cloud_textures.kli" was reloaded.
    void reloadCloudTextures() { ++m_cloudReloads; }
    uint32_t getCloudReloadCount() const { return m_cloudReloads; }

    // The entity and light nodes the sky is placed by.
    static constexpr const char* c_worldCenterName = "world_center";
    static constexpr const char* c_sunName = "sun";
    static constexpr const char* c_moonName = "moon";

    // Binds to a level database: sets the "found" flags of its night-and-day
    // properties from the entity "world_center" and the light nodes "sun"
    // and "moon".
    static void s_onNewGraphicModel(PSSG::PDatabase* database);

private:
    bool m_dirty = true;
    uint32_t m_cloudReloads = 0;
};

class dreNightDayManagerSkyResource
{
public:
    virtual ~dreNightDayManagerSkyResource() = default;

    // Appends the cloud texture file names of (type, slice) to out; nothing
    // for a pair the library does not hold.
    virtual void getCloudTextures(int32_t type, int32_t slice,
                                  CommonCore::tvVector<CommonCore::tvString>& out) const = 0;

    // The renderer's sky resource (not owned), or null.
    static inline dreNightDayManagerSkyResource* s_instance = nullptr;
};

} // namespace Tarvel
