// dreUberPostProcess.cpp
#include "engine/display/displayrender/dreUberPostProcess.h"

#include "scenegraph/core/PSSGElement.h"

namespace Tarvel
{
namespace
{
// Defines the element type of the post-process settings object, with its factory and its single
// integer attribute "layerID", and answers type queries through that element.
int32_t s_layerIdIndex = 0;
PSSG::PAttributeDefinition s_attributes[] = {{"layerID", &s_layerIdIndex, PSSG::PE_ATTRIBUTE_KIND_INT}};
} // namespace

// The 1 after s_attributes is the number of its entries and has to grow with the table.
PSSG::PElement dreUberPostProcess::s_element("UberPostProcess", &PSSG::PObject::s_create<dreUberPostProcess>,
                                             &PSSG::PObject::s_element, s_attributes, 1, 0);

dreUberPostProcess::dreUberPostProcess(PSSG::PDatabase* database, const char* name) : wgaLayerIdObject(database, name)
{
}

const PSSG::PElement* dreUberPostProcess::getElement() const { return &s_element; }

bool dreUberPostProcess::isTypeOf(const PSSG::PElement* type) const { return s_element.isTypeOf(type); }

} // namespace Tarvel
