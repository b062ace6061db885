// dreFullscreenPass.h
// One shader technique drawn over a screen-covering quad: every full-screen
// step of the renderer (blits, the water simulation, the lighting and
// post-processing passes) is one. The pass is named by a scene-graph shader
// file and a shader group (technique) inside it; it owns a shader instance
// of that group and a render instance of the quad, both made in the
// post-process internal database. A pass whose init failed keeps no render
// instance and draws nothing. bindResources and init run on the main
// thread (init under the render-context lock); draw and the parameter
// setters on the render task that owns the pass for the frame.
//
// dreScreenRectPass draws its technique over a rectangle of the screen
// instead: a camera-space quad placed by the shader parameter "ScreenRect".
#pragma once

#include "common/commoncore/tvExport.h"
#include "scenegraph/os/PSSGResult.h"

#include <cstdint>

namespace PSSG
{
class PDatabase;
class PDX11RenderDevice;
class PObject;
class PRenderStreamInstance;
class PSegmentSet;
class PShaderGroup;
class PShaderInstance;
struct PViewRecord;
} // namespace PSSG

namespace Tarvel
{
class urmResourceContext;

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
    // Draws the quad with the technique on the device's immediate context
    // with view (null: none), every pass of the technique selected. Nothing
    // when disabled or when init did not make the render instance.
    virtual void draw(const PSSG::PViewRecord* view);

    // Lists the shader file in context, so that it loads with the context.
    // The context's result (0 when listed).
    PSSG::PResult bindResources(urmResourceContext& context) const;
    // Finds the technique in the loaded shader file and makes the instances:
    // 10 when the file has no shader group of that name, 14 without the
    // internal database, else the first creation result.
    PSSG::PResult init(PSSG::PDX11RenderDevice* device);

    // Set a parameter of the pass's shader instance by name, with the
    // parameter's own kind. Nothing without a shader instance (init failed)
    // or when the technique lacks the parameter.
    void setTexture(const char* name, PSSG::PObject* texture);
    void setVectorParameter(const char* name, const float value[4]);
    void setFloatParameter(const char* name, float value);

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
    // The quad: one triangle covering the clip square. Called under the
    // write lock of database (the internal one).
    virtual PSSG::PSegmentSet* createGeometry(PSSG::PDatabase& database, PSSG::PResult* result);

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

class TV_EXPORT dreScreenRectPass : public dreFullscreenPass
{
public:
    using dreFullscreenPass::dreFullscreenPass;

    // The rectangle the technique reads from "ScreenRect" (its meaning is
    // the shader's). The parameter is looked up on first use; nothing when
    // the pass has no shader instance or its technique lacks it.
    void setScreenRect(float x, float y, float width, float height);
    int32_t getScreenRectIndex() const { return m_screenRectIndex; }

protected:
    // The camera-space quad over the whole clip square.
    PSSG::PSegmentSet* createGeometry(PSSG::PDatabase& database, PSSG::PResult* result) override;

private:
    // -1 until looked up, and while the technique lacks the parameter.
    int32_t m_screenRectIndex = -1;
};

} // namespace Tarvel
