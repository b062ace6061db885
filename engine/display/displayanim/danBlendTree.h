// danBlendTree.h
// The base of every animation tree (element "BLENDTREE", no factory: only
// the concrete trees are made): the component that animates the skeleton of
// one scene object. It keeps the tree's description, its own instance time
// controller under the level's clocks, the object it animates and the scene
// object above it, the enabled, active and ready states and what they tell
// the graphic model, the global node it may follow (placing a "trail-node"
// and chaining the trees that follow one another), its containers, its
// properties and its reset for the pool, and answers every playing
// operation as a tree that plays nothing.
//
// Trees take no lock: one task at a time works on a tree, and a follower is
// updated only through the tree it follows. A follower whose followed tree
// is released keeps the pointer to it until it re-targets or resets, and
// never reads through it.
#pragma once

#include "common/commoncore/apiObjectHandle.h"
#include "common/commoncore/tvExport.h"
#include "common/commoncore/tvString.h"
#include "common/commoncore/tvVector.h"
#include "common/utility/uan/tviAnimTree.h"
#include "engine/world/worldactor/wacComponent.h"
#include "scenegraph/core/PSSGPropertyAccessors.h"

#include <cstdint>

namespace PSSG
{
class PAnimationSet;
class PDatabase;
class PNode;
class PObject;
class PTimeController;
} // namespace PSSG

namespace Tarvel
{
class danBlendTree;
class danMutableTimeController;
class dliAnimTreeDesc;
class dnoSceneObject;

// The notices the animation manager hands to its trees; the blend tree
// ignores both (the body-part tree passes the second down to its blenders).
class danBlendTreeNotifications
{
public:
    virtual ~danBlendTreeNotifications() = default;
    // A notice of the animation manager with a code of its own.
    virtual void onAnimationNotice(int32_t code) { (void)code; }
    // An animation database changed (loaded, reloaded or unloaded).
    virtual void onAnimationDatabaseChanged(PSSG::PDatabase* database) { (void)database; }
};

// The link of a tree in the follower list of the tree it follows. Linked to
// itself while in no list; a list head is a link whose neighbours are the
// followers' links. m_tree is the tree whose link it is (null for a head).
struct danBlendTreeFollowLink
{
    danBlendTreeFollowLink* m_next = this;
    danBlendTreeFollowLink* m_previous = this;
    danBlendTree* m_tree = nullptr;

    danBlendTreeFollowLink() = default;
    explicit danBlendTreeFollowLink(danBlendTree* tree) : m_tree(tree) {}
    danBlendTreeFollowLink(const danBlendTreeFollowLink&) = delete;
    danBlendTreeFollowLink& operator=(const danBlendTreeFollowLink&) = delete;

    bool isLinked() const { return m_next != this; }
    // Puts this link before head (at the end of head's list).
    void linkBefore(danBlendTreeFollowLink& head)
    {
        m_next = &head;
        m_previous = head.m_previous;
        head.m_previous->m_next = this;
        head.m_previous = this;
    }
    void unlink()
    {
        m_previous->m_next = m_next;
        m_next->m_previous = m_previous;
        m_next = this;
        m_previous = this;
    }
};

// What the animation loader's statistics report shows of one tree.
struct danBlendTreeStatistics
{
    // The name of the database that holds the tree's animation set (not
    // owned); null when the tree has none.
    const char* m_name = nullptr;
    uint32_t m_channels = 0;
    uint32_t m_blends = 0;
};

class TV_EXPORT danBlendTree : public wacComponent, public danBlendTreeNotifications, public tviAnimTree
{
public:
    danBlendTree(PSSG::PDatabase* database, const char* name);
    // release(), then the containers and the instance time controller go.
    ~danBlendTree() override;

    // ---- Scene-graph object ------------------------------------------------------------------
    const PSSG::PElement* getElement() const override { return &s_element; }
    bool isTypeOf(const PSSG::PElement* type) const override { return s_element.isTypeOf(type); }
    // The release before deletion: see release().
    void removeAllUserData() override { release(); }

    // ---- Lookup ------------------------------------------------------------------------------------
    // The tree of object: object itself when it is a tree; else the BLENDTREE
    // component of its entity (object, or the entity attached to it); else
    // the tree of a graphic model (the entity's root, object, or the model
    // attached to object): its pooled or created tree, else its first
    // simple tree. Null when none.
    static danBlendTree* s_findBlendTree(PSSG::PObject* object);
    // The same for the object of a handle that holds a scene-graph object;
    // null for any other handle. Each database's objects are searched with
    // their isTypeOf, so the handle must hold a live object or null.
    static danBlendTree* s_findBlendTree(const apiObjectHandle& handle);

    // ---- The tree's own operations, in this order ------------------------------------------------
    // Keeps description, makes the instance time controller
    // ("InstanceTimeController_<id>", or "_anonymous") in database under
    // parentTimeController. The set is for the concrete trees. No clock when
    // it cannot be made (the time operations then answer as without clock).
    virtual void initialize(const dliAnimTreeDesc* description, PSSG::PDatabase* database,
                            PSSG::PAnimationSet* animationSet, PSSG::PTimeController* parentTimeController);
    // Around a reload of the animation library (tearDown first, then not).
    virtual void reload(bool tearDown) { (void)tearDown; }
    virtual void unbind() {}
    virtual void bind() {}
    // The type of the root of the instance time controller; 2 without
    // level or clock.
    virtual tviEAnimTimeControllerType getTimeControllerType() const;
    // Tells the scene object's graphic model whether it is animated.
    virtual void updateReadyState();
    virtual void postUpdate() {}
    // The followers' trail nodes, then this tree's own when it follows a
    // node that belongs to no tree.
    virtual void updateFollowers(void* argument);
    virtual void* getUserObject() const { return m_userObject; }
    // Overrides tviAnimTree::launch as well: the base plays nothing (null).
    tviAnimPlayer* launch(const danAnimRequest& request) override
    {
        (void)request;
        return nullptr;
    }
    virtual void stop(float transitionTime, int32_t animType, tviAnimPlayer* player)
    {
        (void)transitionTime, (void)animType, (void)player;
    }
    virtual void finish(int32_t typeMask, bool updateMoveTrack) { (void)typeMask, (void)updateMoveTrack; }
    // Overrides tviAnimTree::relaunch as well (a null player reaches it).
    tviAnimPlayer* relaunch(tviAnimPlayer* player, const danAnimRequest& request) override
    {
        (void)player, (void)request;
        return nullptr;
    }
    virtual void snapNextUpdate() {}
    virtual void setMoveTrackEnabled(bool enabled) { (void)enabled; }
    virtual float getAnimationLength() const { return -1.0f; }
    virtual bool hasAnimation(const char* name) const
    {
        (void)name;
        return false;
    }
    virtual float getTime() const { return 0.0f; }
    virtual void setTime(float time) { (void)time; }
    virtual float getWindowEnd() const { return -1.0f; }
    virtual float getRelativeTime() const { return 0.0f; }
    virtual void setRelativeTime(float time) { (void)time; }
    virtual float getWindowLength() const { return -1.0f; }
    // The speed of the current play (tviAnimTree::getSpeed is the clock's).
    virtual float getPlaySpeed() const { return 1.0f; }
    virtual int32_t getUsedTypeCount() const { return 0; }
    virtual int32_t getUsedType(int32_t n) const
    {
        (void)n;
        return -1;
    }
    // An operation of the body-part tree; nothing here.
    virtual void refreshBodyParts() {}
    virtual bool setEventMark(int32_t kind, float time, void* data)
    {
        (void)kind, (void)time, (void)data;
        return false;
    }
    // The root motion at time into transform (16 floats).
    virtual void getMoveTrack(float time, float* transform, bool flag) const
    {
        (void)time, (void)transform, (void)flag;
    }
    // Draws what the tree shows of itself (main thread); the base has
    // nothing to show.
    virtual void debugDraw() {}
    // The node the tree was told to animate, or null.
    virtual PSSG::PNode* getNode() const { return m_node; }
    // skeletonName is kept while node is set; bind: then bind().
    virtual void setNode(const char* skeletonName, PSSG::PNode* node, bool bind);
    // Back to the state of a bound tree for the pool: finished and stopped,
    // enabled, inactive, speed 1, no global node, ready mode 1, not posed
    // externally, no debug drawing, the task flags applied again. Keeps the
    // bound object and the node.
    virtual void reset();
    virtual PSSG::PAnimationSet* getAnimationSet() const { return nullptr; }
    // The skeleton name while a node is set, else null.
    virtual const char* getSkeletonName() const;
    virtual const char* getIKDescId() const { return nullptr; }
    // The concrete trees call the base part first: the name of the database
    // that holds the set.
    virtual void collectStatistics(danBlendTreeStatistics& statistics) = 0;
    // Places the trail node of the bound object's subtree after the global
    // node: parent(G) x R(-90 degrees about Z) x inverse(local(G)).
    virtual void updateTrailNode(void* argument);

    // ---- tviAnimTree ---------------------------------------------------------------------------
    void getObject(PSSG::PObject*& object) const override { object = const_cast<danBlendTree*>(this); }
    tviLookAtController* getLookAtController() const override { return nullptr; }
    bool hasNode() const override { return m_node != nullptr; }
    const char* getAnimTreeId() const override;
    const char* getAnimSetName() const override;
    int32_t getAnimationCount() const override;
    const char* getAnimationName(int32_t index) const override;
    int32_t findAnimationIndex(const char* name) const override;
    float getAnimationEndTime(int32_t index) const override;
    PSSG::PAnimationBase* getAnimation(int32_t index) const override;
    bool hasAnimationReport(int32_t index) const override;
    bool isAnimationLoaded(int32_t index) const override;
    bool loadAnimation(int32_t index) override;
    tviAnimContainer* createContainerByName(const char* name) override;
    tviAnimContainer* createContainer(int32_t index) override;
    void destroyContainer(tviAnimContainer* container) override;
    float getPlayerBodyPartWeight(tviAnimPlayer*, int32_t) const override { return 0.0f; }
    float getTypeBodyPartWeight(int32_t, int32_t) const override { return 0.0f; }
    float getPlayerBodyPartTarget(tviAnimPlayer*, int32_t) const override { return 0.0f; }
    bool getPlayerPriorities(tviAnimPlayer*, int32_t*) const override { return false; }
    // stop (transitionTime, -1, player) when a player is given.
    void stop(tviAnimPlayer* player, float transitionTime) override;
    void setReadyMode(tviEAnimReadyType mode) override { m_readyMode = mode; }
    tviEAnimReadyType getReadyMode() const override { return m_readyMode; }
    PSSG::PTimeController* getTimeController() const override;
    void setTimeControllerType(tviEAnimTimeControllerType type) override;
    void setParentTimeController(PSSG::PObject* controller) override;
    float getEffectiveSpeed() const override;
    float getSpeed() const override;
    void setSpeed(float scale) override;
    bool findBestTransitionFromPlayer(tviAnimPlayer* player, const char* const* candidates, int32_t count,
                                      int32_t& bestIndex, float& bestTime) override;
    bool findBestTransition(const char* source, float sourceTime, const char* const* candidates, int32_t count,
                            int32_t& bestIndex, float& bestTime) override;
    bool getPoseDistance(const char* animationA, const char* animationB, float timeA, float timeB,
                         float& distance) override;
    bool buildPoseDistanceImage(const char* source, const char* target, uint32_t* colours, int32_t columns,
                                int32_t rows) override;
    int32_t getPoseTransitionNames(const char** names) override;
    void setUserObject(void* object) override { m_userObject = object; }

    // ---- State --------------------------------------------------------------------------------
    // True for ready mode 0; otherwise bound, the scene object absent or
    // pushed, enabled and active.
    bool isReady() const;
    bool isEnabled() const { return m_enabled; }
    bool isActive() const { return m_active; }
    // Each changes its flag and updates the ready state only on a change.
    void setEnabled(bool enabled);
    void setActive(bool active);
    bool isPosedExternally() const { return m_posedExternally; }
    void setPosedExternally(bool posed) { m_posedExternally = posed; }
    // Network instances of a tree that ignores the update mask keep
    // updating while the engine's animation-category mask is set.
    bool ignoresUpdateMask() const { return m_ignoresUpdateMask; }
    void setIgnoresUpdateMask(bool ignores) { m_ignoresUpdateMask = ignores; }
    bool getDebugDraw() const { return m_debugDraw; }
    void setDebugDraw(bool draw) { m_debugDraw = draw; }
    bool getDebugDrawAnimation() const { return m_debugDrawAnimation; }
    void setDebugDrawAnimation(bool draw) { m_debugDrawAnimation = draw; }
    const dliAnimTreeDesc* getDescription() const { return m_description; }
    danMutableTimeController* getInstanceTimeController() const { return m_instanceTimeController; }
    // The bound object (set by the concrete trees' bind) and the first scene
    // object among it and its parents.
    PSSG::PNode* getBoundObject() const { return m_boundObject; }
    dnoSceneObject* getSceneObject() const { return m_sceneObject; }
    // The first scene object among node and its parents, or null.
    static dnoSceneObject* findSceneObject(PSSG::PNode* node);

    // ---- Following ----------------------------------------------------------------------------
    // Follows object (null: nothing): the tree of object, when it has one
    // other than this tree, takes this tree into its followers.
    void setGlobalNode(PSSG::PObject* object);
    PSSG::PObject* getGlobalNode() const { return m_globalNode; }
    // The tree this tree follows; after that tree's release the pointer is
    // kept but must not be read through.
    danBlendTree* getFollowedTree() const { return m_followedTree; }
    bool isInFollowerList() const { return m_followLink.isLinked(); }
    uint32_t getFollowerCount() const;

    // The release before deletion: the node forgotten and unbound, the
    // clock's links released, every follower unlinked, this tree out of the
    // list of the tree it follows.
    void release();

    // The names of the set task flags, "|"-separated ("" when none); the
    // buffer lives until the next call.
    const char* getTaskMaskText();

    // Element "BLENDTREE" (parent "COMPONENT", no factory): attribute "type".
    static PSSG::PElement s_element;
    // "BlendTree": TimeController, IsReady, Enabled, Binded, TaskMask,
    // Rebind, GlobalNodeRef, Static_FilterNullBlend, DebugDraw,
    // DebugDrawAnimation.
    static PSSG::PropertyAccess::PropertyTable s_propertyTable;
    // The element and its property table "BlendTree".
    static bool s_registerElementType();

protected:
    // The concrete trees' bind and unbind set and clear the bound object;
    // the scene object follows it.
    void setBoundObject(PSSG::PNode* object);
    // Unlinks this tree from the tree it follows and forgets it.
    void stopFollowing();

    // The name of the database that holds set, or null.
    static const char* animationSetDatabaseName(const PSSG::PAnimationSet* set);

private:
    // The instance time controller's links released / the controller
    // deleted and forgotten.
    void releaseInstanceTimeControllerLinks();
    void destroyInstanceTimeController();
    // Deletes every container the tree made.
    void destroyContainers();

    danBlendTreeFollowLink m_followLink{this};
    danBlendTree* m_followedTree = nullptr; // not owned
    danBlendTreeFollowLink m_followers;
    tviEAnimReadyType m_readyMode = TVI_ANIM_READY_WHEN_ANIMATING;
    bool m_debugDraw = false;
    bool m_debugDrawAnimation = false;
    CommonCore::tvString m_skeletonName;
    PSSG::PNode* m_node = nullptr;                                // not owned
    PSSG::PNode* m_boundObject = nullptr;                         // not owned
    dnoSceneObject* m_sceneObject = nullptr;                      // not owned
    PSSG::PObject* m_globalNode = nullptr;                        // not owned
    void* m_userObject = nullptr;                                 // the gameplay library's
    const dliAnimTreeDesc* m_description = nullptr;               // borrowed from the library
    danMutableTimeController* m_instanceTimeController = nullptr; // owned
    CommonCore::tvVector<tviAnimContainer*> m_containers;         // owned
    CommonCore::tvString m_taskMaskText;
    bool m_enabled = true;
    bool m_active = false;
    bool m_posedExternally = false;
    bool m_ignoresUpdateMask = false;
};

} // namespace Tarvel
