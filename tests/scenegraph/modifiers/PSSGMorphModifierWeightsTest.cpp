/*
 * Checks how morph weights are stored, saved and handed to morph modifiers. The first tests resize
 * a weights object, send it through both file forms and a clone, and feed the loader malformed
 * documents. The later ones call the weight computation directly and then reach it through a
 * modifier's parameter function. That path uses state shared across tests, such as the list of
 * modifiers and the source function, so the last test sets the source function back to null once
 * it has its result.
 */
#include "scenegraph/modifiers/PSSGMorphModifierWeights.h"

#include "scenegraph/core/PSSGRenderDataType.h"
#include "scenegraph/modifiers/PSSGModifierNetwork.h"
#include "scenegraph/os/PSSGGenerationAllocator.h"
#include "scenegraph/shading/PSSGShaderParameter.h"

#include "tests/scenegraph/PSSGAnimDataTestSupport.h"

#include <string>
#include <vector>

namespace
{
using namespace AnimDataTest;

class PMorphModifierWeightsTest : public AnimDataFixture
{
protected:
    // Wraps the given objects in a library element and loads the result; a null return means the
    // loader refused it. The counter gives each load in a test its own name: weights0.pssg, then
    // weights1.pssg.
    PDatabase* loadWeights(const std::string& objects)
    {
        const std::string name = "weights" + std::to_string(m_files++) + ".pssg";
        return load(name.c_str(),
                    bytesOf(xmlFile("<LIBRARY type=\"MORPHMODIFIERWEIGHTS\" >\n" + objects + "</LIBRARY>\n")));
    }
    int32_t m_files = 0;
};

// An object with no weights has a null pointer and a count of 0, which makes an empty range and so
// an empty vector.
std::vector<float> weightsOf(const PMorphModifierWeightsUserDataObject& object)
{
    return std::vector<float>(object.getWeights(), object.getWeights() + object.getWeightCount());
}

TEST_F(PMorphModifierWeightsTest, CountChangesKeepTheLeadingWeights)
{
    auto* weights = make<PMorphModifierWeightsUserDataObject>("w");
    EXPECT_EQ(nullptr, weights->getWeights());
    ASSERT_EQ(PE_RESULT_NO_ERROR, weights->setWeightCount(2));
    weights->getWeights()[0] = 0.25f;
    weights->getWeights()[1] = 0.5f;
    // Growing from 2 to 4 has to carry 0.25 and 0.5 over and zero the two new slots; shrinking to
    // 1 then keeps only 0.25. The pointer is fetched afresh after each change of count.
    ASSERT_EQ(PE_RESULT_NO_ERROR, weights->setWeightCount(4));
    EXPECT_EQ((std::vector<float>{0.25f, 0.5f, 0, 0}), weightsOf(*weights));
    ASSERT_EQ(PE_RESULT_NO_ERROR, weights->setWeightCount(1));
    EXPECT_EQ((std::vector<float>{0.25f}), weightsOf(*weights));
    ASSERT_EQ(PE_RESULT_NO_ERROR, weights->setWeightCount(0));
    EXPECT_EQ(nullptr, weights->getWeights());
}

TEST_F(PMorphModifierWeightsTest, RoundTripsInBothFormsAndClones)
{
    auto* weights = make<PMorphModifierWeightsUserDataObject>("full");
    ASSERT_EQ(PE_RESULT_NO_ERROR, weights->setWeightCount(3));
    weights->getWeights()[0] = 0.125f;
    weights->getWeights()[1] = -2.0f;
    weights->getWeights()[2] = 1.0f;
    make<PMorphModifierWeightsUserDataObject>("none");

    const std::vector<char> xml = save(m_database, false);
    const std::string text(xml.begin(), xml.end());
    // The search text matches neither a closing tag, which has a slash after the bracket, nor the
    // longer MORPHMODIFIERWEIGHTS tag. Two objects were saved, so a count of 1 means that only
    // "full" wrote the child.
    EXPECT_EQ(1u,
              [&]
              {
                  size_t count = 0;
                  for (size_t at = text.find("<WEIGHTS"); at != std::string::npos; at = text.find("<WEIGHTS", at + 1))
                      ++count;
                  return count;
              }())
        << "an empty object writes no WEIGHTS child\n"
        << text;

    for (bool binary : {true, false})
    {
        SCOPED_TRACE(binary ? "binary" : "xml");
        const std::vector<char> bytes = save(m_database, binary);
        PDatabase* copy = load(binary ? "weights.bin.pssg" : "weights.xml.pssg", bytes);
        ASSERT_NE(nullptr, copy);
        auto* full = static_cast<PMorphModifierWeightsUserDataObject*>(copy->link("full"));
        auto* none = static_cast<PMorphModifierWeightsUserDataObject*>(copy->link("none"));
        ASSERT_NE(nullptr, full);
        ASSERT_NE(nullptr, none);
        EXPECT_EQ(weightsOf(*weights), weightsOf(*full));
        EXPECT_EQ(0u, none->getWeightCount());
        // Saving the loaded copy must give the same bytes, which also catches differences that the
        // weight comparison can't see.
        EXPECT_EQ(bytes, save(copy, binary));
    }

    auto* clone = make<PMorphModifierWeightsUserDataObject>("clone");
    ASSERT_EQ(PE_RESULT_NO_ERROR, weights->cloneData(clone, &PLinkHandlerLinkResolver::s_singleton));
    EXPECT_EQ(weightsOf(*weights), weightsOf(*clone));
}

TEST_F(PMorphModifierWeightsTest, MalformedWeightsAreRefused)
{
    // If this well-formed document failed too, the null results below would prove nothing.
    ASSERT_NE(nullptr, loadWeights("<MORPHMODIFIERWEIGHTS id=\"w\" weightCount=\"2\" >\n"
                                   "<WEIGHTS >\n1.0 0.5\n</WEIGHTS>\n</MORPHMODIFIERWEIGHTS>\n"))
        << "the fixture itself loads";
    // In order: no count, a negative count, a count far above the single value given, a count with
    // no WEIGHTS child, and a count of 3 with two values.
    const char* const bad[] = {
        "<MORPHMODIFIERWEIGHTS id=\"w\" >\n</MORPHMODIFIERWEIGHTS>\n",
        "<MORPHMODIFIERWEIGHTS id=\"w\" weightCount=\"-1\" >\n</MORPHMODIFIERWEIGHTS>\n",
        "<MORPHMODIFIERWEIGHTS id=\"w\" weightCount=\"1000000000\" >\n<WEIGHTS >\n1.0\n</WEIGHTS>\n"
        "</MORPHMODIFIERWEIGHTS>\n",
        "<MORPHMODIFIERWEIGHTS id=\"w\" weightCount=\"2\" >\n</MORPHMODIFIERWEIGHTS>\n",
        "<MORPHMODIFIERWEIGHTS id=\"w\" weightCount=\"3\" >\n<WEIGHTS >\n1.0 0.5\n</WEIGHTS>\n"
        "</MORPHMODIFIERWEIGHTS>\n",
    };
    for (const char* weights : bad)
        EXPECT_EQ(nullptr, loadWeights(weights)) << weights;
}

TEST_F(PMorphModifierWeightsTest, WeightsComeFromTheObjectTheParameterOrOne)
{
    auto* stored = make<PMorphModifierWeightsUserDataObject>("stored");
    ASSERT_EQ(PE_RESULT_NO_ERROR, stored->setWeightCount(2));
    stored->getWeights()[0] = 0.25f;
    stored->getWeights()[1] = 0.75f;
    const PMorphWeightMapEntry map[] = {{-1, 1}, {0, 0}, {-1, 5}};
    const float parameter[4] = {0.1f, 0.2f, 0.3f, 0.4f};

    struct Case
    {
        const char* m_name;
        PMorphWeightsSource m_source;
        std::vector<float> m_weights;
    };
    // Lane by lane, "the object" works out as follows: entry {-1, 1} is marked and picks stored
    // weight 1, which is 0.75; {0, 0} is unmarked and gives 1; {-1, 5} points past the two stored
    // weights and gives 0; lane 3 has no entry and gives 1. With only two inputs, lane 3 becomes 0
    // instead. The object wins when a parameter is set as well.
    const Case cases[] = {
        {"no object, no parameter", {}, {1, 1, 1, 1}},
        {"the parameter", {nullptr, nullptr, 0, 4, parameter}, {0.1f, 0.2f, 0.3f, 0.4f}},
        // Mapped, unmarked, mapped past the count, past the map.
        {"the object", {stored, map, 3, 4, parameter}, {0.75f, 1, 0, 1}},
        {"fewer inputs", {stored, map, 3, 2, nullptr}, {0.75f, 1, 0, 0}},
        {"no map", {stored, nullptr, 0, 6, nullptr}, {1, 1, 1, 1}},
    };
    for (const Case& c : cases)
    {
        // No expected weight is 9, so a lane left unwritten shows up.
        float weights[4] = {9, 9, 9, 9};
        PMorphModifier::computeWeights(c.m_source, weights);
        EXPECT_EQ(c.m_weights, std::vector<float>(weights, weights + 4)) << c.m_name;
    }
}

uint64_t noProcess(const void*, uint32_t, const void* const*, void* const*, PModifierProcessContext*) { return 0; }

TEST_F(PMorphModifierWeightsTest, MorphModifiersShareTheWeightsParameter)
{
    // Construction links each modifier in at the head of the list, so the one built last comes
    // first.
    PMorphModifier first("MorphTestFirst", noProcess, 0, &PRenderDataType::s_vertex, PDATATYPE_FLOAT3, nullptr);
    PMorphModifier second("MorphTestSecond", noProcess, 3, &PRenderDataType::s_normal, PDATATYPE_FLOAT3, nullptr);
    EXPECT_EQ(&second, PMorphModifier::getFirstMorphModifier());
    EXPECT_EQ(&first, second.getNextMorphModifier());
    EXPECT_EQ(4u, first.getInputCount());
    EXPECT_EQ(1u, first.getOutputCount());
    EXPECT_EQ(&PRenderDataType::s_normal, second.getOutputs()[0].m_renderType);

    const PShaderParameterDefinition* definition = PMorphModifierWeightsUserDataObject::getWeightsParameterDefinition();
    ASSERT_NE(nullptr, definition);
    EXPECT_STREQ("weights", definition->getName().c_str());
    EXPECT_EQ(PSHADERPARAM_CONSTANT, definition->getKind());
    EXPECT_EQ(30u, definition->getFormat());
    EXPECT_EQ(definition, first.getShaderParameters());

    // A network of both declares "weights" once.
    auto* network = make<PModifierNetwork>("morph");
    ASSERT_EQ(PE_RESULT_NO_ERROR, network->setModifierCount(2));
    ASSERT_EQ(PE_RESULT_NO_ERROR, network->setModifier(0, &first));
    ASSERT_EQ(PE_RESULT_NO_ERROR, network->setModifier(1, &second));
    ASSERT_EQ(PE_RESULT_NO_ERROR, network->prepareModifiers());
    EXPECT_EQ(1u, network->getShaderParameterCount());
    // The modifiers live on this test's stack, while the network was made through the fixture, so
    // its pointers to them are dropped here.
    network->setModifierCount(0);

    // The parameter function without an instance source: (1, 1, 1, 1).
    PGenerationAllocator allocator;
    allocator.init(1024);
    uint32_t size = 0;
    const float* block = static_cast<const float*>(first.getParameterFunction()(nullptr, nullptr, &allocator, &size));
    ASSERT_NE(nullptr, block);
    EXPECT_EQ(16u, size);
    EXPECT_EQ((std::vector<float>{1, 1, 1, 1}), std::vector<float>(block, block + 4));
    PMorphModifier::setSourceFunction(
        [](PModifierNetworkInstance*, PMorphWeightsSource* source)
        {
            // Static because the pointer stored in the source is read after the lambda has
            // returned.
            static const float s_values[4] = {4, 3, 2, 1};
            source->m_parameter = s_values;
            return true;
        });
    block = static_cast<const float*>(first.getParameterFunction()(nullptr, nullptr, &allocator, &size));
    // Reset ahead of the assertion, because a failed ASSERT leaves the test at once and the
    // function would stay installed for later tests.
    PMorphModifier::setSourceFunction(nullptr);
    ASSERT_NE(nullptr, block);
    EXPECT_EQ((std::vector<float>{4, 3, 2, 1}), std::vector<float>(block, block + 4));

    // Released and requested again: the same address, built anew.
    PMorphModifierWeightsUserDataObject::releaseWeightsParameterDefinition();
    EXPECT_EQ(definition, PMorphModifierWeightsUserDataObject::getWeightsParameterDefinition());
    // Reads through the old pointer, so code that kept the address sees the rebuilt definition.
    EXPECT_STREQ("weights", definition->getName().c_str());
}

} // namespace
