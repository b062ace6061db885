// wcoCommonCoreReflectedTypes.cpp
#include "engine/world/worldcore/wcoCommonCoreReflectedTypes.h"

#include "common/commoncore/tvEnumDesc.h"
#include "common/commoncore/tvFileName.h"
#include "common/commoncore/tvReference.h"
#include "common/commoncore/tvReflectedType.h"
#include "common/commoncore/tvReflectionTemplates.h"
#include "common/commoncore/tvReflectionValueCodec.h"
#include "common/commoncore/tvString.h"
#include "common/commoncore/tvTag.h"
#include "common/commoncore/tvUniString.h"
#include "scenegraph/os/PSSGStream.h"

#include <bit>
#include <cstring>
#include <type_traits>

using namespace CommonCore;

namespace Tarvel
{
namespace
{
// Values are stored in the machine's byte order, which the stored format
// defines as little-endian.
static_assert(std::endian::native == std::endian::little, "stored reflected values are little-endian");

// Texts and their copies move in pieces of this many characters, so that a
// corrupt length never makes one huge allocation: it runs into the end of
// the stream first.
constexpr uint32_t c_pieceSize = 256;

// A short read counts as a failure, and the bytes that did arrive may already be in the buffer. A
// count of 0 succeeds without touching the stream, so empty texts are valid even at its end.
bool readExactly(PSSG::PStream& in, void* buffer, uint64_t count)
{
    return count == 0 || in.read(buffer, count) == count;
}

// Reads straight into value, which after a failure must not be used; the callers here give up at
// once.
bool readU32(PSSG::PStream& in, uint32_t& value) { return readExactly(in, &value, sizeof(value)); }
bool writeU32(PSSG::PStream& out, uint32_t value) { return out.write(&value, sizeof(value)); }

// Reads n 8-bit characters into text (replacing it) in pieces.
bool readText(PSSG::PStream& in, uint32_t n, tvString& text)
{
    // The text grows in a local string and is moved out only when complete, so a stream that ends
    // early leaves the caller's text as it was.
    tvString read;
    char piece[c_pieceSize];
    for (uint32_t done = 0; done < n;)
    {
        // The last piece takes what is left: 600 characters are read as 256, 256 and 88.
        const uint32_t count = n - done < c_pieceSize ? n - done : c_pieceSize;
        if (!readExactly(in, piece, count))
            return false;
        read.peq(piece, count);
        done += count;
    }
    text = static_cast<tvString&&>(read);
    return true;
}

// Writes the length and then the characters, without a closing zero. An empty text is just the
// four bytes of its length, the form that readText's callers expect.
bool writeText(PSSG::PStream& out, const char* text, uint32_t n)
{
    return writeU32(out, n) && (n == 0 || out.write(text, n));
}

// Moves a u32 count and count * unitSize bytes in pieces; byteCount gets
// 4 + the bytes moved.
bool copyCountedText(PSSG::PStream& out, PSSG::PStream& in, uint32_t unitSize, uint32_t& byteCount)
{
    // The count is written before any text has been read, so a failure further on leaves an
    // incomplete text in the output. The caller must then discard it; byteCount is not set in that
    // case.
    uint32_t n = 0;
    if (!readU32(in, n) || !writeU32(out, n))
        return false;
    // Widened to 64 bits before multiplying, because a large count times 2 would not fit in 32
    // bits.
    uint64_t remaining = uint64_t(n) * unitSize;
    // Has room for one piece of two-byte units, so unitSize must not exceed 2. A larger unit needs
    // a larger buffer here.
    uint8_t piece[c_pieceSize * 2];
    const uint64_t pieceBytes = uint64_t(c_pieceSize) * unitSize;
    while (remaining != 0)
    {
        // With 300 two-byte units, 600 bytes are moved as 512 and then 88, and byteCount becomes
        // 604.
        const uint64_t count = remaining < pieceBytes ? remaining : pieceBytes;
        if (!readExactly(in, piece, count) || !out.write(piece, count))
            return false;
        remaining -= count;
    }
    byteCount = static_cast<uint32_t>(4 + uint64_t(n) * unitSize);
    return true;
}

// ---- Raw values ----------------------------------------------------------

// What every fixed-size value shares: Encoded bytes in streams, Memory bytes
// in memory. copy moves the encoded block; get and set copy the memory.
template <uint32_t Encoded, uint32_t Memory>
class FixedSizeCodec : public ValueCodec
{
public:
    // Moves the encoded bytes without decoding them, so no object of the type is needed. The two
    // sizes differ for vectors: a Vector3 has 12 bytes in the stream and 16 in memory.
    bool copy(PSSG::PStream& out, PSSG::PStream& in, const tvQualifiedReflectedType&,
              uint32_t& byteCount) const override
    {
        uint8_t bytes[Encoded];
        if (!readExactly(in, bytes, Encoded) || !out.write(bytes, Encoded))
            return false;
        byteCount = Encoded;
        return true;
    }
    // Copies from the value to the caller's variable, and set goes the other way. Both sides must
    // have room for all Memory bytes, including lanes that are never stored.
    bool get(void* variable, const tvQualifiedReflectedType&, const void* value) const override
    {
        std::memcpy(variable, value, Memory);
        return true;
    }
    bool set(const void* variable, const tvQualifiedReflectedType&, void* value) const override
    {
        std::memcpy(value, variable, Memory);
        return true;
    }
};

template <uint32_t N>
class RawCodec final : public FixedSizeCodec<N, N>
{
public:
    bool read(void* value, const tvQualifiedReflectedType&, tvReflectionReadContext*, PSSG::PStream& in) const override
    {
        // Read into a local buffer first, so a stream that ends early leaves the value unchanged.
        uint8_t bytes[N];
        if (!readExactly(in, bytes, N))
            return false;
        std::memcpy(value, bytes, N);
        return true;
    }
    bool write(const void* value, const tvQualifiedReflectedType&, PSSG::PStream& out) const override
    {
        return out.write(value, N);
    }
};

// ---- Integers that may be stored as enumeration names --------------------

template <typename T>
class IntegerCodec final : public ValueCodec
{
public:
    // Without either string flag the number is stored as raw bytes. Otherwise the stream holds a
    // counted text, looked up in the enumeration table as one name or parsed as a set of flags. If
    // both flags are set, the single name wins, in write as well.
    bool read(void* value, const tvQualifiedReflectedType& type, tvReflectionReadContext* context,
              PSSG::PStream& in) const override
    {
        if (!type.m_enumAsString && !type.m_bitFieldAsString)
            return m_raw.read(value, type, context, in);
        uint32_t n = 0;
        tvString text;
        // A length of 0 is refused, since write never stores an empty name.
        if (!readU32(in, n) || n == 0 || !readText(in, n, text))
            return false;
        // The result when the text is not known to the table, for instance 65535 for a uint16_t.
        // The read still succeeds: the whole text has been consumed, so the next value starts at
        // the right place in the stream.
        T result = c_allBits;
        if (type.m_enumAsString)
        {
            bool found = false;
            const int32_t* named = findValue(type.m_enumTable, text.c_str(), &found);
            if (found && named != nullptr)
                result = static_cast<T>(*named);
        }
        else
        {
            bool success = false;
            const int32_t flags = parseFlags(type.m_enumTable, text.c_str(), &success);
            if (success)
                result = static_cast<T>(flags);
        }
        // The value is an untyped address, so the bytes are copied rather than assigned through a
        // cast pointer.
        std::memcpy(value, &result, sizeof(T));
        return true;
    }
    // The counterpart of read. In the text forms every check comes before the first byte is
    // written, so a number that cannot be named fails without leaving anything in the stream.
    bool write(const void* value, const tvQualifiedReflectedType& type, PSSG::PStream& out) const override
    {
        if (!type.m_enumAsString && !type.m_bitFieldAsString)
            return m_raw.write(value, type, out);
        T number;
        std::memcpy(&number, value, sizeof(T));
        // 64-bit values contribute their low 32 bits to the lookup.
        const int32_t low = static_cast<int32_t>(static_cast<uint32_t>(number));
        if (type.m_enumTable == nullptr)
            return false;
        if (type.m_enumAsString)
        {
            bool found = false;
            const char* name = findName(type.m_enumTable, low, &found);
            // An empty name is refused as well as a missing one, because read would reject its
            // zero length.
            if (!found || name == nullptr || name[0] == 0)
                return false;
            return writeText(out, name, static_cast<uint32_t>(std::strlen(name)));
        }
        tvString flags;
        appendName(flags, type.m_enumTable, low, true);
        // A number for which the table yields no flag text cannot be stored, for the same reason
        // as an empty name.
        if (flags.empty())
            return false;
        return writeText(out, flags.c_str(), flags.len());
    }
    bool copy(PSSG::PStream& out, PSSG::PStream& in, const tvQualifiedReflectedType& type,
              uint32_t& byteCount) const override
    {
        if (!type.m_enumAsString && !type.m_bitFieldAsString)
            return m_raw.copy(out, in, type, byteCount);
        // The stored text is moved as it is, without a lookup, so names that the table does not
        // know survive the copy.
        return copyCountedText(out, in, 1, byteCount);
    }
    bool get(void* variable, const tvQualifiedReflectedType& type, const void* value) const override
    {
        // The string flags matter only in streams. In memory the value is a plain integer of
        // sizeof(T) bytes, so get and set always take the raw path.
        return m_raw.get(variable, type, value);
    }
    bool set(const void* variable, const tvQualifiedReflectedType& type, void* value) const override
    {
        return m_raw.set(variable, type, value);
    }

private:
    // 255 for 8-bit types, -1 (all bits) for the others.
    static constexpr T c_allBits = static_cast<T>(~std::make_unsigned_t<T>(0));
    RawCodec<sizeof(T)> m_raw;
};

// ---- Math values: vectors of four floats of which some lanes are stored ---

template <uint32_t Lanes, uint32_t Vectors>
class VectorCodec final : public FixedSizeCodec<Lanes * Vectors * 4, Vectors * 16>
{
    // The size in the stream, where unused lanes are left out. Three lanes of four vectors take 48
    // bytes there and 64 in memory.
    static constexpr uint32_t c_encodedSize = Lanes * Vectors * 4;

public:
    bool read(void* value, const tvQualifiedReflectedType&, tvReflectionReadContext*, PSSG::PStream& in) const override
    {
        float encoded[Lanes * Vectors];
        if (!readExactly(in, encoded, c_encodedSize))
            return false;
        auto* memory = static_cast<float*>(value);
        for (uint32_t v = 0; v < Vectors; ++v)
        {
            // Memory advances four floats per vector, the stream only Lanes. With three lanes,
            // lane 2 of vector 1 goes from encoded[5] to memory[6]. A fourth lane that is not
            // stored keeps whatever the target held before.
            for (uint32_t lane = 0; lane < Lanes; ++lane)
                memory[v * 4 + lane] = encoded[v * Lanes + lane];
        }
        return true;
    }
    bool write(const void* value, const tvQualifiedReflectedType&, PSSG::PStream& out) const override
    {
        float encoded[Lanes * Vectors];
        const auto* memory = static_cast<const float*>(value);
        for (uint32_t v = 0; v < Vectors; ++v)
        {
            // The same mapping as in read, turned around; both must change together. With three
            // lanes the fourth float of each vector is dropped, so its content is lost on a round
            // trip.
            for (uint32_t lane = 0; lane < Lanes; ++lane)
                encoded[v * Lanes + lane] = memory[v * 4 + lane];
        }
        return out.write(encoded, c_encodedSize);
    }
};

// ---- Texts ------------------------------------------------------------------

// What the text codecs share: a u32 count and count units of UnitSize bytes
// in streams; get and set copy the whole T.
template <typename T, uint32_t UnitSize>
class TextCodecBase : public ValueCodec
{
public:
    // Needs only the unit size, since all the text types share one stream layout: a count followed
    // by that many units.
    bool copy(PSSG::PStream& out, PSSG::PStream& in, const tvQualifiedReflectedType&,
              uint32_t& byteCount) const override
    {
        return copyCountedText(out, in, UnitSize, byteCount);
    }
    // Uses T's own assignment instead of copying bytes as the fixed-size codecs do, so both
    // addresses must hold constructed T objects.
    bool get(void* variable, const tvQualifiedReflectedType&, const void* value) const override
    {
        *static_cast<T*>(variable) = *static_cast<const T*>(value);
        return true;
    }
    bool set(const void* variable, const tvQualifiedReflectedType&, void* value) const override
    {
        *static_cast<T*>(value) = *static_cast<const T*>(variable);
        return true;
    }
};

// "tvString", and "tvFileName", whose only member is its text.
class StringCodec final : public TextCodecBase<tvString, 1>
{
public:
    // The target must be a constructed tvString. For a tvFileName the same cast reaches its text
    // member, which the assertion below the class relies on.
    bool read(void* value, const tvQualifiedReflectedType&, tvReflectionReadContext*, PSSG::PStream& in) const override
    {
        uint32_t n = 0;
        if (!readU32(in, n))
            return false;
        // A stored empty text empties the target: a reused object must not
        // keep the text it held before.
        return readText(in, n, *static_cast<tvString*>(value));
    }
    bool write(const void* value, const tvQualifiedReflectedType&, PSSG::PStream& out) const override
    {
        const auto& text = *static_cast<const tvString*>(value);
        return writeText(out, text.c_str(), text.len());
    }
};
// A standard-layout object has the same address as its first member, which is what lets
// StringCodec treat a tvFileName as a tvString. Another data member or a virtual function in
// tvFileName would break that, and this stops the build.
static_assert(sizeof(tvFileName) == sizeof(tvString) && std::is_standard_layout_v<tvFileName>,
              "a file name is stored through the text codec");

// The stored count is in 16-bit units, not in bytes or in whole characters, so a surrogate pair
// counts as 2.
class UniStringCodec final : public TextCodecBase<tvUniString, 2>
{
public:
    bool read(void* value, const tvQualifiedReflectedType&, tvReflectionReadContext*, PSSG::PStream& in) const override
    {
        uint32_t n = 0;
        if (!readU32(in, n))
            return false;
        tvUniString read;
        char16_t piece[c_pieceSize];
        for (uint32_t done = 0; done < n;)
        {
            const uint32_t count = n - done < c_pieceSize ? n - done : c_pieceSize;
            // The count is in units but the stream is read in bytes, hence the doubling. A full
            // piece of 256 units takes 512 bytes.
            if (!readExactly(in, piece, uint64_t(count) * 2))
                return false;
            // peq is given units again, not bytes. As in readText, the pieces gather in a local
            // string, and the target changes only after the last one has arrived.
            read.peq(piece, count);
            done += count;
        }
        *static_cast<tvUniString*>(value) = static_cast<tvUniString&&>(read);
        return true;
    }
    bool write(const void* value, const tvQualifiedReflectedType&, PSSG::PStream& out) const override
    {
        const auto& text = *static_cast<const tvUniString*>(value);
        const uint32_t n = text.len();
        return writeU32(out, n) && (n == 0 || out.write(text.c_str(), uint64_t(n) * 2));
    }
};

// Only the text is stored, in the same layout as a tvString. The checksum never enters the stream.
class TagCodec final : public TextCodecBase<tvTag, 1>
{
public:
    bool read(void* value, const tvQualifiedReflectedType&, tvReflectionReadContext*, PSSG::PStream& in) const override
    {
        uint32_t n = 0;
        tvString text;
        // The tag is assigned only after the whole text is in, so a failed read leaves the old
        // text and checksum together.
        if (!readU32(in, n) || !readText(in, n, text))
            return false;
        // The checksum is recomputed from the text; an empty text has 0.
        *static_cast<tvTag*>(value) = n == 0 ? tvTag() : tvTag(text);
        return true;
    }
    bool write(const void* value, const tvQualifiedReflectedType&, PSSG::PStream& out) const override
    {
        const auto& tag = *static_cast<const tvTag*>(value);
        return writeText(out, tag.c_str(), tag.len());
    }
};

// Stores a reference as the name of its target. Reading fills in the name and queues the
// reference; finding the object is a later step outside the codec.
class ReferenceCodec final : public ValueCodec
{
public:
    bool read(void* value, const tvQualifiedReflectedType&, tvReflectionReadContext* context,
              PSSG::PStream& in) const override
    {
        auto* reference = static_cast<tvReference*>(value);
        uint32_t n = 0;
        // readText replaces the name only on success, so a failed read keeps the old name and the
        // reference is not queued. When the context or its list is null, the name is still read
        // but nobody is told to resolve it.
        if (!readU32(in, n) || !readText(in, n, reference->getName()))
            return false;
        // Resolved by the caller once the whole object is read.
        if (context != nullptr && context->m_references != nullptr)
            context->m_references->push_back(reference);
        // The list holds the address of the reference itself, so the object that contains it must
        // not move or be destroyed before the list is worked through.
        return true;
    }
    bool write(const void* value, const tvQualifiedReflectedType&, PSSG::PStream& out) const override
    {
        const tvString& name = static_cast<const tvReference*>(value)->getName();
        return writeText(out, name.c_str(), name.len());
    }
    bool copy(PSSG::PStream& out, PSSG::PStream& in, const tvQualifiedReflectedType&,
              uint32_t& byteCount) const override
    {
        return copyCountedText(out, in, 1, byteCount);
    }
    // A reference is only ever resolved, never copied as a plain value.
    bool get(void*, const tvQualifiedReflectedType&, const void*) const override { return false; }
    // Refuses like get, so a caller must check the result: the target has not been changed.
    bool set(const void*, const tvQualifiedReflectedType&, void*) const override { return false; }
};

// The codecs keep no state between calls and are shared by address, so one instance can serve
// several types with the same layout. They must have static storage, because the registry and
// getCoreTypeCodec hand out these pointers.
const RawCodec<1> s_boolCodec;
const IntegerCodec<int8_t> s_charCodec;
const IntegerCodec<uint8_t> s_unsignedCharCodec;
const IntegerCodec<int16_t> s_shortCodec;
const IntegerCodec<uint16_t> s_unsignedShortCodec;
const IntegerCodec<int32_t> s_intCodec;
const IntegerCodec<uint32_t> s_unsignedIntCodec;
const IntegerCodec<int64_t> s_int64Codec;
const IntegerCodec<uint64_t> s_uint64Codec;
const RawCodec<4> s_floatCodec;
const RawCodec<8> s_doubleCodec;
// Two bytes match the size of wchar_t on Windows.
const RawCodec<2> s_wcharCodec;
const VectorCodec<3, 1> s_vector3Codec; // also Point3 and Color
const VectorCodec<4, 1> s_vector4Codec; // also Quat and ColorRGBA
const VectorCodec<3, 3> s_matrix3Codec;
const VectorCodec<4, 4> s_matrix4Codec; // also PSSG::PMatrix4
// Four vectors of three stored lanes each, so 48 bytes in the stream against the 64 of
// s_matrix4Codec. Exchanging the two would shift everything stored after the value.
const VectorCodec<3, 4> s_transform3Codec;
const StringCodec s_stringCodec; // also tvFileName
const UniStringCodec s_uniStringCodec;
const TagCodec s_tagCodec;
const ReferenceCodec s_referenceCodec;

// One row of the registration table. The hash is the key that getCoreTypeCodec searches by, and
// the name is only passed on to the builder.
struct CoreType
{
    uint32_t m_hash;
    const char* m_name;
    const ValueCodec* m_codec;
};

// Registration order is part of the registry's dense indices.
const CoreType c_fundamentalTypes[] = {
    {wcoHashBool, "bool", &s_boolCodec},
    {wcoHashChar, "char", &s_charCodec},
    {wcoHashUnsignedChar, "unsigned char", &s_unsignedCharCodec},
    {wcoHashShort, "short", &s_shortCodec},
    {wcoHashUnsignedShort, "unsigned short", &s_unsignedShortCodec},
    {wcoHashInt, "int", &s_intCodec},
    {wcoHashUnsignedInt, "unsigned int", &s_unsignedIntCodec},
    {wcoHashInt64, "int64_t", &s_int64Codec},
    {wcoHashUInt64, "uint64_t", &s_uint64Codec},
    {wcoHashFloat, "float", &s_floatCodec},
    {wcoHashDouble, "double", &s_doubleCodec},
    {wcoHashWChar, "wchar_t", &s_wcharCodec},
    {wcoHashVector3, "Vector3", &s_vector3Codec},
    {wcoHashVector4, "Vector4", &s_vector4Codec},
    {wcoHashPoint3, "Point3", &s_vector3Codec},
    {wcoHashQuat, "Quat", &s_vector4Codec},
    {wcoHashMatrix3, "Matrix3", &s_matrix3Codec},
    {wcoHashMatrix4, "Matrix4", &s_matrix4Codec},
    {wcoHashTransform3, "Transform3", &s_transform3Codec},
    {wcoHashPMatrix4, "PSSG::PMatrix4", &s_matrix4Codec},
    {wcoHashString, "tvString", &s_stringCodec},
    {wcoHashUniString, "tvUniString", &s_uniStringCodec},
    {wcoHashFileName, "tvFileName", &s_stringCodec},
    {wcoHashTag, "tvTag", &s_tagCodec},
    {wcoHashReference, "tvReference", &s_referenceCodec},
    {wcoHashColor, "Color", &s_vector3Codec},
    {wcoHashColorRGBA, "ColorRGBA", &s_vector4Codec},
};

// Finds the float element (or field value) a float access addresses.
template <typename Instance>
Instance* floatAddress(const tvReflectedField& field, Instance* instance, uint32_t index, const ValueCodec*& codec)
{
    // Instance is void or const void, so one body serves both the getter and the setter. The codec
    // is set only on the paths that return an address, and callers must test the address before
    // using it.
    const tvQualifiedReflectedType& type = field.getType();
    // A pointer field is refused, because the address found would be that of the pointer and not
    // of a float.
    if (type.m_type == nullptr || type.m_pointer)
        return nullptr;
    auto* address = static_cast<Instance*>(field.addressIn(instance));
    if (type.m_type->kind() == tvReflectedKindContainer)
    {
        const uint32_t arguments = type.m_templateArguments.size();
        // Requiring at least one template argument also protects the remainder below from a
        // division by zero. An index at or past the current element count is refused.
        if (type.m_accessor == nullptr || arguments == 0 || index >= type.m_accessor->count(address))
            return nullptr;
        // Elements take the template arguments in turn. With one argument each index maps to
        // argument 0; with the two of a pair, index 1 maps to argument 1.
        const tvQualifiedReflectedType& element = type.m_templateArguments[index % arguments];
        // Checked for the addressed element alone, so in a pair of an int and a float, index 1
        // works and index 0 fails.
        if (element.m_type == nullptr || element.m_pointer || element.m_type->getNameHash() != wcoHashFloat)
            return nullptr;
        codec = &s_floatCodec;
        // elementAt wants a non-const pointer even for reading, so const is cast away for the call
        // and put back by the cast to Instance when the getter asked.
        return static_cast<Instance*>(
            type.m_accessor->elementAt(const_cast<void*>(static_cast<const void*>(address)), index));
    }
    // A field that is not a container must itself be a float. The index is not looked at here, so
    // any index gives the same value.
    if (type.m_type->getNameHash() != wcoHashFloat)
        return nullptr;
    codec = &s_floatCodec;
    return address;
}
} // namespace

// Registers the fundamental types in table order and then the containers. As the order determines
// the dense indices, a new entry in the middle shifts those of all types behind it.
void registerCoreTypes(tvReflectedTypeBuilder& builder)
{
    for (const CoreType& type : c_fundamentalTypes)
        builder.beginFundamental(type.m_hash, type.m_name).setCodec(type.m_codec);
    // Containers get no codec here; floatAddress reaches their elements through the field type's
    // accessor instead.
    builder.beginContainer(wcoHashVector, "tvVector");
    builder.beginContainer(wcoHashStdPair, "stdPair");
    builder.beginContainer(wcoHashStaticArray, "tvStaticArray");
    builder.finish();
}

// A linear search over the table, so a caller that needs a codec often should keep the pointer,
// which stays valid. A hash not in the table, such as that of a container, gives null.
const ValueCodec* getCoreTypeCodec(uint32_t nameHash)
{
    for (const CoreType& type : c_fundamentalTypes)
    {
        if (type.m_hash == nameHash)
            return type.m_codec;
    }
    return nullptr;
}

// Returns false and leaves value untouched when the field is not a float, or when a container's
// element is not a float or does not exist.
bool getReflectedFloat(const tvReflectedField& field, const void* instance, uint32_t index, float& value)
{
    const ValueCodec* codec = nullptr;
    const void* address = floatAddress(field, instance, index, codec);
    // For a container field this passes the container's type and not the element's. That works
    // because the float codec ignores the type argument.
    return address != nullptr && codec->get(&value, field.getType(), address);
}

bool setReflectedFloat(const tvReflectedField& field, void* instance, uint32_t index, float value)
{
    const ValueCodec* codec = nullptr;
    void* address = floatAddress(field, instance, index, codec);
    // The order of arguments is source, type, target, the opposite of get. The float goes straight
    // into the instance or container element, and nothing here tells the owner that it changed.
    return address != nullptr && codec->set(&value, field.getType(), address);
}
} // namespace Tarvel
