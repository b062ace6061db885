// wgaPropertyListsTest.cpp
// The editor property lists of the world's classes against their tables, and
// the accessors' behaviour where the lists differ from plain fields: ignored
// "Layer" writes, ranges, read-only enumerations, lists and their operations.
#include "engine/world/worldgame/wgaPropertyLists.h"

#include "engine/world/worldactor/wacComponent.h"
#include "engine/world/worldactor/wacEntity.h"
#include "engine/world/worldgame/wgaLevelProperties.h"
#include "engine/world/worldgame/wgaNightDayProperties.h"
#include "engine/world/worldgame/wgaStreamingTrigger.h"
#include "engine/world/worldgame/wgaStreamingZone.h"
#include "engine/world/worldgame/wgaTrigger.h"
#include "engine/world/worldgame/wgaWind.h"
#include "engine/world/worldpath/wpaPathManager.h"
#include "engine/world/worldpath/wpaPathNavLevel.h"
#include "engine/world/worldpath/wpaPathNetworkObject.h"
#include "engine/world/worldpath/wpaPathNodeObject.h"
#include "scenegraph/core/PSSGPropertyDefinition.h"
#include "tests/engine/world/wgaLevelTestSupport.h"

#include <cstring>
#include <initializer_list>
#include <memory>
#include <string>

using namespace Tarvel;

namespace
{
// One list: the element, the group, then "name kind[ ro]" for each property
// in order.
struct ListRow
{
    // Looked up with tokeniseElement, so the spelling and case must be those the element type was
    // registered under.
    const char* element;
    // Compared with the definition's m_description, which can differ from the element name:
    // "ACTOR" has the group "Entity".
    const char* group;
    // Compared as one whole string, so the order, the ", " separators and the spacing all count.
    // The number is the property's m_kind, and " ro" marks a property whose setter is null. An
    // empty string asks for a definition that exists but has no properties.
    const char* properties;
};

// Adjacent literals are joined by the compiler, so a piece that continues on the next line has to
// end in ", " itself. A property added to a class, moved or given another kind needs the same
// change in its row. A double backslash here is a single one in the property's name.
const ListRow c_lists[] = {
    {"VISIBILITYZONE", "PObject",
     "Shape 1 ro, ObjectPriority 2, CameraPriority 2, DisableForDebug 9, ReEnableAll 9, ExcludeAll 9"},
    {"LevelProperties", "LevelProperties",
     "UseTexture 9, Skybox 11, SkyboxColor 6, UberPostProcess 1 ro, NightDay 1 ro, ShaderLODDistance 4, "
     "ShaderLODRatio 4, UndergrowthDistanceReferenceInMeter 3, UndergrowthDistanceInMeter 3 ro, "
     "CullingLightScreenArea 2, CullingLightDistanceMin 3, CandelaPerUnit 3, LevelVector0 4, LevelVector1 4, "
     "LevelPhase 3, LevelValue 3, SkyTop 6, SkyTopIntensity 3, "
     "SkyMiddle 6, SkyMiddleIntensity 3, SkyBottom 6, SkyBottomIntensity 3, FrontLightColor 6, "
     "FrontLightIntensity 3, FrontLightOrientation 3, FrontLightElevation 3, BackLightColor 6, BackLightIntensity 3, "
     "BackLightOrientation 3, BackLightElevation 3, Rain 1 ro, Wind 1 ro, ShowShadowSplit 9, ShadowSplit1 3, "
     "ShadowSplit2 3, ShadowSplit3 3, ShadowSplit4 3, ShadowSplit5 3, PhysicMeshOptimizationRatio 3, "
     "PhysicTerrainOptimizationRatio 3, WaterSim 9, WaterVelocity 3, WaterDamping 3, NightDayChannels 1 ro, "
     "NightDayCutsceneSets 1 ro, NavMeshProperties 1 ro, EmitterProperties 1 ro"},
    {"NightDaySet", "NightDayCutsceneSet",
     "NightDaySetId 0, NightDayCutScene0 11, NightDayCutScene1 11, NightDayCutScene2 11, NightDayCutScene3 11"},
    {"NightDayChannels", "NightDayChannels",
     "LightChannel0 3, LightChannel1 3, LightChannel2 3, LightChannel3 3, LightHelperChannel 3, "
     "LightHelperChannel1 3, LightHelperChannel2 3, LightHelperChannel3 3, ParticleChannel0 3, ParticleChannel1 3, "
     "ParticleChannel2 3, ParticleChannel3 3, SoundChannel1 3, SoundChannel2 3, SoundChannel3 3, SoundChannel4 3, "
     "SoundChannel5 3, SoundChannel6 3, SoundChannel7 3, SoundChannel8 3, SoundChannel9 3, SoundChannel10 3, "
     "SoundChannel11 3, SoundChannel12 3, SoundChannel13 3, SoundChannel14 3, SoundChannel15 3, AmbientChannel 2, "
     "PrevAmbientChannel 2, AmbientTransitionCoeff 3, AnimationChannel0 3, AnimationChannel1 3, "
     "AnimationChannel2 3, AnimationChannel3 3, AnimationChannel4 3, AnimationChannel5 3, AnimationChannel6 3, "
     "AnimationChannel7 3, AnimationChannel8 3, AnimationChannel9 3"},
    {"NightDayProperties", "NightDayProperties",
     "Layer 2, WorldCenterFound 9 ro, SunFound 9 ro, MoonFound 9 ro, CycleProgress 3, MoonProgress 3, "
     "ForceMoonCascade 9, ShootCubemap 9, LoadAllTextures 9, MoonTexturePath 11, CloudShadowTexturePath 11, "
     "SkyNightTextureTopPath 11, SkyNightTexturePanoPath 11, SKY\\SkyMultiplier 3, SKY\\StarsLuminance 3, "
     "SUN\\SunAltitudeAngle 3 ro, SUN\\SunAngleAtNoon 3, SUN\\SunAzimuthAngle 3, SUN\\SunLightColor 6, "
     "SUN\\SunLightIntensity 3, CORONA\\SunCoronaColor 6, CORONA\\SunCoronaAngle 3, CORONA\\SunCoronaMultiplier 3, "
     "MOON\\MoonAngleAtMidnight 3, MOON\\MoonAzimuthAngle 3, MOON\\MoonLightColor 6, MOON\\MoonLightIntensity 3, "
     "MOON\\MoonSize 3, MOON\\MoonColor 6, MOON\\MoonLuminance 3, MOONCORONA\\MoonCoronaColor 6, "
     "MOONCORONA\\MoonCoronaAngle 3, MOONCORONA\\MoonCoronaMultiplier 3, DEBUG\\ShowCloudMask 9, "
     "DEBUG\\ShowCorona 9, DEBUG\\SmoothMethod 2, CLOUD\\CloudSlice 2, CLOUD\\CloudMultiplier 3, "
     "CLOUD\\CloudContrast 3, CLOUD\\CloudRotation 4, CLOUD\\CloudMaskCutoff 3, CLOUD\\CloudMaskMax 3, "
     "CLOUD\\CloudDesaturate 3, CLOUD\\CloudHorizonBias 3, CLOUD\\CloudTransitionTime 3, CLOUD_OLD\\CloudSlice 2, "
     "CLOUD_OLD\\CloudMultiplier 3, CLOUD_OLD\\CloudContrast 3, CLOUD_OLD\\CloudRotation 4, "
     "CLOUD_OLD\\CloudMaskCutoff 3, CLOUD_OLD\\CloudMaskMax 3, CLOUD_OLD\\CloudDesaturate 3, "
     "CLOUD_OLD\\CloudHorizonBias 3, CLOUD_OLD\\CloudTransitionTime 3, CLOUD\\CloudTextureType 2, "
     "CLOUD\\CloudTransition 3, CLOUDSHADOW\\Tiling 3, CLOUDSHADOW\\Speed 3, CLOUDSHADOW\\Min 3, "
     "CLOUDSHADOW\\Max 3, CLOUDSHADOW\\Value 3"},
    {"wgaRain", "Rain", "Layer 2, Enable 9, Speed 3, UVScale 3, DarkeningBias 3, DropAnimSpeed 3, DropUVScale 3"},
    {"wgaWind", "Wind",
     "Layer 2, Enable 9, ChangeFrequency 3, SpeedMin 3, SpeedMax 3, Frequency 3, DirMin 3, DirMax 3"},
    {"UberPostProcessZoneComponent", "UberPostProcessZoneComponent", "UberPostProcess 1 ro, Priority 3, Disabled 9"},
    {"STREAMINGZONE", "StreamingZone",
     "Tag 0, ShapeType 10, Shape 1 ro, Root 1 ro, Active 9 ro, Loaded 9 ro, Unloaded 9 ro, ManualLoad 9, "
     "ManualLoadAll 9, ManualUnloadAllButThis 9"},
    {"STREAMINGACTIONS", "PBase",
     "UnloadTag0 0, UnloadTag1 0, UnloadTag2 0, LoadTag0 0, LoadTag1 0, LoadTag2 0, LoadLimitTag0 0, "
     "LoadLimitTag1 0, LoadLimitTag2 0"},
    {"STREAMINGTRIGGER", "wgaStaticTrigger", "Type 10, TargetZoneTag 0"},
    {"TWOWAYSTREAMINGTRIGGER", "wgaStaticTrigger", "WayIn 1 ro, WayOut 1 ro"},
    {"STREAMINGZONELIST", "wacComponent",
     "ZoneTag0 0, ZoneTag1 0, ZoneTag2 0, ZoneTag3 0, ZoneTag4 0, ZoneTag5 0, ZoneTag6 0, ZoneTag7 0"},
    {"STREAMINGZONELISTOBJECT", "wacComponent",
     "ZoneTag0 0, ZoneTag1 0, ZoneTag2 0, ZoneTag3 0, ZoneTag4 0, ZoneTag5 0, ZoneTag6 0, ZoneTag7 0"},
    {"TWOWAYSTREAMINGZONELIST", "wacComponentType", "WayIn 1 ro, WayOut 1 ro"},
    {"STREAMINGSCHEDULER", "StreamingScheduler", "Unload 1 ro, Load 1 ro, LoadLimit 1 ro"},
    {"STREAMINGMENU", "StreamingMenu",
     "Show 9, SelectConfiguration 2, ConfigurationName 0 ro, ApplyConfiguration 9, RefreshResourceOverview 9"},
    {"WGADYNAMICTRIGGER", "DynamicTrigger",
     "Enabled 9, TargetMask 2, BoundsMin 4 ro, BoundsMax 4 ro, ShapeType 10 ro, Radius 3 ro, HeightMin 3 ro, "
     "HeightMax 3 ro, ResultCount 2 ro"},
    {"WGADYNAMICTRIGGERTARGET", "DynamicTriggerTarget", "Enabled 9, Mask 2, Movable 9 ro, Offset 4 ro"},
    {"WGASTATICTRIGGER", "StaticTrigger", "Enabled 9, Mask 2"},
    {"WGASTATICTRIGGERTARGET", "StaticTriggerTarget", "Enabled 9, Mask 2, Offset 4 ro, ResultCount 2 ro"},
    {"COMPONENT", "Component", ""},
    {"GAMECOMPONENT", "GameComponent", ""},
    {"ACTOR", "Entity", "GameActor 0 ro, RootNode 1 ro, Position 4, Orientation 4, Scale 4, Component 1 ro"},
    {"Cutscene", "\"wacCutscene\"", "CutsceneName 0"},
    {"PrefabTree", "PrefabTree",
     "AncestorAssetName 0 ro, AncestorAsset 1 ro, IsPatched 9 ro, ClearPatchs 9, IsUpToDate 9 ro, Dirty 9 ro, "
     "Version 2 ro, AncestorVersion 2 ro, Compile 9, ElementIds 0 ro, ElementNames 0 ro"},
    {"PrefabAsset", "PrefabAsset", "Name 0 ro"},
    {"PrefabLevelInstance", "PrefabLevelInstance", "Instantiated 9, TransfertPatchsToPrefab 9"},
    {"PathManager", "PathManager", "RunNavAllLevel 9, UseNavLevel 9, NavLevel 1 ro"},
    {"PATHNODE", "PathNode",
     "PathManager 1 ro, IsDynamic 9, PassableMask 10, UpdateNeighbours 9, Network 1 ro, AccessiblityMax 2, "
     "DebugAStar_START 9, DebugAStar_END 9, DebugPassableMask 10, DebugRaycasts 9, DebugAllRaycasts 9, "
     "DebugClearRaycasts 9"},
    {"PATHNETWORK", "PathNetwork",
     "Layer 2, ShowDebugNoZBuffer 9, ShowDebugRayCast 9, ControllerState_0 0 ro, ControllerState_1 0 ro, "
     "ControllerState_2 0 ro, ControllerState_3 0 ro, ControllerState_4 0 ro, ControllerState_5 0 ro, "
     "ControllerState_6 0 ro, ControllerState_7 0 ro, ControllerState_8 0 ro, ControllerState_9 0 ro"},
};

// Element types without a list.
const char* const c_withoutList[] = {"FrameManager",
                                     "WGADETECTION",
                                     "WGALAYER",
                                     "WGAMASTERLAYER",
                                     "WGATRANSIENTLAYER",
                                     "wgaVisibilityZoneStringPool",
                                     "WGASTREAMINGTRIGGERTARGET"};

const PSSG::PPropertyAccessor& accessor(const PSSG::PElement& type, const char* name)
{
    // A property declared by a parent type is found too, so the type given need not be the one
    // whose list holds the name.
    const PSSG::PPropertyRecord* record = PSSG::PPropertyDefinition::s_findProperty(&type, name);
    // EXPECT rather than ASSERT, because the fatal form can only be used in functions that return
    // void. A missing name is therefore reported and the function still has to return something.
    EXPECT_NE(nullptr, record) << name;
    // Static because the function returns a reference, which would dangle if this were an ordinary
    // local.
    static const PSSG::PPropertyAccessor s_none("", -1, nullptr, nullptr, nullptr);
    // The lookup returns the base record type; the downcast is unchecked and relies on the records
    // being accessors, as the list comparison below does too.
    return record != nullptr ? *static_cast<const PSSG::PPropertyAccessor*>(record) : s_none;
}

// Gives each test its own database on top of the level fixture, so objects made by one test are
// not seen by the next. The order is mirrored: the base is set up before the database is made, and
// the database is dropped before the base is torn down.
class wgaPropertyListsTest : public wgaTest::LevelFixture
{
protected:
    void SetUp() override
    {
        LevelFixture::SetUp();
        m_database = std::make_unique<PSSG::PDatabase>("properties.kle", nullptr);
    }
    void TearDown() override
    {
        m_database.reset();
        LevelFixture::TearDown();
    }
    // Creates an object of T's element type in the test's database. The name argument names the
    // object and does not choose its type, which comes from T::s_element alone. A null result
    // passes through the cast as null, so callers check the pointer before using it, and they
    // leave the object to the database rather than deleting it.
    template <typename T>
    T* add(const char* name)
    {
        return static_cast<T*>(m_database->createAndAddObject(&T::s_element, name));
    }

    std::unique_ptr<PSSG::PDatabase> m_database;
};

// Once the scene graph has started every list is found by its element type
// with its group, and its properties in order with their kinds and read-only
// marks; the extras of file names, links and the unit range are in place.
TEST_F(wgaPropertyListsTest, TheListsMatchTheirTables)
{
    for (const ListRow& row : c_lists)
    {
        // Adds the element's name to failures reported in this turn of the loop, since the checks
        // below don't all print it.
        SCOPED_TRACE(row.element);
        const PSSG::PElement* type = PSSG::PElement::tokeniseElement(row.element);
        // A null type or definition ends the whole test, not just this row, because the lines
        // after it go on to use the pointer.
        ASSERT_NE(nullptr, type);
        const PSSG::PPropertyDefinition* definition = PSSG::PPropertyDefinition::s_findDefinition(type);
        ASSERT_NE(nullptr, definition);
        EXPECT_STREQ(row.group, definition->m_description);
        std::string actual;
        for (uint32_t i = 0; i < definition->m_propertyCount; ++i)
        {
            const auto& property = *static_cast<const PSSG::PPropertyAccessor*>(definition->m_properties[i]);
            // Rebuilds the row's text from the live definition. For two writable properties,
            // "Enabled" of kind 9 and "Mask" of kind 2, the turns append "Enabled 9" and then ",
            // Mask 2", giving "Enabled 9, Mask 2". The explicit std::string is what makes the +
            // join text, as both of its neighbours are plain character pointers.
            actual += (i == 0 ? "" : ", ") + std::string(property.m_name) + " " + std::to_string(property.m_kind) +
                      (property.m_setter == nullptr ? " ro" : "");
            // Required of writable properties as well as read-only ones, so a property that can
            // only be written doesn't pass.
            EXPECT_NE(nullptr, property.m_getter) << property.m_name;
            // Links declare the common base as their target however specific the linked object is,
            // which is why the tests below receive links in PBase pointers.
            if (property.m_kind == PSSG::PE_PROPERTY_LINK)
            {
                EXPECT_EQ(&PSSG::PBase::s_element, property.m_linkTarget) << property.m_name;
            }
            if (property.m_kind == PSSG::PE_PROPERTY_FILE_NAME)
            {
                EXPECT_NE(nullptr, property.m_fileFilter) << property.m_name;
                EXPECT_EQ(1, property.m_openFile) << property.m_name;
            }
        }
        // One comparison covers names, order, kinds and read-only marks, and a failure prints both
        // complete lists.
        EXPECT_EQ(row.properties, actual);
    }
    // The types are looked up directly here, so the answer must be no definition at all. That is a
    // different case from "COMPONENT", which has a definition with zero properties.
    for (const char* name : c_withoutList)
        EXPECT_EQ(nullptr, PSSG::PPropertyDefinition::s_findDefinition(PSSG::PElement::tokeniseElement(name))) << name;

    // The table's text carries no filters or folders, so three properties with different pairs of
    // them are checked by hand.
    const auto& skybox = accessor(wgaLevelProperties::s_element, "Skybox");
    EXPECT_STREQ("(*.*)|*.*", skybox.m_fileFilter);
    EXPECT_STREQ("data", skybox.m_startFolder);
    const auto& cutscene = accessor(wgaNightDayCutsceneSet::s_element, "NightDayCutScene2");
    EXPECT_STREQ("(*.pgz)|*.pgz", cutscene.m_fileFilter);
    EXPECT_STREQ("data\\cutscene", cutscene.m_startFolder);
    const auto& texture = accessor(wgaNightDayProperties::s_element, "CloudShadowTexturePath");
    EXPECT_STREQ("Texture file|*.pgz", texture.m_fileFilter);
    EXPECT_STREQ("datapc", texture.m_startFolder);

    // Enumeration ranges, computed as unsigned from the tables at start-up.
    struct Range
    {
        const PSSG::PElement* type;
        const char* name;
        // The highest value accepted, itself included. A maximum of 1 allows 0 and 1, and a later
        // test sees the streaming zone's "ShapeType" refuse 2.
        uint32_t maximum;
    };
    // The two masks show why the ranges are unsigned: read as a signed 32-bit number, 4294967295
    // would be -1 and lie below the minimum of 0.
    for (const Range& range :
         {Range{&wgaStreamingZone::s_element, "ShapeType", 1}, Range{&wgaStreamingTrigger::s_element, "Type", 2},
          Range{&wgaDynamicTrigger::s_element, "ShapeType", 2},
          Range{&wpaPathNodeObject::s_element, "PassableMask", 4294967295u},
          Range{&wpaPathNodeObject::s_element, "DebugPassableMask", 4294967295u}})
    {
        const auto& property = accessor(*range.type, range.name);
        EXPECT_EQ(0u, property.m_enumMinimum) << range.name;
        EXPECT_EQ(range.maximum, property.m_enumMaximum) << range.name;
    }
}

// The "Layer" writes answer success and store nothing.
TEST_F(wgaPropertyListsTest, LayerWritesSucceedAndChangeNothing)
{
    auto* rain = add<wgaRain>("wgaRain");
    auto* wind = add<wgaWind>("wgaWind");
    auto* nightDay = add<wgaNightDayProperties>("NightDayProperties");
    auto* network = add<wpaPathNetworkObject>("network");
    // The list's type is spelled out because the four pointers have different classes and a bare
    // braced list could not deduce a common one. Their shared base is what lets one loop serve
    // them all.
    for (wgaLayerIdObject* object : std::initializer_list<wgaLayerIdObject*>{rain, wind, nightDay, network})
    {
        ASSERT_NE(nullptr, object);
        // The stored 2 differs both from the 7 written below and from the 0 that the read buffer
        // starts with, so each possible outcome gives a different number.
        object->setLayerId(2);
        // Asks the object for its own element type, so each turn finds "Layer" through the list of
        // that object's class and not through a shared one.
        const auto& layer = accessor(*object->getElement(), "Layer");
        EXPECT_EQ(PSSG::PE_RESULT_NO_ERROR, layer.setUnsigned(object, 7, 0)) << object->getElement()->getName();
        uint32_t value = 0;
        EXPECT_EQ(PSSG::PE_RESULT_NO_ERROR, layer.getUnsigned(&value, object, 0));
        EXPECT_EQ(2u, value);
        // Reads the object directly as well, so a getter that merely reported the old value over a
        // changed one would be noticed.
        EXPECT_EQ(2u, object->getLayerId());
    }
}

// Ranges and read-only marks: "CLOUDSHADOW\Min" spans 0 to 1; a dynamic
// trigger's shape type cannot be written, a streaming zone's can; a
// property of a parent type is found through the child.
TEST_F(wgaPropertyListsTest, RangesReadOnlyAndInheritedProperties)
{
    auto* nightDay = add<wgaNightDayProperties>("NightDayProperties");
    ASSERT_NE(nullptr, nightDay);
    const auto& minimum = accessor(wgaNightDayProperties::s_element, "CLOUDSHADOW\\Min");
    EXPECT_EQ(PSSG::PE_RESULT_NO_ERROR, minimum.setFloat(nightDay, 0.5f, 0));
    EXPECT_EQ(0.5f, nightDay->m_cloudShadowMin);
    // A value out of range is refused, not clamped: after writing 1.5 the field still holds 0.5
    // and has not become 1.
    EXPECT_EQ(PSSG::PE_RESULT_ARGUMENT_OUT_OF_RANGE, minimum.setFloat(nightDay, 1.5f, 0));
    EXPECT_EQ(0.5f, nightDay->m_cloudShadowMin);
    // A float property without a range takes any value.
    EXPECT_EQ(PSSG::PE_RESULT_NO_ERROR,
              accessor(wgaNightDayProperties::s_element, "CLOUDSHADOW\\Tiling").setFloat(nightDay, 1.0e6f, 0));

    auto* trigger = add<wgaDynamicTrigger>("dynamic");
    auto* zone = add<wgaStreamingZone>("zone");
    ASSERT_TRUE(trigger != nullptr && zone != nullptr);
    const auto& triggerShape = accessor(wgaDynamicTrigger::s_element, "ShapeType");
    // The value 1 lies within the range 0 to 2, so this answer comes from the missing setter and
    // not from the range.
    EXPECT_EQ(PSSG::PE_RESULT_INSUFFICIENT_INFORMATION, triggerShape.setEnum(trigger, 1, 0));
    // Starts outside the range, so the 0 expected below can only have been written by the getter.
    uint32_t shape = 9;
    EXPECT_EQ(PSSG::PE_RESULT_NO_ERROR, triggerShape.getEnum(&shape, trigger, 0));
    EXPECT_EQ(0u, shape);
    const auto& zoneShape = accessor(wgaStreamingZone::s_element, "ShapeType");
    // Zero is a real choice for a zone, the one the class calls NONE, and is accepted as the lower
    // end of the range.
    EXPECT_EQ(PSSG::PE_RESULT_NO_ERROR, zoneShape.setEnum(zone, 0, 0));
    EXPECT_EQ(wgaStreamingZone::NONE, zone->getShapeType());
    EXPECT_EQ(PSSG::PE_RESULT_ARGUMENT_OUT_OF_RANGE, zoneShape.setEnum(zone, 2, 0));
    // Another class's object is refused.
    EXPECT_EQ(PSSG::PE_RESULT_OBJECT_OF_WRONG_TYPE, zoneShape.setEnum(trigger, 1, 0));

    // The passable masks span the whole unsigned range.
    auto* node = add<wpaPathNodeObject>("node");
    ASSERT_NE(nullptr, node);
    const auto& mask = accessor(wpaPathNodeObject::s_element, "PassableMask");
    // Only the top bit is set. As a signed number this would be negative and fall below the
    // minimum, so it passes only if the range is compared unsigned.
    EXPECT_EQ(PSSG::PE_RESULT_NO_ERROR, mask.setEnum(node, 0x80000000u, 0));
    EXPECT_EQ(0x80000000u, node->m_passableMask);
    // This mask is static, one for the class, and the write to the node's own mask leaves it alone
    // with all bits set.
    EXPECT_EQ(4294967295u, wpaPathNodeObject::s_debugPassableMask);

    // The first two names stand in the "STREAMINGTRIGGER" row of the table. The other two appear
    // only in the row of its parent, "WGASTATICTRIGGER", so finding them takes the walk up to the
    // parent type.
    for (const char* name : {"Type", "TargetZoneTag", "Enabled", "Mask"})
        EXPECT_NE(nullptr, PSSG::PPropertyDefinition::s_findProperty(&wgaStreamingTrigger::s_element, name)) << name;
}

// The night-and-day sets list: its count, entries and four operations.
TEST_F(wgaPropertyListsTest, TheCutsceneSetListAddsRemovesAndExchanges)
{
    auto* level = add<wgaLevelProperties>("LevelProperties");
    ASSERT_NE(nullptr, level);
    const auto& sets = accessor(wgaLevelProperties::s_element, "NightDayCutsceneSets");
    // These are called straight through their pointers below, so a null one has to end the test
    // here.
    ASSERT_TRUE(sets.m_listAdd != nullptr && sets.m_listRemove != nullptr && sets.m_listExchange != nullptr);
    EXPECT_STREQ("CutsceneSet", sets.m_itemLabel);
    // The level's starting number of sets is read, not assumed to be zero. The later positions are
    // counted from it: the two new sets are at before and before + 1.
    uint32_t before = 0;
    ASSERT_EQ(PSSG::PE_RESULT_NO_ERROR, sets.getElementCount(&before, level));

    ASSERT_EQ(PSSG::PE_RESULT_NO_ERROR, sets.m_listAdd(level));
    ASSERT_EQ(PSSG::PE_RESULT_NO_ERROR, sets.m_listAdd(level));
    uint32_t count = 0;
    ASSERT_EQ(PSSG::PE_RESULT_NO_ERROR, sets.getElementCount(&count, level));
    ASSERT_EQ(before + 2, count);
    const PSSG::PBase* first = nullptr;
    const PSSG::PBase* second = nullptr;
    ASSERT_EQ(PSSG::PE_RESULT_NO_ERROR, sets.m_getter(&first, level, before));
    ASSERT_EQ(PSSG::PE_RESULT_NO_ERROR, sets.m_getter(&second, level, before + 1));
    ASSERT_NE(nullptr, first);
    // Compares only as many characters as the default name has, so an id that continues after that
    // name still passes.
    EXPECT_EQ(0, std::strncmp(wgaLevelProperties::c_newSetName,
                              static_cast<const wgaNightDayCutsceneSet*>(first)->getSetId(),
                              std::strlen(wgaLevelProperties::c_newSetName)));

    // Exchanging moves the contents, so the set ids trade places.
    const std::string firstId = static_cast<const wgaNightDayCutsceneSet*>(first)->getSetId();
    // The ids are kept as string copies because the exchange rewrites the sets' contents, and a
    // pointer from getSetId might then show the other id.
    const std::string secondId = static_cast<const wgaNightDayCutsceneSet*>(second)->getSetId();
    // The set at before trades with its neighbour at before + 1. Starting from no sets, those are
    // positions 0 and 1.
    ASSERT_EQ(PSSG::PE_RESULT_NO_ERROR, sets.m_listExchange(level, before, 1));
    EXPECT_EQ(secondId, level->getNightDaySet(before)->getSetId());
    EXPECT_EQ(firstId, level->getNightDaySet(before + 1)->getSetId());

    // An entry is named by its set id.
    char label[64] = {};
    // The text is asked of the entry itself, not of the level that holds the list. The buffer's
    // size goes with it to bound what is written.
    ASSERT_EQ(PSSG::PE_RESULT_NO_ERROR, sets.m_displayText(label, sizeof(label), level->getNightDaySet(before), 0));
    EXPECT_EQ(secondId, label);

    // The exchange left the second id at before and the first at before + 1. Removing the entry at
    // before drops the second id and moves the first down into its place, so the order goes from
    // first, second to second, first and then to first alone.
    ASSERT_EQ(PSSG::PE_RESULT_NO_ERROR, sets.m_listRemove(level, before));
    ASSERT_EQ(PSSG::PE_RESULT_NO_ERROR, sets.getElementCount(&count, level));
    EXPECT_EQ(before + 1, count);
    EXPECT_EQ(firstId, level->getNightDaySet(before)->getSetId());
}

// An entity's "Component" list follows its component chain.
TEST_F(wgaPropertyListsTest, TheComponentListFollowsTheEntity)
{
    auto* entity = add<wacEntity>("actor");
    ASSERT_NE(nullptr, entity);
    const auto& components = accessor(wacEntity::s_element, "Component");
    // Starts at 9 so that the 0 expected from an entity without components must have been written
    // by the call.
    uint32_t count = 9;
    ASSERT_EQ(PSSG::PE_RESULT_NO_ERROR, components.getElementCount(&count, entity));
    EXPECT_EQ(0u, count);

    // Three different component classes, held by their common base, show that the list does not
    // depend on the kind of component.
    wacComponent* added[3] = {add<wgaStaticTrigger>("a"), add<wgaStaticTriggerTarget>("b"), add<wacGameComponent>("c")};
    for (wacComponent* component : added)
        ASSERT_TRUE(component != nullptr && entity->addComponent(component));
    ASSERT_EQ(PSSG::PE_RESULT_NO_ERROR, components.getElementCount(&count, entity));
    ASSERT_EQ(3u, count);
    // The expected order is taken from the entity's own chain and not from the order of adding, so
    // the test holds whether addComponent puts new components at the front or at the back.
    const wacComponent* expected = entity->getFirstComponent();
    for (uint32_t i = 0; i < count; ++i, expected = entity->getNextComponent(expected))
    {
        const PSSG::PBase* entry = nullptr;
        ASSERT_EQ(PSSG::PE_RESULT_NO_ERROR, components.m_getter(&entry, entity, i));
        EXPECT_EQ(expected, entry) << i;
    }
}
} // namespace

// The path manager's nav-level controller made and dropped through its
// properties; "RunNavAllLevel" always reads false and replaces the
// controller by one covering the whole level. A path node's "PathManager"
// is the process's manager.
TEST_F(wgaPropertyListsTest, PathManagerPropertiesDriveTheNavLevel)
{
    // Made on the stack, outside the database, and not registered as the process's manager until
    // the test does so itself further down.
    wpaPathManager manager;
    const auto& use = accessor(wpaPathManager::s_element, "UseNavLevel");
    const auto& run = accessor(wpaPathManager::s_element, "RunNavAllLevel");
    const auto& navLevel = accessor(wpaPathManager::s_element, "NavLevel");
    const auto flag = [&](const PSSG::PPropertyAccessor& property)
    {
        // Begins as true, so a getter that succeeded without writing could not pass for false. The
        // getter takes an untyped address, so the variable's type has to match the property's
        // kind: bool here, a PBase pointer for links.
        bool value = true;
        EXPECT_EQ(PSSG::PE_RESULT_NO_ERROR, property.m_getter(&value, &manager, 0));
        return value;
    };
    const auto controller = [&]
    {
        // Begins as a non-null pointer for the same reason: a null result must have been written
        // by the getter.
        const PSSG::PBase* value = &manager;
        EXPECT_EQ(PSSG::PE_RESULT_NO_ERROR, navLevel.m_getter(&value, &manager, 0));
        return value;
    };
    EXPECT_FALSE(flag(use));
    EXPECT_EQ(nullptr, controller());

    const bool on = true, off = false;
    // Setters take the address of the value, which is why on and off are named variables and not
    // literals.
    ASSERT_EQ(PSSG::PE_RESULT_NO_ERROR, use.m_setter(&manager, &on, 0));
    EXPECT_TRUE(flag(use));
    ASSERT_NE(nullptr, manager.getNavLevel());
    EXPECT_EQ(manager.getNavLevel(), controller());
    // The batch size tells the two controllers apart: 150 for this one, 3000 for the one that
    // covers the whole level.
    EXPECT_EQ(150, manager.getNavLevel()->m_batchSize);

    // Written false, it still replaces the controller.
    ASSERT_EQ(PSSG::PE_RESULT_NO_ERROR, run.m_setter(&manager, &off, 0));
    EXPECT_FALSE(flag(run));
    // Fetched again because the pointer to the earlier controller is no longer the manager's after
    // the replacement.
    const wpaPathNavLevel* whole = manager.getNavLevel();
    ASSERT_NE(nullptr, whole);
    EXPECT_TRUE(whole->isTypeOf(&wpaPathNavLevel::s_element));
    EXPECT_EQ(3000, whole->m_batchSize);
    EXPECT_EQ(7000, whole->m_raycastMax);
    EXPECT_TRUE(whole->m_run && whole->m_debugDrawAccessible);
    EXPECT_FALSE(whole->m_debugDrawInPhysic || whole->m_debugDrawNotAccessible);
    // All three boxes reach from -50000 to 50000 on each axis, 100000 units across. Exact
    // comparison works because a float holds these whole numbers without rounding.
    for (const wpaPathNavLevel::Box& box :
         {whole->m_targetBounds, whole->m_targetClearBounds, whole->m_targetDrawBounds})
        for (int axis = 0; axis < 3; ++axis)
            EXPECT_TRUE(box.m_min[axis] == -50000.0f && box.m_max[axis] == 50000.0f);

    // Writing false drops the controller made through the other property too, and "UseNavLevel"
    // then reads false again.
    ASSERT_EQ(PSSG::PE_RESULT_NO_ERROR, use.m_setter(&manager, &off, 0));
    EXPECT_EQ(nullptr, manager.getNavLevel());
    EXPECT_FALSE(flag(use));

    auto* node = add<wpaPathNodeObject>("node");
    ASSERT_NE(nullptr, node);
    const auto& pathManager = accessor(wpaPathNodeObject::s_element, "PathManager");
    // Starts at the manager so that the null expected next has to come from the getter.
    const PSSG::PBase* value = &manager;
    EXPECT_EQ(PSSG::PE_RESULT_NO_ERROR, pathManager.m_getter(&value, node, 0));
    EXPECT_EQ(nullptr, value) << "before the manager exists";
    // Set by hand because constructing a manager does not register it, as the null read just
    // before shows.
    wpaPathManager::s_instance = &manager;
    EXPECT_EQ(PSSG::PE_RESULT_NO_ERROR, pathManager.m_getter(&value, node, 0));
    EXPECT_EQ(&manager, value);
    // The manager lives on this function's stack, so the static pointer has to be cleared before
    // the test ends or it would be left pointing at a destroyed object.
    wpaPathManager::s_instance = nullptr;
    // Dropped with the manager.
    ASSERT_EQ(PSSG::PE_RESULT_NO_ERROR, use.m_setter(&manager, &on, 0));
}
