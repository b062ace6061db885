// PSSGDdsTestFile.h
// The small writer of DDS files behind the tests of the "dds" texture
// handler and the seeds of its fuzz target: the classic header with its
// pixel format, the optional extended header, then the texels (a running
// byte pattern). Every field can be set to something a reader must refuse.
#pragma once

#include <cstdint>
#include <string>

namespace SceneTest
{
// A DDS file: the classic header with its pixel format, the optional
// extended header, then the texels (a running byte pattern).
struct DdsFile
{
    uint32_t m_width = 8;
    uint32_t m_height = 8;
    uint32_t m_mipCount = 1;
    // Pixel format: four-character code, or flags, bit count and masks.
    const char* m_fourCC = nullptr;
    uint32_t m_formatFlags = 0x41; // RGB with alpha
    uint32_t m_bitCount = 32;
    uint32_t m_masks[4] = {0xFF, 0xFF00, 0xFF0000, 0xFF000000};
    uint32_t m_caps2 = 0;
    uint32_t m_depth = 0; // volume files
    // Extended header ("DX10"): DXGI format, dimension, misc flags, array size.
    bool m_extended = false;
    uint32_t m_extendedWords[4] = {28, 3, 0, 1};
    // Texel bytes written; the level sizes when 0.
    uint64_t m_dataSize = 0;
    uint32_t m_headerSize = 124;
    std::string m_magic = "DDS ";

    static void word(std::string& bytes, uint32_t value)
    {
        for (int shift = 0; shift < 32; shift += 8)
            bytes.push_back(char(value >> shift));
    }

    std::string bytes(uint64_t levelBytes) const
    {
        std::string out = m_magic;
        word(out, m_headerSize);
        word(out, 0x1007 | (m_mipCount > 1 ? 0x20000u : 0u)); // caps, height, width, pixel format
        word(out, m_height);
        word(out, m_width);
        word(out, 0);
        word(out, m_depth);
        word(out, m_mipCount);
        for (int i = 0; i < 11; ++i)
            word(out, 0);
        word(out, 32);
        const char* code = m_extended ? "DX10" : m_fourCC;
        word(out, code != nullptr ? 0x4 : m_formatFlags);
        word(out, code != nullptr ? uint32_t(uint8_t(code[0])) | uint32_t(uint8_t(code[1])) << 8 |
                                        uint32_t(uint8_t(code[2])) << 16 | uint32_t(uint8_t(code[3])) << 24
                                  : 0);
        word(out, code != nullptr ? 0 : m_bitCount);
        for (uint32_t mask : m_masks)
            word(out, code != nullptr ? 0 : mask);
        word(out, 0x1000);
        word(out, m_caps2);
        word(out, 0);
        word(out, 0);
        word(out, 0);
        if (m_extended)
        {
            for (uint32_t value : m_extendedWords)
                word(out, value);
            word(out, 0);
        }
        const uint64_t count = m_dataSize != 0 ? m_dataSize : levelBytes;
        for (uint64_t i = 0; i < count; ++i)
            out.push_back(char(i * 7 + 1));
        return out;
    }
};
} // namespace SceneTest
