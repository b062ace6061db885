// dviVideoPlayer.cpp
#include "engine/display/displayvideo/dviVideoPlayer.h"

namespace Tarvel
{
// Stands in where no decoder exists: play refuses every file, and getFrameTextures nulls all three
// slots so that callers never read unset pointers. s_create prefers an installed factory.
int32_t dviVideoPlayer::play(PSSG::PRenderInterface*, const char*, PSSG::PCameraNode*, const char*)
{
    return c_resultNoDecoder;
}

void dviVideoPlayer::getFrameTextures(const wcoClock&, PSSG::PTexture* textures[3])
{
    textures[0] = textures[1] = textures[2] = nullptr;
}

dviVideoPlayer* dviVideoPlayer::s_create() { return s_factory != nullptr ? s_factory() : new dviVideoPlayer(); }

void dviVideoPlayer::s_setFactory(Factory factory) { s_factory = factory; }

} // namespace Tarvel
