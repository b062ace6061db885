// dnoLight.h
// The engine's light: a scene-graph light node whose baked data (shadow and
// light caches) lives in an editable resource of its own beside the level,
// "light-<level>-<layer>-<version>.pgz". The light names that file while its
// level registers resources and binds the loaded database afterwards.
#pragma once

#include "common/commoncore/tvExport.h"
#include "engine/world/worldgame/wgaEditableObject.h"
#include "scenegraph/nodes/PSSGLightNode.h"

namespace CommonCore
{
class tvResourceHandler;
}

namespace Tarvel
{
class TV_EXPORT dnoLight : public PSSG::PLightNode
{
public:
    static constexpr const char* c_resourceFormat = "light-%s-%u-%u%s";

    dnoLight(PSSG::PDatabase* database, const char* name);
    const PSSG::PElement* getElement() const override;
    bool isTypeOf(const PSSG::PElement* type) const override;
    // "resourceID" and "invalidateLayer", then the light node.
    PSSG::PResult load(PSSG::PParser& parser) override;
    PSSG::PResult save(PSSG::PParser& parser) override;

    wgaEditableResource& getEditableResource() { return m_resource; }
    const wgaEditableResource& getEditableResource() const { return m_resource; }
    // Names the light's resource file to handler (none without a version).
    void registerResources(CommonCore::tvResourceHandler& handler) const;
    // Binds the loaded resource database; true (a light without one is lit
    // without its cache).
    bool initializeResources();

    // Element "Light" (parent "LIGHTNODE").
    static PSSG::PElement s_element;
    static void s_registerElementType();

private:
    wgaEditableResource m_resource{c_resourceFormat};
};

} // namespace Tarvel
