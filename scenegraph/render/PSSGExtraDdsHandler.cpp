// PSSGExtraDdsHandler.cpp
#include "scenegraph/render/PSSGExtraDdsHandler.h"

#include "scenegraph/core/PSSGDatabase.h"
#include "scenegraph/os/PSSGError.h"
#include "scenegraph/os/PSSGStream.h"
#include "scenegraph/render/PSSGTexture.h"
#include "scenegraph/render/PSSGTextureHandler.h"

#include <cstring>

namespace PSSG
{
namespace Extra
{
namespace
{
using Format = PTexture::PTexelFormatType;

// ---- The file layout (little-endian 32-bit words) ----------------------------
constexpr char c_magic[4] = {'D', 'D', 'S', ' '};
constexpr uint32_t c_headerSize = 124;
constexpr uint32_t c_extendedHeaderSize = 20;
// Byte offsets in the header (after the magic).
constexpr uint32_t c_offsetSize = 0;
constexpr uint32_t c_offsetFlags = 4;
constexpr uint32_t c_offsetHeight = 8;
constexpr uint32_t c_offsetWidth = 12;
constexpr uint32_t c_offsetDepth = 20;
constexpr uint32_t c_offsetMipCount = 24;
constexpr uint32_t c_offsetFormatFlags = 76;
constexpr uint32_t c_offsetFourCC = 80;
constexpr uint32_t c_offsetBitCount = 84;
constexpr uint32_t c_offsetMasks = 88; // red, green, blue, alpha
constexpr uint32_t c_offsetCaps2 = 108;
// Byte offsets in the extended header.
constexpr uint32_t c_offsetDxgiFormat = 0;
constexpr uint32_t c_offsetDimension = 4;
constexpr uint32_t c_offsetMiscFlags = 8;
constexpr uint32_t c_offsetArraySize = 12;

constexpr uint32_t c_flagMipCount = 0x20000;
constexpr uint32_t c_flagDepth = 0x800000;
constexpr uint32_t c_formatAlphaPixels = 0x1;
constexpr uint32_t c_formatFourCC = 0x4;
constexpr uint32_t c_formatRgb = 0x40;
constexpr uint32_t c_formatLuminance = 0x20000;
constexpr uint32_t c_caps2CubeMap = 0x200;
constexpr uint32_t c_caps2AllFaces = 0xFC00;
constexpr uint32_t c_caps2Volume = 0x200000;
constexpr uint32_t c_dimensionTexture2D = 3;
constexpr uint32_t c_miscTextureCube = 0x4;

// The largest side a device texture may have; a larger header is corrupt
// or meant for another platform, and the bound keeps every size product
// far inside 64 bits.
constexpr uint32_t c_maxDimension = 16384;

constexpr uint32_t fourCC(const char (&text)[5])
{
    return uint32_t(uint8_t(text[0])) | uint32_t(uint8_t(text[1])) << 8 | uint32_t(uint8_t(text[2])) << 16 |
           uint32_t(uint8_t(text[3])) << 24;
}

struct FourCCFormat
{
    uint32_t m_code;
    Format m_format;
};
// Compressed formats by their four-character code, and the float and 16-bit
// formats by the numeric code older writers store in the same field.
constexpr FourCCFormat c_fourCCFormats[] = {
    {fourCC("DXT1"), PTexture::PE_TEXEL_FORMAT_BC1},     {fourCC("DXT2"), PTexture::PE_TEXEL_FORMAT_BC2},
    {fourCC("DXT3"), PTexture::PE_TEXEL_FORMAT_BC2},     {fourCC("DXT4"), PTexture::PE_TEXEL_FORMAT_BC3},
    {fourCC("DXT5"), PTexture::PE_TEXEL_FORMAT_BC3},     {fourCC("ATI1"), PTexture::PE_TEXEL_FORMAT_BC4},
    {fourCC("BC4U"), PTexture::PE_TEXEL_FORMAT_BC4},     {fourCC("ATI2"), PTexture::PE_TEXEL_FORMAT_BC5},
    {fourCC("BC5U"), PTexture::PE_TEXEL_FORMAT_BC5},     {36, PTexture::PE_TEXEL_FORMAT_R16G16B16A16_UNORM},
    {111, PTexture::PE_TEXEL_FORMAT_R16_FLOAT},          {112, PTexture::PE_TEXEL_FORMAT_R16G16_FLOAT},
    {113, PTexture::PE_TEXEL_FORMAT_R16G16B16A16_FLOAT}, {114, PTexture::PE_TEXEL_FORMAT_R32_FLOAT},
    {115, PTexture::PE_TEXEL_FORMAT_R32G32_FLOAT},       {116, PTexture::PE_TEXEL_FORMAT_R32G32B32A32_FLOAT},
};

struct MaskFormat
{
    uint32_t m_flags; // c_formatRgb or c_formatLuminance, with or without alpha
    uint32_t m_bits;
    uint32_t m_masks[4];
    Format m_format;
};
// Uncompressed layouts by their channel masks.
constexpr MaskFormat c_maskFormats[] = {
    {c_formatRgb | c_formatAlphaPixels,
     32,
     {0xFF, 0xFF00, 0xFF0000, 0xFF000000},
     PTexture::PE_TEXEL_FORMAT_R8G8B8A8_UNORM},
    {c_formatRgb | c_formatAlphaPixels,
     32,
     {0xFF0000, 0xFF00, 0xFF, 0xFF000000},
     PTexture::PE_TEXEL_FORMAT_B8G8R8A8_UNORM},
    {c_formatRgb, 32, {0xFF0000, 0xFF00, 0xFF, 0}, PTexture::PE_TEXEL_FORMAT_B8G8R8X8_UNORM},
    {c_formatRgb | c_formatAlphaPixels,
     32,
     {0x3FF, 0xFFC00, 0x3FF00000, 0xC0000000},
     PTexture::PE_TEXEL_FORMAT_R10G10B10A2_UNORM},
    {c_formatRgb, 32, {0xFFFF, 0xFFFF0000, 0, 0}, PTexture::PE_TEXEL_FORMAT_R16G16_UNORM},
    {c_formatLuminance, 8, {0xFF, 0, 0, 0}, PTexture::PE_TEXEL_FORMAT_R8_UNORM},
    {c_formatLuminance, 16, {0xFFFF, 0, 0, 0}, PTexture::PE_TEXEL_FORMAT_R16_UNORM},
    {c_formatLuminance | c_formatAlphaPixels, 16, {0xFF, 0, 0, 0xFF00}, PTexture::PE_TEXEL_FORMAT_R8G8_UNORM},
};

uint32_t readWord(const uint8_t* bytes, uint32_t offset)
{
    return uint32_t(bytes[offset]) | uint32_t(bytes[offset + 1]) << 8 | uint32_t(bytes[offset + 2]) << 16 |
           uint32_t(bytes[offset + 3]) << 24;
}

// What the headers say, once checked.
struct DdsShape
{
    uint32_t m_width;
    uint32_t m_height;
    uint32_t m_fileMipCount; // levels stored per face
    uint32_t m_mipCount;     // levels the texture keeps (the largest ones)
    Format m_format;
    bool m_cubeMap;
};

const char* nameOf(const PStream* stream) { return stream->getName()[0] != 0 ? stream->getName() : "(unnamed)"; }

// Null (with the message) when the file is refused.
bool refuse(const PStream* stream, const char* reason)
{
    PError::setLastError("DDS file %s refused: %s", nameOf(stream), reason);
    return false;
}

bool readBytes(PStream* stream, void* buffer, uint64_t count) { return stream->read(buffer, count) == count; }

Format classicFormat(const uint8_t* header)
{
    const uint32_t flags = readWord(header, c_offsetFormatFlags);
    if ((flags & c_formatFourCC) != 0)
    {
        const uint32_t code = readWord(header, c_offsetFourCC);
        for (const FourCCFormat& entry : c_fourCCFormats)
        {
            if (entry.m_code == code)
                return entry.m_format;
        }
        return PTexture::PE_TEXEL_FORMAT_UNKNOWN;
    }
    const uint32_t bits = readWord(header, c_offsetBitCount);
    for (const MaskFormat& entry : c_maskFormats)
    {
        if ((flags & (c_formatRgb | c_formatLuminance | c_formatAlphaPixels)) != entry.m_flags || bits != entry.m_bits)
            continue;
        bool same = true;
        for (uint32_t channel = 0; channel < 4 && same; ++channel)
            same = readWord(header, c_offsetMasks + 4 * channel) == entry.m_masks[channel];
        if (same)
            return entry.m_format;
    }
    return PTexture::PE_TEXEL_FORMAT_UNKNOWN;
}

// Reads and checks both headers; the stream is left on the first texel.
bool readShape(PStream* stream, DdsShape& shape)
{
    uint8_t magic[sizeof(c_magic)];
    if (!readBytes(stream, magic, sizeof(magic)) || std::memcmp(magic, c_magic, sizeof(c_magic)) != 0)
        return refuse(stream, "no \"DDS \" signature");
    uint8_t header[c_headerSize];
    if (!readBytes(stream, header, sizeof(header)))
        return refuse(stream, "the header is cut short");
    if (readWord(header, c_offsetSize) != c_headerSize)
        return refuse(stream, "the header does not give its own size as 124");

    const uint32_t flags = readWord(header, c_offsetFlags);
    const uint32_t caps2 = readWord(header, c_offsetCaps2);
    shape.m_width = readWord(header, c_offsetWidth);
    shape.m_height = readWord(header, c_offsetHeight);
    shape.m_fileMipCount = (flags & c_flagMipCount) != 0 ? readWord(header, c_offsetMipCount) : 1;
    if (shape.m_fileMipCount == 0)
        shape.m_fileMipCount = 1;
    shape.m_cubeMap = (caps2 & c_caps2CubeMap) != 0;
    if ((caps2 & c_caps2Volume) != 0 || ((flags & c_flagDepth) != 0 && readWord(header, c_offsetDepth) > 1))
        return refuse(stream, "volume textures are not read");
    if (shape.m_cubeMap && (caps2 & c_caps2AllFaces) != c_caps2AllFaces)
        return refuse(stream, "a cube map without all six faces");

    if ((readWord(header, c_offsetFormatFlags) & c_formatFourCC) != 0 &&
        readWord(header, c_offsetFourCC) == fourCC("DX10"))
    {
        uint8_t extended[c_extendedHeaderSize];
        if (!readBytes(stream, extended, sizeof(extended)))
            return refuse(stream, "the extended header is cut short");
        if (readWord(extended, c_offsetDimension) != c_dimensionTexture2D)
            return refuse(stream, "only 2D textures and cube maps are read");
        if (readWord(extended, c_offsetArraySize) != 1)
            return refuse(stream, "texture arrays are not read");
        shape.m_cubeMap = (readWord(extended, c_offsetMiscFlags) & c_miscTextureCube) != 0;
        shape.m_format = PTexture::getTexelFormatFromDXGI(readWord(extended, c_offsetDxgiFormat));
    }
    else
    {
        shape.m_format = classicFormat(header);
    }

    if (shape.m_format == PTexture::PE_TEXEL_FORMAT_UNKNOWN)
        return refuse(stream, "a texel format the texture element does not have");
    if (shape.m_width == 0 || shape.m_height == 0 || shape.m_width > c_maxDimension || shape.m_height > c_maxDimension)
        return refuse(stream, "a width or height of 0 or above 16384");
    uint32_t fullChain = 1;
    while ((shape.m_width | shape.m_height) >> fullChain != 0)
        ++fullChain;
    if (shape.m_fileMipCount > fullChain)
        return refuse(stream, "more mip levels than the size allows");
    // Compressed textures keep no level below one block in both directions:
    // the smallest levels of a full chain are passed over.
    shape.m_mipCount = shape.m_fileMipCount;
    const uint32_t kept = PTexture::getMaxMipCount(shape.m_width, shape.m_height, shape.m_format);
    if (shape.m_mipCount > kept)
        shape.m_mipCount = kept;
    return true;
}

// Bytes of one level as a DDS file stores it: whole 4x4 blocks for the
// compressed formats, else whole bytes per row.
uint64_t fileLevelSize(const DdsShape& shape, uint32_t level)
{
    const uint64_t width = shape.m_width >> level != 0 ? shape.m_width >> level : 1;
    const uint64_t height = shape.m_height >> level != 0 ? shape.m_height >> level : 1;
    const uint64_t bits = PTexture::getBitsPerTexel(shape.m_format);
    if (PTexture::isBlockCompressed(shape.m_format))
        return ((width + 3) / 4) * ((height + 3) / 4) * bits * 16 / 8;
    return height * ((width * bits + 7) / 8);
}
} // namespace

PObject* loadDdsTexture(PStream* stream, PDatabase* database)
{
    if (stream == nullptr || database == nullptr)
        return nullptr;
    DdsShape shape{};
    if (!readShape(stream, shape))
        return nullptr;

    // The whole image must be in the file before a byte is allocated for it.
    const uint32_t faces = shape.m_cubeMap ? PCubeMapTexture::c_faceCount : 1;
    uint64_t faceBytes = 0;
    uint64_t keptFaceBytes = 0;
    for (uint32_t level = 0; level < shape.m_fileMipCount; ++level)
    {
        faceBytes += fileLevelSize(shape, level);
        keptFaceBytes += level < shape.m_mipCount ? fileLevelSize(shape, level) : 0;
    }
    const uint64_t needed = faceBytes * faces;
    const uint64_t size = stream->getSize();
    const uint64_t position = stream->tell();
    if (position > size || needed > size - position)
    {
        refuse(stream, "the file is shorter than its levels");
        return nullptr;
    }

    PDatabaseUniqueNameHelper name(database, "ddsTexture");
    const PElement* type = shape.m_cubeMap ? &PCubeMapTexture::s_element : &PTexture::s_element;
    PResult result = PE_RESULT_NO_ERROR;
    PObject* object = name.getText() != nullptr ? database->createObject(type, name.getText(), &result) : nullptr;
    if (object == nullptr)
    {
        refuse(stream, "no texture could be made");
        return nullptr;
    }
    PTexture* texture = static_cast<PTexture*>(object);
    bool ok = texture->setSizeAndFormat(shape.m_width, shape.m_height, shape.m_format, shape.m_mipCount, true) ==
                  PE_RESULT_NO_ERROR ||
              refuse(stream, "a size or format the texture element refuses");
    // Levels below a 4x4 block, or rows of odd bytes, are laid out otherwise
    // in the texture: such files are refused rather than misread.
    for (uint32_t level = 0; ok && level < shape.m_mipCount; ++level)
    {
        if (texture->getLevelSize(level) != fileLevelSize(shape, level))
            ok = refuse(stream, "a level the texture lays out with another size");
    }
    for (uint32_t face = 0; ok && face < faces; ++face)
    {
        for (uint32_t level = 0; ok && level < shape.m_mipCount; ++level)
        {
            uint8_t* data = texture->getFaceLevelData(face, level);
            ok = (data != nullptr || refuse(stream, "the texture has no room for its data")) &&
                 (readBytes(stream, data, texture->getLevelSize(level)) || refuse(stream, "the data is cut short"));
        }
        // The passed-over levels (a few blocks at most) lie between faces.
        if (ok && face + 1 < faces && faceBytes != keptFaceBytes && !stream->skip(faceBytes - keptFaceBytes))
            ok = refuse(stream, "the data is cut short");
    }
    if (ok && database->addObject(object) != PE_RESULT_NO_ERROR)
        ok = refuse(stream, "the texture could not be added to the database");
    if (!ok)
    {
        delete object;
        return nullptr;
    }
    return object;
}

namespace
{
PTextureHandler s_ddsHandler(&loadDdsTexture, "dds", c_ddsHandlerPriority);
} // namespace

PTextureHandler& getDdsTextureHandler() { return s_ddsHandler; }

void registerDdsTextureHandler() { s_ddsHandler.registerHandler(); }

void unregisterDdsTextureHandler() { s_ddsHandler.unregisterHandler(); }

} // namespace Extra
} // namespace PSSG
