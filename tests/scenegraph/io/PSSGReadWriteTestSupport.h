// PSSGReadWriteTestSupport.h
// The fixture of the database reader and writer tests: an object type with
// one attribute of every value kind and a data block, a concrete layer type,
// the registry set up with the classes the readers need, and a builder of
// big-endian byte files for the malformed-file cases.
#pragma once

#include "scenegraph/core/PSSGDatabase.h"
#include "scenegraph/core/PSSGElement.h"
#include "scenegraph/core/PSSGElementCatalogue.h"
#include "scenegraph/core/PSSGObject.h"
#include "scenegraph/core/PSSGRenderDataType.h"
#include "scenegraph/io/PSSGBinaryObject.h"
#include "scenegraph/io/PSSGBinaryParser.h"
#include "scenegraph/io/PSSGDatabaseReadWrite.h"
#include "scenegraph/io/PSSGLayer.h"
#include "scenegraph/io/PSSGMemoryStream.h"
#include "scenegraph/io/PSSGNamingConflict.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace ReadWriteTest
{
using namespace PSSG;

// An object with one attribute of each kind and an optional block of uints.
class Thing : public PObject
{
public:
    Thing(PDatabase* database, const char* name) : PObject(database, name) {}
    const PElement* getElement() const override { return &s_element; }

    int32_t m_count = 0;
    std::string m_label;
    float m_weight = 0.0f;
    float m_uv[2] = {};
    float m_position[4] = {};
    float m_colour[4] = {};
    int64_t m_stamp = 0;
    std::vector<uint32_t> m_block;

    static PResult load(PObject& object, PParser& parser)
    {
        Thing& thing = static_cast<Thing&>(object);
        ++s_loads;
        // Own attributes first: the base load moves the parser on.
        const char* label = nullptr;
        int32_t blockCount = 0;
        parser.exchangeInt(s_indices[0], thing.m_count);
        parser.exchangeString(s_indices[1], label);
        if (label != nullptr)
            thing.m_label = label;
        parser.exchangeFloat(s_indices[2], thing.m_weight);
        parser.getAttribute(s_indices[3], thing.m_uv);
        parser.exchangeFloat3(s_indices[4], thing.m_position);
        parser.exchangeFloat4(s_indices[5], thing.m_colour);
        parser.getAttribute(s_indices[6], &thing.m_stamp);
        parser.exchangeInt(s_indices[7], blockCount);
        PResult result = PObjectSerialization::loadBase(object, parser);
        if (result != PE_RESULT_NO_ERROR || blockCount <= 0)
            return result;
        if (blockCount > 1024 || parser.getCurrentElement() != &s_blockElement)
            return PE_RESULT_CORRUPT_DATA_SOURCE;
        thing.m_block.resize(static_cast<size_t>(blockCount));
        result = parser.readData(uintType(), thing.m_block.data(), static_cast<uint32_t>(blockCount));
        if (result != PE_RESULT_NO_ERROR)
            return result;
        parser.nextElement(true);
        parser.nextElement(true);
        return PE_RESULT_NO_ERROR;
    }

    static PResult save(PObject& object, PParser& parser)
    {
        Thing& thing = static_cast<Thing&>(object);
        ++s_saves;
        const char* label = thing.m_label.c_str();
        int32_t blockCount = static_cast<int32_t>(thing.m_block.size());
        PResult result = parser.exchangeInt(s_indices[0], thing.m_count);
        if (result == PE_RESULT_NO_ERROR)
            result = parser.exchangeString(s_indices[1], label);
        if (result == PE_RESULT_NO_ERROR)
            result = parser.exchangeFloat(s_indices[2], thing.m_weight);
        if (result == PE_RESULT_NO_ERROR)
            result = parser.writeAttribute(s_indices[3], PE_ATTRIBUTE_KIND_FLOAT2, thing.m_uv);
        if (result == PE_RESULT_NO_ERROR)
            result = parser.exchangeFloat3(s_indices[4], thing.m_position);
        if (result == PE_RESULT_NO_ERROR)
            result = parser.exchangeFloat4(s_indices[5], thing.m_colour);
        if (result == PE_RESULT_NO_ERROR)
            result = parser.writeAttribute(s_indices[6], PE_ATTRIBUTE_KIND_INT64, &thing.m_stamp);
        if (result == PE_RESULT_NO_ERROR)
            result = parser.exchangeInt(s_indices[7], blockCount);
        if (result == PE_RESULT_NO_ERROR)
            result = PObjectSerialization::saveBase(object, parser);
        if (result != PE_RESULT_NO_ERROR || blockCount == 0)
            return result;
        if ((result = parser.beginElement(&s_blockElement)) == PE_RESULT_NO_ERROR &&
            (result = parser.writeData(uintType(), thing.m_block.data(), static_cast<uint32_t>(blockCount))) ==
                PE_RESULT_NO_ERROR)
            result = parser.endElement(&s_blockElement);
        return result;
    }

    static const PDataTypeInfo* uintType() { return &PDataTypeInfo::s_builtIn[PDATATYPE_UINT]; }

    static inline int32_t s_indices[8] = {};
    static inline PAttributeDefinition s_attributes[8] = {
        {"count", &s_indices[0], PE_ATTRIBUTE_KIND_INT},       {"label", &s_indices[1], PE_ATTRIBUTE_KIND_STRING},
        {"weight", &s_indices[2], PE_ATTRIBUTE_KIND_FLOAT},    {"uv", &s_indices[3], PE_ATTRIBUTE_KIND_FLOAT2},
        {"position", &s_indices[4], PE_ATTRIBUTE_KIND_FLOAT3}, {"colour", &s_indices[5], PE_ATTRIBUTE_KIND_FLOAT4},
        {"stamp", &s_indices[6], PE_ATTRIBUTE_KIND_INT64},     {"blockCount", &s_indices[7], PE_ATTRIBUTE_KIND_INT},
    };
    static inline PElement s_element{"RWTESTTHING", &PObject::s_create<Thing>, &PObject::s_element, s_attributes, 8, 0};
    // The data block child: no class of its own.
    static inline PElement s_blockElement{"RWTESTBLOCK", nullptr, nullptr, nullptr, 0, 0};
    static inline std::atomic<int32_t> s_loads{0};
    static inline std::atomic<int32_t> s_saves{0};
};

// A layer whose sub-layer N lives in the file "sub<N>.pssg".
class Layer : public PDatabaseLayer
{
public:
    Layer(PDatabase* database, const char* name) : PDatabaseLayer(database, name) {}
    const PElement* getElement() const override { return &s_element; }
    bool isMasterLayer() const override { return false; }
    bool getFileName(char* buffer, size_t size) const override { return std::snprintf(buffer, size, "layer.pssg") > 0; }
    bool getSubLayerFileName(const char*, int32_t subLayer, char* buffer, size_t size) const override
    {
        const int written = std::snprintf(buffer, size, "sub%d.pssg", static_cast<int>(subLayer));
        return written > 0 && static_cast<size_t>(written) < size;
    }
    bool isExcluded() const override { return false; }
    static inline PElement s_element{
        "RWTESTLAYER", &PObject::s_create<Layer>, &PDatabaseLayer::s_element, nullptr, 0, 0};
};

inline void initialiseTables()
{
    ASSERT_EQ(PE_RESULT_NO_ERROR, PElement::initialisePrimes());
    ASSERT_EQ(PE_RESULT_NO_ERROR, PElement::initialiseListableTypes());
    ASSERT_EQ(PE_RESULT_NO_ERROR, PElement::initialiseAttributeIndexTable());
}

// Sets up the registry once for the reader and writer tests: the catalogue,
// the classes of the built-in types the readers need in place of the
// catalogue's stand-ins, and the test types.
class ReadWriteFixture : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        ASSERT_EQ(PE_RESULT_NO_ERROR, registerBuiltInElementTypes());
        s_swapped.clear();
        for (PElement* record : {&PBinaryObject::s_element, &PNamingConflict::s_element, &PDatabaseLayer::s_element})
            swapIn(*record);
        for (PElement* type : s_testTypes)
            PElement::s_register(*type);
        initialiseTables();
        ASSERT_EQ(PE_RESULT_NO_ERROR, PDatabase::initialise());
        ASSERT_EQ(PE_RESULT_NO_ERROR, PDatabase::initialiseSentinelPool());
        ASSERT_EQ(PE_RESULT_NO_ERROR, PObject::initialiseUserDataPool());
        ASSERT_TRUE(PBinaryObject::registerSerialization());
        ASSERT_TRUE(PNamingConflict::registerSerialization());
        ASSERT_TRUE(PDatabaseLayer::registerSerialization());
        ASSERT_TRUE(PObjectSerialization::registerType(&Thing::s_element, &Thing::load, &Thing::save));
    }

    static void TearDownTestSuite()
    {
        PObjectSerialization::unregisterType(&Thing::s_element);
        for (PElement* type : s_testTypes)
            PElementRegistry::s_get().unregisterElement(*type);
        // Give the catalogue its own records back.
        for (auto& swap : s_swapped)
        {
            PElementRegistry::s_get().unregisterElement(*swap.first);
            PElement::s_register(*swap.second);
        }
        s_swapped.clear();
        initialiseTables();
    }

    // Registers record in place of a catalogue stand-in of the same name.
    static void swapIn(PElement& record)
    {
        PElement* registered = PElement::tokeniseElement(record.getName());
        if (registered == &record)
            return;
        if (registered != nullptr)
            PElementRegistry::s_get().unregisterElement(*registered);
        PElement::s_register(record);
        if (registered != nullptr)
            s_swapped.push_back({&record, registered});
    }

    static inline PElement* const s_testTypes[] = {&Thing::s_element, &Thing::s_blockElement, &Layer::s_element};
    static inline std::vector<std::pair<PElement*, PElement*>> s_swapped;
};

// Builds big-endian files by hand, for the cases a writer never produces.
class ByteBuilder
{
public:
    ByteBuilder& u32(uint32_t value)
    {
        for (int shift = 24; shift >= 0; shift -= 8)
            m_bytes.push_back(static_cast<unsigned char>(value >> shift));
        return *this;
    }
    ByteBuilder& raw(const void* data, size_t size)
    {
        const unsigned char* bytes = static_cast<const unsigned char*>(data);
        m_bytes.insert(m_bytes.end(), bytes, bytes + size);
        return *this;
    }
    ByteBuilder& text(const char* value)
    {
        u32(static_cast<uint32_t>(std::strlen(value)));
        return raw(value, std::strlen(value));
    }
    // A size field whose value is filled in by end().
    ByteBuilder& begin()
    {
        m_open.push_back(m_bytes.size());
        return u32(0);
    }
    ByteBuilder& end()
    {
        const size_t position = m_open.back();
        m_open.pop_back();
        const uint32_t size = static_cast<uint32_t>(m_bytes.size() - position - 4);
        for (int i = 0; i < 4; ++i)
            m_bytes[position + i] = static_cast<unsigned char>(size >> (24 - 8 * i));
        return *this;
    }
    // "PSSG", the file length (open) and the schema counts.
    ByteBuilder& header(uint32_t attributes, uint32_t elements)
    {
        raw("PSSG", 4);
        begin();
        return u32(attributes).u32(elements);
    }
    // One schema element with its attributes (index, name) pairs.
    ByteBuilder& schemaElement(uint32_t index, const char* name,
                               std::initializer_list<std::pair<uint32_t, const char*>> attributes = {})
    {
        u32(index).text(name).u32(static_cast<uint32_t>(attributes.size()));
        for (const auto& attribute : attributes)
            u32(attribute.first).text(attribute.second);
        return *this;
    }
    // An element record: index, size (open), attribute block size (open).
    ByteBuilder& element(uint32_t index)
    {
        u32(index);
        begin();
        return begin();
    }
    ByteBuilder& attributeInt(uint32_t index, int32_t value)
    {
        return u32(index).u32(4).u32(static_cast<uint32_t>(value));
    }
    ByteBuilder& attributeText(uint32_t index, const char* value)
    {
        return u32(index).u32(static_cast<uint32_t>(4 + std::strlen(value))).text(value);
    }
    // Closes the attribute block; then children or data follow, then end().
    ByteBuilder& content() { return end(); }

    std::vector<unsigned char>& bytes() { return m_bytes; }

private:
    std::vector<unsigned char> m_bytes;
    std::vector<size_t> m_open;
};

// The bytes of an output memory stream.
inline std::vector<unsigned char> bytesOf(PMemoryStream& stream)
{
    const unsigned char* data = static_cast<const unsigned char*>(stream.getBuffer());
    return std::vector<unsigned char>(data, data + stream.getSize());
}

} // namespace ReadWriteTest
