// PSSGModifierNetworkInstanceFile.cpp
// The file forms and copies of modifier network instances. The dynamic
// block and the dynamic and writeback streams are transient: they are never
// saved and loading makes them anew. Compile results kept in a file are not
// trusted: the first settle compiles again and refuses the instance when
// the stored results disagree with the data.
#include "scenegraph/modifiers/PSSGModifierNetworkInstance.h"

#include "scenegraph/animation/PSSGAnimationDataSource.h"
#include "scenegraph/core/PSSGElement.h"
#include "scenegraph/core/PSSGLinkProxy.h"
#include "scenegraph/core/PSSGLinkResolver.h"
#include "scenegraph/core/PSSGRenderDataType.h"
#include "scenegraph/io/PSSGDatabaseReadWrite.h"
#include "scenegraph/io/PSSGParser.h"
#include "scenegraph/modifiers/PSSGModifierNetwork.h"
#include "scenegraph/os/PSSGError.h"
#include "scenegraph/os/PSSGMemorySystem.h"
#include "scenegraph/renderdata/PSSGDataBlock.h"
#include "scenegraph/renderdata/PSSGRenderDataSource.h"

#include <cstring>

namespace PSSG
{
namespace
{
// The smallest a child element can be in either file form.
constexpr uint64_t c_minChildBytes = 8;

// Nothing here assigns these. The attribute tables below hand out their addresses, so the index of
// an attribute can be filled in from outside, and the load and save code passes the current value
// to the parser. A new attribute needs both a variable here and a row in the table of its element.
int32_t s_dynamicStreamCountIndex = 0;
int32_t s_modifierInputCountIndex = 0;
int32_t s_parameterCountIndex = 0;
int32_t s_modifierCountIndex = 0;
int32_t s_packetModifierCountIndex = 0;
int32_t s_networkIndex = 0;
int32_t s_dynamicStreamIdIndex = 0;
int32_t s_inputSourceIndex = 0;
int32_t s_inputStreamIndex = 0;
int32_t s_uniqueInputCountIndex = 0;
int32_t s_packetCountIndex = 0;
int32_t s_maxElementCountIndex = 0;
int32_t s_memorySizeIndex = 0;
int32_t s_indexCountIndex = 0;
int32_t s_maxPacketOutputIndex = 0;
int32_t s_maxPacketIndexOutputIndex = 0;
int32_t s_maxTemporaryIndex = 0;
int32_t s_totalInputPacketIndex = 0;
int32_t s_packetSizeCountIndex = 0;
int32_t s_packetModifierInputCountIndex = 0;
int32_t s_uniqueSourceIndex = 0;
int32_t s_uniqueStreamIndex = 0;
int32_t s_uniqueElementSizeIndex = 0;
int32_t s_typeIndex = 0;
int32_t s_packetInputSourceIndex = 0;
int32_t s_packetInputListIndex = 0;
int32_t s_instanceCountIndex = 0;

// The strings in these tables are the names that stand in the file, so changing one breaks the
// reading of files already written. The two counts of streams and inputs and the network must be
// present on load; the other three may be missing.
PAttributeDefinition s_instanceAttributes[] = {
    {"dynamicStreamCount", &s_dynamicStreamCountIndex, PE_ATTRIBUTE_KIND_INT},
    {"modifierInputCount", &s_modifierInputCountIndex, PE_ATTRIBUTE_KIND_INT},
    {"parameterCount", &s_parameterCountIndex, PE_ATTRIBUTE_KIND_INT},
    {"modifierCount", &s_modifierCountIndex, PE_ATTRIBUTE_KIND_INT},
    {"packetModifierCount", &s_packetModifierCountIndex, PE_ATTRIBUTE_KIND_INT},
    {"network", &s_networkIndex, PE_ATTRIBUTE_KIND_STRING},
};
PAttributeDefinition s_dynamicStreamAttributes[] = {
    {"id", &s_dynamicStreamIdIndex, PE_ATTRIBUTE_KIND_INT},
};
PAttributeDefinition s_modifierInputAttributes[] = {
    {"source", &s_inputSourceIndex, PE_ATTRIBUTE_KIND_INT},
    {"stream", &s_inputStreamIndex, PE_ATTRIBUTE_KIND_INT},
};
// uniqueInputCount, maxElementCount and memorySizeForProcess are required. The attributes from
// packetCount on matter for packet compiles, and a missing or non-positive packetCount makes the
// load pass over the others. The prefix in s_indexCountForProcess is part of the stored name.
PAttributeDefinition s_compileAttributes[] = {
    {"uniqueInputCount", &s_uniqueInputCountIndex, PE_ATTRIBUTE_KIND_INT},
    {"packetCount", &s_packetCountIndex, PE_ATTRIBUTE_KIND_INT},
    {"maxElementCount", &s_maxElementCountIndex, PE_ATTRIBUTE_KIND_INT},
    {"memorySizeForProcess", &s_memorySizeIndex, PE_ATTRIBUTE_KIND_INT},
    {"s_indexCountForProcess", &s_indexCountIndex, PE_ATTRIBUTE_KIND_INT},
    {"maxPacketOutputSize", &s_maxPacketOutputIndex, PE_ATTRIBUTE_KIND_INT},
    {"maxPacketIndexOutputSize", &s_maxPacketIndexOutputIndex, PE_ATTRIBUTE_KIND_INT},
    {"maxTemporaryBufferSize", &s_maxTemporaryIndex, PE_ATTRIBUTE_KIND_INT},
    {"totalInputPacketSize", &s_totalInputPacketIndex, PE_ATTRIBUTE_KIND_INT},
    {"packetSizeCount", &s_packetSizeCountIndex, PE_ATTRIBUTE_KIND_INT},
    {"packetModifierInputCount", &s_packetModifierInputCountIndex, PE_ATTRIBUTE_KIND_INT},
};
PAttributeDefinition s_uniqueInputAttributes[] = {
    {"uniqueInputSource", &s_uniqueSourceIndex, PE_ATTRIBUTE_KIND_INT},
    {"uniqueInputStream", &s_uniqueStreamIndex, PE_ATTRIBUTE_KIND_INT},
    {"uniqueInputElementSize", &s_uniqueElementSizeIndex, PE_ATTRIBUTE_KIND_INT},
};
// The render type is kept by name and not by number, so loading looks it up again among the
// registered types.
PAttributeDefinition s_dynamicStreamTypeAttributes[] = {
    {"type", &s_typeIndex, PE_ATTRIBUTE_KIND_STRING},
};
PAttributeDefinition s_packetAttributes[] = {
    {"packetInputSource", &s_packetInputSourceIndex, PE_ATTRIBUTE_KIND_INT},
    {"packetInputList", &s_packetInputListIndex, PE_ATTRIBUTE_KIND_INT},
};
PAttributeDefinition s_multiAttributes[] = {
    {"instanceCount", &s_instanceCountIndex, PE_ATTRIBUTE_KIND_INT},
};

// Takes the table by reference so that its length is deduced from the array type. A plain pointer
// does not compile here, which keeps the counts given to the elements below in step with their
// tables.
template <size_t N>
constexpr int32_t countOf(const PAttributeDefinition (&)[N])
{
    return int32_t(N);
}

// An object without a name gives an empty string, because the result goes straight into a %s of
// the error messages.
const char* nameOf(const PObject& object) { return object.getName() != nullptr ? object.getName() : ""; }

const PDataTypeInfo* uintType() { return &PDataTypeInfo::s_builtIn[PDATATYPE_UINT]; }

// Records the message and returns the error code in one go, so that a failed check can be written
// as a single return statement.
PResult corrupt(const PObject& object, const char* what)
{
    PError::setLastError("The data source was corrupt: modifier network instance %s: %s", nameOf(object), what);
    return PE_RESULT_CORRUPT_DATA_SOURCE;
}

// From a record's start tag over its end tag onto what follows.
bool passRecord(PParser& parser) { return parser.nextElement(true) && parser.nextElement(true); }

// A non-negative integer attribute no larger than limit.
bool readCount(PParser& parser, int32_t index, uint32_t limit, uint32_t* value)
{
    // The sign is tested before the cast: -1 would turn into 4294967295 as an unsigned value, and
    // with a limit of 10 the message would rest on the wrong reason. On failure the caller's value
    // is left as it was.
    int32_t read = 0;
    if (!parser.getAttribute(index, &read) || read < 0 || uint32_t(read) > limit)
        return false;
    *value = uint32_t(read);
    return true;
}

// The same for an attribute that may be missing (value then stays); false
// only for a value out of range.
bool readOptionalCount(PParser& parser, int32_t index, uint32_t limit, uint32_t* value)
{
    int32_t read = 0;
    // A missing attribute counts as success, so the caller must have set its variable to the
    // default beforehand.
    if (!parser.getAttribute(index, &read))
        return true;
    if (read < 0 || uint32_t(read) > limit)
        return false;
    *value = uint32_t(read);
    return true;
}

// Reads a data child of count unsigned 32-bit values into values.
PResult readValues(PParser& parser, CommonCore::tvBufferedVector<uint32_t, 4>& values, uint32_t count)
{
    // The storage is made before anything is read, so the caller has to bound count first. Here
    // the counts come from readCount with a limit or from the size of a table that already exists.
    values.resize(count);
    if (count != 0)
    {
        const PResult result = parser.readData(uintType(), values.data(), count);
        if (result != PE_RESULT_NO_ERROR)
            return result;
    }
    // This runs for a count of zero too. The element is still there in that case, and the parser
    // has to end on the next sibling because the callers test the current element right
    // afterwards.
    if (!skipElement(parser) || !parser.nextElement(true))
        return readFailure(parser);
    return PE_RESULT_NO_ERROR;
}

// With a count of zero the element is still written, just without data. loadCompile looks for some
// of these elements by position and refuses the instance when they are absent.
PResult writeValues(PParser& parser, const PElement* element, const uint32_t* values, uint32_t count)
{
    PResult result = parser.beginElement(element);
    if (result == PE_RESULT_NO_ERROR && count != 0)
        result = parser.writeData(uintType(), values, count);
    if (result == PE_RESULT_NO_ERROR)
        result = parser.endElement(element);
    return result;
}

// The file form has signed integers, so value has to stay within INT32_MAX. A larger one, such as
// 2147483648, would be written as a negative number, which readCount refuses on the way back.
PResult writeInt(PParser& parser, int32_t index, uint32_t value)
{
    const int32_t written = int32_t(value);
    return parser.writeAttribute(index, PE_ATTRIBUTE_KIND_INT, &written);
}

// The multi instance is tried first because it derives from the plain instance: the second cast
// would succeed for it as well and its instance count would not be looked at by name. An object of
// neither kind is refused.
PResult loadObject(PObject& object, PParser& parser)
{
    if (PModifierNetworkMultiInstance* multi = dynamic_cast<PModifierNetworkMultiInstance*>(&object))
        return multi->load(parser);
    if (PModifierNetworkInstance* instance = dynamic_cast<PModifierNetworkInstance*>(&object))
        return instance->load(parser);
    return PE_RESULT_OBJECT_OF_WRONG_TYPE;
}

// Keeps the same order of casts as loadObject, derived kind before base kind, so that both
// directions pick the same class for an object.
PResult saveObject(PObject& object, PParser& parser)
{
    if (PModifierNetworkMultiInstance* multi = dynamic_cast<PModifierNetworkMultiInstance*>(&object))
        return multi->save(parser);
    if (PModifierNetworkInstance* instance = dynamic_cast<PModifierNetworkInstance*>(&object))
        return instance->save(parser);
    return PE_RESULT_OBJECT_OF_WRONG_TYPE;
}
} // namespace

// The create function makes this an element that stands for an object of its own, and the parent
// element ties it to the render stream instance, whose attributes and content it extends.
PElement PModifierNetworkInstance::s_element("MODIFIERNETWORKINSTANCE", &PObject::s_create<PModifierNetworkInstance>,
                                             &PRenderStreamInstance::s_element, s_instanceAttributes,
                                             countOf(s_instanceAttributes), 0);
// This and the record elements after it have no create function and no parent: they are plain data
// inside an instance, read and written by hand in loadChildren, loadCompile, save and saveCompile.
PElement PModifierNetworkInstance::s_dynamicStreamElement("MODIFIERNETWORKINSTANCEDYNAMICSTREAM", nullptr, nullptr,
                                                          s_dynamicStreamAttributes, countOf(s_dynamicStreamAttributes),
                                                          0);
PElement PModifierNetworkInstance::s_modifierInputElement("MODIFIERNETWORKINSTANCEMODIFIERINPUT", nullptr, nullptr,
                                                          s_modifierInputAttributes, countOf(s_modifierInputAttributes),
                                                          0);
PElement PModifierNetworkInstance::s_compileElement("MODIFIERNETWORKINSTANCECOMPILE", nullptr, nullptr,
                                                    s_compileAttributes, countOf(s_compileAttributes), 0);
PElement PModifierNetworkInstance::s_uniqueInputElement("MODIFIERNETWORKINSTANCEUNIQUEINPUT", nullptr, nullptr,
                                                        s_uniqueInputAttributes, countOf(s_uniqueInputAttributes), 0);
PElement PModifierNetworkInstance::s_uniqueModifierInputElement("MODIFIERNETWORKINSTANCEUNIQUEMODIFIERINPUT", nullptr,
                                                                nullptr, nullptr, 0, 0);
PElement PModifierNetworkInstance::s_dynamicStreamTypeElement("MODIFIERNETWORKINSTANCEDYNAMICSTREAMTYPE", nullptr,
                                                              nullptr, s_dynamicStreamTypeAttributes,
                                                              countOf(s_dynamicStreamTypeAttributes), 0);
PElement PModifierNetworkInstance::s_packetSizeIdsElement("MODIFIERNETWORKINSTANCEPACKETSIZEIDS", nullptr, nullptr,
                                                          nullptr, 0, 0);
PElement PModifierNetworkInstance::s_packetSizeSourcesElement("MODIFIERNETWORKINSTANCEPACKETSIZESOURCES", nullptr,
                                                              nullptr, nullptr, 0, 0);
PElement PModifierNetworkInstance::s_inputElementSizesElement("MODIFIERNETWORKINSTANCEINPUTELEMENTSIZES", nullptr,
                                                              nullptr, nullptr, 0, 0);
PElement PModifierNetworkInstance::s_inputRealignFlagsElement("MODIFIERNETWORKINSTANCEINPUTREALIGNFLAGS", nullptr,
                                                              nullptr, nullptr, 0, 0);
PElement PModifierNetworkInstance::s_packetElement("MODIFIERNETWORKINSTANCEPACKET", nullptr, nullptr,
                                                   s_packetAttributes, countOf(s_packetAttributes), 0);
// Its parent is the element of the plain instance, so a type test against that element accepts a
// multi instance too. The clone code relies on this.
PElement PModifierNetworkMultiInstance::s_element("MODIFIERNETWORKMULTIINSTANCE",
                                                  &PObject::s_create<PModifierNetworkMultiInstance>,
                                                  &PModifierNetworkInstance::s_element, s_multiAttributes,
                                                  countOf(s_multiAttributes), 0);

const PElement* PModifierNetworkInstance::getElement() const { return &s_element; }

// A null type gives false instead of being passed on to the element.
bool PModifierNetworkInstance::isTypeOf(const PElement* type) const
{
    return type != nullptr && s_element.isTypeOf(type);
}

// Both kinds share one pair of functions, which sort out the class by cast. The second
// registration is not tried when the first one fails, and the result is true when both succeed.
bool PModifierNetworkInstance::registerSerialization()
{
    return PObjectSerialization::registerType(&s_element, &loadObject, &saveObject) &&
           PObjectSerialization::registerType(&PModifierNetworkMultiInstance::s_element, &loadObject, &saveObject);
}

// ---- Load ------------------------------------------------------------------------

PResult PModifierNetworkInstance::load(PParser& parser)
{
    // loadInstance stops after the last child it knows. Whatever follows inside the element is
    // skipped here, so further children do not make the load fail.
    const PResult result = loadInstance(parser);
    return result != PE_RESULT_NO_ERROR ? result : skipRestOfElement(parser);
}

PResult PModifierNetworkInstance::loadInstance(PParser& parser)
{
    // A count in the file is held against the bytes that are left before any memory is taken for
    // it. Each child needs at least 8 bytes, so 800 remaining bytes allow no more than 100
    // streams, and a count of 101 is refused. c_maxStreams caps the result for large files.
    const uint64_t remaining = remainingBytes(parser);
    const uint32_t streamLimit = uint32_t(std::min<uint64_t>(c_maxStreams, remaining / c_minChildBytes));
    uint32_t dynamicCount = 0;
    uint32_t inputCount = 0;
    if (!readCount(parser, s_dynamicStreamCountIndex, streamLimit, &dynamicCount))
        return corrupt(*this, "dynamicStreamCount is missing or out of range");
    // The streams have to exist before loadChildren runs, which sets an ID on each of them. The
    // file holds nothing but those IDs for them at this level.
    PResult result = resizeStreamSet(m_dynamicStreams, dynamicCount, true);
    if (result != PE_RESULT_NO_ERROR)
        return result;
    if (!readCount(parser, s_modifierInputCountIndex, streamLimit, &inputCount))
        return corrupt(*this, "modifierInputCount is missing or out of range");
    // These start at zero, which is what stands when the attribute is missing. For the modifier
    // count that is no loss, since fixup takes the number from the network.
    uint32_t parameterCount = 0;
    uint32_t modifierCount = 0;
    uint32_t packetCount = 0;
    if (!readOptionalCount(parser, s_parameterCountIndex, PShaderParameterBlock::c_maxParameters, &parameterCount))
        return corrupt(*this, "parameterCount is out of range");
    if (!readOptionalCount(parser, s_modifierCountIndex, c_maxEntries, &modifierCount))
        return corrupt(*this, "modifierCount is out of range");
    if (!readOptionalCount(parser, s_packetModifierCountIndex, c_maxEntries, &packetCount))
        return corrupt(*this, "packetModifierCount is out of range");
    m_packetModifierCount = packetCount;
    // Makes room for the parameters; their values come later, when fixup resets them from the
    // network.
    result = m_parameters.resize(parameterCount);
    if (result != PE_RESULT_NO_ERROR)
        return result;
    // The link is read as text and an empty text is treated like a missing one, since an instance
    // cannot work without a network.
    const char* networkText = getTextAttribute(parser, s_networkIndex);
    if (networkText == nullptr || networkText[0] == '\0')
        return corrupt(*this, "network is missing");
    // The proxy gives the resolver access to m_network, so the pointer can be set once the target
    // is known. Loading does not use m_network itself; fixup is the place that tests it.
    PLinkProxy<PModifierNetwork> proxy(&m_network);
    result = parser.requestLink(this, networkText, proxy);
    // The attributes of the instance are read before this call, because it moves the parser into
    // the content. Afterwards the parser has to be on the first network input record, where
    // loadChildren begins.
    if (result == PE_RESULT_NO_ERROR)
        result = loadContent(parser);
    if (result != PE_RESULT_NO_ERROR)
        return result;
    // This comes before loadChildren because its first loop runs over m_bindings: the size set
    // here decides how many input records are expected.
    setModifierInputCount(inputCount);
    setModifierCount(modifierCount);
    return loadChildren(parser);
}

// Reads the records strictly in the order in which save writes them: network inputs, dynamic
// streams, then the compile element if there is one. The current element is compared at each step,
// so a record that is missing or out of place is refused and not skipped.
PResult PModifierNetworkInstance::loadChildren(PParser& parser)
{
    for (uint32_t l = 0; l < m_bindings.size(); ++l)
    {
        // Source and stream are signed and are kept as read, unlike the counts, which go through
        // readCount and may not be negative.
        int32_t source = 0;
        int32_t stream = 0;
        if (parser.getCurrentElement() != &s_modifierInputElement ||
            !parser.getAttribute(s_inputSourceIndex, &source) || !parser.getAttribute(s_inputStreamIndex, &stream))
            return corrupt(*this, "a network input record is missing");
        m_bindings[l] = {source, stream};
        // Every loop over records ends this way: the next round, or the check after the loop,
        // expects the parser to stand on the start of the following element.
        if (!passRecord(parser))
            return readFailure(parser);
    }
    for (uint32_t d = 0; d < m_dynamicStreams.size(); ++d)
    {
        uint32_t id = 0;
        if (parser.getCurrentElement() != &s_dynamicStreamElement ||
            !readCount(parser, s_dynamicStreamIdIndex, INT32_MAX, &id))
            return corrupt(*this, "a dynamic stream record is missing");
        // The stream object was made by resizeStreamSet in loadInstance, so here it just gets its
        // ID. IDs run from 0 to INT32_MAX.
        m_dynamicStreams[d]->setId(id);
        if (!passRecord(parser))
            return readFailure(parser);
    }
    // An instance saved before it was compiled has no compile element. That is a valid file, and
    // m_compileLoaded is then left alone.
    if (parser.getCurrentElement() != &s_compileElement)
        return PE_RESULT_NO_ERROR;
    PResult result = loadCompile(parser);
    // Past whatever else the compile element holds and over its end tag,
    // onto what follows it inside the instance: the instance's own end, or
    // the children of a derived kind.
    if (result == PE_RESULT_NO_ERROR)
        result = skipRestOfElement(parser);
    if (result == PE_RESULT_NO_ERROR && !parser.nextElement(true))
        result = readFailure(parser);
    return result;
}

// Reads the stored results in three steps: all attributes of the compile element, then the tables
// that every compile has, then the packet tables if packetCount is positive. The attributes come
// first because they give the sizes of the tables. The unique inputs and the map of inputs go into
// separate m_loaded members, so that checkLoadedCompile can hold them against a new compile.
PResult PModifierNetworkInstance::loadCompile(PParser& parser)
{
    const uint64_t remaining = remainingBytes(parser);
    // As for the streams, the number of child records is bounded by the bytes that remain, at 8
    // bytes each.
    const uint32_t limit = uint32_t(std::min<uint64_t>(INT32_MAX, remaining / c_minChildBytes));
    PModifierNetworkCompileResults& results = m_compileResults;
    // Clears what an earlier compile or load left behind, so optional attributes that are missing
    // keep their initial values.
    results = PModifierNetworkCompileResults{};
    uint32_t uniqueCount = 0;
    // There cannot be more unique inputs than inputs: with 6 bindings, a count of 7 is refused.
    // loadChildren has filled the bindings by now, so their size is known.
    if (!readCount(parser, s_uniqueInputCountIndex, std::min(limit, m_bindings.size()), &uniqueCount) ||
        !readCount(parser, s_maxElementCountIndex, INT32_MAX, &results.m_maxElementCount) ||
        !readCount(parser, s_memorySizeIndex, INT32_MAX, &results.m_memorySizeForProcess))
        return corrupt(*this, "a compile count is missing or out of range");
    int32_t indexCount = 0;
    // The count is signed in the file. Its sign stays in m_indexCountForProcess while m_indexCount
    // gets the magnitude: -36 is kept as -36 in the first and as 36 in the second.
    if (parser.getAttribute(s_indexCountIndex, &indexCount))
    {
        // INT32_MIN has no positive counterpart in 32 bits, so the negation below would overflow.
        if (indexCount == INT32_MIN)
            return corrupt(*this, "s_indexCountForProcess is out of range");
        results.m_indexCountForProcess = indexCount;
        results.m_indexCount = uint32_t(indexCount < 0 ? -indexCount : indexCount);
    }
    // indexCount is used again here as a scratch variable. A packetCount that is missing, zero or
    // negative makes this a compile without packets, and the packet tables are then not looked
    // for.
    const bool packet = parser.getAttribute(s_packetCountIndex, &indexCount) && indexCount > 0;
    if (packet)
    {
        results.m_packetCount = uint32_t(indexCount);
        parser.getAttribute(s_maxPacketIndexOutputIndex, &indexCount);
        // Two of these limits are tighter than INT32_MAX because the values size tables further
        // down: each packet size is a record of its own and is bounded by the bytes left, and the
        // modifier inputs are bounded by c_maxModifierStreams.
        if (!readCount(parser, s_maxPacketOutputIndex, INT32_MAX, &results.m_maxPacketOutputSize) ||
            !readCount(parser, s_maxTemporaryIndex, INT32_MAX, &results.m_maxTemporaryBufferSize) ||
            !readCount(parser, s_totalInputPacketIndex, INT32_MAX, &results.m_totalInputPacketSize) ||
            !readCount(parser, s_packetSizeCountIndex, limit, &results.m_packetSizeCount) ||
            !readCount(parser, s_packetModifierInputCountIndex, c_maxModifierStreams,
                       &results.m_packetModifierInputCount))
            return corrupt(*this, "a packet compile count is missing or out of range");
        // saveCompile leaves this attribute out when it is zero, so a missing one reads as zero.
        uint32_t indexOutput = 0;
        if (!readOptionalCount(parser, s_maxPacketIndexOutputIndex, INT32_MAX, &indexOutput))
            return corrupt(*this, "maxPacketIndexOutputSize is out of range");
        results.m_maxPacketIndexOutputSize = indexOutput;
    }
    // From the compile tag onto its first child. The attributes belong to the tag, so all of them
    // have to be read before this step.
    if (!parser.nextElement(true))
        return readFailure(parser);
    m_loadedUniqueInputs.resize(uniqueCount);
    for (uint32_t u = 0; u < uniqueCount; ++u)
    {
        int32_t source = 0;
        int32_t stream = 0;
        uint32_t elementSize = 0;
        if (parser.getCurrentElement() != &s_uniqueInputElement || !parser.getAttribute(s_uniqueSourceIndex, &source) ||
            !parser.getAttribute(s_uniqueStreamIndex, &stream) ||
            !readCount(parser, s_uniqueElementSizeIndex, INT32_MAX, &elementSize))
            return corrupt(*this, "a unique input record is missing");
        // The last member is not kept in the file and starts as null. checkLoadedCompile compares
        // just the other three.
        m_loadedUniqueInputs[u] = {source, stream, elementSize, nullptr};
        if (!passRecord(parser))
            return readFailure(parser);
    }
    if (parser.getCurrentElement() != &s_uniqueModifierInputElement)
        return corrupt(*this, "the unique input table is missing");
    // The table has one value for each network input, so its length follows from the bindings and
    // is not stored.
    PResult result = readValues(parser, m_loadedUniqueOfInput, m_bindings.size());
    if (result != PE_RESULT_NO_ERROR)
        return result;
    m_dynamicStreamTypes.resize(m_dynamicStreams.size());
    for (uint32_t d = 0; d < m_dynamicStreams.size(); ++d)
    {
        const char* name = nullptr;
        if (parser.getCurrentElement() != &s_dynamicStreamTypeElement ||
            parser.getAttributeKind(s_typeIndex) != PE_ATTRIBUTE_KIND_STRING ||
            !parser.getAttribute(s_typeIndex, &name))
            return corrupt(*this, "a dynamic stream type is missing");
        // The lookup turns the stored name back into a registered render type. The type has to be
        // registered before the file is loaded, otherwise the instance is refused as corrupt.
        m_dynamicStreamTypes[d] = PNamedSemantic<PRenderDataType>::find(name);
        if (m_dynamicStreamTypes[d] == nullptr)
            return corrupt(*this, "a dynamic stream type names no render type");
        if (!passRecord(parser))
            return readFailure(parser);
    }
    if (packet)
    {
        if (parser.getCurrentElement() != &s_packetSizeIdsElement)
            return corrupt(*this, "the packet size IDs are missing");
        // One ID for each unique input, which is why the length is uniqueCount and not the number
        // of packet sizes.
        result = readValues(parser, m_packetSizeIds, uniqueCount);
        if (result != PE_RESULT_NO_ERROR)
            return result;
        if (parser.getCurrentElement() != &s_packetSizeSourcesElement)
        {
            // Without packet modifier inputs there is nothing to read here and the element may be
            // left out. The load then ends at this point and leaves m_compileLoaded as it was.
            if (results.m_packetModifierInputCount == 0)
                return PE_RESULT_NO_ERROR;
            PError::setLastError("Out of memory: modifier network instance %s lacks its packet size sources",
                                 nameOf(*this));
            return PE_RESULT_OUT_OF_MEMORY;
        }
        result = readValues(parser, m_packetSizeSources, results.m_packetModifierInputCount);
        if (result != PE_RESULT_NO_ERROR)
            return result;
        // The size comes from the packetSizeCount attribute, and the loop below demands exactly
        // that many packet records.
        m_packetRecords.resize(results.m_packetSizeCount);
        for (uint32_t r = 0; r < results.m_packetSizeCount; ++r)
        {
            uint32_t source = 0;
            uint32_t list = 0;
            if (parser.getCurrentElement() != &s_packetElement ||
                !readCount(parser, s_packetInputSourceIndex, INT32_MAX, &source) ||
                !readCount(parser, s_packetInputListIndex, INT32_MAX, &list))
                return corrupt(*this, "a packet record is missing");
            m_packetRecords[r] = {source, list};
            if (!passRecord(parser))
                return readFailure(parser);
        }
        // Sizes and realign flags are computed by the compile when absent.
        if (parser.getCurrentElement() == &s_inputElementSizesElement)
            result = readValues(parser, m_inputElementSizes, results.m_packetModifierInputCount);
        // Either of the two tables may be missing, but when both are there the sizes have to come
        // before the flags, because the parser just moves forward. If reading the sizes failed,
        // the flags are not tried.
        if (result == PE_RESULT_NO_ERROR && parser.getCurrentElement() == &s_inputRealignFlagsElement)
            result = readValues(parser, m_inputRealignFlags, results.m_packetModifierInputCount);
        if (result != PE_RESULT_NO_ERROR)
            return result;
    }
    // The results as read from the file are set aside in their own member, apart from
    // m_compileResults. The flag is set last, so a load that fails part way does not mark the
    // instance as having stored results.
    m_loadedResults = results;
    m_compileLoaded = true;
    return PE_RESULT_NO_ERROR;
}

// Compares the stored unique inputs and the map of inputs with those of the present compile, so it
// makes sense once m_uniqueInputs and m_uniqueOfInput have been filled anew. The packet tables,
// the sizes and the other counts do not take part. It sets no error text; the caller gets just the
// code.
PResult PModifierNetworkInstance::checkLoadedCompile() const
{
    // The sizes are compared first, which lets the loop below use one index for both tables.
    if (m_loadedUniqueInputs.size() != m_uniqueInputs.size())
        return PE_RESULT_CORRUPT_DATA_SOURCE;
    for (uint32_t u = 0; u < m_uniqueInputs.size(); ++u)
    {
        const PModifierNetworkUniqueInput& loaded = m_loadedUniqueInputs[u];
        const PModifierNetworkUniqueInput& actual = m_uniqueInputs[u];
        if (loaded.m_source != actual.m_source || loaded.m_stream != actual.m_stream ||
            loaded.m_elementSize != actual.m_elementSize)
            return PE_RESULT_CORRUPT_DATA_SOURCE;
    }
    for (uint32_t l = 0; l < m_uniqueOfInput.size(); ++l)
    {
        // The two maps have no size check of their own beforehand, so the index is tested against
        // the stored one here. A stored map that is too short counts as a mismatch.
        if (l >= m_loadedUniqueOfInput.size() || m_loadedUniqueOfInput[l] != m_uniqueOfInput[l])
            return PE_RESULT_CORRUPT_DATA_SOURCE;
    }
    return PE_RESULT_NO_ERROR;
}

// Brings a loaded instance into a usable state once its network link has been set. The steps build
// on each other: the network is prepared, its modifier count is taken over, then its tables, then
// the parameters, and the base class follows at the end.
PResult PModifierNetworkInstance::fixup()
{
    if (m_network == nullptr)
        return corrupt(*this, "the network is missing");
    // A network may be shared or may not have been prepared yet, so it is prepared on demand. Its
    // input and modifier counts are read just below.
    if (!m_network->isPrepared())
    {
        const PResult result = m_network->prepareModifiers();
        if (result != PE_RESULT_NO_ERROR)
            return result;
    }
    // A network that takes inputs is of no use without bindings. An instance with no bindings
    // passes if the network has no inputs either.
    if (m_network->getNetworkInputCount() != 0 && m_bindings.size() == 0)
    {
        PError::setLastError("Some data required has not been correctly initialized before use: modifier network "
                             "instance %s has no bindings",
                             nameOf(*this));
        return PE_RESULT_UNINITIALIZED_DATA;
    }
    // The network decides, not the file: if the file says 3 modifiers and the network has 4, the
    // instance is set to 4 before the tables are taken over.
    if (m_modifierCount != m_network->getModifierCount())
        setModifierCount(m_network->getModifierCount());
    const PResult result = adoptNetworkTables();
    if (result != PE_RESULT_NO_ERROR)
        return result;
    // The parameter values are not kept in files: they start from the
    // network's definitions.
    const PResult parameters = resetParameters();
    if (parameters != PE_RESULT_NO_ERROR)
        return parameters;
    // The render types of the inputs are not kept in files. The table gets one empty entry for
    // each binding, so its length matches m_bindings.
    m_inputRenderTypes.resize(m_bindings.size());
    for (uint32_t l = 0; l < m_bindings.size(); ++l)
        m_inputRenderTypes[l] = nullptr;
    // The base class comes last, when the tables of this class are in place.
    return PRenderStreamInstance::fixup();
}

// ---- Save ------------------------------------------------------------------------

PResult PModifierNetworkInstance::save(PParser& parser)
{
    // All streams are checked before the first attribute is written, so an instance that is
    // refused here leaves nothing behind in the output. It also lets the loop further down use the
    // streams without another test.
    for (const PDynamicStream* stream : m_dynamicStreams)
    {
        if (stream == nullptr)
        {
            PError::setLastError("Some data required has not been correctly initialized before use: modifier "
                                 "network instance %s lacks a dynamic stream",
                                 nameOf(*this));
            return PE_RESULT_UNINITIALIZED_DATA;
        }
    }
    // The attributes go out first, then the content of the base class, then the child records,
    // which is the order in which loadInstance takes them. parameterCount is not written; it is
    // optional on load, and fixup sets the parameters from the network.
    PResult result = writeInt(parser, s_dynamicStreamCountIndex, m_dynamicStreams.size());
    if (result == PE_RESULT_NO_ERROR)
        result = writeInt(parser, s_modifierInputCountIndex, m_bindings.size());
    if (result == PE_RESULT_NO_ERROR)
        result = writeInt(parser, s_modifierCountIndex, m_modifierCount);
    if (result == PE_RESULT_NO_ERROR)
        result = writeInt(parser, s_packetModifierCountIndex, m_packetModifierCount);
    PLinkProxy<PModifierNetwork> proxy(&m_network);
    // The link goes through a proxy, as on load, so the parser turns the pointer into the text
    // that requestLink is given later.
    if (result == PE_RESULT_NO_ERROR)
        result = parser.writeLinkAttribute(s_networkIndex, PE_ATTRIBUTE_KIND_LINK, &proxy);
    // The base class writes between the attributes and the child records, at the place where
    // loadInstance calls loadContent.
    if (result == PE_RESULT_NO_ERROR)
        result = PRenderStreamInstance::save(parser);
    for (uint32_t l = 0; l < m_bindings.size() && result == PE_RESULT_NO_ERROR; ++l)
    {
        result = parser.beginElement(&s_modifierInputElement);
        // Source and stream are signed members and are written directly, without writeInt, so
        // negative values keep their meaning.
        if (result == PE_RESULT_NO_ERROR)
            result = parser.writeAttribute(s_inputSourceIndex, PE_ATTRIBUTE_KIND_INT, &m_bindings[l].m_source);
        if (result == PE_RESULT_NO_ERROR)
            result = parser.writeAttribute(s_inputStreamIndex, PE_ATTRIBUTE_KIND_INT, &m_bindings[l].m_stream);
        if (result == PE_RESULT_NO_ERROR)
            result = parser.endEmptyElement();
    }
    for (uint32_t d = 0; d < m_dynamicStreams.size() && result == PE_RESULT_NO_ERROR; ++d)
    {
        result = parser.beginElement(&s_dynamicStreamElement);
        if (result == PE_RESULT_NO_ERROR)
            result = writeInt(parser, s_dynamicStreamIdIndex, m_dynamicStreams[d]->getId());
        if (result == PE_RESULT_NO_ERROR)
            result = parser.endEmptyElement();
    }
    // The compile element goes last and just for a compiled instance. Results that were loaded but
    // not compiled again are not passed on.
    if (result == PE_RESULT_NO_ERROR && m_compiled)
        result = saveCompile(parser);
    return result;
}

// Writes the elements in the order in which loadCompile demands them: attributes, unique inputs,
// the map of inputs, the dynamic stream types, and the packet tables at the end. A change in one
// of the two methods has to be made in the other as well. After the first error nothing further is
// written, since each step tests result.
PResult PModifierNetworkInstance::saveCompile(PParser& parser)
{
    const PModifierNetworkCompileResults& results = m_compileResults;
    PResult result = parser.beginElement(&s_compileElement);
    if (result == PE_RESULT_NO_ERROR)
        result = writeInt(parser, s_uniqueInputCountIndex, m_uniqueInputs.size());
    if (result == PE_RESULT_NO_ERROR)
        result = writeInt(parser, s_maxElementCountIndex, results.m_maxElementCount);
    if (result == PE_RESULT_NO_ERROR)
        result = writeInt(parser, s_memorySizeIndex, results.m_memorySizeForProcess);
    // Written with its sign, because loadCompile derives both index counts from this one value.
    // Zero is left out.
    if (result == PE_RESULT_NO_ERROR && results.m_indexCountForProcess != 0)
        result = parser.writeAttribute(s_indexCountIndex, PE_ATTRIBUTE_KIND_INT, &results.m_indexCountForProcess);
    // The same condition governs the packet attributes here and the packet tables below. A file
    // without packetCount tells loadCompile not to look for the tables.
    const bool packet = results.m_packetCount != 0;
    if (packet)
    {
        if (result == PE_RESULT_NO_ERROR)
            result = writeInt(parser, s_packetCountIndex, results.m_packetCount);
        if (result == PE_RESULT_NO_ERROR)
            result = writeInt(parser, s_maxPacketOutputIndex, results.m_maxPacketOutputSize);
        if (result == PE_RESULT_NO_ERROR && results.m_maxPacketIndexOutputSize != 0)
            result = writeInt(parser, s_maxPacketIndexOutputIndex, results.m_maxPacketIndexOutputSize);
        if (result == PE_RESULT_NO_ERROR)
            result = writeInt(parser, s_maxTemporaryIndex, results.m_maxTemporaryBufferSize);
        if (result == PE_RESULT_NO_ERROR)
            result = writeInt(parser, s_totalInputPacketIndex, results.m_totalInputPacketSize);
        if (result == PE_RESULT_NO_ERROR)
            result = writeInt(parser, s_packetSizeCountIndex, results.m_packetSizeCount);
        if (result == PE_RESULT_NO_ERROR)
            result = writeInt(parser, s_packetModifierInputCountIndex, results.m_packetModifierInputCount);
    }
    for (uint32_t u = 0; u < m_uniqueInputs.size() && result == PE_RESULT_NO_ERROR; ++u)
    {
        result = parser.beginElement(&s_uniqueInputElement);
        if (result == PE_RESULT_NO_ERROR)
            result = parser.writeAttribute(s_uniqueSourceIndex, PE_ATTRIBUTE_KIND_INT, &m_uniqueInputs[u].m_source);
        if (result == PE_RESULT_NO_ERROR)
            result = parser.writeAttribute(s_uniqueStreamIndex, PE_ATTRIBUTE_KIND_INT, &m_uniqueInputs[u].m_stream);
        if (result == PE_RESULT_NO_ERROR)
            result = writeInt(parser, s_uniqueElementSizeIndex, m_uniqueInputs[u].m_elementSize);
        if (result == PE_RESULT_NO_ERROR)
            result = parser.endEmptyElement();
    }
    // loadCompile reads as many values as there are bindings, so the map must have one entry for
    // each network input.
    if (result == PE_RESULT_NO_ERROR)
        result = writeValues(parser, &s_uniqueModifierInputElement, m_uniqueOfInput.data(), m_uniqueOfInput.size());
    for (uint32_t d = 0; d < m_dynamicStreams.size() && result == PE_RESULT_NO_ERROR; ++d)
    {
        // A stream without a definition has no render type to ask, so the display name for a null
        // type is written in its place and the element is still there for each stream.
        const char* name = PRenderDataType::getDisplayName(nullptr);
        if (const PDataBlockStreamDefinition* definition = m_dynamicStreams[d]->getStreamDefinition())
            name = definition->m_renderType->getName();
        result = parser.beginElement(&s_dynamicStreamTypeElement);
        if (result == PE_RESULT_NO_ERROR)
            result = parser.writeAttribute(s_typeIndex, PE_ATTRIBUTE_KIND_STRING, name);
        if (result == PE_RESULT_NO_ERROR)
            result = parser.endEmptyElement();
    }
    if (packet && result == PE_RESULT_NO_ERROR)
    {
        // The lengths of these tables are not stored with them. On load the IDs are read by the
        // number of unique inputs and the sources by packetModifierInputCount, so the tables have
        // to agree with those counts.
        result = writeValues(parser, &s_packetSizeIdsElement, m_packetSizeIds.data(), m_packetSizeIds.size());
        if (result == PE_RESULT_NO_ERROR)
            result = writeValues(parser, &s_packetSizeSourcesElement, m_packetSizeSources.data(),
                                 m_packetSizeSources.size());
        // The loop runs over the records themselves, while the file gives their number as
        // packetSizeCount, so the two must be equal for the load to succeed.
        for (uint32_t r = 0; r < m_packetRecords.size() && result == PE_RESULT_NO_ERROR; ++r)
        {
            result = parser.beginElement(&s_packetElement);
            if (result == PE_RESULT_NO_ERROR)
                result = writeInt(parser, s_packetInputSourceIndex, m_packetRecords[r].m_source);
            if (result == PE_RESULT_NO_ERROR)
                result = writeInt(parser, s_packetInputListIndex, m_packetRecords[r].m_list);
            if (result == PE_RESULT_NO_ERROR)
                result = parser.endEmptyElement();
        }
        // Sizes before flags, as loadCompile tests for them in that order.
        if (result == PE_RESULT_NO_ERROR)
            result = writeValues(parser, &s_inputElementSizesElement, m_inputElementSizes.data(),
                                 m_inputElementSizes.size());
        if (result == PE_RESULT_NO_ERROR)
            result = writeValues(parser, &s_inputRealignFlagsElement, m_inputRealignFlags.data(),
                                 m_inputRealignFlags.size());
    }
    if (result == PE_RESULT_NO_ERROR)
        result = parser.endElement(&s_compileElement);
    return result;
}

// ---- Clone -----------------------------------------------------------------------

PResult PModifierNetworkInstance::cloneData(PObject* clone, PLinkHandler* handler)
{
    PResult result = PRenderStreamInstance::cloneData(clone, handler);
    if (result != PE_RESULT_NO_ERROR)
        return result;
    // The cast below has no check of its own, so the type is tested first. A multi instance passes
    // as well, since its element derives from this one.
    if (!clone->isTypeOf(&s_element))
        return PE_RESULT_OBJECT_OF_WRONG_TYPE;
    auto* copy = static_cast<PModifierNetworkInstance*>(clone);
    // The copy gets dynamic streams of its own and takes over just their IDs. Their layout is not
    // copied; it comes from the compile at the end.
    result = copy->resizeStreamSet(copy->m_dynamicStreams, m_dynamicStreams.size(), true);
    for (uint32_t d = 0; d < m_dynamicStreams.size() && result == PE_RESULT_NO_ERROR; ++d)
        copy->m_dynamicStreams[d]->setId(m_dynamicStreams[d]->getId());
    if (result != PE_RESULT_NO_ERROR)
        return result;
    // The copy takes the network with this instance's bindings and map
    // rather than binding anew.
    PLinkProxy<PModifierNetwork> proxy(&copy->m_network);
    // The link is made through the handler and not by plain assignment, which leaves it to the
    // handler which network the copy refers to.
    result = handler->link(copy, m_network, proxy);
    if (result != PE_RESULT_NO_ERROR)
        return result;
    copy->setModifierCount(m_modifierCount);
    copy->m_packetModifierCount = m_packetModifierCount;
    // Sizes the bindings and render types of the copy, which the loop below fills by index.
    copy->setModifierInputCount(m_bindings.size());
    for (uint32_t l = 0; l < m_bindings.size(); ++l)
    {
        copy->m_bindings[l] = m_bindings[l];
        copy->m_inputRenderTypes[l] = m_inputRenderTypes[l];
    }
    // Unlike a loaded instance, whose parameters start from the network's definitions, a copy
    // keeps the current values of this one.
    result = copy->m_parameters.copyFrom(m_parameters, copy, handler);
    if (result == PE_RESULT_NO_ERROR)
        result = copy->adoptNetworkTables();
    // A copy of an instance that has not been compiled stays uncompiled. The tables of the network
    // are taken over in both cases.
    if (result != PE_RESULT_NO_ERROR || !m_compiled)
        return result;
    // Compiling lays the copy's own block and streams out again.
    copy->invalidateStreams();
    return copy->compile();
}

// ---- Multi instance -----------------------------------------------------------------

PResult PModifierNetworkMultiInstance::load(PParser& parser)
{
    // The count is read before the base load, which moves the parser off the attributes of the
    // element. When the attribute is missing the count is zero.
    uint32_t count = 0;
    if (!readOptionalCount(parser, s_instanceCountIndex, INT32_MAX, &count))
        return corrupt(*this, "instanceCount is out of range");
    m_instanceCount = count;
    return PModifierNetworkInstance::load(parser);
}

// The count is an attribute, so it has to go out before the base class starts to write child
// elements.
PResult PModifierNetworkMultiInstance::save(PParser& parser)
{
    const PResult result = writeInt(parser, s_instanceCountIndex, m_instanceCount);
    return result != PE_RESULT_NO_ERROR ? result : PModifierNetworkInstance::save(parser);
}

PResult PModifierNetworkMultiInstance::cloneData(PObject* clone, PLinkHandler* handler)
{
    const PResult result = PModifierNetworkInstance::cloneData(clone, handler);
    // The base class accepts any modifier network instance as the target. If the clone is a plain
    // one there is no place for the instance count, and the copy still succeeds without it.
    if (result == PE_RESULT_NO_ERROR && clone->isTypeOf(&s_element))
        static_cast<PModifierNetworkMultiInstance*>(clone)->m_instanceCount = m_instanceCount;
    return result;
}

} // namespace PSSG
