// wgaTrigger.cpp
#include "engine/world/worldgame/wgaTrigger.h"

#include "common/commoncore/tvMemory.h"
#include "common/utilitythreading/uthTask.h"
#include "common/utilitythreading/uthTaskManager.h"
#include "engine/appli/amaMainObjects.h"
#include "engine/display/displaynodes/dnoShape.h"
#include "engine/display/displaytool/dtoDebugDrawManager.h"
#include "engine/world/worldgame/wgaLevel.h"
#include "scenegraph/core/PSSGDatabase.h"

namespace Tarvel
{
namespace
{
// Finds which triggers and targets meet, in two mirrored halves. Static triggers are filed as
// boxes in grid cells and asked by the points of static trigger targets; dynamic trigger targets
// are filed as points and asked by the volumes of dynamic triggers. Enabling, moving or changing a
// filed component takes its handle out of its cell and puts it back through the level's manager.
// To evaluate, the manager copies the enabled askers into batches of records, and worker tasks
// query the cells and write straight into the result lists of the components. The cells, the filed
// components and those lists are shared with the tasks, so they must stay alive and unchanged
// until the tasks are done.
constexpr const char* c_memoryTag = "wgaTrigger";
// The mask halves that choose a target's cell.
constexpr uint32_t c_lowHalf = 0x0000FFFFu;
constexpr uint32_t c_highHalf = 0xFFFF0000u;
// Room of the per-task scratch lists of handles.
constexpr uint32_t c_scratchSize = 32;
// The colour of a selected dynamic trigger and the draw mode of its volume.
constexpr float c_dynamicTriggerColour[4] = {255.0f, 255.0f, 0.0f, 255.0f};
constexpr int32_t c_outlines = 2;

// The sum's w is 0 whatever a and b carry, so positions built here never hold the 1 of a
// homogeneous point.
PSSG::PVector4 add(const PSSG::PVector4& a, const PSSG::PVector4& b)
{
    return PSSG::PVector4{a.x + b.x, a.y + b.y, a.z + b.z, 0.0f};
}

// The entity's world position, its transform brought up to date first.
PSSG::PVector4 worldPositionOf(wacEntity* entity)
{
    if (entity == nullptr)
        return PSSG::PVector4{};
    // An entity without a root node has no matrix to refresh and is asked for its position as it
    // stands.
    if (PSSG::PNode* root = entity->getRootNode())
        root->updateGlobalMatrix();
    return entity->getWorldPosition();
}

// The box that a static trigger's root node gives: the cell it goes to (B
// for shapes other than boxes) and the matrix that maps [-1, 1]^3 onto it.
bool staticTriggerBox(PSSG::PNode& root, const PSSG::PVector4& lowerMargin, const PSSG::PVector4& upperMargin,
                      PSSG::PMatrix4& matrix, bool& cellB)
{
    // Must come before the matrix and the bounds are read, or the box would be built from the
    // node's last refreshed placement.
    root.updateGlobalMatrix();
    const PSSG::PMatrix4& world = root.getGlobalMatrix();
    if (root.isTypeOf(&dnoBoxShape::s_element))
    {
        // The upper bound serves as the half extents, so the box is centred on the node's origin:
        // with h = (2, 1, 3) the corner (1, 1, 1) goes to (2, 1, 3) in node space and from there
        // to the world. The margins do not apply.
        const PSSG::PVector4& h = root.getBoundsMax();
        const PSSG::PMatrix4 scale{{{h.x, 0, 0, 0}, {0, h.y, 0, 0}, {0, 0, h.z, 0}, {0, 0, 0, 1}}};
        matrix = PSSG::PMatrix4::compose(world, scale);
        cellB = false;
        return true;
    }
    // Box shapes have returned above, so this is true for the other shapes only. Their bounds are
    // taken as they are; plain nodes get the margins added, which means that a lower margin must
    // be negative to enlarge the box.
    const bool shape = root.isTypeOf(&dnoShape::s_element);
    PSSG::PVector4 lo = root.getBoundsMin(), hi = root.getBoundsMax();
    if (!shape)
    {
        lo = add(lo, lowerMargin);
        hi = add(hi, upperMargin);
    }
    // Centre and half extents of the bounds: lo.x = -1 and hi.x = 5 give c.x = 2 and a scale of 3,
    // so -1 goes to 2 - 3 = -1 and 1 goes to 2 + 3 = 5.
    const PSSG::PVector4 c{(lo.x + hi.x) * 0.5f, (lo.y + hi.y) * 0.5f, (lo.z + hi.z) * 0.5f, 0.0f};
    const PSSG::PMatrix4 local{
        {{hi.x - c.x, 0, 0, 0}, {0, hi.y - c.y, 0, 0}, {0, 0, hi.z - c.z, 0}, {c.x, c.y, c.z, 1}}};
    matrix = PSSG::PMatrix4::compose(world, local);
    // The bounds of such a shape are only an outer box. Cell B marks its triggers for the exact
    // test that the static task makes on each hit.
    cellB = shape;
    return true;
}

// ---- Evaluation tasks -----------------------------------------------------------------------

struct DynamicRecord
{
    int32_t m_shapeType;
    uint32_t m_targetMask;
    PSSG::PVector4 m_position;
    // Both bounds are relative to m_position; the query adds them up. For a sphere they hold
    // whatever was set last and are not read.
    PSSG::PVector4 m_boundsMin;
    PSSG::PVector4 m_boundsMax;
    float m_radius;
    // Points at the list inside the trigger component, not at a copy, so the component must
    // outlive the task.
    tviDynamicTrigger::Results* m_results;
};

// One target's question. Mask and point are copied when the batch is made, so the worker does not
// have to ask the target's entity; only the results go back through the pointer.
struct StaticRecord
{
    uint32_t m_mask;
    PSSG::PVector4 m_point;
    tviStaticTriggerTarget::Results* m_results;
};

// Evaluates a batch of dynamic triggers against the point cells.
class wgaDynamicTriggerTask final : public uthTask
{
public:
    // Takes over records, a block from allocateRecords with count entries filled. cells is the
    // manager's array, indexed by its PointCell values, and stays the manager's.
    wgaDynamicTriggerTask(DynamicRecord* records, uint32_t count, const wgaPointGridCell* cells)
        : uthTask("wgaDynamicTriggerTask", 0xFFFFFFFFu, "Dynamic Trigger Task"), m_records(records), m_count(count),
          m_cells(cells)
    {
        setAffinity(UTH_AFFINITY_WORKER);
    }
    // Frees the raw block without running destructors, so a record must remain plain data that
    // owns nothing.
    ~wgaDynamicTriggerTask() override { TV_FREE(m_records); }

    void doWork(uthTaskWorker*) override
    {
        // One scratch list serves the whole batch and is emptied for each record.
        wgaPointGridCell::Results found;
        found.reserve(c_scratchSize);
        for (uint32_t i = 0; i < m_count; ++i)
        {
            const DynamicRecord& record = m_records[i];
            found.clear();
            // A target is filed in one cell only, so a trigger with bits in both halves can ask
            // all four cells without finding a target twice. A trigger mask of 0 asks none and
            // ends with an empty list.
            if ((record.m_targetMask & c_lowHalf) != 0)
            {
                query(record, m_cells[wgaTriggerManager::CELL_LOW_MOVABLE], found);
                query(record, m_cells[wgaTriggerManager::CELL_LOW_FIXED], found);
            }
            if ((record.m_targetMask & c_highHalf) != 0)
            {
                query(record, m_cells[wgaTriggerManager::CELL_HIGH_MOVABLE], found);
                query(record, m_cells[wgaTriggerManager::CELL_HIGH_FIXED], found);
            }
            // Cleared even when nothing was found, so that hits of the previous evaluation do not
            // linger.
            record.m_results->clear();
            for (uint32_t k = 0; k < found.size(); ++k)
                record.m_results->push_back(wgaDynamicTriggerTarget::s_fromHandle(found[k]));
        }
    }

private:
    static void query(const DynamicRecord& record, const wgaPointGridCell& cell, wgaPointGridCell::Results& found)
    {
        // The bounds are shifted to the position but not turned with the entity: a position z of
        // 10 and a lower bound of -1 give 9.
        const PSSG::PVector4 minimum = add(record.m_position, record.m_boundsMin);
        const PSSG::PVector4 maximum = add(record.m_position, record.m_boundsMax);
        const float radiusSquared = record.m_radius * record.m_radius;
        switch (record.m_shapeType)
        {
        case wgaDynamicTrigger::SHAPE_AABB:
            cell.queryBox(found, record.m_targetMask, minimum, maximum);
            break;
        case wgaDynamicTrigger::SHAPE_SPHERE:
            cell.querySphere(found, record.m_targetMask, record.m_position, radiusSquared);
            break;
        // The box limits the heights, while the radius is measured around the position.
        // setCylinder keeps the box's sides at the radius, so the two agree.
        case wgaDynamicTrigger::SHAPE_CYLINDER:
            cell.queryCylinder(found, record.m_targetMask, minimum, maximum, record.m_position, radiusSquared);
            break;
        default:
            break;
        }
    }

    DynamicRecord* m_records;
    uint32_t m_count;
    const wgaPointGridCell* m_cells;
};

// Evaluates a batch of static trigger targets against the box cells.
class wgaStaticTriggerTask final : public uthTask
{
public:
    // Takes over records like the dynamic task. The two cells are held by reference and belong to
    // the manager, which must outlive the task.
    wgaStaticTriggerTask(StaticRecord* records, uint32_t count, const wgaBoxGridCell& cellA,
                         const wgaBoxGridCell& cellB)
        : uthTask("wgaStaticTriggerTask", 0xFFFFFFFFu, "Static Trigger Task"), m_records(records), m_count(count),
          m_cellA(cellA), m_cellB(cellB)
    {
        setAffinity(UTH_AFFINITY_WORKER);
    }
    ~wgaStaticTriggerTask() override { TV_FREE(m_records); }

    void doWork(uthTaskWorker*) override
    {
        wgaBoxGridCell::Results found;
        found.reserve(c_scratchSize);
        for (uint32_t i = 0; i < m_count; ++i)
        {
            const StaticRecord& record = m_records[i];
            // Emptied once per target, before both cells append to it: hits of cell A come first,
            // then those of cell B.
            record.m_results->clear();
            found.clear();
            m_cellA.queryPoint(found, record.m_mask, record.m_point);
            for (uint32_t k = 0; k < found.size(); ++k)
                append(record, wgaStaticTrigger::s_fromHandle(found[k]), false);
            // Without this the hits of cell A would be appended a second time, as if they came
            // from cell B.
            found.clear();
            m_cellB.queryPoint(found, record.m_mask, record.m_point);
            for (uint32_t k = 0; k < found.size(); ++k)
                append(record, wgaStaticTrigger::s_fromHandle(found[k]), true);
        }
    }

private:
    // A trigger of cell B counts only when its shape itself holds the point.
    // A weighted trigger weighs the point when its box shape holds it.
    static void append(const StaticRecord& record, wgaStaticTrigger* trigger, bool shapeTested)
    {
        // The node is fetched while the task runs, not copied into the record, so a trigger's root
        // node must not change during evaluation.
        PSSG::PNode* node = trigger->getNode();
        // The type is tested before the cast because only shapes have containsPoint; a missing
        // node holds nothing.
        const auto holds = [&](const PSSG::PElement* type)
        {
            return node != nullptr && node->isTypeOf(type) &&
                   static_cast<const dnoShape*>(node)->containsPoint(record.m_point);
        };
        // The cell only knows the outer box. For a ball of radius 1 the point (0.9, 0.9, 0.9) lies
        // in the box, but at about 1.56 from the centre, and is dropped here.
        if (shapeTested && !holds(&dnoShape::s_element))
            return;
        tviStaticTriggerTarget::SResult result{trigger, false, 0.0f, PSSG::PVector4{}};
        // A weighted trigger whose node is no box shape, or whose box does not hold the point, is
        // still reported, but as unweighted with weight 0.
        if (trigger->isWeighted() && holds(&dnoBoxShape::s_element))
        {
            result.m_weighted = true;
            result.m_weight = trigger->getWeight(record.m_point, node);
        }
        record.m_results->push_back(result);
    }

    StaticRecord* m_records;
    uint32_t m_count;
    const wgaBoxGridCell& m_cellA;
    const wgaBoxGridCell& m_cellB;
};

// Raw room for a full batch, however few records end up in it. Nothing is constructed, so the
// caller must fill every field; the task that receives the block frees it.
template <typename Record>
Record* allocateRecords()
{
    return static_cast<Record*>(TV_ALLOC(sizeof(Record) * wgaTriggerManager::c_batchSize, c_memoryTag));
}
} // namespace

// ---- Filed components ----------------------------------------------------------------------------

wgaFiledTriggerComponent::wgaFiledTriggerComponent(PSSG::PDatabase* database, const char* name)
    : wacComponent(database, name)
{
}

// Only the listener is taken off here. The grid handle belongs to the derived class, whose part is
// already gone by now and whose unfile can no longer be reached by a virtual call, so each derived
// destructor leaves its cell itself.
wgaFiledTriggerComponent::~wgaFiledTriggerComponent()
{
    if (m_listenedEntity != nullptr)
        m_listenedEntity->removePositionListener(&m_listener);
}

// Leaving an entity disables the component, which also takes it out of its cell; it stays disabled
// until it is enabled again. A first entity (previous null) leaves the flag as it is.
void wgaFiledTriggerComponent::onEntityChanged(wacEntity* previous)
{
    if (previous != nullptr && m_enabled)
        changeEnabled(false);
    if (m_listenedEntity != nullptr)
        m_listenedEntity->removePositionListener(&m_listener);
    // Remembered apart from getEntity, so that the listener is later removed from the very entity
    // it was added to, even when the component has moved on.
    m_listenedEntity = getEntity();
    if (m_listenedEntity != nullptr)
        m_listenedEntity->addPositionListener(&m_listener);
}

// The root node gives the filed volume or point, so a new root means filing again. Without a
// previous root nothing can have been filed, since the manager refuses components without a node;
// a new root of null leaves the component unfiled for the same reason.
void wgaFiledTriggerComponent::onRootNodeChanged(PSSG::PNode* previous)
{
    wgaTriggerManager* manager = wgaTriggerManager::s_getFromObject(this);
    if (manager == nullptr || !m_enabled)
        return;
    if (previous != nullptr)
        unfile(*manager);
    file(*manager);
}

void wgaFiledTriggerComponent::changeEnabled(bool enabled)
{
    if (enabled == m_enabled)
        return;
    // Stored before the manager is looked up: a component enabled while it has no manager is only
    // marked, and rebuild files it later by this flag.
    m_enabled = enabled;
    wgaTriggerManager* manager = wgaTriggerManager::s_getFromObject(this);
    if (manager == nullptr)
        return;
    if (enabled)
        file(*manager);
    else
        unfile(*manager);
}

// The cell was given the mask and the place when the handle was added, so a change reaches it only
// by removing and adding again. An unfiled component needs nothing: its next filing reads the
// current values.
void wgaFiledTriggerComponent::refile()
{
    wgaTriggerManager* manager = wgaTriggerManager::s_getFromObject(this);
    if (manager == nullptr || !isFiled())
        return;
    unfile(*manager);
    file(*manager);
}

// ---- wgaStaticTrigger ---------------------------------------------------------------------------

PSSG::PElement wgaStaticTrigger::s_element("WGASTATICTRIGGER", &PSSG::PObject::s_create<wgaStaticTrigger>,
                                           &wacComponent::s_element, nullptr, 0, 0);

wgaStaticTrigger::wgaStaticTrigger(PSSG::PDatabase* database, const char* name)
    : wgaFiledTriggerComponent(database, name)
{
    // The way back from a handle found in a cell to its trigger; it must be set before the first
    // filing, as s_fromHandle relies on it.
    m_handle.m_owner = this;
}

wgaStaticTrigger::~wgaStaticTrigger()
{
    // Leaves the cell first, so that no later query can return a handle whose trigger is gone.
    if (isFiled())
        m_handle.m_cell->remove(&m_handle);
    // Results of the last evaluation may still name this trigger.
    PSSG::forEachListed<wgaStaticTriggerTarget>(getDatabase(), &wgaStaticTriggerTarget::s_element,
                                                [this](wgaStaticTriggerTarget* target)
                                                {
                                                    tviStaticTriggerTarget::Results& results =
                                                        target->getResultsForUpdate();
                                                    // Runs from the end, so that removing entry i leaves
                                                    // the lower entries, still to be visited, where they
                                                    // are. An empty list is skipped, as i is tested
                                                    // before it is decremented.
                                                    for (uint32_t i = results.size(); i-- > 0;)
                                                        if (results[i].m_trigger == this)
                                                            results.remove(i);
                                                });
}

const PSSG::PElement* wgaStaticTrigger::getElement() const { return &s_element; }

bool wgaStaticTrigger::isTypeOf(const PSSG::PElement* type) const { return s_element.isTypeOf(type); }

PSSG::PResult wgaStaticTrigger::cloneData(PSSG::PObject* clone, PSSG::PLinkHandler* handler)
{
    const PSSG::PResult result = wacComponent::cloneData(clone, handler);
    if (result == PSSG::PE_RESULT_NO_ERROR && clone->isTypeOf(&s_element))
        static_cast<wgaStaticTrigger*>(clone)->m_mask = m_mask;
    return result;
}

// Null without an entity or without a root node; addStaticTrigger then leaves the trigger unfiled.
PSSG::PNode* wgaStaticTrigger::getNode() const
{
    const wacEntity* entity = getEntity();
    return entity != nullptr ? entity->getRootNode() : nullptr;
}

// Full weight wherever the box holds the point; neither argument is used. The static task asks
// only triggers that are weighted.
float wgaStaticTrigger::getWeight(const PSSG::PVector4&, PSSG::PNode*) const { return 1.0f; }

// The cast holds only because box cells are given nothing but the handles embedded in static
// triggers; filing another kind of handle there would break it.
wgaStaticTrigger* wgaStaticTrigger::s_fromHandle(wgaBoxGridObjectHandle* handle)
{
    return static_cast<Handle*>(handle)->m_owner;
}

// Called by the base class when the trigger is enabled, gets a root node or is refiled.
void wgaStaticTrigger::file(wgaTriggerManager& manager) { manager.addStaticTrigger(this); }

void wgaStaticTrigger::unfile(wgaTriggerManager& manager) { manager.removeStaticTrigger(this); }

// The cell filters by the mask it was given at filing, so a filed trigger has to be filed again.
void wgaStaticTrigger::setMask(uint32_t mask)
{
    m_mask = mask;
    refile();
}

// Margins count only for root nodes that are no shapes; refiling works out the box anew from them.
void wgaStaticTrigger::setLowerMargin(const PSSG::PVector4& margin)
{
    m_lowerMargin = margin;
    refile();
}

void wgaStaticTrigger::setUpperMargin(const PSSG::PVector4& margin)
{
    m_upperMargin = margin;
    refile();
}

// ---- wgaStaticTriggerTarget ---------------------------------------------------------------------

PSSG::PElement wgaStaticTriggerTarget::s_element("WGASTATICTRIGGERTARGET",
                                                 &PSSG::PObject::s_create<wgaStaticTriggerTarget>,
                                                 &wacComponent::s_element, nullptr, 0, 0);

wgaStaticTriggerTarget::wgaStaticTriggerTarget(PSSG::PDatabase* database, const char* name)
    : wacComponent(database, name)
{
}

const PSSG::PElement* wgaStaticTriggerTarget::getElement() const { return &s_element; }

bool wgaStaticTriggerTarget::isTypeOf(const PSSG::PElement* type) const { return s_element.isTypeOf(type); }

PSSG::PResult wgaStaticTriggerTarget::cloneData(PSSG::PObject* clone, PSSG::PLinkHandler* handler)
{
    const PSSG::PResult result = wacComponent::cloneData(clone, handler);
    if (result == PSSG::PE_RESULT_NO_ERROR && clone->isTypeOf(&s_element))
        static_cast<wgaStaticTriggerTarget*>(clone)->m_mask = m_mask;
    return result;
}

// A disabled target gets no record in later evaluations, so its old hits would stay for good if
// they were not dropped here.
void wgaStaticTriggerTarget::setEnabled(bool enabled)
{
    m_enabled = enabled;
    if (!enabled)
        m_results.clear();
}

void wgaStaticTriggerTarget::getWorldPoint(PSSG::PVector4& point)
{
    // Only the matrix is brought up to date: nobody is told of a move here,
    // which may run on a worker.
    wacEntity* entity = getEntity();
    // Without an entity the identity is used and the offset itself is the world point. Otherwise
    // the offset turns and scales with the entity.
    const PSSG::PMatrix4 world = entity != nullptr ? entity->getWorldMatrix() : PSSG::PMatrix4::identity();
    point = world.transformPoint(m_offset);
    // A true point, with w = 1; spawnTriggerTasks sets w back to 0 in its records.
    point.w = 1.0f;
}

// ---- wgaDynamicTrigger --------------------------------------------------------------------------

PSSG::PElement wgaDynamicTrigger::s_element("WGADYNAMICTRIGGER", &PSSG::PObject::s_create<wgaDynamicTrigger>,
                                            &wacComponent::s_element, nullptr, 0, 0);

wgaDynamicTrigger::wgaDynamicTrigger(PSSG::PDatabase* database, const char* name) : wacComponent(database, name) {}

const PSSG::PElement* wgaDynamicTrigger::getElement() const { return &s_element; }

bool wgaDynamicTrigger::isTypeOf(const PSSG::PElement* type) const { return s_element.isTypeOf(type); }

PSSG::PResult wgaDynamicTrigger::cloneData(PSSG::PObject* clone, PSSG::PLinkHandler* handler)
{
    const PSSG::PResult result = wacComponent::cloneData(clone, handler);
    if (result != PSSG::PE_RESULT_NO_ERROR || !clone->isTypeOf(&s_element))
        return result;
    // Settings only: the results are not copied, as the next evaluation fills the copy's own list.
    wgaDynamicTrigger* copy = static_cast<wgaDynamicTrigger*>(clone);
    copy->m_targetMask = m_targetMask;
    copy->m_shapeType = m_shapeType;
    copy->m_boundsMin = m_boundsMin;
    copy->m_boundsMax = m_boundsMax;
    copy->m_radius = m_radius;
    return result;
}

// As with static targets, a disabled trigger is no longer evaluated and must not keep its last
// hits.
void wgaDynamicTrigger::setEnabled(bool enabled)
{
    m_enabled = enabled;
    if (!enabled)
        m_results.clear();
}

// The bounds are relative to the entity's position. The trigger itself is not filed in a cell, so
// the new shape simply counts from the next batch of records on.
void wgaDynamicTrigger::setBox(const PSSG::PVector4& minimum, const PSSG::PVector4& maximum)
{
    m_shapeType = SHAPE_AABB;
    m_boundsMin = minimum;
    m_boundsMax = maximum;
}

void wgaDynamicTrigger::setSphere(float radius)
{
    m_shapeType = SHAPE_SPHERE;
    m_radius = radius;
}

// The bounds become the box around the cylinder, with z as the upright axis: radius 2 and heights
// 0 to 3 give (-2, -2, 0) and (2, 2, 3).
void wgaDynamicTrigger::setCylinder(float radius, float heightMin, float heightMax)
{
    m_shapeType = SHAPE_CYLINDER;
    m_radius = radius;
    m_boundsMin = PSSG::PVector4{-radius, -radius, heightMin, 0.0f};
    m_boundsMax = PSSG::PVector4{radius, radius, heightMax, 0.0f};
}

// Returns the stored bounds whatever the shape. spawnTriggerTasks depends on this, as it reads box
// and radius of each trigger and leaves the choice to the query.
void wgaDynamicTrigger::getBox(PSSG::PVector4& minimum, PSSG::PVector4& maximum) const
{
    minimum = m_boundsMin;
    maximum = m_boundsMax;
}

void wgaDynamicTrigger::getSphere(float& radius) const { radius = m_radius; }

// The heights are not stored apart but read back from the z of the bounds.
void wgaDynamicTrigger::getCylinder(float& radius, float& heightMin, float& heightMax) const
{
    radius = m_radius;
    heightMin = m_boundsMin.z;
    heightMax = m_boundsMax.z;
}

// Draws nothing and returns false without a draw manager or an entity, or for an object of another
// type.
bool wgaDynamicTrigger::s_drawSelected(PSSG::PObject* object, const amaDrawOptions*)
{
    dtoDebugDrawManager* draw = dtoDebugDrawManager::s_getInstance();
    if (object == nullptr || !object->isTypeOf(&s_element) || draw == nullptr)
        return false;
    wgaDynamicTrigger* trigger = static_cast<wgaDynamicTrigger*>(object);
    wacEntity* entity = trigger->getEntity();
    if (entity == nullptr)
        return false;
    const PSSG::PMatrix4& world = entity->getWorldMatrix();
    const PSSG::PVector4 position = entity->getWorldPosition();
    switch (trigger->m_shapeType)
    {
    case SHAPE_AABB:
        return draw->drawBox(world, trigger->m_boundsMin, trigger->m_boundsMax, c_dynamicTriggerColour, c_outlines);
    case SHAPE_SPHERE:
        return draw->drawSphere(position, trigger->m_radius, c_dynamicTriggerColour, c_outlines);
    case SHAPE_CYLINDER:
    {
        // Stood upright on the heights' lower end around the position.
        const PSSG::PMatrix4 base =
            PSSG::PMatrix4::translation(position.x, position.y, position.z + trigger->m_boundsMin.z);
        // The height is the span of the bounds: at z = 10 with heights -1 to 3 the cylinder starts
        // at 9 and is 4 high.
        return draw->drawCylinder(base, trigger->m_radius, trigger->m_boundsMax.z - trigger->m_boundsMin.z,
                                  c_dynamicTriggerColour, c_outlines);
    }
    default:
        return false;
    }
}

// ---- wgaDynamicTriggerTarget ----------------------------------------------------------------------

PSSG::PElement wgaDynamicTriggerTarget::s_element("WGADYNAMICTRIGGERTARGET",
                                                  &PSSG::PObject::s_create<wgaDynamicTriggerTarget>,
                                                  &wacComponent::s_element, nullptr, 0, 0);

wgaDynamicTriggerTarget::wgaDynamicTriggerTarget(PSSG::PDatabase* database, const char* name)
    : wgaFiledTriggerComponent(database, name)
{
    m_handle.m_owner = this;
}

// Takes the handle out of its cell here, because the base destructor cannot reach it.
wgaDynamicTriggerTarget::~wgaDynamicTriggerTarget()
{
    if (isFiled())
        m_handle.m_cell->remove(&m_handle);
}

const PSSG::PElement* wgaDynamicTriggerTarget::getElement() const { return &s_element; }

bool wgaDynamicTriggerTarget::isTypeOf(const PSSG::PElement* type) const { return s_element.isTypeOf(type); }

PSSG::PResult wgaDynamicTriggerTarget::cloneData(PSSG::PObject* clone, PSSG::PLinkHandler* handler)
{
    const PSSG::PResult result = wacComponent::cloneData(clone, handler);
    if (result == PSSG::PE_RESULT_NO_ERROR && clone->isTypeOf(&s_element))
    {
        static_cast<wgaDynamicTriggerTarget*>(clone)->m_mask = m_mask;
        static_cast<wgaDynamicTriggerTarget*>(clone)->m_movable = m_movable;
    }
    return result;
}

PSSG::PNode* wgaDynamicTriggerTarget::getNode() const
{
    const wacEntity* entity = getEntity();
    return entity != nullptr ? entity->getRootNode() : nullptr;
}

// Relies on point cells holding only the handles embedded in dynamic trigger targets.
wgaDynamicTriggerTarget* wgaDynamicTriggerTarget::s_fromHandle(wgaPointGridObjectHandle* handle)
{
    return static_cast<Handle*>(handle)->m_owner;
}

// The offset is added along the world axes: (0, 0, 1) stays one unit above the entity however it
// is turned, unlike the offset of a static target.
PSSG::PVector4 wgaDynamicTriggerTarget::getFilingPoint() const { return add(worldPositionOf(getEntity()), m_offset); }

void wgaDynamicTriggerTarget::file(wgaTriggerManager& manager) { manager.addDynamicTriggerTarget(this); }

void wgaDynamicTriggerTarget::unfile(wgaTriggerManager& manager) { manager.removeDynamicTriggerTarget(this); }

// A movable target keeps its cell and handle and only shifts its point; a fixed one is removed and
// added again. For an unfiled target refile returns without doing anything.
void wgaDynamicTriggerTarget::moved()
{
    if (m_movable && isFiled())
        wgaPointGridCell::s_move(&m_handle, getFilingPoint());
    else
        refile();
}

// The mask chooses the cell, so an enabled target is taken out under the old mask and filed under
// the new one. refile would not do: a target with mask 0 is enabled but not filed, and refile
// would skip it when it gets its first bit.
void wgaDynamicTriggerTarget::setMask(uint32_t mask)
{
    if (!m_enabled)
    {
        m_mask = mask;
        return;
    }
    setEnabled(false);
    m_mask = mask;
    setEnabled(true);
}

void wgaDynamicTriggerTarget::setMovable(bool movable)
{
    if (movable == m_movable)
        return;
    wgaTriggerManager* manager = wgaTriggerManager::s_getFromObject(this);
    // An unfiled target only changes its flag, which its next filing reads.
    const bool filed = isFiled() && manager != nullptr;
    // Removal has to come before the adding below, since the manager ignores a target that is
    // still filed.
    if (filed)
        manager->removeDynamicTriggerTarget(this);
    m_movable = movable;
    if (filed)
        manager->addDynamicTriggerTarget(this);
}

// ---- wgaTriggerManager ------------------------------------------------------------------------------

wgaTriggerManager* wgaTriggerManager::s_getFromObject(const PSSG::PObject* object)
{
    // Null for an object outside any level; the filed components then skip their filing.
    const wgaLevel* level = wgaLevel::s_getLevelFromObject(object);
    return level != nullptr ? level->getTriggerManager() : nullptr;
}

void wgaTriggerManager::addDynamicTriggerTarget(wgaDynamicTriggerTarget* target)
{
    // Ignoring filed targets makes a repeated call harmless and keeps a handle out of two cells.
    if (target == nullptr || target->isFiled() || target->getNode() == nullptr)
        return;
    const uint32_t mask = target->getMask();
    // Half and movability pick the cell: mask 0x00030000 on a movable target gives
    // CELL_HIGH_MOVABLE, 0x00010001 on a fixed one gives CELL_LOW_FIXED. Mask 0 matches no trigger
    // and is not filed.
    const bool movable = target->isMovable();
    PointCell cell;
    // A mask with bits in both halves goes under the low half only.
    if ((mask & c_lowHalf) != 0)
        cell = movable ? CELL_LOW_MOVABLE : CELL_LOW_FIXED;
    else if ((mask & c_highHalf) != 0)
        cell = movable ? CELL_HIGH_MOVABLE : CELL_HIGH_FIXED;
    else
        return;
    // The cell gets the whole mask, so that a query can still tell the single bits of a half
    // apart.
    m_pointCells[cell].add(target->getFilingPoint(), mask, &target->getHandle());
}

// Goes by the cell noted in the handle, not by mask and movability, which may have changed since
// filing.
void wgaTriggerManager::removeDynamicTriggerTarget(wgaDynamicTriggerTarget* target)
{
    if (target != nullptr && target->isFiled())
        target->getHandle().m_cell->remove(&target->getHandle());
}

void wgaTriggerManager::addStaticTrigger(wgaStaticTrigger* trigger)
{
    if (trigger == nullptr || trigger->isFiled())
        return;
    // The box is taken from the root node as it stands now; later changes of the node show only
    // after the trigger is filed again.
    PSSG::PNode* root = trigger->getNode();
    PSSG::PMatrix4 matrix;
    bool cellB = false;
    if (root == nullptr ||
        !staticTriggerBox(*root, trigger->getLowerMargin(), trigger->getUpperMargin(), matrix, cellB))
        return;
    (cellB ? m_boxCellB : m_boxCellA).add(matrix, trigger->getMask(), &trigger->getHandle());
}

void wgaTriggerManager::removeStaticTrigger(wgaStaticTrigger* trigger)
{
    if (trigger != nullptr && trigger->isFiled())
        trigger->getHandle().m_cell->remove(&trigger->getHandle());
}

// Files what is enabled but not yet in a cell, such as components enabled before their manager
// could be found. It empties nothing: components already filed are passed over and keep their
// place.
void wgaTriggerManager::rebuild(PSSG::PDatabase* database)
{
    PSSG::forEachListed<wgaDynamicTriggerTarget>(database, &wgaDynamicTriggerTarget::s_element,
                                                 [this](wgaDynamicTriggerTarget* target)
                                                 {
                                                     if (target->isEnabled())
                                                         addDynamicTriggerTarget(target);
                                                 });
    PSSG::forEachListed<wgaStaticTrigger>(database, &wgaStaticTrigger::s_element,
                                          [this](wgaStaticTrigger* trigger)
                                          {
                                              if (trigger->isEnabled())
                                                  addStaticTrigger(trigger);
                                          });
}

// Gathers the records on the calling thread and returns the number of tasks made. A successor,
// when given, waits for all of them.
uint32_t wgaTriggerManager::spawnTriggerTasks(uthTask* successor, PSSG::PDatabase* database)
{
    if (database == nullptr && m_level != nullptr)
        database = m_level->getDatabase();
    uthTaskManager* tasks = uthTaskManager::s_get();
    // With nothing to search or nobody to run the tasks, the old results stay and the successor
    // gets no predecessor from here.
    if (database == nullptr || tasks == nullptr)
        return 0;
    uint32_t made = 0;

    // Dynamic triggers: batches of records, queued together.
    CommonCore::tvVector<uthTask*> dynamic;
    // Null while no batch is open. The block is allocated with the first enabled trigger, so a
    // level without any allocates none.
    DynamicRecord* records = nullptr;
    uint32_t count = 0;
    auto flushDynamic = [&]
    {
        // The task now owns the block; clearing the pointer below makes the next trigger open a
        // new one instead of writing into records already handed over.
        uthTask* task = new wgaDynamicTriggerTask(records, count, m_pointCells);
        // Linked before the task is queued; afterwards the task might finish before the successor
        // knew of it.
        if (successor != nullptr)
            task->addSuccessor(successor);
        dynamic.push_back(task);
        records = nullptr;
        count = 0;
    };
    PSSG::forEachListed<wgaDynamicTrigger>(database, &wgaDynamicTrigger::s_element,
                                           [&](wgaDynamicTrigger* trigger)
                                           {
                                               if (!trigger->isEnabled())
                                                   return;
                                               if (records == nullptr)
                                                   records = allocateRecords<DynamicRecord>();
                                               DynamicRecord& record = records[count++];
                                               record.m_shapeType = trigger->getShapeType();
                                               record.m_targetMask = trigger->getTargetMask();
                                               // Refreshes the entity's matrix here, before the
                                               // task is queued, so that the worker needs only the
                                               // copied position.
                                               record.m_position = worldPositionOf(trigger->getEntity());
                                               trigger->getBox(record.m_boundsMin, record.m_boundsMax);
                                               trigger->getSphere(record.m_radius);
                                               record.m_results = &trigger->getResultsForUpdate();
                                               // The block has room for exactly c_batchSize
                                               // records, so it must be handed over before another
                                               // trigger is written.
                                               if (count == c_batchSize)
                                                   flushDynamic();
                                           });
    // The remainder: two full batches and one trigger over make three tasks, the last with a
    // single record.
    if (count != 0)
        flushDynamic();
    if (dynamic.size() != 0)
        tasks->enqueueMany(dynamic.data(), dynamic.size());
    made += dynamic.size();

    // Static trigger targets: each batch submitted as it is made.
    StaticRecord* targets = nullptr;
    uint32_t targetCount = 0;
    auto submitStatic = [&]
    {
        // Here, too, the block passes to the task, and the pointer is cleared for the next batch.
        uthTask* task = new wgaStaticTriggerTask(targets, targetCount, m_boxCellA, m_boxCellB);
        if (successor != nullptr)
            task->addSuccessor(successor);
        // The task may start at once, while the loop still gathers later targets, so the batch
        // must be complete and its successor linked by now.
        task->submit();
        ++made;
        targets = nullptr;
        targetCount = 0;
    };
    PSSG::forEachListed<wgaStaticTriggerTarget>(database, &wgaStaticTriggerTarget::s_element,
                                                [&](wgaStaticTriggerTarget* target)
                                                {
                                                    if (!target->isEnabled())
                                                        return;
                                                    if (targets == nullptr)
                                                        targets = allocateRecords<StaticRecord>();
                                                    StaticRecord& record = targets[targetCount++];
                                                    record.m_mask = target->getMask();
                                                    target->getWorldPoint(record.m_point);
                                                    // Gives the point the same zero w that add gives to
                                                    // the filed points and the query volumes.
                                                    record.m_point.w = 0.0f;
                                                    record.m_results = &target->getResultsForUpdate();
                                                    if (targetCount == c_batchSize)
                                                        submitStatic();
                                                });
    if (targetCount != 0)
        submitStatic();
    return made;
}

// Each of the four elements names that of wacComponent as its parent, which is not registered
// here. The common base of the filed components has no element of its own.
void wgaRegisterTriggerElementTypes()
{
    PSSG::PElement::s_register(wgaStaticTrigger::s_element);
    PSSG::PElement::s_register(wgaStaticTriggerTarget::s_element);
    PSSG::PElement::s_register(wgaDynamicTrigger::s_element);
    PSSG::PElement::s_register(wgaDynamicTriggerTarget::s_element);
}

} // namespace Tarvel
