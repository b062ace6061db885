// dpaParticleManager.h
// The particle manager and a level's particle emitter database, as far as
// the frame drives them: per-frame updates with the frame-time record, and
// the emitters' frame tasks, which the emitter database inserts into the
// frame graph between two of its tasks. Main thread only.
#pragma once

#include "common/commoncore/tvString.h"
#include "common/commoncore/tvVector.h"
#include "scenegraph/nodes/PSSGNode.h"

#include <cstdint>
#include <mutex>

namespace PSSG
{
class PMaterial;
class PObject;
class PRenderNode;
} // namespace PSSG

namespace Tarvel
{
class dnoSceneObject;
class uthTask;
class wcoClock;
class wgaLevel;

class dpaParticleManager
{
public:
    // The manager of the process (not owned), or null.
    static inline dpaParticleManager* s_instance = nullptr;

    virtual ~dpaParticleManager() = default;
    virtual void update(const wcoClock&) {}
};

// One emitter of a level's emitter database: the render node it made in its
// owner's database (transient, carrying the user data through which the
// node finds its owner), the inverse of that node's global matrix, and the
// indices of the "Color" parameter in the owner's material and in the
// shader instance of the node's first render instance (-1 when absent).
class dpaEmitter
{
public:
    dpaEmitter(PSSG::PObject* owner, PSSG::PRenderNode* renderNode, int32_t materialColour, int32_t instanceColour);
    // Deletes the render node and its user data, unless their database has
    // destroyed them already (a level going away takes its objects in its
    // own order).
    virtual ~dpaEmitter();
    dpaEmitter(const dpaEmitter&) = delete;
    dpaEmitter& operator=(const dpaEmitter&) = delete;

    PSSG::PObject* getOwner() const { return m_owner; }
    // Records the user data made for the render node (deleted with it).
    void setUserData(const PSSG::PObject* data);
    // Where the render node's user data reads the owner.
    PSSG::PObject* const* getOwnerField() const { return &m_owner; }
    // The owner let go (a deferred release outlives it): the node's user
    // data then reads null.
    void detachOwner() { m_owner = nullptr; }
    PSSG::PRenderNode* getRenderNode() const { return m_renderNode; }
    // The inverse of the render node's global matrix as last refreshed.
    const PSSG::PMatrix4& getInverseGlobalMatrix() const { return m_inverseGlobal; }
    void refreshInverseGlobalMatrix();
    int32_t getMaterialColourIndex() const { return m_materialColour; }
    int32_t getInstanceColourIndex() const { return m_instanceColour; }
    // The owner's messages to its emitter; the lightning's takes none.
    virtual void forward(uint32_t /*message*/, void* /*first*/, void* /*second*/) {}

private:
    // The object of that name in the database of that id when it is object,
    // else null: never reads object itself.
    static PSSG::PObject* s_findAlive(uint32_t databaseId, const CommonCore::tvString& name,
                                      const PSSG::PObject* object);

    PSSG::PObject* m_owner;
    PSSG::PRenderNode* m_renderNode;
    // Where the render node and its user data live, to find out whether
    // they still do.
    uint32_t m_databaseId = 0;
    CommonCore::tvString m_renderNodeName;
    const PSSG::PObject* m_userData = nullptr;
    CommonCore::tvString m_userDataName;
    PSSG::PMatrix4 m_inverseGlobal = PSSG::PMatrix4::identity();
    int32_t m_materialColour;
    int32_t m_instanceColour;
};

// A level's particle emitters. The level makes it with its other per-level
// managers and stops its emitters when the level is deactivated.
class dpaEmitterDatabase
{
public:
    // The emitter database of level (not owned) with room for capacity
    // emitters kinds; a database made by a host without a level passes null.
    explicit dpaEmitterDatabase(wgaLevel* level = nullptr, int32_t capacity = 0) : m_level(level), m_capacity(capacity)
    {
    }
    // Destroys the emitters still waiting for their deferred release.
    virtual ~dpaEmitterDatabase();
    virtual void update(const wcoClock&) {}
    // Inserts the emitters' tasks after after and before before.
    virtual void insertFrameTasks(uthTask*, uthTask*) {}
    // Marks every emitter node for rendering (the editor shows all of them).
    virtual void markAllForRendering() {}
    // Stops every emitter (the level is deactivated).
    virtual void stopEmitters() {}
    // Returns once no thread holds the database's lock.
    virtual void waitUnlocked() {}
    // Deletes the emitters whose deletion was asked for (after the level's
    // delete requests).
    virtual void processPendingDeletions() { destroyPending(); }
    wgaLevel* getLevel() const { return m_level; }
    int32_t getCapacity() const { return m_capacity; }

    // Release modes: 0 and 1 destroy the emitter at once, 2 when the
    // pending deletions are processed.
    enum ReleaseMode : int32_t
    {
        RELEASE_DEFAULT = 0,
        RELEASE_IMMEDIATE = 1,
        RELEASE_DEFERRED = 2,
    };
    // Makes the emitter of owner in slot (an emitter already there is
    // released first, mode 0): for a lightning bolt a lightning emitter
    // whose render node is named from "LightningRenderNode" in the owner's
    // database (the caller holds that database's write lock); owners of
    // other kinds get none. technique and count are what a particle
    // emitter takes; the lightning passes 0. The slot's emitter or null.
    dpaEmitter* createEmitter(dpaEmitter*& slot, dnoSceneObject* owner, PSSG::PObject* technique,
                              PSSG::PMaterial* material, uint32_t count);
    // Destroys the emitter of slot by mode and clears the slot; nothing for
    // an empty slot.
    void releaseEmitter(dpaEmitter*& slot, int32_t mode);
    // The emitters waiting for a deferred release.
    uint32_t getPendingReleaseCount() const;

private:
    void destroyPending();

    wgaLevel* m_level;
    int32_t m_capacity;
    mutable std::mutex m_lock;
    CommonCore::tvVector<dpaEmitter*> m_pending;
};

} // namespace Tarvel
