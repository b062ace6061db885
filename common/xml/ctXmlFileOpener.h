// ctXmlFileOpener.h
// The one way the XML reader reaches files: every name that a read touches
// (the main file, includes, inherited files, external entities) is handed to
// the caller's opener, so XML content can only name files that the opener
// agrees to serve. Each read uses the opener it was given and nothing else;
// an opener may serve several reads at once only if its open() is
// thread-safe.
#pragma once

#include "common/commoncore/tvFileName.h"

namespace PSSG
{
class PStream;
}

namespace CommonCore
{
class ctXmlFileOpener
{
public:
    virtual ~ctXmlFileOpener() = default;

    // A new input stream (created with new; the reader closes and deletes
    // it), or null when the file cannot be opened.
    virtual PSSG::PStream* open(tvFileNameRef fileName) = 0;
};

} // namespace CommonCore
