// PSSGDatabaseReaderFuzz.cpp
// libFuzzer entry for the scene-graph database readers: every input goes
// through the same door as a file loaded into memory, so the form detection,
// the binary reader and the XML reader all see it. A crash, a leak or an
// out-of-bounds access here is a reader fault; a refused input is not.
#include "fuzz/PSSGFuzzSetup.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    PSSGFuzz::setUp();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    PSSG::PResult result = PSSG::PE_RESULT_NO_ERROR;
    PSSG::PDatabase* database = PSSG::PDatabaseReadWrite::loadFromMemory(data, size, &result);
    // A database comes back only on success, and a failure always names
    // its reason.
    if ((database != nullptr) != (result == PSSG::PE_RESULT_NO_ERROR))
        std::abort();
    delete database;
    return 0;
}
