// uprFileInfo.h
// The record of one loose file found by a directory entry's scan: its bare
// lower-case name, its folder and the attributes seen at scan time. It is
// the node of the directory's file table itself, so a record handed out stays
// valid only as long as the table (see uprPathResolver::uprNameHold).
#pragma once

#include "common/commoncore/tvFileName.h"
#include "common/commoncore/tvHashedName.h"
#include "common/commoncore/tvIntrusiveRBTree.h"
#include "common/commoncore/tvString.h"
#include "common/utility/uio/uioFileOperation.h"

namespace Tarvel
{
struct uprFileInfo : public CommonCore::tvIntrusiveRBNode
{
    CommonCore::tvHashedCStr key; // over name
    CommonCore::tvFileName name;  // bare, lower case
    // Relative to the root of the entry's file system, '/' separators and a
    // trailing '/', case as on disk; shared by every file of the folder.
    const char* folder = nullptr;
    // All zero when the file was added after the scan.
    uprFileAttributes attributes;
    // The name as spelled on disk, when that differs from name (file systems
    // may be case-sensitive); empty otherwise.
    CommonCore::tvString diskName;

    // The name to put after folder to reach the file on disk.
    const char* getDiskName() const { return diskName.empty() ? name.c_str() : diskName.c_str(); }
};

} // namespace Tarvel
