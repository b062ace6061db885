// dreFrameTestSupport.h
// What the suites that render frames share: a frame's end task is held
// until its owner releases it, and the frame is over once it has run.
#pragma once

#include "common/utilitythreading/uthTaskManager.h"

#include <gtest/gtest.h>

namespace dreTest
{
// Releases the frame's end task (null: the frame drew nothing) and works
// until it has run, as the frame manager does.
inline void finishFrame(Tarvel::uthTask* end)
{
    if (end == nullptr)
        return;
    Tarvel::uthTaskManager* tasks = Tarvel::uthTaskManager::s_get();
    ASSERT_NE(nullptr, tasks);
    EXPECT_TRUE(tasks->releaseAndWork(end));
}
} // namespace dreTest
