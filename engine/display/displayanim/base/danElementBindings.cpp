// danElementBindings.cpp
#include "engine/display/displayanim/base/danElementBindings.h"

#include "common/commoncore/tvError.h"
#include "common/commoncore/tvLoadTimeLinks.h"
#include "common/commoncore/tvTypeRegistration.h"
#include "engine/display/displayanim/library/dliAnimTreeDesc.h"
#include "engine/display/displayanim/library/dliIK.h"
#include "scenegraph/core/PSSGElement.h"

#include <cstring>

namespace Tarvel
{
namespace
{
// The element type that realises a description is stored under this key.
constexpr int32_t c_realisingElementKey = 0;

// One description type and the records of its binding (static: the
// registration keeps pointers to them).
struct DescriptionBinding
{
    CommonCore::tvTypeRegistration& (*type)();
    const char* elementName;
    CommonCore::tvElementBindingNode node;
    CommonCore::tvElementBinding record;
};

DescriptionBinding s_descriptionBindings[] = {
    {&dliAnimBlenderDesc::s_type, "DAN_ANIMATION_BLENDER", {}, {}},
    {&dliLipSyncBlenderDesc::s_type, "LIPSYNC_BLENDER", {}, {}},
    {&dliBodyPartDesc::s_type, "BODYPART_ANIMTREE", {}, {}},
    {&dliSimpleAnimTreeDesc::s_type, "SIMPLEANIMBLENDTREE", {}, {}},
};

// An effector description type (its reflected type name) and the controller
// element type that runs it, found when binding.
struct EffectorBinding
{
    const char* effectorTypeName;
    const char* elementName;
    PSSG::PElement* element;
};

EffectorBinding s_effectorBindings[] = {
    {"dliIKEffectorInfo", "IK_EFFECTOR_CONTROLLER", nullptr},
    {"dliIKPlaneIntersectionEffectorInfo", "IK_PLANE_INTERSECTION_CONTROLLER", nullptr},
    {"dliIKRayCastEffectorInfo", "IK_RAY_CAST_CONTROLLER", nullptr},
    {"dliIKTargetEffectorInfo", "IK_TARGET_CONTROLLER", nullptr},
};

PSSG::PElement* findRegisteredElement(const char* name)
{
    PSSG::PElement* element = PSSG::PElement::tokeniseElement(name);
    if (element == nullptr)
        TV_ERROR_MSG("The animation element type \"%s\" is not registered: its description cannot be realised", name);
    return element;
}

// The kinds of player a binding names: a blender or a tree.
CommonCore::tvElementBindingCategory& blenderCategory()
{
    static CommonCore::tvElementBindingCategory s_category(&dliBaseBlenderDesc::s_type());
    return s_category;
}
CommonCore::tvElementBindingCategory& treeCategory()
{
    static CommonCore::tvElementBindingCategory s_category(&dliAnimTreeDesc::s_type());
    return s_category;
}
} // namespace

bool danBindDescriptionElementTypes()
{
    bool bound = true;
    for (DescriptionBinding& binding : s_descriptionBindings)
    {
        PSSG::PElement* element = findRegisteredElement(binding.elementName);
        CommonCore::tvTypeRegistration& type = binding.type();
        if (element == nullptr)
        {
            bound = false;
            continue;
        }
        // A list of one pair: a fresh head each time, so binding again
        // rebuilds the same list.
        CommonCore::tvElementBindingNode* head = nullptr;
        binding.node.m_next = nullptr;
        CommonCore::pushBinding(&binding.node, head, c_realisingElementKey, element);
        CommonCore::tvElementBindingCategory& category =
            type.isKindOf(&dliBaseBlenderDesc::s_type()) ? blenderCategory() : treeCategory();
        CommonCore::bindElements(&binding.record, &type, head, &category);
    }
    for (EffectorBinding& binding : s_effectorBindings)
    {
        binding.element = findRegisteredElement(binding.elementName);
        bound = binding.element != nullptr && bound;
    }
    return bound;
}

PSSG::PElement* danFindEffectorControllerType(const dliIKEffectorInfo* effector)
{
    const CommonCore::tvTypeRegistration* type = effector != nullptr ? effector->getTypeRegistration() : nullptr;
    const char* name = type != nullptr ? type->getClassName() : nullptr;
    if (name == nullptr)
        return nullptr;
    for (const EffectorBinding& binding : s_effectorBindings)
    {
        if (std::strcmp(binding.effectorTypeName, name) == 0)
            return binding.element;
    }
    return nullptr;
}

} // namespace Tarvel
