// PSSGFuzzSetup.h
// The scene-graph registry as the start-up builds it, as far as the database
// readers and writers need it, for the fuzz harness and its seed writer.
// Aborts with a message when a step fails: nothing can be fuzzed then.
#pragma once

#include "scenegraph/PSSGBinaryObject.h"
#include "scenegraph/PSSGDatabase.h"
#include "scenegraph/PSSGDatabaseReadWrite.h"
#include "scenegraph/PSSGElement.h"
#include "scenegraph/PSSGElementCatalogue.h"
#include "scenegraph/PSSGLayer.h"
#include "scenegraph/PSSGMemorySystem.h"
#include "scenegraph/PSSGNamingConflict.h"
#include "scenegraph/PSSGObject.h"
#include "scenegraph/PSSGRenderDataType.h"
#include "scenegraph/PSSGXmlParser.h"

#include <cstdio>
#include <cstdlib>

namespace PSSGFuzz
{
using namespace PSSG;

inline void require(bool ok, const char* what)
{
    if (!ok)
    {
        std::fprintf(stderr, "fuzz set-up failed: %s\n", what);
        std::abort();
    }
}

// Puts the class's own record in place of the catalogue's stand-in, so that
// the readers create real objects of that type.
inline void swapIn(PElement& record)
{
    PElement* registered = PElement::tokeniseElement(record.getName());
    if (registered == &record)
        return;
    if (registered != nullptr)
        PElementRegistry::s_get().unregisterElement(*registered);
    PElement::s_register(record);
}

inline void setUp()
{
    Tarvel::tviPreInitEngine();
    require(registerBuiltInElementTypes() == PE_RESULT_NO_ERROR, "element types");
    for (PElement* record : {&PBinaryObject::s_element, &PNamingConflict::s_element, &PDatabaseLayer::s_element})
        swapIn(*record);
    require(PElement::initialisePrimes() == PE_RESULT_NO_ERROR, "primes");
    require(PElement::initialiseListableTypes() == PE_RESULT_NO_ERROR, "listable types");
    require(PElement::initialiseAttributeIndexTable() == PE_RESULT_NO_ERROR, "attribute indices");
    require(PDatabase::initialise() == PE_RESULT_NO_ERROR, "database locks");
    require(PDatabase::initialiseSentinelPool() == PE_RESULT_NO_ERROR, "sentinel pool");
    require(PObject::initialiseUserDataPool() == PE_RESULT_NO_ERROR, "user-data pool");
    require(PBinaryObject::registerSerialization(), "binary object");
    require(PNamingConflict::registerSerialization(), "naming conflict");
    require(PDatabaseLayer::registerSerialization(), "layer");
    require(PRenderDataType::registerBuiltInTypes() == PE_RESULT_NO_ERROR, "render types");
    PDatabaseReadWrite::setXmlParserFactory(&PXMLParser::s_create);
}
} // namespace PSSGFuzz
