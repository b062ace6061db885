// dreTerrainMaterial.cpp
#include "engine/display/displayrender/terrain/dreTerrainMaterial.h"

#include "common/commoncore/tvResourceHandler.h"

#include "common/commoncore/tvCrt.h"
#include "common/commoncore/tvError.h"
#include "common/commoncore/tvStringUtil.h"
#include "common/utility/upr/uprPathResolver.h"
#include "common/utility/urm/urmResourceManager.h"
#include "engine/display/displaynodes/model/dnoGraphicModelLibraries.h"
#include "engine/display/displayrender/terrain/dreTerrainTrees.h"
#include "engine/world/worldextra/wexDatabase.h"
#include "scenegraph/core/PSSGDatabase.h"
#include "scenegraph/core/PSSGLinkProxy.h"
#include "scenegraph/core/PSSGLinkResolver.h"
#include "scenegraph/dx11/PSSGDX11CommandList.h"
#include "scenegraph/io/PSSGDatabaseReadWrite.h"
#include "scenegraph/io/PSSGParser.h"
#include "scenegraph/nodes/PSSGRootNode.h"
#include "scenegraph/os/PSSGError.h"
#include "scenegraph/render/PSSGTexture.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <string>
#include <utility>

namespace Tarvel
{
namespace
{
// Reads, writes and edits terrain materials with their undergrowth entries, and merges an older
// set of layer materials into one target material. Loading fills the entries from parser elements;
// a separate pass turns mesh names into node pointers, so an entry can exist without a node. The
// editing calls set m_modified when saved data changes, and saveIfModified of the older set clears
// its mark after writing. The indices below are shared by all loads and saves and are reached
// through the attribute tables, so s_registerElementTypes has to run before anything is parsed or
// written.
int32_t s_meshNameIndex = 0;
int32_t s_areaSizeIndex = 0;
int32_t s_densityIndex = 0;
int32_t s_scaleMinIndex = 0;
int32_t s_scaleMaxIndex = 0;
int32_t s_layerRatioIndex = 0;
int32_t s_layerIdIndex = 0;
int32_t s_materialIdIndex = 0;
int32_t s_isLODSystemIndex = 0;
int32_t s_lodIndices[4] = {};
int32_t s_maxShadowSplitIndex = 0;
int32_t s_standingBehaviorIndex = 0;
int32_t s_undergrowthCountIndex = 0;
int32_t s_paramCountIndex = 0;
int32_t s_undergrowthLinkIndex = 0;
int32_t s_slotMaterialIndex = 0;

PSSG::PAttributeDefinition s_generatorAttributes[] = {
    {"meshName", &s_meshNameIndex, PSSG::PE_ATTRIBUTE_KIND_STRING},
    {"areaSize", &s_areaSizeIndex, PSSG::PE_ATTRIBUTE_KIND_FLOAT},
    {"density", &s_densityIndex, PSSG::PE_ATTRIBUTE_KIND_FLOAT},
    {"scaleMin", &s_scaleMinIndex, PSSG::PE_ATTRIBUTE_KIND_FLOAT},
    {"scaleMax", &s_scaleMaxIndex, PSSG::PE_ATTRIBUTE_KIND_FLOAT},
    {"layerRatio", &s_layerRatioIndex, PSSG::PE_ATTRIBUTE_KIND_FLOAT},
    {"layerId", &s_layerIdIndex, PSSG::PE_ATTRIBUTE_KIND_INT},
    {"materialId", &s_materialIdIndex, PSSG::PE_ATTRIBUTE_KIND_INT},
    {"isLODSystem", &s_isLODSystemIndex, PSSG::PE_ATTRIBUTE_KIND_INT},
    {"LOD0", &s_lodIndices[0], PSSG::PE_ATTRIBUTE_KIND_FLOAT},
    {"LOD1", &s_lodIndices[1], PSSG::PE_ATTRIBUTE_KIND_FLOAT},
    {"LOD2", &s_lodIndices[2], PSSG::PE_ATTRIBUTE_KIND_FLOAT},
    {"LOD3", &s_lodIndices[3], PSSG::PE_ATTRIBUTE_KIND_FLOAT},
    {"maxShadowSplit", &s_maxShadowSplitIndex, PSSG::PE_ATTRIBUTE_KIND_INT},
    {"standingBehavior", &s_standingBehaviorIndex, PSSG::PE_ATTRIBUTE_KIND_INT},
};
PSSG::PAttributeDefinition s_resourceAttributes[] = {
    {"paramCount", &s_paramCountIndex, PSSG::PE_ATTRIBUTE_KIND_INT},
};
PSSG::PAttributeDefinition s_legacyAttributes[] = {
    {"undergrowth", &s_undergrowthLinkIndex, PSSG::PE_ATTRIBUTE_KIND_STRING},
};
PSSG::PAttributeDefinition s_slotAttributes[] = {
    {"material", &s_slotMaterialIndex, PSSG::PE_ATTRIBUTE_KIND_STRING},
};
PSSG::PAttributeDefinition s_materialAttributes[] = {
    {"undergrowthCount", &s_undergrowthCountIndex, PSSG::PE_ATTRIBUTE_KIND_INT},
};

// Reads a uint attribute into value when present; false when absent.
bool readUint(PSSG::PParser& parser, int32_t index, int32_t& value) { return parser.getAttribute(index, &value); }
} // namespace

// No creator and no parent element: an entry is a plain value held in its owner's list, not a
// database object. The owner's load calls the entry's load by hand when it meets this element.
PSSG::PElement dreTerrainUndergrowthGeneratorParameter::s_element("UNDERGROWTHGENERATOR", nullptr, nullptr,
                                                                  s_generatorAttributes,
                                                                  int32_t(std::size(s_generatorAttributes)), 0);
PSSG::PElement dreTerrainUndergrowthRessourceLegacy::s_element(
    "UNDERGROWTHRESOURCES", &PSSG::PObject::s_create<dreTerrainUndergrowthRessourceLegacy>, &PSSG::PObject::s_element,
    s_resourceAttributes, int32_t(std::size(s_resourceAttributes)), 0);
PSSG::PElement dreTerrainMaterial::s_element("TERRAIN_MATERIAL", &PSSG::PObject::s_create<dreTerrainMaterial>,
                                             &PSSG::PMaterial::s_element, s_materialAttributes,
                                             int32_t(std::size(s_materialAttributes)), 0);
PSSG::PElement dreTerrainMaterialsLegacy::s_element("TERRAIN_MATERIALS",
                                                    &PSSG::PObject::s_create<dreTerrainMaterialsLegacy>,
                                                    &PSSG::PMaterial::s_element, s_legacyAttributes,
                                                    int32_t(std::size(s_legacyAttributes)), 0);
// Like the generator element this one has no creator. It only wraps one material link, and
// dreTerrainMaterialsLegacy::load and save handle it inline.
PSSG::PElement dreTerrainMaterialsLegacy::s_slotElement("TERRAIN_MATERIAL_OBJECT", nullptr, nullptr, s_slotAttributes,
                                                        int32_t(std::size(s_slotAttributes)), 0);

namespace
{
// The meshes the undergrowth entries draw load with the level.
void registerFiles(CommonCore::tvResourceHandler& handler, const CommonCore::tvVector<CommonCore::tvFileName>& files)
{
    for (const CommonCore::tvFileName& file : files)
        handler.registerResource(CommonCore::tvFileNameRef(file.c_str()));
}
} // namespace

// Each undergrowth entry contributes one file name, so two entries with the same mesh register it
// twice. An entry whose mesh file can't be found registers the missing-mesh file in its place.
void dreTerrainMaterial::registerResources(CommonCore::tvResourceHandler& handler) const
{
    CommonCore::tvVector<CommonCore::tvFileName> files;
    gatherUndergrowthDependencies(files);
    registerFiles(handler, files);
}

PSSG::PTexture* dreTerrainMaterial::getTexture(const char* parameter) const
{
    // A parameter can hold an object of another type, so the type is tested before the cast. The
    // caller gets null both for that and for a parameter without an object.
    PSSG::PObject* object = getObject(parameter);
    return object != nullptr && object->isTypeOf(&PSSG::PTexture::s_element) ? static_cast<PSSG::PTexture*>(object)
                                                                             : nullptr;
}

void dreTerrainMaterialsLegacy::registerResources(CommonCore::tvResourceHandler& handler) const
{
    CommonCore::tvVector<CommonCore::tvFileName> files;
    gatherDependencies(files);
    registerFiles(handler, files);
}

// Walks the parameters of the set itself, which is a material too. Textures held only by the
// materials in the slots are not reached from here; applyToMaterial is what gathers those into
// arrays.
void dreTerrainMaterialsLegacy::visitTextures(PSSG::PDX11CommandList& list, uint32_t mask) const
{
    for (uint32_t i = 0; i < getParameterCount(); ++i)
    {
        PSSG::PObject* object = getParameter(i)->getObject();
        if (object != nullptr && object->isTypeOf(&PSSG::PTexture::s_element))
            list.getPlatformData(static_cast<PSSG::PTexture*>(object), PSSG::PPlatformDataRequest{int32_t(mask), -1});
    }
}

} // namespace Tarvel

namespace Tarvel
{
// ---- Generator parameter ---------------------------------------------------------

PSSG::PResult dreTerrainUndergrowthGeneratorParameter::load(PSSG::PParser& parser)
{
    // The parser must already stand on a generator element. On any other element nothing is read
    // and the entry keeps its values.
    if (parser.getCurrentElement() != &s_element)
        return PSSG::PE_RESULT_UNKNOWN_ERROR;
    if (const char* mesh = PSSG::getTextAttribute(parser, s_meshNameIndex))
        meshName.set(mesh);
    (void)parser.exchangeFloat(s_areaSizeIndex, areaSize);
    (void)parser.exchangeFloat(s_densityIndex, density);
    (void)parser.exchangeFloat(s_scaleMinIndex, scaleMin);
    (void)parser.exchangeFloat(s_scaleMaxIndex, scaleMax);
    (void)parser.exchangeFloat(s_layerRatioIndex, layerRatio);
    int32_t value = 0;
    // An absent attribute leaves layerId as it was, unlike the flags further down, which are
    // reset. A present value is cut to 8 bits, so 257 would be stored as 1.
    if (readUint(parser, s_layerIdIndex, value))
        layerId = uint8_t(value);
    if (readUint(parser, s_materialIdIndex, value))
        materialId = uint8_t(value);
    // These read as 0 when absent; any non-zero flag means true.
    value = 0;
    (void)readUint(parser, s_isLODSystemIndex, value);
    isLODSystem = value != 0;
    for (uint32_t k = 0; k < 4; ++k)
    {
        // Cleared before the read so that a distance missing from the file ends up as 0 and not as
        // whatever the entry held before.
        lod[k] = 0.0f;
        (void)parser.exchangeFloat(s_lodIndices[k], lod[k]);
    }
    maxShadowSplit = 0;
    (void)readUint(parser, s_maxShadowSplitIndex, maxShadowSplit);
    standingBehavior = 0;
    (void)readUint(parser, s_standingBehaviorIndex, standingBehavior);
    // The owners' loops look at the parser's current element to decide whether another entry
    // follows, so an entry has to step out of its own element before it returns.
    return PSSG::leaveElement(parser);
}

// Writes the element as a chain: each step runs only while the result is still good, so the first
// failure stops the writing and is what the caller receives. In that case the element is not
// closed.
PSSG::PResult dreTerrainUndergrowthGeneratorParameter::save(PSSG::PParser& parser) const
{
    const char* mesh = meshName.c_str() != nullptr ? meshName.c_str() : "";
    // writeAttribute takes the address of the value and is told it is an INT. The 8-bit layer and
    // the bool are therefore widened into 32-bit locals first; passing the fields' own addresses
    // would make it read past them.
    const int32_t layer = layerId;
    const int32_t lodSystem = isLODSystem ? 1 : 0;
    PSSG::PResult result = parser.beginElement(&s_element);
    if (result == PSSG::PE_RESULT_NO_ERROR)
        result = parser.writeAttribute(s_meshNameIndex, PSSG::PE_ATTRIBUTE_KIND_STRING, mesh);
    const std::pair<int32_t, const float*> floats[] = {{s_areaSizeIndex, &areaSize},
                                                       {s_densityIndex, &density},
                                                       {s_scaleMinIndex, &scaleMin},
                                                       {s_scaleMaxIndex, &scaleMax},
                                                       {s_layerRatioIndex, &layerRatio}};
    for (const auto& [index, field] : floats)
        if (result == PSSG::PE_RESULT_NO_ERROR)
            result = parser.writeAttribute(index, PSSG::PE_ATTRIBUTE_KIND_FLOAT, field);
    if (result == PSSG::PE_RESULT_NO_ERROR)
        result = parser.writeAttribute(s_layerIdIndex, PSSG::PE_ATTRIBUTE_KIND_INT, &layer);
    if (result == PSSG::PE_RESULT_NO_ERROR)
        result = parser.writeAttribute(s_isLODSystemIndex, PSSG::PE_ATTRIBUTE_KIND_INT, &lodSystem);
    for (uint32_t k = 0; k < 4 && result == PSSG::PE_RESULT_NO_ERROR; ++k)
        result = parser.writeAttribute(s_lodIndices[k], PSSG::PE_ATTRIBUTE_KIND_FLOAT, &lod[k]);
    if (result == PSSG::PE_RESULT_NO_ERROR)
        result = parser.writeAttribute(s_maxShadowSplitIndex, PSSG::PE_ATTRIBUTE_KIND_INT, &maxShadowSplit);
    if (result == PSSG::PE_RESULT_NO_ERROR)
        result = parser.writeAttribute(s_standingBehaviorIndex, PSSG::PE_ATTRIBUTE_KIND_INT, &standingBehavior);
    return result == PSSG::PE_RESULT_NO_ERROR ? parser.endEmptyElement() : result;
}

namespace
{
// The library rules of a model description, shared by the undergrowth
// entries and the tree models (both carry the same leading fields).
template <typename Desc>
bool refreshDescFromEntries(Desc& desc, const dnoLODLibraryEntry* lodEntry,
                            const dnoSplitShadowLibraryEntry* splitEntry,
                            const dnoTextureStreamingLibraryEntry* streamingEntry)
{
    bool changed = false;
    // Writes a field only when the value differs, and records that it did. The functions built on
    // this can then report true only for a real change, and a second refresh with the same library
    // entries reports false.
    auto take = [&changed](auto& field, auto value)
    {
        if (field != value)
        {
            field = value;
            changed = true;
        }
    };
    // A description marked lodLocal keeps its own distances unless the library entry overrides
    // all. With lodLocal true and m_overrideAll false nothing here is touched; with either one
    // flipped, the four distances are taken and the LOD system is switched on. A null entry leaves
    // the current values in place and does not reset them.
    if (lodEntry != nullptr && (lodEntry->m_overrideAll || !desc.lodLocal))
    {
        take(desc.isLODSystem, true);
        for (uint32_t k = 0; k < 4; ++k)
            take(desc.lod[k], lodEntry->m_normal.get(k));
        take(desc.distancesAreModifiedByScale, lodEntry->m_normal.m_distancesAreModifiedByScale);
    }
    // Same rule as for the distances, but with its own flag, so a model can keep a local shadow
    // split and still take its distances from the library.
    if (splitEntry != nullptr && (splitEntry->m_overrideAll || !desc.splitLocal))
        take(desc.maxShadowSplit, splitEntry->m_splitNormal);
    // There is no local flag for streaming: an existing entry always applies. The lower bound
    // keeps the factor above zero, so a look factor of 0 or -1 becomes 0.0001 while 2.0 stays 2.0.
    if (streamingEntry != nullptr)
        take(desc.textureStreamingFactor, std::max(streamingEntry->m_lookFactor, 0.0001f));
    return changed;
}

template <typename Desc>
bool refreshDescFromLibraries(Desc& desc)
{
    // The mesh name is the lookup key for all three libraries, so a description without one can't
    // be refreshed. A library that doesn't exist counts as having no entry, and the others are
    // still used.
    const char* mesh = desc.meshName.c_str();
    if (mesh == nullptr)
        return false;
    const dnoLODLibrary* lods = dnoLODLibrary::s_get();
    const dnoSplitShadowLibrary* splits = dnoSplitShadowLibrary::s_get();
    const dnoTextureStreamingLibrary* streaming = dnoTextureStreamingLibrary::s_get();
    return refreshDescFromEntries(desc, lods != nullptr ? lods->find(mesh) : nullptr,
                                  splits != nullptr ? splits->find(mesh) : nullptr,
                                  streaming != nullptr ? streaming->find(mesh) : nullptr);
}
} // namespace

bool dreTerrainUndergrowthGeneratorParameter::refreshFromEntries(const dnoLODLibraryEntry* lodEntry,
                                                                 const dnoSplitShadowLibraryEntry* splitEntry,
                                                                 const dnoTextureStreamingLibraryEntry* streamingEntry)
{
    return refreshDescFromEntries(*this, lodEntry, splitEntry, streamingEntry);
}

bool dreTerrainUndergrowthGeneratorParameter::refreshFromLibraries() { return refreshDescFromLibraries(*this); }

bool dreRefreshModelDescFromLibraries(dreTerrainModelDesc& desc) { return refreshDescFromLibraries(desc); }

// Returns the first root node of a database, or null when the id is 0, the database can't be
// locked or it holds no root node. The read lock ends with this function, so the returned pointer
// is good only as long as the database itself stays loaded.
PSSG::PNode* dreFirstRootNode(uint32_t id)
{
    if (id == 0)
        return nullptr;
    PSSG::PDatabaseReadLock lock(id, true);
    if (lock.getDatabase() == nullptr)
        return nullptr;
    PSSG::PDatabaseListableIterator walk(lock.getDatabase(), &PSSG::PRootNode::s_element);
    PSSG::PObject* found = walk.next();
    return found != nullptr && found->isTypeOf(&PSSG::PRootNode::s_element) ? static_cast<PSSG::PNode*>(found)
                                                                            : nullptr;
}

namespace
{
// Turns any failed lookup into id 0, which dreFirstRootNode accepts as "no database". The optional
// result keeps the reason, which loadMeshNodeForEditing needs to tell a mesh that isn't there from
// other errors.
uint32_t managedDatabase(const char* name, PSSG::PResult* result = nullptr)
{
    uint32_t id = 0;
    const PSSG::PResult found = urmResourceManager::s_utilityResourceManager.getDatabase(id, name);
    if (result != nullptr)
        *result = found;
    return found == PSSG::PE_RESULT_NO_ERROR ? id : 0;
}
} // namespace

// Searches only databases that are already loaded and starts no loading. If the mesh isn't among
// them, the missing-mesh file takes its place; if that isn't loaded either, meshNode ends up null,
// so users of the node must still test it.
void dreTerrainUndergrowthGeneratorParameter::loadMeshNode()
{
    meshNode = dreFirstRootNode(WorldExtra::findLoadedDatabase(meshName.c_str()));
    if (meshNode == nullptr)
        meshNode = dreFirstRootNode(WorldExtra::findLoadedDatabase(dreTerrainTreesData::c_missingMeshFile));
}

void dreTerrainUndergrowthGeneratorParameter::loadMeshNodeForEditing()
{
    // Cleared first because the early return below must not leave the node of an earlier mesh name
    // behind. This path has no missing-mesh fallback: an entry without a usable mesh stays at
    // null.
    meshNode = nullptr;
    const char* name = meshName.c_str();
    // A name that begins with '[' is handled like an empty one and never reaches the resource
    // manager.
    if (name == nullptr || name[0] == '\0' || name[0] == '[')
        return;
    PSSG::PResult result = PSSG::PE_RESULT_NO_ERROR;
    uint32_t id = managedDatabase(name, &result);
    // Loads the file on the spot only when the manager reports the object as not found and the
    // application is the editor; the tests run in this order, so elsewhere no blocking load is
    // started. Any other error is not retried. After a successful load the manager is asked again,
    // because the first lookup gave no id.
    if (id == 0 && result == PSSG::PE_RESULT_OBJECT_NOT_FOUND &&
        CommonCore::getApplicationType() == CommonCore::tvApplicationType_Editor &&
        urmResourceManager::s_utilityResourceManager.synchronousLoading(CommonCore::tvFileNameRef(name)) ==
            PSSG::PE_RESULT_NO_ERROR)
        id = managedDatabase(name);
    meshNode = dreFirstRootNode(id);
}

// Looks the mesh up through the resource manager, where loadMeshNode asks for loaded databases. It
// starts no loading, and falls back to the missing-mesh file when the name is null or yields no
// root node.
void dreTerrainUndergrowthGeneratorParameter::loadMeshNodeFromResources()
{
    const char* name = meshName.c_str();
    meshNode = name != nullptr ? dreFirstRootNode(managedDatabase(name)) : nullptr;
    if (meshNode == nullptr)
        meshNode = dreFirstRootNode(managedDatabase(dreTerrainTreesData::c_missingMeshFile));
}

void dreTerrainUndergrowthGeneratorParameter::gatherDependency(
    CommonCore::tvVector<CommonCore::tvFileName>& files) const
{
    // Exactly one name is added per entry. Replacing an empty or unknown mesh with the
    // missing-mesh file here is what gets that file registered, so the fallback in the mesh node
    // lookups has something to find.
    const bool known = !meshName.getString().empty() && uprPathResolver::fileExists(meshName.c_str());
    files.push_back(CommonCore::tvFileName(known ? meshName.c_str() : dreTerrainTreesData::c_missingMeshFile));
}

bool dreTerrainUndergrowthGeneratorParameter::needsRebuild(const dreTerrainUndergrowthGeneratorParameter& other) const
{
    // Compares only these four fields. Two entries that differ just in density or scale give
    // false, and so do two that differ only in their LOD distances. A new field whose change calls
    // for a rebuild has to be added here, since setParam and setUndergrowth return this answer.
    return isLODSystem != other.isLODSystem || maxShadowSplit != other.maxShadowSplit || meshName != other.meshName ||
           hidden != other.hidden;
}

// ---- Older undergrowth resource set --------------------------------------------------

PSSG::PResult dreTerrainUndergrowthRessourceLegacy::load(PSSG::PParser& parser)
{
    // The count is an attribute of this element, so it must be read before loadBase moves the
    // parser on to the child elements.
    int32_t count = 0;
    (void)readUint(parser, s_paramCountIndex, count);
    PSSG::PResult result = PSSG::PObjectSerialization::loadBase(*this, parser);
    m_params.clear();
    // The list grows entry by entry: a corrupt count never sizes anything.
    for (int32_t i = 0; i < count && result == PSSG::PE_RESULT_NO_ERROR; ++i)
    {
        // Stricter than dreTerrainMaterial::load: a count higher than the entries present makes
        // the whole load fail. With 3 announced and 2 present, the pass with i = 2 meets another
        // element, empties the list and reports corrupt data.
        if (parser.getCurrentElement() != &dreTerrainUndergrowthGeneratorParameter::s_element)
        {
            PSSG::PError::setLastError("Undergrowth %s: %d entries announced, %d present", getName(), count, i);
            m_params.clear();
            return PSSG::PE_RESULT_CORRUPT_DATA_SOURCE;
        }
        dreTerrainUndergrowthGeneratorParameter entry;
        result = entry.load(parser);
        if (result == PSSG::PE_RESULT_NO_ERROR)
            m_params.push_back(std::move(entry));
    }
    // Entries beyond the announced count are passed over here, so the parser still leaves the
    // element completely.
    if (result == PSSG::PE_RESULT_NO_ERROR)
        result = PSSG::skipRestOfElement(parser);
    return result;
}

PSSG::PResult dreTerrainUndergrowthRessourceLegacy::save(PSSG::PParser& parser)
{
    // The count goes out before the base data and the entries, because attributes belong to the
    // open element and load expects them ahead of its children.
    const int32_t count = int32_t(m_params.size());
    PSSG::PResult result = parser.writeAttribute(s_paramCountIndex, PSSG::PE_ATTRIBUTE_KIND_INT, &count);
    if (result == PSSG::PE_RESULT_NO_ERROR)
        result = PSSG::PObjectSerialization::saveBase(*this, parser);
    for (uint32_t i = 0; i < m_params.size() && result == PSSG::PE_RESULT_NO_ERROR; ++i)
        result = m_params[i].save(parser);
    return result;
}

PSSG::PResult dreTerrainUndergrowthRessourceLegacy::cloneData(PSSG::PObject* clone, PSSG::PLinkHandler* handler)
{
    // The base clones first and the entries follow only if it succeeded, so a failed clone is
    // never given a list.
    const PSSG::PResult result = PSSG::PObject::cloneData(clone, handler);
    if (result == PSSG::PE_RESULT_NO_ERROR)
        static_cast<dreTerrainUndergrowthRessourceLegacy*>(clone)->m_params = m_params;
    return result;
}

bool dreTerrainUndergrowthRessourceLegacy::setParam(uint32_t index,
                                                    const dreTerrainUndergrowthGeneratorParameter& parameter)
{
    if (index >= m_params.size())
        return false;
    // Must be worked out before the assignment below, which overwrites the old entry. A false
    // return means either that no rebuild is needed or that the index was out of range.
    const bool rebuild = m_params[index].needsRebuild(parameter);
    m_params[index] = parameter;
    // The parameter may carry a new mesh name along with the node of an old one, so the node is
    // looked up again from the stored name.
    m_params[index].loadMeshNodeForEditing();
    return rebuild;
}

uint32_t dreTerrainUndergrowthRessourceLegacy::addParam(const dreTerrainUndergrowthGeneratorParameter& parameter)
{
    // The entry is stored as passed, with no mesh lookup; loadMeshNodes or setParam does that
    // later. The return value is the new entry's index, 0 for the first one.
    m_params.push_back(parameter);
    return m_params.size() - 1;
}

void dreTerrainUndergrowthRessourceLegacy::insertParam(uint32_t index,
                                                       const dreTerrainUndergrowthGeneratorParameter& parameter)
{
    // An index past the end appends: with 3 entries, index 5 inserts at 3.
    m_params.insert(index < m_params.size() ? index : m_params.size(), parameter);
}

void dreTerrainUndergrowthRessourceLegacy::removeParam(uint32_t index)
{
    // The order of the remaining entries is not kept, so indices taken before this call may name
    // other entries afterwards and must be looked up again, for example with findParam.
    if (index < m_params.size())
        m_params.removeDontPreserveOrder(index);
}

void dreTerrainUndergrowthRessourceLegacy::loadMeshNodes()
{
    for (dreTerrainUndergrowthGeneratorParameter& entry : m_params)
        entry.loadMeshNodeFromResources();
}

void dreTerrainUndergrowthRessourceLegacy::gatherDependencies(CommonCore::tvVector<CommonCore::tvFileName>& files) const
{
    for (const dreTerrainUndergrowthGeneratorParameter& entry : m_params)
        entry.gatherDependency(files);
}

// When several entries use the same mesh the first one wins. No match gives -1, so the result has
// to be tested before it is used as an unsigned index.
int32_t dreTerrainUndergrowthRessourceLegacy::findParam(const char* meshName) const
{
    for (uint32_t i = 0; i < m_params.size(); ++i)
        if (CommonCore::tvStringUtil::isEqual(m_params[i].meshName.c_str(), meshName))
            return int32_t(i);
    return -1;
}

// ---- Terrain material -------------------------------------------------------------

PSSG::PResult dreTerrainMaterial::load(PSSG::PParser& parser)
{
    // Read before loadContent for the same reason as in the older set: afterwards the parser
    // stands on the children and no longer on this element.
    int32_t count = 0;
    (void)readUint(parser, s_undergrowthCountIndex, count);
    PSSG::PResult result = PSSG::PMaterial::loadContent(parser);
    // The entries follow the material's parameters. The count only bounds
    // them: a corrupt one never sizes anything, and only the entries whose
    // children exist are kept.
    m_undergrowth.clear();
    for (int32_t i = 0; i < count && parser.getCurrentElement() == &dreTerrainUndergrowthGeneratorParameter::s_element;
         ++i)
    {
        dreTerrainUndergrowthGeneratorParameter entry;
        // A broken entry ends the list but doesn't touch result, so the material still loads with
        // the entries read so far. Its outcome depends only on the material's own content and on
        // leaving the element.
        if (entry.load(parser) != PSSG::PE_RESULT_NO_ERROR)
            break;
        m_undergrowth.push_back(std::move(entry));
    }
    // smoothBlend has no attribute in the generator element, so it is derived from the material's
    // name at each load. This has to follow the loop above, and it reaches only the entries read
    // there: one inserted later keeps the value it brings along.
    if (CommonCore::tvStringUtil::isEqual(getName(), c_steppedBlendMaterial))
        for (dreTerrainUndergrowthGeneratorParameter& entry : m_undergrowth)
            entry.smoothBlend = false;
    if (result == PSSG::PE_RESULT_NO_ERROR)
        result = PSSG::skipRestOfElement(parser);
    return result;
}

PSSG::PResult dreTerrainMaterial::save(PSSG::PParser& parser)
{
    // Taken from the list at the moment of saving and written first, so the number load reads
    // matches the entries that follow.
    const int32_t count = int32_t(m_undergrowth.size());
    PSSG::PResult result = parser.writeAttribute(s_undergrowthCountIndex, PSSG::PE_ATTRIBUTE_KIND_INT, &count);
    if (result == PSSG::PE_RESULT_NO_ERROR)
        result = PSSG::PMaterial::save(parser);
    for (uint32_t i = 0; i < m_undergrowth.size() && result == PSSG::PE_RESULT_NO_ERROR; ++i)
        result = m_undergrowth[i].save(parser);
    return result;
}

PSSG::PResult dreTerrainMaterial::cloneData(PSSG::PObject* clone, PSSG::PLinkHandler* handler)
{
    const PSSG::PResult result = PSSG::PMaterial::cloneData(clone, handler);
    if (result == PSSG::PE_RESULT_NO_ERROR)
        static_cast<dreTerrainMaterial*>(clone)->m_undergrowth = m_undergrowth;
    return result;
}

bool dreTerrainMaterial::refreshFromLibraries()
{
    bool changed = false;
    // The call stands on the left of the || on purpose: each entry gets refreshed. With the
    // operands swapped, the first changed entry would short-circuit the calls for all entries
    // after it.
    for (dreTerrainUndergrowthGeneratorParameter& entry : m_undergrowth)
        changed = entry.refreshFromLibraries() || changed;
    return changed;
}

void dreTerrainMaterial::setUndergrowthDensity(uint32_t index, float value)
{
    // Setting the value an entry already has doesn't mark the material as modified. An index out
    // of range is ignored without notice.
    if (index < m_undergrowth.size() && m_undergrowth[index].density != value)
    {
        m_undergrowth[index].density = value;
        m_modified = true;
    }
}

void dreTerrainMaterial::setUndergrowthLayer(uint32_t index, uint8_t layerId)
{
    if (index < m_undergrowth.size() && m_undergrowth[index].layerId != layerId)
    {
        m_undergrowth[index].layerId = layerId;
        m_modified = true;
    }
}

bool dreTerrainMaterial::setUndergrowthHidden(uint32_t index, bool hidden)
{
    // Returns true only when the flag really changed. m_modified is left alone because hidden is
    // not among the attributes that save writes, so toggling it gives nothing new to store.
    if (index >= m_undergrowth.size() || m_undergrowth[index].hidden == hidden)
        return false;
    m_undergrowth[index].hidden = hidden;
    return true;
}

bool dreTerrainMaterial::setUndergrowth(uint32_t index, const dreTerrainUndergrowthGeneratorParameter& parameter)
{
    if (index >= m_undergrowth.size())
        return false;
    // Compared before the old entry is overwritten. The material counts as modified even when no
    // rebuild is needed, for instance after a pure density change, so the return value says
    // nothing about whether a save is due.
    const bool rebuild = m_undergrowth[index].needsRebuild(parameter);
    m_undergrowth[index] = parameter;
    m_undergrowth[index].loadMeshNodeForEditing();
    m_modified = true;
    return rebuild;
}

void dreTerrainMaterial::insertUndergrowth(uint32_t index, const dreTerrainUndergrowthGeneratorParameter& parameter)
{
    const uint32_t at = index < m_undergrowth.size() ? index : m_undergrowth.size();
    // insert hands back the stored entry, and the mesh is looked up on that one; doing it on the
    // parameter is not possible, as it is const.
    m_undergrowth.insert(at, parameter).loadMeshNodeForEditing();
    m_modified = true;
}

void dreTerrainMaterial::gatherUndergrowthDependencies(CommonCore::tvVector<CommonCore::tvFileName>& files) const
{
    for (const dreTerrainUndergrowthGeneratorParameter& entry : m_undergrowth)
        entry.gatherDependency(files);
}

void dreTerrainMaterial::prepareEntries()
{
    // Rises with each call, even when the list is empty or every mesh node stays the same. Two
    // different readings show that a preparation ran in between, not that an entry changed.
    ++m_entryPreparations;
    for (dreTerrainUndergrowthGeneratorParameter& entry : m_undergrowth)
        entry.loadMeshNode();
}

// Uses the editing lookup, so an entry whose mesh can't be found ends up without a node, whereas
// prepareEntries would give it the missing mesh.
void dreTerrainMaterial::reloadUndergrowthMeshes()
{
    for (dreTerrainUndergrowthGeneratorParameter& entry : m_undergrowth)
        entry.loadMeshNodeForEditing();
}

void dreTerrainMaterial::removeUndergrowth(uint32_t index)
{
    if (index < m_undergrowth.size())
    {
        m_undergrowth.remove(index);
        m_modified = true;
    }
}

bool dreTerrainMaterial::swapUndergrowth(uint32_t a, uint32_t b)
{
    // Only entries of the same layer may trade places. Entries on layers 1 and 2 are refused with
    // false, as is any index out of range, and the material then stays unmodified.
    if (a >= m_undergrowth.size() || b >= m_undergrowth.size() || m_undergrowth[a].layerId != m_undergrowth[b].layerId)
        return false;
    std::swap(m_undergrowth[a], m_undergrowth[b]);
    m_modified = true;
    return true;
}

bool dreTerrainMaterial::s_registerElementTypes()
{
    // All element types are registered before any member registration refers to them. The
    // generator and slot elements appear only in this list, since they have no object class behind
    // them to register members for.
    PSSG::PElement* const types[] = {&dreTerrainUndergrowthRessourceLegacy::s_element,
                                     &dreTerrainUndergrowthGeneratorParameter::s_element, &s_element,
                                     &dreTerrainMaterialsLegacy::s_element, &dreTerrainMaterialsLegacy::s_slotElement};
    for (PSSG::PElement* type : types)
        PSSG::PElement::s_register(*type);
    // The chain stops at the first failure, so a false return can mean that the later classes were
    // not tried at all.
    return PSSG::PObjectSerialization::registerMembers<dreTerrainUndergrowthRessourceLegacy>(
               &dreTerrainUndergrowthRessourceLegacy::s_element) &&
           PSSG::PObjectSerialization::registerMembers<dreTerrainMaterial>(&s_element) &&
           PSSG::PObjectSerialization::registerMembers<dreTerrainMaterialsLegacy>(
               &dreTerrainMaterialsLegacy::s_element);
}

// ---- Legacy material set ----------------------------------------------------------

dreTerrainMaterialsLegacy::~dreTerrainMaterialsLegacy() { releaseLinks(); }

// Link requests hand the resolver the address of a slot, to be filled when the link resolves. Each
// one must be released while that address still exists, so this runs before the slot list is
// cleared, before the base drops its data and on destruction. Calling it repeatedly is fine, as
// the slots are simply null by then.
void dreTerrainMaterialsLegacy::releaseLinks()
{
    for (PSSG::PMaterial*& slot : m_materials)
    {
        PSSG::PLinkProxy<PSSG::PMaterial> proxy(&slot);
        (void)PSSG::PLinkResolver::releaseLink(this, proxy);
        slot = nullptr;
    }
    PSSG::PLinkProxy<PSSG::PObject> proxy(&m_undergrowth);
    (void)PSSG::PLinkResolver::releaseLink(this, proxy);
    m_undergrowth = nullptr;
}

void dreTerrainMaterialsLegacy::removeAllUserData()
{
    releaseLinks();
    PSSG::PMaterial::removeAllUserData();
}

PSSG::PResult dreTerrainMaterialsLegacy::load(PSSG::PParser& parser)
{
    // A second load on the same object would otherwise clear the list while the resolver still
    // knows its slots by address.
    releaseLinks();
    // Sized once before any link is asked for: the links fill these slots
    // when they resolve.
    m_materials.clear();
    m_materials.resize(c_slotCount);
    for (PSSG::PMaterial*& slot : m_materials)
        slot = nullptr;
    PSSG::PResult result = PSSG::PE_RESULT_NO_ERROR;
    // Requested ahead of loadBase because the attribute sits on this element, which the parser
    // leaves when it goes on to the children. The pointer itself may be filled later, so nothing
    // here may rely on it yet.
    if (const char* link = PSSG::getTextAttribute(parser, s_undergrowthLinkIndex))
    {
        PSSG::PLinkProxy<PSSG::PObject> proxy(&m_undergrowth);
        result = parser.requestLink(this, link, proxy);
    }
    if (result == PSSG::PE_RESULT_NO_ERROR)
        result = PSSG::PObjectSerialization::loadBase(*this, parser);
    for (uint32_t i = 0; i < c_slotCount && result == PSSG::PE_RESULT_NO_ERROR; ++i)
    {
        // Slots are numbered by the order of their elements. Fewer elements than c_slotCount is
        // not an error; the rest stay null. An element without a material attribute still uses up
        // its number, so if the second of three has none, slots 0 and 2 get links and slot 1 stays
        // null.
        if (parser.getCurrentElement() != &s_slotElement)
            break;
        if (const char* link = PSSG::getTextAttribute(parser, s_slotMaterialIndex))
        {
            PSSG::PLinkProxy<PSSG::PMaterial> proxy(&m_materials[i]);
            result = parser.requestLink(this, link, proxy);
        }
        if (result == PSSG::PE_RESULT_NO_ERROR)
            result = PSSG::leaveElement(parser);
    }
    if (result == PSSG::PE_RESULT_NO_ERROR)
        result = PSSG::skipRestOfElement(parser);
    return result;
}

PSSG::PResult dreTerrainMaterialsLegacy::save(PSSG::PParser& parser)
{
    PSSG::PObject* undergrowth = m_undergrowth;
    PSSG::PLinkProxy<PSSG::PObject> link(&undergrowth);
    PSSG::PResult result = parser.writeLinkAttribute(s_undergrowthLinkIndex, PSSG::PE_ATTRIBUTE_KIND_LINK, &link);
    if (result == PSSG::PE_RESULT_NO_ERROR)
        result = PSSG::PObjectSerialization::saveBase(*this, parser);
    for (uint32_t i = 0; i < m_materials.size() && result == PSSG::PE_RESULT_NO_ERROR; ++i)
    {
        // The proxy needs the address of a PObject pointer, and the slot is a PMaterial pointer,
        // so a converted local stands in for it. Null slots get their element too: load counts
        // positions, and leaving one out would shift every material after it.
        PSSG::PObject* material = m_materials[i];
        PSSG::PLinkProxy<PSSG::PObject> proxy(&material);
        result = parser.beginElement(&s_slotElement);
        if (result == PSSG::PE_RESULT_NO_ERROR)
            result = parser.writeLinkAttribute(s_slotMaterialIndex, PSSG::PE_ATTRIBUTE_KIND_LINK, &proxy);
        if (result == PSSG::PE_RESULT_NO_ERROR)
            result = parser.endEmptyElement();
    }
    return result;
}

void dreTerrainMaterialsLegacy::collectMaterials(CommonCore::tvVector<PSSG::PMaterial*>& list) const
{
    // Null slots are appended as well, so the receiver has to test each pointer.
    for (PSSG::PMaterial* material : m_materials)
        list.push_back(material);
}

dreTerrainUndergrowthRessourceLegacy* dreTerrainMaterialsLegacy::getUndergrowth() const
{
    // The link can name any kind of object, so the type is checked here, once for all users of the
    // older undergrowth set. Null covers both an unset link and one to another type.
    return m_undergrowth != nullptr && m_undergrowth->isTypeOf(&dreTerrainUndergrowthRessourceLegacy::s_element)
               ? static_cast<dreTerrainUndergrowthRessourceLegacy*>(m_undergrowth)
               : nullptr;
}

void dreTerrainMaterialsLegacy::gatherDependencies(CommonCore::tvVector<CommonCore::tvFileName>& files) const
{
    if (const dreTerrainUndergrowthRessourceLegacy* undergrowth = getUndergrowth())
        undergrowth->gatherDependencies(files);
}

void dreTerrainMaterialsLegacy::loadUndergrowthMeshes()
{
    if (dreTerrainUndergrowthRessourceLegacy* undergrowth = getUndergrowth())
        undergrowth->loadMeshNodes();
}

void dreTerrainMaterialsLegacy::s_applyLayerDefaults(PSSG::PMaterial& material)
{
    struct TextureDefault
    {
        const char* m_parameter;
        const char* m_file;
    };
    static constexpr TextureDefault c_textures[] = {{"DiffuseTexture", "default_gray.pgz"},
                                                    {"RoughnessTexture", "default_white.pgz"},
                                                    {"NormalTexture", "default_normal.pgz"}};
    static constexpr std::pair<const char*, float> c_floats[] = {{"TexturePerMeter", 4.0f},
                                                                 {"Metalness", 0.0f},
                                                                 {"BlendSharpness", 80.0f},
                                                                 {"BiasDampen", 50.0f},
                                                                 {"BiasNormalDampen", 50.0f}};
    uint32_t index = 0;
    for (const TextureDefault& texture : c_textures)
    {
        // A parameter the material already has is kept, whatever its value. The defaults only fill
        // gaps, which makes repeated calls harmless to edited values.
        if (material.findParameter(texture.m_parameter, &index) == PSSG::PE_RESULT_NO_ERROR)
            continue;
        // The default texture is taken only if its database is already loaded. Otherwise the
        // parameter isn't added at all, so a later call still finds the gap and can fill it.
        const uint32_t id = WorldExtra::findLoadedDatabase(texture.m_file);
        if (id == 0)
            continue;
        PSSG::PDatabaseReadLock lock(id, true);
        PSSG::PObject* first = nullptr;
        if (lock.getDatabase() != nullptr)
        {
            PSSG::PDatabaseListableIterator walk(lock.getDatabase(), &PSSG::PTexture::s_element);
            first = walk.next();
        }
        // The parameter is added only once there is a texture to put in it, so no empty one is
        // left behind. A negative index means it could not be added.
        if (first != nullptr && material.addParameter(texture.m_parameter) >= 0)
            (void)material.setObject(texture.m_parameter, first);
    }
    for (const auto& [name, value] : c_floats)
        if (material.findParameter(name, &index) != PSSG::PE_RESULT_NO_ERROR && material.addParameter(name) >= 0)
            (void)material.setFloat(name, value);
}

bool dreTerrainMaterialsLegacy::ensureDefaults()
{
    PSSG::PDatabase* database = getDatabase();
    if (database == nullptr)
        return false;
    // Remembers how many slots were there before the resize so that only the new ones are set to
    // null. With 2 existing slots the loop starts at 2, and slots 0 and 1 keep their materials.
    const uint32_t filled = m_materials.size();
    m_materials.resize(c_slotCount);
    for (uint32_t i = filled; i < c_slotCount; ++i)
        m_materials[i] = nullptr;
    for (uint32_t i = 0; i < c_slotCount; ++i)
    {
        if (m_materials[i] != nullptr)
            continue;
        char name[32];
        CommonCore::tvSnprintf(name, sizeof(name), "material_%i", int32_t(i));
        PSSG::PObject* made = database->createAndAddObject(&PSSG::PMaterial::s_element, name);
        // If a material can't be made, this slot and the later ones may stay null, yet the
        // undergrowth set is still created. A true return therefore doesn't promise that each slot
        // is filled.
        if (made == nullptr)
            break;
        auto* material = static_cast<PSSG::PMaterial*>(made);
        material->setEffectFilename("def_terrain.pgz");
        material->setTechnique("TechMain");
        s_applyLayerDefaults(*material);
        m_materials[i] = material;
    }
    // Unlike the materials, the undergrowth set is made anew on each call and replaces the linked
    // one. It is created before the old link is released, so a failure leaves that link as it was.
    PSSG::PObject* undergrowth =
        database->createAndAddObject(&dreTerrainUndergrowthRessourceLegacy::s_element, "undergrowth");
    if (undergrowth == nullptr)
        return false;
    PSSG::PLinkProxy<PSSG::PObject> proxy(&m_undergrowth);
    (void)PSSG::PLinkResolver::releaseLink(this, proxy);
    m_undergrowth = undergrowth;
    return true;
}

dreTerrainMaterialsLegacy* dreTerrainMaterialsLegacy::s_create(const char* path, const char* name,
                                                               PSSG::PResult* result)
{
    PSSG::PResult local = PSSG::PE_RESULT_NO_ERROR;
    // Lets the code below report through one reference, whether or not the caller asked for the
    // result.
    PSSG::PResult& answer = result != nullptr ? *result : local;
    if (path == nullptr || name == nullptr)
    {
        answer = PSSG::PE_RESULT_NULL_POINTER_ARGUMENT;
        return nullptr;
    }
    // Splits at the last slash: "levels/a/set.pgz" gives folder "levels/a" and file "set.pgz". A
    // path without a slash gives an empty folder and is itself the file name.
    const char* slash = std::strrchr(path, '/');
    const std::string folder = slash != nullptr ? std::string(path, size_t(slash - path)) : std::string();
    const char* file = slash != nullptr ? slash + 1 : path;
    const uint32_t id = PSSG::PLinkResolver::createDatabase(file, folder.c_str(), &answer);
    if (id == 0)
        return nullptr;
    // The write lock is held until the function returns, so the set and its defaults are added
    // under it. The returned pointer outlives the lock.
    PSSG::PDatabaseWriteLock lock(id, false);
    PSSG::PDatabase* database = lock.getDatabase();
    if (database == nullptr)
    {
        answer = PSSG::PE_RESULT_UNABLE_TO_ALLOCATE;
        return nullptr;
    }
    PSSG::PObject* made = database->createAndAddObject(&s_element, name, &answer);
    if (made == nullptr)
        return nullptr;
    auto* set = static_cast<dreTerrainMaterialsLegacy*>(made);
    (void)set->ensureDefaults();
    // A new set exists only in memory, so it is marked for the first saveIfModified to write it.
    // The outcome of ensureDefaults is dropped: success here means that the set exists, not that
    // all its defaults do.
    set->m_modified = true;
    answer = PSSG::PE_RESULT_NO_ERROR;
    return set;
}

// Flattens the slots into one material in three passes: create the texture arrays that are still
// missing, copy each slot's parameters under a numbered name, then fill the arrays layer by layer.
// The arrays stay in m_arrays and are reused by later calls; without a database none are created,
// but the parameters are still copied.
void dreTerrainMaterialsLegacy::applyToMaterial(PSSG::PMaterial& target)
{
    static constexpr const char* c_textures[3] = {"DiffuseTexture", "RoughnessTexture", "NormalTexture"};
    static constexpr const char* c_arrays[3] = {"DiffuseTextures", "RoughnessTextures", "NormalTextures"};
    PSSG::PDatabase* database = getDatabase();
    for (uint32_t k = 0; k < 3 && database != nullptr; ++k)
    {
        if (m_arrays[k] != nullptr)
            continue;
        PSSG::PObject* made = database->createAndAddObject(&PSSG::PArrayTexture::s_element, c_arrays[k]);
        if (made == nullptr || !made->isTypeOf(&PSSG::PArrayTexture::s_element))
            continue;
        m_arrays[k] = static_cast<PSSG::PArrayTexture*>(made);
        m_arrays[k]->setIsTransient(true);
        // Bit 1 cleared, bit 5 set: the arrays are filled on the device, not
        // streamed from files.
        m_arrays[k]->setLowRes(m_arrays[k]->getLowRes() & ~0x02u);
        m_arrays[k]->setRenderTargetTexture(true);
    }
    const uint32_t count = m_materials.size();
    for (uint32_t i = 0; i < count; ++i)
    {
        const PSSG::PMaterial* material = m_materials[i];
        if (material == nullptr)
            continue;
        for (uint32_t p = 0; p < material->getParameterCount(); ++p)
        {
            const PSSG::PMaterialParameter* parameter = material->getParameter(p);
            const char* name = parameter->getName().c_str();
            if (name == nullptr)
                continue;
            char suffixed[PSSG::PMaterial::c_maxSuffixedNameLength + 1];
            // The slot number becomes part of the name: "Metalness" from slot 2 turns into
            // "Metalness[2]". A return value that reaches the buffer size means the text was cut,
            // and the parameter is skipped, since a cut name could lose its index and clash with
            // another slot's.
            if (CommonCore::tvSnprintf(suffixed, sizeof(suffixed), "%s[%d]", name, int32_t(i)) >=
                int32_t(sizeof(suffixed)))
                continue;
            const int32_t index = target.addParameter(suffixed);
            if (index < 0)
                continue;
            PSSG::PMaterialParameter* copy = target.getParameter(uint32_t(index));
            (void)copy->copy(*parameter, nullptr);
            // Named after the copy, so that the numbered name is the one that remains whatever the
            // copy brings over from the source parameter.
            copy->setName(suffixed);
        }
    }
    for (uint32_t k = 0; k < 3; ++k)
    {
        PSSG::PArrayTexture* array = m_arrays[k];
        if (array == nullptr)
            continue;
        for (uint32_t i = 0; i < count; ++i)
        {
            // Layer i belongs to slot i, the same number as in the copied parameter names. A slot
            // without a texture leaves its layer unset instead of moving the others up: slot 2's
            // RoughnessTexture goes to layer 2 of RoughnessTextures even if slot 1 has none.
            PSSG::PObject* object = m_materials[i] != nullptr ? m_materials[i]->getObject(c_textures[k]) : nullptr;
            if (object == nullptr || !object->isTypeOf(&PSSG::PTexture::s_element))
                continue;
            auto* texture = static_cast<PSSG::PTexture*>(object);
            // Slot 0 alone decides size and format, with one layer per slot, and has to do so
            // before any setSlice. That is why the slots are walked upwards from 0; textures in
            // other slots must match its shape.
            if (i == 0)
                (void)array->setSizeAndFormatFrom(count, texture);
            // 5 for another shape, 3 when slot 0 gave the array no layers:
            // the layer stays empty.
            (void)array->setSlice(i, texture);
        }
        array->markDirty(3);
        if (target.addParameter(c_arrays[k]) >= 0)
            (void)target.setObject(c_arrays[k], array);
    }
}

bool dreTerrainMaterialsLegacy::areTexturesLoaded() const
{
    // Only a texture without image data makes the answer false. Null slots and parameters without
    // a texture are passed over, so an empty set counts as loaded.
    for (const PSSG::PMaterial* material : m_materials)
    {
        for (uint32_t p = 0; material != nullptr && p < material->getParameterCount(); ++p)
        {
            const PSSG::PObject* object = material->getParameter(p)->getObject();
            if (object != nullptr && object->isTypeOf(&PSSG::PTexture::s_element) &&
                static_cast<const PSSG::PTexture*>(object)->getImageBlock().getData() == nullptr)
                return false;
        }
    }
    return true;
}

// Goes through s_applyLayerDefaults, so it adds parameters that are missing and leaves those
// already present at their current values.
void dreTerrainMaterialsLegacy::resetMaterialDefaults()
{
    for (PSSG::PMaterial* material : m_materials)
        if (material != nullptr)
            s_applyLayerDefaults(*material);
}

PSSG::PResult dreTerrainMaterialsLegacy::cloneData(PSSG::PObject*, PSSG::PLinkHandler*)
{
    // Refused before the base is involved, so neither parameters nor slot links are passed to the
    // clone. Callers have to expect this result for the older set.
    return PSSG::PE_RESULT_FEATURE_NOT_AVAILABLE;
}

PSSG::PResult dreTerrainMaterialsLegacy::saveIfModified(const char* path, uioFileSystemInterface* fileSystem)
{
    // Tested ahead of the arguments, so an unmodified set reports success even with a null path.
    if (!m_modified)
        return PSSG::PE_RESULT_NO_ERROR;
    if (path == nullptr || getDatabase() == nullptr)
        return PSSG::PE_RESULT_NULL_POINTER_ARGUMENT;
    const char* slash = std::strrchr(path, '/');
    const std::string folder = slash != nullptr ? std::string(path, size_t(slash - path)) : std::string();
    const std::string file = slash != nullptr ? std::string(slash + 1) : std::string(path);
    // The dot is searched in the file name alone, so one in a folder name has no effect. For
    // "a.b.pgz" only the last part goes and "a.b" gets the text extension; a name without a dot
    // keeps its full length.
    const size_t dot = file.rfind('.');
    const std::string text = (dot != std::string::npos ? file.substr(0, dot) : file) + c_textExtension;
    // Both copies must be written before the change counts as saved: a
    // failing one keeps the mark, so the next save tries again.
    PSSG::PResult result =
        WorldExtra::saveDatabaseCompressed(getDatabase(), true, file.c_str(), folder.c_str(), fileSystem);
    const PSSG::PResult textResult =
        WorldExtra::saveDatabase(getDatabase(), false, text.c_str(), folder.c_str(), fileSystem);
    // The text copy is attempted even when the compressed one failed, but the error reported is
    // the compressed one's if both fail.
    if (result == PSSG::PE_RESULT_NO_ERROR)
        result = textResult;
    if (result == PSSG::PE_RESULT_NO_ERROR)
        m_modified = false;
    return result;
}

} // namespace Tarvel
