// pntNvTriStrip.h
// Our stand-in for the NvTriStrip stripifier: turns an indexed triangle list
// into triangle strips. With stitching on (the only way the engine calls it)
// the answer is one strip in one primitive group: strips are joined by
// degenerate triangles, or by the restart index when restart is enabled, and
// each strip starts at an even position so that, read with the strip's
// alternating winding and without its degenerate triangles, the strip holds
// exactly the list's triangles with their winding. Triangles of the list that
// repeat a vertex are dropped. The settings are process-wide and not locked:
// one thread stripifies at a time.
#pragma once

#include <cstdint>

enum PrimitiveType : uint32_t
{
    PT_LIST = 0,
    PT_STRIP = 1,
    PT_FAN = 2,
};

// One primitive group of a result: owns its indices (new[]), which it frees.
struct PrimitiveGroup
{
    PrimitiveType type = PT_STRIP;
    unsigned int numIndices = 0;
    unsigned short* indices = nullptr;

    PrimitiveGroup() = default;
    ~PrimitiveGroup() { delete[] indices; }
    PrimitiveGroup(const PrimitiveGroup&) = delete;
    PrimitiveGroup& operator=(const PrimitiveGroup&) = delete;
};

// Strips are separated by restartValue instead of degenerate triangles.
void EnableRestart(unsigned int restartValue);
void DisableRestart();
// The vertex-cache size the strip order is tuned for (16 by default).
void SetCacheSize(unsigned int cacheSize);
// On: one stitched strip; off: one group per strip. On by default.
void SetStitchStrips(bool stitch);
// Strips for numIndices / 3 triangles of indices (trailing indices are
// ignored). *primGroups receives a new[] array of *numGroups groups (at least
// one, perhaps with no indices) that the caller frees with delete[]. False,
// with *primGroups null, for null arguments. validateEnabled is accepted and
// ignored.
bool GenerateStrips(const unsigned short* indices, unsigned int numIndices, PrimitiveGroup** primGroups,
                    unsigned short* numGroups, bool validateEnabled = false);
