// tvLibFuzzManager.h
// The library manager of the data-library image fuzz target and of its seed
// writer: no files at all. XML sources come from texts given to it (the seed
// writer builds images from them); caches are never read or written, so an
// image reaches the manager only through instantiate. The classes are those
// of the library-manager tests.
#pragma once

#include "common/commoncore/tvLibraryManagerBase.h"
#include "common/commoncore/tvXmlDocument.h"
#include "common/xml/ctXmlParser.h"
#include "tests/common/commoncore/tvLibManagerTestTypes.h"

#include <cstring>
#include <map>
#include <string>

namespace tvLibFuzz
{
using namespace CommonCore;

class MemoryLibraryManager : public tvLibraryManagerBase
{
public:
    MemoryLibraryManager() : tvLibraryManagerBase(&tvLibManagerTest::testRegistry()) {}

    // Sources by file name.
    std::map<std::string, std::string> m_sources;

    tvXmlDocument* readXml(const char* fileName) override
    {
        const auto found = m_sources.find(fileName);
        if (found == m_sources.end())
            return nullptr;
        return ctXmlParser::readDocumentFromMemory(nullptr, tvFileName(fileName), found->second.data(),
                                                   uint32_t(found->second.size()));
    }
    // Saving walks every field of the loaded objects; nothing is kept.
    bool writeXml(const char*, const char*, tvXmlDocument* document) override { return document != nullptr; }
    void readFile(const char*, uint8_t*& data, uint32_t& size) override
    {
        data = nullptr;
        size = 0;
    }
    void writeFile(const char*, const uint8_t*, uint32_t) override {}
    bool isUpToDate(const char*, const char* const*, uint32_t, uint32_t, uint32_t& outIndex) override
    {
        outIndex = 0;
        return false;
    }
    bool isNewer(const char*, const char*, uint32_t) override { return false; }
    void listFiles(const char* extension, tvFileName* names, uint32_t& count) override
    {
        const size_t length = std::strlen(extension);
        uint32_t found = 0;
        for (const auto& [name, text] : m_sources)
        {
            if (name.size() < length || name.compare(name.size() - length, length, extension) != 0)
                continue;
            if (names != nullptr && found < count)
                names[found].set(name.c_str());
            ++found;
        }
        count = found;
    }
    bool binaryAllowed() override { return false; }
    bool writeBinary() override { return false; }
    const char* versionText() override { return "fuzz"; }

    // The image of a library from its sources (a chunked one when type is
    // given); false when it does not build. The caller frees the image with
    // memoryFree.
    bool buildImage(const char* fileName, const tvTypeRegistration* chunkedType, uint8_t*& image, uint32_t& size)
    {
        return chunkedType != nullptr ? buildChunkedImage(fileName, chunkedType, image, size)
                                      : buildXmlImage(fileName, nullptr, image, size);
    }
};
} // namespace tvLibFuzz
