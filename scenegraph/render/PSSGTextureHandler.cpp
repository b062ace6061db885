// PSSGTextureHandler.cpp
#include "scenegraph/render/PSSGTextureHandler.h"

#include "common/commoncore/tvStringUtil.h"
#include "scenegraph/core/PSSGDatabase.h"
#include "scenegraph/core/PSSGLinkResolver.h"
#include "scenegraph/core/PSSGObject.h"
#include "scenegraph/os/PSSGError.h"
#include "scenegraph/os/PSSGStream.h"

namespace PSSG
{
namespace
{
// Open flags of the link resolver's file search: put the stream through the
// registered stream filters (decompression and the like), as for databases.
constexpr uint32_t c_openWrapped = 1;

// Returns an open stream or null. A stream that the resolver made but could not open is closed and
// deleted here, so callers need only the null check and hand what they get to closeFile.
PStream* openFile(const char* fileName, PDatabase* database)
{
    PStream* stream = PLinkResolver::openDatabaseFile(fileName, c_openWrapped, database);
    if (stream != nullptr && !stream->isOpen())
    {
        stream->close();
        delete stream;
        stream = nullptr;
    }
    return stream;
}

void closeFile(PStream* stream)
{
    stream->close();
    delete stream;
}

PObject* finish(PObject* object, PResult code, PResult* result)
{
    if (result != nullptr)
        *result = code;
    return object;
}
} // namespace

// Keeps the list in ascending m_priority, the order in which loadTexture tries handlers.
// Registering a handler that is already listed changes nothing.
void PTextureHandler::registerHandler()
{
    if (findElementInList(s_list))
        return;
    PTextureHandler* before = s_list;
    // The comparison is strict: with 10, 20, 30 listed, a new 20 stops at the old 20 and goes in
    // front of it, so among equals the latest registered is tried first.
    while (before != nullptr && before->m_priority < m_priority)
        before = before->getNext();
    insertBefore(&s_list, before);
}

// Matches text against handler names, ignoring case. A handler without a name never matches here,
// but loadTexture still tries it.
bool PTextureHandler::isHandledExtension(const char* text)
{
    if (text == nullptr)
        return false;
    for (const PTextureHandler* handler = s_list; handler != nullptr; handler = handler->getNext())
    {
        if (handler->getName() != nullptr && CommonCore::tvStringUtil::isEqualI(handler->getName(), text))
            return true;
    }
    return false;
}

// Offers the file to the handlers in list order until one returns an object; the file's extension
// plays no part in the choice. result may be null.
PObject* PTextureHandler::loadTexture(const char* fileName, PDatabase* database, PResult* result)
{
    if (fileName == nullptr)
        return finish(nullptr, PE_RESULT_NULL_POINTER_ARGUMENT, result);
    if (s_list == nullptr)
    {
        PError::setLastError("No texture handler is registered to load \"%s\"", fileName);
        return finish(nullptr, PE_RESULT_UNINITIALIZED_DATA, result);
    }
    for (const PTextureHandler* handler = s_list; handler != nullptr; handler = handler->getNext())
    {
        // Each handler reads from the start of the file, whatever an earlier
        // one consumed.
        PStream* stream = openFile(fileName, database);
        // A failed open ends the whole search, whichever handler's turn it is.
        if (stream == nullptr)
        {
            PError::setLastError("Texture file \"%s\" cannot be opened", fileName);
            return finish(nullptr, PE_RESULT_FILE_DOES_NOT_EXIST, result);
        }
        PObject* object = handler->m_load != nullptr ? handler->m_load(stream, database) : nullptr;
        // The name comes from the stream, so this must run before closeFile deletes it.
        if (object != nullptr && database != nullptr && stream->getName()[0] != 0)
        {
            PDatabaseUniqueNameHelper name(database, "%s", stream->getName());
            if (name.getText() != nullptr)
                object->setName(name.getText());
        }
        closeFile(stream);
        if (object != nullptr)
            return finish(object, PE_RESULT_NO_ERROR, result);
    }
    PError::setLastError("No texture handler accepted \"%s\"", fileName);
    return finish(nullptr, PE_RESULT_INSUFFICIENT_INFORMATION, result);
}

} // namespace PSSG
