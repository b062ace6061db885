// PSSGPngFuzz.cpp
// libFuzzer entry for the PNG texture reader: every input is read into a
// texture of a fresh database, as a PNG image file is. A crash, a leak, an
// out-of-bounds access or a libpng jump that escapes is a reader fault; a
// refused file is not.
#include "fuzz/PSSGFuzzSetup.h"
#include "scenegraph/extra/PSSGExtraTextureFile.h"
#include "scenegraph/io/PSSGMemoryStream.h"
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
    PSSG::PResult result = PSSG::PE_RESULT_UNKNOWN_ERROR;
    PSSG::PObject* texture = database.createObject(&PSSG::PTexture::s_element, "texture", &result);
    PSSGFuzz::require(texture != nullptr && database.addObject(texture) == PSSG::PE_RESULT_NO_ERROR, "texture");
    PSSG::PMemoryStream stream("fuzz.png", "", const_cast<uint8_t*>(data), size, false, PSSG::PSTREAM_INPUT);
    PSSG::Extra::readPNGTexture(&stream, static_cast<PSSG::PTexture*>(texture));
    return 0;
}
