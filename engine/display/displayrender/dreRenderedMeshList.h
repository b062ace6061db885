// dreRenderedMeshList.h
// A named list of scene objects that the render tasks draw without culling
// them through a visibility zone: each object at most once. Long lists keep
// an index beside the array so that adding and removing stay constant time.
// The list takes no lock: its owner serialises every change.
#pragma once

#include "common/commoncore/tvExport.h"
#include "common/commoncore/tvString.h"
#include "common/commoncore/tvVector.h"

#include <cstdint>
#include <unordered_map>

namespace PSSG
{
class PNode;
}

namespace Tarvel
{
class TV_EXPORT dreRenderedMeshList
{
public:
    explicit dreRenderedMeshList(const char* name);
    ~dreRenderedMeshList();
    dreRenderedMeshList(const dreRenderedMeshList&) = delete;
    dreRenderedMeshList& operator=(const dreRenderedMeshList&) = delete;

    const char* getName() const { return m_name.c_str(); }
    // Adds node unless listed; false for null or when it was listed.
    bool add(PSSG::PNode* node);
    // False when node was not listed. The last entry takes its place.
    bool remove(const PSSG::PNode* node);
    bool contains(const PSSG::PNode* node) const;
    void clear();
    uint32_t size() const { return m_nodes.size(); }
    PSSG::PNode* get(uint32_t index) const { return m_nodes[index]; }

private:
    // Lists longer than this index their entries.
    static constexpr uint32_t c_indexFrom = 32;

    // The entry's position, or -1.
    int64_t find(const PSSG::PNode* node) const;

    CommonCore::tvString m_name;
    CommonCore::tvVector<PSSG::PNode*> m_nodes;
    // Position of each listed node; null while the list is short.
    std::unordered_map<const PSSG::PNode*, uint32_t>* m_index = nullptr;
};

} // namespace Tarvel
