// PSSGParticleSystem.cpp
#include "scenegraph/particles/PSSGParticleSystem.h"

#include "scenegraph/core/PSSGDatabase.h"
#include "scenegraph/core/PSSGElement.h"
#include "scenegraph/core/PSSGLinkProxy.h"
#include "scenegraph/extra/PSSGExtraSegmentSet.h"
#include "scenegraph/nodes/PSSGSegmentSet.h"
#include "scenegraph/os/PSSGError.h"
#include "scenegraph/os/PSSGMemorySystem.h"
#include "scenegraph/particles/PSSGParticleBehavior.h"
#include "scenegraph/particles/PSSGParticleModifiers.h"
#include "scenegraph/particles/PSSGParticleNetworkInstance.h"
#include "scenegraph/renderdata/PSSGDataBlock.h"
#include "scenegraph/renderdata/PSSGRenderDataSource.h"
#include "scenegraph/renderdata/PSSGRenderStream.h"
#include "scenegraph/shading/PSSGRenderNode.h"

#include <cstring>
#include <iterator>

namespace PSSG
{
// ---- Templates and modifier entries ------------------------------------------------

PParticleSystemTemplate::PParticleSystemTemplate(const char* name, PModifierParameterFunction parameterFunction,
                                                 PModifierProcessFunction processFunction, uint32_t inputCount,
                                                 uint32_t outputCount, const PModifierStreamDefinition* inputs,
                                                 const PModifierStreamDefinition* outputs, void* userData,
                                                 uint32_t stateSize, const PParticleElementTemplate* elements,
                                                 uint32_t elementCount, const PParticleInstanceDataField* fields,
                                                 uint32_t fieldCount)
    : m_elements(elements), m_elementCount(elementCount), m_fields(fields), m_fieldCount(fieldCount),
      m_modifier(name, parameterFunction, processFunction, inputCount, outputCount, inputs, outputs, 0, nullptr,
                 userData, stateSize)
{
    // The registration is found through this list from construction on. The template holds its
    // modifier as a member, so pointers to that modifier are valid only as long as the template
    // lives.
    addElementToList(&s_first);
}

// Unlinks before the memory goes away, which is also what allows deleteDynamic to delete a listed
// object directly.
PParticleSystemTemplate::~PParticleSystemTemplate() { removeElementFromList(&s_first); }

PParticleModifierEntry::PParticleModifierEntry(PModifier* modifier, const PParticleInstanceDataField* fields,
                                               uint32_t fieldCount)
    : m_modifier(modifier), m_fields(fields), m_fieldCount(fieldCount)
{
    // Unlike a template, an entry only refers to a modifier made elsewhere. It attaches instance
    // data fields to that modifier and must not outlive it in the list.
    addElementToList(&s_first);
}

// Only the link is undone; the modifier and the field array are left alone.
PParticleModifierEntry::~PParticleModifierEntry() { removeElementFromList(&s_first); }

namespace PParticleSystem
{
// ---- Render types ----------------------------------------------------------------

PRenderDataType s_particlePosition("ParticlePosition");
PRenderDataType s_particleVelocity("ParticleVelocity");
PRenderDataType s_particleSize("ParticleSize");
PRenderDataType s_particleColor("ParticleColor");
PRenderDataType s_particleLifetime("ParticleLifetime");
PRenderDataType s_particleQuadPosition("ParticleQuadPosition");
PRenderDataType s_particleQuadTexture0("ParticleQuadTexture0");
PRenderDataType s_particleQuadTexture1("ParticleQuadTexture1");
PRenderDataType s_particleScreenSpaceAngle("ParticleScreenSpaceAngle");
PRenderDataType s_particleScreenSpaceAngularVelocity("ParticleScreenSpaceAngularVelocity");
PRenderDataType s_particleEmissionPointIndex("ParticleEmissionPointIndex");
PRenderDataType s_textureAnimSpeed("TextureAnimSpeed");
PRenderDataType s_particleLocalSpaceQuat("ParticleLocalSpaceQuat");
PRenderDataType s_particleLocalSpaceMatRight("ParticleLocalSpaceMatRight");
PRenderDataType s_particleLocalSpaceMatUp("ParticleLocalSpaceMatUp");
PRenderDataType s_particleLocalSpaceMatAt("ParticleLocalSpaceMatAt");
PRenderDataType s_particleLocalSpaceMatPos("ParticleLocalSpaceMatPos");
PRenderDataType s_particleLocalSpaceTransposedMat1("ParticleLocalSpaceTransposedMat1");
PRenderDataType s_particleLocalSpaceTransposedMat2("ParticleLocalSpaceTransposedMat2");
PRenderDataType s_particleLocalSpaceTransposedMat3("ParticleLocalSpaceTransposedMat3");

namespace
{
// These six have no external name. Other code gets at them by position through getRenderType or,
// once initialise has registered them, by their text name.
PRenderDataType s_particleLocalPosition("ParticleLocalPosition");
PRenderDataType s_particlePrevPosition("ParticlePrevPosition");
PRenderDataType s_particleTextureFrame("ParticleTextureFrame");
PRenderDataType s_particleUVTileScaleOffset("ParticleUVTileScaleOffset");
PRenderDataType s_particleQuadColor("ParticleQuadColor");
PRenderDataType s_particleLocalSpaceQuatVelocity("ParticleLocalSpaceQuatVelocity");

// The one registration order of the particle render types.
PRenderDataType* const c_renderTypes[] = {
    &s_particlePosition,
    &s_particleLocalPosition,
    &s_particlePrevPosition,
    &s_particleVelocity,
    &s_particleSize,
    &s_particleColor,
    &s_particleLifetime,
    &s_particleTextureFrame,
    &s_particleUVTileScaleOffset,
    &s_particleQuadPosition,
    &s_particleQuadColor,
    &s_particleQuadTexture0,
    &s_particleQuadTexture1,
    &s_particleScreenSpaceAngle,
    &s_particleScreenSpaceAngularVelocity,
    &s_particleEmissionPointIndex,
    &s_textureAnimSpeed,
    &s_particleLocalSpaceQuat,
    &s_particleLocalSpaceQuatVelocity,
    &s_particleLocalSpaceMatRight,
    &s_particleLocalSpaceMatUp,
    &s_particleLocalSpaceMatAt,
    &s_particleLocalSpaceMatPos,
    &s_particleLocalSpaceTransposedMat1,
    &s_particleLocalSpaceTransposedMat2,
    &s_particleLocalSpaceTransposedMat3,
};
// The constant is also the limit in getRenderType, so a type added to the array without raising
// the count must fail here and not become unreachable.
static_assert(std::size(c_renderTypes) == c_renderTypeCount, "the module registers 26 particle render types");

// Pool growth of every particle class.
constexpr int32_t c_poolGrowth = 20;

PLinkHandler* linkHandler() { return &PLinkHandlerLinkResolver::s_singleton; }

// The pair every creation makes: a new object of type in database under a
// name made unique from baseName.
PObject* createNamed(PDatabase* database, const PElement* type, const char* baseName, PResult& result)
{
    // The helper searches for a free name in the same database the object is then added to. A null
    // text means that no name could be made, and nothing is created.
    PDatabaseUniqueNameHelper name(database, baseName);
    if (name.getText() == nullptr)
    {
        result = PE_RESULT_UNABLE_TO_ALLOCATE;
        return nullptr;
    }
    return database->createAndAddObject(type, name.getText(), &result);
}

// Feeds every input of consumer that has no source yet from the outputs of
// producer with the same render type; among several, the last one taken.
void connectStreams(PModifierNetwork& network, uint32_t producer, uint32_t consumer)
{
    const PModifier* from = network.getModifier(producer);
    const PModifier* to = network.getModifier(consumer);
    if (from == nullptr || to == nullptr)
        return;
    for (uint32_t input = 0; input < to->getInputCount(); ++input)
    {
        const PModifierNetworkConnection* connection = network.getConnection(consumer, input);
        // Inputs with a source are passed over, so the first producer offered keeps the input.
        // createParticleNetwork offers the nearest one first and depends on this.
        if (connection == nullptr || connection->m_sourceEntry >= 0)
            continue;
        // Render types are compared by address and not by name: the two modifiers match only when
        // they refer to the same descriptor object.
        const PRenderDataType* wanted = to->getInputs()[input].m_renderType;
        for (uint32_t output = 0; output < from->getOutputCount(); ++output)
        {
            // A refused pair (other data type) leaves the input as it was.
            if (from->getOutputs()[output].m_renderType == wanted)
                (void)network.setConnection(consumer, input, int32_t(producer), int32_t(output));
        }
    }
}

// The streams of a particle segment set: one per input of modifier.
uint32_t collectStreams(const PModifier* modifier, Extra::PStreamDescriptor* streams, uint32_t capacity)
{
    // A null modifier counts as one without inputs, so a system without a simulation gets a
    // segment set without streams.
    const uint32_t count = modifier != nullptr ? modifier->getInputCount() : 0;
    for (uint32_t i = 0; i < count && i < capacity; ++i)
    {
        const PModifierStreamDefinition& input = modifier->getInputs()[i];
        streams[i] = Extra::PStreamDescriptor{input.m_dataType, const_cast<PRenderDataType*>(input.m_renderType)};
    }
    // The count is capped to the array: 70 inputs against a capacity of 64 give 64 streams, and
    // the last six inputs get none.
    return count < capacity ? count : capacity;
}

// Zeroes every stream of source and leaves its blocks to the particle
// simulation, which binds them itself; with transient, nothing of the
// source is saved.
void prepareSource(PRenderDataSource& source, bool transient)
{
    // The source, its streams and their blocks are separate objects, so each is marked on its own;
    // the mark on the source does not stand in for the others.
    if (transient)
        source.setIsTransient(true);
    for (uint32_t s = 0; s < source.getStreamCount(); ++s)
    {
        PRenderStream* stream = source.getStream(s);
        if (stream == nullptr)
            continue;
        PDataBlock* block = stream->getDataBlock();
        if (transient)
        {
            stream->setIsTransient(true);
            if (block != nullptr)
                block->setIsTransient(true);
        }
        if (block == nullptr)
            continue;
        // Set before the data is looked at, so a block without memory or definition is taken out
        // of automatic binding too.
        block->setAutomaticBind(false);
        const PDataBlockStreamDefinition* definition = stream->getStreamDefinition();
        auto* data = static_cast<uint8_t*>(Extra::getStreamData(&source, s));
        if (definition == nullptr || data == nullptr)
            continue;
        // Clears value by value at the stream's stride, because streams of one block may be
        // interleaved. As the loop visits each stream in turn, the starting lifetimes are 0 as
        // well, the same state resetParticles produces.
        const uint32_t size = definition->m_dataType->m_elementSize;
        for (uint32_t e = 0; e < block->getElementCount(); ++e)
            std::memset(data + size_t(e) * definition->m_stride, 0, size);
    }
}

// Size of the descriptor array that makeSegmentSet keeps on the stack, and so the largest number
// of simulation inputs that become streams.
constexpr uint32_t c_maxStreams = 64;

PSegmentSet* makeSegmentSet(PDatabase* database, const PModifier* modifier, uint32_t capacity, uint8_t primitive,
                            PResult& result)
{
    Extra::PStreamDescriptor streams[c_maxStreams];
    const uint32_t count = collectStreams(modifier, streams, c_maxStreams);
    PDatabaseUniqueNameHelper name(database, "particleSegmentSet");
    if (name.getText() == nullptr)
    {
        result = PE_RESULT_UNABLE_TO_ALLOCATE;
        return nullptr;
    }
    // The array is uninitialised beyond count, so with no streams null is passed in its place.
    return Extra::createSegmentSet(database, name.getText(), capacity, 0, PDATATYPE_USHORT, primitive, count,
                                   count != 0 ? streams : nullptr, &result);
}

PRenderDataSource* sourceOf(const PSegmentSet& set, uint32_t index)
{
    // A segment may be another kind of object or be missing; both answer null here, and
    // buildInstances skips them.
    PObject* segment = set.getSegment(index);
    return segment != nullptr && segment->isTypeOf(&PRenderDataSource::s_element)
               ? static_cast<PRenderDataSource*>(segment)
               : nullptr;
}

// The kind steers two stages: in buildSystem it picks the segment set and whether network and set
// are transient, in buildInstances it picks the instance type, the second source and whose indices
// are drawn.
enum class PInstanceKind
{
    quad,
    pointSprite,
    instanced,
};

// One particle network instance per data source of set under node.
PResult buildInstances(PDatabase* database, PSegmentSet& set, PModifierNetwork* network, PVisibleRenderNode* node,
                       PShaderInstance* shader, PInstanceKind kind, PRenderDataSource* geometry)
{
    // Instanced drawing needs its own type because the sources of an ordinary instance are
    // expected to agree in size, while here particles and geometry differ. Its override of fits
    // lifts that demand.
    const PElement* type = kind == PInstanceKind::instanced
                               ? &PParticleModifierNetworkInstanceInstancedGeometry::s_element
                               : &PParticleModifierNetworkInstance::s_element;
    for (uint32_t s = 0; s < set.getSegmentCount(); ++s)
    {
        PRenderDataSource* source = sourceOf(set, s);
        if (source == nullptr)
            continue;
        // Marking the source here covers each source of the set, whereas prepareSource was called
        // on the first one only.
        if (kind == PInstanceKind::quad)
            source->setIsTransient(true);
        PResult result = PE_RESULT_NO_ERROR;
        // The cast holds for both kinds, since the instanced-geometry class derives from the plain
        // particle network instance.
        auto* instance =
            static_cast<PParticleModifierNetworkInstance*>(createNamed(database, type, "particleInstance", result));
        if (instance == nullptr)
            return result;
        result = node->addRenderInstance(instance);
        // The particle source is added first: resetParticles looks for the lifetimes in source 0.
        // Geometry follows as the second source.
        if (result == PE_RESULT_NO_ERROR)
            result = instance->addSource(source, linkHandler());
        if (result == PE_RESULT_NO_ERROR && kind == PInstanceKind::instanced)
            result = instance->addSource(geometry, linkHandler());
        // Instanced particles repeat the mesh, so the indices are the geometry's; the other kinds
        // draw the particle source's own.
        if (result == PE_RESULT_NO_ERROR)
            result = instance->setIndices(linkHandler(), kind == PInstanceKind::instanced ? geometry : source);
        // The network comes after the sources and indices, so the particle streams are already
        // present when it is attached. This call also sets up the instance's particle box.
        if (result == PE_RESULT_NO_ERROR)
            result = instance->setNetwork(network, true);
        // Without a shader there is nothing to bind the streams to yet.
        if (result == PE_RESULT_NO_ERROR && shader != nullptr)
            result = instance->setShader(shader);
        if (result != PE_RESULT_NO_ERROR)
        {
            // Removes only the instance that failed. Instances made for earlier sources stay on
            // the node, and createEmitterNode answers the failure by deleting that node.
            delete instance;
            return result;
        }
    }
    return PE_RESULT_NO_ERROR;
}

PResult buildSystem(PDatabase* database, PParticleSystemTemplate* particleTemplate, PModifier* const* modifiers,
                    uint32_t count, PModifierNetworkStreamingStrategy strategy, PVisibleRenderNode* node,
                    uint32_t capacity, uint32_t packetSize, PShaderInstance* shader, PInstanceKind kind,
                    PRenderDataSource* geometry)
{
    // Geometry is required for the instanced kind alone; the other builders pass null. A missing
    // template is allowed and is handled further down.
    if (database == nullptr || node == nullptr || (kind == PInstanceKind::instanced && geometry == nullptr))
        return PE_RESULT_NULL_POINTER_ARGUMENT;
    PResult result = PE_RESULT_NO_ERROR;
    // When this fails, result already holds the reason, so it is returned unchanged, and no
    // segment set has been made yet.
    PModifierNetwork* network = createParticleNetwork(database, particleTemplate, modifiers, count, strategy, &result);
    if (network == nullptr)
        return result;
    // The set's streams follow the inputs of the simulation, not those of the later modifiers:
    // what is stored per particle is what the simulation reads.
    const PModifier* simulation = particleTemplate != nullptr ? particleTemplate->getModifier() : nullptr;
    // The packet size reaches only the quad set. The other kinds have no packets, which the
    // instanced one needs because its fits refuses a source that has any.
    PSegmentSet* set = kind == PInstanceKind::quad
                           ? createParticleSegmentSet(database, simulation, capacity, packetSize, &result)
                           : createParticlePointSpriteSegmentSet(database, simulation, capacity, &result);
    if (set == nullptr)
        return result;
    // Completes what createParticleSegmentSet began by marking the source and blocks, so that no
    // part of a quad system's data is saved.
    if (kind == PInstanceKind::quad)
    {
        network->setIsTransient(true);
        set->setIsTransient(true);
    }
    return buildInstances(database, *set, network, node, shader, kind, geometry);
}

// Creates a node under parent, lets build fill it with render instances, then adds the behaviours.
// It returns the node only when each step succeeded, and otherwise null with the reason in the
// result.
template <typename Node>
PNode* createEmitterNode(PDatabase* database, PNode* parent, PDatabase* nameDatabase, bool transient,
                         PParticleSystemTemplate* particleTemplate, PResult* result, PResult (*build)(Node*, void*),
                         void* context)
{
    PResult local = PE_RESULT_NO_ERROR;
    // Gives the steps below one place to write their code to, whether or not the caller passed a
    // result.
    PResult& code = result != nullptr ? *result : local;
    if (database == nullptr || parent == nullptr)
    {
        code = PE_RESULT_NULL_POINTER_ARGUMENT;
        return nullptr;
    }
    PDatabaseUniqueNameHelper name(nameDatabase, "particleNode");
    if (name.getText() == nullptr)
    {
        code = PE_RESULT_UNABLE_TO_ALLOCATE;
        return nullptr;
    }
    // The node goes into the database of its parent, while the network, the segment set and the
    // behaviours are made in the database argument. The two may be different.
    auto* node = static_cast<Node*>(parent->getDatabase()->createAndAddObject(&Node::s_element, name.getText(), &code));
    if (node == nullptr)
        return nullptr;
    if (transient)
        node->setIsTransient(true);
    // Attached before it is filled, so build works on a node that already has its place in the
    // scene.
    code = parent->addChildLast(node);
    if (code == PE_RESULT_NO_ERROR)
        code = build(node, context);
    // Must follow build: createBehaviours walks the node's network instances, and before build
    // there are none to receive a behaviour. Without a template this is skipped and the instances
    // stay without one.
    if (code == PE_RESULT_NO_ERROR && particleTemplate != nullptr)
        code = node->getEmitterInterface().createBehaviours(database, particleTemplate);
    if (code != PE_RESULT_NO_ERROR)
    {
        // A partly filled node is not handed out: it is deleted, and code still holds the error of
        // the step that failed.
        delete node;
        return nullptr;
    }
    return node;
}

// Carries the parameters of buildSystem through the untyped context of createEmitterNode, so that
// the node creation need not know them. It only borrows its pointers and lives on the creating
// function's stack for the length of the call.
struct PBuildArguments
{
    PDatabase* m_database;
    PParticleSystemTemplate* m_template;
    PModifier* const* m_modifiers;
    uint32_t m_count;
    PModifierNetworkStreamingStrategy m_strategy;
    uint32_t m_capacity;
    // Used for quads; the other creators fill in 1, which is not read.
    uint32_t m_packetSize;
    PShaderInstance* m_shader;
    PInstanceKind m_kind;
    // Null for quads and point sprites; required for the instanced kind, where buildSystem checks
    // it.
    PRenderDataSource* m_geometry;
};

// Unpacks the context again. The pointer must come from emitterNode, since nothing here can check
// what it points to. The node converts to the visible render node that buildSystem expects.
template <typename Node>
PResult buildInto(Node* node, void* context)
{
    const auto& a = *static_cast<const PBuildArguments*>(context);
    return buildSystem(a.m_database, a.m_template, a.m_modifiers, a.m_count, a.m_strategy, node, a.m_capacity,
                       a.m_packetSize, a.m_shader, a.m_kind, a.m_geometry);
}

template <typename Node>
PNode* emitterNode(PNode* parent, const PBuildArguments& arguments, bool nameInParent, bool transient, PResult* result)
{
    // The null test protects only this lookup; a null parent is then reported by createEmitterNode
    // as a null argument.
    PDatabase* nameDatabase = nameInParent && parent != nullptr ? parent->getDatabase() : arguments.m_database;
    // The const is cast away just to fit the untyped parameter; buildInto puts it back and only
    // reads.
    return createEmitterNode<Node>(arguments.m_database, parent, nameDatabase, transient, arguments.m_template, result,
                                   &buildInto<Node>, const_cast<void*>(static_cast<const void*>(&arguments)));
}
} // namespace

namespace
{
// Deletes every registration of a list that answers isDynamic; deleting one
// unlinks it, so the walk starts over after each.
template <typename T>
void deleteDynamic(T* (*first)())
{
    // For a list of a fixed A followed by dynamic B and C, the walk passes A, deletes B, starts
    // again at A, deletes C, starts again, and ends after A. Reading the next pointer from a
    // deleted entry is avoided this way.
    for (T* entry = first(); entry != nullptr;)
    {
        // Other registrations are not this function's to delete; they remain listed.
        if (!entry->isDynamic())
        {
            entry = entry->getNext();
            continue;
        }
        delete entry;
        entry = first();
    }
}
} // namespace

PRenderDataType* getRenderType(uint32_t position)
{
    // Positions run from 0 to c_renderTypeCount - 1 in the order of the array, so a caller can
    // step through the types until null comes back.
    return position < c_renderTypeCount ? c_renderTypes[position] : nullptr;
}

// ---- The module ----------------------------------------------------------------------

PResult initialise()
{
    // Each class passes its own size, because a pool serves objects of one size. A class that
    // gains members follows by itself through sizeof.
    PParticleEmitterNode::s_element.setPoolParameters(int32_t(sizeof(PParticleEmitterNode)), c_poolGrowth);
    PParticleModifierNetworkInstance::s_element.setPoolParameters(int32_t(sizeof(PParticleModifierNetworkInstance)),
                                                                  c_poolGrowth);
    PParticleModifierNetworkInstanceInstancedGeometry::s_element.setPoolParameters(
        int32_t(sizeof(PParticleModifierNetworkInstanceInstancedGeometry)), c_poolGrowth);
    PParticleModifierBehavior::s_element.setPoolParameters(int32_t(sizeof(PParticleModifierBehavior)), c_poolGrowth);
    PParticleRotateQuadPreprocessSettings::s_element.setPoolParameters(
        int32_t(sizeof(PParticleRotateQuadPreprocessSettings)), c_poolGrowth);
    // The registrations answer only true or false, so a failure is reported under this one code.
    // Nothing has been entered in the name lists yet at this point.
    if (!PParticleModifierBehavior::registerSerialization() ||
        !PParticleModifierNetworkInstance::registerSerialization())
        return PE_RESULT_OUT_OF_MEMORY;

    // A descriptor of ours still listed from a start that failed later on
    // stays; another descriptor of the same name is refused (18).
    PResult result = PE_RESULT_NO_ERROR;
    for (PRenderDataType* type : c_renderTypes)
    {
        // The comparison is by address. If the name finds this very descriptor, it counts as
        // registered; if it finds none or a different one, registerObject decides. This makes a
        // second initialise after a partial one succeed.
        result = PNamedSemantic<PRenderDataType>::find(type->getName()) == type ? PE_RESULT_NO_ERROR
                                                                                : type->registerObject();
        // Returns at once and leaves the types registered so far in place; the next attempt
        // recognises them by the test above.
        if (result != PE_RESULT_NO_ERROR)
            return result;
    }
    // The built-in modifiers follow the render types, because their stream definitions refer to
    // such types. The same test tolerates modifiers that are already listed.
    for (uint32_t i = 0; i < PParticleModifiers::c_count; ++i)
    {
        PModifier* modifier = PParticleModifiers::get(i);
        result = PNamedSemantic<PModifier>::find(modifier->getName()) == modifier ? PE_RESULT_NO_ERROR
                                                                                  : modifier->registerObject();
        if (result != PE_RESULT_NO_ERROR)
            return result;
    }
    return result;
}

PResult terminate()
{
    // Dynamic templates and entries go first, while the render types and modifiers they refer to
    // are still registered.
    deleteDynamic(PParticleSystemTemplate::getFirst);
    deleteDynamic(PParticleModifierEntry::getFirst);
    // Only takes the descriptors out of the name list. They are static objects and are not
    // deleted, so initialise can register them again.
    for (PRenderDataType* type : c_renderTypes)
        PNamedSemantic<PRenderDataType>::unregisterObject(type);
    for (uint32_t i = 0; i < PParticleModifiers::c_count; ++i)
        PNamedSemantic<PModifier>::unregisterObject(PParticleModifiers::get(i));
    return PE_RESULT_NO_ERROR;
}

PParticleSystemTemplate* findParticleSystemTemplate(const PModifier* modifier)
{
    for (PParticleSystemTemplate* t = PParticleSystemTemplate::getFirst(); t != nullptr; t = t->getNext())
    {
        // Matches the modifier's address, not its name, so a copy with the same name is not found.
        // The walk is linear in the number of templates.
        if (t->getModifier() == modifier)
            return t;
    }
    return nullptr;
}

PParticleModifierEntry* findParticleModifierEntry(const PModifier* modifier)
{
    for (PParticleModifierEntry* e = PParticleModifierEntry::getFirst(); e != nullptr; e = e->getNext())
    {
        // The counterpart for modifiers registered without a template; fieldsOf asks here after
        // the template search found nothing.
        if (e->getModifier() == modifier)
            return e;
    }
    return nullptr;
}

// ---- Builders ------------------------------------------------------------------------

PModifierNetwork* createParticleNetwork(PDatabase* database, PParticleSystemTemplate* particleTemplate,
                                        PModifier* const* modifiers, uint32_t count,
                                        PModifierNetworkStreamingStrategy strategy, PResult* result)
{
    PResult local = PE_RESULT_NO_ERROR;
    PResult& code = result != nullptr ? *result : local;
    // A null list is fine with a count of 0, which gives a network of the simulation alone.
    if (database == nullptr || (count != 0 && modifiers == nullptr))
    {
        code = PE_RESULT_NULL_POINTER_ARGUMENT;
        return nullptr;
    }
    auto* network =
        static_cast<PModifierNetwork*>(createNamed(database, &PModifierNetwork::s_element, "particleNetwork", code));
    if (network == nullptr)
        return nullptr;
    // The simulation comes first; without one the list starts the network
    // (an empty first entry would make preparing drop every entry).
    const uint32_t first = particleTemplate != nullptr ? 1 : 0;
    // With a template and three modifiers the total is 4: the simulation takes entry 0 and the
    // list entries 1 to 3. Without a template the same list takes entries 0 to 2.
    const uint32_t total = count + first;
    code = network->setModifierCount(total);
    if (code == PE_RESULT_NO_ERROR && first != 0)
        code = network->setModifier(0, particleTemplate->getModifier());
    // The condition on code stops at the first refused modifier and also skips the loop when
    // setting the count or the simulation failed.
    for (uint32_t i = 0; i < count && code == PE_RESULT_NO_ERROR; ++i)
        code = network->setModifier(first + i, modifiers[i]);
    if (code == PE_RESULT_NO_ERROR)
    {
        // Starts at 1 because entry 0 has nothing before it to take data from. Data flows only
        // from earlier to later entries, so the network cannot form a loop.
        for (uint32_t consumer = 1; consumer < total; ++consumer)
        {
            // Counts down to 0 without the unsigned index wrapping: for consumer 3 the producers
            // are 2, 1 and 0. Going backwards gives an input the most recent modifier that writes
            // the wanted type, since connectStreams leaves connected inputs alone.
            for (uint32_t producer = consumer; producer-- > 0;)
                connectStreams(*network, producer, consumer);
        }
        network->setStreamingStrategy(strategy);
        // Comes last because it works on the complete network: modifiers, connections and strategy
        // must be in place.
        code = network->prepareModifiers();
    }
    if (code != PE_RESULT_NO_ERROR)
    {
        // The caller gets either a prepared network or null, not one that is half connected.
        delete network;
        return nullptr;
    }
    return network;
}

PSegmentSet* createParticleSegmentSet(PDatabase* database, const PModifier* modifier, uint32_t capacity,
                                      uint32_t packetSize, PResult* result)
{
    PResult local = PE_RESULT_NO_ERROR;
    PResult& code = result != nullptr ? *result : local;
    if (database == nullptr)
    {
        code = PE_RESULT_NULL_POINTER_ARGUMENT;
        return nullptr;
    }
    // The packet size is a divisor further down, so 0 must be refused before anything is created.
    if (packetSize == 0)
    {
        code = PE_RESULT_INVALID_ARGUMENT;
        return nullptr;
    }
    // A packet whose streams do not end on 16 bytes still works, only
    // slower: worth a warning, not a refusal.
    for (uint32_t i = 0; modifier != nullptr && i < modifier->getInputCount(); ++i)
    {
        const PModifierStreamDefinition& input = modifier->getInputs()[i];
        // An unknown data type counts as 0 bytes and so gives no warning. Elements of 12 bytes in
        // packets of 10 make 120 bytes, which leaves 8 over 16 and is reported; packets of 16 make
        // 192 bytes and are not.
        const PDataTypeInfo* info = PDataTypeInfo::findByCode(input.m_dataType);
        const uint64_t bytes = uint64_t(info != nullptr ? info->m_elementSize : 0) * packetSize;
        if (bytes % 16 != 0)
            debugPrint("Warning : Particle stream packet size (%d) for %s is not multiple of 16.\n", int32_t(bytes),
                       input.m_renderType != nullptr ? input.m_renderType->getName() : "NULL");
    }
    PSegmentSet* set = makeSegmentSet(database, modifier, capacity, PE_PRIMITIVE_QUADS, code);
    if (set == nullptr)
        return nullptr;
    PRenderDataSource* source = Extra::getFirstSource(set);
    // Without a source there is nothing to clear or divide, so the set is returned as it came.
    if (source == nullptr)
        return set;
    // True marks the source, its streams and their blocks transient, unlike the point sprite set.
    prepareSource(*source, true);

    // Rounds up so that a last, partly filled packet is counted: 1000 particles in packets of 64
    // give 1063 / 64 = 16 packets.
    const uint32_t packets = (capacity + packetSize - 1) / packetSize;
    // A capacity of 0 has no packets. Returning here also keeps the index packets - 1 below from
    // wrapping.
    if (packets == 0)
        return set;
    // Asks for a single packet list, number 0, which is filled below and then shared by the
    // streams.
    code = source->setPackets(packets, 1);
    // The array is scratch space for the sizes and is made only when the packets could be set up,
    // so a null pointer has two meanings that the next test tells apart by code.
    uint32_t* sizes =
        code == PE_RESULT_NO_ERROR ? static_cast<uint32_t*>(PMalloc(sizeof(uint32_t) * packets)) : nullptr;
    if (code == PE_RESULT_NO_ERROR && sizes == nullptr)
        code = PE_RESULT_OUT_OF_MEMORY;
    if (code == PE_RESULT_NO_ERROR)
    {
        for (uint32_t p = 0; p < packets; ++p)
            sizes[p] = packetSize;
        // The last packet holds the rest: of 1000 particles 15 full packets take 960, which leaves
        // 40. When the capacity divides evenly the last packet stays full.
        if (capacity % packetSize != 0)
            sizes[packets - 1] = capacity % packetSize;
        code = source->setPacketList(0, sizes);
    }
    // Reached on success and failure alike, so the array needs no other release.
    PFree(sizes);
    // Points each stream at list 0, so the streams are cut at the same particles and a packet
    // holds matching parts of each.
    for (uint32_t s = 0; s < source->getStreamCount() && code == PE_RESULT_NO_ERROR; ++s)
        code = source->setPacketSource(s, 0);
    if (code != PE_RESULT_NO_ERROR)
    {
        // A set whose source is only partly divided is not returned; code keeps the step's error.
        delete set;
        return nullptr;
    }
    return set;
}

PSegmentSet* createParticlePointSpriteSegmentSet(PDatabase* database, const PModifier* modifier, uint32_t capacity,
                                                 PResult* result)
{
    PResult local = PE_RESULT_NO_ERROR;
    PResult& code = result != nullptr ? *result : local;
    if (database == nullptr)
    {
        code = PE_RESULT_NULL_POINTER_ARGUMENT;
        return nullptr;
    }
    // Also serves instanced systems, with one element per particle. No packets are set up here,
    // and the instanced kind relies on that.
    PSegmentSet* set = makeSegmentSet(database, modifier, capacity, PE_PRIMITIVE_POINTSPRITE, code);
    if (set != nullptr)
    {
        // Clears the data and turns off automatic binding, but with false leaves the source
        // saveable.
        if (PRenderDataSource* source = Extra::getFirstSource(set))
            prepareSource(*source, false);
    }
    return set;
}

PResult buildQuadParticleSystem(PDatabase* database, PParticleSystemTemplate* particleTemplate,
                                PModifier* const* modifiers, uint32_t count, PModifierNetworkStreamingStrategy strategy,
                                PVisibleRenderNode* node, uint32_t capacity, uint32_t packetSize,
                                PShaderInstance* shader)
{
    // Null stands for the geometry, which the quad kind does not use.
    return buildSystem(database, particleTemplate, modifiers, count, strategy, node, capacity, packetSize, shader,
                       PInstanceKind::quad, nullptr);
}

PResult buildPointSpriteParticleSystem(PDatabase* database, PParticleSystemTemplate* particleTemplate,
                                       PModifier* const* modifiers, uint32_t count,
                                       PModifierNetworkStreamingStrategy strategy, PVisibleRenderNode* node,
                                       uint32_t capacity, PShaderInstance* shader)
{
    // The 1 fills the packet size, which buildSystem does not read for this kind.
    return buildSystem(database, particleTemplate, modifiers, count, strategy, node, capacity, 1, shader,
                       PInstanceKind::pointSprite, nullptr);
}

PResult buildInstancedParticleSystem(PDatabase* database, PParticleSystemTemplate* particleTemplate,
                                     PModifier* const* modifiers, uint32_t count,
                                     PModifierNetworkStreamingStrategy strategy, PRenderDataSource* geometry,
                                     PVisibleRenderNode* node, uint32_t capacity, PShaderInstance* shader)
{
    // Geometry must not be null and must not be divided into packets. The capacity counts
    // particles, so it is the number of copies of the geometry that can be drawn.
    return buildSystem(database, particleTemplate, modifiers, count, strategy, node, capacity, 1, shader,
                       PInstanceKind::instanced, geometry);
}

PNode* createQuadParticleEmitterNode(PDatabase* database, PNode* parent, PParticleSystemTemplate* particleTemplate,
                                     PModifier* const* modifiers, uint32_t count,
                                     PModifierNetworkStreamingStrategy strategy, uint32_t capacity, uint32_t packetSize,
                                     PShaderInstance* shader, PResult* result)
{
    const PBuildArguments arguments{database,   particleTemplate, modifiers,           count,  strategy, capacity,
                                    packetSize, shader,           PInstanceKind::quad, nullptr};
    // The flags mean that the name is made unique in database and that the node is transient like
    // the quad data it draws.
    return emitterNode<PParticleEmitterNode>(parent, arguments, false, true, result);
}

PNode* createQuadVisibleParticleEmitterNode(PDatabase* database, PNode* parent,
                                            PParticleSystemTemplate* particleTemplate, PModifier* const* modifiers,
                                            uint32_t count, PModifierNetworkStreamingStrategy strategy,
                                            uint32_t capacity, uint32_t packetSize, PShaderInstance* shader,
                                            PResult* result)
{
    const PBuildArguments arguments{database,   particleTemplate, modifiers,           count,  strategy, capacity,
                                    packetSize, shader,           PInstanceKind::quad, nullptr};
    // Here the name is made unique in the parent's database, and the node is not transient
    // although its network, segment set and sources are.
    return emitterNode<PVisibleParticleEmitterNode>(parent, arguments, true, false, result);
}

PNode* createPointSpriteParticleEmitterNode(PDatabase* database, PNode* parent,
                                            PParticleSystemTemplate* particleTemplate, PModifier* const* modifiers,
                                            uint32_t count, PModifierNetworkStreamingStrategy strategy,
                                            uint32_t capacity, PShaderInstance* shader, PResult* result)
{
    const PBuildArguments arguments{database, particleTemplate,           modifiers, count, strategy, capacity, 1,
                                    shader,   PInstanceKind::pointSprite, nullptr};
    // The node is not transient. Neither are the network and the set, but the network instances
    // become so when the template has elements, through createBehaviours.
    return emitterNode<PParticleEmitterNode>(parent, arguments, false, false, result);
}

PNode* createPointSpriteVisibleParticleEmitterNode(PDatabase* database, PNode* parent,
                                                   PParticleSystemTemplate* particleTemplate,
                                                   PModifier* const* modifiers, uint32_t count,
                                                   PModifierNetworkStreamingStrategy strategy, uint32_t capacity,
                                                   PShaderInstance* shader, PResult* result)
{
    const PBuildArguments arguments{database, particleTemplate,           modifiers, count, strategy, capacity, 1,
                                    shader,   PInstanceKind::pointSprite, nullptr};
    // Differs from the plain point sprite node in its class and in making the name unique in the
    // parent's database.
    return emitterNode<PVisibleParticleEmitterNode>(parent, arguments, true, false, result);
}

PNode* createInstancedParticleEmitterNode(PDatabase* database, PNode* parent, PParticleSystemTemplate* particleTemplate,
                                          PModifier* const* modifiers, uint32_t count,
                                          PModifierNetworkStreamingStrategy strategy, PRenderDataSource* geometry,
                                          uint32_t capacity, PShaderInstance* shader, PResult* result)
{
    const PBuildArguments arguments{database, particleTemplate,         modifiers, count, strategy, capacity, 1,
                                    shader,   PInstanceKind::instanced, geometry};
    // The geometry is only referred to, so one source can serve several emitter nodes. A null
    // geometry makes the build fail, and the node just created is deleted again.
    return emitterNode<PParticleEmitterNode>(parent, arguments, false, false, result);
}

PNode* createInstancedVisibleParticleEmitterNode(PDatabase* database, PNode* parent,
                                                 PParticleSystemTemplate* particleTemplate, PModifier* const* modifiers,
                                                 uint32_t count, PModifierNetworkStreamingStrategy strategy,
                                                 PRenderDataSource* geometry, uint32_t capacity,
                                                 PShaderInstance* shader, PResult* result)
{
    const PBuildArguments arguments{database, particleTemplate,         modifiers, count, strategy, capacity, 1,
                                    shader,   PInstanceKind::instanced, geometry};
    // Uses the same flags as the plain instanced node: the name is made unique in database, and
    // the node is not transient.
    return emitterNode<PVisibleParticleEmitterNode>(parent, arguments, false, false, result);
}

} // namespace PParticleSystem
} // namespace PSSG
