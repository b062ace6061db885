// wcoXmlUtil.cpp
#include "engine/world/worldcore/wcoXmlUtil.h"

#include "common/commoncore/tvError.h"
#include "common/commoncore/tvSerializeContext.h"
#include "common/commoncore/tvXmlDocument.h"
#include "common/utility/uio/uioFileReader.h"
#include "common/utility/upr/uprPathResolver.h"
#include "common/xml/ctXmlFileStream.h"
#include "common/xml/ctXmlParser.h"
#include "common/xml/ctXmlWriter.h"

#include <atomic>
#include <new>

namespace Tarvel
{
namespace
{
// Reads XML files through the path resolver and writes them through one process-wide file system
// pointer, held in this atomic. A read goes from s_loadXmlContext to s_loadXml, whose opener gives
// the parser a stream for a file name it asks for; the finished document is then wrapped in a
// serialize context. A write takes the pointer stored by s_setFileSystem, so that call has to come
// before the first s_saveXml, while reading does not need it.
std::atomic<uioFileSystemInterface*> s_fileSystem{nullptr};

// The attribute that names the class a configuration document describes.
constexpr const char* c_classIdAttribute = "classId";
} // namespace

PSSG::PStream* wcoPathResolverOpener::open(CommonCore::tvFileNameRef fileName)
{
    uioFileReader* reader = uprPathResolver::openStream(fileName);
    if (reader == nullptr)
        return nullptr;
    return new CommonCore::ctXmlFileStream(reader);
}

CommonCore::tvXmlDocument* wcoXmlUtil::s_loadXml(const CommonCore::tvFileName& fileName)
{
    // Each read has its own opener: reads on several threads never share one.
    wcoPathResolverOpener opener;
    return CommonCore::ctXmlParser::readDocument(&opener, fileName);
}

bool wcoXmlUtil::s_saveXml(const char* fileName, const char* folder, const CommonCore::tvXmlDocument* document)
{
    // Loaded once, so the null check and the write below use the same pointer even if
    // s_setFileSystem runs in between. The acquire pairs with the release store there and makes
    // the setting thread's earlier work on the file system visible here.
    uioFileSystemInterface* fileSystem = s_fileSystem.load(std::memory_order_acquire);
    if (fileSystem == nullptr)
    {
        TV_WARNING_MSG("XML file \"%s\" not saved: no file system to write to", fileName ? fileName : "");
        return false;
    }
    if (!CommonCore::ctXmlWriter::writeDocument(document, fileName, folder, fileSystem))
    {
        TV_WARNING_MSG("XML file \"%s\" in \"%s\" could not be saved", fileName ? fileName : "", folder ? folder : "");
        return false;
    }
    return true;
}

CommonCore::tvSerializeContext* wcoXmlUtil::s_createXmlContext(CommonCore::tvXmlDocument* document,
                                                               const char* className, int32_t direction, int32_t format)
{
    if (document == nullptr)
        return nullptr;
    // Plain new: tvSerializeContext::destroy releases the context with delete.
    return new (std::nothrow) CommonCore::tvSerializeContext(direction, format, document, className, nullptr);
}

CommonCore::tvSerializeContext* wcoXmlUtil::s_loadXmlContext(const CommonCore::tvFileName& fileName)
{
    CommonCore::tvXmlDocument* document = s_loadXml(fileName);
    if (document == nullptr)
        return nullptr;
    const CommonCore::tvXmlElement* root = document->firstChildElement();
    // A missing root, a missing attribute or a null value still leads to a context, with "" as its
    // class name; only a failed read or a failed allocation gives null.
    const CommonCore::tvXmlAttribute* classId = root != nullptr ? root->findAttribute(c_classIdAttribute) : nullptr;
    const char* className = classId != nullptr && classId->c_str() != nullptr ? classId->c_str() : "";
    CommonCore::tvSerializeContext* context =
        s_createXmlContext(document, className, CommonCore::tvSerializeContext::DIRECTION_READ,
                           CommonCore::tvSerializeContext::FORMAT_XML);
    // The context takes over the document only if it was created; on success a delete here would
    // free the document a second time when tvSerializeContext::destroy runs.
    if (context == nullptr)
        delete document; // nobody else holds it
    return context;
}

void wcoXmlUtil::s_setFileSystem(uioFileSystemInterface* fileSystem)
{
    s_fileSystem.store(fileSystem, std::memory_order_release);
}

uioFileSystemInterface* wcoXmlUtil::s_getFileSystem() { return s_fileSystem.load(std::memory_order_acquire); }

} // namespace Tarvel
