// urmLevelFilesList.h
// A stored list of database file names that a level needs, so that they can
// be kept with the level and loaded together later: filled from a resource
// context, from a list of names or from the layers of a level database, and
// handed back to a context to load. In a database file it is the element
// "RESOURCES_LIST" with one child "RESOURCE" per name; it loads, saves and
// clones through the scene-graph readers once registerElementTypes has run.
#pragma once

#include "common/commoncore/tvFileName.h"
#include "common/commoncore/tvVector.h"
#include "scenegraph/core/PSSGObject.h"
#include "scenegraph/os/PSSGResult.h"

#include <cstdint>

namespace PSSG
{
class PElement;
class PLinkHandler;
class PParser;
} // namespace PSSG

namespace Tarvel
{
class urmResourceManager;

class urmLevelFilesList : public PSSG::PObject
{
public:
    urmLevelFilesList(PSSG::PDatabase* database, const char* name);

    const PSSG::PElement* getElement() const override;
    bool isTypeOf(const PSSG::PElement* type) const override;

    // Appends the file name of every entry of the context (skipping names
    // already listed when skipDuplicates); nothing for an id naming no
    // context. Takes the context's lock.
    void addFromContext(uint32_t contextId, bool skipDuplicates, urmResourceManager& manager);
    void addFromContext(uint32_t contextId, bool skipDuplicates);
    void addFiles(const CommonCore::tvVector<CommonCore::tvFileName>& names, bool skipDuplicates);
    // Replaces the list by the file names of the database's layers that are
    // neither the master layer nor left out of file lists.
    void buildFromLayers(PSSG::PDatabase* database);
    // Appends an entry of every listed file to the context (under its lock).
    void addToContext(uint32_t contextId, urmResourceManager& manager) const;
    void addToContext(uint32_t contextId) const;
    bool contains(CommonCore::tvFileNameRef name) const;

    uint32_t getFileCount() const { return m_files.size(); }
    const CommonCore::tvFileName& getFile(uint32_t index) const { return m_files[index]; }
    // The number stored as "resourcesListSize": the count of names once
    // filled or loaded.
    int32_t getStoredCount() const { return m_fileCount; }

    // Reads "resourcesListSize", the object base, then one name per
    // "RESOURCE" child (an element without "resource" gives an empty name;
    // children of other kinds are passed over). 6 when the stored count is
    // negative or larger than the file could hold.
    PSSG::PResult load(PSSG::PParser& parser);
    PSSG::PResult save(PSSG::PParser& parser) const;
    PSSG::PResult cloneData(PSSG::PObject* clone, PSSG::PLinkHandler* handler) override;

    // Registers "RESOURCES_LIST" and "RESOURCE" and the reader and writer
    // of the list. False when the serialization table is full.
    static bool registerElementTypes();

    static PSSG::PElement s_element;         // "RESOURCES_LIST"
    static PSSG::PElement s_resourceElement; // "RESOURCE"

private:
    void append(const char* name, bool skipDuplicates);

    CommonCore::tvVector<CommonCore::tvFileName> m_files;
    int32_t m_fileCount = 0;
};

} // namespace Tarvel
