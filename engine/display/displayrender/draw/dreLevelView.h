// dreLevelView.h
// A whole level seen from the level's own camera, drawn into its owner's
// targets without the frame's visibility tasks: every render instance of
// the level's always-present object groups ("Global", "Transients",
// "NoOcclusion") is gathered into a chain, the ones whose shader group
// draws in pass 31 first, ordered by height, then the others. The GUI's
// map builder records the chain's draws into a command-list set and has
// the view clear its targets and execute them. One thread uses a view.
#pragma once

#include "common/commoncore/tvExport.h"
#include "scenegraph/nodes/PSSGCamera.h"

#include <cstdint>

namespace PSSG
{
class PRenderContext;
class PRenderInstance;
class PRenderTarget;
} // namespace PSSG

namespace Tarvel
{
class dreCommandListSet;
class dreRenderNodeTree;

// A render instance with the height key it is sorted by.
struct PSortZWorldRenderInstance
{
    PSSG::PRenderInstance* m_renderInstance;
    uint64_t m_zKey;
};

class TV_EXPORT dreLevelView
{
public:
    // Render nodes with this flag are left out of the view.
    static constexpr uint32_t c_skippedNodeMask = 1u << 20;
    // Shader groups drawing in this pass are sorted by height.
    static constexpr uint64_t c_sortedPassMask = 1ull << 31;

    // No level, no targets, clear colour (0, 0, 0, 0), a default camera.
    dreLevelView() = default;
    virtual ~dreLevelView() { m_levelId = 0; }
    dreLevelView(const dreLevelView&) = delete;
    dreLevelView& operator=(const dreLevelView&) = delete;

    // The level shown (0: none).
    void setLevel(uint32_t levelId) { m_levelId = levelId; }
    uint32_t getLevel() const { return m_levelId; }
    // The targets drawn into (not owned; the depth target may be null).
    void setTargets(PSSG::PRenderTarget* colour, PSSG::PRenderTarget* depth)
    {
        m_colourTarget = colour;
        m_depthTarget = depth;
    }
    void setClearColour(float red, float green, float blue, float alpha)
    {
        m_clearColour[0] = red;
        m_clearColour[1] = green;
        m_clearColour[2] = blue;
        m_clearColour[3] = alpha;
    }
    // The camera of the last collection.
    const PSSG::PCamera& getCamera() const { return m_camera; }

    // The first camera node of the level's scene (perspective or not), or
    // the default camera without a level, a scene or a camera node.
    void getLevelCamera(PSSG::PCamera& camera) const;
    // Appends every render instance of the level's "Global", "Transients"
    // and "NoOcclusion" groups to chain, each once: those whose shader
    // group draws in pass 31 first by ascending height, then the others in
    // group order. Render nodes with flag bit 20 and instances without a
    // shader group are left out. Nothing without a level, a scene or a
    // camera node; otherwise the view's camera becomes the level's.
    void collectRenderInstances(dreRenderNodeTree& chain);
    // Binds the targets, sets the viewport to the colour target, clears
    // colour (and depth with a depth target) to the clear colour, then
    // executes set on context. False (reported) without a colour target or
    // when context is not the screen's immediate list; nothing is drawn.
    bool render(PSSG::PRenderContext* context, dreCommandListSet& set);

private:
    uint32_t m_levelId = 0;
    PSSG::PRenderTarget* m_colourTarget = nullptr;
    PSSG::PRenderTarget* m_depthTarget = nullptr;
    float m_clearColour[4] = {0, 0, 0, 0};
    PSSG::PCamera m_camera;
};

} // namespace Tarvel
