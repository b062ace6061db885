// danBodyPartAnimTree.h
// The body-part animation tree (element "BODYPART_ANIMTREE"): the component
// that drives the cloned root of a graphic model from an animation set. It
// is made from an animation-library description and a set, or taken from
// the level's tree pool bound to a skeleton instance, and it may hold on to
// the node it drives between two bindings of the model, so that a pooled
// model need not clone its mesh again. The node is an object of the
// database and goes with it.
#pragma once

#include "common/commoncore/tvString.h"
#include "engine/display/displayanim/danBlendTree.h"
#include "engine/display/displayanim/danPooledAnimTreeDesc.h"
#include "scenegraph/core/PSSGPropertyAccessors.h"

namespace PSSG
{
class PAnimationSet;
}

namespace Tarvel
{
struct danBodyBatch;
class uthTask;
class wcoClock;

class TV_EXPORT danBodyPartAnimTree final : public danBlendTree
{
public:
    danBodyPartAnimTree(PSSG::PDatabase* database, const char* name) : danBlendTree(database, name) {}
    const PSSG::PElement* getElement() const override { return &s_element; }
    bool isTypeOf(const PSSG::PElement* type) const override { return s_element.isTypeOf(type); }
    // The blend tree's initialisation; the tree plays from animationSet.
    void initialize(const dliAnimTreeDesc* description, PSSG::PDatabase* database, PSSG::PAnimationSet* animationSet,
                    PSSG::PTimeController* parentTimeController) override
    {
        danBlendTree::initialize(description, database, animationSet, parentTimeController);
        m_animSet = animationSet;
    }

    // ---- The skeleton it drives (the blend tree's node) ---------------------------------------
    // The animation state back to its start (the blend tree's reset first).
    void reset() override
    {
        danBlendTree::reset();
        ++m_resets;
    }
    uint32_t getResetCount() const { return m_resets; }
    // Whether the tree keeps its node between two bindings of its model.
    bool keepsRootNode() const { return m_keepsRoot; }
    void setKeepsRootNode(bool keeps) { m_keepsRoot = keeps; }

    // ---- What it plays -------------------------------------------------------------------------
    // The pool key of the kind of tree this is.
    danPooledAnimTreeDesc getDesc() const { return danPooledAnimTreeDesc(*this); }
    CommonCore::tvTag getTreeName() const { return CommonCore::tvTag(getAnimTreeId()); }
    PSSG::PAnimationSet* getAnimationSet() const override { return m_animSet; }
    PSSG::PAnimationSet* getAnimSet() const { return m_animSet; }
    // Takes set as its animation set again (a reload).
    void reloadAnimSet(PSSG::PAnimationSet* set);
    const char* getIKDescId() const override { return m_ikDescId.c_str(); }
    void changeIKDesc(const CommonCore::tvTag& ikDesc) { m_ikDescId = ikDesc; }
    // The tree again from desc: false for another tree name; the set
    // reloaded when desc names another (found for graphicModelFile), the
    // inverse kinematics, skeleton name and clock changed when desc names
    // other ones.
    bool refresh(const danPooledAnimTreeDesc& desc, const char* graphicModelFile);

    // ---- Tree interface ------------------------------------------------------------------------
    void collectStatistics(danBlendTreeStatistics& statistics) override { danBlendTree::collectStatistics(statistics); }
    // Plays nothing yet: no player, no body parts requested.
    tviAnimPlayer* getPlayer(int32_t, uint64_t) override { return nullptr; }
    int32_t setBodyPartsRequest(void*, uint32_t) override { return 0; }
    uint32_t getRequestedBodyParts() const override { return 0; }
    uint32_t getTaskFlags() const override { return m_taskFlags; }
    void setTaskFlags(uint32_t flags) override { m_taskFlags = flags; }
    bool hasBoundInstance() const override { return false; }
    bool hasBodyParts() const override { return true; }

    // ---- The frame's steps (least forms: the tree plays nothing yet) ----------------------------
    // The body parts that the level-of-detail test blocks this frame.
    uint32_t getBlockMask() const { return m_blockMask; }
    void setBlockMask(uint32_t mask) { m_blockMask = mask; }
    void applyPendingSnap() {}
    void restartMoveTrack() {}
    // Hands the animation events of the frame to callingTask's successors.
    void collectEvents(uthTask* callingTask) { (void)callingTask; }
    void updateLookAt(const wcoClock& frameTime) { (void)frameTime; }
    // Adds the tree's work of the later phases to batch: its network
    // instance when it needs an update, that instance's morpher, and its IK
    // controller when active.
    void collectUpdateWork(danBodyBatch& batch) const;
    PSSG::PObject* m_networkInstance = nullptr; // not owned

    // Element "BODYPART_ANIMTREE" (parent "BLENDTREE").
    static PSSG::PElement s_element;
    static void s_registerElementType();
    // Property table "BodyPartAnimTree".
    static PSSG::PropertyAccess::PropertyTable s_propertyTable;

    // What the property table shows so far: the editor's log and debug
    // switches and its launch panel. The tree's playing gives them their
    // effect.
    PSSG::PObject* m_splitter = nullptr;     // not owned
    PSSG::PObject* m_ikController = nullptr; // not owned
    PSSG::PObject* m_lookAt = nullptr;       // not owned
    CommonCore::tvString m_animNameFilter;
    CommonCore::tvString m_bodyPartBlocked;
    uint32_t m_launchAnim = 0; // an index into the published animation names
    uint32_t m_launchType = 0; // an animation type (a slot of the library)
    uint32_t m_launchPriority = 0;
    float m_launchBlend = 0.0f;
    float m_launchDuration = -1.0f;
    float m_launchOffset = 0.0f;
    float m_launchSpeed = 1.0f;
    float m_lipSyncRatio = 1.0f;
    bool m_logAnimation = false;
    bool m_logMoveTrack = false;
    bool m_logMoveTrackDelta = false;
    bool m_debugDrawSources = false;
    bool m_debugDrawIK = false;
    bool m_debugDrawLipSync = false;
    bool m_loadStreamAnims = false;
    bool m_unloadStreamAnims = false;
    bool m_launchLoop = false;
    bool m_launchStart = false;
    bool m_launchStop = false;
    bool m_launchSkip = false;
    bool m_replaceFallbackLipsync = false;
    bool m_nextFrameNoBlend = false;

private:
    CommonCore::tvTag m_ikDescId;
    PSSG::PAnimationSet* m_animSet = nullptr; // not owned
    uint32_t m_resets = 0;
    uint32_t m_taskFlags = 0;
    bool m_keepsRoot = true;
    uint32_t m_blockMask = 0;
};

} // namespace Tarvel
