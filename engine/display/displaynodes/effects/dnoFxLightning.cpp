// dnoFxLightning.cpp
#include "engine/display/displaynodes/effects/dnoFxLightning.h"

#include "common/commoncore/tvCrt.h"
#include "common/commoncore/tvError.h"
#include "common/commoncore/tvStringUtil.h"
#include "common/utility/upr/uprFileInfo.h"
#include "common/utility/upr/uprPathResolver.h"
#include "common/utility/urm/urmResourceManager.h"
#include "common/utility/urm/urmStreamingContext.h"
#include "engine/display/displaynodes/dnoShaderClocks.h"
#include "engine/display/displayparticle/dpaEmitter.h"
#include "engine/display/displayparticle/dpaParticleManager.h"
#include "engine/display/displayrender/visibility/dreRenderObjectCollection.h"
#include "engine/display/displaytool/dtoDebugDrawManager.h"
#include "engine/world/worldactor/wacEntity.h"
#include "engine/world/worldextra/wexDatabase.h"
#include "engine/world/worldgame/wgaLevel.h"
#include "engine/world/worldgame/wgaStreaming.h"
#include "scenegraph/core/PSSGDatabase.h"
#include "scenegraph/core/PSSGLinkProxy.h"
#include "scenegraph/core/PSSGLinkResolver.h"
#include "scenegraph/core/PSSGPropertyDefinition.h"
#include "scenegraph/core/PSSGRenderDataType.h"
#include "scenegraph/io/PSSGDatabaseReadWrite.h"
#include "scenegraph/io/PSSGParser.h"
#include "scenegraph/modifiers/PSSGModifier.h"
#include "scenegraph/os/PSSGGenerationAllocator.h"
#include "scenegraph/renderdata/PSSGRenderIndexSource.h"
#include "scenegraph/shading/PSSGMaterial.h"
#include "scenegraph/shading/PSSGRenderInstance.h"
#include "scenegraph/shading/PSSGRenderNode.h"
#include "scenegraph/shading/PSSGShaderGroup.h"
#include "scenegraph/shading/PSSGShaderInstance.h"
#include "scenegraph/shading/PSSGShaderParameter.h"

#include <cstring>
#include <iterator>

namespace Tarvel
{
namespace
{
// ---- Attributes ------------------------------------------------------------------------

int32_t s_settingsIndex = 0;
// Each index variable is paired with its attribute's name in the table below, and load and save
// hand the parser the index, not the text. An attribute therefore needs three things kept in step:
// variable, table row and exchange call.
int32_t s_startIndex = 0;
int32_t s_endIndex = 0;
int32_t s_startNodeIndex = 0;
int32_t s_endNodeIndex = 0;
int32_t s_startNodeLocalIndex = 0;
int32_t s_endNodeLocalIndex = 0;

// The element takes its attribute count from this array's size, so a new row needs no change
// there. "startNode" and "endNode" hold links to nodes; the two "Local" rows are offsets in the
// space of those nodes.
PSSG::PAttributeDefinition s_lightningAttributes[] = {
    {"settings", &s_settingsIndex, PSSG::PE_ATTRIBUTE_KIND_STRING},
    {"start", &s_startIndex, PSSG::PE_ATTRIBUTE_KIND_FLOAT3},
    {"end", &s_endIndex, PSSG::PE_ATTRIBUTE_KIND_FLOAT3},
    {"startNode", &s_startNodeIndex, PSSG::PE_ATTRIBUTE_KIND_STRING},
    {"endNode", &s_endNodeIndex, PSSG::PE_ATTRIBUTE_KIND_STRING},
    {"startNodeLocal", &s_startNodeLocalIndex, PSSG::PE_ATTRIBUTE_KIND_FLOAT3},
    {"endNodeLocal", &s_endNodeLocalIndex, PSSG::PE_ATTRIBUTE_KIND_FLOAT3},
};

int32_t s_radiusIndex = 0;
int32_t s_segmentLengthIndex = 0;
int32_t s_speedIndex = 0;
int32_t s_frequencyIndex = 0;
int32_t s_displacementIndex = 0;
int32_t s_responsiveTAAIndex = 0;
int32_t s_fullSizeIndex = 0;

// "responsiveTAA" and "fullSize" are two names for one field: load reads both into fullSize, while
// save writes "fullSize" alone, so a file that is saved again carries the newer name.
PSSG::PAttributeDefinition s_settingsAttributes[] = {
    {"radius", &s_radiusIndex, PSSG::PE_ATTRIBUTE_KIND_FLOAT},
    {"segmentLength", &s_segmentLengthIndex, PSSG::PE_ATTRIBUTE_KIND_FLOAT},
    {"speed", &s_speedIndex, PSSG::PE_ATTRIBUTE_KIND_FLOAT},
    {"frequency", &s_frequencyIndex, PSSG::PE_ATTRIBUTE_KIND_FLOAT},
    {"displacement", &s_displacementIndex, PSSG::PE_ATTRIBUTE_KIND_FLOAT},
    {"responsiveTAA", &s_responsiveTAAIndex, PSSG::PE_ATTRIBUTE_KIND_INT},
    {"fullSize", &s_fullSizeIndex, PSSG::PE_ATTRIBUTE_KIND_INT},
};

constexpr const char* c_defaultBaseName = "dnoFxLightning";
// The object name bindSettings links to inside the settings database, and the name it gives the
// default material when no object has it.
constexpr const char* c_materialName = "Material";
// The seed spreads the bolts' animation phases over this many steps.
constexpr int32_t c_seedRange = 255;
// The bounds reach this many displacements beyond the ends.
constexpr float c_boundsMargin = 4.0f;

// Editor colours run from 0 to 255 per channel, not from 0 to 1; the fourth value is the opacity.
const float c_boxColour[4] = {40.0f, 40.0f, 200.0f, 255.0f};
const float c_selectedBoxColour[4] = {200.0f, 40.0f, 60.0f, 255.0f};
const float c_lineColour[4] = {255.0f, 255.0f, 255.0f, 255.0f};
constexpr int32_t c_outline = 2;

void copy3(const float* from, float* to)
{
    to[0] = from[0];
    to[1] = from[1];
    to[2] = from[2];
}

bool isEditor() { return CommonCore::getApplicationType() == CommonCore::tvApplicationType_Editor; }

// The first object of type in the database of id, looked up under its read
// lock; null when the database is not loaded.
template <typename T>
T* findFirstOfType(uint32_t id, const PSSG::PElement* type)
{
    // The lock covers the lookup only and is gone when the pointer reaches the caller. Bolts keep
    // such a pointer in m_settings until the item's unload step calls release, which clears it.
    PSSG::PDatabaseReadLock lock(id, true);
    if (lock.getDatabase() == nullptr)
        return nullptr;
    // The iterator is limited to the given element type, which is what makes the cast to T valid:
    // T and type have to name the same class. An empty database gives null.
    PSSG::PDatabaseListableIterator walk(lock.getDatabase(), type);
    return static_cast<T*>(walk.next());
}

// Where a bolt's end follows a node: that node's global matrix taken into
// the render node's space.
void followNode(const PSSG::PNode* node, const float offset[3], const PSSG::PMatrix4& inverseRender, float out[3])
{
    // Two steps: the offset goes from the node's space to the world, then from the world into the
    // render node's space. With no rotation, a node at x = 100, an offset of 5 and a render node
    // at x = 90 give 100 + 5 - 90 = 15.
    const PSSG::PVector4 world = node->getGlobalMatrix().transformPoint(offset[0], offset[1], offset[2]);
    const PSSG::PVector4 local = inverseRender.transformPoint(world);
    out[0] = local.x;
    out[1] = local.y;
    out[2] = local.z;
}

CommonCore::tvStreamStepResult onSettingsLoaded(PSSG::PNode& node)
{
    // The cast holds because the dnoFxLightning constructor installs this hook on its own item.
    // The step reports itself finished even when bindSettings finds nothing, so a bolt without
    // usable settings does not hold up streaming; updateLightning then keeps it hidden.
    static_cast<dnoFxLightning&>(node).bindSettings();
    return CommonCore::tvStreamStep_Finished;
}

CommonCore::tvStreamStepResult onSettingsUnloaded(PSSG::PNode& node)
{
    // Must run before the settings database goes, as the bolt holds plain pointers to the settings
    // and the material inside it.
    static_cast<dnoFxLightning&>(node).release();
    return CommonCore::tvStreamStep_Finished;
}

// The node an editor name stands for: the database's object of that name,
// an entity's root node, else the object's first node user data.
PSSG::PNode* findEndNode(PSSG::PDatabase* database, const char* name)
{
    // A null database, a null name or an empty name gives null without a lookup. The name setters
    // store that null, which makes the end fall back to its fixed position.
    PSSG::PObject* object = database != nullptr && name != nullptr && name[0] != '\0' ? database->link(name) : nullptr;
    if (object == nullptr)
        return nullptr;
    // The entity test comes before the node test because an entity is followed through its root
    // node, not through the entity object itself.
    if (object->isTypeOf(&wacEntity::s_element))
        return static_cast<wacEntity*>(object)->getRootNode();
    if (object->isTypeOf(&PSSG::PNode::s_element))
        return static_cast<PSSG::PNode*>(object);
    return static_cast<PSSG::PNode*>(object->getUserData(&PSSG::PNode::s_element));
}

// ---- The modifier that makes the bolt's geometry ------------------------------------

// The 52-byte block of the bolt that owns the network instance's node; no
// block for a node no bound bolt owns.
void* boltParameters(PSSG::PModifierNetworkInstance* instance, const PSSG::PModifierView*,
                     PSSG::PGenerationAllocator* allocator, uint32_t* size)
{
    *size = 0;
    // The block is tied to a bolt through the scene graph: the instance gives its node, and
    // s_fillBoltConstants searches from that node for the owning scene object. The size stays 0 on
    // each path that returns null.
    PSSG::PNode* node = PSSG::PModifier::getInstanceNode(instance);
    void* block = allocator != nullptr && node != nullptr ? allocator->allocate(c_boltConstantsSize) : nullptr;
    if (block == nullptr)
        return nullptr;
    *size = dnoFxLightning::s_fillBoltConstants(node, static_cast<uint8_t*>(block));
    // A size of 0 means that no bolt with bound settings owns the node. Null is returned then, and
    // boltProcess answers null constants with an empty result.
    return *size != 0 ? block : nullptr;
}

// The bolt of the block into the outputs "Vertex" and "ST" and the indices
// (moved by the elements produced before it).
uint64_t boltProcess(const void* constants, uint32_t, const void* const*, void* const* outputs,
                     PSSG::PModifierProcessContext* context)
{
    // The three outputs are positions, texture coordinates and indices, in the order of
    // c_boltOutputs. If one is missing nothing is written, and 0 stands for no vertices and no
    // indices.
    if (constants == nullptr || outputs == nullptr || outputs[0] == nullptr || outputs[1] == nullptr ||
        outputs[2] == nullptr)
        return 0;
    dnoBoltGeometry geometry;
    // The bolt is built in a local buffer first, because its vertex and index counts are known
    // only afterwards and decide how much is copied.
    generateBolt(static_cast<const uint8_t*>(constants), geometry);
    // Three floats per vertex here and two in the next copy match the FLOAT3 and FLOAT2 types
    // declared in c_boltOutputs. A bolt of 10 vertices fills 120 bytes of positions and 80 bytes
    // of texture coordinates.
    std::memcpy(outputs[0], geometry.m_positions, sizeof(float) * 3 * geometry.m_vertexCount);
    std::memcpy(outputs[1], geometry.m_texCoords, sizeof(float) * 2 * geometry.m_vertexCount);
    // generateBolt numbers its vertices from 0, but the output may already hold elements of
    // earlier packets. With 100 elements before this one, the bolt's index 2 is written as 102.
    // Without a context the bolt counts as the first.
    const uint32_t first = context != nullptr ? context->m_firstElement : 0;
    auto* indices = static_cast<uint32_t*>(outputs[2]);
    for (uint32_t i = 0; i < geometry.m_indexCount; ++i)
        indices[i] = geometry.m_indices[i] + first;
    // Both counts travel in one value: vertices in the low 32 bits, indices in the high 32. Four
    // vertices and six indices give 0x0000000600000004. The first operand is widened as well, so
    // that the shift and the combination happen in 64 bits.
    return uint64_t(geometry.m_vertexCount) | uint64_t(geometry.m_indexCount) << 32;
}

// Room for the longest bolt.
PSSG::PResult boltPacketSizes(PSSG::PModifierNetworkInstance*, const void* const*, const uint32_t*,
                              PSSG::PModifierPacketSizes* result)
{
    // The sizes are upper limits that do not depend on the instance, so the settings may change
    // between this call and boltProcess without outgrowing the memory asked for. The real counts
    // come from boltProcess.
    if (result == nullptr)
        return PSSG::PE_RESULT_NULL_POINTER_ARGUMENT;
    result->m_outputElementCount = c_boltMaxVertices;
    result->m_outputIndexCount = c_boltMaxIndices;
    result->m_scratchBytes = 0;
    return PSSG::PE_RESULT_NO_ERROR;
}

// A packet modifier's indices are its last output: a run hands the process
// function the index memory there.
const PSSG::PModifierStreamDefinition c_boltOutputs[] = {
    {&PSSG::PRenderDataType::s_vertex, PSSG::PDATATYPE_FLOAT3, 0},
    {&PSSG::PRenderDataType::s_st, PSSG::PDATATYPE_FLOAT2, 0},
    {&PSSG::PRenderDataType::s_vertexIndex, PSSG::PDATATYPE_UINT, 0}};
// Listed by name with the element types; it leaves the list when the
// library unloads.
PSSG::PModifier s_boltModifier(dnoFxLightning::c_modifierName, &boltParameters, &boltProcess, 0,
                               uint32_t(std::size(c_boltOutputs)), nullptr, c_boltOutputs, &c_boltOutputs[2], 0,
                               nullptr, nullptr, &boltPacketSizes, PSSG::PE_PRIMITIVE_TRIANGLES, 0, 0);

// Plain functions of the signature registerType takes; they forward to the settings' own load and
// save. They are registered for dnoFxLightningSettings::s_element alone, which is why the cast is
// valid.
PSSG::PResult loadSettingsObject(PSSG::PObject& object, PSSG::PParser& parser)
{
    return static_cast<dnoFxLightningSettings&>(object).load(parser);
}
PSSG::PResult saveSettingsObject(PSSG::PObject& object, PSSG::PParser& parser)
{
    return static_cast<dnoFxLightningSettings&>(object).save(parser);
}
} // namespace

// ---- Elements -----------------------------------------------------------------------

PSSG::PElement dnoFxLightning::s_element("FxLightning", &PSSG::PObject::s_create<dnoFxLightning>,
                                         &dnoSceneObject::s_element, s_lightningAttributes,
                                         int32_t(std::size(s_lightningAttributes)), 0);
// The settings are an object type of their own, not a node: they live in a separate database file,
// and bolts that name the same file share one settings object.
PSSG::PElement dnoFxLightningSettings::s_element("FxLightingSettings", &PSSG::PObject::s_create<dnoFxLightningSettings>,
                                                 &PSSG::PObject::s_element, s_settingsAttributes,
                                                 int32_t(std::size(s_settingsAttributes)), 0);
// Adds no attributes to a plain node. The type of its own is what lets a bolt's cloneData tell end
// points made for bolts from other nodes a bolt happens to follow.
PSSG::PElement LightningPNode::s_element("LightningNode", &PSSG::PObject::s_create<LightningPNode>,
                                         &PSSG::PNode::s_element, nullptr, 0, 0);

bool dnoFxLightning::s_registerElementTypes()
{
    // The settings and end-point types are registered here together with the modifier. If the
    // modifier cannot be listed, the function returns false before the settings' load and save
    // functions are registered.
    PSSG::PElement::s_register(dnoFxLightningSettings::s_element);
    PSSG::PElement::s_register(LightningPNode::s_element);
    // Networks loaded from files find the modifier by name; listing it again
    // changes nothing.
    if (PSSG::PNamedSemantic<PSSG::PModifier>::find(c_modifierName) != &s_boltModifier &&
        s_boltModifier.registerObject() != PSSG::PE_RESULT_NO_ERROR)
        return false;
    return PSSG::PObjectSerialization::registerType(&dnoFxLightningSettings::s_element, &loadSettingsObject,
                                                    &saveSettingsObject);
}

// ---- Settings -------------------------------------------------------------------------

PSSG::PResult dnoFxLightningSettings::load(PSSG::PParser& parser)
{
    (void)parser.exchangeFloat(s_radiusIndex, radius);
    (void)parser.exchangeFloat(s_segmentLengthIndex, segmentLength);
    (void)parser.exchangeFloat(s_speedIndex, speed);
    (void)parser.exchangeFloat(s_frequencyIndex, frequency);
    (void)parser.exchangeFloat(s_displacementIndex, displacement);
    // Older files name the switch "responsiveTAA"; "fullSize" wins.
    (void)parser.exchangeInt(s_responsiveTAAIndex, fullSize);
    (void)parser.exchangeInt(s_fullSizeIndex, fullSize);
    // The results of the reads above are dropped on purpose: an attribute that cannot be read does
    // not end the load, and the result of the object base alone decides. The values are read
    // straight into the fields, not through the setters.
    return PSSG::PObjectSerialization::loadBase(*this, parser);
}

PSSG::PResult dnoFxLightningSettings::save(PSSG::PParser& parser)
{
    // Unlike load, writing stops at the first failure and returns it, so the base part is written
    // only after the settings' own attributes went through.
    PSSG::PResult result = parser.exchangeFloat(s_speedIndex, speed);
    if (result == PSSG::PE_RESULT_NO_ERROR)
        result = parser.exchangeFloat(s_frequencyIndex, frequency);
    if (result == PSSG::PE_RESULT_NO_ERROR)
        result = parser.exchangeFloat(s_displacementIndex, displacement);
    if (result == PSSG::PE_RESULT_NO_ERROR)
        result = parser.exchangeFloat(s_segmentLengthIndex, segmentLength);
    if (result == PSSG::PE_RESULT_NO_ERROR)
        result = parser.exchangeFloat(s_radiusIndex, radius);
    if (result == PSSG::PE_RESULT_NO_ERROR)
        result = parser.exchangeInt(s_fullSizeIndex, fullSize);
    return result != PSSG::PE_RESULT_NO_ERROR ? result : PSSG::PObjectSerialization::saveBase(*this, parser);
}

PSSG::PResult dnoFxLightningSettings::cloneData(PSSG::PObject* clone, PSSG::PLinkHandler* handler)
{
    // The object base copies its own part first; the values follow only when that worked, so a
    // failed clone keeps the values it was created with.
    const PSSG::PResult result = PSSG::PObject::cloneData(clone, handler);
    if (result == PSSG::PE_RESULT_NO_ERROR)
        static_cast<dnoFxLightningSettings*>(clone)->copyValuesFrom(*this);
    return result;
}

void dnoFxLightningSettings::copyValuesFrom(const dnoFxLightningSettings& source)
{
    // Plain assignments that pass by the setters. m_settingsChanged is not among the copied
    // fields: whether the target has to be saved stays a matter of the target.
    segmentLength = source.segmentLength;
    frequency = source.frequency;
    speed = source.speed;
    displacement = source.displacement;
    radius = source.radius;
    fullSize = source.fullSize;
}

void dnoFxLightningSettings::setSegmentLength(float value) { change(segmentLength, value < 1.0f ? 1.0f : value); }
void dnoFxLightningSettings::setFrequency(float value) { change(frequency, value); }
void dnoFxLightningSettings::setSpeed(float value) { change(speed, value); }
void dnoFxLightningSettings::setDisplacement(float value) { change(displacement, value); }
void dnoFxLightningSettings::setRadius(float value) { change(radius, value); }
void dnoFxLightningSettings::setFullSize(int32_t value) { change(fullSize, value); }

// ---- End-point node ---------------------------------------------------------------------

PSSG::PResult LightningPNode::load(PSSG::PParser& parser)
{
    // The object base's load clears the transient mark: set it once the
    // node is read, so that an end point is saved only when a bolt's clone
    // asks for it.
    const PSSG::PResult result = PSSG::PNode::load(parser);
    // The mark is set whether or not the read succeeded; the caller still gets the result of the
    // node's load.
    setIsTransient(true);
    return result;
}

// ---- Bolt -------------------------------------------------------------------------------

dnoFxLightning::dnoFxLightning(PSSG::PDatabase* database, const char* name)
    : dnoStreamableNode(database, name), m_seed(CommonCore::tvRand() % c_seedRange)
{
    // The hooks tie the bolt to its streamed settings file: the load step binds the settings and
    // creates the emitter, the unload step releases both. They are installed in the constructor so
    // that they are in place before a file is set.
    getResources().setStepHooks(&onSettingsLoaded, &onSettingsUnloaded);
    // No settings are bound yet, so the margin is 0 and the box just spans the two initial ends.
    updateBounds();
}

dnoFxLightning::~dnoFxLightning()
{
    // The emitter goes first, while the bolt is still whole, since leaving the render lists
    // reaches the render node through m_emitter.
    releaseEmitter(m_createdByGameplay ? dpaEmitterDatabase::c_releaseImmediate
                                       : dpaEmitterDatabase::c_releaseDeferred);
    // s_gameplayCreate binds its settings directly and never adds the item to a context, so only
    // the other bolts have contexts to leave.
    if (!m_createdByGameplay)
        getResources().removeFromContexts();
    startNode = nullptr;
    endNode = nullptr;
}

void dnoFxLightning::releaseEmitter(int32_t mode)
{
    // May be called at any time: without an emitter nothing happens. registerEmitter relies on
    // this when it clears the way for a new emitter on a first binding.
    if (m_emitter == nullptr)
        return;
    // The lists must not keep a render node that goes.
    if (isPushed())
        popFromAllCollections();
    dpaEmitterDatabase::s_releaseEmitter(&m_emitter, mode);
}

PSSG::PResult dnoFxLightning::load(PSSG::PParser& parser)
{
    // The text is fetched first but applied only after the four vectors were read, so a failed
    // read leaves the item's file entry untouched.
    const char* settings = PSSG::getTextAttribute(parser, s_settingsIndex);
    PSSG::PResult result = parser.exchangeFloat3(s_startIndex, start);
    if (result == PSSG::PE_RESULT_NO_ERROR)
        result = parser.exchangeFloat3(s_endIndex, end);
    if (result == PSSG::PE_RESULT_NO_ERROR)
        result = parser.exchangeFloat3(s_startNodeLocalIndex, startNodeLocal);
    if (result == PSSG::PE_RESULT_NO_ERROR)
        result = parser.exchangeFloat3(s_endNodeLocalIndex, endNodeLocal);
    if (result != PSSG::PE_RESULT_NO_ERROR)
        return result;
    // An absent or empty attribute leaves the item's entries as they are. Setting the file only
    // names it; the settings are bound later by the item's load step.
    if (settings != nullptr && settings[0] != '\0')
        setSettingsFile(settings);
    const char* startText = PSSG::getTextAttribute(parser, s_startNodeIndex);
    const char* endText = PSSG::getTextAttribute(parser, s_endNodeIndex);
    // Both link attributes have to be present, even for a bolt that follows no node. save writes
    // both without a condition, so a missing one marks a damaged file.
    if (startText == nullptr || endText == nullptr)
        return PSSG::PE_RESULT_CORRUPT_DATA_SOURCE;
    // Each proxy is given the address of the member to fill, so the parser can put the linked node
    // straight into startNode or endNode.
    PSSG::PLinkProxy<PSSG::PNode> startProxy(&startNode);
    PSSG::PLinkProxy<PSSG::PNode> endProxy(&endNode);
    result = parser.requestLink(this, startText, startProxy);
    if (result == PSSG::PE_RESULT_NO_ERROR)
        result = parser.requestLink(this, endText, endProxy);
    if (result != PSSG::PE_RESULT_NO_ERROR)
        return result;
    // Until the first updateLightning the drawn part equals the whole bolt. It has to be set
    // before updateBounds, which measures the drawn ends and not start and end.
    copy3(start, m_drawnStart);
    copy3(end, m_drawnEnd);
    updateBounds();
    return dnoSceneObject::load(parser);
}

PSSG::PResult dnoFxLightning::save(PSSG::PParser& parser)
{
    PSSG::PResult result = PSSG::PE_RESULT_NO_ERROR;
    const char* settings = getSettingsFile();
    // A bolt without a file leaves the attribute out, which load accepts. From here on each write
    // depends on the one before, and the first error is returned.
    if (settings != nullptr && settings[0] != '\0')
        result = parser.writeAttribute(s_settingsIndex, PSSG::PE_ATTRIBUTE_KIND_STRING, settings);
    // Saved are the given ends, not m_drawnStart and m_drawnEnd: those change with the fractions
    // and the followed nodes and are worked out again each frame.
    if (result == PSSG::PE_RESULT_NO_ERROR)
        result = parser.exchangeFloat3(s_startIndex, start);
    if (result == PSSG::PE_RESULT_NO_ERROR)
        result = parser.exchangeFloat3(s_endIndex, end);
    if (result == PSSG::PE_RESULT_NO_ERROR)
        result = parser.exchangeFloat3(s_startNodeLocalIndex, startNodeLocal);
    if (result == PSSG::PE_RESULT_NO_ERROR)
        result = parser.exchangeFloat3(s_endNodeLocalIndex, endNodeLocal);
    PSSG::PLinkProxy<PSSG::PNode> startProxy(&startNode);
    PSSG::PLinkProxy<PSSG::PNode> endProxy(&endNode);
    if (result == PSSG::PE_RESULT_NO_ERROR)
        result = parser.writeLinkAttribute(s_startNodeIndex, PSSG::PE_ATTRIBUTE_KIND_LINK, &startProxy);
    if (result == PSSG::PE_RESULT_NO_ERROR)
        result = parser.writeLinkAttribute(s_endNodeIndex, PSSG::PE_ATTRIBUTE_KIND_LINK, &endProxy);
    return result != PSSG::PE_RESULT_NO_ERROR ? result : dnoSceneObject::save(parser);
}

PSSG::PResult dnoFxLightning::cloneData(PSSG::PObject* clone, PSSG::PLinkHandler* handler)
{
    const PSSG::PResult result = dnoSceneObject::cloneData(clone, handler);
    if (result != PSSG::PE_RESULT_NO_ERROR)
        return result;
    auto* copy = static_cast<dnoFxLightning*>(clone);
    // The copy takes over the file name, not the bound settings, material or emitter. It gets
    // those through a binding of its own, so the two bolts never share an emitter.
    copy->setSettingsFile(getSettingsFile());
    copy->m_createdByGameplay = m_createdByGameplay;
    // The nodes are shared, not duplicated: the copy follows the same nodes as the source.
    copy->startNode = startNode;
    copy->endNode = endNode;
    copy3(start, copy->start);
    copy3(end, copy->end);
    // As in load, the drawn part starts as the whole bolt, whatever part of the source was being
    // drawn.
    copy3(start, copy->m_drawnStart);
    copy3(end, copy->m_drawnEnd);
    copy->m_fullSize = m_fullSize;
    copy->updateBounds();
    // End-point nodes made for a bolt are transient: a bolt saved with the
    // level takes its end points with it.
    if (!copy->isTransient())
        for (PSSG::PNode* node : {startNode, endNode})
            if (node != nullptr && node->isTypeOf(&LightningPNode::s_element))
                node->setIsTransient(false);
    return PSSG::PE_RESULT_NO_ERROR;
}

void dnoFxLightning::removeAllUserData()
{
    // With the nodes dropped, both ends fall back to start and end. The pointers are cleared
    // before the base removes its data, so the bolt does not hold on to objects it no longer uses.
    startNode = nullptr;
    endNode = nullptr;
    m_material = nullptr;
    dnoSceneObject::removeAllUserData();
}

void dnoFxLightning::pushRenderNodes(dreRenderNodeCollection* list)
{
    // A bolt may be pushed before its settings have streamed in; there is no render node to
    // register then. registerEmitter pushes the bolt again once the emitter exists.
    if (list != nullptr && m_emitter != nullptr && m_emitter->getRenderNode() != nullptr)
        list->registerRenderNode(m_emitter->getRenderNode());
}

void dnoFxLightning::popRenderNodes(dreRenderNodeCollection* list)
{
    // The counterpart of pushRenderNodes finds the node through the emitter too, so the bolt must
    // leave the lists before m_emitter is released.
    if (list != nullptr && m_emitter != nullptr && m_emitter->getRenderNode() != nullptr)
        list->unregisterRenderNode(m_emitter->getRenderNode());
}

void dnoFxLightning::setSettingsModified()
{
    // The flag sits in the settings object, not in the bolt, so a change made through one bolt is
    // seen by the others bound to the same file. saveSettings does nothing while it is false.
    if (m_settings != nullptr)
        m_settings->m_settingsChanged = true;
}

void dnoFxLightning::forwardToEmitter(uint32_t message, void* first, void* second)
{
    // Messages that arrive before the emitter exists are dropped, not kept for later.
    if (m_emitter != nullptr)
        m_emitter->onMessage(message, first, second);
}

// ---- Creation -------------------------------------------------------------------------

namespace
{
// A bolt named from baseName under the transient root of database's level,
// registered as made at run time; null when it cannot be made.
dnoFxLightning* createUnderTransientRoot(PSSG::PDatabase* database, const char* baseName)
{
    // The bolt is created in the database of the transient root, which need not be the one passed
    // in: that one serves only to find the level. Outside a level there is no parent and the
    // result is null.
    wgaLevel* level = wgaLevel::s_getLevelFromDatabase(database);
    PSSG::PNode* parent = level != nullptr ? level->getTransientRoot() : nullptr;
    PSSG::PDatabase* target = parent != nullptr ? parent->getDatabase() : nullptr;
    if (target == nullptr)
        return nullptr;
    PSSG::PDatabaseUniqueNameHelper name(target, baseName != nullptr ? baseName : c_defaultBaseName);
    PSSG::PObject* object =
        name.getText() != nullptr ? target->createAndAddObject(&dnoFxLightning::s_element, name.getText()) : nullptr;
    if (object == nullptr)
        return nullptr;
    auto* bolt = static_cast<dnoFxLightning*>(object);
    // The object already belongs to the database at this point. If it cannot be attached to the
    // root it is deleted, so that no bolt without a parent stays behind.
    if (parent->addChildLast(bolt) != PSSG::PE_RESULT_NO_ERROR)
    {
        delete bolt;
        return nullptr;
    }
    bolt->onRuntimeCreation();
    return bolt;
}
} // namespace

dnoFxLightning* dnoFxLightning::s_gameplayCreate(PSSG::PDatabase* database, const char* settingsFile,
                                                 const char* baseName)
{
    // The settings database has to be loaded already, since binding happens in this call and not
    // through streaming. If it is not, the bolt is still returned, but updateLightning keeps it
    // hidden.
    dnoFxLightning* bolt = createUnderTransientRoot(database, baseName);
    if (bolt == nullptr)
        return nullptr;
    // Run-time objects of gameplay are never saved with the level.
    bolt->setIsTransient(true);
    bolt->setSettingsFile(settingsFile);
    // Has to follow setSettingsFile, because bindSettings takes the file name from the item.
    bolt->bindSettings();
    bolt->m_createdByGameplay = true;
    return bolt;
}

dnoFxLightning* dnoFxLightning::s_editorCreate(PSSG::PDatabase* database, const char* settingsFile,
                                               const char* baseName)
{
    // Nothing is bound here: loadSettingsFile puts the item into the global streaming context, and
    // the item's load step binds the settings. The returned bolt may therefore have no settings
    // yet.
    dnoFxLightning* bolt = createUnderTransientRoot(database, baseName);
    if (bolt == nullptr)
        return nullptr;
    // What the editor places is saved with the level.
    bolt->setIsTransient(false);
    bolt->loadSettingsFile(settingsFile);
    return bolt;
}

// ---- Settings binding -----------------------------------------------------------------

void dnoFxLightning::setSettingsFile(const char* fileName)
{
    dnoStreamingResource& item = getResources();
    // The old entry is cleared first so that the item names one file; getSettingsFile reads the
    // first entry and would otherwise still return the old one.
    item.clearEntries();
    item.addResourceFile(fileName);
}

const char* dnoFxLightning::getSettingsFile() const
{
    // The cast is needed because getResources is not available on a const bolt; the name is only
    // read.
    return const_cast<dnoFxLightning*>(this)->getResources().getFirstFileName();
}

void dnoFxLightning::bindSettings()
{
    // Order of the binding: find the settings, refresh the bounds, find or make the material, then
    // create the emitter. Without a file name nothing changes, and settings bound earlier stay.
    const char* file = getSettingsFile();
    if (file == nullptr || file[0] == '\0')
        return;
    // An id of 0 means that no database of this name is loaded. m_settings is left alone then, so
    // the steps below go on with settings bound earlier, if there are any.
    const uint32_t id = PSSG::PLinkResolver::findDatabaseIdByName(file);
    if (id != 0)
        m_settings = findFirstOfType<dnoFxLightningSettings>(id, &dnoFxLightningSettings::s_element);
    if (m_settings == nullptr)
        return;
    // The margin of the box depends on the displacement in the settings, which are known only now.
    updateBounds();
    {
        PSSG::PDatabaseReadLock lock(id, true);
        PSSG::PDatabase* settingsDatabase = lock.getDatabase();
        PSSG::PObject* found = settingsDatabase != nullptr ? settingsDatabase->link(c_materialName) : nullptr;
        // An object of this name that is not a material leaves m_material unchanged, and no
        // default is made either, as the name is taken.
        if (found != nullptr && found->isTypeOf(&PSSG::PMaterial::s_element))
            m_material = static_cast<PSSG::PMaterial*>(found);
        else if (found == nullptr && settingsDatabase != nullptr)
        {
            // A settings file without its material gets the bolt's default
            // one, saved with the file from then on.
            PSSG::PObject* made = settingsDatabase->createAndAddObject(&PSSG::PMaterial::s_element, c_materialName);
            if (made != nullptr)
            {
                auto* material = static_cast<PSSG::PMaterial*>(made);
                material->setEffectFilename(c_shaderDatabase);
                material->setTechnique(c_technique);
                material->setIsTransient(false);
                m_material = material;
            }
        }
    }
    // Comes last because registerEmitter reads m_settings without a null check and hands
    // m_material to the new emitter.
    registerEmitter();
}

void dnoFxLightning::registerEmitter()
{
    // The old emitter goes first, so that binding again, as importSettings does, never leaves two
    // emitters for one bolt. If the shader turns out to be missing below, the bolt ends up without
    // an emitter and is hidden.
    releaseEmitter(dpaEmitterDatabase::c_releaseDeferred);
    const uint32_t shaders = PSSG::PLinkResolver::findDatabaseIdByName(c_shaderDatabase);
    PSSG::PObject* group = nullptr;
    if (shaders != 0)
    {
        PSSG::PDatabaseReadLock lock(shaders, true);
        PSSG::PObject* found = lock.getDatabase() != nullptr ? lock.getDatabase()->link(c_technique) : nullptr;
        // The group is accepted only if the object named by c_technique really is a shader group;
        // the cast in the createEmitter call depends on this test.
        group = found != nullptr && found->isTypeOf(&PSSG::PShaderGroup::s_element) ? found : nullptr;
    }
    // Without the forward shader the bolt cannot be drawn: no emitter. The
    // emitter's render node draws with it and takes no particle simulation
    // (count 0).
    if (group == nullptr)
        return;
    // Automatic counts as on, so the other values of the setting give false. updateLightning
    // repeats this each frame, so a later change of the setting needs no new emitter.
    m_fullSize = m_settings->fullSize == dnoFxLightningSettings::FULLSIZE_AUTO ||
                 m_settings->fullSize == dnoFxLightningSettings::FULLSIZE_ON;
    wgaLevel* level = wgaLevel::s_getLevelFromObject(this);
    dpaEmitterDatabase* emitters = level != nullptr ? level->getEmitterDatabase() : nullptr;
    // The last condition covers a bolt that entered the render lists earlier: its new render node
    // is unknown to them until it is pushed. A bolt that is not pushed registers the node when its
    // turn comes.
    if (emitters != nullptr &&
        emitters->createEmitter(&m_emitter, this, static_cast<PSSG::PShaderGroup*>(group), m_material, 0) != nullptr &&
        isPushed())
        pushToAllCollections();
}

void dnoFxLightning::loadSettingsFile(const char* fileName)
{
    CommonCore::tvString name(fileName != nullptr ? fileName : "");
    // Items name files without a folder: "fx/storm/bolt.pgz" becomes "bolt.pgz".
    CommonCore::tvStringUtil::getFileName(name);
    dnoStreamingResource& item = getResources();
    // The item leaves its contexts while it still names the old file, and is added again after the
    // name has changed. Swapped, the contexts would hold an item whose entries change under them.
    item.removeFromContexts();
    setSettingsFile(name.c_str());
    // Without a streaming manager the new name is stored all the same, but nothing asks for the
    // file to be loaded.
    if (wgaStreamingManager* streaming = wgaStreamingManager::s_getFromObject(this))
        streaming->editorAddToGlobalContext(&item);
}

void dnoFxLightning::importSettings(const char* fileName)
{
    CommonCore::tvString name(fileName != nullptr ? fileName : "");
    CommonCore::tvStringUtil::getFileName(name);
    (void)urmResourceManager::s_utilityResourceManager.synchronousLoading(CommonCore::tvFileNameRef(name));
    // The load above is synchronous, so the lookup can follow directly. If the file could not be
    // loaded or holds no settings, the bolt keeps what it has.
    const uint32_t id = PSSG::PLinkResolver::findDatabaseIdByName(name.c_str());
    const dnoFxLightningSettings* source =
        id != 0 ? findFirstOfType<dnoFxLightningSettings>(id, &dnoFxLightningSettings::s_element) : nullptr;
    if (source == nullptr)
        return;
    // A bolt without settings needs an object to receive the values. It is made in the internal
    // database, under a write lock because an object is added, and with a unique name because
    // several bolts may do the same.
    if (m_settings == nullptr)
    {
        PSSG::PDatabaseWriteLock lock(PSSG::PDatabase::getInternalDatabaseID(), false);
        PSSG::PDatabase* internal = lock.getDatabase();
        if (internal == nullptr)
            return;
        PSSG::PDatabaseUniqueNameHelper unique(internal, "dnoFxLightningSettings");
        PSSG::PObject* made = unique.getText() != nullptr
                                  ? internal->createAndAddObject(&dnoFxLightningSettings::s_element, unique.getText())
                                  : nullptr;
        if (made == nullptr)
            return;
        m_settings = static_cast<dnoFxLightningSettings*>(made);
    }
    // The values are copied and the imported object is not bound: the bolt keeps its own file
    // name, and later edits do not reach the imported file.
    m_settings->copyValuesFrom(*source);
    bindSettings();
}

bool dnoFxLightning::saveSettingsAs(const char* path)
{
    if (m_settings == nullptr)
        return false;
    // Two copies of the path, because both helpers work in place: "data/fx/bolt.pgz" is cut to the
    // file name in one and to the folder in the other.
    CommonCore::tvString file(path != nullptr ? path : "");
    CommonCore::tvString folder(file);
    CommonCore::tvStringUtil::getFileName(file);
    CommonCore::tvStringUtil::getDirectory(folder);
    // A path without a folder is refused, as is one without a file name. Nothing has been written
    // or changed at this point.
    if (file.empty() || folder.empty() || m_settings->getDatabase() == nullptr)
        return false;
    if (WorldExtra::saveDatabaseCompressed(m_settings->getDatabase(), true, file.c_str(), folder.c_str()) !=
        PSSG::PE_RESULT_NO_ERROR)
        return false;
    (void)uprPathResolver::refresh();
    // The bolt moves to the file just written. This comes after the resolver's refresh, so that a
    // file new on disk can be found by its bare name. Other bolts stay with the old file;
    // saveSettingsTo moves them.
    loadSettingsFile(path);
    return true;
}

bool dnoFxLightning::saveSettingsTo(const char* path)
{
    // Copied as text before saving, because saveSettingsAs gives the item a new file and the old
    // name could not be asked for afterwards.
    const CommonCore::tvString old(getSettingsFile() != nullptr ? getSettingsFile() : "");
    if (!saveSettingsAs(path))
        return false;
    CommonCore::tvString name(path != nullptr ? path : "");
    CommonCore::tvStringUtil::getFileName(name);
    // Moves the bolts of this database that still name the old file. This bolt is left out, since
    // saveSettingsAs has already moved it. When saving fails the function returns earlier and no
    // other bolt is touched.
    PSSG::forEachListed<dnoFxLightning>(getDatabase(), &s_element,
                                        [&](dnoFxLightning* bolt)
                                        {
                                            const char* bound = bolt->getSettingsFile();
                                            if (bolt != this && bound != nullptr && old == bound)
                                                bolt->loadSettingsFile(name.c_str());
                                        });
    return true;
}

void dnoFxLightning::saveSettings()
{
    // Saves in the editor only, and only when the settings are marked as changed. Settings without
    // a database have no file to go to.
    if (!isEditor() || m_settings == nullptr || !m_settings->m_settingsChanged || m_settings->getDatabase() == nullptr)
        return;
    const char* name = m_settings->getDatabase()->getName();
    // The database's name is a file name without a folder; the resolver tells where that file lies
    // on disk. A name it does not know ends the save.
    const uprFileInfo* info =
        name != nullptr ? uprPathResolver::getFileInfo(CommonCore::tvFileNameRef(CommonCore::tvFileName(name)))
                        : nullptr;
    if (info == nullptr)
        return;
    CommonCore::tvString path(info->folder != nullptr ? info->folder : "");
    // The resolver's folder text ends with '/'; one is added when it does not.
    const size_t length = std::strlen(path.c_str());
    // "data/fx" becomes "data/fx/", while a folder ending in either kind of slash is kept. An
    // empty folder gets no slash, as that would turn the path into one from the root.
    if (length != 0 && path.c_str()[length - 1] != '/' && path.c_str()[length - 1] != '\\')
        path += "/";
    path += info->getDiskName();
    if (saveSettingsAs(path.c_str()))
        m_settings->m_settingsChanged = false;
}

// ---- Gameplay ---------------------------------------------------------------------------

void dnoFxLightning::setStartAndEnd(const float from[3], const float to[3])
{
    // Fixed ends replace followed nodes: with the nodes left in place, the next updateLightning
    // would take the ends from them and ignore the new positions.
    copy3(from, start);
    copy3(to, end);
    startNode = nullptr;
    endNode = nullptr;
    // The whole bolt counts as drawn until the next updateLightning applies the fractions again;
    // the bounds are right for it at once.
    copy3(start, m_drawnStart);
    copy3(end, m_drawnEnd);
    updateBounds();
}

void dnoFxLightning::setStartNode(PSSG::PNode* node, const float offset[3])
{
    // start is kept as the fallback for a null node. The offset is in the node's own space, and
    // the drawn ends and bounds follow at the next updateLightning.
    startNode = node;
    copy3(offset, startNodeLocal);
}

void dnoFxLightning::setEndNode(PSSG::PNode* node, const float offset[3])
{
    endNode = node;
    copy3(offset, endNodeLocal);
}

void dnoFxLightning::setStart(const float value[3])
{
    // Gives up the followed node of this end only; the other end goes on following its own.
    copy3(value, start);
    startNode = nullptr;
    copy3(start, m_drawnStart);
    updateBounds();
}

void dnoFxLightning::setEnd(const float value[3])
{
    copy3(value, end);
    endNode = nullptr;
    copy3(end, m_drawnEnd);
    updateBounds();
}

// Has an effect only while a start node is set; without one, updateLightning uses start.
void dnoFxLightning::setStartNodeLocal(const float value[3]) { copy3(value, startNodeLocal); }

void dnoFxLightning::setEndNodeLocal(const float value[3]) { copy3(value, endNodeLocal); }

const char* dnoFxLightning::getStartNodeName() const
{
    // Never null: no node and a node without a name both read as "". Passing "" to
    // setStartNodeName clears the node, so the two fit together.
    return startNode != nullptr && startNode->getName() != nullptr ? startNode->getName() : "";
}

const char* dnoFxLightning::getEndNodeName() const
{
    return endNode != nullptr && endNode->getName() != nullptr ? endNode->getName() : "";
}

// A name that leads to no node clears the followed node instead of keeping the former one.
void dnoFxLightning::setStartNodeName(const char* name) { startNode = findEndNode(getDatabase(), name); }

void dnoFxLightning::setEndNodeName(const char* name) { endNode = findEndNode(getDatabase(), name); }

void dnoFxLightning::release()
{
    // Undoes the binding but keeps the settings file's name and the fixed ends, so a later load
    // step can bind the bolt again. Until then updateLightning finds no settings and hides it.
    setInstantiated(false);
    releaseEmitter(m_createdByGameplay ? dpaEmitterDatabase::c_releaseNormal : dpaEmitterDatabase::c_releaseImmediate);
    startNode = nullptr;
    endNode = nullptr;
    m_material = nullptr;
    m_settings = nullptr;
}

// ---- Frame ------------------------------------------------------------------------------

void dnoFxLightning::updateLightning()
{
    // Both are needed: the settings for the shape, the emitter for the drawing. They are missing
    // before the file has streamed in, after release, and the emitter also when the shader was not
    // found.
    if (m_settings == nullptr || m_emitter == nullptr)
    {
        setVisible(false);
        return;
    }
    PSSG::PRenderNode* render = m_emitter->getRenderNode();
    // The render node stands where the bolt stands; the followed nodes are
    // taken into its space.
    PSSG::PMatrix4 inverseRender = PSSG::PMatrix4::identity();
    if (render != nullptr)
    {
        // Both matrices are set by hand from the bolt. The inverse has to be taken after that, or
        // followed ends would be placed with the matrix of the previous frame.
        render->setLocalMatrix(getLocalMatrix());
        render->setGlobalMatrix(getGlobalMatrix());
        inverseRender = PSSG::PMatrix4::affineInverse(render->getGlobalMatrix());
    }
    // Work on copies, so that start and end remain what the caller gave; a followed node overrides
    // the copy only.
    float a[3];
    float b[3];
    copy3(start, a);
    copy3(end, b);
    if (startNode != nullptr && render != nullptr)
        followNode(startNode, startNodeLocal, inverseRender, a);
    if (endNode != nullptr && render != nullptr)
        followNode(endNode, endNodeLocal, inverseRender, b);
    // The drawn part is derived from the given ends every frame: written
    // back into them, a partial bolt would shrink to a point.
    for (uint32_t k = 0; k < 3; ++k)
    {
        // The fractions cut a part out of the line from a to b. With x from 0 to 10 and fractions
        // 0.25 and 0.75 the drawn part runs from 2.5 to 7.5; feeding that back would give 3.75 to
        // 6.25 on the next frame.
        m_drawnStart[k] = a[k] + (b[k] - a[k]) * m_startFraction;
        m_drawnEnd[k] = a[k] + (b[k] - a[k]) * m_endFraction;
    }
    if (render != nullptr)
    {
        const PSSG::PRenderInstance* instance = render->getFirstRenderInstance();
        PSSG::PShaderInstance* shader = instance != nullptr ? instance->getShader() : nullptr;
        const int32_t index = m_emitter->getShaderColourIndex();
        // The tint needs a colour on both sides, in the material and in the shader; a negative
        // index means that one of them has none. Without it the shader instance keeps the colour
        // it has.
        if (m_emitter->getMaterialColourIndex() >= 0 && index >= 0 && shader != nullptr && m_material != nullptr)
        {
            float colour[4] = {};
            m_material->getFloat4("Color", colour);
            // The intensity scales the three colour channels, so 0.5 at intensity 4 becomes 2. The
            // fourth component is set to 0 whatever the material holds.
            const float tinted[4] = {colour[0] * m_intensity, colour[1] * m_intensity, colour[2] * m_intensity, 0.0f};
            const PSSG::PShaderParameterDefinition* definition = shader->getParameterDefinition(index);
            if (definition != nullptr)
                (void)shader->setVector4(index, tinted, definition->getKind(), definition->getFormat());
        }
        m_fullSize = m_settings->fullSize == dnoFxLightningSettings::FULLSIZE_AUTO ||
                     m_settings->fullSize == dnoFxLightningSettings::FULLSIZE_ON;
    }
    // Has to follow the new drawn ends, and come before the render node takes the box over, so
    // that both are culled by this frame's bolt.
    updateBounds();
    if (render != nullptr)
        render->setBounds(getBoundsMin(), getBoundsMax());
    setVisible(true);
}

void dnoFxLightning::updateBounds()
{
    // The bolt strays from the straight line by its displacement, so the box grows with it: a
    // displacement of 5 adds 20 units on each side. Without settings the box fits the ends
    // exactly.
    const float margin = m_settings != nullptr ? c_boundsMargin * m_settings->displacement : 0.0f;
    PSSG::PVector4 low{};
    PSSG::PVector4 high{};
    float* lows[3] = {&low.x, &low.y, &low.z};
    float* highs[3] = {&high.x, &high.y, &high.z};
    for (uint32_t k = 0; k < 3; ++k)
    {
        // The ends may lie in either order on each axis. Ends at 8 and 2 with a margin of 20 give
        // -18 to 28.
        const float a = m_drawnStart[k];
        const float b = m_drawnEnd[k];
        *lows[k] = (a < b ? a : b) - margin;
        *highs[k] = (a > b ? a : b) + margin;
    }
    setBounds(low, high);
}

void dnoFxLightning::fillBoltConstants(uint8_t out[c_boltConstantsSize]) const
{
    dnoBoltConstants constants;
    // m_settings must be bound: this is not tested here but in s_fillBoltConstants, through which
    // the modifier comes.
    constants.segmentLength = m_settings->segmentLength;
    constants.frequency = m_settings->frequency;
    constants.speed = m_settings->speed;
    constants.displacement = m_settings->displacement;
    constants.radius = m_settings->radius;
    constants.fullSize = m_settings->fullSize;
    // The drawn part goes to the modifier, already in the render node's space, so partial bolts
    // and followed nodes need no handling in generateBolt.
    copy3(m_drawnStart, constants.start);
    copy3(m_drawnEnd, constants.end);
    // The seed shifts the clock per bolt, so that bolts with equal settings do not move in step.
    // Seed 10, time 2 and speed 3 give (10 + 2) * 3 = 36.
    constants.phase = (float(m_seed) + dnoShaderClocks::s_getLightningTime()) * m_settings->speed;
    writeBoltConstants(constants, out);
}

uint32_t dnoFxLightning::s_fillBoltConstants(PSSG::PObject* renderNode, uint8_t out[c_boltConstantsSize])
{
    // The modifier knows only the render node, so the bolt is found through its owner. Other scene
    // objects can own such a node too, hence the type test before the cast.
    dnoSceneObject* owner = dnoSceneObject::s_findOwnerSceneObject(renderNode);
    if (owner == nullptr || !owner->isTypeOf(&s_element))
        return 0;
    const auto* bolt = static_cast<const dnoFxLightning*>(owner);
    if (bolt->m_settings == nullptr)
        return 0;
    // Returns the number of bytes written, or 0 when there is no bolt or no settings;
    // boltParameters turns 0 into a null block.
    bolt->fillBoltConstants(out);
    return c_boltConstantsSize;
}

// ---- Editor -----------------------------------------------------------------------------

void dnoFxLightning::drawEditor(const float boxColour[4]) const
{
    // Without a debug draw manager nothing is drawn, yet s_drawEditor still reports true for a
    // bolt.
    dtoDebugDrawManager* draw = dtoDebugDrawManager::s_getInstance();
    if (draw == nullptr)
        return;
    (void)draw->drawBox(getGlobalMatrix(), getBoundsMin(), getBoundsMax(), boxColour, c_outline);
    // The line joins the fixed ends, not the drawn part, so it stays in full when the fractions
    // shorten the bolt, and it does not move with followed nodes. The box above shows the drawn
    // part.
    const PSSG::PVector4 from = getGlobalMatrix().transformPoint(start[0], start[1], start[2]);
    const PSSG::PVector4 to = getGlobalMatrix().transformPoint(end[0], end[1], end[2]);
    // Lines are always drawn as outlines.
    (void)draw->drawLine(from, to, c_lineColour, 0.0f);
}

bool dnoFxLightning::s_drawNothing(PSSG::PObject*, const amaDrawOptions*) { return false; }

bool dnoFxLightning::s_drawEditor(PSSG::PObject* object, const amaDrawOptions*)
{
    // Tests the type itself, so it can be handed any object: null or another type gives false and
    // nothing is drawn.
    if (object == nullptr || !object->isTypeOf(&s_element))
        return false;
    static_cast<dnoFxLightning*>(object)->drawEditor(c_boxColour);
    return true;
}

bool dnoFxLightning::s_drawEditorSelected(PSSG::PObject* object, const amaDrawOptions*)
{
    // The same test and drawing as s_drawEditor; only the colour of the box tells a selected bolt
    // apart.
    if (object == nullptr || !object->isTypeOf(&s_element))
        return false;
    static_cast<dnoFxLightning*>(object)->drawEditor(c_selectedBoxColour);
    return true;
}

} // namespace Tarvel
