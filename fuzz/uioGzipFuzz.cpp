// uioGzipFuzz.cpp
// libFuzzer entry for the gzip path of the file reader, as the loading
// pipeline takes it for every file read whole: recognise a gzip image, take
// the size its trailer claims only within a budget, then inflate into a
// buffer of exactly that size. A crash, an out-of-bounds access or an
// allocation past the budget is a fault; a refused image is not.
#include "common/utility/uio/uioFileReader.h"
#include "scenegraph/os/PSSGMemorySystem.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace
{
// The budget for the inflated data: a loader's limit, small enough that no
// input makes the fuzzer take much memory.
constexpr uint64_t c_budget = uint64_t(16) << 20;
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    Tarvel::tviPreInitEngine();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using Tarvel::uioFileReader;
    uint64_t inflatedSize = 0;
    if (!uioFileReader::getGzipSize(data, size, c_budget, &inflatedSize))
        return 0;
    // A size that is accepted is never more than the budget, nor more than
    // deflate can make of the input.
    if (inflatedSize > c_budget || inflatedSize > uint64_t(size) * uioFileReader::c_deflateMaximumRatio)
        std::abort();
    std::vector<uint8_t> inflated(inflatedSize);
    uioFileReader::inflateBuffer(data, size, inflated.data(), inflatedSize);
    return 0;
}
