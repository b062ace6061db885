// PSSGExtraDdsHandler.h
// The "dds" texture handler: turns a DDS image file into a texture of the
// database it is loaded for, and writes a texture's levels as a DDS file.
// It reads plain 2D textures and complete cube maps with their mip chains
// (24-bit files widened to four bytes a texel), from the classic header or
// the extended (DXGI format) one, and volume files as 3D textures of the
// right shape without their texels. Everything the header claims is checked
// against the texture rules and the bytes the stream holds before anything
// is allocated: a malformed or unsupported file is refused with a message
// through PError, never read past its end.
#pragma once

#include "common/commoncore/tvExport.h"
#include "scenegraph/os/PSSGResult.h"

#include <cstdint>

namespace PSSG
{
class PDatabase;
class PObject;
class PStream;
class PTexture;
class PTextureHandler;

namespace Extra
{
// The handler's priority: the middle of the range, so a project handler can
// go before or after it.
constexpr uint32_t c_ddsHandlerPriority = 128;

// The handler record ("dds", c_ddsHandlerPriority, loadDdsTexture).
TV_EXPORT PTextureHandler& getDdsTextureHandler();
// Start-up lists the handler; shut-down unlists it. Both may be repeated.
TV_EXPORT void registerDdsTextureHandler();
TV_EXPORT void unregisterDdsTextureHandler();

// Reads a DDS file from the stream's position into a new texture (a cube
// map for a cube-map file) added to database under a name unused there;
// null, with the reason in PError, for data that is not a DDS file, a shape
// or format the texture cannot hold, or a file shorter than its levels.
TV_EXPORT PObject* loadDdsTexture(PStream* stream, PDatabase* database);

// The texel format a classic header's pixel format stands for, or
// c_ddsFormatNotSupported. header: the 124 bytes after the signature.
constexpr int32_t c_ddsFormatNotSupported = 37;
TV_EXPORT int32_t s_getDDSTexelFormat(const uint8_t* header);

// Writes "DDS ", the header and every level (each cube face with its own
// levels) to stream. 5 for a stream that is not open for output, 24 for a
// format a DDS file cannot name here (BC2 among them), 9 when a write fails
// or a level holds fewer bytes than the file gives it.
TV_EXPORT PResult s_writeDDS(const PTexture* texture, PStream* stream);
} // namespace Extra
} // namespace PSSG
