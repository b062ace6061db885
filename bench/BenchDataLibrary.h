// BenchDataLibrary.h
// The 20 MB data library that the XML and library-image benchmarks share: a
// generated ".kli" text of item records (the shape of the game's data
// libraries), written once to a folder in /tmp so that it can also be read
// from disk, and the reflected types that load it.
#pragma once

#include "common/commoncore/tvLibraryManagerBase.h"
#include "common/commoncore/tvTypeRegistration.h"

#include <cstdint>
#include <string>
#include <vector>

namespace BenchData
{
// The folder and file name of the written library text.
const char* folder();
const char* fileName();
// The library's XML text (made on first use, about 20 MB).
const std::string& libraryText();
// The full path of the written text (written on first use).
const std::string& libraryPath();
// The registry that holds the library's types.
CommonCore::tvTypeRegistry& registry();
// A library manager over the registry: it reads the text from memory and
// keeps the binary image it would write in m_image.
class BenchManager : public CommonCore::tvLibraryManagerBase
{
public:
    BenchManager();
    CommonCore::tvXmlDocument* readXml(const char* name) override;
    bool writeXml(const char*, const char*, CommonCore::tvXmlDocument*) override { return false; }
    void readFile(const char*, uint8_t*& data, uint32_t& size) override;
    void writeFile(const char*, const uint8_t* data, uint32_t size) override;
    bool isUpToDate(const char*, const char* const*, uint32_t, uint32_t, uint32_t&) override { return false; }
    bool isNewer(const char*, const char*, uint32_t) override { return false; }
    void listFiles(const char*, CommonCore::tvFileName*, uint32_t& count) override;
    bool binaryAllowed() override { return false; }
    bool writeBinary() override { return true; }
    const char* versionText() override { return "bench"; }

    std::vector<uint8_t> m_image;
};

// The library's binary image, built from the text by the library manager.
// Empty when the text does not load.
const std::vector<uint8_t>& libraryImage();
} // namespace BenchData
