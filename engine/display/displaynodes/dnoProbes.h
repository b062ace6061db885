// dnoProbes.h
// The lighting probes placed in a level: cubemaps (element "Cubemap") and
// light-probe volumes (element "LightProbeVolume"). Here they are plain
// nodes that the occlusion manager places in visibility zones; their
// captured lighting belongs to the renderer. Each keeps its baked capture
// in an editable resource of its own beside the level ("cube-..." and
// "lightprobevol-<level>-<layer>-<version>.pgz"), named while the level
// registers resources and bound once it loaded.
#pragma once

#include "common/commoncore/tvExport.h"
#include "common/commoncore/tvHashedName.h"
#include "common/commoncore/tvReflectedType.h"
#include "common/commoncore/tvReflectionTemplates.h"
#include "engine/world/worldcore/wcoSceneGraphFactory.h"
#include "engine/world/worldgame/wgaEditableObject.h"
#include "scenegraph/core/PSSGElement.h"
#include "scenegraph/nodes/PSSGNode.h"

namespace Tarvel
{
// What both probe kinds share: the editable resource of their capture.
class TV_EXPORT dnoBakedProbe : public PSSG::PNode
{
public:
    // format: the kind's resource format (static text).
    dnoBakedProbe(PSSG::PDatabase* database, const char* name, const char* format)
        : PSSG::PNode(database, name), m_resource(format)
    {
    }

    wgaEditableResource& getEditableResource() { return m_resource; }
    // Names its baked file (none without a version).
    void registerResources(CommonCore::tvResourceHandler& handler) const
    {
        m_resource.registerResourceOf(handler, *this);
    }
    // Looks the loaded file up, then sets each face (each probe) up from it
    // (nothing to set up here yet); true.
    bool initializeResources()
    {
        m_resource.bindDatabaseOf(*this);
        return true;
    }

private:
    wgaEditableResource m_resource;
};

class TV_EXPORT dnoCubemap final : public dnoBakedProbe
{
public:
    static constexpr const char* c_resourceFormat = "cube-%s-%u-%u%s";
    // The reflected type "dnoCubemap" (parent "PNode").
    static constexpr uint32_t c_reflectedTypeId = CommonCore::tvNameHash("dnoCubemap");

    dnoCubemap(PSSG::PDatabase* database, const char* name) : dnoBakedProbe(database, name, c_resourceFormat) {}
    const PSSG::PElement* getElement() const override { return &s_element; }
    bool isTypeOf(const PSSG::PElement* type) const override { return s_element.isTypeOf(type); }

    const CommonCore::tvReflectedTypeInfo* reflectedTypeInfo() const override { return &s_typeInfo; }
    uint32_t getReflectedTypeId() const override { return c_reflectedTypeId; }
    // Part of the engine's ordered reflection list, after the node.
    static void s_registerReflectedType(CommonCore::tvReflectedTypeBuilder& builder)
    {
        builder.beginClass(c_reflectedTypeId, "dnoCubemap", PSSG::PNode::c_reflectedTypeId, &s_factory, &s_typeInfo);
    }

    // Element "Cubemap" (parent "NODE").
    static PSSG::PElement s_element;

private:
    static inline const CommonCore::tvReflectedTypeInfoOf<dnoCubemap> s_typeInfo{c_reflectedTypeId};
    static inline const wcoSceneGraphFactoryOf<dnoCubemap> s_factory;
};

class TV_EXPORT dnoLightProbeVolume final : public dnoBakedProbe
{
public:
    static constexpr const char* c_resourceFormat = "lightprobevol-%s-%u-%u%s";

    dnoLightProbeVolume(PSSG::PDatabase* database, const char* name) : dnoBakedProbe(database, name, c_resourceFormat)
    {
    }
    const PSSG::PElement* getElement() const override { return &s_element; }
    bool isTypeOf(const PSSG::PElement* type) const override { return s_element.isTypeOf(type); }

    // Element "LightProbeVolume" (parent "NODE").
    static PSSG::PElement s_element;
};

} // namespace Tarvel
