// PSSGStreamSource.h
// Places other than the file media from which the layer files of a database
// being read may come: a source registered here is asked, in registration
// order, before such a file is opened, and the first stream it gives is read
// instead. A
// level uses this to hand its layer files, read into memory beforehand, to
// the loads of its database. Sources are looked up by the loading threads:
// a source must stay valid and answer from any thread until unregistered.
#pragma once

#include "common/commoncore/tvExport.h"

#include <cstdint>

namespace PSSG
{
class PMemoryStream;

// A memory stream with the file's whole content (owned by the source and
// only read through its buffer, never its position, so that several loads
// may use it at once), or null.
// withContent clear asks only whether the file is known: sources that keep
// nothing else answer null then.
using PStreamSourceLookup = PMemoryStream* (*)(void* userData, const char* fileName, bool withContent);

struct PStreamSource
{
    const char* m_name = nullptr; // for diagnostics
    PStreamSourceLookup m_lookup = nullptr;
    void* m_userData = nullptr;
};

// False for a null source or lookup, or one registered already.
TV_EXPORT bool registerStreamSource(PStreamSource* source);
// False when the source was not registered.
TV_EXPORT bool unregisterStreamSource(PStreamSource* source);
// The first registered source's stream for the file (with content), or null.
// The stream stays valid as long as its source stays registered; the caller
// must be done with it before the source goes (a level unregisters its source
// only after its database load ended).
TV_EXPORT PMemoryStream* findSourceStream(const char* fileName);
} // namespace PSSG
