// PSSGExtraDatabase.cpp
#include "scenegraph/io/PSSGExtraDatabase.h"

#include "scenegraph/core/PSSGLinkResolver.h"
#include "scenegraph/os/PSSGError.h"
#include "scenegraph/os/PSSGStream.h"

namespace PSSG
{
namespace Extra
{
PResult loadDatabaseFromFile(const char* fileName, uint32_t* out)
{
    if (fileName == nullptr || out == nullptr)
        return PE_RESULT_NULL_POINTER_ARGUMENT;
    // The full path is opened as it stands (the name carries its mount).
    PStream* stream = PLinkResolver::openDatabaseFile(fileName, 1, nullptr);
    if (stream == nullptr)
    {
        PError::setLastError("Database file \"%s\" cannot be opened", fileName);
        return PE_RESULT_FILE_DOES_NOT_EXIST;
    }
    uint32_t id = 0;
    PResult result = PLinkResolver::createAndLoadDatabase(&id, fileName, stream);
    stream->close();
    delete stream;
    // Already registered: the existing database is the answer.
    if (result == PE_RESULT_OBJECT_OF_SAME_NAME_EXISTS)
        result = PE_RESULT_NO_ERROR;
    if (result == PE_RESULT_NO_ERROR)
        *out = id;
    return result;
}
} // namespace Extra
} // namespace PSSG
