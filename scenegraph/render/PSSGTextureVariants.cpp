// PSSGTextureVariants.cpp
// The cube-map, array and volume textures, the array-texture registry and
// the default textures.
#include "scenegraph/core/PSSGDatabase.h"
#include "scenegraph/core/PSSGElement.h"
#include "scenegraph/core/PSSGLinkResolver.h"
#include "scenegraph/io/PSSGDatabaseReadWrite.h"
#include "scenegraph/io/PSSGParser.h"
#include "scenegraph/os/PSSGMemorySystem.h"
#include "scenegraph/os/PSSGOS.h"
#include "scenegraph/render/PSSGTexture.h"
#include "scenegraph/render/PSSGTextureStreamingManager.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace PSSG
{
namespace
{
// The unchecked downcast holds because registerSerialization pairs this function with
// PCubeMapTexture's own element; registering it for another type would break it.
PResult loadCubeFunction(PObject& object, PParser& parser)
{
    return static_cast<PCubeMapTexture&>(object).load(parser);
}
PResult saveCubeFunction(PObject& object, PParser& parser)
{
    return static_cast<PCubeMapTexture&>(object).save(parser);
}
PResult loadVolumeFunction(PObject& object, PParser& parser) { return static_cast<PTexture3D&>(object).load(parser); }
PResult saveVolumeFunction(PObject& object, PParser& parser) { return static_cast<PTexture3D&>(object).save(parser); }

// Pairs the attribute's name with the index variable; load and save address the depth through
// s_volumeDepthIndex, not by name.
PAttributeDefinition s_volumeAttributes[] = {
    {"depth_", &PTexture3D::s_volumeDepthIndex, PE_ATTRIBUTE_KIND_INT},
};

// Copies source's bytes into target, sized alike. 13 without memory.
PResult copyBlock(PTextureImageBlock& target, const PTextureImageBlock& source)
{
    // The resize also runs for an empty source, so the target ends up empty too instead of keeping
    // old bytes.
    const PResult result = target.resize(source.getSize());
    // memcpy must not get null pointers even for 0 bytes, hence the size test.
    if (result == PE_RESULT_NO_ERROR && source.getSize() != 0)
        std::memcpy(target.getData(), source.getData(), source.getSize());
    return result;
}
} // namespace

// ---- PCubeMapTexture ----------------------------------------------------------------

PElement PCubeMapTexture::s_element("CUBEMAPTEXTURE", &PObject::s_create<PCubeMapTexture>, &PTexture::s_element,
                                    nullptr, 0, 0);

PCubeMapTexture::PCubeMapTexture(PDatabase* database, const char* name) : PTexture(database, name) {}

PCubeMapTexture::~PCubeMapTexture() = default;

const PElement* PCubeMapTexture::getElement() const { return &s_element; }

bool PCubeMapTexture::isTypeOf(const PElement* type) const { return type != nullptr && s_element.isTypeOf(type); }

// Face 0 lives in the base's m_imageBlock and the others in m_faces, shifted by one: face 3 is
// m_faces[2]. An index of c_faceCount or more gives null.
PTextureImageBlock* PCubeMapTexture::getFace(uint32_t face)
{
    if (face == 0)
        return &m_imageBlock;
    return face < c_faceCount ? &m_faces[face - 1] : nullptr;
}

PTextureImageBlock* PCubeMapTexture::getFaceBlock(uint32_t face) { return getFace(face); }

// The base sizes the first face, and the others then take that block's size. After the first
// failure the remaining faces are left as they are and that error is returned; faces already sized
// keep their memory.
PResult PCubeMapTexture::allocateData()
{
    PResult result = PTexture::allocateData();
    for (PTextureImageBlock& face : m_faces)
    {
        if (result == PE_RESULT_NO_ERROR)
            result = face.resize(m_imageBlock.getSize());
    }
    return result;
}

void PCubeMapTexture::freeData()
{
    PTexture::freeData();
    for (PTextureImageBlock& face : m_faces)
        face.resize(0);
}

void PCubeMapTexture::setDataTag(const char* tag)
{
    PTexture::setDataTag(tag);
    for (PTextureImageBlock& face : m_faces)
        face.setTag(tag);
}

uint32_t PCubeMapTexture::getDataSize() const
{
    // Summed in 64 bits and clamped, because several large faces can pass 32 bits: six faces of
    // 0x30000000 bytes make 0x120000000, which would wrap to 0x20000000 but is reported as
    // UINT32_MAX.
    uint64_t total = m_imageBlock.getSize();
    for (const PTextureImageBlock& face : m_faces)
        total += face.getSize();
    return uint32_t(std::min<uint64_t>(total, UINT32_MAX));
}

// Fills the faces after the base part is loaded, from one of two file layouts, and only then runs
// checkLoadedTexture, so the check sees the whole cube. The rest of the element is skipped only
// after success.
PResult PCubeMapTexture::load(PParser& parser)
{
    PResult result = loadTexture(parser);
    if (result != PE_RESULT_NO_ERROR)
        return result;
    if (m_extraBlockCount > 0)
    {
        // A file that counted its blocks holds the faces as extra blocks;
        // blocks beyond the sixth face are dropped.
        const uint32_t taken = std::min<uint32_t>(m_extraBlockCount, c_faceCount - 1);
        // Extra block i becomes face i + 1, since face 0 is not among the extra blocks. With fewer
        // than five blocks the later faces stay untouched.
        for (uint32_t i = 0; i < taken && result == PE_RESULT_NO_ERROR; ++i)
            result = copyBlock(m_faces[i], m_extraBlocks[i]);
        // Runs after a failed copy as well, so the temporary blocks do not outlive the load.
        releaseExtraBlocks();
    }
    else
    {
        // Otherwise the faces follow as plain blocks, always read as bytes.
        for (uint32_t i = 0; i < c_faceCount - 1 && result == PE_RESULT_NO_ERROR; ++i)
        {
            // A different element ends the faces without an error of its own; the faces not
            // reached keep what they had.
            if (parser.getCurrentElement() != &s_imageBlockElement)
                break;
            result = readImageBlock(parser, m_faces[i], false);
        }
    }
    if (result == PE_RESULT_NO_ERROR)
        result = checkLoadedTexture();
    return result != PE_RESULT_NO_ERROR ? result : skipRestOfElement(parser);
}

// Writes the remaining faces after the base's part and in index order, the order in which load's
// plain-block path reads them back. After an error nothing more is written.
PResult PCubeMapTexture::save(PParser& parser)
{
    PResult result = PTexture::save(parser);
    for (const PTextureImageBlock& face : m_faces)
    {
        if (result == PE_RESULT_NO_ERROR)
            result = saveImageBlock(parser, face);
    }
    return result;
}

PResult PCubeMapTexture::copyTextureInto(PTexture& target) const
{
    PResult result = PTexture::copyTextureInto(target);
    // The target must be a cube map: the cast is not checked. When the base copy failed, the loop
    // below does not run and the faces of the target stay as they were.
    PCubeMapTexture& cube = static_cast<PCubeMapTexture&>(target);
    for (uint32_t i = 0; i < c_faceCount - 1 && result == PE_RESULT_NO_ERROR; ++i)
        result = copyBlock(cube.m_faces[i], m_faces[i]);
    return result;
}

PResult PCubeMapTexture::cloneData(PObject* clone, PLinkHandler* handler)
{
    return PTexture::cloneData(clone, handler);
}

bool PCubeMapTexture::registerSerialization()
{
    return PObjectSerialization::registerType(&s_element, &loadCubeFunction, &saveCubeFunction);
}

// ---- The array-texture registry -------------------------------------------------------

namespace
{
// Every array texture alive, for the hot reload of their slices. Made on
// first use and never destroyed, so arrays that outlive the shut-down (or
// are made before start-up) still find it.
struct ArrayTextureRegistry
{
    ArrayTextureRegistry() { m_lock.initialize(); }

    PCriticalSection m_lock;
    CommonCore::tvVector<PArrayTexture*> m_arrays;
};

ArrayTextureRegistry& arrayRegistry()
{
    // A local static is initialised once even when two threads arrive together, and since it is
    // only a pointer, no destructor runs for the registry at exit.
    static ArrayTextureRegistry* registry = new ArrayTextureRegistry();
    return *registry;
}

// The registry's vector grows by doubling from 8 entries, so registering
// stays cheap with thousands of arrays.
constexpr uint32_t c_minRegistryCapacity = 8;

// Called once per array, from its constructor; unregisterArray removes a single entry, so the two
// calls must stay paired.
void registerArray(PArrayTexture* array)
{
    ArrayTextureRegistry& registry = arrayRegistry();
    registry.m_lock.lock();
    CommonCore::tvVector<PArrayTexture*>& arrays = registry.m_arrays;
    // Growing by hand ensures that push_back finds room, so the allocation happens inside the
    // kept-memory scope. The capacity goes from 0 to 8, then 16, 32 and so on.
    if (arrays.size() == arrays.capacity())
    {
        PKeptMemoryScope kept("the registry of array textures lives as long as the process");
        arrays.reserve(std::max(c_minRegistryCapacity, arrays.capacity() * 2));
    }
    arrays.push_back(array);
    registry.m_lock.unlock();
}

void unregisterArray(PArrayTexture* array)
{
    ArrayTextureRegistry& registry = arrayRegistry();
    registry.m_lock.lock();
    CommonCore::tvVector<PArrayTexture*>& arrays = registry.m_arrays;
    for (uint32_t i = 0; i < arrays.size(); ++i)
    {
        if (arrays[i] == array)
        {
            // Order may change here because the registry's users only count the entries or walk
            // them all. The loop must stop after the removal, as another entry may now stand at
            // index i.
            arrays.removeDontPreserveOrder(i);
            break;
        }
    }
    registry.m_lock.unlock();
}
} // namespace

PResult PArrayTexture::s_initialiseRegistry()
{
    // Asking for the registry is enough to make it; if an array was constructed earlier it exists
    // already and this changes nothing.
    arrayRegistry();
    return PE_RESULT_NO_ERROR;
}

void PArrayTexture::s_terminateRegistry()
{
    // The arrays still alive keep their entries: they leave when destroyed.
}

// The count is read under the lock but may be out of date once returned, if other threads make or
// destroy arrays.
uint32_t PArrayTexture::s_getRegisteredCount()
{
    ArrayTextureRegistry& registry = arrayRegistry();
    registry.m_lock.lock();
    const uint32_t count = registry.m_arrays.size();
    registry.m_lock.unlock();
    return count;
}

// Returns the number of arrays marked, not of slices: a texture in slices 2 and 5 of one array
// counts once. The lock is held for the whole walk, so an array being destroyed waits in
// unregisterArray and cannot vanish while it is examined.
uint32_t PArrayTexture::s_markArraysUsing(const PTexture* texture)
{
    if (texture == nullptr)
        return 0;
    ArrayTextureRegistry& registry = arrayRegistry();
    uint32_t marked = 0;
    registry.m_lock.lock();
    for (uint32_t i = 0; i < registry.m_arrays.size(); ++i)
    {
        PArrayTexture* array = registry.m_arrays[i];
        for (uint32_t slice = 0; slice < array->getSliceCount(); ++slice)
        {
            if (array->m_slices[slice] == texture)
            {
                array->markDirty(c_dirtyCreateAndUpload);
                ++marked;
                break;
            }
        }
    }
    registry.m_lock.unlock();
    return marked;
}

// ---- PArrayTexture ----------------------------------------------------------------------

PElement PArrayTexture::s_element("ARRAYTEXTURE", &PObject::s_create<PArrayTexture>, &PTexture::s_element, nullptr, 0,
                                  0);

PArrayTexture::PArrayTexture(PDatabase* database, const char* name) : PTexture(database, name)
{
    // The slices hold the data; the array never keeps any of its own.
    setLocalData(false);
    // Registered last, when m_slices exists and local data is off, because from here on
    // s_markArraysUsing can reach the array from another thread.
    registerArray(this);
}

// Must happen in the destructor body: members are destroyed after it, so the registry's walk never
// meets an array whose m_slices is gone.
PArrayTexture::~PArrayTexture() { unregisterArray(this); }

const PElement* PArrayTexture::getElement() const { return &s_element; }

bool PArrayTexture::isTypeOf(const PElement* type) const { return type != nullptr && s_element.isTypeOf(type); }

// Null means either an index past the end or a slice that is not set.
PTexture* PArrayTexture::getSlice(uint32_t index) const { return index < m_slices.size() ? m_slices[index] : nullptr; }

PResult PArrayTexture::setSizeAndFormatArray(uint32_t sliceCount, uint32_t width, uint32_t height,
                                             PTexelFormatType format, uint32_t mipCount)
{
    // The base call below is not told the slice count, so a change of count alone has to mark the
    // array here.
    if (sliceCount != m_slices.size())
    {
        m_slices.resize(sliceCount);
        markDirty(c_dirtyCreateAndUpload);
    }
    return setSizeAndFormat(width, height, format, mipCount, false);
}

PResult PArrayTexture::setSizeAndFormatFrom(uint32_t sliceCount, const PTexture* texture)
{
    if (texture == nullptr)
        return PE_RESULT_NULL_POINTER_ARGUMENT;
    const PResult result = setSizeAndFormatArray(sliceCount, texture->getWidth(), texture->getHeight(),
                                                 texture->getTexelFormat(), texture->getMipCount());
    if (result != PE_RESULT_NO_ERROR)
        return result;
    // Clamped to the last level the array has, using m_mipCount as just set: with 4 levels a value
    // of 6 becomes 3, and with no levels it becomes 0.
    const uint32_t lowRes = std::min(texture->getLowRes(), m_mipCount > 0 ? m_mipCount - 1 : 0);
    m_textureFlags = (m_textureFlags & ~c_flagLowResMask) | lowRes;
    // Quality levels 0 and 1 start at the reduced level, while 2 and 3 start at level 0 with the
    // full chain.
    m_firstLevel = PTextureStreamingManager::s_getTextureQualityLevel() < 2 ? lowRes : 0;
    markDirty(c_dirtyCreateAndUpload);
    return PE_RESULT_NO_ERROR;
}

PResult PArrayTexture::setSlice(uint32_t index, PTexture* texture)
{
    if (index >= m_slices.size())
        return PE_RESULT_ARGUMENT_OUT_OF_RANGE;
    // Null is accepted and empties the slot. A real texture must match the array's shape exactly,
    // so the shape has to be set before the slices.
    if (texture != nullptr && (texture->getMipCount() != m_mipCount || texture->getTexelFormat() != m_texelFormat ||
                               texture->getHeight() != m_height || texture->getWidth() != m_width))
        return PE_RESULT_INVALID_ARGUMENT;
    // The array streams its slices: its variant sizes are theirs summed, an
    // ultra size of 0 standing for the high one.
    const auto ultraOf = [](const PTexture* slice)
    { return slice->getSizeUltra() != 0 ? slice->getSizeUltra() : slice->getSizeHigh(); };
    // The old slice's share leaves the sums before the new one's is added, so setting the same
    // texture again changes no total. A slice with high size 100 and ultra size 0 counts 100 in
    // both the high and the ultra sum.
    if (const PTexture* old = m_slices[index]; old != nullptr)
    {
        m_sizeNormal -= old->getSizeNormal();
        m_sizeHigh -= old->getSizeHigh();
        m_sizeUltra -= ultraOf(old);
    }
    if (texture != nullptr)
    {
        m_sizeNormal += texture->getSizeNormal();
        m_sizeHigh += texture->getSizeHigh();
        m_sizeUltra += ultraOf(texture);
    }
    m_slices[index] = texture;
    // The shape is unchanged by the check above, so only an upload is asked for. Emptying a slot
    // marks nothing.
    if (texture != nullptr)
        markDirty(c_dirtyUpload);
    return PE_RESULT_NO_ERROR;
}

PResult PArrayTexture::cloneData(PObject* clone, PLinkHandler* handler) { return PTexture::cloneData(clone, handler); }

// ---- PTexture3D ------------------------------------------------------------------------------

int32_t PTexture3D::s_volumeDepthIndex = 0;
PElement PTexture3D::s_element("TEXTURE3D", &PObject::s_create<PTexture3D>, &PTexture::s_element, s_volumeAttributes,
                               int32_t(std::size(s_volumeAttributes)), 0);

PTexture3D::PTexture3D(PDatabase* database, const char* name) : PTexture(database, name), m_volumeDepth(0) {}

PTexture3D::~PTexture3D() = default;

const PElement* PTexture3D::getElement() const { return &s_element; }

bool PTexture3D::isTypeOf(const PElement* type) const { return type != nullptr && s_element.isTypeOf(type); }

uint32_t PTexture3D::getLevelSize(uint32_t level) const { return PTexture::getLevelSize(level); }

// Counts the halvings down to 1, which is the bit length of depth: 8 gives 4 levels (8, 4, 2, 1),
// 5 gives 3 (5, 2, 1) and 0 gives 0.
uint32_t PTexture3D::getDepthLevels(uint32_t depth)
{
    uint32_t levels = 0;
    for (; depth != 0; depth >>= 1)
        ++levels;
    return levels;
}

uint32_t PTexture3D::getTypeMaxMipCount() const
{
    // The depth can need more levels than the base's limit allows: a depth of 64 permits 7 levels
    // even in a narrow volume.
    return std::max(PTexture::getTypeMaxMipCount(), getDepthLevels(m_volumeDepth));
}

PResult PTexture3D::setSizeAndFormat3D(uint32_t width, uint32_t height, uint32_t depth, PTexelFormatType format,
                                       uint32_t mipCount)
{
    const uint32_t depthLevels = getDepthLevels(depth);
    // Refused before anything changes: depth 4 has 3 levels, so asking for 4 fails. A count of 0
    // passes and is replaced below by the longer of the two chains.
    if (mipCount > depthLevels)
        return PE_RESULT_ARGUMENT_OUT_OF_RANGE;
    if (mipCount == 0)
        mipCount = std::max(getMaxMipCount(width, height, format), depthLevels);
    const uint32_t oldDepth = m_volumeDepth;
    // The base receives no depth, so a change of depth alone must be forced through or it could
    // pass for an unchanged shape.
    const bool force = depth != oldDepth;
    // Set before the base call because getTypeMaxMipCount reads the member and must see the new
    // depth.
    m_volumeDepth = depth;
    const PResult result = setSizeAndFormat(width, height, format, mipCount, force);
    // A refused shape leaves the texture as it was, depth included.
    if (result == PE_RESULT_INVALID_ARGUMENT)
        m_volumeDepth = oldDepth;
    return result;
}

PResult PTexture3D::load(PParser& parser)
{
    int32_t depth = 1;
    parser.getAttribute(s_volumeDepthIndex, &depth);
    m_volumeDepth = uint32_t(depth);
    PResult result = loadTexture(parser);
    if (result != PE_RESULT_NO_ERROR)
        return result;
    // A positive m_depth takes precedence over the depth_ attribute read above; otherwise the
    // attribute's value stays.
    if (m_depth > 0)
        m_volumeDepth = uint32_t(m_depth);
    // Checked only now: the depth decides the size of every level.
    result = checkLoadedTexture();
    return result != PE_RESULT_NO_ERROR ? result : skipRestOfElement(parser);
}

PResult PTexture3D::save(PParser& parser)
{
    const int32_t depth = int32_t(m_volumeDepth);
    const PResult result = parser.writeAttribute(s_volumeDepthIndex, PE_ATTRIBUTE_KIND_INT, &depth);
    return result != PE_RESULT_NO_ERROR ? result : PTexture::save(parser);
}

PResult PTexture3D::copyTextureInto(PTexture& target) const
{
    const PResult result = PTexture::copyTextureInto(target);
    // The depth is copied only after the base succeeded, so a failed copy does not change the
    // target's depth. The target must be a PTexture3D, as the cast is unchecked.
    if (result == PE_RESULT_NO_ERROR)
        static_cast<PTexture3D&>(target).m_volumeDepth = m_volumeDepth;
    return result;
}

PResult PTexture3D::cloneData(PObject* clone, PLinkHandler* handler) { return PTexture::cloneData(clone, handler); }

bool PTexture3D::registerSerialization()
{
    return PObjectSerialization::registerType(&s_element, &loadVolumeFunction, &saveVolumeFunction);
}

// ---- Default textures ----------------------------------------------------------------------------

namespace
{
constexpr int32_t c_defaultTextureKinds = 4;
// Cached pointers only: the textures are added to the internal database, and resetDefaultTextures
// clears these without deleting anything.
PTexture* s_defaultTextures[c_defaultTextureKinds] = {};

struct DefaultTextureRecord
{
    const PElement* m_type;
    const char* m_name;
};

// The rows are indexed by kind, so their order must match the PE_DEFAULT_TEXTURE values. The range
// is not checked here; getDefaultTexture does that first.
const DefaultTextureRecord& defaultTextureRecord(int32_t kind)
{
    static const DefaultTextureRecord records[c_defaultTextureKinds] = {
        {&PTexture::s_element, "defaultTexture_2D"},
        {&PTexture3D::s_element, "defaultTexture_3D"},
        {&PCubeMapTexture::s_element, "defaultTexture_CUBE"},
        {&PArrayTexture::s_element, "defaultTexture_ARRAY"},
    };
    return records[kind];
}

// Makes texture a 1x1 R8G8B8A8_UNORM texture of one level.
void setUpDefaultTexture(PTexture* texture, int32_t kind)
{
    constexpr PTexture::PTexelFormatType c_format = PTexture::PE_TEXEL_FORMAT_R8G8B8A8_UNORM;
    if (kind == PE_DEFAULT_TEXTURE_3D)
    {
        static_cast<PTexture3D*>(texture)->setSizeAndFormat3D(1, 1, 1, c_format, 1);
    }
    else
    {
        if (kind == PE_DEFAULT_TEXTURE_ARRAY)
        {
            // The default array is bound as a texture of its own: it keeps
            // one texel, unlike arrays that take their data from slices.
            texture->setLocalData(true);
            static_cast<PArrayTexture*>(texture)->setSizeAndFormatArray(1, 1, 1, c_format, 1);
        }
        texture->setSizeAndFormat(1, 1, c_format, 1, false);
    }
    // Four bytes are the single texel, cleared to zero in all channels. Without level data the
    // clearing is skipped.
    if (uint8_t* texel = texture->getLevelData(0); texel != nullptr)
        std::memset(texel, 0, 4);
}
} // namespace

// Answers from the cache when it can; otherwise it looks in the internal database by name, under
// the write lock, and creates the texture if none fits. Null comes back for an unknown kind, a
// missing database or a failed creation.
PTexture* getDefaultTexture(int32_t kind)
{
    if (kind < 0 || kind >= c_defaultTextureKinds)
        return nullptr;
    if (s_defaultTextures[kind] != nullptr)
        return s_defaultTextures[kind];
    PDatabaseWriteLock lock(PDatabase::getInternalDatabaseID());
    PDatabase* database = lock.getDatabase();
    if (database == nullptr)
        return nullptr;
    const DefaultTextureRecord& record = defaultTextureRecord(kind);
    PTexture* texture = static_cast<PTexture*>(database->link(record.m_name));
    // The name alone proves nothing about the type, so an object of another element is not used
    // and a new one is made.
    if (texture == nullptr || texture->getElement() != record.m_type)
    {
        texture = static_cast<PTexture*>(database->createObject(record.m_type, record.m_name, nullptr));
        if (texture != nullptr && database->addObject(texture) != PE_RESULT_NO_ERROR)
        {
            // The database did not take the texture, so it is still ours to delete.
            delete texture;
            texture = nullptr;
        }
    }
    // A texture found by name is set up again too, so its shape and texel are reset like those of
    // a new one.
    if (texture != nullptr)
        setUpDefaultTexture(texture, kind);
    // A failure stores null, which the test at the top reads as not cached, so the next call tries
    // again.
    s_defaultTextures[kind] = texture;
    return texture;
}

// Needed when the internal database's textures go away, because getDefaultTexture returns a cached
// pointer without asking the database. The next request then finds or makes the texture anew.
void resetDefaultTextures()
{
    for (PTexture*& texture : s_defaultTextures)
        texture = nullptr;
}

} // namespace PSSG
