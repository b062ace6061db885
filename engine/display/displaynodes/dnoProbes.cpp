// dnoProbes.cpp
// What both probe kinds share, and the cubemap with its entries.
#include "engine/display/displaynodes/dnoProbes.h"

#include "common/commoncore/tvCrt.h"
#include "engine/appli/amaMainObjects.h"
#include "engine/appli/appTarvelInterface.h"
#include "engine/display/displaynodes/dnoProbeSupport.h"
#include "engine/display/displaytool/dtoDebugDrawManager.h"
#include "engine/world/worldcore/wcoCommonCoreReflectedTypes.h"
#include "engine/world/worldgame/wgaAttributeExchange.h"
#include "engine/world/worldgame/wgaLevel.h"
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

// ---- dnoBakedProbe ------------------------------------------------------------------------

namespace
{
// Times far outside the day would need many days added before they are in
// order: a capture's times lie within one day, so two are enough for any
// sound record, and the factor is clamped whatever is left.
constexpr int32_t c_maxDayWraps = 4;
} // namespace

// The format given here goes straight to the resource member and is what tells the probe kinds
// apart at this level. No database is bound yet: that waits for initializeResources, since the
// entries are added or loaded after construction.
dnoBakedProbe::dnoBakedProbe(PSSG::PDatabase* database, const char* name, const char* format)
    : PSSG::PNode(database, name), m_resource(format)
{
}

dnoBakedProbe::~dnoBakedProbe()
{
    // The array holds plain pointers that the probe owns, so the entries have to be deleted one by
    // one here.
    deleteEntries();
    removeAllUserData();
}

// Binds the resource to a database, lets each entry find its textures there, then gives the
// derived kind its turn through onResourcesBound. That last call runs even when no database was
// found, so an override can't take linked textures for granted.
bool dnoBakedProbe::initializeResources()
{
    m_resource.bindDatabaseOf(*this);
    const uint32_t databaseId = m_resource.getDatabaseId();
    // An id of 0 stands for no database. The index passed on becomes part of the texture's name,
    // so an entry's place in the array decides which texture it gets: the third entry asks for the
    // name ending in "_2", whatever its time is.
    if (databaseId != 0)
        for (uint32_t i = 0; i < m_entries.size(); ++i)
            m_entries[i]->linkTextures(databaseId, int32_t(i));
    return onResourcesBound();
}

// Takes ownership of the entry and keeps the array in ascending order of time, which the searches
// below rely on. An entry with a time already present goes after its equals: adding 12 to 6, 12,
// 18 puts it at index 2. A null entry is ignored. Entries behind the new one move up an index, and
// their texture names are built from that index.
void dnoBakedProbe::addEntry(dnoProbeEntry* entry)
{
    if (entry == nullptr)
        return;
    uint32_t at = 0;
    while (at < m_entries.size() && !(entry->getTime() < m_entries[at]->getTime()))
        ++at;
    // This push makes room at the end; the value it stores there is overwritten by the shift, or
    // by the final assignment when the new entry is the last.
    m_entries.push_back(entry);
    for (uint32_t i = m_entries.size() - 1; i > at; --i)
        m_entries[i] = m_entries[i - 1];
    m_entries[at] = entry;
    entry->setOwnerObject(this);
}

// Clearing the array after the deletes leaves no dangling pointers, so a second call finds nothing
// to do.
void dnoBakedProbe::deleteEntries()
{
    for (uint32_t i = 0; i < m_entries.size(); ++i)
        delete m_entries[i];
    m_entries.clear();
}

// Treats the day as a circle. With entries at 6, 12 and 18, a time of 12 gives previous 0 and next
// 1, while 3 and 21 both fall between the last entry and the first, giving previous 2 and next 0.
// A single entry is its own neighbour on both sides. Without entries both indices are 0, which
// then names no entry, so the caller must check for that.
void dnoBakedProbe::findSurroundingEntries(float time, uint32_t& previous, uint32_t& next) const
{
    const uint32_t count = m_entries.size();
    previous = next = 0;
    if (count == 0)
        return;
    for (uint32_t i = 0; i < count; ++i)
    {
        if (time <= m_entries[i]->getTime())
        {
            next = i;
            previous = i == 0 ? count - 1 : i - 1;
            return;
        }
    }
    previous = count - 1;
    next = 0;
}

// Returns how far the time has gone from the previous entry to the next, from 0 to 1. With entries
// at 6, 12 and 18, a time of 21 lies between 18 and 6: the 6 becomes 30 and the factor is 3 / 12 =
// 0.25. A time of 3 becomes 27 and gives 9 / 12 = 0.75. A lone entry gives 0 with both pointers
// set to it, so callers test the pointers and not the factor.
float dnoBakedProbe::getEntryBlend(float time, const dnoProbeEntry*& previous, const dnoProbeEntry*& next) const
{
    uint32_t before = 0;
    uint32_t after = 0;
    findSurroundingEntries(time, before, after);
    previous = getEntry(before);
    next = getEntry(after);
    if (previous == nullptr || next == nullptr || before == after)
        return 0.0f;
    const float c = previous->getTime();
    float d = next->getTime();
    // The next entry has to lie after the previous one for the division below. Across midnight it
    // doesn't until whole days are added.
    for (int32_t k = 0; k < c_maxDayWraps && d <= c; ++k)
        d += 24.0f;
    // The time gets the same treatment, measured against the previous entry, so that all three
    // values lie on one line of hours.
    for (int32_t k = 0; k < c_maxDayWraps && time <= c; ++k)
        time += 24.0f;
    const float factor = (time - c) / (d - c);
    // A factor that is not a number (equal or broken times) is none.
    return factor > 0.0f ? (factor < 1.0f ? factor : 1.0f) : 0.0f;
}

// Walks the ascending times for as long as the distance shrinks and stops at the first that
// doesn't get nearer. With 6, 12 and 18, a time of 10 gives distances 4, 2, 8 and the answer 1. In
// a tie such as 9 the earlier entry wins. An empty array gives 0 as well, so the caller has to
// check the count first.
uint32_t dnoBakedProbe::findNearestEntry(float time) const
{
    float best = 1e8f;
    uint32_t nearest = 0;
    for (uint32_t i = 0; i < m_entries.size(); ++i)
    {
        const float distance = std::fabs(m_entries[i]->getTime() - time);
        if (!(distance < best))
            break;
        best = distance;
        nearest = i;
    }
    return nearest;
}

// Moves the fade weight once per frame, up for a direction of 1 and down for -1. At a weight of
// 0.4, direction -1 and step 0.1 it becomes 0.3. The result is held between 0 and 1.
void dnoBakedProbe::updateFadeWeight(float direction, uint64_t frame, float step)
{
    // Several views may ask in one frame; without this test each of them would push the weight a
    // step further.
    if (frame == m_fadeFrame)
        return;
    // This value stands when the probe was not updated in the frame before, or when the step is
    // negative: there is nothing to fade from, so a direction of 1 jumps to full weight and -1,
    // through the clamp at the end, to 0.
    float value = direction;
    if (frame <= m_fadeFrame + 1 && step >= 0.0f)
    {
        value = m_fadeWeight + direction * step;
        value = value < 1.0f ? value : 1.0f;
    }
    m_fadeFrame = frame;
    m_fadeWeight = value > 0.0f ? value : 0.0f;
}

// The scale of one axis, read as the length of its matrix row. An axis index above 2 reads row 2.
// A row too short to measure counts as length 1, so that callers can divide by the result; such a
// row then stays as it is instead of turning into infinities.
float dnoBakedProbe::s_axisLength(const PSSG::PMatrix4& matrix, uint32_t axis)
{
    const PSSG::PVector4& row = matrix.m_rows[axis < 3 ? axis : 2];
    const float squared = row.x * row.x + row.y * row.y + row.z * row.z;
    return squared > c_smallestNormal ? std::sqrt(squared) : 1.0f;
}

// Tests the eight transformed corners against the six clip planes. The answer errs on the side of
// visible: a box near a corner of the view can lie outside without any single plane rejecting all
// eight corners, and it is still reported as in view.
bool dnoBakedProbe::s_boxInView(const PSSG::PVector4& minimum, const PSSG::PVector4& maximum,
                                const PSSG::PMatrix4& world, const PSSG::PMatrix4& viewProjection)
{
    // One bit per clip plane that rejects a corner; the box is out when a
    // bit is set for all eight.
    uint32_t outside = 0x3F;
    for (uint32_t k = 0; k < 8; ++k)
    {
        const PSSG::PVector4 p = world.transformPoint(PSSG::boxCorner(minimum, maximum, k));
        const PSSG::PVector4* r = viewProjection.m_rows;
        // The point is multiplied as a row vector with an implied w of 1, hence row 3 added
        // unscaled.
        const float x = p.x * r[0].x + p.y * r[1].x + p.z * r[2].x + r[3].x;
        const float y = p.x * r[0].y + p.y * r[1].y + p.z * r[2].y + r[3].y;
        const float z = p.x * r[0].z + p.y * r[1].z + p.z * r[2].z + r[3].z;
        const float w = p.x * r[0].w + p.y * r[1].w + p.z * r[2].w + r[3].w;
        // Comparing with w instead of dividing by it keeps the test meaningful for corners behind
        // the camera, where w is negative, and for a w of 0.
        const uint32_t planes = (x > w ? 0x01u : 0u) | (x < -w ? 0x02u : 0u) | (y > w ? 0x04u : 0u) |
                                (y < -w ? 0x08u : 0u) | (z > w ? 0x10u : 0u) | (z < -w ? 0x20u : 0u);
        // Starting from all six bits, a plane's bit survives only while every corner so far has
        // failed that plane.
        outside &= planes;
    }
    return outside == 0;
}

// Without the application's services the probes act as if it were noon, so the callers need no
// case of their own.
float dnoBakedProbe::s_getTimeOfDay()
{
    const appTarvelInterface* services = appTarvelInterface::s_getInstance();
    return services != nullptr ? services->getTimeOfDay() : 12.0f;
}

bool dnoBakedProbe::s_drawNothing(PSSG::PObject*, const amaDrawOptions*) { return false; }

// Reads count entries of the given type, with the parser standing on the first one's start, and
// ends behind the rest of the element. A count of 0 or less reads none. Entries are appended in
// file order without sorting, so the file has to hold them in ascending time, as saveEntries
// writes them from the array. After a failure the entries read so far stay in the array and are
// freed with the probe.
PSSG::PResult dnoBakedProbe::loadEntries(PSSG::PParser& parser, int32_t count, const PSSG::PElement* entryType)
{
    // The array grows with the entries actually read: the stored count is
    // only how many to look for, never a size to trust.
    for (int32_t i = 0; i < count; ++i)
    {
        const PSSG::PElement* current = parser.getCurrentElement();
        if (current == nullptr || current == &PSSG::PElement::s_endOfElement || !current->isTypeOf(entryType))
            return PSSG::PE_RESULT_CORRUPT_DATA_SOURCE;
        PSSG::PObject* object = nullptr;
        const PSSG::PResult result = PSSG::PDatabaseReadWrite::loadObject(getDatabase(), parser, &object);
        if (result != PSSG::PE_RESULT_NO_ERROR)
            return result;
        // The element's type was checked above, but the object made from it is checked again
        // because it is about to be cast to an entry without a further test.
        if (object == nullptr || !object->isTypeOf(entryType))
        {
            delete object;
            return PSSG::PE_RESULT_CORRUPT_DATA_SOURCE;
        }
        // The owner is set when the entry lives in the probe's own database.
        if (object != this && object->getDatabase() == getDatabase())
            object->setOwnerObject(this);
        m_entries.push_back(static_cast<dnoProbeEntry*>(object));
        // From the entry's end tag onto what follows it.
        if (!parser.nextElement(true))
            return PSSG::readFailure(parser);
    }
    return PSSG::skipRestOfElement(parser);
}

// Writes the entries in array order and stops at the first failure. That order matters twice: it
// is the order of time, and the place of an entry names its texture.
PSSG::PResult dnoBakedProbe::saveEntries(PSSG::PParser& parser) const
{
    PSSG::PResult result = PSSG::PE_RESULT_NO_ERROR;
    for (uint32_t i = 0; i < m_entries.size() && result == PSSG::PE_RESULT_NO_ERROR; ++i)
        result = PSSG::PObjectSerialization::saveElement(*m_entries[i], parser);
    return result;
}

// The part of cloning that both kinds share; the derived kind calls it first and then copies its
// own fields. Entries, resource and fade state are left out, so the clone does not share the
// captures of its source.
PSSG::PResult dnoBakedProbe::cloneProbeData(dnoBakedProbe& copy, PSSG::PLinkHandler* handler)
{
    const PSSG::PResult result = PSSG::PNode::cloneData(&copy, handler);
    if (result != PSSG::PE_RESULT_NO_ERROR)
        return result;
    copy.m_priority = m_priority;
    copy.m_lightHelperLayer = m_lightHelperLayer;
    copy.m_noDayNightCycle = m_noDayNightCycle;
    copy.m_cullingDistance = m_cullingDistance;
    return PSSG::PE_RESULT_NO_ERROR;
}

// ---- dnoCubemapEntry ----------------------------------------------------------------------

namespace
{
// The attribute table below holds the addresses of these indices, and exchangeAttributes names
// each attribute by them.
int32_t s_maxValueSpecIndex = 0;
int32_t s_maxValueAmbIndex = 0;
int32_t s_timeIndex = 0;
int32_t s_averageAmbIndex = 0;

PSSG::PAttributeDefinition s_entryAttributes[] = {
    {"MaxValueSpec", &s_maxValueSpecIndex, PSSG::PE_ATTRIBUTE_KIND_FLOAT},
    // Declared for older files; neither read nor written.
    {"MaxValueAmb", &s_maxValueAmbIndex, PSSG::PE_ATTRIBUTE_KIND_FLOAT},
    {"Time", &s_timeIndex, PSSG::PE_ATTRIBUTE_KIND_FLOAT},
    {"AverageAmb", &s_averageAmbIndex, PSSG::PE_ATTRIBUTE_KIND_FLOAT3},
};
} // namespace

PSSG::PElement dnoCubemapEntry::s_element("CubemapEntry", &PSSG::PObject::s_create<dnoCubemapEntry>,
                                          &PSSG::PObject::s_element, s_entryAttributes,
                                          int32_t(std::size(s_entryAttributes)), 0);

// The link resolver was given the address of m_texture, so the link has to be withdrawn before
// that member goes. The texture itself is not deleted here; releaseTexture does that.
dnoCubemapEntry::~dnoCubemapEntry() { setTexture(nullptr); }

void dnoCubemapEntry::removeAllUserData()
{
    setTexture(nullptr);
    PSSG::PObject::removeAllUserData();
}

// Changes the link without taking ownership. Null drops the link, and setting the same texture
// again does nothing.
void dnoCubemapEntry::setTexture(PSSG::PCubeMapTexture* texture)
{
    if (texture == m_texture)
        return;
    // Through the link resolver: the texture lives in the resource database,
    // and the link clears itself when that database goes.
    PSSG::PLinkProxy<PSSG::PCubeMapTexture> proxy(&m_texture);
    (void)PSSG::PLinkHandlerLinkResolver::s_singleton.link(this, texture, proxy);
}

// One list serves both loading and saving, so a field added here takes part in both. The colour is
// passed by the address of its x, which relies on y and z following it in memory.
PSSG::PResult dnoCubemapEntry::exchangeAttributes(PSSG::PParser& parser)
{
    wgaAttributeExchange exchange(parser);
    exchange.number(s_maxValueSpecIndex, m_maxValueSpec);
    exchange.number(s_timeIndex, m_time);
    exchange.float3(s_averageAmbIndex, &m_averageAmbient.x);
    return exchange.getResult();
}

PSSG::PResult dnoCubemapEntry::load(PSSG::PParser& parser) { return wgaAttributeExchange::s_load(*this, parser); }

PSSG::PResult dnoCubemapEntry::save(PSSG::PParser& parser) { return wgaAttributeExchange::s_save(*this, parser); }

// Copies the time alone. The measured values and the texture come from a capture, which the clone
// doesn't have yet.
PSSG::PResult dnoCubemapEntry::cloneData(PSSG::PObject* clone, PSSG::PLinkHandler* handler)
{
    const PSSG::PResult result = PSSG::PObject::cloneData(clone, handler);
    if (result == PSSG::PE_RESULT_NO_ERROR)
        static_cast<dnoCubemapEntry*>(clone)->m_time = m_time;
    return result;
}

// An index of 2 gives the base name followed by "_2". A result longer than 255 characters is cut,
// so base names have to stay well below that for the index to survive.
void dnoCubemapEntry::s_formatTextureName(const char* base, int32_t index, char (&name)[256])
{
    (void)CommonCore::tvSnprintf(name, sizeof(name), "%s_%d", base, index);
}

// Links the entry's main texture by name and deletes the ambient one that goes with the same
// index, if there is one. A missing main texture, or an object of another type under its name,
// leaves the link null. Calling it again is harmless: the link is simply looked up anew.
void dnoCubemapEntry::linkTextures(uint32_t databaseId, int32_t index)
{
    char name[256];
    bool ambientFound = false;
    {
        // The enclosing block exists for this lock: it has to be released before the write lock is
        // asked for below.
        PSSG::PDatabaseReadLock read(databaseId, true);
        PSSG::PDatabase* database = read.getDatabase();
        if (database == nullptr)
            return;
        s_formatTextureName(c_textureBaseName, index, name);
        PSSG::PObject* found = database->link(name);
        PSSG::PCubeMapTexture* texture = found != nullptr && found->isTypeOf(&PSSG::PCubeMapTexture::s_element)
                                             ? static_cast<PSSG::PCubeMapTexture*>(found)
                                             : nullptr;
        setTexture(texture);
        if (texture != nullptr)
            markForEditor(*texture, c_memoryBlockName);
        // The same buffer is used again, and from here on it holds the ambient name, which the
        // second lookup under the write lock still needs.
        s_formatTextureName(c_ambientTextureBaseName, index, name);
        found = database->link(name);
        ambientFound = found != nullptr && found->isTypeOf(&PSSG::PCubeMapTexture::s_element);
    }
    if (!ambientFound)
        return;
    // Deleting takes the texture out of the database: that needs the write
    // lock, which only a thread without the read lock can take. The name is
    // looked up again, as another thread may have taken it meanwhile.
    PSSG::PDatabaseWriteLock write(databaseId);
    PSSG::PDatabase* database = write.getDatabase();
    PSSG::PObject* ambient = database != nullptr ? database->link(name) : nullptr;
    if (ambient != nullptr && ambient->isTypeOf(&PSSG::PCubeMapTexture::s_element))
        delete ambient;
}

// Makes the texture that a capture will fill, or takes over one of the same name already in the
// database. Nothing happens when a texture is linked already. The link stays null when there is no
// database or when the name belongs to an object of another type.
void dnoCubemapEntry::createTexture(uint32_t databaseId, int32_t index)
{
    if (m_texture != nullptr)
        return;
    // Held to the end of the method, so that the texture is linked and marked before another
    // thread can find it in the database.
    PSSG::PDatabaseWriteLock write(databaseId);
    PSSG::PDatabase* database = write.getDatabase();
    if (database == nullptr)
        return;
    char name[256];
    s_formatTextureName(c_textureBaseName, index, name);
    PSSG::PObject* texture = createOrFind(*database, &PSSG::PCubeMapTexture::s_element, name);
    if (texture == nullptr)
        return;
    auto* cube = static_cast<PSSG::PCubeMapTexture*>(texture);
    setTexture(cube);
    markCapture(*cube);
    markForEditor(*cube, c_memoryBlockName);
}

// Deletes the linked texture, unlike setTexture(nullptr), which just lets go of it. No lock is
// taken here, although deleting takes the texture out of its database, so the caller has to see to
// that.
void dnoCubemapEntry::releaseTexture()
{
    // The pointer is saved first because dropping the link clears m_texture. The link goes before
    // the texture so that the resolver never refers to a deleted object.
    PSSG::PCubeMapTexture* texture = m_texture;
    setTexture(nullptr);
    delete texture;
}

// Stores what a capture measured. The owner's array is not sorted again, so the new time has to
// keep the entry between its neighbours.
void dnoCubemapEntry::setCaptureResult(float time, float maxValueSpec, const PSSG::PVector4& averageAmbient)
{
    m_time = time;
    m_maxValueSpec = maxValueSpec;
    m_averageAmbient = averageAmbient;
}

// ---- dnoCubemap ---------------------------------------------------------------------------

namespace
{
int32_t s_sizeWantedIndex = 0;
int32_t s_fadeIndex = 0;
int32_t s_fadeV1Index = 0;
int32_t s_localOffsetIndex = 0;
int32_t s_factorSpecularIndex = 0;
int32_t s_factorAmbientIndex = 0;
int32_t s_priorityIndex = 0;
int32_t s_entryCountIndex = 0;
int32_t s_resourceIdIndex = 0;
int32_t s_invalidateLayerIndex = 0;
int32_t s_exportInDDSIndex = 0;
int32_t s_noDayNightCycleIndex = 0;
int32_t s_cylinderIndex = 0;
int32_t s_lightHelperLayerIndex = 0;
int32_t s_cullingDistanceIndex = 0;

PSSG::PAttributeDefinition s_cubemapAttributes[] = {
    {"sizeWanted", &s_sizeWantedIndex, PSSG::PE_ATTRIBUTE_KIND_INT},
    // The fade of old data, read only.
    {"Fade", &s_fadeIndex, PSSG::PE_ATTRIBUTE_KIND_FLOAT3},
    {"Fade_v1", &s_fadeV1Index, PSSG::PE_ATTRIBUTE_KIND_FLOAT3},
    {"LocalOffset", &s_localOffsetIndex, PSSG::PE_ATTRIBUTE_KIND_FLOAT3},
    {"FactorSpecular", &s_factorSpecularIndex, PSSG::PE_ATTRIBUTE_KIND_FLOAT},
    // Declared for older files; neither read nor written.
    {"FactorAmbient", &s_factorAmbientIndex, PSSG::PE_ATTRIBUTE_KIND_FLOAT},
    {"Priority", &s_priorityIndex, PSSG::PE_ATTRIBUTE_KIND_INT},
    {"EntryCount", &s_entryCountIndex, PSSG::PE_ATTRIBUTE_KIND_INT},
    {"resourceID", &s_resourceIdIndex, PSSG::PE_ATTRIBUTE_KIND_INT},
    {"invalidateLayer", &s_invalidateLayerIndex, PSSG::PE_ATTRIBUTE_KIND_INT},
    {"ExportInDDS", &s_exportInDDSIndex, PSSG::PE_ATTRIBUTE_KIND_INT},
    {"NoDayNightCycle", &s_noDayNightCycleIndex, PSSG::PE_ATTRIBUTE_KIND_INT},
    {"Cylinder", &s_cylinderIndex, PSSG::PE_ATTRIBUTE_KIND_INT},
    {"LightHelperLayer", &s_lightHelperLayerIndex, PSSG::PE_ATTRIBUTE_KIND_INT},
    {"CullingDistance", &s_cullingDistanceIndex, PSSG::PE_ATTRIBUTE_KIND_FLOAT},
};

constexpr float c_constraintTolerance = 0.001f;
constexpr float c_captureSphereRadius = 30.0f;
constexpr float c_detailFill[4] = {30.0f, 187.0f, 255.0f, 60.0f};
constexpr float c_detailFade[4] = {230.0f, 187.0f, 255.0f, 30.0f};
constexpr float c_missingCapture[4] = {255.0f, 0.0f, 0.0f, 255.0f};
// The capture shown in the selected drawing fills most of the volume's
// smallest axis.
constexpr float c_probeScale = 0.8f;
} // namespace

PSSG::PElement dnoCubemap::s_element("Cubemap", &PSSG::PObject::s_create<dnoCubemap>, &PSSG::PNode::s_element,
                                     s_cubemapAttributes, int32_t(std::size(s_cubemapAttributes)), 0);

// The box is always -1 to 1 in local space and the node's matrix carries the real size: an axis of
// length 200 means a volume reaching 200 units to each side. Drawing and the conversion of old
// data both count on this.
dnoCubemap::dnoCubemap(PSSG::PDatabase* database, const char* name) : dnoBakedProbe(database, name, c_resourceFormat)
{
    setBounds(PSSG::PVector4{-1.0f, -1.0f, -1.0f, 0.0f}, PSSG::PVector4{1.0f, 1.0f, 1.0f, 0.0f});
}

// Works in file order: the cubemap's own attributes, then the node, then the entries that follow
// it. The attributes come first because loading the node moves the parser past this element's
// start. Fields absent from the file keep or get a default.
PSSG::PResult dnoCubemap::load(PSSG::PParser& parser)
{
    int32_t size = int32_t(m_sizeWanted);
    if (readInt(parser, s_sizeWantedIndex, size))
        m_sizeWanted = uint32_t(size);
    PSSG::PVector4 fade{100.0f, 100.0f, 100.0f, 0.0f};
    // The order of the two reads matters. The old fade is looked at only when the new one is
    // absent, and finding it is what marks the file as old. With neither present the fade stays at
    // 100 on each axis and the file counts as new.
    const bool oldForm = !readFloat3(parser, s_fadeV1Index, fade) && readFloat3(parser, s_fadeIndex, fade);
    m_fadeIn = fade;
    (void)readFloat3(parser, s_localOffsetIndex, m_localOffset);
    (void)readFloat(parser, s_factorSpecularIndex, m_factorSpecular);
    (void)readInt(parser, s_priorityIndex, m_priority);
    int32_t entryCount = 0;
    (void)readInt(parser, s_entryCountIndex, entryCount);
    m_exportInDDS = readFlag(parser, s_exportInDDSIndex);
    m_noDayNightCycle = readFlag(parser, s_noDayNightCycleIndex);
    m_isCylindric = readFlag(parser, s_cylinderIndex);
    PSSG::PResult result = m_resource.readAttributes(parser, s_resourceIdIndex, s_invalidateLayerIndex);
    if (result != PSSG::PE_RESULT_NO_ERROR)
        return result;
    // A fade band of no width would divide by zero in the light pass.
    if (m_fadeIn.x <= 0.0f || m_fadeIn.y <= 0.0f || m_fadeIn.z <= 0.0f)
    {
        // One bad axis brings all three up to at least 1: a fade of (0, 50, 0.5) becomes (1, 50,
        // 1). When all three are above 0 they are left alone, so (0.5, 50, 50) passes unchanged.
        m_fadeIn.x = m_fadeIn.x > 1.0f ? m_fadeIn.x : 1.0f;
        m_fadeIn.y = m_fadeIn.y > 1.0f ? m_fadeIn.y : 1.0f;
        m_fadeIn.z = m_fadeIn.z > 1.0f ? m_fadeIn.z : 1.0f;
    }
    m_lightHelperLayer = 0;
    (void)readInt(parser, s_lightHelperLayerIndex, m_lightHelperLayer);
    // The value that stands when the file gives no distance.
    m_cullingDistance = -1.0f;
    (void)readFloat(parser, s_cullingDistanceIndex, m_cullingDistance);

    result = PSSG::PNode::load(parser);
    if (result != PSSG::PE_RESULT_NO_ERROR)
        return result;
    if (oldForm)
    {
        // The scale of the old box applies first, then the old placement;
        // the old box's centre is not kept.
        const PSSG::PVector4& lo = getBoundsMin();
        const PSSG::PVector4& hi = getBoundsMax();
        // Old files kept the size in the box, so it is moved into the matrix. A box from -50 to 50
        // on an axis of length 2 gives a half extent of 50, and the axis becomes 100 long with a
        // box of -1 to 1: the same reach of 100. The halves are taken before setBounds, since lo
        // and hi refer to the bounds it replaces.
        const float half[3] = {(hi.x - lo.x) * 0.5f, (hi.y - lo.y) * 0.5f, (hi.z - lo.z) * 0.5f};
        PSSG::PMatrix4& local = getLocalMatrix();
        for (uint32_t axis = 0; axis < 3; ++axis)
        {
            // With row vectors, scaling a row scales that local axis before the rotation. Row 3,
            // the position, stays untouched.
            local.m_rows[axis].x *= half[axis];
            local.m_rows[axis].y *= half[axis];
            local.m_rows[axis].z *= half[axis];
        }
        setBounds(PSSG::PVector4{-1.0f, -1.0f, -1.0f, 0.0f}, PSSG::PVector4{1.0f, 1.0f, 1.0f, 0.0f});
    }
    return loadEntries(parser, entryCount, &dnoCubemapEntry::s_element);
}

// Mirrors load: attributes, node, entries, stopping at the first failure. The fade is written in
// its new form, so an old cubemap that was converted on loading is not converted a second time.
PSSG::PResult dnoCubemap::save(PSSG::PParser& parser)
{
    int32_t size = int32_t(m_sizeWanted);
    // Must equal the number of entries that saveEntries writes at the end, because loading looks
    // for exactly this many.
    int32_t entryCount = int32_t(m_entries.size());
    wgaAttributeExchange exchange(parser);
    exchange.integer(s_sizeWantedIndex, size);
    exchange.float3(s_fadeV1Index, &m_fadeIn.x);
    exchange.float3(s_localOffsetIndex, &m_localOffset.x);
    exchange.number(s_factorSpecularIndex, m_factorSpecular);
    exchange.integer(s_priorityIndex, m_priority);
    exchange.integer(s_entryCountIndex, entryCount);
    exchange.boolean(s_exportInDDSIndex, m_exportInDDS);
    exchange.boolean(s_noDayNightCycleIndex, m_noDayNightCycle);
    exchange.boolean(s_cylinderIndex, m_isCylindric);
    PSSG::PResult result = exchange.getResult();
    if (result == PSSG::PE_RESULT_NO_ERROR)
        result = m_resource.writeAttributes(parser, s_resourceIdIndex, s_invalidateLayerIndex);
    if (result == PSSG::PE_RESULT_NO_ERROR)
    {
        // A second exchange, because the resource writes its own two attributes between the first
        // group and these.
        wgaAttributeExchange rest(parser);
        rest.integer(s_lightHelperLayerIndex, m_lightHelperLayer);
        rest.number(s_cullingDistanceIndex, m_cullingDistance);
        result = rest.getResult();
    }
    if (result == PSSG::PE_RESULT_NO_ERROR)
        result = PSSG::PNode::save(parser);
    return result != PSSG::PE_RESULT_NO_ERROR ? result : saveEntries(parser);
}

// Continues cloneProbeData with the fields of this kind. The bounds and the matrix are left to the
// node's copy.
PSSG::PResult dnoCubemap::cloneData(PSSG::PObject* clone, PSSG::PLinkHandler* handler)
{
    auto* copy = static_cast<dnoCubemap*>(clone);
    const PSSG::PResult result = cloneProbeData(*copy, handler);
    if (result != PSSG::PE_RESULT_NO_ERROR)
        return result;
    copy->m_sizeWanted = m_sizeWanted;
    copy->m_exportInDDS = m_exportInDDS;
    copy->m_fadeIn = m_fadeIn;
    copy->m_localOffset = m_localOffset;
    copy->m_factorSpecular = m_factorSpecular;
    copy->m_isCylindric = m_isCylindric;
    return PSSG::PE_RESULT_NO_ERROR;
}

// Restores the round shape of a cylinder once the node is loaded. The tolerance keeps the matrix
// from being rewritten over mere rounding differences.
bool dnoCubemap::onResourcesBound()
{
    if (m_isCylindric)
    {
        const PSSG::PMatrix4& local = getLocalMatrix();
        if (std::fabs(s_axisLength(local, 0) - s_axisLength(local, 1)) > c_constraintTolerance)
            applyCylinderConstraint();
    }
    return true;
}

// The offset runs from -1 at the box's minimum to 1 at its maximum on each axis, so 0 is the
// centre. An offset of 0.5 gives t = 0.75, which in a box of -1 to 1 lands at 0.5. The result is
// in world space and needs an up-to-date global matrix.
PSSG::PVector4 dnoCubemap::getCapturePosition() const
{
    const PSSG::PVector4& lo = getBoundsMin();
    const PSSG::PVector4& hi = getBoundsMax();
    auto along = [](float offset, float minimum, float maximum)
    {
        const float t = offset * 0.5f + 0.5f;
        return minimum * (1.0f - t) + maximum * t;
    };
    return getGlobalMatrix().transformPoint(along(m_localOffset.x, lo.x, hi.x), along(m_localOffset.y, lo.y, hi.y),
                                            along(m_localOffset.z, lo.z, hi.z));
}

// The fade is kept in world units, while the box it widens is in local ones. A fade of 100 on an
// axis 200 long gives 0.5, so the box grows from 1 to 1.5, and 1.5 times 200 is the wanted 300.
PSSG::PVector4 dnoCubemap::getLocalFade() const
{
    const PSSG::PMatrix4& global = getGlobalMatrix();
    const float fade[3] = {m_fadeIn.x, m_fadeIn.y, m_fadeIn.z};
    float local[3];
    for (uint32_t axis = 0; axis < 3; ++axis)
    {
        const PSSG::PVector4& a = global.m_rows[axis];
        // One product covers both a zero fade and a collapsed axis, so the division below is never
        // reached with a length of 0.
        const float squared = (a.x * a.x + a.y * a.y + a.z * a.z) * fade[axis] * fade[axis];
        // A fade of no length (or an axis of none) stays 0.
        local[axis] = squared > c_smallestNormal ? fade[axis] / std::sqrt(a.x * a.x + a.y * a.y + a.z * a.z) : 0.0f;
    }
    return PSSG::PVector4{local[0], local[1], local[2], 0.0f};
}

// Brings the point into local space and compares it with the box there, so rotation and scale need
// no care of their own. Points on a face count as inside, the fade band does not, and a cylindric
// volume is tested by its box too.
bool dnoCubemap::isPointInside(const PSSG::PVector4& worldPoint) const
{
    const PSSG::PVector4 p =
        PSSG::PMatrix4::affineInverse(getGlobalMatrix()).transformPoint(worldPoint.x, worldPoint.y, worldPoint.z);
    const PSSG::PVector4& lo = getBoundsMin();
    const PSSG::PVector4& hi = getBoundsMax();
    return p.x >= lo.x && p.x <= hi.x && p.y >= lo.y && p.y <= hi.y && p.z >= lo.z && p.z <= hi.z;
}

bool dnoCubemap::isInFrustum(const PSSG::PCameraNode& camera) const
{
    return isInFrustum(camera.getViewProjectionMatrix());
}

// A disabled cubemap is never in view. The box is widened by the fade because the probe still has
// an effect in that band after its core has left the screen.
bool dnoCubemap::isInFrustum(const PSSG::PMatrix4& viewProjection) const
{
    if (!isEnabled())
        return false;
    const PSSG::PVector4 fade = getLocalFade();
    const PSSG::PVector4& lo = getBoundsMin();
    const PSSG::PVector4& hi = getBoundsMax();
    return s_boxInView(PSSG::PVector4{lo.x - fade.x, lo.y - fade.y, lo.z - fade.z, 0.0f},
                       PSSG::PVector4{hi.x + fade.x, hi.y + fade.y, hi.z + fade.z, 0.0f}, getGlobalMatrix(),
                       viewProjection);
}

// Blends the colours of the two entries around the current time. A factor of 0.25 between 1 and 2
// gives 1.25. Without entries the answer is black. The casts hold because loadEntries accepts
// nothing but cubemap entries for this class.
PSSG::PVector4 dnoCubemap::getAverageAmbient() const
{
    const dnoProbeEntry* previous = nullptr;
    const dnoProbeEntry* next = nullptr;
    const float factor = getEntryBlend(s_getTimeOfDay(), previous, next);
    if (previous == nullptr || next == nullptr)
        return PSSG::PVector4{0.0f, 0.0f, 0.0f, 0.0f};
    const PSSG::PVector4& a = static_cast<const dnoCubemapEntry*>(previous)->getAverageAmbient();
    const PSSG::PVector4& b = static_cast<const dnoCubemapEntry*>(next)->getAverageAmbient();
    return PSSG::PVector4{a.x + (b.x - a.x) * factor, a.y + (b.y - a.y) * factor, a.z + (b.z - a.z) * factor, 0.0f};
}

void dnoCubemap::applyCylinderConstraint()
{
    if (!m_isCylindric)
        return;
    // A cylinder is round: its y scale follows its x scale.
    PSSG::PMatrix4& local = getLocalMatrix();
    // Both lengths are taken before the row changes. Dividing by sy and multiplying by sx keeps
    // the direction: with x at 100 and y at 50, the y row is doubled.
    const float sx = s_axisLength(local, 0);
    const float sy = s_axisLength(local, 1);
    PSSG::PVector4& row = local.m_rows[1];
    row.x = row.x / sy * sx;
    row.y = row.y / sy * sx;
    row.z = row.z / sy * sx;
}

// Turning the cylinder off keeps the y scale that the constraint gave it; the former scale is not
// remembered.
void dnoCubemap::setIsCylindric(bool cylindric)
{
    m_isCylindric = cylindric;
    if (!cylindric)
        return;
    // The flag has to be set before this call, which does nothing otherwise. It changes the local
    // matrix, so the level is then told to bring the global one up to date.
    applyCylinderConstraint();
    if (wgaLevel* level = wgaLevel::s_getLevelFromObject(this))
        level->addDirtyGlobalTransform(this);
}

// Draws the volume widened by grow, which is in local units like the result of getLocalFade. The
// size comes from the fixed box of -1 to 1 and not from the stored bounds.
void dnoCubemap::drawVolume(const PSSG::PVector4& grow, const float colour[4], int32_t mode) const
{
    dtoDebugDrawManager* draw = dtoDebugDrawManager::s_getInstance();
    if (draw == nullptr)
        return;
    const PSSG::PMatrix4& global = getGlobalMatrix();
    if (m_isCylindric)
    {
        // The drawn cylinder stands on its transform's origin, along local
        // z: lift it to the bottom of the volume.
        PSSG::PMatrix4 transform = global;
        // With a grow of 0.5 the base lies at local z = -1.5 and the height below is 3, so the
        // cylinder reaches from -1.5 to 1.5. The radius takes the x growth alone.
        const PSSG::PVector4 base = global.transformPoint(0.0f, 0.0f, -(1.0f + grow.z));
        transform.m_rows[3] = PSSG::PVector4{base.x, base.y, base.z, 1.0f};
        (void)draw->drawCylinder(transform, 1.0f + grow.x, 2.0f * (1.0f + grow.z), colour, mode);
        return;
    }
    (void)draw->drawBox(global, PSSG::PVector4{-1.0f - grow.x, -1.0f - grow.y, -1.0f - grow.z, 0.0f},
                        PSSG::PVector4{1.0f + grow.x, 1.0f + grow.y, 1.0f + grow.z, 0.0f}, colour, mode);
}

void dnoCubemap::drawEditor()
{
    dtoDebugDrawManager* draw = dtoDebugDrawManager::s_getInstance();
    if (draw == nullptr)
        return;
    (void)draw->drawSphere(getCapturePosition(), c_captureSphereRadius, c_editorColour,
                           dtoDebugDrawManager::c_modeOutline);
    drawVolume(PSSG::PVector4{0.0f, 0.0f, 0.0f, 0.0f}, c_editorColour, dtoDebugDrawManager::c_modeOutline);
}

// The drawing of a selected cubemap: the filled volume, the wider fade volume around it, and the
// capture nearest to the current time. A red outlined sphere takes its place when there is no
// entry or no texture.
void dnoCubemap::drawEditorDetail()
{
    dtoDebugDrawManager* draw = dtoDebugDrawManager::s_getInstance();
    if (draw == nullptr)
        return;
    drawVolume(PSSG::PVector4{0.0f, 0.0f, 0.0f, 0.0f}, c_detailFill, 0);
    drawVolume(getLocalFade(), c_detailFade, 0);

    // The capture of the current time, placed at the capture point with the
    // node's rotation and a uniform size from its smallest axis.
    const PSSG::PMatrix4& global = getGlobalMatrix();
    // The smallest axis decides the size so that the shown capture fits in a flat or narrow
    // volume: axes of 100, 200 and 300 give a size of 80.
    float smallest = s_axisLength(global, 0);
    for (uint32_t axis = 1; axis < 3; ++axis)
        smallest = s_axisLength(global, axis) < smallest ? s_axisLength(global, axis) : smallest;
    const float size = c_probeScale * smallest;
    const PSSG::PVector4 centre = getCapturePosition();
    PSSG::PMatrix4 placement = global;
    for (uint32_t axis = 0; axis < 3; ++axis)
    {
        const float length = s_axisLength(global, axis);
        PSSG::PVector4& row = placement.m_rows[axis];
        // Dividing out the length leaves the pure rotation, so a stretched volume doesn't stretch
        // the capture. A collapsed row has a reported length of 1 and causes no division by zero.
        row = PSSG::PVector4{row.x / length, row.y / length, row.z / length, 0.0f};
    }
    placement.m_rows[3] = PSSG::PVector4{centre.x, centre.y, centre.z, 1.0f};
    // The count is checked first because findNearestEntry answers 0 for an empty array too.
    const dnoCubemapEntry* entry = getEntryCount() != 0 ? getCubemapEntry(findNearestEntry(s_getTimeOfDay())) : nullptr;
    if (entry != nullptr && entry->getTexture() != nullptr)
        (void)draw->drawCubemapProbe(placement, size, entry->getTexture(), entry->getMaxValueSpec());
    else
        (void)draw->drawSphere(centre, 0.5f * size, c_missingCapture, dtoDebugDrawManager::c_modeOutline);
}

// ---- Reflection and the editor's description -------------------------------------------------

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
struct dnoCubemapFields
{
    // Takes each offset from the class itself, so moving a field needs no change here. The type's
    // hash and its name have to agree with the field's C++ type, as nothing in this code checks
    // them against each other.
    static void registerFields(CommonCore::tvReflectedClassStep& step)
    {
        using CommonCore::tvReflectedTypeDescription;
        step.addField("sizeWanted", uint32_t(offsetof(dnoCubemap, m_sizeWanted)),
                      tvReflectedTypeDescription{wcoHashUnsignedInt, "unsigned int"});
        step.addField("factorSpecular", uint32_t(offsetof(dnoCubemap, m_factorSpecular)),
                      tvReflectedTypeDescription{wcoHashFloat, "float"});
        step.addField("priority", uint32_t(offsetof(dnoCubemap, m_priority)),
                      tvReflectedTypeDescription{wcoHashInt, "int"});
        step.addField("fadeIn", uint32_t(offsetof(dnoCubemap, m_fadeIn)),
                      tvReflectedTypeDescription{wcoHashVector3, "Vector3"});
        step.addField("localOffset", uint32_t(offsetof(dnoCubemap, m_localOffset)),
                      tvReflectedTypeDescription{wcoHashVector3, "Vector3"});
        step.addField("exportInDDS", uint32_t(offsetof(dnoCubemap, m_exportInDDS)),
                      tvReflectedTypeDescription{wcoHashBool, "bool"});
        step.addField("noDayNightCycle", uint32_t(offsetof(dnoCubemap, m_noDayNightCycle)),
                      tvReflectedTypeDescription{wcoHashBool, "bool"});
        step.addField("isCylindric", uint32_t(offsetof(dnoCubemap, m_isCylindric)),
                      tvReflectedTypeDescription{wcoHashBool, "bool"});
        step.addField("lightHelperLayer", uint32_t(offsetof(dnoCubemap, m_lightHelperLayer)),
                      tvReflectedTypeDescription{wcoHashInt, "int"});
    }
};
#pragma GCC diagnostic pop

void dnoCubemap::s_registerReflectedType(CommonCore::tvReflectedTypeBuilder& builder)
{
    CommonCore::tvReflectedClassStep& step =
        builder.beginClass(c_reflectedTypeId, "dnoCubemap", PSSG::PNode::c_reflectedTypeId, &s_factory, &s_typeInfo);
    dnoCubemapFields::registerFields(step);
}

namespace
{
// The casts are unchecked. They hold because each accessor below is declared for the cubemap's
// element.
dnoCubemap& cubemapOf(PSSG::PBase* object) { return *static_cast<dnoCubemap*>(object); }
const dnoCubemap& cubemapOf(const PSSG::PBase* object) { return *static_cast<const dnoCubemap*>(object); }

// Each accessor has a getter and, for values that can be edited, a setter; where the setter is
// null the value is derived or comes from elsewhere. The pointers carry no type, so the declared
// kind has to match what the two functions read and write.
PSSG::PPropertyAccessor s_cubemapProperties[] = {
    {"SizeWanted", PSSG::PE_PROPERTY_UNSIGNED, &dnoCubemap::s_element,
     [](void* v, const PSSG::PBase* o, uint32_t) { return putValue(v, cubemapOf(o).getSizeWanted()); },
     [](PSSG::PBase* o, const void* v, uint32_t)
     {
         cubemapOf(o).setSizeWanted(*static_cast<const uint32_t*>(v));
         return 0;
     }},
    {"Size", PSSG::PE_PROPERTY_UNSIGNED, &dnoCubemap::s_element,
     [](void* v, const PSSG::PBase* o, uint32_t)
     {
         // The size of the actual texture, as opposed to the wanted one: 0 until the first entry
         // exists and has a texture.
         const dnoCubemapEntry* first = cubemapOf(o).getCubemapEntry(0);
         const PSSG::PCubeMapTexture* texture = first != nullptr ? first->getTexture() : nullptr;
         return putValue(v, texture != nullptr ? texture->getWidth() : 0u);
     },
     nullptr},
    {"FadeIn", PSSG::PE_PROPERTY_FLOAT3, &dnoCubemap::s_element,
     [](void* v, const PSSG::PBase* o, uint32_t) { return putVector(v, cubemapOf(o).getFadeIn()); },
     [](PSSG::PBase* o, const void* v, uint32_t)
     {
         cubemapOf(o).setFadeIn(takeVector(v));
         return 0;
     }},
    {"FactorSpecular", PSSG::PE_PROPERTY_FLOAT, &dnoCubemap::s_element,
     [](void* v, const PSSG::PBase* o, uint32_t) { return putValue(v, cubemapOf(o).getFactorSpecular()); },
     [](PSSG::PBase* o, const void* v, uint32_t)
     {
         cubemapOf(o).setFactorSpecular(*static_cast<const float*>(v));
         return 0;
     }},
    {"Priority", PSSG::PE_PROPERTY_UNSIGNED, &dnoCubemap::s_element,
     [](void* v, const PSSG::PBase* o, uint32_t) { return putValue(v, uint32_t(cubemapOf(o).getPriority())); },
     [](PSSG::PBase* o, const void* v, uint32_t)
     {
         // The priority is signed but shown as unsigned. The casts in both directions undo each
         // other, so -1 appears as 4294967295 and comes back as -1.
         cubemapOf(o).setPriority(int32_t(*static_cast<const uint32_t*>(v)));
         return 0;
     }},
    {"IsCylindric", PSSG::PE_PROPERTY_BOOL, &dnoCubemap::s_element,
     [](void* v, const PSSG::PBase* o, uint32_t) { return putValue(v, cubemapOf(o).isCylindric()); },
     [](PSSG::PBase* o, const void* v, uint32_t)
     {
         // Going through the setter matters: it also makes the y scale follow x and has the
         // transform updated.
         cubemapOf(o).setIsCylindric(*static_cast<const bool*>(v));
         return 0;
     }},
    {"LocalOffset", PSSG::PE_PROPERTY_FLOAT3, &dnoCubemap::s_element,
     [](void* v, const PSSG::PBase* o, uint32_t) { return putVector(v, cubemapOf(o).getLocalOffset()); },
     [](PSSG::PBase* o, const void* v, uint32_t)
     {
         cubemapOf(o).setLocalOffset(takeVector(v));
         return 0;
     }},
    {"CullingDistance", PSSG::PE_PROPERTY_FLOAT, &dnoCubemap::s_element,
     [](void* v, const PSSG::PBase* o, uint32_t) { return putValue(v, cubemapOf(o).getCullingDistance()); },
     [](PSSG::PBase* o, const void* v, uint32_t)
     {
         cubemapOf(o).setCullingDistance(*static_cast<const float*>(v));
         return 0;
     }},
    {"LightHelperLayer", PSSG::PE_PROPERTY_UNSIGNED, &dnoCubemap::s_element,
     [](void* v, const PSSG::PBase* o, uint32_t) { return putValue(v, uint32_t(cubemapOf(o).getLightHelperLayer())); },
     [](PSSG::PBase* o, const void* v, uint32_t)
     {
         cubemapOf(o).setLightHelperLayer(int32_t(*static_cast<const uint32_t*>(v)));
         return 0;
     }},
    {"NoDayNightCycle", PSSG::PE_PROPERTY_BOOL, &dnoCubemap::s_element,
     [](void* v, const PSSG::PBase* o, uint32_t) { return putValue(v, cubemapOf(o).getNoDayNightCycle()); },
     [](PSSG::PBase* o, const void* v, uint32_t)
     {
         cubemapOf(o).setNoDayNightCycle(*static_cast<const bool*>(v));
         return 0;
     }},
    {"AverageAmb", PSSG::PE_PROPERTY_FLOAT3, &dnoCubemap::s_element,
     [](void* v, const PSSG::PBase* o, uint32_t) { return putVector(v, cubemapOf(o).getAverageAmbient()); }, nullptr},
    {"EntryCount", PSSG::PE_PROPERTY_UNSIGNED, &dnoCubemap::s_element,
     [](void* v, const PSSG::PBase* o, uint32_t) { return putValue(v, cubemapOf(o).getEntryCount()); }, nullptr},
    {"CubemapFileID", PSSG::PE_PROPERTY_UNSIGNED, &dnoCubemap::s_element,
     [](void* v, const PSSG::PBase* o, uint32_t)
     { return putValue(v, cubemapOf(o).getEditableResource().getVersion()); },
     nullptr},
    {"ExportInDDS", PSSG::PE_PROPERTY_BOOL, &dnoCubemap::s_element,
     [](void* v, const PSSG::PBase* o, uint32_t) { return putValue(v, cubemapOf(o).getExportInDDS()); },
     [](PSSG::PBase* o, const void* v, uint32_t)
     {
         cubemapOf(o).setExportInDDS(*static_cast<const bool*>(v));
         return 0;
     }},
    {"EditableResourceUID", PSSG::PE_PROPERTY_UNSIGNED, &dnoCubemap::s_element,
     [](void* v, const PSSG::PBase* o, uint32_t)
     { return putValue(v, cubemapOf(o).getEditableResource().getVersion()); },
     nullptr},
};
// Starts out full of nulls and is filled by s_registerElementTypes. Its length follows the
// property table, so adding a property needs no second change.
PSSG::PPropertyRecord* s_cubemapRecords[std::size(s_cubemapProperties)] = {};
PSSG::PPropertyDefinition s_cubemapDefinition(&dnoCubemap::s_element, "Cubemap",
                                              uint32_t(std::size(s_cubemapProperties)), s_cubemapRecords);
} // namespace

bool dnoCubemap::s_registerElementTypes()
{
    // The definition points at this array, so the records are filled in before it is linked.
    for (uint32_t i = 0; i < std::size(s_cubemapProperties); ++i)
        s_cubemapRecords[i] = &s_cubemapProperties[i];
    PSSG::PElement::s_register(dnoCubemapEntry::s_element);
    PSSG::PPropertyDefinition::s_link(&s_cubemapDefinition);
    // The result of registering the entry type's members is the result of the whole method.
    return PSSG::PObjectSerialization::registerMembers<dnoCubemapEntry>(&dnoCubemapEntry::s_element);
}

} // namespace Tarvel
