// PSSGSceneTestSupport.h
// The fixture of the scene node tests (render, root, camera, joint, bundle
// and light nodes, skeletons): the registry with these classes' records in
// place of the catalogue's stand-ins, a concrete render-instance type, and
// save/load round trips through both database forms.
#pragma once

#include "scenegraph/core/PSSGCloneLinkHandler.h"
#include "scenegraph/core/PSSGDatabase.h"
#include "scenegraph/core/PSSGElement.h"
#include "scenegraph/core/PSSGLinkProxy.h"
#include "scenegraph/init/PSSGStartupRegistration.h"
#include "scenegraph/io/PSSGDatabaseReadWrite.h"
#include "scenegraph/io/PSSGMemoryStream.h"
#include "scenegraph/nodes/PSSGCameraNode.h"
#include "scenegraph/nodes/PSSGLightNode.h"
#include "scenegraph/nodes/PSSGRootNode.h"
#include "scenegraph/nodes/PSSGSkeleton.h"
#include "scenegraph/shading/PSSGRenderInstance.h"
#include "scenegraph/shading/PSSGRenderNode.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace SceneTest
{
using namespace PSSG;

// A render instance that can be made, saved and loaded (object base only).
class TestInstance : public PRenderInstance
{
public:
    TestInstance(PDatabase* database, const char* name) : PRenderInstance(database, name) {}
    const PElement* getElement() const override { return &s_element; }
    bool isTypeOf(const PElement* type) const override { return type != nullptr && s_element.isTypeOf(type); }
    static inline PElement s_element{
        "SCENETESTINSTANCE", &PObject::s_create<TestInstance>, &PRenderInstance::s_element, nullptr, 0, 0};
};

// Device data that notes its deletion.
class TestPlatformData : public PRenderPlatformData
{
public:
    explicit TestPlatformData(int32_t* deletions) : m_deletions(deletions) {}
    ~TestPlatformData() override { ++*m_deletions; }

private:
    int32_t* m_deletions;
};

// The two database forms, for the round-trip tables.
struct Form
{
    const char* m_name;
    bool m_binary;
};
constexpr Form c_forms[] = {{"binary", true}, {"xml", false}};

class SceneFixture : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        ASSERT_EQ(PE_RESULT_NO_ERROR, PSSGStartupRegistration::registerAll());
        s_swapped.clear();
        for (PElement* record : s_records)
            swapIn(*record);
        PElement::s_register(TestInstance::s_element);
        PCameraNode::s_element.setPoolParameters(int32_t(sizeof(PCameraNode)), PCameraNode::c_poolGrowth);
        PJointNode::s_element.setPoolParameters(int32_t(sizeof(PJointNode)), PJointNode::c_poolGrowth);
        PSkeleton::s_element.setPoolParameters(int32_t(sizeof(PSkeleton)), PSkeleton::c_poolGrowth);
        initialiseRegistry();
        ASSERT_EQ(PE_RESULT_NO_ERROR, PDatabase::initialise());
        ASSERT_EQ(PE_RESULT_NO_ERROR, PDatabase::initialiseSentinelPool());
        ASSERT_EQ(PE_RESULT_NO_ERROR, PObject::initialiseUserDataPool());
        ASSERT_EQ(PE_RESULT_NO_ERROR, PCloneLinkRequestBase::initialize(16));
        ASSERT_TRUE(PSkeleton::registerSerialization());
    }

    static void TearDownTestSuite()
    {
        PObjectSerialization::unregisterType(&PSkeleton::s_element);
        PCloneLinkRequestBase::terminate();
        PElementRegistry::s_get().unregisterElement(TestInstance::s_element);
        // The catalogue gets its own records back.
        for (auto& swap : s_swapped)
        {
            reparentChildren(swap.first, swap.second);
            PElementRegistry::s_get().unregisterElement(*swap.first);
            PElement::s_register(*swap.second);
        }
        s_swapped.clear();
        initialiseRegistry();
        PObject::terminateUserDataPool();
        PDatabase::terminateSentinelPool();
        PDatabase::terminate();
    }

    static void initialiseRegistry()
    {
        ASSERT_EQ(PE_RESULT_NO_ERROR, PElement::initialisePrimes());
        ASSERT_EQ(PE_RESULT_NO_ERROR, PElement::initialiseListableTypes());
        ASSERT_EQ(PE_RESULT_NO_ERROR, PElement::initialiseAttributeIndexTable());
    }

    // Registers record in place of the catalogue's record of that name (the
    // catalogue's types derived from it then derive from record).
    static void swapIn(PElement& record)
    {
        PElement* registered = PElement::tokeniseElement(record.getName());
        if (registered == &record)
            return;
        if (registered != nullptr)
        {
            reparentChildren(registered, &record);
            PElementRegistry::s_get().unregisterElement(*registered);
        }
        PElement::s_register(record);
        if (registered != nullptr)
            s_swapped.push_back({&record, registered});
    }
    static void reparentChildren(PElement* from, PElement* to)
    {
        for (PElement* type = PElement::getFirstType(); type != nullptr; type = type->m_next)
        {
            if (type->m_parent == from)
                type->m_parent = to;
        }
    }

    void SetUp() override
    {
        m_database = std::make_unique<PDatabase>("scene.pssg", "scene.pssg");
        ASSERT_TRUE(m_database->isValid());
    }
    void TearDown() override { m_database.reset(); }

    // A new object of T's type in database (the fixture's when null), added.
    template <typename T>
    T* make(const char* name, PDatabase* database = nullptr)
    {
        database = database != nullptr ? database : m_database.get();
        PObject* object = T::s_element.createObject(database, name);
        EXPECT_NE(nullptr, object);
        EXPECT_EQ(PE_RESULT_NO_ERROR, database->addObject(object));
        return static_cast<T*>(object);
    }

    // The bytes of database saved in one form.
    static std::vector<char> save(PDatabase& database, bool binary)
    {
        PMemoryStream stream(0, PSTREAM_OUTPUT);
        EXPECT_EQ(PE_RESULT_NO_ERROR, PDatabaseReadWrite::save(&database, &stream, binary, nullptr, nullptr, -1));
        const char* data = static_cast<const char*>(stream.getBuffer());
        return std::vector<char>(data, data + stream.getSize());
    }

    // Reads bytes into a new database; *result receives the load's answer.
    static std::unique_ptr<PDatabase> load(std::vector<char> bytes, PResult* result)
    {
        auto database = std::make_unique<PDatabase>("loaded.pssg", "loaded.pssg");
        PMemoryStream stream(bytes.data(), bytes.size(), false, PSTREAM_INPUT);
        *result = PDatabaseReadWrite::load(database.get(), &stream, nullptr, true);
        return database;
    }
    static std::unique_ptr<PDatabase> load(const std::string& text, PResult* result)
    {
        return load(std::vector<char>(text.begin(), text.end()), result);
    }

    // The fixture's database saved in form and read back; fails the test
    // when the load does.
    std::unique_ptr<PDatabase> roundTrip(const Form& form)
    {
        PResult result = PE_RESULT_UNKNOWN_ERROR;
        auto copy = load(save(*m_database, form.m_binary), &result);
        EXPECT_EQ(PE_RESULT_NO_ERROR, result) << form.m_name;
        return copy;
    }

    // An XML file holding the given elements inside the database element.
    static std::string xmlFile(const std::string& content)
    {
        return std::string("<?xml version=\"1.0\" encoding=\"ISO-8859-1\" standalone=\"yes\" ?>\n"
                           "<PSSGFILE version=\"2.3.0.0\" >\n<PSSGDATABASE >\n") +
               content + "</PSSGDATABASE>\n</PSSGFILE>\n";
    }
    // The node part that every node element carries.
    static std::string nodeBody()
    {
        return "<TRANSFORM >\n1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1\n</TRANSFORM>\n"
               "<BOUNDINGBOX >\n0 0 0 0 0 0\n</BOUNDINGBOX>\n";
    }

    std::unique_ptr<PDatabase> m_database;

    static inline PElement* const s_records[] = {
        &PRenderInstance::s_element, &PVisibleRenderNode::s_element, &PRenderNode::s_element,
        &PRootNode::s_element,       &PCameraNode::s_element,        &PJointNode::s_element,
        &PBundleNode::s_element,     &PSkeleton::s_element,          &PLightNode::s_element};
    static inline std::vector<std::pair<PElement*, PElement*>> s_swapped;
};

// Names of a render node's instances in list order.
inline std::vector<std::string> instanceNames(const PVisibleRenderNode& node)
{
    std::vector<std::string> names;
    for (const PRenderInstance* instance = node.getFirstRenderInstance(); instance != nullptr;
         instance = instance->getNextInNode())
    {
        EXPECT_EQ(instance->getRenderNode(), &node);
        EXPECT_EQ(instance->getOwnerObject(), &node);
        names.push_back(instance->getName());
    }
    return names;
}

} // namespace SceneTest
