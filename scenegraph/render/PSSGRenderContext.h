// PSSGRenderContext.h
// What every command list of the render back end keeps, whatever the
// device: whether it records for later (deferred) or runs now (immediate),
// its place among the render interface's lists, the frame it last started,
// the viewport, the targets it draws into and the statistics of what it
// drew. A command binding is a recording of a deferred list together with
// the targets it was recorded for, so that executing it can restore them.
// A list is used by one thread at a time.
#pragma once

#include "common/commoncore/tvExport.h"

#include <atomic>
#include <cstdint>

namespace PSSG
{
class PObject;
class PRenderInstance;
class PRenderTarget;

// A rectangle of the render target in pixels.
struct PRenderRect
{
    int32_t m_x = 0;
    int32_t m_y = 0;
    int32_t m_width = 0;
    int32_t m_height = 0;
};

// Which part of a depth target is bound: a slice mask with a slice index
// picks a per-slice view; otherwise the read-only bytes pick the view.
struct PDepthSelection
{
    uint32_t m_sliceMask = 0xFFFFFFFFu;
    uint16_t m_sliceIndex = 0xFFFF; // 0xFFFF: no slice
    uint8_t m_depthReadOnly = 0;
    uint8_t m_stencilReadOnly = 0;
};

// The targets a list draws into.
struct PRenderTargets
{
    static constexpr uint32_t c_colourCount = 4;

    PRenderRect m_viewport;
    PRenderTarget* m_colour[c_colourCount] = {};
    PRenderTarget* m_depth = nullptr;
    PDepthSelection m_selection;
};

// The targets of a pass whose draws are recorded into command lists: the
// depth target, up to four colour targets, the scale of the 3-D scene and
// the part of the depth target bound (all of it by default).
struct TV_EXPORT PRenderPassDescription
{
    PRenderTarget* m_depth = nullptr;
    PRenderTarget* m_colour[PRenderTargets::c_colourCount] = {};
    float m_renderScale = 1.0f;
    PDepthSelection m_selection;

    // The first colour target, else the depth target; null without any.
    PRenderTarget* getFirstTarget() const;
    // The targets with the viewport at the depth target's size (the first
    // colour target's without one) times the render scale (halves away
    // from zero).
    PRenderTargets getTargets() const;
};

// The viewport that covers target's size times scale, each side rounded
// half away from zero; empty for a null target.
TV_EXPORT PRenderRect scaledViewport(const PRenderTarget* target, float scale);

// Told by a render context about the passes and draws it records: the
// per-context statistics recorder of the renderer.
class TV_EXPORT PDrawListener
{
public:
    virtual ~PDrawListener() = default;
    // The draws from here to endPass count under statistics pass pass.
    virtual void beginPass(int32_t pass) = 0;
    virtual void endPass() = 0;
    // One draw of instance with instances copies.
    virtual void onDraw(const PRenderInstance* instance, uint32_t instances)
    {
        (void)instance;
        (void)instances;
    }
};

// What a list sent to the device since its statistics were last cleared.
struct PRenderStatistics
{
    uint32_t m_draws = 0;
    uint32_t m_dispatches = 0;
    uint64_t m_vertices = 0; // vertices or indices drawn, times instances
    uint64_t m_instances = 0;
    // The smallest alpha drawn (1 when nothing transparent was drawn) and
    // the most instances one draw sent.
    float m_minAlpha = 1.0f;
    uint32_t m_maxInstances = 0;

    // Sums the counters, keeps the smaller minimum and the larger maximum.
    void add(const PRenderStatistics& other)
    {
        m_draws += other.m_draws;
        m_dispatches += other.m_dispatches;
        m_vertices += other.m_vertices;
        m_instances += other.m_instances;
        if (other.m_minAlpha < m_minAlpha)
            m_minAlpha = other.m_minAlpha;
        if (other.m_maxInstances > m_maxInstances)
            m_maxInstances = other.m_maxInstances;
    }
};

class TV_EXPORT PRenderContext
{
public:
    PRenderContext(bool deferred, int32_t contextParameter) : m_deferred(deferred), m_contextParameter(contextParameter)
    {
    }
    PRenderContext(const PRenderContext&) = delete;
    PRenderContext& operator=(const PRenderContext&) = delete;
    virtual ~PRenderContext() = default;

    bool isDeferred() const { return m_deferred; }
    int32_t getContextParameter() const { return m_contextParameter; }
    // 0 for the immediate list, position + 1 for deferred lists.
    uint32_t getIndex() const { return m_index; }
    void setIndex(uint32_t index) { m_index = index; }
    uint64_t getFrame() const { return m_frame; }

    const PRenderTargets& getTargets() const { return m_targets; }
    const PRenderRect& getViewport() const { return m_targets.m_viewport; }
    const PRenderStatistics& getStatistics() const { return m_statistics; }
    void clearStatistics() { m_statistics = PRenderStatistics(); }

    // The optional recorder of what this context draws (not owned). Set by
    // the thread that builds a frame while workers may be drawing the
    // previous frame's last passes, hence atomic.
    PDrawListener* getDrawListener() const { return m_drawListener.load(std::memory_order_acquire); }
    void setDrawListener(PDrawListener* listener) { m_drawListener.store(listener, std::memory_order_release); }

    // The object and mask a traversal was started with (null when none).
    PObject* getTraversalObject() const { return m_traversalObject; }
    uint32_t getTraversalMask() const { return m_traversalMask; }

    // The depth target that the passes from here on read as a texture
    // instead of testing against it: the G-buffer's once its depth
    // pre-passes are drawn (not owned; null for none).
    PRenderTarget* getSampledDepth() const { return m_sampledDepth; }
    void setSampledDepth(PRenderTarget* depth) { m_sampledDepth = depth; }

    // The shadow-map array that the light passes from here on sample (not
    // owned; null for none).
    PRenderTarget* getShadowMap() const { return m_shadowMap; }
    void setShadowMap(PRenderTarget* shadowMap) { m_shadowMap = shadowMap; }

protected:
    // Per-frame counters start over and the frame number is stored.
    void startFrameBase(uint64_t frame)
    {
        m_frame = frame;
        clearStatistics();
    }

    bool m_deferred;
    int32_t m_contextParameter;
    uint32_t m_index = 0;
    uint64_t m_frame = 0;
    PRenderTargets m_targets;
    PRenderStatistics m_statistics;
    PObject* m_traversalObject = nullptr;
    uint32_t m_traversalMask = 0;
    std::atomic<PDrawListener*> m_drawListener{nullptr};
    PRenderTarget* m_sampledDepth = nullptr;
    PRenderTarget* m_shadowMap = nullptr;
};

// A recording and the targets it was made for. Free bindings (kind 0) are
// made by the device and carry no targets; a list's bindings (kind 1) take
// the targets they were created with.
class TV_EXPORT PCommandBinding
{
public:
    enum PKind : int32_t
    {
        PKIND_FREE = 0,
        PKIND_LIST = 1,
    };

    // The name is copied (at most 63 characters are kept).
    PCommandBinding(const char* name, PKind kind);
    PCommandBinding(const PCommandBinding&) = delete;
    PCommandBinding& operator=(const PCommandBinding&) = delete;
    virtual ~PCommandBinding() = default;

    const char* getName() const { return m_name; }
    PKind getKind() const { return m_kind; }
    // Set for bindings no list made: beginning one sets no targets.
    bool hasNoTargets() const { return m_noTargets; }
    const PRenderTargets& getTargets() const { return m_targets; }
    void setTargets(const PRenderTargets& targets) { m_targets = targets; }
    // As setTargets, and beginning the binding sets them, also for a free
    // binding: the command lists prepared for a pass.
    void setPassTargets(const PRenderTargets& targets)
    {
        m_targets = targets;
        m_noTargets = false;
    }
    const PRenderStatistics& getStatistics() const { return m_statistics; }
    void setStatistics(const PRenderStatistics& statistics) { m_statistics = statistics; }

private:
    char m_name[64];
    PKind m_kind;
    bool m_noTargets;
    PRenderTargets m_targets;
    PRenderStatistics m_statistics;
};

} // namespace PSSG
