// tvLibImageFuzz.cpp
// libFuzzer entry for data-library images (".klb" caches): every input is
// handed to the library manager's instantiate, as a cache read from disk is,
// which checks the image, copies and relocates its data block, gives every
// polymorphic object its class and publishes the library; the library is
// then unloaded. A crash, a leak or an out-of-bounds access is a fault of the
// image checks; a refused image is not.
#include "fuzz/tvLibFuzzManager.h"
#include "scenegraph/os/PSSGMemorySystem.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    Tarvel::tviPreInitEngine();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > UINT32_MAX)
        return 0;
    tvLibFuzz::MemoryLibraryManager manager;
    manager.instantiate("fuzz.kli", data, uint32_t(size));
    manager.unloadAll();
    return 0;
}
