// dnoHierarchicalLOD.h
// A hierarchical level-of-detail node (element "HIERARCHICALLOD") groups a
// part of a level into a near and a far version: its first two children are
// its entries ("HIERARCHICALLODENTRY"), the far one named from
// "HLODEntryFar", and the grouped objects (graphic models, cubemaps,
// light-probe volumes, lights, nested groups) live below the entries. The
// occlusion manager registers those objects into the node's two render
// object collections instead of into visibility zones, and each frame the renderer
// makes one list active by the camera's distance to the node's box. No
// operation here locks: the occlusion manager serialises registration, and
// the selection runs once a frame in the renderer's task.
#pragma once

#include "common/commoncore/tvExport.h"
#include "engine/display/displayrender/visibility/dreRenderObjectCollection.h"
#include "scenegraph/core/PSSGElement.h"
#include "scenegraph/nodes/PSSGNode.h"

#include <cstdint>

namespace PSSG
{
class PLinkHandler;
class PParser;
} // namespace PSSG

namespace Tarvel
{
struct amaDrawOptions;

// An entry: a plain node that holds the objects of one group.
class TV_EXPORT dnoHierarchicalLODEntry final : public PSSG::PNode
{
public:
    dnoHierarchicalLODEntry(PSSG::PDatabase* database, const char* name) : PSSG::PNode(database, name) {}
    const PSSG::PElement* getElement() const override { return &s_element; }
    bool isTypeOf(const PSSG::PElement* type) const override { return s_element.isTypeOf(type); }

    // Element "HIERARCHICALLODENTRY" (parent "NODE").
    static PSSG::PElement s_element;
};

class TV_EXPORT dnoHierarchicalLOD final : public PSSG::PNode
{
public:
    static constexpr float c_defaultSwitchDistance = 10000.0f;
    // Names of the entries that createEntries makes; a child whose name
    // begins with the far name (over exactly its 12 characters) is the far
    // entry, any other the near one.
    static constexpr const char* c_nearEntryName = "HLODEntryNear";
    static constexpr const char* c_farEntryName = "HLODEntryFar";
    static constexpr uint32_t c_farEntryNameLength = 12;

    // Both lists empty, no entries, far always active, switch at 10000.
    dnoHierarchicalLOD(PSSG::PDatabase* database, const char* name);
    ~dnoHierarchicalLOD() override;
    const PSSG::PElement* getElement() const override { return &s_element; }
    bool isTypeOf(const PSSG::PElement* type) const override { return s_element.isTypeOf(type); }
    bool isEditorActivated() const override { return true; }

    // "farIsAlwaysActive" (absent: the constructor's true) and
    // "switchDistance" (absent: 10000), then the node.
    PSSG::PResult load(PSSG::PParser& parser) override;
    // Both attributes, then the node; the first failing write.
    PSSG::PResult save(PSSG::PParser& parser) override;
    // The node's copy, then the flag and the distance; the clone finds its
    // entries in its fix-up.
    PSSG::PResult cloneData(PSSG::PObject* clone, PSSG::PLinkHandler* handler) override;
    // Finds the entries among the first two children. 0.
    PSSG::PResult fixup() override;

    // A new node named uniquely from baseName in database, with its two
    // entries, handed to the occlusion manager of the level that owns the
    // database. Null when the node or an entry cannot be made (nothing is
    // left behind then).
    static dnoHierarchicalLOD* s_editorCreate(PSSG::PDatabase* database, const char* baseName);
    // Makes the near entry, then the far entry, as children. The first
    // failing result (the entry that failed is destroyed).
    PSSG::PResult createEntries(PSSG::PDatabase* database);
    // Looks at the first child and its next sibling for the entries.
    void findEntries();

    // Chooses this frame's list: the far list when the switch distance is
    // below the distance from cameraPosition (world) to the node's box, the
    // near list otherwise (inside the box, and at exactly the distance).
    void selectActiveList(const PSSG::PVector4& cameraPosition);

    // A member type (graphic model, cubemap, light-probe volume, light,
    // hierarchical LOD) at or below a hierarchical LOD (a node is its own
    // member).
    static bool isMember(const PSSG::PObject* object);
    // The same walk whatever the type.
    static bool isUnderHierarchicalLOD(const PSSG::PObject* object);
    // The entry at or above node's parent, or null.
    static dnoHierarchicalLODEntry* findEntry(const PSSG::PNode* node);
    // The node whose entry holds object (the entry's parent), or null when
    // no entry above object has a hierarchical LOD for parent.
    static dnoHierarchicalLOD* findOwner(const PSSG::PNode* object);
    // Adds a member to its node's lists: the near list for the near entry,
    // else the far list (and the near list too while the far group is always
    // active). False, and nothing added, for an object under no entry of a
    // node (a top-level node among them): the caller then places it as any
    // other object, so that it is still drawn.
    static bool registerMember(PSSG::PNode* object);
    // Takes object out of both lists of its node; nothing without one.
    static void unregisterMember(PSSG::PNode* object);

    bool getFarIsAlwaysActive() const { return m_farIsAlwaysActive; }
    // A change moves the far entry's direct children into (true) or out of
    // (false) the near list.
    void setFarIsAlwaysActive(bool always);
    float getSwitchDistance() const { return m_switchDistance; }
    // The editor's setter: values at or below 0 store 0.
    void setSwitchDistance(float distance) { m_switchDistance = distance > 0.0f ? distance : 0.0f; }
    bool isExcludedInEditor() const { return m_excludedInEditor; }
    void setExcludedInEditor(bool excluded) { m_excludedInEditor = excluded; }

    // The node's box from the boxes of the entries' direct children, in its
    // own frame; (1, 1, 1)..(-1, -1, -1) (empty) without any.
    void updateBounds();

    // ---- Editing (main thread) --------------------------------------------
    // node becomes a child of the entry, keeping its world placement; then
    // updateBounds. 1 without the entry or for null, else addChild's result.
    PSSG::PResult addToNear(PSSG::PNode* node);
    PSSG::PResult addToFar(PSSG::PNode* node);
    // Every entry's children leave the lists and go to the node's parent,
    // keeping their world placement.
    void dissolve();
    // Called on a member: it goes to its node's parent keeping its world
    // placement, and the node's box is recomputed.
    static void removeFromGroup(PSSG::PNode* member);
    // Called on a member: it goes to the other entry (local matrix kept,
    // bounds not recomputed).
    static void moveToOtherEntry(PSSG::PNode* member);
    // The member's node (null without one); *inNear (may be null) tells
    // whether its entry is the near one.
    static dnoHierarchicalLOD* getOwner(const PSSG::PNode* member, bool* inNear);

    // The node's box as outlines in (192, 192, 255, 255); main thread only.
    void drawEditor();
    // The hooks of the editor's main-object table.
    static bool s_drawNothing(PSSG::PObject* object, const amaDrawOptions* options);
    static bool s_drawEditor(PSSG::PObject* object, const amaDrawOptions* options);

    dreRenderObjectCollection& getNearList() { return m_nearList; }
    dreRenderObjectCollection& getFarList() { return m_farList; }
    const dreRenderObjectCollection& getNearList() const { return m_nearList; }
    const dreRenderObjectCollection& getFarList() const { return m_farList; }
    // The list of the last selection, or null before the first.
    const dreRenderObjectCollection* getActiveList() const { return m_activeList; }
    dnoHierarchicalLODEntry* getNearEntry() const { return m_nearEntry; }
    dnoHierarchicalLODEntry* getFarEntry() const { return m_farEntry; }

    // Registers both element types and links the editor's description
    // "HierarchicalLOD".
    static void s_registerElementTypes();

    // Element "HIERARCHICALLOD" (parent "NODE").
    static PSSG::PElement s_element;

private:
    PSSG::PResult addToEntry(dnoHierarchicalLODEntry* entry, PSSG::PNode* node);

    dreRenderObjectCollection m_nearList;
    dnoHierarchicalLODEntry* m_nearEntry = nullptr;
    dreRenderObjectCollection m_farList;
    dnoHierarchicalLODEntry* m_farEntry = nullptr;
    dreRenderObjectCollection* m_activeList = nullptr;
    bool m_farIsAlwaysActive = true;
    float m_switchDistance = c_defaultSwitchDistance;
    bool m_excludedInEditor = false;
};

} // namespace Tarvel
