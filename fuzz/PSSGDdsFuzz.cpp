// PSSGDdsFuzz.cpp
// libFuzzer entry for the texture file readers: every input is read by the
// "dds" handler into a texture of a fresh database, as a texture file named
// by a material is, and what it reads is written back as a DDS file. A
// crash, a leak or an out-of-bounds access is a reader or writer fault; a
// refused file is not.
#include "fuzz/PSSGFuzzSetup.h"
#include "scenegraph/io/PSSGMemoryStream.h"
#include "scenegraph/render/PSSGExtraDdsHandler.h"
#include "scenegraph/render/PSSGTexture.h"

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
    if (auto* texture = static_cast<PSSG::PTexture*>(PSSG::Extra::loadDdsTexture(&stream, &database)))
    {
        PSSG::PMemoryStream output(1024, PSSG::PSTREAM_OUTPUT);
        PSSG::Extra::s_writeDDS(texture, &output);
    }
    return 0;
}
