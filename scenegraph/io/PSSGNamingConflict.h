// PSSGNamingConflict.h
// The record of an object that was renamed while loading because its name
// was already taken in the database: the name it has now and the name it had
// in the file. Records are saved with the database, and after every load each
// one gives its object back the name closest to the original that is free
// (resolveNamingConflicts). Both names are owned copies; the record's own
// name from the file is never kept (it takes a fresh "NamingConflict" name).
#pragma once

#include "common/commoncore/tvExport.h"
#include "scenegraph/core/PSSGObject.h"
#include "scenegraph/os/PSSGResult.h"

#include <cstdint>

namespace PSSG
{
class PDatabase;
class PElement;
class PLinkHandler;
class PParser;

class TV_EXPORT PNamingConflict : public PObject
{
public:
    PNamingConflict(PDatabase* database, const char* name);
    // Frees both names.
    ~PNamingConflict() override;

    const PElement* getElement() const override;
    bool isTypeOf(const PElement* type) const override;

    // Reads "currentName" and "originalName" (9 when either is missing or its
    // property is not a text kind), then takes a fresh name made from
    // "NamingConflict": the name in the file is not used. 13 when a name
    // cannot be stored.
    PResult load(PParser& parser);
    // Writes "currentName", "originalName", then the object base; the first
    // non-zero result.
    PResult save(PParser& parser);
    // Conflicts are never cloned: always 9.
    PResult cloneData(PObject* clone, PLinkHandler* handler) override;

    // Free the old text and store a copy; null stores null. 13 (the old text
    // kept) when the copy cannot be made.
    PResult setCurrentName(const char* name);
    PResult setOriginalName(const char* name);
    // Null when unset.
    const char* getCurrentName() const { return m_currentName; }
    const char* getOriginalName() const { return m_originalName; }
    // The object of this record's database named by the current (original)
    // name, or null.
    PObject* getCurrentObject() const;
    PObject* getOriginalObject() const;

    // Hands load and save to the database reader and writer
    // (PObjectSerialization); part of the scene-graph start-up. False when
    // the table is full.
    static bool registerSerialization();

    // Element "NAMINGCONFLICT" (parent "XXX").
    static PElement s_element;
    // Global indices of "currentName" and "originalName".
    static int32_t s_currentNameIndex;
    static int32_t s_originalNameIndex;

private:
    char* m_currentName = nullptr;  // string heap, or null
    char* m_originalName = nullptr; // string heap, or null
};

// The loaders' side of a clash. The object named currentName has just been
// renamed away from originalName: records it in a new conflict object of
// database named from "NamingConflict". 1 for null arguments, 13 when the
// record cannot be made or named (no record is left behind), else the
// result of adding it. conflict (may be null) receives the record.
TV_EXPORT PResult recordNamingConflict(PDatabase* database, const char* originalName, const char* currentName,
                                       PNamingConflict** conflict = nullptr);

// The step after a database has been loaded: every conflict whose current
// name names an object renames that object to the unique name made from the
// original name (the original itself when it is free again) and stores the
// new name as its current name; then every conflict whose current name names
// no object is deleted. 1 for a null database, else the first failing
// rename's result (the remaining records are still visited).
TV_EXPORT PResult resolveNamingConflicts(PDatabase* database);

} // namespace PSSG
