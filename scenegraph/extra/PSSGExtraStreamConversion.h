// PSSGExtraStreamConversion.h
// Rewrites the vertex data of loaded meshes inside their database: packs
// float streams into smaller element types ("compressedBlock"), unpacks
// streams back to floats, expands indexed geometry into non-indexed streams
// ("deindexedBlock") and merges the streams of a data source into one
// interleaved block ("interleavedBlock"). A stream moves to its new block
// only when the new block is complete; a refused conversion leaves the data
// as it was, and old blocks stay in the database. The caller holds the
// database's write lock (deindexAllDatabases takes each lock itself).
// Buffers handed out come from the engine heap: free them with PFree.
#pragma once

#include "common/commoncore/tvExport.h"
#include "scenegraph/os/PSSGResult.h"

#include <cstdint>

namespace PSSG
{
class PRenderDataSource;
class PRenderIndexSource;
class PRenderStream;
class PRenderStreamInstance;
class PSegmentSet;

namespace Extra
{
// The stream's elements packed (element size x block element count bytes,
// strides removed). Null without data or memory.
TV_EXPORT void* copyStreamData(const PRenderStream* stream);

// Moves a float stream (up to four components) to a new block named from
// baseName (null: "compressedBlock"; a number is appended until the name is
// free) of the target element type: 8 "short", 12 "ushort", 16 "uchar", 24
// "half", 32 "shortun" (each with as many components as the stream), 25
// "half2" (x, y), 27 "half4" (x, y, z and 1), 31 "11_11_10" and 38
// "10_10_10_2" (x, y, z), 37 "uchar4packednorm". 0 at once when the stream
// already has the target's base type; 5 for a stream that is not float,
// has more than four components, has too few for the target or has no
// multi-component type of the target's kind, and for any other target; 7
// without data; 3 for a half value outside +-1023.5; 13 without memory; the
// database's and the link's results. Nothing changes on a failure.
TV_EXPORT PResult compressStream(PRenderStream* stream, uint32_t targetCode, const char* baseName = nullptr);
// compressStream to "half" (24).
TV_EXPORT PResult compressStreamToHalf(PRenderStream* stream);
// The stream's values as floats, *componentCount per element ("11_11_10"
// gives 3). Null for element types it cannot decode (the packed "uint"
// kinds other than "11_11_10", "int", "char" ...) and without data.
TV_EXPORT float* expandStreamToFloat(const PRenderStream* stream, uint32_t* componentCount);
// Three floats per element of a "float3" or "half4" stream (the fourth half
// dropped); null for any other element type.
TV_EXPORT float* getStreamAsFloat3(const PRenderStream* stream);

// Copies the elements in index order into destination; with stripJoin the
// first element twice before and the last twice after, four more in all
// (degenerate triangles that let strips be joined). 1 for null arguments, 5 for an
// empty list with stripJoin. The indices are not checked: the caller has.
TV_EXPORT PResult gatherByIndices8(void* destination, const uint8_t* indices, uint32_t indexCount, const void* elements,
                                   uint32_t elementSize, bool stripJoin);
TV_EXPORT PResult gatherByIndices16(void* destination, const uint16_t* indices, uint32_t indexCount,
                                    const void* elements, uint32_t elementSize, bool stripJoin);
TV_EXPORT PResult gatherByIndices32(void* destination, const uint32_t* indices, uint32_t indexCount,
                                    const void* elements, uint32_t elementSize, bool stripJoin);

// Moves stream to a new "deindexedBlock" holding its elements in the order
// of indexSource (four more for a triangle strip, see gatherByIndices*).
// 5 for an index type other than 8, 16 or 32 bits or an empty index list,
// 3 for an index not below the stream's element count (a restart marker
// included), 13 without memory; nothing changes on a failure.
TV_EXPORT PResult deindexStream(PRenderStream* stream, const PRenderIndexSource* indexSource);
// De-indexes every stream of source, then drops its index source and
// keeps its primitive. On a failure the streams done so far go back to
// their blocks, the new blocks are deleted and the failure is answered. 0
// without index source.
TV_EXPORT PResult deindexDataSource(PRenderDataSource* source);
// Every data source with streams; the first failure (the others are still
// de-indexed), 0 when all succeed.
TV_EXPORT PResult deindexSegmentSet(PSegmentSet* set);
// Every segment set of every database, then re-binds every render stream
// instance, each database under its write lock in turn; the first failure.
TV_EXPORT PResult deindexAllDatabases();

// Moves the streams of source into one new "interleavedBlock", in stream
// order with a stream of odd element size last. 21 without streams, 7 for
// a stream without block, definition or data, 5 when the blocks' element
// counts differ or two streams have odd sizes; the database's and the
// link's results.
TV_EXPORT PResult interleaveDataSource(PRenderDataSource* source);
// Every data source; the first failure at once.
TV_EXPORT PResult interleaveSegmentSet(PSegmentSet* set);

// Drops the instance's stream bindings, sets every source again and binds
// the streams anew; the first failure.
TV_EXPORT PResult rebindRenderStreamInstance(PRenderStreamInstance* instance);
// Deletes the blocks of every stream of the set's data sources (each once),
// then the set.
TV_EXPORT PResult destroySegmentSet(PSegmentSet* set);

// Half precision with the mantissa truncated: NaN gives 0x7E00, float
// exponents below 112 a signed zero, above 143 a signed infinity.
// (PHalf::fromFloat4 on two lanes).
TV_EXPORT void convertFloat2ToHalf2(const float* in, uint16_t* out);
} // namespace Extra
} // namespace PSSG
