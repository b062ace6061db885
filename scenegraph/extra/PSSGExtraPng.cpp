// PSSGExtraPng.cpp
// libpng callbacks and row loops over scene-graph streams.
#include "scenegraph/extra/PSSGExtraPng.h"

#include "scenegraph/os/PSSGError.h"
#include "scenegraph/os/PSSGMemorySystem.h"
#include "scenegraph/os/PSSGStream.h"

#include <cstring>

namespace PSSG
{
namespace Extra
{
namespace
{
// The scratch row of writePNGRows16 while it writes: a libpng error jumps
// past its end, so the error callback frees it.
thread_local uint8_t* t_scratchRow = nullptr;

PStream* streamOf(png_structp png) { return static_cast<PStream*>(png_get_io_ptr(png)); }

void swapSampleBytes(uint8_t* row, uint32_t samples)
{
    for (uint32_t i = 0; i < samples; ++i)
    {
        const uint8_t first = row[2 * i];
        row[2 * i] = row[2 * i + 1];
        row[2 * i + 1] = first;
    }
}
} // namespace

void pngErrorCallback(png_structp png, png_const_charp message)
{
    const PStream* stream = streamOf(png);
    const char* name = stream != nullptr && stream->getName()[0] != 0 ? stream->getName() : "(unnamed)";
    PError::setLastError("PNG file %s refused: %s", name, message != nullptr ? message : "libpng error");
    PFree(t_scratchRow);
    t_scratchRow = nullptr;
    png_longjmp(png, 1);
}

void pngWarningCallback(png_structp, png_const_charp) {}

void pngReadCallback(png_structp png, png_bytep data, size_t length)
{
    PStream* stream = streamOf(png);
    if (stream == nullptr || stream->read(data, length) != length)
        png_error(png, "the file is cut short");
}

void pngWriteCallback(png_structp png, png_bytep data, size_t length)
{
    PStream* stream = streamOf(png);
    if (stream == nullptr || !stream->write(data, length))
        png_error(png, "a write to the stream failed");
}

void pngFlushCallback(png_structp) {}

void readPNGRows8(png_structp png, uint8_t* data, uint32_t pitch, uint32_t, uint32_t rowCount)
{
    for (uint32_t row = 0; row < rowCount; ++row)
        png_read_row(png, data + size_t(row) * pitch, nullptr);
}

void readPNGRows16(png_structp png, uint8_t* data, uint32_t pitch, uint32_t samplesPerRow, uint32_t rowCount)
{
    for (uint32_t row = 0; row < rowCount; ++row)
    {
        uint8_t* target = data + size_t(row) * pitch;
        png_read_row(png, target, nullptr);
        swapSampleBytes(target, samplesPerRow);
    }
}

void writePNGRows8(png_structp png, const uint8_t* data, uint32_t pitch, uint32_t, uint32_t rowCount)
{
    for (uint32_t row = 0; row < rowCount; ++row)
        png_write_row(png, data + size_t(row) * pitch);
}

void writePNGRows16(png_structp png, const uint8_t* data, uint32_t pitch, uint32_t samplesPerRow, uint32_t rowCount)
{
    if (rowCount == 0)
        return;
    uint8_t* scratch = static_cast<uint8_t*>(PMalloc(pitch));
    PFree(t_scratchRow);
    t_scratchRow = scratch;
    for (uint32_t row = 0; row < rowCount; ++row)
    {
        std::memcpy(scratch, data + size_t(row) * pitch, size_t(samplesPerRow) * 2);
        swapSampleBytes(scratch, samplesPerRow);
        png_write_row(png, scratch);
    }
    t_scratchRow = nullptr;
    PFree(scratch);
}
} // namespace Extra
} // namespace PSSG
