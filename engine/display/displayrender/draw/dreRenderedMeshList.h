// dreRenderedMeshList.h
// The capture of what one frame drew, written as a spreadsheet report
// ("RenderedMeshList_<date>_<time>.xml" in the user's "ombral_logs"
// folder): per mesh and level of detail, the draw calls and triangles of
// each statistics pass. Every render context gets a recorder of its own
// (the context's draw listener) for the frame captured, so recording takes
// no lock; the frame that built the contexts' work merges and writes them.
// Nothing in the engine creates the manager: a debug switch or a tool does,
// and without it requests are ignored.
#pragma once

#include "common/commoncore/tvExport.h"
#include "common/commoncore/tvString.h"
#include "common/commoncore/tvVector.h"
#include "platform/win32/plSystem.h"
#include "scenegraph/nodes/PSSGNode.h"
#include "scenegraph/render/PSSGRenderContext.h"

#include <cstdint>

namespace PSSG
{
class PNode;
class PObject;
class PRenderDataSource;
class PRenderInstance;
class PStream;
} // namespace PSSG

namespace Tarvel
{
class uioFileSystemInterface;

// The statistics passes a command-list task counts its draws under.
enum dreStatisticsPass : int32_t
{
    DRE_STATS_GBUFFER = 0,
    DRE_STATS_SHADOW = 1,
    DRE_STATS_FWD_OPAQUE_LIT = 2,
    DRE_STATS_FWD_OPAQUE_UNLIT = 3,
    DRE_STATS_FWD_ALPHA_LIT = 4,
    DRE_STATS_FWD_ALPHA_UNLIT = 5,
    DRE_STATS_ALPHA_LDR = 6,
    // Counters exist for eight passes; the eighth is never recorded.
    DRE_STATS_COUNTER_COUNT = 8,
    DRE_STATS_RECORDED_COUNT = 7,
    // A recorder that was made and has not seen a pass yet.
    DRE_STATS_NONE = 7,
    // Between two passes.
    DRE_STATS_BETWEEN = 8,
};

// One mesh at one level of detail.
struct TV_EXPORT dreMeshDrawCallStats
{
    // One drawn node of the mesh in one pass.
    struct TMeshInstance
    {
        const PSSG::PNode* m_node = nullptr;
        int32_t m_lod = 0;
        const PSSG::PRenderDataSource* m_source = nullptr;
        int32_t m_draws = 0;
        int32_t m_instanceCount = 0; // of the first draw
        int32_t m_triangles = 0;
        // Nothing fills these yet: the report shows zeros.
        PSSG::PVector4 m_scaleSum = {0, 0, 0, 0};
        PSSG::PVector4 m_scaleMin = {0, 0, 0, 0};
        PSSG::PVector4 m_scaleMax = {0, 0, 0, 0};
    };

    // The object that owns the drawn render data source: it tells meshes
    // apart (the scene graph gives objects no numeric identifier).
    const PSSG::PObject* m_meshId = nullptr;
    // The mesh's file name without its extension.
    CommonCore::tvString m_name;
    // 0: no level of detail ("X"); n > 0: level n - 1; n < 0: shadow level
    // -n - 1 ("S0", "S1", ...).
    int32_t m_lod = 0;
    uint32_t m_drawCalls[DRE_STATS_COUNTER_COUNT] = {};
    uint32_t m_triangles[DRE_STATS_COUNTER_COUNT] = {};
    CommonCore::tvVector<TMeshInstance> m_instances[DRE_STATS_COUNTER_COUNT];

    // name with the text after its last "." removed, unless that "." is the
    // first character (or there is none): then name whole. Null gives "".
    static CommonCore::tvString s_stripExtension(const char* name);
};

// The recorder of one render context: the context's draw listener while a
// frame is captured. Used by the thread that records into its context.
class TV_EXPORT dreRenderedMeshList : public PSSG::PDrawListener
{
public:
    dreRenderedMeshList() = default;
    ~dreRenderedMeshList() override = default;
    dreRenderedMeshList(const dreRenderedMeshList&) = delete;
    dreRenderedMeshList& operator=(const dreRenderedMeshList&) = delete;

    void beginPass(int32_t pass) override { m_currentPass = pass; }
    void endPass() override { m_currentPass = DRE_STATS_BETWEEN; }
    // Records a draw of instance (instances copies) while a pass 0-6 is
    // open: the mesh is named by the graphic model, light, patch or terrain
    // above the instance's render node, its level by the level-of-detail
    // node on the way. Nothing for an instance without a render node.
    void onDraw(const PSSG::PRenderInstance* instance, uint32_t instances) override;

    // Records one draw of source (instances copies) under pass: the entry
    // of (the source's owner, lod, name) is made, with its siblings of every
    // level from -lodCount to lodCount, when it does not exist yet.
    void recordDraw(int32_t pass, uint32_t instances, int32_t lod, int32_t lodCount, const char* name,
                    const PSSG::PNode* node, const PSSG::PRenderDataSource* source, uint32_t triangles);

    int32_t getCurrentPass() const { return m_currentPass; }
    const CommonCore::tvVector<dreMeshDrawCallStats>& getStatistics() const { return m_statistics; }
    // Empties the statistics and sets the pass between passes.
    void reset();

private:
    CommonCore::tvVector<dreMeshDrawCallStats> m_statistics;
    dreMeshDrawCallStats m_scratch;
    int32_t m_currentPass = DRE_STATS_NONE;
};

// The capture: requested (debug menu), begun by the next frame, written at
// that frame's end; one request gives one report.
class TV_EXPORT dreRenderedMeshListManager
{
public:
    static constexpr const char* c_reportName = "RenderedMeshList";

    // Becomes the singleton (replacing any other).
    dreRenderedMeshListManager();
    // Detaches the recorders still listening and destroys them; clears the
    // singleton when it is this one.
    virtual ~dreRenderedMeshListManager();
    dreRenderedMeshListManager(const dreRenderedMeshListManager&) = delete;
    dreRenderedMeshListManager& operator=(const dreRenderedMeshListManager&) = delete;

    static dreRenderedMeshListManager* s_singleton;
    // The recorder of context index (0 the main context), or null without a
    // manager or past the recorders made.
    static dreRenderedMeshList* s_getRecorder(uint32_t index);
    // Sets the singleton's request; nothing without a manager.
    static void s_requestCapture();

    void requestCapture() { m_captureRequested = true; }
    bool isCaptureRequested() const { return m_captureRequested; }
    bool isCapturing() const { return m_capturing; }

    // Frame start, on the thread that builds the frame, before any command
    // list records: with a request, clears it, gives every context (main
    // first, then the additional ones) a cleared recorder as its listener
    // and starts capturing. Recorders are made on the first capture and
    // when more contexts exist than before.
    void beginFrame(PSSG::PRenderContext* main, PSSG::PRenderContext* const* additional, uint32_t additionalCount);
    // Frame end, once everything the frame recorded has finished: while
    // capturing, detaches the recorders, merges them and writes the report.
    // False when the report could not be written (reported); true otherwise.
    bool endFrame();

    // Where the report goes: null (the default) is the user-data file
    // system of the environment.
    void setReportFileSystem(uioFileSystemInterface* fileSystem) { m_fileSystem = fileSystem; }
    // A fixed date and time for the report's name (null: the local time).
    void setReportTime(const Platform::plSystemTime* time);
    // The merged statistics of the last frame written.
    const CommonCore::tvVector<dreMeshDrawCallStats>& getMerged() const { return m_merged; }

    // The workbook of statistics, without opening a file.
    static bool s_writeWorkbook(PSSG::PStream& stream, const CommonCore::tvVector<dreMeshDrawCallStats>& statistics);

private:
    void merge();

    dreRenderedMeshList* m_recorders = nullptr;
    uint32_t m_recorderCount = 0;
    bool m_capturing = false;
    bool m_captureRequested = false;
    // The contexts listened to during the capture (index as the recorders).
    CommonCore::tvVector<PSSG::PRenderContext*> m_contexts;
    CommonCore::tvVector<dreMeshDrawCallStats> m_merged;
    uioFileSystemInterface* m_fileSystem = nullptr;
    bool m_fixedTime = false;
    Platform::plSystemTime m_time{};
};

} // namespace Tarvel
