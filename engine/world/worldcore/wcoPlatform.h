// wcoPlatform.h
// The platform holder: the process-wide application type (engine hosted by the
// editor, or the standalone game) and application tag that the core library's
// getApplicationType / getApplicationTag answer. Before anyone sets them the
// type is 1 (the standalone game) and the tag 0; the game's start export sets
// the type once before anything else, so later reads need no lock.
#pragma once

#include "common/commoncore/tvError.h"

namespace Tarvel
{
namespace wcoPlatform
{
// The stored application type: 1 (standalone game) until setApplicationType.
CommonCore::tvEApplicationType getApplicationType();
// Stores the type. Called once by the start export before any other thread
// reads it.
void setApplicationType(CommonCore::tvEApplicationType type);
// The stored application tag: 0 until setApplicationTag.
CommonCore::tvEApplicationTag getApplicationTag();
void setApplicationTag(CommonCore::tvEApplicationTag tag);

// Engine heap hooks called by the application object: the constructor
// registers the heap's shutdown routine to run at process exit; the release
// hook called by its destructor has nothing to do (the exit routine frees).
void s_registerHeapShutdown();
void s_releaseHeapHook();
} // namespace wcoPlatform
} // namespace Tarvel
