// wcoXmlUtil.h
// One-call XML services of the engine: read an XML file that the path
// resolver finds (every include and inherited file found the same way), write
// a document through the environment's file system, and turn a read document
// into a serialize context named by its root element's "classId". Only the
// resolver's mounted folders and packs can be read: names in the XML content
// are bare file names looked up there, never paths.
#pragma once

#include "common/commoncore/tvFileName.h"
#include "common/xml/ctXmlFileOpener.h"

#include <cstdint>

namespace CommonCore
{
class tvSerializeContext;
class tvXmlDocument;
} // namespace CommonCore

namespace Tarvel
{
class uioFileSystemInterface;

// The opener that the XML reads of the engine use: the path resolver's
// openStream, wrapped as a scene-graph stream. Thread-safe; one per read is
// the custom, it has no state.
class wcoPathResolverOpener : public CommonCore::ctXmlFileOpener
{
public:
    // Null when no mounted entry has the file.
    PSSG::PStream* open(CommonCore::tvFileNameRef fileName) override;
};

class wcoXmlUtil
{
public:
    wcoXmlUtil() = delete;

    // Reads the file through the path resolver; the new document belongs to
    // the caller; null when the read failed (see ctXmlParser::readDocument).
    // Any thread.
    static CommonCore::tvXmlDocument* s_loadXml(const CommonCore::tvFileName& fileName);

    // Writes document to folder/fileName (folder may be null) through the
    // environment's file system, into a temporary file that replaces the
    // target only when complete. False, reported as a warning, when no file
    // system is set or the write fails; the old file is then untouched.
    static bool s_saveXml(const char* fileName, const char* folder, const CommonCore::tvXmlDocument* document);

    // A serialize context over document (the document itself current) with
    // that class name, direction and format; null for a null document or
    // when memory runs out. The document stays the caller's unless the
    // context is released with tvSerializeContext::destroy, which deletes it.
    static CommonCore::tvSerializeContext* s_createXmlContext(CommonCore::tvXmlDocument* document,
                                                              const char* className, int32_t direction, int32_t format);
    // Reads the file as s_loadXml does and gives a reading XML context that
    // owns the document; its class name is the "classId" attribute (any
    // letter case) of the root element, empty without one. Null when the
    // read fails. Release it with tvSerializeContext::destroy.
    static CommonCore::tvSerializeContext* s_loadXmlContext(const CommonCore::tvFileName& fileName);

    // The environment's file system that s_saveXml writes through; not
    // owned, null until the application sets it. Set it before other threads
    // save.
    static void s_setFileSystem(uioFileSystemInterface* fileSystem);
    static uioFileSystemInterface* s_getFileSystem();
};

} // namespace Tarvel
