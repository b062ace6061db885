// wacCutscene.h
// A cutscene placed in a level: a scene-graph object naming the cutscene it
// plays. The gameplay library keeps its own data under the sub-element
// "GAMECUTSCENE", which the cutscene reads and writes itself.
#pragma once

#include "common/commoncore/tvExport.h"
#include "common/commoncore/tvString.h"
#include "scenegraph/core/PSSGElement.h"
#include "scenegraph/core/PSSGObject.h"

namespace Tarvel
{
class TV_EXPORT wacCutscene : public PSSG::PObject
{
public:
    wacCutscene(PSSG::PDatabase* database, const char* name) : PSSG::PObject(database, name) {}

    const PSSG::PElement* getElement() const override;
    bool isTypeOf(const PSSG::PElement* type) const override;

    const char* getCutsceneName() const { return m_cutsceneName.c_str(); }
    void setCutsceneName(const char* name) { m_cutsceneName = name != nullptr ? name : ""; }

    // Element "Cutscene" (parent "XXX"), and the gameplay library's
    // sub-element "GAMECUTSCENE".
    static PSSG::PElement s_element;
    static PSSG::PElement s_gameElement;

private:
    CommonCore::tvString m_cutsceneName;
};

} // namespace Tarvel
