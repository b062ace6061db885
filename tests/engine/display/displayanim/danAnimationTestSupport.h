// danAnimationTestSupport.h
// Small animations for the animation tests: constant channels on "Bip01",
// enough for sets, controllers and network instances to bind.
#pragma once

#include "scenegraph/animation/PSSGAnimation.h"
#include "scenegraph/animation/PSSGAnimationKeyDataType.h"
#include "scenegraph/animation/PSSGAnimationSet.h"
#include "scenegraph/core/PSSGDatabase.h"

#include <gtest/gtest.h>

namespace danAnimTest
{
// An animation of length seconds in database with two constant channels on
// "Bip01": a rotation and a translation; null when it cannot be made.
inline PSSG::PAnimation* makeAnimation(PSSG::PDatabase* database, const char* name, float length)
{
    auto* made = static_cast<PSSG::PAnimation*>(database->createAndAddObject(&PSSG::PAnimation::s_element, name));
    if (made == nullptr || made->setConstantChannelTimeRange(0.0f, length) != 0 ||
        made->setConstantChannelCount(2) != 0)
        return nullptr;
    const char* const types[] = {"Rotation", "Translation"};
    for (uint32_t i = 0; i < 2; ++i)
    {
        made->setConstantChannelTargetName(i, "Bip01");
        made->setConstantChannelKeyType(i, PSSG::PAnimationKeyDataType::findByName(types[i]));
    }
    return made;
}
// Appends to set an entry streamed by name: its text is "<file>#<animation>"
// (a placeholder of a stand-in database named file gives it that text) and
// it holds no animation. Answers the entry's index.
inline uint32_t addStreamedEntry(PSSG::PAnimationSet* set, const char* file, const char* animation)
{
    PSSG::PDatabase standIn(file, nullptr);
    auto* placeholder =
        static_cast<PSSG::PAnimation*>(standIn.createAndAddObject(&PSSG::PAnimation::s_element, "placeholder"));
    const uint32_t index = set->getAnimationCount();
    EXPECT_EQ(PSSG::PE_RESULT_NO_ERROR, set->setAnimationCount(index + 1));
    EXPECT_EQ(PSSG::PE_RESULT_NO_ERROR,
              set->setAnimation(index, placeholder, animation, PSSG::PStreamableAnimation::c_byName, nullptr));
    EXPECT_EQ(PSSG::PE_RESULT_NO_ERROR, set->setEntryDatabase(index, nullptr));
    return index;
}
} // namespace danAnimTest
