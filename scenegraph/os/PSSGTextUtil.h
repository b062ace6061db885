// PSSGTextUtil.h
// Texts that scene-graph objects keep (names, nicknames, paths, link texts)
// live in the string heap: copyText makes such a copy and freeText gives it
// back. A copy must be freed with freeText, never with PFree.
#pragma once

#include "common/commoncore/tvExport.h"
#include "scenegraph/os/PSSGResult.h"

namespace PSSG
{
// A copy of text in the string heap (made on first use); null for a null
// text or when no memory can be had.
TV_EXPORT char* copyText(const char* text);
// Gives a copyText copy back; nothing for null.
TV_EXPORT void freeText(const char* text);
// Replaces the copyText copy in field by a copy of text (null for a null
// text). 13, with field unchanged, when the copy cannot be made.
TV_EXPORT PResult replaceText(char*& field, const char* text);
} // namespace PSSG
