// wacPrefabLevelInstance.h
// A prefab placed in a level database (element "PrefabLevelInstance"): a
// scene node that makes its prefab's objects under itself. A level first
// gathers the prefab files its instances depend on into its prefabs context
// and loads them, then relinks and instantiates every instance; the editor
// refreshes the placement of an instance added to a running level.
// Here an instance keeps only the name of the prefab it places: it makes no
// objects yet, and its element reads and writes a node's data only.
#pragma once

#include "common/commoncore/tvExport.h"
#include "common/commoncore/tvString.h"
#include "scenegraph/core/PSSGElement.h"
#include "scenegraph/nodes/PSSGNode.h"

namespace CommonCore
{
class tvResourceHandler;
}

namespace Tarvel
{
class TV_EXPORT wacPrefabLevelInstance : public PSSG::PNode
{
public:
    wacPrefabLevelInstance(PSSG::PDatabase* database, const char* name) : PSSG::PNode(database, name) {}
    const PSSG::PElement* getElement() const override { return &s_element; }
    bool isTypeOf(const PSSG::PElement* type) const override { return s_element.isTypeOf(type); }
    // The editor sets up an instance added to a running level.
    bool isEditorActivated() const override { return true; }

    // The prefab file the instance places ("" for none).
    const char* getAncestorName() const { return m_ancestorName.c_str() != nullptr ? m_ancestorName.c_str() : ""; }
    void setAncestorName(const char* name) { m_ancestorName = name != nullptr ? name : ""; }

    // Names the prefab file to collector, when the instance places one.
    void reportDependencies(CommonCore::tvResourceHandler& collector) const;
    // Links the instance to its loaded prefab and makes its objects; true
    // when every step succeeded (nothing to make here).
    bool relinkAndInstantiate() { return true; }
    // The editor's set-up of an instance added to a running level.
    void refreshPlacement() {}

    // Element "PrefabLevelInstance" (parent "NODE").
    static PSSG::PElement s_element;

private:
    CommonCore::tvString m_ancestorName;
};

} // namespace Tarvel
