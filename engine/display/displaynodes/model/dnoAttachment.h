// dnoAttachment.h
// An attachment records that a scene node (a weapon, a prop, a particle
// system) is carried by a graphic model at one of its bones. The record is a
// small object of the model's database whose owner is the carrying model; it
// links the carried node and names the bone. The carried node is not owned:
// while the model is bound it is a child of the bone, otherwise a child of
// the model. Each carried node holds its record as user data, so that a node
// has at most one carrying model.
//
// dnoAttachmentList is the model's list of records, which the model creates,
// removes, loads, saves, clones, binds and unbinds at its own points. Main
// thread, under the model's database write lock.
#pragma once

#include "common/commoncore/tvExport.h"
#include "common/commoncore/tvString.h"
#include "common/commoncore/tvVector.h"
#include "scenegraph/core/PSSGElement.h"
#include "scenegraph/core/PSSGObject.h"
#include "scenegraph/os/PSSGResult.h"

namespace PSSG
{
class PDatabase;
class PLinkHandler;
class PNode;
class PParser;
class PPropertyDefinition;
} // namespace PSSG

namespace Tarvel
{
class dnoGraphicModel;

class TV_EXPORT dnoAttachment final : public PSSG::PObject
{
public:
    dnoAttachment(PSSG::PDatabase* database, const char* name);
    // What removeAllUserData does.
    ~dnoAttachment() override;

    const PSSG::PElement* getElement() const override;
    bool isTypeOf(const PSSG::PElement* type) const override;
    // The base's, then the record leaves the carried node's user data and
    // the link to it goes.
    void removeAllUserData() override;
    // Registers the record as the carried node's "ATTACHMENT" user data
    // (another record found there leaves first).
    PSSG::PResult fixup() override;
    // The base's, then the carried node through handler and the bone name;
    // the attached state is not copied.
    PSSG::PResult cloneData(PSSG::PObject* clone, PSSG::PLinkHandler* handler) override;
    // 6 for a missing or ill-typed "attachedNode" or "targetBone".
    PSSG::PResult load(PSSG::PParser& parser);
    PSSG::PResult save(PSSG::PParser& parser);

    PSSG::PNode* getAttachedNode() const { return m_attachedNode; }
    const char* getTargetBone() const { return m_targetBone.c_str() != nullptr ? m_targetBone.c_str() : ""; }
    bool isAttached() const { return m_isAttached; }
    // The owner when it is a graphic model, else null.
    dnoGraphicModel* getModel() const;

    // The record node carries, or null.
    static dnoAttachment* s_getAttachment(const PSSG::PNode* node);
    // A new record in database, named uniquely from "attachment", carrying
    // node at bone: transient as node is, and registered as node's user
    // data. Null when it cannot be made, added or linked.
    static dnoAttachment* s_createAttachment(PSSG::PDatabase* database, PSSG::PNode* node, const char* bone);

    // The editor description "Attachment".
    static PSSG::PPropertyDefinition& s_getPropertyDefinition();
    static bool s_registerElementType();

    // Element "ATTACHMENT" (parent "XXX"): "attachedNode" (link), "targetBone".
    static PSSG::PElement s_element;

private:
    friend class dnoAttachmentList;
    // The record as the carried node's user data, taking another record's
    // place there.
    void registerWithNode();

    PSSG::PNode* m_attachedNode = nullptr; // linked
    CommonCore::tvString m_targetBone;
    bool m_isAttached = false;
};

class TV_EXPORT dnoAttachmentList
{
public:
    explicit dnoAttachmentList(dnoGraphicModel* model) : m_model(model) {}
    // Destroys every record.
    ~dnoAttachmentList();
    dnoAttachmentList(const dnoAttachmentList&) = delete;
    dnoAttachmentList& operator=(const dnoAttachmentList&) = delete;

    uint32_t size() const { return m_records.size(); }
    dnoAttachment* get(uint32_t index) const { return index < m_records.size() ? m_records[index] : nullptr; }
    // The record of node in this list, or null.
    dnoAttachment* find(const PSSG::PNode* node) const;

    // node (already carried elsewhere: first removed there; null when that
    // fails) gets a new record in the model's database, appended, and is
    // placed under the model. Null when the record cannot be made.
    dnoAttachment* addAttachment(PSSG::PNode* node, const char* bone);
    dnoAttachment* addAttachment(PSSG::PNode* node, PSSG::PNode* bone);
    // 0 when node carries no record; 9 when its record is not in this list;
    // else the record is detached and destroyed and the last entry takes
    // its place: 0.
    PSSG::PResult removeAttachment(PSSG::PNode* node);

    // The carried node as a child of the model, not attached, visible
    // through it (scene objects; nested models hand it on).
    PSSG::PResult attachToModel(dnoAttachment* record);
    // The carried node as a child of bone, attached, visible as the model
    // is.
    PSSG::PResult attachToBone(dnoAttachment* record, PSSG::PNode* bone);
    // Every record onto its bone, in list order: 9 at the first missing
    // bone, the first error otherwise; records before it stay bound.
    PSSG::PResult bindAll();
    // Every record back under the model; the first error.
    PSSG::PResult unbindAll();
    // The carried node under the nearest layer root above the owner (the
    // owner's parent without one); the record leaves the node and is
    // destroyed.
    static void detach(dnoAttachment* record);

    // Reads the "ATTACHMENT" elements the reader stands on; 6 for another
    // object where a record was expected.
    PSSG::PResult loadAttachments(PSSG::PParser& reader);
    PSSG::PResult saveAttachments(PSSG::PParser& writer);
    // Copies of source's records into clone's database, appended to clone's
    // list; the cloner's result on failure.
    PSSG::PResult cloneAttachments(const dnoAttachmentList& source, dnoGraphicModel* clone, PSSG::PLinkHandler* cloner);
    // removeAllUserData of every record.
    void releaseAttachmentLinks();

private:
    // Appends record with the model as its owner, unless the owner chain
    // above the model holds the record (that would make a cycle), or the two
    // live in different databases.
    void append(dnoAttachment* record);

    dnoGraphicModel* m_model;
    CommonCore::tvVector<dnoAttachment*> m_records;
};

} // namespace Tarvel
