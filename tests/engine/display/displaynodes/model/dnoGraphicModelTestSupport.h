// dnoGraphicModelTestSupport.h
// What the graphic-model suites share: a level built empty and held locked,
// and the mesh databases models bind from, made here and registered with
// the link resolver under their file names (as loaded meshes are): base
// meshes with "_lodN-node" and "_shd" render nodes, a skinned one with a
// skeleton, merge meshes with skin nodes, a cloth node and a body part,
// deformation meshes with a skin material. Every render node draws a
// triangle band through a render-stream instance and a shader instance of
// one shader group of its mesh.
#pragma once

#include "common/utility/urm/urmDatabaseProxy.h"
#include "common/utility/urm/urmResourceManager.h"
#include "engine/display/displaynodes/model/dnoGraphicModel.h"
#include "engine/world/worldcore/wcoPlatform.h"
#include "scenegraph/core/PSSGLinkResolver.h"
#include "scenegraph/extra/PSSGExtraSegmentSet.h"
#include "scenegraph/io/PSSGUserAttribute.h"
#include "scenegraph/nodes/PSSGSkeleton.h"
#include "scenegraph/renderdata/PSSGRenderDataSource.h"
#include "scenegraph/renderdata/PSSGRenderIndexSource.h"
#include "scenegraph/shading/PSSGMaterial.h"
#include "scenegraph/shading/PSSGRenderInstance.h"
#include "scenegraph/shading/PSSGShaderGroup.h"
#include "scenegraph/shading/PSSGShaderInstance.h"
#include "scenegraph/shading/PSSGSkinNode.h"
#include "tests/engine/world/wgaStreamingTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

namespace dnoTest
{
// One render node of a mesh: its name, its triangle count and its box's
// half edge (centred on the origin).
struct MeshNode
{
    const char* m_name;
    uint32_t m_triangles;
    float m_halfEdge;
};

class ModelFixture : public wgaTest::StreamingFixture
{
protected:
    void SetUp() override
    {
        wgaTest::StreamingFixture::SetUp();
        if (PSSG::PRenderDataType::find("Vertex") == nullptr)
        {
            ASSERT_EQ(PSSG::PE_RESULT_NO_ERROR, PSSG::PRenderDataType::registerBuiltInTypes());
            m_ownRenderTypes = true;
        }
    }
    void TearDown() override
    {
        for (Tarvel::urmDatabaseProxy* proxy : m_proxies)
            proxy->releaseReference();
        wgaTest::StreamingFixture::TearDown();
        if (m_ownRenderTypes)
            PSSG::PRenderDataType::unregisterBuiltInTypes();
        Tarvel::wcoPlatform::setApplicationType(CommonCore::tvApplicationType_Game);
    }

    // ---- Mesh databases ------------------------------------------------------------------

    // A new database registered as file, marked loaded, with a root node.
    PSSG::PDatabase* meshDatabase(const char* file)
    {
        PSSG::PResult result = PSSG::PE_RESULT_NO_ERROR;
        const uint32_t id = PSSG::PLinkResolver::createDatabase(file, nullptr, &result);
        EXPECT_EQ(PSSG::PE_RESULT_NO_ERROR, result) << file;
        PSSG::PDatabase* database = PSSG::PLinkResolver::findDatabase(id);
        if (database == nullptr)
            return nullptr;
        database->markLoaded();
        // The resource manager's entry of the file names it, as after a load.
        Tarvel::urmDatabaseProxy* proxy = Tarvel::urmResourceManager::s_utilityResourceManager.getOrCreateProxy(file);
        EXPECT_NE(nullptr, proxy) << file;
        if (proxy != nullptr)
        {
            proxy->appendDatabaseId(id);
            m_proxies.push_back(proxy);
        }
        auto* root = create<PSSG::PRootNode>(database, &PSSG::PRootNode::s_element, "root");
        EXPECT_EQ(PSSG::PE_RESULT_NO_ERROR, PSSG::PRootNode::addRootNode(root));
        return database;
    }
    static PSSG::PRootNode* rootOf(PSSG::PDatabase* database) { return PSSG::PRootNode::getFirstRootNode(database); }

    template <typename T>
    static T* create(PSSG::PDatabase* database, const PSSG::PElement* type, const char* name)
    {
        PSSG::PObject* object = database->createAndAddObject(type, name);
        EXPECT_NE(nullptr, object) << name;
        return static_cast<T*>(object);
    }

    // The mesh's shader group (parameters "Tint" and "DiffuseTexture").
    PSSG::PShaderGroup* groupOf(PSSG::PDatabase* database)
    {
        if (PSSG::PObject* found = database->link("group"))
            return static_cast<PSSG::PShaderGroup*>(found);
        PSSG::PShaderGroup* group = PSSG::PShaderGroup::create(database, "group", nullptr);
        EXPECT_NE(nullptr, group);
        group->setParameterCount(2);
        EXPECT_EQ(PSSG::PE_RESULT_NO_ERROR,
                  group->getParameterDefinitions()[0].set(CommonCore::tvTag("Tint"), PSSG::PSHADERPARAM_CONSTANT,
                                                          PSSG::PDATATYPE_FLOAT4, 0, 16, nullptr));
        EXPECT_EQ(PSSG::PE_RESULT_NO_ERROR,
                  group->getParameterDefinitions()[1].set(CommonCore::tvTag("DiffuseTexture"),
                                                          PSSG::PSHADERPARAM_TEXTURE, 39, 16, 0, nullptr));
        EXPECT_EQ(PSSG::PE_RESULT_NO_ERROR, group->setPassCount(1));
        group->rebuildPassMasks();
        return group;
    }

    // Draws a band of triangles (with a "Color" stream when colours) through
    // a new instance of node.
    void drawBand(PSSG::PVisibleRenderNode* node, uint32_t triangles, bool colours = false)
    {
        PSSG::PDatabase* database = node->getDatabase();
        const PSSG::Extra::PStreamDescriptor streams[2] = {{PSSG::PDATATYPE_FLOAT3, &PSSG::PRenderDataType::s_vertex},
                                                           {PSSG::PDATATYPE_FLOAT4, &PSSG::PRenderDataType::s_color}};
        const std::string base = std::string(node->getName()) + "Source";
        PSSG::PDatabaseUniqueNameHelper sourceName(database, base.c_str());
        PSSG::PResult result = PSSG::PE_RESULT_NO_ERROR;
        PSSG::PRenderDataSource* source = PSSG::Extra::createRenderDataSource(
            database, sourceName, triangles + 2, triangles * 3, PSSG::PDATATYPE_UINT, PSSG::PE_PRIMITIVE_TRIANGLES,
            colours ? 2 : 1, streams, &result);
        ASSERT_NE(nullptr, source) << result;
        auto* indices = static_cast<uint32_t*>(source->getIndexSource()->getData());
        for (uint32_t t = 0; t < triangles; ++t)
            for (uint32_t k = 0; k < 3; ++k)
                indices[t * 3 + k] = t + k;
        const std::string instanceName = std::string(node->getName()) + "Instance";
        PSSG::PDatabaseUniqueNameHelper uniqueInstance(database, instanceName.c_str());
        auto* instance =
            create<PSSG::PRenderStreamInstance>(database, &PSSG::PRenderStreamInstance::s_element, uniqueInstance);
        const std::string shaderName = std::string(node->getName()) + "Shader";
        PSSG::PDatabaseUniqueNameHelper uniqueShader(database, shaderName.c_str());
        PSSG::PShaderInstance* shader =
            PSSG::PShaderInstance::create(groupOf(database), database, uniqueShader, nullptr);
        ASSERT_NE(nullptr, shader);
        ASSERT_EQ(PSSG::PE_RESULT_NO_ERROR, instance->addSource(source, nullptr));
        ASSERT_EQ(PSSG::PE_RESULT_NO_ERROR, instance->setIndices(nullptr, source));
        (void)instance->setShader(shader, false);
        ASSERT_EQ(PSSG::PE_RESULT_NO_ERROR, node->addRenderInstance(instance));
    }

    PSSG::PRenderNode* renderNode(PSSG::PDatabase* database, PSSG::PNode* parent, const MeshNode& mesh)
    {
        auto* node = create<PSSG::PRenderNode>(database, &PSSG::PRenderNode::s_element, mesh.m_name);
        EXPECT_EQ(PSSG::PE_RESULT_NO_ERROR, parent->addChildLast(node));
        const float h = mesh.m_halfEdge;
        node->setBounds(PSSG::PVector4{-h, -h, -h, 0}, PSSG::PVector4{h, h, h, 0});
        drawBand(node, mesh.m_triangles);
        return node;
    }

    // A base mesh of render nodes under its root.
    PSSG::PDatabase* staticMesh(const char* file, std::initializer_list<MeshNode> nodes)
    {
        PSSG::PDatabase* database = meshDatabase(file);
        for (const MeshNode& node : nodes)
            renderNode(database, rootOf(database), node);
        return database;
    }

    // The joints named names, each the child of the one before, under root;
    // and a skeleton of as many matrices.
    std::vector<PSSG::PJointNode*> skeleton(PSSG::PDatabase* database, std::initializer_list<const char*> names)
    {
        std::vector<PSSG::PJointNode*> joints;
        PSSG::PNode* parent = rootOf(database);
        for (const char* name : names)
        {
            auto* joint = create<PSSG::PJointNode>(database, &PSSG::PJointNode::s_element, name);
            EXPECT_EQ(PSSG::PE_RESULT_NO_ERROR, parent->addChildLast(joint));
            joint->setBounds(PSSG::PVector4{-1, -1, -1, 0}, PSSG::PVector4{1, 1, 1, 0});
            joints.push_back(joint);
            parent = joint;
        }
        return joints;
    }

    // A skin node under parent driven by the joints of database named joints
    // (a joint missing from the database is looked up as a node of that name
    // made aside, so that the skin's joint has no match in a skeleton).
    PSSG::PSkinNode* skinNode(PSSG::PDatabase* database, PSSG::PNode* parent, const char* name,
                              std::initializer_list<const char*> joints, bool colours = false,
                              const PSSG::PElement* type = &PSSG::PSkinNode::s_element)
    {
        auto* skin = create<PSSG::PSkinNode>(database, type, name);
        EXPECT_EQ(PSSG::PE_RESULT_NO_ERROR, parent->addChildLast(skin));
        skin->setBounds(PSSG::PVector4{-10, -10, -10, 0}, PSSG::PVector4{10, 10, 10, 0});
        EXPECT_EQ(PSSG::PE_RESULT_NO_ERROR, skin->setJointCount(uint32_t(joints.size())));
        const std::string skeletonName = std::string(name) + "Skeleton";
        auto* bones = create<PSSG::PSkeleton>(database, &PSSG::PSkeleton::s_element, skeletonName.c_str());
        EXPECT_EQ(PSSG::PE_RESULT_NO_ERROR, bones->setMatrixCount(uint32_t(joints.size())));
        EXPECT_EQ(PSSG::PE_RESULT_NO_ERROR, skin->setSkeleton(bones, PSSG::PLinkHandlerLinkResolver::s_singleton));
        uint32_t i = 0;
        for (const char* jointName : joints)
        {
            PSSG::PObject* joint = database->link(jointName);
            if (joint == nullptr)
                joint = create<PSSG::PJointNode>(database, &PSSG::PJointNode::s_element, jointName);
            EXPECT_EQ(PSSG::PE_RESULT_NO_ERROR, skin->setJoint(i++, static_cast<PSSG::PJointNode*>(joint),
                                                               PSSG::PLinkHandlerLinkResolver::s_singleton));
        }
        drawBand(skin, 4, colours);
        return skin;
    }

    // The user attribute semantic=value on object.
    static void attribute(PSSG::PObject* object, const char* semantic, int32_t value)
    {
        PSSG::PDatabase* database = object->getDatabase();
        const std::string name = std::string(object->getName()) + "Attributes";
        auto* list = create<PSSG::PUserAttributeList>(database, &PSSG::PUserAttributeList::s_element, name.c_str());
        EXPECT_EQ(PSSG::PE_RESULT_NO_ERROR, list->setCount(1));
        EXPECT_EQ(PSSG::PE_RESULT_NO_ERROR, list->getAttribute(0)->setInt(value));
        list->getAttribute(0)->setSemantic(PSSG::PUserAttributeSemantic::findOrCreate(semantic));
        EXPECT_EQ(PSSG::PE_RESULT_NO_ERROR, object->addUserData(list));
    }

    // ---- Models -------------------------------------------------------------------------

    // A model of baseMesh placed in the level's master layer, as a loaded
    // level's models are (not transient).
    Tarvel::dnoGraphicModel* placeModel(const char* baseMesh,
                                        const CommonCore::tvVector<CommonCore::tvFileName>* merge = nullptr,
                                        const CommonCore::tvVector<CommonCore::tvFileName>* deformation = nullptr)
    {
        Tarvel::dnoGraphicModel* model = Tarvel::dnoGraphicModel::s_createGraphicModel(
            m_database, baseMesh, m_level->getMasterLayer(), merge, deformation, false, nullptr);
        EXPECT_NE(nullptr, model) << baseMesh;
        if (model != nullptr)
            model->setIsTransient(false);
        return model;
    }
    static CommonCore::tvVector<CommonCore::tvFileName> files(std::initializer_list<const char*> names)
    {
        CommonCore::tvVector<CommonCore::tvFileName> list;
        for (const char* name : names)
            list.push_back(CommonCore::tvFileName(name));
        return list;
    }
    // The objects of the level's database, by type.
    uint32_t countOf(const PSSG::PElement* type) const { return m_database->getObjectCount(type); }
    // The transient objects of the level's database.
    uint32_t transientCount() const
    {
        uint32_t count = 0;
        PSSG::forEachListed<PSSG::PObject>(m_database, &PSSG::PObject::s_element,
                                           [&](PSSG::PObject* object) { count += object->isTransient() ? 1 : 0; });
        return count;
    }
    // Names of the render list, head first.
    static std::vector<std::string> renderList(const Tarvel::dnoGraphicModel& model)
    {
        std::vector<std::string> names;
        for (uint32_t i = 0; i < model.getRenderListCount(); ++i)
        {
            const PSSG::PNode* node = model.getRenderListNode(i);
            const size_t length = PSSG::PDatabase::s_getUngeneratedNameLength(node->getName());
            names.emplace_back(node->getName(), length);
        }
        return names;
    }

    bool m_ownRenderTypes = false;
    std::vector<Tarvel::urmDatabaseProxy*> m_proxies;
};

} // namespace dnoTest
