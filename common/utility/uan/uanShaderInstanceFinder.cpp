// uanShaderInstanceFinder.cpp
#include "common/utility/uan/uanShaderInstanceFinder.h"

#include "scenegraph/core/PSSGDatabase.h"

namespace Tarvel
{
// The create function lets s_findOrCreate make a finder from this element and a name; there are no
// attributes, hence null and 0.
PSSG::PElement uanShaderInstanceFinder::s_element("SHADERINSTANCEFINDER",
                                                  &PSSG::PObject::s_create<uanShaderInstanceFinder>,
                                                  &PSSG::PAnimationTargetFinder::s_element, nullptr, 0, 0);

namespace
{
// The name a database's finder is made with (then made unique).
constexpr const char* c_finderName = "shaderInstanceFinder";
} // namespace

// Leaves the target untouched, so callers must go by the result code.
PSSG::PResult uanShaderInstanceFinder::findTarget(PSSG::PAnimationNetworkInstance*, const char*, uint32_t,
                                                  PSSG::PAnimationTarget*)
{
    return PSSG::PE_RESULT_OBJECT_NOT_FOUND;
}

uanShaderInstanceFinder* uanShaderInstanceFinder::s_findOrCreate(PSSG::PDatabase* database)
{
    if (database == nullptr)
        return nullptr;
    // The first finder met in the walk wins, whatever its name.
    PSSG::PDatabaseListableIterator walk(database, &s_element);
    if (PSSG::PObject* found = walk.next())
        return static_cast<uanShaderInstanceFinder*>(found);
    // A type outside the listable order is found by its name.
    PSSG::PObject* named = database->link(c_finderName);
    // The name alone proves nothing, as an object of another type may hold it. In that case the
    // search fails and a finder is created under a name made unique.
    if (named != nullptr && named->isTypeOf(&s_element))
        return static_cast<uanShaderInstanceFinder*>(named);
    PSSG::PDatabaseUniqueNameHelper name(database, c_finderName);
    if (name.getText() == nullptr)
        return nullptr;
    auto* finder = static_cast<uanShaderInstanceFinder*>(database->createAndAddObject(&s_element, name.getText()));
    // Creation may fail, so the flag is set only on a real object and a null pointer is passed on
    // to the caller.
    if (finder != nullptr)
        finder->setIsTransient(true);
    return finder;
}

} // namespace Tarvel
