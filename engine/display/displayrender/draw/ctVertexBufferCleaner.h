// ctVertexBufferCleaner.h
// A walk over the root nodes of a database that puts the vertex inputs of
// its render-stream instances in order before anything reads them: an
// instance whose streams are not settled (a freshly loaded or copied one)
// settles them from its sources. Run under the database's write lock, once
// a database is loaded and linked.
#pragma once

#include "common/commoncore/tvExport.h"

#include <cstdint>

namespace PSSG
{
class PDatabase;
}

namespace Tarvel
{
class TV_EXPORT ctVertexBufferCleaner
{
public:
    // Walks every root node of database; the instances settled.
    static uint32_t s_clean(PSSG::PDatabase* database);
};

} // namespace Tarvel
