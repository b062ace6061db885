// PSSGShaderParameter.h
// What a shader group declares about its parameters and what a shader
// instance holds for them: the parameter kinds, the 64-byte value records
// (taken from one process-wide pool so that per-frame setters never touch
// the general heap), the named global parameters whose values instances may
// share, the parameter definitions of a group and the parameter block of an
// instance, with their file forms "SHADERINPUT" and "SHADERINPUTDEFINITION".
//
// Values of the resource kinds "texture", "sampler" and "uav" hold a link to
// their resource made through an owner object (the shader instance or group
// the value belongs to); the link is dropped whenever the value is reset or
// goes back to the pool, so that no resolved or pending link ever points
// into a recycled record. "texture_engine" values hold the engine's object
// without a link.
//
// Nothing here locks: values are written by the thread that renders or
// loads their owner under that database's lock; the pool has its own lock.
#pragma once

#include "common/commoncore/tvExport.h"
#include "common/commoncore/tvTag.h"
#include "scenegraph/os/PSSGResult.h"

#include <atomic>
#include <cstdint>

namespace PSSG
{
class PElement;
class PLinkHandler;
class PObject;
class PParser;

// Parameter kinds; files store the names of getParameterKindName.
enum PShaderParameterKind : uint8_t
{
    PSHADERPARAM_TEXTURE_ENGINE = 0,
    PSHADERPARAM_TEXTURE = 1,
    PSHADERPARAM_SAMPLER = 2,
    PSHADERPARAM_UAV = 3,
    PSHADERPARAM_CB_ENGINE = 4,
    PSHADERPARAM_CONSTANT = 5,
    PSHADERPARAM_MATRIX = 6,
    PSHADERPARAM_MATRIX_INV = 7,
    PSHADERPARAM_MATRIX_MVP = 8,
    PSHADERPARAM_MATRIX_SKINNING = 9,
    PSHADERPARAM_PREVIOUS_FRAME_MATRIX_SKINNING = 10,
    PSHADERPARAM_SUBMESH_DEBUG_COLOR = 11,
    PSHADERPARAM_LOD = 12,
    PSHADERPARAM_RANDOM = 13,
    PSHADERPARAM_SHADOW_SPLIT_INDEX = 14,
    PSHADERPARAM_SHADOW_SPLIT_MASK = 15,
    PSHADERPARAM_LOD_COLORATION = 16,
    PSHADERPARAM_FRUSTUM_PLANES_LOCAL_SPACE = 17,
    PSHADERPARAM_PREVIOUS_FRAME_MATRIX = 18,
    PSHADERPARAM_SKIP = 19,
    PSHADERPARAM_UNKNOWN = 20,
};

// The name of a kind ("texture_engine" ... "unknown"); "unknown" for codes
// above 20.
TV_EXPORT const char* getParameterKindName(uint32_t kind);
// The kind whose name equals name exactly (case included); 20 for null or
// no match.
TV_EXPORT uint8_t findParameterKind(const char* name);
// True for the kinds whose values hold a link to their resource.
inline bool isLinkedParameterKind(uint32_t kind)
{
    return kind == PSHADERPARAM_TEXTURE || kind == PSHADERPARAM_SAMPLER || kind == PSHADERPARAM_UAV;
}

// One parameter value: 64 payload bytes with a kind and a data format.
// Records live in the value pool (pooled) or are the value part of a global
// parameter (not pooled).
struct TV_EXPORT PShaderParameterValue
{
    static constexpr uint32_t c_payloadSize = 64;
    // Records added to the pool each time it runs empty.
    static constexpr int32_t c_poolGrowth = 500;

    union Payload
    {
        uint8_t m_bytes[c_payloadSize];
        float m_floats[c_payloadSize / 4];
        int32_t m_ints[c_payloadSize / 4];
        // Resource kinds: the resource and the object its link was made
        // through.
        struct
        {
            PObject* m_object;
            PObject* m_owner;
        } m_resource;
    };

    Payload m_payload;
    uint8_t m_kind;   // PShaderParameterKind
    uint8_t m_format; // data-type code; 40 for none, 39 for resources
    bool m_pooled;

    // The resource of a resource value (kinds 0 to 3); null otherwise.
    PObject* getResource() const;
    // The object the link of a linked value was made through; null for
    // other kinds.
    PObject* getOwner() const;

    // ---- The pool -------------------------------------------------------
    // Creates the pool ("PShaderParameterValue", growth 500, no records
    // yet); 0 when it exists already, 13 when it cannot be made.
    static PResult initialisePool();
    // Destroys the pool with every record in it.
    static void terminatePool();
    // Gives back the pool's runs that hold no live record.
    static void purgePool();
    // Records handed out and not yet returned; 0 without a pool.
    static int32_t getPoolInUseCount();
    // A fresh pooled record (kind 20, format 40, payload zeroed), creating
    // the pool on first use; null when no record can be had.
    static PShaderParameterValue* allocate();
    // Resets a pooled value and returns it to the pool; null and values that
    // are not pooled (globals) are left alone.
    static void release(PShaderParameterValue* value);

    // ---- Operations -----------------------------------------------------
    // Drops a linked value's link (pending or made) through its owner, then
    // zeroes the payload; kind, format and pooled stay.
    static void reset(PShaderParameterValue& value);
    // Makes value a resource value of kind (0 to 3; 5 for any other): a
    // different kind first resets the value; the format becomes 39. Kind 0
    // stores object as it is; the linked kinds replace a different resource
    // by dropping the old link and making the new one through handler (null:
    // the link resolver) from owner. The handler's result.
    static PResult setResource(PShaderParameterValue& value, PObject* object, uint8_t kind, PObject* owner,
                               PLinkHandler* handler);
    // Makes target a copy of source: linked sources through setResource
    // with owner; others by kind, format and the payload bytes.
    static PResult copy(PShaderParameterValue& target, const PShaderParameterValue& source, PObject* owner,
                        PLinkHandler* handler);
    // The value an owner keeps for source: a global's value itself (shared),
    // or a fresh pooled copy (owner null: the source's own owner). Null with
    // *result (may be null) set when no record can be had (13) or the copy
    // fails.
    static PShaderParameterValue* clone(const PShaderParameterValue& source, PObject* owner, PLinkHandler* handler,
                                        PResult* result = nullptr);

    // Reads the "SHADERINPUT" element the parser stands on into value and
    // moves past it. Linked kinds hand their link text to the parser's
    // link handler with owner as the source. 6 for another element, a
    // missing type or a constant format larger than the payload; the
    // handler's and the reader's errors otherwise.
    static PResult load(PShaderParameterValue& value, PParser& parser, PObject* owner);
    // Writes value as a "SHADERINPUT" element with parameterID. 5 for a
    // value of kind 20 (nothing written).
    static PResult save(const PShaderParameterValue& value, PParser& parser, int32_t parameterID);

    // "SHADERINPUT": parameterID, type, format, texture, object.
    static PElement s_element;
    static int32_t s_parameterIDIndex;
    static int32_t s_typeIndex;
    static int32_t s_formatIndex;
    static int32_t s_textureIndex;
    static int32_t s_objectIndex;
};

// A named value that shader instances may share (PShaderParameterBlock::
// setShared) until they write their own. Every global is on the global
// list from construction to destruction.
class TV_EXPORT PShaderParameterGlobal
{
public:
    explicit PShaderParameterGlobal(const char* name);
    ~PShaderParameterGlobal();
    PShaderParameterGlobal(const PShaderParameterGlobal&) = delete;
    PShaderParameterGlobal& operator=(const PShaderParameterGlobal&) = delete;

    PShaderParameterValue& getValue() { return m_value; }
    const PShaderParameterValue& getValue() const { return m_value; }
    const CommonCore::tvTag& getName() const { return m_name; }

    // Every instance sharing the global sees the new value at once.
    // A "texture_engine" value holding texture (no link; null leaves none).
    void setTexture(PObject* texture);
    // A constant of one float, or of four.
    void setScalar(float value);
    void setVector4(const float value[4]);
    // Zeroes the value (a texture value then holds none); the kind stays.
    void reset();
    // The texture of a texture value, null otherwise.
    PObject* getTexture() const { return m_value.getResource(); }
    // The first float of the payload.
    float getScalar() const { return m_value.m_payload.m_floats[0]; }

    static uint32_t getCount();
    // Null past the end.
    static PShaderParameterGlobal* get(uint32_t index);
    // The first global of that name (checksum, then text); null when none.
    static PShaderParameterGlobal* find(const CommonCore::tvTag& name);
    // Empties the list (the globals themselves stay); termination does this.
    static void clearList();

private:
    PShaderParameterValue m_value;
    CommonCore::tvTag m_name;
};

// One parameter as a shader group declares it. Owns its default value when
// that is pooled; a global's value is shared.
class TV_EXPORT PShaderParameterDefinition
{
public:
    PShaderParameterDefinition() = default;
    ~PShaderParameterDefinition();
    // Moving hands the default value over (definitions live in vectors).
    PShaderParameterDefinition(PShaderParameterDefinition&& other) noexcept;
    PShaderParameterDefinition& operator=(PShaderParameterDefinition&& other) noexcept;
    // Copies go through copy(), which needs an owner and a link handler.
    PShaderParameterDefinition(const PShaderParameterDefinition&) = delete;
    PShaderParameterDefinition& operator=(const PShaderParameterDefinition&) = delete;

    // Takes every field of source; the default value is cloned (a global
    // is shared). 13 when no record can be had (then no default).
    PResult copy(const PShaderParameterDefinition& source, PObject* owner, PLinkHandler* handler);
    // Replaces every field; a pooled value is copied through the link
    // resolver with its own owner, a global's value is shared, null leaves
    // no default. 13 when no record can be had.
    PResult set(const CommonCore::tvTag& name, uint8_t kind, uint8_t format, uint16_t slotOffset, uint16_t slotSize,
                const PShaderParameterValue* value);
    // Drops the link of a pooled default value (the owner's outgoing links
    // go before any object of its database is destroyed).
    void dropResourceLinks();
    // Replaces name, slot and kind; the format stays.
    void setSlot(const CommonCore::tvTag& name, uint16_t slotOffset, uint16_t slotSize, uint8_t kind);

    // Reads the "SHADERINPUTDEFINITION" element the parser stands on and
    // moves past it. A "SHADERINPUT" child becomes the default value; one
    // whose contents are refused leaves no default and is not an error.
    // 6 for another element, a missing type, or a slot that does not fit a
    // constant buffer (offset plus size above 65536); reader errors.
    PResult load(PParser& parser, PObject* owner);
    // 5 for a definition of kind 20 (nothing written).
    PResult save(PParser& parser) const;

    const CommonCore::tvTag& getName() const { return m_name; }
    uint16_t getSlotOffset() const { return m_slotOffset; }
    uint16_t getSlotSize() const { return m_slotSize; }
    uint8_t getKind() const { return m_kind; }
    uint8_t getFormat() const { return m_format; }
    const PShaderParameterValue* getDefaultValue() const { return m_defaultValue; }

    // Largest byte a slot may reach: a constant buffer holds 4096 registers.
    static constexpr uint32_t c_maxSlotEnd = 65536;

    // "SHADERINPUTDEFINITION": name, type, format, SlotOffset, SlotSize.
    static PElement s_element;
    static int32_t s_nameIndex;
    static int32_t s_typeIndex;
    static int32_t s_formatIndex;
    static int32_t s_slotOffsetIndex;
    static int32_t s_slotSizeIndex;

private:
    void releaseDefault();

    CommonCore::tvTag m_name;
    uint16_t m_slotOffset = 0;
    uint16_t m_slotSize = 0;
    uint8_t m_kind = PSHADERPARAM_UNKNOWN;
    uint8_t m_format = 40;
    PShaderParameterValue* m_defaultValue = nullptr; // owned when pooled
};

// The values of one shader instance: one slot per parameter of its group,
// each empty, holding a pooled value of its own or sharing a global's. The
// change counter rises with every change, so that constant buffers are
// refilled only when needed. Setters take index -1 as "no such parameter"
// and do nothing.
class TV_EXPORT PShaderParameterBlock
{
public:
    // Most slots a block holds; groups declare a few dozen parameters.
    static constexpr uint32_t c_maxParameters = 4096;

    PShaderParameterBlock() = default;
    // Returns every pooled value (links dropped) and frees the slots.
    ~PShaderParameterBlock();
    PShaderParameterBlock(const PShaderParameterBlock&) = delete;
    PShaderParameterBlock& operator=(const PShaderParameterBlock&) = delete;

    uint32_t getCount() const { return m_count; }
    // Atomic: recording threads that draw the same instance mark and read it.
    uint32_t getChangeCount() const { return m_changeCount.load(std::memory_order_relaxed); }
    // Counts a change of every value without writing one, so that the
    // device copy is filled again at its next use.
    void markChanged() { m_changeCount.fetch_add(1, std::memory_order_relaxed); }
    // Null for an empty slot or an index out of range.
    PShaderParameterValue* getValue(int32_t index) const;

    // Write into the slot's own pooled value (taken when the slot is empty
    // or shares a global, which is never written): a different kind resets
    // it, then format and the 4, 16 or 64 bytes are stored at the payload's
    // start. 0 (also for index -1); 3 for another index out of range; 5 for
    // a kind above 20 or null data; 13 when no record can be had.
    PResult setScalar(int32_t index, const void* data, uint8_t kind, uint8_t format);
    PResult setVector4(int32_t index, const void* data, uint8_t kind, uint8_t format);
    PResult setMatrix4(int32_t index, const void* data, uint8_t kind, uint8_t format);
    // The same slot rule, then PShaderParameterValue::setResource.
    PResult setTexture(int32_t index, PObject* object, uint8_t kind, PObject* owner, PLinkHandler* handler);
    // Releases the slot's pooled value and shares value, which must not be
    // pooled (a global's; 5 otherwise). Null empties the slot.
    PResult setShared(int32_t index, PShaderParameterValue* value);
    // Releases the slot's pooled value; the slot becomes empty.
    void releaseValue(int32_t index);

    // Releases every pooled value and makes count empty slots. 3 above
    // c_maxParameters, 13 when the slots cannot be had (the block is then
    // empty).
    PResult resize(uint32_t count);
    // Makes this block a copy of other: globals shared, pooled values
    // copied with owner and handler. 13 when a record cannot be had.
    PResult copyFrom(const PShaderParameterBlock& other, PObject* owner, PLinkHandler* handler);
    // Drops the links of every pooled value and zeroes their payloads.
    void dropResourceLinks();

    // Reads savedCount "SHADERINPUT" elements, from the one the parser
    // stands on, into the slots their parameterID names (a slot read twice
    // keeps the later value). Size the block first. 6 for another element,
    // a missing or out-of-range parameterID or a count the rest of the file
    // cannot hold; 13 when no record can be had; value load errors.
    PResult load(PParser& parser, PObject* owner, uint32_t savedCount);
    // Writes every slot holding a value, its index as parameterID.
    PResult save(PParser& parser) const;

private:
    // The slot's own pooled value for a write, or null with result: 0 for
    // index -1, 3 for another index out of range, 5 when valid is false,
    // 13 when no record can be had.
    PShaderParameterValue* ownValue(int32_t index, bool valid, PResult& result);
    PResult setBytes(int32_t index, const void* data, uint32_t size, uint8_t kind, uint8_t format);

    PShaderParameterValue** m_values = nullptr; // engine heap, m_count slots
    uint32_t m_count = 0;
    std::atomic<uint32_t> m_changeCount{0};
};

} // namespace PSSG
