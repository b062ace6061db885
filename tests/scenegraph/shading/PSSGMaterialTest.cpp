// PSSGMaterialTest.cpp
#include "tests/scenegraph/PSSGMaterialTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <new>
#include <string>

using namespace MaterialTest;

namespace
{
// Checks that a material reads, keeps and hands on its effect file, technique and named
// parameters. Some tests load short XML databases built as text and ask for the material by its
// id; others build materials in the fixture's database and call the methods directly. Parameters
// are records found by name but held by index, with object links that must stay in step when
// records are removed, cut off or cloned. Further tests carry values from a material to a shader
// instance, and fill a material from a shader group's parameter list.
class PSSGMaterialTest : public MaterialFixture
{
protected:
    // A database file with one material element.
    static std::string materialFile(const std::string& attributes, const std::string& children = "")
    {
        // The id is fixed so that link("m") finds the material. The attribute text goes into the
        // tag as it is, which lets a case leave out or spoil one attribute.
        return xmlFile("<LIBRARY type=\"MATERIAL\" >\n<MATERIAL id=\"m\" " + attributes + " >\n" + children +
                       "</MATERIAL>\n</LIBRARY>\n");
    }
};

TEST_F(PSSGMaterialTest, OlderTechniqueNamesAreRenamedByEffectFile)
{
    struct Case
    {
        const char* m_effect;
        const char* m_technique;
        const char* m_expected;
    };
    // The rename depends on effect file and technique together: TechAlphaFlowMapLit changes for
    // the lit file and stays for the other, and TechBlood stays under other.pgz. Matching is
    // case-sensitive, as techblood shows, and a _Spritesheet ending survives the change.
    const Case cases[] = {
        {"particles_alpha.pgz", "TechAlphaFlowMapLit", "TechAlphaFlowMapLit"},
        {"particles_alpha_lit.pgz", "TechAlphaFlowMapLit", "TechFlowMap"},
        {"particles_additive.pgz", "TechAdditiveMinMaxAttn_Spritesheet", "TechMinMaxAttn_Spritesheet"},
        {"particles_additive_hdr.pgz", "TechAdditiveHDRDualPerturbationMap", "TechDualPerturbationMap"},
        {"particles_deferred.pgz", "TechDeferredAlphaTested_Spritesheet", "TechMain_Spritesheet"},
        {"particles_disto.pgz", "TechDisto", "TechMain"},
        {"particles_blood.pgz", "TechBlood", "TechMain"},
        {"particles_blood.pgz", "techblood", "techblood"},
        {"other.pgz", "TechBlood", "TechBlood"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.m_effect) + " " + c.m_technique);
        // The name goes in under the older attribute, technique; one given as technique_1 is not
        // renamed.
        PDatabase* database = loadText(materialFile(std::string("effectFilename=\"") + c.m_effect + "\" technique=\"" +
                                                    c.m_technique + "\" paramCount=\"0\""));
        ASSERT_NE(nullptr, database);
        const PMaterial* material = static_cast<PMaterial*>(database->link("m"));
        ASSERT_NE(nullptr, material);
        EXPECT_STREQ(c.m_expected, material->getTechnique());
    }

    // A current name wins and is kept as it stands; saving writes only it.
    PDatabase* database = loadText(materialFile("effectFilename=\"particles_blood.pgz\" technique=\"TechBlood\" "
                                                "technique_1=\"TechBlood\" paramCount=\"0\""));
    ASSERT_NE(nullptr, database);
    EXPECT_STREQ("TechBlood", static_cast<PMaterial*>(database->link("m"))->getTechnique());
    const std::string saved = text(save(database, false));
    EXPECT_NE(std::string::npos, saved.find("technique_1=\"TechBlood\""));
    EXPECT_EQ(std::string::npos, saved.find(" technique=")) << saved;
}

TEST_F(PSSGMaterialTest, MalformedMaterialsAreRefused)
{
    // Both required names are present, so a case built on this head fails by its count or its
    // parameters alone.
    const std::string head = "effectFilename=\"e.pgz\" technique_1=\"t\" ";
    struct Case
    {
        const char* m_label;
        std::string m_file;
    };
    // Each text has one defect. The count must be present, not negative, and matched by that many
    // parameter records; a record needs a name, a type and the value attribute its type reads,
    // such as int for type 1 or a link for type 5.
    const Case cases[] = {
        {"no effect file", materialFile("technique_1=\"t\" paramCount=\"0\"")},
        {"no technique", materialFile("effectFilename=\"e.pgz\" paramCount=\"0\"")},
        {"no count", materialFile(head)},
        {"negative count", materialFile(head + "paramCount=\"-1\"")},
        {"count beyond the file", materialFile(head + "paramCount=\"100000000\"")},
        {"fewer parameters than counted",
         materialFile(head + "paramCount=\"2\"", "<MATERIALPARAM paramName=\"a\" type=\"1\" int=\"3\" />\n")},
        {"float without vector",
         materialFile(head + "paramCount=\"1\"", "<MATERIALPARAM paramName=\"a\" type=\"2\" />\n")},
        {"int without int", materialFile(head + "paramCount=\"1\"", "<MATERIALPARAM paramName=\"a\" type=\"1\" />\n")},
        {"link without texture",
         materialFile(head + "paramCount=\"1\"", "<MATERIALPARAM paramName=\"a\" type=\"5\" />\n")},
        {"no name", materialFile(head + "paramCount=\"1\"", "<MATERIALPARAM type=\"0\" int=\"0\" />\n")},
        {"no type", materialFile(head + "paramCount=\"1\"", "<MATERIALPARAM paramName=\"a\" />\n")},
        {"another element", materialFile(head + "paramCount=\"1\"", "<LAYER name=\"a\" />\n")},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.m_label);
        EXPECT_EQ(nullptr, loadText(c.m_file));
    }
    // Type 9 loads without a value attribute and keeps its type number, unlike the known types
    // above. The bool value 7 reads as true.
    PDatabase* database = loadText(materialFile(
        head + "paramCount=\"2\"",
        "<MATERIALPARAM paramName=\"later\" type=\"9\" />\n<MATERIALPARAM paramName=\"b\" type=\"8\" bool=\"7\" />\n"));
    ASSERT_NE(nullptr, database) << "a type from a later writer reads nothing more";
    const PMaterial* material = static_cast<PMaterial*>(database->link("m"));
    EXPECT_EQ(9u, material->getParameter(0)->getType());
    EXPECT_TRUE(material->getBool("b"));
}

TEST_F(PSSGMaterialTest, ParametersAreFoundAddedRenamedAndRemovedByName)
{
    PMaterial* material = make<PMaterial>("m");
    EXPECT_EQ(0, material->addParameter("Tint"));
    EXPECT_EQ(1, material->addParameter("Gloss"));
    EXPECT_EQ(0, material->addParameter("Tint")) << "an existing name is found";
    PShaderProgram* texture = make<PShaderProgram>("texture");
    EXPECT_EQ(2, material->addParameter("Diffuse"));
    EXPECT_TRUE(material->setObject("Diffuse", texture, PMATERIALPARAM_OBJECT2));
    EXPECT_TRUE(material->setFloat("Gloss", 0.5f));
    // Setters do not create records: a missing name gives false, and the getters answer 0 or null
    // for it.
    EXPECT_FALSE(material->setFloat("Missing", 1.0f));
    EXPECT_EQ(0.0f, material->getFloat("Missing"));
    EXPECT_EQ(nullptr, material->getObject("Missing"));
    EXPECT_EQ(nullptr, material->getParameter(material->getParameterCount()));

    // Three records stand at 0 to 2, so index 3 is out of range. A name in use is refused even
    // when the record itself bears it, as with Gloss at index 1.
    EXPECT_EQ(PE_RESULT_ARGUMENT_OUT_OF_RANGE, material->renameParameter(3, "X"));
    EXPECT_EQ(PE_RESULT_OBJECT_OF_SAME_NAME_EXISTS, material->renameParameter(1, "Gloss"));
    EXPECT_EQ(PE_RESULT_OBJECT_OF_SAME_NAME_EXISTS, material->renameParameter(1, "Tint"));
    EXPECT_EQ(PE_RESULT_NO_ERROR, material->renameParameter(1, "Shine"));
    uint32_t index = 99;
    EXPECT_EQ(PE_RESULT_OBJECT_NOT_FOUND, material->findParameter("Gloss", &index));
    EXPECT_EQ(PE_RESULT_NO_ERROR, material->findParameter("Shine", &index));
    EXPECT_EQ(1u, index);

    // Taking out index 1 moves Diffuse from 2 to 1, and its object link has to move too, or the
    // record would name the wrong slot. Removing an absent name changes nothing, which leaves two
    // records.
    material->removeParameter("Shine");
    material->removeParameter("Absent");
    ASSERT_EQ(2u, material->getParameterCount());
    EXPECT_EQ(texture, material->getObject("Diffuse")) << "the link moves down with its record";
    EXPECT_EQ(PMATERIALPARAM_OBJECT2, material->getParameter(1)->getType());

    // Shrinking with keep keeps the first records and their links.
    ASSERT_EQ(PE_RESULT_NO_ERROR, material->setParameterCount(1, true));
    // Tint was record 0 and is kept; Diffuse at index 1 is cut off, and its name is no longer
    // found.
    EXPECT_EQ(0, material->addParameter("Tint"));
    EXPECT_EQ(nullptr, material->getObject("Diffuse"));
    ASSERT_EQ(PE_RESULT_NO_ERROR, material->setParameterCount(0, false));
    EXPECT_EQ(nullptr, material->getParameter(0));
}

TEST_F(PSSGMaterialTest, ApplyingSetsTheSuffixedParametersWithTheInstanceKinds)
{
    // Values on the instance are indexed in the order of this list: Tint 0, Tint_1 1, Normal_1 2,
    // Gloss_1 3, Wet_1 4. Having both Tint and Tint_1 lets the test tell a suffixed write from a
    // bare one.
    PShaderGroup* group = makeGroup(m_database, "g",
                                    {{"Tint", PSHADERPARAM_CONSTANT, PDATATYPE_FLOAT4},
                                     {"Tint_1", PSHADERPARAM_CONSTANT, PDATATYPE_FLOAT4},
                                     {"Normal_1", PSHADERPARAM_TEXTURE, 39},
                                     {"Gloss_1", PSHADERPARAM_CONSTANT, PDATATYPE_FLOAT},
                                     {"Wet_1", PSHADERPARAM_CONSTANT, PDATATYPE_INT}});
    PShaderInstance* instance = PShaderInstance::create(group, m_database, "i", nullptr);
    PShaderProgram* texture = make<PShaderProgram>("texture");
    PMaterial* material = make<PMaterial>("m");
    for (const char* name : {"Tint", "Normal", "Gloss", "Wet", "Unused"})
        material->addParameter(name);
    const float tint[3] = {0.1f, 0.2f, 0.3f};
    material->setFloat3("Tint", tint);
    material->setObject("Normal", texture);
    material->setFloat("Gloss", 2.0f);
    material->setBool("Wet", true);
    material->setInt("Unused", 4);

    // Each name is joined with the suffix and looked up in the group, so Tint writes value 1, and
    // Unused, which has no counterpart there, is passed over. The bool goes out as the int 1.
    material->applyToShaderInstance(instance, "_1");
    EXPECT_EQ(nullptr, instance->getValue(0)) << "the bare name is left alone";
    ASSERT_NE(nullptr, instance->getValue(1));
    EXPECT_EQ(0.3f, instance->getValue(1)->m_payload.m_floats[2]);
    EXPECT_EQ(0.0f, instance->getValue(1)->m_payload.m_floats[3]) << "float3 goes as (x, y, z, 0)";
    EXPECT_EQ(PDATATYPE_FLOAT4, instance->getValue(1)->m_format);
    ASSERT_NE(nullptr, instance->getValue(2));
    EXPECT_EQ(texture, instance->getValue(2)->getResource());
    EXPECT_EQ(instance, instance->getValue(2)->getOwner());
    EXPECT_EQ(2.0f, instance->getValue(3)->m_payload.m_floats[0]);
    EXPECT_EQ(1, instance->getValue(4)->m_payload.m_ints[0]);

    // A name that with its suffix passes the bound is skipped, not cut.
    const std::string longName(127, 'x');
    material->addParameter(longName.c_str());
    material->setInt(longName.c_str(), 1);
    // 127 characters and a suffix of 2 make 129. With a null suffix the bare names are used, so
    // value 0, empty until now, gets the tint.
    material->applyToShaderInstance(instance, "_1");
    material->applyToShaderInstance(instance, nullptr);
    ASSERT_NE(nullptr, instance->getValue(0));
    EXPECT_EQ(0.2f, instance->getValue(0)->m_payload.m_floats[1]);
}

TEST_F(PSSGMaterialTest, CloneCopiesParametersAndLinksAndIndicesFollowTheDatabase)
{
    PMaterial* first = make<PMaterial>("first");
    PMaterial* material = make<PMaterial>("m");
    PShaderProgram* texture = make<PShaderProgram>("texture");
    material->setEffectFilename("e.pgz");
    material->setTechnique("t");
    material->setFlag(true);
    material->addParameter("Diffuse");
    material->setObject("Diffuse", texture, PMATERIALPARAM_OBJECT3);
    material->addParameter("Count");
    material->setInt("Count", 7);

    PResult result = PE_RESULT_UNKNOWN_ERROR;
    PMaterial* copy = static_cast<PMaterial*>(material->clone(nullptr, &result));
    ASSERT_EQ(PE_RESULT_NO_ERROR, result);
    ASSERT_NE(nullptr, copy);
    EXPECT_STREQ("e.pgz", copy->getEffectFilename());
    EXPECT_STREQ("t", copy->getTechnique());
    EXPECT_TRUE(copy->getFlag());
    // The same pointer: the clone links to the texture and does not copy it.
    EXPECT_EQ(texture, copy->getObject("Diffuse"));
    EXPECT_EQ(PMATERIALPARAM_OBJECT3, copy->getParameter(0)->getType());
    EXPECT_EQ(7, copy->getInt("Count"));

    // The clone joins the same database, which then holds three materials, so the indices lie in 0
    // to 2.
    const int32_t indices[3] = {first->getIndex(), material->getIndex(), copy->getIndex()};
    EXPECT_NE(indices[0], indices[1]);
    EXPECT_NE(indices[1], indices[2]);
    for (int32_t index : indices)
        EXPECT_TRUE(index >= 0 && index < 3) << index;
}

} // namespace

namespace
{
TEST_F(PSSGMaterialTest, FillingFromTheTechniqueKeepsTexturesAndPlainConstantsInOrder)
{
    // The effect is a database of its own, which the material finds through its file name, and the
    // group in it through the technique name.
    PDatabase* effect = makeDatabase("materialtest_effect.pgz");
    // g_Time and the matrix World are left out of the fill: a name that goes on after g_ is
    // skipped, whereas the bare g_ is kept. Six of the eight parameters remain.
    makeGroup(effect, "TechMain",
              {{"g_Time", PSHADERPARAM_CONSTANT, PDATATYPE_FLOAT4},
               {"Diffuse", PSHADERPARAM_TEXTURE, 39},
               {"Tint", PSHADERPARAM_CONSTANT, PDATATYPE_FLOAT4},
               {"World", PSHADERPARAM_MATRIX, PDATATYPE_FLOAT4X4},
               {"Scale", PSHADERPARAM_CONSTANT, PDATATYPE_FLOAT},
               {"Normal", PSHADERPARAM_CONSTANT, PDATATYPE_FLOAT3},
               {"Count", PSHADERPARAM_CONSTANT, PDATATYPE_INT},
               {"g_", PSHADERPARAM_CONSTANT, PDATATYPE_FLOAT}});
    PMaterial* material = make<PMaterial>("m");
    material->addParameter("Old");
    material->setEffectFilename("materialtest_unloaded.pgz");
    material->setTechnique("TechMain");
    // An effect that is not loaded is no error here, and Old survives. The second fill, with the
    // effect loaded, replaces the list, and Old is gone.
    ASSERT_EQ(PE_RESULT_NO_ERROR, material->fillFromTechnique());
    EXPECT_EQ(0, material->addParameter("Old")) << "an effect that is not loaded changes nothing";

    material->setEffectFilename("materialtest_effect.pgz");
    ASSERT_EQ(PE_RESULT_NO_ERROR, material->fillFromTechnique());
    // The order is the group's own. Float kinds start at 1, ints at 0, and a texture starts
    // without an object.
    const struct
    {
        const char* m_name;
        uint32_t m_type;
        float m_first;
    } expected[] = {{"Diffuse", PMATERIALPARAM_OBJECT, 0.0f}, {"Tint", PMATERIALPARAM_FLOAT4, 1.0f},
                    {"Scale", PMATERIALPARAM_FLOAT, 1.0f},    {"Normal", PMATERIALPARAM_FLOAT3, 1.0f},
                    {"Count", PMATERIALPARAM_INT, 0.0f},      {"g_", PMATERIALPARAM_FLOAT, 1.0f}};
    // ASSERT and not EXPECT, because the loop indexes expected with the material's count.
    ASSERT_EQ(std::size(expected), material->getParameterCount());
    for (uint32_t i = 0; i < material->getParameterCount(); ++i)
    {
        const PMaterialParameter* parameter = material->getParameter(i);
        SCOPED_TRACE(expected[i].m_name);
        EXPECT_STREQ(expected[i].m_name, parameter->getName().c_str());
        EXPECT_EQ(expected[i].m_type, parameter->getType());
        EXPECT_EQ(expected[i].m_first,
                  parameter->getType() == PMATERIALPARAM_INT ? float(parameter->getInt()) : parameter->getFloats()[0]);
    }
    EXPECT_EQ(nullptr, material->getObject("Diffuse"));
    float normal[4] = {};
    material->getFloat3("Normal", normal);
    EXPECT_EQ(1.0f, normal[2]);
}
} // namespace

// A parameter record is made in engine-heap memory that still holds the
// heap's fill bytes; its value must read as zero in full, so that a link
// slot that no link filled (an object type whose link text did not
// resolve) names no object when the record is released.
TEST(PSSGMaterialParameterTest, AFreshRecordHoldsNoByteOfTheMemoryItWasMadeIn)
{
    alignas(PSSG::PMaterialParameter) unsigned char memory[sizeof(PSSG::PMaterialParameter)];
    // Four such bytes read as a float are about -4.3e8, so a float the constructor left alone
    // would fail the check for 0.
    std::memset(memory, 0xcd, sizeof(memory));
    auto* parameter = new (memory) PSSG::PMaterialParameter(nullptr);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(0.0f, parameter->getFloats()[i]) << i;
    // The record was made by placement new in a local array, so it must not be deleted; its
    // destructor is called by hand instead.
    parameter->~PMaterialParameter();
}
