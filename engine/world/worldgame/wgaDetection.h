// wgaDetection.h
// A level's detection: agents refreshed by the gameplay library whose
// requests are computed on worker tasks between the frame's detection start
// and end. Here a level has no agents yet: the frame's detection tasks have
// nothing to compute.
#pragma once

namespace Tarvel
{
class uthTask;
class wgaLevel;

class wgaDetectionLevel
{
public:
    explicit wgaDetectionLevel(wgaLevel* level) : m_level(level) {}

    // The start of the frame's detection tasks.
    void startTasks() {}
    // Inserts the continuation of the tasks before the given task.
    void insertTasks(uthTask*) {}
    // The end of the frame's detection (after the level's delete requests).
    void processEndOfFrame() {}
    wgaLevel* getLevel() const { return m_level; }

private:
    wgaLevel* m_level;
};

} // namespace Tarvel
