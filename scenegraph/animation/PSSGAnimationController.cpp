// PSSGAnimationController.cpp
#include "scenegraph/animation/PSSGAnimationController.h"

#include "scenegraph/animation/PSSGAnimationKeyDataType.h"
#include "scenegraph/animation/PSSGAnimationNetworkInstance.h"
#include "scenegraph/animation/PSSGAnimationSampling.h"
#include "scenegraph/animation/PSSGAnimationSet.h"
#include "scenegraph/animation/PSSGTimeController.h"
#include "scenegraph/core/PSSGDatabase.h"
#include "scenegraph/core/PSSGElement.h"
#include "scenegraph/core/PSSGLinkProxy.h"
#include "scenegraph/core/PSSGLinkResolver.h"
#include "scenegraph/io/PSSGDatabaseReadWrite.h"
#include "scenegraph/io/PSSGParser.h"
#include "scenegraph/os/PSSGMemorySystem.h"

#include <algorithm>
#include <cstring>

namespace PSSG
{
using PAnimationDataSourceUtil::copyName;
using PAnimationDataSourceUtil::timeOf;
using PAnimationDataSourceUtil::writePayloadOffset;

namespace
{
// Turns animations, noise, events and slot lists into per-slot values for an animation network,
// one data source type per kind of work, with a target blender at the end that hands finished
// buffers to the instance. A source's inputs are links, made by setters, by cloning or by requests
// during load; fixup then completes what needs the animation set, such as a controller's binding
// or a filter's named blocks. For each evaluation prepare runs first: it writes an offset and a
// payload into the parameter block, and the static kernel named by getEvaluateFunction reads them
// back. Since the kernel sees only that block, the per-instance state and the slot table, a change
// to a source takes effect at the next prepare. The event controller differs, as its events fire
// inside prepare.
const char c_timeControllerName[] = "Time Controller";
// The noise controller reports this spelling, the animation and event controllers the one above.
// The two constants cannot be merged without changing what getInputName returns for one of them.
const char c_timeControllerLowerName[] = "Time controller";
const char c_animationName[] = "Animation";
const char c_dataSourceName[] = "Anim Data Source";
// The smallest a filter block element can be in either file form.
constexpr uint64_t c_minBlockElementBytes = 8;

// N counts the terminating zero, so the length passed on is N - 1: "Animation" is an array of 10
// characters and goes out as 9. This works for arrays only, since a plain pointer carries no N.
template <size_t N>
PResult copyText(const char (&text)[N], char* buffer, uint32_t size)
{
    return copyName(text, uint32_t(N - 1), buffer, size);
}

// The animation controller's payload after the 16-byte header.
struct ControllerPayload
{
    // prepare copies this struct into the parameter block as raw bytes and
    // evaluateAnimationController copies it out again, so it must stay trivially copyable and both
    // sides must agree on its layout.
    int32_t m_mode;
    // Time in the animation, read from the time controller once in prepare; 0 when there is no
    // binding.
    float m_time;
    // Borrowed pointer, so the binding must outlive the evaluation. Null tells the kernel to write
    // nothing.
    const PAnimationSetBinding* m_binding;
    // Borrowed as well, and needed only to look up constant channels; the keyed channels are
    // reached through the binding's records.
    const PAnimationBase* m_animation;
};

// Each row pairs an attribute name with the static index that load and save hand to the parser.
// The element definitions take the row count with sizeof, so a new row needs no count changed.
PAttributeDefinition s_controllerAttributes[] = {
    {"animation", &PAnimationController::s_animationIndex, PE_ATTRIBUTE_KIND_STRING},
    {"timeController", &PAnimationController::s_timeControllerIndex, PE_ATTRIBUTE_KIND_STRING},
};
PAttributeDefinition s_noiseAttributes[] = {
    {"animDataSource", &PAnimationControllerPerlinNoise::s_dataSourceIndex, PE_ATTRIBUTE_KIND_STRING},
    {"timeController", &PAnimationControllerPerlinNoise::s_timeControllerIndex, PE_ATTRIBUTE_KIND_STRING},
};
PAttributeDefinition s_eventAttributes[] = {
    {"animationEventlist", &PAnimationEventController::s_eventListIndex, PE_ATTRIBUTE_KIND_STRING},
    {"timeController", &PAnimationEventController::s_timeControllerIndex, PE_ATTRIBUTE_KIND_STRING},
};
PAttributeDefinition s_filterAttributes[] = {
    {"animDataSource", &PAnimationSlotFilter::s_dataSourceIndex, PE_ATTRIBUTE_KIND_STRING},
    {"blockCount", &PAnimationSlotFilter::s_blockCountIndex, PE_ATTRIBUTE_KIND_INT},
};
// These belong to the child element that a filter writes once per saved slot, not to the filter's
// own element.
PAttributeDefinition s_blockAttributes[] = {
    {"blockNodeName", &PAnimationSlotFilter::s_blockNodeNameIndex, PE_ATTRIBUTE_KIND_STRING},
    {"blockKeyType", &PAnimationSlotFilter::s_blockKeyTypeIndex, PE_ATTRIBUTE_KIND_STRING},
};
PAttributeDefinition s_spuAttributes[] = {
    {"dataSource", &PAnimationSpuTargetBlenderController::s_dataSourceIndex, PE_ATTRIBUTE_KIND_STRING},
};
PAttributeDefinition s_targetAttributes[] = {
    {"dataSource", &PAnimationTargetBlenderController::s_dataSourceIndex, PE_ATTRIBUTE_KIND_STRING},
};

// Gives a typed load the plain function shape that registerType takes. The cast is unchecked, so
// an instance must be registered together with T's own element, as registerSerialization does.
template <typename T>
PResult loadAs(PObject& object, PParser& parser)
{
    return static_cast<T&>(object).load(parser);
}
template <typename T>
PResult saveAs(PObject& object, PParser& parser)
{
    return static_cast<T&>(object).save(parser);
}

// Requests the link named by attribute index (required unless optional:
// 6 when missing).
template <typename T>
PResult requestLink(PObject* object, PParser& parser, int32_t index, T** member, bool optional)
{
    const char* text = getTextAttribute(parser, index);
    if (text == nullptr)
        return optional ? PE_RESULT_NO_ERROR : PE_RESULT_CORRUPT_DATA_SOURCE;
    // The proxy carries the address of the member, so the link lands in the member directly and no
    // setter runs. Whatever a setter would have done besides linking has to be made up for later,
    // as PAnimationController::fixup does for the listener list.
    PLinkProxy<T> proxy(member);
    return parser.requestLink(object, text, proxy);
}

template <typename T>
PResult writeLink(PParser& parser, int32_t index, T** member)
{
    PLinkProxy<T> proxy(member);
    return parser.writeLinkAttribute(index, PE_ATTRIBUTE_KIND_LINK, &proxy);
}

// Links a time controller input (no animation-set test): 20 for an object
// of another type.
PResult linkTimeController(PObject* source, PTimeController** member, PObject* object, PLinkHandler& handler)
{
    // Null passes the type test and goes to the handler as an empty link; only a real object of
    // another type is refused, before the present link is touched.
    if (object != nullptr && !object->isTypeOf(&PTimeController::s_element))
        return PE_RESULT_OBJECT_OF_WRONG_TYPE;
    PLinkProxy<PTimeController> proxy(member);
    return handler.link(source, object, proxy);
}

// The identity of a key kind: what relative sampling yields for a constant.
void identityOf(uint32_t flags, float value[4])
{
    // A scale gives (1, 1, 1, 1), a translation or morph weight (0, 0, 0, 0). These are the values
    // makeRelative produces when a sample equals a first key without zero scale components.
    const float fill = (flags & PANIMKEY_SCALE) != 0 ? 1.0f : 0.0f;
    for (int k = 0; k < 4; ++k)
        value[k] = fill;
    // A rotation starts from zeros and gets w = 1, which makes the identity quaternion (0, 0, 0,
    // 1).
    if ((flags & PANIMKEY_ROTATION) != 0)
        value[3] = 1.0f;
}

// Removes the first key's value r from value (additive animation).
void makeRelative(uint32_t flags, const float r[4], float value[4])
{
    if ((flags & PANIMKEY_ROTATION) != 0)
    {
        // For a unit quaternion the conjugate is the inverse, so a sample equal to the first key
        // comes out as (0, 0, 0, 1). The rotation keys must therefore be normalised; a first key
        // of length 2 would scale the result by 2.
        const float conjugate[4] = {-r[0], -r[1], -r[2], r[3]};
        float product[4];
        // The product goes to a separate array because value is still an input while it is being
        // computed.
        PAnimationSlotKernels::quatMultiply(conjugate, value, product);
        std::memcpy(value, product, sizeof(product));
    }
    else if ((flags & PANIMKEY_SCALE) != 0)
    {
        // A zero first key has no inverse: that component keeps its sample.
        for (int k = 0; k < 4; ++k)
        {
            // Scales are relative by ratio: a first key of 2 and a sample of 3 leave 1.5.
            if (r[k] != 0.0f)
                value[k] /= r[k];
        }
    }
    else if ((flags & (PANIMKEY_TRANSLATION | PANIMKEY_MORPH_WEIGHT)) != 0)
    {
        // Offsets are relative by difference: a first key of 5 and a sample of 7 leave 2. A key
        // kind with none of the tested flags falls through all branches and keeps its sample.
        for (int k = 0; k < 4; ++k)
            value[k] -= r[k];
    }
}

// A kernel receives an array of output buffers; this one uses just the first and accepts a missing
// array.
PAnimationSlotValue* outputOf(PAnimationSlotValue** output) { return output != nullptr ? *output : nullptr; }
} // namespace

// ---- Evaluation -------------------------------------------------------------------

int32_t PAnimationSlotKernels::evaluateAnimationController(PAnimationSlotValue** output,
                                                           PAnimationSlotValue* const* const*, uint32_t,
                                                           void* parameterBlock, void* state,
                                                           const PAnimationSlotTableRef* table, PAnimationDataSource*,
                                                           PAnimationNetworkInstance*)
{
    // Fills the slots that the bound animation drives, keyed channels first and constants second.
    // Each path returns 0, and a slot that is skipped keeps the value and descriptor it had before
    // the call.
    PAnimationSlotValue* out = outputOf(output);
    if (out == nullptr || parameterBlock == nullptr || table == nullptr || table->m_slots == nullptr)
        return 0;
    // The first eight bytes of the block say where the payload begins, as written by
    // writePayloadOffset in prepare. memcpy is used for both reads, so the block needs no
    // particular alignment and no type punning takes place.
    uint64_t offset = 0;
    std::memcpy(&offset, parameterBlock, sizeof(offset));
    ControllerPayload payload;
    std::memcpy(&payload, static_cast<const char*>(parameterBlock) + offset, sizeof(payload));
    const PAnimationSetBinding* binding = payload.m_binding;
    // A run count of 0 marks a binding whose channels could not all be
    // placed; a binding of constants alone has no runs and is fine.
    if (binding == nullptr || (binding->m_runCount == 0 && binding->m_channelCount != 0))
        return 0;
    // The state is one 32-bit key index per slot, the size getStateSize reports. It is indexed by
    // slot, not by channel, and may be null, in which case each search starts from key 0.
    uint32_t* hints = static_cast<uint32_t*>(state);
    const float time = payload.m_time;
    // The records run parallel to the channel list: record i holds the keys for the slot that
    // getChannelSlot(i) names.
    const PAnimationSetBindingRecord* records = getBindingRecords(binding);

    for (uint32_t i = 0; i < binding->m_channelCount; ++i)
    {
        // The slot number comes from the binding and the table from the caller, so it is checked
        // against the table before use. A slot without a key type has no flags to decode by and is
        // passed over.
        const uint32_t slot = binding->getChannelSlot(i);
        if (slot >= table->m_count || table->m_slots[slot].m_keyType == nullptr)
            continue;
        const uint32_t flags = table->m_slots[slot].m_keyType->getFlags();
        const PAnimationSetBindingRecord& record = records[i];
        // One word packs both numbers: the top 8 bits are the words per key, the low 24 bits the
        // key count. 0x0400000A means 4 words per key and 10 keys.
        const uint32_t width = record.m_widthAndCount >> 24;
        const uint32_t count = record.m_widthAndCount & 0xFFFFFFu;
        const float* times = static_cast<const float*>(record.m_timeKeys);
        const uint32_t* values = static_cast<const uint32_t*>(record.m_valueKeys);
        // From here on count is at least 1, which the reads of key 0 and of times[key] below
        // depend on.
        if (count == 0 || times == nullptr || values == nullptr)
            continue;
        float value[4];
        if (payload.m_mode == PAnimationController::MODE_FIRST_KEY)
        {
            // This mode ignores the time and leaves the stored hint alone, so a later switch to
            // another mode resumes from the old key.
            decodeKey(flags, values, value);
        }
        else
        {
            // The search begins at the key found last time for this slot. Playback usually moves
            // by a key or less per frame, so the answer tends to be close to the hint.
            const uint32_t key = findKeyNear(times, count, time, hints != nullptr ? hints[slot] : 0);
            if (hints != nullptr)
                hints[slot] = key;
            // Blending happens only strictly after the found key and when a next key exists. A
            // time before the first key, exactly on a key or past the last key takes the found key
            // as it is, so the ends hold and do not extrapolate, unlike
            // PAnimationChannel::evaluate.
            if (time > times[key] && key + 1 < count)
            {
                // Position between the two keys: with keys at 1.0 and 3.0, a time of 1.5 gives 0.5
                // / 2.0 = 0.25.
                const float fraction = (time - times[key]) / (times[key + 1] - times[key]);
                // Key k starts at word k x width, so with 4 words per key, key 3 starts at word 12
                // and its successor at word 16.
                interpolateKeys(flags, values + size_t(key) * width, values + size_t(key + 1) * width, fraction, value);
            }
            else
            {
                decodeKey(flags, values + size_t(key) * width, value);
            }
            if (payload.m_mode == PAnimationController::MODE_RELATIVE)
            {
                // The first key is decoded by the same flags as the sample, so the removal works
                // on plain floats whatever the stored form. Sampling at the first key's time
                // therefore yields the identity, zero scale components aside.
                float first[4];
                decodeKey(flags, values, first);
                makeRelative(flags, first, value);
            }
        }
        // Value and descriptor are written together, since the descriptor is what tells which node
        // and key type the four floats belong to.
        std::memcpy(out[slot].m_value, value, sizeof(value));
        out[slot].m_descriptor = table->m_slots[slot];
    }

    // Constants have no keys or records; the binding stores their slot and their index within the
    // animation. Without an animation in the payload the loop does not run at all. A slot listed
    // in both loops would end up with the constant.
    for (uint32_t i = 0; i < binding->m_constantCount && payload.m_animation != nullptr; ++i)
    {
        const uint32_t slot = binding->getConstantSlot(i);
        if (slot >= table->m_count || table->m_slots[slot].m_keyType == nullptr)
            continue;
        // The structure is zeroed first, so a lookup that fills in nothing leaves m_values null
        // and the slot is skipped.
        PAnimationChannelInfo info{};
        payload.m_animation->getConstantChannel(binding->getConstantIndex(i), info);
        if (info.m_values == nullptr)
            continue;
        float value[4];
        // A constant never departs from its first value, so relative mode writes the identity
        // without reading it. The other modes copy four floats as they stand, with no decodeKey,
        // because a constant is already stored decoded.
        if (payload.m_mode == PAnimationController::MODE_RELATIVE)
            identityOf(table->m_slots[slot].m_keyType->getFlags(), value);
        else
            std::memcpy(value, info.m_values, sizeof(value));
        std::memcpy(out[slot].m_value, value, sizeof(value));
        out[slot].m_descriptor = table->m_slots[slot];
    }
    return 0;
}

// ---- PAnimationController -----------------------------------------------------------

int32_t PAnimationController::s_animationIndex = 0;
int32_t PAnimationController::s_timeControllerIndex = 0;
// Naming PAnimationDataSource's element as parent makes isTypeOf succeed for that type too, which
// is what lets setInput of a filter or blender accept this controller as its source.
PElement PAnimationController::s_element("ANIMATIONCONTROLLER", &PObject::s_create<PAnimationController>,
                                         &PAnimationDataSource::s_element, s_controllerAttributes,
                                         int32_t(sizeof(s_controllerAttributes) / sizeof(s_controllerAttributes[0])),
                                         0);

PAnimationController::PAnimationController(PDatabase* database, const char* name) : PAnimationDataSource(database, name)
{
}

PAnimationController::~PAnimationController()
{
    // Goes through setAnimation, not a bare releaseLink, because the controller must also leave
    // the animation's listener list; otherwise the animation would later notify a destroyed
    // object.
    setAnimation(nullptr);
    PLinkProxy<PTimeController> proxy(&m_timeController);
    releaseLink(proxy);
    m_binding = nullptr;
}

const PElement* PAnimationController::getElement() const { return &s_element; }

bool PAnimationController::isTypeOf(const PElement* type) const { return type != nullptr && s_element.isTypeOf(type); }

// Empties the object while it stays alive: listener, binding and links go first, the base class's
// data last.
void PAnimationController::removeAllUserData()
{
    setAnimation(nullptr);
    m_binding = nullptr;
    PLinkProxy<PTimeController> proxy(&m_timeController);
    releaseLink(proxy);
    PAnimationDataSource::removeAllUserData();
}

PResult PAnimationController::cloneData(PObject* clone, PLinkHandler* handler)
{
    PResult result = PAnimationDataSource::cloneData(clone, handler);
    if (result != PE_RESULT_NO_ERROR)
        return result;
    // Unchecked cast: clone must be of the same type as this object. The handler must not be null
    // once there is a link to copy.
    PAnimationController* copy = static_cast<PAnimationController*>(clone);
    copy->m_mode = m_mode;
    if (m_timeController != nullptr)
    {
        PLinkProxy<PTimeController> proxy(&copy->m_timeController);
        result = handler->link(copy, m_timeController, proxy);
    }
    if (result == PE_RESULT_NO_ERROR && m_animation != nullptr)
    {
        // Linked through the given handler, which setAnimation would not do since it is tied to
        // the link resolver. That is why the listener and binding steps are repeated by hand
        // below.
        PLinkProxy<PAnimation> proxy(&copy->m_animation);
        result = handler->link(copy, m_animation, proxy);
        // The copy listens to whatever animation it ended up with; a
        // deferred link is joined when the copy is rebound.
        if (result == PE_RESULT_NO_ERROR && copy->m_animation != nullptr)
        {
            // copy->m_animation is tested above, and not the source's pointer, since the handler
            // may have deferred the link or chosen another animation.
            copy->m_animation->addListener(copy);
            copy->rebind();
        }
    }
    return result;
}

// Completes a loaded controller. The result is the base class's; a failure there does not keep the
// animation from being joined and bound.
PResult PAnimationController::fixup()
{
    const PResult result = PAnimationDataSource::fixup();
    if (m_animation == nullptr)
        return result;
    // A loaded link is made without setAnimation: join the listeners here,
    // and bind against slots the set may not have built yet.
    m_animation->addListener(this);
    if (PAnimationSet* set = getAnimationSet())
        set->rebuild(false);
    // Must follow the rebuild, because the binding maps the animation's channels to the slot
    // numbers the set has at this moment.
    rebind();
    return result;
}

// Input 0 is the time controller and input 1 the animation. The noise controller has its time
// controller at 1, so an index cannot be carried from one type to the other.
PObject* PAnimationController::getInput(int32_t index) const
{
    if (index == 0)
        return m_timeController;
    return index == 1 ? m_animation : nullptr;
}

PResult PAnimationController::setInput(int32_t index, PObject* object)
{
    if (index == 0)
        return linkTimeController(this, &m_timeController, object, PLinkHandlerLinkResolver::s_singleton);
    if (index != 1)
        return PE_RESULT_ARGUMENT_OUT_OF_RANGE;
    if (object != nullptr && !object->isTypeOf(&PAnimation::s_element))
        return PE_RESULT_OBJECT_OF_WRONG_TYPE;
    // A null object is allowed and leaves the controller without animation and binding.
    return setAnimationAndRebind(static_cast<PAnimation*>(object), PLinkHandlerLinkResolver::s_singleton);
}

int32_t PAnimationController::getInputType(int32_t index) const
{
    if (index == 0)
        return PANIM_INPUT_TIME_CONTROLLER;
    return index == 1 ? PANIM_INPUT_ANIMATION : PANIM_INPUT_NONE;
}

PResult PAnimationController::getInputName(int32_t index, char* buffer, uint32_t size) const
{
    if (buffer == nullptr)
        return PE_RESULT_NULL_POINTER_ARGUMENT;
    if (index == 0)
        return copyText(c_timeControllerName, buffer, size);
    if (index == 1)
        return copyText(c_animationName, buffer, size);
    return PE_RESULT_ARGUMENT_OUT_OF_RANGE;
}

// Four bytes per slot, one key hint each: 10 slots need 40 bytes.
uint32_t PAnimationController::getStateSize() const { return 4 * getSlotCount(); }

// Three parts: 3 x slots + 2 rounded up to an even number, times 16, which equals getExtraSize; 6
// x slots + 14 rounded up to a multiple of 16; and 16 more for the header. For 3 slots that is 192
// + 32 + 16 = 240 bytes. With no slots it is still 32 + 16 + 16 = 64, enough for the header and
// ControllerPayload.
uint32_t PAnimationController::getParameterBlockSize() const
{
    const uint32_t slots = getSlotCount();
    return ((3 * slots + 3) & ~1u) * 16 + ((6 * slots + 29) & ~15u) + 16;
}

// Adding 3 and clearing the lowest bit rounds 3 x slots + 2 up to even: 3 slots give 11, rounded
// to 12, times 16 = 192 bytes. Keep this in step with the first term of getParameterBlockSize.
uint32_t PAnimationController::getExtraSize() const { return ((3 * getSlotCount() + 3) & ~1u) * 16; }

void PAnimationController::prepare(PAnimationNetworkInstance*, void* parameterBlock, void*)
{
    if (parameterBlock == nullptr)
        return;
    // Written even without a binding: the block is scratch memory another
    // source used before, and the evaluation must read "nothing to do".
    writePayloadOffset(parameterBlock, PAnimationSlotKernels::c_payloadOffset);
    // A snapshot for the kernel. The time is read here so that evaluation never touches the time
    // controller, and it is not asked for when there is no binding to sample.
    const ControllerPayload payload{m_mode, m_binding != nullptr ? timeOf(m_timeController) : 0.0f, m_binding,
                                    m_animation};
    std::memcpy(static_cast<char*>(parameterBlock) + PAnimationSlotKernels::c_payloadOffset, &payload, sizeof(payload));
}

PAnimationEvaluateFunction PAnimationController::getEvaluateFunction() const
{
    return &PAnimationSlotKernels::evaluateAnimationController;
}

// Slot numbers belong to one set, so a binding made for the previous set is useless. Rebinding
// also runs after a failure, and then uses whichever set getAnimationSet still returns.
PResult PAnimationController::setAnimationSet(PAnimationSet* animationSet, PLinkHandler& handler)
{
    const PResult result = PAnimationDataSource::setAnimationSet(animationSet, handler);
    rebind();
    return result;
}

// Switches the link and the listener registration together and drops the binding. A caller that
// wants the new animation evaluated must rebind afterwards, as setAnimationAndRebind does. Setting
// the present animation again changes nothing and keeps the binding.
PResult PAnimationController::setAnimation(PAnimation* animation)
{
    if (animation == m_animation)
        return PE_RESULT_NO_ERROR;
    // Kept because linking overwrites m_animation, and the old animation still has to lose its
    // listener afterwards.
    PAnimation* old = m_animation;
    PLinkProxy<PAnimation> proxy(&m_animation);
    PResult result = PE_RESULT_NO_ERROR;
    if (animation == nullptr)
        releaseLink(proxy);
    else
        result = PLinkHandlerLinkResolver::s_singleton.link(this, animation, proxy);
    // On failure the listener lists and the binding are left alone.
    if (result != PE_RESULT_NO_ERROR)
        return result;
    // One critical section at a time: the old animation's, then the new's.
    if (old != nullptr)
        old->removeListener(this);
    // Tests the member and not the argument, since linking may leave it null; a null argument also
    // ends here with nothing to join.
    if (m_animation != nullptr)
        m_animation->addListener(this);
    // The old binding holds key pointers of the old animation and must not be evaluated against
    // the new one.
    m_binding = nullptr;
    return PE_RESULT_NO_ERROR;
}

// The handler is not used, as setAnimation links through the link resolver's handler. Rebinding
// happens even when the animation is unchanged, which refreshes a binding after the set has
// changed.
PResult PAnimationController::setAnimationAndRebind(PAnimation* animation, PLinkHandler&)
{
    const PResult result = setAnimation(animation);
    rebind();
    return result;
}

PResult PAnimationController::setTimeController(PTimeController* timeController, PLinkHandler& handler)
{
    return linkTimeController(this, &m_timeController, timeController, handler);
}

void PAnimationController::detachFromAnimationDatabase(PDatabase* database, const PDatabase* animationDatabase)
{
    if (database == nullptr || animationDatabase == nullptr)
        return;
    // Visits the controllers listed in database and moves those that play an animation from
    // animationDatabase to their set's default, so that none of them keeps a link into that
    // database's animation.
    forEachListed<PAnimationController>(
        database, &s_element,
        [&](PAnimationController* controller)
        {
            PAnimation* animation = controller->getAnimation();
            PAnimationSet* set = controller->getAnimationSet();
            // A controller without a set has no default to fall back on and is left as it is.
            if (animation == nullptr || set == nullptr || animation->getDatabase() != animationDatabase)
                return;
            // If the set has no default animation this passes null, and the controller ends up
            // with neither animation nor binding.
            controller->setAnimationAndRebind(set->getDefaultAnimation(), PLinkHandlerLinkResolver::s_singleton);
        });
}

// Asks the set for the binding that fits the present pair of set and animation, or clears it when
// either is missing. The pointer is borrowed: this class only ever overwrites it and never frees
// it.
void PAnimationController::rebind()
{
    PAnimationSet* set = getAnimationSet();
    m_binding = m_animation != nullptr && set != nullptr ? set->getBinding(m_animation, nullptr) : nullptr;
}

// Nothing happens on this notice; a controller gets its binding from its own fixup or from rebind.
void PAnimationController::animationFixedUp(PAnimationBase*) {}

void PAnimationController::animationGoingAway(PAnimationBase* animation)
{
    // The animation is walking its listener list and detaches every
    // listener afterwards: only the link and the binding are dropped here,
    // since unlinking from the list now would cut its walk short.
    if (animation == nullptr || animation != m_animation)
        return;
    PLinkProxy<PAnimation> proxy(&m_animation);
    releaseLink(proxy);
    m_binding = nullptr;
}

// Here the animation is not walking its listeners, so the full setAnimation can be used, and it
// takes this controller off the list. animationGoingAway must not do that. A notice about some
// other animation is ignored.
void PAnimationController::onAnimationRemoved(PAnimationBase* animation)
{
    if (animation == nullptr || animation != m_animation)
        return;
    setAnimation(nullptr);
    m_binding = nullptr;
}

PResult PAnimationController::load(PParser& parser)
{
    // Attributes are requested before loadBase, which moves the parser on from this element's
    // start. Both links are required, so a missing name ends the load with the corrupt-data code
    // before the base is read.
    PResult result = requestLink(this, parser, s_animationIndex, &m_animation, false);
    if (result == PE_RESULT_NO_ERROR)
        result = requestLink(this, parser, s_timeControllerIndex, &m_timeController, false);
    if (result == PE_RESULT_NO_ERROR)
        result = loadBase(parser);
    // The rest of the element is skipped only on success; after an error the parser stays where it
    // stopped.
    return result != PE_RESULT_NO_ERROR ? result : skipRestOfElement(parser);
}

PResult PAnimationController::save(PParser& parser)
{
    // The same order as load: this type's own attributes first, then the base.
    PResult result = writeLink(parser, s_animationIndex, &m_animation);
    if (result == PE_RESULT_NO_ERROR)
        result = writeLink(parser, s_timeControllerIndex, &m_timeController);
    return result != PE_RESULT_NO_ERROR ? result : saveBase(parser);
}

// ---- PAnimationControllerPerlinNoise ------------------------------------------------

int32_t PAnimationControllerPerlinNoise::s_dataSourceIndex = 0;
int32_t PAnimationControllerPerlinNoise::s_timeControllerIndex = 0;
PElement PAnimationControllerPerlinNoise::s_element("ANIMATIONCONTROLLERPERLINNOISE",
                                                    &PObject::s_create<PAnimationControllerPerlinNoise>,
                                                    &PAnimationDataSource::s_element, s_noiseAttributes,
                                                    int32_t(sizeof(s_noiseAttributes) / sizeof(s_noiseAttributes[0])),
                                                    0);

PAnimationControllerPerlinNoise::PAnimationControllerPerlinNoise(PDatabase* database, const char* name)
    : PAnimationDataSource(database, name)
{
}

// Both links must be released here, or the linked objects would keep a link to a member that no
// longer exists.
PAnimationControllerPerlinNoise::~PAnimationControllerPerlinNoise()
{
    PLinkProxy<PAnimationDataSource> source(&m_dataSource);
    releaseLink(source);
    PLinkProxy<PTimeController> time(&m_timeController);
    releaseLink(time);
}

const PElement* PAnimationControllerPerlinNoise::getElement() const { return &s_element; }

bool PAnimationControllerPerlinNoise::isTypeOf(const PElement* type) const
{
    return type != nullptr && s_element.isTypeOf(type);
}

void PAnimationControllerPerlinNoise::removeAllUserData()
{
    PLinkProxy<PAnimationDataSource> source(&m_dataSource);
    releaseLink(source);
    PLinkProxy<PTimeController> time(&m_timeController);
    releaseLink(time);
    PAnimationDataSource::removeAllUserData();
}

PResult PAnimationControllerPerlinNoise::cloneData(PObject* clone, PLinkHandler* handler)
{
    PResult result = PAnimationDataSource::cloneData(clone, handler);
    // The cast only renames the pointer; copy is not used unless the base copied without error.
    PAnimationControllerPerlinNoise* copy = static_cast<PAnimationControllerPerlinNoise*>(clone);
    if (result == PE_RESULT_NO_ERROR && m_dataSource != nullptr)
    {
        PLinkProxy<PAnimationDataSource> proxy(&copy->m_dataSource);
        result = handler->link(copy, m_dataSource, proxy);
    }
    if (result == PE_RESULT_NO_ERROR && m_timeController != nullptr)
    {
        PLinkProxy<PTimeController> proxy(&copy->m_timeController);
        result = handler->link(copy, m_timeController, proxy);
    }
    return result;
}

// Input 0 is the data source and input 1 the time controller, and the four input methods must
// agree on that order.
PObject* PAnimationControllerPerlinNoise::getInput(int32_t index) const
{
    if (index == 0)
        return m_dataSource;
    return index == 1 ? m_timeController : nullptr;
}

PResult PAnimationControllerPerlinNoise::setInput(int32_t index, PObject* object)
{
    if (index == 1)
        return linkTimeController(this, &m_timeController, object, PLinkHandlerLinkResolver::s_singleton);
    if (index != 0)
        return PE_RESULT_ARGUMENT_OUT_OF_RANGE;
    if (object != nullptr && !object->isTypeOf(&PAnimationDataSource::s_element))
        return PE_RESULT_OBJECT_OF_WRONG_TYPE;
    return setDataSource(static_cast<PAnimationDataSource*>(object), PLinkHandlerLinkResolver::s_singleton);
}

int32_t PAnimationControllerPerlinNoise::getInputType(int32_t index) const
{
    if (index == 0)
        return PANIM_INPUT_DATA_SOURCE;
    return index == 1 ? PANIM_INPUT_TIME_CONTROLLER : PANIM_INPUT_NONE;
}

PResult PAnimationControllerPerlinNoise::getInputName(int32_t index, char* buffer, uint32_t size) const
{
    if (buffer == nullptr)
        return PE_RESULT_NULL_POINTER_ARGUMENT;
    if (index == 0)
        return copyText(c_dataSourceName, buffer, size);
    if (index == 1)
        return copyText(c_timeControllerLowerName, buffer, size);
    return PE_RESULT_ARGUMENT_OUT_OF_RANGE;
}

// The payload is a single float, the time. Like the other sources' prepare, it writes the offset
// first so that the kernel can find it.
void PAnimationControllerPerlinNoise::prepare(PAnimationNetworkInstance*, void* parameterBlock, void*)
{
    if (parameterBlock == nullptr)
        return;
    writePayloadOffset(parameterBlock, PAnimationSlotKernels::c_payloadOffset);
    const float time = timeOf(m_timeController);
    std::memcpy(static_cast<char*>(parameterBlock) + PAnimationSlotKernels::c_payloadOffset, &time, sizeof(time));
}

PAnimationEvaluateFunction PAnimationControllerPerlinNoise::getEvaluateFunction() const
{
    return &PAnimationSlotKernels::evaluatePerlinNoise;
}

// Uses linkDataSource, while setTimeController goes through linkTimeController, which makes no
// animation-set test.
PResult PAnimationControllerPerlinNoise::setDataSource(PAnimationDataSource* source, PLinkHandler& handler)
{
    PLinkProxy<PAnimationDataSource> proxy(&m_dataSource);
    return linkDataSource(proxy, source, handler);
}

PResult PAnimationControllerPerlinNoise::setTimeController(PTimeController* timeController, PLinkHandler& handler)
{
    return linkTimeController(this, &m_timeController, timeController, handler);
}

// Both links are required: noise without a source or a time is treated as corrupt data.
PResult PAnimationControllerPerlinNoise::load(PParser& parser)
{
    PResult result = requestLink(this, parser, s_dataSourceIndex, &m_dataSource, false);
    if (result == PE_RESULT_NO_ERROR)
        result = requestLink(this, parser, s_timeControllerIndex, &m_timeController, false);
    if (result == PE_RESULT_NO_ERROR)
        result = loadBase(parser);
    return result != PE_RESULT_NO_ERROR ? result : skipRestOfElement(parser);
}

PResult PAnimationControllerPerlinNoise::save(PParser& parser)
{
    PResult result = writeLink(parser, s_dataSourceIndex, &m_dataSource);
    if (result == PE_RESULT_NO_ERROR)
        result = writeLink(parser, s_timeControllerIndex, &m_timeController);
    return result != PE_RESULT_NO_ERROR ? result : saveBase(parser);
}

// ---- PAnimationEventController ------------------------------------------------------

int32_t PAnimationEventController::s_eventListIndex = 0;
int32_t PAnimationEventController::s_timeControllerIndex = 0;
PElement PAnimationEventController::s_element("ANIMATIONEVENTCONTROLLER", &PObject::s_create<PAnimationEventController>,
                                              &PAnimationDataSource::s_element, s_eventAttributes,
                                              int32_t(sizeof(s_eventAttributes) / sizeof(s_eventAttributes[0])), 0);

PAnimationEventController::PAnimationEventController(PDatabase* database, const char* name)
    : PAnimationDataSource(database, name)
{
}

PAnimationEventController::~PAnimationEventController()
{
    PLinkProxy<PAnimationEventList> list(&m_eventList);
    releaseLink(list);
    PLinkProxy<PTimeController> time(&m_timeController);
    releaseLink(time);
}

const PElement* PAnimationEventController::getElement() const { return &s_element; }

bool PAnimationEventController::isTypeOf(const PElement* type) const
{
    return type != nullptr && s_element.isTypeOf(type);
}

void PAnimationEventController::removeAllUserData()
{
    PLinkProxy<PAnimationEventList> list(&m_eventList);
    releaseLink(list);
    PLinkProxy<PTimeController> time(&m_timeController);
    releaseLink(time);
    PAnimationDataSource::removeAllUserData();
}

PResult PAnimationEventController::cloneData(PObject* clone, PLinkHandler* handler)
{
    PResult result = PAnimationDataSource::cloneData(clone, handler);
    PAnimationEventController* copy = static_cast<PAnimationEventController*>(clone);
    if (result == PE_RESULT_NO_ERROR && m_eventList != nullptr)
    {
        PLinkProxy<PAnimationEventList> proxy(&copy->m_eventList);
        result = handler->link(copy, m_eventList, proxy);
    }
    if (result == PE_RESULT_NO_ERROR && m_timeController != nullptr)
    {
        PLinkProxy<PTimeController> proxy(&copy->m_timeController);
        result = handler->link(copy, m_timeController, proxy);
    }
    return result;
}

// Only the time controller is exposed as an input. The event list is reached through setEventList
// or a loaded link, so code that walks inputs does not see it.
PObject* PAnimationEventController::getInput(int32_t index) const { return index == 0 ? m_timeController : nullptr; }

PResult PAnimationEventController::setInput(int32_t index, PObject* object)
{
    if (index != 0)
        return PE_RESULT_ARGUMENT_OUT_OF_RANGE;
    return linkTimeController(this, &m_timeController, object, PLinkHandlerLinkResolver::s_singleton);
}

int32_t PAnimationEventController::getInputType(int32_t index) const
{
    return index == 0 ? PANIM_INPUT_TIME_CONTROLLER : PANIM_INPUT_NONE;
}

PResult PAnimationEventController::getInputName(int32_t index, char* buffer, uint32_t size) const
{
    // The index is tested first, so a bad index is reported as such even when the buffer is null.
    if (index != 0)
        return PE_RESULT_ARGUMENT_OUT_OF_RANGE;
    return copyText(c_timeControllerName, buffer, size);
}

// Fires the events between the last frame's time and the present one. It has to run once per frame
// and instance: a second call at the same time starts from the time the first one stored.
void PAnimationEventController::prepare(PAnimationNetworkInstance* instance, void*, void* state)
{
    if (m_timeController == nullptr)
        return;
    const float current = timeOf(m_timeController);
    // Returning here leaves the state untouched. If the list is linked later, the next call still
    // counts as the first frame and looks for events from time 0.
    if (m_eventList == nullptr || state == nullptr || instance == nullptr)
        return;
    PAnimationEventControllerState* record = static_cast<PAnimationEventControllerState*>(state);
    // A zero state is a freshly bound instance: its first frame starts at 0
    // and includes it, so that events at the very start fire.
    const bool firstFrame = record->m_instance == nullptr;
    // If the first frame is at 0.5 the span is 0 to 0.5 with 0 itself included; a next frame at
    // 0.8 then covers 0.5 to 0.8 with firstFrame false.
    const float previous = firstFrame ? 0.0f : record->m_previousTime;
    // A non-null instance ends the first-frame condition. It is set before the events fire, and so
    // is the current time.
    record->m_instance = instance;
    record->m_currentTime = current;
    const PAnimationEventList* list = m_eventList;
    // The helper works on indices: the first function supplies an event's time, the second
    // delivers the event. list is a plain pointer into the linked object, so a handler in onEvent
    // must not destroy the event list.
    PAnimationSlotKernels::forEachFiredEvent(
        list->getEventCount(), [list](uint32_t i) { return list->getEvent(i)->m_time; }, previous, current, firstFrame,
        [&](uint32_t i) { instance->onEvent(list->getEvent(i), previous, current); });
    // Moved on only after the events have been delivered, so the next frame begins exactly where
    // this one ended and no span is left out.
    record->m_previousTime = current;
}

PAnimationEvaluateFunction PAnimationEventController::getEvaluateFunction() const
{
    // The controller produces no slot values; its work was done in prepare.
    return &PAnimationSlotKernels::evaluateNothing;
}

PResult PAnimationEventController::setTimeController(PTimeController* timeController, PLinkHandler& handler)
{
    return linkTimeController(this, &m_timeController, timeController, handler);
}

PResult PAnimationEventController::setEventList(PAnimationEventList* eventList, PLinkHandler& handler)
{
    PLinkProxy<PAnimationEventList> proxy(&m_eventList);
    return handler.link(this, eventList, proxy);
}

PResult PAnimationEventController::load(PParser& parser)
{
    PResult result = requestLink(this, parser, s_eventListIndex, &m_eventList, false);
    if (result == PE_RESULT_NO_ERROR)
        result = requestLink(this, parser, s_timeControllerIndex, &m_timeController, false);
    if (result == PE_RESULT_NO_ERROR)
        result = loadBase(parser);
    return result != PE_RESULT_NO_ERROR ? result : skipRestOfElement(parser);
}

PResult PAnimationEventController::save(PParser& parser)
{
    PResult result = writeLink(parser, s_eventListIndex, &m_eventList);
    if (result == PE_RESULT_NO_ERROR)
        result = writeLink(parser, s_timeControllerIndex, &m_timeController);
    return result != PE_RESULT_NO_ERROR ? result : saveBase(parser);
}

// ---- PAnimationSlotFilter -----------------------------------------------------------

int32_t PAnimationSlotFilter::s_dataSourceIndex = 0;
int32_t PAnimationSlotFilter::s_blockCountIndex = 0;
int32_t PAnimationSlotFilter::s_blockNodeNameIndex = 0;
int32_t PAnimationSlotFilter::s_blockKeyTypeIndex = 0;
PElement PAnimationSlotFilter::s_element("ANIMATIONSLOTFILTER", &PObject::s_create<PAnimationSlotFilter>,
                                         &PAnimationDataSource::s_element, s_filterAttributes,
                                         int32_t(sizeof(s_filterAttributes) / sizeof(s_filterAttributes[0])), 0);
// No factory and no parent: a block is just a named record in the file, never an object, and load
// reads it by hand.
PElement PAnimationSlotFilter::s_blockElement("ANIMATIONSLOTFILTERBLOCK", nullptr, nullptr, s_blockAttributes,
                                              int32_t(sizeof(s_blockAttributes) / sizeof(s_blockAttributes[0])), 0);

PAnimationSlotFilter::PAnimationSlotFilter(PDatabase* database, const char* name) : PAnimationDataSource(database, name)
{
}

PAnimationSlotFilter::~PAnimationSlotFilter()
{
    PLinkProxy<PAnimationDataSource> proxy(&m_dataSource);
    releaseLink(proxy);
    // The slot array and the pending blocks are owned by the filter; the data source is only
    // linked.
    PFree(m_filtered);
    m_filtered = nullptr;
    m_filteredCount = 0;
    freePending();
}

const PElement* PAnimationSlotFilter::getElement() const { return &s_element; }

bool PAnimationSlotFilter::isTypeOf(const PElement* type) const { return type != nullptr && s_element.isTypeOf(type); }

void PAnimationSlotFilter::removeAllUserData()
{
    PLinkProxy<PAnimationDataSource> proxy(&m_dataSource);
    releaseLink(proxy);
    PAnimationDataSource::removeAllUserData();
}

// Frees the copied names before the array that holds them. Pointer and count are reset, so load,
// fixup and the destructor can each call it in any order.
void PAnimationSlotFilter::freePending()
{
    for (uint32_t i = 0; i < m_pendingCount; ++i)
        PFree(m_pending[i].m_nodeName);
    PFree(m_pending);
    m_pending = nullptr;
    m_pendingCount = 0;
}

// Turns a saved node name and key type into a slot number of the present set. A node or slot that
// the set lacks is not an error: the block is dropped and loading goes on. Other failures, such as
// running out of memory, are passed on.
PResult PAnimationSlotFilter::addBlock(const PAnimationKeyDataType* keyType, const char* nodeName)
{
    PAnimationSet* set = getAnimationSet();
    const int32_t node = set != nullptr ? set->indexOfNode(nodeName) : -1;
    if (node < 0)
        return PE_RESULT_NO_ERROR;
    const PResult result = addFilteredSlot(keyType, uint32_t(node));
    return result == PE_RESULT_OBJECT_NOT_FOUND ? PE_RESULT_NO_ERROR : result;
}

PResult PAnimationSlotFilter::fixup()
{
    PResult result = PAnimationDataSource::fixup();
    if (result != PE_RESULT_NO_ERROR || m_pendingCount == 0)
        return result;
    PAnimationSet* set = getAnimationSet();
    // The rebuild comes first, since addBlock can find a slot only once the set has built its
    // table.
    if (set != nullptr)
        result = set->rebuild(true);
    // Stops at the first real failure. Without a set nothing is resolved, and the pending blocks
    // are discarded below all the same.
    for (uint32_t i = 0; i < m_pendingCount && set != nullptr && result == PE_RESULT_NO_ERROR; ++i)
        result = addBlock(m_pending[i].m_keyType, m_pending[i].m_nodeName);
    freePending();
    return result;
}

PResult PAnimationSlotFilter::cloneData(PObject* clone, PLinkHandler* handler)
{
    PResult result = PAnimationDataSource::cloneData(clone, handler);
    PAnimationSlotFilter* copy = static_cast<PAnimationSlotFilter*>(clone);
    if (result == PE_RESULT_NO_ERROR && m_dataSource != nullptr)
    {
        PLinkProxy<PAnimationDataSource> proxy(&copy->m_dataSource);
        result = handler->link(copy, m_dataSource, proxy);
    }
    // Copies slot numbers, not names, so they denote the same slots only while the copy uses the
    // same animation set.
    for (uint32_t i = 0; i < m_filteredCount && result == PE_RESULT_NO_ERROR; ++i)
        result = copy->addFilteredSlotIndex(m_filtered[i]);
    return result;
}

PObject* PAnimationSlotFilter::getInput(int32_t index) const { return index == 0 ? m_dataSource : nullptr; }

PResult PAnimationSlotFilter::setInput(int32_t index, PObject* object)
{
    if (index != 0)
        return PE_RESULT_ARGUMENT_OUT_OF_RANGE;
    if (object != nullptr && !object->isTypeOf(&PAnimationDataSource::s_element))
        return PE_RESULT_OBJECT_OF_WRONG_TYPE;
    return setDataSource(static_cast<PAnimationDataSource*>(object), PLinkHandlerLinkResolver::s_singleton);
}

int32_t PAnimationSlotFilter::getInputType(int32_t index) const
{
    return index == 0 ? PANIM_INPUT_DATA_SOURCE : PANIM_INPUT_NONE;
}

PResult PAnimationSlotFilter::getInputName(int32_t index, char* buffer, uint32_t size) const
{
    if (index != 0)
        return PE_RESULT_ARGUMENT_OUT_OF_RANGE;
    return copyText(c_dataSourceName, buffer, size);
}

// The payload is a 4-byte count plus 4 bytes per slot, rounded up to 16, plus 16 for the header.
// With 5 slots that is 24, rounded to 32, plus 16 = 48 bytes. The size grows with the filter, so
// it must be asked for again after slots are added.
uint32_t PAnimationSlotFilter::getParameterBlockSize() const { return ((4 * m_filteredCount + 19) & ~15u) + 16; }

void PAnimationSlotFilter::prepare(PAnimationNetworkInstance*, void* parameterBlock, void*)
{
    if (parameterBlock == nullptr)
        return;
    writePayloadOffset(parameterBlock, PAnimationSlotKernels::c_payloadOffset);
    char* payload = static_cast<char*>(parameterBlock) + PAnimationSlotKernels::c_payloadOffset;
    // The count comes first and the slot numbers follow directly, in ascending order.
    std::memcpy(payload, &m_filteredCount, sizeof(m_filteredCount));
    if (m_filteredCount > 0)
        std::memcpy(payload + sizeof(uint32_t), m_filtered, sizeof(uint32_t) * m_filteredCount);
}

PAnimationEvaluateFunction PAnimationSlotFilter::getEvaluateFunction() const
{
    return &PAnimationSlotKernels::evaluateSlotFilter;
}

PResult PAnimationSlotFilter::setDataSource(PAnimationDataSource* source, PLinkHandler& handler)
{
    PLinkProxy<PAnimationDataSource> proxy(&m_dataSource);
    return linkDataSource(proxy, source, handler);
}

PResult PAnimationSlotFilter::addFilteredSlot(const PAnimationKeyDataType* keyType, uint32_t nodeIndex)
{
    PAnimationSet* set = getAnimationSet();
    // A missing set, a null key type and an unknown pair all become -1, so they share one failure
    // code.
    const int32_t slot = set != nullptr && keyType != nullptr ? set->findSlot(keyType, nodeIndex) : -1;
    if (slot < 0)
        return PE_RESULT_OBJECT_NOT_FOUND;
    return addFilteredSlotIndex(uint32_t(slot));
}

PResult PAnimationSlotFilter::removeFilteredSlot(const PAnimationKeyDataType* keyType, uint32_t nodeIndex)
{
    PAnimationSet* set = getAnimationSet();
    const int32_t slot = set != nullptr && keyType != nullptr ? set->findSlot(keyType, nodeIndex) : -1;
    uint32_t* end = m_filtered + m_filteredCount;
    // An unresolved slot is mapped to end, which lets a single comparison cover both no such slot
    // and a slot that is not filtered.
    uint32_t* found = slot < 0 ? end : std::find(m_filtered, end, uint32_t(slot));
    if (found == end)
        return PE_RESULT_OBJECT_NOT_FOUND;
    // Removing keeps the rest ascending, as the replace-and-sort would.
    std::memmove(found, found + 1, sizeof(uint32_t) * size_t(end - found - 1));
    // For slots 2, 5, 9, removing 5 moves one element and leaves 2, 9. The array itself is not
    // shrunk; the next addition allocates by count.
    --m_filteredCount;
    return PE_RESULT_NO_ERROR;
}

PResult PAnimationSlotFilter::addFilteredSlotIndex(uint32_t slot)
{
    // The list holds no duplicates, so removing a slot once is enough to stop it being filtered.
    if (isSlotFiltered(slot))
        return PE_RESULT_NO_ERROR;
    // A new array is made for each addition, and the old one stays in place until it succeeds; on
    // failure the filter is unchanged. The cast widens the count before 1 is added.
    uint32_t* grown = static_cast<uint32_t*>(PMalloc(sizeof(uint32_t) * (size_t(m_filteredCount) + 1)));
    if (grown == nullptr)
        return PE_RESULT_OUT_OF_MEMORY;
    if (m_filteredCount > 0)
        std::memcpy(grown, m_filtered, sizeof(uint32_t) * m_filteredCount);
    grown[m_filteredCount] = slot;
    // isSlotFiltered uses a binary search, so the list must be ascending after each change: adding
    // 4 to 2, 9 gives 2, 4, 9.
    std::sort(grown, grown + m_filteredCount + 1);
    PFree(m_filtered);
    m_filtered = grown;
    ++m_filteredCount;
    return PE_RESULT_NO_ERROR;
}

bool PAnimationSlotFilter::isSlotFiltered(uint32_t slot) const
{
    // An empty filter gives an empty range and returns false without reading the array.
    return std::binary_search(m_filtered, m_filtered + m_filteredCount, slot);
}

PResult PAnimationSlotFilter::load(PParser& parser)
{
    // The source is optional, so a filter saved without one loads with an empty link.
    PResult result = requestLink(this, parser, s_dataSourceIndex, &m_dataSource, true);
    int32_t blockCount = 0;
    // A missing attribute leaves the count at 0, which means a filter without blocks.
    parser.getAttribute(s_blockCountIndex, &blockCount);
    // Every block is an element further on: a count the rest of the file
    // cannot hold is corrupt and must not size the pending array.
    if (blockCount < 0 || uint64_t(blockCount) * c_minBlockElementBytes > remainingBytes(parser))
        return PE_RESULT_CORRUPT_DATA_SOURCE;
    if (result == PE_RESULT_NO_ERROR)
        result = loadBase(parser);
    // Drops blocks left from an earlier load. The array is sized for this load's count alone, so
    // filling has to begin at 0.
    freePending();
    for (int32_t i = 0; i < blockCount && result == PE_RESULT_NO_ERROR; ++i)
    {
        // After loadBase the parser should stand on the first child. Fewer blocks than announced,
        // or some other element among them, is corrupt data.
        if (parser.getCurrentElement() != &s_blockElement)
            return PE_RESULT_CORRUPT_DATA_SOURCE;
        const char* nodeName = nullptr;
        const char* keyTypeName = nullptr;
        if (!parser.getAttribute(s_blockNodeNameIndex, &nodeName) || nodeName == nullptr ||
            !parser.getAttribute(s_blockKeyTypeIndex, &keyTypeName) || keyTypeName == nullptr)
            return PE_RESULT_CORRUPT_DATA_SOURCE;
        const PAnimationKeyDataType* keyType = PAnimationKeyDataType::findByName(keyTypeName);
        if (keyType == nullptr)
            return PE_RESULT_CORRUPT_DATA_SOURCE;
        // With the set already linked the slot can be looked up at once, and no copy of the name
        // is needed.
        if (getAnimationSet() != nullptr)
        {
            result = addBlock(keyType, nodeName);
        }
        else
        {
            // The set is linked later: keep the block until the fix-up.
            if (m_pending == nullptr)
            {
                // Allocated once for the whole count. Each pass of the loop adds at most one
                // entry, so the array cannot overflow.
                m_pending = static_cast<PendingBlock*>(PMalloc(sizeof(PendingBlock) * size_t(blockCount)));
                if (m_pending == nullptr)
                    return PE_RESULT_OUT_OF_MEMORY;
            }
            const size_t length = std::strlen(nodeName) + 1;
            // The pending block keeps its own copy of the name, including the terminating zero;
            // freePending releases it.
            char* copy = static_cast<char*>(PMalloc(length));
            if (copy == nullptr)
                return PE_RESULT_OUT_OF_MEMORY;
            std::memcpy(copy, nodeName, length);
            // The count goes up only after the name was copied, so freePending never meets a
            // half-filled entry when an allocation above fails.
            m_pending[m_pendingCount++] = PendingBlock{keyType, copy};
        }
        // Two steps per block bring the parser to the element that the next pass tests. Only a
        // failed step is turned into an error here, so an error from addBlock keeps its own code.
        if (result == PE_RESULT_NO_ERROR && !(parser.nextElement(true) && parser.nextElement(true)))
            result = readFailure(parser);
    }
    return result != PE_RESULT_NO_ERROR ? result : skipRestOfElement(parser);
}

PResult PAnimationSlotFilter::save(PParser& parser)
{
    PAnimationSet* set = getAnimationSet();
    // Blocks name their slot by node and key type; a slot the set no longer
    // has cannot be written and is left out.
    uint32_t blockCount = 0;
    // The count is an attribute and has to be written before the blocks, hence this separate pass.
    // Its conditions must match those of the writing loop below, because load expects exactly
    // blockCount blocks. Without a set the count stays 0 and no block is written.
    for (uint32_t i = 0; set != nullptr && i < m_filteredCount; ++i)
    {
        if (m_filtered[i] < set->getSlotCount() && set->getSlots()[m_filtered[i]].m_keyType != nullptr &&
            set->getNodeName(set->getSlots()[m_filtered[i]].m_nodeIndex) != nullptr)
            ++blockCount;
    }
    PResult result = writeLink(parser, s_dataSourceIndex, &m_dataSource);
    if (result == PE_RESULT_NO_ERROR)
        result = parser.writeAttribute(s_blockCountIndex, PE_ATTRIBUTE_KIND_INT, &blockCount);
    if (result == PE_RESULT_NO_ERROR)
        result = saveBase(parser);
    for (uint32_t i = 0; set != nullptr && i < m_filteredCount && result == PE_RESULT_NO_ERROR; ++i)
    {
        // The same tests as in the counting pass, split up so that the slot is not read before its
        // number is known to be in range.
        if (m_filtered[i] >= set->getSlotCount())
            continue;
        const PAnimationSlot& slot = set->getSlots()[m_filtered[i]];
        const char* nodeName = set->getNodeName(slot.m_nodeIndex);
        if (slot.m_keyType == nullptr || nodeName == nullptr)
            continue;
        const char* keyTypeName = slot.m_keyType->getName();
        // The blocks follow saveBase because load looks for them after loadBase. Each is an empty
        // element whose two attributes are all it holds.
        result = parser.beginElement(&s_blockElement);
        if (result == PE_RESULT_NO_ERROR)
            result = parser.writeAttribute(s_blockNodeNameIndex, PE_ATTRIBUTE_KIND_STRING, nodeName);
        if (result == PE_RESULT_NO_ERROR)
            result = parser.writeAttribute(s_blockKeyTypeIndex, PE_ATTRIBUTE_KIND_STRING, keyTypeName);
        if (result == PE_RESULT_NO_ERROR)
            result = parser.endEmptyElement();
    }
    return result;
}

// ---- PAnimationSpuTargetBlenderController -------------------------------------------

int32_t PAnimationSpuTargetBlenderController::s_dataSourceIndex = 0;
PElement PAnimationSpuTargetBlenderController::s_element("ANIMATIONSPUTARGETBLENDERCONTROLLER",
                                                         &PObject::s_create<PAnimationSpuTargetBlenderController>,
                                                         &PAnimationDataSource::s_element, s_spuAttributes,
                                                         int32_t(sizeof(s_spuAttributes) / sizeof(s_spuAttributes[0])),
                                                         0);

PAnimationSpuTargetBlenderController::PAnimationSpuTargetBlenderController(PDatabase* database, const char* name)
    : PAnimationDataSource(database, name)
{
}

PAnimationSpuTargetBlenderController::~PAnimationSpuTargetBlenderController()
{
    PLinkProxy<PAnimationDataSource> proxy(&m_dataSource);
    releaseLink(proxy);
}

const PElement* PAnimationSpuTargetBlenderController::getElement() const { return &s_element; }

bool PAnimationSpuTargetBlenderController::isTypeOf(const PElement* type) const
{
    return type != nullptr && s_element.isTypeOf(type);
}

void PAnimationSpuTargetBlenderController::removeAllUserData()
{
    PLinkProxy<PAnimationDataSource> proxy(&m_dataSource);
    releaseLink(proxy);
    PAnimationDataSource::removeAllUserData();
}

PResult PAnimationSpuTargetBlenderController::cloneData(PObject* clone, PLinkHandler* handler)
{
    PResult result = PAnimationDataSource::cloneData(clone, handler);
    PAnimationSpuTargetBlenderController* copy = static_cast<PAnimationSpuTargetBlenderController*>(clone);
    if (result == PE_RESULT_NO_ERROR && m_dataSource != nullptr)
    {
        PLinkProxy<PAnimationDataSource> proxy(&copy->m_dataSource);
        result = handler->link(copy, m_dataSource, proxy);
    }
    return result;
}

PObject* PAnimationSpuTargetBlenderController::getInput(int32_t index) const
{
    return index == 0 ? m_dataSource : nullptr;
}

PResult PAnimationSpuTargetBlenderController::setInput(int32_t index, PObject* object)
{
    if (index != 0)
        return PE_RESULT_ARGUMENT_OUT_OF_RANGE;
    if (object != nullptr && !object->isTypeOf(&PAnimationDataSource::s_element))
        return PE_RESULT_OBJECT_OF_WRONG_TYPE;
    return setDataSource(static_cast<PAnimationDataSource*>(object), PLinkHandlerLinkResolver::s_singleton);
}

int32_t PAnimationSpuTargetBlenderController::getInputType(int32_t index) const
{
    return index == 0 ? PANIM_INPUT_DATA_SOURCE : PANIM_INPUT_NONE;
}

PResult PAnimationSpuTargetBlenderController::getInputName(int32_t index, char* buffer, uint32_t size) const
{
    if (index != 0)
        return PE_RESULT_ARGUMENT_OUT_OF_RANGE;
    return copyText(c_dataSourceName, buffer, size);
}

// Room for one 8-byte entry per slot and one more, rounded up to 16, plus 16 for the header. With
// 3 slots: 32 + 16 = 48 bytes. prepare clears the same number of entries, so the two must change
// together.
uint32_t PAnimationSpuTargetBlenderController::getParameterBlockSize() const
{
    return ((8 * getSlotCount() + 23) & ~15u) + 16;
}

void PAnimationSpuTargetBlenderController::prepare(PAnimationNetworkInstance*, void* parameterBlock, void*)
{
    if (parameterBlock == nullptr)
        return;
    writePayloadOffset(parameterBlock, PAnimationSlotKernels::c_payloadOffset);
    // Clears slots + 1 pointers, since the block may still hold data of a source that used it
    // before.
    std::memset(static_cast<char*>(parameterBlock) + PAnimationSlotKernels::c_payloadOffset, 0,
                sizeof(void*) * (size_t(getSlotCount()) + 1));
}

PAnimationEvaluateFunction PAnimationSpuTargetBlenderController::getEvaluateFunction() const
{
    return &PAnimationSlotKernels::evaluatePassThrough;
}

PResult PAnimationSpuTargetBlenderController::setDataSource(PAnimationDataSource* source, PLinkHandler& handler)
{
    PLinkProxy<PAnimationDataSource> proxy(&m_dataSource);
    return linkDataSource(proxy, source, handler);
}

PResult PAnimationSpuTargetBlenderController::load(PParser& parser)
{
    // The source is optional here, whereas the plain target blender below refuses to load without
    // one.
    PResult result = requestLink(this, parser, s_dataSourceIndex, &m_dataSource, true);
    if (result == PE_RESULT_NO_ERROR)
        result = loadBase(parser);
    return result != PE_RESULT_NO_ERROR ? result : skipRestOfElement(parser);
}

PResult PAnimationSpuTargetBlenderController::save(PParser& parser)
{
    const PResult result = writeLink(parser, s_dataSourceIndex, &m_dataSource);
    return result != PE_RESULT_NO_ERROR ? result : saveBase(parser);
}

// ---- PAnimationTargetBlenderController ----------------------------------------------

int32_t PAnimationTargetBlenderController::s_dataSourceIndex = 0;
PElement PAnimationTargetBlenderController::s_element(
    "ANIMATIONTARGETBLENDERCONTROLLER", &PObject::s_create<PAnimationTargetBlenderController>,
    &PAnimationDataSource::s_element, s_targetAttributes,
    int32_t(sizeof(s_targetAttributes) / sizeof(s_targetAttributes[0])), 0);

PAnimationTargetBlenderController::PAnimationTargetBlenderController(PDatabase* database, const char* name)
    : PAnimationDataSource(database, name)
{
}

PAnimationTargetBlenderController::~PAnimationTargetBlenderController()
{
    PLinkProxy<PAnimationDataSource> proxy(&m_dataSource);
    releaseLink(proxy);
}

const PElement* PAnimationTargetBlenderController::getElement() const { return &s_element; }

bool PAnimationTargetBlenderController::isTypeOf(const PElement* type) const
{
    return type != nullptr && s_element.isTypeOf(type);
}

void PAnimationTargetBlenderController::removeAllUserData()
{
    PLinkProxy<PAnimationDataSource> proxy(&m_dataSource);
    releaseLink(proxy);
    PAnimationDataSource::removeAllUserData();
}

PResult PAnimationTargetBlenderController::cloneData(PObject* clone, PLinkHandler* handler)
{
    PResult result = PAnimationDataSource::cloneData(clone, handler);
    PAnimationTargetBlenderController* copy = static_cast<PAnimationTargetBlenderController*>(clone);
    if (result == PE_RESULT_NO_ERROR && m_dataSource != nullptr)
    {
        PLinkProxy<PAnimationDataSource> proxy(&copy->m_dataSource);
        result = handler->link(copy, m_dataSource, proxy);
    }
    return result;
}

// The target blender ends a chain: it has no output to link onwards, and getOutputName refuses any
// index for the same reason.
PObject* PAnimationTargetBlenderController::getOutput(int32_t) const { return nullptr; }

PResult PAnimationTargetBlenderController::getOutputName(int32_t, char*, uint32_t) const
{
    return PE_RESULT_ARGUMENT_OUT_OF_RANGE;
}

PObject* PAnimationTargetBlenderController::getInput(int32_t index) const
{
    return index == 0 ? m_dataSource : nullptr;
}

PResult PAnimationTargetBlenderController::setInput(int32_t index, PObject* object)
{
    if (index != 0)
        return PE_RESULT_ARGUMENT_OUT_OF_RANGE;
    if (object != nullptr && !object->isTypeOf(&PAnimationDataSource::s_element))
        return PE_RESULT_OBJECT_OF_WRONG_TYPE;
    return setDataSource(static_cast<PAnimationDataSource*>(object), PLinkHandlerLinkResolver::s_singleton);
}

int32_t PAnimationTargetBlenderController::getInputType(int32_t index) const
{
    return index == 0 ? PANIM_INPUT_DATA_SOURCE : PANIM_INPUT_NONE;
}

PResult PAnimationTargetBlenderController::getInputName(int32_t index, char* buffer, uint32_t size) const
{
    if (index != 0)
        return PE_RESULT_ARGUMENT_OUT_OF_RANGE;
    return copyText(c_dataSourceName, buffer, size);
}

// There is no kernel to run, so callers must expect null. The results reach their targets through
// apply instead.
PAnimationEvaluateFunction PAnimationTargetBlenderController::getEvaluateFunction() const { return nullptr; }

PResult PAnimationTargetBlenderController::apply(PAnimationNetworkInstance* instance,
                                                 PAnimationSlotValue* const* buffers)
{
    if (instance == nullptr || buffers == nullptr)
        return PE_RESULT_NULL_POINTER_ARGUMENT;
    // The instance does the writing; this object adds only the null checks and consults neither
    // its data source nor the contents of buffers.
    instance->applyTargets(buffers);
    return PE_RESULT_NO_ERROR;
}

PResult PAnimationTargetBlenderController::setDataSource(PAnimationDataSource* source, PLinkHandler& handler)
{
    PLinkProxy<PAnimationDataSource> proxy(&m_dataSource);
    return linkDataSource(proxy, source, handler);
}

PResult PAnimationTargetBlenderController::load(PParser& parser)
{
    // Required: a target blender without a source is corrupt data.
    PResult result = requestLink(this, parser, s_dataSourceIndex, &m_dataSource, false);
    if (result == PE_RESULT_NO_ERROR)
        result = loadBase(parser);
    return result != PE_RESULT_NO_ERROR ? result : skipRestOfElement(parser);
}

PResult PAnimationTargetBlenderController::save(PParser& parser)
{
    const PResult result = writeLink(parser, s_dataSourceIndex, &m_dataSource);
    return result != PE_RESULT_NO_ERROR ? result : saveBase(parser);
}

bool PAnimationTargetBlenderController::registerSerialization()
{
    // Registers all six types of data source defined here, not just this one. The chain stops at
    // the first failure and returns false, leaving the types before it registered.
    return PObjectSerialization::registerType(&PAnimationController::s_element, &loadAs<PAnimationController>,
                                              &saveAs<PAnimationController>) &&
           PObjectSerialization::registerType(&PAnimationControllerPerlinNoise::s_element,
                                              &loadAs<PAnimationControllerPerlinNoise>,
                                              &saveAs<PAnimationControllerPerlinNoise>) &&
           PObjectSerialization::registerType(&PAnimationEventController::s_element, &loadAs<PAnimationEventController>,
                                              &saveAs<PAnimationEventController>) &&
           PObjectSerialization::registerType(&PAnimationSlotFilter::s_element, &loadAs<PAnimationSlotFilter>,
                                              &saveAs<PAnimationSlotFilter>) &&
           PObjectSerialization::registerType(&PAnimationSpuTargetBlenderController::s_element,
                                              &loadAs<PAnimationSpuTargetBlenderController>,
                                              &saveAs<PAnimationSpuTargetBlenderController>) &&
           PObjectSerialization::registerType(&s_element, &loadAs<PAnimationTargetBlenderController>,
                                              &saveAs<PAnimationTargetBlenderController>);
}

} // namespace PSSG
