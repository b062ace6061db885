// PSSGExtraStreamConversion.cpp
#include "scenegraph/extra/PSSGExtraStreamConversion.h"

#include "common/commoncore/tvCrt.h"
#include "scenegraph/core/PSSGDatabase.h"
#include "scenegraph/core/PSSGElement.h"
#include "scenegraph/core/PSSGLinkProxy.h"
#include "scenegraph/core/PSSGLinkResolver.h"
#include "scenegraph/core/PSSGRenderDataType.h"
#include "scenegraph/modifiers/PSSGStreamCompression.h"
#include "scenegraph/nodes/PSSGSegmentSet.h"
#include "scenegraph/os/PSSGError.h"
#include "scenegraph/os/PSSGMemorySystem.h"
#include "scenegraph/renderdata/PSSGDataBlock.h"
#include "scenegraph/renderdata/PSSGRenderDataSource.h"
#include "scenegraph/renderdata/PSSGRenderIndexSource.h"
#include "scenegraph/renderdata/PSSGRenderStream.h"
#include "scenegraph/shading/PSSGRenderInstance.h"

#include <cmath>
#include <cstring>

namespace PSSG
{
namespace Extra
{
namespace
{
// Half values beyond this would not stay normal after the truncating
// conversion; the compression refuses them.
constexpr float c_halfLimit = 1023.5f;
// Room for a block name and its counter.
constexpr size_t c_nameSize = 256;

// The link resolver's shared handler, passed wherever a stream's block or an instance's source is
// relinked.
PLinkHandler* linkHandler() { return &PLinkHandlerLinkResolver::s_singleton; }

// A NaN fails both comparisons and so counts as out of range.
bool inHalfRange(float value) { return value >= -c_halfLimit && value <= c_halfLimit; }

const PDataTypeInfo* builtInType(uint32_t code) { return PDataTypeInfo::findByCode(code); }

// The built-in type of base code with components components; null when
// there is none.
const PDataTypeInfo* typeOfBase(uint32_t base, uint32_t components)
{
    // The codes of a family follow its base, one for each component count, so the third test keeps
    // out types that share base and count but lie elsewhere: for base b and 3 components only code
    // b + 2 passes.
    for (uint32_t code = 0; code < PDATATYPE_NONE; ++code)
    {
        const PDataTypeInfo& info = PDataTypeInfo::s_builtIn[code];
        if (info.m_baseCode == base && info.m_componentCount == components &&
            info.m_code == info.m_baseCode + components - 1)
            return &info;
    }
    return nullptr;
}

// A stream that is null or has no block counts as empty, so callers can compare counts without
// testing for null first.
uint32_t elementCountOf(const PRenderStream* stream)
{
    const PDataBlock* block = stream != nullptr ? stream->getDataBlock() : nullptr;
    return block != nullptr ? block->getElementCount() : 0;
}

// The address of the stream's first element, or null.
const uint8_t* streamData(const PRenderStream* stream)
{
    return stream != nullptr ? static_cast<const uint8_t*>(stream->getDataAddress()) : nullptr;
}

// A new block of database named name (taken as it is), laid out with count
// streams of elementCount elements. Null with result set.
PDataBlock* createBlock(PDatabase* database, const char* name, uint32_t elementCount, uint32_t count,
                        const PDataBlockStreamType* streams, PResult& result)
{
    // The block is in the database as soon as it is created, so each failure after this point has
    // to delete it again.
    auto* block = static_cast<PDataBlock*>(database->createAndAddObject(&PDataBlock::s_element, name, &result));
    if (block == nullptr)
        return nullptr;
    result = block->initStreams(elementCount, count, streams);
    // A layout that reports success but has no data behind a size other than 0 is treated as a
    // failed allocation; a block of size 0 passes without data.
    if (result == PE_RESULT_NO_ERROR && block->getData() == nullptr && block->getSize() != 0)
        result = PE_RESULT_OUT_OF_MEMORY;
    if (result != PE_RESULT_NO_ERROR)
    {
        delete block;
        return nullptr;
    }
    return block;
}

// Like createBlock, but with a name made unique from baseName, so the caller need not look for a
// free one.
PDataBlock* createUniqueBlock(PDatabase* database, const char* baseName, uint32_t elementCount, uint32_t count,
                              const PDataBlockStreamType* streams, PResult& result)
{
    PDatabaseUniqueNameHelper name(database, baseName);
    if (name.getText() == nullptr)
    {
        result = PE_RESULT_UNABLE_TO_ALLOCATE;
        return nullptr;
    }
    return createBlock(database, name.getText(), elementCount, count, streams, result);
}

// The block's data becomes new; the stream moves to it (sub-stream index).
PResult adoptBlock(PRenderStream* stream, PDataBlock* block, int32_t index)
{
    // Marks the block for creation and upload on the device. Callers write a stream's elements
    // before they call this; for a block that several streams share, the mark is set again with
    // each of them.
    block->markDirty(PRenderDeviceBound::c_dirtyCreateAndUpload);
    return stream->setDataBlock(block, index, linkHandler());
}

// How the values of a float stream become one element of the target type.
struct PTargetLayout
{
    const PDataTypeInfo* m_type; // the new block's element type
    uint32_t m_neededComponents; // the fewest the stream must have
};

// Picks the element type of the new block and refuses streams with too few components. Targets
// that hold one value per component follow the stream, so a float3 stream sent to PDATATYPE_HALF
// gets the half type of three components. The half pair, half quad and packed words have a fixed
// shape, need 2 or 3 components and drop what they have no room for.
bool targetLayout(uint32_t target, uint32_t components, PTargetLayout* layout)
{
    switch (target)
    {
    case PDATATYPE_SHORT:
    case PDATATYPE_USHORT:
    case PDATATYPE_UCHAR:
    case PDATATYPE_HALF:
    case PDATATYPE_SHORTUN:
        // One value per component: the block takes the type of as many
        // components, when the family has one.
        *layout = {typeOfBase(target, components), 1};
        return layout->m_type != nullptr;
    case PDATATYPE_HALF2:
        *layout = {builtInType(target), 2};
        return components >= 2;
    case PDATATYPE_HALF4:
    case PDATATYPE_11_11_10:
    case PDATATYPE_10_10_10_2:
        *layout = {builtInType(target), 3};
        return components >= 3;
    // Takes each count from 1 to 4 that compressStream lets through; fillTarget treats 3
    // components differently from the rest.
    case PDATATYPE_UCHAR4PACKEDNORM:
        *layout = {builtInType(target), 1};
        return true;
    default:
        return false;
    }
}

// Packs three values from -1 to 1 into 10 bits each, with x in bits 0 to 9, y in 10 to 19 and z in
// 20 to 29. Bits 30 and 31 stay 0.
uint32_t pack10_10_10_2(float x, float y, float z)
{
    auto field = [](float v)
    {
        // NaN is tested first because it would slip past both clamps, and converting it to an
        // integer is undefined; it is packed like 0.
        v = std::isnan(v) ? 0.0f : (v < -1.0f ? -1.0f : (v > 1.0f ? 1.0f : v));
        // Maps -1 to 0 and 1 to 1023. The conversion truncates, so 0 becomes 511.5 and is stored
        // as 511.
        return uint32_t((v * 0.5f + 0.5f) * 1023.0f);
    };
    return field(x) | field(y) << 10 | field(z) << 20;
}

// Keeps the value itself instead of scaling a unit range: 2.7 becomes 2, -2.7 becomes -2, and NaN
// becomes 0.
int16_t unscaledShort(float v)
{
    if (std::isnan(v))
        return 0;
    // The clamp has to come before the cast, since converting a float beyond the integer's range
    // is undefined; 40000 ends as 32767.
    v = v < -32768.0f ? -32768.0f : (v > 32767.0f ? 32767.0f : v);
    return int16_t(v);
}

// Fills out (n elements of the target) from the packed floats in (c per
// element). 3 for a half value out of range.
PResult fillTarget(uint32_t target, const float* in, uint32_t n, uint32_t c, bool unitNormal, uint8_t* out)
{
    using namespace PStreamConversion;
    // Widened before the multiplication, so that a large element count times its components does
    // not wrap at 32 bits.
    const size_t values = size_t(n) * c;
    switch (target)
    {
    case PDATATYPE_SHORT:
        for (size_t v = 0; v < values; ++v)
        {
            const int16_t s = floatToShort(in[v]);
            // Copied as bytes because out is a plain byte buffer; value v starts at byte 2 * v.
            std::memcpy(out + 2 * v, &s, 2);
        }
        return PE_RESULT_NO_ERROR;
    case PDATATYPE_USHORT:
        for (size_t v = 0; v < values; ++v)
        {
            const uint16_t s = floatToUShort(in[v]);
            std::memcpy(out + 2 * v, &s, 2);
        }
        return PE_RESULT_NO_ERROR;
    case PDATATYPE_UCHAR:
        for (size_t v = 0; v < values; ++v)
            out[v] = floatToUByte(in[v]);
        return PE_RESULT_NO_ERROR;
    case PDATATYPE_SHORTUN:
        for (size_t v = 0; v < values; ++v)
        {
            const int16_t s = unscaledShort(in[v]);
            std::memcpy(out + 2 * v, &s, 2);
        }
        return PE_RESULT_NO_ERROR;
    case PDATATYPE_HALF:
        for (size_t v = 0; v < values; ++v)
        {
            // Ends at the first bad value with out only partly filled, so the caller must discard
            // the buffer on failure, as compressStream does. 1023.5 still passes, 1024 does not.
            if (!inHalfRange(in[v]))
                return PE_RESULT_ARGUMENT_OUT_OF_RANGE;
            const uint16_t h = floatToHalf(in[v]);
            std::memcpy(out + 2 * v, &h, 2);
        }
        return PE_RESULT_NO_ERROR;
    case PDATATYPE_HALF2:
    case PDATATYPE_HALF4:
    {
        const bool four = target == PDATATYPE_HALF4;
        for (uint32_t i = 0; i < n; ++i)
        {
            const float* e = in + size_t(i) * c;
            // The fourth lane is always 1, so the fourth value of a float4 stream is not used. For
            // a half pair, lanes 2 and 3 are mere filling and are neither checked nor written.
            const float lanes[4] = {e[0], e[1], four ? e[2] : 0.0f, 1.0f};
            for (uint32_t l = 0; l < (four ? 4u : 2u); ++l)
            {
                // Only the lanes that will be stored are tested, so a large third value does not
                // make a half pair fail.
                if (!inHalfRange(lanes[l]))
                    return PE_RESULT_ARGUMENT_OUT_OF_RANGE;
            }
            uint16_t halves[4];
            if (four)
                PHalf::fromFloat4(lanes, halves);
            else
                convertFloat2ToHalf2(lanes, halves);
            std::memcpy(out + size_t(i) * (four ? 8 : 4), halves, four ? 8 : 4);
        }
        return PE_RESULT_NO_ERROR;
    }
    case PDATATYPE_11_11_10:
    case PDATATYPE_10_10_10_2:
        for (uint32_t i = 0; i < n; ++i)
        {
            const float* e = in + size_t(i) * c;
            // Both packings read three values from each element; targetLayout has already refused
            // streams with fewer.
            const uint32_t packed =
                target == PDATATYPE_11_11_10 ? pack11_11_10(e[0], e[1], e[2]) : pack10_10_10_2(e[0], e[1], e[2]);
            std::memcpy(out + 4 * size_t(i), &packed, 4);
        }
        return PE_RESULT_NO_ERROR;
    case PDATATYPE_UCHAR4PACKEDNORM:
        if (c != 3)
        {
            // One byte per value, each element's values at the start of its
            // own four bytes (the rest stay 0).
            for (uint32_t i = 0; i < n; ++i)
            {
                // With 2 components, bytes 0 and 1 of each element are written, while bytes 2 and
                // 3 keep the zeros that compressStream put there.
                for (uint32_t k = 0; k < c; ++k)
                    out[4 * size_t(i) + k] = floatToUByte(in[size_t(i) * c + k]);
            }
            return PE_RESULT_NO_ERROR;
        }
        for (uint32_t i = 0; i < n; ++i)
        {
            for (uint32_t k = 0; k < 3; ++k)
            {
                const float v = in[size_t(i) * 3 + k];
                // Normals and tangents run from -1 to 1 and are moved into 0 to 1 before they
                // become bytes: -1 gives 0, 0 gives 0.5, 1 gives 1. Other data goes to the
                // conversion unchanged.
                out[4 * size_t(i) + k] = floatToUByte(unitNormal ? v * 0.5f + 0.5f : v);
            }
            // A three-component stream has no fourth value, so the last byte is set to its
            // maximum.
            out[4 * size_t(i) + 3] = 255;
        }
        return PE_RESULT_NO_ERROR;
    default:
        return PE_RESULT_INVALID_ARGUMENT;
    }
}

// Writes the elements in index order, one after another, which turns indexed data into a plain
// vertex list. The indices are not compared with the number of elements, so the caller checks them
// first, and destination needs room for indexCount elements, or indexCount + 4 with stripJoin.
template <typename Index>
PResult gather(void* destination, const Index* indices, uint32_t indexCount, const void* elements, uint32_t elementSize,
               bool stripJoin)
{
    if (destination == nullptr || indices == nullptr || elements == nullptr)
        return PE_RESULT_NULL_POINTER_ARGUMENT;
    // Joining reads the first and the last index, which an empty list does not have.
    if (stripJoin && indexCount == 0)
        return PE_RESULT_INVALID_ARGUMENT;
    auto* out = static_cast<uint8_t*>(destination);
    const auto* in = static_cast<const uint8_t*>(elements);
    // Each call appends at out and moves it on, so the order of the calls is the order of the
    // output.
    auto put = [&](Index index)
    {
        std::memcpy(out, in + size_t(index) * elementSize, elementSize);
        out += elementSize;
    };
    if (stripJoin)
    {
        // Doubling both ends lets strips be drawn one after another, since the triangles between
        // them have no area. Indices 0 1 2 3 come out as 0 0 0 1 2 3 3 3. Two extra vertices in
        // front, an even number, keep the alternating winding of the real triangles as it was.
        put(indices[0]);
        put(indices[0]);
    }
    for (uint32_t i = 0; i < indexCount; ++i)
        put(indices[i]);
    if (stripJoin)
    {
        put(indices[indexCount - 1]);
        put(indices[indexCount - 1]);
    }
    return PE_RESULT_NO_ERROR;
}

// Checks every index of source against elementCount: 5 for a format other
// than 8, 16 or 32 bits or no indices, 3 for an index out of range.
PResult checkIndices(const PRenderIndexSource* source, uint32_t elementCount)
{
    // Runs over the whole list before an element is copied, because gather trusts its indices.
    // With an elementCount of 0 even index 0 is out of range, so a stream without a block is
    // refused here.
    const PDataTypeInfo* format = source->getFormat();
    if (format == nullptr || source->getData() == nullptr || source->getCount() == 0 ||
        (format->m_code != PDATATYPE_UINT && format->m_code != PDATATYPE_USHORT && format->m_code != PDATATYPE_UCHAR))
        return PE_RESULT_INVALID_ARGUMENT;
    for (uint32_t i = 0; i < source->getCount(); ++i)
    {
        if (source->readIndex(i) >= elementCount)
            return PE_RESULT_ARGUMENT_OUT_OF_RANGE;
    }
    return PE_RESULT_NO_ERROR;
}

// The segment as a data source, or null when the slot is empty or holds another type; callers skip
// such segments.
PRenderDataSource* sourceOf(const PSegmentSet* set, uint32_t index)
{
    PObject* segment = set->getSegment(index);
    return segment != nullptr && segment->isTypeOf(&PRenderDataSource::s_element)
               ? static_cast<PRenderDataSource*>(segment)
               : nullptr;
}

// Runs work on every object of type in every database, each under its
// write lock; the first failure.
template <typename T, typename Work>
PResult forEachInDatabases(const PElement* type, Work work)
{
    // Database ids are walked from 0, and an id of 0 coming back ends the walk.
    for (uint32_t id = PLinkResolver::nextDatabaseId(0); id != 0; id = PLinkResolver::nextDatabaseId(id))
    {
        // The lock lasts for one turn of the loop, so this function holds one database at a time.
        // An id whose database cannot be had is skipped.
        PDatabaseWriteLock lock(id, false);
        if (lock.getDatabase() == nullptr)
            continue;
        PResult result = PE_RESULT_NO_ERROR;
        forEachListed<T>(lock.getDatabase(), type,
                         [&](T* object)
                         {
                             // The callback has no way to stop the listing, so after a failure the
                             // remaining objects are passed over here.
                             if (result == PE_RESULT_NO_ERROR)
                                 result = work(object);
                         });
        if (result != PE_RESULT_NO_ERROR)
            return result;
    }
    return PE_RESULT_NO_ERROR;
}
} // namespace

void convertFloat2ToHalf2(const float* in, uint16_t* out)
{
    // The conversion works on four lanes at once; the unused two are filled with 0 and its output
    // goes through a local array, so that only two values are written to out.
    const float lanes[4] = {in[0], in[1], 0.0f, 0.0f};
    uint16_t halves[4];
    PHalf::fromFloat4(lanes, halves);
    out[0] = halves[0];
    out[1] = halves[1];
}

// Returns the stream's elements packed without gaps, whatever their stride in the block. The
// caller frees the copy with PFree. Null means either that the stream has no data or that memory
// ran out.
void* copyStreamData(const PRenderStream* stream)
{
    const uint8_t* data = streamData(stream);
    if (data == nullptr)
        return nullptr;
    const PDataBlockStreamDefinition* definition = stream->getStreamDefinition();
    const uint32_t size = definition->m_dataType->m_elementSize;
    const uint32_t count = elementCountOf(stream);
    // The extra byte keeps the request above zero for a stream without elements, so that null
    // still means failure.
    auto* copy = static_cast<uint8_t*>(PMalloc(size_t(size) * count + 1));
    if (copy == nullptr)
        return nullptr;
    // Source steps go by stride, target steps by element size: with 12-byte elements at a stride
    // of 32, element 2 is read at byte 64 and written at byte 24.
    for (uint32_t e = 0; e < count; ++e)
        std::memcpy(copy + size_t(e) * size, data + size_t(e) * definition->m_stride, size);
    return copy;
}

// Converts a float stream into a new block of the target type and moves the stream to it. The work
// is done in two temporary buffers, and the database is touched only after all values have
// converted, so a value out of range leaves the stream as it was. The former block is not deleted.
PResult compressStream(PRenderStream* stream, uint32_t targetCode, const char* baseName)
{
    if (stream == nullptr)
        return PE_RESULT_NULL_POINTER_ARGUMENT;
    const PDataTypeInfo* type = stream->getDataType();
    // Tested before the float check, so compressing a stream a second time to the same base type
    // succeeds without doing anything.
    if (type->m_baseCode == targetCode)
        return PE_RESULT_NO_ERROR;
    const uint32_t components = type->m_componentCount;
    // Only float data can be converted; fillTarget is written for at most 4 values per element.
    if (type->m_baseCode != PDATATYPE_FLOAT || components > 4)
        return PE_RESULT_INVALID_ARGUMENT;
    if (streamData(stream) == nullptr)
        return PE_RESULT_INSUFFICIENT_INFORMATION;
    PTargetLayout layout{};
    if (!targetLayout(targetCode, components, &layout) || layout.m_type == nullptr)
        return PE_RESULT_INVALID_ARGUMENT;

    const uint32_t n = elementCountOf(stream);
    // A packed copy is needed because fillTarget steps by the component count and knows nothing of
    // strides.
    auto* values = static_cast<float*>(copyStreamData(stream));
    if (values == nullptr)
        return PE_RESULT_OUT_OF_MEMORY;
    // Sized by the target type: 100 elements going to four halves of 2 bytes take 800 bytes,
    // however many floats each had.
    const size_t bytes = size_t(n) * layout.m_type->m_elementSize;
    auto* packed = static_cast<uint8_t*>(PMalloc(bytes + 1));
    PResult result = packed != nullptr ? PE_RESULT_NO_ERROR : PE_RESULT_OUT_OF_MEMORY;
    if (result == PE_RESULT_NO_ERROR)
    {
        // fillTarget leaves some bytes of the four-byte format unwritten and relies on their being
        // 0.
        std::memset(packed, 0, bytes);
        const PRenderDataType* renderType = stream->getRenderType();
        // The render type's name is what tells directions from other data. The flag only has an
        // effect for four packed bytes made from three components.
        const bool unitNormal = renderType != nullptr && renderType->getName() != nullptr &&
                                (std::strcmp(renderType->getName(), "SkinnableNormal") == 0 ||
                                 std::strcmp(renderType->getName(), "SkinnableTangent") == 0);
        result = fillTarget(targetCode, values, n, components, unitNormal, packed);
    }
    PFree(values);
    if (result == PE_RESULT_NO_ERROR)
    {
        // The first name of base, base0, base1 ... that the database does
        // not hold.
        PDatabase* database = stream->getDatabase();
        const char* base = baseName != nullptr ? baseName : "compressedBlock";
        char name[c_nameSize];
        CommonCore::tvSnprintf(name, sizeof(name), "%s", base);
        for (uint32_t k = 0; database->contains(name); ++k)
            CommonCore::tvSnprintf(name, sizeof(name), "%s%u", base, k);
        // The render type is carried over, so the stream keeps its meaning and only its storage
        // changes.
        const PDataBlockStreamType definition{stream->getRenderType(), layout.m_type};
        PDataBlock* block = createBlock(database, name, n, 1, &definition, result);
        if (block != nullptr)
        {
            std::memcpy(block->getData(), packed, bytes);
            // The values are in the block before the stream moves to it. If the move fails the new
            // block has no user and is deleted.
            result = adoptBlock(stream, block, 0);
            if (result != PE_RESULT_NO_ERROR)
                delete block;
        }
    }
    PFree(packed);
    return result;
}

// The base code makes the result keep the stream's component count. A value beyond 1023.5 in size
// gives code 3, and the stream keeps its floats.
PResult compressStreamToHalf(PRenderStream* stream) { return compressStream(stream, PDATATYPE_HALF, nullptr); }

// Decodes a stream into a new packed float array, which the caller frees with PFree, and stores
// the number of floats per element. Normalised integer types come back as fractions,
// PDATATYPE_SHORTUN as whole numbers. Null is returned for other types, for a stream without data
// and when memory runs out.
float* expandStreamToFloat(const PRenderStream* stream, uint32_t* componentCount)
{
    if (stream == nullptr || componentCount == nullptr)
        return nullptr;
    const PDataTypeInfo* type = stream->getDataType();
    // This type keeps three values in one 32-bit word, so its base and component count are set by
    // hand instead of being taken from the type table.
    const bool packed111110 = type->m_code == PDATATYPE_11_11_10;
    const uint32_t base = packed111110 ? uint32_t(PDATATYPE_11_11_10) : uint32_t(type->m_baseCode);
    const uint32_t components = packed111110 ? 3 : type->m_componentCount;
    const bool decodable = base == PDATATYPE_FLOAT || base == PDATATYPE_SHORT || base == PDATATYPE_USHORT ||
                           base == PDATATYPE_UCHAR || base == PDATATYPE_HALF || base == PDATATYPE_11_11_10 ||
                           base == PDATATYPE_SHORTUN;
    if (!decodable)
        return nullptr;
    *componentCount = components;
    auto* raw = static_cast<uint8_t*>(copyStreamData(stream));
    // Float data needs no decoding, so the packed copy itself is handed over; a failed copy leaves
    // here as null.
    if (raw == nullptr || base == PDATATYPE_FLOAT)
        return reinterpret_cast<float*>(raw);
    const uint32_t n = elementCountOf(stream);
    const size_t values = size_t(n) * components;
    auto* out = static_cast<float*>(PMalloc(sizeof(float) * values + 1));
    if (out == nullptr)
    {
        PFree(raw);
        return nullptr;
    }
    // Reads 16-bit value v through a byte copy, as raw is a byte buffer; the signed cases
    // reinterpret the bits afterwards.
    auto read16 = [raw](size_t v)
    {
        uint16_t value = 0;
        std::memcpy(&value, raw + 2 * v, 2);
        return value;
    };
    // The base test in the condition skips this loop entirely for the packed word, which is
    // decoded per element further down.
    for (size_t v = 0; v < values && base != PDATATYPE_11_11_10; ++v)
    {
        switch (base)
        {
        case PDATATYPE_SHORT:
            // Dividing by 32768 maps -32768 to exactly -1, while the largest value, 32767, stays
            // just below 1.
            out[v] = float(int16_t(read16(v))) * (1.0f / 32768.0f);
            break;
        case PDATATYPE_USHORT:
            // Unsigned values are divided by their maximum, so 65535 gives exactly 1; bytes do the
            // same with 255.
            out[v] = float(read16(v)) / 65535.0f;
            break;
        case PDATATYPE_UCHAR:
            out[v] = float(raw[v]) / 255.0f;
            break;
        case PDATATYPE_HALF:
            out[v] = PStreamConversion::halfToFloat(read16(v));
            break;
        default: // shortun: the value itself
            out[v] = float(int16_t(read16(v)));
            break;
        }
    }
    if (base == PDATATYPE_11_11_10)
    {
        // Each element from its own packed value.
        auto field = [](uint32_t bits, uint32_t width)
        {
            // Moves the field's top bit up to the sign bit; the shift back down then fills with
            // copies of it. The 11-bit value 0x7FF becomes -1, and 0x3FF stays 1023.
            const int32_t shift = int32_t(32 - width);
            return float(int32_t(bits << shift) >> shift);
        };
        for (uint32_t e = 0; e < n; ++e)
        {
            uint32_t p = 0;
            std::memcpy(&p, raw + 4 * size_t(e), 4);
            // The first two fields have 11 bits and a largest value of 1023, the last has 10 bits
            // and a largest value of 511, hence the different divisors. A field of 0x3FF in the
            // first place gives 1023 / 1023 = 1, and the lowest, -1024, lands slightly below -1.
            out[3 * size_t(e)] = field(p & 0x7FFu, 11) / 1023.0f;
            out[3 * size_t(e) + 1] = field((p >> 11) & 0x7FFu, 11) / 1023.0f;
            out[3 * size_t(e) + 2] = field(p >> 22, 10) / 511.0f;
        }
    }
    // Everything has been decoded into out, so the raw copy is no longer needed.
    PFree(raw);
    return out;
}

// Accepts just two layouts: three floats, copied as they are, and four halves, decoded without the
// fourth. Any other type gives null. The caller frees the result with PFree.
float* getStreamAsFloat3(const PRenderStream* stream)
{
    if (stream == nullptr)
        return nullptr;
    const uint32_t code = stream->getDataType()->m_code;
    if (code == PDATATYPE_FLOAT3)
        return static_cast<float*>(copyStreamData(stream));
    if (code != PDATATYPE_HALF4)
        return nullptr;
    auto* raw = static_cast<uint16_t*>(copyStreamData(stream));
    if (raw == nullptr)
        return nullptr;
    const uint32_t n = elementCountOf(stream);
    auto* out = static_cast<float*>(PMalloc(sizeof(float) * 3 * size_t(n) + 1));
    if (out != nullptr)
    {
        for (uint32_t e = 0; e < n; ++e)
        {
            float four[4];
            // Four values are decoded into a local array and three copied on, because out has room
            // for only three per element.
            PHalf::toFloat4(raw + 4 * size_t(e), four);
            std::memcpy(out + 3 * size_t(e), four, 3 * sizeof(float));
        }
    }
    PFree(raw);
    return out;
}

// The three gather functions differ only in the width of an index. None of them checks indices
// against the element count, and destination must hold four more elements when stripJoin is set.
PResult gatherByIndices8(void* destination, const uint8_t* indices, uint32_t indexCount, const void* elements,
                         uint32_t elementSize, bool stripJoin)
{
    return gather(destination, indices, indexCount, elements, elementSize, stripJoin);
}

PResult gatherByIndices16(void* destination, const uint16_t* indices, uint32_t indexCount, const void* elements,
                          uint32_t elementSize, bool stripJoin)
{
    return gather(destination, indices, indexCount, elements, elementSize, stripJoin);
}

PResult gatherByIndices32(void* destination, const uint32_t* indices, uint32_t indexCount, const void* elements,
                          uint32_t elementSize, bool stripJoin)
{
    return gather(destination, indices, indexCount, elements, elementSize, stripJoin);
}

// Gives the stream a block of its own with one element per index, in drawing order. The index
// source is only read, so the other streams of the same data source can be expanded with it
// afterwards. The former block is not deleted, as other streams may share it.
PResult deindexStream(PRenderStream* stream, const PRenderIndexSource* indexSource)
{
    if (stream == nullptr || indexSource == nullptr)
        return PE_RESULT_NULL_POINTER_ARGUMENT;
    // Done before memory is taken, so bad indices leave both stream and database unchanged.
    PResult result = checkIndices(indexSource, elementCountOf(stream));
    if (result != PE_RESULT_NO_ERROR)
        return result;
    void* elements = copyStreamData(stream);
    if (elements == nullptr)
        return PE_RESULT_OUT_OF_MEMORY;
    const bool stripJoin = indexSource->getPrimitive() == PE_PRIMITIVE_TRIANGLESTRIP;
    // Must match what gather writes: a strip of 10 indices fills 14 elements, a triangle list of
    // 10 fills 10.
    const uint32_t count = indexSource->getCount() + (stripJoin ? 4 : 0);
    const PDataTypeInfo* type = stream->getDataType();
    const PDataBlockStreamType definition{stream->getRenderType(), type};
    PDataBlock* block = createUniqueBlock(stream->getDatabase(), "deindexedBlock", count, 1, &definition, result);
    if (block != nullptr)
    {
        const uint32_t size = type->m_elementSize;
        const void* indices = indexSource->getData();
        const uint32_t n = indexSource->getCount();
        switch (indexSource->getFormat()->m_code)
        {
        case PDATATYPE_UCHAR:
            result =
                gatherByIndices8(block->getData(), static_cast<const uint8_t*>(indices), n, elements, size, stripJoin);
            break;
        case PDATATYPE_USHORT:
            result = gatherByIndices16(block->getData(), static_cast<const uint16_t*>(indices), n, elements, size,
                                       stripJoin);
            break;
        // Stands for 32-bit indices, the one format left after checkIndices has refused all but
        // three.
        default:
            result = gatherByIndices32(block->getData(), static_cast<const uint32_t*>(indices), n, elements, size,
                                       stripJoin);
            break;
        }
        if (result == PE_RESULT_NO_ERROR)
            result = adoptBlock(stream, block, 0);
        // Reached when either the copying or the move failed; the new block is then of no use to
        // the stream.
        if (result != PE_RESULT_NO_ERROR)
            delete block;
    }
    PFree(elements);
    return result;
}

// Expands all streams of the source and then drops the indices. Either all streams change or,
// after a failure, those already changed are returned to their blocks, because expanded and
// indexed streams cannot be drawn together. A source without indices is left alone, so a second
// call does nothing.
PResult deindexDataSource(PRenderDataSource* source)
{
    if (source == nullptr)
        return PE_RESULT_NULL_POINTER_ARGUMENT;
    PRenderIndexSource* indexSource = source->getIndexSource();
    if (indexSource == nullptr)
        return PE_RESULT_NO_ERROR;
    struct PFormer
    {
        PDataBlock* m_block;
        int32_t m_subStream;
    };
    const uint32_t count = source->getStreamCount();
    auto* former = static_cast<PFormer*>(PMalloc(sizeof(PFormer) * (size_t(count) + 1)));
    if (former == nullptr)
        return PE_RESULT_OUT_OF_MEMORY;
    PResult result = PE_RESULT_NO_ERROR;
    uint32_t done = 0;
    for (; done < count && result == PE_RESULT_NO_ERROR; ++done)
    {
        PRenderStream* stream = source->getStream(done);
        // Recorded before the stream is changed, since this is the only note of where it has to
        // return to.
        former[done] = {stream != nullptr ? stream->getDataBlock() : nullptr,
                        stream != nullptr ? stream->getSubStream() : -1};
        if (stream != nullptr)
            result = deindexStream(stream, indexSource);
    }
    if (result != PE_RESULT_NO_ERROR)
    {
        // Every stream done before the failing one goes back to its block.
        for (uint32_t s = 0; s + 1 < done; ++s)
        {
            PRenderStream* stream = source->getStream(s);
            if (stream == nullptr)
                continue;
            // Fetched before the stream is moved back, after which nothing would lead to the block
            // made for it. The stream lets go first, then the block is deleted.
            PDataBlock* made = stream->getDataBlock();
            (void)stream->setDataBlock(former[s].m_block, former[s].m_subStream, linkHandler());
            delete made;
        }
        PFree(former);
        return result;
    }
    PFree(former);
    // Read while the index source still exists; without indices the data source itself has to say
    // how its vertices are drawn.
    const uint8_t primitive = indexSource->getPrimitive();
    // Detached before it is deleted, so the data source does not point at a dead object. Pointers
    // to the index source held by callers are invalid from here on.
    source->setIndexSource(nullptr);
    delete indexSource;
    source->setPrimitive(primitive);
    return PE_RESULT_NO_ERROR;
}

PResult deindexSegmentSet(PSegmentSet* set)
{
    if (set == nullptr)
        return PE_RESULT_NULL_POINTER_ARGUMENT;
    PResult first = PE_RESULT_NO_ERROR;
    // A failing source does not stop the others; the first failure is what gets reported. Sources
    // without streams keep their indices.
    for (uint32_t s = 0; s < set->getSegmentCount(); ++s)
    {
        PRenderDataSource* source = sourceOf(set, s);
        if (source == nullptr || source->getStreamCount() == 0)
            continue;
        const PResult result = deindexDataSource(source);
        if (first == PE_RESULT_NO_ERROR)
            first = result;
    }
    return first;
}

PResult deindexAllDatabases()
{
    // All sets in all databases are expanded before the first instance is rebound, so no instance
    // settles on a source that is still to change. If this pass fails, no instance is rebound.
    const PResult result = forEachInDatabases<PSegmentSet>(&PSegmentSet::s_element,
                                                           [](PSegmentSet* set) { return deindexSegmentSet(set); });
    if (result != PE_RESULT_NO_ERROR)
        return result;
    return forEachInDatabases<PRenderStreamInstance>(&PRenderStreamInstance::s_element,
                                                     [](PRenderStreamInstance* instance)
                                                     { return rebindRenderStreamInstance(instance); });
}

// Moves all streams of a source into one shared block in which the parts of a vertex lie side by
// side. It needs data in each stream and the same number of elements in all. Nothing is created
// until these checks have passed, and the former blocks are not deleted.
PResult interleaveDataSource(PRenderDataSource* source)
{
    if (source == nullptr)
        return PE_RESULT_NULL_POINTER_ARGUMENT;
    const uint32_t count = source->getStreamCount();
    if (count == 0)
        return PE_RESULT_UNINITIALIZED_DATA;
    auto* order = static_cast<uint32_t*>(PMalloc(sizeof(uint32_t) * count));
    auto* layout = static_cast<PDataBlockStreamType*>(PMalloc(sizeof(PDataBlockStreamType) * count));
    PResult result = order != nullptr && layout != nullptr ? PE_RESULT_NO_ERROR : PE_RESULT_OUT_OF_MEMORY;
    uint32_t elementCount = 0;
    int32_t odd = -1;
    uint32_t placed = 0;
    for (uint32_t s = 0; s < count && result == PE_RESULT_NO_ERROR; ++s)
    {
        const PRenderStream* stream = source->getStream(s);
        // The source is refused as a whole if one stream is empty, since a shared block has a
        // single element count.
        if (streamData(stream) == nullptr || elementCountOf(stream) == 0)
        {
            result = PE_RESULT_INSUFFICIENT_INFORMATION;
            break;
        }
        if (s == 0)
            elementCount = elementCountOf(stream);
        else if (elementCountOf(stream) != elementCount)
            result = PE_RESULT_INVALID_ARGUMENT;
        // The low bit of the size tells odd from even. Sizes 12, 3 and 8 give the order 0, 2, 1; a
        // second odd stream would have no place at the end and is refused.
        if ((stream->getDataType()->m_elementSize & 1u) != 0)
        {
            // One stream of odd size goes last, where it upsets no other
            // stream's alignment.
            if (odd >= 0)
                result = PE_RESULT_INVALID_ARGUMENT;
            odd = int32_t(s);
        }
        else
            order[placed++] = s;
    }
    if (result == PE_RESULT_NO_ERROR && odd >= 0)
        order[placed++] = uint32_t(odd);
    PDataBlock* block = nullptr;
    if (result == PE_RESULT_NO_ERROR)
    {
        for (uint32_t k = 0; k < count; ++k)
        {
            // From here on, k is the position in the new block and order[k] the stream's place in
            // the source; layout follows the block.
            const PRenderStream* stream = source->getStream(order[k]);
            layout[k] = {stream->getRenderType(), stream->getDataType()};
        }
        block = createUniqueBlock(source->getDatabase(), "interleavedBlock", elementCount, count, layout, result);
    }
    for (uint32_t k = 0; block != nullptr && k < count && result == PE_RESULT_NO_ERROR; ++k)
    {
        PRenderStream* stream = source->getStream(order[k]);
        // Taken before adoptBlock, because afterwards the stream would describe its place in the
        // new block and no longer where its data comes from.
        const PDataBlockStreamDefinition* from = stream->getStreamDefinition();
        const PDataBlockStreamDefinition* to = block->getStream(k);
        const uint8_t* in = streamData(stream);
        auto* out = static_cast<uint8_t*>(block->getData()) + to->m_offset;
        const uint32_t size = from->m_dataType->m_elementSize;
        // Both sides have their own stride, so a stream that was already interleaved elsewhere is
        // read correctly.
        for (uint32_t e = 0; e < elementCount; ++e)
            std::memcpy(out + size_t(e) * to->m_stride, in + size_t(e) * from->m_stride, size);
        // The stream moves only once its elements are copied; k is its sub-stream number in the
        // block.
        result = adoptBlock(stream, block, int32_t(k));
    }
    PFree(order);
    PFree(layout);
    return result;
}

PResult interleaveSegmentSet(PSegmentSet* set)
{
    if (set == nullptr)
        return PE_RESULT_NULL_POINTER_ARGUMENT;
    // Unlike deindexSegmentSet this stops at the first failure, and a source without streams is
    // one. Sources done before it stay interleaved.
    for (uint32_t s = 0; s < set->getSegmentCount(); ++s)
    {
        PRenderDataSource* source = sourceOf(set, s);
        if (source == nullptr)
            continue;
        const PResult result = interleaveDataSource(source);
        if (result != PE_RESULT_NO_ERROR)
            return result;
    }
    return PE_RESULT_NO_ERROR;
}

// Makes an instance bind its streams anew after its sources have changed. All sources are taken
// off and put back in the same places, then the inputs are restored and the streams settled.
PResult rebindRenderStreamInstance(PRenderStreamInstance* instance)
{
    if (instance == nullptr)
        return PE_RESULT_NULL_POINTER_ARGUMENT;
    instance->invalidateStreams();
    const uint32_t sourceCount = instance->getSourceCount();
    const uint32_t inputCount = instance->getStreamCount();
    auto* sources = static_cast<PRenderDataSource**>(PMalloc(sizeof(void*) * (size_t(sourceCount) + 1)));
    auto* inputs = static_cast<PRenderStreamInput*>(PMalloc(sizeof(PRenderStreamInput) * (size_t(inputCount) + 1)));
    PResult result = sources != nullptr && inputs != nullptr ? PE_RESULT_NO_ERROR : PE_RESULT_OUT_OF_MEMORY;
    if (result == PE_RESULT_NO_ERROR)
    {
        // Saved before the sources are taken off, so the assignments can be put back whatever the
        // detaching does to them.
        for (uint32_t i = 0; i < inputCount; ++i)
            inputs[i] = instance->getInput(i);
        for (uint32_t s = 0; s < sourceCount; ++s)
        {
            sources[s] = instance->getSource(s);
            (void)instance->setSource(s, nullptr, linkHandler());
        }
        // Starts only when all places are empty; the inputs follow because they refer to the
        // sources set here.
        for (uint32_t s = 0; s < sourceCount && result == PE_RESULT_NO_ERROR; ++s)
            result = instance->setSource(s, sources[s], linkHandler());
        for (uint32_t i = 0; i < inputCount && result == PE_RESULT_NO_ERROR; ++i)
            result = instance->setInput(i, inputs[i].m_source, inputs[i].m_stream);
        if (result == PE_RESULT_NO_ERROR)
            result = instance->settleStreams();
    }
    PFree(sources);
    PFree(inputs);
    return result;
}

// Deletes the set together with the data blocks its streams use. Blocks are deleted whoever else
// uses them, so no stream outside the set may still need one.
PResult destroySegmentSet(PSegmentSet* set)
{
    if (set == nullptr)
        return PE_RESULT_NULL_POINTER_ARGUMENT;
    // Every stream lets go of its block first, so that a block two streams
    // share is deleted once and no stream keeps pointing at it.
    uint32_t blockCount = 0;
    for (uint32_t s = 0; s < set->getSegmentCount(); ++s)
    {
        if (const PRenderDataSource* source = sourceOf(set, s))
            blockCount += source->getStreamCount();
    }
    // The number of streams is an upper limit for the number of blocks: three interleaved streams
    // reserve three places and fill one. The extra place keeps the request above zero.
    auto* blocks = static_cast<PDataBlock**>(PMalloc(sizeof(void*) * (size_t(blockCount) + 1)));
    if (blocks == nullptr)
        return PE_RESULT_OUT_OF_MEMORY;
    uint32_t distinct = 0;
    for (uint32_t s = 0; s < set->getSegmentCount(); ++s)
    {
        const PRenderDataSource* source = sourceOf(set, s);
        for (uint32_t k = 0; source != nullptr && k < source->getStreamCount(); ++k)
        {
            PRenderStream* stream = source->getStream(k);
            PDataBlock* block = stream != nullptr ? stream->getDataBlock() : nullptr;
            if (block == nullptr)
                continue;
            (void)stream->setDataBlock(nullptr, -1, linkHandler());
            bool seen = false;
            // A plain search through the blocks found so far; a block met again through another
            // stream is not listed twice.
            for (uint32_t b = 0; b < distinct && !seen; ++b)
                seen = blocks[b] == block;
            if (!seen)
                blocks[distinct++] = block;
        }
    }
    // By now all streams of the set have been detached, so the blocks can go before the set
    // itself.
    for (uint32_t b = 0; b < distinct; ++b)
        delete blocks[b];
    PFree(blocks);
    delete set;
    return PE_RESULT_NO_ERROR;
}

} // namespace Extra
} // namespace PSSG
