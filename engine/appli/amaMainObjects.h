// amaMainObjects.h
// The editor's table of main-object types: for each scene-graph element type
// that the editor shows, whether it is visible and pickable and the callbacks
// that draw it. The table is one fixed list in amaMainObjects.cpp; lookups
// also find a type through its nearest listed ancestor. Main thread only.
#pragma once

#include "scenegraph/core/PSSGElement.h"
#include "scenegraph/core/PSSGObject.h"

namespace PSSG
{
class PNode;
}

#include <cstdint>

namespace Tarvel
{
// The options of the editor's drawing pass.
struct amaDrawOptions
{
    // The debug view's flag word (0x80: links to streaming zones, 0x100:
    // links from zones to their manual objects, ...).
    uint32_t m_flags = 0;
};

// A drawing callback: true when it drew something.
using amaMainObjectCallback = bool (*)(PSSG::PObject* object, const amaDrawOptions* options);
// The node that places an object in the editor, or null.
using amaMainObjectRootGetter = PSSG::PNode* (*)(PSSG::PObject* object);

struct amaMainObjectDefinition
{
    const PSSG::PElement* m_element;
    // [0] visible, [1] pickable, [2] kept as authored.
    uint8_t m_flags[3];
    // [0] the main drawing, [1] drawn before it, [2] the selected drawing.
    amaMainObjectCallback m_callbacks[3];
    amaMainObjectRootGetter m_getRoot;
};

// A node type that is the root of a main object. The table of them is fixed;
// the visibility filter is the one field that changes (the editor's filters
// save and restore it).
struct amaMainRootNodeDefinition
{
    const PSSG::PElement* m_element;
    // Nodes of the type pass the editor's visibility filter; a particle
    // system's particle render node is hidden in the editor without it.
    uint8_t m_visibilityFilter;
    // The object refresh decides the editor hide bit of nodes of the type
    // (s_shouldHideMainObjectRenderNode).
    uint8_t m_hideRenderNode;
};

class amaMainObjects
{
public:
    // The root-node types, in lookup order.
    static constexpr uint32_t c_rootNodeDefinitionCount = 22;

    // True when node is of a root-node type, or carries the user data of an
    // entity, a visibility zone or a streaming zone; false for null.
    static bool s_isRootNodeObject(const PSSG::PNode* node);
    // The definition of the first root-node type that node is of; null
    // when none (or node is null). Main thread only.
    static amaMainRootNodeDefinition* s_getRootNodeDefinition(const PSSG::PNode* node);
    // The definition at index (below c_rootNodeDefinitionCount), or null.
    static amaMainRootNodeDefinition* s_getRootNodeDefinition(uint32_t index);
    // Whether the render nodes of node's object are to be hidden in the
    // editor: never.
    static bool s_shouldHideMainObjectRenderNode(const amaMainRootNodeDefinition* definition, const PSSG::PNode* node);

    // The definition of element or of its nearest listed ancestor; null when
    // none (or element is null).
    static const amaMainObjectDefinition* s_getMainObjectDefinition(const PSSG::PElement* element);
    // The editor's drawing of one object: when its type is listed and
    // visible, and a node passes s_checkNodeVisibilityFlags, the second
    // callback, then the first, whose answer it returns; false otherwise.
    static bool s_drawVisual(PSSG::PObject* object, const amaDrawOptions* options);
    // The drawing of a selected object: the third callback when the type's
    // first flag is set and a node passes the check; false otherwise.
    static bool s_drawVisualSelected(PSSG::PObject* object, const amaDrawOptions* options);
    // Whether the editor draws and picks node: not when its mask has a bit
    // of 0xC0004 or the bit 0x1000 (no drawable), nor when it is a scene
    // object switched invisible.
    static bool s_checkNodeVisibilityFlags(const PSSG::PNode* node);
    // The prefab instance that made object (see wacPrefabUtils), or null.
    static PSSG::PObject* s_getAssociatedPrefabInstance(const PSSG::PObject* object);
};

} // namespace Tarvel
