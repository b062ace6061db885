// wcoSceneGraphFactory.h
// The reflected-class factory of a scene-graph object class: instances are
// made by the database named in the factory context (tvFactoryContext), under
// the name that objects being loaded carry until their load names them, and
// are not yet added to the database. Without a database it creates nothing,
// so a reflection read outside a database load leaves such pointers null.
#pragma once

#include "common/commoncore/tvFactoryContext.h"
#include "common/commoncore/tvReflectionTemplates.h"
#include "scenegraph/core/PSSGDatabase.h"
#include "scenegraph/core/PSSGObject.h"

namespace Tarvel
{
// T: a PSSG::PObject class with a static s_element.
template <typename T>
class wcoSceneGraphFactoryOf final : public CommonCore::tvReflectedFactory
{
public:
    void* create(const CommonCore::tvReflectedClassType&, void* context) const override
    {
        PSSG::PDatabase* database = CommonCore::getFactoryDatabase(context);
        if (database == nullptr)
            return nullptr;
        PSSG::PObject* object =
            database->createObject(&T::s_element, PSSG::PObject::getObjectBeingLoadedName(), nullptr);
        return object != nullptr ? static_cast<T*>(object) : nullptr;
    }
    // The block goes back to the pool it came from (PObject's delete).
    // Nothing for null.
    void destroy(void* instance) const override
    {
        if (instance != nullptr)
            delete static_cast<T*>(instance);
    }
};
} // namespace Tarvel
