// dnoPortal.cpp
#include "engine/display/displaynodes/dnoPortal.h"

#include "engine/world/worldgame/wgaVisibilityZone.h"
#include "scenegraph/core/PSSGDatabase.h"
#include "scenegraph/io/PSSGParser.h"

#include <iterator>

namespace Tarvel
{
namespace
{
int32_t s_firstZoneNameIndex = 0;
int32_t s_secondZoneNameIndex = 0;
int32_t s_initiallyOpenIndex = 0;

PSSG::PAttributeDefinition s_portalAttributes[] = {
    {"firstZoneName", &s_firstZoneNameIndex, PSSG::PE_ATTRIBUTE_KIND_STRING},
    {"secondZoneName", &s_secondZoneNameIndex, PSSG::PE_ATTRIBUTE_KIND_STRING},
    {"initiallyOpen", &s_initiallyOpenIndex, PSSG::PE_ATTRIBUTE_KIND_INT},
};
} // namespace

PSSG::PElement dnoPortal::s_element("PORTAL", &PSSG::PObject::s_create<dnoPortal>, &PSSG::PNode::s_element,
                                    s_portalAttributes, int32_t(std::size(s_portalAttributes)), 0);

dnoPortal::dnoPortal(PSSG::PDatabase* database, const char* name) : PSSG::PNode(database, name)
{
    setBounds(PSSG::PVector4{-c_initialHalfExtent, -c_initialHalfExtent, -c_initialHalfExtent, 0.0f},
              PSSG::PVector4{c_initialHalfExtent, c_initialHalfExtent, c_initialHalfExtent, 0.0f});
}

dnoPortal::~dnoPortal()
{
    for (wgaVisibilityZone*& zone : m_zones)
    {
        if (zone != nullptr)
            zone->removePortal(this);
        zone = nullptr;
    }
}

PSSG::PResult dnoPortal::load(PSSG::PParser& parser)
{
    if (const char* first = PSSG::getTextAttribute(parser, s_firstZoneNameIndex))
        m_zoneNames[0] = first;
    if (const char* second = PSSG::getTextAttribute(parser, s_secondZoneNameIndex))
        m_zoneNames[1] = second;
    int32_t open = m_initiallyOpen ? 1 : 0;
    (void)parser.exchangeInt(s_initiallyOpenIndex, open);
    setInitiallyOpen(open != 0);
    return PSSG::PNode::load(parser);
}

PSSG::PResult dnoPortal::save(PSSG::PParser& parser)
{
    int32_t open = m_initiallyOpen ? 1 : 0;
    PSSG::PResult result = parser.writeAttribute(s_firstZoneNameIndex, PSSG::PE_ATTRIBUTE_KIND_STRING,
                                                 m_zoneNames[0].c_str() != nullptr ? m_zoneNames[0].c_str() : "");
    if (result == PSSG::PE_RESULT_NO_ERROR)
        result = parser.writeAttribute(s_secondZoneNameIndex, PSSG::PE_ATTRIBUTE_KIND_STRING,
                                       m_zoneNames[1].c_str() != nullptr ? m_zoneNames[1].c_str() : "");
    if (result == PSSG::PE_RESULT_NO_ERROR)
        result = parser.writeAttribute(s_initiallyOpenIndex, PSSG::PE_ATTRIBUTE_KIND_INT, &open);
    return result != PSSG::PE_RESULT_NO_ERROR ? result : PSSG::PNode::save(parser);
}

void dnoPortal::setZoneName(uint32_t index, const char* name)
{
    m_zoneNames[index & 1] = name != nullptr ? name : "";
    relinkZone(index);
}

void dnoPortal::relinkZone(uint32_t index)
{
    index &= 1;
    PSSG::PDatabase* database = getDatabase();
    const char* name = m_zoneNames[index].c_str();
    PSSG::PObject* found = database != nullptr && name != nullptr && name[0] != '\0' ? database->link(name) : nullptr;
    wgaVisibilityZone* zone = found != nullptr && found->isTypeOf(&wgaVisibilityZone::s_element)
                                  ? static_cast<wgaVisibilityZone*>(found)
                                  : nullptr;
    if (zone == m_zones[index])
        return;
    if (m_zones[index] != nullptr)
        m_zones[index]->removePortal(this);
    m_zones[index] = zone;
    if (zone != nullptr)
        zone->addPortal(this);
}

void dnoPortal::relinkZones()
{
    relinkZone(0);
    relinkZone(1);
}

void dnoPortal::forgetZone(const wgaVisibilityZone* zone)
{
    for (wgaVisibilityZone*& end : m_zones)
        if (end == zone)
            end = nullptr;
}

} // namespace Tarvel
