// PSSGRenderNode.h
// PVisibleRenderNode, a node that owns a singly linked list of render
// instances (what to draw with which shader), and PRenderNode, the same under
// its own element type. The list is read from the node's element after its
// node children; because each instance read is put in front, the list holds
// the instances in the reverse of the file's order (a save writes the list
// order). The node destroys its instances with itself.
#pragma once

#include "common/commoncore/tvExport.h"
#include "scenegraph/nodes/PSSGNode.h"

#include <atomic>
#include <cstdint>

namespace PSSG
{
class PRenderInstance;

class TV_EXPORT PVisibleRenderNode : public PNode
{
public:
    PVisibleRenderNode(PDatabase* database, const char* name);
    // Destroys every render instance of the list, then the node.
    ~PVisibleRenderNode() override;

    const PElement* getElement() const override;
    bool isTypeOf(const PElement* type) const override;

    // The node's load, then the render instances that follow its node
    // children; the first error.
    PResult load(PParser& parser) override;
    // The node's save, then every instance in list order; the first error.
    PResult save(PParser& parser) override;
    // The node's copying, then a copy of every instance (through handler,
    // into clone's database) added to clone in the same order. The first
    // failure.
    PResult cloneData(PObject* clone, PLinkHandler* handler) override;
    // The node's links, then every instance's.
    void removeAllUserData() override;

    // ---- Render instances, in this order of virtual operations -------------
    // Unlinks instance (holding node and parent cleared, changed mark set).
    // 19 when it is not in this node's list, 1 for null.
    virtual PResult removeRenderInstance(PRenderInstance* instance);
    // Empties the list without deleting: each instance loses its parent,
    // holding node and next link.
    virtual void detachAllRenderInstances();
    // Frees the device-side data of every instance (PRenderInstance::
    // releasePlatformData).
    virtual void releaseInstanceData();
    // Unlinks and deletes the instances until the list is empty.
    virtual void destroyAllRenderInstances();
    // Moves the whole list in front of node's list: each instance's holding
    // node and parent become node and its changed mark is set. Nothing when
    // node is null, this node, or of another database.
    virtual void moveRenderInstancesTo(PVisibleRenderNode* node);
    // Puts instance in front of the list at listHead (null: this node's
    // list), holding node and parent this node, changed mark set. 5, changing
    // nothing, when the instance is already held by a node (this one
    // included: a second entry would loop the list), is owned by another
    // object, is this node or an ancestor, or belongs to another database;
    // 1 for null.
    virtual PResult addRenderInstance(PRenderInstance* instance, PRenderInstance** listHead = nullptr);
    // Makes an instance of type (a render-instance type) named name in this
    // node's database and adds it to the list (addRenderInstance). Null with
    // *result set (may be null): 5 for a type that is no render instance,
    // the creation's code, or the add's, the made instance deleted again.
    PRenderInstance* createRenderInstance(const PElement* type, const char* name, PResult* result = nullptr);
    // Stores head as the list; the caller answers for the instances'
    // holding node, parent and links.
    virtual void setRenderInstanceList(PRenderInstance* head);

    PRenderInstance* getFirstRenderInstance() const { return m_renderInstances; }
    uint32_t getRenderInstanceCount() const;
    // Reads every render-instance element from the parser's current child on
    // and adds each instance in front of the list at listHead (null: this
    // node's). Stops with 0 at the first element of another type; the
    // database's load error is passed on.
    PResult loadRenderInstanceList(PParser& parser, PRenderInstance** listHead = nullptr);

    // The scale the renderer applies, (1, 1, 1) at construction.
    const float* getScale() const { return m_scale; }
    void setScale(float x, float y, float z) { m_scale[0] = x, m_scale[1] = y, m_scale[2] = z; }

    // ---- Placement for distance tests ---------------------------------------
    // The inverse of the global matrix and the world scale (the longest axis
    // of the global matrix times the scale factor), as of the last
    // updateInverseGlobalMatrix: whoever changes the node's transform calls
    // it. The identity and 1 at construction.
    void updateInverseGlobalMatrix();
    const PMatrix4& getInverseGlobalMatrix() const { return m_inverseGlobalMatrix; }
    float getWorldScale() const { return m_worldScale; }
    // The node's own factor on its world scale, 1 at construction; takes
    // effect at the next updateInverseGlobalMatrix.
    float getScaleFactor() const { return m_scaleFactor; }
    void setScaleFactor(float factor) { m_scaleFactor = factor; }
    // How much closer than its distance texture streaming takes the node to
    // be when it picks the mip levels its textures need; 1 at construction.
    // Apart from the scale factor, which sizes the node for distance tests.
    // Run-time state: neither saved nor cloned.
    float getTextureLookFactor() const { return m_textureLookFactor; }
    void setTextureLookFactor(float factor) { m_textureLookFactor = factor; }
    // The global matrix the node had when the previous frame was drawn,
    // kept by the renderer's transform saving for motion vectors (only for
    // nodes of animated models; the identity until first saved). Run-time
    // state: neither saved nor cloned.
    const PMatrix4& getPreviousGlobalMatrix() const { return m_previousGlobalMatrix; }
    void setPreviousGlobalMatrix(const PMatrix4& matrix) { m_previousGlobalMatrix = matrix; }

    // ---- The renderer's bookkeeping -------------------------------------------
    // Whether the render-node collections take and give back this node; set
    // at construction. Clear it only while the node is in no collection: a
    // collection neither lists nor unlists a node whose flag is clear.
    bool isRegisteredForRendering() const { return m_registered != 0; }
    void setRegisteredForRendering(bool registered) { m_registered = registered ? 1 : 0; }
    // The render frame in which the renderer last took the node into a
    // collection or a view (0: none). Tasks on several workers write it.
    uint64_t getFrameStamp() const { return m_frameStamp.load(std::memory_order_relaxed); }
    void setFrameStamp(uint64_t frame) { m_frameStamp.store(frame, std::memory_order_relaxed); }
    // Stores frame and answers the stamp it replaced, in one step: of the
    // tasks that take the node in one frame, one alone sees an older stamp.
    uint64_t exchangeFrameStamp(uint64_t frame) { return m_frameStamp.exchange(frame, std::memory_order_relaxed); }

    // Element "VISIBLERENDERNODE" (parent "NODE").
    static PElement s_element;

private:
    std::atomic<uint64_t> m_frameStamp; // renderer data, 0 at construction
    PRenderInstance* m_renderInstances;
    void* m_reserved1; // renderer data, null at construction
    void* m_reserved2; // renderer data, null at construction
    float m_scale[3];
    PMatrix4 m_inverseGlobalMatrix;
    PMatrix4 m_previousGlobalMatrix;
    float m_worldScale;
    float m_scaleFactor;
    float m_textureLookFactor = 1.0f;
    uint8_t m_registered; // renderer data, 1 at construction
};

class TV_EXPORT PRenderNode : public PVisibleRenderNode
{
public:
    PRenderNode(PDatabase* database, const char* name);

    const PElement* getElement() const override;
    bool isTypeOf(const PElement* type) const override;

    // Element "RENDERNODE" (parent "VISIBLERENDERNODE").
    static PElement s_element;
};

// The squared distance from position (x, y, z) to the nearest point of
// node's bounding box: the position taken into the node's space (its
// inverse global matrix), clamped to the box and taken back to world space.
// 0 inside the box.
TV_EXPORT float nearestBoxPointDistanceSquared(const PVisibleRenderNode& node, const PVector4& position);

} // namespace PSSG
