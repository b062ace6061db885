// amaCameraManager.h
// The camera manager: which camera the frame renders from, in which camera
// mode, for which level; it keeps the view of the previous frame for the
// effects that need motion. Its current camera is read only on the main
// thread.
#pragma once

#include "scenegraph/nodes/PSSGNode.h"

#include <cstdint>

namespace PSSG
{
class PCameraNode;
}

namespace Tarvel
{
class wgaLevel;

// Camera modes (setCameraMode).
enum amaECameraMode : int32_t
{
    AMA_CAMERA_MODE_FREE = 1,
    AMA_CAMERA_MODE_GAME = 2,
};

class amaCameraManager
{
public:
    // The manager of the process (not owned: its creator deletes it and
    // clears this), or null.
    static inline amaCameraManager* s_instance = nullptr;

    virtual ~amaCameraManager() = default;

    // Moves the camera with the real (unscaled) frame time.
    virtual void update(double /*realFrameTime*/) {}

    int32_t getCameraMode() const { return m_cameraMode; }
    void setCameraMode(int32_t mode) { m_cameraMode = mode; }
    // The camera the frame renders from (not owned), or null.
    PSSG::PCameraNode* getCurrentCamera() const { return m_currentCamera; }
    void setCurrentCamera(PSSG::PCameraNode* camera) { m_currentCamera = camera; }
    // The level the camera looks at (not owned), or null.
    wgaLevel* getLevel() const { return m_level; }
    // Looks at level. When that changes the level and there is no current
    // camera, or the current one is a node of the level looked at before,
    // the current camera becomes the first camera node of the new level's
    // database (none when it has none), so that a level that comes with a
    // camera is seen through it until another camera is set.
    void setLevel(wgaLevel* level);
    const PSSG::PMatrix4& getPreviousView() const { return m_previousView; }
    void setPreviousView(const PSSG::PMatrix4& view) { m_previousView = view; }

private:
    int32_t m_cameraMode = AMA_CAMERA_MODE_FREE;
    PSSG::PCameraNode* m_currentCamera = nullptr;
    wgaLevel* m_level = nullptr;
    PSSG::PMatrix4 m_previousView = PSSG::PMatrix4::identity();
};

} // namespace Tarvel
