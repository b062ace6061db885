// PSSGElementCatalogue.h
// The built-in element types of the scene graph as one ordered list: the
// names that database files use, each with its parent, its attributes (name
// and value kind, in file order) and whether its class makes objects.
// registerBuiltInElementTypes() registers the list in list order, and that
// order alone fixes the global attribute indices: call it before anything
// else registers an element type, and add new built-in types at the end.
#pragma once

#include "common/commoncore/tvExport.h"
#include "scenegraph/core/PSSGElement.h"
#include "scenegraph/os/PSSGResult.h"

#include <cstdint>

namespace PSSG
{
// One built-in element type as the catalogue lists it.
struct PElementCatalogueEntry
{
    // Element name as written in files; null for the unnamed abstract types.
    const char* m_name;
    // Key (see getKey) of the parent entry; null for roots and for child
    // elements, which only exist inside their parent's data.
    const char* m_parent;
    // The class that implements the type ("PSSG::PCameraNode"); null for
    // child elements without class.
    const char* m_className;
    // True when the class makes objects (it has a create function).
    bool m_hasObjects;
    // The type's attributes in file order, or null. The catalogue owns these
    // arrays; for a type whose class already has its own record the array
    // only states what that record must hold.
    PAttributeDefinition* m_attributes;
    int32_t m_attributeCount;
    // The record of the class, when the class is built and keeps its own
    // record (PObject::s_element ...); null when the catalogue makes the
    // record itself, without create function.
    PElement* m_classElement;

    // The element name, or the class name for an unnamed type.
    const char* getKey() const { return m_name != nullptr ? m_name : m_className; }
    // True for a type that should make objects whose class is not built yet:
    // its record is registered without create function, so createObject
    // answers 7 for it.
    bool isClassPending() const { return m_hasObjects && m_classElement == nullptr; }
};

// The catalogue of built-in element types. Everything here is process-wide
// and meant for the thread that builds the registry; afterwards it is only
// read.
class PElementCatalogue
{
public:
    // Most entries the list may hold: the catalogue keeps a record slot for
    // each without allocating.
    static constexpr int32_t c_capacity = 256;

    // Number of entries, unnamed types included.
    TV_EXPORT static int32_t getEntryCount();
    // Entry at position (registration order); null outside 0..count-1.
    TV_EXPORT static const PElementCatalogueEntry* getEntry(int32_t position);
    // Entry whose key (element name, or class name when unnamed) is exactly
    // key; null for null or an unknown key.
    TV_EXPORT static const PElementCatalogueEntry* findEntry(const char* key);
    // The registered record of an entry; null before registration and for
    // an unknown key.
    TV_EXPORT static PElement* getElement(const char* key);
    TV_EXPORT static PElement* getElement(const PElementCatalogueEntry& entry);
    // Global index that attribute of type received at registration; 0 (no
    // attribute) when the type or attribute is unknown or not registered.
    // Searches the type's own attributes only, not its ancestors'.
    TV_EXPORT static int32_t getAttributeIndex(const char* typeKey, const char* attribute);
    // True once registerBuiltInElementTypes has run.
    TV_EXPORT static bool isRegistered();
};

// The built-in types in registration order. The list names the record of
// every built-in class, so it is defined with the start-up registrations
// (init/PSSGBuiltInElementTypes.cpp), which see every element class; the
// catalogue only reads it. Constant-initialised: readable at any time.
struct PElementCatalogueList
{
    const PElementCatalogueEntry* m_entries;
    int32_t m_count;
};
extern const PElementCatalogueList g_builtInElementTypes;

// Registers every catalogue entry, in catalogue order, into the process-wide
// element registry (PElement::s_register); the registry links its
// end-of-element record "/" first. Parents are set by address before any
// registration, so an entry may name a parent listed after it. A second call
// does nothing. 0 on success; 21 when an entry names a parent that is not in
// the catalogue (nothing is registered then).
TV_EXPORT PResult registerBuiltInElementTypes();

} // namespace PSSG
