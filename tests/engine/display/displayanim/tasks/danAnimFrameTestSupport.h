// danAnimFrameTestSupport.h
// Simple trees that really play, for the frame graph's tests and benchmark:
// an animation set of one constant-channel animation and trees initialised
// on it under a level's game clock, looping from the start.
#pragma once

#include "engine/display/displayanim/base/danTimeController.h"
#include "engine/display/displayanim/danLevelAnimData.h"
#include "engine/display/displayanim/danSimpleAnimTree.h"
#include "scenegraph/animation/PSSGAnimationSet.h"
#include "scenegraph/core/PSSGDatabase.h"
#include "tests/engine/display/displayanim/danAnimationTestSupport.h"

#include <string>

namespace danAnimFrameTest
{
// A set in database holding one animation "cycle" of length seconds; null
// when it cannot be made.
inline PSSG::PAnimationSet* makeAnimationSet(PSSG::PDatabase* database, float length)
{
    auto* set = static_cast<PSSG::PAnimationSet*>(database->createAndAddObject(&PSSG::PAnimationSet::s_element, "set"));
    PSSG::PAnimation* animation = danAnimTest::makeAnimation(database, "cycle", length);
    if (set == nullptr || animation == nullptr || set->setAnimationCount(1) != 0 ||
        set->setAnimation(0, animation, "cycle", PSSG::PStreamableAnimation::c_linked, nullptr) != 0)
        return nullptr;
    return set;
}

// A simple tree in database playing the set's animation looped at speed 1
// under data's game clock, always updated; null when it cannot be made.
inline Tarvel::danSimpleAnimTree* makePlayingTree(PSSG::PDatabase* database, PSSG::PAnimationSet* set,
                                                  Tarvel::danLevelAnimData& data, const std::string& name)
{
    auto* tree = new Tarvel::danSimpleAnimTree(database, name.c_str());
    if (database->addObject(tree) != 0)
    {
        delete tree;
        return nullptr;
    }
    tree->initialize(nullptr, database, set, data.getGameTimeController());
    tree->setReadyMode(Tarvel::TVI_ANIM_READY_ALWAYS);
    return tree->playByIndex(0, true, 1.0f, 0.0f, -1.0f) ? tree : nullptr;
}
} // namespace danAnimFrameTest
