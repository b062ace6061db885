// Texture files: PNG images read through libpng (the accepted layouts, the
// expansions, interlacing, refused layouts and damaged files), raw float
// images, textures written as PNG in each accepted format and read back,
// 32-bit bitmaps written byte for byte, and the reload of released
// texel data from a database file served by the path resolver.
#include "scenegraph/extra/PSSGExtraTextureFile.h"

#include "common/utility/upr/uprDirectory.h"
#include "common/utility/upr/uprPathResolver.h"
#include "scenegraph/extra/PSSGExtraTexture.h"
#include "scenegraph/io/PSSGBufferedStream.h"
#include "scenegraph/os/PSSGError.h"
#include "scenegraph/os/PSSGMemorySystem.h"

#include "tests/common/utility/uprTestFolder.h"
#include "tests/scenegraph/PSSGTextureTestSupport.h"
#include "tests/scenegraph/extra/PSSGExtraPngTestFile.h"

#include <zlib.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace
{
using namespace TextureTest;
using SceneTest::PngFile;

// An input stream over a copy of bytes, named "image.png".
struct InputStream
{
    // m_stream is given the address of m_bytes' buffer, so m_bytes has to be declared first:
    // members are built in the order of their declaration, whatever the order written here. They
    // are destroyed in reverse, the stream before its bytes.
    explicit InputStream(const std::string& bytes)
        : m_bytes(bytes.begin(), bytes.end()),
          m_stream("image.png", "", m_bytes.data(), m_bytes.size(), false, PSTREAM_INPUT)
    {
    }
    std::vector<char> m_bytes;
    PMemoryStream m_stream;
};

// An output stream that accepts a given number of writes, then fails.
class FailingStream : public PMemoryStream
{
public:
    explicit FailingStream(int writes) : PMemoryStream(uint64_t(0), PSTREAM_OUTPUT), m_writes(writes) {}
    bool write(const void* data, uint64_t count) override
    {
        // The count is tested before it drops: with 2, two writes pass and the third sees 0. A
        // refused write does not reach the base class, so the buffer holds just the writes before
        // it.
        return m_writes-- > 0 && PMemoryStream::write(data, count);
    }

private:
    // Falls below zero after the first refusal, which keeps later writes refused too.
    int m_writes;
};

// Textures are made in the fixture's database and images are built in memory, so these tests need
// no files on disk. readPng sends an image through the fixture's writer and then through the
// reader under test; level0 gives the texels to compare.
class PSSGExtraTextureFileTest : public TextureFixture
{
protected:
    PTexture* texture(const char* name = "texture") { return make<PTexture>(name); }

    PResult readPng(const PngFile& file, PTexture* target)
    {
        const std::string bytes = file.bytes();
        // An empty result means the fixture's writer failed. Without this check it would look like
        // a fault of the reader.
        EXPECT_FALSE(bytes.empty()) << "the fixture writer failed";
        InputStream input(bytes);
        return Extra::readPNGTexture(&input.m_stream, target);
    }

    // A texture without level-0 data gives an empty vector, so a comparison fails in the ordinary
    // way instead of reading through null.
    static std::vector<uint8_t> level0(PTexture* source)
    {
        const uint8_t* data = source->getLevelData(0);
        return data != nullptr ? std::vector<uint8_t>(data, data + source->getLevelSize(0)) : std::vector<uint8_t>();
    }
};

// ---- PNG -----------------------------------------------------------------------------

TEST_F(PSSGExtraTextureFileTest, PngLayoutsReadOrRefused)
{
    // 2 x 2 images; after libpng's expansions only 16-bit grey and 8-bit
    // RGBA remain, each with its texel format.
    const std::vector<png_color> palette = {{10, 20, 30}, {40, 50, 60}};
    struct Case
    {
        const char* m_name;
        int m_bitDepth;
        int m_colourType;
        // The rows as the file packs them. For the 2-bit palette one byte is a whole row, highest
        // bits first: 0x40 is 01 00, so the pixels are entry 1, then entry 0.
        std::vector<uint8_t> m_rows;
        // One alpha per palette entry, by index: {128, 255} makes each pixel of entry 0 come out
        // with alpha 128. Empty means the image has no tRNS chunk.
        std::vector<uint8_t> m_transparency;
        PResult m_result;
        // This and m_level are compared only when the read is expected to succeed.
        PTexture::PTexelFormatType m_format;
        std::vector<uint8_t> m_level;
    } cases[] = {
        {"8-bit RGBA as it comes",
         8,
         PNG_COLOR_TYPE_RGB_ALPHA,
         {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16},
         {},
         PE_RESULT_NO_ERROR,
         PTexture::PE_TEXEL_FORMAT_R8G8B8A8_UNORM,
         {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}},
        {"16-bit grey: bytes 12 34 give the sample 0x1234",
         16,
         PNG_COLOR_TYPE_GRAY,
         {0x12, 0x34, 0xAB, 0xCD, 0x00, 0x01, 0xFF, 0x00},
         {},
         PE_RESULT_NO_ERROR,
         PTexture::PE_TEXEL_FORMAT_R16_UINT,
         {0x34, 0x12, 0xCD, 0xAB, 0x01, 0x00, 0x00, 0xFF}},
        {"palette with tRNS becomes RGBA",
         8,
         PNG_COLOR_TYPE_PALETTE,
         {0, 1, 1, 0},
         {128, 255},
         PE_RESULT_NO_ERROR,
         PTexture::PE_TEXEL_FORMAT_R8G8B8A8_UNORM,
         {10, 20, 30, 128, 40, 50, 60, 255, 40, 50, 60, 255, 10, 20, 30, 128}},
        {"2-bit palette with tRNS is unpacked",
         2,
         PNG_COLOR_TYPE_PALETTE,
         {0x40, 0x00},
         {0, 200},
         PE_RESULT_NO_ERROR,
         PTexture::PE_TEXEL_FORMAT_R8G8B8A8_UNORM,
         {40, 50, 60, 200, 10, 20, 30, 0, 10, 20, 30, 0, 10, 20, 30, 0}},
        {"palette without tRNS",
         8,
         PNG_COLOR_TYPE_PALETTE,
         {0, 1, 1, 0},
         {},
         PE_RESULT_FEATURE_NOT_AVAILABLE,
         PTexture::PE_TEXEL_FORMAT_UNKNOWN,
         {}},
        {"8-bit RGB",
         8,
         PNG_COLOR_TYPE_RGB,
         std::vector<uint8_t>(12, 7),
         {},
         PE_RESULT_FEATURE_NOT_AVAILABLE,
         PTexture::PE_TEXEL_FORMAT_UNKNOWN,
         {}},
        {"8-bit grey",
         8,
         PNG_COLOR_TYPE_GRAY,
         {1, 2, 3, 4},
         {},
         PE_RESULT_FEATURE_NOT_AVAILABLE,
         PTexture::PE_TEXEL_FORMAT_UNKNOWN,
         {}},
        {"1-bit grey expands to 8 bits",
         1,
         PNG_COLOR_TYPE_GRAY,
         {0x80, 0x40},
         {},
         PE_RESULT_FEATURE_NOT_AVAILABLE,
         PTexture::PE_TEXEL_FORMAT_UNKNOWN,
         {}},
        {"grey with alpha",
         8,
         PNG_COLOR_TYPE_GRAY_ALPHA,
         std::vector<uint8_t>(8, 3),
         {},
         PE_RESULT_FEATURE_NOT_AVAILABLE,
         PTexture::PE_TEXEL_FORMAT_UNKNOWN,
         {}},
        {"16-bit RGBA",
         16,
         PNG_COLOR_TYPE_RGB_ALPHA,
         std::vector<uint8_t>(32, 9),
         {},
         PE_RESULT_FEATURE_NOT_AVAILABLE,
         PTexture::PE_TEXEL_FORMAT_UNKNOWN,
         {}},
    };
    // Gives each case a texture name of its own within the shared database.
    int index = 0;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.m_name);
        PngFile file;
        file.m_bitDepth = c.m_bitDepth;
        file.m_colourType = c.m_colourType;
        file.m_rows = c.m_rows;
        file.m_transparency = c.m_transparency;
        if (c.m_colourType == PNG_COLOR_TYPE_PALETTE)
            file.m_palette = palette;
        PTexture* target = texture(("case" + std::to_string(index++)).c_str());
        // The error text outlasts a call, so it is overwritten first; otherwise the search for
        // "image.png" could find the message of an earlier case.
        PError::setLastError("none");
        EXPECT_EQ(c.m_result, readPng(file, target));
        if (c.m_result != PE_RESULT_NO_ERROR)
        {
            EXPECT_NE(nullptr, std::strstr(PError::getLastError(), "image.png")) << PError::getLastError();
            // The texture is new and has no size yet, so a width of 0 shows that the refusal came
            // before the texture was set up.
            EXPECT_EQ(0u, target->getWidth()) << "a refused layout leaves the texture alone";
        }
        else
        {
            EXPECT_EQ(c.m_format, target->getTexelFormat());
            EXPECT_EQ(2u, target->getWidth());
            EXPECT_EQ(2u, target->getHeight());
            EXPECT_EQ(1u, target->getMipCount());
            EXPECT_EQ(c.m_level, level0(target));
        }
    }
}

TEST_F(PSSGExtraTextureFileTest, InterlacedImagesArePutTogether)
{
    PngFile rgba;
    rgba.m_width = 5;
    rgba.m_height = 5;
    rgba.m_interlaced = true;
    // 7 has no factor in common with 256, so the 100 bytes are all different and a pixel put in
    // the wrong place cannot go unnoticed.
    for (uint32_t i = 0; i < 5 * 5 * 4; ++i)
        rgba.m_rows.push_back(uint8_t(i * 7 + 1));
    PTexture* colour = texture("colour");
    ASSERT_EQ(PE_RESULT_NO_ERROR, readPng(rgba, colour));
    EXPECT_EQ(rgba.m_rows, level0(colour));

    // 16-bit samples are exchanged exactly once, whatever pass wrote them.
    PngFile grey;
    grey.m_width = 3;
    grey.m_height = 3;
    grey.m_bitDepth = 16;
    grey.m_colourType = PNG_COLOR_TYPE_GRAY;
    grey.m_interlaced = true;
    std::vector<uint8_t> expected;
    for (uint32_t i = 0; i < 9; ++i)
    {
        // Sample i is written high byte first, 0x10 + i then 0xA0 + i, and expected low byte
        // first. A sample exchanged twice would come back in the file's order and fail the
        // comparison.
        grey.m_rows.insert(grey.m_rows.end(), {uint8_t(0x10 + i), uint8_t(0xA0 + i)});
        expected.insert(expected.end(), {uint8_t(0xA0 + i), uint8_t(0x10 + i)});
    }
    PTexture* samples = texture("samples");
    ASSERT_EQ(PE_RESULT_NO_ERROR, readPng(grey, samples));
    EXPECT_EQ(expected, level0(samples));
}

// Checks the fixture's own writer, on which the expected 16-bit files of the export test rest.
TEST_F(PSSGExtraTextureFileTest, SixteenBitRowsAreWrittenInPngOrder)
{
    // The writer's glue exchanges the bytes of samples given in the
    // textures' order: the same file as rows given in PNG's order.
    PngFile bigEndian;
    bigEndian.m_bitDepth = 16;
    bigEndian.m_colourType = PNG_COLOR_TYPE_GRAY;
    bigEndian.m_rows = {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 0xF0};
    // A copy, so the two images differ only in the order of their samples' bytes and in the flag
    // that tells the writer about it.
    PngFile littleEndian = bigEndian;
    littleEndian.m_littleEndian16 = true;
    littleEndian.m_rows = {0x34, 0x12, 0x78, 0x56, 0xBC, 0x9A, 0xF0, 0xDE};
    EXPECT_EQ(bigEndian.bytes(), littleEndian.bytes());
}

// A PNG chunk: length, type, data, CRC of type and data.
std::string chunk(const char* type, const std::string& data)
{
    std::string bytes;
    const uint32_t length = uint32_t(data.size());
    // PNG numbers are stored most significant byte first, hence the shift running down from 24.
    for (int shift = 24; shift >= 0; shift -= 8)
        bytes.push_back(char(length >> shift));
    // The type is joined to the data because the checksum covers both, while the length counts the
    // data alone and is not part of the checksum.
    const std::string body = std::string(type, 4) + data;
    bytes += body;
    const uint32_t crc = uint32_t(crc32(0, reinterpret_cast<const Bytef*>(body.data()), uInt(body.size())));
    for (int shift = 24; shift >= 0; shift -= 8)
        bytes.push_back(char(crc >> shift));
    return bytes;
}

// The start of a PNG file up to and including IHDR, for any sides. It allows headers no real image
// stands behind, with a correct checksum, so that the reader has to judge the sides themselves.
std::string header(uint32_t width, uint32_t height)
{
    std::string data;
    for (uint32_t value : {width, height})
        for (int shift = 24; shift >= 0; shift -= 8)
            data.push_back(char(value >> shift));
    // The length is given because the text contains zero bytes, which would otherwise end it. With
    // the two sides this makes the 13 bytes of an IHDR.
    data += std::string("\x08\x06\x00\x00\x00", 5); // 8-bit RGBA, not interlaced
    return std::string("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", data);
}

TEST_F(PSSGExtraTextureFileTest, DamagedPngFilesFailCleanly)
{
    // Anything but the signature: 9 after reading exactly 8 bytes.
    InputStream notPng("GIF89a, not a PNG at all");
    EXPECT_EQ(PE_RESULT_UNKNOWN_ERROR, Extra::readPNGTexture(&notPng.m_stream, texture("notPng")));
    // Nothing past the signature is consumed when the signature is wrong.
    EXPECT_EQ(8u, notPng.m_stream.tell());
    EXPECT_NE(nullptr, std::strstr(PError::getLastError(), "signature"));

    PngFile image;
    image.m_width = 7;
    image.m_height = 5;
    for (uint32_t i = 0; i < 7 * 5 * 4; ++i)
        image.m_rows.push_back(uint8_t(i));
    const std::string bytes = image.bytes();

    // Cut anywhere: every libpng error comes back as 9, the structures gone.
    for (size_t length = 0; length < bytes.size(); ++length)
    {
        InputStream cut(bytes.substr(0, length));
        PTexture* target = texture(("cut" + std::to_string(length)).c_str());
        ASSERT_EQ(PE_RESULT_UNKNOWN_ERROR, Extra::readPNGTexture(&cut.m_stream, target)) << length;
    }
    // A damaged byte in every position: never a crash, never success with
    // a wrong checksum.
    for (size_t at = 8; at < bytes.size(); ++at)
    {
        std::string damaged = bytes;
        // XOR with a value other than 0 changes the byte whatever it was, so no round runs on an
        // undamaged file.
        damaged[at] = char(damaged[at] ^ 0x5A);
        InputStream input(damaged);
        const PResult result = Extra::readPNGTexture(&input.m_stream, texture(("bad" + std::to_string(at)).c_str()));
        // Either refusal will do; the test does not fix which one a given position leads to.
        EXPECT_TRUE(result == PE_RESULT_UNKNOWN_ERROR || result == PE_RESULT_FEATURE_NOT_AVAILABLE)
            << at << ": " << result;
    }

    // Sides past the device's largest texture are refused in the header.
    InputStream wide(header(Extra::c_maxTextureFileSide + 1, 1) + chunk("IDAT", "x") + chunk("IEND", ""));
    PTexture* wideTexture = texture("wide");
    EXPECT_EQ(PE_RESULT_UNKNOWN_ERROR, Extra::readPNGTexture(&wide.m_stream, wideTexture));
    // A header that promises more than the file could hold is refused
    // before the texture asks for the memory.
    InputStream promise(header(4096, 4096) + chunk("IDAT", "xyz") + chunk("IEND", ""));
    PTexture* promised = texture("promised");
    EXPECT_EQ(PE_RESULT_UNKNOWN_ERROR, Extra::readPNGTexture(&promise.m_stream, promised));
    EXPECT_NE(nullptr, std::strstr(PError::getLastError(), "larger than the file")) << PError::getLastError();
    // Still without a size: the refusal came before the texture was given its sides.
    EXPECT_EQ(0u, promised->getWidth());

    // A texture that keeps no local data has nowhere to put the rows.
    PTexture* remote = texture("remote");
    ASSERT_EQ(PE_RESULT_NO_ERROR, remote->setLocalData(false));
    // The undamaged image, so the refusal can only come from the texture that keeps no data.
    InputStream input(bytes);
    EXPECT_EQ(PE_RESULT_UNINITIALIZED_DATA, Extra::readPNGTexture(&input.m_stream, remote));
    // remote would be refused for its missing data as well; the result shows that the null stream
    // decides first.
    EXPECT_EQ(PE_RESULT_NULL_POINTER_ARGUMENT, Extra::readPNGTexture(nullptr, remote));
}

// ---- Raw floats ----------------------------------------------------------------------------

TEST_F(PSSGExtraTextureFileTest, RawFloatRowsFillTheTexture)
{
    const float values[] = {1.0f, -2.5f, 3.25f, 0.0f};
    // The length is passed because the floats contain zero bytes.
    std::string bytes(reinterpret_cast<const char*>(values), sizeof(values));

    PTexture* whole = texture("whole");
    InputStream full(bytes);
    ASSERT_EQ(PE_RESULT_NO_ERROR, Extra::readRawFloatTexture(&full.m_stream, 2, 2, whole));
    EXPECT_EQ(PTexture::PE_TEXEL_FORMAT_R32_FLOAT, whole->getTexelFormat());
    EXPECT_EQ(1u, whole->getMipCount());
    // Compares bits, not values: raw floats are taken over unchanged.
    EXPECT_EQ(0, std::memcmp(values, whole->getLevelData(0), sizeof(values)));

    // One and a half rows: 17, the first row filled.
    PTexture* half = texture("half");
    // A row is 2 x 4 = 8 bytes, so 12 bytes end in the middle of the second.
    InputStream cut(bytes.substr(0, 12));
    EXPECT_EQ(PE_RESULT_INSUFFICIENT_DATA, Extra::readRawFloatTexture(&cut.m_stream, 2, 2, half));
    // The failure is not undone: the texture keeps its new size and the row read before the data
    // ran out.
    EXPECT_EQ(0, std::memcmp(values, half->getLevelData(0), 8));
}

// ---- Bitmaps ---------------------------------------------------------------------------------

std::string bmpHeader(uint32_t width, uint32_t height)
{
    std::string bytes = "BM";
    // Bitmap numbers are stored least significant byte first, the opposite of PNG's.
    auto u32 = [&bytes](uint32_t value)
    {
        for (int shift = 0; shift < 32; shift += 8)
            bytes.push_back(char(value >> shift));
    };
    // Rows of 32-bit pixels are always a multiple of 4 bytes, so no padding enters the size: 2 x 2
    // gives 16.
    const uint32_t image = width * 4 * height;
    u32(54 + image);
    u32(0);
    // Where the pixels start: 14 bytes of file header and the 40 of the information header, whose
    // size follows.
    u32(54);
    u32(40);
    u32(width);
    // A positive height means that the rows are stored from the bottom up.
    u32(height);
    // Two 16-bit fields written as one number. The low half goes out first, so the bytes are 01 00
    // 20 00.
    u32(1 | 32 << 16); // planes, bits per pixel
    u32(0);
    u32(image);
    // The four remaining fields, all zero, which bring the header to 54 bytes.
    bytes.append(16, '\0');
    return bytes;
}

TEST_F(PSSGExtraTextureFileTest, BitmapIsWrittenByteForByte)
{
    PTexture* rgba = texture("rgba");
    ASSERT_EQ(PE_RESULT_NO_ERROR, rgba->setSizeAndFormat(2, 2, PTexture::PE_TEXEL_FORMAT_R8G8B8A8_UNORM, 1, false));
    // The high digit names the pixel and the low digit the channel, so a wrong row order or
    // channel order can be read off the output. Pixel 31 32 33 34 must appear as 33 32 31 34,
    // ahead of row 0.
    const uint8_t texels[] = {0x11, 0x12, 0x13, 0x14, 0x21, 0x22, 0x23, 0x24,  // row 0: R G B A
                              0x31, 0x32, 0x33, 0x34, 0x41, 0x42, 0x43, 0x44}; // row 1
    std::memcpy(rgba->getLevelData(0), texels, sizeof(texels));

    PMemoryStream out(uint64_t(0), PSTREAM_OUTPUT);
    ASSERT_EQ(PE_RESULT_NO_ERROR, Extra::writeBMPTexture(&out, rgba));
    const std::string expected = bmpHeader(2, 2) + std::string("\x33\x32\x31\x34\x43\x42\x41\x44" // row 1 first
                                                               "\x13\x12\x11\x14\x23\x22\x21\x24",
                                                               16);
    ASSERT_EQ(70u, out.getSize());
    EXPECT_EQ(expected, std::string(static_cast<const char*>(out.getBuffer()), size_t(out.getSize())));

    // A format that does not convert: the header, then 5.
    PTexture* bc2 = texture("bc2");
    ASSERT_EQ(PE_RESULT_NO_ERROR, bc2->setSizeAndFormat(4, 4, PTexture::PE_TEXEL_FORMAT_BC2, 1, false));
    PMemoryStream headerOnly(uint64_t(0), PSTREAM_OUTPUT);
    // The header goes out before the conversion is tried, so the 54 bytes stay in the stream
    // although the call fails.
    EXPECT_EQ(PE_RESULT_INVALID_ARGUMENT, Extra::writeBMPTexture(&headerOnly, bc2));
    EXPECT_EQ(bmpHeader(4, 4), std::string(static_cast<const char*>(headerOnly.getBuffer()), 54));
    EXPECT_EQ(54u, headerOnly.getSize());

    // A failed write: 9 at once, in the header or in the rows.
    for (int writes : {0, 1, 2, 3, 4})
    {
        FailingStream failing(writes);
        EXPECT_EQ(PE_RESULT_UNKNOWN_ERROR, Extra::writeBMPTexture(&failing, rgba)) << writes;
    }
    FailingStream enough(5);
    EXPECT_EQ(PE_RESULT_NO_ERROR, Extra::writeBMPTexture(&enough, rgba));
}

// ---- PNG export ------------------------------------------------------------------------------

std::string bytesOf(PMemoryStream& stream)
{
    // Built with the stream's size, as the files contain zero bytes.
    return std::string(static_cast<const char*>(stream.getBuffer()), size_t(stream.getSize()));
}

// The rows of an 8-bit grey PNG, as libpng's own simplified reader sees them.
std::vector<uint8_t> decodeGrey(const std::string& file)
{
    png_image image;
    // libpng's simplified reader requires the structure to be zeroed and its version set before
    // the first call.
    std::memset(&image, 0, sizeof(image));
    image.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_memory(&image, file.data(), file.size()) == 0)
        return {};
    // Has to be set between the two calls: the first fills in the sides and the file's own format,
    // and both the buffer size and the second call go by the format asked for here.
    image.format = PNG_FORMAT_GRAY;
    std::vector<uint8_t> rows(PNG_IMAGE_SIZE(image));
    if (png_image_finish_read(&image, nullptr, rows.data(), 0, nullptr) == 0)
        return {};
    return rows;
}

TEST_F(PSSGExtraTextureFileTest, PngExportWritesEachAcceptedFormat)
{
    // 4 x 4 textures (a block of the compressed formats) of varied bytes:
    // each is written with its layout and comes back through the reader,
    // 8-bit grey (which the reader does not take) through libpng itself.
    struct Case
    {
        PTexture::PTexelFormatType m_format;
        uint8_t m_colourType;
        uint8_t m_bitDepth;
    } cases[] = {
        {PTexture::PE_TEXEL_FORMAT_R8_UNORM, PNG_COLOR_TYPE_GRAY, 8},
        {PTexture::PE_TEXEL_FORMAT_R8_UINT, PNG_COLOR_TYPE_GRAY, 8},
        {PTexture::PE_TEXEL_FORMAT_R16_UINT, PNG_COLOR_TYPE_GRAY, 16},
        {PTexture::PE_TEXEL_FORMAT_R16_UNORM, PNG_COLOR_TYPE_GRAY, 16},
        {PTexture::PE_TEXEL_FORMAT_R8G8B8A8_UNORM, PNG_COLOR_TYPE_RGB_ALPHA, 8},
        {PTexture::PE_TEXEL_FORMAT_R10G10B10A2_UNORM, PNG_COLOR_TYPE_RGB_ALPHA, 8},
        {PTexture::PE_TEXEL_FORMAT_BC1, PNG_COLOR_TYPE_RGB_ALPHA, 8},
        {PTexture::PE_TEXEL_FORMAT_BC3, PNG_COLOR_TYPE_RGB_ALPHA, 8},
        {PTexture::PE_TEXEL_FORMAT_BC4, PNG_COLOR_TYPE_RGB_ALPHA, 8},
        {PTexture::PE_TEXEL_FORMAT_BC5, PNG_COLOR_TYPE_RGB_ALPHA, 8},
    };
    for (const Case& c : cases)
    {
        const char* name = PTexture::s_getTexelFormatName(c.m_format);
        PTexture* source = texture(name);
        ASSERT_EQ(PE_RESULT_NO_ERROR, source->setSizeAndFormat(4, 4, c.m_format, 1, false));
        uint8_t* data = source->getLevelData(0);
        // Varied bytes, so that the texels of the compressed formats do not all decode to one
        // colour.
        for (uint32_t i = 0; i < source->getLevelSize(0); ++i)
            data[i] = uint8_t(i * 37 + 11);

        PMemoryStream out(uint64_t(0), PSTREAM_OUTPUT);
        ASSERT_EQ(PE_RESULT_NO_ERROR, Extra::saveTextureAsPNG(&out, source)) << name;
        const std::string file = bytesOf(out);
        // 33 bytes are the 8 of the signature and the 25 of the whole IHDR chunk, so the two bytes
        // looked at next exist.
        ASSERT_GT(file.size(), 33u) << name;
        // 8 of signature, 4 of length, 4 of type and twice 4 for the sides put the bit depth at 24
        // and the colour type at 25.
        EXPECT_EQ(c.m_bitDepth, uint8_t(file[24])) << name; // in IHDR, after the sides
        EXPECT_EQ(c.m_colourType, uint8_t(file[25])) << name;

        if (c.m_colourType == PNG_COLOR_TYPE_GRAY && c.m_bitDepth == 8)
        {
            EXPECT_EQ(level0(source), decodeGrey(file)) << name;
            continue;
        }
        PTexture* back = texture((std::string("back ") + name).c_str());
        InputStream input(file);
        ASSERT_EQ(PE_RESULT_NO_ERROR, Extra::readPNGTexture(&input.m_stream, back)) << name;
        ASSERT_EQ(4u, back->getWidth());
        ASSERT_EQ(4u, back->getHeight());
        if (c.m_bitDepth == 16)
        {
            // Written most significant byte first, read back into the
            // textures' order: the same samples.
            EXPECT_EQ(PTexture::PE_TEXEL_FORMAT_R16_UINT, back->getTexelFormat());
            // R16_UNORM comes back as R16_UINT, because the file does not tell the two apart; the
            // stored bytes are nevertheless the same.
            EXPECT_EQ(level0(source), level0(back)) << name;
            continue;
        }
        // The expected texels come from the library's own conversion, which spares decoding the
        // compressed blocks by hand. 16 is the length of a row, 4 pixels of 4 bytes, and after the
        // swap the buffer holds RGBA despite its name.
        std::vector<uint8_t> bgra(4 * 4 * 4);
        ASSERT_TRUE(Extra::convertTextureToBGRABuffer(source, 0, bgra.data(), 16)) << name;
        Extra::swapRedAndBlue(bgra.data(), 16, 4, 4);
        EXPECT_EQ(PTexture::PE_TEXEL_FORMAT_R8G8B8A8_UNORM, back->getTexelFormat());
        EXPECT_EQ(bgra, level0(back)) << name;
    }
}

TEST_F(PSSGExtraTextureFileTest, PngExportByteOrders)
{
    // The sample 0x1234 is stored 34 12 and written 12 34.
    PTexture* grey = texture("grey16");
    ASSERT_EQ(PE_RESULT_NO_ERROR, grey->setSizeAndFormat(1, 1, PTexture::PE_TEXEL_FORMAT_R16_UNORM, 1, false));
    grey->getLevelData(0)[0] = 0x34;
    grey->getLevelData(0)[1] = 0x12;
    PMemoryStream greyOut(uint64_t(0), PSTREAM_OUTPUT);
    ASSERT_EQ(PE_RESULT_NO_ERROR, Extra::saveTextureAsPNG(&greyOut, grey));
    PngFile expectedGrey;
    expectedGrey.m_width = 1;
    expectedGrey.m_height = 1;
    expectedGrey.m_bitDepth = 16;
    expectedGrey.m_colourType = PNG_COLOR_TYPE_GRAY;
    expectedGrey.m_rows = {0x12, 0x34};
    // Compares the complete files, so the exporter and the fixture's writer must also agree on the
    // chunks and their order.
    EXPECT_EQ(expectedGrey.bytes(), bytesOf(greyOut));

    // A red RGBA pixel stays red: the BGRA conversion and the swap cancel.
    PTexture* red = texture("red");
    ASSERT_EQ(PE_RESULT_NO_ERROR, red->setSizeAndFormat(1, 1, PTexture::PE_TEXEL_FORMAT_R8G8B8A8_UNORM, 1, false));
    // With only one of the two exchanges done, the pixel would be written as 0, 0, 255, which is
    // blue.
    const uint8_t pixel[] = {255, 0, 0, 255};
    std::memcpy(red->getLevelData(0), pixel, 4);
    PMemoryStream redOut(uint64_t(0), PSTREAM_OUTPUT);
    ASSERT_EQ(PE_RESULT_NO_ERROR, Extra::saveTextureAsPNG(&redOut, red));
    PngFile expectedRed;
    expectedRed.m_width = 1;
    expectedRed.m_height = 1;
    expectedRed.m_rows = {255, 0, 0, 255};
    EXPECT_EQ(expectedRed.bytes(), bytesOf(redOut));
}

TEST_F(PSSGExtraTextureFileTest, PngExportRefusesWhatItCannotWrite)
{
    // Formats without a PNG layout: libpng refuses the header, caught as 9,
    // before a byte is written.
    for (PTexture::PTexelFormatType format :
         {PTexture::PE_TEXEL_FORMAT_B8G8R8X8_UNORM, PTexture::PE_TEXEL_FORMAT_B8G8R8A8_UNORM,
          PTexture::PE_TEXEL_FORMAT_R16G16B16A16_UNORM, PTexture::PE_TEXEL_FORMAT_BC2})
    {
        const char* name = PTexture::s_getTexelFormatName(format);
        PTexture* source = texture(name);
        ASSERT_EQ(PE_RESULT_NO_ERROR, source->setSizeAndFormat(4, 4, format, 1, false));
        PMemoryStream out(uint64_t(0), PSTREAM_OUTPUT);
        EXPECT_EQ(PE_RESULT_UNKNOWN_ERROR, Extra::saveTextureAsPNG(&out, source)) << name;
        // Not even the signature has gone out, so the caller's stream is as it was before the
        // call.
        EXPECT_EQ(0u, out.getSize()) << name;
        EXPECT_NE(nullptr, std::strstr(PError::getLastError(), "IHDR")) << PError::getLastError();
    }

    PTexture* rgba = texture("rgba");
    ASSERT_EQ(PE_RESULT_NO_ERROR, rgba->setSizeAndFormat(8, 8, PTexture::PE_TEXEL_FORMAT_R8G8B8A8_UNORM, 1, false));
    PMemoryStream whole(uint64_t(0), PSTREAM_OUTPUT);
    ASSERT_EQ(PE_RESULT_NO_ERROR, Extra::saveTextureAsPNG(&whole, rgba));
    // A stream that fails at any write: 9, the RGBA buffer freed (the
    // sanitiser builds watch that), the stream holding the earlier writes.
    int writes = 0;
    // Allows one more write each round until the export succeeds, so the failure falls on each
    // write in turn. At the end writes is the number of writes the export needs.
    for (;; ++writes)
    {
        FailingStream failing(writes);
        if (Extra::saveTextureAsPNG(&failing, rgba) == PE_RESULT_NO_ERROR)
            break;
        // Whatever got through must be the beginning of the good file: a failed export writes
        // nothing out of order.
        EXPECT_EQ(bytesOf(whole).substr(0, size_t(failing.getSize())), bytesOf(failing)) << writes;
    }
    // Makes sure that the loop met failures at more than one point and did not end on its first
    // rounds.
    EXPECT_GT(writes, 2);

    // Level-0 data released after upload: nothing to write.
    PTexture* released = texture("released");
    ASSERT_EQ(PE_RESULT_NO_ERROR, released->setSizeAndFormat(4, 4, PTexture::PE_TEXEL_FORMAT_R8_UNORM, 1, false));
    // Gives up the texels but keeps the texture's size and format, so the format, accepted above,
    // is not what stops the export.
    ASSERT_EQ(PE_RESULT_NO_ERROR, released->setLocalData(false));
    PMemoryStream nothing(uint64_t(0), PSTREAM_OUTPUT);
    EXPECT_EQ(PE_RESULT_UNKNOWN_ERROR, Extra::saveTextureAsPNG(&nothing, released));
    EXPECT_EQ(0u, nothing.getSize());
    EXPECT_EQ(PE_RESULT_NULL_POINTER_ARGUMENT, Extra::saveTextureAsPNG(nullptr, rgba));
}

// ---- Reload --------------------------------------------------------------------------------

// A stand-in for the gzip filter: a stream that starts with 1F 8B is
// replaced by one over the bytes after those two.
PStream* unwrapMarked(PStream* stream)
{
    // peek leaves the position alone, so a stream without the mark is handed back exactly as it
    // came. A stream too short for two bytes takes the same way out.
    uint8_t magic[2] = {};
    if (stream->peek(magic, 2, nullptr) != PE_RESULT_NO_ERROR || magic[0] != 0x1F || magic[1] != 0x8B)
        return stream;
    stream->skip(2);
    uint32_t size = 0;
    void* bytes = stream->readAll(&size, false, false);
    // The filter takes over the stream it was given: it closes and deletes it, and the caller must
    // go on with the returned one. The bytes from readAll are used after that, so they have to
    // outlive the old stream.
    stream->close();
    delete stream;
    return new PMemoryStream("unwrapped", "", bytes, size, true, PSTREAM_INPUT);
}
// Has no effect until a test registers it. TearDown unregisters it after each test, so it cannot
// reach the streams of the next one.
PResourceType s_markedFilter(nullptr, nullptr, nullptr, &unwrapMarked);

// Adds the path resolver and a folder served through it. The order of calls in a test matters:
// publish saves the database as it is at that moment, so texels must be in place before it and be
// released only after it.
class PSSGExtraTextureReloadTest : public PSSGExtraTextureFileTest
{
protected:
    void SetUp() override
    {
        PSSGExtraTextureFileTest::SetUp();
        ASSERT_EQ(PE_RESULT_NO_ERROR, Tarvel::uprPathResolver::initialize());
    }
    void TearDown() override
    {
        // Ended before the base fixture goes and before m_folder is destroyed as a member, so no
        // entry of the resolver is left pointing at a folder that is gone.
        Tarvel::uprPathResolver::terminate();
        s_markedFilter.unregisterType();
        PSSGExtraTextureFileTest::TearDown();
    }

    // Saves the fixture database as the file of its name (prefix put in
    // front of the bytes) and serves the folder through the path resolver.
    void publish(const std::string& prefix = std::string())
    {
        const std::vector<char> bytes = save(m_database, true);
        // The file carries the database's name because that is the name a reload looks for.
        m_folder.write(std::string("data/") + m_database->getName(), prefix + std::string(bytes.begin(), bytes.end()));
        auto* directory = new Tarvel::uprDirectory(3000, m_folder.fileSystem(), "<reload test data>");
        // ASSERT leaves publish only, not the test that called it; the test would go on without a
        // served file.
        ASSERT_EQ(PE_RESULT_NO_ERROR, directory->addRoot("data"));
        Tarvel::uprPathResolver::addEntry(directory);
    }

    PTexture* filled(const char* name, uint8_t seed)
    {
        PTexture* made = texture(name);
        EXPECT_EQ(PE_RESULT_NO_ERROR, made->setSizeAndFormat(4, 4, PTexture::PE_TEXEL_FORMAT_R8G8B8A8_UNORM, 2, false));
        // Fills both mip levels with bytes counting up from seed, wrapping at 256. Different seeds
        // tell the textures apart: seed 100 makes the first byte 100.
        for (uint32_t i = 0; i < made->getDataSize(); ++i)
            made->getImageBlock().getData()[i] = uint8_t(seed + i);
        return made;
    }

    Tarvel::uprTestFolder m_folder;
};

TEST_F(PSSGExtraTextureReloadTest, ReleasedDataComesBackFromTheDatabaseFile)
{
    PTexture* first = filled("first", 1);
    PTexture* second = filled("second", 100);
    const std::vector<uint8_t> original = level0(first);
    publish();

    // Still holding its data: nothing to do, no file opened.
    EXPECT_FALSE(Extra::reloadDataLocalTexture(first));
    EXPECT_FALSE(Extra::reloadDataLocalTexture(nullptr));

    ASSERT_EQ(PE_RESULT_NO_ERROR, first->setLocalData(false));
    ASSERT_EQ(nullptr, first->getLevelData(0));
    // Clears what the filling and the release set, so the flags checked after the reload are its
    // own doing.
    first->clearDirty(0xFF);
    ASSERT_TRUE(Extra::reloadDataLocalTexture(first)) << PError::getLastError();
    EXPECT_TRUE(first->hasLocalData());
    EXPECT_EQ(original, level0(first));
    EXPECT_EQ(2u, first->getMipCount());
    EXPECT_EQ(PRenderDeviceBound::c_dirtyCreateAndUpload, first->getDirtyFlags() & 3) << "the device copy is redone";
    // An id of 0 means that no database of this name exists. The reload loads the file under this
    // fixed name and has to unload it again.
    EXPECT_EQ(0u, PLinkResolver::findDatabaseIdByName("reloadDataLocalTexture")) << "the reload database is gone";

    // Reloads on two threads at once each get their own texture back.
    ASSERT_EQ(PE_RESULT_NO_ERROR, first->setLocalData(false));
    ASSERT_EQ(PE_RESULT_NO_ERROR, second->setLocalData(false));
    bool results[2] = {};
    // Both reloads use the same database name, and a database of that name not its own makes a
    // reload fail, so two at once must not take each other's for a foreign one. Each thread writes
    // its own element, and the results are read after the join.
    std::thread other([&] { results[1] = Extra::reloadDataLocalTexture(second); });
    results[0] = Extra::reloadDataLocalTexture(first);
    other.join();
    EXPECT_TRUE(results[0]);
    EXPECT_TRUE(results[1]);
    EXPECT_EQ(original, level0(first));
    EXPECT_EQ(100, level0(second)[0]);
}

TEST_F(PSSGExtraTextureReloadTest, GzipFilesGoThroughTheStreamFilters)
{
    PTexture* packed = filled("packed", 7);
    const std::vector<uint8_t> original = level0(packed);
    // Puts the two marking bytes in front of the saved database, so the file can be read only once
    // the filter has removed them.
    publish("\x1f\x8b");
    s_markedFilter.registerType();
    ASSERT_EQ(PE_RESULT_NO_ERROR, packed->setLocalData(false));
    EXPECT_TRUE(Extra::reloadDataLocalTexture(packed)) << PError::getLastError();
    EXPECT_EQ(original, level0(packed));
}

TEST_F(PSSGExtraTextureReloadTest, ReloadFailsWithoutChangingTheTexture)
{
    PTexture* plain = filled("plain", 3);
    PCubeMapTexture* cube = make<PCubeMapTexture>("cube");
    ASSERT_EQ(PE_RESULT_NO_ERROR, cube->setSizeAndFormat(4, 4, PTexture::PE_TEXEL_FORMAT_R8G8B8A8_UNORM, 1, false));
    PTexture* empty = filled("empty", 5);
    // Released before publish, so the saved file knows this texture but holds no texels for it.
    ASSERT_EQ(PE_RESULT_NO_ERROR, empty->setLocalData(false));
    EXPECT_FALSE(Extra::reloadDataLocalTexture(empty)) << "no file yet";

    publish();
    // Released after publish, so the file does hold its texels. It stays released until the end,
    // where it shows that a reload works again.
    ASSERT_EQ(PE_RESULT_NO_ERROR, plain->setLocalData(false));
    EXPECT_FALSE(Extra::reloadDataLocalTexture(empty)) << "the file holds no texels for it";
    // A texture the file does not have, and one whose namesake in the file
    // is of another kind.
    PDatabase* other = PSSGResolverTest::makeDatabase("textures-other.pssg");
    PTexture* stranger = make<PTexture>("stranger", other);
    ASSERT_EQ(PE_RESULT_NO_ERROR, stranger->setLocalData(false));
    EXPECT_FALSE(Extra::reloadDataLocalTexture(stranger)) << "its database has no file";
    // Made after the file was saved, so the file has no entry for it.
    PTexture* named = make<PTexture>("unknown");
    ASSERT_EQ(PE_RESULT_NO_ERROR, named->setLocalData(false));
    EXPECT_FALSE(Extra::reloadDataLocalTexture(named)) << "nothing of that name in the file";
    // Frees the name for a plain texture in this database, while the file keeps the cube map under
    // the old one.
    ASSERT_EQ(PE_RESULT_NO_ERROR, cube->setName("cube-renamed"));
    PTexture* flat = make<PTexture>("cube");
    ASSERT_EQ(PE_RESULT_NO_ERROR, flat->setLocalData(false));
    EXPECT_FALSE(Extra::reloadDataLocalTexture(flat)) << "a cube map cannot fill a plain texture";
    // The failed reload has put none of the cube map's texels into the texture.
    EXPECT_EQ(nullptr, flat->getLevelData(0));

    // A database of the reload's name that belongs to someone else is
    // neither read nor unloaded.
    PDatabase* squatter = PSSGResolverTest::makeDatabase("reloadDataLocalTexture");
    const uint32_t squatterId = squatter->getID();
    EXPECT_FALSE(Extra::reloadDataLocalTexture(plain));
    // The same id as before: the foreign database is still loaded and has not been replaced by
    // another of its name.
    EXPECT_EQ(squatterId, PLinkResolver::findDatabaseIdByName("reloadDataLocalTexture"));
    ASSERT_EQ(PE_RESULT_NO_ERROR, PLinkResolver::unload(squatterId));
    // The same call that failed above now succeeds, so only the occupied name was in the way and
    // the failure did the texture no harm.
    EXPECT_TRUE(Extra::reloadDataLocalTexture(plain));
}
} // namespace
