// PSSGRenderInstance.h
// PRenderInstance as the render nodes see it: one draw that a visible render
// node holds in its singly linked list, with its holding node, the link to
// the next instance of that list, the changed mark and its device-side data.
// The drawing side (shader, streams, layers) is not part of this class yet;
// the list fields must only be changed through PVisibleRenderNode.
#pragma once

#include "common/commoncore/tvExport.h"
#include "scenegraph/PSSGObject.h"

#include <cstdint>

namespace PSSG
{
class PVisibleRenderNode;

// The device-side object of a render instance; the instance owns it.
class PRenderPlatformData
{
public:
    virtual ~PRenderPlatformData() = default;
};

class TV_EXPORT PRenderInstance : public PObject
{
public:
    // Dirty flags of a device-bound object: create the device object (1) and
    // upload its data (2).
    static constexpr uint32_t c_dirtyCreateAndUpload = 3;

    PRenderInstance(PDatabase* database, const char* name);
    // Leaves the list of its holding node, then frees its device-side data.
    ~PRenderInstance() override;

    const PElement* getElement() const override;
    bool isTypeOf(const PElement* type) const override;

    // The node whose list holds this instance, or null.
    PVisibleRenderNode* getRenderNode() const { return m_renderNode; }
    // The next instance of the holding node's list, or null.
    PRenderInstance* getNextInNode() const { return m_nextInNode; }
    // Set whenever the instance is attached to, moved between or detached
    // from render nodes; the renderer clears it once it has taken note.
    bool isChanged() const { return m_changed; }
    void setChanged(bool changed) { m_changed = changed; }

    // Takes ownership of data (may be null), deleting the previous one.
    void setPlatformData(PRenderPlatformData* data);
    PRenderPlatformData* getPlatformData() const { return m_platformData; }
    // Deletes the device-side data, raises the change counter and marks the
    // instance for creation and upload.
    void releasePlatformData();
    uint32_t getChangeCounter() const { return m_changeCounter; }
    uint32_t getDirtyFlags() const { return m_dirtyFlags; }

    // Element "RENDERINSTANCE": no create function of its own; the concrete
    // instance types derive from it.
    static PElement s_element;
    static int32_t s_streamCountIndex;
    static int32_t s_shaderIndex;

private:
    friend class PVisibleRenderNode;

    PVisibleRenderNode* m_renderNode; // holding node; not owned
    PRenderInstance* m_nextInNode;
    PRenderPlatformData* m_platformData; // owned
    uint32_t m_changeCounter;
    uint32_t m_dirtyFlags;
    bool m_changed;
};

} // namespace PSSG
