// amaEngineElementTypesTest.cpp
#include "common/utility/urm/urmDatabaseProxy.h"
#include "common/utility/urm/urmLevelFilesList.h"
#include "engine/display/displayanim/danBodyPartAnimTree.h"
#include "engine/gui/gumAtlas.h"
#include "engine/world/worldactor/wacComponent.h"
#include "engine/world/worldactor/wacDummy.h"
#include "engine/world/worldactor/wacEntity.h"
#include "scenegraph/core/PSSGElement.h"
#include "scenegraph/init/PSSGInitialise.h"
#include "scenegraph/io/PSSGBinaryObject.h"
#include "scenegraph/io/PSSGLayer.h"
#include "scenegraph/nodes/PSSGNode.h"
#include "tests/scenegraph/PSSGInitialiseTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace
{
using amaEngineElementTypesTest = InitialiseTest::KitFixture;

// The engine's own element types are known by name once the scene graph has
// started, with the primes and listable indices the type tests rely on, and
// a second start finds them the same.
TEST_F(amaEngineElementTypesTest, TheSceneGraphStartRegistersTheEngineTypesWithTheirTables)
{
    // Each round starts and terminates the scene graph, so the second round registers the same
    // static records again after a shutdown.
    for (int round = 0; round < 2; ++round)
    {
        // A failed start ends the test here, before any lookup that depends on registration.
        ASSERT_EQ(PSSG::PE_RESULT_NO_ERROR, PSSG::initialize()) << "round " << round;
        struct Case
        {
            const char* name;
            const PSSG::PElement* type;
        };
        // These two types are looked up by name. The entity and the database proxy below are
        // checked by their records alone.
        for (const Case& c : {Case{"RESOURCES_LIST", &Tarvel::urmLevelFilesList::s_element},
                              Case{"gumAtlas", &Tarvel::gumAtlas::s_element}})
        {
            // Addresses are compared, so the name must lead to the class's own static record and
            // not to another record carrying the same text.
            EXPECT_EQ(c.type, PSSG::PElement::tokeniseElement(c.name)) << c.name;
            EXPECT_NE(0u, c.type->getPrime()) << c.name;
        }
        // This asks the inheritance test itself, while the DUMMY row of the table further down
        // checks just the direct parent pointer.
        EXPECT_TRUE(Tarvel::wacDummy::s_element.isTypeOf(&PSSG::PNode::s_element));
        EXPECT_NE(0u, Tarvel::wacEntity::s_element.getPrime());
        EXPECT_NE(0u, Tarvel::urmDatabaseProxy::s_element.getPrime());
        // The shutdown belongs inside the loop. Without it the second initialize would run on a
        // scene graph that is still up and would not test a restart.
        PSSG::terminate();
    }
}
} // namespace

// ---- The world's registrations against their tables -------------------------

namespace
{
// One row: the element name, its parent (a scene-graph root by class name,
// another element by its name, "" for a sub-element name), whether files
// create it, and its attributes as "name kind, name kind, ...".
struct TypeRow
{
    // The key for the lookup, compared with case: PATHNODE expects PNode as its parent while
    // PathNode expects none, so the two must resolve to different records.
    const char* name;
    // An empty string means that the type's parent pointer must be null. Any other text is turned
    // into a record by parentOf.
    const char* parent;
    // False is checked as strictly as true: such a type must have no create function at all.
    bool created;
    // Null and "" differ. Null skips the attribute check for the row, while "" demands that the
    // type has no attributes of its own.
    const char* attributes;
};

// Each row is looked up on its own after the start, so row order is free and a parent may stand
// below its child, as WGASTATICTRIGGER does for STREAMINGTRIGGER. Within a row the attribute text
// is compared exactly, so a literal split over several lines must keep the ", " at the end of each
// piece. For example, VISIBLESETITEM expects a null parent, no create function, and the attributes
// name of kind 2 and shadows of kind 1, in that order.
const TypeRow c_worldTypes[] = {
    {"FrameManager", "PBase", false, ""},
    {"WGADETECTION", "COMPONENT", true, ""},
    {"VISIBILITYZONE", "PObject", true,
     "manualObjectCount 1, excludedObjectCount 1, capturedObjectCount 1, visibleSetItemCount 1, priority 1, "
     "cameraPriority 1, shape 2, ExcludeAllButManuallyIncluded 1"},
    {"wgaVisibilityZoneStringPool", "PObject", true, ""},
    {"WGALAYER", "PDatabaseLayer", true, "rootNode 2, displayName 2"},
    {"LAYERROOT", "PNode", true, ""},
    {"WGAMASTERLAYER", "WGALAYER", true, ""},
    {"WGATRANSIENTLAYER", "WGALAYER", true, ""},
    {"LevelProperties", "PObject", true,
     "Skybox 2, UseTexture 1, SkyboxColor 5, SkyTop 5, SkyMiddle 5, SkyBottom 5, FontLightColor 5, BackLightColor 5, "
     "SkyTopIntensity 3, SkyMiddleIntensity 3, SkyBottomIntensity 3, FrontLightIntensity 3, FrontLightOrientation 3, "
     "FrontLightElevation 3, BackLightIntensity 3, BackLightOrientation 3, BackLightElevation 3, SplitDistances 6, "
     "SplitDistances2 6, Split0Distance 3, Split1Distance 3, Split2Distance 3, Split3Distance 3, Split4Distance 3, "
     "SplitBBox 6, PhysicMeshOptimizationRatio 3, PhysicTerrainOptimizationRatio 3, WaterSim 1, ShaderLODDistance 3, "
     "ShaderLODRatio 3, LODDistanceShader 5, LODRatioShader 5, CullingLightScreenArea 1, CullingLightDistanceMin 3, "
     "CandelaPerUnit 3, UndergrowthDistance 3, NightDayCutScene0 2, NightDayCutScene1 2, NightDayCutScene2 2, "
     "NightDayCutScene3 2, NightDayCutSceneSetsCount 1, LevelVector0 5, LevelVector1 5, LevelPhase 3, LevelValue 3"},
    {"NightDaySet", "PObject", true, "SetId 2, Cutscene0 2, Cutscene1 2, Cutscene2 2, Cutscene3 2"},
    {"NightDayChannels", "PObject", true,
     "LightChannelTransition0 3, LightChannelTransition1 3, LightChannelTransition2 3, LightChannelTransition3 3"},
    {"NightDayProperties", "PObject", true,
     "layerID 1, shootCubemap 1, ForceMoonCascade 1, CycleProgress 3, MoonProgress 3, MoonMaskTexturePath 2, "
     "CloudShadowTexturePath 2, SkyNightTextureTopPath 2, SkyNightTexturePanoPath 2, SkyLuminanceMultiplier 3, "
     "StarsLuminance 3, sunAngleAtNoon 3, sunAzimuthAngle 3, SunLightColor 5, SunLightIntensityAtNoon 3, "
     "SunLightIntensity 3, SunCoronaColor 5, SunCoronaAngle 3, SunCoronaMultiplier 3, MoonAngleAtMidnight 3, "
     "MoonAzimuthAngle 3, MoonLightColor 5, MoonColor 5, MoonSize 3, MoonIntensity 3, MoonLuminance 3, "
     "MoonCoronaColor 5, MoonCoronaAngle 3, MoonCoronaMultiplier 3, CloudSlice0 1, CloudMultiplier0 3, "
     "CloudContrast0 3, CloudRotation0 5, CloudMaskCutoff0 3, CloudMaskMax0 3, CloudDesaturate0 3, "
     "CloudHorizonBias0 3, CloudTransitionTime0 3, CloudTextureType 1, CloudTransition 3, CloudShadowTiling 3, "
     "CloudShadowSpeed 3, CloudShadowMax 3, CloudShadowMin 3, CloudShadowValue 3"},
    {"wgaRain", "PObject", true,
     "Enable 1, Speed 3, UVScale 3, DarkeningBias 3, DropAnimSpeed 3, DropUVScale 3, layerID 1"},
    {"wgaWind", "PObject", true,
     "Enable 1, ChangeFrequency_1 3, SpeedMin_1 3, SpeedMax_1 3, Frequency 3, DirMin 3, DirMax 3, layerID 1"},
    {"UberPostProcessZoneComponent", "COMPONENT", true, "uberPostProcess 2, priority 3, disabled 1"},
    {"STREAMINGZONE", "PObject", true, "tag 2, shapeType 1, shape 2, manualObjectCount 1"},
    {"STREAMINGACTIONS", "PBase", false,
     "loadTag0 2, loadTag1 2, loadTag2 2, loadLimitTag0 2, loadLimitTag1 2, loadLimitTag2 2, unloadTag0 2, "
     "unloadTag1 2, unloadTag2 2"},
    {"STREAMINGTRIGGER", "WGASTATICTRIGGER", true, "triggerType 1, targetZoneTag 2, blockingZoneTag 2"},
    {"WGASTREAMINGTRIGGERTARGET", "WGASTATICTRIGGERTARGET", true, ""},
    {"STREAMINGZONELIST", "COMPONENT", true,
     "targetZoneTag0 2, targetZoneTag1 2, targetZoneTag2 2, targetZoneTag3 2, targetZoneTag4 2, targetZoneTag5 2, "
     "targetZoneTag6 2, targetZoneTag7 2"},
    {"STREAMINGZONELISTOBJECT", "PObject", true,
     "targetZoneTag0 2, targetZoneTag1 2, targetZoneTag2 2, targetZoneTag3 2, targetZoneTag4 2, targetZoneTag5 2, "
     "targetZoneTag6 2, targetZoneTag7 2"},
    {"TWOWAYSTREAMINGTRIGGER", "WGASTATICTRIGGER", true, ""},
    {"TWOWAYSTREAMINGZONELIST", "COMPONENT", true, ""},
    {"STREAMINGSCHEDULER", "PNode", true, ""},
    {"WGADYNAMICTRIGGER", "COMPONENT", true, ""},
    {"WGADYNAMICTRIGGERTARGET", "COMPONENT", true, ""},
    {"WGASTATICTRIGGER", "COMPONENT", true, ""},
    {"WGASTATICTRIGGERTARGET", "COMPONENT", true, ""},
    // Sub-element names that their owners read and write themselves.
    {"VISIBILITYZONEMANUALOBJECTREF", "", false, "ref 2"},
    {"VISIBILITYZONEEXCLUDEDOBJECTREF", "", false, "ref 2"},
    {"VISIBILITYZONECAPTUREDOBJECTREF", "", false, "ref 2"},
    {"VISIBLESETITEM", "", false, "name 2, shadows 1"},
    {"EDITABLERESOURCE", "", false, "type 2"},
    {"MANUALOBJECT", "", false, "ref 2"},
    // The level state and the game parser's block start keep the order
    // their writers write the attributes in.
    {"LEVELSTATE", "PBinaryObject", true, "Version 1, BinaryBufferVersion 1, Binary 1"},
    {"STREAMINGMENU", "PObject", true, ""},
    {"LEVELSTATEINTERNAL", "", false, "tarvelVersion 2, tarvelMinorVersion 1, tarvelFileVersion 2"},
    {"GameParserStart", "", false, "Version 1"},
    {"GameParserEnd", "", false, "Version 1"},
    {"GameParserBlockEnd", "", false, "Version 1"},
    {"GameParserBlockStart", "", false, "Version 1, BlockDepthLevel 1, Name 2"},
    {"Int", "", false, "Name 2"},
    {"UnsignedInt", "", false, "Name 2"},
    {"UnsignedShort", "", false, "Name 2"},
    {"Float", "", false, "Name 2"},
    {"Vector3", "", false, "Name 2"},
    {"Vector4", "", false, "Name 2"},
    {"Matrix4", "", false, "Name 2"},
    {"Color", "", false, "Name 2"},
    {"String", "", false, "Name 2, Value 2"},
    {"UniString", "", false, "Name 2, Length 1"},
    {"Buffer", "", false, "Name 2, Size 1"},
    // Types of the entities and the navigation registered beside them.
    {"COMPONENT", "PObject", true, "ComponentType 2"},
    {"ACTOR", "PObject", true, "RootNode 2, Type 2"},
    {"GAMECOMPONENT", "COMPONENT", true, "wacGameComponentTempAttrib 2"},
    {"RIGIDBODY", "COMPONENT", true,
     "Actor 7, actorType 1, groundMaterial 1, blockingDynamic 1, blockingDynamicZonePencil 2"},
    {"PATHNETWORK", "PObject", true, nullptr},
    {"Cutscene", "PObject", true, nullptr},
    {"GAMECUTSCENE", "", false, nullptr},
    {"GAMEACTOR", "", false, "Type 2"},
    {"GAMECOMPONENTDLL", "", false, "Type 2"},
    {"PATHNODE", "PNode", true, nullptr},
    {"GroupObject", "PObject", true, ""},
    // The prefab trees, the record elements of their files, the scene-graph
    // class of the reflection self-tests, the dummy and the shape control
    // point.
    {"PrefabTree", "PNode", false, "nextIdIndex 1"},
    {"PrefabAsset", "PrefabTree", true, ""},
    {"PrefabLevelInstance", "PrefabTree", true, ""},
    {"PrefabElement", "", false,
     "type 1, id 2, ancestorId 2, objectName 2, objectNamePatched 1, matrixPatched 1, prototypeDataSize 1, "
     "rootNodeCount 1, gameActorCount 1, componentCount 1, gameComponentCount 1, childCount 1, ancestorName 2, "
     "ancestorAsset 2"},
    {"PrefabTransform", "", false, ""},
    {"Prototype", "", false, ""},
    {"SCENEGRAPHOBJECT", "PObject", true, ""},
    {"DUMMY", "PNode", true, ""},
    {"SHAPECONTROLPOINT", "DUMMY", true, ""},
    {"VIBRATION", "PObject", true, nullptr},
    {"PATHNODE_REQUEST", "PBase", false, nullptr},
    {"PathManager", "PBase", false, nullptr},
    {"GlobalParameters", "PObject", true, nullptr},
    {"PathLink", "", false, nullptr},
    {"PathNetwork", "", false, nullptr},
    {"PathNode", "", false, nullptr},
    {"Bounds", "", false, nullptr},
    {"Matrix", "", false, nullptr},
    // The scene-object base is abstract; portals keep their zones' names
    // and their initial state.
    {"SCENEOBJECT", "PNode", false, ""},
    {"PORTAL", "PNode", true, "firstZoneName 2, secondZoneName 2, initiallyOpen 1"},
};

// Turns a row's parent text into the record to compare with. Names other than the five roots go
// through the name lookup, so call it after the scene graph has started.
const PSSG::PElement* parentOf(const char* name)
{
    struct Root
    {
        const char* name;
        const PSSG::PElement* type;
    };
    // The roots are matched by class name and answered with their static records, so these rows do
    // not depend on the name under which a root is registered.
    for (const Root& root :
         {Root{"PObject", &PSSG::PObject::s_element}, Root{"PNode", &PSSG::PNode::s_element},
          Root{"PBase", &PSSG::PBase::s_element}, Root{"PBinaryObject", &PSSG::PBinaryObject::s_element},
          Root{"PDatabaseLayer", &PSSG::PDatabaseLayer::s_element}})
    {
        if (std::strcmp(root.name, name) == 0)
            return root.type;
    }
    // An empty name is answered with null without a lookup, which is what the sub-element rows
    // expect of getParent.
    return *name != '\0' ? PSSG::PElement::tokeniseElement(name) : nullptr;
}

// Every world element type is known by name once the scene graph has started,
// with its parent, its create function or none, and its attributes in order
// and kind, indexed consecutively in that order; the component-type table
// maps the engine's eighteen kinds before the engine starts, and keeps them
// across a start.
TEST_F(amaEngineElementTypesTest, TheWorldTypesMatchTheirTables)
{
    // The same checks run before and after the start, so they sit in a lambda. A failing ASSERT
    // inside it leaves the lambda and not the test, so the calling test carries on with its next
    // step.
    const auto checkComponentTypes = []
    {
        struct Index
        {
            int32_t index;
            const char* name;
        };
        // Seventeen of the eighteen kinds are listed here by index and name. The remaining one,
        // index 4, is compared by address below. The gaps, such as 3, 5 and 22, are indices that
        // must stay unmapped.
        const Index c_indices[] = {{1, "GAMECOMPONENT"},
                                   {2, "SIMPLEANIMBLENDTREE"},
                                   {6, "RIGIDBODY"},
                                   {7, "SOFTBODYCOMPONENT"},
                                   {11, "UberPostProcessZoneComponent"},
                                   {13, "WGADYNAMICTRIGGER"},
                                   {14, "WGADYNAMICTRIGGERTARGET"},
                                   {15, "WGASTATICTRIGGER"},
                                   {16, "WGASTATICTRIGGERTARGET"},
                                   {17, "STREAMINGTRIGGER"},
                                   {18, "TWOWAYSTREAMINGTRIGGER"},
                                   {19, "WGASTREAMINGTRIGGERTARGET"},
                                   {20, "STREAMINGZONELIST"},
                                   {21, "TWOWAYSTREAMINGZONELIST"},
                                   {23, "LightBehavior"},
                                   {28, "WGADETECTION"},
                                   {29, "LIGHTHELPER"}};
        int32_t mapped = 0;
        // The range begins below zero and runs to 39, past the highest mapped index 29, so the
        // lookup must also answer null for indices outside the table.
        for (int32_t index = -1; index < 40; ++index)
            mapped += Tarvel::wacFindComponentType(index) != nullptr ? 1 : 0;
        // The seventeen listed rows plus index 4 make 18. With each of those found separately
        // below, this total proves that no other index from -1 to 39 is mapped. A new component
        // kind needs this number raised as well as a row added.
        EXPECT_EQ(18, mapped);
        // The body-part tree, by its record (its name is the tree's own).
        EXPECT_EQ(&Tarvel::danBodyPartAnimTree::s_element, Tarvel::wacFindComponentType(4));
        for (const Index& entry : c_indices)
        {
            const PSSG::PElement* type = Tarvel::wacFindComponentType(entry.index);
            // The name is read through this pointer on the next line, so a missing entry has to
            // stop the checks here.
            ASSERT_NE(nullptr, type) << entry.index;
            // On the first call the scene graph has not started, so the name must be readable from
            // the static record without registration.
            EXPECT_STREQ(entry.name, type->getName()) << entry.index;
        }
    };
    // Constant data: the table needs no start.
    checkComponentTypes();

    // From here on types are found by name, which needs the registration done by the start. If it
    // fails, the rows would tell nothing, so the test ends.
    ASSERT_EQ(PSSG::PE_RESULT_NO_ERROR, PSSG::initialize());
    // The second run shows that registration neither moves nor drops an entry of the component
    // table.
    checkComponentTypes();
    for (const TypeRow& row : c_worldTypes)
    {
        // The parent, flag and attribute checks below do not print the row, so this adds its name
        // to their failure messages. It lasts for one pass of the loop.
        SCOPED_TRACE(row.name);
        const PSSG::PElement* type = PSSG::PElement::tokeniseElement(row.name);
        // The record is dereferenced from here on, so a missing type ends the whole test and the
        // rows after it are not checked in that run.
        ASSERT_NE(nullptr, type);
        // Records are compared by address: for WGATRANSIENTLAYER the parent must be the very
        // record that the name WGALAYER finds.
        EXPECT_EQ(parentOf(row.parent), type->getParent());
        EXPECT_EQ(row.created, type->getCreateFunction() != nullptr);
        // The flags are checked before the null-attribute rows are skipped, so zero is required of
        // every type in the table.
        EXPECT_EQ(0, type->m_flags);
        if (row.attributes == nullptr)
            continue; // another subsystem's attributes
        // Names and kinds in order, as one text so a mismatch shows whole.
        std::string actual;
        // The count covers the type's own attributes and leaves out inherited ones:
        // WGATRANSIENTLAYER expects "" although its parent WGALAYER has rootNode and displayName.
        // The loop follows the type's count and not the row's, so a surplus attribute lengthens
        // the text and a lacking one shortens it, and both fail the final comparison.
        for (int32_t i = 0; i < type->getAttributeCountOfType(); ++i)
        {
            const PSSG::PAttributeDefinition& attribute = type->getAttributes()[i];
            // Builds the same form as the table: no separator before the first entry, then ", ".
            // The three attributes of GameParserBlockStart give "Version 1, BlockDepthLevel 1,
            // Name 2".
            actual += (i == 0 ? "" : ", ") + std::string(attribute.m_name) + " " + std::to_string(attribute.m_kind);
            // Consecutive global indices in array order.
            if (attribute.m_index == nullptr)
            {
                // The definition points to the variable that receives its index. With no such
                // variable there is nothing to read, so the failure is noted and the two index
                // checks are skipped. The text already holds this attribute, so the comparison
                // after the loop still covers it.
                ADD_FAILURE() << attribute.m_name << " receives no index";
                continue;
            }
            // The indices are counted from the first attribute's, whatever that value is: if it
            // were 40, the third attribute would have to hold 42. This keeps the check independent
            // of how many attributes other types register earlier.
            EXPECT_EQ(*type->getAttributes()[0].m_index + i, *attribute.m_index) << attribute.m_name;
            // Checks the way back: the global index must lead to this same definition, by address,
            // and not to an equal copy or another type's attribute.
            EXPECT_EQ(&attribute, PSSG::PElement::getAttributeByIndex(*attribute.m_index)) << attribute.m_name;
        }
        // One comparison covers names, kinds, order and number of attributes. Swapping two entries
        // in a registration fails here even if both are still present.
        EXPECT_EQ(row.attributes, actual);
    }
}
} // namespace
