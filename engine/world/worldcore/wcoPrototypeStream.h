// wcoPrototypeStream.h
// Prototypes in self-describing streams (the serializer's type table, then
// the node tree and the value bytes), and the conversion that carries stored
// data of older class versions into current types: automatically for fields
// that kept their name and a compatible type, and through the classes' own
// conversion functions for the rest.
#pragma once

#include "common/commoncore/tvExport.h"
#include "common/commoncore/tvUniquePtr.h"
#include "engine/world/worldcore/wcoPrototype.h"
#include "engine/world/worldcore/wcoSerialization.h"

#include <cstdint>

namespace PSSG
{
class PStream;
}

namespace Tarvel
{
// Compacts prototype and writes its type table and prototype data.
TV_EXPORT bool writePrototype(Prototype& prototype, PSSG::PStream& out);
// A prototype of current types (from current) read and converted from in;
// null on failure.
TV_EXPORT CommonCore::tvUniquePtr<Prototype> readPrototype(PSSG::PStream& in, const tvReflectedTypeRegistry& current);

// Writes the prototype data that follows a type table.
class PrototypeWriter
{
public:
    PrototypeWriter(const Prototype& prototype, PSSG::PStream& out) : m_prototype(prototype), m_out(out) {}
    TV_EXPORT bool write();

private:
    bool writeNode(const PrototypeNode& node);

    const Prototype& m_prototype;
    PSSG::PStream& m_out;
};

// Reads prototype data described by a matched type table and converts it to
// current types.
class PrototypeReader
{
public:
    PrototypeReader(const MatchTable& matches, PSSG::PStream& in) : m_matches(matches), m_in(in) {}
    TV_EXPORT CommonCore::tvUniquePtr<Prototype> read();

private:
    bool readNode(PrototypeNode& node, uint32_t depth);

    const MatchTable& m_matches;
    PSSG::PStream& m_in;
};

// Converts the stored prototype into the empty target (same class hash).
TV_EXPORT bool convertPrototype(const MatchTable& matches, Prototype& target, const Prototype& stored);
TV_EXPORT bool convertNode(const MatchTable& matches, PrototypeNode& target, const PrototypeNode& stored,
                           const tvQualifiedReflectedType& storedType);
// Calls the conversion functions of current and its bases (most derived
// first) whose stored classes are older.
TV_EXPORT void runConverters(const MatchTable& matches, ClassPrototype& target, const tvReflectedClassType& current,
                             ClassPrototype& stored);

// The object reader's path for a class whose stored hierarchy needs a
// conversion: through a stored and a converted prototype into address.
bool readConvertedClass(ReflectionObjectReader& reader, void* address, tvReflectedClassType& storedClass,
                        const ClassMatch& match);
} // namespace Tarvel
