// dnoLightProbeVolume.cpp
// The light-probe volume and its entries (see dnoProbes.h).
#include "common/commoncore/tvCrt.h"
#include "engine/appli/amaMainObjects.h"
#include "engine/display/displaynodes/dnoProbeSupport.h"
#include "engine/display/displaynodes/dnoProbes.h"
#include "engine/display/displaytool/dtoDebugDrawManager.h"
#include "engine/world/worldcore/wcoCommonCoreReflectedTypes.h"
#include "engine/world/worldgame/wgaAttributeExchange.h"
#include "scenegraph/core/PSSGDatabase.h"
#include "scenegraph/core/PSSGLinkProxy.h"
#include "scenegraph/core/PSSGLinkResolver.h"
#include "scenegraph/core/PSSGPropertyDefinition.h"
#include "scenegraph/io/PSSGDatabaseReadWrite.h"
#include "scenegraph/io/PSSGParser.h"
#include "scenegraph/nodes/PSSGCameraNode.h"
#include "scenegraph/render/PSSGTexture.h"

#include <cmath>
#include <cstddef>
#include <iterator>

namespace Tarvel
{
using namespace dnoProbeSupport;

// ---- dnoLightProbeVolumeEntry -------------------------------------------------------------

namespace
{
// The attribute table below holds this variable's address, and exchangeAttributes passes its value
// to the parser to say which attribute is meant. It is shared by all entries, not kept for each
// object.
int32_t s_entryTimeIndex = 0;

PSSG::PAttributeDefinition s_volumeEntryAttributes[] = {
    {"Time", &s_entryTimeIndex, PSSG::PE_ATTRIBUTE_KIND_FLOAT},
};
} // namespace

PSSG::PElement dnoLightProbeVolumeEntry::s_element("LightProbeVolumeEntry",
                                                   &PSSG::PObject::s_create<dnoLightProbeVolumeEntry>,
                                                   &PSSG::PObject::s_element, s_volumeEntryAttributes,
                                                   int32_t(std::size(s_volumeEntryAttributes)), 0);

// Dropping an entry only unlinks its textures; the texture objects stay in their database.
// Deleting them as well is the job of releaseTexture.
dnoLightProbeVolumeEntry::~dnoLightProbeVolumeEntry()
{
    for (uint32_t k = 0; k < c_textureCount; ++k)
        setTexture(k, nullptr);
}

void dnoLightProbeVolumeEntry::removeAllUserData()
{
    for (uint32_t k = 0; k < c_textureCount; ++k)
        setTexture(k, nullptr);
    // The texture links go first, while the entry is still whole, and only then does the base
    // class clear its own part.
    PSSG::PObject::removeAllUserData();
}

// Every change of a slot in this file goes through here, so that the link resolver learns of both
// linking and unlinking; nothing assigns m_textures[k] directly. The proxy wraps the slot's own
// address, and a null texture unlinks. Setting the texture a slot already holds returns before the
// resolver is involved.
void dnoLightProbeVolumeEntry::setTexture(uint32_t k, PSSG::PTexture3D* texture)
{
    if (texture == m_textures[k])
        return;
    PSSG::PLinkProxy<PSSG::PTexture3D> proxy(&m_textures[k]);
    (void)PSSG::PLinkHandlerLinkResolver::s_singleton.link(this, texture, proxy);
}

// Names the entry's only attribute of its own, its time, for reading and writing alike. The
// textures are not listed: they are found again by name in linkTextures.
PSSG::PResult dnoLightProbeVolumeEntry::exchangeAttributes(PSSG::PParser& parser)
{
    return parser.exchangeFloat(s_entryTimeIndex, m_time);
}

PSSG::PResult dnoLightProbeVolumeEntry::load(PSSG::PParser& parser)
{
    return wgaAttributeExchange::s_load(*this, parser);
}

PSSG::PResult dnoLightProbeVolumeEntry::save(PSSG::PParser& parser)
{
    return wgaAttributeExchange::s_save(*this, parser);
}

// The time is added only once the base class has cloned without error; on failure the copy's time
// stays as it was and the error is returned. This step copies no texture link.
PSSG::PResult dnoLightProbeVolumeEntry::cloneData(PSSG::PObject* clone, PSSG::PLinkHandler* handler)
{
    const PSSG::PResult result = PSSG::PObject::cloneData(clone, handler);
    if (result == PSSG::PE_RESULT_NO_ERROR)
        static_cast<dnoLightProbeVolumeEntry*>(clone)->m_time = m_time;
    return result;
}

// Texture 1 of entry 4 becomes the base name followed by "_1_4". linkTextures and createTexture
// both take their names from here, so a texture created for an index is found again under the same
// index; changing the format would orphan the textures already stored.
void dnoLightProbeVolumeEntry::s_formatTextureName(uint32_t k, int32_t index, char (&name)[256])
{
    // The texture's number comes before the entry's.
    (void)CommonCore::tvSnprintf(name, sizeof(name), "%s_%d_%d", c_textureBaseName, int32_t(k), index);
}

// Fills the slots from textures that already exist in the database and creates nothing. The read
// lock lasts to the end of the function, because the found objects are used right up to the last
// marking. Without a database the slots stay as they are.
void dnoLightProbeVolumeEntry::linkTextures(uint32_t databaseId, int32_t index)
{
    PSSG::PDatabaseReadLock read(databaseId, true);
    PSSG::PDatabase* database = read.getDatabase();
    if (database == nullptr)
        return;
    for (uint32_t k = 0; k < c_textureCount; ++k)
    {
        char name[256];
        s_formatTextureName(k, index, name);
        PSSG::PObject* found = database->link(name);
        // An object with the right name but another type counts as missing, which is what makes
        // the cast valid.
        PSSG::PTexture3D* texture = found != nullptr && found->isTypeOf(&PSSG::PTexture3D::s_element)
                                        ? static_cast<PSSG::PTexture3D*>(found)
                                        : nullptr;
        // Set even when nothing was found: a slot that still held a texture from an earlier link
        // is cleared rather than left pointing at it.
        setTexture(k, texture);
        if (texture == nullptr)
            continue;
        markCapture(*texture);
        markForEditor(*texture, c_memoryBlockName);
    }
}

// The counterpart of linkTextures for baking: it makes the textures that are missing. It needs the
// write lock because createOrFind may add objects to the database.
void dnoLightProbeVolumeEntry::createTexture(uint32_t databaseId, int32_t index)
{
    PSSG::PDatabaseWriteLock write(databaseId);
    PSSG::PDatabase* database = write.getDatabase();
    if (database == nullptr)
        return;
    for (uint32_t k = 0; k < c_textureCount; ++k)
    {
        // A slot that is already linked is kept, so a second call only fills the gaps.
        if (m_textures[k] != nullptr)
            continue;
        char name[256];
        s_formatTextureName(k, index, name);
        // A texture left under this name by an earlier bake is taken up again instead of
        // duplicated. One that cannot be had leaves its slot empty, and the loop goes on with the
        // next.
        PSSG::PObject* texture = createOrFind(*database, &PSSG::PTexture3D::s_element, name);
        if (texture == nullptr)
            continue;
        auto* volume = static_cast<PSSG::PTexture3D*>(texture);
        setTexture(k, volume);
        markCapture(*volume);
        markForEditor(*volume, c_memoryBlockName);
    }
}

void dnoLightProbeVolumeEntry::releaseTexture()
{
    for (uint32_t k = 0; k < c_textureCount; ++k)
    {
        // The pointer is saved first because setTexture clears the slot, and the unlinking comes
        // before the delete so that the resolver never handles a destroyed texture. An empty slot
        // passes through harmlessly, as deleting null does nothing.
        PSSG::PTexture3D* texture = m_textures[k];
        setTexture(k, nullptr);
        delete texture;
    }
}

// ---- dnoLightProbeVolume ------------------------------------------------------------------

namespace
{
int32_t s_entryCountIndex = 0;
int32_t s_resourceIdIndex = 0;
int32_t s_invalidateLayerIndex = 0;
int32_t s_priorityIndex = 0;
int32_t s_noDayNightCycleIndex = 0;
int32_t s_bouncesIndex = 0;
int32_t s_fadeMinIndex = 0;
int32_t s_fadeMaxIndex = 0;
int32_t s_densityIndex = 0;
int32_t s_lightHelperLayerIndex = 0;
int32_t s_cullingDistanceIndex = 0;
int32_t s_topColorIndex = 0;
int32_t s_topIntensityIndex = 0;
int32_t s_bottomColorIndex = 0;
int32_t s_bottomIntensityIndex = 0;

// Each row ties an attribute's stored name to the index variable that load and save use for it.
// The names are the file format: renaming one makes existing files lose that value. The kind has
// to match the read and write calls, for example FLOAT3 with readFloat3 and float3.
PSSG::PAttributeDefinition s_volumeAttributes[] = {
    {"EntryCount", &s_entryCountIndex, PSSG::PE_ATTRIBUTE_KIND_INT},
    {"resourceID", &s_resourceIdIndex, PSSG::PE_ATTRIBUTE_KIND_INT},
    {"invalidateLayer", &s_invalidateLayerIndex, PSSG::PE_ATTRIBUTE_KIND_INT},
    {"Priority", &s_priorityIndex, PSSG::PE_ATTRIBUTE_KIND_INT},
    {"NoDayNightCycle", &s_noDayNightCycleIndex, PSSG::PE_ATTRIBUTE_KIND_INT},
    {"numberOfBounces", &s_bouncesIndex, PSSG::PE_ATTRIBUTE_KIND_INT},
    {"fadeMin", &s_fadeMinIndex, PSSG::PE_ATTRIBUTE_KIND_FLOAT3},
    {"fadeMax", &s_fadeMaxIndex, PSSG::PE_ATTRIBUTE_KIND_FLOAT3},
    {"Density", &s_densityIndex, PSSG::PE_ATTRIBUTE_KIND_FLOAT3},
    {"LightHelperLayer", &s_lightHelperLayerIndex, PSSG::PE_ATTRIBUTE_KIND_INT},
    {"cullingDistance", &s_cullingDistanceIndex, PSSG::PE_ATTRIBUTE_KIND_FLOAT},
    {"ambientLightTopColor", &s_topColorIndex, PSSG::PE_ATTRIBUTE_KIND_FLOAT3},
    {"ambientLightTopIntensity", &s_topIntensityIndex, PSSG::PE_ATTRIBUTE_KIND_FLOAT},
    {"ambientLightBottomColor", &s_bottomColorIndex, PSSG::PE_ATTRIBUTE_KIND_FLOAT3},
    {"ambientLightBottomIntensity", &s_bottomIntensityIndex, PSSG::PE_ATTRIBUTE_KIND_FLOAT},
};

constexpr float c_originSphereRadius = 30.0f;
// On the debug tools' 0-255 scale, so the alpha of 60 gives a translucent fill.
constexpr float c_detailFill[4] = {255.0f, 192.0f, 32.0f, 60.0f};
// The texel-centre bound of the sampling constants: just inside the last
// texel, so that a clamped sample never reads past it.
constexpr float c_texelEdge = 0.9999f;

float clampUnit(float value) { return value > 0.0f ? (value < 1.0f ? value : 1.0f) : 0.0f; }
} // namespace

PSSG::PElement dnoLightProbeVolume::s_element("LightProbeVolume", &PSSG::PObject::s_create<dnoLightProbeVolume>,
                                              &PSSG::PNode::s_element, s_volumeAttributes,
                                              int32_t(std::size(s_volumeAttributes)), 0);

dnoLightProbeVolume::dnoLightProbeVolume(PSSG::PDatabase* database, const char* name)
    : dnoBakedProbe(database, name, c_resourceFormat)
{
    // The local box is fixed at -1 to 1 on each axis, so the node's matrix alone gives the volume
    // its size. That is why the lengths below are twice s_axisLength, and why the drawing uses the
    // same unit box.
    setBounds(PSSG::PVector4{-1.0f, -1.0f, -1.0f, 0.0f}, PSSG::PVector4{1.0f, 1.0f, 1.0f, 0.0f});
}

// Reads the volume's attributes, then the node, then the entries, which need the count read
// earlier. The results of the single reads are ignored on purpose, since an attribute may be
// absent: the value set just before the read then stands. Priority and the ambient light have no
// such reset and keep what the object already holds. Only the resource, the node and the entries
// can make the load fail.
PSSG::PResult dnoLightProbeVolume::load(PSSG::PParser& parser)
{
    (void)readInt(parser, s_priorityIndex, m_priority);
    int32_t single = 0;
    (void)readInt(parser, s_noDayNightCycleIndex, single);
    // The file holds an integer, and only values above 0 switch the flag on.
    m_noDayNightCycle = single > 0;
    int32_t bounces = 1;
    (void)readInt(parser, s_bouncesIndex, bounces);
    // Goes through the setter, as the editor's property does, so that both sources follow the same
    // rule for the count.
    setNumberOfBounces(bounces);
    m_fadeMin = m_fadeMax = PSSG::PVector4{0.0f, 0.0f, 0.0f, 0.0f};
    (void)readFloat3(parser, s_fadeMinIndex, m_fadeMin);
    (void)readFloat3(parser, s_fadeMaxIndex, m_fadeMax);
    // Saved data always carry the density; without it there is one probe
    // per axis, not the default of a new volume.
    m_density = PSSG::PVector4{0.0f, 0.0f, 0.0f, 0.0f};
    (void)readFloat3(parser, s_densityIndex, m_density);
    int32_t entryCount = 0;
    (void)readInt(parser, s_entryCountIndex, entryCount);
    PSSG::PResult result = m_resource.readAttributes(parser, s_resourceIdIndex, s_invalidateLayerIndex);
    if (result != PSSG::PE_RESULT_NO_ERROR)
        return result;
    m_lightHelperLayer = 0;
    (void)readInt(parser, s_lightHelperLayerIndex, m_lightHelperLayer);
    (void)readFloat3(parser, s_topColorIndex, m_ambientTopColor);
    (void)readFloat(parser, s_topIntensityIndex, m_ambientTopIntensity);
    (void)readFloat3(parser, s_bottomColorIndex, m_ambientBottomColor);
    (void)readFloat(parser, s_bottomIntensityIndex, m_ambientBottomIntensity);
    // The value that stands when the file carries no culling distance.
    m_cullingDistance = -1.0f;
    (void)readFloat(parser, s_cullingDistanceIndex, m_cullingDistance);
    result = PSSG::PNode::load(parser);
    return result != PSSG::PE_RESULT_NO_ERROR ? result
                                              : loadEntries(parser, entryCount, &dnoLightProbeVolumeEntry::s_element);
}

// Writes the attributes, then the node, then the entries, the sequence in which load takes them
// back. The first failure ends the chain and is returned, so no later part is written after an
// error.
PSSG::PResult dnoLightProbeVolume::save(PSSG::PParser& parser)
{
    // Signed copies, because the attributes are plain integers while the members are unsigned; the
    // entry count is taken from the list itself, so it cannot disagree with the entries written
    // below.
    int32_t bounces = int32_t(m_numberOfBounces);
    int32_t entryCount = int32_t(m_entries.size());
    wgaAttributeExchange exchange(parser);
    exchange.integer(s_priorityIndex, m_priority);
    exchange.boolean(s_noDayNightCycleIndex, m_noDayNightCycle);
    exchange.integer(s_bouncesIndex, bounces);
    // The address of x stands for three floats in a row, so this relies on x, y and z lying next
    // to each other in the vector.
    exchange.float3(s_fadeMinIndex, &m_fadeMin.x);
    exchange.float3(s_fadeMaxIndex, &m_fadeMax.x);
    exchange.float3(s_densityIndex, &m_density.x);
    exchange.integer(s_lightHelperLayerIndex, m_lightHelperLayer);
    exchange.float3(s_topColorIndex, &m_ambientTopColor.x);
    exchange.number(s_topIntensityIndex, m_ambientTopIntensity);
    exchange.float3(s_bottomColorIndex, &m_ambientBottomColor.x);
    exchange.number(s_bottomIntensityIndex, m_ambientBottomIntensity);
    exchange.integer(s_entryCountIndex, entryCount);
    // The exchange is asked for its result once, after all its writes, instead of after each of
    // them.
    PSSG::PResult result = exchange.getResult();
    if (result == PSSG::PE_RESULT_NO_ERROR)
        result = m_resource.writeAttributes(parser, s_resourceIdIndex, s_invalidateLayerIndex);
    if (result == PSSG::PE_RESULT_NO_ERROR)
        result = parser.writeAttribute(s_cullingDistanceIndex, PSSG::PE_ATTRIBUTE_KIND_FLOAT, &m_cullingDistance);
    if (result == PSSG::PE_RESULT_NO_ERROR)
        result = PSSG::PNode::save(parser);
    return result != PSSG::PE_RESULT_NO_ERROR ? result : saveEntries(parser);
}

PSSG::PResult dnoLightProbeVolume::cloneData(PSSG::PObject* clone, PSSG::PLinkHandler* handler)
{
    auto* copy = static_cast<dnoLightProbeVolume*>(clone);
    // cloneProbeData covers what the volume shares with the other baked probes; the lines below
    // add the volume's own settings. A new setting of this class has to be added here too, or
    // clones will lose it.
    const PSSG::PResult result = cloneProbeData(*copy, handler);
    if (result != PSSG::PE_RESULT_NO_ERROR)
        return result;
    // Copied member by member and not through the setters, so the clone matches its source
    // exactly, even for values that load stored without clamping.
    copy->m_density = m_density;
    copy->m_numberOfBounces = m_numberOfBounces;
    copy->m_fadeMin = m_fadeMin;
    copy->m_fadeMax = m_fadeMax;
    copy->m_ambientTopColor = m_ambientTopColor;
    copy->m_ambientTopIntensity = m_ambientTopIntensity;
    copy->m_ambientBottomColor = m_ambientBottomColor;
    copy->m_ambientBottomIntensity = m_ambientBottomIntensity;
    return PSSG::PE_RESULT_NO_ERROR;
}

// The number of probes along one axis, from 1 to c_maxProbeCount, derived anew from density and
// world size on each call, so scaling the node changes it. Density counts probes per 100 world
// units: an axis of length 500 spans 1000 units, and a density of 0.5 gives 0.5 * 0.01 * 1000 = 5
// probes. An axis number other than 0 or 1 reads z.
int32_t dnoLightProbeVolume::getProbeCount(uint32_t axis) const
{
    const float density = axis == 0 ? m_density.x : (axis == 1 ? m_density.y : m_density.z);
    const float x = density * 0.01f * (2.0f * s_axisLength(getGlobalMatrix(), axis));
    // Clamped before it becomes an integer: a spacing of 0 makes the
    // density infinite, and a file may hold one that is not a number.
    if (!(x == x))
        return 1;
    // An infinite density ends here with the maximum. Infinity times an axis of length 0 is not a
    // number and has already returned 1 above, since no comparison here would have caught it.
    if (x >= float(c_maxProbeCount))
        return c_maxProbeCount;
    // Rounds to the nearest count, halves away from zero: 5.4 gives 5 and 5.5 gives 6. A result
    // such as 0.3 rounds to 0 and is raised to 1, so callers may divide by the count.
    const int32_t n = x < 0.0f ? int32_t(x - 0.5f) : int32_t(x + 0.5f);
    return n > 0 ? n : 1;
}

// Turns the two fades into a centre and an extent per axis in texture space. With useTextureSize
// the texel size comes from the first entry's texture, otherwise, or when there is no usable
// texture, from the probe counts the volume would have now.
void dnoLightProbeVolume::getFadeTextureBounds(bool useTextureSize, PSSG::PVector4& centre,
                                               PSSG::PVector4& extent) const
{
    float t[3] = {1.0f / float(getProbeCount(0)), 1.0f / float(getProbeCount(1)), 1.0f / float(getProbeCount(2))};
    const dnoLightProbeVolumeEntry* first = getVolumeEntry(0);
    const PSSG::PTexture3D* texture = first != nullptr ? first->getTexture(0) : nullptr;
    // All three sides must be non-zero, because each becomes a divisor; the texture's sizes
    // replace the probe counts together or not at all.
    if (useTextureSize && texture != nullptr && texture->getWidth() != 0 && texture->getHeight() != 0 &&
        texture->getVolumeDepth() != 0)
    {
        t[0] = 1.0f / float(texture->getWidth());
        t[1] = 1.0f / float(texture->getHeight());
        t[2] = 1.0f / float(texture->getVolumeDepth());
    }
    const float lo[3] = {m_fadeMin.x, m_fadeMin.y, m_fadeMin.z};
    const float hi[3] = {m_fadeMax.x, m_fadeMax.y, m_fadeMax.z};
    float c[3];
    float e[3];
    for (uint32_t i = 0; i < 3; ++i)
    {
        const float m = (hi[i] + lo[i]) * 0.5f;
        // The centre moves from c_texelEdge at a mean fade of 0 to one texel short of 1 at a mean
        // of 1. For fades 0.2 and 0.4 on 4 texels, t is 0.25 and m is 0.3, so c = 0.75 * 0.3 +
        // 0.9999 * 0.7 = 0.92493.
        c[i] = (1.0f - t[i]) * m + c_texelEdge * (1.0f - m);
        // Half a texel scaled by the difference of the fades: 0.2 * 0.125 = 0.025 in the same
        // example. Equal fades give an extent of 0.
        e[i] = (hi[i] - lo[i]) * (t[i] * 0.5f);
    }
    centre = PSSG::PVector4{c[0], c[1], c[2], 0.0f};
    extent = PSSG::PVector4{e[0], e[1], e[2], 0.0f};
}

// Reciprocals worked out per axis. With a = b = 0.25 the first factor is 1 / 0.5 = 2 and the
// second 1 / -1 = -1. They are finite only while a + b differs from 1 for the first, and a - b
// from 1 for the second.
void dnoLightProbeVolume::s_getFadeFactors(const PSSG::PVector4& a, const PSSG::PVector4& b, PSSG::PVector4& first,
                                           PSSG::PVector4& second)
{
    first = PSSG::PVector4{1.0f / (1.0f - a.x - b.x), 1.0f / (1.0f - a.y - b.y), 1.0f / (1.0f - a.z - b.z), 0.0f};
    second = PSSG::PVector4{1.0f / (a.x - b.x - 1.0f), 1.0f / (a.y - b.y - 1.0f), 1.0f / (a.z - b.z - 1.0f), 0.0f};
}

bool dnoLightProbeVolume::isInFrustum(const PSSG::PCameraNode& camera) const
{
    return isInFrustum(camera.getViewProjectionMatrix());
}

bool dnoLightProbeVolume::isInFrustum(const PSSG::PMatrix4& viewProjection) const
{
    // A disabled volume counts as out of view for every camera, and the box test is then skipped.
    // The bounds are local, so the global matrix goes along to place them in the world.
    return isEnabled() && s_boxInView(getBoundsMin(), getBoundsMax(), getGlobalMatrix(), viewProjection);
}

// A density of 0 is allowed and comes out as a single probe on that axis. load writes the member
// directly and does not pass through here.
void dnoLightProbeVolume::setDensity(const PSSG::PVector4& density)
{
    // Only what is below 0 is raised: the probe counts settle what is not a
    // number.
    m_density = PSSG::PVector4{density.x < 0.0f ? 0.0f : density.x, density.y < 0.0f ? 0.0f : density.y,
                               density.z < 0.0f ? 0.0f : density.z, 0.0f};
}

// Each component is limited to 0..1. The two fades are independent: neither setter looks at the
// other's value.
void dnoLightProbeVolume::setFadeMin(const PSSG::PVector4& fade)
{
    m_fadeMin = PSSG::PVector4{clampUnit(fade.x), clampUnit(fade.y), clampUnit(fade.z), 0.0f};
}

void dnoLightProbeVolume::setFadeMax(const PSSG::PVector4& fade)
{
    m_fadeMax = PSSG::PVector4{clampUnit(fade.x), clampUnit(fade.y), clampUnit(fade.z), 0.0f};
}

// The plain view: outlines only. The sphere marks the node's origin, taken from the matrix's
// translation row, and its radius does not follow the node's scale, while the box does.
void dnoLightProbeVolume::drawEditor()
{
    dtoDebugDrawManager* draw = dtoDebugDrawManager::s_getInstance();
    if (draw == nullptr)
        return;
    const PSSG::PMatrix4& global = getGlobalMatrix();
    const int32_t mode = dtoDebugDrawManager::c_modeOutline;
    (void)draw->drawSphere(global.m_rows[3], c_originSphereRadius, c_editorColour, mode);
    (void)draw->drawBox(global, PSSG::PVector4{-1, -1, -1, 0}, PSSG::PVector4{1, 1, 1, 0}, c_editorColour, mode);
}

// The detailed view, in layers: a translucent fill, the fade region, and then the probes, either
// as the baked texture or as one sphere each.
void dnoLightProbeVolume::drawEditorDetail()
{
    dtoDebugDrawManager* draw = dtoDebugDrawManager::s_getInstance();
    if (draw == nullptr)
        return;
    const PSSG::PMatrix4& global = getGlobalMatrix();
    (void)draw->drawSphere(global.m_rows[3], c_originSphereRadius, c_detailFill, 0);
    (void)draw->drawBox(global, PSSG::PVector4{-1, -1, -1, 0}, PSSG::PVector4{1, 1, 1, 0}, c_detailFill, 0);
    // Without entries nothing has been baked, so the fill is all there is to show.
    if (getEntryCount() == 0)
        return;

    // The fade region: the sampling constants in texture space (0..1),
    // shown in the unit box.
    PSSG::PVector4 centre;
    PSSG::PVector4 extent;
    // Texture space is mapped to the unit box by v * 2 - 1, so 0 lands on -1, 0.5 on 0 and 1 on 1.
    // The call asks for the real texture size, so that the region drawn belongs to the baked data.
    getFadeTextureBounds(true, centre, extent);
    (void)draw->drawBox(global,
                        PSSG::PVector4{(centre.x - extent.x) * 2.0f - 1.0f, (centre.y - extent.y) * 2.0f - 1.0f,
                                       (centre.z - extent.z) * 2.0f - 1.0f, 0.0f},
                        PSSG::PVector4{(centre.x + extent.x) * 2.0f - 1.0f, (centre.y + extent.y) * 2.0f - 1.0f,
                                       (centre.z + extent.z) * 2.0f - 1.0f, 0.0f},
                        c_editorColour, dtoDebugDrawManager::c_modeOutline);

    const int32_t n[3] = {getProbeCount(0), getProbeCount(1), getProbeCount(2)};
    // The entry nearest to the current time of day is the one shown. Its texture is drawn only if
    // its three sides equal the present probe counts; after a change of density or scale they
    // differ, and the spheres show the new grid instead.
    const dnoLightProbeVolumeEntry* entry = getVolumeEntry(findNearestEntry(s_getTimeOfDay()));
    const PSSG::PTexture3D* texture = entry != nullptr ? entry->getTexture(0) : nullptr;
    if (texture != nullptr && texture->getWidth() == uint32_t(n[0]) && texture->getHeight() == uint32_t(n[1]) &&
        texture->getVolumeDepth() == uint32_t(n[2]))
    {
        (void)draw->drawVolumeTexture(global, texture);
        return;
    }
    // A sphere per probe, a quarter of the smallest spacing wide.
    float radius = 0.0f;
    for (uint32_t axis = 0; axis < 3; ++axis)
    {
        // The counts are at least 1, so the division holds. Spacings of 200, 100 and 400 give a
        // radius of 25, which leaves 50 units free between the closest neighbours.
        const float spacing = 2.0f * s_axisLength(global, axis) / float(n[axis]);
        radius = axis == 0 || spacing < radius ? spacing : radius;
    }
    radius *= 0.25f;
    // Up to 2048 probes an axis: the walk ends with the drawing queue.
    for (int32_t k = 0; k < n[2]; ++k)
        for (int32_t j = 0; j < n[1]; ++j)
            for (int32_t i = 0; i < n[0]; ++i)
            {
                // Probes sit at the centres of equal cells, not on the box's faces: 4 on an axis
                // lie at -0.75, -0.25, 0.25 and 0.75, and a single one at 0. The global matrix
                // then takes them into the world.
                const PSSG::PVector4 probe = global.transformPoint(-1.0f + (2.0f / float(n[0])) * (float(i) + 0.5f),
                                                                   -1.0f + (2.0f / float(n[1])) * (float(j) + 0.5f),
                                                                   -1.0f + (2.0f / float(n[2])) * (float(k) + 0.5f));
                // A refused sphere ends all three loops at once. Without this, a grid at its limit
                // would go on through billions of calls that draw nothing.
                if (!draw->drawSphere(probe, radius, c_editorColour, dtoDebugDrawManager::c_modeOutline))
                    return;
            }
}

// ---- Reflection and the editor's description -------------------------------------------------

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
struct dnoLightProbeVolumeFields
{
    // Describes the members by name, offset and type. Offsets are computed, so members may be
    // moved freely, but each type given must match the member's real one, as reflection reaches
    // the bytes only through this description. The warning is switched off around the struct
    // because offsetof is applied to a class with virtual functions.
    static void registerFields(CommonCore::tvReflectedClassStep& step)
    {
        using CommonCore::tvReflectedTypeDescription;
        using V = dnoLightProbeVolume;
        const tvReflectedTypeDescription vector{wcoHashVector3, "Vector3"};
        // Used for the two ambient colours, whereas the density and the fades are registered as
        // Vector3.
        const tvReflectedTypeDescription point{wcoHashPoint3, "Point3"};
        const tvReflectedTypeDescription flag{wcoHashBool, "bool"};
        const tvReflectedTypeDescription integer{wcoHashInt, "int"};
        const tvReflectedTypeDescription word{wcoHashUnsignedInt, "unsigned int"};
        const tvReflectedTypeDescription number{wcoHashFloat, "float"};
        step.addField("density", uint32_t(offsetof(V, m_density)), vector);
        step.addField("noDayNightCycle", uint32_t(offsetof(V, m_noDayNightCycle)), flag);
        step.addField("priority", uint32_t(offsetof(V, m_priority)), integer);
        step.addField("numberOfBounces", uint32_t(offsetof(V, m_numberOfBounces)), word);
        step.addField("fadeMin", uint32_t(offsetof(V, m_fadeMin)), vector);
        step.addField("fadeMax", uint32_t(offsetof(V, m_fadeMax)), vector);
        step.addField("lightHelperLayer", uint32_t(offsetof(V, m_lightHelperLayer)), integer);
        step.addField("ambientLightTopColor", uint32_t(offsetof(V, m_ambientTopColor)), point);
        step.addField("ambientLightTopIntensity", uint32_t(offsetof(V, m_ambientTopIntensity)), number);
        step.addField("ambientLightBottomColor", uint32_t(offsetof(V, m_ambientBottomColor)), point);
        step.addField("ambientLightBottomIntensity", uint32_t(offsetof(V, m_ambientBottomIntensity)), number);
    }
};
#pragma GCC diagnostic pop

void dnoLightProbeVolume::s_registerReflectedType(CommonCore::tvReflectedTypeBuilder& builder)
{
    // The class has to be begun first: it returns the step to which the fields are then added. The
    // parent given is the plain node type.
    CommonCore::tvReflectedClassStep& step = builder.beginClass(
        c_reflectedTypeId, "dnoLightProbeVolume", PSSG::PNode::c_reflectedTypeId, &s_factory, &s_typeInfo);
    dnoLightProbeVolumeFields::registerFields(step);
}

namespace
{
// The casts are unchecked. They hold because each property in the table names the volume's element
// as the type it belongs to.
dnoLightProbeVolume& volumeOf(PSSG::PBase* object) { return *static_cast<dnoLightProbeVolume*>(object); }
const dnoLightProbeVolume& volumeOf(const PSSG::PBase* object)
{
    return *static_cast<const dnoLightProbeVolume*>(object);
}

// Colours are four floats; the alpha of these is full.
int32_t putColour(void* value, const PSSG::PVector4& v)
{
    putVector(value, v);
    // Written after putVector, so the alpha is 1 whatever the vector carried. The buffer must have
    // room for four floats, so this serves only the COLOUR properties.
    static_cast<float*>(value)[3] = 1.0f;
    return 0;
}
// Converts both ways between spacing and density: a spacing of 2 is a density of 0.5, and back
// again.
float reciprocal(float value) { return 1.0f / value; }

// The editor's view of the volume. A row holds name, kind, element, getter and setter, and a null
// setter makes the property read-only. Values travel as untyped pointers, so the kind and the type
// in the casts have to agree in every row.
PSSG::PPropertyAccessor s_volumeProperties[] = {
    {"DistanceBetweenProbes", PSSG::PE_PROPERTY_FLOAT3, &dnoLightProbeVolume::s_element,
     [](void* v, const PSSG::PBase* o, uint32_t)
     {
         const PSSG::PVector4& d = volumeOf(o).getDensity();
         return putVector(v, PSSG::PVector4{reciprocal(d.x), reciprocal(d.y), reciprocal(d.z), 0.0f});
     },
     [](PSSG::PBase* o, const void* v, uint32_t)
     {
         // A spacing of 0 gives an infinite density: the probe counts clamp it.
         const PSSG::PVector4 d = takeVector(v);
         // A negative spacing becomes a negative density, which setDensity raises to 0, so the
         // axis ends up with one probe.
         volumeOf(o).setDensity(PSSG::PVector4{reciprocal(d.x), reciprocal(d.y), reciprocal(d.z), 0.0f});
         return 0;
     }},
    {"Resolution", PSSG::PE_PROPERTY_FLOAT3, &dnoLightProbeVolume::s_element,
     [](void* v, const PSSG::PBase* o, uint32_t)
     {
         const dnoLightProbeVolume& volume = volumeOf(o);
         // Derived from density and node scale and therefore without a setter; the counts become
         // floats only because the property is a float triple.
         return putVector(v, PSSG::PVector4{float(volume.getProbeCount(0)), float(volume.getProbeCount(1)),
                                            float(volume.getProbeCount(2)), 0.0f});
     },
     nullptr},
    {"NumberOfProbes", PSSG::PE_PROPERTY_UNSIGNED, &dnoLightProbeVolume::s_element,
     [](void* v, const PSSG::PBase* o, uint32_t)
     {
         // 2048 on each axis does not fit 32 bits: the count saturates.
         const dnoLightProbeVolume& volume = volumeOf(o);
         // Each factor is widened before the multiplication, which would otherwise overflow: 2048
         // * 2048 * 2048 is 8589934592, and the editor is then given 4294967295.
         const uint64_t count =
             uint64_t(volume.getProbeCount(0)) * uint64_t(volume.getProbeCount(1)) * uint64_t(volume.getProbeCount(2));
         return putValue(v, count < 0xFFFFFFFFull ? uint32_t(count) : 0xFFFFFFFFu);
     },
     nullptr},
    {"NoDayNightCycle", PSSG::PE_PROPERTY_BOOL, &dnoLightProbeVolume::s_element,
     [](void* v, const PSSG::PBase* o, uint32_t) { return putValue(v, volumeOf(o).getNoDayNightCycle()); },
     [](PSSG::PBase* o, const void* v, uint32_t)
     {
         volumeOf(o).setNoDayNightCycle(*static_cast<const bool*>(v));
         return 0;
     }},
    {"Priority", PSSG::PE_PROPERTY_UNSIGNED, &dnoLightProbeVolume::s_element,
     [](void* v, const PSSG::PBase* o, uint32_t) { return putValue(v, uint32_t(volumeOf(o).getPriority())); },
     [](PSSG::PBase* o, const void* v, uint32_t)
     {
         // The member is signed but the property is not: a priority of -1 shows as 4294967295 and
         // turns back into -1 when written.
         volumeOf(o).setPriority(int32_t(*static_cast<const uint32_t*>(v)));
         return 0;
     }},
    {"NumberOfBounces", PSSG::PE_PROPERTY_UNSIGNED, &dnoLightProbeVolume::s_element,
     [](void* v, const PSSG::PBase* o, uint32_t) { return putValue(v, volumeOf(o).getNumberOfBounces()); },
     [](PSSG::PBase* o, const void* v, uint32_t)
     {
         volumeOf(o).setNumberOfBounces(int32_t(*static_cast<const uint32_t*>(v)));
         return 0;
     }},
    {"FadeXYZNegative", PSSG::PE_PROPERTY_FLOAT3, &dnoLightProbeVolume::s_element,
     [](void* v, const PSSG::PBase* o, uint32_t) { return putVector(v, volumeOf(o).getFadeMin()); },
     [](PSSG::PBase* o, const void* v, uint32_t)
     {
         // The setter clamps, so an entered 1.5 reads back as 1.
         volumeOf(o).setFadeMin(takeVector(v));
         return 0;
     }},
    {"FadeXYZPositive", PSSG::PE_PROPERTY_FLOAT3, &dnoLightProbeVolume::s_element,
     [](void* v, const PSSG::PBase* o, uint32_t) { return putVector(v, volumeOf(o).getFadeMax()); },
     [](PSSG::PBase* o, const void* v, uint32_t)
     {
         volumeOf(o).setFadeMax(takeVector(v));
         return 0;
     }},
    {"LightHelperLayer", PSSG::PE_PROPERTY_UNSIGNED, &dnoLightProbeVolume::s_element,
     [](void* v, const PSSG::PBase* o, uint32_t) { return putValue(v, uint32_t(volumeOf(o).getLightHelperLayer())); },
     [](PSSG::PBase* o, const void* v, uint32_t)
     {
         volumeOf(o).setLightHelperLayer(int32_t(*static_cast<const uint32_t*>(v)));
         return 0;
     }},
    {"AmbientLightTopColor", PSSG::PE_PROPERTY_COLOUR, &dnoLightProbeVolume::s_element,
     [](void* v, const PSSG::PBase* o, uint32_t) { return putColour(v, volumeOf(o).getAmbientTopColor()); },
     [](PSSG::PBase* o, const void* v, uint32_t)
     {
         // An alpha entered here is not seen again, as putColour reports full alpha on every read.
         volumeOf(o).setAmbientTopColor(takeVector(v));
         return 0;
     }},
    {"AmbientLightTopIntensity", PSSG::PE_PROPERTY_FLOAT, &dnoLightProbeVolume::s_element,
     [](void* v, const PSSG::PBase* o, uint32_t) { return putValue(v, volumeOf(o).getAmbientTopIntensity()); },
     [](PSSG::PBase* o, const void* v, uint32_t)
     {
         volumeOf(o).setAmbientTopIntensity(*static_cast<const float*>(v));
         return 0;
     }},
    {"AmbientLightBottomColor", PSSG::PE_PROPERTY_COLOUR, &dnoLightProbeVolume::s_element,
     [](void* v, const PSSG::PBase* o, uint32_t) { return putColour(v, volumeOf(o).getAmbientBottomColor()); },
     [](PSSG::PBase* o, const void* v, uint32_t)
     {
         volumeOf(o).setAmbientBottomColor(takeVector(v));
         return 0;
     }},
    {"AmbientLightBottomIntensity", PSSG::PE_PROPERTY_FLOAT, &dnoLightProbeVolume::s_element,
     [](void* v, const PSSG::PBase* o, uint32_t) { return putValue(v, volumeOf(o).getAmbientBottomIntensity()); },
     [](PSSG::PBase* o, const void* v, uint32_t)
     {
         volumeOf(o).setAmbientBottomIntensity(*static_cast<const float*>(v));
         return 0;
     }},
    {"CullingDistance", PSSG::PE_PROPERTY_FLOAT, &dnoLightProbeVolume::s_element,
     [](void* v, const PSSG::PBase* o, uint32_t) { return putValue(v, volumeOf(o).getCullingDistance()); },
     [](PSSG::PBase* o, const void* v, uint32_t)
     {
         volumeOf(o).setCullingDistance(*static_cast<const float*>(v));
         return 0;
     }},
    {"EntryCount", PSSG::PE_PROPERTY_UNSIGNED, &dnoLightProbeVolume::s_element,
     [](void* v, const PSSG::PBase* o, uint32_t) { return putValue(v, volumeOf(o).getEntryCount()); }, nullptr},
    {"EditableResourceUID", PSSG::PE_PROPERTY_UNSIGNED, &dnoLightProbeVolume::s_element,
     [](void* v, const PSSG::PBase* o, uint32_t)
     { return putValue(v, volumeOf(o).getEditableResource().getVersion()); },
     nullptr},
};
// The definition below keeps the address of this array, so it must live as long as the program.
// Its slots are null until s_registerElementTypes fills them.
PSSG::PPropertyRecord* s_volumeRecords[std::size(s_volumeProperties)] = {};
PSSG::PPropertyDefinition s_volumeDefinition(&dnoLightProbeVolume::s_element, "LightProbeVolume",
                                             uint32_t(std::size(s_volumeProperties)), s_volumeRecords);
} // namespace

// The records are filled before the definition is linked, so that the editor never meets a null
// slot. The entry's element is registered ahead of its members, and the value returned is the
// outcome of that last step alone.
bool dnoLightProbeVolume::s_registerElementTypes()
{
    for (uint32_t i = 0; i < std::size(s_volumeProperties); ++i)
        s_volumeRecords[i] = &s_volumeProperties[i];
    PSSG::PElement::s_register(dnoLightProbeVolumeEntry::s_element);
    PSSG::PPropertyDefinition::s_link(&s_volumeDefinition);
    return PSSG::PObjectSerialization::registerMembers<dnoLightProbeVolumeEntry>(&dnoLightProbeVolumeEntry::s_element);
}

} // namespace Tarvel
