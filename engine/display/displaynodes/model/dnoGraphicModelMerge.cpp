// dnoGraphicModelMerge.cpp
// The merge and deformation meshes of a graphic model (binding states 1 to
// 3): their skin nodes are copied under the model's root and bound to its
// skeleton, deformation meshes reshape the skeleton and give their skin
// texture, and cloth parts get dynamic render nodes for the soft-body
// component. Every failure is local: what cannot be merged is left out.
#include "common/utility/uan/uanFaceSkinNode.h"
#include "engine/display/displaynodes/model/dnoGraphicModel.h"
#include "engine/display/displaynodes/model/dnoMergeModelPartTask.h"
#include "engine/physic/phActorComponentSoftBody.h"
#include "scenegraph/core/PSSGCloneLinkHandler.h"
#include "scenegraph/core/PSSGDatabase.h"
#include "scenegraph/core/PSSGLinkResolver.h"
#include "scenegraph/extra/PSSGExtraNodeQueries.h"
#include "scenegraph/io/PSSGUserAttribute.h"
#include "scenegraph/nodes/PSSGSegmentSet.h"
#include "scenegraph/nodes/PSSGSkeleton.h"
#include "scenegraph/render/PSSGTexture.h"
#include "scenegraph/renderdata/PSSGRenderDataSource.h"
#include "scenegraph/shading/PSSGMaterial.h"
#include "scenegraph/shading/PSSGRenderInstance.h"
#include "scenegraph/shading/PSSGRenderNode.h"
#include "scenegraph/shading/PSSGShaderInstance.h"
#include "scenegraph/shading/PSSGSkinNode.h"

#include <cstring>

namespace Tarvel
{
namespace
{
// Brings the skin nodes of other mesh files into one model in separate steps. prepareMergeTasks
// makes one task per file, runNextMergeTask copies the nodes of one task per call, and
// finishMergeTasks binds the copies to the model's skeleton, drops those that do not fit and
// builds the soft-body nodes. The tasks carry the state from step to step, so finishing must wait
// until all have run. applyDeformationSkinTexture works on the render list, so it reaches merged
// nodes only once they are in it.
constexpr const char* c_clothTag = "_cloth-node";
// Skin nodes of the body that a merged part covers are never merged.
constexpr const char* c_bodyMaterialTag = "body_material-";
// The user attribute that marks a material as skin when its value is 1 or true.
constexpr const char* c_skinAttribute = "isSkin";
constexpr const char* c_diffuseTexture = "DiffuseTexture";
// The texture the base skin wears until a deformation mesh gives its own.
constexpr const char* c_defaultSkinTexture = "default_skin_diff.pgz";
// The technique set on the material copy of a dynamic node, whose vertices the processor rewrites.
constexpr const char* c_cpuTechnique = "TechCpuAnimated";
// Data-block bind flags: rewritten by the processor; data freed once on the
// device.
constexpr uint8_t c_blockDynamic = 0x20;
// Cleared on the blocks of a dynamic node, since the processor must keep the data it goes on
// rewriting.
constexpr uint8_t c_blockDiscardLocal = 0x04;

// False for a null name, so unnamed nodes are treated as having no tag.
bool contains(const char* name, const char* tag) { return name != nullptr && std::strstr(name, tag) != nullptr; }

// The database a mesh file names, or 0.
uint32_t meshDatabase(const char* file)
{
    // A result saying that an object of the same name exists also counts as success, and its id is
    // used. Every other result gives 0, on which the callers give up quietly.
    uint32_t id = 0;
    const PSSG::PResult result = PSSG::PLinkResolver::getDatabase(&id, file, nullptr, false);
    return result == PSSG::PE_RESULT_NO_ERROR || result == PSSG::PE_RESULT_OBJECT_OF_SAME_NAME_EXISTS ? id : 0;
}

// Copies data blocks as well, so that the dynamic copy of a mesh owns
// blocks the processor may rewrite.
class DynamicCloneHandler final : public PSSG::PCloneLinkHandler
{
public:
    using PSSG::PCloneLinkHandler::PCloneLinkHandler;
    // Answers true for data blocks and types derived from them, false for other types and for
    // null. The decision of the base class is replaced, not extended.
    bool shouldClone(const PSSG::PElement* type) override
    {
        return type != nullptr && type->isTypeOf(&PSSG::PDataBlock::s_element);
    }
};

// Null when no unique name can be formed or the object cannot be created. The type must describe
// T, because the cast is unchecked.
template <typename T>
T* createNamed(PSSG::PDatabase* database, const PSSG::PElement* type, const char* base)
{
    PSSG::PDatabaseUniqueNameHelper name(database, base);
    PSSG::PObject* object = name.getText() != nullptr ? database->createAndAddObject(type, name) : nullptr;
    if (object != nullptr)
        object->setIsTransient(true);
    return static_cast<T*>(object);
}

// Takes a unique name in the object's own database. If none can be formed the old name stays, and
// a failure to set it is ignored.
void rename(PSSG::PObject* object, const char* base)
{
    PSSG::PDatabaseUniqueNameHelper name(object->getDatabase(), base);
    if (name.getText() != nullptr)
        (void)object->setName(name);
}

// Whether shader's diffuse texture is the default skin.
bool wearsDefaultSkin(const PSSG::PShaderInstance* shader)
{
    // The default skin is recognised either by the name of the texture or by that of the database
    // holding it. A missing parameter, value or texture means false.
    const int32_t index = shader->getParameterIndex(CommonCore::tvTag(c_diffuseTexture));
    const PSSG::PShaderParameterValue* value = index >= 0 ? shader->getValue(index) : nullptr;
    const PSSG::PObject* texture = value != nullptr ? value->getResource() : nullptr;
    if (texture == nullptr)
        return false;
    const PSSG::PDatabase* database = texture->getDatabase();
    return (texture->getName() != nullptr && std::strcmp(texture->getName(), c_defaultSkinTexture) == 0) ||
           (database != nullptr && database->getName() != nullptr &&
            std::strcmp(database->getName(), c_defaultSkinTexture) == 0);
}
} // namespace

// The model owns its tasks and deletes them here; the vector itself can be filled again.
void dnoGraphicModel::clearMergeTasks()
{
    for (uint32_t i = 0; i < m_mergeTasks.size(); ++i)
        delete m_mergeTasks[i];
    m_mergeTasks.clear();
}

// Drops the tasks of an earlier binding, then lists merge meshes before deformation meshes. Two
// merge files and one deformation file give tasks 0 and 1 without the deformation mark and task 2
// with it.
void dnoGraphicModel::prepareMergeTasks()
{
    clearMergeTasks();
    const CommonCore::tvVector<CommonCore::tvFileName>& merge = m_resources.getMergeMeshes();
    const CommonCore::tvVector<CommonCore::tvFileName>& deformation = m_resources.getDeformationMeshes();
    m_mergeTasks.reserve(merge.size() + deformation.size());
    for (uint32_t pass = 0; pass < 2; ++pass)
    {
        const CommonCore::tvVector<CommonCore::tvFileName>& list = pass == 0 ? merge : deformation;
        for (uint32_t i = 0; i < list.size(); ++i)
        {
            auto* task = new dnoMergeModelPartTask;
            task->m_model = this;
            // Without a soft body the later steps build neither cloth parts nor dynamic nodes.
            task->m_softBody = m_softBody;
            // The root is taken over now, so it must already be there and stay the same until the
            // tasks are finished.
            task->m_root = m_root;
            task->m_meshName = list[i].c_str();
            task->m_deformation = pass == 1;
            m_mergeTasks.push_back(task);
        }
    }
}

namespace
{
// Merges the skin nodes of task's mesh under the model's root.
void mergeMesh(dnoMergeModelPartTask& task, dnoRenderList& renderList)
{
    const uint32_t id = meshDatabase(task.m_meshName.c_str());
    if (id == 0)
        return;
    // Held to the end of the function, because the source nodes are read all through the copying.
    PSSG::PDatabaseReadLock lock(id, true);
    PSSG::PDatabase* mesh = lock.getDatabase();
    if (mesh == nullptr)
        return;
    PSSG::PDatabase* target = task.m_model->getDatabase();

    // A pass of its own before any copying: a driven skin node may be listed before its cloth
    // node, so all parts must be known when the second pass starts.
    if (task.m_softBody != nullptr)
        PSSG::forEachListed<PSSG::PSkinNode>(mesh, &PSSG::PSkinNode::s_element,
                                             [&](PSSG::PSkinNode* skin)
                                             {
                                                 if (!contains(skin->getName(), c_clothTag))
                                                     return;
                                                 auto* part = new dnoSoftBodyPart;
                                                 part->m_clothNode = skin;
                                                 // The skin nodes attached to the cloth node as user
                                                 // data are those it drives. They are kept as source
                                                 // nodes here and matched with their copies below.
                                                 for (PSSG::PObject* data = skin->getFirstUserData(); data != nullptr;
                                                      data = skin->getNextUserData(data))
                                                     if (data->isTypeOf(&PSSG::PSkinNode::s_element))
                                                         part->m_sourceSkinNodes.push_back(
                                                             static_cast<PSSG::PSkinNode*>(data));
                                                 task.m_softBodyParts.push_back(part);
                                             });

    PSSG::forEachListed<PSSG::PSkinNode>(mesh, &PSSG::PSkinNode::s_element,
                                         [&](PSSG::PSkinNode* skin)
                                         {
                                             if (contains(skin->getName(), c_bodyMaterialTag))
                                                 return;
                                             PSSG::PResult result = PSSG::PE_RESULT_NO_ERROR;
                                             // The copy is made in the model's database; if that
                                             // fails, this node is left out and the walk goes on.
                                             PSSG::PNode* copyNode = skin->clone(target, &result);
                                             if (copyNode == nullptr)
                                                 return;
                                             auto* copy = static_cast<PSSG::PSkinNode*>(copyNode);
                                             copy->setIsTransient(true);
                                             // With soft-body parts each copy is matched against
                                             // all of them, as one skin node can be driven by
                                             // several. The else branch further down belongs to
                                             // this test and only flags cloth by name when there
                                             // are no parts.
                                             if (!task.m_softBodyParts.empty())
                                                 for (uint32_t p = 0; p < task.m_softBodyParts.size(); ++p)
                                                 {
                                                     dnoSoftBodyPart* part = task.m_softBodyParts[p];
                                                     bool driven = false;
                                                     // Compares source pointers, not names, so equal
                                                     // names within the mesh cannot be mixed up.
                                                     for (uint32_t k = 0; k < part->m_sourceSkinNodes.size() && !driven;
                                                          ++k)
                                                         driven = part->m_sourceSkinNodes[k] == skin;
                                                     if (skin == part->m_clothNode)
                                                     {
                                                         // Replaces the whole mask, so the cloth copy carries
                                                         // this flag and nothing inherited from its source.
                                                         copy->setNodeMask(dnoGraphicModel::c_flagCloth);
                                                         // From here on the part refers to the copy. A cloth
                                                         // node that was not copied still points into the
                                                         // mesh's database, which is how finishMergeTasks
                                                         // tells them apart.
                                                         part->m_clothNode = copy;
                                                     }
                                                     else if (driven)
                                                         part->m_skinNodes.push_back(copy);
                                                 }
                                             else if (contains(skin->getName(), c_clothTag))
                                                 copy->setNodeMask(dnoGraphicModel::c_flagCloth);
                                             if (task.m_root->addChild(copy) != PSSG::PE_RESULT_NO_ERROR)
                                             {
                                                 delete copy;
                                                 return;
                                             }
                                             // Listed with the task for the joint binding to come,
                                             // and put in the render list at once.
                                             task.m_mergedSkinNodes.push_back(copy);
                                             renderList.pushFront(copy);
                                         });
}

// Points every joint of skin at the node of the same name below root (a
// joint node, whose box grows by the old joint's); face joints too. False
// when one is missing (all are still tried).
bool rebindJoints(PSSG::PSkinNode* skin, PSSG::PNode* root)
{
    // Cleared by the first failure and never set again, while the loops go on through the
    // remaining joints.
    bool complete = true;
    for (uint32_t i = 0; i < skin->getJointCount(); ++i)
    {
        PSSG::PJointNode* old = skin->getJoint(i);
        PSSG::PNode* found = old != nullptr ? dnoGraphicModel::s_findNodeByNodeName(root, old->getName()) : nullptr;
        // The type is tested because setJoint takes a joint node and the cast below is unchecked.
        // A null joint, a missing name and a node of another type all count as missing.
        if (found == nullptr || !found->isTypeOf(&PSSG::PJointNode::s_element))
        {
            complete = false;
            continue;
        }
        // The joint already points below this root, so there is nothing to bind and its box must
        // not be grown by itself.
        if (found == old)
            continue;
        // The box is grown by both corners of the old joint's box in local copies and written back
        // once. A joint shared by several merged meshes thus ends up covering them all.
        PSSG::PVector4 low = found->getBoundsMin();
        PSSG::PVector4 high = found->getBoundsMax();
        PSSG::growBounds(low, high, old->getBoundsMin());
        PSSG::growBounds(low, high, old->getBoundsMax());
        found->setBounds(low, high);
        // The call stands left of the && so that it is made even when an earlier joint has failed.
        complete = skin->setJoint(i, static_cast<PSSG::PJointNode*>(found),
                                  PSSG::PLinkHandlerLinkResolver::s_singleton) == PSSG::PE_RESULT_NO_ERROR &&
                   complete;
    }
    // Face skin nodes hold a second list of joints. These may be any kind of node, so neither the
    // type nor the box is dealt with here.
    if (skin->isTypeOf(&uanFaceSkinNode::s_element))
    {
        auto* face = static_cast<uanFaceSkinNode*>(skin);
        for (uint32_t i = 0; i < face->getFaceJointCount(); ++i)
        {
            PSSG::PNode* old = face->getFaceJoint(i);
            PSSG::PNode* found = old != nullptr ? dnoGraphicModel::s_findNodeByNodeName(root, old->getName()) : nullptr;
            if (found == nullptr)
            {
                complete = false;
                continue;
            }
            // As above, the binding comes before the test of complete, so that it is not skipped
            // after a failure.
            if (found != old)
                complete = face->setFaceJoint(i, found, PSSG::PLinkHandlerLinkResolver::s_singleton) ==
                               PSSG::PE_RESULT_NO_ERROR &&
                           complete;
        }
    }
    return complete;
}

// The local matrix of every named node of the deformation mesh onto the
// node of that name below root.
void copyPose(const char* file, PSSG::PNode* root)
{
    const uint32_t id = meshDatabase(file);
    if (id == 0)
        return;
    // Held while the pose is read from the nodes of the deformation mesh.
    PSSG::PDatabaseReadLock lock(id, true);
    if (lock.getDatabase() == nullptr)
        return;
    PSSG::forEachListed<PSSG::PNode>(
        lock.getDatabase(), &PSSG::PNode::s_element,
        [&](PSSG::PNode* node)
        {
            // Render nodes are passed over, so only the skeleton and other plain nodes are
            // reshaped, not the placement of meshes.
            if (node->getName() == nullptr || node->isTypeOf(&PSSG::PRenderNode::s_element))
                return;
            // Nodes without a counterpart below the root are ignored. If several share a name, the
            // one listed last decides.
            if (PSSG::PNode* target = dnoGraphicModel::s_findNodeByNodeName(root, node->getName()))
                target->setLocalMatrix(node->getLocalMatrix());
        });
}
} // namespace

// Does one task per call, so the caller can spread the copying over time. With three tasks it
// returns false, false and true; with none it returns true at once.
bool dnoGraphicModel::runNextMergeTask()
{
    for (uint32_t i = 0; i < m_mergeTasks.size(); ++i)
    {
        dnoMergeModelPartTask* task = m_mergeTasks[i];
        if (task->m_done)
            continue;
        if (task->hasMesh())
        {
            mergeMesh(*task, m_renderList);
            // The model keeps its own list besides the task's. finishMergeTasks has to remove a
            // rejected node from both.
            for (uint32_t n = 0; n < task->m_mergedSkinNodes.size(); ++n)
                m_mergedNodes.push_back(task->m_mergedSkinNodes[n]);
        }
        // Set also when the task has no mesh or nothing could be merged; otherwise the same task
        // would be picked again on each call.
        task->m_done = true;
        return i + 1 == m_mergeTasks.size();
    }
    return true;
}

namespace
{
// The dynamic copy of a skin node that the soft-body component deforms on
// the processor; its objects are remembered with the model, so that
// unbinding deletes them. Null when it cannot be made.
PSSG::PRenderNode* makeDynamicNode(dnoGraphicModel& model, PSSG::PSkinNode* skin,
                                   CommonCore::tvVector<PSSG::PObject*>& made)
{
    // These checks come before anything is created, so a skin node that does not qualify leaves
    // nothing behind. Only its first render instance is examined, as that is the one made dynamic.
    PSSG::PDatabase* database = model.getDatabase();
    PSSG::PRenderInstance* first = skin->getFirstRenderInstance();
    if (first == nullptr || !first->isTypeOf(&PSSG::PRenderStreamInstance::s_element))
        return nullptr;
    auto* firstStreams = static_cast<PSSG::PRenderStreamInstance*>(first);
    PSSG::PRenderDataSource* source = firstStreams->getSource(0);
    PSSG::PShaderInstance* shader = first->getShader();
    if (source == nullptr || shader == nullptr)
        return nullptr;

    auto* node = createNamed<PSSG::PRenderNode>(database, &PSSG::PRenderNode::s_element, "PRenderNodeDynamic");
    if (node == nullptr)
        return nullptr;
    (void)node->setNickname(skin->getName());

    // The material, drawn with the processor-animated technique.
    PSSG::PShaderInstance* dynamicShader = nullptr;
    // If there is no material, or it or the shader cannot be copied, dynamicShader stays null and
    // the node is still made with the shader its instance brings along.
    if (PSSG::PMaterial* material = shader->getMaterial())
    {
        PSSG::PDatabaseUniqueNameHelper materialName(database, "PMaterialDynamic");
        PSSG::PResult result = PSSG::PE_RESULT_NO_ERROR;
        PSSG::PObject* copy = material->cloneObject(database, nullptr, &result, materialName);
        if (copy != nullptr)
        {
            auto* dynamicMaterial = static_cast<PSSG::PMaterial*>(copy);
            dynamicMaterial->setTechnique(c_cpuTechnique);
            dynamicMaterial->setIsTransient(true);
            // Remembered as soon as it exists, so it is deleted on unbinding even if a later step
            // fails.
            made.push_back(dynamicMaterial);
            PSSG::PDatabaseUniqueNameHelper shaderName(database, "PShaderInstanceDynamic");
            dynamicShader = PSSG::PShaderInstance::create(shader->getShaderGroup(), database, shaderName, &result);
            if (dynamicShader != nullptr)
            {
                dynamicShader->setIsTransient(true);
                made.push_back(dynamicShader);
                (void)dynamicShader->copyParametersFrom(shader, nullptr);
                (void)dynamicShader->setMaterial(dynamicMaterial, nullptr);
            }
        }
    }

    // The source with its streams, blocks and indices, and one stream more:
    // the previous frame's positions.
    DynamicCloneHandler handler(source->getDatabase(), database);
    PSSG::PDatabaseUniqueNameHelper sourceName(database, "PRenderDataSourceDynamic");
    PSSG::PResult result = PSSG::PE_RESULT_NO_ERROR;
    PSSG::PObject* sourceObject = source->cloneObject(database, &handler, &result, sourceName);
    // Both the copied source and the links to its copied parts are needed. On failure source and
    // node are deleted here, while a material and shader already made stay in the list for
    // unbinding.
    if (sourceObject == nullptr || handler.resolveLinks() != PSSG::PE_RESULT_NO_ERROR)
    {
        delete sourceObject;
        delete node;
        return nullptr;
    }
    auto* dynamicSource = static_cast<PSSG::PRenderDataSource*>(sourceObject);
    dynamicSource->setIsTransient(true);
    const uint32_t streamCount = dynamicSource->getStreamCount();
    // The stream count stands for no vertex stream found, since valid indices lie below it.
    uint32_t vertexStream = streamCount;
    for (uint32_t i = 0; i < streamCount; ++i)
    {
        PSSG::PRenderStream* stream = dynamicSource->getStream(i);
        if (stream == nullptr)
            continue;
        rename(stream, "PRenderStreamDynamic");
        stream->setIsTransient(true);
        if (PSSG::PDataBlock* block = stream->getDataBlock())
        {
            // Several streams can share one block. The name given here tells a block already dealt
            // with, so that it is listed for deletion once; 17 is the length of that name, and a
            // suffix added to make it unique is not compared. Blocks of another database are not
            // taken over.
            if (block->getDatabase() == database && std::strncmp(block->getName(), "PDataBlockDynamic", 17) != 0)
            {
                rename(block, "PDataBlockDynamic");
                block->setIsTransient(true);
                made.push_back(block);
            }
            // Blocks of s_st streams lose the dynamic flag and those of all other streams gain it:
            // 0x04 becomes 0x24.
            const bool coordinates = stream->getRenderType() == &PSSG::PRenderDataType::s_st;
            block->setBindFlags(coordinates ? uint8_t(block->getBindFlags() & ~c_blockDynamic)
                                            : uint8_t(block->getBindFlags() | c_blockDynamic));
        }
        // Only the first vertex stream is taken, as the second condition fails once one has been
        // found.
        if (stream->getRenderType() == &PSSG::PRenderDataType::s_vertex && vertexStream == streamCount)
            vertexStream = i;
    }
    if (PSSG::PRenderIndexSource* indices = dynamicSource->getIndexSource())
    {
        rename(indices, "PRenderIndexSourceDynamic");
        indices->setIsTransient(true);
    }
    // If this stream type is not registered, the node is made without the extra stream.
    PSSG::PRenderDataType* previous = PSSG::PRenderDataType::find("PreviousFrameVertex");
    if (vertexStream != streamCount && previous != nullptr &&
        dynamicSource->setStreamCount(streamCount + 1, true) == PSSG::PE_RESULT_NO_ERROR)
    {
        // The streams are fetched again after the count has grown. With three streams at first,
        // the new one has index 3, the old count.
        const PSSG::PRenderStream* positions = dynamicSource->getStream(vertexStream);
        PSSG::PRenderStream* extra = dynamicSource->getStream(streamCount);
        PSSG::PDataBlock* block = extra != nullptr ? extra->getDataBlock() : nullptr;
        const PSSG::PDataBlockStreamDefinition* definition = positions->getStreamDefinition();
        const PSSG::PDataBlock* from = positions->getDataBlock();
        // The new block holds one element for each position of the source stream, in the same data
        // type, and nothing else. If it cannot be set up, it stays as it is and the node is still
        // finished.
        if (block != nullptr && definition != nullptr && from != nullptr &&
            block->initSingleStream(from->getElementCount(), definition->m_dataType, previous) ==
                PSSG::PE_RESULT_NO_ERROR)
        {
            rename(extra, "PRenderStreamDynamic");
            rename(block, "PDataBlockDynamic");
            extra->setIsTransient(true);
            block->setIsTransient(true);
            made.push_back(block);
            block->setBindFlags(uint8_t(block->getBindFlags() | c_blockDynamic));
            // The previous positions start out equal to the current ones. The source may be
            // interleaved while the new block is packed: with a size of 12 and a stride of 32,
            // element 2 is copied from byte 64 to byte 24.
            const auto* in = static_cast<const uint8_t*>(positions->getDataAddress());
            auto* out = static_cast<uint8_t*>(block->getData());
            const uint32_t size = definition->m_dataType->m_elementSize;
            if (in != nullptr && out != nullptr)
                for (uint32_t e = 0; e < from->getElementCount(); ++e)
                    std::memcpy(out + size_t(e) * size, in + size_t(e) * definition->m_stride, size);
        }
    }
    // The set that holds the dynamic source (and destroys it with itself).
    auto* set = createNamed<PSSG::PSegmentSet>(database, &PSSG::PSegmentSet::s_element, "segmentSetDynamic");
    // Either the set or the source goes on the list, never both, because the set destroys its
    // source and it would otherwise be deleted twice.
    if (set != nullptr && set->setSegmentCount(1) == PSSG::PE_RESULT_NO_ERROR &&
        set->setSegment(0, dynamicSource) == PSSG::PE_RESULT_NO_ERROR)
        made.push_back(set);
    else
    {
        delete set;
        made.push_back(dynamicSource);
    }

    // The skin node's instances; the first reads the dynamic source with the
    // dynamic shader.
    for (PSSG::PRenderInstance* instance = skin->getFirstRenderInstance(); instance != nullptr;
         instance = instance->getNextInNode())
    {
        // An instance that cannot be copied or added is left out, and the others still follow.
        PSSG::PObject* copy = instance->cloneObject(database, nullptr, &result, nullptr);
        if (copy == nullptr)
            continue;
        copy->setIsTransient(true);
        auto* copied = static_cast<PSSG::PRenderInstance*>(copy);
        if (node->addRenderInstance(copied) != PSSG::PE_RESULT_NO_ERROR)
        {
            delete copied;
            continue;
        }
        // Compared with the skin node's own first instance, so the copies of the later ones keep
        // their sources and shaders.
        if (instance != first || !copied->isTypeOf(&PSSG::PRenderStreamInstance::s_element))
            continue;
        auto* streams = static_cast<PSSG::PRenderStreamInstance*>(copied);
        (void)streams->setSource(0, dynamicSource, &PSSG::PLinkHandlerLinkResolver::s_singleton);
        (void)streams->setIndices(&PSSG::PLinkHandlerLinkResolver::s_singleton, dynamicSource);
        // Goes over the streams once more, now including the added one, so that the local data of
        // every block stays available to the processor.
        for (uint32_t i = 0; i < dynamicSource->getStreamCount(); ++i)
            if (PSSG::PRenderStream* stream = dynamicSource->getStream(i))
                if (PSSG::PDataBlock* block = stream->getDataBlock())
                    block->setBindFlags(uint8_t(block->getBindFlags() & ~c_blockDiscardLocal));
        // With a dynamic shader the instance is switched to it; otherwise the streams are matched
        // again for the shader it already has, because its source has changed. Either way the
        // streams are settled last.
        if (dynamicShader != nullptr)
            (void)streams->setShader(dynamicShader);
        else
            (void)streams->matchStreams(false);
        (void)streams->settleStreams();
    }
    // Flags and box come from the skin node. The caller owns the new node until it is added below
    // the root.
    node->setNodeMask(skin->getNodeMask());
    node->setBounds(skin->getBoundsMin(), skin->getBoundsMax());
    return node;
}
} // namespace

// Goes through the tasks in their order, so deformation meshes come after all merge meshes and a
// later one overrides the pose of an earlier one.
void dnoGraphicModel::finishMergeTasks()
{
    for (uint32_t t = 0; t < m_mergeTasks.size(); ++t)
    {
        dnoMergeModelPartTask* task = m_mergeTasks[t];
        if (!task->hasMesh())
            continue;
        // Runs backwards, as a rejected node is removed from this very list within the loop.
        for (uint32_t i = task->m_mergedSkinNodes.size(); i-- > 0;)
        {
            PSSG::PSkinNode* skin = task->m_mergedSkinNodes[i];
            // A skin node with even one missing joint is taken out of every list that mentions it
            // and only then deleted, so that no list keeps a dangling pointer.
            if (rebindJoints(skin, m_root))
                continue;
            for (uint32_t p = task->m_softBodyParts.size(); p-- > 0;)
            {
                dnoSoftBodyPart* part = task->m_softBodyParts[p];
                // Without its cloth node a part has nothing to simulate, so the whole part goes.
                // If only a driven node is lost, the part stays and forgets that node.
                if (part->m_clothNode == skin)
                {
                    delete part;
                    task->m_softBodyParts.remove(p);
                    continue;
                }
                for (uint32_t s = part->m_skinNodes.size(); s-- > 0;)
                    if (part->m_skinNodes[s] == skin)
                        part->m_skinNodes.remove(s);
            }
            (void)m_renderList.remove(skin);
            task->m_mergedSkinNodes.remove(i);
            for (uint32_t n = m_mergedNodes.size(); n-- > 0;)
                if (m_mergedNodes[n] == skin)
                    m_mergedNodes.remove(n);
            delete skin;
        }
        // The pose is copied after the joints are bound, and also when all skin nodes of this mesh
        // were rejected.
        if (task->m_deformation)
            copyPose(task->m_meshName.c_str(), m_root);
        if (task->m_softBody == nullptr)
            continue;
        for (uint32_t p = 0; p < task->m_softBodyParts.size(); ++p)
        {
            dnoSoftBodyPart* part = task->m_softBodyParts[p];
            // Only a cloth node that was copied here takes part.
            if (part->m_clothNode == nullptr || part->m_clothNode->getDatabase() != getDatabase())
                continue;
            CommonCore::tvVector<PSSG::PRenderNode*> dynamicNodes;
            for (uint32_t s = 0; s < part->m_skinNodes.size(); ++s)
            {
                PSSG::PSkinNode* skin = part->m_skinNodes[s];
                // The component decides whether this pair of cloth and skin can be used; a skin
                // node that fails gets no dynamic copy.
                if (task->m_softBody->checkMesh(part->m_clothNode, skin) != phActorComponentSoftBody::c_meshUsable)
                    continue;
                // The objects made along the way go to m_bindingObjects, the node itself to
                // m_dynamicNodes below.
                PSSG::PRenderNode* node = makeDynamicNode(*this, skin, m_bindingObjects);
                if (node == nullptr)
                    continue;
                // A node that cannot be added is deleted at once; its helper objects stay in
                // m_bindingObjects until unbinding.
                if (m_root->addChild(node) != PSSG::PE_RESULT_NO_ERROR)
                {
                    delete node;
                    continue;
                }
                m_dynamicNodes.push_back(node);
                m_renderList.pushFront(node);
                dynamicNodes.push_back(node);
            }
            // A part is registered only when each of its skin nodes has a dynamic copy: three skin
            // nodes with two copies give no registration. Equal counts also mean that none was
            // skipped, so the two lists in the record match index by index.
            if (dynamicNodes.size() != 0 && dynamicNodes.size() == part->m_skinNodes.size())
            {
                auto* record = new dnoSoftBodyRegistration;
                record->m_clothNode = part->m_clothNode;
                for (uint32_t n = 0; n < dynamicNodes.size(); ++n)
                    record->m_dynamicNodes.push_back(dynamicNodes[n]);
                for (uint32_t s = 0; s < part->m_skinNodes.size(); ++s)
                    record->m_skinNodes.push_back(part->m_skinNodes[s]);
                // The model keeps the record, which holds plain pointers to nodes that must
                // outlive it.
                m_softBodyRegistrations.push_back(record);
            }
            dynamicNodes.destroy();
        }
    }
}

void dnoGraphicModel::applyDeformationSkinTexture()
{
    const CommonCore::tvVector<CommonCore::tvFileName>& deformation = m_resources.getDeformationMeshes();
    // Only the first deformation mesh is asked for its skin texture; without one the model keeps
    // the default.
    if (deformation.size() == 0)
        return;
    const uint32_t id = meshDatabase(deformation[0].c_str());
    if (id == 0)
        return;
    // Held to the end, because skinShader points into this database and is read until the last
    // instance is done.
    PSSG::PDatabaseReadLock lock(id, true);
    if (lock.getDatabase() == nullptr)
        return;
    PSSG::PShaderInstance* skinShader = nullptr;
    PSSG::forEachListed<PSSG::PShaderInstance>(lock.getDatabase(), &PSSG::PShaderInstance::s_element,
                                               [&](PSSG::PShaderInstance* shader)
                                               {
                                                   // The walk cannot be stopped early, so this test
                                                   // keeps the first match and passes over the rest.
                                                   if (skinShader != nullptr)
                                                       return;
                                                   const PSSG::PUserAttribute* skin =
                                                       PSSG::PUserAttributeList::s_findAttribute(shader->getMaterial(),
                                                                                                 c_skinAttribute);
                                                   if (skin != nullptr && (skin->getInt() == 1 || skin->getBool()))
                                                       skinShader = shader;
                                               });
    // A skin shader without a diffuse texture parameter has nothing to give, so nothing is
    // changed.
    if (skinShader == nullptr || skinShader->getParameterIndex(CommonCore::tvTag(c_diffuseTexture)) < 0)
        return;
    for (uint32_t i = 0; i < m_renderList.size(); ++i)
    {
        PSSG::PNode* node = m_renderList.get(i);
        if (!node->isTypeOf(&PSSG::PVisibleRenderNode::s_element))
            continue;
        for (PSSG::PRenderInstance* instance = static_cast<PSSG::PVisibleRenderNode*>(node)->getFirstRenderInstance();
             instance != nullptr; instance = instance->getNextInNode())
        {
            PSSG::PShaderInstance* shader = instance->getShader();
            // Parameters are only copied between shaders of the same group, and only onto
            // instances still wearing the default skin, so a part with a texture of its own keeps
            // it.
            if (shader == nullptr || shader->getShaderGroup() != skinShader->getShaderGroup() ||
                !wearsDefaultSkin(shader))
                continue;
            // A shader from another database may serve other models too. It is copied into this
            // model's database first, so that the new texture shows on this model alone.
            if (shader->getDatabase() != getDatabase())
            {
                PSSG::PResult result = PSSG::PE_RESULT_NO_ERROR;
                PSSG::PObject* copy = shader->clone(getDatabase(), &result);
                if (copy == nullptr)
                    continue;
                copy->setIsTransient(true);
                // Registered for removal on unbinding before the instance is pointed at it.
                trackBindingObject(copy);
                shader = static_cast<PSSG::PShaderInstance*>(copy);
                (void)instance->setShader(shader);
            }
            (void)skinShader->copyParametersTo(shader, nullptr);
        }
    }
}

} // namespace Tarvel
