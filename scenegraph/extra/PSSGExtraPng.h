// PSSGExtraPng.h
// The glue between libpng and scene-graph streams that the PNG texture
// reader and the PNG texture writer share: error and warning callbacks,
// stream read and write callbacks, and row loops that turn 16-bit samples
// between PNG's order (most significant byte first) and the textures'.
//
// A libpng error leaves through png_jmpbuf: the error callback records the
// message (with the stream's name) in PError and long-jumps back to the
// setjmp of the calling reader or writer, so no C++ exception ever crosses
// libpng's C frames. The frames a jump skips (the code between that setjmp
// and libpng) must hold nothing with a destructor. Every routine here may
// jump: call them only under such a setjmp.
#pragma once

#include <png.h>

#include <cstddef>
#include <cstdint>

namespace PSSG
{
namespace Extra
{
// libpng error function: records "PNG file <stream> refused: <message>"
// (the stream is the I/O pointer, when set) and jumps to png_jmpbuf.
void pngErrorCallback(png_structp png, png_const_charp message);
// libpng warning function: nothing.
void pngWarningCallback(png_structp png, png_const_charp message);
// libpng read function over the PSSG::PStream registered as I/O pointer; a
// short read is a libpng error ("the file is cut short").
void pngReadCallback(png_structp png, png_bytep data, size_t length);
// libpng write function over that stream; a failed write is a libpng error.
void pngWriteCallback(png_structp png, png_bytep data, size_t length);
// libpng flush function: nothing (the caller closes its stream).
void pngFlushCallback(png_structp png);

// rowCount rows read into data, pitch bytes apart (samplesPerRow unused).
void readPNGRows8(png_structp png, uint8_t* data, uint32_t pitch, uint32_t samplesPerRow, uint32_t rowCount);
// The same, with the two bytes of each of the samplesPerRow 16-bit samples
// of a row exchanged after it was read.
void readPNGRows16(png_structp png, uint8_t* data, uint32_t pitch, uint32_t samplesPerRow, uint32_t rowCount);
// rowCount rows written from data, pitch bytes apart (samplesPerRow unused).
void writePNGRows8(png_structp png, const uint8_t* data, uint32_t pitch, uint32_t samplesPerRow, uint32_t rowCount);
// The same through a scratch row from the engine heap (the error callback
// frees it when a row fails) holding the samplesPerRow 16-bit samples of
// each row with their two bytes exchanged.
void writePNGRows16(png_structp png, const uint8_t* data, uint32_t pitch, uint32_t samplesPerRow, uint32_t rowCount);
} // namespace Extra
} // namespace PSSG
