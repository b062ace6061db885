// wgaLevelStateFuzz.cpp
// libFuzzer entry for level states as save games hold them: the first byte
// chooses the stream form (bit 0: binary, bit 1: string table), the rest is
// the state's bytes. A stand-in gameplay library walks whatever game-parser
// stream it finds, trying every value kind on every element, skipping what
// it cannot read. A crash, a leak or an out-of-bounds access is a reader
// fault; a refused state is not.
#include "engine/world/worldgame/wgaGameParser.h"
#include "engine/world/worldgame/wgaLevelState.h"
#include "fuzz/PSSGFuzzSetup.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace
{
using namespace Tarvel;

const CommonCore::tvEnumDesc<uint32_t> c_table[] = {{"A", 1}, {"B", 2}, {"C", 4}, {nullptr, 0}};

// One value of any kind at the parser's position; the failure of each try is
// cleared before the next. An empty key matches every stored name.
bool readAnyValue(wgaGameParser& parser)
{
    float floats[16];
    char name[65];
    unsigned char bytes[64];
    int32_t integer = 0;
    uint32_t unsignedValue = 0;
    uint16_t shortValue = 0;
    CommonCore::tvString string;
    CommonCore::tvUniString uni;
    CommonCore::tvFileName file;
    // A try that fails marks the block failed: clear it for the next kind.
    auto attempt = [&parser](bool read)
    {
        if (!read)
            parser.setFailed(false);
        return read;
    };
    return attempt(parser.exchangeInt("", integer)) || attempt(parser.exchangeUnsignedInt("", unsignedValue)) ||
           attempt(parser.exchangeUnsignedShort("", shortValue)) || attempt(parser.exchangeFloat("", floats[0])) ||
           attempt(parser.exchangeVector3("", floats)) || attempt(parser.exchangeVector4("", floats)) ||
           attempt(parser.exchangeMatrix4("", floats)) || attempt(parser.exchangeColor("", floats)) ||
           attempt(parser.exchangeFlags("", unsignedValue, c_table)) || attempt(parser.exchangeName65("", name)) ||
           attempt(parser.exchangeString("", string)) || attempt(parser.exchangeFileName("", file)) ||
           attempt(parser.exchangeUniString("", uni)) || attempt(parser.readBuffer("", bytes, sizeof(bytes)));
}

bool walkState(tviGameParser& gameParser, void*, int32_t)
{
    auto& parser = static_cast<wgaGameParser&>(gameParser);
    for (int32_t blocks = 0; blocks < 64 && !parser.isAtEnd(); ++blocks)
    {
        const char* name = nullptr;
        if (!parser.beginBlock(&name))
        {
            parser.setFailed(false);
            if (!parser.nextBlock())
                break;
            continue;
        }
        for (int32_t values = 0; values < 256 && readAnyValue(parser); ++values)
        {
        }
        if (parser.beginBlock(nullptr))
            parser.nextBlock(); // a nested block: passed over whole
        parser.skipBlock();
        parser.endBlock();
    }
    return parser.isAtEnd();
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    PSSGFuzz::setUp();
    wgaLevelState::s_setGameOperation(&walkState);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    // The state copies the bytes: the reader may not rely on the input buffer.
    wgaLevelState state(nullptr, "fuzz");
    if (state.setData(static_cast<uint32_t>(size - 1), nullptr, true) != PSSG::PE_RESULT_NO_ERROR)
        return 0;
    if (size > 1)
        std::memcpy(state.getData(), data + 1, size - 1);
    state.setStreamForm((data[0] & 1) != 0, (data[0] & 2) != 0 ? 1 : 0);
    state.readLevelState(nullptr, 0);
    return 0;
}
