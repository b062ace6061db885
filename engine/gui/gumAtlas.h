// gumAtlas.h
// A GUI texture atlas: a scene-graph object that names rectangles of one
// texture, so that GUI images draw a named picture out of a shared texture.
// Widgets look an entry up by the picture's file name (findEntry) and ask it
// for its corners; entry names are matched exactly after the file name has
// been cut to its base name and lowered, so entries must be stored in lower
// case to be found.
#pragma once

#include "common/commoncore/tvHashedName.h"
#include "common/commoncore/tvIntrusiveRBTree.h"
#include "common/commoncore/tvString.h"
#include "scenegraph/core/PSSGObject.h"
#include "scenegraph/os/PSSGResult.h"

#include <cstdint>

namespace PSSG
{
class PElement;
class PParser;
} // namespace PSSG

namespace Tarvel
{
// One named rectangle, in texels. The node links it into its atlas's map.
struct gumAtlasEntry : public CommonCore::tvIntrusiveRBNode
{
    // Names the entry and sets its map key from the name.
    void setName(const char* name);
    const char* getName() const { return m_name.c_str(); }
    // (x, y), (x + w, y), (x, y + h), (x + w, y + h), in that order.
    void getCorners(float (&corners)[4][2]) const;

    CommonCore::tvHashedCStr m_key; // borrows m_name's text
    CommonCore::tvString m_name;
    int32_t m_x = 0;
    int32_t m_y = 0;
    int32_t m_w = 0;
    int32_t m_h = 0;
};

class gumAtlas : public PSSG::PObject
{
public:
    // Longest base name findEntry looks up; longer names are cut.
    static constexpr uint32_t c_maxLookupNameLength = 99;
    // Fewest bytes one entry element takes in either file form (the binary
    // form's element index and two sizes): entry counts that the rest of
    // the file cannot hold are corrupt, whatever they ask to allocate.
    static constexpr uint64_t c_minEntryBytes = 12;
    // Most entries of one atlas when the reader cannot tell how much is
    // left; real atlases hold a few hundred pictures.
    static constexpr int32_t c_maxEntryCount = 1 << 16;

    gumAtlas(PSSG::PDatabase* database, const char* name);
    // Frees the entries and releases the texture link.
    ~gumAtlas() override;

    const PSSG::PElement* getElement() const override;
    bool isTypeOf(const PSSG::PElement* type) const override;
    // Also releases the texture link.
    void removeAllUserData() override;

    // The entry of a picture file: the name without folder and extension,
    // lowered; null when no entry has it (or for null).
    const gumAtlasEntry* findEntry(const char* fileName) const;

    int32_t getEntryCount() const { return m_entryCount; }
    // Entry index (below getEntryCount), not checked.
    const gumAtlasEntry& getEntry(int32_t index) const { return m_entries[index]; }
    // Null until the link is resolved.
    PSSG::PObject* getTexture() const { return m_texture; }

    // Replaces the entries with count default ones (names empty, not in the
    // map). 13 when memory is refused (the atlas is then empty), 2 for a
    // negative count.
    PSSG::PResult setEntryCount(int32_t count);
    // Names entry index and adds it to the map unless an entry of that name
    // is there already (the first one keeps the name). False when the index
    // is out of range or the name is taken.
    bool setEntryName(int32_t index, const char* name);

    // The texture link, entry count, object base and entries, with the
    // parser on the atlas's start tag; leaves it on the atlas's end. 6 for a
    // count the file cannot hold or a child that is not an entry, the link
    // request's result when it fails, 13 out of memory.
    PSSG::PResult load(PSSG::PParser& parser);
    PSSG::PResult save(PSSG::PParser& parser) const;
    // Copies the object base only (transient flag, user-data links): the
    // entries and the texture link stay behind. 1 for target == this.
    PSSG::PResult cloneData(gumAtlas& target) const;
    // The object's virtual clone stays reachable beside this typed copy.
    using PSSG::PObject::cloneData;

    // Registers "gumAtlas" and then "gumAtlasEntry" (records already
    // registered are kept) and the load and save functions. False when the
    // serialization table is full. The caller rebuilds the registry's primes
    // and tables afterwards.
    static bool registerElementTypes();

    // "gumAtlas" (parent "XXX") and its child element.
    static PSSG::PElement s_element;
    static PSSG::PElement s_entryElement;

private:
    void freeEntries();
    void releaseTexture();

    int32_t m_entryCount = 0;
    gumAtlasEntry* m_entries = nullptr;  // owned, m_entryCount of them
    CommonCore::tvIntrusiveRBTree m_map; // by name hash, then name
    PSSG::PObject* m_texture = nullptr;  // set through the link handlers only
};

} // namespace Tarvel
