// wcoXmlUtil.cpp
#include "engine/world/worldcore/wcoXmlUtil.h"

#include "common/commoncore/tvXmlDocument.h"
#include "common/utility/uioFileReader.h"
#include "common/utility/uprPathResolver.h"
#include "common/xml/ctXmlFileStream.h"
#include "common/xml/ctXmlParser.h"

namespace Tarvel
{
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

} // namespace Tarvel
