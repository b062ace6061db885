/*
 * Exercises shader parameter values, the blocks of slots that hold them and the definitions that
 * describe them, by calling setters directly and by loading and saving small databases. A slot is
 * empty, points at a global's value that it shares, or holds a pooled value of its own; the tests
 * follow which of these a slot has after each write, copy and resize. Texture-like values also
 * link to a resource through an owner, so link counts and pending requests are compared before and
 * after values are released. The later tests send the same data through XML and binary, then feed
 * in malformed XML to see which errors stop a load.
 */
#include "scenegraph/shading/PSSGShaderParameter.h"

#include "tests/scenegraph/PSSGShaderTestSupport.h"

#include "scenegraph/os/PSSGError.h"

#include <cstring>
#include <string>

namespace
{
using namespace ShaderTest;
using CommonCore::tvTag;

// Fixture for the parameter tests. The database, load, save and object helpers come from
// ShaderFixture; this class adds the XML text of a holder and a short way to read a payload.
class PSSGShaderParameterTest : public ShaderFixture
{
protected:
    // A holder element with the given counts and children.
    static std::string holder(int32_t definitions, int32_t parameters, int32_t saved, const std::string& children)
    {
        // The three counts are written as given and are not derived from children, so a test can
        // make them disagree with the elements that follow, such as a savedCount of 2 over a
        // single SHADERINPUT.
        return "<LIBRARY type=\"SHADERTESTHOLDER\" >\n<SHADERTESTHOLDER id=\"holder\" definitionCount=\"" +
               std::to_string(definitions) + "\" parameterCount=\"" + std::to_string(parameters) + "\" savedCount=\"" +
               std::to_string(saved) + "\" >\n" + children + "</SHADERTESTHOLDER>\n</LIBRARY>\n";
    }

    // Reads the payload as floats whatever the kind is, so call it for constant and matrix values.
    // The pointer is not checked; tests assert that the value exists first where it might not.
    static const float* floats(const PShaderParameterValue* value) { return value->m_payload.m_floats; }
};

// Kind names are what files store in their type attribute, so the lookup has to be exact in both
// directions.
TEST_F(PSSGShaderParameterTest, KindNamesAreExactAndUnknownNamesGiveUnknown)
{
    // The bound is inclusive, so the unknown kind must map to its own name and back as well.
    for (uint32_t kind = 0; kind <= PSHADERPARAM_UNKNOWN; ++kind)
        EXPECT_EQ(kind, findParameterKind(getParameterKindName(kind))) << kind;
    // The loop above would still pass if two names changed places, so one name is pinned to its
    // number.
    EXPECT_STREQ("previous_frame_matrix_skinning", getParameterKindName(10));
    // A number without a name of its own falls back to the unknown name.
    EXPECT_STREQ("unknown", getParameterKindName(200));
    EXPECT_EQ(PSHADERPARAM_UNKNOWN, findParameterKind("Texture")) << "case matters";
    // This has a real kind name as its prefix, which a comparison of only the leading characters
    // would accept.
    EXPECT_EQ(PSHADERPARAM_UNKNOWN, findParameterKind("textures"));
    EXPECT_EQ(PSHADERPARAM_UNKNOWN, findParameterKind(nullptr));
}

// Follows slot 1 from a shared global to a value of its own, then checks argument errors, payload
// clearing and the return of values to the pool.
TEST_F(PSSGShaderParameterTest, SettersNeverWriteASharedGlobal)
{
    // Declared outside the inner scope, so the block outlives the global. That works because slot
    // 1 has stopped pointing at the global's value before the scope ends.
    PShaderParameterBlock block;
    {
        // Construction alone makes the global findable by name; there is no separate registration
        // call.
        PShaderParameterGlobal global("g_Time");
        global.getValue().m_kind = PSHADERPARAM_CONSTANT;
        global.getValue().m_format = PDATATYPE_FLOAT;
        global.getValue().m_payload.m_floats[0] = 7.0f;
        EXPECT_EQ(&global, PShaderParameterGlobal::find(tvTag("g_Time")));
        EXPECT_FALSE(global.getValue().m_pooled);

        ASSERT_EQ(PE_RESULT_NO_ERROR, block.resize(3));
        // Taken after the resize, so that the increase checked below can come only from setShared.
        const uint32_t changes = block.getChangeCount();
        // The slot stores the address of the global's value, not a copy, so later changes to the
        // global are visible through the block.
        ASSERT_EQ(PE_RESULT_NO_ERROR, block.setShared(1, &global.getValue()));
        EXPECT_EQ(&global.getValue(), block.getValue(1));
        EXPECT_GT(block.getChangeCount(), changes);

        const float two = 2.0f;
        // The slot still points at the global here. Writing through that pointer would change the
        // value for everyone who shares it, so the setter has to put a pooled value into the slot
        // first.
        ASSERT_EQ(PE_RESULT_NO_ERROR, block.setScalar(1, &two, PSHADERPARAM_CONSTANT, PDATATYPE_FLOAT));
        ASSERT_NE(&global.getValue(), block.getValue(1)) << "the slot takes a value of its own";
        EXPECT_TRUE(block.getValue(1)->m_pooled);
        EXPECT_EQ(2.0f, floats(block.getValue(1))[0]);
        EXPECT_EQ(7.0f, global.getValue().m_payload.m_floats[0]) << "the global is untouched";

        // A pooled value belongs to its slot: sharing it elsewhere would
        // return it to the pool twice.
        EXPECT_EQ(PE_RESULT_INVALID_ARGUMENT, block.setShared(0, block.getValue(1)));
    }
    EXPECT_EQ(nullptr, PShaderParameterGlobal::find(tvTag("g_Time"))) << "a destroyed global leaves the list";

    const float matrix[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    const float one = 1.0f;
    const uint32_t changes = block.getChangeCount();
    // Index -1 is accepted as a request to do nothing: it succeeds and leaves the change count
    // alone. Callers can therefore pass on a failed lookup without testing it.
    EXPECT_EQ(PE_RESULT_NO_ERROR, block.setScalar(-1, &one, PSHADERPARAM_CONSTANT, PDATATYPE_FLOAT));
    EXPECT_EQ(changes, block.getChangeCount()) << "-1 names no parameter";
    // With three slots the valid indices are 0 to 2, so 3 is the first one refused.
    EXPECT_EQ(PE_RESULT_ARGUMENT_OUT_OF_RANGE, block.setScalar(3, &one, PSHADERPARAM_CONSTANT, PDATATYPE_FLOAT));
    // This bad kind and the null data below are both refused, and slot 0 stays empty. The pool
    // count further down relies on that.
    EXPECT_EQ(PE_RESULT_INVALID_ARGUMENT, block.setScalar(0, &one, 21, PDATATYPE_FLOAT));
    EXPECT_EQ(PE_RESULT_INVALID_ARGUMENT, block.setVector4(0, nullptr, PSHADERPARAM_CONSTANT, PDATATYPE_FLOAT4));

    // The matrix fills all 16 floats. The scalar of the same kind then overwrites element 0 alone,
    // so element 15 still reads 16.
    ASSERT_EQ(PE_RESULT_NO_ERROR, block.setMatrix4(2, matrix, PSHADERPARAM_MATRIX, PDATATYPE_FLOAT4X4));
    ASSERT_EQ(PE_RESULT_NO_ERROR, block.setScalar(2, &one, PSHADERPARAM_MATRIX, PDATATYPE_FLOAT));
    EXPECT_EQ(16.0f, floats(block.getValue(2))[15]) << "the same kind keeps the rest of the payload";
    // The kind changes from matrix to constant, so the payload is cleared before the write:
    // element 0 becomes 1 and element 15 drops from 16 to 0.
    ASSERT_EQ(PE_RESULT_NO_ERROR, block.setScalar(2, &one, PSHADERPARAM_CONSTANT, PDATATYPE_FLOAT));
    EXPECT_EQ(1.0f, floats(block.getValue(2))[0]);
    EXPECT_EQ(0.0f, floats(block.getValue(2))[15]) << "another kind starts from a cleared payload";
    EXPECT_EQ(PSHADERPARAM_CONSTANT, block.getValue(2)->m_kind);

    // Slots 1 and 2 hold pooled values and slot 0 is empty, so shrinking to one slot must lower
    // the count by exactly 2.
    const int32_t inUse = PShaderParameterValue::getPoolInUseCount();
    ASSERT_EQ(PE_RESULT_NO_ERROR, block.resize(1));
    EXPECT_EQ(inUse - 2, PShaderParameterValue::getPoolInUseCount()) << "resizing returns the values";
    EXPECT_EQ(nullptr, block.getValue(0));
    // One past the limit is refused, which makes c_maxParameters itself the largest size allowed.
    EXPECT_EQ(PE_RESULT_ARGUMENT_OUT_OF_RANGE, block.resize(PShaderParameterBlock::c_maxParameters + 1));
}

// Copying treats the two sorts of value differently: a global's value keeps its identity, while a
// pooled value is duplicated so that no two slots return the same record.
TEST_F(PSSGShaderParameterTest, CopiesShareGlobalsAndDuplicateOwnValues)
{
    // Declared before the blocks and definitions that share its value, so it is destroyed after
    // them.
    PShaderParameterGlobal global("g_Fog");
    PShaderParameterBlock source;
    // Slot 2 is never set, to show that an empty slot is copied as an empty slot.
    ASSERT_EQ(PE_RESULT_NO_ERROR, source.resize(3));
    const float colour[4] = {0.25f, 0.5f, 0.75f, 1.0f};
    ASSERT_EQ(PE_RESULT_NO_ERROR, source.setShared(0, &global.getValue()));
    ASSERT_EQ(PE_RESULT_NO_ERROR, source.setVector4(1, colour, PSHADERPARAM_CONSTANT, PDATATYPE_FLOAT4));

    PShaderParameterBlock copy;
    // The target starts with more slots than the source. After the copy it has 3, so copyFrom
    // takes over the source's count and does not merge into the existing slots.
    ASSERT_EQ(PE_RESULT_NO_ERROR, copy.resize(5));
    // No value here links to a resource, so no owner is needed.
    ASSERT_EQ(PE_RESULT_NO_ERROR, copy.copyFrom(source, nullptr, nullptr));
    ASSERT_EQ(3u, copy.getCount());
    EXPECT_EQ(&global.getValue(), copy.getValue(0));
    ASSERT_NE(nullptr, copy.getValue(1));
    EXPECT_NE(source.getValue(1), copy.getValue(1));
    EXPECT_EQ(0, std::memcmp(colour, floats(copy.getValue(1)), sizeof(colour)));
    EXPECT_EQ(PDATATYPE_FLOAT4, copy.getValue(1)->m_format);
    EXPECT_EQ(nullptr, copy.getValue(2));

    const float other = 9.0f;
    // Overwrites the first component in the source, which becomes 9, 0.5, 0.75, 1. The copy must
    // still read 0.25, and the definition below picks up the 9 as its default.
    ASSERT_EQ(PE_RESULT_NO_ERROR, source.setScalar(1, &other, PSHADERPARAM_CONSTANT, PDATATYPE_FLOAT4));
    EXPECT_EQ(0.25f, floats(copy.getValue(1))[0]) << "the copy is independent";

    // Definitions: a pooled default is copied, a global's is shared.
    PShaderParameterDefinition definition;
    // The two numbers are the slot offset and the slot size in bytes; four floats take 16.
    ASSERT_EQ(PE_RESULT_NO_ERROR,
              definition.set(tvTag("tint"), PSHADERPARAM_CONSTANT, PDATATYPE_FLOAT4, 16, 16, source.getValue(1)));
    ASSERT_NE(nullptr, definition.getDefaultValue());
    EXPECT_NE(source.getValue(1), definition.getDefaultValue());
    EXPECT_EQ(9.0f, floats(definition.getDefaultValue())[0]);
    PShaderParameterDefinition copied;
    ASSERT_EQ(PE_RESULT_NO_ERROR, copied.copy(definition, nullptr, nullptr));
    EXPECT_EQ(tvTag("tint"), copied.getName());
    EXPECT_EQ(16u, copied.getSlotOffset());
    EXPECT_NE(definition.getDefaultValue(), copied.getDefaultValue());
    // This definition already owns a pooled default, which set replaces with a pointer to the
    // global's value.
    ASSERT_EQ(PE_RESULT_NO_ERROR,
              copied.set(tvTag("fog"), PSHADERPARAM_CONSTANT, PDATATYPE_FLOAT4, 0, 16, &global.getValue()));
    EXPECT_EQ(&global.getValue(), copied.getDefaultValue());
}

// Each linked kind has to take part in linking, copying and dropping. A kind left out of one of
// these would leave the link count off its starting value.
TEST_F(PSSGShaderParameterTest, ResourceLinksAreDroppedForEveryLinkedKind)
{
    // The resource has a database of its own, so that database's link count moves with the links
    // made here.
    PDatabase* resources = makeDatabase("resources.pssg");
    PShaderProgram* resource = make<PShaderProgram>("resource", resources);
    Holder* owner = make<Holder>("owner");
    // The baseline is read once, before any value links. Each round of the loop has to end on it
    // again, or the next round starts wrong.
    const int32_t links = resources->getLinkCount();
    for (uint8_t kind : {PSHADERPARAM_TEXTURE, PSHADERPARAM_SAMPLER, PSHADERPARAM_UAV})
    {
        SCOPED_TRACE(getParameterKindName(kind));
        PShaderParameterBlock& block = owner->m_block;
        ASSERT_EQ(PE_RESULT_NO_ERROR, block.resize(2));
        ASSERT_EQ(PE_RESULT_NO_ERROR, block.setTexture(0, resource, kind, owner, nullptr));
        EXPECT_EQ(resource, block.getValue(0)->getResource());
        EXPECT_EQ(PDATATYPE_NULL, block.getValue(0)->m_format);
        EXPECT_EQ(links + 1, resources->getLinkCount()) << "linked through the owner";

        // The copy makes its own link, so emptying it must remove that one and leave the block's
        // in place: the count goes from baseline plus 2 to plus 1.
        PShaderParameterBlock copy;
        ASSERT_EQ(PE_RESULT_NO_ERROR, copy.copyFrom(block, owner, nullptr));
        EXPECT_EQ(links + 2, resources->getLinkCount()) << "a copy links for itself";
        ASSERT_EQ(PE_RESULT_NO_ERROR, copy.resize(0));
        EXPECT_EQ(links + 1, resources->getLinkCount());

        // The value itself stays in its slot; just its resource pointer is cleared, which is why
        // getValue(0) can still be read below.
        block.dropResourceLinks();
        EXPECT_EQ(links, resources->getLinkCount());
        EXPECT_EQ(nullptr, block.getValue(0)->getResource());

        // Tests the other way to lose a link: here the block is emptied without dropResourceLinks,
        // so releasing the value has to unlink it.
        ASSERT_EQ(PE_RESULT_NO_ERROR, block.setTexture(1, resource, kind, owner, nullptr));
        ASSERT_EQ(PE_RESULT_NO_ERROR, block.resize(0));
        EXPECT_EQ(links, resources->getLinkCount()) << "a value returned to the pool keeps no link";
    }
    // Engine textures are held without a link.
    PShaderParameterBlock engine;
    ASSERT_EQ(PE_RESULT_NO_ERROR, engine.resize(1));
    ASSERT_EQ(PE_RESULT_NO_ERROR, engine.setTexture(0, resource, PSHADERPARAM_TEXTURE_ENGINE, owner, nullptr));
    EXPECT_EQ(resource, engine.getValue(0)->getResource());
    EXPECT_EQ(links, resources->getLinkCount());
    // A constant kind cannot hold a resource, so setTexture refuses it.
    EXPECT_EQ(PE_RESULT_INVALID_ARGUMENT, engine.setTexture(0, resource, PSHADERPARAM_CONSTANT, owner, nullptr));
}

// Covers a link that is still unresolved when its value is released, where no resource exists yet
// to unlink from.
TEST_F(PSSGShaderParameterTest, AReleasedValueCancelsItsPendingLink)
{
    // The target's database is not loaded: the link waits in the resolver's
    // queue, pointing into the value record.
    const std::string text = xmlFile(holder(0, 1, 1,
                                            "<SHADERINPUT parameterID=\"0\" type=\"texture\" format=\"NULL\" "
                                            "texture=\"elsewhere.pssg#diffuse\" />\n"));
    std::vector<char> bytes(text.begin(), text.end());
    PMemoryStream stream(bytes.data(), bytes.size(), false, PSTREAM_INPUT);
    // The load succeeds although the target is absent: an unresolved link is left pending and is
    // not an error. An id of 0 means that the load failed.
    const uint32_t id = PDatabaseReadWrite::loadFromFile("pending.pssg", nullptr, &stream);
    ASSERT_NE(0u, id);
    Holder* loaded = static_cast<Holder*>(PLinkResolver::findDatabase(id)->link("holder"));
    ASSERT_NE(nullptr, loaded);
    // The single texture attribute accounts for the one request. Checking it first proves that the
    // later zero comes from the release.
    ASSERT_EQ(1u, PLinkResolver::countPendingLinks(id));

    // Back in the pool the record may serve anyone: the request must go.
    ASSERT_EQ(PE_RESULT_NO_ERROR, loaded->m_block.resize(0));
    EXPECT_EQ(0u, PLinkResolver::countPendingLinks(id));
}

// Builds a holder with both optional and missing parts, then checks that each form brings back the
// same definitions, values and gaps.
TEST_F(PSSGShaderParameterTest, DefinitionsAndSparseValuesRoundTripInBothForms)
{
    PDatabase* source = makeDatabase("shaders.pssg");
    // It shares the holder's database, so the saved reference can be resolved inside each copy.
    PShaderProgram* texture = make<PShaderProgram>("diffuse", source);
    Holder* original = make<Holder>("holder", source);
    original->m_definitions.resize(2);
    PShaderParameterBlock defaults;
    ASSERT_EQ(PE_RESULT_NO_ERROR, defaults.resize(1));
    // setVector4 takes four floats even though the format is float2; the first two are the
    // meaningful ones.
    const float uv[4] = {0.5f, -4.0f, 0.0f, 0.0f};
    ASSERT_EQ(PE_RESULT_NO_ERROR, defaults.setVector4(0, uv, PSHADERPARAM_CONSTANT, PDATATYPE_FLOAT2));
    // Slot offset 32 and size 8, two floats of 4 bytes. Different numbers are used so that swapped
    // fields would show.
    ASSERT_EQ(PE_RESULT_NO_ERROR, original->m_definitions[0].set(tvTag("uvScale"), PSHADERPARAM_CONSTANT,
                                                                 PDATATYPE_FLOAT2, 32, 8, defaults.getValue(0)));
    // No name and no default, so the loader has to cope with both being absent.
    ASSERT_EQ(PE_RESULT_NO_ERROR,
              original->m_definitions[1].set(tvTag(""), PSHADERPARAM_MATRIX, PDATATYPE_FLOAT4X4, 64, 64, nullptr));
    // Slot 1 stays empty between two filled ones, so a loader has to place values by parameterID
    // and not by their order in the file.
    ASSERT_EQ(PE_RESULT_NO_ERROR, original->m_block.resize(3));
    const float colour[4] = {1.0f, 0.5f, 0.25f, 0.125f};
    ASSERT_EQ(PE_RESULT_NO_ERROR, original->m_block.setVector4(0, colour, PSHADERPARAM_CONSTANT, PDATATYPE_FLOAT4));
    ASSERT_EQ(PE_RESULT_NO_ERROR, original->m_block.setTexture(2, texture, PSHADERPARAM_TEXTURE, original, nullptr));

    for (const bool binary : {true, false})
    {
        SCOPED_TRACE(binary ? "binary" : "xml");
        if (!binary)
        {
            // The text form can be searched directly for which slot numbers were written.
            const std::vector<char> bytes = save(source, false);
            const std::string text(bytes.begin(), bytes.end());
            EXPECT_NE(std::string::npos, text.find("parameterID=\"0\""));
            EXPECT_NE(std::string::npos, text.find("parameterID=\"2\""));
            EXPECT_EQ(std::string::npos, text.find("parameterID=\"1\"")) << "empty slots are not written";
        }
        PDatabase* copy = roundTrip(source, binary, binary ? "copy.pssg" : "copy.xml.pssg");
        ASSERT_NE(nullptr, copy);
        Holder* loaded = static_cast<Holder*>(copy->link("holder"));
        ASSERT_NE(nullptr, loaded);
        ASSERT_EQ(2u, loaded->m_definitions.size());
        const PShaderParameterDefinition& first = loaded->m_definitions[0];
        EXPECT_EQ(tvTag("uvScale"), first.getName());
        EXPECT_EQ(PSHADERPARAM_CONSTANT, first.getKind());
        EXPECT_EQ(PDATATYPE_FLOAT2, first.getFormat());
        EXPECT_EQ(32u, first.getSlotOffset());
        EXPECT_EQ(8u, first.getSlotSize());
        ASSERT_NE(nullptr, first.getDefaultValue());
        EXPECT_EQ(-4.0f, floats(first.getDefaultValue())[1]);
        const PShaderParameterDefinition& second = loaded->m_definitions[1];
        EXPECT_TRUE(second.getName().empty());
        EXPECT_EQ(nullptr, second.getDefaultValue());
        EXPECT_EQ(64u, second.getSlotSize());

        ASSERT_EQ(3u, loaded->m_block.getCount());
        ASSERT_NE(nullptr, loaded->m_block.getValue(0));
        // These fractions are exact in binary, so a byte comparison holds even after the trip
        // through decimal text.
        EXPECT_EQ(0, std::memcmp(colour, floats(loaded->m_block.getValue(0)), sizeof(colour)));
        EXPECT_EQ(nullptr, loaded->m_block.getValue(1));
        ASSERT_NE(nullptr, loaded->m_block.getValue(2));
        // Compared with the copy's own object: a reference that still led back to the source
        // database would fail here.
        EXPECT_EQ(copy->link("diffuse"), loaded->m_block.getValue(2)->getResource());
        EXPECT_EQ(loaded, loaded->m_block.getValue(2)->getOwner());
    }
}

// Loads three values whose handling depends on type and format: a half-precision constant, a
// texture without a target and a type name that no kind has.
TEST_F(PSSGShaderParameterTest, ValuesLoadByKindAndFormat)
{
    PResult result = PE_RESULT_UNKNOWN_ERROR;
    auto database = loadXml(holder(0, 3, 3,
                                   "<SHADERINPUT parameterID=\"0\" type=\"constant\" format=\"half3\" >\n"
                                   "1.5 -2 0.25 </SHADERINPUT>\n"
                                   "<SHADERINPUT parameterID=\"1\" type=\"texture\" format=\"NULL\" />\n"
                                   "<SHADERINPUT parameterID=\"2\" type=\"brightness\" />\n"),
                            &result);
    ASSERT_EQ(PE_RESULT_NO_ERROR, result) << PError::getLastError();
    Holder* loaded = static_cast<Holder*>(database->link("holder"));
    ASSERT_NE(nullptr, loaded);

    // 1.5, -2 and 0.25 are exact in half precision, so the widened floats can be compared for
    // equality.
    const PShaderParameterValue* half = loaded->m_block.getValue(0);
    ASSERT_NE(nullptr, half);
    EXPECT_EQ(PDATATYPE_HALF3, half->m_format) << "the format stays half3";
    EXPECT_EQ(1.5f, floats(half)[0]) << "constants are held as 32-bit floats";
    EXPECT_EQ(-2.0f, floats(half)[1]);
    EXPECT_EQ(0.25f, floats(half)[2]);

    const PShaderParameterValue* texture = loaded->m_block.getValue(1);
    ASSERT_NE(nullptr, texture);
    EXPECT_EQ(PSHADERPARAM_TEXTURE, texture->m_kind);
    EXPECT_EQ(nullptr, texture->getResource());

    // An unrecognised type does not fail the load. The value keeps its slot with the unknown kind,
    // and the error comes when the database is saved.
    const PShaderParameterValue* unknown = loaded->m_block.getValue(2);
    ASSERT_NE(nullptr, unknown);
    EXPECT_EQ(PSHADERPARAM_UNKNOWN, unknown->m_kind);
    PMemoryStream stream(0, PSTREAM_OUTPUT);
    EXPECT_NE(PE_RESULT_NO_ERROR, PDatabaseReadWrite::save(database.get(), &stream, true, nullptr, nullptr, -1))
        << "a value of unknown kind cannot be saved";
}

TEST_F(PSSGShaderParameterTest, MalformedParametersAreRefused)
{
    // One valid float2 for slot 0, reused wherever a case is about the counts and not about the
    // value.
    const std::string constant =
        "<SHADERINPUT parameterID=\"0\" type=\"constant\" format=\"float2\" >\n1 2 </SHADERINPUT>\n";
    // A name for the trace, the XML to load and whether the load should succeed.
    struct Case
    {
        const char* m_name;
        std::string m_objects;
        bool m_loads;
    };
    // The slot limits are tested at their edge: 65528 + 8 ends exactly at 65536 and loads, while
    // 65530 + 16 ends at 65546 and is refused. A bad default inside a definition is dropped
    // without failing the load, unlike a bad value in a slot. A float4x4 needs 16 numbers, so two
    // are too few.
    const Case cases[] = {
        {"well formed",
         holder(1, 1, 1,
                "<SHADERINPUTDEFINITION name=\"a\" type=\"constant\" format=\"float2\" SlotOffset=\"65528\" "
                "SlotSize=\"8\" />\n" +
                    constant),
         true},
        {"definition without type", holder(1, 0, 0, "<SHADERINPUTDEFINITION name=\"a\" />\n"), false},
        {"slot past the largest constant buffer",
         holder(1, 0, 0, "<SHADERINPUTDEFINITION type=\"constant\" SlotOffset=\"65530\" SlotSize=\"16\" />\n"), false},
        {"negative slot", holder(1, 0, 0, "<SHADERINPUTDEFINITION type=\"constant\" SlotOffset=\"-16\" />\n"), false},
        {"refused default is left out",
         holder(1, 0, 0,
                "<SHADERINPUTDEFINITION type=\"constant\" >\n<SHADERINPUT parameterID=\"0\" />\n"
                "</SHADERINPUTDEFINITION>\n"),
         true},
        {"parameterID past the slots",
         holder(0, 1, 1, "<SHADERINPUT parameterID=\"1\" type=\"constant\" format=\"float2\" >\n1 2 </SHADERINPUT>\n"),
         false},
        {"negative parameterID",
         holder(0, 1, 1, "<SHADERINPUT parameterID=\"-1\" type=\"constant\" format=\"float2\" >\n1 2 </SHADERINPUT>\n"),
         false},
        {"value without parameterID", holder(0, 1, 1, "<SHADERINPUT type=\"constant\" />\n"), false},
        {"value without type", holder(0, 1, 1, "<SHADERINPUT parameterID=\"0\" />\n"), false},
        {"more values saved than present", holder(0, 2, 2, constant), false},
        {"saved count beyond the file", holder(0, 1, 100000000, constant), false},
        {"constant data cut short",
         holder(0, 1, 1,
                "<SHADERINPUT parameterID=\"0\" type=\"constant\" format=\"float4x4\" >\n1 2 </SHADERINPUT>\n"),
         false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.m_name);
        // Starts as an error, so a load that reported nothing could not pass for a success.
        PResult result = PE_RESULT_UNKNOWN_ERROR;
        auto database = loadXml(c.m_objects, &result);
        EXPECT_EQ(c.m_loads, result == PE_RESULT_NO_ERROR) << result << " " << PError::getLastError();
    }
    // The default that was refused left no value behind.
    PResult result = PE_RESULT_UNKNOWN_ERROR;
    // Index 4 is the refused default case. Inserting a case above it means changing this number.
    auto database = loadXml(cases[4].m_objects, &result);
    Holder* loaded = static_cast<Holder*>(database->link("holder"));
    ASSERT_NE(nullptr, loaded);
    EXPECT_EQ(nullptr, loaded->m_definitions[0].getDefaultValue());
}

} // namespace
