// amaSplashStep.cpp
#include "engine/appli/amaSplashStep.h"

#include "common/commoncore/tvCrt.h"
#include "engine/appli/PSampleApplication.h"
#include "engine/display/displayrender/draw/dreRender2D.h"
#include "engine/display/displayvideo/dviVideoPlayer.h"
#include "scenegraph/core/PSSGDatabase.h"
#include "scenegraph/core/PSSGLinkResolver.h"
#include "scenegraph/dx11/PSSGDX11RenderDevice.h"
#include "scenegraph/extra/PSSGExtraTextureFile.h"
#include "scenegraph/render/PSSGTexture.h"

#include <algorithm>

namespace Tarvel
{
namespace
{
// The splash images are made for 16:9 screens.
constexpr float c_imageWidth = 1280.0f;
constexpr float c_imageHeight = 720.0f;
// The same float as 16.0f / 9.0f, so a 1920 x 1080 window compares equal to it in the image step's
// s_rectangle, takes neither branch and keeps the full-window rectangle.
constexpr float c_imageAspect = 1.7777778f;
constexpr const char* c_videoFolder = "boot/data/video/";

// Sets only the place and the alpha; the other colour components, the textures and the row keep
// the quad's defaults until the caller fills them in.
dreRender2D::Quad quadIn(const amaSplashRect& rect, float alpha)
{
    dreRender2D::Quad quad;
    quad.m_x = rect.m_x;
    quad.m_y = rect.m_y;
    quad.m_width = rect.m_width;
    quad.m_height = rect.m_height;
    quad.m_colour[3] = alpha;
    return quad;
}
} // namespace

// ---- Image step --------------------------------------------------------------

void amaSplashImageStep::start()
{
    m_state = STATE_STARTED;
    // All fade and show times count from here, the first draw, and not from the construction of
    // the step.
    m_startTime = m_application->getSplashTime();
}

// The show time counts from the start of the step, not from the end of the fade-in. With fade-in
// 2, show 5 and fade-out 1, t = 1 gives 0.5, t = 3 gives 1, t = 5.25 gives 0.75 and t = 7 gives
// -1. A fade-in of -1 is never above t, so the image is fully shown from the first draw.
float amaSplashImageStep::alphaAt(double t)
{
    float fadeIn = 1.0f;
    if (m_fadeIn > t)
    {
        fadeIn = float(t / m_fadeIn);
        // The quotient is rounded to float, so it can reach 1 just before t reaches the fade-in
        // time; the image is then already opaque and counts as shown.
        if (fadeIn == 1.0f)
            m_state = STATE_SHOWN;
    }
    else
    {
        m_state = STATE_SHOWN;
    }
    float fadeOut = 0.0f;
    if (m_show != c_none && t > m_show)
        // A zero fade-out is gone at once (no division by zero).
        fadeOut = m_fadeOut > 0.0f ? float((t - m_show) / m_fadeOut) : 1.0f;
    // The smaller value wins where the fades overlap, so a fade-out that begins during the fade-in
    // never brightens the image.
    return std::min(fadeIn, 1.0f - fadeOut);
}

// Neither starts the step nor reads its time: a step drawn underneath another one stays new, and
// its own fade-in begins with its first draw().
void amaSplashImageStep::preDraw() { drawImage(1.0f); }

void amaSplashImageStep::draw()
{
    if (m_state == STATE_NEW)
        start();
    const double t = m_application->getSplashTime() - m_startTime;
    // alphaAt() sets the shown state again on each call after the fade-in, so it has to run before
    // the finish check; the other way round it would overwrite the finished state.
    drawImage(alphaAt(t));
    // Summed in double like t. A show time of -1 skips the check, so such a step never finishes
    // itself.
    if (m_show != c_none && t > double(m_show) + double(m_fadeIn) + double(m_fadeOut))
        finish();
}

void amaSplashImageStep::drawImage(float alpha)
{
    dreRender2D* renderer = m_application->getSplashRenderer();
    // Only the drawing is skipped: draw() still advances the fades and can finish the step without
    // a renderer.
    if (renderer == nullptr)
        return;
    float width = 0.0f;
    float height = 0.0f;
    m_application->getSplashWindowSize(width, height);
    // Held to the end of the function, because the texture found below belongs to the database and
    // is still used by drawQuad().
    PSSG::PDatabaseReadLock lock(m_databaseId, true);
    const PSSG::PDatabase* database = lock.getDatabase();
    if (database == nullptr)
        return;
    // Late in the fade-out alphaAt() goes below 0; the quad gets 0 at the least.
    dreRender2D::Quad quad = quadIn(s_rectangle(width, height), std::max(alpha, 0.0f));
    quad.m_textures[0] = s_firstTexture(database);
    renderer->drawQuad(quad);
}

PSSG::PTexture* amaSplashImageStep::s_firstTexture(const PSSG::PDatabase* database)
{
    struct Finder final : PSSG::PDatabaseObjectVisitor
    {
        bool visit(PSSG::PObject* object) override
        {
            // The cast relies on the walk being limited to objects of the PTexture element type.
            m_texture = static_cast<PSSG::PTexture*>(object);
            // False ends the walk, so the first texture found is the one kept.
            return false;
        }
        PSSG::PTexture* m_texture = nullptr;
    } finder;
    if (database != nullptr)
        database->forEachObjectOfType(&PSSG::PTexture::s_element, finder);
    return finder.m_texture;
}

// The image covers the whole window and the surplus lies outside it, so there are no bars. A 2560
// x 1080 window gives an image height of 1440: m_height is 1.333 and m_y is -0.167, a sixth of the
// window cut off at the top and at the bottom. An empty window returns the default rectangle
// before anything is divided by its size.
amaSplashRect amaSplashImageStep::s_rectangle(float width, float height)
{
    amaSplashRect rect;
    if (width <= 0.0f || height <= 0.0f)
        return rect;
    const float aspect = width / height;
    if (aspect > c_imageAspect)
    {
        const float imageHeight = width * c_imageHeight / c_imageWidth;
        rect.m_height = imageHeight / height;
        rect.m_y = (height - imageHeight) * 0.5f / height;
    }
    else if (aspect < c_imageAspect)
    {
        const float imageWidth = height * c_imageWidth / c_imageHeight;
        rect.m_width = imageWidth / width;
        rect.m_x = (width - imageWidth) * 0.5f / width;
    }
    return rect;
}

// ---- Video step -------------------------------------------------------------

amaSplashVideoStep::amaSplashVideoStep(PSampleApplication* application, const char* name, const char* soundTrack)
    : amaSplashStep(application)
{
    CommonCore::tvSnprintf(m_name, sizeof(m_name), "%s", name != nullptr ? name : "");
    CommonCore::tvSnprintf(m_soundTrack, sizeof(m_soundTrack), "%s", soundTrack != nullptr ? soundTrack : "");
}

amaSplashVideoStep::~amaSplashVideoStep() { delete m_player; }

void amaSplashVideoStep::start()
{
    // The folder takes 16 characters and the name at most 63, so with the terminator 80 of the 96
    // bytes are used.
    char path[sizeof(m_name) + 32] = {};
    CommonCore::tvSnprintf(path, sizeof(path), "%s%s", c_videoFolder, m_name);
    m_player = dviVideoPlayer::s_create();
    // play() returns 0 on success. On any other result the player is dropped, and draw() takes the
    // null pointer as the sign to finish.
    if (m_player != nullptr &&
        m_player->play(m_application->getRenderDevice(), path, m_application->getSplashCamera(), m_soundTrack) != 0)
    {
        delete m_player;
        m_player = nullptr;
    }
    m_state = STATE_STARTED;
    // Taken after play(), so the time spent opening the video does not reach the clock.
    m_previousDrawTime = m_application->getSplashTime();
}

// Clearing the pointer lets finish() run again and keeps the destructor from deleting the player
// twice.
void amaSplashVideoStep::finish()
{
    m_state = STATE_FINISHED;
    delete m_player;
    m_player = nullptr;
}

void amaSplashVideoStep::draw()
{
    if (m_state == STATE_NEW)
        start();
    // A video that does not play is over: the sequence moves on.
    if (m_player == nullptr)
    {
        finish();
        return;
    }
    PSSG::PTexture* textures[3] = {};
    m_player->getFrameTextures(m_clock, textures);
    // The player writes each frame's texels into its textures: they go up
    // to the device before the quad samples them.
    for (PSSG::PTexture* texture : textures)
        if (texture != nullptr)
            PSSG::Extra::bindTexture(texture);
    // The clock and m_previousDrawTime stay as they are here, so the next draw with a ready frame
    // adds the whole time waited.
    if (!m_player->isFrameReady())
        return;
    const double now = m_application->getSplashTime();
    // The textures above were fetched with the clock as the previous draw left it; this step
    // counts for the next fetch.
    m_clock.update(now - m_previousDrawTime);
    m_previousDrawTime = now;
    if (dreRender2D* renderer = m_application->getSplashRenderer())
    {
        float width = 0.0f;
        float height = 0.0f;
        m_application->getSplashWindowSize(width, height);
        dreRender2D::Quad quad = quadIn(s_rectangle(m_player->getAspectRatio(), width, height), 1.0f);
        quad.m_row = dreRender2D::ROW_VIDEO;
        for (uint32_t i = 0; i < 3; ++i)
            quad.m_textures[i] = textures[i];
        renderer->drawQuad(quad);
    }
    // Comes last because finish() deletes the player that the lines above still use.
    if (m_player->hasEnded())
        finish();
}

amaSplashRect amaSplashVideoStep::s_rectangle(float aspectRatio, float width, float height)
{
    amaSplashRect rect;
    if (width <= 0.0f || height <= 0.0f || aspectRatio <= 0.0f)
        return rect;
    const float r = aspectRatio / (width / height);
    if (r < 1.0f)
    {
        rect.m_x = 0.5f - 0.5f / r;
        rect.m_width = 1.0f / r;
    }
    else
    {
        rect.m_y = 0.5f - 0.5f * r;
        rect.m_height = r;
    }
    return rect;
}

} // namespace Tarvel
