// uprPackArchive.h
// A pack archive whose .kpk stays open on a file system for as long as the
// entry lives; its members are read as byte ranges of that file. Open it
// before mounting; an entry whose open failed is deleted by its maker.
#pragma once

#include "common/utility/upr/uprArchive.h"

namespace Tarvel
{
class uprPackArchive : public uprArchive
{
public:
    // fileSystem is not owned.
    uprPackArchive(uint32_t priority, uioFileSystemInterface* fileSystem, const char* label);

    // Opens folder/archiveName (shared, unbuffered when asked) and reads its
    // table folder/<name>.ktc. 9 on any failure, leaving the entry unopened,
    // except a misaligned member with unbuffered set: 9 with the table kept.
    PSSG::PResult open(const char* archiveName, const char* folder, bool unbuffered);
};

} // namespace Tarvel
