// appGlobalParameters.h
// The application's global parameters object, stored in its settings
// database: a scene-graph object whose fields the application services add.
#pragma once

#include "common/commoncore/tvExport.h"
#include "scenegraph/core/PSSGElement.h"
#include "scenegraph/core/PSSGObject.h"

namespace Tarvel
{
class TV_EXPORT appGlobalParameters : public PSSG::PObject
{
public:
    appGlobalParameters(PSSG::PDatabase* database, const char* name) : PSSG::PObject(database, name) {}

    const PSSG::PElement* getElement() const override;
    bool isTypeOf(const PSSG::PElement* type) const override;

    // Element "GlobalParameters" (parent "XXX").
    static PSSG::PElement s_element;
};

} // namespace Tarvel
