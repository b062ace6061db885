// wgaPropertyLists.cpp
// The accessors read and write the classes' own fields and operations; the
// lists are constant records except the enumeration ranges, computed when
// the lists are linked at start-up.
#include "engine/world/worldgame/wgaPropertyLists.h"

#include "engine/display/displaynodes/dnoShape.h"
#include "engine/display/displaynodes/effects/dnoFxLightning.h"
#include "engine/display/displaynodes/effects/dnoPatch.h"
#include "engine/display/displayrender/frame/dreRenderManager.h"
#include "engine/display/displayrender/frame/dreUberPostProcess.h"
#include "engine/world/worldactor/wacComponent.h"
#include "engine/world/worldactor/wacCutscene.h"
#include "engine/world/worldactor/wacEntity.h"
#include "engine/world/worldactor/wacPrefabLevelInstance.h"
#include "engine/world/worldgame/wgaLevelProperties.h"
#include "engine/world/worldgame/wgaNightDayProperties.h"
#include "engine/world/worldgame/wgaStreamingMenu.h"
#include "engine/world/worldgame/wgaStreamingScheduler.h"
#include "engine/world/worldgame/wgaStreamingTrigger.h"
#include "engine/world/worldgame/wgaStreamingZone.h"
#include "engine/world/worldgame/wgaStreamingZoneList.h"
#include "engine/world/worldgame/wgaTrigger.h"
#include "engine/world/worldgame/wgaVisibilityZone.h"
#include "engine/world/worldgame/wgaWind.h"
#include "engine/world/worldpath/wpaNavMeshLevelContext.h"
#include "engine/world/worldpath/wpaPathManager.h"
#include "engine/world/worldpath/wpaPathNavLevel.h"
#include "engine/world/worldpath/wpaPathNetworkObject.h"
#include "engine/world/worldpath/wpaPathNodeObject.h"
#include "scenegraph/core/PSSGPropertyAccessors.h"
#include "scenegraph/core/PSSGPropertyDefinition.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <type_traits>

namespace Tarvel
{
namespace
{
using PSSG::PBase;
using PSSG::PPropertyAccessor;
using PSSG::PPropertyDefinition;
using PSSG::PPropertyGetter;
using PSSG::PPropertyRecord;
using PSSG::PPropertySetter;

// Accessors return a result code and pass the value itself through an untyped pointer. A link that
// reads null or a text that reads empty can therefore still answer c_ok; the code tells whether
// the read worked, not what it found.
constexpr int32_t c_ok = PSSG::PE_RESULT_NO_ERROR;

// ---- Accessor templates ----------------------------------------------------

// The member and value types, shared with the other property tables.
using PSSG::PropertyAccess::ClassOf;
using PSSG::PropertyAccess::MemberOf;
using PSSG::PropertyAccess::ValueOf;

// The downcast has no run-time check, so the object must really be a C. That holds while a record
// is used only for objects of the element named as its owner, which is why a getter written for
// one class must not be put into another class's table. The const and the non-const form keep
// getters from changing the object without a visible const_cast.
template <class C>
const C& as(const PBase* object)
{
    return *static_cast<const C*>(object);
}
// The writable form, used by the setters. static_cast adjusts the address when PBase is not at the
// start of C, which a reinterpret_cast would not do.
template <class C>
C& as(PBase* object)
{
    return *static_cast<C*>(object);
}

// A scalar member.
template <auto M>
int32_t getMember(void* value, const PBase* object, uint32_t)
{
    using T = typename MemberOf<decltype(M)>::Type;
    *static_cast<ValueOf<T>*>(value) = ValueOf<T>(as<ClassOf<M>>(object).*M);
    // What lies at value is a ValueOf<T>, not necessarily a T. The property's kind in the table
    // has to describe that same type, because the kind is what the caller knows about the buffer
    // it passed.
    return c_ok;
}
template <auto M>
int32_t setMember(PBase* object, const void* value, uint32_t)
{
    using T = typename MemberOf<decltype(M)>::Type;
    // The incoming ValueOf<T> is converted back to the member's own type with an explicit cast,
    // which also works for an enumeration member that takes no implicit conversion. The assignment
    // goes straight to the field, so no code of the class runs; a property whose class must react
    // to a change uses setCall instead.
    as<ClassOf<M>>(object).*M = T(*static_cast<const ValueOf<T>*>(value));
    return c_ok;
}

// Element I of a scalar array member.
template <auto M, int I>
int32_t getElement(void* value, const PBase* object, uint32_t)
{
    using T = std::remove_extent_t<typename MemberOf<decltype(M)>::Type>;
    *static_cast<ValueOf<T>*>(value) = ValueOf<T>((as<ClassOf<M>>(object).*M)[I]);
    return c_ok;
}
template <auto M, int I>
int32_t setElement(PBase* object, const void* value, uint32_t)
{
    using T = std::remove_extent_t<typename MemberOf<decltype(M)>::Type>;
    (as<ClassOf<M>>(object).*M)[I] = T(*static_cast<const ValueOf<T>*>(value));
    return c_ok;
}

// The first N floats of a float array or vector member.
template <auto M, int N>
int32_t getFloats(void* value, const PBase* object, uint32_t)
{
    // Copies N consecutive floats from the first byte of the member: 12 bytes for N = 3, 16 for N
    // = 4. The member must hold its floats without gaps and the caller's buffer must have room for
    // all N. The tables use 3 with PE_PROPERTY_FLOAT3 and 4 with PE_PROPERTY_COLOUR, and the two
    // must stay in step.
    std::memcpy(value, &(as<ClassOf<M>>(object).*M), sizeof(float) * N);
    return c_ok;
}
template <auto M, int N>
int32_t setFloats(PBase* object, const void* value, uint32_t)
{
    // Only the first N floats are replaced. When a member is larger than that, as a four-component
    // vector written with N = 3 would be, the rest keeps its old value.
    std::memcpy(&(as<ClassOf<M>>(object).*M), value, sizeof(float) * N);
    return c_ok;
}

// The "Layer" setters: the value is accepted and nothing is stored.
int32_t ignoreValue(PBase*, const void*, uint32_t) { return c_ok; }

// Used together with ignoreValue as the setter. Writing 5 to such a property answers c_ok, yet the
// next read still gives what getLayerId() returns, so a caller must not take the good result as
// proof that the layer changed.
template <class C>
int32_t getLayer(void* value, const PBase* object, uint32_t)
{
    *static_cast<uint32_t*>(value) = as<C>(object).getLayerId();
    return c_ok;
}

// A link answered by a getter function F of the class.
template <class C, auto F>
int32_t getLink(void* value, const PBase* object, uint32_t)
{
    *static_cast<const PBase**>(value) = (as<C>(object).*F)();
    // The result of F is converted to const PBase* before it is stored, so the reader gets a
    // correct base pointer even when PBase is not the first base of the linked class. A null
    // result is stored as null and still counts as a successful read.
    return c_ok;
}

// For a link that belongs in a class's list but has no object to give, such as "EmitterProperties"
// of the level. The caller gets null together with c_ok, not an error.
int32_t noLink(void* value, const PBase*, uint32_t)
{
    *static_cast<const PBase**>(value) = nullptr;
    return c_ok;
}

// ---- Record makers -----------------------------------------------------------

PPropertyAccessor property(const char* name, int32_t kind, const PSSG::PElement& owner, PPropertyGetter getter,
                           PPropertySetter setter = nullptr)
{
    // An entry that leaves out the last argument gets a null setter, and that is how the tables
    // mark values that can be read but not written. The owner is passed on by address, so it has
    // to be a lasting object such as a class's static s_element and not a temporary.
    PPropertyAccessor accessor(name, kind, &owner, getter, setter);
    // A link record also states the type of object it leads to. PBase fits each link here because
    // getters store their pointers as const PBase*; the record promises nothing narrower. Records
    // of other kinds keep the target that the constructor gave them.
    if (kind == PSSG::PE_PROPERTY_LINK)
        accessor.m_linkTarget = &PBase::s_element;
    return accessor;
}

// The limits are written into the record and nothing more. The setter passed in is not wrapped, so
// with setMember and the range 0 to 1 a value of 1.5 handed directly to the setter is stored as
// 1.5. Code that writes through the record has to apply the limits itself.
PPropertyAccessor floatRange(const char* name, const PSSG::PElement& owner, PPropertyGetter getter,
                             PPropertySetter setter, float minimum, float maximum)
{
    PPropertyAccessor accessor(name, PSSG::PE_PROPERTY_FLOAT, &owner, getter, setter);
    accessor.m_floatMinimum = minimum;
    accessor.m_floatMaximum = maximum;
    return accessor;
}

// Builds a record for a file that is to be opened, with a filter and a starting folder. The getter
// and setter still deal in plain text, as for PE_PROPERTY_TEXT; the extra fields only describe how
// a file may be picked. saveFileName starts from this record and changes the last field.
PPropertyAccessor fileName(const char* name, const PSSG::PElement& owner, PPropertyGetter getter,
                           PPropertySetter setter, const char* filter, const char* folder)
{
    PPropertyAccessor accessor(name, PSSG::PE_PROPERTY_FILE_NAME, &owner, getter, setter);
    accessor.m_fileFilter = filter;
    accessor.m_startFolder = folder;
    accessor.m_openFile = 1;
    return accessor;
}

// Enumerations get their table now and their range when linked.
PPropertyAccessor enumeration(const char* name, const PSSG::PElement& owner, PPropertyGetter getter,
                              PPropertySetter setter, const CommonCore::tvEnumDesc<uint32_t>* table)
{
    // Only the table pointer is recorded at this point. computeRanges later passes it to
    // setEnumTable, so a property table that contains an enumeration also needs its computeRanges
    // call in wgaRegisterPropertyLists; without that call the range is not worked out.
    PPropertyAccessor accessor(name, PSSG::PE_PROPERTY_ENUM, &owner, getter, setter);
    accessor.m_enumTable = table;
    return accessor;
}

using PSSG::PE_PROPERTY_BOOL;
using PSSG::PE_PROPERTY_COLOUR;
using PSSG::PE_PROPERTY_FLOAT;
using PSSG::PE_PROPERTY_FLOAT3;
using PSSG::PE_PROPERTY_LINK;
using PSSG::PE_PROPERTY_TEXT;
using PSSG::PE_PROPERTY_UNSIGNED;

// One class's list: its records and the definition over them.
template <size_t N>
class PropertyList
{
public:
    // N is deduced from the array argument, so the number of records given to the definition
    // cannot drift from the table when entries are added or removed. m_definition receives the
    // address of m_records before the loop below has filled it; the definition's constructor may
    // keep that address but must not look at the records yet.
    PropertyList(const PSSG::PElement& type, const char* group, PPropertyAccessor (&properties)[N])
        : m_definition(&type, group, uint32_t(N), m_records)
    {
        // Pointers to the table's records are stored, not copies. Changes made to a record later,
        // such as the counters and list operations set in wgaRegisterPropertyLists, are therefore
        // seen through the definition.
        for (size_t i = 0; i < N; ++i)
            m_records[i] = &properties[i];
    }
    // Public because the registering code links it by address. It points into this same object's
    // m_records, so a PropertyList must not be copied or moved: the copy's definition would go on
    // pointing at the original's array.
    PPropertyDefinition m_definition;

private:
    // Filled once by the constructor, in the order of the table.
    PPropertyRecord* m_records[N];
};

// A text answered by a getter function F of the class.
template <class C, auto F>
int32_t getText(void* value, const PBase* object, uint32_t)
{
    // The pointer handed out is not a copy of the text. If F returned a string by value, this
    // reference would keep it alive only until the function ends, so F has to return a pointer or
    // a reference to text that outlives the call.
    const auto& text = (as<C>(object).*F)();
    // A result that converts to const char* is stored as it is, which includes a null pointer; a
    // string object goes through c_str(). if constexpr drops the other branch for each
    // instantiation, otherwise the c_str() line would not compile for a plain pointer.
    if constexpr (std::is_convertible_v<decltype(text), const char*>)
        *static_cast<const char**>(value) = text;
    else
        *static_cast<const char**>(value) = text.c_str();
    return c_ok;
}

// A scalar answered and taken by member functions G and S.
template <class C, auto G>
int32_t getCall(void* value, const PBase* object, uint32_t)
{
    using R = std::decay_t<decltype((as<C>(object).*G)())>;
    *static_cast<ValueOf<R>*>(value) = ValueOf<R>((as<C>(object).*G)());
    // decay_t strips const and reference from the result type first, so a function that returns
    // const float& is handled like one that returns float.
    return c_ok;
}
// V has to be spelled out because the value arrives untyped; it must match what the caller stores
// for the property's kind. The priorities of a visibility zone are declared unsigned but taken as
// int32_t: both have 4 bytes, so 7 arrives as 7, while the bit pattern 0xFFFFFFFF arrives as -1.
template <class C, class V, auto S>
int32_t setCall(PBase* object, const void* value, uint32_t)
{
    (as<C>(object).*S)(*static_cast<const V*>(value));
    return c_ok;
}
// Texts are not passed the same way in both directions. A text getter writes a const char* into
// the slot that value points to, but a text setter receives the characters themselves, so value is
// the string and not the address of a string pointer. Mixing the two up compiles without
// complaint, because both are void pointers.
template <class C, auto S>
int32_t setTextCall(PBase* object, const void* value, uint32_t)
{
    (as<C>(object).*S)(static_cast<const char*>(value));
    return c_ok;
}

// ---- Visibility zones ----------------------------------------------------------

using Zone = wgaVisibilityZone;
// The priorities and switches go through the zone's member functions and not its fields, so
// whatever the zone does on a change also happens when a property is written. "Shape" has no
// setter: the property can show which object is linked but not replace it.
PPropertyAccessor s_visibilityZone[] = {
    property("Shape", PE_PROPERTY_LINK, Zone::s_element, &getLink<Zone, &Zone::getShape>),
    property("ObjectPriority", PE_PROPERTY_UNSIGNED, Zone::s_element, &getCall<Zone, &Zone::getObjectPriority>,
             &setCall<Zone, int32_t, &Zone::setObjectPriority>),
    property("CameraPriority", PE_PROPERTY_UNSIGNED, Zone::s_element, &getCall<Zone, &Zone::getCameraPriority>,
             &setCall<Zone, int32_t, &Zone::setCameraPriority>),
    property("DisableForDebug", PE_PROPERTY_BOOL, Zone::s_element, &getCall<Zone, &Zone::isDisabledForDebug>,
             &setCall<Zone, bool, &Zone::setDisabledForDebug>),
    // An action: reads false; writing true enables every zone of the database.
    property(
        "ReEnableAll", PE_PROPERTY_BOOL, Zone::s_element,
        [](void* value, const PBase*, uint32_t) -> int32_t
        {
            *static_cast<bool*>(value) = false;
            return c_ok;
        },
        [](PBase* object, const void* value, uint32_t) -> int32_t
        {
            // Only true starts the action, so writing back the false that was read changes
            // nothing. The object serves to find the database; the effect is not limited to this
            // one zone.
            if (*static_cast<const bool*>(value))
                Zone::s_reEnableAll(as<Zone>(object).getDatabase());
            return c_ok;
        }),
    property("ExcludeAll", PE_PROPERTY_BOOL, Zone::s_element, &getCall<Zone, &Zone::isExcludeAll>,
             &setCall<Zone, bool, &Zone::setExcludeAll>),
};

// ---- Level properties ------------------------------------------------------------

using Level = wgaLevelProperties;

// Gives the length of the "NightDayCutsceneSets" list. This number and the bound in getSet come
// from two different functions of the level, so getSet checks its index itself and does not rely
// on the caller having stayed below this count.
int32_t countSets(uint32_t* count, const PBase* object)
{
    *count = as<Level>(object).getNightDayCutSceneSetsCount();
    return c_ok;
}

int32_t getSet(void* value, const PBase* object, uint32_t index)
{
    const Level& level = as<Level>(object);
    // The index is compared with the number of set objects before the set is fetched. With two set
    // objects, index 1 gives the second and index 2 gives null.
    const wgaNightDayCutsceneSet* set =
        index < level.getNightDaySetObjectCount() ? level.getNightDaySet(index) : nullptr;
    *static_cast<const PBase**>(value) = set;
    // The null has already been stored at this point, so a caller that ignores the error code
    // still finds a defined pointer in its slot.
    return set != nullptr ? c_ok : PSSG::PE_RESULT_OBJECT_NOT_FOUND;
}

// Reads the state from the renderer and not from the level, so each level object gives the same
// answer. The value is true only while the visualize-debug number is exactly 20; another debug
// view that happens to be on reads as false.
int32_t getShowShadowSplit(void* value, const PBase*, uint32_t)
{
    // Both the render manager and its post-process manager may be absent, for instance before the
    // renderer exists. Either gap makes the property read false, still with c_ok.
    const dreRenderManager* renderer = dreRenderManager::s_instance;
    const drePostProcManager* postProcess = renderer != nullptr ? renderer->getPostProcManager() : nullptr;
    *static_cast<bool*>(value) = postProcess != nullptr && postProcess->getVisualizeDebug() == 20;
    return c_ok;
}

// Writes the renderer's visualize-debug number: 20 for true, 0 for false. Writing false therefore
// also ends any other debug view that was on, since the old number is not looked at or kept.
int32_t setShowShadowSplit(PBase*, const void* value, uint32_t)
{
    dreRenderManager* renderer = dreRenderManager::s_instance;
    // Without a render manager or a post-process manager the value is dropped and the answer is
    // still c_ok. Nothing is remembered for later, so the switch has to be written again once the
    // renderer is there.
    if (drePostProcManager* postProcess = renderer != nullptr ? renderer->getPostProcManager() : nullptr)
        postProcess->setVisualizeDebug(*static_cast<const bool*>(value) ? 20 : 0, 0);
    return c_ok;
}

// M is a member of wgaWaterSimulationSwitch, not of the level, so getMember cannot reach it. The
// const_cast is there to call getWaterSwitch on the const object; the switch is only read.
template <auto M>
int32_t getWaterSwitch(void* value, const PBase* object, uint32_t)
{
    *static_cast<bool*>(value) = const_cast<Level&>(as<Level>(object)).getWaterSwitch().*M;
    return c_ok;
}
template <auto M>
int32_t setWaterSwitch(PBase* object, const void* value, uint32_t)
{
    // getWaterSwitch() gives access to the switch itself and not to a copy, which is what makes
    // this assignment last beyond the statement.
    as<Level>(object).getWaterSwitch().*M = *static_cast<const bool*>(value);
    return c_ok;
}

// "UndergrowthDistanceReferenceInMeter" and "UndergrowthDistanceInMeter" read the same field and
// only the first can be written: after 50 is written to it, both read 50. "ShadowSplit1" to
// "ShadowSplit5" are elements 0 to 4 of m_splitDistances, one less than their names say. The
// "NightDayCutsceneSets" entry is not complete here; setUpCutsceneSetList adds its count and list
// operations, after find has looked it up by name.
PPropertyAccessor s_levelProperties[] = {
    property("UseTexture", PE_PROPERTY_BOOL, Level::s_element, &getMember<&Level::m_useTexture>,
             &setMember<&Level::m_useTexture>),
    fileName("Skybox", Level::s_element, &getText<Level, &Level::getSkyboxFileName>,
             &setTextCall<Level, &Level::setSkybox>, "(*.*)|*.*", "data"),
    property("SkyboxColor", PE_PROPERTY_COLOUR, Level::s_element, &getFloats<&Level::m_skyboxColour, 4>,
             &setFloats<&Level::m_skyboxColour, 4>),
    property("UberPostProcess", PE_PROPERTY_LINK, Level::s_element, &getLink<Level, &Level::getPostProcess>),
    property("NightDay", PE_PROPERTY_LINK, Level::s_element, &getLink<Level, &Level::getNightDayProperties>),
    property("ShaderLODDistance", PE_PROPERTY_FLOAT3, Level::s_element, &getFloats<&Level::m_shaderLodDistances, 3>,
             &setFloats<&Level::m_shaderLodDistances, 3>),
    property("ShaderLODRatio", PE_PROPERTY_FLOAT3, Level::s_element, &getFloats<&Level::m_shaderLodRatios, 3>,
             &setFloats<&Level::m_shaderLodRatios, 3>),
    property("UndergrowthDistanceReferenceInMeter", PE_PROPERTY_FLOAT, Level::s_element,
             &getMember<&Level::m_undergrowthDistance>, &setMember<&Level::m_undergrowthDistance>),
    // The graphic options' undergrowth factor is 1 until they scale it.
    property("UndergrowthDistanceInMeter", PE_PROPERTY_FLOAT, Level::s_element,
             &getMember<&Level::m_undergrowthDistance>),
    property("CullingLightScreenArea", PE_PROPERTY_UNSIGNED, Level::s_element,
             &getMember<&Level::m_cullingLightScreenArea>, &setMember<&Level::m_cullingLightScreenArea>),
    property("CullingLightDistanceMin", PE_PROPERTY_FLOAT, Level::s_element,
             &getMember<&Level::m_cullingLightDistanceMin>, &setMember<&Level::m_cullingLightDistanceMin>),
    property("CandelaPerUnit", PE_PROPERTY_FLOAT, Level::s_element, &getMember<&Level::m_candelaPerUnit>,
             &setMember<&Level::m_candelaPerUnit>),
    property("LevelVector0", PE_PROPERTY_FLOAT3, Level::s_element, &getFloats<&Level::m_levelVector0, 3>,
             &setFloats<&Level::m_levelVector0, 3>),
    property("LevelVector1", PE_PROPERTY_FLOAT3, Level::s_element, &getFloats<&Level::m_levelVector1, 3>,
             &setFloats<&Level::m_levelVector1, 3>),
    property("LevelPhase", PE_PROPERTY_FLOAT, Level::s_element, &getMember<&Level::m_levelPhase>,
             &setMember<&Level::m_levelPhase>),
    property("LevelValue", PE_PROPERTY_FLOAT, Level::s_element, &getMember<&Level::m_levelValue>,
             &setMember<&Level::m_levelValue>),
    property("SkyTop", PE_PROPERTY_COLOUR, Level::s_element, &getFloats<&Level::m_skyTopColour, 4>,
             &setFloats<&Level::m_skyTopColour, 4>),
    property("SkyTopIntensity", PE_PROPERTY_FLOAT, Level::s_element, &getMember<&Level::m_skyTopIntensity>,
             &setMember<&Level::m_skyTopIntensity>),
    property("SkyMiddle", PE_PROPERTY_COLOUR, Level::s_element, &getFloats<&Level::m_skyMiddleColour, 4>,
             &setFloats<&Level::m_skyMiddleColour, 4>),
    property("SkyMiddleIntensity", PE_PROPERTY_FLOAT, Level::s_element, &getMember<&Level::m_skyMiddleIntensity>,
             &setMember<&Level::m_skyMiddleIntensity>),
    property("SkyBottom", PE_PROPERTY_COLOUR, Level::s_element, &getFloats<&Level::m_skyBottomColour, 4>,
             &setFloats<&Level::m_skyBottomColour, 4>),
    property("SkyBottomIntensity", PE_PROPERTY_FLOAT, Level::s_element, &getMember<&Level::m_skyBottomIntensity>,
             &setMember<&Level::m_skyBottomIntensity>),
    property("FrontLightColor", PE_PROPERTY_COLOUR, Level::s_element, &getFloats<&Level::m_frontLightColour, 4>,
             &setFloats<&Level::m_frontLightColour, 4>),
    property("FrontLightIntensity", PE_PROPERTY_FLOAT, Level::s_element, &getMember<&Level::m_frontLightIntensity>,
             &setMember<&Level::m_frontLightIntensity>),
    property("FrontLightOrientation", PE_PROPERTY_FLOAT, Level::s_element, &getMember<&Level::m_frontLightOrientation>,
             &setMember<&Level::m_frontLightOrientation>),
    property("FrontLightElevation", PE_PROPERTY_FLOAT, Level::s_element, &getMember<&Level::m_frontLightElevation>,
             &setMember<&Level::m_frontLightElevation>),
    property("BackLightColor", PE_PROPERTY_COLOUR, Level::s_element, &getFloats<&Level::m_backLightColour, 4>,
             &setFloats<&Level::m_backLightColour, 4>),
    property("BackLightIntensity", PE_PROPERTY_FLOAT, Level::s_element, &getMember<&Level::m_backLightIntensity>,
             &setMember<&Level::m_backLightIntensity>),
    property("BackLightOrientation", PE_PROPERTY_FLOAT, Level::s_element, &getMember<&Level::m_backLightOrientation>,
             &setMember<&Level::m_backLightOrientation>),
    property("BackLightElevation", PE_PROPERTY_FLOAT, Level::s_element, &getMember<&Level::m_backLightElevation>,
             &setMember<&Level::m_backLightElevation>),
    property("Rain", PE_PROPERTY_LINK, Level::s_element, &getLink<Level, &Level::getRain>),
    property("Wind", PE_PROPERTY_LINK, Level::s_element, &getLink<Level, &Level::getWindObject>),
    property("ShowShadowSplit", PE_PROPERTY_BOOL, Level::s_element, &getShowShadowSplit, &setShowShadowSplit),
    property("ShadowSplit1", PE_PROPERTY_FLOAT, Level::s_element, &getElement<&Level::m_splitDistances, 0>,
             &setElement<&Level::m_splitDistances, 0>),
    property("ShadowSplit2", PE_PROPERTY_FLOAT, Level::s_element, &getElement<&Level::m_splitDistances, 1>,
             &setElement<&Level::m_splitDistances, 1>),
    property("ShadowSplit3", PE_PROPERTY_FLOAT, Level::s_element, &getElement<&Level::m_splitDistances, 2>,
             &setElement<&Level::m_splitDistances, 2>),
    property("ShadowSplit4", PE_PROPERTY_FLOAT, Level::s_element, &getElement<&Level::m_splitDistances, 3>,
             &setElement<&Level::m_splitDistances, 3>),
    property("ShadowSplit5", PE_PROPERTY_FLOAT, Level::s_element, &getElement<&Level::m_splitDistances, 4>,
             &setElement<&Level::m_splitDistances, 4>),
    property("PhysicMeshOptimizationRatio", PE_PROPERTY_FLOAT, Level::s_element,
             &getMember<&Level::m_physicMeshOptimizationRatio>, &setMember<&Level::m_physicMeshOptimizationRatio>),
    property("PhysicTerrainOptimizationRatio", PE_PROPERTY_FLOAT, Level::s_element,
             &getMember<&Level::m_physicTerrainOptimizationRatio>,
             &setMember<&Level::m_physicTerrainOptimizationRatio>),
    property("WaterSim", PE_PROPERTY_BOOL, Level::s_element, &getWaterSwitch<&wgaWaterSimulationSwitch::m_enabled>,
             &setWaterSwitch<&wgaWaterSimulationSwitch::m_enabled>),
    property("WaterVelocity", PE_PROPERTY_FLOAT, Level::s_element, &getMember<&Level::m_waterVelocity>,
             &setMember<&Level::m_waterVelocity>),
    property("WaterDamping", PE_PROPERTY_FLOAT, Level::s_element, &getMember<&Level::m_waterDamping>,
             &setMember<&Level::m_waterDamping>),
    property("NightDayChannels", PE_PROPERTY_LINK, Level::s_element, &getLink<Level, &Level::getNightDayChannels>),
    property("NightDayCutsceneSets", PE_PROPERTY_LINK, Level::s_element, &getSet),
    property("NavMeshProperties", PE_PROPERTY_LINK, Level::s_element, &getLink<Level, &Level::getNavMeshContext>),
    property("EmitterProperties", PE_PROPERTY_LINK, Level::s_element, &noLink),
};

// The four operations of "NightDayCutsceneSets", filled in when linked.
void setUpCutsceneSetList(PPropertyAccessor& sets)
{
    // The record constructor takes a getter and a setter only, so the rest is assigned here,
    // before the definition is linked. The counter turns the link into a list whose items getSet
    // answers one index at a time.
    sets.m_counter = &countSets;
    sets.m_listAdd = [](PBase* object) -> int32_t
    {
        // A new set gets the fixed name c_newSetName. It can be given its own id afterwards
        // through "NightDaySetId", whose setter is the set's rename function.
        as<Level>(object).addNightDaySet(Level::c_newSetName);
        return c_ok;
    };
    sets.m_listRemove = [](PBase* object, uint32_t index) -> int32_t
    {
        // The index is handed to the level unchecked and the answer is c_ok in either case, so a
        // caller that wants to know whether a set went away has to ask for the count again. Sets
        // behind the removed one may be found at other indices afterwards.
        as<Level>(object).removeNightDaySet(index);
        return c_ok;
    };
    sets.m_listExchange = [](PBase* object, uint32_t index, int32_t offset) -> int32_t
    {
        // The offset is signed, unlike the index, so a request can point toward either end of the
        // list. Both numbers are passed on unchanged.
        as<Level>(object).swapNightDaySets(index, offset);
        return c_ok;
    };
    sets.m_itemLabel = "CutsceneSet";
    // An entry is named by its set id (value: the entry).
    sets.m_displayText = [](char* text, uint32_t size, const void* value, uint32_t) -> int32_t
    {
        // Here value is the entry itself, whereas getSet writes the entry's address into a slot
        // that value points to.
        const auto* set = static_cast<const wgaNightDayCutsceneSet*>(value);
        // The size must be tested before it is used: with size = 0 the expression size - 1 below
        // would wrap around to 4294967295 and let strncpy run far past the buffer.
        if (text == nullptr || size == 0 || set == nullptr)
            return PSSG::PE_RESULT_NULL_POINTER_ARGUMENT;
        // strncpy writes no closing zero when the id fills the space it is given. With size = 8
        // and an id of 10 characters it copies 7, and the next line puts the zero at index 7. A
        // shorter id is padded with zeros, so the rest of the buffer is overwritten too.
        std::strncpy(text, set->getSetId(), size - 1);
        text[size - 1] = 0;
        return c_ok;
    };
}

// ---- Night-and-day sets, channels and properties ------------------------------------

using Set = wgaNightDayCutsceneSet;

template <uint32_t I>
int32_t getCutscene(void* value, const PBase* object, uint32_t)
{
    *static_cast<const char**>(value) = as<Set>(object).getCutscene(I);
    return c_ok;
}
// The counterpart of getCutscene for the same slot. The value is the file name's characters, as
// for setTextCall.
template <uint32_t I>
int32_t setCutscene(PBase* object, const void* value, uint32_t)
{
    as<Set>(object).setCutscene(I, static_cast<const char*>(value));
    return c_ok;
}

// The part before the bar is the text to show, the part after it the pattern that files have to
// match.
constexpr const char* c_cutsceneFilter = "(*.pgz)|*.pgz";
constexpr const char* c_cutsceneFolder = "data\\cutscene";

// The id is changed through Set::rename and not by writing a field, so the set can do whatever a
// new name requires. It is also the text shown for this set in the level's list. The four file
// names use slots 0 to 3, the same numbers as in their property names.
PPropertyAccessor s_cutsceneSet[] = {
    property("NightDaySetId", PE_PROPERTY_TEXT, Set::s_element, &getText<Set, &Set::getSetId>,
             &setTextCall<Set, &Set::rename>),
    fileName("NightDayCutScene0", Set::s_element, &getCutscene<0>, &setCutscene<0>, c_cutsceneFilter, c_cutsceneFolder),
    fileName("NightDayCutScene1", Set::s_element, &getCutscene<1>, &setCutscene<1>, c_cutsceneFilter, c_cutsceneFolder),
    fileName("NightDayCutScene2", Set::s_element, &getCutscene<2>, &setCutscene<2>, c_cutsceneFilter, c_cutsceneFolder),
    fileName("NightDayCutScene3", Set::s_element, &getCutscene<3>, &setCutscene<3>, c_cutsceneFilter, c_cutsceneFolder),
};

using Channels = wgaNightDayChannels;

// A macro and not a function, because the member and the index become template arguments and must
// be known at compile time. The index counts from 0 whatever the property is called:
// "LightHelperChannel" is element 0 and "LightHelperChannel1" is element 1. The kind is fixed to
// float, so the member has to be an array of floats.
#define WGA_CHANNEL(name, member, i)                                                                                   \
    property(name, PE_PROPERTY_FLOAT, Channels::s_element, &getElement<&Channels::member, i>,                          \
             &setElement<&Channels::member, i>)

// Sound channels show the state's number and take a value through the
// channel's own rule.
template <int I>
int32_t getSoundChannel(void* value, const PBase* object, uint32_t)
{
    *static_cast<float*>(value) = float(as<Channels>(object).getSoundChannelState(I));
    return c_ok;
}
// The value goes in as a float and comes back as the number of the channel's state, so a read
// after a write need not return what was written. Code that compares the two to detect a change
// would see differences that mean nothing.
template <int I>
int32_t setSoundChannel(PBase* object, const void* value, uint32_t)
{
    as<Channels>(object).setSoundChannel(I, *static_cast<const float*>(value));
    return c_ok;
}
// The names count from 1 and the indices from 0: "SoundChannel1" is channel 0 and "SoundChannel15"
// is channel 14. Adding a channel means keeping that offset of one.
#define WGA_SOUND(name, i)                                                                                             \
    property(name, PE_PROPERTY_FLOAT, Channels::s_element, &getSoundChannel<i>, &setSoundChannel<i>)

// Light, particle and animation channels are written straight into their arrays. The ambient
// channel and the previous ambient channel are read from their fields but written through setter
// functions, so the class takes part in a change of either; the transition coefficient between
// them is again a plain field. Someone adding a property has to decide which of the two ways it
// needs.
PPropertyAccessor s_channels[] = {
    WGA_CHANNEL("LightChannel0", m_lightChannels, 0),
    WGA_CHANNEL("LightChannel1", m_lightChannels, 1),
    WGA_CHANNEL("LightChannel2", m_lightChannels, 2),
    WGA_CHANNEL("LightChannel3", m_lightChannels, 3),
    WGA_CHANNEL("LightHelperChannel", m_lightHelperChannels, 0),
    WGA_CHANNEL("LightHelperChannel1", m_lightHelperChannels, 1),
    WGA_CHANNEL("LightHelperChannel2", m_lightHelperChannels, 2),
    WGA_CHANNEL("LightHelperChannel3", m_lightHelperChannels, 3),
    WGA_CHANNEL("ParticleChannel0", m_particleChannels, 0),
    WGA_CHANNEL("ParticleChannel1", m_particleChannels, 1),
    WGA_CHANNEL("ParticleChannel2", m_particleChannels, 2),
    WGA_CHANNEL("ParticleChannel3", m_particleChannels, 3),
    WGA_SOUND("SoundChannel1", 0),
    WGA_SOUND("SoundChannel2", 1),
    WGA_SOUND("SoundChannel3", 2),
    WGA_SOUND("SoundChannel4", 3),
    WGA_SOUND("SoundChannel5", 4),
    WGA_SOUND("SoundChannel6", 5),
    WGA_SOUND("SoundChannel7", 6),
    WGA_SOUND("SoundChannel8", 7),
    WGA_SOUND("SoundChannel9", 8),
    WGA_SOUND("SoundChannel10", 9),
    WGA_SOUND("SoundChannel11", 10),
    WGA_SOUND("SoundChannel12", 11),
    WGA_SOUND("SoundChannel13", 12),
    WGA_SOUND("SoundChannel14", 13),
    WGA_SOUND("SoundChannel15", 14),
    property("AmbientChannel", PE_PROPERTY_UNSIGNED, Channels::s_element, &getMember<&Channels::m_ambientChannel>,
             &setCall<Channels, int32_t, &Channels::setAmbientChannel>),
    property("PrevAmbientChannel", PE_PROPERTY_UNSIGNED, Channels::s_element,
             &getMember<&Channels::m_previousAmbientChannel>,
             &setCall<Channels, int32_t, &Channels::setPreviousAmbientChannel>),
    property("AmbientTransitionCoeff", PE_PROPERTY_FLOAT, Channels::s_element,
             &getMember<&Channels::m_ambientTransitionCoefficient>,
             &setMember<&Channels::m_ambientTransitionCoefficient>),
    WGA_CHANNEL("AnimationChannel0", m_animationChannels, 0),
    WGA_CHANNEL("AnimationChannel1", m_animationChannels, 1),
    WGA_CHANNEL("AnimationChannel2", m_animationChannels, 2),
    WGA_CHANNEL("AnimationChannel3", m_animationChannels, 3),
    WGA_CHANNEL("AnimationChannel4", m_animationChannels, 4),
    WGA_CHANNEL("AnimationChannel5", m_animationChannels, 5),
    WGA_CHANNEL("AnimationChannel6", m_animationChannels, 6),
    WGA_CHANNEL("AnimationChannel7", m_animationChannels, 7),
    WGA_CHANNEL("AnimationChannel8", m_animationChannels, 8),
    WGA_CHANNEL("AnimationChannel9", m_animationChannels, 9),
};
#undef WGA_CHANNEL
#undef WGA_SOUND

using NightDay = wgaNightDayProperties;

// One getter is made for each texture number T. The text belongs to the night-and-day object and
// is not copied, so a reader that keeps it beyond the next change of that texture's name should
// take its own copy.
template <NightDay::eTexture T>
int32_t getTexture(void* value, const PBase* object, uint32_t)
{
    *static_cast<const char**>(value) = as<NightDay>(object).getTextureFileName(T).c_str();
    return c_ok;
}
// Writing goes through the object's setTexture and not into the stored name, so the file name and
// the texture it stands for are handled in one place.
template <NightDay::eTexture T>
int32_t setTexture(PBase* object, const void* value, uint32_t)
{
    as<NightDay>(object).setTexture(T, static_cast<const char*>(value));
    return c_ok;
}

// L picks one cloud layer's row of three floats. getElement answers single values and getFloats
// starts at the beginning of a member, so neither can give row 1 of a two-dimensional array, and
// this pair is needed.
template <int L>
int32_t getCloudRotation(void* value, const PBase* object, uint32_t)
{
    // The row decays to a pointer to its first float, hence no address operator as in getFloats.
    std::memcpy(value, as<NightDay>(object).m_cloudRotation[L], sizeof(float) * 3);
    return c_ok;
}
template <int L>
int32_t setCloudRotation(PBase* object, const void* value, uint32_t)
{
    // Replaces the three floats of row L only; the other layer's rotation stays as it is.
    std::memcpy(as<NightDay>(object).m_cloudRotation[L], value, sizeof(float) * 3);
    return c_ok;
}

// As in the cutscene filter, the shown text stands before the bar and the pattern after it.
constexpr const char* c_textureFilter = "Texture file|*.pgz";
constexpr const char* c_textureFolder = "datapc";

// The kind is given by hand and is not checked against the member. getMember stores the value in
// the form that belongs to the member's type, while the reader goes by the kind, so a float member
// listed as PE_PROPERTY_UNSIGNED would compile and read as nonsense.
#define WGA_VALUE(name, kind, member)                                                                                  \
    property(name, kind, NightDay::s_element, &getMember<&NightDay::member>, &setMember<&NightDay::member>)
// The member must offer four consecutive floats, since 16 bytes are copied in either direction.
#define WGA_COLOUR(name, member)                                                                                       \
    property(name, PE_PROPERTY_COLOUR, NightDay::s_element, &getFloats<&NightDay::member, 4>,                          \
             &setFloats<&NightDay::member, 4>)
// The same as WGA_VALUE for a member that is an array with one element per cloud layer; l selects
// the layer.
#define WGA_LAYER_VALUE(name, kind, member, l)                                                                         \
    property(name, kind, NightDay::s_element, &getElement<&NightDay::member, l>, &setElement<&NightDay::member, l>)
// Makes the nine records of one cloud layer. The category is joined to each name by placing string
// literals side by side, so it must be a literal itself: "CLOUD" followed by "\\CloudSlice" gives
// the name CLOUD\CloudSlice. Layer 0 is listed under CLOUD and layer 1 under CLOUD_OLD, and both
// read the same members at different indices. The last record has no comma after it, because the
// place of use supplies one.
#define WGA_CLOUD_LAYER(category, l)                                                                                   \
    WGA_LAYER_VALUE(category "\\CloudSlice", PE_PROPERTY_UNSIGNED, m_cloudSlice, l),                                   \
        WGA_LAYER_VALUE(category "\\CloudMultiplier", PE_PROPERTY_FLOAT, m_cloudMultiplier, l),                        \
        WGA_LAYER_VALUE(category "\\CloudContrast", PE_PROPERTY_FLOAT, m_cloudContrast, l),                            \
        property(category "\\CloudRotation", PE_PROPERTY_FLOAT3, NightDay::s_element, &getCloudRotation<l>,            \
                 &setCloudRotation<l>),                                                                                \
        WGA_LAYER_VALUE(category "\\CloudMaskCutoff", PE_PROPERTY_FLOAT, m_cloudMaskCutoff, l),                        \
        WGA_LAYER_VALUE(category "\\CloudMaskMax", PE_PROPERTY_FLOAT, m_cloudMaskMax, l),                              \
        WGA_LAYER_VALUE(category "\\CloudDesaturate", PE_PROPERTY_FLOAT, m_cloudDesaturation, l),                      \
        WGA_LAYER_VALUE(category "\\CloudHorizonBias", PE_PROPERTY_FLOAT, m_cloudHorizonBias, l),                      \
        WGA_LAYER_VALUE(category "\\CloudTransitionTime", PE_PROPERTY_FLOAT, m_cloudTransitionTime, l)
// For values that are fractions: the record carries the range 0 to 1, while the setter stores what
// it is given.
#define WGA_UNIT(name, member)                                                                                         \
    floatRange(name, NightDay::s_element, &getMember<&NightDay::member>, &setMember<&NightDay::member>, 0.0f, 1.0f)

// The part of a name before the backslash is its category, so "SUN\\SunLightColor" is
// SunLightColor under SUN. Entries of one category need not stand together: CloudTextureType and
// CloudTransition follow the CLOUD_OLD block but still belong to CLOUD. The three "Found" flags
// and the sun's altitude have no setter; the altitude is asked from getSunAltitude and is not a
// field that could be written.
PPropertyAccessor s_nightDay[] = {
    property("Layer", PE_PROPERTY_UNSIGNED, NightDay::s_element, &getLayer<NightDay>, &ignoreValue),
    property("WorldCenterFound", PE_PROPERTY_BOOL, NightDay::s_element, &getMember<&NightDay::m_worldCenterFound>),
    property("SunFound", PE_PROPERTY_BOOL, NightDay::s_element, &getMember<&NightDay::m_sunFound>),
    property("MoonFound", PE_PROPERTY_BOOL, NightDay::s_element, &getMember<&NightDay::m_moonFound>),
    WGA_VALUE("CycleProgress", PE_PROPERTY_FLOAT, m_cycleProgress),
    WGA_VALUE("MoonProgress", PE_PROPERTY_FLOAT, m_moonProgress),
    WGA_VALUE("ForceMoonCascade", PE_PROPERTY_BOOL, m_forceMoonCascade),
    WGA_VALUE("ShootCubemap", PE_PROPERTY_BOOL, m_shootCubemap),
    WGA_VALUE("LoadAllTextures", PE_PROPERTY_BOOL, m_loadAllTextures),
    fileName("MoonTexturePath", NightDay::s_element, &getTexture<NightDay::TEXTURE_MOON_MASK>,
             &setTexture<NightDay::TEXTURE_MOON_MASK>, c_textureFilter, c_textureFolder),
    fileName("CloudShadowTexturePath", NightDay::s_element, &getTexture<NightDay::TEXTURE_CLOUD_SHADOW>,
             &setTexture<NightDay::TEXTURE_CLOUD_SHADOW>, c_textureFilter, c_textureFolder),
    fileName("SkyNightTextureTopPath", NightDay::s_element, &getTexture<NightDay::TEXTURE_NIGHT_SKY_TOP>,
             &setTexture<NightDay::TEXTURE_NIGHT_SKY_TOP>, c_textureFilter, c_textureFolder),
    fileName("SkyNightTexturePanoPath", NightDay::s_element, &getTexture<NightDay::TEXTURE_NIGHT_SKY_PANORAMA>,
             &setTexture<NightDay::TEXTURE_NIGHT_SKY_PANORAMA>, c_textureFilter, c_textureFolder),
    WGA_VALUE("SKY\\SkyMultiplier", PE_PROPERTY_FLOAT, m_skyLuminanceMultiplier),
    WGA_VALUE("SKY\\StarsLuminance", PE_PROPERTY_FLOAT, m_starsLuminance),
    property("SUN\\SunAltitudeAngle", PE_PROPERTY_FLOAT, NightDay::s_element,
             &getCall<NightDay, &NightDay::getSunAltitude>),
    WGA_VALUE("SUN\\SunAngleAtNoon", PE_PROPERTY_FLOAT, m_sunAngleAtNoon),
    WGA_VALUE("SUN\\SunAzimuthAngle", PE_PROPERTY_FLOAT, m_sunAzimuthAngle),
    WGA_COLOUR("SUN\\SunLightColor", m_sunLightColour),
    WGA_VALUE("SUN\\SunLightIntensity", PE_PROPERTY_FLOAT, m_sunLightIntensity),
    WGA_COLOUR("CORONA\\SunCoronaColor", m_sunCoronaColour),
    WGA_VALUE("CORONA\\SunCoronaAngle", PE_PROPERTY_FLOAT, m_sunCoronaAngle),
    WGA_VALUE("CORONA\\SunCoronaMultiplier", PE_PROPERTY_FLOAT, m_sunCoronaMultiplier),
    WGA_VALUE("MOON\\MoonAngleAtMidnight", PE_PROPERTY_FLOAT, m_moonAngleAtMidnight),
    WGA_VALUE("MOON\\MoonAzimuthAngle", PE_PROPERTY_FLOAT, m_moonAzimuthAngle),
    WGA_COLOUR("MOON\\MoonLightColor", m_moonLightColour),
    WGA_VALUE("MOON\\MoonLightIntensity", PE_PROPERTY_FLOAT, m_moonIntensity),
    WGA_VALUE("MOON\\MoonSize", PE_PROPERTY_FLOAT, m_moonSize),
    WGA_COLOUR("MOON\\MoonColor", m_moonColour),
    WGA_VALUE("MOON\\MoonLuminance", PE_PROPERTY_FLOAT, m_moonLuminance),
    WGA_COLOUR("MOONCORONA\\MoonCoronaColor", m_moonCoronaColour),
    WGA_VALUE("MOONCORONA\\MoonCoronaAngle", PE_PROPERTY_FLOAT, m_moonCoronaAngle),
    WGA_VALUE("MOONCORONA\\MoonCoronaMultiplier", PE_PROPERTY_FLOAT, m_moonCoronaMultiplier),
    WGA_VALUE("DEBUG\\ShowCloudMask", PE_PROPERTY_BOOL, m_showCloudMask),
    WGA_VALUE("DEBUG\\ShowCorona", PE_PROPERTY_BOOL, m_showCorona),
    WGA_VALUE("DEBUG\\SmoothMethod", PE_PROPERTY_UNSIGNED, m_smoothMethod),
    WGA_CLOUD_LAYER("CLOUD", 0),
    WGA_CLOUD_LAYER("CLOUD_OLD", 1),
    WGA_VALUE("CLOUD\\CloudTextureType", PE_PROPERTY_UNSIGNED, m_cloudTextureType),
    WGA_VALUE("CLOUD\\CloudTransition", PE_PROPERTY_FLOAT, m_cloudTransition),
    WGA_VALUE("CLOUDSHADOW\\Tiling", PE_PROPERTY_FLOAT, m_cloudShadowTiling),
    WGA_VALUE("CLOUDSHADOW\\Speed", PE_PROPERTY_FLOAT, m_cloudShadowSpeed),
    WGA_UNIT("CLOUDSHADOW\\Min", m_cloudShadowMin),
    WGA_UNIT("CLOUDSHADOW\\Max", m_cloudShadowMax),
    WGA_UNIT("CLOUDSHADOW\\Value", m_cloudShadowValue),
};
#undef WGA_VALUE
#undef WGA_COLOUR
#undef WGA_LAYER_VALUE
#undef WGA_CLOUD_LAYER
#undef WGA_UNIT

// Apart from "Layer", each entry reads and writes a field directly. No function of wgaRain is
// called on a change, so a new speed or scale has its effect only when the rain next reads its
// fields.
PPropertyAccessor s_rain[] = {
    property("Layer", PE_PROPERTY_UNSIGNED, wgaRain::s_element, &getLayer<wgaRain>, &ignoreValue),
    property("Enable", PE_PROPERTY_BOOL, wgaRain::s_element, &getMember<&wgaRain::m_enable>,
             &setMember<&wgaRain::m_enable>),
    property("Speed", PE_PROPERTY_FLOAT, wgaRain::s_element, &getMember<&wgaRain::m_speed>,
             &setMember<&wgaRain::m_speed>),
    property("UVScale", PE_PROPERTY_FLOAT, wgaRain::s_element, &getMember<&wgaRain::m_uvScale>,
             &setMember<&wgaRain::m_uvScale>),
    property("DarkeningBias", PE_PROPERTY_FLOAT, wgaRain::s_element, &getMember<&wgaRain::m_darkeningBias>,
             &setMember<&wgaRain::m_darkeningBias>),
    property("DropAnimSpeed", PE_PROPERTY_FLOAT, wgaRain::s_element, &getMember<&wgaRain::m_dropAnimationSpeed>,
             &setMember<&wgaRain::m_dropAnimationSpeed>),
    property("DropUVScale", PE_PROPERTY_FLOAT, wgaRain::s_element, &getMember<&wgaRain::m_dropUVScale>,
             &setMember<&wgaRain::m_dropUVScale>),
};

// ---- Wind and post-process zones ------------------------------------------------------

PPropertyAccessor s_wind[] = {
    property("Layer", PE_PROPERTY_UNSIGNED, wgaWind::s_element, &getLayer<wgaWind>, &ignoreValue),
    property("Enable", PE_PROPERTY_BOOL, wgaWind::s_element, &getMember<&wgaWind::m_enable>,
             &setMember<&wgaWind::m_enable>),
    property("ChangeFrequency", PE_PROPERTY_FLOAT, wgaWind::s_element, &getMember<&wgaWind::m_changeFrequency>,
             &setMember<&wgaWind::m_changeFrequency>),
    property("SpeedMin", PE_PROPERTY_FLOAT, wgaWind::s_element, &getMember<&wgaWind::m_speedMin>,
             &setMember<&wgaWind::m_speedMin>),
    property("SpeedMax", PE_PROPERTY_FLOAT, wgaWind::s_element, &getMember<&wgaWind::m_speedMax>,
             &setMember<&wgaWind::m_speedMax>),
    property("Frequency", PE_PROPERTY_FLOAT, wgaWind::s_element, &getMember<&wgaWind::m_frequency>,
             &setMember<&wgaWind::m_frequency>),
    // Shown in degrees, kept in radians.
    property("DirMin", PE_PROPERTY_FLOAT, wgaWind::s_element, &getCall<wgaWind, &wgaWind::getDirMinDegrees>,
             &setCall<wgaWind, float, &wgaWind::setDirMinDegrees>),
    property("DirMax", PE_PROPERTY_FLOAT, wgaWind::s_element, &getCall<wgaWind, &wgaWind::getDirMaxDegrees>,
             &setCall<wgaWind, float, &wgaWind::setDirMaxDegrees>),
};

using PostProcessZone = wgaUberPostProcessZoneComponent;
// The zone is used through member functions throughout. Its priority is a float, unlike the
// whole-number priorities of a visibility zone, so the V argument of setCall has to be float here;
// copying the entry from the other table would make the setter misread the bits.
PPropertyAccessor s_postProcessZone[] = {
    property("UberPostProcess", PE_PROPERTY_LINK, PostProcessZone::s_element,
             &getLink<PostProcessZone, &PostProcessZone::getPostProcess>),
    property("Priority", PE_PROPERTY_FLOAT, PostProcessZone::s_element,
             &getCall<PostProcessZone, &PostProcessZone::getPriority>,
             &setCall<PostProcessZone, float, &PostProcessZone::setPriority>),
    property("Disabled", PE_PROPERTY_BOOL, PostProcessZone::s_element,
             &getCall<PostProcessZone, &PostProcessZone::isDisabled>,
             &setCall<PostProcessZone, bool, &PostProcessZone::setDisabled>),
};

// ---- Streaming ---------------------------------------------------------------------

using StreamingZone = wgaStreamingZone;

// The entry with the null name ends the table; its 0 is not another value. The numbers have to
// equal those of wgaEShapeType, because getZoneShapeType and setZoneShapeType convert between the
// two by a plain cast.
const CommonCore::tvEnumDesc<uint32_t> c_zoneShapeTypes[] = {{"NONE", 0}, {"BOX", 1}, {nullptr, 0}};

// Enumerations pass through the property interface as uint32_t. The cast is written out here
// instead of using getCall, and the setter below undoes it.
int32_t getZoneShapeType(void* value, const PBase* object, uint32_t)
{
    *static_cast<uint32_t*>(value) = uint32_t(as<StreamingZone>(object).getShapeType());
    return c_ok;
}
int32_t setZoneShapeType(PBase* object, const void* value, uint32_t)
{
    // The number is not compared with the names in c_zoneShapeTypes. A value without a name, for
    // example 2, would be cast and passed to setShapeType just like 0 or 1.
    as<StreamingZone>(object).setShapeType(StreamingZone::wgaEShapeType(*static_cast<const uint32_t*>(value)));
    return c_ok;
}

// An action: reads false, a write runs it with the value.
template <class C, auto S>
int32_t readFalse(void* value, const PBase*, uint32_t)
{
    *static_cast<bool*>(value) = false;
    // The template arguments do not affect the body. They name, in the table entry, the action
    // whose reading is answered here.
    return c_ok;
}

// Active, Loaded and Unloaded show the zone's state and have no setter. Loaded and Unloaded are
// asked from two functions, so a reader should not work one out as the opposite of the other. The
// two "All" actions read false and pass the written value on, false included, whereas
// "ReEnableAll" of the visibility zone tests for true before it acts.
PPropertyAccessor s_streamingZone[] = {
    property("Tag", PE_PROPERTY_TEXT, StreamingZone::s_element, &getText<StreamingZone, &StreamingZone::getTag>,
             &setTextCall<StreamingZone, &StreamingZone::setTag>),
    enumeration("ShapeType", StreamingZone::s_element, &getZoneShapeType, &setZoneShapeType, c_zoneShapeTypes),
    property("Shape", PE_PROPERTY_LINK, StreamingZone::s_element, &getLink<StreamingZone, &StreamingZone::getShape>),
    property("Root", PE_PROPERTY_LINK, StreamingZone::s_element, &getLink<StreamingZone, &StreamingZone::getRoot>),
    property("Active", PE_PROPERTY_BOOL, StreamingZone::s_element, &getCall<StreamingZone, &StreamingZone::isActive>),
    property("Loaded", PE_PROPERTY_BOOL, StreamingZone::s_element, &getCall<StreamingZone, &StreamingZone::isLoaded>),
    property("Unloaded", PE_PROPERTY_BOOL, StreamingZone::s_element,
             &getCall<StreamingZone, &StreamingZone::isUnloaded>),
    property("ManualLoad", PE_PROPERTY_BOOL, StreamingZone::s_element,
             &getCall<StreamingZone, &StreamingZone::getManualLoad>,
             &setCall<StreamingZone, bool, &StreamingZone::setManualLoad>),
    property("ManualLoadAll", PE_PROPERTY_BOOL, StreamingZone::s_element,
             &readFalse<StreamingZone, &StreamingZone::setManualLoadAll>,
             &setCall<StreamingZone, bool, &StreamingZone::setManualLoadAll>),
    property("ManualUnloadAllButThis", PE_PROPERTY_BOOL, StreamingZone::s_element,
             &readFalse<StreamingZone, &StreamingZone::setManualUnloadAllButThis>,
             &setCall<StreamingZone, bool, &StreamingZone::setManualUnloadAllButThis>),
};

using Actions = wgaStreamingActions;

template <int L, uint32_t I>
int32_t getActionTag(void* value, const PBase* object, uint32_t)
{
    *static_cast<const char**>(value) = as<Actions>(object).getTag(L, I);
    return c_ok;
}
// The characters are passed to setTag for the same list and slot that the getter reads; a table
// entry must therefore use the same two numbers for both, which WGA_TAG takes care of.
template <int L, uint32_t I>
int32_t setActionTag(PBase* object, const void* value, uint32_t)
{
    as<Actions>(object).setTag(L, I, static_cast<const char*>(value));
    return c_ok;
}
// The number in the property name is the slot: "UnloadTag1" is slot 1 of WGA_STREAMING_UNLOAD. The
// name is written out separately, so it has to be kept in step with the list and slot by hand.
#define WGA_TAG(name, list, i)                                                                                         \
    property(name, PE_PROPERTY_TEXT, Actions::s_element, &getActionTag<list, i>, &setActionTag<list, i>)

// Three slots for each of the three lists. A fourth slot would need room in wgaStreamingActions
// first, because setTag is given the slot number as it stands here.
PPropertyAccessor s_actions[] = {
    WGA_TAG("UnloadTag0", WGA_STREAMING_UNLOAD, 0),
    WGA_TAG("UnloadTag1", WGA_STREAMING_UNLOAD, 1),
    WGA_TAG("UnloadTag2", WGA_STREAMING_UNLOAD, 2),
    WGA_TAG("LoadTag0", WGA_STREAMING_LOAD, 0),
    WGA_TAG("LoadTag1", WGA_STREAMING_LOAD, 1),
    WGA_TAG("LoadTag2", WGA_STREAMING_LOAD, 2),
    WGA_TAG("LoadLimitTag0", WGA_STREAMING_LOAD_LIMIT, 0),
    WGA_TAG("LoadLimitTag1", WGA_STREAMING_LOAD_LIMIT, 1),
    WGA_TAG("LoadLimitTag2", WGA_STREAMING_LOAD_LIMIT, 2),
};
#undef WGA_TAG

using StreamingTrigger = wgaStreamingTrigger;

// The numbers go to the trigger's setType unchanged and come back from getType, so they must agree
// with the trigger's own numbering. They follow a different order from the blocks of s_actions,
// where the unload tags come first; a position there says nothing about a number here.
const CommonCore::tvEnumDesc<uint32_t> c_streamingTypes[] = {
    {"LOAD", 0}, {"LOAD_LIMIT", 1}, {"UNLOAD", 2}, {nullptr, 0}};

// A trigger has one type and one zone tag, and both are changed through its setters. The type is
// passed as int32_t although enumerations are listed as uint32_t; the small numbers of
// c_streamingTypes are the same in either.
PPropertyAccessor s_streamingTrigger[] = {
    enumeration("Type", StreamingTrigger::s_element, &getCall<StreamingTrigger, &StreamingTrigger::getType>,
                &setCall<StreamingTrigger, int32_t, &StreamingTrigger::setType>, c_streamingTypes),
    property("TargetZoneTag", PE_PROPERTY_TEXT, StreamingTrigger::s_element,
             &getText<StreamingTrigger, &StreamingTrigger::getTargetZoneTag>,
             &setTextCall<StreamingTrigger, &StreamingTrigger::setTargetZoneTag>),
};

// The way-in and way-out blocks of a two-way trigger or zone list.
template <class C, bool In>
int32_t getWay(void* value, const PBase* object, uint32_t)
{
    // The blocks give their actions only for writing; nothing is changed here.
    wgaTwoWayBlocks& blocks = const_cast<C&>(as<C>(object)).getBlocks();
    *static_cast<const PBase**>(value) = In ? &blocks.getWayIn() : &blocks.getWayOut();
    // The pointer leads to a block that the trigger or zone list gives access to and is not a
    // copy. Changing the linked object changes the owner's way in or way out.
    return c_ok;
}

// Neither link has a setter, so the two blocks cannot be exchanged for others; they are edited
// through the linked object's own properties.
PPropertyAccessor s_twoWayTrigger[] = {
    property("WayIn", PE_PROPERTY_LINK, wgaTwoWayStreamingTrigger::s_element, &getWay<wgaTwoWayStreamingTrigger, true>),
    property("WayOut", PE_PROPERTY_LINK, wgaTwoWayStreamingTrigger::s_element,
             &getWay<wgaTwoWayStreamingTrigger, false>),
};

// Uses the same getWay as the trigger table. It works for any class whose getBlocks() gives a
// wgaTwoWayBlocks, but the records cannot be shared, since each names its owner element and casts
// to its own class.
PPropertyAccessor s_twoWayZoneList[] = {
    property("WayIn", PE_PROPERTY_LINK, wgaTwoWayStreamingZoneList::s_element,
             &getWay<wgaTwoWayStreamingZoneList, true>),
    property("WayOut", PE_PROPERTY_LINK, wgaTwoWayStreamingZoneList::s_element,
             &getWay<wgaTwoWayStreamingZoneList, false>),
};

// C is a parameter because the component and the object version of the zone list each have their
// own getZoneTag and setZoneTag. The cast has to go to the matching class, so each table
// instantiates its own functions.
template <class C, uint32_t I>
int32_t getZoneTag(void* value, const PBase* object, uint32_t)
{
    *static_cast<const char**>(value) = as<C>(object).getZoneTag(I);
    return c_ok;
}
template <class C, uint32_t I>
int32_t setZoneTag(PBase* object, const void* value, uint32_t)
{
    as<C>(object).setZoneTag(I, static_cast<const char*>(value));
    return c_ok;
}
// #i turns the index into text and the neighbouring literals are joined, so index 3 gives
// "ZoneTag3" as well as getZoneTag<C, 3>. Name and slot cannot drift apart as long as i is a plain
// number.
#define WGA_ZONE_TAG(C, i) property("ZoneTag" #i, PE_PROPERTY_TEXT, C::s_element, &getZoneTag<C, i>, &setZoneTag<C, i>)
// Eight slots, 0 to 7. A class used with this macro must accept each of these numbers in
// getZoneTag and setZoneTag.
#define WGA_ZONE_TAGS(C)                                                                                               \
    WGA_ZONE_TAG(C, 0), WGA_ZONE_TAG(C, 1), WGA_ZONE_TAG(C, 2), WGA_ZONE_TAG(C, 3), WGA_ZONE_TAG(C, 4),                \
        WGA_ZONE_TAG(C, 5), WGA_ZONE_TAG(C, 6), WGA_ZONE_TAG(C, 7)

// Two tables with the same names, one per class. A single table would not do, because its records
// would name one owner and their accessors would cast to one class.
PPropertyAccessor s_zoneListComponent[] = {WGA_ZONE_TAGS(wgaStreamingZoneListComponent)};
PPropertyAccessor s_zoneListObject[] = {WGA_ZONE_TAGS(wgaStreamingZoneListObject)};
#undef WGA_ZONE_TAGS
#undef WGA_ZONE_TAG

// L is one of the WGA_STREAMING constants. The list comes back as a link, so its contents are
// reached through the linked object's own properties.
template <int L>
int32_t getSchedulerList(void* value, const PBase* object, uint32_t)
{
    *static_cast<const PBase**>(value) = as<wgaStreamingScheduler>(object).getList(L);
    return c_ok;
}

// The scheduler's three lists can be looked at but not replaced, as none of the links has a
// setter.
PPropertyAccessor s_scheduler[] = {
    property("Unload", PE_PROPERTY_LINK, wgaStreamingScheduler::s_element, &getSchedulerList<WGA_STREAMING_UNLOAD>),
    property("Load", PE_PROPERTY_LINK, wgaStreamingScheduler::s_element, &getSchedulerList<WGA_STREAMING_LOAD>),
    property("LoadLimit", PE_PROPERTY_LINK, wgaStreamingScheduler::s_element,
             &getSchedulerList<WGA_STREAMING_LOAD_LIMIT>),
};

// ---- The streaming debug menu -----------------------------------------------------------------

using Menu = wgaStreamingMenu;

// An action: reads false; writing runs it.
int32_t readsFalse(void* value, const PBase*, uint32_t)
{
    *static_cast<bool*>(value) = false;
    return c_ok;
}

// The order of writes matters: "SelectConfiguration" sets which configuration is meant and
// "ApplyConfiguration" then puts that one into effect. Selecting alone does not call
// applyConfiguration. "ConfigurationName" is for reading and is asked from the menu on each read.
PPropertyAccessor s_streamingMenu[] = {
    property("Show", PE_PROPERTY_BOOL, Menu::s_element, &getCall<Menu, &Menu::isShown>,
             &setCall<Menu, bool, &Menu::setShown>),
    property("SelectConfiguration", PE_PROPERTY_UNSIGNED, Menu::s_element,
             &getCall<Menu, &Menu::getSelectedConfiguration>, &setCall<Menu, int32_t, &Menu::setSelectedConfiguration>),
    property("ConfigurationName", PE_PROPERTY_TEXT, Menu::s_element, &getText<Menu, &Menu::getConfigurationName>),
    // Writing applies the selection whatever the value.
    property("ApplyConfiguration", PE_PROPERTY_BOOL, Menu::s_element, &readsFalse,
             [](PBase* object, const void*, uint32_t) -> int32_t
             {
                 as<Menu>(object).applyConfiguration();
                 return c_ok;
             }),
    property("RefreshResourceOverview", PE_PROPERTY_BOOL, Menu::s_element, &readsFalse, &ignoreValue),
};

// ---- Triggers -----------------------------------------------------------------------------

template <class C>
int32_t getResultCount(void* value, const PBase* object, uint32_t)
{
    *static_cast<uint32_t*>(value) = uint32_t(const_cast<C&>(as<C>(object)).getResultsForUpdate().size());
    // The const_cast is needed to call getResultsForUpdate on a const object. Only the size is
    // taken from the result, cut down to the 32 bits that an unsigned property holds.
    return c_ok;
}

// Shared by the dynamic and the static target, which differ in class but both answer getOffset().
template <class C>
int32_t getOffset(void* value, const PBase* object, uint32_t)
{
    // The vector is held in a local first, so the copy below has an object to read from even if
    // getOffset() returns a temporary. The property has three floats and the vector four, so the
    // last component is left out.
    const PSSG::PVector4 offset = as<C>(object).getOffset();
    std::memcpy(value, &offset, sizeof(float) * 3);
    return c_ok;
}

// C is used both as a class name and to form the member function pointers, so a class fits when it
// has s_element, isEnabled and setEnabled, with a bool going in.
#define WGA_ENABLED(C)                                                                                                 \
    property("Enabled", PE_PROPERTY_BOOL, C::s_element, &getCall<C, &C::isEnabled>, &setCall<C, bool, &C::setEnabled>)
// get and set are bare function names; the macro puts the class in front of them. That allows
// "TargetMask" of a dynamic trigger to use getTargetMask while the others use getMask. The mask is
// written as a uint32_t, so all 32 bits reach the setter.
#define WGA_MASK(C, name, get, set)                                                                                    \
    property(name, PE_PROPERTY_UNSIGNED, C::s_element, &getCall<C, &C::get>, &setCall<C, uint32_t, &C::set>)

using DynamicTrigger = wgaDynamicTrigger;

// These names only translate the number that is read, since "ShapeType" of a dynamic trigger is
// given a null setter. The numbers must match what getShapeType returns.
const CommonCore::tvEnumDesc<uint32_t> c_triggerShapes[] = {{"AABB", 0}, {"SPHERE", 1}, {"CYLINDER", 2}, {nullptr, 0}};

template <int I>
int32_t getCylinderValue(void* value, const PBase* object, uint32_t)
{
    // Set to zero first, so that the property reads 0 and not stray memory if getCylinder leaves
    // an output untouched, which may be the case for a shape that is no cylinder.
    float values[3] = {};
    // Each of the three properties makes the whole call and keeps one number. When they are read
    // one after another while the trigger changes, they may describe different moments.
    as<DynamicTrigger>(object).getCylinder(values[0], values[1], values[2]);
    *static_cast<float*>(value) = values[I];
    return c_ok;
}

template <bool Minimum>
int32_t getBound(void* value, const PBase* object, uint32_t)
{
    // Index 0 takes the first output of getBox and index 1 the second, which the table lists as
    // "BoundsMin" and "BoundsMax". The zeros stand if getBox writes nothing.
    PSSG::PVector4 bounds[2] = {};
    as<DynamicTrigger>(object).getBox(bounds[0], bounds[1]);
    // Twelve bytes are copied, the first three components; the fourth one of the vector is not
    // part of the property.
    std::memcpy(value, &bounds[Minimum ? 0 : 1], sizeof(float) * 3);
    return c_ok;
}

// Only "Enabled" and "TargetMask" can be written. The shape, its measures and the bounds are shown
// as the trigger reports them, so changing the shape has to happen through the trigger's own
// functions.
PPropertyAccessor s_dynamicTrigger[] = {
    WGA_ENABLED(DynamicTrigger),
    WGA_MASK(DynamicTrigger, "TargetMask", getTargetMask, setTargetMask),
    property("BoundsMin", PE_PROPERTY_FLOAT3, DynamicTrigger::s_element, &getBound<true>),
    property("BoundsMax", PE_PROPERTY_FLOAT3, DynamicTrigger::s_element, &getBound<false>),
    enumeration("ShapeType", DynamicTrigger::s_element, &getCall<DynamicTrigger, &DynamicTrigger::getShapeType>,
                nullptr, c_triggerShapes),
    property("Radius", PE_PROPERTY_FLOAT, DynamicTrigger::s_element, &getCylinderValue<0>),
    property("HeightMin", PE_PROPERTY_FLOAT, DynamicTrigger::s_element, &getCylinderValue<1>),
    property("HeightMax", PE_PROPERTY_FLOAT, DynamicTrigger::s_element, &getCylinderValue<2>),
    property("ResultCount", PE_PROPERTY_UNSIGNED, DynamicTrigger::s_element, &getResultCount<DynamicTrigger>),
};

using DynamicTarget = wgaDynamicTriggerTarget;
// The switch and the mask can be written; whether the target is movable and its offset can only be
// read. The mask is called "Mask" here but "TargetMask" on the trigger.
PPropertyAccessor s_dynamicTarget[] = {
    WGA_ENABLED(DynamicTarget),
    WGA_MASK(DynamicTarget, "Mask", getMask, setMask),
    property("Movable", PE_PROPERTY_BOOL, DynamicTarget::s_element, &getCall<DynamicTarget, &DynamicTarget::isMovable>),
    property("Offset", PE_PROPERTY_FLOAT3, DynamicTarget::s_element, &getOffset<DynamicTarget>),
};

// A static trigger shows no result count. In the static pair the target has it, in the dynamic
// pair the trigger does.
PPropertyAccessor s_staticTrigger[] = {
    WGA_ENABLED(wgaStaticTrigger),
    WGA_MASK(wgaStaticTrigger, "Mask", getMask, setMask),
};

using StaticTarget = wgaStaticTriggerTarget;
// Unlike the dynamic target this one counts results itself, through the same getResultCount
// template that the dynamic trigger uses.
PPropertyAccessor s_staticTarget[] = {
    WGA_ENABLED(StaticTarget),
    WGA_MASK(StaticTarget, "Mask", getMask, setMask),
    property("Offset", PE_PROPERTY_FLOAT3, StaticTarget::s_element, &getOffset<StaticTarget>),
    property("ResultCount", PE_PROPERTY_UNSIGNED, StaticTarget::s_element, &getResultCount<StaticTarget>),
};
#undef WGA_ENABLED
#undef WGA_MASK

// ---- Entities -------------------------------------------------------------------

int32_t getGameActor(void* value, const PBase* object, uint32_t)
{
    *static_cast<const char**>(value) = wacEntity::getGameObjectTypeName(&as<wacEntity>(object));
    return c_ok;
}

// The entity's placement, read and written through its position,
// orientation (degrees) and scale.
using PlacementGetter = const PSSG::PVector4& (wacEntity::*)() const;
using PlacementSetter = void (wacEntity::*)(const PSSG::PVector4&);

// Get is one of the entity's three placement functions, passed as a template argument, so
// position, orientation and scale share one body. The PlacementGetter type admits only functions
// that return a reference to a vector.
template <PlacementGetter Get>
int32_t getPlacement(void* value, const PBase* object, uint32_t)
{
    const PSSG::PVector4& vector = (as<wacEntity>(object).*Get)();
    // The components are picked by name into a tight array of three floats, so the copy does not
    // depend on how PVector4 arranges its members.
    const float values[3] = {vector.x, vector.y, vector.z};
    std::memcpy(value, values, sizeof(values));
    return c_ok;
}
template <PlacementSetter Set>
int32_t setPlacement(PBase* object, const void* value, uint32_t)
{
    // The caller's buffer holds three floats, so it must not be read as a four-component vector,
    // which would go past its end. The values are copied out first and the vector is built from
    // them with a last component of 0, for position, orientation and scale alike.
    float values[3];
    std::memcpy(values, value, sizeof(values));
    (as<wacEntity>(object).*Set)(PSSG::PVector4{values[0], values[1], values[2], 0.0f});
    return c_ok;
}

// Gives the length of the "Component" list. It is not in the table below but attached by name in
// wgaRegisterPropertyLists.
int32_t countComponents(uint32_t* count, const PBase* object)
{
    *count = as<wacEntity>(object).getComponentCount();
    return c_ok;
}

int32_t getComponent(void* value, const PBase* object, uint32_t index)
{
    const wacEntity& entity = as<wacEntity>(object);
    const wacComponent* component = entity.getFirstComponent();
    // The entity offers its components as a chain, so an index is reached by stepping: index 0
    // takes no step, index 2 takes two. Reading a whole list this way costs more with each item,
    // 45 steps for ten components. The null test ends the walk early when the index lies beyond
    // the chain.
    for (uint32_t i = 0; i < index && component != nullptr; ++i)
        component = entity.getNextComponent(component);
    *static_cast<const PBase**>(value) = component;
    // An index past the end of the list is no component.
    return component != nullptr ? c_ok : PSSG::PE_RESULT_OBJECT_NOT_FOUND;
}

// The placement properties go through the entity's setters, so the entity learns of each move.
// "Component" gets only its getter here and has no setter; the list can be read but not rearranged
// through it.
PPropertyAccessor s_entity[] = {
    property("GameActor", PE_PROPERTY_TEXT, wacEntity::s_element, &getGameActor),
    property("RootNode", PE_PROPERTY_LINK, wacEntity::s_element, &getLink<wacEntity, &wacEntity::getRootNode>),
    property("Position", PE_PROPERTY_FLOAT3, wacEntity::s_element, &getPlacement<&wacEntity::getPosition>,
             &setPlacement<&wacEntity::setPosition>),
    property("Orientation", PE_PROPERTY_FLOAT3, wacEntity::s_element, &getPlacement<&wacEntity::getOrientation>,
             &setPlacement<&wacEntity::setOrientation>),
    property("Scale", PE_PROPERTY_FLOAT3, wacEntity::s_element, &getPlacement<&wacEntity::getScale>,
             &setPlacement<&wacEntity::setScale>),
    property("Component", PE_PROPERTY_LINK, wacEntity::s_element, &getComponent),
};

// ---- Path networks -------------------------------------------------------------------

using Network = wpaPathNetworkObject;

// No path controller reports a state to the network object yet.
int32_t getControllerState(void* value, const PBase*, uint32_t)
{
    *static_cast<const char**>(value) = "";
    return c_ok;
}
// The number becomes part of the name and is not passed to the getter, so the ten records behave
// alike and differ only in what they are called.
#define WGA_CONTROLLER(i) property("ControllerState_" #i, PE_PROPERTY_TEXT, Network::s_element, &getControllerState)

// The two debug switches are plain fields of the network object, read and written directly.
// "Layer" accepts a write without keeping it.
PPropertyAccessor s_pathNetwork[] = {
    property("Layer", PE_PROPERTY_UNSIGNED, Network::s_element, &getLayer<Network>, &ignoreValue),
    property("ShowDebugNoZBuffer", PE_PROPERTY_BOOL, Network::s_element, &getMember<&Network::m_showDebugNoZBuffer>,
             &setMember<&Network::m_showDebugNoZBuffer>),
    property("ShowDebugRayCast", PE_PROPERTY_BOOL, Network::s_element, &getMember<&Network::m_showDebugRayCast>,
             &setMember<&Network::m_showDebugRayCast>),
    WGA_CONTROLLER(0),
    WGA_CONTROLLER(1),
    WGA_CONTROLLER(2),
    WGA_CONTROLLER(3),
    WGA_CONTROLLER(4),
    WGA_CONTROLLER(5),
    WGA_CONTROLLER(6),
    WGA_CONTROLLER(7),
    WGA_CONTROLLER(8),
    WGA_CONTROLLER(9),
};
#undef WGA_CONTROLLER

// The name is set through the cutscene's own function, so the cutscene can act on the new name.
PPropertyAccessor s_cutscene[] = {
    property("CutsceneName", PE_PROPERTY_TEXT, wacCutscene::s_element,
             &getText<wacCutscene, &wacCutscene::getCutsceneName>,
             &setTextCall<wacCutscene, &wacCutscene::setCutsceneName>),
};

// ---- Prefabs ---------------------------------------------------------------------------------

// The root element of a tree.
const wacPrefabInstance* rootOf(const PBase* object) { return as<wacPrefabTree>(object).getRoot(); }

// The asset has no name of its own in this list; what is shown is the name of the database that
// holds it.
PPropertyAccessor s_prefabAsset[] = {
    property("Name", PE_PROPERTY_TEXT, wacPrefabAsset::s_element,
             [](void* value, const PBase* object, uint32_t) -> int32_t
             {
                 // An asset outside a database, or in a database without a name, reads as an empty
                 // text. The reader therefore gets a valid string in each case and needs no null
                 // test.
                 const PSSG::PDatabase* database = as<wacPrefabAsset>(object).getDatabase();
                 *static_cast<const char**>(value) =
                     database != nullptr && database->getName() != nullptr ? database->getName() : "";
                 return c_ok;
             }),
};

// "Instantiated" is both a state and a command: reading asks whether the instance exists, writing
// passes true or false to setInstantiated.
PPropertyAccessor s_prefabInstance[] = {
    property("Instantiated", PE_PROPERTY_BOOL, wacPrefabLevelInstance::s_element,
             &getCall<wacPrefabLevelInstance, &wacPrefabLevelInstance::isInstantiated>,
             &setCall<wacPrefabLevelInstance, bool, &wacPrefabLevelInstance::setInstantiated>),
    // An action: the patches go into the prefab, whose files are saved; a
    // save that failed is the setter's answer.
    property("TransfertPatchsToPrefab", PE_PROPERTY_BOOL, wacPrefabLevelInstance::s_element, &readsFalse,
             [](PBase* object, const void*, uint32_t) -> int32_t {
                 // The written value is not looked at, so writing false starts the transfer as
                 // well. A caller that restores saved property values must leave this one out, or
                 // it will change and save the prefab.
                 return as<wacPrefabLevelInstance>(object).transferPatchesToPrefab() ? c_ok
                                                                                     : PSSG::PE_RESULT_UNKNOWN_ERROR;
             }),
};

// The element lists show as many items as the root has children, at most
// this many, each an empty text.
int32_t countElements(uint32_t* count, const PBase* object)
{
    // A tree without a root counts as an empty list.
    const wacPrefabInstance* root = rootOf(object);
    // The smaller of the two numbers is used: a root with 3 children gives 3 unless the limit is
    // lower, and a root with more children than the limit gives the limit. The count comes from
    // the root's direct children, not from the whole tree below it.
    const uint32_t children = root != nullptr ? root->getChildCount() : 0;
    *count = children < wacPrefabTree::c_maxListedElements ? children : wacPrefabTree::c_maxListedElements;
    return c_ok;
}

// Takes the place of a real item text for both element lists; the index is not used, so each item
// answers the same.
int32_t emptyText(void* value, const PBase*, uint32_t)
{
    *static_cast<const char**>(value) = "";
    return c_ok;
}

// Getters that need the root deal with its absence themselves: the name then reads empty, the link
// null, the versions 0 and the flags false, each with c_ok. "ClearPatchs" and "Compile" are
// actions that read false and run on any write, whatever the value; when they fail the setter
// answers PE_RESULT_UNKNOWN_ERROR. "Dirty" asks the tree and not the root.
PPropertyAccessor s_prefabTree[] = {
    property("AncestorAssetName", PE_PROPERTY_TEXT, wacPrefabTree::s_element,
             [](void* value, const PBase* object, uint32_t) -> int32_t
             {
                 const wacPrefabInstance* root = rootOf(object);
                 *static_cast<const char**>(value) = root != nullptr ? root->getAncestorName() : "";
                 return c_ok;
             }),
    property("AncestorAsset", PE_PROPERTY_LINK, wacPrefabTree::s_element,
             [](void* value, const PBase* object, uint32_t) -> int32_t
             {
                 const wacPrefabInstance* root = rootOf(object);
                 *static_cast<const PBase**>(value) = root != nullptr ? root->getAsset() : nullptr;
                 return c_ok;
             }),
    property("IsPatched", PE_PROPERTY_BOOL, wacPrefabTree::s_element,
             [](void* value, const PBase* object, uint32_t) -> int32_t
             {
                 // The root is tested first, and && then skips hasPatch when there is none, so a
                 // tree without a root reads as not patched.
                 const wacPrefabInstance* root = rootOf(object);
                 *static_cast<bool*>(value) = root != nullptr && root->hasPatch(nullptr, true);
                 return c_ok;
             }),
    property("ClearPatchs", PE_PROPERTY_BOOL, wacPrefabTree::s_element, &readsFalse,
             [](PBase* object, const void*, uint32_t) -> int32_t
             { return as<wacPrefabTree>(object).clearPatchesAndRebuild() ? c_ok : PSSG::PE_RESULT_UNKNOWN_ERROR; }),
    property("IsUpToDate", PE_PROPERTY_BOOL, wacPrefabTree::s_element,
             [](void* value, const PBase* object, uint32_t) -> int32_t
             {
                 // Three conditions, tested in this order: the tree has no pending changes, it has
                 // a root, and the root reports itself up to date. A dirty tree reads false
                 // without the root being asked, and the null test must stay in front of the call
                 // that uses the root.
                 const wacPrefabTree& tree = as<wacPrefabTree>(object);
                 *static_cast<bool*>(value) =
                     !tree.isDirty() && tree.getRoot() != nullptr && tree.getRoot()->isUpToDate(true);
                 return c_ok;
             }),
    property("Dirty", PE_PROPERTY_BOOL, wacPrefabTree::s_element, &getCall<wacPrefabTree, &wacPrefabTree::isDirty>),
    property("Version", PE_PROPERTY_UNSIGNED, wacPrefabTree::s_element,
             [](void* value, const PBase* object, uint32_t) -> int32_t
             {
                 // A result of 0 may mean that there is no root as well as a root whose version is
                 // 0; "AncestorAsset" or the names have to be consulted to tell more.
                 const wacPrefabInstance* root = rootOf(object);
                 *static_cast<uint32_t*>(value) = root != nullptr ? root->getVersion() : 0;
                 return c_ok;
             }),
    property("AncestorVersion", PE_PROPERTY_UNSIGNED, wacPrefabTree::s_element,
             [](void* value, const PBase* object, uint32_t) -> int32_t
             {
                 const wacPrefabInstance* root = rootOf(object);
                 // Two things can be missing, the root or its ancestor, and either makes the
                 // version read 0. The ancestor is asked only after the root is known to exist.
                 const wacPrefabElement* ancestor = root != nullptr ? root->getAncestor() : nullptr;
                 *static_cast<uint32_t*>(value) = ancestor != nullptr ? ancestor->getVersion() : 0;
                 return c_ok;
             }),
    property("Compile", PE_PROPERTY_BOOL, wacPrefabTree::s_element, &readsFalse,
             [](PBase* object, const void*, uint32_t) -> int32_t
             { return as<wacPrefabTree>(object).compile(false) ? c_ok : PSSG::PE_RESULT_UNKNOWN_ERROR; }),
    property("ElementIds", PE_PROPERTY_TEXT, wacPrefabTree::s_element, &emptyText),
    property("ElementNames", PE_PROPERTY_TEXT, wacPrefabTree::s_element, &emptyText),
};

// ---- The path manager ------------------------------------------------------------------

using PathManager = wpaPathManager;

// "NavLevel" gives whichever controller is current at the time of the read. Since "RunNavAllLevel"
// replaces that controller, a link that was read before the write should be read again and not
// used any longer.
PPropertyAccessor s_pathManager[] = {
    // An action: reads false; writing, whatever the value, replaces the
    // nav-level controller by one that covers the whole level.
    property("RunNavAllLevel", PE_PROPERTY_BOOL, PathManager::s_element, &readsFalse,
             [](PBase* object, const void*, uint32_t) -> int32_t
             {
                 as<PathManager>(object).runNavLevelOnWholeLevel();
                 return c_ok;
             }),
    property("UseNavLevel", PE_PROPERTY_BOOL, PathManager::s_element,
             &getCall<PathManager, &PathManager::isNavLevelUsed>,
             &setCall<PathManager, bool, &PathManager::setNavLevelUsed>),
    property("NavLevel", PE_PROPERTY_LINK, PathManager::s_element,
             [](void* value, const PBase* object, uint32_t) -> int32_t
             {
                 *static_cast<const PBase**>(value) = as<PathManager>(object).getNavLevel();
                 return c_ok;
             }),
};

// ---- Path nodes ------------------------------------------------------------------------

using PathNode = wpaPathNodeObject;

// One table serves both masks.
const CommonCore::tvEnumDesc<uint32_t> c_passableMasks[] = {
    {"NONE", 0}, {"ALL", PathNode::c_allPassable}, {nullptr, 0}};

// The object is not used: the mask is a static of the class, so the property shows the same number
// on each node.
int32_t getDebugMask(void* value, const PBase*, uint32_t)
{
    *static_cast<uint32_t*>(value) = PathNode::s_debugPassableMask;
    return c_ok;
}
int32_t setDebugMask(PBase*, const void* value, uint32_t)
{
    // Writing it on one node changes it for all of them, in contrast to "PassableMask", which
    // belongs to the single node. A static cannot be named by a member pointer, so setMember would
    // not fit.
    PathNode::s_debugPassableMask = *static_cast<const uint32_t*>(value);
    return c_ok;
}

// The kind is fixed to bool, so the member must be one. The field is set directly and the node is
// not told.
#define WGA_NODE_FLAG(name, member)                                                                                    \
    property(name, PE_PROPERTY_BOOL, PathNode::s_element, &getMember<&PathNode::member>, &setMember<&PathNode::member>)

// Both masks use c_passableMasks, whose names cover only no bits and all bits. A mask with some
// bits set is still stored and read as a number but has no name in the table. "PathManager"
// ignores the node it is asked on, while "Network" reads that node's own pointer; neither link can
// be written.
PPropertyAccessor s_pathNode[] = {
    // No path manager is a scene-graph object yet.
    // The manager of the process; null before it exists.
    property("PathManager", PE_PROPERTY_LINK, PathNode::s_element,
             [](void* value, const PBase*, uint32_t) -> int32_t
             {
                 *static_cast<const PBase**>(value) = wpaPathManager::s_instance;
                 return c_ok;
             }),
    WGA_NODE_FLAG("IsDynamic", m_isDynamic),
    enumeration("PassableMask", PathNode::s_element, &getMember<&PathNode::m_passableMask>,
                &setMember<&PathNode::m_passableMask>, c_passableMasks),
    WGA_NODE_FLAG("UpdateNeighbours", m_updateNeighbours),
    property("Network", PE_PROPERTY_LINK, PathNode::s_element,
             [](void* value, const PBase* object, uint32_t) -> int32_t
             {
                 *static_cast<const PBase**>(value) = as<PathNode>(object).m_network;
                 return c_ok;
             }),
    property("AccessiblityMax", PE_PROPERTY_UNSIGNED, PathNode::s_element, &getMember<&PathNode::m_accessibilityMax>,
             &setMember<&PathNode::m_accessibilityMax>),
    WGA_NODE_FLAG("DebugAStar_START", m_debugAStarStart),
    WGA_NODE_FLAG("DebugAStar_END", m_debugAStarEnd),
    enumeration("DebugPassableMask", PathNode::s_element, &getDebugMask, &setDebugMask, c_passableMasks),
    WGA_NODE_FLAG("DebugRaycasts", m_debugRaycasts),
    WGA_NODE_FLAG("DebugAllRaycasts", m_debugAllRaycasts),
    WGA_NODE_FLAG("DebugClearRaycasts", m_debugClearRaycasts),
};
#undef WGA_NODE_FLAG

// ---- The lists ------------------------------------------------------------------------

PropertyList s_visibilityZoneList(wgaVisibilityZone::s_element, "PObject", s_visibilityZone);
// Each list stands below its table, because static objects of one source file are constructed from
// top to bottom. This code passes on the addresses of the element objects and reads nothing from
// them.
PropertyList s_levelPropertiesList(wgaLevelProperties::s_element, "LevelProperties", s_levelProperties);
PropertyList s_cutsceneSetList(wgaNightDayCutsceneSet::s_element, "NightDayCutsceneSet", s_cutsceneSet);
PropertyList s_channelsList(wgaNightDayChannels::s_element, "NightDayChannels", s_channels);
PropertyList s_nightDayList(wgaNightDayProperties::s_element, "NightDayProperties", s_nightDay);
PropertyList s_rainList(wgaRain::s_element, "Rain", s_rain);
PropertyList s_windList(wgaWind::s_element, "Wind", s_wind);
PropertyList s_postProcessZoneList(PostProcessZone::s_element, "UberPostProcessZoneComponent", s_postProcessZone);
PropertyList s_streamingZoneList(wgaStreamingZone::s_element, "StreamingZone", s_streamingZone);
// The second argument is a group text handed to the definition. It need not be the class's name:
// this list uses "PBase", and the list below uses "wgaStaticTrigger" for a streaming trigger.
PropertyList s_actionsList(wgaStreamingActions::s_element, "PBase", s_actions);
PropertyList s_streamingTriggerList(wgaStreamingTrigger::s_element, "wgaStaticTrigger", s_streamingTrigger);
PropertyList s_twoWayTriggerList(wgaTwoWayStreamingTrigger::s_element, "wgaStaticTrigger", s_twoWayTrigger);
PropertyList s_zoneListComponentList(wgaStreamingZoneListComponent::s_element, "wacComponent", s_zoneListComponent);
PropertyList s_zoneListObjectList(wgaStreamingZoneListObject::s_element, "wacComponent", s_zoneListObject);
PropertyList s_twoWayZoneListList(wgaTwoWayStreamingZoneList::s_element, "wacComponentType", s_twoWayZoneList);
PropertyList s_schedulerList(wgaStreamingScheduler::s_element, "StreamingScheduler", s_scheduler);
PropertyList s_streamingMenuList(wgaStreamingMenu::s_element, "StreamingMenu", s_streamingMenu);
PropertyList s_dynamicTriggerList(wgaDynamicTrigger::s_element, "DynamicTrigger", s_dynamicTrigger);
PropertyList s_dynamicTargetList(wgaDynamicTriggerTarget::s_element, "DynamicTriggerTarget", s_dynamicTarget);
PropertyList s_staticTriggerList(wgaStaticTrigger::s_element, "StaticTrigger", s_staticTrigger);
PropertyList s_staticTargetList(wgaStaticTriggerTarget::s_element, "StaticTriggerTarget", s_staticTarget);
// These two types have no records of their own. They are built as bare definitions with a count of
// 0 and a null array, because PropertyList takes an array and C++ has none of length zero. That is
// also why the registering loop names them without m_definition.
PPropertyDefinition s_componentList(&wacComponent::s_element, "Component", 0, nullptr);
PPropertyDefinition s_gameComponentList(&wacGameComponent::s_element, "GameComponent", 0, nullptr);
PropertyList s_entityList(wacEntity::s_element, "Entity", s_entity);
// The group name is the class name in double quotes, quotes included.
PropertyList s_cutsceneList(wacCutscene::s_element, "\"wacCutscene\"", s_cutscene);
PropertyList s_prefabTreeList(wacPrefabTree::s_element, "PrefabTree", s_prefabTree);
PropertyList s_prefabAssetList(wacPrefabAsset::s_element, "PrefabAsset", s_prefabAsset);
PropertyList s_prefabInstanceList(wacPrefabLevelInstance::s_element, "PrefabLevelInstance", s_prefabInstance);
PropertyList s_pathManagerList(wpaPathManager::s_element, "PathManager", s_pathManager);
PropertyList s_pathNodeList(wpaPathNodeObject::s_element, "PathNode", s_pathNode);
PropertyList s_pathNetworkList(wpaPathNetworkObject::s_element, "PathNetwork", s_pathNetwork);

// ---- Lightning --------------------------------------------------------------------

using Bolt = dnoFxLightning;
using BoltSettings = dnoFxLightningSettings;
constexpr const char* c_lightningFilter = "(*.pgz)|*.pgz";
constexpr const char* c_lightningFolder = "data/fx";

// Three floats answered and taken by member functions G and S.
template <class C, auto G>
int32_t getFloat3Call(void* value, const PBase* object, uint32_t)
{
    // Here the member function itself returns the address of the floats, unlike getFloats, which
    // takes the address of a field. It must not return null, and three floats have to stand behind
    // the pointer.
    std::memcpy(value, (as<C>(object).*G)(), sizeof(float) * 3);
    return c_ok;
}
// S receives the caller's buffer directly, with no length. It may read three floats and has to
// copy what it wants to keep, since the buffer is the caller's.
template <class C, auto S>
int32_t setFloat3Call(PBase* object, const void* value, uint32_t)
{
    (as<C>(object).*S)(static_cast<const float*>(value));
    return c_ok;
}
// The settings file is named by each of the four file properties.
int32_t getBoltSettingsFile(void* value, const PBase* object, uint32_t)
{
    // No settings file yet is shown as an empty text, so the reader never gets a null pointer from
    // this property. The four file properties read alike and differ only in what a write does.
    const char* file = as<Bolt>(object).getSettingsFile();
    *static_cast<const char**>(value) = file != nullptr ? file : "";
    return c_ok;
}
// S is one of the bolt's file operations. Its result is dropped by the cast to void, so the answer
// is c_ok whatever came of the load or save; this differs from the prefab actions, which turn a
// failure into an error code.
template <auto S>
int32_t setBoltFile(PBase* object, const void* value, uint32_t)
{
    (void)(as<Bolt>(object).*S)(static_cast<const char*>(value));
    return c_ok;
}
PPropertyAccessor saveFileName(const char* name, PPropertyGetter getter, PPropertySetter setter)
{
    // Starts from the record for opening a file and alters one field, so the owner, filter and
    // folder of the save entries stay equal to those of the load entries.
    PPropertyAccessor accessor = fileName(name, Bolt::s_element, getter, setter, c_lightningFilter, c_lightningFolder);
    accessor.m_openFile = 0; // a new file may be named
    return accessor;
}

// The node at either end can be read as a link but not set through it; what can be written is the
// node's name and a point local to it. The four settings properties all name the same file, and
// the write decides the operation: load, import, save under a name, or save a copy.
PPropertyAccessor s_lightning[] = {
    property("Settings", PE_PROPERTY_LINK, Bolt::s_element, &getLink<Bolt, &Bolt::getSettings>),
    property("Start", PE_PROPERTY_FLOAT3, Bolt::s_element, &getFloat3Call<Bolt, &Bolt::getStart>,
             &setFloat3Call<Bolt, &Bolt::setStart>),
    property("End", PE_PROPERTY_FLOAT3, Bolt::s_element, &getFloat3Call<Bolt, &Bolt::getEnd>,
             &setFloat3Call<Bolt, &Bolt::setEnd>),
    property("StartNode", PE_PROPERTY_LINK, Bolt::s_element, &getLink<Bolt, &Bolt::getStartNode>),
    property("StartNodeName", PE_PROPERTY_TEXT, Bolt::s_element, &getText<Bolt, &Bolt::getStartNodeName>,
             &setTextCall<Bolt, &Bolt::setStartNodeName>),
    property("StartNodeLocal", PE_PROPERTY_FLOAT3, Bolt::s_element, &getFloat3Call<Bolt, &Bolt::getStartNodeLocal>,
             &setFloat3Call<Bolt, &Bolt::setStartNodeLocal>),
    property("EndNode", PE_PROPERTY_LINK, Bolt::s_element, &getLink<Bolt, &Bolt::getEndNode>),
    property("EndNodeName", PE_PROPERTY_TEXT, Bolt::s_element, &getText<Bolt, &Bolt::getEndNodeName>,
             &setTextCall<Bolt, &Bolt::setEndNodeName>),
    property("EndNodeLocal", PE_PROPERTY_FLOAT3, Bolt::s_element, &getFloat3Call<Bolt, &Bolt::getEndNodeLocal>,
             &setFloat3Call<Bolt, &Bolt::setEndNodeLocal>),
    fileName("LoadSettings", Bolt::s_element, &getBoltSettingsFile, &setBoltFile<&Bolt::loadSettingsFile>,
             c_lightningFilter, c_lightningFolder),
    fileName("ImportSettings", Bolt::s_element, &getBoltSettingsFile, &setBoltFile<&Bolt::importSettings>,
             c_lightningFilter, c_lightningFolder),
    saveFileName("SaveSettings", &getBoltSettingsFile, &setBoltFile<&Bolt::saveSettingsAs>),
    saveFileName("SaveSettingsAsCopy", &getBoltSettingsFile, &setBoltFile<&Bolt::saveSettingsTo>),
};

// The values are taken from the enumerators and not written as numbers, so this table follows if
// their numbering changes. c_zoneShapeTypes and c_streamingTypes hold plain numbers and would have
// to be edited by hand.
const CommonCore::tvEnumDesc<uint32_t> c_fullSizeNames[] = {{"Auto", BoltSettings::FULLSIZE_AUTO},
                                                            {"On", BoltSettings::FULLSIZE_ON},
                                                            {"Off", BoltSettings::FULLSIZE_OFF},
                                                            {nullptr, 0}};

// Values are read straight from the fields but written through setters, so the settings object
// takes part in each change. Replacing setCall by setMember here would still store the number but
// skip that code.
PPropertyAccessor s_lightningSettings[] = {
    property("SegmentLength", PE_PROPERTY_FLOAT, BoltSettings::s_element, &getMember<&BoltSettings::segmentLength>,
             &setCall<BoltSettings, float, &BoltSettings::setSegmentLength>),
    property("Frequency", PE_PROPERTY_FLOAT, BoltSettings::s_element, &getMember<&BoltSettings::frequency>,
             &setCall<BoltSettings, float, &BoltSettings::setFrequency>),
    property("Speed", PE_PROPERTY_FLOAT, BoltSettings::s_element, &getMember<&BoltSettings::speed>,
             &setCall<BoltSettings, float, &BoltSettings::setSpeed>),
    property("Displacement", PE_PROPERTY_FLOAT, BoltSettings::s_element, &getMember<&BoltSettings::displacement>,
             &setCall<BoltSettings, float, &BoltSettings::setDisplacement>),
    property("Radius", PE_PROPERTY_FLOAT, BoltSettings::s_element, &getMember<&BoltSettings::radius>,
             &setCall<BoltSettings, float, &BoltSettings::setRadius>),
    enumeration("FullSize", BoltSettings::s_element, &getMember<&BoltSettings::fullSize>,
                &setCall<BoltSettings, uint32_t, &BoltSettings::setFullSize>, c_fullSizeNames),
};

// Bolts and their settings are separate types with separate lists; the "Settings" link of a bolt
// leads from one to the other.
PropertyList s_lightningList(Bolt::s_element, "FxLighting", s_lightning);
PropertyList s_lightningSettingsList(BoltSettings::s_element, "FxLightingSettings", s_lightningSettings);

// ---- Ground patch -----------------------------------------------------------------

int32_t getPatchModelFile(void* value, const PBase* object, uint32_t)
{
    *static_cast<const char**>(value) = const_cast<dnoPatch&>(as<dnoPatch>(object)).getResources().getFirstFileName();
    return c_ok;
}
// What is shown as "PatchID" is the version number of the patch's editable resource, so it
// identifies a state of that resource and not the object in the scene.
int32_t getPatchId(void* value, const PBase* object, uint32_t)
{
    *static_cast<uint32_t*>(value) = as<dnoPatch>(object).getEditableResource().getVersion();
    return c_ok;
}

// The extent and the density can be written. The subdivision counts, the model file and the id can
// only be read, so someone who wants other subdivisions has to work through the two writable
// values or the patch's own functions.
PPropertyAccessor s_patch[] = {
    property("BB_extend", PE_PROPERTY_FLOAT3, dnoPatch::s_element, &getFloat3Call<dnoPatch, &dnoPatch::getExtent>,
             &setFloat3Call<dnoPatch, &dnoPatch::setExtent>),
    property("TrianglePerSquareMeter", PE_PROPERTY_FLOAT, dnoPatch::s_element,
             &getCall<dnoPatch, &dnoPatch::getDensity>, &setCall<dnoPatch, float, &dnoPatch::setDensity>),
    property("SubdivisionsX", PE_PROPERTY_UNSIGNED, dnoPatch::s_element,
             &getCall<dnoPatch, &dnoPatch::getSubdivisionsX>),
    property("SubdivisionsY", PE_PROPERTY_UNSIGNED, dnoPatch::s_element,
             &getCall<dnoPatch, &dnoPatch::getSubdivisionsY>),
    property("ModelFilename", PE_PROPERTY_TEXT, dnoPatch::s_element, &getPatchModelFile),
    property("PatchID", PE_PROPERTY_UNSIGNED, dnoPatch::s_element, &getPatchId),
};

// The last list of the file. Like the others it takes effect only once wgaRegisterPropertyLists
// has linked its definition.
PropertyList s_patchList(dnoPatch::s_element, "dnoPatch", s_patch);

// The record named name of a list.
template <size_t N>
PPropertyAccessor& find(PPropertyAccessor (&properties)[N], const char* name)
{
    // A plain search from the front with an exact, case-sensitive comparison. The reference
    // returned is to the record in the static table, so what a caller assigns to it is also seen
    // by the list that points to that record.
    for (PPropertyAccessor& property : properties)
    {
        if (std::strcmp(property.m_name, name) == 0)
            return property;
    }
    // The function returns a reference and so must name some record even here. A misspelt name
    // would make the caller alter the table's last entry without any error, so a property renamed
    // in its table must be renamed in the find call too.
    return properties[N - 1]; // not reached: the names are this file's
}

// The enumerations' ranges, from their tables.
template <size_t N>
void computeRanges(PPropertyAccessor (&properties)[N])
{
    // Goes over the whole table, so enumerations may stand anywhere among other properties.
    for (PPropertyAccessor& property : properties)
    {
        // The table pointer was stored in the record by enumeration(). Handing it back through
        // setEnumTable looks redundant but is the step that works out the range; records of other
        // kinds have no table and are left alone.
        if (property.m_kind == PSSG::PE_PROPERTY_ENUM)
            property.setEnumTable(property.m_enumTable);
    }
}
} // namespace

// Completes the records first and links the definitions afterwards, so that a definition is whole
// when s_link receives it. The lists hold pointers to the records, which is why changes made here
// reach them. A new list has to be added to the loop below as well as defined above, or it is not
// linked. The static tables are changed without a lock, so this must be done before other threads
// read them.
void wgaRegisterPropertyLists()
{
    // One call for each table that contains an enumeration. Adding the first enumeration to
    // another table, such as the one for the rain, calls for another line here.
    computeRanges(s_streamingZone);
    computeRanges(s_streamingTrigger);
    computeRanges(s_dynamicTrigger);
    computeRanges(s_pathNode);
    computeRanges(s_lightningSettings);
    // The lookup is by name, so this text and the one in s_levelProperties must be the same.
    setUpCutsceneSetList(find(s_levelProperties, "NightDayCutsceneSets"));
    // Gives the link a length, so that getComponent can be asked for each index below it. No add,
    // remove or exchange operation is set, unlike the cutscene sets.
    find(s_entity, "Component").m_counter = &countComponents;
    // Both element lists use one counter and therefore have the same length in a given tree.
    find(s_prefabTree, "ElementIds").m_counter = &countElements;
    find(s_prefabTree, "ElementNames").m_counter = &countElements;

    // In this order; a type's list is found by its element type, not by its
    // place in the list.
    for (PPropertyDefinition* definition : {&s_visibilityZoneList.m_definition,
                                            &s_levelPropertiesList.m_definition,
                                            &s_cutsceneSetList.m_definition,
                                            &s_channelsList.m_definition,
                                            &s_nightDayList.m_definition,
                                            &s_rainList.m_definition,
                                            &s_windList.m_definition,
                                            &s_postProcessZoneList.m_definition,
                                            &s_streamingZoneList.m_definition,
                                            &s_actionsList.m_definition,
                                            &s_streamingTriggerList.m_definition,
                                            &s_twoWayTriggerList.m_definition,
                                            &s_zoneListComponentList.m_definition,
                                            &s_zoneListObjectList.m_definition,
                                            &s_twoWayZoneListList.m_definition,
                                            &s_schedulerList.m_definition,
                                            &s_streamingMenuList.m_definition,
                                            &s_dynamicTriggerList.m_definition,
                                            &s_dynamicTargetList.m_definition,
                                            &s_staticTriggerList.m_definition,
                                            &s_staticTargetList.m_definition,
                                            &s_componentList,
                                            &s_gameComponentList,
                                            &s_cutsceneList.m_definition,
                                            &s_entityList.m_definition,
                                            &s_prefabTreeList.m_definition,
                                            &s_prefabAssetList.m_definition,
                                            &s_prefabInstanceList.m_definition,
                                            &s_pathManagerList.m_definition,
                                            &s_pathNetworkList.m_definition,
                                            &s_pathNodeList.m_definition,
                                            &s_lightningList.m_definition,
                                            &s_lightningSettingsList.m_definition,
                                            &s_patchList.m_definition})
        PPropertyDefinition::s_link(definition);
}

} // namespace Tarvel
