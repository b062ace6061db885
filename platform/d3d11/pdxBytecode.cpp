// pdxBytecode.cpp
// The stand-in's shader container. Shaders are never compiled here: tests
// build containers with pdxBuildBytecode, and the device refuses anything
// that is not a whole, consistent container of the stage asked for.
#include "platform/d3d11/pdxStandIn.h"

#include <cstring>

namespace Platform
{
namespace
{
// Packs shader containers and reads them back: a 20-byte header of magic bytes and little-endian
// words, then one 44-byte record for each input, then the payload up to the end. Building and
// parsing share the constants and byte helpers here, so a change to the layout has to reach both.
// Parsing checks the header before it uses the counts in it, and reports the first problem through
// a bool and an optional message.
constexpr char kMagic[4] = {'P', 'D', 'X', 'B'};
constexpr uint32_t kVersion = 1;
constexpr size_t kHeaderBytes = 20;
constexpr size_t kSemanticBytes = 32;
constexpr size_t kInputBytes = kSemanticBytes + 12;

void put32(std::vector<uint8_t>& out, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

uint32_t get32(const uint8_t* bytes)
{
    return static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
           static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}

bool fail(std::string* error, const char* message)
{
    if (error)
        *error = message;
    return false;
}

} // namespace

std::vector<uint8_t> pdxBuildBytecode(pdxShaderStage stage, const std::vector<pdxSignatureEntry>& inputs,
                                      const std::string& payload)
{
    std::vector<uint8_t> out(kMagic, kMagic + 4);
    put32(out, kVersion);
    put32(out, stage);
    put32(out, static_cast<uint32_t>(inputs.size()));
    // The total counts the header too: one input and a 10-byte payload give 20 + 44 + 10 = 74, and
    // the parser insists on that exact length.
    put32(out, static_cast<uint32_t>(kHeaderBytes + inputs.size() * kInputBytes + payload.size()));
    for (const pdxSignatureEntry& input : inputs)
    {
        char name[kSemanticBytes] = {};
        // Copies at most 31 characters, so the zeroed array keeps a terminator; a longer semantic
        // is cut.
        input.m_semantic.copy(name, kSemanticBytes - 1);
        out.insert(out.end(), name, name + kSemanticBytes);
        put32(out, input.m_index);
        put32(out, input.m_type);
        put32(out, input.m_components);
    }
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
}

bool pdxParseBytecode(const void* bytecode, size_t length, pdxBytecodeInfo& info, std::string* error)
{
    if (bytecode == nullptr)
        return fail(error, "no bytecode");
    const uint8_t* bytes = static_cast<const uint8_t*>(bytecode);
    if (length < kHeaderBytes || std::memcmp(bytes, kMagic, 4) != 0)
        return fail(error, "not a shader container");
    if (get32(bytes + 4) != kVersion)
        return fail(error, "unknown container version");
    const uint32_t stage = get32(bytes + 8);
    const uint32_t count = get32(bytes + 12);
    const uint32_t total = get32(bytes + 16);
    if (stage >= PDX_STAGE_COUNT)
        return fail(error, "unknown shader stage");
    if (total != length)
        return fail(error, "container size differs from the length given");
    // Dividing the space left keeps a huge count from overflowing a product: 74 bytes leave 54,
    // room for one record, so a count of 2 is refused.
    if (count > (length - kHeaderBytes) / kInputBytes)
        return fail(error, "input signature runs past the container");
    // info stays as it was when the header is refused, but a bad entry further down leaves it
    // partly filled.
    info = pdxBytecodeInfo();
    info.m_stage = static_cast<pdxShaderStage>(stage);
    const uint8_t* cursor = bytes + kHeaderBytes;
    for (uint32_t i = 0; i < count; ++i, cursor += kInputBytes)
    {
        pdxSignatureEntry entry;
        const char* name = reinterpret_cast<const char*>(cursor);
        // A name that fills all 32 bytes has no terminator, so the length is bounded by the field.
        entry.m_semantic.assign(name, strnlen(name, kSemanticBytes));
        entry.m_index = get32(cursor + kSemanticBytes);
        const uint32_t type = get32(cursor + kSemanticBytes + 4);
        entry.m_components = get32(cursor + kSemanticBytes + 8);
        if (entry.m_semantic.empty() || type > PDX_COMPONENT_SINT || entry.m_components == 0 || entry.m_components > 4)
            return fail(error, "malformed input signature entry");
        entry.m_type = static_cast<pdxComponentType>(type);
        info.m_inputs.push_back(entry);
    }
    info.m_payload.assign(cursor, bytes + length);
    return true;
}

} // namespace Platform
