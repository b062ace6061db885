// uprPackWriter.h
// Test helper: builds pack archives (.kpk) and their tables (.ktc) in memory
// and writes them to disk, and patches single table fields so that tests can
// make the broken variants a reader must refuse.
#pragma once

#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace Tarvel
{
namespace uprPackWriter
{
constexpr uint32_t c_headerSize = 12;
constexpr uint32_t c_entrySize = 72;
constexpr uint32_t c_nameOffsetField = 40;
constexpr uint32_t c_dataOffsetField = 48;
constexpr uint32_t c_sizeField = 56;
constexpr uint32_t c_lastWriteTimeField = 64;

struct uprPackedFile
{
    std::string name;
    std::string data;
    uint64_t lastWriteTime = 0;
};

struct uprPack
{
    std::string pack;  // the .kpk bytes
    std::string table; // the .ktc bytes
};

inline void putU32(std::string& bytes, size_t offset, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes[offset + i] = char((value >> (8 * i)) & 0xFF);
}

inline void putU64(std::string& bytes, size_t offset, uint64_t value)
{
    for (int i = 0; i < 8; ++i)
        bytes[offset + i] = char((value >> (8 * i)) & 0xFF);
}

// Offset of a field of entry index in the table.
inline size_t fieldOffset(uint32_t index, uint32_t field) { return c_headerSize + size_t(c_entrySize) * index + field; }

// Files are laid out in order, each starting at a multiple of alignment.
// The reserved bytes of each entry are filled with 0xEE: a reader must not
// depend on them.
inline uprPack build(const std::vector<uprPackedFile>& files, uint64_t alignment = 1)
{
    uprPack result;
    std::string names;
    result.table.assign(c_headerSize + c_entrySize * files.size(), '\0');
    std::memcpy(result.table.data(), "KTOC", 4);
    putU32(result.table, 4, 1);
    putU32(result.table, 8, uint32_t(files.size()));
    for (uint32_t i = 0; i < files.size(); ++i)
    {
        const uprPackedFile& file = files[i];
        while (result.pack.size() % alignment != 0)
            result.pack.push_back('\0');
        std::memset(result.table.data() + fieldOffset(i, 0), 0xEE, c_nameOffsetField);
        putU32(result.table, fieldOffset(i, c_nameOffsetField), uint32_t(names.size()));
        putU32(result.table, fieldOffset(i, c_nameOffsetField + 4), 0xEEEEEEEEu);
        putU64(result.table, fieldOffset(i, c_dataOffsetField), result.pack.size());
        putU64(result.table, fieldOffset(i, c_sizeField), file.data.size());
        putU64(result.table, fieldOffset(i, c_lastWriteTimeField), file.lastWriteTime);
        result.pack += file.data;
        names += file.name;
        names.push_back('\0');
    }
    result.table += names;
    return result;
}

inline void writeBytes(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
}

// Writes folder/<stem>.kpk and folder/<stem>.ktc.
inline void write(const std::string& folder, const std::string& stem, const uprPack& pack)
{
    writeBytes(folder + "/" + stem + ".kpk", pack.pack);
    writeBytes(folder + "/" + stem + ".ktc", pack.table);
}
} // namespace uprPackWriter
} // namespace Tarvel
