// danSimpleAnimTree.cpp
#include "engine/display/displayanim/danSimpleAnimTree.h"

#include "engine/world/worldactor/wacEntity.h"

namespace Tarvel
{
PSSG::PElement danSimpleAnimTree::s_element("SIMPLEANIMBLENDTREE", &PSSG::PObject::s_create<danSimpleAnimTree>,
                                            &danBlendTree::s_element, nullptr, 0, 0);

PSSG::PNode* danSimpleAnimTree::getNode() const
{
    if (m_model != nullptr)
        return m_model;
    const wacEntity* entity = getEntity();
    return entity != nullptr ? entity->getRootNode() : nullptr;
}

void danSimpleAnimTree::s_registerElementType() { PSSG::PElement::s_register(s_element); }

} // namespace Tarvel
