// dreFullscreenPass.h
// One shader technique drawn over a screen-covering quad: every full-screen
// step of the renderer (blits, the water simulation, the lighting and
// post-processing passes) is one. The pass is named by a scene-graph shader
// file and a shader group (technique) inside it; it owns a shader instance
// of that group and a render instance of the quad, both made in the
// post-process internal database. A pass whose init failed keeps no render
// instance and draws nothing. init runs on the main thread under the
// render-context lock; draw on the render task that owns the pass.
#pragma once

#include "common/commoncore/tvExport.h"
#include "scenegraph/os/PSSGResult.h"

#include <cstdint>

namespace PSSG
{
class PDX11RenderDevice;
class PRenderStreamInstance;
class PSegmentSet;
class PShaderGroup;
class PShaderInstance;
} // namespace PSSG

namespace Tarvel
{
class TV_EXPORT dreFullscreenPass
{
public:
    // The database the passes make their objects in (the post-process
    // manager creates it).
    static constexpr const char* c_internalDatabaseName = "drePostProc_internalDB";

    dreFullscreenPass(const char* fileName, const char* techniqueName);
    virtual ~dreFullscreenPass();
    dreFullscreenPass(const dreFullscreenPass&) = delete;
    dreFullscreenPass& operator=(const dreFullscreenPass&) = delete;

    virtual void onNothing() {}
    // Draws the quad with the technique on the device's immediate context,
    // every pass of the technique selected. Nothing when disabled or when
    // init did not make the render instance.
    virtual void draw();

    // Finds the technique in the loaded shader file and makes the instances:
    // 10 when the file has no shader group of that name, 14 without the
    // internal database, else the first creation result.
    PSSG::PResult init(PSSG::PDX11RenderDevice* device);

    void setEnabled(bool enabled) { m_enabled = enabled; }
    bool isEnabled() const { return m_enabled; }
    const char* getFileName() const { return m_fileName; }
    const char* getTechniqueName() const { return m_techniqueName; }
    PSSG::PShaderGroup* getShaderGroup() const { return m_shaderGroup; }
    PSSG::PShaderInstance* getShaderInstance() const { return m_shaderInstance; }
    PSSG::PRenderStreamInstance* getRenderInstance() const { return m_renderInstance; }

protected:
    virtual PSSG::PResult createShaderInstance(PSSG::PDX11RenderDevice* device);
    virtual PSSG::PResult createRenderInstance(PSSG::PDX11RenderDevice* device);
    // The quad: one triangle covering the clip square.
    virtual PSSG::PSegmentSet* createGeometry(uint32_t databaseId, PSSG::PResult* result);

    static constexpr uint32_t c_maxName = 127;
    char m_fileName[c_maxName + 1] = {};
    char m_techniqueName[c_maxName + 1] = {};
    PSSG::PDX11RenderDevice* m_device = nullptr;
    PSSG::PShaderGroup* m_shaderGroup = nullptr;
    PSSG::PRenderStreamInstance* m_renderInstance = nullptr;
    PSSG::PShaderInstance* m_shaderInstance = nullptr;
    PSSG::PSegmentSet* m_geometry = nullptr;
    bool m_enabled = true;
};

} // namespace Tarvel
