// PSSGRenderStream.h
// PRenderStream names one stream of a data block: a link to the block and
// the index of a stream definition inside it. Its render type and data type
// are those of that definition; while the block is missing or the index is
// out of range the stream reads as the render type "NULL". Render data
// sources hold streams; the link to the block goes through link handlers
// like every scene-graph link.
#pragma once

#include "common/commoncore/tvExport.h"
#include "scenegraph/core/PSSGObject.h"
#include "scenegraph/os/PSSGResult.h"

#include <cstdint>

namespace PSSG
{
class PDataBlock;
class PDataTypeInfo;
class PParser;
class PRenderDataType;
struct PDataBlockStreamDefinition;

class TV_EXPORT PRenderStream : public PObject
{
public:
    PRenderStream(PDatabase* database, const char* name);
    // Drops the link to the block, then the object base.
    ~PRenderStream() override;

    const PElement* getElement() const override;
    bool isTypeOf(const PElement* type) const override;

    // Stores subStream and links the block through handler (null: the link
    // resolver); block may be null (unlink). The handler's result (20 for
    // an object that is not a data block).
    PResult setDataBlock(PDataBlock* block, int32_t subStream, PLinkHandler* handler);
    // Gives target this stream's sub-stream index and links its block to
    // this stream's block through handler (null: the link resolver). 1 for
    // a null target; else the handler's result.
    PResult copyTo(PRenderStream* target, PLinkHandler* handler) const;

    PDataBlock* getDataBlock() const { return m_dataBlock; }
    int32_t getSubStream() const { return m_subStream; }
    // The block's definition at the sub-stream index; null while the block
    // is missing or the index is out of range.
    const PDataBlockStreamDefinition* getStreamDefinition() const;
    // The definition's render type; the render type "NULL" without one.
    PRenderDataType* getRenderType() const;
    // The definition's data type; the "NULL" row without one.
    const PDataTypeInfo* getDataType() const;
    // The address of the stream's first element in its block's data (the
    // data plus the definition's offset); null while the block is missing or
    // holds no data, or the index is out of range.
    void* getDataAddress() const;

    // The user-data links and the link to the block.
    void removeAllUserData() override;

    // Reads the element the parser stands on: the block link (handed to the
    // parser's link handler, made now or later) and the sub-stream. 6 when
    // either is missing or the link text is empty; the link handler's
    // failure otherwise.
    PResult load(PParser& parser);
    PResult save(PParser& parser);
    // The object copy, the sub-stream, and the block link through handler
    // (which may point it at a copy of the block).
    PResult cloneData(PObject* clone, PLinkHandler* handler) override;

    // Hands load and save to the database reader and writer. False when the
    // table is full.
    static bool registerSerialization();

    // Objects per growth of a database's pool: several streams per mesh part.
    static constexpr int32_t c_poolGrowth = 64;

    // "RENDERSTREAM": dataBlock (a link), subStream.
    static PElement s_element;
    static int32_t s_dataBlockIndex;
    static int32_t s_subStreamIndex;

private:
    PDataBlock* m_dataBlock; // set only through link handlers
    int32_t m_subStream;     // -1 until set
};

} // namespace PSSG
