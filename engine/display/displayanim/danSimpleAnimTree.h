// danSimpleAnimTree.h
// The simple animation tree of an entity (element "SIMPLEANIMBLENDTREE"):
// a component that animates its entity's scene node. Here it carries no
// animation yet; the level's global-transform update finds the animated
// static objects through it.
#pragma once

#include "engine/display/displayanim/danBlendTree.h"

namespace Tarvel
{
class TV_EXPORT danSimpleAnimTree final : public danBlendTree
{
public:
    danSimpleAnimTree(PSSG::PDatabase* database, const char* name) : danBlendTree(database, name) {}
    const PSSG::PElement* getElement() const override { return &s_element; }
    bool isTypeOf(const PSSG::PElement* type) const override { return s_element.isTypeOf(type); }

    // The scene node it animates: its entity's root node, or null.
    PSSG::PNode* getNode() const;

    // Element "SIMPLEANIMBLENDTREE" (parent "COMPONENT").
    static PSSG::PElement s_element;
    static void s_registerElementType();
};

} // namespace Tarvel
