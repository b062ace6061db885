// amaUtilityModulesTest.cpp
#include "engine/appli/amaUtilityModules.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
using PSSG::PUtilityRegistration;

// The core's list and the engine's join in one fixed order: of the modules
// the scene graph knows, "IndexSource" stands first and "DDS" last; the
// engine's element types (priority 0) come before all of them, the file
// layer starts before the path resolver that mounts into it, and the
// engine's file mount (priority 256) after everything it reads through.
TEST(amaUtilityModules, TheModulesStandInTheirRegisteredOrder)
{
    PUtilityRegistration::s_registerAll();
    std::vector<std::string> names;
    for (PUtilityRegistration* record = PUtilityRegistration::s_getFirst(); record != nullptr;
         record = record->getNext())
        names.push_back(record->getName());
    const std::vector<std::string> expected = {"amaEngineElementTypes",
                                               "urmResourceManager",
                                               "uioUtilityFileIO",
                                               "IndexSource",
                                               "uthUtilityThreading",
                                               "uttText",
                                               "uphUtilityPhysics",
                                               "uprPathResolver",
                                               "uanUtility",
                                               "UtilTraversal",
                                               "Unique",
                                               "Properties",
                                               "Particle",
                                               "Mesh",
                                               "IntersectMesh",
                                               "Inflate",
                                               "Deflate",
                                               "DDS",
                                               "amaEngineStreams"};
    EXPECT_EQ(names, expected);
    EXPECT_EQ(&Tarvel::amaEngineElementTypesModule(), PUtilityRegistration::s_getFirst());
}
} // namespace
