// PSSGExtraDdsHandler.cpp
#include "scenegraph/render/PSSGExtraDdsHandler.h"

#include "scenegraph/core/PSSGDatabase.h"
#include "scenegraph/os/PSSGError.h"
#include "scenegraph/os/PSSGStream.h"
#include "scenegraph/render/PSSGTexture.h"
#include "scenegraph/render/PSSGTextureHandler.h"

#include <algorithm>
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
constexpr uint32_t c_offsetLinearSize = 16;
constexpr uint32_t c_offsetDepth = 20;
constexpr uint32_t c_offsetMipCount = 24;
constexpr uint32_t c_offsetFormatSize = 72;
constexpr uint32_t c_offsetFormatFlags = 76;
constexpr uint32_t c_offsetFourCC = 80;
constexpr uint32_t c_offsetBitCount = 84;
constexpr uint32_t c_offsetMasks = 88; // red, green, blue, alpha
constexpr uint32_t c_offsetCaps = 104;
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
    int32_t m_format;
};
// Compressed formats by their four-character code, and the float formats by
// the numeric code writers store in the same field.
constexpr FourCCFormat c_fourCCFormats[] = {
    {fourCC("DXT1"), PTexture::PE_TEXEL_FORMAT_BC1},     {fourCC("DXT3"), PTexture::PE_TEXEL_FORMAT_BC2},
    {fourCC("DXT5"), PTexture::PE_TEXEL_FORMAT_BC3},     {fourCC("ATI1"), PTexture::PE_TEXEL_FORMAT_BC4},
    {fourCC("ATI2"), PTexture::PE_TEXEL_FORMAT_BC5},     {111, PTexture::PE_TEXEL_FORMAT_R16_FLOAT},
    {112, PTexture::PE_TEXEL_FORMAT_R16G16_FLOAT},       {113, PTexture::PE_TEXEL_FORMAT_R16G16B16A16_FLOAT},
    {114, PTexture::PE_TEXEL_FORMAT_R32_FLOAT},          {115, PTexture::PE_TEXEL_FORMAT_R32G32_FLOAT},
    {116, PTexture::PE_TEXEL_FORMAT_R32G32B32A32_FLOAT}, {63, PTexture::PE_TEXEL_FORMAT_UNKNOWN},
};

// 16-bit layouts whose alpha mask names a known packing (or no alpha at all)
// are kept as a texture of unknown format; any other alpha is refused.
constexpr uint32_t c_knownAlphaMasks16[] = {1, 15, 0x8000, 0xF000, 0xFF00};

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
    uint32_t m_fileBits; // bits a texel takes in the file (24 for 32-bit BGRX)
    uint32_t m_depth;    // volume files: slices of the top level (at least 1)
    bool m_cubeMap;
    bool m_volume;
};

const char* nameOf(const PStream* stream) { return stream->getName()[0] != 0 ? stream->getName() : "(unnamed)"; }

// Null (with the message) when the file is refused.
bool refuse(const PStream* stream, const char* reason)
{
    PError::setLastError("DDS file %s refused: %s", nameOf(stream), reason);
    return false;
}

bool readBytes(PStream* stream, void* buffer, uint64_t count) { return stream->read(buffer, count) == count; }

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
    shape.m_volume = !shape.m_cubeMap && (caps2 & c_caps2Volume) != 0;
    shape.m_depth = readWord(header, c_offsetDepth) != 0 ? readWord(header, c_offsetDepth) : 1;
    if (shape.m_volume && shape.m_depth > c_maxDimension)
        return refuse(stream, "a depth above 16384");
    if (!shape.m_volume && (flags & c_flagDepth) != 0 && readWord(header, c_offsetDepth) > 1)
        return refuse(stream, "a depth without the volume flag");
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
        shape.m_volume = false;
        shape.m_format = PTexture::getTexelFormatFromDXGI(readWord(extended, c_offsetDxgiFormat));
        if (shape.m_format == PTexture::PE_TEXEL_FORMAT_UNKNOWN)
            return refuse(stream, "a texel format the texture element does not have");
    }
    else
    {
        const int32_t format = s_getDDSTexelFormat(header);
        if (format == c_ddsFormatNotSupported)
            return refuse(stream, "a pixel format a DDS texture cannot take");
        shape.m_format = Format(format);
    }
    shape.m_fileBits = PTexture::getBitsPerTexel(shape.m_format);
    if (shape.m_format == PTexture::PE_TEXEL_FORMAT_B8G8R8X8_UNORM && readWord(header, c_offsetBitCount) == 24)
        shape.m_fileBits = 24;
    if (shape.m_width == 0 || shape.m_height == 0 || shape.m_width > c_maxDimension || shape.m_height > c_maxDimension)
        return refuse(stream, "a width or height of 0 or above 16384");
    uint32_t fullChain = 1;
    while ((shape.m_width | shape.m_height | (shape.m_volume ? shape.m_depth : 0)) >> fullChain != 0)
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
    const uint64_t bits = shape.m_fileBits;
    if (PTexture::isBlockCompressed(shape.m_format))
        return ((width + 3) / 4) * ((height + 3) / 4) * bits * 16 / 8;
    return height * ((width * bits + 7) / 8);
}

// A new texture of type under a name made from "texture"; null (with the
// message) when none can be made.
PObject* createTexture(PStream* stream, PDatabase* database, const PElement* type)
{
    PDatabaseUniqueNameHelper name(database, "texture");
    PResult result = PE_RESULT_NO_ERROR;
    PObject* object = name.getText() != nullptr ? database->createObject(type, name.getText(), &result) : nullptr;
    if (object == nullptr)
        refuse(stream, "no texture could be made");
    return object;
}

// Adds a texture whose reading went well to the database; deletes it
// otherwise, or when it cannot be added.
PObject* publish(PStream* stream, PDatabase* database, PObject* object, bool ok)
{
    if (ok && database->addObject(object) != PE_RESULT_NO_ERROR)
        ok = refuse(stream, "the texture could not be added to the database");
    if (!ok)
    {
        delete object;
        return nullptr;
    }
    return object;
}

// A volume file, or one whose format is kept as unknown, becomes a texture
// of the right kind, shape and level count without texels: its levels are
// laid out otherwise than the texture keeps them.
PObject* makeTextureWithoutTexels(PStream* stream, PDatabase* database, const DdsShape& shape)
{
    const PElement* type = shape.m_volume    ? &PTexture3D::s_element
                           : shape.m_cubeMap ? &PCubeMapTexture::s_element
                                             : &PTexture::s_element;
    PObject* object = createTexture(stream, database, type);
    if (object == nullptr)
        return nullptr;
    const PResult sized =
        shape.m_volume ? static_cast<PTexture3D*>(object)->setSizeAndFormat3D(
                             shape.m_width, shape.m_height, shape.m_depth, shape.m_format, shape.m_fileMipCount)
                       : static_cast<PTexture*>(object)->setSizeAndFormat(shape.m_width, shape.m_height, shape.m_format,
                                                                          shape.m_fileMipCount, true);
    bool ok = sized == PE_RESULT_NO_ERROR || refuse(stream, "a size or format the texture element refuses");
    return publish(stream, database, object, ok);
}

// Reads one level into data, widening 24-bit texels to four bytes (the
// fourth 0xFF) when the file stores them packed.
bool readLevel(PStream* stream, const DdsShape& shape, uint8_t* data, uint32_t textureBytes, uint64_t fileBytes)
{
    if (shape.m_fileBits != 24)
        return readBytes(stream, data, textureBytes);
    // Read packed into the tail of the level, then widen front to back: a
    // texel is always written at or before the bytes it is read from.
    uint8_t* packed = data + (textureBytes - fileBytes);
    if (!readBytes(stream, packed, fileBytes))
        return false;
    for (uint64_t texel = 0; texel < fileBytes / 3; ++texel)
    {
        const uint8_t b = packed[texel * 3], g = packed[texel * 3 + 1], r = packed[texel * 3 + 2];
        data[texel * 4] = b;
        data[texel * 4 + 1] = g;
        data[texel * 4 + 2] = r;
        data[texel * 4 + 3] = 0xFF;
    }
    return true;
}
} // namespace

PObject* loadDdsTexture(PStream* stream, PDatabase* database)
{
    if (stream == nullptr || database == nullptr)
        return nullptr;
    DdsShape shape{};
    if (!readShape(stream, shape))
        return nullptr;
    if (shape.m_volume || shape.m_format == PTexture::PE_TEXEL_FORMAT_UNKNOWN)
        return makeTextureWithoutTexels(stream, database, shape);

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

    PObject* object =
        createTexture(stream, database, shape.m_cubeMap ? &PCubeMapTexture::s_element : &PTexture::s_element);
    if (object == nullptr)
        return nullptr;
    PTexture* texture = static_cast<PTexture*>(object);
    bool ok = texture->setSizeAndFormat(shape.m_width, shape.m_height, shape.m_format, shape.m_mipCount, true) ==
                  PE_RESULT_NO_ERROR ||
              refuse(stream, "a size or format the texture element refuses");
    // Levels below a 4x4 block, or rows of odd bytes, are laid out otherwise
    // in the texture: such files are refused rather than misread.
    const uint64_t widening = shape.m_fileBits == 24 ? 4 : 3;
    for (uint32_t level = 0; ok && level < shape.m_mipCount; ++level)
    {
        if (uint64_t(texture->getLevelSize(level)) * 3 != fileLevelSize(shape, level) * widening)
            ok = refuse(stream, "a level the texture lays out with another size");
    }
    for (uint32_t face = 0; ok && face < faces; ++face)
    {
        for (uint32_t level = 0; ok && level < shape.m_mipCount; ++level)
        {
            uint8_t* data = texture->getFaceLevelData(face, level);
            ok = (data != nullptr || refuse(stream, "the texture has no room for its data")) &&
                 (readLevel(stream, shape, data, texture->getLevelSize(level), fileLevelSize(shape, level)) ||
                  refuse(stream, "the data is cut short"));
        }
        // The passed-over levels (a few blocks at most) lie between faces.
        if (ok && face + 1 < faces && faceBytes != keptFaceBytes && !stream->skip(faceBytes - keptFaceBytes))
            ok = refuse(stream, "the data is cut short");
    }
    return publish(stream, database, object, ok);
}

int32_t s_getDDSTexelFormat(const uint8_t* header)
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
        return c_ddsFormatNotSupported;
    }
    const uint32_t alphaMask = readWord(header, c_offsetMasks + 12);
    switch (readWord(header, c_offsetBitCount))
    {
    case 32:
    {
        const bool rgba = readWord(header, c_offsetMasks) == 0xFF && readWord(header, c_offsetMasks + 4) == 0xFF00 &&
                          readWord(header, c_offsetMasks + 8) == 0xFF0000 && alphaMask == 0xFF000000;
        return rgba ? PTexture::PE_TEXEL_FORMAT_R8G8B8A8_UNORM : PTexture::PE_TEXEL_FORMAT_B8G8R8A8_UNORM;
    }
    case 24:
        return flags == c_formatRgb ? PTexture::PE_TEXEL_FORMAT_B8G8R8X8_UNORM : c_ddsFormatNotSupported;
    case 8:
        return PTexture::PE_TEXEL_FORMAT_R8_UNORM;
    case 16:
        if ((flags & c_formatAlphaPixels) == 0)
            return PTexture::PE_TEXEL_FORMAT_UNKNOWN;
        for (uint32_t known : c_knownAlphaMasks16)
        {
            if (alphaMask == known)
                return PTexture::PE_TEXEL_FORMAT_UNKNOWN;
        }
        return c_ddsFormatNotSupported;
    default:
        return c_ddsFormatNotSupported;
    }
}

namespace
{
struct WrittenFormat
{
    int32_t m_format;
    uint32_t m_flags;
    const char* m_fourCC; // null: the bit count and masks
    uint32_t m_bits;
    uint32_t m_masks[4];
};
constexpr WrittenFormat c_writtenFormats[] = {
    {PTexture::PE_TEXEL_FORMAT_R8G8B8A8_UNORM, 0x41, nullptr, 32, {0xFF, 0xFF00, 0xFF0000, 0xFF000000}},
    {PTexture::PE_TEXEL_FORMAT_B8G8R8X8_UNORM, 0x40, nullptr, 24, {0xFF0000, 0xFF00, 0xFF, 0}},
    {PTexture::PE_TEXEL_FORMAT_B8G8R8A8_UNORM, 0x41, nullptr, 32, {0xFF0000, 0xFF00, 0xFF, 0xFF000000}},
    {PTexture::PE_TEXEL_FORMAT_BC1, c_formatFourCC, "DXT1", 0, {0, 0, 0, 0}},
    {PTexture::PE_TEXEL_FORMAT_BC3, c_formatFourCC, "DXT5", 0, {0, 0, 0, 0}},
    {PTexture::PE_TEXEL_FORMAT_BC4, c_formatFourCC, "ATI1", 0, {0, 0, 0, 0}},
    {PTexture::PE_TEXEL_FORMAT_BC5, c_formatFourCC, "ATI2", 0, {0, 0, 0, 0}},
};

void putWord(uint8_t* bytes, uint32_t offset, uint32_t value)
{
    for (uint32_t i = 0; i < 4; ++i)
        bytes[offset + i] = uint8_t(value >> (8 * i));
}

// The bytes a file gives one level: max(b, width >> level) x max(b, height
// >> level) texels, b the block side of the format.
uint64_t writtenLevelSize(const PTexture& texture, uint32_t level)
{
    const uint64_t block = PTexture::getBlockSize(texture.getTexelFormat());
    const uint64_t width = std::max<uint64_t>(block, texture.getWidth() >> level);
    const uint64_t height = std::max<uint64_t>(block, texture.getHeight() >> level);
    return width * height * texture.getBitsPerTexel() / 8;
}

bool writeLevel(PTexture& texture, uint32_t face, uint32_t level, PStream* stream)
{
    const uint8_t* data = texture.getFaceLevelData(face, level);
    if (data == nullptr)
        return true; // a missing level is passed over
    const uint64_t bytes = writtenLevelSize(texture, level);
    if (texture.getLevelSize(level) < bytes)
    {
        PError::setLastError("DDS writing of %s: level %u holds %u bytes, the file gives it %llu", texture.getName(),
                             level, texture.getLevelSize(level), (unsigned long long)bytes);
        return false;
    }
    // 24-bit files keep three bytes of each four-byte texel.
    if (texture.getTexelFormat() == PTexture::PE_TEXEL_FORMAT_B8G8R8X8_UNORM)
    {
        uint8_t row[3 * 256];
        for (uint64_t done = 0; done < bytes;)
        {
            const uint64_t texels = std::min<uint64_t>(256, (bytes - done) / 4);
            for (uint64_t i = 0; i < texels; ++i)
                std::memcpy(row + 3 * i, data + done + 4 * i, 3);
            if (!stream->write(row, 3 * texels))
                return false;
            done += 4 * texels;
        }
        return true;
    }
    return stream->write(data, bytes);
}
} // namespace

PResult s_writeDDS(const PTexture* source, PStream* stream)
{
    if (source == nullptr || stream == nullptr || stream->isInput() || !stream->isOpen())
        return PE_RESULT_INVALID_ARGUMENT;
    PTexture& texture = const_cast<PTexture&>(*source);
    const WrittenFormat* format = nullptr;
    for (const WrittenFormat& entry : c_writtenFormats)
    {
        if (entry.m_format == texture.getTexelFormat())
            format = &entry;
    }
    if (format == nullptr)
        return PE_RESULT_FEATURE_NOT_AVAILABLE;

    const uint32_t levels = texture.getMipCount();
    const uint32_t depth =
        texture.isTypeOf(&PTexture3D::s_element) ? static_cast<const PTexture3D&>(texture).getVolumeDepth() : 1;
    const bool compressed = PTexture::isBlockCompressed(texture.getTexelFormat());
    const bool cube = texture.isTypeOf(&PCubeMapTexture::s_element);

    uint8_t header[sizeof(c_magic) + c_headerSize] = {};
    std::memcpy(header, c_magic, sizeof(c_magic));
    uint8_t* fields = header + sizeof(c_magic);
    putWord(fields, c_offsetSize, c_headerSize);
    putWord(fields, c_offsetFlags,
            (compressed ? 0x81007u : 0x1007u) | (depth > 1 ? c_flagDepth : 0u) | (levels > 1 ? c_flagMipCount : 0u));
    putWord(fields, c_offsetHeight, texture.getHeight());
    putWord(fields, c_offsetWidth, texture.getWidth());
    putWord(fields, c_offsetLinearSize, uint32_t(writtenLevelSize(texture, 0)));
    putWord(fields, c_offsetDepth, depth > 1 ? depth : 0);
    putWord(fields, c_offsetMipCount, levels > 1 ? levels : 0);
    putWord(fields, c_offsetFormatSize, 32);
    putWord(fields, c_offsetFormatFlags, format->m_flags);
    if (format->m_fourCC != nullptr)
    {
        putWord(fields, c_offsetFourCC,
                uint32_t(uint8_t(format->m_fourCC[0])) | uint32_t(uint8_t(format->m_fourCC[1])) << 8 |
                    uint32_t(uint8_t(format->m_fourCC[2])) << 16 | uint32_t(uint8_t(format->m_fourCC[3])) << 24);
    }
    putWord(fields, c_offsetBitCount, format->m_bits);
    for (uint32_t channel = 0; channel < 4; ++channel)
        putWord(fields, c_offsetMasks + 4 * channel, format->m_masks[channel]);
    putWord(fields, c_offsetCaps, (levels > 1 ? 0x401008u : 0x1000u) | (depth != 1 ? 8u : 0u));
    putWord(fields, c_offsetCaps2, cube ? 0xFE00u : 0u);
    if (!stream->write(header, sizeof(header)))
        return PE_RESULT_UNKNOWN_ERROR;

    const uint32_t faces = cube ? PCubeMapTexture::c_faceCount : 1;
    for (uint32_t face = 0; face < faces; ++face)
    {
        for (uint32_t level = 0; level < levels; ++level)
        {
            if (!writeLevel(texture, face, level, stream))
                return PE_RESULT_UNKNOWN_ERROR;
        }
    }
    return PE_RESULT_NO_ERROR;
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
