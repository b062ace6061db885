// PSSGExtraPngTestFile.h
// The small PNG writer behind the tests of the PNG texture reader and the
// seeds of its fuzz target: libpng writes the image through the engine's
// own PNG glue (stream write callback, row loops) into a memory stream.
// Rows are given as libpng takes them (packed below 8 bits); 16-bit rows
// either in PNG's byte order or, with m_littleEndian16, in the textures'
// order for writePNGRows16 to exchange.
#pragma once

#include "scenegraph/extra/PSSGExtraPng.h"
#include "scenegraph/io/PSSGMemoryStream.h"

#include <csetjmp>
#include <cstdint>
#include <string>
#include <vector>

namespace SceneTest
{
struct PngFile
{
    uint32_t m_width = 2;
    uint32_t m_height = 2;
    int m_bitDepth = 8;
    int m_colourType = PNG_COLOR_TYPE_RGB_ALPHA;
    bool m_interlaced = false;
    std::vector<png_color> m_palette;
    std::vector<uint8_t> m_transparency; // tRNS of a palette image
    std::vector<uint8_t> m_rows;         // height rows of rowBytes() each
    bool m_littleEndian16 = false;

    uint32_t channels() const
    {
        switch (m_colourType)
        {
        case PNG_COLOR_TYPE_RGB:
            return 3;
        case PNG_COLOR_TYPE_RGB_ALPHA:
            return 4;
        case PNG_COLOR_TYPE_GRAY_ALPHA:
            return 2;
        default:
            return 1;
        }
    }
    uint32_t rowBytes() const { return (m_width * channels() * uint32_t(m_bitDepth) + 7) / 8; }

    // The file, or "" when libpng refused the description.
    std::string bytes() const
    {
        PSSG::PMemoryStream owned(uint64_t(0), PSSG::PSTREAM_OUTPUT);
        png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, &PSSG::Extra::pngErrorCallback,
                                                  &PSSG::Extra::pngWarningCallback);
        png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
        bool written = false;
        if (info != nullptr)
        {
            png_set_write_fn(png, &owned, &PSSG::Extra::pngWriteCallback, &PSSG::Extra::pngFlushCallback);
            written = writeGuarded(png, info, *this);
        }
        png_destroy_write_struct(&png, &info);
        if (!written)
            return std::string();
        return std::string(static_cast<const char*>(owned.getBuffer()), size_t(owned.getSize()));
    }

private:
    static bool writeGuarded(png_structp png, png_infop info, const PngFile& file)
    {
        if (setjmp(png_jmpbuf(png)) != 0)
            return false;
        write(png, info, file);
        return true;
    }
    static void write(png_structp png, png_infop info, const PngFile& file)
    {
        png_set_IHDR(png, info, file.m_width, file.m_height, file.m_bitDepth, file.m_colourType,
                     file.m_interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                     PNG_FILTER_TYPE_DEFAULT);
        if (!file.m_palette.empty())
            png_set_PLTE(png, info, file.m_palette.data(), int(file.m_palette.size()));
        if (!file.m_transparency.empty())
            png_set_tRNS(png, info, file.m_transparency.data(), int(file.m_transparency.size()), nullptr);
        png_write_info(png, info);
        const int passes = png_set_interlace_handling(png);
        const uint32_t pitch = file.rowBytes();
        for (int pass = 0; pass < passes; ++pass)
        {
            if (file.m_bitDepth == 16 && file.m_littleEndian16)
                PSSG::Extra::writePNGRows16(png, file.m_rows.data(), pitch, pitch / 2, file.m_height);
            else
                PSSG::Extra::writePNGRows8(png, file.m_rows.data(), pitch, 0, file.m_height);
        }
        png_write_end(png, nullptr);
    }
};
} // namespace SceneTest
