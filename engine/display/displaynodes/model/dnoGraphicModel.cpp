// dnoGraphicModel.cpp
// The graphic model's element types, its stored settings (files, copies,
// the editor description, reflection), its creators and the lookups and
// switches over its bound nodes. Binding, merging, levels of detail,
// customisation and the summary live in files of their own.
#include "engine/display/displaynodes/model/dnoGraphicModel.h"

#include "common/commoncore/tvReflectedType.h"
#include "common/commoncore/tvReflectionTemplates.h"
#include "common/commoncore/tvStringUtil.h"
#include "common/utility/urm/urmBindTasks.h"
#include "common/utility/urm/urmResourceManager.h"
#include "engine/display/displayanim/danAnimationManager.h"
#include "engine/display/displayanim/danBlendTree.h"
#include "engine/display/displayanim/danBodyPartAnimTree.h"
#include "engine/display/displaynodes/model/dnoGraphicModelSummaryInfo.h"
#include "engine/display/displayrender/visibility/dreRenderObjectCollection.h"
#include "engine/world/worldcore/wcoCommonCoreReflectedTypes.h"
#include "engine/world/worldcore/wcoSceneGraphFactory.h"
#include "engine/world/worldextra/wexSceneNodes.h"
#include "engine/world/worldgame/wgaLayer.h"
#include "engine/world/worldgame/wgaLevel.h"
#include "engine/world/worldgame/wgaStreaming.h"
#include "scenegraph/animation/PSSGAnimationNetworkInstance.h"
#include "scenegraph/core/PSSGDatabase.h"
#include "scenegraph/core/PSSGLinkProxy.h"
#include "scenegraph/core/PSSGLinkResolver.h"
#include "scenegraph/core/PSSGPropertyDefinition.h"
#include "scenegraph/dx11/PSSGDX11CommandList.h"
#include "scenegraph/extra/PSSGExtraNodeQueries.h"
#include "scenegraph/extra/PSSGExtraRenderData.h"
#include "scenegraph/io/PSSGParser.h"
#include "scenegraph/nodes/PSSGRootNode.h"
#include "scenegraph/shading/PSSGCompileNode.h"
#include "scenegraph/shading/PSSGLODRenderNode.h"
#include "scenegraph/shading/PSSGRenderInstance.h"
#include "scenegraph/shading/PSSGRenderNode.h"
#include "scenegraph/shading/PSSGSkinNode.h"

#include <cfloat>
#include <cstddef>
#include <cstring>

namespace Tarvel
{
// The model's constructor hands the address of this object to wgaLayerEditableObject, so it has to
// exist for as long as models do.
const wgaLayerEditableResourceType CustomizationResource_g_EditableResourceType("CustomizationResource", "c-%s-%u%s");

namespace
{
// ---- Attributes of "GRAPHICMODELNODE", in registration order ----
int32_t s_databaseFileIndex = 0;
int32_t s_isLodIndex = 0;
int32_t s_overrideAutoLODIndex = 0;
int32_t s_overrideAutoShadowIndex = 0;
int32_t s_lodOldIndices[3] = {};
int32_t s_lodIndices[4] = {};
int32_t s_isCustomizedIndex = 0;
int32_t s_splitShadowNormalIndex = 0;
int32_t s_useAutoAnimationIndex = 0;
int32_t s_alwaysAnimatedIndex = 0;
int32_t s_dayNightChannelIndex = 0;
int32_t s_shadowChannelsIndex = 0;
// load and save use the index variables named here, not the names. A new stored setting therefore
// needs a variable, an entry in this table and a line in each of the two methods; the element
// takes its count from the table's size.
PSSG::PAttributeDefinition s_modelAttributes[] = {
    {"databaseFile", &s_databaseFileIndex, PSSG::PE_ATTRIBUTE_KIND_STRING},
    {"isLod", &s_isLodIndex, PSSG::PE_ATTRIBUTE_KIND_INT},
    {"overrideAutoLOD", &s_overrideAutoLODIndex, PSSG::PE_ATTRIBUTE_KIND_INT},
    {"overrideAutoShadow", &s_overrideAutoShadowIndex, PSSG::PE_ATTRIBUTE_KIND_INT},
    // Declared by older files; never read or written.
    {"lod_0", &s_lodOldIndices[0], PSSG::PE_ATTRIBUTE_KIND_FLOAT3},
    {"lod_1", &s_lodOldIndices[1], PSSG::PE_ATTRIBUTE_KIND_FLOAT3},
    {"lod_2", &s_lodOldIndices[2], PSSG::PE_ATTRIBUTE_KIND_FLOAT3},
    {"lod0", &s_lodIndices[0], PSSG::PE_ATTRIBUTE_KIND_FLOAT},
    {"lod1", &s_lodIndices[1], PSSG::PE_ATTRIBUTE_KIND_FLOAT},
    {"lod2", &s_lodIndices[2], PSSG::PE_ATTRIBUTE_KIND_FLOAT},
    {"lod3", &s_lodIndices[3], PSSG::PE_ATTRIBUTE_KIND_FLOAT},
    {"isCustomized", &s_isCustomizedIndex, PSSG::PE_ATTRIBUTE_KIND_INT},
    {"splitShadowNormal", &s_splitShadowNormalIndex, PSSG::PE_ATTRIBUTE_KIND_INT},
    {"useAutoAnimation", &s_useAutoAnimationIndex, PSSG::PE_ATTRIBUTE_KIND_INT},
    {"alwaysAnimated", &s_alwaysAnimatedIndex, PSSG::PE_ATTRIBUTE_KIND_INT},
    {"dayNightAnimationChannel", &s_dayNightChannelIndex, PSSG::PE_ATTRIBUTE_KIND_INT},
    // Read only: older files say with it which shadow channels a model casts.
    {"shadowChannels", &s_shadowChannelsIndex, PSSG::PE_ATTRIBUTE_KIND_INT},
};
// Both mesh elements call their attribute "file", but each has a definition and an index variable
// of its own. loadMeshChildren and saveMeshChildren get the matching index together with the
// element type.
int32_t s_mergeFileIndex = 0;
int32_t s_deformationFileIndex = 0;
PSSG::PAttributeDefinition s_mergeAttributes[] = {{"file", &s_mergeFileIndex, PSSG::PE_ATTRIBUTE_KIND_STRING}};
PSSG::PAttributeDefinition s_deformationAttributes[] = {
    {"file", &s_deformationFileIndex, PSSG::PE_ATTRIBUTE_KIND_STRING}};

// The model names begin so when a tool made them without a name of their
// own.
constexpr const char* c_placeholderNamePrefix = "graphicModel";
constexpr const char* c_modelNameSuffix = "-graMod";

// These two are handed to beginClass in s_registerReflectedType, and reflectedTypeInfo answers
// with the first, so an instance and the registered class share one type info object.
const CommonCore::tvReflectedTypeInfoOf<dnoGraphicModel> s_typeInfo(dnoGraphicModel::c_reflectedTypeId);
const wcoSceneGraphFactoryOf<dnoGraphicModel> s_factory;

// Whether the registered definition of a global attribute index reads as
// text.
bool isTextAttribute(int32_t index)
{
    // The null test covers an index without a definition: it reads as not text, and the callers
    // then use null in place of a text.
    const PSSG::PAttributeDefinition* definition = PSSG::PElement::getAttributeByIndex(index);
    return definition != nullptr && definition->isTextKind();
}

// The value is used only when getAttribute reports success, so whatever a failed read leaves in
// the variable is dropped and the fallback is returned.
int32_t readInt(PSSG::PParser& parser, int32_t index, int32_t fallback)
{
    int32_t value = fallback;
    return parser.getAttribute(index, &value) ? value : fallback;
}

// The file name without its folder, extension turned into "-graMod".
CommonCore::tvString modelNameFor(const char* baseMesh)
{
    // For example "meshes/tank.xyz" gives "tank-graMod". A null name gives the bare suffix. The
    // result need not be unique; the callers pass it through PDatabaseUniqueNameHelper.
    CommonCore::tvString name(baseMesh != nullptr ? baseMesh : "");
    CommonCore::tvStringUtil::getFileNameWithoutExtension(name);
    name += c_modelNameSuffix;
    return name;
}

// The "file" children of one kind read into list; 6 for one without a
// string "file".
PSSG::PResult loadMeshChildren(PSSG::PParser& parser, const PSSG::PElement* type, int32_t fileIndex,
                               CommonCore::tvVector<CommonCore::tvFileName>& list)
{
    // The first element of another type ends the loop without error, so a missing kind just gives
    // an empty list. This also means that the children of one kind must stand together, as
    // saveMeshChildren writes them.
    while (parser.getCurrentElement() == type)
    {
        const char* file = isTextAttribute(fileIndex) ? PSSG::getTextAttribute(parser, fileIndex) : nullptr;
        if (file == nullptr)
            return PSSG::PE_RESULT_CORRUPT_DATA_SOURCE;
        // The file name is stored before leaveElement moves the parser off the element the text
        // came from.
        list.push_back(CommonCore::tvFileName(file));
        const PSSG::PResult result = PSSG::leaveElement(parser);
        if (result != PSSG::PE_RESULT_NO_ERROR)
            return result;
    }
    return PSSG::PE_RESULT_NO_ERROR;
}

PSSG::PResult saveMeshChildren(PSSG::PParser& parser, PSSG::PElement* type, int32_t fileIndex,
                               const CommonCore::tvVector<CommonCore::tvFileName>& list)
{
    // An empty list writes nothing, which loadMeshChildren reads back as an empty list. The first
    // failing step ends the loop and is returned, leaving the later files unwritten.
    for (uint32_t i = 0; i < list.size(); ++i)
    {
        PSSG::PResult result = parser.beginElement(type);
        if (result == PSSG::PE_RESULT_NO_ERROR)
            result = parser.writeAttribute(fileIndex, PSSG::PE_ATTRIBUTE_KIND_STRING,
                                           list[i].c_str() != nullptr ? list[i].c_str() : "");
        if (result == PSSG::PE_RESULT_NO_ERROR)
            result = parser.endEmptyElement();
        if (result != PSSG::PE_RESULT_NO_ERROR)
            return result;
    }
    return PSSG::PE_RESULT_NO_ERROR;
}

// Declared ahead because detachForClone and detachModelsBelow call each other.
void detachForClone(dnoGraphicModel* model, CommonCore::tvVector<dnoGraphicModel*>& detached);

// The models below node (not below those models: each one sees to its own).
void detachModelsBelow(PSSG::PNode* node, CommonCore::tvVector<dnoGraphicModel*>& detached)
{
    for (PSSG::PNode* child = node->getFirstChild(); child != nullptr; child = child->getNextSibling())
    {
        // Recursion through plain nodes stops at a model. detachForClone continues below that
        // model itself, after it has let go of its mesh, so no model is entered in the list twice.
        if (child->isTypeOf(&dnoGraphicModel::s_element))
            detachForClone(static_cast<dnoGraphicModel*>(child), detached);
        else
            detachModelsBelow(child, detached);
    }
}

// The bound models of a subtree let go of their bound meshes and of the
// bones' hold on their parts for a copy (the model first, then the models
// below it); they take them back afterwards in the reverse order.
void detachForClone(dnoGraphicModel* model, CommonCore::tvVector<dnoGraphicModel*>& detached)
{
    // The order matters. unbindAll first brings carried nodes from the bones to the model, and
    // only then does the mesh root leave. Carried models are now direct children and the walk
    // below finds them; under the bones they would have left the tree together with the mesh.
    if (model->isBound() && model->getRoot() != nullptr)
    {
        (void)model->getAttachments().unbindAll();
        (void)model->removeChild(model->getRoot());
        // Only models that were taken apart are noted, so clone restores exactly these. The order
        // is outer model first, which clone reverses.
        detached.push_back(model);
    }
    detachModelsBelow(model, detached);
}

// ---- The editor description "GraphicModel" ----

const dnoGraphicModel& modelOf(const PSSG::PBase* object) { return *static_cast<const dnoGraphicModel*>(object); }
dnoGraphicModel& modelOf(PSSG::PBase* object) { return *static_cast<dnoGraphicModel*>(object); }

// T fixes how many bytes are written through value, so it must be the type the property's kind
// stands for. Callers cast or name T explicitly wherever the getter's own type differs, as with
// node pointers stored as PObject pointers.
template <typename T>
int32_t put(void* value, T content)
{
    *static_cast<T*>(value) = content;
    return 0;
}

int32_t getBaseMesh(void* value, const PSSG::PBase* object, uint32_t)
{
    return put<const char*>(value, modelOf(object).getResources().getBaseMesh());
}
int32_t getIsCustomized(void* value, const PSSG::PBase* object, uint32_t)
{
    // The comparison turns the flags into a bool, the type this property holds; the separate flags
    // are not shown.
    return put(value, modelOf(object).getCustomizationFlags() != 0);
}
int32_t getAttachment(void* value, const PSSG::PBase* object, uint32_t index)
{
    // An index past the last record and a record whose node link is empty both arrive here as
    // null, and both are answered with the same error. value is left untouched in that case.
    PSSG::PNode* node = modelOf(object).getAttachedNode(index);
    if (node == nullptr)
        return PSSG::PE_RESULT_OBJECT_NOT_FOUND;
    return put<PSSG::PObject*>(value, node);
}
// Counts the records, not the nodes, so getAttachment may still report an error for an index below
// this count.
int32_t countAttachments(uint32_t* count, const PSSG::PBase* object)
{
    *count = modelOf(object).getAttachmentCount();
    return 0;
}
int32_t getDayNight(void* value, const PSSG::PBase* object, uint32_t)
{
    // The signed channel is shown as unsigned, so -1 reads as 4294967295. The setter converts the
    // same way back, and a value that is merely read and written again keeps its meaning.
    return put(value, uint32_t(modelOf(object).getDayNightAnimationChannel()));
}
int32_t setDayNight(PSSG::PBase* object, const void* value, uint32_t)
{
    modelOf(object).setDayNightAnimationChannel(int32_t(*static_cast<const uint32_t*>(value)));
    return 0;
}
int32_t getShadowOverride(void* value, const PSSG::PBase* object, uint32_t)
{
    return put(value, modelOf(object).getShadowOverrideAutoValues());
}
int32_t setShadowOverride(PSSG::PBase* object, const void* value, uint32_t)
{
    modelOf(object).setShadowOverrideAutoValues(*static_cast<const bool*>(value));
    return 0;
}
int32_t getSplitNormal(void* value, const PSSG::PBase* object, uint32_t)
{
    // The same round trip through unsigned as for the day and night channel. The setter hands on a
    // full int32_t, while the member behind this property is stored as a single signed byte.
    return put(value, uint32_t(modelOf(object).getSplitShadowNormal()));
}
int32_t setSplitNormal(PSSG::PBase* object, const void* value, uint32_t)
{
    modelOf(object).setSplitShadowNormal(int32_t(*static_cast<const uint32_t*>(value)));
    return 0;
}
int32_t getUsedSplit(void* value, const PSSG::PBase* object, uint32_t)
{
    return put(value, uint32_t(modelOf(object).getSplitShadowIndex()));
}
int32_t getIsLOD(void* value, const PSSG::PBase* object, uint32_t) { return put(value, modelOf(object).isLODSystem()); }
int32_t setIsLOD(PSSG::PBase* object, const void* value, uint32_t)
{
    modelOf(object).setIsLODSystem(*static_cast<const bool*>(value));
    return 0;
}
int32_t getLodCount(void* value, const PSSG::PBase* object, uint32_t)
{
    return put(value, modelOf(object).getLODCount());
}
int32_t getLODOverride(void* value, const PSSG::PBase* object, uint32_t)
{
    return put(value, modelOf(object).getLODOverrideAutoValues());
}
int32_t setLODOverride(PSSG::PBase* object, const void* value, uint32_t)
{
    modelOf(object).setLODOverrideAutoValues(*static_cast<const bool*>(value));
    return 0;
}
// An accessor takes a plain function pointer with no room for a level, so the level is a template
// argument and each LOD property gets an instance of its own.
template <uint32_t c_level>
int32_t getStoredThreshold(void* value, const PSSG::PBase* object, uint32_t)
{
    return put(value, modelOf(object).getStoredLodThreshold(c_level));
}
template <uint32_t c_level>
int32_t setStoredThreshold(PSSG::PBase* object, const void* value, uint32_t)
{
    modelOf(object).setLodThresholdOverride(c_level, *static_cast<const float*>(value));
    return 0;
}
// Asks for the threshold in effect, where getStoredThreshold returns the stored override. The
// editor shows the two side by side as LOD0 and LOD0Override, and so on up to level 3.
template <uint32_t c_level>
int32_t getEffectiveThreshold(void* value, const PSSG::PBase* object, uint32_t)
{
    return put(value, modelOf(object).getEffectiveLodThreshold(c_level));
}
int32_t getUseAuto(void* value, const PSSG::PBase* object, uint32_t)
{
    return put(value, modelOf(object).getUseAutoAnimation());
}
int32_t setUseAuto(PSSG::PBase* object, const void* value, uint32_t)
{
    modelOf(object).setUseAutoAnimation(*static_cast<const bool*>(value));
    return 0;
}
int32_t getAlways(void* value, const PSSG::PBase* object, uint32_t)
{
    return put(value, modelOf(object).getAlwaysAnimated());
}
int32_t setAlways(PSSG::PBase* object, const void* value, uint32_t)
{
    modelOf(object).setAlwaysAnimated(*static_cast<const bool*>(value));
    return 0;
}
// The tree is written as a PObject pointer because the property is a link. The index is a template
// argument for the same reason as the level above.
template <uint32_t c_index>
int32_t getSimpleTree(void* value, const PSSG::PBase* object, uint32_t)
{
    return put<PSSG::PObject*>(value, modelOf(object).getSimpleAnimTree(c_index));
}

using Accessor = PSSG::PPropertyAccessor;
// Only the address is taken here. It is fixed before s_element, which is defined further down, has
// been constructed.
const PSSG::PElement* const c_owner = &dnoGraphicModel::s_element;

Accessor s_pBaseMesh("BaseMesh", PSSG::PE_PROPERTY_TEXT, c_owner, &getBaseMesh, nullptr);
Accessor s_pIsCustomized("IsCustomized", PSSG::PE_PROPERTY_BOOL, c_owner, &getIsCustomized, nullptr);
// The plain accessor's constructor has no argument for a counter, so this type sets m_counter
// itself. With it the property covers a whole list: countAttachments gives the number of entries
// and getAttachment reads one of them by index.
struct AttachmentAccessor : Accessor
{
    AttachmentAccessor() : Accessor("Attachment", PSSG::PE_PROPERTY_LINK, c_owner, &getAttachment, nullptr)
    {
        m_counter = &countAttachments;
    }
} s_pAttachment;
Accessor s_pDayNight("DayNightAnimationChannel", PSSG::PE_PROPERTY_UNSIGNED, c_owner, &getDayNight, &setDayNight);
Accessor s_pShadowOverride("Shadow\\OverrideAutoValues", PSSG::PE_PROPERTY_BOOL, c_owner, &getShadowOverride,
                           &setShadowOverride);
Accessor s_pSplitNormal("Shadow\\SplitRendererShadow", PSSG::PE_PROPERTY_UNSIGNED, c_owner, &getSplitNormal,
                        &setSplitNormal);
// There is no setter: this shows the split index in use, while the property before it holds the
// stored setting.
Accessor s_pUsedSplit("Shadow\\UsedMaxShadowSplit", PSSG::PE_PROPERTY_UNSIGNED, c_owner, &getUsedSplit, nullptr);
Accessor s_pIsLOD("LOD\\IsLODSystem", PSSG::PE_PROPERTY_BOOL, c_owner, &getIsLOD, &setIsLOD);
Accessor s_pLodCount("LOD\\LodCount", PSSG::PE_PROPERTY_UNSIGNED, c_owner, &getLodCount, nullptr);
Accessor s_pLODOverride("LOD\\OverrideAutoValues", PSSG::PE_PROPERTY_BOOL, c_owner, &getLODOverride, &setLODOverride);
Accessor s_pOverride0("LOD\\LOD0Override", PSSG::PE_PROPERTY_FLOAT, c_owner, &getStoredThreshold<0>,
                      &setStoredThreshold<0>);
Accessor s_pOverride1("LOD\\LOD1Override", PSSG::PE_PROPERTY_FLOAT, c_owner, &getStoredThreshold<1>,
                      &setStoredThreshold<1>);
Accessor s_pOverride2("LOD\\LOD2Override", PSSG::PE_PROPERTY_FLOAT, c_owner, &getStoredThreshold<2>,
                      &setStoredThreshold<2>);
Accessor s_pOverride3("LOD\\LOD3Override", PSSG::PE_PROPERTY_FLOAT, c_owner, &getStoredThreshold<3>,
                      &setStoredThreshold<3>);
// The four LOD properties from here on are read only, because they show the effective thresholds.
// A change goes through the override properties above them.
Accessor s_pLod0("LOD\\LOD0", PSSG::PE_PROPERTY_FLOAT, c_owner, &getEffectiveThreshold<0>, nullptr);
Accessor s_pLod1("LOD\\LOD1", PSSG::PE_PROPERTY_FLOAT, c_owner, &getEffectiveThreshold<1>, nullptr);
Accessor s_pLod2("LOD\\LOD2", PSSG::PE_PROPERTY_FLOAT, c_owner, &getEffectiveThreshold<2>, nullptr);
Accessor s_pLod3("LOD\\LOD3", PSSG::PE_PROPERTY_FLOAT, c_owner, &getEffectiveThreshold<3>, nullptr);
Accessor s_pUseAuto("Anim\\UseAutoAnimation", PSSG::PE_PROPERTY_BOOL, c_owner, &getUseAuto, &setUseAuto);
Accessor s_pAlways("Anim\\AlwaysAnimated", PSSG::PE_PROPERTY_BOOL, c_owner, &getAlways, &setAlways);
Accessor s_pTree0("Anim\\SimpleAnimTree_0", PSSG::PE_PROPERTY_LINK, c_owner, &getSimpleTree<0>, nullptr);
Accessor s_pTree1("Anim\\SimpleAnimTree_1", PSSG::PE_PROPERTY_LINK, c_owner, &getSimpleTree<1>, nullptr);
Accessor s_pTree2("Anim\\SimpleAnimTree_2", PSSG::PE_PROPERTY_LINK, c_owner, &getSimpleTree<2>, nullptr);

// An accessor belongs to the description only when it is listed here. The count passed below is
// computed from this array, so a new accessor needs its entry and nothing else.
PSSG::PPropertyRecord* const s_properties[] = {
    &s_pBaseMesh,  &s_pIsCustomized, &s_pAttachment, &s_pDayNight,    &s_pShadowOverride, &s_pSplitNormal,
    &s_pUsedSplit, &s_pIsLOD,        &s_pLodCount,   &s_pLODOverride, &s_pOverride0,      &s_pOverride1,
    &s_pOverride2, &s_pOverride3,    &s_pLod0,       &s_pLod1,        &s_pLod2,           &s_pLod3,
    &s_pUseAuto,   &s_pAlways,       &s_pTree0,      &s_pTree1,       &s_pTree2};
PSSG::PPropertyDefinition s_definition(&dnoGraphicModel::s_element, "GraphicModel",
                                       uint32_t(sizeof(s_properties) / sizeof(s_properties[0])), s_properties);
} // namespace

// The parent type is the scene object's element, so a model also passes isTypeOf tests for scene
// objects. The attribute count comes from the table, at present 17 entries.
PSSG::PElement dnoGraphicModel::s_element("GRAPHICMODELNODE", &PSSG::PObject::s_create<dnoGraphicModel>,
                                          &dnoSceneObject::s_element, s_modelAttributes,
                                          int32_t(sizeof(s_modelAttributes) / sizeof(s_modelAttributes[0])), 0);
// Neither mesh element has a creator or a parent type. They are not objects of the database but
// carriers of one file name each, read and written by loadMeshChildren and saveMeshChildren.
PSSG::PElement dnoGraphicModel::s_mergeMeshElement("MERGEMESH", nullptr, nullptr, s_mergeAttributes, 1, 0);
PSSG::PElement dnoGraphicModel::s_deformationMeshElement("DEFORMATIONMESH", nullptr, nullptr, s_deformationAttributes,
                                                         1, 0);

// ---- dnoRenderList ---------------------------------------------------------------------

bool dnoRenderList::remove(const PSSG::PNode* node)
{
    // Only the first match is removed. Returning at once also keeps the loop from going on with an
    // index that the removal has shifted.
    for (uint32_t i = 0; i < m_nodes.size(); ++i)
        if (m_nodes[i] == node)
        {
            m_nodes.remove(i);
            return true;
        }
    return false;
}

bool dnoRenderList::contains(const PSSG::PNode* node) const
{
    for (uint32_t i = 0; i < m_nodes.size(); ++i)
        if (m_nodes[i] == node)
            return true;
    return false;
}

// ---- Construction -------------------------------------------------------------------------

dnoGraphicModel::dnoGraphicModel(PSSG::PDatabase* database, const char* name)
    : dnoSceneObject(database, name),
      wgaLayerEditableObject(this, &CustomizationResource_g_EditableResourceType), PSSG::PRefCountedObject(1),
      m_resources(this), m_attachments(this)
{
    // A new model starts unbound and transient. load and fixup clear the transient state again, so
    // it stays with models made at run time. The attachment list merely stores the pointer it got
    // above, so passing it an unfinished model does no harm.
    setNodeMask(getNodeMask() | c_flagUnbound);
    setIsTransient(true);
}

const CommonCore::tvReflectedTypeInfo* dnoGraphicModel::reflectedTypeInfo() const { return &s_typeInfo; }

PSSG::PNode* dnoGraphicModel::getAttachedNode(uint32_t index) const
{
    // get answers null for an index past the end, so the caller needs no range check of its own.
    const dnoAttachment* record = m_attachments.get(index);
    return record != nullptr ? record->getAttachedNode() : nullptr;
}

// ---- Files and copies ----------------------------------------------------------------------

PSSG::PResult dnoGraphicModel::load(PSSG::PParser& parser)
{
    // The constructor marks every model transient; one that comes from a file is persistent.
    setIsTransient(false);
    const char* baseMesh =
        isTextAttribute(s_databaseFileIndex) ? PSSG::getTextAttribute(parser, s_databaseFileIndex) : nullptr;
    // The name gets storage of its own because it is used twice more after the base load and the
    // children, when the parser has long left this element.
    CommonCore::tvFileName baseMeshName(baseMesh);
    // Only the value 1 switches this on, whereas the override and animation switches further down
    // take every value other than 0 as true.
    m_isLODSystem = readInt(parser, s_isLodIndex, 0) == 1;
    for (uint32_t i = 0; i < c_lodLevels; ++i)
    {
        // A level whose attribute is absent keeps the threshold the model already has. The levels
        // are independent, so a file may set lod2 without lod1.
        float value = m_lodThresholds[i];
        if (parser.getAttribute(s_lodIndices[i], &value))
            m_lodThresholds[i] = value;
    }
    m_LODOverrideAutoValues = readInt(parser, s_overrideAutoLODIndex, 0) != 0;
    m_shadowOverrideAutoValues = readInt(parser, s_overrideAutoShadowIndex, 0) != 0;
    m_isCustomized = readInt(parser, s_isCustomizedIndex, m_isCustomized);
    // The mask keeps the low 8 bits, which are then read as signed: 255 and -1 both give 0xFF and
    // end as -1, while 2 stays 2.
    m_splitShadowNormal = int8_t(uint8_t(readInt(parser, s_splitShadowNormalIndex, m_splitShadowNormal) & 0xFF));
    // The default is 1 here, so a file without this attribute leaves automatic animation on.
    m_useAutoAnimation = readInt(parser, s_useAutoAnimationIndex, 1) != 0;
    // Saved with the other animation switches; a file without it means false.
    m_alwaysAnimated = readInt(parser, s_alwaysAnimatedIndex, 0) != 0;
    m_dayNightAnimationChannel = readInt(parser, s_dayNightChannelIndex, m_dayNightAnimationChannel);
    // Only the lowest bit matters, and the default 1 changes nothing when the attribute is absent.
    // With the bit clear the split becomes 0 and the override holds it there. This must come after
    // the two settings it replaces; save then writes those, so the old attribute is not needed
    // again.
    if ((readInt(parser, s_shadowChannelsIndex, 1) & 1) == 0)
    {
        m_splitShadowNormal = 0;
        m_shadowOverrideAutoValues = true;
    }
    // The attributes above are read while the parser still stands on this element. The base load
    // comes after them, and the mesh children are expected where it ends.
    PSSG::PResult result = PSSG::PNode::load(parser);
    if (result != PSSG::PE_RESULT_NO_ERROR)
        return result;

    // The lists are filled first and handed over together, so a corrupt mesh child ends the load
    // before the resources are touched.
    CommonCore::tvVector<CommonCore::tvFileName> merge;
    CommonCore::tvVector<CommonCore::tvFileName> deformation;
    // The order is fixed: merge meshes, deformation meshes, attachments, as save writes them. Each
    // reader stops at the first element of another kind, so in a different order elements would be
    // left behind unread.
    result = loadMeshChildren(parser, &s_mergeMeshElement, s_mergeFileIndex, merge);
    if (result == PSSG::PE_RESULT_NO_ERROR)
        result = loadMeshChildren(parser, &s_deformationMeshElement, s_deformationFileIndex, deformation);
    if (result != PSSG::PE_RESULT_NO_ERROR)
        return result;
    // The file holds no animation tree description, so an empty one is set; setAnimTreeDesc can
    // supply one later.
    const danPooledAnimTreeDesc noTree;
    m_resources.setResources(baseMeshName.c_str(), &merge, &deformation, &noTree);
    result = m_attachments.loadAttachments(parser);
    if (result != PSSG::PE_RESULT_NO_ERROR)
        return result;

    const char* name = getName();
    // The test looks at the beginning only, so "graphicModel" and "graphicModel12" are both
    // renamed after the base mesh, while "tank" stays. A model without a name is left alone, and
    // so is one for which no unique name can be made.
    if (name != nullptr && std::strncmp(name, c_placeholderNamePrefix, std::strlen(c_placeholderNamePrefix)) == 0)
    {
        PSSG::PDatabaseUniqueNameHelper unique(getDatabase(), modelNameFor(baseMeshName.c_str()).c_str());
        if (unique.getText() != nullptr)
            (void)setName(unique);
    }
    // The model has its file names but no mesh yet, so the flag is set once more after everything
    // above that could have changed the mask.
    setNodeMask(getNodeMask() | c_flagUnbound);
    return PSSG::PE_RESULT_NO_ERROR;
}

PSSG::PResult dnoGraphicModel::save(PSSG::PParser& parser)
{
    const char* baseMesh = m_resources.getBaseMesh();
    // These attributes are declared as ints and written through a pointer, so the bools and the
    // one-byte split are widened into int locals first. Passing the members' own addresses would
    // make the writer read beyond them.
    const int32_t isLod = m_isLODSystem ? 1 : 0;
    const int32_t overrideLOD = m_LODOverrideAutoValues ? 1 : 0;
    const int32_t split = m_splitShadowNormal;
    const int32_t overrideShadow = m_shadowOverrideAutoValues ? 1 : 0;
    const int32_t useAuto = m_useAutoAnimation ? 1 : 0;
    const int32_t always = m_alwaysAnimated ? 1 : 0;
    PSSG::PResult result =
        parser.writeAttribute(s_databaseFileIndex, PSSG::PE_ATTRIBUTE_KIND_STRING, baseMesh != nullptr ? baseMesh : "");
    if (result == PSSG::PE_RESULT_NO_ERROR)
        result = parser.writeAttribute(s_isLodIndex, PSSG::PE_ATTRIBUTE_KIND_INT, &isLod);
    // The error test is part of the loop's condition, so a failed write ends the loop and keeps
    // its result for the tests that follow.
    for (uint32_t i = 0; i < c_lodLevels && result == PSSG::PE_RESULT_NO_ERROR; ++i)
        result = parser.writeAttribute(s_lodIndices[i], PSSG::PE_ATTRIBUTE_KIND_FLOAT, &m_lodThresholds[i]);
    if (result == PSSG::PE_RESULT_NO_ERROR)
        result = parser.writeAttribute(s_overrideAutoLODIndex, PSSG::PE_ATTRIBUTE_KIND_INT, &overrideLOD);
    if (result == PSSG::PE_RESULT_NO_ERROR)
        result = parser.writeAttribute(s_isCustomizedIndex, PSSG::PE_ATTRIBUTE_KIND_INT, &m_isCustomized);
    if (result == PSSG::PE_RESULT_NO_ERROR)
        result = parser.writeAttribute(s_splitShadowNormalIndex, PSSG::PE_ATTRIBUTE_KIND_INT, &split);
    if (result == PSSG::PE_RESULT_NO_ERROR)
        result = parser.writeAttribute(s_overrideAutoShadowIndex, PSSG::PE_ATTRIBUTE_KIND_INT, &overrideShadow);
    if (result == PSSG::PE_RESULT_NO_ERROR)
        result = parser.writeAttribute(s_useAutoAnimationIndex, PSSG::PE_ATTRIBUTE_KIND_INT, &useAuto);
    if (result == PSSG::PE_RESULT_NO_ERROR)
        result =
            parser.writeAttribute(s_dayNightChannelIndex, PSSG::PE_ATTRIBUTE_KIND_INT, &m_dayNightAnimationChannel);
    if (result == PSSG::PE_RESULT_NO_ERROR)
        result = parser.writeAttribute(s_alwaysAnimatedIndex, PSSG::PE_ATTRIBUTE_KIND_INT, &always);
    if (result != PSSG::PE_RESULT_NO_ERROR)
        return result;
    // The carried parts are saved as the model's children, not the bones'.
    const bool bound = isBound();
    // The state is remembered in a local and decides both the unbind and the bind after the save.
    // An unbound model already has its carried nodes as direct children.
    if (bound)
        (void)m_attachments.unbindAll();
    result = PSSG::PNode::save(parser);
    // The parts go back to their bones before result is tested, so a failed save does not leave a
    // bound model with its parts off the bones.
    if (bound)
        (void)m_attachments.bindAll();
    if (result == PSSG::PE_RESULT_NO_ERROR)
        result = saveMeshChildren(parser, &s_mergeMeshElement, s_mergeFileIndex, m_resources.getMergeMeshes());
    if (result == PSSG::PE_RESULT_NO_ERROR)
        result = saveMeshChildren(parser, &s_deformationMeshElement, s_deformationFileIndex,
                                  m_resources.getDeformationMeshes());
    if (result == PSSG::PE_RESULT_NO_ERROR)
        result = m_attachments.saveAttachments(parser);
    return result;
}

PSSG::PResult dnoGraphicModel::cloneData(PSSG::PObject* clone, PSSG::PLinkHandler* handler)
{
    PSSG::PResult result = dnoSceneObject::cloneData(clone, handler);
    if (result != PSSG::PE_RESULT_NO_ERROR)
        return result;
    // The cast is unchecked, so clone has to be a graphic model. It follows the base's copy, which
    // has to succeed before any member is written here.
    auto* copy = static_cast<dnoGraphicModel*>(clone);
    for (uint32_t i = 0; i < c_lodLevels; ++i)
    {
        copy->m_lodThresholds[i] = m_lodThresholds[i];
        copy->m_lodDistances[i] = m_lodDistances[i];
    }
    copy->m_isLODSystem = m_isLODSystem;
    copy->m_splitShadowNormal = m_splitShadowNormal;
    copy->m_splitShadowIndex = m_splitShadowIndex;
    copy->m_useAutoAnimation = m_useAutoAnimation;
    copy->m_dayNightAnimationChannel = m_dayNightAnimationChannel;
    copy->m_alwaysAnimated = m_alwaysAnimated;
    copy->m_useJointNodeBB = m_useJointNodeBB;
    copy->m_usePooledAnimTree = m_usePooledAnimTree;
    // Called on the copy's list with this model's list as the source. The new records get the copy
    // as their owner, provided that they were made in the copy's database.
    result = copy->m_attachments.cloneAttachments(m_attachments, copy, handler);
    if (result != PSSG::PE_RESULT_NO_ERROR)
        return result;
    // The copy receives file names and the tree description, not the mesh this model has bound.
    copy->m_resources.setResources(m_resources.getBaseMeshName().c_str(), &m_resources.getMergeMeshes(),
                                   &m_resources.getDeformationMeshes(), &m_resources.getAnimTreeDesc());
    return PSSG::PE_RESULT_NO_ERROR;
}

PSSG::PNode* dnoGraphicModel::clone(PSSG::PDatabase* database, PSSG::PResult* result)
{
    // The method changes this model for the time of the copy: bound meshes leave the tree so that
    // they are not copied along. Callers that walk the tree must not do so in between.
    CommonCore::tvVector<dnoGraphicModel*> detached;
    detachForClone(this, detached);
    // The outcome is not looked at here. The originals have to be put back together in either
    // case, and a null copy is then simply returned with the base's result.
    PSSG::PNode* copy = dnoSceneObject::clone(database, result);
    // The index counts down without going below zero: for two entries it takes 1, then 0, and for
    // none the body does not run. Models noted last are restored first, so a nested model is whole
    // again before the one around it.
    for (uint32_t i = detached.size(); i-- > 0;)
    {
        // removeChild took the mesh out of the tree but left the model's root pointer set, so the
        // same mesh can go back. The carried nodes then follow to their bones by name.
        dnoGraphicModel* model = detached[i];
        (void)model->addChild(model->getRoot());
        (void)model->getAttachments().bindAll();
    }
    detached.destroy();
    return copy;
}

PSSG::PResult dnoGraphicModel::fixup()
{
    const PSSG::PResult result = dnoSceneObject::fixup();
    setNodeMask(getNodeMask() | c_flagUnbound);
    setIsTransient(false);
    // This runs after the base's fixup and whatever its result; that result is still the one
    // returned.
    m_resources.rebuildResourceList();
    return result;
}

// ---- Scene object ----------------------------------------------------------------------------

void dnoGraphicModel::pushRenderNodes(dreRenderNodeCollection* list)
{
    if (list == nullptr)
        return;
    for (uint32_t i = 0; i < m_renderList.size(); ++i)
    {
        // The render list may hold nodes of other types as well. These are passed over, and
        // popRenderNodes makes the same test, so exactly the kinds entered here are taken out
        // there.
        PSSG::PNode* node = m_renderList.get(i);
        if (node->isTypeOf(&PSSG::PRenderNode::s_element))
            list->registerRenderNode(static_cast<PSSG::PRenderNode*>(node));
    }
}

void dnoGraphicModel::popRenderNodes(dreRenderNodeCollection* list)
{
    if (list == nullptr)
        return;
    for (uint32_t i = 0; i < m_renderList.size(); ++i)
    {
        // The list is read as it is now, so nodes that left the render list since pushRenderNodes
        // are not unregistered here. Pop has to come before the render list changes.
        PSSG::PNode* node = m_renderList.get(i);
        if (node->isTypeOf(&PSSG::PRenderNode::s_element))
            list->unregisterRenderNode(static_cast<PSSG::PRenderNode*>(node));
    }
}

void dnoGraphicModel::collectStreamingItems(CommonCore::tvStreamingItemList&, CommonCore::tvStreamingItemList& zone)
{
    // The item is a member of the model and is listed by address, so the entry is good only as
    // long as the model lives. The first list is left untouched.
    zone.m_items.push_back(&m_resources);
}

void dnoGraphicModel::getStreamingBounds(PSSG::PVector4& minimum, PSSG::PVector4& maximum, PSSG::PMatrix4& world)
{
    // The box is given in the model's own space and the matrix is handed over with it, so the
    // caller has to transform the box itself.
    minimum = getBoundsMin();
    maximum = getBoundsMax();
    world = getGlobalMatrix();
}

void dnoGraphicModel::bind(PSSG::PRenderContext* context, const PSSG::PBindPhase& phase)
{
    // The database binds make textures and buffers, but a shader group gets
    // its passes only from a draw's preparation: without this, an instance
    // drawn through a render list finds its group unprepared and draws
    // nothing. The split bind's main-thread part leaves the work to the
    // worker part that follows.
    auto* list = dynamic_cast<PSSG::PDX11CommandList*>(context);
    // dynamic_cast gives null both for a null context and for one that is not a DX11 command list,
    // so either way there is nothing to prepare.
    if (list == nullptr || phase.m_phase == 1)
        return;
    for (uint32_t i = 0; i < m_renderList.size(); ++i)
    {
        PSSG::PNode* node = m_renderList.get(i);
        // Null entries and nodes without render instances are skipped; the others hand over the
        // first instance of their chain.
        if (node != nullptr && node->isTypeOf(&PSSG::PVisibleRenderNode::s_element))
            PSSG::Extra::bindRenderInstanceList(*list,
                                                static_cast<PSSG::PVisibleRenderNode*>(node)->getFirstRenderInstance(),
                                                PSSG::PPlatformDataRequest());
    }
}

void dnoGraphicModel::requestStreaming()
{
    ++m_streamingRequests;
    const uint32_t flags = m_resources.getStreamingFlags();
    // The immediate flag is tested first, so a model with both flags gets mode 3. High priority
    // alone gives 0, and neither gives 2.
    const int32_t mode = (flags & dnoGraphicModelResources::c_streamingFlagImmediate) != 0      ? 3
                         : (flags & dnoGraphicModelResources::c_streamingFlagHighPriority) != 0 ? 0
                                                                                                : 2;
    urmBindTasks::startBindTasks(this, mode, nullptr);
}

// ---- Creation -----------------------------------------------------------------------------------

dnoGraphicModel* dnoGraphicModel::createUnder(PSSG::PNode* parent, const char* baseMesh,
                                              const CommonCore::tvVector<CommonCore::tvFileName>* mergeMeshes,
                                              const CommonCore::tvVector<CommonCore::tvFileName>* deformationMeshes,
                                              bool fix3DSMaxOrientation, const danPooledAnimTreeDesc* animTreeDesc)
{
    // parent is used without a test, so callers must pass a valid node; s_createGraphicModel
    // checks it before the call.
    PSSG::PDatabase* database = parent->getDatabase();
    PSSG::PDatabaseUniqueNameHelper name(database, modelNameFor(baseMesh).c_str());
    PSSG::PResult result = PSSG::PE_RESULT_NO_ERROR;
    // Without a name no object is asked for, and that case shares the null return with a failed
    // creation.
    PSSG::PObject* object = name.getText() != nullptr ? database->createObject(&s_element, name, &result) : nullptr;
    if (object == nullptr)
        return nullptr;
    // The second call runs only when the first succeeded, so a model the database refused is not
    // put under the parent. Either failure destroys the object, and the caller gets null and not a
    // half-placed model.
    if (database->addObject(object) != PSSG::PE_RESULT_NO_ERROR ||
        parent->addChild(static_cast<PSSG::PNode*>(object)) != PSSG::PE_RESULT_NO_ERROR)
    {
        delete object;
        return nullptr;
    }
    auto* model = static_cast<dnoGraphicModel*>(object);
    const danPooledAnimTreeDesc noTree;
    model->m_resources.setResources(baseMesh, mergeMeshes, deformationMeshes,
                                    animTreeDesc != nullptr ? animTreeDesc : &noTree);
    // The model has just come under a new parent, so its global matrices are brought up to date
    // before the caller receives it.
    WorldExtra::updateSubtreeGlobalMatrices(model);
    model->m_fix3DSMaxOrientation = fix3DSMaxOrientation;
    return model;
}

dnoGraphicModel*
dnoGraphicModel::s_createGraphicModel(PSSG::PDatabase* database, const char* baseMesh, wgaLayer* layer,
                                      const CommonCore::tvVector<CommonCore::tvFileName>* mergeMeshes,
                                      const CommonCore::tvVector<CommonCore::tvFileName>* deformationMeshes,
                                      bool fix3DSMaxOrientation, const danPooledAnimTreeDesc* animTreeDesc)
{
    if (database == nullptr || baseMesh == nullptr || *baseMesh == '\0')
        return nullptr;
    // The database has to belong to a level, since a model without a layer is placed under that
    // level's transient root.
    wgaLevel* level = wgaLevel::s_getLevelFromDatabase(database);
    if (level == nullptr)
        return nullptr;
    PSSG::PNode* parent = layer != nullptr ? layer->getRoot() : level->getTransientRoot();
    if (parent == nullptr)
        return nullptr;
    return createUnder(parent, baseMesh, mergeMeshes, deformationMeshes, fix3DSMaxOrientation, animTreeDesc);
}

dnoGraphicModel*
dnoGraphicModel::s_editorCreateGraphicModel(PSSG::PDatabase* database, const char* baseMesh, wgaLayer* layer,
                                            const CommonCore::tvVector<CommonCore::tvFileName>* mergeMeshes,
                                            const CommonCore::tvVector<CommonCore::tvFileName>* deformationMeshes,
                                            bool fix3DSMaxOrientation)
{
    dnoGraphicModel* model =
        s_createGraphicModel(database, baseMesh, layer, mergeMeshes, deformationMeshes, fix3DSMaxOrientation, nullptr);
    if (model == nullptr)
        return nullptr;
    wgaLevel* level = wgaLevel::s_getLevelFromObject(model);
    // The model is returned even when there is no level or no streaming manager; it is then just
    // not entered in the global context.
    if (wgaStreamingManager* streaming = level != nullptr ? level->getStreamingManager() : nullptr)
        streaming->editorAddToGlobalContext(&model->m_resources);
    return model;
}

dnoGraphicModel* dnoGraphicModel::s_createGameplayModel(
    PSSG::PDatabase* database, const char* baseMesh, const CommonCore::tvVector<CommonCore::tvFileName>* mergeMeshes,
    const CommonCore::tvVector<CommonCore::tvFileName>* deformationMeshes, bool fix3DSMaxOrientation,
    bool useJointNodeBB, PSSG::PObject* userData, bool followsHotReload, const danPooledAnimTreeDesc* animTreeDesc,
    bool usePooledAnimTree)
{
    dnoGraphicModel* model = s_createGraphicModel(database, baseMesh, nullptr, mergeMeshes, deformationMeshes,
                                                  fix3DSMaxOrientation, animTreeDesc);
    if (model == nullptr)
        return nullptr;
    // The bits are collected in a local and set in one go. c_noRebuildFlag is stored in the same
    // node mask, and it is set when the model does not follow hot reload.
    uint32_t mask = model->getNodeMask() | c_flagGameplayCreated;
    if (!followsHotReload)
        mask |= dnoGraphicModelResources::c_noRebuildFlag;
    model->setNodeMask(mask);
    if (userData != nullptr)
        (void)model->addUserData(userData, &PSSG::PLinkHandlerLinkResolver::s_singleton);
    model->m_useJointNodeBB = useJointNodeBB;
    model->m_usePooledAnimTree = usePooledAnimTree;
    model->m_isGameplayModel = true;
    // This comes last, so that onRuntimeCreation sees the mask, the user data and the gameplay
    // settings complete.
    model->onRuntimeCreation();
    return model;
}

dnoGraphicModel*
dnoGraphicModel::s_createPrecachedGameplayModel(bool bindNow, PSSG::PDatabase* database, const char* baseMesh,
                                                const CommonCore::tvVector<CommonCore::tvFileName>* mergeMeshes,
                                                const CommonCore::tvVector<CommonCore::tvFileName>* deformationMeshes,
                                                bool fix3DSMaxOrientation, bool useJointNodeBB, PSSG::PObject* userData,
                                                bool followsHotReload, const danPooledAnimTreeDesc* animTreeDesc,
                                                bool usePooledAnimTree)
{
    dnoGraphicModel* model =
        s_createGameplayModel(database, baseMesh, mergeMeshes, deformationMeshes, fix3DSMaxOrientation, useJointNodeBB,
                              userData, followsHotReload, animTreeDesc, usePooledAnimTree);
    if (model == nullptr)
        return nullptr;
    model->m_precached = true;
    // The model is hidden before it is bound and streaming is requested, so a model made ahead of
    // its use does not show up. The caller makes it visible.
    model->setVisible(false);
    // Only a model that takes its tree from the pool needs one there, and the key is the
    // description stored with the resources, the same one setResources received. Without a level
    // or animation data the step is skipped and the model is still made.
    if (usePooledAnimTree)
    {
        wgaLevel* level = wgaLevel::s_getLevelFromObject(model);
        // One tree of the model's key ready before the model binds.
        if (danLevelAnimData* animation = level != nullptr ? level->getAnimationData() : nullptr)
            (void)animation->getTreesPool().precreate(model->m_resources.getAnimTreeDesc(), 1);
    }
    (void)model->bindResources(false);
    // Between binding and the streaming request, as in changeResources.
    if (bindNow)
        WorldExtra::localiseRenderData(model);
    model->requestStreaming();
    return model;
}

bool dnoGraphicModel::changeResources(const char* baseMesh, bool bindNow,
                                      const CommonCore::tvVector<CommonCore::tvFileName>* mergeMeshes,
                                      const CommonCore::tvVector<CommonCore::tvFileName>* deformationMeshes,
                                      bool fix3DSMaxOrientation, bool useJointNodeBB, bool excludeFromHotReload,
                                      const danPooledAnimTreeDesc* animTreeDesc)
{
    // This has to be read before the unbind. It decides at the end whether the model is bound
    // again.
    const bool wasBound = isBound();
    if (wasBound)
        unbindResources(true, false);
    m_useJointNodeBB = useJointNodeBB;
    m_fix3DSMaxOrientation = fix3DSMaxOrientation;
    // The sense is the opposite of followsHotReload in the gameplay creator: true sets the flag
    // here. The other branch clears it, so a call also undoes an exclusion made earlier.
    if (excludeFromHotReload)
        setNodeMask(getNodeMask() | dnoGraphicModelResources::c_noRebuildFlag);
    else
        setNodeMask(getNodeMask() & ~dnoGraphicModelResources::c_noRebuildFlag);
    const danPooledAnimTreeDesc noTree;
    m_resources.setResources(baseMesh, mergeMeshes, deformationMeshes,
                             animTreeDesc != nullptr ? animTreeDesc : &noTree);
    // An unbound model only takes the new names, and the result is true because nothing could fail
    // yet. A later bind uses them.
    if (wasBound)
    {
        // On failure the new names are already in place and the old ones are gone, so false does
        // not mean that nothing has changed.
        if (!bindResources(false))
            return false;
        if (bindNow)
            WorldExtra::localiseRenderData(this);
        requestStreaming();
    }
    return true;
}

void dnoGraphicModel::setAnimTreeDesc(const danPooledAnimTreeDesc* desc)
{
    // A reference into the resources, not a copy. The comparison has to be finished before
    // setAnimTreeDesc replaces the description, or the new name would be compared with itself.
    const CommonCore::tvTag& oldName = m_resources.getAnimTreeDesc().m_animTreeId;
    // A null desc stands for no tree, so it counts as the same name when the old name is null or
    // empty.
    const bool sameName =
        desc != nullptr ? desc->m_animTreeId == oldName : oldName.c_str() == nullptr || *oldName.c_str() == '\0';
    m_resources.setAnimTreeDesc(desc != nullptr ? *desc : danPooledAnimTreeDesc());
    if (sameName)
    {
        // With the same tree name the existing tree is refreshed with the new description and the
        // model stays bound. A model without a tree has only its description changed.
        if (m_animTree != nullptr)
            (void)m_animTree->refresh(m_resources.getAnimTreeDesc(), m_resources.getBaseMesh());
        return;
    }
    // Another name needs another tree, so a bound model is unbound and bound again. An unbound
    // model that still holds a tree lets go of it, so that the next bind does not meet the old
    // one.
    if (isBound())
    {
        unbindResources(false, false);
        (void)bindResources(true);
    }
    else if (m_animTree != nullptr)
        releaseAnimTree(false);
}

// ---- Attachments -------------------------------------------------------------------------------

PSSG::PResult dnoGraphicModel::addAttachment(PSSG::PNode* node, const char* bone)
{
    dnoAttachment* record = m_attachments.addAttachment(node, bone);
    if (record == nullptr)
        return PSSG::PE_RESULT_UNKNOWN_ERROR;
    // On an unbound model the node stays directly under the model, where the list has placed it,
    // and goes to its bone with the next bindAll.
    if (!isBound())
        return PSSG::PE_RESULT_NO_ERROR;
    PSSG::PNode* boneNode = findNode(record->getTargetBone());
    // With no such bone the error is returned, but the record stays in the list and the node under
    // the model. A caller that wants neither has to call removeAttachment.
    return boneNode != nullptr ? m_attachments.attachToBone(record, boneNode) : PSSG::PE_RESULT_UNKNOWN_ERROR;
}

PSSG::PResult dnoGraphicModel::addAttachment(PSSG::PNode* node, PSSG::PNode* bone)
{
    return addAttachment(node, bone != nullptr ? bone->getName() : nullptr);
}

PSSG::PResult dnoGraphicModel::removeAttachment(PSSG::PNode* node) { return m_attachments.removeAttachment(node); }

// ---- Lookups and boxes -------------------------------------------------------------------------

PSSG::PNode* dnoGraphicModel::findNode(const char* name)
{
    if (name == nullptr)
        return nullptr;
    // The two fixed names are compared before the mesh is searched, so a mesh node with one of
    // these names cannot be reached through this method. "ROOT" also works without a mesh;
    // "LEGACY_ROOT" gives null then.
    if (std::strcmp(name, "ROOT") == 0)
        return this;
    if (std::strcmp(name, "LEGACY_ROOT") == 0)
        return m_root;
    return m_root != nullptr ? s_findNodeByNodeName(m_root, name) : nullptr;
}

bool dnoGraphicModel::s_sameNodeName(const char* a, const char* b)
{
    if (a == nullptr || b == nullptr)
        return false;
    // Only the parts before a generated ending are compared. Their lengths must agree first,
    // otherwise strncmp would take "arm" and "armour" as equal over the 3 characters of the
    // shorter name.
    const size_t length = PSSG::PDatabase::s_getUngeneratedNameLength(a);
    return length == PSSG::PDatabase::s_getUngeneratedNameLength(b) && std::strncmp(a, b, length) == 0;
}

PSSG::PNode* dnoGraphicModel::s_findNodeByNodeName(PSSG::PNode* root, const char* name)
{
    if (root == nullptr || name == nullptr)
        return nullptr;
    // A compile node has a lookup of its own, which is asked first. When it finds nothing the
    // search goes on like that for any other root.
    if (root->isTypeOf(&PSSG::PCompileNode::s_element))
        if (PSSG::PNode* found = static_cast<PSSG::PCompileNode*>(root)->findNode(name))
            return found;
    // An exact match anywhere below root wins over one that differs in its generated ending. The
    // slower walk that ignores such endings runs only when there is no exact match.
    if (PSSG::PNode* found = PSSG::findNodeByName(root, name))
        return found;
    // A copy of the mesh in a database that already held its names.
    for (PSSG::PNode* node = root; node != nullptr; node = PSSG::Extra::nextInPreOrder(node, root))
        if (s_sameNodeName(node->getName(), name))
            return node;
    return nullptr;
}

void dnoGraphicModel::computeLocalBoundingBox()
{
    updateGlobalMatrix();
    // The model's global matrix is updated first, since its inverse carries every node's box from
    // world space into the model's space. A stale matrix would shift the whole box.
    const PSSG::PMatrix4 toModel = PSSG::PMatrix4::affineInverse(getGlobalMatrix());
    // The box starts inside out, so the first corner replaces both ends. One node reaching from -1
    // to 2 on an axis gives minimum -1 and maximum 2 there.
    PSSG::PVector4 minimum{FLT_MAX, FLT_MAX, FLT_MAX, 0.0f};
    PSSG::PVector4 maximum{-FLT_MAX, -FLT_MAX, -FLT_MAX, 0.0f};
    bool any = false;
    for (uint32_t i = 0; i < m_renderList.size(); ++i)
    {
        PSSG::PNode* node = m_renderList.get(i);
        // Disabled nodes do not count. After a node is switched on or off the box is therefore out
        // of date until this runs again.
        if (!node->isEnabled())
            continue;
        node->updateGlobalMatrix();
        PSSG::PVector4 low;
        PSSG::PVector4 high;
        WorldExtra::transformBox(PSSG::PMatrix4::compose(toModel, node->getGlobalMatrix()), node->getBoundsMin(),
                                 node->getBoundsMax(), low, high);
        PSSG::growBounds(minimum, maximum, low);
        PSSG::growBounds(minimum, maximum, high);
        any = true;
    }
    // With no enabled node the box would remain inside out at the largest float values, so it
    // becomes a point at the model's origin.
    if (!any)
        minimum = maximum = PSSG::PVector4{0, 0, 0, 0};
    setBounds(minimum, maximum);
}

void dnoGraphicModel::resetPoseFromBaseMesh()
{
    if (!isBound() || m_root == nullptr)
        return;
    uint32_t id = 0;
    // A failed lookup and the id 0 are both taken as no database, and the pose stays as it is.
    if (urmResourceManager::s_utilityResourceManager.getDatabase(id, m_resources.getBaseMesh()) !=
            PSSG::PE_RESULT_NO_ERROR ||
        id == 0)
        return;
    // The lock lives to the end of the method, so the shared mesh database stays readable while
    // its matrices are copied.
    PSSG::PDatabaseReadLock lock(id, true);
    PSSG::PRootNode* meshRoot =
        lock.getDatabase() != nullptr ? PSSG::PRootNode::findRootNode(lock.getDatabase()) : nullptr;
    // A null mesh root ends the loop at once. Nodes are matched by name, and those without a
    // counterpart are passed over. findNode answers "ROOT" with the model itself, which is left
    // out because its local matrix is the model's placement and not part of the pose.
    for (PSSG::PNode* node = meshRoot; node != nullptr; node = PSSG::Extra::nextInPreOrder(node, meshRoot))
        if (node->getName() != nullptr)
            if (PSSG::PNode* target = findNode(node->getName()))
                if (target != this)
                    target->setLocalMatrix(node->getLocalMatrix());
}

// ---- Switches ------------------------------------------------------------------------------------

void dnoGraphicModel::setInstanceFactor(float factor)
{
    // The factor is clamped to 0 through 1: -0.5 becomes 0 and 1.5 becomes 1.
    const float value = factor < 0.0f ? 0.0f : factor > 1.0f ? 1.0f : factor;
    visitRenderNodes(
        [value](PSSG::PNode* node)
        {
            if (!node->isTypeOf(&PSSG::PVisibleRenderNode::s_element))
                return;
            for (PSSG::PRenderInstance* instance =
                     static_cast<PSSG::PVisibleRenderNode*>(node)->getFirstRenderInstance();
                 instance != nullptr; instance = instance->getNextInNode())
                if (instance->getInstanceFactor() != value)
                {
                    // Only an instance whose factor really differs is written and marked as
                    // changed, so setting the same factor again causes no further work.
                    instance->setInstanceFactor(value);
                    instance->setChanged(true);
                }
        });
}

float dnoGraphicModel::getInstanceFactor() const
{
    // The first instance found speaks for all, which fits because setInstanceFactor gives every
    // visible instance the same value. A render list without instances gives 0.
    for (uint32_t i = 0; i < m_renderList.size(); ++i)
    {
        PSSG::PNode* node = m_renderList.get(i);
        if (!node->isTypeOf(&PSSG::PVisibleRenderNode::s_element))
            continue;
        if (const PSSG::PRenderInstance* instance =
                static_cast<PSSG::PVisibleRenderNode*>(node)->getFirstRenderInstance())
            return instance->getInstanceFactor();
    }
    return 0.0f;
}

void dnoGraphicModel::setAnimationActive(bool active)
{
    // The model's own bit stands for the render nodes as well, so an unchanged state ends here
    // without visiting them. Nodes that join later are not reached by a repeated call with the
    // same value.
    if (((getNodeMask() & c_flagAnimationActive) != 0) == active)
        return;
    auto apply = [active](PSSG::PNode* node)
    {
        node->setNodeMask(active ? node->getNodeMask() | c_flagAnimationActive
                                 : node->getNodeMask() & ~c_flagAnimationActive);
    };
    apply(this);
    visitRenderNodes(
        [&](PSSG::PNode* node)
        {
            // When animation stops, each skin is updated once more, so that it rests on the
            // current pose, and its previous matrices are marked as outdated. Switching on needs
            // neither step.
            apply(node);
            if (!active && node->isTypeOf(&PSSG::PSkinNode::s_element))
            {
                auto* skin = static_cast<PSSG::PSkinNode*>(node);
                skin->updateMatrices();
                skin->markPreviousOutdated();
            }
        });
}

void dnoGraphicModel::setAnimatedFlag(bool animated)
{
    setNodeMask(animated ? getNodeMask() | c_flagAnimated : getNodeMask() & ~c_flagAnimated);
}

void dnoGraphicModel::addAnimTree(danBlendTree* tree)
{
    // A tree is listed only once. This matters because destroySimpleAnimTrees deletes every entry,
    // and a second entry would delete the same tree twice.
    for (uint32_t i = 0; i < m_animTrees.size(); ++i)
        if (m_animTrees[i] == tree)
            return;
    m_animTrees.push_back(tree);
}

void dnoGraphicModel::removeAnimTree(const danBlendTree* tree)
{
    // The tree is forgotten, not deleted, so whoever calls this has to take care of it. A tree
    // that is not listed changes nothing.
    for (uint32_t i = 0; i < m_animTrees.size(); ++i)
        if (m_animTrees[i] == tree)
            return m_animTrees.remove(i);
}

void dnoGraphicModel::destroySimpleAnimTrees()
{
    // Each tree leaves the list before it goes.
    while (m_animTrees.size() != 0)
    {
        // The list owns the trees it still holds at this point. The size is read anew in each
        // round, so the loop also copes with a list that gets shorter while a tree is being
        // destroyed.
        danBlendTree* tree = m_animTrees[m_animTrees.size() - 1];
        m_animTrees.pop_back();
        delete tree;
    }
}

// ---- Registration ----------------------------------------------------------------------------------

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
struct dnoGraphicModelFields
{
    // Fields are registered by name and byte offset, so a renamed or retyped member needs its line
    // here changed too. A struct of its own gives access to the members in one place, and offsetof
    // on this class needs the warning switched off around it.
    static void registerFields(CommonCore::tvReflectedClassStep& step)
    {
        const CommonCore::tvReflectedTypeDescription boolType{wcoHashBool, "bool"};
        const CommonCore::tvReflectedTypeDescription charType{wcoHashChar, "char"};
        const CommonCore::tvReflectedTypeDescription intType{wcoHashInt, "int"};
        const CommonCore::tvReflectedTypeDescription floatType{wcoHashFloat, "float"};
        const CommonCore::tvReflectedTypeDescription wordType{wcoHashUnsignedInt, "unsigned int"};
        const CommonCore::tvReflectedTypeDescription resourcesType{dnoGraphicModelResources::c_reflectedTypeId,
                                                                   "dnoGraphicModelResources"};
        CommonCore::tvReflectedTypeDescription nodeType{PSSG::PNode::c_reflectedTypeId, "PNode"};
        // The flag makes this a pointer to a node, as the root member is; without it the
        // description would stand for a whole node stored in place.
        nodeType.m_pointer = true;
        // A field is persistent unless told otherwise. The mark is taken away only after checking
        // that addField succeeded, because a failed one leaves no current field to change.
        auto field = [&step](const char* name, size_t offset, const CommonCore::tvReflectedTypeDescription& type,
                             bool persistent)
        {
            step.addField(name, uint32_t(offset), type);
            if (!persistent && !step.currentFieldFailed() && step.getCurrentField() != nullptr)
                step.getCurrentField()->setPersistent(false);
        };
        field("resources", offsetof(dnoGraphicModel, m_resources), resourcesType, true);
        field("root", offsetof(dnoGraphicModel, m_root), nodeType, false);
        field("splitShadowNormal", offsetof(dnoGraphicModel, m_splitShadowNormal), charType, true);
        field("splitShadowIndex", offsetof(dnoGraphicModel, m_splitShadowIndex), charType, false);
        field("useAutoAnimation", offsetof(dnoGraphicModel, m_useAutoAnimation), boolType, true);
        field("alwaysAnimated", offsetof(dnoGraphicModel, m_alwaysAnimated), boolType, true);
        field("dayNightAnimationChannel", offsetof(dnoGraphicModel, m_dayNightAnimationChannel), intType, true);
        field("isLODSystem", offsetof(dnoGraphicModel, m_isLODSystem), boolType, false);
        field("LODOverrideAutoValues", offsetof(dnoGraphicModel, m_LODOverrideAutoValues), boolType, true);
        field("shadowOverrideAutoValues", offsetof(dnoGraphicModel, m_shadowOverrideAutoValues), boolType, true);
        field("fix3DSMaxOrientation", offsetof(dnoGraphicModel, m_fix3DSMaxOrientation), boolType, false);
        field("precached", offsetof(dnoGraphicModel, m_precached), boolType, false);
        field("isCustomized", offsetof(dnoGraphicModel, m_isCustomized), intType, false);
        field("isGameplayModel", offsetof(dnoGraphicModel, m_isGameplayModel), boolType, false);
        field("useJointNodeBB", offsetof(dnoGraphicModel, m_useJointNodeBB), boolType, false);
        const char* const thresholds[dnoGraphicModel::c_lodLevels] = {"lodThreshold0", "lodThreshold1", "lodThreshold2",
                                                                      "lodThreshold3"};
        // The thresholds are one array but four fields, so each offset is the array's plus the
        // index times 4 bytes: lodThreshold2 lies 8 bytes into it. The array bound ties the names
        // to c_lodLevels.
        for (uint32_t i = 0; i < dnoGraphicModel::c_lodLevels; ++i)
            field(thresholds[i], offsetof(dnoGraphicModel, m_lodThresholds) + i * sizeof(float), floatType, true);
        field("customizationDatabaseId", offsetof(dnoGraphicModel, m_customizationDatabaseId), wordType, false);
    }
};
#pragma GCC diagnostic pop

void dnoGraphicModel::s_registerReflectedType(CommonCore::tvReflectedTypeBuilder& builder)
{
    // The resources type goes first, because the model has a field of that type. The base is given
    // by its type id only.
    dnoGraphicModelResources::s_registerReflectedType(builder);
    CommonCore::tvReflectedClassStep& step = builder.beginClass(
        c_reflectedTypeId, "dnoGraphicModel", dnoSceneObject::c_reflectedTypeId, &s_factory, &s_typeInfo);
    dnoGraphicModelFields::registerFields(step);
}

PSSG::PPropertyDefinition& dnoGraphicModel::s_getPropertyDefinition() { return s_definition; }

bool dnoGraphicModel::s_registerElementTypes()
{
    // Neither mesh element is tied to an object class, so they are registered directly, without
    // the member registration that attachments go through.
    PSSG::PElement::s_register(s_mergeMeshElement);
    PSSG::PElement::s_register(s_deformationMeshElement);
    PSSG::PPropertyDefinition::s_link(&s_definition);
    // Both calls decide the result, but the second runs only when the first succeeds. After a
    // false the summary's element type may therefore be unregistered.
    return dnoAttachment::s_registerElementType() && dnoGraphicModelSummaryInfo::s_registerElementType();
}

} // namespace Tarvel
