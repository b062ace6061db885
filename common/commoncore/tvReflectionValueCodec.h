// tvReflectionValueCodec.h
// The binary form of one fundamental reflected value: every stored
// fundamental value is read, written, copied and moved in and out through its
// type's codec, never by the serializer itself. Streams are the scene-graph
// streams; every operation answers false on a short read or a failed write.
#pragma once

#include "common/commoncore/tvVector.h"

#include <cstdint>

namespace PSSG
{
class PStream;
}

namespace CommonCore
{
class tvReference;
struct tvQualifiedReflectedType;

// What a read hands to the codecs beyond the stream: the addresses of the
// references read, to be resolved once the whole object exists. May be null.
struct tvReflectionReadContext
{
    tvVector<tvReference*>* m_references = nullptr;
};

class ValueCodec
{
public:
    // Decodes one value from in into value. context may be null.
    virtual bool read(void* value, const tvQualifiedReflectedType& type, tvReflectionReadContext* context,
                      PSSG::PStream& in) const = 0;
    virtual bool write(const void* value, const tvQualifiedReflectedType& type, PSSG::PStream& out) const = 0;
    // Moves exactly one encoded value from in to out without decoding it and
    // adds nothing but sets byteCount to the bytes moved.
    virtual bool copy(PSSG::PStream& out, PSSG::PStream& in, const tvQualifiedReflectedType& type,
                      uint32_t& byteCount) const = 0;
    // Copies the value out into a variable of the same in-memory type.
    virtual bool get(void* variable, const tvQualifiedReflectedType& type, const void* value) const = 0;
    // Copies a variable of the same in-memory type into the value.
    virtual bool set(const void* variable, const tvQualifiedReflectedType& type, void* value) const = 0;

protected:
    ~ValueCodec() = default;
};
} // namespace CommonCore
