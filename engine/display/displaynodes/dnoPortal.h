// dnoPortal.h
// A portal (element "PORTAL"): a box where two visibility zones meet (a
// door, a window, a cave mouth). It names the two zones by their object
// names and links itself into both zones' portal lists, so that the
// renderer sees from one zone into the other only through it, and it
// narrows the camera's view-projection to the part of the screen it covers.
// It leaves its zones' lists when it goes, so that no walk meets it after.
// Main thread or the level's write lock; nothing here locks.
#pragma once

#include "common/commoncore/tvExport.h"
#include "common/commoncore/tvString.h"
#include "scenegraph/core/PSSGElement.h"
#include "scenegraph/core/PSSGReflectedTypes.h"
#include "scenegraph/nodes/PSSGNode.h"

#include <cstdint>

namespace CommonCore
{
class tvReflectedTypeBuilder;
}

namespace PSSG
{
class PLinkHandler;
}

namespace Tarvel
{
class wgaVisibilityZone;
struct amaDrawOptions;

class TV_EXPORT dnoPortal final : public PSSG::PNode
{
public:
    // Half the edge of a new portal's box.
    static constexpr float c_initialHalfExtent = 200.0f;
    // The reflected type "dnoPortal" and its parent "PNode".
    static constexpr uint32_t c_reflectedTypeId = 0x19BBD80Bu;
    static constexpr uint32_t c_nodeReflectedTypeId = PSSG::PNode::c_reflectedTypeId;
    // debugDrawOptions values that the occlusion debugging sets for a frame.
    static constexpr uint32_t DEBUG_HIGHLIGHT_LINKS = 1;
    static constexpr uint32_t DEBUG_DIMMED = 2;

    // Both names empty, no zones, open and initially open.
    dnoPortal(PSSG::PDatabase* database, const char* name);
    // Leaves both zones' portal lists, then frees the names.
    ~dnoPortal() override;
    const PSSG::PElement* getElement() const override { return &s_element; }
    bool isTypeOf(const PSSG::PElement* type) const override { return s_element.isTypeOf(type); }
    // "firstZoneName" and "secondZoneName" (only when declared as text; a
    // name not read becomes empty), "initiallyOpen" (absent: open), then the
    // node. The zones are linked later by the occlusion manager.
    PSSG::PResult load(PSSG::PParser& parser) override;
    // Both names, "initiallyOpen" (0 or 1), then the node; the first
    // failing write.
    PSSG::PResult save(PSSG::PParser& parser) override;
    // The node's copy, then the names, and the clone relinks both zones.
    // The clone stays open and initially open.
    PSSG::PResult cloneData(PSSG::PObject* clone, PSSG::PLinkHandler* handler) override;

    const char* getZoneName(uint32_t index) const { return m_zoneNames[index & 1].c_str(); }
    // Stores the name and relinks that end.
    void setZoneName(uint32_t index, const char* name);
    wgaVisibilityZone* getZone(uint32_t index) const { return m_zones[index & 1]; }
    // Looks the end's name up in the portal's database; only a visibility
    // zone counts. When the zone found differs, leaves the old zone's
    // portal list and joins the new one's.
    void relinkZone(uint32_t index);
    // Zone 0, then zone 1.
    void relinkZones();
    // A zone that goes: the ends that point at it let it go.
    void onZoneDeleted(const wgaVisibilityZone* zone);
    // A zone renamed from oldName: the names equal to oldName take the new
    // name, then both ends are relinked.
    void onZoneRenamed(const char* oldName, wgaVisibilityZone* zone);

    bool isOpen() const { return m_isOpen; }
    void setOpen(bool open) { m_isOpen = open; }
    bool isInitiallyOpen() const { return m_initiallyOpen; }
    // Sets the open state too.
    void setInitiallyOpen(bool open) { m_initiallyOpen = m_isOpen = open; }
    uint32_t getDebugDrawOptions() const { return m_debugDrawOptions; }
    void setDebugDrawOptions(uint32_t options) { m_debugDrawOptions = options; }

    // The view-projection (row vectors: a point times the matrix) narrowed
    // to the screen rectangle the portal's box covers, seen from the camera
    // at cameraPosition. The view stays as it is when the camera is inside
    // the box or a corner of the box lies behind the camera. The global
    // matrix must be up to date.
    void narrowFrustum(const PSSG::PMatrix4& viewProjection, const PSSG::PVector4& cameraPosition,
                       PSSG::PMatrix4& out) const;

    // Editor drawing (main thread; nothing without the debug-draw manager):
    // the box outlined and a segment to each linked zone's centre; the
    // drawing clears debugDrawOptions.
    void drawEditor();
    // The box filled and a segment to each linked zone's centre.
    void drawEditorDetail();
    // The hooks of the editor's main-object table.
    static bool s_drawNothing(PSSG::PObject* object, const amaDrawOptions* options);
    static bool s_drawEditor(PSSG::PObject* object, const amaDrawOptions* options);
    static bool s_drawEditorDetail(PSSG::PObject* object, const amaDrawOptions* options);

    // The world editor activates portals added to a running level.
    bool isEditorActivated() const { return true; }
    uint32_t getReflectedTypeId() const { return c_reflectedTypeId; }
    // Declares "dnoPortal" under "PNode" with its seven fields, none of
    // them stored by the serialisers: the level file carries the portal
    // through its attributes.
    static void s_registerReflectedType(CommonCore::tvReflectedTypeBuilder& builder);
    // Links the editor's description "PObject": "FirstZone", "SecondZone",
    // "InitiallyOpen", "IsOpen".
    static void s_linkPropertyDefinition();

    // Element "PORTAL" (parent "NODE").
    static PSSG::PElement s_element;

private:
    // Segments from the portal's centre to each linked zone's centre.
    void drawZoneLinks(const float portalEnd[4], const float zoneEnd[4]) const;

    CommonCore::tvString m_zoneNames[2];
    wgaVisibilityZone* m_zones[2] = {};
    bool m_isOpen = true;
    bool m_initiallyOpen = true;
    uint32_t m_debugDrawOptions = 0;

    friend struct dnoPortalFields;
};

} // namespace Tarvel
