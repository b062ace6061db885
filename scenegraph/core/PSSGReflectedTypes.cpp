// PSSGReflectedTypes.cpp
#include "scenegraph/core/PSSGReflectedTypes.h"

#include "common/commoncore/tvReflectedType.h"
#include "common/commoncore/tvReflectionValueCodec.h"
#include "scenegraph/core/PSSGObject.h"
#include "scenegraph/os/PSSGMemorySystem.h"
#include "scenegraph/os/PSSGStream.h"
#include "scenegraph/os/PSSGStringHeap.h"
#include "scenegraph/os/PSSGTextUtil.h"

#include <array>
#include <bit>
#include <cstring>

using CommonCore::tvQualifiedReflectedType;
using CommonCore::tvReflectedTypeBuilder;

namespace PSSG
{
namespace
{
// The stored length is the machine's 32-bit word, which the stored format
// defines as little-endian.
static_assert(std::endian::native == std::endian::little, "stored reflected values are little-endian");

// Names are read and copied in pieces of this many bytes, so that a corrupt
// length runs into the end of the stream before it can size a large block.
constexpr uint32_t c_pieceSize = 256;

const char c_emptyName[] = "";

bool readLength(PStream& in, uint32_t& length) { return in.read(&length, sizeof(length)) == sizeof(length); }

// The length bytes of a name from in, as a new string-heap text; null on a
// short read or without memory. The bytes gather in an engine-heap block
// that grows with what has arrived, so memory follows the stream, not the
// stored length.
char* readName(PStream& in, uint32_t length)
{
    char* gathered = nullptr;
    size_t capacity = 0;
    for (uint32_t done = 0; done < length;)
    {
        const uint32_t piece = length - done < c_pieceSize ? length - done : c_pieceSize;
        if (done + size_t(piece) > capacity)
        {
            size_t grown = capacity == 0 ? c_pieceSize : capacity * 2;
            grown = grown < size_t(length) ? grown : size_t(length);
            char* larger = static_cast<char*>(PRealloc(gathered, grown));
            if (larger == nullptr)
            {
                PFree(gathered);
                return nullptr;
            }
            gathered = larger;
            capacity = grown;
        }
        if (in.read(gathered + done, piece) != piece)
        {
            PFree(gathered);
            return nullptr;
        }
        done += piece;
    }
    char* name = static_cast<char*>(PStringHeap2::s_allocate(size_t(length) + 1, __FILE__, __LINE__));
    if (name != nullptr)
    {
        std::memcpy(name, gathered, length);
        name[length] = '\0';
    }
    PFree(gathered);
    return name;
}

class ObjectHashEntryCodec final : public CommonCore::ValueCodec
{
public:
    bool read(void* value, const tvQualifiedReflectedType&, CommonCore::tvReflectionReadContext*,
              PStream& in) const override
    {
        uint32_t length = 0;
        if (!readLength(in, length))
            return false;
        auto* entry = static_cast<PObjectHashEntry*>(value);
        // An empty name is a name too: keeping the old text would hand the
        // entry a name that was never stored, and null would break writing.
        const char* name = length == 0 ? c_emptyName : readName(in, length);
        if (name == nullptr)
            return false;
        entry->m_name = name;
        entry->m_hash = 0; // the hash belonged to the old name
        return true;
    }

    bool write(const void* value, const tvQualifiedReflectedType&, PStream& out) const override
    {
        const char* name = static_cast<const PObjectHashEntry*>(value)->m_name;
        const size_t length = name != nullptr ? std::strlen(name) : 0;
        if (length > UINT32_MAX)
            return false;
        const uint32_t stored = uint32_t(length);
        return out.write(&stored, sizeof(stored)) && (stored == 0 || out.write(name, stored));
    }

    bool copy(PStream& out, PStream& in, const tvQualifiedReflectedType&, uint32_t& byteCount) const override
    {
        uint32_t length = 0;
        if (!readLength(in, length) || !out.write(&length, sizeof(length)))
            return false;
        char piece[c_pieceSize];
        for (uint32_t done = 0; done < length;)
        {
            const uint32_t count = length - done < c_pieceSize ? length - done : c_pieceSize;
            if (in.read(piece, count) != count || !out.write(piece, count))
                return false;
            done += count;
        }
        byteCount = uint32_t(sizeof(length)) + length;
        return true;
    }

    // A name is not a plain value: it is only read, written and copied.
    bool get(void*, const tvQualifiedReflectedType&, const void*) const override { return false; }
    bool set(const void*, const tvQualifiedReflectedType&, void*) const override { return false; }
};

const ObjectHashEntryCodec s_objectHashEntryCodec;

// The field registrations of the scene-graph classes with reflected fields,
// called in this order (a base before the classes derived from it). Each
// class adds its own as it describes its fields.
using ClassRegistration = void (*)(tvReflectedTypeBuilder&);
constexpr std::array<ClassRegistration, 0> c_classRegistrations{};
} // namespace

void registerReflectedTypes(tvReflectedTypeBuilder& builder)
{
    builder.beginFundamental(c_objectHashEntryTypeKey, c_objectHashEntryTypeName).setCodec(&s_objectHashEntryCodec);
    for (ClassRegistration registration : c_classRegistrations)
        registration(builder);
    builder.finish();
}

const CommonCore::ValueCodec& getObjectHashEntryCodec() { return s_objectHashEntryCodec; }

const char* getEmptyReflectedName() { return c_emptyName; }

void freeReflectedName(PObjectHashEntry& entry)
{
    if (entry.m_name != c_emptyName)
        freeText(entry.m_name);
    entry.m_name = nullptr;
    entry.m_hash = 0;
}

} // namespace PSSG
