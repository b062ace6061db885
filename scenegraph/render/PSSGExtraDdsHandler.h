// PSSGExtraDdsHandler.h
// The "dds" texture handler: turns a DDS image file into a texture of the
// database it is loaded for. It reads plain 2D textures and complete cube
// maps with their mip chains, in the block-compressed, 8-bit, 16-bit and
// float formats the texture element knows, from the classic header or the
// extended (DXGI format) one. Everything the header claims is checked
// against the texture rules and the bytes the stream holds before anything
// is allocated: a malformed or unsupported file is refused with a message
// through PError, never read past its end.
#pragma once

#include "common/commoncore/tvExport.h"

#include <cstdint>

namespace PSSG
{
class PDatabase;
class PObject;
class PStream;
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
} // namespace Extra
} // namespace PSSG
