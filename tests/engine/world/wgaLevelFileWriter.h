// wgaLevelFileWriter.h
// Writes a small level with our own database writer: the level file
// "<name>.kle" holds the scene root (with a spot light whose cones are
// equal and a statue), the master layer naming layer 2 as its sub-layer, a
// wind of layer 2 and an entity without node, component or game object (a
// leftover of old editors); "<name>-2.kla" holds layer 2 ("Props") with its
// root and a crate under it. The database is built in memory and saved twice,
// each file with a filter that keeps its own objects. Also a database of
// level properties with their sets and a post-process zone. No test
// framework here: the fuzz seed writer uses it too.
#pragma once

#include "engine/world/worldactor/wacEntity.h"
#include "engine/world/worldgame/wgaLayer.h"
#include "engine/world/worldgame/wgaLevelProperties.h"
#include "scenegraph/core/PSSGDatabase.h"
#include "scenegraph/core/PSSGLinkProxy.h"
#include "scenegraph/io/PSSGDatabaseReadWrite.h"
#include "scenegraph/io/PSSGMemoryStream.h"
#include "scenegraph/nodes/PSSGLightNode.h"
#include "scenegraph/nodes/PSSGRootNode.h"
#include "scenegraph/render/PSSGTexture.h"

#include <cstring>
#include <string>

namespace wgaTest
{
// The two files of a level, as bytes.
struct LevelFiles
{
    std::string m_level;
    std::string m_layer2;
};

namespace detail
{
template <typename T>
T* addObject(PSSG::PDatabase& database, const PSSG::PElement* type, const char* name)
{
    return static_cast<T*>(database.createAndAddObject(type, name));
}

// Writes the objects of the sub-layer file, or all the others.
class LayerFilter final : public PSSG::PDatabaseSaveFilter
{
public:
    LayerFilter(const PSSG::PObject* layer, const PSSG::PObject* root, bool subLayer)
        : m_layer(layer), m_root(root), m_subLayer(subLayer)
    {
    }
    bool writeHeaderParts() override { return !m_subLayer; }
    bool writeObject(const PSSG::PObject* object) override
    {
        return (object == m_layer || object == m_root) == m_subLayer;
    }

private:
    const PSSG::PObject* m_layer;
    const PSSG::PObject* m_root;
    bool m_subLayer;
};

inline bool save(PSSG::PDatabase& database, PSSG::PDatabaseSaveFilter& filter, bool binary, std::string& out)
{
    PSSG::PMemoryStream stream(4096, PSSG::PSTREAM_OUTPUT);
    if (PSSG::PDatabaseReadWrite::save(&database, &stream, binary, &filter, nullptr, -1) != PSSG::PE_RESULT_NO_ERROR)
        return false;
    out.assign(static_cast<const char*>(stream.getBuffer()), size_t(stream.getSize()));
    return true;
}
} // namespace detail

// A resource database holding one texture, as bytes (binary form).
inline bool writeTextureDatabase(const char* name, std::string& out)
{
    PSSG::PDatabase database(name, nullptr);
    auto* texture = static_cast<PSSG::PTexture*>(
        database.isValid() ? database.createAndAddObject(&PSSG::PTexture::s_element, "texture") : nullptr);
    if (texture == nullptr || texture->setSizeAndFormat(4, 4, PSSG::PTexture::PE_TEXEL_FORMAT_R8G8B8A8_UNORM, 0,
                                                        false) != PSSG::PE_RESULT_NO_ERROR)
        return false;
    for (uint32_t level = 0; level < texture->getMipCount(); ++level)
        std::memset(texture->getLevelData(level), 0x40, texture->getLevelSize(level));
    PSSG::PMemoryStream stream(1024, PSSG::PSTREAM_OUTPUT);
    if (PSSG::PDatabaseReadWrite::save(&database, &stream, true, nullptr, nullptr, -1) != PSSG::PE_RESULT_NO_ERROR)
        return false;
    out.assign(static_cast<const char*>(stream.getBuffer()), size_t(stream.getSize()));
    return true;
}

// A level-properties database of file version fileVersion (the writer's
// version text is left empty afterwards): the properties with their linked
// objects, front light (0.5, 0.25, 0.125), split distance 4 at 70000,
// shader distances (2000, 3000, 10), the water switch on, and the sets "day"
// and "storm" (cutscene 2 "storm.cut"); an entity with a post-process zone
// beside them. false when the scene graph refused an object.
inline bool writeLevelPropertiesFile(const char* fileVersion, bool binary, std::string& out)
{
    using namespace Tarvel;
    PSSG::PDatabase::setCurrentVersion("", 0, fileVersion);
    PSSG::PDatabase database("properties.kle", nullptr);
    PSSG::PDatabase::setCurrentVersion("", 0, "");
    auto* properties = detail::addObject<wgaLevelProperties>(database, &wgaLevelProperties::s_element,
                                                             wgaLevelProperties::c_objectName);
    auto* entity = detail::addObject<wacEntity>(database, &wacEntity::s_element, "zoneEntity");
    auto* zone = detail::addObject<wgaUberPostProcessZoneComponent>(
        database, &wgaUberPostProcessZoneComponent::s_element, "zone");
    if (!database.isValid() || properties == nullptr || entity == nullptr || zone == nullptr ||
        !properties->linkLevelObjects(&database) || !entity->addComponent(zone))
        return false;
    zone->setIsTransient(false);
    zone->setPriority(2.0f);
    properties->m_frontLightColour[0] = 0.5f;
    properties->m_frontLightColour[1] = 0.25f;
    properties->m_frontLightColour[2] = 0.125f;
    properties->m_splitDistances[4] = 70000.0f;
    properties->m_shaderLodDistances[0] = 2000.0f;
    properties->m_shaderLodDistances[1] = 3000.0f;
    properties->m_shaderLodDistances[2] = 10.0f;
    properties->getWaterSwitch().m_enabled = true;
    properties->addNightDaySet("day");
    properties->addNightDaySet("storm");
    properties->getNightDaySet(1)->setCutscene(2, "Data/Cutscenes/Storm.CUT");
    PSSG::PMemoryStream stream(8192, PSSG::PSTREAM_OUTPUT);
    if (PSSG::PDatabaseReadWrite::save(&database, &stream, binary, nullptr, nullptr, -1) != PSSG::PE_RESULT_NO_ERROR)
        return false;
    out.assign(static_cast<const char*>(stream.getBuffer()), size_t(stream.getSize()));
    return true;
}

// The files of level name (without extension), of file version fileVersion
// (null: the writer's own); false when the scene graph refused an object (its
// element types must be registered).
inline bool writeLevelFiles(const char* name, bool binary, LevelFiles& out, const char* fileVersion = nullptr)
{
    using namespace Tarvel;
    if (fileVersion != nullptr)
        PSSG::PDatabase::setCurrentVersion("", 0, fileVersion);
    PSSG::PDatabase database(name, nullptr);
    if (fileVersion != nullptr)
        PSSG::PDatabase::setCurrentVersion("", 0, "");
    if (!database.isValid())
        return false;
    PSSG::PRootNode* root = detail::addObject<PSSG::PRootNode>(database, &PSSG::PRootNode::s_element, "root");
    PSSG::PNode* statue = detail::addObject<PSSG::PNode>(database, &PSSG::PNode::s_element, "statue");
    PSSG::PLightNode* spot = detail::addObject<PSSG::PLightNode>(database, &PSSG::PLightNode::s_element, "spot");
    wgaMasterLayer* master = detail::addObject<wgaMasterLayer>(database, &wgaMasterLayer::s_element, "masterLayer");
    wgaLayer* props = detail::addObject<wgaLayer>(database, &wgaLayer::s_element, "layer2");
    wgaLayerRoot* propsRoot = detail::addObject<wgaLayerRoot>(database, &wgaLayerRoot::s_element, "layerRoot_layer2");
    PSSG::PNode* crate = detail::addObject<PSSG::PNode>(database, &PSSG::PNode::s_element, "crate");
    wgaWind* wind = detail::addObject<wgaWind>(database, &wgaWind::s_element, "wind");
    wacEntity* leftover = detail::addObject<wacEntity>(database, &wacEntity::s_element, "leftover");
    if (root == nullptr || statue == nullptr || spot == nullptr || master == nullptr || props == nullptr ||
        propsRoot == nullptr || crate == nullptr || wind == nullptr || leftover == nullptr)
        return false;
    (void)PSSG::PRootNode::addRootNode(root);
    root->addChild(statue);
    root->addChild(spot);
    spot->m_type = PSSG::PLightNode::c_spot;
    spot->m_innerConeAngle = 30.0f;
    spot->m_outerConeAngle = 30.0f;
    propsRoot->addChild(crate);

    master->setID(1);
    props->setID(2);
    database.setNextLayerID(3);
    if (master->setRoot(root, &PSSG::PLinkHandlerDirect::s_singleton) != PSSG::PE_RESULT_NO_ERROR ||
        props->setRoot(propsRoot, &PSSG::PLinkHandlerDirect::s_singleton) != PSSG::PE_RESULT_NO_ERROR)
        return false;
    props->setDisplayName("Props");
    master->appendChild(props);
    wind->setLayerId(2);

    detail::LayerFilter levelFilter(props, propsRoot, false);
    detail::LayerFilter layerFilter(props, propsRoot, true);
    const bool saved = detail::save(database, levelFilter, binary, out.m_level) &&
                       detail::save(database, layerFilter, binary, out.m_layer2);
    // Links made directly are not the resolver's to release.
    master->setRoot(nullptr, &PSSG::PLinkHandlerDirect::s_singleton);
    props->setRoot(nullptr, &PSSG::PLinkHandlerDirect::s_singleton);
    return saved;
}
} // namespace wgaTest
