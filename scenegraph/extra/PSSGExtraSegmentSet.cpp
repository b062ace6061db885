// PSSGExtraSegmentSet.cpp
#include "scenegraph/extra/PSSGExtraSegmentSet.h"

#include "scenegraph/core/PSSGDatabase.h"
#include "scenegraph/nodes/PSSGSegmentSet.h"
#include "scenegraph/renderdata/PSSGRenderDataSource.h"
#include "scenegraph/shading/PSSGShaderGroup.h"

namespace PSSG
{
namespace Extra
{
namespace
{
// True when every descriptor names a data type and a render type.
bool descriptorsValid(uint32_t streamCount, const PStreamDescriptor* descriptors)
{
    // A stream count of 0 passes, as there is nothing to check. The array itself is not tested for
    // null, so the caller has to do that first.
    for (uint32_t k = 0; k < streamCount; ++k)
    {
        if (PDataTypeInfo::findByCode(descriptors[k].m_dataTypeCode) == nullptr ||
            descriptors[k].m_renderType == nullptr)
            return false;
    }
    return true;
}

// The index source of a new mesh, its indices allocated. Null with result
// set; an index source whose allocation failed is destroyed.
PRenderIndexSource* createIndexSource(PDatabase* database, uint32_t indexCount, uint32_t indexDataType,
                                      uint8_t primitive, PResult& result)
{
    const PDatabaseUniqueNameHelper name(database, "indexSource");
    PObject* object = createListedObject(database, &PRenderIndexSource::s_element, name.getText(), &result);
    if (object == nullptr)
    {
        // Whatever code the creation reported is replaced, so callers see one code for an index
        // source that could not be made.
        result = PE_RESULT_UNABLE_TO_ALLOCATE;
        return nullptr;
    }
    auto* indexSource = static_cast<PRenderIndexSource*>(object);
    // An unknown code gives no format, which the allocation refuses.
    result = indexSource->setFormat(PDataTypeInfo::findByCode(indexDataType), indexCount, primitive);
    if (result != PE_RESULT_NO_ERROR)
    {
        delete indexSource;
        return nullptr;
    }
    return indexSource;
}

// Shapes stream k of source for vertexCount elements of descriptor k.
PResult initialiseStream(PRenderDataSource& source, uint32_t k, uint32_t vertexCount,
                         const PStreamDescriptor& descriptor)
{
    // The stream has to exist already: createRenderDataSource calls setStreamCount before it comes
    // here.
    PRenderStream* stream = source.getStream(k);
    if (stream == nullptr || stream->getDataBlock() == nullptr)
        return PE_RESULT_UNINITIALIZED_DATA;
    PDataBlock* block = stream->getDataBlock();
    // The type lookup is not tested again, because descriptorsValid has already refused unknown
    // codes for the whole list.
    const PResult result = block->initSingleStream(vertexCount, PDataTypeInfo::findByCode(descriptor.m_dataTypeCode),
                                                   descriptor.m_renderType);
    if (result != PE_RESULT_NO_ERROR)
        return result;
    if (block->getStreamCount() == 0)
        return PE_RESULT_ARGUMENT_OUT_OF_RANGE;
    // A stream already reading sub-stream 0 needs nothing more. Otherwise the same block is
    // attached again at sub-stream 0, after the block has been shaped and is known to have one.
    return stream->getSubStream() == 0 ? PE_RESULT_NO_ERROR : stream->setDataBlock(block, 0, nullptr);
}
} // namespace

PRenderDataSource* createRenderDataSource(PDatabase* database, const char* name, uint32_t vertexCount,
                                          uint32_t indexCount, uint32_t indexDataType, uint8_t primitive,
                                          uint32_t streamCount, const PStreamDescriptor* descriptors, PResult* result)
{
    PResult local = PE_RESULT_NO_ERROR;
    // code refers to the caller's result or to the local, so the steps below can write and test it
    // without asking whether result is null.
    PResult& code = result != nullptr ? *result : local;
    // The reset matters because later steps run only while code is clear, and the path without
    // indices does not assign it from setPrimitive. A stale value from the caller could otherwise
    // stop the work.
    code = PE_RESULT_NO_ERROR;
    if (database == nullptr || name == nullptr || descriptors == nullptr)
    {
        code = PE_RESULT_NULL_POINTER_ARGUMENT;
        return nullptr;
    }
    // Both checks run before the first object is created, so a refused argument leaves the
    // database unchanged.
    if (vertexCount == 0 || !descriptorsValid(streamCount, descriptors))
    {
        code = PE_RESULT_INVALID_ARGUMENT;
        return nullptr;
    }

    PRenderIndexSource* indexSource = nullptr;
    if (indexCount != 0)
    {
        indexSource = createIndexSource(database, indexCount, indexDataType, primitive, code);
        if (indexSource == nullptr)
            return nullptr;
    }

    PObject* object = createListedObject(database, &PRenderDataSource::s_element, name, &code);
    if (object == nullptr)
        return nullptr;
    auto* source = static_cast<PRenderDataSource*>(object);
    // An index source received the primitive in setFormat, so the source needs it directly only
    // when there are no indices.
    if (indexSource != nullptr)
        code = source->setIndexSource(indexSource);
    else
        source->setPrimitive(primitive);
    // From here the first failure skips the remaining steps and keeps its code, and everything
    // ends in the single cleanup below.
    if (code == PE_RESULT_NO_ERROR)
        code = source->setStreamCount(streamCount, false);
    for (uint32_t k = 0; k < streamCount && code == PE_RESULT_NO_ERROR; ++k)
        code = initialiseStream(*source, k, vertexCount, descriptors[k]);
    if (code != PE_RESULT_NO_ERROR)
    {
        // Its index source, streams and blocks go with it.
        delete source;
        return nullptr;
    }
    return source;
}

PSegmentSet* createSegmentSet(PDatabase* database, const char* name, uint32_t vertexCount, uint32_t indexCount,
                              uint32_t indexDataType, uint8_t primitive, uint32_t streamCount,
                              const PStreamDescriptor* descriptors, PResult* result)
{
    PResult local = PE_RESULT_NO_ERROR;
    PResult& code = result != nullptr ? *result : local;
    if (database == nullptr)
    {
        code = PE_RESULT_NULL_POINTER_ARGUMENT;
        return nullptr;
    }
    PObject* object = createListedObject(database, &PSegmentSet::s_element, name, &code);
    if (object == nullptr)
        return nullptr;
    auto* set = static_cast<PSegmentSet*>(object);
    // The set needs its one slot before setSegment(0) can fill it. This assignment also gives code
    // a fresh value before its first test, so no reset is needed above.
    code = set->setSegmentCount(1);
    PRenderDataSource* source = nullptr;
    if (code == PE_RESULT_NO_ERROR)
    {
        const PDatabaseUniqueNameHelper sourceName(database, "source");
        // On failure this returns null with code set and has already deleted its own source, so
        // only the set remains for the cleanup at the end.
        source = createRenderDataSource(database, sourceName.getText(), vertexCount, indexCount, indexDataType,
                                        primitive, streamCount, descriptors, &code);
    }
    if (source != nullptr)
    {
        code = set->setSegment(0, source);
        // The set has not taken the source when setSegment fails, so deleting the set would not
        // cover it; it is deleted on its own first.
        if (code != PE_RESULT_NO_ERROR)
            delete source;
    }
    if (code != PE_RESULT_NO_ERROR)
    {
        delete set;
        return nullptr;
    }
    return set;
}

PRenderDataSource* getFirstSource(const PSegmentSet* set)
{
    // Segments are held as plain objects, so the type is tested before the cast; a segment of
    // another kind gives null just as a missing one does.
    PObject* segment = set != nullptr ? set->getSegment(0) : nullptr;
    return segment != nullptr && segment->isTypeOf(&PRenderDataSource::s_element)
               ? static_cast<PRenderDataSource*>(segment)
               : nullptr;
}

void* getStreamData(const PRenderDataSource* source, uint32_t index)
{
    // The address comes back untyped, and the caller must cast it to match the stream's
    // descriptor; beginShape reads it as floats.
    const PRenderStream* stream = source != nullptr ? source->getStream(index) : nullptr;
    return stream != nullptr ? stream->getDataAddress() : nullptr;
}

void* getIndexData(const PRenderDataSource* source)
{
    // A source made with an index count of 0 has no index source, so null is a normal answer for
    // shapes drawn without indices.
    const PRenderIndexSource* indexSource = source != nullptr ? source->getIndexSource() : nullptr;
    return indexSource != nullptr ? indexSource->getData() : nullptr;
}

} // namespace Extra
} // namespace PSSG
