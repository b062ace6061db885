// wgaInputLibraryManager.h
// The world library manager of the library fuzz targets: every library file
// it is asked for reads as the one input text (XML only; the targets turn
// the caches off).
#pragma once

#include "common/commoncore/tvXmlDocument.h"
#include "common/xml/ctXmlParser.h"
#include "engine/world/worldgame/wgaLibraryManager.h"

#include <cstddef>
#include <cstdint>

namespace wgaFuzz
{
class InputLibraryManager final : public Tarvel::wgaLibraryManager
{
public:
    // The input must outlive the manager; sizes above 4 GiB are the caller's to refuse.
    InputLibraryManager(const uint8_t* data, size_t size) : m_data(data), m_size(uint32_t(size)) {}
    CommonCore::tvXmlDocument* readXml(const char* fileName) override
    {
        return CommonCore::ctXmlParser::readDocumentFromMemory(nullptr, CommonCore::tvFileName(fileName),
                                                               reinterpret_cast<const char*>(m_data), m_size);
    }

private:
    const uint8_t* m_data;
    uint32_t m_size;
};
} // namespace wgaFuzz
