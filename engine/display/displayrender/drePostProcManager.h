// drePostProcManager.h
// The post-process manager as far as the frame uses it.
#pragma once

#include "common/commoncore/tvVector.h"

#include <cstdint>

namespace PSSG
{
class PDatabase;
struct PVector4;
} // namespace PSSG

namespace Tarvel
{
class wcoClock;
class wgaUberPostProcessZoneComponent;

class drePostProcManager
{
public:
    virtual ~drePostProcManager() = default;
    // The post-process part of the GUI, once a frame in the GUI task.
    virtual void updateGUI(const wcoClock& clock);
    // A debug visualisation mode (20: shadow split distances).
    void setVisualizeDebug(int32_t mode, int32_t) { m_visualizeDebug = mode; }
    int32_t getVisualizeDebug() const { return m_visualizeDebug; }
    // The post-process zones of database that are not disabled and whose
    // entity's root shape holds point (global matrices up to date), highest
    // priority first; out is emptied first.
    static void s_collectZones(PSSG::PDatabase* database, const PSSG::PVector4& point,
                               CommonCore::tvVector<wgaUberPostProcessZoneComponent*>& out);

private:
    int32_t m_visualizeDebug = 0;
};

} // namespace Tarvel
