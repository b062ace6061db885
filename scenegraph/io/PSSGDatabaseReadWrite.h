// PSSGDatabaseReadWrite.h
// Fills a database from a stream and writes a database to a stream: peeks at
// the first bytes to choose the XML reader, the binary "PSSG" reader or the
// whole-stream binary object, drives the reader element by element, pre-sizes
// pools from TYPEINFO counts, attaches sub-layer files and settles naming
// conflicts; saving writes PSSGDATABASE, TYPEINFO and LIBRARY elements once
// per writer pass. Runs on the thread that holds the database's write lock.
#pragma once

#include "common/commoncore/tvExport.h"
#include "scenegraph/os/PSSGResult.h"

#include <cstddef>
#include <cstdint>

namespace PSSG
{
class PDatabase;
class PElement;
class PNamedLinkHandler;
class PObject;
class PParser;
class PStream;

// How one object class loads and saves its own attributes and children. The
// load function runs with the parser on the object's start tag and must call
// PObjectSerialization::loadBase first (it names the object and reads its
// user data, leaving the parser on the first other child); the save
// function writes the class's attributes and calls saveBase. Both answer the
// first non-zero result.
using PObjectLoadFunction = PResult (*)(PObject& object, PParser& parser);
using PObjectSaveFunction = PResult (*)(PObject& object, PParser& parser);

// The registry of object load and save functions, keyed by element type; a
// type without an entry uses the entry of its nearest ancestor, and "XXX"
// (PObject) is always served by loadBase / saveBase. Register at start-up on
// one thread, before any load; lookups are read-only afterwards.
class PObjectSerialization
{
public:
    // Most classes that can be registered.
    static constexpr int32_t c_capacity = 256;

    // Registers (or replaces) the functions of type. False for a null type
    // or when the table is full.
    TV_EXPORT static bool registerType(const PElement* type, PObjectLoadFunction load, PObjectSaveFunction save);
    // Removes the entry of type (tests).
    TV_EXPORT static void unregisterType(const PElement* type);

    // Loads object through the functions of its type.
    TV_EXPORT static PResult load(PObject& object, PParser& parser);
    // Writes the attributes and children of object (not its start and end).
    TV_EXPORT static PResult save(PObject& object, PParser& parser);
    // 0 without writing for a transient object; else begins the element of
    // the object's type, save, ends it. The first non-zero result.
    TV_EXPORT static PResult saveElement(PObject& object, PParser& parser);

    // The base part of every load: clears the transient flag, takes the name
    // from "id" (a taken name gives a "conflictedObject" name and a naming
    // conflict record; no "id" gives an "unnamedObject" name), then reads the
    // USERDATA children. Leaves the parser on the first child that is not
    // USERDATA (or on the end-tag marker). 6 for a USERDATA element without a
    // readable "object".
    TV_EXPORT static PResult loadBase(PObject& object, PParser& parser);
    // Writes "id" and one USERDATA element per user-data link.
    TV_EXPORT static PResult saveBase(PObject& object, PParser& parser);
};

// Decides, for a save, whether the header parts (layer id and TYPEINFO
// counts) and each object are written. A filter may stand for one object
// (getFilterObject) that is written even when it has an owner.
class PDatabaseSaveFilter
{
public:
    virtual ~PDatabaseSaveFilter() = default;
    virtual bool writeHeaderParts() = 0;
    virtual bool writeObject(const PObject* object) = 0;
    virtual const PObject* getFilterObject() const { return nullptr; }
};

// Makes a parser of one form (heap object the caller deletes); null without
// memory. The XML form registers its factory at start-up.
using PParserFactory = PParser* (*)();

// Opens the file of a sub-layer: mount is "tvio:./" or, for level states,
// "<database name without extension>_kla:./"; fileName is what the layer
// built. Answers the stream, or null when there is no such file. The caller
// closes it and deletes it unless the opener sets *ownedByCaller (true on
// entry) to false because it keeps the stream itself.
using PSubLayerOpener = PStream* (*)(const char* mount, const char* fileName, bool* ownedByCaller);

// An importer of foreign documents (COLLADA): answers false when it has read
// the stream into the database. Importers form a process-wide list.
using PImporterFunction = bool (*)(PStream* stream, PDatabase* database);

class PDatabaseReadWrite
{
public:
    // Deepest element nesting the readers accept; deeper files are corrupt.
    // Real databases nest a few dozen levels (node hierarchies); the bound
    // keeps recursive element loads off the end of the stack.
    static constexpr int32_t c_maxElementDepth = 256;
    // Largest stream loaded whole as one binary object (256 MiB, what a
    // database file may have at the most): a larger one is refused before it
    // is read, with 13 and a warning that names it.
    static constexpr uint64_t c_maxWholeStreamBytes = uint64_t(256) << 20;

    // Reads stream into database. handler is handed to the reader for the
    // link attributes of the objects read (may be null); user-data links are
    // made once the whole file is read, to objects of database only. resolve
    // is set for whole files: it attaches sub-layers and settles naming
    // conflicts. 11 for fewer than 8 bytes (or an XML declaration without
    // text), 6 for an unknown element, a corrupt file or a sub-layer file
    // without its layer (or one that would load in a cycle), 7 for a COLLADA
    // document without importers, 10 when no stream can be had for a
    // sub-layer file, 13 when memory runs out; reader results are passed on.
    TV_EXPORT static PResult load(PDatabase* database, PStream* stream, PNamedLinkHandler* handler, bool resolve);
    // Creates and reads the object of the reader's current element. Elements
    // without a create function, and objects that cannot be created, give 0
    // and no object. object (may be null) receives the object added.
    TV_EXPORT static PResult loadObject(PDatabase* database, PParser& parser, PObject** object);

    // Writes database. binary chooses the form when no writer is given; a
    // writer passed in is used and deleted (by PParser's virtual destructor)
    // in every case. minorVersion -1 means the current one. 9 when the writer
    // fails, 13 when no writer can be made.
    TV_EXPORT static PResult save(PDatabase* database, PStream* stream, bool binary, PDatabaseSaveFilter* filter,
                                  PParser* writer, int32_t minorVersion);
    // Saves once per stream with its filter; the first non-zero result.
    TV_EXPORT static PResult saveParts(PDatabase* database, PStream* const* streams,
                                       PDatabaseSaveFilter* const* filters, int32_t count, bool binary);

    // Creates a database named name (source path root, may be null) through
    // the link resolver and reads stream into it (null: the file name is
    // opened through the stream openers, and the stream closed and deleted
    // afterwards), under the database's write lock, with the resolver's
    // named link handler and sub-layers. The database id, marked loaded; 0
    // when the name is taken, the stream cannot be opened or the load fails
    // (the database is then unpinned and the resolver's clean-up run).
    TV_EXPORT static uint32_t loadFromFile(const char* name, const char* root, PStream* stream);

    // For fuzzing and tools: reads size bytes into a new database named
    // "memory" without sub-layers. Answers the database (the caller deletes
    // it) or null with *result (may be null) set.
    TV_EXPORT static PDatabase* loadFromMemory(const void* data, size_t size, PResult* result);

    // Registers the load and save functions of the built-in object classes
    // of the file formats (binary objects, naming conflicts, layers); load
    // and save call it, so start-up need not. Runs once per process.
    TV_EXPORT static void registerBuiltInSerialization();

    // ---- Plug-ins (start-up, one thread) -----------------------------------
    TV_EXPORT static void setXmlParserFactory(PParserFactory factory);
    // The opener of sub-layer files; null restores the default, which goes
    // through the stream openers (PResourceType::openStream).
    TV_EXPORT static void setSubLayerOpener(PSubLayerOpener opener);
    // Appends importer to the list; false for null or a full list.
    TV_EXPORT static bool addImporter(PImporterFunction importer);
    TV_EXPORT static void clearImporters();
};

} // namespace PSSG
