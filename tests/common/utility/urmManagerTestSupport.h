// urmManagerTestSupport.h
// What the suites that run a resource manager share: the manager keeps its
// entries as objects of an internal database, so it needs the element
// registry (with the entry type), the database pools and the link resolver
// around each test. A manager must be terminated before the test ends (the
// link resolver's shut-down unloads the internal database).
#pragma once

#include "common/utility/urm/urmDatabaseProxy.h"
#include "common/utility/urm/urmResourceManager.h"
#include "scenegraph/core/PSSGElement.h"
#include "tests/common/utility/urmTestLoader.h"
#include "tests/scenegraph/PSSGLinkTestSupport.h"

namespace urmTest
{
class ManagerFixture : public LinkTest::LinkFixture
{
protected:
    static void SetUpTestSuite()
    {
        LinkTest::LinkFixture::SetUpTestSuite();
        // Only what this suite registers is taken away again.
        s_registeredProxyType = !Tarvel::urmDatabaseProxy::s_element.isRegistered();
        ASSERT_TRUE(Tarvel::urmDatabaseProxy::registerElementTypes());
        LinkTest::initialiseTables();
    }
    static void TearDownTestSuite()
    {
        if (s_registeredProxyType)
        {
            PSSG::PElement& type = Tarvel::urmDatabaseProxy::s_element;
            PSSG::PElementRegistry::s_get().unregisterElement(type);
            // The rebuilt tables leave an unregistered record alone: clear its
            // places so that a later registration does not reuse them.
            type.m_listableIndex = -1;
            type.m_poolIndex = -1;
            type.m_prime = 0;
            type.m_primeProduct = 0;
        }
        s_registeredProxyType = false;
        LinkTest::LinkFixture::TearDownTestSuite();
    }

    static inline bool s_registeredProxyType = false;
};

// A manager over the test loader, running for each test. Suites that clean
// up first do so in their TearDown before calling this one's, which expects
// the manager to end with nothing left and no unload held.
class RunningManagerFixture : public ManagerFixture
{
protected:
    void SetUp() override
    {
        ManagerFixture::SetUp();
        m_manager.setLoader(&m_loader);
        ASSERT_EQ(m_manager.initialize(), PSSG::PE_RESULT_NO_ERROR);
    }
    void TearDown() override
    {
        EXPECT_EQ(m_manager.terminate(), PSSG::PE_RESULT_NO_ERROR);
        EXPECT_EQ(m_loader.heldUnloads(), 0);
        ManagerFixture::TearDown();
    }

    TestLoader m_loader;
    Tarvel::urmResourceManager m_manager;
};
} // namespace urmTest
