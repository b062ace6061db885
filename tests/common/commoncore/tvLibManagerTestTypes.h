// tvLibManagerTestTypes.h
// The library classes of the library-manager tests, in a registry of their
// own: a plain root with a number and a text, a root that owns a polymorphic
// record through a pointer, a chunked root (one record per ".kld" file) with
// a keyed index and a run-time pointer filled by its load hook, and a root
// with vectors (of records, of record pointers, and of records keyed by
// integer). The fuzz target of library images reads images of the same
// classes.
#pragma once

#include "common/commoncore/tvFieldRegistration.h"
#include "common/commoncore/tvIntrusiveRBTree.h"
#include "common/commoncore/tvKeyedIndex.h"
#include "common/commoncore/tvLibKeyedVectorValueType.h"
#include "common/commoncore/tvLibPointerValueType.h"
#include "common/commoncore/tvLibRecordValueType.h"
#include "common/commoncore/tvLibValueType.h"
#include "common/commoncore/tvTypeRegistration.h"
#include "tests/common/commoncore/tvLibTestSupport.h"

#include <cstdint>

namespace tvLibManagerTest
{
using namespace CommonCore;

using tvLibTest::offsetOf;

// A root with virtual functions. Its members carry no initialisers, because an initialiser would
// also run in the keep-fields constructor and overwrite a number that was already in the storage.
class TestLibrary
{
public:
    TestLibrary() = default;
    // The empty body leaves m_count as the storage holds it, while the constructor still sets the
    // object up for virtual calls such as doubled().
    explicit TestLibrary(tvKeepFieldsTag) {}
    virtual ~TestLibrary() = default;
    // Being virtual, this gives the right answer only on an object whose constructor has run, so a
    // call proves more than reading m_count would: a count of 21 must give 42.
    virtual int32_t doubled() const { return m_count * 2; }

    int32_t m_count;
    // The keep-fields constructor must leave the loaded text alone.
    tvLibString m_title;
};

// Stores the address of a string literal through the field's address, so the field type must begin
// with a character pointer. The literal has static lifetime and must not be freed. The chunk's
// name field uses this default too.
inline void defaultTitle(void* value) { *static_cast<const char**>(value) = ""; }

// The registrations below are globals that need the registry while they are being constructed.
// Fetching it through a function makes the first caller build it, whatever the initialisation
// order across translation units.
inline tvTypeRegistry& testRegistry()
{
    // Because the registry is complete before the first registration that asks for it, it is also
    // destroyed after that registration at exit.
    static tvTypeRegistry s_registry;
    return s_registry;
}
// An inline variable is one object for the whole program, however many test sources include the
// header. The type has to stand before its fields, which take its address.
inline tvTypeRegistrationOf<TestLibrary> s_libraryType("TestLibrary", "TestLibrary", nullptr, false, nullptr, nullptr,
                                                       nullptr, &testRegistry());
// The true after the offset marks the field as required, so it needs no default function.
inline tvFieldRegistration s_countField("count", &s_libraryType, &tvLibInt32Type::s_instance, nullptr, nullptr,
                                        offsetOf(&TestLibrary::m_count), true, nullptr, nullptr, nullptr, nullptr, 0);
// Not required: when the data has no title, defaultTitle fills the slot.
inline tvFieldRegistration s_titleField("title", &s_libraryType, &tvLibStringType::s_instance, nullptr, nullptr,
                                        offsetOf(&TestLibrary::m_title), false, defaultTitle, nullptr, nullptr, nullptr,
                                        0);

// A library whose root owns a polymorphic record through a pointer.
class TestPart
{
public:
    TestPart() = default;
    explicit TestPart(tvKeepFieldsTag) {}
    virtual ~TestPart() = default;
    // Virtual for the same reason as doubled(): a size of 5 gives 25 only through a properly
    // constructed part. Sizes above 46340 would overflow the int32_t product.
    virtual int32_t area() const { return m_size * m_size; }

    int32_t m_size;
};

// The root itself has no virtual functions and no keep-fields constructor; only the record behind
// m_part is polymorphic.
class TestCatalog
{
public:
    TestPart* m_part;
    int32_t m_version;
};

inline tvTypeRegistrationOf<TestPart> s_partType("TestPart", "part", nullptr, false, nullptr, nullptr, nullptr,
                                                 &testRegistry());
inline tvFieldRegistration s_sizeField("size", &s_partType, &tvLibInt32Type::s_instance, nullptr, nullptr,
                                       offsetOf(&TestPart::m_size), true, nullptr, nullptr, nullptr, nullptr, 0);
inline tvTypeRegistrationOf<TestCatalog> s_catalogType("TestCatalog", "TestCatalog", nullptr, false, nullptr, nullptr,
                                                       nullptr, &testRegistry());
// The fourth argument names the class of the record pointed to, so s_partType must be defined
// above this line. The field is required, as is the version.
inline tvFieldRegistration s_partField("part", &s_catalogType, &tvLibRecordPtrType::s_instance, &s_partType, nullptr,
                                       offsetOf(&TestCatalog::m_part), true, nullptr, nullptr, nullptr, nullptr, 0);
inline tvFieldRegistration s_versionField("version", &s_catalogType, &tvLibInt32Type::s_instance, nullptr, nullptr,
                                          offsetOf(&TestCatalog::m_version), true, nullptr, nullptr, nullptr, nullptr,
                                          0);

// A chunked library: one polymorphic record per ".kld" file, keyed by the
// file's name; its load hook fills a library-wide index over each record's
// alias and a run-time pointer to the first record.
class TestChunk
{
public:
    TestChunk() = default;
    explicit TestChunk(tvKeepFieldsTag) {}
    virtual ~TestChunk() = default;
    virtual int32_t tripled() const { return m_value * 3; }

    // The name and the alias are separate key nodes because each record is reached through two
    // indexes: the chunk vector's own keys and the alias tree. A node embedded in a record can sit
    // in one tree at a time.
    tvLibTextKey m_name;
    tvLibTextKey m_alias;
    int32_t m_value;
};

class TestChunked
{
public:
    tvLibKeyedArrayValue m_chunks;
    // Links the m_alias nodes inside the chunks and holds no records itself, so a chunk must
    // neither move nor be freed while the tree is in use.
    tvIntrusiveRBTree m_aliases;
    // Borrowed from m_chunks, and null when there are no chunks.
    TestChunk* m_first;
};

// Receives the record itself, not the vector slot that points to it, and returns the embedded node
// that keys the chunk vector.
inline tvLibTextKey* chunkName(void* element) { return &static_cast<TestChunk*>(element)->m_name; }

// Must run once the chunk vector is filled, since it derives both the pointer and the index from
// it. With three chunks, m_first becomes chunks[0] and three aliases go into the tree. The second
// parameter is not used.
inline void chunkedLoadHook(void* object, void*)
{
    TestChunked& root = *static_cast<TestChunked*>(object);
    // The vector stores its data untyped. The elements are pointers to records, hence the double
    // pointer.
    TestChunk** chunks = static_cast<TestChunk**>(root.m_chunks.m_data);
    // The count is tested first so that an empty vector's data is not read.
    root.m_first = root.m_chunks.m_count ? chunks[0] : nullptr;
    // Passes the address of the alias inside the record, not of a copy, because the tree links
    // that very node. Each slot must hold a record.
    for (uint32_t i = 0; i < root.m_chunks.m_count; ++i)
        tvKeyedIndex::insertText(root.m_aliases, &chunks[i]->m_alias);
}

inline tvTypeRegistrationOf<TestChunk> s_chunkType("TestChunk", "chunk", nullptr, false, nullptr, nullptr, nullptr,
                                                   &testRegistry());
inline tvFieldRegistration s_chunkNameField("name", &s_chunkType, &tvLibTextKeyType::s_instance, nullptr, nullptr,
                                            offsetOf(&TestChunk::m_name), false, defaultTitle, nullptr, nullptr,
                                            nullptr, 0);
// Required, unlike the name, so that each chunk brings a key for the hook to index.
inline tvFieldRegistration s_chunkAliasField("alias", &s_chunkType, &tvLibTextKeyType::s_instance, nullptr, nullptr,
                                             offsetOf(&TestChunk::m_alias), true, nullptr, nullptr, nullptr, nullptr,
                                             0);
inline tvFieldRegistration s_chunkValueField("value", &s_chunkType, &tvLibInt32Type::s_instance, nullptr, nullptr,
                                             offsetOf(&TestChunk::m_value), true, nullptr, nullptr, nullptr, nullptr,
                                             0);
// The suffix and the hook are what make this root chunked; the other types in this header pass
// null for both.
inline tvTypeRegistrationOf<TestChunked> s_chunkedType("TestChunked", "TestChunked", nullptr, false, ".kld",
                                                       chunkedLoadHook, nullptr, &testRegistry());
// chunkName goes in the ninth argument, the place for a text key getter. The integer-keyed vector
// further down uses the tenth.
inline tvFieldRegistration s_chunksField("chunks", &s_chunkedType, &tvLibKeyedPtrArrayType::s_instance, &s_chunkType,
                                         nullptr, offsetOf(&TestChunked::m_chunks), false, nullptr, chunkName, nullptr,
                                         nullptr, 0);
// Not required, because the hook builds the tree from the chunks.
inline tvFieldRegistration s_aliasesField("aliases", &s_chunkedType, &tvLibIndexType::s_instance, nullptr, nullptr,
                                          offsetOf(&TestChunked::m_aliases), false, nullptr, nullptr, nullptr, nullptr,
                                          0);
inline tvFieldRegistration s_firstField("first", &s_chunkedType, &tvLibRuntimePtrType::s_instance, &s_chunkType,
                                        nullptr, offsetOf(&TestChunked::m_first), false, nullptr, nullptr, nullptr,
                                        nullptr, 0);

// A library of vectors: records with a text each, owned polymorphic parts,
// and records keyed by their first integer.
struct TestItem
{
    tvLibString m_label;
    int32_t m_weight;
};

// m_id has to stay the first member: the key class below describes the key at offset 0, which
// matches a bin only while nothing precedes it.
struct TestBin
{
    int32_t m_id;
    tvLibIntegerKey m_node;
};

// The class an integer key node reads its key through.
struct TestBinId
{
    int32_t m_id;
};

struct TestShelf
{
    tvLibArrayValue m_items;
    tvLibPtrArrayValue m_parts;
    tvLibKeyedArrayValue m_bins;
};

// Finds the key node of a bin, as chunkName does for a chunk, but returns it untyped.
inline void* binNode(void* element) { return &static_cast<TestBin*>(element)->m_node; }

inline tvTypeRegistrationOf<TestItem> s_itemType("TestItem", "item", nullptr, false, nullptr, nullptr, nullptr,
                                                 &testRegistry());
inline tvFieldRegistration s_labelField("label", &s_itemType, &tvLibStringType::s_instance, nullptr, nullptr,
                                        offsetOf(&TestItem::m_label), true, nullptr, nullptr, nullptr, nullptr, 0);
inline tvFieldRegistration s_weightField("weight", &s_itemType, &tvLibInt32Type::s_instance, nullptr, nullptr,
                                         offsetOf(&TestItem::m_weight), true, nullptr, nullptr, nullptr, nullptr, 0);
inline tvTypeRegistrationOf<TestBinId> s_binIdType("TestBinId", "binId", nullptr, false, nullptr, nullptr, nullptr,
                                                   &testRegistry());
// The literal offset 0 is the position shared by TestBinId::m_id and TestBin::m_id.
inline tvFieldRegistration s_binIdIdField("id", &s_binIdType, &tvLibInt32Type::s_instance, nullptr, nullptr, 0, true,
                                          nullptr, nullptr, nullptr, nullptr, 0);
inline tvTypeRegistrationOf<TestBin> s_binType("TestBin", "bin", nullptr, false, nullptr, nullptr, nullptr,
                                               &testRegistry());
inline tvFieldRegistration s_binIdField("id", &s_binType, &tvLibInt32Type::s_instance, nullptr, nullptr,
                                        offsetOf(&TestBin::m_id), true, nullptr, nullptr, nullptr, nullptr, 0);
// Takes the key class TestBinId as its element type, not TestBin. The node is bookkeeping, so it
// is not required in the data.
inline tvFieldRegistration s_binNodeField("node", &s_binType, &tvLibIntKeyType::s_instance, &s_binIdType, nullptr,
                                          offsetOf(&TestBin::m_node), false, nullptr, nullptr, nullptr, nullptr, 0);
inline tvTypeRegistrationOf<TestShelf> s_shelfType("TestShelf", "TestShelf", nullptr, false, nullptr, nullptr, nullptr,
                                                   &testRegistry());
inline tvFieldRegistration s_itemsField("items", &s_shelfType, &tvLibArrayType::s_instance, &s_itemType, nullptr,
                                        offsetOf(&TestShelf::m_items), false, nullptr, nullptr, nullptr, nullptr, 0);
// Shares the part class with the catalog above, so a change to TestPart affects both libraries.
inline tvFieldRegistration s_partsField("parts", &s_shelfType, &tvLibPtrArrayType::s_instance, &s_partType, nullptr,
                                        offsetOf(&TestShelf::m_parts), false, nullptr, nullptr, nullptr, nullptr, 0);
inline tvFieldRegistration s_binsField("bins", &s_shelfType, &tvLibIntKeyedArrayType::s_instance, &s_binType, nullptr,
                                       offsetOf(&TestShelf::m_bins), false, nullptr, nullptr, binNode, nullptr, 0);

} // namespace tvLibManagerTest
