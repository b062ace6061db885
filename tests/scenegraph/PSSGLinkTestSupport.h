// PSSGLinkTestSupport.h
// Object types with link members and the fixture that sets up the element
// registry, the request pools and the link resolver for the link tests.
#pragma once

#include "scenegraph/PSSGDatabase.h"
#include "scenegraph/PSSGElement.h"
#include "scenegraph/PSSGElementCatalogue.h"
#include "scenegraph/PSSGFakeLinkProxy.h"
#include "scenegraph/PSSGLinkProxy.h"
#include "scenegraph/PSSGLinkResolver.h"
#include "scenegraph/PSSGObject.h"

#include <gtest/gtest.h>

#include <atomic>
#include <vector>

namespace LinkTest
{
using namespace PSSG;

// What links point at; Special derives from it, Other does not.
class Target : public PObject
{
public:
    Target(PDatabase* database, const char* name) : PObject(database, name) {}
    const PElement* getElement() const override { return &s_element; }
    // Counts fix-ups, to see that a database is fixed up exactly once.
    PResult fixup() override
    {
        ++s_fixups;
        return PE_RESULT_NO_ERROR;
    }
    static inline PElement s_element{"LNKTESTTARGET", &PObject::s_create<Target>, &PObject::s_element, nullptr, 0, 0};
    static inline std::atomic<int32_t> s_fixups{0};
};

class Special : public Target
{
public:
    Special(PDatabase* database, const char* name) : Target(database, name) {}
    const PElement* getElement() const override { return &s_element; }
    static inline PElement s_element{"LNKTESTSPECIAL", &PObject::s_create<Special>, &Target::s_element, nullptr, 0, 0};
};

class Other : public PObject
{
public:
    Other(PDatabase* database, const char* name) : PObject(database, name) {}
    const PElement* getElement() const override { return &s_element; }
    static inline PElement s_element{"LNKTESTOTHER", &PObject::s_create<Other>, &PObject::s_element, nullptr, 0, 0};
};

// An object with two typed link members.
class Holder : public PObject
{
public:
    Holder(PDatabase* database, const char* name) : PObject(database, name) {}
    const PElement* getElement() const override { return &s_element; }
    PLinkProxy<Target> targetProxy() { return PLinkProxy<Target>(&m_target); }
    PLinkProxy<Target> secondProxy() { return PLinkProxy<Target>(&m_second); }
    Target* m_target = nullptr;
    Target* m_second = nullptr;
    static inline PElement s_element{"LNKTESTHOLDER", &PObject::s_create<Holder>, &PObject::s_element, nullptr, 0, 0};
};

inline PElement* const s_types[] = {&Target::s_element, &Special::s_element, &Other::s_element, &Holder::s_element,
                                    &PFakeLinkProxy::s_element};

inline void initialiseTables()
{
    ASSERT_EQ(PE_RESULT_NO_ERROR, PElement::initialisePrimes());
    ASSERT_EQ(PE_RESULT_NO_ERROR, PElement::initialiseListableTypes());
    ASSERT_EQ(PE_RESULT_NO_ERROR, PElement::initialiseAttributeIndexTable());
}

class LinkFixture : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        ASSERT_EQ(PE_RESULT_NO_ERROR, registerBuiltInElementTypes());
        for (PElement* type : s_types)
            PElement::s_register(*type);
        initialiseTables();
        ASSERT_EQ(PE_RESULT_NO_ERROR, PDatabase::initialise());
        ASSERT_EQ(PE_RESULT_NO_ERROR, PDatabase::initialiseSentinelPool());
        ASSERT_EQ(PE_RESULT_NO_ERROR, PObject::initialiseUserDataPool());
    }
    static void TearDownTestSuite()
    {
        for (PElement* type : s_types)
            PElementRegistry::s_get().unregisterElement(*type);
        initialiseTables();
        PObject::terminateUserDataPool();
        PDatabase::terminateSentinelPool();
        PDatabase::terminate();
    }

    void SetUp() override
    {
        ASSERT_EQ(PE_RESULT_NO_ERROR, PLinkRequestBase::initialize(100));
        ASSERT_EQ(PE_RESULT_NO_ERROR, PCloneLinkRequestBase::initialize(100));
        ASSERT_EQ(PE_RESULT_NO_ERROR, PLinkResolver::initialize());
        PLinkResolver::setLinkTracking(false);
        PLinkResolver::setDatabaseLoader(nullptr);
        Target::s_fixups = 0;
    }
    void TearDown() override
    {
        for (uint32_t id : m_databases)
        {
            if (PDatabase* database = PLinkResolver::findDatabase(id))
                PLinkResolver::destroyDatabase(unregister(database));
        }
        PLinkResolver::terminate();
        EXPECT_EQ(0, PLinkRequestBase::getInUseCount()) << "requests leaked";
        PLinkRequestBase::terminate();
        PCloneLinkRequestBase::terminate();
        PLinkResolver::setLinkTracking(false);
        PLinkResolver::setDatabaseLoader(nullptr);
    }

    // A loaded database owned by the resolver, destroyed after the test.
    PDatabase* makeDatabase(const char* name)
    {
        PResult result = PE_RESULT_UNKNOWN_ERROR;
        const uint32_t id = PLinkResolver::createDatabase(name, nullptr, &result);
        EXPECT_EQ(PE_RESULT_NO_ERROR, result) << name;
        m_databases.push_back(id);
        PDatabase* database = PLinkResolver::findDatabase(id);
        if (database != nullptr)
            database->markLoaded();
        return database;
    }

    template <typename T>
    static T* make(PDatabase* database, const char* name)
    {
        PResult result = PE_RESULT_UNKNOWN_ERROR;
        PObject* object = database->createObject(&T::s_element, name, &result);
        EXPECT_EQ(PE_RESULT_NO_ERROR, result) << name;
        if (object == nullptr)
            return nullptr;
        EXPECT_EQ(PE_RESULT_NO_ERROR, database->addObject(object)) << name;
        return static_cast<T*>(object);
    }

    static int32_t useCount(PDatabase* database)
    {
        int32_t count = -1;
        database->getUseCount(&count);
        return count;
    }

    // Takes database out of the registry (for teardown), answering it.
    static PDatabase* unregister(PDatabase* database)
    {
        PDatabaseRegistry* registry = PLinkResolver::lockRegistryForWrite();
        registry->remove(database);
        PLinkResolver::unlockRegistryForWrite();
        return database;
    }

    // Runs the pending queue dry on this thread: the number of failures.
    static int32_t drainQueue()
    {
        int32_t failures = 0;
        for (;;)
        {
            const int32_t result = PLinkResolver::processNextLinkRequest(false);
            if (result == 1)
                return failures;
            if (result == 2)
                ++failures;
        }
    }

    std::vector<uint32_t> m_databases;
};

} // namespace LinkTest
