// tvExport.h
// Symbol export for the three shared libraries. Everything is hidden by
// default (-fvisibility=hidden); a declaration marked TV_EXPORT is part of a
// library's public surface and is the only way another library reaches it.
#pragma once

#define TV_EXPORT __attribute__((visibility("default")))
#define TV_HIDDEN __attribute__((visibility("hidden")))
