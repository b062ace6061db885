/*
 * Describes the animation budget file to the library loader: each field object ties a key to a
 * member of the category or library record, and s_get hands out the data loaded under the
 * library's registration.
 */
#include "engine/display/displayanim/library/danAnimBudgetLibrary.h"

#include "engine/display/displayanim/library/danLibraryFieldHelpers.h"

namespace Tarvel
{
namespace
{
using namespace danLibraryFields;

using Category = dliAnimBudgetCategory;
Type<Category> s_categoryType("dliAnimBudgetCategory", "category");
Required s_label("label", &s_categoryType, &Category::m_label, c_string);
Required s_minChannelCount("minChannelCount", &s_categoryType, &Category::m_minChannelCount, c_int32);
// The only key here that may be left out; intZero then supplies a budget of 0.
Optional s_budget("budget", &s_categoryType, &Category::m_budget, c_int32, &intZero);

Type<danAnimBudgetLibrary> s_libraryType("danAnimBudgetLibrary", "danAnimBudgetLibrary");
Required s_categories("categories", &s_libraryType, &danAnimBudgetLibrary::m_categories, c_array, &s_categoryType);
} // namespace

CommonCore::tvTypeRegistration& dliAnimBudgetCategory::s_type() { return s_categoryType; }
CommonCore::tvTypeRegistration& danAnimBudgetLibrary::s_type() { return s_libraryType; }

const danAnimBudgetLibrary* danAnimBudgetLibrary::s_get()
{
    // The cast relies on s_libraryType being the registration for exactly this struct.
    return static_cast<const danAnimBudgetLibrary*>(s_libraryType.getLoadedData());
}

} // namespace Tarvel
