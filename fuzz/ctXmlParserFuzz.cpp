// ctXmlParserFuzz.cpp
// libFuzzer entry for the XML reader with its includes, inherited files and
// external entities: the input holds the texts of a main file and of the
// files it may name (see ctXmlFuzzFiles.h), served by an opener from memory
// as the path resolver serves files from disk. A crash, a leak, an
// out-of-bounds access or a read that does not end is a reader fault; a
// refused document is not.
#include "common/commoncore/tvXmlDocument.h"
#include "common/xml/ctXmlFileOpener.h"
#include "common/xml/ctXmlParser.h"
#include "fuzz/ctXmlFuzzFiles.h"
#include "scenegraph/io/PSSGMemoryStream.h"
#include "scenegraph/os/PSSGMemorySystem.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

namespace
{
class MemoryOpener final : public CommonCore::ctXmlFileOpener
{
public:
    explicit MemoryOpener(std::vector<std::string_view> files) : m_files(std::move(files)) {}

    PSSG::PStream* open(CommonCore::tvFileNameRef fileName) override
    {
        for (size_t i = 0; i < ctXmlFuzz::c_fileCount; ++i)
        {
            if (fileName.c_str() == nullptr || std::strcmp(fileName.c_str(), ctXmlFuzz::c_fileNames[i]) != 0)
                continue;
            return new PSSG::PMemoryStream(ctXmlFuzz::c_fileNames[i], "", const_cast<char*>(m_files[i].data()),
                                           m_files[i].size(), false, PSSG::PSTREAM_INPUT);
        }
        return nullptr;
    }

private:
    std::vector<std::string_view> m_files;
};
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    Tarvel::tviPreInitEngine();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    MemoryOpener opener(ctXmlFuzz::split(std::string_view(reinterpret_cast<const char*>(data), size)));
    delete CommonCore::ctXmlParser::readDocument(&opener, CommonCore::tvFileName(ctXmlFuzz::c_fileNames[0]));
    return 0;
}
