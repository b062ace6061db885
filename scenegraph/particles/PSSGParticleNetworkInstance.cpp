// PSSGParticleNetworkInstance.cpp
#include "scenegraph/particles/PSSGParticleNetworkInstance.h"

#include "scenegraph/core/PSSGDatabase.h"
#include "scenegraph/core/PSSGElement.h"
#include "scenegraph/io/PSSGDatabaseReadWrite.h"
#include "scenegraph/io/PSSGParser.h"
#include "scenegraph/modifiers/PSSGModifierNetwork.h"
#include "scenegraph/os/PSSGError.h"
#include "scenegraph/os/PSSGOS.h"
#include "scenegraph/particles/PSSGParticleBehavior.h"
#include "scenegraph/particles/PSSGParticleSystem.h"
#include "scenegraph/renderdata/PSSGDataBlock.h"
#include "scenegraph/renderdata/PSSGRenderDataSource.h"
#include "scenegraph/renderdata/PSSGRenderStream.h"

#include <cfloat>
#include <cstring>

namespace PSSG
{
namespace
{
// What the accessors answer for a node without behaviour.
const float c_zeroVector[4] = {0.0f, 0.0f, 0.0f, 0.0f};

// The cast is unchecked: it holds because registerSerialization hands this function out only for
// the element of PParticleModifierNetworkInstance and that of its instanced-geometry subclass,
// which has no data of its own to read.
PResult loadFunction(PObject& object, PParser& parser)
{
    return static_cast<PParticleModifierNetworkInstance&>(object).load(parser);
}

PResult saveFunction(PObject& object, PParser& parser)
{
    // Same precondition as loadFunction: the object must be a particle network instance or derive
    // from one.
    return static_cast<PParticleModifierNetworkInstance&>(object).save(parser);
}

// The per-instance data fields the registration of modifier declares;
// null (count 0) when the modifier has no particle registration.
const PParticleInstanceDataField* fieldsOf(const PModifier* modifier, uint32_t* count)
{
    // Templates are searched before modifier entries, so a modifier registered both ways answers
    // with its template's fields.
    if (const PParticleSystemTemplate* t = PParticleSystem::findParticleSystemTemplate(modifier))
    {
        *count = t->getInstanceDataFieldCount();
        return t->getInstanceDataFields();
    }
    if (PParticleModifierEntry* e = PParticleSystem::findParticleModifierEntry(modifier))
    {
        *count = e->getInstanceDataFieldCount();
        return e->getInstanceDataFields();
    }
    *count = 0;
    // The count is 0 here, so a caller that loops up to it never touches the null array.
    return nullptr;
}
} // namespace

// Each descriptor names its parent's, which is what lets isTypeOf accept a derived object.
// forEachNetworkInstance and cloneData depend on this to treat the instanced-geometry kind as a
// particle network instance too.
PElement PParticleModifierNetworkInstance::s_element("PARTICLEMODIFIERNETWORKINSTANCE",
                                                     &PObject::s_create<PParticleModifierNetworkInstance>,
                                                     &PModifierNetworkInstance::s_element, nullptr, 0, 0);
PElement PParticleModifierNetworkInstanceInstancedGeometry::s_element(
    "PARTICLEMODIFIERNETWORKINSTANCEINSTANCEDGEOMETRY",
    &PObject::s_create<PParticleModifierNetworkInstanceInstancedGeometry>, &PParticleModifierNetworkInstance::s_element,
    nullptr, 0, 0);
PElement PParticleEmitterNode::s_element("PARTICLEEMITTERNODE", &PObject::s_create<PParticleEmitterNode>,
                                         &PRenderNode::s_element, nullptr, 0, 0);
PElement PVisibleParticleEmitterNode::s_element("VISIBLEPARTICLEEMITTERNODE",
                                                &PObject::s_create<PVisibleParticleEmitterNode>,
                                                &PVisibleRenderNode::s_element, nullptr, 0, 0);

// ---- Network instance ---------------------------------------------------------------

PParticleModifierNetworkInstance::PParticleModifierNetworkInstance(PDatabase* database, const char* name)
    : PModifierNetworkInstance(database, name)
{
}

PParticleModifierNetworkInstance::~PParticleModifierNetworkInstance()
{
    // A run still in flight may read the behaviour.
    finishProcessing();
    // Both pointers lie inside the state block, so they are only dropped here and not freed; the
    // behaviour below is what this class deletes itself.
    m_bounds = nullptr;
    m_boundsFlag = nullptr;
    delete m_behaviour;
    m_behaviour = nullptr;
}

const PElement* PParticleModifierNetworkInstance::getElement() const { return &s_element; }

bool PParticleModifierNetworkInstance::isTypeOf(const PElement* type) const
{
    return type != nullptr && s_element.isTypeOf(type);
}

PResult PParticleModifierNetworkInstance::setBehaviour(PParticleModifierBehavior* behaviour)
{
    // This test must come before the delete: setting the behaviour that is already held would
    // otherwise destroy it and then keep the dangling pointer.
    if (behaviour == m_behaviour)
        return PE_RESULT_NO_ERROR;
    delete m_behaviour;
    m_behaviour = behaviour;
    if (behaviour == nullptr)
        return PE_RESULT_NO_ERROR;
    // Walks from this instance up its chain of owners looking for the new behaviour. Making the
    // instance own an object that already owns it, directly or further up, would close a ring in
    // the ownership.
    bool ownerCycle = static_cast<PObject*>(behaviour) == this;
    for (const PObject* owner = getOwnerObject(); owner != nullptr && !ownerCycle; owner = owner->getOwnerObject())
        ownerCycle = owner == behaviour;
    // When either condition fails the pointer is still kept in m_behaviour, only the owner link is
    // left unset. Success is returned in both cases.
    if (behaviour->getDatabase() == getDatabase() && !ownerCycle)
        behaviour->setOwnerObject(this);
    return PE_RESULT_NO_ERROR;
}

float PParticleModifierNetworkInstance::getTimeStep(float time)
{
    // Stays 0 on the first call, when no earlier time is known, so a system that starts late does
    // not jump ahead by the whole time that has passed.
    float step = 0.0f;
    if (m_lastTime > 0.0f)
    {
        // With a last time of 10.0 and a time of 10.5 the difference is 0.5, cut to about 0.0667.
        // With a time of 10.02 the step is the plain 0.02.
        step = time - m_lastTime;
        if (step > c_maxTimeStep)
            step = c_maxTimeStep;
    }
    // The full time is stored even when the step was cut, so the part cut off is dropped and not
    // made up in later steps.
    m_lastTime = time;
    return step;
}

uint32_t PParticleModifierNetworkInstance::takeWholeEmissions()
{
    // A remainder of 2.75 gives 2 and leaves 0.75 for a later call. The test above 0 matters
    // because converting a negative float to an unsigned integer is undefined; a negative
    // remainder yields 0 particles and stays as it is.
    const uint32_t whole = m_emissionRemainder > 0.0f ? uint32_t(m_emissionRemainder) : 0u;
    m_emissionRemainder -= float(whole);
    return whole;
}

void PParticleModifierNetworkInstance::resetParticles(float time)
{
    // Done before the early returns, so the clock restarts even when there is no lifetime stream
    // to clear.
    m_lastTime = time;
    PRenderDataSource* source = getSource(0);
    if (source == nullptr)
        return;
    const uint32_t index = source->findStreamByRenderType(&PParticleSystem::s_particleLifetime, 0);
    PRenderStream* stream = source->getStream(index);
    // A missing stream and a stream without memory both end as null here and return before the
    // wait, since there is nothing to clear.
    auto* data = stream != nullptr ? static_cast<uint8_t*>(stream->getDataAddress()) : nullptr;
    if (data == nullptr)
        return;
    const PDataBlockStreamDefinition* definition = stream->getStreamDefinition();
    const PDataBlock* block = stream->getDataBlock();
    // The worker's job writes these streams: wait it out without blocking
    // in the pool, then collect it.
    while (isProcessingPending())
        PSSGOS::sleep(c_pollMilliseconds);
    // Must stay between the wait and the clearing: a job that still ran could write lifetimes back
    // over the zeros.
    finishProcessing();
    // Size of one value, whereas m_stride is the distance between two values. With a size of 4 and
    // a stride of 32, bytes 0 to 3, 32 to 35 and so on are cleared, and the other streams that
    // share the block keep their contents.
    const uint32_t size = definition->m_dataType->m_elementSize;
    for (uint32_t e = 0; e < block->getElementCount(); ++e)
        std::memset(data + size_t(e) * definition->m_stride, 0, size);
}

void PParticleModifierNetworkInstance::setUpBounds()
{
    // Cleared first, because the early return and a search without a match must not leave pointers
    // into an earlier state block.
    m_bounds = nullptr;
    m_boundsFlag = nullptr;
    const PModifierNetwork* network = getNetwork();
    auto* state = static_cast<uint8_t*>(getStateBlock());
    if (network == nullptr || state == nullptr)
        return;
    // The loop runs to the end instead of stopping at a match, so a later entry replaces the box
    // found in an earlier one.
    for (uint32_t e = 0; e < network->getModifierCount(); ++e)
    {
        const PModifierNetworkEntry* entry = network->getEntry(e);
        const PModifier* modifier = entry != nullptr ? entry->m_modifier : nullptr;
        // Without state there is no room for a box, so the registration is not even looked up.
        if (modifier == nullptr || modifier->getStateSize() == 0)
            continue;
        uint32_t fieldCount = 0;
        const PParticleInstanceDataField* fields = fieldsOf(modifier, &fieldCount);
        for (uint32_t f = 0; f < fieldCount; ++f)
        {
            // The size test below covers the box and the flag after it: a field at offset 16 needs
            // 16 + 32 + 4 = 52 bytes of state. The sum is taken in 64 bits so that a large offset
            // cannot wrap and pass. A field that does not fit ends the search in this entry and
            // leaves a box found earlier in place.
            const PParticleInstanceDataField& field = fields[f];
            if (field.m_renderType != &PParticleSystem::s_particlePosition || field.m_subIndex != 0)
                continue;
            // The box and its flag must lie inside the entry's state.
            if (uint64_t(field.m_offset) + c_boundsFlagOffset + sizeof(uint32_t) > modifier->getStateSize())
                break;
            // The state block holds the states of the network's entries one after another by
            // m_stateOffset, and the field offset counts from the start of the entry's own state.
            uint8_t* box = state + entry->m_stateOffset + field.m_offset;
            m_bounds = reinterpret_cast<PVector4*>(box);
            m_boundsFlag = reinterpret_cast<uint32_t*>(box + c_boundsFlagOffset);
            // The first corner is the minimum and the second the maximum. Until the simulation
            // writes real corners the box spans everything, so computeBounds yields an unlimited
            // box and not an empty one.
            m_bounds[0] = PVector4{-FLT_MAX, -FLT_MAX, -FLT_MAX, -FLT_MAX};
            m_bounds[1] = PVector4{FLT_MAX, FLT_MAX, FLT_MAX, FLT_MAX};
            *m_boundsFlag = 1;
            // Leaves only the loop over the fields; the search goes on with the next network
            // entry.
            break;
        }
    }
}

PResult PParticleModifierNetworkInstance::setNetwork(PModifierNetwork* network, bool replaceBindings)
{
    const PResult result = PModifierNetworkInstance::setNetwork(network, replaceBindings);
    // Runs whatever the base answered, unlike in settleStreams and fixup, so that the pointers are
    // looked up again in whichever state block the instance has after the call.
    setUpBounds();
    return result;
}

PResult PParticleModifierNetworkInstance::settleStreams()
{
    const PResult result = PModifierNetworkInstance::settleStreams();
    if (result != PE_RESULT_NO_ERROR)
        return result;
    // Besides finding the field again, this sets the box back to infinite and the flag to 1 on
    // each successful settle. After a failure the pointers keep their former values.
    setUpBounds();
    return PE_RESULT_NO_ERROR;
}

PResult PParticleModifierNetworkInstance::fixup()
{
    // A behaviour that is already set wins; user data of that type is then left where it is.
    if (m_behaviour == nullptr)
    {
        PObject* data = getUserData(&PParticleModifierBehavior::s_element);
        // The object is taken out of the user data before it is adopted, so that it does not have
        // two holders. If the removal fails the instance stays without a behaviour and fixup still
        // goes on.
        if (data != nullptr && removeUserData(data) == PE_RESULT_NO_ERROR)
            setBehaviour(static_cast<PParticleModifierBehavior*>(data));
    }
    const PResult result = PModifierNetworkInstance::fixup();
    if (result != PE_RESULT_NO_ERROR)
        return result;
    setUpBounds();
    return PE_RESULT_NO_ERROR;
}

PResult PParticleModifierNetworkInstance::load(PParser& parser)
{
    // Leaves the parser on whatever follows the base's content, which is why the current element
    // can be compared directly below.
    PResult result = loadInstance(parser);
    if (result != PE_RESULT_NO_ERROR)
        return result;
    // The child is optional: with another element here, or none, the instance simply stays without
    // a behaviour.
    if (parser.getCurrentElement() == &PParticleModifierBehavior::s_element)
    {
        PObject* object = nullptr;
        result = PDatabaseReadWrite::loadObject(getDatabase(), parser, &object);
        if (result != PE_RESULT_NO_ERROR)
            return result;
        // The tag alone is not enough for the cast, so the loaded object's own type is checked as
        // well. An object of another type is reported and ignored, and loading continues.
        if (object != nullptr && object->isTypeOf(&PParticleModifierBehavior::s_element))
            setBehaviour(static_cast<PParticleModifierBehavior*>(object));
        else if (object != nullptr)
            debugPrint("PParticleModifierNetworkInstance::load : Expected PParticleModifierBehavior, found %s\n",
                       object->getElement()->getName() != nullptr ? object->getElement()->getName() : "");
        // From the behaviour's end tag onto what follows it.
        if (!parser.nextElement(true))
            return readFailure(parser);
    }
    // Steps over children that are not known here, so the caller's parser ends up past this
    // element.
    return skipRestOfElement(parser);
}

PResult PParticleModifierNetworkInstance::save(PParser& parser)
{
    PResult result = PModifierNetworkInstance::save(parser);
    // Written after the base's content because load looks for the behaviour in exactly that place.
    if (result == PE_RESULT_NO_ERROR && m_behaviour != nullptr)
        result = PObjectSerialization::saveElement(*m_behaviour, parser);
    return result;
}

PResult PParticleModifierNetworkInstance::cloneData(PObject* clone, PLinkHandler* handler)
{
    PResult result = PModifierNetworkInstance::cloneData(clone, handler);
    if (result != PE_RESULT_NO_ERROR)
        return result;
    // The check guards the casts below; the base's data has already been copied by then.
    if (clone == nullptr || !clone->isTypeOf(&s_element))
        return PE_RESULT_INVALID_ARGUMENT;
    auto* copy = static_cast<PParticleModifierNetworkInstance*>(clone);
    // With the clock copied, the clone's next getTimeStep measures from the same moment as the
    // original's and does not start with a zero step.
    copy->m_lastTime = m_lastTime;
    copy->m_emissionRemainder = m_emissionRemainder;
    if (m_behaviour == nullptr)
        return PE_RESULT_NO_ERROR;
    // Cloning into the copy's database meets the same-database condition of setBehaviour, so the
    // copy can become the owner. When no clone comes back, the copy has no behaviour and the code
    // in result tells why.
    PObject* behaviour = m_behaviour->cloneObject(copy->getDatabase(), handler, &result, nullptr);
    if (behaviour != nullptr)
        copy->setBehaviour(static_cast<PParticleModifierBehavior*>(behaviour));
    return result;
}

bool PParticleModifierNetworkInstance::registerSerialization()
{
    // The two kinds share one pair of functions. If the first registration fails, the second is
    // not attempted.
    return PObjectSerialization::registerType(&s_element, &loadFunction, &saveFunction) &&
           PObjectSerialization::registerType(&PParticleModifierNetworkInstanceInstancedGeometry::s_element,
                                              &loadFunction, &saveFunction);
}

PParticleModifierNetworkInstanceInstancedGeometry::PParticleModifierNetworkInstanceInstancedGeometry(
    PDatabase* database, const char* name)
    : PParticleModifierNetworkInstance(database, name)
{
}

const PElement* PParticleModifierNetworkInstanceInstancedGeometry::getElement() const { return &s_element; }

bool PParticleModifierNetworkInstanceInstancedGeometry::isTypeOf(const PElement* type) const
{
    return type != nullptr && s_element.isTypeOf(type);
}

bool PParticleModifierNetworkInstanceInstancedGeometry::fits(const PRenderDataSource* source) const
{
    // Packets are the one ground for refusal here; element counts are not compared, since the
    // particle source and the geometry drawn for each particle differ in size.
    return source->getPacketCount() == 0;
}

// ---- Emitter interface --------------------------------------------------------------

PParticleModifierBehavior* PParticleEmitterInterface::getBehaviour() const
{
    PParticleModifierBehavior* behaviour = nullptr;
    forEachNetworkInstance(
        [&](PParticleModifierNetworkInstance* instance)
        {
            // Answering true continues the walk, so it ends at the first instance with a
            // behaviour. If none has one, the last value assigned is null, as is the initial value
            // for an empty list.
            behaviour = instance->getBehaviour();
            return behaviour == nullptr;
        });
    return behaviour;
}

float PParticleEmitterInterface::getCoefficientOfRestitution() const
{
    // The behaviour is looked up anew in each accessor and not cached, so replacing it on an
    // instance takes effect with the next call.
    const PParticleModifierBehavior* behaviour = getBehaviour();
    return behaviour != nullptr ? behaviour->getCoefficientOfRestitution() : 0.0f;
}

const float* PParticleEmitterInterface::getCollisionPlane() const
{
    const PParticleModifierBehavior* behaviour = getBehaviour();
    // The fallback is a static constant, so callers can read four floats without testing for null.
    return behaviour != nullptr ? behaviour->getCollisionPlane() : c_zeroVector;
}

const float* PParticleEmitterInterface::getForceField() const
{
    const PParticleModifierBehavior* behaviour = getBehaviour();
    // The caller reads on from x as an array of four floats, which relies on the vector's
    // components lying side by side.
    return behaviour != nullptr ? &behaviour->getForceField().x : c_zeroVector;
}

PParticleModifierElement* PParticleEmitterInterface::getBehaviourElement(uint32_t index) const
{
    const PParticleModifierBehavior* behaviour = getBehaviour();
    return behaviour != nullptr ? behaviour->getBehaviorElement(index) : nullptr;
}

uint32_t PParticleEmitterInterface::getElementCount() const
{
    const PParticleModifierBehavior* behaviour = getBehaviour();
    return behaviour != nullptr ? behaviour->getElementCount() : 0;
}

float PParticleEmitterInterface::getEmissionRate() const
{
    const PParticleModifierBehavior* behaviour = getBehaviour();
    return behaviour != nullptr ? behaviour->getEmissionRate() : 0.0f;
}

void PParticleEmitterInterface::restartBehaviour()
{
    if (PParticleModifierBehavior* behaviour = getBehaviour())
        behaviour->restartEmission();
}

void PParticleEmitterInterface::setCoefficientOfRestitution(float coefficient)
{
    if (PParticleModifierBehavior* behaviour = getBehaviour())
        behaviour->setBehaviorCoefficientOfRestitution(coefficient);
}

void PParticleEmitterInterface::setCollisionPlane(const float plane[4])
{
    if (PParticleModifierBehavior* behaviour = getBehaviour())
        behaviour->setBehaviorCollisionPlane(plane);
}

void PParticleEmitterInterface::setEmissionRate(float rate)
{
    if (PParticleModifierBehavior* behaviour = getBehaviour())
        behaviour->setBehaviorEmissionRate(rate);
}

void PParticleEmitterInterface::setForceField(const float forceField[4])
{
    if (PParticleModifierBehavior* behaviour = getBehaviour())
        behaviour->setBehaviorForcefield(forceField);
}

void PParticleEmitterInterface::setUseGameTime(bool use)
{
    if (PParticleModifierBehavior* behaviour = getBehaviour())
        behaviour->setUseGameTime(use ? 1u : 0u);
}

PResult PParticleEmitterInterface::setElementCount(uint32_t count)
{
    PParticleModifierBehavior* behaviour = getBehaviour();
    return behaviour != nullptr ? behaviour->setBehaviorElementCount(count) : PE_RESULT_INSUFFICIENT_INFORMATION;
}

PResult PParticleEmitterInterface::setElement(uint32_t index, const PParticleModifierElement& element)
{
    PParticleModifierBehavior* behaviour = getBehaviour();
    if (behaviour == nullptr)
        return PE_RESULT_INSUFFICIENT_INFORMATION;
    // Serves as the range check too: an index outside the list comes back as null, so nothing is
    // written.
    PParticleModifierElement* target = behaviour->getBehaviorElement(index);
    if (target == nullptr)
        return PE_RESULT_ARGUMENT_OUT_OF_RANGE;
    *target = element;
    return PE_RESULT_NO_ERROR;
}

PResult PParticleEmitterInterface::setElements(const PParticleModifierElement* elements, uint32_t count)
{
    PParticleModifierBehavior* behaviour = getBehaviour();
    if (behaviour == nullptr)
        return PE_RESULT_INSUFFICIENT_INFORMATION;
    // A null array is accepted with a count of 0, which is the way to empty the list.
    if (count != 0 && elements == nullptr)
        return PE_RESULT_NULL_POINTER_ARGUMENT;
    // The resize must come first so that each index below count exists when it is dereferenced in
    // the loop. If it fails, the loop condition keeps the copying from starting.
    const PResult result = behaviour->setBehaviorElementCount(count);
    for (uint32_t i = 0; i < count && result == PE_RESULT_NO_ERROR; ++i)
        *behaviour->getBehaviorElement(i) = elements[i];
    return result;
}

void PParticleEmitterInterface::rebindNetworkInstances()
{
    if (m_fixedBounds)
        return;
    // The code of each settle is dropped and the visitor answers true, so one failing instance
    // does not keep the others from being prepared.
    forEachNetworkInstance(
        [](PParticleModifierNetworkInstance* instance)
        {
            (void)instance->settleStreams();
            return true;
        });
}

PResult PParticleEmitterInterface::createBehaviours(PDatabase* database,
                                                    const PParticleSystemTemplate* particleTemplate)
{
    // Returns before the loop, so for such a template the instances are not marked transient
    // either.
    if (particleTemplate == nullptr || particleTemplate->getElementTemplateCount() == 0)
        return PE_RESULT_NO_ERROR;
    PResult result = PE_RESULT_NO_ERROR;
    forEachNetworkInstance(
        [&](PParticleModifierNetworkInstance* instance)
        {
            // Applied before the behaviour test, so an instance that brings its own behaviour is
            // marked as well, while that behaviour is left alone.
            instance->setIsTransient(true);
            if (instance->getBehaviour() != nullptr)
                return true;
            // Each creation is handed the same result, and a failure does not stop the walk, so
            // the remaining instances still get their behaviour.
            PParticleModifierBehavior* behaviour =
                PParticleModifierBehavior::createBehaviorFromTemplate(database, "Behavior", particleTemplate, &result);
            if (behaviour != nullptr)
            {
                behaviour->setIsTransient(true);
                instance->setBehaviour(behaviour);
            }
            return true;
        });
    return result;
}

void PParticleEmitterInterface::computeBounds()
{
    // Written as a negated comparison so that a margin that is not a number also counts as no
    // margin.
    if (m_fixedBounds && !(m_boundsMargin > 0.0f))
    {
        m_node->setBounds(PVector4{-FLT_MAX, -FLT_MAX, -FLT_MAX, -FLT_MAX},
                          PVector4{FLT_MAX, FLT_MAX, FLT_MAX, FLT_MAX});
        return;
    }
    // Starts inside out, minimum at the largest value and maximum at the smallest, so the first
    // corner replaces both. Boxes from 0 to 1 and from 3 to 4 on one axis join to 0 to 4, and a
    // margin of 2 under fixed bounds makes that -2 to 6.
    PVector4 minimum = {FLT_MAX, FLT_MAX, FLT_MAX, FLT_MAX};
    PVector4 maximum = {-FLT_MAX, -FLT_MAX, -FLT_MAX, -FLT_MAX};
    bool any = false;
    forEachNetworkInstance(
        [&](PParticleModifierNetworkInstance* instance)
        {
            if (const PVector4* box = instance->getBounds())
            {
                growBounds(minimum, maximum, box[0]);
                growBounds(minimum, maximum, box[1]);
                any = true;
            }
            return true;
        });
    // Without a box the corners are still inside out and must not reach the node.
    if (!any)
        return;
    if (m_fixedBounds)
    {
        const float m = m_boundsMargin;
        // Only the three spatial components are widened; w keeps its joined value.
        minimum = PVector4{minimum.x - m, minimum.y - m, minimum.z - m, minimum.w};
        maximum = PVector4{maximum.x + m, maximum.y + m, maximum.z + m, maximum.w};
    }
    m_node->setBounds(minimum, maximum);
}

// ---- Emitter nodes ------------------------------------------------------------------

PParticleEmitterNode::PParticleEmitterNode(PDatabase* database, const char* name)
    : PParticleEmitterNodeBase(database, name)
{
}

const PElement* PParticleEmitterNode::getElement() const { return &s_element; }

bool PParticleEmitterNode::isTypeOf(const PElement* type) const { return type != nullptr && s_element.isTypeOf(type); }

PVisibleParticleEmitterNode::PVisibleParticleEmitterNode(PDatabase* database, const char* name)
    : PParticleEmitterNodeBase(database, name)
{
}

const PElement* PVisibleParticleEmitterNode::getElement() const { return &s_element; }

bool PVisibleParticleEmitterNode::isTypeOf(const PElement* type) const
{
    return type != nullptr && s_element.isTypeOf(type);
}

PParticleEmitterInterface* getParticleEmitterInterface(PNode* node)
{
    if (node == nullptr)
        return nullptr;
    // The two node classes get their interface from different instances of the base template, so
    // there is no common emitter base to cast to and each class needs its own test and cast.
    if (node->isTypeOf(&PParticleEmitterNode::s_element))
        return &static_cast<PParticleEmitterNode*>(node)->getEmitterInterface();
    if (node->isTypeOf(&PVisibleParticleEmitterNode::s_element))
        return &static_cast<PVisibleParticleEmitterNode*>(node)->getEmitterInterface();
    return nullptr;
}

} // namespace PSSG
