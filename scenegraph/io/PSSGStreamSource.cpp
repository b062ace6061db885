// PSSGStreamSource.cpp
#include "scenegraph/io/PSSGStreamSource.h"

#include <algorithm>
#include <mutex>
#include <vector>

namespace PSSG
{
namespace
{
// Sources are kept as a plain list behind one lock, which registering, unregistering and looking
// up all take. The mutex is not recursive, so a lookup callback must not call back into any of
// these functions.
std::mutex s_sourcesLock;
std::vector<PStreamSource*> s_sources;
} // namespace

bool registerStreamSource(PStreamSource* source)
{
    if (source == nullptr || source->m_lookup == nullptr)
        return false;
    std::lock_guard<std::mutex> lock(s_sourcesLock);
    if (std::find(s_sources.begin(), s_sources.end(), source) != s_sources.end())
        return false;
    // The pointer itself is kept, not a copy of the struct.
    s_sources.push_back(source);
    return true;
}

bool unregisterStreamSource(PStreamSource* source)
{
    std::lock_guard<std::mutex> lock(s_sourcesLock);
    auto found = std::find(s_sources.begin(), s_sources.end(), source);
    if (found == s_sources.end())
        return false;
    // Erasing shifts the later sources down, so the rest keep their order of precedence.
    s_sources.erase(found);
    return true;
}

PMemoryStream* findSourceStream(const char* fileName)
{
    if (fileName == nullptr)
        return nullptr;
    // The lock is held through the lookups so that a source cannot go while
    // it answers.
    std::lock_guard<std::mutex> lock(s_sourcesLock);
    for (PStreamSource* source : s_sources)
        if (PMemoryStream* stream = source->m_lookup(source->m_userData, fileName, true))
            return stream;
    return nullptr;
}
} // namespace PSSG
