// PSSGAnimationMorphTarget.cpp
#include "scenegraph/modifiers/PSSGAnimationMorphTarget.h"

#include "common/commoncore/tvCRC32.h"
#include "common/commoncore/tvStringUtil.h"
#include "scenegraph/animation/PSSGAnimationKeyDataType.h"
#include "scenegraph/animation/PSSGAnimationSet.h"
#include "scenegraph/core/PSSGDatabase.h"
#include "scenegraph/core/PSSGElement.h"
#include "scenegraph/modifiers/PSSGModifierNetwork.h"
#include "scenegraph/modifiers/PSSGModifierNetworkInstance.h"
#include "scenegraph/os/PSSGError.h"

#include <algorithm>
#include <cstring>

namespace PSSG
{
namespace
{
// Kept as an array rather than a pointer so that sizeof gives its length: 8 bytes with the
// terminator, of which 7 go into the checksum.
constexpr char c_weightsName[] = "weights";

// The index of the "weights" parameter among network's shader parameters
// (checksum first, then the text); -1 when it has none.
int32_t findWeightsParameter(const PModifierNetwork& network)
{
    // Computed on the first call and kept, so later calls compare integers before they touch any
    // text.
    static const uint32_t s_weightsCrc =
        CommonCore::tvCRC32::compute(c_weightsName, uint32_t(sizeof(c_weightsName) - 1));
    for (uint32_t i = 0; i < network.getShaderParameterCount(); ++i)
    {
        const PShaderParameterDefinition* definition = network.getShaderParameter(i);
        // The text is compared as well because two different names can share a checksum. The first
        // match wins, and null entries are passed over.
        if (definition != nullptr && definition->getName().getCRC() == s_weightsCrc &&
            CommonCore::tvStringUtil::isEqual(definition->getName().c_str(), c_weightsName))
            return int32_t(i);
    }
    return -1;
}

// Writes one channel's floats as the weights of child, when child is a
// modifier network instance whose network asks for them.
void applyWeights(PObject* child, const PAnimationSlotValue& value)
{
    if (child == nullptr || !child->isTypeOf(&PModifierNetworkInstance::s_element))
        return;
    auto* instance = static_cast<PModifierNetworkInstance*>(child);
    const PModifierNetwork* network = instance->getNetwork();
    if (network == nullptr)
        return;
    const int32_t index = findWeightsParameter(*network);
    if (index < 0)
        return;
    // Zeroed first, because a key may supply fewer floats than the parameter takes.
    float weights[PAnimationTargetBlenderMorphTarget::c_weightCount] = {};
    const int32_t size = value.m_descriptor.m_keyType->getSize();
    // Limits the key size to the floats that m_value holds, so the copy cannot read beyond it. A
    // size of 3 copies 12 bytes and leaves the other weights 0; a negative size copies nothing,
    // and all weights are then written as 0.
    const auto components =
        uint32_t(std::clamp<int32_t>(size, 0, int32_t(sizeof(value.m_value) / sizeof(value.m_value[0]))));
    std::memcpy(weights, value.m_value, components * sizeof(float));
    // Not null here: the search returns an index only for an entry that it has dereferenced.
    const PShaderParameterDefinition* definition = network->getShaderParameter(uint32_t(index));
    (void)instance->getParameterBlock().setMatrix4(index, weights, definition->getKind(), definition->getFormat());
}
} // namespace

// ---- PAnimationNetworkInstanceMorphTarget -----------------------------------------

PElement PAnimationNetworkInstanceMorphTarget::s_element("ANIMATIONNETWORKINSTANCEMORPHTARGET",
                                                         &PObject::s_create<PAnimationNetworkInstanceMorphTarget>,
                                                         &PAnimationNetworkInstance::s_element, nullptr, 0, 0);

PAnimationNetworkInstanceMorphTarget::PAnimationNetworkInstanceMorphTarget(PDatabase* database, const char* name)
    : PAnimationNetworkInstance(database, name)
{
}

PAnimationNetworkInstanceMorphTarget::~PAnimationNetworkInstanceMorphTarget() = default;

const PElement* PAnimationNetworkInstanceMorphTarget::getElement() const { return &s_element; }

bool PAnimationNetworkInstanceMorphTarget::isTypeOf(const PElement* type) const
{
    return type != nullptr && s_element.isTypeOf(type);
}

// The flags play no part in the lookup. A null name is caught by resolveTarget, which then leaves
// the target's object as it was.
PResult PAnimationNetworkInstanceMorphTarget::findTarget(const char* name, uint32_t /*flags*/, PAnimationTarget* target)
{
    if (target == nullptr)
        return PE_RESULT_NULL_POINTER_ARGUMENT;
    return resolveTarget(name, &target->m_object);
}

// The object is written before the result is known, so an unknown name clears what the caller held
// there. Having no database gives the same not-found result as a name that matches nothing.
PResult PAnimationNetworkInstanceMorphTarget::resolveTarget(const char* name, PObject** object) const
{
    if (name == nullptr || object == nullptr)
        return PE_RESULT_NULL_POINTER_ARGUMENT;
    *object = getDatabase() != nullptr ? getDatabase()->link(name) : nullptr;
    if (*object != nullptr)
        return PE_RESULT_NO_ERROR;
    PError::setLastError("Morph target \"%s\" names no object of the database", name);
    return PE_RESULT_OBJECT_NOT_FOUND;
}

PAnimationNetworkInstanceMorphTarget* PAnimationNetworkInstanceMorphTarget::cast(PObject* object)
{
    // The type test must come before the static_cast, which checks nothing itself. Callers get
    // null for a null object and for one of another type.
    return object != nullptr && object->isTypeOf(&s_element)
               ? static_cast<PAnimationNetworkInstanceMorphTarget*>(object)
               : nullptr;
}

// ---- PAnimationTargetBlenderMorphTarget -------------------------------------------

PElement PAnimationTargetBlenderMorphTarget::s_element("ANIMATIONTARGETBLENDERMORPHTARGET",
                                                       &PObject::s_create<PAnimationTargetBlenderMorphTarget>,
                                                       &PAnimationTargetBlenderController::s_element, nullptr, 0, 0);

PAnimationTargetBlenderMorphTarget::PAnimationTargetBlenderMorphTarget(PDatabase* database, const char* name)
    : PAnimationTargetBlenderController(database, name)
{
}

PAnimationTargetBlenderMorphTarget::~PAnimationTargetBlenderMorphTarget() = default;

const PElement* PAnimationTargetBlenderMorphTarget::getElement() const { return &s_element; }

bool PAnimationTargetBlenderMorphTarget::isTypeOf(const PElement* type) const
{
    return type != nullptr && s_element.isTypeOf(type);
}

// Only the first buffer is used. It may be null, in which case applyToTarget changes nothing and
// reports no error.
PResult PAnimationTargetBlenderMorphTarget::apply(PAnimationNetworkInstance* instance,
                                                  PAnimationSlotValue* const* buffers)
{
    if (instance == nullptr || buffers == nullptr)
        return PE_RESULT_NULL_POINTER_ARGUMENT;
    return applyToTarget(instance, buffers[0], nullptr);
}

PResult PAnimationTargetBlenderMorphTarget::applyToTarget(PObject* target, const PAnimationSlotValue* values,
                                                          void* /*userArgument*/)
{
    PAnimationNetworkInstanceMorphTarget* morph = PAnimationNetworkInstanceMorphTarget::cast(target);
    // A target of the wrong type is an error, whereas missing values, set or plan below merely
    // mean there is nothing to apply yet.
    if (morph == nullptr)
        return PE_RESULT_INSUFFICIENT_INFORMATION;
    const PAnimationSet* set = getAnimationSet();
    const PAnimationNetworkPlanHeader* plan = morph->getPlan();
    if (values == nullptr || set == nullptr || plan == nullptr)
        return PE_RESULT_NO_ERROR;
    // The buffer holds the plan's slots: never read past them.
    const uint32_t channels = std::min(set->getSlotCount(), plan->m_slotCount);
    const PAnimationTarget* children = morph->getTargets();
    // With 6 slots in the set and 4 in the plan, channels 0 to 3 are applied. If two channels name
    // the same child, the later one is applied last.
    for (uint32_t c = 0; c < channels; ++c)
    {
        const PAnimationSlotValue& value = values[c];
        // A slot without a key type has no size to copy by, so its child keeps the weights it has.
        if (value.m_descriptor.m_keyType == nullptr)
            continue;
        // The slot's node index, not the channel number, picks the child: channel 0 with node
        // index 2 drives children[2]. An index at or past the target count is skipped, and the
        // remaining channels still run.
        const uint32_t child = value.m_descriptor.m_nodeIndex;
        if (child < morph->getTargetCount())
            applyWeights(children[child].m_object, value);
    }
    return PE_RESULT_NO_ERROR;
}

} // namespace PSSG
