// danAnimationManager.h
// The animation manager as far as the frame drives it: its update for a
// level that the frame graph does not animate (the secondary level), and the
// building of its frame tasks, which it places between the given phase tasks
// of the frame graph. Main thread only.
#pragma once

namespace PSSG
{
class PCameraNode;
class PDatabase;
} // namespace PSSG

namespace Tarvel
{
class uthTask;
class wcoClock;
class wgaLevel;

// The phase tasks of the frame graph that animation tasks go between.
struct danFrameTaskAnchors
{
    uthTask* m_gameplay = nullptr;
    uthTask* m_lateGameplay = nullptr;
    uthTask* m_controllers = nullptr;
    uthTask* m_camera = nullptr;
    uthTask* m_gui = nullptr;
    uthTask* m_firstDeletion = nullptr;
};

class danAnimationManager
{
public:
    // The manager of the process (not owned), or null.
    static inline danAnimationManager* s_instance = nullptr;

    virtual ~danAnimationManager() = default;
    virtual void update(const wcoClock&, PSSG::PDatabase*) {}
    // The tasks keep their own copy of clock: the record moves on while
    // they run. level and camera may be null.
    virtual void buildFrameTasks(const wcoClock&, wgaLevel*, PSSG::PCameraNode*, const danFrameTaskAnchors&) {}
};

} // namespace Tarvel
