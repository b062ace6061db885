// PSSGDdsFuzz.cpp
// libFuzzer entry for the texture file readers: every input is read by the
// "dds" handler into a texture of a fresh database, as a texture file named
// by a material is. A crash, a leak or an out-of-bounds access is a reader
// fault; a refused file is not.
#include "fuzz/PSSGFuzzSetup.h"
#include "scenegraph/io/PSSGMemoryStream.h"
#include "scenegraph/render/PSSGExtraDdsHandler.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    PSSGFuzz::setUp();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    PSSG::PDatabase database("fuzz", nullptr);
    PSSGFuzz::require(database.isValid(), "database");
    PSSG::PMemoryStream stream("fuzz.dds", "", const_cast<uint8_t*>(data), size, false, PSSG::PSTREAM_INPUT);
    PSSG::Extra::loadDdsTexture(&stream, &database);
    return 0;
}
