/*
 * Checks that a shader program owns its code, entry name and other fields through setting, saving,
 * loading and cloning. Setters and clones are tested by changing or deleting the original
 * afterwards, so that shared memory would show. Saved programs are read back from binary and XML
 * and compared byte for byte. The last test loads malformed XML and truncated binary files and
 * expects an error result for the broken ones.
 */
#include "scenegraph/shading/PSSGShaderProgram.h"

#include "tests/scenegraph/PSSGShaderTestSupport.h"

#include "scenegraph/os/PSSGError.h"

#include <cstring>
#include <numeric>
#include <string>
#include <vector>

namespace
{
using namespace ShaderTest;

// Adds a code block with known bytes, a way to read a program's code back and the XML text of a
// single program.
class PSSGShaderProgramTest : public ShaderFixture
{
protected:
    // Every byte value once, so that a sign or byte-order slip shows.
    static std::vector<uint8_t> allBytes()
    {
        // 256 entries counted up from 0 give each value from 0 to 255 in its own position.
        std::vector<uint8_t> code(256);
        std::iota(code.begin(), code.end(), uint8_t(0));
        return code;
    }

    static std::vector<uint8_t> codeOf(const PShaderProgram* program)
    {
        // A program without code yields an empty vector, since its size is 0.
        const uint8_t* code = static_cast<const uint8_t*>(program->getCode());
        return std::vector<uint8_t>(code, code + program->getCodeSize());
    }

    // A program element with the given attributes and children.
    static std::string program(const std::string& attributes, const std::string& children = "")
    {
        // The attributes are inserted as they come, so a case can leave out a required one or give
        // a wrong size.
        return "<LIBRARY type=\"SHADERPROGRAM\" >\n<SHADERPROGRAM id=\"vs\" " + attributes + " >\n" + children +
               "</SHADERPROGRAM>\n</LIBRARY>\n";
    }
};

// Starts with a new program's defaults, then checks that input is copied and that a null pointer
// clears.
TEST_F(PSSGShaderProgramTest, SettersCopyAndKeepCodeAndSizeTogether)
{
    PShaderProgram* shader = make<PShaderProgram>("shader");
    EXPECT_EQ(PShaderProgram::c_defaultType, shader->getType());
    // The number is pinned as well as the constant, because it is what saved files contain.
    EXPECT_EQ(6u, shader->getType());
    EXPECT_EQ(0u, shader->getFlags());
    EXPECT_EQ(nullptr, shader->getCode());
    EXPECT_EQ(nullptr, shader->getCodeEntry());
    EXPECT_STREQ("", shader->getPdbPath());

    std::vector<uint8_t> code = allBytes();
    // The last two arguments are the type and the flags.
    ASSERT_EQ(PE_RESULT_NO_ERROR, shader->setCode(code.data(), uint32_t(code.size()), 1, 2));
    code[0] = 99;
    EXPECT_EQ(allBytes(), codeOf(shader)) << "the caller keeps its buffer";

    // The size of 12 is ignored because there is no code, yet the type and flags still take their
    // new values.
    ASSERT_EQ(PE_RESULT_NO_ERROR, shader->setCode(nullptr, 12, 3, 5));
    EXPECT_EQ(nullptr, shader->getCode());
    EXPECT_EQ(0u, shader->getCodeSize()) << "no code, no size";
    EXPECT_EQ(3u, shader->getType());
    EXPECT_EQ(5u, shader->getFlags());

    char entry[] = "VSMain";
    ASSERT_EQ(PE_RESULT_NO_ERROR, shader->setCodeEntry(entry));
    entry[0] = 'X';
    EXPECT_STREQ("VSMain", shader->getCodeEntry());
    // Clearing the entry name gives null, whereas an unset PDB path reads as an empty string.
    ASSERT_EQ(PE_RESULT_NO_ERROR, shader->setCodeEntry(nullptr));
    EXPECT_EQ(nullptr, shader->getCodeEntry());
}

// Saves one program with every field set and one with none, so that both present and absent parts
// make the trip.
TEST_F(PSSGShaderProgramTest, RoundTripsByteIdenticallyInBothForms)
{
    PDatabase* source = makeDatabase("programs.pssg");
    PShaderProgram* full = make<PShaderProgram>("full", source);
    const std::vector<uint8_t> code = allBytes();
    // The flags have their highest and lowest bits set, so reading them as a signed or shortened
    // number would show.
    ASSERT_EQ(PE_RESULT_NO_ERROR, full->setCode(code.data(), uint32_t(code.size()), 1, 0x80000001u));
    ASSERT_EQ(PE_RESULT_NO_ERROR, full->setCodeEntry("PSMain"));
    full->setPdbPath("shaders/debug/ps.pdb");
    make<PShaderProgram>("bare", source);

    const std::vector<char> xml = save(source, false);
    const std::string text(xml.begin(), xml.end());
    // The text is matched as one piece, which also fixes the order of the attributes.
    EXPECT_NE(std::string::npos, text.find("<SHADERPROGRAM codeSize=\"0\" type=\"6\" flags=\"0\" id=\"bare\""))
        << "a bare program writes only its three numbers before the object's own attributes";
    const size_t codeElement = text.find("<SHADERPROGRAMCODE");
    ASSERT_NE(std::string::npos, codeElement);
    // The search resumes one character after the first match, so a second code element would be
    // found.
    EXPECT_EQ(std::string::npos, text.find("<SHADERPROGRAMCODE", codeElement + 1)) << "only the full one has code";

    for (const bool binary : {true, false})
    {
        SCOPED_TRACE(binary ? "binary" : "xml");
        const char* name = binary ? "copy.pssg" : "copy.xml.pssg";
        PDatabase* copy = roundTrip(source, binary, name);
        ASSERT_NE(nullptr, copy);
        const PShaderProgram* loaded = static_cast<const PShaderProgram*>(copy->link("full"));
        ASSERT_NE(nullptr, loaded);
        EXPECT_EQ(code, codeOf(loaded));
        EXPECT_EQ(1u, loaded->getType());
        EXPECT_EQ(0x80000001u, loaded->getFlags());
        EXPECT_STREQ("PSMain", loaded->getCodeEntry());
        EXPECT_STREQ("shaders/debug/ps.pdb", loaded->getPdbPath());
        // A loaded program reports the name its own database was loaded under, not that of the
        // source.
        EXPECT_STREQ(name, loaded->getSourceDatabaseName());

        const PShaderProgram* bare = static_cast<const PShaderProgram*>(copy->link("bare"));
        ASSERT_NE(nullptr, bare);
        // Missing code and entry must come back as null, not as empty data.
        EXPECT_EQ(nullptr, bare->getCode());
        EXPECT_EQ(0u, bare->getCodeSize());
        EXPECT_EQ(nullptr, bare->getCodeEntry());
        EXPECT_STREQ("", bare->getPdbPath());
        EXPECT_EQ(6u, bare->getType());
    }
}

// The clone goes into another database and has to survive the loss of its source.
TEST_F(PSSGShaderProgramTest, ClonesOwnTheirCodeAndEntry)
{
    PShaderProgram* source = make<PShaderProgram>("source");
    const std::vector<uint8_t> code = allBytes();
    ASSERT_EQ(PE_RESULT_NO_ERROR, source->setCode(code.data(), uint32_t(code.size()), 4, 8));
    ASSERT_EQ(PE_RESULT_NO_ERROR, source->setCodeEntry("CSMain"));
    source->setPdbPath("cs.pdb");

    PDatabase* target = makeDatabase("target.pssg");
    PResult result = PE_RESULT_UNKNOWN_ERROR;
    PShaderProgram* clone = static_cast<PShaderProgram*>(source->clone(target, &result));
    ASSERT_NE(nullptr, clone) << result;
    EXPECT_NE(source->getCode(), clone->getCode());
    EXPECT_NE(source->getCodeEntry(), clone->getCodeEntry());
    EXPECT_EQ(4u, clone->getType());
    EXPECT_EQ(8u, clone->getFlags());

    // Different addresses alone do not prove ownership, so the source is destroyed before the
    // clone's contents are read.
    delete source;
    EXPECT_EQ(code, codeOf(clone));
    EXPECT_STREQ("CSMain", clone->getCodeEntry());
    EXPECT_STREQ("cs.pdb", clone->getPdbPath());
}

TEST_F(PSSGShaderProgramTest, MalformedProgramsAreRefused)
{
    // Four bytes of code; the cases vary the declared size around that number.
    const std::string code = "<SHADERPROGRAMCODE >\n1 2 3 4 </SHADERPROGRAMCODE>\n";
    struct Case
    {
        const char* m_name;
        std::string m_objects;
        bool m_loads;
    };
    // codeSize, type and flags are each required, while codeEntry may be missing. A size of 0
    // loads even with a code element present, but 8 asks for more than the four bytes given and is
    // refused.
    const Case cases[] = {
        {"well formed", program("codeSize=\"4\" type=\"0\" flags=\"0\" codeEntry=\"VSMain\"", code), true},
        {"code without a size is passed over", program("codeSize=\"0\" type=\"0\" flags=\"0\"", code), true},
        {"no codeSize", program("type=\"0\" flags=\"0\"", code), false},
        {"no type", program("codeSize=\"4\" flags=\"0\"", code), false},
        {"no flags", program("codeSize=\"4\" type=\"0\"", code), false},
        {"size beyond the file", program("codeSize=\"100000000\" type=\"0\" flags=\"0\"", code), false},
        {"negative size", program("codeSize=\"-4\" type=\"0\" flags=\"0\"", code), false},
        {"code shorter than its size", program("codeSize=\"8\" type=\"0\" flags=\"0\"", code), false},
        {"code missing", program("codeSize=\"4\" type=\"0\" flags=\"0\""), false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.m_name);
        PResult result = PE_RESULT_UNKNOWN_ERROR;
        auto database = loadXml(c.m_objects, &result);
        EXPECT_EQ(c.m_loads, result == PE_RESULT_NO_ERROR) << result << " " << PError::getLastError();
    }

    // A binary file cut anywhere is refused, never read past its end.
    PDatabase* source = makeDatabase("cut.pssg");
    PShaderProgram* full = make<PShaderProgram>("full", source);
    const std::vector<uint8_t> bytes = allBytes();
    ASSERT_EQ(PE_RESULT_NO_ERROR, full->setCode(bytes.data(), uint32_t(bytes.size()), 1, 0));
    const std::vector<char> file = save(source, true);
    // Steps of 7 make the cuts fall at changing positions relative to 4-byte and 8-byte
    // boundaries. The full length is excluded, since that file is valid.
    for (size_t length = 8; length < file.size(); length += 7)
    {
        SCOPED_TRACE(length);
        // Starts as success, the reverse of the loop above, so a truncated load has to report its
        // error to pass.
        PResult result = PE_RESULT_NO_ERROR;
        auto database = loadBytes(std::vector<char>(file.begin(), file.begin() + std::ptrdiff_t(length)), &result);
        EXPECT_NE(PE_RESULT_NO_ERROR, result);
    }
}

} // namespace
