// wgaTrigger.h
// A level's trigger manager: the static and dynamic triggers and their
// targets in grid cells, evaluated each frame on worker tasks between the
// frame's after-animation and after-triggers waits. Here a level has no
// triggers yet: filing finds none and the frame spawns no task for them.
#pragma once

namespace PSSG
{
class PDatabase;
}

namespace Tarvel
{
class uthTask;
class wgaLevel;

class wgaTriggerManager
{
public:
    explicit wgaTriggerManager(wgaLevel* level) : m_level(level) {}

    // Files the enabled dynamic trigger targets and static triggers of
    // database (the level initialises).
    void rebuild(PSSG::PDatabase*) {}
    bool hasTriggers() const { return false; }
    // Creates the frame's trigger tasks; waitTask follows them.
    void spawnTriggerTasks(uthTask*, PSSG::PDatabase*) {}
    wgaLevel* getLevel() const { return m_level; }

private:
    wgaLevel* m_level;
};

} // namespace Tarvel
