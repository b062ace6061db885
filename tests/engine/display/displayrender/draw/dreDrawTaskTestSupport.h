// dreDrawTaskTestSupport.h
// The fixture of the suites whose tasks draw render lists: the extra
// drawing fixture's device over the graphics stand-in with a task manager
// of its own, whose attached worker 0 is the test thread, and instances
// whose draws tell them apart in the call log by their index count.
#pragma once

#include "common/utilitythreading/uthTaskManager.h"

#include "tests/scenegraph/extra/PSSGExtraDrawTestSupport.h"

#include <string>

namespace DrawTaskTest
{
class DrawTaskFixture : public ExtraDrawTest::ExtraDrawFixture
{
protected:
    void SetUp() override
    {
        ExtraDrawFixture::SetUp();
        m_previousManager = Tarvel::uthTaskManager::s_get();
        m_manager = new Tarvel::uthTaskManager();
        Tarvel::uthTaskManager::s_set(m_manager);
    }
    // Derived fixtures drop what their tasks hold first.
    void TearDown() override
    {
        delete m_manager;
        Tarvel::uthTaskManager::s_set(m_previousManager);
        ExtraDrawFixture::TearDown();
    }

    // The test thread as attached worker 0, and threads worker threads.
    void startWorkers(uint32_t threads)
    {
        m_main.threadId = PSSG::PSSGOS::getCurrentThreadID();
        m_main.label = "main thread";
        m_main.threadContext = &m_mainContext;
        Tarvel::uthTaskManagerDesc desc{threads, nullptr, 1, &m_main, 100};
        m_manager->initialize(desc);
    }

    // A bound instance drawing triangles x 3 indices with shader, so that
    // every instance's draw is told apart in the logs.
    PSSG::PRenderStreamInstance* makeStripInstance(PSSG::PShaderInstance* shader, uint32_t triangles)
    {
        const std::string name = "strip" + std::to_string(triangles);
        const PSSG::Extra::PStreamDescriptor position{PSSG::PDATATYPE_FLOAT3, &PSSG::PRenderDataType::s_vertex};
        PSSG::PSegmentSet* set =
            PSSG::Extra::createSegmentSet(m_database, name.c_str(), 3, 3 * triangles, PSSG::PDATATYPE_USHORT,
                                          PSSG::PE_PRIMITIVE_TRIANGLES, 1, &position, nullptr);
        EXPECT_NE(nullptr, set);
        if (set == nullptr)
            return nullptr;
        PSSG::PRenderDataSource* source = PSSG::Extra::getFirstSource(set);
        const float positions[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
        std::memcpy(PSSG::Extra::getStreamData(source, 0), positions, sizeof(positions));
        auto* indices = static_cast<uint16_t*>(PSSG::Extra::getIndexData(source));
        for (uint32_t i = 0; i < 3 * triangles; ++i)
            indices[i] = uint16_t(i % 3);
        PSSG::PRenderStreamInstance* instance = makeInstance((name + "Instance").c_str(), set, shader);
        bind(instance);
        return instance;
    }

    Tarvel::uthTaskManager* m_manager = nullptr;
    Tarvel::uthTaskManager* m_previousManager = nullptr;
    Tarvel::uthAttachedThreadDesc m_main{};
    Tarvel::uthThreadContext m_mainContext{0};
};

} // namespace DrawTaskTest
