// PSSGDatabaseSeedWriter.cpp
// Writes the seed inputs of the database-reader fuzzer: one small database,
// saved in the binary and in the XML form, so that fuzzing starts from
// files the readers accept rather than from the magic alone. Usage:
// fuzz_database_seeds <folder>.
#include "fuzz/PSSGFuzzSetup.h"
#include "scenegraph/PSSGMemoryStream.h"

#include <cstdio>
#include <string>

namespace
{
using namespace PSSG;

bool writeFile(const std::string& path, const PMemoryStream& stream)
{
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr)
        return false;
    const size_t size = static_cast<size_t>(const_cast<PMemoryStream&>(stream).getSize());
    const bool ok = std::fwrite(stream.getBuffer(), 1, size, file) == size;
    return std::fclose(file) == 0 && ok;
}
} // namespace

int main(int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
        return 2;
    }
    PSSGFuzz::setUp();
    PDatabase database("seed", nullptr);
    PSSGFuzz::require(database.isValid(), "database");
    const char* names[] = {"first", "second"};
    for (int i = 0; i < 2; ++i)
    {
        PResult result = PE_RESULT_NO_ERROR;
        PObject* object = database.createObject(&PBinaryObject::s_element, names[i], &result);
        PSSGFuzz::require(object != nullptr, "binary object");
        static unsigned char bytes[] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
        static_cast<PBinaryObject*>(object)->setData(sizeof(bytes) - i * 4, bytes, false);
        PSSGFuzz::require(database.addObject(object) == PE_RESULT_NO_ERROR, "add object");
    }
    int failures = 0;
    for (bool binary : {true, false})
    {
        PMemoryStream stream(1024, PSTREAM_OUTPUT);
        const PResult result = PDatabaseReadWrite::save(&database, &stream, binary, nullptr, nullptr, -1);
        const std::string path = std::string(argv[1]) + (binary ? "/seed.pssg" : "/seed.xml");
        if (result != PE_RESULT_NO_ERROR || !writeFile(path, stream))
        {
            std::fprintf(stderr, "writing %s failed (result %d)\n", path.c_str(), static_cast<int>(result));
            ++failures;
        }
    }
    return failures == 0 ? 0 : 1;
}
