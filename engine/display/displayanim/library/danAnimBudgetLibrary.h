// danAnimBudgetLibrary.h
// The root of "anim_budgets.kli": animation budget categories by channel
// count. Loaded with the animation libraries; nothing else reads it yet.
#pragma once

#include "common/commoncore/tvLibRecordValueType.h"
#include "common/commoncore/tvLibValueType.h"

#include <cstdint>

namespace CommonCore
{
class tvTypeRegistration;
}

namespace Tarvel
{
struct dliAnimBudgetCategory
{
    CommonCore::tvLibString m_label;
    int32_t m_minChannelCount; // smallest channel count of the category
    int32_t m_budget;          // 0 when absent

    static CommonCore::tvTypeRegistration& s_type();
};

struct danAnimBudgetLibrary
{
    static constexpr const char* c_fileName = "anim_budgets.kli";

    CommonCore::tvLibArrayValue m_categories; // dliAnimBudgetCategory

    uint32_t getCategoryCount() const { return m_categories.m_count; }
    const dliAnimBudgetCategory& getCategory(uint32_t index) const
    {
        return static_cast<const dliAnimBudgetCategory*>(m_categories.m_data)[index];
    }

    static const danAnimBudgetLibrary* s_get();
    static CommonCore::tvTypeRegistration& s_type();
};

} // namespace Tarvel
