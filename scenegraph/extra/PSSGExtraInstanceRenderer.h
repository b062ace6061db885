// PSSGExtraInstanceRenderer.h
// Drawing render instances outside the render traversal, as the light and
// cube-map renderers and the render manager do: PInstanceRenderer draws a
// row of instances on one draw context and re-applies only what changes
// (pass list, pass, shader instance, instance streams, index source and
// primitive), collecting consecutive instances of an instanced pass into
// one instanced draw; renderInstance draws one instance with all its passes
// through a context of its own; renderShaderPasses runs the passes of a
// shader instance around the caller's own drawing. Also here: which segment
// set a render node draws, the debug listing of a stream instance's
// sources, and the start-up flag of the render framework.
//
// What is drawn must be on the device first (PSSGExtraRenderData.h): the
// drawers only bind, they never create device objects. A drawer and each
// call work on one context that belongs to the calling thread.
#pragma once

#include "common/commoncore/tvExport.h"
#include "scenegraph/nodes/PSSGNode.h"
#include "scenegraph/os/PSSGResult.h"

#include <cstdint>

namespace PSSG
{
struct PDrawContext;
class PRenderDataSource;
class PRenderIndexSource;
class PRenderInstance;
class PRenderStream;
class PRenderDataType;
class PSegmentSet;
class PShaderGroup;
class PShaderGroupData;
class PShaderInstance;
class PVisibleRenderNode;

namespace Extra
{
// Draws many render instances in a row on one draw context. Lives on the
// stack of one drawing routine; its destructor draws what is still
// pending and leaves the context without a pass list.
class TV_EXPORT PInstanceRenderer
{
public:
    // Most stream pointers compared to tell whether an instance binds what
    // is bound already; an instance with more is bound again every time.
    static constexpr uint32_t c_streamCacheSize = 16;

    // context is not owned. flushEachInstance (the render manager's
    // setting) draws a batch after every instance.
    PInstanceRenderer(PDrawContext& context, bool flushEachInstance);
    ~PInstanceRenderer();
    PInstanceRenderer(const PInstanceRenderer&) = delete;
    PInstanceRenderer& operator=(const PInstanceRenderer&) = delete;

    // Draws instance with every pass of shader that the context's render
    // flags select (the translucent selection when the instance's fade is
    // below 1), once per set bit of subMask (the bit is the entry of a
    // multi instance written). 0; 7 when the shader cannot be bound (no
    // group, a dirty group or one without device data); 9 when a direct
    // draw failed (the others still run). A pass that cannot be bound is
    // skipped.
    PResult render(PRenderInstance* instance, PShaderInstance* shader, uint32_t subMask);
    // Draws the pending instances with one instanced draw; with reset the
    // batch then starts over. notify is kept for the callers (no effect).
    void flush(bool reset, bool notify);

    uint32_t getPendingInstances() const { return m_pendingInstances; }

private:
    PResult bindShader(PShaderInstance* shader);
    bool bindPass(PRenderInstance* instance, PShaderInstance* shader, uint32_t pass, bool translucent);
    bool beginPass(PShaderInstance* shader, uint32_t pass);
    bool bindInstance(PRenderInstance* instance);
    void endShaderInstance();
    // Forgets the instance whose streams are bound.
    void releaseInstance();
    // The pending instances uploaded and drawn at once (pending 0 after).
    void drawPending();
    // The batching of one instance for an instanced pass.
    void batchInstance(PRenderInstance* instance);
    bool streamsDiffer(const PRenderInstance* instance) const;

    PShaderGroup* m_shaderGroup = nullptr;
    const PShaderGroupData* m_passList = nullptr;
    const PShaderGroupData* m_boundPassList = nullptr;
    PShaderInstance* m_boundShaderInstance = nullptr;
    uint32_t m_boundPass = 0;
    PDrawContext& m_context;
    PRenderInstance* m_boundInstance = nullptr;
    PRenderStream* m_streamCache[c_streamCacheSize] = {};
    PRenderIndexSource* m_boundIndexSource = nullptr;
    // No primitive has code 15: the first draw always differs.
    uint8_t m_boundPrimitive = 15;
    uint32_t m_pendingInstances = 0;
    uint32_t m_boundStamp = 0;
    bool m_flushEachInstance;
};

// The caller's side of renderInstance and renderShaderPasses: a draw
// context for a target, its release, the camera the target is seen from,
// and the drawing of each pass.
class TV_EXPORT PContextRenderer
{
public:
    virtual ~PContextRenderer() = default;
    // A context for target (null when none can be had).
    virtual PDrawContext* acquireContext(void* target, int32_t targetArgument, int32_t targetArgumentAgain) = 0;
    virtual void releaseContext(PDrawContext* context) = 0;
    // The world position of target's camera (level-of-detail distances).
    virtual PVector4 getCameraPosition(void* target) const = 0;
    // renderShaderPasses' drawing, once per pass with the shader bound.
    virtual void drawPass(PDrawContext& context, void* userData);
};

// Draws instance with every selected pass of shader (the instance's own
// when null) on a context of renderer's, after setting the context's
// level-of-detail distance (squared distance from the target's camera to
// the nearest point of the instance's node box, over the node's squared
// world scale). 0; 7 without a usable shader instance (no group, no device
// data or dirty); 5 when the group is dirty or has no device data; 13 when
// the renderer gives no context; 9 when a draw failed. The context is
// released on every path.
TV_EXPORT PResult renderInstance(PRenderInstance* instance, PContextRenderer& renderer, void* target,
                                 int32_t targetArgument, PShaderInstance* shader = nullptr);
// Runs each selected pass of shader (the opaque selection) and calls
// renderer's drawPass in it with userData. Codes as renderInstance.
TV_EXPORT PResult renderShaderPasses(PShaderInstance* shader, PContextRenderer& renderer, void* target,
                                     int32_t targetArgument, void* userData);
// Prepares the per-draw constants of instance, binds its streams and draws
// it on context. 0 also when the context cannot prepare it (nothing
// drawn); 9 when the streams or the draw are refused.
TV_EXPORT PResult drawInstance(PRenderInstance* instance, PDrawContext& context);
// When the instance's fade changed: its shader instance's parameters are
// uploaded again at their next use, and the flag is cleared.
TV_EXPORT void applyFadeChange(PRenderInstance* instance);

// ---- Which segment set a render node draws -----------------------------------------
// Instances that are not stream instances do not count.

// True when every data source of set is a source of one of node's stream
// instances and every stream instance of node has a source owned by set (a
// stream instance without sources makes it false).
TV_EXPORT bool segmentSetMatchesNode(const PSegmentSet* set, const PVisibleRenderNode* node);
// The first owner set of a source of node's stream instances that matches
// node and, with renderType, has a stream of that type in each of its data
// sources. Null when none.
TV_EXPORT PSegmentSet* findSegmentSet(const PVisibleRenderNode* node, const PRenderDataType* renderType);
// The first owner set of such a source that has a stream of renderType in
// each of its data sources (any set without renderType or without data
// sources); *stream (may be null) receives that stream of its last data
// source. Null when none.
TV_EXPORT PSegmentSet* findSegmentSetWithStream(const PVisibleRenderNode* node, const PRenderDataType* renderType,
                                                PRenderStream** stream);

// Formats the sources of a stream instance, stream by stream, for the debug
// trace, which discards its input: no visible effect.
TV_EXPORT void printRenderInstanceSources(const PRenderInstance* instance);

// The render framework sets the flag to 1 while it initialises; its start-up
// makes the shared render-data scratch buffer only while the flag is 0.
TV_EXPORT uint32_t getStartupFlag();
TV_EXPORT void setStartupFlag(uint32_t value);

} // namespace Extra
} // namespace PSSG
