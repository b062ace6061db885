// PSSGLinkTestSupport.h
// Object types with link members (one of them read from and written to
// files, one copied by cloning passes) and the fixture that sets up the
// element registry, the request pools and the link resolver for the link
// tests.
#pragma once

#include "scenegraph/core/PSSGDatabase.h"
#include "scenegraph/core/PSSGElement.h"
#include "scenegraph/core/PSSGElementCatalogue.h"
#include "scenegraph/core/PSSGFakeLinkProxy.h"
#include "scenegraph/core/PSSGLinkProxy.h"
#include "scenegraph/core/PSSGLinkResolver.h"
#include "scenegraph/core/PSSGObject.h"
#include "scenegraph/io/PSSGDatabaseReadWrite.h"
#include "scenegraph/io/PSSGParser.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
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

// A holder whose link is stored in files: the attribute "target" holds the
// link text ("database#object", "#object" or "database").
class FileHolder : public Target
{
public:
    FileHolder(PDatabase* database, const char* name) : Target(database, name) {}
    const PElement* getElement() const override { return &s_element; }
    PLinkProxy<Target> targetProxy() { return PLinkProxy<Target>(&m_target); }

    static PResult load(PObject& object, PParser& parser)
    {
        FileHolder& holder = static_cast<FileHolder&>(object);
        const char* text = nullptr;
        PResult result = parser.exchangeString(s_targetIndex, text);
        // The text lives in the parser until the next element: hand it over
        // before the base load moves on.
        std::string linkText = text != nullptr ? text : "";
        if (result == PE_RESULT_NO_ERROR)
            result = PObjectSerialization::loadBase(object, parser);
        if (result == PE_RESULT_NO_ERROR && !linkText.empty())
        {
            PLinkProxy<Target> proxy = holder.targetProxy();
            result = parser.requestLink(&object, linkText.c_str(), proxy);
        }
        return result;
    }
    static PResult save(PObject& object, PParser& parser)
    {
        FileHolder& holder = static_cast<FileHolder&>(object);
        PResult result = PE_RESULT_NO_ERROR;
        if (holder.m_target != nullptr)
        {
            PLinkProxy<Target> proxy = holder.targetProxy();
            result = parser.writeLinkAttribute(s_targetIndex, PE_ATTRIBUTE_KIND_LINK, &proxy);
        }
        return result == PE_RESULT_NO_ERROR ? PObjectSerialization::saveBase(object, parser) : result;
    }

    Target* m_target = nullptr;
    static inline int32_t s_targetIndex = 0;
    // Declared as text, as files store links: the readers keep no value of
    // the link kind.
    static inline PAttributeDefinition s_attributes[1] = {{"target", &s_targetIndex, PE_ATTRIBUTE_KIND_STRING}};
    static inline PElement s_element{
        "LNKTESTFILEHOLDER", &PObject::s_create<FileHolder>, &Target::s_element, s_attributes, 1, 0};
};

// A node of a tree for the cloning passes: copying a node copies its child
// through the handler; the parent, peer and other links are only linked
// through it (the handler decides where they point).
class CloneNode : public PObject
{
public:
    CloneNode(PDatabase* database, const char* name) : PObject(database, name) {}
    const PElement* getElement() const override { return &s_element; }

    PResult cloneData(PObject* clone, PLinkHandler* handler) override
    {
        PResult result = PObject::cloneData(clone, handler);
        if (result != PE_RESULT_NO_ERROR)
            return result;
        if (m_failClone)
            return PE_RESULT_UNKNOWN_ERROR;
        CloneNode* copy = static_cast<CloneNode*>(clone);
        if (m_child != nullptr)
        {
            // The child is copied now; the link goes to the original and the
            // handler points it at the copy.
            if (handler->cloneObject(m_child, copy->getDatabase(), &result) == nullptr)
                return result;
            PLinkProxy<CloneNode> child(&copy->m_child);
            if ((result = handler->link(copy, m_child, child)) != PE_RESULT_NO_ERROR)
                return result;
        }
        PLinkProxy<CloneNode> parent(&copy->m_parent);
        PLinkProxy<CloneNode> peer(&copy->m_peer);
        PLinkProxy<Target> other(&copy->m_other);
        if ((result = handler->link(copy, m_parent, parent)) == PE_RESULT_NO_ERROR &&
            (result = handler->link(copy, m_peer, peer)) == PE_RESULT_NO_ERROR)
            result = handler->link(copy, m_other, other);
        return result;
    }
    PResult fixup() override
    {
        ++m_fixups;
        return PE_RESULT_NO_ERROR;
    }
    // Gives back the counted cross-database link, as classes with links do.
    void removeAllUserData() override
    {
        PLinkProxy<Target> other(&m_other);
        if (m_other != nullptr)
            (void)PLinkResolver::releaseLink(this, other);
        PObject::removeAllUserData();
    }
    ~CloneNode() override { CloneNode::removeAllUserData(); }

    CloneNode* m_parent = nullptr;
    CloneNode* m_child = nullptr;
    CloneNode* m_peer = nullptr;
    Target* m_other = nullptr;
    int32_t m_fixups = 0;
    bool m_failClone = false;
    static inline PElement s_element{
        "LNKTESTCLONENODE", &PObject::s_create<CloneNode>, &PObject::s_element, nullptr, 0, 0};
};

// Gives back the links of every file holder of database, so that the
// databases it links into (and it) can be unloaded.
inline void releaseFileHolderLinks(PDatabase* database)
{
    struct Unlinker : public PDatabaseObjectVisitor
    {
        bool visit(PObject* object) override
        {
            if (object->isTypeOf(&FileHolder::s_element))
            {
                PLinkProxy<Target> proxy = static_cast<FileHolder*>(object)->targetProxy();
                (void)PLinkResolver::releaseLink(object, proxy);
            }
            return true;
        }
    } unlinker;
    database->forEachObject(unlinker);
}

inline PElement* const s_types[] = {&Target::s_element,        &Special::s_element,    &Other::s_element,
                                    &Holder::s_element,        &FileHolder::s_element, &CloneNode::s_element,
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
        // Only what this fixture registers is taken away again: the
        // catalogue may have registered some of the types already, and
        // suites after this one rely on them.
        s_registered.clear();
        for (PElement* type : s_types)
        {
            if (type->isRegistered())
                continue;
            PElement::s_register(*type);
            s_registered.push_back(type);
        }
        initialiseTables();
        ASSERT_EQ(PE_RESULT_NO_ERROR, PDatabase::initialise());
        ASSERT_EQ(PE_RESULT_NO_ERROR, PDatabase::initialiseSentinelPool());
        ASSERT_EQ(PE_RESULT_NO_ERROR, PObject::initialiseUserDataPool());
        ASSERT_TRUE(PObjectSerialization::registerType(&FileHolder::s_element, &FileHolder::load, &FileHolder::save));
    }
    static void TearDownTestSuite()
    {
        PObjectSerialization::unregisterType(&FileHolder::s_element);
        for (PElement* type : s_registered)
            PElementRegistry::s_get().unregisterElement(*type);
        s_registered.clear();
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
        Target::s_fixups = 0;
    }
    void TearDown() override
    {
        // Shut-down unloads the resolver's databases, linked to each other
        // or not.
        m_databases.clear();
        PLinkResolver::terminate();
        EXPECT_EQ(0, PLinkRequestBase::getInUseCount()) << "requests leaked";
        EXPECT_EQ(0, PCloneLinkRequestBase::getInUseCount()) << "clone requests leaked";
        PLinkRequestBase::terminate();
        PCloneLinkRequestBase::terminate();
        PLinkResolver::setLinkTracking(false);
    }

    // A loaded database owned by the resolver, unloaded by the resolver's
    // shut-down after the test.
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
    static inline std::vector<PElement*> s_registered;
};

} // namespace LinkTest
