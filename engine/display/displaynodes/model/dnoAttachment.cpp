// dnoAttachment.cpp
#include "engine/display/displaynodes/model/dnoAttachment.h"

#include "engine/display/displaynodes/model/dnoGraphicModel.h"
#include "engine/world/worldgame/wgaLayer.h"
#include "engine/world/worldgame/wgaLevel.h"
#include "scenegraph/core/PSSGDatabase.h"
#include "scenegraph/core/PSSGLinkProxy.h"
#include "scenegraph/core/PSSGLinkResolver.h"
#include "scenegraph/core/PSSGPropertyDefinition.h"
#include "scenegraph/io/PSSGDatabaseReadWrite.h"
#include "scenegraph/io/PSSGParser.h"
#include "scenegraph/nodes/PSSGNode.h"

namespace Tarvel
{
namespace
{
// The attribute table below holds the addresses of this index and the next one. load and save
// reach their attributes through the two variables, so both depend on the element type having been
// registered.
int32_t s_attachedNodeIndex = 0;
int32_t s_targetBoneIndex = 0;
PSSG::PAttributeDefinition s_attributes[] = {
    // A link, declared as text as links are, and written as a link.
    {"attachedNode", &s_attachedNodeIndex, PSSG::PE_ATTRIBUTE_KIND_STRING},
    {"targetBone", &s_targetBoneIndex, PSSG::PE_ATTRIBUTE_KIND_STRING},
};

// Whether the registered definition of a global attribute index reads as
// text (string or link).
bool isTextAttribute(int32_t index)
{
    // A null definition counts as not text, so load answers an index without a definition with a
    // corrupt source and does not go on to read it.
    const PSSG::PAttributeDefinition* definition = PSSG::PElement::getAttributeByIndex(index);
    return definition != nullptr && definition->isTextKind();
}

// ---- The editor description "Attachment" ----

const dnoAttachment& record(const PSSG::PBase* object) { return *static_cast<const dnoAttachment*>(object); }

// The editor getters here share one pattern: value points to storage of the type that fits the
// property's kind, and 0 says that it was written. For a link that type is a PObject pointer, so
// the node is converted before it is stored.
int32_t getAttachedNode(void* value, const PSSG::PBase* object, uint32_t)
{
    *static_cast<PSSG::PObject**>(value) = record(object).getAttachedNode();
    return 0;
}

int32_t getTargetBone(void* value, const PSSG::PBase* object, uint32_t)
{
    *static_cast<const char**>(value) = record(object).getTargetBone();
    return 0;
}

int32_t getIsAttached(void* value, const PSSG::PBase* object, uint32_t)
{
    *static_cast<bool*>(value) = record(object).isAttached();
    return 0;
}

// All three accessors pass null where a writable property passes its setter, so the editor
// description shows a record without changing it.
PSSG::PPropertyAccessor s_attachedNodeProperty("AttachedNode", PSSG::PE_PROPERTY_LINK, &dnoAttachment::s_element,
                                               &getAttachedNode, nullptr);
PSSG::PPropertyAccessor s_targetBoneProperty("TargetBone", PSSG::PE_PROPERTY_TEXT, &dnoAttachment::s_element,
                                             &getTargetBone, nullptr);
PSSG::PPropertyAccessor s_isAttachedProperty("IsAttached", PSSG::PE_PROPERTY_BOOL, &dnoAttachment::s_element,
                                             &getIsAttached, nullptr);
PSSG::PPropertyRecord* const s_properties[] = {&s_attachedNodeProperty, &s_targetBoneProperty, &s_isAttachedProperty};
PSSG::PPropertyDefinition s_definition(&dnoAttachment::s_element, "Attachment",
                                       uint32_t(sizeof(s_properties) / sizeof(s_properties[0])), s_properties);

// The first layer root at or above node, or null.
PSSG::PNode* findLayerRoot(PSSG::PNode* node)
{
    // The walk starts at node itself, so a layer root passed in is its own answer. A null node
    // goes straight to the null return.
    for (; node != nullptr; node = node->getParent())
        if (node->isTypeOf(&wgaLayerRoot::s_element))
            return node;
    return nullptr;
}
} // namespace

// The 2 has to match the number of entries in s_attributes.
PSSG::PElement dnoAttachment::s_element("ATTACHMENT", &PSSG::PObject::s_create<dnoAttachment>,
                                        &PSSG::PObject::s_element, s_attributes, 2, 0);

dnoAttachment::dnoAttachment(PSSG::PDatabase* database, const char* name) : PSSG::PObject(database, name) {}

// The qualified call runs this class's version without virtual dispatch, while the members are
// still alive. Without it the carried node would keep a destroyed record in its user data.
dnoAttachment::~dnoAttachment() { dnoAttachment::removeAllUserData(); }

const PSSG::PElement* dnoAttachment::getElement() const { return &s_element; }

bool dnoAttachment::isTypeOf(const PSSG::PElement* type) const { return s_element.isTypeOf(type); }

dnoGraphicModel* dnoAttachment::getModel() const
{
    // append sets the owner. A record it refused to own, or one not yet appended, can therefore
    // give null here, and attachToModel then leaves the carried node where it is.
    PSSG::PObject* owner = getOwnerObject();
    return owner != nullptr && owner->isTypeOf(&dnoGraphicModel::s_element) ? static_cast<dnoGraphicModel*>(owner)
                                                                            : nullptr;
}

dnoAttachment* dnoAttachment::s_getAttachment(const PSSG::PNode* node)
{
    // The lookup goes by element type: s_element is the key under which an entry made by
    // registerWithNode is found again.
    return node != nullptr ? static_cast<dnoAttachment*>(node->getUserData(&s_element)) : nullptr;
}

void dnoAttachment::removeAllUserData()
{
    PSSG::PObject::removeAllUserData();
    // A second call ends here, because the first one leaves the pointer null. The destructor can
    // thus follow releaseAttachmentLinks without releasing the link twice.
    if (m_attachedNode == nullptr)
        return;
    // Another record may have taken this one's place in registerWithNode, and its entry must stay.
    // The test needs m_attachedNode, so it comes before the link is released.
    if (s_getAttachment(m_attachedNode) == this)
        (void)m_attachedNode->removeUserData(this);
    PSSG::PLinkProxy<PSSG::PNode> proxy(&m_attachedNode);
    (void)PSSG::PLinkResolver::releaseLink(this, proxy);
    m_attachedNode = nullptr;
}

void dnoAttachment::registerWithNode()
{
    if (m_attachedNode == nullptr)
        return;
    dnoAttachment* registered = s_getAttachment(m_attachedNode);
    if (registered == this)
        return;
    // The replaced record loses only its entry on the node. It keeps its own link, and its later
    // cleanup sees that the entry there is no longer its own.
    if (registered != nullptr)
        (void)m_attachedNode->removeUserData(registered);
    (void)m_attachedNode->addUserData(this);
}

PSSG::PResult dnoAttachment::fixup()
{
    // load only requests the link, so registration waits for the base's fixup; with the pointer
    // still null registerWithNode does nothing. The base's result is returned unchanged, whether
    // or not a node was registered.
    const PSSG::PResult result = PSSG::PObject::fixup();
    registerWithNode();
    return result;
}

PSSG::PResult dnoAttachment::cloneData(PSSG::PObject* clone, PSSG::PLinkHandler* handler)
{
    if (clone == nullptr || handler == nullptr)
        return PSSG::PE_RESULT_NULL_POINTER_ARGUMENT;
    PSSG::PResult result = PSSG::PObject::cloneData(clone, handler);
    if (result != PSSG::PE_RESULT_NO_ERROR)
        return result;
    // The cast is unchecked: the caller has to pass a dnoAttachment as clone.
    auto* copy = static_cast<dnoAttachment*>(clone);
    if (m_attachedNode != nullptr)
    {
        PSSG::PLinkProxy<PSSG::PNode> proxy(&copy->m_attachedNode);
        // The handler decides which node the copy links to. The copy is not registered with that
        // node here; this is left to fixup.
        result = handler->link(copy, m_attachedNode, proxy);
        if (result != PSSG::PE_RESULT_NO_ERROR)
            return result;
    }
    copy->m_targetBone = m_targetBone;
    return PSSG::PE_RESULT_NO_ERROR;
}

PSSG::PResult dnoAttachment::load(PSSG::PParser& parser)
{
    if (!isTextAttribute(s_attachedNodeIndex))
        return PSSG::PE_RESULT_CORRUPT_DATA_SOURCE;
    const char* linkText = PSSG::getTextAttribute(parser, s_attachedNodeIndex);
    if (linkText == nullptr)
        return PSSG::PE_RESULT_CORRUPT_DATA_SOURCE;
    PSSG::PLinkProxy<PSSG::PNode> proxy(&m_attachedNode);
    // The proxy stands for m_attachedNode, so resolving the request fills the member. The text
    // itself is not kept in the record.
    PSSG::PResult result = parser.requestLink(this, linkText, proxy);
    if (result != PSSG::PE_RESULT_NO_ERROR)
        return result;
    if (!isTextAttribute(s_targetBoneIndex))
        return PSSG::PE_RESULT_CORRUPT_DATA_SOURCE;
    const char* bone = PSSG::getTextAttribute(parser, s_targetBoneIndex);
    if (bone == nullptr)
        return PSSG::PE_RESULT_CORRUPT_DATA_SOURCE;
    m_targetBone = bone;
    // The base's members follow the record's own attributes, the order in which save writes them.
    // Skipping the rest of the element lets loadAttachments step on to the next one.
    result = PSSG::PObjectSerialization::loadBase(*this, parser);
    return result != PSSG::PE_RESULT_NO_ERROR ? result : PSSG::skipRestOfElement(parser);
}

PSSG::PResult dnoAttachment::save(PSSG::PParser& parser)
{
    PSSG::PLinkProxy<PSSG::PNode> proxy(&m_attachedNode);
    // Each later write runs only while result is still free of error, so the first failure is the
    // one returned.
    PSSG::PResult result = parser.writeLinkAttribute(s_attachedNodeIndex, PSSG::PE_ATTRIBUTE_KIND_LINK, &proxy);
    if (result == PSSG::PE_RESULT_NO_ERROR)
        result = parser.writeAttribute(s_targetBoneIndex, PSSG::PE_ATTRIBUTE_KIND_STRING, getTargetBone());
    if (result == PSSG::PE_RESULT_NO_ERROR)
        result = PSSG::PObjectSerialization::saveBase(*this, parser);
    return result;
}

dnoAttachment* dnoAttachment::s_createAttachment(PSSG::PDatabase* database, PSSG::PNode* node, const char* bone)
{
    if (database == nullptr || node == nullptr)
        return nullptr;
    PSSG::PDatabaseUniqueNameHelper name(database, "attachment");
    PSSG::PResult result = PSSG::PE_RESULT_NO_ERROR;
    PSSG::PObject* object = database->createObject(&s_element, name, &result);
    if (object == nullptr)
        return nullptr;
    if (database->addObject(object) != PSSG::PE_RESULT_NO_ERROR)
    {
        delete object;
        return nullptr;
    }
    auto* attachment = static_cast<dnoAttachment*>(object);
    PSSG::PLinkProxy<PSSG::PNode> proxy(&attachment->m_attachedNode);
    if (PSSG::PLinkHandlerLinkResolver::s_singleton.link(attachment, node, proxy) != PSSG::PE_RESULT_NO_ERROR)
    {
        delete attachment;
        return nullptr;
    }
    // A null bone is stored as an empty name; the overload that takes a bone node passes null when
    // it has none.
    attachment->m_targetBone = bone != nullptr ? bone : "";
    attachment->setIsTransient(node->isTransient());
    // This has to follow the link, because registerWithNode does nothing while m_attachedNode is
    // null.
    attachment->registerWithNode();
    return attachment;
}

PSSG::PPropertyDefinition& dnoAttachment::s_getPropertyDefinition() { return s_definition; }

bool dnoAttachment::s_registerElementType()
{
    PSSG::PElement::s_register(s_element);
    PSSG::PPropertyDefinition::s_link(&s_definition);
    return PSSG::PObjectSerialization::registerMembers<dnoAttachment>(&s_element);
}

// ---- The list ---------------------------------------------------------------------------

dnoAttachmentList::~dnoAttachmentList()
{
    // Each delete also takes the record off its node and releases the link. Unlike detach, it does
    // not move the carried node to another parent.
    for (uint32_t i = 0; i < m_records.size(); ++i)
        delete m_records[i];
    m_records.destroy();
}

dnoAttachment* dnoAttachmentList::find(const PSSG::PNode* node) const
{
    for (uint32_t i = 0; i < m_records.size(); ++i)
        if (m_records[i]->getAttachedNode() == node)
            return m_records[i];
    return nullptr;
}

void dnoAttachmentList::append(dnoAttachment* record)
{
    bool cycle = false;
    // The walk starts at the model and follows the owners upward. If record owns the model, the
    // first step compares the model, the second finds record, and cycle becomes true. The record
    // then keeps the owner it had, but still enters the list.
    for (PSSG::PObject* owner = m_model; owner != nullptr && !cycle; owner = owner->getOwnerObject())
        cycle = owner == record;
    if (!cycle)
    {
        if (m_model == nullptr)
            record->setOwnerObject(nullptr);
        else if (m_model->getDatabase() == record->getDatabase())
            record->setOwnerObject(m_model);
    }
    // tvVector grows to twice its capacity, at least 8.
    m_records.push_back(record);
}

dnoAttachment* dnoAttachmentList::addAttachment(PSSG::PNode* node, const char* bone)
{
    if (node == nullptr || m_model == nullptr)
        return nullptr;
    // The existing record may belong to this same model. Adding node again then destroys the old
    // record and appends a new one with the new bone, so its place in the list can change.
    if (dnoAttachment* existing = dnoAttachment::s_getAttachment(node))
    {
        dnoGraphicModel* owner = existing->getModel();
        if (owner == nullptr || owner->removeAttachment(node) != PSSG::PE_RESULT_NO_ERROR)
            return nullptr;
    }
    dnoAttachment* record = dnoAttachment::s_createAttachment(m_model->getDatabase(), node, bone);
    if (record == nullptr)
        return nullptr;
    // append has to come before attachToModel, which finds the model through the record's owner.
    append(record);
    (void)attachToModel(record);
    return record;
}

dnoAttachment* dnoAttachmentList::addAttachment(PSSG::PNode* node, PSSG::PNode* bone)
{
    // Only the bone's name is handed on, so each later bind looks the bone up again by that name.
    return addAttachment(node, bone != nullptr ? bone->getName() : nullptr);
}

PSSG::PResult dnoAttachmentList::removeAttachment(PSSG::PNode* node)
{
    dnoAttachment* record = dnoAttachment::s_getAttachment(node);
    if (record == nullptr)
        return PSSG::PE_RESULT_NO_ERROR;
    for (uint32_t i = 0; i < m_records.size(); ++i)
    {
        if (m_records[i] != record)
            continue;
        // detach deletes the record, so the slot holds a stale pointer until the next line. The
        // removal goes by index and does not need the record itself.
        detach(record);
        m_records.removeDontPreserveOrder(i);
        m_records.shrink_to_fit();
        return PSSG::PE_RESULT_NO_ERROR;
    }
    return PSSG::PE_RESULT_UNKNOWN_ERROR;
}

PSSG::PResult dnoAttachmentList::attachToModel(dnoAttachment* record)
{
    PSSG::PNode* node = record != nullptr ? record->getAttachedNode() : nullptr;
    dnoGraphicModel* model = record != nullptr ? record->getModel() : nullptr;
    // Nothing to move counts as success, so unbindAll passes over records whose link has been
    // released. attachToBone treats the same case as an error.
    if (node == nullptr || model == nullptr)
        return PSSG::PE_RESULT_NO_ERROR;
    const PSSG::PResult result = model->addChild(node);
    if (result != PSSG::PE_RESULT_NO_ERROR)
        return result;
    // State and visibility change only once addChild has succeeded, so after a failure the record
    // still shows its former state.
    record->m_isAttached = false;
    if (dnoSceneObject* object = dnoSceneObject::s_asSceneObject(node))
        object->setInheritedVisibility(true);
    if (node->isTypeOf(&dnoGraphicModel::s_element))
        dnoSceneObject::propagateVisibilityToAttachments(static_cast<dnoGraphicModel*>(node), true);
    return PSSG::PE_RESULT_NO_ERROR;
}

PSSG::PResult dnoAttachmentList::attachToBone(dnoAttachment* record, PSSG::PNode* bone)
{
    PSSG::PNode* node = record != nullptr ? record->getAttachedNode() : nullptr;
    if (node == nullptr || bone == nullptr)
        return PSSG::PE_RESULT_NULL_POINTER_ARGUMENT;
    const PSSG::PResult result = bone->addChild(node);
    if (result != PSSG::PE_RESULT_NO_ERROR)
        return result;
    // Under a new parent the node's global transform is out of date, so a level that holds the
    // node is told to renew it.
    if (wgaLevel* level = wgaLevel::s_getLevelFromObject(node))
        level->addDirtyGlobalTransform(node);
    record->m_isAttached = true;
    const dnoGraphicModel* model = record->getModel();
    // Both switches count: a model that is visible itself but hidden through its parent gives
    // false. A record without a model gives false too.
    const bool visible = model != nullptr && model->isVisible() && model->isInheritedVisible();
    if (dnoSceneObject* object = dnoSceneObject::s_asSceneObject(node))
        object->setInheritedVisibility(visible);
    if (node->isTypeOf(&dnoGraphicModel::s_element))
        dnoSceneObject::propagateVisibilityToAttachments(static_cast<dnoGraphicModel*>(node), visible);
    return PSSG::PE_RESULT_NO_ERROR;
}

PSSG::PResult dnoAttachmentList::bindAll()
{
    if (m_model == nullptr)
        return PSSG::PE_RESULT_NO_ERROR;
    for (uint32_t i = 0; i < m_records.size(); ++i)
    {
        // The name goes through the model's findNode, so "ROOT" binds to the model itself and
        // needs no mesh.
        PSSG::PNode* bone = m_model->findNode(m_records[i]->getTargetBone());
        if (bone == nullptr)
            return PSSG::PE_RESULT_UNKNOWN_ERROR;
        const PSSG::PResult result = attachToBone(m_records[i], bone);
        if (result != PSSG::PE_RESULT_NO_ERROR)
            return result;
    }
    return PSSG::PE_RESULT_NO_ERROR;
}

PSSG::PResult dnoAttachmentList::unbindAll()
{
    for (uint32_t i = 0; i < m_records.size(); ++i)
    {
        const PSSG::PResult result = attachToModel(m_records[i]);
        if (result != PSSG::PE_RESULT_NO_ERROR)
            return result;
    }
    return PSSG::PE_RESULT_NO_ERROR;
}

void dnoAttachmentList::detach(dnoAttachment* record)
{
    if (record == nullptr)
        return;
    if (PSSG::PNode* node = record->getAttachedNode())
    {
        // The node is moved before the record goes, because deleting the record clears the link.
        // With neither a layer root nor a parent above the owner, the node is only taken from its
        // present parent.
        auto* owner = static_cast<PSSG::PNode*>(record->getModel());
        PSSG::PNode* target = findLayerRoot(owner);
        if (target == nullptr && owner != nullptr)
            target = owner->getParent();
        if (target != nullptr)
            (void)target->addChild(node);
        else if (PSSG::PNode* parent = node->getParent())
            (void)parent->removeChild(node);
    }
    delete record;
}

PSSG::PResult dnoAttachmentList::loadAttachments(PSSG::PParser& reader)
{
    if (m_model == nullptr)
        return PSSG::PE_RESULT_NO_ERROR;
    // An element of another type ends the loop without error, so a model saved without attachments
    // loads normally.
    while (reader.getCurrentElement() == &dnoAttachment::s_element)
    {
        PSSG::PObject* object = nullptr;
        const PSSG::PResult result = PSSG::PDatabaseReadWrite::loadObject(m_model->getDatabase(), reader, &object);
        if (result != PSSG::PE_RESULT_NO_ERROR)
            return result;
        if (object == nullptr || !object->isTypeOf(&dnoAttachment::s_element))
            return PSSG::PE_RESULT_CORRUPT_DATA_SOURCE;
        append(static_cast<dnoAttachment*>(object));
        // Past the record's end onto what follows.
        if (!reader.nextElement(true))
            return PSSG::readFailure(reader);
    }
    return PSSG::PE_RESULT_NO_ERROR;
}

PSSG::PResult dnoAttachmentList::saveAttachments(PSSG::PParser& writer)
{
    for (uint32_t i = 0; i < m_records.size(); ++i)
    {
        const PSSG::PResult result = PSSG::PObjectSerialization::saveElement(*m_records[i], writer);
        if (result != PSSG::PE_RESULT_NO_ERROR)
            return result;
    }
    return PSSG::PE_RESULT_NO_ERROR;
}

// The copies go into the list this is called on, and clone only supplies their database, so the
// call belongs on the copy's own list, as in dnoGraphicModel::cloneData. Copies made before a
// failure stay in the list.
PSSG::PResult dnoAttachmentList::cloneAttachments(const dnoAttachmentList& source, dnoGraphicModel* clone,
                                                  PSSG::PLinkHandler* cloner)
{
    if (clone == nullptr || cloner == nullptr)
        return PSSG::PE_RESULT_NULL_POINTER_ARGUMENT;
    m_records.reserve(m_records.size() + source.m_records.size());
    for (uint32_t i = 0; i < source.m_records.size(); ++i)
    {
        PSSG::PResult result = PSSG::PE_RESULT_NO_ERROR;
        PSSG::PObject* copy = cloner->cloneObject(source.m_records[i], clone->getDatabase(), &result);
        if (copy == nullptr)
            return result != PSSG::PE_RESULT_NO_ERROR ? result : PSSG::PE_RESULT_UNKNOWN_ERROR;
        append(static_cast<dnoAttachment*>(copy));
    }
    return PSSG::PE_RESULT_NO_ERROR;
}

void dnoAttachmentList::releaseAttachmentLinks()
{
    // The records stay in the list with null nodes; only their ties to the nodes go.
    for (uint32_t i = 0; i < m_records.size(); ++i)
        m_records[i]->removeAllUserData();
}

} // namespace Tarvel
