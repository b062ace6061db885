// PSSGRenderInstance.cpp
#include "scenegraph/shading/PSSGRenderInstance.h"

#include "common/commoncore/tvCRC32.h"
#include "scenegraph/animation/PSSGAnimationDataSource.h"
#include "scenegraph/core/PSSGElement.h"
#include "scenegraph/core/PSSGLinkProxy.h"
#include "scenegraph/core/PSSGLinkResolver.h"
#include "scenegraph/core/PSSGRenderDataType.h"
#include "scenegraph/io/PSSGDatabaseReadWrite.h"
#include "scenegraph/io/PSSGParser.h"
#include "scenegraph/os/PSSGError.h"
#include "scenegraph/render/PSSGRenderLayer.h"
#include "scenegraph/renderdata/PSSGRenderDataSource.h"
#include "scenegraph/shading/PSSGRenderNode.h"
#include "scenegraph/shading/PSSGShaderDefinitions.h"
#include "scenegraph/shading/PSSGShaderGroup.h"
#include "scenegraph/shading/PSSGShaderInstance.h"

#include <algorithm>
#include <cstdint>

namespace PSSG
{
// Attribute numbers that load and save hand to the parser. The tables below pair each attribute's
// name with the address of its number here. The zeros are constant initialisers, so they are in
// place before any constructor runs and cannot overwrite a number stored through a table during
// start-up.
int32_t PRenderInstance::s_streamCountIndex = 0;
int32_t PRenderInstance::s_shaderIndex = 0;
int32_t PRenderInstance::s_streamIndex = 0;
int32_t PRenderInstance::s_idIndex = 0;
int32_t PRenderStreamInstance::s_sourceCountIndex = 0;
int32_t PRenderStreamInstance::s_indicesIndex = 0;
int32_t PRenderStreamInstance::s_sourceIndex = 0;
int32_t PRenderStreamInstance::s_sourceIdIndex = 0;
int32_t PRenderStreamInstance::s_streamIdIndex = 0;
int32_t PRenderStreamMultiInstance::s_instanceCountIndex = 0;

namespace
{
// The smallest a child element can be in either file form.
constexpr uint64_t c_minChildBytes = 8;

PAttributeDefinition s_instanceAttributes[] = {
    {"streamCount", &PRenderInstance::s_streamCountIndex, PE_ATTRIBUTE_KIND_INT},
    {"shader", &PRenderInstance::s_shaderIndex, PE_ATTRIBUTE_KIND_STRING},
};
PAttributeDefinition s_streamAttributes[] = {
    {"stream", &PRenderInstance::s_streamIndex, PE_ATTRIBUTE_KIND_STRING},
    {"id", &PRenderInstance::s_idIndex, PE_ATTRIBUTE_KIND_INT},
};
PAttributeDefinition s_streamInstanceAttributes[] = {
    {"sourceCount", &PRenderStreamInstance::s_sourceCountIndex, PE_ATTRIBUTE_KIND_INT},
    {"indices", &PRenderStreamInstance::s_indicesIndex, PE_ATTRIBUTE_KIND_STRING},
};
PAttributeDefinition s_sourceAttributes[] = {
    {"source", &PRenderStreamInstance::s_sourceIndex, PE_ATTRIBUTE_KIND_STRING},
};
PAttributeDefinition s_inputAttributes[] = {
    {"sourceID", &PRenderStreamInstance::s_sourceIdIndex, PE_ATTRIBUTE_KIND_INT},
    {"streamID", &PRenderStreamInstance::s_streamIdIndex, PE_ATTRIBUTE_KIND_INT},
};
PAttributeDefinition s_multiAttributes[] = {
    {"instanceCount", &PRenderStreamMultiInstance::s_instanceCountIndex, PE_ATTRIBUTE_KIND_INT},
};

// Takes the row count from the array's type, so a row added to a table is counted without further
// edits. A pointer would not compile here, where a sizeof division would give a wrong count.
template <size_t N>
constexpr int32_t countOf(const PAttributeDefinition (&)[N])
{
    return int32_t(N);
}

// Lets callers pass null for an ordinary link. Cloning passes its own handler, which is then used
// unchanged.
PLinkHandler* handlerOr(PLinkHandler* handler)
{
    return handler != nullptr ? handler : &PLinkHandlerLinkResolver::s_singleton;
}

// Gives "" for an unnamed object, because a null pointer for %s in the error texts would be
// undefined behaviour.
const char* nameOf(const PObject& object) { return object.getName() != nullptr ? object.getName() : ""; }

// Sets the error text and returns the code in one step, so that a loader can leave with a single
// return statement.
PResult corrupt(const PObject& object, const char* what)
{
    PError::setLastError("The data source was corrupt: render instance %s: %s", nameOf(object), what);
    return PE_RESULT_CORRUPT_DATA_SOURCE;
}

// The resolver is given the owner and the slot's address, so this must run while the slot is still
// where it was when the link was made. An empty slot is passed over and a released one is set to
// null. Releasing twice, as when a destructor follows removeAllUserData, therefore does nothing
// the second time.
template <typename T>
void releaseLink(PObject* owner, T*& slot)
{
    if (slot == nullptr)
        return;
    PLinkProxy<T> proxy(&slot);
    PLinkResolver::releaseLink(owner, proxy);
    slot = nullptr;
}

// The number of the group's stream definitions that are in use.
uint32_t usedStreamCount(const PShaderGroup* group)
{
    uint32_t count = 0;
    if (group == nullptr)
        return 0;
    for (const PShaderStreamDefinition& definition : group->getStreamDefinitions())
        count += definition.m_used ? 1 : 0;
    return count;
}

// Null for a missing shader as well as for a shader without a group, so callers need one test for
// both.
PShaderGroup* groupOf(const PShaderInstance* shader) { return shader != nullptr ? shader->getShaderGroup() : nullptr; }

// The element count of the block of a source's first stream, or 0.
uint32_t firstBlockElementCount(const PRenderDataSource* source)
{
    // A source without streams, or whose first stream has no block, counts as 0. To fits it then
    // looks the same as a source with an empty block.
    const PRenderStream* stream = source->getStream(0);
    return stream != nullptr && stream->getDataBlock() != nullptr ? stream->getDataBlock()->getElementCount() : 0;
}

// From a record's start tag over its end tag onto what follows.
bool passRecord(PParser& parser) { return parser.nextElement(true) && parser.nextElement(true); }

// The more derived type is tested first. A stream instance also passes the PRenderInstance test,
// so with the order swapped the base branch would take it. Neither type matching is an error, not
// a silent skip.
PResult loadInstance(PObject& object, PParser& parser)
{
    if (PRenderStreamInstance* instance = dynamic_cast<PRenderStreamInstance*>(&object))
        return instance->load(parser);
    if (PRenderInstance* instance = dynamic_cast<PRenderInstance*>(&object))
        return instance->load(parser);
    return PE_RESULT_OBJECT_OF_WRONG_TYPE;
}

// Tests the types in the same order as loadInstance, so that an object is written by the
// counterpart of the function that reads it.
PResult saveInstance(PObject& object, PParser& parser)
{
    if (PRenderStreamInstance* instance = dynamic_cast<PRenderStreamInstance*>(&object))
        return instance->save(parser);
    if (PRenderInstance* instance = dynamic_cast<PRenderInstance*>(&object))
        return instance->save(parser);
    return PE_RESULT_OBJECT_OF_WRONG_TYPE;
}
} // namespace

// The null second argument is the place where the concrete kinds below pass their s_create
// function: this element describes the shared part and has no creator.
PElement PRenderInstance::s_element("RENDERINSTANCE", nullptr, &PRenderDeviceBound::s_element, s_instanceAttributes,
                                    countOf(s_instanceAttributes), 0);
// Elements without creator or parent are plain records inside an instance. The loaders recognise
// them by comparing the parser's current element with these addresses.
PElement PRenderInstance::s_streamElement("RISTREAM", nullptr, nullptr, s_streamAttributes, countOf(s_streamAttributes),
                                          0);
PElement PRenderStreamInstance::s_element("RENDERSTREAMINSTANCE", &PObject::s_create<PRenderStreamInstance>,
                                          &PRenderInstance::s_element, s_streamInstanceAttributes,
                                          countOf(s_streamInstanceAttributes), 0);
PElement PRenderStreamInstance::s_sourceElement("RENDERINSTANCESOURCE", nullptr, nullptr, s_sourceAttributes,
                                                countOf(s_sourceAttributes), 0);
PElement PRenderStreamInstance::s_inputElement("RENDERINSTANCESTREAM", nullptr, nullptr, s_inputAttributes,
                                               countOf(s_inputAttributes), 0);
PElement PRenderStreamMultiInstance::s_element("RENDERSTREAMMULTIINSTANCE",
                                               &PObject::s_create<PRenderStreamMultiInstance>,
                                               &PRenderStreamInstance::s_element, s_multiAttributes,
                                               countOf(s_multiAttributes), 0);

// ============================================================================
// PRenderInstance
// ============================================================================

PRenderInstance::PRenderInstance(PDatabase* database, const char* name) : PRenderDeviceBound(database, name) {}

PRenderInstance::~PRenderInstance()
{
    // A node must not keep a link to an instance that is gone.
    if (m_renderNode != nullptr)
        m_renderNode->removeRenderInstance(this);
    // Derived destructors have already run by now, so a stream instance's source and index links
    // are gone. What remains here is the shader and the stream slots.
    releaseLinks();
}

const PElement* PRenderInstance::getElement() const { return &s_element; }

bool PRenderInstance::isTypeOf(const PElement* type) const { return type != nullptr && s_element.isTypeOf(type); }

// Empties the slots but keeps their number, so the slots still agree with the shader group's
// inputs and can be filled again.
void PRenderInstance::releaseStreamLinks()
{
    for (uint32_t i = 0; i < m_streams.size(); ++i)
        releaseLink(this, m_streams[i]);
}

void PRenderInstance::releaseLinks()
{
    releaseLink(this, m_shader);
    releaseStreamLinks();
}

void PRenderInstance::removeAllUserData()
{
    PRenderDeviceBound::removeAllUserData();
    releaseLinks();
}

// The same shader again changes nothing, not even the dirty flags. PRenderStreamInstance's
// two-argument version has no such shortcut and can be used to match the streams anew.
PResult PRenderInstance::setShader(PShaderInstance* shader)
{
    if (shader == m_shader)
        return PE_RESULT_NO_ERROR;
    return setShaderInstance(shader, &PLinkHandlerLinkResolver::s_singleton);
}

// Links the shader and, when that brings a different shader group, adapts the layer mask and the
// number of stream slots to it. The instance is marked dirty before the check, so a rejected
// shader leaves the old one linked but the dirty mark set.
PResult PRenderInstance::setShaderInstance(PShaderInstance* shader, PLinkHandler* handler)
{
    markDirty(c_dirtyCreateAndUpload);
    if (shader != nullptr && shader->getShaderGroup() == nullptr)
    {
        PError::setLastError("An argument value was invalid: shader instance %s has no shader group", nameOf(*shader));
        return PE_RESULT_INVALID_ARGUMENT;
    }
    // Must be read before the link is made, since linking writes m_shader and the old group could
    // not be told afterwards.
    PShaderGroup* previous = groupOf(m_shader);
    PLinkProxy<PShaderInstance> proxy(&m_shader);
    const PResult result = handlerOr(handler)->link(this, shader, proxy);
    if (result != PE_RESULT_NO_ERROR)
        return result;
    PShaderGroup* group = groupOf(m_shader);
    // Two shader instances of one group need the same inputs, so a change between them keeps slots
    // and streams. For a new group with five stream definitions, three of them in use, the
    // instance gets three slots. Without a group the old slots and mask stay.
    if (group != nullptr && group != previous)
    {
        // Starts from the instance's own mask, not from the old effective one, so the bits of the
        // previous group drop out.
        m_effectiveLayerMask = m_layerMask | group->getLayerMask();
        return setStreamCount(usedStreamCount(group));
    }
    return PE_RESULT_NO_ERROR;
}

// Keeps the streams of the slots that survive. Going from 4 slots to 6, four pointers are saved,
// all links released, six slots set to null and the first four linked again. Going from 4 to 2
// keeps the first two. An unchanged count returns early and leaves the links untouched.
PResult PRenderInstance::setStreamCount(uint32_t count)
{
    if (count > c_maxStreams)
        return PE_RESULT_ARGUMENT_OUT_OF_RANGE;
    if (count == m_streams.size())
        return PE_RESULT_NO_ERROR;
    // The link resolver knows links by their slot: every link is released
    // before the slots move and made again at the new place.
    const uint32_t kept = std::min(count, m_streams.size());
    // Plain copies of the pointers, not links. They carry the streams over the moment when no slot
    // refers to them.
    CommonCore::tvBufferedVector<PRenderStream*, 6> keep;
    for (uint32_t i = 0; i < kept; ++i)
        keep.push_back(m_streams[i]);
    releaseStreamLinks();
    m_streams.resize(count);
    // Added slots need a definite null, because releaseLink decides by the slot's value whether
    // there is a link to release.
    for (uint32_t i = 0; i < count; ++i)
        m_streams[i] = nullptr;
    for (uint32_t i = 0; i < kept; ++i)
        setStreamSlot(i, keep[i]);
    return PE_RESULT_NO_ERROR;
}

// The caller must have checked index. The link is made through the resolver and its result is
// dropped.
void PRenderInstance::setStreamSlot(uint32_t index, PRenderStream* stream)
{
    PLinkProxy<PRenderStream> proxy(&m_streams[index]);
    PLinkHandlerLinkResolver::s_singleton.link(this, stream, proxy);
}

// Changes the slot alone. The hash follows at the next settleStreams. In a stream instance the map
// follows there too, but just when the streams are unsettled at that time.
PResult PRenderInstance::setStream(uint32_t index, PRenderStream* stream, PLinkHandler* handler)
{
    if (index >= m_streams.size())
        return PE_RESULT_ARGUMENT_OUT_OF_RANGE;
    PLinkProxy<PRenderStream> proxy(&m_streams[index]);
    return handlerOr(handler)->link(this, stream, proxy);
}

// The common end of settling. The hash covers the pointers in slot order, not the vertex data: the
// same streams in the same slots give the same value, two streams swapped give other input, and
// new contents in a block change nothing. Slots filled after this call are not in the hash.
void PRenderInstance::markStreamsSettled()
{
    m_streamsSettled = true;
    m_changed = true;
    m_fadeChanged = true;
    m_streamHash = CommonCore::tvCRC32::compute(m_streams.data(), uint32_t(sizeof(PRenderStream*) * m_streams.size()));
}

// The base has no sources to fetch streams from, so it accepts the slots as they are.
// PRenderStreamInstance's version first brings slots and map into agreement.
PResult PRenderInstance::settleStreams()
{
    markStreamsSettled();
    return PE_RESULT_NO_ERROR;
}

// The flag must fall along with the links: settleStreams refills empty slots just while it is
// false. A stream instance's sources and map are left alone, so the same streams can be found
// again from them.
void PRenderInstance::invalidateStreams()
{
    m_streamsSettled = false;
    releaseStreamLinks();
}

// The answer for an instance that has nothing to draw. Each output may be null, and those given
// are set even though the result is false, so a caller never reads stale values.
bool PRenderInstance::getDrawInfo(PRenderIndexSource** indexSource, uint32_t* primitive, uint32_t* count) const
{
    if (indexSource != nullptr)
        *indexSource = nullptr;
    if (primitive != nullptr)
        *primitive = PE_PRIMITIVE_NONE;
    if (count != nullptr)
        *count = 0;
    return false;
}

// The object's alignment makes the low two address bits zero, so the division loses nothing and
// two live instances get different values. An object at address 4096 gives 1024. The index is
// ignored here, and the multi-instance version adds it.
uint64_t PRenderInstance::getDrawId(uint32_t) const { return uint64_t(reinterpret_cast<uintptr_t>(this)) / 4; }

// The own mask is stored apart from the combined one so that it can be combined again with another
// group. Mask 1 with a group mask of 4 gives an effective mask of 5, while saving still writes 1.
void PRenderInstance::setLayerMask(uint64_t mask)
{
    m_layerMask = mask;
    const PShaderGroup* group = groupOf(m_shader);
    m_effectiveLayerMask = mask | (group != nullptr ? group->getLayerMask() : 0);
}

// An exact comparison is enough, since it merely avoids raising the flag when the same value is
// set again.
void PRenderInstance::setFade(float fade)
{
    if (fade == m_fade)
        return;
    m_fade = fade;
    m_fadeChanged = true;
}

// The change is flagged just when the scale really differs, so repeated resets cost no update.
void PRenderInstance::resetScale()
{
    if (m_scale != 1.0f)
        m_changed = true;
    m_scale = 1.0f;
}

// Reads in the order in which save writes: the attributes, the base part, the stream records, the
// layer mask. Attributes come first because the parser reads them from its current element, which
// changes once the children are reached.
PResult PRenderInstance::load(PParser& parser)
{
    int32_t streamCount = 0;
    if (!parser.getAttribute(s_streamCountIndex, &streamCount))
        return corrupt(*this, "streamCount is missing");
    // Every stream is a record of its own further on.
    if (streamCount < 0 || uint32_t(streamCount) > c_maxStreams)
        return corrupt(*this, "streamCount is out of range");
    // The slots must have their final number before any stream link is requested, because each
    // request is made for a slot's address and resizing may move the slots.
    PResult result = setStreamCount(uint32_t(streamCount));
    if (result != PE_RESULT_NO_ERROR)
        return result;
    const char* shaderText = getTextAttribute(parser, s_shaderIndex);
    if (shaderText == nullptr || shaderText[0] == '\0')
        return corrupt(*this, "shader is missing");
    // Requests the link on the slot itself instead of going through setShaderInstance. The slot
    // count thus comes from the file and not from the shader's group.
    PLinkProxy<PShaderInstance> shader(&m_shader);
    result = parser.requestLink(this, shaderText, shader);
    if (result == PE_RESULT_NO_ERROR)
        result = loadDeviceBoundAttributes(parser);
    if (result == PE_RESULT_NO_ERROR)
        result = PObjectSerialization::loadBase(*this, parser);
    if (result == PE_RESULT_NO_ERROR)
        result = loadStreamRecords(parser);
    if (result == PE_RESULT_NO_ERROR)
        result = loadLayerMask(m_layerMask, parser);
    // The group's bits are still absent here. fixup adds them by calling setLayerMask with the
    // same mask again.
    m_effectiveLayerMask = m_layerMask;
    return result;
}

// Each record names its slot, so records may be fewer than streamCount and in any order. With
// streamCount 3 and records for ids 0 and 2, slot 1 stays null. The first element of another kind
// ends the loop and is left for the caller.
PResult PRenderInstance::loadStreamRecords(PParser& parser)
{
    while (parser.getCurrentElement() == &s_streamElement)
    {
        int32_t id = 0;
        const char* text = getTextAttribute(parser, s_streamIndex);
        if (text == nullptr || !parser.getAttribute(s_idIndex, &id))
            return corrupt(*this, "a stream record lacks its id or stream");
        // A record beyond the slots would write outside them.
        if (id < 0 || uint32_t(id) >= m_streams.size())
            return corrupt(*this, "a stream record's id is beyond streamCount");
        PLinkProxy<PRenderStream> proxy(&m_streams[uint32_t(id)]);
        const PResult result = parser.requestLink(this, text, proxy);
        if (result != PE_RESULT_NO_ERROR)
            return result;
        // Without this step the parser would stay on the same record and the loop would not end.
        if (!passRecord(parser))
            return readFailure(parser);
    }
    return PE_RESULT_NO_ERROR;
}

// Once a call fails, the remaining steps are skipped and that first failure is returned.
PResult PRenderInstance::save(PParser& parser)
{
    // Counts all slots, including those skipped below, so the ids written stay under streamCount
    // as loading requires.
    const int32_t streamCount = int32_t(m_streams.size());
    PResult result = parser.writeAttribute(s_streamCountIndex, PE_ATTRIBUTE_KIND_INT, &streamCount);
    PLinkProxy<PShaderInstance> shader(&m_shader);
    if (result == PE_RESULT_NO_ERROR)
        result = parser.writeLinkAttribute(s_shaderIndex, PE_ATTRIBUTE_KIND_LINK, &shader);
    if (result == PE_RESULT_NO_ERROR)
        result = saveDeviceBoundAttributes(parser);
    if (result == PE_RESULT_NO_ERROR)
        result = PObjectSerialization::saveBase(*this, parser);
    for (uint32_t i = 0; i < m_streams.size() && result == PE_RESULT_NO_ERROR; ++i)
    {
        // Empty slots and transient streams get no record, and loading then leaves these slots
        // null. A stream instance also saves its map, from which settleStreams can fill them.
        if (m_streams[i] == nullptr || m_streams[i]->isTransient())
            continue;
        const int32_t id = int32_t(i);
        PLinkProxy<PRenderStream> stream(&m_streams[i]);
        result = parser.beginElement(&s_streamElement);
        if (result == PE_RESULT_NO_ERROR)
            result = parser.writeAttribute(s_idIndex, PE_ATTRIBUTE_KIND_INT, &id);
        if (result == PE_RESULT_NO_ERROR)
            result = parser.writeLinkAttribute(s_streamIndex, PE_ATTRIBUTE_KIND_LINK, &stream);
        if (result == PE_RESULT_NO_ERROR)
            result = parser.endEmptyElement();
    }
    if (result == PE_RESULT_NO_ERROR)
        result = saveLayerMask(m_layerMask, parser);
    return result;
}

// Unlike the setters, this does not replace a null handler but refuses it. Streams are not copied:
// the slots of the clone wait for its settleStreams.
PResult PRenderInstance::cloneData(PObject* clone, PLinkHandler* handler)
{
    if (clone == nullptr || handler == nullptr)
        return PE_RESULT_NULL_POINTER_ARGUMENT;
    PResult result = PRenderDeviceBound::cloneData(clone, handler);
    if (result != PE_RESULT_NO_ERROR)
        return result;
    // The cast below is unchecked, so this test has to come before it.
    if (!clone->isTypeOf(&s_element))
        return PE_RESULT_OBJECT_OF_WRONG_TYPE;
    PRenderInstance* copy = static_cast<PRenderInstance*>(clone);
    // A shader the clone already has is kept.
    if (copy->m_shader == nullptr && m_shader != nullptr)
    {
        result = copy->setShaderInstance(m_shader, handler);
        if (result != PE_RESULT_NO_ERROR)
            return result;
    }
    // Comes after the shader, because setShaderInstance worked out the effective mask from the
    // clone's former own mask.
    copy->m_layerMask = m_layerMask;
    copy->m_effectiveLayerMask = m_effectiveLayerMask;
    return PE_RESULT_NO_ERROR;
}

PResult PRenderInstance::fixup()
{
    PResult result = PRenderDeviceBound::fixup();
    if (result != PE_RESULT_NO_ERROR)
        return result;
    // Looks redundant but is needed: after load the effective mask equals the own mask, and this
    // call adds the bits of the shader's group.
    setLayerMask(m_layerMask);
    return settleStreams();
}

bool PRenderInstance::registerSerialization()
{
    // The abstract type makes no objects of its own; the kinds that do
    // read and write the render-instance part through their own loads.
    return PRenderStreamInstance::registerSerialization();
}

// ============================================================================
// PRenderStreamInstance
// ============================================================================

PRenderStreamInstance::PRenderStreamInstance(PDatabase* database, const char* name) : PRenderInstance(database, name) {}

// The base destructor, which runs next, releases the streams and the shader.
PRenderStreamInstance::~PRenderStreamInstance() { releaseSourceLinks(); }

const PElement* PRenderStreamInstance::getElement() const { return &s_element; }

bool PRenderStreamInstance::isTypeOf(const PElement* type) const { return type != nullptr && s_element.isTypeOf(type); }

// Keeps the number of source slots and the map. Only the links go.
void PRenderStreamInstance::releaseSourceLinks()
{
    releaseLink(this, m_indices);
    for (uint32_t i = 0; i < m_sources.size(); ++i)
        releaseLink(this, m_sources[i]);
}

void PRenderStreamInstance::removeAllUserData()
{
    PRenderInstance::removeAllUserData();
    releaseSourceLinks();
}

// Keeps the map as long as the slots, one entry for each. The base goes first, so a refused count
// leaves the map alone too. Entries that survive keep their mapping, and added ones start as
// default inputs.
PResult PRenderStreamInstance::setStreamCount(uint32_t count)
{
    const PResult result = PRenderInstance::setStreamCount(count);
    if (result != PE_RESULT_NO_ERROR)
        return result;
    const uint32_t old = m_map.size();
    m_map.resize(count);
    for (uint32_t i = old; i < count; ++i)
        m_map[i] = PRenderStreamInput{};
    return PE_RESULT_NO_ERROR;
}

// Relinks the shader, empties the slots, optionally rebuilds the map by render type, then fills
// the slots from the map. With match false the existing map is used as it stands. If matching
// fails, the new shader stays linked and the streams stay empty and unsettled.
PResult PRenderStreamInstance::setShader(PShaderInstance* shader, bool match)
{
    PResult result = setShaderInstance(shader, &PLinkHandlerLinkResolver::s_singleton);
    if (result != PE_RESULT_NO_ERROR)
        return result;
    invalidateStreams();
    if (getShader() != nullptr && match)
    {
        result = matchStreams(true);
        if (result != PE_RESULT_NO_ERROR)
            return result;
    }
    return settleStreams();
}

// Brings slots and map into agreement, in either direction. A filled slot corrects its map entry,
// while an empty slot is filled from it: entry {1, 2} gives stream 2 of source 1. Streams already
// settled just get flags and hash renewed. On failure the slots filled so far remain, and the flag
// stays false so a later call tries again.
PResult PRenderStreamInstance::settleStreams()
{
    if (!areStreamsSettled())
    {
        for (uint32_t i = 0; i < getStreamCount(); ++i)
        {
            PRenderStream* stream = getStream(i);
            if (stream != nullptr)
            {
                // The map follows a stream placed directly.
                PRenderDataSource* parent = dynamic_cast<PRenderDataSource*>(stream->getOwnerObject());
                // A stream that belongs to no data source cannot be expressed in the map. It stays
                // in its slot and the entry keeps its old value, as it also does when the parent
                // is not among the sources.
                if (parent == nullptr)
                    continue;
                for (uint32_t s = 0; s < m_sources.size(); ++s)
                {
                    if (m_sources[s] != parent)
                        continue;
                    for (uint32_t k = 0; k < parent->getStreamCount(); ++k)
                    {
                        if (parent->getStream(k) == stream)
                            m_map[i] = {int32_t(s), int32_t(k)};
                    }
                    // A source listed twice is mapped by its first position.
                    break;
                }
                continue;
            }
            const PRenderStreamInput input = m_map[i];
            // Both ids negative means the input is deliberately unmapped. A single negative one,
            // such as {0, -1}, goes on and ends in the error below.
            if (input.m_source < 0 && input.m_stream < 0)
                continue;
            PRenderDataSource* source = getSource(uint32_t(input.m_source));
            PRenderStream* mapped = input.m_source >= 0 && input.m_stream >= 0 && source != nullptr
                                        ? source->getStream(uint32_t(input.m_stream))
                                        : nullptr;
            if (mapped == nullptr)
            {
                PError::setLastError("Insufficient data was available from the array or file: render instance %s "
                                     "maps input %u to a missing stream",
                                     nameOf(*this), i);
                return PE_RESULT_INSUFFICIENT_DATA;
            }
            setStreamSlot(i, mapped);
        }
    }
    markStreamsSettled();
    return PE_RESULT_NO_ERROR;
}

// Sources drawn together must agree in packet count and, when not split into packets, in the
// element count of their first blocks: 100 elements beside 80 is refused. Empty slots and the
// source itself are passed over, so a first source always fits.
bool PRenderStreamInstance::fits(const PRenderDataSource* source) const
{
    for (uint32_t i = 0; i < m_sources.size(); ++i)
    {
        const PRenderDataSource* other = m_sources[i];
        if (other == nullptr || other == source)
            continue;
        if (other->getPacketCount() != source->getPacketCount())
            return false;
        if (source->getPacketCount() == 0 && firstBlockElementCount(other) != firstBlockElementCount(source))
            return false;
    }
    return true;
}

// Replaces a source and drops what depended on the old one. The source still in the slot takes
// part in the fit test, whereas null skips that test and clears the slot.
PResult PRenderStreamInstance::setSource(uint32_t index, PRenderDataSource* source, PLinkHandler* handler)
{
    if (index >= m_sources.size())
        return PE_RESULT_ARGUMENT_OUT_OF_RANGE;
    if (source != nullptr && !fits(source))
    {
        PError::setLastError("An argument value was invalid: render data source %s does not fit the sources of "
                             "render instance %s",
                             nameOf(*source), nameOf(*this));
        return PE_RESULT_INVALID_ARGUMENT;
    }
    // Stream numbers in the map refer to the old source, so its entries and their slots are
    // emptied, even when the same source is set again. Callers must therefore set sources first
    // and inputs afterwards.
    for (uint32_t i = 0; i < m_map.size(); ++i)
    {
        if (m_map[i].m_source != int32_t(index))
            continue;
        m_map[i] = PRenderStreamInput{};
        if (i < getStreamCount())
            setStreamSlot(i, nullptr);
    }
    PLinkProxy<PRenderDataSource> proxy(&m_sources[index]);
    return handlerOr(handler)->link(this, source, proxy);
}

// Adds an empty slot and fills it. If the source does not fit or cannot be linked, the slot is
// taken away again, so a failed call leaves the count as it was.
PResult PRenderStreamInstance::addSource(PRenderDataSource* source, PLinkHandler* handler)
{
    const uint32_t count = m_sources.size();
    PResult result = resizeSources(count + 1, true);
    if (result != PE_RESULT_NO_ERROR)
        return result;
    result = setSource(count, source, handler);
    if (result != PE_RESULT_NO_ERROR)
        resizeSources(count, true);
    return result;
}

// With keep, going from 3 sources to 1 keeps the first; without it all slots end up empty. The map
// is not touched, so callers that drop sources have to renew the entries that named them.
PResult PRenderStreamInstance::resizeSources(uint32_t count, bool keep)
{
    if (count > c_maxSources)
        return PE_RESULT_ARGUMENT_OUT_OF_RANGE;
    // As with the streams, links are released before the slots move.
    const uint32_t kept = keep ? std::min(count, m_sources.size()) : 0;
    CommonCore::tvBufferedVector<PRenderDataSource*, 1> saved;
    for (uint32_t i = 0; i < kept; ++i)
        saved.push_back(m_sources[i]);
    for (uint32_t i = 0; i < m_sources.size(); ++i)
        releaseLink(this, m_sources[i]);
    m_sources.resize(count);
    for (uint32_t i = 0; i < count; ++i)
        m_sources[i] = nullptr;
    for (uint32_t i = 0; i < kept; ++i)
    {
        PLinkProxy<PRenderDataSource> proxy(&m_sources[i]);
        PLinkHandlerLinkResolver::s_singleton.link(this, saved[i], proxy);
    }
    return PE_RESULT_NO_ERROR;
}

// The index data is not compared with the vertex data here. checkIndices does that once the
// streams are in place.
PResult PRenderStreamInstance::setIndices(PLinkHandler* handler, PRenderDataSource* source)
{
    PLinkProxy<PRenderDataSource> proxy(&m_indices);
    return handlerOr(handler)->link(this, source, proxy);
}

// Writes the map alone and does not check the ids. The stream reaches its slot in settleStreams,
// provided the slot is empty and the streams are unsettled.
PResult PRenderStreamInstance::setInput(uint32_t index, int32_t source, int32_t stream)
{
    if (index >= m_map.size())
        return PE_RESULT_ARGUMENT_OUT_OF_RANGE;
    m_map[index] = {source, stream};
    return PE_RESULT_NO_ERROR;
}

// Fills the map, not the slots, by pairing each used input with a source stream of the same render
// type. With strict, an input without a partner is an error, though earlier entries are already
// rewritten. Without strict such an input keeps its old entry.
PResult PRenderStreamInstance::matchStreams(bool strict)
{
    const PShaderGroup* group = groupOf(getShader());
    if (group == nullptr)
    {
        PError::setLastError("Some data required has not been correctly initialized before use: render instance %s "
                             "has no shader",
                             nameOf(*this));
        return PE_RESULT_UNINITIALIZED_DATA;
    }
    if (m_sources.size() == 0)
        return PE_RESULT_INSUFFICIENT_DATA;
    struct Candidate
    {
        int32_t m_source;
        int32_t m_stream;
        const PRenderDataType* m_renderType;
        // The last input this stream was given to, or -1 while it is unused.
        int32_t m_input;
    };
    CommonCore::tvVector<Candidate> candidates;
    for (uint32_t s = 0; s < m_sources.size(); ++s)
    {
        const PRenderDataSource* source = m_sources[s];
        // Packet-split sources draw through their own lists.
        if (source == nullptr || source->getPacketCount() != 0)
            continue;
        for (uint32_t k = 0; k < source->getStreamCount(); ++k)
        {
            const PRenderStream* stream = source->getStream(k);
            candidates.push_back({int32_t(s), int32_t(k), stream != nullptr ? stream->getRenderType() : nullptr, -1});
        }
    }
    if (candidates.size() == 0)
        return PE_RESULT_INSUFFICIENT_DATA;
    const auto& definitions = group->getStreamDefinitions();
    // Guards both arrays, since the file or a caller may have set a slot count that differs from
    // the number of definitions.
    const uint32_t inputs = std::min(getStreamCount(), definitions.size());
    for (uint32_t k = 0; k < inputs; ++k)
    {
        const PShaderStreamDefinition& definition = definitions[k];
        if (!definition.m_used)
        {
            m_map[k] = PRenderStreamInput{};
            continue;
        }
        // Points into candidates, which is valid because nothing is added to the list after the
        // loop above.
        Candidate* chosen = nullptr;
        int32_t lowest = c_matchBound;
        for (Candidate& candidate : candidates)
        {
            // Render types are compared by address. The smallest last input wins and ties go to
            // the earlier stream, so unused streams come first and the least recently used is
            // shared next. With streams A and B of one type, inputs 0, 1 and 2 get A, B and A
            // again.
            if (candidate.m_renderType == definition.m_renderType && candidate.m_input < lowest)
            {
                chosen = &candidate;
                lowest = candidate.m_input;
            }
        }
        if (chosen == nullptr)
        {
            if (strict)
            {
                PError::setLastError("Insufficient information was given to the function: render instance %s has "
                                     "no stream for input %u",
                                     nameOf(*this), k);
                return PE_RESULT_INSUFFICIENT_INFORMATION;
            }
            continue;
        }
        chosen->m_input = int32_t(k);
        m_map[k] = {chosen->m_source, chosen->m_stream};
    }
    return PE_RESULT_NO_ERROR;
}

// Takes the first stream that is not auxiliary and has elements. It looks at the slots and not at
// the sources, so the result is 0 while the slots are empty.
uint32_t PRenderStreamInstance::getVertexCount() const
{
    for (uint32_t i = 0; i < getStreamCount(); ++i)
    {
        const PRenderStream* stream = getStream(i);
        if (stream == nullptr || stream->getDataBlock() == nullptr || stream->getRenderType()->isAuxiliary())
            continue;
        const uint32_t count = stream->getDataBlock()->getElementCount();
        if (count != 0)
            return count;
    }
    return 0;
}

// With an index source, primitive and count come from it. With m_indices but no index source, its
// primitive is drawn over the plain vertex count. Without m_indices the result is false, though
// count still reports the vertices.
bool PRenderStreamInstance::getDrawInfo(PRenderIndexSource** indexSource, uint32_t* primitive, uint32_t* count) const
{
    PRenderIndexSource* index = nullptr;
    uint32_t drawPrimitive = PE_PRIMITIVE_NONE;
    uint32_t drawCount = getVertexCount();
    bool drawable = false;
    if (m_indices != nullptr)
    {
        index = m_indices->getIndexSource();
        if (index != nullptr)
        {
            drawPrimitive = index->getPrimitive();
            drawCount = index->getCount();
            drawable = true;
        }
        else
        {
            drawPrimitive = m_indices->getPrimitive();
            drawable = drawPrimitive != PE_PRIMITIVE_NONE;
        }
    }
    if (indexSource != nullptr)
        *indexSource = index;
    if (primitive != nullptr)
        *primitive = drawPrimitive;
    if (count != nullptr)
        *count = drawCount;
    return drawable;
}

// Uses the shortest vertex stream, because an index must be valid in all of them: streams of 100
// and 80 elements allow indices 0 to 79. Drawing without an index source passes at once. Auxiliary
// and empty streams do not limit the range.
bool PRenderStreamInstance::checkIndices() const
{
    const PRenderIndexSource* indexSource = m_indices != nullptr ? m_indices->getIndexSource() : nullptr;
    if (indexSource == nullptr)
        return true;
    uint32_t smallest = 0;
    for (uint32_t i = 0; i < getStreamCount(); ++i)
    {
        const PRenderStream* stream = getStream(i);
        if (stream == nullptr || stream->getDataBlock() == nullptr || stream->getRenderType()->isAuxiliary())
            continue;
        const uint32_t count = stream->getDataBlock()->getElementCount();
        if (count != 0 && (smallest == 0 || count < smallest))
            smallest = count;
    }
    // Without any vertices no index is in range.
    if (smallest == 0)
        return false;
    // The return above excludes 0, so the subtraction cannot wrap to the largest unsigned value.
    return indexSource->checkIndexRange(0, smallest - 1);
}

// loadContent stops behind the last input record, and the rest of the element is passed over here.
PResult PRenderStreamInstance::load(PParser& parser)
{
    const PResult result = loadContent(parser);
    return result != PE_RESULT_NO_ERROR ? result : skipRestOfElement(parser);
}

// Reads its own attributes before calling the base loader, which moves the parser on to the
// children. After the base part follow the source records and then the input records, as save
// writes them.
PResult PRenderStreamInstance::loadContent(PParser& parser)
{
    int32_t sourceCount = 0;
    if (!parser.getAttribute(s_sourceCountIndex, &sourceCount))
        return corrupt(*this, "sourceCount is missing");
    // Every source is a record of its own further on.
    if (sourceCount < 0 || uint32_t(sourceCount) > c_maxSources ||
        uint64_t(sourceCount) * c_minChildBytes > remainingBytes(parser))
        return corrupt(*this, "sourceCount is out of range");
    // Comes before the link requests so that the slots do not move afterwards. The count was first
    // held against the bytes left, in 64-bit arithmetic: 1000 sources need at least 8000 bytes, so
    // a short file cannot force a large array.
    PResult result = resizeSources(uint32_t(sourceCount), true);
    if (result != PE_RESULT_NO_ERROR)
        return result;
    if (const char* indicesText = getTextAttribute(parser, s_indicesIndex))
    {
        PLinkProxy<PRenderDataSource> proxy(&m_indices);
        result = parser.requestLink(this, indicesText, proxy);
        if (result != PE_RESULT_NO_ERROR)
            return result;
    }
    result = PRenderInstance::load(parser);
    if (result != PE_RESULT_NO_ERROR)
        return result;
    for (uint32_t i = 0; i < m_sources.size(); ++i)
    {
        // Source records carry no id. Their order gives the slot, so each one must be present,
        // unlike the stream records of the base.
        const char* text =
            parser.getCurrentElement() == &s_sourceElement ? getTextAttribute(parser, s_sourceIndex) : nullptr;
        if (text == nullptr)
            return corrupt(*this, "a source record is missing");
        PLinkProxy<PRenderDataSource> proxy(&m_sources[i]);
        result = parser.requestLink(this, text, proxy);
        if (result != PE_RESULT_NO_ERROR)
            return result;
        if (!passRecord(parser))
            return readFailure(parser);
    }
    // One record per map entry, again by position. The ids are stored as read, negative ones
    // included, and settleStreams judges them when it looks for the stream.
    for (uint32_t i = 0; i < m_map.size(); ++i)
    {
        int32_t source = 0;
        int32_t stream = 0;
        if (parser.getCurrentElement() != &s_inputElement || !parser.getAttribute(s_sourceIdIndex, &source) ||
            !parser.getAttribute(s_streamIdIndex, &stream))
            return corrupt(*this, "an input record is missing");
        m_map[i] = {source, stream};
        if (!passRecord(parser))
            return readFailure(parser);
    }
    return PE_RESULT_NO_ERROR;
}

PResult PRenderStreamInstance::save(PParser& parser)
{
    const int32_t sourceCount = int32_t(m_sources.size());
    PResult result = parser.writeAttribute(s_sourceCountIndex, PE_ATTRIBUTE_KIND_INT, &sourceCount);
    // The attribute is left out when there are no indices, and loading accepts its absence.
    if (result == PE_RESULT_NO_ERROR && m_indices != nullptr)
    {
        PLinkProxy<PRenderDataSource> proxy(&m_indices);
        result = parser.writeLinkAttribute(s_indicesIndex, PE_ATTRIBUTE_KIND_LINK, &proxy);
    }
    if (result == PE_RESULT_NO_ERROR)
        result = PRenderInstance::save(parser);
    // Writes a record for each slot, because loading expects exactly sourceCount of them in order.
    for (uint32_t i = 0; i < m_sources.size() && result == PE_RESULT_NO_ERROR; ++i)
    {
        PLinkProxy<PRenderDataSource> proxy(&m_sources[i]);
        result = parser.beginElement(&s_sourceElement);
        if (result == PE_RESULT_NO_ERROR)
            result = parser.writeLinkAttribute(s_sourceIndex, PE_ATTRIBUTE_KIND_LINK, &proxy);
        if (result == PE_RESULT_NO_ERROR)
            result = parser.endEmptyElement();
    }
    for (uint32_t i = 0; i < m_map.size() && result == PE_RESULT_NO_ERROR; ++i)
    {
        result = parser.beginElement(&s_inputElement);
        if (result == PE_RESULT_NO_ERROR)
            result = parser.writeAttribute(s_sourceIdIndex, PE_ATTRIBUTE_KIND_INT, &m_map[i].m_source);
        if (result == PE_RESULT_NO_ERROR)
            result = parser.writeAttribute(s_streamIdIndex, PE_ATTRIBUTE_KIND_INT, &m_map[i].m_stream);
        if (result == PE_RESULT_NO_ERROR)
            result = parser.endEmptyElement();
    }
    return result;
}

// The order matters: the base part may give the clone its shader and with it the slots, then come
// indices and sources, and the map is last because setSource clears the entries of the source it
// sets.
PResult PRenderStreamInstance::cloneData(PObject* clone, PLinkHandler* handler)
{
    PResult result = PRenderInstance::cloneData(clone, handler);
    if (result != PE_RESULT_NO_ERROR)
        return result;
    if (!clone->isTypeOf(&s_element))
        return PE_RESULT_OBJECT_OF_WRONG_TYPE;
    PRenderStreamInstance* copy = static_cast<PRenderStreamInstance*>(clone);
    result = copy->setIndices(handler, m_indices);
    if (result == PE_RESULT_NO_ERROR)
        result = copy->resizeSources(m_sources.size(), false);
    for (uint32_t i = 0; i < m_sources.size() && result == PE_RESULT_NO_ERROR; ++i)
        result = copy->setSource(i, m_sources[i], handler);
    if (result != PE_RESULT_NO_ERROR)
        return result;
    for (uint32_t i = 0; i < m_map.size() && i < copy->m_map.size(); ++i)
    {
        const PRenderStreamInput input = m_map[i];
        // The cast keeps the comparison signed. Compared as unsigned, a source of -1 would become
        // a huge number and an unmapped entry would not be copied.
        if (input.m_source < int32_t(copy->m_sources.size()))
            copy->m_map[i] = input;
    }
    return PE_RESULT_NO_ERROR;
}

bool PRenderStreamInstance::registerSerialization()
{
    return PObjectSerialization::registerType(&s_element, &loadInstance, &saveInstance);
}

// ============================================================================
// PRenderStreamMultiInstance
// ============================================================================

PRenderStreamMultiInstance::PRenderStreamMultiInstance(PDatabase* database, const char* name)
    : PRenderStreamInstance(database, name)
{
}

// The instance list is a plain pointer that this class does not own, so there is nothing to
// release for it.
PRenderStreamMultiInstance::~PRenderStreamMultiInstance() = default;

const PElement* PRenderStreamMultiInstance::getElement() const { return &s_element; }

bool PRenderStreamMultiInstance::isTypeOf(const PElement* type) const
{
    return type != nullptr && s_element.isTypeOf(type);
}

// Asks the list each time instead of storing a count, so a list that grows or shrinks after setup
// is followed.
uint32_t PRenderStreamMultiInstance::getInstanceCount() const
{
    return m_list != nullptr ? m_list->getElementCount() : 0;
}

// Gives the instances of one object consecutive ids: if the base id is 1024, instance 3 has 1027.
uint64_t PRenderStreamMultiInstance::getDrawId(uint32_t instanceIndex) const
{
    return PRenderInstance::getDrawId(instanceIndex) + instanceIndex;
}

// Takes over the template's indices, sources and shader, then matches the streams itself instead
// of copying the template's map. A template that is not a stream instance supplies just the
// shader, and the sources already here are used. On an error the parts taken over so far remain.
PResult PRenderStreamMultiInstance::setup(PRenderInstance* templateInstance, const PRenderInstanceList* list)
{
    const PShaderGroup* group = templateInstance != nullptr ? groupOf(templateInstance->getShader()) : nullptr;
    if (group == nullptr || !group->isInstancingOnly())
    {
        PError::setLastError("An argument value was invalid: render instance %s: the template does not draw "
                             "instanced only",
                             nameOf(*this));
        return PE_RESULT_INVALID_ARGUMENT;
    }
    if (const PRenderStreamInstance* source = dynamic_cast<const PRenderStreamInstance*>(templateInstance))
    {
        PLinkHandler* handler = &PLinkHandlerLinkResolver::s_singleton;
        PResult result = setIndices(handler, source->getIndices());
        // Dropping the old sources first means that setSource compares the template's sources with
        // each other and not with those of an earlier setup.
        if (result == PE_RESULT_NO_ERROR)
            result = resizeSources(source->getSourceCount(), false);
        for (uint32_t i = 0; i < source->getSourceCount() && result == PE_RESULT_NO_ERROR; ++i)
            result = setSource(i, source->getSource(i), handler);
        if (result != PE_RESULT_NO_ERROR)
            return result;
    }
    // Kept as a plain pointer without a link, so the list must outlive this use or reset must be
    // called before it goes.
    m_list = list;
    return PRenderStreamInstance::setShader(templateInstance->getShader(), true);
}

// Prepares the object for another setup. Shader, sources, indices and map stay until setup
// replaces them. The dirty flags are set because the platform data was released and has to be
// created and uploaded again before the next use.
void PRenderStreamMultiInstance::reset()
{
    m_list = nullptr;
    resetScale();
    invalidateStreams();
    releasePlatformData();
    setDirtyFlags(c_dirtyCreateAndUpload);
}

} // namespace PSSG
