// wgaStreamingMenu.h
// The streaming debug menu (element "STREAMINGMENU"): the debug manager
// holds it and, each frame, asks it to draw the current level's streaming
// state at the debug text position while it is shown. Its show flag and
// selected configuration are run-time state, never saved. Main thread.
#pragma once

#include "common/commoncore/tvExport.h"
#include "scenegraph/core/PSSGObject.h"

#include <cstdint>

namespace Tarvel
{
class TV_EXPORT wgaStreamingMenu final : public PSSG::PObject
{
public:
    wgaStreamingMenu(PSSG::PDatabase* database, const char* name);
    const PSSG::PElement* getElement() const override;
    bool isTypeOf(const PSSG::PElement* type) const override;

    bool isShown() const { return m_show; }
    void setShown(bool show) { m_show = show; }
    // An index into the current level's streaming configurations; -1: none.
    // Stored as given: a configuration is looked up only when used.
    int32_t getSelectedConfiguration() const { return m_selectedConfiguration; }
    void setSelectedConfiguration(int32_t index) { m_selectedConfiguration = index; }

    // The name of the selected configuration of the current level in the
    // streaming library, or "<no selection>" without a loaded library, a
    // current level with an entry in it, or a valid selection.
    const char* getConfigurationName() const;
    // Clears the zone set of every streaming trigger target of the current
    // level and fills it, as blocking zones, with the zones whose tag is one
    // of the selected configuration's tags. Does nothing where the name above
    // is "<no selection>" or the level has no streaming manager.
    void applyConfiguration() const;

    // While shown: the streaming text of the current level at (x, y), when
    // that level has a streaming manager.
    void draw(int32_t x, int32_t y) const;

    // Element "STREAMINGMENU" (parent "XXX"), no attributes.
    static PSSG::PElement s_element;
    static bool s_registerElementType();

private:
    bool m_show = false;
    int32_t m_selectedConfiguration = -1;
};

} // namespace Tarvel
