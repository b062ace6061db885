// PSSGExtraSegmentSet.h
// The render data of a procedural mesh, made in a database and sized but
// not filled: a render data source with an optional index source and one
// data block per vertex stream, and a segment set around one such source.
// The built-in shapes (PSSGExtraShapes.h), the particle systems and the
// GUI make their meshes this way and then write the vertices and indices in
// place through the accessors below. Everything made belongs to the
// database; the caller receives the set (or the source) and owns nothing.
#pragma once

#include "common/commoncore/tvExport.h"
#include "scenegraph/os/PSSGResult.h"
#include "scenegraph/renderdata/PSSGDataBlock.h"

#include <cstdint>

namespace PSSG
{
class PDatabase;
class PRenderDataSource;
class PSegmentSet;

namespace Extra
{
// One vertex stream of a new source: a data-type code (0 to 39 built in,
// higher codes registered ones) and the render type ("Vertex", "ST" ...).
using PStreamDescriptor = PDataBlockStreamCode;

// A render data source named name in database with streamCount streams of
// vertexCount elements each (stream k of descriptors[k], in a block of its
// own reading its sub-stream 0). With indexCount above 0 an index source
// named after "indexSource" holds that many indices of indexDataType and
// draws primitive; with 0 the source has no index source and carries
// primitive itself. Null with *result (may be null) set: 1 for a null name
// or descriptor list, 5 for a vertex count of 0 or a descriptor whose data
// type is unknown or whose render type is missing, 14 when the index
// source cannot be made, 21 for a stream left without block, 3 for a block
// without sub-streams, else the failing creation or allocation. A failed
// call destroys the source it made; an index source made before the
// source's own creation failed stays in the database.
TV_EXPORT PRenderDataSource* createRenderDataSource(PDatabase* database, const char* name, uint32_t vertexCount,
                                                    uint32_t indexCount, uint32_t indexDataType, uint8_t primitive,
                                                    uint32_t streamCount, const PStreamDescriptor* descriptors,
                                                    PResult* result = nullptr);

// A segment set named name (taken as it is) holding, as its render data
// source 0, a source made by createRenderDataSource under a name made
// unique from "source". Null with *result set on failure; the set and the
// source made so far are destroyed then.
TV_EXPORT PSegmentSet* createSegmentSet(PDatabase* database, const char* name, uint32_t vertexCount,
                                        uint32_t indexCount, uint32_t indexDataType, uint8_t primitive,
                                        uint32_t streamCount, const PStreamDescriptor* descriptors,
                                        PResult* result = nullptr);

// ---- Reaching the data of a new mesh ---------------------------------------------

// Render data source 0 of set; null without one.
TV_EXPORT PRenderDataSource* getFirstSource(const PSegmentSet* set);
// The elements of stream index of source: its block's data at the offset of
// the stream's sub-stream. Null without source, stream, block, data or a
// sub-stream in range.
TV_EXPORT void* getStreamData(const PRenderDataSource* source, uint32_t index);
// The index data of source's index source; null without one.
TV_EXPORT void* getIndexData(const PRenderDataSource* source);

} // namespace Extra
} // namespace PSSG
