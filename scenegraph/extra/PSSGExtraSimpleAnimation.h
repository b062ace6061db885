// PSSGExtraSimpleAnimation.h
// Set-up helpers that make a loaded scene play without further code: every
// animation of every animation set drives every root node through a chain
// of a time controller, an interval controller over the animation's time
// range, an animation controller, a target blender and an animation network
// instance; and modifier networks made around one modifier, or run in place
// of a node's render stream instances. Everything is created in the
// database, named uniquely and linked through the link resolver; the caller
// holds the database's write lock.
#pragma once

#include "common/commoncore/tvExport.h"
#include "scenegraph/os/PSSGResult.h"

namespace PSSG
{
class PAnimationBase;
class PAnimationSet;
class PDatabase;
class PModifier;
class PModifierNetwork;
class PNode;
class PSegmentSet;
class PVisibleRenderNode;

namespace Extra
{
// The five objects that play animation of set on node ("simpleTimeController",
// "simpleTimeIntervalController", "simpleAnimationController",
// "simpleAnimationTargetBlenderController", "simpleAnimationNetworkInstance").
// 1 for a null argument; the first failing creation's or link's code (20
// for an animation the animation controller does not play); what was made
// before stays.
TV_EXPORT PResult setUpSimpleAnimation(PDatabase* database, PAnimationSet* set, PAnimationBase* animation, PNode* node);
// setUpSimpleAnimation for every animation of every set and every root
// node of database; the first failure ends it.
TV_EXPORT PResult setUpSimpleAnimations(PDatabase* database);

// A network named uniquely from "<modifier name>_Network" with modifier as
// its one entry, prepared. Null when it cannot be made or prepared (the
// network is deleted then).
TV_EXPORT PModifierNetwork* createModifierNetwork(PDatabase* database, PModifier* modifier);
// Replaces every render stream instance of node that draws a source of the
// node's segment set by a modifier network instance ("mni") running
// network on the same sources (target null) or on the sources of target at
// the same positions. An instance whose replacement fails is kept; the
// code of the last step that ran (0 when every replacement succeeded).
TV_EXPORT PResult applyModifierNetwork(PVisibleRenderNode* node, PModifierNetwork* network, PSegmentSet* target);
} // namespace Extra
} // namespace PSSG
