// wgaLevelProperties.h
// The settings objects a level carries: its level properties (rendering and
// night-and-day settings, created when a level asks for them), and the wind,
// the rain and the night-and-day properties, which belong to the layer whose
// id they carry. Here they are what the level needs of them while it loads,
// initialises, runs and unloads: each operation keeps the defaults of a
// level without settings.
#pragma once

#include "common/commoncore/tvExport.h"
#include "engine/world/worldgame/wgaLayer.h"
#include "scenegraph/core/PSSGObject.h"

#include <cstdint>

namespace CommonCore
{
class tvResourceHandler;
}

namespace Tarvel
{
class dpaEmitterDatabase;
class wcoClock;
class wgaNightDayChannels;

class TV_EXPORT wgaLevelProperties : public PSSG::PObject
{
public:
    // The object name a level gives its properties.
    static constexpr const char* c_objectName = "LevelProperties";

    wgaLevelProperties(PSSG::PDatabase* database, const char* name);
    const PSSG::PElement* getElement() const override;
    bool isTypeOf(const PSSG::PElement* type) const override;

    // A new level's defaults.
    void setUpDefaults() {}
    // The level's resources are loaded: the settings bind to them.
    void setUp() {}
    // Adds the files the settings need (sky box, cutscenes) to handler.
    void registerResources(CommonCore::tvResourceHandler&) {}
    // Once a frame, for the current level.
    void update(const wcoClock&) {}
    // The level's particle-emitter database (not owned; may be null).
    void setEmitterDatabase(dpaEmitterDatabase* emitters) { m_emitters = emitters; }
    dpaEmitterDatabase* getEmitterDatabase() const { return m_emitters; }
    // The night-and-day channels object the properties link, or null.
    wgaNightDayChannels* getNightDayChannels() const { return m_channels; }

    // Element "LevelProperties" (parent "XXX").
    static PSSG::PElement s_element;

private:
    dpaEmitterDatabase* m_emitters = nullptr;
    wgaNightDayChannels* m_channels = nullptr;
};

// The light and sound channels of the time of day.
class TV_EXPORT wgaNightDayChannels : public PSSG::PObject
{
public:
    wgaNightDayChannels(PSSG::PDatabase* database, const char* name);
    const PSSG::PElement* getElement() const override;
    bool isTypeOf(const PSSG::PElement* type) const override;

    // Element "NightDayChannels" (parent "XXX").
    static PSSG::PElement s_element;
};

class TV_EXPORT wgaNightDayProperties : public wgaLayerIdObject
{
public:
    wgaNightDayProperties(PSSG::PDatabase* database, const char* name);
    const PSSG::PElement* getElement() const override;
    bool isTypeOf(const PSSG::PElement* type) const override;

    // Element "NightDayProperties" (parent "XXX").
    static PSSG::PElement s_element;
};

class TV_EXPORT wgaRain : public wgaLayerIdObject
{
public:
    wgaRain(PSSG::PDatabase* database, const char* name);
    const PSSG::PElement* getElement() const override;
    bool isTypeOf(const PSSG::PElement* type) const override;

    // Adds the rain's textures to handler.
    void registerResources(CommonCore::tvResourceHandler&) {}
    // True when the rain could bind its textures.
    bool initializeResources() { return true; }

    // Element "wgaRain" (parent "XXX").
    static PSSG::PElement s_element;
};

class TV_EXPORT wgaWind : public wgaLayerIdObject
{
public:
    wgaWind(PSSG::PDatabase* database, const char* name);
    const PSSG::PElement* getElement() const override;
    bool isTypeOf(const PSSG::PElement* type) const override;

    // Element "wgaWind" (parent "XXX").
    static PSSG::PElement s_element;
};

// Registers the element types above with their load and save; part of the
// engine's element-type list. False when the serialization table is full.
bool wgaRegisterLevelPropertiesElementTypes();

} // namespace Tarvel
