// amaEngineElementTypesTest.cpp
#include "common/utility/urm/urmDatabaseProxy.h"
#include "common/utility/urm/urmLevelFilesList.h"
#include "engine/gui/gumAtlas.h"
#include "engine/world/worldactor/wacDummy.h"
#include "engine/world/worldactor/wacEntity.h"
#include "scenegraph/core/PSSGElement.h"
#include "scenegraph/init/PSSGInitialise.h"
#include "scenegraph/nodes/PSSGNode.h"
#include "tests/scenegraph/PSSGInitialiseTestSupport.h"

#include <gtest/gtest.h>

namespace
{
using amaEngineElementTypesTest = InitialiseTest::KitFixture;

// The engine's own element types are known by name once the scene graph has
// started, with the primes and listable indices the type tests rely on, and
// a second start finds them the same.
TEST_F(amaEngineElementTypesTest, TheSceneGraphStartRegistersTheEngineTypesWithTheirTables)
{
    for (int round = 0; round < 2; ++round)
    {
        ASSERT_EQ(PSSG::PE_RESULT_NO_ERROR, PSSG::initialize()) << "round " << round;
        struct Case
        {
            const char* name;
            const PSSG::PElement* type;
        };
        for (const Case& c : {Case{"RESOURCES_LIST", &Tarvel::urmLevelFilesList::s_element},
                              Case{"gumAtlas", &Tarvel::gumAtlas::s_element}})
        {
            EXPECT_EQ(c.type, PSSG::PElement::tokeniseElement(c.name)) << c.name;
            EXPECT_NE(0u, c.type->getPrime()) << c.name;
        }
        EXPECT_TRUE(Tarvel::wacDummy::s_element.isTypeOf(&PSSG::PNode::s_element));
        EXPECT_NE(0u, Tarvel::wacEntity::s_element.getPrime());
        EXPECT_NE(0u, Tarvel::urmDatabaseProxy::s_element.getPrime());
        PSSG::terminate();
    }
}
} // namespace
