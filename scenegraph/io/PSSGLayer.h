// PSSGLayer.h
// PDatabaseLayer, the abstract layer of a database: its number (layer N is
// the object named "layerN"), its place in a tree of layers, and while a
// load is under way the numbers of the sub-layers that live in files of their
// own. The level layer supplies the four abstract operations; the database
// loader attaches the sub-layers afterwards with attachSubLayers, which
// refuses a layer file that would be loaded twice (a cycle) and bounds the
// counts that files give.
#pragma once

#include "common/commoncore/tvExport.h"
#include "scenegraph/core/PSSGObject.h"
#include "scenegraph/os/PSSGResult.h"

#include <cstddef>
#include <cstdint>

namespace PSSG
{
class PDatabase;
class PElement;
class PParser;

class TV_EXPORT PDatabaseLayer : public PObject
{
public:
    // Longest sub-layer list a file may give one layer. Counts in files are
    // hints for an allocation; real levels have a few dozen layers.
    static constexpr int32_t c_maxSubLayerCount = 4096;
    // Size of the buffer getSubLayerFileName writes into.
    static constexpr size_t c_fileNameSize = 256;

    PDatabaseLayer(PDatabase* database, const char* name);
    // Detaches the layer from its parent, orphans its children and frees the
    // sub-layer numbers.
    ~PDatabaseLayer() override;

    const PElement* getElement() const override;
    bool isTypeOf(const PElement* type) const override;

    // Reads "layerID" and "subLayerCount", the object base, then one
    // "SUBLAYER" child per sub-layer with its non-zero "name". 9 for a child
    // that is not SUBLAYER or a SUBLAYER without a usable number; 6 for a
    // negative count or one above c_maxSubLayerCount; 13 out of memory.
    PResult load(PParser& parser);
    // Writes "layerID", "subLayerCount" (the number of child layers), the
    // object base, then one SUBLAYER per child in child order.
    PResult save(PParser& parser);

    // ---- The operations of the concrete layer class -----------------------
    // True for the level's master layer.
    virtual bool isMasterLayer() const = 0;
    // Writes the layer's own file name into buffer (size bytes); false when
    // it has none or it does not fit.
    virtual bool getFileName(char* buffer, size_t size) const = 0;
    // Writes the file of sub-layer number subLayer of the database loaded
    // from databaseFileName into buffer (size bytes, c_fileNameSize when
    // called by the loader); false when it cannot be named.
    virtual bool getSubLayerFileName(const char* databaseFileName, int32_t subLayer, char* buffer,
                                     size_t size) const = 0;
    // True when the layer is left out of the lists of level files.
    virtual bool isExcluded() const = 0;

    // ---- The tree of layers ----------------------------------------------
    // Makes child a child of this layer after the child after (at the head
    // for null), taking it from its former parent first. Nothing changes when
    // after is not a child of this layer, when child is null, this layer or
    // one of its ancestors, or belongs to another database.
    void insertChild(PDatabaseLayer* child, PDatabaseLayer* after);
    // insertChild after the last child.
    void appendChild(PDatabaseLayer* child);
    // Unlinks child (when it is a child of this layer) and clears its parent
    // and sibling links.
    void removeChild(PDatabaseLayer* child);
    // Removes this layer from its parent's children.
    void detach();
    PDatabaseLayer* getParentLayer() const { return m_parent; }
    PDatabaseLayer* getFirstChild() const { return m_firstChild; }
    PDatabaseLayer* getNextSibling() const { return m_nextSibling; }
    int32_t getChildCount() const;

    int32_t getID() const { return m_layerID; }
    void setID(int32_t id) { m_layerID = id; }

    // ---- Sub-layer numbers read from a file -------------------------------
    int32_t getSubLayerCount() const { return m_subLayerCount; }
    // Null when there are none.
    const int32_t* getSubLayerNumbers() const { return m_subLayerNumbers; }
    void clearSubLayerNumbers();

    // Writes "layer%i" with number into buffer (size bytes); the length the
    // complete name has (a result >= size means it was cut), -1 for a null
    // buffer.
    static int32_t formatLayerName(int32_t number, char* buffer, size_t size);

    // Hands load and save to the database reader and writer
    // (PObjectSerialization) for DATABASELAYER and, through it, for every
    // layer class that registers nothing of its own; part of the
    // scene-graph start-up. False when the table is full.
    static bool registerSerialization();

    // Element "DATABASELAYER" (parent "XXX"; abstract, no create function).
    static PElement s_element;
    // Global indices of "layerID" and "subLayerCount" (0 until s_element
    // is registered).
    static int32_t s_layerIDIndex;
    static int32_t s_subLayerCountIndex;

private:
    bool isSelfOrAncestor(const PDatabaseLayer* layer) const;

    int32_t m_layerID = 0;
    PDatabaseLayer* m_parent = nullptr;
    PDatabaseLayer* m_firstChild = nullptr;
    PDatabaseLayer* m_nextSibling = nullptr;
    int32_t m_subLayerCount = 0;
    int32_t* m_subLayerNumbers = nullptr; // engine heap, until the loader attaches the sub-layers
};

// What the database loader supplies to attachSubLayers: reads one sub-layer
// file into the database (opening it where the loader's rules say).
class PSubLayerLoader
{
public:
    virtual ~PSubLayerLoader() = default;
    // 0 when fileName was read into database; else the load's result (10
    // when the file cannot be opened).
    virtual PResult loadSubLayer(PDatabase* database, const char* fileName) = 0;
};

// Attaches the pending sub-layers of every layer of database: repeatedly
// takes the first layer with pending numbers and, for each number in order,
// asks the layer for the file (named from databaseFileName), has loader read
// it, finds "layerN" and appends it as the layer's last child, then frees the
// numbers. A number asked for twice in one call, or naming the asking layer
// or one of its ancestors, would load forever: 6. 6 too when "layerN" is
// missing or not a layer, or the file cannot be named; the loader's result
// when it fails. 1 for null arguments. Any failure ends the walk.
TV_EXPORT PResult attachSubLayers(PDatabase* database, const char* databaseFileName, PSubLayerLoader& loader);

} // namespace PSSG
