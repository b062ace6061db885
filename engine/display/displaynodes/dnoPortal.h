// dnoPortal.h
// A portal (element "PORTAL"): a box where two visibility zones meet. It
// names the two zones by their object names and links itself into both
// zones' portal lists, so that the renderer sees from one zone into the
// other through it. It leaves its zones' lists when it goes.
#pragma once

#include "common/commoncore/tvExport.h"
#include "common/commoncore/tvString.h"
#include "scenegraph/core/PSSGElement.h"
#include "scenegraph/nodes/PSSGNode.h"

namespace Tarvel
{
class wgaVisibilityZone;

class TV_EXPORT dnoPortal final : public PSSG::PNode
{
public:
    // Half the edge of a new portal's box.
    static constexpr float c_initialHalfExtent = 200.0f;

    dnoPortal(PSSG::PDatabase* database, const char* name);
    ~dnoPortal() override;
    const PSSG::PElement* getElement() const override { return &s_element; }
    bool isTypeOf(const PSSG::PElement* type) const override { return s_element.isTypeOf(type); }
    // "firstZoneName", "secondZoneName" and "initiallyOpen" (0 or 1), then
    // the node.
    PSSG::PResult load(PSSG::PParser& parser) override;
    PSSG::PResult save(PSSG::PParser& parser) override;

    const char* getZoneName(uint32_t index) const { return m_zoneNames[index & 1].c_str(); }
    // Stores the name and relinks that end.
    void setZoneName(uint32_t index, const char* name);
    wgaVisibilityZone* getZone(uint32_t index) const { return m_zones[index & 1]; }
    // Looks the end's name up among the zones of the portal's database; when
    // the zone found differs, leaves the old zone's portal list and joins the
    // new one's.
    void relinkZone(uint32_t index);
    void relinkZones();
    // A zone that goes: the ends that name it let it go.
    void forgetZone(const wgaVisibilityZone* zone);

    bool isOpen() const { return m_isOpen; }
    void setOpen(bool open) { m_isOpen = open; }
    bool isInitiallyOpen() const { return m_initiallyOpen; }
    void setInitiallyOpen(bool open) { m_initiallyOpen = m_isOpen = open; }

    // Element "PORTAL" (parent "NODE").
    static PSSG::PElement s_element;

private:
    CommonCore::tvString m_zoneNames[2];
    wgaVisibilityZone* m_zones[2] = {};
    bool m_isOpen = true;
    bool m_initiallyOpen = true;
};

} // namespace Tarvel
