// PSSGAnimationBlender.cpp
#include "scenegraph/animation/PSSGAnimationBlender.h"

#include "scenegraph/core/PSSGElement.h"
#include "scenegraph/core/PSSGLinkProxy.h"
#include "scenegraph/core/PSSGLinkResolver.h"
#include "scenegraph/io/PSSGDatabaseReadWrite.h"
#include "scenegraph/io/PSSGParser.h"
#include "scenegraph/os/PSSGMemorySystem.h"

#include <cstring>

namespace PSSG
{
namespace
{
// Holds 17 visible characters plus the terminator, so getInputName subtracts one from sizeof
// before it appends digits.
const char c_inputNamePrefix[] = "Anim Data Source ";
// The smallest a BLENDERINPUT or BLENDERWEIGHT element can be in either file
// form: a file that cannot hold count of them is corrupt.
constexpr uint64_t c_minChildElementBytes = 8;

// Ties the attribute name to the static index that loadInputs and saveInputs hand to the parser.
// The element below takes both this table and its length, so an entry added here is counted
// automatically.
PAttributeDefinition s_blenderAttributes[] = {
    {"inputCount", &PAnimationBlenderController::s_inputCountIndex, PE_ATTRIBUTE_KIND_INT},
};
// Belongs to the BLENDERINPUT child rather than to the blender itself: there is one such attribute
// per input slot, read back as text and turned into a link by loadInputs.
PAttributeDefinition s_inputAttributes[] = {
    {"input", &PAnimationBlenderController::s_inputIndex, PE_ATTRIBUTE_KIND_STRING},
};
PAttributeDefinition s_switchAttributes[] = {
    {"timeController", &PAnimationSwitchBlenderController::s_timeControllerIndex, PE_ATTRIBUTE_KIND_STRING},
};
PAttributeDefinition s_transitionAttributes[] = {
    {"timeController", &PAnimationTransitionController::s_timeControllerIndex, PE_ATTRIBUTE_KIND_STRING},
};
// One BLENDERWEIGHT child carries one float, so the position of the child among its siblings is
// what identifies the input it applies to.
PAttributeDefinition s_weightAttributes[] = {
    {"weight", &PAnimationWeightedBlenderController::s_weightIndex, PE_ATTRIBUTE_KIND_FLOAT},
};

// Adapts the generic object signature to the member function. The unchecked downcast holds because
// registerSerialization pairs this function with the weighted and additive elements, and the
// additive blender derives from the weighted one.
PResult loadWeighted(PObject& object, PParser& parser)
{
    return static_cast<PAnimationWeightedBlenderController&>(object).load(parser);
}
PResult saveWeighted(PObject& object, PParser& parser)
{
    return static_cast<PAnimationWeightedBlenderController&>(object).save(parser);
}

// Onto the child's end tag, then onto what follows it.
bool leaveChild(PParser& parser) { return parser.nextElement(true) && parser.nextElement(true); }
} // namespace

// ---- PAnimationBlenderController ------------------------------------------------

int32_t PAnimationBlenderController::s_inputCountIndex = 0;
int32_t PAnimationBlenderController::s_inputIndex = 0;
// The creation function is null, unlike in the weighted, additive, switch and transition elements,
// so this element serves as their common parent and is not itself something to instantiate.
PElement PAnimationBlenderController::s_element("ANIMATIONBLENDERCONTROLLER", nullptr, &PAnimationDataSource::s_element,
                                                s_blenderAttributes,
                                                int32_t(sizeof(s_blenderAttributes) / sizeof(s_blenderAttributes[0])),
                                                0);
// Neither a creation function nor a parent is given: a BLENDERINPUT is a record nested inside a
// blender's element, not a scene object of its own.
PElement PAnimationBlenderController::s_inputElement("BLENDERINPUT", nullptr, nullptr, s_inputAttributes,
                                                     int32_t(sizeof(s_inputAttributes) / sizeof(s_inputAttributes[0])),
                                                     0);

PAnimationBlenderController::PAnimationBlenderController(PDatabase* database, const char* name)
    : PAnimationDataSource(database, name)
{
}

// Every link has to be released while its slot still exists, because the proxy refers to the
// address inside m_inputs. Freeing the array first would leave the links pointing into released
// memory.
PAnimationBlenderController::~PAnimationBlenderController()
{
    for (uint32_t i = 0; i < m_inputCount; ++i)
    {
        PLinkProxy<PAnimationDataSource> proxy(&m_inputs[i]);
        releaseLink(proxy);
    }
    PFree(m_inputs);
    m_inputs = nullptr;
    m_inputCount = 0;
}

const PElement* PAnimationBlenderController::getElement() const { return &s_element; }

// A null type gives false rather than being passed on to the element test.
bool PAnimationBlenderController::isTypeOf(const PElement* type) const
{
    return type != nullptr && s_element.isTypeOf(type);
}

// Drops the links to the inputs before the base class does its own removal. The array and
// m_inputCount are kept, so slot indices remain valid and the destructor can still walk the same
// slots afterwards.
void PAnimationBlenderController::removeAllUserData()
{
    for (uint32_t i = 0; i < m_inputCount; ++i)
    {
        PLinkProxy<PAnimationDataSource> proxy(&m_inputs[i]);
        releaseLink(proxy);
    }
    PAnimationDataSource::removeAllUserData();
}

// Copies the base data, gives the clone the same number of slots, then links each slot to the same
// source object this blender uses; the sources themselves are not duplicated here. The clone must
// be a blender, as the downcast is unchecked. The first failing link ends the loop, leaving the
// later slots of the clone empty.
PResult PAnimationBlenderController::cloneData(PObject* clone, PLinkHandler* handler)
{
    PResult result = PAnimationDataSource::cloneData(clone, handler);
    if (result != PE_RESULT_NO_ERROR)
        return result;
    PAnimationBlenderController* copy = static_cast<PAnimationBlenderController*>(clone);
    result = copy->setInputCount(m_inputCount);
    for (uint32_t i = 0; i < m_inputCount && result == PE_RESULT_NO_ERROR; ++i)
    {
        // An empty slot needs no work, since setInputCount has already zeroed the slots it
        // allocated for the clone.
        if (m_inputs[i] == nullptr)
            continue;
        // The inputs already share this blender's set; the cloning handler
        // may link the copy's set later, so the set test is not repeated.
        PLinkProxy<PAnimationDataSource> proxy(&copy->m_inputs[i]);
        result = handler->link(copy, m_inputs[i], proxy);
    }
    return result;
}

// Returns null both for an index out of range and for an empty slot; getInputType tells the two
// apart. The sign is tested before the cast, so a negative index never turns into a large unsigned
// one.
PObject* PAnimationBlenderController::getInput(int32_t index) const
{
    return index >= 0 && uint32_t(index) < m_inputCount ? m_inputs[index] : nullptr;
}

// Checks the type before the downcast, which would otherwise be unfounded. A null object passes
// the check and goes on to setInputObject like any other value.
PResult PAnimationBlenderController::setInput(int32_t index, PObject* object)
{
    if (index < 0 || uint32_t(index) >= m_inputCount)
        return PE_RESULT_ARGUMENT_OUT_OF_RANGE;
    if (object != nullptr && !object->isTypeOf(&PAnimationDataSource::s_element))
        return PE_RESULT_OBJECT_OF_WRONG_TYPE;
    return setInputObject(uint32_t(index), static_cast<PAnimationDataSource*>(object),
                          PLinkHandlerLinkResolver::s_singleton);
}

// Describes the slot, not its content: an index in range reports a data source even while nothing
// is linked there.
int32_t PAnimationBlenderController::getInputType(int32_t index) const
{
    return index >= 0 && uint32_t(index) < m_inputCount ? PANIM_INPUT_DATA_SOURCE : PANIM_INPUT_NONE;
}

// Builds the name in a local buffer and leaves the copy into the caller's buffer, with its size
// limit, to copyName. Index 42 gives "Anim Data Source 42".
PResult PAnimationBlenderController::getInputName(int32_t index, char* buffer, uint32_t size) const
{
    if (index < 0 || uint32_t(index) >= m_inputCount)
        return PE_RESULT_ARGUMENT_OUT_OF_RANGE;
    // Large enough for any index: 17 prefix characters, at most 10 digits for 2147483647 and the
    // terminator make 28, and the array has 30.
    char text[sizeof(c_inputNamePrefix) + 12];
    uint32_t length = uint32_t(sizeof(c_inputNamePrefix) - 1);
    std::memcpy(text, c_inputNamePrefix, length);
    char digits[12];
    uint32_t digitCount = 0;
    uint32_t value = uint32_t(index);
    // Digits come out lowest first, so 42 is stored as '2', '4' and the loop below reads them
    // backwards. Testing at the end makes index 0 produce one digit instead of none.
    do
    {
        digits[digitCount++] = char('0' + value % 10);
        value /= 10;
    } while (value != 0);
    while (digitCount > 0)
        text[length++] = digits[--digitCount];
    text[length] = '\0';
    return PAnimationDataSourceUtil::copyName(text, length, buffer, size);
}

// Resizes by building a second array and moving the links across, because a link is tied to the
// address of its slot and the array cannot simply be copied. Going from 5 to 3 releases slots 3
// and 4 and moves 0 to 2; going from 2 to 4 moves both and leaves slots 2 and 3 empty. A count of
// zero ends with a null array.
PResult PAnimationBlenderController::setInputCount(uint32_t count)
{
    if (count == m_inputCount)
        return PE_RESULT_NO_ERROR;
    PAnimationDataSource** inputs = nullptr;
    if (count > 0)
    {
        // Allocated before any link is touched, so running out of memory returns with the old
        // array, count and links intact.
        inputs = static_cast<PAnimationDataSource**>(PMalloc(sizeof(PAnimationDataSource*) * count));
        if (inputs == nullptr)
            return PE_RESULT_OUT_OF_MEMORY;
        // Slots must start out null: the ones beyond the old count get no link below, and null is
        // what the rest of the class takes as empty.
        std::memset(inputs, 0, sizeof(PAnimationDataSource*) * count);
    }
    // Links beyond the new count are released while still in the old array,
    // so that the resolver sees the member it recorded.
    for (uint32_t i = count; i < m_inputCount; ++i)
    {
        PLinkProxy<PAnimationDataSource> proxy(&m_inputs[i]);
        releaseLink(proxy);
    }
    // Kept links move to the new array: re-made there through the direct
    // handler after being released at their old address.
    const uint32_t kept = count < m_inputCount ? count : m_inputCount;
    for (uint32_t i = 0; i < kept; ++i)
    {
        // The source pointer is copied out first, because the link in the old slot is released
        // before the new one is made from it.
        PAnimationDataSource* source = m_inputs[i];
        if (source == nullptr)
            continue;
        PLinkProxy<PAnimationDataSource> oldProxy(&m_inputs[i]);
        releaseLink(oldProxy);
        PLinkProxy<PAnimationDataSource> newProxy(&inputs[i]);
        PLinkHandlerLinkResolver::s_singleton.link(this, source, newProxy);
    }
    // Safe to free at this point only because both loops above have released every link held in
    // the old array.
    PFree(m_inputs);
    m_inputs = inputs;
    m_inputCount = count;
    return PE_RESULT_NO_ERROR;
}

// Takes the handler from the caller so that the same range check and linking serve different ways
// of resolving; setInput passes the direct resolver.
PResult PAnimationBlenderController::setInputObject(uint32_t index, PAnimationDataSource* source, PLinkHandler& handler)
{
    if (index >= m_inputCount)
        return PE_RESULT_ARGUMENT_OUT_OF_RANGE;
    PLinkProxy<PAnimationDataSource> proxy(&m_inputs[index]);
    return linkDataSource(proxy, source, handler);
}

PAnimationDataSource* PAnimationBlenderController::getInputSource(uint32_t index) const
{
    return index < m_inputCount ? m_inputs[index] : nullptr;
}

// Reads in the order saveInputs writes: the count attribute, the base data, then exactly that many
// BLENDERINPUT children. On success the parser stands on whatever follows the last input, which is
// where a derived class goes on reading.
PResult PAnimationBlenderController::loadInputs(PParser& parser)
{
    int32_t count = 0;
    // Bounds the count by the bytes left before anything is allocated: a count of 100 needs at
    // least 800 more bytes. The 64-bit product matters, as the largest int32_t times 8 does not
    // fit in 32 bits.
    if (!parser.getAttribute(s_inputCountIndex, &count) || count < 0 ||
        uint64_t(count) * c_minChildElementBytes > remainingBytes(parser))
        return PE_RESULT_CORRUPT_DATA_SOURCE;
    // The slots must have their final size before links are requested, since requestLink receives
    // a proxy to the address of a slot and a later resize would free that array.
    PResult result = setInputCount(uint32_t(count));
    if (result == PE_RESULT_NO_ERROR)
        result = loadBase(parser);
    for (uint32_t i = 0; i < m_inputCount && result == PE_RESULT_NO_ERROR; ++i)
    {
        if (parser.getCurrentElement() != &s_inputElement)
            return PE_RESULT_CORRUPT_DATA_SOURCE;
        const char* text = getTextAttribute(parser, s_inputIndex);
        if (text == nullptr)
            return PE_RESULT_CORRUPT_DATA_SOURCE;
        PLinkProxy<PAnimationDataSource> proxy(&m_inputs[i]);
        result = parser.requestLink(this, text, proxy);
        if (result == PE_RESULT_NO_ERROR && !leaveChild(parser))
            result = readFailure(parser);
    }
    return result;
}

// Writes one child per slot, including empty ones, so that the number of children equals
// inputCount and each input keeps its index when loaded again. The first error stops the writing
// and is returned.
PResult PAnimationBlenderController::saveInputs(PParser& parser)
{
    const int32_t count = int32_t(m_inputCount);
    PResult result = parser.writeAttribute(s_inputCountIndex, PE_ATTRIBUTE_KIND_INT, &count);
    if (result == PE_RESULT_NO_ERROR)
        result = saveBase(parser);
    for (uint32_t i = 0; i < m_inputCount && result == PE_RESULT_NO_ERROR; ++i)
    {
        PLinkProxy<PAnimationDataSource> proxy(&m_inputs[i]);
        result = parser.beginElement(&s_inputElement);
        if (result == PE_RESULT_NO_ERROR)
            result = parser.writeLinkAttribute(s_inputIndex, PE_ATTRIBUTE_KIND_LINK, &proxy);
        if (result == PE_RESULT_NO_ERROR)
            result = parser.endEmptyElement();
    }
    return result;
}

// ---- PAnimationWeightedBlenderController ----------------------------------------

int32_t PAnimationWeightedBlenderController::s_weightIndex = 0;
// Adds no attributes of its own; the weights are stored as BLENDERWEIGHT children after the
// inputs.
PElement PAnimationWeightedBlenderController::s_element("ANIMATIONWEIGHTEDBLENDERCONTROLLER",
                                                        &PObject::s_create<PAnimationWeightedBlenderController>,
                                                        &PAnimationBlenderController::s_element, nullptr, 0, 0);
PElement PAnimationWeightedBlenderController::s_weightElement("BLENDERWEIGHT", nullptr, nullptr, s_weightAttributes,
                                                              int32_t(sizeof(s_weightAttributes) /
                                                                      sizeof(s_weightAttributes[0])),
                                                              0);

PAnimationWeightedBlenderController::PAnimationWeightedBlenderController(PDatabase* database, const char* name)
    : PAnimationBlenderController(database, name)
{
}

// Frees just the weights. The base destructor runs afterwards and releases the input links and
// their array.
PAnimationWeightedBlenderController::~PAnimationWeightedBlenderController()
{
    PFree(m_weights);
    m_weights = nullptr;
}

const PElement* PAnimationWeightedBlenderController::getElement() const { return &s_element; }

bool PAnimationWeightedBlenderController::isTypeOf(const PElement* type) const
{
    return type != nullptr && s_element.isTypeOf(type);
}

// The base call sizes the clone through setInputCount, and this method relies on that reaching the
// weighted version, which also allocates the weights. The loop stops at the smaller of the two
// counts, so it cannot write past the clone's array.
PResult PAnimationWeightedBlenderController::cloneData(PObject* clone, PLinkHandler* handler)
{
    const PResult result = PAnimationBlenderController::cloneData(clone, handler);
    if (result != PE_RESULT_NO_ERROR)
        return result;
    PAnimationWeightedBlenderController* copy = static_cast<PAnimationWeightedBlenderController*>(clone);
    for (uint32_t i = 0; i < m_weightCount && i < copy->m_weightCount; ++i)
        copy->m_weights[i] = m_weights[i];
    return PE_RESULT_NO_ERROR;
}

// Keeps one weight for each input. Both steps that can fail come before the old weights are
// touched, so an error leaves the previous weights and their count in place. Weights {0.25, 0.75}
// resized to three become {0.25, 0.75, 0}, which means a new input contributes nothing until
// setWeight is called.
PResult PAnimationWeightedBlenderController::setInputCount(uint32_t count)
{
    // The weights already fit, but the base count is still passed on; the base returns at once if
    // it matches as well.
    if (count == m_weightCount)
        return PAnimationBlenderController::setInputCount(count);
    float* weights = nullptr;
    if (count > 0)
    {
        weights = static_cast<float*>(PMalloc(sizeof(float) * count));
        if (weights == nullptr)
            return PE_RESULT_OUT_OF_MEMORY;
    }
    const PResult result = PAnimationBlenderController::setInputCount(count);
    if (result != PE_RESULT_NO_ERROR)
    {
        // The new array has not been stored in the object yet, so it has to be freed here or it
        // would leak.
        PFree(weights);
        return result;
    }
    for (uint32_t i = 0; i < count; ++i)
        weights[i] = i < m_weightCount ? m_weights[i] : 0.0f;
    PFree(m_weights);
    m_weights = weights;
    m_weightCount = count;
    return PE_RESULT_NO_ERROR;
}

// Stores the value as given, without clamping or normalising. It reaches the evaluation at the
// next prepare, and switches inputs on or off at the next activate.
PResult PAnimationWeightedBlenderController::setWeight(uint32_t index, float weight)
{
    if (index >= m_weightCount)
        return PE_RESULT_ARGUMENT_OUT_OF_RANGE;
    m_weights[index] = weight;
    return PE_RESULT_NO_ERROR;
}

// An index without a weight reads as 0, the same value prepare pads with.
float PAnimationWeightedBlenderController::getWeight(uint32_t index) const
{
    return index < m_weightCount ? m_weights[index] : 0.0f;
}

// Rounds four bytes per input up to a multiple of 16 and adds 16 more. Five inputs take 20 bytes,
// rounded to 32, for a total of 48; no inputs give 16.
uint32_t PAnimationWeightedBlenderController::getParameterBlockSize() const
{
    return ((4 * uint32_t(getInputCount()) + 15) & ~15u) + 16;
}

// Fills the block that the evaluate function reads: the payload offset first, then the weights in
// input order from that offset on. The block must provide at least getParameterBlockSize bytes.
// Weights are copied, so a later setWeight does not alter a block already prepared.
void PAnimationWeightedBlenderController::prepare(PAnimationNetworkInstance*, void* parameterBlock, void*)
{
    if (parameterBlock == nullptr)
        return;
    PAnimationDataSourceUtil::writePayloadOffset(parameterBlock, PAnimationSlotKernels::c_payloadOffset);
    // The evaluation reads one weight per input: pad with zeros should the
    // two counts ever differ.
    float* payload =
        reinterpret_cast<float*>(static_cast<char*>(parameterBlock) + PAnimationSlotKernels::c_payloadOffset);
    const uint32_t inputs = uint32_t(getInputCount());
    for (uint32_t i = 0; i < inputs; ++i)
        payload[i] = i < m_weightCount ? m_weights[i] : 0.0f;
}

// Passes activation on to the inputs according to their weights. An input whose weight is above
// c_activeWeight is enabled and activated on every call, even if it was enabled before; a weight
// equal to the threshold counts as off.
void PAnimationWeightedBlenderController::activate()
{
    const uint32_t inputs = uint32_t(getInputCount());
    for (uint32_t i = 0; i < inputs; ++i)
    {
        PAnimationDataSource* input = getInputSource(i);
        if (input == nullptr)
            continue;
        // Has to be read before setEnabled overwrites it. It limits deactivate to inputs that were
        // on until now, so one that was already off is left alone.
        const bool wasEnabled = input->isEnabled();
        const bool enabled = getWeight(i) > c_activeWeight;
        input->setEnabled(enabled);
        if (enabled)
            input->activate();
        else if (wasEnabled)
            input->deactivate();
    }
}

// The returned kernel works on the block laid out by prepare, so a change to either must be
// matched in the other.
PAnimationEvaluateFunction PAnimationWeightedBlenderController::getEvaluateFunction() const
{
    return &PAnimationSlotKernels::evaluateWeightedBlend;
}

// Continues where loadInputs left the parser. No weight count is stored in the file:
// m_weightCount, set when the inputs were sized, decides how many BLENDERWEIGHT children must
// follow, and a missing one is reported as corrupt data. Anything after the weights is skipped.
PResult PAnimationWeightedBlenderController::load(PParser& parser)
{
    PResult result = loadInputs(parser);
    for (uint32_t i = 0; i < m_weightCount && result == PE_RESULT_NO_ERROR; ++i)
    {
        float weight = 0.0f;
        if (parser.getCurrentElement() != &s_weightElement || !parser.getAttribute(s_weightIndex, &weight))
            return PE_RESULT_CORRUPT_DATA_SOURCE;
        m_weights[i] = weight;
        if (!leaveChild(parser))
            result = readFailure(parser);
    }
    return result != PE_RESULT_NO_ERROR ? result : skipRestOfElement(parser);
}

// Weights go after all inputs, not interleaved with them, because load expects the two groups in
// that order.
PResult PAnimationWeightedBlenderController::save(PParser& parser)
{
    PResult result = saveInputs(parser);
    for (uint32_t i = 0; i < m_weightCount && result == PE_RESULT_NO_ERROR; ++i)
    {
        result = parser.beginElement(&s_weightElement);
        if (result == PE_RESULT_NO_ERROR)
            result = parser.writeAttribute(s_weightIndex, PE_ATTRIBUTE_KIND_FLOAT, &m_weights[i]);
        if (result == PE_RESULT_NO_ERROR)
            result = parser.endEmptyElement();
    }
    return result;
}

// The additive blender shares the load and save functions, as its weights and inputs are stored in
// the same form. If the first registration fails, the second is not attempted and the result is
// false.
bool PAnimationWeightedBlenderController::registerSerialization()
{
    return PObjectSerialization::registerType(&s_element, &loadWeighted, &saveWeighted) &&
           PObjectSerialization::registerType(&PAnimationAdditiveBlenderController::s_element, &loadWeighted,
                                              &saveWeighted);
}

// ---- PAnimationAdditiveBlenderController ----------------------------------------

PElement PAnimationAdditiveBlenderController::s_element("ANIMATIONADDITIVEBLENDERCONTROLLER",
                                                        &PObject::s_create<PAnimationAdditiveBlenderController>,
                                                        &PAnimationWeightedBlenderController::s_element, nullptr, 0, 0);

PAnimationAdditiveBlenderController::PAnimationAdditiveBlenderController(PDatabase* database, const char* name)
    : PAnimationWeightedBlenderController(database, name)
{
}

const PElement* PAnimationAdditiveBlenderController::getElement() const { return &s_element; }

bool PAnimationAdditiveBlenderController::isTypeOf(const PElement* type) const
{
    return type != nullptr && s_element.isTypeOf(type);
}

// Swaps the kernel while still using the inherited weights, so the additive kernel has to accept
// the same block layout as the weighted one.
PAnimationEvaluateFunction PAnimationAdditiveBlenderController::getEvaluateFunction() const
{
    return &PAnimationSlotKernels::evaluateAdditiveBlend;
}

// ---- PAnimationSwitchBlenderController ------------------------------------------

int32_t PAnimationSwitchBlenderController::s_timeControllerIndex = 0;
// Has the weighted element as its parent and adds the timeController attribute on top of it.
PElement PAnimationSwitchBlenderController::s_element(
    "ANIMATIONSWITCHBLENDERCONTROLLER", &PObject::s_create<PAnimationSwitchBlenderController>,
    &PAnimationWeightedBlenderController::s_element, s_switchAttributes,
    int32_t(sizeof(s_switchAttributes) / sizeof(s_switchAttributes[0])), 0);

PAnimationSwitchBlenderController::PAnimationSwitchBlenderController(PDatabase* database, const char* name)
    : PAnimationWeightedBlenderController(database, name)
{
}

const PElement* PAnimationSwitchBlenderController::getElement() const { return &s_element; }

bool PAnimationSwitchBlenderController::isTypeOf(const PElement* type) const
{
    return type != nullptr && s_element.isTypeOf(type);
}

// ---- PAnimationTransitionController ---------------------------------------------

int32_t PAnimationTransitionController::s_timeControllerIndex = 0;
// Like the switch blender, this extends the weighted element with a timeController attribute, but
// it keeps a separate index variable, so the two types can hold different attribute indices.
PElement PAnimationTransitionController::s_element(
    "ANIMATIONTRANSITIONCONTROLLER", &PObject::s_create<PAnimationTransitionController>,
    &PAnimationWeightedBlenderController::s_element, s_transitionAttributes,
    int32_t(sizeof(s_transitionAttributes) / sizeof(s_transitionAttributes[0])), 0);

PAnimationTransitionController::PAnimationTransitionController(PDatabase* database, const char* name)
    : PAnimationWeightedBlenderController(database, name)
{
}

const PElement* PAnimationTransitionController::getElement() const { return &s_element; }

bool PAnimationTransitionController::isTypeOf(const PElement* type) const
{
    return type != nullptr && s_element.isTypeOf(type);
}

} // namespace PSSG
