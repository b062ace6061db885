// PSSGTexture.cpp
#include "scenegraph/render/PSSGTexture.h"

#include "scenegraph/core/PSSGDatabase.h"
#include "scenegraph/core/PSSGElement.h"
#include "scenegraph/core/PSSGLinkResolver.h"
#include "scenegraph/core/PSSGRenderDataType.h"
#include "scenegraph/io/PSSGDatabaseReadWrite.h"
#include "scenegraph/io/PSSGParser.h"
#include "scenegraph/os/PSSGError.h"
#include "scenegraph/os/PSSGMemorySystem.h"
#include "scenegraph/render/PSSGTextureStreamingManager.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace PSSG
{
namespace
{
// ---- Format tables -------------------------------------------------------------

struct FormatRecord
{
    const char* m_name;
    // Bits per texel, also for the block formats: BC1 with 4 bits takes 16 * 4 / 8 = 8 bytes for a
    // block of 4x4 texels. Sizes are computed in bits and divided by 8 at the end for that reason.
    uint32_t m_bits;
};

// Indexed by PTexelFormatType; the last entry is UNKNOWN.
constexpr FormatRecord c_formats[PTexture::c_texelFormatCount] = {
    {"R8_UNORM", 8},
    {"R8_UINT", 8},
    {"R8G8_UNORM", 16},
    {"R16_UINT", 16},
    {"R16_UNORM", 16},
    {"R32_UINT", 32},
    {"R16G16_UNORM", 32},
    {"R8G8B8A8_UNORM", 32},
    {"B8G8R8X8_UNORM", 32},
    {"B8G8R8A8_UNORM", 32},
    {"R16G16B16A16_UNORM", 64},
    {"R10G10B10A2_UNORM", 32},
    {"BC1", 4},
    {"BC2", 8},
    {"BC3", 8},
    {"BC4", 4},
    {"BC5", 8},
    {"BC6_SF16", 8},
    {"BC6_UF16", 8},
    {"BC7", 8},
    {"R16G16B16A16_FLOAT", 64},
    {"R32G32B32A32_FLOAT", 128},
    {"R16_FLOAT", 16},
    {"R32_FLOAT", 32},
    {"R16G16_FLOAT", 32},
    {"R32G32_FLOAT", 64},
    {"FORMAT_R32G32B32_FLOAT", 96},
    {"R11G11B10_FLOAT", 32},
    {"DEPTH16", 16},
    {"DEPTH24", 32},
    {"DEPTH32", 32},
    {"DEPTH32_STENCIL8", 64},
    {"LIN_R8_UNORM", 8},
    {"LIN_R8G8_UNORM", 16},
    {"LIN_R8G8B8A8_UNORM", 32},
    {"LIN_R32_FLOAT", 32},
    {"UNKNOWN", 0},
};

// Several records may name the same format. Reading accepts each of them, while saving uses the
// record at the format's own index.
struct TokenRecord
{
    const char* m_token;
    PTexture::PTexelFormatType m_format;
};

// The spellings of texelFormat, searched in this order: the written token of
// every format first (in format order), then the older aliases that files
// still carry.
constexpr TokenRecord c_tokens[] = {
    {"r8un", PTexture::PE_TEXEL_FORMAT_R8_UNORM},
    {"r8ui", PTexture::PE_TEXEL_FORMAT_R8_UINT},
    {"r8g8un", PTexture::PE_TEXEL_FORMAT_R8G8_UNORM},
    {"r16ui", PTexture::PE_TEXEL_FORMAT_R16_UINT},
    {"r16un", PTexture::PE_TEXEL_FORMAT_R16_UNORM},
    {"r32ui", PTexture::PE_TEXEL_FORMAT_R32_UINT},
    {"r16g16un", PTexture::PE_TEXEL_FORMAT_R16G16_UNORM},
    {"r8g8b8a8un", PTexture::PE_TEXEL_FORMAT_R8G8B8A8_UNORM},
    {"b8g8r8x8un", PTexture::PE_TEXEL_FORMAT_B8G8R8X8_UNORM},
    {"b8g8r8a8un", PTexture::PE_TEXEL_FORMAT_B8G8R8A8_UNORM},
    {"r16b16g16a16un", PTexture::PE_TEXEL_FORMAT_R16G16B16A16_UNORM},
    {"r10g10b10a2un", PTexture::PE_TEXEL_FORMAT_R10G10B10A2_UNORM},
    {"bc1", PTexture::PE_TEXEL_FORMAT_BC1},
    {"bc2", PTexture::PE_TEXEL_FORMAT_BC2},
    {"bc3", PTexture::PE_TEXEL_FORMAT_BC3},
    {"bc4", PTexture::PE_TEXEL_FORMAT_BC4},
    {"bc5", PTexture::PE_TEXEL_FORMAT_BC5},
    {"bc6s", PTexture::PE_TEXEL_FORMAT_BC6_SF16},
    {"bc6u", PTexture::PE_TEXEL_FORMAT_BC6_UF16},
    {"bc7", PTexture::PE_TEXEL_FORMAT_BC7},
    {"r16g16b16a16f", PTexture::PE_TEXEL_FORMAT_R16G16B16A16_FLOAT},
    {"r32g32b32a32f", PTexture::PE_TEXEL_FORMAT_R32G32B32A32_FLOAT},
    {"r16f", PTexture::PE_TEXEL_FORMAT_R16_FLOAT},
    {"r32f", PTexture::PE_TEXEL_FORMAT_R32_FLOAT},
    {"r16g16f", PTexture::PE_TEXEL_FORMAT_R16G16_FLOAT},
    {"r32g32f", PTexture::PE_TEXEL_FORMAT_R32G32_FLOAT},
    {"r32g32b32f", PTexture::PE_TEXEL_FORMAT_R32G32B32_FLOAT},
    {"r11g11b10f", PTexture::PE_TEXEL_FORMAT_R11G11B10_FLOAT},
    {"d16", PTexture::PE_TEXEL_FORMAT_DEPTH16},
    {"d24", PTexture::PE_TEXEL_FORMAT_DEPTH24},
    {"d32", PTexture::PE_TEXEL_FORMAT_DEPTH32},
    {"d32s8", PTexture::PE_TEXEL_FORMAT_DEPTH32_STENCIL8},
    {"lr8un", PTexture::PE_TEXEL_FORMAT_LIN_R8_UNORM},
    {"lr8g8un", PTexture::PE_TEXEL_FORMAT_LIN_R8G8_UNORM},
    {"lr8g8b8a8un", PTexture::PE_TEXEL_FORMAT_LIN_R8G8B8A8_UNORM},
    {"lr32f", PTexture::PE_TEXEL_FORMAT_LIN_R32_FLOAT},
    {"bc6", PTexture::PE_TEXEL_FORMAT_BC6_SF16},
    {"u8", PTexture::PE_TEXEL_FORMAT_R8_UNORM},
    {"r8uint", PTexture::PE_TEXEL_FORMAT_R8_UINT},
    {"u16", PTexture::PE_TEXEL_FORMAT_R16_UINT},
    {"vu16", PTexture::PE_TEXEL_FORMAT_R16_UNORM},
    {"r32uint", PTexture::PE_TEXEL_FORMAT_R32_UINT},
    {"u16x2", PTexture::PE_TEXEL_FORMAT_R16G16_UNORM},
    {"u8x4", PTexture::PE_TEXEL_FORMAT_R8G8B8A8_UNORM},
    {"ui8x3", PTexture::PE_TEXEL_FORMAT_B8G8R8X8_UNORM},
    {"ui8x4", PTexture::PE_TEXEL_FORMAT_B8G8R8A8_UNORM},
    {"u10x3u2", PTexture::PE_TEXEL_FORMAT_R10G10B10A2_UNORM},
    {"u16x4", PTexture::PE_TEXEL_FORMAT_R16G16B16A16_UNORM},
    {"f16x4", PTexture::PE_TEXEL_FORMAT_R16G16B16A16_FLOAT},
    {"f32x4", PTexture::PE_TEXEL_FORMAT_R32G32B32A32_FLOAT},
    {"f16", PTexture::PE_TEXEL_FORMAT_R16_FLOAT},
    {"f32", PTexture::PE_TEXEL_FORMAT_R32_FLOAT},
    {"f16x2", PTexture::PE_TEXEL_FORMAT_R16G16_FLOAT},
    {"f32x2", PTexture::PE_TEXEL_FORMAT_R32G32_FLOAT},
    {"r32g32b32_float", PTexture::PE_TEXEL_FORMAT_R32G32B32_FLOAT},
    {"depth24", PTexture::PE_TEXEL_FORMAT_DEPTH24},
    {"depth32", PTexture::PE_TEXEL_FORMAT_DEPTH32},
    {"depth32s8", PTexture::PE_TEXEL_FORMAT_DEPTH32_STENCIL8},
    {"u8lin", PTexture::PE_TEXEL_FORMAT_LIN_R8_UNORM},
    {"u8x4Lin", PTexture::PE_TEXEL_FORMAT_LIN_R8G8B8A8_UNORM},
};
// The written tokens are the first c_texelFormatCount - 1 entries.
static_assert(std::size(c_tokens) == 36 + 24, "every format has its token, then the 24 aliases");

// The smallest an image-block element can be in either file form (the
// binary record header alone is 12 bytes): what each counted block takes of
// the file at least.
constexpr uint64_t c_minImageBlockBytes = 12;

const PDataTypeInfo* dataType(PDataTypeCode code) { return &PDataTypeInfo::s_builtIn[code]; }

// Block sizes and level sizes are kept in 32 bits, so each 64-bit result passes this test before
// it is narrowed.
bool fitsIn32(uint64_t value) { return value <= UINT32_MAX; }

// Products and sums of sizes that stop at the largest value instead of
// wrapping: anything that large is refused anyway, and a wrapped size could
// pass the checks as a small one.
uint64_t saturatingMultiply(uint64_t a, uint64_t b) { return b != 0 && a > UINT64_MAX / b ? UINT64_MAX : a * b; }
// Compares against the room left below the limit, as the sum itself would already have wrapped.
uint64_t saturatingAdd(uint64_t a, uint64_t b) { return a > UINT64_MAX - b ? UINT64_MAX : a + b; }

// The object's name as the file gives it, for messages written before the
// object is named.
const char* fileObjectName(PParser& parser)
{
    const char* name = nullptr;
    // The name stays null when the file gives none, and an empty string is returned so that it can
    // go straight into a message.
    parser.exchangeString(PObject::s_idAttributeIndex, name);
    return name != nullptr ? name : "";
}

// Sets the message and hands back the error code, so that a caller can report and leave in one
// return statement.
PResult refuse(const char* name, const char* reason)
{
    PError::setLastError("Texture '%s' is refused: %s", name, reason);
    return PE_RESULT_CORRUPT_DATA_SOURCE;
}

// The first level that a stored level number may name: below the mip count
// (0 without levels), so that mip count - first level is never 0 or wraps.
uint32_t clampLevel(uint32_t level, uint32_t mipCount) { return mipCount > 0 ? std::min(level, mipCount - 1) : 0; }

// The cast relies on this function being registered for the texture's element, which
// registerSerialization does.
PResult loadTextureFunction(PObject& object, PParser& parser) { return static_cast<PTexture&>(object).load(parser); }
PResult saveTextureFunction(PObject& object, PParser& parser) { return static_cast<PTexture&>(object).save(parser); }

// Each row ties an attribute name in the file to the static index through which loadTexture and
// save address it. An attribute added here also needs its index defined below.
PAttributeDefinition s_attributes[] = {
    {"width", &PTexture::s_widthIndex, PE_ATTRIBUTE_KIND_INT},
    {"height", &PTexture::s_heightIndex, PE_ATTRIBUTE_KIND_INT},
    {"texelFormat", &PTexture::s_texelFormatIndex, PE_ATTRIBUTE_KIND_STRING},
    {"mipmapCount", &PTexture::s_mipmapCountIndex, PE_ATTRIBUTE_KIND_INT},
    {"msaaType", &PTexture::s_msaaTypeIndex, PE_ATTRIBUTE_KIND_INT},
    {"streaming", &PTexture::s_streamingIndex, PE_ATTRIBUTE_KIND_INT},
    {"streamed", &PTexture::s_streamedIndex, PE_ATTRIBUTE_KIND_INT},
    {"hasProxy", &PTexture::s_hasProxyIndex, PE_ATTRIBUTE_KIND_INT},
    {"lowRes", &PTexture::s_lowResIndex, PE_ATTRIBUTE_KIND_INT},
    {"nameHigh", &PTexture::s_nameHighIndex, PE_ATTRIBUTE_KIND_STRING},
    {"nameUltra", &PTexture::s_nameUltraIndex, PE_ATTRIBUTE_KIND_STRING},
    {"sizeNormal", &PTexture::s_sizeNormalIndex, PE_ATTRIBUTE_KIND_INT},
    {"sizeHigh", &PTexture::s_sizeHighIndex, PE_ATTRIBUTE_KIND_INT},
    {"sizeUltra", &PTexture::s_sizeUltraIndex, PE_ATTRIBUTE_KIND_INT},
    {"depth", &PTexture::s_depthIndex, PE_ATTRIBUTE_KIND_INT},
    {"numberMipMapLevels", &PTexture::s_numberMipMapLevelsIndex, PE_ATTRIBUTE_KIND_INT},
    {"imageBlockCount", &PTexture::s_imageBlockCountIndex, PE_ATTRIBUTE_KIND_INT},
};
PAttributeDefinition s_imageBlockAttributes[] = {
    {"size", &PTexture::s_imageBlockSizeIndex, PE_ATTRIBUTE_KIND_INT},
    {"typename", &PTexture::s_imageBlockTypenameIndex, PE_ATTRIBUTE_KIND_STRING},
};
} // namespace

// ---- PTextureImageBlock ----------------------------------------------------------

PTextureImageBlock::PTextureImageBlock() : m_data(nullptr), m_size(0), m_largeHandle(0), m_tag(c_defaultTag) {}

PTextureImageBlock::~PTextureImageBlock() { release(); }

// Small blocks take exactly their size; large ones are rounded up to whole pages, so a size one
// byte over a page boundary costs a full further page.
uint64_t PTextureImageBlock::getAllocationSize(uint64_t size)
{
    if (!isLargeBlock(size))
        return size;
    return (size + c_largeBlockPageSize - 1) / c_largeBlockPageSize * c_largeBlockPageSize;
}

void PTextureImageBlock::release()
{
    if (m_data != nullptr)
    {
        // The size decides which allocator the memory goes back to, just as it decided in resize
        // where it came from. m_size must therefore match the allocation for as long as m_data is
        // set.
        if (isLargeBlock(m_size))
            PMemorySystem::systemFree(m_data, nullptr, 0, 0);
        else
            PFree(m_data);
    }
    m_data = nullptr;
    m_size = 0;
    m_largeHandle = 0;
}

// An unchanged size keeps the memory and its contents. Any other size drops the old contents
// first, so nothing is carried over and a failed allocation leaves an empty block.
PResult PTextureImageBlock::resize(uint32_t size)
{
    if (size == m_size)
        return PE_RESULT_NO_ERROR;
    release();
    if (size == 0)
        return PE_RESULT_NO_ERROR;
    if (isLargeBlock(size))
    {
        const uint64_t bytes = getAllocationSize(size);
        m_data = static_cast<uint8_t*>(PMemorySystem::systemAlloc(nullptr, bytes, 0, 0, 0, nullptr));
        if (m_data == nullptr)
            return PE_RESULT_OUT_OF_MEMORY;
        // For large blocks the handle holds the number of pages taken; it is 0 for small and empty
        // ones.
        m_largeHandle = uint32_t(bytes / c_largeBlockPageSize);
    }
    else
    {
        m_data = static_cast<uint8_t*>(PMalloc(size));
        if (m_data == nullptr)
            return PE_RESULT_OUT_OF_MEMORY;
    }
    // Stored only once the memory is there, so a failure above leaves size 0 together with a null
    // pointer.
    m_size = size;
    return PE_RESULT_NO_ERROR;
}

// ---- PTexture: records ------------------------------------------------------------

int32_t PTexture::s_widthIndex = 0;
int32_t PTexture::s_heightIndex = 0;
int32_t PTexture::s_texelFormatIndex = 0;
int32_t PTexture::s_mipmapCountIndex = 0;
int32_t PTexture::s_msaaTypeIndex = 0;
int32_t PTexture::s_streamingIndex = 0;
int32_t PTexture::s_streamedIndex = 0;
int32_t PTexture::s_hasProxyIndex = 0;
int32_t PTexture::s_lowResIndex = 0;
int32_t PTexture::s_nameHighIndex = 0;
int32_t PTexture::s_nameUltraIndex = 0;
int32_t PTexture::s_sizeNormalIndex = 0;
int32_t PTexture::s_sizeHighIndex = 0;
int32_t PTexture::s_sizeUltraIndex = 0;
int32_t PTexture::s_depthIndex = 0;
int32_t PTexture::s_numberMipMapLevelsIndex = 0;
int32_t PTexture::s_imageBlockCountIndex = 0;
int32_t PTexture::s_imageBlockSizeIndex = 0;
int32_t PTexture::s_imageBlockTypenameIndex = 0;
// Names PRenderDeviceBound's element as its parent and gives the function that creates textures by
// element.
PElement PTexture::s_element("TEXTURE", &PObject::s_create<PTexture>, &PRenderDeviceBound::s_element, s_attributes,
                             int32_t(std::size(s_attributes)), 0);
// Image blocks have no create function and no parent element: they are plain records inside a
// texture, read by readImageBlock and written by saveImageBlock.
PElement PTexture::s_imageBlockElement("TEXTUREIMAGEBLOCK", nullptr, nullptr, s_imageBlockAttributes,
                                       int32_t(std::size(s_imageBlockAttributes)), 0);
PElement PTexture::s_imageBlockDataElement("TEXTUREIMAGEBLOCKDATA", nullptr, nullptr, nullptr, 0, 0);

// A new texture has no shape: the format is unknown, there are no levels and no image data. A
// depth of -1 means that none was given, in which case getDescription uses the level multiplier.
PTexture::PTexture(PDatabase* database, const char* name)
    : PRenderDeviceBound(database, name), m_width(0), m_height(0), m_bitsPerTexel(0),
      m_texelFormat(PE_TEXEL_FORMAT_UNKNOWN), m_mipCount(0), m_firstLevel(0), m_msaaType(0), m_textureFlags(0),
      m_streamedReplacement(nullptr), m_streamingItem(nullptr), m_dirtyRegion(nullptr), m_firstDirtySubResource(0),
      m_dirtySubResourceCount(0), m_sizeNormal(0), m_sizeHigh(0), m_sizeUltra(0), m_depth(-1), m_extraBlockCount(0),
      m_extraBlocks(nullptr), m_loadedAutomaticBind(false)
{
}

PTexture::~PTexture()
{
    PFree(m_dirtyRegion);
    m_dirtyRegion = nullptr;
    // The streaming entry was created with a pointer to this texture, so it goes before the
    // platform data and the image data do.
    setStreaming(false);
    setPlatformData(nullptr);
    m_imageBlock.release();
    releaseExtraBlocks();
}

const PElement* PTexture::getElement() const { return &s_element; }

bool PTexture::isTypeOf(const PElement* type) const { return type != nullptr && s_element.isTypeOf(type); }

// ---- Format tables ------------------------------------------------------------------

const char* PTexture::s_getTexelFormatName(int32_t format)
{
    // Numbers outside the table share the name of its last entry, so the result can be printed
    // without a check.
    return format >= 0 && format < c_texelFormatCount ? c_formats[format].m_name : "UNKNOWN";
}

uint32_t PTexture::getBitsPerTexel(int32_t format)
{
    return format >= 0 && format < c_texelFormatCount ? c_formats[format].m_bits : 0;
}

// Counts halvings until both sides are below one block, so the longer side decides. With a block
// of 4, a 256x64 texture gives 7 levels, for the widths 256 down to 4. A texture smaller than a
// block in both directions gives 0, which callers raise to 1.
uint32_t PTexture::getMaxMipCount(uint32_t width, uint32_t height, int32_t format)
{
    const uint32_t block = getBlockSize(format);
    uint32_t count = 0;
    while (width >= block || height >= block)
    {
        ++count;
        width >>= 1;
        height >>= 1;
    }
    return count;
}

// The codes are values of the DXGI_FORMAT enumeration. Codes without a case give UNKNOWN, which
// setSizeAndFormat refuses.
PTexture::PTexelFormatType PTexture::getTexelFormatFromDXGI(uint32_t code)
{
    switch (code)
    {
    case 2:
        return PE_TEXEL_FORMAT_R32G32B32A32_FLOAT;
    case 6:
        return PE_TEXEL_FORMAT_R32G32B32_FLOAT;
    case 10:
        return PE_TEXEL_FORMAT_R16G16B16A16_FLOAT;
    case 16:
        return PE_TEXEL_FORMAT_R32G32_FLOAT;
    case 26:
        return PE_TEXEL_FORMAT_R11G11B10_FLOAT;
    case 28:
        return PE_TEXEL_FORMAT_R8G8B8A8_UNORM;
    case 34:
        return PE_TEXEL_FORMAT_R16G16_FLOAT;
    default:
        return PE_TEXEL_FORMAT_UNKNOWN;
    }
}

// Formats without a separate linear entry are returned unchanged, so the result is usable for any
// input format.
PTexture::PTexelFormatType PTexture::getLinearFormat(PTexelFormatType format)
{
    switch (format)
    {
    case PE_TEXEL_FORMAT_R8_UNORM:
        return PE_TEXEL_FORMAT_LIN_R8_UNORM;
    case PE_TEXEL_FORMAT_R8G8_UNORM:
        return PE_TEXEL_FORMAT_LIN_R8G8_UNORM;
    case PE_TEXEL_FORMAT_R8G8B8A8_UNORM:
        return PE_TEXEL_FORMAT_LIN_R8G8B8A8_UNORM;
    case PE_TEXEL_FORMAT_R32_FLOAT:
        return PE_TEXEL_FORMAT_LIN_R32_FLOAT;
    default:
        return format;
    }
}

// The comparison is exact, including case. A null token, as left by a missing attribute, gives
// UNKNOWN just like an unfamiliar one.
PTexture::PTexelFormatType PTexture::findTexelFormat(const char* token)
{
    if (token == nullptr)
        return PE_TEXEL_FORMAT_UNKNOWN;
    for (const TokenRecord& record : c_tokens)
    {
        if (std::strcmp(record.m_token, token) == 0)
            return record.m_format;
    }
    return PE_TEXEL_FORMAT_UNKNOWN;
}

const char* PTexture::getTexelFormatToken(int32_t format)
{
    // Indexes c_tokens directly by format, which works only while its first entries stay in the
    // order of the enumeration. A new format therefore has to be inserted at the same place in
    // c_formats and c_tokens.
    return format >= 0 && format < PE_TEXEL_FORMAT_UNKNOWN ? c_tokens[format].m_token : nullptr;
}

uint64_t PTexture::computeLevelSize(uint32_t width, uint32_t height, int32_t format, uint32_t level)
{
    const uint64_t block = getBlockSize(format);
    // A shift by 32 or more would be undefined; every such level is the
    // smallest one.
    const uint64_t w = level < 32 ? uint64_t(width >> level) : 0;
    const uint64_t h = level < 32 ? uint64_t(height >> level) : 0;
    // Two 32-bit factors never overflow 64 bits; the bits per texel may.
    const uint64_t texels = std::max(block, h) * std::max(block, w);
    // Even a product that was stopped at the limit stays far above 32 bits after the division by
    // 8, so callers still see it as too large.
    return saturatingMultiply(texels, getBitsPerTexel(format)) / 8;
}

// Adds up the levels from the largest down. With a block of 1, an 8x8 texture of 32 bits per texel
// and 4 levels takes 256 + 64 + 16 + 4 = 340 bytes.
uint64_t PTexture::computeImageSize(uint32_t width, uint32_t height, int32_t format, uint32_t mipCount)
{
    uint64_t total = 0;
    for (uint32_t level = 0; level < mipCount; ++level)
        total = saturatingAdd(total, computeLevelSize(width, height, format, level));
    return total;
}

// ---- Sizes ------------------------------------------------------------------------------

uint64_t PTexture::computeFaceDataSize() const
{
    // Each level is repeated getLevelMultiplier times, and the factor is the same for all levels,
    // so it can be applied to the sum.
    return saturatingMultiply(computeImageSize(m_width, m_height, m_texelFormat, m_mipCount), getLevelMultiplier());
}

uint32_t PTexture::getLevelSize(uint32_t level) const
{
    const uint64_t size =
        saturatingMultiply(computeLevelSize(m_width, m_height, m_texelFormat, level), getLevelMultiplier());
    // 0 stands for a size that 32 bits cannot hold. setSizeAndFormat and checkLoadedTexture refuse
    // shapes whose whole data would be that large.
    return fitsIn32(size) ? uint32_t(size) : 0;
}

// Goes together with getFaceBlock, which has a block for face 0 alone; the two have to agree on
// the number of faces.
uint32_t PTexture::getFaceCount() const { return 1; }

uint32_t PTexture::getSubResourceCount() const
{
    // Counts only the levels from the first one in use: 10 levels with first level 3 make 7. The
    // test keeps the subtraction from wrapping while there are no levels.
    return getFaceCount() * (m_mipCount > m_firstLevel ? m_mipCount - m_firstLevel : 0);
}

uint32_t PTexture::getTypeMaxMipCount() const { return getMaxMipCount(m_width, m_height, m_texelFormat); }

// Sizes the block for the present shape. The contents survive only when the size stays the same,
// because resize otherwise starts with a new block.
PResult PTexture::allocateData()
{
    const uint64_t size = computeFaceDataSize();
    if (!fitsIn32(size))
        return PE_RESULT_INVALID_ARGUMENT;
    return m_imageBlock.resize(uint32_t(size));
}

// Only the bytes go; width, height, format and level count stay, so allocateData can bring back a
// block of the same size.
void PTexture::freeData() { m_imageBlock.resize(0); }

void PTexture::setDataTag(const char* tag) { m_imageBlock.setTag(tag); }

uint32_t PTexture::getDataSize() const { return m_imageBlock.getSize(); }

PTextureImageBlock* PTexture::getFaceBlock(uint32_t face) { return face == 0 ? &m_imageBlock : nullptr; }

// Index 0 is the second image block of the file, since the first one is kept in m_imageBlock.
PTextureImageBlock* PTexture::getExtraImageBlock(uint32_t index)
{
    return index < m_extraBlockCount ? &m_extraBlocks[index] : nullptr;
}

void PTexture::releaseExtraBlocks()
{
    // The array comes from PMalloc and its blocks were constructed in place, so their destructors
    // have to be called by hand. Freeing the array alone would leak the data each block owns.
    for (uint32_t i = 0; i < m_extraBlockCount; ++i)
        m_extraBlocks[i].~PTextureImageBlock();
    PFree(m_extraBlocks);
    m_extraBlocks = nullptr;
    m_extraBlockCount = 0;
}

// ---- Dirty state ----------------------------------------------------------------------

void PTexture::markDirty(uint32_t flags)
{
    // c_all is cut down to the number of sub-resources in the other overload, so the range ends up
    // covering what the texture has at this moment.
    const PTextureDirtyRange all = {0, PTextureDirtyRange::c_all, nullptr};
    markDirty(flags, all);
}

// Records what has to be sent again. The range is only looked at when the flags ask for an upload;
// a new range then replaces the one still pending.
void PTexture::markDirty(uint32_t flags, const PTextureDirtyRange& range)
{
    if (flags == 0)
        return;
    PRenderDeviceBound::markDirty(flags);
    if ((flags & c_dirtyUpload) != 0)
    {
        m_firstDirtySubResource = range.m_firstSubResource;
        m_dirtySubResourceCount = std::min(range.m_count, getSubResourceCount());
        // The region is copied, so the caller's one may go away after the call. The old copy is
        // freed first, and a range without a region leaves none behind.
        PFree(m_dirtyRegion);
        m_dirtyRegion = nullptr;
        if (range.m_region != nullptr)
        {
            m_dirtyRegion = static_cast<PTextureRegion*>(PMalloc(sizeof(PTextureRegion)));
            if (m_dirtyRegion != nullptr)
                *m_dirtyRegion = *range.m_region;
        }
    }
    notifyStreamingIfNeeded(false);
}

void PTexture::clearDirty(uint32_t flags, uint32_t subResourcesDone)
{
    // Cut to what is pending, so that reporting too many cannot make the count wrap.
    const uint32_t done = std::min(subResourcesDone, m_dirtySubResourceCount);
    m_firstDirtySubResource += done;
    m_dirtySubResourceCount -= done;
    // An upload may be done in parts: with 10 sub-resources pending and 4 done, the range moves on
    // by 4, 6 remain and the flags stay set. They are cleared when the count reaches 0.
    if (m_dirtySubResourceCount == 0)
        PRenderDeviceBound::clearDirty(flags);
}

void PTexture::notifyStreamingIfNeeded(bool onLoad)
{
    if (m_streamingItem == nullptr)
        return;
    const PTexture* linked = m_streamingItem->getTexture();
    // A change made while loading matters only for a texture without a
    // proxy; a later change only while a proxy stands in (or the entry lost
    // its texture).
    const bool notify = onLoad ? (linked != nullptr && !linked->hasProxy()) : (linked == nullptr || linked->hasProxy());
    if (notify)
        m_streamingItem->notifyTextureChanged();
}

// ---- Shape ----------------------------------------------------------------------------------

PResult PTexture::setSizeAndFormat(uint32_t width, uint32_t height, PTexelFormatType format, uint32_t mipCount,
                                   bool force)
{
    // UNKNOWN is the last format, so this test refuses it together with numbers outside the
    // enumeration.
    if (format < 0 || format >= PE_TEXEL_FORMAT_UNKNOWN || mipCount > c_maxMipCount)
        return PE_RESULT_INVALID_ARGUMENT;
    if (isBlockCompressed(format) && (width % 4 != 0 || height % 4 != 0))
        return PE_RESULT_INVALID_ARGUMENT;
    // 0 asks for the full chain. The lower bound of 1 gives a texture smaller than one block its
    // single level.
    const uint32_t resultingMips = mipCount != 0 ? mipCount : std::max(1u, getMaxMipCount(width, height, format));
    // Compares the resulting level count, so passing 0 again for a texture that already has its
    // full chain changes nothing. With force the data is allocated and marked dirty even then.
    if (!force && width == m_width && height == m_height && format == m_texelFormat && resultingMips == m_mipCount)
        return PE_RESULT_NO_ERROR;
    // Every level and the whole data must be addressable with 32-bit sizes.
    const uint64_t faceSize =
        saturatingMultiply(computeImageSize(width, height, format, resultingMips), getLevelMultiplier());
    if (!fitsIn32(faceSize))
        return PE_RESULT_INVALID_ARGUMENT;

    // All checks on the arguments are behind, so a refused shape has left the texture untouched up
    // to here.
    m_width = width;
    m_height = height;
    m_texelFormat = format;
    m_mipCount = resultingMips;
    m_bitsPerTexel = getBitsPerTexel(format);
    m_firstLevel = 0;
    // The low-resolution level shares the flag word with the other flags. It is cut to the new
    // chain: level 5 becomes 2 when only 3 levels are left.
    m_textureFlags = (m_textureFlags & ~c_flagLowResMask) | clampLevel(getLowRes(), m_mipCount);
    if (hasLocalData())
    {
        const PResult result = allocateData();
        if (result != PE_RESULT_NO_ERROR)
            return result;
    }
    // Comes after the new block is in place, since marking dirty may also notify the streaming
    // entry.
    markDirty(c_dirtyCreateAndUpload);
    return PE_RESULT_NO_ERROR;
}

// ---- Level data --------------------------------------------------------------------------------

uint8_t* PTexture::getFaceLevelData(uint32_t face, uint32_t level)
{
    PTextureImageBlock* block = getFaceBlock(face);
    if (block == nullptr || block->getData() == nullptr || level >= m_mipCount)
        return nullptr;
    // Levels lie one after another without gaps, largest first, so a level starts at the sum of
    // the sizes before it. The sum is kept in 64 bits so that the test against the block size
    // cannot wrap.
    uint64_t offset = 0;
    for (uint32_t i = 0; i < level; ++i)
        offset += getLevelSize(i);
    // A block smaller than the levels (the data of a shape changed without
    // local data) has no such level.
    if (offset + getLevelSize(level) > block->getSize())
        return nullptr;
    return block->getData() + offset;
}

uint8_t* PTexture::getLevelData(uint32_t level) { return getFaceLevelData(0, level); }

// The source must hold getLevelSize(level) bytes, as there is no length to check it against. Only
// the local copy changes; asking for the upload is left to markDirty.
PResult PTexture::setFaceLevelData(uint32_t face, const void* source, uint32_t level)
{
    if (source == nullptr)
        return PE_RESULT_NULL_POINTER_ARGUMENT;
    uint8_t* target = getFaceLevelData(face, level);
    // A null target covers a face that does not exist, a level past the chain and a texture
    // without local data alike.
    if (target == nullptr)
        return PE_RESULT_UNINITIALIZED_DATA;
    std::memcpy(target, source, getLevelSize(level));
    return PE_RESULT_NO_ERROR;
}

PResult PTexture::setLevelData(uint32_t level, const void* source) { return setFaceLevelData(0, source, level); }

// ---- Flags and levels ------------------------------------------------------------------------------

void PTexture::setLowRes(uint32_t lowRes)
{
    // Cut twice: by c_maxLowRes for the bits reserved in the flags, then by the level count, so
    // that the level really exists.
    const uint32_t clamped = clampLevel(std::min(lowRes, c_maxLowRes), m_mipCount);
    m_textureFlags = (m_textureFlags & ~c_flagLowResMask) | clamped;
    // The level takes effect only at quality levels below 2. With 10 levels and a value of 3,
    // quality 1 starts at level 3 and leaves 7 sub-resources; quality 2 starts at level 0 and uses
    // all 10.
    m_firstLevel = PTextureStreamingManager::s_getTextureQualityLevel() < 2 ? clamped : 0;
    markDirty(c_dirtyCreateAndUpload);
}

namespace
{
// Returns the new word instead of changing the old one, so that the setters below can compare the
// two and skip marking the texture dirty when nothing changed.
uint32_t withBit(uint32_t flags, uint32_t bit, bool set) { return set ? (flags | bit) : (flags & ~bit); }
} // namespace

void PTexture::setStreamed(bool streamed)
{
    const uint32_t flags = withBit(m_textureFlags, c_flagStreamed, streamed);
    if (flags == m_textureFlags)
        return;
    m_textureFlags = flags;
    // The texel data is the same as before, so only creation is asked for and the pending upload
    // range stays as it is.
    markDirty(c_dirtyCreate);
}

void PTexture::setHasProxy(bool hasProxy)
{
    const uint32_t flags = withBit(m_textureFlags, c_flagHasProxy, hasProxy);
    if (flags == m_textureFlags)
        return;
    m_textureFlags = flags;
    markDirty(c_dirtyCreate);
}

void PTexture::setRenderTargetTexture(bool renderTarget)
{
    const uint32_t flags = withBit(m_textureFlags, c_flagRenderTarget, renderTarget);
    if (flags == m_textureFlags)
        return;
    m_textureFlags = flags;
    markDirty(c_dirtyCreate);
}

// The entry's presence is itself the streaming state, so there is no flag to keep in step. Asking
// for the present state does nothing, which lets the destructor call this without a check.
PResult PTexture::setStreaming(bool streaming)
{
    if (streaming == (m_streamingItem != nullptr))
        return PE_RESULT_NO_ERROR;
    if (!streaming)
    {
        PTextureStreaming* item = m_streamingItem;
        // Cleared before the entry is destroyed, so that a notification raised meanwhile finds no
        // entry instead of one that is going away.
        m_streamingItem = nullptr;
        PTextureStreaming::destroy(item);
        return PE_RESULT_NO_ERROR;
    }
    m_streamingItem = PTextureStreaming::create(this);
    // On failure the pointer is null, and the texture simply counts as not streaming.
    return m_streamingItem != nullptr ? PE_RESULT_NO_ERROR : PE_RESULT_OUT_OF_MEMORY;
}

// Moves the start of the levels in use without touching the data. The number of sub-resources
// changes with it, so the upload range is set anew by marking everything dirty.
void PTexture::setFirstLevel(uint32_t level)
{
    m_firstLevel = clampLevel(level, m_mipCount);
    markDirty(c_dirtyCreateAndUpload);
}

// Null is stored as an empty string, which save takes as "not set" and leaves out of the file.
void PTexture::setNameHigh(const char* name) { m_nameHigh = name != nullptr ? name : ""; }

void PTexture::setNameUltra(const char* name) { m_nameUltra = name != nullptr ? name : ""; }

void PTexture::setVariantSizes(uint32_t normal, uint32_t high, uint32_t ultra)
{
    m_sizeNormal = normal;
    m_sizeHigh = high;
    m_sizeUltra = ultra;
}

// ---- Reports -------------------------------------------------------------------------------------------

void PTexture::getDescription(PTextureDescription& description) const
{
    const uint32_t block = getBlockSize(m_texelFormat);
    // Shifting a 32-bit value by 32 or more is undefined, so the shift stops at 31; the sizes are
    // then raised to at least one block.
    const uint32_t first = std::min(m_firstLevel, 31u);
    uint64_t bytes = 0;
    for (uint32_t level = m_firstLevel; level < m_mipCount; ++level)
        bytes += getLevelSize(level);
    description.m_totalBytes = bytes * getFaceCount();
    description.m_width = std::max(block, m_width >> first);
    description.m_height = std::max(block, m_height >> first);
    // The `depth` attribute wins; a volume texture's own depth otherwise.
    const uint64_t depth = m_depth > 0 ? uint64_t(m_depth) : getLevelMultiplier();
    // Cut to 32 bits before the conversion, and raised to 1 because the shift can bring the depth
    // down to 0.
    description.m_depth = std::max(1u, uint32_t(std::min<uint64_t>(depth >> first, UINT32_MAX)));
    description.m_mipCount = m_mipCount;
    description.m_texelFormat = m_texelFormat;
    description.m_faces = getFaceCount();
}

// Sums the chain twice in one walk: all levels, and those from the low-resolution level on. With
// sizes 256, 64, 16 and 4 and a low-resolution level of 1, the results are 340 and 84.
void PTexture::getSizeSummary(PTextureSizeSummary& summary) const
{
    uint64_t total = 0;
    uint64_t fromLowRes = 0;
    for (uint32_t level = 0; level < m_mipCount; ++level)
    {
        const uint64_t size = getLevelSize(level);
        total += size;
        if (level >= getLowRes())
            fromLowRes += size;
    }
    summary.m_name = getName();
    summary.m_totalBytes = total * getFaceCount();
    summary.m_fromLowResOn = fromLowRes * getFaceCount();
}

// ---- Clone ------------------------------------------------------------------------------------------------

PResult PTexture::copyTextureInto(PTexture& target) const
{
    // The block comes first as it may run out of memory; on such a failure the target's shape
    // fields have not been changed.
    PResult result = target.m_imageBlock.resize(m_imageBlock.getSize());
    if (result != PE_RESULT_NO_ERROR)
        return result;
    // Without data both pointers are null, which memcpy must not be given even for 0 bytes.
    if (m_imageBlock.getSize() != 0)
        std::memcpy(target.m_imageBlock.getData(), m_imageBlock.getData(), m_imageBlock.getSize());
    target.m_width = m_width;
    target.m_height = m_height;
    target.m_bitsPerTexel = m_bitsPerTexel;
    target.m_texelFormat = m_texelFormat;
    target.m_mipCount = m_mipCount;
    target.m_firstLevel = m_firstLevel;
    target.m_msaaType = m_msaaType;
    target.m_textureFlags = m_textureFlags;
    target.m_nameHigh = m_nameHigh;
    target.m_nameUltra = m_nameUltra;
    // The target gets a streaming entry of its own, or loses the one it had; the entry of this
    // texture is not shared.
    result = target.setStreaming(m_streamingItem != nullptr);
    if (result != PE_RESULT_NO_ERROR)
        return result;
    return PE_RESULT_NO_ERROR;
}

// The base class copies its part first. The cast relies on the clone having been created as a
// texture of the same kind.
PResult PTexture::cloneData(PObject* clone, PLinkHandler* handler)
{
    PResult result = PRenderDeviceBound::cloneData(clone, handler);
    if (result != PE_RESULT_NO_ERROR)
        return result;
    PTexture* copy = static_cast<PTexture*>(clone);
    result = copyTextureInto(*copy);
    if (result != PE_RESULT_NO_ERROR)
        return result;
    copy->markDirty(c_dirtyCreateAndUpload);
    return PE_RESULT_NO_ERROR;
}

// Overwrites an existing texture, unlike cloneData, which fills a new object. The elements must be
// identical, so a derived kind is refused as well.
bool PTexture::copyInto(PTexture* target)
{
    // Only a texture of the same kind can take the kind's data.
    if (target == nullptr || target == this || target->getElement() != getElement())
        return false;
    if (copyTextureInto(*target) != PE_RESULT_NO_ERROR)
        return false;
    target->markDirty(c_dirtyCreateAndUpload);
    return true;
}

// ---- Load --------------------------------------------------------------------------------------------------

PResult PTexture::readImageBlock(PParser& parser, PTextureImageBlock& block, bool typed)
{
    if (parser.getCurrentElement() != &s_imageBlockElement)
        return refuse(fileObjectName(parser), "an image block is missing");
    int32_t size = 0;
    if (!parser.getAttribute(s_imageBlockSizeIndex, &size) || size < 0)
        return refuse(getName(), "an image block has no size");
    // The bytes follow inside the block: a size beyond what is left of the
    // file is corrupt and must not size an allocation.
    if (uint64_t(size) > remainingBytes(parser))
        return refuse(getName(), "an image block is larger than the file");

    // Plain bytes unless the cases below say otherwise, with one element per byte.
    const PDataTypeInfo* type = dataType(PDATATYPE_UCHAR);
    uint32_t count = uint32_t(size);
    const char* typeName = nullptr;
    parser.exchangeString(s_imageBlockTypenameIndex, typeName);
    // The type name only shows that the values are typed; the element size is chosen by the
    // texture's format. A block of 4096 bytes is read as 1024 values of 4 bytes for R32_FLOAT and
    // as 2048 of 2 bytes for R16_FLOAT.
    if (typed && typeName != nullptr)
    {
        // Older files store float textures as typed values, which the reader
        // turns into the machine's byte order.
        switch (m_texelFormat)
        {
        case PE_TEXEL_FORMAT_R32G32B32A32_FLOAT:
        case PE_TEXEL_FORMAT_R32_FLOAT:
        case PE_TEXEL_FORMAT_R32G32_FLOAT:
            type = dataType(PDATATYPE_UINT);
            count = uint32_t(size) / 4;
            break;
        case PE_TEXEL_FORMAT_R16G16B16A16_FLOAT:
        case PE_TEXEL_FORMAT_R16_FLOAT:
        case PE_TEXEL_FORMAT_R16G16_FLOAT:
        case PE_TEXEL_FORMAT_R11G11B10_FLOAT:
            type = dataType(PDATATYPE_USHORT);
            count = uint32_t(size) / 2;
            break;
        default:
            break;
        }
    }
    // The block is sized in bytes, while count is in elements of the chosen type.
    PResult result = block.resize(uint32_t(size));
    if (result != PE_RESULT_NO_ERROR)
        return result;
    // Into the block's children: the data element comes first.
    if (!parser.nextElement(true))
        return readFailure(parser);
    if (parser.getCurrentElement() != &s_imageBlockDataElement)
        return refuse(getName(), "an image block has no data");
    // An empty block still has its data element, as saveImageBlock writes it, but there is nothing
    // to read from it.
    if (count > 0)
    {
        result = parser.readData(type, block.getData(), count);
        if (result != PE_RESULT_NO_ERROR)
            return result;
    }
    // Onto the data element's end, then on to the block's end (passing
    // anything else it holds), then past it.
    if (!parser.nextElement(true) || !parser.nextElement(true))
        return readFailure(parser);
    result = skipRestOfElement(parser);
    if (result != PE_RESULT_NO_ERROR)
        return result;
    return parser.nextElement(true) ? PE_RESULT_NO_ERROR : readFailure(parser);
}

// Reads the attributes, then the base part, then the image blocks. Values are taken over mostly as
// the file gives them; checkLoadedTexture brings the levels into range and compares the sizes
// afterwards.
PResult PTexture::loadTexture(PParser& parser)
{
    const char* token = nullptr;
    parser.exchangeString(s_texelFormatIndex, token);
    // The format comes first, since the level count further down depends on its block size.
    const PTexelFormatType format = findTexelFormat(token);
    if (format == PE_TEXEL_FORMAT_UNKNOWN)
        return refuse(fileObjectName(parser), "its texelFormat is missing or unknown");
    int32_t width = 0;
    int32_t height = 0;
    if (!parser.getAttribute(s_widthIndex, &width) || !parser.getAttribute(s_heightIndex, &height))
        return refuse(fileObjectName(parser), "its width or height is missing");
    // The attributes are signed. A negative value would become a huge size once converted.
    if (width < 0 || height < 0)
        return refuse(fileObjectName(parser), "its width or height is negative");
    m_width = uint32_t(width);
    m_height = uint32_t(height);
    m_texelFormat = format;
    m_bitsPerTexel = getBitsPerTexel(format);

    int32_t value = 0;
    m_depth = parser.getAttribute(s_depthIndex, &value) ? value : -1;
    if (parser.getAttribute(s_mipmapCountIndex, &value))
        m_mipCount = uint32_t(value);
    // When present, this attribute overrides mipmapCount. It holds one less than the number of
    // levels, so 3 means 4 levels, and the result is limited to what the shape can have.
    if (parser.getAttribute(s_numberMipMapLevelsIndex, &value))
        m_mipCount = std::min(uint32_t(value) + 1, getMaxMipCount(m_width, m_height, m_texelFormat));
    if (parser.getAttribute(s_msaaTypeIndex, &value))
        m_msaaType = uint32_t(value);
    const char* text = nullptr;
    parser.exchangeString(s_nameHighIndex, text);
    if (text != nullptr)
        setNameHigh(text);
    // Reset so that a missing nameUltra is not mistaken for the text of nameHigh.
    text = nullptr;
    parser.exchangeString(s_nameUltraIndex, text);
    if (text != nullptr)
        setNameUltra(text);
    if (parser.getAttribute(s_sizeNormalIndex, &value))
        m_sizeNormal = uint32_t(value);
    if (parser.getAttribute(s_sizeHighIndex, &value))
        m_sizeHigh = uint32_t(value);
    if (parser.getAttribute(s_sizeUltraIndex, &value))
        m_sizeUltra = uint32_t(value);
    PResult result = PE_RESULT_NO_ERROR;
    if (parser.getAttribute(s_streamingIndex, &value))
        result = setStreaming(value != 0);
    if (result != PE_RESULT_NO_ERROR)
        return result;
    if (parser.getAttribute(s_streamedIndex, &value))
        setStreamed(value != 0);
    if (parser.getAttribute(s_hasProxyIndex, &value))
        setHasProxy(value != 0);
    // Read after the level count, because setLowRes limits the value to the levels known at that
    // point.
    if (parser.getAttribute(s_lowResIndex, &value))
        setLowRes(uint32_t(value));
    // Files without the attribute have one block. The first block is read in any case, so the
    // count matters only from 2 on.
    int32_t blockCount = 1;
    parser.getAttribute(s_imageBlockCountIndex, &blockCount);
    // Every counted block is an element of its own further on: a count the
    // rest of the file cannot hold is corrupt and must not size the array.
    if (blockCount < 0 || uint64_t(blockCount) * c_minImageBlockBytes > remainingBytes(parser))
        return refuse(fileObjectName(parser), "its imageBlockCount is beyond the file");

    result = loadDeviceBoundAttributes(parser);
    // The base part has to leave the parser on the first image block, because readImageBlock
    // refuses any other element.
    if (result == PE_RESULT_NO_ERROR)
        result = PObjectSerialization::loadBase(*this, parser);
    if (result == PE_RESULT_NO_ERROR)
        result = readImageBlock(parser, m_imageBlock, true);
    if (result != PE_RESULT_NO_ERROR)
        return result;

    if (blockCount > 1)
    {
        // Drops the blocks of an earlier load, whose array would otherwise be lost when the
        // pointer is replaced.
        releaseExtraBlocks();
        const uint32_t extra = uint32_t(blockCount) - 1;
        m_extraBlocks = static_cast<PTextureImageBlock*>(PMalloc(sizeof(PTextureImageBlock) * size_t(extra)));
        if (m_extraBlocks == nullptr)
            return PE_RESULT_OUT_OF_MEMORY;
        // All blocks are constructed and counted before the first is read, so when reading fails
        // halfway releaseExtraBlocks can still destroy every one of them.
        for (uint32_t i = 0; i < extra; ++i)
            ::new (&m_extraBlocks[i]) PTextureImageBlock();
        m_extraBlockCount = extra;
        for (uint32_t i = 0; i < extra; ++i)
        {
            result = readImageBlock(parser, m_extraBlocks[i], true);
            if (result != PE_RESULT_NO_ERROR)
                return result;
        }
    }

    // A streamed texture is bound by streaming only, never on its own.
    m_loadedAutomaticBind = isAutomaticBind();
    if (isStreamed() && isAutomaticBind())
        setAutomaticBind(false);
    // Comes last, when the shape, the flags and the image data have all been read.
    notifyStreamingIfNeeded(true);
    return PE_RESULT_NO_ERROR;
}

PResult PTexture::checkLoadedTexture()
{
    // Files may claim more levels than the shape has, or none at all: the
    // levels decide every offset and the number of sub-resources.
    const uint32_t maxMips = std::min(c_maxMipCount, std::max(1u, getTypeMaxMipCount()));
    // A negative count in the file has become a huge number by now and is cut to the limit here,
    // while 0 is raised to 1.
    m_mipCount = std::clamp(m_mipCount, 1u, maxMips);
    // Both levels were limited against the count as loaded, so they are limited again now that it
    // may have shrunk.
    m_firstLevel = clampLevel(m_firstLevel, m_mipCount);
    m_textureFlags = (m_textureFlags & ~c_flagLowResMask) | clampLevel(getLowRes(), m_mipCount);

    const uint64_t faceSize = computeFaceDataSize();
    if (!fitsIn32(faceSize))
        return refuse(getName(), "its data does not fit 32-bit sizes");
    // The loop ends at the first face that getFaceBlock does not know, so it needs no count of its
    // own.
    for (uint32_t face = 0;; ++face)
    {
        const PTextureImageBlock* block = getFaceBlock(face);
        if (block == nullptr)
            break;
        // A texture saved without local data carries empty blocks.
        if (block->getSize() == 0 && !hasLocalData())
            continue;
        // The size must match exactly: a shorter block would lack the last levels, and a longer
        // one shows that the shape and the data do not belong together.
        if (block->getSize() != faceSize)
        {
            PError::setLastError("Texture '%s' is refused: image block %u holds %u bytes, its levels %u",
                                 getName() != nullptr ? getName() : "", face, block->getSize(), uint32_t(faceSize));
            return PE_RESULT_CORRUPT_DATA_SOURCE;
        }
    }
    return PE_RESULT_NO_ERROR;
}

// The texture is checked before the parser moves on, and what is left of its element is passed
// over only when both steps succeed.
PResult PTexture::load(PParser& parser)
{
    PResult result = loadTexture(parser);
    if (result == PE_RESULT_NO_ERROR)
        result = checkLoadedTexture();
    return result != PE_RESULT_NO_ERROR ? result : skipRestOfElement(parser);
}

// ---- Save ----------------------------------------------------------------------------------------------------

PResult PTexture::saveImageBlock(PParser& parser, const PTextureImageBlock& block)
{
    const int32_t size = int32_t(block.getSize());
    PResult result = parser.beginElement(&s_imageBlockElement);
    if (result == PE_RESULT_NO_ERROR)
        result = parser.writeAttribute(s_imageBlockSizeIndex, PE_ATTRIBUTE_KIND_INT, &size);
    if (result == PE_RESULT_NO_ERROR)
        result = parser.beginElement(&s_imageBlockDataElement);
    if (result == PE_RESULT_NO_ERROR && size > 0)
        result = parser.writeData(dataType(PDATATYPE_UCHAR), block.getData(), uint32_t(size));
    if (result == PE_RESULT_NO_ERROR)
        result = parser.endElement(&s_imageBlockDataElement);
    if (result == PE_RESULT_NO_ERROR)
        result = parser.endElement(&s_imageBlockElement);
    return result;
}

PResult PTexture::save(PParser& parser)
{
    const char* token = getTexelFormatToken(m_texelFormat);
    // Tested before anything is written, so a texture of unknown format leaves no half-written
    // element behind.
    if (token == nullptr)
        return PE_RESULT_INVALID_ARGUMENT;
    // The attribute table below points into this array, so the order here and the indices used
    // there have to be changed together.
    const int32_t values[] = {int32_t(m_width),
                              int32_t(m_height),
                              int32_t(m_msaaType),
                              int32_t(m_mipCount),
                              m_streamingItem != nullptr ? 1 : 0,
                              isStreamed() ? 1 : 0,
                              hasProxy() ? 1 : 0,
                              int32_t(getLowRes()),
                              int32_t(m_sizeNormal),
                              int32_t(m_sizeHigh),
                              int32_t(m_sizeUltra)};
    struct Attribute
    {
        int32_t m_index;
        int32_t m_kind;
        const void* m_value; // null: not written
    };
    // In the order files carry them; the names only when set.
    const Attribute attributes[] = {
        {s_widthIndex, PE_ATTRIBUTE_KIND_INT, &values[0]},
        {s_heightIndex, PE_ATTRIBUTE_KIND_INT, &values[1]},
        {s_texelFormatIndex, PE_ATTRIBUTE_KIND_STRING, token},
        {s_msaaTypeIndex, PE_ATTRIBUTE_KIND_INT, &values[2]},
        {s_mipmapCountIndex, PE_ATTRIBUTE_KIND_INT, &values[3]},
        {s_streamingIndex, PE_ATTRIBUTE_KIND_INT, &values[4]},
        {s_streamedIndex, PE_ATTRIBUTE_KIND_INT, &values[5]},
        {s_hasProxyIndex, PE_ATTRIBUTE_KIND_INT, &values[6]},
        {s_lowResIndex, PE_ATTRIBUTE_KIND_INT, &values[7]},
        {s_nameHighIndex, PE_ATTRIBUTE_KIND_STRING, m_nameHigh.isEmpty() ? nullptr : m_nameHigh.c_str()},
        {s_nameUltraIndex, PE_ATTRIBUTE_KIND_STRING, m_nameUltra.isEmpty() ? nullptr : m_nameUltra.c_str()},
        {s_sizeNormalIndex, PE_ATTRIBUTE_KIND_INT, &values[8]},
        {s_sizeHighIndex, PE_ATTRIBUTE_KIND_INT, &values[9]},
        {s_sizeUltraIndex, PE_ATTRIBUTE_KIND_INT, &values[10]},
    };
    PResult result = PE_RESULT_NO_ERROR;
    for (const Attribute& attribute : attributes)
    {
        // After the first failure the remaining attributes are passed over, and the steps below
        // are skipped in the same way, so the first error is the one returned.
        if (result == PE_RESULT_NO_ERROR && attribute.m_value != nullptr)
            result = parser.writeAttribute(attribute.m_index, attribute.m_kind, attribute.m_value);
    }
    if (result == PE_RESULT_NO_ERROR)
        result = saveDeviceBoundAttributes(parser);
    if (result == PE_RESULT_NO_ERROR)
        result = PObjectSerialization::saveBase(*this, parser);
    // Follows the attributes and the base part, which is the order loadTexture reads them in.
    if (result == PE_RESULT_NO_ERROR)
        result = saveImageBlock(parser, m_imageBlock);
    return result;
}

// Ties the texture's element to the two functions above, which pass the call on to load and save
// of the object.
bool PTexture::registerSerialization()
{
    return PObjectSerialization::registerType(&s_element, &loadTextureFunction, &saveTextureFunction);
}

void PTexture::addSchemaElements(PParser& parser)
{
    parser.addSchemaElement(&s_imageBlockElement);
    parser.addSchemaElement(&s_imageBlockDataElement);
    parser.addSchemaElement(&s_element);
}

// Gives the first texture the iterator finds in the file's database. Null means that there was no
// file name, that the database could not be resolved or locked, or that it holds no texture.
PTexture* collectTextures(const char* fileName)
{
    uint32_t id = 0;
    if (fileName == nullptr || PLinkResolver::getDatabase(&id, fileName, nullptr, false) != PE_RESULT_NO_ERROR)
        return nullptr;
    PDatabaseReadLock lock(id, true);
    PTexture* texture = nullptr;
    if (lock.getDatabase() != nullptr)
    {
        PDatabaseListableIterator walk(lock.getDatabase(), &PTexture::s_element);
        texture = static_cast<PTexture*>(walk.next());
    }
    return texture;
}

} // namespace PSSG
