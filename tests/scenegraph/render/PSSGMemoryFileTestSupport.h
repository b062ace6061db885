// PSSGMemoryFileTestSupport.h
// Files served from memory through a stream opener, for the tests that load
// files by name: register s_opener, fill s_files (name -> bytes) and open
// "<prefix>/<name>" through the link resolver's file search. Each stream is
// a memory stream named after the file.
#pragma once

#include "scenegraph/io/PSSGBufferedStream.h"
#include "scenegraph/io/PSSGMemoryStream.h"
#include "scenegraph/os/PSSGMemorySystem.h"

#include <cstring>
#include <map>
#include <string>

namespace MemoryFileTest
{
// The location prefix the opener serves.
constexpr const char* c_prefix = "memfile:";

inline std::map<std::string, std::string> s_files;

inline PSSG::PStream* openMemoryFile(const char* fileName, const char* location, bool, int32_t, void*)
{
    const auto found = s_files.find(fileName);
    if (found == s_files.end())
        return nullptr;
    const std::string& bytes = found->second;
    void* copy = PSSG::PMalloc(bytes.size() + 1);
    std::memcpy(copy, bytes.data(), bytes.size());
    return new PSSG::PMemoryStream(fileName, location, copy, bytes.size(), true, PSSG::PSTREAM_INPUT);
}

inline PSSG::PResourceType s_opener(c_prefix, &openMemoryFile, nullptr, nullptr);

// The name under which the link resolver opens file through the opener.
inline std::string pathOf(const std::string& file) { return std::string(c_prefix) + "/" + file; }
} // namespace MemoryFileTest
