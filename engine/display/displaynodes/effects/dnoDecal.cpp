// dnoDecal.cpp
#include "engine/display/displaynodes/effects/dnoDecal.h"

#include "engine/appli/amaMainObjects.h"
#include "engine/display/displaynodes/effects/dnoRenderSetup.h"
#include "engine/display/displayrender/frame/dreRenderFrameData.h"
#include "engine/display/displaytool/dtoDebugDrawManager.h"
#include "engine/world/worldextra/wexSceneNodes.h"
#include "engine/world/worldgame/wgaLevel.h"
#include "engine/world/worldgame/wgaNightDayProperties.h"
#include "scenegraph/core/PSSGDatabase.h"
#include "scenegraph/core/PSSGPropertyDefinition.h"
#include "scenegraph/core/PSSGRenderDataType.h"
#include "scenegraph/io/PSSGParser.h"
#include "scenegraph/render/PSSGTexture.h"
#include "scenegraph/renderdata/PSSGDataBlock.h"
#include "scenegraph/renderdata/PSSGRenderDataSource.h"
#include "scenegraph/renderdata/PSSGRenderIndexSource.h"
#include "scenegraph/renderdata/PSSGRenderStream.h"
#include "scenegraph/shading/PSSGRenderInstance.h"
#include "scenegraph/shading/PSSGShaderGroup.h"
#include "scenegraph/shading/PSSGShaderInstance.h"

#include <iterator>

namespace Tarvel
{
namespace
{
// Keeps a decal's four texture files and glossiness, and builds what draws it: a render instance
// with its own shader instance over a unit cube that the decals of a database share. The files are
// listed in the node's streaming item, whose load step calls setUpRendering and whose unload step
// calls releaseRendering. After that, updateDecalTransform writes the values that depend on the
// camera and the decal's place. Changing a texture takes the item out of its contexts first and
// announces it again, so that rendering is set up anew with the new file.
constexpr const char* c_defaultFiles[dnoDecal::TEXTURE_COUNT] = {"default_white.pgz", "default_white.pgz",
                                                                 "default_normal.pgz", "default_white.pgz"};
// The shader's texture parameters, in texture order.
constexpr const char* c_textureParameters[dnoDecal::TEXTURE_COUNT] = {"DecalDiffuse", "DecalSpecular", "DecalNormal",
                                                                      "DecalMask"};
constexpr const char* c_glossinessParameter = "DecalGlossiness";
constexpr const char* c_transformParameter = "decalTransform";
constexpr const char* c_screenFactorParameter = "screenXYProjFactor";

// load and save hand these indices to the parser. The attribute table below holds their addresses,
// and its order must follow the texture order, since both loops use the texture number as the
// index here.
int32_t s_pathIndices[dnoDecal::TEXTURE_COUNT] = {};
int32_t s_glossinessIndex = 0;

PSSG::PAttributeDefinition s_decalAttributes[] = {
    {"diffusePath", &s_pathIndices[0], PSSG::PE_ATTRIBUTE_KIND_STRING},
    {"specularPath", &s_pathIndices[1], PSSG::PE_ATTRIBUTE_KIND_STRING},
    {"normalPath", &s_pathIndices[2], PSSG::PE_ATTRIBUTE_KIND_STRING},
    {"maskPath", &s_pathIndices[3], PSSG::PE_ATTRIBUTE_KIND_STRING},
    {"glossiness", &s_glossinessIndex, PSSG::PE_ATTRIBUTE_KIND_FLOAT},
};

// Turns a null text into an empty one, so callers can pass the result on without a test.
const char* textOf(const CommonCore::tvString& text) { return text.c_str() != nullptr ? text.c_str() : ""; }

// ---- The shared cube ----------------------------------------------------------------------------

template <typename T>
T* linkOfType(PSSG::PDatabase* database, const char* name, const PSSG::PElement* type)
{
    // An object of that name but of another type counts as not found, which protects the cast.
    PSSG::PObject* object = database->link(name);
    return object != nullptr && object->isTypeOf(type) ? static_cast<T*>(object) : nullptr;
}

// Makes the index half of the shared cube under a fixed name, by which later decals find it.
// Returns null on failure and leaves no partly built object behind.
PSSG::PRenderIndexSource* createCubeIndices(PSSG::PDatabase* database)
{
    PSSG::PResult result = PSSG::PE_RESULT_NO_ERROR;
    PSSG::PObject* object =
        PSSG::createListedObject(database, &PSSG::PRenderIndexSource::s_element, dnoDecal::c_indexSourceName, &result);
    if (object == nullptr)
        return nullptr;
    auto* indices = static_cast<PSSG::PRenderIndexSource*>(object);
    indices->setIsTransient(true);
    // The buffer is asked for only once the format is set, because the format and count decide its
    // size.
    if (indices->setFormat(PSSG::PDataTypeInfo::findByCode(PSSG::PDATATYPE_USHORT), dnoDecal::c_cubeIndexCount,
                           PSSG::PE_PRIMITIVE_TRIANGLES) != PSSG::PE_RESULT_NO_ERROR ||
        indices->getData() == nullptr)
    {
        delete indices;
        return nullptr;
    }
    auto* data = static_cast<uint16_t*>(indices->getData());
    for (uint32_t i = 0; i < dnoDecal::c_cubeIndexCount; ++i)
        data[i] = dnoDecal::c_cubeIndices[i];
    // Marked after the indices are written, so that the upload takes the finished data.
    indices->markDirty(PSSG::PRenderDeviceBound::c_dirtyCreateAndUpload);
    return indices;
}

// Makes the corner half of the shared cube and ties it to the indices. The indices must exist
// already, which is why setUpRendering looks for or creates them first.
PSSG::PRenderDataSource* createCubeSource(PSSG::PDatabase* database, PSSG::PRenderIndexSource* indices)
{
    PSSG::PResult result = PSSG::PE_RESULT_NO_ERROR;
    PSSG::PObject* object =
        PSSG::createListedObject(database, &PSSG::PRenderDataSource::s_element, dnoDecal::c_dataSourceName, &result);
    if (object == nullptr)
        return nullptr;
    auto* source = static_cast<PSSG::PRenderDataSource*>(object);
    source->setIsTransient(true);
    // Another owner of the index source keeps it; the source still reads it.
    (void)source->setIndexSource(indices);
    PSSG::PRenderStream* stream =
        source->setStreamCount(1, false) == PSSG::PE_RESULT_NO_ERROR ? source->getStream(0) : nullptr;
    PSSG::PDataBlock* block = stream != nullptr ? stream->getDataBlock() : nullptr;
    // One test covers a failed stream count, a missing stream or block, a failed format and
    // missing memory. The source is then detached from the indices and deleted; the index source
    // stays in the database, where the next attempt finds it by name.
    if (block == nullptr ||
        block->initSingleStream(dnoDecal::c_cubeCornerCount, PSSG::PDataTypeInfo::findByCode(PSSG::PDATATYPE_FLOAT3),
                                &PSSG::PRenderDataType::s_vertex) != PSSG::PE_RESULT_NO_ERROR ||
        stream->getDataAddress() == nullptr)
    {
        (void)source->setIndexSource(nullptr);
        delete source;
        return nullptr;
    }
    stream->setIsTransient(true);
    block->setIsTransient(true);
    auto* corners = static_cast<float*>(stream->getDataAddress());
    // Each bit of the corner number picks the sign on one axis: bit 0 for x, bit 1 for y, bit 2
    // for z. Corner 5 (binary 101) is (0.5, -0.5, 0.5). The index table relies on this numbering.
    for (uint32_t i = 0; i < dnoDecal::c_cubeCornerCount; ++i)
    {
        corners[i * 3 + 0] = (i & 1) != 0 ? 0.5f : -0.5f;
        corners[i * 3 + 1] = (i & 2) != 0 ? 0.5f : -0.5f;
        corners[i * 3 + 2] = (i & 4) != 0 ? 0.5f : -0.5f;
    }
    block->markDirty(PSSG::PRenderDeviceBound::c_dirtyCreateAndUpload);
    return source;
}

// ---- Editor description ---------------------------------------------------------------------------

dnoDecal& decalOf(PSSG::PBase* object) { return *static_cast<dnoDecal*>(object); }
// The cast is unchecked: the property table names dnoDecal's element as the owner, so the
// accessors must be called with decals only.
const dnoDecal& decalOf(const PSSG::PBase* object) { return *static_cast<const dnoDecal*>(object); }

// The texture number is a template argument because the accessor stores a plain function pointer,
// which cannot carry it. The text handed out belongs to the decal and must not be kept past the
// next change of that texture.
template <uint32_t T>
int32_t getTextureProperty(void* value, const PSSG::PBase* object, uint32_t)
{
    *static_cast<const char**>(value) = decalOf(object).getTextureFile(T);
    return 0;
}
template <uint32_t T>
int32_t setTextureProperty(PSSG::PBase* object, const void* value, uint32_t)
{
    // Goes through setTexture, so an edit also releases and reloads the resources instead of just
    // storing the name.
    decalOf(object).setTexture(T, static_cast<const char*>(value));
    return 0;
}
int32_t getGlossinessProperty(void* value, const PSSG::PBase* object, uint32_t)
{
    *static_cast<float*>(value) = decalOf(object).getGlossiness();
    return 0;
}
int32_t setGlossinessProperty(PSSG::PBase* object, const void* value, uint32_t)
{
    // Uses the setter so that a shader already in use receives the value at once.
    decalOf(object).setGlossiness(*static_cast<const float*>(value));
    return 0;
}

// Shared settings of the four file properties; only the name and the two functions differ.
PSSG::PPropertyAccessor textureFile(const char* name, PSSG::PPropertyGetter getter, PSSG::PPropertySetter setter)
{
    PSSG::PPropertyAccessor accessor(name, PSSG::PE_PROPERTY_FILE_NAME, &dnoDecal::s_element, getter, setter);
    accessor.m_fileFilter = "(*.pgz)|*.pgz";
    accessor.m_startFolder = "datapc";
    accessor.m_openFile = 1;
    return accessor;
}

PSSG::PPropertyAccessor s_decalProperties[] = {
    textureFile("Diffuse", &getTextureProperty<0>, &setTextureProperty<0>),
    textureFile("Specular", &getTextureProperty<1>, &setTextureProperty<1>),
    textureFile("Normal", &getTextureProperty<2>, &setTextureProperty<2>),
    textureFile("Mask", &getTextureProperty<3>, &setTextureProperty<3>),
    {"Glossiness", PSSG::PE_PROPERTY_FLOAT, &dnoDecal::s_element, &getGlossinessProperty, &setGlossinessProperty},
};
// The definition takes pointers to the single records, so a new property needs an entry in both
// arrays; the count follows from this one.
PSSG::PPropertyRecord* s_decalRecords[] = {&s_decalProperties[0], &s_decalProperties[1], &s_decalProperties[2],
                                           &s_decalProperties[3], &s_decalProperties[4]};
PSSG::PPropertyDefinition s_decalDefinition(&dnoDecal::s_element, "Decal", uint32_t(std::size(s_decalRecords)),
                                            s_decalRecords);
} // namespace

// Two triangles per face, wound counter-clockwise seen from outside. The first face, corners 0, 2,
// 3 and 3, 1, 0, has z = -0.5 and its normal points to -z. Reordering the corners would turn faces
// inside out.
const uint16_t dnoDecal::c_cubeIndices[c_cubeIndexCount] = {0, 2, 3, 3, 1, 0, 4, 5, 7, 7, 6, 4, 0, 1, 5, 5, 4, 0,
                                                            1, 3, 7, 7, 5, 1, 3, 2, 6, 6, 7, 3, 2, 0, 4, 4, 6, 2};

PSSG::PElement dnoDecal::s_element("Decal", &PSSG::PObject::s_create<dnoDecal>, &PSSG::PRenderNode::s_element,
                                   s_decalAttributes, int32_t(std::size(s_decalAttributes)), 0);

dnoDecal::dnoDecal(PSSG::PDatabase* database, const char* name) : dnoStreamableNode(database, name)
{
    // The same +-0.5 as the shared cube's corners, so that bounds, editor box and drawn geometry
    // coincide.
    setBounds(PSSG::PVector4{-0.5f, -0.5f, -0.5f, -0.5f}, PSSG::PVector4{0.5f, 0.5f, 0.5f, 0.5f});
    PSSG::PMatrix4 scale = PSSG::PMatrix4::identity();
    scale.m_rows[0].x = c_initialScale;
    scale.m_rows[1].y = c_initialScale;
    scale.m_rows[2].z = c_initialScale;
    setLocalMatrix(scale);
    // The global matrix is set as well, so that the initial size holds before the first update of
    // the transforms.
    setGlobalMatrix(scale);
    for (uint32_t i = 0; i < TEXTURE_COUNT; ++i)
        m_files[i] = c_defaultFiles[i];
    rebuildResourceFiles();
    // The hooks receive a plain node and cast it to a decal, which is right because they are
    // installed here on the decal's own item only.
    getResources().setStepHooks(&s_loadStep, &s_unloadStep);
}

dnoDecal::~dnoDecal()
{
    // The unload step needs the whole decal: it runs now, not in the item's
    // own destructor.
    getResources().removeFromContexts();
    // The item belongs to the base class and is destroyed after the decal's own members; without
    // hooks it cannot call back into a decal that is partly gone.
    getResources().setStepHooks(nullptr, nullptr);
}

dnoDecal* dnoDecal::s_editorCreateDecal(PSSG::PDatabase* database, const char* name)
{
    return s_editorCreate(database, name, "dnoDecal");
}

// ---- Textures and parameters ----------------------------------------------------------------------

void dnoDecal::setTexture(uint32_t which, const char* path)
{
    if (which >= TEXTURE_COUNT)
        return;
    // This has to come first: the unload step removes the render instance. With that instance
    // still there, setUpRendering would return early and the old texture would stay bound.
    getResources().removeFromContexts();
    m_files[which] = wgaEditorFileName(path != nullptr ? path : "");
    rebuildResourceFiles();
    dnoAnnounceToGlobalContext(*this, getResources());
}

const char* dnoDecal::getTextureFile(uint32_t which) const
{
    // A number out of range gives an empty text, not null, just as an unset file does.
    return which < TEXTURE_COUNT ? textOf(m_files[which]) : "";
}

void dnoDecal::rebuildResourceFiles()
{
    dnoStreamingResource& item = getResources();
    // The old entries go first, or the item would go on naming files the decal no longer uses.
    // Files are added once per texture, so a fresh decal passes default_white.pgz three times.
    item.clearEntries();
    for (const CommonCore::tvString& file : m_files)
        item.addResourceFile(textOf(file));
}

void dnoDecal::setGlossiness(float glossiness)
{
    // Stored before the shader is looked up: a decal not yet set up has no shader, and
    // setUpRendering applies the stored value later.
    m_glossiness = glossiness;
    PSSG::PRenderInstance* instance = getFirstRenderInstance();
    PSSG::PShaderInstance* shader = instance != nullptr ? instance->getShader() : nullptr;
    dnoSetScalar(shader, dnoParameterIndex(shader, c_glossinessParameter), glossiness);
}

// ---- Rendering ------------------------------------------------------------------------------------

CommonCore::tvStreamStepResult dnoDecal::setUpRendering()
{
    PSSG::PDatabase* database = getDatabase();
    // A render instance means the set-up is already done, so a repeated load step adds no second
    // one. Every way out of this method reports the step as finished, failures included, so a
    // failed set-up is not reported as still pending.
    if (database == nullptr || getFirstRenderInstance() != nullptr)
        return CommonCore::tvStreamStep_Finished;
    auto* indices =
        linkOfType<PSSG::PRenderIndexSource>(database, c_indexSourceName, &PSSG::PRenderIndexSource::s_element);
    auto* source = linkOfType<PSSG::PRenderDataSource>(database, c_dataSourceName, &PSSG::PRenderDataSource::s_element);
    // The first decal of a database creates the cube; later ones find both parts by name and share
    // them.
    if (indices == nullptr && (indices = createCubeIndices(database)) == nullptr)
        return CommonCore::tvStreamStep_Finished;
    if (source == nullptr && (source = createCubeSource(database, indices)) == nullptr)
        return CommonCore::tvStreamStep_Finished;

    PSSG::PRenderStreamInstance* instance =
        WorldExtra::createRenderStreamInstance(database, "decalRenderInstance", this, source, nullptr);
    if (instance == nullptr)
        return CommonCore::tvStreamStep_Finished;
    instance->setIsTransient(true);
    PSSG::PShaderGroup* group = PSSG::PDatabase::linkShaderGroup(c_shaderFile, c_technique);
    PSSG::PDatabaseUniqueNameHelper shaderName(database, "decalShaderInstance");
    // A missing shader group or name leaves the shader null, which the next test handles together
    // with a refused setShader; deleting a null shader does nothing.
    PSSG::PShaderInstance* shader = group != nullptr && shaderName.getText() != nullptr
                                        ? PSSG::PShaderInstance::create(group, database, shaderName, nullptr)
                                        : nullptr;
    if (shader == nullptr || instance->setShader(shader) != PSSG::PE_RESULT_NO_ERROR)
    {
        // No half set-up: without its shader the decal draws nothing.
        delete shader;
        delete instance;
        return CommonCore::tvStreamStep_Finished;
    }
    shader->setIsTransient(true);
    dnoSetScalar(shader, dnoParameterIndex(shader, c_glossinessParameter), m_glossiness);
    // The textures are looked up by file name at this moment, so the files in the item must have
    // been loaded before this step runs.
    for (uint32_t i = 0; i < TEXTURE_COUNT; ++i)
        dnoSetTexture(shader, dnoParameterIndex(shader, c_textureParameters[i]),
                      wgaFindFirstTexture(textOf(m_files[i])));
    // Kept so that updateDecalTransform needs no search by name on each call; -1 means that the
    // shader lacks the parameter.
    m_decalTransformIndex = dnoParameterIndex(shader, c_transformParameter);
    m_screenFactorIndex = dnoParameterIndex(shader, c_screenFactorParameter);
    return CommonCore::tvStreamStep_Finished;
}

CommonCore::tvStreamStepResult dnoDecal::releaseRendering()
{
    PSSG::PRenderInstance* instance = getFirstRenderInstance();
    if (instance == nullptr)
        return CommonCore::tvStreamStep_Finished;
    (void)removeRenderInstance(instance);
    // The shader is read from the instance before the instance is deleted, and deleted after it,
    // so the instance never points to a dead shader. The shared cube stays for other decals.
    PSSG::PShaderInstance* shader = instance->getShader();
    delete instance;
    delete shader;
    return CommonCore::tvStreamStep_Finished;
}

void dnoDecal::updateDecalTransform(const dreCameraData& camera)
{
    PSSG::PRenderInstance* instance = getFirstRenderInstance();
    PSSG::PShaderInstance* shader = instance != nullptr ? instance->getShader() : nullptr;
    // Before the load step and after the unload step there is no shader, and the cached indices
    // are not used.
    if (shader == nullptr)
        return;
    if (m_decalTransformIndex != -1)
    {
        PSSG::PMatrix4 inverse{};
        s_inverseAsLocalMatrix(inverse, *this);
        const PSSG::PVector4& lo = getBoundsMin();
        const PSSG::PVector4& hi = getBoundsMax();
        // Depth is given as a length starting from 0: the initial bounds yield the arguments -0.5,
        // 0.5, -0.5, 0.5, 0 and 1. Changed bounds change the projected volume accordingly.
        const PSSG::PMatrix4 box = orthographicMatrix(lo.x, hi.x, lo.y, hi.y, 0.0f, hi.z - lo.z);
        // A world point goes through the inverse first, then the box.
        dnoSetMatrix4(shader, m_decalTransformIndex, PSSG::PMatrix4::compose(box, inverse));
    }
    if (m_screenFactorIndex != -1)
    {
        // These two values come from the camera alone, so they must be written again for each
        // camera that draws the decal.
        const PSSG::PVector4* rows = camera.m_cameraMatrix.m_rows;
        dnoSetVector4(shader, m_screenFactorIndex,
                      PSSG::PVector4{dnoReciprocal(rows[2].x), dnoReciprocal(rows[3].y), 1.0f, 1.0f});
    }
}

CommonCore::tvStreamStepResult dnoDecal::s_loadStep(PSSG::PNode& node)
{
    return static_cast<dnoDecal&>(node).setUpRendering();
}

CommonCore::tvStreamStepResult dnoDecal::s_unloadStep(PSSG::PNode& node)
{
    return static_cast<dnoDecal&>(node).releaseRendering();
}

// ---- Scene-graph operations -----------------------------------------------------------------------

PSSG::PResult dnoDecal::load(PSSG::PParser& parser)
{
    for (uint32_t i = 0; i < TEXTURE_COUNT; ++i)
    {
        // An absent attribute yields an empty path and so replaces the default file set by the
        // constructor.
        const char* path = PSSG::getTextAttribute(parser, s_pathIndices[i]);
        m_files[i] = path != nullptr ? path : "";
    }
    (void)parser.exchangeFloat(s_glossinessIndex, m_glossiness);
    // The item still lists the constructor's files at this point and has to be filled again from
    // the loaded paths.
    rebuildResourceFiles();
    return PSSG::PRenderNode::load(parser);
}

PSSG::PResult dnoDecal::save(PSSG::PParser& parser)
{
    PSSG::PResult result = PSSG::PE_RESULT_NO_ERROR;
    // Stops at the first failed write, and that result is returned without calling the base
    // class's save.
    for (uint32_t i = 0; i < TEXTURE_COUNT && result == PSSG::PE_RESULT_NO_ERROR; ++i)
        result = parser.writeAttribute(s_pathIndices[i], PSSG::PE_ATTRIBUTE_KIND_STRING, textOf(m_files[i]));
    if (result == PSSG::PE_RESULT_NO_ERROR)
        result = parser.writeAttribute(s_glossinessIndex, PSSG::PE_ATTRIBUTE_KIND_FLOAT, &m_glossiness);
    return result != PSSG::PE_RESULT_NO_ERROR ? result : PSSG::PRenderNode::save(parser);
}

PSSG::PResult dnoDecal::cloneData(PSSG::PObject* clone, PSSG::PLinkHandler* handler)
{
    const PSSG::PResult result = PSSG::PRenderNode::cloneData(clone, handler);
    if (result != PSSG::PE_RESULT_NO_ERROR)
        return result;
    auto* copy = static_cast<dnoDecal*>(clone);
    // Copied as text, so the clone gets its own strings and a null one becomes empty.
    for (uint32_t i = 0; i < TEXTURE_COUNT; ++i)
        copy->m_files[i] = textOf(m_files[i]);
    copy->m_glossiness = m_glossiness;
    copy->m_decalTransformIndex = m_decalTransformIndex;
    copy->m_screenFactorIndex = m_screenFactorIndex;
    // The entries are derived from m_files, so the copy's item must be rebuilt after the names
    // change. The copied parameter indices have no effect until the copy has a shader, and
    // setUpRendering then looks them up again.
    copy->rebuildResourceFiles();
    return PSSG::PE_RESULT_NO_ERROR;
}

PSSG::PNode* dnoDecal::clone(PSSG::PDatabase* database, PSSG::PResult* result)
{
    // The render instances are hidden while the base class clones, so the copy starts without
    // them. Otherwise setUpRendering would take the copy for set up and never give it a shader of
    // its own. The list is put back whether or not cloning succeeded.
    PSSG::PRenderInstance* instances = getFirstRenderInstance();
    setRenderInstanceList(nullptr);
    PSSG::PNode* copy = PSSG::PRenderNode::clone(database, result);
    setRenderInstanceList(instances);
    return copy;
}

// ---- Editor drawing -------------------------------------------------------------------------------

void dnoDecal::drawEditor(bool selected) const
{
    dtoDebugDrawManager* draw = dtoDebugDrawManager::s_getInstance();
    // Without a drawing manager the call does nothing; the hooks still return true then.
    if (draw == nullptr)
        return;
    static const float c_colour[4] = {40.0f, 40.0f, 200.0f, 255.0f};
    static const float c_selected[4] = {200.0f, 40.0f, 60.0f, 255.0f};
    (void)draw->drawBox(getGlobalMatrix(), getBoundsMin(), getBoundsMax(), selected ? c_selected : c_colour, 2);
}

bool dnoDecal::s_drawEditor(PSSG::PObject* object, const amaDrawOptions*)
{
    // The type is proved before the cast, since the hook is given a plain object.
    if (object == nullptr || !object->isTypeOf(&s_element))
        return false;
    static_cast<dnoDecal*>(object)->drawEditor(false);
    return true;
}

bool dnoDecal::s_drawEditorSelected(PSSG::PObject* object, const amaDrawOptions*)
{
    if (object == nullptr || !object->isTypeOf(&s_element))
        return false;
    static_cast<dnoDecal*>(object)->drawEditor(true);
    return true;
}

bool dnoDecal::s_drawNothing(PSSG::PObject*, const amaDrawOptions*) { return false; }

void dnoDecal::s_linkPropertyDefinition() { PSSG::PPropertyDefinition::s_link(&s_decalDefinition); }

} // namespace Tarvel
