// dnoEditorGraphicModel.cpp
#include "engine/display/displaynodes/dnoEditorGraphicModel.h"

#include "engine/world/worldgame/wgaEditableObject.h"
#include "scenegraph/core/PSSGDatabase.h"
#include "scenegraph/nodes/PSSGNode.h"

#include <cstring>

namespace Tarvel
{
// Creates an empty PNode for a scene file, registers it in the database under a unique name built
// from the file's base name, and reports failures through an optional result. The editable
// resource type for customizations is defined alongside.
const wgaLayerEditableResourceType CustomizationResource_g_EditableResourceType("CustomizationResource", "c-%s-%u%s");

namespace
{
// The file name without its folders (either separator).
const char* baseName(const char* path)
{
    const char* name = path;
    for (const char* c = path; *c != '\0'; ++c)
        if (*c == '/' || *c == '\\')
            name = c + 1;
    return name;
}
} // namespace

PSSG::PNode* createEditorGraphicModel(PSSG::PDatabase* database, const char* fileName, PSSG::PResult* result)
{
    PSSG::PResult local = PSSG::PE_RESULT_NO_ERROR;
    // One reference covers both cases, so the code below can set a status without checking result
    // for null.
    PSSG::PResult& status = result != nullptr ? *result : local;
    if (database == nullptr || fileName == nullptr)
    {
        status = PSSG::PE_RESULT_NULL_POINTER_ARGUMENT;
        return nullptr;
    }
    // A path that ends in a separator, such as "models/", leaves an empty name and is refused.
    const char* name = baseName(fileName);
    if (*name == '\0')
    {
        status = PSSG::PE_RESULT_EMPTY_ARGUMENT;
        return nullptr;
    }
    PSSG::PDatabaseUniqueNameHelper unique(database, name);
    PSSG::PObject* object = database->createObject(&PSSG::PNode::s_element, unique, &status);
    if (object == nullptr)
        return nullptr;
    status = database->addObject(object);
    if (status != PSSG::PE_RESULT_NO_ERROR)
    {
        // The database did not take the object, so it is deleted here.
        delete object;
        return nullptr;
    }
    return static_cast<PSSG::PNode*>(object);
}
} // namespace Tarvel
