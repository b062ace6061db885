// dreRender2D.h
// The splash renderer: draws textured 2-D quads with a colour straight into
// the back buffer while the engine starts, before any 3-D renderer exists.
// It is made from the splash shader database "unl_splash.pgz" and has three
// rows of shaders: standard, HDR output and video (three planes sampled
// together). Quads are given in normalised window coordinates (0..1 from the
// top-left corner) with their texture coordinates. Each frame's quads are
// kept in drawing order until the next beginFrame, so that what a splash
// frame drew can be read back. Main thread only.
//
// The pooled renderer: init over a database (made and owned, or given)
// sets up one pool of render-stream instances per technique of the 2-D
// shader file, each instance with a shader instance of its own. draw sets
// a quad on the row's next instance and draws it at once on the given
// context (the device's immediate one by default) with a view record built
// from the given view, then returns the row's count to 0; acquire hands the
// next instance out for drawing later in the frame; resetFrame returns
// every count to 0. A pool grows from 0 to 1 instance, then by 10, and
// never shrinks. An entry whose creation failed stays empty: draw draws
// nothing for it and acquire answers null. One thread at a time.
#pragma once

#include "common/commoncore/tvExport.h"
#include "common/commoncore/tvVector.h"
#include "scenegraph/os/PSSGResult.h"

#include <cstdint>

namespace PSSG
{
class PDX11CommandList;
class PDX11RenderDevice;
class PRenderInterface;
class PRenderStreamInstance;
class PSegmentSet;
class PShaderGroup;
class PShaderInstance;
class PTexture;
struct PViewData;
} // namespace PSSG

namespace Tarvel
{
class urmResourceContext;

// One quad of the pooled renderer, filled by the caller. Locations are the
// corners (x, y), (x + w, y), (x + w, y + h), (x, y + h); their fourth
// component is always sent as 1.
struct dreRender2DQuad
{
    PSSG::PTexture* m_texture = nullptr;    // row 7: the first video plane
    PSSG::PTexture* m_mask = nullptr;       // row 7: the second video plane
    PSSG::PTexture* m_parentMask = nullptr; // row 7: the third video plane
    float m_location[4][4] = {};
    float m_uv[4][4] = {};
    float m_color[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    float m_threshold = 0.0f;
};

class TV_EXPORT dreRender2D
{
public:
    static constexpr uint32_t c_techniqueCount = 10;
    static constexpr uint32_t c_parameterCount = 16;
    static constexpr uint32_t c_videoRow = 7;
    static constexpr uint32_t c_blitRow = 8;
    static constexpr uint32_t c_blitHdrRow = 9;
    // The 2-D techniques' shader file of every renderer but the splash's.
    static constexpr const char* c_shaderFile = "unl_render2d.pgz";
    static const char* const c_techniqueNames[c_techniqueCount];
    static const char* const c_parameterNames[c_parameterCount];

    // The shader row a quad is drawn with.
    enum ERow : int32_t
    {
        ROW_STANDARD = 0,
        ROW_HDR = 1,
        ROW_VIDEO = 2,
    };

    // One drawn quad: a rectangle in normalised window coordinates, the
    // texture window drawn over it and the colour the texels are multiplied
    // by. A video quad samples its three textures; the others only the first.
    struct Quad
    {
        ERow m_row = ROW_STANDARD;
        PSSG::PTexture* m_textures[3] = {};
        float m_x = 0.0f;
        float m_y = 0.0f;
        float m_width = 0.0f;
        float m_height = 0.0f;
        float m_u0 = 0.0f;
        float m_v0 = 0.0f;
        float m_u1 = 1.0f;
        float m_v1 = 1.0f;
        float m_colour[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    };

    dreRender2D() = default;
    virtual ~dreRender2D();
    dreRender2D(const dreRender2D&) = delete;
    dreRender2D& operator=(const dreRender2D&) = delete;

    // Takes the device and the shader database (not owned; it must outlive
    // this renderer). False for a null device or a database id of 0.
    virtual bool init(PSSG::PRenderInterface* device, const char* name, uint32_t shaderDatabaseId);
    // Forgets the previous frame's quads.
    virtual void beginFrame();
    // Keeps quad for the frame and, once the pooled renderer is set up,
    // draws it at once through its row's technique.
    virtual void drawQuad(const Quad& quad);
    // Copies the render target manager's main target while the splash
    // runs, "backBufferAsyncSplash", onto the whole window through the blit
    // row (the HDR blit when the output is HDR). Nothing is drawn without
    // the pooled renderer, the manager or that target.
    virtual void copyMainTargetToBackBuffer(bool hdrOutput);

    // The pooled renderer over existingDatabaseId, or (0) over a new database
    // databaseName that it owns; the techniques are the shader groups of the
    // loaded shaderFile. The first failing result (database, geometry); a
    // missing technique leaves its pool without a group (10 answered).
    PSSG::PResult init(PSSG::PDX11RenderDevice* device, const char* databaseName, const char* shaderFile,
                       uint32_t existingDatabaseId);
    // Lists the 2-D shader file in context, so that it loads with it. The
    // context's result (0 when listed).
    static PSSG::PResult addResources(urmResourceContext& context);
    // Sets quad on the row's next instance and draws it at once on context
    // with the matrices of view.
    void draw(PSSG::PDX11CommandList& context, const dreRender2DQuad& quad, const PSSG::PViewData& view, uint32_t row);
    // The same on the device's immediate context with the identity view.
    void draw(const dreRender2DQuad& quad, uint32_t row);
    // The row's next instance with quad set, for drawing later in the frame;
    // null for an empty entry or a row without technique.
    PSSG::PRenderStreamInstance* acquire(const dreRender2DQuad& quad, uint32_t row);
    void resetFrame();

    uint32_t getPoolCapacity(uint32_t row) const { return row < c_techniqueCount ? m_pools[row].m_capacity : 0; }
    uint32_t getPoolInUse(uint32_t row) const { return row < c_techniqueCount ? m_pools[row].m_inUse : 0; }
    PSSG::PRenderStreamInstance* getPoolInstance(uint32_t row, uint32_t index) const;
    int32_t getParameterIndex(uint32_t row, uint32_t parameter) const
    {
        return row < c_techniqueCount && parameter < c_parameterCount ? m_parameters[row][parameter] : -1;
    }
    uint32_t getDatabaseId() const { return m_databaseId; }

    const CommonCore::tvVector<Quad>& getFrameQuads() const { return m_frameQuads; }
    uint32_t getCopyCount() const { return m_copyCount; }
    bool wasLastCopyHdr() const { return m_lastCopyHdr; }
    const char* getName() const { return m_name; }
    uint32_t getShaderDatabaseId() const { return m_shaderDatabaseId; }

private:
    struct PoolEntry
    {
        PSSG::PRenderStreamInstance* m_instance = nullptr;
        PSSG::PShaderInstance* m_shader = nullptr;
    };
    struct Pool
    {
        PSSG::PShaderGroup* m_group = nullptr;
        const char* m_techniqueName = nullptr;
        CommonCore::tvVector<PoolEntry> m_entries;
        uint32_t m_capacity = 0;
        uint32_t m_inUse = 0;
    };
    // The next entry of row (the pool grown when full); null without group.
    PoolEntry* takeNext(uint32_t row);
    void grow(Pool& pool, uint32_t count);
    void setQuad(const PoolEntry& entry, const dreRender2DQuad& quad, uint32_t row) const;
    void destroyPools();

    static constexpr uint32_t c_maxName = 63;
    uint32_t m_databaseId = 0;
    bool m_ownsDatabase = false;
    int32_t m_parameters[c_techniqueCount][c_parameterCount] = {};
    Pool m_pools[c_techniqueCount];
    PSSG::PSegmentSet* m_geometry = nullptr;
    char m_shaderFile[c_maxName + 1] = {};
    PSSG::PRenderInterface* m_device = nullptr;
    uint32_t m_shaderDatabaseId = 0;
    char m_name[c_maxName + 1] = {};
    CommonCore::tvVector<Quad> m_frameQuads;
    uint32_t m_copyCount = 0;
    bool m_lastCopyHdr = false;
};

} // namespace Tarvel
