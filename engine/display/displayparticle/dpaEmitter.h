// dpaEmitter.h
// An emitter of a level's emitter database, as the lightning bolts use it.
// The emitter database makes and destroys emitters; the owning scene object
// reaches its emitter through the handle the database stored in the
// owner's slot.
#pragma once

#include "common/commoncore/tvExport.h"
#include "common/commoncore/tvString.h"

#include <cstdint>

namespace PSSG
{
class PObject;
class PRenderNode;
} // namespace PSSG

namespace Tarvel
{
// One emitter of a level's emitter database: the render node it made in its
// owner's database (transient, carrying the user data through which the
// node finds its owner) and the indices of the "Color" parameter in the owner's material and in the
// shader instance of the node's first render instance (-1 when absent).
class TV_EXPORT dpaEmitter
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
    int32_t getMaterialColourIndex() const { return m_materialColour; }
    int32_t getShaderColourIndex() const { return m_instanceColour; }
    // Messages of the owner for the emitter; the lightning's takes none.
    virtual void onMessage(uint32_t /*message*/, void* /*first*/, void* /*second*/) {}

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
    int32_t m_materialColour;
    int32_t m_instanceColour;
};

} // namespace Tarvel
