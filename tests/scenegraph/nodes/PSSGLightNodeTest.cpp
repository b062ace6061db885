/*
 * Checks how light nodes are read from XML, saved and loaded again, cloned, bounded and picked by
 * distance. Loading turns text tokens into the type and shadow numbers, scales some intensities
 * and fills in defaults, or reports an error. The bounds depend on the type, with the attenuation
 * serving as the reach. Selection works on the lights' global positions.
 */
#include "scenegraph/nodes/PSSGLightNode.h"

#include "tests/scenegraph/PSSGSceneTestSupport.h"

#include <cstring>

namespace
{
using namespace SceneTest;

// Keeps the most recently loaded database alive for the test, since the light that loadLight
// returns belongs to it.
class PSSGLightNodeTest : public SceneFixture
{
protected:
    // Loads one LIGHTNODE element with the given attributes; the light or
    // null, with *result set.
    PLightNode* loadLight(const std::string& attributes, PResult* result)
    {
        // Assigning here destroys the database of the previous call, so a light pointer from an
        // earlier call must not be used afterwards.
        m_loaded =
            load(xmlFile("<LIGHTNODE id=\"light\" " + attributes + " >\n" + nodeBody() + "</LIGHTNODE>\n"), result);
        return static_cast<PLightNode*>(m_loaded->link("light"));
    }

    std::unique_ptr<PDatabase> m_loaded;
};

// The colour is required, so the cases append it unless its absence is the point. A std::string
// lets it be joined to the literals with +.
const std::string c_color = "color=\"0.1 0.2 0.3 1\"";

TEST_F(PSSGLightNodeTest, LoadReadsTokensScalesAndDefaults)
{
    // For a case that expects an error the last three values are not looked at.
    struct Case
    {
        const char* m_name;
        std::string m_attributes;
        PResult m_result;
        int32_t m_type;
        float m_intensity;
        int32_t m_shadowType;
    };
    // Without an intensity the light gets 1300. A directional light's intensity counts in
    // thousands, 2 -> 2000, but intensity_0 is taken as it is and wins when both are given; a spot
    // light's 2 stays 2. shadowChannels is a set of bits: 2 has bit 0 clear, which switches the
    // perspective shadow off. Tokens are case-sensitive. A bad or absent type is corrupt data,
    // whereas an unknown shadow token is reported as out of range.
    const Case cases[] = {
        {"point", "type=\"point\" " + c_color, PE_RESULT_NO_ERROR, 0, 1300.0f, 0},
        {"sblob reads as ambient", "type=\"sblob\" " + c_color, PE_RESULT_NO_ERROR, 4, 1300.0f, 0},
        {"directional in thousands", "type=\"directional\" intensity=\"2\" " + c_color, PE_RESULT_NO_ERROR, 3, 2000.0f,
         0},
        {"unscaled intensity wins", "type=\"directionalCull\" intensity=\"2\" intensity_0=\"2\" " + c_color,
         PE_RESULT_NO_ERROR, 2, 2.0f, 0},
        {"spot keeps its intensity", "type=\"spot\" intensity=\"2\" " + c_color, PE_RESULT_NO_ERROR, 1, 2.0f, 0},
        {"shadow kept", "type=\"spot\" shadowType=\"perspective\" " + c_color, PE_RESULT_NO_ERROR, 1, 1300.0f, 1},
        {"shadow channel 0 off", "type=\"spot\" shadowType=\"perspective\" shadowChannels=\"2\" " + c_color,
         PE_RESULT_NO_ERROR, 1, 1300.0f, 0},
        {"unknown type", "type=\"area\" " + c_color, PE_RESULT_CORRUPT_DATA_SOURCE, 0, 0, 0},
        {"wrong-case type", "type=\"Point\" " + c_color, PE_RESULT_CORRUPT_DATA_SOURCE, 0, 0, 0},
        {"no type", c_color, PE_RESULT_CORRUPT_DATA_SOURCE, 0, 0, 0},
        {"no colour", "type=\"point\"", PE_RESULT_CORRUPT_DATA_SOURCE, 0, 0, 0},
        {"unknown shadow", "type=\"point\" shadowType=\"soft\" " + c_color, PE_RESULT_ARGUMENT_OUT_OF_RANGE, 0, 0, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.m_name);
        PResult result = PE_RESULT_UNKNOWN_ERROR;
        PLightNode* light = loadLight(c.m_attributes, &result);
        EXPECT_EQ(c.m_result, result);
        // After a failed load there is no promise about the light, so just the result code is
        // checked.
        if (c.m_result != PE_RESULT_NO_ERROR)
            continue;
        ASSERT_NE(nullptr, light);
        EXPECT_EQ(light->m_type, c.m_type);
        EXPECT_FLOAT_EQ(light->m_intensity, c.m_intensity);
        EXPECT_EQ(light->m_shadowType, c.m_shadowType);
        // Values the file does not give.
        EXPECT_FLOAT_EQ(light->m_color[1], 0.2f);
        // These come from the node's own defaults, as no case mentions them.
        EXPECT_EQ(light->m_shadowDistanceBias, 1e-7f);
        EXPECT_EQ(light->m_shadowBlur, 2.0f);
        EXPECT_EQ(light->m_attenuation, 1600.0f);
        EXPECT_EQ(light->m_top, 500.0f);
        EXPECT_FALSE(light->m_isCascaded);
    }
}

TEST_F(PSSGLightNodeTest, RoundTripsInBothForms)
{
    PLightNode* light = make<PLightNode>("light");
    light->m_type = PLightNode::c_directional;
    // A directional light is the telling type here, because its intensity is the kind that loading
    // may multiply.
    light->m_intensity = 3.5f;
    const float color[4] = {0.25f, 0.5f, 0.75f, 1.0f};
    std::memcpy(light->m_color, color, sizeof(color));
    light->m_attenuation = 12.0f;
    light->m_innerConeAngle = 5.0f;
    light->m_outerConeAngle = 50.0f;
    light->m_radius = 1.5f;
    light->m_length = 2.5f;
    light->m_angle = 3.5f;
    light->m_top = 10.0f;
    light->m_bottom = -11.0f;
    light->m_left = -12.0f;
    light->m_right = 13.0f;
    light->m_shadowNearPlane = 0.5f;
    light->m_shadowFarPlane = 90.0f;
    light->m_shadowDistanceBias = 0.001f;
    light->m_shadowBlur = 4.0f;
    light->m_minAllowedSplit = 2;
    light->m_nightDayChannel = 3;
    light->m_shadowType = PLightNode::c_shadowOrthogonal;
    light->m_influenceModifier = 0.75f;
    light->m_isCascaded = true;
    light->m_isBakedInLightVolume = true;
    // The second light carries the two flags the first leaves off, so between them each flag is
    // seen set, and one stored under another's name would be noticed.
    PLightNode* ambient = make<PLightNode>("ambient");
    ambient->m_type = PLightNode::c_ambient;
    ambient->m_isDisabledByQualitySettings = true;
    ambient->m_isExcludedFromLightVolume = true;

    for (const Form& form : c_forms)
    {
        SCOPED_TRACE(form.m_name);
        std::unique_ptr<PDatabase> copy = roundTrip(form);
        PLightNode* read = static_cast<PLightNode*>(copy->link("light"));
        ASSERT_NE(nullptr, read);
        ASSERT_EQ(read->getElement(), &PLightNode::s_element);
        EXPECT_EQ(read->m_type, PLightNode::c_directional);
        // Written unscaled, so not multiplied on the way back.
        EXPECT_EQ(read->m_intensity, 3.5f);
        EXPECT_EQ(0, std::memcmp(read->m_color, color, sizeof(color)));
        // Matched to the list below by position, so a new field has to go into both at the same
        // place.
        const float expected[] = {12, 5, 50, 1.5f, 2.5f, 3.5f, 10, -11, -12, 13, 0.5f, 90, 0.001f, 4, 0.75f};
        const float actual[] = {read->m_attenuation,
                                read->m_innerConeAngle,
                                read->m_outerConeAngle,
                                read->m_radius,
                                read->m_length,
                                read->m_angle,
                                read->m_top,
                                read->m_bottom,
                                read->m_left,
                                read->m_right,
                                read->m_shadowNearPlane,
                                read->m_shadowFarPlane,
                                read->m_shadowDistanceBias,
                                read->m_shadowBlur,
                                read->m_influenceModifier};
        // The comparison is exact, also for 0.001, which binary floats cannot hold exactly; the
        // text form must therefore write enough digits to restore the same float.
        for (size_t i = 0; i < sizeof(expected) / sizeof(expected[0]); ++i)
            EXPECT_EQ(actual[i], expected[i]) << i;
        EXPECT_EQ(read->m_minAllowedSplit, 2u);
        EXPECT_EQ(read->m_nightDayChannel, 3u);
        EXPECT_EQ(read->m_shadowType, PLightNode::c_shadowOrthogonal);
        EXPECT_TRUE(read->m_isCascaded);
        EXPECT_TRUE(read->m_isBakedInLightVolume);
        // The first light never had this flag, so it must not pick it up from the ambient one in
        // the same file.
        EXPECT_FALSE(read->m_isDisabledByQualitySettings);

        PLightNode* readAmbient = static_cast<PLightNode*>(copy->link("ambient"));
        ASSERT_NE(nullptr, readAmbient);
        EXPECT_EQ(readAmbient->m_type, PLightNode::c_ambient);
        EXPECT_TRUE(readAmbient->m_isDisabledByQualitySettings);
        EXPECT_TRUE(readAmbient->m_isExcludedFromLightVolume);
    }
}

TEST_F(PSSGLightNodeTest, CloneCopiesEveryStoredSetting)
{
    PLightNode* light = make<PLightNode>("light");
    light->m_type = PLightNode::c_spot;
    light->m_outerConeAngle = 70.0f;
    light->m_influenceModifier = 0.25f;
    light->m_isDisabledByQualitySettings = true;
    // Set to a value other than 0 so that a clone copying it by mistake would be caught.
    light->m_timeStampVisibility = 99;
    PResult result = PE_RESULT_UNKNOWN_ERROR;
    PNode* copy = light->clone(nullptr, &result);
    ASSERT_EQ(PE_RESULT_NO_ERROR, result);
    // clone hands back a plain PNode; this confirms the real type before the cast.
    ASSERT_EQ(copy->getElement(), &PLightNode::s_element);
    PLightNode* cloned = static_cast<PLightNode*>(copy);
    EXPECT_EQ(cloned->m_type, PLightNode::c_spot);
    EXPECT_EQ(cloned->m_outerConeAngle, 70.0f);
    EXPECT_EQ(cloned->m_influenceModifier, 0.25f);
    EXPECT_TRUE(cloned->m_isDisabledByQualitySettings);
    // Run-time state is the copy's own.
    EXPECT_EQ(cloned->m_timeStampVisibility, 0u);
}

TEST_F(PSSGLightNodeTest, LocalBoundsByType)
{
    // The expected box in the light's own space, where spot and directional lights shine down -z:
    // their boxes run from z = -10 to 0.
    struct Case
    {
        int32_t m_type;
        float m_minimum[3];
        float m_maximum[3];
    };
    // Attenuation 10, outer cone 90 degrees, box left -1, right 2, bottom -3,
    // top 4.
    const Case cases[] = {
        {PLightNode::c_point, {-10, -10, -10}, {10, 10, 10}},
        {PLightNode::c_spot, {-10, -10, -10}, {10, 10, 0}},
        {PLightNode::c_directionalCull, {-1, -3, -10}, {2, 4, 0}},
        {PLightNode::c_directional, {-1, -3, -10}, {2, 4, 0}},
        {PLightNode::c_ambient, {0, 0, 0}, {0, 0, 0}},
    };
    PLightNode* light = make<PLightNode>("light");
    light->m_attenuation = 10.0f;
    // The angle spans the whole cone. Its half, 45 degrees, has a tangent of 1, so at the reach of
    // 10 the spot is 10 wide to each side. An ambient light has no extent and collapses to the
    // origin.
    light->m_outerConeAngle = 90.0f;
    light->m_left = -1.0f;
    light->m_right = 2.0f;
    light->m_bottom = -3.0f;
    light->m_top = 4.0f;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.m_type);
        light->m_type = c.m_type;
        // Left unset on purpose of the check: getLocalBounds has to write all six values for each
        // type, the ambient one included.
        float minimum[3];
        float maximum[3];
        light->getLocalBounds(minimum, maximum);
        for (int32_t i = 0; i < 3; ++i)
        {
            // The spot's width goes through a tangent, which rounds, hence the tolerance.
            EXPECT_NEAR(minimum[i], c.m_minimum[i], 1e-4f);
            EXPECT_NEAR(maximum[i], c.m_maximum[i], 1e-4f);
        }
    }
}

TEST_F(PSSGLightNodeTest, SelectNearestKeepsTheClosestSorted)
{
    std::vector<PLightNode*> lights;
    // Neither rising nor falling, so returning the candidates in their given order could not pass
    // the first check.
    for (float x : {5.0f, 1.0f, 3.0f, 2.0f})
    {
        PLightNode* light = make<PLightNode>(std::to_string(int(x)).c_str());
        PMatrix4 matrix = PMatrix4::identity();
        matrix.m_rows[3] = PVector4{x, 0, 0, 1};
        // Sets the global matrix directly, so no parent and no update call is needed for the
        // position to count.
        light->setGlobalMatrix(matrix);
        lights.push_back(light);
    }
    const float origin[3] = {0, 0, 0};
    PLightNode* chosen[3];
    float distances[3];
    // Three places for four candidates: x = 1, 2 and 3 are kept, nearest first, and x = 5 drops
    // out.
    PLightNode::selectNearest(origin, 3, 4, lights.data(), chosen, distances);
    EXPECT_EQ(chosen[0], lights[1]);
    EXPECT_EQ(chosen[1], lights[3]);
    EXPECT_EQ(chosen[2], lights[2]);
    EXPECT_EQ(distances[0], 1.0f);
    // Distances are squared: the light at x = 3 has 9. A caller comparing them with a range must
    // square that range too.
    EXPECT_EQ(distances[2], 9.0f);

    // Room for all: the candidates as they are, the rest empty.
    PLightNode* all[5];
    float allDistances[5];
    PLightNode::selectNearest(origin, 5, 4, lights.data(), all, allDistances);
    // When the candidates fit, they are not sorted: the farthest light, at x = 5, stays first.
    // Code that needs the nearest one cannot rely on place 0 in this case.
    EXPECT_EQ(all[0], lights[0]);
    EXPECT_EQ(all[3], lights[3]);
    EXPECT_EQ(all[4], nullptr);
    // An unused place holds null together with this marker distance, so the whole array can be
    // read without knowing how many were found.
    EXPECT_EQ(allDistances[4], PLightNode::c_noDistance);
}

} // namespace
