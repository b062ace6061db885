// phTerrainCollisionTrees.cpp
#include "engine/physic/phTerrainCollisionTrees.h"

namespace Tarvel
{
// Keeps one record per pair of model and source, each holding its instance matrices in world
// space. Every lookup is a linear search on both pointers that gives -1 when no record matches;
// adding then creates the record, while removing does nothing. Records and matrices are removed by
// moving the last one into the gap, so indices and record pointers must not be kept across a
// removal.
int32_t phTerrainCollisionTrees::findIndex(const void* model, const PSSG::PNode* source) const
{
    for (uint32_t i = 0; i < m_models.size(); ++i)
        if (m_models[i].m_model == model && m_models[i].m_source == source)
            return int32_t(i);
    return -1;
}

const phTerrainCollisionTrees::Model* phTerrainCollisionTrees::findModel(const void* model,
                                                                         const PSSG::PNode* source) const
{
    const int32_t index = findIndex(model, source);
    // The pointer goes into m_models, so use it only until a model is added or removed.
    return index < 0 ? nullptr : &m_models[uint32_t(index)];
}

void phTerrainCollisionTrees::addInstances(const void* model, const PSSG::PNode* source, const PSSG::PMatrix4* matrices,
                                           uint32_t count, const PSSG::PMatrix4& zoneMatrix)
{
    int32_t index = findIndex(model, source);
    if (index < 0)
    {
        Model& entry = m_models.push_back(Model());
        entry.m_model = model;
        entry.m_source = source;
        index = int32_t(m_models.size() - 1);
    }
    Model& entry = m_models[uint32_t(index)];
    entry.m_worldMatrices.reserve(entry.m_worldMatrices.size() + count);
    for (uint32_t i = 0; i < count; ++i)
        entry.m_worldMatrices.push_back(PSSG::PMatrix4::compose(zoneMatrix, matrices[i]));
}

void phTerrainCollisionTrees::removeInstance(const void* model, const PSSG::PNode* source, uint32_t index)
{
    const int32_t found = findIndex(model, source);
    if (found < 0 || index >= m_models[uint32_t(found)].m_worldMatrices.size())
        return;
    // With 5 matrices, removing index 1 puts matrix 4 at index 1 and leaves indices 0 to 3. The
    // record stays even when its last matrix goes.
    m_models[uint32_t(found)].m_worldMatrices.removeDontPreserveOrder(index);
}

void phTerrainCollisionTrees::removeModel(const void* model, const PSSG::PNode* source)
{
    const int32_t found = findIndex(model, source);
    if (found >= 0)
        m_models.removeDontPreserveOrder(uint32_t(found));
}

void phTerrainCollisionTrees::setInstances(const void* model, const PSSG::PNode* source, const PSSG::PMatrix4* matrices,
                                           uint32_t count, const PSSG::PMatrix4& zoneMatrix)
{
    // The old matrices go first, so the matrices argument must not point into this record. With a
    // count of 0 the model ends up without a record, where addInstances alone would leave an empty
    // one.
    removeModel(model, source);
    if (count != 0)
        addInstances(model, source, matrices, count, zoneMatrix);
}

void phTerrainCollisionTrees::clear() { m_models.clear(); }

uint32_t phTerrainCollisionTrees::getInstanceCount() const
{
    uint32_t count = 0;
    for (const Model& entry : m_models)
        count += entry.m_worldMatrices.size();
    return count;
}

} // namespace Tarvel
