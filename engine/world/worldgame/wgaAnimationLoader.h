// wgaAnimationLoader.h
// The animation loader: registers animation sets, lip-sync and dialog
// animations and associates the streamed animations of the sets with the
// databases that hold them. Here no set is registered yet: updating the
// associations finds nothing to do.
#pragma once

namespace Tarvel
{
class wgaAnimationLoader
{
public:
    wgaAnimationLoader() = delete;

    // Associates every streamed animation of the registered sets with the
    // loaded database that holds it. Runs on its own thread while a level
    // initialises.
    static void s_updateStreamAssociations() {}
};

} // namespace Tarvel
