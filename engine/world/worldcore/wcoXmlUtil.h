// wcoXmlUtil.h
// One-call XML services of the engine: read an XML file that the path
// resolver finds, with every include and inherited file found the same way.
// Only the resolver's mounted folders and packs can be read: names in the XML
// content are bare file names looked up there, never paths.
#pragma once

#include "common/commoncore/tvFileName.h"
#include "common/xml/ctXmlFileOpener.h"

namespace CommonCore
{
class tvXmlDocument;
}

namespace Tarvel
{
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
};

} // namespace Tarvel
