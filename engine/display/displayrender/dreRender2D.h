// dreRender2D.h
// The splash renderer: draws textured 2-D quads with a colour straight into
// the back buffer while the engine starts, before any 3-D renderer exists.
// It is made from the splash shader database "unl_splash.pgz" and has three
// rows of shaders: standard, HDR output and video (three planes sampled
// together). Quads are given in normalised window coordinates (0..1 from the
// top-left corner) with their texture coordinates. Each frame's quads are
// kept in drawing order until the next beginFrame, so that what a splash
// frame drew can be read back. Main thread only.
#pragma once

#include "common/commoncore/tvVector.h"

#include <cstdint>

namespace PSSG
{
class PRenderInterface;
class PTexture;
} // namespace PSSG

namespace Tarvel
{
class dreRender2D
{
public:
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
    virtual void drawQuad(const Quad& quad);
    // Copies the render target manager's main target onto the back buffer
    // (through the HDR row when the output is HDR).
    virtual void copyMainTargetToBackBuffer(bool hdrOutput);

    const CommonCore::tvVector<Quad>& getFrameQuads() const { return m_frameQuads; }
    uint32_t getCopyCount() const { return m_copyCount; }
    bool wasLastCopyHdr() const { return m_lastCopyHdr; }
    const char* getName() const { return m_name; }
    uint32_t getShaderDatabaseId() const { return m_shaderDatabaseId; }

private:
    static constexpr uint32_t c_maxName = 63;
    PSSG::PRenderInterface* m_device = nullptr;
    uint32_t m_shaderDatabaseId = 0;
    char m_name[c_maxName + 1] = {};
    CommonCore::tvVector<Quad> m_frameQuads;
    uint32_t m_copyCount = 0;
    bool m_lastCopyHdr = false;
};

} // namespace Tarvel
