// PSSGResolverTestSupport.h
// What the scene-graph suites that work with resolver-owned databases share:
// starting and stopping the link machinery around each test, making a
// database the resolver owns (unloaded by its shut-down) and adding objects
// of a type to it.
#pragma once

#include "scenegraph/core/PSSGDatabase.h"
#include "scenegraph/core/PSSGLinkProxy.h"
#include "scenegraph/core/PSSGLinkResolver.h"
#include "scenegraph/core/PSSGObject.h"
#include "scenegraph/io/PSSGDatabaseReadWrite.h"
#include "scenegraph/io/PSSGMemoryStream.h"

#include <gtest/gtest.h>

#include <vector>

namespace PSSGResolverTest
{
// The request pools and the resolver, as one test uses them.
inline void startLinking()
{
    EXPECT_EQ(PSSG::PE_RESULT_NO_ERROR, PSSG::PLinkRequestBase::initialize(100));
    EXPECT_EQ(PSSG::PE_RESULT_NO_ERROR, PSSG::PCloneLinkRequestBase::initialize(100));
    EXPECT_EQ(PSSG::PE_RESULT_NO_ERROR, PSSG::PLinkResolver::initialize());
}

// Shuts the resolver down (unloading its databases) and checks that no
// request leaked.
inline void stopLinking()
{
    PSSG::PLinkResolver::terminate();
    EXPECT_EQ(0, PSSG::PLinkRequestBase::getInUseCount()) << "requests leaked";
    EXPECT_EQ(0, PSSG::PCloneLinkRequestBase::getInUseCount()) << "clone requests leaked";
    PSSG::PLinkRequestBase::terminate();
    PSSG::PCloneLinkRequestBase::terminate();
}

// A loaded database owned by the resolver.
inline PSSG::PDatabase* makeDatabase(const char* name)
{
    PSSG::PResult result = PSSG::PE_RESULT_UNKNOWN_ERROR;
    const uint32_t id = PSSG::PLinkResolver::createDatabase(name, nullptr, &result);
    EXPECT_EQ(PSSG::PE_RESULT_NO_ERROR, result) << name;
    PSSG::PDatabase* database = PSSG::PLinkResolver::findDatabase(id);
    if (database != nullptr)
        database->markLoaded();
    return database;
}

// A new object of T named name, added to database; null (and a failure) when
// it cannot be made.
template <typename T>
T* makeObject(PSSG::PDatabase* database, const char* name)
{
    PSSG::PResult result = PSSG::PE_RESULT_UNKNOWN_ERROR;
    PSSG::PObject* object = database->createObject(&T::s_element, name, &result);
    EXPECT_NE(nullptr, object) << name << " " << result;
    if (object == nullptr)
        return nullptr;
    EXPECT_EQ(PSSG::PE_RESULT_NO_ERROR, database->addObject(object)) << name;
    return static_cast<T*>(object);
}

// The bytes of database saved in one form (binary or XML); a failed save
// fails the test.
inline std::vector<char> saveDatabase(PSSG::PDatabase* database, bool binary)
{
    PSSG::PMemoryStream stream(0, PSSG::PSTREAM_OUTPUT);
    EXPECT_EQ(PSSG::PE_RESULT_NO_ERROR,
              PSSG::PDatabaseReadWrite::save(database, &stream, binary, nullptr, nullptr, -1));
    const char* bytes = static_cast<const char*>(stream.getBuffer());
    return std::vector<char>(bytes, bytes + stream.getSize());
}
} // namespace PSSGResolverTest
