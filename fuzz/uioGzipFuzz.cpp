// uioGzipFuzz.cpp
// libFuzzer entry for the two gzip readers of outside files. The file
// reader's path, as the loading pipeline takes it for every file read whole:
// recognise a gzip image, take the size its trailer claims only within a
// budget, then inflate into a buffer of exactly that size. The scene graph's
// path: the "Inflate" filter of a read-mode open over the same bytes, read
// to the end in pieces. A crash, an out-of-bounds access, an allocation past
// the budget or more output than deflate can make of the input is a fault; a
// refused or damaged image is not.
#include "common/utility/uio/uioFileReader.h"
#include "scenegraph/io/PSSGGzipStream.h"
#include "scenegraph/io/PSSGMemoryStream.h"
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

void fuzzFileReader(const uint8_t* data, size_t size)
{
    using Tarvel::uioFileReader;
    uint64_t inflatedSize = 0;
    if (!uioFileReader::getGzipSize(data, size, c_budget, &inflatedSize))
        return;
    // A size that is accepted is never more than the budget, nor more than
    // deflate can make of the input.
    if (inflatedSize > c_budget || inflatedSize > uint64_t(size) * uioFileReader::c_deflateMaximumRatio)
        std::abort();
    std::vector<uint8_t> inflated(inflatedSize);
    uioFileReader::inflateBuffer(data, size, inflated.data(), inflatedSize);
}

void fuzzFilter(const uint8_t* data, size_t size)
{
    // The caller's bytes, not owned: the stream only reads them.
    auto* source =
        new PSSG::PMemoryStream("fuzz.pgz", "fuzz:", const_cast<uint8_t*>(data), size, false, PSSG::PSTREAM_INPUT);
    // The filter passes as a read-mode open runs them: until one changes
    // nothing (nested members unwrap one per pass).
    PSSG::PStream* stream = source;
    for (int pass = 0; pass < 8; ++pass)
    {
        PSSG::PStream* filtered = PSSG::PInflateStream::s_filter(stream);
        if (filtered == nullptr)
        {
            delete stream;
            return;
        }
        if (filtered == stream)
            break;
        stream = filtered;
    }
    static uint8_t piece[4096];
    uint64_t total = 0;
    while (const uint64_t got = stream->read(piece, sizeof(piece)))
    {
        total += got;
        if (total > c_budget)
            break;
    }
    delete stream;
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    Tarvel::tviPreInitEngine();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzFileReader(data, size);
    fuzzFilter(data, size);
    return 0;
}
