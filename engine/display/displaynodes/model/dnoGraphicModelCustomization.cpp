// dnoGraphicModelCustomization.cpp
// The customisation of placed graphic models: per-model copies of materials
// and painted "Color" streams, kept in the editable-resource database of the
// model's layer and named after the model, applied at every binding, moved
// when the layer's database changes and cleaned when no model owns them.
#include "common/commoncore/tvCrt.h"
#include "engine/display/displaynodes/model/dnoGraphicModel.h"
#include "engine/world/worldcore/wcoPlatform.h"
#include "scenegraph/core/PSSGCloneLinkHandler.h"
#include "scenegraph/core/PSSGDatabase.h"
#include "scenegraph/core/PSSGLinkResolver.h"
#include "scenegraph/renderdata/PSSGDataBlock.h"
#include "scenegraph/renderdata/PSSGRenderDataSource.h"
#include "scenegraph/renderdata/PSSGRenderStream.h"
#include "scenegraph/shading/PSSGMaterial.h"
#include "scenegraph/shading/PSSGRenderInstance.h"
#include "scenegraph/shading/PSSGRenderNode.h"
#include "scenegraph/shading/PSSGShaderInstance.h"
#include "scenegraph/shading/PSSGShaderParameter.h"

#include <cstring>

namespace Tarvel
{
namespace
{
// The names are built in buffers of this size.
constexpr size_t c_nameSize = 1024;
// s_onCustomizationDatabaseLoaded compares this with the start of a database's name and leaves
// every other database untouched.
constexpr const char* c_customDatabasePrefix = "c-";
constexpr const char* c_customBlockTag = "customisationDataBlock";
constexpr const char* c_colourType = "Color";
// Bind flag: the processor-side data goes once the device copy is made.
constexpr uint8_t c_discardLocal = 0x04;

bool isEditor() { return wcoPlatform::getApplicationType() == CommonCore::tvApplicationType_Editor; }

// "<model name>_".
void ownerPrefix(const char* model, char* buffer, size_t size)
{
    (void)CommonCore::tvSnprintf(buffer, size, "%s_", model != nullptr ? model : "");
}

// The render node name of instance cut at its first '$', and the
// instance's position in its node's list.
void instanceKey(const PSSG::PRenderInstance* instance, char* node, size_t size, int32_t& position)
{
    // Both results are set before the early return, so a null instance or one without a node gives
    // an empty node name and position 0. The name builders then still produce a terminated string,
    // such as "rock__customMaterial_0".
    node[0] = '\0';
    position = 0;
    const PSSG::PVisibleRenderNode* owner = instance != nullptr ? instance->getRenderNode() : nullptr;
    if (owner == nullptr)
        return;
    (void)CommonCore::tvSnprintf(node, size, "%s", owner->getName() != nullptr ? owner->getName() : "");
    // Nodes whose names differ only after the '$' share a key: "trunk$1" and "trunk$2" both give
    // "trunk".
    if (char* dollar = std::strchr(node, '$'))
        *dollar = '\0';
    // Counts the instances listed before this one, so the third in a node gets position 2. The
    // position becomes part of the stored object names, so a change in the order of a node's
    // instances makes an existing customisation land on a different instance.
    for (const PSSG::PRenderInstance* other = owner->getFirstRenderInstance(); other != nullptr && other != instance;
         other = other->getNextInNode())
        ++position;
}

// The objects of type in database whose names begin with the owner prefix
// of model, collected first: a database walk ends when its current object
// goes.
template <typename T>
CommonCore::tvVector<T*> ownedObjects(PSSG::PDatabase* database, const PSSG::PElement* type,
                                      PSSG::PDatabase* modelsDatabase, const char* model)
{
    // The list holds plain pointers into the database and stays valid only while the caller holds
    // its lock and has not deleted the objects. Each caller ends with destroy() on it.
    CommonCore::tvVector<T*> objects;
    PSSG::forEachListed<T>(database, type,
                           [&](T* object)
                           {
                               // Ownership is decided by name alone. Passing the models database
                               // lets a model with a longer matching name take the object instead.
                               if (dnoGraphicModel::s_ownsCustomizedObject(modelsDatabase, model, object->getName()))
                                   objects.push_back(object);
                           });
    return objects;
}

// The first stream of source whose render type is "Color".
PSSG::PRenderStream* colourStream(const PSSG::PRenderStreamInstance& instance)
{
    // Sources are searched in index order. applyCustomization appends the painted source at the
    // end, so the mesh's own colour stream is still the one found first.
    for (uint32_t s = 0; s < instance.getSourceCount(); ++s)
    {
        const PSSG::PRenderDataSource* source = instance.getSource(s);
        if (source == nullptr)
            continue;
        for (uint32_t i = 0; i < source->getStreamCount(); ++i)
        {
            PSSG::PRenderStream* stream = source->getStream(i);
            const PSSG::PRenderDataType* type = stream != nullptr ? stream->getRenderType() : nullptr;
            if (type != nullptr && type->getName() != nullptr && std::strcmp(type->getName(), c_colourType) == 0)
                return stream;
        }
    }
    return nullptr;
}

// Gives object a unique name made from base.
void renameUnique(PSSG::PObject* object, const char* base)
{
    // The helper builds the name against the object's own database. When it yields no text, the
    // object keeps its present name.
    PSSG::PDatabaseUniqueNameHelper name(object->getDatabase(), base);
    if (name.getText() != nullptr)
        (void)object->setName(name);
}

// Copies the values of shader into the parameters of material that share
// their name and kind (scalars, vectors, textures).
void copyIntoMaterial(PSSG::PMaterial& material, const PSSG::PShaderInstance& shader)
{
    for (uint32_t i = 0; i < material.getParameterCount(); ++i)
    {
        PSSG::PMaterialParameter* parameter = material.getParameter(i);
        if (parameter == nullptr)
            continue;
        // Parameters are matched by name, as the index in the shader can differ from the one in
        // the material. A negative index means the shader has no such parameter, and the
        // material's own value stays.
        const int32_t index = shader.getParameterIndex(parameter->getName());
        const PSSG::PShaderParameterValue* value = index >= 0 ? shader.getValue(index) : nullptr;
        if (value == nullptr)
            continue;
        // The value's kind and the parameter's type must agree, otherwise nothing is written. A
        // constant meeting a texture parameter, for instance, falls through all four cases and
        // leaves the material as it was.
        const uint32_t type = parameter->getType();
        if (PSSG::isLinkedParameterKind(value->m_kind) && PSSG::isObjectMaterialParameterType(type))
            (void)parameter->setObject(value->getResource(), type, nullptr);
        else if (value->m_kind == PSSG::PSHADERPARAM_CONSTANT && type == PSSG::PMATERIALPARAM_FLOAT)
            parameter->setFloat(value->m_payload.m_floats[0]);
        else if (value->m_kind == PSSG::PSHADERPARAM_CONSTANT && type == PSSG::PMATERIALPARAM_FLOAT3)
            parameter->setFloat3(value->m_payload.m_floats);
        else if (value->m_kind == PSSG::PSHADERPARAM_CONSTANT && type == PSSG::PMATERIALPARAM_FLOAT4)
            parameter->setFloat4(value->m_payload.m_floats);
    }
}

// Sets shader on instance, the previous one back (and the new one deleted)
// when that fails.
bool replaceShader(PSSG::PRenderInstance& instance, PSSG::PShaderInstance* shader)
{
    // Read before setShader, since it is needed to restore the instance when the new shader is
    // refused.
    PSSG::PShaderInstance* previous = instance.getShader();
    if (instance.setShader(shader) == PSSG::PE_RESULT_NO_ERROR)
        return true;
    (void)instance.setShader(previous);
    // The new shader is deleted only after the previous one has been set back. On false the
    // caller's pointer is dead, which is why applyCustomization tracks or fills the shader only
    // after a true result.
    delete shader;
    return false;
}

// Clones the render data sources it meets with their streams and blocks.
class CustomisationCloneHandler final : public PSSG::PCloneLinkHandler
{
public:
    using PSSG::PCloneLinkHandler::PCloneLinkHandler;
    // isTypeOf also accepts derived types. Streams and blocks are the two things a data source
    // needs with it in the new database. moveCustomizationToDatabase clones the sources through
    // this handler and then resolves the links between the copies.
    bool shouldClone(const PSSG::PElement* type) override
    {
        return type != nullptr &&
               (type->isTypeOf(&PSSG::PDataBlock::s_element) || type->isTypeOf(&PSSG::PRenderStream::s_element));
    }
};
} // namespace

// ---- Names -----------------------------------------------------------------------------------

void dnoGraphicModel::generateCustomizedShaderInstanceName(char* buffer, size_t size,
                                                           const PSSG::PRenderInstance* instance) const
{
    char node[c_nameSize];
    int32_t position = 0;
    // The result names a material: applyCustomization links it and expects a PMaterial. For model
    // "rock", the second instance of node "trunk$2" gives "rock_trunk_customMaterial_1". Any
    // change to the format orphans customisations already stored under the old names.
    instanceKey(instance, node, sizeof(node), position);
    (void)CommonCore::tvSnprintf(buffer, size, "%s_%s_customMaterial_%d", getName(), node, position);
}

// Names the older form of a material customisation, a whole shader instance. applyCustomization
// looks it up only to convert what it finds into a material.
void dnoGraphicModel::generateCustomizedRenderInstanceName(char* buffer, size_t size,
                                                           const PSSG::PRenderInstance* instance) const
{
    char node[c_nameSize];
    int32_t position = 0;
    instanceKey(instance, node, sizeof(node), position);
    (void)CommonCore::tvSnprintf(buffer, size, "%s_%s_customRenderInstance_%d", getName(), node, position);
}

// The key is the mesh's block, not the instance, so "rock" with block "mesh1" gives
// "rock_mesh1_customBlock". A null or unnamed block leaves that part empty.
void dnoGraphicModel::generateCustomizedDataBlockName(char* buffer, size_t size, const PSSG::PDataBlock* block) const
{
    (void)CommonCore::tvSnprintf(buffer, size, "%s_%s_customBlock", getName(),
                                 block != nullptr && block->getName() != nullptr ? block->getName() : "");
}

// applyCustomization rebuilds this name from the block of the mesh's own colour stream to find the
// painted one. Instances of one model that share a block therefore share one painted stream.
void dnoGraphicModel::generateCustomizedRenderStreamName(char* buffer, size_t size, const PSSG::PDataBlock* block) const
{
    (void)CommonCore::tvSnprintf(buffer, size, "%s_%s_customRenderStream", getName(),
                                 block != nullptr && block->getName() != nullptr ? block->getName() : "");
}

// Like the other names here it begins with the model's name and an underscore, which is what
// s_ownsCustomizedObject tests. Reset, move and cleaning all depend on that prefix.
void dnoGraphicModel::generateCustomizedRenderDataSourceName(char* buffer, size_t size,
                                                             const PSSG::PDataBlock* block) const
{
    (void)CommonCore::tvSnprintf(buffer, size, "%s_%s_customRenderDataSource", getName(),
                                 block != nullptr && block->getName() != nullptr ? block->getName() : "");
}

bool dnoGraphicModel::s_ownsCustomizedObject(PSSG::PDatabase* modelsDatabase, const char* modelName,
                                             const char* objectName)
{
    if (modelName == nullptr || objectName == nullptr)
        return false;
    char prefix[c_nameSize];
    ownerPrefix(modelName, prefix, sizeof(prefix));
    // The length includes the underscore, so "rock" gives 5 and "rocket_..." does not match.
    const size_t length = std::strlen(prefix);
    if (std::strncmp(objectName, prefix, length) != 0)
        return false;
    // Without a models database the prefix alone decides, and "rock_big_..." then counts as
    // belonging to "rock" as well.
    if (modelsDatabase == nullptr)
        return true;
    // "rock_big_..." belongs to "rock_big", not to "rock".
    bool longer = false;
    PSSG::forEachListed<dnoGraphicModel>(modelsDatabase, &dnoGraphicModel::s_element,
                                         [&](dnoGraphicModel* other)
                                         {
                                             const char* name = other->getName();
                                             // Only names longer than modelName can make a longer
                                             // prefix. For "rock" the length is 5: "rock" itself
                                             // gives 4 + 1 = 5 and is skipped, while "rock_big"
                                             // gives 9 and is tested. Once a longer owner is
                                             // found, the rest of the walk does nothing.
                                             if (longer || name == nullptr || std::strlen(name) + 1 <= length)
                                                 return;
                                             char otherPrefix[c_nameSize];
                                             ownerPrefix(name, otherPrefix, sizeof(otherPrefix));
                                             // With "rock_big" in the database,
                                             // "rock_big_mesh1_customBlock" begins with
                                             // "rock_big_", so the answer for "rock" becomes
                                             // false. The other model need not be customised
                                             // itself for this.
                                             longer =
                                                 std::strncmp(objectName, otherPrefix, std::strlen(otherPrefix)) == 0;
                                         });
    return !longer;
}

// ---- Creation and reset ------------------------------------------------------------------------

uint32_t dnoGraphicModel::createCustomizationDatabase(int32_t flags)
{
    // The layer's resource has to exist before its database id is read below.
    ensureLayerEditableResource();
    // The new kinds are added to those already set, so a model with customised materials keeps
    // them when painting starts.
    m_isCustomized |= flags;
    m_customizationDatabaseId = getLayerEditableResourceDatabaseID();
    return m_customizationDatabaseId;
}

namespace
{
// Unbinds model (keeping and resetting its tree), runs change on its layer's
// customisation database under its write lock (nothing without one) and
// binds the model again when it was bound.
template <typename Change>
void changeCustomization(dnoGraphicModel& model, uint32_t databaseId, Change change)
{
    // Must be read before the unbinding, which would otherwise hide whether the model has to be
    // bound again.
    const bool wasBound = model.isBound();
    // The model lets go of its bound objects before change runs, because change may delete
    // materials, sources or blocks that the render instances are using.
    model.unbindResources(true, true);
    // With id 0 or no database behind it, change is not run at all. The callers clear their bits
    // of m_isCustomized inside change, so those bits then stay set.
    if (databaseId != 0)
    {
        PSSG::PDatabaseWriteLock lock(databaseId, true);
        if (PSSG::PDatabase* database = lock.getDatabase())
            change(database);
    }
    // The write lock ended with the block above. Binding applies the customisation again, and
    // applyCustomization takes its own write lock on the database.
    if (wasBound)
        (void)model.bindResources(true);
}
} // namespace

// Deletes the model's customised objects of the kinds named in flags and clears those kinds. The
// objects are found by name prefix, so all the model's materials go at once;
// resetMaterialCustomization removes a single one.
void dnoGraphicModel::resetCustomization(int32_t flags)
{
    if (m_isCustomized == 0)
        return;
    changeCustomization(
        *this, getLayerEditableResourceDatabaseID(),
        [&](PSSG::PDatabase* database)
        {
            // Records whether anything was really removed, so that the resources are not marked
            // dirty by a reset that found nothing.
            bool deleted = false;
            auto erase = [&](auto objects)
            {
                for (uint32_t i = 0; i < objects.size(); ++i)
                    delete objects[i];
                deleted = deleted || objects.size() != 0;
                objects.destroy();
            };
            if ((flags & DNO_CUSTOMIZATION_MATERIALS) != 0)
                erase(ownedObjects<PSSG::PMaterial>(database, &PSSG::PMaterial::s_element, getDatabase(), getName()));
            if ((flags & DNO_CUSTOMIZATION_RENDER_DATA) != 0)
            {
                // Sources go before blocks: a source takes its streams with it, and those streams
                // refer to the blocks deleted next.
                erase(ownedObjects<PSSG::PRenderDataSource>(database, &PSSG::PRenderDataSource::s_element,
                                                            getDatabase(), getName()));
                erase(ownedObjects<PSSG::PDataBlock>(database, &PSSG::PDataBlock::s_element, getDatabase(), getName()));
            }
            if (deleted)
                setEditableResourcesDirty(true);
            // Only the requested bits are cleared, even if no object was found for them. Resetting
            // materials leaves the render data bit, and with it the painted colours, in force.
            m_isCustomized &= ~flags;
        });
}

// Deletes one customised material of this model. The pointer is only compared with the materials
// the model owns, so one that belongs to another model is left alone.
void dnoGraphicModel::resetMaterialCustomization(PSSG::PMaterial* material)
{
    if ((m_isCustomized & DNO_CUSTOMIZATION_MATERIALS) == 0)
        return;
    changeCustomization(*this, getLayerEditableResourceDatabaseID(),
                        [&](PSSG::PDatabase* database)
                        {
                            CommonCore::tvVector<PSSG::PMaterial*> materials = ownedObjects<PSSG::PMaterial>(
                                database, &PSSG::PMaterial::s_element, getDatabase(), getName());
                            // Tells whether the model still owns a material after this call, which
                            // decides the fate of the materials bit.
                            bool others = false;
                            for (uint32_t i = 0; i < materials.size(); ++i)
                            {
                                if (materials[i] != material)
                                {
                                    others = true;
                                    continue;
                                }
                                // Deleting inside the loop is possible because the loop runs over
                                // the collected list, not over the database.
                                delete material;
                                setEditableResourcesDirty(true);
                            }
                            // With materials A and B, removing A finds B and keeps the bit, so B
                            // is still applied at binding. Removing B afterwards finds no other
                            // and clears it.
                            if (!others)
                                m_isCustomized &= ~DNO_CUSTOMIZATION_MATERIALS;
                            materials.destroy();
                        });
}

// ---- At binding --------------------------------------------------------------------------------------

void dnoGraphicModel::applyCustomization()
{
    // The id is filled in by createCustomizationDatabase or moveCustomizationToDatabase; 0 means
    // there is no database to read from.
    if (m_isCustomized == 0 || m_customizationDatabaseId == 0)
        return;
    // A write lock, although this is mostly a lookup: the pass creates shader instances, converts
    // older objects and renames streams that no longer fit.
    PSSG::PDatabaseWriteLock lock(m_customizationDatabaseId, true);
    PSSG::PDatabase* database = lock.getDatabase();
    if (database == nullptr)
        return;
    char name[c_nameSize];
    for (uint32_t n = 0; n < m_renderList.size(); ++n)
    {
        PSSG::PNode* node = m_renderList.get(n);
        if (!node->isTypeOf(&PSSG::PVisibleRenderNode::s_element))
            continue;
        for (PSSG::PRenderInstance* instance = static_cast<PSSG::PVisibleRenderNode*>(node)->getFirstRenderInstance();
             instance != nullptr; instance = instance->getNextInNode())
        {
            // Both parts below are skipped for other kinds of instance, the materials as well as
            // the colours.
            if (!instance->isTypeOf(&PSSG::PRenderStreamInstance::s_element))
                continue;
            auto* streams = static_cast<PSSG::PRenderStreamInstance*>(instance);
            // The new shader instance is made from this one's shader group, so an instance without
            // a shader gets no customised material.
            PSSG::PShaderInstance* previous = instance->getShader();
            if ((m_isCustomized & DNO_CUSTOMIZATION_MATERIALS) != 0 && previous != nullptr)
            {
                // Both the present and the older name are looked up, and the present form wins
                // when both exist.
                generateCustomizedShaderInstanceName(name, sizeof(name), instance);
                PSSG::PObject* material = database->link(name);
                char oldName[c_nameSize];
                generateCustomizedRenderInstanceName(oldName, sizeof(oldName), instance);
                PSSG::PObject* older = database->link(oldName);
                if (material != nullptr && material->isTypeOf(&PSSG::PMaterial::s_element))
                {
                    // This shader instance is rebuilt at binding from the stored material, so its
                    // name only has to be unique and is not looked up again.
                    PSSG::PDatabaseUniqueNameHelper shaderName(database, "shaderInstanceForCustomizedMaterial");
                    PSSG::PShaderInstance* shader =
                        PSSG::PShaderInstance::create(previous->getShaderGroup(), database, shaderName, nullptr);
                    if (shader != nullptr)
                    {
                        // Transient objects are passed over by s_cleanCustomizationDatabase, which
                        // would otherwise delete this one because its name belongs to no model.
                        shader->setIsTransient(true);
                        (void)shader->setMaterial(static_cast<PSSG::PMaterial*>(material), nullptr);
                        // Tracked only once the instance has accepted it. On failure replaceShader
                        // has already deleted it, and tracking it would keep a dead pointer.
                        if (replaceShader(*instance, shader))
                            trackBindingObject(shader);
                    }
                }
                else if (older != nullptr && older->isTypeOf(&PSSG::PShaderInstance::s_element))
                {
                    // The older form: a customised shader instance becomes a
                    // customised material.
                    auto* oldShader = static_cast<PSSG::PShaderInstance*>(older);
                    // Moves the old object off its name, because the new shader instance is
                    // created under that same name.
                    renameUnique(oldShader, oldName);
                    PSSG::PShaderInstance* shader =
                        PSSG::PShaderInstance::create(previous->getShaderGroup(), database, oldName, nullptr);
                    if (shader != nullptr)
                    {
                        shader->setIsTransient(true);
                        (void)shader->copyParametersFrom(oldShader, nullptr);
                        // The conversion to a material goes ahead only if the instance took the
                        // new shader; otherwise nothing of it is stored.
                        if (replaceShader(*instance, shader))
                        {
                            trackBindingObject(shader);
                            // This branch is reached when name is free or held by something that
                            // is not a material. Such an object is removed so that the clone below
                            // can have the name.
                            if (PSSG::PObject* stale = database->link(name))
                                delete stale;
                            // The mesh's own material supplies the set of parameters for the copy.
                            // Without one, the instance just keeps the shader with the copied
                            // values.
                            if (PSSG::PMaterial* source = previous->getMaterial())
                            {
                                PSSG::PResult result = PSSG::PE_RESULT_NO_ERROR;
                                // Cloned under the name the first branch looks up, so the next
                                // binding finds a material and no longer needs the conversion.
                                PSSG::PObject* copy = source->cloneObject(database, nullptr, &result, name);
                                if (copy != nullptr)
                                {
                                    // Unlike the shader instance, the material is the stored
                                    // customisation and must not count as transient.
                                    copy->setIsTransient(false);
                                    // The clone starts with the mesh's values; those the
                                    // customised shader also has are now written over them.
                                    copyIntoMaterial(*static_cast<PSSG::PMaterial*>(copy), *shader);
                                    (void)shader->setMaterial(static_cast<PSSG::PMaterial*>(copy), nullptr);
                                    setEditableResourcesDirty(true);
                                }
                            }
                        }
                    }
                }
            }
            if ((m_isCustomized & DNO_CUSTOMIZATION_RENDER_DATA) == 0)
                continue;
            // From here on own is the mesh's stream and custom the painted one. An instance
            // without a "Color" stream, or whose stream has no block, has nothing to replace.
            PSSG::PRenderStream* own = colourStream(*streams);
            PSSG::PDataBlock* ownBlock = own != nullptr ? own->getDataBlock() : nullptr;
            if (ownBlock == nullptr)
                continue;
            generateCustomizedRenderStreamName(name, sizeof(name), ownBlock);
            PSSG::PObject* object = database->link(name);
            if (object == nullptr || !object->isTypeOf(&PSSG::PRenderStream::s_element))
                continue;
            auto* custom = static_cast<PSSG::PRenderStream*>(object);
            PSSG::PDataBlock* customBlock = custom->getDataBlock();
            PSSG::PObject* sourceObject = custom->getOwnerObject();
            // An instance reads streams through its sources, so the painted stream is usable only
            // if a render data source owns it.
            if (customBlock == nullptr || sourceObject == nullptr ||
                !sourceObject->isTypeOf(&PSSG::PRenderDataSource::s_element))
                continue;
            auto* customSource = static_cast<PSSG::PRenderDataSource*>(sourceObject);
            // Colours are stored per element, so the painted block must match the mesh exactly.
            // One painted for 500 elements is refused by a mesh that now has 520, as is one of
            // another data type.
            if (customBlock->getElementCount() == ownBlock->getElementCount() &&
                custom->getDataType() == own->getDataType())
            {
                int32_t sourceIndex = -1;
                // A source the instance already holds is reused, so applying the customisation
                // again does not add it twice.
                for (uint32_t s = 0; s < streams->getSourceCount(); ++s)
                    if (streams->getSource(s) == customSource)
                        sourceIndex = int32_t(s);
                // A newly added source is the last one: with two sources before, its index is 2.
                if (sourceIndex < 0 && streams->addSource(customSource, &PSSG::PLinkHandlerLinkResolver::s_singleton) ==
                                           PSSG::PE_RESULT_NO_ERROR)
                    sourceIndex = int32_t(streams->getSourceCount() - 1);
                if (sourceIndex < 0)
                    continue;
                // The slot that read the mesh's colours reads the painted ones.
                for (uint32_t i = 0; i < streams->getStreamCount(); ++i)
                {
                    // Only inputs that read the mesh's colour stream are redirected, to stream 0
                    // of the painted source, so that source must hold the painted colours first.
                    // Positions, normals and other inputs keep their source.
                    const PSSG::PRenderStreamInput input = streams->getInput(i);
                    const PSSG::PRenderDataSource* source = streams->getSource(uint32_t(input.m_source));
                    if (input.m_source >= 0 && source != nullptr && source->getStream(uint32_t(input.m_stream)) == own)
                        (void)streams->setInput(i, sourceIndex, 0);
                }
                (void)streams->settleStreams();
                instance->setChanged(true);
            }
            else
            {
                // Painted for another mesh: renamed for the next cleaning.
                renameUnique(custom, "deleted_stream");
                // The new names drop the model's prefix, so the next binding finds nothing under
                // the old name and the mesh shows its own colours. Nothing is deleted here;
                // s_cleanCustomizationDatabase does that once no model owns the names.
                renameUnique(customBlock, "deleted_dataBlock");
                renameUnique(customSource, "deleted_dataSource");
                setEditableResourcesDirty(true);
            }
        }
    }
}

// ---- Moving and cleaning -----------------------------------------------------------------------------

void dnoGraphicModel::moveCustomizationToDatabase(uint32_t oldId)
{
    if (m_isCustomized == 0)
        return;
    const bool wasBound = isBound();
    // Unlike changeCustomization this passes false for both arguments, so the tree is not kept
    // over the move.
    unbindResources(false, false);
    ensureLayerEditableResource();
    const uint32_t newId = getLayerEditableResourceDatabaseID();
    // Stored even when nothing is moved, so that later bindings read from the database of the
    // present layer.
    m_customizationDatabaseId = newId;
    // Equal ids mean the objects are already in place. Going on would lock one database twice and
    // clone each object beside itself.
    if (oldId != 0 && newId != 0 && oldId != newId)
    {
        PSSG::PDatabaseWriteLock oldLock(oldId, true);
        PSSG::PDatabaseWriteLock newLock(newId, true);
        PSSG::PDatabase* from = oldLock.getDatabase();
        PSSG::PDatabase* to = newLock.getDatabase();
        if (from != nullptr && to != nullptr)
        {
            auto move = [&](auto objects)
            {
                for (uint32_t i = 0; i < objects.size(); ++i)
                {
                    PSSG::PResult result = PSSG::PE_RESULT_NO_ERROR;
                    // The clone keeps the name, which is the only link between the object and its
                    // model. The original is deleted only when the clone exists, so a failed copy
                    // leaves the customisation in the old database.
                    if (objects[i]->cloneObject(to, nullptr, &result, objects[i]->getName()) != nullptr)
                        delete objects[i];
                }
                objects.destroy();
            };
            // Covers customisations still in the older form, which have not yet been turned into
            // materials by a binding.
            move(
                ownedObjects<PSSG::PShaderInstance>(from, &PSSG::PShaderInstance::s_element, getDatabase(), getName()));
            move(ownedObjects<PSSG::PMaterial>(from, &PSSG::PMaterial::s_element, getDatabase(), getName()));
            CommonCore::tvVector<PSSG::PRenderDataSource*> sources = ownedObjects<PSSG::PRenderDataSource>(
                from, &PSSG::PRenderDataSource::s_element, getDatabase(), getName());
            // Sources cannot use the plain clone above, as they have to bring their streams and
            // blocks along. One handler serves all of them, and the links are resolved once at the
            // end.
            CustomisationCloneHandler handler(from, to);
            CommonCore::tvVector<PSSG::PRenderDataSource*> moved;
            for (uint32_t i = 0; i < sources.size(); ++i)
            {
                PSSG::PResult result = PSSG::PE_RESULT_NO_ERROR;
                if (handler.cloneObject(sources[i], to, &result) != nullptr)
                    moved.push_back(sources[i]);
            }
            // The originals are kept until the links of all copies are resolved, because the
            // copies may still refer to them until then. If resolving fails, the original sources
            // stay.
            if (handler.resolveLinks() == PSSG::PE_RESULT_NO_ERROR)
                for (uint32_t i = 0; i < moved.size(); ++i)
                    delete moved[i];
            moved.destroy();
            sources.destroy();
            CommonCore::tvVector<PSSG::PDataBlock*> blocks =
                ownedObjects<PSSG::PDataBlock>(from, &PSSG::PDataBlock::s_element, getDatabase(), getName());
            for (uint32_t i = 0; i < blocks.size(); ++i)
                delete blocks[i];
            blocks.destroy();
        }
    }
    // Both locks have ended by now, so applyCustomization can lock the new database for itself.
    if (wasBound)
        (void)bindResources(true);
}

void dnoGraphicModel::s_cleanCustomizationDatabase(PSSG::PDatabase* modelsDatabase, PSSG::PDatabase* customisation)
{
    if (modelsDatabase == nullptr || customisation == nullptr)
        return;
    // Whether a customised model of the models database owns object.
    auto owned = [&](const PSSG::PObject* object)
    {
        bool found = false;
        PSSG::forEachListed<dnoGraphicModel>(
            modelsDatabase, &dnoGraphicModel::s_element,
            [&](dnoGraphicModel* model)
            {
                // A matching name is not enough: the model must also have a customisation flag
                // set. Objects left behind by a model whose flags were cleared are therefore
                // removed too.
                found = found || (model->getCustomizationFlags() != 0 &&
                                  s_ownsCustomizedObject(modelsDatabase, model->getName(), object->getName()));
            });
        return found;
    };
    // The order matters. Sources come before streams and blocks, so streams that go with their
    // source are already gone when the streams are collected. Materials come after the shader
    // instances that may use them.
    const PSSG::PElement* const types[] = {&PSSG::PShaderInstance::s_element, &PSSG::PRenderDataSource::s_element,
                                           &PSSG::PRenderStream::s_element, &PSSG::PDataBlock::s_element,
                                           &PSSG::PMaterial::s_element};
    for (const PSSG::PElement* type : types)
    {
        // Collected first: a walk ends when its current object goes, and a
        // source takes its streams with it.
        CommonCore::tvVector<PSSG::PObject*> doomed;
        PSSG::forEachListed<PSSG::PObject>(customisation, type,
                                           [&](PSSG::PObject* object)
                                           {
                                               // Transient objects are spared because
                                               // applyCustomization makes them for bound models,
                                               // under names that need not carry an owner's prefix.
                                               if (!object->isTransient() && !owned(object))
                                                   doomed.push_back(object);
                                           });
        for (uint32_t i = 0; i < doomed.size(); ++i)
            delete doomed[i];
        doomed.destroy();
    }
}

void dnoGraphicModel::s_onCustomizationDatabaseLoaded(PSSG::PDatabase* database)
{
    if (database == nullptr || database->getName() == nullptr ||
        std::strncmp(database->getName(), c_customDatabasePrefix, std::strlen(c_customDatabasePrefix)) != 0)
        return;
    const bool editor = isEditor();
    PSSG::forEachListed<PSSG::PDataBlock>(database, &PSSG::PDataBlock::s_element,
                                          [editor](PSSG::PDataBlock* block)
                                          {
                                              // The tag is set in the editor and outside it; only
                                              // the bind flag below depends on the application.
                                              block->setDataTag(c_customBlockTag);
                                              // The flag is added to those already there: 0x01
                                              // becomes 0x05. In the editor the blocks keep their
                                              // processor-side data after the device copy is made.
                                              if (!editor)
                                                  block->setBindFlags(uint8_t(block->getBindFlags() | c_discardLocal));
                                          });
}

} // namespace Tarvel
