// wedStats.h
// The collecting side of the gameplay statistics: objects answering a
// statistics request report through wedStatsCollector, and wedStats keeps
// their samples with the sets the indices refer to. Names reported for the
// first time are added to the sets, which never shrink. Main thread only.
#pragma once

#include "engine/world/worldeditor/wedStatsBase.h"

#include <cstdint>

namespace Tarvel
{
// What a reporting object sees of the collector.
class wedStatsCollector
{
public:
    virtual ~wedStatsCollector() = default;
    // Drops every sample; the storage is kept for the next collection.
    virtual void clearSamples() = 0;
    // Reports value for one field. typeIndex WED_STATS_NO_INDEX: the type is
    // named after the object. Samples refused by the masks are dropped.
    virtual void addSample(PSSG::PBase* object, uint32_t typeIndex, uint32_t subTypeIndex, uint32_t tagBits,
                           uint32_t fieldIndex, uint32_t value) = 0;
    // Index of the name in the set, added when new.
    virtual uint32_t getTypeIndex(const char* name) = 0;
    virtual uint32_t getSubTypeIndex(const char* name) = 0;
    virtual uint32_t getFieldIndex(const char* name) = 0;
    // The tag's bit; 0 once 32 tags exist, for any name (new or known).
    virtual uint32_t getTagBit(const char* name) = 0;
};

class wedStats : public wedStatsBase, public wedStatsCollector
{
public:
    // No tags can be numbered beyond the bits of a mask.
    static constexpr uint32_t c_maxTags = 32;

    const PSSG::PElement* getElement() const override;
    bool isTypeOf(const PSSG::PElement* type) const override;

    void clearSamples() override;
    void addSample(PSSG::PBase* object, uint32_t typeIndex, uint32_t subTypeIndex, uint32_t tagBits,
                   uint32_t fieldIndex, uint32_t value) override;
    uint32_t getTypeIndex(const char* name) override;
    uint32_t getSubTypeIndex(const char* name) override;
    uint32_t getFieldIndex(const char* name) override;
    uint32_t getTagBit(const char* name) override;

    // A sample is kept when its tags share a bit with acceptedBits and none
    // with excludedBits. (0, all bits) blocks collection.
    void setMasks(int32_t acceptedBits, int32_t excludedBits);

    int32_t m_includeMask = -1;
    int32_t m_excludeMask = 0;
    CommonCore::tvVector<wedStatsSample> m_samples;

    static PSSG::PElement s_element;
};

} // namespace Tarvel
