// wgaStreamingZone.h
// A streaming zone of a level (element "STREAMINGZONE"): a tag, a shape
// node that marks the part of the world it covers, its manual objects and
// the streaming context (owned) that loads the items of every object inside
// the shape and of the manual objects. The zone is attached to its shape as
// user data, so the shape knows its zone. Zones, shapes and manual objects
// are touched on the thread that owns the level; drawing runs on the main
// thread only.
#pragma once

#include "common/commoncore/tvExport.h"
#include "common/commoncore/tvStreamingItem.h"
#include "common/commoncore/tvString.h"
#include "common/commoncore/tvVector.h"
#include "scenegraph/core/PSSGElement.h"
#include "scenegraph/core/PSSGObject.h"
#include "scenegraph/geometry/PSSGExtraBoundingVolumes.h"

#include <cstdint>

namespace PSSG
{
class PLinkHandler;
class PNode;
class PParser;
} // namespace PSSG

namespace Tarvel
{
class dnoShape;
class urmStreamingContext;
struct amaDrawOptions;

class TV_EXPORT wgaStreamingZone : public PSSG::PObject
{
public:
    enum wgaEShapeType : int32_t
    {
        NONE = 0, // a plain node with a 50-unit box
        BOX = 1,  // a box shape
    };
    // Half the edge of the box of a zone's plain node.
    static constexpr float c_nodeHalfExtent = 25.0f;

    // Creates the context under name.
    wgaStreamingZone(PSSG::PDatabase* database, const char* name);
    // Leaves its shape, settles and unloads its context and destroys it; the
    // shape itself stays.
    ~wgaStreamingZone() override;

    const PSSG::PElement* getElement() const override;
    bool isTypeOf(const PSSG::PElement* type) const override;
    // The user data, the place in the shape's user data, the shape link.
    void removeAllUserData() override;
    // The shape type and a copy of the shape; tag and manual objects stay
    // behind.
    PSSG::PResult cloneData(PSSG::PObject* clone, PSSG::PLinkHandler* handler) override;

    // ---- Tag -------------------------------------------------------------------
    const CommonCore::tvString& getTag() const { return m_tag; }
    // Every zone tag list of the database resolves again.
    void setTag(const char* tag);

    // ---- Shape -----------------------------------------------------------------
    wgaEShapeType getShapeType() const { return m_shapeType; }
    // Replaces the shape by a new one of that type where the old one stood
    // (the old one is deleted). A shape that cannot be made, or another
    // type, leaves the zone without a shape.
    void setShapeType(wgaEShapeType type);
    // The shape node, whatever its kind (null when none).
    PSSG::PNode* getRoot() const { return m_shape; }
    // The shape when it is a dnoShape, else null.
    dnoShape* getShape() const;
    // Leaves the current shape's user data (stopping with its result when
    // that fails), links shape (may be null) through handler (null: the link
    // resolver's) and joins its user data; the handler's result.
    PSSG::PResult setShape(PSSG::PNode* shape, PSSG::PLinkHandler* handler);
    // Leaves the shape, clears the link and deletes the shape.
    void deleteShape();

    // ---- Manual objects ---------------------------------------------------------
    // Adds the owner of object's streamable interface (once); false when
    // object is not streamable.
    bool addManualObject(PSSG::PObject& object);
    void removeManualObject(PSSG::PObject& object);
    // Drops object itself (and its name) from the manual objects: an
    // object that goes.
    void forgetManualObject(const PSSG::PObject* object);
    uint32_t getManualObjectCount() const { return m_manualObjects.size(); }
    PSSG::PObject* getManualObject(uint32_t index) const { return m_manualObjects[index]; }
    uint32_t getManualObjectNameCount() const { return m_manualObjectNames.size(); }
    // A manual object named for later: found when the zone next registers
    // its items (a tool that has no level to place it in yet).
    void addManualObjectName(const char* name);
    // Replaces the stored names by those of the current manual objects.
    void storeManualObjectNames();

    // ---- Streaming ----------------------------------------------------------------
    // Finds the manual objects by their stored names and hands their zone
    // items to the context, without loading them.
    void registerStreamingItems();
    // When the shape is a dnoShape that meets volume, items join the
    // context (loading when it is loaded); true then.
    bool addItemsIfIntersecting(const PSSG::Extra::POrientedBox& volume, const CommonCore::tvStreamingItemList& items);
    urmStreamingContext* getStreamingContext() const { return m_streamingContext; }
    // A new context under the zone's name; the old one goes to the caller.
    urmStreamingContext* renewStreamingContext();
    // The context's wanted, loaded and unloaded flags.
    bool isActive() const;
    bool isLoaded() const;
    bool isUnloaded() const;
    void setActive(bool active);

    // ---- Manual loading (streaming switched off) -------------------------------------
    bool getManualLoad() const { return m_manualLoad; }
    void setManualLoad(bool manualLoad) { m_manualLoad = manualLoad; }
    // The editor's buttons (the argument is ignored): every zone of the
    // database loads manually; or none but this one.
    void setManualLoadAll(bool);
    void setManualUnloadAllButThis(bool);

    // ---- Files -------------------------------------------------------------------------
    // "shape" is required; "manualObjectCount" children "MANUALOBJECT" with
    // a "ref" follow the object's own data ("The data source was corrupt",
    // 6, otherwise). Saving writes the manual objects, then the names not
    // found yet, so that a zone saved before its level placed it keeps them.
    PSSG::PResult load(PSSG::PParser& parser);
    PSSG::PResult save(PSSG::PParser& parser);

    // ---- Editor drawing (main thread) ------------------------------------------------------
    static bool s_drawShape(PSSG::PObject* object, const amaDrawOptions* options);
    static bool s_drawSelected(PSSG::PObject* object, const amaDrawOptions* options);
    static PSSG::PNode* s_getRoot(PSSG::PObject* object);

    // Every zone tag list of database resolves again (a zone's tag changed).
    static void s_resolveTagLists(PSSG::PDatabase* database);

    // Element "STREAMINGZONE" (parent "XXX"): "tag", "shapeType", "shape",
    // "manualObjectCount".
    static PSSG::PElement s_element;
    // Child element "MANUALOBJECT": "ref".
    static PSSG::PElement s_manualObjectElement;
    static bool s_registerElementTypes();

private:
    CommonCore::tvString m_tag;
    wgaEShapeType m_shapeType = BOX;
    PSSG::PNode* m_shape = nullptr;
    urmStreamingContext* m_streamingContext = nullptr;
    CommonCore::tvVector<CommonCore::tvString> m_manualObjectNames;
    CommonCore::tvVector<PSSG::PObject*> m_manualObjects;
    bool m_manualLoad = true;
};

} // namespace Tarvel
