// dnoGraphicModelSummaryInfo.h
// What the editor shows of a mesh file: how many primitives each of its
// levels of detail draws (element "GraphicModelSummaryInfo", named
// "summaryInfo" in the mesh's own database). Computed once from a bound
// graphic model and answered unchanged afterwards; transient, so it is never
// saved, and it lives as long as its mesh database stays loaded.
#pragma once

#include "common/commoncore/tvExport.h"
#include "scenegraph/core/PSSGElement.h"
#include "scenegraph/core/PSSGObject.h"

#include <cstdint>

namespace PSSG
{
class PParser;
}

namespace Tarvel
{
class dnoGraphicModel;

class TV_EXPORT dnoGraphicModelSummaryInfo final : public PSSG::PObject
{
public:
    static constexpr uint32_t c_maxLevels = 4;
    static constexpr const char* c_objectName = "summaryInfo";

    // Transient, every count 0.
    dnoGraphicModelSummaryInfo(PSSG::PDatabase* database, const char* name);
    const PSSG::PElement* getElement() const override { return &s_element; }
    bool isTypeOf(const PSSG::PElement* type) const override { return s_element.isTypeOf(type); }

    // Nothing is read or written: 0.
    PSSG::PResult load(PSSG::PParser&) { return PSSG::PE_RESULT_NO_ERROR; }
    PSSG::PResult save(PSSG::PParser&) { return PSSG::PE_RESULT_NO_ERROR; }

    // The primitive counts of the levels that draw any, in level order.
    uint32_t getLevelCount() const { return m_levelCount; }
    uint32_t getPrimitiveCount(uint32_t slot) const { return slot < c_maxLevels ? m_primitiveCounts[slot] : 0; }
    // Sorts model's render list by level and counts the primitives of every
    // render instance with index data.
    void fill(const dnoGraphicModel& model);

    // The primitives count indices of primitive give.
    static uint32_t s_primitiveCount(uint32_t primitive, uint32_t indices);

    static bool s_registerElementType();
    // Element "GraphicModelSummaryInfo" (parent "XXX"), no attributes.
    static PSSG::PElement s_element;

private:
    uint32_t m_primitiveCounts[c_maxLevels] = {};
    uint32_t m_levelCount = 0;
};

} // namespace Tarvel
