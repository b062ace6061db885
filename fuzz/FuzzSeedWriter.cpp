// FuzzSeedWriter.cpp
// Writes the seed inputs of the fuzz targets other than the database reader,
// each into a folder of its own below the corpus folder, from our own
// writers: library images built by the library manager from XML sources,
// XML files written by the XML writer (joined as ctXmlFuzzFiles.h says), the
// database seeds of the corpus folder gzip-compressed and packed into
// archives by the pack writer of the tests, DDS files of the DDS writer of
// the tests, PNG images of the tests' PNG writer and save-file headers of the
// header writer, and prefab files (".kpf" and ".kpftxt") and a level holding
// a patched prefab instance written by the prefab code, and the animation
// libraries of our library writer. Run it when a format changes.
// Usage: fuzz_seeds <corpus folder> (it reads the database seeds there).
#include "common/commoncore/tvMemory.h"
#include "common/commoncore/tvXmlDocument.h"
#include "common/utility/uio/uioFileSystem.h"
#include "common/xml/ctXmlWriter.h"
#include "engine/appli/aprSavedGame.h"
#include "engine/world/worldactor/wacPrefabLevelInstance.h"
#include "engine/world/worldcore/wcoReflectionManager.h"
#include "engine/world/worldextra/wexDatabase.h"
#include "fuzz/PSSGFuzzSetup.h"
#include "fuzz/ctXmlFuzzFiles.h"
#include "fuzz/tvLibFuzzManager.h"
#include "scenegraph/io/PSSGGzipStream.h"
#include "scenegraph/io/PSSGMemoryStream.h"
#include "tests/common/utility/uprPackWriter.h"
#include "tests/engine/display/displayanim/library/danAnimLibraryWriter.h"
#include "tests/scenegraph/PSSGDdsTestFile.h"
#include "tests/scenegraph/extra/PSSGExtraPngTestFile.h"

#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace
{
namespace fs = std::filesystem;
using CommonCore::tvXmlDocument;
using CommonCore::tvXmlElement;

// Builds each group of seeds in memory and sends every finished file through writeSeed. main
// prepares the engine once and then runs the groups one after another; the gzip and pack group
// alone needs seeds that are already in the corpus folder. The groups share this failure counter:
// a step that fails adds to it and the run goes on with what is left, so one run can report
// several problems. The exit code is taken from the counter at the very end.
int s_failures = 0;

// Creates the folder when it is missing and replaces an older seed of the same name, so the
// program can be run again over an existing corpus.
void writeSeed(const fs::path& folder, const std::string& name, const std::string& bytes)
{
    fs::create_directories(folder);
    std::ofstream out(folder / name, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
    // Closing flushes the buffered bytes, so a full disk may show only now. The one test after it
    // covers opening, writing and closing, because the stream keeps its error state.
    out.close();
    if (!out)
    {
        std::fprintf(stderr, "writing %s failed\n", (folder / name).c_str());
        ++s_failures;
    }
}

// An empty file counts as missing, and the caller then gets an empty string and carries on.
// writtenXml also uses this to fetch what the XML writer has just written.
std::string readSeed(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    // The extra parentheses around the first iterator keep the line from being parsed as the
    // declaration of a function.
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (bytes.empty())
    {
        std::fprintf(stderr, "the database seed %s is missing: write the corpus first\n", path.c_str());
        ++s_failures;
    }
    return bytes;
}

// ---- Library images ----------------------------------------------------------

void writeLibraryImages(const fs::path& folder)
{
    // The manager takes its sources from this in-memory list of names and XML texts, so no library
    // source files are needed on disk.
    tvLibFuzz::MemoryLibraryManager manager;
    manager.m_sources = {
        {"main.kli", R"(<TestLibrary count="5" title="hello"/>)"},
        {"catalog.kli", R"(<TestCatalog version="2"><part size="3"/></TestCatalog>)"},
        {"shelf.kli", R"(<TestShelf><items><item label="cup" weight="2"/><item label="jar" weight="5"/></items>)"
                      R"(<parts><part size="4"/></parts><bins><bin id="7"/><bin id="3"/></bins></TestShelf>)"},
        {"alpha.kld", R"(<chunk alias="first" value="1"/>)"},
        {"beta.kld", R"(<chunk alias="second" value="2"/>)"},
    };
    struct Library
    {
        const char* m_name;
        const CommonCore::tvTypeRegistration* m_chunkedType;
    };
    // The first three are built from the source of the same name with no chunked type. There is no
    // source called chunked.kli; that one is asked for with a chunked type instead.
    const Library libraries[] = {{"main.kli", nullptr},
                                 {"catalog.kli", nullptr},
                                 {"shelf.kli", nullptr},
                                 {"chunked.kli", &tvLibManagerTest::s_chunkedType}};
    for (const Library& library : libraries)
    {
        uint8_t* image = nullptr;
        uint32_t size = 0;
        // A library that does not build is counted and passed over, so the remaining ones still
        // get their seeds.
        if (!manager.buildImage(library.m_name, library.m_chunkedType, image, size))
        {
            std::fprintf(stderr, "the image of %s did not build\n", library.m_name);
            ++s_failures;
            continue;
        }
        // The size is given because an image is binary and may hold zero bytes, at which a plain C
        // string would end.
        writeSeed(folder, std::string(library.m_name) + ".klb", std::string(reinterpret_cast<char*>(image), size));
        // The image belongs to the caller once it is built. It goes back through the engine's own
        // memory functions, and only after writeSeed has received its copy.
        CommonCore::memoryFree(image, __FILE__, __LINE__);
    }
    manager.unloadAll();
}

// ---- XML files -----------------------------------------------------------------

// An element with attributes (name, value pairs) and a text, appended to parent.
tvXmlElement* element(CommonCore::tvXmlNode& parent, const char* name, std::vector<const char*> attributes = {},
                      const char* text = nullptr)
{
    // The new element is handed to parent and not deleted here; the returned pointer is for adding
    // children to it.
    auto* made = new tvXmlElement(name);
    // Steps over pairs: {"id", "2", "kept", "no"} adds id at 0 and kept at 2, then stops at 4. A
    // last name without a value is ignored, and an empty list adds nothing.
    for (size_t i = 0; i + 1 < attributes.size(); i += 2)
        made->addAttribute(attributes[i], attributes[i + 1]);
    if (text != nullptr)
        made->addText(text);
    parent.appendChild(made);
    return made;
}

// The bytes the XML writer writes for document.
std::string writtenXml(const tvXmlDocument& document, const fs::path& scratch)
{
    // The folder must exist before the file system below is rooted in it. Each call writes the
    // same written.xml there, so its text has to be read back before the next document is written.
    fs::create_directories(scratch);
    const std::u16string root = scratch.u16string();
    Tarvel::uioFileSystem fileSystem(nullptr, root.c_str());
    if (!CommonCore::ctXmlWriter::writeDocument(&document, "written.xml", nullptr, &fileSystem))
    {
        std::fprintf(stderr, "the XML writer failed in %s\n", scratch.c_str());
        ++s_failures;
        return std::string();
    }
    return readSeed(scratch / "written.xml");
}

// Builds two sets of linked documents as trees, turns each document into text with the real XML
// writer and joins the texts of a set into one seed.
void writeXmlFiles(const fs::path& folder, const fs::path& scratch)
{
    using FileSet = std::vector<tvXmlDocument*>;
    // Makes one empty document for each name in c_fileNames, so an index in the set is also an
    // index in that list. The documents are plain pointers that the loop at the end deletes.
    auto newSet = []()
    {
        FileSet files;
        for (const char* name : ctXmlFuzz::c_fileNames)
            files.push_back(new tvXmlDocument(CommonCore::tvFileName(name)));
        return files;
    };

    // Includes, copies of elements and of their children, variables.
    FileSet included = newSet();
    {
        tvXmlDocument& main = *included[0];
        tvXmlElement* variables = element(main, "XmlVariables");
        element(*variables, "XmlVariable", {"name", "colour", "value", "red"});
        tvXmlElement* defaults = element(main, "defaults", {"size", "2"});
        // The value is stored with its percent signs; colour is the variable declared above with
        // the value red.
        element(*defaults, "entry", {"colour", "%colour%"});
        tvXmlElement* config = element(main, "config", {"name", "main"});
        // The file names in these texts have to fit the slots filled: the code pairs part1.xml
        // with index 1, part2.xml with index 2 and part3.xml with index 3.
        element(*config, "include", {}, "part1.xml");
        element(*config, "includeChildNodes", {}, "defaults");
        // The inner call makes the copy element and the outer one puts includeNode inside it.
        element(*element(*config, "copy"), "includeNode", {}, "defaults");
        element(*included[1], "fromPart", {"id", "1"}, "text of part 1");
    }
    // Inherited files and elements, merging, compared attributes.
    FileSet inherited = newSet();
    {
        tvXmlDocument& main = *inherited[0];
        element(main, "inheritFrom", {}, "part2.xml");
        tvXmlElement* child = element(main, "child", {"inheritFrom", "base", "inheritFromComparedAttribute", "id"});
        // The base below has an s with id 2 as well as one with id 1, so comparing by id finds one
        // partner and one element that only the base has.
        element(*child, "s", {"id", "2"});
        element(*element(main, "merged", {"mergeFrom", "base"}), "x");
        tvXmlDocument& base = *inherited[2];
        // Makes the inheritance two files deep: the main file names part2.xml, which in turn names
        // part3.xml.
        element(base, "inheritFrom", {}, "part3.xml");
        tvXmlElement* baseElement = element(base, "base", {"b", "inherited"});
        element(*baseElement, "s", {"id", "1"});
        element(*baseElement, "s", {"id", "2", "kept", "no"});
        element(*element(*inherited[3], "shared", {"from", "part3"}), "deep", {}, "last");
    }
    struct Seed
    {
        const char* m_name;
        FileSet* m_files;
    };
    const Seed seeds[] = {{"include.xmls", &included}, {"inherit.xmls", &inherited}};
    for (const Seed& seed : seeds)
    {
        std::vector<std::string> texts;
        for (tvXmlDocument* document : *seed.m_files)
        {
            // A document left empty still adds an empty text, so that later texts keep their
            // place. In the inherited set index 1 is unused; without its empty text, part 2 would
            // move into the slot of part 1.
            texts.push_back(document->firstChildElement() != nullptr ? writtenXml(*document, scratch) : "");
            // The text has been taken, so the document can go. The set keeps the old pointer and
            // must not be used after this loop.
            delete document;
        }
        writeSeed(folder, seed.m_name, ctXmlFuzz::join(texts));
    }
}

// ---- gzip images and packs of the database seeds ---------------------------------

std::string gzipOf(const std::string& data)
{
    // Compresses data in a single call. The window bits are 15, the largest window, plus 16, which
    // makes zlib write a gzip header and trailer instead of its own.
    z_stream stream{};
    if (deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return std::string();
    // deflateBound gives the largest size the output can reach, so one deflate call with Z_FINISH
    // has room to end the stream. Any result but Z_STREAM_END is therefore a failure.
    std::string out(deflateBound(&stream, uLong(data.size())) + 32, '\0');
    // zlib declares its input pointer without const but does not write through it.
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    stream.avail_in = uInt(data.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = uInt(out.size());
    const bool done = deflate(&stream, Z_FINISH) == Z_STREAM_END;
    // Cuts off the unused part of the worst-case buffer, or leaves an empty string after a
    // failure.
    out.resize(done ? stream.total_out : 0);
    deflateEnd(&stream);
    if (!done)
        ++s_failures;
    return out;
}

// The gzip form that the scene graph's compressing stream writes.
std::string deflateStreamOf(const std::string& data)
{
    auto* out = new PSSG::PMemoryStream(0, PSSG::PSTREAM_OUTPUT);
    PSSG::PDeflateStream deflater(out);
    // close() has to come before the buffer is read, since a compressor holds back its last bytes
    // until it is finished.
    if (!deflater.write(data.data(), data.size()) || !deflater.close())
    {
        ++s_failures;
        return std::string();
    }
    // Copies the bytes while the deflater is still in scope.
    return std::string(static_cast<const char*>(out->getBuffer()), static_cast<size_t>(out->getSize()));
}

// Takes the corpus folder itself, not a folder below it, because it reads two seeds from the top
// level and writes into two different subfolders. If a seed is missing, the failure is counted and
// the files are made from an empty string.
void writeGzipAndPacks(const fs::path& corpus)
{
    const std::string binary = readSeed(corpus / "mesh.pssg");
    const std::string xml = readSeed(corpus / "seed.xml");
    writeSeed(corpus / "gzip", "mesh.pssg.gz", gzipOf(binary));
    writeSeed(corpus / "gzip", "seed.xml.gz", gzipOf(xml));
    // Empty data still gives a complete gzip member of 20 bytes: a ten-byte header, two bytes of
    // deflate data and an eight-byte trailer.
    writeSeed(corpus / "gzip", "empty.gz", gzipOf(""));
    // Nested members, as the filter unwraps them one per pass.
    writeSeed(corpus / "gzip", "nested.pgz", deflateStreamOf(deflateStreamOf(binary)));

    using Tarvel::uprPackWriter::uprPackedFile;
    // The first pack holds both seeds as they are. The second gathers the special cases: a member
    // that is itself gzip data, two entries with the same name and an entry without content.
    const std::vector<std::vector<uprPackedFile>> packs = {
        {{"mesh.pssg", binary, 0x01D0000000000000ull}, {"seed.xml", xml, 7}},
        {{"mesh.pgz", gzipOf(binary), 1}, {"a.txt", "a", 2}, {"a.txt", "second of the name", 3}, {"empty", "", 4}},
    };
    for (size_t i = 0; i < packs.size(); ++i)
    {
        const Tarvel::uprPackWriter::uprPack pack = Tarvel::uprPackWriter::build(packs[i], i == 0 ? 1 : 16);
        // One seed carries both parts of a pack, so four bytes in front give the table's length.
        // With a table of 100 bytes, the table fills offsets 4 to 103 and the pack starts at 104.
        std::string input(4, '\0');
        Tarvel::uprPackWriter::putU32(input, 0, uint32_t(pack.table.size()));
        writeSeed(corpus / "pack_archive", "pack" + std::to_string(i) + ".kpkt", input + pack.table + pack.pack);
    }
}

// ---- Save-file headers ------------------------------------------------------------------

void writeSaveHeaders(const fs::path& folder)
{
    // Each save kind gives two files, one for each header version, with the kind's number in the
    // name.
    for (uint32_t kind : {uint32_t(Tarvel::APR_SAVE_NUMBERED), uint32_t(Tarvel::APR_SAVE_QUICK)})
    {
        Tarvel::aprSaveHeader header;
        header.m_magic = Tarvel::aprSaveHeader::c_magic;
        std::snprintf(header.m_buildText, sizeof(header.m_buildText), "1.0.42");
        header.m_saveDataVersion = Tarvel::aprSaveHeader::c_saveDataVersion;
        header.m_fileTime = 134419035090000000ull;
        header.m_description.m_displayText[0] = u'A';
        header.m_description.m_fullInstallation = 1;
        header.m_payloadSize = 9;
        header.m_kind = kind;
        // The buffer gets its full size first, because write() fills it through a bare pointer.
        std::string bytes(Tarvel::aprSaveHeader::c_size, '\0');
        header.write(reinterpret_cast<uint8_t*>(bytes.data()));
        writeSeed(folder, "v10_kind" + std::to_string(kind) + ".hdr", bytes);
        // The version-9 form of the same header: the older layout's offsets.
        std::string old(Tarvel::aprSaveHeader::c_size, '\0');
        // Together the copies keep bytes 0 to 151, apart from byte 3, which becomes 9. Byte 152 is
        // set to 1 and 153 to 155 stay zero. Each replacement has the length of what it replaces,
        // so the header keeps its size.
        old.replace(0, 48, bytes, 0, 48);
        old[3] = 0x09;
        old.replace(48, 104, bytes, 48, 104);
        old[152] = 1;
        // The last two four-byte fields stand four bytes earlier in the older form: 160 to 163
        // move to 156, and 164 to 167 move to 160.
        old.replace(156, 4, bytes, 160, 4);
        old.replace(160, 4, bytes, 164, 4);
        writeSeed(folder, "v9_kind" + std::to_string(kind) + ".hdr", old);
    }
}

// ---- Level states ----------------------------------------------------------------------

// The gameplay data of the seeds: a block of every value kind, a nested
// block and a second block.
bool writeSeedState(Tarvel::tviGameParser& parser, void*, int32_t)
{
    // The entry with the null name ends the table.
    static const CommonCore::tvEnumDesc<uint32_t> table[] = {{"A", 1}, {"B", 2}, {"C", 4}, {nullptr, 0}};
    int32_t integer = -7;
    // 5 is 1 + 4, the table's A and C together, so the flags seed has more than one name to write.
    uint32_t flags = 5;
    uint16_t shortValue = 0xBEEF;
    // Sixteen values, as the matrix needs; the float, vector and colour calls use the same array
    // from its start.
    float floats[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    char name[65] = "name";
    CommonCore::tvString string = "text";
    CommonCore::tvUniString uni = u"uni";
    CommonCore::tvFileName file = "data/level/city.kle";
    const unsigned char bytes[4] = {1, 2, 3, 4};
    const char* blockName = "seed";
    bool ok = parser.beginBlock(&blockName);
    // The chain stops at the first call that fails, and the result of the beginBlock above is
    // joined in at its end. The two endBlock calls close the nested block and then the named one,
    // so begins and ends must stay balanced.
    ok = parser.exchangeInt("int", integer) && parser.exchangeUnsignedShort("short", shortValue) &&
         parser.exchangeFloat("float", floats[0]) && parser.exchangeVector3("vector3", floats) &&
         parser.exchangeVector4("vector4", floats) && parser.exchangeMatrix4("matrix", floats) &&
         parser.exchangeColor("colour", floats) && parser.exchangeFlags("flags", flags, table) &&
         parser.exchangeName65("name", name) && parser.exchangeString("string", string) &&
         parser.exchangeFileName("file", file) && parser.exchangeUniString("uni", uni) &&
         parser.writeBuffer("bytes", bytes, sizeof(bytes)) && parser.beginBlock(nullptr) &&
         parser.exchangeUnsignedInt("nested", flags) && parser.endBlock() && parser.endBlock() && ok;
    return ok && parser.beginBlock(nullptr) && parser.exchangeInt("second", integer) && parser.endBlock();
}

void writeLevelStates(const fs::path& folder)
{
    // Installs writeSeedState as the game's part of a level state; it has to be in place before
    // writeLevelState runs.
    Tarvel::wgaLevelState::s_setGameOperation(&writeSeedState);
    PSSG::PDatabase::setCurrentVersion("1.0.42", 6, "35");
    Tarvel::wgaLevelState state(nullptr, "seed");
    if (!state.writeLevelState(nullptr, 0))
    {
        std::fprintf(stderr, "the level-state seed could not be written\n");
        ++s_failures;
        return;
    }
    // The state data is binary, so its size is passed instead of relying on an ending zero.
    const std::string bytes(static_cast<const char*>(state.getData()), state.getSize());
    // First byte: binary form with the string table, as this engine writes;
    // the same bytes announced without the table.
    writeSeed(folder, "binary.lst", std::string(1, '\x03') + bytes);
    writeSeed(folder, "notable.lst", std::string(1, '\x01') + bytes);
    // Takes the hook out again, so that the seed data does not stay installed for the groups that
    // follow.
    Tarvel::wgaLevelState::s_setGameOperation(nullptr);
}

// ---- DDS files -------------------------------------------------------------------------

void writeDdsFiles(const fs::path& folder)
{
    SceneTest::DdsFile rgba;
    rgba.m_mipCount = 4;
    SceneTest::DdsFile bc1;
    bc1.m_width = 16;
    // Five levels take the width of 16 down to 1: 16, 8, 4, 2, 1.
    bc1.m_mipCount = 5;
    bc1.m_fourCC = "DXT1";
    SceneTest::DdsFile cube;
    cube.m_mipCount = 4;
    cube.m_fourCC = "DXT5";
    cube.m_caps2 = 0xFE00; // every face of a cube map
    SceneTest::DdsFile extended;
    extended.m_extended = true;
    SceneTest::DdsFile rgb24; // packed 24-bit texels, widened on reading
    rgb24.m_bitCount = 24;
    rgb24.m_formatFlags = 0x40;
    rgb24.m_masks[0] = 0xFF0000;
    rgb24.m_masks[2] = 0xFF;
    // Three channels of eight bits fill the 24, so no bits are left for a fourth mask.
    rgb24.m_masks[3] = 0;
    SceneTest::DdsFile volume; // a volume texture: shape only
    volume.m_depth = 4;
    volume.m_mipCount = 3;
    volume.m_caps2 = 0x200000;
    // The texel bytes each file holds: every level of every face.
    writeSeed(folder, "rgba.dds", rgba.bytes(4 * (64 + 16 + 4 + 1)));
    // Eight bytes for each block of 4 by 4 texels. The levels take 8, 2, 1, 1 and 1 blocks, since
    // a level smaller than a block still needs a whole one: 13 blocks, 104 bytes.
    writeSeed(folder, "bc1.dds", bc1.bytes(8 * (8 + 2 + 1 + 1 + 1)));
    // Six faces with 16 bytes per block and 4 + 1 + 1 + 1 blocks each, 672 bytes in all.
    writeSeed(folder, "cube.dds", cube.bytes(6 * 16 * (4 + 1 + 1 + 1)));
    writeSeed(folder, "extended.dds", extended.bytes(4 * 64));
    // 64 texels of three bytes, 192 bytes, where the four-byte form of the line above takes 256.
    writeSeed(folder, "rgb24.dds", rgb24.bytes(3 * 64));
    writeSeed(folder, "volume.dds", volume.bytes(0));
}

// ---- PNG files ---------------------------------------------------------------------------

// Images written through libpng by the tests' PNG writer: the two layouts
// the reader keeps, the expansions it asks for, interlacing, and layouts it
// refuses.
void writePngFiles(const fs::path& folder)
{
    // Makes test bytes that differ from their neighbours: 5, 18, 31 and so on, wrapping at 256, so
    // that byte 19 is 252 and byte 20 is 9.
    auto ramp = [](size_t count)
    {
        std::vector<uint8_t> bytes(count);
        for (size_t i = 0; i < count; ++i)
            bytes[i] = uint8_t(i * 13 + 5);
        return bytes;
    };
    SceneTest::PngFile rgba;
    rgba.m_width = 7;
    rgba.m_height = 5;
    rgba.m_rows = ramp(7 * 5 * 4);
    // Copied after the rows are filled, so both images have the same pixels and differ only in
    // interlacing.
    SceneTest::PngFile interlaced = rgba;
    interlaced.m_interlaced = true;
    SceneTest::PngFile grey16;
    grey16.m_width = 3;
    grey16.m_height = 3;
    grey16.m_bitDepth = 16;
    grey16.m_colourType = PNG_COLOR_TYPE_GRAY;
    // Two bytes for each 16-bit sample, 18 for the nine pixels.
    grey16.m_rows = ramp(3 * 3 * 2);
    SceneTest::PngFile palette;
    palette.m_width = 6;
    palette.m_height = 2;
    palette.m_bitDepth = 2;
    palette.m_colourType = PNG_COLOR_TYPE_PALETTE;
    palette.m_palette = {{10, 20, 30}, {40, 50, 60}, {70, 80, 90}};
    // Shorter than the palette on purpose of the format: PNG treats colours without an entry as
    // opaque, so the first is clear, the second half clear and the third solid.
    palette.m_transparency = {0, 128};
    // Two bits per pixel, high bits first, and each row starts on a new byte. 0x18 is 0, 1, 2, 0
    // and 0x40 adds 1, 0 with four bits of padding; the second row reads 2, 1, 2, 0, 1, 0. Index 3
    // must not occur, as the palette has three colours.
    palette.m_rows = {0x18, 0x40, 0x98, 0x40}; // indices 0 to 2
    SceneTest::PngFile opaquePalette = palette;
    opaquePalette.m_transparency.clear();
    SceneTest::PngFile rgb;
    rgb.m_colourType = PNG_COLOR_TYPE_RGB;
    // Width and height stay at the defaults of the PNG writer; the byte count here assumes 2 by 2.
    rgb.m_rows = ramp(2 * 2 * 3);
    const std::pair<const char*, const SceneTest::PngFile*> files[] = {
        {"rgba.png", &rgba},       {"interlaced.png", &interlaced}, {"grey16.png", &grey16},
        {"palette.png", &palette}, {"opaque.png", &opaquePalette},  {"rgb.png", &rgb}};
    for (const auto& [name, file] : files)
    {
        const std::string bytes = file->bytes();
        // An empty result is how the PNG writer's refusal shows here.
        if (bytes.empty())
        {
            std::fprintf(stderr, "the PNG writer refused %s\n", name);
            ++s_failures;
        }
        writeSeed(folder, name, bytes);
    }
}
// ---- Prefab files --------------------------------------------------------------------------

// The elements of a prefab: a node with a patch and a moved matrix, an
// entity with its root node and a game component, a nested instance.
void fillPrefab(Tarvel::wacPrefabTree& tree, PSSG::PDatabase& scratch)
{
    using namespace Tarvel;
    auto* pebble = static_cast<PSSG::PNode*>(scratch.createAndAddObject(&PSSG::PNode::s_element, "pebble"));
    auto* crate = static_cast<wacEntity*>(scratch.createAndAddObject(&wacEntity::s_element, "crate"));
    auto* root = static_cast<PSSG::PNode*>(scratch.createAndAddObject(&PSSG::PNode::s_element, "crateRoot"));
    auto* component =
        static_cast<wacComponent*>(scratch.createAndAddObject(&wacGameComponent::s_element, "crateComponent"));
    // All four are checked before the first one is used, so a failed creation leaves the tree
    // without elements.
    if (pebble == nullptr || crate == nullptr || root == nullptr || component == nullptr)
    {
        std::fprintf(stderr, "the prefab seed objects could not be made\n");
        ++s_failures;
        return;
    }
    pebble->setLocalMatrix(PSSG::PMatrix4::translation(1, 2, 3));
    pebble->setEnabled(false);
    (void)crate->setRootNode(root, false);
    component->setIsTransient(false);
    (void)crate->addComponent(component);
    // The crate's root node and component were attached to the crate above and are not added on
    // their own. The casts give the list one common pointer type.
    for (PSSG::PObject* object : {static_cast<PSSG::PObject*>(pebble), static_cast<PSSG::PObject*>(crate)})
        if (tree.addObject(object) == nullptr)
        {
            std::fprintf(stderr, "the prefab seed could not take %s\n", object->getName());
            ++s_failures;
        }
    // This root is the tree's own and hides the crate's node of the same name.
    if (wacPrefabInstance* root = tree.getRoot())
        if (wacPrefabElement* nested = tree.createElement("nested", WAC_PREFAB_ELEMENT_INSTANCE, true))
        {
            // The cast fits because the element was created with the instance kind. No seed called
            // other.kpf is written by this program.
            static_cast<wacPrefabInstance*>(nested)->setAncestorName("other.kpf");
            nested->setLocalMatrix(PSSG::PMatrix4::translation(0, 0, 5));
            (void)root->addChild(nested);
        }
    (void)tree.compile(true);
}

// Both ways of saving fill the same memory stream. A failure is counted, and whatever the stream
// holds is still returned.
std::string saveDatabase(PSSG::PDatabase& database, bool binary, bool compressed)
{
    PSSG::PMemoryStream stream(4096, PSSG::PSTREAM_OUTPUT);
    const PSSG::PResult result = compressed
                                     ? Tarvel::WorldExtra::saveCompressedToStream(&database, &stream, binary)
                                     : PSSG::PDatabaseReadWrite::save(&database, &stream, binary, nullptr, nullptr, -1);
    if (result != PSSG::PE_RESULT_NO_ERROR)
    {
        std::fprintf(stderr, "the prefab seed %s could not be saved\n", database.getName());
        ++s_failures;
    }
    // Copies the bytes out before the local stream and its buffer go away.
    return std::string(static_cast<const char*>(stream.getBuffer()), size_t(stream.getSize()));
}

void writePrefabFiles(const fs::path& folder)
{
    using namespace Tarvel;
    wcoReflectionManager* reflection = wcoReflectionManager::s_create();
    reflection->initialise();
    {
        // The block ends the life of the three databases, and of the trees in them, before the
        // reflection manager is shut down below.
        PSSG::PDatabase scratch("scratch", nullptr);
        PSSG::PDatabase prefab("seed.kpf", nullptr);
        auto* asset =
            static_cast<wacPrefabAsset*>(prefab.createAndAddObject(&wacPrefabAsset::s_element, "prefabAsset"));
        PSSG::PDatabase level("level.pssg", nullptr);
        auto* instance = static_cast<wacPrefabLevelInstance*>(
            level.createAndAddObject(&wacPrefabLevelInstance::s_element, "Prefab_seed"));
        if (asset == nullptr || instance == nullptr)
        {
            std::fprintf(stderr, "the prefab seed trees could not be made\n");
            ++s_failures;
        }
        else
        {
            asset->getRoot()->setId("seed");
            // The asset must be filled first, because the level's instance gets its elements by
            // being linked to it afterwards.
            fillPrefab(*asset, scratch);
            // The level's instance: the prefab's elements paired, one of them
            // patched (its name and its matrix).
            instance->getRoot()->setAncestorName("seed.kpf");
            (void)instance->getRoot()->relinkAsset(asset);
            (void)instance->compile(true);
            // There are no children when fillPrefab could not make its objects, so the patch is
            // left out then.
            if (instance->getRoot()->getChildCount() != 0)
            {
                // The pebble was added first, so it is expected here; its matrix moves from (1, 2,
                // 3) to (4, 5, 6) in the level only.
                wacPrefabElement* first = instance->getRoot()->getChild(0);
                first->setObjectNamePatch("movedPebble");
                first->setLocalMatrix(PSSG::PMatrix4::translation(4, 5, 6));
            }
            // The prefab is saved as compressed binary and as plain text, the level as plain text
            // and as uncompressed binary, so between them the seeds cover three forms of saving.
            writeSeed(folder, "seed.kpf", saveDatabase(prefab, true, true));
            writeSeed(folder, "seed.kpftxt", saveDatabase(prefab, false, false));
            writeSeed(folder, "level.kpftxt", saveDatabase(level, false, false));
            writeSeed(folder, "level.kpfbin", saveDatabase(level, true, false));
        }
    }
    reflection->shutdown();
    wcoReflectionManager::s_destroy();
}
} // namespace

// ---- Animation libraries ----------------------------------------------------

// Every library of our animation library writer, the animation library with
// a full and an overfull slot list.
void writeAnimLibraries(const fs::path& folder)
{
    // 19 slots fill the list; the 20 of the next seed is one too many.
    writeSeed(folder, "anim_library.kli", danAnimLibraryWriter::animLibrary(19));
    writeSeed(folder, "anim_library_20_slots.kli", danAnimLibraryWriter::animLibrary(20));
    writeSeed(folder, "anim_pose_library.kli", danAnimLibraryWriter::poseLibrary());
    writeSeed(folder, "anim_pose_data_library.kli", danAnimLibraryWriter::poseDataLibrary());
    writeSeed(folder, "anim_pose_transitions_library.kli", danAnimLibraryWriter::poseTransitionsLibrary());
    writeSeed(folder, "anim_budgets.kli", danAnimLibraryWriter::budgetLibrary());
    writeSeed(folder, "anim_lipsync_pass_library.kli", danAnimLibraryWriter::lipsyncPassLibrary());
    writeSeed(folder, "morphers_lookat_library.kli", danAnimLibraryWriter::lookAtLibrary());
}

// Returns 2 for a wrong call, before anything is written, 1 when some step counted a failure and 0
// otherwise.
int main(int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf(stderr, "usage: %s <corpus folder>\n", argv[0]);
        return 2;
    }
    // Has to come before the groups, which use engine objects from the first one on.
    PSSGFuzz::setUp();
    const fs::path corpus = argv[1];
    writeLibraryImages(corpus / "library_image");
    // The XML writer's temporary file is kept outside the corpus, so that it cannot be taken for a
    // seed, and its folder is removed once the XML seeds are done.
    const fs::path scratch = fs::temp_directory_path() / "ombral_fuzz_seeds";
    writeXmlFiles(corpus / "xml_reader", scratch);
    fs::remove_all(scratch);
    writeGzipAndPacks(corpus);
    writeDdsFiles(corpus / "dds");
    writePngFiles(corpus / "png");
    writeSaveHeaders(corpus / "save_header");
    writeLevelStates(corpus / "level_state");
    writePrefabFiles(corpus / "prefab_file");
    writeAnimLibraries(corpus / "anim_libraries");
    return s_failures == 0 ? 0 : 1;
}
