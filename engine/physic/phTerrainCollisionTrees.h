// phTerrainCollisionTrees.h
// The collision set of the trees of one terrain zone: per tree model, the
// world matrices of its instances, kept in step with the zone's instance
// arrays (added, one removed by index with the last moving into its place,
// a model dropped, all cleared, all re-seated after a snap). The physics
// scene builds its static shapes from these records. Changed only while the
// zone's database is write-locked, like the zone itself.
#pragma once

#include "common/commoncore/tvExport.h"
#include "common/commoncore/tvVector.h"
#include "scenegraph/nodes/PSSGNode.h"

#include <cstdint>

namespace Tarvel
{
class TV_EXPORT phTerrainCollisionTrees
{
public:
    struct Model
    {
        const void* m_model = nullptr;         // the model's description (the key with the source)
        const PSSG::PNode* m_source = nullptr; // the model's root node
        CommonCore::tvVector<PSSG::PMatrix4> m_worldMatrices;
    };

    // Appends count instances (relative to zoneMatrix) of the model.
    void addInstances(const void* model, const PSSG::PNode* source, const PSSG::PMatrix4* matrices, uint32_t count,
                      const PSSG::PMatrix4& zoneMatrix);
    // Drops the instance at index (the last moves into its place); nothing
    // for an unknown model or index.
    void removeInstance(const void* model, const PSSG::PNode* source, uint32_t index);
    void removeModel(const void* model, const PSSG::PNode* source);
    // Replaces the model's instances (after a snap).
    void setInstances(const void* model, const PSSG::PNode* source, const PSSG::PMatrix4* matrices, uint32_t count,
                      const PSSG::PMatrix4& zoneMatrix);
    void clear();

    uint32_t getModelCount() const { return m_models.size(); }
    const Model* findModel(const void* model, const PSSG::PNode* source) const;
    // Instances over every model.
    uint32_t getInstanceCount() const;

private:
    int32_t findIndex(const void* model, const PSSG::PNode* source) const;

    CommonCore::tvVector<Model> m_models;
};

} // namespace Tarvel
