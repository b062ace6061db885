// PSSGStartupRegistration.cpp
#include "scenegraph/init/PSSGStartupRegistration.h"

#include "scenegraph/animation/PSSGAnimation.h"
#include "scenegraph/animation/PSSGAnimationBlender.h"
#include "scenegraph/animation/PSSGAnimationChannel.h"
#include "scenegraph/animation/PSSGAnimationController.h"
#include "scenegraph/animation/PSSGAnimationNetworkInstance.h"
#include "scenegraph/animation/PSSGAnimationSet.h"
#include "scenegraph/animation/PSSGCompactAnimation.h"
#include "scenegraph/animation/PSSGTimeController.h"
#include "scenegraph/core/PSSGElement.h"
#include "scenegraph/core/PSSGElementCatalogue.h"
#include "scenegraph/core/PSSGFakeLinkProxy.h"
#include "scenegraph/io/PSSGAssetReport.h"
#include "scenegraph/io/PSSGBinaryObject.h"
#include "scenegraph/io/PSSGDatabaseReadWrite.h"
#include "scenegraph/io/PSSGLayer.h"
#include "scenegraph/io/PSSGNamingConflict.h"
#include "scenegraph/io/PSSGUserAttribute.h"
#include "scenegraph/io/PSSGXmlParser.h"
#include "scenegraph/modifiers/PSSGModifierNetwork.h"
#include "scenegraph/modifiers/PSSGModifierNetworkInstance.h"
#include "scenegraph/modifiers/PSSGMorphModifierWeights.h"
#include "scenegraph/nodes/PSSGCameraNode.h"
#include "scenegraph/nodes/PSSGNode.h"
#include "scenegraph/nodes/PSSGSegmentSet.h"
#include "scenegraph/nodes/PSSGSkeleton.h"
#include "scenegraph/render/PSSGRenderTarget.h"
#include "scenegraph/render/PSSGTexture.h"
#include "scenegraph/renderdata/PSSGDataBlock.h"
#include "scenegraph/renderdata/PSSGRenderDataSource.h"
#include "scenegraph/renderdata/PSSGRenderIndexSource.h"
#include "scenegraph/renderdata/PSSGRenderStream.h"
#include "scenegraph/shading/PSSGMaterial.h"
#include "scenegraph/shading/PSSGRenderInstance.h"
#include "scenegraph/shading/PSSGShaderGroup.h"
#include "scenegraph/shading/PSSGShaderInstance.h"
#include "scenegraph/shading/PSSGShaderProgram.h"

#include <cstring>
#include <iterator>

namespace PSSG
{
namespace
{
// One class the editor describes: its class name as the catalogue lists it,
// the name the property views show and how many of s_records are its own
// (the records of the classes follow each other in table order).
struct ClassDescription
{
    const char* m_className;
    const char* m_displayName;
    uint32_t m_propertyCount;
};

// The labels of every described class, in class order, then the classes in
// registration order. Accessors belong to the editor's property views.
// clang-format off
PPropertyRecord s_records[] = {
    // PSSG::PModifierNetworkMultiInstance
    {"Description"}, {"InstanceCount"},
    // PSSG::PAnimationBase
    {"ChannelTypes"}, {"ChannelTargets"}, {"ConstantChannelTypes"}, {"ConstantChannelTargets"},
    // PSSG::PAnimationBlenderController
    {"Icon"}, {"Sources"},
    // PSSG::PAnimationChannelDataBlock
    {"Description"}, {"Icon"}, {"KeyCount"}, {"KeyType"},
    // PSSG::PAnimationChannel
    {"Description"}, {"Icon"}, {"TimeBlock"}, {"ValueBlock"},
    // PSSG::PAnimationControllerPerlinNoise
    {"Description"}, {"Icon"},
    // PSSG::PAnimationController
    {"Description"}, {"Icon"}, {"TimeController"}, {"Animation"}, {"Mode"},
    // PSSG::PAnimationDataSource
    {"Icon"}, {"AnimationSet"},
    // PSSG::PAnimationEventController
    {"Description"}, {"Icon"}, {"EventList"}, {"TimeController"},
    // PSSG::PAnimationEventList
    {"Description"}, {"Icon"}, {"EventTime"}, {"EventID"},
    // PSSG::PAnimationHierarchyNode
    {"Icon"},
    // PSSG::PAnimationNetworkInstanceMorphTarget
    {"Description"}, {"Icon"},
    // PSSG::PAnimationNetworkInstance
    {"Icon"}, {"DataSources"}, {"TargetBlender"}, {"TargetNodes"}, {"TargetNodeIndices"},
    // PSSG::PAnimationNetworkInstanceSimpleHierarchy
    {"Description"}, {"Icon"}, {"RootOfTarget"},
    // PSSG::PAnimation
    {"Description"}, {"Icon"}, {"AnimationChannels"}, {"AnimationConstChannelValues"}, {"AnimationConstChannelKeyTypes"},
    // PSSG::PAnimationSet
    {"Description"}, {"Icon"}, {"Streams"}, {"Animations"}, {"NodeNicknames"},
    // PSSG::PAnimationSlotFilter
    {"Description"}, {"Icon"}, {"Source"},
    // PSSG::PAnimationSpuTargetBlenderController
    {"Description"}, {"Icon"}, {"Source"},
    // PSSG::PAnimationTargetBlenderMorphTarget
    {"Description"}, {"Icon"},
    // PSSG::PAnimationTargetBlenderController
    {"Description"}, {"Icon"}, {"Source"},
    // PSSG::PAnimationWeightedBlenderController
    {"Description"}, {"Icon"}, {"Weights"},
    // PSSG::PBase
    {"Address"},
    // PSSG::PBinaryObject
    {"Description"},
    // PSSG::PBundleNode
    {"Description"}, {"Icon"},
    // PSSG::PCameraNode
    {"Description"}, {"Type"}, {"Icon"}, {"FieldOfView"}, {"AsymmetricFOVRight"}, {"AsymmetricFOVLeft"}, {"AsymmetricFOVTop"}, {"AsymmetricFOVBottom"}, {"NearPlane"}, {"FarPlane"}, {"Aspect"}, {"SymmetricPerspective"},
    // PSSG::PCompileNode
    {"Description"}, {"Sockets"},
    // PSSG::PCubeMapTexture
    {"Description"}, {"Icon"},
    // PSSG::PDataBlock
    {"Description"}, {"Icon"}, {"Size"}, {"ElementCount"}, {"StreamCount"}, {"StreamRenderTypes"}, {"StreamDataTypes"},
    // PSSG::PDatabase
    {"Directory"}, {"Name"}, {"ID"}, {"Objects"}, {"References"}, {"DependencyCount"}, {"DependantsCount"}, {"Dependencies"}, {"Dependants"}, {"Scale"}, {"Up"},
    // PSSG::PDynamicIndexSource
    {"Description"}, {"Icon"},
    // PSSG::PDynamicStream
    {"Description"}, {"Icon"}, {"StreamID"},
    // PSSG::PJointNode
    {"Description"}, {"Icon"},
    // PSSG::PLightNode
    {"Description"}, {"Icon"}, {"Type"}, {"Color"}, {"Intensity"}, {"Attenuation"}, {"InnerConeAngle"}, {"OuterConeAngle"}, {"Radius"}, {"Length"}, {"Angle"}, {"NightDayChannel"}, {"MinAllowedSplit"}, {"Top+"}, {"Bottom-"}, {"Left-"}, {"Right+"}, {"ShadowType"}, {"Cascaded"}, {"ShadowNearPlane"}, {"ShadowFarPlane"}, {"ShadowBias"}, {"ShadowBlur"}, {"ExcludedFromCubemap"}, {"BakedInCubemap"}, {"DisabledByQualitySetting"}, {"InfluenceModifier"},
    // PSSG::PLODRenderNode
    {"Description"}, {"ScaleAffectThresholds"},
    // PSSG::PModifierNetworkInstance
    {"Description"}, {"Icon"}, {"ModifierNetwork"},
    // PSSG::PModifierNetwork
    {"Description"}, {"Icon"}, {"Modifiers"},
    // PSSG::PMorphModifierWeightsUserDataObject
    {"Description"}, {"Icon"}, {"Weights"},
    // PSSG::PNamingConflict
    {"ConflictedName"}, {"Object1"}, {"Object2"},
    // PSSG::PNode
    {"Description"}, {"LinkCount"}, {"Icon"}, {"Parent"}, {"Nickname"}, {"UserProperties"}, {"IsEnabled"}, {"Translation"}, {"Scale"}, {"Rotation"}, {"Matrix"}, {"GlobalMatrix"}, {"BoundsMin"}, {"BoundsMax"}, {"NodeMask"}, {"NodeMaskAsBitfield"}, {"ShadowDisabled"}, {"Children"},
    // PSSG::PObject
    {"Name"}, {"LinkCount"}, {"Icon"}, {"Owner"}, {"Transient"}, {"UserData"},
    // PSSG::PRenderDataSource
    {"Description"}, {"Icon"}, {"StreamCount"}, {"Streams"}, {"IndexSource"},
    // PSSG::PRenderDeviceBound
    {"LocalData"}, {"AutomaticBind"}, {"DiscardLocalAfterBind"},
    // PSSG::PRenderIndexSource
    {"Description"}, {"Icon"}, {"Primitive"}, {"ElementCount"}, {"DataType"}, {"MinimumIndex"}, {"MaximumIndex"}, {"PrimitiveRestart"}, {"PrimitiveRestartIndex"},
    // PSSG::PRenderInstance
    {"Icon"}, {"ShaderInstance"}, {"LayerUnion"}, {"Layers"},
    // PSSG::PRenderNode
    {"Description"},
    // PSSG::PRenderStreamInstance
    {"Description"}, {"Icon"}, {"Sources"}, {"IndicesSource"},
    // PSSG::PRenderStreamMultiInstance
    {"Description"}, {"InstanceCount"},
    // PSSG::PRenderStream
    {"Description"}, {"Icon"}, {"RenderType"}, {"DataType"}, {"SubStream"}, {"DataBlock"},
    // PSSG::PRootNode
    {"Description"}, {"SceneLights"},
    // PSSG::PAssetReport
    {"Items"},
    // PSSG::PSegmentSet
    {"Description"}, {"Icon"}, {"Segments"},
    // PSSG::PShaderGroup
    {"Description"}, {"Icon"}, {"Streams"}, {"ParameterNames"},
    // PSSG::PShaderInstance
    {"Description"}, {"Icon"}, {"Shader"}, {"Parameters"},
    // PSSG::PShaderProgram
    {"Description"}, {"Icon"},
    // PSSG::PSkeleton
    {"Description"}, {"Icon"}, {"BindMatrices"},
    // PSSG::PSkinNode
    {"Description"}, {"Icon"}, {"AutomaticallyUpdateBounds"}, {"Joints"}, {"Skeleton"},
    // PSSG::PTexture
    {"Description"}, {"Icon"}, {"Width"}, {"Height"}, {"Depth"}, {"MipCount"}, {"Format"}, {"MSAAType"},
    // PSSG::PTimeController
    {"Description"}, {"Icon"}, {"Time"},
    // PSSG::PTimeIntervalController
    {"Description"}, {"Icon"}, {"Parent"}, {"ParentBase"}, {"LocalBase"}, {"LocalRange"},
    // PSSG::PTimeScaleOffsetController
    {"Description"}, {"Icon"}, {"Parent"}, {"Scale"}, {"Offset"},
    // PSSG::PUserAttributeList
    {"Icon"}, {"Description"}, {"Attributes"},
    // PSSG::PVisibleRenderNode
    {"Description"}, {"Icon"}, {"RenderInstances"}, {"TextureLookFactor"},
};
const ClassDescription s_classes[] = {
    {"PSSG::PModifierNetworkMultiInstance", "Modifier Network Instance Multi Instance", 2},
    {"PSSG::PAnimationBase", "AnimationBase", 4},
    {"PSSG::PAnimationBlenderController", "Animation Blender Controller", 2},
    {"PSSG::PAnimationChannelDataBlock", "Animation Channel Data Block", 4},
    {"PSSG::PAnimationChannel", "Animation Channel", 4},
    {"PSSG::PAnimationControllerPerlinNoise", "Animation Perlin Noise Controller", 2},
    {"PSSG::PAnimationController", "Animation Controller", 5},
    {"PSSG::PAnimationDataSource", "Animation Data Source", 2},
    {"PSSG::PAnimationEventController", "Animation Event Controller", 4},
    {"PSSG::PAnimationEventList", "Animation Event List", 4},
    {"PSSG::PAnimationHierarchyNode", "Animation Hierarchy Node", 1},
    {"PSSG::PAnimationNetworkInstanceMorphTarget", "Animation Morph Target Network Instance", 2},
    {"PSSG::PAnimationNetworkInstance", "Animation Network Instance", 5},
    {"PSSG::PAnimationNetworkInstanceSimpleHierarchy", "Animation Network Instance Simple Hierarchy", 3},
    {"PSSG::PAnimation", "Animation", 5},
    {"PSSG::PAnimationSet", "Animation Set", 5},
    {"PSSG::PAnimationSlotFilter", "Animation Slot Filter", 3},
    {"PSSG::PAnimationSpuTargetBlenderController", "Animation Spu Target Blender", 3},
    {"PSSG::PAnimationTargetBlenderMorphTarget", "Animation Morph Target Blender", 2},
    {"PSSG::PAnimationTargetBlenderController", "Animation Target Blender", 3},
    {"PSSG::PAnimationWeightedBlenderController", "Animation Weighted Blender Controller", 3},
    {"PSSG::PBase", "Base", 1},
    {"PSSG::PBinaryObject", "Binary Object", 1},
    {"PSSG::PBundleNode", "Bundle Node", 2},
    {"PSSG::PCameraNode", "Camera Node", 12},
    {"PSSG::PCompileNode", "Compile Node", 2},
    {"PSSG::PCubeMapTexture", "Cube Map Texture", 2},
    {"PSSG::PDataBlock", "Data Block", 7},
    {"PSSG::PDatabase", "Database", 11},
    {"PSSG::PDynamicIndexSource", "Dynamic Index Source", 2},
    {"PSSG::PDynamicStream", "Dynamic Stream", 3},
    {"PSSG::PJointNode", "Joint Node", 2},
    {"PSSG::PLightNode", "Light Node", 27},
    {"PSSG::PLODRenderNode", "LOD Render Node", 2},
    {"PSSG::PModifierNetworkInstance", "Modifier Network Instance", 3},
    {"PSSG::PModifierNetwork", "Modifier Network", 3},
    {"PSSG::PMorphModifierWeightsUserDataObject", "Morph Modifier Weights", 3},
    {"PSSG::PNamingConflict", "Naming Conflict", 3},
    {"PSSG::PNode", "Node", 18},
    {"PSSG::PObject", "Object", 6},
    {"PSSG::PRenderDataSource", "Render Data Source", 5},
    {"PSSG::PRenderDeviceBound", "RenderInterfaceBound", 3},
    {"PSSG::PRenderIndexSource", "Render Index Source", 9},
    {"PSSG::PRenderInstance", "Render Instance", 4},
    {"PSSG::PRenderNode", "Render Node", 1},
    {"PSSG::PRenderStreamInstance", "Render Stream Instance", 4},
    {"PSSG::PRenderStreamMultiInstance", "Render Stream Multi Instance", 2},
    {"PSSG::PRenderStream", "Render Stream", 6},
    {"PSSG::PRootNode", "Root Node", 2},
    {"PSSG::PAssetReport", "AssetReport", 1},
    {"PSSG::PSegmentSet", "Segment Set", 3},
    {"PSSG::PShaderGroup", "Shader Group", 4},
    {"PSSG::PShaderInstance", "Shader Instance", 4},
    {"PSSG::PShaderProgram", "Shader Program", 2},
    {"PSSG::PSkeleton", "Skeleton", 3},
    {"PSSG::PSkinNode", "Skin Node", 5},
    {"PSSG::PTexture", "Texture", 8},
    {"PSSG::PTimeController", "Time Controller", 3},
    {"PSSG::PTimeIntervalController", "Time Interval Controller", 6},
    {"PSSG::PTimeScaleOffsetController", "Time Scale/Offset Controller", 5},
    {"PSSG::PUserAttributeList", "User Attribute List", 3},
    {"PSSG::PVisibleRenderNode", "Visible Render Node", 4},
};
// clang-format on

constexpr int32_t c_classCount = int32_t(std::size(s_classes));
constexpr int32_t c_recordCount = int32_t(std::size(s_records));

PPropertyRecord* s_recordPointers[c_recordCount];
PPropertyDefinition s_definitions[c_classCount];
bool s_descriptionsBuilt = false;
bool s_registered = false;

// The record of the catalogue entry whose class is className; null when the
// catalogue does not list the class or is not registered.
const PElement* findClassElement(const char* className)
{
    for (int32_t position = 0; position < PElementCatalogue::getEntryCount(); ++position)
    {
        const PElementCatalogueEntry* entry = PElementCatalogue::getEntry(position);
        if (entry->m_className != nullptr && std::strcmp(entry->m_className, className) == 0)
            return PElementCatalogue::getElement(*entry);
    }
    return nullptr;
}

// Fills the descriptions (once) and links them at the head of the
// process-wide list in table order.
void linkClassDescriptions()
{
    if (!s_descriptionsBuilt)
    {
        for (int32_t i = 0; i < c_recordCount; ++i)
            s_recordPointers[i] = &s_records[i];
        int32_t first = 0;
        for (int32_t i = 0; i < c_classCount; ++i)
        {
            const ClassDescription& description = s_classes[i];
            s_definitions[i] = PPropertyDefinition(findClassElement(description.m_className), description.m_displayName,
                                                   description.m_propertyCount, &s_recordPointers[first]);
            first += int32_t(description.m_propertyCount);
        }
        s_descriptionsBuilt = true;
    }
    for (int32_t i = 0; i < c_classCount; ++i)
        PPropertyDefinition::s_link(&s_definitions[i]);
}
} // namespace

// ---- Registration -------------------------------------------------------------------

PResult PSSGStartupRegistration::registerAll()
{
    if (s_registered)
        return PE_RESULT_NO_ERROR;

    // The catalogue first: its order alone fixes the global attribute
    // indices that files rely on.
    PResult result = registerBuiltInElementTypes();
    if (result != PE_RESULT_NO_ERROR)
        return result;

    PNode::s_element.setPoolParameters(int32_t(sizeof(PNode)), PNode::c_poolGrowth);
    PFakeLinkProxy::s_element.setPoolParameters(int32_t(sizeof(PFakeLinkProxy)), PFakeLinkProxy::c_poolGrowth);

    PSkeleton::s_element.setPoolParameters(int32_t(sizeof(PSkeleton)), PSkeleton::c_poolGrowth);
    PJointNode::s_element.setPoolParameters(int32_t(sizeof(PJointNode)), PJointNode::c_poolGrowth);
    PBundleNode::s_element.setPoolParameters(int32_t(sizeof(PBundleNode)), PBundleNode::c_poolGrowth);
    PCameraNode::s_element.setPoolParameters(int32_t(sizeof(PCameraNode)), PCameraNode::c_poolGrowth);
    // Animations and their parts come in modest numbers per database.
    constexpr int32_t c_animationPoolGrowth = 20;
    PAnimation::s_element.setPoolParameters(int32_t(sizeof(PAnimation)), c_animationPoolGrowth);
    PAnimationChannel::s_element.setPoolParameters(int32_t(sizeof(PAnimationChannel)), c_animationPoolGrowth);
    PAnimationChannelDataBlock::s_element.setPoolParameters(int32_t(sizeof(PAnimationChannelDataBlock)),
                                                            c_animationPoolGrowth);
    PAnimationEventList::s_element.setPoolParameters(int32_t(sizeof(PAnimationEventList)), c_animationPoolGrowth);
    PDataBlock::s_element.setPoolParameters(int32_t(sizeof(PDataBlock)), PDataBlock::c_poolGrowth);
    PRenderStream::s_element.setPoolParameters(int32_t(sizeof(PRenderStream)), PRenderStream::c_poolGrowth);
    PRenderIndexSource::s_element.setPoolParameters(int32_t(sizeof(PRenderIndexSource)),
                                                    PRenderIndexSource::c_poolGrowth);
    PDynamicIndexSource::s_element.setPoolParameters(int32_t(sizeof(PDynamicIndexSource)),
                                                     PRenderIndexSource::c_poolGrowth);
    PRenderDataSource::s_element.setPoolParameters(int32_t(sizeof(PRenderDataSource)), PRenderDataSource::c_poolGrowth);
    if (!PRenderDataSource::registerSerialization())
        return PE_RESULT_OUT_OF_MEMORY;

    PTexture::s_element.setPoolParameters(int32_t(sizeof(PTexture)), PTexture::c_poolGrowth);
    PCubeMapTexture::s_element.setPoolParameters(int32_t(sizeof(PCubeMapTexture)), PTexture::c_poolGrowth);
    PArrayTexture::s_element.setPoolParameters(int32_t(sizeof(PArrayTexture)), PTexture::c_poolGrowth);
    PTexture3D::s_element.setPoolParameters(int32_t(sizeof(PTexture3D)), PTexture::c_poolGrowth);

    if (!PNode::registerSerialization() || !PNamingConflict::registerSerialization() ||
        !PDatabaseLayer::registerSerialization() || !PSkeleton::registerSerialization() ||
        !PTimeController::registerSerialization() || !PAnimationCompact::registerSerialization() ||
        !PSegmentSet::registerSerialization() || !PAnimation::registerSerialization() ||
        !PAnimationSet::registerSerialization() || !PAnimationWeightedBlenderController::registerSerialization() ||
        !PAnimationTargetBlenderController::registerSerialization() ||
        !PAnimationNetworkInstance::registerSerialization() || !PDataBlock::registerSerialization() ||
        !PRenderStream::registerSerialization() || !PRenderIndexSource::registerSerialization() ||
        !PRenderTarget::registerSerialization() || !PBinaryObject::registerSerialization())
        return PE_RESULT_OUT_OF_MEMORY;
    // Array textures load and save as plain textures.
    if (!PRenderDeviceBound::registerSerialization() || !PTexture::registerSerialization() ||
        !PCubeMapTexture::registerSerialization() || !PTexture3D::registerSerialization())
        return PE_RESULT_OUT_OF_MEMORY;
    PUserAttributeList::s_element.setPoolParameters(int32_t(sizeof(PUserAttributeList)),
                                                    PUserAttributeList::c_poolGrowth);
    if (!PUserAttributeList::registerSerialization())
        return PE_RESULT_OUT_OF_MEMORY;
    PAssetReport::s_element.setPoolParameters(int32_t(sizeof(PAssetReport)), PAssetReport::c_poolGrowth);
    if (!PAssetReport::registerSerialization())
        return PE_RESULT_OUT_OF_MEMORY;
    PShaderProgram::s_element.setPoolParameters(int32_t(sizeof(PShaderProgram)), PShaderProgram::c_poolGrowth);
    if (!PShaderProgram::registerSerialization())
        return PE_RESULT_OUT_OF_MEMORY;
    PShaderGroup::s_element.setPoolParameters(int32_t(sizeof(PShaderGroup)), PShaderGroup::c_poolGrowth);
    PShaderInstance::s_element.setPoolParameters(int32_t(sizeof(PShaderInstance)), PShaderInstance::c_poolGrowth);
    PMaterial::s_element.setPoolParameters(int32_t(sizeof(PMaterial)), PMaterial::c_poolGrowth);
    if (!PShaderGroup::registerSerialization() || !PShaderInstance::registerSerialization() ||
        !PMaterial::registerSerialization())
        return PE_RESULT_OUT_OF_MEMORY;
    PRenderStreamInstance::s_element.setPoolParameters(int32_t(sizeof(PRenderStreamInstance)), 64);
    PRenderStreamMultiInstance::s_element.setPoolParameters(int32_t(sizeof(PRenderStreamMultiInstance)), 16);
    if (!PRenderInstance::registerSerialization())
        return PE_RESULT_OUT_OF_MEMORY;
    PModifierNetwork::s_element.setPoolParameters(int32_t(sizeof(PModifierNetwork)), PModifierNetwork::c_poolGrowth);
    PMorphModifierWeightsUserDataObject::s_element.setPoolParameters(
        int32_t(sizeof(PMorphModifierWeightsUserDataObject)), PMorphModifierWeightsUserDataObject::c_poolGrowth);
    if (!PModifierNetwork::registerSerialization() || !PMorphModifierWeightsUserDataObject::registerSerialization())
        return PE_RESULT_OUT_OF_MEMORY;
    PModifierNetworkInstance::s_element.setPoolParameters(int32_t(sizeof(PModifierNetworkInstance)),
                                                          PModifierNetworkInstance::c_poolGrowth);
    PModifierNetworkMultiInstance::s_element.setPoolParameters(int32_t(sizeof(PModifierNetworkMultiInstance)),
                                                               PModifierNetworkInstance::c_poolGrowth);
    PDynamicStream::s_element.setPoolParameters(int32_t(sizeof(PDynamicStream)), PRenderStream::c_poolGrowth);
    if (!PModifierNetworkInstance::registerSerialization())
        return PE_RESULT_OUT_OF_MEMORY;
    PDatabaseReadWrite::setXmlParserFactory(&PXMLParser::s_create);

    PStartupTables::s_cameraProjection.setEnumTable(PStartupTables::s_cameraProjectionTable);
    PStartupTables::s_lightType.setEnumTable(PStartupTables::s_lightTypeTable);

    linkClassDescriptions();
    s_registered = true;
    return PE_RESULT_NO_ERROR;
}

bool PSSGStartupRegistration::isRegistered() { return s_registered; }

int32_t PSSGStartupRegistration::getClassDescriptionCount() { return c_classCount; }

const PPropertyDefinition* PSSGStartupRegistration::getClassDescription(int32_t position)
{
    if (position < 0 || position >= c_classCount || !s_descriptionsBuilt)
        return nullptr;
    return &s_definitions[position];
}

const PPropertyDefinition* PSSGStartupRegistration::findClassDescription(const char* className)
{
    if (className == nullptr)
        return nullptr;
    for (int32_t i = 0; i < c_classCount; ++i)
    {
        if (std::strcmp(s_classes[i].m_className, className) == 0)
            return getClassDescription(i);
    }
    return nullptr;
}

} // namespace PSSG
