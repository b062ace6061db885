// wpaPathManager.h
// The path manager of the navigation subsystem as far as path searches and
// tools use it: the process-wide instance, the path network of the current
// level, and the nav-level controller that tools create through the
// manager's properties (element "PathManager"). The network is not owned
// here: the level that loads it hands it over and takes it back before
// deleting it. Main thread only.
#pragma once

#include "common/commoncore/tvExport.h"
#include "scenegraph/core/PSSGElement.h"
#include "scenegraph/core/PSSGObject.h"

namespace Tarvel
{
class uthTask;
class wpaPathNavLevel;
class wpaPathNetwork;

class TV_EXPORT wpaPathManager final : public PSSG::PBase
{
public:
    wpaPathManager() = default;
    ~wpaPathManager() override;
    const PSSG::PElement* getElement() const override;
    bool isTypeOf(const PSSG::PElement* type) const override;

    // The network of the current level, or null while none is loaded.
    wpaPathNetwork* getCurrentNetwork() const { return m_currentNetwork; }
    void setCurrentNetwork(wpaPathNetwork* network) { m_currentNetwork = network; }

    // The nav-level controller, owned; null until a tool asks for one.
    wpaPathNavLevel* getNavLevel() const { return m_navLevel; }
    bool isNavLevelUsed() const { return m_navLevel != nullptr; }
    // Drops the controller, and makes a new one when used is true.
    void setNavLevelUsed(bool used);
    // Replaces the controller by a new one set to cover the whole level.
    void runNavLevelOnWholeLevel();

    // Puts the frame's path-search tasks into the frame graph after after
    // (started from startHook) and before before. Searches are made on
    // demand, so a frame without requests gets none.
    void insertFrameTasks(uthTask* after, uthTask* startHook, uthTask* before)
    {
        (void)after;
        (void)startHook;
        (void)before;
    }

    // The manager of the process, or null outside a running world.
    static inline wpaPathManager* s_instance = nullptr;
    // Element "PathManager", directly under the base type: a type identity
    // that files never create.
    static PSSG::PElement s_element;

private:
    wpaPathNetwork* m_currentNetwork = nullptr;
    wpaPathNavLevel* m_navLevel = nullptr;
};

} // namespace Tarvel
