// PSSGTexture.h
// PTexture holds one texture on the CPU side: its size, texel format, mip
// levels and the texel data kept in memory, read from and written to
// database files and handed to the render back end, which builds the device
// texture from it. The level-size and layout rules here are what the back
// end, texture streaming and the texture tools compute offsets with: level
// L of an image is max(B, height >> L) x max(B, width >> L) x bits / 8 bytes
// (B = 4 for block-compressed formats, else 1), levels lie one after the
// other from the largest with no padding. Sizes are computed in 64 bits and
// a shape whose data would not fit 32 bits is refused.
//
// The cube-map, array and volume textures refine it: a cube map holds six
// faces (image block 0 and five more), an array texture refers to other
// textures as its slices and keeps no data of its own, a volume texture
// multiplies every level by its depth. getDefaultTexture gives the 1x1
// textures the renderer binds where a texture is missing.
#pragma once

#include "common/commoncore/tvExport.h"
#include "common/commoncore/tvString.h"
#include "common/commoncore/tvVector.h"
#include "scenegraph/os/PSSGResult.h"
#include "scenegraph/renderdata/PSSGRenderDeviceBound.h"

#include <cstdint>

namespace PSSG
{
class PElement;
class PLinkHandler;
class PParser;
class PTexture;
class PTextureStreaming;

// The region of a sub-resource that changed: texel bounds, left/top/front
// inclusive and right/bottom/back exclusive. Copied whole and handed on to
// the upload code.
struct PTextureRegion
{
    uint32_t m_left;
    uint32_t m_top;
    uint32_t m_front;
    uint32_t m_right;
    uint32_t m_bottom;
    uint32_t m_back;
};
static_assert(sizeof(PTextureRegion) == 24, "a dirty region is 24 bytes");

// Which sub-resources (face x level, counted from the first level) changed.
struct PTextureDirtyRange
{
    // Count that means "every sub-resource".
    static constexpr uint32_t c_all = 0xFFFFFFFFu;

    uint32_t m_firstSubResource;
    uint32_t m_count;
    const PTextureRegion* m_region; // null: the whole sub-resources
};

// One buffer of texel data. Blocks above c_largeBlockThreshold bytes come
// from page-level memory (rounded up to whole pages), so that the heap's
// size classes never hold a giant texture; smaller ones from the engine heap
// with exactly the bytes asked for. Resizing never keeps the old contents.
class TV_EXPORT PTextureImageBlock
{
public:
    // 200 MiB: a block above this is a large block.
    static constexpr uint32_t c_largeBlockThreshold = 209715200u;
    // Granularity of the page-level allocation of large blocks.
    static constexpr uint32_t c_largeBlockPageSize = 4096u;
    // The tag blocks are allocated under until setTag changes it.
    static constexpr const char* c_defaultTag = "PTextureImageBlock";

    PTextureImageBlock();
    // Releases the data.
    ~PTextureImageBlock();
    PTextureImageBlock(const PTextureImageBlock&) = delete;
    PTextureImageBlock& operator=(const PTextureImageBlock&) = delete;

    // Makes the block size bytes (contents undefined). Nothing when the size
    // is already size; 0 leaves it empty. 0; 13 when a large block cannot be
    // had (the block is then empty).
    PResult resize(uint32_t size);
    // Frees the data; the block is empty afterwards.
    void release();

    uint8_t* getData() { return m_data; }
    const uint8_t* getData() const { return m_data; }
    // Bytes of texel data (as asked for, not rounded).
    uint32_t getSize() const { return m_size; }
    // Pages of a large block; 0 for a block from the engine heap.
    uint32_t getLargeAllocationHandle() const { return m_largeHandle; }
    const char* getTag() const { return m_tag; }
    // tag must be a literal that outlives the block; null restores the default.
    void setTag(const char* tag) { m_tag = tag != nullptr ? tag : c_defaultTag; }

    // True for a size that takes the large-allocation path.
    static bool isLargeBlock(uint64_t size) { return size > c_largeBlockThreshold; }
    // Bytes actually allocated for a block of size bytes: size for a normal
    // block, size rounded up to whole pages for a large one.
    static uint64_t getAllocationSize(uint64_t size);

private:
    uint8_t* m_data;        // owned
    uint32_t m_size;        // bytes of texel data
    uint32_t m_largeHandle; // pages of a large block, else 0
    const char* m_tag;
};

// What the back end needs to create the device texture.
struct PTextureDescription
{
    uint64_t m_totalBytes; // faces x the level sizes from the first level on
    uint32_t m_width;      // at the first level, at least B
    uint32_t m_height;
    uint32_t m_depth; // at the first level, at least 1
    uint32_t m_mipCount;
    int32_t m_texelFormat;
    uint32_t m_faces;
};

// A texture's memory, for the texture reports.
struct PTextureSizeSummary
{
    const char* m_name;      // the texture's name (may be null)
    uint64_t m_totalBytes;   // all levels of all faces
    uint64_t m_fromLowResOn; // the levels from lowRes on, all faces
};

class TV_EXPORT PTexture : public PRenderDeviceBound
{
public:
    enum PTexelFormatType : int32_t
    {
        PE_TEXEL_FORMAT_R8_UNORM = 0,
        PE_TEXEL_FORMAT_R8_UINT = 1,
        PE_TEXEL_FORMAT_R8G8_UNORM = 2,
        PE_TEXEL_FORMAT_R16_UINT = 3,
        PE_TEXEL_FORMAT_R16_UNORM = 4,
        PE_TEXEL_FORMAT_R32_UINT = 5,
        PE_TEXEL_FORMAT_R16G16_UNORM = 6,
        PE_TEXEL_FORMAT_R8G8B8A8_UNORM = 7,
        PE_TEXEL_FORMAT_B8G8R8X8_UNORM = 8,
        PE_TEXEL_FORMAT_B8G8R8A8_UNORM = 9,
        PE_TEXEL_FORMAT_R16G16B16A16_UNORM = 10,
        PE_TEXEL_FORMAT_R10G10B10A2_UNORM = 11,
        PE_TEXEL_FORMAT_BC1 = 12,
        PE_TEXEL_FORMAT_BC2 = 13,
        PE_TEXEL_FORMAT_BC3 = 14,
        PE_TEXEL_FORMAT_BC4 = 15,
        PE_TEXEL_FORMAT_BC5 = 16,
        PE_TEXEL_FORMAT_BC6_SF16 = 17,
        PE_TEXEL_FORMAT_BC6_UF16 = 18,
        PE_TEXEL_FORMAT_BC7 = 19,
        PE_TEXEL_FORMAT_R16G16B16A16_FLOAT = 20,
        PE_TEXEL_FORMAT_R32G32B32A32_FLOAT = 21,
        PE_TEXEL_FORMAT_R16_FLOAT = 22,
        PE_TEXEL_FORMAT_R32_FLOAT = 23,
        PE_TEXEL_FORMAT_R16G16_FLOAT = 24,
        PE_TEXEL_FORMAT_R32G32_FLOAT = 25,
        PE_TEXEL_FORMAT_R32G32B32_FLOAT = 26,
        PE_TEXEL_FORMAT_R11G11B10_FLOAT = 27,
        PE_TEXEL_FORMAT_DEPTH16 = 28,
        PE_TEXEL_FORMAT_DEPTH24 = 29,
        PE_TEXEL_FORMAT_DEPTH32 = 30,
        PE_TEXEL_FORMAT_DEPTH32_STENCIL8 = 31,
        PE_TEXEL_FORMAT_LIN_R8_UNORM = 32,
        PE_TEXEL_FORMAT_LIN_R8G8_UNORM = 33,
        PE_TEXEL_FORMAT_LIN_R8G8B8A8_UNORM = 34,
        PE_TEXEL_FORMAT_LIN_R32_FLOAT = 35,
        PE_TEXEL_FORMAT_UNKNOWN = 36,
    };
    static constexpr int32_t c_texelFormatCount = 37; // UNKNOWN included

    // ---- Texture flags ------------------------------------------------------
    static constexpr uint32_t c_flagLowResMask = 0x03;   // lowRes, 0 to 3
    static constexpr uint32_t c_flagStreamed = 0x08;     // data comes from streaming
    static constexpr uint32_t c_flagHasProxy = 0x10;     // a proxy stands in while streaming
    static constexpr uint32_t c_flagRenderTarget = 0x20; // also bound as a render or depth target
    static constexpr uint32_t c_maxLowRes = 3;
    // A texture has at most this many levels: 32-bit sizes halve to 1 in 32
    // steps, plus the 1x1 level.
    static constexpr uint32_t c_maxMipCount = 33;
    // Objects per growth of a database's texture pools: a level database
    // holds textures by the dozen.
    static constexpr int32_t c_poolGrowth = 32;

    PTexture(PDatabase* database, const char* name);
    // Frees the dirty region, destroys the streaming item and the platform
    // data, releases image block 0 and every extra block.
    ~PTexture() override;

    const PElement* getElement() const override;
    bool isTypeOf(const PElement* type) const override;

    // ---- Device-bound operations --------------------------------------------
    // Image block 0 sized to the sum of the level sizes: 0; 13 without
    // memory; 5 when the sum does not fit 32 bits (nothing changes then).
    PResult allocateData() override;
    void freeData() override;
    // markDirty (flags, every sub-resource).
    void markDirty(uint32_t flags) override;
    // Bytes of one level of one face, for any level number (levels past
    // the last halving hold one texel or block); 0 when that does not fit
    // 32 bits.
    uint32_t getLevelSize(uint32_t level) const override;
    void setDataTag(const char* tag) override;
    uint32_t getDataSize() const override;

    // ORs flags in and advances the change counter (nothing for flags 0).
    // With c_dirtyUpload it records the range: first sub-resource from it,
    // count clamped to the sub-resource count, and a copy of its region
    // (replacing the previous copy). A streamed texture tells streaming.
    void markDirty(uint32_t flags, const PTextureDirtyRange& range);
    // After an upload of done sub-resources: the dirty range moves past them;
    // only when none is left are flags cleared (advancing the counter).
    void clearDirty(uint32_t flags, uint32_t subResourcesDone);
    // Clears flags at once, whatever sub-resources are left.
    using PRenderDeviceBound::clearDirty;

    // ---- Shape ----------------------------------------------------------------
    // Sets width, height, format and mip count (0: the largest possible, at
    // least 1), first level 0 (lowRes kept below the mip count); allocates the
    // data when localData is set and marks dirty (3). 0; 0 without change
    // when all four match and force is false; 5 for a block-compressed size
    // that is not a multiple of 4, UNKNOWN or an invalid format, a mip count
    // above c_maxMipCount or a shape whose data does not fit 32 bits (nothing
    // changes then); else the result of allocateData.
    PResult setSizeAndFormat(uint32_t width, uint32_t height, PTexelFormatType format, uint32_t mipCount, bool force);

    uint32_t getWidth() const { return m_width; }
    uint32_t getHeight() const { return m_height; }
    uint32_t getBitsPerTexel() const { return m_bitsPerTexel; }
    PTexelFormatType getTexelFormat() const { return m_texelFormat; }
    uint32_t getMipCount() const { return m_mipCount; }
    uint32_t getFirstLevel() const { return m_firstLevel; }
    uint32_t getMsaaType() const { return m_msaaType; }
    void setMsaaType(uint32_t type) { m_msaaType = type; }
    uint32_t getTextureFlags() const { return m_textureFlags; }
    // Clears the bits of clear, then sets those of set.
    void changeTextureFlags(uint32_t clear, uint32_t set) { m_textureFlags = (m_textureFlags & ~clear) | set; }
    // 6 for a cube map, the slice count of an array texture, else 1.
    virtual uint32_t getFaceCount() const;
    // faces x (mip count - first level).
    uint32_t getSubResourceCount() const;
    // The largest mip count this kind of texture allows for its shape (the
    // volume texture also counts the halvings of its depth).
    virtual uint32_t getTypeMaxMipCount() const;

    // ---- Level data -------------------------------------------------------------
    // Start of level in image block 0; null for a level at or past the mip
    // count or without data.
    uint8_t* getLevelData(uint32_t level);
    // The same for one face of a cube map (face 0 is image block 0); null for
    // a face the texture does not have.
    uint8_t* getFaceLevelData(uint32_t face, uint32_t level);
    // Copies one level's bytes (getLevelSize bytes) from source. 1 for a null
    // source; 21 when the level or its data does not exist.
    PResult setLevelData(uint32_t level, const void* source);
    PResult setFaceLevelData(uint32_t face, const void* source, uint32_t level);

    // ---- Flags and levels -----------------------------------------------------
    // lowRes clamped to 0..3 and kept below the mip count; first level becomes
    // it while the streaming quality level is below 2, else 0; marks dirty (3).
    void setLowRes(uint32_t lowRes);
    uint32_t getLowRes() const { return m_textureFlags & c_flagLowResMask; }
    // Set or clear the flag; a change marks dirty (1).
    void setStreamed(bool streamed);
    bool isStreamed() const { return (m_textureFlags & c_flagStreamed) != 0; }
    void setHasProxy(bool hasProxy);
    bool hasProxy() const { return (m_textureFlags & c_flagHasProxy) != 0; }
    // Bit 5: set by the render target that draws into this texture.
    void setRenderTargetTexture(bool renderTarget);
    bool isRenderTargetTexture() const { return (m_textureFlags & c_flagRenderTarget) != 0; }
    // Creates or destroys the streaming item; nothing when it already
    // matches. 13 when an item cannot be made.
    PResult setStreaming(bool streaming);
    // The texture's streaming entry (owned), or null when it does not stream.
    PTextureStreaming* getStreamingItem() const { return m_streamingItem; }
    // Stores the first level the device texture uses, clamped below the mip
    // count (0 without levels), and marks dirty (3).
    void setFirstLevel(uint32_t level);

    // ---- Streaming data ---------------------------------------------------------
    const char* getNameHigh() const { return m_nameHigh.c_str(); }
    const char* getNameUltra() const { return m_nameUltra.c_str(); }
    void setNameHigh(const char* name);
    void setNameUltra(const char* name);
    uint32_t getSizeNormal() const { return m_sizeNormal; }
    uint32_t getSizeHigh() const { return m_sizeHigh; }
    uint32_t getSizeUltra() const { return m_sizeUltra; }
    void setVariantSizes(uint32_t normal, uint32_t high, uint32_t ultra);
    // The texture streaming loaded for this one (not owned), or null.
    PTexture* getStreamedReplacement() const { return m_streamedReplacement; }
    void setStreamedReplacement(PTexture* texture) { m_streamedReplacement = texture; }
    // automaticBind as it stood right after loading.
    bool getLoadedAutomaticBind() const { return m_loadedAutomaticBind; }

    // ---- Editor marking ----------------------------------------------------------
    // Editor-only data: the texture serves the editor's tools (a capture the
    // editor bakes) and is kept with their data.
    void setEditorOnlyData(bool editorOnly) { m_editorOnlyData = editorOnly; }
    bool isEditorOnlyData() const { return m_editorOnlyData; }
    // Assigns the texture to the texture memory block named name (static
    // text, not copied), with the block's editor flag; the texture reports
    // count its memory under that block.
    virtual void setMemoryBlock(const char* name, bool editor)
    {
        m_memoryBlockName = name;
        m_memoryBlockEditor = editor;
    }
    // Null while the texture belongs to no block.
    const char* getMemoryBlockName() const { return m_memoryBlockName; }
    bool isMemoryBlockEditor() const { return m_memoryBlockEditor; }

    // ---- Dirty range ------------------------------------------------------------
    uint32_t getFirstDirtySubResource() const { return m_firstDirtySubResource; }
    uint32_t getDirtySubResourceCount() const { return m_dirtySubResourceCount; }
    // The copy of the last range's region, or null.
    const PTextureRegion* getDirtyRegion() const { return m_dirtyRegion; }

    // ---- Image blocks ------------------------------------------------------------
    PTextureImageBlock& getImageBlock() { return m_imageBlock; }
    const PTextureImageBlock& getImageBlock() const { return m_imageBlock; }
    // The `depth` attribute as loaded; -1 when absent.
    int32_t getDepthAttribute() const { return m_depth; }
    // Blocks beyond the first that a file held (a cube map takes them over).
    uint32_t getExtraImageBlockCount() const { return m_extraBlockCount; }
    PTextureImageBlock* getExtraImageBlock(uint32_t index);

    // ---- Reports ------------------------------------------------------------------
    void getDescription(PTextureDescription& description) const;
    void getSizeSummary(PTextureSizeSummary& summary) const;
    // Copies this texture's data and shape into target (the reload of a
    // texture's data) and marks it dirty (3). False for a null target, one of
    // another kind, or a failing copy.
    bool copyInto(PTexture* target);

    // ---- Files ----------------------------------------------------------------------
    // Reads the element the parser stands on: the attributes, the
    // device-bound and object bases, then image block 0 (and the further
    // blocks imageBlockCount announces). 6 with the error recorded for a missing or unusable attribute, block or data
    // element, an image block whose size does not match the levels, a count
    // the file cannot hold or a shape whose data does not fit 32 bits.
    PResult load(PParser& parser);
    // 5 for an UNKNOWN format; else the first failing write.
    PResult save(PParser& parser);
    // The device-bound copy, then image block 0, the shape, flags and names,
    // and a streaming item when the original has one (not the variant sizes,
    // the depth attribute or extra blocks); the copy is marked dirty (3).
    PResult cloneData(PObject* clone, PLinkHandler* handler) override;
    static bool registerSerialization();
    // Announces TEXTUREIMAGEBLOCK, TEXTUREIMAGEBLOCKDATA and TEXTURE to a
    // writer that needs its schema ahead.
    static void addSchemaElements(PParser& parser);

    // ---- Format tables ------------------------------------------------------------
    // The format's name ("R8_UNORM" ...); "UNKNOWN" for a value outside 0..36.
    static const char* s_getTexelFormatName(int32_t format);
    // Bits per texel; 0 for UNKNOWN and values outside the table.
    static uint32_t getBitsPerTexel(int32_t format);
    static bool isBlockCompressed(int32_t format) { return format >= 12 && format <= 19; }
    // 4 for block-compressed formats, else 1.
    static uint32_t getBlockSize(int32_t format) { return isBlockCompressed(format) ? 4u : 1u; }
    // The largest mip count for a shape: halvings while width or height is
    // at least the block size (1 for 1x1, 9 for 256x256, 7 for 256x256 BC).
    static uint32_t getMaxMipCount(uint32_t width, uint32_t height, int32_t format);
    // A DXGI format code mapped to a texel format; UNKNOWN when none.
    static PTexelFormatType getTexelFormatFromDXGI(uint32_t code);
    // The linear twin of a format (0 to 32, 2 to 33, 7 to 34, 23 to 35), else
    // the format itself.
    static PTexelFormatType getLinearFormat(PTexelFormatType format);
    static bool isLargeBlock(uint64_t size) { return PTextureImageBlock::isLargeBlock(size); }
    // The format of a texelFormat token (first exact, case-sensitive match);
    // UNKNOWN for null or an unknown token.
    static PTexelFormatType findTexelFormat(const char* token);
    // The token written for a format; null for UNKNOWN and values outside.
    static const char* getTexelFormatToken(int32_t format);
    // Bytes of level of one image of that shape, in 64 bits (never wraps).
    static uint64_t computeLevelSize(uint32_t width, uint32_t height, int32_t format, uint32_t level);
    // Bytes of levels 0..mipCount-1 of one image, in 64 bits.
    static uint64_t computeImageSize(uint32_t width, uint32_t height, int32_t format, uint32_t mipCount);

    // "TEXTURE" (parent "RENDERINTERFACEBOUND") and its attribute indices.
    static PElement s_element;
    static int32_t s_widthIndex;
    static int32_t s_heightIndex;
    static int32_t s_texelFormatIndex;
    static int32_t s_mipmapCountIndex;
    static int32_t s_msaaTypeIndex;
    static int32_t s_streamingIndex;
    static int32_t s_streamedIndex;
    static int32_t s_hasProxyIndex;
    static int32_t s_lowResIndex;
    static int32_t s_nameHighIndex;
    static int32_t s_nameUltraIndex;
    static int32_t s_sizeNormalIndex;
    static int32_t s_sizeHighIndex;
    static int32_t s_sizeUltraIndex;
    static int32_t s_depthIndex;
    static int32_t s_numberMipMapLevelsIndex;
    static int32_t s_imageBlockCountIndex;
    // "TEXTUREIMAGEBLOCK" (size, typename) and "TEXTUREIMAGEBLOCKDATA".
    static PElement s_imageBlockElement;
    static int32_t s_imageBlockSizeIndex;
    static int32_t s_imageBlockTypenameIndex;
    static PElement s_imageBlockDataElement;

protected:
    // The plain load without the final check of the data against the shape.
    PResult loadTexture(PParser& parser);
    // After a kind's whole load: clamps the mip count to getTypeMaxMipCount,
    // requires at least one level, keeps first level and lowRes below the
    // mip count and checks every image block against the level sizes (an
    // empty block passes when the texture was saved without local data). 6
    // with the error recorded.
    PResult checkLoadedTexture();
    // Writes one image block child (size, then the bytes as "uchar").
    static PResult saveImageBlock(PParser& parser, const PTextureImageBlock& block);
    // The face's block: 0 is image block 0; others are the kind's (a cube
    // map's faces 1 to 5); null when absent.
    virtual PTextureImageBlock* getFaceBlock(uint32_t face);
    // Sum of the level sizes of one face, in 64 bits.
    uint64_t computeFaceDataSize() const;
    // Drops the extra blocks a file held.
    void releaseExtraBlocks();
    // Tells streaming that the texture changed, when it streams.
    void notifyStreamingIfNeeded(bool onLoad);
    // What every level of the kind holds in images of the plane: 1, the
    // depth of a volume texture.
    virtual uint64_t getLevelMultiplier() const { return 1; }
    // Copies the texture's data and shape (and the kind's own part) into
    // target, a texture of the same kind; the object base is not copied.
    // 13 without memory.
    virtual PResult copyTextureInto(PTexture& target) const;
    // Reads one image-block child into block (the parser on its start tag,
    // left after its end tag). typed: a `typename` may ask for typed values.
    PResult readImageBlock(PParser& parser, PTextureImageBlock& block, bool typed);

    PTextureImageBlock m_imageBlock;
    uint32_t m_width;
    uint32_t m_height;
    uint32_t m_bitsPerTexel;
    PTexelFormatType m_texelFormat;
    uint32_t m_mipCount;
    uint32_t m_firstLevel;
    uint32_t m_msaaType;
    uint32_t m_textureFlags;
    CommonCore::tvString m_nameHigh;
    CommonCore::tvString m_nameUltra;
    PTexture* m_streamedReplacement;    // not owned
    PTextureStreaming* m_streamingItem; // owned, present while streaming
    PTextureRegion* m_dirtyRegion;      // owned copy, engine heap
    uint32_t m_firstDirtySubResource;
    uint32_t m_dirtySubResourceCount;
    uint32_t m_sizeNormal;
    uint32_t m_sizeHigh;
    uint32_t m_sizeUltra;
    int32_t m_depth; // the `depth` attribute, -1 when absent
    uint32_t m_extraBlockCount;
    PTextureImageBlock* m_extraBlocks; // owned array, engine heap
    bool m_loadedAutomaticBind;
    bool m_editorOnlyData = false;
    bool m_memoryBlockEditor = false;
    const char* m_memoryBlockName = nullptr; // static text
};

// A cube map: face 0 is the texture's image block 0, faces 1 to 5 follow
// in that order, each holding its own full chain of levels.
class TV_EXPORT PCubeMapTexture : public PTexture
{
public:
    static constexpr uint32_t c_faceCount = 6;

    PCubeMapTexture(PDatabase* database, const char* name);
    ~PCubeMapTexture() override;

    const PElement* getElement() const override;
    bool isTypeOf(const PElement* type) const override;

    // Every face sized to the sum of the level sizes.
    PResult allocateData() override;
    void freeData() override;
    void setDataTag(const char* tag) override;
    // The sum of the six faces.
    uint32_t getDataSize() const override;
    uint32_t getFaceCount() const override { return c_faceCount; }

    // Face 0 to 5; null for another index.
    PTextureImageBlock* getFace(uint32_t face);

    // The plain load, then faces 1 to 5 from the extra blocks the file held
    // (more than five are dropped) or from the next five children.
    PResult load(PParser& parser);
    // The plain save, then faces 1 to 5 as five more image-block children.
    PResult save(PParser& parser);
    PResult cloneData(PObject* clone, PLinkHandler* handler) override;
    static bool registerSerialization();

    // "CUBEMAPTEXTURE" (parent "TEXTURE").
    static PElement s_element;

protected:
    PTextureImageBlock* getFaceBlock(uint32_t face) override;
    PResult copyTextureInto(PTexture& target) const override;

private:
    PTextureImageBlock m_faces[c_faceCount - 1]; // faces 1 to 5
};

// An array texture: its slices are other textures of the same shape, not
// owned (a slot may be null); it keeps no data of its own. Every array
// texture is in the process-wide array-texture registry from construction
// to destruction, so a reload of a slice can find the arrays that use it.
class TV_EXPORT PArrayTexture : public PTexture
{
public:
    PArrayTexture(PDatabase* database, const char* name);
    // Leaves the registry.
    ~PArrayTexture() override;

    const PElement* getElement() const override;
    bool isTypeOf(const PElement* type) const override;

    // The slice count.
    uint32_t getFaceCount() const override { return m_slices.size(); }
    uint32_t getSliceCount() const { return m_slices.size(); }
    // Null for an index out of range or an empty slot.
    PTexture* getSlice(uint32_t index) const;

    // Resizes the slice vector (new slots null; a change marks dirty (3)),
    // then setSizeAndFormat without force. 13 when the vector cannot grow.
    PResult setSizeAndFormatArray(uint32_t sliceCount, uint32_t width, uint32_t height, PTexelFormatType format,
                                  uint32_t mipCount);
    // The same with the shape of texture; on success also its lowRes. 1 for
    // a null texture.
    PResult setSizeAndFormatFrom(uint32_t sliceCount, const PTexture* texture);
    // 3 for an index at or past the slice count; 5 for a texture of another
    // shape (nothing changes). The array's variant sizes follow the slices;
    // a texture given marks dirty (2).
    PResult setSlice(uint32_t index, PTexture* texture);

    PResult cloneData(PObject* clone, PLinkHandler* handler) override;

    // "ARRAYTEXTURE" (parent "TEXTURE").
    static PElement s_element;

    // ---- The array-texture registry -------------------------------------------
    // Made at start-up and destroyed at shut-down; while it is absent array
    // textures are simply not entered. 13 without memory.
    static PResult s_initialiseRegistry();
    static void s_terminateRegistry();
    // Arrays registered now.
    static uint32_t s_getRegisteredCount();
    // Marks dirty (3) every registered array that uses texture as a slice
    // (the hot reload of a changed texture). Answers how many were marked.
    static uint32_t s_markArraysUsing(const PTexture* texture);

private:
    CommonCore::tvVector<PTexture*> m_slices;
};

// A volume texture: every level holds depth slices (depth does not shrink
// from level to level).
class TV_EXPORT PTexture3D : public PTexture
{
public:
    PTexture3D(PDatabase* database, const char* name);
    ~PTexture3D() override;

    const PElement* getElement() const override;
    bool isTypeOf(const PElement* type) const override;

    // The plain level size times depth (0 when that does not fit 32 bits).
    uint32_t getLevelSize(uint32_t level) const override;
    uint32_t getTypeMaxMipCount() const override;
    uint32_t getVolumeDepth() const { return m_volumeDepth; }
    // 1 + floor(log2(depth)) for depth >= 1, 0 for 0.
    static uint32_t getDepthLevels(uint32_t depth);

    // 3 when mipCount exceeds the depth's levels; mip count 0 becomes the
    // larger of the plane's and the depth's; a new depth forces the resize.
    // Else setSizeAndFormat's result.
    PResult setSizeAndFormat3D(uint32_t width, uint32_t height, uint32_t depth, PTexelFormatType format,
                               uint32_t mipCount);

    // depth_ (absent: 1), the plain load, then the plain `depth` when above 0.
    PResult load(PParser& parser);
    PResult save(PParser& parser);
    PResult cloneData(PObject* clone, PLinkHandler* handler) override;
    static bool registerSerialization();

    // "TEXTURE3D" (parent "TEXTURE"): depth_.
    static PElement s_element;
    static int32_t s_volumeDepthIndex;

protected:
    uint64_t getLevelMultiplier() const override { return m_volumeDepth; }
    PResult copyTextureInto(PTexture& target) const override;

private:
    uint32_t m_volumeDepth;
};

// The textures the renderer binds where one is missing, made on first use
// in the internal database and kept for the process.
enum PDefaultTextureKind : int32_t
{
    PE_DEFAULT_TEXTURE_2D = 0,
    PE_DEFAULT_TEXTURE_3D = 1,
    PE_DEFAULT_TEXTURE_CUBE = 2,
    PE_DEFAULT_TEXTURE_ARRAY = 3,
};
// The default texture of kind: 1x1 R8G8B8A8_UNORM with one level whose
// texel is 0. Null for another kind or when it cannot be made.
TV_EXPORT PTexture* getDefaultTexture(int32_t kind);
// Forgets the cached pointers (the internal database was unloaded).
TV_EXPORT void resetDefaultTextures();

// The first texture, in listing order, of the database loaded under that
// file name (PDatabase::collectTextures of the renderer's look-ups), taken
// under the database's read lock; null when no such database is loaded or
// it holds no texture. Never loads anything.
TV_EXPORT PTexture* collectTextures(const char* fileName);

} // namespace PSSG
