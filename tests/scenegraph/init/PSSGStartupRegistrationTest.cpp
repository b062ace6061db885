/*
 * Checks what the start-up registration leaves behind for the whole process: element records found
 * by key, the linked list of class descriptions, and two enumeration ranges. The suite's set-up
 * registers everything before the first test and then initialises the element primes. The tests
 * share that state and, apart from one repeated registration, just read it, so they do not depend
 * on each other's order. Nothing here undoes the registration afterwards.
 */
#include "scenegraph/init/PSSGStartupRegistration.h"

#include "scenegraph/core/PSSGElement.h"
#include "scenegraph/core/PSSGElementCatalogue.h"
#include "scenegraph/core/PSSGFakeLinkProxy.h"
#include "scenegraph/io/PSSGBinaryParser.h"
#include "scenegraph/io/PSSGLayer.h"
#include "scenegraph/io/PSSGNamingConflict.h"
#include "scenegraph/io/PSSGParser.h"
#include "scenegraph/io/PSSGXmlParser.h"
#include "scenegraph/nodes/PSSGNode.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
using namespace PSSG;

class PSSGStartupRegistrationTest : public ::testing::Test
{
protected:
    // Runs once for the suite because the registered state is static. ASSERT returns from this
    // function at the first failure, so the primes are not initialised after a failed
    // registration.
    static void SetUpTestSuite()
    {
        ASSERT_EQ(PE_RESULT_NO_ERROR, PSSGStartupRegistration::registerAll());
        ASSERT_EQ(PE_RESULT_NO_ERROR, PElement::initialisePrimes());
    }
};

TEST_F(PSSGStartupRegistrationTest, CatalogueUsesTheClassRecordsOfBuiltClasses)
{
    EXPECT_TRUE(PSSGStartupRegistration::isRegistered());
    EXPECT_EQ(PE_RESULT_NO_ERROR, PSSGStartupRegistration::registerAll()); // a second call does nothing

    struct Case
    {
        const char* key;
        PElement* record;
    };
    // Addresses are compared, not names: the catalogue must hand out the class's own static
    // record, since code that uses the static member and code that looks up the key have to meet
    // the same object.
    const Case cases[] = {
        {"NODE", &PNode::s_element},
        {"DATABASELAYER", &PDatabaseLayer::s_element},
        {"NAMINGCONFLICT", &PNamingConflict::s_element},
        {"PFAKELINKPROXY", &PFakeLinkProxy::s_element},
        {"PSSG::PParser", &PParser::s_element},
        {"PSSG::PXMLParser", &PXMLParser::s_element},
        {"PSSG::PBinaryParser", &PBinaryParser::s_element},
    };
    for (const Case& test : cases)
    {
        SCOPED_TRACE(test.key);
        EXPECT_EQ(PElementCatalogue::getElement(test.key), test.record);
    }
    EXPECT_EQ(PElement::tokeniseElement("NODE"), &PNode::s_element);
    // These types are reached by key alone. getParent must give PNode exactly, one step up, while
    // isTypeOf also accepts an ancestor further away.
    EXPECT_EQ(PElementCatalogue::getElement("ROOTNODE")->getParent(), &PNode::s_element);
    EXPECT_TRUE(PXMLParser::s_element.isTypeOf(&PParser::s_element));
    EXPECT_TRUE(PElementCatalogue::getElement("CAMERANODE")->isTypeOf(&PNode::s_element));

    // The node's attributes keep the indices that files rely on.
    EXPECT_EQ(PNode::s_nodeMaskIndex, 64);
    EXPECT_EQ(PNode::s_isEnabledIndex, 67);
    // The record's object size must follow the C++ class, so a member added to PNode has to show
    // up in the record as well.
    EXPECT_EQ(PNode::s_element.getObjectSize(), int32_t(sizeof(PNode)));
    EXPECT_EQ(PNode::s_element.getPoolGrowth(), PNode::c_poolGrowth);
    EXPECT_EQ(PFakeLinkProxy::s_element.getPoolGrowth(), 20);
}

TEST_F(PSSGStartupRegistrationTest, ClassDescriptionsAreLinkedInOrder)
{
    ASSERT_EQ(PSSGStartupRegistration::getClassDescriptionCount(), 69);
    // The valid indices are 0 to 68; -1 and 69 are the neighbours on either side and must give
    // null rather than an entry.
    EXPECT_EQ(PSSGStartupRegistration::getClassDescription(-1), nullptr);
    EXPECT_EQ(PSSGStartupRegistration::getClassDescription(69), nullptr);
    EXPECT_EQ(PSSGStartupRegistration::findClassDescription(nullptr), nullptr);

    // Every described class has its element type.
    for (int32_t i = 0; i < 69; ++i)
    {
        const PPropertyDefinition* definition = PSSGStartupRegistration::getClassDescription(i);
        ASSERT_NE(definition, nullptr);
        EXPECT_NE(definition->m_element, nullptr) << definition->m_description;
        EXPECT_GT(definition->m_propertyCount, 0u) << definition->m_description;
    }

    const PPropertyDefinition* node = PSSGStartupRegistration::findClassDescription("PSSG::PNode");
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->m_element, &PNode::s_element);
    EXPECT_STREQ(node->m_description, "Node");
    // With 18 properties the indices run from 0 to 17. Checking both ends catches a property added
    // or lost there, as well as a wrong count.
    ASSERT_EQ(node->m_propertyCount, 18u);
    EXPECT_STREQ(node->m_properties[0]->m_name, "Description");
    EXPECT_STREQ(node->m_properties[17]->m_name, "Children");
    // Searching by element must lead to the same definition object as searching by class name.
    EXPECT_EQ(PPropertyDefinition::s_findDefinition(&PNode::s_element), node);
    EXPECT_NE(node->findOwnProperty("NodeMaskAsBitfield"), nullptr);

    const PPropertyDefinition* light = PSSGStartupRegistration::findClassDescription("PSSG::PLightNode");
    ASSERT_NE(light, nullptr);
    EXPECT_EQ(light->m_propertyCount, 27u);
    EXPECT_STREQ(light->m_properties[26]->m_name, "InfluenceModifier");

    // Pushed at the head: the list meets the last registered class first.
    std::vector<const PPropertyDefinition*> order;
    for (const PPropertyDefinition* definition = PPropertyDefinition::s_definitions; definition != nullptr;
         definition = definition->m_next)
    {
        // The list may also hold definitions from elsewhere, so just those in the table are
        // collected, in list order. A count of 69 then shows that none is missing.
        for (int32_t i = 0; i < 69; ++i)
        {
            if (definition == PSSGStartupRegistration::getClassDescription(i))
                order.push_back(definition);
        }
    }
    ASSERT_EQ(order.size(), 69u);
    EXPECT_STREQ(order.front()->m_description, "AB Triangle Tree");
    EXPECT_STREQ(order.back()->m_description, "Modifier Network Instance Multi Instance");
}

TEST_F(PSSGStartupRegistrationTest, EnumerationRanges)
{
    // The bounds are literals, so widening either range in the start-up tables needs a matching
    // change here.
    EXPECT_EQ(PStartupTables::s_cameraProjection.m_minimum, 0u);
    EXPECT_EQ(PStartupTables::s_cameraProjection.m_maximum, 2u);
    EXPECT_EQ(PStartupTables::s_lightType.m_minimum, 0u);
    EXPECT_EQ(PStartupTables::s_lightType.m_maximum, 3u);
}

} // namespace
