// PSSGAnimationMorphTarget.h
// The two animation element types that drive morph weights. A network
// instance morph target stands for a morphed object: the names of its
// animation set resolve to objects of its database (the modifier network
// instances that render the morph), and those become its targets. A target
// blender morph target is the terminal of such a network: it writes each
// animated channel's values as the "weights" shader parameter of the
// channel's target. Loading, saving and everything else about channels and
// blending is the animation classes' own; neither class adds data.
#pragma once

#include "common/commoncore/tvExport.h"
#include "scenegraph/animation/PSSGAnimationController.h"
#include "scenegraph/animation/PSSGAnimationNetworkInstance.h"
#include "scenegraph/os/PSSGResult.h"

#include <cstdint>

namespace PSSG
{
class PElement;

class TV_EXPORT PAnimationNetworkInstanceMorphTarget : public PAnimationNetworkInstance
{
public:
    static constexpr int32_t c_poolGrowth = 20;

    PAnimationNetworkInstanceMorphTarget(PDatabase* database, const char* name);
    ~PAnimationNetworkInstanceMorphTarget() override;

    // Copies go through the network instance's cloneData, which copies the
    // object base once.
    const PElement* getElement() const override;
    bool isTypeOf(const PElement* type) const override;

    // Binding resolves every name of the animation set through
    // resolveTarget.
    PResult findTarget(const char* name, uint32_t flags, PAnimationTarget* target) override;
    // True: the targets are objects of the database, not nodes below a
    // root, so evaluation runs without one.
    bool hasTargetSpace() const override { return true; }

    // Stores the object named name in this instance's database through
    // object (null when there is none): 0 when found, 19 when not (the
    // message recorded), 1 for a null name or out pointer.
    PResult resolveTarget(const char* name, PObject** object) const;

    // object as a network instance morph target when its type is or derives
    // from "ANIMATIONNETWORKINSTANCEMORPHTARGET"; null otherwise.
    static PAnimationNetworkInstanceMorphTarget* cast(PObject* object);

    // "ANIMATIONNETWORKINSTANCEMORPHTARGET" (parent
    // "ANIMATIONNETWORKINSTANCE"), no attributes of its own.
    static PElement s_element;
};

class TV_EXPORT PAnimationTargetBlenderMorphTarget : public PAnimationTargetBlenderController
{
public:
    static constexpr int32_t c_poolGrowth = 20;
    // Floats of one weights value: one parameter record's payload.
    static constexpr uint32_t c_weightCount = 16;

    PAnimationTargetBlenderMorphTarget(PDatabase* database, const char* name);
    ~PAnimationTargetBlenderMorphTarget() override;

    const PElement* getElement() const override;
    bool isTypeOf(const PElement* type) const override;

    // The network instance hands over its final buffers: applyToTarget with
    // the instance and buffer 0. 1 for a null instance or buffer array.
    PResult apply(PAnimationNetworkInstance* instance, PAnimationSlotValue* const* buffers) override;

    // Writes the channel values into the morph target's children: for each
    // channel (slot) of this blender's animation set, as far as target's
    // bound plan holds values, a channel with a key type takes the child its
    // node index names among the target's bound targets; when that child is
    // a modifier network instance whose network has a "weights" parameter,
    // the channel's floats (zero-filled to c_weightCount) become that
    // parameter's value. Channels without such a child are skipped. 7 when
    // target is not a network instance morph target (nothing changes), 0
    // otherwise; values may be null when there is nothing to apply.
    PResult applyToTarget(PObject* target, const PAnimationSlotValue* values, void* userArgument);

    // "ANIMATIONTARGETBLENDERMORPHTARGET" (parent
    // "ANIMATIONTARGETBLENDERCONTROLLER"), no attributes of its own.
    static PElement s_element;
};

} // namespace PSSG
