// PSSGBuiltInElementTypes.cpp
// The list of the scene graph's built-in element types that the catalogue
// registers. It names the record of every built-in class, so it lives with
// the start-up registrations, which see every element class; the catalogue
// itself only reads it.
#include "scenegraph/core/PSSGElementCatalogue.h"

#include "scenegraph/animation/PSSGAnimation.h"
#include "scenegraph/animation/PSSGAnimationBlender.h"
#include "scenegraph/animation/PSSGAnimationChannel.h"
#include "scenegraph/animation/PSSGAnimationController.h"
#include "scenegraph/animation/PSSGAnimationDataSource.h"
#include "scenegraph/animation/PSSGAnimationHierarchyNode.h"
#include "scenegraph/animation/PSSGAnimationNetworkInstance.h"
#include "scenegraph/animation/PSSGAnimationSet.h"
#include "scenegraph/animation/PSSGCompactAnimation.h"
#include "scenegraph/animation/PSSGTimeController.h"
#include "scenegraph/core/PSSGDatabase.h"
#include "scenegraph/core/PSSGFakeLinkProxy.h"
#include "scenegraph/core/PSSGObject.h"
#include "scenegraph/geometry/PSSGABTriangleTree.h"
#include "scenegraph/geometry/PSSGMesh.h"
#include "scenegraph/io/PSSGAssetReport.h"
#include "scenegraph/io/PSSGBinaryObject.h"
#include "scenegraph/io/PSSGBinaryParser.h"
#include "scenegraph/io/PSSGLayer.h"
#include "scenegraph/io/PSSGNamingConflict.h"
#include "scenegraph/io/PSSGParser.h"
#include "scenegraph/io/PSSGUserAttribute.h"
#include "scenegraph/io/PSSGXmlParser.h"
#include "scenegraph/modifiers/PSSGAnimationMorphTarget.h"
#include "scenegraph/modifiers/PSSGModifierNetwork.h"
#include "scenegraph/modifiers/PSSGModifierNetworkInstance.h"
#include "scenegraph/modifiers/PSSGMorphModifierWeights.h"
#include "scenegraph/nodes/PSSGCameraNode.h"
#include "scenegraph/nodes/PSSGLightNode.h"
#include "scenegraph/nodes/PSSGNode.h"
#include "scenegraph/nodes/PSSGRootNode.h"
#include "scenegraph/nodes/PSSGSegmentSet.h"
#include "scenegraph/nodes/PSSGSkeleton.h"
#include "scenegraph/particles/PSSGParticleBehavior.h"
#include "scenegraph/particles/PSSGParticleModifiers.h"
#include "scenegraph/particles/PSSGParticleNetworkInstance.h"
#include "scenegraph/render/PSSGRenderTarget.h"
#include "scenegraph/render/PSSGSampler.h"
#include "scenegraph/render/PSSGTexture.h"
#include "scenegraph/renderdata/PSSGDataBlock.h"
#include "scenegraph/renderdata/PSSGRenderDataSource.h"
#include "scenegraph/renderdata/PSSGRenderIndexSource.h"
#include "scenegraph/renderdata/PSSGRenderStream.h"
#include "scenegraph/shading/PSSGCompileNode.h"
#include "scenegraph/shading/PSSGLODRenderNode.h"
#include "scenegraph/shading/PSSGMaterial.h"
#include "scenegraph/shading/PSSGRenderInstance.h"
#include "scenegraph/shading/PSSGRenderNode.h"
#include "scenegraph/shading/PSSGShaderDefinitions.h"
#include "scenegraph/shading/PSSGShaderGroup.h"
#include "scenegraph/shading/PSSGShaderGroupPass.h"
#include "scenegraph/shading/PSSGShaderInstance.h"
#include "scenegraph/shading/PSSGShaderParameter.h"
#include "scenegraph/shading/PSSGShaderProgram.h"
#include "scenegraph/shading/PSSGSkinNode.h"

#include <cstdint>
#include <iterator>

namespace PSSG
{
namespace
{
// Builds a constant table that describes the element types of the scene graph to the catalogue,
// and holds no logic of its own. One writable array per element lists its attributes by name and
// kind; s_entries then ties an element name, a parent name, a class name, a flag, such an array
// and the address of a class's record into one row. Registration starts from
// g_builtInElementTypes, walks the rows in order and writes attribute indices back into the
// arrays. The rows are therefore constant while the arrays they point at are not, and order inside
// both is part of the data.
constexpr int32_t c_int = PE_ATTRIBUTE_KIND_INT;
// Links between objects are stored as text, so a row such as shaderGroup in SHADERINSTANCE or
// dataBlock in RENDERSTREAM has the same kind as a plain word like creator. Nothing in the table
// tells the two apart; the code that reads the attribute has to know that it names another object.
constexpr int32_t c_string = PE_ATTRIBUTE_KIND_STRING; // linked objects' names too
// For single values such as nearPlane or weight. Related floats that are not stored as a vector
// get a row each, as top, bottom, left and right do in CAMERANODE and LIGHTNODE, and so take four
// positions instead of one.
constexpr int32_t c_float = PE_ATTRIBUTE_KIND_FLOAT;
// Used by three rows: scale and up of PSSGDATABASE, and forcefield of PARTICLEMODIFIERBEHAVIOR.
constexpr int32_t c_float3 = PE_ATTRIBUTE_KIND_FLOAT3;
// Serves colours, planes and general four-part values. There is no matrix kind among these
// aliases, so USERATTRIBUTE spreads a matrix over four rows of this kind, row0 to row3.
constexpr int32_t c_float4 = PE_ATTRIBUTE_KIND_FLOAT4;
// One row uses this kind, passConfigMask64 of SHADERGROUPPASS. The other masks and the flags use
// c_int, and since there is no boolean alias here, yes-or-no attributes such as isEnabled are
// c_int as well.
constexpr int32_t c_int64 = PE_ATTRIBUTE_KIND_INT64;

// Fourth field of an entry. The rows that carry it name a class in their third field, for example
// PSSG::PCameraNode. Having a class is not enough to get it, as the next constant shows.
constexpr bool c_objects = true;
// Marks two different groups: base types that do have a class, such as XXX, ANIMATIONBASE and
// RENDERINTERFACEBOUND, and plain sub-elements with neither parent nor class, such as CHANNELREF.
// To tell the groups apart, look at the class name field, not at this flag.
constexpr bool c_noObjects = false;

// ---- Attributes -------------------------------------------------------------
// One array per element type, named after the element, in the order the
// files list them. m_index is pointed at a slot of s_attributeIndexSlots when
// the catalogue registers; the arrays are written once, then only read.
namespace Attributes
{
// clang-format off
PAttributeDefinition CAMERANODE[] = {
    {"isPerspective", nullptr, c_int},
    {"isSymmetric", nullptr, c_int},
    {"nearPlane", nullptr, c_float},
    {"farPlane", nullptr, c_float},
    {"top", nullptr, c_float},
    {"bottom", nullptr, c_float},
    {"left", nullptr, c_float},
    {"right", nullptr, c_float},
    {"aspect", nullptr, c_float},
    {"FOV", nullptr, c_float},
    {"FOVRight", nullptr, c_float},
    {"FOVLeft", nullptr, c_float},
    {"FOVTop", nullptr, c_float},
    {"FOVBottop", nullptr, c_float},
};
// Nine attributes. The entry's parent is PSSG::PBase and not XXX, so the database does not come
// under the id attribute that XXX declares. PSSG::PBase has no element name, which is why the
// parent column holds its class name here; a parent that has an element name is given by that
// name, as NODE is for CAMERANODE.
PAttributeDefinition PSSGDATABASE[] = {
    {"tarvelVersion", nullptr, c_string},
    {"tarvelMinorVersion", nullptr, c_int},
    {"tarvelFileVersion", nullptr, c_string},
    {"creator", nullptr, c_string},
    {"creationMachine", nullptr, c_string},
    {"creationDate", nullptr, c_string},
    {"scale", nullptr, c_float3},
    {"up", nullptr, c_float3},
    {"firstAvailableLayerID", nullptr, c_int},
};
// Its entry gives no parent, class or record, just the name and this array. For a feel of the
// numbering: in entry order CAMERANODE brings 14 attributes and PSSGDATABASE 9, so this type is
// the 24th attribute of the table. One row added to either earlier array would make it the 25th
// and shift the rows that follow too.
PAttributeDefinition LIBRARY[] = {
    {"type", nullptr, c_string},
};
// Like LIBRARY, an element described by name and attributes alone. Its two rows are the 25th and
// 26th attributes in entry order.
PAttributeDefinition TYPEINFO[] = {
    {"typeName", nullptr, c_string},
    {"typeCount", nullptr, c_int},
};
// The root of the named object types: parent chains such as CAMERANODE, NODE, XXX end here before
// reaching PSSG::PBase. The id is declared once for that whole family, so a derived type's array
// leaves it out. The other arrays that have an id, such as RISTREAM, belong to entries without a
// parent, and there it is an integer instead of a string.
PAttributeDefinition XXX[] = {
    {"id", nullptr, c_string},
};
// An element without a class; object is a string because it names another object, not because it
// holds the data itself.
PAttributeDefinition USERDATA[] = {
    {"object", nullptr, c_string},
};
// Shared part of ANIMATION and ANIMATIONCOMPACT, which both name this type as parent. The five
// move track attributes are kept here once, so a change to them touches both kinds of animation.
// The entry is marked c_noObjects: the type serves as a base.
PAttributeDefinition ANIMATIONBASE[] = {
    {"moveTrackTargetName", nullptr, c_string},
    {"moveTrackTranslationIndex", nullptr, c_int},
    {"moveTrackRotationIndex", nullptr, c_int},
    {"moveTrackTranslationType", nullptr, c_string},
    {"moveTrackRotationType", nullptr, c_string},
};
// The element has no class of its own; its record is PAnimation::s_channelRefElement, so the class
// that deals with the surrounding animation also holds the handle for this part. The same pattern
// returns for the sub-elements further down.
PAttributeDefinition CHANNELREF[] = {
    {"channel", nullptr, c_string},
    {"targetName", nullptr, c_string},
};
// Carries its value in the attribute itself, as four floats, where an ANIMATIONCHANNEL refers to
// separate blocks by name. That is why keyType stands here, while for ordinary channels it stands
// on ANIMATIONCHANNELDATABLOCK.
PAttributeDefinition CONSTANTCHANNEL[] = {
    {"value", nullptr, c_float4},
    {"targetName", nullptr, c_string},
    {"keyType", nullptr, c_string},
};
// Describes the keys by number and type. The keys are not attributes; a separate KEYS element
// without attributes is registered just before this one, and its record belongs to PAnimation.
PAttributeDefinition ANIMATIONCHANNELDATABLOCK[] = {
    {"keyCount", nullptr, c_int},
    {"keyType", nullptr, c_string},
};
// Time and value are two independent links, so neither one implies the other and both names have
// to be resolved before the channel can be used.
PAttributeDefinition ANIMATIONCHANNEL[] = {
    {"timeBlock", nullptr, c_string},
    {"valueBlock", nullptr, c_string},
};
// Adds four attributes to the five of ANIMATIONBASE and the id of XXX, ten along the parent chain.
// The constant channels have one start and one end time here for the whole animation, since
// CONSTANTCHANNEL has no time of its own.
PAttributeDefinition ANIMATION[] = {
    {"channelCount", nullptr, c_int},
    {"constantChannelCount", nullptr, c_int},
    {"constantChannelStartTime", nullptr, c_float},
    {"constantChannelEndTime", nullptr, c_float},
};
// One link per element. PAnimationSet owns the record, as it does for NODEREF, and ANIMATIONSET
// carries a count for each of the two lists.
PAttributeDefinition ANIMATIONREF[] = {
    {"animation", nullptr, c_string},
};
PAttributeDefinition NODEREF[] = {
    {"node", nullptr, c_string},
};
// The parent is ANIMATIONHIERARCHYNODE, which has a class but no attributes, so its entry passes
// nullptr and 0 and there is no array for it here. The version is an integer; the attribute of the
// same name on PSSGFILE is a string.
PAttributeDefinition ANIMATIONSET[] = {
    {"animationCount", nullptr, c_int},
    {"nodeCount", nullptr, c_int},
    {"version", nullptr, c_int},
};
// Registered ahead of ANIMATIONEVENTLIST, whose class PAnimationEventList also owns this element's
// record. Time and id belong to the single event; the list element adds nothing but its count.
PAttributeDefinition ANIMATIONEVENT[] = {
    {"animationEventTime", nullptr, c_float},
    {"animationEventId", nullptr, c_int},
};
PAttributeDefinition ANIMATIONEVENTLIST[] = {
    {"eventCount", nullptr, c_int},
};
// Here type is an integer, while LIBRARY and LIGHTNODE declare a type that is a string. An
// attribute's kind belongs to the pair of element and name, so a kind must not be carried over
// from another element merely because the names agree.
PAttributeDefinition SERIALIZABLEANIMATION[] = {
    {"type", nullptr, c_int},
    {"name", nullptr, c_string},
};
// The array name follows the element's mixed-case spelling. The entry gives the element name as a
// string and the array as an identifier, and the compiler does not compare them: a row that passed
// the _Slot array for this element would build without complaint and register the wrong
// attributes.
PAttributeDefinition PAnimationSlotListIndexArray[] = {
    {"KeyTypesCount", nullptr, c_int},
    {"SlotsCount", nullptr, c_int},
};
// Split out so that a slot can point at a key type by number: KeyTypeIndex in the slot array below
// is an integer, and the name text is stored here once.
PAttributeDefinition PAnimationSlotListIndexArray_KeyType[] = {
    {"KeyTypeName", nullptr, c_string},
};
// Four integers per slot and no text. The counts for both kinds of child, KeyTypesCount and
// SlotsCount, are on the enclosing PAnimationSlotListIndexArray.
PAttributeDefinition PAnimationSlotListIndexArray_Slot[] = {
    {"KeyTypeIndex", nullptr, c_int},
    {"NodeIndex", nullptr, c_int},
    {"Flags", nullptr, c_int},
    {"NodeCentricReIndex", nullptr, c_int},
};
// Shared by the node types, among them CAMERANODE, LIGHTNODE, ROOTNODE, JOINTNODE and, through
// VISIBLERENDERNODE, RENDERNODE. TRANSFORM and BOUNDINGBOX are elements of their own and so do not
// show up as attributes. The entry stands after CAMERANODE, which names it as parent: a parent may
// come later in the list, so code that resolves parents cannot count on having met them already.
PAttributeDefinition NODE[] = {
    {"nodeMask", nullptr, c_int},
    {"nickname", nullptr, c_string},
    {"userProperties", nullptr, c_string},
    {"isEnabled", nullptr, c_int},
};
// Two sizes, one for the text and one for the number of renames. The record belongs to
// PAnimationNetworkInstance, although the entry itself names neither a parent nor a class.
PAttributeDefinition ANIMCLONERENAME[] = {
    {"stringBufferSize", nullptr, c_int},
    {"renameCount", nullptr, c_int},
};
// Base for the simple hierarchy and morph target variants. The morph target one adds no
// attributes; the simple hierarchy one adds rootOfTarget in an array of its own, so that target
// keeps a single definition.
PAttributeDefinition ANIMATIONNETWORKINSTANCE[] = {
    {"target", nullptr, c_string},
};
PAttributeDefinition ANIMATIONNETWORKINSTANCESIMPLEHIERARCHY[] = {
    {"rootOfTarget", nullptr, c_string},
};
// Parent of the controllers, the slot filter and the blenders below. Whatever is added here
// reaches that whole family, and since the entry comes before theirs, it would also move the
// positions of their attributes.
PAttributeDefinition ANIMATIONDATASOURCE[] = {
    {"animationSet", nullptr, c_string},
};
// The time controller link is repeated in this array, in ANIMATIONCONTROLLER and in
// ANIMATIONCONTROLLERPERLINNOISE, because their common parent ANIMATIONDATASOURCE does not have
// it. The slot filter and the blenders share that parent and carry no such link.
PAttributeDefinition ANIMATIONEVENTCONTROLLER[] = {
    {"animationEventlist", nullptr, c_string},
    {"timeController", nullptr, c_string},
};
PAttributeDefinition ANIMATIONCONTROLLER[] = {
    {"animation", nullptr, c_string},
    {"timeController", nullptr, c_string},
};
// Takes its input from another data source, named by animDataSource, where ANIMATIONCONTROLLER
// names an animation. Apart from that the two arrays have the same shape.
PAttributeDefinition ANIMATIONCONTROLLERPERLINNOISE[] = {
    {"animDataSource", nullptr, c_string},
    {"timeController", nullptr, c_string},
};
// A block is given by two strings, a node name and a key type. Both are attributes of the child
// element, so the filter itself needs no more than the source link and blockCount.
PAttributeDefinition ANIMATIONSLOTFILTERBLOCK[] = {
    {"blockNodeName", nullptr, c_string},
    {"blockKeyType", nullptr, c_string},
};
PAttributeDefinition ANIMATIONSLOTFILTER[] = {
    {"animDataSource", nullptr, c_string},
    {"blockCount", nullptr, c_int},
};
PAttributeDefinition BLENDERINPUT[] = {
    {"input", nullptr, c_string},
};
// The two derived blenders, weighted and additive, have no attributes of their own and pass
// nullptr and 0. The additive one reaches this array through the weighted one. Weights are not
// listed here either: they come as BLENDERWEIGHT elements, whose record sits in
// PAnimationWeightedBlenderController.
PAttributeDefinition ANIMATIONBLENDERCONTROLLER[] = {
    {"inputCount", nullptr, c_int},
};
PAttributeDefinition BLENDERWEIGHT[] = {
    {"weight", nullptr, c_float},
};
// Identical in content to the next array, yet the two must stay separate. A row has room for one
// m_index, and registration points it at a slot; if two entries shared an array, their attributes
// could not have an index each.
PAttributeDefinition ANIMATIONSPUTARGETBLENDERCONTROLLER[] = {
    {"dataSource", nullptr, c_string},
};
// Also the parent's share for ANIMATIONTARGETBLENDERMORPHTARGET, which is registered near the end
// of the list and adds no attributes.
PAttributeDefinition ANIMATIONTARGETBLENDERCONTROLLER[] = {
    {"dataSource", nullptr, c_string},
};
// The attribute typename is harmless as text although it is a C++ keyword; it could not be used as
// an array or variable name. The image bytes have an element of their own, TEXTUREIMAGEBLOCKDATA,
// which has no attributes.
PAttributeDefinition TEXTUREIMAGEBLOCK[] = {
    {"size", nullptr, c_int},
    {"typename", nullptr, c_string},
};
// Seventeen attributes, shared with the cube map and array textures, which add none, and with
// TEXTURE3D, which adds one. The parent RENDERINTERFACEBOUND contributes four more but appears
// much later in the list, so these rows have lower positions than the ones they inherit.
PAttributeDefinition TEXTURE[] = {
    {"width", nullptr, c_int},
    {"height", nullptr, c_int},
    {"texelFormat", nullptr, c_string},
    {"mipmapCount", nullptr, c_int},
    {"msaaType", nullptr, c_int},
    {"streaming", nullptr, c_int},
    {"streamed", nullptr, c_int},
    {"hasProxy", nullptr, c_int},
    {"lowRes", nullptr, c_int},
    {"nameHigh", nullptr, c_string},
    {"nameUltra", nullptr, c_string},
    {"sizeNormal", nullptr, c_int},
    {"sizeHigh", nullptr, c_int},
    {"sizeUltra", nullptr, c_int},
    {"depth", nullptr, c_int},
    {"numberMipMapLevels", nullptr, c_int},
    {"imageBlockCount", nullptr, c_int},
};
// The trailing underscore keeps this name distinct from the depth that the parent TEXTURE already
// declares. A three-dimensional texture thus has both names along its parent chain, and they are
// not interchangeable.
PAttributeDefinition TEXTURE3D[] = {
    {"depth_", nullptr, c_int},
};
// One set of 27 attributes serves every kind of light, with type as a string to tell them apart,
// so cone angles, radius and the top to right extents stand side by side. Nothing here says which
// of them matter for which type. The four attributes of NODE and the id come on top through the
// parent chain.
PAttributeDefinition LIGHTNODE[] = {
    {"type", nullptr, c_string},
    {"color", nullptr, c_float4},
    {"intensity", nullptr, c_float},
    {"intensity_0", nullptr, c_float},
    {"attnRadius", nullptr, c_float},
    {"innerConeAngle", nullptr, c_float},
    {"outerConeAngle", nullptr, c_float},
    {"radius", nullptr, c_float},
    {"length", nullptr, c_float},
    {"angle", nullptr, c_float},
    {"top", nullptr, c_float},
    {"bottom", nullptr, c_float},
    {"left", nullptr, c_float},
    {"right", nullptr, c_float},
    {"influenceModifier", nullptr, c_float},
    {"shadowType", nullptr, c_string},
    {"shadowNearPlane", nullptr, c_float},
    {"shadowFarPlane", nullptr, c_float},
    {"shadowDistanceBias", nullptr, c_float},
    {"shadowBlur", nullptr, c_float},
    {"isCascaded", nullptr, c_int},
    {"isDisabledByQualitySettings", nullptr, c_int},
    {"isExcludedFromLightVolume", nullptr, c_int},
    {"isBakedInLightVolume", nullptr, c_int},
    {"nightDayChannel", nullptr, c_int},
    {"minAllowedSplit", nullptr, c_int},
    {"shadowChannels", nullptr, c_int},
};
// Has two parameter counts that are separate integers, so they may differ. The parameters
// themselves are SHADERINPUT elements, whose record belongs to PShaderParameterValue.
PAttributeDefinition SHADERINSTANCE[] = {
    {"shaderGroup", nullptr, c_string},
    {"shaderMaterial", nullptr, c_string},
    {"parameterCount", nullptr, c_int},
    {"parameterSavedCount", nullptr, c_int},
};
// The record is PRenderInstance::s_streamElement. Do not confuse it with RENDERINSTANCESTREAM,
// whose array holds two integers and whose record belongs to the derived PRenderStreamInstance.
PAttributeDefinition RISTREAM[] = {
    {"stream", nullptr, c_string},
    {"id", nullptr, c_int},
};
// Marked c_noObjects: objects come from the types below it, starting with RENDERSTREAMINSTANCE.
// The stream count and the shader link are common to that whole branch, the modifier and particle
// network instances included.
PAttributeDefinition RENDERINSTANCE[] = {
    {"streamCount", nullptr, c_int},
    {"shader", nullptr, c_string},
};
// Parent of both RENDERSTREAMMULTIINSTANCE and MODIFIERNETWORKINSTANCE. The index source is one
// link, while the data sources are a counted list of RENDERINSTANCESOURCE elements.
PAttributeDefinition RENDERSTREAMINSTANCE[] = {
    {"sourceCount", nullptr, c_int},
    {"indices", nullptr, c_string},
};
PAttributeDefinition RENDERINSTANCESOURCE[] = {
    {"source", nullptr, c_string},
};
// Refers to source and stream by integer, so it depends on the order of other lists and not on
// names. RENDERINSTANCESOURCE, in contrast, links its source by name.
PAttributeDefinition RENDERINSTANCESTREAM[] = {
    {"sourceID", nullptr, c_int},
    {"streamID", nullptr, c_int},
};
PAttributeDefinition RENDERSTREAMMULTIINSTANCE[] = {
    {"instanceCount", nullptr, c_int},
};
// Refers to its parameter by number. The name, type and slot of a parameter are in
// SHADERINPUTDEFINITION, so parameterID means something only together with the matching
// definitions, and changing their order changes what a stored value applies to.
PAttributeDefinition SHADERINPUT[] = {
    {"parameterID", nullptr, c_int},
    {"type", nullptr, c_string},
    {"format", nullptr, c_string},
    {"texture", nullptr, c_string},
    {"object", nullptr, c_string},
};
// Counterpart of SHADERINPUT: it has a name where the value has parameterID, and a slot offset and
// size where the value has links to a texture or an object. Both entries leave the class name
// empty although each points at the s_element of a class.
PAttributeDefinition SHADERINPUTDEFINITION[] = {
    {"name", nullptr, c_string},
    {"type", nullptr, c_string},
    {"format", nullptr, c_string},
    {"SlotOffset", nullptr, c_int},
    {"SlotSize", nullptr, c_int},
};
PAttributeDefinition DATABLOCK[] = {
    {"streamCount", nullptr, c_int},
    {"size", nullptr, c_int},
    {"elementCount", nullptr, c_int},
};
// Layout of one stream within the surrounding block, with stride and offset as separate integers
// so that several streams can share a block's memory. Here dataType is a string; in
// SHADERSTREAMDEFINITION the same name is an integer.
PAttributeDefinition DATABLOCKSTREAM[] = {
    {"dataType", nullptr, c_string},
    {"renderType", nullptr, c_string},
    {"stride", nullptr, c_int},
    {"offset", nullptr, c_int},
};
// A stream owns no data: it names a block and picks one of its streams by number, so subStream is
// meaningful only against that block's own list. DYNAMICSTREAM derives from this type and adds no
// attributes.
PAttributeDefinition RENDERSTREAM[] = {
    {"dataBlock", nullptr, c_string},
    {"subStream", nullptr, c_int},
};
// The index data is not among these attributes; it has its own element, INDEXSOURCEDATA,
// registered directly after this one. DYNAMICINDEXSOURCE derives from this type without attributes
// of its own.
PAttributeDefinition RENDERINDEXSOURCE[] = {
    {"primitive", nullptr, c_string},
    {"minimumIndex", nullptr, c_int},
    {"maximumIndex", nullptr, c_int},
    {"primitiveRestart", nullptr, c_int},
    {"format", nullptr, c_string},
    {"count", nullptr, c_int},
};
PAttributeDefinition RENDERDATASOURCE[] = {
    {"streamCount", nullptr, c_int},
    {"packetCount", nullptr, c_int},
    {"packetListCount", nullptr, c_int},
    {"primitive", nullptr, c_string},
};
// Easily mixed up with the next array. This element belongs to PRenderDataSource::s_packetsElement
// and the next one to s_packetSourceElement, and as both hold a single integer, a swap in the
// entries would still compile.
PAttributeDefinition RENDERDATASOURCEPACKETS[] = {
    {"maxElementCount", nullptr, c_int},
};
PAttributeDefinition RENDERDATAPACKETSOURCE[] = {
    {"packetSource", nullptr, c_int},
};
// Four counts and nothing else of its own. What a pass needs is stored on SHADERGROUPPASS, and
// cbInstancingCount is an addition to the parameter counts, not a part of them.
PAttributeDefinition SHADERGROUP[] = {
    {"parameterCount", nullptr, c_int},
    {"parameterStreamCount", nullptr, c_int},
    {"cbInstancingCount", nullptr, c_int},
    {"passCount", nullptr, c_int},
};
// Six attributes here, and fifteen along the parent chain: 2 from RENDERSTREAMINSTANCE, 2 from
// RENDERINSTANCE, 4 from RENDERINTERFACEBOUND and 1 from XXX. The particle network instances
// derive from this type and add none, so they end up with the same fifteen.
PAttributeDefinition MODIFIERNETWORKINSTANCE[] = {
    {"dynamicStreamCount", nullptr, c_int},
    {"modifierInputCount", nullptr, c_int},
    {"parameterCount", nullptr, c_int},
    {"modifierCount", nullptr, c_int},
    {"packetModifierCount", nullptr, c_int},
    {"network", nullptr, c_string},
};
PAttributeDefinition MODIFIERNETWORKINSTANCEDYNAMICSTREAM[] = {
    {"id", nullptr, c_int},
};
PAttributeDefinition MODIFIERNETWORKINSTANCEMODIFIERINPUT[] = {
    {"source", nullptr, c_int},
    {"stream", nullptr, c_int},
};
// Eleven integers, all sizes and counts. The name s_indexCountForProcess looks like a static
// variable but is just attribute text; tidying the prefix away would change the name under which
// the attribute is registered.
PAttributeDefinition MODIFIERNETWORKINSTANCECOMPILE[] = {
    {"uniqueInputCount", nullptr, c_int},
    {"packetCount", nullptr, c_int},
    {"maxElementCount", nullptr, c_int},
    {"memorySizeForProcess", nullptr, c_int},
    {"s_indexCountForProcess", nullptr, c_int},
    {"maxPacketOutputSize", nullptr, c_int},
    {"maxPacketIndexOutputSize", nullptr, c_int},
    {"maxTemporaryBufferSize", nullptr, c_int},
    {"totalInputPacketSize", nullptr, c_int},
    {"packetSizeCount", nullptr, c_int},
    {"packetModifierInputCount", nullptr, c_int},
};
PAttributeDefinition MODIFIERNETWORKINSTANCEUNIQUEINPUT[] = {
    {"uniqueInputSource", nullptr, c_int},
    {"uniqueInputStream", nullptr, c_int},
    {"uniqueInputElementSize", nullptr, c_int},
};
// Holds the type of a dynamic stream as text, while MODIFIERNETWORKINSTANCEDYNAMICSTREAM holds its
// id as an integer. The two are separate elements with separate records in
// PModifierNetworkInstance, not two attributes of one element.
PAttributeDefinition MODIFIERNETWORKINSTANCEDYNAMICSTREAMTYPE[] = {
    {"type", nullptr, c_string},
};
PAttributeDefinition MODIFIERNETWORKINSTANCEPACKET[] = {
    {"packetInputSource", nullptr, c_int},
    {"packetInputList", nullptr, c_int},
};
// Declares instanceCount again because its parent is MODIFIERNETWORKINSTANCE.
// RENDERSTREAMMULTIINSTANCE, which has the same attribute, is on a sibling branch, so nothing is
// inherited from it.
PAttributeDefinition MODIFIERNETWORKMULTIINSTANCE[] = {
    {"instanceCount", nullptr, c_int},
};
// Has one attribute for each form a value can take, next to an integer type: texture link, four
// floats, int and bool. The names int and bool are legal because they are strings, and bool is
// stored with kind c_int.
PAttributeDefinition MATERIALPARAM[] = {
    {"paramName", nullptr, c_string},
    {"type", nullptr, c_int},
    {"texture", nullptr, c_string},
    {"vector", nullptr, c_float4},
    {"int", nullptr, c_int},
    {"bool", nullptr, c_int},
};
// Two technique names are kept side by side as separate attributes. The parameters are child
// elements counted by paramCount, with their record in PMaterial::s_parameterElement.
PAttributeDefinition MATERIAL[] = {
    {"effectFilename", nullptr, c_string},
    {"technique", nullptr, c_string},
    {"technique_1", nullptr, c_string},
    {"paramCount", nullptr, c_int},
};
// Holds the number of matrices only; a matrix is an INVERSEBINDMATRIX element, which is registered
// next and has no attributes.
PAttributeDefinition SKELETON[] = {
    {"matrixCount", nullptr, c_int},
};
PAttributeDefinition LAYER[] = {
    {"name", nullptr, c_string},
};
// The longest array, with 126 rows. After six program links come eight blend targets of eight rows
// each, so row number 6 + 8 * N, counted from 0, is blendEnableN: blendEnable3 is row 30 and
// blendColor3 row 37. The other 56 rows follow from row 70. A ninth target cannot be slipped in
// after blendColor7 without moving those 56 and the attributes of later entries.
PAttributeDefinition SHADERGROUPPASS[] = {
    {"vertexProgram", nullptr, c_string},
    {"pixelProgram", nullptr, c_string},
    {"computeProgram", nullptr, c_string},
    {"hullProgram", nullptr, c_string},
    {"domainProgram", nullptr, c_string},
    {"geometryProgram", nullptr, c_string},
    {"blendEnable0", nullptr, c_int},
    {"blendSourceColor0", nullptr, c_string},
    {"blendDestColor0", nullptr, c_string},
    {"blendSourceAlpha0", nullptr, c_string},
    {"blendDestAlpha0", nullptr, c_string},
    {"blendEquationColor0", nullptr, c_string},
    {"blendEquationAlpha0", nullptr, c_string},
    {"blendColor0", nullptr, c_float4},
    {"blendEnable1", nullptr, c_int},
    {"blendSourceColor1", nullptr, c_string},
    {"blendDestColor1", nullptr, c_string},
    {"blendSourceAlpha1", nullptr, c_string},
    {"blendDestAlpha1", nullptr, c_string},
    {"blendEquationColor1", nullptr, c_string},
    {"blendEquationAlpha1", nullptr, c_string},
    {"blendColor1", nullptr, c_float4},
    {"blendEnable2", nullptr, c_int},
    {"blendSourceColor2", nullptr, c_string},
    {"blendDestColor2", nullptr, c_string},
    {"blendSourceAlpha2", nullptr, c_string},
    {"blendDestAlpha2", nullptr, c_string},
    {"blendEquationColor2", nullptr, c_string},
    {"blendEquationAlpha2", nullptr, c_string},
    {"blendColor2", nullptr, c_float4},
    {"blendEnable3", nullptr, c_int},
    {"blendSourceColor3", nullptr, c_string},
    {"blendDestColor3", nullptr, c_string},
    {"blendSourceAlpha3", nullptr, c_string},
    {"blendDestAlpha3", nullptr, c_string},
    {"blendEquationColor3", nullptr, c_string},
    {"blendEquationAlpha3", nullptr, c_string},
    {"blendColor3", nullptr, c_float4},
    {"blendEnable4", nullptr, c_int},
    {"blendSourceColor4", nullptr, c_string},
    {"blendDestColor4", nullptr, c_string},
    {"blendSourceAlpha4", nullptr, c_string},
    {"blendDestAlpha4", nullptr, c_string},
    {"blendEquationColor4", nullptr, c_string},
    {"blendEquationAlpha4", nullptr, c_string},
    {"blendColor4", nullptr, c_float4},
    {"blendEnable5", nullptr, c_int},
    {"blendSourceColor5", nullptr, c_string},
    {"blendDestColor5", nullptr, c_string},
    {"blendSourceAlpha5", nullptr, c_string},
    {"blendDestAlpha5", nullptr, c_string},
    {"blendEquationColor5", nullptr, c_string},
    {"blendEquationAlpha5", nullptr, c_string},
    {"blendColor5", nullptr, c_float4},
    {"blendEnable6", nullptr, c_int},
    {"blendSourceColor6", nullptr, c_string},
    {"blendDestColor6", nullptr, c_string},
    {"blendSourceAlpha6", nullptr, c_string},
    {"blendDestAlpha6", nullptr, c_string},
    {"blendEquationColor6", nullptr, c_string},
    {"blendEquationAlpha6", nullptr, c_string},
    {"blendColor6", nullptr, c_float4},
    {"blendEnable7", nullptr, c_int},
    {"blendSourceColor7", nullptr, c_string},
    {"blendDestColor7", nullptr, c_string},
    {"blendSourceAlpha7", nullptr, c_string},
    {"blendDestAlpha7", nullptr, c_string},
    {"blendEquationColor7", nullptr, c_string},
    {"blendEquationAlpha7", nullptr, c_string},
    {"blendColor7", nullptr, c_float4},
    {"alphaTestEnable", nullptr, c_int},
    {"alphaTestFunc", nullptr, c_string},
    {"alphaTestRef", nullptr, c_float},
    {"alphaToDitherEnable", nullptr, c_int},
    {"alphaToDitherLevel", nullptr, c_int},
    {"depthTestEnable", nullptr, c_int},
    {"depthTestFunc", nullptr, c_string},
    {"depthMaskEnable", nullptr, c_int},
    {"depthClipEnable", nullptr, c_int},
    {"cullFaceType", nullptr, c_string},
    {"polyFillType", nullptr, c_string},
    {"polyOffsetEnable", nullptr, c_int},
    {"polyOffsetFactor", nullptr, c_float},
    {"polyOffsetUnits", nullptr, c_float},
    {"colorMaskRed", nullptr, c_int},
    {"colorMaskGreen", nullptr, c_int},
    {"colorMaskBlue", nullptr, c_int},
    {"colorMaskAlpha", nullptr, c_int},
    {"stencilMode", nullptr, c_string},
    {"2SidedStencilFrontFunc", nullptr, c_string},
    {"2SidedStencilFrontRefTest", nullptr, c_int},
    {"2SidedStencilFrontRefOp", nullptr, c_int},
    {"2SidedStencilFrontMask", nullptr, c_int},
    {"2SidedStencilFrontFailOp", nullptr, c_string},
    {"2SidedStencilFrontZFailOp", nullptr, c_string},
    {"2SidedStencilFrontZPassOp", nullptr, c_string},
    {"2SidedStencilFrontStencilMask", nullptr, c_int},
    {"2SidedStencilBackFunc", nullptr, c_string},
    {"2SidedStencilBackRefTest", nullptr, c_int},
    {"2SidedStencilBackRefOp", nullptr, c_int},
    {"2SidedStencilBackMask", nullptr, c_int},
    {"2SidedStencilBackFailOp", nullptr, c_string},
    {"2SidedStencilBackZFailOp", nullptr, c_string},
    {"2SidedStencilBackZPassOp", nullptr, c_string},
    {"2SidedStencilBackStencilMask", nullptr, c_int},
    {"pointSize", nullptr, c_float},
    {"pointTexCoordMask", nullptr, c_int},
    {"renderTargetMask", nullptr, c_int},
    {"clearMask", nullptr, c_int},
    {"normalizeEnable", nullptr, c_int},
    {"lineWidth", nullptr, c_float},
    {"blendStateIndependent", nullptr, c_int},
    {"passConfigMask64", nullptr, c_int64},
    {"instancingCapabilities", nullptr, c_string},
    {"streamCount", nullptr, c_int},
    {"constantBufferCount", nullptr, c_int},
    {"vertexProgramResourceCount", nullptr, c_int},
    {"pixelProgramResourceCount", nullptr, c_int},
    {"computeProgramResourceCount", nullptr, c_int},
    {"hullProgramResourceCount", nullptr, c_int},
    {"domainProgramResourceCount", nullptr, c_int},
    {"geometryProgramResourceCount", nullptr, c_int},
    {"computeGroupeSizeX", nullptr, c_int},
    {"computeGroupeSizeY", nullptr, c_int},
    {"computeGroupeSizeZ", nullptr, c_int},
    {"name", nullptr, c_string},
};
// Parent of textures, shader instances and groups, render instances, data blocks, index sources,
// samplers and render targets. Its entry comes after several of them, TEXTURE for one, which works
// in this table because a parent is given by name and not by position.
PAttributeDefinition RENDERINTERFACEBOUND[] = {
    {"localData", nullptr, c_int},
    {"automaticBind", nullptr, c_int},
    {"discardLocalAfterBind", nullptr, c_int},
    {"keepLocalAfterBindEditor", nullptr, c_int},
};
// Describes the network as such, whereas MODIFIERNETWORKINSTANCE refers to one through its network
// attribute. The entries and connections are child elements, with their records kept in
// PModifierNetwork.
PAttributeDefinition MODIFIERNETWORK[] = {
    {"modifierCount", nullptr, c_int},
    {"streamingStrategy", nullptr, c_string},
};
PAttributeDefinition MODIFIERNETWORKENTRY[] = {
    {"name", nullptr, c_string},
};
// Both ends are integers, so a connection picks its modifier by number and not by the name in
// MODIFIERNETWORKENTRY. Changing the order of the entries in a network would silently redirect its
// connections.
PAttributeDefinition MODIFIERNETWORKCONNECTION[] = {
    {"modifier", nullptr, c_int},
    {"stream", nullptr, c_int},
};
PAttributeDefinition ASSETREPORT[] = {
    {"itemCount", nullptr, c_int},
};
// The parent is PSSG::PBase and not XXX, so a report item has a class but no id, and the entry is
// marked c_noObjects. The report that holds the items is an ordinary object with an id.
PAttributeDefinition ASSETREPORTITEM[] = {
    {"type", nullptr, c_string},
    {"result", nullptr, c_string},
    {"text", nullptr, c_string},
};
PAttributeDefinition SUBLAYER[] = {
    {"name", nullptr, c_int},
};
PAttributeDefinition DATABASELAYER[] = {
    {"layerID", nullptr, c_int},
    {"subLayerCount", nullptr, c_int},
};
PAttributeDefinition NAMINGCONFLICT[] = {
    {"currentName", nullptr, c_string},
    {"originalName", nullptr, c_string},
};
// Gives the size alone; the bytes belong to the separate BINARYDATA element, which has no
// attributes and no class record.
PAttributeDefinition BINARYOBJECT[] = {
    {"binaryDataSize", nullptr, c_int},
};
PAttributeDefinition PSSGFILE[] = {
    {"version", nullptr, c_string},
};
// Eight attributes along the parent chain: three here, none from RENDERNODE and VISIBLERENDERNODE,
// four from NODE and the id from XXX. The joints are SKINJOINT children that name their node, so
// jointCount describes a list and not a range of indices.
PAttributeDefinition SKINNODE[] = {
    {"jointCount", nullptr, c_int},
    {"skeleton", nullptr, c_string},
    {"updateBounds", nullptr, c_int},
};
PAttributeDefinition SKINJOINT[] = {
    {"joint", nullptr, c_string},
};
// The parent attribute links to another object and has nothing to do with the parent column of the
// entry, which is TIMECONTROLLER. It is repeated in the scale and offset controller because
// TIMECONTROLLER itself declares no attributes.
PAttributeDefinition TIMEINTERVALCONTROLLER[] = {
    {"parent", nullptr, c_string},
    {"localBase", nullptr, c_float},
    {"localRange", nullptr, c_float},
};
PAttributeDefinition TIMESCALEOFFSETCONTROLLER[] = {
    {"parent", nullptr, c_string},
    {"scale", nullptr, c_float},
    {"offset", nullptr, c_float},
};
PAttributeDefinition SEGMENTSET[] = {
    {"segmentCount", nullptr, c_int},
};
// Derives from ANIMATIONBASE and not from ANIMATION, so channelCount and constantChannelCount have
// to be declared again. Keys are counted for the whole animation here, and the channels take parts
// of that common store.
PAttributeDefinition ANIMATIONCOMPACT[] = {
    {"channelCount", nullptr, c_int},
    {"constantChannelCount", nullptr, c_int},
    {"keyCount", nullptr, c_int},
    {"minTime", nullptr, c_float},
    {"maxTime", nullptr, c_float},
};
// A channel finds its keys by start index and count and not by linking to blocks. With keyCount 10
// and timeStartIndex 40, for instance, its times would be entries 40 to 49. Times and values have
// separate starts, so the two need not line up.
PAttributeDefinition ANIMATIONCOMPACT_CHANNELDATA[] = {
    {"keyTypeName", nullptr, c_string},
    {"targetName", nullptr, c_string},
    {"keyCount", nullptr, c_int},
    {"timeStartIndex", nullptr, c_int},
    {"valueStartIndex", nullptr, c_int},
};
// Has no key count and no start index, unlike the varying channels; type and target name are its
// whole description.
PAttributeDefinition ANIMATIONCOMPACT_CONSTANTCHANNELDATA[] = {
    {"keyTypeName", nullptr, c_string},
    {"targetName", nullptr, c_string},
};
PAttributeDefinition SHADERSTREAMDEFINITION[] = {
    {"name", nullptr, c_string},
    {"dataType", nullptr, c_int},
    {"renderType", nullptr, c_string},
    {"index", nullptr, c_int},
    {"used", nullptr, c_int},
};
// A constant buffer's use is stored as six separate flags, in the order vertex, pixel, domain,
// hull, compute, geometry. SHADERGROUPPASS lists its programs as vertex, pixel, compute, hull,
// domain, geometry, so a position in one list must not be used for the other.
PAttributeDefinition SHADERCBDEFINITION[] = {
    {"name", nullptr, c_string},
    {"bindId", nullptr, c_int},
    {"cbSize", nullptr, c_int},
    {"ParamCount", nullptr, c_int},
    {"isStructured", nullptr, c_int},
    {"isUsedByVertex", nullptr, c_int},
    {"isUsedByPixel", nullptr, c_int},
    {"isUsedByDomain", nullptr, c_int},
    {"isUsedByHull", nullptr, c_int},
    {"isUsedByCompute", nullptr, c_int},
    {"isUsedByGeometry", nullptr, c_int},
};
PAttributeDefinition SHADERRESOURCEDEFINITION[] = {
    {"name", nullptr, c_string},
    {"type", nullptr, c_int},
    {"texType", nullptr, c_int},
    {"id", nullptr, c_int},
};
// The code itself is in SHADERPROGRAMCODE, an element without attributes whose record also belongs
// to PShaderProgram; codeSize is the attribute that goes with it. The type is an integer here, in
// contrast to the string types of the shader inputs.
PAttributeDefinition SHADERPROGRAM[] = {
    {"codeSize", nullptr, c_int},
    {"type", nullptr, c_int},
    {"flags", nullptr, c_int},
    {"codeEntry", nullptr, c_string},
    {"pdbPath", nullptr, c_string},
};
// One row per possible form of value, named by its first letter for int, float and string, plus
// four rows for a matrix. The type string is what says which form is meant, so a reader has to
// look at it before taking a value.
PAttributeDefinition USERATTRIBUTE[] = {
    {"type", nullptr, c_string},
    {"semantic", nullptr, c_string},
    {"ivalue", nullptr, c_int},
    {"fvalue", nullptr, c_float},
    {"svalue", nullptr, c_string},
    {"row0", nullptr, c_float4},
    {"row1", nullptr, c_float4},
    {"row2", nullptr, c_float4},
    {"row3", nullptr, c_float4},
};
PAttributeDefinition USERATTRIBUTELIST[] = {
    {"count", nullptr, c_int},
};
// The weights are in a separate WEIGHTS element, whose record belongs to the same class,
// PMorphModifierWeightsUserDataObject. That entry's name is short and general, but it refers to
// this use.
PAttributeDefinition MORPHMODIFIERWEIGHTS[] = {
    {"weightCount", nullptr, c_int},
};
// The value names are written in lower case here, emissionvalue1, while the animation array next
// to it writes animationValue1. They are data and not identifiers, so copy the exact spelling when
// code refers to them.
PAttributeDefinition PARTICLEBEHAVIORELEMENT[] = {
    {"renderdatatype", nullptr, c_string},
    {"datatype", nullptr, c_int},
    {"emissiontype", nullptr, c_string},
    {"emissionvalue1", nullptr, c_float4},
    {"emissionvalue2", nullptr, c_float4},
};
// Five general values of four floats, whose use depends on animationtype, and two integers for the
// divisions in U and V. Source and target are names of render data types, as in
// PARTICLESORTMAPPING, and not links to elements.
PAttributeDefinition PARTICLEBEHAVIORANIMATION[] = {
    {"animationtype", nullptr, c_string},
    {"sourcerenderdatatype", nullptr, c_string},
    {"targetrenderdatatype", nullptr, c_string},
    {"animationValue1", nullptr, c_float4},
    {"animationValue2", nullptr, c_float4},
    {"animationValue3", nullptr, c_float4},
    {"animationValue4", nullptr, c_float4},
    {"animationValue5", nullptr, c_float4},
    {"animationDivsU", nullptr, c_int},
    {"animationDivsV", nullptr, c_int},
};
PAttributeDefinition PARTICLESORTMAPPING[] = {
    {"sourcerenderdatatype", nullptr, c_string},
    {"targetrenderdatatype", nullptr, c_string},
};
// Holds three counts, for elements, animations and sort mappings. The three matching child types
// are registered just before it, and their records are members of the same class,
// PParticleModifierBehavior.
PAttributeDefinition PARTICLEMODIFIERBEHAVIOR[] = {
    {"name", nullptr, c_string},
    {"forcefield", nullptr, c_float3},
    {"collisionPlane", nullptr, c_float4},
    {"coeffRestitution", nullptr, c_float},
    {"emissionrate", nullptr, c_int},
    {"emissionDuration", nullptr, c_float},
    {"useGameTime", nullptr, c_int},
    {"elementcount", nullptr, c_int},
    {"animationcount", nullptr, c_int},
    {"sortMappingCount", nullptr, c_int},
    {"sortRenderDataType", nullptr, c_string},
    {"sortType", nullptr, c_string},
};
// clang-format on
} // namespace Attributes

// Fills two fields of an entry at once, the array and its length: for CAMERANODE it yields the
// array and 14. Taking the length from the array keeps the count right when a row is appended, and
// std::size refuses a plain pointer. C++ has no arrays of length zero, so entries without
// attributes write nullptr and 0 by hand. The argument must be a valid identifier, which a name
// like ?xml is not.
#define PSSG_CATALOGUE_ATTRIBUTES(type) Attributes::type, int32_t(std::size(Attributes::type))

// ---- The catalogue ----------------------------------------------------------
// Registration order. Unnamed abstract types come first (they have no
// attributes, so their place moves no index); then the named types. Every
// index a file format relies on follows from this order: never reorder,
// insert or remove, only append.
//
// Classes built so far keep their own records: PSSG::PBase, PSSG::PObject
// ("XXX"), PSSG::PDatabase ("PSSGDATABASE"), the parsers, PSSG::PNode
// ("NODE") and the node classes derived from it, the skeleton, the layer,
// naming-conflict and fake-link-proxy classes. Every other entry with a
// class has no class yet: the catalogue registers a record of its own for it,
// without create function (see PElementCatalogueEntry::isClassPending). When
// a class is built, point its entry's last field at the class's s_element.
const PElementCatalogueEntry s_entries[] = {
    // Unnamed abstract types.
    {nullptr, nullptr, "PSSG::PBase", c_noObjects, nullptr, 0, &PBase::s_element},
    {nullptr, "PSSG::PBase", "PSSG::PDatabaseRequest", c_noObjects, nullptr, 0, nullptr},
    {nullptr, "PSSG::PBase", "PSSG::PParser", c_noObjects, nullptr, 0, &PParser::s_element},
    {nullptr, "PSSG::PParser", "PSSG::PBinaryParser", c_noObjects, nullptr, 0, &PBinaryParser::s_element},
    {nullptr, "PSSG::PParser", "PSSG::PXMLParser", c_noObjects, nullptr, 0, &PXMLParser::s_element},
    {nullptr, "PSSG::PBase", "PSSG::PVertexAttributeTable", c_noObjects, nullptr, 0, &PVertexAttributeTable::s_element},
    // Named types: {element, parent, class, objects, attributes, class record}.
    {"CAMERANODE", "NODE", "PSSG::PCameraNode", c_objects, PSSG_CATALOGUE_ATTRIBUTES(CAMERANODE),
     &PCameraNode::s_element},
    {"PSSGDATABASE", "PSSG::PBase", "PSSG::PDatabase", c_noObjects, PSSG_CATALOGUE_ATTRIBUTES(PSSGDATABASE),
     &PDatabase::s_element},
    {"LIBRARY", nullptr, nullptr, c_noObjects, PSSG_CATALOGUE_ATTRIBUTES(LIBRARY), nullptr},
    {"TYPEINFO", nullptr, nullptr, c_noObjects, PSSG_CATALOGUE_ATTRIBUTES(TYPEINFO), nullptr},
    {"XXX", "PSSG::PBase", "PSSG::PObject", c_noObjects, PSSG_CATALOGUE_ATTRIBUTES(XXX), &PObject::s_element},
    {"USERDATA", nullptr, nullptr, c_noObjects, PSSG_CATALOGUE_ATTRIBUTES(USERDATA), nullptr},
    {"ANIMATIONBASE", "XXX", "PSSG::PAnimationBase", c_noObjects, PSSG_CATALOGUE_ATTRIBUTES(ANIMATIONBASE),
     &PAnimationBase::s_element},
    {"CHANNELREF", nullptr, nullptr, c_noObjects, PSSG_CATALOGUE_ATTRIBUTES(CHANNELREF),
     &PAnimation::s_channelRefElement},
    {"CONSTANTCHANNEL", nullptr, nullptr, c_noObjects, PSSG_CATALOGUE_ATTRIBUTES(CONSTANTCHANNEL),
     &PAnimation::s_constantChannelElement},
    {"KEYS", nullptr, nullptr, c_noObjects, nullptr, 0, &PAnimation::s_keysElement},
    {"ANIMATIONCHANNELDATABLOCK", "XXX", "PSSG::PAnimationChannelDataBlock", c_objects,
     PSSG_CATALOGUE_ATTRIBUTES(ANIMATIONCHANNELDATABLOCK), &PAnimationChannelDataBlock::s_element},
    {"ANIMATIONCHANNEL", "XXX", "PSSG::PAnimationChannel", c_objects, PSSG_CATALOGUE_ATTRIBUTES(ANIMATIONCHANNEL),
     &PAnimationChannel::s_element},
    {"ANIMATION", "ANIMATIONBASE", "PSSG::PAnimation", c_objects, PSSG_CATALOGUE_ATTRIBUTES(ANIMATION),
     &PAnimation::s_element},
    {"ANIMATIONHIERARCHYNODE", "XXX", "PSSG::PAnimationHierarchyNode", c_noObjects, nullptr, 0,
     &PAnimationHierarchyNode::s_element},
    {"ANIMATIONREF", nullptr, nullptr, c_noObjects, PSSG_CATALOGUE_ATTRIBUTES(ANIMATIONREF),
     &PAnimationSet::s_animationRefElement},
    {"NODEREF", nullptr, nullptr, c_noObjects, PSSG_CATALOGUE_ATTRIBUTES(NODEREF), &PAnimationSet::s_nodeRefElement},
    {"ANIMATIONSET", "ANIMATIONHIERARCHYNODE", "PSSG::PAnimationSet", c_objects,
     PSSG_CATALOGUE_ATTRIBUTES(ANIMATIONSET), &PAnimationSet::s_element},
    {"ANIMATIONEVENT", nullptr, nullptr, c_noObjects, PSSG_CATALOGUE_ATTRIBUTES(ANIMATIONEVENT),
     &PAnimationEventList::s_eventElement},
    {"ANIMATIONEVENTLIST", "XXX", "PSSG::PAnimationEventList", c_objects, PSSG_CATALOGUE_ATTRIBUTES(ANIMATIONEVENTLIST),
     &PAnimationEventList::s_element},
    {"SERIALIZABLEANIMATION", nullptr, nullptr, c_noObjects, PSSG_CATALOGUE_ATTRIBUTES(SERIALIZABLEANIMATION),
     &PAnimationSet::s_serializableAnimationElement},
    {"PAnimationSlotListIndexArray", nullptr, nullptr, c_noObjects,
     PSSG_CATALOGUE_ATTRIBUTES(PAnimationSlotListIndexArray), &PAnimationSet::s_slotListElement},
    {"PAnimationSlotListIndexArray_KeyType", nullptr, nullptr, c_noObjects,
     PSSG_CATALOGUE_ATTRIBUTES(PAnimationSlotListIndexArray_KeyType), &PAnimationSet::s_slotListKeyTypeElement},
    {"PAnimationSlotListIndexArray_Slot", nullptr, nullptr, c_noObjects,
     PSSG_CATALOGUE_ATTRIBUTES(PAnimationSlotListIndexArray_Slot), &PAnimationSet::s_slotListSlotElement},
    {"NODE", "XXX", "PSSG::PNode", c_objects, PSSG_CATALOGUE_ATTRIBUTES(NODE), &PNode::s_element},
    {"TRANSFORM", nullptr, nullptr, c_noObjects, nullptr, 0, nullptr},
    {"BOUNDINGBOX", nullptr, nullptr, c_noObjects, nullptr, 0, nullptr},
    {"ANIMCLONERENAME", nullptr, nullptr, c_noObjects, PSSG_CATALOGUE_ATTRIBUTES(ANIMCLONERENAME),
     &PAnimationNetworkInstance::s_renameElement},
    {"ANIMATIONNETWORKINSTANCE", "XXX", "PSSG::PAnimationNetworkInstance", c_noObjects,
     PSSG_CATALOGUE_ATTRIBUTES(ANIMATIONNETWORKINSTANCE), &PAnimationNetworkInstance::s_element},
    {"ANIMATIONNETWORKINSTANCESIMPLEHIERARCHY", "ANIMATIONNETWORKINSTANCE",
     "PSSG::PAnimationNetworkInstanceSimpleHierarchy", c_noObjects,
     PSSG_CATALOGUE_ATTRIBUTES(ANIMATIONNETWORKINSTANCESIMPLEHIERARCHY),
     &PAnimationNetworkInstanceSimpleHierarchy::s_element},
    {"AnimationTargetFinderBase", "XXX", "PSSG::PAnimationTargetFinder", c_noObjects, nullptr, 0,
     &PAnimationTargetFinder::s_element},
    {"ANIMATIONDATASOURCE", "ANIMATIONHIERARCHYNODE", "PSSG::PAnimationDataSource", c_noObjects,
     PSSG_CATALOGUE_ATTRIBUTES(ANIMATIONDATASOURCE), &PAnimationDataSource::s_element},
    {"ANIMATIONEVENTCONTROLLER", "ANIMATIONDATASOURCE", "PSSG::PAnimationEventController", c_objects,
     PSSG_CATALOGUE_ATTRIBUTES(ANIMATIONEVENTCONTROLLER), &PAnimationEventController::s_element},
    {"ANIMATIONCONTROLLER", "ANIMATIONDATASOURCE", "PSSG::PAnimationController", c_objects,
     PSSG_CATALOGUE_ATTRIBUTES(ANIMATIONCONTROLLER), &PAnimationController::s_element},
    {"ANIMATIONCONTROLLERPERLINNOISE", "ANIMATIONDATASOURCE", "PSSG::PAnimationControllerPerlinNoise", c_objects,
     PSSG_CATALOGUE_ATTRIBUTES(ANIMATIONCONTROLLERPERLINNOISE), &PAnimationControllerPerlinNoise::s_element},
    {"ANIMATIONSLOTFILTERBLOCK", nullptr, nullptr, c_noObjects, PSSG_CATALOGUE_ATTRIBUTES(ANIMATIONSLOTFILTERBLOCK),
     &PAnimationSlotFilter::s_blockElement},
    {"ANIMATIONSLOTFILTER", "ANIMATIONDATASOURCE", "PSSG::PAnimationSlotFilter", c_objects,
     PSSG_CATALOGUE_ATTRIBUTES(ANIMATIONSLOTFILTER), &PAnimationSlotFilter::s_element},
    {"BLENDERINPUT", nullptr, nullptr, c_noObjects, PSSG_CATALOGUE_ATTRIBUTES(BLENDERINPUT),
     &PAnimationBlenderController::s_inputElement},
    {"ANIMATIONBLENDERCONTROLLER", "ANIMATIONDATASOURCE", "PSSG::PAnimationBlenderController", c_noObjects,
     PSSG_CATALOGUE_ATTRIBUTES(ANIMATIONBLENDERCONTROLLER), &PAnimationBlenderController::s_element},
    {"BLENDERWEIGHT", nullptr, nullptr, c_noObjects, PSSG_CATALOGUE_ATTRIBUTES(BLENDERWEIGHT),
     &PAnimationWeightedBlenderController::s_weightElement},
    {"ANIMATIONWEIGHTEDBLENDERCONTROLLER", "ANIMATIONBLENDERCONTROLLER", "PSSG::PAnimationWeightedBlenderController",
     c_objects, nullptr, 0, &PAnimationWeightedBlenderController::s_element},
    {"ANIMATIONADDITIVEBLENDERCONTROLLER", "ANIMATIONWEIGHTEDBLENDERCONTROLLER",
     "PSSG::PAnimationAdditiveBlenderController", c_objects, nullptr, 0,
     &PAnimationAdditiveBlenderController::s_element},
    {"ANIMATIONSPUTARGETBLENDERCONTROLLER", "ANIMATIONDATASOURCE", "PSSG::PAnimationSpuTargetBlenderController",
     c_objects, PSSG_CATALOGUE_ATTRIBUTES(ANIMATIONSPUTARGETBLENDERCONTROLLER),
     &PAnimationSpuTargetBlenderController::s_element},
    {"ANIMATIONTARGETBLENDERCONTROLLER", "ANIMATIONDATASOURCE", "PSSG::PAnimationTargetBlenderController", c_objects,
     PSSG_CATALOGUE_ATTRIBUTES(ANIMATIONTARGETBLENDERCONTROLLER), &PAnimationTargetBlenderController::s_element},
    {"VISIBLERENDERNODE", "NODE", "PSSG::PVisibleRenderNode", c_objects, nullptr, 0, &PVisibleRenderNode::s_element},
    {"RENDERNODE", "VISIBLERENDERNODE", "PSSG::PRenderNode", c_objects, nullptr, 0, &PRenderNode::s_element},
    {"ROOTNODE", "NODE", "PSSG::PRootNode", c_objects, nullptr, 0, &PRootNode::s_element},
    {"TEXTUREIMAGEBLOCK", nullptr, nullptr, c_noObjects, PSSG_CATALOGUE_ATTRIBUTES(TEXTUREIMAGEBLOCK),
     &PTexture::s_imageBlockElement},
    {"TEXTUREIMAGEBLOCKDATA", nullptr, nullptr, c_noObjects, nullptr, 0, &PTexture::s_imageBlockDataElement},
    {"TEXTURE", "RENDERINTERFACEBOUND", "PSSG::PTexture", c_objects, PSSG_CATALOGUE_ATTRIBUTES(TEXTURE),
     &PTexture::s_element},
    {"CUBEMAPTEXTURE", "TEXTURE", "PSSG::PCubeMapTexture", c_objects, nullptr, 0, &PCubeMapTexture::s_element},
    {"ARRAYTEXTURE", "TEXTURE", "PSSG::PArrayTexture", c_objects, nullptr, 0, &PArrayTexture::s_element},
    {"TEXTURE3D", "TEXTURE", "PSSG::PTexture3D", c_objects, PSSG_CATALOGUE_ATTRIBUTES(TEXTURE3D),
     &PTexture3D::s_element},
    {"LIGHTNODE", "NODE", "PSSG::PLightNode", c_objects, PSSG_CATALOGUE_ATTRIBUTES(LIGHTNODE), &PLightNode::s_element},
    {"SHADERINSTANCE", "RENDERINTERFACEBOUND", "PSSG::PShaderInstance", c_objects,
     PSSG_CATALOGUE_ATTRIBUTES(SHADERINSTANCE), &PShaderInstance::s_element},
    {"RISTREAM", nullptr, nullptr, c_noObjects, PSSG_CATALOGUE_ATTRIBUTES(RISTREAM), &PRenderInstance::s_streamElement},
    {"RENDERINSTANCE", "RENDERINTERFACEBOUND", "PSSG::PRenderInstance", c_noObjects,
     PSSG_CATALOGUE_ATTRIBUTES(RENDERINSTANCE), &PRenderInstance::s_element},
    {"RENDERSTREAMINSTANCE", "RENDERINSTANCE", "PSSG::PRenderStreamInstance", c_objects,
     PSSG_CATALOGUE_ATTRIBUTES(RENDERSTREAMINSTANCE), &PRenderStreamInstance::s_element},
    {"RENDERINSTANCESOURCE", nullptr, nullptr, c_noObjects, PSSG_CATALOGUE_ATTRIBUTES(RENDERINSTANCESOURCE),
     &PRenderStreamInstance::s_sourceElement},
    {"RENDERINSTANCESTREAM", nullptr, nullptr, c_noObjects, PSSG_CATALOGUE_ATTRIBUTES(RENDERINSTANCESTREAM),
     &PRenderStreamInstance::s_inputElement},
    {"RENDERSTREAMMULTIINSTANCE", "RENDERSTREAMINSTANCE", "PSSG::PRenderStreamMultiInstance", c_objects,
     PSSG_CATALOGUE_ATTRIBUTES(RENDERSTREAMMULTIINSTANCE), &PRenderStreamMultiInstance::s_element},
    {"SHADERINPUT", nullptr, nullptr, c_noObjects, PSSG_CATALOGUE_ATTRIBUTES(SHADERINPUT),
     &PShaderParameterValue::s_element},
    {"SHADERINPUTDEFINITION", nullptr, nullptr, c_noObjects, PSSG_CATALOGUE_ATTRIBUTES(SHADERINPUTDEFINITION),
     &PShaderParameterDefinition::s_element},
    {"DATABLOCK", "RENDERINTERFACEBOUND", "PSSG::PDataBlock", c_objects, PSSG_CATALOGUE_ATTRIBUTES(DATABLOCK),
     &PDataBlock::s_element},
    {"DATABLOCKSTREAM", nullptr, nullptr, c_noObjects, PSSG_CATALOGUE_ATTRIBUTES(DATABLOCKSTREAM),
     &PDataBlock::s_streamElement},
    {"DATABLOCKDATA", nullptr, nullptr, c_noObjects, nullptr, 0, &PDataBlock::s_dataElement},
    {"RENDERSTREAM", "XXX", "PSSG::PRenderStream", c_objects, PSSG_CATALOGUE_ATTRIBUTES(RENDERSTREAM),
     &PRenderStream::s_element},
    {"RENDERINDEXSOURCE", "RENDERINTERFACEBOUND", "PSSG::PRenderIndexSource", c_objects,
     PSSG_CATALOGUE_ATTRIBUTES(RENDERINDEXSOURCE), &PRenderIndexSource::s_element},
    {"INDEXSOURCEDATA", nullptr, nullptr, c_noObjects, nullptr, 0, &PRenderIndexSource::s_dataElement},
    {"RENDERDATASOURCE", "XXX", "PSSG::PRenderDataSource", c_objects, PSSG_CATALOGUE_ATTRIBUTES(RENDERDATASOURCE),
     &PRenderDataSource::s_element},
    {"RENDERDATASOURCEPACKETS", nullptr, nullptr, c_noObjects, PSSG_CATALOGUE_ATTRIBUTES(RENDERDATASOURCEPACKETS),
     &PRenderDataSource::s_packetsElement},
    {"RENDERDATAPACKETSOURCE", nullptr, nullptr, c_noObjects, PSSG_CATALOGUE_ATTRIBUTES(RENDERDATAPACKETSOURCE),
     &PRenderDataSource::s_packetSourceElement},
    {"DYNAMICINDEXSOURCE", "RENDERINDEXSOURCE", "PSSG::PDynamicIndexSource", c_objects, nullptr, 0,
     &PDynamicIndexSource::s_element},
    {"SHADERGROUP", "RENDERINTERFACEBOUND", "PSSG::PShaderGroup", c_objects, PSSG_CATALOGUE_ATTRIBUTES(SHADERGROUP),
     &PShaderGroup::s_element},
    {"DYNAMICSTREAM", "RENDERSTREAM", "PSSG::PDynamicStream", c_objects, nullptr, 0, &PDynamicStream::s_element},
    {"MODIFIERNETWORKINSTANCE", "RENDERSTREAMINSTANCE", "PSSG::PModifierNetworkInstance", c_objects,
     PSSG_CATALOGUE_ATTRIBUTES(MODIFIERNETWORKINSTANCE), &PModifierNetworkInstance::s_element},
    {"MODIFIERNETWORKINSTANCEDYNAMICSTREAM", nullptr, nullptr, c_noObjects,
     PSSG_CATALOGUE_ATTRIBUTES(MODIFIERNETWORKINSTANCEDYNAMICSTREAM),
     &PModifierNetworkInstance::s_dynamicStreamElement},
    {"MODIFIERNETWORKINSTANCEMODIFIERINPUT", nullptr, nullptr, c_noObjects,
     PSSG_CATALOGUE_ATTRIBUTES(MODIFIERNETWORKINSTANCEMODIFIERINPUT),
     &PModifierNetworkInstance::s_modifierInputElement},
    {"MODIFIERNETWORKINSTANCECOMPILE", nullptr, nullptr, c_noObjects,
     PSSG_CATALOGUE_ATTRIBUTES(MODIFIERNETWORKINSTANCECOMPILE), &PModifierNetworkInstance::s_compileElement},
    {"MODIFIERNETWORKINSTANCEUNIQUEINPUT", nullptr, nullptr, c_noObjects,
     PSSG_CATALOGUE_ATTRIBUTES(MODIFIERNETWORKINSTANCEUNIQUEINPUT), &PModifierNetworkInstance::s_uniqueInputElement},
    {"MODIFIERNETWORKINSTANCEUNIQUEMODIFIERINPUT", nullptr, nullptr, c_noObjects, nullptr, 0,
     &PModifierNetworkInstance::s_uniqueModifierInputElement},
    {"MODIFIERNETWORKINSTANCEDYNAMICSTREAMTYPE", nullptr, nullptr, c_noObjects,
     PSSG_CATALOGUE_ATTRIBUTES(MODIFIERNETWORKINSTANCEDYNAMICSTREAMTYPE),
     &PModifierNetworkInstance::s_dynamicStreamTypeElement},
    {"MODIFIERNETWORKINSTANCEPACKETSIZEIDS", nullptr, nullptr, c_noObjects, nullptr, 0,
     &PModifierNetworkInstance::s_packetSizeIdsElement},
    {"MODIFIERNETWORKINSTANCEPACKETSIZESOURCES", nullptr, nullptr, c_noObjects, nullptr, 0,
     &PModifierNetworkInstance::s_packetSizeSourcesElement},
    {"MODIFIERNETWORKINSTANCEINPUTELEMENTSIZES", nullptr, nullptr, c_noObjects, nullptr, 0,
     &PModifierNetworkInstance::s_inputElementSizesElement},
    {"MODIFIERNETWORKINSTANCEINPUTREALIGNFLAGS", nullptr, nullptr, c_noObjects, nullptr, 0,
     &PModifierNetworkInstance::s_inputRealignFlagsElement},
    {"MODIFIERNETWORKINSTANCEPACKET", nullptr, nullptr, c_noObjects,
     PSSG_CATALOGUE_ATTRIBUTES(MODIFIERNETWORKINSTANCEPACKET), &PModifierNetworkInstance::s_packetElement},
    {"MODIFIERNETWORKMULTIINSTANCE", "MODIFIERNETWORKINSTANCE", "PSSG::PModifierNetworkMultiInstance", c_objects,
     PSSG_CATALOGUE_ATTRIBUTES(MODIFIERNETWORKMULTIINSTANCE), &PModifierNetworkMultiInstance::s_element},
    {"MATERIALPARAM", nullptr, nullptr, c_noObjects, PSSG_CATALOGUE_ATTRIBUTES(MATERIALPARAM),
     &PMaterial::s_parameterElement},
    {"MATERIAL", "XXX", "PSSG::PMaterial", c_objects, PSSG_CATALOGUE_ATTRIBUTES(MATERIAL), &PMaterial::s_element},
    {"JOINTNODE", "NODE", "PSSG::PJointNode", c_objects, nullptr, 0, &PJointNode::s_element},
    {"BUNDLENODE", "NODE", "PSSG::PBundleNode", c_objects, nullptr, 0, &PBundleNode::s_element},
    {"SKELETON", "XXX", "PSSG::PSkeleton", c_objects, PSSG_CATALOGUE_ATTRIBUTES(SKELETON), &PSkeleton::s_element},
    {"INVERSEBINDMATRIX", nullptr, nullptr, c_noObjects, nullptr, 0, nullptr},
    {"LAYER", nullptr, nullptr, c_noObjects, PSSG_CATALOGUE_ATTRIBUTES(LAYER), nullptr},
    {"SHADERGROUPPASS", nullptr, nullptr, c_noObjects, PSSG_CATALOGUE_ATTRIBUTES(SHADERGROUPPASS),
     &PShaderGroupPass::s_element},
    {"PRENDERTARGET", "RENDERINTERFACEBOUND", "PSSG::PRenderTarget", c_objects, nullptr, 0, &PRenderTarget::s_element},
    {"RENDERINTERFACEBOUND", "XXX", "PSSG::PRenderDeviceBound", c_noObjects,
     PSSG_CATALOGUE_ATTRIBUTES(RENDERINTERFACEBOUND), &PRenderDeviceBound::s_element},
    {"MODIFIERNETWORK", "XXX", "PSSG::PModifierNetwork", c_objects, PSSG_CATALOGUE_ATTRIBUTES(MODIFIERNETWORK),
     &PModifierNetwork::s_element},
    {"MODIFIERNETWORKENTRY", nullptr, nullptr, c_noObjects, PSSG_CATALOGUE_ATTRIBUTES(MODIFIERNETWORKENTRY),
     &PModifierNetwork::s_entryElement},
    {"MODIFIERNETWORKCONNECTION", nullptr, nullptr, c_noObjects, PSSG_CATALOGUE_ATTRIBUTES(MODIFIERNETWORKCONNECTION),
     &PModifierNetwork::s_connectionElement},
    {"COMPILENODE", "NODE", "PSSG::PCompileNode", c_objects, nullptr, 0, &PCompileNode::s_element},
    {"ASSETREPORT", "XXX", "PSSG::PAssetReport", c_objects, PSSG_CATALOGUE_ATTRIBUTES(ASSETREPORT),
     &PAssetReport::s_element},
    {"ASSETREPORTITEM", "PSSG::PBase", "PSSG::PAssetReportItem", c_noObjects,
     PSSG_CATALOGUE_ATTRIBUTES(ASSETREPORTITEM), &PAssetReportItem::s_element},
    {"SUBLAYER", nullptr, nullptr, c_noObjects, PSSG_CATALOGUE_ATTRIBUTES(SUBLAYER), nullptr},
    {"DATABASELAYER", "XXX", "PSSG::PDatabaseLayer", c_noObjects, PSSG_CATALOGUE_ATTRIBUTES(DATABASELAYER),
     &PDatabaseLayer::s_element},
    {"NAMINGCONFLICT", "XXX", "PSSG::PNamingConflict", c_objects, PSSG_CATALOGUE_ATTRIBUTES(NAMINGCONFLICT),
     &PNamingConflict::s_element},
    {"BINARYOBJECT", "XXX", "PSSG::PBinaryObject", c_objects, PSSG_CATALOGUE_ATTRIBUTES(BINARYOBJECT),
     &PBinaryObject::s_element},
    {"BINARYDATA", nullptr, nullptr, c_noObjects, nullptr, 0, nullptr},
    {"?xml", nullptr, nullptr, c_noObjects, nullptr, 0, nullptr},
    {"PSSGFILE", nullptr, nullptr, c_noObjects, PSSG_CATALOGUE_ATTRIBUTES(PSSGFILE), nullptr},
    {"SKINNODE", "RENDERNODE", "PSSG::PSkinNode", c_objects, PSSG_CATALOGUE_ATTRIBUTES(SKINNODE),
     &PSkinNode::s_element},
    {"SKINJOINT", nullptr, nullptr, c_noObjects, PSSG_CATALOGUE_ATTRIBUTES(SKINJOINT), &PSkinNode::s_jointElement},
    {"TIMECONTROLLER", "ANIMATIONHIERARCHYNODE", "PSSG::PTimeController", c_objects, nullptr, 0,
     &PTimeController::s_element},
    {"TIMEINTERVALCONTROLLER", "TIMECONTROLLER", "PSSG::PTimeIntervalController", c_objects,
     PSSG_CATALOGUE_ATTRIBUTES(TIMEINTERVALCONTROLLER), &PTimeIntervalController::s_element},
    {"TIMESCALEOFFSETCONTROLLER", "TIMECONTROLLER", "PSSG::PTimeScaleOffsetController", c_objects,
     PSSG_CATALOGUE_ATTRIBUTES(TIMESCALEOFFSETCONTROLLER), &PTimeScaleOffsetController::s_element},
    {"SEGMENTSET", "XXX", "PSSG::PSegmentSet", c_objects, PSSG_CATALOGUE_ATTRIBUTES(SEGMENTSET),
     &PSegmentSet::s_element},
    {"ANIMATIONCOMPACT", "ANIMATIONBASE", "PSSG::PAnimationCompact", c_objects,
     PSSG_CATALOGUE_ATTRIBUTES(ANIMATIONCOMPACT), &PAnimationCompact::s_element},
    {"ANIMATIONCOMPACT_KEYS", nullptr, nullptr, c_noObjects, nullptr, 0, &PAnimationCompact::s_keysElement},
    {"ANIMATIONCOMPACT_CHANNELDATA", nullptr, nullptr, c_noObjects,
     PSSG_CATALOGUE_ATTRIBUTES(ANIMATIONCOMPACT_CHANNELDATA), &PAnimationCompact::s_channelDataElement},
    {"ANIMATIONCOMPACT_CONSTANTCHANNELDATA", nullptr, nullptr, c_noObjects,
     PSSG_CATALOGUE_ATTRIBUTES(ANIMATIONCOMPACT_CONSTANTCHANNELDATA), &PAnimationCompact::s_constantChannelDataElement},
    {"SHADERSTREAMDEFINITION", nullptr, nullptr, c_noObjects, PSSG_CATALOGUE_ATTRIBUTES(SHADERSTREAMDEFINITION),
     &PShaderStreamDefinition::s_element},
    {"SHADERCBDEFINITION", nullptr, nullptr, c_noObjects, PSSG_CATALOGUE_ATTRIBUTES(SHADERCBDEFINITION),
     &PShaderConstantBufferDefinition::s_element},
    {"SHADERRESOURCEDEFINITION", nullptr, nullptr, c_noObjects, PSSG_CATALOGUE_ATTRIBUTES(SHADERRESOURCEDEFINITION),
     &PShaderResourceDefinition::s_element},
    {"SHADERPROGRAM", "XXX", "PSSG::PShaderProgram", c_objects, PSSG_CATALOGUE_ATTRIBUTES(SHADERPROGRAM),
     &PShaderProgram::s_element},
    {"SHADERPROGRAMCODE", nullptr, nullptr, c_noObjects, nullptr, 0, &PShaderProgram::s_codeElement},
    {"USERATTRIBUTE", nullptr, nullptr, c_noObjects, PSSG_CATALOGUE_ATTRIBUTES(USERATTRIBUTE),
     &PUserAttribute::s_element},
    {"USERATTRIBUTELIST", "XXX", "PSSG::PUserAttributeList", c_objects, PSSG_CATALOGUE_ATTRIBUTES(USERATTRIBUTELIST),
     &PUserAttributeList::s_element},
    {"MORPHMODIFIERWEIGHTS", "XXX", "PSSG::PMorphModifierWeightsUserDataObject", c_objects,
     PSSG_CATALOGUE_ATTRIBUTES(MORPHMODIFIERWEIGHTS), &PMorphModifierWeightsUserDataObject::s_element},
    {"WEIGHTS", nullptr, nullptr, c_noObjects, nullptr, 0, &PMorphModifierWeightsUserDataObject::s_weightsElement},
    {"PFAKELINKPROXY", "XXX", "PSSG::PFakeLinkProxy", c_objects, nullptr, 0, &PFakeLinkProxy::s_element},
    {"ANIMATIONTARGETBLENDERMORPHTARGET", "ANIMATIONTARGETBLENDERCONTROLLER",
     "PSSG::PAnimationTargetBlenderMorphTarget", c_objects, nullptr, 0, &PAnimationTargetBlenderMorphTarget::s_element},
    {"ANIMATIONNETWORKINSTANCEMORPHTARGET", "ANIMATIONNETWORKINSTANCE", "PSSG::PAnimationNetworkInstanceMorphTarget",
     c_objects, nullptr, 0, &PAnimationNetworkInstanceMorphTarget::s_element},
    {"SAMPLER", "RENDERINTERFACEBOUND", "PSSG::PSampler", c_objects, nullptr, 0, &PSampler::s_element},
    {"PSSGABTRIANGLETREE", "XXX", "PSSG::PABTriangleTree", c_objects, nullptr, 0, &PABTriangleTree::s_element},
    {"LODRENDERNODE", "RENDERNODE", "PSSG::PLODRenderNode", c_objects, nullptr, 0, &PLODRenderNode::s_element},
    {"PSSGMESH", "XXX", "PSSG::PMesh", c_objects, nullptr, 0, &PMesh::s_element},
    {"PARTICLEMODIFIERNETWORKINSTANCE", "MODIFIERNETWORKINSTANCE", "PSSG::PParticleModifierNetworkInstance", c_objects,
     nullptr, 0, &PParticleModifierNetworkInstance::s_element},
    {"PARTICLEMODIFIERNETWORKINSTANCEINSTANCEDGEOMETRY", "PARTICLEMODIFIERNETWORKINSTANCE",
     "PSSG::PParticleModifierNetworkInstanceInstancedGeometry", c_objects, nullptr, 0,
     &PParticleModifierNetworkInstanceInstancedGeometry::s_element},
    {"PARTICLEEMITTERNODE", "RENDERNODE", "PSSG::PParticleEmitterNode", c_objects, nullptr, 0,
     &PParticleEmitterNode::s_element},
    {"VISIBLEPARTICLEEMITTERNODE", "VISIBLERENDERNODE", "PSSG::PVisibleParticleEmitterNode", c_objects, nullptr, 0,
     &PVisibleParticleEmitterNode::s_element},
    {"PARTICLEBEHAVIORELEMENT", nullptr, nullptr, c_noObjects, PSSG_CATALOGUE_ATTRIBUTES(PARTICLEBEHAVIORELEMENT),
     &PParticleModifierBehavior::s_elementElement},
    {"PARTICLEBEHAVIORANIMATION", nullptr, nullptr, c_noObjects, PSSG_CATALOGUE_ATTRIBUTES(PARTICLEBEHAVIORANIMATION),
     &PParticleModifierBehavior::s_animationElement},
    {"PARTICLESORTMAPPING", nullptr, nullptr, c_noObjects, PSSG_CATALOGUE_ATTRIBUTES(PARTICLESORTMAPPING),
     &PParticleModifierBehavior::s_sortMappingElement},
    {"PARTICLEMODIFIERBEHAVIOR", "XXX", "PSSG::PParticleModifierBehavior", c_objects,
     PSSG_CATALOGUE_ATTRIBUTES(PARTICLEMODIFIERBEHAVIOR), &PParticleModifierBehavior::s_element},
    {"PParticleRotateQuadPreprocessSettings", "XXX", "PSSG::PParticleRotateQuadPreprocessSettings", c_objects, nullptr,
     0, &PParticleRotateQuadPreprocessSettings::s_element},
};

#undef PSSG_CATALOGUE_ATTRIBUTES
} // namespace

// Holds a pointer to s_entries and its length, not a copy. The rows have static storage, so the
// pointer stays valid for the whole run. A const at namespace scope is private to its source file
// unless an extern declaration came first, so other files reach this list through the one in an
// included header. The rows take the addresses of records without reading them, so they do not
// depend on those records being constructed already.
const PElementCatalogueList g_builtInElementTypes = {s_entries, int32_t(std::size(s_entries))};
// Stops the build when the table outgrows the catalogue's fixed number of slots, so appending a
// type may also mean raising c_capacity. A table of exactly that size still passes. The check
// covers the entries of this list, the unnamed types included, and does not leave room for types
// registered elsewhere.
static_assert(std::size(s_entries) <= size_t(PElementCatalogue::c_capacity),
              "the catalogue keeps a record slot for every built-in type");

} // namespace PSSG
