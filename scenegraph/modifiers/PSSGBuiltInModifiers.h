// PSSGBuiltInModifiers.h
// Registration of the engine's own modifiers, from one ordered list: the
// vertex modifiers, then the stream compressors, the expanders, the
// 11/11/10 pair and the triangle cullers. Start-up runs it once on the
// starting thread; shut-down takes them out again.
#pragma once

#include "common/commoncore/tvExport.h"
#include "scenegraph/os/PSSGResult.h"

#include <cstdint>

namespace PSSG
{
class PModifier;

namespace PBuiltInModifiers
{
// Number of modifiers in the list.
constexpr uint32_t c_count = 53;

// The list entry at position (registration order); null past the end.
TV_EXPORT PModifier* get(uint32_t position);
// Resolves the vertex modifiers' and cullers' render types, then registers
// every entry in order; each compressor (expander) is linked into the
// compressor (decompressor) list just before its registration, unless it
// is there.
// A name registered already stays registered once: always 0.
TV_EXPORT PResult registerAll();
// Unregisters every entry and empties the compressor and decompressor
// lists. Always 0.
TV_EXPORT PResult unregisterAll();
} // namespace PBuiltInModifiers

} // namespace PSSG
