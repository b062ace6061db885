// PSSGTimeController.cpp
#include "scenegraph/animation/PSSGTimeController.h"

#include "scenegraph/core/PSSGDatabase.h"
#include "scenegraph/core/PSSGElement.h"
#include "scenegraph/core/PSSGElementCatalogue.h"
#include "scenegraph/core/PSSGLinkProxy.h"
#include "scenegraph/core/PSSGLinkResolver.h"
#include "scenegraph/io/PSSGDatabaseReadWrite.h"
#include "scenegraph/io/PSSGParser.h"
#include "scenegraph/os/PSSGError.h"

#include <cmath>
#include <cstring>

namespace PSSG
{
namespace
{
// Seconds since the scene graph started; advanced by the frame.
float s_globalTime = 0.0f;

// The sizes in the header count the terminator: "Parent Time Controller" is 22 characters, so its
// constant must be 23, and "Time" needs 5. The asserts stop the build when a text changes without
// its constant.
const char c_inputName[] = "Parent Time Controller";
const char c_outputName[] = "Time";
static_assert(sizeof(c_inputName) == PTimeController::c_inputNameSize);
static_assert(sizeof(c_outputName) == PTimeController::c_outputNameSize);

// Copies a name with its terminator: 1 for a null buffer, 17 when it does
// not fit.
PResult copyName(const char* name, uint32_t nameSize, char* buffer, uint32_t size)
{
    // Both checks come before the copy, so a refused call leaves the buffer untouched. A name is
    // never cut short: "Time" into a 4-byte buffer is refused because the terminator would not
    // fit.
    if (buffer == nullptr)
        return PE_RESULT_NULL_POINTER_ARGUMENT;
    if (size < nameSize)
        return PE_RESULT_INSUFFICIENT_DATA;
    std::memcpy(buffer, name, nameSize);
    return PE_RESULT_NO_ERROR;
}

// controller and its parents, nearest first, at most c_maxParentChain of
// them. The answer is the number stored; *complete is false when the chain
// went on beyond the bound (it loops or is absurdly long).
int32_t collectChain(const PTimeController* controller, const PTimeController** chain, bool* complete)
{
    int32_t count = 0;
    *complete = true;
    for (const PTimeController* node = controller; node != nullptr; node = node->getParentController())
    {
        // The test comes before the store, so chain needs room for exactly c_maxParentChain
        // pointers. A chain of just that length still counts as complete, because the loop then
        // ends on the null parent and not here.
        if (count == PTimeController::c_maxParentChain)
        {
            *complete = false;
            break;
        }
        chain[count++] = node;
    }
    return count;
}

// Reads the link text and the two floats of a controller's start tag; all
// three must be there.
bool readAttributes(PParser& parser, int32_t parentIndex, const char** parentText, int32_t firstIndex, float* first,
                    int32_t secondIndex, float* second)
{
    // The attribute's declared kind is checked first, so the text pointer is only asked for when
    // the definition really is a text.
    const PAttributeDefinition* definition = PElement::getAttributeByIndex(parentIndex);
    if (definition == nullptr || !definition->isTextKind())
        return false;
    // The tests run left to right and stop at the first failure, so the outputs may be partly
    // filled when the answer is false. Callers should pass locals, as loadWithFloats does.
    return parser.getAttribute(parentIndex, parentText) && *parentText != nullptr &&
           parser.getAttribute(firstIndex, first) && parser.getAttribute(secondIndex, second);
}

// The plain controller has nothing of its own in files: the object base.
PResult loadPlain(PObject& object, PParser& parser)
{
    // The rest of the element is skipped only after the base has loaded; otherwise the base's
    // error goes back unchanged.
    const PResult result = PObjectSerialization::loadBase(object, parser);
    return result != PE_RESULT_NO_ERROR ? result : skipRestOfElement(parser);
}
PResult savePlain(PObject& object, PParser& parser) { return PObjectSerialization::saveBase(object, parser); }

PResult loadInterval(PObject& object, PParser& parser)
{
    // The cast is unchecked. It holds because registerSerialization pairs this function with the
    // interval controller's own element; the other wrappers here rely on the same pairing.
    return static_cast<PTimeIntervalController&>(object).load(parser);
}
PResult saveInterval(PObject& object, PParser& parser)
{
    return static_cast<PTimeIntervalController&>(object).save(parser);
}
PResult loadScaleOffset(PObject& object, PParser& parser)
{
    return static_cast<PTimeScaleOffsetController&>(object).load(parser);
}
PResult saveScaleOffset(PObject& object, PParser& parser)
{
    return static_cast<PTimeScaleOffsetController&>(object).save(parser);
}

// Each row ties an attribute name to the static index that load and save later hand to the parser.
// The parent is declared as a string because readAttributes wants its link text, which requestLink
// then turns into a link.
PAttributeDefinition s_intervalAttributes[] = {
    {"parent", &PTimeIntervalController::s_parentIndex, PE_ATTRIBUTE_KIND_STRING},
    {"localBase", &PTimeIntervalController::s_localBaseIndex, PE_ATTRIBUTE_KIND_FLOAT},
    {"localRange", &PTimeIntervalController::s_localRangeIndex, PE_ATTRIBUTE_KIND_FLOAT},
};
PAttributeDefinition s_scaleOffsetAttributes[] = {
    {"parent", &PTimeScaleOffsetController::s_parentIndex, PE_ATTRIBUTE_KIND_STRING},
    {"scale", &PTimeScaleOffsetController::s_scaleIndex, PE_ATTRIBUTE_KIND_FLOAT},
    {"offset", &PTimeScaleOffsetController::s_offsetIndex, PE_ATTRIBUTE_KIND_FLOAT},
};
} // namespace

// ---- PTimeController ------------------------------------------------------------

PElement PTimeController::s_element("TIMECONTROLLER", &PObject::s_create<PTimeController>, &PObject::s_element, nullptr,
                                    0, 0);

PTimeController::PTimeController(PDatabase* database, const char* name) : PObject(database, name) {}

PTimeController::~PTimeController() = default;

const PElement* PTimeController::getElement() const { return &s_element; }

bool PTimeController::isTypeOf(const PElement* type) const { return type != nullptr && s_element.isTypeOf(type); }

int32_t PTimeController::getInputCount() const { return 0; }

PObject* PTimeController::getInput(int32_t) const { return nullptr; }

// A plain controller has no input slots, so each index is refused, even with a null target.
// PParentTimeController replaces this group of input methods with a single slot 0.
PResult PTimeController::setInput(int32_t, PObject*) { return PE_RESULT_ARGUMENT_OUT_OF_RANGE; }

bool PTimeController::hasInput(int32_t) const { return false; }

PResult PTimeController::getInputName(int32_t, char*, uint32_t) const { return PE_RESULT_ARGUMENT_OUT_OF_RANGE; }

int32_t PTimeController::getOutputCount() const { return 1; }

PResult PTimeController::getOutputName(int32_t index, char* buffer, uint32_t size) const
{
    if (index != 0)
        return PE_RESULT_ARGUMENT_OUT_OF_RANGE;
    return copyName(c_outputName, c_outputNameSize, buffer, size);
}

// Runs in two passes: accept is asked from this controller up to the root, then visit is called
// from the root down. With A under B under C the order is accept A, B, C, then visit C, B, A. One
// refusal, or a chain beyond the bound, returns false before any visit has been made.
bool PTimeController::visit(PTimeControllerVisitor& visitor, void* arguments)
{
    const PTimeController* chain[c_maxParentChain];
    bool complete = true;
    const int32_t count = collectChain(this, chain, &complete);
    if (!complete)
        return false;
    for (int32_t i = 0; i < count; ++i)
    {
        // The casts only undo the const that collectChain adds for evaluateTime's sake; this
        // method itself is not const.
        if (!visitor.accept(const_cast<PTimeController*>(chain[i]), arguments))
            return false;
    }
    for (int32_t i = count - 1; i >= 0; --i)
        visitor.visit(const_cast<PTimeController*>(chain[i]), arguments);
    return true;
}

float PTimeController::evaluateTime() const
{
    // Iterative, top-down: a recursive walk up the parents is what let a
    // looping chain overflow the stack.
    const PTimeController* chain[c_maxParentChain];
    bool complete = true;
    const int32_t count = collectChain(this, chain, &complete);
    // The global time is the input of the topmost collected controller, and each result feeds the
    // next one down. With a global time of 3, a plain root gives 3 and a scale-offset child with
    // scale 2 and offset 1 gives 3 * 2 + 1 = 7. The complete flag is not consulted, so a chain cut
    // at the bound still yields a number, computed from the collected part alone.
    float time = s_globalTime;
    for (int32_t i = count - 1; i >= 0; --i)
        time = chain[i]->applyTime(time);
    return time;
}

PTimeController* PTimeController::getParentController() const { return nullptr; }

// The argument is ignored: a plain controller has no parent and so is the source of time for those
// below it.
float PTimeController::applyTime(float) const { return s_globalTime; }

// Walks from candidate upwards looking for this controller. If A already has parent B, asking B
// about A visits A, then B, and answers true. A candidate equal to this is caught on the first
// step, and a null candidate answers false. The step count also ends the walk when the parents
// loop among themselves without passing through this controller.
bool PTimeController::wouldCloseCycle(const PTimeController* candidate) const
{
    int32_t steps = 0;
    for (const PTimeController* node = candidate; node != nullptr; node = node->getParentController())
    {
        // A chain longer than the bound is refused as if it looped: it can
        // be neither evaluated nor visited whole.
        if (node == this || ++steps > c_maxParentChain)
            return true;
    }
    return false;
}

// Catches loops that came in through load or cloneData, which link without a cycle test. If A and
// B are each other's parent, fixing A cuts A's link; B's chain then ends at A, so a later fix-up
// of B keeps its link.
PResult PTimeController::fixup()
{
    PTimeController* parent = getParentController();
    if (parent == nullptr || !wouldCloseCycle(parent))
        return PE_RESULT_NO_ERROR;
    PError::setLastError("Time controller %s: its parent chain loops back to it; the parent link is cut",
                         getName() != nullptr ? getName() : "");
    // In PParentTimeController this reaches setParent with null, which skips the cycle test, so
    // the existing loop cannot block the cut. The invalid-link result is returned even though the
    // controller is usable again as a root.
    setInput(0, nullptr);
    return PE_RESULT_INVALID_LINK;
}

PResult PTimeController::advanceGlobalTime(float seconds)
{
    // Written as a negated comparison so that NaN is refused along with negative steps; a single
    // NaN added to the sum would stay in it until resetGlobalTime. A step of zero is accepted.
    if (!(seconds >= 0.0f))
        return PE_RESULT_ARGUMENT_OUT_OF_RANGE;
    s_globalTime += seconds;
    return PE_RESULT_NO_ERROR;
}

float PTimeController::getGlobalTime() { return s_globalTime; }

void PTimeController::resetGlobalTime() { s_globalTime = 0.0f; }

bool PTimeController::registerSerialization()
{
    // The hierarchy-node class is not built: derive from its catalogue
    // record so that type tests against "ANIMATIONHIERARCHYNODE" hold.
    if (s_element.m_parent == &PObject::s_element)
    {
        if (PElement* base = PElementCatalogue::getElement("ANIMATIONHIERARCHYNODE"))
            s_element.m_parent = base;
    }
    // Registration stops at the first type that fails, so a false answer can leave the earlier
    // types registered.
    return PObjectSerialization::registerType(&s_element, &loadPlain, &savePlain) &&
           PObjectSerialization::registerType(&PTimeIntervalController::s_element, &loadInterval, &saveInterval) &&
           PObjectSerialization::registerType(&PTimeScaleOffsetController::s_element, &loadScaleOffset,
                                              &saveScaleOffset);
}

// ---- PParentTimeController ------------------------------------------------------

PParentTimeController::PParentTimeController(PDatabase* database, const char* name)
    : PTimeController(database, name), m_parent(nullptr)
{
}

// The link is released while m_parent still exists, before the base destructors run. After
// removeAllUserData the pointer is already null, so the link is not released twice.
PParentTimeController::~PParentTimeController()
{
    if (m_parent != nullptr)
    {
        PLinkProxy<PTimeController> proxy(&m_parent);
        PLinkResolver::releaseLink(this, proxy);
        m_parent = nullptr;
    }
}

int32_t PParentTimeController::getInputCount() const { return 1; }

PObject* PParentTimeController::getInput(int32_t index) const { return index == 0 ? m_parent : nullptr; }

PResult PParentTimeController::setInput(int32_t index, PObject* target)
{
    if (index != 0)
        return PE_RESULT_ARGUMENT_OUT_OF_RANGE;
    // The type test has to come before the cast below, which is unchecked. Null passes and means
    // that the parent is to be removed.
    if (target != nullptr && !target->isTypeOf(&PTimeController::s_element))
        return PE_RESULT_OBJECT_OF_WRONG_TYPE;
    return setParent(static_cast<PTimeController*>(target), PLinkHandlerLinkResolver::s_singleton);
}

// Tells whether the slot exists, not whether a parent is linked; getInput gives null for an empty
// slot 0.
bool PParentTimeController::hasInput(int32_t index) const { return index == 0; }

PResult PParentTimeController::getInputName(int32_t index, char* buffer, uint32_t size) const
{
    if (index != 0)
        return PE_RESULT_ARGUMENT_OUT_OF_RANGE;
    return copyName(c_inputName, c_inputNameSize, buffer, size);
}

void PParentTimeController::removeAllUserData()
{
    if (m_parent != nullptr)
    {
        PLinkProxy<PTimeController> proxy(&m_parent);
        PLinkResolver::releaseLink(this, proxy);
        m_parent = nullptr;
    }
    // The base runs last, once this class has given up its own link.
    PTimeController::removeAllUserData();
}

PResult PParentTimeController::setParent(PTimeController* parent, PLinkHandler& handler)
{
    // The test must precede the link, since afterwards the loop would already exist. A refusal
    // leaves the current parent in place. Null needs no test and goes straight to the handler.
    if (parent != nullptr && wouldCloseCycle(parent))
        return PE_RESULT_INVALID_ARGUMENT;
    PLinkProxy<PTimeController> proxy(&m_parent);
    return handler.link(this, parent, proxy);
}

PResult PParentTimeController::cloneData(PObject* clone, PLinkHandler* handler)
{
    if (clone == nullptr || handler == nullptr)
        return PE_RESULT_NULL_POINTER_ARGUMENT;
    PResult result = PTimeController::cloneData(clone, handler);
    // Without a parent there is nothing to link, so the base's success is returned and the copy's
    // own parent is left as it was.
    if (result != PE_RESULT_NO_ERROR || m_parent == nullptr)
        return result;
    // The handler may defer the link until every copy exists, so the cycle
    // test is left to the fix-up of the copy.
    PParentTimeController* copy = static_cast<PParentTimeController*>(clone);
    PLinkProxy<PTimeController> proxy(&copy->m_parent);
    // The link is requested to the original's parent; which object the copy ends up with is the
    // handler's decision.
    return handler->link(copy, m_parent, proxy);
}

PResult PParentTimeController::loadWithFloats(PParser& parser, int32_t parentIndex, int32_t firstIndex, float& first,
                                              int32_t secondIndex, float& second)
{
    const char* parentText = nullptr;
    float firstValue = 0.0f;
    float secondValue = 0.0f;
    // The floats are read into locals, so a missing attribute leaves both members unchanged. Once
    // all three are present the members are set, and they keep the new values even if the link
    // request or the base load then fails.
    if (!readAttributes(parser, parentIndex, &parentText, firstIndex, &firstValue, secondIndex, &secondValue))
        return PE_RESULT_CORRUPT_DATA_SOURCE;
    first = firstValue;
    second = secondValue;
    PLinkProxy<PTimeController> proxy(&m_parent);
    PResult result = parser.requestLink(this, parentText, proxy);
    if (result != PE_RESULT_NO_ERROR)
        return result;
    result = PObjectSerialization::loadBase(*this, parser);
    return result != PE_RESULT_NO_ERROR ? result : skipRestOfElement(parser);
}

PResult PParentTimeController::saveWithFloats(PParser& parser, int32_t parentIndex, int32_t firstIndex, float first,
                                              int32_t secondIndex, float second)
{
    // The parent goes out through a proxy as a link, while the two floats are written from this
    // call's own copies. Each step runs only if the one before succeeded, and the first error is
    // returned. The attributes come before the base's part, matching the order in loadWithFloats.
    PLinkProxy<PTimeController> proxy(&m_parent);
    PResult result = parser.writeLinkAttribute(parentIndex, PE_ATTRIBUTE_KIND_LINK, &proxy);
    if (result == PE_RESULT_NO_ERROR)
        result = parser.writeAttribute(firstIndex, PE_ATTRIBUTE_KIND_FLOAT, &first);
    if (result == PE_RESULT_NO_ERROR)
        result = parser.writeAttribute(secondIndex, PE_ATTRIBUTE_KIND_FLOAT, &second);
    if (result == PE_RESULT_NO_ERROR)
        result = PObjectSerialization::saveBase(*this, parser);
    return result;
}

// ---- PTimeIntervalController ----------------------------------------------------

int32_t PTimeIntervalController::s_parentIndex = 0;
int32_t PTimeIntervalController::s_localBaseIndex = 0;
int32_t PTimeIntervalController::s_localRangeIndex = 0;
PElement PTimeIntervalController::s_element("TIMEINTERVALCONTROLLER", &PObject::s_create<PTimeIntervalController>,
                                            &PTimeController::s_element, s_intervalAttributes,
                                            int32_t(sizeof(s_intervalAttributes) / sizeof(s_intervalAttributes[0])), 0);

// A range of 0 makes applyTime answer 0 until a range is loaded or copied. The start time has no
// attribute in the table above, so load leaves it alone and cloneData is what carries it to a
// copy.
PTimeIntervalController::PTimeIntervalController(PDatabase* database, const char* name)
    : PParentTimeController(database, name), m_startTime(0.0f), m_localBase(0.0f), m_localRange(0.0f)
{
}

const PElement* PTimeIntervalController::getElement() const { return &s_element; }

bool PTimeIntervalController::isTypeOf(const PElement* type) const
{
    return type != nullptr && s_element.isTypeOf(type);
}

float PTimeIntervalController::applyTime(float parentTime) const
{
    // A zero range is answered first because fmod with a zero divisor gives NaN. The answer is
    // plain 0, not the local base.
    if (m_localRange == 0.0f)
        return 0.0f;
    const float sign = m_localRange < 0.0f ? -1.0f : 1.0f;
    const float range = std::fabs(m_localRange);
    // The remainder takes the sign of the elapsed time, so times before the start are shifted up
    // by one range. With start 0, base 10 and range 4, parent time 6 leaves 2 and gives 12, while
    // parent time -1 leaves -1, becomes 3 and gives 13. With range -4 the same parent time 6 runs
    // backwards from the base: 10 - 2 = 8.
    float wrapped = std::fmod(parentTime - m_startTime, range);
    if (wrapped < 0.0f)
        wrapped += range;
    return m_localBase + sign * wrapped;
}

PResult PTimeIntervalController::cloneData(PObject* clone, PLinkHandler* handler)
{
    // This call also checks clone and handler for null, so the cast below may follow without a
    // test of its own. The clone must be an interval controller, as the cast does not verify it.
    // On failure the three times are not copied.
    const PResult result = PParentTimeController::cloneData(clone, handler);
    if (result != PE_RESULT_NO_ERROR)
        return result;
    PTimeIntervalController* copy = static_cast<PTimeIntervalController*>(clone);
    copy->m_startTime = m_startTime;
    copy->m_localBase = m_localBase;
    copy->m_localRange = m_localRange;
    return PE_RESULT_NO_ERROR;
}

PResult PTimeIntervalController::load(PParser& parser)
{
    // The members are passed by reference and are written only after all three attributes have
    // been read.
    return loadWithFloats(parser, s_parentIndex, s_localBaseIndex, m_localBase, s_localRangeIndex, m_localRange);
}

PResult PTimeIntervalController::save(PParser& parser)
{
    return saveWithFloats(parser, s_parentIndex, s_localBaseIndex, m_localBase, s_localRangeIndex, m_localRange);
}

// ---- PTimeScaleOffsetController -------------------------------------------------

int32_t PTimeScaleOffsetController::s_parentIndex = 0;
int32_t PTimeScaleOffsetController::s_scaleIndex = 0;
int32_t PTimeScaleOffsetController::s_offsetIndex = 0;
PElement PTimeScaleOffsetController::s_element(
    "TIMESCALEOFFSETCONTROLLER", &PObject::s_create<PTimeScaleOffsetController>, &PTimeController::s_element,
    s_scaleOffsetAttributes, int32_t(sizeof(s_scaleOffsetAttributes) / sizeof(s_scaleOffsetAttributes[0])), 0);

// Scale 1 and offset 0 pass the parent's time through unchanged.
PTimeScaleOffsetController::PTimeScaleOffsetController(PDatabase* database, const char* name)
    : PParentTimeController(database, name), m_scale(1.0f), m_offset(0.0f)
{
}

const PElement* PTimeScaleOffsetController::getElement() const { return &s_element; }

bool PTimeScaleOffsetController::isTypeOf(const PElement* type) const
{
    return type != nullptr && s_element.isTypeOf(type);
}

// The offset is added after scaling, so it is in this controller's time and not the parent's:
// scale 0.5 and offset 2 turn 10 into 7. For that reason, swapping two such controllers in a chain
// generally changes the result.
float PTimeScaleOffsetController::applyTime(float parentTime) const { return parentTime * m_scale + m_offset; }

PResult PTimeScaleOffsetController::cloneData(PObject* clone, PLinkHandler* handler)
{
    // As in the interval controller, the null checks and the parent link are done here first, and
    // an error leaves the copy's scale and offset as they were.
    const PResult result = PParentTimeController::cloneData(clone, handler);
    if (result != PE_RESULT_NO_ERROR)
        return result;
    PTimeScaleOffsetController* copy = static_cast<PTimeScaleOffsetController*>(clone);
    copy->m_scale = m_scale;
    copy->m_offset = m_offset;
    return PE_RESULT_NO_ERROR;
}

PResult PTimeScaleOffsetController::load(PParser& parser)
{
    return loadWithFloats(parser, s_parentIndex, s_scaleIndex, m_scale, s_offsetIndex, m_offset);
}

PResult PTimeScaleOffsetController::save(PParser& parser)
{
    return saveWithFloats(parser, s_parentIndex, s_scaleIndex, m_scale, s_offsetIndex, m_offset);
}

} // namespace PSSG
