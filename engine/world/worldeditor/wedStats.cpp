// wedStats.cpp
#include "engine/world/worldeditor/wedStats.h"

#include "engine/world/worldactor/wacEntity.h"

namespace Tarvel
{
// Collects reported samples and hands out the indices and tag bits that they carry. A reporter
// first turns its names into numbers with the get functions, then passes them to addSample, which
// filters by the two masks and appends to m_samples. Clearing removes the samples but leaves the
// name sets alone, so indices obtained earlier still refer to the same names in the next
// collection.
PSSG::PElement wedStats::s_element(&wedStatsBase::s_element);

const PSSG::PElement* wedStats::getElement() const { return &s_element; }
bool wedStats::isTypeOf(const PSSG::PElement* type) const { return s_element.isTypeOf(type); }

void wedStats::clearSamples() { m_samples.resizeDontShrink(0); }

void wedStats::addSample(PSSG::PBase* object, uint32_t typeIndex, uint32_t subTypeIndex, uint32_t tagBits,
                         uint32_t fieldIndex, uint32_t value)
{
    if (typeIndex == WED_STATS_NO_INDEX)
    {
        // The name is refined in steps: "NONE" without an object, otherwise the element's name,
        // and for an entity its game object type name when it has one.
        const char* typeName = "NONE";
        if (object != nullptr)
        {
            const PSSG::PElement* element = object->getElement();
            typeName = element != nullptr ? element->getName() : nullptr;
            if (object->isTypeOf(&wacEntity::s_element))
            {
                const char* gameName = wacEntity::getGameObjectTypeName(static_cast<const wacEntity*>(object));
                if (gameName != nullptr)
                    typeName = gameName;
            }
        }
        typeIndex = getTypeIndex(typeName);
    }
    const uint32_t include = static_cast<uint32_t>(m_includeMask);
    const uint32_t exclude = static_cast<uint32_t>(m_excludeMask);
    // Exclusion wins over inclusion. With include 0110 and exclude 1000, tags 0010 are kept and
    // 1010 are dropped. A sample with no tag bits is dropped even under the default include mask
    // of -1, which is all 32 bits.
    if ((tagBits & exclude) != 0 || (tagBits & include) == 0)
        return;
    wedStatsSample sample;
    sample.m_key.m_object = object;
    sample.m_key.m_typeIndex = typeIndex;
    sample.m_key.m_subTypeIndex = subTypeIndex;
    sample.m_key.m_tagBits = tagBits;
    sample.m_key.m_fieldIndex = fieldIndex;
    sample.m_value = value;
    m_samples.push_back(sample);
}

uint32_t wedStats::getTypeIndex(const char* name) { return m_types.findOrAdd(name); }
uint32_t wedStats::getSubTypeIndex(const char* name) { return m_subTypes.findOrAdd(name); }
uint32_t wedStats::getFieldIndex(const char* name) { return m_fields.findOrAdd(name); }

uint32_t wedStats::getTagBit(const char* name)
{
    // Checked before the lookup, so the index below is at most 31 and the shift stays within 32
    // bits.
    if (m_tags.m_list.size() >= c_maxTags)
        return 0;
    return 1u << m_tags.findOrAdd(name);
}

void wedStats::setMasks(int32_t acceptedBits, int32_t excludedBits)
{
    m_includeMask = acceptedBits;
    m_excludeMask = excludedBits;
}

} // namespace Tarvel
