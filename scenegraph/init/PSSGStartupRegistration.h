// PSSGStartupRegistration.h
// Everything the scene-graph library registers before its first database is
// made: the built-in element types, the pools of the classes that make
// objects, the object load and save functions, the XML reader factory and
// the editor's class descriptions (the constant tables the library's
// consumers read are in core/PSSGStartupTables.h). registerAll runs these steps
// once, in one fixed order (never static-initialisation order), on the
// thread that starts the library, before anything else registers an element
// type.
#pragma once

#include "common/commoncore/tvExport.h"
#include "scenegraph/core/PSSGPropertyDefinition.h"
#include "scenegraph/core/PSSGStartupTables.h"
#include "scenegraph/os/PSSGResult.h"

#include <cstdint>

namespace PSSG
{
class PElement;

class TV_EXPORT PSSGStartupRegistration
{
public:
    // Runs every step once, in order: the element catalogue; the pool
    // parameters of PNode and PFakeLinkProxy; the load and save functions of
    // PNode, PNamingConflict and PDatabaseLayer; the XML reader factory; the
    // editor's class descriptions. 0; or the first failing step's result (21
    // for a faulty catalogue, 13 when the load/save table is full), after
    // which a later call tries the remaining steps again.
    static PResult registerAll();
    // True once registerAll has completed.
    static bool isRegistered();

    // ---- Editor class descriptions -----------------------------------------
    // The described classes, in registration order (the list
    // PPropertyDefinition::s_definitions therefore runs from the last to the
    // first).
    static int32_t getClassDescriptionCount();
    // The description at position; null outside the range and before
    // registerAll.
    static const PPropertyDefinition* getClassDescription(int32_t position);
    // The description whose class is className ("PSSG::PNode"), or null.
    static const PPropertyDefinition* findClassDescription(const char* className);
};


} // namespace PSSG
