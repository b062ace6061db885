// PSSGRenderDataSource.h
// PRenderDataSource is the geometry of one drawable section of a mesh: an
// optional index source, the render streams that feed the vertex shader and
// the primitive type, with optional packet lists that split the draw. The
// source owns its streams and its index source: they record it as their
// owner object, are saved inside its element and are destroyed with it. A
// stream destroyed on its own empties the slots that held it (see
// releaseFromOwner), so a slot is either null or a live stream. One stream slot
// is held inline and two or more in a heap array: pointers returned by
// getStreams move when the count changes.
#pragma once

#include "common/commoncore/tvExport.h"
#include "scenegraph/core/PSSGObject.h"
#include "scenegraph/os/PSSGResult.h"
#include "scenegraph/renderdata/PSSGDataBlock.h"
#include "scenegraph/renderdata/PSSGRenderIndexSource.h"
#include "scenegraph/renderdata/PSSGRenderStream.h"

#include <cstdint>

namespace PSSG
{
class PParser;
class PRenderDataType;

class TV_EXPORT PRenderDataSource : public PObject
{
public:
    // A packet source of all ones: the stream takes no packet list.
    static constexpr uint32_t c_noPacketSource = UINT32_MAX;
    // Most streams one source may hold: far beyond the 16 vertex buffers a
    // draw binds, yet small enough that a corrupt count cannot size a large
    // allocation.
    static constexpr uint32_t c_maxStreams = 1u << 16;
    // Packet lists are allocated in 128-byte aligned blocks with room for
    // whole groups of four entries.
    static constexpr size_t c_packetAlignment = 128;
    static constexpr uint32_t c_packetGroup = 4;

    PRenderDataSource(PDatabase* database, const char* name);
    // Destroys the index source and the streams it owns, frees the packet
    // storage and a heap slot array, then the object base.
    ~PRenderDataSource() override;

    const PElement* getElement() const override;
    bool isTypeOf(const PElement* type) const override;

    // ---- Index source ------------------------------------------------------
    // The index source or null.
    virtual PRenderIndexSource* getIndexSource() const { return m_indexSource; }
    // The old index source (which is not destroyed) loses this source as
    // owner; the new one (may be null) becomes the index source, owned by
    // this source when it lies in the same database and is not one of its
    // owners. 5 for an index source another object owns (nothing changes),
    // else 0.
    PResult setIndexSource(PRenderIndexSource* indexSource);

    // ---- Streams -----------------------------------------------------------
    uint32_t getStreamCount() const { return m_streamCount; }
    // Null for an index out of range or an empty slot.
    PRenderStream* getStream(uint32_t index) const { return index < m_streamCount ? getStreams()[index] : nullptr; }
    // The slots: valid until the count changes.
    PRenderStream* const* getStreams() const { return m_streamCount < 2 ? &m_inlineStream : m_heapStreams; }
    // A new slot array of count entries: with keep the first min(old, count)
    // streams move over; new slots are null; owned streams left behind are
    // destroyed. Packet sources follow the slots (new ones take none). 3
    // above c_maxStreams, 13 without memory (nothing changes), else 0.
    PResult resizeStreams(uint32_t count, bool keep);
    // Takes the stream of slot index out of the list: the last slot (and its
    // packet source) moves into its place and the list is one shorter. The
    // stream is not destroyed: it stays in the database, no longer owned by
    // this source unless another slot still holds it. 3 for an index out of
    // range, 13 without memory (nothing changes), else 0.
    PResult removeStreamAt(uint32_t index);
    // resizeStreams, then fills every new slot (from the old count with
    // keep, else all) with a new stream named after "stream" that reads
    // sub-stream 0 of a new one-stream block named after "block", both added
    // to this source's database. The database's result when an object
    // cannot be made (the slots filled so far stay).
    PResult setStreamCount(uint32_t count, bool keep);
    // Lays count streams (list: data type code and render type each) out
    // interleaved for elementCount elements in one new block named after
    // "block", keeps the existing streams, adds streams for new slots and
    // points stream i at sub-stream i of the block. 1 for a null list; the
    // block's layout result (5 for an unknown code or a null render type, 3
    // for a size beyond 32 bits: nothing changes then); the database's
    // result when an object cannot be made.
    PResult createInterleavedStreams(uint32_t count, const PDataBlockStreamCode* list, uint32_t elementCount);
    // The first slot at or after start whose stream has the render type
    // (compared by identity); the stream count when none has.
    uint32_t findStreamByRenderType(const PRenderDataType* renderType, uint32_t start) const;
    // Empties every stream slot holding object and clears the index source
    // when it is object: called as an object this source owns is destroyed,
    // so that nothing here keeps a dangling pointer.
    void forget(const PObject* object);
    // forget(object) on object's owner when that is a render data source;
    // nothing otherwise. For the destructors of the kinds a source owns.
    static void releaseFromOwner(const PObject* object);

    // Renumbers the vertices in order of first use by the index source and
    // moves the elements of every stream to match (the blocks keep their
    // element counts). 24 without an index source; 0 for an empty one; 3
    // when an index reaches past a stream's elements (nothing changes); the
    // compactor's result otherwise.
    PResult optimiseVertexOrder();

    // Merges vertices whose elements are equal in every stream (byte for
    // byte), renumbers the indices, drops the primitives that become
    // degenerate and stores the indices in the narrowest format that holds
    // the vertex count (8-bit up to 255, 16-bit up to 65535). 5 for a source
    // split into packets, without indices, or with an index at or past the
    // vertex count (a restart marker included); 7 for an index format other
    // than 8, 16 or 32 bits; 0 and nothing done when a stream has no block,
    // the blocks' element counts differ or there are no streams. Nothing
    // changes on a failure. Defined with the meshes
    // (geometry/PSSGRenderDataSourceWeld.cpp), whose welding table it uses.
    PResult weldVertices();

    // ---- Primitive -----------------------------------------------------------
    // A primitive code (PPrimitiveType); PE_PRIMITIVE_NONE by default.
    uint8_t getPrimitive() const { return m_primitive; }
    void setPrimitive(uint8_t primitive) { m_primitive = primitive; }

    // ---- Packets -----------------------------------------------------------
    // Replaces the packet storage with packetListCount zeroed lists of
    // packetCount entries, maximum element counts 0 and no packet source for
    // any stream. 4 when either count is 0; 3 when the storage would take 4
    // GiB or more; 13 without memory (the source then has no packets).
    PResult setPackets(uint32_t packetCount, uint32_t packetListCount);
    // Copies packetCount values into list and makes the largest of them the
    // list's maximum element count. 1 for null values, 3 for a list out of
    // range.
    PResult setPacketList(uint32_t list, const uint32_t* values);
    // Sets every entry of list and its maximum element count to value. 3 for
    // a list out of range.
    PResult fillPacketList(uint32_t list, uint32_t value);
    // The packet list stream draws with. 3 for a stream or list out of range.
    PResult setPacketSource(uint32_t stream, uint32_t list);
    uint32_t getPacketCount() const { return m_packetCount; }
    uint32_t getPacketListCount() const { return m_packetListCount; }
    // Null for a list out of range.
    const uint32_t* getPacketList(uint32_t list) const
    {
        return list < m_packetListCount ? m_packetLists[list] : nullptr;
    }
    // 0 for a list out of range.
    uint32_t getMaxElementCount(uint32_t list) const { return list < m_packetListCount ? m_maxElementCounts[list] : 0; }
    // c_noPacketSource without packets or for a stream out of range.
    uint32_t getPacketSource(uint32_t stream) const
    {
        return m_packetSources != nullptr && stream < m_streamCount ? m_packetSources[stream] : c_noPacketSource;
    }

    // ---- Device objects ------------------------------------------------------
    // Calls visit(object) for the index source and the block of every
    // stream: the device-bound objects whose buffers a draw of this source
    // reads. A block shared by several streams is visited once per stream.
    template <typename Visit>
    void forEachDeviceObject(Visit&& visit) const
    {
        if (m_indexSource != nullptr)
            visit(static_cast<PRenderDeviceBound*>(m_indexSource));
        PRenderStream* const* streams = getStreams();
        for (uint32_t i = 0; i < m_streamCount; ++i)
        {
            if (streams[i] != nullptr && streams[i]->getDataBlock() != nullptr)
                visit(static_cast<PRenderDeviceBound*>(streams[i]->getDataBlock()));
        }
    }
    // Asks renderInterface for the platform data of every device-bound
    // object of the source (getPlatformData(object, 7): create, upload and
    // rebind as needed), so that all device buffers exist and are current
    // before a draw.
    template <typename RenderInterface>
    void preparePlatformData(RenderInterface& renderInterface) const
    {
        forEachDeviceObject([&](PRenderDeviceBound* object) { renderInterface.getPlatformData(object, 7u); });
    }
    // Drops the platform data of the same objects: each is left with dirty
    // flags 3 and a new change count.
    void releasePlatformData() const;

    // ---- Files and copies ----------------------------------------------------
    // Reads the element the parser stands on, with the index source, the
    // streams and the packet lists as its children. 6 for a missing or
    // negative count, counts the rest of the file cannot hold, a child of
    // the wrong type, a missing maximum element count or packet source, or a
    // packet source outside the lists; the database's load errors otherwise.
    PResult load(PParser& parser);
    // Writes the counts, the primitive, the object base, the owned index
    // source, the streams and the packet lists. Empty slots are left out and
    // the count says so.
    PResult save(PParser& parser);
    // The object copy, clones of the index source and the streams (owned by
    // the copy), the primitive and the packets. The handler's failures; 3
    // for a packet source that does not fit the copy's lists.
    PResult cloneData(PObject* clone, PLinkHandler* handler) override;

    // Hands load and save to the database reader and writer. False when the
    // table is full.
    static bool registerSerialization();

    // Objects per growth of a database's pool: one per mesh part.
    static constexpr int32_t c_poolGrowth = 32;

    // "RENDERDATASOURCE": streamCount, packetCount, packetListCount,
    // primitive.
    static PElement s_element;
    // "RENDERDATASOURCEPACKETS" (no class): maxElementCount; one packet list
    // as data.
    static PElement s_packetsElement;
    // "RENDERDATAPACKETSOURCE" (no class): packetSource.
    static PElement s_packetSourceElement;
    static int32_t s_streamCountIndex;
    static int32_t s_packetCountIndex;
    static int32_t s_packetListCountIndex;
    static int32_t s_primitiveIndex;
    static int32_t s_maxElementCountIndex;
    static int32_t s_packetSourceIndex;

private:
    PRenderStream** slots() { return m_streamCount < 2 ? &m_inlineStream : m_heapStreams; }
    // True when object may be owned by this source: same database, no owner
    // of its own, and not this source or one of its owners.
    bool canOwn(const PObject* object) const;
    // Takes ownership of a stream placed in a slot.
    void adopt(PObject* object);
    // Destroys object when this source owns it, else only drops it.
    void release(PObject* object);
    // Frees the packet storage and clears the packet fields.
    void freePackets();
    // Fills the slots from first on with new streams reading sub-stream 0
    // (or their slot index when block is given) of block, or of a new
    // one-stream block each when block is null.
    PResult createStreams(uint32_t first, PDataBlock* block);
    PResult loadIndexSource(PParser& parser);
    PResult loadStreams(PParser& parser, uint32_t count);
    PResult loadPackets(PParser& parser);
    PResult savePackets(PParser& parser) const;
    PResult clonePacketsTo(PRenderDataSource& copy) const;

    uint32_t m_streamCount;
    PRenderStream* m_inlineStream; // the one slot while the count is below 2
    PRenderStream** m_heapStreams; // engine heap, from two slots on
    uint8_t m_primitive;
    PRenderIndexSource* m_indexSource;
    uint32_t** m_packetLists;     // packet-list-count pointers into one buffer
    uint32_t* m_maxElementCounts; // one per packet list
    uint32_t* m_packetSources;    // one per stream slot
    uint32_t m_packetCount;
    uint32_t m_packetListCount;
};

} // namespace PSSG
