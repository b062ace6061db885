// wacPrefabLevelInstance.cpp
#include "engine/world/worldactor/wacPrefabLevelInstance.h"

#include "common/commoncore/tvFileName.h"
#include "common/commoncore/tvResourceHandler.h"
#include "common/commoncore/tvString.h"
#include "engine/display/displaytool/dtoDebugDrawManager.h"
#include "engine/world/worldactor/wacEntity.h"
#include "engine/world/worldcore/wcoLogManager.h"
#include "engine/world/worldgame/wgaLevel.h"
#include "scenegraph/core/PSSGDatabase.h"
#include "scenegraph/core/PSSGLinkResolver.h"
#include "scenegraph/io/PSSGParser.h"
#include "scenegraph/nodes/PSSGTraversal.h"
#include "scenegraph/shading/PSSGCompileNode.h"

#include <cfloat>
#include <cstring>

namespace Tarvel
{
namespace
{
// Recomputes the global matrices below the instance node (row vectors: the
// local matrix, then the parent's global one); compiled nodes keep their own.
class GlobalMatrixWalk final : public PSSG::PTraversal
{
public:
    // The walk visits a parent before its children, so each child composes with a matrix that is
    // already new. It does not refresh nodes above the start node.
    void run(PSSG::PNode* node) { (void)traverseDepthFirstRecurse(node, nullptr); }
    PTraversalContinueType preTraversalCallback(PSSG::PNode* node, PSSG::PTraversalContext*) override
    {
        // The local matrix applies first: with plain shifts, a parent at x = 100 and a local 3
        // give 103. A node without a parent uses its local matrix as its global one.
        const PSSG::PNode* parent = node->getParent();
        node->setGlobalMatrix(parent != nullptr
                                  ? PSSG::PMatrix4::compose(parent->getGlobalMatrix(), node->getLocalMatrix())
                                  : node->getLocalMatrix());
        // A compiled node gets its own new matrix before the walk turns back; only its children
        // are skipped.
        return node->isTypeOf(&PSSG::PCompileNode::s_element) ? PE_TRAVERSAL_SKIP_CHILDREN : PE_TRAVERSAL_CONTINUE;
    }
};
} // namespace

wacPrefabLevelInstance::wacPrefabLevelInstance(PSSG::PDatabase* database, const char* name)
    : wacPrefabTree(database, name)
{
    // The made objects are children of the node: a clone makes its own.
    setNodeMask(getNodeMask() | PSSG::PNode::c_nodeMaskDoNotCloneChildren);
    setInstanceMode(true);
    // This is the owner node that wacPrefabNode::instantiate reaches by climbing the tree, and
    // under which the made nodes are placed.
    if (getRoot() != nullptr)
        getRoot()->setOwnerNode(this);
}

wacPrefabLevelInstance::~wacPrefabLevelInstance()
{
    // undo needs the element tree, which belongs to the base class and therefore still exists
    // while this body runs.
    if (m_instantiated)
        (void)undo();
}

const PSSG::PElement* wacPrefabLevelInstance::getElement() const { return &s_element; }

bool wacPrefabLevelInstance::isTypeOf(const PSSG::PElement* type) const { return s_element.isTypeOf(type); }

// Gives an empty string rather than null when there is no root, so callers can test the first
// character directly.
const char* wacPrefabLevelInstance::getAncestorName() const
{
    return getRoot() != nullptr ? getRoot()->getAncestorName() : "";
}

void wacPrefabLevelInstance::reportDependencies(CommonCore::tvResourceHandler& collector) const
{
    if (getAncestorName()[0] == 0)
        return;
    const CommonCore::tvFileName fileName(getAncestorName());
    collector.registerResource(CommonCore::tvFileNameRef(fileName));
}

void wacPrefabLevelInstance::removeAllUserData()
{
    releaseElementLinks();
    PSSG::PNode::removeAllUserData();
}

void wacPrefabLevelInstance::releaseElementLinks()
{
    wacPrefabTree::releaseElementLinks();
    for (uint32_t i = 0; i < getElementCount(); ++i)
        getRegisteredElement(i)->releaseLinks();
}

// ---- Placing --------------------------------------------------------------------------

wacPrefabLevelInstance* wacPrefabLevelInstance::s_create(PSSG::PDatabase* database, PSSG::PNode* parent,
                                                         wacPrefabAsset* asset, const char* name)
{
    // The object is created in and added to the parent's own database, hence the test that the
    // parent has one.
    if (database == nullptr || parent == nullptr || asset == nullptr || parent->getDatabase() == nullptr)
        return nullptr;
    const char* assetDatabase = asset->getDatabase() != nullptr ? asset->getDatabase()->getName() : "";
    CommonCore::tvString base;
    if (name != nullptr && name[0] != 0)
        base = name;
    else
    {
        base = "Prefab_";
        // Only the last dot cuts the name: an asset database called "lamp.v2.xml" gives
        // "Prefab_lamp.v2". Without a dot the whole name is used.
        const char* dot = std::strrchr(assetDatabase, '.');
        base.peq(assetDatabase, dot != nullptr ? uint32_t(dot - assetDatabase) : uint32_t(std::strlen(assetDatabase)));
    }
    PSSG::PDatabaseUniqueNameHelper unique(database, base.c_str());
    if (unique.getText() == nullptr)
        return nullptr;
    PSSG::PDatabase* target = parent->getDatabase();
    PSSG::PObject* object = target->createObject(&s_element, unique.getText(), nullptr);
    if (object == nullptr)
        return nullptr;
    // Until addObject succeeds the object belongs to this function, which must delete it on
    // failure. After that, a failing addChild or relinkAsset no longer takes it back.
    if (target->addObject(object) != PSSG::PE_RESULT_NO_ERROR)
    {
        delete object;
        return nullptr;
    }
    auto* instance = static_cast<wacPrefabLevelInstance*>(object);
    (void)parent->addChild(instance);
    if (wacPrefabInstance* root = instance->getRoot())
    {
        // The root's id is the name as the caller gave it, not the unique one of the node, and it
        // stays empty when the name was derived from the asset.
        root->setAncestorName(assetDatabase);
        (void)root->relinkAsset(asset);
        root->setId(name != nullptr ? name : "");
    }
    // A starting box for the new node, replaced the next time updateBounds runs.
    instance->setBounds(PSSG::PVector4{-c_newHalfExtent, -c_newHalfExtent, -c_newHalfExtent, 0},
                        PSSG::PVector4{c_newHalfExtent, c_newHalfExtent, c_newHalfExtent, 0});
    return instance;
}

// ---- Instantiation ---------------------------------------------------------------------------

bool wacPrefabLevelInstance::instantiate()
{
    // Objects that are already there must be undone first; a second run is refused, not treated as
    // a rebuild.
    if (m_instantiated || getRoot() == nullptr)
        return false;
    // One context serves the whole run: it carries the target database and, while an entity or
    // component is being assembled, its current owner.
    wacPrefabElement::InstantiationContext context;
    context.m_database = getDatabase();
    const bool result = getRoot()->instantiate(context, true);
    // A half-made tree can be uninstantiated like a full one, because elements without an object
    // have nothing to delete.
    if (!result)
    {
        // One element failed: nothing of the instance stays.
        (void)getRoot()->uninstantiate(wgaLevel::s_getLevelFromDatabase(getDatabase()));
        m_instantiated = false;
        updateBounds();
        return false;
    }
    // The flag must be set before the box is computed, since updateBounds gives an uninstantiated
    // node the fixed empty box.
    m_instantiated = true;
    wgaLevel* level = wgaLevel::s_getLevelFromDatabase(getDatabase());
    // In a running level the set-up of this node is handed to the level's activation; otherwise
    // only the box is needed, and it is computed here.
    if (level != nullptr && level->isActive())
        (void)level->editorActivateObject(this);
    else
        updateBounds();
    return true;
}

// Does not test the flag, so s_rebuildAll may call it on an instance that made nothing. The flag
// is cleared before updateBounds, which then sets the +-50 box. A missing root counts as success.
bool wacPrefabLevelInstance::undo()
{
    const bool result =
        getRoot() == nullptr || getRoot()->uninstantiate(wgaLevel::s_getLevelFromDatabase(getDatabase()));
    m_instantiated = false;
    updateBounds();
    return result;
}

bool wacPrefabLevelInstance::uninstantiate() { return undo(); }

void wacPrefabLevelInstance::setInstantiated(bool instantiated)
{
    if (instantiated == m_instantiated)
        return;
    if (instantiated)
    {
        (void)instantiate();
        return;
    }
    // The patches are read from the live objects, so capture and compile have to come before undo
    // deletes them.
    if (getRoot() != nullptr)
    {
        getRoot()->capturePatches(true);
        (void)compile(false);
    }
    (void)undo();
}

bool wacPrefabLevelInstance::relinkAndInstantiate()
{
    // Each step has its own variable so that a failed one does not keep the next from running. An
    // instance that is already instantiated makes instantiate, and so the whole call, return
    // false.
    const bool linked = getRoot() != nullptr && getRoot()->relinkAsset(nullptr);
    const bool compiled = compile(false);
    const bool made = instantiate();
    return linked && compiled && made;
}

void wacPrefabLevelInstance::updateBounds()
{
    if (!m_instantiated || getRoot() == nullptr)
    {
        setBounds(PSSG::PVector4{-c_emptyHalfExtent, -c_emptyHalfExtent, -c_emptyHalfExtent, 0},
                  PSSG::PVector4{c_emptyHalfExtent, c_emptyHalfExtent, c_emptyHalfExtent, 0});
        return;
    }
    // The box starts inverted, so the first point sets both ends. If no element adds a point,
    // minimum stays at FLT_MAX and maximum at -FLT_MAX, and the tests below turn both into 0, a
    // box at the origin. Objects from x = 2 to 5 give 0 to 5.
    PSSG::PVector4 minimum{FLT_MAX, FLT_MAX, FLT_MAX, 0};
    PSSG::PVector4 maximum{-FLT_MAX, -FLT_MAX, -FLT_MAX, 0};
    // The inverse below takes world corners into this node's frame, so the global matrix has to be
    // current first.
    updateGlobalMatrix();
    getRoot()->accumulateBounds(PSSG::PMatrix4::affineInverse(getGlobalMatrix()), minimum, maximum);
    // The box always holds the node's own origin.
    setBounds(
        PSSG::PVector4{minimum.x < 0 ? minimum.x : 0, minimum.y < 0 ? minimum.y : 0, minimum.z < 0 ? minimum.z : 0, 0},
        PSSG::PVector4{maximum.x > 0 ? maximum.x : 0, maximum.y > 0 ? maximum.y : 0, maximum.z > 0 ? maximum.z : 0, 0});
}

void wacPrefabLevelInstance::refreshPlacement()
{
    // updateBounds refreshes the matrix only when objects were made; calling it here covers an
    // uninstantiated node too.
    updateGlobalMatrix();
    updateBounds();
}

void wacPrefabLevelInstance::propagateTransform()
{
    if (!m_instantiated)
        return;
    // The matrices come first: the entities refresh what follows them from the new placement.
    GlobalMatrixWalk walk;
    walk.run(this);
    for (uint32_t i = 0; i < getElementCount(); ++i)
    {
        wacPrefabElement* element = getRegisteredElement(i);
        PSSG::PObject* object = element->getSceneObject();
        // Followers belong to entities, so other elements need only the new matrices from the
        // walk.
        if (element->kind() != WAC_PREFAB_ELEMENT_ENTITY || object == nullptr ||
            !object->isTypeOf(&wacEntity::s_element))
            continue;
        auto* entity = static_cast<wacEntity*>(object);
        entity->refreshFollowers();
    }
    // The level is told once, for the instance node, after everything below it is up to date.
    if (wgaLevel* level = wgaLevel::s_getLevelFromDatabase(getDatabase()))
        level->addDirtyGlobalTransform(this);
}

// ---- Files and clones --------------------------------------------------------------------------

PSSG::PResult wacPrefabLevelInstance::load(PSSG::PParser& parser)
{
    // Data of another element type is refused before the base class reads from it.
    if (parser.getCurrentElement() != &s_element)
        return PSSG::PE_RESULT_CORRUPT_DATA_SOURCE;
    return wacPrefabTree::load(parser);
}

PSSG::PResult wacPrefabLevelInstance::save(PSSG::PParser& parser)
{
    // What the designer changed on the live objects is kept as patches.
    if (m_instantiated && getRoot() != nullptr)
    {
        getRoot()->capturePatches(true);
        (void)compile(false);
    }
    return wacPrefabTree::save(parser);
}

PSSG::PResult wacPrefabLevelInstance::cloneData(PSSG::PObject* clone, PSSG::PLinkHandler* handler)
{
    const PSSG::PResult result = wacPrefabTree::cloneData(clone, handler);
    // The copy's root is linked to its prefab only after the data has arrived. A failed link does
    // not change the result.
    if (result == PSSG::PE_RESULT_NO_ERROR && static_cast<wacPrefabLevelInstance*>(clone)->getRoot() != nullptr)
        (void)static_cast<wacPrefabLevelInstance*>(clone)->getRoot()->relinkAsset(nullptr);
    return result;
}

PSSG::PNode* wacPrefabLevelInstance::clone(PSSG::PDatabase* target, PSSG::PResult* result)
{
    // Live changes are turned into patches first. The made objects are not cloned, so the patches
    // are how these changes reach the copy.
    if (m_instantiated && getRoot() != nullptr)
    {
        getRoot()->capturePatches(true);
        (void)compile(false);
    }
    PSSG::PNode* copy = wacPrefabTree::clone(target, result);
    // A failed clone returns null here; compile and instantiate below need a real instance.
    if (copy == nullptr || !copy->isTypeOf(&s_element))
        return copy;
    auto* instance = static_cast<wacPrefabLevelInstance*>(copy);
    (void)instance->compile(false);
    // The copy follows the state of this instance, and is compiled beforehand so that its objects
    // come from its own patches.
    if (m_instantiated)
        (void)instance->instantiate();
    return copy;
}

// ---- Patch operations ------------------------------------------------------------------------

bool wacPrefabLevelInstance::clearPatches(bool compileAfter)
{
    // Nothing is captured here, because the live changes are meant to go. An instantiated node
    // ends up without its objects; clearPatchesAndRebuild makes them again.
    const bool result = wacPrefabTree::clearPatches(compileAfter);
    if (m_instantiated)
        (void)undo();
    return result;
}

bool wacPrefabLevelInstance::pushPatchesToAsset(bool compileAfter)
{
    // Remembered because undo clears the flag.
    const bool wasInstantiated = m_instantiated;
    if (wasInstantiated && getRoot() != nullptr)
    {
        // Changes on the live objects become patches first, so that they are pushed along with the
        // older ones.
        getRoot()->capturePatches(true);
        if (compileAfter)
            (void)compile(false);
    }
    bool result = wacPrefabTree::pushPatchesToAsset(compileAfter);
    if (wasInstantiated)
    {
        (void)undo();
        // With compileAfter false the instance is left without its objects, and making them again
        // is up to the caller.
        if (compileAfter)
            result = instantiate() && result;
    }
    return result;
}

bool wacPrefabLevelInstance::clearPatchesAndRebuild()
{
    // clearPatches undoes the objects and clears the flag, so the earlier state is read first. For
    // an instance that had objects, the returned value is that of instantiate alone.
    const bool wasInstantiated = m_instantiated;
    const bool result = clearPatches(true);
    return wasInstantiated ? instantiate() : result;
}

bool wacPrefabLevelInstance::transferPatchesToPrefab()
{
    // The push comes before the save, which writes the prefab as it now stands in memory. An
    // instance without a prefab name skips the save and returns false.
    const bool pushed = pushPatchesToAsset(true);
    // A prefab file that cannot be written is reported by the save and
    // makes the action fail; the instances are rebuilt from the prefab in
    // memory all the same.
    const bool saved = getAncestorName()[0] != 0 && wacPrefabAsset::s_saveFile(getAncestorName(), true);
    (void)s_rebuildAll(getDatabase());
    return pushed && saved;
}

uint32_t wacPrefabLevelInstance::s_rebuildAll(PSSG::PDatabase* database)
{
    if (database == nullptr)
        return 0;
    wcoLogManager* logs = wcoLogManager::s_getInstance();
    // File logs are switched to asynchronous for the rebuild only; when they were so already, the
    // setting is left alone at both ends.
    const bool wasAsync = logs != nullptr && logs->isAsyncFileLogs();
    if (logs != nullptr && !wasAsync)
        logs->setAsyncFileLogs(true);
    uint32_t count = 0;
    PSSG::forEachListed<wacPrefabLevelInstance>(database, &s_element,
                                                [&count](wacPrefabLevelInstance* instance)
                                                {
                                                    // Only a node that is not dirty and whose root is up
                                                    // to date is passed over; one without a root goes
                                                    // through the steps as well. Instances that had no
                                                    // objects before are instantiated too.
                                                    if (!instance->isDirty() && instance->getRoot() != nullptr &&
                                                        instance->getRoot()->isUpToDate(true))
                                                        return;
                                                    (void)instance->undo();
                                                    (void)instance->compile(false);
                                                    (void)instance->instantiate();
                                                    // Counts the instances worked on, whether or not
                                                    // their steps succeeded.
                                                    ++count;
                                                });
    if (logs != nullptr && !wasAsync)
        logs->setAsyncFileLogs(false);
    return count;
}

// ---- Editor drawing ------------------------------------------------------------------------------

bool wacPrefabLevelInstance::s_drawNothing(PSSG::PObject*, const amaDrawOptions*) { return false; }

bool wacPrefabLevelInstance::s_drawEditor(PSSG::PObject* object, const amaDrawOptions*)
{
    // The callback receives a plain object, so its type is tested before the cast to a node.
    if (object == nullptr || !object->isTypeOf(&s_element))
        return false;
    dtoDebugDrawManager* manager = dtoDebugDrawManager::s_getInstance();
    // Without a debug draw manager nothing is drawn and the result is false.
    return manager != nullptr &&
           manager->drawEditorMarker(static_cast<PSSG::PNode*>(object)->getGlobalMatrix(), c_markerSize, c_markerCount);
}

} // namespace Tarvel
