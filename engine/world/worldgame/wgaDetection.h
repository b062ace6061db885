// wgaDetection.h
// Detection: which agents of a level a character perceives, and by which
// sense (touch, hearing, sight, and sight confirmed by a line-of-sight ray).
// Every perceiving or perceivable object carries a detection-agent
// component; each level owns one wgaDetectionLevel that keeps its agents in
// an array, queues the requests agents post, computes them on worker tasks
// once per frame and hands the results back at the start of the next frame.
// The gameplay library drives it all (agents' data, requests, reading and
// releasing results); the engine stores, schedules and computes.
// A frame: processCompletedRequests at its start, startTasks while the frame
// graph is built (a held start task and the end task before the frame's
// first deletion), then in the gameplay phase refreshAgents, new requests
// and launchTasks; the tasks run between start and end, and
// processEndOfFrame (from the level's deletion step) waits for the end task
// and frees what was released. Everything but the computation runs on the
// main thread; the computation reads the agents without the lock, so they
// change only before launchTasks and are freed only after the end task.
#pragma once

#include "common/commoncore/tvExport.h"
#include "common/commoncore/tvVector.h"
#include "engine/world/worldactor/wacComponent.h"
#include "scenegraph/core/PSSGElement.h"
#include "scenegraph/nodes/PSSGNode.h"
#include "scenegraph/os/PSSGFreeList.h"
#include "scenegraph/os/PSSGOS.h"

#include <cstdint>

namespace Tarvel
{
class phLevel;
class phRaycast;
class tviDetectionAgent;
class tviDetectionRequest;
class uthTask;
class wacEntity;
class wgaDetectionAgent;
class wgaDetectionLevel;
class wgaDetectionRequest;
class wgaLevel;

// The senses, as bits of a result's detection types and of a request's
// enabled senses.
struct tviDetectionType
{
    enum : int32_t
    {
        ALL = -1,
        NONE = 0,
        TOUCH = 2,          // inside the touch volume
        AUDITION = 4,       // inside the hearing volume
        VISION = 8,         // inside the vision cone
        VISION_RAYCAST = 16 // the line-of-sight ray reached the target unobstructed
    };
};

// What the gameplay library tells of an agent. Z is up.
struct tviSDetectionAgentDescription
{
    float height;
    float radius;
    PSSG::PVector4 position;
    // Row and column of the relation table, 0 to 31 (a larger index has no
    // relation with anyone).
    uint32_t relationIndex;
    // Category bits that requests filter on.
    uint32_t flags;
};

// Factors that scale what an agent perceives.
struct tviSDetectionPerception
{
    float visionAngle;
    float visionDistance;
    float audition;
    float touch;
};

// Factors that scale how an agent is perceived.
struct tviSDetectionDetectability
{
    float visibilityDistance;
    float visibilityAngle;
    float visibilityHeight;
    float audibility;
    float tactility;
};

// A request's parameters, copied into the request when it is made.
struct tviSDetectionParameters
{
    int32_t detectionType; // the senses used (TOUCH, AUDITION, VISION bits)
    uint32_t rayFilter;    // collision filter of the line-of-sight rays
    bool forceDetection;   // every candidate passing the filters counts as touched
    bool useFactors;       // scale ranges and angles by the agents' factors
    float visionAngle;     // degrees, full opening of the cone
    float visionDistance;
    float visionHeightOffset;    // half height of the band of vision
    float visionRayHeightFactor; // where on the target's height rays aim
    float auditionRadius;
    float auditionHeightOffset;
    float tactileRadius;
    float tactileHeightOffset;
    PSSG::PVector4 tactileCenter; // along the requester's forward, left and up axes
    PSSG::PVector4 visionOrigin;  // where line-of-sight rays start
    PSSG::PVector4 facing;        // forward, unit; its horizontal part is used
    uint32_t includeMask;         // flag bits a target must all have
    uint32_t excludeMask;         // flag bits a target must not have
    // 0 no relation filter; 2 the relation bit must be set; other values it
    // must be clear.
    int32_t factionType;
};

// The volume of one sense: a vertical band of half height height and
// horizontal radius range around position, cut to a cone of half opening
// cone degrees around direction (-1: no cone).
struct tviSDetectionShape
{
    PSSG::PVector4 position;
    PSSG::PVector4 direction;
    float height;
    float range;
    float cone;
};

// One perceived (or, for a synchronous request, considered) agent.
struct tviSDetectionResult
{
    int32_t agentIndex;       // in the agent array when computed
    tviDetectionAgent* agent; // filled when the request is finalised; null once the agent left
    int32_t detectionType;    // the senses, tviDetectionType bits
    uint32_t flags;           // the target's flags
};

// An optional exclusion filter of a synchronous computation.
class TV_EXPORT tviDetectionFilter
{
public:
    virtual ~tviDetectionFilter() = default;
    // True leaves the target out; agent is null when the target's agent has
    // left.
    virtual bool isExcluded(tviDetectionAgent* agent) = 0;
};

// An agent as the gameplay library addresses it. The order of the
// operations is shared with the gameplay library. The setters do nothing
// and the getters answer null while the agent is not registered.
class TV_EXPORT tviDetectionAgent
{
public:
    virtual ~tviDetectionAgent() = default;
    // Registers or unregisters the agent with its level's detection;
    // nothing when its database belongs to no level.
    virtual void setEnabled(bool enabled) = 0;
    virtual wgaDetectionAgent* getComponent() = 0;
    // The game object of the component's entity; null without an entity.
    virtual void* getGameObject() = 0;
    virtual void setDescription(const tviSDetectionAgentDescription& description) = 0;
    virtual void setDetectability(float visibilityDistance, float visibilityAngle, float visibilityHeight,
                                  float audibility, float tactility) = 0;
    virtual void setPerception(float visionAngle, float visionDistance, float audition, float touch) = 0;
    virtual bool isEnabled() const = 0;
    virtual const tviSDetectionAgentDescription* getDescription() const = 0;
    virtual const tviSDetectionDetectability* getDetectability() const = 0;
    virtual const tviSDetectionPerception* getPerception() const = 0;
    // Posts a request to level's detection; null unless the agent is in the
    // agent array (registered and refreshed since).
    virtual tviDetectionRequest* createRequest(wgaLevel* level, const tviSDetectionParameters& parameters) = 0;
    // Releases a request through the detection of the component's level;
    // each request once.
    virtual void releaseRequest(tviDetectionRequest* request) = 0;
    // As createRequest; the request is also computed at once by computeNow.
    virtual tviDetectionRequest* createSynchronousRequest(wgaLevel* level,
                                                          const tviSDetectionParameters& parameters) = 0;
};

// A request as the gameplay library reads it. Only the detection destroys
// requests (after releaseRequest).
class TV_EXPORT tviDetectionRequest
{
public:
    // A synchronous request: computed now against level's agents (filter
    // may be null) and finalised; nothing for an asynchronous one. Takes no
    // lock and leaves the request's state alone.
    virtual void computeNow(wgaLevel* level, tviDetectionFilter* filter) = 0;
    // The requester's volume of sense (1 touch, 2 hearing, 3 sight) as it
    // applies to the entity's agent; false for a null entity, one without
    // an agent or an unregistered agent, and when the sense does not apply.
    virtual bool getSenseShapeForEntity(wacEntity* entity, int32_t sense, tviSDetectionShape& shape) = 0;
    // The request's first and last line-of-sight ray (null when none).
    virtual void getRaycasts(phRaycast** first, phRaycast** last) = 0;
    virtual const tviSDetectionParameters& getParameters() const = 0;
    virtual uint32_t getRaycastCount() const = 0;
    virtual const CommonCore::tvVector<tviSDetectionResult>& getResults() const = 0;

protected:
    virtual ~tviDetectionRequest() = default;
};

// The intrusive links of a list of T (the detection's own lists).
template <typename T>
struct wgaDetectionLinks
{
    T* m_prev = nullptr;
    T* m_next = nullptr;
};

// A doubly linked list through the links member Links of T. Nothing is
// owned; a T is in at most one list per links member.
template <typename T, wgaDetectionLinks<T> T::*Links>
class wgaDetectionList
{
public:
    bool isEmpty() const { return m_first == nullptr; }
    T* getFirst() const { return m_first; }
    static T* getNext(const T* item) { return (item->*Links).m_next; }
    void pushBack(T* item)
    {
        (item->*Links).m_prev = m_last;
        (item->*Links).m_next = nullptr;
        (m_last != nullptr ? (m_last->*Links).m_next : m_first) = item;
        m_last = item;
    }
    void remove(T* item)
    {
        wgaDetectionLinks<T>& links = item->*Links;
        (links.m_prev != nullptr ? (links.m_prev->*Links).m_next : m_first) = links.m_next;
        (links.m_next != nullptr ? (links.m_next->*Links).m_prev : m_last) = links.m_prev;
        links.m_prev = nullptr;
        links.m_next = nullptr;
    }
    T* popFront()
    {
        T* item = m_first;
        if (item != nullptr)
            remove(item);
        return item;
    }

private:
    T* m_first = nullptr;
    T* m_last = nullptr;
};

// One registered agent's record, from the detection's agent pool.
struct wgaDetectionAgentData
{
    wgaDetectionLinks<wgaDetectionAgentData> m_links; // the add or the removal list
    int32_t m_index = -1;                             // in the agent array; -1 while not in it
    wgaDetectionAgent* m_agent = nullptr;             // null once unregistered
    tviSDetectionAgentDescription m_description{};
    tviSDetectionPerception m_perception{};
    tviSDetectionDetectability m_detectability{};
};

using wgaDetectionAgentArray = CommonCore::tvVector<wgaDetectionAgentData*>;

// The detection-agent component (element "WGADETECTION").
class TV_EXPORT wgaDetectionAgent final : public wacComponent, public tviDetectionAgent
{
public:
    enum eState : int32_t
    {
        STATE_UNREGISTERED = 0,
        STATE_WAITING = 1, // on the add list until the next refresh
        STATE_IN_ARRAY = 2,
    };

    wgaDetectionAgent(PSSG::PDatabase* database, const char* name);
    // Unregisters first when registered in a level.
    ~wgaDetectionAgent() override;

    const PSSG::PElement* getElement() const override;
    bool isTypeOf(const PSSG::PElement* type) const override;

    // ---- tviDetectionAgent ----------------------------------------------------
    void setEnabled(bool enabled) override;
    wgaDetectionAgent* getComponent() override { return this; }
    void* getGameObject() override;
    void setDescription(const tviSDetectionAgentDescription& description) override;
    void setDetectability(float visibilityDistance, float visibilityAngle, float visibilityHeight, float audibility,
                          float tactility) override;
    void setPerception(float visionAngle, float visionDistance, float audition, float touch) override;
    bool isEnabled() const override { return m_data != nullptr; }
    const tviSDetectionAgentDescription* getDescription() const override;
    const tviSDetectionDetectability* getDetectability() const override;
    const tviSDetectionPerception* getPerception() const override;
    tviDetectionRequest* createRequest(wgaLevel* level, const tviSDetectionParameters& parameters) override;
    void releaseRequest(tviDetectionRequest* request) override;
    tviDetectionRequest* createSynchronousRequest(wgaLevel* level, const tviSDetectionParameters& parameters) override;

    wgaDetectionAgentData* getData() const { return m_data; }
    int32_t getState() const { return m_state; }

    // Element "WGADETECTION" (parent "COMPONENT"), no attributes.
    static PSSG::PElement s_element;
    static void s_registerElementType();

private:
    friend class wgaDetectionLevel;
    // The detection of the level that owns the component's database, or null.
    wgaDetectionLevel* getDetection() const;
    tviDetectionRequest* postRequest(wgaLevel* level, const tviSDetectionParameters& parameters, bool synchronous);

    wgaDetectionAgentData* m_data = nullptr;
    int32_t m_state = STATE_UNREGISTERED;
};

// A request posted by an agent, from the detection's request pool.
class wgaDetectionRequest final : public tviDetectionRequest
{
public:
    enum eState : int32_t
    {
        STATE_IDLE = 0,
        STATE_PENDING = 1,
        STATE_IN_TASK = 2,
        STATE_RELEASED = 3,
        STATE_COMPLETED = 4,
    };

    wgaDetectionRequest(wgaDetectionAgentData* requester, const tviSDetectionParameters& parameters, bool synchronous);
    ~wgaDetectionRequest() override = default;

    // ---- tviDetectionRequest --------------------------------------------------
    void computeNow(wgaLevel* level, tviDetectionFilter* filter) override;
    bool getSenseShapeForEntity(wacEntity* entity, int32_t sense, tviSDetectionShape& shape) override;
    void getRaycasts(phRaycast** first, phRaycast** last) override;
    const tviSDetectionParameters& getParameters() const override { return m_parameters; }
    uint32_t getRaycastCount() const override { return m_raycastCount; }
    const CommonCore::tvVector<tviSDetectionResult>& getResults() const override { return m_results; }

    // The requester's volume of sense (1 to 3) as it applies to target;
    // false when the sense does not apply (any other sense number too).
    bool getSenseShape(const wgaDetectionAgentData& target, int32_t sense, tviSDetectionShape& shape) const;
    // The senses (tviDetectionType bits) by which the requester perceives
    // target.
    int32_t testSenses(const wgaDetectionAgentData& target) const;
    // Appends the results against agents (relations: the 32-word table);
    // filter may be null.
    void compute(wgaLevel* level, const uint32_t* relations, const wgaDetectionAgentArray& agents,
                 tviDetectionFilter* filter);
    // A line-of-sight ray to target for result resultIndex; nothing when
    // the level has no physics.
    void launchRaycast(wgaLevel* level, const wgaDetectionAgentData& target, uint32_t resultIndex);
    // Folds the ray answers in, drops unconfirmed sight of an asynchronous
    // request and gives each result its agent.
    void finalize(const wgaDetectionAgentArray& agents);
    // Releases the rays to physics (null: they went with it).
    void releaseRaycasts(phLevel* physics);

    int32_t getState() const { return m_state; }
    bool isSynchronous() const { return m_synchronous; }
    // Null once the requester's agent has left (its requests then find
    // nothing).
    wgaDetectionAgentData* getRequester() const { return m_requester; }

    // The detection's own: the list of its state, and a detection task's.
    wgaDetectionLinks<wgaDetectionRequest> m_stateLinks;
    wgaDetectionLinks<wgaDetectionRequest> m_taskLinks;

private:
    friend class wgaDetectionLevel;
    friend class wgaDetectionTask;

    wgaDetectionAgentData* m_requester;
    int32_t m_state = STATE_IDLE;
    tviSDetectionParameters m_parameters;
    CommonCore::tvVector<tviSDetectionResult> m_results;
    uint32_t m_raycastCount = 0;
    bool m_synchronous;
    phRaycast* m_firstRay = nullptr;
    phRaycast* m_lastRay = nullptr;
};

using wgaDetectionRequestList = wgaDetectionList<wgaDetectionRequest, &wgaDetectionRequest::m_stateLinks>;
using wgaDetectionTaskRequestList = wgaDetectionList<wgaDetectionRequest, &wgaDetectionRequest::m_taskLinks>;
using wgaDetectionAgentList = wgaDetectionList<wgaDetectionAgentData, &wgaDetectionAgentData::m_links>;

// A level's detection. Every operation takes the detection lock for its
// list, pool and array work; processEndOfFrame waits outside it.
class TV_EXPORT wgaDetectionLevel
{
public:
    static constexpr int32_t c_agentPoolGrowth = 20;
    static constexpr int32_t c_requestPoolGrowth = 100;
    static constexpr uint32_t c_reservedAgents = 40;
    // Agent tests (requests times agents) after which a task takes no more.
    static constexpr uint32_t c_taskCost = 1000;
    static constexpr uint32_t c_relationWords = 32;

    explicit wgaDetectionLevel(wgaLevel* level);
    // Waits for a frame's end task still to run, then frees every request
    // and record; components still registered forget theirs.
    ~wgaDetectionLevel();
    wgaDetectionLevel(const wgaDetectionLevel&) = delete;
    wgaDetectionLevel& operator=(const wgaDetectionLevel&) = delete;

    // The frame's tasks: an end task (successor waits for it) after start,
    // or, when start is null, after a held start task of our own that
    // launchTasks (or releaseHeldStartTask) releases. Nothing without a
    // task manager.
    void startTasks(uthTask* start, uthTask* successor);
    // Rebuilds the agent array and lets the gameplay library update the
    // agents and the relation table.
    void refreshAgents();
    // Spreads the pending requests over detection tasks and starts them;
    // nothing unless startTasks prepared this frame and the tasks were not
    // launched yet (the requests then stay pending). The number of tasks
    // started.
    uint32_t launchTasks(wgaLevel* level);
    // Releases a start task still held once the frame's gameplay is over,
    // so that the end task and what waits for it run although nothing
    // launched the tasks (no gameplay library).
    void releaseHeldStartTask();
    // Finalises the completed requests; they become idle.
    void processCompletedRequests();
    // Waits for the frame's end task when there is one, then frees the
    // released requests and removed agents (and finalises what completed).
    void processEndOfFrame(wgaLevel* level);

    void setAgentEnabled(wgaDetectionAgent* agent, bool enabled);
    // Null when the agent has no record.
    wgaDetectionRequest* createRequest(wgaDetectionAgent* agent, const tviSDetectionParameters& parameters,
                                       bool synchronous);
    void releaseRequest(wgaDetectionRequest* request);

    // The relation of the agents of relation indices a and b (an index above
    // 31 relates to nobody).
    static bool s_isRelated(const uint32_t* relations, uint32_t a, uint32_t b);

    wgaLevel* getLevel() const { return m_level; }
    // Meaningful on the main thread outside the frame's computation.
    const wgaDetectionAgentArray& getAgents() const { return m_agents; }
    uint32_t* getRelations() { return m_relations; }
    uthTask* getStartTask() const { return m_startTask; }
    uthTask* getEndTask() const { return m_endTask; }
    int32_t getAgentRecordsInUse() const { return m_agentPool.getInUseCount(); }
    int32_t getRequestsInUse() const { return m_requestPool.getInUseCount(); }

private:
    friend class wgaDetectionTask;
    friend class wgaDetectionEndTask;

    // Its rays go back to physics (null: they went with it).
    void destroyRequest(wgaDetectionRequest* request, phLevel* physics);
    // Waits (running tasks) for the frame's end task when there is one,
    // releasing a start task still held; whether there was one.
    bool waitForEndTask();
    // A record about to go: the requests it posted no longer name it.
    void forgetRequester(const wgaDetectionAgentData* record);
    wgaDetectionRequestList* listOf(int32_t state);

    wgaLevel* m_level;
    PSSG::PCriticalSectionSemaphore m_lock;
    PSSG::PFreeList m_agentPool;
    PSSG::PFreeList m_requestPool;
    wgaDetectionAgentArray m_agents;
    CommonCore::tvVector<tviDetectionAgent*> m_agentInterfaces;
    uint32_t m_relations[c_relationWords] = {};
    wgaDetectionRequestList m_completed;
    wgaDetectionRequestList m_released;
    wgaDetectionRequestList m_pending;
    // Idle requests the gameplay library still reads, so that the level can
    // free them if it goes first.
    wgaDetectionRequestList m_idle;
    wgaDetectionAgentList m_added;
    wgaDetectionAgentList m_removed;
    uthTask* m_startTask = nullptr;
    uthTask* m_endTask = nullptr;
    // Set by startTasks, cleared once the frame's tasks are launched or the
    // start released: afterwards the end task may be running, and nothing
    // may be made to precede it any more.
    bool m_acceptsTasks = false;
};

} // namespace Tarvel
