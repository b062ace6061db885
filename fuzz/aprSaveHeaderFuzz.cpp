// aprSaveHeaderFuzz.cpp
// libFuzzer entry for the save-file header reader: every input is taken as
// the first bytes of a ".zsav" file, as the save listing reads them, and the
// listed entry is filled from it. A crash or an out-of-bounds access is a
// reader fault; a refused header is not.
#include "engine/appli/aprSavedGame.h"
#include "fuzz/PSSGFuzzSetup.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    PSSGFuzz::setUp();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Tarvel::aprSaveHeader header;
    const bool valid = header.read(data, size);
    Tarvel::aprSavedGame game;
    game.setFromHeader(header, valid);
    // A header that reads writes back to the same values.
    if (valid)
    {
        uint8_t again[Tarvel::aprSaveHeader::c_size];
        header.write(again);
        Tarvel::aprSaveHeader reread;
        PSSGFuzz::require(reread.read(again, sizeof(again)) && reread.m_kind == header.m_kind &&
                              reread.m_payloadSize == header.m_payloadSize && reread.m_fileTime == header.m_fileTime,
                          "header round trip");
    }
    return 0;
}
