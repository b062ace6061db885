// The main objects' root-node types: a node of a listed type or of a type
// derived from one, or one that carries its entity or zone, is a root-node
// object; only the listed types have a definition; no object's render nodes
// are to be hidden.
#include "engine/appli/amaMainObjects.h"

#include "engine/display/displaynodes/dnoShape.h"
#include "engine/display/displaynodes/terrain/dnoTerrain.h"
#include "engine/world/worldgame/wgaVisibilityZone.h"
#include "tests/engine/display/displayrender/visibility/dreTraversalRefreshTestSupport.h"

#include <gtest/gtest.h>

using namespace Tarvel;

namespace
{
class amaMainObjectsTest : public dreTest::RefreshFixture
{
};

TEST_F(amaMainObjectsTest, RootNodeObjectsAreTheListedTypesAndTheNodesThatCarryTheirMainObject)
{
    EXPECT_FALSE(amaMainObjects::s_isRootNodeObject(nullptr));
    EXPECT_EQ(nullptr, amaMainObjects::s_getRootNodeDefinition(nullptr));
    EXPECT_EQ(nullptr, amaMainObjects::s_getRootNodeDefinition(amaMainObjects::c_rootNodeDefinitionCount));

    dnoGraphicModel* house = model("house");
    const amaMainRootNodeDefinition* modelDefinition = amaMainObjects::s_getRootNodeDefinition(house);
    ASSERT_NE(nullptr, modelDefinition);
    EXPECT_EQ(&dnoGraphicModel::s_element, modelDefinition->m_element);
    EXPECT_EQ(1, modelDefinition->m_hideRenderNode);
    EXPECT_EQ(1, modelDefinition->m_visibilityFilter);
    EXPECT_TRUE(amaMainObjects::s_isRootNodeObject(house));
    EXPECT_FALSE(amaMainObjects::s_shouldHideMainObjectRenderNode(modelDefinition, house));

    // A derived type takes its listed ancestor's row.
    auto* box = add<dnoBoxShape>(&dnoBoxShape::s_element, "box", sceneRoot());
    const amaMainRootNodeDefinition* shapeDefinition = amaMainObjects::s_getRootNodeDefinition(box);
    ASSERT_NE(nullptr, shapeDefinition);
    EXPECT_EQ(&dnoShape::s_element, shapeDefinition->m_element);
    EXPECT_EQ(0, shapeDefinition->m_hideRenderNode);

    // The types drawn by the renderer itself have their render nodes
    // refreshed.
    uint32_t refreshed = 0;
    for (uint32_t i = 0; i < amaMainObjects::c_rootNodeDefinitionCount; ++i)
        refreshed += amaMainObjects::s_getRootNodeDefinition(i)->m_hideRenderNode;
    EXPECT_EQ(4u, refreshed);
    auto* terrain = add<dnoTerrain>(&dnoTerrain::s_element, "ground", sceneRoot());
    EXPECT_EQ(1, amaMainObjects::s_getRootNodeDefinition(terrain)->m_hideRenderNode);

    // A plain node: a root-node object only while it carries an entity or a
    // zone, and never with a definition.
    PSSG::PNode* plain = add<PSSG::PNode>(&PSSG::PNode::s_element, "plain", sceneRoot());
    EXPECT_FALSE(amaMainObjects::s_isRootNodeObject(plain));
    auto* entity = add<wacEntity>(&wacEntity::s_element, "entity");
    ASSERT_TRUE(entity->setRootNode(plain, true));
    EXPECT_TRUE(amaMainObjects::s_isRootNodeObject(plain));
    EXPECT_EQ(nullptr, amaMainObjects::s_getRootNodeDefinition(plain));
    PSSG::PNode* zoneNode = add<PSSG::PNode>(&PSSG::PNode::s_element, "zoneNode", sceneRoot());
    auto* zone = add<wgaVisibilityZone>(&wgaVisibilityZone::s_element, "zone");
    ASSERT_EQ(PSSG::PE_RESULT_NO_ERROR, zoneNode->addUserData(zone));
    EXPECT_TRUE(amaMainObjects::s_isRootNodeObject(zoneNode));
    EXPECT_FALSE(amaMainObjects::s_isRootNodeObject(part(house))) << "inside a model";
}

} // namespace
