// wacGroupObject.h
// A group of objects the editor keeps together: a transform holder
// (position, orientation in degrees, scale) with a list of links to other
// objects of the level. The group has no parent, so its global matrix is
// its local one; it saves nothing of its own, and a clone links to the
// clones of the linked objects made in the same pass (else to the objects
// themselves).
#pragma once

#include "common/commoncore/tvExport.h"
#include "scenegraph/core/PSSGElement.h"
#include "scenegraph/core/PSSGObject.h"
#include "scenegraph/nodes/PSSGNode.h"

namespace PSSG
{
class PLinkHandler;
}

namespace Tarvel
{
class TV_EXPORT wacGroupObject : public PSSG::PObject
{
public:
    // One link of the group's list.
    struct Link
    {
        Link* m_previous = nullptr;
        Link* m_next = nullptr;
        PSSG::PObject* m_object = nullptr; // through the link handlers only
    };

    wacGroupObject(PSSG::PDatabase* database, const char* name) : PSSG::PObject(database, name) {}
    // Releases the links.
    ~wacGroupObject() override;

    const PSSG::PElement* getElement() const override;
    bool isTypeOf(const PSSG::PElement* type) const override;
    // Every link is released and the list freed, then the user data goes.
    void removeAllUserData() override;
    // One link of the clone per link, in list order, made through handler.
    // 13 when a link cannot be had; else the handler's first failure.
    PSSG::PResult cloneData(PSSG::PObject* clone, PSSG::PLinkHandler* handler) override;

    virtual void setSaved(bool saved) { setIsTransient(!saved); }
    virtual void getHandle(void*& handle) const { handle = const_cast<wacGroupObject*>(this); }
    virtual void setPosition(const PSSG::PVector4& position);
    virtual const PSSG::PVector4& getPosition() const { return m_position; }
    virtual void setOrientation(const PSSG::PVector4& degrees);
    virtual const PSSG::PVector4& getOrientation() const { return m_orientation; }
    virtual PSSG::PVector4 getOrientationRadians() const;
    virtual void setScale(const PSSG::PVector4& scale);
    virtual const PSSG::PVector4& getScale() const { return m_scale; }
    virtual PSSG::PMatrix4 getLocalMatrix() const;
    virtual PSSG::PMatrix4 getGlobalMatrix() const { return getLocalMatrix(); }
    // A zero box: true.
    virtual bool getBoundingBox(PSSG::PVector4& minimum, PSSG::PVector4& maximum) const;
    virtual void refreshPlacement() {}
    virtual void refreshLinks() {}

    void setOrientationRadians(const PSSG::PVector4& radians);
    // Appends a link to object made through handler: true when the handler
    // links it. A link that fails is taken out of the list again.
    bool addObject(PSSG::PObject* object, PSSG::PLinkHandler* handler);

    const Link* getFirstLink() const { return m_first; }
    uint32_t getLinkCount() const;

    // Element "GroupObject" (parent "XXX").
    static PSSG::PElement s_element;

private:
    // A new link at the end of the list; null without memory.
    Link* appendLink();
    void removeLink(Link* link);
    void releaseLinks();

    Link* m_first = nullptr;
    Link* m_last = nullptr;
    PSSG::PVector4 m_position = {0.0f, 0.0f, 0.0f, 0.0f};
    PSSG::PVector4 m_orientation = {0.0f, 0.0f, 0.0f, 0.0f};
    PSSG::PVector4 m_scale = {1.0f, 1.0f, 1.0f, 0.0f};
};

} // namespace Tarvel
