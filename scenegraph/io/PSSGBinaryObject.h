// PSSGBinaryObject.h
// A scene-graph object that holds one block of raw bytes: streams that are
// neither XML nor "PSSG" databases load as one of these, and element types
// without structure of their own (level states, cooked collision) derive
// from it. Bytes the object owns come from the engine heap and are freed
// when replaced or with the object; bytes it does not own stay the caller's.
#pragma once

#include "common/commoncore/tvExport.h"
#include "scenegraph/core/PSSGObject.h"
#include "scenegraph/os/PSSGResult.h"

#include <cstdint>

namespace PSSG
{
class PElement;
class PParser;

class TV_EXPORT PBinaryObject : public PObject
{
public:
    // Largest block a file may announce (256 MiB, far above any level state
    // or collision mesh): a corrupt size must not reach the heap's fatal
    // out-of-memory path, also in forms that cannot tell the bytes left.
    static constexpr uint32_t c_maxLoadSize = 1u << 28;

    // No bytes; type text "PBinaryObject".
    PBinaryObject(PDatabase* database, const char* name);
    // Frees owned bytes.
    ~PBinaryObject() override;

    const PElement* getElement() const override;
    bool isTypeOf(const PElement* type) const override;

    // Replaces the bytes: with bytes given, keeps that pointer (owned when
    // takeOwnership); with null, allocates size bytes (owned, not filled).
    // 13 when the object ends without a buffer for a non-zero size, else 0.
    PResult setData(uint32_t size, void* bytes, bool takeOwnership);
    // Frees owned bytes; no data, size 0.
    void releaseData();
    // Null when there are none.
    void* getData() const { return m_data; }
    uint32_t getSize() const { return m_size; }
    bool ownsData() const { return m_ownsData; }
    // What the bytes are ("PBinaryObject", or "PBinaryObjectDB" for a whole
    // stream); a literal the object does not own.
    const char* getTypeText() const { return m_typeText; }
    void setTypeText(const char* text) { m_typeText = text; }

    // Reads "binaryDataSize" (6 when missing, negative or larger than the
    // element), the object base, then the BINARYDATA block (6 when the first
    // other child is not BINARYDATA). 13 out of memory; parser codes
    // otherwise. On failure the bytes read so far stay owned.
    PResult load(PParser& parser);
    // Writes "binaryDataSize", the object base and, for a non-empty block,
    // BINARYDATA with the bytes. The first non-zero result.
    PResult save(PParser& parser);
    // Gives target its own copy of the bytes. 13 (target emptied) when the
    // copy cannot be made.
    PResult cloneData(PBinaryObject& target) const;
    // The object base first, then the bytes: what a clone of the object (or
    // of its database) calls. 5 for a clone that is not a binary object.
    PResult cloneData(PObject* clone, PLinkHandler* handler) override;

    // Announces BINARYOBJECT and BINARYDATA (and the object base's types) to
    // a writer's schema.
    static void addSchemaElements(PParser& parser);
    // Hands load and save to the database reader and writer; part of the
    // scene-graph start-up. False when the table is full.
    static bool registerSerialization();

    // The registered child element "BINARYDATA" (null before the element
    // types are registered).
    static const PElement* getDataElement();

    // Element "BINARYOBJECT" (parent "XXX").
    static PElement s_element;
    // Global index of "binaryDataSize".
    static int32_t s_binaryDataSizeIndex;

private:
    void* m_data = nullptr;
    uint32_t m_size = 0;
    bool m_ownsData = false;
    const char* m_typeText;
};

} // namespace PSSG
