// wgaTrigger.h
// Triggers tell gameplay code which objects are inside which volumes. Four
// components of entities: a static trigger (a box taken from its entity's
// root node, filed in a box cell), a static trigger target (a point that
// lists the static triggers containing it), a dynamic trigger (a box,
// sphere or cylinder around its entity that lists the dynamic targets
// inside it) and a dynamic trigger target (a point filed in a point cell).
// Every level has a trigger manager with the cells; once a frame it cuts
// the enabled dynamic triggers and static targets into batches of at most
// 256 and evaluates each batch on a worker task into plain result lists,
// emptied and rebuilt by every evaluation: whoever reads them compares one
// frame with the next. No lock: the cells, flags, masks and shapes change
// only on the main thread, outside the window between the spawn and the
// frame's "waitTaskAfterTriggers", during which the tasks only read them
// and each writes the result lists of its own batch.
#pragma once

#include "common/commoncore/tvExport.h"
#include "common/commoncore/tvVector.h"
#include "engine/world/worldactor/wacComponent.h"
#include "engine/world/worldactor/wacEntity.h"
#include "engine/world/worldgame/wgaGrid.h"
#include "scenegraph/nodes/PSSGNode.h"

#include <cstdint>

namespace PSSG
{
class PDatabase;
}

namespace Tarvel
{
class uthTask;
class wgaLevel;
class wgaStaticTrigger;
class wgaDynamicTriggerTarget;
struct amaDrawOptions;

// ---- The interfaces the gameplay library holds ----------------------------------------

class TV_EXPORT tviStaticTrigger
{
public:
    virtual ~tviStaticTrigger() = default;
    virtual void setEnabled(bool enabled) = 0;
    virtual bool isEnabled() const = 0;
    virtual uint32_t getMask() const = 0;
    virtual void setMask(uint32_t mask) = 0;
    // Added to the root node's box when the root node is not a shape.
    virtual PSSG::PVector4 getLowerMargin() const = 0;
    virtual void setLowerMargin(const PSSG::PVector4& margin) = 0;
    virtual PSSG::PVector4 getUpperMargin() const = 0;
    virtual void setUpperMargin(const PSSG::PVector4& margin) = 0;
    // The entity's root node, or null.
    virtual PSSG::PNode* getNode() const = 0;
    // The entity that stands for the node, or null without one.
    virtual wacEntity* getNodeInterface() const = 0;
};

class TV_EXPORT tviStaticTriggerTarget
{
public:
    // One static trigger that contains the target.
    struct SResult
    {
        tviStaticTrigger* m_trigger;
        bool m_weighted;
        float m_weight;
        PSSG::PVector4 m_value;
    };
    using Results = CommonCore::tvVector<SResult>;

    virtual ~tviStaticTriggerTarget() = default;
    virtual void setEnabled(bool enabled) = 0;
    virtual bool isEnabled() const = 0;
    virtual uint32_t getMask() const = 0;
    virtual void setMask(uint32_t mask) = 0;
    virtual PSSG::PVector4 getOffset() const = 0;
    virtual void setOffset(const PSSG::PVector4& offset) = 0;
    // The offset taken to world space by the entity's world matrix (brought
    // up to date first).
    virtual void getWorldPoint(PSSG::PVector4& point) = 0;
    // The triggers containing the target at the last evaluation.
    virtual const Results& getResults() const = 0;
};

class tviDynamicTriggerTarget;

class TV_EXPORT tviDynamicTrigger
{
public:
    using Results = CommonCore::tvVector<tviDynamicTriggerTarget*>;

    virtual ~tviDynamicTrigger() = default;
    virtual void setEnabled(bool enabled) = 0;
    virtual bool isEnabled() const = 0;
    // Relative to the entity's position.
    virtual void setBox(const PSSG::PVector4& minimum, const PSSG::PVector4& maximum) = 0;
    virtual void setSphere(float radius) = 0;
    virtual void setCylinder(float radius, float heightMin, float heightMax) = 0;
    virtual uint32_t getTargetMask() const = 0;
    virtual void setTargetMask(uint32_t mask) = 0;
    // The targets inside at the last evaluation.
    virtual const Results& getResults() const = 0;
};

class TV_EXPORT tviDynamicTriggerTarget
{
public:
    virtual ~tviDynamicTriggerTarget() = default;
    virtual void setEnabled(bool enabled) = 0;
    virtual bool isEnabled() const = 0;
    virtual uint32_t getMask() const = 0;
    virtual void setMask(uint32_t mask) = 0;
    // A movable target moves its entry in place; a fixed one is filed anew.
    virtual bool isMovable() const = 0;
    virtual void setMovable(bool movable) = 0;
    virtual PSSG::PVector4 getOffset() const = 0;
    // Taken at the next filing or move.
    virtual void setOffset(const PSSG::PVector4& offset) = 0;
    virtual PSSG::PNode* getNode() const = 0;
};

// ---- Components ---------------------------------------------------------------------------

class wgaTriggerManager;

// What a static trigger and a dynamic trigger target share: each is filed
// in a cell of its level's trigger manager exactly while it is enabled and
// its entity has a root node, follows its entity's moves, and is disabled
// when it leaves its entity.
class TV_EXPORT wgaFiledTriggerComponent : public wacComponent
{
public:
    // Leaves its entity's listeners; a derived destructor unfiles.
    ~wgaFiledTriggerComponent() override;
    void onEntityChanged(wacEntity* previous) override;
    void onRootNodeChanged(PSSG::PNode* previous) override;
    virtual bool isFiled() const = 0;

protected:
    wgaFiledTriggerComponent(PSSG::PDatabase* database, const char* name);
    // Into or out of the manager's cells.
    virtual void file(wgaTriggerManager& manager) = 0;
    virtual void unfile(wgaTriggerManager& manager) = 0;
    // The entity moved; by default a filed component is filed anew.
    virtual void moved() { refile(); }
    // Stores the flag and files or unfiles; nothing when it is unchanged.
    void changeEnabled(bool enabled);
    // Unfiles and files again when filed.
    void refile();
    bool m_enabled = false;

private:
    class Listener final : public wacPositionListener
    {
    public:
        explicit Listener(wgaFiledTriggerComponent& owner) : m_owner(owner) {}
        void onPositionChanged(const PSSG::PVector4&) override { m_owner.moved(); }

    private:
        wgaFiledTriggerComponent& m_owner;
    };
    Listener m_listener{*this};
    wacEntity* m_listenedEntity = nullptr;
};

// A box volume of a box cell, taken from the entity's root node: a box shape
// as it stands, any other node's bounding box (widened by the margins when
// the node is not a shape). Filed exactly while enabled, with an entity that
// has a root node, in a level. Starts disabled with mask 0.
class TV_EXPORT wgaStaticTrigger : public wgaFiledTriggerComponent, public tviStaticTrigger
{
public:
    wgaStaticTrigger(PSSG::PDatabase* database, const char* name);
    // Unfiled, and out of the results of its database's targets.
    ~wgaStaticTrigger() override;
    const PSSG::PElement* getElement() const override;
    bool isTypeOf(const PSSG::PElement* type) const override;
    // The mask.
    PSSG::PResult cloneData(PSSG::PObject* clone, PSSG::PLinkHandler* handler) override;

    void setEnabled(bool enabled) override { changeEnabled(enabled); }
    bool isEnabled() const override { return m_enabled; }
    uint32_t getMask() const override { return m_mask; }
    void setMask(uint32_t mask) override;
    PSSG::PVector4 getLowerMargin() const override { return m_lowerMargin; }
    void setLowerMargin(const PSSG::PVector4& margin) override;
    PSSG::PVector4 getUpperMargin() const override { return m_upperMargin; }
    void setUpperMargin(const PSSG::PVector4& margin) override;
    PSSG::PNode* getNode() const override;
    wacEntity* getNodeInterface() const override { return getEntity(); }

    // Whether results weigh the target's place in the volume (none here).
    virtual bool isWeighted() const { return false; }
    virtual float getWeight(const PSSG::PVector4& point, PSSG::PNode* node) const;

    bool isFiled() const override { return m_handle.m_cell != nullptr; }
    wgaBoxGridObjectHandle& getHandle() { return m_handle; }
    // The trigger of a handle of a box cell.
    static wgaStaticTrigger* s_fromHandle(wgaBoxGridObjectHandle* handle);

    // Element "WGASTATICTRIGGER" (parent "COMPONENT").
    static PSSG::PElement s_element;

protected:
    void file(wgaTriggerManager& manager) override;
    void unfile(wgaTriggerManager& manager) override;

private:
    struct Handle : wgaBoxGridObjectHandle
    {
        wgaStaticTrigger* m_owner;
    };

    uint32_t m_mask = 0;
    Handle m_handle;
    PSSG::PVector4 m_lowerMargin{};
    PSSG::PVector4 m_upperMargin{};
};

// A point (the entity's world transform applied to an offset) that lists
// the static triggers containing it.
class TV_EXPORT wgaStaticTriggerTarget : public wacComponent, public tviStaticTriggerTarget
{
public:
    wgaStaticTriggerTarget(PSSG::PDatabase* database, const char* name);
    const PSSG::PElement* getElement() const override;
    bool isTypeOf(const PSSG::PElement* type) const override;
    // The mask.
    PSSG::PResult cloneData(PSSG::PObject* clone, PSSG::PLinkHandler* handler) override;

    // Disabling empties the results.
    void setEnabled(bool enabled) override;
    bool isEnabled() const override { return m_enabled; }
    uint32_t getMask() const override { return m_mask; }
    void setMask(uint32_t mask) override { m_mask = mask; }
    PSSG::PVector4 getOffset() const override { return m_offset; }
    void setOffset(const PSSG::PVector4& offset) override { m_offset = offset; }
    void getWorldPoint(PSSG::PVector4& point) override;
    const Results& getResults() const override { return m_results; }
    Results& getResultsForUpdate() { return m_results; }

    // Element "WGASTATICTRIGGERTARGET" (parent "COMPONENT").
    static PSSG::PElement s_element;

private:
    bool m_enabled = false;
    uint32_t m_mask = 0;
    PSSG::PVector4 m_offset{};
    Results m_results;
};

// A box, sphere or cylinder around its entity's position that lists the
// dynamic trigger targets inside it.
class TV_EXPORT wgaDynamicTrigger : public wacComponent, public tviDynamicTrigger
{
public:
    enum Shape : int32_t
    {
        SHAPE_AABB = 0,
        SHAPE_SPHERE = 1,
        SHAPE_CYLINDER = 2,
    };

    wgaDynamicTrigger(PSSG::PDatabase* database, const char* name);
    const PSSG::PElement* getElement() const override;
    bool isTypeOf(const PSSG::PElement* type) const override;
    // The target mask, the shape, its bounds and radius.
    PSSG::PResult cloneData(PSSG::PObject* clone, PSSG::PLinkHandler* handler) override;

    // Disabling empties the results.
    void setEnabled(bool enabled) override;
    bool isEnabled() const override { return m_enabled; }
    void setBox(const PSSG::PVector4& minimum, const PSSG::PVector4& maximum) override;
    // The bounds stay as they were; the test uses the radius only.
    void setSphere(float radius) override;
    void setCylinder(float radius, float heightMin, float heightMax) override;
    uint32_t getTargetMask() const override { return m_targetMask; }
    void setTargetMask(uint32_t mask) override { m_targetMask = mask; }
    const Results& getResults() const override { return m_results; }
    Results& getResultsForUpdate() { return m_results; }

    virtual void getBox(PSSG::PVector4& minimum, PSSG::PVector4& maximum) const;
    virtual void getSphere(float& radius) const;
    // The heights are the z components of the bounds.
    virtual void getCylinder(float& radius, float& heightMin, float& heightMax) const;
    int32_t getShapeType() const { return m_shapeType; }

    // The editor's drawing of a selected trigger (main thread).
    static bool s_drawSelected(PSSG::PObject* object, const amaDrawOptions* options);

    // Element "WGADYNAMICTRIGGER" (parent "COMPONENT").
    static PSSG::PElement s_element;

private:
    bool m_enabled = false;
    uint32_t m_targetMask = 0;
    int32_t m_shapeType = SHAPE_AABB;
    PSSG::PVector4 m_boundsMin{};
    PSSG::PVector4 m_boundsMax{};
    float m_radius = 0.0f;
    Results m_results;
};

// A point (the entity's world position plus an offset, not rotated) filed
// in a point cell chosen by its mask's halves and its movability. Filed
// exactly while enabled with a mask, with an entity that has a root node,
// in a level.
class TV_EXPORT wgaDynamicTriggerTarget : public wgaFiledTriggerComponent, public tviDynamicTriggerTarget
{
public:
    wgaDynamicTriggerTarget(PSSG::PDatabase* database, const char* name);
    ~wgaDynamicTriggerTarget() override;
    const PSSG::PElement* getElement() const override;
    bool isTypeOf(const PSSG::PElement* type) const override;
    // The mask and the movability.
    PSSG::PResult cloneData(PSSG::PObject* clone, PSSG::PLinkHandler* handler) override;

    void setEnabled(bool enabled) override { changeEnabled(enabled); }
    bool isEnabled() const override { return m_enabled; }
    uint32_t getMask() const override { return m_mask; }
    // Refiled in the cell of the new mask.
    void setMask(uint32_t mask) override;
    bool isMovable() const override { return m_movable; }
    void setMovable(bool movable) override;
    PSSG::PVector4 getOffset() const override { return m_offset; }
    void setOffset(const PSSG::PVector4& offset) override { m_offset = offset; }
    PSSG::PNode* getNode() const override;

    bool isFiled() const override { return m_handle.m_cell != nullptr; }
    wgaPointGridObjectHandle& getHandle() { return m_handle; }
    // Where the target is filed: the entity's world position plus the offset.
    PSSG::PVector4 getFilingPoint() const;
    // The target of a handle of a point cell.
    static wgaDynamicTriggerTarget* s_fromHandle(wgaPointGridObjectHandle* handle);

    // Element "WGADYNAMICTRIGGERTARGET" (parent "COMPONENT").
    static PSSG::PElement s_element;

protected:
    void file(wgaTriggerManager& manager) override;
    void unfile(wgaTriggerManager& manager) override;
    // A movable target moves its entry in place.
    void moved() override;

private:
    struct Handle : wgaPointGridObjectHandle
    {
        wgaDynamicTriggerTarget* m_owner;
    };

    uint32_t m_mask = 0;
    bool m_movable = false;
    Handle m_handle;
    PSSG::PVector4 m_offset{};
};

// ---- The level's trigger manager ----------------------------------------------------------

class TV_EXPORT wgaTriggerManager
{
public:
    // Triggers or targets evaluated by one task.
    static constexpr uint32_t c_batchSize = 256;
    // The point cells, by mask half and movability.
    enum PointCell
    {
        CELL_HIGH_MOVABLE = 0,
        CELL_HIGH_FIXED,
        CELL_LOW_MOVABLE,
        CELL_LOW_FIXED,
        CELL_POINT_COUNT,
    };

    explicit wgaTriggerManager(wgaLevel* level) : m_level(level) {}
    wgaTriggerManager(const wgaTriggerManager&) = delete;
    wgaTriggerManager& operator=(const wgaTriggerManager&) = delete;

    // The frame's evaluation tasks for the database (null: the level's):
    // every task is made a predecessor of successor, which therefore runs
    // after every batch. Dynamic tasks are queued together, static ones one
    // by one. The number of tasks made.
    uint32_t spawnTriggerTasks(uthTask* successor, PSSG::PDatabase* database);
    // Files every enabled dynamic target and static trigger of the database
    // that is not filed yet and whose entity has a root node.
    void rebuild(PSSG::PDatabase* database);

    // File or unfile one component (nothing when it cannot be filed, or is
    // not filed).
    void addDynamicTriggerTarget(wgaDynamicTriggerTarget* target);
    void removeDynamicTriggerTarget(wgaDynamicTriggerTarget* target);
    void addStaticTrigger(wgaStaticTrigger* trigger);
    void removeStaticTrigger(wgaStaticTrigger* trigger);

    wgaLevel* getLevel() const { return m_level; }
    const wgaPointGridCell& getPointCell(PointCell cell) const { return m_pointCells[cell]; }
    // A: box shapes and plain nodes (exact); B: other shapes (tested again).
    const wgaBoxGridCell& getBoxCellA() const { return m_boxCellA; }
    const wgaBoxGridCell& getBoxCellB() const { return m_boxCellB; }

    // The manager of the level of object's database, or null.
    static wgaTriggerManager* s_getFromObject(const PSSG::PObject* object);

private:
    wgaLevel* m_level;
    wgaPointGridCell m_pointCells[CELL_POINT_COUNT];
    wgaBoxGridCell m_boxCellA;
    wgaBoxGridCell m_boxCellB;
};

// Registers the four trigger components; part of the engine's element-type
// list.
TV_EXPORT void wgaRegisterTriggerElementTypes();

} // namespace Tarvel
