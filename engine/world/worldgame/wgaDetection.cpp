// wgaDetection.cpp
#include "engine/world/worldgame/wgaDetection.h"

#include "common/commoncore/tvBufferedVector.h"
#include "common/utilitythreading/uthTaskManager.h"
#include "engine/physic/phLevel.h"
#include "engine/world/worldactor/wacEntity.h"
#include "engine/world/worldgame/wgaGameManagerPC.h"
#include "engine/world/worldgame/wgaLevel.h"
#include "game/gamecore/gcoGameInterface.h"

#include <cfloat>
#include <cmath>
#include <new>

namespace Tarvel
{
namespace
{
// Degrees to radians, as the cone test has always used it.
constexpr float c_degreesToRadians = 0.017453292f;
// Below this squared horizontal distance a target stands on the requester's
// axis: its direction is the zero vector.
constexpr float c_onAxis = 0.001f;

// Two macros are needed because # turns its argument into text without expanding it. The second
// macro lets __LINE__ become a number first; with one alone the text would read "__LINE__".
#define WGA_DETECTION_TEXT(x) #x
#define WGA_DETECTION_LINE(x) WGA_DETECTION_TEXT(x)
// Adjacent literals join into "file(line)" at compile time. The line is the one of this
// definition, so all detection rays carry the same source text.
constexpr const char* c_raySource = __FILE__ "(" WGA_DETECTION_LINE(__LINE__) ")";

// The frame's held start task: no work of its own.
class wgaDetectionStartTask final : public uthTask
{
public:
    wgaDetectionStartTask() : uthTask("wgaDetectionLevel::startTasks")
    {
        setPriority(UTH_PRIORITY_HIGHEST);
        // Held until launchTasks, releaseHeldStartTask or waitForEndTask releases it. The end task
        // is its successor and so cannot run before that.
        hold();
    }
    void doWork(uthTaskWorker*) override {}
};
} // namespace

// The end of a frame's detection: runs after every detection task.
class wgaDetectionEndTask final : public uthTask
{
public:
    explicit wgaDetectionEndTask(wgaDetectionLevel* detection) : uthTask("wgaDetectionEnd"), m_detection(detection) {}
    void doWork(uthTaskWorker*) override
    {
        PSSG::PCriticalSectionSemaphoreLock guard(&m_detection->m_lock);
        // A later frame may have made an end task of its own meanwhile.
        if (m_detection->m_endTask == this)
            m_detection->m_endTask = nullptr;
    }

private:
    // A plain pointer: the destructor of wgaDetectionLevel waits for the end task, which keeps it
    // valid while the task runs.
    wgaDetectionLevel* m_detection;
};

// Computes its requests in order, then hands them over as completed.
class wgaDetectionTask final : public uthTask
{
public:
    // Keeps pointers to the level's own agent array and relation table, not copies. The task reads
    // both without the lock, so neither may change between launchTasks and the end task.
    wgaDetectionTask(wgaDetectionLevel* detection, wgaLevel* level)
        : uthTask("wgaDetectionTask", 0xFFFFFFFFu, "Detection::Compute"), m_detection(detection), m_level(level),
          m_agents(&detection->m_agents), m_relations(detection->m_relations)
    {
    }

    void doWork(uthTaskWorker*) override
    {
        // The long part runs outside the lock. A request may be released meanwhile, which changes
        // its state and links it into m_released while it also stays in this task's list.
        for (wgaDetectionRequest* request = m_requests.getFirst(); request != nullptr;
             request = wgaDetectionTaskRequestList::getNext(request))
            request->compute(m_level, m_relations, *m_agents, nullptr);
        PSSG::PCriticalSectionSemaphoreLock guard(&m_detection->m_lock);
        while (wgaDetectionRequest* request = m_requests.popFront())
        {
            // Released while computed: it stays on the released list and
            // goes at the end of the frame.
            if (request->m_state == wgaDetectionRequest::STATE_RELEASED)
                continue;
            request->m_state = wgaDetectionRequest::STATE_COMPLETED;
            m_detection->m_completed.pushBack(request);
        }
    }

    // The number of agents the task's requests have to look at, summed over the requests;
    // launchTasks closes the task by it.
    uint32_t m_cost = 0;
    wgaDetectionTaskRequestList m_requests;

private:
    wgaDetectionLevel* m_detection;
    wgaLevel* m_level;
    const wgaDetectionAgentArray* m_agents;
    const uint32_t* m_relations;
};

// ---- wgaDetectionAgent -------------------------------------------------------------------------------------

PSSG::PElement wgaDetectionAgent::s_element("WGADETECTION", &PSSG::PObject::s_create<wgaDetectionAgent>,
                                            &wacComponent::s_element, nullptr, 0, 0);

void wgaDetectionAgent::s_registerElementType() { PSSG::PElement::s_register(s_element); }

wgaDetectionAgent::wgaDetectionAgent(PSSG::PDatabase* database, const char* name) : wacComponent(database, name) {}

// Leaving through setAgentEnabled hands the record to m_removed, because a running task may still
// read it. An agent that is not enabled has no record and nothing to undo.
wgaDetectionAgent::~wgaDetectionAgent()
{
    if (m_data == nullptr)
        return;
    if (wgaDetectionLevel* detection = getDetection())
        detection->setAgentEnabled(this, false);
    else
        m_data->m_agent = nullptr; // the level let go of the database first
}

const PSSG::PElement* wgaDetectionAgent::getElement() const { return &s_element; }

bool wgaDetectionAgent::isTypeOf(const PSSG::PElement* type) const { return s_element.isTypeOf(type); }

wgaDetectionLevel* wgaDetectionAgent::getDetection() const
{
    wgaLevel* level = wgaLevel::s_getLevelFromObject(this);
    return level != nullptr ? level->getDetection() : nullptr;
}

void wgaDetectionAgent::setEnabled(bool enabled)
{
    if (wgaDetectionLevel* detection = getDetection())
        detection->setAgentEnabled(this, enabled);
}

void* wgaDetectionAgent::getGameObject()
{
    wacEntity* entity = getEntity();
    return entity != nullptr ? entity->getGameObject() : nullptr;
}

// The values live in the record, which exists only while the agent is enabled. Setting them
// earlier has no effect, and enabling the agent again starts from a fresh record, so they must be
// set anew. The same holds for detectability and perception.
void wgaDetectionAgent::setDescription(const tviSDetectionAgentDescription& description)
{
    if (m_data != nullptr)
        m_data->m_description = description;
}

void wgaDetectionAgent::setDetectability(float visibilityDistance, float visibilityAngle, float visibilityHeight,
                                         float audibility, float tactility)
{
    if (m_data != nullptr)
        m_data->m_detectability = {visibilityDistance, visibilityAngle, visibilityHeight, audibility, tactility};
}

void wgaDetectionAgent::setPerception(float visionAngle, float visionDistance, float audition, float touch)
{
    if (m_data != nullptr)
        m_data->m_perception = {visionAngle, visionDistance, audition, touch};
}

// The pointer leads into the pooled record and must not be kept past disabling the agent, since
// the record is freed at the end of the frame.
const tviSDetectionAgentDescription* wgaDetectionAgent::getDescription() const
{
    return m_data != nullptr ? &m_data->m_description : nullptr;
}

const tviSDetectionDetectability* wgaDetectionAgent::getDetectability() const
{
    return m_data != nullptr ? &m_data->m_detectability : nullptr;
}

const tviSDetectionPerception* wgaDetectionAgent::getPerception() const
{
    return m_data != nullptr ? &m_data->m_perception : nullptr;
}

// Only an agent that refreshAgents has already placed in the array can ask. One that was enabled a
// moment ago is still waiting and gets null until the next refresh.
tviDetectionRequest* wgaDetectionAgent::postRequest(wgaLevel* level, const tviSDetectionParameters& parameters,
                                                    bool synchronous)
{
    if (level == nullptr || level->getDetection() == nullptr || m_state != STATE_IN_ARRAY || m_data == nullptr ||
        m_data->m_index < 0)
        return nullptr;
    return level->getDetection()->createRequest(this, parameters, synchronous);
}

tviDetectionRequest* wgaDetectionAgent::createRequest(wgaLevel* level, const tviSDetectionParameters& parameters)
{
    return postRequest(level, parameters, false);
}

tviDetectionRequest* wgaDetectionAgent::createSynchronousRequest(wgaLevel* level,
                                                                 const tviSDetectionParameters& parameters)
{
    return postRequest(level, parameters, true);
}

void wgaDetectionAgent::releaseRequest(tviDetectionRequest* request)
{
    wgaDetectionLevel* detection = getDetection();
    if (detection != nullptr && request != nullptr)
        detection->releaseRequest(static_cast<wgaDetectionRequest*>(request));
}

// ---- wgaDetectionRequest -----------------------------------------------------------------------------------

wgaDetectionRequest::wgaDetectionRequest(wgaDetectionAgentData* requester, const tviSDetectionParameters& parameters,
                                         bool synchronous)
    : m_requester(requester), m_parameters(parameters), m_synchronous(synchronous)
{
}

// Describes the volume in which one sense of the requester reaches the target: 1 is touch, 2
// hearing, 3 sight. Returns false when the sense is not asked for or a size or factor it needs is
// not positive; position and direction may have been written by then. The checks are written as
// !(x > 0), which also turns away NaN.
bool wgaDetectionRequest::getSenseShape(const wgaDetectionAgentData& target, int32_t sense,
                                        tviSDetectionShape& shape) const
{
    if (m_requester == nullptr)
        return false;
    const tviSDetectionParameters& p = m_parameters;
    const wgaDetectionAgentData& self = *m_requester;
    const bool factors = p.useFactors;
    // Without useFactors each multiplier becomes 1, so neither the target's detectability nor the
    // requester's perception changes the shape.
    auto factor = [factors](float value) { return factors ? value : 1.0f; };
    shape.position = self.m_description.position;
    shape.direction = p.facing;
    switch (sense)
    {
    case 1:
    {
        if ((p.detectionType & tviDetectionType::TOUCH) == 0 || !(p.tactileRadius > 0.0f) ||
            (factors && !(self.m_perception.touch > 0.0f)))
            return false;
        // Forward and left in the horizontal plane; up is Z.
        float forwardX = p.facing.x;
        float forwardY = p.facing.y;
        const float length = std::sqrt(forwardX * forwardX + forwardY * forwardY);
        // A facing with no horizontal part gives a zero forward vector, which drops the sideways
        // and forward offset instead of dividing by zero.
        forwardX = length > 0.0f ? forwardX / length : 0.0f;
        forwardY = length > 0.0f ? forwardY / length : 0.0f;
        const PSSG::PVector4& center = p.tactileCenter;
        // Turns the offset from the requester's frame into the world. Facing (0, 1) with a centre
        // of (2, 1) moves the shape by x = 0*2 - 1*1 = -1 and y = 1*2 + 0*1 = 2: two forward, one
        // to the left.
        shape.position.x += forwardX * center.x - forwardY * center.y;
        shape.position.y += forwardY * center.x + forwardX * center.y;
        shape.position.z += center.z;
        shape.height = p.tactileHeightOffset;
        // The factors scale the whole sum, both body radii included. Radii of 0.5 and 0.5 with a
        // tactile radius of 1 give 2; a tactility of 0.5 and a touch of 1 make that 1.
        shape.range = (self.m_description.radius + p.tactileRadius + target.m_description.radius) *
                      factor(target.m_detectability.tactility) * factor(self.m_perception.touch);
        // A negative cone tells testSenses to skip the angle test, so the sense works all around.
        shape.cone = -1.0f;
        return true;
    }
    case 2:
        if ((p.detectionType & tviDetectionType::AUDITION) == 0 || !(p.auditionRadius > 0.0f) ||
            !(p.auditionHeightOffset > 0.0f) ||
            (factors && !(self.m_perception.audition > 0.0f && target.m_detectability.audibility > 0.0f)))
            return false;
        shape.height = p.auditionHeightOffset;
        shape.range = p.auditionRadius * factor(target.m_detectability.audibility) * factor(self.m_perception.audition);
        shape.cone = -1.0f;
        return true;
    case 3:
        if ((p.detectionType & tviDetectionType::VISION) == 0 || !(p.visionAngle > 0.0f) ||
            !(p.visionDistance > 0.0f) || !(p.visionHeightOffset > 0.0f))
            return false;
        // visibilityHeight does not enter the shape; it only moves the point launchRaycast aims
        // at. A target where it is zero still counts as impossible to see.
        if (factors &&
            !(self.m_perception.visionAngle > 0.0f && self.m_perception.visionDistance > 0.0f &&
              target.m_detectability.visibilityDistance > 0.0f && target.m_detectability.visibilityAngle > 0.0f &&
              target.m_detectability.visibilityHeight > 0.0f))
            return false;
        shape.height = p.visionHeightOffset;
        shape.range = p.visionDistance * factor(target.m_detectability.visibilityDistance) *
                      factor(self.m_perception.visionDistance);
        // Half the opening angle, in degrees, because testSenses measures from the facing to one
        // side. An angle of 120 gives 60, and a visibilityAngle of 0.5 narrows that to 30.
        shape.cone = p.visionAngle * 0.5f * factor(target.m_detectability.visibilityAngle) *
                     factor(self.m_perception.visionAngle);
        return true;
    default:
        return false;
    }
}

// Returns the bits of all senses that reach the target's position, 0 for none. Each sense is an
// upright cylinder around its shape's position, reaching shape.height both up and down, and for
// sight also a cone in the horizontal plane.
int32_t wgaDetectionRequest::testSenses(const wgaDetectionAgentData& target) const
{
    static constexpr int32_t c_senseBits[3] = {tviDetectionType::TOUCH, tviDetectionType::AUDITION,
                                               tviDetectionType::VISION};
    // A forced detection starts with the touch bit, so the target counts as detected even when no
    // sense reaches it. As the result is then never sight alone, an asynchronous request casts no
    // ray for it.
    int32_t types = m_parameters.forceDetection ? int32_t(tviDetectionType::TOUCH) : 0;
    for (int32_t sense = 1; sense <= 3; ++sense)
    {
        tviSDetectionShape shape;
        if (!getSenseShape(target, sense, shape))
            continue;
        const float dx = target.m_description.position.x - shape.position.x;
        const float dy = target.m_description.position.y - shape.position.y;
        const float dz = target.m_description.position.z - shape.position.z;
        if (dz < -shape.height || dz > shape.height)
            continue;
        const float horizontal = dx * dx + dy * dy;
        // Both sides are squared, which spares a square root for targets out of range.
        if (horizontal > shape.range * shape.range)
            continue;
        if (shape.cone >= 0.0f)
        {
            float hx = 0.0f;
            float hy = 0.0f;
            // A target on the axis keeps the zero direction, so the product below is 0. It is then
            // seen only by a wide cone: a half angle of 60 has cosine 0.5 and fails, one of 120
            // has -0.5 and passes.
            if (horizontal >= c_onAxis)
            {
                const float length = std::sqrt(horizontal);
                hx = dx / length;
                hy = dy / length;
            }
            // Compares cosines, where a smaller angle gives a larger value. Direction (0.8, 0.6)
            // against facing (1, 0) gives 0.8, which lies inside a half angle of 45 (0.707). The
            // facing is used as given, so it has to be of unit length in the horizontal plane.
            if (hx * shape.direction.x + hy * shape.direction.y < std::cos(shape.cone * c_degreesToRadians))
                continue;
        }
        // The order of c_senseBits has to match the sense numbers of getSenseShape.
        types |= c_senseBits[sense - 1];
    }
    return types;
}

// Goes through the agent array, cheap tests first, and adds a result for each target kept. Results
// hold the target's array index; finalize later turns it into an agent, so the indices must not
// shift in between.
void wgaDetectionRequest::compute(wgaLevel* level, const uint32_t* relations, const wgaDetectionAgentArray& agents,
                                  tviDetectionFilter* filter)
{
    // The requester left before the request was computed: nobody looks.
    if (m_requester == nullptr)
        return;
    const tviSDetectionParameters& p = m_parameters;
    // Room for the case that every agent is kept, so that the loop does not reallocate.
    m_results.reserve(m_results.size() + agents.size());
    for (uint32_t i = 0; i < agents.size(); ++i)
    {
        const wgaDetectionAgentData* target = agents[i];
        // A null slot is one whose agent left at the end of a frame and that refreshAgents has not
        // closed yet.
        if (target == nullptr || target == m_requester)
            continue;
        const uint32_t flags = target->m_description.flags;
        // All bits of includeMask must be set and none of excludeMask. With includeMask 3, flags 1
        // is skipped and 7 passes, unless excludeMask holds 4; an includeMask of 0 asks for
        // nothing.
        if ((flags & p.includeMask) != p.includeMask || (flags & p.excludeMask) != 0)
            continue;
        if (p.factionType != 0)
        {
            // factionType 0 skips this test, 2 keeps related targets and other values keep
            // unrelated ones.
            const bool related = wgaDetectionLevel::s_isRelated(relations, m_requester->m_description.relationIndex,
                                                                target->m_description.relationIndex);
            if (related != (p.factionType == 2))
                continue;
        }
        const int32_t types = testSenses(*target);
        // A detected target is dropped only if the filter excludes it. An undetected one is
        // dropped by an asynchronous request but kept with type 0 by a synchronous one, without
        // asking the filter.
        if (types != 0 ? filter != nullptr && filter->isExcluded(target->m_agent) : !m_synchronous)
            continue;
        const uint32_t index = m_results.size();
        m_results.push_back(tviSDetectionResult{int32_t(i), nullptr, types, flags});
        // An asynchronous request confirms sight only where it is the only
        // sense; a synchronous one wherever sight counts.
        if (m_synchronous ? (types & tviDetectionType::VISION) != 0 : types == tviDetectionType::VISION)
            launchRaycast(level, *target, index);
    }
}

// Casts a ray from the vision origin to the target to learn whether the view is free. Without
// physics there is no ray, the sight stays unconfirmed, and finalize removes it from an
// asynchronous request if sight was the only sense.
void wgaDetectionRequest::launchRaycast(wgaLevel* level, const wgaDetectionAgentData& target, uint32_t resultIndex)
{
    phLevel* physics = level != nullptr ? level->getPhysics() : nullptr;
    if (physics == nullptr)
        return;
    const tviSDetectionParameters& p = m_parameters;
    phRaycastDesc ray{};
    ray.m_origin = p.visionOrigin;
    // The aim point lies part of the way up the body: a target at height 10 that is 2 tall, with
    // visibilityHeight 1 and a ray factor of 0.5, is aimed at 11. visibilityHeight counts here
    // even without useFactors.
    const float aimZ = target.m_description.position.z +
                       target.m_description.height * target.m_detectability.visibilityHeight * p.visionRayHeightFactor;
    const float vx = target.m_description.position.x - p.visionOrigin.x;
    const float vy = target.m_description.position.y - p.visionOrigin.y;
    const float vz = aimZ - p.visionOrigin.z;
    const float squared = vx * vx + vy * vy + vz * vz;
    // When the target stands at the origin itself, direction and length keep their zeros; dividing
    // by such a length would give no usable direction.
    if (squared > FLT_MIN)
    {
        const float length = std::sqrt(squared);
        ray.m_direction = PSSG::PVector4{vx / length, vy / length, vz / length, 0.0f};
        ray.m_length = length;
    }
    ray.m_filter = p.rayFilter;
    // finalize finds the result again by this index, so no result may be removed or moved before
    // the rays have been read.
    ray.m_userValue = resultIndex;
    // Only a ray that hits nothing confirms sight, so the synchronous request is content with any
    // hit. It is scheduled at once because computeNow reads it right after, while an asynchronous
    // ray is read once the tasks are done.
    ray.m_mode = m_synchronous ? phRaycast::MODE_ANY_HIT : phRaycast::MODE_CLOSEST_HIT;
    ray.m_scheduling = m_synchronous ? phRaycast::SCHEDULE_NOW : phRaycast::SCHEDULE_NEXT_RUN;
    ray.m_source = c_raySource;
    phRaycastBatch& batch = physics->getRaycastBatch();
    // Detection tasks may run side by side and add to the same batch. Each new ray is linked
    // behind m_lastRay, so a request's rays form one chain from m_firstRay to m_lastRay.
    batch.lock();
    (void)batch.addRay(ray, m_lastRay, &m_firstRay, &m_lastRay);
    batch.unlock();
    ++m_raycastCount;
}

// Completes the results in a fixed order: rays first, since they refer to results by index, then
// the removals, which reorder the results, and last the agent pointers. It must run before
// refreshAgents moves any record to another slot.
void wgaDetectionRequest::finalize(const wgaDetectionAgentArray& agents)
{
    // The walk stops at m_lastRay itself and does not rely on its next ray being null.
    for (phRaycast* ray = m_firstRay; ray != nullptr; ray = ray == m_lastRay ? nullptr : ray->getNext())
    {
        if (ray->getState() == phRaycast::STATE_NO_HIT && ray->getUserValue() < m_results.size())
            m_results[uint32_t(ray->getUserValue())].detectionType |= tviDetectionType::VISION_RAYCAST;
    }
    if (!m_synchronous)
    {
        // Sight that no free ray confirmed is dropped when it is the only sense; touch together
        // with sight stays. Removal moves the last result into the gap, and going backwards means
        // that one has already been checked. The results lose their order.
        for (uint32_t i = m_results.size(); i-- > 0;)
            if (m_results[i].detectionType == tviDetectionType::VISION)
                m_results.removeDontPreserveOrder(i);
    }
    for (tviSDetectionResult& result : m_results)
    {
        const wgaDetectionAgentData* record =
            result.agentIndex >= 0 && uint32_t(result.agentIndex) < agents.size() ? agents[result.agentIndex] : nullptr;
        // An agent that left since the computation has a null slot, or a record without an agent,
        // so callers can meet a result whose agent is null.
        result.agent = record != nullptr ? record->m_agent : nullptr;
    }
}

// Gives the rays back to the batch. Clearing both pointers keeps a second call from releasing them
// again; without physics the rays are merely forgotten.
void wgaDetectionRequest::releaseRaycasts(phLevel* physics)
{
    if (physics != nullptr && m_firstRay != nullptr)
    {
        phRaycastBatch& batch = physics->getRaycastBatch();
        batch.lock();
        for (phRaycast* ray = m_firstRay; ray != nullptr; ray = ray == m_lastRay ? nullptr : ray->getNext())
            batch.release(ray);
        batch.unlock();
    }
    m_firstRay = nullptr;
    m_lastRay = nullptr;
}

// Computes and finalizes on the calling thread, with no tasks involved. An asynchronous request is
// left untouched.
void wgaDetectionRequest::computeNow(wgaLevel* level, tviDetectionFilter* filter)
{
    wgaDetectionLevel* detection = level != nullptr ? level->getDetection() : nullptr;
    if (!m_synchronous || detection == nullptr)
        return;
    compute(level, detection->getRelations(), detection->getAgents(), filter);
    finalize(detection->getAgents());
}

// The same shape as the tests use, for a given entity. False as well when the entity is null, has
// no detection component or its agent is not enabled.
bool wgaDetectionRequest::getSenseShapeForEntity(wacEntity* entity, int32_t sense, tviSDetectionShape& shape)
{
    wacComponent* component = entity != nullptr ? entity->getComponent(&wgaDetectionAgent::s_element) : nullptr;
    const wgaDetectionAgentData* target =
        component != nullptr ? static_cast<wgaDetectionAgent*>(component)->getData() : nullptr;
    return target != nullptr && getSenseShape(*target, sense, shape);
}

// Either pointer may be null if the caller does not need it. The rays still belong to the request,
// which releases them when it is destroyed.
void wgaDetectionRequest::getRaycasts(phRaycast** first, phRaycast** last)
{
    if (first != nullptr)
        *first = m_firstRay;
    if (last != nullptr)
        *last = m_lastRay;
}

// ---- wgaDetectionLevel -------------------------------------------------------------------------------------

wgaDetectionLevel::wgaDetectionLevel(wgaLevel* level)
    : m_level(level),
      m_agentPool(int32_t(sizeof(wgaDetectionAgentData)), c_agentPoolGrowth, "Detection", c_agentPoolGrowth),
      m_requestPool(int32_t(sizeof(wgaDetectionRequest)), c_requestPoolGrowth, "Detection", c_requestPoolGrowth)
{
    (void)m_lock.initialize();
    m_agents.reserve(c_reservedAgents);
    m_agentInterfaces.reserve(c_reservedAgents);
}

// Waits first, because tasks hold plain pointers to this object, its requests and its records.
// With the tasks done, the remaining requests are on the four lists below. They go before the
// records, since they point to their requester's record.
wgaDetectionLevel::~wgaDetectionLevel()
{
    (void)waitForEndTask();
    {
        PSSG::PCriticalSectionSemaphoreLock guard(&m_lock);
        phLevel* physics = m_level != nullptr ? m_level->getPhysics() : nullptr;
        for (wgaDetectionRequestList* list : {&m_pending, &m_released, &m_completed, &m_idle})
            while (wgaDetectionRequest* request = list->popFront())
                destroyRequest(request, physics);
        auto freeRecord = [this](wgaDetectionAgentData* record)
        {
            if (record->m_agent != nullptr)
            {
                // The agent may outlive the level. With no record left, its destructor returns at
                // once instead of reaching for freed memory.
                record->m_agent->m_data = nullptr;
                record->m_agent->m_state = wgaDetectionAgent::STATE_UNREGISTERED;
            }
            // Records are built in pool memory with placement new, so the destructor is called by
            // hand before the block goes back.
            record->~wgaDetectionAgentData();
            m_agentPool.free(record);
        };
        // Removed records may still sit in the array: the array goes first.
        while (wgaDetectionAgentData* record = m_removed.popFront())
        {
            // Without this the loop over m_agents further down would free the record a second
            // time.
            if (record->m_index >= 0 && uint32_t(record->m_index) < m_agents.size())
                m_agents[record->m_index] = nullptr;
            freeRecord(record);
        }
        while (wgaDetectionAgentData* record = m_added.popFront())
            freeRecord(record);
        for (wgaDetectionAgentData* record : m_agents)
            if (record != nullptr)
                freeRecord(record);
        m_agents.clear();
    }
    // The guard above has to let go of the lock first, hence the inner block.
    m_lock.terminate();
}

// Each pair is stored once, in the word of the larger index at the bit of the smaller, so the
// order of a and b does not matter. For 5 and 2, bit 2 of relations[5] decides: a word of 4 means
// related.
bool wgaDetectionLevel::s_isRelated(const uint32_t* relations, uint32_t a, uint32_t b)
{
    const uint32_t high = a > b ? a : b;
    const uint32_t low = a > b ? b : a;
    // The table has 32 words; a larger index reads nothing.
    if (high >= c_relationWords)
        return false;
    return ((relations[high] >> (low % 32u)) & 1u) != 0;
}

// Opens the detection of a frame by chaining a start task, the end task and successor. launchTasks
// later puts the detection tasks in front of the end task, and processEndOfFrame waits for it and
// cleans up. Does nothing without a task manager.
void wgaDetectionLevel::startTasks(uthTask* start, uthTask* successor)
{
    if (uthTaskManager::s_get() == nullptr)
        return;
    // An end task of an earlier frame still to run is waited for: it must
    // not outlive its frame's successors' assumptions.
    (void)waitForEndTask();
    // Taken only after the wait: the end task needs this lock to finish, so waiting while holding
    // it would never end.
    PSSG::PCriticalSectionSemaphoreLock guard(&m_lock);
    uthTask* end = new wgaDetectionEndTask(this);
    // With a start task from the caller, m_startTask stays null and there is nothing to release
    // later. Otherwise a held one keeps the end task back until the detection tasks are attached.
    if (start != nullptr)
    {
        start->addSuccessor(end);
    }
    else
    {
        m_startTask = new wgaDetectionStartTask();
        m_startTask->addSuccessor(end);
    }
    end->addSuccessor(successor);
    m_endTask = end;
    // Allows one launchTasks for this frame; launching, releasing the start task or waiting closes
    // it again.
    m_acceptsTasks = true;
}

// Brings the array up to date: closes gaps, takes in waiting agents and passes the list to the
// game. This is where records change their index, so it must not run while tasks read the array or
// before completed requests are finalized.
void wgaDetectionLevel::refreshAgents()
{
    PSSG::PCriticalSectionSemaphoreLock guard(&m_lock);
    for (uint32_t i = m_agents.size(); i-- > 0;)
    {
        if (m_agents[i] != nullptr)
            continue;
        wgaDetectionAgentData* last = m_agents[m_agents.size() - 1];
        // The last record fills the gap: [A, null, C, D] becomes [A, D, C], and D gets index 1.
        // Since the loop runs backwards, the last slot is null only when it is the gap itself, and
        // then it is simply popped.
        m_agents[i] = last;
        m_agents.pop_back();
        if (last != nullptr && i < m_agents.size())
            last->m_index = int32_t(i);
    }
    while (wgaDetectionAgentData* record = m_added.popFront())
    {
        // The size before the push is the slot the record is about to take. From here on the agent
        // may post requests.
        record->m_index = int32_t(m_agents.size());
        m_agents.push_back(record);
        if (record->m_agent != nullptr)
            record->m_agent->m_state = wgaDetectionAgent::STATE_IN_ARRAY;
    }
    // This array only grows; entries past the agent count are leftovers, which is why the count is
    // passed along with it.
    while (m_agentInterfaces.size() < m_agents.size())
        m_agentInterfaces.push_back(nullptr);
    // No slot is null any more at this point, but an agent disabled since the last end of frame
    // has a record without an agent and shows up as null.
    for (uint32_t i = 0; i < m_agents.size(); ++i)
        m_agentInterfaces[i] = m_agents[i]->m_agent;
    wgaGameManagerPC* game = wgaGameManagerPC::s_getInstance();
    if (gcoGameInterface* gameInterface = game != nullptr ? game->getGameInterface() : nullptr)
    {
        // The game receives the same relation table that s_isRelated reads in the tasks. With no
        // agents it gets null and a count of 0.
        const uint32_t count = m_agents.size();
        gameInterface->updateDetectionAgents(m_relations, count != 0 ? m_agentInterfaces.data() : nullptr, count);
    }
}

// Shares the pending requests out among tasks of roughly equal cost and returns how many were
// started. Returns 0 when startTasks has not opened the frame or it was already launched or
// closed; the requests then stay pending.
uint32_t wgaDetectionLevel::launchTasks(wgaLevel* level)
{
    PSSG::PCriticalSectionSemaphoreLock guard(&m_lock);
    if (m_endTask == nullptr || !m_acceptsTasks)
        return 0;
    m_acceptsTasks = false;
    CommonCore::tvBufferedVector<uthTask*, 32> tasks;
    wgaDetectionTask* filling = nullptr;
    while (wgaDetectionRequest* request = m_pending.popFront())
    {
        if (filling == nullptr)
        {
            filling = new wgaDetectionTask(this, level);
            // Attached before the task is queued, so the end task waits for it.
            filling->addSuccessor(m_endTask);
        }
        request->m_state = wgaDetectionRequest::STATE_IN_TASK;
        filling->m_requests.pushBack(request);
        // Every request looks at the whole array, so it costs the number of agents. With 300
        // agents and a limit of 1000, a task would be closed after its fourth request, at 1200.
        // Without agents the cost stays 0 and one task takes them all.
        filling->m_cost += m_agents.size();
        if (filling->m_cost >= c_taskCost)
        {
            tasks.push_back(filling);
            filling = nullptr;
        }
    }
    if (filling != nullptr)
        tasks.push_back(filling);
    if (tasks.size() != 0)
        m_endTask->getManager()->enqueueMany(tasks.data(), tasks.size());
    // The start task goes last: until then the end task cannot run, however quickly the detection
    // tasks finish.
    if (m_startTask != nullptr)
    {
        m_startTask->release();
        m_startTask = nullptr;
    }
    return tasks.size();
}

// Lets a frame finish without detection. The end task can run, and pending requests wait for a
// later launch.
void wgaDetectionLevel::releaseHeldStartTask()
{
    PSSG::PCriticalSectionSemaphoreLock guard(&m_lock);
    m_acceptsTasks = false;
    if (m_startTask != nullptr)
    {
        m_startTask->release();
        m_startTask = nullptr;
    }
}

// Finalizes what the tasks handed over and parks it on the idle list, where the results stay until
// the request is released. The rays of these requests have to have run by now.
void wgaDetectionLevel::processCompletedRequests()
{
    PSSG::PCriticalSectionSemaphoreLock guard(&m_lock);
    while (wgaDetectionRequest* request = m_completed.popFront())
    {
        request->m_state = wgaDetectionRequest::STATE_IDLE;
        request->finalize(m_agents);
        m_idle.pushBack(request);
    }
}

// Blocks until the end task of the current frame, and so every detection task before it, has run.
// Returns false when there is none to wait for. m_lock must not be held by the caller, because
// those tasks take it themselves.
bool wgaDetectionLevel::waitForEndTask()
{
    uthTask* wait = nullptr;
    {
        PSSG::PCriticalSectionSemaphoreLock guard(&m_lock);
        if (m_endTask == nullptr)
            return false;
        // Nothing can release a start task still held while this thread
        // waits: the frame goes on without the tasks.
        m_acceptsTasks = false;
        if (m_startTask != nullptr)
        {
            m_startTask->release();
            m_startTask = nullptr;
        }
        // The end task clears m_endTask under the same lock, so a pointer still set here is a task
        // that has not finished and can take another successor.
        wait = new uthWaitableTask();
        m_endTask->addSuccessor(wait);
    }
    // Done outside the lock so that the tasks can take it. The thread first offers to work on
    // tasks itself while waiting; if that is not possible it waits idly.
    uthTaskManager* manager = wait->getManager();
    if (manager == nullptr || !manager->releaseAndWork(wait))
        (void)wait->releaseAndWait();
    return true;
}

// The order matters: wait until no task uses requests or records, destroy what was released, free
// the records of departed agents, then finalize.
void wgaDetectionLevel::processEndOfFrame(wgaLevel* level)
{
    const bool waited = waitForEndTask();
    {
        PSSG::PCriticalSectionSemaphoreLock guard(&m_lock);
        const wgaLevel* owner = level != nullptr ? level : m_level;
        phLevel* physics = owner != nullptr ? owner->getPhysics() : nullptr;
        while (wgaDetectionRequest* request = m_released.popFront())
            destroyRequest(request, physics);
        while (wgaDetectionAgentData* record = m_removed.popFront())
        {
            // The slot is emptied but not closed, so the indices held by completed requests stay
            // right until they are finalized. A record that never reached the array is not in a
            // slot.
            if (record->m_index >= 0 && uint32_t(record->m_index) < m_agents.size())
                m_agents[record->m_index] = nullptr;
            // Has to come before the record is freed, as requests of the departed agent still
            // point to it.
            forgetRequester(record);
            record->~wgaDetectionAgentData();
            m_agentPool.free(record);
        }
    }
    // Runs after the removals, so results about agents that have left get a null agent and not a
    // dangling pointer.
    if (waited)
        processCompletedRequests();
}

// Requests without a requester are kept but detect nothing, as compute returns at once. Requests
// inside a task's list are not reached, so the tasks have to be finished first.
void wgaDetectionLevel::forgetRequester(const wgaDetectionAgentData* record)
{
    for (wgaDetectionRequestList* list : {&m_pending, &m_completed, &m_idle, &m_released})
        for (wgaDetectionRequest* request = list->getFirst(); request != nullptr;
             request = wgaDetectionRequestList::getNext(request))
            if (request->m_requester == record)
                request->m_requester = nullptr;
}

// The request must already be off its list and m_lock held. Its rays go first, while the request
// still knows them.
void wgaDetectionLevel::destroyRequest(wgaDetectionRequest* request, phLevel* physics)
{
    request->releaseRaycasts(physics);
    request->~wgaDetectionRequest();
    m_requestPool.free(request);
}

// Enabling creates a record that waits for refreshAgents. Disabling separates agent and record at
// once but frees the record only at the end of the frame, since tasks may be reading it. Repeating
// either call changes nothing.
void wgaDetectionLevel::setAgentEnabled(wgaDetectionAgent* agent, bool enabled)
{
    if (agent == nullptr)
        return;
    PSSG::PCriticalSectionSemaphoreLock guard(&m_lock);
    if (enabled)
    {
        if (agent->m_state != wgaDetectionAgent::STATE_UNREGISTERED)
            return;
        void* block = m_agentPool.allocate();
        // When the pool has no block the agent stays unregistered, and a later call can try again.
        if (block == nullptr)
            return;
        wgaDetectionAgentData* record = new (block) wgaDetectionAgentData();
        record->m_agent = agent;
        agent->m_data = record;
        m_added.pushBack(record);
        agent->m_state = wgaDetectionAgent::STATE_WAITING;
        return;
    }
    wgaDetectionAgentData* record = agent->m_data;
    if (agent->m_state == wgaDetectionAgent::STATE_UNREGISTERED || record == nullptr)
        return;
    // A waiting record must leave m_added first, or refreshAgents would still put it into the
    // array. One already in the array keeps its slot until processEndOfFrame.
    if (agent->m_state == wgaDetectionAgent::STATE_WAITING)
        m_added.remove(record);
    m_removed.pushBack(record);
    // Both directions are cut, so the agent can be enabled again in the same frame and gets a new
    // record.
    record->m_agent = nullptr;
    agent->m_data = nullptr;
    agent->m_state = wgaDetectionAgent::STATE_UNREGISTERED;
}

// Builds the request in pool memory and queues it as pending. Null when the agent is not enabled
// or the pool has no block. The request stays the level's to free; the caller gives it back with
// releaseRequest.
wgaDetectionRequest* wgaDetectionLevel::createRequest(wgaDetectionAgent* agent,
                                                      const tviSDetectionParameters& parameters, bool synchronous)
{
    if (agent == nullptr || agent->m_data == nullptr)
        return nullptr;
    PSSG::PCriticalSectionSemaphoreLock guard(&m_lock);
    void* block = m_requestPool.allocate();
    if (block == nullptr)
        return nullptr;
    wgaDetectionRequest* request = new (block) wgaDetectionRequest(agent->m_data, parameters, synchronous);
    request->m_state = wgaDetectionRequest::STATE_PENDING;
    m_pending.pushBack(request);
    return request;
}

// Maps a state to the list that holds requests in it, so state and list must be changed together
// under the lock.
wgaDetectionRequestList* wgaDetectionLevel::listOf(int32_t state)
{
    switch (state)
    {
    case wgaDetectionRequest::STATE_IDLE:
        return &m_idle;
    case wgaDetectionRequest::STATE_PENDING:
        return &m_pending;
    case wgaDetectionRequest::STATE_RELEASED:
        return &m_released;
    case wgaDetectionRequest::STATE_COMPLETED:
        return &m_completed;
    default:
        return nullptr; // in a detection task's list
    }
}

// Moves the request to the released list, whatever stage it is in; its memory and rays go at the
// end of the frame. The caller must not use the pointer afterwards.
void wgaDetectionLevel::releaseRequest(wgaDetectionRequest* request)
{
    if (request == nullptr)
        return;
    PSSG::PCriticalSectionSemaphoreLock guard(&m_lock);
    // A second release would link the request twice.
    if (request->m_state == wgaDetectionRequest::STATE_RELEASED)
        return;
    // A request inside a task has no list here and stays linked in the task, which sees the
    // released state and does not hand it over as completed.
    if (wgaDetectionRequestList* list = listOf(request->m_state))
        list->remove(request);
    m_released.pushBack(request);
    request->m_state = wgaDetectionRequest::STATE_RELEASED;
}

} // namespace Tarvel
