// PSampleApplicationLevel.cpp
// The level the start-up opens, the viewer level of a scene database, the
// game start, the switch between the free and the game camera, and the
// teleport of the player characters. Main thread only.
#include "engine/appli/PSampleApplication.h"

#include "common/commoncore/tvError.h"
#include "engine/appli/amaApplicationConfig.h"
#include "engine/appli/amaCameraManager.h"
#include "engine/appli/amaPickerManager.h"
#include "engine/appli/amaThreads.h"
#include "engine/display/displaynodes/model/dnoGraphicModel.h"
#include "engine/gui/gumGuiManager.h"
#include "engine/world/worldactor/wacEntity.h"
#include "engine/world/worldgame/wgaGameManagerPC.h"
#include "engine/world/worldgame/wgaLevel.h"
#include "engine/world/worldgame/wgaLevelManager.h"
#include "engine/world/worldinput/winpCommandManager.h"
#include "engine/world/worldinput/winpInputManager.h"
#include "game/gamecore/gcoGameInterface.h"
#include "scenegraph/core/PSSGDatabase.h"
#include "scenegraph/core/PSSGLinkResolver.h"
#include "scenegraph/nodes/PSSGCameraNode.h"
#include "scenegraph/nodes/PSSGLightNode.h"
#include "scenegraph/nodes/PSSGRootNode.h"
#include "scenegraph/os/PSSGOS.h"

#include <cctype>
#include <cmath>
#include <cstring>

namespace
{
// Every service a level's loading can create.
constexpr uint32_t c_levelFlags = 63;
constexpr const char* c_editorLevelName = "newlevel.kle";
constexpr const char* c_levelExtension = ".kle";
constexpr const char* c_viewerLightName = "viewerLight";
constexpr const char* c_heroName = "pla_hero";
constexpr float c_viewerLightAttenuation = 1e19f;
constexpr float c_rayLength = 100000.0f;
// Where the teleport lands when the ray hits nothing.
constexpr float c_teleportDistance = 1000.0f;
// The input channel the camera controls drive.
constexpr int32_t c_cameraChannel = 2;
// Node-mask bit of a node whose transform the level does not track (the
// level's own lights); the viewer's model is tracked.
constexpr uint32_t c_nodeMaskUntracked = 0x1000000;

Tarvel::gcoGameInterface* gameInterface()
{
    Tarvel::wgaGameManagerPC* game = Tarvel::wgaGameManagerPC::s_getInstance();
    return game != nullptr ? game->getGameInterface() : nullptr;
}

// The extension of name, from its last dot (not in a folder), or "".
const char* findExtension(const char* name)
{
    const char* dot = nullptr;
    for (const char* c = name; *c != '\0'; ++c)
    {
        if (*c == '.')
            dot = c;
        else if (*c == '/' || *c == '\\')
            dot = nullptr;
    }
    return dot != nullptr ? dot : name + std::strlen(name);
}

bool equalsIgnoringCase(const char* a, const char* b)
{
    for (; *a != '\0' && *b != '\0'; ++a, ++b)
        if (std::tolower(static_cast<unsigned char>(*a)) != std::tolower(static_cast<unsigned char>(*b)))
            return false;
    return *a == *b;
}

bool isLevelStateFile(const char* extension)
{
    return equalsIgnoringCase(extension, ".kle") || equalsIgnoringCase(extension, ".kletxt");
}

// A new object of element in database, listed and named; null (and nothing
// left behind) when the database refuses it.
template <typename T>
T* createNode(PSSG::PDatabase* database, const char* name)
{
    return static_cast<T*>(database->createAndAddObject(&T::s_element, name));
}

// Creates a level named name and builds it empty (a database with its
// scene root and layers); its identifier, 0 when it cannot be made (nothing
// is left in the level table then).
uint32_t createEmptyLevel(const char* name)
{
    Tarvel::wgaLevelManager* levels = Tarvel::wgaLevelManager::s_instance;
    const uint32_t id = levels != nullptr ? levels->createLevel(name, c_levelFlags) : 0;
    if (id == 0)
        return 0;
    bool built = false;
    {
        Tarvel::wgaLevelLock lock(id);
        built = lock.getLevel() != nullptr && lock.getLevel()->buildNew();
    }
    if (!built)
    {
        TV_WARNING_MSG("The level \"%s\" could not be built", name);
        levels->deleteLevel(id);
        return 0;
    }
    return id;
}

// Makes the start level current; a level that cannot be is reported.
bool makeCurrent(uint32_t id, const char* name)
{
    Tarvel::wgaLevelManager* levels = Tarvel::wgaLevelManager::s_instance;
    if (id != 0 && levels != nullptr && levels->setCurrentLevel(id))
    {
        TV_LOG_MSG("Start level %s is current", name);
        return true;
    }
    TV_WARNING_MSG("The start level %s could not be made current", name);
    return false;
}

PSSG::PVector4 normalised(float x, float y, float z)
{
    const float length = std::sqrt(x * x + y * y + z * z);
    if (length <= 0.0f)
        return {0.0f, 0.0f, 0.0f, 0.0f};
    return {x / length, y / length, z / length, 0.0f};
}

void teleport(Tarvel::wgaLevel* level, const PSSG::PVector4& target, const PSSG::PVector4& direction)
{
    Tarvel::gcoGameInterface* game = gameInterface();
    if (game == nullptr)
        return;
    const float targetValues[3] = {target.x, target.y, target.z};
    const float directionValues[3] = {direction.x, direction.y, direction.z};
    game->teleport(level, targetValues, directionValues);
}

void setCommandFreeCam(bool on)
{
    if (Tarvel::winpCommandManager* commands = Tarvel::winpCommandManager::s_instance)
    {
        commands->setFreeCamInput(on);
        commands->setInputMode(c_cameraChannel, on ? 1 : 0, 2);
    }
}
} // namespace

// ---- Start level ---------------------------------------------------------------

bool PSampleApplication::startLevel()
{
    const Tarvel::amaApplicationConfig& config = Tarvel::amaApplicationConfig::s_get();
    const char* name = config.getLevelName();
    const bool named = name != nullptr && name[0] != '\0';
    const bool editor = CommonCore::getApplicationType() == CommonCore::tvApplicationType_Editor;

    if (Tarvel::gcoGameInterface* game = gameInterface())
    {
        const bool given = named && !editor;
        if (given && Tarvel::winpInputManager::s_instance != nullptr)
            Tarvel::winpInputManager::s_instance->update(m_defaultParams);
        game->setLevelGiven(given);
    }

    if (named)
    {
        const char* extension = findExtension(name);
        if (isLevelStateFile(extension))
        {
            // Level states belong to the gameplay library; the name goes as
            // it was given.
            if (Tarvel::gcoGameInterface* game = gameInterface())
            {
                if (editor || config.isSet(Tarvel::AMA_SWITCH_DIRECT_LOAD))
                    game->loadLevelState(name, extension);
                else
                    game->startWithLevelState(name, extension);
            }
            // A gameplay library that loads the level at once has made it
            // current by now; one that loads it later says so itself.
            if (Tarvel::wgaLevelManager::s_getCurrentLevelId() != 0)
                TV_LOG_MSG("Start level %s is current", name);
            return true;
        }
        return makeCurrent(createViewerLevel(name), name);
    }

    if (!editor)
        return true;
    return makeCurrent(createEmptyLevel(c_editorLevelName), c_editorLevelName);
}

uint32_t PSampleApplication::createViewerLevel(const char* fileName)
{
    if (fileName == nullptr || fileName[0] == '\0')
        return 0;
    // The level is named after the database, with the level extension.
    const char* extension = findExtension(fileName);
    const size_t stem = size_t(extension - fileName);
    char levelName[512];
    if (stem + std::strlen(c_levelExtension) >= sizeof(levelName))
    {
        TV_WARNING_MSG("The scene name \"%s\" is too long for a level", fileName);
        return 0;
    }
    std::memcpy(levelName, fileName, stem);
    std::strcpy(levelName + stem, c_levelExtension);

    const uint32_t id = createEmptyLevel(levelName);
    if (id == 0)
        return 0;

    Tarvel::wgaLevelLock lock(id);
    Tarvel::wgaLevel* level = lock.getLevel();
    PSSG::PDatabase* database = level != nullptr ? level->getDatabase() : nullptr;
    if (database == nullptr)
        return id;
    PSSG::PDatabaseWriteLock write(database->getID(), false);
    PSSG::PRootNode* root = PSSG::PRootNode::getFirstRootNode(database);
    PSSG::PNode* model =
        Tarvel::dnoGraphicModel::s_editorCreateGraphicModel(database, fileName, nullptr, nullptr, nullptr, false);
    if (model == nullptr || root == nullptr)
    {
        TV_WARNING_MSG("The scene \"%s\" cannot be shown in its level", fileName);
        return id;
    }
    model->setNodeMask(model->getNodeMask() & ~c_nodeMaskUntracked);
    root->addChild(model);

    PSSG::PLightNode* light = createNode<PSSG::PLightNode>(database, c_viewerLightName);
    if (light == nullptr)
    {
        // The level shows the model unlit.
        TV_WARNING_MSG("The viewer light of \"%s\" cannot be created", fileName);
        return id;
    }
    light->m_color[0] = light->m_color[1] = light->m_color[2] = light->m_color[3] = 1.0f;
    light->m_intensity = 1.0f;
    light->m_attenuation = c_viewerLightAttenuation;
    PSSG::PMatrix4 transform = PSSG::PMatrix4::identity();
    transform.m_rows[3] = {-1000.0f, 1000.0f, 1000.0f, 1.0f};
    light->setLocalMatrix(transform);
    light->setNodeMask(light->getNodeMask() | c_nodeMaskUntracked);
    root->addChild(light);
    root->addLight(light);
    return id;
}

// ---- Game start and camera controls -----------------------------------------------

void PSampleApplication::startGameSession()
{
    if (Tarvel::wgaGameManagerPC* game = Tarvel::wgaGameManagerPC::s_getInstance())
        game->startGameSessionEvents();
    m_controlMode->m_cameraMode = Tarvel::AMA_CAMERA_CONTROL_GAME;
    m_controlMode->m_secondMode = Tarvel::AMA_CAMERA_CONTROL_GAME;
    setCommandFreeCam(false);
}

void PSampleApplication::enableFreeCam(bool on)
{
    m_controlMode->m_cameraMode = on ? Tarvel::AMA_CAMERA_CONTROL_FREE : Tarvel::AMA_CAMERA_CONTROL_GAME;
    setCommandFreeCam(on);
}

void PSampleApplication::enableFreeCamWithPause(bool on)
{
    enableFreeCam(on);
    if (Tarvel::amaIsMainThread() && Tarvel::gumGuiManager::s_instance != nullptr)
        Tarvel::gumGuiManager::s_instance->setInputEnabled(!on);
    // Game time stands still while the free camera looks around.
    m_defaultParams.setPaused(on);
}

bool PSampleApplication::isFreeCam() const { return m_controlMode->m_cameraMode == Tarvel::AMA_CAMERA_CONTROL_FREE; }

void PSampleApplication::setGameControls() { *m_controlMode = s_gameControlMode(); }

void PSampleApplication::setEditorControls()
{
    m_controlMode->m_secondMode = Tarvel::AMA_CAMERA_CONTROL_FREE;
    m_controlMode->m_cameraMode = Tarvel::AMA_CAMERA_CONTROL_FREE;
    if (Tarvel::winpCommandManager* commands = Tarvel::winpCommandManager::s_instance)
        commands->setFreeCamInput(true);
}

Tarvel::amaControlMode PSampleApplication::s_gameControlMode()
{
    Tarvel::amaControlMode mode;
    mode.m_secondMode = Tarvel::AMA_CAMERA_CONTROL_GAME;
    mode.m_cameraMode = Tarvel::AMA_CAMERA_CONTROL_GAME;
    return mode;
}

void PSampleApplication::setControlMode(const Tarvel::amaControlMode& mode) { *m_controlMode = mode; }

// ---- Teleports ----------------------------------------------------------------------

void PSampleApplication::teleportPlayers()
{
    Tarvel::wgaLevelLock lock(Tarvel::wgaLevelManager::s_getCurrentLevelId());
    Tarvel::wgaLevel* level = lock.getLevel();
    if (level == nullptr)
        return;
    // Without a camera there is no "in front" to go to.
    PSSG::PCameraNode* camera = getCameraNode(level);
    if (camera == nullptr)
        return;
    camera->updateGlobalMatrix();
    const PSSG::PMatrix4& global = camera->getGlobalMatrix();
    const PSSG::PVector4 position = {global.m_rows[3].x, global.m_rows[3].y, global.m_rows[3].z, 1.0f};
    const PSSG::PVector4 direction = normalised(-global.m_rows[2].x, -global.m_rows[2].y, -global.m_rows[2].z);

    PSSG::PVector4 target{};
    const bool hit = Tarvel::amaPickerManager::s_instance != nullptr &&
                     Tarvel::amaPickerManager::s_instance->rayCastDirEditor(level, &target, position, direction,
                                                                            c_rayLength, 0, 0, m_debugViewFlags);
    if (!hit)
        target = {position.x + c_teleportDistance * direction.x, position.y + c_teleportDistance * direction.y,
                  position.z + c_teleportDistance * direction.z, 1.0f};
    teleport(level, target, direction);
}

void PSampleApplication::teleportKeepingHeroDirection(const PSSG::PVector4& position)
{
    Tarvel::wgaLevelLock lock(Tarvel::wgaLevelManager::s_getCurrentLevelId());
    Tarvel::wgaLevel* level = lock.getLevel();
    if (level == nullptr)
        return;
    PSSG::PVector4 direction = {1.0f, 0.0f, 0.0f, 0.0f};
    if (PSSG::PDatabase* database = level->getDatabase())
    {
        PSSG::PObject* hero = database->link(c_heroName);
        if (hero != nullptr && hero->isTypeOf(&Tarvel::wacEntity::s_element))
        {
            const PSSG::PVector4& row = static_cast<Tarvel::wacEntity*>(hero)->getWorldMatrix().m_rows[0];
            const PSSG::PVector4 facing = normalised(row.x, row.y, row.z);
            if (facing.x != 0.0f || facing.y != 0.0f || facing.z != 0.0f)
                direction = facing;
        }
    }
    teleport(level, position, direction);
}
