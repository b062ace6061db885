// PSSGExtraTextureFile.cpp
// PNG, raw float and bitmap files of textures, the reload of released texel
// data and the device upload.
#include "scenegraph/extra/PSSGExtraTextureFile.h"

#include "common/utility/uio/uioFileReader.h"
#include "common/utility/upr/uprPathResolver.h"
#include "common/xml/ctXmlFileStream.h"
#include "scenegraph/core/PSSGDatabase.h"
#include "scenegraph/core/PSSGLinkResolver.h"
#include "scenegraph/dx11/PSSGDX11CommandList.h"
#include "scenegraph/extra/PSSGExtraPng.h"
#include "scenegraph/extra/PSSGExtraTexture.h"
#include "scenegraph/io/PSSGBufferedStream.h"
#include "scenegraph/io/PSSGExtraDatabase.h"
#include "scenegraph/os/PSSGError.h"
#include "scenegraph/os/PSSGMemorySystem.h"
#include "scenegraph/os/PSSGOS.h"
#include "scenegraph/os/PSSGStream.h"
#include "scenegraph/render/PSSGRenderInterface.h"
#include "scenegraph/render/PSSGTexture.h"
#include "scenegraph/renderdata/PSSGPlatformData.h"

#include <algorithm>
#include <csetjmp>
#include <cstring>
#include <mutex>

namespace PSSG
{
namespace Extra
{
namespace
{
constexpr uint32_t c_pngSignatureSize = 8;
// deflate packs at most 1032 bytes into one (its longest match over its
// shortest code): rows that need more than that many times the file's size
// cannot be in the file, so their memory is never asked for.
constexpr uint64_t c_maxDeflateRatio = 1032;
// Headers and small chunks besides the image data.
constexpr uint64_t c_pngOverhead = 65536;

constexpr uint32_t c_bmpFileHeaderSize = 14;
constexpr uint32_t c_bmpInfoHeaderSize = 40;
constexpr uint32_t c_bmpHeaderSize = c_bmpFileHeaderSize + c_bmpInfoHeaderSize;

// The database the reload reads a texture's file into; one reload at a
// time owns it.
constexpr const char* c_reloadDatabaseName = "reloadDataLocalTexture";
std::mutex s_reloadLock;

const char* nameOf(const PStream* stream) { return stream->getName()[0] != 0 ? stream->getName() : "(unnamed)"; }

PResult refusePng(const PStream* stream, const char* reason, PResult code)
{
    PError::setLastError("PNG file %s refused: %s", nameOf(stream), reason);
    return code;
}

// The PNG read from the header on. Runs below the setjmp of readGuarded: a
// libpng error jumps out of this frame, so it holds only trivially
// destructible values.
PResult readPngImage(png_structp png, png_infop info, PStream* stream, PTexture* texture)
{
    png_set_sig_bytes(png, int(c_pngSignatureSize));
    png_set_user_limits(png, c_maxTextureFileSide, c_maxTextureFileSide);
    png_read_info(png, info);

    const int fileColourType = png_get_color_type(png, info);
    const int fileBitDepth = png_get_bit_depth(png, info);
    if (fileColourType == PNG_COLOR_TYPE_PALETTE)
        png_set_palette_to_rgb(png);
    if (fileColourType == PNG_COLOR_TYPE_GRAY && fileBitDepth < 8)
        png_set_expand_gray_1_2_4_to_8(png);
    if (png_get_valid(png, info, PNG_INFO_tRNS) != 0)
        png_set_tRNS_to_alpha(png);
    if (fileBitDepth < 8)
        png_set_packing(png);
    // Interlaced rows come in passes that libpng merges into the rows read
    // before; a plain image has one pass.
    const int passes = png_set_interlace_handling(png);
    png_read_update_info(png, info);

    png_uint_32 width = 0;
    png_uint_32 height = 0;
    int bitDepth = 0;
    int colourType = 0;
    png_get_IHDR(png, info, &width, &height, &bitDepth, &colourType, nullptr, nullptr, nullptr);
    PTexture::PTexelFormatType format;
    if (bitDepth == 16 && colourType == PNG_COLOR_TYPE_GRAY)
        format = PTexture::PE_TEXEL_FORMAT_R16_UINT;
    else if (bitDepth == 8 && colourType == PNG_COLOR_TYPE_RGB_ALPHA)
        format = PTexture::PE_TEXEL_FORMAT_R8G8B8A8_UNORM;
    else
        return refusePng(stream, "only 16-bit grey and 8-bit RGBA images are read", PE_RESULT_FEATURE_NOT_AVAILABLE);

    const uint64_t rowBytes = png_get_rowbytes(png, info);
    const uint64_t fileSize = stream->getSize();
    if (fileSize != 0 && rowBytes * height > fileSize * c_maxDeflateRatio + c_pngOverhead)
        return refusePng(stream, "the image is larger than the file could hold", PE_RESULT_UNKNOWN_ERROR);

    const PResult shaped = texture->setSizeAndFormat(width, height, format, 1, false);
    if (shaped != PE_RESULT_NO_ERROR)
        return refusePng(stream, "the texture refuses the image's size", shaped);
    uint8_t* data = texture->getLevelData(0);
    if (data == nullptr)
        return refusePng(stream, "the texture keeps no local data", PE_RESULT_UNINITIALIZED_DATA);
    const uint32_t pitch = uint32_t(uint64_t(texture->getBitsPerTexel()) * width / 8);

    // 16-bit samples are exchanged once, after the last pass has completed
    // every row in PNG's byte order.
    for (int pass = 1; pass < passes; ++pass)
        readPNGRows8(png, data, pitch, width, height);
    if (format == PTexture::PE_TEXEL_FORMAT_R16_UINT)
        readPNGRows16(png, data, pitch, width, height);
    else
        readPNGRows8(png, data, pitch, width, height);
    png_read_end(png, nullptr);
    return PE_RESULT_NO_ERROR;
}

// libpng errors land here (9); nothing with a destructor lives in this frame.
PResult readPngGuarded(png_structp png, png_infop info, PStream* stream, PTexture* texture)
{
    if (setjmp(png_jmpbuf(png)) != 0)
        return PE_RESULT_UNKNOWN_ERROR;
    return readPngImage(png, info, stream, texture);
}

// The PNG layout a texel format is written in; -1 and -1 for formats that
// have none (libpng refuses that header).
struct PngLayout
{
    int m_colourType;
    int m_bitDepth;
};

PngLayout pngLayoutOf(PTexture::PTexelFormatType format)
{
    switch (format)
    {
    case PTexture::PE_TEXEL_FORMAT_R8_UNORM:
    case PTexture::PE_TEXEL_FORMAT_R8_UINT:
        return {PNG_COLOR_TYPE_GRAY, 8};
    case PTexture::PE_TEXEL_FORMAT_R16_UINT:
    case PTexture::PE_TEXEL_FORMAT_R16_UNORM:
        return {PNG_COLOR_TYPE_GRAY, 16};
    case PTexture::PE_TEXEL_FORMAT_R8G8B8A8_UNORM:
    case PTexture::PE_TEXEL_FORMAT_R10G10B10A2_UNORM:
    case PTexture::PE_TEXEL_FORMAT_BC1:
    case PTexture::PE_TEXEL_FORMAT_BC3:
    case PTexture::PE_TEXEL_FORMAT_BC4:
    case PTexture::PE_TEXEL_FORMAT_BC5:
        return {PNG_COLOR_TYPE_RGB_ALPHA, 8};
    default:
        return {-1, -1};
    }
}

// Bytes per source row of level 0: block-compressed rows count whole
// blocks of 4 texels down.
uint32_t pngSourceStride(const PTexture* texture)
{
    const uint64_t bits = texture->getBitsPerTexel();
    const uint64_t width = texture->getWidth();
    if (PTexture::isBlockCompressed(texture->getTexelFormat()))
        return uint32_t(std::max<uint64_t>(width, 4) * bits * 4 / 8);
    return uint32_t(width * bits / 8);
}

// What the PNG writer must release after a libpng error jumped past it.
struct PngWriteState
{
    uint8_t* m_rgba = nullptr;
    bool m_conversionFailed = false;
};

// The PNG written from the header on. Runs below the setjmp of
// writePngGuarded: it holds only trivially destructible values, and the
// RGBA buffer lives in state for the caller to free.
void writePngImage(png_structp png, png_infop info, PTexture* texture, PngWriteState* state)
{
    const uint32_t width = texture->getWidth();
    const uint32_t height = texture->getHeight();
    const PngLayout layout = pngLayoutOf(texture->getTexelFormat());
    png_set_IHDR(png, info, width, height, layout.m_bitDepth, layout.m_colourType, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);

    const uint8_t* data = texture->getLevelData(0);
    const uint32_t stride = pngSourceStride(texture);
    if (layout.m_bitDepth == 16)
    {
        writePNGRows16(png, data, stride, width, height);
    }
    else if (layout.m_colourType == PNG_COLOR_TYPE_RGB_ALPHA)
    {
        // libpng took the header, so the sides are within its limits and a
        // row of width x 4 bytes fits 32 bits.
        const uint32_t pitch = width * 4;
        state->m_rgba = static_cast<uint8_t*>(PMallocNoFill(size_t(pitch) * height));
        if (convertTextureToBGRABuffer(texture, 0, state->m_rgba, pitch))
        {
            swapRedAndBlue(state->m_rgba, pitch, width, height);
            writePNGRows8(png, state->m_rgba, pitch, width, height);
        }
        else
        {
            state->m_conversionFailed = true;
        }
        PFree(state->m_rgba);
        state->m_rgba = nullptr;
    }
    else
    {
        writePNGRows8(png, data, stride, width, height);
    }
    // Without rows (a failed conversion) libpng refuses the end as well.
    png_write_end(png, nullptr);
}

// libpng errors land here (false); nothing with a destructor lives in this
// frame.
bool writePngGuarded(png_structp png, png_infop info, PTexture* texture, PngWriteState* state)
{
    if (setjmp(png_jmpbuf(png)) != 0)
        return false;
    writePngImage(png, info, texture, state);
    return true;
}

void putU16(uint8_t* bytes, uint32_t value)
{
    bytes[0] = uint8_t(value);
    bytes[1] = uint8_t(value >> 8);
}

void putU32(uint8_t* bytes, uint32_t value)
{
    putU16(bytes, value);
    putU16(bytes + 2, value >> 16);
}

// The file named like the database through the path resolver, unwrapped
// through the stream filters when it starts with the gzip signature; null
// when no mounted folder or archive has it.
PStream* openDatabaseFileByName(const char* name)
{
    Tarvel::uioFileReader* reader = Tarvel::uprPathResolver::openStream(name);
    if (reader == nullptr)
        return nullptr;
    PStream* stream = new CommonCore::ctXmlFileStream(reader);
    if (!stream->isOpen())
    {
        delete stream;
        return nullptr;
    }
    uint8_t magic[2] = {};
    if (stream->peek(magic, sizeof(magic), nullptr) == PE_RESULT_NO_ERROR && magic[0] == 0x1F && magic[1] == 0x8B)
        return PResourceType::wrapStream(stream);
    return stream;
}

// The copy of the texture named like target in the reload database: the
// same kind only (another kind's copy would write parts target does not
// have), with its data; the bind flags follow the data.
bool copyFromReloadDatabase(uint32_t id, PTexture* target)
{
    PDatabaseReadLock lock(id, true);
    PDatabase* database = lock.getDatabase();
    const char* name = target->getName();
    PObject* found = database != nullptr && name != nullptr ? database->link(name) : nullptr;
    if (found == nullptr || found->getElement() != target->getElement())
        return false;
    PTexture* source = static_cast<PTexture*>(found);
    if (!source->hasLocalData() || source->getLevelData(0) == nullptr || !source->copyInto(target))
        return false;
    target->setBindFlags(source->getBindFlags());
    return true;
}
} // namespace

PResult readPNGTexture(PStream* stream, PTexture* texture)
{
    if (stream == nullptr || texture == nullptr)
        return PE_RESULT_NULL_POINTER_ARGUMENT;
    uint8_t signature[c_pngSignatureSize];
    if (stream->read(signature, c_pngSignatureSize) != c_pngSignatureSize ||
        png_sig_cmp(signature, 0, c_pngSignatureSize) != 0)
        return refusePng(stream, "no PNG signature", PE_RESULT_UNKNOWN_ERROR);

    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, &pngErrorCallback, &pngWarningCallback);
    if (png == nullptr)
        return refusePng(stream, "libpng cannot start", PE_RESULT_UNKNOWN_ERROR);
    png_infop info = png_create_info_struct(png);
    if (info == nullptr)
    {
        png_destroy_read_struct(&png, nullptr, nullptr);
        return refusePng(stream, "libpng cannot start", PE_RESULT_UNKNOWN_ERROR);
    }
    png_set_read_fn(png, stream, &pngReadCallback);
    const PResult result = readPngGuarded(png, info, stream, texture);
    png_destroy_read_struct(&png, &info, nullptr);
    return result;
}

PResult saveTextureAsPNG(PStream* stream, PTexture* texture)
{
    if (stream == nullptr || texture == nullptr)
        return PE_RESULT_NULL_POINTER_ARGUMENT;
    if (texture->getLevelData(0) == nullptr)
    {
        PError::setLastError("texture %s has no level 0 data to write as PNG", texture->getName());
        return PE_RESULT_UNKNOWN_ERROR;
    }
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, &pngErrorCallback, &pngWarningCallback);
    if (png == nullptr)
        return refusePng(stream, "libpng cannot start", PE_RESULT_UNKNOWN_ERROR);
    png_infop info = png_create_info_struct(png);
    if (info == nullptr)
    {
        png_destroy_write_struct(&png, nullptr);
        return refusePng(stream, "libpng cannot start", PE_RESULT_UNKNOWN_ERROR);
    }
    png_set_write_fn(png, stream, &pngWriteCallback, &pngFlushCallback);
    PngWriteState state;
    const bool written = writePngGuarded(png, info, texture, &state);
    PFree(state.m_rgba);
    png_destroy_write_struct(&png, &info);
    if (state.m_conversionFailed)
        PError::setLastError("texture %s cannot be converted for PNG", texture->getName());
    return written && !state.m_conversionFailed ? PE_RESULT_NO_ERROR : PE_RESULT_UNKNOWN_ERROR;
}

PResult readRawFloatTexture(PStream* stream, uint32_t width, uint32_t height, PTexture* texture)
{
    if (stream == nullptr || texture == nullptr)
        return PE_RESULT_NULL_POINTER_ARGUMENT;
    const PResult shaped = texture->setSizeAndFormat(width, height, PTexture::PE_TEXEL_FORMAT_R32_FLOAT, 1, false);
    if (shaped != PE_RESULT_NO_ERROR)
        return shaped;
    uint8_t* data = texture->getLevelData(0);
    if (data == nullptr)
        return PE_RESULT_UNINITIALIZED_DATA;
    const uint64_t rowBytes = uint64_t(width) * sizeof(float);
    for (uint32_t row = 0; row < height; ++row)
    {
        if (stream->read(data + row * rowBytes, rowBytes) != rowBytes)
            return PE_RESULT_INSUFFICIENT_DATA;
    }
    return PE_RESULT_NO_ERROR;
}

PResult writeBMPTexture(PStream* stream, PTexture* texture)
{
    if (stream == nullptr || texture == nullptr)
        return PE_RESULT_NULL_POINTER_ARGUMENT;
    const uint32_t width = texture->getWidth();
    const uint32_t height = texture->getHeight();
    const uint64_t imageSize = uint64_t(width) * 4 * height;
    if (imageSize > UINT32_MAX - c_bmpHeaderSize)
    {
        PError::setLastError("texture %s is too large for a bitmap", texture->getName());
        return PE_RESULT_INVALID_ARGUMENT;
    }

    uint8_t header[c_bmpHeaderSize] = {'B', 'M'};
    putU32(header + 2, uint32_t(c_bmpHeaderSize + imageSize)); // file size
    putU32(header + 10, c_bmpHeaderSize);                      // offset of the pixels
    putU32(header + 14, c_bmpInfoHeaderSize);
    putU32(header + 18, width);
    putU32(header + 22, height); // positive: rows bottom-up
    putU16(header + 26, 1);      // planes
    putU16(header + 28, 32);     // bits per pixel
    putU32(header + 34, uint32_t(imageSize));
    if (!stream->write(header, 2) || !stream->write(header + 2, c_bmpFileHeaderSize - 2) ||
        !stream->write(header + c_bmpFileHeaderSize, c_bmpInfoHeaderSize))
        return PE_RESULT_UNKNOWN_ERROR;

    const uint32_t pitch = width * 4;
    uint8_t* pixels = static_cast<uint8_t*>(PMallocNoFill(size_t(imageSize)));
    PResult result = PE_RESULT_NO_ERROR;
    if (!convertTextureToBGRABuffer(texture, 0, pixels, pitch))
    {
        result = PE_RESULT_INVALID_ARGUMENT;
    }
    else
    {
        for (uint32_t row = height; row-- > 0;)
        {
            if (!stream->write(pixels + size_t(row) * pitch, pitch))
            {
                result = PE_RESULT_UNKNOWN_ERROR;
                break;
            }
        }
    }
    PFree(pixels);
    return result;
}

bool reloadDataLocalTexture(PTexture* texture)
{
    if (texture == nullptr || texture->hasLocalData())
        return false;
    const PDatabase* own = texture->getDatabase();
    if (own == nullptr || own->getName() == nullptr)
        return false;

    std::lock_guard<std::mutex> serial(s_reloadLock);
    PStream* stream = openDatabaseFileByName(own->getName());
    if (stream == nullptr)
        return false;
    uint32_t id = 0;
    const PResult loaded = PLinkResolver::createAndLoadDatabase(&id, c_reloadDatabaseName, stream);
    stream->close();
    delete stream;
    // 18: the name belongs to a database someone else made; it is not ours
    // to read or unload. Any other failure unloaded the database already.
    if (loaded != PE_RESULT_NO_ERROR)
        return false;
    bool failed = false;
    (void)Extra::waitForLinkResolution(&failed, false, nullptr);

    const bool copied = copyFromReloadDatabase(id, texture);
    // The databases the file linked to go with it unless someone else holds
    // them.
    (void)Extra::unloadDatabaseAndDependencies(id, true);
    return copied;
}

void bindTexture(PTexture* texture)
{
    PRenderInterface* renderInterface = PRenderInterface::s_renderInterface;
    if (texture == nullptr || renderInterface == nullptr)
        return;
    PRenderContextLock lock(renderInterface, PSSGOS::getCurrentThreadID());
    PDX11CommandList* list = renderInterface->getImmediateCommandList();
    if (list == nullptr)
        return;
    // Create, upload and rebind: everything the dirty flags ask for, all
    // levels in one go.
    const PPlatformDataRequest request{
        PRenderDeviceBound::c_dirtyCreate | PRenderDeviceBound::c_dirtyUpload | PRenderDeviceBound::c_dirtyRebind, -1};
    list->getPlatformData(texture, request);
}
} // namespace Extra
} // namespace PSSG
