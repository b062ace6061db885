// dnoParticleSystemSettings.cpp
// The editor's settings-file workflow of particle systems (temporary
// copies, loading, importing, saving under a path with retargeting), the
// particle materials and the debug drawing. Main thread.
#include "common/commoncore/tvCrt.h"
#include "common/commoncore/tvStringUtil.h"
#include "common/utility/uio/uioFileSystem.h"
#include "common/utility/uio/uioFileSystemInterface.h"
#include "common/utility/upr/uprFileInfo.h"
#include "common/utility/upr/uprPathResolver.h"
#include "engine/display/displaynodes/effects/dnoParticleSystem.h"
#include "engine/display/displayparticle/dpaEmitter.h"
#include "engine/display/displayparticle/dpaParticleManager.h"
#include "engine/display/displayparticle/dpaSettings.h"
#include "engine/display/displaytool/dtoDebugDrawManager.h"
#include "engine/world/worldcore/wcoPlatform.h"
#include "engine/world/worldextra/wexDatabase.h"
#include "scenegraph/core/PSSGDatabase.h"
#include "scenegraph/core/PSSGLinkResolver.h"
#include "scenegraph/core/PSSGPropertyDefinition.h"
#include "scenegraph/io/PSSGExtraDatabase.h"
#include "scenegraph/render/PSSGRenderInterface.h"
#include "scenegraph/render/PSSGTexture.h"
#include "scenegraph/shading/PSSGMaterial.h"
#include "scenegraph/shading/PSSGRenderNode.h"

#include <atomic>
#include <cmath>
#include <cstring>

namespace Tarvel
{
namespace
{
// s_getMaterial looks the material up under this name and s_createDefaultMaterial creates it under
// the same one, so a default made once is found again by the next lookup in that database.
constexpr const char* c_materialName = "Material";
constexpr const char* c_defaultShader = "particles_additive_hdr.pgz";
constexpr const char* c_defaultTechnique = "TechMain";
constexpr const char* c_whiteTexture = "default_white.pgz";
// The number is padded to at least two digits: 1 gives "[temp_particle_settings]01.pgz", while 100
// simply takes three.
constexpr const char* c_temporaryFormat = "[temp_particle_settings]%02d.pgz";
// Used both as the folder of the temporary database and as the directory made on disk before the
// save, so the two have to stay the same.
constexpr const char* c_temporaryFolder = "temp";
constexpr const char* c_temporaryRequester = "[createParticleSystem]";
// Tries before the temporary names are given up as all taken.
constexpr uint32_t c_maxTemporaryAttempts = 1000;

// The shaders whose materials the editor lets particle systems take.
constexpr const char* c_allowedShaders[] = {
    "fwd_particle.pgz",        "particles_additive.pgz", "particles_additive_hdr.pgz", "particles_alpha.pgz",
    "particles_alpha_lit.pgz", "particles_blood.pgz",    "particles_deferred.pgz",     "particles_disto.pgz",
};

// Taken with fetch_add and not rolled back when a creation fails, so two callers get different
// numbers and a later call goes on after the names already tried.
std::atomic<uint32_t> s_temporaryCounter{1};
std::atomic<bool> s_showEmitterZones{false};

// Gates the temporary settings, saveSettings and the shader list. In other applications these give
// an empty name, write nothing and allow every material.
bool isEditor() { return wcoPlatform::getApplicationType() == CommonCore::tvApplicationType_Editor; }

// Turns null into "" because forEachSystemUsing hands the result to std::strcmp, which must not
// get a null pointer.
const char* textOf(const CommonCore::tvFileName& name) { return name.c_str() != nullptr ? name.c_str() : ""; }

// Components run from 0 to 255 here, not from 0 to 1; the callers pass values such as 255, 128, 0,
// 255.
void colour(float out[4], float r, float g, float b, float a)
{
    out[0] = r;
    out[1] = g;
    out[2] = b;
    out[3] = a;
}
} // namespace

// ---- Editor properties ("ParticleSystem") -----------------------------------------------------

namespace
{
constexpr const char* c_settingsFilter = "(*.pgz)|*.pgz";
constexpr const char* c_settingsFolder = "data/fx/particles";

// An unchecked downcast, valid because the accessors below are registered for c_owner, the element
// of this class. The const goes because getters receive a const object while getters and setters
// share this helper.
dnoParticleSystem& systemOf(const PSSG::PBase* object)
{
    return *static_cast<dnoParticleSystem*>(const_cast<PSSG::PBase*>(object));
}
// The slot behind value carries no type, so T has to be exactly what the property kind holds: bool
// for a bool property, const char* for text and file names, PObject* for a link. Another deduced
// type would write a wrong number of bytes or a wrong pointer.
template <typename T>
int32_t put(void* value, T content)
{
    *static_cast<T*>(value) = content;
    return 0;
}
bool flagOf(const void* value) { return *static_cast<const bool*>(value); }
// A text setter receives the characters themselves, whereas put stores a pointer to them in the
// getter's slot. Reading and writing a text property are therefore not symmetric.
const char* textOf(const void* value) { return static_cast<const char*>(value); }
const char* textOf(const CommonCore::tvString& text) { return text.c_str() != nullptr ? text.c_str() : ""; }

int32_t getSettings(void* value, const PSSG::PBase* object, uint32_t)
{
    // T is named so that the pointer is converted to PObject* before it passes through void*,
    // where no conversion can happen any more.
    return put<PSSG::PObject*>(value, systemOf(object).getSettings());
}
int32_t getSettingsDB(void* value, const PSSG::PBase* object, uint32_t)
{
    const char* name = systemOf(object).getSettingsFileName();
    return put(value, name != nullptr ? name : "");
}
int32_t getLoad(void* value, const PSSG::PBase* object, uint32_t)
{
    return put(value, textOf(systemOf(object).getLoadSettingsPath()));
}
int32_t setLoad(PSSG::PBase* object, const void* value, uint32_t)
{
    systemOf(object).setLoadSettingsPath(textOf(value));
    return 0;
}
int32_t getImport(void* value, const PSSG::PBase* object, uint32_t)
{
    return put(value, textOf(systemOf(object).getImportedSettingsPath()));
}
int32_t setImport(PSSG::PBase* object, const void* value, uint32_t)
{
    systemOf(object).importSettings(textOf(value));
    return 0;
}
int32_t getSave(void* value, const PSSG::PBase* object, uint32_t)
{
    return put(value, textOf(systemOf(object).getSaveSettingsPath()));
}
int32_t setSave(PSSG::PBase* object, const void* value, uint32_t)
{
    // False moves only the edited system to the saved file; other systems on the old file keep it.
    systemOf(object).saveSettingsAs(textOf(value), false);
    return 0;
}
int32_t getSaveAll(void* value, const PSSG::PBase* object, uint32_t)
{
    return put(value, textOf(systemOf(object).getSaveSettingsRetargetPath()));
}
int32_t setSaveAll(PSSG::PBase* object, const void* value, uint32_t)
{
    // True also moves the other systems of the same database that used the old file name.
    systemOf(object).saveSettingsAs(textOf(value), true);
    return 0;
}
int32_t getRestart(void* value, const PSSG::PBase* object, uint32_t)
{
    // Reads true only while a restart waits: updateForRendering carries it out and sets the state
    // back to 0.
    return put(value, systemOf(object).getRestartState() == 1);
}
int32_t setRestart(PSSG::PBase* object, const void*, uint32_t)
{
    // The written value is ignored, so the property works as a button: writing false restarts the
    // system as well.
    systemOf(object).restart();
    return 0;
}
int32_t getEnable(void* value, const PSSG::PBase* object, uint32_t)
{
    return put(value, systemOf(object).getEmissionEnable());
}
int32_t setEnable(PSSG::PBase* object, const void* value, uint32_t)
{
    systemOf(object).setEmissionEnable(flagOf(value));
    return 0;
}
int32_t getAtStart(void* value, const PSSG::PBase* object, uint32_t)
{
    return put(value, systemOf(object).getEnableEmissionAtStart());
}
int32_t setAtStart(PSSG::PBase* object, const void* value, uint32_t)
{
    systemOf(object).setEnableEmissionAtStart(flagOf(value));
    return 0;
}
int32_t getGameTime(void* value, const PSSG::PBase* object, uint32_t)
{
    // The system keeps an integer and the property a bool, so any nonzero state reads as true,
    // while setGameTime writes back just 0 or 1.
    return put(value, systemOf(object).getUseGameTime() != 0);
}
int32_t setGameTime(PSSG::PBase* object, const void* value, uint32_t)
{
    systemOf(object).setUseGameTime(flagOf(value) ? 1 : 0);
    return 0;
}
int32_t getAlwaysVisible(void* value, const PSSG::PBase* object, uint32_t)
{
    return put(value, systemOf(object).isAlwaysVisible());
}

using Accessor = PSSG::PPropertyAccessor;
// Every accessor is registered with this element, which is what lets systemOf cast without a
// check.
const PSSG::PElement* const c_owner = &dnoParticleSystem::s_element;

// A settings file chosen in the dialog: an existing one (open) or any.
struct FileAccessor : Accessor
{
    // The open flag is set for loading and importing, which need an existing file, and cleared for
    // the two save properties, where a new name can be typed.
    FileAccessor(const char* name, PSSG::PPropertyGetter getter, PSSG::PPropertySetter setter, bool open)
        : Accessor(name, PSSG::PE_PROPERTY_FILE_NAME, c_owner, getter, setter)
    {
        m_fileFilter = c_settingsFilter;
        m_startFolder = c_settingsFolder;
        m_openFile = open ? 1 : 0;
    }
};

// The link target limits the property to dpaSettings objects. Without a setter the link can be
// read but not changed here; another file is chosen through LoadSettings.
struct SettingsAccessor : Accessor
{
    SettingsAccessor() : Accessor("Settings", PSSG::PE_PROPERTY_LINK, c_owner, &getSettings, nullptr)
    {
        m_linkTarget = &dpaSettings::s_element;
    }
} s_pSettings;
Accessor s_pSettingsDB("SettingsDB", PSSG::PE_PROPERTY_TEXT, c_owner, &getSettingsDB, nullptr);
FileAccessor s_pLoad("LoadSettings", &getLoad, &setLoad, true);
// Differs from LoadSettings in its effect: loading registers another file for the system,
// importing copies that file's values into the settings the system already has.
FileAccessor s_pImport("ImportSettings", &getImport, &setImport, true);
FileAccessor s_pSave("SaveSettings", &getSave, &setSave, false);
FileAccessor s_pSaveAll("SaveSettingsRetargetAll", &getSaveAll, &setSaveAll, false);
Accessor s_pRestart("Restart", PSSG::PE_PROPERTY_BOOL, c_owner, &getRestart, &setRestart);
Accessor s_pEnable("EmissionEnable", PSSG::PE_PROPERTY_BOOL, c_owner, &getEnable, &setEnable);
Accessor s_pAtStart("EmissionEnableAtStart", PSSG::PE_PROPERTY_BOOL, c_owner, &getAtStart, &setAtStart);
Accessor s_pGameTime("UseGameTime", PSSG::PE_PROPERTY_BOOL, c_owner, &getGameTime, &setGameTime);
// No setter is given, so the editor can show this state but not change it.
Accessor s_pAlwaysVisible("AlwaysVisible", PSSG::PE_PROPERTY_BOOL, c_owner, &getAlwaysVisible, nullptr);

// An accessor takes part in the definition only when it is listed here; the count passed below is
// computed from the array, so it follows by itself.
PSSG::PPropertyRecord* const s_properties[] = {&s_pSettings, &s_pSettingsDB, &s_pLoad,         &s_pImport,
                                               &s_pSave,     &s_pSaveAll,    &s_pRestart,      &s_pEnable,
                                               &s_pAtStart,  &s_pGameTime,   &s_pAlwaysVisible};
// Stands after the accessors because dynamically initialised statics of one source file are
// constructed in the order of their definitions.
PSSG::PPropertyDefinition s_definition(&dnoParticleSystem::s_element, "ParticleSystem",
                                       uint32_t(sizeof(s_properties) / sizeof(s_properties[0])), s_properties);
} // namespace

PSSG::PPropertyDefinition& dnoParticleSystem::s_getPropertyDefinition() { return s_definition; }

// ---- Materials --------------------------------------------------------------------------------

PSSG::PMaterial* dnoParticleSystem::s_getMaterial(const char* settingsFile, const char* requester)
{
    (void)requester;
    // Works only on databases that are already loaded and starts no load. When the settings file
    // is absent the error settings file's material is returned instead, and null when neither is
    // loaded, so callers have to check.
    PSSG::PDatabase* database = dpaParticleManager::s_findLoadedDatabase(settingsFile);
    if (database == nullptr)
        database = dpaParticleManager::s_findLoadedDatabase(dpaParticleManager::c_errorSettingsFile);
    if (database == nullptr)
        return nullptr;
    PSSG::PObject* object = database->link(c_materialName);
    // The name alone does not prove the type, so it is checked before the cast. With no such
    // material the default one is made, which means that a lookup can add an object to the
    // database.
    if (object != nullptr && object->isTypeOf(&PSSG::PMaterial::s_element))
        return static_cast<PSSG::PMaterial*>(object);
    return s_createDefaultMaterial(database);
}

PSSG::PMaterial* dnoParticleSystem::s_createDefaultMaterial(PSSG::PDatabase* database)
{
    if (database == nullptr)
        return nullptr;
    PSSG::PResult result = PSSG::PE_RESULT_NO_ERROR;
    PSSG::PObject* object = database->createObject(&PSSG::PMaterial::s_element, c_materialName, &result);
    if (object == nullptr)
        return nullptr;
    // Until addObject succeeds the new object belongs to this method, which therefore deletes it
    // on failure. After that it belongs to the database and must not be deleted here.
    if (database->addObject(object) != PSSG::PE_RESULT_NO_ERROR)
    {
        delete object;
        return nullptr;
    }
    auto* material = static_cast<PSSG::PMaterial*>(object);
    s_setDefaultMaterialParameters(material);
    return material;
}

void dnoParticleSystem::s_setDefaultMaterialParameters(PSSG::PMaterial* material)
{
    if (material == nullptr)
        return;
    // Effect and technique come first because fillFromTechnique takes the parameters from them;
    // the defaults below are then added on top.
    material->setEffectFilename(c_defaultShader);
    material->setTechnique(c_defaultTechnique);
    (void)material->fillFromTechnique();
    // Takes the first texture listed in the white texture's database; the lambda keeps an earlier
    // hit. When that database is not loaded this stays null and the four texture parameters are
    // added without a link.
    PSSG::PObject* white = nullptr;
    if (PSSG::PDatabase* textures = dpaParticleManager::s_findLoadedDatabase(c_whiteTexture))
        PSSG::forEachListed<PSSG::PObject>(textures, &PSSG::PTexture::s_element,
                                           [&](PSSG::PObject* texture) { white = white != nullptr ? white : texture; });
    const char* const textures[] = {"diffuseTex", "alphaTex", "rgbGradTex", "alphaGradTex"};
    const struct
    {
        const char* m_name;
        float m_value;
    } floats[] = {{"distoCoeff", 0.1f}, {"skyInfluence", 0.5f}, {"ooSoftAttnDist", 0.02f}, {"diffMultiplier", 1.0f}};
    // Every parameter first: adding one copies the array, links included.
    for (const char* name : textures)
        (void)material->addParameter(name);
    for (const auto& entry : floats)
        (void)material->addParameter(entry.m_name);
    if (white != nullptr)
        for (const char* name : textures)
            (void)material->setObject(name, white);
    for (const auto& entry : floats)
    {
        // Looked up by name because the technique may have brought parameters of its own, so the
        // order of the floats table says nothing about the index. A parameter that is not found is
        // passed over.
        uint32_t index = 0;
        if (material->findParameter(entry.m_name, &index) == PSSG::PE_RESULT_NO_ERROR)
            material->getParameter(index)->setFloat(entry.m_value);
    }
}

bool dnoParticleSystem::isMaterialAllowed(const PSSG::PMaterial* material)
{
    // A null material passes, which lets setMaterial clear the current one, and so does one
    // without a shader name. Otherwise the match is exact and case-sensitive, so a name with a
    // folder in front is refused.
    if (!isEditor() || material == nullptr)
        return true;
    const char* shader = material->getEffectFilename();
    if (shader == nullptr || shader[0] == '\0')
        return true;
    for (const char* allowed : c_allowedShaders)
        if (std::strcmp(shader, allowed) == 0)
            return true;
    return false;
}

bool dnoParticleSystem::setMaterial(PSSG::PMaterial* material)
{
    // A refused material leaves the current one in place, and the return value tells the caller
    // so.
    const bool allowed = isMaterialAllowed(material);
    if (allowed)
        m_material = material;
    return allowed;
}

void dnoParticleSystem::resetMaterial()
{
    // The emitter goes before its material is rewritten and is created again afterwards, so that
    // the new one starts from the default parameters. A precached system uses the normal release,
    // the others the immediate one.
    releaseEmitter(m_precached ? dpaEmitterDatabase::c_releaseNormal : dpaEmitterDatabase::c_releaseImmediate);
    s_setDefaultMaterialParameters(m_material);
    // Marks the settings as edited; saveSettings writes nothing while they are unmodified.
    setSettingsModified();
    (void)createEmitter();
}

// ---- Temporary settings -------------------------------------------------------------------------

void dnoParticleSystem::s_setTemporarySettingsCounter(uint32_t next) { s_temporaryCounter.store(next); }

// Copies the default settings into a new database with a default material, writes that to the
// temporary folder and unloads it again. The caller gets only the file name, to load like any
// other settings file, or an empty name when a step failed.
CommonCore::tvFileName dnoParticleSystem::s_createTemporarySettings()
{
    CommonCore::tvFileName none;
    if (!isEditor())
        return none;
    dpaSettings* defaults = dpaParticleManager::s_findSettings(c_defaultSettingsFile, c_temporaryRequester);
    if (defaults == nullptr)
        return none;
    uint32_t id = 0;
    char name[64];
    // Only a name already in use leads to another try with the next number; any other error ends
    // the method at once. The limit keeps a fully taken range from looping forever: it allows 1000
    // tries and gives up before the next.
    for (uint32_t attempt = 0;; ++attempt)
    {
        if (attempt == c_maxTemporaryAttempts)
            return none;
        (void)CommonCore::tvSnprintf(name, sizeof(name), c_temporaryFormat, int32_t(s_temporaryCounter.fetch_add(1)));
        PSSG::PResult result = PSSG::PE_RESULT_NO_ERROR;
        id = PSSG::PLinkResolver::createDatabase(name, c_temporaryFolder, &result);
        if (result == PSSG::PE_RESULT_OBJECT_OF_SAME_NAME_EXISTS)
            continue;
        if (result != PSSG::PE_RESULT_NO_ERROR || id == 0)
            return none;
        break;
    }
    // Stays empty unless the save succeeds, so every failure inside the block below still reaches
    // the unload and returns an empty name.
    CommonCore::tvFileName made;
    {
        // The block around the lock ends before the unload, so this method no longer holds the
        // database for writing when it is unloaded.
        PSSG::PDatabaseWriteLock lock(id, false);
        PSSG::PDatabase* database = lock.getDatabase();
        PSSG::PObject* object = database != nullptr
                                    ? database->createAndAddObject(&dpaSettings::s_element, dpaSettings::c_objectName)
                                    : nullptr;
        if (object != nullptr)
        {
            auto* settings = static_cast<dpaSettings*>(object);
            settings->m_temporary = true;
            settings->copySettingsFrom(*defaults);
            (void)s_createDefaultMaterial(database);
            // The folder on the file system the save writes to (the working
            // directory without one); a failure shows in the save.
            if (uioFileSystemInterface* files = WorldExtra::getDefaultFileSystem())
                (void)files->makeDirectory(c_temporaryFolder);
            else
            {
                uioFileSystem workingDirectory(nullptr, nullptr);
                (void)workingDirectory.makeDirectory(c_temporaryFolder);
            }
            // A copy that could not be written is not a settings file.
            if (WorldExtra::saveDatabaseCompressed(database, true, name, c_temporaryFolder) == PSSG::PE_RESULT_NO_ERROR)
                made.set(name);
        }
    }
    (void)PSSG::Extra::unloadDatabaseAndDependencies(id, true);
    (void)uprPathResolver::refresh();
    // The path resolver was refreshed just before, so that the new file can be found by its name
    // once the caller has it.
    return made;
}

// ---- Settings files --------------------------------------------------------------------------------

template <typename Visit>
void dnoParticleSystem::forEachSystemUsing(const char* fileName, Visit visit)
{
    // The matches are gathered first and visited afterwards, because a visit may register another
    // file and so change the very name the filter compares. Only systems in this system's own
    // database are searched.
    CommonCore::tvVector<dnoParticleSystem*> systems;
    PSSG::forEachListed<dnoParticleSystem>(
        getDatabase(), &s_element,
        [&](dnoParticleSystem* system)
        {
            if (std::strcmp(textOf(system->m_resources.getSettingsFilename()), fileName) == 0)
                systems.push_back(system);
        });
    for (uint32_t i = 0; i < systems.size(); ++i)
        visit(systems[i]);
    systems.destroy();
}

void dnoParticleSystem::setLoadSettingsPath(const char* path)
{
    if (path == nullptr || path[0] == '\0')
    {
        // Clearing the path also clears both save paths, but the registered settings file stays as
        // it is.
        m_loadSettingsPath = "";
        m_saveSettingsPath = "";
        m_saveSettingsRetargetPath = "";
        return;
    }
    // The order is the same wherever a file is swapped here: leave streaming under the old
    // registration, change the names, then announce the new ones.
    m_resources.removeFromStreaming();
    CommonCore::tvString fileName(path);
    // Cuts the string down in place, so "data/fx/particles/smoke.pgz" is registered as
    // "smoke.pgz", while the full path is kept for the property.
    CommonCore::tvStringUtil::getFileName(fileName);
    m_resources.registerSettingsFile(fileName.c_str());
    m_resources.announce();
    m_loadSettingsPath = path;
}

void dnoParticleSystem::importSettings(const char* path)
{
    if (path == nullptr || path[0] == '\0')
    {
        m_importedSettingsPath = "";
        return;
    }
    m_resources.removeFromStreaming();
    CommonCore::tvString fileName(path);
    CommonCore::tvStringUtil::getFileName(fileName);
    m_resources.addImportedFile(fileName.c_str());
    m_resources.announce();
    dpaSettings* imported = dpaParticleManager::s_findSettings(fileName.c_str(), getName());
    PSSG::PMaterial* material = s_getMaterial(fileName.c_str(), getName());
    bool done = imported == nullptr;
    // Importing the file the system already uses copies nothing and leaves the remembered path
    // unchanged.
    if (!done && m_settings != nullptr && imported != m_settings)
    {
        // Copies the values and keeps the object. Other systems that share this settings object
        // therefore see the import too.
        m_settings->copySettingsFrom(*imported);
        // The material counts as done when there is none to copy or it is the current one already.
        // Otherwise its data is cloned into m_material, so pointers to that material stay valid; a
        // failed clone leaves the old import path.
        done = material == nullptr || material == m_material ||
               (m_material != nullptr && material->cloneData(m_material, nullptr) == PSSG::PE_RESULT_NO_ERROR);
    }
    if (done)
        m_importedSettingsPath = path;
}

void dnoParticleSystem::saveSettingsAs(const char* path, bool retargetAll)
{
    if (path == nullptr || path[0] == '\0')
    {
        m_saveSettingsPath = "";
        m_saveSettingsRetargetPath = "";
        return;
    }
    // The save writes the whole database that holds the settings, the material included, and not
    // the settings object alone.
    PSSG::PDatabase* database = m_settings != nullptr ? m_settings->getDatabase() : nullptr;
    if (database != nullptr)
    {
        // The file written carries no temporary mark; the object gets it
        // back afterwards, also when the save fails, so that a level saved
        // later still names the default settings instead of a temporary
        // file.
        const bool wasTemporary = m_settings->m_temporary;
        m_settings->m_temporary = false;
        CommonCore::tvString fileName(path);
        CommonCore::tvStringUtil::getFileName(fileName);
        CommonCore::tvString folder(path);
        CommonCore::tvStringUtil::getDirectory(folder);
        const PSSG::PResult result =
            WorldExtra::saveDatabaseCompressed(database, true, fileName.c_str(), folder.c_str());
        m_settings->m_temporary = wasTemporary;
        // A copy, taken before any system is moved, because the name belongs to the database and
        // is still needed for the comparison and the search below.
        const CommonCore::tvString oldName(database->getName() != nullptr ? database->getName() : "");
        // Saving over the same file moves nobody. When smoke.pgz is saved as fire.pgz, systems
        // already on fire.pgz are announced again, and then this system, or all on smoke.pgz,
        // change over to fire.pgz.
        if (result == PSSG::PE_RESULT_NO_ERROR && std::strcmp(fileName.c_str(), oldName.c_str()) != 0)
        {
            (void)uprPathResolver::refresh();
            // Has to run before the retargeting: afterwards the moved systems would carry the new
            // name too and be announced twice.
            forEachSystemUsing(fileName.c_str(),
                               [](dnoParticleSystem* system)
                               {
                                   system->m_resources.removeFromStreaming();
                                   system->m_resources.announce();
                               });
            auto retarget = [&](dnoParticleSystem* system)
            {
                system->m_resources.removeFromStreaming();
                system->m_resources.registerSettingsFile(fileName.c_str());
                system->m_resources.announce();
            };
            // The search by old name covers this system's database only, so systems in other
            // databases keep the old file even with retargetAll set.
            if (retargetAll)
                forEachSystemUsing(oldName.c_str(), retarget);
            else
                retarget(this);
        }
    }
    m_saveSettingsPath = path;
    m_saveSettingsRetargetPath = path;
}

void dnoParticleSystem::saveSettings()
{
    // Does nothing for unmodified settings, so it can be called freely without rewriting files.
    if (!isEditor() || m_settings == nullptr || !m_settings->isModified())
        return;
    const char* name = getSettingsFileName();
    if (name == nullptr)
        return;
    uprPathResolver::uprNameHold hold;
    const uprFileInfo* info = uprPathResolver::getFileInfo(CommonCore::tvFileNameRef(name));
    // A file the resolver does not know has no folder to be written back to, so nothing is saved.
    if (info == nullptr)
        return;
    CommonCore::tvString path(info->folder != nullptr ? info->folder : "");
    // The resolver's folders end with a separator; one without gets it.
    const char* folder = path.c_str() != nullptr ? path.c_str() : "";
    // folder points into path, so its length is read before path grows, and the pointer must not
    // be used after the first append. "data/fx" and "smoke.pgz" give "data/fx/smoke.pgz"; an empty
    // folder gets no separator and leaves the bare name.
    const size_t length = std::strlen(folder);
    if (length != 0 && folder[length - 1] != '/' && folder[length - 1] != '\\')
        path += "/";
    path += name;
    saveSettingsAs(path.c_str(), true);
    m_settings->setModified(false, PSSG::PRenderInterface::s_renderInterface != nullptr
                                       ? PSSG::PRenderInterface::s_renderInterface->getFrameCounter()
                                       : 0);
}

// ---- Debug drawing -----------------------------------------------------------------------------------

void dnoParticleSystem::s_setShowEmitterZones(bool on) { s_showEmitterZones.store(on); }
bool dnoParticleSystem::s_getShowEmitterZones() { return s_showEmitterZones.load(); }

// Draws the volume the settings describe, as a yellow outline placed by the given matrix. It
// serves both the system's own matrix and each emission point.
void dnoParticleSystem::drawEmitterShape(dtoDebugDrawManager& draw, const PSSG::PMatrix4& matrix) const
{
    if (m_settings == nullptr)
        return;
    float yellow[4];
    colour(yellow, 255, 255, 0, 255);
    const PSSG::PParticleEmitterSettings& e = m_settings->m_behaviour.m_emitter;
    const int32_t mode = dtoDebugDrawManager::c_modeOutline;
    switch (m_settings->getEmitterType())
    {
    case PSSG::PPARTICLE_EMITTER_SPRAY:
        (void)draw.drawDirection(matrix, 100.0f, yellow, mode);
        break;
    case PSSG::PPARTICLE_EMITTER_BOX:
    {
        // The volume holds full edge lengths while the box is drawn between two corners around the
        // origin: an edge of 4 runs from -2 to 2.
        const PSSG::PVector4 half{e.m_boxVolume.x * 0.5f, e.m_boxVolume.y * 0.5f, e.m_boxVolume.z * 0.5f, 0.0f};
        (void)draw.drawBox(matrix, PSSG::PVector4{-half.x, -half.y, -half.z, 0.0f}, half, yellow, mode);
        break;
    }
    case PSSG::PPARTICLE_EMITTER_BLACKHOLE:
    {
        // The centre is given in the emitter's space, so it goes through the matrix for the
        // sphere. The circle then takes the emitter's axes with that centre as its position.
        const PSSG::PVector4 centre = matrix.transformPoint(e.m_blackHoleCentre);
        (void)draw.drawSphere(centre, e.m_blackHoleRadius, yellow, mode);
        PSSG::PMatrix4 at = matrix;
        at.m_rows[3] = PSSG::PVector4{centre.x, centre.y, centre.z, 1.0f};
        (void)draw.drawCircle(at, e.m_blackHoleRadius * 2.0f, yellow, mode);
        break;
    }
    // A sphere looks the same under every rotation, so the position in row 3 is enough; the
    // hemisphere needs the whole matrix for its direction.
    case PSSG::PPARTICLE_EMITTER_SPHERE:
        (void)draw.drawSphere(matrix.m_rows[3], e.m_sphereRadius, yellow, mode);
        break;
    case PSSG::PPARTICLE_EMITTER_HEMISPHERE:
        (void)draw.drawHemisphere(matrix, e.m_sphereRadius, yellow, mode);
        break;
    case PSSG::PPARTICLE_EMITTER_CYLINDER:
    {
        // The cylinder stands on the emitter's y axis: a quarter turn about x.
        const float c = std::cos(1.5707963f);
        const float s = std::sin(1.5707963f);
        // With c about 0 and s about 1, row 1 becomes (0, 0, 1) and row 2 (0, -1, 0), so the z
        // axis of the turned shape lies along the emitter's y axis.
        const PSSG::PMatrix4 turn{{{1, 0, 0, 0}, {0, c, s, 0}, {0, -s, c, 0}, {0, 0, 0, 1}}};
        (void)draw.drawCylinder(PSSG::PMatrix4::compose(matrix, turn), e.m_cylinderRadius, e.m_cylinderHeight, yellow,
                                mode);
        break;
    }
    // Any other emitter type has no outline; the marker and the axes are still drawn by the
    // callers.
    default:
        break;
    }
}

void dnoParticleSystem::drawEmissionPoints(dtoDebugDrawManager& draw) const
{
    // Uses the matrices left by the last updateEmitterData, automatic rotation included, so a
    // system that is no longer updated shows its points where they were then.
    for (uint32_t i = 0; i < m_emissionPointGlobalMatrices.size(); ++i)
    {
        drawEmitterShape(draw, m_emissionPointGlobalMatrices[i]);
        (void)draw.drawAxes(m_emissionPointGlobalMatrices[i], 20.0f);
    }
}

void dnoParticleSystem::drawDebug(uint32_t flags) const
{
    dtoDebugDrawManager* draw = dtoDebugDrawManager::s_getInstance();
    if (draw == nullptr)
        return;
    float c[4];
    colour(c, 92, 63, 171, 255);
    // Highlighted: green while the render-node collections hold the system.
    if ((flags & c_debugFlagHighlighted) != 0)
        isPushed() ? colour(c, 0, 255, 0, 255) : colour(c, 255, 0, 0, 255);
    (void)draw->drawAtTransform(getGlobalMatrix(), 18.0f, c, 0);
    // The marker is drawn in any case; only the shapes and the emission points depend on the
    // global switch.
    if (!s_getShowEmitterZones())
        return;
    drawEmitterShape(*draw, getGlobalMatrix());
    drawEmissionPoints(*draw);
}

void dnoParticleSystem::drawDebugSelected(uint32_t) const
{
    dtoDebugDrawManager* draw = dtoDebugDrawManager::s_getInstance();
    if (draw == nullptr)
        return;
    float c[4];
    colour(c, 210, 63, 255, 255);
    (void)draw->drawAtTransform(getGlobalMatrix(), 19.0f, c, 0);
    // A selected system shows its shapes without asking for the emitter zone switch.
    drawEmitterShape(*draw, getGlobalMatrix());
    drawEmissionPoints(*draw);
    PSSG::PRenderNode* node = m_emitter != nullptr ? m_emitter->getRenderNode() : nullptr;
    // The bounds box needs a live emitter with a render node, so it is missing while the system
    // has none, though the marker above still shows.
    if (node != nullptr && m_settings != nullptr)
    {
        colour(c, 255, 128, 0, 255);
        (void)draw->drawBox(node->getGlobalMatrix(), node->getBoundsMin(), node->getBoundsMax(), c,
                            dtoDebugDrawManager::c_modeOutline);
    }
}

} // namespace Tarvel
