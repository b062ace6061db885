// wgaLevelProperties.cpp
#include "engine/world/worldgame/wgaLevelProperties.h"

#include "common/commoncore/tvResourceHandler.h"
#include "common/commoncore/tvStringUtil.h"
#include "common/utility/urm/urmResourceManager.h"
#include "engine/appli/appTarvelInterface.h"
#include "engine/display/displayrender/frame/dreRenderManager.h"
#include "engine/display/displayrender/frame/dreUberPostProcess.h"
#include "engine/display/displayrender/lighting/dreLightRenderer.h"
#include "engine/world/worldgame/wgaAttributeExchange.h"
#include "engine/world/worldgame/wgaLevel.h"
#include "engine/world/worldpath/wpaNavMeshLevelContext.h"
#include "game/gamecore/gcoGameInterface.h"
#include "scenegraph/core/PSSGDatabase.h"
#include "scenegraph/core/PSSGElement.h"
#include "scenegraph/io/PSSGDatabaseReadWrite.h"
#include "scenegraph/io/PSSGParser.h"

#include <algorithm>
#include <iterator>
#include <utility>

namespace Tarvel
{
using PSSG::PResult;

namespace
{
// ---- "LevelProperties" attributes, in the order written -----------------------------------
int32_t s_skyboxIndex = 0;
// These variables hold the index by which the parser knows each attribute. The definition table
// below stores their addresses, and exchangeAttributes passes their values to the exchange or the
// parser, so a new attribute needs a variable, a table entry and an exchange call.
int32_t s_useTextureIndex = 0;
int32_t s_skyboxColourIndex = 0;
int32_t s_skyTopIndex = 0;
int32_t s_skyMiddleIndex = 0;
int32_t s_skyBottomIndex = 0;
int32_t s_frontLightColourIndex = 0;
int32_t s_backLightColourIndex = 0;
int32_t s_skyTopIntensityIndex = 0;
int32_t s_skyMiddleIntensityIndex = 0;
int32_t s_skyBottomIntensityIndex = 0;
int32_t s_frontLightIntensityIndex = 0;
int32_t s_frontLightOrientationIndex = 0;
int32_t s_frontLightElevationIndex = 0;
int32_t s_backLightIntensityIndex = 0;
int32_t s_backLightOrientationIndex = 0;
int32_t s_backLightElevationIndex = 0;
// One index per cascade; entry i goes with m_splitDistances[i], in the table as well as in the
// loop of exchangeAttributes.
int32_t s_splitIndices[wgaLevelProperties::c_splitCount] = {};
int32_t s_physicMeshRatioIndex = 0;
int32_t s_physicTerrainRatioIndex = 0;
int32_t s_lodDistanceIndex = 0;
int32_t s_lodRatioIndex = 0;
int32_t s_cullingScreenAreaIndex = 0;
int32_t s_cullingDistanceIndex = 0;
int32_t s_candelaIndex = 0;
int32_t s_undergrowthIndex = 0;
int32_t s_waterSimIndex = 0;
int32_t s_levelVectorIndices[2] = {};
int32_t s_levelPhaseIndex = 0;
int32_t s_levelValueIndex = 0;
// Number of sets in use, kept in the file because the set objects found by linkLevelObjects can
// outnumber them.
int32_t s_setCountIndex = 0;
// Read from older files only.
int32_t s_oldSplitDistancesIndex = 0;
int32_t s_splitBoxIndex = 0;
int32_t s_oldSplitDistances2Index = 0;
int32_t s_oldShaderLodDistanceIndex = 0;
int32_t s_oldShaderLodRatioIndex = 0;
// Apart from s_cutsceneIndices: these belong to "LevelProperties", where old files kept their
// single set, while the others belong to the "NightDaySet" objects.
int32_t s_oldCutsceneIndices[wgaNightDayCutsceneSet::c_cutsceneCount] = {};

using PSSG::PE_ATTRIBUTE_KIND_FLOAT;
using PSSG::PE_ATTRIBUTE_KIND_FLOAT3;
using PSSG::PE_ATTRIBUTE_KIND_FLOAT4;
using PSSG::PE_ATTRIBUTE_KIND_INT;
using PSSG::PE_ATTRIBUTE_KIND_STRING;

// The kind of an entry has to agree with the call that exchanges it: STRING with text, INT with
// integer or boolean, FLOAT with number and FLOAT3 with float3. The two FLOAT4 split entries are
// read straight from the parser into a float[4].
PSSG::PAttributeDefinition s_propertiesAttributes[] = {
    {"Skybox", &s_skyboxIndex, PE_ATTRIBUTE_KIND_STRING},
    {"UseTexture", &s_useTextureIndex, PE_ATTRIBUTE_KIND_INT},
    {"SkyboxColor", &s_skyboxColourIndex, PE_ATTRIBUTE_KIND_FLOAT3},
    {"SkyTop", &s_skyTopIndex, PE_ATTRIBUTE_KIND_FLOAT3},
    {"SkyMiddle", &s_skyMiddleIndex, PE_ATTRIBUTE_KIND_FLOAT3},
    {"SkyBottom", &s_skyBottomIndex, PE_ATTRIBUTE_KIND_FLOAT3},
    // The files have always spelt it so; the editor shows "FrontLightColor".
    {"FontLightColor", &s_frontLightColourIndex, PE_ATTRIBUTE_KIND_FLOAT3},
    {"BackLightColor", &s_backLightColourIndex, PE_ATTRIBUTE_KIND_FLOAT3},
    {"SkyTopIntensity", &s_skyTopIntensityIndex, PE_ATTRIBUTE_KIND_FLOAT},
    {"SkyMiddleIntensity", &s_skyMiddleIntensityIndex, PE_ATTRIBUTE_KIND_FLOAT},
    {"SkyBottomIntensity", &s_skyBottomIntensityIndex, PE_ATTRIBUTE_KIND_FLOAT},
    {"FrontLightIntensity", &s_frontLightIntensityIndex, PE_ATTRIBUTE_KIND_FLOAT},
    {"FrontLightOrientation", &s_frontLightOrientationIndex, PE_ATTRIBUTE_KIND_FLOAT},
    {"FrontLightElevation", &s_frontLightElevationIndex, PE_ATTRIBUTE_KIND_FLOAT},
    {"BackLightIntensity", &s_backLightIntensityIndex, PE_ATTRIBUTE_KIND_FLOAT},
    {"BackLightOrientation", &s_backLightOrientationIndex, PE_ATTRIBUTE_KIND_FLOAT},
    {"BackLightElevation", &s_backLightElevationIndex, PE_ATTRIBUTE_KIND_FLOAT},
    {"SplitDistances", &s_oldSplitDistancesIndex, PE_ATTRIBUTE_KIND_FLOAT4},
    {"SplitDistances2", &s_oldSplitDistances2Index, PE_ATTRIBUTE_KIND_FLOAT4},
    {"Split0Distance", &s_splitIndices[0], PE_ATTRIBUTE_KIND_FLOAT},
    {"Split1Distance", &s_splitIndices[1], PE_ATTRIBUTE_KIND_FLOAT},
    {"Split2Distance", &s_splitIndices[2], PE_ATTRIBUTE_KIND_FLOAT},
    {"Split3Distance", &s_splitIndices[3], PE_ATTRIBUTE_KIND_FLOAT},
    {"Split4Distance", &s_splitIndices[4], PE_ATTRIBUTE_KIND_FLOAT},
    // Declared for the files; the split distances are read from the values above.
    {"SplitBBox", &s_splitBoxIndex, PE_ATTRIBUTE_KIND_FLOAT4},
    {"PhysicMeshOptimizationRatio", &s_physicMeshRatioIndex, PE_ATTRIBUTE_KIND_FLOAT},
    {"PhysicTerrainOptimizationRatio", &s_physicTerrainRatioIndex, PE_ATTRIBUTE_KIND_FLOAT},
    {"WaterSim", &s_waterSimIndex, PE_ATTRIBUTE_KIND_INT},
    {"ShaderLODDistance", &s_oldShaderLodDistanceIndex, PE_ATTRIBUTE_KIND_FLOAT},
    {"ShaderLODRatio", &s_oldShaderLodRatioIndex, PE_ATTRIBUTE_KIND_FLOAT},
    {"LODDistanceShader", &s_lodDistanceIndex, PE_ATTRIBUTE_KIND_FLOAT3},
    {"LODRatioShader", &s_lodRatioIndex, PE_ATTRIBUTE_KIND_FLOAT3},
    {"CullingLightScreenArea", &s_cullingScreenAreaIndex, PE_ATTRIBUTE_KIND_INT},
    {"CullingLightDistanceMin", &s_cullingDistanceIndex, PE_ATTRIBUTE_KIND_FLOAT},
    {"CandelaPerUnit", &s_candelaIndex, PE_ATTRIBUTE_KIND_FLOAT},
    {"UndergrowthDistance", &s_undergrowthIndex, PE_ATTRIBUTE_KIND_FLOAT},
    {"NightDayCutScene0", &s_oldCutsceneIndices[0], PE_ATTRIBUTE_KIND_STRING},
    {"NightDayCutScene1", &s_oldCutsceneIndices[1], PE_ATTRIBUTE_KIND_STRING},
    {"NightDayCutScene2", &s_oldCutsceneIndices[2], PE_ATTRIBUTE_KIND_STRING},
    {"NightDayCutScene3", &s_oldCutsceneIndices[3], PE_ATTRIBUTE_KIND_STRING},
    {"NightDayCutSceneSetsCount", &s_setCountIndex, PE_ATTRIBUTE_KIND_INT},
    {"LevelVector0", &s_levelVectorIndices[0], PE_ATTRIBUTE_KIND_FLOAT3},
    {"LevelVector1", &s_levelVectorIndices[1], PE_ATTRIBUTE_KIND_FLOAT3},
    {"LevelPhase", &s_levelPhaseIndex, PE_ATTRIBUTE_KIND_FLOAT},
    {"LevelValue", &s_levelValueIndex, PE_ATTRIBUTE_KIND_FLOAT},
};

// ---- "NightDaySet" attributes ---------------------------------------------------------------
int32_t s_setIdIndex = 0;
// Filled through s_setAttributes and walked from 0 to c_cutsceneCount - 1 by the set's
// exchangeAttributes.
int32_t s_cutsceneIndices[wgaNightDayCutsceneSet::c_cutsceneCount] = {};

// Every index below c_cutsceneCount needs its entry here, since the set's exchange walks that
// whole range.
PSSG::PAttributeDefinition s_setAttributes[] = {
    {"SetId", &s_setIdIndex, PE_ATTRIBUTE_KIND_STRING},
    {"Cutscene0", &s_cutsceneIndices[0], PE_ATTRIBUTE_KIND_STRING},
    {"Cutscene1", &s_cutsceneIndices[1], PE_ATTRIBUTE_KIND_STRING},
    {"Cutscene2", &s_cutsceneIndices[2], PE_ATTRIBUTE_KIND_STRING},
    {"Cutscene3", &s_cutsceneIndices[3], PE_ATTRIBUTE_KIND_STRING},
};

// The split distances of files that stored the old four-value form.
constexpr float c_defaultSplits[wgaLevelProperties::c_splitCount] = {1000.0f, 3000.0f, 9000.0f, 27000.0f, 81000.0f};
// The old "SplitDistances2" attribute holds four values, so the fifth distance is taken from here.
// It equals the last default above.
constexpr float c_lastSplitDistance = 81000.0f;

// The file version of the database being read; -1 when its file named none.
int32_t fileVersion(const PSSG::PParser& parser)
{
    // A parser without a database gives -1 as well, so callers have one value to test for "version
    // unknown".
    return parser.getDatabase() != nullptr ? parser.getDatabase()->getLowestFileVersion() : -1;
}

// True for a known version from 0 to last inclusive. With last = 7, versions 0 and 7 pass, while 8
// and -1 do not.
bool isVersionUpTo(const PSSG::PParser& parser, int32_t last)
{
    // An unknown version must fail the test: -1 is below every last, and without the first
    // comparison such a file would be read in the old format.
    const int32_t version = fileVersion(parser);
    return version >= 0 && version <= last;
}

// The object named name in database when it is of type, else a new one
// under that name; null when none can be made.
template <typename T>
T* findOrCreate(PSSG::PDatabase* database, const PSSG::PElement* type, const char* name)
{
    PSSG::PObject* object = database->link(name);
    // An object of another type under this name gives null and is left alone; no second object is
    // made under the name. Callers keep the null pointer and do without the object.
    if (object != nullptr)
        return object->isTypeOf(type) ? static_cast<T*>(object) : nullptr;
    return static_cast<T*>(database->createAndAddObject(type, name));
}

// Loads a file before returning, so that a caller may look up its contents right afterwards. An
// empty name is skipped, and the result of the load is dropped: a failure is not reported to the
// caller.
void loadNow(const CommonCore::tvString& fileName)
{
    if (!fileName.empty())
        (void)urmResourceManager::s_utilityResourceManager.synchronousLoading(CommonCore::tvFileNameRef(fileName));
}
} // namespace

// ---- wgaNightDayCutsceneSet -----------------------------------------------------------------------

PSSG::PElement wgaNightDayCutsceneSet::s_element("NightDaySet", &PSSG::PObject::s_create<wgaNightDayCutsceneSet>,
                                                 &PSSG::PObject::s_element, s_setAttributes,
                                                 int32_t(std::size(s_setAttributes)), 0);

// m_owner is not set here. linkLevelObjects sets it for sets found in the database and
// createSetObject for new ones; until then rename has no list to check against.
wgaNightDayCutsceneSet::wgaNightDayCutsceneSet(PSSG::PDatabase* database, const char* name)
    : PSSG::PObject(database, name)
{
}

const PSSG::PElement* wgaNightDayCutsceneSet::getElement() const { return &s_element; }

bool wgaNightDayCutsceneSet::isTypeOf(const PSSG::PElement* type) const { return s_element.isTypeOf(type); }

// Changes the set's id, not the name of its database object: that one carries the number by which
// linkLevelObjects finds the set. A refused name is dropped silently, so a caller that must know
// compares getSetId afterwards.
void wgaNightDayCutsceneSet::rename(const char* name)
{
    if (CommonCore::tvStringUtil::isEqual(m_setId.c_str(), name))
        return;
    // Ids are kept unique within the owner because findNightDaySet returns the first match, and a
    // second set of the same id could not be requested by name. The search covers spare sets too.
    if (m_owner != nullptr && m_owner->findNightDaySet(name) != -1)
        return;
    // A null name is stored as the empty id.
    m_setId = name != nullptr ? name : "";
}

// Stores, loads and announces one cutscene. A null or empty path clears the slot, which is
// announced too; an index out of range changes nothing and is not announced.
void wgaNightDayCutsceneSet::setCutscene(uint32_t index, const char* path)
{
    if (index >= c_cutsceneCount)
        return;
    if (path != nullptr && path[0] != 0)
    {
        // The name is stored in the form wgaEditorFileName gives it, and that form is the one
        // loaded. Loading comes before the notification below, so the listener is told after the
        // load attempt.
        m_cutscenes[index] = wgaEditorFileName(path);
        loadNow(m_cutscenes[index]);
    }
    else
        m_cutscenes[index].clear();
    // The gameplay library plays the cutscenes: it hears of every change.
    appTarvelInterface* engine = appTarvelInterface::s_getInstance();
    // Each link of this chain may be missing, for instance when no game interface is set; the
    // cutscene is then stored without telling anyone.
    gcoGameInterface* game = engine != nullptr ? engine->getGameInterface() : nullptr;
    pciCinematicInterface* cinematics = game != nullptr ? game->getCinematicInterface() : nullptr;
    if (cinematics != nullptr)
        cinematics->onNightDayCutsceneChanged(wgaLevel::s_getLevelFromDatabase(getDatabase()));
}

// Null means an index out of range, while a slot without a cutscene gives an empty string. The
// pointer refers to the set's own string, so do not keep it across a change of that slot.
const char* wgaNightDayCutsceneSet::getCutscene(uint32_t index) const
{
    return index < c_cutsceneCount ? m_cutscenes[index].c_str() : nullptr;
}

// Exchanges what the two sets hold while the objects, their numbered names and their owner stay in
// place. Reordering sets this way leaves the numbering in the database without gaps.
void wgaNightDayCutsceneSet::swapContents(wgaNightDayCutsceneSet& other)
{
    // Swapped directly and not through rename, which would refuse each id because the other set
    // still has it.
    std::swap(m_setId, other.m_setId);
    for (uint32_t i = 0; i < c_cutsceneCount; ++i)
        std::swap(m_cutscenes[i], other.m_cutscenes[i]);
}

// Turns the set into a spare one: the object stays in the database and in its owner's list, and
// addNightDaySet can fill it again. Unlike setCutscene this tells the cinematics nothing.
void wgaNightDayCutsceneSet::empty()
{
    m_setId.clear();
    for (CommonCore::tvString& cutscene : m_cutscenes)
        cutscene.clear();
}

// Serves loading and saving alike; the exchange takes the direction from the parser. Cutscene
// names read here are only stored, not loaded.
PResult wgaNightDayCutsceneSet::exchangeAttributes(PSSG::PParser& parser)
{
    wgaAttributeExchange exchange(parser);
    exchange.text(s_setIdIndex, m_setId);
    for (uint32_t i = 0; i < c_cutsceneCount; ++i)
        exchange.text(s_cutsceneIndices[i], m_cutscenes[i]);
    return exchange.getResult();
}

PResult wgaNightDayCutsceneSet::load(PSSG::PParser& parser) { return wgaAttributeExchange::s_load(*this, parser); }

PResult wgaNightDayCutsceneSet::save(PSSG::PParser& parser) { return wgaAttributeExchange::s_save(*this, parser); }

// ---- wgaLevelProperties: object -------------------------------------------------------------------

PSSG::PElement wgaLevelProperties::s_element("LevelProperties", &PSSG::PObject::s_create<wgaLevelProperties>,
                                             &PSSG::PObject::s_element, s_propertiesAttributes,
                                             int32_t(std::size(s_propertiesAttributes)), 0);

wgaLevelProperties::wgaLevelProperties(PSSG::PDatabase* database, const char* name) : PSSG::PObject(database, name) {}

const PSSG::PElement* wgaLevelProperties::getElement() const { return &s_element; }

bool wgaLevelProperties::isTypeOf(const PSSG::PElement* type) const { return s_element.isTypeOf(type); }

// The base class copies first and its error ends the clone. The steps below add the skybox name,
// the active set and the set count; linked objects, the set list and the skybox texture are not
// copied here.
PResult wgaLevelProperties::cloneData(PSSG::PObject* clone, PSSG::PLinkHandler* handler)
{
    const PResult result = PSSG::PObject::cloneData(clone, handler);
    if (result != PSSG::PE_RESULT_NO_ERROR)
        return result;
    // The check has to precede the static_cast below, which would otherwise treat a foreign object
    // as level properties.
    if (clone == nullptr || !clone->isTypeOf(&s_element))
        return PSSG::PE_RESULT_INVALID_ARGUMENT;
    wgaLevelProperties* copy = static_cast<wgaLevelProperties*>(clone);
    copy->m_skyboxFileName = m_skyboxFileName;
    // Only the index is copied; it gains its meaning once the copy has gathered its own set list.
    copy->m_activeSet = m_activeSet;
    // The copy's own link step clamps the count to the sets it gathers.
    copy->m_setCount = m_setCount;
    return PSSG::PE_RESULT_NO_ERROR;
}

// ---- Linking and resources ---------------------------------------------------------------------

bool wgaLevelProperties::linkLevelObjects(PSSG::PDatabase* database)
{
    // No database counts as success: the pointers and the set list stay as they are.
    if (database == nullptr)
        return true;
    // Each pointer is looked up only while it is null, so repeated link steps keep the objects
    // already found and try again for those that could not be had. The users of these pointers
    // check for null.
    if (m_postProcess == nullptr)
        m_postProcess = findOrCreate<dreUberPostProcess>(database, &dreUberPostProcess::s_element, "UberPostProcess");
    if (m_nightDay == nullptr)
        m_nightDay =
            findOrCreate<wgaNightDayProperties>(database, &wgaNightDayProperties::s_element, "NightDayProperties");
    if (m_channels == nullptr)
        m_channels = findOrCreate<wgaNightDayChannels>(database, &wgaNightDayChannels::s_element, "NightDayChannels");
    if (m_navMeshContext == nullptr)
        m_navMeshContext = findOrCreate<wpaNavMeshLevelContext>(database, &wpaNavMeshLevelContext::s_element,
                                                                wpaNavMeshLevelContext::c_objectName);
    if (m_rain == nullptr)
        m_rain = findOrCreate<wgaRain>(database, &wgaRain::s_element, "wgaRain");
    if (m_wind == nullptr)
        m_wind = findOrCreate<wgaWind>(database, &wgaWind::s_element, "wgaWind");

    // The set objects are numbered without gaps; the first missing number
    // ends the list.
    m_sets.clear();
    // The list is rebuilt from the database on every link step. With objects numbered 0, 1 and 3,
    // the lookup of 2 fails and m_sets holds two sets; number 3 is not reached.
    for (int32_t n = 0;; ++n)
    {
        CommonCore::tvString name;
        name.format(c_setNameFormat, n);
        PSSG::PObject* object = database->link(name.c_str());
        // An object of another type under a set's name ends the list just as a missing one does.
        if (object == nullptr || !object->isTypeOf(&wgaNightDayCutsceneSet::s_element))
            break;
        wgaNightDayCutsceneSet* set = static_cast<wgaNightDayCutsceneSet*>(object);
        // The owner is needed by rename for its check of duplicate ids.
        set->m_owner = this;
        m_sets.push_back(set);
    }
    if (m_oldFormat)
    {
        // Old files hold no set objects: the one old set becomes set 0. It is
        // converted once, so a second link step does not add it again.
        if (wgaNightDayCutsceneSet* set = createSetObject(m_sets.size()))
        {
            // The members are written directly, so this conversion neither loads the cutscenes nor
            // notifies the cinematics, as setCutscene would.
            set->m_setId = m_oldFormatSetName;
            for (uint32_t i = 0; i < wgaNightDayCutsceneSet::c_cutsceneCount; ++i)
                set->m_cutscenes[i] = m_oldFormatCutscenes[i];
            // createSetObject lengthens the list but leaves the count alone, so each caller raises
            // it once the set is in use.
            ++m_setCount;
        }
        m_oldFormat = false;
    }
    // Must follow both the gathering and the conversion, because only then is the list complete. A
    // file that names 5 sets but holds objects 0 to 2 ends with a count of 3.
    clampSetCount();
    return true;
}

// First half of resource loading: names the files this object and its parts need.
// initialiseResources is the second half and picks up what was loaded.
void wgaLevelProperties::registerResources(CommonCore::tvResourceHandler& handler)
{
    // The skybox counts only when it has a name and the texture is switched on.
    // initialiseResources tests the same condition; change both together, or it would look for a
    // texture that was never registered.
    if (!m_skyboxFileName.empty() && m_useTexture)
        handler.registerResource(CommonCore::tvFileNameRef(m_skyboxFileName));
    if (m_postProcess != nullptr)
        m_postProcess->registerResources(handler);
    if (m_nightDay != nullptr)
        m_nightDay->registerResources(handler);
}

// Expects the files from registerResources to be loaded, since the skybox texture is searched for
// by its file name. The navigation mesh context has no part in the registering step and is only
// initialised here.
void wgaLevelProperties::initialiseResources()
{
    if (!m_skyboxFileName.empty() && m_useTexture)
        m_skyboxTexture = wgaFindFirstTexture(m_skyboxFileName.c_str());
    if (m_postProcess != nullptr)
        (void)m_postProcess->initialiseResources();
    if (m_nightDay != nullptr)
        m_nightDay->initialiseResources();
    if (m_navMeshContext != nullptr)
        m_navMeshContext->initialise();
}

void wgaLevelProperties::update(const wcoClock& clock)
{
    if (m_wind != nullptr)
        m_wind->update(clock);
    if (m_nightDay != nullptr)
        m_nightDay->update(clock);
}

// Never returns null: without a wind object it gives four zeros from a static array, so the caller
// can pass the result on unchecked.
const float* wgaLevelProperties::getWind() const
{
    static const float s_noWind[4] = {};
    return m_wind != nullptr ? m_wind->getCurrent() : s_noWind;
}

// Takes effect at once, without the register and initialise steps. It does not look at
// m_useTexture, so the texture is fetched even while its use is switched off.
void wgaLevelProperties::setSkybox(const char* path)
{
    m_skyboxFileName = wgaEditorFileName(path);
    // The load has to come before the search in the next line, which looks for a texture of this
    // very file.
    loadNow(m_skyboxFileName);
    m_skyboxTexture = m_skyboxFileName.empty() ? nullptr : wgaFindFirstTexture(m_skyboxFileName.c_str());
}

// ---- Night-and-day sets ------------------------------------------------------------------------

void wgaLevelProperties::clampSetCount()
{
    // m_setCount is the number of sets in use and may be smaller than the list: the objects behind
    // it are spare and wait for addNightDaySet. It must never be larger, since it is used to index
    // m_sets.
    if (m_setCount > m_sets.size())
        m_setCount = m_sets.size();
}

// Makes the database object numbered index and appends it to m_sets. The index must equal the size
// of the list, as it does for both callers, so that position and object number agree and the
// numbering keeps no gap. Returns null, with the list unchanged, when there is no database or the
// object cannot be made.
wgaNightDayCutsceneSet* wgaLevelProperties::createSetObject(uint32_t index)
{
    PSSG::PDatabase* database = getDatabase();
    if (database == nullptr)
        return nullptr;
    CommonCore::tvString name;
    name.format(c_setNameFormat, int32_t(index));
    PSSG::PObject* object = database->createAndAddObject(&wgaNightDayCutsceneSet::s_element, name.c_str());
    if (object == nullptr)
        return nullptr;
    wgaNightDayCutsceneSet* set = static_cast<wgaNightDayCutsceneSet*>(object);
    set->m_owner = this;
    m_sets.push_back(set);
    return set;
}

// The limit is the whole list, not m_setCount, so spare sets can be reached as well.
wgaNightDayCutsceneSet* wgaLevelProperties::getNightDaySet(uint32_t index) const
{
    return index < m_sets.size() ? m_sets[index] : nullptr;
}

// Resolves the set index used by the cutscene methods: -1 stands for the active set. Other
// negative values turn into huge unsigned ones, -2 into 4294967294, and give null as out of range.
wgaNightDayCutsceneSet* wgaLevelProperties::setAt(int32_t setIndex) const
{
    return getNightDaySet(setIndex == -1 ? m_activeSet : uint32_t(setIndex));
}

// Puts a set under a unique name behind those in use, taking a spare object before making a new
// one. If "Night" and "Night_0" exist, adding "Night" tries both and ends with "Night_1".
void wgaLevelProperties::addNightDaySet(const char* name)
{
    clampSetCount();
    const char* base = name != nullptr ? name : "";
    CommonCore::tvString candidate(base);
    int32_t counter = 0;
    for (uint32_t i = 0; i < m_sets.size();)
    {
        if (CommonCore::tvStringUtil::isEqual(m_sets[i]->getSetId(), candidate.c_str()))
        {
            // The suffix is put on the given name each time, not on the last candidate, so the
            // result is "Night_1" and not "Night_0_1".
            candidate.format("%s_%d", base, counter++);
            // Every new candidate is compared from the start again, because it may equal a set
            // that was already passed.
            i = 0;
        }
        else
            ++i;
    }
    // After the clamp the index is at most the size of the list. It therefore names either a spare
    // set or exactly the next free number, which createSetObject needs.
    const uint32_t index = m_setCount;
    wgaNightDayCutsceneSet* set = index < m_sets.size() ? m_sets[index] : createSetObject(index);
    if (set == nullptr)
        return;
    // The candidate differs from every id in the list, so rename does not refuse it as a
    // duplicate.
    set->rename(candidate.c_str());
    ++m_setCount;
}

// Removes a set without destroying an object: the later sets move down by one and the freed last
// one becomes spare.
void wgaLevelProperties::removeNightDaySet(uint32_t index)
{
    clampSetCount();
    if (index >= m_setCount)
        return;
    // Neighbours are swapped until the removed contents reach the last used place. Of A, B, C, D,
    // removing index 1 gives A, C, B, D and then A, C, D, B; B is then emptied.
    for (uint32_t i = index; i + 1 < m_setCount; ++i)
        swapNightDaySets(i, 1);
    --m_setCount;
    m_sets[m_setCount]->empty();
    // applyNightDayChangeRequest leaves m_requestedSet equal to the active set, so this catches
    // the removal of a set in use as well as of one still waited for. Either way a change to set 0
    // is requested.
    if (index == m_requestedSet)
    {
        m_request = TVI_NIGHTDAY_REQUEST_CHANGE;
        m_requestedSet = 0;
    }
}

// Swaps the contents of the set at index with those of the set distance places away; distance may
// be negative. A target outside the list, or the set itself, changes nothing.
void wgaLevelProperties::swapNightDaySets(uint32_t index, int32_t distance)
{
    // Computed in 64 bits so that a negative result stays negative: index 0 with distance -1 gives
    // -1 and is refused, where unsigned arithmetic would wrap around.
    const int64_t other = int64_t(index) + distance;
    if (index >= m_sets.size() || other < 0 || other >= int64_t(m_sets.size()) || other == int64_t(index))
        return;
    m_sets[index]->swapContents(*m_sets[uint32_t(other)]);
}

// Returns the position of the first set with this id, or -1. Spare sets are searched too;
// addNightDaySet and rename rely on that for their uniqueness check.
int32_t wgaLevelProperties::findNightDaySet(const char* name) const
{
    for (uint32_t i = 0; i < m_sets.size(); ++i)
        if (CommonCore::tvStringUtil::isEqual(m_sets[i]->getSetId(), name))
            return int32_t(i);
    return -1;
}

// Counts slots, not filled cutscenes: an existing set gives c_cutsceneCount even when all its
// names are empty.
uint32_t wgaLevelProperties::getNightDayCutSceneCount(int32_t setIndex) const
{
    return setAt(setIndex) != nullptr ? wgaNightDayCutsceneSet::c_cutsceneCount : 0;
}

const char* wgaLevelProperties::getNightDayCutSceneFilename(uint32_t cutsceneIndex, int32_t setIndex) const
{
    const wgaNightDayCutsceneSet* set = setAt(setIndex);
    return set != nullptr ? set->getCutscene(cutsceneIndex) : nullptr;
}

void wgaLevelProperties::setNightDayCutSceneFilename(uint32_t cutsceneIndex, const char* fileName, int32_t setIndex)
{
    wgaNightDayCutsceneSet* set = setAt(setIndex);
    if (set != nullptr && cutsceneIndex < wgaNightDayCutsceneSet::c_cutsceneCount)
        set->setCutscene(cutsceneIndex, fileName);
}

// Only records the wish; the active set changes in applyNightDayChangeRequest. An unknown name or
// that of the active set is ignored and leaves an earlier request standing. A later valid request
// replaces the earlier one.
void wgaLevelProperties::setNightDayCutSceneChangeRequest(const char* setName)
{
    const int32_t found = findNightDaySet(setName);
    if (found == -1 || uint32_t(found) == m_activeSet)
        return;
    m_request = TVI_NIGHTDAY_REQUEST_CHANGE;
    m_requestedSet = uint32_t(found);
}

void wgaLevelProperties::applyNightDayChangeRequest()
{
    // The requested index is kept after the change, and removeNightDaySet compares against it.
    m_activeSet = m_requestedSet;
    m_request = TVI_NIGHTDAY_REQUEST_NONE;
}

// ---- Files ----------------------------------------------------------------------------------------

PResult wgaLevelProperties::exchangeAttributes(PSSG::PParser& parser)
{
    // One function reads and writes, so both directions use the same attributes. What concerns
    // older files is guarded by loading; saving therefore writes the current form only.
    wgaAttributeExchange exchange(parser);
    const bool loading = exchange.isLoading();
    // An empty skybox name is left out when saving, but a load must always ask for it, whatever
    // the member holds at that moment.
    if (loading || !m_skyboxFileName.empty())
        exchange.text(s_skyboxIndex, m_skyboxFileName);
    exchange.boolean(s_useTextureIndex, m_useTexture);
    exchange.float3(s_skyboxColourIndex, m_skyboxColour);
    exchange.float3(s_skyTopIndex, m_skyTopColour);
    exchange.float3(s_skyMiddleIndex, m_skyMiddleColour);
    exchange.float3(s_skyBottomIndex, m_skyBottomColour);
    exchange.float3(s_frontLightColourIndex, m_frontLightColour);
    exchange.float3(s_backLightColourIndex, m_backLightColour);
    exchange.number(s_skyTopIntensityIndex, m_skyTopIntensity);
    exchange.number(s_skyMiddleIntensityIndex, m_skyMiddleIntensity);
    exchange.number(s_skyBottomIntensityIndex, m_skyBottomIntensity);
    exchange.number(s_frontLightIntensityIndex, m_frontLightIntensity);
    exchange.number(s_frontLightOrientationIndex, m_frontLightOrientation);
    exchange.number(s_frontLightElevationIndex, m_frontLightElevation);
    exchange.number(s_backLightIntensityIndex, m_backLightIntensity);
    exchange.number(s_backLightOrientationIndex, m_backLightOrientation);
    exchange.number(s_backLightElevationIndex, m_backLightElevation);

    // Receives either old four-value form. In the first case the values are discarded and only the
    // presence of the attribute matters.
    float oldSplits[4] = {};
    if (loading && parser.getAttribute(s_oldSplitDistancesIndex, oldSplits))
    {
        // The first four-value form is not trusted: its levels take the
        // defaults.
        std::copy(std::begin(c_defaultSplits), std::end(c_defaultSplits), m_splitDistances);
    }
    else if (loading && parser.getAttribute(s_oldSplitDistances2Index, oldSplits))
    {
        // Stored values of 500, 1500, 4500 and 13500 become the first four distances, and 81000 is
        // added as the fifth.
        std::copy(std::begin(oldSplits), std::end(oldSplits), m_splitDistances);
        m_splitDistances[4] = c_lastSplitDistance;
    }
    else
    {
        // Reached by every save, and by loads of files with neither old attribute.
        for (uint32_t i = 0; i < c_splitCount; ++i)
            exchange.number(s_splitIndices[i], m_splitDistances[i]);
    }
    exchange.number(s_physicMeshRatioIndex, m_physicMeshOptimizationRatio);
    exchange.number(s_physicTerrainRatioIndex, m_physicTerrainOptimizationRatio);

    // Older files hold one number where newer ones hold three, under other attribute names. The
    // version decides which names are asked for; a file without a version is read as a new one.
    if (loading && isVersionUpTo(parser, c_lastSingleFloatShaderLodVersion))
    {
        float value = 0.0f;
        if (parser.getAttribute(s_oldShaderLodDistanceIndex, &value))
        {
            // The single value goes to the first two entries and the rest are zeroed: 40 becomes
            // 40, 40, 0, 0. If the attribute is absent, the member keeps what it had.
            m_shaderLodDistances[0] = m_shaderLodDistances[1] = value;
            m_shaderLodDistances[2] = m_shaderLodDistances[3] = 0.0f;
        }
        if (parser.getAttribute(s_oldShaderLodRatioIndex, &value))
        {
            m_shaderLodRatios[0] = m_shaderLodRatios[1] = value;
            m_shaderLodRatios[2] = m_shaderLodRatios[3] = 0.0f;
        }
    }
    else
    {
        exchange.float3(s_lodDistanceIndex, m_shaderLodDistances);
        exchange.float3(s_lodRatioIndex, m_shaderLodRatios);
    }
    exchange.integer(s_cullingScreenAreaIndex, m_cullingLightScreenArea);
    exchange.number(s_cullingDistanceIndex, m_cullingLightDistanceMin);
    exchange.number(s_candelaIndex, m_candelaPerUnit);
    exchange.number(s_undergrowthIndex, m_undergrowthDistance);
    exchange.boolean(s_waterSimIndex, m_waterSwitch.m_enabled);
    exchange.float3(s_levelVectorIndices[0], m_levelVector0);
    exchange.float3(s_levelVectorIndices[1], m_levelVector1);
    exchange.number(s_levelPhaseIndex, m_levelPhase);
    exchange.number(s_levelValueIndex, m_levelValue);

    // Cleared on each load, so that a mark left from an earlier old file cannot make
    // linkLevelObjects add a set to a new one.
    if (loading)
        m_oldFormat = false;
    // The old cutscenes are parked in members of their own, because the set object that takes them
    // is made only in linkLevelObjects, which also clears the mark.
    if (loading && isVersionUpTo(parser, c_lastOldNightDayVersion))
    {
        m_oldFormatSetName = c_oldFormatSetName;
        for (uint32_t i = 0; i < wgaNightDayCutsceneSet::c_cutsceneCount; ++i)
        {
            // Cleared first so that no name from an earlier load can remain.
            m_oldFormatCutscenes[i].clear();
            exchange.text(s_oldCutsceneIndices[i], m_oldFormatCutscenes[i]);
        }
        m_oldFormat = true;
    }
    else
    {
        // The exchange works on a signed integer, so the count passes through a local. On saving
        // it comes back unchanged; on loading it may still exceed the sets present until
        // linkLevelObjects clamps it.
        int32_t count = int32_t(m_setCount);
        exchange.integer(s_setCountIndex, count);
        // A negative count in a file counts as none.
        m_setCount = count > 0 ? uint32_t(count) : 0;
    }
    return exchange.getResult();
}

PResult wgaLevelProperties::load(PSSG::PParser& parser) { return wgaAttributeExchange::s_load(*this, parser); }

PResult wgaLevelProperties::save(PSSG::PParser& parser) { return wgaAttributeExchange::s_save(*this, parser); }

// ---- The level's environment step -------------------------------------------------------------------

void wgaLevel::updateProperties(const wcoClock& clock)
{
    // Without level properties nothing at all is handed on, not even the level's own night-and-day
    // channels.
    wgaLevelProperties* properties = m_levelProperties;
    if (properties == nullptr)
        return;
    // Runs first so that the wind passed to the renderer at the end is that of this step, not of
    // the one before.
    properties->update(clock);
    dreRenderManager* render = dreRenderManager::s_instance;
    // The renderer may be absent, and it may have no water simulation; both cases skip the water
    // and leave the rest running.
    if (dreWaterSimulation* water = render != nullptr ? render->getWaterSimulation() : nullptr)
    {
        properties->getWaterSwitch().publish(*water);
        water->setVelocity(properties->m_waterVelocity);
        water->setDamping(properties->m_waterDamping);
    }
    // The light channels depend only on the light renderer and the particle channels only on the
    // render manager, so either is served without the other.
    if (const wgaNightDayChannels* channels = m_nightDayChannels)
    {
        if (dreLightRenderer::s_instance != nullptr)
            dreLightRenderer::s_instance->setLightChannels(channels->m_lightChannels);
        if (render != nullptr)
            render->setParticleChannels(channels->m_particleChannels, wgaNightDayChannels::c_channelCount);
    }
    if (render != nullptr)
        render->setWind(properties->getWind());
}

// Gives null both when no level belongs to the database and when the level has no channels.
wgaNightDayChannels* wgaLevel::s_getLevelRenderData(const PSSG::PDatabase* database)
{
    const wgaLevel* level = s_getLevelFromDatabase(database);
    return level != nullptr ? level->m_nightDayChannels : nullptr;
}

// ---- The level's night-and-day operations ----------------------------------------------------------
// Without level properties a level has no sets.

int32_t wgaLevel::getNightDayCutSceneSetsCount() const
{
    return m_levelProperties != nullptr ? int32_t(m_levelProperties->getNightDayCutSceneSetsCount()) : 0;
}

int32_t wgaLevel::getNightDayCutSceneCount(int32_t setIndex) const
{
    return m_levelProperties != nullptr ? int32_t(m_levelProperties->getNightDayCutSceneCount(setIndex)) : 0;
}

// The sign is checked before the conversion to unsigned; the upper limit is checked by the set
// itself. setIndex stays signed because -1 selects the active set.
const char* wgaLevel::getNightDayCutSceneFilename(int32_t cutsceneIndex, int32_t setIndex) const
{
    return m_levelProperties != nullptr && cutsceneIndex >= 0
               ? m_levelProperties->getNightDayCutSceneFilename(uint32_t(cutsceneIndex), setIndex)
               : nullptr;
}

void wgaLevel::setNightDayCutSceneFilename(int32_t cutsceneIndex, const char* fileName, int32_t setIndex)
{
    if (m_levelProperties != nullptr && cutsceneIndex >= 0)
        m_levelProperties->setNightDayCutSceneFilename(uint32_t(cutsceneIndex), fileName, setIndex);
}

// Here -1 means that the level has no properties, unlike the setIndex parameters of the cutscene
// methods, where it selects the active set.
int32_t wgaLevel::getNightDayActiveCutsceneSet() const
{
    return m_levelProperties != nullptr ? int32_t(m_levelProperties->getNightDayActiveCutsceneSet()) : -1;
}

void wgaLevel::forceNightDayActiveCutsceneSet(int32_t setIndex)
{
    if (m_levelProperties != nullptr)
        m_levelProperties->forceNightDayActiveCutsceneSet(uint32_t(setIndex));
}

int32_t wgaLevel::getNightDayCutSceneRequest() const
{
    return m_levelProperties != nullptr ? m_levelProperties->getNightDayCutSceneRequest() : 0;
}

void wgaLevel::setNightDayCutSceneChangeRequest(const char* setName)
{
    if (m_levelProperties != nullptr)
        m_levelProperties->setNightDayCutSceneChangeRequest(setName);
}

void wgaLevel::applyNightDayChangeRequest()
{
    if (m_levelProperties != nullptr)
        m_levelProperties->applyNightDayChangeRequest();
}

// ---- Registration -----------------------------------------------------------------------------------

bool wgaRegisterLevelPropertiesElementTypes()
{
    // The element types are registered before any of their members below.
    PSSG::PElement::s_register(wgaLevelProperties::s_element);
    PSSG::PElement::s_register(wgaNightDayChannels::s_element);
    PSSG::PElement::s_register(wgaNightDayProperties::s_element);
    PSSG::PElement::s_register(wgaRain::s_element);
    PSSG::PElement::s_register(wgaWind::s_element);
    PSSG::PElement::s_register(wgaNightDayCutsceneSet::s_element);
    PSSG::PElement::s_register(wgaUberPostProcessZoneComponent::s_element);
    PSSG::PElement::s_register(wpaNavMeshLevelContext::s_element);
    using PSSG::PObjectSerialization;
    // The chain stops at the first failure, so the types after it get no members registered, and
    // false is returned. wgaNightDayChannels and wpaNavMeshLevelContext are registered above as
    // elements only and have no entry here.
    return PObjectSerialization::registerMembers<wgaLevelProperties>(&wgaLevelProperties::s_element) &&
           PObjectSerialization::registerMembers<wgaNightDayProperties>(&wgaNightDayProperties::s_element) &&
           PObjectSerialization::registerMembers<wgaRain>(&wgaRain::s_element) &&
           PObjectSerialization::registerMembers<wgaWind>(&wgaWind::s_element) &&
           PObjectSerialization::registerMembers<wgaNightDayCutsceneSet>(&wgaNightDayCutsceneSet::s_element) &&
           PObjectSerialization::registerMembers<wgaUberPostProcessZoneComponent>(
               &wgaUberPostProcessZoneComponent::s_element);
}

} // namespace Tarvel
