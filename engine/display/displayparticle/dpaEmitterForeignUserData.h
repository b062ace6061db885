// dpaEmitterForeignUserData.h
// The user data that an emitter attaches to each node it creates (element
// "EMITTER_FOREIGNUSERDATA"), so that code meeting the node finds the scene
// object that owns the emitter: it points at the owner field of the
// emitter's record and reads it when asked. Once the owner has detached, the
// read yields null. No data of its own is loaded, saved or cloned.
#pragma once

#include "common/commoncore/tvExport.h"
#include "scenegraph/core/PSSGElement.h"
#include "scenegraph/core/PSSGObject.h"

namespace Tarvel
{
class TV_EXPORT dpaEmitterForeignUserData final : public PSSG::PObject
{
public:
    dpaEmitterForeignUserData(PSSG::PDatabase* database, const char* name) : PSSG::PObject(database, name) {}
    const PSSG::PElement* getElement() const override { return &s_element; }
    bool isTypeOf(const PSSG::PElement* type) const override { return s_element.isTypeOf(type); }

    // The owner field of the emitter record (null: no owner).
    void setOwnerField(PSSG::PObject* const* field) { m_ownerField = field; }
    // The emitter's owner as the field now holds it, or null.
    PSSG::PObject* getOwner() const { return m_ownerField != nullptr ? *m_ownerField : nullptr; }

    // Whether an emitter made node: every node an emitter makes carries
    // this user data; an emitter node without it belongs to no emitter.
    static bool s_hasOwningEmitter(const PSSG::PObject& node) { return node.getUserData(&s_element) != nullptr; }

    // Element "EMITTER_FOREIGNUSERDATA" (parent "XXX", the object base).
    static PSSG::PElement s_element;

private:
    PSSG::PObject* const* m_ownerField = nullptr;
};

} // namespace Tarvel
