// danLevelAnimData.cpp
#include "engine/display/displayanim/danLevelAnimData.h"

#include "engine/display/displayanim/base/danTimeController.h"
#include "scenegraph/core/PSSGDatabase.h"

namespace Tarvel
{
// ---- Root clocks ----------------------------------------------------------------

namespace
{
// Names of the root clocks in the level's database, by root type.
constexpr const char* c_rootTimeControllerNames[danLevelAnimData::c_rootTimeControllerCount] = {"systemTimeController",
                                                                                                "gameTimeController"};

// A root's time of the frame: the real time for the system root, the game
// time for the game root.
double rootTimeOfFrame(const wcoClock& frameTime, int32_t index)
{
    return index == danLevelAnimData::c_systemRoot ? frameTime.getRealTime() : frameTime.getGameTime();
}
} // namespace

danLevelAnimData::danLevelAnimData(PSSG::PDatabase* database) : m_database(database), m_treesPool(database)
{
    if (database == nullptr)
        return;
    for (int32_t index = 0; index < c_rootTimeControllerCount; ++index)
    {
        PSSG::PObject* object =
            database->createAndAddObject(&danTimeController::s_element, c_rootTimeControllerNames[index]);
        if (object == nullptr)
            continue;
        object->setIsTransient(true);
        m_roots[index] = static_cast<danTimeController*>(object);
    }
}

danTimeController* danLevelAnimData::getRootTimeController(int32_t index) const
{
    return index >= 0 && index < c_rootTimeControllerCount ? m_roots[index] : nullptr;
}

void danLevelAnimData::setFrameTime(const wcoClock& frameTime)
{
    m_frameTime = frameTime;
    for (int32_t index = 0; index < c_rootTimeControllerCount; ++index)
    {
        if (m_roots[index] != nullptr)
            m_roots[index]->setTime(float(rootTimeOfFrame(frameTime, index) - m_rootStartTimes[index]));
    }
}

void danLevelAnimData::restartClocks(const wcoClock& frameTime)
{
    for (int32_t index = 0; index < c_rootTimeControllerCount; ++index)
    {
        m_rootStartTimes[index] = rootTimeOfFrame(frameTime, index);
        if (m_roots[index] != nullptr)
            m_roots[index]->setTime(0.0f);
    }
}

} // namespace Tarvel
