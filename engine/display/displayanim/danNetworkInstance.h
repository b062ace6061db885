// danNetworkInstance.h
// The engine's animation network instances and its event controller. A
// network instance evaluates a tree's animation network into the bones of
// one scene object; the engine's two kinds know the engine's objects: the
// node instance (element "NODEANIMATIONNETWORK") animates a scene object
// for a blend tree and is evaluated only while one of the object's visible
// render nodes was drawn recently, the entity instance (element
// "ENTITYANIMATIONNETWORK", base of the split instances) animates an
// entity and is evaluated every frame. Both hand the animation events of
// their tree to the gameplay object of their owner through the game
// interface. The event controller (element "SIMPLEEVENTCONTROLLER") fires
// its event list over a window it keeps itself, which a pending time can
// restart.
//
// Threads: the update tests and the event sending run in the animation
// frame tasks, one task per instance at a time; the category mask and the
// frame numbers are read without a lock.
#pragma once

#include "common/commoncore/tvExport.h"
#include "common/commoncore/tvVector.h"
#include "scenegraph/animation/PSSGAnimationController.h"
#include "scenegraph/animation/PSSGAnimationNetworkInstance.h"
#include "scenegraph/core/PSSGElement.h"

#include <cstdint>

namespace PSSG
{
class PNode;
class PObject;
} // namespace PSSG

namespace Tarvel
{
class danBlendTree;
struct danBlendTreeStatistics;
class uanMorpherInstance;
class wacEntity;
struct gcoAnimationEvent;

// An animation event collected for sending: the mark that fired and the
// time interval of the update in which it fired.
struct danSendEvent
{
    uint32_t m_kind; // the lowest byte is the event's kind
    float m_time;
    void* m_data;
    float m_from;
    float m_to;
};

// The engine's animation-category bit that never stops a node instance:
// the high level of detail (body part LOD_HIGH).
constexpr uint32_t c_danCategoryLodHigh = 0x40u;
// A target drawn at most this many frames ago keeps a node instance
// updating.
constexpr uint32_t c_danDrawnRecentlyFrames = 15u;

class TV_EXPORT danNodeNetworkInstance : public PSSG::PAnimationNetworkInstanceSimpleHierarchy
{
public:
    danNodeNetworkInstance(PSSG::PDatabase* database, const char* name);
    // release(), then the targets and the base.
    ~danNodeNetworkInstance() override;
    const PSSG::PElement* getElement() const override { return &s_element; }
    bool isTypeOf(const PSSG::PElement* type) const override { return s_element.isTypeOf(type); }

    // Deletes the morpher attached as user data, then the base's links.
    virtual void release();
    // The links' release before deletion is release(): the morpher, owned
    // by the instance, goes with it.
    void removeAllUserData() override { release(); }
    // Makes or finds the morpher of the network's morph targets, attaches
    // the database's shader-instance finder when none is attached, then
    // binds: the base's result code (0 success).
    virtual PSSG::PResult prepare();
    // The owner's entity's name when it has one, else the owner's; null
    // without owner.
    virtual const char* getOwnerName() const;
    virtual PSSG::PObject* getOwner() const { return m_owner; }
    // Hands event to the game object of the owner's entity (see the
    // source for the record); nothing without entity, game object or
    // gameplay library.
    virtual void sendEvent(const danSendEvent& event, float from, float to);
    // Whether the frame tasks evaluate the instance this frame: a category
    // bit other than c_danCategoryLodHigh stops it (unless its tree ignores
    // the mask), then always update, then wasDrawnRecently.
    virtual bool needsUpdate() const;

    // The object whose bones the instance drives (null clears): its visible
    // render nodes become the targets when it is a graphic model, and its
    // blend tree the instance's tree.
    void setOwner(PSSG::PObject* object);
    // One of the targets was drawn at most c_danDrawnRecentlyFrames frames
    // ago (unsigned 32-bit difference), or always update is set.
    bool wasDrawnRecently() const;

    danBlendTree* getBlendTree() const { return m_blendTree; }
    const CommonCore::tvVector<PSSG::PNode*>& getDrawTargets() const { return m_targets; }
    bool getAlwaysUpdate() const { return m_alwaysUpdate; }
    void setAlwaysUpdate(bool always) { m_alwaysUpdate = always; }
    bool getLogEvents() const { return m_logEvents; }
    void setLogEvents(bool log, void* target)
    {
        m_logEvents = log;
        m_logTarget = target;
    }

    // Element "NODEANIMATIONNETWORK" (parent
    // "ANIMATIONNETWORKINSTANCESIMPLEHIERARCHY").
    static PSSG::PElement s_element;
    static void s_registerElementType();

private:
    PSSG::PObject* m_owner = nullptr;             // not owned
    danBlendTree* m_blendTree = nullptr;          // not owned
    CommonCore::tvVector<PSSG::PNode*> m_targets; // the visible render nodes watched
    bool m_alwaysUpdate = false;
    bool m_logEvents = false;
    void* m_logTarget = nullptr; // not owned
};

class TV_EXPORT danEntityNetworkInstance : public PSSG::PAnimationNetworkInstanceSimpleHierarchy
{
public:
    danEntityNetworkInstance(PSSG::PDatabase* database, const char* name);
    // release(), then the target-record copy and the base.
    ~danEntityNetworkInstance() override;
    const PSSG::PElement* getElement() const override { return &s_element; }
    bool isTypeOf(const PSSG::PElement* type) const override { return s_element.isTypeOf(type); }

    // Deletes the morpher attached as user data and forgets it, then the
    // base's links.
    virtual void release();
    // The links' release before deletion is release().
    void removeAllUserData() override { release(); }
    // Makes or finds the morpher, binds, then copies the target records
    // (left empty when the copy cannot be allocated): the bind's result
    // code.
    virtual PSSG::PResult prepare();
    // The entity's name; null without entity.
    virtual const char* getOwnerName() const;
    virtual PSSG::PObject* getOwner() const;
    // As the node instance's, with the owner entity itself.
    virtual void sendEvent(const danSendEvent& event, float from, float to);
    // Always true: an entity's instance is evaluated every frame.
    virtual bool needsUpdate() const { return true; }

    wacEntity* getEntity() const { return m_owner; }
    void setEntity(wacEntity* entity) { m_owner = entity; }
    uanMorpherInstance* getMorpherInstance() const { return m_morpher; }
    // The target records copied by the last prepare.
    uint32_t getTargetCopyCount() const { return m_targetCopyCount; }
    const PSSG::PAnimationTarget* getTargetCopy() const { return m_targetCopy; }
    bool getLogEvents() const { return m_logEvents; }
    void setLogEvents(bool log, void* target)
    {
        m_logEvents = log;
        m_logTarget = target;
    }

    // Element "ENTITYANIMATIONNETWORK" (parent
    // "ANIMATIONNETWORKINSTANCESIMPLEHIERARCHY").
    static PSSG::PElement s_element;
    static void s_registerElementType();

protected:
    // Empties the target-record copy.
    void freeTargetCopy();

private:
    wacEntity* m_owner = nullptr; // not owned
    void* m_reserved = nullptr;
    uanMorpherInstance* m_morpher = nullptr; // owned through the user data
    uint32_t m_targetCopyCount = 0;
    PSSG::PAnimationTarget* m_targetCopy = nullptr; // engine heap
    bool m_logEvents = false;
    void* m_logTarget = nullptr; // not owned
};

class TV_EXPORT danEventController final : public PSSG::PAnimationEventController
{
public:
    danEventController(PSSG::PDatabase* database, const char* name) : PSSG::PAnimationEventController(database, name) {}
    const PSSG::PElement* getElement() const override { return &s_element; }
    bool isTypeOf(const PSSG::PElement* type) const override { return s_element.isTypeOf(type); }

    // Records the instance; a pending time becomes the previous update's
    // time; fires the events of the list that the time passed over since
    // then (as the base does) and remembers the current time.
    void prepare(PSSG::PAnimationNetworkInstance* instance, void* parameterBlock, void* state) override;
    // The next update starts its firing window at time.
    void setPendingTime(float time)
    {
        m_pendingTime = time;
        m_pending = true;
    }
    bool hasPendingTime() const { return m_pending; }
    PSSG::PAnimationNetworkInstance* getUpdateTarget() const { return m_updateTarget; }
    float getPreviousTime() const { return m_previousTime; }

    // Element "SIMPLEEVENTCONTROLLER" (parent "ANIMATIONEVENTCONTROLLER").
    static PSSG::PElement s_element;
    static void s_registerElementType();

private:
    bool m_pending = false;
    float m_pendingTime = 0.0f;
    PSSG::PAnimationNetworkInstance* m_updateTarget = nullptr; // not owned
    float m_previousTime = 0.0f;
    float m_currentTime = 0.0f;
    bool m_started = false;
};

// Adds instance's counts to statistics: the number of inputs of the
// network's root to the blends, and the sum of those inputs' channel
// counts times the targets in use to the channels. Nothing for a null
// instance.
TV_EXPORT void addNetworkInstanceStatistics(const PSSG::PAnimationNetworkInstance* instance,
                                            danBlendTreeStatistics& statistics);

// The animation-event record the game interface receives for event fired
// in (from, to).
TV_EXPORT gcoAnimationEvent danMakeAnimationEvent(const danSendEvent& event, float from, float to);

} // namespace Tarvel
