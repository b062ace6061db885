// dnoMergeModelPartTask.h
// The work items of a graphic model's merge and deformation meshes, one per
// mesh (merge meshes first): the skin nodes a mesh brings are copied under
// the model's root and bound to its skeleton; cloth parts ("_cloth-node")
// and the skin nodes they drive are gathered for the entity's soft-body
// component. Made, run and emptied within the model's binding steps 1 to 3.
#pragma once

#include "common/commoncore/tvString.h"
#include "common/commoncore/tvVector.h"

namespace PSSG
{
class PNode;
class PSkinNode;
} // namespace PSSG

namespace Tarvel
{
class dnoGraphicModel;
class phActorComponentSoftBody;

// A cloth node and the skin nodes it drives: the mesh's own (its user data)
// while merging, and their copies in the model's database.
struct dnoSoftBodyPart
{
    // The mesh's cloth node, then its copy once made.
    PSSG::PSkinNode* m_clothNode = nullptr;
    CommonCore::tvVector<PSSG::PSkinNode*> m_sourceSkinNodes;
    CommonCore::tvVector<PSSG::PSkinNode*> m_skinNodes;
};

struct dnoMergeModelPartTask
{
    dnoGraphicModel* m_model = nullptr;
    phActorComponentSoftBody* m_softBody = nullptr; // null without one
    PSSG::PNode* m_root = nullptr;
    CommonCore::tvString m_meshName;
    bool m_deformation = false;
    bool m_done = false;
    // The copies made in the model's database.
    CommonCore::tvVector<PSSG::PSkinNode*> m_mergedSkinNodes;
    // Filled only with a soft-body component; owned.
    CommonCore::tvVector<dnoSoftBodyPart*> m_softBodyParts;

    ~dnoMergeModelPartTask()
    {
        for (uint32_t i = 0; i < m_softBodyParts.size(); ++i)
            delete m_softBodyParts[i];
    }
    bool hasMesh() const { return m_model != nullptr && m_root != nullptr && !m_meshName.isEmpty(); }
};

} // namespace Tarvel
